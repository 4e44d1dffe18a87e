// The motherboard diagnostics on the simulated motherboard with both channels running: DAC and
// chop-level writes reach the FPGA's registers of the addressed channel, the slow and test ADCs
// answer the backend's levels, the board EEPROM reads and writes, and the clock is set, read back
// and left alone by values out of range; a clock that never answers fails the set.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "framework/happenings.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "platform/ticks.h"
#include "src/hardware/motherboard/MotherboardCWCtrl.h"
#include "src/hardware/motherboard/MotherboardPeakCtrl.h"
#include "src/meas/tests/board_env.h"

int32_t diagMbFractionTo131(float v);
HapCode DiagHwMotherboardLatchQuery(HardwareManager*, Nox_IntAlignStruct* sfx, unsigned long* value);

namespace {

// FPGA offsets of channel A's and B's peak-path DACs (calibration, input offset, low and high
// gain) and CW chop levels.
constexpr uint32_t kPeakDacs[2] = {132, 142};
constexpr uint32_t kChopLevels[2][2] = {{0x38, 0x3A}, {0x3C, 0x3E}};

Nox_IntAlignStruct suffix(uint16_t s) { return Nox_IntAlignStruct{{s, 0, 0, 0}}; }

class DiagMbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env = &boardEnvironment();
    fpga = env->fpga;
  }
  BoardEnv* env = nullptr;
  sim::MotherboardFpga* fpga = nullptr;
};

TEST_F(DiagMbTest, DacWritesReachTheAddressedChannelsRegisters) {
  struct Case {
    const char* what;
    HapCode (*handler)(HardwareManager*, const Nox_IntAlignStruct*, uint16_t);
    int dac;
  } cases[] = {
      {"CALDAC", calDACCeng, 0},
      {"INOFFDAC", inputOffsetDACCeng, 1},
      {"LGDAC", lowGainDACCeng, 2},
      {"HGDAC", highGainDACCeng, 3},
  };
  for (int ch = 0; ch < 2; ++ch) {
    const Nox_IntAlignStruct sfx = suffix(uint16_t(ch + 1));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const uint16_t value = uint16_t(0x1234 + 0x111 * c.dac + 0x1000 * ch);
      const uint32_t at = kPeakDacs[ch] + 2 * uint32_t(c.dac);
      const uint32_t otherAt = kPeakDacs[1 - ch] + 2 * uint32_t(c.dac);
      const unsigned otherWrites = fpga->writeCount(otherAt);
      ASSERT_EQ(hap_OK, c.handler(hwManager, &sfx, value));
      EXPECT_EQ(value, fpga->written(at));
      EXPECT_EQ(otherWrites, fpga->writeCount(otherAt));
    }
  }
  // Chop levels take a signed value and write it as unsigned.
  const Nox_IntAlignStruct b = suffix(2);
  ASSERT_EQ(hap_OK, chopLevel1Ceng(hwManager, &b, -2));
  ASSERT_EQ(hap_OK, chopLevel2Ceng(hwManager, &b, 700));
  EXPECT_EQ(0xFFFE, fpga->written(kChopLevels[1][0]));
  EXPECT_EQ(700, fpga->written(kChopLevels[1][1]));
}

TEST_F(DiagMbTest, SuffixesOtherThanTheTwoChannelsAreRefused) {
  const Nox_IntAlignStruct three = suffix(3);
  const unsigned writes = fpga->writeCount(kPeakDacs[0] + 2);
  EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, inputOffsetDACCeng(hwManager, &three, 5));
  int32_t v = 0;
  EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, tempADCCeng(hwManager, &three, &v));
  EXPECT_EQ(HAP_HEADER_SUFFIX_OUT_OF_RANGE, autoZeroCeng(hwManager, &three, 1));
  EXPECT_EQ(writes, fpga->writeCount(kPeakDacs[0] + 2));
  // No suffix is channel A.
  EXPECT_EQ(hap_OK, inputOffsetDACCeng(hwManager, nullptr, 77));
  EXPECT_EQ(77, fpga->written(kPeakDacs[0] + 2));
}

TEST_F(DiagMbTest, SlowAdcReadingsAnswerAsSignedFixedPoint) {
  struct Case {
    double fraction;
    int32_t expected;
  } cases[] = {{0.5, 1073741824}, {-0.25, -536870912}, {0.0, 0}};
  const Nox_IntAlignStruct b = suffix(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    fpga->settableSignal(1).setTempAdcFraction(c.fraction);
    fpga->settableSignal(1).setCalAdcFraction(-c.fraction);
    int32_t temp = 7, cal = 7;
    ASSERT_EQ(hap_OK, tempADCCeng(hwManager, &b, &temp));
    ASSERT_EQ(hap_OK, calADCCeng(hwManager, &b, &cal));
    EXPECT_EQ(c.expected, temp);
    EXPECT_EQ(-c.expected, cal);
  }
}

