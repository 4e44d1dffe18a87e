// The USB driver's message-exchange engine, the reporting and release of its three conditions,
// the driver-error state tmc488_DriverState and the notify task.
//
// Cells run with the processor interrupt lock held (taken here, or the caller's own, handed
// back on return). Report and release give the interrupt lock up before they start a driver
// action, which may wait for other operations to leave the driver.
#include "src/usb/usbdrv.h"

#include "framework/happenings.h"
#include "platform/interrupts.h"
#include "platform/logger.h"
#include "src/noxdrvr/drvrcore/src/drvrcore.h"
#include "src/oslayer/oslayer.h"
#include "src/usb/tmc488.h"
#include "src/usb/usbhist.h"
#include "src/usb/usbirq.h"

#include "platform/tasks.h"
#include "platform/ticks.h"
#include <cstring>

namespace {

constexpr const char* kMepeSource = "./src/noxdrvr/usbmepe";

using Cell = int32_t (*)(Drvr_Handle*, bool*);

UsbDriver* U(Drvr_Handle* h) { return usb_driver(h); }
DrvrCoreHandle* C(Drvr_Handle* h) { return drvrcore_cast(h); }

// Consistency failure: recorded, then the calling task stops (as the USB layers' assertion).
void check(bool cond, const char* text, int line) {
  if (cond) return;
  hist_add(text);
  hist_assertStop(kMepeSource, line);
}

struct Condition {
  int32_t error;
  uint32_t stateBit;
  uint32_t actionBit;
  int32_t operation;
  int32_t kind;
};
constexpr Condition kConditions[] = {
    {DRVR_ERR_DEADLOCK, DRVRSTATE_DEADLOCK, DRVRACT_DEADLOCK, 97, UsbDCcb_DEADLOCK},
    {DRVR_ERR_UNTERMINATED, DRVRSTATE_UNTERM, DRVRACT_UNTERM, 98, UsbDCcb_UNTERM},
    {DRVR_ERR_INTERRUPTED, DRVRSTATE_INTERRUPTED, DRVRACT_INTERRUPTED, 99, UsbDCcb_INTERR},
};
const Condition* conditionOf(int32_t error) {
  for (const Condition& c : kConditions)
    if (c.error == error) return &c;
  return nullptr;
}

// The condition that stands: 32 for a device clear first, then 33, 35, 34.
int32_t standing(uint32_t state) {
  if (state & DRVRSTATE_DCAS) return DRVR_ERR_DCAS;
  if (state & DRVRSTATE_DEADLOCK) return DRVR_ERR_DEADLOCK;
  if (state & DRVRSTATE_INTERRUPTED) return DRVR_ERR_INTERRUPTED;
  if (state & DRVRSTATE_UNTERM) return DRVR_ERR_UNTERMINATED;
  return 0;
}

void mepe_disableInterrupts(UsbDriver* u, int* keyPtr, bool handBack) {
  if (!u->mepeIntsDisabled) {
    if (!keyPtr || handBack) {
      u->mepeIntKey = intLock();
    } else {
      u->mepeCallerKeyPtr = keyPtr;
    }
    u->mepeIntsDisabled = 1;
  }
  if (handBack && keyPtr) {
    *keyPtr = u->mepeCallerKeyPtr ? *u->mepeCallerKeyPtr : u->mepeIntKey;
    u->mepeIntsDisabled = 0;
    u->mepeIntKey = 0;
    u->mepeCallerKeyPtr = nullptr;
  }
}

int32_t mepe_enableInterrupts(UsbDriver* u) {
  if (!u->mepeIntsDisabled) return 0;
  u->mepeIntsDisabled = 0;
  int key;
  if (u->mepeCallerKeyPtr) {
    key = *u->mepeCallerKeyPtr;
    *u->mepeCallerKeyPtr = 0;
    u->mepeCallerKeyPtr = nullptr;
  } else {
    key = u->mepeIntKey;
    u->mepeIntKey = 0;
  }
  usb_intUnlock(key);
  return 0;
}

bool isrOrigin(int32_t origin) {
  return origin == MEPE_ORIGIN_ISR_CALL || origin == MEPE_ORIGIN_ISR_THREAD_CALL;
}

// --- condition tests ---

bool mepeCond_input_avail(Drvr_Handle* h) {
  const bool stateOk = tmc488_DriverState == 0 ||
                       (tmc488_DriverState == DRVR_ERR_DEADLOCK && C(h)->mepeState == DEADLOCK_ST);
  if (!stateOk) return false;
  Tmc488Interface* t = U(h)->tmc488Interface;
  const bool held = t && t->rxBuf && t->rxBuf->count > 0;
  return held || C(h)->getCount > 0;
}
bool mepeCond_getch_blocked(Drvr_Handle* h) {
  Tmc488Interface* t = U(h)->tmc488Interface;
  return t && t->appWaitingRx;
}
bool mepeCond_input_of(Drvr_Handle* h) {
  Tmc488Interface* t = U(h)->tmc488Interface;
  return t && t->serverBlocked;
}
bool mepeCond_rf_blocked(Drvr_Handle* h) {
  Tmc488Interface* t = U(h)->tmc488Interface;
  if (!t) return false;
  check(!(t->appWaitingTxToCopyToken && t->appWaitingTxToCopyData),
        "!( (handle->tmc488Interface->appWaitingTxToCopyToken) && "
        "(handle->tmc488Interface->appWaitingTxToCopyData ) )",
        __LINE__);
  return t->appWaitingTxToCopyToken || t->appWaitingTxToCopyData;
}

// --- detection ---

int32_t mepeErr_unterminated(Drvr_Handle* h, bool* locked) {
  UsbDriver* u = U(h);
  if (u->mepeCallBackError == 0) {
    hist_add("mepeErr_unterminated: Initial detection!");
    C(h)->mepeState = DONE_ST;
  }
  usb_driverStateReport(h, DRVR_ERR_UNTERMINATED, false, false, nullptr);
  if (isrOrigin(u->mepeCallOrigin)) return DRVR_ERR_UNTERMINATED;
  const int32_t r = usb_reportMepeCond(h, DRVR_ERR_UNTERMINATED, true, true, locked);
  return r ? r : DRVR_ERR_UNTERMINATED;
}

int32_t mepeErr_interrupted(Drvr_Handle* h, bool* locked) {
  UsbDriver* u = U(h);
  u->brqMark = 5;
  C(h)->mepeState = READ_ST;
  if (isrOrigin(u->mepeCallOrigin)) {
    hist_add("mepeErr_interrupted:ERROR, CALLED FROM ISR!!!!!");
    return DRVR_ERR_SYSTEM;
  }
  if (u->mepeCallBackError != 0) {
    check(false, "handle->mepeCallBackError == DRVR_ERR_NONE", __LINE__);
    return DRVR_ERR_SYSTEM;
  }
  usb_driverStateReport(h, DRVR_ERR_INTERRUPTED, false, false, nullptr);
  const int32_t r = usb_reportMepeCond(h, DRVR_ERR_INTERRUPTED, false, false, locked);
  return r ? r : DRVR_ERR_INTERRUPTED;
}

int32_t mepeErr_isrInterrupted(Drvr_Handle* h, bool* locked) {
  UsbDriver* u = U(h);
  if (u->mepeCallBackError == 0) {
    u->brqMark = 5;
    C(h)->mepeState = READ_ST;
  }
  usb_driverStateReport(h, DRVR_ERR_INTERRUPTED, false, false, nullptr);
  if (isrOrigin(u->mepeCallOrigin)) return DRVR_ERR_INTERRUPTED;
  const int32_t r = usb_reportMepeCond(h, DRVR_ERR_INTERRUPTED, true, true, locked);
  return r ? r : DRVR_ERR_INTERRUPTED;
}

int32_t mepeErr_deadlocked(Drvr_Handle* h, bool* locked) {
  UsbDriver* u = U(h);
  if (u->mepeCallBackError == 0) C(h)->mepeState = DEADLOCK_ST;
  usb_driverStateReport(h, DRVR_ERR_DEADLOCK, false, false, nullptr);
  if (isrOrigin(u->mepeCallOrigin)) return DRVR_ERR_DEADLOCK;
  const int32_t r = usb_reportMepeCond(h, DRVR_ERR_DEADLOCK, false, false, locked);
  return r ? r : DRVR_ERR_DEADLOCK;
}

// --- cells ---

void go(Drvr_Handle* h, int32_t state) { C(h)->mepeState = state; }

int32_t dc(Drvr_Handle*, bool*) { return 0; }
int32_t error(Drvr_Handle*, bool*) {
  hist_add("usb_mepe: error() non-sensical func called!!");
  return 0;
}
int32_t id_nd(Drvr_Handle* h, bool*) { return go(h, READ_ST), 0; }
int32_t rd_vq(Drvr_Handle* h, bool*) { return go(h, QUERY_ST), 0; }
int32_t rd_eom(Drvr_Handle* h, bool*) {
  if (!mepeCond_input_avail(h)) go(h, IDLE_ST);
  return 0;
}
int32_t rd_brq(Drvr_Handle* h, bool* l) {
  if (!mepeCond_getch_blocked(h)) return go(h, READ_brq_ST), 0;
  hist_add("usb_mepe: rd_brq() UNTERMINATED error!");
  return mepeErr_unterminated(h, l);
}
int32_t rdq_vq(Drvr_Handle* h, bool*) { return go(h, SEND_ST), 0; }
int32_t quer_eom(Drvr_Handle* h, bool* l) {
  if (!mepeCond_input_avail(h)) return go(h, RESPONSE_ST), 0;
  hist_add("usb_mepe: quer_eom() INTERRUPTED error!");
  return mepeErr_interrupted(h, l);
}
int32_t quer_rfb(Drvr_Handle* h, bool* l) {
  if (!mepeCond_input_of(h)) return 0;
  hist_add("usb_mepe: quer_rfb() DEADLOCKED error!");
  return mepeErr_deadlocked(h, l);
}
int32_t quer_brq(Drvr_Handle* h, bool* l) {
  if (!mepeCond_getch_blocked(h)) return go(h, SEND_ST), 0;
  hist_add("usb_mepe: quer_brq() UNTERMINATED error!");
  return mepeErr_unterminated(h, l);
}
int32_t quer_ibof(Drvr_Handle* h, bool* l) {
  if (!mepeCond_rf_blocked(h)) return 0;
  hist_add("usb_mepe: quer_ibof() DEADLOCKED error!");
  return mepeErr_deadlocked(h, l);
}
int32_t send_eom(Drvr_Handle* h, bool* l) {
  if (!mepeCond_input_avail(h)) return go(h, RESPONSE_ST), 0;
  hist_add("usb_mepe: send_eom() INTERRUPTED error!");
  return mepeErr_interrupted(h, l);
}
int32_t send_rmt(Drvr_Handle* h, bool*) { return go(h, SEND_rmt_ST), 0; }
int32_t srmt_eom(Drvr_Handle* h, bool* l) {
  if (!mepeCond_input_avail(h)) return go(h, DONE_ST), 0;
  hist_add("usb_mepe: srmt_eom() INTERRUPTED error!");
  return mepeErr_interrupted(h, l);
}
int32_t resp_rmt(Drvr_Handle* h, bool*) { return go(h, DONE_ST), 0; }
int32_t resp_nd(Drvr_Handle* h, bool* l) {
  hist_add("usb_mepe: resp_nd() ISR INTERRUPTED error!");
  return mepeErr_isrInterrupted(h, l);
}
int32_t isr_inter(Drvr_Handle* h, bool* l) { return mepeErr_isrInterrupted(h, l); }
int32_t unterm(Drvr_Handle* h, bool* l) { return mepeErr_unterminated(h, l); }
int32_t done_nd(Drvr_Handle* h, bool*) {
  U(h)->brqMark = 5;
  return go(h, READ_ST), 0;
}
int32_t dd_nd(Drvr_Handle* h, bool*) {
  U(h)->brqMark = 5;
  return 0;
}
int32_t dd_eom(Drvr_Handle* h, bool*) {
  if (mepeCond_input_avail(h))
    go(h, READ_ST);
  else
    go(h, U(h)->brqMark == 0 ? DONE_ST : IDLE_ST);
  return DRVR_ERR_DEADLOCK;
}

// Rows: states; columns: NEW_DATA, GET_BLOCKED, VALID_QUERY, EOM_PARSED, RF_BLOCKED, BRQ,
// RMT_SENT, IB_OVERFLOW.
constexpr Cell kTable[10][8] = {
    {id_nd, dc, error, error, error, unterm, error, error},               // IDLE
    {dc, dc, rd_vq, rd_eom, error, rd_brq, dc, dc},                       // READ
    {unterm, unterm, rdq_vq, dc, error, error, error, dc},                // READ_brq
    {dc, dc, dc, quer_eom, quer_rfb, quer_brq, error, quer_ibof},         // QUERY
    {isr_inter, unterm, dc, send_eom, dc, error, send_rmt, error},        // SEND
    {isr_inter, unterm, dc, srmt_eom, dc, error, error, error},           // SEND_rmt
    {resp_nd, dc, error, error, dc, dc, resp_rmt, error},                 // RESPONSE
    {done_nd, dc, error, error, error, dc, error, error},                 // DONE
    {dd_nd, dc, dc, dd_eom, dc, dc, error, dc},                           // DEADLOCK
    {dc, dc, dc, dc, dc, dc, dc, dc},                                     // OFF
};

void reportCore(Drvr_Handle* h, int32_t err, int32_t operation, const char* routine, int line,
                bool* locked) {
  if (err <= 0) return;
  int32_t e = err;
  usb_coreReportError(h, &e, operation, nullptr, routine, kMepeSource, line, false, locked);
}

}  // namespace

