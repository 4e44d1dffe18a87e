// The DMA channels between memory and the SX2's FIFOs: channel 0 carries bulk-OUT data from the
// EP2 FIFO into the receive circular buffer, channel 1 bulk-IN data from transmit buffers into
// the EP6 FIFO. Short transfers, the unaligned head of a receive and the last unit of every DMA
// transfer go by programmed I/O.
//
// Descriptor blocks, the bulk-IN buffer and the discard word are bus memory; registers and
// descriptors hold bus addresses. The busy-waits for hardware flags (IRQ5's status after a list
// start, ER1 before the last unit, the busy bits in the stop routines) give up after a bounded
// poll with a log line.
#include "src/usb/dma.h"

#include "board/sysLib.h"
#include "platform/busmem.h"
#include "platform/cacheLib.h"
#include "platform/interrupts.h"
#include "platform/logger.h"
#include "platform/msgq.h"
#include "platform/pci.h"
#include "src/noxdrvr/drvrcore/src/cbuf.h"
#include "src/usb/usbhist.h"
#include "src/usb/usbirq.h"
#include "src/usb/usbtl.h"

#include <cstring>
#include <initializer_list>

// Channel 0.
int32_t dmaChan0TransfersInProgress = 0;
// Bytes of the current receive already read by programmed I/O. The interrupt adds them to the
// DMA's bytes when it advances the ring.
int32_t dmaChan0pioBytes = 0;
// Bus address of the last halfword, which isrDmaChan0 reads itself. When it equals the discard
// word's address, the interrupt knows there is no buffer to account to.
UINT32 dmaChan0PioDestAddr = 0;
uint32_t* dmaChan0DevNull = nullptr;
// Stays set between transfers: a start without a record reuses the last one given.
TmcRxCallbackRecord* parmsDmaChan0 = nullptr;
// The regions of the ring that the transfer covers. A non-zero flushAddr2 also tells stopDmaChan0
// that the DMA runs from two chained descriptors.
UINT32 flushAddr1 = 0, flushLen1 = 0, flushAddr2 = 0, flushLen2 = 0;
// Set by pioRead when its budget runs out and cleared by isrDmaChan0 once the DMA has delivered
// the rest.
uint8_t bPioTimeout = 0;
uint8_t* sgChan0d1 = nullptr;
uint8_t* sgChan0d2 = nullptr;
// Channel 1.
uint8_t dmaChan1Active = 0;
// Counted in FIFO units, bytes or halfwords by the current width, not in bytes.
int32_t dmaChan1TransfersInProgress = 0;
// Units written for the current bulk-IN transfer. While it is zero, isrBulkInEmptyFlag takes an
// empty FIFO for a gap and not for the end.
int32_t dmaChan1TotalTransfers = 0;
int32_t dmaChan1TotalBytes = 0;
// What is left over a whole number of packets; when it is not zero the tail must be committed as a
// short packet.
int32_t dmaChan1PartialSize = 0;
UINT32 dmaChan1PioSrcAddr = 0;
// Chooses how the end is reported: a message to the job queue when set, otherwise the stored
// completion routine.
uint8_t dmaChan1TaskWaiting = 0;
TmcSgList5* dmaChan1sgList = nullptr;
uint8_t* sgChan1Desc = nullptr;
uint8_t* pBulkInDmaBuffer = nullptr;
uint32_t bCommittedBulkInBytes = 0;
// A copy of the caller's record, so the record itself need not outlive the start call.
DmaTxDone txDoneCallbackParms{};
int32_t readLength = 0;
uint8_t abiDummyWriteStarted = 0;  // the closing dummy packet of an aborted transfer is out
uint8_t clearDummyWrite = 0;       // the same for a pending INITIATE_CLEAR
uint8_t abiDummyMarker = 0;
uint32_t dmaBusyWaitTimeouts = 0;

