// The internal-instrument driver over the device-level 488 layer.
#include "src/hollen/t488.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/memmgr.h"
#include "framework/oswrap.h"
#include "src/hollen/d488.h"

namespace {

// This driver returns these three codes itself, while device-level codes pass through unchanged. 8
// equals the device level's own answer for an interface-only code on another kind of session, so
// callers see one value whichever layer refuses.
constexpr int32_t VI_NOT_SUPPORTED = 8;
constexpr int32_t VI_OS_ERROR = 18;
constexpr int32_t VI_NOT_IMPLEMENTED = 22;
constexpr int32_t INTERFACE_SESSION = -1;

// Null until the first open. Session records and locks are allocated and freed through this same
// manager, so it has to outlive them all.
MemMgr* PerProcessMemMgr = nullptr;
inet_MutexHandle g_driverDisableRestore = nullptr;  // the driver's own reference, kept for ever
// A handler thread holds this from before it copies a session's handlers until they have returned.
// That is what keeps two sessions' handlers from running at once.
Os_LockingSemaphore* g_interruptLock = nullptr;
inet_SemaphoreHandle g_onOffLock = nullptr;  // a token while interrupts are on
// True while qxinst_intrOnOff has the token of g_onOffLock. Read and written under g_onOffGuard,
// so flag and token change together.
bool g_onOffHeld = false;
Os_LockingSemaphore* g_onOffGuard = nullptr;
// Counts installed handlers, not sessions: a session with both an SRQ and an interrupt handler
// adds 2. Going from 0 to 1 and back to 0 registers and unregisters qxinst_intrOnOff with the
// library.
int32_t g_handlerCount = 0;
Vrim_LibCallbacks g_callbacks{};
int32_t g_interruptsOn = 0;
int32_t g_logLevel = 1;
// One value for the whole process: a QXINST_GPIB_SETT1 on one session shows in QXINST_GPIB_GETT1
// on another.
uint16_t g_t1Delay = 600;

enum class Kind { Srq, Intr };

int32_t control(Qxinst_Session* s, int32_t code, D488_IoBlock* block) {
  return d488_ioctl(s->interfaceIndex, s->sessionIndex, code, block);
}

D488_IoBlock block(uint32_t timeout, uint32_t flags, uint8_t data = 0) {
  return D488_IoBlock{static_cast<int32_t>(timeout), flags, data, nullptr, 0};
}

// Swaps the arguments, since the device level passes the code first and putlog takes the text
// first.
void d488Log(int32_t code, const char* text) { putlog(text, code); }

// Body of a session's handler thread: waits for one device event at a time, turns it into handler
// calls and ends on a stop event or a failed wait. Lock order is g_interruptLock, then the session
// lock.
void handlerThread(_Vx_usr_arg_t word) {
  auto* s = reinterpret_cast<Qxinst_Session*>(word);
  // The event must be set before the session lock is requested: setHandler holds that lock while
  // it waits for the event, so the reverse order would leave both waiting for each other.
  inet_setEvent(s->threadStarted);
  vrim_thread_start();
  // Taking and dropping the lock holds the thread here until setHandler is done, so
  // s->handlerThread is stored before the first event is handled.
  os_lockSemaphore(s->sessionLock);
  os_unlockSemaphore(s->sessionLock);
  for (;;) {
    D488_IoBlock b = block(0, 0);
    if (control(s, D488_WAIT_EVENT, &b) != 0 || b.dataByte == D488_EVENTS_STOPPED) break;
    while (os_lockSemaphore(g_interruptLock)) inet_sleep(1);
    // Without the session lock the handler fields cannot be read consistently, so the thread gives
    // back the interrupt lock, which other sessions' threads need, and ends.
    if (os_lockSemaphore(s->sessionLock)) {
      os_unlockSemaphore(g_interruptLock);
      break;
    }
    Qxinst_SrqHandler srq = nullptr;
    Qxinst_IntrHandler intr = nullptr;
    int32_t reason = 0, value = 0;
    // Handlers and arguments are copied under the session lock and called after its release, so a
    // slow handler does not block setHandler. A handler replaced in between can still get this one
    // last call.
    void* srqArg = s->srqArg;
    void* intrArg = s->intrArg;
    // Selects the interrupt handler only if its condition is enabled and a handler is installed,
    // since the event mask can contain conditions for which no handler has been set.
    auto want = [&](uint8_t bit, int32_t r, int32_t v) {
      if ((s->intrEnable & bit) != 0 && s->intrHandler != nullptr) {
        intr = s->intrHandler;
        reason = r;
        value = v;
      }
    };
    // The reasons passed on are the condition numbers of qxinst_setintr: bit 0x04 gives reason 1,
    // 0x08 gives 2, 0x10 gives 3 with value 1, and 0x02 gives 16. Event 1 can call both handlers,
    // the SRQ handler first.
    switch (b.dataByte) {
      case 1:
        srq = s->srqHandler;
        want(0x02, 16, 0);
        break;
      case 2: want(0x02, 16, 0); break;
      case 4: want(0x04, 1, 0); break;
      case 8: want(0x08, 2, 0); break;
      case 16: want(0x10, 3, 1); break;
      default: break;
    }
    os_unlockSemaphore(s->sessionLock);
    // A gate: the token is taken and put straight back, so qxinst_intrOnOff can take it while a
    // handler runs. Switching interrupts off therefore holds later calls but does not wait for one
    // already past this point.
    inet_waitSemaphore(g_onOffLock, 0);  // blocks while the library has interrupts off
    inet_releaseSemaphore(g_onOffLock, 1);
    if (srq != nullptr) srq(srqArg);
    if (intr != nullptr) intr(intrArg, reason, value);
    os_unlockSemaphore(g_interruptLock);
  }
  // Storing zero tells stopThread that the thread is done, after which the session may be freed.
  // The handle is taken out in the same step and s is not touched again.
  const inet_ThreadHandle self = s->handlerThread.exchange(0);
  inet_closeThreadHandle(self);
  vrim_thread_exit();
}

// Ends the handler thread. The caller must not hold the session lock, because the thread needs it
// to finish the event in hand. With no thread running, the loop is skipped and just the
// device-level callbacks are dropped.
int32_t stopThread(Qxinst_Session* s) {
  D488_IoBlock b = block(0, 0, 2);
  if (control(s, D488_CALLBACKS, &b) != 0) return VI_OS_ERROR;
  inet_sleep(10);
  // Code 3 makes a pending D488_WAIT_EVENT return D488_EVENTS_STOPPED. It is sent again in each of
  // up to 100 rounds until the thread has cleared handlerThread.
  for (int i = 0; i < 100 && s->handlerThread != 0; ++i) {
    b = block(0, 0, 3);
    control(s, D488_CALLBACKS, &b);
    inet_sleep(500);
  }
  if (s->handlerThread != 0) putlog("User SRQ/Int. Handler blocked during close", 0);
  if (s->threadStarted != nullptr) inet_closeEvent(s->threadStarted);
  // Cleared because setHandler creates a new event each time it starts a thread.
  s->threadStarted = nullptr;
  return 0;
}

// The device-level event mask from the enabled conditions and the SRQ handler; the caller holds
// the session lock.
int32_t updateMask(Qxinst_Session* s) {
  // Example: intrEnable 0x14 with an SRQ handler gives 0x15, and without one 0x14. A mask of 0
  // asks for no events.
  D488_IoBlock b = block(0, 0, static_cast<uint8_t>(s->intrEnable | (s->srqHandler ? 0x01 : 0)));
  return control(s, D488_EVENT_MASK, &b) == 0 ? 0 : VI_OS_ERROR;
}

// Installs, replaces or, with a null handler, removes one handler, and keeps the thread in step:
// it starts with the session's first handler and stops when both are gone.
int32_t setHandler(Qxinst_Session* s, Kind kind, void* handler, void* arg) {
  if (os_lockSemaphore(s->sessionLock)) return VI_OS_ERROR;
  // Only a change between null and non-null moves g_handlerCount, so replacing one handler by
  // another leaves the count alone.
  const bool had = kind == Kind::Srq ? s->srqHandler != nullptr : s->intrHandler != nullptr;
  if (!had && handler != nullptr) {
    if (++g_handlerCount == 1 && g_callbacks.informIntrOnOff != nullptr) {
      g_callbacks.informIntrOnOff(qxinst_intrOnOff, 1);
      // Interrupts are taken to be on unless the library reports otherwise. Adopting the current
      // state matters because the library may have switched them off before this routine was
      // registered.
      int32_t state = 1;
      if (g_callbacks.whatIsIntr != nullptr) g_callbacks.whatIsIntr(&state);
      qxinst_intrOnOff(state);
    }
  } else if (had && handler == nullptr) {
    if (--g_handlerCount == 0 && g_callbacks.informIntrOnOff != nullptr)
      g_callbacks.informIntrOnOff(qxinst_intrOnOff, 0);
  }
  if (kind == Kind::Srq) {
    s->srqHandler = reinterpret_cast<Qxinst_SrqHandler>(handler);
    s->srqArg = arg;
  } else {
    s->intrHandler = reinterpret_cast<Qxinst_IntrHandler>(handler);
    s->intrArg = arg;
  }
  const bool any = s->srqHandler != nullptr || s->intrHandler != nullptr;
  if (s->handlerThread == 0 && any) {
    // The session is registered for callbacks before the thread exists, so the thread's first
    // D488_WAIT_EVENT finds it registered.
    D488_IoBlock b = block(0, 0, 1);
    int32_t error = 0;
    s->threadStarted = inet_createEvent(nullptr, &error);
    const int32_t cb = control(s, D488_CALLBACKS, &b);
    if (cb != 0 || s->threadStarted == nullptr) {
      os_unlockSemaphore(s->sessionLock);
      return VI_OS_ERROR;
    }
    s->handlerThread = inet_createThread(handlerThread, reinterpret_cast<_Vx_usr_arg_t>(s), -3,
                                         20000);
    // Waits with the session lock still held; the new thread signals before it asks for that lock.
    if (s->handlerThread == 0 || inet_waitEvent(s->threadStarted, 100000) != 0) {
      os_unlockSemaphore(s->sessionLock);
      return VI_OS_ERROR;
    }
  } else if (s->handlerThread != 0 && !any) {
    // Released before stopThread, because the handler thread may be waiting for this lock and
    // could not reach its exit otherwise.
    os_unlockSemaphore(s->sessionLock);
    return stopThread(s);
  }
  os_unlockSemaphore(s->sessionLock);
  return 0;
}

bool interfaceOnly(const Qxinst_Session* s) { return s->address == INTERFACE_SESSION; }

}  // namespace

