// L488 controller operations over the emulated bus and the noxinet link.
#include "src/noxdrv/l488.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr const char* kSource = "./src/noxdrv/l488";
constexpr uint8_t UNL = 0x3F, UNT = 0x5F, GTL = 0x01, SDC = 0x04, GET = 0x08, TCT = 0x09,
                  LLO = 0x11, DCL = 0x14, SPE = 0x18, SPD = 0x19;
uint8_t MLA(int32_t a) { return static_cast<uint8_t>(0x20 + a); }
uint8_t MTA(int32_t a) { return static_cast<uint8_t>(0x40 + a); }
uint8_t MSA(int32_t s) { return static_cast<uint8_t>(0x60 + s); }

void assertFailed(const char* expression, int line) { inet_assertFailed(expression, kSource, line); }

bool emulated(L488Record* r) { return qxibEmul_Needed(r->link) != 0; }
QxibEmulBus* bus(L488Record* r) { return r->link->busRecord; }

// The bus state changes under the entry's sharedMutex (never held across a link operation).
struct BusLock {
  inet_MutexHandle m;
  explicit BusLock(L488Record* r) : m(r->link->base.sharedMutex) { inet_lockMutex(m, 0); }
  ~BusLock() { inet_unlockMutex(m); }
};

// One side's interface state, copied under the lock: the link callback thread changes it too.
QxibEmulInterface controllerState(L488Record* r) {
  BusLock hold(r);
  return bus(r)->controllerSide;
}
QxibEmulInterface deviceState(L488Record* r) {
  BusLock hold(r);
  return bus(r)->deviceSide;
}

bool validAddress(int32_t a) { return a >= 0 && a <= INET_MAX_BUS_ADDRESS; }
bool validSecondary(int32_t s) { return s == -1 || validAddress(s); }

bool inCharge(L488Record* r) {
  const uint8_t c = controllerState(r).controller;
  return c == QX_CACS || c == QX_CADS;
}


void parseCmd(L488Record* r, uint8_t byte) {
  BusLock hold(r);
  qxibEmul_parseCmd(r->link, byte, &r->deviceOutcome, &r->controllerOutcome);
}
void parseSignal(L488Record* r, int32_t signal) {
  BusLock hold(r);
  qxibEmul_parseSignal(r->link, signal, &r->deviceOutcome, &r->controllerOutcome);
}
void lines(L488Record* r, int32_t error) {
  BusLock hold(r);
  qxibEmul_DavNdacNrfd(r->link, error);
}

// Applies a signal and acts on its outcomes.
int32_t signalWithActions(L488Record* r, int32_t timeout, int32_t signal, uint32_t mask) {
  parseSignal(r, signal);
  return L488_qxibEmulActions(r, timeout, r->deviceOutcome, r->controllerOutcome, mask);
}

int32_t releaseAtnWithActions(L488Record* r, int32_t timeout, uint32_t mask) {
  const int32_t error = signalWithActions(r, timeout, QX_SIG_ATN_FALSE, mask);
  lines(r, error);
  return error;
}

// Nothing answers on the bus: the whole time-out passes.
int32_t absent(L488Record* r, int32_t timeout, uint32_t* count) {
  inet_sleep(timeout > 0 ? timeout : 1);
  lines(r, INET_ERR_IO_TIMEOUT);
  if (count) *count = 0;
  return INET_ERR_IO_TIMEOUT;
}

int32_t send(L488Record* r, int32_t timeout, const std::vector<uint8_t>& bytes, int32_t releaseATN,
             uint32_t mask) {
  uint32_t sent = 0;
  return L488_sendCmd(r, timeout, bytes.data(), static_cast<uint32_t>(bytes.size()), &sent,
                      releaseATN, mask);
}

// Address (and optional secondary) of an operation on a device: the instrument session uses its
// own bus address; the interface session's address is checked.
int32_t target(L488Record* r, int32_t* address, int32_t* secondary) {
  if (r->sessType == LAN_INST) {
    *address = r->busAddress;
    *secondary = -1;
    return 0;
  }
  return validAddress(*address) && validSecondary(*secondary) ? 0 : INET_ERR_PARAMETER;
}

std::vector<uint8_t> addressListener(L488Record* r, int32_t address, int32_t secondary) {
  std::vector<uint8_t> b{MTA(r->myAddress), UNL, MLA(address)};
  if (secondary >= 0) b.push_back(MSA(secondary));
  return b;
}