int32_t usb_mepe(Drvr_Handle* h, int32_t signal, int32_t origin, int32_t callBackError,
                 int* interruptKey, bool* handleLocked) {
  UsbDriver* u = U(h);
  callBackError = DRVR_ERR_NUM(callBackError);
  const bool guarded = origin != MEPE_ORIGIN_ISR_CALL && handleLocked != nullptr;
  bool tookHandle = false;
  if (guarded) {
    if (!*handleLocked) {
      const int32_t e = usb_coreLockHndl(h, DRVR_CORE_TIMEOUT_MS, handleLocked);
      if (e) return DRVR_ERR_NUM(e);
      tookHandle = true;
    }
    if (origin != MEPE_ORIGIN_ISR_THREAD_CALL) mepe_disableInterrupts(u, interruptKey, false);
  }
  u->mepeCallOrigin = origin;
  u->mepeCallBackError = callBackError;

  int32_t result = 0;
  if (callBackError == 0) {
    if (signal >= MEPE_SIG_NEW_DATA && signal <= MEPE_SIG_IB_OVERFLOW) {
      if (signal == MEPE_SIG_BRQ) u->brqMark = 0;
      int32_t state = C(h)->mepeState;
      if (state < IDLE_ST || state > OFF_ST) state = OFF_ST;
      result = kTable[state][signal](h, handleLocked);
    } else {
      check(false, "(signal <= MEPE_MAX_SIGNAL ) && (signal >= MEPE_NEW_DATA_SI)", __LINE__);
      result = DRVR_ERR_PARAMETER;
    }
  } else if (isrOrigin(origin) || !handleLocked) {
    check(false, "(callOrigin != MEPE_ISR_CALL) && (callOrigin != MEPE_ISR_THREAD_CALL)",
          __LINE__);
    result = DRVR_ERR_PARAMETER;
  } else if (callBackError == DRVR_ERR_DEADLOCK) {
    result = mepeErr_deadlocked(h, handleLocked);
  } else if (callBackError == DRVR_ERR_UNTERMINATED) {
    result = mepeErr_unterminated(h, handleLocked);
  } else if (callBackError == DRVR_ERR_INTERRUPTED) {
    result = mepeErr_isrInterrupted(h, handleLocked);
  } else {
    check(false, "callBkError == DRVR_ERR_NONE", __LINE__);
    result = DRVR_ERR_PARAMETER;
  }
  u->mepeCallBackError = 0;

  if (guarded) {
    if (origin != MEPE_ORIGIN_ISR_THREAD_CALL) {
      if (interruptKey)
        mepe_disableInterrupts(u, interruptKey, true);
      else
        mepe_enableInterrupts(u);
    }
    if (tookHandle && *handleLocked) usb_coreUnlockHndl(h, handleLocked);
  }
  return DRVR_ERR_NUM(result);
}

