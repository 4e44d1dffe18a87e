// Save/recall directories.
#include "manager/SavRcl.h"

#include <cstdio>
#include <new>

#include "framework/logging.h"

const char* const SavRcl::rootDir = "/save";
SavRclFileIo* SavRcl::io = nullptr;
int32_t SavRcl::ioRefCount = 0;
std::set<std::string> SavRcl::dirSet;

SavRcl::SavRcl(const char* d) : dir(d) {
  if (++ioRefCount == 1) io = new (std::nothrow) SavRclFileIo;
  if (io == nullptr) {
    corvid1_printf(1, "SavRcl failed to create file system driver.\n");
    return;
  }
  if (!io->Exists(rootDir) && !io->MkDir(rootDir)) {
    corvid1_printf(1, "SavRcl failed to create save directory.\n");
    return;
  }
  dirSet.insert(rootDir);
  if (!io->Exists(dir) && !io->MkDir(dir)) {
    corvid1_printf(1, "SavRcl failed to create save directory.\n");
    return;
  }
  dirSet.insert(dir);
}

SavRcl::~SavRcl() {
  if (--ioRefCount == 0) {
    delete io;
    io = nullptr;
  }
}

int SavRcl::PathFromReg(short number, char* buffer) const {
  return snprintf(buffer, SAVRCL_PATH_MAX, "%s/%02d", dir, number);
}

int SavRcl::PathFromFile(const char* name, char* buffer) const {
  return snprintf(buffer, SAVRCL_PATH_MAX, "%s/%s", dir, name ? name : "");
}

bool SavRcl::RestoreDirs() {
  bool result = true;
  for (const std::string& d : dirSet) {
    if (io == nullptr || (!io->Exists(d.c_str()) && !io->MkDir(d.c_str()))) {
      corvid1_printf(1, "SavRcl failed to create %s directory.\n", d.c_str());
      result = false;
    }
  }
  return result;
}
