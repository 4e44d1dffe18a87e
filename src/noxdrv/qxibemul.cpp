// The emulated GPIB bus: IEEE 488.1 interface-function states of the controller and the
// instrument, driven by bus commands and line changes.
#include "src/noxdrv/qxibemul.h"

#include <new>

#include "src/noxdrv/inet.h"
#include "src/noxdrv/noxinet.h"

namespace {

// Keeps two parallel sets of interface states, one per party, and moves them as if real bus
// traffic had passed. A command byte or a line signal is turned into a small event number, which
// is handed to the state functions for the controller side and then the device side. Those
// functions change the side's states and address-status bits, and write an outcome word where the
// party has to act. The handshake lines are worked out separately from the address bits, so that
// step belongs after the commands and signals it should reflect. The link-level calls find the
// shared record through the link and pass it to the record-level ones.
constexpr QxibEmulInterface controllerInitial{QX_TIDS, QX_SPIS, QX_LIDS, QX_LOCS, QX_DCIS,
                                              QX_DTIS, QX_CACS, QX_SYSCTRL, 0,
                                              QX_LINE_NDAC | QX_LINE_REN};
// The device starts without control of the bus, while the controller starts in QX_CACS as system
// controller. REN is already on for both, so the first listen address takes a side from QX_LOCS to
// QX_REMS without a REN signal.
constexpr QxibEmulInterface deviceInitial{QX_TIDS, QX_SPIS, QX_LIDS, QX_LOCS, QX_DCIS,
                                          QX_DTIS, QX_CIDS, QX_NOT_SYSCTRL, 0,
                                          QX_LINE_NDAC | QX_LINE_REN};

// Any value other than QX_CONTROLLER selects the device, here and in addressOf.
QxibEmulInterface& sideOf(QxibEmulBus* bus, int32_t side) {
  return side == QX_CONTROLLER ? bus->controllerSide : bus->deviceSide;
}

uint32_t addressOf(const QxibEmulBus* bus, int32_t side) {
  return side == QX_CONTROLLER ? bus->controllerAddress : bus->deviceAddress;
}

void set(uint8_t& bits, uint8_t mask) { bits = static_cast<uint8_t>(bits | mask); }
void clear(uint8_t& bits, uint8_t mask) { bits = static_cast<uint8_t>(bits & ~mask); }

// Tests the address bit instead of the listener state because the bit stays set in both QX_LADS
// and QX_LACS. Commands that need an addressed listener therefore work whichever of the two the
// side is in.
bool listenerAddressed(const QxibEmulInterface& s) { return (s.addressStatus & QX_AS_LADS) != 0; }

using StateFunction = void (*)(QxibEmulBus*, int32_t, int32_t, int32_t*);

// Applies one event to the controller side, then to the device side.
void both(QxibEmulBus* bus, StateFunction f, int32_t event, int32_t* deviceResult,
          int32_t* controllerResult) {
  // Each side gets its own result word, since one event can mean different things to the two:
  // passing control makes one side idle and the other the receiver.
  f(bus, QX_CONTROLLER, event, controllerResult);
  f(bus, QX_DEVICE, event, deviceResult);
}

}  // namespace

void qxibEmul_init(QxibEmulBus* bus, uint32_t controllerAddress, uint32_t deviceAddress,
                   InetDriverEntry* entry) {
  bus->controllerSide = controllerInitial;
  bus->deviceSide = deviceInitial;
  bus->controllerAddress = controllerAddress;
  bus->deviceAddress = deviceAddress;
  bus->entry = entry;
}

