// The SX2 chip driver: register access over the chip's command interface, FIFO access, the
// descriptor download, the start-up register set, the interrupt routine with the low level's
// hook, and suspend.
//
// Register reads wait for the chip's answer interrupt at most one second (one wait on the read
// semaphore, or a bounded poll of the interrupt controller in interrupt context) and then fail.
#include "src/usb/sx2.h"

#include "board/sysLib.h"
#include "platform/interrupts.h"
#include "platform/logger.h"
#include "platform/pci.h"
#include "platform/ticks.h"
#include "src/usb/usbhist.h"
#include "src/usb/usbirq.h"


Sx2HostCpu hostCpu{};
uint16_t sx2IntCause = 0;
// Last value meant for register 0x2E. Zero tells sx2ReadReg and sx2GetSetupData that the chip's
// interrupts are already held off, so a nested call neither switches them off again nor turns them
// back on too early.
uint8_t sx2IntEnableShadow = 0xBE;
std::atomic<uint8_t> persistentUsbInterrupt{0};
uint32_t sx2initialized = 0;
uint32_t myMaxSpinCount = 0;
uint32_t myMaxWaitReadIdx = 0;
std::atomic<uint32_t> sx2PersistRounds{0};

// Register and value pairs for sx2Configure. A value of 0xFFFF marks a register that is listed but
// not written; a register of 0xFFFF ends the table.
const uint16_t sx2Regs[][2] = {
    {0x01, 0x01}, {0x02, 0xA8}, {0x03, 0x0E}, {0x04, 0x00}, {0x06, 0xA3}, {0x07, 0x00},
    {0x08, 0xE3}, {0x09, 0xF2}, {0x0A, 0x52}, {0x0B, 0x00}, {0x0C, 0x32}, {0x0D, 0x00},
    {0x0E, 0xA0}, {0x0F, 0x40}, {0x10, 0x10}, {0x11, 0x02}, {0x12, 0x82}, {0x13, 0x00},
    {0x14, 0x82}, {0x15, 0x00}, {0x16, 0x10}, {0x17, 0x3F}, {0x18, 0x82}, {0x19, 0x00},
    {0x1A, 0x01}, {0x1B, 0x01}, {0x1C, 0x01}, {0x1D, 0x01}, {0x20, 0xFFFF}, {0x2E, 0xBE},
    {0x31, 0xFFFF}, {0x32, 0xFFFF}, {0x33, 0xFFFF}, {0xFFFF, 0}};

namespace {

constexpr UINT32 kBase = 0x61000000u;
constexpr UINT32 kGpioInput = 0xEF60071Cu;
constexpr UINT32 kReadyBit = 0x01000000u;
constexpr UINT32 kUicExt0 = 0x00000040u;
constexpr int kVector = 25;
constexpr uint32_t kReadyPollLimit = 100000;
constexpr uint32_t kIsrReadPolls = 1000000;  // 1 µs apart: the one-second bound
constexpr int kPersistRounds = 1000;

// The read access itself is the strobe: the byte is dropped, and the FIFO number has no effect on
// it.
void packetEndStrobe(int) { sysInByte(0x61100004u); }

// Tries both deletions even if the first fails. The handles are nulled, so a second call finds
// nothing to delete and returns 0.
int32_t closeHostCpu() {
  int32_t r = 0;
  if (hostCpu.readSemaphore && semDelete(hostCpu.readSemaphore) != OK) r = -1;
  hostCpu.readSemaphore = nullptr;
  if (hostCpu.messageQueue && msgQDelete(hostCpu.messageQueue) != OK) r = -1;
  hostCpu.messageQueue = nullptr;
  return r;
}

UINT16 commandPortRead() { return hostCpu.inWord(hostCpu.commandAddress); }
// The command port carries its byte in the upper half of the 16-bit word, so writes shift up by 8
// and register reads shift down by 8.
void commandPortWrite(uint8_t b) {
  hostCpu.outWord(hostCpu.commandAddress, static_cast<UINT16>(b << 8));
}

// Sends the command byte after READY; -1 on a READY time-out.
int32_t command(uint8_t b) {
  if (hostCpu.waitReady() != 0) return -1;
  commandPortWrite(b);
  return 0;
}

bool ext0Pending() { return (sysDcrUicsrGet() & kUicExt0) != 0; }

}  // namespace

