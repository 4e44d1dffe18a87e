// LAN instrument driver: the table of driver entries, the shared memory manager, entry creation,
// look-up by name or logical unit, and entry close.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "src/noxdrv/inet.h"
#include "src/noxdrv/qxibemul.h"

// Head of the list of open entries and a bit mask of taken slots, where bit i stands for slot i.
// Creation, look-up and close all work on this pair through inetDriverShared_Data.
InetDriverGlobal inetDriverGlobal_Data = {nullptr, 0};
InetDriverGlobal* inetDriverShared_Data = &inetDriverGlobal_Data;
MemMgr* inetGlobalMemMgr = nullptr;
// Successful inet_openMemMgr calls not yet matched by inet_closeMemMgr; each driver entry accounts
// for one of them until it is freed.
int32_t inetGlobalMemMgrCnt = 0;
// Goes up with each entry created, so an entry that reuses a freed slot still gets a different
// serial from the one before it.
uint32_t inetDriverSerial = 0;
const char inetTableMutexName[] = "inet_DrvTblMutex_for_NOX_Network_Driver_1997";

namespace {

// Both hooks are optional: while one is null, its step is skipped and counts as successful.
Inet_DriverConfigRoutine registerConfig = nullptr;
Inet_DriverConfigRoutine unregisterConfig = nullptr;

// -1 means that no logical unit is assigned.
bool luValid(int32_t lu) { return lu == -1 || (lu >= 0 && lu <= INET_MAX_LU); }

bool nameFits(const char* name) {
  return name == nullptr || std::strlen(name) <= static_cast<size_t>(INET_MAX_NAME_LENGTH);
}

// The line is passed in because __LINE__ used here would name this helper and not the failed
// check.
void checkFailed(const char* expression, int line) {
  inet_assertFailed(expression, __FILE__, line);
}

// A queue's storage: capacity + 1 cells.
std::atomic<uint16_t>* makeCells(void* block, uint16_t capacity) {
  auto* cells = static_cast<std::atomic<uint16_t>*>(block);
  // The counter is wider than capacity on purpose: a 16-bit one could never exceed a capacity of
  // 65535, and the loop would not end.
  for (uint32_t i = 0; i <= capacity; ++i) new (&cells[i]) std::atomic<uint16_t>(0);
  return cells;
}

}  // namespace

void inet_setDriverConfigHooks(Inet_DriverConfigRoutine registerRoutine,
                               Inet_DriverConfigRoutine unregisterRoutine) {
  registerConfig = registerRoutine;
  unregisterConfig = unregisterRoutine;
}

// Base "abc", index 1 and serial 2 give "abc_00000001_00000002". A longer result is cut to fit
// INET_NAME_SIZE, terminator included.
void inet_createName(char* buffer, const char* base, uint32_t index, Drvr_Word serial) {
  std::snprintf(buffer, INET_NAME_SIZE, "%s_%08lx_%08lx", base, static_cast<unsigned long>(index),
                static_cast<unsigned long>(serial));
}

// Creates the manager on first use and afterwards hands out the same one. The count rises only on
// success, so a failed call must not be paired with inet_closeMemMgr.
MemMgr* inet_openMemMgr(int32_t* error) {
  if (inetGlobalMemMgr == nullptr) {
    inetGlobalMemMgr = os_memMgrOpen();
    if (inetGlobalMemMgr == nullptr) {
      *error = DRVR_ERR_NO_RESOURCES;
      return nullptr;
    }
  }
  ++inetGlobalMemMgrCnt;
  *error = 0;
  return inetGlobalMemMgr;
}

void inet_closeMemMgr(MemMgr* memMgr) {
  --inetGlobalMemMgrCnt;
  if (inetGlobalMemMgrCnt < 0) checkFailed("inetGlobalMemMgrCnt >= 0", __LINE__);
  // Other users remain, so the manager stays open; only the call that brings the count to zero
  // closes it.
  if (inetGlobalMemMgrCnt != 0) return;
  if (memMgr == nullptr) checkFailed("memMgr != NOX_NULL", __LINE__);
  if (memMgr != inetGlobalMemMgr) checkFailed("memMgr == inetGlobalMemMgr", __LINE__);
  if (inetGlobalMemMgr != nullptr) inetGlobalMemMgr->close(inetGlobalMemMgr);
  inetGlobalMemMgr = nullptr;
}

