// Bulk-IN transmit path: response bytes queue in txBuf behind transmit tokens and leave as
// DEV_DEP_MSG_IN transfers, read by the DMA engine straight out of txBuf, once the host has
// asked with REQUEST_DEV_DEP_MSG_IN. Keeps MAV, signals RMT_SENT, aborts and discards output.
#include "src/usb/tmc488.h"

#include "platform/busmem.h"
#include "platform/interrupts.h"
#include "platform/logger.h"
#include "src/noxdrvr/drvrcore/src/drvrcore.h"
#include "src/usb/usbhist.h"
#include "src/usb/usbirq.h"
#include "src/usb/usbll.h"

#include <algorithm>
#include <cstring>

// Next tag to hand out. A tag identifies one token wherever it lives, so the code can tell that a
// token read from txBuf and the record's tail are the same one.
uint8_t bTokenTag = 1;

namespace {

constexpr const char* kSource = "./src/tmc488dtx";
#define TX_CHECK(cond) USB_CHECK(kSource, cond)
constexpr uint8_t kMav = 0x10;
constexpr int32_t kOpSpoll = 21;
constexpr int32_t kStagingBytes = 1024;

// Reads TransferSize in the CPU's own byte order, so it suits itsHeader and the header passed to
// tmc488d_itsCallback. The bytes in txHeaderBuffer are little-endian and need wireTransferSize
// instead; mixing the two gives a wrong size on a big-endian CPU.
uint32_t hostTransferSize(const uint8_t* header) {
  uint32_t ts;
  std::memcpy(&ts, header + 4, 4);
  return ts;
}
uint32_t wireTransferSize(const uint8_t* header) {
  return header[4] | (header[5] << 8) | (header[6] << 16) | (static_cast<uint32_t>(header[7]) << 24);
}
void putWireTransferSize(uint8_t* header, uint32_t ts) {
  header[4] = static_cast<uint8_t>(ts);
  header[5] = static_cast<uint8_t>(ts >> 8);
  header[6] = static_cast<uint8_t>(ts >> 16);
  header[7] = static_cast<uint8_t>(ts >> 24);
}

// Tag 0 is passed over when the byte wraps: after 255 the counter holds 0, so the next call takes
// 0, drops it, returns 1 and leaves 2 behind.
uint8_t nextTag() {
  uint8_t t = bTokenTag++;
  if (t == 0) t = bTokenTag++;
  return t;
}

bool mavSet(const Tmc488Interface* rec) {
  return rec->drvrHandle && (drvrcore_cast(rec->drvrHandle)->statusByte & kMav);
}

int32_t txLock(Tmc488Interface* rec, bool* handleLocked, bool takeHandle, int* key) {
  // The core handle is locked first, then the mutex, then interrupts. tmc488_waitTxToCopy retakes
  // them in this order, and new code has to follow it or two tasks can deadlock. The handle is
  // skipped when the flag says it is already held.
  if (takeHandle && rec->drvrHandle && handleLocked && !*handleLocked) {
    const int32_t r = usb_coreLockHndl(rec->drvrHandle, DRVR_CORE_TIMEOUT_MS, handleLocked);
    // Neither the mutex nor the interrupt lock is held here and key is not set, so a caller
    // returns this error without calling txUnlock.
    if (r != 0) return r;
  }
  TX_CHECK(inet_lockMutex(rec->usbTxMutex, 0) == 0);
  *key = intLock();
  // The interrupt side reads the pointer under the interrupt lock: it is set and cleared there.
  rec->txHandleLockedPtr = handleLocked;
  return 0;
}

// Gives back the interrupt lock and the mutex in reverse order. The core handle is left alone, so
// handleLocked still tells the caller whether it holds it.
void txUnlock(Tmc488Interface* rec, int key) {
  rec->txHandleLockedPtr = nullptr;
  usb_intUnlock(key);
  TX_CHECK(inet_unlockMutex(rec->usbTxMutex) == 0);
}

// Wakes a writer waiting for room; with a key the interrupt lock is left around the give.
void tmc488_cbufSpaceChanged(Tmc488Interface* rec, int* key) {
  if (!rec->appWaitingTxToCopyToken && !rec->appWaitingTxToCopyData) return;
  // The flags are cleared before the give, so a second call gives nothing until a writer waits
  // again, and no spare gives pile up in the semaphore.
  rec->appWaitingTxToCopyToken = 0;
  rec->appWaitingTxToCopyData = 0;
  if (key) usb_intUnlock(*key);
  inet_releaseSemaphore(rec->waitTxSem, 1);
  if (key) *key = intLock();
}

void postHappening(Tmc488Interface* rec, int16_t code) {
  UsbNotifyMsg m{USB_WAKEUP_CALLBACK, UsbDCcb_HAPPENING, 0, 0, 0, 0};
  uint16_t raw = static_cast<uint16_t>(code);
  // The 16-bit code is stored as raw bytes at the start of the routine field, not converted to
  // that field's type.
  std::memcpy(&m.routine, &raw, sizeof raw);
  usb_queueNotifyMsg(rec->drvrHandle, &m);
}

// Writes the record copy of a tail token over its copy in txBuf.
void tmc488d_flushToken(TxToken* tok) {
  // tokenSgList records where the token's bytes lie in txBuf. With len1 = 20 in a token that
  // wraps, bytes 0 to 19 go to start1 and the rest, from byte 20, to start2. A token with no
  // segments writes nothing.
  const Cbuf_Segments& s = tok->tokenSgList;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(tok);
  TxToken copy;
  std::memcpy(&copy, src, sizeof copy);
  src = reinterpret_cast<const uint8_t*>(&copy);
  if (s.nElements >= 1) std::memcpy(s.start1, src, s.len1);
  if (s.nElements == 2) std::memcpy(s.start2, src + s.len1, s.len2);
}

// Moves the segments past n sent bytes: with lengths 100 and 50, n = 120 leaves 0 and 30.
// nElements is not touched, so fixupSgList has to follow before the list is sent from again. An n
// beyond the end is dropped.
void advanceSegments(Cbuf_Segments* s, uint32_t n) {
  while (n > 0) {
    if (s->nElements >= 1 && s->len1 > 0) {
      const uint32_t m = std::min(n, s->len1);
      s->start1 += m;
      s->len1 -= m;
      n -= m;
    } else if (s->nElements == 2 && s->len2 > 0) {
      const uint32_t m = std::min(n, s->len2);
      s->start2 += m;
      s->len2 -= m;
      n -= m;
    } else {
      break;
    }
  }
}

void fixupSgList(Cbuf_Segments* s) {
  const bool first = s->nElements >= 1 && s->len1 > 0;
  const bool second = s->nElements == 2 && s->len2 > 0;
  if (!first && !second) {
    *s = Cbuf_Segments{};
  } else if (!first) {
    // The second segment moves to the front because tmc488_buildAndWriteSgList sends nothing when
    // len1 is 0. Without this the bytes after a wrap would stay stuck.
    s->start1 = s->start2;
    s->len1 = s->len2;
    s->start2 = nullptr;
    s->len2 = 0;
    s->nElements = 1;
  } else {
    s->nElements = second ? 2 : 1;
  }
}

// Takes the next token record off the front of txBuf. The data of the previous head must already
// have been purged, or data bytes would be read as a token.
void tmc488_populateNewHeadTxToken(Tmc488Interface* rec) {
  TxToken t;
  int32_t n = 0;
  cbuf_drain(rec->txBuf, reinterpret_cast<uint8_t*>(&t), sizeof t, &n);
  TX_CHECK(n == static_cast<int32_t>(sizeof t));
  rec->headTxTok = t;
  // Matching tags mean the token just drained is the one the record holds as tail. The tail is
  // then cleared so that one live copy remains.
  if (rec->tailTxTok.cmd != 0 && t.tokenTag == rec->tailTxTok.tokenTag) {
    rec->headTxTok = rec->tailTxTok;  // the record copy is newer
    rec->tailTxTok = TxToken{};
  }
  rec->headTxTok.state = TxStateWaitTc;
  TX_CHECK(rec->nTxTokensInCbuf > 0);
  --rec->nTxTokensInCbuf;
}

// Puts the 12-byte header in front of the data list and hands both to the link layer. Data pieces
// of 300 and 212 bytes give TransferSize 512, three elements and 524 bytes in total.
int32_t tmc488_writeSgList(Tmc488Interface* rec, TmcSgList* list, bool eom, bool termCharMatch,
                           int* key) {
  if (list->nElements == 0) return TMC_ERR_EMPTY_LIST;
  rec->headTxTok.state = TxStateSent;
  uint8_t* h = rec->txHeaderBuffer;
  // The first four header bytes echo the host's request, so the reply carries the bTag the host is
  // waiting for.
  std::memcpy(h, rec->itsHeader, 4);
  putWireTransferSize(h, list->nTotalLength);
  // Bit 0 marks the end of the message, bit 1 says the transfer ends on the termination character.
  h[8] = static_cast<uint8_t>((eom ? 1 : 0) | (termCharMatch ? 2 : 0));
  h[9] = h[10] = h[11] = 0;
  TmcSgList5* out = rec->txSgList;
  out->nElements = list->nElements + 1;
  out->nTotalLength = list->nTotalLength + 12;
  out->dmaWidth = list->dmaWidth;
  // Element 0 is left for the header, which is why the data starts at index 1 here and in
  // tmc488_bulkInSent.
  for (uint32_t i = 0; i < list->nElements; ++i) out->element[i + 1] = list->element[i];
  // One request is answered by one transfer. Clearing this lets tmc488d_itsCallback accept the
  // next request while this transfer is still in flight.
  rec->itsValid = 0;
  hist_addx("tmc488 tx,writeSgList,TransferSize", list->nTotalLength);
  return usbll_writeSgList(out, &rec->txCompletion, key);
}

// Sends up to k bytes of the head token straight from txBuf. The token's own segments stay as they
// are until tmc488_bulkInSent advances them, so the bytes remain in the buffer while the DMA reads
// them.
int32_t tmc488_buildAndWriteSgList(Tmc488Interface* rec, uint32_t k, bool termCharMatch, int* key) {
  TxToken& head = rec->headTxTok;
  if (head.cmd != TXTOK_PUTBLOCK) return TMC_ERR_FAILED;
  if (head.dataSgList.nElements == 0 || head.dataSgList.len1 == 0) return 0;
  TmcSgList& list = rec->txDataSgList;
  list = TmcSgList{};
  head.state = TxStateSent;
  rec->ItsInUse = 1;
  struct Piece {
    uint8_t* start;
    uint32_t length;
  } pieces[2] = {{head.dataSgList.start1, head.dataSgList.len1},
                 {head.dataSgList.start2, head.dataSgList.len2}};
  const uint32_t nPieces = head.dataSgList.nElements;
  const uint32_t maxSegment = usbll_getMaxScatterGatherSegmentBytes();
  bool narrow = false;
  uint32_t p = 0;
  // A piece longer than maxSegment is split over several elements. If four elements are used up
  // before k is reached, the transfer is shorter and the rest waits for another request.
  while (list.nTotalLength < k && list.nElements < 4 && p < nPieces) {
    uint32_t len = std::min(pieces[p].length, maxSegment);
    if (list.nTotalLength + len > k) len = k - list.nTotalLength;
    TmcSgElement& e = list.element[list.nElements++];
    e.address = busMemBusAddress(pieces[p].start);
    e.length = len;
    // An odd address, or an odd length with another piece to follow, rules out 16-bit DMA. An even
    // start with pieces of 101 and 50 bytes therefore goes out with width 1.
    if ((e.address & 1) || (p + 1 < nPieces && (len & 1))) narrow = true;
    list.nTotalLength += len;
    pieces[p].start += len;
    pieces[p].length -= len;
    if (pieces[p].length == 0) ++p;
  }
  list.dmaWidth = narrow ? 1 : 2;
  uint32_t left = 0;
  for (uint32_t i = 0; i < nPieces; ++i) left += pieces[i].length;
  // EOM goes out just with the last byte of the message. With 600 bytes queued and k = 512, 88 are
  // left and EOM stays clear; the next transfer carries those 88 and sets it.
  const bool eom = left == 0 && head.nBytesToPutIntoCbuf == 0 && head.bEOM;
  return tmc488_writeSgList(rec, &list, eom, termCharMatch, key);
}

// Called whenever something changes that could allow a transfer: a new request, more data, a flush
// or a finished transfer. The caller holds the interrupt lock, or runs in interrupt context with a
// null key. Returning 0 may just mean that nothing was started.
int32_t tmc488_startTxIfPossible(Tmc488Interface* rec, int* key) {
  if (rec->txAbortError) return rec->txAbortError;
  const TxToken& head = rec->headTxTok;
  // A token being filled is left alone, because tmc488_fillCbuf copies with the interrupt lock
  // open and its segment list is changing.
  if (!rec->itsValid || rec->ItsInUse || head.bFillInProgress) return 0;
  const uint32_t ts = hostTransferSize(rec->itsHeader);
  // The host asked for a stop at the character in byte 9. Both segments are searched, since the
  // data may wrap in txBuf.
  if ((rec->itsHeader[8] & 2) && head.nBytesInCbuf > 0) {
    const uint8_t term = rec->itsHeader[9];
    const uint8_t* starts[2] = {head.dataSgList.start1, head.dataSgList.start2};
    const uint32_t lens[2] = {head.dataSgList.len1, head.dataSgList.len2};
    uint32_t before = 0;
    for (uint32_t i = 0; i < head.dataSgList.nElements && i < 2; ++i) {
      const void* hit = lens[i] ? std::memchr(starts[i], term, lens[i]) : nullptr;
      if (hit) {
        // n counts up to and including the hit. With segments of 10 and 20 bytes and a hit at
        // index 4 of the second, n is 15: a request for 15 or more gets 15 bytes with the match
        // bit, a request for 8 gets 8 without it.
        const uint32_t n = before + static_cast<uint32_t>(static_cast<const uint8_t*>(hit) -
                                                          starts[i]) + 1;
        return n > ts ? tmc488_buildAndWriteSgList(rec, ts, false, key)
                      : tmc488_buildAndWriteSgList(rec, n, true, key);
      }
      before += lens[i];
    }
  }
  // Short data is held back so that small writes can join into one transfer. It goes out when the
  // message is complete, the request can be filled, a newer token or a waiting writer is behind
  // it, the buffer is full, 512 bytes have gathered or a flush was asked for.
  const bool send = (head.bEOM && head.nBytesToPutIntoCbuf == 0) || head.nBytesInCbuf >= ts ||
                    rec->nTxChainableBytes >= ts ||
                    rec->nTxTokensInCbuf > 0 || rec->tailTxTok.cmd != 0 ||
                    rec->txBuf->count == rec->txBuf->size || rec->appWaitingTxToCopyToken ||
                    rec->appWaitingTxToCopyData || head.nBytesInCbuf >= 512 || head.bFlush;
  return send ? tmc488_buildAndWriteSgList(rec, ts, false, key) : 0;
}

// Waits on waitTxSem with every lock given up; takes them back in order.
int32_t tmc488_waitTxToCopy(Tmc488Interface* rec, uint8_t* flag, int* key, bool* handleLocked) {
  // The caller holds the locks on entry and again on return, on errors too, so it still has to
  // call txUnlock. The tokens may have moved during the sleep, so pointers to them must be checked
  // again.
  if (rec->txAbortError) return rec->txAbortError;
  const int32_t m = usb_mepe(rec->drvrHandle, MEPE_SIG_RF_BLOCKED, MEPE_ORIGIN_PARSER_PUT, 0, key,
                             handleLocked);
  if (m == DRVR_ERR_DEADLOCK) {
    // The notification is queued with the interrupt lock open; the mutex stays held.
    usb_intUnlock(*key);
    postHappening(rec, -14);
    *key = intLock();
    return m;
  }
  if (m != 0) return m;
  hist_add("tmc488 tx,waiting for room");
  *flag = 1;
  ++rec->txWaiters;
  // The interrupt side must not use the caller's flag while the handle is being given up and taken
  // back.
  rec->txHandleLockedPtr = nullptr;
  usb_intUnlock(*key);
  // Remembered because the unlock changes the flag's meaning: the handle is taken back just when
  // it was held before the sleep.
  const bool held = rec->drvrHandle && handleLocked && *handleLocked;
  if (held) usb_coreUnlockHndl(rec->drvrHandle, handleLocked);
  TX_CHECK(inet_unlockMutex(rec->usbTxMutex) == 0);
  TX_CHECK(inet_waitSemaphore(rec->waitTxSem, 0) == 0);
  if (held) usb_coreLockHndl(rec->drvrHandle, DRVR_CORE_TIMEOUT_MS, handleLocked);
  TX_CHECK(inet_lockMutex(rec->usbTxMutex, 0) == 0);
  *key = intLock();
  rec->txHandleLockedPtr = handleLocked;
  --rec->txWaiters;
  // tmc488_abortWrite also wakes the writer, so being woken does not prove there is room.
  if (rec->txAbortError) {
    if (rec->txAbortError == DRVR_ERR_DEADLOCK) {
      usb_intUnlock(*key);
      postHappening(rec, -14);
      *key = intLock();
    }
    return rec->txAbortError;
  }
  return 0;
}

// Token mode: copies a token record into txBuf, all or nothing, waiting for room.
int32_t tmc488_fillCbuf(Tmc488Interface* rec, TxToken* tok, int* key, bool* handleLocked) {
  for (;;) {
    tok->tokenSgList = Cbuf_Segments{};
    int32_t n = 0;
    if (cbuf_fill(rec->txBuf, reinterpret_cast<const uint8_t*>(tok), sizeof(TxToken),
                  CBUF_FILL_ALL, &n, &tok->tokenSgList) == 0 &&
        n == static_cast<int32_t>(sizeof(TxToken))) {
      rec->appWaitingTxToCopyToken = 0;
      return 0;
    }
    tok->state = TxStateWaitTc;
    const int32_t r = tmc488_waitTxToCopy(rec, &rec->appWaitingTxToCopyToken, key, handleLocked);
    if (r != 0) return r;
    // tmc488_bulkInSent emptied the head during the sleep and left the choice of a new one to this
    // writer.
    if (rec->headTxTok.cmd == 0) {
      if (rec->nTxTokensInCbuf == 0) {
        // No token is queued ahead, so this one becomes the head without passing through txBuf.
        // The return code tells tmc488_buildPutBlockTailTxToken to put the data on the head token.
        rec->headTxTok = rec->tailTxTok;
        rec->tailTxTok = TxToken{};
        rec->headTxTok.state = TxStateWaitTc;
        return TMC_TAIL_PROMOTED;
      }
      // An older token is still queued and becomes the head. Draining it also frees room, so the
      // copy is tried again.
      tmc488_populateNewHeadTxToken(rec);
    }
  }
}

// Data mode: copies data into txBuf for a token, starting transfers and waiting for room as it
// goes.
int32_t tmc488_fillCbuf(Tmc488Interface* rec, const uint8_t* data, int32_t length, TxToken* tok,
                        int* key, bool* handleLocked) {
  // Kept because the token can move from tail to head during the copy; the tag then shows that tok
  // points at the wrong record.
  const uint8_t tag = tok->tokenTag;
  int32_t remaining = length;
  int32_t result = 0;
  while (remaining > 0) {
    // Interrupts stay open during a long copy. The flag meanwhile keeps tmc488_startTxIfPossible
    // off a head token, and tmc488_bulkInSent from promoting a tail that is being filled.
    tok->bFillInProgress = 1;
    usb_intUnlock(*key);
    int32_t n = 0;
    cbuf_fill(rec->txBuf, data, remaining, 0, &n, &tok->dataSgList);
    *key = intLock();
    tok->bFillInProgress = 0;
    if (n > 0) {
      data += n;
      remaining -= n;
      // With 3000 bytes to write and room for 1000, the token now holds 1000 and still expects
      // 2000. That second count keeps the token from being seen as finished or sent with EOM too
      // early.
      rec->nTxChainableBytes += static_cast<uint32_t>(n);
      tok->nBytesInCbuf += static_cast<uint32_t>(n);
      tok->nBytesToPutIntoCbuf -= static_cast<uint32_t>(n);
      // The copy of a tail token in txBuf has to follow the record, since its counts and segments
      // have just changed.
      if (tok != &rec->headTxTok) tmc488d_flushToken(tok);
    }
    // A transfer ended while a tail token was being filled. If that finished the head, the tail is
    // promoted here, where the writer can move its own pointer along.
    if (rec->txBulkInSentIsrOccurred) {
      rec->txBulkInSentIsrOccurred = 0;
      if (rec->headTxTok.cmd == 0) {
        tmc488_populateNewHeadTxToken(rec);
        tok = &rec->headTxTok;
      }
      // The finished transfer freed room, so the copy is tried again before any sleep.
      if (remaining > 0) continue;
    }
    result = tmc488_startTxIfPossible(rec, key);
    if (remaining > 0) {
      const int32_t r = tmc488_waitTxToCopy(rec, &rec->appWaitingTxToCopyData, key, handleLocked);
      if (r != 0) return r;
      if (tok->tokenTag != tag) tok = &rec->headTxTok;  // promoted while we slept
    } else {
      rec->appWaitingTxToCopyData = 0;
    }
  }
  return result;
}

// A fresh PutBlock token for `length` bytes, with the next tag.
void newPutBlockToken(TxToken* tok, int32_t length, int32_t eom) {
  *tok = TxToken{};
  tok->cmd = TXTOK_PUTBLOCK;
  tok->state = TxStateWaitTc;
  tok->bEOM = eom ? 1 : 0;
  tok->tokenTag = nextTag();
  // The whole length is announced before the first byte is copied, so the token counts as
  // unfinished until the last byte is in txBuf.
  tok->nBytesToPutIntoCbuf = static_cast<uint32_t>(length);
}

// Used when nothing is queued. The head token lives in the record alone, so just its data goes
// into txBuf.
int32_t tmc488_buildHeadTxToken(Tmc488Interface* rec, const uint8_t* data, int32_t length,
                                int32_t eom, int* key, bool* handleLocked) {
  TxToken& head = rec->headTxTok;
  newPutBlockToken(&head, length, eom);
  const int32_t r = tmc488_fillCbuf(rec, data, length, &head, key, handleLocked);
  return r == 0 ? tmc488_startTxIfPossible(rec, key) : r;
}

// A token can take more data until EOM or a flush closes it; later data then needs a new token,
// which keeps the message boundary.
bool openPutBlock(const TxToken& t) { return t.cmd == TXTOK_PUTBLOCK && !t.bEOM && !t.bFlush; }

int32_t tmc488_extendPutBlockTok(Tmc488Interface* rec, TxToken* tok, const uint8_t* data,
                                 int32_t length, int32_t eom, int* key, bool* handleLocked) {
  // The count is set, not added to, so it relies on the earlier write having copied all its bytes.
  tok->nBytesToPutIntoCbuf = static_cast<uint32_t>(length);
  tok->bEOM = eom ? 1 : 0;
  return tmc488_fillCbuf(rec, data, length, tok, key, handleLocked);
}

int32_t tmc488_buildPutBlockTailTxToken(Tmc488Interface* rec, const uint8_t* data, int32_t length,
                                        int32_t eom, int* key, bool* handleLocked) {
  // The record is about to be reused for a new token. Its latest state is first written to txBuf,
  // from where it will be read back when its turn comes.
  if (rec->tailTxTok.cmd != 0) tmc488d_flushToken(&rec->tailTxTok);
  TxToken& tail = rec->tailTxTok;
  newPutBlockToken(&tail, length, eom);
  const int32_t r = tmc488_fillCbuf(rec, &tail, key, handleLocked);
  if (r == TMC_TAIL_PROMOTED) {
    return tmc488_fillCbuf(rec, data, length, &rec->headTxTok, key, handleLocked);
  }
  if (r != 0) return r;
  // Counted once the token is really in txBuf, because tmc488_populateNewHeadTxToken drains a
  // token for each one counted.
  ++rec->nTxTokensInCbuf;
  return tmc488_fillCbuf(rec, data, length, &rec->tailTxTok, key, handleLocked);
}

}  // namespace

