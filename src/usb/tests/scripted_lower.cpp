#include "src/usb/tests/scripted_lower.h"

#include "platform/busmem.h"
#include "platform/interrupts.h"
#include "src/noxdrvr/drvrcore/src/drvrcore.h"
#include "src/usb/usbirq.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace scripted {
namespace {

Lower g_lower;
int32_t g_drained = 0;
constexpr int kIsrVector = 201;
std::function<void()> g_isrBody;
std::mutex g_isrMutex;

void isrTrampoline(_Vx_usr_arg_t) {
  if (g_isrBody) g_isrBody();
}

uint32_t hostTs(const uint8_t* h) {
  uint32_t v;
  std::memcpy(&v, h + 4, 4);
  return v;
}

void toHostOrder(uint8_t* h) {
  const uint32_t v = h[4] | h[5] << 8 | h[6] << 16 | static_cast<uint32_t>(h[7]) << 24;
  std::memcpy(h + 4, &v, 4);
}

// Calling mode of the low level: in locked mode call-outs leave the interrupt lock.
struct Mode {
  bool locked;
  int* pKey;
  bool* handleLocked;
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

int32_t evenSpace(Cbuf* b) { return (b->size - b->count) & ~1; }
int32_t dataRoom(int32_t d) { return d > 32 ? ((d - 31) & ~31) : 0; }

void rxBufFull() {
  if (hTmc488 && !hTmc488->serverBlocked) hTmc488->serverBlocked = 1;
}

int32_t rxCallback(Mode& m, uint8_t noQueue) {
  TmcRxCallbackRecord* r = g_lower.rxRecord;
  if (!r) return 0;
  return m.bracket([&] { return r->routine(r->argument, 0, noQueue); });
}

// Moves what the room and the FIFO allow of the transfer in progress (the receive DMA).
int32_t moveData(Mode& m) {
  Cbuf* b = g_lower.rxRecord->rxBuf;
  const int32_t room = dataRoom(evenSpace(b));
  int32_t n = std::min({room, static_cast<int32_t>(nFifoBytesToDrain),
                        static_cast<int32_t>(g_lower.fifo.size())});
  n &= ~1;  // the DMA moves halfwords; an odd byte waits for its partner

  if (room == 0) rxBufFull();
  if (n <= 0) return 0;
  if (hTmc488) hTmc488->serverBlocked = 0;
  for (int32_t i = 0; i < n; ++i) {
    b->data[b->inputFillPosition] = g_lower.fifo.front();
    g_lower.fifo.pop_front();
    b->inputFillPosition = (b->inputFillPosition + 1) % b->size;
  }
  b->count += n;
  nFifoBytesToDrain -= n;
  if (nFifoBytesToDrain == 0) bulkOutTransferInProgress = 0;
  return rxCallback(m, 0);
}

void hold(const uint8_t* h) {
  needToCopyHeader = 1;
  std::memcpy(uncopiedBulkOutHeader, h, 12);
  rxBufFull();
}

// Accepts an OTS or TRIGGER header (TransferSize in host order) into rxBuf. False: held off.
bool rxIsr(Mode& m, const uint8_t* h) {
  Cbuf* b = g_lower.rxRecord->rxBuf;
  const int32_t space = evenSpace(b);
  int32_t n = 0;
  if (h[0] == TMC_MSG_TRIGGER) {
    if (space <= 4) {
      hold(h);
      return false;
    }
    const RxToken t{RXTOKEN_TRIGGER, 0, 0};
    cbuf_fill(b, reinterpret_cast<const uint8_t*>(&t), 4, 3, &n, nullptr);
    needToCopyHeader = 0;
    if (hTmc488) hTmc488->serverBlocked = 0;
    rxCallback(m, 0);
    return true;
  }
  if (space <= 16) {
    hold(h);
    return false;
  }
  bulkOutTransferInProgress = 1;
  std::memcpy(currentBulkOutHeaderWithOTS, h, 12);
  nFifoBytesToDrain = static_cast<int32_t>((hostTs(h) + 3) & ~3u);
  currentBohWithOtsRxTokBufPos = b->inputFillPosition;
  const RxToken t{RXTOKEN_HEADER, 0, 0};
  cbuf_fill(b, reinterpret_cast<const uint8_t*>(&t), 4, 3, &n, nullptr);
  currentBohWithOtsBufPos = b->inputFillPosition;
  cbuf_fill(b, h, 12, 3, &n, nullptr);
  needToCopyHeader = 0;
  if (hTmc488) hTmc488->serverBlocked = 0;
  moveData(m);
  return true;
}

void txIsr(Mode& m, const uint8_t* h) {
  bulkInTransferInProgress = 1;
  needToCopyHeader = 0;
  TmcItsCallbackRecord* r = g_lower.itsRecord;
  const int32_t res = m.bracket([&] { return r->routine(r->argument, h, m.handleLocked); });
  if (res == TMC_ERR_STALLED) {
    ++g_lower.itsRefusals;
    usbll_stallEndpoint(6, 1);
  }
}

// The low level's bulk-OUT service: continue a transfer, replay a held header, read new ones.
void service(Mode& m) {
  for (int guard = 0; guard < 10000; ++guard) {
    if (!g_lower.rxRecord) return;
    if (bulkOutTransferInProgress) {
      const int32_t before = nFifoBytesToDrain;
      moveData(m);
      if (bulkOutTransferInProgress || nFifoBytesToDrain == before) return;
      continue;
    }
    uint8_t h[12];
    if (needToCopyHeader) {
      std::memcpy(h, uncopiedBulkOutHeader, 12);
    } else {
      if (g_lower.fifo.size() < 12) return;
      for (uint8_t& byte : h) {
        byte = g_lower.fifo.front();
        g_lower.fifo.pop_front();
      }
      const bool valid = static_cast<uint8_t>(~h[1]) == h[2] && h[1] != 0 && h[3] == 0 && h[0] != 0;
      if (!valid) {
        stallAndDrain();
        return;
      }
      if (h[0] == TMC_MSG_DEV_DEP_MSG_OUT || h[0] == TMC_MSG_REQUEST_DEV_DEP_MSG_IN) toHostOrder(h);
    }
    if (h[0] == TMC_MSG_DEV_DEP_MSG_OUT) {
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
    } else {
      stallAndDrain();
      return;
    }
  }
}

}  // namespace

Lower& lower() { return g_lower; }

void reset() {
  g_lower.~Lower();
  new (&g_lower) Lower();
  g_drained = 0;
  bulkOutTransferInProgress = 0;
  bulkInTransferInProgress = 0;
  nFifoBytesToDrain = 0;
  needToCopyHeader = 0;
  inHighSpeedConfig = 0;
  static bool connected = false;
  if (!connected) {
    connected = true;
    intConnect(kIsrVector, isrTrampoline, 0);
    intEnable(kIsrVector);
  }
}

void runIsr(const std::function<void()>& body) {
  std::lock_guard<std::mutex> g(g_isrMutex);
  g_isrBody = body;
  intPulse(kIsrVector);
  intDrain();
  g_isrBody = nullptr;
}

std::vector<uint8_t> header(uint8_t msgId, uint8_t bTag, uint32_t ts, uint8_t attrs,
                            uint8_t termChar) {
  return {msgId, bTag, static_cast<uint8_t>(~bTag), 0,
          static_cast<uint8_t>(ts), static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts >> 16),
          static_cast<uint8_t>(ts >> 24), attrs, termChar, 0, 0};
}

