// Stand-ins for neighbouring services.
#include "manager/neighbours.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace nox_nb {

HardwareManager* hwManager = nullptr;
void* resultsCoord = nullptr;
void* lanManager = nullptr;

TFFS::TFFS() : lock_(semBCreate(SEM_Q_FIFO, SEM_FULL)) {}
TFFS::~TFFS() {
  if (lock_ != nullptr) semDelete(lock_);
}

int TFFS::Lock() { return lock_ != nullptr && semTake(lock_, WAIT_FOREVER) == OK ? 0 : -1; }
int TFFS::Unlock() { return lock_ != nullptr && semGive(lock_) == OK ? 0 : -1; }

std::FILE* TFFS::OpenFile(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  // The platform refuses names that leave the volume.
  std::string host = ioResolvePath(path);
  if (host.empty()) return nullptr;
  return std::fopen(host.c_str(), mode);
}

int TFFS::GetStat(const char* path, long* size) {
  if (path == nullptr || !ioExists(path)) return -1;
  if (size != nullptr) {
    long n = ioFileSize(path);
    *size = n < 0 ? 0 : n;
  }
  return 0;
}

int TFFS::CreateDirectory(const char* path) { return path != nullptr && ioMkdir(path) == OK ? 0 : -1; }

void version_getVersion(char* buffer) { std::strcpy(buffer, "A2.06.01"); }

}  // namespace nox_nb
