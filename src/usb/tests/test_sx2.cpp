// The SX2 chip driver against the simulated USB controller, with the simulated interrupt
// controller, DMA controller and GPIO (READY).
#include "src/usb/sx2.h"

#include "board/sysLib.h"
#include "platform/interrupts.h"
#include "platform/tests/kernel_fixture.h"
#include "sim/host/hostUsbController.h"
#include "src/usb/dma.h"
#include "src/usb/usbdrv.h"
#include "src/usb/usbhist.h"
#include "src/utils/tests/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

using Reg = sim::SimUsbController::RegAccess;

namespace {

// Most tests bring the driver up with sx2DrvInit, clear the controller's log so that start-up
// traffic does not count, make one or two driver calls and compare the log, command bytes or
// driver globals with exact expectations. Interrupt effects arrive on their own schedule, so the
// tests poll for them with eventually(), and the hook's counters are atomic. The fixture rebuilds
// the shared driver globals for every test, since they would otherwise carry a fault or mask from
// one test into the next.
std::atomic<int> g_hookCalls{0};
std::atomic<uint16_t> g_lastCause{0};
int32_t countingHook(uint16_t cause) {
  ++g_hookCalls;
  g_lastCause = cause;
  return 0;
}

class Sx2Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    freshPlatform();
    hist_init();
    usbll_resetState();
    dmaResetState();
    persistentUsbInterrupt = 0;
    sx2IntEnableShadow = 0xBE;
    sx2initialized = 0;
    hostCpu = Sx2HostCpu{};
    int32_t err = 0;
    // Only the last test goes through usbll_init, which makes this mutex itself, so the fixture
    // has to provide it for the others.
    usbll.mutex = inet_createMutex("usbllThreadMutex", &err);
    ASSERT_NE(nullptr, usbll.mutex);
    ASSERT_EQ(OK, uic_.claim());
    ASSERT_EQ(OK, dma_.claim());
    ASSERT_EQ(OK, gpio_.map());
    // The controller needs its DMA, GPIO and interrupt partners before map(), so they are claimed
    // and attached first.
    usb_.attach(&dma_, &gpio_, &uic_);
    ASSERT_EQ(OK, usb_.map());
    g_hookCalls = 0;
    g_lastCause = 0;
  }

  void TearDown() override {
    // The vector is masked and the hook removed before the devices go, so no interrupt can reach a
    // controller that is already unmapped.
    intDisable(25);
    sx2SetIntHook(nullptr);
    sx2HostCpuClose();
    usb_.unmap();
    gpio_.unmap();
    dma_.release();
    uic_.release();
    inet_closeMutex(usbll.mutex);
    usbll.mutex = nullptr;
  }

  // Keeps the order of the log and drops the reads, so start-up can be compared with the register
  // table entry by entry.
  std::vector<Reg> writes() const {
    std::vector<Reg> w;
    for (const auto& a : usb_.registerLog())
      if (a.write) w.push_back(a);
    return w;
  }

  sim::SimUic uic_;
  sim::HostDmaController dma_;
  sim::HostGpio gpio_;
  sim::SimUsbController usb_;
};

}  // namespace

TEST_F(Sx2Driver, StartUpWritesTheTableDownloadsTheSetAndAttaches) {
  const std::vector<uint8_t> set = {18, 1, 0, 2, 0, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 1, 0, 1, 2, 3, 1};
  std::copy(set.begin(), set.end(), descriptorTable);
  ASSERT_EQ(0, sx2DrvInit(3, static_cast<int32_t>(set.size())));
  EXPECT_EQ(1u, sx2initialized);
  EXPECT_EQ(1u, hostCpu.readyFlag);  // the chip's power-up READY interrupt
  const auto w = writes();
  // 33 entries, four of them skipped: 29 writes, in order, then the attach.
  std::vector<Reg> expected;
  // An address of 0xFFFF ends the table, while a value of 0xFFFF marks an entry that is passed
  // over without a write.
  for (int i = 0; sx2Regs[i][0] != 0xFFFF; ++i)
    if (sx2Regs[i][1] != 0xFFFF)
      expected.push_back({true, uint8_t(sx2Regs[i][0]), uint8_t(sx2Regs[i][1])});
  ASSERT_EQ(29u, expected.size());
  // Guards the iterator range below, which would run past the end if start-up had written less.
  ASSERT_GE(w.size(), 29u);
  EXPECT_EQ(expected, std::vector<Reg>(w.begin(), w.begin() + 29));
  EXPECT_EQ(set, usb_.downloadedDescriptors());
  EXPECT_TRUE(usb_.attachedToBus());
  EXPECT_EQ((Reg{true, 0x01, 0x00}), w.back());  // DISCON cleared
}