namespace {

const char* const kSource = "./src/dma";
constexpr UINT32 kEp2Port = 0x61000000u;
constexpr UINT32 kEp6Port = 0x61000004u;
constexpr UINT32 kPktEnd = 0x61100004u;
// CR_CE is set to run a channel and cleared to stop it. CR_DAI is cleared only for a discard,
// where every halfword goes to the same word.
constexpr UINT32 CR_CE = 0x80000000u, CR_CIE = 0x40000000u, CR_PW_HALF = 0x04000000u,
                 CR_DAI = 0x02000000u;
// The code waits for an ER bit before programmed I/O, waits for a CB bit to drop when stopping,
// and takes a CS bit as the sign of a finished count.
constexpr UINT32 SR_CS0 = 0x80000000u, SR_CS1 = 0x40000000u, SR_ER0 = 0x00008000u,
                 SR_ER1 = 0x00004000u, SR_CB0 = 0x00000800u, SR_CB1 = 0x00000400u;
constexpr UINT32 srClearChan0 = 0x88888880u;
constexpr UINT32 srClearChan1 = 0x44444440u;
constexpr UINT32 kUicIrq5 = 0x00000002u;
constexpr UINT32 kCr0Value = 0x26F413A0u;
constexpr UINT32 kCr1Value = 0x05FF1BA0u;
// One budget for both reads of a start, so a receive that wraps waits no longer than one that does
// not: about 500 µs in all.
constexpr int kPioPolls = 500;
// Bounds a wait to roughly 0.1 s, which also limits how long an interrupt routine or a locked
// section can be held up.
constexpr int kBusyPolls = 100000;  // 1 µs apart
// Four descriptors of 20 bytes, more than the three a bulk-IN list uses.
constexpr size_t nMaxDescBytes = 80;

uint8_t* sgChan0Block = nullptr;
uint8_t* pSGAllocated = nullptr;
uint8_t* pBulkInDmaBufferAllocated = nullptr;

// Descriptors are read by the controller as big-endian words, so they are stored byte by byte and
// do not depend on the processor's order.
void putBe32(uint8_t* at, UINT32 v) {
  at[0] = static_cast<uint8_t>(v >> 24);
  at[1] = static_cast<uint8_t>(v >> 16);
  at[2] = static_cast<uint8_t>(v >> 8);
  at[3] = static_cast<uint8_t>(v);
}
UINT32 getBe32(const uint8_t* at) {
  return UINT32(at[0]) << 24 | UINT32(at[1]) << 16 | UINT32(at[2]) << 8 | at[3];
}
// A descriptor is five words: control at 0, source at 4, destination at 8, flags with a 16-bit
// count at 12, and the bus address of the next one at 16.
uint8_t* desc1(int i) { return sgChan1Desc + 20 * i; }
UINT32 bus(const void* p) { return busMemBusAddress(p); }
void* host(UINT32 address, size_t n) { return busMemPointer(address, n); }
// Writes dirty lines back and then drops them, so one call serves both directions: the device sees
// what the processor wrote, and the processor later reads what the device wrote. An address that
// does not map is skipped.
void flush(UINT32 address, size_t n) {
  if (void* p = host(address, n)) {
    cacheFlush(DATA_CACHE, p, n);
    cacheInvalidate(DATA_CACHE, p, n);
  }
}

void todo(int line) {
  logMsg("(%s:%d) todo\n", reinterpret_cast<_Vx_usr_arg_t>(kSource), line);
  hist_addx(kSource, static_cast<uint32_t>(line));
}

void check(bool ok, int line) {
  if (!ok) hist_assertStop(kSource, line);
}

// Polls a condition with 1 µs pauses; false (with a log line) when the bound runs out.
template <typename F>
bool busyWait(F ready, const char* what) {
  for (int i = 0; i < kBusyPolls; ++i) {
    if (ready()) return true;
    sysMicroSecDelay(1);
  }
  // Callers carry on after a timeout, so this counter and the log line are the only trace of it.
  ++dmaBusyWaitTimeouts;
  logMsg("dma: %s did not come, gave up\n", reinterpret_cast<_Vx_usr_arg_t>(what));
  return false;
}

// Moves count and fill position together. With size 1000 and position 990, 20 bytes leave the
// position at 10. Nothing compares count with size, so a receive must not ask for more than the
// free room.
void addToCbuf(Cbuf* b, int32_t bytes) {
  b->count += bytes;
  b->inputFillPosition = (b->inputFillPosition + bytes) % b->size;
}

void enableIrq5() {
  // Set before the enable: the interrupt may fire at once and clear the flag, and setting it
  // afterwards would leave it wrong.
  needToEnableIrq5 = 1;
  intEnable(USB_IRQ5_VECTOR);
}

void commitShortPacket() {
  bCommittedBulkInBytes = 1;
  // The read itself is the command that commits the packet; its value has no use.
  sysInByte(kPktEnd);
}

void storeRecord(TmcTxCompletion* record) {
  if (record) {
    txDoneCallbackParms.routine = record->routine;
    txDoneCallbackParms.argument = record->argument;
    txDoneCallbackParms.valid = 1;
  } else {
    // Without a record the old one must be invalidated, or the end of this transfer would call the
    // previous owner.
    txDoneCallbackParms.valid = 0;
  }
}

void postTx(uint32_t event, uint32_t bytes) {
  UsbServiceMsg m{};
  m.endpoint = 6;
  m.reason = USBTL_REASON_INTERRUPT;
  m.handled = 0;
  m.kind = UsbLLint_Endpt;
  m.event = event;
  m.txBytes = bytes;
  // Called from an interrupt routine too, so it must not wait: with a full queue the message is
  // dropped and only the history shows it.
  if (!jobq || msgQSend(jobq, reinterpret_cast<const char*>(&m), sizeof m, NO_WAIT,
                        MSG_PRI_NORMAL) != OK)
    hist_add("isrBulkInEmptyFlag, msgQSend() errno");
}

// Unlocks around a call-out when the caller holds interrupts locked.
template <typename F>
void unlocked(int* pKey, F f) {
  // A null pKey means there is no lock to release. Otherwise the new key replaces the caller's,
  // who must unlock with that variable and must expect shared state to have changed across the
  // call.
  if (pKey) usb_intUnlock(*pKey);
  f();
  if (pKey) *pKey = intLock();
}

// Returns 0 when no completion is stored. Results 33 to 35 are also queued as a message, outside
// the lock.
int32_t rmtSent(int* pKey) {
  if (!txDoneCallbackParms.valid) return 0;
  const int32_t r = tmc488_RmtSentCheck(txDoneCallbackParms.argument);
  if (r == 33 || r == 34 || r == 35) unlocked(pKey, [&] { usbll_queueMepeMsg(2, r, 6); });
  return r;
}

// PIO of channel 0: halfwords from the FIFO into [at, at + n), polling ER0 before each 4-byte
// group from one budget. Returns the bytes read.
int32_t pioRead(uint8_t* at, int32_t n, int* budget, const char* timeoutText) {
  int32_t done = 0;
  while (done < n) {
    // ER0 is polled once for each 4 bytes. The phase comes from the global drain count and not
    // from done, so it stays right when a second read continues where the first stopped.
    if (nFifoBytesToDrain % 4 == 0) {
      while (!(sysDcrDmasrGet() & SR_ER0)) {
        if (--*budget <= 0) {
          hist_addx(timeoutText, static_cast<uint32_t>(done));
          // The bytes read so far stay valid; the caller hands the remainder to the DMA instead of
          // failing.
          bPioTimeout = 1;
          return done;
        }
        sysMicroSecDelay(1);
      }
    }
    const UINT16 w = sysInWord(kEp2Port);
    at[done] = static_cast<uint8_t>(w >> 8);
    // The FIFO delivers halfwords with the high byte first. For an odd n the last low byte is
    // dropped, which keeps the write inside the range.
    if (done + 1 < n) at[done + 1] = static_cast<uint8_t>(w);
    nFifoBytesToDrain -= 2;
    done += 2;
  }
  return done;
}

}  // namespace