int32_t tmc488_noxPutBlock(Tmc488Interface* rec, const uint8_t* buffer, int32_t length,
                           int32_t eom, bool* handleLocked) {
  // An empty write is dropped even with eom set; tmc488_noxFlushOutput can end a message without
  // data.
  if (length <= 0) return 0;
  int key = 0;
  int32_t r = txLock(rec, handleLocked, true, &key);
  if (r != 0) return r;
  if (rec->txAbortError) {
    r = rec->txAbortError;
    txUnlock(rec, key);
    return r;
  }
  // MAV is raised before the data is queued, so a fast transfer cannot finish and clear it first.
  // The interrupt lock is opened for the core call while the mutex keeps other writers out.
  if (!mavSet(rec) && rec->drvrHandle) {
    usb_intUnlock(key);
    usb_coreInternalSpollSet(rec->drvrHandle, kMav, false, kOpSpoll, handleLocked);
    key = intLock();
  }
  hist_addx("tmc488_noxPutBlock,length", static_cast<uint32_t>(length));
  TxToken& head = rec->headTxTok;
  switch (head.state) {
    case TxStateIdle:
      r = tmc488_buildHeadTxToken(rec, buffer, length, eom, &key, handleLocked);
      break;
    case TxStateWaitTc: {
      // The head is still waiting, so new data may join the newest token: the tail if any token is
      // queued in txBuf, otherwise the head.
      TxToken* newest = rec->nTxTokensInCbuf > 0 ? &rec->tailTxTok : &head;
      r = openPutBlock(*newest)
              ? tmc488_extendPutBlockTok(rec, newest, buffer, length, eom, &key, handleLocked)
              : tmc488_buildPutBlockTailTxToken(rec, buffer, length, eom, &key, handleLocked);
      break;
    }
    default: {
      // The head is in flight with its length and EOM bit already decided, so new data can join an
      // open tail or start a new token, but not extend the head.
      TxToken* tail = &rec->tailTxTok;
      r = rec->nTxTokensInCbuf > 0 && openPutBlock(*tail)
              ? tmc488_extendPutBlockTok(rec, tail, buffer, length, eom, &key, handleLocked)
              : tmc488_buildPutBlockTailTxToken(rec, buffer, length, eom, &key, handleLocked);
      break;
    }
  }
  txUnlock(rec, key);
  return r;
}

