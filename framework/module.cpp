// The module convention: the not-supported slot, version numbers and the common open.
#include "framework/module.h"

#include <cstdlib>
#include <cstring>

#include "framework/happenings.h"
#include "framework/memmgr.h"

// Implements the shared steps of every module: the filler operations, version parsing, opening by
// template copy and name lookup. nox_openHandle checks its arguments and the major version before
// it allocates, so a refusal leaves nothing to free.
HapCode nox_notSupported(void*, ...) { return hap_systemError; }

HapCode nox_infoFail(const void*) { return hap_fail; }

int nox_versionNumber(const char* revision) {
  if (revision == nullptr) return 0;
  // Adding 0.5 rounds to nearest: 4.35 * 100 comes out just below 435 in binary, and plain
  // truncation would give 434.
  return static_cast<int>(std::strtod(revision, nullptr) * 100.0 + 0.5);
}

bool nox_sameMajorVersion(int a, int b) { return a - a % 100 == b - b % 100; }

void* nox_allocCopy(MemMgr* memMgr, const void* templ, size_t size) {
  if (memMgr == nullptr) return nullptr;
  void* handle = memMgr->allocate(memMgr, size);
  if (handle != nullptr) std::memcpy(handle, templ, size);
  return handle;
}

void* nox_openHandle(MemMgr* memMgr, const void* info, int moduleVersion, const void* templ,
                     size_t size) {
  if (memMgr == nullptr || info == nullptr) return nullptr;
  const auto* head = static_cast<const Nox_InfoHead*>(info);
  if (head->version == nullptr) return nullptr;
  if (!nox_sameMajorVersion(head->version(info), moduleVersion)) return nullptr;
  return nox_allocCopy(memMgr, templ, size);
}

int nox_lookupName(const char* const* names, int count, const char* name) {
  if (names == nullptr || name == nullptr) return -1;
  for (int i = 0; i < count; ++i) {
    // Null entries are skipped but still count in the index; of equal names the first wins.
    if (names[i] != nullptr && std::strcmp(names[i], name) == 0) return i;
  }
  return -1;
}