int32_t ppmc405WaitReady() {
  for (uint32_t ct = 0; ct < hostCpu.readyPollLimit; ++ct) {
    if (sysInLong(kGpioInput) & kReadyBit) {
      if (ct > myMaxSpinCount) myMaxSpinCount = ct;
      return 0;
    }
  }
  hist_addx("waitReady() (sx2 READY) timed out,ct", hostCpu.readyPollLimit);
  logMsg("ppmc405WaitReady() (sx2 READY) timed out\n");
  return -1;
}

// Fills in the board's access functions and creates the queue and semaphore. The notify hooks are
// cleared here, so they must be set after sx2DrvInit; isrHook is left alone, so one set earlier
// stays in force.
int32_t sx2HostCpuInit() {
  hostCpu.outWord = sysOutWord;
  hostCpu.inWord = sysInWord;
  hostCpu.baseAddress = kBase;
  hostCpu.width = 2;
  for (int i = 0; i < 4; ++i) hostCpu.fifoAddress[i] = kBase + static_cast<UINT32>(i) * 2;
  hostCpu.commandAddress = kBase + 4 * 2;
  hostCpu.waitReady = ppmc405WaitReady;
  hostCpu.wakeupHook = nullptr;
  hostCpu.resetHook = nullptr;
  hostCpu.fifoFlagHook = nullptr;
  hostCpu.packetEnd = packetEndStrobe;
  hostCpu.close = closeHostCpu;
  for (auto& h : hostCpu.notifyHook) h = nullptr;
  hostCpu.interruptVector = kVector;
  hostCpu.readyPollLimit = kReadyPollLimit;
  hostCpu.readPending = 0;
  hostCpu.readyFlag = 0;
  hostCpu.busActivity = 0;
  hostCpu.messageQueue = msgQCreate(200, 2, MSG_Q_FIFO);
  if (!hostCpu.messageQueue) return -1;
  // Created empty, so the first register read really waits until sx2Isr gives it.
  hostCpu.readSemaphore = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  if (!hostCpu.readSemaphore) {
    msgQDelete(hostCpu.messageQueue);
    hostCpu.messageQueue = nullptr;
    return -1;
  }
  return 0;
}

int32_t sx2HostCpuClose() {
  const int32_t r = hostCpu.close ? hostCpu.close() : 0;
  hostCpu.readyFlag = 0;
  return r;
}

// Sends a byte as two command-port writes, high nibble first: 0xA3 goes out as 0x0A, then 0x03.
// READY is awaited before each and once more at the end, so success means the chip has taken both.
// On a time-out the source line that failed goes to the history.
int32_t sx2WriteNibbles(uint8_t value) {
  int line = 0;
  if (hostCpu.waitReady() != 0) {
    line = __LINE__;
  } else {
    commandPortWrite(static_cast<uint8_t>(value >> 4));
    if (hostCpu.waitReady() != 0) {
      line = __LINE__;
    } else {
      commandPortWrite(value & 0x0F);
      if (hostCpu.waitReady() != 0) line = __LINE__;
    }
  }
  if (line == 0) return 0;
  hist_addx("w nibbles", static_cast<uint32_t>(line));
  logMsg("sx2WriteNibbles() waitRdy timeout,line:0x%x\n", line);
  return -1;
}

int32_t sx2WriteReg(uint8_t reg, uint8_t value) {
  usbll_lock();
  // The interrupt routine also uses the command port, so the command byte and its two nibbles must
  // not be interrupted. sx2ReadReg calls this while holding usbll_lock, so that lock has to nest.
  const int key = intLock();
  int32_t r = 0;
  // Bit 7 set and bit 6 clear make a write command: register 0x2E gives 0xAE. A read sets both
  // bits, giving 0xEE.
  if (command(static_cast<uint8_t>((reg | 0x80) & 0xBF)) != 0) {
    hist_addx("sx2WriteReg() waitRdy timeout,line", __LINE__);
    r = -1;
  } else if (sx2WriteNibbles(value) != 0) {
    r = -1;
  } else {
    sysMicroSecDelay(36);
  }
  usb_intUnlock(key);
  usbll_unlock();
  return r;
}

