// Driver core: error reporting, driver status, the handle lock, synchronisation objects,
// operation locks, driver entry and exit, and the serial-poll critical section.
#include "src/noxdrvr/drvrcore/src/core_internal.h"

#include "framework/memmgr.h"
#include "platform/tasks.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace drvrcore {
namespace {

// Supplies what the other driver files run on: reporting errors, locking the handle, and counting
// tasks in and out. A call enters through coreEnterDriver, which takes the handle lock, waits out
// a reset, raises driverUseCount and takes operation locks; coreExitDriver undoes this in reverse.
// The handle lock guards the counters and driverState and is followed by a bool flag that each
// function passes on, so the flag must match what the task really holds. Waiting tasks add
// themselves to a counter under the lock, release it and sleep on a semaphore, and the waking side
// releases as many as it counted.
constexpr DrvrCoreFile kThisFile = kFileUtil;
// Includes the closing zero, so a message has at most 511 characters.
constexpr size_t MAX_REPORT_ERROR_MSG_LEN = 512;

// Minor errors give way to others in coreReturnPriorityError.
bool isMinor(int32_t n) {
  switch (n) {
    case 1: case 5: case 6: case 8: case 11: case 12: case 21: case 29:
    case 32: case 33: case 34: case 35:
      return true;
    default:
      return false;
  }
}

const char* errorText(int32_t n) {
  // The range test keeps numbers outside the table away from drvr_errorText.
  return n >= 0 && n <= DRVR_ERR_LAST_ERROR ? drvr_errorText(n) : "unknown critical error";
}

// Appends to a message buffer; false when it no longer fits.
bool append(char* buf, size_t* used, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf + *used, MAX_REPORT_ERROR_MSG_LEN - *used, format, args);
  va_end(args);
  // vsnprintf returns the length it wanted, so cut text shows up here. With 500 used, 11 more
  // characters fit and 12 do not, as the closing zero needs a place. On failure *used stays
  // unchanged.
  if (n < 0 || *used + static_cast<size_t>(n) >= MAX_REPORT_ERROR_MSG_LEN) return false;
  *used += static_cast<size_t>(n);
  return true;
}

bool appendOperation(char* buf, size_t* used, int32_t operation) {
  // Operation 0 or less means there is none to name. A number outside the table, or one with an
  // empty name, is printed as a number.
  if (operation <= 0) return true;
  const char* name = operation < DRVROP_COUNT ? drvr_operationName(operation) : "";
  if (name[0]) return append(buf, used, "; Operation: %s", name);
  return append(buf, used, "; Operation: Unknown(%ld)", static_cast<long>(operation));
}

bool appendTail(char* buf, size_t* used, const char* routine, const char* file, int32_t line) {
  if (routine && routine[0] && !append(buf, used, "; Routine: %s()", routine)) return false;
  if (file && file[0] && !append(buf, used, "; File: %s, Line: %ld", file, static_cast<long>(line)))
    return false;
  return true;
}

bool callbackFor(H* h, Drvr_ErrorNotify* cb, void** data) {
  // Unlike isValid this lets a closing handle pass, so errors during the close still reach the
  // application.
  const bool valid = h && h->validityMarker == DRVR_CORE_MARK && !(h->driverState & DRVRSTATE_CLOSED);
  *cb = valid ? h->errNotify : nullptr;
  *data = valid ? h->errNotifyData : nullptr;
  return valid;
}

void markReported(H* h, bool valid, int32_t* e) {
  // The sign is the record of reporting: a positive code is new, a negative one has been reported.
  // DRVR_ERR_HANDLED changes sign too but leaves ERRREPORTED alone.
  if (valid && *e != DRVR_ERR_HANDLED) h->driverState |= DRVRSTATE_ERRREPORTED;
  *e = -*e;
}

void reportOne(H* h, bool valid, Drvr_ErrorNotify cb, void* data, int32_t* e, int32_t operation,
               const char* routine, const char* file, int32_t line, bool fromInterrupt) {
  // Skips 0 and codes already reported, so an error passed up through several functions produces
  // one message.
  if (*e <= 0) return;
  // Without a callback no text is built, but the code is still marked as reported below.
  if (*e != DRVR_ERR_HANDLED && cb) {
    char msg[MAX_REPORT_ERROR_MSG_LEN];
    size_t used = 0;
    msg[0] = '\0';
    const bool fits = append(msg, &used, "ERROR %ld,%s", static_cast<long>(*e), errorText(*e)) &&
                      appendOperation(msg, &used, operation) &&
                      appendTail(msg, &used, routine, file, line);
    if (!fits) inet_assertFailed("msgLen < MAX_REPORT_ERROR_MSG_LEN", srcFile(h, kThisFile), __LINE__);
    cb(*e, operation, msg, fromInterrupt ? 1 : 0, data);
  }
  markReported(h, valid, e);
}

