// A display driver table whose 20 slots log their arguments, one text line per call.
#pragma once
#include <string>
#include <vector>

#include "src/display/sarvek/dsMoDli.h"

struct RecordingDriver {
  // Installs the table as display_driver and forgets earlier calls.
  static void install();
  static void uninstall();
  static std::vector<std::string> calls();
  static void clear();
  // Advances that successive drawChar calls return (then 8 each).
  static void setAdvances(std::vector<int> advances);
};

// Creates display_dl_sem once (FIFO, re-entrant), as the display process does at start-up.
void ensureDisplayMutex();
