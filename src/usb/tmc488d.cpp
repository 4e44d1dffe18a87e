// The class layer's record: open, ioctl, close, the status byte kept for service requests and
// the interrupt-IN thread.
#include "src/usb/tmc488.h"

#include "framework/memmgr.h"
#include "platform/bus.h"
#include "platform/busmem.h"
#include "platform/files.h"
#include "platform/fioLib.h"
#include "platform/interrupts.h"
#include "platform/logger.h"
#include "platform/ticks.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"
#include "src/usb/usbhist.h"
#include "src/usb/usbirq.h"
#include "src/usb/usbll.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Opens and closes the single class-layer record, hTmc488, and sends service-request notifications
// over the interrupt-IN endpoint. tmc488_open builds the record and starts the thread; the
// open-parameters ioctl then adds the ring buffers, locks and callbacks, so it has to come before
// data moves. Status bytes travel from tmc488_generateSRQ through a message queue to intInThread,
// which paces the FIFO writes; bits that find no room wait in m_StatusByte under stbMutex. Closing
// wakes sleepers, ends the thread and then frees the memory.
Tmc488Interface* hTmc488 = nullptr;
int32_t tmc488_DriverState = 0;
uint64_t intInWriteStamps[2] = {0, 0};

namespace {

constexpr const char* kSource = "./src/tmc488d";
constexpr int32_t kTxHeaderBlockBytes = 44;
constexpr int32_t kTxSgListBlockBytes = 82;
constexpr int32_t kInterfaceInfoBytes = 340;
constexpr int32_t kInterfaceNameBytes = 20;
constexpr int kIntInQueueDepth = 8;
constexpr int kCloseWaitTicks = 300;

// The block comes back zeroed, and tmc488_open relies on that when it tests handles it has not
// set. Free it through release with the same mm, since a null mm means malloc and free.
void* allocate(MemMgr* mm, size_t n) {
  void* p = mm ? mm->allocate(mm, n) : std::malloc(n);
  if (p) std::memset(p, 0, n);
  return p;
}
void release(MemMgr* mm, void* p) {
  if (!p) return;
  if (mm) mm->release(mm, p);
  else std::free(p);
}

// The circular buffers' storage is read and written by the DMA engine: it comes from bus memory,
// the record from the memory manager.
Cbuf* busCbufInit(MemMgr* mm, int32_t size, Cbuf_Callback callback, void* argument) {
  if (size < 1) return nullptr;
  uint8_t* storage = static_cast<uint8_t*>(busMemAlloc(static_cast<size_t>(size), 32));
  if (!storage) return nullptr;
  // A ring of size 1 is enough, because its own storage is given back just below and replaced by
  // the bus memory. storage, data and size must change together.
  Cbuf* b = cbuf_init(mm, 1, callback, argument);
  if (!b) {
    busMemFree(storage);
    return nullptr;
  }
  release(mm, b->storage);
  b->storage = storage;
  b->data = storage;
  b->size = size;
  return b;
}

void busCbufFree(MemMgr* mm, Cbuf* b) {
  if (!b) return;
  busMemFree(b->storage);
  release(mm, b);
}

void todo(int line) {
  logMsg("(%s:%d) todo\n", reinterpret_cast<_Vx_usr_arg_t>(kSource), line);
}

uint64_t stampNow() {
  uint32_t upper = 0, lower = 0;
  getCpuCounter(&upper, &lower);
  return (static_cast<uint64_t>(upper) << 32) | lower;
}

double microsecondsSince(uint64_t earlier, uint64_t later) {
  return computeMicroseconds(static_cast<uint32_t>(later >> 32), static_cast<uint32_t>(later),
                             static_cast<uint32_t>(earlier >> 32),
                             static_cast<uint32_t>(earlier));
}

// Parked status bits are looked at when the queue has run dry; otherwise the thread sleeps in
// msgQReceive. It uses rec and stbMutex, so tmc488_close has to see it dead before freeing either.
void intInThread(_Vx_usr_arg_t word) {
  Tmc488Interface* rec = reinterpret_cast<Tmc488Interface*>(word);
  MSG_Q_ID queue = rec->intInQueue;
  for (;;) {
    uint8_t msg[2] = {0, 0};
    bool formed = false;
    // After msgQDelete this returns ERROR, not 0, so a closing layer drops through to msgQReceive,
    // which fails as well and ends the loop.
    if (msgQNumMsgs(queue) == 0) {
      inet_lockMutex(rec->stbMutex, 0);
      if (rec->m_StatusByte != 0) {
        msg[0] = 0x81;
        msg[1] = rec->m_StatusByte;
        rec->m_StatusByte = 0;
        formed = true;
      }
      inet_unlockMutex(rec->stbMutex);
    }
    if (!formed) {
      const int n = msgQReceive(queue, reinterpret_cast<char*>(msg), sizeof msg, WAIT_FOREVER);
      if (n != 2) break;  // the queue was deleted: the layer is closing
    }
    // At most two notifications within any L microseconds.
    const double limit = inHighSpeedConfig ? 500.0 : 2000.0;
    // A stamp of 0 means no write yet, so the first two notifications go out at once. After that,
    // stamp [0] is the write before the last: with a limit of 2000 and writes at 100 and 400
    // microseconds, the next one waits until 2100.
    if (intInWriteStamps[0] != 0 && intInWriteStamps[1] != 0) {
      double elapsed = microsecondsSince(intInWriteStamps[0], stampNow());
      while (elapsed < limit) {
        if (elapsed > 1000.0)
          inet_sleep(static_cast<int32_t>((elapsed + 999.9) / 1000.0));
        else
          inet_sleep(0);
        elapsed = microsecondsSince(intInWriteStamps[0], stampNow());
      }
    }
    // Both bytes go out in one 16-bit write, first byte high: 0x81 with status 0x50 becomes
    // 0x8150.
    busWrite16(TMC_EP8_FIFO_ADDRESS, static_cast<UINT16>((msg[0] << 8) | msg[1]));
    const uint64_t now = stampNow();
    if (intInWriteStamps[0] != 0 && intInWriteStamps[1] != 0) {
      intInWriteStamps[0] = intInWriteStamps[1];
      intInWriteStamps[1] = now;
    } else if (intInWriteStamps[0] != 0) {
      intInWriteStamps[1] = now;
    } else {
      intInWriteStamps[0] = now;
    }
  }
}

// The kernel I/O device "tmc488d" over the class layer's entries.
class Tmc488Device : public IoDevice {
 public:
  // The entries look hTmc488 up at the time of the call, so the one device object serves whichever
  // record is open.
  int read(void* buffer, size_t maxBytes) override {
    return tmc488_read(hTmc488, static_cast<uint8_t*>(buffer), static_cast<int32_t>(maxBytes));
  }
  int write(const void* buffer, size_t nBytes) override {
    return tmc488_write(hTmc488, static_cast<const uint8_t*>(buffer),
                        static_cast<int32_t>(nBytes));
  }
  int ioctl(int request, long arg) override {
    return tmc488_ioctl(hTmc488, static_cast<uint32_t>(request),
                        reinterpret_cast<_Vx_usr_arg_t*>(arg));
  }
};

// Frees memory and nothing else: the thread must be gone and the mutexes closed beforehand. memMgr
// is copied out first because the record holding it goes last.
void freeRecord(Tmc488Interface* rec) {
  MemMgr* mm = rec->memMgr;
  busCbufFree(mm, rec->rxBuf);
  busCbufFree(mm, rec->txBuf);
  busMemFree(rec->txSgListBlock);
  busMemFree(rec->txHeaderBlock);
  release(mm, rec);
}

}  // namespace

