// The USBTMC/USB488 class layer: one record per system (hTmc488), its open, ioctl and close,
// the interrupt-IN thread and the status byte kept for service requests (tmc488d), the bulk-OUT
// receive path (tmc488drx) and the bulk-IN transmit path (tmc488dtx).
//
// Lock order, outermost first: the driver handle lock (taken for 3,600,000 ms when the caller's
// handle-locked flag shows it free), usbRxMutex or usbTxMutex, the processor interrupt lock
// (left through usb_intUnlock). No task sleeps holding a mutex or the interrupt lock of this layer.
//
// Status numbers: 0 success; 42 aborted; 44 a mutex could not be made; 47 a semaphore could not
// be made; 60 an empty list; 65 a second REQUEST_DEV_DEP_MSG_IN (the low level stalls EP6);
// 67 (internal) a waiting tail token became the head; 73 not supported or failed; driver error
// numbers (32 device clear, 33 deadlock, ...) from an abort or the message exchange.
#pragma once
#include "platform/msgq.h"
#include "src/noxdrvr/drvrcore/src/cbuf.h"
#include "src/oslayer/oslayer.h"

#include <cstdint>

struct Drvr_Handle;
struct MemMgr;

constexpr int32_t TMC_OK = 0;
constexpr int32_t TMC_ERR_MUTEX = 44;
constexpr int32_t TMC_ERR_SEMAPHORE = 47;
constexpr int32_t TMC_ERR_EMPTY_LIST = 60;
constexpr int32_t TMC_ERR_STALLED = 65;
constexpr int32_t TMC_TAIL_PROMOTED = 67;
constexpr int32_t TMC_ERR_FAILED = 73;

// ioctl codes of the generic USB device.
constexpr uint32_t TMC_IOCTL_GET_INTERFACE = 0x80000000u;
constexpr uint32_t TMC_IOCTL_OPEN_PARMS = 0x80000002u;
constexpr uint32_t TMC_IOCTL_RX_CALLBACK = 0x80000005u;
constexpr uint32_t TMC_IOCTL_ITS_CALLBACK = 0x80000006u;

// Bulk-OUT MsgIDs.
constexpr uint8_t TMC_MSG_DEV_DEP_MSG_OUT = 1;
constexpr uint8_t TMC_MSG_REQUEST_DEV_DEP_MSG_IN = 2;
constexpr uint8_t TMC_MSG_TRIGGER = 128;

// Rx token ahead of each entry of rxBuf; aboPadBytes in host order.
struct RxToken {
  uint8_t tag;  // 1: header and data follow; 2: TRIGGER
  uint8_t aboAborted;
  uint16_t aboPadBytes;
};
static_assert(sizeof(RxToken) == 4);
constexpr uint8_t RXTOKEN_HEADER = 1;
constexpr uint8_t RXTOKEN_TRIGGER = 2;

// Receive consumer states.
enum : int32_t {
  RxTokenExpected = 0,
  HeaderExpected = 1,
  DataAvailable = 2,
  DataAllocated = 3,
  Discarding = 4,
  PadBytesPending = 5,
};

// Scatter/gather list: addresses are 32-bit bus addresses (bus memory).
struct TmcSgElement {
  uint32_t address;
  uint32_t length;
};
struct TmcSgList {
  uint32_t nElements;
  uint32_t nTotalLength;
  uint8_t dmaWidth;  // 2: 16-bit DMA, 1: 8-bit
  TmcSgElement element[4];
};
// The list handed to the low level: element 0 the header, 1-4 data.
struct TmcSgList5 {
  uint32_t nElements;
  uint32_t nTotalLength;
  uint8_t dmaWidth;
  TmcSgElement element[5];
};

// Transmit token; written into txBuf as a verbatim copy of the record.
struct TxToken {
  uint32_t cmd;    // 0 none, 1 PutBlock
  uint32_t state;  // 0 idle, 1 TxStateWaitTc, 2 sent
  uint8_t bEOM;
  uint8_t bFlush;
  uint8_t bFillInProgress;
  uint8_t bDiscard;
  uint8_t tokenTag;
  Cbuf_Segments tokenSgList;  // where its own copy lies in txBuf
  Cbuf_Segments dataSgList;   // where its data lies in txBuf
  uint32_t nBytesInCbuf;
  uint32_t nBytesToPutIntoCbuf;
};
constexpr uint32_t TXTOK_PUTBLOCK = 1;
constexpr uint32_t TxStateIdle = 0;
constexpr uint32_t TxStateWaitTc = 1;
constexpr uint32_t TxStateSent = 2;

