// d488: sessions of the LAN instrument's interfaces, their I/O and lock control, event queues.
#include "src/hollen/d488.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace {

constexpr const char* kSource = "./src/hollen/d488";
constexpr int32_t kBufferSize = 1024;

D488_Global d488_global{{}, D488_MAX_SESSIONS};
D488_Server* const kInstalling = reinterpret_cast<D488_Server*>(1);
D488_PerOpen* const kOpening = reinterpret_cast<D488_PerOpen*>(1);
D488_PutlogRoutine g_putlog = nullptr;

// Opens and closes of g_DisableRestoreMutex's references.
std::mutex g_refLock;
int32_t g_refs = 0;

void check(bool ok, const char* expression, int line) {
  if (!ok) inet_assertFailed(expression, kSource, line);
}

void putlog(int32_t code, const char* text) {
  if (g_putlog != nullptr) g_putlog(code, text);
  else inetlog(text);
}

struct Guard {
  inet_MutexHandle m = g_DisableRestoreMutex.load();
  Guard() { inet_lockMutex(m, 0); }
  ~Guard() { inet_unlockMutex(m); }
};

inet_MutexHandle openDisableRestore() {
  std::lock_guard<std::mutex> hold(g_refLock);
  int32_t error = 0;
  inet_MutexHandle m = inet_createMutex(d488DisableRestoreMutexName, &error);
  if (m != nullptr) {
    ++g_refs;
    g_DisableRestoreMutex.store(m);
  }
  return m;
}

void closeDisableRestore(inet_MutexHandle m) {
  std::lock_guard<std::mutex> hold(g_refLock);
  if (--g_refs == 0) g_DisableRestoreMutex.store(nullptr);
  inet_closeMutex(m);
}

D488_Server* serverOf(int32_t interfaceIndex) {
  if (interfaceIndex < 0 || interfaceIndex >= D488_MAX_INTERFACES) return nullptr;
  D488_Server* s = d488_globals->slots[interfaceIndex];
  return s == kInstalling ? nullptr : s;
}

D488_PerOpen* sessionOf(D488_Server* s, int32_t sessionIndex) {
  if (s == nullptr || sessionIndex < 0 || sessionIndex >= D488_MAX_SESSIONS) return nullptr;
  D488_PerOpen* p = s->sessions[sessionIndex];
  return p == kOpening ? nullptr : p;
}

bool isInterface(const D488_PerOpen* p) { return p->address < 0; }

int32_t lockResult(int32_t r) {
  if (r == 0) return VI_OK;
  if (r == 1) return VI_TIMEOUT;
  if (r == 10) return VI_LOCKED;
  return VI_BAD_SESSION;
}

bool heldByOther(D488_Lock* lock, D488_Queue* q) {
  uint8_t kind = 0;
  return lock != nullptr && d488_check_lock(lock, q, &kind) == 2;
}

int32_t d488_beginIo(D488_Server* s, D488_PerOpen* p, int32_t timeout, uint32_t flags) {
  os_lockSemaphore(p->session_lock);
  const int32_t mask = (flags & D488_FLAG_WAIT_LOCK) ? 0 : 2;
  int32_t r = 0;
  if (isInterface(p) || p->deviceLock == nullptr) {
    int32_t m = mask;
    r = d488_lock(s->interfaceLock, p->queue, timeout, &m, 1);
  } else {
    for (;;) {
      if (heldByOther(p->deviceLock, p->queue)) {
        int32_t m = mask;
        r = d488_lock(p->deviceLock, p->queue, timeout, &m, 1);
        if (r != 0) break;
        d488_unlock(p->deviceLock, p->queue);
      }
      int32_t m = mask;
      r = d488_lock(s->interfaceLock, p->queue, timeout, &m, 1);
      if (r != 0) break;
      if (!heldByOther(p->deviceLock, p->queue)) break;
      d488_unlock(s->interfaceLock, p->queue);
    }
  }
  if (r != 0) os_unlockSemaphore(p->session_lock);
  return lockResult(r);
}

void d488_endIo(D488_Server* s, D488_PerOpen* p) {
  d488_unlock(s->interfaceLock, p->queue);
  os_unlockSemaphore(p->session_lock);
}