int32_t tmc488_noxPutWord(Tmc488Interface* rec, int16_t character, bool* handleLocked) {
  // Values 0 to 255 are data bytes: 65 queues an A. Any other value, such as -1 or 256, queues a
  // newline and ends the message.
  if (character >= 0 && character <= 255) {
    const uint8_t b = static_cast<uint8_t>(character);
    return tmc488_noxPutBlock(rec, &b, 1, 0, handleLocked);
  }
  const uint8_t nl = 0x0A;
  return tmc488_noxPutBlock(rec, &nl, 1, 1, handleLocked);
}

int32_t tmc488_noxFlushOutput(Tmc488Interface* rec, int32_t eom, bool* handleLocked) {
  int key = 0;
  int32_t r = txLock(rec, handleLocked, true, &key);
  if (r != 0) return r;
  if (rec->txAbortError) {
    r = rec->txAbortError;
  } else if (rec->headTxTok.state != TxStateIdle) {
    TxToken* tok = rec->nTxTokensInCbuf > 0 ? &rec->tailTxTok : &rec->headTxTok;
    // A token in flight cannot take the flags any more. Otherwise bFlush lets short data go out
    // and also closes the token, so the next write starts a new one.
    if (tok->state != TxStateSent) {
      tok->bFlush = 1;
      if (eom) tok->bEOM = 1;
      r = tmc488_startTxIfPossible(rec, &key);
    }
  }
  txUnlock(rec, key);
  return r;
}

