// The USB low level on the SX2: start-up, the interrupt hook and its deferred half, endpoint
// operations and the task lock, and the bulk-OUT header path with the receive refill.
#include "src/usb/usbll_sx2.h"

#include "board/sysLib.h"
#include "platform/interrupts.h"
#include "platform/logger.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/noxdrvr/drvrcore/src/drvrcore.h"
#include "src/usb/usbdrv.h"
#include "src/usb/usbhist.h"
#include "src/usb/usbirq.h"
#include "src/usb/usbtl.h"

#include <cerrno>
#include <cstring>

UsbLL usbll{};
MSG_Q_ID jobq = nullptr;
// Set when a bulk-IN request arrives while the previous answer's bytes are committed but not yet
// reported gone. The request waits in the 12 bytes below, apart from the needToCopyHeader pair,
// and usbll_isr reads no further header meanwhile.
uint8_t needToCopyBulkOutHeaderWithIts = 0;
uint8_t uncopiedBulkOutHeaderWithIts[12] = {};
uint8_t endOfTransfer = 0;
uint8_t highSpeed = 0;
uint8_t ep6PktLenh = SX2_START_EP6PKTLENH;
int32_t wMaxPacketSize = 512;
// Three packets of wMaxPacketSize: 1536 bytes at 512, 192 at 64.
int32_t fifoSize = 1536;
int32_t dmaChan1WidthInBytes = 1;
uint32_t nPacketsReceived = 0;
uint32_t nPacketsSent = 0;
// Nesting count of the two masking calls. Interrupts are unmasked only when an enable brings it
// above 0, so each disable needs its own enable.
int32_t usbInterruptsEnabled = 0;

namespace {

const char* const kSource = "./src/usbll_sx2";

// The calling mode of the bulk routines: in locked mode a call-out leaves the task's interrupt
// lock and takes it again, the new key going back through pKey.
struct Mode {
  uint8_t locked;
  int* pKey;
  bool* handleLocked;
  template <typename F>
  int32_t bracket(F f) {
    // While f runs in locked mode, interrupts are open and the shared state may change, so flags
    // that must be seen by others have to be set before the call. In interrupt mode pKey is not
    // touched, which is why usbll_isr can pass a null pointer.
    if (locked) usb_intUnlock(*pKey);
    const int32_t r = f();
    if (locked) *pKey = intLock();
    return r;
  }
};

void todo(int line) {
  logMsg("(%s:%d) todo\n", reinterpret_cast<_Vx_usr_arg_t>(kSource), line);
  hist_addx(kSource, static_cast<uint32_t>(line));
}

// The largest TransferSize of a DEV_DEP_MSG_OUT whose data and pad fit an s32 count.
constexpr uint32_t kMaxTransferSize = 0x7FFFFFFCu;

// Results of this set are not only returned but also sent to the service task through
// usbll_queueMepeMsg.
bool isCondition(int32_t r) { return r == 33 || r == 34 || r == 35; }

bool bulkOutHasData() { return (sysDcrDmasrGet() & USBLL_DMASR_BULKOUT_DATA) != 0; }

// A message-exchange signal raised by the header path.
int32_t mepe(const Mode& m, int32_t signal) {
  // With no interface or no driver handle the signal counts as accepted, and the header path goes
  // on.
  if (!hTmc488 || !hTmc488->drvrHandle) return 0;
  return usb_mepe(hTmc488->drvrHandle, signal,
                  m.locked ? MEPE_ORIGIN_ISR_THREAD_CALL : MEPE_ORIGIN_ISR_CALL, 0, nullptr,
                  m.handleLocked);
}

// Valid only after transferSizeToHost has run on this header. The copy avoids an unaligned 32-bit
// access.
uint32_t hostTransferSize(const uint8_t* h) {
  uint32_t v;
  std::memcpy(&v, h + 4, 4);
  return v;
}

// TransferSize (little-endian on the wire) rewritten in host order in place.
void transferSizeToHost(uint8_t* h) {
  // Wire bytes 00 02 00 00 give 0x200, that is 512. Run this once per header: held-off headers are
  // stored already converted, and their replay goes straight to usbll_rxIsr or usbll_txIsr.
  const uint32_t v = h[4] | h[5] << 8 | h[6] << 16 | static_cast<uint32_t>(h[7]) << 24;
  std::memcpy(h + 4, &v, 4);
}

// Rounded down because the buffer is filled in even steps: size 100 with count 33 leaves 67, of
// which 66 are usable.
int32_t evenSpace(const Cbuf* b) { return (b->size - b->count) & ~1; }

// Free data space beyond the DMA's 31-byte margin, in 32-byte units.
int32_t dmaRoom(int32_t d) { return d > 32 ? ((d - 31) & ~31) : 0; }

// Refuses a bulk-OUT message. The stall comes first so that the host cannot push new packets in
// behind the drain, and the emptied FIFO lets the next header start at a clean boundary.
int32_t stallAndDrain() {
  usbll_stallEndpoint(2, 0);
  int32_t n = 0;
  usbll_drainFifo(2, &n);
  return TMC_ERR_STALLED;
}

// The refill replays the held header in place: nothing to copy then.
void holdOff(const uint8_t* h) {
  // The flag keeps usbll_isr from reading another header until usbll_refillRxCbuf has replayed
  // this one. The address test also avoids a memcpy of a buffer onto itself, which is undefined.
  needToCopyHeader = 1;
  if (h != uncopiedBulkOutHeader) std::memcpy(uncopiedBulkOutHeader, h, 12);
}

void sendService(const UsbServiceMsg& m, const char* failure) {
  // NO_WAIT because this runs in interrupt context, where blocking is not allowed. With a full
  // queue the message is dropped and only the log shows it.
  if (!jobq || msgQSend(jobq, reinterpret_cast<const char*>(&m), sizeof m, NO_WAIT,
                        MSG_PRI_NORMAL) != OK)
    logMsg(failure, errno);
}

// A short store of a token or header: traced, the history printed, the fill result returned.
int32_t fillFailed(const char* text, int32_t status, int line) {
  hist_addx(text, static_cast<uint32_t>(status));
  hist_add(kSource);
  hist_addx("assert failed,line", static_cast<uint32_t>(line));
  hist_print(0);
  return status;
}

uint8_t readReg(uint8_t reg) {
  // Callers get no status, so v starts at 0 rather than undefined.
  uint8_t v = 0;
  sx2ReadReg(reg, &v);
  return v;
}

// Data-toggle reset of one endpoint through the controller's internal address 0xE683.
void resetToggle(uint8_t select) {
  sx2WriteReg(SX2_TOGGLE_ADDRH, 0x83);
  sx2WriteReg(SX2_TOGGLE_ADDRL, 0xE6);
  // The low four bits of select are the endpoint number and 0x10 marks an IN endpoint, so 0x16 is
  // endpoint 6 IN. The endpoint is selected by the first write, and the second, with 0x20 added,
  // performs the reset.
  sx2WriteReg(SX2_TOGGLE_CTL, select);
  sx2WriteReg(SX2_TOGGLE_CTL, static_cast<uint8_t>(select | 0x20));
}

// Counts the short or empty packet that ends a transfer as well: at 512 bytes per packet, 1000
// bytes make 2 packets, 1024 make 3 and 0 makes 1. The shifts are the division for the two usual
// sizes.
uint32_t packets(uint32_t n) {
  if (wMaxPacketSize == 64) return 1 + static_cast<uint32_t>(static_cast<int32_t>(n) >> 6);
  if (wMaxPacketSize == 512) return 1 + static_cast<uint32_t>(static_cast<int32_t>(n) >> 9);
  return 1 + n / static_cast<uint32_t>(wMaxPacketSize);
}

}  // namespace