// The caller holds the handle lock. Normally one waiter is woken. On abort all are, and the count
// turns negative: 3 waiters become -3, and each adds 1 as it wakes until 0 is reached. A count of
// 0 or less releases nothing.
int32_t coreWakeupWaitingOp(inet_SemaphoreHandle sem, int32_t* waitCnt, bool abort) {
  if (*waitCnt <= 0) return 0;
  if (abort) {
    const int32_t n = *waitCnt;
    *waitCnt = -n;
    return coreReleaseSemaphore(sem, n);
  }
  return coreReleaseSemaphore(sem, 1);
}

int32_t coreWaitOpComplete(H* h, int32_t* currentOp, inet_SemaphoreHandle sem, int32_t* waitonCnt,
                           int32_t operation, bool* handleLocked) {
  // Waiters count even when the operation is free: a task already woken may not have the lock yet,
  // and a newcomer must not overtake it.
  if (*currentOp == DRVROP_NONE && *waitonCnt == 0) return 0;
  // Counted before the lock is released, so the task that finishes finds this waiter and wakes it.
  ++*waitonCnt;
  int32_t err = coreUnlockHndl(h, handleLocked);
  if (err) {
    --*waitonCnt;
    return err;
  }
  // No time limit here, since the running operation may take as long as it needs.
  int32_t waitErr = coreWaitSemaphore(sem, -1);
  int32_t lockErr = coreLockHndl(h, DRVR_CORE_TIMEOUT_MS, handleLocked);
  DC_CHECK(h, *waitonCnt != 0);
  // A negative count means all waiters were woken by an abort, so it climbs back to 0.
  if (*waitonCnt < 0) ++*waitonCnt;
  else --*waitonCnt;
  int32_t acc = 0;
  DC_REPORT_MERGE(h, waitErr, operation, acc, "MODULE_WAIT_OP_COMPLETE");
  if (lockErr) {
    DC_REPORT(h, lockErr, operation, &acc, "MODULE_WAIT_OP_COMPLETE");
    DC_CHECK(h, DRVR_ERR_NUM(lockErr) != DRVR_ERR_IO_TIMEOUT);
    // This task used up a wake-up but cannot go on without the lock, so it passes the wake-up to
    // the next waiter.
    if (waitErr == 0) {
      int32_t e = coreWakeupWaitingOp(sem, waitonCnt, (h->driverState & kEntryBlockMask) != 0);
      DC_REPORT_MERGE(h, e, operation, acc, "MODULE_WAIT_OP_COMPLETE");
    }
    return acc;
  }
  if (h->driverState & kEntryBlockMask) {
    int32_t stateErr = coreDriverStateError(h);
    DC_REPORT(h, stateErr, operation, &acc, "MODULE_WAIT_OP_COMPLETE");
    // This task will not take the lock it was woken for: wake every other waiter as well, so
    // that none of them stays asleep behind a lock nobody will release.
    if (waitErr == 0) {
      int32_t e = coreWakeupWaitingOp(sem, waitonCnt, true);
      DC_REPORT_MERGE(h, e, operation, acc, "MODULE_WAIT_OP_COMPLETE");
    }
  }
  return acc;
}

// The last task out releases sigAllExitSem once for each task sleeping in coreWaitAllExitDriver
// and then clears their count. Needs the lock, and takes it if the flag is false.
int32_t decrementDriverUseCount(H* h, int32_t operation, bool* handleLocked) {
  int32_t err = ensureLocked(h, handleLocked, operation, "decrementDriverUseCount", kThisFile, __LINE__);
  if (err) return err;
  --h->driverUseCount;
  if (h->driverUseCount == 0 && h->sigAllExitCnt != 0) {
    err = coreReleaseSemaphore(h->sigAllExitSem, h->sigAllExitCnt);
    h->sigAllExitCnt = 0;
    if (err) DC_REPORT(h, err, operation, nullptr, "decrementDriverUseCount");
  }
  return err;
}

}  // namespace

const char* srcFile(const H* h, DrvrCoreFile file) {
  // Without a handle the names come from the socket and telnet instance.
  const DrvrCoreInstance* inst = h ? h->instance : &telsockInstance;
  return inst->files[file];
}

bool isValid(const H* h) {
  // A closing handle is already invalid, which keeps new calls out from the start of the close.
  // The test takes no lock, so code that depends on the answer must test driverState again under
  // it.
  return h && h->validityMarker == DRVR_CORE_MARK &&
         !(h->driverState & (DRVRSTATE_CLOSED | DRVRSTATE_CLOSING));
}

// ---- error reporting ----

int32_t coreReportError(H* h, int32_t* current, int32_t operation, int32_t* prior,
                        const char* routine, const char* file, int32_t line, bool fromInterrupt) {
  Drvr_ErrorNotify cb;
  void* data;
  const bool valid = callbackFor(h, &cb, &data);
  if (!current) {
    inet_assertFailed("currentErr != NULL", srcFile(h, kThisFile), __LINE__);
    return DRVR_ERR_NONE;
  }
  // An earlier error not yet reported goes out first, so the application sees both in the order
  // they happened.
  if (prior && *prior > 0) {
    reportOne(h, valid, cb, data, prior, operation, routine, file, line, fromInterrupt);
    reportOne(h, valid, cb, data, current, operation, routine, file, line, fromInterrupt);
  } else {
    reportOne(h, valid, cb, data, current, operation, routine, file, line, fromInterrupt);
  }
  // The result is left in *prior. The return value only tells about the reporting itself.
  coreReturnPriorityError(current, prior);
  return DRVR_ERR_NONE;
}

