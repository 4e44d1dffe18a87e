// Helpers shared by the kernel tests.
#pragma once
#include "platform/platform.h"
#include "platform/ticks.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

// Brings the platform up once per process on a fresh data directory.
inline const std::string& freshPlatform() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/tess-platform-XXXXXX";
    const char* made = mkdtemp(tmpl);
    std::string d = made ? made : "";
    PlatformConfig config;
    config.dataDir = d;
    EXPECT_EQ(OK, platformInit(config));
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(platformDataDir(), ignored);
    });
    return platformDataDir();
  }();
  return dir;
}

// Polls a condition every tick for at most `ticks` ticks.
inline bool eventually(const std::function<bool()>& condition, int ticks = 200) {
  for (int i = 0; i < ticks; ++i) {
    if (condition()) return true;
    taskDelay(1);
  }
  return condition();
}

// Ticks the shortest of up to `attempts` runs of `timed` took, stopping at the first within
// `bound`. An upper bound on a wait is judged on it: a loaded host may wake any one waiter late,
// but a wait that is too long by itself is too long every time.
inline ULONG shortestTicks(const std::function<void()>& timed, ULONG bound, int attempts = 5) {
  ULONG shortest = ~0UL;
  for (int i = 0; i < attempts && shortest > bound; ++i) {
    const ULONG start = tickGet();
    timed();
    const ULONG took = tickGet() - start;
    if (took < shortest) shortest = took;
  }
  return shortest;
}