// ---------------------------------------------------------------- start-up and interrupts

int32_t usbll_init(int32_t ownerValue, void** ppRecord, void*, MSG_Q_ID jobQueue,
                   const void* productData, MemMgr* memMgr) {
  // Stored before anything else, since both the interrupt hook and usbll_queueMepeMsg send to this
  // queue.
  jobq = jobQueue;
  if (ppRecord) *ppRecord = &usbll;
  usbll.ownerValue = ownerValue;
  int32_t error = 0;
  // Without the mutex the start-up ends here, before any hardware register has been changed.
  usbll.mutex = inet_createMutex("usbllThreadMutex", &error);
  if (!usbll.mutex) return 44;
  usbll.lockDepth = 0;
  usbll.owner = 0;

  const int32_t n = generateDescriptors(memMgr, productData);
  if (n == 0) return 73;
  // A set longer than the record's copy is refused rather than copied past its end.
  if (n > USBLL_DESC_BYTES) {
    logMsg("usbll_init: descriptor set of %d bytes too long\n", n);
    return 73;
  }
  // The record keeps its own copy of the set, which usbll_flushDesc later loads into the chip.
  std::memcpy(usbll.descriptors, descriptorTable, static_cast<size_t>(n));
  usbll.nDescriptorBytes = n;

  // External interrupt 0 active low and level-sensitive, external interrupt 5 level-sensitive.
  sysDcrWrite(DCR_UIC0_PR, sysDcrRead(DCR_UIC0_PR) & ~USBLL_UIC_EXT0);
  // Each register is read and written back with one bit cleared, so the settings of the other
  // interrupt sources are kept.
  sysDcrWrite(DCR_UIC0_TR, sysDcrRead(DCR_UIC0_TR) & ~USBLL_UIC_EXT0);
  sysDcrWrite(DCR_UIC0_TR, sysDcrRead(DCR_UIC0_TR) & ~USBLL_UIC_EXT5);

  sysUsbEbcAccessSet(0x80);
  sysDcrEbcSet(0x13, 0x80);

  // An interrupt that stays pending counts as a failed start just like an error from the driver;
  // the DMA channels and the hook are then not set up.
  if (sx2DrvInit(3, n) != 0 || persistentUsbInterrupt) {
    logMsg("sx2DrvInit() failed\n");
    return 73;
  }
  initDmaChan0(memMgr);
  initDmaChan1(memMgr);
  // Installed last: the first FLAGS_INT can start a receive DMA at once, so both channels must be
  // ready by then.
  sx2SetIntHook(usbll_isr);
  return 0;
}

// Takes the cause bits one at a time. A bulk-OUT header is read and processed right here, while
// the other causes become messages for the service task, where usbll_interruptDPC finishes them.
// The result is that of the last header processed, or 0 when there was none.
int32_t usbll_isr(uint16_t causeIn) {
  bool flagBlock[2] = {false, false};
  // Bits 0x08, 0x10 and the high byte have no handler: they are dropped here.
  uint32_t cause = causeIn & (FLAGS_INT | READY_INT | SETUP_INT | EP0BUF_INT | ENUMOK_INT |
                              BUSACTIVITY_INT);
  static const uint8_t kOrder[] = {FLAGS_INT, READY_INT, SETUP_INT, EP0BUF_INT, ENUMOK_INT,
                                   BUSACTIVITY_INT};
  int32_t result = 0;
  bool first = true;
  while (cause) {
    if (!first) hist_add("multiple interrupts,FLAGS");
    first = false;
    uint8_t bit = 0;
    // The table order is the priority: with SETUP_INT and ENUMOK_INT both set, the setup packet is
    // queued first.
    for (uint8_t b : kOrder)
      if (cause & b) {
        bit = b;
        break;
      }
    // Clearing the bit is what ends the loop. The cause was masked to bits found in kOrder, so
    // each pass finds one.
    cause &= ~static_cast<uint32_t>(bit);

    if (bit == FLAGS_INT) {
      hostCpuBusActivity = 1;
      // The refill also reads headers from task context, so the FIFO may be empty again by the
      // time this interrupt is served.
      if (!bulkOutHasData()) {
        hist_add("usbll_isr, spurious FLAGS_INT");
        continue;
      }
      hist_add("usbll_isr, FLAGS_INT");
      // With a transfer in progress the next FIFO bytes are data, not a header. With a header held
      // off, a second one would overwrite it. In these cases the header stays in the FIFO for
      // usbll_refillRxCbuf.
      if (!bulkOutTransferInProgress && !needToCopyHeader && !needToCopyBulkOutHeaderWithIts)
        result = usbll_readAndProcessBOH(0, nullptr, flagBlock);
      else
        hist_add("usbll_isr, BO in progress already");
      continue;
    }

    // The braces zero the message, so READY_INT, which sets neither kind nor event, sends 0 for
    // both.
    UsbServiceMsg m{};
    m.reason = USBTL_REASON_INTERRUPT;
    m.status = bit;
    switch (bit) {
      case READY_INT:
        hist_add("usbll_isr, READY_INT");
        break;
      case SETUP_INT:
        hist_add("usbll_isr, SETUP_INT");
        m.kind = UsbLLint_ControlEndpointRx;
        m.event = 1;
        hostCpuBusActivity = 1;
        break;
      case EP0BUF_INT:
        hist_add("usbll_isr, EP0BUF_INT");
        m.kind = UsbLLint_ControlEndpointTx;
        m.event = 2;
        hostCpuBusActivity = 1;
        break;
      case ENUMOK_INT:
        hist_add("usbll_isr, ENUMOK_INT");
        m.kind = UsbLLint_EnumComplete;
        m.event = 0xFFFF;
        hostCpuBusActivity = 1;
        break;
      default:
        hist_add("usbll_isr, BUSACTIVITY_INT");
        // hostCpuBusActivity is left alone here, unlike in the other cases: usbll_interruptDPC
        // tests it to decide whether this is a new suspend.
        m.kind = UsbLLint_Suspend;
        m.event = 0xFFFF;
        break;
    }
    sendService(m, "usbll_isr() - error sending msg to service task.\n");
  }
  return result;
}

namespace {

void setSpeed() {
  const uint8_t revId = readReg(SX2_REVID);
  hist_addx("ENUMOK_INT, revId", revId);
  // Bit 0x80 of the address register tells high speed from full speed after enumeration.
  const bool high = (readReg(SX2_FNADDR) & 0x80) != 0;
  dmaChan1WidthInBytes = (SX2_START_EP6PKTLENH & 0x10) ? 2 : 1;
  if (high) {
    hist_add("setting PKTLENH/L for high-speed");
    inHighSpeedConfig = 1;
    wMaxPacketSize = 512;
    // The packet length is split over two registers: 0x02 and 0x00 make 0x200, that is 512, and
    // the full-speed branch writes 0x40 for 64. The upper four bits keep their start-up
    // configuration.
    sx2WriteReg(SX2_EP2PKTLENH, (SX2_START_EP2PKTLENH & 0xF0) | 0x02);
    sx2WriteReg(SX2_EP2PKTLENL, 0x00);
    ep6PktLenh = (SX2_START_EP6PKTLENH & 0xF0) | 0x02;
    sx2WriteReg(SX2_EP6PKTLENH, ep6PktLenh);
    sx2WriteReg(SX2_EP6PKTLENL, 0x00);
  } else {
    hist_add("setting PKTLENH/L for full-speed");
    inHighSpeedConfig = 0;
    wMaxPacketSize = 64;
    sx2WriteReg(SX2_EP2PKTLENH, SX2_START_EP2PKTLENH & 0xF0);
    sx2WriteReg(SX2_EP2PKTLENL, 0x40);
    ep6PktLenh = SX2_START_EP6PKTLENH & 0xF0;
    sx2WriteReg(SX2_EP6PKTLENH, ep6PktLenh);
    sx2WriteReg(SX2_EP6PKTLENL, 0x40);
  }
  fifoSize = 3 * wMaxPacketSize;
  tmc488_resumeBulkOutActions();
  tmc488_resumeBulkInActions();
  // Nothing from before the enumeration is carried over: the waiting request is forgotten and the
  // FIFOs are emptied.
  needToCopyBulkOutHeaderWithIts = 0;
  sx2FlushFifos();
}

}  // namespace

