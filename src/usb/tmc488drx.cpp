// Bulk-OUT receive path: takes rxBuf apart into tokens, headers, data and pad bytes and lends the
// data to the driver core in place; input abort, discard and the abort of a bulk-OUT transfer.
#include "src/usb/tmc488.h"

#include "platform/interrupts.h"
#include "platform/logger.h"
#include "src/noxdrvr/drvrcore/src/drvrcore.h"
#include "src/usb/usbhist.h"
#include "src/usb/usbirq.h"
#include "src/usb/usbll.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns the byte stream in rxBuf into pieces of data lent to the driver core. The stream is a run
// of 4-byte tokens; a header token is followed by a 12-byte header, its data and padding to a
// multiple of four. rxBufState records which part comes next, and tmc488_noxGetBufPtrAndCount and
// tmc488_noxReleaseBufPtr, called in turn, move it along. An abort shrinks the recorded size of a
// transfer and marks its token, so that the reader stops at the bytes that did arrive.
constexpr const char* kSource = "./src/tmc488drx";
#define RX_CHECK(cond) USB_CHECK(kSource, cond)

// A trigger is lent to the core as this one 16-bit element with isBytes 0; static storage keeps
// the pointer valid after the call.
const int16_t lexTriggerChar = LEX_GET;

uint32_t transferSize(const uint8_t* header) {
  uint32_t ts;
  std::memcpy(&ts, header + 4, 4);
  return ts;
}
void setTransferSize(uint8_t* header, uint32_t ts) { std::memcpy(header + 4, &ts, 4); }
// Padding up to a multiple of four: 5 gives (4 - 1) % 4 = 3, and 8 gives 4 % 4 = 0.
uint32_t padFor(uint32_t n) { return (4 - (n % 4)) % 4; }
// rxToken keeps its old content after a transfer ends, so its mark counts only while
// bohWithOtsValid is set.
bool transferAborted(const Tmc488Interface* rec) {
  return rec->bohWithOtsValid && rec->rxToken.aboAborted;
}

// Driver handle lock (when the caller does not hold it), usbRxMutex, interrupt lock.
int32_t lockAll(Tmc488Interface* rec, bool* handleLocked, int* key) {
  if (rec->drvrHandle && handleLocked && !*handleLocked) {
    const int32_t r = usb_coreLockHndl(rec->drvrHandle, DRVR_CORE_TIMEOUT_MS, handleLocked);
    if (r != 0) return r;
  }
  RX_CHECK(inet_lockMutex(rec->usbRxMutex, 0) == 0);
  *key = intLock();
  return 0;
}

// Leaves the driver handle locked; the caller sees that in *handleLocked and has to give it up.
void unlockAll(Tmc488Interface* rec, int key) {
  usb_intUnlock(key);
  RX_CHECK(inet_unlockMutex(rec->usbRxMutex) == 0);
}

void wakeReader(Tmc488Interface* rec) { inet_releaseSemaphore(rec->waitRxSem, 1); }

// Entered holding usbRxMutex and the interrupt lock (key at *key); gives all of its locks up while
// it sleeps and takes them back in order.
int32_t tmc488_waitMoreRxData(Tmc488Interface* rec, int32_t minimum, bool abortable, bool wait,
                              int* key, bool* handleLocked) {
  // A return of 0 does not promise minimum bytes: with wait false, or once the transfer is
  // aborted, it can come back short, so callers check the count again.
  Cbuf* rx = rec->rxBuf;
  for (;;) {
    if (rx->count >= minimum) return abortable && rec->rxAbortError ? rec->rxAbortError : 0;
    if (abortable && rec->rxAbortError) return rec->rxAbortError;
    tmc488_checkIoAvailable(rec, 0, key, handleLocked);
    if (rx->count >= minimum) return 0;
    if (!wait) return 0;
    const int32_t m = usb_mepe(rec->drvrHandle, MEPE_SIG_GET_BLOCKED, MEPE_ORIGIN_PARSER_GET, 0,
                               key, handleLocked);
    if (m != 0 && m != DRVR_ERR_DEADLOCK) return m;
    hist_addx("tmc488 rx,waiting for bytes", static_cast<uint32_t>(minimum));
    // The flag is raised before the locks are dropped. A callback that runs between here and the
    // wait then finds it set and releases waitRxSem, and the semaphore keeps that release, so the
    // wake-up is not lost. tmc488_close polls rxWaiters to learn when sleepers are gone.
    rec->appWaitingRx = 1;
    ++rec->rxWaiters;
    usb_intUnlock(*key);
    RX_CHECK(inet_unlockMutex(rec->usbRxMutex) == 0);
    const bool held = rec->drvrHandle && handleLocked && *handleLocked;
    if (held) usb_coreUnlockHndl(rec->drvrHandle, handleLocked);
    RX_CHECK(inet_waitSemaphore(rec->waitRxSem, 0) == 0);
    // Handle first, then mutex, then interrupts, as in lockAll; another order could deadlock
    // against it.
    if (held) usb_coreLockHndl(rec->drvrHandle, DRVR_CORE_TIMEOUT_MS, handleLocked);
    RX_CHECK(inet_lockMutex(rec->usbRxMutex, 0) == 0);
    *key = intLock();
    --rec->rxWaiters;
    if (abortable && rec->rxAbortError) return rec->rxAbortError;
    if (rx->count >= minimum) return 0;
    if (transferAborted(rec)) return 0;  // fewer bytes will come
  }
}

