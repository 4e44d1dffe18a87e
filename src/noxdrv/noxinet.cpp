// The noxinet link: controller-side operations on a LAN instrument driver entry.
#include "src/noxdrv/noxinet.h"

#include <cstring>
#include <new>

#include "platform/ticks.h"

namespace {

constexpr int32_t NOX_DEVICE_NOT_ACCESSIBLE = 3;
constexpr int32_t NOX_INVALID_LINK = 4;
constexpr int32_t NOX_CHANNEL_NOT_ESTABLISHED = 6;
constexpr int32_t kReturnToLocalStepMs = 50;

void check(bool ok, const char* expression, int line) {
  if (!ok) inet_assertFailed(expression, "./src/noxdrv/noxinet", line);
}

template <typename T>
Drvr_Word word(T value) {
  return reinterpret_cast<Drvr_Word>(value);
}

InetDriverEntry* entryOf(Noxinet_Link* link) { return link->base.entry; }

// The routine a link's server callback thread runs for return to local: the instrument has
// gone local by itself, so the emulated bus follows (its outcome needs no action). The entry's
// mutex is waited for in steps: the destroy of this link holds it while it waits for this
// thread to end, and the signal is then dropped (the bus is the entry's, and every other link's
// thread carries the same signal).
int32_t busReturnToLocal(InetLink* inetLink, int32_t) {
  auto* link = reinterpret_cast<Noxinet_Link*>(inetLink);
  if (link->busRecord == nullptr) return 0;
  const InetCallbackThread* thread = inetLink->srvCallbackThread;
  while (inet_lockMutex(link->base.sharedMutex, kReturnToLocalStepMs) != 0)
    if (thread == nullptr || thread->stopping.load()) return 0;
  int32_t device = 0, controller = 0;
  qxibEmul_busSignal(link->busRecord, QX_SIG_RTL, &device, &controller);
  inet_unlockMutex(link->base.sharedMutex);
  return 0;
}

// Lock, check and enter: the common start of an operation. On error the mutex is not held.
int32_t enter(Noxinet_Link* link, int32_t timeout, uint32_t operation, int32_t statusValue,
              int32_t setRemote) {
  InetDriverEntry* e = entryOf(link);
  const int32_t error = inet_lockMutex(link->base.sharedMutex, timeout);
  if (error != 0) return error;
  if (check_driverStatus(link) != 0) {
    inet_unlockMutex(link->base.sharedMutex);
    return NOX_DEVICE_NOT_ACCESSIBLE;
  }
  e->currentLink = &link->base;
  e->currentOperation = operation;
  if (statusValue >= 0)
    set_addressStatus(e, static_cast<uint8_t>(statusValue), setRemote, 1);
  return 0;
}

int32_t leave(Noxinet_Link* link, int32_t error) {
  InetDriverEntry* e = entryOf(link);
  e->currentLink = nullptr;
  e->currentOperation = NOXOP_NONE;
  const int32_t unlocked = inet_unlockMutex(link->base.sharedMutex);
  return error != 0 ? error : unlocked;
}

// The start of the channel operations: currentLink is saved and restored, not cleared.
int32_t enterSaved(Noxinet_Link* link, int32_t timeout, uint32_t operation) {
  InetDriverEntry* e = entryOf(link);
  const int32_t error = inet_lockMutex(link->base.sharedMutex, timeout);
  if (error != 0) return error;
  if (check_driverStatus(link) != 0) {
    inet_unlockMutex(link->base.sharedMutex);
    return NOX_DEVICE_NOT_ACCESSIBLE;
  }
  link->savedLink = e->currentLink;
  link->savedOp = e->currentOperation;
  e->currentLink = &link->base;
  e->currentOperation = operation;
  return 0;
}

int32_t leaveSaved(Noxinet_Link* link, int32_t error) {
  InetDriverEntry* e = entryOf(link);
  e->currentLink = link->savedLink;
  e->currentOperation = link->savedOp;
  const int32_t unlocked = inet_unlockMutex(link->base.sharedMutex);
  return error != 0 ? error : unlocked;
}

// Wakes the parser when it waits for input.
int32_t wakeReader(InetDriverEntry* e) {
  if (!e->fill->readerWaiting) return 0;
  e->fill->readerWaiting = 0;
  inet_signalDriver(e, 0);
  return 0;
}

void storeCell(InetDriverEntry* e, uint16_t cell) {
  e->fill->nextFree->store(cell);
  ++e->fill->nextFree;
  if (e->fill->freeCells > 0) --e->fill->freeCells;
}

// Step a of the write and the trigger: settle the message exchange for new data.
int32_t settle(Noxinet_Link* link, int32_t timeout) {
  InetDriverEntry* e = entryOf(link);
  for (;;) {
    if (e->specialState.load() != INET_SPECIAL_NONE) {
      const int32_t error = special_driverState(link, timeout);
      if (error != 0) return error;
    }
    if (inet_mepe(e, NEW_DATA, 0) == MEPE_NONE) return 0;
  }
}

// Waits until the fill queue has a free cell; 0 with the mutex held.
int32_t waitForRoom(Noxinet_Link* link, int32_t timeout) {
  InetDriverEntry* e = entryOf(link);
  inet_mepe(e, IB_OVERFLOW, 0);
  if (e->fill->readerWaiting) {
    check(e->putBlocked == 0, "handle->putBlocked == NOX_FALSE", __LINE__);
    wakeReader(e);
  }
  return server_WaitEvent(link, timeout, INET_SRV_WRITE_WAIT);
}

void applyPending(InetDriverEntry* e) {
  const int16_t signal = e->pendingSignal;
  e->pendingSignal = 0;
  if (signal == RMT_SENT) inet_isr_spoll_bit_clear(e, INET_STB_MAV, 0);
  inet_mepe(e, signal, 0);
}

void beginRead(Noxinet_Link* link, uint32_t flags, int32_t size, uint8_t termChar,
               uint8_t* buffer, uint32_t* reason, uint32_t* count) {
  link->readFlags = flags;
  link->readRemaining = size;
  link->termChar = termChar;
  link->readBuffer = buffer;
  link->readReason = reason;
  link->readCount = count;
  entryOf(link)->serverReading = 1;
}

void endRead(Noxinet_Link* link) {
  link->readReason = nullptr;
  link->readCount = nullptr;
  link->readBuffer = nullptr;
  link->readRemaining = 0;
}

void closeObjects(Noxinet_Link* link) {
  InetLink& b = link->base;
  for (inet_SemaphoreHandle s : {b.drvClbkSem, b.srvClbkSem})
    if (s) inet_closeSemaphore(s);
  for (inet_MutexHandle m : {b.drvClbkMutex, b.srvClbkMutex})
    if (m) inet_closeMutex(m);
  for (inet_EventHandle v : {b.drvClbkWaitEvent, b.srvClbkWaitEvent, b.drvWaitEvent,
                             b.srvWaitEvent})
    if (v) inet_closeEvent(v);
  if (b.sharedMutex) inet_closeMutex(b.sharedMutex);
  if (link->srvListMutex) inet_closeMutex(link->srvListMutex);
}

void freeLink(Noxinet_Link* link) {
  MemMgr* mm = link->base.memMgr;
  link->~Noxinet_Link();
  mm->release(mm, link);
}

int32_t openObjects(Noxinet_Link* link) {
  InetDriverEntry* e = entryOf(link);
  InetLink& b = link->base;
  char name[INET_NAME_SIZE];
  int32_t error = 0;
  auto shared = [&](const char* base) {
    inet_createName(name, base, e->index, e->serial);
    return name;
  };
  auto own = [&](const char* base) {
    inet_createName(name, base, e->index, word(&b));
    return name;
  };
  if (!(b.sharedMutex = inet_createMutex(shared("inet_ShMemHndlMutex"), &error))) return error;
  if (!(b.drvWaitEvent = inet_createEvent(shared("inet_DrvWaitEvent"), &error))) return error;
  if (!(b.srvWaitEvent = inet_createEvent(shared("inet_SrvWaitEvent"), &error))) return error;
  if (!(link->srvListMutex = inet_createMutex(shared("inet_SrvListMutex"), &error)))
    return error;
  if (!(b.drvClbkSem = inet_createSemaphore(0, CLBK_QUEUE_LIMIT, shared("inet_DrvClbkSem"),
                                            &error)))
    return error;
  if (!(b.drvClbkMutex = inet_createMutex(shared("inet_DrvClbkMutex"), &error))) return error;
  if (!(b.drvClbkWaitEvent = inet_createEvent(shared("inet_DrvClbkWaitEvent"), &error)))
    return error;
  if (!(b.srvClbkSem = inet_createSemaphore(0, CLBK_QUEUE_LIMIT, own("inet_SrvClbkSem"), &error)))
    return error;
  if (!(b.srvClbkMutex = inet_createMutex(own("inet_SrvClbkMutex"), &error))) return error;
  if (!(b.srvClbkWaitEvent = inet_createEvent(own("inet_SrvClbkWaitEvent"), &error)))
    return error;
  return 0;
}

// The entry table's mutex, which guards the look-up and the pending close.
struct TableLock {
  inet_MutexHandle mutex = nullptr;
  TableLock() {
    int32_t error = 0;
    mutex = inet_createMutex(inetTableMutexName, &error);
    if (mutex != nullptr && inet_lockMutex(mutex, 0) != 0) {
      inet_closeMutex(mutex);
      mutex = nullptr;
    }
  }
  ~TableLock() {
    if (mutex == nullptr) return;
    inet_unlockMutex(mutex);
    inet_closeMutex(mutex);
  }
};

}  // namespace

