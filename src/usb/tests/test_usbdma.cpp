// The DMA channels against the simulated DMA controller and USB controller: receives by PIO
// and by DMA (aligned, unaligned head, wrapping), a request line that never rises, transmits
// by PIO and by list, the FIFO-empty completion and stopping a list.
#include "src/usb/dma.h"

#include "board/sysLib.h"
#include "platform/busmem.h"
#include "platform/interrupts.h"
#include "platform/tests/kernel_fixture.h"
#include "sim/host/hostUsbController.h"
#include "src/noxdrvr/drvrcore/src/cbuf.h"
#include "src/usb/sx2.h"
#include "src/usb/usbhist.h"
#include "src/usb/usbirq.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <numeric>
#include <vector>

using Packet = sim::SimUsbController::InPacket;

namespace {

std::atomic<int> g_rxCalls{0};
std::atomic<int> g_rxStopped{0};
int32_t onReceive(void*, uint32_t, uint8_t stopped) {
  ++g_rxCalls;
  if (stopped) ++g_rxStopped;
  return 0;
}
std::atomic<int> g_txDone{0};
void onSent(void*) { ++g_txDone; }

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return v;
}

class UsbDma : public ::testing::Test {
 protected:
  static constexpr int32_t kRxSize = 4096;

  void SetUp() override {
    freshPlatform();
    hist_init();
    usbll_resetState();
    dmaResetState();
    hTmc488 = nullptr;
    int32_t err = 0;
    usbll.mutex = inet_createMutex("usbllThreadMutex", &err);
    ASSERT_EQ(0, sx2HostCpuInit());
    ASSERT_EQ(OK, uic_.claim());
    ASSERT_EQ(OK, dma_.claim());
    dma_.attachUic(&uic_);
    ASSERT_EQ(OK, gpio_.map());
    usb_.attach(&dma_, &gpio_, &uic_);
    ASSERT_EQ(OK, usb_.map());
    usb_.enumerate(true);
    usb_.setFault(sim::SimUsbController::Fault::None);
    ASSERT_EQ(0, initDmaChan0(nullptr));
    ASSERT_EQ(0, initDmaChan1(nullptr));
    storage_ = static_cast<uint8_t*>(busMemAlloc(kRxSize, 32));
    ASSERT_NE(nullptr, storage_);
    rx_ = Cbuf{};
    rx_.size = kRxSize;
    rx_.storage = rx_.data = storage_;
    record_ = TmcRxCallbackRecord{onReceive, nullptr, &rx_, nullptr};
    g_rxCalls = g_rxStopped = g_txDone = 0;
    stops_ = histStopCount;
  }

  void TearDown() override {
    EXPECT_EQ(stops_, histStopCount) << "a consistency stop was reached";
    intDisable(USB_IRQ5_VECTOR);
    intDisable(5);
    intDisable(6);
    closeDma(nullptr);
    busMemFree(storage_);
    {
      // A routine dispatched before the vectors were disabled may still be reading it.
      const int key = intLock();
      hTmc488 = nullptr;
      intUnlock(key);
    }
    usb_.unmap();
    gpio_.unmap();
    dma_.release();
    uic_.release();
    sx2HostCpuClose();
    inet_closeMutex(usbll.mutex);
    usbll.mutex = nullptr;
  }

  // A bulk-OUT transfer's bytes as the low level leaves them: all still in the FIFO.
  void hostSends(const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(usb_.hostOut(bytes));
    nFifoBytesToDrain = static_cast<int32_t>(bytes.size());
    bulkOutTransferInProgress = 1;
    dmaChan0Active = 1;
  }

  std::vector<uint8_t> received(int32_t from, int32_t n) const {
    std::vector<uint8_t> v;
    for (int32_t i = 0; i < n; ++i) v.push_back(storage_[(from + i) % kRxSize]);
    return v;
  }

