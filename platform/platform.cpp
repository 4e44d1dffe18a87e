// Start of the platform: the data directory, the clock rate and the logger.
#include "platform/platform.h"
#include "platform/logger.h"
#include "platform/ticks.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#ifndef TESS_DEFAULT_DATA_DIR
#define TESS_DEFAULT_DATA_DIR "tessaline-data"
#endif

namespace {

std::mutex initMutex;
// Published once, complete, and never freed (tasks may outlive main).
std::atomic<const std::string*> dataDir{nullptr};
const std::string& noDataDir = *new std::string();

bool makeDirs(const std::string& dir) {
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos == dir.size() || dir[pos] == '/') {
      const std::string prefix = dir.substr(0, pos);
      if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A device directory below the data directory: created if missing, never a link.
bool makeDeviceDir(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  struct stat st;
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

STATUS platformInit(const PlatformConfig& config) {
  const std::string wanted = config.dataDir.empty() ? TESS_DEFAULT_DATA_DIR : config.dataDir;
  std::lock_guard<std::mutex> g(initMutex);
  if (!makeDirs(wanted)) return ERROR;
  char real[PATH_MAX];
  if (!::realpath(wanted.c_str(), real)) return ERROR;
  if (const std::string* current = dataDir.load()) return *current == real ? OK : ERROR;
  if (!makeDeviceDir(std::string(real) + "/tffs") || !makeDeviceDir(std::string(real) + "/save")) {
    return ERROR;
  }
  if (sysClkRateSet(config.ticksPerSecond) != OK) return ERROR;
  dataDir.store(new std::string(real));
  logFdSet(logFdGet());  // starts the logger task
  return OK;
}

const std::string& platformDataDir() {
  const std::string* current = dataDir.load();
  return current ? *current : noDataDir;
}