void noxinet_install() {
  inet_setReadBytesRoutine(noxinet_readBytes);
  inet_setBusSignalRoutine(busReturnToLocal);
}

int32_t check_driverStatus(Noxinet_Link* link) {
  return entryOf(link)->closeState != 0 ? NOX_DEVICE_NOT_ACCESSIBLE : 0;
}

void set_addressStatus(InetDriverEntry* e, uint8_t value, int32_t setRemote, int32_t setAddress) {
  const uint8_t old = e->addressStatus;
  uint8_t status = value;
  if (!setRemote) status = static_cast<uint8_t>((status & ~0xC0) | (old & 0xC0));
  if (!setAddress) status = static_cast<uint8_t>((status & ~0x26) | (old & 0x26));
  e->addressStatus = status;
  if (setAddress && e->notify[NOTIFY_MAC].routine != nullptr && ((old ^ status) & 0x26) != 0)
    inet_MACNotify(e, status);
  if (setRemote && e->notify[NOTIFY_RLC].routine != nullptr && ((old ^ status) & 0xC0) != 0)
    inet_RLCNotify(e, status, 0);
}

// The wait releases the sharedMutex. The event is shared by every link of the entry, so a wake
// whose condition is still pending is taken as another link's and the wait goes on for the rest
// of the time-out; a condition met just as the time-out ran out counts as met.
int32_t server_WaitEvent(Noxinet_Link* link, int32_t timeout, uint8_t condition) {
  InetDriverEntry* e = entryOf(link);
  inet_MutexHandle mutex = link->base.sharedMutex;
  e->serverBlocked |= condition;
  link->savedLink = e->currentLink;
  link->savedOp = e->currentOperation;
  if (check_driverStatus(link) != 0) {
    e->serverBlocked &= static_cast<uint8_t>(~condition);
    inet_unlockMutex(mutex);
    return NOX_DEVICE_NOT_ACCESSIBLE;
  }
  const int64_t deadline = timeout > 0 ? static_cast<int64_t>(tickGet()) + calculateTicks(timeout)
                                       : 0;
  int32_t error = inet_unlockMutex(mutex);
  check(error == INET_ERR_NONE, "error == INET_ERR_NONE", __LINE__);
  for (;;) {
    int32_t wait = timeout;
    if (timeout > 0) {
      const int64_t left = deadline - static_cast<int64_t>(tickGet());
      wait = left > 0 ? static_cast<int32_t>(left * 1000 / sysClkRateGet()) + 1 : 1;
    }
    error = inet_waitEvent(link->base.srvWaitEvent, wait);
    if (error == 0) {
      error = inet_lockMutex(mutex, timeout);
      if (error != 0) return error;
      if (check_driverStatus(link) != 0) {
        e->serverBlocked &= static_cast<uint8_t>(~condition);
        inet_unlockMutex(mutex);
        return NOX_DEVICE_NOT_ACCESSIBLE;
      }
      if ((e->serverBlocked & condition) == 0) break;
      inet_unlockMutex(mutex);  // not ours: go on waiting
      continue;
    }
    if (error == INET_ERR_IO_TIMEOUT) {
      const int32_t locked = inet_lockMutex(mutex, INET_LOCK_TIMEOUT_MS);
      check(locked == INET_ERR_NONE, "sysError == INET_ERR_NONE", __LINE__);
      if (locked != 0) return locked;
      if ((e->serverBlocked & condition) == 0 && check_driverStatus(link) == 0) break;
      e->serverBlocked &= static_cast<uint8_t>(~condition);
      e->currentLink = nullptr;
      e->currentOperation = NOXOP_NONE;
      inet_unlockMutex(mutex);
      return INET_ERR_IO_TIMEOUT;
    }
    return error;
  }
  e->serverBlocked &= static_cast<uint8_t>(~condition);
  e->currentLink = link->savedLink;
  e->currentOperation = link->savedOp;
  return 0;
}

