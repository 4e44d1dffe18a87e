// The shell's memory tests over simulated bus regions: a good region passes; a region with a
// dropped bit, a stuck byte or two shorted address lines is reported at the failing address;
// unmapped addresses fail without touching host memory; display memory is tested through the
// simulated LCD controller and keeps its contents.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/bus.h"
#include "platform/busmem.h"
#include "platform/lcdhal.h"
#include "sim/lcd/lcdController.h"
#include "src/diag/selftest/shelltests.h"

namespace {

constexpr UINT32 kBase = 0x30000000;

// Byte memory with one injected fault: a bit that always reads 0 at one offset, a byte that
// always reads 0, or two address lines shorted (wired-OR: either bit set sets both).
class FaultyRam : public BusDevice {
 public:
  explicit FaultyRam(UINT32 size) : mem_(size, 0) {}
  UINT32 dropOffset = 0xFFFFFFFF;
  UINT8 dropMask = 0;
  UINT32 shortedLines = 0;   // mask of two address bits

  bool busRead(UINT32 offset, int width, UINT32& value) override {
    value = 0;
    for (int i = 0; i < width; ++i) value = value << 8 | readByte(offset + UINT32(i));
    return true;
  }
  bool busWrite(UINT32 offset, int width, UINT32 value) override {
    for (int i = width - 1; i >= 0; --i, value >>= 8) mem_[cell(offset + UINT32(i))] = UINT8(value);
    return true;
  }
  UINT8 raw(UINT32 offset) const { return mem_[offset]; }
  void setRaw(UINT32 offset, UINT8 v) { mem_[offset] = v; }

 private:
  UINT32 cell(UINT32 offset) const {
    if (shortedLines != 0 && (offset & shortedLines) != 0) offset |= shortedLines;
    return offset % UINT32(mem_.size());
  }
  UINT8 readByte(UINT32 offset) const {
    UINT8 v = mem_[cell(offset)];
    if (offset == dropOffset) v = UINT8(v & ~dropMask);
    return v;
  }
  std::vector<UINT8> mem_;
};

class ShellMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { busSetErrorHook([](UINT32, int, bool) {}); }
  void TearDown() override {
    busUnmap(kBase);
    busSetErrorHook(nullptr);
  }
  void map(FaultyRam& ram, UINT32 size) { ASSERT_EQ(busMap(kBase, size, &ram, "faulty ram"), OK); }
};

TEST_F(ShellMemoryTest, GoodRegionPassesBothTestsAndTheyWriteThroughTheBus) {
  FaultyRam ram(0x1000);
  map(ram, 0x1000);
  MemTestErrors e{};
  EXPECT_EQ(RAM_test(kBase, kBase + 0xFFF, &e), 1);
  EXPECT_EQ(e.count, 0);
  for (int k = 0; k <= 11; ++k) EXPECT_EQ(ram.raw(1u << k), ramTestPatterns[k]) << k;
  EXPECT_EQ(RAM_read_write_test(kBase, kBase + 0xFFF, &e), 1);
  EXPECT_EQ(e.count, 0);
  // Each pair ends with the swapped patterns, to the last byte of the region.
  EXPECT_EQ(ram.raw(0), 0x55);
  EXPECT_EQ(ram.raw(1), 0xAA);
  EXPECT_EQ(ram.raw(0xFFE), 0x55);
  EXPECT_EQ(ram.raw(0xFFF), 0xAA);
}

TEST_F(ShellMemoryTest, BusMemoryBlockPasses) {
  void* block = busMemAlloc(0x800);
  ASSERT_NE(block, nullptr);
  const UINT32 start = busMemBusAddress(block);
  MemTestErrors e{};
  EXPECT_EQ(RAM_test(start, start + 0x7FF, &e), 1);
  EXPECT_EQ(RAM_read_write_test(start, start + 0x7FF, &e), 1);
  EXPECT_EQ(static_cast<UINT8*>(block)[0x7FE], 0x55);
  busMemFree(block);
}

