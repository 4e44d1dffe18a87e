// The USB low level on the SX2 (usbll): its record and module state, and what it calls of the
// SX2 chip driver, the DMA channels and the descriptor set below it.
//
// Contexts: usbll_isr and everything it reaches run in interrupt context; the deferred half runs
// on the transport thread; the refill and the endpoint operations also run in tasks. The header
// state (the flags and copies below) changes only in interrupt context or under the processor
// interrupt lock. Every release of that lock goes through usb_intUnlock.
#pragma once
#include "src/oslayer/oslayer.h"
#include "src/usb/tmc488.h"
#include "src/usb/usbll.h"

#include <atomic>
#include <cstdint>

struct UsbServiceMsg;

// --- hardware facts of the board's wiring ---
constexpr UINT32 USBLL_EP2_PORT = 0x61000000u;  // bulk-OUT FIFO, 16-bit, first byte upper
constexpr UINT32 USBLL_EP6_PORT = 0x61000004u;  // bulk-IN FIFO
constexpr UINT32 USBLL_EP8_PORT = 0x61000006u;  // interrupt-IN FIFO, 16-bit
constexpr UINT32 USBLL_EP6_PKTEND = 0x61100004u;  // one byte read commits EP6's packet
constexpr UINT32 USBLL_DMASR_BULKOUT_DATA = 0x00008000u;  // channel 0 external request
constexpr UINT32 USBLL_DMASR_CH1_BUSY = 0x00000400u;
constexpr UINT32 USBLL_DMASR_CH0_EOT = 0x08000000u;
constexpr UINT32 USBLL_DMASR_CH1_EOT = 0x04000000u;
constexpr UINT32 USBLL_UIC_EXT0 = 0x40;  // SX2 interrupt, vector 25
constexpr UINT32 USBLL_UIC_EXT5 = 0x02;  // bulk-IN FIFO empty, vector 30
constexpr int USBLL_DMA0_VECTOR = 5;
constexpr int USBLL_DMA1_VECTOR = 6;

// SX2 registers and interrupt-status bits used here.
enum : uint8_t {
  SX2_IFCONFIG = 0x01,
  SX2_REVID = 0x05,
  SX2_EP2CFG = 0x06,
  SX2_EP6CFG = 0x08,
  SX2_EP8CFG = 0x09,
  SX2_EP2PKTLENH = 0x0A,
  SX2_EP2PKTLENL = 0x0B,
  SX2_EP6PKTLENH = 0x0E,
  SX2_EP6PKTLENL = 0x0F,
  SX2_EP68FLAGS = 0x1F,
  SX2_INPKTEND_FLUSH = 0x20,
  SX2_FNADDR = 0x2D,
  SX2_INTENABLE = 0x2E,
  SX2_DESC = 0x30,
  SX2_EP0BUF = 0x31,
  SX2_SETUP = 0x32,
  SX2_EP0BC = 0x33,
  SX2_TOGGLE_ADDRH = 0x3A,
  SX2_TOGGLE_ADDRL = 0x3B,
  SX2_TOGGLE_CTL = 0x3C,
};
constexpr uint8_t READY_INT = 0x01;
constexpr uint8_t BUSACTIVITY_INT = 0x02;
constexpr uint8_t ENUMOK_INT = 0x04;
constexpr uint8_t FLAGS_INT = 0x20;
constexpr uint8_t EP0BUF_INT = 0x40;
constexpr uint8_t SETUP_INT = 0x80;
// Start-up values of the SX2 register table.
constexpr uint8_t SX2_START_EP2CFG = 0xA3, SX2_START_EP6CFG = 0xE3, SX2_START_EP8CFG = 0xF2;
constexpr uint8_t SX2_START_EP2PKTLENH = 0x52, SX2_START_EP6PKTLENH = 0xA0;

// --- the SX2 chip driver (0 or -1) ---
using Sx2IntHook = int32_t (*)(uint16_t cause);
int32_t sx2DrvInit(int32_t flags, int32_t descriptorLength);
int32_t sx2SetIntHook(Sx2IntHook hook);
int32_t sx2ReadReg(uint8_t reg, uint8_t* value);
int32_t sx2WriteReg(uint8_t reg, uint8_t value);
int32_t sx2FlushFifo(int32_t fifo);
int32_t sx2FlushFifos();
int32_t sx2GetSetupData(uint8_t* buffer, int32_t count);
int32_t sx2SetEp0Data(const uint8_t* data, uint8_t count);
int32_t sx2SetDescriptor(const uint8_t* descriptors, int32_t length);
int32_t sx2Suspend();
extern std::atomic<uint8_t> persistentUsbInterrupt;  // set by the interrupt, read by tasks

