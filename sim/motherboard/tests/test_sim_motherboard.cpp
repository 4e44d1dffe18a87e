// The simulated motherboard FPGA on its bus face, as a driver sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/bus.h"
#include "sim/motherboard/motherboardFpga.h"
#include "sim/motherboard/peakPath.h"

namespace {

constexpr UINT32 B = sim::kMotherboardFpgaBase;
constexpr UINT32 kMaster = 0x40800006;

class SimMotherboard : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fpga.windowsMapped()); }
  static UINT16 rd(UINT32 off) { return busRead16(B + off); }
  static void wr(UINT32 off, UINT16 v) { busWrite16(B + off, v); }
  sim::MotherboardFpga fpga;
};

TEST_F(SimMotherboard, UndecodedAndWrongWidthAccessesAreBusErrors) {
  struct Case {
    bool write;
    UINT32 off;
    int width;
  } cases[] = {
      {false, 0x48, 2},  // write-only CW control
      {true, 0xFE, 2},   // read-only version
      {false, 0x54, 2},  // chop data is a 32-bit register
      {true, 0x14, 2},   // a hole in the map
      {false, 0x1F0, 2},
      {true, 0x4E, 2},   // CW status is read-only
  };
  for (const Case& c : cases) {
    const unsigned long before = busErrorCount();
    if (c.write) {
      busWrite16(B + c.off, 1);
    } else {
      EXPECT_EQ(busRead16(B + c.off), 0xFFFF) << std::hex << c.off;
    }
    EXPECT_EQ(busErrorCount(), before + 1) << std::hex << c.off;
  }
}

TEST_F(SimMotherboard, PendingShowsOnlyEnabledSourcesAndLineNeedsMasterEnable) {
  fpga.plugSensor(0, 0, sim::SensorIdKind::Eeprom);
  EXPECT_EQ(rd(0xCC), 0);  // cause latched but not enabled
  EXPECT_FALSE(fpga.interruptLine());
  wr(0xCC, 0x0008);
  EXPECT_FALSE(fpga.interruptLine()) << "master enable still off";
  busWrite16(kMaster, 0x0004);
  EXPECT_TRUE(fpga.interruptLine());
  EXPECT_EQ(rd(0xCC), 0x0008);
  // The read that reported the sensor change served it.
  EXPECT_EQ(rd(0xCC), 0);
  EXPECT_FALSE(fpga.interruptLine());
}

TEST_F(SimMotherboard, ASensorFittedBeforePowerUpIsSeenButLatchesNoChange) {
  fpga.fitSensor(0, 0, sim::SensorIdKind::Eeprom);
  EXPECT_EQ(fpga.idLevel(0, 0), sim::sensorIdLevel(sim::SensorIdKind::Eeprom));
  wr(0x40, 702);  // the W-series threshold of connector 0: the detection sees the sensor
  EXPECT_EQ(rd(0xBA) & 1, 1);
  wr(0xCC, 0x0018);
  busWrite16(kMaster, 0x0004);
  EXPECT_FALSE(fpga.interruptLine()) << "no change was latched";
  EXPECT_EQ(rd(0xCC), 0);
  // Pulled while the meter runs: that is a change.
  fpga.unplugSensor(0, 0);
  EXPECT_TRUE(fpga.interruptLine());
  EXPECT_EQ(rd(0xCC), 0x0008);
  EXPECT_EQ(fpga.idLevel(0, 0), sim::sensorIdLevel(sim::SensorIdKind::None));
}