// Sends the read command, waits for the answer interrupt, then takes the byte from the command
// port. A task sleeps on the semaphore that sx2Isr gives; interrupt context polls the controller
// instead. On failure *where is left unchanged.
int32_t sx2ReadReg(uint8_t reg, uint8_t* where) {
  usbll_lock();
  bool restore = false;
  // The chip's own interrupts are switched off first, so that the next one can be taken as the
  // answer to this read and not as a cause.
  if (sx2IntEnableShadow != 0) {
    sx2WriteReg(0x2E, 0);
    sx2IntEnableShadow = 0;
    restore = true;
  }
  const bool inIsr = intContext();
  int key = 0;
  if (inIsr) {
    hostCpu.readPending = 0x4000;
  } else {
    key = intLock();
    // Set before the command goes out and under the lock: an answer arriving at once must already
    // find the flag, or sx2Isr would hand it to the hook as a cause.
    hostCpu.readPending = 0x8000;
  }
  commandPortWrite(static_cast<uint8_t>(reg | 0xC0));

  int32_t r = 0;
  if (inIsr) {
    // The answer interrupt cannot be taken here: wait until the chip raises its line.
    uint32_t polls = 0;
    while (!ext0Pending() && polls < kIsrReadPolls) {
      sysMicroSecDelay(1);
      ++polls;
    }
    if (polls >= kIsrReadPolls) {
      logMsg("sx2ReadReg(), semTake() timeout\n");
      r = -1;
    }
    hostCpu.readPending = 0;
  } else {
    // Must come before the wait, since with interrupts locked sx2Isr could not run to give the
    // semaphore.
    usb_intUnlock(key);
    if (semTake(hostCpu.readSemaphore, sysClkRateGet()) != OK) {
      const int error = errnoGet();
      if (error != S_objLib_OBJ_TIMEOUT) {
        logMsg("sx2ReadReg(), semTake errno:0x%x\n", error);
        // A time-out with the interrupt line pending still counts as an answer: r stays 0 and the
        // port is read below.
        r = -1;
      } else if (ext0Pending()) {
        hist_addx("sx2ReadReg(), semTake() timeout, but uic0_sr EXT_IRQ0 set", 1);
      } else {
        if (myMaxWaitReadIdx < 1) myMaxWaitReadIdx = 1;
        logMsg("sx2ReadReg(), semTake() timeout\n");
        r = -1;
      }
    }
  }
  if (r == 0) *where = static_cast<uint8_t>(commandPortRead() >> 8);
  // Runs after a failed read too, so an error does not leave the chip's interrupts off.
  if (restore) {
    hist_addx("enable,sx2ReadReg", reg);
    sx2IntEnableShadow = 0xBE;
    sx2WriteReg(0x2E, 0xBE);
  }
  usbll_unlock();
  return r;
}

int32_t sx2Configure(const uint16_t (*table)[2]) {
  for (int i = 0; table[i][0] != 0xFFFF; ++i) {
    if (table[i][1] == 0xFFFF) continue;
    if (sx2WriteReg(static_cast<uint8_t>(table[i][0]), static_cast<uint8_t>(table[i][1])) != 0)
      return -1;
  }
  return 0;
}

// Downloads the table as one command: 0xB0 is a write to register 0x30, followed by the length,
// low byte first, then the data. A length of 300 (0x012C) sends 0x2C, then 0x01. Interrupts stay
// locked throughout, because another command in between would break the sequence. usbll_disconnect
// runs only after a complete download.
int32_t sx2SetDescriptor(const uint8_t* bytes, int32_t length) {
  const int key = intLock();
  int32_t r = command(0xB0);
  if (r == 0) r = sx2WriteNibbles(static_cast<uint8_t>(length & 0xFF));
  if (r == 0) r = sx2WriteNibbles(static_cast<uint8_t>((length >> 8) & 0xFF));
  for (int32_t i = 0; r == 0 && i < length; ++i) r = sx2WriteNibbles(bytes[i]);
  usb_intUnlock(key);
  if (r != 0) return -1;
  usbll_disconnect(0);
  return 0;
}

int32_t sx2GetDescriptor(uint8_t* buffer, int32_t length) {
  for (int32_t i = 0; i < length; ++i) sx2ReadReg(0x30, &buffer[i]);
  return 0;
}