int32_t usb_reportMepeCond(Drvr_Handle* h, int32_t error, bool abortInput, bool discardInput,
                           bool* handleLocked) {
  const Condition* c = conditionOf(error);
  if (!c) {
    check(error == 0, "mepeError == DRVR_ERR_NONE", __LINE__);
    return DRVR_ERR_SYSTEM;
  }
  UsbDriver* u = U(h);
  DrvrCoreHandle* core = C(h);
  mepe_enableInterrupts(u);
  bool local = false;
  bool* locked = handleLocked ? handleLocked : &local;
  int32_t err = usb_coreStartDrvrAction(h, c->actionBit, 0x1F810, 0x707, false, c->operation,
                                        locked);
  if (err) return DRVR_ERR_NUM(err);

  const uint32_t state = core->driverState;
  int32_t result = 0;
  if (!(state & (DRVRSTATE_DCAS | DRVRSTATE_MEPECOND))) {
    core->driverState |= c->stateBit;
    int32_t e = usb_driverStateReport(h, error, true, true, nullptr);
    reportCore(h, e, c->operation, "usb_reportMepeCond", __LINE__, locked);
    if (!*locked) usb_coreLockHndl(h, DRVR_CORE_TIMEOUT_MS, locked);
    Drvr_Routine routine = nullptr;
    void* data = nullptr;
    switch (c->kind) {
      case UsbDCcb_DEADLOCK:
        routine = reinterpret_cast<Drvr_Routine>(core->deadlockNotify);
        data = core->deadlockNotifyData;
        break;
      case UsbDCcb_UNTERM:
        routine = reinterpret_cast<Drvr_Routine>(core->untermNotify);
        data = core->untermNotifyData;
        break;
      default:
        routine = reinterpret_cast<Drvr_Routine>(core->interrNotify);
        data = core->interrNotifyData;
        break;
    }
    if (routine) {
      const UsbNotifyMsg m{USB_WAKEUP_CALLBACK, c->kind, reinterpret_cast<_Vx_usr_arg_t>(routine),
                           reinterpret_cast<_Vx_usr_arg_t>(data), 0, 0};
      usb_queueNotifyMsg(h, &m);
    }
    const int32_t origin = u->mepeCallOrigin;
    const bool waitOut = origin != MEPE_ORIGIN_PARSER_PUT && origin != MEPE_ORIGIN_PARSER_CTRL;
    const bool waitIn = origin != MEPE_ORIGIN_PARSER_GET && origin != MEPE_ORIGIN_PARSER_CTRL;
    e = usb_coreAbortInputOutput(h, error, abortInput, waitIn, discardInput && abortInput, false,
                                 true, waitOut, true, false, c->operation, locked);
    reportCore(h, e, c->operation, "usb_reportMepeCond", __LINE__, locked);
    e = usb_coreEndDrvrAction(h, c->actionBit, c->operation, locked);
    reportCore(h, e, c->operation, "usb_reportMepeCond", __LINE__, locked);
  } else {
    result = standing(state);
    check(result != error, "reportErr != mepeError", __LINE__);
    int32_t e = usb_coreEndDrvrAction(h, c->actionBit, c->operation, locked);
    reportCore(h, e, c->operation, "usb_reportMepeCond", __LINE__, locked);
  }
  return result;
}

