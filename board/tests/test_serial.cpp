// UART clock divisor choice and channel set-up, with register files standing in for the UARTs.
#include <gtest/gtest.h>

#include <vector>

#include "board/sysLib.h"
#include "board/sysSerial.h"
#include "sim/core/register_file.h"

namespace {

TEST(SysSerial, DivisorErrorIsTheDistanceToTheNearestMultiple) {
  struct Case {
    UINT32 clock, div, baud, error;
  } cases[] = {{100, 1, 1, 4}, {108, 1, 1, 4}, {104, 1, 1, 8}, {96, 1, 1, 0},
               {200000000, 14, 9600, 12800}, {200000000, 13, 9600, 320000}};
  for (const Case& c : cases)
    EXPECT_EQ(sysDivisorError(c.clock, c.div, c.baud), c.error) << c.clock << "/" << c.div;
}

TEST(SysSerial, CalcDivisorKeepsTheSmallestErrorAndTheSmallerDivisorOnTies) {
  struct Case {
    UINT32 clock;
    int div;
  } cases[] = {{200000000, 14}, {133333333, 14}, {25000000, 9},
               {0, 9},  // every divisor is exact: the smallest wins
               {31 * 9600 * 16, 31}};
  for (const Case& c : cases) {
    int div = -1;
    EXPECT_EQ(sysSerialCalcDivisor(c.clock, 9600, 9600, &div), 0);
    EXPECT_EQ(div, c.div) << c.clock;
  }
}

TEST(SysSerial, HwInitProgramsTheClockAndBothChannels) {
  sim::RegisterFile uart0("uart0", 8), uart1("uart1", 8);
  ASSERT_EQ(uart0.map(UART0_BASE, 8), OK);
  ASSERT_EQ(uart1.map(UART1_BASE, 8), OK);
  sysClockConfigSet(SysClockConfig{});  // 200 MHz processor clock
  sysDcrWrite(DCR_CPC0_CR0, 0xFFFF);
  sysSerialHwInit();
  // Bits 0xFE replaced by (14 - 1) * 2, and 0x1000 set.
  EXPECT_EQ(sysDcrRead(DCR_CPC0_CR0), 0xFF1Bu);
  const UINT32 xtal = 200000000 / 14;
  for (int ch = 0; ch < 2; ++ch) {
    SysSerialChan* chan = sysSerialChanGet(ch);
    ASSERT_NE(chan, nullptr);
    EXPECT_EQ(chan->regs, ch == 0 ? UART0_BASE : UART1_BASE);
    EXPECT_EQ(chan->intVector, ch);
    EXPECT_EQ(chan->xtal, xtal);
    EXPECT_EQ(chan->baudRate, 9600);
    sim::RegisterFile& dev = ch == 0 ? uart0 : uart1;
    std::vector<sim::RegisterFile::Access> writes;
    for (const auto& a : dev.log())
      if (a.write) writes.push_back(a);
    const UINT32 divisor = xtal / (16 * 9600);  // 93
    const std::vector<sim::RegisterFile::Access> expected = {
        {true, UART_IER, 1, 0},       {true, UART_LCR, 1, 0x80}, {true, UART_DLL, 1, divisor},
        {true, UART_DLM, 1, 0},       {true, UART_LCR, 1, 0x03}, {true, UART_FCR, 1, 0x07},
        {true, UART_MCR, 1, 0x0B}};
    EXPECT_EQ(writes, expected) << "channel " << ch;
  }
  EXPECT_EQ(sysSerialChanGet(2), nullptr);
  EXPECT_EQ(sysSerialChanGet(-1), nullptr);
}

// A UART whose receiver reports data ready for a very long time (a stuck line-status bit).
struct StuckReceiver {
  static inline long lsrReads = 0;
  static inline long received = 0;
  static constexpr long kStuckReads = 1000000;
  static UINT8 in(UINT32 address) {
    switch (address - UART0_BASE) {
      case UART_IIR: return 0x04;  // received data pending
      case UART_LSR: return ++lsrReads < kStuckReads ? 0x01 : 0x00;
      default: return 'x';
    }
  }
  static void out(UINT32, UINT8) {}
  static void put(void*, char) { ++received; }
};

TEST(SysSerial, InterruptRoutineEndsWhileTheReceiverStaysReady) {
  SysSerialChan chan{};
  chan.regs = UART0_BASE;
  chan.regDelta = 1;
  chan.inByte = StuckReceiver::in;
  chan.outByte = StuckReceiver::out;
  chan.rxPut = StuckReceiver::put;
  uart16550Int(reinterpret_cast<_Vx_usr_arg_t>(&chan));
  // Bounded by the rounds times the receive FIFO, not by the device.
  EXPECT_GT(StuckReceiver::received, 0);
  EXPECT_LE(StuckReceiver::received, 64 * 16);
}

}  // namespace