void transferDone(Tmc488Interface* rec) {
  rec->bohWithOtsValid = 0;
  rec->nTransferred = 0;
  rec->rxBufState = RxTokenExpected;
}

int32_t tmc488_consumeRxPadBytes(Tmc488Interface* rec, bool abortable, bool wait, int* key,
                                 bool* handleLocked) {
  Cbuf* rx = rec->rxBuf;
  RX_CHECK(rec->nTransferred == transferSize(rec->currentBOHwOTS));
  rec->rxBufState = PadBytesPending;
  // Worked out afresh at each use, because the wait gives up the locks and an abort in that time
  // changes the answer. Normally a size of 5 has 3 pad bytes; after an abort, aboPadBytes says how
  // many arrived.
  auto pad = [rec] {
    return static_cast<int32_t>(transferAborted(rec) ? rec->rxToken.aboPadBytes
                                                     : padFor(rec->nTransferred));
  };
  if (rx->count < pad()) {
    const int32_t r = tmc488_waitMoreRxData(rec, pad(), abortable, wait, key, handleLocked);
    if (r != 0) return r;
    if (rx->count < pad()) {
      if (!transferAborted(rec) && !wait) return 0;  // dropped on a later call
      RX_CHECK(false);
    }
  }
  cbuf_purge(rx, pad());
  transferDone(rec);
  return 0;
}

int32_t tmc488_discardRxData(Tmc488Interface* rec, bool abortable, bool wait, int* key,
                             bool* handleLocked) {
  Cbuf* rx = rec->rxBuf;
  RX_CHECK(rec->rxBufState == Discarding);
  // The remaining count is read again on each pass: an abort during the wait cuts it down to what
  // rxBuf holds, which lets the loop end. With 40 to drop and 25 buffered, the first pass purges
  // 25 and leaves 15.
  while (rec->remainingRxDiscardBytes > 0) {
    const int32_t n = std::min(rec->remainingRxDiscardBytes, rx->count);
    if (n > 0) cbuf_purge(rx, n);
    rec->remainingRxDiscardBytes -= n;
    if (rec->remainingRxDiscardBytes > 0) {
      const int32_t r = tmc488_waitMoreRxData(rec, 1, abortable, wait, key, handleLocked);
      if (r != 0) return r;
      if (rx->count == 0) {
        if (!transferAborted(rec) && !wait) return 0;  // the discard goes on later
        if (rec->remainingRxDiscardBytes > 0) RX_CHECK(false);
      }
    }
  }
  transferDone(rec);
  rec->discardInProgress = 0;
  rec->remainingRxDiscardBytes = 0;
  return 0;
}

