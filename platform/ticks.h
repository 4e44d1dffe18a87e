// System clock and time base.
// The system clock ticks sysClkRateGet() times a second (100 at start). Tick time is real time.
// The processor time base is a free-running 64-bit counter at 25 MHz.
#pragma once
#include "platform/vxtypes.h"

// Ticks per second. Never blocks; callable from interrupt context.
int sysClkRateGet();
// Sets the tick rate (1 to 10000 ticks a second); ERROR otherwise. Waits already running keep
// the tick count they were given.
STATUS sysClkRateSet(int ticksPerSecond);
// Ticks since the platform started. Callable from interrupt context.
ULONG tickGet();

// Suspends the calling task for `ticks` ticks; 0 yields the processor. Releases a held task or
// interrupt lock while it sleeps (see tasks.h). ERROR (S_intLib_NOT_ISR_CALLABLE) from interrupt context.
STATUS taskDelay(int ticks);

// Reads the 25 MHz time base: upper and lower 32-bit words of one consistent 64-bit value.
void vxTimeBaseGet(UINT32* pUpper, UINT32* pLower);
// Frequency of the time base in counts per second (25000000).
UINT32 sysTimestampFreq();
// Busy-waits at least `us` microseconds without giving up the processor.
void sysUsDelay(int us);

// POSIX-style clock for code that wants seconds and nanoseconds since the platform started
// (CLOCK_REALTIME gives wall-clock time).
struct vx_timespec {
  long tv_sec;
  long tv_nsec;
};
constexpr int VX_CLOCK_REALTIME = 0;
constexpr int VX_CLOCK_MONOTONIC = 1;
int vx_clock_gettime(int clockId, vx_timespec* tp);