int32_t qxibEmul_open(Noxinet_Link* link, uint32_t controllerAddress, uint32_t deviceAddress) {
  // A link that already has the record can only change the controller address; deviceAddress is
  // ignored on this path.
  if (link->busRecord != nullptr) return qxibEmul_setMyAddress(link, controllerAddress);
  InetDriverEntry* e = link->base.entry;
  inet_lockMutex(link->base.sharedMutex, 0);
  int32_t error = 0;
  // A later link joins the existing record and its current states. The device address stays the
  // one given when the record was made.
  if (e->busRecord != nullptr) {
    link->busRecord = static_cast<QxibEmulBus*>(e->busRecord);
    // Must follow the assignment above, because the call finds the record through the link. A
    // different address changes the controller for all links sharing the record.
    qxibEmul_setMyAddress(link, controllerAddress);
  } else {
    MemMgr* mm = link->base.memMgr;
    void* block = mm->allocate(mm, sizeof(QxibEmulBus));
    // On failure neither the entry nor the link is given a pointer, so a later open tries the
    // allocation again.
    if (block == nullptr) {
      error = DRVR_ERR_NO_RESOURCES;
    } else {
      auto* bus = new (block) QxibEmulBus{};
      qxibEmul_init(bus, controllerAddress, deviceAddress, e);
      e->busRecord = bus;
      link->busRecord = bus;
    }
  }
  inet_unlockMutex(link->base.sharedMutex);
  return error;
}

// Changing the address makes the controller a new party: its talker, listener and remote/local
// states go back to the initial ones. The device side is not touched. A missing record or an
// unchanged address is a successful no-op, so repeating the call does not disturb a running
// exchange.
int32_t qxibEmul_setMyAddress(Noxinet_Link* link, uint32_t address) {
  QxibEmulBus* bus = link->busRecord;
  if (bus == nullptr || bus->controllerAddress == address) return 0;
  bus->controllerAddress = address;
  // The line levels are saved across the reset because they belong to the bus, not to the party.
  // Without this, a REN that had been switched off would come back on from controllerInitial.
  const uint8_t lines = bus->controllerSide.busLines;
  bus->controllerSide = controllerInitial;
  bus->controllerSide.busLines = lines;
  return 0;
}

// Also attaches the link: if another link has made the record, this one picks it up here, and the
// result is 1 from then on. It never creates a record.
int32_t qxibEmul_Needed(Noxinet_Link* link) {
  if (link->busRecord == nullptr && link->base.entry->busRecord != nullptr)
    link->busRecord = static_cast<QxibEmulBus*>(link->base.entry->busRecord);
  return link->busRecord != nullptr ? 1 : 0;
}

// Resets the entry's pointer only. Links hold their own copies, so this must run when no link will
// use the record again. A second call finds null and does nothing.
void qxibEmul_close(InetDriverEntry* entry, MemMgr* memMgr) {
  if (entry->busRecord == nullptr) return;
  memMgr->release(memMgr, entry->busRecord);
  entry->busRecord = nullptr;
}