int32_t tmc488_init() {
  static bool registered = false;
  if (!registered) {
    static Tmc488Device device;
    // The flag follows the result, so a failed ioDevAdd is tried again on the next call.
    registered = ioDevAdd("tmc488d", &device) == OK;
  }
  hist_init();
  return 1;
}

Tmc488Interface* tmc488_open(int32_t openType, Drvr_Handle* drvrHandle, MemMgr* memMgr) {
  Tmc488Interface* rec = nullptr;
  // One record at a time: while hTmc488 is set, no new one is built and the caller gets nullptr.
  if (!hTmc488) {
    rec = static_cast<Tmc488Interface*>(allocate(memMgr, sizeof(Tmc488Interface)));
    if (rec) {
      rec->openType = openType;
      rec->memMgr = memMgr;
      rec->drvrHandle = drvrHandle;
      rec->txHeaderBlock = static_cast<uint8_t*>(busMemAlloc(kTxHeaderBlockBytes, 16));
      rec->txSgListBlock = static_cast<uint8_t*>(busMemAlloc(kTxSgListBlockBytes, 16));
      int32_t error = 0;
      // The mutex is made when both blocks exist, so the single test of stbMutex below covers all
      // three failures.
      if (rec->txHeaderBlock && rec->txSgListBlock)
        rec->stbMutex = inet_createMutex("stbMutex", &error);
      if (!rec->stbMutex) {
        freeRecord(rec);
        rec = nullptr;
      }
    }
    if (rec) {
      const uintptr_t h = reinterpret_cast<uintptr_t>(rec->txHeaderBlock);
      // Moves the header up to a 32-byte boundary inside its 44-byte block. An address ending in
      // 0x10 gives (32 - 16) & 31 = 16. Even the largest shift, 31, leaves room for the 12 header
      // bytes, since 31 + 12 = 43.
      rec->txHeaderBuffer = rec->txHeaderBlock + ((32 - (h & 31)) & 31);
      const uintptr_t s = reinterpret_cast<uintptr_t>(rec->txSgListBlock);
      rec->txSgList = reinterpret_cast<TmcSgList5*>(rec->txSgListBlock + (s & 1));
      rec->txSgList->element[0].address = busMemBusAddress(rec->txHeaderBuffer);
      rec->txSgList->element[0].length = 12;
      rec->txCompletion.routine = tmc488_bulkInSent;
      rec->txCompletion.argument = rec;
      rec->addressStatus = 0;
      rec->localRemoteState = 0;
      rec->renState = 0;
      rec->aboState = 0;
      rec->abiState = 0;
      rec->clearState = 0;
      rec->m_StatusByte = 0;
      // The queue has to exist before the thread starts, because intInThread copies the handle
      // once on entry. Without a queue the open still succeeds, and tmc488_generateSRQ gathers its
      // bits in m_StatusByte.
      rec->intInQueue = msgQCreate(kIntInQueueDepth, 2, MSG_Q_FIFO);
      if (!rec->intInQueue) {
        rec->intInThreadId = 0;
        todo(__LINE__);
      } else {
        rec->intInThreadId = inet_createThread(intInThread, reinterpret_cast<_Vx_usr_arg_t>(rec),
                                               0, 8192);
        if (!rec->intInThreadId) hist_add("can't create intInThread");
      }
      hTmc488 = rec;
    }
  }
  const int key = intLock();
  bulkOutTransferInProgress = 0;
  bulkInTransferInProgress = 0;
  rxAbortClearFlag = 0;
  txAbortFlag = 0;
  usb_intUnlock(key);
  tmc488_DriverState = 0;
  return rec;
}