  // Packets the host reads until a short one (or nothing comes).
  std::vector<uint8_t> hostReads(int* packets = nullptr, int ticks = 300) {
    std::vector<uint8_t> all;
    int n = 0;
    for (int i = 0; i < ticks; ++i) {
      const Packet p = usb_.hostIn(6);
      if (p.kind != Packet::Data) {
        taskDelay(1);
        continue;
      }
      ++n;
      all.insert(all.end(), p.data.begin(), p.data.end());
      if (p.data.size() < 512) break;
    }
    if (packets) *packets = n;
    return all;
  }

  static bool traced(const char* text) {
    bool found = false;
    const int key = intLock();  // the history is written by the interrupt routines too
    for (uint32_t i = histstart; i != histidx && !found; i = (i + 1) % HIST_SIZE)
      found = histbuf[i].text && std::strcmp(histbuf[i].text, text) == 0;
    intUnlock(key);
    return found;
  }

  // As the low level starts a list: with interrupts locked, the class record set under the lock.
  static int32_t send(TmcSgList5* list, TmcTxCompletion* done, Tmc488Interface* tmc = nullptr) {
    int key = intLock();
    if (tmc) hTmc488 = tmc;
    const int32_t r = startDmaChan1SgList(list, done, &key);
    intUnlock(key);
    return r;
  }

  // A list of element lengths over one bus-memory block, filled with a pattern.
  TmcSgList5* list(const std::vector<uint32_t>& lengths, uint8_t width) {
    const uint32_t total = std::accumulate(lengths.begin(), lengths.end(), 0u);
    txData_ = pattern(total, 0x31);
    txBlock_ = static_cast<uint8_t*>(busMemAlloc(total + 4, 16));
    std::memcpy(txBlock_, txData_.data(), total);
    list_ = TmcSgList5{};
    list_.nElements = static_cast<uint32_t>(lengths.size());
    list_.nTotalLength = total;
    list_.dmaWidth = width;
    uint32_t at = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
      list_.element[i] = {busMemBusAddress(txBlock_ + at), lengths[i]};
      at += lengths[i];
    }
    return &list_;
  }

  sim::SimUic uic_;
  sim::HostDmaController dma_;
  sim::HostGpio gpio_;
  sim::SimUsbController usb_;
  uint8_t* storage_ = nullptr;
  Cbuf rx_{};
  TmcRxCallbackRecord record_{};
  TmcSgList5 list_{};
  uint8_t* txBlock_ = nullptr;
  std::vector<uint8_t> txData_;
  uint32_t stops_ = 0;
};

}  // namespace

TEST_F(UsbDma, AReceiveOfAtMostThreePacketsGoesByPio) {
  const auto bytes = pattern(1536, 1);
  hostSends(bytes);
  EXPECT_EQ(59, startDmaChan0(&rx_, 1536, &record_));
  EXPECT_EQ(1, g_rxCalls.load());
  EXPECT_EQ(1536, rx_.count);
  EXPECT_EQ(1536, rx_.inputFillPosition);
  EXPECT_EQ(bytes, received(0, 1536));
  EXPECT_EQ(0, bulkOutTransferInProgress);
  EXPECT_EQ(0, dmaChan0Active);
  EXPECT_EQ(0ul, dma_.pieces(0));
  EXPECT_EQ(0u, usb_.ep2Bytes());
}

