// Resource locks: sets taken in ascending and given back in descending order number.
#include "framework/rlock.h"

#include <cstdio>

#include "framework/happenings.h"
#include "framework/memmgr.h"

// Maps resource records to locking semaphores and takes or returns them one at a time, as a set of
// arguments or as a generated list. Each lock and unlock goes through rl_getResourceLock, which
// checks that the record belongs to this handle's table before a semaphore is touched. Argument
// sets are checked and sorted before the first lock, while lists are used in their stored order. A
// lock request that fails midway gives back what it took; an unlock request carries on past a
// failure and reports the first one. rl_open builds the tables that rl_close frees.
const char rl_ident[] = "@(#)NOX Rev: 4.05.02; rlock Rev 3.10";

namespace {

const char rlockRevision[] = "3.10";
// Cannot clash with a real index: the resource count is 16 bits wide, so the highest index is
// 65534.
constexpr uint16_t NO_INDEX = 0xFFFF;

int rl_version(void*) { return nox_versionNumber(rlockRevision); }

// Without a translator the record's own index is used. With one, the output word decides:
// 0x00030000 gives index 3, while the record's own address keeps the record's index. The range is
// not checked here but in rl_getResourceLock.
uint16_t resourceIndex(const Rlock_Handle* h, const Rlock_Resource* r) {
  Rlock_Translator* t = h->info->translation;
  if (t == nullptr) return r->index;
  uintptr_t out = 0;
  if (t->translate == nullptr || t->translate(t, r, r->index, &out) != hap_OK) return NO_INDEX;
  if (out != reinterpret_cast<uintptr_t>(r)) return static_cast<uint16_t>((out >> 16) & 0xFFFF);
  return r->index;
}

Os_LockingSemaphore* rl_getResourceLock(Rlock_Handle* h, const Rlock_Resource* r) {
  if (h == nullptr || r == nullptr || h->resourceCount == 0 || h->locks == nullptr) return nullptr;
  uint16_t index = resourceIndex(h, r);
  if (index == NO_INDEX || index >= h->resourceCount) return nullptr;
  // The slot must hold this very record, so a copy, a record from another table or a wrongly
  // translated index gets no lock.
  if (h->info->resources == nullptr || h->info->resources[index] != r) return nullptr;
  return h->locks[index];
}

HapCode rl_lockResource(Rlock_Handle* h, const Rlock_Resource* r) {
  Os_LockingSemaphore* lock = rl_getResourceLock(h, r);
  // The semaphore calls return true on failure, so either half of this test means the lock was not
  // taken.
  if (lock == nullptr || os_lockSemaphore(lock)) return hap_fail;
  return hap_OK;
}

HapCode rl_unlockResource(Rlock_Handle* h, const Rlock_Resource* r) {
  Os_LockingSemaphore* lock = rl_getResourceLock(h, r);
  if (lock == nullptr || os_unlockSemaphore(lock)) return hap_fail;
  return hap_OK;
}

// Fetches and checks the n resources of a multi-lock request and sorts them by order number
// (selection sort, stable enough for equal orders). false when any is invalid.
bool gatherSorted(Rlock_Handle* h, int n, va_list args, bool ascending,
                  const Rlock_Resource* set[RLOCK_MAX_SET]) {
  va_list copy;
  va_copy(copy, args);
  bool valid = true;
  for (int i = 0; i < n; ++i) {
    set[i] = va_arg(copy, const Rlock_Resource*);
    // One bad entry refuses the whole request, before any lock has been touched.
    if (set[i] == nullptr || rl_getResourceLock(h, set[i]) == nullptr) valid = false;
  }
  va_end(copy);
  if (!valid) return false;
  // Orders 30, 10, 20 become 10, 20, 30 when ascending and 30, 20, 10 when descending. A resource
  // named twice stays in the set twice, so it is locked twice and needs two unlocks.
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      bool before = ascending ? set[j]->order < set[i]->order : set[j]->order > set[i]->order;
      if (before) {
        const Rlock_Resource* t = set[i];
        set[i] = set[j];
        set[j] = t;
      }
    }
  }
  return true;
}

// Checks a multi-lock request (1 to RLOCK_MAX_SET resources, no more than the table holds) and
// gathers its resources sorted for the direction. false when it is refused.
bool prepareSet(Rlock_Handle* h, int n, va_list args, bool ascending,
                const Rlock_Resource* set[RLOCK_MAX_SET]) {
  if (h == nullptr || h->info == nullptr || h->resourceCount == 0) return false;
  // Must come before the gathering, which writes n entries into an array of RLOCK_MAX_SET.
  if (n < 1 || n > RLOCK_MAX_SET || n > h->resourceCount) return false;
  return gatherSorted(h, n, args, ascending, set);
}

HapCode rl_lockResourcesV(Rlock_Handle* h, int n, va_list args) {
  const Rlock_Resource* set[RLOCK_MAX_SET];
  if (!prepareSet(h, n, args, true, set)) return hap_fail;
  for (int i = 0; i < n; ++i) {
    HapCode result = rl_lockResource(h, set[i]);
    if (result != hap_OK) {
      // Give back what this call took, so a failed request holds nothing.
      for (int j = i - 1; j >= 0; --j) rl_unlockResource(h, set[j]);
      return result;
    }
  }
  return hap_OK;
}

