// IIC controller driver, EEPROM driver and LM75 driver against the simulated host-board bus.
#include <gtest/gtest.h>

#include "board/tests/boardFixture.h"

namespace {

TEST(SysIICInit, ClockDivideFollowsTheOpbClock) {
  struct Case {
    UINT32 opbMHz;
    int rc;
    UINT8 clkdiv;
  } cases[] = {{10, 0, 1}, {20, 0, 1}, {21, 0, 2}, {30, 0, 2}, {31, 0, 3}, {40, 0, 3},
               {41, 0, 4}, {50, 0, 4}, {51, 0, 5}, {60, 0, 5}, {61, -1, 0}, {66, -1, 0}};
  for (const Case& c : cases) {
    sim::HostBoardIic board(sim::HostBoardIic::Settings{});
    ASSERT_EQ(board.map(), OK);
    SysClockConfig clocks;
    clocks.processorHz = c.opbMHz * 1000000;
    clocks.cpuPlbDivisor = 1;
    clocks.plbOpbDivisor = 1;
    sysClockConfigSet(clocks);
    EXPECT_EQ(sysIICInit(), c.rc) << c.opbMHz;
    EXPECT_EQ(board.controller().reg(0x0C), c.clkdiv) << c.opbMHz;
    if (c.rc != 0) {
      EXPECT_EQ(board.controller().registerWrites(), 0u) << "controller touched at " << c.opbMHz;
    } else {
      EXPECT_EQ(board.controller().reg(0x07), 0x41) << "mode control after set-up";
    }
  }
  sysClockConfigSet(SysClockConfig{});
}

using IicEeprom = BoardFixture;

TEST_F(IicEeprom, BadDeviceOrOffsetIsRefusedWithoutBusTraffic) {
  unsigned char v = 0;
  EXPECT_EQ(eepromRead(2, 0, &v), -1);
  EXPECT_EQ(eepromRead(-1, 0, &v), -1);
  EXPECT_EQ(eepromRead(0, 1024, &v), -1);
  EXPECT_EQ(eepromWrite(2, 0, 1), -1);
  EXPECT_EQ(eepromWrite(0, -1, 1), -1);
  EXPECT_EQ(transferCount(), 0u);
}

TEST_F(IicEeprom, OffsetSelectsPageAddressAndWordAddress) {
  struct Case {
    int device;
    int offset;
    UINT8 address;
    UINT8 word;
  } cases[] = {{0, 0x000, 0xA0, 0x00}, {0, 0x1FF, 0xA2, 0xFF}, {0, 0x2FF, 0xA4, 0xFF},
               {0, 0x300, 0xA6, 0x00}, {1, 0x005, 0xA8, 0x05}, {1, 0x3FE, 0xAE, 0xFE}};
  for (const Case& c : cases) {
    EXPECT_EQ(eepromDevAddress(c.device, c.offset), c.address);
    board->controller().clearTransfers();
    UINT8 value = UINT8(c.offset ^ 0x5A);
    ASSERT_EQ(eepromWrite(c.device, c.offset, value), 0) << c.offset;
    auto log = board->controller().transfers();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].address, c.address);
    EXPECT_FALSE(log[0].read);
    ASSERT_EQ(log[0].data.size(), 2u);
    EXPECT_EQ(log[0].data[0], c.word);
    EXPECT_EQ(log[0].data[1], value);
    sim::SimEeprom& dev = c.device == 0 ? board->nvram() : board->eeprom1();
    EXPECT_EQ(dev.peek(c.offset), value);
    unsigned char back = 0;
    ASSERT_EQ(eepromRead(c.device, c.offset, &back), 0);
    EXPECT_EQ(back, value);
  }
}

TEST_F(IicEeprom, WriteReturnsOnceTheWriteCycleHasEnded) {
  auto s = settings;
  s.writeCycleNacks = 25;
  rebuild(s);
  ASSERT_EQ(eepromWrite(0, 100, 0x77), 0);
  EXPECT_EQ(nv().busyNacks(), 25u);
  // The next access finds the device ready at once.
  unsigned char v = 0;
  ASSERT_EQ(eepromRead(0, 100, &v), 0);
  EXPECT_EQ(v, 0x77);
  EXPECT_EQ(nv().busyNacks(), 25u);
}

TEST_F(IicEeprom, WriteFailsWhenTheWriteCycleNeverEnds) {
  auto s = settings;
  s.writeCycleNacks = EEPROM_WRITE_POLLS + 10;
  rebuild(s);
  EXPECT_EQ(eepromWrite(0, 100, 0x77), -1);
  EXPECT_EQ(nv().busyNacks(), unsigned(EEPROM_WRITE_POLLS));
}

TEST_F(IicEeprom, BusyOrAbsentDeviceFailsEveryAccess) {
  unsigned char v;
  nv().setStuckBusy(true);
  EXPECT_EQ(eepromRead(0, 5, &v), -1);
  EXPECT_EQ(eepromWrite(0, 5, 1), -1);
  nv().setStuckBusy(false);
  nv().setAbsent(true);
  EXPECT_EQ(eepromRead(0, 5, &v), -1);
  nv().setAbsent(false);
  EXPECT_EQ(eepromRead(0, 5, &v), 0);
}

TEST_F(IicEeprom, ControllerThatStaysPendingIsResetAndTheNextTransferWorks) {
  board->controller().setStuckBusy(true);
  unsigned char v = 0;
  EXPECT_EQ(eepromRead(0, 292, &v), -1);
  // Recovery: status cleared, mode control rewritten without its start bit.
  EXPECT_EQ(board->controller().reg(0x07), 0x40);
  EXPECT_EQ(board->controller().reg(0x08) & 0x05, 0);
  board->controller().setStuckBusy(false);
  EXPECT_EQ(eepromRead(0, 292, &v), 0);
  EXPECT_EQ(v, 10);
}