// Selected device clear and trigger share their form.
int32_t addressedCommand(L488Record* r, int32_t timeout, int32_t address, int32_t secondary,
                         uint8_t command, int32_t (*direct)(Noxinet_Link*, int32_t), int line) {
  if (emulated(r)) {
    if (!inCharge(r)) return DRVR_ERR_NOT_SUPPORTED;
    if (const int32_t error = target(r, &address, &secondary)) return error;
    std::vector<uint8_t> b = addressListener(r, address, secondary);
    b.push_back(command);
    return send(r, timeout, b, 0, L488_ACT_ALL);
  }
  if (r->sessType == LAN_INST) return direct(r->link, timeout);
  assertFailed("l488->sessType == LAN_INST", line);
  return INET_ERR_SYSTEM_ERROR;
}

uint32_t readReasons(uint32_t linkReason) {
  uint32_t reason = 0;
  if (linkReason & NOXINET_REQCNT) reason |= L488_REASON_COUNT;
  if (linkReason & NOXINET_CHR) reason |= L488_REASON_CHAR;
  if (linkReason & NOXINET_END) reason |= L488_REASON_END;
  return reason;
}

void L488_intrSrq(Drvr_Word argument, Drvr_Word) {
  auto* r = reinterpret_cast<L488Record*>(argument);
  if (r->srqRoutine != nullptr) r->srqRoutine(r->srqArg);
}

void L488_intrIntf(Drvr_Word argument, Drvr_Word, Drvr_Word reasonWord) {
  auto* r = reinterpret_cast<L488Record*>(argument);
  uint32_t reason = static_cast<uint32_t>(reasonWord);
  if (reason != 0 && reason != 1 && reason != 2 && reason != 4 && reason != 8) {
    assertFailed("interrupt == NOXINET_INTR_NONE", __LINE__);
    reason = 0;
  }
  if (r->intrRoutine != nullptr) r->intrRoutine(reason, r->intrArg);
}

void freeRecord(L488Record* r) {
  MemMgr* mm = r->memMgr;
  r->~L488Record();
  mm->release(mm, r);
  inet_closeMemMgr(mm);
}

constexpr L488Ops kOps{L488_writeBytes,
                       L488_readBytes,
                       L488_gotoStandby,
                       L488_addressBus,
                       L488_getStatusByte,
                       L488_goToLocal,
                       L488_selectedDeviceClear,
                       L488_groupExecuteTrigger,
                       L488_remote,
                       L488_localLockout,
                       L488_deviceClear,
                       L488_lineIFC,
                       L488_lineREN,
                       L488_lineATN,
                       L488_passControl,
                       L488_systemController,
                       nullptr,
                       nullptr,
                       L488_busStatus,
                       L488_addressStatus,
                       L488_myAddressQuery,
                       L488_systemControllerQuery,
                       L488_activeControllerQuery,
                       L488_close,
                       L488_registerSRQ,
                       L488_registerINTR};

}  // namespace

// ---- open and close ----

L488Record* L488_open(const char* name, int32_t myAddress, int32_t deviceAddress,
                      MemMgr** memMgr, Drvr_Word* word, int32_t* index, int32_t* busAddress,
                      int32_t* sessType, int32_t* error) {
  *error = 0;
  *index = -1;
  *busAddress = -1;
  *sessType = -1;
  inet_MutexHandle table = inet_createMutex(inetTableMutexName, error);
  if (table == nullptr) return nullptr;
  if (inet_lockMutex(table, 0) != 0) {
    inet_closeMutex(table);
    *error = INET_ERR_TABLE_LOCK;
    return nullptr;
  }
  auto fail = [&](L488Record* r, int32_t code) -> L488Record* {
    if (r != nullptr) {
      if (r->link != nullptr) noxinet_destroyLink(r->link);
      freeRecord(r);
    }
    *error = code;
    inet_unlockMutex(table);
    inet_closeMutex(table);
    return nullptr;
  };
  int32_t e = 0;
  MemMgr* mm = inet_openMemMgr(&e);
  if (mm == nullptr) return fail(nullptr, e);
  void* block = mm->allocate(mm, sizeof(L488Record));
  if (block == nullptr) {
    inet_closeMemMgr(mm);
    return fail(nullptr, DRVR_ERR_NO_RESOURCES);
  }
  auto* r = new (block) L488Record{};
  r->ops = kOps;
  r->memMgr = mm;
  r->deviceAddress = -1;
  r->index = -1;
  r->busAddress = -1;
  r->sessType = -1;
  r->tableMutex = table;
  // An address that no bus can carry is refused before the link announces itself.
  if (deviceAddress != -1 && !validAddress(deviceAddress)) return fail(r, INET_ERR_PARAMETER);
  r->link = noxinet_createLink(name, deviceAddress, mm, &r->index, &r->busAddress, &r->sessType,
                               &e);
  if (r->link == nullptr) return fail(r, e);
  r->deviceAddress = static_cast<int8_t>(deviceAddress);
  if (r->sessType != LAN_INST) {
    if (!validAddress(myAddress) || myAddress == deviceAddress || myAddress == r->busAddress)
      return fail(r, INET_ERR_PARAMETER);
    r->myAddress = static_cast<uint8_t>(myAddress);
    e = qxibEmul_open(r->link, static_cast<uint32_t>(myAddress),
                      static_cast<uint32_t>(r->busAddress));
    if (e != 0) return fail(r, e);
  } else {
    r->myAddress = validAddress(myAddress) ? static_cast<uint8_t>(myAddress) : 0;
  }
  *index = r->index;
  *busAddress = r->busAddress;
  *sessType = r->sessType;
  *memMgr = mm;
  if (word) *word = 0;
  inet_unlockMutex(table);
  return r;
}

