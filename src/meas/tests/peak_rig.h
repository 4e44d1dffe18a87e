// The simulated bench of the peak-path programs: the host board's IIC and DMA, both acquisition
// boards brought up before the channels, then the sensor bay on the motherboard, whose channel
// signals are the boards' peak faces; for the zero and calibration programs also channel A's
// analog peak path in front of its board's DSP model, as in the executable, and the power
// reference. Built once per program and never freed: the tasks run until the program ends.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/sysLib.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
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
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/board_env.h"
#include "src/scpi/channel_events.h"

struct PeakRig {
  sim::HostBoardIic hostBoard{sim::HostBoardIic::Settings{}};
  sim::HostDmaController dma;
  std::unique_ptr<sim::DapBench> bench;
  LatchManager latches;
  std::unique_ptr<DAPAssembly> assembly[2];
  std::unique_ptr<DAPAssemblyCtrl> ctrl[2];
  std::unique_ptr<sim::MotherboardPeakPath> path;   // channel A's, when fitted
  sim::world::World* world = nullptr;
  sim::SensorBay* bay = nullptr;
};

// The program's rig: null until buildPeakRig has run.
inline PeakRig*& peakRig() {
  static PeakRig* rig = nullptr;
  return rig;
}

// Builds the rig on the first call; later calls keep it. Failures are fatal for the caller.
// withPeakPath fits channel A's analog peak path and starts the power reference.
inline void buildPeakRig(bool withPeakPath = false) {
  if (peakRig() != nullptr) return;
  measTestEnvironment(false);
  PeakRig* rig = new PeakRig;
  peakRig() = rig;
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
  if (withPeakPath) {
    rig->path = std::make_unique<sim::MotherboardPeakPath>(*env.fpga, 0);
    rig->bench->board(0)->dsp().setFrontEnd(rig->path.get());
    calibrator_startUp();   // the power reference the root task creates
  }
}

// A Pellin sensor plugged on channel ch's connector of the rig, detected and running in peak
// mode. Failures are fatal for the caller.
// Returns once the set-up has ended: the channel enters the peak mode already for the meter
// gain ratio calibration, so the mode alone does not tell; the stored sensor mode (the set-up's
// marker until the mode is applied) and the mode change the set-up ends with, handled, do.
inline void plugPeakPellin(int ch) {
  writeEnum(IST_sense_lastPellinMode, ch, PEAK_MODE);
  writeEnum(IST_sense_sensorMode, ch, 999);
  peakRig()->bay->plug(ch, 0, sim::SensorFamily::Pellin);
  const sensor* s = channels[ch]->sensorRecord;
  ASSERT_TRUE(eventually([s] { return s->kind.load() == SENSOR_KIND_EEPROM && s->type.load() == SENSOR_PELLIN; },
                         60000))
      << "detected";
  ASSERT_TRUE(eventually([ch] {
    return readEnum(IST_sense_sensorMode, ch) == PEAK_MODE && channels[ch]->measMode.load() == PEAK_MODE;
  }, 60000)) << "peak mode";
  // The set-up sends this event to its own task after storing the mode: the two are handled as one.
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channels[ch], MODE_EVENT));
}

// Channel ch's connector of the rig emptied, and the channel without a sensor.
inline void unplugRigSensor(int ch) {
  peakRig()->bay->unplug(ch);
  const sensor* s = channels[ch]->sensorRecord;
  ASSERT_TRUE(eventually([s] { return s->kind.load() == SENSOR_KIND_NONE; }, 10000));
}

// The gates of the next result the channel publishes, taken as the fetch side takes them (a
// waiter registered under the task lock, the gates read under it); false when none comes in time.
inline bool nextPeakGates(Channel* c, double (*gates)[8], int milliseconds = 3000) {
  UINT32 got = 0;
  eventReceive(c->dataReadyEventBits, EVENTS_WAIT_ANY, NO_WAIT, &got);
  taskLock();
  c->dataWaiterTask = taskIdSelf();
  taskUnlock();
  got = 0;
  const STATUS s = eventReceive(c->dataReadyEventBits, EVENTS_WAIT_ANY, milliseconds * sysClkRateGet() / 1000 + 1, &got);
  taskLock();
  for (int g = 0; g < 4; ++g)
    for (int k = 0; k < 8; ++k) gates[g][k] = c->gateResults[g][k];
  if (s != OK) c->dataWaiterTask = 0;
  taskUnlock();
  return s == OK && (got & c->dataReadyEventBits) != 0;
}