void coreReturnPriorityError(const int32_t* current, int32_t* accumulated) {
  if (!current || !accumulated) return;
  const int32_t a = DRVR_ERR_NUM(*accumulated);
  const int32_t n = DRVR_ERR_NUM(*current);
  // The first real error stays. It is replaced if it was DRVR_ERR_HANDLED, or if it was minor and
  // the new one is not. Of two minor errors the first is kept, and a serious one is not pushed out
  // by a later one.
  if (a == 0 || a == DRVR_ERR_HANDLED) {
    *accumulated = *current;
    return;
  }
  if (n == 0 || n == DRVR_ERR_HANDLED || isMinor(n)) return;
  if (isMinor(a)) *accumulated = *current;
}

int32_t coreReportErrorMsg(H* h, int32_t* current, int32_t operation, int32_t* prior,
                           const char* routine, const char* file, int32_t line, bool standardForm,
                           bool fromInterrupt, const char* format, ...) {
  Drvr_ErrorNotify cb;
  void* data;
  const bool valid = callbackFor(h, &cb, &data);
  // Reported without merging; the merge into *prior follows at the end, once *current has been
  // reported as well.
  if (prior && *prior > 0) {
    int32_t* none = nullptr;
    coreReportError(h, prior, operation, none, routine, file, line, fromInterrupt);
  }
  if (!current) {
    inet_assertFailed("currentErr != NULL", srcFile(h, kThisFile), __LINE__);
    return DRVR_ERR_NONE;
  }
  int32_t result = DRVR_ERR_NONE;
  if (*current > 0 && *current != DRVR_ERR_HANDLED && cb) {
    char msg[MAX_REPORT_ERROR_MSG_LEN];
    std::string text;
    if (format && format[0]) {
      va_list args, again;
      va_start(args, format);
      // The first vsnprintf uses up args just to measure the text, so the second needs a copy of
      // its own.
      va_copy(again, args);
      const int n = std::vsnprintf(nullptr, 0, format, args);
      if (n > 0) {
        // One extra place for the closing zero that vsnprintf writes; it is cut off again
        // afterwards.
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(n));
      }
      va_end(again);
      va_end(args);
    }
    std::string full;
    // The standard form puts the caller's text between the operation and the routine; otherwise
    // the text stands alone.
    if (standardForm) {
      char head[64];
      std::snprintf(head, sizeof head, "ERROR %ld,", static_cast<long>(*current));
      full = head;
      full += errorText(*current);
      char op[48] = "";
      size_t used = 0;
      appendOperation(op, &used, operation);
      full += op;
      full += text;
      char tail[MAX_REPORT_ERROR_MSG_LEN] = "";
      used = 0;
      appendTail(tail, &used, routine, file, line);
      full += tail;
    } else {
      full = text;
    }
    // A message that is too long is cut to 511 characters and still delivered. The return value
    // DRVR_ERR_PARAMETER tells the caller about the cut.
    if (full.size() > MAX_REPORT_ERROR_MSG_LEN - 1) {
      full.resize(MAX_REPORT_ERROR_MSG_LEN - 1);
      result = DRVR_ERR_PARAMETER;
    }
    std::memcpy(msg, full.c_str(), full.size() + 1);
    cb(*current, operation, msg, fromInterrupt ? 1 : 0, data);
  }
  // Done even without a callback, so the same error is not reported again further up.
  if (*current > 0) markReported(h, valid, current);
  coreReturnPriorityError(current, prior);
  return result;
}

int32_t coreDriverStateError(H* h) {
  // The first match wins. A handle that is closing and also disconnected gives
  // DRVR_ERR_INVALID_HANDLE, and a reset together with EOF gives DRVR_ERR_ABORT_RESET.
  const uint32_t s = h->driverState;
  if (s & (DRVRSTATE_CLOSED | DRVRSTATE_CLOSING)) return DRVR_ERR_INVALID_HANDLE;
  if (s & DRVRSTATE_DISCONNECT) return DRVR_ERR_DISCONNECT;
  if (s & DRVRACT_RESET) return DRVR_ERR_ABORT_RESET;
  if (s & DRVRSTATE_EOF) return DRVR_ERR_ABORT_EOF;
  if (s & DRVRSTATE_OPENING) {
    inet_assertFailed("(handle->driverState & DRVRSTATE_OPENING) == 0", srcFile(h, kThisFile),
                      __LINE__);
    return DRVR_ERR_NOT_ACCESSIBLE;
  }
  return DRVR_ERR_NONE;
}

