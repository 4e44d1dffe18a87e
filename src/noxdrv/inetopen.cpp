// LAN instrument driver: open and close of the handle, the named objects of an entry, the
// happening codes and the registration routines of the handle head.
#include <cstring>
#include <new>

#include "src/noxdrv/inet.h"

namespace {

const char* const notifyNames[NOTIFY_ROWS] = {DRVR_NAME_MAC,   DRVR_NAME_RLC,    DRVR_NAME_DCAS,
                                              DRVR_NAME_GET,   DRVR_NAME_SRQC,   DRVR_NAME_UNTERM,
                                              DRVR_NAME_INTERR, DRVR_NAME_DEADLOCK};

int32_t notifyRow(const char* name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < NOTIFY_ROWS; ++i)
    if (std::strcmp(name, notifyNames[i]) == 0) return i;
  return -1;
}

InetHandle* of(Drvr_Handle* handle) { return reinterpret_cast<InetHandle*>(handle); }

// The per-entry objects, in the order they are made.
int32_t createEntryObjects(InetHandle* h, InetDriverEntry* e) {
  char name[INET_NAME_SIZE];
  int32_t error = 0;
  inet_createName(name, "inet_ShMemHndlMutex", e->index, e->serial);
  e->sharedMutex = inet_createMutex(name, &error);
  if (e->sharedMutex == nullptr) return error;
  h->sharedMutex = e->sharedMutex;
  inet_createName(name, "inet_DrvWaitEvent", e->index, e->serial);
  e->drvWaitEvent = inet_createEvent(name, &error);
  if (e->drvWaitEvent == nullptr) return error;
  inet_createName(name, "inet_SrvWaitEvent", e->index, e->serial);
  e->srvWaitEvent = inet_createEvent(name, &error);
  if (e->srvWaitEvent == nullptr) return error;
  inet_createName(name, "inet_DrvClbkSem", e->index, e->serial);
  e->drvClbkSem = inet_createSemaphore(0, CLBK_QUEUE_LIMIT, name, &error);
  if (e->drvClbkSem == nullptr) return error;
  inet_createName(name, "inet_DrvClbkMutex", e->index, e->serial);
  e->drvClbkMutex = inet_createMutex(name, &error);
  if (e->drvClbkMutex == nullptr) return error;
  inet_createName(name, "inet_DrvClbkWaitEvent", e->index, e->serial);
  e->drvClbkWaitEvent = inet_createEvent(name, &error);
  if (e->drvClbkWaitEvent == nullptr) return error;
  inet_createName(name, "inet_SrvListMutex", e->index, e->serial);
  e->srvListMutex = inet_createMutex(name, &error);
  if (e->srvListMutex == nullptr) return error;
  return 0;
}

}  // namespace

int16_t inet_hapCode(InetHandle*, int32_t outcome) {
  switch (outcome) {
    case INET_OUTCOME_OK: return INET_HAP_OK;
    case INET_OUTCOME_INTERRUPTED: return INET_HAP_INTERRUPTED;
    case INET_OUTCOME_DEADLOCKED: return INET_HAP_DEADLOCKED;
    default: return INET_HAP_SYSTEM_ERROR;
  }
}

InetHandle* qxinetdr_openMSWin(const char* deviceName, int32_t deviceLu, const char* interfaceName,
                               int32_t interfaceLu, int16_t busAddress, int16_t inputCells,
                               int16_t outputBytes, int16_t maxLinks, MemMgr* memMgr,
                               Inet_ConnectNotify connectNotify, void* connectUserData,
                               int32_t* error) {
  void* block = memMgr != nullptr ? memMgr->allocate(memMgr, sizeof(InetHandle)) : nullptr;
  if (block == nullptr) {
    *error = DRVR_ERR_NO_RESOURCES;
    return nullptr;
  }
  auto* h = new (block) InetHandle();
  h->head.getChar = inet_vectors.getChar;
  h->head.vectors = &inet_vectors;
  h->head.registerHandle = inet_registerHandle;
  h->head.getHandle = inet_getHandle;
  h->head.registerFunction = inet_registerFunction;
  h->head.getFunction = inet_getFunction;
  h->connectionType = INET_CONNECTION_TYPE;
  h->memMgr = memMgr;
  h->inputDwell = 41;
  h->outputDwell = 41;
  h->index = -1;

  h->tableMutex = inet_createMutex(inetTableMutexName, error);
  if (h->tableMutex == nullptr) {
    inet_closeDriver(h, 2);
    return nullptr;
  }
  if (inet_lockMutex(h->tableMutex, 0) != 0) {
    *error = INET_ERR_TABLE_LOCK;
    inet_closeDriver(h, 2);
    return nullptr;
  }
  if (deviceName == nullptr) deviceName = "";
  if (interfaceName == nullptr) interfaceName = "";

  InetDriverEntry* e = nullptr;
  uint32_t serial = 0;
  *error = inet_createDriverEntry(deviceName, deviceLu, interfaceName, interfaceLu, busAddress,
                                  inputCells, outputBytes, maxLinks, &h->index, &serial, &e);
  if (*error != 0) {
    inet_closeDriver(h, 2);
    return nullptr;
  }
  h->entry = e;
  e->handle = h;
  e->tableMutex = h->tableMutex;
  e->connectNotify.routine = connectNotify;
  e->connectNotify.userData = connectUserData;

  *error = createEntryObjects(h, e);
  if (*error == 0) *error = inet_createDrvClbkThread(e);
  if (*error != 0) {
    inet_closeDriver(h, 2);
    return nullptr;
  }
  e->closeState = 0;
  if (inet_unlockMutex(h->tableMutex) != 0) {
    *error = INET_ERR_TABLE_LOCK;
    inet_closeDriver(h, 1);
    return nullptr;
  }
  *error = 0;
  return h;
}

