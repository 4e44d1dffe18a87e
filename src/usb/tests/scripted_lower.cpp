/*
 * Plays the USB low level for tests: host bytes wait in a FIFO, and service() turns them into
 * receive-buffer contents, transmit requests or stalls. It runs from pumpIsr() in interrupt
 * context or from usbll_refillRxCbuf() under a task's interrupt lock, and Mode carries that
 * difference down to the call-outs. A header that is held off is kept and replayed by the next
 * run. The usbll_* functions record in g_lower what the layers above ask for, and
 * completeTransfer() acts as the host reading a transfer. Call reset() before raising interrupts,
 * and use fence() to wait for the transport thread.
 */
#include "src/usb/tests/scripted_lower.h"

#include "platform/busmem.h"
#include "platform/interrupts.h"
#include "platform/ticks.h"
#include "src/noxdrvr/drvrcore/src/drvrcore.h"
#include "src/usb/usbdrv.h"
#include "src/usb/usbirq.h"
#include "src/usb/usbll_sx2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace scripted {
namespace {

Lower g_lower;
int32_t g_drained = 0;
constexpr int kIsrVector = 201;
std::function<void()> g_isrBody;
std::mutex g_isrMutex;
// Message kind that fence() posts and usbll_interruptDPC() counts; the DPC ignores other kinds.
constexpr uint32_t kFenceKind = 0x80000000u;
std::mutex g_fenceMutex;
std::condition_variable g_fenceCv;
uint64_t g_fencesPosted = 0;
uint64_t g_fencesSeen = 0;
// Its address alone matters: usbll_init() hands it out so that the caller gets a non-null record.
int g_llRecord;

TmcRxCallbackRecord* rxRecord() {
  return static_cast<TmcRxCallbackRecord*>(usbtl_rxCallbackRecord());
}
TmcItsCallbackRecord* itsRecord() {
  return static_cast<TmcItsCallbackRecord*>(usbtl_itsCallbackRecord());
}

void isrTrampoline(_Vx_usr_arg_t) {
  if (g_isrBody) g_isrBody();
}

// TransferSize is copied out with memcpy because the header is a plain byte array with no
// alignment guarantee.
uint32_t hostTs(const uint8_t* h) {
  uint32_t v;
  std::memcpy(&v, h + 4, 4);
  return v;
}

// Rewrites the little-endian TransferSize at bytes 4 to 7 in host order, in place. Apply it once
// per header: on a big-endian CPU a second pass would swap the bytes back.
void toHostOrder(uint8_t* h) {
  const uint32_t v = h[4] | h[5] << 8 | h[6] << 16 | static_cast<uint32_t>(h[7]) << 24;
  std::memcpy(h + 4, &v, 4);
}

// Calling mode of the low level: in locked mode call-outs leave the interrupt lock.
struct Mode {
  // With locked set, pKey must point to the key of the lock the caller holds. In interrupt mode
  // both pointers may be null, since pKey is then not dereferenced.
  bool locked;
  int* pKey;
  bool* handleLocked;
  // Runs a call-out with the lock released and stores the new key in *pKey, so the caller later
  // unlocks with the right one. State read before the bracket may have changed after it. The
  // callable has to return a value.
  template <typename F>
  auto bracket(F f) {
    if (locked) usb_intUnlock(*pKey);
    auto r = f();
    if (locked) *pKey = intLock();
    return r;
  }
};

void stallAndDrain() {
  usbll_stallEndpoint(2, 0);
  int32_t n = 0;
  usbll_drainFifo(2, &n);
}

// Free bytes rounded down to an even number, because data moves in halfwords.
int32_t evenSpace(Cbuf* b) { return (b->size - b->count) & ~1; }
// Room for data in blocks of 32, always keeping some space back: 64 free bytes give 32, 100 give
// 64, and 62 give 0.
int32_t dataRoom(int32_t d) { return d > 32 ? ((d - 31) & ~31) : 0; }

// These results are passed on to the transport thread through queueMepe(), besides holding the
// transfer off.
bool isCondition(int32_t r) { return r == 33 || r == 34 || r == 35; }

// A message-exchange signal as the low level raises it: origin 1 with the interrupt lock of a
// task, 0 in interrupt context.
int32_t mepe(Mode& m, int32_t signal) {
  // Without an open driver handle the exchange is skipped and 0 lets the transfer go on.
  Drvr_Handle* h = hTmc488 ? hTmc488->drvrHandle : nullptr;
  if (!h) return 0;
  return usb_mepe(h, signal, m.locked ? MEPE_ORIGIN_ISR_THREAD_CALL : MEPE_ORIGIN_ISR_CALL, 0,
                  nullptr, m.handleLocked);
}
void queueMepe(Mode& m, int32_t result, int32_t signal) {
  m.bracket([&] { return usbll_queueMepeMsg(UsbLLcb_MEPEError, result, signal); });
}

// The overflow is signalled once per blocking.
int32_t rxBufFull(Mode& m) {
  // serverBlocked is the latch. It is set before the signal goes out, and cleared when data moves
  // or a token fits, which arms the next overflow signal.
  if (!hTmc488 || hTmc488->serverBlocked) return 0;
  hTmc488->serverBlocked = 1;
  const int32_t r = mepe(m, MEPE_SIG_IB_OVERFLOW);
  if (isCondition(r)) queueMepe(m, r, MEPE_SIG_IB_OVERFLOW);
  return r;
}

// Tells the class layer that rxBuf has new contents. The routine runs outside the interrupt lock,
// so it may take the lock itself.
int32_t rxCallback(Mode& m, uint8_t noQueue) {
  TmcRxCallbackRecord* r = rxRecord();
  if (!r) return 0;
  return m.bracket([&] { return r->routine(r->argument, 0, noQueue); });
}

// Moves what the room and the FIFO allow of the transfer in progress (the receive DMA).
int32_t moveData(Mode& m) {
  // The caller has checked that the record exists. The move is the smallest of the room, the rest
  // of the transfer and what the host has sent, so a transfer may need several calls.
  Cbuf* b = rxRecord()->rxBuf;
  const int32_t room = dataRoom(evenSpace(b));
  int32_t n = std::min({room, static_cast<int32_t>(nFifoBytesToDrain),
                        static_cast<int32_t>(g_lower.fifo.size())});
  n &= ~1;  // the DMA moves halfwords; an odd byte waits for its partner

  // The signal depends on the room alone; an empty FIFO with room left is just a wait for the
  // host.
  if (room == 0) rxBufFull(m);
  if (n <= 0) return 0;
  if (hTmc488) hTmc488->serverBlocked = 0;
  for (int32_t i = 0; i < n; ++i) {
    b->data[b->inputFillPosition] = g_lower.fifo.front();
    g_lower.fifo.pop_front();
    b->inputFillPosition = (b->inputFillPosition + 1) % b->size;
  }
  // The count is raised after the bytes are in place, and the callback comes last, so the reader
  // finds complete data.
  b->count += n;
  nFifoBytesToDrain -= n;
  // nFifoBytesToDrain includes the pad bytes, so the transfer ends after the pad and the next FIFO
  // byte starts a header.
  if (nFifoBytesToDrain == 0) bulkOutTransferInProgress = 0;
  return rxCallback(m, 0);
}

// There is one slot. service() replays it before reading the FIFO, so a second header cannot
// overtake the held one.
void holdOff(const uint8_t* h) {
  needToCopyHeader = 1;
  std::memcpy(uncopiedBulkOutHeader, h, 12);
}
void hold(Mode& m, const uint8_t* h) {
  holdOff(h);
  rxBufFull(m);
}

// Bulk-OUT data arrived: the local/remote event of the receive interrupt.
void dataArrived(Mode& m) {
  Tmc488Interface* t = hTmc488;
  if (!t || t->localRemoteState == 1 || t->localRemoteState == 2) return;
  // localRemote() gets addressStatus by pointer, so the message is built after the call and
  // carries the updated value. A notification is queued only when the state changes and a driver
  // handle exists. The closing return 0 is there for bracket(), which needs a result.
  m.bracket([&] {
    const int32_t s = localRemote(t->localRemoteState, t->renState, &t->addressStatus, 7);
    if (s != t->localRemoteState && t->drvrHandle) {
      t->localRemoteState = s;
      DrvrCoreHandle* core = drvrcore_cast(t->drvrHandle);
      const UsbNotifyMsg msg{USB_WAKEUP_CALLBACK, UsbDCcb_RLC,
                             reinterpret_cast<_Vx_usr_arg_t>(core->rlcNotify), t->addressStatus,
                             reinterpret_cast<_Vx_usr_arg_t>(core->rlcNotifyData), 0};
      usb_queueNotifyMsg(t->drvrHandle, &msg);
    }
    return 0;
  });
}

// Accepts an OTS or TRIGGER header (TransferSize in host order) into rxBuf. False: held off.
bool rxIsr(Mode& m, const uint8_t* h) {
  // In any driver state other than 0 and 33 the header is kept before the message exchange is told
  // about it.
  if (tmc488_DriverState != 0 && tmc488_DriverState != 33) {
    holdOff(h);
    return false;
  }
  const int32_t r = mepe(m, MEPE_SIG_NEW_DATA);
  // Result 33 is the exception: the header is held and the condition queued, yet processing goes
  // on. If the header then fits, needToCopyHeader is cleared again and no replay follows.
  if (r != 0) {
    holdOff(h);
    if (isCondition(r)) queueMepe(m, r, MEPE_SIG_NEW_DATA);
    if (r != 33) return false;
  }
  Cbuf* b = rxRecord()->rxBuf;
  const int32_t space = evenSpace(b);
  int32_t n = 0;
  if (h[0] == TMC_MSG_TRIGGER) {
    // The token takes 4 bytes and the buffer must not become full, so with even space at least 6
    // free bytes are needed.
    if (space <= 4) {
      hold(m, h);
      return false;
    }
    const RxToken t{RXTOKEN_TRIGGER, 0, 0};
    cbuf_fill(b, reinterpret_cast<const uint8_t*>(&t), 4, 3, &n, nullptr);
    needToCopyHeader = 0;
    if (hTmc488) hTmc488->serverBlocked = 0;
    rxCallback(m, 0);
    return true;
  }
  // A 4-byte token plus the 12-byte header make 16 bytes, and one halfword must stay free beyond
  // them. Checking both together keeps a token from being stored without its header.
  if (space <= 16) {
    hold(m, h);
    return false;
  }
  bulkOutTransferInProgress = 1;
  std::memcpy(currentBulkOutHeaderWithOTS, h, 12);
  // Rounded up to the 4-byte boundary the host pads to: a TransferSize of 5 makes 8 bytes to
  // drain.
  nFifoBytesToDrain = static_cast<int32_t>((hostTs(h) + 3) & ~3u);
  // Both positions are taken just before their fill, so they point at the first byte of the token
  // and of the header inside rxBuf.
  currentBohWithOtsRxTokBufPos = b->inputFillPosition;
  const RxToken t{RXTOKEN_HEADER, 0, 0};
  cbuf_fill(b, reinterpret_cast<const uint8_t*>(&t), 4, 3, &n, nullptr);
  currentBohWithOtsBufPos = b->inputFillPosition;
  cbuf_fill(b, h, 12, 3, &n, nullptr);
  needToCopyHeader = 0;
  if (hTmc488) hTmc488->serverBlocked = 0;
  ++g_lower.packetsIn;
  // Data already in the FIFO follows at once; the rest comes with later service() runs.
  moveData(m);
  dataArrived(m);
  return true;
}

// An ITS header: held off by the driver-error state or the message exchange, else handed to the
// transmit path. Returns the hold-off or the transmit path's result.
int32_t txIsr(Mode& m, const uint8_t* h) {
  if (tmc488_DriverState != 0 && tmc488_DriverState != 33) {
    holdOff(h);
    return tmc488_DriverState;
  }
  const int32_t r = mepe(m, MEPE_SIG_BRQ);
  if (r != 0) {
    // The driver state is read again because the exchange may have changed it. In state 33 the
    // request is neither held nor refused here, and goes on to the transmit path.
    if (tmc488_DriverState != 33) holdOff(h);
    if (isCondition(r)) queueMepe(m, r, MEPE_SIG_BRQ);
    if (tmc488_DriverState != 33) return r;
  }
  std::memcpy(currentSendDevDepMsg, h, 12);
  // Set before the routine runs, so the transfer counts as in progress while the class layer
  // prepares its answer. service() stalls a further request as long as it is set.
  bulkInTransferInProgress = 1;
  needToCopyHeader = 0;
  TmcItsCallbackRecord* rec = itsRecord();
  if (!rec) return 0;
  const int32_t res = m.bracket([&] { return rec->routine(rec->argument, h, m.handleLocked); });
  // A refusal shows on the bulk-IN endpoint, where the host is waiting for its answer.
  if (res == TMC_ERR_STALLED) {
    ++g_lower.itsRefusals;
    usbll_stallEndpoint(6, 1);
  }
  return res;
}

// The low level's bulk-OUT service: continue a transfer, replay a held header, read new ones.
void service(Mode& m) {
  // Each pass continues one transfer or takes one header. The bound ends the loop even if a pass
  // keeps making no progress.
  for (int guard = 0; guard < 10000; ++guard) {
    if (!rxRecord()) return;
    if (bulkOutTransferInProgress) {
      const int32_t before = nFifoBytesToDrain;
      moveData(m);
      // Stops while the transfer is unfinished, for lack of room or of host bytes; a later
      // interrupt or refill picks it up. A pass that moved nothing stops too.
      if (bulkOutTransferInProgress || nFifoBytesToDrain == before) return;
      continue;
    }
    uint8_t h[12];
    if (needToCopyHeader) {
      // A held header was checked and put in host order when it was first read, so the replay
      // skips both steps.
      std::memcpy(h, uncopiedBulkOutHeader, 12);
    } else {
      // Part of a header stays in the FIFO until the remaining bytes arrive.
      if (g_lower.fifo.size() < 12) return;
      for (uint8_t& byte : h) {
        byte = g_lower.fifo.front();
        g_lower.fifo.pop_front();
      }
      // A header needs a nonzero bTag with its complement in byte 2, for example 0x01 and 0xFE, a
      // zero reserved byte and a nonzero message ID.
      const bool valid = static_cast<uint8_t>(~h[1]) == h[2] && h[1] != 0 && h[3] == 0 && h[0] != 0;
      if (!valid) {
        stallAndDrain();
        return;
      }
      if (h[0] == TMC_MSG_DEV_DEP_MSG_OUT || h[0] == TMC_MSG_REQUEST_DEV_DEP_MSG_IN) toHostOrder(h);
    }
    if (h[0] == TMC_MSG_DEV_DEP_MSG_OUT) {
      // A DEV_DEP_MSG_OUT that announces no data is refused like a malformed header.
      if (hostTs(h) == 0) {
        stallAndDrain();
        return;
      }
      if (!rxIsr(m, h)) return;
    } else if (h[0] == TMC_MSG_TRIGGER) {
      if (!rxIsr(m, h)) return;
    } else if (h[0] == TMC_MSG_REQUEST_DEV_DEP_MSG_IN) {
      if (bulkInTransferInProgress) {
        stallAndDrain();
        return;
      }
      txIsr(m, h);
      // If the request was held off, reading on would pass it with later headers, so the run ends
      // here.
      if (needToCopyHeader) return;
    } else {
      stallAndDrain();
      return;
    }
  }
}

}  // namespace