int32_t coreDriverStatus(H* h, bool clear, uint32_t* status) {
  constexpr int32_t op = DRVROP_STATUS_BASE + ios_driver_status;
  if (!isValid(h)) {
    *status = DRVRSTATE_CLOSED;
    int32_t e = DRVR_ERR_INVALID_HANDLE;
    DC_REPORT(nullptr, e, op, nullptr, "MODULE_DRIVER_STATUS");
    return DRVR_ERR_INVALID_HANDLE;
  }
  *status = 0;
  bool locked = false;
  // A plain query reads the state without the lock. With clear, reading and resetting must be one
  // step, or a flag set in between would be lost.
  if (clear) {
    int32_t err = coreLockHndl(h, DRVR_CORE_TIMEOUT_MS, &locked);
    if (err) {
      *status = DRVRSTATE_ERRREPORTED;
      DC_REPORT(h, err, op, nullptr, "MODULE_DRIVER_STATUS");
      DC_CHECK(h, DRVR_ERR_NUM(err) != DRVR_ERR_IO_TIMEOUT);
      return err;
    }
  }
  // Copied before the reset, so the caller still gets the done flags that are being cleared.
  uint32_t s = h->driverState;
  if (!(s & (DRVRSTATE_CLOSED | DRVRSTATE_CLOSING))) {
    if (clear)
      h->driverState &= ~(DRVRSTATE_READDONE | DRVRSTATE_WRITEDONE | DRVRSTATE_STATCTRLDONE |
                          DRVRSTATE_ERRREPORTED);
    // These three bits are worked out from the operations now running and are not stored. A
    // running coreSpollRead, operation 92, shows as STATCTRL; a registration, operation 8, does
    // not.
    if (h->readCurrentOp >= 14 && h->readCurrentOp <= 16) s |= DRVRSTATUS_READING;
    if (h->writeCurrentOp >= 20 && h->writeCurrentOp <= 24) s |= DRVRSTATUS_WRITING;
    if (h->statctrlCurrentOp >= 30 && h->statctrlCurrentOp <= 94) s |= DRVRSTATUS_STATCTRL;
  }
  *status = s;
  if (clear) {
    int32_t err = coreUnlockHndl(h, &locked);
    if (err) {
      *status |= DRVRSTATE_ERRREPORTED;
      DC_REPORT(h, err, op, nullptr, "MODULE_DRIVER_STATUS");
      return err;
    }
  }
  return 0;
}

// ---- OS wrappers ----

inet_MutexHandle coreCreateMutex(const char* name, int32_t* error) {
  return inet_createMutex(name, error);
}

int32_t coreDestroyMutex(inet_MutexHandle mutex) {
  if (!mutex) return DRVR_ERR_INVALID_HANDLE;
  return inet_closeMutex(mutex);
}

int32_t coreLockMutex(inet_MutexHandle mutex, int32_t timeoutMs) {
  if (!mutex) return DRVR_ERR_INVALID_HANDLE;
  return inet_lockMutex(mutex, timeoutMs);
}

int32_t coreUnlockMutex(inet_MutexHandle mutex) {
  if (!mutex) return DRVR_ERR_INVALID_HANDLE;
  return inet_unlockMutex(mutex);
}

inet_SemaphoreHandle coreCreateSemaphore(const char* name, int32_t initialCount, int32_t* error) {
  // The limit of 32767 leaves room to release many waiters in one call.
  return inet_createSemaphore(initialCount, 32767, name, error);
}

int32_t coreDestroySemaphore(inet_SemaphoreHandle sem) {
  if (!sem) return DRVR_ERR_INVALID_HANDLE;
  return inet_closeSemaphore(sem);
}

int32_t coreWaitSemaphore(inet_SemaphoreHandle sem, int32_t timeoutMs) {
  if (!sem) return DRVR_ERR_INVALID_HANDLE;
  // A negative timeout is passed on as 0, so a caller's own 0 is raised to 1 to keep the two
  // apart: -1 becomes 0, 0 becomes 1 and 500 stays 500.
  if (timeoutMs == 0) timeoutMs = 1;
  return inet_waitSemaphore(sem, timeoutMs < 0 ? 0 : timeoutMs);
}

int32_t coreReleaseSemaphore(inet_SemaphoreHandle sem, int32_t count) {
  if (!sem) return DRVR_ERR_INVALID_HANDLE;
  return inet_releaseSemaphore(sem, count);
}

int32_t coreSleep(int32_t ms) {
  inet_sleep(ms);
  return 0;
}

// ---- handle lock ----

int32_t coreCreateHndlLock(H* h) {
  int32_t err = 0;
  h->hndlMutexCnt = 0;
  h->hndlMutex = coreCreateMutex(nullptr, &err);
  // A missing mutex is always an error for the caller, even if the OS layer gave no code.
  if (!h->hndlMutex && !err) err = DRVR_ERR_NO_RESOURCES;
  return err;
}

int32_t coreLockHndl(H* h, int32_t timeoutMs, bool* handleLocked) {
  // The flag says whether this task already holds the lock, so nested calls that pass the same
  // flag do not lock twice. A function that starts with a false flag of its own must not be called
  // with the lock held.
  if (*handleLocked) {
    DC_CHECK(h, h->hndlMutexCnt > 0);
    return 0;
  }
  if (!h->hndlMutex) return DRVR_ERR_INVALID_HANDLE;
  const int32_t err = coreLockMutex(h->hndlMutex, timeoutMs);
  if (err) return err;
  *handleLocked = true;
  DC_CHECK(h, h->hndlMutexCnt == 0);
  // The count is 0 or 1 and changes only under the mutex; it exists to check that the flags tell
  // the truth.
  h->hndlMutexCnt = 1;
  return 0;
}