void hostSendRaw(const std::vector<uint8_t>& bytes) {
  const int key = intLock();
  g_lower.fifo.insert(g_lower.fifo.end(), bytes.begin(), bytes.end());
  usb_intUnlock(key);
}

void hostSendOut(uint8_t bTag, const std::string& data, bool eom, uint32_t ts) {
  if (ts == 0) ts = static_cast<uint32_t>(data.size());
  std::vector<uint8_t> bytes = header(TMC_MSG_DEV_DEP_MSG_OUT, bTag, ts, eom ? 1 : 0);
  bytes.insert(bytes.end(), data.begin(), data.end());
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

int32_t hostRequestIn(uint8_t bTag, uint32_t ts, bool termCharEnabled, uint8_t termChar) {
  std::vector<uint8_t> h = header(TMC_MSG_REQUEST_DEV_DEP_MSG_IN, bTag, ts,
                                  termCharEnabled ? 2 : 0, termChar);
  toHostOrder(h.data());
  int32_t r = 0;
  runIsr([&] {
    bulkInTransferInProgress = 1;
    r = g_lower.itsRecord->routine(g_lower.itsRecord->argument, h.data(), nullptr);
    if (r == TMC_ERR_STALLED) {
      ++g_lower.itsRefusals;
      usbll_stallEndpoint(6, 1);
    }
  });
  return r;
}

size_t transferCount() {
  const int key = intLock();
  const size_t n = g_lower.transfers.size();
  usb_intUnlock(key);
  return n;
}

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
    bulkInTransferInProgress = 0;
    g_lower.completion->routine(g_lower.completion->argument);
  });
  return t;
}