// The initialisers follow the member order of Vrim_DriverEntries; the two null entries are map and
// unmap. A caller that wants just the table passes a null info.
void qxinst_getentry(Vrim_DriverEntries* table, lu_info* info) {
  *table = Vrim_DriverEntries{qxinst_open,   qxinst_close,  qxinst_write,  qxinst_read,
                              qxinst_cmd,    nullptr,       nullptr,       qxinst_lock,
                              qxinst_unlock, qxinst_onsrq,  qxinst_onintr, qxinst_setintr,
                              qxinst_setcallbacks, qxinst_abort};
  if (info == nullptr) return;
  std::snprintf(info->driver_name, sizeof info->driver_name, "%s", "Internal Instrument Driver");
  info->interface_type = 1;
  // An existing text in trailing is kept; info->text fills it only when it is empty, cut to the
  // size of the field.
  if (info->trailing[0] == '\0' && info->text != nullptr)
    std::snprintf(info->trailing, sizeof info->trailing, "%s", info->text);
}

// Checks the address, opens the device-level session, then builds the record around it. *session
// stays null on every error return.
int32_t qxinst_open(const char* interfaceName, int32_t address, int32_t secondary, int32_t,
                    const char*, const char*, lu_info* info, void** session) {
  *session = nullptr;
  // -1 asks for the interface itself and 0 or more for a device, whose upper bound is left to
  // d488_open. -2 is recognised but not implemented, and a secondary address is refused.
  if (address < -2) return VI_BAD_ADDRESS;
  if (address == -2) return VI_NOT_IMPLEMENTED;
  if (secondary != -1) return VI_BAD_ADDRESS;
  // Base 0 accepts decimal, octal and 0x forms. Text without a number gives 0, which silences
  // putlog for the whole process.
  if (info->option != nullptr) g_logLevel = static_cast<int32_t>(std::strtol(info->option, nullptr, 0));
  d488_setPutlog(d488Log);
  int32_t interfaceIndex = -1, sessionIndex = -1, devAddress = address;
  const int32_t opened = d488_open(&interfaceIndex, &sessionIndex, interfaceName,
                                   info->controller_busaddr, &devAddress);
  if (opened != 0) return opened;
  // Undoes a partial open. The device-level session is closed each time; the shared locks are
  // deleted only if this call was creating them, since other sessions may be using them.
  auto fail = [&](Qxinst_Session* s, bool madeGlobals) {
    if (s != nullptr) {
      if (s->sessionLock != nullptr) os_deleteSemaphore(PerProcessMemMgr, s->sessionLock);
      PerProcessMemMgr->release(PerProcessMemMgr, s);
    }
    if (madeGlobals) {
      for (Os_LockingSemaphore** l : {&g_interruptLock, &g_onOffGuard}) {
        if (*l != nullptr) os_deleteSemaphore(PerProcessMemMgr, *l);
        *l = nullptr;
      }
      if (g_onOffLock != nullptr) inet_closeSemaphore(g_onOffLock);
      g_onOffLock = nullptr;
    }
    d488_close(interfaceIndex, sessionIndex);
    return VI_OUT_OF_RESOURCES;
  };
  if (PerProcessMemMgr == nullptr) {
    PerProcessMemMgr = os_memMgrOpen();
    if (PerProcessMemMgr == nullptr) return fail(nullptr, false);
    int32_t error = 0;
    g_driverDisableRestore = inet_createMutex(d488DisableRestoreMutexName, &error);
  }
  // Zeroed memory is relied on: a zero handlerThread means no thread, null handlers mean none
  // installed, and intrEnable starts with no condition enabled.
  auto* s = static_cast<Qxinst_Session*>(
      PerProcessMemMgr->allocateZeroed(PerProcessMemMgr, 1, sizeof(Qxinst_Session)));
  if (s == nullptr) return fail(nullptr, false);
  s->interfaceIndex = interfaceIndex;
  s->sessionIndex = sessionIndex;
  // devAddress is what d488_open wrote back, so an instrument session is known by
  // D488_ADDRESS_INSTRUMENT although the caller passed -1.
  s->address = static_cast<int8_t>(devAddress);
  s->secondary = 0xFF;
  s->lu = info->logical_unit;
  info->interface_type = devAddress == D488_ADDRESS_INSTRUMENT ? 6 : 1;
  s->sessionLock = os_createLockingSemaphore(PerProcessMemMgr, nullptr);
  if (s->sessionLock == nullptr) return fail(s, false);
  if (g_interruptLock == nullptr) {
    g_interruptLock = os_createLockingSemaphore(PerProcessMemMgr, "qxinst32.interrupt_mutex");
    int32_t error = 0;
    g_onOffLock = inet_createSemaphore(1, 1, "qxinst32.onoff_mutex", &error);
    g_onOffGuard = os_createLockingSemaphore(PerProcessMemMgr, "qxinst32.onoff_mut_mutex");
    if (g_interruptLock == nullptr || g_onOffLock == nullptr || g_onOffGuard == nullptr)
      return fail(s, true);
  }
  *session = s;
  return 0;
}

