// What the self-test sources share beyond the public header: the run lock, the timer wait and
// the *TST? run.
#pragma once
#include <cstdint>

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