int32_t tmc488_discardWrite(Tmc488Interface* rec, bool* handleLocked) {
  int key = 0;
  int32_t r = txLock(rec, handleLocked, true, &key);
  if (r != 0) return r;
  Cbuf* tx = rec->txBuf;
  hist_addx("tmc488_discardWrite,ItsInUse", rec->ItsInUse);
  if (rec->ItsInUse) {
    // The transfer in flight completes; everything queued behind it goes.
    rec->tailTxTok = TxToken{};
    rec->nTxTokensInCbuf = 0;
    rec->headTxTok.bDiscard = 1;
    // The DMA is still reading these bytes, so the buffer cannot be reset. It is cut back to
    // exactly the bytes in flight, which tmc488_bulkInSent will purge; bDiscard then makes it drop
    // the head and clear MAV.
    const uint32_t inFlight = wireTransferSize(rec->txHeaderBuffer);
    rec->nTxChainableBytes = inFlight;
    tx->count = static_cast<int32_t>(inFlight);
    const TmcSgList5* l = rec->txSgList;
    const TmcSgElement& last = l->element[l->nElements - 1];
    const uint8_t* end = static_cast<const uint8_t*>(busMemPointer(last.address, last.length)) +
                         last.length;
    // New data goes right behind the last byte in flight. In a 4096-byte buffer a last piece of 96
    // bytes at offset 4000 ends at 4096, which wraps to 0.
    int32_t pos = static_cast<int32_t>(end - tx->data);
    if (pos == tx->size) pos = 0;
    tx->inputFillPosition = pos;
  } else {
    rec->nTxTokensInCbuf = 0;
    rec->headTxTok = TxToken{};
    rec->tailTxTok = TxToken{};
    cbuf_reset(tx);
    tmc488_cbufSpaceChanged(rec, &key);
    rec->nTxChainableBytes = 0;
    if (mavSet(rec)) {
      usb_intUnlock(key);
      usb_coreInternalSpollClear(rec->drvrHandle, kMav, false, kOpSpoll, handleLocked);
      key = intLock();
    }
  }
  txUnlock(rec, key);
  return 0;
}