int32_t coreUnlockHndl(H* h, bool* handleLocked) {
  if (!*handleLocked) return 0;
  DC_CHECK(h, h->hndlMutexCnt == 1);
  // Count and flag are reset before the mutex is released, because the next owner may set the
  // count to 1 straight away.
  h->hndlMutexCnt = 0;
  *handleLocked = false;
  return coreUnlockMutex(h->hndlMutex);
}

int32_t ensureLocked(H* h, bool* handleLocked, int32_t operation, const char* routine,
                     DrvrCoreFile file, int32_t line) {
  // Costs nothing when the lock is held, so it can follow each call that may have released it. The
  // caller passes its own routine, file and line, and a report names that place.
  if (*handleLocked) return 0;
  int32_t err = coreLockHndl(h, DRVR_CORE_TIMEOUT_MS, handleLocked);
  if (err) {
    const int32_t num = DRVR_ERR_NUM(err);
    coreReportError(h, &err, operation, nullptr, routine, srcFile(h, file), line, false);
    if (num == DRVR_ERR_IO_TIMEOUT)
      inet_assertFailed("DRVR_ERR_NUM(lockErr) != DRVR_ERR_IO_TIMEOUT", srcFile(h, file), line);
  }
  return err;
}

int32_t coreDestroyHndlLock(H* h, int32_t operation, bool* handleLocked) {
  if (!h->hndlMutex) return 0;
  bool local = false;
  bool* flag = handleLocked ? handleLocked : &local;
  int32_t acc = 0;
  int32_t e = coreUnlockHndl(h, flag);
  DC_REPORT_MERGE(h, e, operation, acc, "MODULE_DESTROY_HANDLE_LOCK");
  // Taking the lock once more waits for a task that still holds it, so the mutex is not closed
  // while in use, unless the wait times out. Errors are merged and the destruction goes on.
  e = coreLockHndl(h, DRVR_CORE_TIMEOUT_MS, flag);
  DC_REPORT_MERGE(h, e, operation, acc, "MODULE_DESTROY_HANDLE_LOCK");
  e = coreUnlockHndl(h, flag);
  DC_REPORT_MERGE(h, e, operation, acc, "MODULE_DESTROY_HANDLE_LOCK");
  // A task that has just let go of the lock leaves the mutex call first. The OS layer's mutex
  // calls are atomic, so a moment is enough; a longer pause only keeps a finished connection's
  // task alive.
  coreSleep(0);
  e = coreDestroyMutex(h->hndlMutex);
  h->hndlMutex = nullptr;
  DC_REPORT_MERGE(h, e, operation, acc, "MODULE_DESTROY_HANDLE_LOCK");
  return acc;
}

// ---- synchronisation objects ----

Drvr_Sync* coreCreateSync(H* h, int32_t* error) {
  Drvr_Sync* s = static_cast<Drvr_Sync*>(h->memMgr->allocate(h->memMgr, sizeof(Drvr_Sync)));
  if (!s) {
    *error = DRVR_ERR_NO_RESOURCES;
    return nullptr;
  }
  s->ownerTask = 0;
  s->waitThreadCount = 0;
  s->syncSem = coreCreateSemaphore(nullptr, 0, error);
  if (!s->syncSem) {
    // Without its semaphore the object is of no use, so the memory goes back and the caller gets
    // null.
    h->memMgr->release(h->memMgr, s);
    return nullptr;
  }
  return s;
}

int32_t coreStartSync(H* h, Drvr_Sync* sync, bool* handleLocked) {
  DC_CHECK(h, sync != NULL);
  if (!sync) return DRVR_ERR_INVALID_HANDLE;
  if (handleLocked && !*handleLocked) {
    const int32_t err = coreLockHndl(h, DRVR_CORE_TIMEOUT_MS, handleLocked);
    if (err) return err;
  }
  // A task number other than 0 marks the event as in progress, and coreWaitSync blocks other tasks
  // until coreCompleteSync. A null flag here means the caller takes care of the lock.
  sync->ownerTask = taskIdSelf();
  return 0;
}

int32_t coreCompleteSync(H* h, Drvr_Sync* sync, bool* handleLocked) {
  if (!sync) return DRVR_ERR_INVALID_HANDLE;
  int32_t lockErr = 0;
  if (handleLocked && !*handleLocked) lockErr = coreLockHndl(h, DRVR_CORE_TIMEOUT_MS, handleLocked);
  int32_t relErr = 0;
  // Releases exactly as many as are waiting: with 2 waiters the semaphore rises by 2 and no count
  // is left over for a later event.
  if (sync->waitThreadCount > 0) relErr = coreReleaseSemaphore(sync->syncSem, sync->waitThreadCount);
  sync->ownerTask = 0;
  sync->waitThreadCount = 0;
  if (relErr) {
    // The release error is the one returned, so a lock error is reported here before it is lost.
    if (lockErr) DC_REPORT(h, lockErr, 6, nullptr, "MODULE_COMPLETE_SYNC");
    return relErr;
  }
  return lockErr;
}