Lower& lower() { return g_lower; }

void resetHost() {
  // The lock keeps the interrupt thread and tasks out while the record is rebuilt. The job queue
  // is carried over because usbll_init() is what sets it, and the layers stay registered here.
  const int key = intLock();
  MSG_Q_ID jobq = g_lower.jobq;
  g_lower.~Lower();
  new (&g_lower) Lower();
  g_lower.jobq = jobq;
  g_drained = 0;
  usb_intUnlock(key);
}

void reset() {
  // The job queue goes too, so usbll_queueMepeMsg() fails until usbll_init() has run again.
  g_lower.~Lower();
  new (&g_lower) Lower();
  g_drained = 0;
  needToEnableIrq5 = 0;
  hostCpuBusActivity = 0;
  std::memset(currentSendDevDepMsg, 0, sizeof currentSendDevDepMsg);
  bulkOutTransferInProgress = 0;
  bulkInTransferInProgress = 0;
  nFifoBytesToDrain = 0;
  needToCopyHeader = 0;
  inHighSpeedConfig = 0;
  // The vector is connected once per process, on the first reset(), and runIsr() depends on it.
  static bool connected = false;
  if (!connected) {
    connected = true;
    intConnect(kIsrVector, isrTrampoline, 0);
    intEnable(kIsrVector);
  }
}

