// The supply and reference voltage test on the simulated motherboard: the bench's default inputs
// pass, one input outside its window fails the test while every later row is still read, and the
// power reference is off for the readings and as it was afterwards.
#include <gtest/gtest.h>

#include <string>

#include "sim/lcd/lcdController.h"
#include "sim/motherboard/mbBoard.h"
#include "sim/motherboard/motherboardFpga.h"
#include "framework/logging.h"
#include "src/diag/selftest/selftest.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/motherboard/MotherboardADCCtrl.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/hardware/tests/log_capture.h"
#include "src/meas/calibrator.h"
#include "src/meas/tests/meas_env.h"

namespace {

using Adc = MotherboardADCCtrl;

struct Rig {
  sim::LcdController* lcd = nullptr;
  sim::MotherboardFpga* fpga = nullptr;
  MotherboardAssembly* mb = nullptr;
};

// Built once and never freed: the assembly stays with the hardware manager for the program. The
// LCD controller is mapped before the FPGA, whose loop-back field lies in its register window.
Rig& rig() {
  static Rig* r = [] {
    auto* n = new Rig;
    n->lcd = new sim::LcdController;
    EXPECT_EQ(OK, n->lcd->map());
    n->lcd->setReportedMemSize(4096);
    n->fpga = new sim::MotherboardFpga;
    sim::installBoardEeprom(*n->fpga, 0, sim::BoardEepromImage{});
    sim::installBoardEeprom(*n->fpga, 1, sim::BoardEepromImage{});
    sim::setMotherboardRevision(*n->fpga, 2);
    measTestEnvironment(false);
    n->mb = new MotherboardAssembly(nullptr, 0x40000000);
    hwManager->AddHardware({HardwareManager::MOTHERBOARD, n->mb});
    calibrator = new CalibratorInst;
    return n;
  }();
  return *r;
}

class PathVoltagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Rig& r = rig();
    for (int k = 0; k < 14; ++k) r.fpga->setTestAdcVolts(k, sim::MotherboardFpga::kTestAdcDefaults[k]);
    calibrator->off();
    SetC1PrintfLogThresholdLevel(2);   // the test's log lines
  }
  sim::MotherboardFpga& fpga() { return *rig().fpga; }
};

const char* const kRowNames[] = {"PLS1PT5vts",      "Plus2Pt5_VOLT",   "Plus3Pt3_VOLT",  "Plus5_VOLT",
                                 "Plus12_VOLT",     "Minus5_VOLT",     "Minus12_VOLT",   "REF_TP1 Cal Off",
                                 "REF_TP2 Cal Off", "INT_HALF_SCALE", "INT_ZERO_SCALE", "INT_FULL_SCALE"};

TEST_F(PathVoltagesTest, TheDefaultInputsPass) {
  EXPECT_EQ(testVoltages(), 1);
  const result_t r = selfTestVoltages();
  EXPECT_EQ(r.failed, 0);
  ASSERT_EQ(r.numLines, 1);
  EXPECT_STREQ(r.lines[0], "Passed");
}