// Local/remote event 2 (a TRIGGER reached the driver core) and the GET notification.
void triggerNotify(Tmc488Interface* rec) {
  DrvrCoreHandle* core = rec->drvrHandle ? drvrcore_cast(rec->drvrHandle) : nullptr;
  const int32_t s = localRemote(rec->localRemoteState, rec->renState, &rec->addressStatus, 2);
  if (s != rec->localRemoteState) {
    rec->localRemoteState = s;
    UsbNotifyMsg m{USB_WAKEUP_CALLBACK, UsbDCcb_RLC,
                   reinterpret_cast<_Vx_usr_arg_t>(core ? core->rlcNotify : nullptr),
                   rec->addressStatus,
                   reinterpret_cast<_Vx_usr_arg_t>(core ? core->rlcNotifyData : nullptr), 0};
    usb_queueNotifyMsg(rec->drvrHandle, &m);
  }
  UsbNotifyMsg g{USB_WAKEUP_CALLBACK, UsbDCcb_GET,
                 reinterpret_cast<_Vx_usr_arg_t>(core ? core->getNotify : nullptr),
                 reinterpret_cast<_Vx_usr_arg_t>(core ? core->getNotifyData : nullptr), 0, 0};
  usb_queueNotifyMsg(rec->drvrHandle, &g);
}

}  // namespace

// Loops over rxBufState until it can lend something or an error ends it. The pointer leads
// straight into rxBuf, and the bytes stay there until tmc488_noxReleaseBufPtr purges them; asking
// again before that meets DataAllocated and trips the check. The handle lock may still be held on
// return.
int32_t tmc488_noxGetBufPtrAndCount(Tmc488Interface* rec, const void** buffer, int32_t* count,
                                    uint8_t* isBytes, uint8_t* end, bool* handleLocked) {
  *buffer = nullptr;
  *count = 0;
  *isBytes = 0;
  *end = 0;
  int key = 0;
  int32_t r = lockAll(rec, handleLocked, &key);
  if (r != 0) return r;
  Cbuf* rx = rec->rxBuf;
  for (;;) {
    if (*count) {
      unlockAll(rec, key);
      return 0;
    }
    if (rec->rxAbortError) {
      unlockAll(rec, key);
      return rec->rxAbortError;
    }
    int32_t need = 0;
    switch (rec->rxBufState) {
      case DataAllocated:
        logMsg("noxGetPtr,rxBufState_DataAllocated? 0x%x\n", rec->rxBufState);
        RX_CHECK(false);
        break;
      case PadBytesPending:
        r = tmc488_consumeRxPadBytes(rec, true, true, &key, handleLocked);
        if (r != 0) {
          unlockAll(rec, key);
          return r;
        }
        continue;
      case RxTokenExpected: {
        // A token is taken whole or not at all, so a partial arrival cannot put the stream out of
        // step.
        if (rx->count < 4) {
          need = 4;
          break;
        }
        int32_t n = 0;
        cbuf_drain(rx, reinterpret_cast<uint8_t*>(&rec->rxToken), 4, &n);
        hist_addx("tmc488 rx,token tag", rec->rxToken.tag);
        if (rec->rxToken.tag == RXTOKEN_HEADER) {
          rec->rxBufState = HeaderExpected;
          continue;
        }
        if (rec->rxToken.tag != RXTOKEN_TRIGGER) {
          logMsg("rxToken.tag ? 0x%x\n", rec->rxToken.tag);
          RX_CHECK(false);
        }
        *buffer = &lexTriggerChar;
        *count = 1;
        *isBytes = 0;
        *end = 0;
        rec->rxBufState = DataAllocated;
        triggerNotify(rec);
        usb_intUnlock(key);
        r = tmc488_checkIoAvailable(rec, 0, nullptr, handleLocked);
        RX_CHECK(inet_unlockMutex(rec->usbRxMutex) == 0);
        return r;
      }
      case HeaderExpected: {
        if (rx->count < 12) {
          need = 12;
          break;
        }
        int32_t n = 0;
        cbuf_drain(rx, rec->currentBOHwOTS, 12, &n);
        // Byte 2 must be the complement of byte 1, 0xFA for 0x05. The cast matters: ~ works on
        // int, and ~0x05 without it is 0xFFFFFFFA, which cannot equal a byte.
        if (static_cast<uint8_t>(~rec->currentBOHwOTS[1]) != rec->currentBOHwOTS[2]) {
          logMsg("INVALID BOH w OTS?,msgID 0x%x\n", rec->currentBOHwOTS[0]);
          RX_CHECK(false);
        }
        hist_addx("tmc488 rx,header,TransferSize", transferSize(rec->currentBOHwOTS));
        rec->bohWithOtsValid = 1;
        rec->nTransferred = 0;
        rec->rxBufState = DataAvailable;
        tmc488_checkIoAvailable(rec, 0, &key, handleLocked);
        continue;
      }
      case DataAvailable: {
        const uint32_t ts = transferSize(rec->currentBOHwOTS);
        const uint32_t left = ts > rec->nTransferred ? ts - rec->nTransferred : 0;
        // A lent piece must be contiguous, so it stops at the end of the storage. With size 1024,
        // position 1000 and 100 data bytes present, the first piece is 24 bytes and the other 76
        // follow from the start of the storage.
        const int32_t toEnd = rx->size - rx->inputGetPosition;
        const int32_t n = static_cast<int32_t>(
            std::min<uint32_t>(left, static_cast<uint32_t>(std::min(toEnd, rx->count))));
        // end is set for the last piece of a transfer, and then only if bit 0 of header byte 8,
        // end of message, is set.
        if (n > 0) {
          *buffer = rx->data + rx->inputGetPosition;
          *count = n;
          *isBytes = 1;
          *end = rec->nTransferred + static_cast<uint32_t>(n) == ts &&
                 (rec->currentBOHwOTS[8] & 1);
          rec->rxBufState = DataAllocated;
          unlockAll(rec, key);
          return 0;
        }
        // Reached for a transfer without data, or when an abort cut the size to what was already
        // used. nTransferred is set to ts because tmc488_consumeRxPadBytes checks the two for
        // equality.
        if (left == 0) {
          rec->nTransferred = ts;
          rec->rxBufState = PadBytesPending;
          continue;
        }
        need = 1;
        break;
      }
      case Discarding:
        r = tmc488_discardRxData(rec, true, true, &key, handleLocked);
        if (r != 0) {
          unlockAll(rec, key);
          return r;
        }
        if (rec->rxBufState != Discarding) continue;
        need = 1;
        break;
      default:
        RX_CHECK(false);
        break;
    }
    r = tmc488_waitMoreRxData(rec, need, true, true, &key, handleLocked);
    if (r != 0) {
      unlockAll(rec, key);
      return r;
    }
  }
}