int32_t tmc488_setOpenParms(Tmc488Interface* record, void* productData, int32_t length) {
  uint8_t result[kInterfaceInfoBytes] = {};
  return genUsb_ioctl(record->genUsbHandle, TMC_IOCTL_OPEN_PARMS,
                      reinterpret_cast<_Vx_usr_arg_t>(productData), length,
                      reinterpret_cast<_Vx_usr_arg_t>(result), sizeof result);
}

// TMC_IOCTL_OPEN_PARMS finishes what tmc488_open began and needs six words: block[0] product data,
// [1] its length, [4] and [5] the receive and transmit ring sizes. Other codes hand four words
// down unchanged. An early return leaves what was already created in the record for tmc488_close,
// which tests for null parts.
int32_t tmc488_ioctl(Tmc488Interface* record, uint32_t code, _Vx_usr_arg_t* block) {
  if (!record || !block) return TMC_ERR_FAILED;
  if (code != TMC_IOCTL_OPEN_PARMS)
    return genUsb_ioctl(record->genUsbHandle, code, block[0], block[1], block[2], block[3]);

  record->productData = reinterpret_cast<void*>(block[0]);
  record->genUsbHandle = genUsb_open(record->openType, record->productData, record->memMgr);
  if (!record->genUsbHandle) return -1;

  char name[kInterfaceNameBytes] = {};
  std::snprintf(name, sizeof name, "%s", "tmc488");
  uint8_t info[kInterfaceInfoBytes] = {};
  if (genUsb_ioctl(record->genUsbHandle, TMC_IOCTL_GET_INTERFACE,
                   reinterpret_cast<_Vx_usr_arg_t>(name), sizeof name,
                   reinterpret_cast<_Vx_usr_arg_t>(info), sizeof info) != 0)
    todo(__LINE__);

  const int32_t rxSize = static_cast<int32_t>(block[4]);
  const int32_t txSize = static_cast<int32_t>(block[5]);
  if (!record->txBuf) record->txBuf = busCbufInit(record->memMgr, txSize, nullptr, record);
  if (!record->rxBuf) record->rxBuf = busCbufInit(record->memMgr, rxSize, nullptr, nullptr);
  if (!record->txBuf || !record->rxBuf) return TMC_ERR_FAILED;

  int32_t error = 0;
  record->usbRxMutex = inet_createMutex("usbRxMutex", &error);
  if (!record->usbRxMutex) return TMC_ERR_MUTEX;
  record->usbTxMutex = inet_createMutex("usbTxMutex", &error);
  if (!record->usbTxMutex) return TMC_ERR_MUTEX;
  record->waitRxSem = inet_createSemaphore(0, 100, "waitRxSem", &error);
  if (!record->waitRxSem) return TMC_ERR_SEMAPHORE;

  // Registered once rxBuf and waitRxSem exist, because the callback can release waitRxSem. The
  // callback record lives inside the Tmc488Interface since its address is handed down.
  record->rxCallbackRecord = {tmc488d_rxCallback, nullptr, record->rxBuf, record};
  genUsb_ioctl(record->genUsbHandle, TMC_IOCTL_RX_CALLBACK,
               reinterpret_cast<_Vx_usr_arg_t>(&record->rxCallbackRecord), 0, 0, 0);

  record->waitTxSem = inet_createSemaphore(0, 100, "waitTxSem", &error);
  if (!record->waitTxSem) return TMC_ERR_SEMAPHORE;

  record->itsCallbackRecord = {tmc488d_itsCallback, record};
  const int32_t r = genUsb_ioctl(record->genUsbHandle, TMC_IOCTL_ITS_CALLBACK,
                                 reinterpret_cast<_Vx_usr_arg_t>(&record->itsCallbackRecord), 0,
                                 0, 0);
  if (r != 0) return r;
  return tmc488_setOpenParms(record, record->productData, static_cast<int32_t>(block[1]));
}

