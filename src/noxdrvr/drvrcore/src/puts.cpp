// Driver core: output operations. Data goes straight to the transport; the core checks the
// driver state first, keeps MAV of the status byte (sockets/telnet) and flushes with END once
// the end of the program message has been parsed.
#include "src/noxdrvr/drvrcore/src/core_internal.h"

namespace drvrcore {
namespace {

// Carries response data from the application to the transport and stops it when an abort is
// wanted. Each put routine enters with the write lock, so a handle has one writer at a time, and
// since it returns nothing, failures show only through the error callback. abortOutput and a
// running writer meet through shared fields: the abort sets DRVRACT_ABORTOUTPUT and sigOutputDone
// and sleeps on abortedWriteSem, and the writer wakes it from coreUnlockOper through
// coreCheckAbortedWrite. The abort state then lasts until clearAbortOutput.
constexpr DrvrCoreFile kThisFile = kFilePuts;
constexpr int32_t kBlockUnlocked = 2048;  // larger blocks move without the handle lock

// The put routines below pass operation numbers from this range, which matches the write entry in
// coreUnlockOper.
bool isWriteOp(int32_t op) { return op >= 20 && op <= 24; }
bool isReadOp(int32_t op) { return op >= 14 && op <= 16; }

// Output is dropped while a disconnect, device clear, condition or output abort is pending.
void putDriverStateErrorChk(H* h, int32_t* error, int32_t operation) {
  // The order of the tests is the priority when several bits are set: with a disconnect and an
  // output abort both pending, DRVR_ERR_DISCONNECT is reported. With none set, *error stays as it
  // is.
  const uint32_t s = h->driverState;
  int32_t e = 0;
  if (s & DRVRSTATE_DISCONNECT) e = DRVR_ERR_DISCONNECT;
  else if (s & DRVRSTATE_DCAS) e = DRVR_ERR_DCAS;
  else if (isUsb(h) && (s & DRVRSTATE_INTERRUPTED)) e = DRVR_ERR_INTERRUPTED;
  else if (isUsb(h) && (s & DRVRSTATE_UNTERM)) e = DRVR_ERR_UNTERMINATED;
  else if (isUsb(h) && (s & DRVRSTATE_DEADLOCK)) e = DRVR_ERR_DEADLOCK;
  else if (s & DRVRACT_ABORTOUTPUT) e = DRVR_ERR_SYSTEM;
  if (e) DC_REPORT(h, e, operation, error, "putDriverStateErrorChk");
}

bool outputBlocked(const H* h) {
  // The three conditions occur only on USB; the mask covers them for both.
  return (h->driverState & kWriteCheckMask) != 0;
}

// Sets MAV before the first byte of a response (sockets/telnet). False when that failed.
bool setMav(H* h, int32_t operation, int32_t* error, bool* locked, const char* routine) {
  // Once MAV is set, the later bytes of the same response skip the serial-poll call.
  if (isUsb(h) || (h->statusByte & DRVR_STB_MAV)) return true;
  // Goes through the serial-poll code and not straight to statusByte, because MAV may be enabled
  // and then has to raise a service request.
  int32_t e = coreInternalSpollSet(h, DRVR_STB_MAV, false, operation, locked);
  if (e) {
    DC_REPORT(h, e, operation, error, routine);
    return false;
  }
  return true;
}

}  // namespace

void corePutChar(Drvr_Handle* dh, int16_t value) {
  H* h = C(dh);
  constexpr int32_t op = 20;
  bool locked = true;
  if (coreEnterDriver(h, DRVRLOCK_WRITE, op, &locked)) return;
  int32_t err = 0;
  if (outputBlocked(h)) {
    putDriverStateErrorChk(h, &err, op);
  } else if (setMav(h, op, &err, &locked, "MODULE_PUTCHAR")) {
    // A transport without this callback counts as success, here and for the other output
    // callbacks.
    int32_t e = h->ops->outputWord ? h->ops->outputWord(dh, value, &locked) : 0;
    if (e) {
      // A plain byte such as 65 never flushes here. A value of 256 or more does, provided the end
      // of the program message has been parsed.
      DC_REPORT(h, e, op, &err, "MODULE_PUTCHAR");
    } else if (!isUsb(h) && value > 255) {
      // outputWord may have released the lock, and both the EOM test and corePutFlush need it.
      e = ensureLocked(h, &locked, op, "MODULE_PUTCHAR", kThisFile, __LINE__);
      DC_REPORT_MERGE(h, e, op, err, "MODULE_PUTCHAR");
      if (!e && (h->driverState & DRVRSTATE_EOM)) {
        e = corePutFlush(h, op, true, &locked);
        DC_REPORT_MERGE(h, e, op, err, "MODULE_PUTCHAR");
      }
    }
  }
  coreExitDriver(h, DRVRLOCK_WRITE, op, &err, &locked);
}

void corePutBlock(Drvr_Handle* dh, const uint8_t* data, int32_t count) {
  H* h = C(dh);
  constexpr int32_t op = 21;
  bool locked = true;
  if (coreEnterDriver(h, DRVRLOCK_WRITE, op, &locked)) return;
  int32_t err = 0;
  // USB accepts a null pointer with a count of 0; the other transports refuse null whatever the
  // count. A valid pointer with a count of 0 or less does nothing.
  const bool refuseNull = isUsb(h) ? (data == nullptr && count > 0) : data == nullptr;
  if (refuseNull) {
    err = DRVR_ERR_PARAMETER;
    DC_REPORT(h, err, op, nullptr, "MODULE_PUTBLOCK");
  } else if (count >= 1) {
    if (outputBlocked(h)) {
      putDriverStateErrorChk(h, &err, op);
    } else if (setMav(h, op, &err, &locked, "MODULE_PUTBLOCK")) {
      int32_t e = 0;
      // 2048 bytes still go out under the handle lock, 2049 do not, so a long transfer does not
      // hold up status calls. The write lock stays taken, which keeps other writers out meanwhile.
      if (count > kBlockUnlocked && locked) {
        e = coreUnlockHndl(h, &locked);
        if (e) DC_REPORT(h, e, op, &err, "MODULE_PUTBLOCK");
      }
      if (!e) {
        e = h->ops->outputBuff ? h->ops->outputBuff(dh, data, count, &locked) : 0;
        if (e) DC_REPORT(h, e, op, &err, "MODULE_PUTBLOCK");
      }
    }
  }
  coreExitDriver(h, DRVRLOCK_WRITE, op, &err, &locked);
}

void corePutBlockUnbuff(Drvr_Handle* dh, const uint8_t* data, int32_t count) {
  // There is no separate path without buffering, and errors carry the operation number of
  // corePutBlock.
  corePutBlock(dh, data, count);
}

void corePutCall(Drvr_Handle* dh, void (*routine)(void*), void* argument) {
  H* h = C(dh);
  constexpr int32_t op = 23;
  bool locked = true;
  if (coreEnterDriver(h, DRVRLOCK_WRITE, op, &locked)) return;
  int32_t err = 0;
  if (!routine) {
    err = DRVR_ERR_PARAMETER;
    DC_REPORT(h, err, op, nullptr, "MODULE_PUTCALL");
  } else {
    // Blocked output is reported, but the routine is called all the same. It runs on this task
    // with the handle lock held, so a slow one delays other tasks that need the lock.
    if (outputBlocked(h)) putDriverStateErrorChk(h, &err, op);
    routine(argument);
  }
  coreExitDriver(h, DRVRLOCK_WRITE, op, &err, &locked);
}

void corePutWait(Drvr_Handle* dh) {
  H* h = C(dh);
  constexpr int32_t op = 24;
  bool locked = true;
  if (coreEnterDriver(h, DRVRLOCK_WRITE, op, &locked)) return;
  int32_t err = 0;
  // Sends nothing. Getting the write lock has already waited for an earlier writer; what remains
  // is to report a pending state.
  if (outputBlocked(h)) putDriverStateErrorChk(h, &err, op);
  coreExitDriver(h, DRVRLOCK_WRITE, op, &err, &locked);
}

int32_t corePutFlush(H* h, int32_t operation, bool end, bool* handleLocked) {
  constexpr const char* routine = "MODULE_PUTFLUSH";
  int32_t err = ensureLocked(h, handleLocked, operation, routine, kThisFile, __LINE__);
  if (err) return err;
  bool tookWriteLock = false;
  // A put operation already owns the write lock and has checked the state. A read operation must
  // take the lock, or its flush could mix with a writer's data; other operations go on without it.
  if (!isWriteOp(operation)) {
    if (outputBlocked(h)) {
      putDriverStateErrorChk(h, &err, operation);
      return err;
    }
    if (isReadOp(operation)) {
      err = coreLockOper(h, DRVRLOCK_WRITE, operation, handleLocked);
      if (err) {
        DC_REPORT(h, err, operation, nullptr, routine);
        return err;
      }
      tookWriteLock = true;
    }
  }
  // Cleared before the flush, so one parsed message leads to one END.
  if (end) h->driverState &= ~DRVRSTATE_EOM;
  int32_t e = h->ops->outputFlush ? h->ops->outputFlush(D(h), end, handleLocked) : 0;
  DC_REPORT_MERGE(h, e, operation, err, routine);
  // END completes the response, so no message is available any more.
  if (end && !isUsb(h)) {
    e = coreInternalSpollClear(h, DRVR_STB_MAV, false, operation, handleLocked);
    DC_REPORT_MERGE(h, e, operation, err, routine);
  }
  if (tookWriteLock) {
    e = coreUnlockOper(h, DRVRLOCK_WRITE, operation, handleLocked);
    DC_REPORT_MERGE(h, e, operation, err, routine);
  }
  return err;
}

// Blocks further output and, if asked, waits until the running writer is out. It tries to return
// with the handle lock held, even if it released the lock for the wait.
int32_t abortOutput(H* h, int32_t error, bool waitForWriter, int32_t operation,
                    bool* handleLocked) {
  constexpr const char* routine = "MODULE_ABORT_OUTPUT";
  int32_t err = ensureLocked(h, handleLocked, operation, routine, kThisFile, __LINE__);
  h->driverState |= DRVRACT_ABORTOUTPUT;
  // Waits only for a real put operation. When a read operation flushes, writeCurrentOp holds its
  // number, 14 to 16, and there is no wait.
  const bool wait = waitForWriter && *handleLocked && isWriteOp(h->writeCurrentOp);
  // Set before outputAbort, which may release the lock: a writer that finishes during that call
  // must already find the flag.
  if (wait) h->sigOutputDone = true;
  int32_t e = h->ops->outputAbort ? h->ops->outputAbort(D(h), error, handleLocked) : 0;
  DC_REPORT_MERGE(h, e, operation, err, routine);
  if (wait) {
    // The writer needs this lock to leave, so waiting with it held would end in the timeout.
    e = coreUnlockHndl(h, handleLocked);
    DC_REPORT_MERGE(h, e, operation, err, routine);
    e = coreWaitSemaphore(h->abortedWriteSem, DRVR_CORE_TIMEOUT_MS);
    if (e) {
      const int32_t num = DRVR_ERR_NUM(e);
      DC_REPORT(h, e, operation, &err, routine);
      if (num == DRVR_ERR_IO_TIMEOUT)
        inet_assertFailed("DRVR_ERR_NUM(abortErr) != DRVR_ERR_IO_TIMEOUT", srcFile(h, kThisFile), __LINE__);
    }
  }
  e = ensureLocked(h, handleLocked, operation, routine, kThisFile, __LINE__);
  coreReturnPriorityError(&e, &err);
  return err;
}

int32_t coreCheckAbortedWrite(H* h) {
  // The flag is taken back before the release, so one abort gets one wake-up and an ordinary
  // writer leaves the semaphore alone.
  if (!h->sigOutputDone) return 0;
  h->sigOutputDone = false;
  return coreReleaseSemaphore(h->abortedWriteSem, 1);
}

int32_t clearAbortOutput(H* h, int32_t operation, bool* handleLocked) {
  constexpr const char* routine = "MODULE_CLEAR_ABORT_OUTPUT";
  // Here DRVR_ERR_HANDLED says that no abort was pending, not that something failed.
  if (!(h->driverState & DRVRACT_ABORTOUTPUT)) return DRVR_ERR_HANDLED;
  int32_t err = h->ops->outputAbortClear ? h->ops->outputAbortClear(D(h), handleLocked) : 0;
  if (err) DC_REPORT(h, err, operation, nullptr, routine);
  int32_t e = ensureLocked(h, handleLocked, operation, routine, kThisFile, __LINE__);
  coreReturnPriorityError(&e, &err);
  // Cleared last, so writers stay blocked until the transport has finished its own clean-up.
  h->driverState &= ~DRVRACT_ABORTOUTPUT;
  return err;
}

int32_t coreDiscardOutput(H* h, int32_t operation, bool* handleLocked) {
  constexpr const char* routine = "MODULE_DISCARDOUTPUT";
  int32_t err = 0;
  if (!isUsb(h) && (h->statusByte & DRVR_STB_MAV)) {
    int32_t e = coreInternalSpollClear(h, DRVR_STB_MAV, false, operation, handleLocked);
    DC_REPORT_MERGE(h, e, operation, err, routine);
  }
  int32_t e = h->ops->outputDiscard ? h->ops->outputDiscard(D(h), operation, handleLocked) : 0;
  DC_REPORT_MERGE(h, e, operation, err, routine);
  e = ensureLocked(h, handleLocked, operation, routine, kThisFile, __LINE__);
  coreReturnPriorityError(&e, &err);
  // Without this, a later corePutChar could still flush an END for the response just dropped.
  h->driverState &= ~DRVRSTATE_EOM;
  return err;
}

}  // namespace drvrcore
