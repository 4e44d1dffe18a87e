// The USB transport layer and the generic USB device.
#include "src/usb/usbtl.h"

#include "platform/interrupts.h"
#include "platform/logger.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/usb/tmc488.h"
#include "src/usb/usbhist.h"
#include "src/usb/usbirq.h"
#include "src/usb/usbll.h"

#include <algorithm>
#include <atomic>
#include <cstring>

int16_t bulkOutCompleteMsg = 0;
uint8_t previousSetupData[8] = {};

// Declared by the class layer's control side.
int32_t tmc488_controlEndpointRequest(const uint8_t* setup);
int32_t tmc488_suspendNotify(int32_t suspended);
int32_t tmc488_BulkOUTotsGT0();
int32_t tmc488_MEPE(int32_t value, int32_t signal);

namespace {

constexpr const char* kSource = "./src/usbtl";
constexpr int kQueueDepth = 20;
constexpr int kEndpoints = 9;
constexpr int32_t kDefaultSliceMs = 10000;
// A low level that neither completes nor refuses a read is asked this often before the read
// gives up.
constexpr int kReadRepeats = 100;

struct CallbackSlot {
  alignas(8) uint8_t bytes[sizeof(TmcRxCallbackRecord) > sizeof(TmcItsCallbackRecord)
                    ? sizeof(TmcRxCallbackRecord)
                    : sizeof(TmcItsCallbackRecord)];
  uint8_t registered;
};

struct GenUsbOpen {
  uint8_t inUse;
  uint8_t interface[USB_IFINFO_BYTES];
  void* priv;
};

struct GenUsbPrivate {
  UsbTl* tl;
  int32_t opens;
  GenUsbOpen open;
};

GenUsbPrivate genUsbPrivate{};
std::atomic<int32_t> g_sliceMs{kDefaultSliceMs};

void todo(int line) {
  logMsg("(%s:%d) todo\n", reinterpret_cast<_Vx_usr_arg_t>(kSource), line);
  hist_addx("(./src/usbtl) todo, line", static_cast<uint32_t>(line));
}

uint32_t word32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

struct UsbTl {
  void* llRecord;
  inet_ThreadHandle thread;
  inet_SemaphoreHandle llSemaphore;
  inet_SemaphoreHandle writeSemaphore;
  MemMgr* memMgr;
  uint8_t interfaceInfo[USB_IFINFO_BYTES];
  MSG_Q_ID jobQueue[kEndpoints];
  MSG_Q_ID serviceQueue;
  CallbackSlot rxCallback;
  CallbackSlot itsCallback;
};

namespace {

UsbTl g_tl{};
UsbTl* g_instance = nullptr;

void usbtl_thread(_Vx_usr_arg_t word) {
  UsbTl* tl = reinterpret_cast<UsbTl*>(word);
  MSG_Q_ID queue = tl->serviceQueue;
  for (;;) {
    const int waiting = msgQNumMsgs(queue);
    if (waiting > 9) hist_addx("too many msgs in tl q", static_cast<uint32_t>(waiting));
    UsbServiceMsg m{};
    const int n = msgQReceive(queue, reinterpret_cast<char*>(&m), sizeof m, WAIT_FOREVER);
    if (n != static_cast<int>(sizeof m)) {
      // Deleted while waiting, or before the next receive: the queue is gone.
      const int e = errnoGet();
      if (e == S_objLib_OBJ_DELETED || e == S_objLib_OBJ_ID_ERROR) return;
      todo(__LINE__);
      continue;
    }
    hist_add("tl thread, new job");
    m.handled = 0;
    switch (m.reason) {
      case USBTL_REASON_INTERRUPT:
        hist_add("tl thread,isr");
        usbll_interruptDPC(&m);
        if (!m.handled) usbtl_interruptDPC(tl, &m);
        break;
      case USBTL_REASON_CALLBACK:
        hist_add("tl thread,Callback");
        switch (m.kind) {
          case UsbLLcb_BulkOUTotsGT0:
            tmc488_BulkOUTotsGT0();
            break;
          case UsbLLcb_BulkOUTComplete: {
            Tmc488Interface* rec = hTmc488;
            if (rec) inet_lockMutex(rec->usbRxMutex, 0);
            const int key = intLock();
            --bulkOutCompleteMsg;
            usb_intUnlock(key);
            if (rec) {
              inet_unlockMutex(rec->usbRxMutex);
              tmc488_BulkOUTComplete(rec);
            }
            break;
          }
          case UsbLLcb_MEPEError:
            tmc488_MEPE(static_cast<int32_t>(m.event), static_cast<int32_t>(m.status));
            break;
          default:
            hist_add("tl thread, UsbLLcb_INVALID!!!");
            break;
        }
        break;
      case USBTL_REASON_ABORT:
        hist_add("tl thread, WakeupReasonAbort");
        break;
      default:
        hist_add("tl thread, WakeupReason default");
        break;
    }
  }
}

bool queueJob(UsbTl* tl, int32_t endpoint, const UsbTlJob& job) {
  if (endpoint < 0 || endpoint >= kEndpoints || !tl->jobQueue[endpoint]) return false;
  return msgQSend(tl->jobQueue[endpoint], reinterpret_cast<const char*>(&job), sizeof job,
                  NO_WAIT, MSG_PRI_NORMAL) == OK;
}

// Takes the caller's own job back from the queue (the oldest entry is its own: one caller per
// endpoint at a time); false when it was no longer queued (the service thread has it).
bool takeJobBack(UsbTl* tl, int32_t endpoint) {
  UsbTlJob job{};
  return endpoint >= 0 && endpoint < kEndpoints && tl->jobQueue[endpoint] &&
         msgQReceive(tl->jobQueue[endpoint], reinterpret_cast<char*>(&job), sizeof job,
                     NO_WAIT) == static_cast<int>(sizeof job);
}

bool transmitAborted() {
  const int key = intLock();
  const bool aborted = txAbortFlag || (hTmc488 && hTmc488->txAbortError);
  usb_intUnlock(key);
  return aborted;
}

uint32_t fifoCapacity(const UsbTl* tl, int32_t endpoint) {
  if (endpoint < 0 || endpoint > 10) return 0;
  const uint8_t* entry = tl->interfaceInfo + USB_IFINFO_ENTRIES + endpoint * USB_IFINFO_ENTRY_BYTES;
  const bool high = tl->interfaceInfo[USB_IFINFO_HIGH_SPEED] != 0;
  return word32(entry + (high ? USB_IFINFO_CAP_HIGH : USB_IFINFO_CAP_FULL));
}

}  // namespace

UsbTl* usbtl_instance() { return g_instance; }
MSG_Q_ID usbtl_serviceQueue() { return g_instance ? g_instance->serviceQueue : nullptr; }

void usbtl_setWriteSliceMs(int32_t ms) { g_sliceMs.store(ms > 0 ? ms : kDefaultSliceMs); }

int32_t usbtl_init(UsbTl** ppRecord, const void* productData, MemMgr* memMgr) {
  UsbTl* tl = &g_tl;
  *tl = UsbTl{};
  if (ppRecord) *ppRecord = tl;
  tl->memMgr = memMgr;
  int32_t error = 0;
  tl->llSemaphore = inet_createSemaphore(0, 100, "usbtl_Sem", &error);
  if (!tl->llSemaphore) return USBTL_ERR_SEMAPHORE;
  tl->writeSemaphore = inet_createSemaphore(0, 100, nullptr, &error);
  if (!tl->writeSemaphore) return USBTL_ERR_SEMAPHORE;
  tl->serviceQueue = msgQCreate(kQueueDepth, sizeof(UsbServiceMsg), MSG_Q_FIFO);
  if (!tl->serviceQueue) todo(__LINE__);
  for (MSG_Q_ID& q : tl->jobQueue) q = msgQCreate(kQueueDepth, sizeof(UsbTlJob), MSG_Q_FIFO);
  g_instance = tl;
  const int32_t r = usbll_init(static_cast<int32_t>(reinterpret_cast<uintptr_t>(tl->llSemaphore)),
                               &tl->llRecord, tl->interfaceInfo, tl->serviceQueue, productData,
                               memMgr);
  if (r != 0) return r;
  tl->thread = inet_createThread(usbtl_thread, reinterpret_cast<_Vx_usr_arg_t>(tl), -3, 8192);
  if (!tl->thread) return USBTL_ERR_THREAD;
  tl->rxCallback.registered = 0;
  tl->itsCallback.registered = 0;
  return 0;
}

int32_t usbtl_setMemMgr(UsbTl* record, MemMgr* memMgr) {
  record->memMgr = memMgr;
  return 0;
}

int32_t usbtl_close() {
  UsbTl* tl = g_instance;
  if (!tl) return 0;
  closeDma(tl->memMgr);
  const int32_t d = usbll_disconnect(1);
  if (d != 0) return d;
  inet_closeThreadHandle(tl->thread);
  if (tl->serviceQueue) {
    msgQDelete(tl->serviceQueue);
    // The thread ends at its next receive; nothing of the record may be gone before it has.
    if (tl->thread && taskIdSelf() != tl->thread)
      while (inet_isThreadAlive(tl->thread)) taskDelay(1);
    tl->serviceQueue = nullptr;
  }
  for (MSG_Q_ID& q : tl->jobQueue) {
    if (q) msgQDelete(q);
    q = nullptr;
  }
  g_instance = nullptr;
  genUsbPrivate = GenUsbPrivate{};
  bulkOutCompleteMsg = 0;
  if (inet_releaseSemaphore(tl->llSemaphore, 1) != 0 || inet_closeSemaphore(tl->llSemaphore) != 0)
    return USBTL_FAILED;
  if (inet_releaseSemaphore(tl->writeSemaphore, 1) != 0 ||
      inet_closeSemaphore(tl->writeSemaphore) != 0)
    return USBTL_FAILED;
  return 0;
}

int32_t usbtl_registerRxCallback(int32_t, const void* record) {
  UsbTl* tl = g_instance;
  if (!tl || !record) return USBTL_FAILED;
  std::memcpy(tl->rxCallback.bytes, record, sizeof(TmcRxCallbackRecord));
  tl->rxCallback.registered = 1;
  return 0;
}

int32_t usbtl_registerItsCallback(int32_t, const void* record) {
  UsbTl* tl = g_instance;
  if (!tl || !record) return USBTL_FAILED;
  std::memcpy(tl->itsCallback.bytes, record, sizeof(TmcItsCallbackRecord));
  tl->itsCallback.registered = 1;
  return 0;
}

void* usbtl_rxCallbackRecord() {
  return g_instance && g_instance->rxCallback.registered ? g_instance->rxCallback.bytes : nullptr;
}
void* usbtl_itsCallbackRecord() {
  return g_instance && g_instance->itsCallback.registered ? g_instance->itsCallback.bytes
                                                          : nullptr;
}

int32_t usbtl_queueBulkOutCompleteMsg() {
  const bool isr = intContext();
  int key = 0;
  if (!isr) key = intLock();
  int32_t result = 0;
  if (bulkOutCompleteMsg == 0) {
    UsbServiceMsg m{};
    m.reason = USBTL_REASON_CALLBACK;
    m.kind = UsbLLcb_BulkOUTComplete;
    MSG_Q_ID q = usbtl_serviceQueue();
    if (!q || msgQSend(q, reinterpret_cast<const char*>(&m), sizeof m, NO_WAIT, MSG_PRI_NORMAL) !=
                  OK) {
      logMsg("usbtl_queueBulkOutComplete() - error sending msg to service task.\n",
             static_cast<_Vx_usr_arg_t>(errnoGet()));
      result = USBTL_FAILED;
    } else {
      ++bulkOutCompleteMsg;
    }
  }
  if (!isr) usb_intUnlock(key);
  return result;
}

int32_t usbtl_write(UsbTl* tl, int32_t endpoint, const uint8_t* buffer, int32_t length,
                    uint8_t end, int32_t* written) {
  *written = 0;
  if (endpoint == 0) {
    const int32_t s = usbll_write(0, buffer, length, end);
    if (s == 0) *written = length;
    return s;
  }
  const int32_t capacity = static_cast<int32_t>(std::max<uint32_t>(fifoCapacity(tl, endpoint), 1));
  int32_t remaining = length;
  int32_t status = 0;
  while (remaining > 0) {
    UsbTlJob job{tl->writeSemaphore, 0, 0, remaining, buffer, nullptr, 0, 0};
    job.self = &job;
    if (!queueJob(tl, endpoint, job)) todo(__LINE__);
    const int32_t chunk = std::min(remaining, capacity);
    status = usbll_write(endpoint, buffer, chunk, chunk == remaining ? end : 0);
    if (status != 0) {
      takeJobBack(tl, endpoint);
      return status;
    }
    for (;;) {
      if (inet_waitSemaphore(tl->writeSemaphore, g_sliceMs.load()) == 0) break;
      if (usbll_bulkInEmpty(endpoint)) hist_add("tlw waitSem timeout, bulk-IN FIFO is empty!");
      // An aborted transfer never completes: the write gives up instead of waiting on.
      if (transmitAborted()) {
        // A job the service thread already took is being completed: let it finish writing into
        // this record and giving the semaphore before the record goes away.
        if (!takeJobBack(tl, endpoint)) inet_waitSemaphore(tl->writeSemaphore, g_sliceMs.load());
        job.state = USBTL_JOB_ABORTED;
        break;
      }
    }
    if (job.state == USBTL_JOB_TX_DONE) {
      *written += static_cast<int32_t>(job.txBytes);
      buffer += job.txBytes;
      remaining -= static_cast<int32_t>(job.txBytes);
      hist_add("tlw, remainder");
      if (job.txBytes == 0) return USBTL_FAILED;  // no progress
    } else if (job.state == USBTL_JOB_ABORTED) {
      hist_add("tlw, abort");
      logMsg("tlw, abort\n");
      return USBTL_ABORTED;
    } else {
      hist_add("tlw, default");
      return USBTL_FAILED;
    }
  }
  return status;
}

int32_t usbtl_read(UsbTl* tl, int32_t endpoint, uint8_t* buffer, int32_t length, int32_t* read) {
  *read = 0;
  if (length == 0) return 0;
  int32_t error = 0;
  inet_SemaphoreHandle sem = inet_createSemaphore(0, 100, nullptr, &error);
  if (!sem) return USBTL_ERR_SEMAPHORE;
  int32_t remaining = length;
  int32_t status = 0;
  int repeats = 0;
  while (remaining > 0) {
    UsbTlJob job{sem, 0, 0, remaining, buffer, nullptr, 0, 0};
    job.self = &job;
    if (!queueJob(tl, endpoint, job)) {
      hist_addx("tlr msgQSend failed, errno", static_cast<uint32_t>(errnoGet()));
      status = USBTL_FAILED;
      break;
    }
    status = usbll_read(endpoint, buffer, remaining, &job);
    if (status == USBTL_READ_DONE) {
      *read += remaining;
      takeJobBack(tl, endpoint);
      break;
    }
    if (status == USBTL_READ_PENDING) {
      if (inet_waitSemaphore(sem, 0) != 0) {
        status = USBTL_ERR_WAIT;
        break;
      }
      if (job.state == USBTL_JOB_RX_DONE) {
        *read += static_cast<int32_t>(job.rxBytes);
        buffer += job.rxBytes;
        remaining -= static_cast<int32_t>(job.rxBytes);
        takeJobBack(tl, endpoint);
      } else {
        status = job.state == USBTL_JOB_ABORTED ? USBTL_ABORTED : USBTL_FAILED;
        break;
      }
      if (job.done) {
        hist_add("tlr job done");
        break;
      }
      continue;
    }
    takeJobBack(tl, endpoint);
    if (status == USBTL_NOTHING_TO_READ) break;
    if (++repeats >= kReadRepeats) {
      status = USBTL_FAILED;
      break;
    }
  }
  inet_closeSemaphore(sem);
  return status;
}

int32_t usbtl_getInterface(UsbTl* tl, uint8_t* info) {
  const int32_t r = usbll_getInterfaceInfo(tl->llRecord, info);
  if (r == 0) std::memcpy(tl->interfaceInfo, info, USB_IFINFO_BYTES);
  return r;
}

int32_t usbtl_flushDesc(UsbTl* tl) { return usbll_flushDesc(tl ? tl->llRecord : nullptr); }
int32_t usbtl_stall(UsbTl*, int32_t endpoint) { return usbll_stallEndpoint(endpoint, 0); }
int32_t usbtl_unstall(UsbTl*, int32_t endpoint) { return usbll_unstallEndpoint(endpoint); }

int32_t usbtl_interruptDPC(UsbTl* tl, UsbServiceMsg* m) {
  switch (m->kind) {
    case UsbLLint_Endpt:
      if (m->event == USBTL_EVENT_TRANSMIT) {
        UsbTlJob job{};
        // A transmit event for an endpoint with no job queued is logged, never waited on.
        if (m->endpoint >= kEndpoints || !tl->jobQueue[m->endpoint] ||
            msgQReceive(tl->jobQueue[m->endpoint], reinterpret_cast<char*>(&job), sizeof job,
                        NO_WAIT) != static_cast<int>(sizeof job)) {
          todo(__LINE__);
          break;
        }
        job.self->state = USBTL_JOB_TX_DONE;
        job.self->txBytes = m->txBytes;
        if (job.semaphore) {
          job.self->done = 1;
          inet_releaseSemaphore(job.semaphore, 1);
        }
      }
      break;
    case UsbLLint_ControlEndpointRx: {
      const int32_t r = usbtl_xControlEndpointRequest();
      if (r == USBTL_NOT_SUPPORTED) usbtl_stall(tl, 0);
      return r;
    }
    case UsbLLint_Suspend:
      tmc488_suspendNotify(1);
      tmc488_suspendBulkOutActions();
      tmc488_suspendBulkInActions();
      break;
    case UsbLLint_Resume:
      tmc488_suspendNotify(0);
      break;
    case UsbLLint_ControlEndpointTx: hist_add("tl thread,tlDPC,ControlEndpointTx"); break;
    case UsbLLint_SOF: hist_add("tl thread,tlDPC,SOF"); break;
    case UsbLLint_ConfigChange: hist_add("tl thread,tlDPC,ConfigChange"); break;
    case UsbLLint_BusReset: hist_add("tl thread,tlDPC,BusReset"); break;
    case UsbLLint_SpeedChange: hist_add("tl thread,tlDPC,SpeedChange"); break;
    case UsbLLint_EnumComplete: hist_add("tl thread,tlDPC,EnumComplete"); break;
    default: break;
  }
  return 0;
}

int32_t usbtl_xControlEndpointRequest() {
  uint8_t setup[8] = {};
  const int32_t r = usbll_getSetupData(setup);
  if (r != 0) return r;
  return usbtl_performControlRequest(setup);
}

int32_t usbtl_performControlRequest(const uint8_t* setup) {
  std::memcpy(previousSetupData, setup, 8);
  const int type = (setup[0] >> 5) & 3;
  if (type == 1 || type == 2) {
    tmc488_controlEndpointRequest(setup);
    return 0;
  }
  if (type == 3) return USBTL_NOT_SUPPORTED;
  uint16_t wValue;
  std::memcpy(&wValue, setup + 2, 2);
  switch (setup[1]) {
    case 1:  // CLEAR_FEATURE
    case 3:  // SET_FEATURE
      if (wValue != 0) return USBTL_NOT_SUPPORTED;
      tmc488_controlEndpointRequest(setup);
      return 0;
    case 0:  // GET_STATUS
    case 10:  // GET_INTERFACE
      return 0;
    case 6: {  // GET_DESCRIPTOR
      const int descriptor = wValue >> 8;
      return descriptor >= 1 && descriptor <= 8 ? 0 : USBTL_NOT_SUPPORTED;
    }
    default:
      return USBTL_NOT_SUPPORTED;
  }
}

// --- generic device ---

void* genUsb_open(int32_t, void* productData, MemMgr* memMgr) {
  ++genUsbPrivate.opens;
  if (!genUsbPrivate.tl) {
    UsbTl* tl = nullptr;
    if (usbtl_init(&tl, productData, memMgr) != 0) return nullptr;
    genUsbPrivate.tl = tl;
  }
  genUsbPrivate.open.inUse = 1;
  genUsbPrivate.open.priv = &genUsbPrivate;
  return &genUsbPrivate.open;
}

int32_t genUsb_read(void* record, uint8_t* buffer, int32_t length) {
  GenUsbOpen* o = static_cast<GenUsbOpen*>(record);
  int32_t n = 0;
  if (genUsbPrivate.tl)
    usbtl_read(genUsbPrivate.tl, o->interface[USB_IFINFO_BULKOUT_EP], buffer, length, &n);
  hist_addx("genUsb,r returning", static_cast<uint32_t>(n));
  return n;
}

int32_t genUsb_write(void* record, const uint8_t* buffer, int32_t length, int32_t end) {
  GenUsbOpen* o = static_cast<GenUsbOpen*>(record);
  int32_t n = 0;
  if (genUsbPrivate.tl)
    usbtl_write(genUsbPrivate.tl, o->interface[USB_IFINFO_BULKIN_EP], buffer, length,
                static_cast<uint8_t>(end), &n);
  hist_addx("genUsb,w returning", static_cast<uint32_t>(n));
  return n;
}

int32_t genUsb_ioctl(void* record, uint32_t code, _Vx_usr_arg_t input, _Vx_usr_arg_t inputLength,
                     _Vx_usr_arg_t output, _Vx_usr_arg_t outputLength) {
  GenUsbOpen* o = static_cast<GenUsbOpen*>(record);
  UsbTl* tl = genUsbPrivate.tl;
  if (!o || !tl) return USBTL_FAILED;
  switch (code) {
    case 0x80000000u: {  // genUsbIoctlGetInterface
      if (outputLength < USB_IFINFO_BYTES || !output) return USBTL_FAILED;
      const char* name = reinterpret_cast<const char*>(input);
      if (name) {
        const size_t limit = std::min<size_t>(static_cast<size_t>(inputLength),
                                              USB_IFINFO_NAME_BYTES - 1);
        std::memcpy(o->interface, name, strnlen(name, limit));
      }
      const int32_t r = usbtl_getInterface(tl, o->interface);
      std::memcpy(reinterpret_cast<void*>(output), o->interface, USB_IFINFO_BYTES);
      return r;
    }
    case 0x80000001u:  // genUsbIoctlFlushDesc
      return usbtl_flushDesc(tl);
    case 0x80000002u:
      return 0;
    case 0x80000005u:  // genUsbIoctlRxCallback
      return usbtl_registerRxCallback(0, reinterpret_cast<const void*>(input));
    case 0x80000006u:  // genUsbIoctlItsCallback
      return usbtl_registerItsCallback(0, reinterpret_cast<const void*>(input));
    case 0x80000007u:  // genUsbIoctlStallBulkIn
      usbtl_stall(tl, o->interface[USB_IFINFO_BULKIN_EP]);
      return 0;
    case 0x80000008u:  // genUsbIoctlStallBulkOut
      usbtl_stall(tl, o->interface[USB_IFINFO_BULKOUT_EP]);
      return 0;
    default:
      return USBTL_FAILED;
  }
}

int32_t genUsb_close(void*) { return 0; }

int32_t genUsb_pipeEndpoint(void* record, int32_t pipe) {
  GenUsbOpen* o = static_cast<GenUsbOpen*>(record);
  if (!o) return -1;
  if (pipe == 2) return o->interface[USB_IFINFO_BULKOUT_EP];
  if (pipe == 3) return o->interface[USB_IFINFO_BULKIN_EP];
  return -1;
}
