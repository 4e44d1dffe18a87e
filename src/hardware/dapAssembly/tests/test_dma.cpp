/*
 * Checks the host DMA channel class against a modelled DMA controller, with small bus devices or
 * bus memory at the ends of each transfer. DmaTest claims the controller and maps a FIFO that
 * delivers consecutive numbers, so a lost, repeated or misplaced word shows up in the destination.
 * A test starts a transfer with DMAFromDSP or DMAToDSP and collects its end with WaitDMAComplete.
 * Error tests then look at the recorded status, the control registers and the bus error count,
 * which together tell a stopped transfer from a refused word.
 */
#include "src/hardware/dapAssembly/DMAChannel.h"

#include "board/sysLib.h"
#include "platform/busmem.h"
#include "platform/ticks.h"
#include "sim/core/device.h"
#include "sim/host/hostDmaController.h"

#include <gtest/gtest.h>

namespace {

// A link-FIFO stand-in: every 32-bit read gives the next number of a count.
class CountingFifo : public sim::Device {
 public:
  CountingFifo() : Device("test FIFO") {}
  // next_ is both the next value and the number of words read so far. Taken before a transfer, it
  // is therefore the first value that transfer will deliver.
  UINT32 reads() const {
    Guard g(*this);
    return next_;
  }

 protected:
  bool readRegister(UINT32, int width, UINT32& value) override {
    // A refused access leaves the count alone, so the count advances by exactly one per 32-bit
    // read.
    if (width != 4) return false;
    value = next_++;
    return true;
  }
  bool writeRegister(UINT32, int, UINT32) override { return true; }

 private:
  UINT32 next_ = 0;
};

// A small register file: 32-bit writes land in `words`, except at a refused offset.
class Sink : public sim::Device {
 public:
  // The default offset is not a multiple of four, so no aligned word write matches it and nothing
  // is refused.
  explicit Sink(UINT32 refused = 0xFFFFFFFF) : Device("test sink"), refused_(refused) {}
  std::vector<UINT32> contents() const {
    Guard g(*this);
    return words_;
  }

 protected:
  bool readRegister(UINT32, int, UINT32&) override { return false; }
  bool writeRegister(UINT32 offset, int width, UINT32 value) override {
    if (width != 4 || offset == refused_) return false;
    // Growing fills skipped words with a marker. If word 5 is refused and word 6 arrives, the
    // vector grows from 5 to 7 entries and entry 5 reads 0xDEADBEEF.
    if (words_.size() <= offset / 4) words_.resize(offset / 4 + 1, 0xDEADBEEF);
    words_[offset / 4] = value;
    return true;
  }

 private:
  UINT32 refused_;
  std::vector<UINT32> words_;
};

constexpr UINT32 kFifoPort = 0x7E000000;
constexpr UINT32 kSinkBase = 0x7D000000;

class DmaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OK, controller.claim());
    ASSERT_EQ(OK, fifo.map(kFifoPort, 16));
  }
  void TearDown() override {
    for (void* b : buffers) busMemFree(b);
  }
  // Returns the bus address, which is what the channel takes, and keeps the processor's pointer so
  // that TearDown can free the block.
  UINT32 buffer(unsigned long words) {
    void* b = busMemAlloc(words * 4);
    buffers.push_back(b);
    return busMemBusAddress(b);
  }
  // The destination holds 0, 1, 2, ... from the start of this run of the FIFO's count.
  void expectCount(UINT32 destination, unsigned long words, UINT32 first) {
    for (unsigned long i = 0; i < words; ++i) {
      if (busRead32(destination + UINT32(4 * i)) != first + i) {
        // Stops at the first wrong word, since one lost word would shift and fail all those after
        // it.
        ADD_FAILURE() << "word " << i << " is " << busRead32(destination + UINT32(4 * i));
        return;
      }
    }
  }
  int seconds(int n) { return n * sysClkRateGet(); }

  sim::HostDmaController controller;
  CountingFifo fifo;
  std::vector<void*> buffers;
};