// The handler thread is stopped first because it uses the device session, the session lock and the
// record, which are then given up in that order.
int32_t qxinst_close(void* session) {
  auto* s = static_cast<Qxinst_Session*>(session);
  stopThread(s);
  d488_close(s->interfaceIndex, s->sessionIndex);
  os_deleteSemaphore(PerProcessMemMgr, s->sessionLock);
  PerProcessMemMgr->release(PerProcessMemMgr, s);
  return 0;
}

int32_t qxinst_write(void* session, uint32_t flags, uint32_t timeout, const uint8_t* buffer,
                     int32_t count, int32_t* written) {
  auto* s = static_cast<Qxinst_Session*>(session);
  *written = 0;
  // A null buffer is accepted with a count of 0.
  if ((buffer == nullptr && count != 0) || count < 0) return VI_PARAMETER;
  D488_IoBlock b = block(timeout, flags);
  int32_t error = control(s, D488_BEGIN_IO, &b);
  if (error != 0) return error;
  // The result is kept until after D488_END_IO, so that a successful D488_BEGIN_IO is closed even
  // when the transfer fails.
  const int32_t n = d488_write(s->interfaceIndex, s->sessionIndex, buffer, static_cast<uint32_t>(count));
  error = control(s, D488_END_IO, &b);
  if (error != 0) return error;
  if (n == -1) return VI_OS_ERROR;
  *written = n;
  // D488_END_IO has replaced the timeout in the block by the result. The count is stored first, so
  // a caller can get bytes written together with an error code.
  return b.timeoutOrResult;
}