// Both result words are cleared first because the state functions write them only when there is an
// outcome. Bytes that match no case are accepted without effect, and the return value is 0 in all
// cases.
int32_t qxibEmul_busCmd(QxibEmulBus* bus, uint8_t command, int32_t* deviceResult,
                        int32_t* controllerResult) {
  *deviceResult = QX_OUT_NONE;
  *controllerResult = QX_OUT_NONE;
  // Bit 7 takes no part in decoding, so 0x94 acts like 0x14.
  const uint8_t c = command & 0x7F;
  switch (c) {
    case 0x01: both(bus, qxibEmul_RemLocState, 1, deviceResult, controllerResult); return 0;
    case 0x04: both(bus, qxibEmul_DevClrState, 2, deviceResult, controllerResult); return 0;
    case 0x08: both(bus, qxibEmul_DevTrigState, 3, deviceResult, controllerResult); return 0;
    case 0x09: both(bus, qxibEmul_CntrlrState, 4, deviceResult, controllerResult); return 0;
    case 0x11: both(bus, qxibEmul_RemLocState, 5, deviceResult, controllerResult); return 0;
    case 0x14: both(bus, qxibEmul_DevClrState, 6, deviceResult, controllerResult); return 0;
    case 0x18: both(bus, qxibEmul_TalkerState, 7, deviceResult, controllerResult); return 0;
    case 0x19: both(bus, qxibEmul_TalkerState, 8, deviceResult, controllerResult); return 0;
    // 0x3F and 0x5F lie at the end of the listen and talk address groups but release whoever is
    // addressed. Taking them here keeps them out of the ranges below, which leaves 0 to 30 as
    // usable addresses.
    case 0x3F: both(bus, qxibEmul_ListenerState, 10, deviceResult, controllerResult); return 0;
    case 0x5F: both(bus, qxibEmul_TalkerState, 13, deviceResult, controllerResult); return 0;
    default: break;
  }
  if (c >= 0x20 && c <= 0x3E) {
    for (int32_t side : {QX_CONTROLLER, QX_DEVICE}) {
      // The low five bits are the address: 0x29 selects address 9. A side whose address is above
      // 30 never matches, and two sides with the same address would both respond.
      if (addressOf(bus, side) != (c & 0x1Fu)) continue;
      int32_t* result = side == QX_CONTROLLER ? controllerResult : deviceResult;
      qxibEmul_ListenerState(bus, side, 9, result);
      // Being addressed to listen ends a side's talk address, so a side is not left addressed as
      // both. Of these three calls only the remote/local one writes an outcome for event 9.
      qxibEmul_TalkerState(bus, side, 9, result);
      qxibEmul_RemLocState(bus, side, 9, result);
    }
  } else if (c >= 0x40 && c <= 0x5E) {
    // Unlike listen addresses, a talk address concerns both sides: naming one talker removes the
    // other. With the device at 9 and the controller at 21, 0x49 makes the device talker and sends
    // event 12 to the controller.
    for (int32_t side : {QX_CONTROLLER, QX_DEVICE}) {
      int32_t* result = side == QX_CONTROLLER ? controllerResult : deviceResult;
      if (addressOf(bus, side) == (c & 0x1Fu)) {
        qxibEmul_ListenerState(bus, side, 11, result);
        qxibEmul_TalkerState(bus, side, 11, result);
      } else {
        qxibEmul_TalkerState(bus, side, 12, result);
      }
    }
  }
  return 0;
}

int32_t qxibEmul_busSignal(QxibEmulBus* bus, int32_t signal, int32_t* deviceResult,
                           int32_t* controllerResult) {
  *deviceResult = QX_OUT_NONE;
  *controllerResult = QX_OUT_NONE;
  // Each side keeps its own copy of the ATN and REN levels, so a line change has to be written to
  // both to keep them equal.
  QxibEmulInterface* sides[] = {&bus->controllerSide, &bus->deviceSide};
  switch (signal) {
    case QX_SIG_ATN_TRUE:
      for (QxibEmulInterface* s : sides) {
        set(s->addressStatus, QX_AS_ATN);
        set(s->busLines, QX_LINE_ATN);
      }
      // The signal numbers are the event numbers of the state functions, so QX_SIG_ATN_TRUE
      // arrives there as 18. Active talkers and listeners fall back to addressed, the state from
      // which the next commands can release them.
      both(bus, qxibEmul_ListenerState, 18, deviceResult, controllerResult);
      both(bus, qxibEmul_TalkerState, 18, deviceResult, controllerResult);
      break;
    case QX_SIG_ATN_FALSE:
      for (QxibEmulInterface* s : sides) {
        clear(s->addressStatus, QX_AS_ATN);
        clear(s->busLines, QX_LINE_ATN);
      }
      both(bus, qxibEmul_ListenerState, 19, deviceResult, controllerResult);
      both(bus, qxibEmul_TalkerState, 19, deviceResult, controllerResult);
      // Control passed by command 0x09 takes effect here: the side waiting in QX_CADS becomes
      // active when ATN is released.
      both(bus, qxibEmul_CntrlrState, 19, deviceResult, controllerResult);
      break;
    case QX_SIG_IFC:
      both(bus, qxibEmul_ListenerState, 21, deviceResult, controllerResult);
      both(bus, qxibEmul_TalkerState, 21, deviceResult, controllerResult);
      both(bus, qxibEmul_CntrlrState, 21, deviceResult, controllerResult);
      break;
    case QX_SIG_REN_TRUE:
      for (QxibEmulInterface* s : sides) set(s->busLines, QX_LINE_REN);
      // Turning REN on moves no side to remote by itself; that waits for the listen address.
      both(bus, qxibEmul_RemLocState, 22, deviceResult, controllerResult);
      break;
    case QX_SIG_REN_FALSE:
      for (QxibEmulInterface* s : sides) clear(s->busLines, QX_LINE_REN);
      both(bus, qxibEmul_RemLocState, 23, deviceResult, controllerResult);
      break;
    case QX_SIG_RTL:
      both(bus, qxibEmul_RemLocState, 24, deviceResult, controllerResult);
      break;
    default: break;
  }
  return 0;
}

