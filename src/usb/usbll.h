// What the USBTMC class layer uses of the layers below it: the low level's shared state (owned by
// the low level; defined in usbll_state.cpp until the low level lands), the low level's endpoint
// and receive calls, the generic USB device and the transport layer, and the USB instrument
// driver's message exchange, local/remote machine and notify queue.
//
// Low-level flags and positions are shared with interrupt routines: read and change them only
// under the processor interrupt lock (or from interrupt context).
#pragma once
#include "platform/msgq.h"
#include "platform/vxtypes.h"

#include <cstdint>

struct Cbuf;
struct Drvr_Handle;
struct MemMgr;
struct TmcSgList5;

// --- low-level state (bulk-OUT header path, DMA) ---
extern uint8_t bulkOutTransferInProgress;  // BOTIP: an OTS's data are still moving
extern uint8_t bulkInTransferInProgress;   // BITIP: a DEV_DEP_MSG_IN is on its way
extern uint8_t rxAbortClearFlag;
extern uint8_t txAbortFlag;
extern uint8_t inHighSpeedConfig;          // enumerated at high speed
extern uint8_t dmaChan0Active;
extern int32_t nFifoBytesToDrain;          // data and pad of the OTS still in the FIFO
extern uint8_t needToCopyHeader;           // a header is held off in uncopiedBulkOutHeader
extern uint8_t uncopiedBulkOutHeader[12];           // TransferSize in host order
extern uint8_t currentBulkOutHeaderWithOTS[12];     // the OTS being moved (or the last one)
extern int32_t currentBohWithOtsRxTokBufPos;        // where its token lies in rxBuf
extern int32_t currentBohWithOtsBufPos;             // where its header lies in rxBuf

// --- low level (usbll) ---
int32_t usbll_writeSgList(TmcSgList5* list, void* completion, int* pKey);
int32_t usbll_write(int32_t endpoint, const uint8_t* data, int32_t length, int32_t eom);
int32_t usbll_stallEndpoint(int32_t endpoint, int32_t flush);
int32_t usbll_abortRead(int32_t endpoint, int32_t* pBytes);
int32_t usbll_abortReadClear(int32_t endpoint);
int32_t usbll_abortWrite(int32_t endpoint, int32_t* pBytes);
int32_t usbll_abortWriteClear(int32_t endpoint);
int32_t usbll_drainFifo(int32_t endpoint, int32_t* pBytes);
// Task context with interrupts locked (key at pKey): continues the bulk-OUT transfer into rxBuf,
// replays a held-off header or reads the next one.
int32_t usbll_refillRxCbuf(void* spare, Cbuf* rxCbuf, int* pKey, bool* handleLocked);
uint32_t usbll_getMaxScatterGatherSegmentBytes();

// The low level's copy of the REQUEST_DEV_DEP_MSG_IN header in progress (TransferSize in host
// order) and the SX2 driver's bus-activity flag (nonzero while the bus is not suspended).
extern uint8_t currentSendDevDepMsg[12];
extern volatile uint8_t hostCpuBusActivity;

// Low-level services of the transport layer and the control side.
struct UsbServiceMsg;
int32_t usbll_init(int32_t ownerValue, void** ppRecord, void* spare, MSG_Q_ID jobQueue,
                   const void* productData, MemMgr* memMgr);
int32_t usbll_interruptDPC(UsbServiceMsg* message);
// The 8-byte SETUP packet, wValue, wIndex and wLength in host order.
int32_t usbll_getSetupData(uint8_t* buffer);
int32_t usbll_unstallEndpoint(int32_t endpoint);
int32_t usbll_getInterfaceInfo(void* record, uint8_t* info);
int32_t usbll_flushDesc(void* record);
int32_t usbll_read(int32_t endpoint, uint8_t* buffer, int32_t length, void* job);
int32_t usbll_bulkInEmpty(int32_t endpoint);
int32_t usbll_disconnect(int32_t detach);
int32_t usbll_requestError();
uint32_t usbll_nBulkOutPacketsReceived();
uint32_t usbll_nBulkInPacketsSent();
int32_t usbll_queueMepeMsg(int32_t kind, int32_t mepeResult, int32_t signal);
void closeDma(MemMgr* memMgr);