TEST_F(IicEeprom, SlowCompletionIsWaitedFor) {
  board->controller().setPendingReads(IIC_COMPLETE_POLLS - 1);
  unsigned char v = 0;
  EXPECT_EQ(eepromRead(0, 292, &v), 0);
  EXPECT_EQ(v, 10);
  board->controller().setPendingReads(IIC_COMPLETE_POLLS + 1);
  EXPECT_EQ(eepromRead(0, 292, &v), -1);
}

TEST_F(IicEeprom, DevCheckTellsWhetherADeviceAnswers) {
  EXPECT_EQ(iicDevCheck(0xA0), 0);
  EXPECT_EQ(iicDevCheck(0xA6), 0);
  EXPECT_EQ(iicDevCheck(0x90), 0);
  EXPECT_EQ(iicDevCheck(0xB0), -1);
}

TEST_F(IicEeprom, TransfersOutsideOneToFourBytesAreRefused) {
  unsigned char buf[5] = {};
  EXPECT_EQ(iicRead(0x90, 0, buf), -1);
  EXPECT_EQ(iicRead(0x90, 5, buf), -1);
  EXPECT_EQ(iicWrite(0x90, 5, buf), -1);
  EXPECT_EQ(transferCount(), 0u);
}

TEST_F(IicEeprom, ReadTemperatureConvertsHalfDegrees) {
  struct Case {
    float set;
    float expected;
  } cases[] = {{25.0f, 25.0f}, {-0.5f, -0.5f}, {0.0f, 0.0f}, {-25.5f, -25.5f}, {125.0f, 125.0f},
               {-55.0f, -55.0f}, {37.5f, 37.5f}};
  for (const Case& c : cases) {
    board->lm75().setTemperature(c.set);
    float t = 999.0f;
    ASSERT_EQ(readTemperature(&t), 0);
    EXPECT_EQ(t, c.expected) << c.set;
  }
}

TEST_F(IicEeprom, Lm75RawRegisterComesMostSignificantByteFirst) {
  board->lm75().setTemperature(-0.5f);
  unsigned short raw = 0;
  ASSERT_EQ(lm75Read(0, &raw), 0);
  EXPECT_EQ(raw, 0xFF80);
  board->lm75().setTemperature(25.0f);
  ASSERT_EQ(lm75Read(0, &raw), 0);
  EXPECT_EQ(raw, 0x1900);
}

TEST_F(IicEeprom, Lm75WriteSetsALimitRegister) {
  ASSERT_EQ(lm75Write(3, 0x5000), 0);
  EXPECT_EQ(board->lm75().registerValue(3), 0x5000);
  unsigned short raw = 0;
  ASSERT_EQ(lm75Read(3, &raw), 0);
  EXPECT_EQ(raw, 0x5000);
  ASSERT_EQ(lm75Write(1, 0x02), 0);
  EXPECT_EQ(board->lm75().registerValue(1), 0x02);
}

TEST_F(IicEeprom, TemperatureReadFailsOnNack) {
  board->controller().nackAddress(0x90, 1);
  float t = 999.0f;
  EXPECT_EQ(readTemperature(&t), -1);
  EXPECT_EQ(t, 999.0f);
  EXPECT_EQ(readTemperature(&t), 0);
}

}  // namespace

namespace {

using IicEepromBlock = BoardFixture;

TEST_F(IicEepromBlock, SequentialReadIsOneAddressWriteAndFourByteReads) {
  for (int i = 0; i < 12; ++i) nv().poke(250 + i, UINT8(0x40 + i));  // crosses into page 1
  board->controller().clearTransfers();
  unsigned char buf[12] = {};
  int done = -1;
  ASSERT_EQ(eepromReadBlock(0, 250, buf, 12, &done), 0);
  EXPECT_EQ(done, 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(buf[i], 0x40 + i) << i;
  auto log = board->controller().transfers();
  ASSERT_EQ(log.size(), 4u);  // the word address, then 4 + 4 + 4 bytes
  EXPECT_FALSE(log[0].read);
  ASSERT_EQ(log[0].data.size(), 1u);
  EXPECT_EQ(log[0].data[0], 250);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_TRUE(log[i].read);
    EXPECT_EQ(log[i].data.size(), 4u);
  }
}

TEST_F(IicEepromBlock, RangesOutsideTheDeviceAreRefusedWithoutTraffic) {
  unsigned char buf[8];
  const struct { int device, offset, length; } cases[] = {
      {2, 0, 1}, {0, -1, 1}, {0, 1020, 5}, {0, 0, -1}, {1, 1024, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(eepromReadBlock(c.device, c.offset, buf, c.length), -1) << c.offset;
  }
  EXPECT_EQ(transferCount(), 0u);
  EXPECT_EQ(eepromReadBlock(0, 1020, buf, 0), 0);
}

TEST_F(IicEepromBlock, FailedTransferTellsHowMuchWasRead) {
  for (int i = 0; i < 8; ++i) nv().poke(504 + i, UINT8(i + 1));
  // Page 1 (0xA2) answers; the read that reaches page 2 (0xA4) is not acknowledged.
  board->controller().nackAddress(0xA4, -1);
  unsigned char buf[16] = {};
  int done = -1;
  EXPECT_EQ(eepromReadBlock(0, 504, buf, 16, &done), -1);
  EXPECT_EQ(done, 8);  // 504..511 came from page 1
  EXPECT_EQ(buf[7], 8);
  board->controller().nackAddress(0xA4, 0);
}

}  // namespace