// Derives the handshake lines from who is addressed, as seen from the controller, and stores the
// same levels on both sides. ATN is tested first because commands go to all parties whatever the
// addressing. With the controller talking, the device listening, a nonzero actionError and REN on,
// the result is 0x20 | 0x10 | 0x01 = 0x31. If nobody is addressed, all three handshake lines are
// off.
void qxibEmul_busLines(QxibEmulBus* bus, int32_t actionError) {
  const QxibEmulInterface& c = bus->controllerSide;
  const QxibEmulInterface& d = bus->deviceSide;
  uint8_t lines = 0;
  if (c.addressStatus & QX_AS_ATN) {
    lines = QX_LINE_NDAC;
  } else if (c.addressStatus & QX_AS_TADS) {
    if (d.addressStatus & QX_AS_LADS)
      lines = actionError != 0 ? (QX_LINE_NDAC | QX_LINE_NRFD) : QX_LINE_NDAC;
  } else if (c.addressStatus & QX_AS_LADS) {
    lines = QX_LINE_NDAC;
    if ((d.addressStatus & QX_AS_TADS) && actionError == 0 && c.serialPollMode == QX_SPMS)
      lines |= QX_LINE_NRFD;
  }
  // DAV is in the mask but no branch sets it, so it always ends up off. ATN, REN and SRQ are
  // outside the mask and keep their levels.
  const uint8_t handshake = QX_LINE_DAV | QX_LINE_NDAC | QX_LINE_NRFD;
  for (QxibEmulInterface* s : {&bus->controllerSide, &bus->deviceSide})
    s->busLines = static_cast<uint8_t>((s->busLines & ~handshake) | lines);
}

// The link must already hold a record, as after a successful open or when qxibEmul_Needed returned
// 1; there is no null check here or in the three link calls below.
int32_t qxibEmul_parseCmd(Noxinet_Link* link, uint8_t command, int32_t* deviceResult,
                          int32_t* controllerResult) {
  return qxibEmul_busCmd(link->busRecord, command, deviceResult, controllerResult);
}

int32_t qxibEmul_parseSignal(Noxinet_Link* link, int32_t signal, int32_t* deviceResult,
                             int32_t* controllerResult) {
  return qxibEmul_busSignal(link->busRecord, signal, deviceResult, controllerResult);
}

void qxibEmul_DavNdacNrfd(Noxinet_Link* link, int32_t actionError) {
  qxibEmul_busLines(link->busRecord, actionError);
}

uint8_t qxibEmul_busStatus(Noxinet_Link* link) {
  const uint8_t lines = link->busRecord->controllerSide.busLines;
  // SRQ is taken from the entry's status byte at the moment of the call, so it follows the service
  // request without a bus event. The SRQ bit of the stored lines is masked out.
  const uint8_t srq = (link->base.entry->statusByte.load() & INET_STB_RQS) ? QX_LINE_SRQ : 0;
  return static_cast<uint8_t>((lines & ~QX_LINE_SRQ) | srq);
}

// ---- state functions ----