int32_t qxinst_read(void* session, uint32_t flags, uint32_t timeout, uint8_t termChar,
                    uint8_t* buffer, int32_t size, int32_t* count, int32_t* reason) {
  auto* s = static_cast<Qxinst_Session*>(session);
  *count = 0;
  *reason = 0;
  if (buffer == nullptr || size < 0) return VI_PARAMETER;
  D488_IoBlock b = block(timeout, flags, termChar);
  int32_t error = control(s, D488_BEGIN_IO, &b);
  if (error != 0) return error;
  const int32_t n = d488_read(s->interfaceIndex, s->sessionIndex, buffer, static_cast<uint32_t>(size));
  error = control(s, D488_END_IO, &b);
  if (error != 0) return error;
  if (n == -1) return VI_OS_ERROR;
  *count = n;
  // The reason is reported only for a successful read; otherwise it stays 0, while *count still
  // gives the bytes that arrived.
  if (b.timeoutOrResult == 0) *reason = static_cast<int32_t>(b.flagsOrReason);
  return b.timeoutOrResult;
}

int32_t qxinst_cmd(void* session, uint32_t sessionFlags, uint32_t timeout, int32_t command,
                   int32_t argSize, int32_t, void* data) {
  auto* s = static_cast<Qxinst_Session*>(session);
  // Keeps bit 0 of the caller's flags and always sets bit 2: 3 becomes 5 and 0 becomes 4.
  D488_IoBlock b = block(timeout, (sessionFlags & 1) | 4);
  const bool instrument = s->address == D488_ADDRESS_INSTRUMENT;
  auto* i32 = static_cast<int32_t*>(data);
  auto* u16 = static_cast<uint16_t*>(data);
  switch (command) {
    case QXINST_CLEAR: return control(s, D488_CLEAR, &b);
    case QXINST_TRIGGER: return control(s, D488_TRIGGER, &b);
    case QXINST_XTRIG:
      if (!interfaceOnly(s)) return VI_NOT_SUPPORTED;
      if (*i32 != 1 && *i32 != -1) return VI_PARAMETER;
      return control(s, D488_TRIGGER, &b);
    case QXINST_READSTB: {
      const int32_t error = control(s, D488_SERIAL_POLL, &b);
      *static_cast<uint8_t*>(data) = error == 0 ? b.dataByte : 0;
      return error;
    }
    case QXINST_INTFTYPE: *i32 = instrument ? 6 : 1; return 0;
    case QXINST_SESSTYPE: *i32 = interfaceOnly(s) ? 1 : 2; return 0;
    case QXINST_DEVADDR:
      if (interfaceOnly(s)) return VI_NOT_SUPPORTED;
      // The instrument session reports -1 for both values, as it has no bus address to show. On a
      // device session, secondary 0xFF stands for none and also becomes -1.
      i32[0] = instrument ? -1 : s->address;
      i32[1] = instrument ? -1 : (s->secondary == 0xFF ? -1 : s->secondary);
      return 0;
    case QXINST_LU: *i32 = s->lu; return 0;
    case QXINST_LOCAL: return control(s, D488_LOCAL, &b);
    case QXINST_REMOTE: return control(s, D488_REMOTE, &b);
    case QXINST_NOP: return 0;
    case QXINST_VERSION: u16[0] = 13; u16[1] = 2; return 0;
    case QXINST_TRANSACTION:
      b.transactionRecord = data;
      b.transactionLength = argSize;
      return control(s, D488_TRANSACTION, &b);
    case QXINST_GPIB_SENDCMD: {
      if (!interfaceOnly(s)) return VI_NOT_SUPPORTED;
      if (data == nullptr || argSize < 0) return VI_PARAMETER;
      // The data byte 1 sets this exchange apart from qxinst_write, which sends 0; the bytes then
      // go through the same begin, write and end steps.
      b.dataByte = 1;
      int32_t error = control(s, D488_BEGIN_IO, &b);
      if (error != 0) return error;
      const int32_t n = d488_write(s->interfaceIndex, s->sessionIndex,
                                   static_cast<const uint8_t*>(data), static_cast<uint32_t>(argSize));
      error = control(s, D488_END_IO, &b);
      if (error != 0) return error;
      return n == -1 ? VI_OS_ERROR : b.timeoutOrResult;
    }
    // The bus controls below are the device level's interface-only codes, which answer 8 for a
    // device or instrument session.
    case QXINST_GPIB_BUSSTATUS: {
      // For this code the timeout field carries the selector in and the answer out. Selector 8 on
      // an interface opened with controller address 21 returns 21.
      b.timeoutOrResult = *u16;
      const int32_t error = control(s, D488_BUS_STATUS, &b);
      *u16 = error == 0 ? static_cast<uint16_t>(b.timeoutOrResult) : 0;
      return error;
    }
    case QXINST_GPIB_ATN:
    case QXINST_GPIB_REN:
      b.dataByte = *u16 != 0;
      return control(s, command == QXINST_GPIB_ATN ? D488_ATN : D488_REN, &b);
    case QXINST_GPIB_PASSCTL:
      if (*i32 < 0 || *i32 > 30) return VI_PARAMETER;
      b.dataByte = static_cast<uint8_t>(*i32);
      return control(s, D488_PASS_CONTROL, &b);
    case QXINST_GPIB_PPOLL: return interfaceOnly(s) ? VI_NOT_IMPLEMENTED : VI_NOT_SUPPORTED;
    case QXINST_GPIB_PPOLLCONFIG: return interfaceOnly(s) ? VI_NOT_SUPPORTED : VI_NOT_IMPLEMENTED;
    case QXINST_GPIB_LLO: return control(s, D488_LOCKOUT, &b);
    case QXINST_GPIB_BUSADDR:
      b.dataByte = static_cast<uint8_t>(*i32 & 0xFF);
      return control(s, D488_MY_ADDRESS, &b);
    case QXINST_GPIB_GETT1:
      *u16 = g_t1Delay;
      return 0;
    case QXINST_GPIB_SETT1:
      // The request is rounded up to one of three steps and the step is remembered: 700 selects
      // code 6 and reads back as 1200. Anything above 1200 becomes 2200.
      if (*u16 <= 600) {
        b.dataByte = 3;
        g_t1Delay = 600;
      } else if (*u16 <= 1200) {
        b.dataByte = 6;
        g_t1Delay = 1200;
      } else {
        b.dataByte = 11;
        g_t1Delay = 2200;
      }
      return control(s, D488_T1_DELAY, &b);
    default: return VI_NOT_SUPPORTED;
  }
}