int32_t tmc488_noxReleaseBufPtr(Tmc488Interface* rec, const void*, int32_t count, uint8_t isBytes,
                                bool* handleLocked) {
  int key = 0;
  int32_t r = lockAll(rec, handleLocked, &key);
  if (r != 0) return r;
  if (isBytes) {
    // The core may give back fewer bytes than it was lent. If 24 were lent and 10 used, 10 are
    // purged and the next call lends from the eleventh. The clamp guards against a count that is
    // negative or larger than rxBuf holds.
    const int32_t n = std::max(0, std::min(count, rec->rxBuf->count));
    cbuf_purge(rec->rxBuf, n);
    rec->nTransferred += static_cast<uint32_t>(n);
    if (rec->nTransferred >= transferSize(rec->currentBOHwOTS)) {
      // With wait false, missing padding does not put the releasing caller to sleep.
      r = tmc488_consumeRxPadBytes(rec, true, false, &key, handleLocked);
      if (r != 0) {
        unlockAll(rec, key);
        return r;
      }
    } else {
      rec->rxBufState = DataAvailable;
    }
  } else {
    rec->rxBufState = RxTokenExpected;
  }
  usb_intUnlock(key);
  r = tmc488_checkIoAvailable(rec, 0, nullptr, handleLocked);
  RX_CHECK(inet_unlockMutex(rec->usbRxMutex) == 0);
  return r;
}

int32_t tmc488_abortRead(Tmc488Interface* rec, int32_t error, bool*) {
  const int32_t e = error < 0 ? -error : error;
  RX_CHECK(inet_lockMutex(rec->usbRxMutex, 0) == 0);
  const int key = intLock();
  hist_addx("tmc488_abortRead,error", static_cast<uint32_t>(e));
  const bool already = rec->rxAbortError == e;
  rec->rxAbortError = e;
  const bool waiting = rec->appWaitingRx;
  rec->appWaitingRx = 0;
  usb_intUnlock(key);
  if (waiting) wakeReader(rec);
  // For these four errors the host's transfer is stopped as well, through a locally built request
  // with code 5; repeating the same error does not do it again. usbRxMutex is still held and
  // tmc488_initiateAbortBulkOut takes it again, so it has to be a mutex its owner can lock twice.
  if (!already && (e == DRVR_ERR_INVALID_HANDLE || e == DRVR_ERR_ABORT_RESET ||
                   e == DRVR_ERR_ABORT_EOF || e == DRVR_ERR_DCAS)) {
    const uint8_t setup[8] = {0xA1, 5, 0, 0, 0, 0, 1, 0};
    uint8_t response[2] = {0, 0};
    tmc488_initiateAbortBulkOut(rec, setup, response);
  }
  return inet_unlockMutex(rec->usbRxMutex);
}

