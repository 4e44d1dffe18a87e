// The peak-path rig of the closed-loop tests: both simulated acquisition boards before the
// channels, the sensor bay on the motherboard (its channel signals are the boards' peak faces),
// channel A's analog peak path in front of its board's DSP model, as in the executable, and the
// power reference. Built once per program and never freed: the tasks run until the end.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/sysLib.h"
#include "sim/dap/dapBench.h"
#include "sim/host/hostBoardIic.h"
#include "sim/host/hostDmaController.h"
#include "sim/motherboard/peakPath.h"
#include "sim/sensors/sensorBay.h"
#include "sim/world/world.h"
#include "src/hardware/LatchManager.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/tests/dap_fixture.h"
#include "src/meas/calibrator.h"
#include "src/meas/tests/board_env.h"

namespace peakrig {

struct Rig {
  sim::HostBoardIic hostBoard{sim::HostBoardIic::Settings{}};
  sim::HostDmaController dma;
  std::unique_ptr<sim::DapBench> bench;
  LatchManager latches;
  std::unique_ptr<DAPAssembly> assembly[2];
  std::unique_ptr<DAPAssemblyCtrl> ctrl[2];
  std::unique_ptr<sim::MotherboardPeakPath> path;
  sim::world::World* world = nullptr;
  sim::SensorBay* bay = nullptr;
};

inline Rig* rig = nullptr;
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
  for (int i = 0; i < 2; ++i) rig->bench->board(i)->dsp().setSignal(&rig->bay->signal(i));
  rig->path = std::make_unique<sim::MotherboardPeakPath>(*env.fpga, 0);
  rig->bench->board(0)->dsp().setFrontEnd(rig->path.get());
  calibrator_startUp();   // the power reference the root task creates
}

}  // namespace peakrig
