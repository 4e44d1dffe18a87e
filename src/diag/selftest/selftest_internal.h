// What the self-test sources share beyond the public header: the run lock, the timer wait and
// the *TST? run; the bounded waits on a channel task and the window check, and the path tests'
// bodies with their expiry flag (the self-test wrappers report an expired wait as "No respns.").
#pragma once
#include <cstdint>

class Channel;

// Holds the run lock of the instrument self test for its scope (re-entrant in its task). A run
// from the front panel and one from *TST? never overlap: the second waits for the first.
class SelfTestRunLock {
 public:
  SelfTestRunLock();
  ~SelfTestRunLock();
  SelfTestRunLock(const SelfTestRunLock&) = delete;
  SelfTestRunLock& operator=(const SelfTestRunLock&) = delete;
};

// Blocks the calling task for `microseconds` converted to ticks by the interval timer (10 ms
// ticks without it).
void selfTest_wait(uint32_t microseconds);

// *TST?'s run: the instrument self test and its end under the run lock; 0 passed, 1 failed.
int selfTest_instrumentQuery();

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