int32_t qxinst_lock(void* session, uint32_t flags, uint32_t timeout) {
  D488_IoBlock b = block(timeout, flags);
  return control(static_cast<Qxinst_Session*>(session), D488_LOCK, &b);
}

int32_t qxinst_unlock(void* session) {
  D488_IoBlock b = block(0, 0);
  return control(static_cast<Qxinst_Session*>(session), D488_UNLOCK, &b);
}

// Installs the handler before asking for SRQ events, so an event finds it in place. The session
// lock is taken afresh for the mask because setHandler has already released it.
int32_t qxinst_onsrq(void* session, Qxinst_SrqHandler handler, void* arg) {
  auto* s = static_cast<Qxinst_Session*>(session);
  int32_t error = setHandler(s, Kind::Srq, reinterpret_cast<void*>(handler), arg);
  if (error != 0) return error;
  if (os_lockSemaphore(s->sessionLock)) return VI_OS_ERROR;
  error = updateMask(s);
  os_unlockSemaphore(s->sessionLock);
  // A failed mask update removes the new handler; one that it replaced is not put back.
  if (error != 0 && handler != nullptr) setHandler(s, Kind::Srq, nullptr, nullptr);
  return error;
}

int32_t qxinst_onintr(void* session, Qxinst_IntrHandler handler, void* arg) {
  return setHandler(static_cast<Qxinst_Session*>(session), Kind::Intr,
                    reinterpret_cast<void*>(handler), arg);
}