// The error is kept as a positive number and stays set until tmc488_abortWriteClear; until then
// writes and flushes return it. The core handle is not taken, so this does not wait for a task
// that holds it.
int32_t tmc488_abortWrite(Tmc488Interface* rec, int32_t error, bool*) {
  const int32_t e = error < 0 ? -error : error;
  TX_CHECK(inet_lockMutex(rec->usbTxMutex, 0) == 0);
  int key = intLock();
  rec->txAbortError = e;
  hist_addx("tmc488_abortWrite,error", static_cast<uint32_t>(e));
  // A writer asleep in tmc488_waitTxToCopy is woken to find the error and leave.
  tmc488_cbufSpaceChanged(rec, &key);
  usb_intUnlock(key);
  if (e == DRVR_ERR_DCAS) {
    const uint8_t setup[8] = {0xA2, 5, 0, 0, 0, 0, 2, 0};
    uint8_t response[2] = {};
    tmc488_initiateAbortBulkIn(rec, setup, response);
  }
  TX_CHECK(inet_unlockMutex(rec->usbTxMutex) == 0);
  return 0;
}

int32_t tmc488_abortWriteClear(Tmc488Interface* rec, bool*) {
  TX_CHECK(inet_lockMutex(rec->usbTxMutex, 0) == 0);
  rec->txAbortError = 0;
  // 6 is the bulk-IN endpoint number that generateDescriptors declares.
  usbll_abortWriteClear(6);
  TX_CHECK(inet_unlockMutex(rec->usbTxMutex) == 0);
  return 0;
}