int32_t L488_close(L488Record* r) {
  inet_MutexHandle table = r->tableMutex;
  const int32_t error = inet_lockMutex(table, 0);
  if (error != INET_ERR_NONE) assertFailed("errorStatus == INET_ERR_NONE", 71);
  noxinet_destroyLink(r->link);
  freeRecord(r);
  inet_unlockMutex(table);
  inet_closeMutex(table);
  return 0;
}

// ---- bus helpers ----

int32_t L488_ATNlineCntrl(L488Record* r, int32_t timeout, int32_t assert, uint32_t mask) {
  if (!inCharge(r)) return DRVR_ERR_NOT_SUPPORTED;
  const bool atn = (controllerState(r).addressStatus & QX_AS_ATN) != 0;
  if ((assert != 0) == atn) return 0;
  const int32_t error =
      signalWithActions(r, timeout, assert ? QX_SIG_ATN_TRUE : QX_SIG_ATN_FALSE, mask);
  lines(r, error);
  return error;
}

int32_t L488_RENlineCntrl(L488Record* r, int32_t timeout, int32_t assert, uint32_t mask) {
  if (controllerState(r).systemController != QX_SYSCTRL) return DRVR_ERR_NOT_SUPPORTED;
  return signalWithActions(r, timeout, assert ? QX_SIG_REN_TRUE : QX_SIG_REN_FALSE, mask);
}

int32_t L488_sendCmd(L488Record* r, int32_t timeout, const uint8_t* bytes, uint32_t count,
                     uint32_t* sent, int32_t releaseATN, uint32_t mask) {
  *sent = 0;
  int32_t error = L488_ATNlineCntrl(r, timeout, 1, mask);
  if (error != 0) return error;
  for (uint32_t i = 0; i < count; ++i) {
    parseCmd(r, bytes[i]);
    error = L488_qxibEmulActions(r, timeout, r->deviceOutcome, r->controllerOutcome, mask);
    if (error != 0) {
      *sent = i + 1;
      return error;
    }
  }
  if (releaseATN) error = L488_ATNlineCntrl(r, timeout, 0, mask);
  *sent = count;
  return error;
}

int32_t L488_talkListenAddress(L488Record* r, int32_t timeout, int32_t talk,
                               int32_t talkSecondary, int32_t listen, int32_t listenSecondary,
                               int32_t releaseATN, uint32_t mask) {
  if (!inCharge(r)) return DRVR_ERR_NOT_SUPPORTED;
  if (!validAddress(talk) || !validAddress(listen) || !validSecondary(talkSecondary) ||
      !validSecondary(listenSecondary))
    return INET_ERR_PARAMETER;
  std::vector<uint8_t> b{MTA(talk)};
  if (talkSecondary >= 0) b.push_back(MSA(talkSecondary));
  b.push_back(UNL);
  b.push_back(MLA(listen));
  if (listenSecondary >= 0) b.push_back(MSA(listenSecondary));
  return send(r, timeout, b, releaseATN, mask);
}