// The interface information the low level fills (340 bytes): the name looked for, the number
// of endpoints, the interface codes, the endpoint positions and numbers, a 24-byte entry per
// endpoint number 0 to 10 (8 descriptor bytes, FIFO capacity at high speed, at full speed, a
// flag byte) and the high-speed byte.
constexpr int32_t USB_IFINFO_BYTES = 340;
constexpr int32_t USB_IFINFO_NAME_BYTES = 32;
constexpr int32_t USB_IFINFO_NUM_ENDPOINTS = 32;
constexpr int32_t USB_IFINFO_BULKOUT_EP = 42;
constexpr int32_t USB_IFINFO_BULKIN_EP = 43;
constexpr int32_t USB_IFINFO_INTIN_EP = 44;
constexpr int32_t USB_IFINFO_ENTRIES = 45;
constexpr int32_t USB_IFINFO_ENTRY_BYTES = 24;
constexpr int32_t USB_IFINFO_CAP_HIGH = 8;  // within an entry
constexpr int32_t USB_IFINFO_CAP_FULL = 12;
constexpr int32_t USB_IFINFO_FLAG = 16;
constexpr int32_t USB_IFINFO_HIGH_SPEED = USB_IFINFO_ENTRIES + 11 * USB_IFINFO_ENTRY_BYTES;

// --- generic USB device and transport layer ---
void* genUsb_open(int32_t openType, void* productData, MemMgr* memMgr);
int32_t genUsb_ioctl(void* record, uint32_t code, _Vx_usr_arg_t input, _Vx_usr_arg_t inputLength,
                     _Vx_usr_arg_t output, _Vx_usr_arg_t outputLength);
int32_t genUsb_write(void* record, const uint8_t* buffer, int32_t length, int32_t end);
int32_t usbtl_close();
int32_t usbtl_queueBulkOutCompleteMsg();

// --- USB instrument driver ---
constexpr int32_t MEPE_SIG_NEW_DATA = 0;
constexpr int32_t MEPE_SIG_GET_BLOCKED = 1;
constexpr int32_t MEPE_SIG_RF_BLOCKED = 4;
constexpr int32_t MEPE_SIG_BRQ = 5;
constexpr int32_t MEPE_SIG_RMT_SENT = 6;
constexpr int32_t MEPE_ORIGIN_ISR_CALL = 0;
constexpr int32_t MEPE_ORIGIN_ISR_THREAD_CALL = 1;
constexpr int32_t MEPE_ORIGIN_PARSER_GET = 2;
constexpr int32_t MEPE_ORIGIN_PARSER_PUT = 3;
int32_t usb_mepe(Drvr_Handle* handle, int32_t signal, int32_t origin, int32_t callBackError,
                 int* interruptKey, bool* handleLocked);

// Notify jobs (six 32-bit words; pointer-wide here).
struct UsbNotifyMsg {
  _Vx_usr_arg_t reason;  // 5: callback
  _Vx_usr_arg_t kind;
  _Vx_usr_arg_t routine;  // for UsbDCcb_HAPPENING: the 16-bit happening code
  _Vx_usr_arg_t a;
  _Vx_usr_arg_t b;
  _Vx_usr_arg_t c;
};
constexpr int32_t USB_WAKEUP_CALLBACK = 5;
constexpr int32_t UsbDCcb_RLC = 2;
constexpr int32_t UsbDCcb_GET = 3;
constexpr int32_t UsbDCcb_HAPPENING = 10;
int32_t usb_queueNotifyMsg(Drvr_Handle* handle, const UsbNotifyMsg* msg);

// Local/remote machine: the new state for an event; changes only *addressStatus.
int32_t localRemote(int32_t state, int32_t ren, uint8_t* addressStatus, int32_t event);