int32_t initDmaChan0(MemMgr*) {
  // The channel is disabled before its registers are rewritten.
  sysDcrDmacr0Set(sysDcrDmacr0Get() & ~CR_CE);
  sysDcrDmacr0Set(kCr0Value);
  sysDcrDmasa0Set(kEp2Port);
  sgChan0Block = static_cast<uint8_t*>(busMemAlloc(44, 16));
  dmaChan0DevNull = static_cast<uint32_t*>(busMemAlloc(4, 16));
  check(sgChan0Block && dmaChan0DevNull, __LINE__);
  sgChan0d1 = sgChan0Block;
  sgChan0d2 = sgChan0Block + 20;
  // Control word, source and link never change, so they are written once; a start fills in only
  // destination and count.
  for (uint8_t* d : {sgChan0d1, sgChan0d2}) {
    putBe32(d, kCr0Value | CR_CE | CR_CIE);
    putBe32(d + 4, kEp2Port);
  }
  putBe32(sgChan0d1 + 16, bus(sgChan0d2));
  putBe32(sgChan0d2 + 16, 0);
  intConnect(5, isrDmaChan0, 0);
  intEnable(5);
  return 0;
}

int32_t initDmaChan1(MemMgr*) {
  if (sysDcrCr0Get() & 0x00004000u) sysDcrCr0Set(sysDcrCr0Get() & ~0x00004000u);
  sysDcrUictrSet(sysDcrUictrGet() & ~kUicIrq5);
  sysDcrDmacr1Set(sysDcrDmacr1Get() & ~CR_CE);
  sysDcrDmada1Set(kEp6Port);
  sysDcrDmacr1Set(kCr1Value);
  pSGAllocated = static_cast<uint8_t*>(busMemAlloc(104, 16));
  pBulkInDmaBufferAllocated = static_cast<uint8_t*>(busMemAlloc(1540, 16));
  check(pSGAllocated && pBulkInDmaBufferAllocated, __LINE__);
  sgChan1Desc = pSGAllocated;
  pBulkInDmaBuffer = pBulkInDmaBufferAllocated;
  for (int i = 0; i < 5; ++i) {
    // No descriptor asks for an interrupt here. Each start sets CR_CIE on the one that ends its
    // list.
    putBe32(desc1(i), kCr1Value | CR_CE);
    putBe32(desc1(i) + 4, 0);
    putBe32(desc1(i) + 8, kEp6Port);
    putBe32(desc1(i) + 12, 0);
    putBe32(desc1(i) + 16, i < 4 ? bus(desc1(i + 1)) : 0);
  }
  sysDcrUicprSet(sysDcrUicprGet() & ~kUicIrq5);
  intConnect(6, isrDmaChan1, 0);
  intEnable(6);
  // Only connected, not enabled: the vector is enabled by each start and again when a list ends.
  intConnect(USB_IRQ5_VECTOR, isrBulkInEmptyFlag, 0);
  return 0;
}

// Both channels must be idle first, as this neither stops them nor takes the addresses out of
// their registers.
void closeDma(MemMgr*) {
  busMemFree(sgChan0Block);
  busMemFree(pSGAllocated);
  busMemFree(pBulkInDmaBufferAllocated);
  busMemFree(dmaChan0DevNull);
  sgChan0Block = pSGAllocated = pBulkInDmaBufferAllocated = nullptr;
  sgChan0d1 = sgChan0d2 = sgChan1Desc = pBulkInDmaBuffer = nullptr;
  dmaChan0DevNull = nullptr;
}