int32_t tmc488_abortReadClear(Tmc488Interface* rec, bool* handleLocked) {
  int key = 0;
  int32_t r = lockAll(rec, handleLocked, &key);
  if (r != 0) return r;
  int32_t status = 0;
  if (rec->rxBufState == Discarding) {
    // abortable is false because rxAbortError may still be set at this point and would otherwise
    // cut the discard short.
    status = tmc488_discardRxData(rec, false, false, &key, handleLocked);
    if (status != 0) hist_addx("tmc488_abortReadClear,discard status", static_cast<uint32_t>(status));
  }
  rec->rxAbortError = 0;
  usbll_abortReadClear(2);
  unlockAll(rec, key);
  return status;
}

int32_t tmc488_discardRead(Tmc488Interface* rec, bool* handleLocked) {
  int key = 0;
  int32_t r = lockAll(rec, handleLocked, &key);
  if (r != 0) return r;
  Cbuf* rx = rec->rxBuf;
  hist_addx("tmc488_discardRead,BOTIP", bulkOutTransferInProgress);
  if (!bulkOutTransferInProgress) {
    cbuf_reset(rx);
    transferDone(rec);
  } else if (!rec->discardInProgress) {
    // The host is still sending: drop what is here and the bytes still to come of this transfer.
    std::memcpy(rec->currentBOHwOTS, currentBulkOutHeaderWithOTS, 12);
    const uint32_t ts = transferSize(rec->currentBOHwOTS);
    rec->bohWithOtsValid = 1;
    rec->rxToken = RxToken{RXTOKEN_HEADER, 0, 0};  // its token went with the buffer
    // nFifoBytesToDrain is what has not reached rxBuf yet. For size 100 without padding and 40
    // still to come, nTransferred becomes 60 and 40 bytes remain to discard. A second call during
    // the discard skips this setup, so the count is not started over.
    rec->remainingRxDiscardBytes = nFifoBytesToDrain;
    rec->nTransferred = ts + padFor(ts) - static_cast<uint32_t>(nFifoBytesToDrain);
    rx->inputGetPosition = rx->inputFillPosition;
    rx->count = 0;
    rec->rxBufState = Discarding;
    rec->discardInProgress = 1;
  }
  int32_t status = 0;
  if (rec->rxBufState == Discarding) {
    status = tmc488_discardRxData(rec, false, false, &key, handleLocked);
    if (status != 0) hist_addx("tmc488_discardRead,discard status", static_cast<uint32_t>(status));
  }
  unlockAll(rec, key);
  return status;
}

// Counts raw bytes, with tokens, headers and padding, so it can exceed the data the core will get.
// Before rxBuf exists it gives 0.
int32_t tmc488_inbuffCount(Tmc488Interface* rec, int32_t* count) {
  *count = rec->rxBuf ? rec->rxBuf->count : 0;
  return 0;
}