// The deferred half, run for messages from usbll_isr and the DMA code. handled starts at 1,
// meaning finished here, and goes back to 0 for events that the caller must still act on. DMA
// events are first rewritten as endpoint receive or transmit events and then take the common
// endpoint branch.
int32_t usbll_interruptDPC(UsbServiceMsg* m) {
  m->handled = 1;
  if (m->reason != USBTL_REASON_INTERRUPT) return 0;

  if (m->event == 0x10) {
    hist_addx("ll_DPC:dmaRx", m->status);
    const UINT32 count = sysDcrRead(DCR_DMACR0 + 1);
    if (m->status & USBLL_DMASR_CH0_EOT) {
      // The count register holds what is left of the transfer: readLength 512 with 128 left means
      // 384 bytes received.
      m->rxBytes = static_cast<uint32_t>(readLength) - count;
      m->endpoint = 2;
      m->kind = UsbLLint_Endpt;
      m->event = USBTL_EVENT_RECEIVE;
      m->handled = 0;
    } else {
      hist_addx("sx2 FLAGS_INT, count", count);
      return 0;  // the status word is the DMA controller's, not the chip's
    }
  } else if (m->event == 0x20) {
    hist_addx("ll_DPC:dmaTx", m->status);
    // Without the end-of-transfer bit there is nothing to report, and the message stays handled.
    if (!(m->status & USBLL_DMASR_CH1_EOT)) return 0;
    m->endpoint = 6;
    m->kind = UsbLLint_Endpt;
    m->event = USBTL_EVENT_TRANSMIT;
    m->handled = 0;
  }

  if (m->kind == UsbLLint_Endpt) {
    // A request to enable interrupt 30 from the service task. It acts only while needToEnableIrq5
    // is still set.
    if (m->event == 0x80) {
      hist_addx("ll job, needToEnable", needToEnableIrq5);
      if (needToEnableIrq5) intEnable(USB_IRQ5_VECTOR);
    } else if (m->event == USBTL_EVENT_RECEIVE) {
      hist_add("usbll_interruptDPC, endpoint rx");
      m->handled = 0;
    } else if (m->event == USBTL_EVENT_TRANSMIT) {
      hist_add("usbll_interruptDPC, endpoint tx");
      m->handled = 0;
    } else {
      hist_addx("usbll_interruptDPC, UsbLLint_Endpt but not rx or tx!!! ", m->event);
    }
    return 0;
  }
  // Setup packets are told by their event and leave before the status bits are decoded.
  if (m->event == 1) {
    m->handled = 0;
    hist_add("usbll_interruptDPC, control endpoint rx");
    return 0;
  }

  // usbll_isr sends one bit per message, so a count above 1 is unexpected and is logged after each
  // bit has been served.
  int bits = 0;
  const uint32_t s = m->status;
  if (s & EP0BUF_INT) {
    ++bits;
    hist_add("usbll_interruptDPC, EP0BUF_INT");
  }
  if (s & FLAGS_INT) {
    ++bits;
    hist_add("FLAGS_INT");
  }
  if (s & ENUMOK_INT) {
    ++bits;
    setSpeed();
    hostCpuBusActivity = 1;
    // The speed has been set by now, so the message can go on as a resume.
    m->kind = UsbLLint_Resume;
    m->handled = 0;
  }
  if (s & BUSACTIVITY_INT) {
    ++bits;
    // Only the first bus-activity interrupt after traffic is passed on as a suspend. Clearing the
    // flag makes a repeat stay handled, until FLAGS, SETUP, EP0BUF or ENUMOK sets it again.
    if (hostCpuBusActivity) {
      hostCpuBusActivity = 0;
      m->kind = UsbLLint_Suspend;
      m->handled = 0;
    }
  }
  if (s & READY_INT) {
    ++bits;
    hist_add("usbll_interruptDPC, READY_INT");
  }
  if (bits > 1) {
    logMsg("unexpected interruptStatus,= 0x%x\n", s);
    hist_add("ll_DPC:unexpected interruptStatus");
  }
  return 0;
}

// Moves a message-exchange result from the header path to the service task: event carries the
// result and status the signal that caused it. It does not wait for queue space, as it can be
// called from interrupt context.
int32_t usbll_queueMepeMsg(int32_t kind, int32_t mepeResult, int32_t signal) {
  hist_addx("usbll_queueMepeMsg,error", static_cast<uint32_t>(mepeResult));
  hist_addx("usbll_queueMepeMsg,signal", static_cast<uint32_t>(signal));
  UsbServiceMsg m{};
  m.reason = USBTL_REASON_CALLBACK;
  m.kind = static_cast<uint32_t>(kind);
  m.event = static_cast<uint32_t>(mepeResult);
  m.status = static_cast<uint32_t>(signal);
  if (!jobq || msgQSend(jobq, reinterpret_cast<const char*>(&m), sizeof m, NO_WAIT,
                        MSG_PRI_NORMAL) != OK) {
    logMsg("usbll_queueMepeMsg() - error sending msg to service task.\n", errno);
    return 73;
  }
  return 0;
}

// ---------------------------------------------------------------- attach, detach, suspend

int32_t usbll_disconnect(int32_t flag) {
  // Read, changed and written back so that only bit 0x01 differs. A nonzero flag sets it and
  // detaches the device from the bus; 0 attaches it.
  uint8_t v = readReg(SX2_IFCONFIG);
  v = flag ? (v | 0x01) : (v & ~0x01);
  sx2WriteReg(SX2_IFCONFIG, v);
  return 0;
}

int32_t usbll_close() {
  const int32_t r = usbll_disconnect(1);
  // The device is already off the bus when the mutex goes. After this usbll.mutex is null until
  // usbll_init creates another. A failure of either mutex call outranks the result of the
  // disconnect.
  const int32_t u = inet_unlockMutex(usbll.mutex);
  const int32_t c = inet_closeMutex(usbll.mutex);
  usbll.mutex = nullptr;
  return (u != 0 || c != 0) ? 73 : r;
}

int32_t usbll_suspend() {
  sx2Suspend();
  return 0;
}

// ---------------------------------------------------------------- bulk-OUT side

int32_t usbll_abortRead(int32_t endpoint, int32_t* pBytes) {
  // Endpoint 2 is the only one served by the receive DMA; for it, stopDmaChan0 supplies the
  // result.
  return endpoint == 2 ? stopDmaChan0(pBytes) : 73;
}

int32_t usbll_abortReadClear(int32_t endpoint) {
  if (endpoint != 2) return 73;
  rxAbortClearFlag = 0;
  return 0;
}

