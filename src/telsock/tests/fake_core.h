// A stand-in for the driver core's telsock_ instance: just enough to open a handle with the
// transport's part and to record what the transport asks of the core.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "src/telsock/telsock.h"

struct FakeCore {
  std::mutex lock;
  std::vector<std::string> reports;  // routine names of the reported errors
  std::atomic<int> devclrReports{0};
  std::atomic<int> disconnects{0};
  std::atomic<int> spollRequests{0};
  std::atomic<int> unlocks{0};
  std::atomic<int> closes{0};
  int32_t connectResult = 0;  // what the connect callout's open step should see
  // Handles between open-init and open-complete. As in the core, a disconnect waits until the
  // open has completed, so it sees the connect callout the open installed.
  std::set<Drvr_Handle*> opening;
  std::condition_variable openingEnded;

  void reset() {
    std::lock_guard<std::mutex> g(lock);
    reports.clear();
    devclrReports = disconnects = spollRequests = unlocks = closes = 0;
  }
  bool reported(const std::string& routine) {
    std::lock_guard<std::mutex> g(lock);
    for (auto& r : reports)
      if (r == routine) return true;
    return false;
  }
};

extern FakeCore fakeCore;

// Closes a handle the way the core's close routine does (both phases, then frees it).
void fakeCoreClose(Drvr_Handle* handle);
// Live handles opened through the fake core.
int fakeCoreLiveHandles();