// Completion records registered with the generic device and the low level.
using Tmc488_RxRoutine = int32_t (*)(void* argument, uint32_t spare, uint8_t noQueue);
struct TmcRxCallbackRecord {
  Tmc488_RxRoutine routine;
  void* spare;
  Cbuf* rxBuf;
  void* argument;
};
using Tmc488_ItsRoutine = int32_t (*)(void* argument, const uint8_t* header, bool* handleLocked);
struct TmcItsCallbackRecord {
  Tmc488_ItsRoutine routine;
  void* argument;
};
using Tmc488_TxDoneRoutine = void (*)(void* argument);
struct TmcTxCompletion {
  Tmc488_TxDoneRoutine routine;
  void* argument;
};

struct Tmc488Interface {
  void* genUsbHandle;
  int32_t openType;
  MemMgr* memMgr;
  Cbuf* rxBuf;
  uint8_t appWaitingRx;
  inet_SemaphoreHandle waitRxSem;
  inet_MutexHandle usbRxMutex;
  uint8_t currentBOHwOTS[12];  // TransferSize in host order
  RxToken rxToken;
  uint32_t nTransferred;
  uint8_t bohWithOtsValid;
  int32_t rxAbortError;
  int32_t rxBufState;
  uint8_t discardInProgress;
  int32_t remainingRxDiscardBytes;

  Cbuf* txBuf;
  uint8_t* txHeaderBlock;  // 44 bytes of bus memory
  uint8_t* txHeaderBuffer;  // its first 32-byte boundary
  uint8_t* txSgListBlock;  // 82 bytes of bus memory
  TmcSgList5* txSgList;    // its first 2-byte boundary
  TmcTxCompletion txCompletion;
  uint8_t itsHeader[12];  // TransferSize in host order
  uint8_t itsValid;
  uint8_t ItsInUse;
  TmcSgList txDataSgList;
  uint32_t nTxTokensInCbuf;
  uint32_t nTxChainableBytes;
  TxToken headTxTok;
  TxToken tailTxTok;
  uint8_t appWaitingTxToCopyToken;
  uint8_t appWaitingTxToCopyData;
  int32_t txAbortError;
  uint8_t txBulkInSentIsrOccurred;
  bool* txHandleLockedPtr;
  inet_MutexHandle usbTxMutex;
  inet_SemaphoreHandle waitTxSem;

  int intInThreadId;
  MSG_Q_ID intInQueue;
  uint8_t m_StatusByte;
  inet_MutexHandle stbMutex;
  Drvr_Handle* drvrHandle;
  void* productData;
  uint8_t addressStatus;
  int32_t localRemoteState;
  int32_t renState;
  uint8_t serverBlocked;
  int32_t aboState;
  int32_t aboStatus;
  uint32_t nBytesRxd;
  uint8_t aboBTag;
  int32_t abiState;
  uint32_t nBytesTxd;
  int32_t clearState;
  int32_t clearStatus;
  uint32_t bmClear;  // CHECK_CLEAR_STATUS: the host must read bulk-IN
  uint8_t abi_DWTNS;  // the abort's own 2-byte dummy packet is on its way

  // Tasks asleep in the receive and transmit waits; close lets them leave first.
  int32_t rxWaiters;
  int32_t txWaiters;

  TmcRxCallbackRecord rxCallbackRecord;
  TmcItsCallbackRecord itsCallbackRecord;
};

extern Tmc488Interface* hTmc488;
extern int32_t tmc488_DriverState;
extern uint64_t intInWriteStamps[2];  // older first; 0 unset
extern uint8_t bTokenTag;

// The SX2's EP8 (interrupt-IN) FIFO data port.
constexpr UINT32 TMC_EP8_FIFO_ADDRESS = 0x61000006u;

// --- record, open, control, close, interrupt-IN (tmc488d) ---
int32_t tmc488_init();
Tmc488Interface* tmc488_open(int32_t openType, Drvr_Handle* drvrHandle, MemMgr* memMgr);
// Code 0x80000002: block of six words {product data, its length, buffer (ignored), 0, receive
// size, transmit size}. Any other code: four words passed to genUsb_ioctl.
int32_t tmc488_ioctl(Tmc488Interface* record, uint32_t code, _Vx_usr_arg_t* block);
int32_t tmc488_setOpenParms(Tmc488Interface* record, void* productData, int32_t length);
int32_t tmc488_close(Tmc488Interface* record);
void tmc488_clearStatusByteBits(uint8_t bits);
int32_t tmc488_generateSRQ(Tmc488Interface* record, uint8_t statusByte, bool* handleLocked);
int32_t tmc488_create();
int32_t tmc488_read(Tmc488Interface* record, uint8_t* buffer, int32_t length);
void getCpuCounter(uint32_t* upper, uint32_t* lower);
double computeMicroseconds(uint32_t laterUpper, uint32_t laterLower, uint32_t earlierUpper,
                           uint32_t earlierLower);