int32_t usbll_drainFifo(int32_t endpoint, int32_t* pBytes) {
  hist_add("usbll_drainFifo");
  *pBytes = 0;
  if (endpoint == 2) {
    // The limit of 1536 bytes is three 512-byte packets, so a flag that stays set cannot keep the
    // loop going.
    while (*pBytes < 1536 && bulkOutHasData()) {
      sysInWord(USBLL_EP2_PORT);
      *pBytes += 2;
    }
    const int32_t looped = *pBytes;
    sysInWord(USBLL_EP2_PORT);
    *pBytes += 2;
    if (bulkOutHasData()) logMsg("Bulk-OUT not empty after %d reads\n", looped);
  } else if (endpoint == 6) {
    // The FIFO's capacity of three packets, 3 * 512 or 3 * 64. The two flag tests below settle the
    // empty and the full case without writing to the FIFO.
    const int32_t limit = inHighSpeedConfig ? 1536 : 192;
    const uint8_t flags = readReg(SX2_EP68FLAGS);
    if (flags & 0x02) {
      *pBytes = 0;
      hist_addx("usbll_drainFifo, nBytes", 0);
      return 0;
    }
    if (flags & 0x01) {
      *pBytes = limit;
      hist_addx("usbll_drainFifo, nBytes", static_cast<uint32_t>(limit));
      return 0;
    }
    // Fill with dummy bytes until the FIFO reports full; what fitted tells what it held. A flag
    // that never comes ends the fill after a FIFO's worth.
    for (int32_t i = 0; i < limit; ++i) {
      // If full is first seen at i = 24, 25 dummy bytes went in, and 1536 - 1 - 24 = 1511 bytes
      // were there before.
      sysOutByte(USBLL_EP6_PORT, 0);
      if (readReg(SX2_EP68FLAGS) & 0x01) {
        *pBytes = limit - 1 - i;
        break;
      }
    }
    // On a packet boundary the last packet is counted with dmaChan1PartialSize bytes instead of a
    // whole packet: 1024 at packet size 512 with a partial size of 100 becomes 612. The test for a
    // positive size guards the division.
    if (wMaxPacketSize > 0 && *pBytes % wMaxPacketSize == 0)
      *pBytes -= wMaxPacketSize - dmaChan1PartialSize;
  }
  hist_addx("usbll_drainFifo, nBytes", static_cast<uint32_t>(*pBytes));
  return 0;
}

int32_t usbll_bulkOutEmpty(int32_t endpoint) { return endpoint == 2 && !bulkOutHasData(); }

// Receives are started by the header path and the refill, so there is nothing to start here and
// the call reports success.
int32_t usbll_read(int32_t, uint8_t*, int32_t, void*) { return 0; }
int32_t usbll_PIO() { return 0; }
int32_t usbll_writeWithPIO() {
  usbll_unlock();
  return 0;
}

// ---------------------------------------------------------------- bulk-IN and interrupt-IN

int32_t usbll_write(int32_t endpoint, const uint8_t* data, int32_t length, int32_t eom) {
  if (endpoint == 6) {
    // Stored before the DMA starts, as its completion may come at any time afterwards.
    endOfTransfer = static_cast<uint8_t>(eom);
    if (length > 0) {
      hist_add("usbll_write,startDmaChan1");
      startDmaChan1(data, length, eom, nullptr);
    } else {
      hist_add("usbll_write, COMMIT");
      // With no data there is nothing for the DMA to move. The read itself commits the packet in
      // the FIFO, and the value read is of no interest.
      sysInByte(USBLL_EP6_PKTEND);
    }
  } else if (endpoint == 8) {
    // The interrupt endpoint sends exactly two bytes whatever length says, the first in the upper
    // half: 0x12, 0x34 goes out as 0x1234. data must hold both.
    sysOutWord(USBLL_EP8_PORT, static_cast<UINT16>(data[0] << 8 | data[1]));
  } else if (endpoint == 0) {
    hist_addx("usbll_write, endpt 0, length", static_cast<uint32_t>(length));
    // The length is narrowed to 8 bits, so one call can carry at most 255 bytes. An error is only
    // traced; the function returns 0 for every endpoint.
    const int32_t r = sx2SetEp0Data(data, static_cast<uint8_t>(length));
    if (r != 0) hist_addx("usbll_write, endpt 0, status", static_cast<uint32_t>(r));
  }
  return 0;
}

int32_t usbll_writeSgList(TmcSgList5* list, void* completion, int* pKey) {
  startDmaChan1SgList(list, completion, pKey);
  return 0;
}

uint32_t usbll_getMaxScatterGatherSegmentBytes() { return 65536; }

int32_t usbll_abortWrite(int32_t endpoint, int32_t* pBytes) {
  if (endpoint != 6) return 73;
  // Stopping comes first because it yields the byte count, which is then added to the packet
  // counter.
  const int32_t r = stopDmaChan1(pBytes);
  hist_addx("usbll_abortWrite, nBytesTransferred", static_cast<uint32_t>(*pBytes));
  usbll_updatePacketsSent(static_cast<uint32_t>(*pBytes));
  needToCopyBulkOutHeaderWithIts = 0;
  bCommittedBulkInBytes = 0;
  bulkInTransferInProgress = 0;
  if (hTmc488) hTmc488->ItsInUse = 0;
  // FIFO 2 belongs to endpoint 6. The flush discards bytes that the DMA had delivered but the host
  // had not yet fetched.
  sx2FlushFifo(2);
  return r;
}

int32_t usbll_abortWriteClear(int32_t endpoint) {
  if (endpoint != 6) return 73;
  txAbortFlag = 0;
  return 0;
}

int32_t usbll_bulkInEmpty(int32_t) {
  // While the DMA runs more bytes are coming, so the endpoint does not count as empty.
  if (dmaChan1Active) return 0;
  // The status bit is latched and is cleared by writing a one. The input is level-sensitive, so
  // the bit reappears at once if the empty flag is still active, and the read back shows the
  // present state rather than an old event.
  sysDcrWrite(DCR_UIC0_SR, USBLL_UIC_EXT5);
  return (sysDcrRead(DCR_UIC0_SR) & USBLL_UIC_EXT5) ? 1 : 0;
}

// ---------------------------------------------------------------- control endpoint

int32_t usbll_getSetupData(uint8_t* buffer) {
  usbll_lock();
  const int32_t r = sx2GetSetupData(buffer, 8);
  if (r != 0) todo(__LINE__);
  for (int off = 2; off <= 6; off += 2) {
    // Wire bytes 40 00 at offset 6 become the host value 0x0040, a wLength of 64. Offsets 0 and 1
    // are single bytes and need no change. The buffer must hold 8 bytes.
    const uint16_t v = static_cast<uint16_t>(buffer[off] | buffer[off + 1] << 8);
    std::memcpy(buffer + off, &v, 2);
  }
  usbll_unlock();
  return r;
}

// A stall on the control endpoint is how USB tells the host that a request is refused.
int32_t usbll_requestError() { return usbll_stallEndpoint(0, 0); }

int32_t usbll_stallEndpoint(int32_t endpoint, int32_t flush) {
  hist_addx("usbll_stallEndpoint, endpoint, ", static_cast<uint32_t>(endpoint));
  uint8_t cfg;
  int32_t fifo;
  switch (endpoint) {
    case 0:
      // The control endpoint is stalled through the setup register. It has no configuration
      // register or FIFO here, so it leaves before those steps.
      sx2WriteReg(SX2_SETUP, 0xFF);
      return 0;
    case 2: cfg = SX2_EP2CFG; fifo = 0; break;
    case 6: cfg = SX2_EP6CFG; fifo = 2; break;
    case 8: cfg = SX2_EP8CFG; fifo = 3; break;
    default:
      todo(__LINE__);
      return 0;
  }
  const uint8_t start = endpoint == 2 ? SX2_START_EP2CFG
                        : endpoint == 6 ? SX2_START_EP6CFG : SX2_START_EP8CFG;
  // The register is rewritten from its start-up constant with the stall bit 0x04 added, so no read
  // is needed. usbll_unstallEndpoint writes the same constant without the bit.
  sx2WriteReg(cfg, static_cast<uint8_t>(start | 0x04));
  if (flush) sx2FlushFifo(fifo);
  sysMicroSecDelay(30);
  return 0;
}