int32_t coreWaitSync(H* h, Drvr_Sync* sync, int32_t timeoutMs, bool* handleLocked) {
  if (!sync) return DRVR_ERR_INVALID_HANDLE;
  if (handleLocked && !*handleLocked) {
    const int32_t err = coreLockHndl(h, timeoutMs, handleLocked);
    if (err) return err;
  }
  // No owner means nothing is in progress, so there is nothing to wait for.
  if (sync->ownerTask == 0) {
    DC_CHECK(h, sync->waitThreadCount == 0);
    return 0;
  }
  // The owner would be waiting for itself.
  if (sync->ownerTask == taskIdSelf()) return 0;
  // Counted under the lock, before it is released, so coreCompleteSync includes this task.
  ++sync->waitThreadCount;
  if (handleLocked && *handleLocked) {
    const int32_t err = coreUnlockHndl(h, handleLocked);
    if (err) return err;
  }
  int32_t err = coreWaitSemaphore(sync->syncSem, timeoutMs);
  if (err) return err;
  // The lock was given up for the wait and is taken again, so the caller gets it back.
  if (handleLocked) return coreLockHndl(h, timeoutMs, handleLocked);
  return 0;
}

int32_t coreDestroySync(H* h, Drvr_Sync* sync) {
  if (!sync) return DRVR_ERR_INVALID_HANDLE;
  // The semaphore goes first, since its handle is stored in the object released next. The caller
  // must drop its pointer, as closeSync does.
  const int32_t err = coreDestroySemaphore(sync->syncSem);
  h->memMgr->release(h->memMgr, sync);
  return err;
}

// ---- operation locks ----

int32_t coreLockOper(H* h, uint32_t operlocks, int32_t operation, bool* handleLocked) {
  if (!*handleLocked) {
    const int32_t err = coreLockHndl(h, DRVR_CORE_TIMEOUT_MS, handleLocked);
    if (err) return err;
    // The lock was free until now, so a close or reset may have begun. A caller that already held
    // the lock has made this test itself.
    if (h->driverState & kEntryBlockMask) return coreDriverStateError(h);
  }
  DC_CHECK(h, operlocks != DRVRLOCK_NONE);
  uint32_t taken = 0;
  // If a later lock cannot be had, those taken earlier in this call are returned, so the caller
  // gets all the locks it asked for or none.
  auto giveBack = [&](int32_t* waitErr) {
    if (!taken) return;
    int32_t e = coreUnlockOper(h, taken, operation, handleLocked);
    if (e) DC_REPORT(h, e, operation, waitErr, "MODULE_LOCK_OPERATION");
  };
  struct Lock {
    uint32_t bit;
    int32_t* current;
    inet_SemaphoreHandle sem;
    int32_t* waitCnt;
  };
  // Read, write, status-control: with one fixed order, two tasks asking for several locks in a
  // call do not each wait for the other's.
  const Lock locks[] = {{DRVRLOCK_READ, &h->readCurrentOp, h->readOpSem, &h->readWaitCnt},
                        {DRVRLOCK_WRITE, &h->writeCurrentOp, h->writeOpSem, &h->writeWaitCnt},
                        {DRVRLOCK_STATCTRL, &h->statctrlCurrentOp, h->statctrlOpSem,
                         &h->statctrlWaitCnt}};
  for (const Lock& l : locks) {
    if (!(operlocks & l.bit)) continue;
    // Also waits if the operation is free but others are queued.
    if (*l.current != DRVROP_NONE || *l.waitCnt != 0) {
      int32_t err = coreWaitOpComplete(h, l.current, l.sem, l.waitCnt, operation, handleLocked);
      if (err) {
        giveBack(&err);
        return err;
      }
    }
    *l.current = operation;
    taken |= l.bit;
  }
  return 0;
}