TEST_F(ShellMemoryTest, InjectedFaultsAreReportedAtTheirAddress) {
  struct Case {
    const char* name;
    UINT32 dropOffset;
    UINT8 dropMask;
    UINT32 shorted;
    int ramTest;          // expected RAM_test result
    UINT32 ramTestFirst;  // its first failing offset
    int rwTest;
    UINT32 rwFirst;
    int rwCount;
  };
  const Case cases[] = {
      // 0xAA and 0x55 each hold one of bits 3 and 2; the walking pattern at 0x100 (0x40) holds neither.
      {"dropped bit 3", 0x100, 0x08, 0, 1, 0, 0, 0x100, 1},
      {"dropped bit 2 odd", 0x101, 0x04, 0, 1, 0, 0, 0x101, 1},
      {"stuck byte", 0x20, 0xFF, 0, 0, 0x20, 0, 0x20, 1},
      // Each pair is read back before the next is written, so only the walking test sees two
      // addresses landing in one cell.
      {"address lines 4 and 5 shorted", 0xFFFFFFFF, 0, 0x30, 0, 0x10, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyRam ram(0x1000);
    ram.dropOffset = c.dropOffset;
    ram.dropMask = c.dropMask;
    ram.shortedLines = c.shorted;
    map(ram, 0x1000);
    MemTestErrors e{};
    EXPECT_EQ(RAM_test(kBase, kBase + 0xFFF, &e), c.ramTest);
    if (c.ramTest == 0) {
      ASSERT_GE(e.count, 1);
      EXPECT_EQ(e.address[0], kBase + c.ramTestFirst);
    } else {
      EXPECT_EQ(e.count, 0);
    }
    EXPECT_EQ(RAM_read_write_test(kBase, kBase + 0xFFF, &e), c.rwTest);
    EXPECT_EQ(e.count, c.rwCount);
    if (c.rwCount > 0) {
      EXPECT_EQ(e.address[0], kBase + c.rwFirst);
    }
    busUnmap(kBase);
  }
}

TEST_F(ShellMemoryTest, ReadWriteTestKeepsTheFirstTenOfEveryFailingAddress) {
  FaultyRam ram(0x40);
  map(ram, 0x40);
  // The second half is not mapped: every byte there reads as a bus error.
  MemTestErrors e{};
  EXPECT_EQ(RAM_read_write_test(kBase + 0x30, kBase + 0x4F, &e), 0);
  EXPECT_EQ(e.count, 16);
  for (int i = 0; i < MEM_TEST_MAX_ERRORS; ++i) EXPECT_EQ(e.address[i], kBase + 0x40 + UINT32(i)) << i;
}

TEST_F(ShellMemoryTest, UnmappedRegionFailsAndCountsBusErrors) {
  const unsigned long before = busErrorCount();
  MemTestErrors e{};
  EXPECT_EQ(RAM_test(0x7F000000, 0x7F0000FF, &e), 0);
  EXPECT_EQ(e.count, 8);   // start + 1 .. start + 128: no pattern is all ones
  EXPECT_GT(busErrorCount(), before);
}

TEST_F(ShellMemoryTest, EmptyOrReversedRegionFails) {
  FaultyRam ram(0x100);
  map(ram, 0x100);
  MemTestErrors e{};
  EXPECT_EQ(RAM_test(kBase + 8, kBase + 8, &e), 0);
  EXPECT_EQ(RAM_read_write_test(kBase + 8, kBase, &e), 0);
  EXPECT_EQ(e.count, 0);
}

TEST(ShellMemoryPatterns, WalkingPatternsAreDistinctAndNeverAllOnes) {
  for (int i = 0; i < RAM_TEST_PATTERNS; ++i) {
    EXPECT_NE(ramTestPatterns[i], 0xFF);
    for (int j = i + 1; j < RAM_TEST_PATTERNS; ++j) EXPECT_NE(ramTestPatterns[i], ramTestPatterns[j]) << i << " " << j;
  }
}

TEST(ShellMemoryPowers, NearestPowerOfTwoAndItsExponent) {
  const struct {
    UINT32 n, power;
    int log;
  } cases[] = {{0, 0, 0},     {1, 1, 0},       {2, 2, 1},       {3, 2, 1},
               {0xFFF, 0x800, 11}, {0x1000, 0x1000, 12}, {0xFFFFFFFF, 0x80000000, 31}};
  for (const auto& c : cases) {
    EXPECT_EQ(nearest_power_of_2(c.n), c.power) << c.n;
    EXPECT_EQ(log_power_2(c.power), c.log) << c.n;
  }
}

TEST_F(ShellMemoryTest, RomTestComparesTheSumsOfHighAndLowBytes) {
  FaultyRam ram(0x1000);
  map(ram, 0x1000);
  const UINT8 words[] = {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0x77};
  for (UINT32 i = 0; i < sizeof words; ++i) ram.setRaw(i, words[i]);
  // The odd last byte is not part of a word.
  EXPECT_EQ(ROM_test(kBase, kBase + 6, 0x01030105), 1);
  EXPECT_EQ(ROM_test(kBase, kBase + 6, 0x01050103), 0);   // the sums swapped
  EXPECT_EQ(ROM_test(kBase, kBase + 7, 0x01030105), 0);   // one more word (0x7700)
  // Each sum wraps at 16 bits: 512 words of 0xFFFF.
  for (UINT32 i = 0; i < 0x400; ++i) ram.setRaw(i, 0xFF);
  EXPECT_EQ(ROM_test(kBase, kBase + 0x3FF, 0xFE00FE00), 1);
}

TEST(ShellConvertToResult, AdcCodesAsVolts) {
  const struct {
    UINT16 raw;
    double volts;
  } cases[] = {{0, -2.5}, {65535, 2.5 * 5.122 - 2.5}, {13107, 0.2 * 2.5 * 5.122 - 2.5}, {32768, 32768.0 / 65535 * 12.805 - 2.5}};
  for (const auto& c : cases) EXPECT_NEAR(convertToResult(c.raw), c.volts, 1e-9) << c.raw;
  EXPECT_NEAR(convertToResult(12796), 0.0, 1e-3);
}

class DisplayRamTest : public ::testing::Test {
 protected:
  void SetUp() override { busSetErrorHook([](UINT32, int, bool) {}); }
  void TearDown() override {
    halInfo.memAddr = saved_;
    busSetErrorHook(nullptr);
  }
  UINT32 saved_ = halInfo.memAddr;
};

TEST_F(DisplayRamTest, PassesOverTheControllersMemoryAndKeepsWhatWasShown) {
  sim::LcdController lcd;
  ASSERT_EQ(lcd.map(), OK);
  for (UINT32 a = 0; a <= DISPLAY_RAM_TEST_END + 1; ++a) busWrite8(sim::LCD_MEM_BASE + a, UINT8(a * 7 + 3));
  MemTestErrors e{};
  EXPECT_EQ(displayRAM_read_write_test(&e), 1);
  EXPECT_EQ(e.count, 0);
  bool kept = true;
  for (UINT32 a = 0; a <= DISPLAY_RAM_TEST_END + 1; ++a) kept = kept && lcd.memByte(a) == UINT8(a * 7 + 3);
  EXPECT_TRUE(kept);
  EXPECT_EQ(displayRAM(), 1);
  display_memory_write_address(0x1234, 0x5C);
  EXPECT_EQ(lcd.memByte(0x1234), 0x5C);
  EXPECT_EQ(display_memory_read_address(0x1234), 0x5C);
  lcd.unmap();
}

TEST_F(DisplayRamTest, DroppedBitInDisplayMemoryIsReported) {
  FaultyRam ram(0x4000);
  ram.dropOffset = 0x2A41;
  ram.dropMask = 0x10;
  ASSERT_EQ(busMap(kBase, 0x4000, &ram, "display ram"), OK);
  halInfo.memAddr = kBase;
  MemTestErrors e{};
  EXPECT_EQ(displayRAM_read_write_test(&e), 0);
  EXPECT_EQ(e.count, 1);
  EXPECT_EQ(e.address[0], 0x2A41u);
  EXPECT_EQ(displayRAM(), 0);
  busUnmap(kBase);
}

TEST_F(DisplayRamTest, NoControllerFails) {
  halInfo.memAddr = 0x7E000000;
  MemTestErrors e{};
  EXPECT_EQ(displayRAM_read_write_test(&e), 0);
  EXPECT_EQ(e.count, int(DISPLAY_RAM_TEST_END));   // 0 .. 15999 in pairs; 16000 has no partner
}

}  // namespace
