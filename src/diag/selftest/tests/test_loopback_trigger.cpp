// The trigger loop-back on channel A's simulated acquisition board behind the simulated
// motherboard: with the rear Trig Out wired to Trig In the board captures on the first edge; without
// the wire the test gives up after its five attempts. Either way every trigger-path setting it
// changed reads back as before.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/sysLib.h"
#include "generated/params/istate_params.h"
#include "sim/dap/dapBench.h"
#include "sim/host/hostBoardIic.h"
#include "sim/host/hostDmaController.h"
#include "sim/motherboard/peakPath.h"
#include "sim/sensors/sensorBay.h"
#include "src/diag/selftest/selftest.h"
#include "src/hardware/LatchManager.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/tests/dap_fixture.h"
#include "src/hardware/motherboard/MotherboardTriggerControl.h"
#include "src/meas/calibrator.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/board_env.h"
#include "src/meas/tests/peak_rig.h"

namespace {

struct Settings {
  UINT32 type;
  unsigned short decimation;
  bool randomised, meterAutoRange, continuous, master, dspGo;
  unsigned long pre, post, size, qual;
  double holdoff;
  UINT16 trigOut;
  bool operator==(const Settings&) const = default;
};

Settings read(DAPAssemblyCtrl* b) {
  return {b->trigger.GetType(), b->acquisition.GetDecimation(), b->acquisition.GetRandomisedDecimation(),
          b->acquisition.GetMeterAutoRange(), b->trigger.GetContinuous(), b->trigger.GetTriggerMaster(),
          b->acquisition.GetDSPGoEnable(), b->acquisition.GetPreTrigCount(), b->acquisition.GetPostTrigCount(),
          b->acquisition.GetAcqSize(0), b->acquisition.GetQualCount(), b->trigger.GetHoldoffDuration(),
          cwStuff->trigCtrl->getTrigOutSelect()};
}

// Settings unlike the test's single capture in every field.
void write(DAPAssemblyCtrl* b) {
  b->trigger.SetType(1);
  b->acquisition.SetDecimation(3, true);
  b->acquisition.SetMeterAutoRange(false);
  b->acquisition.SetPreTrigCount(100);
  b->acquisition.SetPostTrigCount(200);
  b->acquisition.SetQualCount(7);
  b->acquisition.SetAcqSize(300, 0);
  b->trigger.SetHoldoffDuration(0.25);
  b->trigger.SetTriggerMaster(true);
  b->acquisition.SetDSPGoEnable(true);
  cwStuff->trigCtrl->trigOutSelect(3);
  b->trigger.SetContinuous(true);
}

TEST(LoopBackTrigger, PassesWithTheWireAndFailsWithoutItRestoringTheTriggerPath) {
  buildPeakRig(true);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(cwStuff, nullptr);
  ASSERT_NE(cwStuff->trigCtrl, nullptr);
  DAPAssemblyCtrl* b = channelA->measPath->dap;
  ASSERT_NE(b, nullptr);
  sim::MotherboardFpga& fpga = *boardEnvironment().fpga;
  struct Case {
    bool wire;
    int passed;
  } cases[] = {{true, 1}, {false, 0}, {true, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.wire ? "wired" : "not wired");
    fpga.setTrigLoopback(k.wire);
    write(b);
    const Settings before = read(b);
    const int32_t mode = channelA->measMode.load();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(trigInOut_LoopBack_Test(), k.passed);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (k.passed == 0) {
      EXPECT_GE(took, 1.9) << "five attempts of a fifth of a second and two 10-tick edges";
      EXPECT_LT(took, 4.0);
    } else {
      EXPECT_LT(took, 1.0) << "the first edge triggers";
    }
    EXPECT_TRUE(read(b) == before) << "the trigger path reads back as before";
    EXPECT_EQ(channelA->measMode.load(), mode);
  }
  fpga.setTrigLoopback(false);
  const result_t r = trigInOut_Virry();
  EXPECT_EQ(r.failed, 1);
  ASSERT_EQ(r.numLines, 1);
  EXPECT_STREQ(r.lines[0], "Failed");
  fpga.setTrigLoopback(true);
  EXPECT_FALSE(bist_measurementBoard(CHANNEL_B, 4, 5)) << "selector 4 works on channel A whatever the channel";
  const result_t ok = trigInOut_Virry();
  EXPECT_EQ(ok.failed, 0);
  EXPECT_STREQ(ok.lines[0], "Passed");
}

// The FPGA loop-back, DAC/XADC and DSP tests check nothing and pass on any channel; an unknown
// selector counts as failed.
TEST(LoopBackTrigger, TheOtherBoardTestsPass) {
  for (channel_t ch : {CHANNEL_A, CHANNEL_B})
    for (unsigned short selector : {1, 2, 3}) EXPECT_FALSE(bist_measurementBoard(ch, selector, 511)) << selector;
  EXPECT_TRUE(bist_measurementBoard(CHANNEL_A, 5, 5));
}

}  // namespace