TEST_F(SimMotherboard, ChopSourceClearsWhenTheSecondWordIsRead) {
  fpga.settableSignal(1).setChopPair(0x11111111, 0x22222222);
  wr(0xCC, 0x0004);
  busWrite16(kMaster, 0x0004);
  wr(0x4A, 0x0005);  // chopper on, W-series rate
  for (int i = 0; i < 10000 && !(rd(0xCC) & 0x0004); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  wr(0x4A, 0x0000);
  ASSERT_EQ(rd(0xCC), 0x0004);
  EXPECT_EQ(busRead32(B + 0x5C), 0x11111111u);
  EXPECT_EQ(rd(0xCC), 0x0004) << "the first word alone does not serve the source";
  EXPECT_EQ(busRead32(B + 0x60), 0x22222222u);
  EXPECT_EQ(rd(0xCC), 0);
  EXPECT_FALSE(fpga.interruptLine());
}

// The range calibrator takes a channel's CW input only while it is enabled, not zeroed, sourced
// to that channel and the channel's input switch (bit 2, low) is closed; the high-gain word then
// carries the ratio error.
TEST_F(SimMotherboard, RangeCalibratorDrivesTheChannelItIsSwitchedTo) {
  fpga.settableSignal(0).setChopPair(0x01010101, 0x02020202);
  fpga.setRangeCalRatio(0, 1.02);
  struct Case {
    const char* what;
    UINT16 calibrator, input;
    bool drives;
  } cases[] = {
      {"enabled, switch closed", 0x01, 0x00, true},
      {"zeroed", 0x05, 0x00, false},
      {"switch open", 0x01, 0x04, false},
      {"sourced to channel B", 0x03, 0x00, false},
      {"disabled", 0x00, 0x00, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    wr(0xD0, k.calibrator);
    wr(0x4C, k.input);
    EXPECT_EQ(fpga.rangeCalDriving(0), k.drives);
    wr(0xCC, 0x0002);
    const unsigned before = fpga.chopPairs(0);
    wr(0x48, 0x0001);
    for (int i = 0; i < 10000 && fpga.chopPairs(0) == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    wr(0x48, 0x0000);
    EXPECT_NE(fpga.chopPairs(0), before) << "a chop pair latched";
    const UINT32 first = busRead32(B + 0x54), second = busRead32(B + 0x58);
    if (k.drives) {
      const double low = static_cast<INT32>(first) / 2147483648.0, high = static_cast<INT32>(second) / 2147483648.0;
      EXPECT_NEAR(low, sim::MotherboardFpga::kRangeCalLevel, 1e-9);
      EXPECT_NEAR(high / (100.0 * low), 1.02, 1e-6);
    } else {
      EXPECT_EQ(first, 0x01010101u);
      EXPECT_EQ(second, 0x02020202u);
    }
  }
}

TEST_F(SimMotherboard, OverRangeClearsWhenItsEnableIsDropped) {
  fpga.settableSignal(0).setCwOverRange(true);
  wr(0xCC, 0x0020);
  wr(0x48, 0x0001);
  for (int i = 0; i < 10000 && !(rd(0xCC) & 0x0020); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  wr(0x48, 0x0000);
  EXPECT_EQ(rd(0xCC), 0x0020);
  EXPECT_EQ(rd(0xCC), 0x0020) << "reading does not serve an over-range";
  wr(0xCC, 0x0000);
  wr(0xCC, 0x0020);
  EXPECT_EQ(rd(0xCC), 0);
}

TEST_F(SimMotherboard, ChopRateFollowsTheWSeriesBit) {
  struct Case {
    UINT16 control;
    double perSecond;
    double atLeast;   // of the rate; the fast one's still above the slow rate
  } cases[] = {{0x0005, 436, 0.6}, {0x0001, 218, 0.4}};
  // Pairs never come faster than the rate; a loaded machine delays the chop thread, which then
  // skips the pairs it missed, so the lower bounds are loose and judged on the best of up to
  // three runs (a wrong rate is wrong in every run).
  for (const Case& c : cases) {
    double best = 0.0;
    for (int run = 0; run < 3 && best <= c.perSecond * c.atLeast; ++run) {
      const unsigned before = fpga.chopPairs(0);
      const auto start = std::chrono::steady_clock::now();
      wr(0x48, c.control);
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      wr(0x48, 0);
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double rate = (fpga.chopPairs(0) - before) / secs;
      EXPECT_LT(rate, c.perSecond * 1.1) << c.control;
      best = std::max(best, rate);
    }
    EXPECT_GT(best, c.perSecond * c.atLeast) << c.control;
  }
  const unsigned stopped = fpga.chopPairs(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(fpga.chopPairs(0), stopped) << "no pairs with the chopper off";
}

TEST_F(SimMotherboard, RearTriggerReportsOnceAndOutputRoutingReadsBack) {
  EXPECT_EQ(rd(0xEC) & 1, 0);
  fpga.fireRearTrigger();
  EXPECT_TRUE(fpga.rearTriggerLatched());
  EXPECT_EQ(rd(0xEC) & 1, 1);
  EXPECT_EQ(rd(0xEC) & 1, 0);
  EXPECT_FALSE(fpga.rearTriggerLatched());
  busWrite16(B + 0xBE, 0x0008);
  busWrite16(B + 0x1D4, 0x0032);
  EXPECT_EQ(fpga.trigOutSelection(), 2);
  EXPECT_EQ(fpga.trigOutSyncMask(), 2);
}

TEST_F(SimMotherboard, RearTriggerReachesTheAcquisitionBoardsOnlyWhenTheirInputIsExternal) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point edge;
  const Clock::time_point start = Clock::now();
  struct Case {
    uint16_t config;  // 0x00BE: bits 1-0 the boards' trigger input
    bool reaches;
  } cases[] = {{0x0001, false}, {0x0002, false}, {0x0048, true}, {0x0000, true}};
  for (const Case& c : cases) {
    busWrite16(B + 0xBE, c.config);
    const Clock::time_point before = Clock::now();
    fpga.fireRearTrigger();
    EXPECT_EQ(c.reaches, fpga.acquisitionTriggerAfter(before, edge)) << c.config;
    if (c.reaches) {
      EXPECT_GE(edge, before);
    }
    EXPECT_EQ(rd(0xEC) & 1, 1) << "the CW status takes every edge";
  }
  // The first edge since a moment; none after the last.
  ASSERT_TRUE(fpga.acquisitionTriggerAfter(start, edge));
  Clock::time_point last;
  ASSERT_TRUE(fpga.acquisitionTriggerAfter(edge + std::chrono::nanoseconds(1), last));
  EXPECT_GT(last, edge);
  EXPECT_FALSE(fpga.acquisitionTriggerAfter(Clock::now() + std::chrono::milliseconds(1), edge));
}

TEST(SimMotherboardAdc, FractionEncoding) {
  struct Case {
    double f;
    UINT32 word;
  } cases[] = {
      {0.5, 0x30000000}, {0.75, 0x38000000}, {0.25, 0x28000000}, {0.0, 0x20000000},
      {-0.5, 0x10000000}, {-0.25, 0x18000000}, {-2.0, 0x10000000},  // clipped
      {2.0, 0x3FFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(sim::encodeAdcFraction(c.f), c.word) << c.f;
}

TEST_F(SimMotherboard, CalAdcReportsAfterItsConversionTime) {
  fpga.setAdcConversionTime(std::chrono::milliseconds(20));
  fpga.settableSignal(0).setCalAdcFraction(0.5);
  wr(0x68, 0x0001);
  EXPECT_EQ(rd(0x6A) & 1, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(rd(0x6A) & 1, 1);
  EXPECT_EQ(rd(0x64), 0x3000);
  EXPECT_EQ(rd(0x66), 0x0000);
  fpga.setCalAdcStuck(0, true);
  wr(0x68, 0x0001);
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(rd(0x6A), 0x40 << 1) << "stuck: no data, a status code";
}

// In the meter latch's gain-ratio route the calibration ADC converts the calibration DAC; in any
// other route (bit 0x08 or the others of 0x8E set), the channel signal's value.
TEST_F(SimMotherboard, CalAdcReadsTheCalibrationDacInTheGainRatioRoute) {
  fpga.setAdcConversionTime(std::chrono::milliseconds(1));
  fpga.settableSignal(0).setCalAdcFraction(0.5);
  wr(0x84, 0xA000);   // (0xA000 - 0x8000) / 65536 = 0.125, through the 1:5 divider 0.025
  struct Case { UINT16 latch; UINT16 high; } cases[] = {{0x80, 0x20CC}, {0x81, 0x20CC}, {0x88, 0x3000}, {0x8A, 0x3000},
                                                        {0x0A, 0x3000}, {0x00, 0x3000}};
  for (const Case& c : cases) {
    wr(0x98, c.latch);
    wr(0x68, 0x0001);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(rd(0x6A) & 1, 1);
    EXPECT_EQ(rd(0x64), c.high) << std::hex << c.latch;
  }
}

TEST_F(SimMotherboard, ComparatorTripsAtOrBelowTheIdLevel) {
  fpga.setIdLevel(1, 1, 500);
  struct Case {
    UINT16 threshold;
    UINT16 bit;
  } cases[] = {{499, 2}, {500, 2}, {501, 0}, {1023, 0}, {0, 2}};
  for (const Case& c : cases) {
    wr(0x46, c.threshold);
    EXPECT_EQ(rd(0xBC) & 2, c.bit) << c.threshold;
  }
}

TEST_F(SimMotherboard, TestAdcEncodesVoltsOnTheWrittenChannel) {
  fpga.setTestAdcVolts(3, 1.25);
  fpga.setTestAdcVolts(4, 3.0);  // above full scale
  wr(0x1C, 0);
  EXPECT_EQ(rd(0x1C), 0x8000);
  wr(0x1E, 0);
  EXPECT_EQ(rd(0x1E), 0xFFFF);
}

TEST_F(SimMotherboard, I2cSequentialReadStreamsWordsUntilStopped) {
  std::vector<uint8_t> image(8192);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  fpga.plugSensor(0, 0, sim::SensorIdKind::Eeprom, image);
  wr(0x9C + 0x8, 0x8000 | 0x100);
  EXPECT_EQ(rd(0x9C + 0x4) & 0x6000, 0x2000) << "busy, data available";
  const UINT32 w1 = busRead32(B + 0x9C);
  const UINT32 w2 = busRead32(B + 0x9C);
  EXPECT_EQ(w1, (UINT32{image[0x100]} << 24) | (UINT32{image[0x101]} << 16) | (image[0x102] << 8) | image[0x103]);
  EXPECT_EQ(w2 >> 24, image[0x104]);
  wr(0x9C + 0xC, 0x4000);
  wr(0x9C + 0xC, 0x0000);
  EXPECT_EQ(rd(0x9C + 0x4), 0x4000) << "ready, nothing pending";
}

TEST_F(SimMotherboard, I2cWithoutSensorEepromReportsError) {
  // Channel B's block starts at 0xAA.
  wr(0xAA + 0x8, 0x8000);
  EXPECT_EQ(rd(0xAA + 0x4) & 0xA000, 0x8000);
  wr(0xAA + 0xC, 0x8000);
  wr(0xAA + 0xC, 0x0000);
  EXPECT_EQ(rd(0xAA + 0x4), 0x4000) << "reset clears the error";
  busWrite8(B + 0xAA, 0x5A);
  wr(0xAA + 0x6, 0x0FFF);  // motherboard EEPROM write of the last byte
  EXPECT_EQ(fpga.i2c(1).mbEeprom()[4095], 0x5A);
}

TEST_F(SimMotherboard, RtcHandshake) {
  sim::RtcTime t{3, 28, 2, 24, 23, 59, 58};
  // 23:59:58 on 28 Feb 2024, weekday 3.
  wr(0x0, 0x5958);
  wr(0x2, 0x8323);
  wr(0x4, 0x4022);
  wr(0x6, 0x0002);
  wr(0x8, 1);
  EXPECT_EQ(rd(0xA), 3);
  EXPECT_EQ(fpga.rtc().time().day, 28u);
  wr(0x8, 0);
  EXPECT_EQ(rd(0xA), 0);
  fpga.rtc().setTime(t);
  wr(0x8, 2);
  EXPECT_EQ(rd(0xA), 7);
  EXPECT_EQ(rd(0x0) & 0xFF00, 0x5900);
  EXPECT_EQ(rd(0x6), 0x0002);
  fpga.rtc().setStuckState(3);
  wr(0x8, 0);
  EXPECT_EQ(rd(0xA), 3);
}

TEST(SimMotherboardRtc, RunsThroughALeapDay) {
  sim::RtcModel rtc;
  rtc.setTime({3, 28, 2, 24, 23, 59, 59});
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const sim::RtcTime t = rtc.time();
  EXPECT_EQ(t.day, 29u);
  EXPECT_EQ(t.month, 2u);
  EXPECT_EQ(t.weekday, 4u);
  EXPECT_EQ(t.hours, 0u);
}

}  // namespace

// The peak path's codes follow the DACs the host wrote, per channel, and stop at the rails.
TEST_F(SimMotherboard, PeakPathCodesFollowTheDacsAndStopAtTheRails) {
  struct Case {
    const char* what;
    int channel;
    UINT16 cal, input, low, high, control;
    double level;
    UINT32 lowCode, highCode;
    bool lowOver, highOver;
  } cases[] = {
      // Level 0.01 is 163.84 codes of low gain, 5100.34 of high gain, above the rest at 562.61.
      {"default DACs: the stages at rest", 0, 0xC000, 32500, 900, 2100, 0x08, 0.01, 726, 5663, false, false},
      {"stage offsets, a quarter code a step", 0, 0xC000, 32500, 1300, 1700, 0x08, 0.01, 826, 5563, false, false},
      {"input offset into both stages", 0, 0xC000, 32564, 900, 2100, 0x08, 0.01, 742, 6161, false, false},
      {"calibration DAC while connected, through its coupling", 0, 0x8040, 32500, 900, 2100, 0x00, 0.01, 734, 5887, false, false},
      {"calibration DAC disconnected", 0, 0xC040, 32500, 900, 2100, 0x6B, 0.01, 726, 5663, false, false},
      {"high gain at the upper rail", 0, 0xC000, 32500, 900, 2100, 0x08, 0.05, 1382, 16383, false, true},
      {"both at the lower rail", 0, 0xC000, 30000, 900, 2100, 0x08, 0.0, 0, 0, true, true},
      {"no input: the stages at rest", 0, 0xC000, 32500, 900, 2100, 0x88, 0.0, 563, 563, false, false},
      {"the calibration DAC alone on the input", 0, 0x82F2, 32500, 900, 2100, 0x80, 0.0, 647, 3203, false, false},
      {"channel B's own DACs", 1, 0xC000, 32500, 1300, 2100, 0x08, 0.01, 826, 5663, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const UINT32 base = k.channel == 0 ? 0x84 : 0x8E;
    // The other channel's DACs far off, so that a mix-up shows.
    const UINT32 other = k.channel == 0 ? 0x8E : 0x84;
    for (int i = 0; i < 4; ++i) wr(other + 2 * i, 0);
    wr(base, k.cal);
    wr(base + 2, k.input);
    wr(base + 4, k.low);
    wr(base + 6, k.high);
    wr(k.channel == 0 ? 0x98 : 0x9A, k.control);
    sim::MotherboardPeakPath path(fpga, k.channel);
    const sim::PeakFrontEnd::Code lo = path.code(k.level, 1), hi = path.code(k.level, 0);
    EXPECT_EQ(lo.code, k.lowCode);
    EXPECT_EQ(hi.code, k.highCode);
    EXPECT_EQ(lo.overRange, k.lowOver);
    EXPECT_EQ(hi.overRange, k.highOver);
  }
}

// A broken peak path reads mid-scale in both stages, whatever the input and the DACs; the other
// channel's path is untouched, and the path mends when the fault goes.
TEST_F(SimMotherboard, BrokenPeakPathReadsMidScale) {
  wr(0x84, 0x9000);
  wr(0x98, 0x00);
  sim::MotherboardPeakPath a(fpga, 0), b(fpga, 1);
  const UINT32 before = a.code(0.01, 1).code;
  fpga.setPeakPathBroken(0, true);
  for (double level : {0.0, 0.01, 0.05}) {
    EXPECT_EQ(a.code(level, 0).code, 8192u) << level;
    EXPECT_EQ(a.code(level, 1).code, 8192u) << level;
  }
  EXPECT_NE(b.code(0.01, 0).code, 8192u);
  fpga.setPeakPathBroken(0, false);
  EXPECT_EQ(a.code(0.01, 1).code, before);
}

// What the channel's power-up calibration needs of a healthy peak path with no signal on it (the
// meter's zero switch takes the sensor's off), at the raw readings' scale ((code - 8192) / 16384
// of full scale) and through the calibration ADC:
// - with the default DACs both stages read at most 0.1 without a rail, so the offset adjustment
//   ends on its first pass and keeps them;
// - the calibration DAC's zero point and each stage's full-scale point keep the stage measured
//   off the rails, and the two gains per unit of the calibration ADC's reading come out in the
//   ratio the firmware accepts (30 to 32).
TEST_F(SimMotherboard, HealthyPeakPathMeetsTheWindowsOfThePowerUpCalibration) {
  fpga.setAdcConversionTime(std::chrono::microseconds(200));
  sim::MotherboardPeakPath path(fpga, 1);
  auto reading = [](UINT32 code) { return (double(code) - 8192.0) / 16384.0; };
  wr(0x90, 32500);
  wr(0x92, 900);
  wr(0x94, 2100);
  wr(0x8E, 0xC000);
  wr(0x9A, 0x8A);   // the zero and offset route
  for (int stage = 0; stage < 2; ++stage) {
    const sim::PeakFrontEnd::Code c = path.code(0.0, stage);
    EXPECT_FALSE(c.overRange) << "stage " << stage;
    EXPECT_LE(reading(c.code), 0.1) << "stage " << stage;
  }
  // The calibration ADC's reading of the DAC, converted as the host converts its result word.
  auto calAdc = [&] {
    wr(0x78, 0x0001);
    for (int i = 0; i < 10000 && (rd(0x7A) & 1) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const UINT32 w = UINT32(rd(0x74)) << 16 | rd(0x76);
    const UINT32 r = ((w & 0x10000000u) != 0 ? (w ^ 0x20000000u) & 0x3FFFFFFFu : w & 0x0FFFFFFFu) << 2;
    return double(INT32(r)) / 2147483648.0;
  };
  wr(0x9A, 0x80);   // the gain ratio's route: the calibration DAC on the input and on the ADC
  struct Point {
    sim::PeakFrontEnd::Code high, low;
    double adc;
  };
  auto at = [&](UINT16 dac) {
    wr(0x8E, dac);
    return Point{path.code(0.0, 0), path.code(0.0, 1), calAdc()};
  };
  const Point zero = at(0x8020), hi = at(0x82F2), lo = at(0xDC50);
  EXPECT_FALSE(zero.high.overRange);
  EXPECT_FALSE(zero.low.overRange);
  EXPECT_FALSE(hi.high.overRange);
  EXPECT_FALSE(lo.low.overRange);
  const double highGain = (reading(hi.high.code) - reading(zero.high.code)) / (hi.adc - zero.adc);
  const double lowGain = (reading(lo.low.code) - reading(zero.low.code)) / (lo.adc - zero.adc);
  EXPECT_NEAR(highGain / lowGain, sim::MotherboardPeakPath::kGainRatio, 0.02);
}

// The loop-back cable: the output's step to all 1's reaches the boards' external input as an
// edge; the step back to all 0's and any step without the cable do not.
TEST_F(SimMotherboard, TrigOutLoopBackGivesAnEdgeOnTheStepToAllOnes) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point edge;
  struct Case {
    bool cable;
    UINT16 from, to;   // 0x00BE words: bits 3-2 the output, bits 1-0 0 (external input)
    bool edge;
  } cases[] = {{true, 0x0004, 0x0008, true}, {true, 0x0008, 0x0004, false}, {true, 0x0008, 0x0008, false},
               {true, 0x000C, 0x0008, true}, {false, 0x0004, 0x0008, false}};
  for (const Case& c : cases) {
    fpga.setTrigLoopback(c.cable);
    busWrite16(B + 0xBE, c.from);
    const Clock::time_point before = Clock::now();
    busWrite16(B + 0xBE, c.to);
    EXPECT_EQ(c.edge, fpga.acquisitionTriggerAfter(before, edge)) << c.cable << " " << c.from << "->" << c.to;
  }
}

// The reference test points read their second input while the calibrator's output is on; a plain
// setting sets both.
TEST_F(SimMotherboard, ReferenceTestPointsFollowTheCalibratorOutput) {
  fpga.setTestAdcVolts(8, 2.0);
  fpga.setReferenceOnTestAdcVolts(8, 1.0);
  fpga.setTestAdcVolts(10, 0.5);
  fpga.setReferenceOnTestAdcVolts(10, 2.0);   // ignored: not a reference test point
  struct Case { UINT16 calibrator; UINT32 input; UINT16 code; } cases[] = {
      {0x0000, 8, 52429}, {0xFFFF, 8, 26214}, {0xFFFF, 10, 13107}, {0x0000, 10, 13107}};
  for (const Case& c : cases) {
    wr(0xC4, c.calibrator);
    wr(0x16 + 2 * c.input, 0);
    EXPECT_EQ(rd(0x16 + 2 * c.input), c.code) << c.input << " calibrator " << c.calibrator;
  }
  fpga.setTestAdcVolts(8, 0.5);
  for (UINT16 calibrator : {0x0000, 0xFFFF}) {
    wr(0xC4, calibrator);
    wr(0x16 + 2 * 8, 0);
    EXPECT_EQ(rd(0x16 + 2 * 8), 13107) << calibrator;
  }
}

// The calibrator potentiometers: set, read back and stored through the command, data and strobe
// registers; a new FPGA on the same storage file starts from the stored settings, a wiper that
// was set but not stored is lost.
TEST(SimMotherboardPots, SetReadStoreAndPowerUp) {
  const std::string file = ::testing::TempDir() + "tess-calibrator-pots.bin";
  std::remove(file.c_str());
  auto cmd = [](UINT16 c, int data = -1) {
    busWrite16(B + 0xCE, c);
    if (data >= 0) busWrite16(B + 0xC8, static_cast<UINT16>(data));
    busWrite16(B + 0xCA, 0);
  };
  {
    sim::MotherboardFpga fpga;
    ASSERT_TRUE(fpga.windowsMapped());
    fpga.setCalibratorPotFile(file);
    EXPECT_EQ(fpga.calibratorPotWiper(0), sim::MotherboardFpga::kPotMidScale);
    cmd(0xB1, 0x7FF);   // ten bits of the data register
    EXPECT_EQ(fpga.calibratorPotWiper(1), 0x3FF);
    cmd(0x21);
    cmd(0xB0, 100);
    cmd(0x90);
    EXPECT_EQ(busRead16(B + 0xC8), 100);
    cmd(0x91);
    EXPECT_EQ(busRead16(B + 0xC8), 0x3FF);
    EXPECT_EQ(fpga.calibratorPotStored(0), sim::MotherboardFpga::kPotMidScale);
    EXPECT_EQ(fpga.calibratorPotStored(1), 0x3FF);
    EXPECT_EQ(fpga.calibratorPotStores(1), 1u);
    cmd(0);   // no operation
    EXPECT_EQ(fpga.calibratorPotWiper(0), 100);
  }
  sim::MotherboardFpga again;
  ASSERT_TRUE(again.windowsMapped());
  again.setCalibratorPotFile(file);
  EXPECT_EQ(again.calibratorPotWiper(1), 0x3FF);
  EXPECT_EQ(again.calibratorPotWiper(0), sim::MotherboardFpga::kPotMidScale) << "coarse was never stored";
  std::remove(file.c_str());
}