int32_t L488_qxibIntfIntr(L488Record* r, uint32_t reason) {
  Drvr_Word out = 0;
  return noxinet_docmd(r->link, 0, NOXINET_CMD_RAISE_INTR, 4,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(reason)), &out);
}

int32_t L488_qxibEmulActions(L488Record* r, int32_t timeout, int32_t deviceOutcome,
                             int32_t controllerOutcome, uint32_t mask) {
  if (mask == 0) return 0;
  int32_t error = 0;
  if (controllerOutcome == QX_OUT_TRIGGER && (mask & L488_ACT_CTRL_TRIGGER)) {
    error = L488_qxibIntfIntr(r, L488_INTR_TRIGGERED);
  } else if ((controllerOutcome == QX_OUT_CTRL_IDLE || controllerOutcome == QX_OUT_CTRL_RECEIVED) &&
             (mask & L488_ACT_CTRL_CONTROL)) {
    error = L488_qxibIntfIntr(r, controllerOutcome == QX_OUT_CTRL_IDLE ? L488_INTR_CONTROL_GIVEN
                                                                       : L488_INTR_CONTROL_RECEIVED);
    if (error == 0) error = releaseAtnWithActions(r, timeout, mask);
  }
  if (error != 0) return error;
  const int32_t lockout = (deviceState(r).addressStatus & QX_AS_LLO) ? 1 : 0;
  switch (deviceOutcome) {
    case QX_OUT_LOCS_REMS:
    case QX_OUT_LWLS_RWLS:
      return (mask & L488_ACT_REMLOC) ? noxinet_remote(r->link, timeout, lockout) : 0;
    case QX_OUT_REMS_RWLS:
      return (mask & L488_ACT_REMLOC) ? noxinet_remote(r->link, timeout, 1) : 0;
    case QX_OUT_LOCS_LWLS:
      return (mask & L488_ACT_REMLOC) ? noxinet_local(r->link, timeout, 1) : 0;
    case QX_OUT_REMS_LOCS:
    case QX_OUT_RWLS_LWLS:
    case QX_OUT_LWLS_LOCS:
    case QX_OUT_RWLS_LOCS:
      return (mask & L488_ACT_REMLOC) ? noxinet_local(r->link, timeout, lockout) : 0;
    case QX_OUT_CLEAR:
    case 10:
      return (mask & L488_ACT_CLEAR) ? noxinet_clear(r->link, timeout) : 0;
    case QX_OUT_TRIGGER:
      return (mask & L488_ACT_TRIGGER) ? noxinet_trigger(r->link, timeout) : 0;
    case QX_OUT_CTRL_IDLE:
      return (mask & L488_ACT_CONTROL) ? releaseAtnWithActions(r, timeout, mask) : 0;
    case QX_OUT_CTRL_RECEIVED: {
      if (!(mask & L488_ACT_CONTROL)) return 0;
      // The instrument never keeps control: it passes it straight back.
      error = signalWithActions(r, timeout, QX_SIG_ATN_TRUE, mask);
      const uint8_t back[] = {UNL, MTA(static_cast<int32_t>(bus(r)->controllerAddress)), TCT};
      for (uint8_t b : back) {
        if (error != 0) break;
        parseCmd(r, b);
        error = L488_qxibEmulActions(r, timeout, r->deviceOutcome, r->controllerOutcome, mask);
      }
      lines(r, error);
      return error;
    }
    default: return 0;
  }
}

// ---- data ----

int32_t L488_writeBytes(L488Record* r, int32_t timeout, const uint8_t* bytes, uint32_t* count,
                        uint32_t* reason, int32_t endMode) {
  *reason = 0;
  const bool emul = emulated(r);
  if (endMode == L488_WRITE_COMMAND) {
    if (!emul) {
      if (r->sessType != LAN_INST) assertFailed("l488->sessType == LAN_INST", 2558);
      *count = 0;
      return DRVR_ERR_NOT_SUPPORTED;
    }
    uint32_t sent = 0;
    const int32_t error = L488_sendCmd(r, timeout, bytes, *count, &sent, 0, L488_ACT_ALL);
    *count = sent;
    return error;
  }
  int32_t error = 0;
  if (emul) {
    if (r->sessType == LAN_INST) {
      error = L488_talkListenAddress(r, timeout, r->myAddress, -1, r->busAddress, -1, 1,
                                     L488_ACT_ALL);
      if (error != 0) {
        *count = 0;
        return error;
      }
    } else {
      if (controllerState(r).addressStatus & QX_AS_ATN) {
        error = L488_ATNlineCntrl(r, timeout, 0, L488_ACT_ALL);
        if (error != 0) {
          *count = 0;
          return error;
        }
      }
      if (!(controllerState(r).addressStatus & QX_AS_TADS)) {
        *count = 0;
        return DRVR_ERR_NOT_SUPPORTED;
      }
      if (!(deviceState(r).addressStatus & QX_AS_LADS)) return absent(r, timeout, count);
    }
  }
  uint32_t written = 0;
  error = noxinet_write(r->link, timeout, endMode == L488_WRITE_END ? NOXINET_WRITE_END : 0, bytes,
                        *count, &written);
  if (error == 0 && written == *count) *reason = 2;
  if (emul) lines(r, error);
  *count = written;
  return error;
}

