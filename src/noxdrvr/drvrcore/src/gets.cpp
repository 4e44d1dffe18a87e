// Driver core: input operations. The transport lends the core one piece of its received input
// at a time (a lease of bytes, or of 16-bit words that may hold pseudo-characters); the core
// hands the elements out, marks message ends and turns every condition and failure into a
// pseudo-character.
#include "src/noxdrvr/drvrcore/src/core_internal.h"

#include <cstring>

namespace drvrcore {
namespace {

constexpr DrvrCoreFile kThisFile = kFileGets;
constexpr int32_t kBlockUnlocked = 2048;

bool isReadOp(int32_t op) { return op >= 14 && op <= 16; }

bool isMild(int32_t n) {
  switch (n) {
    case 0: case 1: case 5: case 6: case 8: case 11: case 12: case 21: case 29:
    case 32: case 33: case 34: case 35: case 36:
      return true;
    default:
      return false;
  }
}

void resetLease(H* h) {
  h->getBufferStart = nullptr;
  h->getCountStart = -1;
  h->getCount = -1;
  h->getBytePtr = nullptr;
  h->getWordPtr = nullptr;
  h->getBufferIsBytes = false;
  h->getBufferEnd = false;
}

void withhold(H* h, int16_t c) {
  h->savedNextChar = c;
  h->savedCharFlags |= GET_NEXTCHAR_PENDING;
}

// Decides whether a read must end and with which character. `incoming` is an error the read
// met (0 for none); on a stop the chosen character is written to *ch.
bool getDriverStateErrorChk(H* h, int32_t incoming, int16_t* ch, int32_t operation,
                            bool* locked) {
  constexpr const char* routine = "getDriverStateErrorChk";
  int32_t acc = ensureLocked(h, locked, operation, routine, kThisFile, __LINE__);
  int32_t in = incoming;
  const int32_t inNum = DRVR_ERR_NUM(in);
  const bool usb = isUsb(h);
  if (in != 0) {
    const uint32_t s = h->driverState;
    const bool explained =
        (s & (DRVRSTATE_CLOSED | DRVRSTATE_CLOSING | DRVRSTATE_DISCONNECT | DRVRSTATE_EOF |
              DRVRACT_RESET)) != 0;
    // An incoming condition error whose own flag is clear: another state may explain the end.
    bool ownFlagClear = false;
    if (inNum == DRVR_ERR_DCAS) ownFlagClear = !(s & DRVRSTATE_DCAS);
    if (usb && inNum == DRVR_ERR_UNTERMINATED) ownFlagClear = !(s & DRVRSTATE_UNTERM);
    if (usb && inNum == DRVR_ERR_INTERRUPTED) ownFlagClear = !(s & DRVRSTATE_INTERRUPTED);
    const bool silent = ownFlagClear && explained;
    if (usb && ownFlagClear && !explained) usbTrace(h, "getDrvStateErrCk,DCAS/MEPE err before state");
    if (silent) {
      if (in > 0) in = -in;  // the other condition explains the end
    } else {
      DC_REPORT(h, in, operation, &acc, routine);
    }
    if (!usb && inNum == DRVR_ERR_DISCONNECT && !h->disconnectSeen) {
      if (!(h->driverState & DRVRSTATE_DISCONNECT)) {
        int32_t e = coreDisconnectDrvr(h, true, locked);
        DC_REPORT_MERGE(h, e, operation, acc, routine);
      }
      h->disconnectSeen = true;
    }
  }

  bool stop = false;
  int16_t chosen = LEX_INVALID_CHAR;
  for (int pass = 1;; ++pass) {
    int32_t passErr = 0;
    const uint32_t s = h->driverState;
    bool again = false;
    auto waitFor = [&](Drvr_Sync* sync) {
      passErr = coreWaitSync(h, sync, DRVR_CORE_TIMEOUT_MS, locked);
      if (DRVR_ERR_NUM(passErr) == DRVR_ERR_IO_TIMEOUT)
        inet_assertFailed("DRVR_ERR_NUM(waitErr) != DRVR_ERR_IO_TIMEOUT", srcFile(h, kThisFile), __LINE__);
      if (!*locked) {
        int32_t e = ensureLocked(h, locked, operation, routine, kThisFile, __LINE__);
        coreReturnPriorityError(&e, &passErr);
      }
      again = true;
    };
    auto stopWith = [&](int16_t c, int32_t err) {
      stop = true;
      chosen = c;
      if (inNum != err) passErr = err;
    };
    if (!(s & kReadLoopMask)) {
      break;
    } else if (s & (DRVRSTATE_CLOSED | DRVRSTATE_CLOSING)) {
      stopWith(LEX_EOF, DRVR_ERR_INVALID_HANDLE);
    } else if (!usb && (s & DRVRSTATE_DISCONNECT) && (h->disconnectSeen || in != 0)) {
      h->disconnectSeen = true;
      if (pass == 1) waitFor(h->disconnectSync);
      else stopWith(LEX_EOF, DRVR_ERR_DISCONNECT);
    } else if (s & DRVRACT_RESET) {
      stopWith(h->eofTermChar, DRVR_ERR_ABORT_RESET);
    } else if (s & DRVRSTATE_EOF) {
      stopWith(h->eofTermChar, DRVR_ERR_ABORT_EOF);
    } else if (s & DRVRSTATE_DCAS) {
      if (pass == 1) {
        waitFor(h->dcasSync);
      } else {
        if (h->savedRelChar == LEX_INVALID_CHAR) h->savedRelChar = LEX_DCAS;
        stopWith(LEX_DCAS, DRVR_ERR_DCAS);
      }
    } else if (usb && (s & DRVRSTATE_INTERRUPTED)) {
      if (pass == 1) {
        waitFor(h->interrSync);
      } else {
        h->savedRelChar = LEX_INTERRUPT;
        usbTracex(h, "getDrvStateErrCk,INTERRUPTED,ret LEX_INTERRUPT,driverState", s);
        stopWith(LEX_INTERRUPT, DRVR_ERR_INTERRUPTED);
      }
    } else if (usb && (s & DRVRSTATE_UNTERM)) {
      if (pass == 1) {
        waitFor(h->untermSync);
      } else {
        h->savedRelChar = LEX_UNTERM;
        usbTracex(h, "getDrvStateErrCk,UNTERMINATED,ret LEX_UNTERM,driverState", s);
        stopWith(LEX_UNTERM, DRVR_ERR_UNTERMINATED);
      }
    } else if ((s & DRVRACT_ABORTINPUT) && !(s & DRVRSTATE_DISCONNECT)) {
      stopWith(LEX_EOF, DRVR_ERR_SYSTEM);
    } else if (!usb && (s & DRVRSTATE_EOM) && !(s & DRVRSTATE_DISCONNECT)) {
      passErr = corePutFlush(h, operation, true, locked);
    }
    DC_REPORT_MERGE(h, passErr, operation, acc, routine);
    if (!again) break;
  }

  if (!isMild(inNum)) {
    stop = true;
    if (chosen == LEX_INVALID_CHAR) chosen = LEX_EOF;
  }
  if (stop) {
    if (chosen != LEX_INVALID_CHAR) *ch = chosen;
    return true;
  }
  if (in != 0 && (inNum < DRVR_ERR_DCAS || inNum > DRVR_ERR_HANDLED)) {
    if (operation == 14 && (*ch < 0 || *ch > LEX_EOF)) *ch = LEX_EOF;
    return true;
  }
  return false;
}

// Obtains the next lease. On failure *ch holds the character the read delivers.
int32_t getInputBuffer(H* h, int16_t* ch, int32_t operation, bool* locked) {
  resetLease(h);
  const void* start = nullptr;
  int32_t count = 0;
  bool isBytes = true, end = false;
  auto ask = [&] {
    start = nullptr;
    count = 0;
    isBytes = true;
    end = false;
    return h->ops->inputGetBuffer ? h->ops->inputGetBuffer(D(h), &start, &count, &isBytes, &end, locked)
                                  : DRVR_ERR_NOT_SUPPORTED;
  };
  int32_t e = ask();
  for (int tries = 1; e; ++tries) {
    if (getDriverStateErrorChk(h, e, ch, operation, locked)) return e;
    if (tries >= 2) break;
    e = ask();
  }
  int32_t lockErr = ensureLocked(h, locked, operation, "getInputBuffer", kThisFile, __LINE__);
  if (lockErr || e || !start || count < 1) {
    int32_t sys = DRVR_ERR_SYSTEM;
    DC_REPORT(h, sys, operation, nullptr, "getInputBuffer");
    *ch = LEX_EOF;
    return sys;
  }
  h->getBufferStart = start;
  h->getCountStart = count;
  h->getCount = count;
  h->getBufferIsBytes = isBytes;
  h->getBufferEnd = end;
  if (isBytes) h->getBytePtr = static_cast<const uint8_t*>(start);
  else h->getWordPtr = static_cast<const int16_t*>(start);
  return 0;
}

// Gives a used-up lease back; the transport's error, if any.
int32_t releaseLease(H* h, bool* locked) {
  const void* start = h->getBufferStart;
  const int32_t count = h->getCountStart;
  const bool isBytes = h->getBufferIsBytes;
  h->getCountStart = -1;
  h->getBufferStart = nullptr;
  return h->ops->inputReleaseBuffer ? h->ops->inputReleaseBuffer(D(h), start, count, isBytes, locked)
                                    : 0;
}

}  // namespace

int16_t coreGetChar(Drvr_Handle* dh) {
  H* h = C(dh);
  constexpr int32_t op = 14;
  bool locked = true;
  if (isValid(h)) usbTrace(h, "coreGetChar");
  int32_t enterErr = coreEnterDriver(h, DRVRLOCK_READ, op, &locked);
  if (enterErr) {
    const int32_t n = DRVR_ERR_NUM(enterErr);
    if (n == DRVR_ERR_INVALID_HANDLE) return LEX_EOF;
    bool l = false;
    if (coreLockHndl(h, DRVR_CORE_TIMEOUT_MS, &l)) return LEX_EOF;
    const int16_t c = n == DRVR_ERR_ABORT_RESET || n == DRVR_ERR_ABORT_EOF ? h->eofTermChar : LEX_EOF;
    h->savedGetChar = c;
    usbTracex(h, "coreGetChar,ret, char=", static_cast<uint32_t>(c));
    coreUnlockHndl(h, &l);
    return c;
  }
  int32_t err = 0;
  int16_t ch = LEX_INVALID_CHAR;
  bool stop = false;
  if (h->driverState & kReadCheckMask) stop = getDriverStateErrorChk(h, 0, &ch, op, &locked);
  if (!stop) {
    ensureLocked(h, &locked, op, "MODULE_GETCHAR", kThisFile, __LINE__);
    if (h->savedCharFlags & GET_UNGETCHAR_PENDING) {
      h->savedCharFlags &= ~GET_UNGETCHAR_PENDING;
      ch = h->savedGetChar;
    } else if (h->savedCharFlags & GET_NEXTCHAR_PENDING) {
      h->savedCharFlags &= ~GET_NEXTCHAR_PENDING;
      ch = h->savedNextChar;
    } else if (h->getCount >= 1 || getInputBuffer(h, &ch, op, &locked) == 0) {
      ensureLocked(h, &locked, op, "MODULE_GETCHAR", kThisFile, __LINE__);
      const int16_t v = h->getBufferIsBytes ? *h->getBytePtr++ : *h->getWordPtr++;
      --h->getCount;
      ch = v;
      if (h->getCount < 1 && h->getBufferEnd) {
        if (v == '\n' || v == LEX_NL_END) ch = LEX_NL_END;
        else withhold(h, LEX_END);
      }
      if (h->getCount < 1) {
        int32_t e = releaseLease(h, &locked);
        if (e) {
          int16_t c = ch;
          if (getDriverStateErrorChk(h, e, &c, op, &locked)) ch = c;
        }
      }
    }
  }
  ensureLocked(h, &locked, op, "MODULE_GETCHAR", kThisFile, __LINE__);
  if (ch < 0 || ch > LEX_EOF) {
    int32_t e = DRVR_ERR_SYSTEM;
    DC_REPORT(h, e, op, &err, "MODULE_GETCHAR");
    ch = LEX_EOF;
  }
  h->savedGetChar = ch;
  usbTracex(h, "coreGetChar,ret, getChar=", static_cast<uint32_t>(ch));
  coreExitDriver(h, DRVRLOCK_READ, op, &err, &locked);
  return ch;
}

void coreUngetChar(Drvr_Handle* dh) {
  H* h = C(dh);
  constexpr int32_t op = 15;
  bool locked = true;
  if (coreEnterDriver(h, DRVRLOCK_READ, op, &locked)) return;
  int32_t err = 0;
  int16_t c = LEX_INVALID_CHAR;
  if (!(h->driverState & kReadCheckMask) || !getDriverStateErrorChk(h, 0, &c, op, &locked)) {
    ensureLocked(h, &locked, op, "MODULE_UNGETCHAR", kThisFile, __LINE__);
    if ((h->savedCharFlags & GET_UNGETCHAR_PENDING) || h->savedGetChar == LEX_INVALID_CHAR)
      inet_assertFailed("one push-back after a read", srcFile(h, kThisFile), __LINE__);
    else
      h->savedCharFlags |= GET_UNGETCHAR_PENDING;
  }
  coreExitDriver(h, DRVRLOCK_READ, op, &err, &locked);
}

int32_t coreGetBlock(Drvr_Handle* dh, uint8_t* destination, int32_t count) {
  H* h = C(dh);
  constexpr int32_t op = 16;
  constexpr const char* routine = "MODULE_GETBLOCK";
  bool locked = true;
  if (coreEnterDriver(h, DRVRLOCK_READ, op, &locked)) return 0;
  int32_t err = 0;
  int32_t stored = 0;
  const bool refuseNull = isUsb(h) ? (!destination && count > 0) : !destination;
  if (refuseNull) {
    err = DRVR_ERR_PARAMETER;
    DC_REPORT(h, err, op, nullptr, routine);
    coreExitDriver(h, DRVRLOCK_READ, op, &err, &locked);
    return 0;
  }
  if (count < 1) {
    coreExitDriver(h, DRVRLOCK_READ, op, &err, &locked);
    return 0;
  }
  if (h->driverState & kReadCheckMask) {
    int16_t c = LEX_INVALID_CHAR;
    if (getDriverStateErrorChk(h, 0, &c, op, &locked)) {
      if (c != LEX_INVALID_CHAR) withhold(h, c);
      coreExitDriver(h, DRVRLOCK_READ, op, &err, &locked);
      return 0;
    }
  }
  ensureLocked(h, &locked, op, routine, kThisFile, __LINE__);
  bool done = false;
  // A pending push-back or withheld value comes first; a pseudo-character ends the block.
  if (h->savedCharFlags & GET_UNGETCHAR_PENDING) {
    if (h->savedGetChar >= 0 && h->savedGetChar <= 255) {
      destination[stored++] = static_cast<uint8_t>(h->savedGetChar);
      h->savedCharFlags &= ~GET_UNGETCHAR_PENDING;
    } else {
      done = true;
    }
  } else if (h->savedCharFlags & GET_NEXTCHAR_PENDING) {
    if (h->savedNextChar >= 0 && h->savedNextChar <= 255) {
      destination[stored++] = static_cast<uint8_t>(h->savedNextChar);
      h->savedCharFlags &= ~GET_NEXTCHAR_PENDING;
      h->savedGetChar = h->savedNextChar;
    } else {
      done = true;
    }
  }
  if (h->savedCharFlags & (GET_UNGETCHAR_PENDING | GET_NEXTCHAR_PENDING)) done = true;
  int32_t wanted = count - stored;
  if (!done && wanted > kBlockUnlocked && locked) {
    int32_t e = coreUnlockHndl(h, &locked);
    DC_REPORT_MERGE(h, e, op, err, routine);
  }
  int releaseErrors = 0;
  while (!done && wanted > 0) {
    if (h->getCount < 1) {
      int16_t c = LEX_INVALID_CHAR;
      if (getInputBuffer(h, &c, op, &locked)) break;
    }
    int32_t n = wanted < h->getCount ? wanted : h->getCount;
    if (h->getBufferIsBytes) {
      std::memcpy(destination + stored, h->getBytePtr, static_cast<size_t>(n));
      h->getBytePtr += n;
      h->getCount -= n;
      stored += n;
      wanted -= n;
    } else {
      for (; n > 0; --n) {
        const int16_t v = *h->getWordPtr;
        if (v < 0 || v > 255) {
          done = true;  // stays in the lease for getChar
          break;
        }
        destination[stored++] = static_cast<uint8_t>(v);
        ++h->getWordPtr;
        --h->getCount;
        --wanted;
      }
      if (done) break;
    }
    if (h->getCount < 1) {
      const bool endOfMessage = h->getBufferEnd;
      if (endOfMessage) {
        if (stored > 0 && destination[stored - 1] == '\n') {
          --stored;
          withhold(h, LEX_NL_END);
        } else {
          withhold(h, LEX_END);
        }
      }
      int32_t e = releaseLease(h, &locked);
      if (e) {
        int16_t c = LEX_INVALID_CHAR;
        const bool stopRead = getDriverStateErrorChk(h, e, &c, op, &locked);
        if (c != LEX_INVALID_CHAR && !(h->savedCharFlags & GET_NEXTCHAR_PENDING)) withhold(h, c);
        if (stopRead || ++releaseErrors >= 2) break;
      }
      if (endOfMessage) break;  // a block never runs past the end of a program message
    }
  }
  ensureLocked(h, &locked, op, routine, kThisFile, __LINE__);
  if (stored > 0) h->savedGetChar = destination[stored - 1];
  coreExitDriver(h, DRVRLOCK_READ, op, &err, &locked);
  return stored;
}

int32_t coreAbortInput(H* h, int32_t error, bool waitForReader, int32_t operation,
                       bool* handleLocked) {
  constexpr const char* routine = "MODULE_ABORT_INPUT";
  int32_t err = ensureLocked(h, handleLocked, operation, routine, kThisFile, __LINE__);
  h->driverState |= DRVRACT_ABORTINPUT;
  const bool wait = waitForReader && *handleLocked && isReadOp(h->readCurrentOp);
  if (wait) h->sigInputDone = true;
  int32_t e = h->ops->inputAbort ? h->ops->inputAbort(D(h), error, handleLocked) : 0;
  DC_REPORT_MERGE(h, e, operation, err, routine);
  if (wait) {
    e = coreUnlockHndl(h, handleLocked);
    DC_REPORT_MERGE(h, e, operation, err, routine);
    e = coreWaitSemaphore(h->abortedReadSem, DRVR_CORE_TIMEOUT_MS);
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

int32_t coreCheckAbortedRead(H* h) {
  if (!h->sigInputDone) return 0;
  h->sigInputDone = false;
  return coreReleaseSemaphore(h->abortedReadSem, 1);
}

int32_t coreClearAbortInput(H* h, int32_t operation, bool* handleLocked) {
  constexpr const char* routine = "MODULE_CLEAR_ABORT_INPUT";
  if (!(h->driverState & DRVRACT_ABORTINPUT)) return DRVR_ERR_HANDLED;
  int32_t err = h->ops->inputAbortClear ? h->ops->inputAbortClear(D(h), handleLocked) : 0;
  if (err) DC_REPORT(h, err, operation, nullptr, routine);
  int32_t e = ensureLocked(h, handleLocked, operation, routine, kThisFile, __LINE__);
  coreReturnPriorityError(&e, &err);
  h->driverState &= ~DRVRACT_ABORTINPUT;
  return err;
}

int32_t coreDiscardInput(H* h, int32_t operation, bool* handleLocked) {
  constexpr const char* routine = "MODULE_DISCARDINPUT";
  int32_t err = ensureLocked(h, handleLocked, operation, routine, kThisFile, __LINE__);
  h->savedCharFlags = 0;
  h->savedGetChar = LEX_INVALID_CHAR;
  h->savedNextChar = LEX_INVALID_CHAR;
  if (h->getBufferStart && h->getCount > 0) {
    int32_t e = releaseLease(h, handleLocked);
    DC_REPORT_MERGE(h, e, operation, err, routine);
  }
  resetLease(h);
  int32_t e = h->ops->inputDiscard ? h->ops->inputDiscard(D(h), operation, handleLocked) : 0;
  DC_REPORT_MERGE(h, e, operation, err, routine);
  e = ensureLocked(h, handleLocked, operation, routine, kThisFile, __LINE__);
  coreReturnPriorityError(&e, &err);
  return err;
}

int32_t coreInputCount(H* h, int32_t* count, bool* handleLocked) {
  int32_t n = 0;
  int32_t err = 0;
  if (!isUsb(h) && h->ops->inputBufCout) {
    n = h->getCountStart >= 0 && h->getCount >= 0 ? h->getCountStart - h->getCount : 0;
    err = h->ops->inputBufCout(D(h), &n, handleLocked);
    if (!err && n < 0) {
      *count = 0;
      return DRVR_ERR_SYSTEM;
    }
  } else {
    n = h->getCount >= 0 ? h->getCount : 0;
  }
  if (h->savedCharFlags & GET_UNGETCHAR_PENDING) ++n;
  if (h->savedCharFlags & GET_NEXTCHAR_PENDING) ++n;
  *count = n;
  return err;
}

}  // namespace drvrcore