int32_t inet_abortOperation() { return 0; }

// Arguments, duplicates and the free slot are checked before anything is acquired, so those
// failures need no clean-up. On failure index is -1 and entry is null, while serial is written
// only on success.
int32_t inet_createDriverEntry(const char* deviceName, int32_t deviceLu, const char* interfaceName,
                               int32_t interfaceLu, int16_t busAddress, int16_t inputCells,
                               int16_t outputBytes, int16_t maxLinks, int32_t* index,
                               uint32_t* serial, InetDriverEntry** entry) {
  *index = -1;
  *entry = nullptr;
  if (!luValid(interfaceLu) || !luValid(deviceLu)) return INET_ERR_INVALID_ADDRESS;
  // Names are kept in 64-byte fields here and in 32-byte fields of the library's registry.
  if (!nameFits(deviceName) || !nameFits(interfaceName)) return INET_ERR_INVALID_ADDRESS;
  // Sizes the queues and the ring cannot work with (a record needs up to 20 bytes of framing).
  if (inputCells < 1 || outputBytes <= 20 || maxLinks < 0) return INET_ERR_PARAMETER;

  // One clash of name or logical unit is enough to refuse. Empty names and -1 are left out of the
  // comparison, so several entries may lack a device or an interface.
  for (InetDriverEntry* e = inetDriverShared_Data->first; e != nullptr; e = e->next) {
    if ((e->deviceName[0] != '\0' && std::strcmp(e->deviceName, deviceName) == 0) ||
        (e->deviceLu != -1 && e->deviceLu == deviceLu) ||
        (e->interfaceName[0] != '\0' && std::strcmp(e->interfaceName, interfaceName) == 0) ||
        (e->interfaceLu != -1 && e->interfaceLu == interfaceLu))
      return INET_ERR_CHANNEL_EXISTS;
  }
  int32_t slot = -1;
  // Takes the lowest clear bit: with slots 0 and 2 in use, the new entry gets 1.
  for (int32_t i = 0; i < INET_MAX_ENTRIES; ++i) {
    if ((inetDriverShared_Data->mask & (1u << i)) == 0) {
      slot = i;
      break;
    }
  }
  if (slot < 0) return DRVR_ERR_NO_RESOURCES;

  uint8_t hasBusAddress = 0;
  // The bus address is range-checked only when an interface is given. Without one, -1 passes and
  // is stored as 255, with hasBusAddress left at 0.
  if (interfaceName[0] != '\0' || interfaceLu != -1) {
    if (busAddress < 0 || busAddress > INET_MAX_BUS_ADDRESS) return INET_ERR_INVALID_ADDRESS;
    hasBusAddress = 1;
  }

  int32_t error = 0;
  MemMgr* mm = inet_openMemMgr(&error);
  if (mm == nullptr) return error;
  // Two bytes per cell plus one extra cell: 100 input cells take 202 bytes, matching the 101 cells
  // makeCells constructs.
  const size_t queueBytes = 2 * static_cast<size_t>(inputCells) + 2;
  void* entryBlock = mm->allocate(mm, sizeof(InetDriverEntry));
  // Each allocation is tried only if the one before it succeeded, so testing ring alone covers all
  // four.
  void* storeA = entryBlock ? mm->allocate(mm, queueBytes) : nullptr;
  void* storeB = storeA ? mm->allocate(mm, queueBytes) : nullptr;
  auto* ring = storeB ? static_cast<uint8_t*>(mm->allocate(mm, outputBytes + 2u)) : nullptr;
  if (ring == nullptr) {
    if (storeB) mm->release(mm, storeB);
    if (storeA) mm->release(mm, storeA);
    if (entryBlock) mm->release(mm, entryBlock);
    inet_closeMemMgr(mm);
    return DRVR_ERR_NO_RESOURCES;
  }
  // Registration is the last step that can fail, so no later path has to undo it; a refusal only
  // has to give back the memory.
  if (registerConfig != nullptr) {
    error = registerConfig(deviceName, deviceLu, interfaceName, interfaceLu);
    if (error != 0) {
      mm->release(mm, ring);
      mm->release(mm, storeB);
      mm->release(mm, storeA);
      mm->release(mm, entryBlock);
      inet_closeMemMgr(mm);
      return error;
    }
  }

  // Built in place in the manager's memory, which is why inet_closeDriverHandle calls the
  // destructor itself before releasing the block.
  auto* e = new (entryBlock) InetDriverEntry();
  std::snprintf(e->deviceName, sizeof e->deviceName, "%s", deviceName);
  e->deviceLu = deviceLu;
  std::snprintf(e->interfaceName, sizeof e->interfaceName, "%s", interfaceName);
  e->interfaceLu = interfaceLu;
  e->hasBusAddress = hasBusAddress;
  e->serial = inetDriverSerial++;
  e->maxLinks = maxLinks;
  e->index = static_cast<uint32_t>(slot);
  e->closeState = -1;
  e->memMgr = mm;
  e->pendingSignal = BRQ;
  e->mepeState = IDLE_ST;
  e->busAddress = static_cast<uint8_t>(busAddress);
  e->outputBytes = outputBytes;
  e->outBase = ring;
  e->outWrite = ring;
  e->outCommitted = ring;
  e->outRead.store(ring);
  e->outEnd = ring + outputBytes;
  // One byte is held back: a 100-byte ring starts with 99 free, so filling it cannot bring the
  // write pointer round to the read pointer, the position that marks it empty here.
  e->outFree = static_cast<int16_t>(outputBytes - 1);
  e->outState = OUT_NEXT_RECORD;
  e->outRecordKind = OUT_KIND_NOTHING;
  e->inCapacity = static_cast<uint16_t>(inputCells);
  std::atomic<uint16_t>* cellsA = makeCells(storeA, e->inCapacity);
  std::atomic<uint16_t>* cellsB = makeCells(storeB, e->inCapacity);
  e->queueA = InetInputQueue{cellsA, cellsA, e->inCapacity, 0};
  e->queueB = InetInputQueue{cellsB, cellsB, e->inCapacity, 0};
  e->fill = &e->queueA;
  e->read = &e->queueB;

  // The entry is linked only once fully set up, so a walk of the list never meets a half-built
  // one.
  e->next = inetDriverShared_Data->first;
  inetDriverShared_Data->first = e;
  inetDriverShared_Data->mask |= 1u << slot;
  *index = slot;
  *serial = e->serial;
  *entry = e;
  return 0;
}