void runIsr(const std::function<void()>& body) {
  // The mutex admits one body at a time, and intDrain() waits for it, so a body may capture the
  // caller's locals by reference. A body must not call runIsr() itself: it would wait for the
  // mutex its caller holds.
  std::lock_guard<std::mutex> g(g_isrMutex);
  g_isrBody = body;
  intPulse(kIsrVector);
  intDrain();
  g_isrBody = nullptr;
}

// Byte 2 is the complement of bTag, and TransferSize goes out low byte first: 0x0102 becomes 02 01
// 00 00.
std::vector<uint8_t> header(uint8_t msgId, uint8_t bTag, uint32_t ts, uint8_t attrs,
                            uint8_t termChar) {
  return {msgId, bTag, static_cast<uint8_t>(~bTag), 0,
          static_cast<uint8_t>(ts), static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts >> 16),
          static_cast<uint8_t>(ts >> 24), attrs, termChar, 0, 0};
}

void hostSendRaw(const std::vector<uint8_t>& bytes) {
  // Bytes are appended under the lock because a refill from a task may be reading the FIFO. They
  // stay there until the low level is run.
  const int key = intLock();
  g_lower.fifo.insert(g_lower.fifo.end(), bytes.begin(), bytes.end());
  usb_intUnlock(key);
}

