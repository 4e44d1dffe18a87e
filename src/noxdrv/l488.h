// L488: GPIB controller operations (write, read, serial poll, clear, trigger, remote, local,
// lockout, pass control, line control) on a session of the LAN instrument. A session is the
// instrument itself ("inst0", LAN_INST) or the emulated interface ("qxib7", with or without a
// device address). Interface sessions, and instrument sessions once the entry has an emulated
// bus, express every operation as bus commands and line changes and act on the instrument only
// through the outcomes the bus reports; instrument sessions without a bus call the link directly.
//
// Parameter errors give 5 before anything is sent; operations that need the emulated bus, the
// controller in charge or the system controller give 8; an absent listener or talker waits the
// whole time-out and gives 15. Time-outs are milliseconds and go on to the link. Results are
// driver error numbers.
#pragma once
#include <cstdint>

#include "src/noxdrv/noxinet.h"

struct L488Record;

// Reasons of L488_readBytes (and of the instrument transaction's reason word).
constexpr uint32_t L488_REASON_END = 1;
constexpr uint32_t L488_REASON_COUNT = 2;
constexpr uint32_t L488_REASON_CHAR = 4;

// Write modes.
constexpr int32_t L488_WRITE_PLAIN = 0;
constexpr int32_t L488_WRITE_END = 1;
constexpr int32_t L488_WRITE_COMMAND = 2;

// Interface interrupt reasons.
constexpr uint32_t L488_INTR_CONTROL_RECEIVED = 1;
constexpr uint32_t L488_INTR_CONTROL_GIVEN = 2;
constexpr uint32_t L488_INTR_TRIGGERED = 4;
constexpr uint32_t L488_INTR_IFC = 8;

// Action masks.
constexpr uint32_t L488_ACT_TRIGGER = 0x0001;
constexpr uint32_t L488_ACT_CLEAR = 0x0002;
constexpr uint32_t L488_ACT_REMLOC = 0x0004;
constexpr uint32_t L488_ACT_CONTROL = 0x0008;
constexpr uint32_t L488_ACT_CTRL_TRIGGER = 0x0100;
constexpr uint32_t L488_ACT_CTRL_CONTROL = 0x0800;
constexpr uint32_t L488_ACT_ALL = 0xFFFF;

using L488_SrqRoutine = void (*)(Drvr_Word argument);
using L488_IntrRoutine = void (*)(uint32_t reason, Drvr_Word argument);

struct L488Ops {
  int32_t (*writeBytes)(L488Record*, int32_t, const uint8_t*, uint32_t*, uint32_t*, int32_t);
  int32_t (*readBytes)(L488Record*, int32_t, uint8_t*, uint32_t*, uint32_t*, int32_t);
  int32_t (*gotoStandby)(L488Record*);
  int32_t (*addressBus)(L488Record*, int32_t, int32_t, int32_t, int32_t, int32_t);
  int32_t (*getStatusByte)(L488Record*, int32_t, int32_t, int32_t, uint8_t*);
  int32_t (*goToLocal)(L488Record*, int32_t, int32_t, int32_t);
  int32_t (*selectedDeviceClear)(L488Record*, int32_t, int32_t, int32_t);
  int32_t (*groupExecuteTrigger)(L488Record*, int32_t, int32_t, int32_t);
  int32_t (*remote)(L488Record*, int32_t, int32_t, int32_t);
  int32_t (*localLockout)(L488Record*, int32_t);
  int32_t (*deviceClear)(L488Record*, int32_t);
  int32_t (*lineIFC)(L488Record*);
  int32_t (*lineREN)(L488Record*, int32_t);
  int32_t (*lineATN)(L488Record*, int32_t);
  int32_t (*passControl)(L488Record*, int32_t, int32_t);
  int32_t (*systemController)(L488Record*, int32_t);
  void* unused1;
  void* unused2;
  uint32_t (*busStatus)(L488Record*);
  uint32_t (*addressStatus)(L488Record*);
  uint32_t (*myAddressQuery)(L488Record*);
  uint32_t (*systemControllerQuery)(L488Record*);
  uint32_t (*activeControllerQuery)(L488Record*);
  int32_t (*close)(L488Record*);
  int32_t (*registerSRQ)(L488Record*, L488_SrqRoutine, Drvr_Word);
  int32_t (*registerINTR)(L488Record*, L488_IntrRoutine, Drvr_Word);
};