int32_t special_driverState(Noxinet_Link* link, int32_t timeout) {
  InetDriverEntry* e = entryOf(link);
  switch (e->specialState.load()) {
    case INET_SPECIAL_DEADLOCK: inet_discard_output(e, 0); return 0;
    case INET_SPECIAL_CLEAR: return server_WaitEvent(link, timeout, INET_SRV_DCAS_WAIT);
    case INET_SPECIAL_UNTERM: return server_WaitEvent(link, timeout, INET_SRV_COND_WAIT);
    default: return 0;
  }
}

// ---- create and destroy ----

Noxinet_Link* noxinet_createLink(const char* name, int32_t deviceAddress, MemMgr* memMgr,
                                 int32_t* entryIndex, int32_t* instrumentAddress,
                                 int32_t* sessionType, int32_t* error) {
  noxinet_install();
  TableLock table;
  if (table.mutex == nullptr) {
    *error = INET_ERR_TABLE_LOCK;
    return nullptr;
  }
  InetDriverEntry* e = nullptr;
  *error = inet_findDriverEntry(name, deviceAddress, entryIndex, instrumentAddress, sessionType, &e);
  if (*error != 0) return nullptr;
  void* block = memMgr->allocate(memMgr, sizeof(Noxinet_Link));
  if (block == nullptr) {
    *error = DRVR_ERR_NO_RESOURCES;
    return nullptr;
  }
  auto* link = new (block) Noxinet_Link{};
  link->base.entry = e;
  link->base.memMgr = memMgr;
  *error = openObjects(link);
  if (*error == 0) *error = inet_createSrvClbkThread(&link->base);
  if (*error != 0) {
    inet_closeSrvClbkThread(&link->base);
    closeObjects(link);
    freeLink(link);
    return nullptr;
  }
  inet_lockMutex(link->base.sharedMutex, INET_LOCK_TIMEOUT_MS);
  if (e->busRecord != nullptr) link->busRecord = static_cast<QxibEmulBus*>(e->busRecord);
  if (inet_lockMutex(link->srvListMutex, 0) != 0) {
    inet_unlockMutex(link->base.sharedMutex);
    inet_closeSrvClbkThread(&link->base);
    closeObjects(link);
    freeLink(link);
    *error = INET_ERR_SYSTEM_ERROR;
    return nullptr;
  }
  link->base.next = e->linkList;
  e->linkList = &link->base;
  link->linked = 1;
  ++e->linkCount;
  inet_unlockMutex(link->srvListMutex);
  if (e->connectNotify.routine != nullptr) {
    InetLink* saved = e->currentLink;
    e->currentLink = &link->base;
    inet_ConnectNotify(e, static_cast<int32_t>(e->linkCount));
    e->currentLink = saved;
  }
  inet_unlockMutex(link->base.sharedMutex);
  return link;
}

