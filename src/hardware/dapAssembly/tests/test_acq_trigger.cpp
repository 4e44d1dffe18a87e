/*
 * Checks the acquisition and trigger controllers by the register values they leave on simulated
 * board 0. Each test builds a controller on the fixture's assembly, calls a setter, then compares
 * both the getter and the bit field that was written. Values a controller is to read are planted
 * with setBar1ReadValue; they are separate from the written values that reg returns. Steps within
 * a test build on each other, since the controller keeps its settings between them.
 */
#include "src/hardware/dapAssembly/DAPAcqCtrl.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/DAPTriggerCtrl.h"
#include "src/hardware/dapAssembly/tests/dap_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

UINT32 bits(UINT32 word, int high, int low) { return (word >> low) & ((high - low == 31) ? 0xFFFFFFFFu : ((1u << (high - low + 1)) - 1)); }

class AcqTriggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bench = sim::dapAttach(dapTestSettings());
    ASSERT_NE(nullptr, bench);
    assembly = std::make_unique<DAPAssembly>(&latches, 0);
    ASSERT_EQ(3u, assembly->GetHardwareStatus());
  }
  UINT32 reg(UINT32 offset) { return bench->board(0)->bar1Written(offset); }
  UINT32 field(UINT32 offset, int high, int low) { return bits(reg(offset), high, low); }
  // The buffers' registers lie 0x20 apart, so buffer 0 has its size at 0x804 and buffer 1 at
  // 0x824, in the low 20 bits.
  UINT32 bufferSize(int buffer) { return field(0x804 + 0x20 * UINT32(buffer), 19, 0); }

  // Members are destroyed in reverse order: the assembly goes before the latch manager and the
  // bench it uses, so no TearDown is needed.
  std::unique_ptr<sim::DapBench> bench;
  LatchManager latches;
  std::unique_ptr<DAPAssembly> assembly;
};

TEST_F(AcqTriggerTest, AcquisitionConstructionState) {
  DAPAcqCtrl acq(assembly.get());
  EXPECT_EQ(2u, acq.GetQualCount());
  // Register 0x084 is shared: the count lies in bits 19..0 and the trigger type, checked further
  // down, in bits 26..24.
  EXPECT_EQ(2u, field(0x084, 19, 0));
  EXPECT_EQ(1u, field(0x800, 21, 21));  // buffer 0 stopped, no wrap
  EXPECT_EQ(0u, field(0x800, 20, 20));
  EXPECT_EQ(1u, field(0x820, 21, 21));  // buffer 1 stopped, wraps
  EXPECT_EQ(1u, field(0x820, 20, 20));
  EXPECT_TRUE(acq.GetDSPGoEnable());
  EXPECT_TRUE(acq.GetMeterAutoRange());
  EXPECT_EQ(0u, field(0x024, 15, 8));
}

