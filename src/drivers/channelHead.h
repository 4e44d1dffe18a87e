// The part of each measurement channel that the start-up code and the 10 Hz task read: its task
// id, its number and its automatic-calibration restore flag. Each `Channel` owns its head and the
// measurement start-up publishes it here, so these lower layers do not depend on the channels.
#pragma once
#include <atomic>
#include <cstdint>

struct ChannelHead {
  int taskId = 0;                          // the channel task
  int number = 0;                          // 0 channel A, 1 channel B
  // Set by the CCDF restart that switched automatic calibration off; cleared by the 10 Hz task.
  std::atomic<uint8_t> autoCalRestore{0};
};

// channelHeads[0] is channel A's, channelHeads[1] channel B's; null when the channel does not
// exist. Filled once by the measurement start-up and read by other tasks.
extern std::atomic<ChannelHead*> channelHeads[2];