TEST_F(DmaTest, TransfersInPiecesOfAtMost65536Words) {
  struct Case {
    unsigned long words;
    unsigned long pieces;
  };
  // The sizes sit around the piece limit: 65536 words still fit in one piece, 65537 need a second,
  // and 131075 split into 65536 + 65536 + 3.
  const Case cases[] = {{513, 1}, {65536, 1}, {65537, 2}, {2 * 65536 + 3, 3}};
  DAPDMAChannel ch(DMAChannel::CHANNEL_2, DMAChannel::PRIORITY_HIGH);
  EXPECT_EQ(0x4AC003C0u, DAPDMAChannel::CR_REG_FROM_DSP);
  EXPECT_EQ(0x49C003C0u, DAPDMAChannel::CR_REG_TO_DSP);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    const UINT32 dst = buffer(c.words);
    // The FIFO and piece counters run on across the cases, so each case compares differences from
    // its own starting values.
    const UINT32 first = fifo.reads();
    const unsigned long pieces = controller.pieces(2);
    ASSERT_TRUE(ch.DMAFromDSP(kFifoPort, dst, c.words));
    ASSERT_EQ(OK, ch.WaitDMAComplete(seconds(60)));  // a sanitizer build moves 131075 words slowly
    EXPECT_EQ(c.pieces, controller.pieces(2) - pieces);
    EXPECT_EQ(first + c.words, fifo.reads());
    expectCount(dst, c.words, first);
    EXPECT_EQ(ERROR, ch.WaitDMAComplete(NO_WAIT));  // one give per transfer
  }
  EXPECT_EQ(0u, ch.GetLastError());
  EXPECT_EQ(0u, controller.pieces(3));
}

TEST_F(DmaTest, ChannelThreeUsesItsOwnRegistersAndInterrupt) {
  DAPDMAChannel ch(DMAChannel::CHANNEL_3, DMAChannel::PRIORITY_HIGH);
  const UINT32 dst = buffer(600);
  ASSERT_TRUE(ch.DMAFromDSP(kFifoPort, dst, 600));
  ASSERT_EQ(OK, ch.WaitDMAComplete(seconds(5)));
  EXPECT_EQ(1u, controller.pieces(3));
  EXPECT_EQ(0u, controller.pieces(2));
  EXPECT_EQ(dst + 600 * 4, sysDcrDmada3Get());  // the destination moved on, the source did not
  EXPECT_EQ(kFifoPort, sysDcrDmasa3Get());
  expectCount(dst, 600, 0);
}

TEST_F(DmaTest, ErrorInterruptRecordsStatusAndLeavesTheWaitToTimeOut) {
  DAPDMAChannel ch(DMAChannel::CHANNEL_2, DMAChannel::PRIORITY_HIGH);
  controller.setFault(2, sim::HostDmaController::Fault::Error);
  ASSERT_TRUE(ch.DMAFromDSP(kFifoPort, buffer(1000), 1000));
  EXPECT_EQ(ERROR, ch.WaitDMAComplete(sysClkRateGet() / 10));
  EXPECT_EQ(0x00200000u, ch.GetLastError() & 0x00200000u);
  // The status survives only in the channel's recorded copy, because the handler has already
  // cleared these bits in the register.
  EXPECT_EQ(0u, sysDcrDmasrGet() & 0x22200000u);  // the handler cleared the channel's bits
}

TEST_F(DmaTest, AnAddressNoDeviceServesEndsTheTransferWithTheErrorBit) {
  DAPDMAChannel ch(DMAChannel::CHANNEL_3, DMAChannel::PRIORITY_HIGH);
  const unsigned long errors = busErrorCount();
  ASSERT_TRUE(ch.DMAFromDSP(0x7F000000, buffer(600), 600));
  EXPECT_EQ(ERROR, ch.WaitDMAComplete(sysClkRateGet() / 10));
  EXPECT_EQ(0x00100000u, ch.GetLastError() & 0x00100000u);
  EXPECT_EQ(errors, busErrorCount());  // the controller stopped before the access
}

TEST_F(DmaTest, ATransferRunningPastItsMappingMovesTheWordsBeforeItAndEndsWithTheErrorBit) {
  Sink sink;
  // Only 64 of the 100 words have a mapped destination, so words 0 to 63 arrive and the transfer
  // stops before word 64.
  ASSERT_EQ(OK, sink.map(kSinkBase, 64 * 4));
  DAPDMAChannel ch(DMAChannel::CHANNEL_3, DMAChannel::PRIORITY_HIGH);
  const unsigned long errors = busErrorCount();
  ASSERT_TRUE(ch.DMAFromDSP(kFifoPort, kSinkBase, 100));
  EXPECT_EQ(ERROR, ch.WaitDMAComplete(sysClkRateGet() / 10));
  EXPECT_EQ(0x00100000u, ch.GetLastError() & 0x00100000u);
  EXPECT_EQ(64u, fifo.reads()) << "nothing is read for a word that has nowhere to go";
  const std::vector<UINT32> got = sink.contents();
  ASSERT_EQ(64u, got.size());
  for (UINT32 i = 0; i < 64; ++i) EXPECT_EQ(i, got[i]) << "word " << i;
  EXPECT_EQ(errors, busErrorCount());
  sink.unmap();
}

