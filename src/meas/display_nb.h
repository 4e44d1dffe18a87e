// What is left of the display stand-in for the CCDF graph-window calls (ccdf_windows_nb.cpp) and
// their tests until those calls reach the display's graph windows through src/meas/display_port.h:
// the shown flags those calls fall back on without the display, and their call record, which
// nothing reads. Everything else of the display is reached through the display port.
#pragma once
#include <atomic>
#include <cstdint>

namespace nox_nb {

struct Display {
  // Shown flags of the CCDF marker window (2) and the full-screen graph (3); 0 and 1 unused.
  std::atomic<uint8_t> ccdfViewShown[4];
};

inline Display display{};

inline void display_recordCall(const char*, int = -1, int = -1) {}

}  // namespace nox_nb
