// The remote driver core: one body of code that serves two driver instances, the raw-socket and
// telnet driver (names prefixed telsock_) and the USB driver (usb_). Each instance has its own
// operation table, its own transport hooks and its own entry points; a handle knows its
// instance, so the table slots and the internal routines are shared.
//
// A transport opens a handle with <prefix>_coreOpenInit, does its own set-up, (sockets only)
// installs its connect callout and finishes with <prefix>_coreOpenComplete. The core calls the
// transport back through the hooks installed with <prefix>_coreSetTransport for everything that
// touches the wire. Every hook receives the caller's handle-locked flag: a hook that blocks must
// first give the handle lock up (<prefix>_coreUnlockHndl with that flag); the core takes it back
// when it needs it.
//
// Waits inside the core (handle lock, actions, all-exit) are bounded by one hour; reaching that
// bound means the lock protocol is broken and is a consistency failure. Waits for an operation
// lock are woken by the operation ahead or by the action that aborts it.
#pragma once
#include "src/noxdrvr/drvrcore/src/drvr.h"
#include "src/oslayer/oslayer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct MemMgr;
struct DrvrCoreInstance;

// The one standard time-out of the core's waits.
constexpr int32_t DRVR_CORE_TIMEOUT_MS = 3600000;
// Validity marker of a live core handle.
constexpr uint32_t DRVR_CORE_MARK = 0x4E4F5844u;

// Connection types given at open.
constexpr int32_t DRVR_CONN_RAW_SOCKET = 2;
constexpr int32_t DRVR_CONN_TELNET = 3;
constexpr int32_t DRVR_CONN_USB = 6;

// Operation-lock sets.
constexpr uint32_t DRVRLOCK_NONE = 0x0;
constexpr uint32_t DRVRLOCK_READ = 0x1;
constexpr uint32_t DRVRLOCK_WRITE = 0x2;
constexpr uint32_t DRVRLOCK_STATCTRL = 0x4;
constexpr uint32_t DRVRLOCK_ALL = 0x7;

// Extra flags of the driver-status word.
constexpr uint32_t DRVRSTATUS_READING = 0x100000;
constexpr uint32_t DRVRSTATUS_WRITING = 0x200000;
constexpr uint32_t DRVRSTATUS_STATCTRL = 0x400000;

// Saved-character flags.
constexpr uint8_t GET_UNGETCHAR_PENDING = 0x01;
constexpr uint8_t GET_NEXTCHAR_PENDING = 0x02;

// USB message-exchange signals and the off state.
constexpr int32_t MEPE_VALID_QUERY = 2;
constexpr int32_t MEPE_EOM_PARSED = 3;
constexpr int32_t MEPE_OFF_ST = 9;
constexpr int32_t MEPE_ORIGIN_PARSER = 4;

// A synchronisation object: tasks that meet an action's state wait until its owner completes it.
struct Drvr_Sync {
  int ownerTask;  // 0 when no action is in progress
  int32_t waitThreadCount;
  inet_SemaphoreHandle syncSem;
};

// What the core asks of a transport. Hooks a transport does not have stay null: an output or
// input hook that is null does nothing and succeeds; the extension hooks are skipped.
struct DrvrTransportOps {
  size_t transportSize;  // bytes of the transport's own part, allocated with the handle

  // Output: append one element (above 255: the message terminator), append a block, send what
  // is buffered (END: the message is complete), abort/clear the abort, drop unsent output.
  int32_t (*outputWord)(Drvr_Handle* h, int16_t value, bool* handleLocked);
  int32_t (*outputBuff)(Drvr_Handle* h, const uint8_t* data, int32_t count, bool* handleLocked);
  int32_t (*outputFlush)(Drvr_Handle* h, bool end, bool* handleLocked);
  int32_t (*outputAbort)(Drvr_Handle* h, int32_t error, bool* handleLocked);
  int32_t (*outputAbortClear)(Drvr_Handle* h, bool* handleLocked);
  int32_t (*outputDiscard)(Drvr_Handle* h, int32_t operation, bool* handleLocked);

