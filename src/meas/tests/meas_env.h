// Test set-up shared by the measurement tests: the instrument manager (instrument state and
// status registers), the start-up semaphores, a calculate object without its task (tests drive
// it directly) and, on request, both channels with their real tasks.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "framework/status/shr.h"
#include "manager/NoxManager.h"
#include "manager/tests/manager_env.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/main/startup.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"
#include "src/meas/measurement_init.h"

// The temperature task of a new channel lives on, waiting for its start: false when it did not
// spawn or has ended.
inline bool temperatureTaskRunning(const Channel* c) { return c->tempTaskId > 0 && taskIdVerify(c->tempTaskId) == OK; }

// Waits (bounded) until the condition holds.
inline bool eventually(const std::function<bool()>& condition, int milliseconds = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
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
    // INIT arms sensor detection after releasing its starter, then suspends itself for good.
    ASSERT_TRUE(eventually([init] { return taskIsSuspended(init) == TRUE; }, 10000));
    ASSERT_TRUE(temperatureTaskRunning(channelA));
    ASSERT_TRUE(temperatureTaskRunning(channelB));
    // Without a motherboard no board EEPROM can be read: the start-up reported both channels'
    // and took the default board data. Tests start with an empty error queue.
    for (int i = 0; i < 4; ++i) {
      char text[256] = {};
      int16_t number = 0;
      hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, &number, text);
      if (number == 0) break;
    }
  }
}