TEST_F(AcqTriggerTest, AcquisitionLimits) {
  DAPAcqCtrl acq(assembly.get());
  // Decimation above 1023 is clamped and divides the rate by 1024.
  EXPECT_TRUE(acq.SetDecimation(2000, true));
  EXPECT_EQ(1023, acq.GetDecimation());
  EXPECT_EQ(1023u, field(0x088, 9, 0));
  // Bit 10 carries the randomise flag, next to the ten bits of the decimation.
  EXPECT_EQ(1u, field(0x088, 10, 10));
  EXPECT_TRUE(acq.GetRandomisedDecimation());
  EXPECT_FLOAT_EQ(1e8f / 1024.0f, acq.GetSamplingRate());

  struct Qual {
    unsigned long given, kept;
  };
  // The order counts: the last entry leaves the qualification at 2, which the buffer sizes below
  // depend on. 0 is raised to 1, and 0x200000 is cut to the 20-bit maximum.
  for (const Qual& q : {Qual{0, 1}, Qual{0x200000, 0xFFFFF}, Qual{2, 2}}) {
    acq.SetQualCount(q.given);
    EXPECT_EQ(q.kept, acq.GetQualCount());
    EXPECT_EQ(q.kept, field(0x084, 19, 0));
  }
  // 1000 samples with auto-range on and qualification 2: (1000 + 1) / 2 + 7 - 1 in both buffers.
  EXPECT_TRUE(acq.SetAcqSize(1000, 0));
  // 1001 / 2 truncates to 500, and 500 + 7 - 1 = 506. Setting the size through buffer 0 also
  // changes buffer 1.
  EXPECT_EQ(506u, bufferSize(0));
  EXPECT_EQ(506u, bufferSize(1));
  EXPECT_EQ(1000u, acq.GetAcqSize(1));
  // One above the limit changes nothing.
  EXPECT_FALSE(acq.SetAcqSize(0x200001, 0));
  EXPECT_EQ(1000u, acq.GetAcqSize(0));
  EXPECT_EQ(506u, bufferSize(0));
  // Pre-trigger counts are halved (rounded up) while auto-range is on; switching it off resends.
  acq.SetPreTrigCount(3);
  EXPECT_EQ(2u, field(0x008, 19, 0));
  // The getter returns the count as given; only the register holds the halved value, (3 + 1) / 2 =
  // 2.
  EXPECT_EQ(3u, acq.GetPreTrigCount());
  acq.SetPostTrigCount(7);
  EXPECT_EQ(4u, reg(0x00C));
  EXPECT_TRUE(acq.SetMeterAutoRange(false));
  EXPECT_EQ(3u, field(0x008, 19, 0));
  EXPECT_EQ(7u, reg(0x00C));
  // With auto-range off the size is no longer halved, giving 1006.
  EXPECT_EQ(1000u + 7u - 1u, bufferSize(0));
  EXPECT_EQ(1u, field(0x020, 7, 7));  // cal_data
  EXPECT_TRUE(acq.SetAcqSize(0x200000, 0));
  // 0x200000 is the largest size accepted, but with the 6 added it no longer fits 20 bits, so the
  // field holds its maximum.
  EXPECT_EQ(0xFFFFFu, bufferSize(0));
  // Already on: nothing is resent, cal_data still written.
  acq.SetMeterAutoRange(true);
  const UINT32 pre = reg(0x008);
  EXPECT_TRUE(acq.SetMeterAutoRange(true));
  EXPECT_EQ(pre, reg(0x008));
  EXPECT_EQ(0u, field(0x020, 7, 7));
  // Buffer 2 does not exist.
  bench->board(0)->setBar1ReadValue(0x024, 0);
  EXPECT_FALSE(acq.SetAcqBuffStart(2));
  EXPECT_TRUE(acq.SetAcqBuffStart(1));
  EXPECT_EQ(1u, field(0x024, 15, 8));
  EXPECT_TRUE(acq.SetAcqBaseAddr(0x123456, 1));
  // A base address too large is clamped rather than masked; masking 0x123456 to 20 bits would give
  // 0x23456.
  EXPECT_EQ(0xFFFFFu, acq.GetAcqBaseAddr(1));
  EXPECT_EQ(0xFFFFFu, field(0x820, 19, 0));
}