int32_t usbll_unstallEndpoint(int32_t endpoint) {
  hist_addx("usbll_unstallEndpoint, endpoint, ", static_cast<uint32_t>(endpoint));
  // The lock keeps other tasks that take it out of the register sequence, which spans several
  // writes.
  usbll_lock();
  switch (endpoint) {
    case 2:
      sx2WriteReg(SX2_EP2CFG, SX2_START_EP2CFG);
      // Bytes left from before the stall would otherwise be read as the next message header.
      usbll_flushFifo(2);
      // After a cleared halt the host starts again with DATA0, so the endpoint's toggle has to
      // start there too, or its first packet would be taken for a repeat.
      resetToggle(0x02);
      break;
    case 6:
      sx2WriteReg(SX2_EP6CFG, SX2_START_EP6CFG);
      resetToggle(0x16);
      break;
    case 8:
      sx2WriteReg(SX2_EP8CFG, SX2_START_EP8CFG);
      resetToggle(0x18);
      break;
    default:
      hist_addx("usbll_unstallEndpoint, invalid endpoint", static_cast<uint32_t>(endpoint));
      todo(__LINE__);
      break;
  }
  usbll_unlock();
  return 0;
}

int32_t usbll_flushFifo(int32_t endpoint) {
  hist_addx("usbll_flushFifo, endpoint, ", static_cast<uint32_t>(endpoint));
  // The driver numbers its FIFOs 0, 2 and 3 for endpoints 2, 6 and 8.
  switch (endpoint) {
    case 2: sx2FlushFifo(0); break;
    case 6: sx2FlushFifo(2); break;
    case 8: sx2FlushFifo(3); break;
    default: todo(__LINE__); break;
  }
  return 0;
}

int32_t usbll_flushFifoCapable() { return 1; }

// The first 32 bytes of info are input, the name looked for; the rest is output, taken from the
// first interface in the descriptor set. Without a match info stays as it was and the result is
// still 0, so the caller has to tell the cases apart by the content.
int32_t usbll_getInterfaceInfo(void*, uint8_t* info) {
  const uint8_t* desc = descriptorTable;
  const int32_t total = nDescriptorBytes;
  int32_t interfaceAt = -1;
  const uint8_t* lastString = nullptr;
  // Each descriptor starts with its length and type. The bound makes sure that both bytes can be
  // read, and a length below 2 ends the walk, since a length of 0 would never advance.
  for (int32_t at = 0; at + 2 <= total && desc[at] >= 2; at += desc[at]) {
    // Overwritten at each string descriptor, so the last one is compared with the name, whereas
    // the first interface is kept.
    if (desc[at + 1] == 3) lastString = desc + at;
    if (desc[at + 1] == 4 && interfaceAt < 0) interfaceAt = at;
  }
  if (interfaceAt < 0 || !lastString) return 0;
  // The extra byte ends the name even when all 32 bytes are in use.
  char wanted[USB_IFINFO_NAME_BYTES + 1] = {};
  std::memcpy(wanted, info, USB_IFINFO_NAME_BYTES);
  char name[256] = {};
  // The two header bytes are skipped: a descriptor of length 18 carries 16 bytes of UTF-16 text, 8
  // characters.
  unicode2s(lastString + 2, lastString[0] - 2, name);
  if (std::strcmp(name, wanted) != 0) return 0;

  const uint8_t* d = desc + interfaceAt;
  // By the USB layout, byte 4 of an interface descriptor is its endpoint count and bytes 5 to 7
  // are class, subclass and protocol. The count is copied bytewise because offsets in info need
  // not be aligned.
  const uint32_t nEndpoints = d[4];
  std::memcpy(info + USB_IFINFO_NUM_ENDPOINTS, &nEndpoints, 4);
  info[36] = d[5];
  info[37] = d[6];
  info[38] = d[7];
  uint8_t j = 0;
  for (int32_t e = interfaceAt + d[0]; e + 2 <= total && desc[e] >= 2; e += desc[e]) {
    const uint8_t* ep = desc + e;
    if (ep[1] == 4) break;  // the next interface
    if (ep[1] != 5) continue;
    // Address 0x86 means number 6 with the IN bit 0x80 set.
    const uint8_t number = ep[2] & 0x0F;
    const bool in = (ep[2] & 0x80) != 0;
    const uint8_t type = ep[3] & 0x03;
    // The table ends with number 10. An entry for 11 would start at 45 + 11 * 24 = 309, on top of
    // the high-speed byte.
    if (number <= 10) {
      uint8_t* entry = info + USB_IFINFO_ENTRIES + number * USB_IFINFO_ENTRY_BYTES;
      std::memcpy(entry, ep, 8);
      uint32_t high = 131072, full = 131072;
      uint8_t flag = 1;
      if (type == 2 && in) {
        // Three bytes before each endpoint number lies its position among the interface's
        // endpoints: for bulk-IN, offset 40 holds the position and 43 the number.
        info[USB_IFINFO_BULKIN_EP - 3] = j;
        info[USB_IFINFO_BULKIN_EP] = number;
      } else if (type == 2) {
        info[USB_IFINFO_BULKOUT_EP - 3] = j;
        info[USB_IFINFO_BULKOUT_EP] = number;
      } else if (type == 3 && in) {
        high = 1024;
        full = 128;
        flag = 0;
        info[USB_IFINFO_INTIN_EP - 3] = j;
        info[USB_IFINFO_INTIN_EP] = number;
      }
      std::memcpy(entry + USB_IFINFO_CAP_HIGH, &high, 4);
      std::memcpy(entry + USB_IFINFO_CAP_FULL, &full, 4);
      entry[USB_IFINFO_FLAG] = flag;
    }
    // Advances for numbers above 10 too, so j remains the true position.
    ++j;
  }
  highSpeed = (readReg(SX2_FNADDR) & 0x80) ? 1 : 0;
  info[USB_IFINFO_HIGH_SPEED] = highSpeed;
  return 0;
}

int32_t usbll_flushDesc(void* record) {
  // record must be the pointer that usbll_init handed out.
  UsbLL* r = static_cast<UsbLL*>(record);
  sx2SetDescriptor(r->descriptors, r->nDescriptorBytes);
  return 0;
}

// ---------------------------------------------------------------- masking, lock, counters

int32_t usbll_disableInterrupts() {
  // The enable register is shared with other sources and is changed by read and write back, so the
  // lock must cover both steps and the count.
  const int key = intLock();
  sysDcrWrite(DCR_UIC0_ER, sysDcrRead(DCR_UIC0_ER) & ~USBLL_UIC_EXT0);
  intDisable(USBLL_DMA0_VECTOR);
  intDisable(USBLL_DMA1_VECTOR);
  --usbInterruptsEnabled;
  usb_intUnlock(key);
  return 0;
}

int32_t usbll_enableInterrupts() {
  const int key = intLock();
  // From a count of 1, two disables lead to -1. The first enable then gives 0 and leaves
  // everything masked, and the second gives 1 and unmasks.
  if (++usbInterruptsEnabled > 0) {
    sysDcrWrite(DCR_UIC0_ER, sysDcrRead(DCR_UIC0_ER) | USBLL_UIC_EXT0);
    intEnable(USBLL_DMA0_VECTOR);
    intEnable(USBLL_DMA1_VECTOR);
  }
  usb_intUnlock(key);
  return 0;
}

// A lock that one task may take repeatedly, lockDepth counting the levels. Interrupt routines pass
// through without it because they cannot block.
int32_t usbll_lock() {
  if (intContext()) return 0;
  const int self = taskIdSelf();
  const int key = intLock();
  if (usbll.lockDepth == 0 || usbll.owner != self) {
    // Blocking here gives the interrupt lock up until the mutex is ours.
    inet_lockMutex(usbll.mutex, 0);
  }
  // Raised only once the mutex is held. Until then depth and owner still describe the task being
  // waited for.
  ++usbll.lockDepth;
  usbll.owner = self;
  usb_intUnlock(key);
  return 0;
}

