// The display bench: both acquisition boards on the simulated host and motherboard, a sensor bay
// on the motherboard's peak paths feeding their DSPs, and the display task started on the
// motherboard's LCD as the root task starts it.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/sysLib.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "sim/dap/dapBench.h"
#include "sim/host/hostBoardIic.h"
#include "sim/host/hostDmaController.h"
#include "sim/motherboard/peakPath.h"
#include "sim/sensors/sensorBay.h"
#include "sim/world/world.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/tests/lcd_probe.h"
#include "src/hardware/LatchManager.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/tests/dap_fixture.h"
#include "src/hardware/splashSync.h"
#include "src/main/startup.h"
#include "src/meas/tests/board_env.h"

namespace displaybench {

struct Rig {
  sim::HostBoardIic hostBoard{sim::HostBoardIic::Settings{}};
  sim::HostDmaController dma;
  std::unique_ptr<sim::DapBench> bench;
  LatchManager latches;
  std::unique_ptr<DAPAssembly> assembly[2];
  std::unique_ptr<DAPAssemblyCtrl> ctrl[2];
  sim::world::World* world = nullptr;
  sim::SensorBay* bay = nullptr;
};

// Both boards before the channels, the sensor bay behind the motherboard's peak paths, and the
// display task on the motherboard's LCD. Never freed: the tasks run until the program ends.
inline Rig* rig = nullptr;
inline int dispTask = 0;

inline void buildRig() {
  if (rig != nullptr) return;
  measTestEnvironment(false);
  rig = new Rig;
  sysClockConfigSet(SysClockConfig{});
  ASSERT_EQ(OK, rig->hostBoard.map());
  ASSERT_EQ(0, iicLibInit());
  ASSERT_EQ(0, eepromLibInit());
  ASSERT_EQ(0, sysIICInit());
  ASSERT_EQ(OK, rig->dma.claim());
  rig->bench = sim::dapAttach(dapTestSettings());
  ASSERT_NE(nullptr, rig->bench);
  for (int i = 0; i < 2; ++i) {
    rig->assembly[i] = std::make_unique<DAPAssembly>(&rig->latches, i);
    rig->ctrl[i] = std::make_unique<DAPAssemblyCtrl>(rig->assembly[i].get());
    ASSERT_TRUE(rig->ctrl[i]->PreInitialise());
    ASSERT_TRUE(rig->assembly[i]->EnableInterrupt());
    ASSERT_TRUE(rig->ctrl[i]->PostInitialise());
  }
  BoardEnv& env = boardEnvironment();
  rig->world = new sim::world::World;
  rig->bay = new sim::SensorBay(*env.fpga, *rig->world);
  for (int i = 0; i < 2; ++i) {
    rig->bench->board(i)->dsp().setSignal(&rig->bay->signal(i));
    rig->bench->board(i)->dsp().setFrontEnd(new sim::MotherboardPeakPath(*env.fpga, i));
  }
  // The display as the root and front-panel tasks start it, on the motherboard's LCD with all
  // its memory.
  env.lcd->setReportedMemSize(sim::LCD_MEM_SIZE);
  displayCycleTicks = 1;
  dispTask = taskSpawnFn("DISP", 160, 0, 9000, [] { display_process(); });
  ASSERT_NE(dispTask, ERROR);
  display_process_pid = dispTask;
  ASSERT_EQ(semTake(processReadySemaphore, 10 * sysClkRateGet()), OK);
  splashDispSyncSemaphore = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  displaySplashSyncTimeoutTicks = 20;
  display_struct* d = display_create(memMgrHandle);
  ASSERT_NE(d, nullptr);
  display = d;
  d->initialise(d);
  eventSend(dispTask, START_EVENT);
  lcdprobe::waitCycles(2);
}

}  // namespace displaybench
