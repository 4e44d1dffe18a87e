// Inside the driver core: the instance record, the shared routines (without the instance
// prefix) and the reporting helpers. Only the core's own sources include this.
#pragma once
#include "src/noxdrvr/drvrcore/src/drvrcore.h"
#include "src/usb/usbhist.h"

enum DrvrCoreFile { kFileOpen, kFileUtil, kFilePuts, kFileGets, kFileCtrl, kFileStat, kFileSpol,
                    kFileCount };

struct DrvrCoreInstance {
  const char* prefix;  // "telsock" or "usb"
  bool usb;
  const Drvr_Vectors* vectors;
  const char* files[kFileCount];  // source paths printed in reports
  const DrvrTransportOps* ops;    // installed by the transport
};

extern DrvrCoreInstance telsockInstance;
extern DrvrCoreInstance usbInstance;

namespace drvrcore {

using H = DrvrCoreHandle;

inline H* C(Drvr_Handle* h) { return drvrcore_cast(h); }
inline Drvr_Handle* D(H* h) { return &h->head; }
inline bool isUsb(const H* h) { return h->instance->usb; }
const char* srcFile(const H* h, DrvrCoreFile file);
// The USB instance records its steps in the USB trace history.
inline void usbTrace(const H* h, const char* text) {
  if (h && isUsb(h)) hist_add(text);
}
inline void usbTracex(const H* h, const char* text, uint32_t value) {
  if (h && isUsb(h)) hist_addx(text, value);
}

// State masks of the entry check, the read and write checks and the release.
constexpr uint32_t kEntryBlockMask = 0x10105;  // closed, closing, eof, reset
constexpr uint32_t kReadCheckMask = 0x600CA;
constexpr uint32_t kReadLoopMask = 0x701CF;
constexpr uint32_t kWriteCheckMask = 0x800EA;
constexpr uint32_t kReleaseMask = 0xE8;          // DCAS and the three conditions

bool isValid(const H* h);
inline bool isValid(Drvr_Handle* h) { return isValid(C(h)); }

// Error reporting.
int32_t coreReportError(H* h, int32_t* current, int32_t operation, int32_t* prior,
                        const char* routine, const char* file, int32_t line, bool fromInterrupt);
void coreReturnPriorityError(const int32_t* current, int32_t* accumulated);
int32_t coreDriverStateError(H* h);
int32_t coreDriverStatus(H* h, bool clear, uint32_t* status);
int32_t coreReportErrorMsg(H* h, int32_t* current, int32_t operation, int32_t* prior,
                           const char* routine, const char* file, int32_t line, bool standardForm,
                           bool fromInterrupt, const char* format, ...);

// Handle lock, syncs, operation locks, entry and exit.
int32_t coreLockHndl(H* h, int32_t timeoutMs, bool* handleLocked);
int32_t coreUnlockHndl(H* h, bool* handleLocked);
// Takes the handle lock for one hour if the flag says it is not held; reports a failure for
// `operation` under `routine` (a time-out is a consistency failure). Returns the failure.
int32_t ensureLocked(H* h, bool* handleLocked, int32_t operation, const char* routine,
                     DrvrCoreFile file, int32_t line);
// OS wrappers: a null mutex or semaphore gives DRVR_ERR_INVALID_HANDLE.
inet_MutexHandle coreCreateMutex(const char* name, int32_t* error);
int32_t coreDestroyMutex(inet_MutexHandle mutex);
int32_t coreLockMutex(inet_MutexHandle mutex, int32_t timeoutMs);
int32_t coreUnlockMutex(inet_MutexHandle mutex);
inet_SemaphoreHandle coreCreateSemaphore(const char* name, int32_t initialCount, int32_t* error);
int32_t coreDestroySemaphore(inet_SemaphoreHandle sem);
int32_t coreWaitSemaphore(inet_SemaphoreHandle sem, int32_t timeoutMs);
int32_t coreReleaseSemaphore(inet_SemaphoreHandle sem, int32_t count);
int32_t coreSleep(int32_t ms);
int32_t coreCreateHndlLock(H* h);
Drvr_Sync* coreCreateSync(H* h, int32_t* error);
int32_t coreStartSync(H* h, Drvr_Sync* sync, bool* handleLocked);
int32_t coreCompleteSync(H* h, Drvr_Sync* sync, bool* handleLocked);
int32_t coreWaitSync(H* h, Drvr_Sync* sync, int32_t timeoutMs, bool* handleLocked);
int32_t coreDestroySync(H* h, Drvr_Sync* sync);
int32_t coreLockOper(H* h, uint32_t operlocks, int32_t operation, bool* handleLocked);
int32_t coreUnlockOper(H* h, uint32_t operlocks, int32_t operation, bool* handleLocked);
int32_t coreEnterDriver(H* h, uint32_t operlocks, int32_t operation, bool* handleLocked);
void coreExitDriver(H* h, uint32_t operlocks, int32_t operation, int32_t* error,
                    bool* handleLocked);
int32_t coreWaitAllExitDriver(H* h, int32_t operation, bool* handleLocked);
int32_t coreDestroyHndlLock(H* h, int32_t operation, bool* handleLocked);
int32_t coreEnterSpollCritSect(H* h, bool fromInterrupt, bool* handleLocked, int32_t* state);
int32_t coreExitSpollCritSect(H* h, bool fromInterrupt, bool* handleLocked, int32_t* state);

// Open, registration, close.
Drvr_Handle* coreOpenInit(DrvrCoreInstance* inst, MemMgr* memMgr, int32_t connectionType,
                          int32_t* error);
int32_t coreOpenComplete(H* h, int32_t* error);
// Sockets/telnet: stores the callout and calls it at once with 1 (connected).
int32_t coreConnectCallout(H* h, Drvr_ConnectCallout callout, void* data);
Drvr_Handle* openNull(DrvrCoreInstance* inst);
int16_t coreRegisterHandle(Drvr_Handle* h, const char* name, void* value);
void* coreGetHandle(Drvr_Handle* h, const char* name);
int16_t coreRegisterFunction(Drvr_Handle* h, const char* name, Drvr_Routine routine, void* data);
Drvr_Routine coreGetFunction(Drvr_Handle* h, const char* name, void** data);
void coreCloseDrvr(Drvr_Handle* h);
int32_t coreCloseRoutine(H* h, bool* handleLocked);

// Actions.
int32_t coreStartDrvrAction(H* h, uint32_t action, uint32_t waitMask, uint32_t errMask,
                            bool noWait, int32_t operation, bool* handleLocked);
int32_t coreEndDrvrAction(H* h, uint32_t action, int32_t operation, bool* handleLocked);
// Waits until no action that waited earlier is queued or restarting; returns with the handle
// lock held.
int32_t coreWaitDelayedActions(H* h, int32_t operation, bool* handleLocked);
int32_t abortInputOutput(H* h, int32_t reason, bool abortIn, bool waitIn, bool discardIn,
                         bool clearIn, bool abortOut, bool waitOut, bool discardOut,
                         bool clearOut, int32_t operation, bool* handleLocked);
int32_t coreDevclrReport(H* h, bool lockFirst);
int32_t coreDevclrRelease(H* h, bool* handleLocked);
int32_t coreEOFterminate(H* h);
int32_t coreDisconnectDrvr(H* h, bool deferred, bool* handleLocked);
int32_t coreResetDriver(H* h, int16_t termChar);

// Output.
void corePutChar(Drvr_Handle* h, int16_t value);
void corePutBlock(Drvr_Handle* h, const uint8_t* data, int32_t count);
void corePutBlockUnbuff(Drvr_Handle* h, const uint8_t* data, int32_t count);
void corePutCall(Drvr_Handle* h, void (*routine)(void*), void* argument);
void corePutWait(Drvr_Handle* h);
int32_t corePutFlush(H* h, int32_t operation, bool end, bool* handleLocked);
int32_t abortOutput(H* h, int32_t error, bool waitForWriter, int32_t operation,
                    bool* handleLocked);
int32_t coreCheckAbortedWrite(H* h);
int32_t clearAbortOutput(H* h, int32_t operation, bool* handleLocked);
int32_t coreDiscardOutput(H* h, int32_t operation, bool* handleLocked);

// Input.
int16_t coreGetChar(Drvr_Handle* h);
void coreUngetChar(Drvr_Handle* h);
int32_t coreGetBlock(Drvr_Handle* h, uint8_t* destination, int32_t count);
int32_t coreAbortInput(H* h, int32_t error, bool waitForReader, int32_t operation,
                       bool* handleLocked);
int32_t coreCheckAbortedRead(H* h);
int32_t coreClearAbortInput(H* h, int32_t operation, bool* handleLocked);
int32_t coreDiscardInput(H* h, int32_t operation, bool* handleLocked);
int32_t coreInputCount(H* h, int32_t* count, bool* handleLocked);

// Control and status.
int32_t coreControl(Drvr_Handle* h, const Drvr_CtrlBlock* block);
Drvr_Word coreStatus(Drvr_Handle* h, const Drvr_CtrlBlock* block);

// Serial poll.
void coreSpollSet(Drvr_Handle* h, uint8_t bits);
void coreSpollClear(Drvr_Handle* h, uint8_t bits);
uint8_t coreSpollRead(Drvr_Handle* h);
void coreSpollEnSet(Drvr_Handle* h, uint8_t enable);
uint8_t coreSpollEnRead(Drvr_Handle* h);
int32_t coreInternalSpollSet(H* h, uint8_t bits, bool fromInterrupt, int32_t operation,
                             bool* handleLocked);
int32_t coreInternalSpollClear(H* h, uint8_t bits, bool fromInterrupt, int32_t operation,
                               bool* handleLocked);
int32_t coreSpollRequest(H* h, uint8_t* statusByte, bool fromInterrupt, bool* handleLocked);

}  // namespace drvrcore

// Reporting from inside the core, with this source position.
#define DC_REPORT(h, errVar, op, priorPtr, routine)                                    \
  ::drvrcore::coreReportError((h), &(errVar), (op), (priorPtr), (routine),             \
                              ::drvrcore::srcFile((h), kThisFile), __LINE__, false)
// Reports errVar (if it is an unreported error) and merges it into accVar.
#define DC_REPORT_MERGE(h, errVar, op, accVar, routine)                                \
  do {                                                                                 \
    if ((errVar) != 0) DC_REPORT((h), (errVar), (op), &(accVar), (routine));           \
  } while (0)
#define DC_CHECK(h, cond)                                                              \
  do {                                                                                 \
    if (!(cond)) inet_assertFailed(#cond, ::drvrcore::srcFile((h), kThisFile), __LINE__); \
  } while (0)