int32_t usbll_unlock() {
  if (intContext()) return 0;
  const int key = intLock();
  // An unlock without a lock is logged and leaves the depth unchanged. The owner is not compared,
  // so only the task that took the lock may call this.
  if (usbll.lockDepth < 1) {
    hist_addx("usbll_unlock(),ct", static_cast<uint32_t>(usbll.lockDepth));
    logMsg("usbll_unlock(),ct\n", usbll.lockDepth);
    usb_intUnlock(key);
    return 73;
  }
  // Inner levels just count down. At the last one the owner is cleared before the mutex is
  // released, so that a waiting task does not have its own entry wiped.
  if (--usbll.lockDepth == 0) {
    usbll.owner = 0;
    inet_unlockMutex(usbll.mutex);
  }
  usb_intUnlock(key);
  return 0;
}

void usbll_updatePacketsReceived(uint32_t n) { nPacketsReceived += packets(n); }
void usbll_updatePacketsSent(uint32_t n) { nPacketsSent += packets(n); }
uint32_t usbll_nBulkOutPacketsReceived() { return nPacketsReceived; }
uint32_t usbll_nBulkInPacketsSent() { return nPacketsSent; }

uint8_t usbll_readReg(uint8_t reg) { return readReg(reg); }
void usbll_writeReg(uint8_t reg, uint8_t value) { sx2WriteReg(reg, value); }

void usbll_printValue(uint8_t reg, const char* name, int32_t status, uint8_t value) {
  logMsg("reg offset:%d status:0x%x (%s): 0x%02x\n", reg, status,
         reinterpret_cast<_Vx_usr_arg_t>(name), value);
  // Gives the log time to empty between registers; the delay limits this to task context.
  taskDelay(10);
}

void usbll_printDebugInfo() {
  static const char* const kNames[] = {
      "IFCONFIG", "FLAGSAB", "FLAGSCD", "POLAR", "REVID", "EP2CFG", "EP4CFG", "EP6CFG",
      "EP8CFG", "EP2PKTLENH", "EP2PKTLENL", "EP4PKTLENH", "EP4PKTLENL", "EP6PKTLENH",
      "EP6PKTLENL", "EP8PKTLENH", "EP8PKTLENL", "EP2PFH", "EP2PFL", "EP4PFH", "EP4PFL",
      "EP6PFH", "EP6PFL", "EP8PFH", "EP8PFL", "EP2ISOINPKTS", "EP4ISOINPKTS", "EP6ISOINPKTS",
      "EP8ISOINPKTS", "EP24FLAGS", "EP68FLAGS", "USBFRAMEH", "USBFRAMEL", "MICROFRAME",
      "FNADDR", "INTENABLE", "IRQ", "EP0BC"};
  int i = 0;
  // Names are used up in call order, so the list must match the register ranges below: 31 + 6 + 1
  // = 38 names.
  auto one = [&](int reg) {
    uint8_t v = 0;
    const int32_t s = sx2ReadReg(static_cast<uint8_t>(reg), &v);
    usbll_printValue(static_cast<uint8_t>(reg), kNames[i++], s, v);
  };
  for (int reg = 1; reg <= 31; ++reg) one(reg);
  for (int reg = 42; reg <= 47; ++reg) one(reg);
  one(51);
}

// ---------------------------------------------------------------- bulk-OUT header path

int32_t usbll_readAndProcessBOH(uint8_t locked, int* pKey, bool* handleLocked) {
  uint8_t h[12];
  auto readWords = [&h](int from, int n) {
    for (int i = from; i < from + n; ++i) {
      // The first byte on the wire is in the upper half of each word.
      const UINT16 w = sysInWord(USBLL_EP2_PORT);
      h[2 * i] = static_cast<uint8_t>(w >> 8);
      h[2 * i + 1] = static_cast<uint8_t>(w);
    }
  };
  readWords(0, 4);
  // After 8 of the 12 bytes more must be waiting; an empty FIFO means a truncated header.
  if (!bulkOutHasData()) {
    hist_add("rapBOH,unexpected bulk-OUT empty,stall endpt");
    return stallAndDrain();
  }
  readWords(4, 2);
  hist_addx("usbll_rapBOH, read BOH,1st 32-bits",
            static_cast<uint32_t>(h[0]) << 24 | h[1] << 16 | h[2] << 8 | h[3]);
  // USBTMC wants a nonzero tag, its complement in the next byte and a zero reserved byte: tag 0x05
  // goes with 0xFA. The cast is needed because ~ works on int and would set the upper bits.
  if (static_cast<uint8_t>(~h[1]) != h[2] || h[1] == 0 || h[3] != 0 || h[0] == 0) {
    hist_add("usbll_rapBOH,bad BOH");
    return stallAndDrain();
  }

  switch (h[0]) {
    case TMC_MSG_DEV_DEP_MSG_OUT: {
      transferSizeToHost(h);
      if (hostTransferSize(h) == 0) {
        hist_addx("usbll_rapBOH,OTS,BOTIP->T,bTag", h[1]);
        return stallAndDrain();
      }
      // Data and pad are counted in nFifoBytesToDrain (s32): a larger transfer is refused too.
      if (hostTransferSize(h) > kMaxTransferSize) {
        hist_addx("usbll_rapBOH,OTS,TransferSize too large", hostTransferSize(h));
        return stallAndDrain();
      }
      auto* rec = static_cast<TmcRxCallbackRecord*>(usbtl_rxCallbackRecord());
      return rec ? usbll_rxIsr(rec, h, locked, pKey, handleLocked) : 0;
    }
    case TMC_MSG_REQUEST_DEV_DEP_MSG_IN:
      if (bulkInTransferInProgress) {
        // The DMA is done and the bytes are committed, but their completion has not been processed
        // yet. The host may already have fetched them and asked again, so this request is kept
        // rather than refused.
        if (!(sysDcrDmasrGet() & USBLL_DMASR_CH1_BUSY) && bCommittedBulkInBytes) {
          hist_add("usbll_rapBOH,BOH before isrBulkInEmpty()");
          needToCopyBulkOutHeaderWithIts = 1;
          transferSizeToHost(h);
          std::memcpy(uncopiedBulkOutHeaderWithIts, h, 12);
          return 0;
        }
        hist_addx("usbll_rapBOH,BITIP already,EF", static_cast<uint32_t>(usbll_bulkInEmpty(6)));
        hist_addx("usbll_rapBOH,BITIP already,dma", sysDcrDmasrGet());
        hist_addx("usbll_rapBOH,BITIP already,bCommitted", bCommittedBulkInBytes);
        logMsg("usbll_rapBOH,BITIP already");
        return stallAndDrain();
      }
      transferSizeToHost(h);
      hist_addx("usbll_rapBOH, BOHwITS,ITS", hostTransferSize(h));
      usbll_txIsr(static_cast<TmcItsCallbackRecord*>(usbtl_itsCallbackRecord()), h, locked, pKey,
                  handleLocked);
      // What usbll_txIsr returns is not passed on: a held-off request counts as dealt with here.
      return 0;
    case TMC_MSG_TRIGGER: {
      hist_add("tmc488, MSGID_TRIGGER");
      auto* rec = static_cast<TmcRxCallbackRecord*>(usbtl_rxCallbackRecord());
      return rec ? usbll_rxIsr(rec, h, locked, pKey, handleLocked) : 0;
    }
    case 126:
    case 127:
      // Vendor-specific messages of USBTMC are not supported: they are traced, then refused like
      // an unknown type.
      todo(__LINE__);
      return stallAndDrain();
    default:
      return stallAndDrain();
  }
}

