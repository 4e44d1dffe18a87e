// The USB instrument driver: open, the extension routines and I/O adapters the driver core's
// USB instance calls, and the serial-poll critical section.
#include "src/usb/usbdrv.h"

#include "framework/memmgr.h"
#include "platform/interrupts.h"
#include "src/noxdrvr/drvrcore/src/drvrcore.h"
#include "src/oslayer/oslayer.h"
#include "src/usb/tmc488.h"
#include "src/usb/usbhist.h"
#include "src/usb/usbirq.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr const char* kCtrlSource = "./src/noxdrvr/usbctrl";
constexpr const char* kStatSource = "./src/noxdrvr/usbstat";
constexpr const char* kSpolSource = "./src/noxdrvr/usbspol";
constexpr int32_t kOpenParmsWords = 6;

std::mutex g_defaultsMutex;
uint16_t g_defaultVendorId = 0xF055;
std::string g_defaultManufacturer = "Quantrel Technologies";

Tmc488Interface* T(Drvr_Handle* h) { return usb_driver(h)->tmc488Interface; }

size_t textLength(const char* text) { return text ? std::strlen(text) : 0; }

// Product data the driver refuses (5): missing texts, capability flags that USB488 does not
// allow together, characters the descriptors must not carry, and texts that a string
// descriptor or the low level's descriptor copy cannot hold.
bool acceptable(const UsbProductData* pd, const char* manufacturer) {
  if (!pd || !pd->product || !pd->serialNumber) return false;
  if (pd->dt1 && !pd->trigger) return false;
  if (pd->rl1 && !pd->remoteLocal) return false;
  if (pd->is488_2 && !pd->sr1) return false;
  if (pd->scpi && !pd->sr1) return false;
  for (const char* text : {pd->product, pd->serialNumber, pd->manufacturer})
    if (checkForIllegalCharacters(text)) return false;
  size_t total = 0;
  for (const char* text : {manufacturer, pd->product, pd->serialNumber}) {
    const size_t n = textLength(text);
    if (n > static_cast<size_t>(USB_MAX_STRING_CHARS)) return false;
    total += n;
  }
  return USB_DESCRIPTOR_FIXED_BYTES + 2 * total <= static_cast<size_t>(USB_DESCRIPTOR_COPY_BYTES);
}

int32_t bufferSize(int32_t requested) {
  int32_t size = requested - requested % 512;
  return size < 8192 ? 8192 : size;
}

void report(Drvr_Handle* h, int32_t error, int32_t operation, const char* routine,
            const char* source, int line, bool* locked) {
  if (error <= 0) return;
  int32_t e = error;
  usb_coreReportError(h, &e, operation, nullptr, routine, source, line, false, locked);
}

// --- input and output adapters (the class layer is gone once the driver's close has run) ---