int32_t tmc488d_itsCallback(void* record, const uint8_t* header, bool* handleLocked) {
  Tmc488Interface* rec = static_cast<Tmc488Interface*>(record);
  const bool isr = intContext();
  int key = 0;
  // An interrupt handler cannot block on a mutex, so the locks are taken at task level alone.
  if (!isr) {
    TX_CHECK(inet_lockMutex(rec->usbTxMutex, 0) == 0);
    key = intLock();
    rec->txHandleLockedPtr = handleLocked;
  }
  int32_t r;
  // One unanswered request is kept at a time; a second one is refused and the first stays in
  // force.
  if (rec->itsValid) {
    hist_add("tmc488 itsCallback, protocol error");
    r = TMC_ERR_STALLED;
  } else if (hostTransferSize(header) == 0) {
    // A request for no bytes could never be answered: refused like a second request.
    hist_add("tmc488 itsCallback, TransferSize 0");
    r = TMC_ERR_STALLED;
  } else {
    std::memcpy(rec->itsHeader, header, 12);
    hist_addx("tmc488 itsCallback,TransferSize", hostTransferSize(header));
    rec->itsValid = 1;
    r = tmc488_startTxIfPossible(rec, isr ? nullptr : &key);
  }
  if (!isr) txUnlock(rec, key);
  return r;
}