int32_t L488_readBytes(L488Record* r, int32_t timeout, uint8_t* buffer, uint32_t* count,
                       uint32_t* reason, int32_t termChar) {
  *reason = 0;
  if (*count == 0) return INET_ERR_PARAMETER;
  const uint32_t flags = termChar >= 0 ? NOXINET_READ_TERM : 0;
  const bool emul = emulated(r);
  int32_t error = 0;
  if (emul) {
    if (r->sessType == LAN_INST) {
      error = L488_talkListenAddress(r, timeout, r->busAddress, -1, r->myAddress, -1, 1,
                                     L488_ACT_ALL);
      if (error != 0) {
        *count = 0;
        return error;
      }
    }
    if (controllerState(r).addressStatus & QX_AS_ATN) {
      error = L488_ATNlineCntrl(r, timeout, 0, L488_ACT_ALL);
      if (error != 0) {
        *count = 0;
        return error;
      }
    }
    if (!(controllerState(r).addressStatus & QX_AS_LADS)) {
      *count = 0;
      return DRVR_ERR_NOT_SUPPORTED;
    }
    if (!(deviceState(r).addressStatus & QX_AS_TADS)) return absent(r, timeout, count);
    if (deviceState(r).talker == QX_SPAS) {
      uint8_t stb = 0;
      error = noxinet_readstb(r->link, timeout, &stb);
      if (error == 0) {
        buffer[0] = stb;
        if (termChar > 0 && termChar == stb) *reason = L488_REASON_CHAR;
        if (*count > 1) {
          inet_sleep(timeout > 0 ? timeout : 1);
          error = INET_ERR_IO_TIMEOUT;
        } else {
          *reason |= L488_REASON_COUNT;
        }
      }
      *count = error == 0 || error == INET_ERR_IO_TIMEOUT ? 1 : 0;
      lines(r, error);
      return error;
    }
  }
  uint32_t linkReason = 0, n = 0;
  error = noxinet_read(r->link, timeout, flags, static_cast<int32_t>(*count),
                       static_cast<uint8_t>(termChar >= 0 ? termChar : 0), buffer, &linkReason,
                       &n);
  *reason = readReasons(linkReason);
  if (emul) lines(r, error);
  *count = n;
  return error;
}

int32_t L488_gotoStandby(L488Record* r) {
  return emulated(r) ? L488_ATNlineCntrl(r, 0, 0, 0) : 0;
}

int32_t L488_addressBus(L488Record* r, int32_t timeout, int32_t talk, int32_t talkSecondary,
                        int32_t listen, int32_t listenSecondary) {
  if (!emulated(r)) return DRVR_ERR_NOT_SUPPORTED;
  return L488_talkListenAddress(r, timeout, talk, talkSecondary, listen, listenSecondary, 0,
                                L488_ACT_ALL);
}

// ---- device operations ----

int32_t L488_getStatusByte(L488Record* r, int32_t timeout, int32_t address, int32_t secondary,
                           uint8_t* statusByte) {
  const bool emul = emulated(r);
  if (emul) {
    if (!inCharge(r)) return DRVR_ERR_NOT_SUPPORTED;
    if (const int32_t error = target(r, &address, &secondary)) return error;
    std::vector<uint8_t> b{UNL, MLA(r->myAddress), SPE, MTA(address)};
    if (secondary >= 0) b.push_back(MSA(secondary));
    int32_t error = send(r, timeout, b, 1, L488_ACT_ALL);
    if (error != 0) return error;
    if (deviceState(r).talker != QX_SPAS) return absent(r, timeout, nullptr);
  }
  const int32_t error = noxinet_readstb(r->link, timeout, statusByte);
  if (error == 0 && emul) return send(r, timeout, {SPD, UNT}, 0, L488_ACT_ALL);
  return error;
}