// L488 results as vrim codes; a time-out leaves the emulated controller in standby.
int32_t mapL488(D488_PerOpen* p, int32_t error) {
  switch (error) {
    case 0: return VI_OK;
    case INET_ERR_PARAMETER: return VI_PARAMETER;
    case DRVR_ERR_NOT_SUPPORTED: return isInterface(p) ? VI_INTERFACE_NOT_ACTIVE : VI_DEVICE_NOT_ACTIVE;
    case DRVR_ERR_NO_RESOURCES: return VI_OUT_OF_RESOURCES;
    case INET_ERR_IO_TIMEOUT:
      L488_gotoStandby(p->l488);
      return VI_TIMEOUT;
    default: return VI_IO_ERROR;
  }
}

uint32_t vrimReason(uint32_t l488Reason) {
  uint32_t r = 0;
  if (l488Reason & L488_REASON_END) r |= 4;
  if (l488Reason & L488_REASON_COUNT) r |= 1;
  if (l488Reason & L488_REASON_CHAR) r |= 2;
  return r;
}

void queueEvent(D488_PerOpen* p, uint8_t code) {
  Guard hold;
  if ((p->eventMask & code) == 0 || p->eventCount >= D488_EVENT_QUEUE) return;
  p->eventQueue[p->eventCount++] = code;
  const int32_t error = inet_releaseSemaphore(p->eventSem, 1);
  check(error == INET_ERR_NONE, "err==INET_ERR_NONE", __LINE__);
}

void srqCallback(Drvr_Word argument) { queueEvent(reinterpret_cast<D488_PerOpen*>(argument), 1); }

void intrCallback(uint32_t reason, Drvr_Word argument) {
  uint8_t code = 0;
  switch (reason) {
    case L488_INTR_CONTROL_RECEIVED: code = 4; break;
    case L488_INTR_CONTROL_GIVEN: code = 8; break;
    case L488_INTR_TRIGGERED: code = 16; break;
    case L488_INTR_IFC: code = 2; break;
    default: return;
  }
  queueEvent(reinterpret_cast<D488_PerOpen*>(argument), code);
}

void destroyPerOpen(D488_PerOpen* p) {
  MemMgr* mm = p->memMgr;
  d488_destroy_queue(p->queue, mm);
  if (p->session_lock) os_deleteSemaphore(mm, p->session_lock);
  if (p->eventSem) inet_closeSemaphore(p->eventSem);
  mm->release(mm, p);
}

// Bits of the 13-bit line word of bus status item 9.
uint32_t lineWord(uint32_t bus, uint32_t as, uint32_t active) {
  auto bit = [](uint32_t v, int n) { return (v >> n) & 1u; };
  return bit(as, 2) << 12 | bit(as, 1) << 11 | active << 10 | bit(as, 6) << 9 | bit(as, 7) << 8 |
         bit(bus, 0) << 7 | bit(bus, 1) << 6 | bit(bus, 3) << 5 | bit(bus, 4) << 4 |
         bit(bus, 6) << 3 | bit(bus, 7) << 2 | bit(bus, 5) << 1 | bit(bus, 2);
}

}  // namespace

D488_Global* d488_globals = &d488_global;

void d488_setPutlog(D488_PutlogRoutine routine) { g_putlog = routine; }

// ---- interface records ----

D488_Server* server_install(MemMgr* mm, uint32_t bufferSize, uint8_t myAddress) {
  if (myAddress >= 31) return nullptr;
  if (bufferSize < 100 || bufferSize > 4000000) {
    inetprintf("Got illegal value (%ld) for local buffer size in GP-IB driver\n",
               static_cast<long>(bufferSize));
    return nullptr;
  }
  void* block = mm->allocate(mm, sizeof(D488_Server));
  if (block == nullptr) return nullptr;
  auto* s = new (block) D488_Server{};
  s->myAddress = myAddress;
  s->bufferSize = bufferSize;
  s->buffer = static_cast<uint8_t*>(mm->allocate(mm, bufferSize));
  s->interfaceLock = s->buffer ? d488_create_lock(mm) : nullptr;
  if (s->interfaceLock == nullptr) {
    if (s->buffer) mm->release(mm, s->buffer);
    mm->release(mm, s);
    return nullptr;
  }
  return s;
}

void server_uninstall(MemMgr* mm, int32_t interfaceIndex) {
  D488_Server* s = d488_globals->slots[interfaceIndex];
  d488_globals->slots[interfaceIndex] = nullptr;
  if (s == nullptr || s == kInstalling) return;
  mm->release(mm, s->buffer);
  d488_destroy_lock(s->interfaceLock, mm);
  mm->release(mm, s);
}

