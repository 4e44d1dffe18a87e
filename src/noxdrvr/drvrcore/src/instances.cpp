// The two instances of the driver core: their operation tables, source paths and entry points.
#include "src/noxdrvr/drvrcore/src/core_internal.h"

using namespace drvrcore;

namespace {
Drvr_Handle* telsockOpenNullSlot();
Drvr_Handle* usbOpenNullSlot();
}  // namespace

#define DRVRCORE_VECTORS(openSlot)                                                             \
  {openSlot, coreCloseDrvr, coreGetChar, coreUngetChar, coreGetBlock, corePutChar,             \
   corePutBlock, corePutBlockUnbuff, corePutCall, corePutWait, coreControl, coreStatus,        \
   coreSpollSet, coreSpollClear, coreSpollRead, coreSpollEnSet, coreSpollEnRead}

const Drvr_Vectors telsock_vectors = DRVRCORE_VECTORS(telsockOpenNullSlot);
const Drvr_Vectors usb_vectors = DRVRCORE_VECTORS(usbOpenNullSlot);

DrvrCoreInstance telsockInstance{
    "telsock", false, &telsock_vectors,
    {"../drvrcore/src/open", "../drvrcore/src/util", "../drvrcore/src/puts",
     "../drvrcore/src/gets", "../drvrcore/src/ctrl", "../drvrcore/src/stat",
     "../drvrcore/src/spol"},
    nullptr};

DrvrCoreInstance usbInstance{
    "usb", true, &usb_vectors,
    {"src/noxdrvr/drvrcore/src/open", "src/noxdrvr/drvrcore/src/util",
     "src/noxdrvr/drvrcore/src/puts", "src/noxdrvr/drvrcore/src/gets",
     "src/noxdrvr/drvrcore/src/ctrl", "src/noxdrvr/drvrcore/src/stat",
     "src/noxdrvr/drvrcore/src/spol"},
    nullptr};

namespace {
Drvr_Handle* telsockOpenNullSlot() { return openNull(&telsockInstance); }
Drvr_Handle* usbOpenNullSlot() { return openNull(&usbInstance); }
}  // namespace

