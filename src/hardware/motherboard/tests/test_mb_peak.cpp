/*
 * Checks MotherboardPeakCtrl from the arithmetic that turns ADC words into fractions up to the
 * register traffic of two channels on the simulated FPGA. The simulator supplies the analogue
 * values and counts conversions, restarts and writes, so tests can tell a correct result from one
 * obtained with extra or misplaced accesses. Meter latch and DAC values are also kept inside each
 * controller, and the tests compare those copies with what reached the hardware.
 */
#include <chrono>

#include "platform/ticks.h"
#include "src/hardware/motherboard/MotherboardPeakCtrl.h"
#include "src/hardware/motherboard/tests/mbFixture.h"

namespace {

class PeakCtrlTest : public MotherboardTest {
 protected:
  void SetUp() override {
    MotherboardTest::SetUp();
    // Set before the controllers exist, because their constructors already restart the converters.
    // That is also why they are held by pointer: plain members would be built before SetUp runs.
    fpga.setAdcConversionTime(std::chrono::milliseconds(2));
    // The arguments are decimal register offsets, whereas the tests use hexadecimal: 132 is 0x84
    // (first DAC), 152 is 0x98 (meter latch) and 256 is 0x100. For channel b, 142, 154 and 272 are
    // 0x8E, 0x9A and 0x110.
    a = std::make_unique<MotherboardPeakCtrl>(100, 132, 152, 256);
    b = std::make_unique<MotherboardPeakCtrl>(116, 142, 154, 272);
  }
  std::unique_ptr<MotherboardPeakCtrl> a, b;
};

TEST(PeakCtrlConversion, ResultWordsToFractions) {
  struct Case {
    UINT16 high, low;
    float fraction;
  } cases[] = {
      {0x3000, 0x0000, 0.5f},   {0x1000, 0x0000, -0.5f},  {0x0800, 0x0000, 0.25f},
      {0x2800, 0x0000, 0.25f},  {0xE800, 0x0000, 0.25f},  {0x0000, 0x0000, 0.0f},
      {0x2000, 0x0000, 0.0f},   {0x3800, 0x0000, 0.75f},  {0x1800, 0x0000, -0.25f},
      {0x0000, 0x0001, std::ldexp(1.0f, -29)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MotherboardPeakCtrl::ConvertADCResult(c.high, c.low), c.fraction) << std::hex << c.high << c.low;
}

TEST(PeakCtrlConversion, TruncatesTo24SignificantBits) {
  // 0x3FFFFFFF: R = 0x7FFFFFFC, 29 significant bits; truncated, not rounded up to 1.0.
  const float f = MotherboardPeakCtrl::ConvertADCResult(0x3FFF, 0xFFFF);
  // The exact value is 1 - 2^-29, but a float holds 24 significant bits. Cutting the rest off
  // gives 1 - 2^-24, whereas the usual rounding would give 1.0, a full-scale value the converter
  // never reported.
  EXPECT_EQ(f, 1.0f - std::ldexp(1.0f, -24));
  // One step below zero, -2^-29. The bounds check that the sign survives and that the magnitude
  // stays tiny.
  const float n = MotherboardPeakCtrl::ConvertADCResult(0x1FFF, 0xFFFF);  // just below zero
  EXPECT_LT(n, 0.0f);
  EXPECT_GT(n, -std::ldexp(1.0f, -27));
}

TEST_F(PeakCtrlTest, ConstructionRestartsBothAdcsAndWritesNoDacOrLatch) {
  EXPECT_GE(fpga.calAdcRestarts(0), 1u);
  EXPECT_GE(fpga.calAdcRestarts(1), 1u);
  // Offsets of channel a: its DACs, its meter latch and two registers of its upper block. Creating
  // a controller must not change outputs that are already set.
  for (UINT32 off : {0x84u, 0x86u, 0x88u, 0x8Au, 0x98u, 0x100u, 0x104u}) EXPECT_EQ(fpga.writeCount(off), 0u) << off;
}

TEST_F(PeakCtrlTest, ReadCalADCAveragesTheConverter) {
  fpga.settableSignal(0).setCalAdcFraction(0.375);
  fpga.settableSignal(1).setCalAdcFraction(-0.125);
  // A count of 0 must still return the converter's value and not a division by zero. Opposite
  // signs on the two channels would reveal a mix-up between them.
  for (int count : {0, 1, 3}) {
    EXPECT_FLOAT_EQ(a->readCalADC(count), 0.375f) << count;
    EXPECT_FLOAT_EQ(b->readCalADC(count), -0.125f) << count;
  }
  fpga.settableSignal(0).setTempAdcFraction(0.125);
  EXPECT_FLOAT_EQ(a->readTempADC(2), 0.125f);
}

TEST_F(PeakCtrlTest, ReadCalADCStartsOnePrimingConversionPerRead) {
  fpga.settableSignal(0).setCalAdcFraction(0.25);
  a->readCalADC(1);  // the first read after the restart may find data already
  // Taken after a first read, so the count starts from a settled state: 4 readings then cost
  // exactly 5 starts.
  const unsigned before = fpga.calAdcStarts(0);
  a->readCalADC(4);
  EXPECT_EQ(fpga.calAdcStarts(0) - before, 5u) << "one priming and four readings";
}

TEST_F(PeakCtrlTest, StuckConverterIsLoggedRestartedAndStillRead) {
  fpga.settableSignal(0).setCalAdcFraction(0.5);
  // Gives the result registers a known value, since the stuck converter will not produce a new one
  // and the read is expected to return what is there.
  a->readCalADC(1);  // leaves a result 0.5 in the registers
  fpga.setCalAdcStuck(0, true);
  LogCapture log(1);
  const unsigned restarts = fpga.calAdcRestarts(0);
  // The settling delay after the restart is counted in ticks; a fast clock shortens it.
  const int rate = sysClkRateGet();
  ASSERT_EQ(sysClkRateSet(1000), OK);
  const auto start = std::chrono::steady_clock::now();
  const float v = a->readCalADC(1);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The tick rate is global, so it is restored before the checks, and no result below can leave
  // the fast clock running.
  sysClkRateSet(rate);
  EXPECT_FLOAT_EQ(v, 0.5f) << "the result registers as they are";
  EXPECT_EQ(log.count("readCalADC EEROR calADCDataAvailable not set before reading,status is 0x40"), 1);
  EXPECT_EQ(log.count("readCalADC EEROR calADCDataAvailable not set ever,status is 0x40"), 1);
  // Two restarts match the two logged messages, one for the wait before reading and one for the
  // wait after it.
  EXPECT_EQ(fpga.calAdcRestarts(0) - restarts, 2u);
  EXPECT_LT(secs, 3.0) << "every poll is bounded";
}

TEST_F(PeakCtrlTest, MeterLatchBits) {
  // The rows are cumulative: each expected value builds on the latch left by the row before, so
  // rows cannot be reordered or removed alone. Bits 3 and 6 are active low: calDacConnect(false)
  // turns 0x80 into 0x88 and sensPwrLatch(false) turns 0x88 into 0xC8. The routes differ in bits
  // 1, 2, 3 and 7, while bits 0, 4, 5 and 6 stay set. Route 9 is not a known route and leaves 0x7F
  // unchanged.
  struct Step {
    const char* name;
    void (*op)(MotherboardPeakCtrl&);
    UINT16 latch;
  } steps[] = {
      {"zeroMeter on", [](MotherboardPeakCtrl& p) { p.zeroMeter(true); }, 0x0080},
      {"calDacConnect on", [](MotherboardPeakCtrl& p) { p.calDacConnect(true); }, 0x0080},
      {"calDacConnect off", [](MotherboardPeakCtrl& p) { p.calDacConnect(false); }, 0x0088},
      {"sensPwr on", [](MotherboardPeakCtrl& p) { p.sensPwrLatch(true); }, 0x0088},
      {"sensPwr off", [](MotherboardPeakCtrl& p) { p.sensPwrLatch(false); }, 0x00C8},
      {"zeroTempADC off", [](MotherboardPeakCtrl& p) { p.zeroTempADCMeter(false); }, 0x00E8},
      {"mains reject", [](MotherboardPeakCtrl& p) { p.mainsRejectLatch(true); }, 0x00E9},
      {"amp N", [](MotherboardPeakCtrl& p) { p.setDACAmpN(true); }, 0x00EB},
      {"sens", [](MotherboardPeakCtrl& p) { p.setDACSens(true); }, 0x00EF},
      {"spare", [](MotherboardPeakCtrl& p) { p.spareSwitchBit(true); }, 0x00FF},
      {"route 2", [](MotherboardPeakCtrl& p) { p.setCalDACRoute(MotherboardPeakCtrl::CAL_ROUTE_PEAK_RATIO); },
       0x00F1},
      {"route 4", [](MotherboardPeakCtrl& p) { p.setCalDACRoute(MotherboardPeakCtrl::CAL_ROUTE_TEMP_ADC_CAL); },
       0x00FF},
      {"route 0", [](MotherboardPeakCtrl& p) { p.setCalDACRoute(MotherboardPeakCtrl::CAL_ROUTE_MEASURE); }, 0x007B},
      {"route 1", [](MotherboardPeakCtrl& p) { p.setCalDACRoute(MotherboardPeakCtrl::CAL_ROUTE_ZERO); }, 0x00FB},
      {"route 3", [](MotherboardPeakCtrl& p) { p.setCalDACRoute(MotherboardPeakCtrl::CAL_ROUTE_3); }, 0x007F},
      {"route 9", [](MotherboardPeakCtrl& p) { p.setCalDACRoute(static_cast<MotherboardPeakCtrl::MotherboardCALRoute>(9)); },
       0x007F},
  };
  for (const Step& s : steps) {
    const unsigned writes = fpga.writeCount(0x98);
    s.op(*a);
    EXPECT_EQ(fpga.written(0x98), s.latch) << s.name;
    // Holds even where the value stays the same, as for calDacConnect(true). A single write also
    // means that the hardware never sees a half-changed latch.
    EXPECT_EQ(fpga.writeCount(0x98), writes + 1) << s.name << ": one whole-latch write";
    EXPECT_EQ(a->getMeterLatch(), s.latch) << s.name;
  }
  EXPECT_EQ(fpga.writeCount(0x9A), 0u) << "channel B's latch untouched";
}

TEST_F(PeakCtrlTest, MeterLatchKeepsTheLow16BitsAndLogsTheValue) {
  LogCapture log(3);
  // Bit 16 does not fit the 16-bit register and is dropped from both the write and the remembered
  // copy, while the log shows the argument as passed.
  b->setMeterLatch(0x1006B);
  EXPECT_EQ(fpga.written(0x9A), 0x006B);
  EXPECT_EQ(b->getMeterLatch(), 0x006B);
  EXPECT_EQ(log.count("Meter Latch 0x1006B"), 1);
}

TEST_F(PeakCtrlTest, DacsWriteTheirRegistersAndRememberTheValue) {
  struct Row {
    void (MotherboardPeakCtrl::*set)(UINT16);
    UINT32 offset;
    INT32 dac;  // -1: not reported by GetDACValue
  } rows[] = {
      {&MotherboardPeakCtrl::setCalDAC, 0x8E, CAL_DAC},
      {&MotherboardPeakCtrl::setInputOffsetDAC, 0x90, INPUT_OFFSET_DAC},
      {&MotherboardPeakCtrl::setLowGainDAC, 0x92, LOW_GAIN_DAC},
      {&MotherboardPeakCtrl::setHighGainDAC, 0x94, HIGH_GAIN_DAC},
      {&MotherboardPeakCtrl::setPellinLowGainDAC, 0x110, -1},
      {&MotherboardPeakCtrl::setPellinHighGainDAC, 0x112, -1},
      {&MotherboardPeakCtrl::setCWIsolationDAC, 0x114, -1},
  };
  // Adding 0x1111 per row gives each DAC its own value, 0x1234, 0x2345 and so on up to 0x789A, so
  // a write that lands in another row's register cannot pass. Seven rows stay within 16 bits.
  UINT16 value = 0x1234;
  for (const Row& r : rows) {
    (b.get()->*r.set)(value);
    EXPECT_EQ(fpga.written(r.offset), value) << std::hex << r.offset;
    if (r.dac >= 0) {
      EXPECT_EQ(b->GetDACValue(static_cast<DAC_t>(r.dac)), value);
    }
    value = static_cast<UINT16>(value + 0x1111);
  }
  // A selector outside the four reported DACs yields 0xFFFF. That is also a possible DAC setting,
  // so the value alone does not prove a bad selector.
  EXPECT_EQ(b->GetDACValue(static_cast<DAC_t>(4)), 0xFFFF);
  // The remembered values belong to one controller: writing through b leaves a at its initial 0.
  EXPECT_EQ(a->GetDACValue(CAL_DAC), 0) << "never written";
}

TEST_F(PeakCtrlTest, DacWriteStatus) {
  for (bool on : {true, false}) {
    // One simulator setting serves both channels, so a and b must report the same state in both
    // directions.
    fpga.setDacWriteStatus(on);
    EXPECT_EQ(a->readDACWriteStat(), on);
    EXPECT_EQ(b->readDACWriteStat(), on);
  }
}

}  // namespace
