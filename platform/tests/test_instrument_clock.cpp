/*
 * Checks that the instrument's clock and zone are separate from the host's: setting the one leaves
 * the other in place, and calendar conversion follows the instrument's zone. The clock and zone
 * are shared by the whole process, so each test declares a ClockReset first, whose destructor puts
 * them back.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>

#include "platform/instrumentClock.h"

namespace {

// Works from the destructor, so the reset also happens when an ASSERT leaves the test early. Only
// whole seconds are copied.
struct ClockReset {
  ~ClockReset() {
    vx_timespec host{};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    host.tv_sec = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
    vx_clock_settime(VX_CLOCK_REALTIME, &host);
    instrumentZoneSet(0);
  }
};

long hostSeconds() {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

TEST(InstrumentClock, SettingMovesOnlyTheInstrumentClock) {
  ClockReset reset;
  const vx_timespec wanted{1173916800, 1000000};  // 2007-03-15 00:00:00.001 UTC
  ASSERT_EQ(OK, vx_clock_settime(VX_CLOCK_REALTIME, &wanted));
  vx_timespec now{};
  ASSERT_EQ(OK, vx_clock_gettime(VX_CLOCK_REALTIME, &now));
  EXPECT_GE(now.tv_sec, wanted.tv_sec);
  EXPECT_LE(now.tv_sec, wanted.tv_sec + 5);
  // The host's clock is where it was.
  EXPECT_GT(hostSeconds(), 1700000000L);
}

TEST(InstrumentClock, RefusesBadArguments) {
  ClockReset reset;
  // Nanoseconds run from 0 to 999999999; these are the first values outside on either side.
  const vx_timespec bad[] = {{0, -1}, {0, 1000000000L}};
  for (const vx_timespec& t : bad) EXPECT_EQ(ERROR, vx_clock_settime(VX_CLOCK_REALTIME, &t));
  const vx_timespec ok{0, 0};
  EXPECT_EQ(ERROR, vx_clock_settime(VX_CLOCK_MONOTONIC, &ok));
  EXPECT_EQ(ERROR, vx_clock_settime(VX_CLOCK_REALTIME, nullptr));
  EXPECT_EQ(ERROR, instrumentZoneSet(15 * 3600));
  EXPECT_EQ(0, instrumentZoneGet());
}

TEST(InstrumentClock, CalendarTimeIsTheInstrumentZoneNotTheHosts) {
  ClockReset reset;
  // A host zone far from UTC must not move the result.
  const char* old = getenv("TZ");
  // Copied because the setenv() below may invalidate the pointer from getenv().
  std::string saved = old ? old : "";
  setenv("TZ", "America/New_York", 1);
  tzset();
  std::tm tm{};
  tm.tm_year = 107;
  tm.tm_mon = 2;
  tm.tm_mday = 15;
  tm.tm_hour = 12;
  // Wrong on purpose: the weekday must be computed, and the daylight flag must neither move the
  // result by an hour nor be changed.
  tm.tm_wday = 0;
  tm.tm_isdst = 1;
  // Midnight, 1173916800, plus 12 * 3600.
  EXPECT_EQ(1173960000, instrumentMktime(&tm));
  EXPECT_EQ(4, tm.tm_wday);   // a Thursday
  // Counted from 0: 31 + 28 + 14.
  EXPECT_EQ(73, tm.tm_yday);
  EXPECT_EQ(1, tm.tm_isdst);
  ASSERT_EQ(OK, instrumentZoneSet(3600));
  std::tm again{};
  again.tm_year = 107;
  again.tm_mon = 2;
  again.tm_mday = 15;
  again.tm_hour = 12;
  // Noon in a zone one hour ahead comes an hour earlier in UTC.
  EXPECT_EQ(1173960000 - 3600, instrumentMktime(&again));
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  EXPECT_EQ(-1, instrumentMktime(nullptr));
}

}  // namespace