int32_t usb_inputAbort(Drvr_Handle* h, int32_t error, bool* locked) {
  usb_driver(h)->inputAbortError = error;
  return T(h) ? tmc488_abortRead(T(h), error, locked) : 0;
}
int32_t usb_inputAbortClear(Drvr_Handle* h, bool* locked) {
  const int32_t r = T(h) ? tmc488_abortReadClear(T(h), locked) : 0;
  usb_driver(h)->inputAbortError = 0;
  return r;
}
int32_t usb_inputGetBuffer(Drvr_Handle* h, const void** start, int32_t* count, bool* isBytes,
                       bool* end, bool* locked) {
  UsbDriver* u = usb_driver(h);
  if (u->inputAbortError || !u->tmc488Interface) {
    *start = nullptr;
    *count = 0;
    *isBytes = true;
    *end = false;
    return u->inputAbortError ? u->inputAbortError : DRVR_ERR_INVALID_HANDLE;
  }
  uint8_t bytes = 0, last = 0;
  const int32_t r = tmc488_noxGetBufPtrAndCount(u->tmc488Interface, start, count, &bytes, &last,
                                                locked);
  *isBytes = bytes != 0;
  *end = last != 0;
  return r;
}
int32_t usb_inputReleaseBuffer(Drvr_Handle* h, const void* start, int32_t count, bool isBytes,
                           bool* locked) {
  UsbDriver* u = usb_driver(h);
  if (!u->tmc488Interface) return DRVR_ERR_INVALID_HANDLE;
  const int32_t r = tmc488_noxReleaseBufPtr(u->tmc488Interface, start, count, isBytes, locked);
  return u->inputAbortError ? u->inputAbortError : r;
}
int32_t usb_inputDiscard(Drvr_Handle* h, int32_t, bool* locked) {
  return T(h) ? tmc488_discardRead(T(h), locked) : 0;
}
int32_t usb_inputCount(Drvr_Handle* h, int32_t* count, bool*) {
  if (!T(h)) return *count = 0, 0;
  return tmc488_inbuffCount(T(h), count);
}
int32_t usb_outputAbort(Drvr_Handle* h, int32_t error, bool* locked) {
  usb_driver(h)->outputAbortError = error;
  if (T(h)) tmc488_abortWrite(T(h), error, locked);
  return 0;
}
int32_t usb_outputAbortClear(Drvr_Handle* h, bool* locked) {
  if (T(h)) tmc488_abortWriteClear(T(h), locked);
  usb_driver(h)->outputAbortError = 0;
  return 0;
}
int32_t usb_outputWord(Drvr_Handle* h, int16_t character, bool* locked) {
  UsbDriver* u = usb_driver(h);
  if (u->outputAbortError) return u->outputAbortError;
  if (!u->tmc488Interface) return DRVR_ERR_INVALID_HANDLE;
  const int16_t word = character >= 0 && character < 256
                           ? static_cast<int16_t>(character & 0xFF)
                           : character;
  return tmc488_noxPutWord(u->tmc488Interface, word, locked);
}
int32_t usb_outputDiscard(Drvr_Handle* h, int32_t, bool* locked) {
  if (T(h)) tmc488_discardWrite(T(h), locked);
  return 0;
}
int32_t usb_outputBuff(Drvr_Handle* h, const uint8_t* data, int32_t count, bool* locked) {
  UsbDriver* u = usb_driver(h);
  if (u->outputAbortError) return u->outputAbortError;
  if (!u->tmc488Interface) return DRVR_ERR_INVALID_HANDLE;
  return tmc488_noxPutBlock(u->tmc488Interface, data, count, 0, locked);
}
int32_t usb_outputFlush(Drvr_Handle* h, bool eom, bool* locked) {
  UsbDriver* u = usb_driver(h);
  if (u->outputAbortError) return u->outputAbortError;
  if (!u->tmc488Interface) return DRVR_ERR_INVALID_HANDLE;
  tmc488_noxFlushOutput(u->tmc488Interface, eom ? 1 : 0, locked);
  return 0;
}

int32_t mepeHook(Drvr_Handle* h, int32_t signal, int32_t origin, bool* locked) {
  return usb_mepe(h, signal, origin, 0, nullptr, locked);
}
int32_t releaseHook(Drvr_Handle* h, int32_t condition, int32_t origin, bool* locked) {
  return usb_releaseMepeCond(h, condition, origin, false, false, locked);
}
// The "SRQCNotify" job, queued with the interrupt lock of the critical section opened.
int32_t queueSrq(Drvr_Handle* h, Drvr_SRQCNotify routine, int32_t value, void* data,
                 bool fromInterrupt, bool*, int32_t*) {
  usb_spollNotifyStart(h, fromInterrupt);
  const UsbNotifyMsg m{USB_WAKEUP_CALLBACK, UsbDCcb_SRQC, reinterpret_cast<_Vx_usr_arg_t>(routine),
                       value, reinterpret_cast<_Vx_usr_arg_t>(data), 0};
  usb_queueNotifyMsg(h, &m);  // a full queue loses the job
  usb_spollNotifyEnd(h, fromInterrupt);
  return 0;
}
void clearStatusByteBits(Drvr_Handle*, uint8_t bits) { tmc488_clearStatusByteBits(bits); }

const DrvrTransportOps kOps = [] {
  DrvrTransportOps o{};
  o.transportSize = sizeof(UsbDriver);
  o.outputWord = usb_outputWord;
  o.outputBuff = usb_outputBuff;
  o.outputFlush = usb_outputFlush;
  o.outputAbort = usb_outputAbort;
  o.outputAbortClear = usb_outputAbortClear;
  o.outputDiscard = usb_outputDiscard;
  o.inputGetBuffer = usb_inputGetBuffer;
  o.inputReleaseBuffer = usb_inputReleaseBuffer;
  o.inputAbort = usb_inputAbort;
  o.inputAbortClear = usb_inputAbortClear;
  o.inputDiscard = usb_inputDiscard;
  o.inputBufCout = usb_inputCount;
  o.closeDriver = usb_closeDriver;
  o.deviceClearExt = usb_deviceClearExt;
  o.resetDriverExt = usb_resetDriverExt;
  o.serviceRequest = usb_serviceRequest;
  o.regFunctionExt = usb_regFunctionExt;
  o.getFunctionExt = usb_getFunctionExt;
  o.controlExtension = usb_controlExtension;
  o.statusExtension = usb_statusExtension;
  o.returnToLocal = usb_returnToLocal;
  o.getAddressStatus = usb_getAddressStatus;
  o.mepe = mepeHook;
  o.releaseMepeCond = releaseHook;
  o.enterSpollCritSect = usb_coreEnterSpollCritSect;
  o.exitSpollCritSect = usb_coreExitSpollCritSect;
  o.queueSrqNotify = queueSrq;
  o.clearStatusByteBits = clearStatusByteBits;
  return o;
}();