// Returns 59 when programmed I/O did the whole transfer, with the callback already run, 58 when
// the DMA is running and isrDmaChan0 will finish it, and 0 for a discard.
int32_t startDmaChan0(Cbuf* buffer, int32_t length, TmcRxCallbackRecord* record) {
  hist_addx("startDmaChan0, length", static_cast<uint32_t>(length));
  check(length != 0, __LINE__);
  check(!(sysDcrDmasrGet() & SR_CB0), __LINE__);
  readLength = length;

  if (!buffer) {  // discard
    dmaChan0Active = 1;
    // Rounds up to whole 4-byte groups: 5 bytes become 8, which is 4 halfwords.
    length = (length + 3) & ~3;
    dmaChan0TransfersInProgress = length / 2;
    sysDcrDmacr0Set(sysDcrDmacr0Get() & ~CR_DAI);
    sysDcrDmada0Set(bus(dmaChan0DevNull));
    sysDcrDmact0Set(static_cast<UINT32>(dmaChan0TransfersInProgress) & 0xFFFF);
    // This address is the mark by which the interrupt recognizes a discard.
    dmaChan0PioDestAddr = bus(dmaChan0DevNull);
    sysDcrDmasrSet(srClearChan0);
    sysDcrDmacr0Set(sysDcrDmacr0Get() | CR_CE | CR_CIE);
    return 0;
  }

  const int32_t spaceToEnd = buffer->size - buffer->inputFillPosition;
  uint8_t* fill = buffer->data + buffer->inputFillPosition;
  if (record) parmsDmaChan0 = record;
  TmcRxCallbackRecord* parms = parmsDmaChan0;

  // Up to one FIFO of data is already there to be read, so setting up the DMA is not worthwhile.
  bool allPio = length <= fifoSize;
  int32_t head;
  if (allPio) {
    head = length;
  } else {
    // Bytes up to the next 32-byte cache line: an address ending in 0x0C gives 20. The outer mask
    // turns the 32 of an aligned address into 0.
    const int32_t toLine = static_cast<int32_t>((32 - (bus(fill) & 31)) & 31);
    head = toLine < length ? toLine : length;
  }
  // The head must not run past the storage; what a wrapped request still needs continues at its
  // start.
  if (head > spaceToEnd) head = spaceToEnd;

  auto flushRegions = [&] {
    // With size 1000, position 900 and length 300, the regions are 100 bytes at the end and 200 at
    // the start.
    if (length > spaceToEnd) {
      flushAddr1 = bus(fill);
      flushLen1 = static_cast<UINT32>(spaceToEnd);
      flushAddr2 = bus(buffer->data);
      flushLen2 = static_cast<UINT32>(length - spaceToEnd);
      flush(flushAddr1, flushLen1);
      flush(flushAddr2, flushLen2);
    } else {
      flushAddr1 = bus(fill);
      flushLen1 = static_cast<UINT32>(length);
      flushAddr2 = 0;
      flushLen2 = 0;
      flush(flushAddr1, flushLen1);
    }
  };
  // Done before any data arrives: a dirty line written back later would overwrite what the DMA has
  // stored.
  flushRegions();

  int budget = kPioPolls;
  int32_t pio = pioRead(fill, head, &budget, "startDmaChan0,timeout 1st PIO,bytes");
  if (bPioTimeout) allPio = false;
  if (allPio && pio < length) {
    // The request wrapped: the rest from the storage's start.
    pio += pioRead(buffer->data, length - pio, &budget, "startDmaChan0,timeout 2nd PIO,bytes");
    if (bPioTimeout) allPio = false;
  }
  // After a timeout the DMA resumes in the middle of a cache line the processor has just written,
  // so those lines must go to memory first.
  if (bPioTimeout) flushRegions();

  const int32_t dmaBytes = length - pio;
  dmaChan0pioBytes = pio;
  if (dmaBytes <= 0) {
    addToCbuf(buffer, pio);
    usbll_updatePacketsReceived(static_cast<uint32_t>(pio));
    // A call-out in locked mode runs with interrupts enabled. The end of the transfer and its
    // callback (which wakes a waiting reader) are one step for the interrupt routine, as in the
    // DMA completion: a header it reads meanwhile would meet a reader still waiting for data.
    const int key = intLock();
    if (nFifoBytesToDrain <= 0) bulkOutTransferInProgress = 0;
    dmaChan0Active = 0;
    if (parms) parms->routine(parms->argument, 0, 0);
    usb_intUnlock(key);
    return 59;
  }

  dmaChan0TransfersInProgress = dmaBytes / 2;
  const int32_t at = (buffer->inputFillPosition + pio) % buffer->size;
  uint8_t* dmaFill = buffer->data + at;
  const int32_t room = buffer->size - at;
  if (dmaBytes <= room) {
    // A wrapped request may still fit one piece when the head ended exactly at the storage's end;
    // clearing this keeps stopDmaChan0 from treating it as chained.
    flushAddr2 = 0;
    sysDcrDmada0Set(bus(dmaFill));
    // One halfword is left for the interrupt. For 512 bytes the DMA moves 255 halfwords and the
    // address below points at offset 510.
    sysDcrDmact0Set(static_cast<UINT32>(dmaChan0TransfersInProgress - 1) & 0xFFFF);
    dmaChan0PioDestAddr = bus(dmaFill) + 2 * static_cast<UINT32>(dmaChan0TransfersInProgress) - 2;
    sysDcrDmasrSet(srClearChan0);
    sysDcrDmacr0Set(sysDcrDmacr0Get() | CR_DAI | CR_CE | CR_CIE);
  } else {
    const int32_t rest = dmaBytes - room;
    putBe32(sgChan0d1 + 8, bus(dmaFill));
    putBe32(sgChan0d1 + 12, 0x88000000u + ((static_cast<UINT32>(room) / 2) & 0xFFFF));
    putBe32(sgChan0d2 + 8, bus(buffer->data));
    UINT32 second = (static_cast<UINT32>(rest) / 2) & 0xFFFF;
    // When only the last halfword lies past the wrap, the interrupt reads it, so the second
    // descriptor has nothing to do and the first one loses its link flag.
    if (rest <= 2) {
      putBe32(sgChan0d1 + 12, getBe32(sgChan0d1 + 12) & ~0x80000000u);
    } else {
      second = (second - 1) & 0xFFFF;
    }
    putBe32(sgChan0d2 + 12, 0x28000000u + second);
    if (flushAddr2 == 0) flushAddr2 = bus(buffer->data);
    // With 200 bytes after the wrap the second count is 99, and the last halfword goes to offset
    // 198 of the storage.
    dmaChan0PioDestAddr = bus(buffer->data) + static_cast<UINT32>(rest) - 2;
    // Both descriptors must be in memory before the controller fetches them.
    flush(bus(sgChan0d1), 40);
    sysDcrDmasrSet(srClearChan0);
    sysDcrDmasg0Set(bus(sgChan0d1));
    sysDcrDmasgcSet(0x00008000u);
    sysDcrDmasgcSet(0x80008000u);
  }
  return 58;
}

void isrDmaChan0(_Vx_usr_arg_t) {
  check(dmaChan0Active != 0, __LINE__);
  dmaChan0Active = 0;
  const UINT32 sr = sysDcrDmasrGet();
  sysDcrDmact0Get();
  const UINT32 da = sysDcrDmada0Get();
  sysDcrDmacr0Set(sysDcrDmacr0Get() & ~(CR_CE | CR_CIE));
  sysDcrDmasrSet(srClearChan0);
  (void)da;
  if (!(sr & SR_CS0)) {
    hist_addx("isrDmaChan0,count != 0 !,sr", sr);
    todo(__LINE__);
    return;
  }
  const int32_t bytes = 2 * dmaChan0TransfersInProgress;
  if (bPioTimeout) {
    flush(flushAddr1, 32);
    bPioTimeout = 0;
  }
  const UINT16 w = sysInWord(kEp2Port);
  if (uint8_t* last = static_cast<uint8_t*>(host(dmaChan0PioDestAddr, 2))) {
    last[0] = static_cast<uint8_t>(w >> 8);
    last[1] = static_cast<uint8_t>(w);
  }
  usbll_updatePacketsReceived(static_cast<uint32_t>(bytes + dmaChan0pioBytes));
  dmaChan0TransfersInProgress = 0;
  // A discard has no ring to advance and no one to call; address increment is switched back on for
  // the next receive.
  if (dmaChan0PioDestAddr == bus(dmaChan0DevNull)) {
    sysDcrDmacr0Set(sysDcrDmacr0Get() | CR_DAI);
    return;
  }
  TmcRxCallbackRecord* parms = parmsDmaChan0;
  // Only the DMA's bytes are subtracted, because pioRead has already counted its own. The ring
  // below has seen neither, so it gets both.
  nFifoBytesToDrain -= bytes;
  if (parms && parms->rxBuf) addToCbuf(parms->rxBuf, bytes + dmaChan0pioBytes);
  dmaChan0pioBytes = 0;
  if (nFifoBytesToDrain <= 0) bulkOutTransferInProgress = 0;
  // Runs last, so a reader it wakes finds the ring advanced and the transfer marked as ended.
  if (parms) parms->routine(parms->argument, 0, 0);
}