// --- DMA channels: 0 bulk-OUT FIFO to rxBuf, 1 memory to bulk-IN FIFO ---
int32_t initDmaChan0(MemMgr* memMgr);
int32_t initDmaChan1(MemMgr* memMgr);
int32_t startDmaChan0(Cbuf* buffer, int32_t length, TmcRxCallbackRecord* record);
int32_t startDmaChan1(const uint8_t* data, int32_t length, int32_t eom, TmcTxCompletion* record);
int32_t startDmaChan1SgList(TmcSgList5* list, void* completion, int* pKey);
int32_t stopDmaChan0(int32_t* pBytes);
int32_t stopDmaChan1(int32_t* pBytes);
extern uint8_t dmaChan1Active;
extern int32_t dmaChan1PartialSize;   // bytes of the last partial packet of a transfer
extern uint32_t bCommittedBulkInBytes;  // a response is committed, the FIFO not yet empty
extern int32_t readLength;             // length of the channel 0 transfer started last

// --- the descriptor set ---
extern uint8_t descriptorTable[];
extern int32_t nDescriptorBytes;
int32_t generateDescriptors(MemMgr* memMgr, const void* productData);
// UTF-16LE text of `byteCount` bytes to 8-bit characters (NUL-terminated) in `out`.
void unicode2s(const uint8_t* unicode, int32_t byteCount, char* out);

// --- the low level's record and module state ---
constexpr int32_t USBLL_DESC_BYTES = 516;
struct UsbLL {
  int32_t ownerValue;
  inet_MutexHandle mutex;  // "usbllThreadMutex"
  int32_t lockDepth;
  int owner;  // task id, 0 when free
  uint8_t descriptors[USBLL_DESC_BYTES];
  int32_t nDescriptorBytes;
};
extern UsbLL usbll;
extern MSG_Q_ID jobq;
extern uint8_t needToCopyBulkOutHeaderWithIts;
extern uint8_t uncopiedBulkOutHeaderWithIts[12];
extern uint8_t endOfTransfer;
extern uint8_t highSpeed;
extern uint8_t ep6PktLenh;
extern int32_t wMaxPacketSize;
extern int32_t fifoSize;
extern int32_t dmaChan1WidthInBytes;
extern uint32_t nPacketsReceived;
extern uint32_t nPacketsSent;
extern int32_t usbInterruptsEnabled;

int32_t usbll_isr(uint16_t cause);
int32_t usbll_readAndProcessBOH(uint8_t locked, int* pKey, bool* handleLocked);
int32_t usbll_rxIsr(TmcRxCallbackRecord* rxRecord, uint8_t* header, uint8_t locked, int* pKey,
                    bool* handleLocked);
int32_t usbll_txIsr(TmcItsCallbackRecord* itsRecord, uint8_t* header, uint8_t locked, int* pKey,
                    bool* handleLocked);
int32_t usbll_rxBufFull(Tmc488Interface* tmc, uint8_t locked, int* pKey, bool* handleLocked);
int32_t usbll_close();
int32_t usbll_suspend();
int32_t usbll_flushFifo(int32_t endpoint);
int32_t usbll_flushFifoCapable();
int32_t usbll_bulkOutEmpty(int32_t endpoint);
int32_t usbll_PIO();
int32_t usbll_writeWithPIO();
int32_t usbll_disableInterrupts();
int32_t usbll_enableInterrupts();
int32_t usbll_lock();
int32_t usbll_unlock();
void usbll_updatePacketsReceived(uint32_t n);
void usbll_updatePacketsSent(uint32_t n);
uint8_t usbll_readReg(uint8_t reg);
void usbll_writeReg(uint8_t reg, uint8_t value);
void usbll_printValue(uint8_t reg, const char* name, int32_t status, uint8_t value);
void usbll_printDebugInfo();
// Back to the power-on state of the module (tests start each case afresh).
void usbll_resetState();