void hostSendOut(uint8_t bTag, const std::string& data, bool eom, uint32_t ts) {
  // A ts of 0 stands for the size of the data. A larger ts announces more than is sent here, and
  // the rest can follow through hostSendRaw().
  if (ts == 0) ts = static_cast<uint32_t>(data.size());
  std::vector<uint8_t> bytes = header(TMC_MSG_DEV_DEP_MSG_OUT, bTag, ts, eom ? 1 : 0);
  bytes.insert(bytes.end(), data.begin(), data.end());
  // Pad is added only when the transfer is complete: 5 data bytes get 3 bytes of 0xEE. An
  // unfinished one gets none, since pad would be taken for data.
  if (data.size() == ts) bytes.resize(bytes.size() + ((4 - ts % 4) % 4), 0xEE);
  hostSendRaw(bytes);
}

void hostSendTrigger(uint8_t bTag) { hostSendRaw(header(TMC_MSG_TRIGGER, bTag, 0, 0)); }

void pumpIsr() {
  runIsr([] {
    Mode m{false, nullptr, nullptr};
    service(m);
  });
}

// Goes straight to txIsr(), past the FIFO, the header check and the stall for a transfer in
// progress. The header is therefore converted to host order here, as service() does for queued
// ones.
int32_t hostRequestIn(uint8_t bTag, uint32_t ts, bool termCharEnabled, uint8_t termChar) {
  std::vector<uint8_t> h = header(TMC_MSG_REQUEST_DEV_DEP_MSG_IN, bTag, ts,
                                  termCharEnabled ? 2 : 0, termChar);
  toHostOrder(h.data());
  int32_t r = 0;
  runIsr([&] {
    Mode m{false, nullptr, nullptr};
    r = txIsr(m, h.data());
  });
  return r;
}

