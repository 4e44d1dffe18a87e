// The emulated GPIB bus of the LAN instrument's interface session: the IEEE 488.1 interface
// functions of two parties, the controller (the L488 client) and the instrument, on one bus that
// exists only as this record. Bus commands and line changes go in; outcomes (what the instrument
// or the controller must do) come out in a result word per side.
//
// One record per driver entry, made by the first link that opens the interface with a controller
// address and shared by every later link; it is freed with the entry. The state functions never
// fail and take no lock: the caller holds the entry's sharedMutex (qxibEmul_open takes it itself).
#pragma once
#include <cstdint>

#include "framework/memmgr.h"

struct InetDriverEntry;
struct Noxinet_Link;

// Interface function states.
enum : uint8_t {
  QX_TIDS = 1, QX_TADS = 2, QX_TACS = 3, QX_SPAS = 4,
  QX_SPIS = 0x11, QX_SPMS = 0x12,
  QX_LIDS = 0x21, QX_LADS = 0x22, QX_LACS = 0x23,
  QX_LOCS = 0x41, QX_LWLS = 0x42, QX_REMS = 0x43, QX_RWLS = 0x44,
  QX_DCIS = 0x51, QX_DTIS = 0x61,
  QX_CIDS = 0x71, QX_CADS = 0x72, QX_CACS = 0x73,
  QX_NOT_SYSCTRL = 0x81, QX_SYSCTRL = 0x82,
};

// Address-status bits (the GPIB chip's layout) and bus-line bits.
constexpr uint8_t QX_AS_REM = 0x80, QX_AS_LLO = 0x40, QX_AS_ATN = 0x20, QX_AS_LADS = 0x04,
                  QX_AS_TADS = 0x02;
constexpr uint8_t QX_LINE_ATN = 0x80, QX_LINE_DAV = 0x40, QX_LINE_NDAC = 0x20,
                  QX_LINE_NRFD = 0x10, QX_LINE_SRQ = 0x04, QX_LINE_REN = 0x01;

// Line-change signals.
constexpr int32_t QX_SIG_ATN_TRUE = 18, QX_SIG_ATN_FALSE = 19, QX_SIG_IFC = 21,
                  QX_SIG_REN_TRUE = 22, QX_SIG_REN_FALSE = 23, QX_SIG_RTL = 24;

// Outcomes.
enum : int32_t {
  QX_OUT_NONE = 0,
  QX_OUT_LOCS_REMS = 1, QX_OUT_LOCS_LWLS = 2, QX_OUT_REMS_LOCS = 3, QX_OUT_REMS_RWLS = 4,
  QX_OUT_LWLS_RWLS = 5, QX_OUT_RWLS_LWLS = 6, QX_OUT_LWLS_LOCS = 7, QX_OUT_RWLS_LOCS = 8,
  QX_OUT_CLEAR = 9, QX_OUT_TRIGGER = 11, QX_OUT_SPAS = 12, QX_OUT_CTRL_IDLE = 13,
  QX_OUT_CTRL_RECEIVED = 14,
};

constexpr int32_t QX_CONTROLLER = 1;
constexpr int32_t QX_DEVICE = 2;

struct QxibEmulInterface {
  uint8_t talker;
  uint8_t serialPollMode;
  uint8_t listener;
  uint8_t remoteLocal;
  uint8_t deviceClear;
  uint8_t deviceTrigger;
  uint8_t controller;
  uint8_t systemController;
  uint8_t addressStatus;
  uint8_t busLines;
};

struct QxibEmulBus {
  QxibEmulInterface controllerSide;
  QxibEmulInterface deviceSide;
  uint32_t controllerAddress;
  uint32_t deviceAddress;
  InetDriverEntry* entry;
};

// Fresh bus state of both sides (the record's initialisation, usable on any record).
void qxibEmul_init(QxibEmulBus* bus, uint32_t controllerAddress, uint32_t deviceAddress,
                   InetDriverEntry* entry);

int32_t qxibEmul_open(Noxinet_Link* link, uint32_t controllerAddress, uint32_t deviceAddress);
int32_t qxibEmul_setMyAddress(Noxinet_Link* link, uint32_t address);
int32_t qxibEmul_Needed(Noxinet_Link* link);
void qxibEmul_close(InetDriverEntry* entry, MemMgr* memMgr);
int32_t qxibEmul_parseCmd(Noxinet_Link* link, uint8_t command, int32_t* deviceResult,
                          int32_t* controllerResult);
int32_t qxibEmul_parseSignal(Noxinet_Link* link, int32_t signal, int32_t* deviceResult,
                             int32_t* controllerResult);
void qxibEmul_DavNdacNrfd(Noxinet_Link* link, int32_t actionError);
uint8_t qxibEmul_busStatus(Noxinet_Link* link);

// The record-level forms the link forms call (the bus record of the link).
int32_t qxibEmul_busCmd(QxibEmulBus* bus, uint8_t command, int32_t* deviceResult,
                        int32_t* controllerResult);
int32_t qxibEmul_busSignal(QxibEmulBus* bus, int32_t signal, int32_t* deviceResult,
                           int32_t* controllerResult);
void qxibEmul_busLines(QxibEmulBus* bus, int32_t actionError);

void qxibEmul_TalkerState(QxibEmulBus* bus, int32_t side, int32_t event, int32_t* result);
void qxibEmul_ListenerState(QxibEmulBus* bus, int32_t side, int32_t event, int32_t* result);
void qxibEmul_RemLocState(QxibEmulBus* bus, int32_t side, int32_t event, int32_t* result);
void qxibEmul_DevClrState(QxibEmulBus* bus, int32_t side, int32_t event, int32_t* result);
void qxibEmul_DevTrigState(QxibEmulBus* bus, int32_t side, int32_t event, int32_t* result);
void qxibEmul_CntrlrState(QxibEmulBus* bus, int32_t side, int32_t event, int32_t* result);