TEST(DiagMbFraction, ConvertsAndClampsToOnePointThirtyOne) {
  struct Case {
    float v;
    int32_t expected;
  } cases[] = {
      {0.5f, 1073741824},  {-0.25f, -536870912}, {0.75f, 1610612736}, {1.0f / 3.0f, 715827904},
      {0.0f, 0},           {-0.0f, 0},           {1.0f, INT32_MAX},   {-1.0f, INT32_MIN},
      {3.5f, INT32_MAX},   {0.99999994f, 2147483520}, {1e-12f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(c.expected, diagMbFractionTo131(c.v));
  }
}

TEST_F(DiagMbTest, TestAdcAnswersTheBackendsLevels) {
  fpga->setTestAdcVolts(MotherboardADCCtrl::FAN, 1.2);
  fpga->setTestAdcVolts(MotherboardADCCtrl::BATTERY_MONITOR, 0.8);
  auto* adc = env->mb->GetADCCtrlHandle();
  for (int input : {int(MotherboardADCCtrl::FAN), int(MotherboardADCCtrl::BATTERY_MONITOR)}) {
    SCOPED_TRACE(input);
    float volts = -1;
    ASSERT_EQ(hap_OK, DiagHwMotherboardADCQuery(hwManager, input, &volts));
    EXPECT_NEAR(adc->ScaleTestADC(MotherboardADCCtrl::ADCChannel(input),
                                  float(fpga->testAdcVolts(input, false)), env->mb->GetCurrentMotherboardHWRev()),
                volts, 0.01);
  }
  float volts = 0;
  EXPECT_EQ(hap_illegalParmValue, DiagHwMotherboardADCQuery(hwManager, 14, &volts));
}

TEST_F(DiagMbTest, ClockIsSetReadBackAndLeftAloneByValuesOutOfRange) {
  ASSERT_EQ(hap_OK, DiagHwMotherboardRTCCmd(hwManager, 23, 59, 30, 7, 31, 12, 99));
  uint32_t v[7] = {};
  ASSERT_EQ(hap_OK, DiagHwMotherboardRTCQuery(hwManager, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]));
  EXPECT_EQ((std::vector<uint32_t>{23, 59, 7, 31, 12, 99}), (std::vector<uint32_t>{v[0], v[1], v[3], v[4], v[5], v[6]}));
  EXPECT_GE(v[2], 30u);
  EXPECT_LE(v[2], 35u);

  struct Bad {
    uint32_t hour, minute, second, weekday, day, month, year;
  } bad[] = {{24, 0, 0, 1, 1, 1, 0}, {0, 60, 0, 1, 1, 1, 0}, {0, 0, 60, 1, 1, 1, 0}, {0, 0, 0, 0, 1, 1, 0},
             {0, 0, 0, 8, 1, 1, 0},  {0, 0, 0, 1, 0, 1, 0},  {0, 0, 0, 1, 32, 1, 0}, {0, 0, 0, 1, 1, 13, 0},
             {0, 0, 0, 1, 1, 0, 0},  {0, 0, 0, 1, 1, 1, 100}};
  for (const Bad& b : bad) {
    EXPECT_EQ(hap_fail, DiagHwMotherboardRTCCmd(hwManager, b.hour, b.minute, b.second, b.weekday, b.day, b.month,
                                                 b.year));
  }
  ASSERT_EQ(hap_OK, DiagHwMotherboardRTCQuery(hwManager, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]));
  EXPECT_EQ((std::vector<uint32_t>{23, 59, 7, 31, 12, 99}), (std::vector<uint32_t>{v[0], v[1], v[3], v[4], v[5], v[6]}));
}

TEST_F(DiagMbTest, ClockThatNeverAnswersFailsTheSet) {
  // The wait is counted in ticks; a fast clock keeps the test short.
  const int rate = sysClkRateGet();
  ASSERT_EQ(OK, sysClkRateSet(500));
  struct Case {
    uint16_t stuck;
    const char* what;
  } cases[] = {{3, "start refused"}, {0, "write timed out"}};
  for (const Case& c : cases) {
    {
      sim::Device::Guard g(*fpga);
      fpga->rtc().setStuckState(c.stuck);
    }
    EXPECT_EQ(hap_fail, DiagHwMotherboardRTCCmd(hwManager, 1, 2, 3, 4, 5, 6, 7)) << c.what;
  }
  {
    sim::Device::Guard g(*fpga);
    fpga->rtc().setStuckState(std::nullopt);
  }
  sysClkRateSet(rate);
  EXPECT_EQ(hap_OK, DiagHwMotherboardRTCCmd(hwManager, 1, 2, 3, 4, 5, 6, 7));
}