size_t transferCount() {
  const int key = intLock();
  const size_t n = g_lower.transfers.size();
  usb_intUnlock(key);
  return n;
}

// With nothing written, the result has an empty header and no completion runs; do not call
// transferSize(), eom() or termChar() on it.
Transfer completeTransfer() {
  Transfer t;
  const int key = intLock();
  const bool none = g_lower.transfers.empty();
  if (!none) {
    t = g_lower.transfers.front();
    g_lower.transfers.erase(g_lower.transfers.begin());
  }
  usb_intUnlock(key);
  if (none) return t;
  runIsr([] {
    // The pipe is marked free before the completion runs, so the routine sees the finished
    // transfer as over.
    bulkInTransferInProgress = 0;
    g_lower.completion->routine(g_lower.completion->argument);
  });
  return t;
}

int32_t drainedBytes() { return g_drained; }

std::string testName(const char* text) {
  std::string n = text;
  // Test names may hold letters, digits and underscores, so "a b" becomes "a_b". The cast keeps
  // isalnum() defined for negative char values.
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

void Notes::add(const std::string& n) {
  std::lock_guard<std::mutex> g(m_);
  notes_.push_back(n);
}
// Returns a copy, so the caller can walk through it while other tasks add notes.
std::vector<std::string> Notes::all() {
  std::lock_guard<std::mutex> g(m_);
  return notes_;
}
bool Notes::has(const std::string& n) {
  // Goes through all() without holding m_, because a std::mutex cannot be locked twice by the same
  // thread.
  const auto a = all();
  return std::find(a.begin(), a.end(), n) != a.end();
}
void Notes::clear() {
  std::lock_guard<std::mutex> g(m_);
  notes_.clear();
}

void hostMessage(uint8_t bTag, const std::string& text, bool eom) {
  hostSendOut(bTag, text, eom);
  pumpIsr();
}

// Unlike hostRequestIn(), the request passes through the FIFO, so the header check and the stall
// for a busy pipe apply.
void hostRequest(uint8_t bTag, uint32_t transferSize) {
  hostSendRaw(header(TMC_MSG_REQUEST_DEV_DEP_MSG_IN, bTag, transferSize, 0));
  pumpIsr();
}

Transfer awaitTransfer(int ticks) {
  for (int i = 0; i < ticks && transferCount() == 0; ++i) taskDelay(1);
  if (transferCount() == 0) {
    // The failure is recorded without ending the test, and the 12 zero bytes let the caller read
    // the header fields of the substitute.
    ADD_FAILURE() << "no DEV_DEP_MSG_IN was written";
    return Transfer{std::vector<uint8_t>(12, 0), {}, 0, 0};
  }
  return completeTransfer();
}

void post(const UsbServiceMsg& m) {
  // NO_WAIT makes a full queue fail the test instead of blocking it. A failed assertion returns
  // from this function only, and the caller goes on.
  MSG_Q_ID q = usbtl_serviceQueue();
  ASSERT_TRUE(q != nullptr);
  ASSERT_EQ(OK, msgQSend(q, reinterpret_cast<const char*>(&m), sizeof m, NO_WAIT, MSG_PRI_NORMAL));
}

void fence() {
  // Each call takes a number and waits until that many fence messages were seen. All messages here
  // have the same priority, so those posted earlier come out of the queue first. The mutex is
  // released before posting because the DPC needs it.
  uint64_t mine;
  {
    std::lock_guard<std::mutex> g(g_fenceMutex);
    mine = ++g_fencesPosted;
  }
  UsbServiceMsg m{};
  m.reason = USBTL_REASON_INTERRUPT;
  m.kind = kFenceKind;
  post(m);
  std::unique_lock<std::mutex> g(g_fenceMutex);
  ASSERT_TRUE(g_fenceCv.wait_for(g, std::chrono::seconds(10), [&] { return g_fencesSeen >= mine; }))
      << "the transport thread did not answer";
}

ControlResult control(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                      uint16_t wLength) {
  size_t answersBefore, stallsBefore = 0;
  {
    // The records grow over the whole test, so the counts of answers and stalls are taken before
    // posting. What goes beyond them after the fence belongs to this request.
    const int key = intLock();
    g_lower.setup[0] = bmRequestType;
    g_lower.setup[1] = bRequest;
    std::memcpy(g_lower.setup + 2, &wValue, 2);
    std::memcpy(g_lower.setup + 4, &wIndex, 2);
    std::memcpy(g_lower.setup + 6, &wLength, 2);
    answersBefore = g_lower.ep0.size();
    for (const auto& c : g_lower.calls) stallsBefore += c == "stall 0";
    usb_intUnlock(key);
  }
  UsbServiceMsg m{};
  m.reason = USBTL_REASON_INTERRUPT;
  m.kind = UsbLLint_ControlEndpointRx;
  post(m);
  // The SETUP message must be handled before the records are read.
  fence();
  ControlResult r;
  const int key = intLock();
  r.answers.assign(g_lower.ep0.begin() + static_cast<long>(answersBefore), g_lower.ep0.end());
  size_t stalls = 0;
  for (const auto& c : g_lower.calls) stalls += c == "stall 0";
  r.stalled = stalls > stallsBefore;
  usb_intUnlock(key);
  return r;
}

void busEvent(uint32_t kind) {
  UsbServiceMsg m{};
  m.reason = USBTL_REASON_INTERRUPT;
  m.kind = kind;
  post(m);
  fence();
}

}  // namespace scripted

