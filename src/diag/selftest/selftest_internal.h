// What the self-test sources share beyond the public header: the run lock and the timer wait.
#pragma once
#include <cstdint>

// Holds the run lock of the instrument self test for its scope (re-entrant in its task). The
// table runs of the front panel and of *TST? never overlap: the second waits for the first. The
// lock is taken after the front-panel engine calls of a run and before the page changes.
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
