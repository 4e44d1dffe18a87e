/*
 * Runs the clock controller against the simulated motherboard FPGA, which it reaches through eight
 * 16-bit register handles. The tests compare what the controller returns with what the simulated
 * clock received: a set time is read back, its packed words are inspected, bad fields must leave
 * the clock untouched, and a clock stuck in one state must end in a timeout. The calendar
 * conversion at the end needs no hardware.
 */
#include "platform/ticks.h"
#include "src/hardware/motherboard/MotherboardRTCCtrl.h"
#include "src/hardware/motherboard/mbTypes.h"
#include "src/hardware/motherboard/tests/mbFixture.h"

namespace {

struct RtcRegisters {
  RtcRegisters() {
    static const Address::Access modes[8] = {Address::RW, Address::RW, Address::RW, Address::RW,
                                             Address::WO, Address::RO, Address::RO, Address::RO};
    for (int i = 0; i < 8; ++i) {
      // Registers are two bytes apart, so the write-only one (i = 4) sits at offset 0x8.
      addr[i] = std::make_unique<MemMapAddress>(MB_FPGA_BASE + 2 * i, modes[i], 0);
      h[i] = std::make_unique<PassThruAddressHandle<UINT16>>(addr[i].get());
    }
  }
  // Declared before the handles, which are built on raw pointers to these addresses, so that the
  // addresses are destroyed after them.
  std::unique_ptr<MemMapAddress> addr[8];
  std::unique_ptr<PassThruAddressHandle<UINT16>> h[8];
};

class RTCTest : public MotherboardTest {
 protected:
  // Must stay above rtc: members are built in declaration order, and rtc's initializer takes
  // handle pointers out of r.
  RtcRegisters r;
  MotherboardRTCCtrl rtc{r.h[0].get(), r.h[1].get(), r.h[2].get(), r.h[3].get(),
                         r.h[4].get(), r.h[5].get(), r.h[6].get(), r.h[7].get()};
};

struct Clock {
  unsigned long weekday, day, month, year, hours, minutes, seconds;
};

TEST_F(RTCTest, SetThenGetRoundTrips) {
  // The weekday is an independent value, not worked out from the date: 15 March 2007 with 4 and 1
  // January 2000 with 1 fit no single numbering, yet both come back as given.
  const Clock cases[] = {{4, 15, 3, 7, 12, 30, 15}, {1, 1, 1, 0, 0, 0, 0}, {4, 29, 2, 24, 8, 5, 9},
                         {7, 30, 11, 99, 22, 59, 30}, {2, 10, 10, 10, 10, 10, 10}};
  for (const Clock& c : cases) {
    ASSERT_TRUE(rtc.SetRTC(c.weekday, c.day, c.month, c.year, c.hours, c.minutes, c.seconds));
    EXPECT_EQ(fpga.rtc().control(), 0) << "control back to idle";
    Clock got{};
    ASSERT_TRUE(rtc.GetRTC(&got.weekday, &got.day, &got.month, &got.year, &got.hours, &got.minutes, &got.seconds));
    EXPECT_EQ(got.weekday, c.weekday);
    EXPECT_EQ(got.day, c.day);
    EXPECT_EQ(got.month, c.month);
    EXPECT_EQ(got.year, c.year);
    EXPECT_EQ(got.hours, c.hours);
    EXPECT_EQ(got.minutes, c.minutes);
    EXPECT_EQ(got.seconds, c.seconds);
    EXPECT_EQ(fpga.rtc().control(), 0);
  }
}

TEST_F(RTCTest, PacksBcdWords) {
  struct Case {
    Clock c;
    // Digits are packed as BCD across word borders. For weekday 3, 20/10/42, 09:08:07: word 0 is
    // minutes and seconds (0x0807), word 1 is day units, weekday, hours (0x0309), word 2 is year
    // units, month, day tens (0x2102), word 3 is year tens (0x0004).
    UINT16 words[4];
  } cases[] = {
      {{7, 31, 12, 99, 23, 59, 59}, {0x5959, 0x1723, 0x9123, 0x0009}},
      {{1, 5, 6, 5, 0, 0, 0}, {0x0000, 0x5100, 0x5060, 0x0000}},
      {{3, 20, 10, 42, 9, 8, 7}, {0x0807, 0x0309, 0x2102, 0x0004}},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(rtc.SetRTC(k.c.weekday, k.c.day, k.c.month, k.c.year, k.c.hours, k.c.minutes, k.c.seconds));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fpga.rtc().lastWrite()[i], k.words[i]) << "word " << i;
  }
}