// setup[1] selects the case: 1 names a transfer by the tag in setup[2], 5 clears whatever is
// there, and 0, from tmc488_suspendBulkOutActions, stops the running transfer whatever its tag.
// response[0] is 0x01 for a stop or a clear, 0x81 when a different transfer is running, and stays
// 0x80 when none is running and no waiting header matches.
int32_t tmc488_initiateAbortBulkOut(Tmc488Interface* rec, const uint8_t* setup,
                                    uint8_t* response) {
  const uint8_t code = setup[1];
  const uint8_t requested = setup[2];
  RX_CHECK(inet_lockMutex(rec->usbRxMutex, 0) == 0);
  int key = intLock();
  bool wake = false;
  Cbuf* rx = rec->rxBuf;
  response[0] = 0x80;
  response[1] = currentBulkOutHeaderWithOTS[1];
  if (code == 1) rec->aboBTag = requested;
  const uint8_t sought = code == 1 ? requested : 0;
  hist_addx("tmc488_initiateAbortBulkOut,request", code);
  int32_t drained = 0;
  if (!bulkOutTransferInProgress) {
    if (code == 5) {
      needToCopyHeader = 0;
      usbll_stallEndpoint(2, 0);
      usbll_drainFifo(2, &drained);
      response[0] = 0x01;
    } else if (needToCopyHeader && uncopiedBulkOutHeader[0] == TMC_MSG_DEV_DEP_MSG_OUT &&
               uncopiedBulkOutHeader[1] == sought) {
      // The header arrived but was not copied to rxBuf, so there is nothing to patch there and the
      // received count is 0.
      needToCopyHeader = 0;
      usbll_stallEndpoint(2, 0);
      usbll_drainFifo(2, &drained);
      nFifoBytesToDrain = 0;
      response[0] = 0x01;
      if (code == 1) {
        rec->aboState = 2;
        rec->nBytesRxd = 0;
      }
    } else if (code == 1) {
      rec->aboState = 0;
    }
  } else if (currentBulkOutHeaderWithOTS[1] == sought || code == 5 || code == 0) {
    // Stalling first keeps the host from sending more while the transfer is stopped and the FIFO
    // emptied.
    usbll_stallEndpoint(2, 0);
    response[0] = 0x01;
    int32_t stopped = 0;
    usbll_abortRead(2, &stopped);
    usbll_drainFifo(2, &drained);
    const uint32_t ots = transferSize(currentBulkOutHeaderWithOTS);
    const uint32_t pad = padFor(ots);
    // f is what did not reach rxBuf; it is taken off the padding first, then off the data. Size 10
    // has 2 pad bytes: f = 6 gives a new size of 10 - 4 = 6 and no padding, f = 1 keeps size 10
    // and leaves 1 pad byte.
    const uint32_t f = static_cast<uint32_t>(nFifoBytesToDrain);
    const uint32_t newSize = f > pad ? ots - (f - pad) : ots;
    const uint32_t padLeft = f > pad ? 0 : pad - f;
    const uint32_t moved = ots + pad - f;  // data and pad of this transfer that reached rxBuf
    if (code == 1) rec->nBytesRxd = newSize;
    // The transfer's token and header are still ahead of the consumer exactly when the buffer
    // holds more than the bytes this transfer moved.
    const bool headerAhead = static_cast<uint32_t>(rx->count) >= moved + 16;
    hist_addx("tmc488_initiateAbortBulkOut,new TransferSize", newSize);
    if (code == 5 || f == 0) {
      // Input is aborted as well (clear); the discard that follows drops the rest.
    } else if (!headerAhead && rec->bohWithOtsValid &&
               rec->currentBOHwOTS[1] == currentBulkOutHeaderWithOTS[1]) {
      // The consumer has taken the header already, so its copy is corrected; a discard in progress
      // is cut to what is buffered.
      setTransferSize(rec->currentBOHwOTS, newSize);
      if (rec->rxBufState == Discarding) rec->remainingRxDiscardBytes = rx->count;
      rec->rxToken.aboAborted = 1;
      rec->rxToken.aboPadBytes = static_cast<uint16_t>(padLeft);
      // A reader asleep on an empty buffer waits for bytes that will not come; once woken, it
      // finds the transfer aborted and stops waiting.
      if (rx->count == 0 && rec->appWaitingRx) {
        rec->appWaitingRx = 0;
        wake = true;
      }
    } else {
      // The consumer has not got this far, so token and header are corrected inside rxBuf at the
      // positions saved for them. Both are compared with the running transfer first, since writing
      // at a stale position would damage other data.
      uint8_t token[4] = {};
      uint8_t header[12] = {};
      int32_t n = 0;
      const bool tokenRead = cbuf_read(rx, token, currentBohWithOtsRxTokBufPos, 4, &n) == 0;
      const bool headerRead = cbuf_read(rx, header, currentBohWithOtsBufPos, 12, &n) == 0;
      if (!tokenRead || !headerRead) hist_add("abortBulkOut,short read of token or header");
      RX_CHECK(tokenRead && headerRead);
      const bool tokenOk = token[0] == RXTOKEN_HEADER && token[1] == 0 && token[2] == 0 &&
                           token[3] == 0;
      const bool headerOk = header[0] == currentBulkOutHeaderWithOTS[0] &&
                            header[1] == currentBulkOutHeaderWithOTS[1] &&
                            transferSize(header) == ots;
      if (!tokenOk) hist_add("abortBulkOut,token mismatch");
      if (!headerOk) hist_add("abortBulkOut,header mismatch");
      RX_CHECK(tokenOk && headerOk);
      const RxToken aborted{RXTOKEN_HEADER, 1, static_cast<uint16_t>(padLeft)};
      std::memcpy(token, &aborted, 4);
      setTransferSize(header, newSize);
      cbuf_write(rx, token, currentBohWithOtsRxTokBufPos, 4, &n);
      cbuf_write(rx, header, currentBohWithOtsBufPos, 12, &n);
    }
    nFifoBytesToDrain = 0;
    bulkOutTransferInProgress = 0;
    if (code != 5) {
      rec->aboState = 2;
      rec->aboStatus = 1;
    }
  } else {
    response[0] = 0x81;
    rec->aboState = 0;
  }
  usb_intUnlock(key);
  // The reader is woken after the interrupt lock is gone and still has to wait for usbRxMutex, so
  // it sees the finished state.
  if (wake) wakeReader(rec);
  RX_CHECK(inet_unlockMutex(rec->usbRxMutex) == 0);
  return TMC_ERR_FAILED;
}