// ---- open and close ----

int32_t d488_open(int32_t* interfaceIndex, int32_t* sessionIndex, const char* name,
                  int32_t controllerAddress, int32_t* address) {
  char text[96];
  MemMgr* mm = nullptr;
  int32_t index = -1, instrumentAddress = -1, type = -1, error = 0;
  L488Record* l488 = L488_open(name, controllerAddress, *address, &mm, nullptr, &index,
                               &instrumentAddress, &type, &error);
  if (l488 == nullptr) {
    int32_t code = VI_DEVICE_NOT_ACTIVE;
    if (error == DRVR_ERR_NO_RESOURCES) {
      code = VI_OUT_OF_RESOURCES;
      std::snprintf(text, sizeof text, "Open(%s) error: Out of Resources", name);
    } else if (error == INET_ERR_PARAMETER) {
      code = VI_BAD_ADDRESS;
      std::snprintf(text, sizeof text, "Open(%s) error: Parameter Error", name);
    } else {
      std::snprintf(text, sizeof text, "Open(%s) internal error %d", name, static_cast<int>(error));
    }
    putlog(code, text);
    return code;
  }
  if (index < 0 || index >= D488_MAX_INTERFACES) {
    // The driver hands out entry indexes 0 to 15; a slot beyond the table cannot be kept.
    L488_close(l488);
    return VI_OUT_OF_RESOURCES;
  }
  if (type == LAN_INST) *address = D488_ADDRESS_INSTRUMENT;

  inet_MutexHandle restore = openDisableRestore();
  std::snprintf(text, sizeof text, "D488[%d].per_open_lock", static_cast<int>(index));
  inet_MutexHandle perOpenLock = restore ? inet_createMutex(text, &error) : nullptr;
  if (perOpenLock == nullptr) {
    if (restore) closeDisableRestore(restore);
    L488_close(l488);
    return VI_OUT_OF_RESOURCES;
  }
  error = inet_lockMutex(perOpenLock, 0);
  check(error == INET_ERR_NONE, "err==INET_ERR_NONE", __LINE__);

  D488_Server* s = d488_globals->slots[index];
  bool installed = false;
  int32_t slot = -1;
  D488_PerOpen* p = nullptr;
  auto fail = [&]() {
    if (slot >= 0) s->sessions[slot] = nullptr;
    if (p != nullptr) destroyPerOpen(p);
    if (installed) server_uninstall(mm, index);
    inet_unlockMutex(perOpenLock);
    inet_closeMutex(perOpenLock);
    closeDisableRestore(restore);
    L488_close(l488);
    return VI_OUT_OF_RESOURCES;
  };
  if (s == nullptr) {
    d488_globals->slots[index] = kInstalling;
    s = server_install(mm, kBufferSize, static_cast<uint8_t>(controllerAddress));
    if (s == nullptr) {
      d488_globals->slots[index] = nullptr;
      return fail();
    }
    d488_globals->slots[index] = s;
    installed = true;
  }
  for (int32_t i = 0; i < d488_globals->maxSessions && slot < 0; ++i)
    if (s->sessions[i] == nullptr) slot = i;
  if (slot < 0) return fail();
  s->sessions[slot] = kOpening;

  void* block = mm->allocate(mm, sizeof(D488_PerOpen));
  if (block == nullptr) return fail();
  p = new (block) D488_PerOpen{};
  p->memMgr = mm;
  p->queue = d488_create_queue(mm);
  if (p->queue == nullptr) return fail();
  p->address = static_cast<int8_t>(*address & 0xFF);
  p->secondary = 0xFF;
  p->instrumentAddress = instrumentAddress;
  p->l488 = l488;
  p->session_lock = os_createLockingSemaphore(mm, nullptr);
  check(p->session_lock != nullptr, "per_open->session_lock!=NULL", __LINE__);
  p->eventSem = inet_createSemaphore(0, 256, nullptr, &error);
  check(error == INET_ERR_NONE, "os_err==INET_ERR_NONE", __LINE__);
  if (p->session_lock == nullptr || p->eventSem == nullptr) return fail();
  p->eventsStopped = 1;
  p->per_open_lock = perOpenLock;
  p->disableRestore = restore;
  p->interfaceIndex = index;
  if (p->address >= 0) {
    for (int32_t i = 0; i < D488_MAX_SESSIONS && p->deviceLock == nullptr; ++i) {
      D488_PerOpen* other = sessionOf(s, i);
      if (other != nullptr && other != p && other->deviceLock != nullptr &&
          other->instrumentAddress == instrumentAddress)
        p->deviceLock = other->deviceLock;
    }
    if (p->deviceLock == nullptr) p->deviceLock = d488_create_lock(mm);
    if (p->deviceLock == nullptr) return fail();
  }
  s->sessions[slot] = p;
  ++s->sessionCount;
  inet_unlockMutex(perOpenLock);
  *interfaceIndex = index;
  *sessionIndex = slot;
  return VI_OK;
}