int32_t noxinet_destroyLink(Noxinet_Link* link) {
  if (link == nullptr) return NOX_INVALID_LINK;
  TableLock table;
  InetDriverEntry* e = entryOf(link);
  InetLink& b = link->base;
  inet_lockMutex(b.sharedMutex, INET_LOCK_TIMEOUT_MS);
  if (link->linked) {
    noxinet_abortOperation(link, 0);
    if (e->connectNotify.routine != nullptr) {
      InetLink* saved = e->currentLink;
      e->currentLink = &b;
      inet_ConnectNotify(e, 1 - static_cast<int32_t>(e->linkCount));
      e->currentLink = saved;
    }
    // Out of the list first, so no driver-side post makes new handles for this link.
    inet_lockMutex(link->srvListMutex, 0);
    InetLink** at = &e->linkList;
    while (*at != nullptr && *at != &b) at = &(*at)->next;
    if (*at != nullptr) *at = b.next;
    --e->linkCount;
    if (link->hasIntfHandler && e->intrLinkCount > 0) --e->intrLinkCount;
    link->linked = 0;
    inet_unlockMutex(link->srvListMutex);
  }
  // The driver side's handles of this link's callback objects are closed on its callback
  // thread; with the entry closing that thread has gone, so they are closed here.
  if (b.drvSrvClbkMutex || b.drvSrvClbkSem || b.drvSrvClbkWaitEvent) {
    if (e->closeState == 0) {
      inet_closeDrvHandles(e, &b, b.drvSrvClbkMutex, b.drvSrvClbkSem, b.drvSrvClbkWaitEvent);
    } else {
      if (b.drvSrvClbkMutex) inet_closeMutex(b.drvSrvClbkMutex);
      if (b.drvSrvClbkSem) inet_closeSemaphore(b.drvSrvClbkSem);
      if (b.drvSrvClbkWaitEvent) inet_closeEvent(b.drvSrvClbkWaitEvent);
    }
    b.drvSrvClbkMutex = nullptr;
    b.drvSrvClbkSem = nullptr;
    b.drvSrvClbkWaitEvent = nullptr;
  }
  inet_closeSrvClbkThread(&b);
  if (e->linkCount == 0 && e->closeState == 1) inet_closeDriverHandle(e, b.memMgr);
  inet_unlockMutex(b.sharedMutex);
  closeObjects(link);
  freeLink(link);
  return 0;
}