int32_t usbll_rxBufFull(Tmc488Interface* tmc, uint8_t locked, int* pKey, bool* handleLocked) {
  // Raises the overflow signal once per blockage. serverBlocked is cleared again by usbll_rxIsr
  // and usbll_refillRxCbuf when they find room.
  if (!tmc || tmc->serverBlocked) return 0;
  tmc->serverBlocked = 1;
  hist_add("usbll_rxBufFull:calling MEPE with IB_OVERFLOW");
  Mode m{locked, pKey, handleLocked};
  const int32_t r = mepe(m, MEPE_SIG_IB_OVERFLOW);
  if (isCondition(r))
    m.bracket([&] { return usbll_queueMepeMsg(UsbLLcb_MEPEError, r, MEPE_SIG_IB_OVERFLOW); });
  return r;
}

int32_t usbll_rxIsr(TmcRxCallbackRecord* rxRecord, uint8_t* h, uint8_t locked, int* pKey,
                    bool* handleLocked) {
  Mode m{locked, pKey, handleLocked};
  // States 0 and 33 let the header through. In another state it is held, and usbll_refillRxCbuf
  // replays it once the state allows.
  if (tmc488_DriverState != 0 && tmc488_DriverState != 33) {
    hist_addx("usbll_rxIsr:BOHwOTS/BOHwTRIG holdoff,tmc488_DriverState",
              static_cast<uint32_t>(tmc488_DriverState));
    holdOff(h);
    return tmc488_DriverState;
  }
  hist_add("usbll_rxIsr:calling MEPE with BAV");
  int32_t r = mepe(m, MEPE_SIG_NEW_DATA);
  if (r != 0) {
    hist_addx("usbll_rxIsr:BOHwOTS/BOHwTRIG possible holdoff,MEPE error", static_cast<uint32_t>(r));
    // Held before the result is looked at more closely. Result 33 goes on all the same, and the
    // flag is cleared once the header is in the buffer.
    holdOff(h);
    if (isCondition(r))
      m.bracket([&] { return usbll_queueMepeMsg(UsbLLcb_MEPEError, r, MEPE_SIG_NEW_DATA); });
    if (r != 33) {
      hist_addx("usbll_rxIsr:BOHwOTS/BOHwTRIG holdoff,MEPE error", static_cast<uint32_t>(r));
      return r;
    }
    hist_add("usbll_rxIsr:BOHwOTS/BOHwTRIG DEADLOCK proceeding,MEPE error");
  }

  Cbuf* buffer = rxRecord->rxBuf;
  const int32_t space = evenSpace(buffer);
  int32_t stored = 0;
  if (h[0] == TMC_MSG_TRIGGER) {
    // The token takes 4 bytes and the test asks for more than that, so storing it never fills the
    // buffer completely.
    if (space <= 4) {
      hist_addx("usbll_rxIsr:holdoff BOHwTRIGGER,serverBlocked->T,space",
                static_cast<uint32_t>(space));
      holdOff(h);
      return usbll_rxBufFull(hTmc488, locked, pKey, handleLocked);
    }
    hist_add("usbll_rxIsr:RxTokenTrigger(LEX_GET) in rxBuf,serverBlocked->F");
    const RxToken token{RXTOKEN_TRIGGER, 0, 0};
    const int32_t f = cbuf_fill(buffer, reinterpret_cast<const uint8_t*>(&token), 4,
                                CBUF_FILL_EVEN | CBUF_FILL_ALL, &stored, nullptr);
    if (stored != 4) return fillFailed("usbll_rxIsr: cbuf_fill(rxToken)failed, status", f, __LINE__);
    // Cleared only after a complete store, so a replayed header is not lost when the store falls
    // short.
    needToCopyHeader = 0;
    if (hTmc488) hTmc488->serverBlocked = 0;
    return m.bracket([] { return tmc488d_rxCallback(hTmc488, 0, 0); });
  }

  // Token and header need 4 + 12 = 16 bytes. Testing for both beforehand keeps a token from being
  // stored without its header.
  if (space <= 16) {
    hist_add("usbll_rxIsr, no space in cbuf for BOH, serverBlocked->T");
    holdOff(h);
    return usbll_rxBufFull(hTmc488, locked, pKey, handleLocked);
  }
  // From here on usbll_isr leaves the FIFO alone, because what follows the header is data.
  bulkOutTransferInProgress = 1;
  std::memcpy(currentBulkOutHeaderWithOTS, h, 12);
  // USBTMC pads the data to a multiple of 4, and the pad must leave the FIFO too: 5 bytes count as
  // 8. kMaxTransferSize keeps the rounded value within the signed range.
  nFifoBytesToDrain = static_cast<int32_t>((hostTransferSize(h) + 3) & ~3u);
  hist_addx("usbll_rxIsr, BOTIP->T,nFifoBytesToDrain", static_cast<uint32_t>(nFifoBytesToDrain));
  // Taken before the fill, so that it points at the token itself; the header's position below is
  // taken the same way.
  currentBohWithOtsRxTokBufPos = buffer->inputFillPosition;
  const RxToken token{RXTOKEN_HEADER, 0, 0};
  int32_t f = cbuf_fill(buffer, reinterpret_cast<const uint8_t*>(&token), 4,
                        CBUF_FILL_EVEN | CBUF_FILL_ALL, &stored, nullptr);
  if (stored != 4) return fillFailed("usbll_rxIsr: cbuf_fill(rxToken)failed, status", f, __LINE__);
  currentBohWithOtsBufPos = buffer->inputFillPosition;
  hist_add("usbll_rxIsr, cp hdr into cbuf,serverBlocked->F");
  f = cbuf_fill(buffer, h, 12, CBUF_FILL_EVEN | CBUF_FILL_ALL, &stored, nullptr);
  if (stored != 12)
    return fillFailed("usbll_rxIsr: cbuf_fill(BOH w OTS)failed, status", f, __LINE__);
  needToCopyHeader = 0;
  if (hTmc488) hTmc488->serverBlocked = 0;

  // With 116 bytes free, 100 remain after token and header, and 64 may be moved now. A transfer of
  // 60 fits whole; of one of 200, 64 start here and usbll_refillRxCbuf fetches the rest.
  const int32_t d = dmaRoom(space - 16);
  if (d >= nFifoBytesToDrain) {
    hist_addx("usbll_rxIsr, cbuf has adequate space", static_cast<uint32_t>(d));
    // Set before the bracket opens the interrupts, so that a refill running in between does not
    // start a second DMA on the channel.
    dmaChan0Active = 1;
    r = m.bracket([&] { return startDmaChan0(buffer, nFifoBytesToDrain, rxRecord); });
  } else if (d > 0) {
    hist_addx("usbll_rxIsr, not enough space in cbuf, filling", static_cast<uint32_t>(d));
    dmaChan0Active = 1;
    r = m.bracket([&] { return startDmaChan0(buffer, d, rxRecord); });
  } else {
    hist_add("usbll_rxIsr,no data space in cbuf,serverBlocked->T");
    // The header is stored but no data fits. The transfer stays in progress until the refill finds
    // room.
    r = usbll_rxBufFull(hTmc488, locked, pKey, handleLocked);
  }

  Tmc488Interface* t = hTmc488;
  // Incoming data moves the instrument out of local state, unless it is in one of the two remote
  // states already. Triggers have returned before this point.
  if (t && r != 56 && t->localRemoteState != RemoteState &&
      t->localRemoteState != RemoteWithLockoutState)
    m.bracket([t] {
      tmc488_localRemoteEvent(t, 7);
      return 0;
    });
  return r;
}