#define DRVRCORE_DEFINE_INSTANCE(P, INST)                                                      \
  void P##_coreSetTransport(const DrvrTransportOps* ops) { INST.ops = ops; }                  \
  Drvr_Handle* P##_coreOpenInit(MemMgr* memMgr, int32_t connectionType, int32_t* error) {     \
    return coreOpenInit(&INST, memMgr, connectionType, error);                                \
  }                                                                                           \
  int32_t P##_coreOpenComplete(Drvr_Handle* h, int32_t* error) {                              \
    return coreOpenComplete(C(h), error);                                                     \
  }                                                                                           \
  Drvr_Handle* P##_openNull() { return openNull(&INST); }                                     \
  void P##_coreCloseDrvr(Drvr_Handle* h) { coreCloseDrvr(h); }                                \
  int32_t P##_coreCloseRoutine(Drvr_Handle* h, bool* handleLocked) {                          \
    return coreCloseRoutine(C(h), handleLocked);                                              \
  }                                                                                           \
  int32_t P##_coreLockHndl(Drvr_Handle* h, int32_t timeoutMs, bool* handleLocked) {           \
    return coreLockHndl(C(h), timeoutMs, handleLocked);                                       \
  }                                                                                           \
  int32_t P##_coreUnlockHndl(Drvr_Handle* h, bool* handleLocked) {                            \
    return coreUnlockHndl(C(h), handleLocked);                                                \
  }                                                                                           \
  int32_t P##_coreReportError(Drvr_Handle* h, int32_t* current, int32_t operation,            \
                              int32_t* prior, const char* routine, const char* file,          \
                              int32_t line, bool fromInterrupt, bool*) {                      \
    return coreReportError(h ? C(h) : nullptr, current, operation, prior, routine, file, line, \
                           fromInterrupt);                                                    \
  }                                                                                           \
  int32_t P##_coreDriverStateError(Drvr_Handle* h) { return coreDriverStateError(C(h)); }     \
  int32_t P##_coreEnterDriver(Drvr_Handle* h, uint32_t operlocks, int32_t operation,          \
                              bool* handleLocked) {                                           \
    return coreEnterDriver(C(h), operlocks, operation, handleLocked);                         \
  }                                                                                           \
  void P##_coreExitDriver(Drvr_Handle* h, uint32_t operlocks, int32_t operation,              \
                          int32_t* error, bool* handleLocked) {                               \
    coreExitDriver(C(h), operlocks, operation, error, handleLocked);                          \
  }                                                                                           \
  int32_t P##_coreStartDrvrAction(Drvr_Handle* h, uint32_t action, uint32_t waitMask,         \
                                  uint32_t errMask, bool noWait, int32_t operation,           \
                                  bool* handleLocked) {                                       \
    return coreStartDrvrAction(C(h), action, waitMask, errMask, noWait, operation,            \
                               handleLocked);                                                 \
  }                                                                                           \
  int32_t P##_coreEndDrvrAction(Drvr_Handle* h, uint32_t action, int32_t operation,           \
                                bool* handleLocked) {                                         \
    return coreEndDrvrAction(C(h), action, operation, handleLocked);                          \
  }                                                                                           \
  int32_t P##_coreAbortInputOutput(Drvr_Handle* h, int32_t error, bool abortIn, bool waitIn,  \
                                   bool discardIn, bool clearIn, bool abortOut, bool waitOut, \
                                   bool discardOut, bool clearOut, int32_t operation,         \
                                   bool* handleLocked) {                                      \
    return abortInputOutput(C(h), error, abortIn, waitIn, discardIn, clearIn, abortOut,       \
                            waitOut, discardOut, clearOut, operation, handleLocked);          \
  }                                                                                           \
  int32_t P##_coreDevclrReport(Drvr_Handle* h, bool lockFirst) {                              \
    return coreDevclrReport(C(h), lockFirst);                                                 \
  }                                                                                           \
  int32_t P##_coreSpollRequest(Drvr_Handle* h, uint8_t* statusByte, bool fromInterrupt,       \
                               bool* handleLocked) {                                          \
    return coreSpollRequest(C(h), statusByte, fromInterrupt, handleLocked);                   \
  }                                                                                           \
  int32_t P##_coreInternalSpollSet(Drvr_Handle* h, uint8_t bits, bool fromInterrupt,          \
                                   int32_t operation, bool* handleLocked) {                   \
    return coreInternalSpollSet(C(h), bits, fromInterrupt, operation, handleLocked);          \
  }                                                                                           \
  int32_t P##_coreInternalSpollClear(Drvr_Handle* h, uint8_t bits, bool fromInterrupt,        \
                                     int32_t operation, bool* handleLocked) {                 \
    return coreInternalSpollClear(C(h), bits, fromInterrupt, operation, handleLocked);        \
  }                                                                                           \
  int32_t P##_coreStartSync(Drvr_Handle* h, Drvr_Sync* sync, bool* handleLocked) {            \
    return coreStartSync(C(h), sync, handleLocked);                                           \
  }                                                                                           \
  int32_t P##_coreCompleteSync(Drvr_Handle* h, Drvr_Sync* sync, bool* handleLocked) {         \
    return coreCompleteSync(C(h), sync, handleLocked);                                        \
  }

DRVRCORE_DEFINE_INSTANCE(telsock, telsockInstance)
DRVRCORE_DEFINE_INSTANCE(usb, usbInstance)

int32_t telsock_coreConnectCallout(Drvr_Handle* h, Drvr_ConnectCallout callout, void* data) {
  return coreConnectCallout(C(h), callout, data);
}

int32_t telsock_coreDisconnectDrvr(Drvr_Handle* h, bool deferred, bool* handleLocked) {
  return coreDisconnectDrvr(C(h), deferred, handleLocked);
}