int32_t L488_goToLocal(L488Record* r, int32_t timeout, int32_t address, int32_t secondary) {
  if (emulated(r)) {
    if (!inCharge(r)) return DRVR_ERR_NOT_SUPPORTED;
    uint32_t mask = L488_ACT_ALL;
    if (const int32_t error = target(r, &address, &secondary)) return error;
    if (r->sessType == LAN_INST) {
      mask = 0xFFFB;
      if (deviceState(r).addressStatus & QX_AS_LLO) {
        int32_t error = L488_RENlineCntrl(r, timeout, 0, mask);
        if (error == 0) error = L488_RENlineCntrl(r, timeout, 1, mask);
        if (error != 0) return error;
      }
    }
    std::vector<uint8_t> b = addressListener(r, address, secondary);
    b.push_back(GTL);
    const int32_t error = send(r, timeout, b, 0, mask);
    if (error != 0) return error;
  } else if (r->sessType != LAN_INST) {
    assertFailed("l488->sessType == LAN_INST", 1304);
    return INET_ERR_SYSTEM_ERROR;
  }
  return r->sessType == LAN_INST ? noxinet_local(r->link, timeout, 0) : 0;
}

int32_t L488_remote(L488Record* r, int32_t timeout, int32_t address, int32_t secondary) {
  if (emulated(r)) {
    if (!inCharge(r)) return DRVR_ERR_NOT_SUPPORTED;
    int32_t error = L488_RENlineCntrl(r, timeout, 1, 0);
    if (error != 0) return error;
    uint32_t mask = L488_ACT_ALL;
    if ((error = target(r, &address, &secondary)) != 0) return error;
    std::vector<uint8_t> b;
    if (r->sessType == LAN_INST) {
      mask = 0xFFFB;
      if (!(deviceState(r).addressStatus & QX_AS_LLO)) b.push_back(LLO);
    }
    for (uint8_t c : addressListener(r, address, secondary)) b.push_back(c);
    if ((error = send(r, timeout, b, 0, mask)) != 0) return error;
  } else if (r->sessType != LAN_INST) {
    assertFailed("l488->sessType == LAN_INST", 1620);
    return INET_ERR_SYSTEM_ERROR;
  }
  return r->sessType == LAN_INST ? noxinet_remote(r->link, timeout, 1) : 0;
}

int32_t L488_selectedDeviceClear(L488Record* r, int32_t timeout, int32_t address,
                                 int32_t secondary) {
  return addressedCommand(r, timeout, address, secondary, SDC, noxinet_clear, __LINE__);
}

int32_t L488_groupExecuteTrigger(L488Record* r, int32_t timeout, int32_t address,
                                 int32_t secondary) {
  return addressedCommand(r, timeout, address, secondary, GET, noxinet_trigger, __LINE__);
}

int32_t L488_localLockout(L488Record* r, int32_t timeout) {
  if (!emulated(r)) return DRVR_ERR_NOT_SUPPORTED;
  return send(r, timeout, {LLO}, 0, L488_ACT_ALL);
}

int32_t L488_deviceClear(L488Record* r, int32_t timeout) {
  if (!emulated(r)) return DRVR_ERR_NOT_SUPPORTED;
  return send(r, timeout, {DCL}, 0, L488_ACT_ALL);
}

// ---- lines and control ----

int32_t L488_lineIFC(L488Record* r) {
  if (!emulated(r) || controllerState(r).systemController != QX_SYSCTRL)
    return DRVR_ERR_NOT_SUPPORTED;
  const int32_t interrupt = L488_qxibIntfIntr(r, L488_INTR_IFC);
  int32_t error = signalWithActions(r, 0, QX_SIG_IFC, L488_ACT_ALL);
  const int32_t ren = L488_RENlineCntrl(r, 0, 1, L488_ACT_ALL);
  const int32_t atn = L488_ATNlineCntrl(r, 0, 0, L488_ACT_ALL);
  if (interrupt != 0) return interrupt;
  if (error == 0) error = ren;
  return error != 0 ? error : atn;
}

int32_t L488_lineREN(L488Record* r, int32_t assert) {
  if (!emulated(r)) return DRVR_ERR_NOT_SUPPORTED;
  return L488_RENlineCntrl(r, 0, assert, L488_ACT_ALL);
}