int32_t noxinet_abortOperation(Noxinet_Link*, int32_t) { return 0; }

int32_t noxinet_abort(Noxinet_Link* link) {
  InetDriverEntry* e = entryOf(link);
  e->currentLink = &link->base;
  e->currentLink = nullptr;
  return 0;
}

// ---- write and read ----

int32_t noxinet_write(Noxinet_Link* link, int32_t timeout, uint32_t flags, const uint8_t* buffer,
                      uint32_t count, uint32_t* written) {
  *written = 0;
  if (count < 1) return 0;
  InetDriverEntry* e = entryOf(link);
  int32_t error = enter(link, timeout, NOXOP_WRITE, QX_AS_LADS, 0);
  if (error != 0) return error;
  const bool end = (flags & NOXINET_WRITE_END) != 0;
  for (uint32_t i = 0; i < count;) {
    error = settle(link, timeout);
    if (error == 0 && e->fill->freeCells == 0) {
      error = waitForRoom(link, timeout);
      if (error == 0) continue;
    }
    if (error != 0) {
      *written = i;
      return error;  // the mutex is not held after a failed wait
    }
    const uint8_t byte = buffer[i];
    const bool last = i + 1 == count;
    if (last && end) {
      if (byte == '\n') {
        storeCell(e, LEX_NL_END);
      } else {
        storeCell(e, byte);
        // The queue keeps one cell beyond its capacity for this marker.
        e->fill->nextFree->store(LEX_END);
        ++e->fill->nextFree;
        if (e->fill->freeCells > 0) --e->fill->freeCells;
      }
    } else {
      storeCell(e, byte);
    }
    ++i;
  }
  *written = count;
  wakeReader(e);
  return leave(link, 0);
}

int32_t noxinet_readBytes(InetDriverEntry* e, const uint8_t* source, uint32_t* count,
                          uint8_t endFlag) {
  auto* link = reinterpret_cast<Noxinet_Link*>(e->currentLink);
  if (link == nullptr || link->readReason == nullptr) {
    *count = 0;
    return 0;
  }
  const uint32_t available = *count;
  const uint32_t remaining = link->readRemaining > 0 ? static_cast<uint32_t>(link->readRemaining) : 0;
  const uint32_t n = available < remaining ? available : remaining;
  uint32_t copied = 0;
  if (link->readFlags & NOXINET_READ_TERM) {
    while (copied < n) {
      const uint8_t b = source[copied];
      link->readBuffer[copied++] = b;
      if (b == link->termChar) {
        *link->readReason |= NOXINET_CHR;
        break;
      }
    }
  } else {
    std::memcpy(link->readBuffer, source, n);
    copied = n;
  }
  link->readBuffer += copied;
  link->readRemaining -= static_cast<int32_t>(copied);
  *link->readCount += copied;
  *count = copied;
  if (available == copied && endFlag) *link->readReason |= NOXINET_END;
  if (link->readRemaining == 0) *link->readReason |= NOXINET_REQCNT;
  return *link->readReason == 0 ? 1 : 0;
}