// Failures on the way are printed and the teardown goes on; the caller gets the status of
// usbtl_close.
int32_t tmc488_close(Tmc488Interface* record) {
  if (!record) return TMC_ERR_FAILED;
  const int32_t status = usbtl_close();
  if (status != 0) taskPrintf("tmc488_close(), usbtl_close() failed,status:0x%x\n", status);
  int32_t r = 0;
  // A reader or writer still asleep in the layer wakes with "invalid driver handle" and leaves
  // before the mutexes go.
  int key = intLock();
  // An abort code already set is kept. The codes go in before the semaphores are released, or a
  // woken task could find none and go back to sleep.
  if (!record->rxAbortError) record->rxAbortError = DRVR_ERR_INVALID_HANDLE;
  if (!record->txAbortError) record->txAbortError = DRVR_ERR_INVALID_HANDLE;
  usb_intUnlock(key);
  if (record->waitRxSem && (r = inet_releaseSemaphore(record->waitRxSem, 1)) != 0)
    taskPrintf("tmc488_close(), inet_releaseSemaphore(Rx) failed,status:0x%x\n", r);
  if (record->waitTxSem && (r = inet_releaseSemaphore(record->waitTxSem, 1)) != 0)
    taskPrintf("tmc488_close(), inet_releaseSemaphore(waitTx) failed,status:0x%x\n", r);
  auto waiters = [record] {
    const int k = intLock();
    const bool any = record->rxWaiters || record->txWaiters;
    usb_intUnlock(k);
    return any;
  };
  // Gives up after 300 ticks, so a task that does not leave cannot hold the close forever.
  for (int tick = 0; tick < kCloseWaitTicks && waiters(); ++tick) taskDelay(1);
  // A reader lowers rxWaiters while holding usbRxMutex, so a count of 0 does not yet mean it has
  // left. Taking and freeing the mutex waits until it has let go.
  if (record->usbRxMutex && inet_lockMutex(record->usbRxMutex, 0) == 0)
    inet_unlockMutex(record->usbRxMutex);
  if (record->usbTxMutex && inet_lockMutex(record->usbTxMutex, 0) == 0)
    inet_unlockMutex(record->usbTxMutex);
  if (record->usbRxMutex && (r = inet_closeMutex(record->usbRxMutex)) != 0)
    taskPrintf("tmc488_close(), inet_closeMutex(Rx) failed,status:0x%x\n", r);
  if (record->usbTxMutex && (r = inet_closeMutex(record->usbTxMutex)) != 0)
    taskPrintf("tmc488_close(), inet_closeMutex(Tx) failed,status:0x%x\n", r);
  // Deleting the queue is what makes intInThread leave its loop. The wait that follows keeps
  // stbMutex and the record alive until the thread has finished with them.
  if (record->intInQueue) msgQDelete(record->intInQueue);
  if (record->intInThreadId) {
    while (inet_isThreadAlive(record->intInThreadId)) taskDelay(1);
  }
  inet_closeMutex(record->stbMutex);
  if (hTmc488 == record) hTmc488 = nullptr;
  freeRecord(record);
  return status;
}