void tmc488_bulkInSent(void* record) {
  Tmc488Interface* rec = static_cast<Tmc488Interface*>(record);
  const int key = intLock();  // nothing in interrupt context; orders a task-level caller
  TxToken& head = rec->headTxTok;
  uint32_t nSent = wireTransferSize(rec->txHeaderBuffer);
  hist_addx("tmc488_bulkInSent,nSent", nSent);
  // Has to be worked out before the loop below lowers nBytesInCbuf.
  bool sentAll = rec->txDataSgList.nTotalLength == head.nBytesInCbuf &&
                 head.nBytesToPutIntoCbuf == 0;
  rec->ItsInUse = 0;
  const TmcSgList5* l = rec->txSgList;
  // Starts at 1 to skip the header, which does not come from txBuf. Each piece leaves the
  // counters, the segment list and the buffer together, so they stay in step.
  for (uint32_t i = 1; i < l->nElements && nSent > 0; ++i) {
    const uint32_t n = std::min(l->element[i].length, nSent);
    head.nBytesInCbuf -= std::min(n, head.nBytesInCbuf);
    rec->nTxChainableBytes -= std::min(n, rec->nTxChainableBytes);
    head.dataSgList.nBytes -= std::min(n, head.dataSgList.nBytes);
    advanceSegments(&head.dataSgList, n);
    cbuf_purge(rec->txBuf, static_cast<int32_t>(n));
    tmc488_cbufSpaceChanged(rec, nullptr);
    nSent -= n;
  }
  rec->txBulkInSentIsrOccurred = rec->tailTxTok.bFillInProgress;
  if (head.bDiscard) sentAll = true;
  if (sentAll) {
    if (rec->nTxTokensInCbuf > 1) {
      tmc488_populateNewHeadTxToken(rec);
      tmc488_cbufSpaceChanged(rec, nullptr);
    } else if (rec->nTxTokensInCbuf == 1) {
      // The single queued token is the one being filled. The head is left empty, and
      // tmc488_fillCbuf promotes the token once its copy step ends.
      if (rec->tailTxTok.bFillInProgress) {
        head = TxToken{};  // the writer takes over
      } else {
        tmc488_populateNewHeadTxToken(rec);
        tmc488_cbufSpaceChanged(rec, nullptr);
      }
    } else if (rec->tailTxTok.cmd != 0) {
      // The tail's token has not fitted into txBuf yet. Its writer, woken by the room just freed,
      // finds the head empty and promotes the tail itself.
      head = TxToken{};
    } else {
      head = TxToken{};
      usb_intUnlock(key);
      if (rec->drvrHandle)
        usb_coreInternalSpollClear(rec->drvrHandle, kMav, true, kOpSpoll, nullptr);
      return;
    }
  } else {
    fixupSgList(&head.dataSgList);
    // Part of the message is left, so the token waits for the next request and can be extended
    // again.
    head.state = TxStateWaitTc;
  }
  // The next request may have arrived while this transfer was in flight; it would otherwise stay
  // unanswered until another event.
  tmc488_startTxIfPossible(rec, nullptr);
  usb_intUnlock(key);
}

// Has to run before tmc488_bulkInSent for the same transfer, which lowers the counts compared here
// and clears a finished head. It signals when the transfer in hand carried the last byte of a
// message.
int32_t tmc488_RmtSentCheck(void* record) {
  Tmc488Interface* rec = static_cast<Tmc488Interface*>(record);
  const bool isr = intContext();
  const int key = isr ? 0 : intLock();
  int32_t r = 0;
  const TxToken& head = rec->headTxTok;
  if (rec->txDataSgList.nTotalLength == head.nBytesInCbuf && head.nBytesToPutIntoCbuf == 0 &&
      head.bEOM)
    r = usb_mepe(rec->drvrHandle, MEPE_SIG_RMT_SENT,
                 isr ? MEPE_ORIGIN_ISR_CALL : MEPE_ORIGIN_ISR_THREAD_CALL, 0, nullptr,
                 rec->txHandleLockedPtr);
  if (!isr) usb_intUnlock(key);
  return r;
}

