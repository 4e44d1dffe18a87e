#include "board/sysSerial.h"

#include "board/sysLib.h"
#include "platform/interrupts.h"
#include "platform/tty.h"

namespace {

SysSerialChan serialChans[2];

UINT8 reg(const SysSerialChan* c, int r) { return c->inByte(c->regs + UINT32(r * c->regDelta)); }
void setReg(const SysSerialChan* c, int r, UINT8 v) {
  c->outByte(c->regs + UINT32(r * c->regDelta), v);
}

constexpr UINT8 LCR_DLAB = 0x80;
constexpr UINT8 LCR_8N1 = 0x03;
constexpr UINT8 LSR_DATA_READY = 0x01;
constexpr UINT8 IER_RX = 0x01;
constexpr UINT8 IER_TX = 0x02;
constexpr int RX_FIFO_DEPTH = 16;

}  // namespace

UINT32 sysDivisorError(UINT32 clock, UINT32 div, UINT32 baud) {
  UINT32 m = div * baud * 16;
  if (m == 0) return clock;
  UINT32 r = clock % m;
  return (2 * r > m) ? m - r : r;
}

int sysSerialCalcDivisor(UINT32 clock, UINT32 baud1, UINT32 baud2, int* div) {
  UINT32 best = clock;
  int bestDiv = 31;
  for (int d = 31; d >= 9; --d) {
    UINT32 err = sysDivisorError(clock, UINT32(d), baud1) + sysDivisorError(clock, UINT32(d), baud2);
    if (err <= best) {  // ties go to the smaller divisor
      best = err;
      bestDiv = d;
    }
  }
  *div = bestDiv;
  return 0;
}

void uart16550DevInit(SysSerialChan* chan) {
  setReg(chan, UART_IER, 0);
  UINT32 divisor = chan->baudRate > 0 ? chan->xtal / (16u * UINT32(chan->baudRate)) : 0;
  if (divisor == 0) divisor = 1;
  setReg(chan, UART_LCR, LCR_DLAB);
  setReg(chan, UART_DLL, UINT8(divisor));
  setReg(chan, UART_DLM, UINT8(divisor >> 8));
  setReg(chan, UART_LCR, LCR_8N1);
  setReg(chan, UART_FCR, 0x07);  // FIFOs on and cleared
  setReg(chan, UART_MCR, 0x0B);  // DTR, RTS, interrupt output
}

void uart16550Int(_Vx_usr_arg_t arg) {
  auto* chan = reinterpret_cast<SysSerialChan*>(arg);
  // Bounded: a device that keeps an interrupt pending cannot hold the interrupt thread.
  for (int round = 0; round < 64; ++round) {
    UINT8 iir = reg(chan, UART_IIR);
    if (iir & 0x01) return;  // nothing pending
    switch ((iir >> 1) & 0x07) {
      case 3:  // line status
        reg(chan, UART_LSR);
        break;
      case 2:  // received data
      case 6:  // character time-out
        // At most one FIFO's worth a round: a receiver stuck at data ready cannot hold it here.
        for (int n = 0; n < RX_FIFO_DEPTH && (reg(chan, UART_LSR) & LSR_DATA_READY); ++n) {
          char c = char(reg(chan, UART_RBR));
          if (chan->rxPut) chan->rxPut(chan->rxArg, c);
        }
        break;
      case 1:  // transmitter empty: nothing queued to send
        setReg(chan, UART_IER, reg(chan, UART_IER) & UINT8(~IER_TX));
        break;
      default:  // modem status
        reg(chan, UART_MSR);
        break;
    }
  }
}

void sysSerialHwInit() {
  intDisable(UART0_INT_VEC);
  intDisable(UART1_INT_VEC);
  const UINT32 bases[2] = {UART0_BASE, UART1_BASE};
  const int vectors[2] = {UART0_INT_VEC, UART1_INT_VEC};
  for (int i = 0; i < 2; ++i) {
    SysSerialChan& c = serialChans[i];
    c = SysSerialChan{};
    c.regs = bases[i];
    c.regDelta = 1;
    c.inByte = sysInByte;
    c.outByte = sysOutByte;
    c.baudRate = UART_DEFAULT_BAUD;
    c.intVector = vectors[i];
  }
  UINT32 cpuClock = sysCpuClockHz();
  int div = 31;
  sysSerialCalcDivisor(cpuClock, 9600, 9600, &div);
  UINT32 cr0 = sysDcrRead(DCR_CPC0_CR0) & ~UINT32(0xFE);
  sysDcrWrite(DCR_CPC0_CR0, cr0 | (UINT32(div - 1) * 2) | 0x1000);
  for (SysSerialChan& c : serialChans) {
    c.xtal = cpuClock / UINT32(div);
    uart16550DevInit(&c);
  }
}

void sysSerialHwInit2() {
  int key = intLock();
  for (SysSerialChan& c : serialChans) {
    intConnect(c.intVector, uart16550Int, reinterpret_cast<_Vx_usr_arg_t>(&c));
    setReg(&c, UART_IER, IER_RX);
    intEnable(c.intVector);
  }
  intUnlock(key);
  sysSerialTtyCreate();
}

SysSerialChan* sysSerialChanGet(int channel) {
  if (channel < 0 || channel > 1) return nullptr;
  return &serialChans[channel];
}

STATUS sysSerialBaudSet(SysSerialChan* chan, int baud) {
  if (!chan || baud <= 0) return ERROR;
  const UINT32 divisor = (chan->xtal + 8u * UINT32(baud)) / (16u * UINT32(baud));
  if (divisor == 0 || divisor > 0xFFFF) return ERROR;
  int key = intLock();
  const UINT8 lcr = reg(chan, UART_LCR);
  setReg(chan, UART_LCR, lcr | LCR_DLAB);
  setReg(chan, UART_DLL, UINT8(divisor));
  setReg(chan, UART_DLM, UINT8(divisor >> 8));
  setReg(chan, UART_LCR, lcr & UINT8(~LCR_DLAB));
  chan->baudRate = baud;
  intUnlock(key);
  return OK;
}

namespace {

constexpr UINT8 LSR_THR_EMPTY = 0x20;

void ttyTx(void* arg, char c) {
  auto* chan = static_cast<SysSerialChan*>(arg);
  // Bounded: a transmitter that never empties loses the byte rather than the task.
  for (int i = 0; i < 100000 && !(reg(chan, UART_LSR) & LSR_THR_EMPTY); ++i) {
  }
  setReg(chan, UART_THR, UINT8(c));
}

STATUS ttyBaud(void* arg, int baud) { return sysSerialBaudSet(static_cast<SysSerialChan*>(arg), baud); }

void ttyRx(void* arg, char c) { tyRxChar(static_cast<TtyDev*>(arg), c); }

}  // namespace

STATUS sysSerialTtyCreate() {
  STATUS result = OK;
  const char* names[2] = {"/tyCo/0", "/tyCo/1"};
  for (int i = 0; i < 2; ++i) {
    SysSerialChan& c = serialChans[i];
    TtyDev* dev = ttyDevCreate(names[i], TtyChannel{&c, ttyTx, ttyBaud});
    if (!dev) {
      result = ERROR;
      continue;
    }
    int key = intLock();
    c.rxArg = dev;
    c.rxPut = ttyRx;
    intUnlock(key);
  }
  return result;
}