TEST_F(Sx2Driver, TheDescriptorLengthGoesAsFourNibbles) {
  ASSERT_EQ(0, sx2DrvInit(0, 0));
  std::vector<uint8_t> set(0x0123, 0x5A);
  usb_.clearLog();
  ASSERT_EQ(0, sx2SetDescriptor(set.data(), 0x0123));
  const auto bytes = usb_.commandBytes();
  ASSERT_GE(bytes.size(), 5u);
  // 0xB0 is register 0x30 with the 0x80 address bit. The length 0x0123 follows low byte first,
  // each byte upper nibble first: 0x23 gives 2, 3 and 0x01 gives 0, 1. The data bytes use the same
  // split, so 0x5A arrives as 5, A.
  EXPECT_EQ((std::vector<uint8_t>{0xB0, 0x02, 0x03, 0x00, 0x01}),
            std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5));
  EXPECT_EQ(0x05, bytes[5]);
  EXPECT_EQ(0x0A, bytes[6]);
  EXPECT_EQ(set, usb_.downloadedDescriptors());
}

TEST_F(Sx2Driver, RegisterWriteIsAnAddressByteThenTwoNibbles) {
  ASSERT_EQ(0, sx2DrvInit(0, 0));
  usb_.clearLog();
  ASSERT_EQ(0, sx2WriteReg(0x0E, 0xB2));
  // 0x8E is address 0x0E with bit 0x80 set, and 0xB2 is split into 0x0B and 0x02.
  EXPECT_EQ((std::vector<uint8_t>{0x8E, 0x0B, 0x02}), usb_.commandBytes());
  EXPECT_EQ(0xB2, usb_.reg(0x0E));
}

TEST_F(Sx2Driver, RegisterReadIsAnsweredThroughTheInterruptWithInterruptsMasked) {
  ASSERT_EQ(0, sx2DrvInit(1, 0));
  usb_.clearLog();
  uint8_t v = 0;
  ASSERT_EQ(0, sx2ReadReg(0x05, &v));
  EXPECT_EQ(0x14, v);  // the controller's revision
  const auto log = usb_.registerLog();
  ASSERT_EQ(3u, log.size());
  // The mask goes to 0 before the read and back to the shadow's value 0xBE after it, so no other
  // cause can come in between the question and its answer.
  EXPECT_EQ((Reg{true, 0x2E, 0x00}), log[0]);
  EXPECT_EQ((Reg{false, 0x05, 0x14}), log[1]);
  EXPECT_EQ((Reg{true, 0x2E, 0xBE}), log[2]);
  EXPECT_EQ(0xBE, sx2IntEnableShadow);
  // Inside another read's window (shadow 0) INTENABLE is left alone.
  sx2IntEnableShadow = 0;
  usb_.clearLog();
  ASSERT_EQ(0, sx2ReadReg(0x2D, &v));
  EXPECT_EQ(1u, usb_.registerLog().size());
  sx2IntEnableShadow = 0xBE;
}

TEST_F(Sx2Driver, AnUnansweredReadFailsAfterOneSecond) {
  ASSERT_EQ(0, sx2DrvInit(1, 0));
  usb_.setFault(sim::SimUsbController::Fault::SilentRead);
  TestLogCapture log;
  uint8_t v = 0x77;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, sx2ReadReg(0x05, &v));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - t0).count();
  // The bounds are loose around the nominal second so that tick rounding or a busy machine does
  // not fail the test.
  EXPECT_GE(ms, 900);
  EXPECT_LT(ms, 5000);
  // 0x77 is a marker: a failed read must leave the caller's variable as it was.
  EXPECT_EQ(0x77, v);
  EXPECT_TRUE(log.has("sx2ReadReg(), semTake() timeout")) << log.text();
  EXPECT_EQ(0xBE, sx2IntEnableShadow);  // restored on the failing exit
  EXPECT_EQ(0xBE, usb_.reg(0x2E));
}