  // Input: lend the next piece of received input (bytes, or 16-bit words that may hold
  // pseudo-characters), blocking until there is some or the input is aborted; take a lease back;
  // abort/clear; drop received input; count received elements not yet handed out (sockets).
  int32_t (*inputGetBuffer)(Drvr_Handle* h, const void** start, int32_t* count, bool* isBytes,
                            bool* end, bool* handleLocked);
  int32_t (*inputReleaseBuffer)(Drvr_Handle* h, const void* start, int32_t count, bool isBytes,
                                bool* handleLocked);
  int32_t (*inputAbort)(Drvr_Handle* h, int32_t error, bool* handleLocked);
  int32_t (*inputAbortClear)(Drvr_Handle* h, bool* handleLocked);
  int32_t (*inputDiscard)(Drvr_Handle* h, int32_t operation, bool* handleLocked);
  int32_t (*inputBufCout)(Drvr_Handle* h, int32_t* count, bool* handleLocked);

  // Extensions run twice, phase 1 then phase 0.
  int32_t (*closeDriver)(Drvr_Handle* h, int32_t phase, bool* handleLocked);
  int32_t (*deviceClearExt)(Drvr_Handle* h, int32_t phase, bool* handleLocked);
  int32_t (*resetDriverExt)(Drvr_Handle* h, int32_t phase, bool* handleLocked);
  // Tell the controller that the device requests service, then poll the core.
  int32_t (*serviceRequest)(Drvr_Handle* h, uint8_t statusByte, int32_t* cookie,
                            bool* handleLocked);

  // Sockets/telnet.
  int32_t (*telnetPrompt)(Drvr_Handle* h, const Drvr_CtrlBlock* block);
  int32_t (*telnetEchoMode)(Drvr_Handle* h, const Drvr_CtrlBlock* block, bool* handleLocked);
  int32_t (*getHostname)(Drvr_Handle* h, Drvr_Word* result);
  int32_t (*getIPaddr)(Drvr_Handle* h, Drvr_Word* result);
  int32_t (*getSocketsPortno)(Drvr_Handle* h, Drvr_Word* result);
  int32_t (*getTelnetPrompt)(Drvr_Handle* h, Drvr_Word* result);
  int32_t (*getTelnetEchoMode)(Drvr_Handle* h, Drvr_Word* result);

  // USB. Extensions answer 36 for "taken", 0 for "not mine".
  int32_t (*regFunctionExt)(Drvr_Handle* h, const char* name, Drvr_Routine routine, void* data,
                            int16_t* hap, bool* handleLocked);
  int32_t (*getFunctionExt)(Drvr_Handle* h, const char* name, Drvr_Routine* routine,
                            void** data, bool* handleLocked);
  int32_t (*controlExtension)(Drvr_Handle* h, const Drvr_CtrlBlock* block, Drvr_Word* result,
                              bool firstPass);
  int32_t (*statusExtension)(Drvr_Handle* h, const Drvr_CtrlBlock* block, Drvr_Word* result,
                             bool firstPass);
  int32_t (*returnToLocal)(Drvr_Handle* h, bool* handleLocked);
  int32_t (*getAddressStatus)(Drvr_Handle* h, Drvr_Word* result);
  int32_t (*mepe)(Drvr_Handle* h, int32_t signal, int32_t origin, bool* handleLocked);
  int32_t (*releaseMepeCond)(Drvr_Handle* h, int32_t condition, int32_t origin,
                             bool* handleLocked);
  // The USB serial-poll critical section (handle lock and disabled interrupts); null: the
  // handle lock alone.
  int32_t (*enterSpollCritSect)(Drvr_Handle* h, bool fromInterrupt, bool* handleLocked,
                                int32_t* state);
  int32_t (*exitSpollCritSect)(Drvr_Handle* h, bool fromInterrupt, bool* handleLocked,
                               int32_t* state);
  // Hands an "SRQCNotify" call to the USB notification task; null: called directly.
  int32_t (*queueSrqNotify)(Drvr_Handle* h, Drvr_SRQCNotify routine, int32_t value, void* data,
                            bool fromInterrupt, bool* handleLocked, int32_t* cookie);
  // Clears bits of the transport's pending interrupt-IN status byte (clear-all of the STB).
  void (*clearStatusByteBits)(Drvr_Handle* h, uint8_t bits);
};