const char* statusRoutine(int32_t code) {
  switch (code) {
    case ios_suspend_status: return "usb_statusExtension(ios_suspend_status)";
    case ios_connect: return "usb_statusExtension(ios_connect)";
    case ios_received_packet_count: return "usb_statusExtension(ios_received_packet_count)";
    case ios_transmitted_packet_count: return "usb_statusExtension(ios_transmitted_packet_count)";
    case ios_speed_status: return "usb_statusExtension(ios_speed_status)";
    default: return "usb_statusExtension(ios_dma_direction)";
  }
}

}  // namespace

UsbProductData usb_defaultProductData() {
  UsbProductData pd{};
  pd.bcdUSB = 0x0200;
  pd.bcdDevice = 0x0100;
  pd.selfPowered = 1;
  pd.remoteWakeup = 0;
  pd.bConfigurationValue = 1;
  pd.bMaxPower = 0;
  pd.bInterfaceClass = 0xFE;
  pd.bInterfaceSubClass = 3;
  pd.bInterfaceProtocol = 1;
  pd.reserved = 2;
  pd.bcdUSBTMC = 0x0100;
  pd.indicatorPulse = 1;
  pd.termChar = 1;
  pd.bcdUSB488 = 0x0100;
  pd.is488_2 = pd.remoteLocal = pd.trigger = pd.scpi = pd.sr1 = pd.rl1 = pd.dt1 = 1;
  return pd;
}

UsbDriver* usb_driver(Drvr_Handle* h) { return static_cast<UsbDriver*>(drvrcore_transport(h)); }

uint16_t usb_defaultVendorId() {
  std::lock_guard<std::mutex> g(g_defaultsMutex);
  return g_defaultVendorId;
}
const char* usb_defaultManufacturer() {
  std::lock_guard<std::mutex> g(g_defaultsMutex);
  return g_defaultManufacturer.c_str();
}
void usb_setDefaults(uint16_t vendorId, const char* manufacturer) {
  std::lock_guard<std::mutex> g(g_defaultsMutex);
  g_defaultVendorId = vendorId;
  if (manufacturer) g_defaultManufacturer = manufacturer;
}

Drvr_Handle* usb_Open(int32_t rxBufferSize, int32_t txBufferSize, MemMgr* memMgr,
                      const UsbProductData* productData, int32_t* error) {
  return usb_openSized(bufferSize(rxBufferSize), bufferSize(txBufferSize), memMgr, productData,
                       error);
}

Drvr_Handle* usb_openSized(int32_t rxBytes, int32_t txBytes, MemMgr* memMgr,
                           const UsbProductData* productData, int32_t* error) {
  int32_t dummy = 0;
  if (!error) error = &dummy;
  const char* manufacturer =
      productData && productData->manufacturer ? productData->manufacturer
                                               : usb_defaultManufacturer();
  if (!acceptable(productData, manufacturer)) {
    *error = DRVR_ERR_PARAMETER;
    return nullptr;
  }
  usb_coreSetTransport(&kOps);
  int32_t err = 0;
  Drvr_Handle* h = usb_coreOpenInit(memMgr, DRVR_CONN_USB, &err);
  if (!h) {
    *error = DRVR_ERR_NUM(err);
    return nullptr;
  }
  UsbDriver* u = usb_driver(h);
  u->suspendResumeNotify = nullptr;
  u->activityNotify = nullptr;
  u->inputAbortError = 0;
  u->outputAbortError = 0;
  drvrcore_cast(h)->mepeState = IDLE_ST;
  u->brqMark = 5;
  u->mepeIntsDisabled = 0;
  u->spollIntsDisabled = 0;

  tmc488_init();
  Tmc488Interface* rec = tmc488_open(2, h, memMgr);
  if (!rec) {
    err = DRVR_ERR_NO_DRIVER;
  } else {
    u->tmc488Interface = rec;
    u->productData = *productData;
    u->productData.bcdUSB = 0x0200;
    if (u->productData.idVendor == 0) u->productData.idVendor = usb_defaultVendorId();
    u->productData.bInterfaceClass = 0xFE;
    u->productData.bInterfaceSubClass = 3;
    u->productData.bInterfaceProtocol = 1;
    if (!u->productData.manufacturer) u->productData.manufacturer = manufacturer;
    _Vx_usr_arg_t block[kOpenParmsWords] = {
        reinterpret_cast<_Vx_usr_arg_t>(&u->productData), sizeof(UsbProductData), 0, 0, rxBytes,
        txBytes};
    if (tmc488_ioctl(rec, TMC_IOCTL_OPEN_PARMS, block) != 0) {
      // A half-opened class layer is closed here: the core's close would reach its buffers.
      tmc488_close(rec);
      u->tmc488Interface = nullptr;
      err = DRVR_ERR_NOT_ACCESSIBLE;
    } else {
      u->notifyQueue = msgQCreate(USB_NOTIFY_QUEUE_DEPTH, sizeof(UsbNotifyMsg), MSG_Q_FIFO);
      if (u->notifyQueue)
        u->notifyThreadId = inet_createThread(usb_notifyThread,
                                              reinterpret_cast<_Vx_usr_arg_t>(h), -3, 8192);
      err = u->notifyQueue && u->notifyThreadId ? 0 : DRVR_ERR_SYSTEM;
    }
  }
  const int32_t r = usb_coreOpenComplete(h, &err);
  *error = DRVR_ERR_NUM(r);
  return *error ? nullptr : h;
}

