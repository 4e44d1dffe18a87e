/*
 * Replaces the SX2 driver, the DMA channels and the descriptor generator for tests, noting most
 * calls as text in g_record. Register accesses still go through the chip's command port, and data
 * moves by programmed I/O through the FIFO ports, so a simulated chip sees the traffic. Two
 * interrupt routines close the loop: one passes the chip's status to the installed hook, the other
 * completes a bulk-IN transfer once its FIFO is empty. reset() drops the hook and the pending
 * completion, so a test has to install them anew.
 */
#include "src/usb/tests/sx2_doubles.h"

#include "board/sysLib.h"
#include "platform/busmem.h"
#include "platform/interrupts.h"
#include "src/usb/usbirq.h"
#include "src/usb/usbtl.h"

#include <algorithm>
#include <cstring>

std::atomic<uint8_t> persistentUsbInterrupt{0};
uint8_t dmaChan1Active = 0;
int32_t dmaChan1PartialSize = 0;
uint32_t bCommittedBulkInBytes = 0;
int32_t readLength = 0;
uint8_t descriptorTable[USBLL_DESC_BYTES] = {};
int32_t nDescriptorBytes = 0;

namespace doubles {
namespace {

Record g_record;
Sx2IntHook g_hook = nullptr;
TmcTxCompletion* g_completion = nullptr;  // a bulk-IN transfer waiting for the empty FIFO
constexpr UINT32 kCommandPort = 0x61000008u;
constexpr int kIntVector = 25;

// Tasks and interrupt routines both add calls, so the vector changes under the interrupt lock.
void note(const std::string& s) {
  const int key = intLock();
  g_record.calls.push_back(s);
  intUnlock(key);
}

// The chip's interrupt: the status byte arrives in the upper half of the command port.
void sx2Isr(_Vx_usr_arg_t) {
  // The swap brings the status byte down: 0x2000 on the port becomes cause 0x0020. A zero cause or
  // a missing hook ends the interrupt here.
  const UINT16 v = sysInWord(kCommandPort);
  const uint16_t cause = static_cast<uint16_t>((v >> 8) | (v << 8));
  if (g_hook && cause) g_hook(cause);
}

}  // namespace

Record& record() { return g_record; }

void reset() {
  g_record = Record{};
  g_hook = nullptr;
  g_completion = nullptr;
  persistentUsbInterrupt = 0;
  dmaChan1Active = 0;
  dmaChan1PartialSize = 0;
  bCommittedBulkInBytes = 0;
  readLength = 0;
  usbll_resetState();
}

// Compares whole texts, so the arguments must match as well: "flush 0" does not count "flush all".
int count(const std::string& call) {
  const int key = intLock();
  const int n = static_cast<int>(std::count(g_record.calls.begin(), g_record.calls.end(), call));
  intUnlock(key);
  return n;
}
bool hasCall(const std::string& call) { return count(call) > 0; }

namespace {
void bulkInEmptyIsr(_Vx_usr_arg_t) {
  // Disabled first because the routine below may start another transfer, which enables the vector
  // again. Disabling at the end would cancel that.
  intDisable(USB_IRQ5_VECTOR);
  if (TmcTxCompletion* done = g_completion) {
    // The slot is emptied before the routine runs, so a completion stored by a new transfer is not
    // wiped out.
    g_completion = nullptr;
    bulkInTransferInProgress = 0;
    bCommittedBulkInBytes = 0;
    done->routine(done->argument);
  }
  // After the completion, a request held while the pipe was busy is replayed. The marks are
  // cleared again since this path also runs without a pending completion.
  if (!needToCopyBulkOutHeaderWithIts) return;
  bulkInTransferInProgress = 0;
  bCommittedBulkInBytes = 0;
  bool handleLocked[2] = {false, false};
  usbll_txIsr(static_cast<TmcItsCallbackRecord*>(usbtl_itsCallbackRecord()),
              uncopiedBulkOutHeaderWithIts, 0, nullptr, handleLocked);
}
}  // namespace

void replayWhenBulkInEmpty() {
  intConnect(USB_IRQ5_VECTOR, bulkInEmptyIsr, 0);
  intEnable(USB_IRQ5_VECTOR);
}

}  // namespace doubles

using doubles::note;

// --- the SX2 driver ---

int32_t sx2ReadReg(uint8_t reg, uint8_t* value) {
  const int key = intLock();  // the answer is read before the interrupt routine can take it
  // The command goes in the upper half of the word and the answer comes back there too.
  sysOutWord(0x61000008u, static_cast<UINT16>((0xC0 | reg) << 8));
  *value = static_cast<uint8_t>(sysInWord(0x61000008u) >> 8);
  intUnlock(key);
  return 0;
}

