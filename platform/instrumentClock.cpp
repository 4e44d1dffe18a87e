/*
 * Keeps the calendar clock as two independent atomics, an offset from the host's clock and a zone
 * offset, so tasks share them without a mutex.
 */
#include "platform/instrumentClock.h"

#include <atomic>
#include <chrono>

namespace {

std::atomic<long long> offsetNs{0};
std::atomic<long> zoneSeconds{0};

long long hostNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int vx_clock_settime(int clockId, const vx_timespec* tp) {
  if (clockId != VX_CLOCK_REALTIME || tp == nullptr || tp->tv_nsec < 0 || tp->tv_nsec > 999999999L)
    return ERROR;
  const long long wanted = static_cast<long long>(tp->tv_sec) * 1000000000LL + tp->tv_nsec;
  // A time 5 s ahead of the host stores 5000000000; one behind it stores a negative offset.
  offsetNs = wanted - hostNowNs();
  return OK;
}

STATUS instrumentZoneSet(long secondsEastOfUtc) {
  if (secondsEastOfUtc < -14 * 3600 || secondsEastOfUtc > 14 * 3600) return ERROR;
  zoneSeconds = secondsEastOfUtc;
  return OK;
}

long instrumentZoneGet() { return zoneSeconds; }

std::time_t instrumentMktime(std::tm* tm) {
  if (tm == nullptr) return -1;
  const int isdst = tm->tm_isdst;
  // timegm works in UTC whatever the host's TZ; it normalises the fields and sets weekday and
  // day of year.
  const std::time_t utc = timegm(tm);
  if (utc == static_cast<std::time_t>(-1)) return -1;
  // timegm overwrites the flag, so the caller's value is put back.
  tm->tm_isdst = isdst;
  // The fields were read as if UTC, so the zone comes off: 01:00 with zone 3600 is 00:00 UTC.
  return utc - zoneSeconds.load();
}

long long instrumentClockOffsetNs() { return offsetNs; }
