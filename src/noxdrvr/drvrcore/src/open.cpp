// Driver core: creation of a handle in two steps around the transport's own set-up, the connect
// callout, the refused open through the table, name registration and close.
#include "src/noxdrvr/drvrcore/src/core_internal.h"

#include "framework/happenings.h"
#include "framework/memmgr.h"

#include <cstring>

namespace drvrcore {
namespace {

// Creates a handle, stores what is registered on it by name, and takes it apart again.
// coreOpenInit makes one zeroed block with the lock and the semaphores and hands it back unlocked,
// with the opening action started; coreOpenComplete ends that action, and closes the handle if
// set-up failed. The register and get routines run between coreEnterDriver and coreExitDriver
// under the status-control lock. coreCloseRoutine sets the closing state, aborts input and output,
// waits for the tasks still inside and ends in free_handle_resources, after which the handle
// pointer must not be used.
constexpr DrvrCoreFile kThisFile = kFileOpen;
// Stands in when an instance has no ops table, so h->ops points to a table on each handle made
// here and callers need to test just the single callback.
const DrvrTransportOps kNoTransport{};

// The count starts at 0, so a wait blocks until some task releases. A null result without an error
// code becomes DRVR_ERR_NO_RESOURCES, so 0 is returned only with a usable semaphore.
int32_t makeSemaphore(inet_SemaphoreHandle* sem) {
  int32_t err = 0;
  *sem = coreCreateSemaphore(nullptr, 0, &err);
  return *sem ? 0 : (err ? err : DRVR_ERR_NO_RESOURCES);
}

// Same result rule as makeSemaphore. The object comes from h->memMgr, which has to be set before
// this call.
int32_t makeSync(H* h, Drvr_Sync** sync) {
  int32_t err = 0;
  *sync = coreCreateSync(h, &err);
  return *sync ? 0 : (err ? err : DRVR_ERR_NO_RESOURCES);
}

// The slot pair that keeps the routine registered under `name` in this handle's build.
bool notifySlots(H* h, const char* name, Drvr_Routine** routine, void*** data) {
  struct Entry {
    const char* name;
    // Untyped because the notify fields have different function types; a match casts the address
    // back to a Drvr_Routine slot.
    void* routineSlot;
    void** dataSlot;
    bool usbOnly;
  };
  // Built on each call, since the entries hold addresses inside this one handle.
  const Entry entries[] = {
      {"DCASNotify", &h->dcasNotify, &h->dcasNotifyData, false},
      {"ErrorNotify", &h->errNotify, &h->errNotifyData, false},
      {"SRQCNotify", &h->srqNotify, &h->srqNotifyData, false},
      {"RLCNotify", &h->rlcNotify, &h->rlcNotifyData, true},
      {"GETNotify", &h->getNotify, &h->getNotifyData, true},
      {"UntermNotify", &h->untermNotify, &h->untermNotifyData, true},
      {"InterrNotify", &h->interrNotify, &h->interrNotifyData, true},
      {"DeadlockNotify", &h->deadlockNotify, &h->deadlockNotifyData, true},
  };
  if (!name) return false;
  for (const Entry& e : entries) {
    // On a socket or telnet handle the USB names count as unknown, so the callers answer them with
    // DRVR_ERR_PARAMETER.
    if (e.usbOnly && !isUsb(h)) continue;
    if (std::strcmp(e.name, name) == 0) {
      *routine = static_cast<Drvr_Routine*>(e.routineSlot);
      *data = e.dataSlot;
      return true;
    }
  }
  return false;
}

// Works on a half-built handle too: objects not yet created are null from the memset and are
// skipped. A failed close is reported and merged into the result, and the remaining objects are
// still released.
int32_t free_handle_resources(H* h, int32_t operation, bool* handleLocked) {
  int32_t acc = 0;
  auto closeSem = [&](inet_SemaphoreHandle& sem) {
    if (!sem) return;
    int32_t e = coreDestroySemaphore(sem);
    sem = nullptr;
    DC_REPORT_MERGE(h, e, operation, acc, "free_handle_resources");
  };
  auto closeSync = [&](Drvr_Sync*& sync) {
    if (!sync) return;
    int32_t e = coreDestroySync(h, sync);
    sync = nullptr;
    DC_REPORT_MERGE(h, e, operation, acc, "free_handle_resources");
  };
  closeSem(h->sigAllExitSem);
  closeSem(h->actionDelaySem);
  closeSem(h->rstDrvrDelaySem);
  closeSync(h->disconnectSync);
  closeSync(h->dcasSync);
  closeSync(h->untermSync);
  closeSync(h->interrSync);
  closeSem(h->abortedWriteSem);
  closeSem(h->abortedReadSem);
  closeSem(h->readOpSem);
  closeSem(h->writeOpSem);
  closeSem(h->statctrlOpSem);
  // The lock goes after the semaphores and syncs. coreDestroyHndlLock accepts a null flag, which
  // coreOpenInit passes when the lock was never taken.
  int32_t e = coreDestroyHndlLock(h, operation, handleLocked);
  DC_REPORT_MERGE(h, e, operation, acc, "free_handle_resources");
  h->driverState = DRVRSTATE_CLOSED;
  h->validityMarker = 0;
  // The manager pointer is copied out first because the release ends the life of h. The transport
  // area lies in the same block and goes with it.
  MemMgr* mm = h->memMgr;
  mm->release(mm, h);
  return acc;
}

}  // namespace

// Returns null on failure with the code in *error, which may be a null pointer. A null memMgr ends
// as DRVR_ERR_NO_RESOURCES, like a failed allocation.
Drvr_Handle* coreOpenInit(DrvrCoreInstance* inst, MemMgr* memMgr, int32_t connectionType,
                          int32_t* error) {
  int32_t localErr = 0;
  int32_t& err = error ? *error : localErr;
  err = 0;
  const DrvrTransportOps* ops = inst->ops ? inst->ops : &kNoTransport;
  // Rounds the core part up to a multiple of 16, so the transport area behind it keeps the
  // alignment of the block up to 16 bytes. A size of 1000 becomes 1008, and 1008 stays 1008.
  const size_t coreSize = (sizeof(H) + 15) & ~size_t(15);
  H* h = memMgr ? static_cast<H*>(memMgr->allocate(memMgr, coreSize + ops->transportSize)) : nullptr;
  if (!h) {
    err = DRVR_ERR_NO_RESOURCES;
    return nullptr;
  }
  // The zeroes matter: free_handle_resources takes a null semaphore as never created, and the
  // notify slots and wait counters must start empty.
  std::memset(static_cast<void*>(h), 0, coreSize + ops->transportSize);
  h->head.getChar = inst->vectors->getChar;
  h->head.vectors = inst->vectors;
  h->head.layerContext = nullptr;
  h->head.registerHandle = coreRegisterHandle;
  h->head.getHandle = coreGetHandle;
  h->head.registerFunction = coreRegisterFunction;
  h->head.getFunction = coreGetFunction;
  // Set before anything can report an error, because srcFile reads the file name through
  // h->instance.
  h->instance = inst;
  usbTrace(h, "usb_coreOpenInit");
  h->ops = ops;
  h->transport = ops->transportSize ? reinterpret_cast<char*>(h) + coreSize : nullptr;
  h->connectionType = connectionType;
  h->memMgr = memMgr;
  h->readCurrentOp = h->writeCurrentOp = h->statctrlCurrentOp = DRVROP_NONE;
  h->savedNextChar = h->savedGetChar = h->savedRelChar = LEX_INVALID_CHAR;
  h->getCountStart = h->getCount = -1;
  h->eofTermChar = LEX_EOF;
  // From here on isValid and callbackFor accept the handle.
  h->validityMarker = DRVR_CORE_MARK;

  // Each step runs only while e is 0, so the first failure is kept, the later steps are skipped
  // and one check below cleans up for all of them.
  int32_t e = coreCreateHndlLock(h);
  if (!e) e = makeSemaphore(&h->sigAllExitSem);
  if (!e) e = makeSemaphore(&h->actionDelaySem);
  if (!e) e = makeSemaphore(&h->rstDrvrDelaySem);
  // disconnectSync stays null on USB, while untermSync and interrSync stay null on the other
  // transports. Code that uses one of them has to test the transport first, as coreCloseRoutine
  // does.
  if (!isUsb(h)) {
    if (!e) e = makeSync(h, &h->disconnectSync);
    if (!e) e = makeSync(h, &h->dcasSync);
  } else {
    if (!e) e = makeSync(h, &h->dcasSync);
    if (!e) e = makeSync(h, &h->untermSync);
    if (!e) e = makeSync(h, &h->interrSync);
  }
  if (!e) e = makeSemaphore(&h->abortedWriteSem);
  if (!e) e = makeSemaphore(&h->abortedReadSem);
  if (!e) e = makeSemaphore(&h->readOpSem);
  if (!e) e = makeSemaphore(&h->writeOpSem);
  if (!e) e = makeSemaphore(&h->statctrlOpSem);
  if (e) {
    free_handle_resources(h, 1, nullptr);
    err = e;
    return nullptr;
  }
  bool locked = false;
  e = coreStartDrvrAction(h, DRVRSTATE_OPENING, 0, 0, false, 1, &locked);
  if (e) {
    free_handle_resources(h, 1, &locked);
    err = e;
    return nullptr;
  }
  // The transport's set-up follows with the lock free. coreOpenComplete starts with a false flag
  // of its own, so the lock must not stay held across that gap.
  e = coreUnlockHndl(h, &locked);
  if (e) {
    coreEndDrvrAction(h, DRVRSTATE_OPENING, 1, &locked);
    free_handle_resources(h, 1, &locked);
    err = e;
    return nullptr;
  }
  err = 0;
  return D(h);
}

// The pointers are stored before the test, so a null callout clears an earlier one and then
// returns DRVR_ERR_PARAMETER. A valid callout is called at once on this task, and its result is
// returned.
int32_t coreConnectCallout(H* h, Drvr_ConnectCallout callout, void* data) {
  h->connectCallout = callout;
  h->connectCalloutData = data;
  if (!callout) return DRVR_ERR_PARAMETER;
  return callout(D(h), 1, data);
}

// *error is input as well as output: it brings in the result of the transport's set-up. A result
// other than 0 means the close has been run and the handle must not be used again.
int32_t coreOpenComplete(H* h, int32_t* error) {
  int32_t localErr = 0;
  int32_t& err = error ? *error : localErr;
  if (err) DC_REPORT(h, err, 1, nullptr, "MODULE_OPENCOMPLETE");
  bool locked = false;
  int32_t e = coreEndDrvrAction(h, DRVRSTATE_OPENING, 1, &locked);
  DC_REPORT_MERGE(h, e, 1, err, "MODULE_OPENCOMPLETE");
  if (err == 0) {
    e = coreUnlockHndl(h, &locked);
    DC_REPORT_MERGE(h, e, 1, err, "MODULE_OPENCOMPLETE");
  } else {
    // The result of the close is dropped, so the caller sees the error that made the open fail.
    coreCloseRoutine(h, &locked);
  }
  return err;
}

Drvr_Handle* openNull(DrvrCoreInstance* inst) {
  int32_t e = DRVR_ERR_NOT_SUPPORTED;
  // There is no handle and therefore no error callback. The file name is taken from inst, because
  // srcFile with a null handle would use the socket and telnet instance.
  coreReportError(nullptr, &e, 1, nullptr, "MODULE_OPENNULL", inst->files[kThisFile], __LINE__,
                  false);
  return nullptr;
}

// ---- registration ----

int16_t coreRegisterHandle(Drvr_Handle* dh, const char* name, void* value) {
  H* h = C(dh);
  constexpr int32_t op = 8;
  // True asks coreEnterDriver to come back with the handle lock still held; afterwards the flag
  // tells whether it is held. The other entry routines use the same pattern.
  bool locked = true;
  if (coreEnterDriver(h, DRVRLOCK_STATCTRL, op, &locked)) return hap_systemError;
  int16_t result = hap_OK;
  int32_t err = 0;
  // One name is known. Others, and a null name, are reported as DRVR_ERR_PARAMETER. The pointer is
  // stored as it is, so the caller keeps what it points to alive.
  if (name && std::strcmp(name, "hapreporter") == 0) {
    h->hapReporter = value;
  } else {
    result = hap_systemError;
    err = DRVR_ERR_PARAMETER;
    DC_REPORT(h, err, op, nullptr, "MODULE_REGISTERHANDLE");
  }
  const int32_t before = err;
  coreExitDriver(h, DRVRLOCK_STATCTRL, op, &err, &locked);
  // An error that first arises while leaving turns a good result into hap_systemError; an earlier
  // one has already set the result.
  if (err != before && before == 0 && result == hap_OK) result = hap_systemError;
  return result;
}

void* coreGetHandle(Drvr_Handle* dh, const char* name) {
  H* h = C(dh);
  constexpr int32_t op = 9;
  bool locked = true;
  if (coreEnterDriver(h, DRVRLOCK_STATCTRL, op, &locked)) return nullptr;
  // An unknown name gives null without a report, unlike coreRegisterHandle. Null can therefore
  // also mean that nothing is registered or that the entry was refused.
  void* value = name && std::strcmp(name, "hapreporter") == 0 ? h->hapReporter : nullptr;
  int32_t err = 0;
  coreExitDriver(h, DRVRLOCK_STATCTRL, op, &err, &locked);
  return value;
}

int16_t coreRegisterFunction(Drvr_Handle* dh, const char* name, Drvr_Routine routine, void* data) {
  H* h = C(dh);
  constexpr int32_t op = 10;
  bool locked = true;
  if (coreEnterDriver(h, DRVRLOCK_STATCTRL, op, &locked)) return hap_systemError;
  int16_t result = hap_OK;
  int32_t err = 0;
  bool done = false;
  // A USB transport is asked first. DRVR_ERR_HANDLED means it kept the routine itself, 0 passes
  // the name on to the core's slots, and another code ends the call as an error.
  if (isUsb(h) && h->ops->regFunctionExt) {
    int16_t hap = hap_OK;
    int32_t ext = h->ops->regFunctionExt(dh, name, routine, data, &hap, &locked);
    if (DRVR_ERR_NUM(ext) == DRVR_ERR_HANDLED) {
      done = true;
    } else if (ext) {
      err = ext;
      DC_REPORT(h, err, op, nullptr, "MODULE_REGISTERFUNCTION");
      result = hap_systemError;
      done = true;
    }
  }
  if (!done) {
    Drvr_Routine* routineSlot;
    void** dataSlot;
    if (notifySlots(h, name, &routineSlot, &dataSlot)) {
      // The transport got the flag and may have let go of the lock. Routine and data have to
      // change as a pair under it. A null routine unregisters, as notifySrq and reportOne test for
      // null before they call.
      int32_t e = ensureLocked(h, &locked, op, "MODULE_REGISTERFUNCTION", kThisFile, __LINE__);
      DC_REPORT_MERGE(h, e, op, err, "MODULE_REGISTERFUNCTION");
      *routineSlot = routine;
      *dataSlot = data;
    } else {
      result = hap_systemError;
      err = DRVR_ERR_PARAMETER;
      DC_REPORT(h, err, op, nullptr, "MODULE_REGISTERFUNCTION");
    }
  }
  const int32_t before = err;
  coreExitDriver(h, DRVRLOCK_STATCTRL, op, &err, &locked);
  if (err != before && before == 0 && result == hap_OK) result = hap_systemError;
  return result;
}

Drvr_Routine coreGetFunction(Drvr_Handle* dh, const char* name, void** data) {
  H* h = C(dh);
  constexpr int32_t op = 11;
  bool locked = true;
  if (coreEnterDriver(h, DRVRLOCK_STATCTRL, op, &locked)) return nullptr;
  Drvr_Routine result = nullptr;
  int32_t err = 0;
  bool done = false;
  if (isUsb(h) && h->ops->getFunctionExt) {
    Drvr_Routine r = nullptr;
    void* d = nullptr;
    // Only DRVR_ERR_HANDLED ends the search here; with other results the core's own slots are
    // looked up.
    if (DRVR_ERR_NUM(h->ops->getFunctionExt(dh, name, &r, &d, &locked)) == DRVR_ERR_HANDLED) {
      result = r;
      if (data) *data = d;
      done = true;
    }
  }
  if (!done) {
    Drvr_Routine* routineSlot;
    void** dataSlot;
    if (notifySlots(h, name, &routineSlot, &dataSlot)) {
      int32_t e = ensureLocked(h, &locked, op, "MODULE_GETFUNCTION", kThisFile, __LINE__);
      DC_REPORT_MERGE(h, e, op, err, "MODULE_GETFUNCTION");
      result = *routineSlot;
      if (data) *data = *dataSlot;
    } else {
      err = DRVR_ERR_PARAMETER;
      DC_REPORT(h, err, op, nullptr, "MODULE_GETFUNCTION");
    }
  }
  coreExitDriver(h, DRVRLOCK_STATCTRL, op, &err, &locked);
  return result;
}

// ---- close ----

void coreCloseDrvr(Drvr_Handle* h) { coreCloseRoutine(C(h), nullptr); }

// A null flag means the caller does not hold the lock. The steps must keep their order: refuse new
// entries, wake and abort the tasks inside, wait until they have left, then free.
int32_t coreCloseRoutine(H* h, bool* handleLocked) {
  constexpr int32_t op = 2;
  constexpr const char* routine = "MODULE_CLOSEROUTINE";
  bool local = false;
  bool* locked = handleLocked ? handleLocked : &local;
  if (!isValid(h)) {
    int32_t e = DRVR_ERR_INVALID_HANDLE;
    // Reported without the handle, since its contents cannot be relied on.
    DC_REPORT(nullptr, e, op, nullptr, routine);
    return DRVR_ERR_INVALID_HANDLE;
  }
  int32_t acc = ensureLocked(h, locked, op, routine, kThisFile, __LINE__);
  if (acc) return acc;
  // isValid ran without the lock, so a second task may have started closing in between. Testing
  // again under the lock lets just one task go on to free the handle.
  if (h->driverState & (DRVRSTATE_CLOSED | DRVRSTATE_CLOSING)) {
    // Another task closed first.
    coreUnlockHndl(h, locked);
    return DRVR_ERR_INVALID_HANDLE;
  }
  // Set while the lock is held. From now on isValid fails and coreEnterDriver turns new calls
  // away.
  h->driverState |= DRVRSTATE_CLOSING;
  int32_t e = coreStartDrvrAction(h, DRVRSTATE_CLOSING, isUsb(h) ? 0x1FE10 : 0x11E10,
                                  DRVRSTATE_CLOSED, false, op, locked);
  DC_REPORT_MERGE(h, e, op, acc, routine);
  // Actions queued before the closing state was set still run; the close outlasts them.
  e = coreWaitDelayedActions(h, op, locked);
  DC_REPORT_MERGE(h, e, op, acc, routine);
  // Wakes tasks that wait for a disconnect to finish. USB has no such object, and coreCompleteSync
  // would return DRVR_ERR_INVALID_HANDLE for the null pointer.
  if (!isUsb(h)) {
    e = coreCompleteSync(h, h->disconnectSync, locked);
    DC_REPORT_MERGE(h, e, op, acc, routine);
  }
  // The transport is called twice: with 1 before input and output are aborted, and with 0 once the
  // wait for the other tasks is over.
  if (h->ops->closeDriver) {
    e = h->ops->closeDriver(D(h), 1, locked);
    DC_REPORT_MERGE(h, e, op, acc, routine);
  }
  e = abortInputOutput(h, DRVR_ERR_INVALID_HANDLE, true, true, true, false, true, true, true,
                       false, op, locked);
  DC_REPORT_MERGE(h, e, op, acc, routine);
  // A task still counted in driverUseCount works on h, so the memory must not go before the count
  // reaches 0.
  e = coreWaitAllExitDriver(h, op, locked);
  DC_REPORT_MERGE(h, e, op, acc, routine);
  // With every task out, the counters, current operations and signal flags are expected to be back
  // at rest. These lines check that and wait for nothing.
  DC_CHECK(h, h->driverUseCount == 0);
  DC_CHECK(h, h->actionDelayCnt == 0);
  DC_CHECK(h, h->actionRestartCnt == 0);
  DC_CHECK(h, h->sigAllExitCnt == 0);
  DC_CHECK(h, h->rstDrvrDelayCnt == 0);
  DC_CHECK(h, h->readWaitCnt == 0);
  DC_CHECK(h, h->writeWaitCnt == 0);
  DC_CHECK(h, h->statctrlWaitCnt == 0);
  DC_CHECK(h, h->readCurrentOp == DRVROP_NONE);
  DC_CHECK(h, h->writeCurrentOp == DRVROP_NONE);
  DC_CHECK(h, h->statctrlCurrentOp == DRVROP_NONE);
  DC_CHECK(h, !h->sigInputDone);
  DC_CHECK(h, !h->sigOutputDone);
  DC_CHECK(h, (h->driverExitActions & DRVRSTATE_DISCONNECT) == 0);
  if (h->ops->closeDriver) {
    e = h->ops->closeDriver(D(h), 0, locked);
    DC_REPORT_MERGE(h, e, op, acc, routine);
  }
  if (*locked) {
    e = coreUnlockHndl(h, locked);
    DC_REPORT_MERGE(h, e, op, acc, routine);
  }
  e = free_handle_resources(h, op, locked);
  // Merged by hand, because DC_REPORT_MERGE would use h, which has just been released. An earlier
  // error wins.
  if (acc == 0) acc = e;
  return acc;
}

}  // namespace drvrcore