int32_t d488_close(int32_t interfaceIndex, int32_t sessionIndex) {
  D488_Server* s = serverOf(interfaceIndex);
  D488_PerOpen* p = sessionOf(s, sessionIndex);
  if (p == nullptr) return VI_OK;
  inet_MutexHandle perOpenLock = p->per_open_lock;
  check(perOpenLock != nullptr, "per_open_lock!=NULL", __LINE__);
  const int32_t error = inet_lockMutex(perOpenLock, 0);
  check(error == INET_ERR_NONE, "err==INET_ERR_NONE", __LINE__);
  d488_clean_queue(s->interfaceLock, p->queue);
  d488_clean_queue(p->deviceLock, p->queue);
  uint8_t kind = 0;
  if (d488_check_lock(s->interfaceLock, p->queue, &kind) == 1) {
    L488_gotoStandby(p->l488);
    while (d488_unlock(s->interfaceLock, p->queue) == 1) {
    }
  }
  if (p->deviceLock != nullptr) {
    if (d488_check_lock(p->deviceLock, p->queue, &kind) == 1)
      while (d488_unlock(p->deviceLock, p->queue) == 1) {
      }
    bool shared = false;
    for (int32_t i = 0; i < D488_MAX_SESSIONS; ++i) {
      D488_PerOpen* other = sessionOf(s, i);
      if (other != nullptr && other != p && other->deviceLock == p->deviceLock) shared = true;
    }
    if (!shared) d488_destroy_lock(p->deviceLock, p->memMgr);
  }
  s->sessions[sessionIndex] = nullptr;
  L488Record* l488 = p->l488;
  MemMgr* mm = p->memMgr;
  inet_MutexHandle restore = p->disableRestore;
  destroyPerOpen(p);
  if (--s->sessionCount == 0) server_uninstall(mm, interfaceIndex);
  inet_unlockMutex(perOpenLock);
  inet_closeMutex(perOpenLock);
  closeDisableRestore(restore);
  L488_close(l488);
  return VI_OK;
}

// ---- read and write ----

int32_t d488_read(int32_t interfaceIndex, int32_t sessionIndex, uint8_t* buffer, uint32_t size) {
  D488_Server* s = serverOf(interfaceIndex);
  D488_PerOpen* p = sessionOf(s, sessionIndex);
  if (p == nullptr) return 0;
  D488_IoBlock& io = s->ioBlock;
  if (size == 0) {
    io.timeoutOrResult = VI_OK;
    io.flagsOrReason = 1;
    return 0;
  }
  const int32_t timeout = io.timeoutOrResult;
  const int32_t termChar = (io.flagsOrReason & D488_FLAG_TERM) ? io.dataByte : -1;
  if (!isInterface(p) && p->address != D488_ADDRESS_INSTRUMENT) {
    const int32_t error = L488_addressBus(p->l488, timeout, p->address, -1, s->myAddress, -1);
    if (error != 0) {
      io.timeoutOrResult = error == DRVR_ERR_NOT_SUPPORTED ? VI_DEVICE_NOT_ACTIVE : mapL488(p, error);
      return 0;
    }
  }
  uint32_t count = size, reason = 0;
  const int32_t error = p->l488->ops.readBytes(p->l488, timeout, buffer, &count, &reason, termChar);
  io.timeoutOrResult = mapL488(p, error);
  io.flagsOrReason = error == 0 ? vrimReason(reason) : 0;
  return static_cast<int32_t>(count);
}