int32_t startDmaChan1(const uint8_t* source, int32_t length, int32_t, TmcTxCompletion* record) {
  if (length > fifoSize) {
    todo(__LINE__);
    return 0;
  }
  dmaChan1Active = 1;
  dmaChan1TotalBytes = length;
  // For 100 bytes and 64-byte packets this is 36, a tail that has to be committed.
  dmaChan1PartialSize = wMaxPacketSize ? length % wMaxPacketSize : 0;
  int32_t transfers;
  if (dmaChan1WidthInBytes == 1) {
    for (int32_t i = 0; i < length; ++i) sysOutByte(kEp6Port, source[i]);
    transfers = length;
  } else {
    const int32_t n = length < 2 ? 2 : length;
    for (int32_t i = 0; i < n; i += 2) {
      const uint8_t hi = i < length ? source[i] : 0;
      const uint8_t lo = i + 1 < length ? source[i + 1] : 0;
      sysOutWord(kEp6Port, static_cast<UINT16>(hi << 8 | lo));
    }
    transfers = length / 2;
  }
  dmaChan1TotalTransfers = transfers;
  dmaChan1Active = 0;
  dmaChan1TaskWaiting = 0;
  // Must come before IRQ5 is enabled, as the interrupt may look at the record at once.
  storeRecord(record);
  if (dmaChan1PartialSize != 0) commitShortPacket();
  // Drops an empty flag latched by earlier traffic, which would otherwise pass for the end of this
  // transfer.
  sysDcrUicsrClear(kUicIrq5);
  enableIrq5();
  return 0;
}

// Less than one FIFO goes out here by programmed I/O and returns the result of the completion
// check. Otherwise the list is started, 0 is returned and isrDmaChan1 finishes. In that case the
// list must stay valid, since the interrupt and stopDmaChan1 read it.
int32_t startDmaChan1SgList(TmcSgList5* list, void* completion, int* pKey) {
  auto* record = static_cast<TmcTxCompletion*>(completion);
  const int32_t total = static_cast<int32_t>(list->nTotalLength);
  const int width = list->dmaWidth == 2 ? 2 : 1;
  // The FIFO's word width follows the list's, for programmed I/O as for DMA: halfwords written
  // to an 8-bit FIFO would lose their second byte.
  if (width != dmaChan1WidthInBytes) {
    dmaChan1WidthInBytes = width;
    hist_addx("changing dmaChan1WidthInBytes", static_cast<uint32_t>(width));
    ep6PktLenh = width == 2 ? (ep6PktLenh | 0x10) : (ep6PktLenh & ~0x10);
    // The register write runs with the caller's lock released; the width variable already holds
    // the new value by then.
    unlocked(pKey, [&] { sx2WriteReg(0x0E, ep6PktLenh); });
  }
  if (total < fifoSize) {
    dmaChan1Active = 1;
    dmaChan1TotalBytes = total;
    int32_t transfers;
    if (width == 1) {
      transfers = total;
      for (uint32_t e = 0; e < list->nElements; ++e) {
        hist_addx("startDmaChan1sgList,before pio,uicsr", sysDcrUicsrGet());
        const auto* p = static_cast<const uint8_t*>(
            host(list->element[e].address, list->element[e].length));
        for (uint32_t k = 0; p && k < list->element[e].length; ++k) sysOutByte(kEp6Port, p[k]);
        hist_addx("startDmaChan1sgList,after element,uicsr", sysDcrUicsrGet());
      }
    } else {
      transfers = (total + 1) / 2;
      // Elements are joined first because a halfword may span two of them: with lengths 3 and 2,
      // the second halfword takes one byte from each.
      int32_t n = 0;
      for (uint32_t e = 0; e < list->nElements; ++e) {
        const auto* p = static_cast<const uint8_t*>(
            host(list->element[e].address, list->element[e].length));
        if (p) std::memcpy(pBulkInDmaBuffer + n, p, list->element[e].length);
        n += static_cast<int32_t>(list->element[e].length);
      }
      // An odd total is padded with a zero: 5 bytes go out as 3 halfwords.
      if (n < 2 * transfers) pBulkInDmaBuffer[n] = 0;
      for (int32_t i = 0; i < transfers; ++i)
        sysOutWord(kEp6Port,
                   static_cast<UINT16>(pBulkInDmaBuffer[2 * i] << 8 | pBulkInDmaBuffer[2 * i + 1]));
    }
    dmaChan1TotalTransfers = transfers;
    // The packet remainder follows what is really written, padding included.
    const int32_t bytes = width == 2 ? 2 * transfers : transfers;
    dmaChan1PartialSize = wMaxPacketSize ? bytes % wMaxPacketSize : 0;
    dmaChan1Active = 0;
    dmaChan1TaskWaiting = 0;
    storeRecord(record);
    if (dmaChan1PartialSize != 0) commitShortPacket();
    const int32_t r = rmtSent(pKey);
    sysDcrUicsrClear(kUicIrq5);
    needToEnableIrq5 = 1;
    // The message is posted before IRQ5 is enabled, so it precedes what the empty interrupt may
    // post.
    unlocked(pKey, [&] { postTx(0x80, 0); });
    intEnable(USB_IRQ5_VECTOR);
    return r;
  }

  dmaChan1sgList = list;
  dmaChan1TransfersInProgress = width == 1 ? total : (total + 1) / 2;
  dmaChan1Active = 1;
  dmaChan1TaskWaiting = 0;
  storeRecord(record);

  // Any number of elements but 2 is handled as three, so the third element must then be filled in.
  uint32_t elements = list->nElements == 2 ? 2 : 3;
  for (uint32_t i = 0; i < elements; ++i) {
    uint8_t* d = desc1(static_cast<int>(i));
    const UINT32 len = list->element[i].length;
    putBe32(d + 4, list->element[i].address);
    UINT32 w0 = getBe32(d);
    if (width == 1) {
      putBe32(d + 12, 0x88000000u + (len & 0xFFFF));
      w0 &= ~CR_PW_HALF;
    } else {
      putBe32(d + 12, 0x88000000u + (((len + 1) / 2) & 0xFFFF));
      w0 |= CR_PW_HALF;
    }
    // Only the end of the list may interrupt, so the flag is removed here and set again on the
    // last descriptor below.
    putBe32(d, w0 & ~CR_CIE);
    putBe32(d + 16, bus(desc1(static_cast<int>(i) + 1)));
    flush(list->element[i].address, len);
  }
  // Takes one unit from the 16-bit count and leaves the flags alone; isrDmaChan1 writes that unit.
  auto lowerCount = [](uint8_t* d) {
    const UINT32 w3 = getBe32(d + 12);
    putBe32(d + 12, (w3 & 0xFFFF0000u) | (((w3 & 0xFFFF) - 1) & 0xFFFF));
  };
  if (elements == 2) {
    lowerCount(desc1(1));
  } else {
    const UINT32 third = list->element[2].length;
    // A third element of a single unit is sent wholly by the interrupt. The list then ends at the
    // second descriptor, which keeps its full count.
    const bool oneTransfer = width == 1 ? third == 1 : third <= 2;
    if (oneTransfer) elements = 2;
    else lowerCount(desc1(2));
  }
  const TmcSgElement& last = list->element[list->nElements == 2 ? 1 : 2];
  // Address of the last unit. In halfwords, a last element of 100 bytes gives offset 98 and one of
  // 101 gives offset 100, a single byte to be padded.
  dmaChan1PioSrcAddr = (width == 1 || (last.length & 1)) ? last.address + last.length - 1
                                                          : last.address + last.length - 2;
  uint8_t* ld = desc1(static_cast<int>(elements) - 1);
  putBe32(ld + 12, (getBe32(ld + 12) & ~0x80000000u) | 0x20000000u);
  putBe32(ld + 16, 0);
  putBe32(ld, getBe32(ld) | CR_CIE);
  // The links and counts just written must reach memory before the list is started.
  flush(bus(sgChan1Desc), nMaxDescBytes);
  sysDcrDmasrSet(srClearChan1);
  sysDcrDmasg1Set(bus(desc1(0)));
  sysDcrDmasgcSet(0x00004000u);
  sysDcrDmasgcSet(0x40004000u);

  int polls = 0;
  // The outcome is only logged: IRQ5 is enabled either way, so a flag that never came cannot leave
  // the transfer without its end interrupt armed.
  const bool seen = busyWait([&] { ++polls; return (sysDcrUicsrGet() & kUicIrq5) != 0; },
                             "IRQ5 status after the list start");
  hist_addx("startDmaChan1SgList,enab IRQ_5 after busy-wait", static_cast<uint32_t>(polls));
  (void)seen;
  enableIrq5();
  return 0;
}