InetHandle* inet_open(const char* deviceName, int32_t deviceLu, const char* interfaceName,
                      int32_t interfaceLu, int16_t busAddress, int16_t inputCells,
                      int16_t outputBytes, int16_t maxLinks, MemMgr* memMgr,
                      Inet_ConnectNotify connectNotify, void* connectUserData, int32_t* error) {
  *error = 0;
  InetHandle* h = qxinetdr_openMSWin(deviceName, deviceLu, interfaceName, interfaceLu, busAddress,
                                     inputCells, outputBytes, maxLinks, memMgr, connectNotify,
                                     connectUserData, error);
  if (h == nullptr) {
    if (*error == 0) *error = INET_ERR_NO_DRIVER;
    return nullptr;
  }
  h->hapCode = inet_hapCode;
  h->closeRoutine = inet_vectors.close;
  return h;
}

void inet_close(Drvr_Handle* handle) {
  if (handle != nullptr) inet_closeDriver(of(handle), 1);
}

void inet_closeDriver(InetHandle* handle, int32_t mode) {
  if (handle == nullptr) {
    inet_assertFailed("inetHandle != NOX_NULL", __FILE__, __LINE__);
    return;
  }
  if (mode != 2) {
    if (handle->tableMutex) inet_lockMutex(handle->tableMutex, INET_LOCK_TIMEOUT_MS);
    if (handle->sharedMutex) inet_lockMutex(handle->sharedMutex, INET_LOCK_TIMEOUT_MS);
  }
  if (handle->entry != nullptr) inet_closeDriverEntry(handle->entry, mode);
  handle->entry = nullptr;
  if (handle->sharedMutex != nullptr) {
    inet_unlockMutex(handle->sharedMutex);
    inet_closeMutex(handle->sharedMutex);
    handle->sharedMutex = nullptr;
  }
  if (handle->tableMutex != nullptr) {
    inet_unlockMutex(handle->tableMutex);
    inet_closeMutex(handle->tableMutex);
    handle->tableMutex = nullptr;
  }
  MemMgr* mm = handle->memMgr;
  handle->~InetHandle();
  mm->release(mm, handle);
}

int16_t inet_registerHandle(Drvr_Handle* handle, const char* name, void* value) {
  InetHandle* h = of(handle);
  if (h == nullptr || name == nullptr || std::strcmp(name, DRVR_NAME_HAPREPORTER) != 0)
    return inet_hapCode(h, INET_OUTCOME_SYSTEM_ERROR);
  h->hapReporter = static_cast<HapReporter*>(value);
  return inet_hapCode(h, INET_OUTCOME_OK);
}

void* inet_getHandle(Drvr_Handle* handle, const char* name) {
  InetHandle* h = of(handle);
  if (h == nullptr || name == nullptr || std::strcmp(name, DRVR_NAME_HAPREPORTER) != 0)
    return nullptr;
  return h->hapReporter;
}

int16_t inet_registerFunction(Drvr_Handle* handle, const char* name, Drvr_Routine routine,
                              void* userData) {
  InetHandle* h = of(handle);
  const int32_t row = notifyRow(name);
  if (h == nullptr || h->entry == nullptr || row < 0)
    return inet_hapCode(h, INET_OUTCOME_SYSTEM_ERROR);
  if (inet_lockMutex(h->sharedMutex, 0) != 0) return inet_hapCode(h, INET_OUTCOME_SYSTEM_ERROR);
  h->entry->notify[row] = InetNotify{routine, userData};
  inet_unlockMutex(h->sharedMutex);
  return inet_hapCode(h, INET_OUTCOME_OK);
}

Drvr_Routine inet_getFunction(Drvr_Handle* handle, const char* name, void** userData) {
  InetHandle* h = of(handle);
  const int32_t row = notifyRow(name);
  if (h == nullptr || h->entry == nullptr || row < 0) return nullptr;
  if (inet_lockMutex(h->sharedMutex, 0) != 0) return nullptr;
  const InetNotify n = h->entry->notify[row];
  inet_unlockMutex(h->sharedMutex);
  if (userData != nullptr) *userData = n.userData;
  return n.routine;
}
