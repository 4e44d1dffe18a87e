// Test set-up shared by the measurement tests: the instrument manager (instrument state and
// status registers), the start-up semaphores, a calculate object without its task (tests drive
// it directly) and, on request, both channels with their real tasks.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "manager/NoxManager.h"
#include "manager/tests/manager_env.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/main/startup.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"
#include "src/meas/measurement_init.h"

// The stand-in temperature task of a new channel ends at once; tests let it end before they go on.
inline void awaitTemperatureTask(const Channel* c) {
  if (c->tempTaskId > 0) taskWaitEnd(c->tempTaskId, 5 * sysClkRateGet());
}

inline void measTestEnvironment(bool withChannelTasks) {
  static bool done = false;
  if (done) return;
  done = true;
  new TestHardware;
  ASSERT_TRUE(NoxInit());
  processReadySemaphore = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  scpiGuardSemaphore = semMCreate(SEM_Q_FIFO);
  resetSemaphore = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  calculate = calc_create();
  ASSERT_NE(calculate, nullptr);
  if (withChannelTasks) {
    measurement_boardFitted = [](int) { return true; };  // channels without acquisition boards
    const int init = taskSpawnFn("INIT", 110, 0, 6000, [] { measurement_init_process(); });
    ASSERT_NE(init, ERROR);
    ASSERT_EQ(semTake(processReadySemaphore, 10 * sysClkRateGet()), OK);
    awaitTemperatureTask(channelA);
    awaitTemperatureTask(channelB);
  }
}

// Waits (bounded) until the condition holds.
inline bool eventually(const std::function<bool()>& condition, int milliseconds = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