int32_t usbll_txIsr(TmcItsCallbackRecord* itsRecord, uint8_t* h, uint8_t locked, int* pKey,
                    bool* handleLocked) {
  Mode m{locked, pKey, handleLocked};
  // Same gate as in usbll_rxIsr: the request is held for the refill unless the state is 0 or 33.
  if (tmc488_DriverState != 0 && tmc488_DriverState != 33) {
    hist_addx("usbll_txIsr:BOHwITS holdoff,tmc488_DriverState",
              static_cast<uint32_t>(tmc488_DriverState));
    holdOff(h);
    return tmc488_DriverState;
  }
  if (tmc488_DriverState == 33) hist_add("usbll_txIsr:BOHwITS tmc488_DriverState=DEADLOCK,continuing");
  hist_add("usbll_txIsr:calling MEPE with BRQ");
  int32_t r = mepe(m, MEPE_SIG_BRQ);
  if (r != 0) {
    // The driver state decides here, not the result: in state 33 the request goes on in spite of
    // an error.
    if (tmc488_DriverState != 33) {
      hist_addx("usbll_txIsr:BOHwITS holdoff,MEPE error", static_cast<uint32_t>(r));
      holdOff(h);
    }
    if (isCondition(r))
      m.bracket([&] { return usbll_queueMepeMsg(UsbLLcb_MEPEError, r, 0); });
    if (tmc488_DriverState != 33) return r;
    hist_add("usbll_txIsr:BOHwITS MEPE status=DEADLOCK,continuing");
  }
  // Flag and header copy are in place before the routine runs with interrupts open, so a further
  // request is seen as overlapping.
  bulkInTransferInProgress = 1;
  std::memcpy(currentSendDevDepMsg, h, 12);
  hist_addx("usbll_txIsr: BITIP->T,inTranSize", hostTransferSize(h));
  // The request may have come from either holding place, so both are released.
  needToCopyHeader = 0;
  needToCopyBulkOutHeaderWithIts = 0;
  if (!itsRecord) return 0;
  r = m.bracket([&] { return itsRecord->routine(itsRecord->argument, h, handleLocked); });
  // The answer was refused: the bulk-IN endpoint is stalled and whatever is in its FIFO is
  // dropped.
  if (r == TMC_ERR_STALLED) usbll_stallEndpoint(6, 1);
  return r;
}

// Called when space may have become free in rxCbuf. One call does at most one thing, in this
// order: continue the transfer in progress, replay a held header, or read a new one. The order
// matters, since FIFO bytes are data until the transfer is finished.
int32_t usbll_refillRxCbuf(void*, Cbuf* rxCbuf, int* pKey, bool* handleLocked) {
  Mode m{1, pKey, handleLocked};
  if (bulkOutTransferInProgress) {
    // The running DMA owns the channel and the free space it was given; a later call goes on from
    // there.
    if (dmaChan0Active) {
      hist_add("usbll_refillCbuf, dmaChan0Active, returning");
      return 0;
    }
    const int32_t d = dmaRoom(evenSpace(rxCbuf));
    if (d == 0) {
      // Bytes are waiting but there is no room, so the driver is told that the buffer is full.
      if (nFifoBytesToDrain != 0) {
        hist_addx("usbll_refillCbuf,no space,rxBufFull,serverBlocked",
                  hTmc488 ? hTmc488->serverBlocked : 0);
        return usbll_rxBufFull(hTmc488, 1, pKey, handleLocked);
      }
      hist_addx("usbll_refillCbuf,no space/nFifoBtoDrain!,returning,serverBlocked",
                hTmc488 ? hTmc488->serverBlocked : 0);
      return 0;
    }
    if (nFifoBytesToDrain == 0) return 0;
    // Room for 64 with 200 to fetch moves 64; room for 256 moves the 200.
    const int32_t n = d < nFifoBytesToDrain ? d : nFifoBytesToDrain;
    hist_addx(d < nFifoBytesToDrain ? "usbll_refillCbuf, serverBlocked->F,draining BOT(part) to cbuf"
                                    : "usbll_refillCbuf,serverBlocked->F,draining BOT(all) to cbuf",
              static_cast<uint32_t>(n));
    if (hTmc488) hTmc488->serverBlocked = 0;
    dmaChan0Active = 1;
    return m.bracket([&] { return startDmaChan0(rxCbuf, n, nullptr); });
  }

  if (tmc488_DriverState != 0) {
    if (tmc488_DriverState != 33) {
      hist_addx("usbll_refillCbuf, exit tmc488_DriverState",
                static_cast<uint32_t>(tmc488_DriverState));
      return tmc488_DriverState;
    }
    hist_add("usbll_refillCbuf, tmc488_DriverState DEADLOCK?");
  }
  if (needToCopyHeader) {
    hist_add("usbll_refillCbuf, found needToCopyHeader T");
    // The held copy is passed on itself, so holding it off once more needs no copying.
    const uint8_t id = uncopiedBulkOutHeader[0];
    if (id == TMC_MSG_DEV_DEP_MSG_OUT || id == TMC_MSG_TRIGGER) {
      hist_addx("usbll_refillCbuf,heldoff BOHwOTS/BOHwTRIG msgID", id);
      auto* rec = static_cast<TmcRxCallbackRecord*>(usbtl_rxCallbackRecord());
      return rec ? usbll_rxIsr(rec, uncopiedBulkOutHeader, 1, pKey, handleLocked) : 0;
    }
    if (id == TMC_MSG_REQUEST_DEV_DEP_MSG_IN) {
      // One answer at a time: the request stays held until the bulk-IN transfer in progress has
      // ended.
      if (!bulkInTransferInProgress) {
        hist_add("usbll_refillCbuf,heldoff BOHwITS,ITS");
        return usbll_txIsr(static_cast<TmcItsCallbackRecord*>(usbtl_itsCallbackRecord()),
                           uncopiedBulkOutHeader, 1, pKey, handleLocked);
      }
      hist_add("usbll_refillCbuf,bHeldOff,BOTIP true,BOH w ITS wait!");
      return 0;
    }
    hist_addx("usbll_refillCbuf, needToCopyHeader but unknown id,  ", id);
    // An unknown type is dropped, as a header that stays held would block the ones behind it.
    needToCopyHeader = 0;
    return 0;
  }
  // Picks up a header that usbll_isr left in the FIFO while a transfer or a held header was in the
  // way.
  if (bulkOutHasData()) {
    hist_add("usbll_refillCbuf, readAndProcessBOH ?");
    return usbll_readAndProcessBOH(1, pKey, handleLocked);
  }
  hist_add("usbll_refillCbuf, nothing to do, returning");
  return 0;
}

// Puts the software state back to its starting values without touching the chip. The record with
// its mutex and descriptors is kept, but the job queue is forgotten, so messages cannot be sent
// until usbll_init supplies one.
void usbll_resetState() {
  bulkOutTransferInProgress = 0;
  bulkInTransferInProgress = 0;
  rxAbortClearFlag = 0;
  txAbortFlag = 0;
  inHighSpeedConfig = 0;
  dmaChan0Active = 0;
  nFifoBytesToDrain = 0;
  needToCopyHeader = 0;
  needToCopyBulkOutHeaderWithIts = 0;
  hostCpuBusActivity = 0;
  wMaxPacketSize = 512;
  fifoSize = 1536;
  dmaChan1WidthInBytes = 1;
  ep6PktLenh = SX2_START_EP6PKTLENH;
  nPacketsReceived = 0;
  nPacketsSent = 0;
  // From 0, a single usbll_enableInterrupts unmasks again.
  usbInterruptsEnabled = 0;
  endOfTransfer = 0;
  highSpeed = 0;
  jobq = nullptr;
}
