// The host processor's two 16550-compatible UARTs: clock set-up, channel descriptors and the
// minimal 16550 channel driver behind them (8 data bits, no parity, one stop bit).
#pragma once
#include "platform/vxtypes.h"

constexpr UINT32 UART0_BASE = 0xEF600300;
constexpr UINT32 UART1_BASE = 0xEF600400;
constexpr int UART0_INT_VEC = 0;
constexpr int UART1_INT_VEC = 1;
constexpr int UART_DEFAULT_BAUD = 9600;

// Register offsets (times regDelta): receive/transmit and divisor low, interrupt enable and
// divisor high, interrupt identification (read) / FIFO control (write), line control, modem
// control, line status, modem status.
constexpr int UART_RBR = 0, UART_THR = 0, UART_DLL = 0, UART_IER = 1, UART_DLM = 1;
constexpr int UART_IIR = 2, UART_FCR = 2, UART_LCR = 3, UART_MCR = 4, UART_LSR = 5, UART_MSR = 6;

struct SysSerialChan {
  UINT32 regs;          // base address of the channel's registers
  int regDelta;         // bytes between registers
  UINT8 (*inByte)(UINT32 address);
  void (*outByte)(UINT32 address, UINT8 value);
  UINT32 xtal;          // input clock in Hz
  int baudRate;
  int intVector;
  // Called from interrupt context with each received byte, when set.
  void (*rxPut)(void* arg, char c);
  void* rxArg;
};

// Disables both UART interrupts, fills the descriptors, programs the UART clock divisor into
// chip control register 0 and initialises both channels at 9600 baud.
void sysSerialHwInit();
// Connects and enables both channels' interrupts (receive interrupts on).
void sysSerialHwInit2();
// The descriptor of channel 0 or 1; null for any other channel.
SysSerialChan* sysSerialChanGet(int channel);
// The UART clock divisor (9..31) with the smallest summed error for both rates; always 0.
int sysSerialCalcDivisor(UINT32 clock, UINT32 baud1, UINT32 baud2, int* div);
UINT32 sysDivisorError(UINT32 clock, UINT32 div, UINT32 baud);

// The 16550 channel driver.
void uart16550DevInit(SysSerialChan* chan);
// Interrupt routine of one channel (parameter: the descriptor).
void uart16550Int(_Vx_usr_arg_t chan);

// Serial line devices over the channels: "/tyCo/0" and "/tyCo/1" (platform/tty.h). Transmission
// polls the transmitter; received bytes come from the channel's receive interrupt. The baud rate
// is set by rounding the clock's divisor. Called by sysSerialHwInit2; ERROR when a device could
// not be installed.
STATUS sysSerialTtyCreate();
// Programs a channel's divisor for `baud` (rounded); ERROR for a rate the clock cannot give.
STATUS sysSerialBaudSet(SysSerialChan* chan, int baud);