TEST_F(AcqTriggerTest, AcquisitionRunCcdfAndCorrections) {
  DAPAcqCtrl acq(assembly.get());
  acq.Run();
  EXPECT_EQ(1u, field(0x020, 0, 0));
  acq.Stop();
  EXPECT_EQ(0u, field(0x020, 0, 0));
  // 0x21 has bits 0 and 5 set. The second read, 0x01, lacks bit 5 and must report no overflow.
  bench->board(0)->setBar1ReadValue(0x0AC, 0x21);
  bool overflow = false, complete = false;
  acq.GetCCDFStatus(overflow, complete);
  EXPECT_TRUE(overflow);
  EXPECT_TRUE(complete);
  EXPECT_EQ(0u, reg(0x0AC));  // the clearing write
  bench->board(0)->setBar1ReadValue(0x0AC, 0x01);
  acq.GetCCDFStatus(overflow, complete);
  EXPECT_FALSE(overflow);
  bench->board(0)->setBar1ReadValue(0x0B0, 12345);
  EXPECT_EQ(12345u, acq.GetCCDFSamplesCounted());
  bench->board(0)->setCcdfHistogram({7, 8, 9});
  unsigned long hist[3] = {};
  // The length is in bytes of 32-bit words, 12 for three bins, although the destination elements
  // are unsigned long.
  acq.GetCCDFHistogramData(hist, sizeof(UINT32) * 3);
  EXPECT_EQ(8u, hist[1]);
  acq.SetCCDFCaptureSize(1000);
  // The register takes the capture size less one.
  EXPECT_EQ(999u, reg(0x0A4));
  acq.SetCCDFContinuous(true);
  // The sense is inverted: continuous capture corresponds to bit 1 being clear.
  EXPECT_EQ(0u, field(0x0A8, 1, 1));
  acq.SetGainOffsetCorr(31.0f, 0, 0);
  // 0x10000 is bit 16 alone, the top bit of this field; a 16-bit mask would read 0.
  EXPECT_EQ(0x10000u, field(0x08C, 16, 0));
  EXPECT_EQ(0u, reg(0x090));
  EXPECT_EQ(0u, reg(0x094));
  acq.EnableGainOffsetCorr(true);
  EXPECT_TRUE(acq.GetGainOffsetCorrEnable());
  EXPECT_EQ(4u, acq.GetFPGASampleLoss());
  // Hold values: bits 13..0, range bit 15, gain bit 14.
  bench->board(0)->setBar1ReadValue(0x054, 0x8123u << 16);
  unsigned short v = 0;
  // Both flags start opposite to the expected result, so a call that left them alone would fail.
  bool range = false, gain = true;
  acq.GetRawMinHold(&v, &range, &gain);
  EXPECT_EQ(0x0123, v);
  EXPECT_TRUE(range);
  EXPECT_FALSE(gain);
}

TEST_F(AcqTriggerTest, TriggerConstructionAndLimits) {
  DAPTriggerCtrl trig(assembly.get());
  EXPECT_EQ(1u, trig.GetType());
  EXPECT_EQ(1u, field(0x084, 26, 24));
  EXPECT_FALSE(trig.GetContinuous());
  EXPECT_EQ(8159, trig.GetHiGainSwitchThreshold());
  EXPECT_EQ(8158, trig.GetLowGainSwitchThreshold());

  struct Holdoff {
    double given, kept;
    UINT32 ticks;
  };
  // A tick is 20 ns: 1e-6 s gives 50 ticks, and the 1 s maximum gives 50000000. Values outside 0
  // to 1 s are clamped and still return true.
  for (const Holdoff& h : {Holdoff{-0.5, 0.0, 0}, Holdoff{2.0, 1.0, 50000000}, Holdoff{1e-6, 1e-6, 50}}) {
    SCOPED_TRACE(h.given);
    EXPECT_TRUE(trig.SetHoldoffDuration(h.given));
    EXPECT_DOUBLE_EQ(h.kept, trig.GetHoldoffDuration());
    EXPECT_EQ(h.ticks, reg(0x010));
  }
  EXPECT_TRUE(trig.SetSlope(1));
  // A refused slope leaves the earlier one in place.
  EXPECT_FALSE(trig.SetSlope(2));
  EXPECT_EQ(1u, trig.GetSlope());
  EXPECT_EQ(1u, field(0x024, 0, 0));
  // Unlike SetAcqBuffStart, which refuses buffer 2, this call accepts 5 and stores 1; both end in
  // bits 15..8 of 0x024.
  EXPECT_TRUE(trig.SetTrigBuffStart(5));
  EXPECT_EQ(1, trig.GetTrigBuffStart());
  EXPECT_EQ(1u, field(0x024, 15, 8));
  trig.SetHiGainSwitchThreshold(10000);
  // Thresholds are signed 14-bit numbers, so they are clamped to -8192..8191. -8192 appears in its
  // field as 0x2000.
  EXPECT_EQ(8191, trig.GetHiGainSwitchThreshold());
  EXPECT_EQ(8191u, field(0x040, 13, 0));
  trig.SetLowGainSwitchThreshold(-9000);
  EXPECT_EQ(-8192, trig.GetLowGainSwitchThreshold());
  EXPECT_EQ(0x2000u, field(0x040, 29, 16));
}

