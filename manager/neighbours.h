// The least of the hardware, measurement and LAN services the manager needs, until their own
// subsystems provide them: the flash file system volume with its lock, the host board assembly
// that owns it, the hardware manager that hands the host board out, and the global objects every
// SCPI connection's evaluator is given by name. They live in namespace nox_nb so the real
// classes can take the plain names.
#pragma once
#include <string>

#include "platform/semaphores.h"

namespace nox_nb {

// The flash file system volume. Paths are firmware names ("/save/state/03").
class TFFS {
 public:
  TFFS();
  ~TFFS();
  TFFS(const TFFS&) = delete;
  TFFS& operator=(const TFFS&) = delete;

  // Takes the volume's binary semaphore, waiting without limit; -1 on failure. Not recursive.
  int Lock();
  // Gives it; -1 on failure.
  int Unlock();
  // Opens the file as a C stream with the C mode text ("rb+", "wb+"); null on failure.
  std::FILE* OpenFile(const char* path, const char* mode);
  // Size of an existing file or directory (0 for a directory); -1 when it does not exist.
  int GetStat(const char* path, long* size);
  // -1 on failure.
  int CreateDirectory(const char* path);

 private:
  SEM_ID lock_;
};

class HostProcessorAssembly {
 public:
  TFFS* Tffs() { return &tffs_; }

 private:
  TFFS tffs_;
};

class HardwareManager {
 public:
  enum HardwareIndex { HOST = 0, MOTHERBOARD = 1, FRONT_PANEL = 2, DAP_A = 3, DAP_B = 4 };
  explicit HardwareManager(HostProcessorAssembly* host) : host_(host) {}
  // The host board for index 0 (null when it does not exist); nothing else here yet.
  HostProcessorAssembly* GetHardware(HardwareIndex index) { return index == HOST ? host_ : nullptr; }

 private:
  HostProcessorAssembly* host_;
};

// Set by the hardware start-up (tests set their own); null until then.
extern HardwareManager* hwManager;
// Handed by name to every SCPI connection's evaluator ("resultsCoord", "lanManager").
extern void* resultsCoord;
extern void* lanManager;

// The firmware revision text: "A2." followed by "06.01", with its NUL (below 32 bytes).
void version_getVersion(char* buffer);

}  // namespace nox_nb
