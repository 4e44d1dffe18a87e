// The instrument's own calendar clock. It starts at the host's time and runs at real time; setting
// it moves only the instrument's clock (an offset kept here), never the host's. Calendar times
// are converted in the instrument's zone, a fixed offset from UTC (UTC unless set), whatever zone
// the host runs in. VX_CLOCK_REALTIME of vx_clock_gettime reads this clock.
#pragma once
#include <ctime>

#include "platform/ticks.h"

// Sets the instrument clock (VX_CLOCK_REALTIME only) to `tp`. ERROR for another clock, a null
// `tp` or nanoseconds outside 0..999999999. Callable from any task; never blocks.
int vx_clock_settime(int clockId, const vx_timespec* tp);

// Seconds east of UTC of the instrument's zone (0 at start); any value within +-14 hours.
STATUS instrumentZoneSet(long secondsEastOfUtc);
long instrumentZoneGet();

// mktime in the instrument's zone: normalises `tm` (its weekday and day of year are recomputed,
// its daylight-saving flag is kept and takes no part: the zone has no daylight-saving rules) and
// returns the seconds since 1970-01-01 00:00:00 UTC; -1 for a null `tm`.
std::time_t instrumentMktime(std::tm* tm);

// Nanoseconds the instrument clock runs ahead of the host's clock (kernel use).
long long instrumentClockOffsetNs();