using scripted::g_lower;

namespace {
// The scripted layer's records are shared by tasks and the interrupt thread: they change under
// the interrupt lock (which nests when the caller already holds it).
struct Locked {
  // The key lives in the object, so nested scopes restore their own lock level in reverse order.
  int key = intLock();
  ~Locked() { usb_intUnlock(key); }
};
void record(const std::string& call) {
  Locked l;
  g_lower.calls.push_back(call);
}
}  // namespace

// --- the calls of the class layer ---

int32_t usbll_writeSgList(TmcSgList5* list, void* completion, int* pKey) {
  // Element 0 is the 12-byte header and the others are data. Elements hold bus addresses, which
  // busMemPointer() turns into readable pointers. The bytes are copied, so the test can inspect
  // them after the buffers are reused. The completion is kept until completeTransfer() plays the
  // host's read.
  scripted::Transfer t;
  const uint8_t* h = static_cast<const uint8_t*>(busMemPointer(list->element[0].address, 12));
  t.header.assign(h, h + 12);
  t.width = list->dmaWidth;
  t.elements = list->nElements;
  for (uint32_t i = 1; i < list->nElements; ++i) {
    const uint8_t* p = static_cast<const uint8_t*>(
        busMemPointer(list->element[i].address, list->element[i].length));
    t.data.insert(t.data.end(), p, p + list->element[i].length);
  }
  scripted::g_lower.transfers.push_back(t);
  scripted::g_lower.completion = static_cast<TmcTxCompletion*>(completion);
  // The last bytes are committed at once (programmed I/O): the RMT-sent check runs now.
  (void)pKey;
  g_lower.rmtSentResults.push_back(tmc488_RmtSentCheck(g_lower.completion->argument));
  return 0;
}