int32_t d488_write(int32_t interfaceIndex, int32_t sessionIndex, const uint8_t* buffer,
                   uint32_t count) {
  D488_Server* s = serverOf(interfaceIndex);
  D488_PerOpen* p = sessionOf(s, sessionIndex);
  if (p == nullptr) return 0;
  D488_IoBlock& io = s->ioBlock;
  const int32_t timeout = io.timeoutOrResult;
  int32_t mode = (io.flagsOrReason & D488_FLAG_END) ? L488_WRITE_END : L488_WRITE_PLAIN;
  if (isInterface(p) || p->address == D488_ADDRESS_INSTRUMENT) {
    if (io.dataByte != 0) mode = L488_WRITE_COMMAND;
  } else {
    const int32_t error = L488_addressBus(p->l488, timeout, s->myAddress, -1, p->address, -1);
    if (error != 0) {
      io.timeoutOrResult = error == DRVR_ERR_NOT_SUPPORTED ? VI_DEVICE_NOT_ACTIVE : mapL488(p, error);
      return 0;
    }
  }
  if (count == 0) {
    io.timeoutOrResult = VI_OK;
    return 0;
  }
  uint32_t n = count, reason = 0;
  const int32_t error = p->l488->ops.writeBytes(p->l488, timeout, buffer, &n, &reason, mode);
  io.timeoutOrResult = mapL488(p, error);
  return static_cast<int32_t>(n);
}

// ---- control ----