// --- bulk-OUT receive path (tmc488drx) ---
int32_t tmc488_noxGetBufPtrAndCount(Tmc488Interface* record, const void** buffer,
                                    int32_t* count, uint8_t* isBytes, uint8_t* end,
                                    bool* handleLocked);
int32_t tmc488_noxReleaseBufPtr(Tmc488Interface* record, const void* buffer, int32_t count,
                                uint8_t isBytes, bool* handleLocked);
int32_t tmc488_abortRead(Tmc488Interface* record, int32_t error, bool* handleLocked);
int32_t tmc488_abortReadClear(Tmc488Interface* record, bool* handleLocked);
int32_t tmc488_discardRead(Tmc488Interface* record, bool* handleLocked);
int32_t tmc488_inbuffCount(Tmc488Interface* record, int32_t* count);
int32_t tmc488_initiateAbortBulkOut(Tmc488Interface* record, const uint8_t* setup,
                                    uint8_t* response);
int32_t tmc488_suspendBulkOutActions();
int32_t tmc488_resumeBulkOutActions();
int32_t tmc488d_rxCallback(void* record, uint32_t spare, uint8_t noQueue);
int32_t tmc488_checkIoAvailable(Tmc488Interface* record, uint8_t takeMutex, int* key,
                                bool* handleLocked);
int32_t tmc488_BulkOUTComplete(Tmc488Interface* record);

// --- bulk-IN transmit path (tmc488dtx) ---
int32_t tmc488_noxPutBlock(Tmc488Interface* record, const uint8_t* buffer, int32_t length,
                           int32_t eom, bool* handleLocked);
int32_t tmc488_noxPutWord(Tmc488Interface* record, int16_t character, bool* handleLocked);
int32_t tmc488_noxFlushOutput(Tmc488Interface* record, int32_t eom, bool* handleLocked);
int32_t tmc488_discardWrite(Tmc488Interface* record, bool* handleLocked);
int32_t tmc488_abortWrite(Tmc488Interface* record, int32_t error, bool* handleLocked);
int32_t tmc488_abortWriteClear(Tmc488Interface* record, bool* handleLocked);
int32_t tmc488d_itsCallback(void* record, const uint8_t* header, bool* handleLocked);
void tmc488_bulkInSent(void* record);
int32_t tmc488_RmtSentCheck(void* record);
int32_t tmc488_suspendBulkInActions();
int32_t tmc488_resumeBulkInActions();
int32_t tmc488_write(Tmc488Interface* record, const uint8_t* buffer, int32_t length);
int32_t tmc488_writeWithEOM(Tmc488Interface* record, const uint8_t* buffer, int32_t length,
                            int32_t eom, int32_t* written);

// Abort of a bulk-IN transfer (control requests); the transmit path runs its clear form.
int32_t tmc488_initiateAbortBulkIn(Tmc488Interface* record, const uint8_t* setup,
                                   uint8_t* response);

// --- control requests and local/remote state (tmc488Control) ---
struct Drvr_CtrlBlock;
// One SETUP packet (wValue, wIndex, wLength in host order) of a class request, or of a standard
// SET_FEATURE/CLEAR_FEATURE(ENDPOINT_HALT). 0, or 73 after a request error (EP0 stalled).
int32_t tmc488_controlEndpointRequest(const uint8_t* setup);
int32_t checkPendingClassRequest(Tmc488Interface* record, const uint8_t* setup,
                                 uint8_t* response, int32_t* perform);
int32_t tmc488_iocControl(Tmc488Interface* record, const Drvr_CtrlBlock* block,
                          bool* handleLocked);
int32_t tmc488_iosStatus(Tmc488Interface* record, const Drvr_CtrlBlock* block, _Vx_usr_arg_t* out,
                         bool* handleLocked);
int32_t tmc488_suspendNotify(int32_t suspended);
int32_t tmc488_BulkOUTotsGT0();
int32_t tmc488_MEPE(int32_t value, int32_t signal);
int32_t tmc488_stall(int32_t pipe);
// Applies a local/remote event; a change is stored and posted to the notify task as RLCNotify.
void tmc488_localRemoteEvent(Tmc488Interface* record, int32_t event);
int32_t tmc488_unstall(int32_t pipe);
// Local/remote states.
enum : int32_t {
  LocalState = 0,
  RemoteState = 1,
  RemoteWithLockoutState = 2,
  LocalWithLockoutState = 3,
};