TEST_F(DiagMbTest, BoardEepromReadsAndWritesTheChannelsEeprom) {
  const Nox_IntAlignStruct a = suffix(1), b = suffix(2);
  int8_t before = 0, other = 0;
  ASSERT_EQ(hap_OK, DiagMBEepromReadQuery(hwManager, &a, 200, &other));
  ASSERT_EQ(hap_OK, DiagMBEepromWriteCmd(hwManager, &b, 0xFF, 200));
  ASSERT_EQ(hap_OK, DiagMBEepromReadQuery(hwManager, &b, 200, &before));
  EXPECT_EQ(-1, before);  // a byte 0xFF answers -1
  ASSERT_EQ(hap_OK, DiagMBEepromWriteCmd(hwManager, &b, 0x5A, 200));
  int8_t after = 0, otherAfter = 0;
  ASSERT_EQ(hap_OK, DiagMBEepromReadQuery(hwManager, &b, 200, &after));
  ASSERT_EQ(hap_OK, DiagMBEepromReadQuery(hwManager, &a, 200, &otherAfter));
  EXPECT_EQ(0x5A, after);
  EXPECT_EQ(other, otherAfter);
  int8_t out = 3;
  EXPECT_EQ(hap_fail, DiagMBEepromReadQuery(hwManager, &a, -1, &out));
  EXPECT_EQ(hap_fail, DiagMBEepromWriteCmd(hwManager, &a, 1, -1));
  EXPECT_EQ(3, out);
}

TEST_F(DiagMbTest, CwSwitchesFollowTheirValueRules) {
  // Channel A's CW control (chopper bit 0) and input register (auto-zero bit 0, set for off;
  // equaliser bit 1): only 1 switches auto-zero and the equaliser on, any non-zero the chopper.
  constexpr uint32_t kControl = 0x48, kInput = 0x4C;
  const Nox_IntAlignStruct a = suffix(1);
  struct Case {
    const char* what;
    HapCode (*handler)(HardwareManager*, const Nox_IntAlignStruct*, int16_t);
    int16_t value;
    uint32_t reg;
    uint16_t bit;
    bool set;
  } cases[] = {
      {"AUTOZ 1", autoZeroCeng, 1, kInput, 0x1, false},   {"AUTOZ 2", autoZeroCeng, 2, kInput, 0x1, true},
      {"AUTOZ 0", autoZeroCeng, 0, kInput, 0x1, true},    {"EQUAL 1", equaliserCeng, 1, kInput, 0x2, true},
      {"EQUAL 2", equaliserCeng, 2, kInput, 0x2, false},  {"CHOPEN 2", chopperEnableCeng, 2, kControl, 0x1, true},
      {"CHOPEN 0", chopperEnableCeng, 0, kControl, 0x1, false}, {"CHOPEN -1", chopperEnableCeng, -1, kControl, 0x1, true},
      {"CHOPR 3", chopRateCeng, 3, kControl, 0x4, true},  {"CHOPR 0", chopRateCeng, 0, kControl, 0x4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(hap_OK, c.handler(hwManager, &a, c.value));
    EXPECT_EQ(c.set, (fpga->written(c.reg) & c.bit) != 0);
  }
  ASSERT_EQ(hap_OK, chopperEnableCeng(hwManager, &a, 0));
  int16_t overload = 5;
  ASSERT_EQ(hap_OK, wSeriesOverloadCeng(hwManager, &a, &overload));
  EXPECT_EQ(0, overload);
  // Accepted and changing nothing.
  const unsigned writes = fpga->writeCount(kControl) + fpga->writeCount(kInput);
  EXPECT_EQ(hap_OK, rangeCalDataCeng(hwManager, 1));
  EXPECT_EQ(hap_OK, DiagHwMotherboardDACCmd(hwManager, 2, 100));
  EXPECT_EQ(hap_OK, motherboardLatchBitCeng(hwManager, &a, 3, 1));
  EXPECT_EQ(writes, fpga->writeCount(kControl) + fpga->writeCount(kInput));
}

TEST_F(DiagMbTest, MeterLatchAndCalibratorRoute) {
  const Nox_IntAlignStruct b = suffix(2);
  MotherboardPeakCtrl* peak = channelB->measPath->peakCtrl;
  const UINT16 saved = peak->getMeterLatch();
  ASSERT_EQ(hap_OK, motherboardLatchCeng(hwManager, &b, 0x5A));
  EXPECT_EQ(0x5A, peak->getMeterLatch());
  EXPECT_EQ(0x5A, fpga->written(154));
  unsigned long latch = 0;
  Nox_IntAlignStruct bb = b;
  ASSERT_EQ(hap_OK, DiagHwMotherboardLatchQuery(hwManager, &bb, &latch));
  EXPECT_EQ(0x5Au, latch);
  EXPECT_EQ(hap_illegalParmValue, DiagHwMotherboardCalRouteCmd(hwManager, &b, 5));
  EXPECT_EQ(0x5A, peak->getMeterLatch());
  peak->setMeterLatch(saved);
}

}  // namespace