int32_t qxinst_setintr(void* session, int32_t condition, int32_t value) {
  auto* s = static_cast<Qxinst_Session*>(session);
  if (!interfaceOnly(s)) return VI_NOT_SUPPORTED;
  uint8_t bit = 0;
  switch (condition) {
    case 0: break;
    case 1: bit = 0x04; break;
    case 2: bit = 0x08; break;
    case 3: bit = 0x10; break;
    case 16: bit = 0x02; break;
    default: return VI_NOT_SUPPORTED;
  }
  if (os_lockSemaphore(s->sessionLock)) return VI_OS_ERROR;
  // Condition 0 disables everything, whatever the value. Otherwise one bit changes: with 0x14
  // enabled, condition 1 with value 0 leaves 0x10.
  if (condition == 0) s->intrEnable = 0;
  else if (value != 0) s->intrEnable |= bit;
  else s->intrEnable = static_cast<uint8_t>(s->intrEnable & ~bit);
  const int32_t error = updateMask(s);
  os_unlockSemaphore(s->sessionLock);
  return error;
}

// The table is copied, so the caller need not keep it. setHandler uses the on/off entries only
// when the handler count leaves or reaches zero.
void qxinst_setcallbacks(const Vrim_LibCallbacks* table) { g_callbacks = *table; }

