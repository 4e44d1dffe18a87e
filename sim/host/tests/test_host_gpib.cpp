// The GPIB chip model through its bus face (behind the peripheral FPGA) and its backend face.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/bus.h"
#include "platform/interrupts.h"
#include "sim/host/hostBoard.h"

namespace {

// Base of the chip's register window; the tests add the register offset to it, and each access is
// one byte wide.
constexpr UINT32 CHIP = 0x60000010;

class HostGpibTest : public ::testing::Test {
 protected:
  // The board must be mapped before the first auxiliary command, because aux() goes through the
  // bus. Address 10 is written between the set (0x80) and clear (0x00) forms of the same command,
  // and the tests below address the chip as 10.
  void SetUp() override {
    board = std::make_unique<sim::HostBoard>(sim::HostBoard::Settings{});
    ASSERT_EQ(board->map(), OK);
    aux(0x80);
    busWrite8(CHIP + 4, 10);
    aux(0x00);
  }
  void aux(UINT8 command) { busWrite8(CHIP + 3, command); }
  sim::HostGpib& chip() { return board->gpib(); }
  bool line() { return chip().interruptAsserted(); }
  std::unique_ptr<sim::HostBoard> board;
};

TEST_F(HostGpibTest, StatusLatchesMaskedOrNotClearsOnReadAndDrivesTheLine) {
  chip().listenAddress(10);
  // The second argument marks the byte as the last of a message, which is where the END bit
  // checked below comes from.
  ASSERT_TRUE(chip().offerByte('x', true));
  EXPECT_FALSE(line()) << "masked";
  busWrite8(CHIP + 0, 0x20);  // BI enabled
  EXPECT_TRUE(line());
  aux(0x93);
  EXPECT_FALSE(line()) << "all interrupts disabled";
  aux(0x13);
  EXPECT_TRUE(line());
  // 0x29 is 0x20 (BI) + 0x08 (END) + 0x01 (MAC). Only BI was enabled, so the mask gates the
  // interrupt line and not the latching.
  EXPECT_EQ(busRead8(CHIP + 0) & 0x29, 0x29) << "BI, END and MAC latched";
  EXPECT_FALSE(line());
  EXPECT_EQ(busRead8(CHIP + 0), 0) << "cleared by the read";
  EXPECT_FALSE(chip().byteAccepted());
  EXPECT_FALSE(chip().offerByte('y', false)) << "the handshake holds until data in is read";
  EXPECT_EQ(busRead8(CHIP + 7), 'x');
  EXPECT_TRUE(chip().byteAccepted());
}

TEST_F(HostGpibTest, WritingDataOutClearsAPendingBufferOut) {
  chip().talkAddress(10);
  EXPECT_EQ(busRead8(CHIP + 0) & 0x10, 0x10) << "a new talker with an empty register";
  // Drops the talker role, so the next talkAddress() makes the chip a new talker once more and
  // raises a second BO.
  chip().interfaceClear();
  chip().talkAddress(10);  // addressed again before the driver answered the first BO
  busWrite8(CHIP + 7, 'a');
  EXPECT_EQ(busRead8(CHIP + 0) & 0x10, 0) << "the byte written answers both";
  UINT8 byte = 0;
  bool eoi = false;
  ASSERT_TRUE(chip().takeByte(byte, eoi));
  EXPECT_EQ(byte, 'a');
  EXPECT_EQ(busRead8(CHIP + 0) & 0x10, 0x10) << "the byte taken asks for the next";
}

TEST_F(HostGpibTest, HoldoffsForceEoiRequestServiceAndReturnToLocal) {
  chip().listenAddress(10);
  chip().deviceClear();
  EXPECT_TRUE(chip().held());
  EXPECT_EQ(busRead8(CHIP + 1) & 0x08, 0x08);
  aux(0x01);
  EXPECT_FALSE(chip().held());
  chip().talkAddress(10);
  // Has to come before the data write: it attaches EOI to the next byte written.
  aux(0x08);
  busWrite8(CHIP + 7, '\n');
  UINT8 byte = 0;
  bool eoi = false;
  ASSERT_TRUE(chip().takeByte(byte, eoi));
  EXPECT_TRUE(eoi);
  busWrite8(CHIP + 7, 'z');
  aux(0x05);  // new byte available false: withdrawn
  EXPECT_FALSE(chip().takeByte(byte, eoi));
  busWrite8(CHIP + 5, 0x10);
  aux(0x98);
  EXPECT_TRUE(chip().srq());
  // 0x50 is the status byte 0x10 written above plus 0x40, the bit that says this device requested
  // service. The poll also ends the request, so srq() is false afterwards.
  EXPECT_EQ(chip().serialPoll(10), 0x50);
  EXPECT_FALSE(chip().srq());
  EXPECT_EQ(busRead8(CHIP + 0) & 0x04, 0x04) << "SPAS";
  EXPECT_EQ(chip().serialPoll(11), -1);
  chip().setRen(true);
  chip().listenAddress(10);
  EXPECT_TRUE(chip().remote());
  aux(0x07);
  EXPECT_FALSE(chip().remote());
  chip().localLockout();
  chip().listenAddress(10);
  EXPECT_TRUE(chip().remote());
  aux(0x07);
  EXPECT_TRUE(chip().remote()) << "not under local lockout";
  const sim::HostGpib::Glue glue = chip().glue();
  EXPECT_EQ(glue.board1, -1);
}

}  // namespace

namespace {

// A controller waits on the chip's changes: a driver's access wakes it long before its deadline,
// and with no change it waits until the deadline.
TEST_F(HostGpibTest, AWaitForAChangeEndsAtTheDriversAccessOrAtItsDeadline) {
  using Clock = std::chrono::steady_clock;
  chip().talkAddress(10);
  // Sampled after talkAddress(), so the change made by addressing cannot end the first wait early.
  const uint64_t seen = chip().changes();
  const Clock::time_point start = Clock::now();
  chip().waitChange(seen, start + std::chrono::milliseconds(30));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30)) << "nothing changed";
  EXPECT_EQ(seen, chip().changes());

  std::thread driver([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    busWrite8(CHIP + 7, 'a');   // data out
  });
  chip().waitChange(seen, Clock::now() + std::chrono::seconds(20));
  // Counted from the first start, so it includes the 30 ms wait. The 10 s limit leaves room for a
  // slow machine and still lies well below the 20 s deadline.
  const auto waited = Clock::now() - start;
  // Joined before any ASSERT can return, since destroying a joinable std::thread terminates the
  // process.
  driver.join();
  EXPECT_LT(waited, std::chrono::seconds(10)) << "woken by the write";
  EXPECT_NE(seen, chip().changes());
  UINT8 byte = 0;
  bool eoi = false;
  ASSERT_TRUE(chip().takeByte(byte, eoi));
  EXPECT_EQ(byte, 'a');
}

}  // namespace