TEST_F(UsbDma, ALongerReceiveAtAnAlignedAddressGoesByDmaAndTheInterruptTakesTheLastHalfword) {
  const auto bytes = pattern(1538, 2);
  hostSends(bytes);
  dma_.setFault(0, sim::HostDmaController::Fault::NeverComplete);  // hold it to read the count
  EXPECT_EQ(58, startDmaChan0(&rx_, 1538, &record_));
  EXPECT_EQ(768u, sysDcrDmact0Get());
  EXPECT_EQ(busMemBusAddress(storage_), sysDcrDmada0Get());
  EXPECT_EQ(0, dmaChan0pioBytes);
  EXPECT_EQ(0, g_rxCalls.load());
  dma_.setFault(0, sim::HostDmaController::Fault::None);
  ASSERT_TRUE(eventually([] { return g_rxCalls.load() == 1; }));
  EXPECT_EQ(768ul, dma_.unitsMoved(0));
  EXPECT_EQ(bytes, received(0, 1538));
  EXPECT_EQ(1538, rx_.count);
  EXPECT_EQ(0, nFifoBytesToDrain);
  EXPECT_EQ(0, bulkOutTransferInProgress);
  EXPECT_EQ(0u, usb_.ep2Bytes());
}

TEST_F(UsbDma, AnUnalignedFillAddressReadsTheHeadToTheCacheLineByPio) {
  rx_.inputFillPosition = rx_.inputGetPosition = 6;
  const auto bytes = pattern(2000, 3);
  hostSends(bytes);
  EXPECT_EQ(58, startDmaChan0(&rx_, 2000, &record_));
  EXPECT_EQ(26, dmaChan0pioBytes);
  ASSERT_TRUE(eventually([] { return g_rxCalls.load() == 1; }));
  EXPECT_EQ(bytes, received(6, 2000));
  EXPECT_EQ(2006, rx_.inputFillPosition);
}

TEST_F(UsbDma, AWrapLeavingTwoBytesUsesOnlyTheFirstDescriptor) {
  rx_.inputFillPosition = rx_.inputGetPosition = 2496;  // 1600 bytes to the end
  const auto bytes = pattern(1602, 4);
  hostSends(bytes);
  EXPECT_EQ(58, startDmaChan0(&rx_, 1602, &record_));
  const UINT32 w3 = uint32_t(sgChan0d1[12]) << 24 | uint32_t(sgChan0d1[13]) << 16 |
                    uint32_t(sgChan0d1[14]) << 8 | sgChan0d1[15];
  EXPECT_EQ(0u, w3 & 0x80000000u);  // no link
  EXPECT_EQ(800u, w3 & 0xFFFF);
  EXPECT_EQ(busMemBusAddress(storage_), dmaChan0PioDestAddr);
  ASSERT_TRUE(eventually([] { return g_rxCalls.load() == 1; }));
  EXPECT_EQ(bytes, received(2496, 1602));
  EXPECT_EQ(2, rx_.inputFillPosition);
}

TEST_F(UsbDma, AWrappingReceiveRunsThroughBothDescriptors) {
  rx_.inputFillPosition = rx_.inputGetPosition = 3072;  // 1024 bytes to the end
  const auto bytes = pattern(3000, 5);
  hostSends(bytes);
  EXPECT_EQ(58, startDmaChan0(&rx_, 3000, &record_));
  ASSERT_TRUE(eventually([] { return g_rxCalls.load() == 1; }));
  EXPECT_EQ(bytes, received(3072, 3000));
  EXPECT_EQ(3000 - 1024, rx_.inputFillPosition);
  EXPECT_EQ(2ul, dma_.pieces(0));
}

TEST_F(UsbDma, ARequestNeverRaisedEndsThePioAndTheRestGoesByDma) {
  const auto bytes = pattern(1024, 6);
  hostSends(bytes);
  dma_.setFault(0, sim::HostDmaController::Fault::NoRequest);
  EXPECT_EQ(58, startDmaChan0(&rx_, 1024, &record_));
  EXPECT_EQ(1, bPioTimeout);
  EXPECT_EQ(0, dmaChan0pioBytes);
  EXPECT_TRUE(traced("startDmaChan0,timeout 1st PIO,bytes"));
  EXPECT_EQ(0, g_rxCalls.load());
  dma_.setFault(0, sim::HostDmaController::Fault::None);
  ASSERT_TRUE(eventually([] { return g_rxCalls.load() == 1; }));
  EXPECT_EQ(bytes, received(0, 1024));
  EXPECT_EQ(0, bPioTimeout);
}