int32_t qxinst_abort(void*) { return 0; }

// Repeated calls in one direction have no further effect: g_onOffHeld lets two offs take the token
// once, and a single on gives it back.
void qxinst_intrOnOff(int32_t on) {
  os_lockSemaphore(g_onOffGuard);
  // A semaphore rather than an owned lock: interrupts may be switched off and on again by
  // different threads.
  if (on != 0) {
    if (g_onOffHeld) inet_releaseSemaphore(g_onOffLock, 1);
    g_onOffHeld = false;
    g_interruptsOn = 1;
  } else {
    if (!g_onOffHeld) inet_waitSemaphore(g_onOffLock, 0);
    g_onOffHeld = true;
    g_interruptsOn = 0;
  }
  os_unlockSemaphore(g_onOffGuard);
}

// Level 0 drops the message, and so does a missing log callback. Text beyond 255 characters is
// cut, and a number of 0 is left out of the line.
void putlog(const char* text, int32_t number) {
  if (g_logLevel == 0) return;
  char line[256];
  if (number != 0)
    std::snprintf(line, sizeof line, "QX Internal Instrument driver - Error %d, %s", number, text);
  else
    std::snprintf(line, sizeof line, "QX Internal Instrument driver - Error, %s", text);
  if (g_callbacks.log != nullptr) g_callbacks.log(line);
}