int32_t usb_closeDriver(Drvr_Handle* h, int32_t phase, bool* locked) {
  if (phase != 0) return 0;
  UsbDriver* u = usb_driver(h);
  // The notify task and the transport thread may be waiting for the handle lock; both end here,
  // so the lock is given up first.
  if (locked && *locked) usb_coreUnlockHndl(h, locked);
  usb_notifyClose(h);
  if (u->tmc488Interface) {
    tmc488_close(u->tmc488Interface);
    u->tmc488Interface = nullptr;
  }
  return 0;
}

int32_t usb_deviceClearExt(Drvr_Handle* h, int32_t phase, bool* locked) {
  if (phase == 1) return usb_driverStateReport(h, DRVR_ERR_DCAS, true, true, locked);
  if (Tmc488Interface* t = T(h)) {
    t->clearStatus = 1;
    t->clearState = 2;
  }
  return usb_driverStateRelease(h, DRVR_ERR_DCAS, false, true, locked);
}

int32_t usb_resetDriverExt(Drvr_Handle* h, int32_t phase, bool*) {
  if (phase == 0) {
    usb_driver(h)->inputAbortError = 0;
    usb_driver(h)->outputAbortError = 0;
  }
  return 0;
}

int32_t usb_regFunctionExt(Drvr_Handle* h, const char* name, Drvr_Routine routine, void* data,
                           int16_t*, bool*) {
  UsbDriver* u = usb_driver(h);
  if (!name) return 0;
  if (std::strcmp(name, DRVR_NAME_SUSPENDRESUME) == 0) {
    u->suspendResumeNotify = reinterpret_cast<Drvr_SuspendResumeNotify>(routine);
    u->suspendResumeData = data;
    return DRVR_ERR_HANDLED;
  }
  if (std::strcmp(name, DRVR_NAME_ACTIVITY) == 0) {
    u->activityNotify = reinterpret_cast<Drvr_ActivityNotify>(routine);
    u->activityData = data;
    return DRVR_ERR_HANDLED;
  }
  return 0;
}

int32_t usb_getFunctionExt(Drvr_Handle* h, const char* name, Drvr_Routine* routine, void** data,
                           bool*) {
  UsbDriver* u = usb_driver(h);
  if (!name) return 0;
  if (std::strcmp(name, DRVR_NAME_SUSPENDRESUME) == 0) {
    *routine = reinterpret_cast<Drvr_Routine>(u->suspendResumeNotify);
    *data = u->suspendResumeData;
    return DRVR_ERR_HANDLED;
  }
  if (std::strcmp(name, DRVR_NAME_ACTIVITY) == 0) {
    *routine = reinterpret_cast<Drvr_Routine>(u->activityNotify);
    *data = u->activityData;
    return DRVR_ERR_HANDLED;
  }
  return 0;
}