void qxibEmul_TalkerState(QxibEmulBus* bus, int32_t side, int32_t event, int32_t* result) {
  QxibEmulInterface& s = sideOf(bus, side);
  switch (event) {
    // Events 7 and 8 switch serial poll mode on and off for a side whether or not it is addressed.
    // The mode is used later, when ATN is released.
    case 7:
      if (s.serialPollMode == QX_SPIS) s.serialPollMode = QX_SPMS;
      break;
    case 8:
      if (s.serialPollMode == QX_SPMS) s.serialPollMode = QX_SPIS;
      break;
    case 9:
    case 12:
    case 13:
      // Testing QX_TADS alone is enough while ATN is on, since event 18 has already brought
      // QX_TACS and QX_SPAS back to it.
      if (s.talker == QX_TADS) {
        s.talker = QX_TIDS;
        clear(s.addressStatus, QX_AS_TADS);
      }
      break;
    case 11:
      if (s.talker == QX_TIDS) {
        s.talker = QX_TADS;
        set(s.addressStatus, QX_AS_TADS);
      }
      break;
    case 18:
      if (s.talker == QX_TACS || s.talker == QX_SPAS) s.talker = QX_TADS;
      break;
    case 19:
      if (s.talker == QX_TADS) {
        // The poll mode decides what the addressed talker sends: its status byte in QX_SPAS, which
        // is reported, or data in QX_TACS, which is not. The mode stays on, so each further
        // release of ATN with the talker addressed reports QX_OUT_SPAS again.
        if (s.serialPollMode == QX_SPMS) {
          s.talker = QX_SPAS;
          *result = QX_OUT_SPAS;
        } else {
          s.talker = QX_TACS;
        }
      }
      break;
    case 21:
      s.talker = QX_TIDS;
      clear(s.addressStatus, QX_AS_TADS);
      s.serialPollMode = QX_SPIS;
      break;
    default: break;
  }
}

// The result parameter is unnamed because no listener change produces an outcome. The address bit
// is set on entering QX_LADS and kept through QX_LACS, until the side is released.
void qxibEmul_ListenerState(QxibEmulBus* bus, int32_t side, int32_t event, int32_t*) {
  QxibEmulInterface& s = sideOf(bus, side);
  switch (event) {
    case 9:
      if (s.listener == QX_LIDS) {
        s.listener = QX_LADS;
        set(s.addressStatus, QX_AS_LADS);
      }
      break;
    case 10:
    case 11:
      if (s.listener == QX_LADS) {
        s.listener = QX_LIDS;
        clear(s.addressStatus, QX_AS_LADS);
      }
      break;
    case 18:
      if (s.listener == QX_LACS) s.listener = QX_LADS;
      break;
    case 19:
      if (s.listener == QX_LADS) s.listener = QX_LACS;
      break;
    case 21:
      s.listener = QX_LIDS;
      clear(s.addressStatus, QX_AS_LADS);
      break;
    default: break;
  }
}