int32_t noxinet_read(Noxinet_Link* link, int32_t timeout, uint32_t flags, int32_t size,
                     uint8_t termChar, uint8_t* buffer, uint32_t* reason, uint32_t* count) {
  if (size < 1) {
    *reason = NOXINET_REQCNT;
    *count = 0;
    return 0;
  }
  *reason = 0;
  *count = 0;
  InetDriverEntry* e = entryOf(link);
  int32_t error = enter(link, timeout, NOXOP_READ, QX_AS_TADS, 0);
  if (error != 0) return error;
  beginRead(link, flags, size, termChar, buffer, reason, count);
  for (;;) {
    if (e->specialState.load() != INET_SPECIAL_NONE) {
      error = special_driverState(link, timeout);
      if (error != 0) {
        endRead(link);
        return error;
      }
    }
    if (e->pendingSignal != 0) {
      applyPending(e);
      if (*reason != 0) break;
    }
    inet_process_output(e);
    if (e->pendingSignal != 0) continue;
    if (*reason != 0) break;
    error = server_WaitEvent(link, timeout, INET_SRV_READ_WAIT);
    if (error != 0) {
      endRead(link);
      return error;
    }
  }
  endRead(link);
  return leave(link, 0);
}

// ---- serial poll, trigger, clear, remote, local ----

int32_t noxinet_readstb(Noxinet_Link* link, int32_t timeout, uint8_t* statusByte) {
  InetDriverEntry* e = entryOf(link);
  const int32_t error = enter(link, timeout, NOXOP_READSTB, QX_AS_ATN | QX_AS_TADS, 0);
  if (error != 0) return error;
  const uint8_t stb = e->statusByte.load();
  *statusByte = stb;
  if (stb & INET_STB_RQS) {
    if (e->notify[NOTIFY_SRQC].routine != nullptr) inet_SRQCNotify(e, 0, 0);
    e->statusByte.fetch_and(static_cast<uint8_t>(~INET_STB_RQS));
  }
  return leave(link, 0);
}

int32_t noxinet_trigger(Noxinet_Link* link, int32_t timeout) {
  InetDriverEntry* e = entryOf(link);
  int32_t error = enter(link, timeout, NOXOP_TRIGGER, QX_AS_ATN | QX_AS_LADS, 0);
  if (error != 0) return error;
  for (;;) {
    error = settle(link, timeout);
    if (error != 0) return error;
    if (e->fill->freeCells > 0) break;
    error = waitForRoom(link, timeout);
    if (error != 0) return error;
  }
  storeCell(e, LEX_GET);
  if (e->notify[NOTIFY_GET].routine != nullptr) inet_GETNotify(e);
  wakeReader(e);
  return leave(link, 0);
}

int32_t noxinet_clear(Noxinet_Link* link, int32_t timeout) {
  InetDriverEntry* e = entryOf(link);
  int32_t error = enter(link, timeout, NOXOP_CLEAR, QX_AS_ATN | QX_AS_LADS, 0);
  if (error != 0) return error;
  if (e->specialState.load() != INET_SPECIAL_NONE) {
    if (e->specialState.load() == INET_SPECIAL_UNTERM && e->notify[NOTIFY_DCAS].routine != nullptr)
      inet_DCASNotify(e);
    error = special_driverState(link, timeout);
    if (error != 0) return error;
  }
  inet_put_and_clear_input(e, LEX_DCAS, 0);
  if (e->notify[NOTIFY_DCAS].routine != nullptr) inet_DCASNotify(e);
  inet_discard_output(e, 0);
  e->outState = OUT_DISCARDING;
  e->outRecordKind = OUT_KIND_NOTHING;
  e->specialState.store(INET_SPECIAL_CLEAR);
  return leave(link, 0);
}

int32_t noxinet_remote(Noxinet_Link* link, int32_t timeout, int32_t lockout) {
  const int32_t error = enter(link, timeout, NOXOP_REMOTE, lockout ? 0xE4 : 0xA4, 1);
  if (error != 0) return error;
  return leave(link, 0);
}

int32_t noxinet_local(Noxinet_Link* link, int32_t timeout, int32_t lockout) {
  const int32_t error = enter(link, timeout, NOXOP_LOCAL, lockout ? 0x64 : 0x24, 1);
  if (error != 0) return error;
  return leave(link, 0);
}

// ---- interrupt channel and commands ----