int32_t sx2GetSetupData(uint8_t* buffer, int32_t count) {
  bool restore = false;
  // Holds the chip's interrupts off once for the whole packet. With the shadow at zero, the
  // sx2ReadReg calls below skip their own off and on writes, so no cause comes in between two
  // bytes.
  if (sx2IntEnableShadow != 0) {
    sx2WriteReg(0x2E, 0);
    sx2IntEnableShadow = 0;
    restore = true;
  }
  int32_t r = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (sx2ReadReg(0x32, &buffer[i]) != 0) {
      hist_addx("GetSetup, err rd byte", static_cast<uint32_t>(i));
      r = -1;
      // Leaves the loop rather than the function, so the interrupt enable below is still restored.
      break;
    }
    hist_addx("GetSetup,SETUP data", buffer[i]);
  }
  if (restore) {
    sx2IntEnableShadow = 0xBE;
    sx2WriteReg(0x2E, 0xBE);
  }
  return r;
}

// Fills the EP0 buffer first and writes the count last, as the count is what releases the stage. A
// count of 0 writes no data, which gives an empty stage.
int32_t sx2SetEp0Data(const uint8_t* bytes, uint8_t count) {
  for (int i = 0; i < count; ++i)
    if (sx2WriteReg(0x31, bytes[i]) != 0) return -1;
  return sx2WriteReg(0x33, count);
}

// With useCount set, the chip's own count replaces the caller's. More than 64 is refused before a
// byte is stored, so a 64-byte buffer is enough in that case. Returns the number of bytes read, or
// -1.
int32_t sx2GetEp0Data(uint8_t* buffer, int32_t count, int32_t useCount) {
  if (useCount) {
    uint8_t n = 0;
    if (sx2ReadReg(0x33, &n) != 0) return -1;
    count = n;
  }
  if (count > 64) return -1;
  for (int32_t i = 0; i < count; ++i)
    if (sx2ReadReg(0x31, &buffer[i]) != 0) return -1;
  return count;
}

// Kind 1 reads the flags from the chip, two FIFOs to a register: 0 and 1 in 0x1E, 2 and 3 in 0x1F,
// the odd one in the high nibble. With 0x52 in 0x1F, FIFO 3 gives 5 and FIFO 2 gives 2. Kind 2
// asks the hook. A nibble cannot reach 0xFF, so for kind 1 that value means failure.
uint8_t sx2GetFifoStatus(int32_t fifo, int32_t kind) {
  if (fifo < 0 || fifo > 3) return 0xFF;
  if (kind == 2) return hostCpu.fifoFlagHook ? hostCpu.fifoFlagHook(fifo) : 0xFF;
  if (kind != 1) return 0xFF;
  uint8_t v = 0;
  if (sx2ReadReg(fifo < 2 ? 0x1E : 0x1F, &v) != 0) return 0xFF;
  return (fifo & 1) ? static_cast<uint8_t>(v >> 4) : static_cast<uint8_t>(v & 0x0F);
}

int32_t sx2SetPktend(int32_t fifo, int32_t mode) {
  if (fifo < 0 || fifo > 3) return -1;
  // Bits 0-3 of register 0x20 end a packet and bits 4-7 flush: FIFO 2 is 0x04 here and 0x40 in
  // sx2FlushFifo.
  if (mode == 1) return sx2WriteReg(0x20, static_cast<uint8_t>(1 << fifo));
  if (mode == 2) {
    if (!hostCpu.packetEnd) return -1;
    hostCpu.packetEnd(fifo);
    return 0;
  }
  return -1;
}

// 0xD0 sets bits 4, 6 and 7, which are FIFOs 0, 2 and 3 in sx2FlushFifo's numbering; FIFO 1 is not
// flushed.
int32_t sx2FlushFifos() { return sx2WriteReg(0x20, 0xD0); }

int32_t sx2FlushFifo(int32_t fifo) {
  if (fifo < 0 || fifo > 3) return 0;
  return sx2WriteReg(0x20, static_cast<uint8_t>(0x10 << fifo));
}

int32_t sx2Suspend() {
  uint8_t v = 0;
  if (sx2ReadReg(0x01, &v) != 0) return -1;
  // Only bit 2 is added. With the start-up value 0x01, the register becomes 0x05.
  return sx2WriteReg(0x01, static_cast<uint8_t>(v | 0x04));
}