int32_t d488_ioctl(int32_t interfaceIndex, int32_t sessionIndex, int32_t code,
                   D488_IoBlock* block) {
  D488_Server* s = serverOf(interfaceIndex);
  D488_PerOpen* p = sessionOf(s, sessionIndex);
  if (p == nullptr) return VI_BAD_SESSION;
  L488Record* l = p->l488;
  const bool intf = isInterface(p);
  const bool deviceOnly = code == D488_SERIAL_POLL || code == D488_LOCAL || code == D488_REMOTE;
  const bool interfaceOnly = code >= D488_LOCKOUT && code <= D488_PASS_CONTROL;
  if ((deviceOnly && intf) || (interfaceOnly && !intf)) return DRVR_ERR_NOT_SUPPORTED;
  const int32_t address = p->address == D488_ADDRESS_INSTRUMENT ? 0 : p->address;
  const int32_t secondary = p->secondary == 0xFF ? -1 : p->secondary;

  // The bus operations wrapped in begin and end of I/O.
  auto io = [&](auto work) -> int32_t {
    const int32_t begun = d488_beginIo(s, p, block->timeoutOrResult, block->flagsOrReason);
    if (begun != 0) return begun;
    const int32_t result = mapL488(p, work(block->timeoutOrResult));
    d488_endIo(s, p);
    return result;
  };

  switch (code) {
    case D488_BEGIN_IO: {
      const int32_t begun = d488_beginIo(s, p, block->timeoutOrResult, block->flagsOrReason);
      if (begun == 0) s->ioBlock = *block;
      return begun;
    }
    case D488_END_IO:
      *block = s->ioBlock;
      d488_endIo(s, p);
      return VI_OK;
    case D488_LOCK: {
      int32_t mask = (block->flagsOrReason & D488_FLAG_WAIT_LOCK) ? 0 : 2;
      D488_Lock* lock = intf ? s->interfaceLock : p->deviceLock;
      return lockResult(d488_lock(lock, p->queue, block->timeoutOrResult, &mask, 2));
    }
    case D488_UNLOCK: {
      D488_Lock* lock = intf ? s->interfaceLock : p->deviceLock;
      return d488_unlock(lock, p->queue) == 2 ? VI_NOT_LOCKED : VI_OK;
    }
    case D488_SERIAL_POLL:
      return io([&](int32_t t) {
        const int32_t error = l->ops.getStatusByte(l, t, address, secondary, s->buffer);
        if (error == 0) block->dataByte = s->buffer[0];
        return error;
      });
    case D488_CLEAR:
      return io([&](int32_t t) {
        return intf ? l->ops.lineIFC(l) : l->ops.selectedDeviceClear(l, t, address, secondary);
      });
    case D488_TRIGGER:
      return io([&](int32_t t) {
        if (!intf) return l->ops.groupExecuteTrigger(l, t, address, secondary);
        s->buffer[0] = 0x08;
        uint32_t n = 1, reason = 0;
        return l->ops.writeBytes(l, t, s->buffer, &n, &reason, L488_WRITE_COMMAND);
      });
    case D488_LOCAL:
      return io([&](int32_t t) { return l->ops.goToLocal(l, t, address, secondary); });
    case D488_REMOTE:
      return io([&](int32_t t) { return l->ops.remote(l, t, address, secondary); });
    case D488_LOCKOUT:
      return io([&](int32_t t) { return l->ops.localLockout(l, t); });
    case D488_ATN:
      return io([&](int32_t) { return l->ops.lineATN(l, block->dataByte); });
    case D488_REN:
      return io([&](int32_t) { return l->ops.lineREN(l, block->dataByte); });
    case D488_BUS_STATUS: {
      const uint32_t as = l->ops.addressStatus(l);
      const uint32_t bus = l->ops.busStatus(l);
      const uint32_t active = l->ops.activeControllerQuery(l);
      switch (block->timeoutOrResult) {
        case 1: block->timeoutOrResult = (as >> 7) & 1; break;
        case 2: block->timeoutOrResult = (bus >> 2) & 1; break;
        case 3: block->timeoutOrResult = (bus >> 5) & 1; break;
        case 4: block->timeoutOrResult = static_cast<int32_t>(l->ops.systemControllerQuery(l)); break;
        case 5: block->timeoutOrResult = static_cast<int32_t>(active); break;
        case 6: block->timeoutOrResult = (as >> 1) & 1; break;
        case 7: block->timeoutOrResult = (as >> 2) & 1; break;
        case 8: block->timeoutOrResult = static_cast<int32_t>(l->ops.myAddressQuery(l)); break;
        case 9: block->timeoutOrResult = static_cast<int32_t>(lineWord(bus, as, active)); break;
        default: return VI_PARAMETER;
      }
      return VI_OK;
    }
    case D488_T1_DELAY:
      return mapL488(p, L488_9914_T1Delay(l, block->dataByte));
    case D488_MY_ADDRESS:
      return io([&](int32_t) {
        const int32_t error = L488_setMyAddress(l, block->dataByte);
        if (error == 0) s->myAddress = block->dataByte;
        return error;
      });
    case D488_PASS_CONTROL:
      if (block->dataByte > 30) return VI_PARAMETER;
      return io([&](int32_t t) { return l->ops.passControl(l, t, block->dataByte); });
    case D488_CALLBACKS:
      if (block->dataByte == 1) {
        int32_t error = l->ops.registerSRQ(l, srqCallback, reinterpret_cast<Drvr_Word>(p));
        if (error == INET_ERR_CHANNEL_EXISTS) error = 0;
        if (error != 0) return error;
        error = l->ops.registerINTR(l, intrCallback, reinterpret_cast<Drvr_Word>(p));
        if (error == INET_ERR_CHANNEL_EXISTS) error = 0;
        if (error != 0) return error;
        Guard hold;
        p->eventCount = 0;
        p->eventsStopped = 0;
      } else if (block->dataByte == 2) {
        l->ops.registerSRQ(l, nullptr, 0);
        l->ops.registerINTR(l, nullptr, 0);
      } else if (block->dataByte == 3) {
        {
          Guard hold;
          p->eventsStopped = 1;
        }
        inet_releaseSemaphore(p->eventSem, 1);
      }
      return VI_OK;
    case D488_EVENT_MASK: {
      Guard hold;
      p->eventMask = block->dataByte;
      return VI_OK;
    }
    case D488_WAIT_EVENT: {
      {
        Guard hold;
        if (p->eventsStopped) {
          block->dataByte = D488_EVENTS_STOPPED;
          return VI_OK;
        }
      }
      inet_waitSemaphore(p->eventSem, 0);
      Guard hold;
      if (p->eventsStopped || p->eventCount == 0) {
        block->dataByte = D488_EVENTS_STOPPED;
        return VI_OK;
      }
      block->dataByte = p->eventQueue[0];
      std::memmove(p->eventQueue, p->eventQueue + 1, static_cast<size_t>(--p->eventCount));
      return VI_OK;
    }
    case D488_TRANSACTION:
      return io([&](int32_t t) {
        auto* record = static_cast<Noxinet_Transaction*>(block->transactionRecord);
        const int32_t error = L488_instrTransaction(l, t, record, block->transactionLength);
        record->reason = vrimReason(record->reason);
        return error;
      });
    default: return VI_BAD_SESSION;
  }
}