struct L488Record {
  L488Ops ops;
  uint8_t myAddress;
  Drvr_Word srqArg;
  Drvr_Word intrArg;
  L488_SrqRoutine srqRoutine;
  L488_IntrRoutine intrRoutine;
  MemMgr* memMgr;
  int8_t deviceAddress;
  int32_t index;
  int32_t busAddress;
  int32_t sessType;
  inet_MutexHandle tableMutex;
  Noxinet_Link* link;
  int32_t controllerOutcome;
  int32_t deviceOutcome;
};

L488Record* L488_open(const char* name, int32_t myAddress, int32_t deviceAddress,
                      MemMgr** memMgr, Drvr_Word* word, int32_t* index, int32_t* busAddress,
                      int32_t* sessType, int32_t* error);
int32_t L488_close(L488Record* r);
int32_t L488_writeBytes(L488Record* r, int32_t timeout, const uint8_t* bytes, uint32_t* count,
                        uint32_t* reason, int32_t endMode);
int32_t L488_readBytes(L488Record* r, int32_t timeout, uint8_t* buffer, uint32_t* count,
                       uint32_t* reason, int32_t termChar);
int32_t L488_gotoStandby(L488Record* r);
int32_t L488_addressBus(L488Record* r, int32_t timeout, int32_t talk, int32_t talkSecondary,
                        int32_t listen, int32_t listenSecondary);
int32_t L488_getStatusByte(L488Record* r, int32_t timeout, int32_t address, int32_t secondary,
                           uint8_t* statusByte);
int32_t L488_goToLocal(L488Record* r, int32_t timeout, int32_t address, int32_t secondary);
int32_t L488_selectedDeviceClear(L488Record* r, int32_t timeout, int32_t address,
                                 int32_t secondary);
int32_t L488_groupExecuteTrigger(L488Record* r, int32_t timeout, int32_t address,
                                 int32_t secondary);
int32_t L488_remote(L488Record* r, int32_t timeout, int32_t address, int32_t secondary);
int32_t L488_localLockout(L488Record* r, int32_t timeout);
int32_t L488_deviceClear(L488Record* r, int32_t timeout);
int32_t L488_lineIFC(L488Record* r);
int32_t L488_lineREN(L488Record* r, int32_t assert);
int32_t L488_lineATN(L488Record* r, int32_t assert);
int32_t L488_passControl(L488Record* r, int32_t timeout, int32_t address);
int32_t L488_systemController(L488Record* r, int32_t flag);
uint32_t L488_busStatus(L488Record* r);
uint32_t L488_addressStatus(L488Record* r);
uint32_t L488_myAddressQuery(L488Record* r);
uint32_t L488_systemControllerQuery(L488Record* r);
uint32_t L488_activeControllerQuery(L488Record* r);
int32_t L488_registerSRQ(L488Record* r, L488_SrqRoutine routine, Drvr_Word argument);
int32_t L488_registerINTR(L488Record* r, L488_IntrRoutine routine, Drvr_Word argument);
int32_t L488_setMyAddress(L488Record* r, int32_t address);
int32_t L488_9914_T1Delay(L488Record* r, int32_t delay);
int32_t L488_instrTransaction(L488Record* r, int32_t timeout, Noxinet_Transaction* request,
                              int32_t size);

// Bus helpers (the operations above are built from them).
int32_t L488_ATNlineCntrl(L488Record* r, int32_t timeout, int32_t assert, uint32_t mask);
int32_t L488_RENlineCntrl(L488Record* r, int32_t timeout, int32_t assert, uint32_t mask);
int32_t L488_sendCmd(L488Record* r, int32_t timeout, const uint8_t* bytes, uint32_t count,
                     uint32_t* sent, int32_t releaseATN, uint32_t mask);
int32_t L488_talkListenAddress(L488Record* r, int32_t timeout, int32_t talk,
                               int32_t talkSecondary, int32_t listen, int32_t listenSecondary,
                               int32_t releaseATN, uint32_t mask);
int32_t L488_qxibEmulActions(L488Record* r, int32_t timeout, int32_t deviceOutcome,
                             int32_t controllerOutcome, uint32_t mask);
int32_t L488_qxibIntfIntr(L488Record* r, uint32_t reason);