int32_t L488_lineATN(L488Record* r, int32_t assert) {
  if (!emulated(r)) return DRVR_ERR_NOT_SUPPORTED;
  return L488_ATNlineCntrl(r, 0, assert, L488_ACT_ALL);
}

int32_t L488_passControl(L488Record* r, int32_t timeout, int32_t address) {
  if (!emulated(r) || !inCharge(r)) return DRVR_ERR_NOT_SUPPORTED;
  if (!validAddress(address)) return INET_ERR_PARAMETER;
  return send(r, timeout, {UNL, MTA(address), TCT}, 1, L488_ACT_ALL);
}

int32_t L488_systemController(L488Record*, int32_t) { return 0; }

uint32_t L488_busStatus(L488Record* r) { return emulated(r) ? qxibEmul_busStatus(r->link) : 0; }

uint32_t L488_addressStatus(L488Record* r) {
  return emulated(r) ? controllerState(r).addressStatus : 0;
}

uint32_t L488_myAddressQuery(L488Record* r) {
  return emulated(r) ? bus(r)->controllerAddress : r->myAddress;
}

uint32_t L488_systemControllerQuery(L488Record* r) {
  return emulated(r) && controllerState(r).systemController == QX_SYSCTRL ? 1 : 0;
}

uint32_t L488_activeControllerQuery(L488Record* r) {
  return emulated(r) && inCharge(r) ? 1 : 0;
}

int32_t L488_setMyAddress(L488Record* r, int32_t address) {
  if (!emulated(r)) return DRVR_ERR_NOT_SUPPORTED;
  if (address > INET_MAX_BUS_ADDRESS || address < 0 || address == r->deviceAddress ||
      address == r->busAddress)
    return INET_ERR_PARAMETER;
  r->myAddress = static_cast<uint8_t>(address);
  BusLock hold(r);
  return qxibEmul_setMyAddress(r->link, static_cast<uint32_t>(address));
}

int32_t L488_9914_T1Delay(L488Record*, int32_t delay) {
  return delay == 3 || delay == 6 || delay == 11 ? 0 : INET_ERR_PARAMETER;
}

int32_t L488_instrTransaction(L488Record* r, int32_t timeout, Noxinet_Transaction* request,
                              int32_t size) {
  Drvr_Word out = 0;
  const int32_t error =
      noxinet_docmd(r->link, timeout, NOXINET_CMD_TRANSACTION, size, request, &out);
  request->reason = readReasons(request->reason);
  return error;
}

// ---- callbacks ----

int32_t L488_registerSRQ(L488Record* r, L488_SrqRoutine routine, Drvr_Word argument) {
  int32_t error = 0;
  if (routine == nullptr || r->srqRoutine != nullptr) error = noxinet_destroyIntrChan(r->link);
  r->srqRoutine = routine;
  r->srqArg = argument;
  if (routine == nullptr) return error;
  error = noxinet_createIntrChan(r->link, L488_intrSrq, reinterpret_cast<Drvr_Word>(r));
  if (error != 0) {
    r->srqRoutine = nullptr;
    r->srqArg = 0;
    return error;
  }
  return noxinet_enableSrq(r->link, 1, reinterpret_cast<Drvr_Word>(r));
}

int32_t L488_registerINTR(L488Record* r, L488_IntrRoutine routine, Drvr_Word argument) {
  if (r->sessType != LAN_INTERFACE) return 0;
  Drvr_Word out = 0;
  int32_t error = 0;
  if (routine == nullptr || r->intrRoutine != nullptr)
    error = noxinet_docmd(r->link, 0, NOXINET_CMD_REMOVE_INTR, 16, nullptr, &out);
  r->intrRoutine = routine;
  r->intrArg = argument;
  if (routine == nullptr) return error;
  Noxinet_IntrArgs args{reinterpret_cast<Drvr_Word>(L488_intrIntf), reinterpret_cast<Drvr_Word>(r), 0,
                        15};
  error = noxinet_docmd(r->link, 0, NOXINET_CMD_ADD_INTR, 16, &args, &out);
  if (error != 0) {
    r->intrRoutine = nullptr;
    r->intrArg = 0;
    return error;
  }
  return noxinet_docmd(r->link, 0, NOXINET_CMD_SET_INTR, 16, &args, &out);
}