void isrDmaChan1(_Vx_usr_arg_t) {
  hist_addx("isrDmaChan1,sgc", sysDcrDmasgcGet());
  sysDcrDmasgcSet(0x00004000u);
  const UINT32 sr = sysDcrDmasrGet();
  const UINT32 count = sysDcrDmact1Get();
  // Either sign is enough for a finished list: the status bit or a count of zero.
  if (!(sr & SR_CS1) && count != 0) {
    dmaChan1Active = 0;
    logMsg("isrDmaChan1: count != 0 (ct:0x%x), sr:0x%08x\n", count, sr);
    hist_addx("isrDmaChan1,count != 0,count", count);
    todo(__LINE__);
    return;
  }
  busyWait([] { return (sysDcrDmasrGet() & SR_ER1) != 0; }, "ER1 before the last unit");
  if (dmaChan1WidthInBytes == 2) {
    const auto* p = static_cast<const uint8_t*>(host(dmaChan1PioSrcAddr, 2));
    const uint8_t hi = p ? p[0] : 0;
    // An odd length ends on its last byte: the halfword's low half is padding.
    const bool odd = dmaChan1sgList && (dmaChan1sgList->nTotalLength & 1);
    const uint8_t lo = (p && !odd) ? p[1] : 0;
    sysOutWord(kEp6Port, static_cast<UINT16>(hi << 8 | lo));
  } else {
    const auto* p = static_cast<const uint8_t*>(host(dmaChan1PioSrcAddr, 1));
    sysOutByte(kEp6Port, p ? p[0] : 0);
  }
  dmaChan1Active = 0;
  // Until this line the total does not include the list, which is how an empty FIFO in mid-list is
  // told from the end.
  dmaChan1TotalTransfers += dmaChan1TransfersInProgress;
  dmaChan1TotalBytes = dmaChan1TotalTransfers * (dmaChan1WidthInBytes == 2 ? 2 : 1);
  dmaChan1PartialSize = wMaxPacketSize ? dmaChan1TotalBytes % wMaxPacketSize : 0;
  // Cleared after the last unit is written, so an empty flag from a gap during the list is not
  // taken for the end.
  sysDcrUicsrClear(kUicIrq5);
  enableIrq5();
  if (dmaChan1PartialSize != 0) {
    hist_add("isrDmaChan1, committing short pkt to USB");
    commitShortPacket();
  }
  sysDcrDmacr1Set(sysDcrDmacr1Get() & ~(CR_CE | CR_CIE));
  // No key is passed, since an interrupt routine has no caller's lock to release.
  rmtSent(nullptr);
}