TEST_F(AcqTriggerTest, TriggerLevelsAreNeverLeftEqual) {
  DAPTriggerCtrl trig(assembly.get());
  struct Pair {
    UINT32 offset;
    int upperHigh, upperLow, lowerHigh, lowerLow;
  };
  const Pair pairs[4] = {{0x038, 13, 0, 29, 16}, {0x03C, 13, 0, 29, 16}, {0x044, 13, 0, 29, 16}, {0x048, 13, 0, 29, 16}};
  struct Case {
    short upper, lower;
    UINT32 wroteUpper, wroteLower;
  };
  // Equal levels are split by raising the upper one: 100, 100 becomes 101, 100. At the maximum
  // 0x1FFF there is no room, so the lower one drops to 0x1FFE. -1, -1 becomes 0, -1, with -1
  // stored as 0x3FFF. Levels 5 and 9 differ and stay as they are, even with the upper one below
  // the lower.
  const Case cases[] = {{100, 100, 101, 100}, {0x1FFF, 0x1FFF, 0x1FFF, 0x1FFE}, {-1, -1, 0, 0x3FFF}, {5, 9, 5, 9}};
  for (const Case& c : cases) {
    for (int p = 0; p < 4; ++p) {
      SCOPED_TRACE(std::to_string(c.upper) + " pair " + std::to_string(p));
      // The other three pairs get levels that already differ, so only pair p meets the case under
      // test.
      short u[4] = {0, 1, 2, 3}, l[4] = {10, 11, 12, 13};
      u[p] = c.upper;
      l[p] = c.lower;
      EXPECT_TRUE(trig.SetTriggerLevels(u[0], u[1], u[2], u[3], l[0], l[1], l[2], l[3]));
      const Pair& q = pairs[p];
      EXPECT_EQ(c.wroteUpper, field(q.offset, q.upperHigh, q.upperLow));
      EXPECT_EQ(c.wroteLower, field(q.offset, q.lowerHigh, q.lowerLow));
    }
  }
  trig.SetTriggerLevels(-1, 0, 0, 0, 5, 1, 1, 1);
  short a, b, c2, d;
  trig.GetUpperTriggerLevels(&a, &b, &c2, &d);
  // The level comes back as its raw 14-bit pattern, not sign-extended to -1.
  EXPECT_EQ(0x3FFF, a);
}

TEST_F(AcqTriggerTest, TriggerRunAndRanging) {
  DAPTriggerCtrl trig(assembly.get());
  trig.Run();
  EXPECT_TRUE(trig.GetRunTrig());
  EXPECT_EQ(1u, field(0x020, 1, 1));
  trig.Stop();
  EXPECT_FALSE(trig.GetRunTrig());
  struct Case {
    UINT32 range;
    UINT32 autoBit, rangeBit;
  };
  // 0 selects auto-ranging through bit 9; 1 clears both bits; 2 and the larger 7 set bit 11.
  for (const Case& c : {Case{0, 1, 0}, Case{1, 0, 0}, Case{2, 0, 1}, Case{7, 0, 1}}) {
    trig.setPellinRanging(c.range);
    EXPECT_EQ(c.autoBit, field(0x020, 9, 9)) << c.range;
    EXPECT_EQ(c.rangeBit, field(0x020, 11, 11)) << c.range;
    EXPECT_EQ(c.autoBit == 1, trig.getPellinAutoRangeEnabled());
  }
  trig.setPellinSensorRangeThresholds(-1, 100);
  EXPECT_EQ(0x3FFFu, field(0x04C, 13, 0));
  EXPECT_EQ(100u, field(0x04C, 29, 16));
  trig.SetTriggerMaster(true);
  EXPECT_TRUE(trig.GetTriggerMaster());
  trig.SetContinuous(true);
  EXPECT_TRUE(trig.GetContinuous());
  EXPECT_EQ(1u, field(0x024, 4, 4));
}

}  // namespace