int32_t coreUnlockOper(H* h, uint32_t operlocks, int32_t operation, bool* handleLocked) {
  int32_t acc = ensureLocked(h, handleLocked, operation, "MODULE_UNLOCK_OPERATION", kThisFile, __LINE__);
  // During a reset or close all waiters are woken, so that each one can leave with the state
  // error.
  const bool abort = (h->driverState & kEntryBlockMask) != 0;
  DC_CHECK(h, operlocks != DRVRLOCK_NONE);
  struct Lock {
    uint32_t bit;
    int32_t* current;
    inet_SemaphoreHandle sem;
    int32_t* waitCnt;
    int32_t opLow, opHigh;
    uint32_t doneFlag;
  };
  const Lock locks[] = {
      {DRVRLOCK_READ, &h->readCurrentOp, h->readOpSem, &h->readWaitCnt, 14, 16, DRVRSTATE_READDONE},
      {DRVRLOCK_WRITE, &h->writeCurrentOp, h->writeOpSem, &h->writeWaitCnt, 20, 24,
       DRVRSTATE_WRITEDONE},
      {DRVRLOCK_STATCTRL, &h->statctrlCurrentOp, h->statctrlOpSem, &h->statctrlWaitCnt, 30, 94,
       DRVRSTATE_STATCTRLDONE}};
  for (const Lock& l : locks) {
    if (!(operlocks & l.bit)) continue;
    // Only the operation that took the lock may return it. A mismatch is reported and that lock
    // stays as it is, while the others are still handled.
    if (*l.current != operation) {
      int32_t e = DRVR_ERR_SYSTEM;
      DC_REPORT(h, e, operation, &acc, "MODULE_UNLOCK_OPERATION");
      inet_assertFailed("currentOp == operation", srcFile(h, kThisFile), __LINE__);
      continue;
    }
    *l.current = DRVROP_NONE;
    // The done flag depends on the operation, not just on the lock: when a read operation, such as
    // 14, returns the write lock after a flush, WRITEDONE is not set.
    if (operation >= l.opLow && operation <= l.opHigh) h->driverState |= l.doneFlag;
    // A task waiting in an abort is signalled before the next waiter for this lock is woken.
    if (l.bit == DRVRLOCK_READ) {
      int32_t e = coreCheckAbortedRead(h);
      DC_REPORT_MERGE(h, e, operation, acc, "MODULE_UNLOCK_OPERATION");
    } else if (l.bit == DRVRLOCK_WRITE) {
      int32_t e = coreCheckAbortedWrite(h);
      DC_REPORT_MERGE(h, e, operation, acc, "MODULE_UNLOCK_OPERATION");
    }
    int32_t e = coreWakeupWaitingOp(l.sem, l.waitCnt, abort);
    DC_REPORT_MERGE(h, e, operation, acc, "MODULE_UNLOCK_OPERATION");
  }
  return acc;
}

// ---- entry and exit ----

int32_t coreEnterDriver(H* h, uint32_t operlocks, int32_t operation, bool* handleLocked) {
  // On entry the flag is a wish: true asks to return with the lock held. It is then set to false,
  // as nothing is held yet. After an error return the caller must not call coreExitDriver, since
  // the entry has been undone.
  const bool keepLock = *handleLocked;
  *handleLocked = false;
  if (!isValid(h)) {
    int32_t e = DRVR_ERR_INVALID_HANDLE;
    DC_REPORT(nullptr, e, operation, nullptr, "MODULE_ENTER_DRIVER");
    return e;
  }
  int32_t err = ensureLocked(h, handleLocked, operation, "MODULE_ENTER_DRIVER", kThisFile, __LINE__);
  if (err) return err;
  // Tested again after each wait, because another reset may start before this task has the lock
  // back.
  while (h->driverState & kEntryBlockMask) {
    // These states do not pass, so the call is refused. For the others the task sleeps until the
    // reset is over.
    if (h->driverState & (DRVRSTATE_CLOSED | DRVRSTATE_CLOSING | DRVRSTATE_EOF)) {
      err = coreDriverStateError(h);
      DC_REPORT(h, err, operation, nullptr, "MODULE_ENTER_DRIVER");
      int32_t e = coreUnlockHndl(h, handleLocked);
      DC_REPORT_MERGE(h, e, operation, err, "MODULE_ENTER_DRIVER");
      return err;
    }
    // Counted before the lock is released, so the task that ends the reset knows how many to wake.
    ++h->rstDrvrDelayCnt;
    err = coreUnlockHndl(h, handleLocked);
    if (err) {
      --h->rstDrvrDelayCnt;
      DC_REPORT(h, err, operation, nullptr, "MODULE_ENTER_DRIVER");
      return err;
    }
    err = coreWaitSemaphore(h->rstDrvrDelaySem, DRVR_CORE_TIMEOUT_MS);
    if (err) {
      DC_REPORT(h, err, operation, nullptr, "MODULE_ENTER_DRIVER");
      DC_CHECK(h, DRVR_ERR_NUM(err) != DRVR_ERR_IO_TIMEOUT);
      return err;
    }
    err = ensureLocked(h, handleLocked, operation, "MODULE_ENTER_DRIVER", kThisFile, __LINE__);
    if (err) return err;
  }
  // Raised before coreLockOper, which may release the lock while it waits. The count keeps a
  // closing task from freeing the handle meanwhile.
  ++h->driverUseCount;
  err = coreLockOper(h, operlocks, operation, handleLocked);
  if (err) {
    DC_REPORT(h, err, operation, nullptr, "MODULE_ENTER_DRIVER");
    int32_t e = decrementDriverUseCount(h, operation, handleLocked);
    DC_REPORT_MERGE(h, e, operation, err, "MODULE_ENTER_DRIVER");
    e = coreUnlockHndl(h, handleLocked);
    DC_REPORT_MERGE(h, e, operation, err, "MODULE_ENTER_DRIVER");
    return err;
  }
  if (keepLock) return 0;
  // If the unlock fails, the operation lock and the use count are given back, so a refused call
  // leaves no trace in the counters.
  err = coreUnlockHndl(h, handleLocked);
  if (err) {
    DC_REPORT(h, err, operation, nullptr, "MODULE_ENTER_DRIVER");
    int32_t e = coreUnlockOper(h, operlocks, operation, handleLocked);
    DC_REPORT_MERGE(h, e, operation, err, "MODULE_ENTER_DRIVER");
    e = decrementDriverUseCount(h, operation, handleLocked);
    DC_REPORT_MERGE(h, e, operation, err, "MODULE_ENTER_DRIVER");
    coreUnlockHndl(h, handleLocked);
    *handleLocked = false;
    return err;
  }
  return 0;
}