int32_t usbll_write(int32_t endpoint, const uint8_t* data, int32_t length, int32_t end) {
  record("write " + std::to_string(endpoint) + " " + std::to_string(length) + (end ? " end" : ""));
  if (endpoint == 0) {
    Locked l;
    g_lower.ep0.emplace_back(data, data + length);
    return 0;
  }
  if (endpoint == 6) {
    // The setting is read under the lock, but the transmit event is posted after leaving it.
    // Without a service queue no event is sent.
    bool completes;
    {
      Locked l;
      g_lower.directWrites.emplace_back(data, data + length);
      ++g_lower.packetsOut;
      completes = g_lower.ep6Completes;
    }
    if (completes) {
      UsbServiceMsg m{};
      m.endpoint = 6;
      m.reason = USBTL_REASON_INTERRUPT;
      m.kind = UsbLLint_Endpt;
      m.event = USBTL_EVENT_TRANSMIT;
      m.txBytes = static_cast<uint32_t>(length);
      if (MSG_Q_ID q = usbtl_serviceQueue())
        msgQSend(q, reinterpret_cast<const char*>(&m), sizeof m, NO_WAIT, MSG_PRI_NORMAL);
    }
  }
  return 0;
}

int32_t usbll_stallEndpoint(int32_t endpoint, int32_t) {
  record("stall " + std::to_string(endpoint));
  return 0;
}

int32_t usbll_abortRead(int32_t endpoint, int32_t* pBytes) {
  record("abortRead " + std::to_string(endpoint));
  if (pBytes) *pBytes = 0;
  return 0;
}

int32_t usbll_abortReadClear(int32_t endpoint) {
  record("abortReadClear " + std::to_string(endpoint));
  rxAbortClearFlag = 0;
  return 0;
}

int32_t usbll_abortWrite(int32_t endpoint, int32_t* pBytes) {
  record("abortWrite " + std::to_string(endpoint));
  if (pBytes) *pBytes = 0;
  // Both marks are dropped at once, as nothing is really under way; otherwise the next request
  // would still find the pipe busy.
  bulkInTransferInProgress = 0;
  if (hTmc488) hTmc488->ItsInUse = 0;
  return 0;
}

int32_t usbll_abortWriteClear(int32_t endpoint) {
  record("abortWriteClear " + std::to_string(endpoint));
  txAbortFlag = 0;
  return 0;
}

int32_t usbll_drainFifo(int32_t endpoint, int32_t* pBytes) {
  record("drain " + std::to_string(endpoint));
  // The FIFO holds what the host has sent of the current transfer; later transfers wait.
  int32_t n = static_cast<int32_t>(g_lower.fifo.size());
  // In the middle of a transfer only its remainder is dropped: with 20 bytes waiting and 8 left to
  // drain, 12 stay as the next transfer. nFifoBytesToDrain itself is left unchanged.
  if (bulkOutTransferInProgress) n = std::min<int32_t>(n, nFifoBytesToDrain);
  for (int32_t i = 0; i < n; ++i) g_lower.fifo.pop_front();
  scripted::g_drained += n;
  if (pBytes) *pBytes = n;
  return 0;
}

int32_t usbll_refillRxCbuf(void*, Cbuf*, int* pKey, bool* handleLocked) {
  ++g_lower.refills;
  // The caller already holds the lock, so service() runs in locked mode and may release it around
  // call-outs, updating *pKey.
  scripted::Mode m{true, pKey, handleLocked};
  scripted::service(m);
  return 0;
}

uint32_t usbll_getMaxScatterGatherSegmentBytes() { return 65536; }

