// Driver core: driver actions (device clear, end-of-file terminate, disconnect, reset), the
// mechanism that lets them run one at a time in arrival order, and the shared abort of input
// and output.
#include "src/noxdrvr/drvrcore/src/core_internal.h"

namespace drvrcore {
namespace {

// Runs driver-wide actions on a handle one after another and carries out their work. An action
// checks the handle, takes its lock, claims bits in driverState through coreStartDrvrAction, does
// its part, largely through abortInputOutput, and gives the bits back through coreEndDrvrAction,
// which wakes one waiter. The lock is dropped around callbacks and waits; the claimed bits hold
// the action's place meanwhile. driverState and the two waiting counts are shared and belong to
// the handle lock. Once an action has started, errors are gathered in acc and the remaining steps
// still run, so that its end is reached.
constexpr DrvrCoreFile kThisFile = kFileUtil;

// Describes how an action meets others: a state bit in errMask refuses it, a bit in the wait mask
// makes it queue, and bits is what it adds to driverState once it may run. The refusal is tested
// first, so a bit in both masks refuses.
struct ActionDesc {
  uint32_t bits;
  uint32_t waitTelsock, waitUsb;
  uint32_t errMask;
  int32_t operation;
  const char* routine;
};

constexpr ActionDesc kDisconnect{DRVRACT_DISCONNECT, 0x11E10, 0x11E10, 0x101, 3, "MODULE_DISCONNECTDRVR"};
// On USB three more bits make the action wait: 0x1F810 is 0x11810 plus 0xE000. The same difference
// holds for the release, the end-of-file action and the reset, while the disconnect waits on equal
// masks.
constexpr ActionDesc kDevclrReport{DRVRACT_DEVCLR_REPORT, 0x11810, 0x1F810, 0x707, 4, "MODULE_DEVCLR_REPORT"};
// Here 0x10010 is part of errMask instead of the wait masks, so a state in which a report would
// queue makes a release fail at once.
constexpr ActionDesc kDevclrRelease{DRVRACT_DEVCLR_RELEASE, 0x1800, 0xF800, 0x10717, 5, "MODULE_DEVCLR_RELEASE"};
// Starting this action also sets DRVRSTATE_EOF, which is a state and not an action bit.
// coreEOFterminate ends only DRVRACT_EOFTERM, so the state outlives the action.
constexpr ActionDesc kEofTerm{DRVRACT_EOFTERM | DRVRSTATE_EOF, 0x11810, 0x1F810, 0x707, 41, "MODULE_EOFTERMINATE"};
// 0x303 lacks the bits 0x404 that are in the 0x707 of the end-of-file action, so a reset can start
// in states that refuse that action.
constexpr ActionDesc kReset{DRVRACT_RESET, 0x11C10, 0x1FC10, 0x303, 43, "MODULE_RESETDRIVER"};

uint32_t waitMask(const H* h, const ActionDesc& a) { return isUsb(h) ? a.waitUsb : a.waitTelsock; }

int32_t start(H* h, const ActionDesc& a, bool noWait, bool* locked) {
  return coreStartDrvrAction(h, a.bits, waitMask(h, a), a.errMask, noWait, a.operation, locked);
}

// The report gets a null handle, because nothing in an invalid one may be used, and works on a
// local copy; the constant is returned whatever the report leaves in it.
int32_t invalidHandle(int32_t operation, const char* routine) {
  int32_t e = DRVR_ERR_INVALID_HANDLE;
  DC_REPORT(nullptr, e, operation, nullptr, routine);
  return DRVR_ERR_INVALID_HANDLE;
}

}  // namespace

// Claims the action bits, or waits on actionDelaySem until it can. On success the handle is locked
// and the bits are set, except with noWait, and the caller owes one coreEndDrvrAction.
// actionDelayCnt counts waiters that still need a wake-up; actionRestartCnt counts them until they
// hold the lock again.
int32_t coreStartDrvrAction(H* h, uint32_t action, uint32_t waitMaskBits, uint32_t errMask,
                            bool noWait, int32_t operation, bool* handleLocked) {
  constexpr const char* routine = "MODULE_STARTDRVRACTION";
  int32_t result = ensureLocked(h, handleLocked, operation, routine, kThisFile, __LINE__);
  if (result) return result;
  bool restarted = false;
  for (;;) {
    const uint32_t hit = h->driverState & errMask;
    // An action that queued before the close began is let through when closing is the only
    // refusing bit. A newcomer is refused, and so is a woken action if another error bit is set as
    // well.
    if (hit && !(restarted && hit == DRVRSTATE_CLOSING)) {
      result = coreDriverStateError(h);
      DC_REPORT(h, result, operation, nullptr, routine);
      // This action has used up a wake-up and will not reach coreEndDrvrAction, so it passes the
      // wake-up on. Otherwise those queued behind it would stay asleep.
      if (restarted && h->actionDelayCnt > 0) {
        --h->actionDelayCnt;
        int32_t e = coreReleaseSemaphore(h->actionDelaySem, 1);
        DC_REPORT_MERGE(h, e, operation, result, routine);
      }
      break;
    }
    // Returns success without setting the action bits, so a caller that passed noWait must not end
    // the action.
    if (noWait) {
      result = 0;
      break;
    }
    // A newcomer queues even when no wait bit is set, as long as someone is on the way back.
    // Example: A runs and B waits, both counts are 1; A ends and actionDelayCnt drops to 0, but
    // actionRestartCnt stays 1 until B has the lock, so C cannot slip in before B.
    if (!(h->driverState & waitMaskBits) && (restarted || h->actionRestartCnt == 0)) {
      h->driverState |= action;
      result = 0;
      break;
    }
    restarted = true;
    // Counted before the lock is dropped, so an action that ends between the unlock and the wait
    // already sees this waiter and releases the semaphore for it.
    ++h->actionDelayCnt;
    ++h->actionRestartCnt;
    int32_t e = coreUnlockHndl(h, handleLocked);
    if (!e) {
      e = coreWaitSemaphore(h->actionDelaySem, DRVR_CORE_TIMEOUT_MS);
      const int32_t num = DRVR_ERR_NUM(e);
      if (e) DC_REPORT(h, e, operation, nullptr, routine);
      if (num == DRVR_ERR_IO_TIMEOUT)
        inet_assertFailed("DRVR_ERR_NUM(startErr) != DRVR_ERR_IO_TIMEOUT", srcFile(h, kThisFile), __LINE__);
      int32_t e2 = ensureLocked(h, handleLocked, operation, routine, kThisFile, __LINE__);
      coreReturnPriorityError(&e2, &e);
    }
    --h->actionRestartCnt;
    if (e) {
      DC_REPORT(h, e, operation, nullptr, routine);
      result = e;
      break;
    }
  }
  // The caller goes on to use the handle or unlock it, also after an error, so the lock is taken
  // again on every way out of the loop.
  int32_t e = ensureLocked(h, handleLocked, operation, routine, kThisFile, __LINE__);
  coreReturnPriorityError(&e, &result);
  return result;
}

// Clears the given bits and wakes at most one waiter, which then tests the state anew. The bits
// may be fewer or more than those the start had set.
int32_t coreEndDrvrAction(H* h, uint32_t action, int32_t operation, bool* handleLocked) {
  constexpr const char* routine = "MODULE_ENDDRVRACTION";
  int32_t result = ensureLocked(h, handleLocked, operation, routine, kThisFile, __LINE__);
  if (!isUsb(h)) DC_CHECK(h, (h->driverState & action) != 0);
  h->driverState &= ~action;
  if (h->actionDelayCnt > 0) {
    // The count is lowered here and not by the waiter. Two ends in a row with one waiter thus
    // release the semaphore once: the second finds 0.
    --h->actionDelayCnt;
    int32_t e = coreReleaseSemaphore(h->actionDelaySem, 1);
    DC_REPORT_MERGE(h, e, operation, result, routine);
  }
  return result;
}

// Lets the actions that were queued before a close run out, with the caller itself taking a place
// in the queue. With one waiter the count goes 1, 0 (woken), 1 (the caller); when that action ends
// it releases the caller, which finds both counts at 0 and leaves.
int32_t coreWaitDelayedActions(H* h, int32_t operation, bool* handleLocked) {
  constexpr const char* routine = "MODULE_CLOSEROUTINE";
  int32_t result = ensureLocked(h, handleLocked, operation, routine, kThisFile, __LINE__);
  if (result) return result;
  // An action that had waited before the close began passes the closing state when it is woken,
  // so it may still be queued (counted in actionDelayCnt) or on its way back to the handle lock
  // (counted in actionRestartCnt). The caller hands the wake-up on and queues behind it until
  // none is left; every such action ends or fails by passing a wake-up on, which reaches it.
  while (h->actionDelayCnt > 0 || h->actionRestartCnt > 0) {
    int32_t e = 0;
    if (h->actionDelayCnt > 0) {
      --h->actionDelayCnt;
      e = coreReleaseSemaphore(h->actionDelaySem, 1);
    }
    if (!e) {
      // The caller counts itself in actionDelayCnt only. In actionRestartCnt it would keep its own
      // loop from ending.
      ++h->actionDelayCnt;
      e = coreUnlockHndl(h, handleLocked);
      // Without the unlock there will be no wait, so the caller takes its own place back and no
      // wake-up is spent on it.
      if (e) --h->actionDelayCnt;
    }
    if (!e) {
      e = coreWaitSemaphore(h->actionDelaySem, DRVR_CORE_TIMEOUT_MS);
      if (DRVR_ERR_NUM(e) == DRVR_ERR_IO_TIMEOUT)
        inet_assertFailed("DRVR_ERR_NUM(closeErr) != DRVR_ERR_IO_TIMEOUT",
                          srcFile(h, kThisFile), __LINE__);
      int32_t e2 = ensureLocked(h, handleLocked, operation, routine, kThisFile, __LINE__);
      coreReturnPriorityError(&e2, &e);
    }
    if (e) {
      DC_REPORT(h, e, operation, nullptr, routine);
      if (!result) result = e;
      break;
    }
  }
  int32_t e = ensureLocked(h, handleLocked, operation, routine, kThisFile, __LINE__);
  coreReturnPriorityError(&e, &result);
  return result;
}

// Aborts either or both directions and then, as asked, waits for the operation in progress,
// discards data and clears the abort, in that order. A failing step is merged into acc and the
// next still runs. The lock may be dropped and retaken on the way, so the caller must not rely on
// state it read before.
int32_t abortInputOutput(H* h, int32_t reason, bool abortIn, bool waitIn, bool discardIn,
                         bool clearIn, bool abortOut, bool waitOut, bool discardOut,
                         bool clearOut, int32_t operation, bool* handleLocked) {
  constexpr const char* routine = "abortInputOutput";
  usbTracex(h, "usb_coreAbortInputOutput,reason", static_cast<uint32_t>(reason));
  int32_t acc = ensureLocked(h, handleLocked, operation, routine, kThisFile, __LINE__);
  int32_t e;
  // Both directions are aborted before waiting for either, so a reader that waits behind a
  // blocked writer (a read that flushes output) is never waited for while that writer still
  // blocks. The handle lock is held from marking a waiter to the wait.
  const bool waitReader = abortIn && waitIn && *handleLocked && h->readCurrentOp >= 14 &&
                          h->readCurrentOp <= 16;
  const bool waitWriter = abortOut && waitOut && *handleLocked && h->writeCurrentOp >= 20 &&
                          h->writeCurrentOp <= 24;
  // Marked only when an operation in the given range is in progress. With none, nothing is marked
  // and the wait below is skipped.
  if (waitReader) h->sigInputDone = true;
  if (waitWriter) h->sigOutputDone = true;
  if (abortIn) {
    e = coreAbortInput(h, reason, false, operation, handleLocked);
    DC_REPORT_MERGE(h, e, operation, acc, routine);
  }
  if (abortOut) {
    e = abortOutput(h, reason, false, operation, handleLocked);
    DC_REPORT_MERGE(h, e, operation, acc, routine);
  }
  // The null entries stand for directions without a marked operation. Each wait drops the lock,
  // since holding it would block the very operation that is to finish, and takes it again before
  // the next entry.
  for (inet_SemaphoreHandle sem : {waitReader ? h->abortedReadSem : nullptr,
                                   waitWriter ? h->abortedWriteSem : nullptr}) {
    if (!sem) continue;
    e = coreUnlockHndl(h, handleLocked);
    DC_REPORT_MERGE(h, e, operation, acc, routine);
    e = coreWaitSemaphore(sem, DRVR_CORE_TIMEOUT_MS);
    if (e) {
      const int32_t num = DRVR_ERR_NUM(e);
      DC_REPORT(h, e, operation, &acc, routine);
      if (num == DRVR_ERR_IO_TIMEOUT)
        inet_assertFailed("DRVR_ERR_NUM(abortErr) != DRVR_ERR_IO_TIMEOUT", srcFile(h, kThisFile), __LINE__);
    }
    e = ensureLocked(h, handleLocked, operation, routine, kThisFile, __LINE__);
    DC_REPORT_MERGE(h, e, operation, acc, routine);
  }
  if (discardIn) {
    e = coreDiscardInput(h, operation, handleLocked);
    DC_REPORT_MERGE(h, e, operation, acc, routine);
  }
  if (clearIn) {
    e = coreClearAbortInput(h, operation, handleLocked);
    // DRVR_ERR_HANDLED from clearing an abort is not counted as a failure, here and for the output
    // below.
    if (DRVR_ERR_NUM(e) != DRVR_ERR_HANDLED) DC_REPORT_MERGE(h, e, operation, acc, routine);
  }
  if (discardOut) {
    e = coreDiscardOutput(h, operation, handleLocked);
    DC_REPORT_MERGE(h, e, operation, acc, routine);
  }
  if (clearOut) {
    e = clearAbortOutput(h, operation, handleLocked);
    if (DRVR_ERR_NUM(e) != DRVR_ERR_HANDLED) DC_REPORT_MERGE(h, e, operation, acc, routine);
  }
  return acc;
}

// Both directions are aborted; discarding a direction also waits for its operation in progress.
static int32_t abortBoth(H* h, int32_t reason, bool discardIn, bool clearIn, bool discardOut,
                         bool clearOut, int32_t operation, bool* handleLocked) {
  return abortInputOutput(h, reason, true, discardIn, discardIn, clearIn, true, discardOut,
                          discardOut, clearOut, operation, handleLocked);
}

// Enters the device clear state, tells the registered callback and aborts both directions. The
// aborts are not cleared here; coreDevclrRelease does that. Without lockFirst the lock is taken
// inside the start.
int32_t coreDevclrReport(H* h, bool lockFirst) {
  const ActionDesc& a = kDevclrReport;
  if (!isValid(h)) return invalidHandle(a.operation, a.routine);
  usbTrace(h, "usb_coreDevclrReport");
  bool locked = false;
  int32_t acc = 0;
  if (lockFirst) {
    acc = ensureLocked(h, &locked, a.operation, a.routine, kThisFile, __LINE__);
    if (acc) return acc;
  }
  acc = start(h, a, false, &locked);
  if (acc) {
    DC_REPORT(h, acc, a.operation, nullptr, a.routine);
    coreUnlockHndl(h, &locked);
    return acc;
  }
  int32_t e;
  // Example: a second clear before the release raises dcasPendingCnt to 1 and makes no callback.
  // The release lowers it to 0 and calls this function once more.
  if (h->driverState & DRVRSTATE_DCAS) {
    // Not yet released: count it; the release reports it again.
    ++h->dcasPendingCnt;
    e = coreEndDrvrAction(h, a.bits, a.operation, &locked);
    DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
    e = coreUnlockHndl(h, &locked);
    DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
    return acc;
  }
  h->driverState |= DRVRSTATE_DCAS;
  // Callback and argument are read as a pair under the lock, because the call itself is made after
  // the unlock.
  const Drvr_DCASNotify notify = h->dcasNotify;
  void* const notifyData = h->dcasNotifyData;
  // Started before the lock is dropped and completed after the callback, so the sync spans the
  // whole time in which the callback may be running.
  e = coreStartSync(h, h->dcasSync, &locked);
  DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  if (h->ops->deviceClearExt) {
    e = h->ops->deviceClearExt(D(h), 1, &locked);
    DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  }
  e = coreUnlockHndl(h, &locked);
  DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  if (notify) notify(notifyData);
  e = coreCompleteSync(h, h->dcasSync, &locked);
  DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  e = abortBoth(h, DRVR_ERR_DCAS, true, false, true, false, a.operation, &locked);
  DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  e = coreEndDrvrAction(h, a.bits, a.operation, &locked);
  DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  e = coreUnlockHndl(h, &locked);
  DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  return acc;
}

// Ends the device clear state: clears both aborts, drops the bits of kReleaseMask and repeats the
// report if another clear was counted meanwhile. A null handleLocked means that the caller has no
// lock flag of its own, and a local one is used.
int32_t coreDevclrRelease(H* h, bool* handleLocked) {
  const ActionDesc& a = kDevclrRelease;
  if (!isValid(h)) return invalidHandle(a.operation, a.routine);
  bool local = false;
  bool* locked = handleLocked ? handleLocked : &local;
  int32_t acc = ensureLocked(h, locked, a.operation, a.routine, kThisFile, __LINE__);
  if (acc) return acc;
  acc = start(h, a, false, locked);
  if (acc) {
    // A release that cannot start still drops the state bits and forgets the counted clears, so
    // none is reported later.
    h->driverState &= ~kReleaseMask;
    h->dcasPendingCnt = 0;
    DC_REPORT(h, acc, a.operation, nullptr, a.routine);
    return acc;
  }
  int32_t e;
  // A release with no device clear to release yields a state error, but the action has started and
  // must be ended before returning.
  if (!(h->driverState & DRVRSTATE_DCAS)) {
    h->dcasPendingCnt = 0;
    e = coreDriverStateError(h);
    DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
    e = coreEndDrvrAction(h, a.bits, a.operation, locked);
    DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
    return acc;
  }
  e = abortBoth(h, DRVR_ERR_DCAS, true, true, true, true, a.operation, locked);
  DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  bool again = false;
  if (h->dcasPendingCnt > 0) {
    --h->dcasPendingCnt;
    again = true;
  }
  h->driverState &= ~kReleaseMask;
  if (h->ops->deviceClearExt) {
    e = h->ops->deviceClearExt(D(h), 0, locked);
    DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  }
  e = coreEndDrvrAction(h, a.bits, a.operation, locked);
  DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  // The repeat comes after this action has ended, because coreDevclrReport starts an action of its
  // own. The unlock comes first because that function takes the lock with its own flag.
  if (again) {
    e = coreUnlockHndl(h, locked);
    DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
    e = coreDevclrReport(h, true);
    DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  }
  return acc;
}

// Aborts both directions with DRVR_ERR_ABORT_EOF and discards their data. The aborts are left
// uncleared.
int32_t coreEOFterminate(H* h) {
  const ActionDesc& a = kEofTerm;
  if (!isValid(h)) return invalidHandle(a.operation, a.routine);
  bool locked = false;
  int32_t acc = ensureLocked(h, &locked, a.operation, a.routine, kThisFile, __LINE__);
  if (acc) return acc;
  acc = start(h, a, false, &locked);
  if (acc) {
    DC_REPORT(h, acc, a.operation, nullptr, a.routine);
    coreUnlockHndl(h, &locked);
    return acc;
  }
  h->eofTermChar = LEX_EOF;
  int32_t e = abortBoth(h, DRVR_ERR_ABORT_EOF, true, false, true, false, a.operation, &locked);
  DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  e = coreEndDrvrAction(h, DRVRACT_EOFTERM, a.operation, &locked);
  DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  e = coreUnlockHndl(h, &locked);
  DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  return acc;
}

// Marks the driver disconnected, calls the connect callout and aborts output, or with deferred set
// leaves the last two to a later call. deferred is passed on as noWait, so that path claims no
// action bits and has none to end.
int32_t coreDisconnectDrvr(H* h, bool deferred, bool* handleLocked) {
  const ActionDesc& a = kDisconnect;
  bool local = false;
  bool* locked = handleLocked ? handleLocked : &local;
  if (!isValid(h)) return invalidHandle(a.operation, a.routine);
  // A lock the caller already held stays held on return; one taken here is given back.
  const bool tookLock = !*locked;
  int32_t acc = ensureLocked(h, locked, a.operation, a.routine, kThisFile, __LINE__);
  if (acc) return acc;
  int32_t e = start(h, a, deferred, locked);
  if (e) {
    DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
    h->driverExitActions &= ~DRVRSTATE_DISCONNECT;
  } else {
    const bool pendingDeferred = (h->driverExitActions & DRVRSTATE_DISCONNECT) != 0;
    // Nothing is left to do if the disconnect was already carried out, or if a deferred one is
    // asked for again. A direct call that finds a deferred one pending takes the other branch,
    // although DRVRSTATE_DISCONNECT is already set, and carries it out.
    if (((h->driverState & DRVRSTATE_DISCONNECT) && !pendingDeferred) ||
        (deferred && pendingDeferred)) {
      if (!deferred) {
        e = coreEndDrvrAction(h, a.bits, a.operation, locked);
        DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
      }
    } else {
      h->driverState |= DRVRSTATE_DISCONNECT;
      e = coreStartSync(h, h->disconnectSync, locked);
      DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
      if (deferred) {
        // The operation in progress carries it out when it leaves the driver.
        h->driverExitActions |= DRVRSTATE_DISCONNECT;
      } else {
        h->driverExitActions &= ~DRVRSTATE_DISCONNECT;
        const Drvr_ConnectCallout callout = h->connectCallout;
        void* const data = h->connectCalloutData;
        e = coreUnlockHndl(h, locked);
        DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
        if (callout) {
          e = callout(D(h), 0, data);
          DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
        }
        e = coreCompleteSync(h, h->disconnectSync, locked);
        DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
        // Input is aborted but neither waited for nor discarded, so coreDiscardInput is not
        // called; output is waited for and discarded.
        e = abortBoth(h, DRVR_ERR_DISCONNECT, false, false, true, false, a.operation, locked);
        DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
        e = coreEndDrvrAction(h, a.bits, a.operation, locked);
        DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
      }
    }
  }
  if (tookLock && *locked) {
    e = coreUnlockHndl(h, locked);
    DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  }
  return acc;
}

// Brings the handle back to its idle state: aborts, discards and clears both directions, waits
// until operations have left the driver, then sets counters, current operations and saved
// characters to their start values.
int32_t coreResetDriver(H* h, int16_t termChar) {
  const ActionDesc& a = kReset;
  if (!isValid(h)) return invalidHandle(a.operation, a.routine);
  bool locked = false;
  int32_t acc = ensureLocked(h, &locked, a.operation, a.routine, kThisFile, __LINE__);
  if (acc) return acc;
  acc = start(h, a, false, &locked);
  if (acc) {
    DC_REPORT(h, acc, a.operation, nullptr, a.routine);
    coreUnlockHndl(h, &locked);
    return acc;
  }
  // A termChar of 4 is used as 4, while 0 or -1 gives LEX_EOF. The value holds during the abort
  // and the wait; the field goes back to LEX_EOF below.
  h->eofTermChar = termChar >= 1 ? termChar : LEX_EOF;
  int32_t e;
  if (h->ops->resetDriverExt) {
    e = h->ops->resetDriverExt(D(h), 1, &locked);
    DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  }
  e = abortBoth(h, DRVR_ERR_ABORT_RESET, true, true, true, true, a.operation, &locked);
  DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  // Has to come before the fields are set, since an operation still inside the driver uses these
  // counters and buffer pointers.
  e = coreWaitAllExitDriver(h, a.operation, &locked);
  DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  DC_CHECK(h, h->driverUseCount == 0);
  DC_CHECK(h, h->sigAllExitCnt == 0);
  DC_CHECK(h, h->readWaitCnt == 0);
  DC_CHECK(h, h->writeWaitCnt == 0);
  DC_CHECK(h, h->statctrlWaitCnt == 0);
  DC_CHECK(h, h->readCurrentOp == DRVROP_NONE);
  DC_CHECK(h, h->writeCurrentOp == DRVROP_NONE);
  DC_CHECK(h, h->statctrlCurrentOp == DRVROP_NONE);
  DC_CHECK(h, !h->sigInputDone);
  DC_CHECK(h, !h->sigOutputDone);
  h->driverUseCount = 0;
  h->driverExitActions = 0;
  h->dcasPendingCnt = 0;
  h->disconnectSeen = false;
  h->sigAllExitCnt = 0;
  h->readCurrentOp = h->writeCurrentOp = h->statctrlCurrentOp = DRVROP_NONE;
  h->readWaitCnt = h->writeWaitCnt = h->statctrlWaitCnt = 0;
  h->sigOutputDone = h->sigInputDone = false;
  h->savedNextChar = h->savedGetChar = h->savedRelChar = LEX_INVALID_CHAR;
  h->savedCharFlags = 0;
  h->getBufferStart = nullptr;
  h->getCountStart = h->getCount = -1;
  h->getBytePtr = nullptr;
  h->getWordPtr = nullptr;
  h->getBufferIsBytes = false;
  h->getBufferEnd = false;
  h->eofTermChar = LEX_EOF;
  if (h->ops->resetDriverExt) {
    e = h->ops->resetDriverExt(D(h), 0, &locked);
    DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  }
  // Clears a wider mask than a.bits. It includes 0x4, one of the bits that refuse an end-of-file
  // action but not a reset, so the reset also ends that state.
  e = coreEndDrvrAction(h, 0x100EC, a.operation, &locked);
  DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  if (h->rstDrvrDelayCnt > 0) {
    // Wakes all waiters at once: with a count of 3 the semaphore is released three times. This
    // follows the end of the action, so they no longer find it running.
    e = coreReleaseSemaphore(h->rstDrvrDelaySem, h->rstDrvrDelayCnt);
    h->rstDrvrDelayCnt = 0;
    DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  }
  e = coreUnlockHndl(h, &locked);
  DC_REPORT_MERGE(h, e, a.operation, acc, a.routine);
  return acc;
}

}  // namespace drvrcore
