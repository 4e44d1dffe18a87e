// The USB instrument driver: the USB instance of the remote driver core completed by its open
// (usb_Open), its extension routines and I/O adapters (usbdrv.cpp), the message-exchange engine
// usb_mepe with the conditions it reports and releases, the driver-error state and the notify
// task that runs every framework notification of the driver (usbmepe.cpp).
//
// Results are driver error numbers (positive); 36 from an extension means "handled".
#pragma once
#include "platform/msgq.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"
#include "src/usb/usbll.h"

#include <cstdint>

struct MemMgr;
struct Tmc488Interface;

// The USB device settings the driver is opened with; the driver keeps a copy.
struct UsbProductData {
  uint16_t bcdUSB;
  uint16_t idVendor;
  uint16_t idProduct;
  uint16_t bcdDevice;
  const char* manufacturer;  // null: the driver's default
  const char* product;
  const char* serialNumber;
  uint32_t selfPowered;
  uint32_t remoteWakeup;
  uint8_t bConfigurationValue;
  uint8_t bMaxPower;
  uint8_t bInterfaceClass;
  uint8_t bInterfaceSubClass;
  uint8_t bInterfaceProtocol;
  uint32_t reserved;
  uint16_t bcdUSBTMC;
  uint8_t indicatorPulse;
  uint8_t talkOnly;
  uint8_t listenOnly;
  uint8_t termChar;
  uint16_t bcdUSB488;
  uint8_t is488_2;
  uint8_t remoteLocal;
  uint8_t trigger;
  uint8_t scpi;
  uint8_t sr1;
  uint8_t rl1;
  uint8_t dt1;
};

// The driver's defaults for a zero vendor id and a null manufacturer (settings).
uint16_t usb_defaultVendorId();
const char* usb_defaultManufacturer();
void usb_setDefaults(uint16_t vendorId, const char* manufacturer);  // null keeps the text

// Longest text a string descriptor holds, and the low level's descriptor-set copy.
constexpr int32_t USB_MAX_STRING_CHARS = 126;
constexpr int32_t USB_DESCRIPTOR_COPY_BYTES = 516;
constexpr int32_t USB_DESCRIPTOR_FIXED_BYTES = 130;  // the set without the three texts

// The USB fields of the driver handle (the core's transport part).
struct UsbDriver {
  Drvr_SuspendResumeNotify suspendResumeNotify;
  void* suspendResumeData;
  Drvr_ActivityNotify activityNotify;
  void* activityData;
  int32_t inputAbortError;
  int32_t outputAbortError;
  // Message exchange; the state itself is the core's mepeState (ioc_mepe_off sets it).
  int32_t brqMark;
  uint8_t mepeIntsDisabled;
  int mepeIntKey;
  int* mepeCallerKeyPtr;
  int32_t mepeCallOrigin;
  int32_t mepeCallBackError;
  uint8_t spollIntsDisabled;
  int spollIntKey;
  UsbProductData productData;
  Tmc488Interface* tmc488Interface;
  int notifyThreadId;
  MSG_Q_ID notifyQueue;
};

UsbDriver* usb_driver(Drvr_Handle* handle);

// Opens the driver: 0 and the handle, or null and the error (positive).
Drvr_Handle* usb_Open(int32_t rxBufferSize, int32_t txBufferSize, MemMgr* memMgr,
                      const UsbProductData* productData, int32_t* error);

// usb_Open with the buffer sizes taken as given (the class layer's own tests use buffers smaller
// than the driver's minimum).
Drvr_Handle* usb_openSized(int32_t rxBytes, int32_t txBytes, MemMgr* memMgr,
                           const UsbProductData* productData, int32_t* error);
// The product data the instrument's remote class passes (texts left null).
UsbProductData usb_defaultProductData();

// --- extension routines and adapters the core calls ---
int32_t usb_closeDriver(Drvr_Handle* h, int32_t phase, bool* handleLocked);
int32_t usb_deviceClearExt(Drvr_Handle* h, int32_t phase, bool* handleLocked);
int32_t usb_resetDriverExt(Drvr_Handle* h, int32_t phase, bool* handleLocked);
int32_t usb_regFunctionExt(Drvr_Handle* h, const char* name, Drvr_Routine routine, void* data,
                           int16_t* hap, bool* handleLocked);
