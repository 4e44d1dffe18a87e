// Driver core: the status byte, the service-request enable byte and the request-service bit.
// RQS (0x40) belongs to the core: it is set when a newly set bit is enabled (and the controller
// is told through the transport), and cleared when the controller polls or when no enabled bit
// remains set. Every change runs inside the serial-poll critical section.
#include "src/noxdrvr/drvrcore/src/core_internal.h"

namespace drvrcore {
namespace {

// Keeps the status byte and tells the application and the transport when a service request starts
// or ends. The routines that take a Drvr_Handle enter the driver under the status-control lock,
// while the internal ones can be called from inside another operation, as output does for MAV, or
// from an interrupt. Changes of RQS by set, clear and enable go through spoll_changeConfig; a poll
// clears it directly. The state filled in by coreEnterSpollCritSect has to be handed to the
// matching exit, since it tells whether the lock must be given back.
constexpr DrvrCoreFile kThisFile = kFileSpol;

// Without a registered routine this is a success. A USB transport may queue the call; otherwise
// the routine runs right here, inside the critical section of the caller.
int32_t notifySrq(H* h, int32_t value, bool fromInterrupt, bool* locked, int32_t* cookie) {
  if (!h->srqNotify) return 0;
  if (isUsb(h) && h->ops->queueSrqNotify)
    return h->ops->queueSrqNotify(D(h), h->srqNotify, value, h->srqNotifyData, fromInterrupt,
                                  locked, cookie);
  h->srqNotify(value, h->srqNotifyData);
  return 0;
}

int32_t spoll_changeConfig(H* h, bool rqs, bool rqsChanges, bool fromInterrupt, int32_t* cookie,
                           int32_t operation, bool* locked) {
  if (!rqsChanges) return 0;
  // RQS changes before the two calls below, so both the routine and the transport find the new
  // status byte.
  if (rqs) h->statusByte |= DRVR_STB_RQS;
  else h->statusByte &= static_cast<uint8_t>(~DRVR_STB_RQS);
  int32_t err = notifySrq(h, rqs ? 1 : 0, fromInterrupt, locked, cookie);
  if (err) DC_REPORT(h, err, operation, nullptr, "spoll_changeConfig");
  // Only a rising RQS goes to the transport; a falling one is told to the application alone. A
  // failed notification does not stop the request.
  if (rqs && h->ops->serviceRequest) {
    int32_t e = h->ops->serviceRequest(D(h), h->statusByte, cookie, locked);
    if (e) DC_REPORT(h, e, operation, &err, "spoll_changeConfig");
  }
  return err;
}


}  // namespace

int32_t coreInternalSpollSet(H* h, uint8_t bits, bool fromInterrupt, int32_t operation,
                             bool* handleLocked) {
  constexpr const char* routine = "MODULE_INTERNALSPOLLSET";
  usbTracex(h, "IntSpollSet: bitPattern=", bits);
  usbTracex(h, "IntSpollSet: currentOp=", static_cast<uint32_t>(operation));
  bool unlocked = false;  // callers in interrupt context pass no flag
  if (!handleLocked) handleLocked = &unlocked;
  int32_t state = 0;
  int32_t err = coreEnterSpollCritSect(h, fromInterrupt, handleLocked, &state);
  if (err) {
    DC_REPORT(h, err, operation, nullptr, routine);
    usbTracex(h, "IntSpollSet: exit,currentOp=", static_cast<uint32_t>(operation));
    return err;
  }
  // Callers cannot set RQS themselves.
  bits &= static_cast<uint8_t>(~DRVR_STB_RQS);
  // Taken before the bits are merged in. With status 0x00 and enable 0x10, setting 0x10 gives
  // rising 0x10 and the byte ends as 0x50; setting it again gives rising 0, so no second request
  // goes out.
  const uint8_t rising = bits & static_cast<uint8_t>(~h->statusByte);
  h->statusByte |= bits;
  if (rising & h->enableRegister) {
    err = spoll_changeConfig(h, true, true, fromInterrupt, &state, operation, handleLocked);
    if (err) DC_REPORT(h, err, operation, nullptr, routine);
  }
  // Also runs after a failed notification, because the critical section must be left in either
  // case.
  int32_t e = coreExitSpollCritSect(h, fromInterrupt, handleLocked, &state);
  DC_REPORT_MERGE(h, e, operation, err, routine);
  usbTracex(h, "IntSpollSet: exit,currentOp=", static_cast<uint32_t>(operation));
  return err;
}

int32_t coreInternalSpollClear(H* h, uint8_t bits, bool fromInterrupt, int32_t operation,
                               bool* handleLocked) {
  constexpr const char* routine = "MODULE_INTERNALSPOLLCLEAR";
  usbTracex(h, "IntSpollClear: bitPattern=", bits);
  usbTracex(h, "IntSpollClear: currentOp=", static_cast<uint32_t>(operation));
  bool unlocked = false;  // callers in interrupt context pass no flag
  if (!handleLocked) handleLocked = &unlocked;
  int32_t state = 0;
  int32_t err = coreEnterSpollCritSect(h, fromInterrupt, handleLocked, &state);
  if (err) {
    DC_REPORT(h, err, operation, nullptr, routine);
    usbTracex(h, "IntSpollClear: exit,currentOp=", static_cast<uint32_t>(operation));
    return err;
  }
  // RQS is kept out of the mask even for 0xFF; whether it falls is decided below, where the
  // application is told as well.
  h->statusByte &= static_cast<uint8_t>(~(bits & static_cast<uint8_t>(~DRVR_STB_RQS)));
  if (isUsb(h) && bits == 0xFF && h->ops->clearStatusByteBits) h->ops->clearStatusByteBits(D(h), bits);
  // With status 0x50 and enable 0x10, clearing 0x10 leaves 0x40: no enabled bit remains, so RQS
  // falls and the byte becomes 0x00. If another enabled bit were still set, RQS would stay.
  if (!(h->statusByte & h->enableRegister) && (h->statusByte & DRVR_STB_RQS)) {
    err = spoll_changeConfig(h, false, true, fromInterrupt, &state, operation, handleLocked);
    if (err) DC_REPORT(h, err, operation, nullptr, routine);
  }
  int32_t e = coreExitSpollCritSect(h, fromInterrupt, handleLocked, &state);
  DC_REPORT_MERGE(h, e, operation, err, routine);
  usbTracex(h, "IntSpollClear: exit,currentOp=", static_cast<uint32_t>(operation));
  return err;
}

int32_t coreSpollRequest(H* h, uint8_t* statusByte, bool fromInterrupt, bool* handleLocked) {
  constexpr int32_t op = 100;
  constexpr const char* routine = "MODULE_SPOLLREQUEST";
  bool local = false;
  bool* locked = handleLocked ? handleLocked : &local;
  usbTrace(h, "SpollReq: enter");
  int32_t state = 0;
  int32_t err = coreEnterSpollCritSect(h, fromInterrupt, locked, &state);
  if (err) {
    DC_REPORT(h, err, op, nullptr, routine);
    return err;
  }
  // Copied before RQS is cleared, so the controller sees who asked for service. A stored 0x50 is
  // returned as 0x50 and left as 0x10.
  const uint8_t polled = h->statusByte;
  if (statusByte) *statusByte = polled;
  if (h->statusByte & DRVR_STB_RQS) {
    h->statusByte &= static_cast<uint8_t>(~DRVR_STB_RQS);
    // The enabled bit itself stays set and raises no new request until it is cleared and set
    // again, or newly enabled.
    int32_t e = notifySrq(h, 0, fromInterrupt, locked, &state);
    DC_REPORT_MERGE(h, e, op, err, routine);
  }
  int32_t e = coreExitSpollCritSect(h, fromInterrupt, locked, &state);
  DC_REPORT_MERGE(h, e, op, err, routine);
  usbTracex(h, "SpollReq: exit,statusByte='", polled);
  return err;
}

void coreSpollSet(Drvr_Handle* dh, uint8_t bits) {
  H* h = C(dh);
  constexpr int32_t op = 90;
  bool locked = true;
  if (coreEnterDriver(h, DRVRLOCK_STATCTRL, op, &locked)) return;
  // The inner call gets the real lock flag, so coreEnterSpollCritSect sees that the lock is held
  // and leaves it held on exit.
  int32_t err = coreInternalSpollSet(h, bits, false, op, &locked);
  if (err) DC_REPORT(h, err, op, nullptr, "MODULE_SPOLLSET");
  coreExitDriver(h, DRVRLOCK_STATCTRL, op, &err, &locked);
}

void coreSpollClear(Drvr_Handle* dh, uint8_t bits) {
  H* h = C(dh);
  constexpr int32_t op = 91;
  bool locked = true;
  if (coreEnterDriver(h, DRVRLOCK_STATCTRL, op, &locked)) return;
  int32_t err = coreInternalSpollClear(h, bits, false, op, &locked);
  if (err) DC_REPORT(h, err, op, nullptr, "MODULE_SPOLLCLEAR");
  coreExitDriver(h, DRVRLOCK_STATCTRL, op, &err, &locked);
}

uint8_t coreSpollRead(Drvr_Handle* dh) {
  H* h = C(dh);
  constexpr int32_t op = 92;
  bool locked = true;
  // A refused entry also reads as 0, which the caller cannot tell from an empty status byte.
  if (coreEnterDriver(h, DRVRLOCK_STATCTRL, op, &locked)) return 0;
  usbTrace(h, "SpollRead: enter");
  int32_t state = 0;
  int32_t err = coreEnterSpollCritSect(h, false, &locked, &state);
  uint8_t result = 0;
  if (err) {
    DC_REPORT(h, err, op, nullptr, "MODULE_SPOLLREAD");
  } else {
    result = h->statusByte;
    // Bit 0x40 is a summary in this copy, and the stored byte does not change. After a poll has
    // left 0x10 with 0x10 enabled, this still returns 0x50.
    if (h->statusByte & h->enableRegister) result |= DRVR_STB_RQS;
    int32_t e = coreExitSpollCritSect(h, false, &locked, &state);
    DC_REPORT_MERGE(h, e, op, err, "MODULE_SPOLLREAD");
  }
  usbTracex(h, "SpollRead: exit,spollStat", result);
  coreExitDriver(h, DRVRLOCK_STATCTRL, op, &err, &locked);
  return result;
}

void coreSpollEnSet(Drvr_Handle* dh, uint8_t enable) {
  H* h = C(dh);
  constexpr int32_t op = 93;
  constexpr const char* routine = "MODULE_SPOLLENSET";
  bool locked = true;
  if (coreEnterDriver(h, DRVRLOCK_STATCTRL, op, &locked)) return;
  usbTracex(h, "SpollEnSet: enter,enableRegister", enable);
  int32_t state = 0;
  int32_t err = coreEnterSpollCritSect(h, false, &locked, &state);
  if (err) {
    DC_REPORT(h, err, op, nullptr, routine);
  } else {
    const uint8_t before = h->enableRegister;
    // RQS cannot be enabled, or it would count as a reason for itself.
    h->enableRegister = enable & static_cast<uint8_t>(~DRVR_STB_RQS);
    // Only bits that were off before can start a request. With status 0x10, going from enable 0x00
    // to 0x10 raises RQS, while writing 0x10 once more gives 0 here and stays quiet.
    const uint8_t newlyEnabled = h->enableRegister & static_cast<uint8_t>(~before);
    int32_t e = 0;
    if (newlyEnabled & h->statusByte)
      e = spoll_changeConfig(h, true, true, false, &state, op, &locked);
    else if (!(h->enableRegister & h->statusByte) && (h->statusByte & DRVR_STB_RQS))
      e = spoll_changeConfig(h, false, true, false, &state, op, &locked);
    DC_REPORT_MERGE(h, e, op, err, routine);
    e = coreExitSpollCritSect(h, false, &locked, &state);
    DC_REPORT_MERGE(h, e, op, err, routine);
  }
  usbTrace(h, "SpollEnSet: exit");
  coreExitDriver(h, DRVRLOCK_STATCTRL, op, &err, &locked);
}

uint8_t coreSpollEnRead(Drvr_Handle* dh) {
  H* h = C(dh);
  constexpr int32_t op = 94;
  bool locked = true;
  if (coreEnterDriver(h, DRVRLOCK_STATCTRL, op, &locked)) return 0;
  // Needs no serial-poll critical section: coreSpollEnSet changes the register under the same
  // status-control lock.
  const uint8_t result = h->enableRegister;
  int32_t err = 0;
  coreExitDriver(h, DRVRLOCK_STATCTRL, op, &err, &locked);
  return result;
}

}  // namespace drvrcore