TEST_F(UsbDma, StoppingAReceiveCountsWhatArrived) {
  hostSends(pattern(1000, 7));  // the host sent less than the transfer asks for
  nFifoBytesToDrain = 4000;
  EXPECT_EQ(58, startDmaChan0(&rx_, 4000, &record_));
  ASSERT_TRUE(eventually([this] { return usb_.ep2Bytes() == 0; }));
  int32_t bytes = -1;
  EXPECT_EQ(0, stopDmaChan0(&bytes));
  EXPECT_EQ(1000, bytes);
  EXPECT_EQ(3000, nFifoBytesToDrain);
  EXPECT_EQ(1, g_rxStopped.load());
  EXPECT_EQ(0, dmaChan0Active);
  EXPECT_EQ(0u, sysDcrDmacr0Get() & 0x80000000u);
}

TEST_F(UsbDma, AShortTransmitGoesByPioAndCompletesWhenTheHostHasReadIt) {
  Tmc488Interface tmc{};
  TmcTxCompletion done{onSent, &tmc};
  ASSERT_EQ(0, send(list({12, 100}, 1), &done));
  EXPECT_EQ(0ul, dma_.pieces(1));
  int packets = 0;
  EXPECT_EQ(txData_, hostReads(&packets));
  EXPECT_EQ(1, packets);
  ASSERT_TRUE(eventually([] { return g_txDone.load() == 1; }));
  EXPECT_EQ(0u, bCommittedBulkInBytes);
  busMemFree(txBlock_);
}

TEST_F(UsbDma, ATransmitOfWholePacketsEndsWithAnEmptyPacket) {
  ASSERT_EQ(0, send(list({12, 500}, 1), nullptr));
  ASSERT_TRUE(eventually([this] { return usb_.inPacketsWaiting(6) == 1; }));
  EXPECT_EQ(txData_, usb_.hostIn(6).data);
  ASSERT_TRUE(eventually([this] { return usb_.inPacketsWaiting(6) == 1; }));
  const Packet p = usb_.hostIn(6);
  EXPECT_EQ(Packet::Data, p.kind);
  EXPECT_TRUE(p.data.empty());
  EXPECT_TRUE(traced("isrBulkInEmpty, send 0-len"));
  busMemFree(txBlock_);
}

TEST_F(UsbDma, WholePacketsWithAnAbortOrClearPendingEndWithATwoByteDummy) {
  for (const char* pending : {"abort", "clear"}) {
    SCOPED_TRACE(pending);
    Tmc488Interface tmc{};
    (std::strcmp(pending, "abort") == 0 ? tmc.abiState : tmc.clearState) = 1;
    ASSERT_EQ(0, send(list({12, 500}, 1), nullptr, &tmc));
    ASSERT_TRUE(eventually([this] { return usb_.inPacketsWaiting(6) == 1; }));
    EXPECT_EQ(txData_, usb_.hostIn(6).data);
    ASSERT_TRUE(eventually([this] { return usb_.inPacketsWaiting(6) == 1; }));
    if (std::strcmp(pending, "abort") == 0) {
      EXPECT_EQ(1, abiDummyMarker);
      EXPECT_EQ(0u, tmc.bmClear);
    } else {
      EXPECT_EQ(1u, tmc.bmClear);  // CHECK_CLEAR_STATUS tells the host to read bulk-IN
    }
    const Packet p = usb_.hostIn(6);
    EXPECT_EQ((std::vector<uint8_t>{0, 0}), p.data);
    // The dummy's own FIFO-empty interrupt ends it.
    ASSERT_TRUE(eventually([] { return !intIsEnabled(USB_IRQ5_VECTOR); }));
    const int key = intLock();
    EXPECT_EQ(0u, tmc.bmClear);  // the host has read it
    hTmc488 = nullptr;
    intUnlock(key);
    busMemFree(txBlock_);
  }
}