int32_t usb_releaseMepeCond(Drvr_Handle* h, int32_t error, int32_t origin, bool abortInput,
                            bool discardInput, bool* handleLocked) {
  const Condition* c = conditionOf(DRVR_ERR_NUM(error));
  if (!c) return DRVR_ERR_SYSTEM;
  error = c->error;
  DrvrCoreHandle* core = C(h);
  bool local = false;
  bool* locked = handleLocked ? handleLocked : &local;
  int32_t err = usb_coreStartDrvrAction(h, c->actionBit, 0xF800, 0x10717, false, c->operation,
                                        locked);
  if (err) return DRVR_ERR_NUM(err);
  const uint32_t state = core->driverState;
  const uint32_t others = (DRVRSTATE_DCAS | DRVRSTATE_MEPECOND) & ~c->stateBit;
  int32_t result = 0;
  if ((state & c->stateBit) && !(state & others)) {
    const bool waitOut = origin != MEPE_ORIGIN_PARSER_PUT && origin != MEPE_ORIGIN_PARSER_CTRL;
    const bool waitIn = origin != MEPE_ORIGIN_PARSER_GET && origin != MEPE_ORIGIN_PARSER_CTRL;
    int32_t e = usb_coreAbortInputOutput(h, error, abortInput, waitIn, discardInput, true, true,
                                         waitOut, true, true, c->operation, locked);
    reportCore(h, e, c->operation, "usb_releaseMepeCond", __LINE__, locked);
    e = usb_driverStateRelease(h, error, false, true, locked);
    reportCore(h, e, c->operation, "usb_releaseMepeCond", __LINE__, locked);
    e = usb_coreEndDrvrAction(h, c->actionBit | c->stateBit, c->operation, locked);
    reportCore(h, e, c->operation, "usb_releaseMepeCond", __LINE__, locked);
  } else {
    result = standing(state & ~c->stateBit);
    if (result == 0) result = DRVR_ERR_SYSTEM;  // nothing to release
    check(result != error, "releaseErr != mepeError", __LINE__);
    int32_t e = usb_coreEndDrvrAction(h, c->actionBit | c->stateBit, c->operation, locked);
    reportCore(h, e, c->operation, "usb_releaseMepeCond", __LINE__, locked);
  }
  return result;
}