int32_t drainedBytes() { return g_drained; }

}  // namespace scripted

using scripted::g_lower;

namespace {
// The scripted layer's records are shared by tasks and the interrupt thread: they change under
// the interrupt lock (which nests when the caller already holds it).
struct Locked {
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

int32_t usbll_write(int32_t endpoint, const uint8_t*, int32_t length, int32_t) {
  record("write " + std::to_string(endpoint) + " " + std::to_string(length));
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
  if (bulkOutTransferInProgress) n = std::min<int32_t>(n, nFifoBytesToDrain);
  for (int32_t i = 0; i < n; ++i) g_lower.fifo.pop_front();
  scripted::g_drained += n;
  if (pBytes) *pBytes = n;
  return 0;
}

int32_t usbll_refillRxCbuf(void*, Cbuf*, int* pKey, bool* handleLocked) {
  scripted::Mode m{true, pKey, handleLocked};
  scripted::service(m);
  return 0;
}

uint32_t usbll_getMaxScatterGatherSegmentBytes() { return 65536; }

void* genUsb_open(int32_t, void*, MemMgr*) {
  static int device;
  record("genUsb_open");
  return g_lower.genUsbOpenFails ? nullptr : &device;
}

int32_t genUsb_ioctl(void*, uint32_t code, _Vx_usr_arg_t input, _Vx_usr_arg_t, _Vx_usr_arg_t,
                     _Vx_usr_arg_t) {
  switch (code) {
    case TMC_IOCTL_GET_INTERFACE:
    case TMC_IOCTL_OPEN_PARMS:
      return 0;
    case TMC_IOCTL_RX_CALLBACK:
      g_lower.rxRecord = reinterpret_cast<TmcRxCallbackRecord*>(input);
      return 0;
    case TMC_IOCTL_ITS_CALLBACK:
      g_lower.itsRecord = reinterpret_cast<TmcItsCallbackRecord*>(input);
      return 0;
    case 0x80000007u:
    case 0x80000008u:
      return 0;
    default:
      return TMC_ERR_FAILED;
  }
}

int32_t genUsb_write(void*, const uint8_t* buffer, int32_t length, int32_t) {
  Locked l;
  g_lower.directWrites.emplace_back(buffer, buffer + length);
  return length;
}

int32_t usbtl_close() { return 0; }

int32_t usbtl_queueBulkOutCompleteMsg() {
  Locked l;
  ++g_lower.bulkOutCompleteMsgs;
  return 0;
}

int32_t usb_mepe(Drvr_Handle*, int32_t signal, int32_t, int32_t, int*, bool*) {
  Locked l;
  g_lower.mepeSignals.push_back(signal);
  return g_lower.mepeResult;
}

int32_t usb_queueNotifyMsg(Drvr_Handle*, const UsbNotifyMsg* msg) {
  Locked l;
  g_lower.notifies.push_back(*msg);
  return 0;
}

int32_t localRemote(int32_t state, int32_t ren, uint8_t* addressStatus, int32_t event) {
  Locked l;
  g_lower.lrEvents.push_back(event);
  if (event == 2 || event == 3 || event == 7) {
    if (state == 0 && ren) {
      *addressStatus |= 0x80;
      return 1;
    }
    if (state == 3) {
      *addressStatus |= 0x80;
      return 2;
    }
  }
  return state;
}