TEST_F(RTCTest, RefusesAnyFieldOutOfRangeWithoutWriting) {
  const Clock good = {3, 15, 6, 20, 12, 0, 0};
  ASSERT_TRUE(rtc.SetRTC(good.weekday, good.day, good.month, good.year, good.hours, good.minutes, good.seconds));
  // Each row spoils one field of the good time, just past a limit: month 13 or 0, weekday 0 or 8,
  // day 0 or 32, year 100, hour 24, minute 60, second 60.
  const Clock bad[] = {
      {3, 15, 13, 20, 12, 0, 0}, {3, 15, 0, 20, 12, 0, 0},  {0, 15, 6, 20, 12, 0, 0},  {8, 15, 6, 20, 12, 0, 0},
      {3, 0, 6, 20, 12, 0, 0},   {3, 32, 6, 20, 12, 0, 0},  {3, 15, 6, 100, 12, 0, 0}, {3, 15, 6, 20, 24, 0, 0},
      {3, 15, 6, 20, 12, 60, 0}, {3, 15, 6, 20, 12, 0, 60},
  };
  LogCapture log(1);
  const unsigned writes = fpga.rtc().writes();
  const unsigned wordWrites = fpga.writeCount(0x0) + fpga.writeCount(0x8);
  for (const Clock& c : bad) EXPECT_FALSE(rtc.SetRTC(c.weekday, c.day, c.month, c.year, c.hours, c.minutes, c.seconds));
  EXPECT_EQ(fpga.rtc().writes(), writes);
  EXPECT_EQ(fpga.writeCount(0x0) + fpga.writeCount(0x8), wordWrites) << "nothing reached the clock";
  EXPECT_EQ(fpga.rtc().time().month, 6u);
  EXPECT_EQ(log.count("MotherboardRTCCtrl::SetRTC(): value out of range"), 10);
}

TEST_F(RTCTest, StuckStateTimesOutAfter100Ticks) {
  // Holding state 3 leads to the start failure and holding state 0 to the later timeout, so both
  // failure exits are reached for writing and for reading.
  struct Case {
    UINT16 stuck;
    bool set;
    const char* message;
  } cases[] = {
      {3, true, "RTC start write failed! RTC state = 3\n"},
      {0, true, "RTC write timeout! RTC state = 0\n"},
      {3, false, "RTC start read failed! RTC state = 3\n"},
      {0, false, "RTC read timeout! RTC state = 0\n"},
  };
  // The wait is counted in ticks; a fast clock keeps the test short.
  const int rate = sysClkRateGet();
  // At 500 ticks a second a wait of 100 ticks lasts 0.2 s. The rate is global, so it is put back
  // after the loop; the checks inside are EXPECTs, which do not return early and skip that.
  ASSERT_EQ(sysClkRateSet(500), OK);
  for (const Case& c : cases) {
    fpga.rtc().setStuckState(c.stuck);
    LogCapture log(0);
    unsigned long v[7] = {};
    const ULONG start = tickGet();
    const bool ok = c.set ? rtc.SetRTC(2, 3, 4, 5, 6, 7, 8) : rtc.GetRTC(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
    const ULONG ticks = tickGet() - start;
    EXPECT_FALSE(ok) << c.message;
    EXPECT_EQ(log.count(c.message), 1) << c.message;
    EXPECT_GE(ticks, 90u) << c.message;
    EXPECT_LT(ticks, 300u) << c.message;
    if (!c.set) {
      EXPECT_EQ(v[2], 0u) << "outputs left alone";
    }
  }
  fpga.rtc().setStuckState(std::nullopt);
  sysClkRateSet(rate);
}

// Two-digit years count from 2000, so year 99 is 2099 and not 1999. Its last second, 4102444799,
// no longer fits a signed 32-bit integer, hence the 64-bit result.
TEST(RTCCalendar, SecondsOfAClockReadingAreStandardTime) {
  struct Case {
    unsigned long day, month, year, h, m, s;
    long long seconds;
  } cases[] = {
      {15, 3, 7, 0, 0, 0, 1173916800LL},   {29, 2, 24, 23, 59, 58, 1709251198LL},
      {1, 1, 0, 0, 0, 0, 946684800LL},     {31, 12, 99, 23, 59, 59, 4102444799LL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MotherboardRTCCtrl::CalendarSeconds(c.day, c.month, c.year, c.h, c.m, c.s), c.seconds);
}

}  // namespace
