// The USB transport layer (usbtl) and the generic USB device (genUsb) in front of it.
//
// The transport layer owns the service thread usbtl_thread and its queue: the low level's
// interrupt handler and the DMA handlers post 40-byte service messages there without waiting,
// and the thread runs the deferred interrupt processing, the standard control requests and the
// callbacks into the class layer. It also offers endpoint read and write with one job queue per
// endpoint. It is started by the first genUsb_open and stays until usbtl_close.
#pragma once
#include "platform/msgq.h"
#include "src/oslayer/oslayer.h"

#include <cstdint>

struct MemMgr;

// Service message (40 bytes); the low level and the DMA handlers post the same form.
struct UsbServiceMsg {
  uint8_t spare0[4];
  uint8_t endpoint;  // endpoint event: 2 bulk-OUT, 6 bulk-IN
  uint8_t spare1[7];
  uint32_t reason;   // 1 interrupt, 4 abort, 5 callback
  uint8_t handled;   // set by the low level's deferred processing when nothing is left here
  uint8_t spare2[3];
  uint32_t kind;     // interrupt kind, or callback kind
  uint32_t event;    // endpoint event; callback 2: first argument
  uint32_t status;   // raw interrupt status; callback 2: second argument
  uint32_t rxBytes;
  uint32_t txBytes;
};
static_assert(sizeof(UsbServiceMsg) == 40);

constexpr uint32_t USBTL_REASON_INTERRUPT = 1;
constexpr uint32_t USBTL_REASON_ABORT = 4;
constexpr uint32_t USBTL_REASON_CALLBACK = 5;
constexpr uint32_t UsbLLint_ControlEndpointRx = 0x1;
constexpr uint32_t UsbLLint_ControlEndpointTx = 0x2;
constexpr uint32_t UsbLLint_Suspend = 0x4;
constexpr uint32_t UsbLLint_Resume = 0x8;
constexpr uint32_t UsbLLint_SOF = 0x10;
constexpr uint32_t UsbLLint_ConfigChange = 0x20;
constexpr uint32_t UsbLLint_BusReset = 0x40;
constexpr uint32_t UsbLLint_SpeedChange = 0x80;
constexpr uint32_t UsbLLint_EnumComplete = 0x100;
constexpr uint32_t UsbLLint_Endpt = 0x200;
constexpr uint32_t USBTL_EVENT_RECEIVE = 1;
constexpr uint32_t USBTL_EVENT_TRANSMIT = 2;
constexpr uint32_t UsbLLcb_BulkOUTotsGT0 = 0;
constexpr uint32_t UsbLLcb_BulkOUTComplete = 1;
constexpr uint32_t UsbLLcb_MEPEError = 2;

// Status numbers used here.
constexpr int32_t USBTL_ABORTED = 42;
constexpr int32_t USBTL_ERR_SEMAPHORE = 47;
constexpr int32_t USBTL_ERR_WAIT = 48;
constexpr int32_t USBTL_ERR_THREAD = 50;
constexpr int32_t USBTL_READ_DONE = 53;
constexpr int32_t USBTL_READ_PENDING = 54;
constexpr int32_t USBTL_NOTHING_TO_READ = 55;
constexpr int32_t USBTL_NOT_SUPPORTED = 69;
constexpr int32_t USBTL_FAILED = 73;

// A read or write job on an endpoint's job queue; the completion writes through `self`.
struct UsbTlJob {
  inet_SemaphoreHandle semaphore;
  int32_t state;  // 2 transmit done, 3 receive done, 4 aborted
  uint8_t done;
  int32_t remaining;
  const uint8_t* buffer;
  UsbTlJob* self;
  uint32_t rxBytes;
  uint32_t txBytes;
};
constexpr int32_t USBTL_JOB_TX_DONE = 2;
constexpr int32_t USBTL_JOB_RX_DONE = 3;
constexpr int32_t USBTL_JOB_ABORTED = 4;

struct UsbTl;

// Number of "bulk-OUT complete" messages queued (0 or 1); changed under the interrupt lock.
extern int16_t bulkOutCompleteMsg;
extern uint8_t previousSetupData[8];

int32_t usbtl_init(UsbTl** ppRecord, const void* productData, MemMgr* memMgr);
int32_t usbtl_setMemMgr(UsbTl* record, MemMgr* memMgr);
int32_t usbtl_close();
int32_t usbtl_registerRxCallback(int32_t endpoint, const void* record);
int32_t usbtl_registerItsCallback(int32_t endpoint, const void* record);
// The registered records (the low level reads them); null until registered.
void* usbtl_rxCallbackRecord();
void* usbtl_itsCallbackRecord();
int32_t usbtl_queueBulkOutCompleteMsg();
int32_t usbtl_write(UsbTl* record, int32_t endpoint, const uint8_t* buffer, int32_t length,
                    uint8_t end, int32_t* written);
int32_t usbtl_read(UsbTl* record, int32_t endpoint, uint8_t* buffer, int32_t length,
                   int32_t* read);
int32_t usbtl_getInterface(UsbTl* record, uint8_t* info);
int32_t usbtl_flushDesc(UsbTl* record);
int32_t usbtl_stall(UsbTl* record, int32_t endpoint);
int32_t usbtl_unstall(UsbTl* record, int32_t endpoint);
int32_t usbtl_interruptDPC(UsbTl* record, UsbServiceMsg* message);
int32_t usbtl_xControlEndpointRequest();
int32_t usbtl_performControlRequest(const uint8_t* setup);
// The running transport record, or null.
UsbTl* usbtl_instance();
// The service queue (the low level posts to it).
MSG_Q_ID usbtl_serviceQueue();
// Length of one wait slice of a write (10,000 ms unless set; 0 or less restores it).
void usbtl_setWriteSliceMs(int32_t ms);

// Generic device.
void* genUsb_open(int32_t openType, void* productData, MemMgr* memMgr);
int32_t genUsb_read(void* record, uint8_t* buffer, int32_t length);
int32_t genUsb_write(void* record, const uint8_t* buffer, int32_t length, int32_t end);
int32_t genUsb_ioctl(void* record, uint32_t code, _Vx_usr_arg_t input, _Vx_usr_arg_t inputLength,
                     _Vx_usr_arg_t output, _Vx_usr_arg_t outputLength);
int32_t genUsb_close(void* record);
// The endpoint number the device uses for pipe 2 (bulk-OUT) or 3 (bulk-IN); -1 for another.
int32_t genUsb_pipeEndpoint(void* record, int32_t pipe);