void isrBulkInEmptyFlag(_Vx_usr_arg_t) {
  intDisable(USB_IRQ5_VECTOR);
  sysDcrUicsrClear(kUicIrq5);
  needToEnableIrq5 = 0;
  Tmc488Interface* tmc = hTmc488;
  uint32_t transferSize = 0;
  if (tmc && tmc->txHeaderBuffer) {
    const uint8_t* h = tmc->txHeaderBuffer;
    // The size is little-endian in the header: bytes 0x10, 0x01, 0, 0 give 272.
    transferSize = h[4] | h[5] << 8 | h[6] << 16 | static_cast<uint32_t>(h[7]) << 24;
  }
  // The FIFO may run empty while a list is still moving (dmaChan1TotalTransfers is counted at
  // its end): that is no end of the transfer, which stays in progress.
  if (dmaChan1TotalTransfers == 0) {
    hist_addx("isrBulkInEmpty,spurious int?,dmaChan1TotalTransfers", 0);
    // IRQ5 stays disabled here; isrDmaChan1 enables it again when the running list has ended.
    return;
  }
  bulkInTransferInProgress = 0;
  bCommittedBulkInBytes = 0;
  dmaChan1TotalBytes = dmaChan1TotalTransfers * (dmaChan1WidthInBytes == 2 ? 2 : 1);
  usbll_updatePacketsSent(static_cast<uint32_t>(dmaChan1TotalBytes));
  if (tmc) {
    if (tmc->abi_DWTNS) {
      tmc->abi_DWTNS = 0;
      tmc->nBytesTxd = 0;
      hist_add("isrBulkInEmpty,abi_DWTNS=>F");
    } else if (abiDummyWriteStarted) {
      abiDummyWriteStarted = 0;
      hist_add("isrBulkInEmpty,abi_DWTS=>F");
    } else {
      tmc->nBytesTxd = transferSize;
    }
  }
  clearDummyWrite = 0;
  // Reset before anything new is written below, so that a following transfer starts its count from
  // zero.
  dmaChan1TotalTransfers = 0;
  sysDcrDmasrSet(srClearChan1);

  static const uint8_t kZeros[2] = {0, 0};
  // A transfer of whole packets, such as 1024 bytes in packets of 512, does not show the host its
  // end, so something short must follow: two zero bytes while an abort or clear is pending,
  // otherwise an empty packet. The empty packet leaves the total at zero, so its own interrupt is
  // ignored above.
  if (wMaxPacketSize && dmaChan1TotalBytes % wMaxPacketSize == 0) {
    if (tmc && tmc->abiState == 1) {
      abiDummyWriteStarted = 1;
      tmc->nBytesTxd = transferSize;
      abiDummyMarker = 1;
      usbll_write(6, kZeros, 2, 1);
    } else if (tmc && tmc->clearState == 1) {
      clearDummyWrite = 1;
      tmc->bmClear = 1;  // CHECK_CLEAR_STATUS: the host must read bulk-IN
      usbll_write(6, kZeros, 2, 1);
    } else {
      hist_add("isrBulkInEmpty, send 0-len");
      commitShortPacket();
    }
  } else {
    abiDummyMarker = 0;
    if (tmc) tmc->bmClear = 0;
  }

  // A waiting task takes precedence over the stored routine. The record stays valid after its
  // call, until a later start, stop or reset changes it.
  if (dmaChan1TaskWaiting) {
    postTx(USBTL_EVENT_TRANSMIT, static_cast<uint32_t>(dmaChan1TotalBytes));
  } else if (txDoneCallbackParms.valid) {
    hist_add("isrBulkInEmptyFlag, calling txDoneCallbackParms");
    txDoneCallbackParms.routine(txDoneCallbackParms.argument);
  } else {
    hist_add("isrBulkInEmptyFlag, doing nothing");
  }

  if (needToCopyBulkOutHeaderWithIts) {
    bool handleLocked[2] = {false, false};
    usbll_txIsr(static_cast<TmcItsCallbackRecord*>(usbtl_itsCallbackRecord()),
                uncopiedBulkOutHeaderWithIts, 0, nullptr, handleLocked);
  }
}

namespace {

// Waits until a channel's count and descriptor address read the same 1000 times in a row.
void waitStable(UINT32 (*count)(), UINT32 (*sg)()) {
  // A steady count means the channel is waiting for the FIFO, so it is not cut off in mid-burst.
  // One that keeps moving ends the loop at its bound, and the stop goes ahead all the same.
  UINT32 c = count(), s = sg();
  int same = 0;
  for (int rounds = 0; same < 1000 && rounds < kBusyPolls; ++rounds) {
    const UINT32 c2 = count(), s2 = sg();
    if (c2 == c && s2 == s) {
      ++same;
    } else {
      same = 0;
      c = c2;
      s = s2;
      sysMicroSecDelay(1);
    }
  }
}

}  // namespace