TEST_F(Sx2Driver, ReadyStuckLowFailsWrites) {
  ASSERT_EQ(0, sx2DrvInit(0, 0));
  usb_.setFault(sim::SimUsbController::Fault::NotReady);
  TestLogCapture log;
  usb_.clearLog();
  EXPECT_EQ(-1, sx2WriteReg(0x01, 0x00));
  // READY is waited for before the first byte, so a timeout leaves no half-sent command behind.
  EXPECT_TRUE(usb_.commandBytes().empty());
  EXPECT_TRUE(log.has("ppmc405WaitReady() (sx2 READY) timed out"));
  EXPECT_EQ(-1, sx2SetDescriptor(descriptorTable, 4));
  EXPECT_EQ(-1, sx2Configure(sx2Regs));
}

TEST_F(Sx2Driver, FlushesAndPacketEnds) {
  ASSERT_EQ(0, sx2DrvInit(0, 0));
  usb_.clearLog();
  EXPECT_EQ(0, sx2FlushFifo(4));
  EXPECT_TRUE(usb_.registerLog().empty());
  EXPECT_EQ(0, sx2FlushFifo(2));
  EXPECT_EQ(0, sx2FlushFifos());
  EXPECT_EQ(0, sx2SetPktend(3, 1));
  EXPECT_EQ(-1, sx2SetPktend(1, 3));
  EXPECT_EQ(-1, sx2SetPktend(4, 1));
  // Three entries for seven calls: index 4 is accepted by the flush without a write, and both
  // refused packet ends write nothing. Index 2 flushes with bit 6 (0x40), and flushing all sets
  // bits 4, 6 and 7 together.
  EXPECT_EQ((std::vector<Reg>{{true, 0x20, 0x40}, {true, 0x20, 0xD0}, {true, 0x20, 0x08}}),
            usb_.registerLog());
}

TEST_F(Sx2Driver, Ep0AndFifoStatusAndHooks) {
  ASSERT_EQ(0, sx2DrvInit(1, 0));
  uint8_t b[80] = {};
  usb_.clearLog();
  // EP0 holds 64 bytes, so a request for 65 is refused before any register is touched.
  EXPECT_EQ(-1, sx2GetEp0Data(b, 65, 0));
  EXPECT_TRUE(usb_.registerLog().empty());
  const uint8_t data[3] = {1, 2, 3};
  EXPECT_EQ(0, sx2SetEp0Data(data, 3));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), usb_.ep0Data());
  // EP24FLAGS: EP2 empty (0x02) in the low nibble, EP4's in the high one.
  usb_.clearLog();
  // Two endpoints share a flag register, so an odd index takes the upper nibble shifted down and
  // an even one the lower nibble.
  EXPECT_EQ(0x02, sx2GetFifoStatus(0, 1));
  EXPECT_EQ(0x00, sx2GetFifoStatus(1, 1));
  EXPECT_EQ(0x02, sx2GetFifoStatus(2, 1));  // EP6 empty
  EXPECT_EQ(0x02, sx2GetFifoStatus(3, 1));  // EP8 empty (0x20 >> 4)
  EXPECT_EQ(0xFF, sx2GetFifoStatus(0, 3));
  EXPECT_EQ(0xFF, sx2GetFifoStatus(0, 2));  // no flag hook
  EXPECT_EQ(-1, sx2SetNotifyHook(3, nullptr));
  EXPECT_EQ(-1, sx2Wakeup());
  EXPECT_EQ(-1, sx2Reset());
  EXPECT_EQ(0, sx2SetIntHook(countingHook));
  EXPECT_EQ(&countingHook, sx2GetIntHook());
}