int32_t usb_controlExtension(Drvr_Handle* h, const Drvr_CtrlBlock* block, Drvr_Word* result,
                             bool firstPass) {
  if (!firstPass) {
    if (result) *result = 0;
    return DRVR_ERR_NOT_SUPPORTED;
  }
  if (block->code != ioc_connect) return 0;
  bool locked = false;
  int32_t err = usb_coreEnterDriver(h, DRVRLOCK_STATCTRL, 59, &locked);
  if (!err) {
    err = tmc488_iocControl(T(h), block, &locked);
    report(h, err, 59, "usb_controlExtension(ioc_connect)", kCtrlSource, __LINE__, &locked);
  }
  usb_coreExitDriver(h, DRVRLOCK_STATCTRL, 59, &err, &locked);
  if (locked) usb_coreUnlockHndl(h, &locked);
  return err ? err : DRVR_ERR_HANDLED;
}

int32_t usb_statusExtension(Drvr_Handle* h, const Drvr_CtrlBlock* block, Drvr_Word* result,
                            bool firstPass) {
  if (!firstPass) {
    if (result) *result = 0;
    return DRVR_ERR_NOT_SUPPORTED;
  }
  if (block->code < ios_suspend_status || block->code > ios_dma_direction) return 0;
  bool locked = false;
  int32_t err = usb_coreEnterDriver(h, DRVRLOCK_STATCTRL, 89, &locked);
  if (!err) {
    err = tmc488_iosStatus(T(h), block, result, &locked);
    report(h, err, 89, statusRoutine(block->code), kStatSource, __LINE__, &locked);
  }
  usb_coreExitDriver(h, DRVRLOCK_STATCTRL, 89, &err, &locked);
  if (locked) usb_coreUnlockHndl(h, &locked);
  return err ? err : DRVR_ERR_HANDLED;
}

int32_t usb_returnToLocal(Drvr_Handle* h, bool* locked) {
  const Drvr_CtrlBlock block{ioc_return_to_local, 0};
  return tmc488_iocControl(T(h), &block, locked);
}

int32_t usb_getAddressStatus(Drvr_Handle* h, Drvr_Word* result) {
  const Drvr_CtrlBlock block{ios_address_status, 0};
  return tmc488_iosStatus(T(h), &block, result, nullptr);
}

int32_t usb_serviceRequest(Drvr_Handle* h, uint8_t statusByte, int32_t*, bool* locked) {
  if (T(h)) tmc488_generateSRQ(T(h), statusByte, locked);
  uint8_t copy = 0;
  return usb_requestSpoll(h, &copy, false, locked);
}

int32_t usb_requestSpoll(Drvr_Handle* h, uint8_t* statusByte, bool fromIsr, bool* locked) {
  return usb_coreSpollRequest(h, statusByte, fromIsr, locked);
}

int32_t usb_coreEnterSpollCritSect(Drvr_Handle* h, bool fromIsr, bool* locked, int32_t* mode) {
  UsbDriver* u = usb_driver(h);
  if (fromIsr) {
    *mode = 1;
    return 0;
  }
  int32_t err = 0;
  if (*locked) {
    *mode = 1;
  } else {
    err = usb_coreLockHndl(h, DRVR_CORE_TIMEOUT_MS, locked);
    *mode = err ? 1 : 2;
    USB_CHECK(kSpolSource, DRVR_ERR_NUM(err) != DRVR_ERR_IO_TIMEOUT);
    if (err) return err;
  }
  if (*mode == 1 && !u->spollIntsDisabled) *mode = 3;
  if (*mode == 2) USB_CHECK(kSpolSource, u->spollIntsDisabled == 0);
  if (*mode == 2 || *mode == 3) {
    u->spollIntKey = intLock();
    u->spollIntsDisabled = 1;
  }
  return 0;
}

int32_t usb_coreExitSpollCritSect(Drvr_Handle* h, bool fromIsr, bool* locked, int32_t* mode) {
  UsbDriver* u = usb_driver(h);
  if (fromIsr) {
    *mode = 0;
    return 0;
  }
  int32_t err = 0;
  if (*mode != 1) {
    USB_CHECK(kSpolSource, u->spollIntsDisabled != 0);
    u->spollIntsDisabled = 0;
    const int key = u->spollIntKey;
    u->spollIntKey = 0;
    usb_intUnlock(key);
    if (*mode == 2 && *locked) err = usb_coreUnlockHndl(h, locked);
  }
  *mode = 0;
  return err;
}

void usb_spollNotifyStart(Drvr_Handle* h, bool fromIsr) {
  UsbDriver* u = usb_driver(h);
  if (!fromIsr && u->spollIntsDisabled) usb_intUnlock(u->spollIntKey);
}

void usb_spollNotifyEnd(Drvr_Handle* h, bool fromIsr) {
  UsbDriver* u = usb_driver(h);
  if (!fromIsr && u->spollIntsDisabled) u->spollIntKey = intLock();
}

int32_t usb_deviceClear(Drvr_Handle* h) { return usb_coreDevclrReport(h, true); }