// The core's handle. The public head comes first; the transport's part follows the record.
struct DrvrCoreHandle {
  Drvr_Handle head;
  const DrvrCoreInstance* instance;
  const DrvrTransportOps* ops;
  void* transport;  // the transport's part, transportSize bytes, zeroed at open

  int32_t connectionType;
  // Changed under the handle lock; atomic because the validity checks read it without the lock.
  std::atomic<uint32_t> driverState;
  int32_t driverUseCount;
  uint32_t driverExitActions;
  MemMgr* memMgr;
  uint8_t enableRegister;
  uint8_t statusByte;
  int32_t dcasPendingCnt;
  bool disconnectSeen;
  inet_MutexHandle hndlMutex;
  int32_t hndlMutexCnt;
  inet_SemaphoreHandle sigAllExitSem;
  int32_t sigAllExitCnt;
  inet_SemaphoreHandle actionDelaySem;
  int32_t actionDelayCnt;
  int32_t actionRestartCnt;
  inet_SemaphoreHandle rstDrvrDelaySem;
  int32_t rstDrvrDelayCnt;
  int32_t readCurrentOp;
  inet_SemaphoreHandle readOpSem;
  int32_t readWaitCnt;
  int32_t writeCurrentOp;
  inet_SemaphoreHandle writeOpSem;
  int32_t writeWaitCnt;
  int32_t statctrlCurrentOp;
  inet_SemaphoreHandle statctrlOpSem;
  int32_t statctrlWaitCnt;
  uint32_t validityMarker;

  // Notifications and the objects that guard them.
  Drvr_ConnectCallout connectCallout;  // sockets/telnet
  void* connectCalloutData;
  Drvr_Sync* disconnectSync;           // sockets/telnet
  Drvr_DCASNotify dcasNotify;
  void* dcasNotifyData;
  Drvr_Sync* dcasSync;
  Drvr_ErrorNotify errNotify;
  void* errNotifyData;
  Drvr_SRQCNotify srqNotify;
  void* srqNotifyData;
  Drvr_RLCNotify rlcNotify;            // USB from here to deadlockNotifyData
  void* rlcNotifyData;
  Drvr_GETNotify getNotify;
  void* getNotifyData;
  Drvr_UntermNotify untermNotify;
  void* untermNotifyData;
  Drvr_Sync* untermSync;
  Drvr_InterrNotify interrNotify;
  void* interrNotifyData;
  Drvr_Sync* interrSync;
  Drvr_DeadlockNotify deadlockNotify;
  void* deadlockNotifyData;
  void* hapReporter;

  inet_SemaphoreHandle abortedWriteSem;
  bool sigOutputDone;
  int16_t savedNextChar;
  int16_t savedGetChar;
  uint8_t savedCharFlags;
  int16_t savedRelChar;
  const void* getBufferStart;
  int32_t getCountStart;
  int32_t getCount;
  const uint8_t* getBytePtr;
  const int16_t* getWordPtr;
  bool getBufferIsBytes;
  bool getBufferEnd;
  inet_SemaphoreHandle abortedReadSem;
  bool sigInputDone;
  int16_t eofTermChar;
  Drvr_Word userPtr;
  int32_t mepeState;  // USB message-exchange state index (ioc_mepe_off sets MEPE_OFF_ST)
};