int32_t noxinet_createIntrChan(Noxinet_Link* link, Noxinet_SrqRoutine routine, Drvr_Word arg) {
  int32_t error = enterSaved(link, 0, NOXOP_CREATE_INTR);
  if (error != 0) return error;
  InetLink& b = link->base;
  inet_lockMutex(link->srvListMutex, 0);
  if (b.intrRoutine != nullptr) {
    error = INET_ERR_CHANNEL_EXISTS;
  } else {
    b.intrRoutine = routine;
    b.intrArgument = arg;
    b.srqEnabled = 0;
    b.srqArgument = 0;
  }
  inet_unlockMutex(link->srvListMutex);
  return leaveSaved(link, error);
}

int32_t noxinet_destroyIntrChan(Noxinet_Link* link) {
  int32_t error = enterSaved(link, 0, NOXOP_DESTROY_INTR);
  if (error != 0) return error;
  InetLink& b = link->base;
  inet_lockMutex(link->srvListMutex, 0);
  if (b.intrRoutine == nullptr) {
    error = NOX_CHANNEL_NOT_ESTABLISHED;
  } else {
    b.intrRoutine = nullptr;
    if (b.intfRoutine == nullptr) b.intrArgument = 0;
    b.srqEnabled = 0;
    b.srqArgument = 0;
  }
  inet_unlockMutex(link->srvListMutex);
  return leaveSaved(link, error);
}

int32_t noxinet_enableSrq(Noxinet_Link* link, int32_t enable, Drvr_Word arg) {
  int32_t error = enterSaved(link, 0, NOXOP_ENABLE_SRQ);
  if (error != 0) return error;
  InetLink& b = link->base;
  inet_lockMutex(link->srvListMutex, 0);
  if (b.srvCallbackThread == nullptr || b.intrRoutine == nullptr) {
    error = NOX_CHANNEL_NOT_ESTABLISHED;
  } else {
    b.srqEnabled = enable ? 1 : 0;
    b.srqArgument = arg;
  }
  inet_unlockMutex(link->srvListMutex);
  return leaveSaved(link, error);
}

int32_t noxinet_docmd(Noxinet_Link* link, int32_t timeout, int32_t command, int32_t,
                      void* args, Drvr_Word* word) {
  if (word != nullptr) *word = 0;
  if (command == NOXINET_CMD_TRANSACTION)
    return noxinet_instrTransaction(link, timeout, static_cast<Noxinet_Transaction*>(args));
  int32_t error = enterSaved(link, timeout, NOXOP_COMMAND);
  if (error != 0) return error;
  InetDriverEntry* e = entryOf(link);
  InetLink& b = link->base;
  const auto* a = static_cast<const Noxinet_IntrArgs*>(args);
  switch (command) {
    case NOXINET_CMD_ADD_INTR:
      inet_lockMutex(link->srvListMutex, 0);
      if (b.srvCallbackThread == nullptr) error = inet_createSrvClbkThread(&b);
      if (error == 0 && b.intfRoutine != nullptr) error = INET_ERR_CHANNEL_EXISTS;
      if (error == 0) {
        b.intfRoutine = reinterpret_cast<Noxinet_IntrRoutine>(a->routine);
        b.intrArgument = a->argument;
        b.intfArgument = 0;
        b.intrMask = 0;
        link->hasIntfHandler = 1;
        ++e->intrLinkCount;
      }
      inet_unlockMutex(link->srvListMutex);
      break;
    case NOXINET_CMD_REMOVE_INTR:
      inet_lockMutex(link->srvListMutex, 0);
      if (b.intfRoutine == nullptr) {
        error = NOX_CHANNEL_NOT_ESTABLISHED;
      } else {
        b.intfRoutine = nullptr;
        if (b.intrRoutine == nullptr) b.intrArgument = 0;
        b.intfArgument = 0;
        b.intrMask = 0;
        link->hasIntfHandler = 0;
        if (e->intrLinkCount > 0) --e->intrLinkCount;
      }
      inet_unlockMutex(link->srvListMutex);
      break;
    case NOXINET_CMD_SET_INTR:
      inet_lockMutex(link->srvListMutex, 0);
      if (b.intfRoutine == nullptr) {
        error = NOX_CHANNEL_NOT_ESTABLISHED;
      } else {
        b.intfArgument = a->argument2;
        b.intrMask = static_cast<uint32_t>(a->mask);
      }
      inet_unlockMutex(link->srvListMutex);
      break;
    case NOXINET_CMD_RAISE_INTR:
      if (e->intrLinkCount != 0)
        error = inet_srvINTFintr(e, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(args)), 0);
      break;
    default: error = INET_ERR_PARAMETER; break;
  }
  return leaveSaved(link, error);
}

