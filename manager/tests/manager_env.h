// Test set-up shared by the manager tests: a private data directory for the process, and a host
// board with its flash file system published through the hardware manager.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "manager/neighbours.h"
#include "platform/platform.h"

inline void managerTestPlatform() {
  static bool done = false;
  if (done) return;
  char tmpl[] = "/tmp/tess-manager-XXXXXX";
  char* dir = mkdtemp(tmpl);
  PlatformConfig config;
  config.dataDir = dir ? dir : "";
  platformInit(config);
  done = true;
}

// Removes everything under "/save" of this process's data directory (the volume's root stays).
inline void wipeSave() {
  std::error_code ec;
  std::filesystem::path root = std::filesystem::path(platformDataDir()) / "save";
  std::filesystem::create_directories(root, ec);
  for (const auto& entry : std::filesystem::directory_iterator(root, ec))
    std::filesystem::remove_all(entry.path(), ec);
}

struct TestHardware {
  TestHardware() {
    managerTestPlatform();
    nox_nb::hwManager = &manager;
  }
  ~TestHardware() { nox_nb::hwManager = nullptr; }
  nox_nb::HostProcessorAssembly host;
  nox_nb::HardwareManager manager{&host};
};