int32_t usb_driverStateReport(Drvr_Handle* h, int32_t error, bool official, bool lockInts,
                              bool* handleLocked) {
  bool tookHandle = false;
  if (handleLocked && !*handleLocked) {
    const int32_t e = usb_coreLockHndl(h, DRVR_CORE_TIMEOUT_MS, handleLocked);
    if (e) return DRVR_ERR_NUM(e);
    tookHandle = true;
  }
  UsbDriver* u = U(h);
  const bool takeInts = lockInts && !u->mepeIntsDisabled && !intContext();
  int key = 0;
  if (takeInts) key = intLock();
  int32_t result = 0;
  if (!official) {
    if (tmc488_DriverState != 0) {
      hist_addx("usb_driverStateReport:ISR,NESTED,state=", static_cast<uint32_t>(tmc488_DriverState));
    } else {
      tmc488_DriverState = error;
    }
  } else {
    if (tmc488_DriverState != 0 && tmc488_DriverState != error)
      result = usb_driverStateRelease(h, error, true, false, nullptr);
    tmc488_DriverState = error;
  }
  if (takeInts) usb_intUnlock(key);
  if (tookHandle) usb_coreUnlockHndl(h, handleLocked);
  return result;
}

int32_t usb_driverStateRelease(Drvr_Handle* h, int32_t error, bool overwrite, bool lockInts,
                               bool* handleLocked) {
  if (handleLocked && !*handleLocked) {
    const int32_t e = usb_coreLockHndl(h, DRVR_CORE_TIMEOUT_MS, handleLocked);
    if (e) return DRVR_ERR_NUM(e);
  }
  UsbDriver* u = U(h);
  const bool takeInts = lockInts && !u->mepeIntsDisabled && !intContext();
  int key = 0;
  if (takeInts) key = intLock();
  if (overwrite) {
    check(tmc488_DriverState != error, "tmc488_DriverState != stateError", __LINE__);
    check(tmc488_DriverState != 0, "tmc488_DriverState != DRVR_ERR_NONE", __LINE__);
    if (takeInts) usb_intUnlock(key);
    return 0;
  }
  if (tmc488_DriverState != error) {
    if (takeInts) usb_intUnlock(key);
    check(false, "tmc488_DriverState == stateError", __LINE__);
    return DRVR_ERR_SYSTEM;
  }
  if (error == DRVR_ERR_ABORT_RESET || error == DRVR_ERR_DCAS) {
    C(h)->mepeState = IDLE_ST;
    u->brqMark = 5;
  }
  tmc488_DriverState = 0;
  if (takeInts) usb_intUnlock(key);
  // Held-off input is taken up under the handle lock (taken here when no flag came with the call).
  if (Tmc488Interface* t = u->tmc488Interface) {
    bool local = false;
    bool* locked = handleLocked ? handleLocked : &local;
    if (!*locked && usb_coreLockHndl(h, DRVR_CORE_TIMEOUT_MS, locked) != 0) return 0;
    tmc488_checkIoAvailable(t, 1, nullptr, locked);
    if (locked == &local) usb_coreUnlockHndl(h, locked);
  }
  return 0;
}