TEST_F(Sx2Driver, FifoWordsCarryTheFirstByteInTheUpperHalf) {
  ASSERT_EQ(0, sx2DrvInit(0, 0));
  ASSERT_EQ(0, sx2WriteReg(0x0E, 0x10));  // EP6 16-bit wide, 2-byte packets
  ASSERT_EQ(0, sx2WriteReg(0x0F, 0x02));
  const uint8_t out[3] = {0xA1, 0xB2, 0xC3};
  EXPECT_EQ(0, sx2WriteFifo(2, out, 3));
  // With 2-byte packets the first word A1 B2 completes a packet by itself, and the odd byte C3
  // goes into the next word.
  auto p = usb_.hostIn(6);
  ASSERT_EQ(sim::SimUsbController::InPacket::Data, p.kind);
  EXPECT_EQ((std::vector<uint8_t>{0xA1, 0xB2}), p.data);
  ASSERT_TRUE(usb_.hostOut({0x10, 0x20, 0x30, 0x40}));
  uint8_t in[3] = {};
  // Three bytes need two words, 0x1020 and 0x3040. Only the upper half of the second may be
  // stored, since the array ends there.
  EXPECT_EQ(0, sx2ReadFifo(0, in, 3));
  EXPECT_EQ(0x10, in[0]);
  EXPECT_EQ(0x20, in[1]);
  EXPECT_EQ(0x30, in[2]);
  EXPECT_EQ(-1, sx2ReadFifo(4, in, 2));
}

TEST_F(Sx2Driver, OnlyACauseOfExactlyReadySetsTheReadyFlag) {
  ASSERT_EQ(0, sx2DrvInit(0, 0));  // INTENABLE stays at its power-up value: all enabled
  sx2SetIntHook(countingHook);
  // Start-up has already set the flag, so it is cleared to make the next change visible.
  hostCpu.readyFlag = 0;
  // 0x81 contains the READY bit 0x01 along with another cause. The hook sees it, but the flag
  // stays clear because the driver compares the whole cause and does not test the bit.
  usb_.raise(0x81);
  ASSERT_TRUE(eventually([] { return g_hookCalls.load() == 1; }));
  EXPECT_EQ(0x0081, g_lastCause.load());
  EXPECT_EQ(0u, hostCpu.readyFlag);
  usb_.raise(0x01);
  ASSERT_TRUE(eventually([] { return g_hookCalls.load() == 2; }));
  EXPECT_EQ(0x0001, g_lastCause.load());
  EXPECT_EQ(1u, hostCpu.readyFlag);
  EXPECT_EQ(0u, sx2PersistRounds.load());
}

TEST_F(Sx2Driver, ALineHeldAssertedIsClearedAThousandTimesThenMasked) {
  ASSERT_EQ(0, sx2DrvInit(1, 0));
  sx2SetIntHook(countingHook);
  TestLogCapture log;
  usb_.setFault(sim::SimUsbController::Fault::PersistentInterrupt);
  usb_.raise(0x20);
  ASSERT_TRUE(eventually([] { return persistentUsbInterrupt != 0; }));
  EXPECT_EQ(1000u, sx2PersistRounds.load());
  EXPECT_EQ(1, g_hookCalls.load());  // the cause once; the rounds read nothing new
  // The logged index is hexadecimal: 3e8 is the 1000 rounds counted above. The cause is 0 because
  // the only real one was consumed by the first pass.
  EXPECT_TRUE(log.has("persistent SX2 interrupt, cause = 0x0, idx:3e8"));
  // Vectors 5 and 6 are masked together with the controller's own vector 25.
  EXPECT_FALSE(intIsEnabled(25));
  EXPECT_FALSE(intIsEnabled(5));
  EXPECT_FALSE(intIsEnabled(6));
}

TEST_F(Sx2Driver, APersistentLineFailsTheLowLevelStartUp) {
  // The fault is set before start-up, so the interrupt raised during power-up is already the one
  // that never drops.
  usb_.setFault(sim::SimUsbController::Fault::PersistentInterrupt);
  UsbProductData pd{};
  pd.manufacturer = "M";
  pd.product = "P";
  pd.serialNumber = "S";
  pd.bInterfaceClass = 0xFE;
  TestLogCapture log;
  MSG_Q_ID q = msgQCreate(10, 40, MSG_Q_FIFO);
  void* record = nullptr;
  inet_closeMutex(usbll.mutex);  // usbll_init makes its own
  usbll.mutex = nullptr;
  // The failure of sx2DrvInit has to travel up through usbll_init as 73, after the same 1000
  // rounds as in the test above.
  EXPECT_EQ(73, usbll_init(1, &record, nullptr, q, &pd, nullptr));
  EXPECT_EQ(1, persistentUsbInterrupt.load());
  EXPECT_EQ(1000u, sx2PersistRounds.load());
  EXPECT_TRUE(log.has("sx2DrvInit() failed"));
  msgQDelete(q);
}