int32_t sx2WriteReg(uint8_t reg, uint8_t value) {
  // A write takes three words, the command and then the high and low nibble: 0xBE goes out as
  // 0x0B00 and 0x0E00. One lock covers all three, so no other register access can fall between
  // them.
  const int key = intLock();
  sysOutWord(0x61000008u, static_cast<UINT16>(((reg | 0x80) & 0xBF) << 8));
  sysOutWord(0x61000008u, static_cast<UINT16>((value >> 4) << 8));
  sysOutWord(0x61000008u, static_cast<UINT16>((value & 0x0F) << 8));
  intUnlock(key);
  return 0;
}

int32_t sx2FlushFifo(int32_t fifo) {
  note("flush " + std::to_string(fifo));
  // Indexes 0 to 3 select the bits 0x10, 0x20, 0x40 and 0x80. Others are noted but not written.
  if (fifo < 0 || fifo > 3) return 0;
  return sx2WriteReg(SX2_INPKTEND_FLUSH, static_cast<uint8_t>(0x10 << fifo));
}

int32_t sx2FlushFifos() {
  note("flush all");
  // 0xD0 combines the bits of FIFO indexes 0, 2 and 3, as sx2FlushFifo() would form them.
  return sx2WriteReg(SX2_INPKTEND_FLUSH, 0xD0);
}

int32_t sx2GetSetupData(uint8_t* buffer, int32_t count) {
  // The same register is read once per byte, so the order of the reads gives the order of the
  // SETUP bytes.
  for (int32_t i = 0; i < count; ++i) sx2ReadReg(SX2_SETUP, &buffer[i]);
  return 0;
}

int32_t sx2SetEp0Data(const uint8_t* data, uint8_t count) {
  // The count is written last, when all bytes are in the buffer. A count of 0 writes no data and
  // gives an empty answer.
  for (int i = 0; i < count; ++i) sx2WriteReg(SX2_EP0BUF, data[i]);
  return sx2WriteReg(SX2_EP0BC, count);
}

int32_t sx2SetDescriptor(const uint8_t*, int32_t length) {
  note("descriptor " + std::to_string(length));
  return 0;
}

int32_t sx2Suspend() {
  // Reads the register first so that its other bits are kept.
  uint8_t v = 0;
  sx2ReadReg(SX2_IFCONFIG, &v);
  return sx2WriteReg(SX2_IFCONFIG, v | 0x04);
}

int32_t sx2DrvInit(int32_t flags, int32_t length) {
  note("sx2DrvInit " + std::to_string(flags) + " " + std::to_string(length));
  // A scripted failure returns before the chip is touched, leaving just the note.
  if (doubles::g_record.drvInitResult != 0) return doubles::g_record.drvInitResult;
  static const uint8_t table[][2] = {{SX2_EP2CFG, SX2_START_EP2CFG}, {SX2_EP6CFG, SX2_START_EP6CFG},
                                     {SX2_EP8CFG, SX2_START_EP8CFG},
                                     {SX2_EP2PKTLENH, SX2_START_EP2PKTLENH},
                                     {SX2_EP2PKTLENL, 0x00},
                                     {SX2_EP6PKTLENH, SX2_START_EP6PKTLENH},
                                     {SX2_EP6PKTLENL, 0x40},
                                     {SX2_INTENABLE, 0xBE}};
  for (const auto& e : table) sx2WriteReg(e[0], e[1]);
  // The routine is connected before the vector is enabled, and the attach comes last, so the host
  // meets a configured chip with its interrupt in service.
  intConnect(doubles::kIntVector, doubles::sx2Isr, 0);
  usbll_enableInterrupts();
  intEnable(doubles::kIntVector);
  sx2WriteReg(SX2_IFCONFIG, 0x00);  // attach
  return 0;
}

int32_t sx2SetIntHook(Sx2IntHook hook) {
  // The interrupt routine reads the hook, so it is exchanged under the lock.
  const int key = intLock();
  doubles::g_hook = hook;
  intUnlock(key);
  return 0;
}

// --- the DMA channels ---

int32_t initDmaChan0(MemMgr*) {
  note("initDmaChan0");
  return 0;
}
int32_t initDmaChan1(MemMgr*) {
  note("initDmaChan1");
  return 0;
}