int32_t stopDmaChan0(int32_t* pBytes) {
  int key = intLock();
  // On an idle channel *pBytes is left untouched, so the caller must set it beforehand.
  if (!dmaChan0Active) {
    usb_intUnlock(key);
    return 0;
  }
  int32_t bytes = dmaChan0pioBytes;
  waitStable(sysDcrDmact0Get, sysDcrDmasg0Get);
  const bool chained = flushAddr2 != 0;
  if (chained) {
    // Each descriptor's control word carries CR_CE, so a descriptor loaded between the two writes
    // can switch the channel on again; the second round catches that.
    for (int i = 0; i < 2; ++i) {
      sysDcrDmacr0Set(sysDcrDmacr0Get() & ~(CR_CE | CR_CIE));
      sysDcrDmasgcSet(sysDcrDmasgcGet() & ~0x80000000u);
    }
    sysDcrDmasgcSet(sysDcrDmasgcGet() & ~0x00008000u);
  } else {
    sysDcrDmacr0Set(sysDcrDmacr0Get() & ~(CR_CE | CR_CIE));
  }
  busyWait([] { return !(sysDcrDmasrGet() & SR_CB0); }, "channel 0 idle");
  const int32_t count = static_cast<int32_t>(sysDcrDmact0Get() & 0xFFFF);
  int32_t moved;
  // A non-zero link address means the first descriptor is still running. Its count field of 0
  // stands for 65536 halfwords.
  if (chained && sysDcrDmasg0Get() != 0) {
    const UINT32 first = getBe32(sgChan0d1 + 12) & 0xFFFF;
    moved = 2 * (static_cast<int32_t>(first == 0 ? 0x10000 : first) - count);
  } else {
    moved = 2 * (dmaChan0TransfersInProgress - count);
  }
  bytes += moved;
  // The register was loaded with one halfword less than the transfer. With 256 halfwords, 255
  // loaded and 55 left, the line above gives 402, and 400 bytes have really moved.
  if (bytes != 0) bytes -= 2;
  dmaChan0TransfersInProgress = 0;
  dmaChan0Active = 0;
  bulkOutTransferInProgress = 0;
  // pioRead has already taken its bytes off the drain count, so they are added back to avoid
  // subtracting them twice.
  nFifoBytesToDrain = nFifoBytesToDrain - bytes + dmaChan0pioBytes;
  dmaChan0pioBytes = 0;
  *pBytes = bytes;
  TmcRxCallbackRecord* parms = parmsDmaChan0;
  if (bytes != 0 && parms) {
    if (parms->rxBuf) addToCbuf(parms->rxBuf, bytes);
    // The last argument is 1 for a stopped transfer, where a completed one passes 0.
    parms->routine(parms->argument, 0, 1);
  }
  usb_intUnlock(key);
  return 0;
}

int32_t stopDmaChan1(int32_t* pBytes) {
  int key = intLock();
  int32_t bytes = 0;
  // The end interrupt and the completion are disarmed first, so no one is told that the stopped
  // transfer has finished.
  intDisable(USB_IRQ5_VECTOR);
  sysDcrUicsrClear(kUicIrq5);
  needToEnableIrq5 = 0;
  txDoneCallbackParms.valid = 0;
  if (!dmaChan1Active) {
    *pBytes = dmaChan1TotalBytes;
    hist_addx("stopDmaChan1,not active,BITIP", bulkInTransferInProgress);
    usb_intUnlock(key);
    return 0;
  }
  waitStable(sysDcrDmact1Get, sysDcrDmasg1Get);
  // The repeats guard against a descriptor load setting CR_CE again between the writes, as on
  // channel 0, but with more descriptors in the list.
  for (int i = 0; i < 4; ++i) {
    sysDcrDmacr1Set(sysDcrDmacr1Get() & ~(CR_CE | CR_CIE));
    sysDcrDmasgcSet(sysDcrDmasgcGet() & ~0x40000000u);
  }
  sysDcrDmasgcSet(sysDcrDmasgcGet() & ~0x00004000u);
  busyWait([] { return !(sysDcrDmasrGet() & SR_CB1); }, "channel 1 idle");
  const int32_t count = static_cast<int32_t>(sysDcrDmact1Get() & 0xFFFF);
  const UINT32 sg = sysDcrDmasg1Get();
  const int w = dmaChan1WidthInBytes == 2 ? 2 : 1;
  if (sg == 0) {
    bytes = (dmaChan1TransfersInProgress - count) * w;
  } else if (TmcSgList5* list = dmaChan1sgList) {
    // The register holds the link of the running descriptor, so elements before the match are
    // complete. With lengths 12, 500 and 100 in bytes, a link to the third descriptor and 200
    // left, 12 + 300 = 312 bytes have moved.
    for (int i = 0; i < 3; ++i) {
      const int32_t len = static_cast<int32_t>(list->element[i].length);
      if (bus(desc1(i + 1)) != sg) {
        bytes += len;
        continue;
      }
      bytes += w == 1 ? len - count : len - 2 * count;
      break;
    }
  }
  sysDcrDmasrSet(srClearChan1);
  dmaChan1TotalBytes = bytes;
  dmaChan1TotalTransfers = bytes;
  dmaChan1PartialSize = wMaxPacketSize ? bytes % wMaxPacketSize : 0;
  dmaChan1TransfersInProgress = 0;
  dmaChan1Active = 0;
  endOfTransfer = 1;
  if (Tmc488Interface* tmc = hTmc488) {
    tmc->nBytesTxd = static_cast<uint32_t>(bytes);
    if (tmc->txHeaderBuffer) {
      // The header must announce only the payload that went out: 312 bytes less the 12 of the
      // header give 300. Fewer than 12 bytes give 0 instead of wrapping.
      const uint32_t ts = static_cast<uint32_t>(bytes > 12 ? bytes - 12 : 0);
      uint8_t* h = tmc->txHeaderBuffer;
      h[4] = static_cast<uint8_t>(ts);
      h[5] = static_cast<uint8_t>(ts >> 8);
      h[6] = static_cast<uint8_t>(ts >> 16);
      h[7] = static_cast<uint8_t>(ts >> 24);
      hist_addx("tmc488 abi,changing bih ts,ts'", ts);
    }
  }
  *pBytes = bytes;
  usb_intUnlock(key);
  return 0;
}

// Resets the bookkeeping only. Registers, descriptors and bus memory stay as the init routines
// left them, so a channel still running must be stopped first.
void dmaResetState() {
  dmaChan0TransfersInProgress = dmaChan0pioBytes = 0;
  dmaChan0PioDestAddr = 0;
  parmsDmaChan0 = nullptr;
  flushAddr1 = flushLen1 = flushAddr2 = flushLen2 = 0;
  bPioTimeout = 0;
  dmaChan1Active = 0;
  dmaChan1TransfersInProgress = dmaChan1TotalTransfers = dmaChan1TotalBytes = 0;
  dmaChan1PartialSize = 0;
  dmaChan1PioSrcAddr = 0;
  dmaChan1TaskWaiting = 0;
  dmaChan1sgList = nullptr;
  bCommittedBulkInBytes = 0;
  txDoneCallbackParms = DmaTxDone{};
  readLength = 0;
  abiDummyWriteStarted = clearDummyWrite = abiDummyMarker = 0;
  dmaBusyWaitTimeouts = 0;
}
