// INITiate, TRIGger and ABORt, and the shared trigger settings. The handlers themselves are
// declared by the generated wrapper table.
#pragma once
#include <atomic>

// The automatic trigger level's ONCE wait for a level, in ticks (9000, as the data wait);
// settable so that tests stay short.
extern std::atomic<int> scpi_levelOnceTimeoutTicks;