// --- notify task ---

int32_t usb_queueNotifyMsg(Drvr_Handle* h, const UsbNotifyMsg* msg) {
  UsbDriver* u = U(h);
  if (!u->notifyQueue ||
      msgQSend(u->notifyQueue, reinterpret_cast<const char*>(msg), sizeof *msg, NO_WAIT,
               MSG_PRI_NORMAL) != OK) {
    hist_add("usb_queueNotifyMsg error sending msg");
    return DRVR_ERR_SYSTEM;
  }
  return 0;
}

void usb_notifyThread(_Vx_usr_arg_t word) {
  Drvr_Handle* h = reinterpret_cast<Drvr_Handle*>(word);
  MSG_Q_ID queue = U(h)->notifyQueue;
  for (;;) {
    if (msgQNumMsgs(queue) > 9) hist_add("too many msgs in notify q");
    UsbNotifyMsg m{};
    const int n = msgQReceive(queue, reinterpret_cast<char*>(&m), sizeof m, WAIT_FOREVER);
    if (n != static_cast<int>(sizeof m)) {
      // Deleted while waiting, or before the next receive: the queue is gone.
      const int e = errnoGet();
      if (e == S_objLib_OBJ_DELETED || e == S_objLib_OBJ_ID_ERROR) return;
      continue;
    }
    if (m.reason != USB_WAKEUP_CALLBACK) {
      hist_add("notify thread, WakeupReason default");
      continue;
    }
    void* a = reinterpret_cast<void*>(m.a);
    switch (m.kind) {
      case UsbDCcb_DCAS:
      case UsbDCcb_GET:
      case UsbDCcb_UNTERM:
      case UsbDCcb_INTERR:
      case UsbDCcb_DEADLOCK:
      case UsbDCcb_ACTIVITY:
        if (m.routine) {
          if (m.kind == UsbDCcb_ACTIVITY) {
            int32_t flags = 0;
            reinterpret_cast<Drvr_ActivityNotify>(m.routine)(&flags, a);
          } else {
            reinterpret_cast<void (*)(void*)>(m.routine)(a);
          }
        }
        break;
      case UsbDCcb_SRQC:
        if (m.routine)
          reinterpret_cast<Drvr_SRQCNotify>(m.routine)(static_cast<int32_t>(m.a),
                                                      reinterpret_cast<void*>(m.b));
        break;
      case UsbDCcb_RLC:
        if (m.routine)
          reinterpret_cast<Drvr_RLCNotify>(m.routine)(static_cast<int32_t>(m.a),
                                                     reinterpret_cast<void*>(m.b));
        break;
      case UsbDCcb_CONNECT:
        if (m.routine)
          reinterpret_cast<void (*)(void*, uint8_t, void*)>(m.routine)(
              a, static_cast<uint8_t>(m.b), reinterpret_cast<void*>(m.c));
        break;
      case UsbDCcb_SUSPEND_RESUME:
        if (m.routine)
          reinterpret_cast<Drvr_SuspendResumeNotify>(m.routine)(static_cast<uint8_t>(m.a),
                                                               reinterpret_cast<void*>(m.b));
        break;
      case UsbDCcb_HAPPENING: {
        int16_t code = 0;
        std::memcpy(&code, &m.routine, sizeof code);
        if (auto* reporter = static_cast<HapReporter*>(C(h)->hapReporter))
          reporter->report(reporter, code);
        break;
      }
      default:
        hist_add("notify thread, UsbDCcb_INVALID!!!");
        break;
    }
  }
}

int32_t usb_notifyClose(Drvr_Handle* h) {
  UsbDriver* u = U(h);
  if (u->notifyQueue) {
    msgQDelete(u->notifyQueue);
    // The task ends at its next receive; wait for it so that no job runs on a closed handle.
    if (u->notifyThreadId && taskIdSelf() != u->notifyThreadId)
      while (inet_isThreadAlive(u->notifyThreadId)) taskDelay(1);
    u->notifyQueue = nullptr;
  }
  u->notifyThreadId = 0;
  return 0;
}

int32_t usb_triggerGETNotify(Drvr_Handle* h, bool*) {
  DrvrCoreHandle* core = C(h);
  const UsbNotifyMsg m{USB_WAKEUP_CALLBACK, UsbDCcb_GET,
                       reinterpret_cast<_Vx_usr_arg_t>(core->getNotify),
                       reinterpret_cast<_Vx_usr_arg_t>(core->getNotifyData), 0, 0};
  usb_queueNotifyMsg(h, &m);
  return 0;
}

int32_t usb_triggerWaitGETNotify(Drvr_Handle*, bool*) { return 0; }
