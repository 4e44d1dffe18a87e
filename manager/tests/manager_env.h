// Test set-up shared by the manager tests: a private data directory for the process, and a host
// board with its flash file system published through the hardware manager.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "src/hardware/HardwareManager.h"
#include "src/hardware/HostProcessorAssembly.h"
#include "platform/platform.h"

inline void managerTestPlatform() {
  static bool done = false;
  if (done) return;
  char tmpl[] = "/tmp/tess-manager-XXXXXX";
  char* dir = mkdtemp(tmpl);
  if (dir != nullptr) {
    // The data directory goes with the process.
    static std::string made;
    made = dir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made, ec);
    });
  }
  PlatformConfig config;
  config.dataDir = dir ? dir : "";
  platformInit(config);
  done = true;
}

// Removes everything under "/save" of the flash volume in this process's data directory.
inline void wipeSave() {
  std::error_code ec;
  std::filesystem::path root = std::filesystem::path(platformDataDir()) / "tffs" / "save";
  std::filesystem::create_directories(root, ec);
  for (const auto& entry : std::filesystem::directory_iterator(root, ec))
    std::filesystem::remove_all(entry.path(), ec);
}

// A host board without its simulated hardware: only its flash file system volume is mounted.
struct TestHardware {
  TestHardware() {
    managerTestPlatform();
    host.CreateTFFS();
    manager.AddHardware({HardwareManager::HOST, &host});
    hwManager = &manager;
  }
  ~TestHardware() { hwManager = nullptr; }
  HostProcessorAssembly host{nullptr};
  HardwareManager manager{HardwareManager::NoBoards{}};
};
