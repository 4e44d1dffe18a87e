// The least of the measurement channels that the start-up code and the 10 Hz task need, until
// the channel objects exist: the head of each channel (its task id first) with its
// automatic-calibration restore flag. Both entries stay empty unless a test fills them; the
// channel subsystem replaces this file with the real `Channel`.
#pragma once
#include <atomic>
#include <cstdint>

namespace nox_nb {

struct Channel {
  int taskId = 0;                          // the channel task
  int number = 0;                          // 0 channel A, 1 channel B
  // Set by the CCDF restart that switched automatic calibration off; cleared by the 10 Hz task.
  std::atomic<uint8_t> autoCalRestore{0};
};

// channels[0] is channel A, channels[1] channel B; null when the channel does not exist. Filled
// once by the measurement start-up and read by other tasks.
extern std::atomic<Channel*> channels[2];
inline Channel* channelA() { return channels[0]; }
inline Channel* channelB() { return channels[1]; }

}  // namespace nox_nb
