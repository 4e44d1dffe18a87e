// The measurement tests on the simulated motherboard: the FPGA with each channel's board EEPROM
// image and the board revision, the motherboard assembly handed out by the hardware manager,
// and both channels with their real tasks (created once per test program, never freed).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/interrupts.h"
#include "platform/tasks.h"
#include "sim/lcd/lcdController.h"
#include "sim/motherboard/mbBoard.h"
#include "sim/motherboard/motherboardFpga.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/meas/tests/meas_env.h"

struct BoardEnv {
  sim::MotherboardFpga* fpga = nullptr;
  MotherboardAssembly* mb = nullptr;
  sim::LcdController* lcd = nullptr;
};

// At exit the tasks and the simulated devices' threads are still running: the motherboard's
// interrupt sources are switched off first, so nothing dispatches into the bus while the
// program's static objects go. At the end of the test run, while the kernel still serves, this
// happens under the interrupt lock the channel tasks use, and the channel lock is kept, so a
// sensor change under way ends first and none starts after it.
inline bool boardQuiesced = false;
inline void boardQuiesce(bool locked) {
  for (Channel* c : channels) {
    if (c == nullptr || c->measPath == nullptr) continue;
    const int key = locked ? intLock() : 0;
    if (c->measPath->cwCtrl != nullptr) {
      c->measPath->cwCtrl->chopperInterruptEnable(false);
      c->measPath->cwCtrl->chopperEnable(false);
      c->measPath->cwCtrl->overRangeInterruptEnable(false);
    }
    if (c->measPath->sensorCtrl != nullptr) c->measPath->sensorCtrl->sensorChangeInterruptEnable(false);
    if (locked) intUnlock(key);
  }
  boardQuiesced = true;
}

class BoardQuiesceAtEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    semTake(semChannelCalLock, 2 * sysClkRateGet());
    boardQuiesce(true);
  }
};

inline BoardEnv& boardEnvironment(int revision = 2) {
  static BoardEnv env;
  if (env.fpga != nullptr) return env;
  // The LCD controller the motherboard assembly brings up before it takes its interrupt; mapped
  // first, as its register window covers the motherboard's loop-back field.
  env.lcd = new sim::LcdController;  // never freed, like the FPGA: tasks still run at exit
  EXPECT_EQ(OK, env.lcd->map());
  env.lcd->setReportedMemSize(4096);
  env.fpga = new sim::MotherboardFpga;
  sim::installBoardEeprom(*env.fpga, 0, sim::BoardEepromImage{});
  sim::installBoardEeprom(*env.fpga, 1, sim::BoardEepromImage{});
  sim::setMotherboardRevision(*env.fpga, revision);
  env.fpga->setAdcConversionTime(std::chrono::microseconds(500));
  measTestEnvironment(false);
  env.mb = new MotherboardAssembly(nullptr, 0x40000000);
  hwManager->AddHardware({HardwareManager::MOTHERBOARD, env.mb});
  measurement_boardFitted = [](int) { return true; };  // channels without acquisition boards
  const int init = taskSpawnFn("INIT", 110, 0, 6000, [] { measurement_init_process(); });
  EXPECT_NE(init, ERROR);
  EXPECT_EQ(semTake(processReadySemaphore, 10 * sysClkRateGet()), OK);
  // INIT arms sensor detection after releasing its starter, then suspends itself for good.
  EXPECT_TRUE(eventually([init] { return taskIsSuspended(init) == TRUE; }, 10000));
  EXPECT_TRUE(temperatureTaskRunning(channelA));
  EXPECT_TRUE(temperatureTaskRunning(channelB));
  ::testing::AddGlobalTestEnvironment(new BoardQuiesceAtEnd);
  std::atexit([] {
    if (!boardQuiesced) boardQuiesce(false);
    if (env.mb != nullptr) env.mb->DisableInterrupt();
  });
  return env;
}

// Sets a channel's sensor record to a detected sensor of a family (kind 1 EEPROM, 0 analog ID).
inline void useSensor(Channel* c, int32_t kind, sensor_type_t type) {
  c->sensorRecord->setDetection(c->sensorRecord, kind, type, 0);
}