inline DrvrCoreHandle* drvrcore_cast(Drvr_Handle* h) { return reinterpret_cast<DrvrCoreHandle*>(h); }
// The transport's part of a core handle.
inline void* drvrcore_transport(Drvr_Handle* h) { return drvrcore_cast(h)->transport; }

// Entry points of one instance. <P>_vectors is its operation table.
#define DRVRCORE_DECLARE_INSTANCE(P)                                                           \
  extern const Drvr_Vectors P##_vectors;                                                      \
  void P##_coreSetTransport(const DrvrTransportOps* ops);                                     \
  Drvr_Handle* P##_coreOpenInit(MemMgr* memMgr, int32_t connectionType, int32_t* error);      \
  int32_t P##_coreOpenComplete(Drvr_Handle* h, int32_t* error);                               \
  Drvr_Handle* P##_openNull();                                                                \
  void P##_coreCloseDrvr(Drvr_Handle* h);                                                     \
  int32_t P##_coreCloseRoutine(Drvr_Handle* h, bool* handleLocked);                           \
  int32_t P##_coreLockHndl(Drvr_Handle* h, int32_t timeoutMs, bool* handleLocked);            \
  int32_t P##_coreUnlockHndl(Drvr_Handle* h, bool* handleLocked);                             \
  int32_t P##_coreReportError(Drvr_Handle* h, int32_t* current, int32_t operation,            \
                              int32_t* prior, const char* routine, const char* file,          \
                              int32_t line, bool fromInterrupt, bool* handleLocked);          \
  int32_t P##_coreDriverStateError(Drvr_Handle* h);                                           \
  int32_t P##_coreEnterDriver(Drvr_Handle* h, uint32_t operlocks, int32_t operation,          \
                              bool* handleLocked);                                            \
  void P##_coreExitDriver(Drvr_Handle* h, uint32_t operlocks, int32_t operation,              \
                          int32_t* error, bool* handleLocked);                                \
  int32_t P##_coreStartDrvrAction(Drvr_Handle* h, uint32_t action, uint32_t waitMask,         \
                                  uint32_t errMask, bool noWait, int32_t operation,           \
                                  bool* handleLocked);                                        \
  int32_t P##_coreEndDrvrAction(Drvr_Handle* h, uint32_t action, int32_t operation,           \
                                bool* handleLocked);                                          \
  int32_t P##_coreAbortInputOutput(Drvr_Handle* h, int32_t error, bool abortIn, bool waitIn,  \
                                   bool discardIn, bool clearIn, bool abortOut, bool waitOut, \
                                   bool discardOut, bool clearOut, int32_t operation,         \
                                   bool* handleLocked);                                       \
  int32_t P##_coreDevclrReport(Drvr_Handle* h, bool lockFirst);                               \
  int32_t P##_coreSpollRequest(Drvr_Handle* h, uint8_t* statusByte, bool fromInterrupt,       \
                               bool* handleLocked);                                           \
  int32_t P##_coreInternalSpollSet(Drvr_Handle* h, uint8_t bits, bool fromInterrupt,          \
                                   int32_t operation, bool* handleLocked);                    \
  int32_t P##_coreInternalSpollClear(Drvr_Handle* h, uint8_t bits, bool fromInterrupt,        \
                                     int32_t operation, bool* handleLocked);                  \
  int32_t P##_coreStartSync(Drvr_Handle* h, Drvr_Sync* sync, bool* handleLocked);             \
  int32_t P##_coreCompleteSync(Drvr_Handle* h, Drvr_Sync* sync, bool* handleLocked);

DRVRCORE_DECLARE_INSTANCE(telsock)
DRVRCORE_DECLARE_INSTANCE(usb)

// Sockets/telnet only: the connect callout (called at once with 1), the disconnect action.
int32_t telsock_coreConnectCallout(Drvr_Handle* h, Drvr_ConnectCallout callout, void* data);
int32_t telsock_coreDisconnectDrvr(Drvr_Handle* h, bool deferred, bool* handleLocked);
