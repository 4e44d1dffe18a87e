// t488: the internal-instrument driver of the vrim library. Its entry table turns library calls
// on a session into device-level 488 operations; a handler thread per session with handlers
// calls the user's SRQ and interrupt handlers, one at a time over all sessions under the
// interrupt lock, and holds them while the library has interrupts off.
//
// Results are vrim codes; device-level codes pass through unchanged, failures of this driver's
// own locks, events and threads are 18. Process-wide objects are made by the first open and
// never deleted.
#pragma once
#include <atomic>
#include <cstdint>

#include "src/vrim/src/o_qxrtvma/vmaivrim.h"

using Qxinst_SrqHandler = void (*)(void* arg);
using Qxinst_IntrHandler = void (*)(void* arg, int32_t reason, int32_t value);

struct Vrim_LibCallbacks {
  void (*informIntrOnOff)(Vrim_IntrProc routine, int32_t on);
  void (*whatIsIntr)(int32_t* state);
  void (*log)(const char* text);
};

struct Vrim_DriverEntries {
  int32_t (*open)(const char* interfaceName, int32_t address, int32_t secondary, int32_t third,
                  const char* symbolicName, const char* remainder, lu_info* info, void** session);
  int32_t (*close)(void* session);
  int32_t (*write)(void* session, uint32_t flags, uint32_t timeout, const uint8_t* buffer,
                   int32_t count, int32_t* written);
  int32_t (*read)(void* session, uint32_t flags, uint32_t timeout, uint8_t termChar,
                  uint8_t* buffer, int32_t size, int32_t* count, int32_t* reason);
  int32_t (*cmd)(void* session, uint32_t flags, uint32_t timeout, int32_t command,
                 int32_t argSize, int32_t resultSize, void* data);
  void* map;
  void* unmap;
  int32_t (*lock)(void* session, uint32_t flags, uint32_t timeout);
  int32_t (*unlock)(void* session);
  int32_t (*onsrq)(void* session, Qxinst_SrqHandler handler, void* arg);
  int32_t (*onintr)(void* session, Qxinst_IntrHandler handler, void* arg);
  int32_t (*setintr)(void* session, int32_t condition, int32_t value);
  void (*setcallbacks)(const Vrim_LibCallbacks* table);
  int32_t (*abort)(void* session);
};

struct Os_LockingSemaphore;
struct Qxinst_Session {
  int32_t interfaceIndex;
  int32_t sessionIndex;
  int32_t lu;
  std::atomic<inet_ThreadHandle> handlerThread;
  inet_EventHandle threadStarted;
  void* intrArg;
  void* srqArg;
  Qxinst_IntrHandler intrHandler;
  Qxinst_SrqHandler srqHandler;
  uint8_t intrEnable;
  int8_t address;
  uint8_t secondary;
  Os_LockingSemaphore* sessionLock;
};

// Driver command codes.
enum : int32_t {
  QXINST_CLEAR = 0, QXINST_TRIGGER = 1, QXINST_XTRIG = 2, QXINST_READSTB = 3,
  QXINST_INTFTYPE = 6, QXINST_SESSTYPE = 7, QXINST_DEVADDR = 8, QXINST_LU = 9, QXINST_LOCAL = 10,
  QXINST_REMOTE = 11, QXINST_NOP = 12, QXINST_GATEWAYTYPE = 13, QXINST_SETSTB = 14,
  QXINST_VERSION = 15, QXINST_BLOCKMODE = 0x14, QXINST_TRANSACTION = 0x1001,
  QXINST_GPIB_SENDCMD = 0x20000, QXINST_GPIB_BUSSTATUS, QXINST_GPIB_ATN, QXINST_GPIB_REN,
  QXINST_GPIB_PASSCTL, QXINST_GPIB_PPOLL, QXINST_GPIB_PPOLLCONFIG, QXINST_GPIB_LLO = 0x20008,
  QXINST_GPIB_BUSADDR = 0x2000A, QXINST_GPIB_PPOLLRESP, QXINST_GPIB_GETT1, QXINST_GPIB_SETT1,
  QXINST_GPIB_PULSEIFC = 0x2000F, QXINST_GATEWAYHOST = 0x60002,
};

void qxinst_getentry(Vrim_DriverEntries* table, lu_info* info);
int32_t qxinst_open(const char* interfaceName, int32_t address, int32_t secondary, int32_t third,
                    const char* symbolicName, const char* remainder, lu_info* info,
                    void** session);
int32_t qxinst_close(void* session);
int32_t qxinst_write(void* session, uint32_t flags, uint32_t timeout, const uint8_t* buffer,
                     int32_t count, int32_t* written);
int32_t qxinst_read(void* session, uint32_t flags, uint32_t timeout, uint8_t termChar,
                    uint8_t* buffer, int32_t size, int32_t* count, int32_t* reason);
int32_t qxinst_cmd(void* session, uint32_t flags, uint32_t timeout, int32_t command,
                   int32_t argSize, int32_t resultSize, void* data);
int32_t qxinst_lock(void* session, uint32_t flags, uint32_t timeout);
int32_t qxinst_unlock(void* session);
int32_t qxinst_onsrq(void* session, Qxinst_SrqHandler handler, void* arg);
int32_t qxinst_onintr(void* session, Qxinst_IntrHandler handler, void* arg);
int32_t qxinst_setintr(void* session, int32_t condition, int32_t value);
void qxinst_setcallbacks(const Vrim_LibCallbacks* table);
int32_t qxinst_abort(void* session);
void qxinst_intrOnOff(int32_t on);
void putlog(const char* text, int32_t number);