// Errors are merged into *error if given, and later steps run even if one fails. The caller must
// pass the same locks and operation as on entry.
void coreExitDriver(H* h, uint32_t operlocks, int32_t operation, int32_t* error,
                    bool* handleLocked) {
  int32_t local = 0;
  int32_t& acc = error ? *error : local;
  int32_t e = ensureLocked(h, handleLocked, operation, "MODULE_EXIT_DRIVER", kThisFile, __LINE__);
  DC_REPORT_MERGE(h, e, operation, acc, "MODULE_EXIT_DRIVER");
  e = coreUnlockOper(h, operlocks, operation, handleLocked);
  DC_REPORT_MERGE(h, e, operation, acc, "MODULE_EXIT_DRIVER");
  // After the operation lock, so a task woken by the last exit finds the operations free.
  e = decrementDriverUseCount(h, operation, handleLocked);
  DC_REPORT_MERGE(h, e, operation, acc, "MODULE_EXIT_DRIVER");
  // A disconnect noted while tasks were inside is carried out here, after this task has stopped
  // counting as a user.
  if (!isUsb(h) && (h->driverExitActions & DRVRSTATE_DISCONNECT)) {
    e = coreDisconnectDrvr(h, false, handleLocked);
    DC_REPORT_MERGE(h, e, operation, acc, "MODULE_EXIT_DRIVER");
  }
  if (*handleLocked) {
    e = coreUnlockHndl(h, handleLocked);
    DC_REPORT_MERGE(h, e, operation, acc, "MODULE_EXIT_DRIVER");
  }
}

// Returns with the handle lock held unless taking it failed. The caller must not be counted in
// driverUseCount itself, or it would wait for its own exit.
int32_t coreWaitAllExitDriver(H* h, int32_t operation, bool* handleLocked) {
  int32_t acc = ensureLocked(h, handleLocked, operation, "MODULE_WAITALL_EXIT_DRIVER", kThisFile, __LINE__);
  if (acc) return acc;
  if (h->driverUseCount > 0) {
    // Announced under the lock, so the last task out sees that someone is waiting.
    ++h->sigAllExitCnt;
    int32_t e = coreUnlockHndl(h, handleLocked);
    DC_REPORT_MERGE(h, e, operation, acc, "MODULE_WAITALL_EXIT_DRIVER");
    e = coreWaitSemaphore(h->sigAllExitSem, DRVR_CORE_TIMEOUT_MS);
    if (e) {
      const int32_t num = DRVR_ERR_NUM(e);
      DC_REPORT(h, e, operation, &acc, "MODULE_WAITALL_EXIT_DRIVER");
      DC_CHECK(h, num != DRVR_ERR_IO_TIMEOUT);
    }
    e = ensureLocked(h, handleLocked, operation, "MODULE_WAITALL_EXIT_DRIVER", kThisFile, __LINE__);
    coreReturnPriorityError(&e, &acc);
  }
  DC_CHECK(h, h->driverUseCount == 0);
  return acc;
}

// ---- serial-poll critical section ----

int32_t coreEnterSpollCritSect(H* h, bool fromInterrupt, bool* handleLocked, int32_t* state) {
  // A transport with its own pair of callbacks replaces the handle lock here, and it alone gives
  // *state a meaning.
  if (h->ops && h->ops->enterSpollCritSect)
    return h->ops->enterSpollCritSect(D(h), fromInterrupt, handleLocked, state);
  // State 1 means there is nothing to give back on exit, and state 2 that the lock was taken here.
  if (*handleLocked || fromInterrupt) {  // an interrupt routine takes no lock
    *state = 1;
    return 0;
  }
  const int32_t err = coreLockHndl(h, DRVR_CORE_TIMEOUT_MS, handleLocked);
  if (err) {
    *state = 1;
    DC_CHECK(h, DRVR_ERR_NUM(err) != DRVR_ERR_IO_TIMEOUT);
    return err;
  }
  *state = 2;
  return 0;
}

int32_t coreExitSpollCritSect(H* h, bool fromInterrupt, bool* handleLocked, int32_t* state) {
  if (h->ops && h->ops->exitSpollCritSect)
    return h->ops->exitSpollCritSect(D(h), fromInterrupt, handleLocked, state);
  int32_t err = 0;
  // A caller that came in with the lock, as coreSpollSet does, has state 1 and keeps it; only a
  // lock taken by the matching enter is released.
  if (*state == 2 && *handleLocked) err = coreUnlockHndl(h, handleLocked);
  *state = 0;
  return err;
}

}  // namespace drvrcore