// Follows two things at once: remote or local, and whether local lockout is on. From the initial
// state, 0x11 gives QX_LWLS, the listen address then gives QX_RWLS, and REN off returns to QX_LOCS
// with QX_OUT_RWLS_LOCS.
void qxibEmul_RemLocState(QxibEmulBus* bus, int32_t side, int32_t event, int32_t* result) {
  QxibEmulInterface& s = sideOf(bus, side);
  const bool ren = (s.busLines & QX_LINE_REN) != 0;
  switch (event) {
    case 1:
      if (s.remoteLocal == QX_REMS && listenerAddressed(s)) {
        s.remoteLocal = QX_LOCS;
        clear(s.addressStatus, QX_AS_REM);
        *result = QX_OUT_REMS_LOCS;
      } else if (s.remoteLocal == QX_RWLS && listenerAddressed(s)) {
        // Lockout survives the return to local: the LLO bit stays, and the next listen address
        // leads back to QX_RWLS, not QX_REMS.
        s.remoteLocal = QX_LWLS;
        clear(s.addressStatus, QX_AS_REM);
        *result = QX_OUT_RWLS_LWLS;
      }
      break;
    case 5:
      if (s.remoteLocal == QX_LOCS && ren) {
        s.remoteLocal = QX_LWLS;
        set(s.addressStatus, QX_AS_LLO);
        *result = QX_OUT_LOCS_LWLS;
      } else if (s.remoteLocal == QX_REMS) {
        s.remoteLocal = QX_RWLS;
        set(s.addressStatus, QX_AS_LLO);
        *result = QX_OUT_REMS_RWLS;
      }
      break;
    case 9:
      // REN is checked only when leaving QX_LOCS. The other states are reached from there with REN
      // on, and event 23 ends them all.
      if (s.remoteLocal == QX_LOCS && ren) {
        s.remoteLocal = QX_REMS;
        set(s.addressStatus, QX_AS_REM);
        *result = QX_OUT_LOCS_REMS;
      } else if (s.remoteLocal == QX_LWLS) {
        s.remoteLocal = QX_RWLS;
        set(s.addressStatus, QX_AS_REM);
        *result = QX_OUT_LWLS_RWLS;
      }
      break;
    case 22:
      set(s.busLines, QX_LINE_REN);
      break;
    case 23:
      // The outcome depends on the state being left, so it is chosen before the state is
      // overwritten. A side already in QX_LOCS reports nothing.
      if (s.remoteLocal == QX_LWLS) *result = QX_OUT_LWLS_LOCS;
      else if (s.remoteLocal == QX_REMS) *result = QX_OUT_REMS_LOCS;
      else if (s.remoteLocal == QX_RWLS) *result = QX_OUT_RWLS_LOCS;
      s.remoteLocal = QX_LOCS;
      clear(s.busLines, QX_LINE_REN);
      clear(s.addressStatus, QX_AS_REM | QX_AS_LLO);
      break;
    case 24:
      // Return to local works from QX_REMS alone; in QX_RWLS the lockout makes the event have no
      // effect.
      if (s.remoteLocal == QX_REMS) {
        s.remoteLocal = QX_LOCS;
        clear(s.addressStatus, QX_AS_REM);
        *result = QX_OUT_REMS_LOCS;
      }
      break;
    default: break;
  }
}

// Event 2 reaches addressed listeners, event 6 reaches everyone, so 0x14 gives QX_OUT_CLEAR in
// both result words. The state is tested but not advanced, so a repeated command reports again.
void qxibEmul_DevClrState(QxibEmulBus* bus, int32_t side, int32_t event, int32_t* result) {
  QxibEmulInterface& s = sideOf(bus, side);
  if (s.deviceClear != QX_DCIS) return;
  if ((event == 2 && listenerAddressed(s)) || event == 6) *result = QX_OUT_CLEAR;
}

void qxibEmul_DevTrigState(QxibEmulBus* bus, int32_t side, int32_t event, int32_t* result) {
  QxibEmulInterface& s = sideOf(bus, side);
  if (event == 3 && s.deviceTrigger == QX_DTIS && listenerAddressed(s)) *result = QX_OUT_TRIGGER;
}

void qxibEmul_CntrlrState(QxibEmulBus* bus, int32_t side, int32_t event, int32_t* result) {
  QxibEmulInterface& s = sideOf(bus, side);
  switch (event) {
    case 4:
      // The talk address picks the receiver. After 0x49 for a device at 9, command 0x09 makes the
      // controller idle with QX_OUT_CTRL_IDLE and the device QX_CADS with QX_OUT_CTRL_RECEIVED. A
      // controller that is itself the addressed talker keeps control.
      if (s.controller == QX_CACS && s.talker != QX_TADS) {
        s.controller = QX_CIDS;
        *result = QX_OUT_CTRL_IDLE;
      } else if (s.controller == QX_CIDS && s.talker == QX_TADS) {
        s.controller = QX_CADS;
        *result = QX_OUT_CTRL_RECEIVED;
      }
      break;
    case 19:
      if (s.controller == QX_CADS) s.controller = QX_CACS;
      break;
    case 21:
      // Interface clear returns control to the system controller. The other side goes idle, with
      // an outcome only if it was active; the system controller waits in QX_CADS until ATN is
      // released.
      if (s.systemController != QX_SYSCTRL) {
        if (s.controller == QX_CACS) *result = QX_OUT_CTRL_IDLE;
        s.controller = QX_CIDS;
      } else if (s.controller != QX_CACS) {
        s.controller = QX_CADS;
      }
      break;
    default: break;
  }
}
