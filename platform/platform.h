// Start of the platform: the kernel stand-in, the logger and the data directory.
#pragma once
#include "platform/vxtypes.h"
#include <string>

struct PlatformConfig {
  std::string dataDir;      // where "/tffs", "/save" ... live; created if missing; empty: the
                            // build tree's "data" folder (also used if files come before init)
  int ticksPerSecond = 100;
};

// Brings the platform up once per process (later calls only check the data directory matches).
STATUS platformInit(const PlatformConfig& config);
const std::string& platformDataDir();