// sx2HostCpuInit leaves this hook and the reset hook null, so both calls return -1 until one is
// installed.
int32_t sx2Wakeup() { return hostCpu.wakeupHook ? (hostCpu.wakeupHook(), 0) : -1; }
int32_t sx2Reset() { return hostCpu.resetHook ? (hostCpu.resetHook(), 0) : -1; }

// The interrupt routine reads the hook: it changes under the interrupt lock.
int32_t sx2SetIntHook(Sx2IntHook hook) {
  const int key = intLock();
  hostCpu.isrHook = hook;
  usb_intUnlock(key);
  return 0;
}
Sx2IntHook sx2GetIntHook() {
  const int key = intLock();
  const Sx2IntHook hook = hostCpu.isrHook;
  usb_intUnlock(key);
  return hook;
}

// Selectors are single bits, mapped to slots 0-3. Slot 2 (selector 4) runs after each sx2ReadFifo
// transfer and slot 3 (selector 8) after each sx2WriteFifo transfer, and their result becomes the
// return value of the transfer.
int32_t sx2SetNotifyHook(int32_t selector, Sx2NotifyHook hook) {
  switch (selector) {
    case 1: hostCpu.notifyHook[0] = hook; return 0;
    case 2: hostCpu.notifyHook[1] = hook; return 0;
    case 4: hostCpu.notifyHook[2] = hook; return 0;
    case 8: hostCpu.notifyHook[3] = hook; return 0;
    default: return -1;
  }
}

Sx2NotifyHook sx2GetNotifyHook(int32_t selector) {
  switch (selector) {
    case 1: return hostCpu.notifyHook[0];
    case 2: return hostCpu.notifyHook[1];
    case 4: return hostCpu.notifyHook[2];
    case 8: return hostCpu.notifyHook[3];
    default: return nullptr;
  }
}

int32_t sx2ReadFifo(int32_t fifo, uint8_t* buffer, int32_t length) {
  if (fifo < 0 || fifo > 3) return -1;
  const UINT32 port = hostCpu.fifoAddress[fifo];
  int32_t i = 0;
  for (; i + 1 < length; i += 2) {
    const UINT16 w = hostCpu.inWord(port);
    buffer[i] = static_cast<uint8_t>(w >> 8);
    buffer[i + 1] = static_cast<uint8_t>(w);
  }
  // An odd length takes one more whole word and drops its low byte: 5 bytes cost three port reads.
  if (i < length) buffer[i] = static_cast<uint8_t>(hostCpu.inWord(port) >> 8);
  return hostCpu.notifyHook[2] ? hostCpu.notifyHook[2](0) : 0;
}

int32_t sx2WriteFifo(int32_t fifo, const uint8_t* buffer, int32_t length) {
  if (fifo < 0 || fifo > 3) return -1;
  const UINT32 port = hostCpu.fifoAddress[fifo];
  int32_t i = 0;
  for (; i + 1 < length; i += 2)
    hostCpu.outWord(port, static_cast<UINT16>(buffer[i] << 8 | buffer[i + 1]));
  // The last odd byte goes out in the upper half with a zero below it: 1, 2, 3 become 0x0102 and
  // 0x0300.
  if (i < length) hostCpu.outWord(port, static_cast<UINT16>(buffer[i] << 8));
  return hostCpu.notifyHook[3] ? hostCpu.notifyHook[3](0) : 0;
}