int32_t tmc488_suspendBulkInActions() {
  int32_t n = 0;
  return usbll_abortWrite(6, &n);
}

// Marks the path idle again but starts nothing itself; a later request or write does that.
int32_t tmc488_resumeBulkInActions() {
  const int key = intLock();
  bulkInTransferInProgress = 0;
  if (hTmc488) {
    hTmc488->ItsInUse = 0;
    hTmc488->abiState = 0;
  }
  usb_intUnlock(key);
  return 0;
}

namespace {

// One genUsb_write of part of a direct transfer. False when the transfer must stop.
bool directWrite(Tmc488Interface* rec, const uint8_t* data, int32_t length, int32_t padBytes,
                 bool last, bool* padShort) {
  const int32_t w = genUsb_write(rec->genUsbHandle, data, length, last ? 1 : 0);
  if (w >= length) return true;
  // A shortfall within the padding loses no data. For 514 bytes with 2 of padding, 512 or 513
  // written counts as success and 511 as failure.
  if (w >= length - padBytes) {
    *padShort = true;
    return true;
  }
  return false;
}

}  // namespace

// Sends a buffer directly, without txBuf or tokens, in one transfer per chunk of at most the
// requested size. Each chunk gets its own header, and EOM goes on the last.
int32_t tmc488_writeWithEOM(Tmc488Interface* rec, const uint8_t* buffer, int32_t length,
                            int32_t eom, int32_t* written) {
  *written = 0;
  const int32_t packet = inHighSpeedConfig ? 512 : 64;
  uint8_t staging[kStagingBytes];
  int32_t remaining = length;
  const uint8_t* p = buffer;
  while (remaining > 0) {
    const uint32_t requested = hostTransferSize(rec->itsHeader);
    const int32_t ts = requested == 0 ? remaining
                                      : static_cast<int32_t>(std::min<uint32_t>(
                                            static_cast<uint32_t>(remaining), requested));
    const bool eomHere = eom && ts == remaining;
    int32_t total = ts + 12;
    // A transfer ending exactly on a packet boundary would have no short packet to mark its end.
    // With ts = 500 in high speed the total is 512, and 2 extra bytes make it 514; TransferSize
    // stays 500.
    const int32_t pad = total % packet == 0 ? 2 : 0;
    total += pad;
    uint8_t header[12] = {};
    std::memcpy(header, rec->itsHeader, 4);
    header[0] = TMC_MSG_REQUEST_DEV_DEP_MSG_IN;
    putWireTransferSize(header, static_cast<uint32_t>(ts));
    header[8] = eomHere ? 1 : 0;
    rec->itsValid = 0;
    bool padShort = false;
    bool ok = true;
    int32_t sentData = 0;  // data bytes known to have gone out if a write falls short
    std::memset(staging, 0, sizeof staging);
    std::memcpy(staging, header, 12);
    if (total <= kStagingBytes) {
      std::memcpy(staging + 12, p, static_cast<size_t>(ts));
      ok = directWrite(rec, staging, total, pad, true, &padShort);
    } else {
      const int32_t firstData = std::min(ts, kStagingBytes - 12);
      std::memcpy(staging + 12, p, static_cast<size_t>(firstData));
      ok = directWrite(rec, staging, kStagingBytes, 0, false, &padShort);
      if (ok) sentData = firstData;
      const int32_t rest = total - kStagingBytes;
      // Happens for ts = 1012: header and data fill the staging buffer exactly, and the 2 padding
      // bytes go out alone.
      if (ok && firstData == ts) {
        std::memset(staging, 0, 2);
        ok = directWrite(rec, staging, rest, pad, true, &padShort);
      } else if (ok && pad) {
        int32_t middle = 0;
        // Whole packets go out straight from the caller's buffer, leaving a tail that fits staging
        // with its padding. For ts = 2036 the total is 2050 and rest 1026; middle is 512, and the
        // tail is 512 data bytes plus 2. In full speed the tail is 65 to 128 bytes.
        if (packet == 512 && rest > 1024) middle = ((rest - 513) >> 9) << 9;
        if (packet == 64 && rest > 128) middle = ((rest - 65) >> 6) * 64;
        if (middle > 0) {
          ok = directWrite(rec, p + firstData, middle, 0, false, &padShort);
          if (ok) sentData += middle;
        }
        if (ok) {
          const int32_t tailData = ts - sentData;
          std::memset(staging, 0, sizeof staging);
          std::memcpy(staging, p + sentData, static_cast<size_t>(tailData));
          ok = directWrite(rec, staging, tailData + pad, pad, true, &padShort);
        }
      } else if (ok) {
        ok = directWrite(rec, p + firstData, ts - firstData, 0, true, &padShort);
      }
    }
    if (!ok) {
      *written += sentData;
      return TMC_ERR_FAILED;
    }
    if (padShort) logMsg("(%s:%d) todo\n", reinterpret_cast<_Vx_usr_arg_t>(kSource), __LINE__);
    *written += ts;
    p += ts;
    remaining -= ts;
  }
  return 0;
}

// Sends everything as one message with EOM. The error code is dropped, so a caller notices a
// failure by a count below length.
int32_t tmc488_write(Tmc488Interface* rec, const uint8_t* buffer, int32_t length) {
  if (!rec) return 0;
  int32_t written = 0;
  tmc488_writeWithEOM(rec, buffer, length, 1, &written);
  return written;
}