// ---- instrument transaction ----

namespace {

bool noxinet_readTransaction(Noxinet_Link* link, Noxinet_Transaction* t) {
  InetDriverEntry* e = entryOf(link);
  set_addressStatus(e, QX_AS_TADS, 0, 1);
  t->reason = 0;
  const uint32_t before = t->readCount;
  inet_process_output(e);
  if (e->pendingSignal != 0) {
    const int16_t signal = e->pendingSignal;
    e->pendingSignal = 0;
    if (signal == RMT_SENT) {
      inet_isr_spoll_bit_clear(e, INET_STB_MAV, 0);
      inet_mepe(e, signal, 0);
    }
  }
  if (t->readCount != before) t->status |= 2;
  if (t->reason != 0 && (t->reason == NOXINET_REQCNT || test_output_available(e)))
    t->status |= 4;
  else if (t->reason != 0)
    t->status &= ~4u;
  return true;
}

}  // namespace

int32_t noxinet_instrTransaction(Noxinet_Link* link, int32_t timeout, Noxinet_Transaction* t) {
  t->written = 0;
  t->readCount = 0;
  t->status = 0;
  if (t->readSize < 1) return INET_ERR_PARAMETER;
  int32_t error = 0;
  if (t->writeCount != 0) {
    error = noxinet_write(link, timeout, t->writeEnd ? NOXINET_WRITE_END : 0, t->writeBuffer,
                          t->writeCount, &t->written);
    if (error != 0) return error;
  }
  InetDriverEntry* e = entryOf(link);
  error = enter(link, timeout, NOXOP_TRANSACTION, -1, 0);
  if (error != 0) return error;
  const uint32_t flags = t->termChar == -1 ? 0 : NOXINET_READ_TERM;
  const uint8_t term = t->termChar == -1 ? 0 : static_cast<uint8_t>(t->termChar & 0xFF);
  beginRead(link, flags, t->readSize, term, t->readBuffer, &t->reason, &t->readCount);
  const bool asItComes = (t->flags & 1) != 0;
  for (;;) {
    if (e->specialState.load() != INET_SPECIAL_NONE) {
      error = special_driverState(link, timeout);
      if (error != 0) {
        endRead(link);
        return error;
      }
    }
    t->status |= 4;
    const bool available = test_output_available(e) != 0;
    if (e->fill->readerWaiting) {
      switch (e->mepeState) {
        case IDLE_ST:
          check(!available, "!outputAvailable", __LINE__);
          t->status &= ~4u;
          break;
        case READ_ST:
        case DEADLOCK_ST:
        case QUERY_ST:
          check(e->mepeState == QUERY_ST || !available, "!outputAvailable", __LINE__);
          t->status |= 1;
          if (available && asItComes) noxinet_readTransaction(link, t);
          break;
        case OFF_ST:
          t->status |= 8;
          [[fallthrough]];
        case RESPONSE_ST:
        case DONE_ST:
          t->status &= ~4u;
          if (available) noxinet_readTransaction(link, t);
          break;
        default:
          check(false, "handle->mepeState == IDLE_ST", __LINE__);
          break;
      }
    } else if (e->putBlocked) {
      if (e->mepeState == OFF_ST) t->status |= 8;
      if (e->mepeState == RESPONSE_ST || e->mepeState == QUERY_ST || e->mepeState == OFF_ST) {
        check(available, "outputAvailable", __LINE__);
        noxinet_readTransaction(link, t);
      } else {
        check(false, "handle->mepeState == QUERY_ST", __LINE__);
      }
    } else if (available && asItComes) {
      noxinet_readTransaction(link, t);
    }
    if ((t->status & 4) == 0 || (t->status & 1) != 0 ||
        static_cast<int32_t>(t->readCount) >= t->readSize || ((t->status & 2) && asItComes))
      break;
    error = server_WaitEvent(link, timeout, INET_SRV_TRANSACTION_WAIT);
    if (error != 0) {
      endRead(link);
      return error;
    }
  }
  endRead(link);
  return leave(link, 0);
}