TEST_F(UsbDma, AShortPacketEndingATransferDuringAClearLeavesNothingForTheHostToRead) {
  Tmc488Interface tmc{};
  tmc.clearState = 1;
  tmc.bmClear = 1;
  TmcTxCompletion done{onSent, &tmc};
  ASSERT_EQ(0, send(list({12, 100}, 1), &done, &tmc));
  EXPECT_EQ(txData_, hostReads());
  ASSERT_TRUE(eventually([] { return g_txDone.load() == 1; }));
  EXPECT_EQ(0u, tmc.bmClear);
  const int key = intLock();
  hTmc488 = nullptr;
  intUnlock(key);
  busMemFree(txBlock_);
}

TEST_F(UsbDma, ALongTransmitGoesByTheListAndTheInterruptSendsTheLastUnit) {
  Tmc488Interface tmc{};
  TmcTxCompletion done{onSent, &tmc};
  ASSERT_EQ(0, send(list({12, 3000, 1001}, 1), &done));
  int packets = 0;
  EXPECT_EQ(txData_, hostReads(&packets));
  EXPECT_EQ(8, packets);  // 4013 bytes: seven whole packets and a short one
  ASSERT_TRUE(eventually([] { return g_txDone.load() == 1; }));
  EXPECT_EQ(3ul, dma_.pieces(1));
  EXPECT_EQ(4012ul, dma_.unitsMoved(1));
  EXPECT_EQ(4013 % 512, dmaChan1PartialSize);
  busMemFree(txBlock_);
}

TEST_F(UsbDma, AHalfwordListWithALastElementOfOneTransferDropsIt) {
  // Width 2: the third element of two bytes is one transfer and goes wholly by the interrupt.
  ep6PktLenh = 0xA2;  // 512-byte packets, as set at enumeration
  ASSERT_EQ(0, send(list({12, 2000, 2}, 2), nullptr));
  EXPECT_EQ(2, dmaChan1WidthInBytes);
  EXPECT_EQ(0x10, ep6PktLenh & 0x10);
  EXPECT_EQ(txData_, hostReads());
  EXPECT_EQ(2ul, dma_.pieces(1));
  busMemFree(txBlock_);
}

TEST_F(UsbDma, StoppingAListInItsSecondDescriptorCountsTheFirstElementWhole) {
  // The host reads nothing: the FIFO fills and the second descriptor waits for room.
  ASSERT_EQ(0, send(list({12, 3000, 1000}, 1), nullptr));
  ASSERT_TRUE(eventually([this] { return usb_.inPacketsWaiting(6) == 3; }));
  int32_t bytes = -1;
  EXPECT_EQ(0, stopDmaChan1(&bytes));
  EXPECT_EQ(static_cast<int32_t>(dma_.unitsMoved(1)), bytes);
  EXPECT_GE(bytes, 1536);
  EXPECT_LT(bytes, 12 + 3000);
  EXPECT_EQ(bytes, dmaChan1TotalBytes);
  EXPECT_EQ(0, dmaChan1Active);
  EXPECT_EQ(1, endOfTransfer);
  EXPECT_FALSE(intIsEnabled(USB_IRQ5_VECTOR));
  busMemFree(txBlock_);
}

TEST_F(UsbDma, AFifoEmptyInterruptWithNothingCountedIsSpurious) {
  dmaChan1TotalTransfers = 0;
  intEnable(USB_IRQ5_VECTOR);  // the FIFO is empty: the line is asserted
  ASSERT_TRUE(eventually([] { return traced("isrBulkInEmpty,spurious int?,dmaChan1TotalTransfers"); }));
  EXPECT_FALSE(intIsEnabled(USB_IRQ5_VECTOR));
  EXPECT_EQ(0, g_txDone.load());
}