int32_t startDmaChan0(Cbuf* buffer, int32_t length, TmcRxCallbackRecord* record) {
  note("dma0 " + std::to_string(length));
  static TmcRxCallbackRecord* kept = nullptr;  // a request without a record uses the last one
  if (record) kept = record;
  readLength = length;
  int32_t moved = 0;
  // Moves halfwords, upper byte first, while the request bit stays up: 0x4142 is stored as 0x41,
  // 0x42. It stops early when the FIFO runs dry.
  while (moved < length && (sysDcrDmasrGet() & USBLL_DMASR_BULKOUT_DATA)) {
    const UINT16 w = sysInWord(USBLL_EP2_PORT);
    const uint8_t bytes[2] = {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
    for (uint8_t b : bytes) {
      buffer->data[buffer->inputFillPosition] = b;
      buffer->inputFillPosition = (buffer->inputFillPosition + 1) % buffer->size;
    }
    moved += 2;
  }
  // Counters and transfer state change together under the lock, after the bytes are stored.
  const int key = intLock();
  buffer->count += moved;
  nFifoBytesToDrain -= moved;
  if (nFifoBytesToDrain <= 0) bulkOutTransferInProgress = 0;
  dmaChan0Active = 0;
  doubles::g_record.dma0Bytes += moved;
  // Bytes asked for but not delivered: a request of 64 that moved 60 adds 4.
  doubles::g_record.dmaShortfall += length - moved;
  intUnlock(key);
  usbll_updatePacketsReceived(static_cast<uint32_t>(moved));
  // Called after the lock is released, with the buffer count already up to date.
  if (kept) kept->routine(kept->argument, 0, 0);
  return 0;
}

int32_t startDmaChan1(const uint8_t*, int32_t length, int32_t eom, TmcTxCompletion*) {
  note("dma1 " + std::to_string(length) + (eom ? " eom" : ""));
  return 0;
}

// Programmed I/O in place of channel 1: the list's bytes go into the bulk-IN FIFO at once and
// the last packet is committed; the FIFO-empty interrupt completes the transfer once the host
// has read it all.
int32_t startDmaChan1SgList(TmcSgList5* list, void* completion, int*) {
  note("dma1 list " + std::to_string(list->nTotalLength));
  for (uint32_t i = 0; i < list->nElements; ++i) {
    const auto* p = static_cast<const uint8_t*>(
        busMemPointer(list->element[i].address, list->element[i].length));
    for (uint32_t k = 0; k < list->element[i].length; ++k) sysOutByte(USBLL_EP6_PORT, p[k]);
  }
  // The read itself commits the last packet; its value is not used.
  sysInByte(USBLL_EP6_PKTEND);
  auto* done = static_cast<TmcTxCompletion*>(completion);
  tmc488_RmtSentCheck(done->argument);
  const int key = intLock();
  // Stored before the interrupt is enabled, because an already empty FIFO may raise it at once.
  // The 1 marks committed data until the interrupt clears it.
  doubles::g_completion = done;
  bCommittedBulkInBytes = 1;
  intUnlock(key);
  doubles::replayWhenBulkInEmpty();
  return 0;
}

int32_t stopDmaChan0(int32_t* pBytes) {
  note("stopDma0");
  *pBytes = 0;
  return 0;
}

int32_t stopDmaChan1(int32_t* pBytes) {
  note("stopDma1");
  *pBytes = 0;
  return 0;
}

// --- the descriptor set ---

int32_t generateDescriptors(MemMgr*, const void*) {
  // Device descriptor, configuration set and language string, 61 bytes in all. The configuration's
  // total length of 39 is 9 + 9 + 3 * 7, and must be changed along with its parts.
  static const uint8_t head[] = {
      18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0x00, 0x01, 1, 2, 3, 1,
      9, 2, 39, 0, 1, 1, 0, 0xC0, 0,
      9, 4, 0, 0, 3, 0xFE, 3, 1, 4,
      7, 5, 0x02, 2, 0x00, 0x02, 0,
      7, 5, 0x86, 2, 0x00, 0x02, 0,
      7, 5, 0x88, 3, 0x02, 0x00, 1,
      4, 3, 0x09, 0x04};
  const char* const name = "tmc488";
  int32_t n = sizeof head;
  std::memcpy(descriptorTable, head, sizeof head);
  const int32_t len = static_cast<int32_t>(std::strlen(name));
  // A string descriptor has 2 leading bytes and 2 per character, so "tmc488" takes 14 and the
  // table ends at 75 bytes.
  descriptorTable[n] = static_cast<uint8_t>(2 + 2 * len);
  descriptorTable[n + 1] = 3;
  for (int32_t i = 0; i < len; ++i) {
    descriptorTable[n + 2 + 2 * i] = static_cast<uint8_t>(name[i]);
    descriptorTable[n + 3 + 2 * i] = 0;
  }
  n += 2 + 2 * len;
  nDescriptorBytes = n;
  // A test can script another returned length; the table and nDescriptorBytes keep the real one.
  return doubles::g_record.descriptorBytes >= 0 ? doubles::g_record.descriptorBytes : n;
}

void unicode2s(const uint8_t* unicode, int32_t bytes, char* out) {
  // Keeps the low byte of each 16-bit character, so 6 bytes give 3 characters. An odd last byte is
  // dropped, and out needs bytes / 2 + 1 places.
  int32_t i = 0;
  for (; i < bytes / 2; ++i) out[i] = static_cast<char>(unicode[2 * i]);
  out[i] = 0;
}


void closeDma(MemMgr*) { note("closeDma"); }