int32_t tmc488_suspendBulkOutActions() {
  if (!hTmc488) return TMC_ERR_FAILED;
  // A zeroed request selects code 0 in tmc488_initiateAbortBulkOut; the response is dropped, as no
  // host asked for it.
  const uint8_t setup[8] = {};
  uint8_t response[2] = {};
  return tmc488_initiateAbortBulkOut(hTmc488, setup, response);
}

int32_t tmc488_resumeBulkOutActions() {
  const int key = intLock();
  bulkOutTransferInProgress = 0;
  if (hTmc488) {
    hTmc488->aboState = 0;
    hTmc488->clearState = 0;
  }
  usb_intUnlock(key);
  return 0;
}

// Runs in interrupt or task context. Testing and clearing appWaitingRx with interrupts held off
// keeps two callbacks from both answering the same sleep; a nonzero noQueue skips the completion
// message.
int32_t tmc488d_rxCallback(void* argument, uint32_t, uint8_t noQueue) {
  Tmc488Interface* rec = static_cast<Tmc488Interface*>(argument);
  const bool isr = intContext();
  const int key = isr ? 0 : intLock();
  const bool waiting = rec->appWaitingRx;
  rec->appWaitingRx = 0;
  if (!isr) usb_intUnlock(key);
  if (waiting) wakeReader(rec);
  if (noQueue) return 0;
  return usbtl_queueBulkOutCompleteMsg();
}

// key tells who owns the interrupt lock: with a null key this function takes it, otherwise the
// caller holds it. A failed refill goes to the history and still returns 0, so callers look at
// rxBuf->count for the outcome.
int32_t tmc488_checkIoAvailable(Tmc488Interface* rec, uint8_t takeMutex, int* key,
                                bool* handleLocked) {
  if (takeMutex) {
    RX_CHECK(handleLocked && *handleLocked);
    RX_CHECK(inet_lockMutex(rec->usbRxMutex, 0) == 0);
  }
  int own = 0;
  int* pKey = key;
  if (!pKey) {
    own = intLock();
    pKey = &own;
  }
  const int32_t r = usbll_refillRxCbuf(nullptr, rec->rxBuf, pKey, handleLocked);
  if (r != 0) hist_addx("tmc488_checkIoAvailable,refill status", static_cast<uint32_t>(r));
  if (!key) usb_intUnlock(own);
  if (takeMutex) RX_CHECK(inet_unlockMutex(rec->usbRxMutex) == 0);
  return 0;
}

int32_t tmc488_BulkOUTComplete(Tmc488Interface* rec) {
  bool locked = false;
  if (rec->drvrHandle) {
    const int32_t r = usb_coreLockHndl(rec->drvrHandle, DRVR_CORE_TIMEOUT_MS, &locked);
    if (r != 0) return r;
  } else {
    // Without a driver handle there is nothing to lock, but tmc488_checkIoAvailable insists on the
    // flag when it takes the mutex itself.
    locked = true;
  }
  const int32_t r = tmc488_checkIoAvailable(rec, 1, nullptr, &locked);
  if (rec->drvrHandle && locked) usb_coreUnlockHndl(rec->drvrHandle, &locked);
  return r;
}