TEST_F(DmaTest, AWordTheDeviceRefusesIsABusErrorAndTheTransferGoesOn) {
  Sink sink(5 * 4);
  ASSERT_EQ(OK, sink.map(kSinkBase, 64 * 4));
  DAPDMAChannel ch(DMAChannel::CHANNEL_2, DMAChannel::PRIORITY_HIGH);
  const unsigned long errors = busErrorCount();
  // An empty hook takes the one bus error this test provokes on purpose; it is removed as soon as
  // the transfer is over.
  busSetErrorHook([](UINT32, int, bool) {});
  ASSERT_TRUE(ch.DMAFromDSP(kFifoPort, kSinkBase, 64));
  EXPECT_EQ(OK, ch.WaitDMAComplete(seconds(5)));
  busSetErrorHook(nullptr);
  EXPECT_EQ(errors + 1, busErrorCount());
  const std::vector<UINT32> got = sink.contents();
  ASSERT_EQ(64u, got.size());
  // Word 5 was read from the FIFO and then refused, so its place keeps the filler while word 63
  // still holds 63. The transfer lost one word but did not shift the rest.
  EXPECT_EQ(0xDEADBEEFu, got[5]);
  EXPECT_EQ(63u, got[63]);
  EXPECT_EQ(0u, ch.GetLastError());
  sink.unmap();
}

TEST_F(DmaTest, AStaleCompletionCannotEndTheNextWait) {
  DAPDMAChannel ch(DMAChannel::CHANNEL_2, DMAChannel::PRIORITY_HIGH);
  ASSERT_TRUE(ch.DMAFromDSP(kFifoPort, buffer(513), 513));
  taskDelay(sysClkRateGet() / 20);  // completed, never waited for
  // The second transfer cannot complete, so a wait that returned OK here would have consumed the
  // completion left over from the first.
  controller.setFault(2, sim::HostDmaController::Fault::NeverComplete);
  ASSERT_TRUE(ch.DMAFromDSP(kFifoPort, buffer(513), 513));
  EXPECT_EQ(ERROR, ch.WaitDMAComplete(sysClkRateGet() / 10));
  EXPECT_EQ(0u, ch.GetLastError());
}

TEST_F(DmaTest, TransferToTheFifoReadsMemoryAndWritesTheFixedPort) {
  DAPDMAChannel ch(DMAChannel::CHANNEL_2, DMAChannel::PRIORITY_LOW);
  const UINT32 src = buffer(520);
  for (UINT32 i = 0; i < 520; ++i) busWrite32(src + 4 * i, i);
  ASSERT_TRUE(ch.DMAToDSP(src, kFifoPort, 520));
  ASSERT_EQ(OK, ch.WaitDMAComplete(seconds(5)));
  // The directions are mirrored: the destination stays on the port while the source moves on by
  // 520 * 4 = 2080 bytes.
  EXPECT_EQ(kFifoPort, sysDcrDmada2Get());
  EXPECT_EQ(src + 520 * 4, sysDcrDmasa2Get());
}

TEST_F(DmaTest, SleepModeSetsAndClearsItsBits) {
  sysDcrDmaslpSet(0);
  sysDcrCpmerSet(0x00000001);
  // The 5 is placed from bit 27 up, giving 0x28000000, or 0x28200000 with the enable bit.
  // Switching off clears the enable bit but keeps the 5, and bit 0 of the other register, set
  // beforehand, must survive both calls.
  DMAChannel::ConfigureSleepMode(true, 5);
  EXPECT_EQ(0x00200000u | (5u << 27), sysDcrDmaslpGet());
  EXPECT_EQ(0x10000001u, sysDcrCpmerGet());
  DMAChannel::ConfigureSleepMode(false, 0);
  EXPECT_EQ(5u << 27, sysDcrDmaslpGet());
  EXPECT_EQ(0x00000001u, sysDcrCpmerGet());
}

TEST_F(DmaTest, LockIsTakenWithoutWaiting) {
  DAPDMAChannel ch(DMAChannel::CHANNEL_3, DMAChannel::PRIORITY_LOW);
  EXPECT_EQ(OK, ch.Lock());
  // The same task already holds the lock, so this shows that it is not recursive and that a
  // refusal comes back as ERROR at once.
  EXPECT_EQ(ERROR, ch.Lock());
  EXPECT_EQ(OK, ch.Unlock());
  EXPECT_EQ(OK, ch.Lock());
}

}  // namespace
