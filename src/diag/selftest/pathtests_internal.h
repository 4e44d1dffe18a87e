// What the single tests share beyond the frame's header: the bounded waits on a channel task and
// the window check, and the path tests' bodies with their expiry flag (the self-test wrappers
// report an expired wait as "No respns.").
#pragma once
#include <cstdint>

class Channel;

namespace selftest_detail {

// The channel handshake time-out (scpi_handshakeTimeoutMs) in ticks: the bound of every wait of
// a path test on its channel task.
int waitTicks();
// Sends channel event bits through the channel handshake; false, with *expired set, when the
// channel did not take them in time.
bool sendEvent(Channel* c, uint32_t bits, bool* expired);
// Checks a single-precision reading against a closed window in double precision and logs it
// ("<name> FAILED" on failure, then "<name> result %d, %g->%g<-:%g"); a failure sets *result 0.
bool inWindow(const char* name, float reading, double lower, double upper, int* result);

// The path tests: 1 passed, 0 failed (always 0 once *expired is set).
int testVoltagesRun();
int peakPath(Channel* c, bool* expired);
int cwPath(Channel* c, bool* expired);
int dap(Channel* c, bool* expired);

}  // namespace selftest_detail