// Withdraws bits that are still parked; messages already queued keep theirs. With 0x50 parked,
// clearing 0x40 leaves 0x10. Interrupt code cannot block on a mutex, hence the intContext test.
void tmc488_clearStatusByteBits(uint8_t bits) {
  Tmc488Interface* rec = hTmc488;
  if (!rec) return;
  const bool isr = intContext();
  if (!isr) inet_lockMutex(rec->stbMutex, 0);
  rec->m_StatusByte = static_cast<uint8_t>(rec->m_StatusByte & ~bits);
  if (!isr) inet_unlockMutex(rec->stbMutex);
}

// Parked bits ride along with the new ones: 0x10 parked and 0x40 requested queue 0x50, and the
// parked byte drops to 0. With no queue, eight messages waiting or a failed send, 0x50 is parked
// instead, for intInThread to send once the queue is empty. NO_WAIT is needed because interrupt
// code may call this.
int32_t tmc488_generateSRQ(Tmc488Interface* rec, uint8_t statusByte, bool*) {
  const bool isr = intContext();
  if (!isr) inet_lockMutex(rec->stbMutex, 0);
  const uint8_t msg[2] = {0x81, static_cast<uint8_t>(statusByte | rec->m_StatusByte)};
  if (!rec->intInQueue || msgQNumMsgs(rec->intInQueue) > 7) {
    rec->m_StatusByte |= statusByte;
  } else if (msgQSend(rec->intInQueue, reinterpret_cast<const char*>(msg), 2, NO_WAIT,
                      MSG_PRI_NORMAL) == OK) {
    rec->m_StatusByte = 0;
  } else {
    rec->m_StatusByte |= statusByte;
  }
  if (!isr) {
    inet_unlockMutex(rec->stbMutex);
    inet_sleep(0);
  }
  return 0;
}

int32_t tmc488_create() { return TMC_ERR_FAILED; }

// The I/O-system read entry moves no data; the class layer receives through the driver core.
int32_t tmc488_read(Tmc488Interface*, uint8_t*, int32_t) { return 0; }

void getCpuCounter(uint32_t* upper, uint32_t* lower) { vxTimeBaseGet(upper, lower); }

// Joining the halves first lets the subtraction borrow across them: later 1:0x10 minus earlier
// 0:0xFFFFFFF0 is 32 ticks. At 25 MHz, 50000 ticks come to 2000 microseconds. Swapped stamps would
// wrap to a huge value.
double computeMicroseconds(uint32_t laterUpper, uint32_t laterLower, uint32_t earlierUpper,
                           uint32_t earlierLower) {
  const uint64_t later = (static_cast<uint64_t>(laterUpper) << 32) | laterLower;
  const uint64_t earlier = (static_cast<uint64_t>(earlierUpper) << 32) | earlierLower;
  const double ticks = static_cast<double>(later - earlier);
  return ticks / static_cast<double>(static_cast<uint32_t>(sysTimestampFreq())) * 1000000.0;
}