// Sorts an interrupt into a read answer or a cause. An answer wakes the waiting task; a cause goes
// to the low level's hook. Afterwards it keeps serving the line until it drops or the round limit
// is reached.
void sx2Isr(_Vx_usr_arg_t) {
  if (hostCpu.readPending) {
    // The value read here is not passed on: sx2ReadReg reads the port again once it has the
    // semaphore.
    const UINT16 v = commandPortRead();
    if (hostCpu.readPending & 0x8000) {
      hostCpu.readPending = 0;
      semGive(hostCpu.readSemaphore);
    } else {
      hist_addx("sx2Isr,isr,sx2ReadReg,val", v);
      hostCpu.readPending = 0;
    }
  } else {
    const UINT16 v = commandPortRead();
    // Swapping the bytes brings the port's upper half down, so a raw 0x0100 becomes cause 0x0001,
    // the ready report sx2DrvInit waits for.
    sx2IntCause = static_cast<uint16_t>((v >> 8) | (v << 8));
    hist_addx("sx2Isr,real interrupt,val", sx2IntCause);
    if (sx2IntCause == 0x0001) hostCpu.readyFlag = 1;
    if (hostCpu.isrHook) hostCpu.isrHook(sx2IntCause);
    else hist_addx("sx2isr, no isrHook(), cause", sx2IntCause);
  }
  // A line still asserted is read and cleared again. The latched status is cleared first, so
  // only a line the chip still drives is read: a stale read answer is never taken for a cause,
  // and a cause that arrived meanwhile is handed to the hook rather than dropped.
  int rounds = 0;
  sysDcrUicsrClear(kUicExt0);
  // The latch is cleared again at the end of each round, so a bit found set here was raised anew.
  // The limit keeps a stuck line from holding the processor in this routine.
  while (ext0Pending() && rounds < kPersistRounds) {
    const UINT16 v = commandPortRead();
    const uint16_t cause = static_cast<uint16_t>((v >> 8) | (v << 8));
    sx2IntCause = cause;
    if (cause && !hostCpu.readPending && hostCpu.isrHook) hostCpu.isrHook(cause);
    sysDcrUicsrClear(kUicExt0);
    ++rounds;
  }
  sx2PersistRounds = static_cast<uint32_t>(rounds);
  if (rounds >= kPersistRounds) {
    logMsg("persistent SX2 interrupt, cause = 0x%x, idx:%x\n", sx2IntCause, rounds);
    persistentUsbInterrupt = 1;
    // Without this a line that never drops would re-enter the routine at once;
    // persistentUsbInterrupt records that it happened.
    usbll_disableInterrupts();
  } else if (rounds > 5) {
    logMsg("SX2 interrupt went away after 0x%x\n", rounds);
  }
}

// Brings the chip up in a fixed order: host side, interrupt, ready report, then the steps chosen
// by flags (1 registers, 2 descriptors, 4 FIFO flush). The length counts only for the descriptors.
// A failed step closes the host side and returns -1, and sx2initialized is set only at the very
// end.
int32_t sx2DrvInit(int32_t flags, int32_t length) {
  // Comes before intConnect because sx2Isr uses the port functions and the semaphore set up here.
  if (sx2HostCpuInit() != 0) {
    logMsg("sx2HostCpuInit() failed\n");
    return -1;
  }
  {
    const int key = intLock();
    if (intConnect(kVector, sx2Isr, 0) != OK) {
      logMsg("intConnect() failed\n");
      usb_intUnlock(key);
      sx2HostCpuClose();
      return -1;
    }
    usbll_enableInterrupts();
    usb_intUnlock(key);
  }
  // The interrupt routine runs in its own context here: each poll pauses 1 ms.
  auto ready = [] {
    const int key = intLock();  // the flag is the interrupt routine's
    const bool r = hostCpu.readyFlag != 0;
    usb_intUnlock(key);
    return r;
  };
  for (int i = 0; i < 1000 && !ready(); ++i) sysMicroSecDelay(1000);
  // Asks once more after the loop, so a report arriving during the last pause still counts.
  if (!ready()) {
    logMsg("sx2 ready timed out\n");
    hist_add("SX2 timeout waiting for READY");
    sx2HostCpuClose();
    return -1;
  }
  if (flags & 1) {
    hist_add("sx2DrvInit, calling sx2Configure");
    if (sx2Configure(sx2Regs) != 0) {
      logMsg("sx2Configure() failed\n");
      sx2HostCpuClose();
      return -1;
    }
  }
  if (flags & 2) {
    hist_add("sx2DrvInit, calling sx2SetDescriptor");
    if (sx2SetDescriptor(descriptorTable, length) != 0) {
      sx2HostCpuClose();
      return -1;
    }
  }
  if (flags & 4) {
    hist_add("sx2DrvInit, sx2FlushFifos");
    if (sx2FlushFifos() != 0) {
      sx2HostCpuClose();
      return -1;
    }
  }
  sx2initialized = 1;
  return 0;
}