// The defaults lie inside the windows of the self test's voltage, calibrator, fan and battery
// checks at either motherboard revision (the scaling the firmware reads them through).
TEST_F(PathVoltagesTest, TheDefaultInputsLieInsideEveryWindowAtBothRevisions) {
  struct Window { int adc; bool referenceOn; double lower, upper; } windows[] = {
      {Adc::PLUS_1_5V, false, 1.4, 1.59},   {Adc::PLUS_2_5V, false, 2.33, 2.68},  {Adc::PLUS_3_3V, false, 3.0, 3.6},
      {Adc::PLUS_5V, false, 4.6, 5.4},      {Adc::PLUS_12V, false, 11.2, 12.6},   {Adc::MINUS_5V, false, -6.1, -4.3},
      {Adc::MINUS_12V, false, -13.6, -10.5}, {Adc::REF_TP1, false, 9.5, 12.0},    {Adc::REF_TP2, false, 8.4, 12.0},
      {Adc::INTERNAL_HALF_SCALE, false, 1.24, 1.26}, {Adc::INTERNAL_ZERO_SCALE, false, -0.1, 0.1},
      {Adc::INTERNAL_FULL_SCALE, false, 2.48, 2.51}, {Adc::FAN, false, 11.2, 12.39},
      {Adc::BATTERY_MONITOR, false, 1.71, 3.5}, {Adc::REF_TP1, true, 3.5, 4.7}, {Adc::REF_TP2, true, -5.0, -0.2}};
  for (signed char revision : {1, 2}) {
    for (const Window& w : windows) {
      const double volts = w.referenceOn ? sim::MotherboardFpga::kReferenceOnDefaults[w.adc - 8]
                                         : sim::MotherboardFpga::kTestAdcDefaults[w.adc];
      const double v = Adc::ScaleTestADC(static_cast<Adc::ADCChannel>(w.adc), static_cast<float>(volts), revision);
      EXPECT_GE(v, w.lower) << "input " << w.adc << (w.referenceOn ? " reference on" : "") << " revision " << int(revision);
      EXPECT_LE(v, w.upper) << "input " << w.adc << (w.referenceOn ? " reference on" : "") << " revision " << int(revision);
    }
  }
}

// One input moved outside its window, each row in turn: the test fails and every row is still
// read and logged, with the failure marked only on that row.
TEST_F(PathVoltagesTest, OneInputOutsideItsWindowFailsAndTheOtherRowsAreStillRead) {
  struct Case { int row; int adc; double volts; } cases[] = {
      {0, Adc::PLUS_1_5V, 1.6},  {1, Adc::PLUS_2_5V, 1.1},  {2, Adc::PLUS_3_3V, 1.85},  {3, Adc::PLUS_5V, 5.41 / 4.4},
      {4, Adc::PLUS_12V, 1.64},  {5, Adc::MINUS_5V, 1.53},  {6, Adc::MINUS_12V, 1.2},   {7, Adc::REF_TP1, 2.2},
      {8, Adc::REF_TP2, 2.1},    {9, Adc::INTERNAL_HALF_SCALE, 1.27}, {10, Adc::INTERNAL_ZERO_SCALE, 0.11},
      {11, Adc::INTERNAL_FULL_SCALE, 2.47}};
  for (const Case& k : cases) {
    SCOPED_TRACE(kRowNames[k.row]);
    fpga().setTestAdcVolts(k.adc, k.volts);
    std::string log;
    {
      LogCapture capture;
      EXPECT_EQ(testVoltages(), 0);
      log = capture.text();
    }
    fpga().setTestAdcVolts(k.adc, sim::MotherboardFpga::kTestAdcDefaults[k.adc]);
    for (int row = 0; row < 12; ++row) {
      const std::string name = kRowNames[row];
      EXPECT_NE(log.find(name + " result " + (row < k.row ? "1" : "0") + ","), std::string::npos)
          << name << " in\n" << log;
      EXPECT_EQ(log.find(name + " FAILED") != std::string::npos, row == k.row) << name;
    }
  }
}

// The window is closed: 5.39 V passes, 5.41 V fails.
TEST_F(PathVoltagesTest, ThePlusFiveWindowIsClosedAtItsLimits) {
  struct Case { double rail; int passed; } cases[] = {{5.39, 1}, {5.41, 0}, {4.61, 1}, {4.59, 0}};
  for (const Case& k : cases) {
    fpga().setTestAdcVolts(Adc::PLUS_5V, k.rail / 4.4);
    EXPECT_EQ(testVoltages(), k.passed) << k.rail;
  }
}

// The power reference is switched off for the readings (its test points read their reference-off
// inputs) and on again when it was on; when it was off it stays off.
TEST_F(PathVoltagesTest, ThePowerReferenceIsOffForTheReadingsAndAsItWasAfter) {
  for (bool on : {true, false}) {
    if (on)
      calibrator->on();
    else
      calibrator->off();
    EXPECT_EQ(testVoltages(), 1) << on;
    EXPECT_EQ(calibrator->isOn.load(), on);
    EXPECT_EQ(fpga().written(0xC4) == 0xFFFF, on);
  }
}

}  // namespace