// Finds an entry by logical unit or by name. It reports the entry but does not raise linkCount, so
// counting the link is left to the caller.
int32_t inet_findDriverEntry(const char* name, int32_t address, int32_t* index,
                             int32_t* busAddress, int32_t* kind, InetDriverEntry** entry) {
  if (name == nullptr || name[0] == '\0') return INET_ERR_INVALID_ADDRESS;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(name, &end, 0);
  // Base 0 accepts "16", "0x10" and "020" as the same unit. Text with trailing characters, a
  // negative number or an overflow is treated as a name. errno is cleared beforehand because
  // strtol sets it only on failure.
  const bool numeric = end != nullptr && *end == '\0' && errno == 0 && value >= 0;

  InetDriverEntry* found = nullptr;
  int32_t foundKind = 0;
  for (InetDriverEntry* e = inetDriverShared_Data->first; e != nullptr && found == nullptr;
       e = e->next) {
    const bool device = numeric ? (e->deviceLu != -1 && e->deviceLu == value)
                                : (e->deviceName[0] != '\0' && std::strcmp(e->deviceName, name) == 0);
    const bool iface =
        numeric ? (e->interfaceLu != -1 && e->interfaceLu == value)
                : (e->interfaceName[0] != '\0' && std::strcmp(e->interfaceName, name) == 0);
    // The device side is tested first, so it wins when both sides of an entry match. Kind 1 is the
    // device, 2 the interface with an address, 3 the interface without one.
    if (device) {
      // The device is addressed without a bus address, whether named or by logical unit.
      if (address != -1) return INET_ERR_INVALID_ADDRESS;
      found = e;
      foundKind = 1;
    } else if (iface) {
      found = e;
      foundKind = address == -1 ? 3 : 2;
    }
  }
  if (found == nullptr) return INET_ERR_INVALID_ADDRESS;
  // A negative limit is clamped to 0 because the comparison is unsigned: -1 would otherwise become
  // 4294967295 and admit nearly any number of links.
  if (found->linkCount >= static_cast<uint32_t>(found->maxLinks < 0 ? 0 : found->maxLinks))
    return DRVR_ERR_NO_RESOURCES;
  *index = static_cast<int32_t>(found->index);
  *busAddress = found->busAddress;
  *kind = foundKind;
  *entry = found;
  return 0;
}