int32_t usbll_init(int32_t, void** ppRecord, void*, MSG_Q_ID jobQueue, const void* productData,
                   MemMgr*) {
  record("usbll_init");
  g_lower.jobq = jobQueue;
  if (ppRecord) *ppRecord = &scripted::g_llRecord;
  // The texts are copied and null pointers become "(null)", so a test can compare them without a
  // null check. The data is recorded even when llInitResult reports a failure.
  if (const auto* pd = static_cast<const UsbProductData*>(productData)) {
    g_lower.productSeen = true;
    g_lower.bcdUSB = pd->bcdUSB;
    g_lower.idVendor = pd->idVendor;
    g_lower.idProduct = pd->idProduct;
    g_lower.manufacturer = pd->manufacturer ? pd->manufacturer : "(null)";
    g_lower.product = pd->product ? pd->product : "(null)";
    g_lower.serialNumber = pd->serialNumber ? pd->serialNumber : "(null)";
  }
  return g_lower.llInitResult;
}

int32_t usbll_interruptDPC(UsbServiceMsg* m) {
  // Other interrupt kinds are left unhandled for the layer above. For a fence the count is raised
  // under the mutex, so the waiter cannot miss the wake-up.
  if (m->kind != scripted::kFenceKind) return 0;
  m->handled = 1;
  std::lock_guard<std::mutex> g(scripted::g_fenceMutex);
  ++scripted::g_fencesSeen;
  scripted::g_fenceCv.notify_all();
  return 0;
}

int32_t usbll_getSetupData(uint8_t* buffer) {
  Locked l;
  std::memcpy(buffer, g_lower.setup, 8);
  return 0;
}

int32_t usbll_unstallEndpoint(int32_t endpoint) {
  record("unstall " + std::to_string(endpoint));
  return 0;
}

int32_t usbll_getInterfaceInfo(void*, uint8_t* info) {
  // The caller puts the interface name at the start of the block. For any other name the block is
  // left as it was.
  if (std::strncmp(reinterpret_cast<const char*>(info), "tmc488", USB_IFINFO_NAME_BYTES) != 0)
    return 0;
  const uint32_t three = 3;
  std::memcpy(info + USB_IFINFO_NUM_ENDPOINTS, &three, 4);
  info[36] = 0xFE;
  info[37] = 3;
  info[38] = 1;
  info[USB_IFINFO_BULKOUT_EP] = 2;
  info[USB_IFINFO_BULKIN_EP] = 6;
  info[USB_IFINFO_INTIN_EP] = 8;
  // Entries are indexed by endpoint number, not packed. The memcpy calls store the values without
  // relying on the block's alignment.
  auto entry = [info](int ep, uint32_t high, uint32_t full, uint8_t flag) {
    uint8_t* e = info + USB_IFINFO_ENTRIES + ep * USB_IFINFO_ENTRY_BYTES;
    std::memcpy(e + USB_IFINFO_CAP_HIGH, &high, 4);
    std::memcpy(e + USB_IFINFO_CAP_FULL, &full, 4);
    e[USB_IFINFO_FLAG] = flag;
  };
  entry(2, 131072, 131072, 0);
  entry(6, 131072, 131072, 1);
  entry(8, 1024, 128, 0);
  info[USB_IFINFO_HIGH_SPEED] = inHighSpeedConfig;
  return 0;
}

int32_t usbll_flushDesc(void*) { return 0; }

int32_t usbll_read(int32_t, uint8_t*, int32_t, void*) { return g_lower.readResult; }

int32_t usbll_bulkInEmpty(int32_t) { return g_lower.bulkInEmpty; }

int32_t usbll_disconnect(int32_t) { return 0; }

// The trace printout masks the low level's interrupts around it: the scripted level raises its
// signals from the test's own calls, so there is nothing to mask.
int32_t usbll_disableInterrupts() { return 0; }
int32_t usbll_enableInterrupts() { return 0; }

// Leaves a "stall 0" record, which is what control() counts to report a stalled request.
int32_t usbll_requestError() { return usbll_stallEndpoint(0, 0); }

uint32_t usbll_nBulkOutPacketsReceived() { return g_lower.packetsIn; }
uint32_t usbll_nBulkInPacketsSent() { return g_lower.packetsOut; }

int32_t usbll_queueMepeMsg(int32_t kind, int32_t mepeResult, int32_t signal) {
  UsbServiceMsg m{};
  m.reason = USBTL_REASON_CALLBACK;
  m.kind = static_cast<uint32_t>(kind);
  m.event = static_cast<uint32_t>(mepeResult);
  m.status = static_cast<uint32_t>(signal);
  MSG_Q_ID q = g_lower.jobq;
  // NO_WAIT because this may run in interrupt context. A missing or full queue gives 73.
  if (!q || msgQSend(q, reinterpret_cast<const char*>(&m), sizeof m, NO_WAIT, MSG_PRI_NORMAL) != OK)
    return 73;
  return 0;
}

void closeDma(MemMgr*) {}