HapCode rl_unlockResourcesV(Rlock_Handle* h, int n, va_list args) {
  const Rlock_Resource* set[RLOCK_MAX_SET];
  if (!prepareSet(h, n, args, false, set)) return hap_fail;
  HapCode first = hap_OK;
  // Goes on after a failure, so one refused unlock does not leave the rest of the set held.
  for (int i = 0; i < n; ++i) {
    HapCode result = rl_unlockResource(h, set[i]);
    if (result != hap_OK && first == hap_OK) first = result;
  }
  return first;
}

HapCode rl_lockResources(Rlock_Handle* h, int n, ...) {
  va_list args;
  va_start(args, n);
  HapCode result = rl_lockResourcesV(h, n, args);
  va_end(args);
  return result;
}

HapCode rl_unlockResources(Rlock_Handle* h, int n, ...) {
  va_list args;
  va_start(args, n);
  HapCode result = rl_unlockResourcesV(h, n, args);
  va_end(args);
  return result;
}

// An entry is the address of a variable that points to the resource, hence the two steps. A null
// result is turned down by rl_getResourceLock and so counts as a failed lock or unlock.
const Rlock_Resource* listEntry(const Rlock_ResourceList* list, int i) {
  if (list->resources == nullptr || list->resources[i] == nullptr) return nullptr;
  return *list->resources[i];
}

// Nothing is sorted here and RLOCK_MAX_SET does not apply: taking locks in a common order depends
// on the list itself being ascending. An empty list succeeds.
HapCode rl_lockResourceList(Rlock_Handle* h, const Rlock_ResourceList* list) {
  if (h == nullptr || list == nullptr || h->resourceCount == 0) return hap_fail;
  for (int i = 0; i < list->count; ++i) {
    HapCode result = rl_lockResource(h, listEntry(list, i));
    if (result != hap_OK) {
      for (int j = i - 1; j >= 0; --j) rl_unlockResource(h, listEntry(list, j));
      return result;
    }
  }
  return hap_OK;
}

HapCode rl_unlockResourceList(Rlock_Handle* h, const Rlock_ResourceList* list) {
  if (h == nullptr || list == nullptr || h->resourceCount == 0) return hap_fail;
  HapCode first = hap_OK;
  // Walking backwards turns the list's ascending order into the descending order of release.
  for (int i = list->count - 1; i >= 0; --i) {
    HapCode result = rl_unlockResource(h, listEntry(list, i));
    if (result != hap_OK && first == hap_OK) first = result;
  }
  return first;
}

// Also serves a handle that is only partly built: the lock table starts zeroed, so slots never
// filled are null and skipped. The handle itself is left to the caller.
void freeTables(Rlock_Handle* h) {
  MemMgr* mm = h->memMgr;
  if (h->locks != nullptr) {
    for (uint16_t i = 0; i < h->resourceCount; ++i) {
      if (h->locks[i] != nullptr) os_deleteSemaphore(mm, h->locks[i]);
    }
    mm->release(mm, h->locks);
  }
  if (h->spareTable != nullptr) mm->release(mm, h->spareTable);
}

HapCode rl_close(void* handle) {
  auto* h = static_cast<Rlock_Handle*>(handle);
  if (h == nullptr) return hap_fail;
  // The tables go first, because they and the memory manager are reached through the handle.
  freeTables(h);
  h->memMgr->release(h->memMgr, h);
  return hap_OK;
}

// The values are positional and must follow the member order of Rlock_Handle. The zero count and
// null tables make a handle opened without resources refuse every lock request.
const Rlock_Handle rlockTemplate = {
    NOX_HEAD(rl_version, rl_close),
    rl_lockResource,
    rl_unlockResource,
    rl_lockResources,
    rl_unlockResources,
    rl_lockResourcesV,
    rl_unlockResourcesV,
    rl_getResourceLock,
    rl_lockResourceList,
    rl_unlockResourceList,
    {nox_notSupported, nox_notSupported, nox_notSupported, nox_notSupported, nox_notSupported,
     nox_notSupported, nox_notSupported, nox_notSupported},
    nullptr, nullptr, 0, nullptr, nullptr};

}  // namespace

Rlock_Handle* rl_open(MemMgr* memMgr, const Rlock_InfoData* info) {
  Rlock_Handle* h = nox_openModule(memMgr, info, rl_version(nullptr), rlockTemplate);
  if (h == nullptr) return nullptr;
  h->info = info;
  h->memMgr = memMgr;
  h->resourceCount = info->resourceCount;
  if (h->resourceCount > 0) {
    // Kept in the handle before any semaphore exists, so freeTables can find whatever was created
    // if a later step fails.
    h->locks = static_cast<Os_LockingSemaphore**>(
        memMgr->allocateZeroed(memMgr, h->resourceCount, sizeof(Os_LockingSemaphore*)));
    bool ok = h->locks != nullptr;
    for (uint16_t i = 0; ok && i < h->resourceCount; ++i) {
      char name[8];
      // Index 12 gives R12 and index 1000 gives 1000; the longest name has five characters, so
      // eight bytes are enough.
      std::snprintf(name, sizeof name, i <= 999 ? "R%u" : "%u", static_cast<unsigned>(i));
      h->locks[i] = os_createLockingSemaphore(memMgr, name);
      ok = h->locks[i] != nullptr;
    }
    if (ok) {
      h->spareTable = static_cast<uint32_t*>(
          memMgr->allocateZeroed(memMgr, h->resourceCount, sizeof(uint32_t)));
      ok = h->spareTable != nullptr;
    }
    if (!ok) {
      freeTables(h);
      memMgr->release(memMgr, h);
      return nullptr;
    }
  }
  return h;
}