// Takes the entry out of the list first, so new look-ups miss it, while handles already linked can
// keep it alive. Mode 3 leaves the callback thread and the synchronisation objects alone.
int32_t inet_closeDriverEntry(InetDriverEntry* entry, int32_t mode) {
  if (entry == nullptr) return 0;
  // Walks the links themselves, not the entries, so removing the head needs no special case.
  InetDriverEntry** at = &inetDriverShared_Data->first;
  while (*at != nullptr && *at != entry) at = &(*at)->next;
  if (*at == nullptr) {
    checkFailed("nextDrvHandle != NULL", __LINE__);
    return INET_ERR_SYSTEM_ERROR;
  }
  *at = entry->next;
  entry->next = nullptr;
  // Set before the event is signalled, so that a waiter woken by it finds the entry already marked
  // as closing.
  entry->closeState = 1;
  if (entry->srvWaitEvent != nullptr) inet_setEvent(entry->srvWaitEvent);

  if (unregisterConfig != nullptr) {
    const int32_t error = unregisterConfig(entry->deviceName, entry->deviceLu,
                                           entry->interfaceName, entry->interfaceLu);
    if (error != 0) return error;
  }
  if (mode != 3) {
    // The callback thread is dealt with while the semaphore, mutexes and events still exist; their
    // handles are closed only afterwards.
    inet_closeDrvClbkThread(entry);
    if (entry->drvClbkSem) inet_closeSemaphore(entry->drvClbkSem);
    if (entry->drvClbkMutex) inet_closeMutex(entry->drvClbkMutex);
    if (entry->drvClbkWaitEvent) inet_closeEvent(entry->drvClbkWaitEvent);
    if (entry->srvListMutex) inet_closeMutex(entry->srvListMutex);
    if (entry->drvWaitEvent) inet_closeEvent(entry->drvWaitEvent);
    if (entry->srvWaitEvent) inet_closeEvent(entry->srvWaitEvent);
    // The entry can outlive this call while links are open, so the closed handles are nulled to
    // keep later code from using or closing them again.
    entry->drvClbkSem = nullptr;
    entry->drvClbkMutex = nullptr;
    entry->drvClbkWaitEvent = nullptr;
    entry->srvListMutex = nullptr;
    entry->drvWaitEvent = nullptr;
    entry->srvWaitEvent = nullptr;
  }
  // With links still open the last link to close frees the entry (and gives the manager back).
  if (entry->linkCount == 0) return inet_closeDriverHandle(entry, entry->memMgr);
  return 0;
}

// Frees the entry and all it owns; the pointer is dead afterwards. It does not touch the list, so
// the entry must be unlinked before this call.
int32_t inet_closeDriverHandle(InetDriverEntry* entry, MemMgr* memMgr) {
  qxibEmul_close(entry, memMgr);
  memMgr->release(memMgr, entry->queueA.first);
  memMgr->release(memMgr, entry->queueB.first);
  memMgr->release(memMgr, entry->outBase);
  if (InetCallbackThread* t = entry->drvCallbackThread) {
    inet_clbkFreeQueueItems(t, memMgr);
    t->~InetCallbackThread();
    memMgr->release(memMgr, t);
    entry->drvCallbackThread = nullptr;
  }
  // The slot is freed only here, not at unlinking, so a new entry cannot take the index while old
  // links are open. The index must be read before the destructor runs.
  inetDriverShared_Data->mask &= ~(1u << entry->index);
  entry->~InetDriverEntry();
  memMgr->release(memMgr, entry);
  // Has to come last: if this was the final user, the manager itself closes, and no block could be
  // released through it any more.
  inet_closeMemMgr(memMgr);
  return 0;
}
