// Two channel objects without their tasks, published as channels A and B, for the tests of the
// sensor record, the measurement buffer and the calculate object.
#pragma once
#include "src/meas/tests/meas_env.h"

inline void objectsEnvironment() {
  measTestEnvironment(false);
  if (channels[0] != nullptr) return;
  channelA = channels[0] = new Channel(CHANNEL_A);
  channelB = channels[1] = new Channel(CHANNEL_B);
  ASSERT_TRUE(temperatureTaskRunning(channelA));
  ASSERT_TRUE(temperatureTaskRunning(channelB));
}