int32_t usb_getFunctionExt(Drvr_Handle* h, const char* name, Drvr_Routine* routine, void** data,
                           bool* handleLocked);
int32_t usb_controlExtension(Drvr_Handle* h, const Drvr_CtrlBlock* block, Drvr_Word* result,
                             bool firstPass);
int32_t usb_statusExtension(Drvr_Handle* h, const Drvr_CtrlBlock* block, Drvr_Word* result,
                            bool firstPass);
int32_t usb_returnToLocal(Drvr_Handle* h, bool* handleLocked);
int32_t usb_getAddressStatus(Drvr_Handle* h, Drvr_Word* result);
int32_t usb_serviceRequest(Drvr_Handle* h, uint8_t statusByte, int32_t* cookie,
                           bool* handleLocked);
int32_t usb_requestSpoll(Drvr_Handle* h, uint8_t* statusByte, bool fromIsr, bool* handleLocked);
int32_t usb_coreEnterSpollCritSect(Drvr_Handle* h, bool fromIsr, bool* handleLocked,
                                   int32_t* mode);
int32_t usb_coreExitSpollCritSect(Drvr_Handle* h, bool fromIsr, bool* handleLocked,
                                  int32_t* mode);
void usb_spollNotifyStart(Drvr_Handle* h, bool fromIsr);
void usb_spollNotifyEnd(Drvr_Handle* h, bool fromIsr);
int32_t usb_deviceClear(Drvr_Handle* h);

// --- message exchange ---
constexpr int32_t MEPE_SIG_VALID_QUERY = 2;
constexpr int32_t MEPE_SIG_EOM_PARSED = 3;
constexpr int32_t MEPE_SIG_IB_OVERFLOW = 7;
constexpr int32_t MEPE_ORIGIN_PARSER_CTRL = 4;
constexpr int32_t MEPE_ORIGIN_THREAD = 5;

enum UsbMepeState : int32_t {
  IDLE_ST = 0,
  READ_ST = 1,
  READ_brq_ST = 2,
  QUERY_ST = 3,
  SEND_ST = 4,
  SEND_rmt_ST = 5,
  RESPONSE_ST = 6,
  DONE_ST = 7,
  DEADLOCK_ST = 8,
  OFF_ST = 9,
};

int32_t usb_reportMepeCond(Drvr_Handle* h, int32_t error, bool abortInput, bool discardInput,
                           bool* handleLocked);
int32_t usb_releaseMepeCond(Drvr_Handle* h, int32_t error, int32_t origin, bool abortInput,
                            bool discardInput, bool* handleLocked);
int32_t usb_driverStateReport(Drvr_Handle* h, int32_t error, bool official, bool lockInts,
                              bool* handleLocked);
int32_t usb_driverStateRelease(Drvr_Handle* h, int32_t error, bool overwrite, bool lockInts,
                               bool* handleLocked);

// --- notify task ---
constexpr int32_t UsbDCcb_DCAS = 0;
constexpr int32_t UsbDCcb_SRQC = 1;
constexpr int32_t UsbDCcb_UNTERM = 4;
constexpr int32_t UsbDCcb_INTERR = 5;
constexpr int32_t UsbDCcb_DEADLOCK = 6;
constexpr int32_t UsbDCcb_ACTIVITY = 7;
constexpr int32_t UsbDCcb_CONNECT = 8;
constexpr int32_t UsbDCcb_SUSPEND_RESUME = 9;
constexpr int USB_NOTIFY_QUEUE_DEPTH = 20;

void usb_notifyThread(_Vx_usr_arg_t handle);
int32_t usb_notifyClose(Drvr_Handle* h);
int32_t usb_triggerGETNotify(Drvr_Handle* h, bool* handleLocked);
int32_t usb_triggerWaitGETNotify(Drvr_Handle* h, bool* handleLocked);
