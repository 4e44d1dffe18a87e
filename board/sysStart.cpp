// Board start-up: the reset entry, the two hardware initialisation phases, the board information
// record, memory sizing and the board's identity.
#include <cstdio>
#include <mutex>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/sysLib.h"
#include "board/sysSerial.h"
#include "platform/bus.h"
#include "platform/dcr.h"
#include "platform/fioLib.h"
#include "platform/interrupts.h"
#include "platform/pci.h"
#include "platform/ticks.h"

// Holds 200 MHz until sysHwInit runs, which sets it to the processor clock on board revision 0 and
// to 25 MHz on the other revisions.
UINT32 sysTimerClkFreq = 200000000;

namespace {

// Guards the variables below. It is not recursive, so a function that holds it must not call
// another that takes it; sysPhysMemTop, for example, gives it up while it reads the SDRAM
// registers.
std::mutex stateMutex;
SysBoardSettings boardSettings;
bool cfgLatched = false;
int cfgWord = 0;
bool memTopKnown = false;
UINT32 memTop = 0;
bool hwInit2Done = false;
UINT32 measuredCpuHz = 0;  // the word the reset entry keeps at 0x3000
int procNum = 0;

constexpr UINT32 kRev0ProcessorHz = 200000000;
// Leaves a little room above 33.33 MHz: a 100 MHz PLB divided by 3 gives 33333333 Hz and passes,
// while divided by 2 it gives 50 MHz and is reported.
constexpr UINT32 kMaxSyncPciHz = 33336667;

// Decodes one field of the PLL mode register by a table of (code, value); 0 for an unknown code.
struct Code {
  UINT32 code;
  UINT32 value;
};
// The codes are compared in place, without shifting, so each table entry must lie within its mask:
// with mask 0x60000 a field of 0x20000 gives 2. The two-bit tables list all four codes; only kFwd
// and kFbk leave codes out and can therefore yield 0, which the callers must test before dividing.
template <size_t N>
UINT32 decode(UINT32 reg, UINT32 mask, const Code (&table)[N]) {
  for (const Code& c : table)
    if ((reg & mask) == c.code) return c.value;
  return 0;
}

constexpr Code kFwd[] = {{0xE0000000, 1}, {0xA0000000, 3}, {0x80000000, 4}, {0x40000000, 6}};
constexpr Code kFbk[] = {{0x02000000, 1}, {0x04000000, 2}, {0x06000000, 3}, {0x08000000, 4}};
constexpr Code kPlb[] = {{0, 1}, {0x20000, 2}, {0x40000, 3}, {0x60000, 4}};
constexpr Code kPci[] = {{0, 1}, {0x2000, 2}, {0x4000, 3}, {0x6000, 4}};
constexpr Code kExt[] = {{0, 2}, {0x800, 3}, {0x1000, 4}, {0x1800, 5}};
constexpr Code kOpb[] = {{0, 1}, {0x8000, 2}, {0x10000, 3}, {0x18000, 4}};

constexpr int kSdramMb[8] = {4, 8, 16, 32, 64, 128, 256, 1};

// The address/data pair of an indirect register must not be split by an interrupt.
struct IntLockGuard {
  IntLockGuard() : key(intLock()) {}
  ~IntLockGuard() { intUnlock(key); }
  int key;
};

}  // namespace

void sysBoardSettingsSet(const SysBoardSettings& settings) {
  std::lock_guard g(stateMutex);
  boardSettings = settings;
}

SysBoardSettings sysBoardSettingsGet() {
  std::lock_guard g(stateMutex);
  return boardSettings;
}

// Puts the latches back to their first state so that the configuration word, the memory size and
// the second phase are worked out anew. The board settings and sysTimerClkFreq are left as they
// are.
void sysBoardStateReset() {
  std::lock_guard g(stateMutex);
  cfgLatched = false;
  cfgWord = 0;
  memTopKnown = false;
  memTop = 0;
  hwInit2Done = false;
  measuredCpuHz = 0;
  procNum = 0;
}

// The first value passed in wins until sysBoardStateReset; later arguments are ignored and the
// latched word is returned. This matters because sysHwInit changes the width of the bank after the
// first read, so a later bus read need not give the configuration word.
int sysBoardCfgGetSet(int value) {
  std::lock_guard g(stateMutex);
  if (!cfgLatched) {
    cfgWord = value;
    cfgLatched = true;
  }
  return cfgWord;
}

UINT32 sysMeasuredCpuHz() {
  std::lock_guard g(stateMutex);
  return measuredCpuHz;
}

const char* sysModel() {
  switch (dcrRead(CORE_PVR)) {
    case 0x401100C4: return "Morvane Technologies R7350, 405GP Rev. D";
    case 0x40110145: return "Morvane Technologies R7350, 405GP Rev. E.";
    default: return "Unknown processor";
  }
}

const char* sysBspRev() { return "2.0/1"; }

int sysProcNumGet() { return 0; }
void sysProcNumSet(int n) {
  std::lock_guard g(stateMutex);
  procNum = n;
}
int sysIntLockLevelSet(int) { return -1; }

// Returns -1 for an unknown forward divisor, a VCO outside 400 to 800 MHz or a synchronous PCI
// clock that is too fast, but still fills in the rest of the record. Those errors are printed even
// when print is 0; the flag governs just the report.
int sysInfoGet(systemInfo* info, int print) {
  *info = systemInfo{};
  int status = 0;
  if (print) taskPrintf("\n %s\n\n", sysModel());
  const UINT32 pll = dcrRead(DCR_CPC0_PLLMR);
  info->pllFwdDiv = decode(pll, 0xE0000000, kFwd);
  if (info->pllFwdDiv == 0) {
    taskPrintf("Invalid FWDDIV bits in PLL Mode reg: %8.8x\a\n", pll);
    status = -1;
  }
  info->pllFbkDiv = decode(pll, 0x1E000000, kFbk);
  info->pllPlbDiv = decode(pll, 0x00060000, kPlb);
  info->pllPciDiv = decode(pll, 0x6000, kPci);
  info->pllExtBusDiv = decode(pll, 0x1800, kExt);
  info->pllOpbDiv = decode(pll, 0x18000, kOpb);

  const int cfg = sysBoardCfgGetSet(busRead16(BOARD_CFG_ADDRESS));
  // The three-bit mask also keeps this value a valid index into the eight entries of kSdramMb.
  info->sdramSize = UINT8((cfg >> 12) & 7);
  info->sdramAddrMode = UINT8((cfg >> 9) & 7);
  info->usbPresent = UINT8((cfg >> 8) & 1);
  info->fpgaType = UINT8((cfg >> 6) & 3);
  info->fpgaPresent = UINT8((cfg >> 5) & 1);
  info->boardRev = UINT8(cfg & 0xF);

  // Revision 0 uses the fixed 200 MHz because _sysInit takes no measurement there. On other
  // revisions the clock is 0 until _sysInit has measured it.
  info->freqProcessor = info->boardRev == 0 ? kRev0ProcessorHz : sysMeasuredCpuHz();
  // Works back from the processor clock to the PLL input: 200 MHz with a PLB divisor of 2 and a
  // feedback divisor of 3 gives 200000000 / 6 = 33333333 Hz. With an unknown feedback code the
  // field keeps the 0 it was cleared to.
  if (info->pllFwdDiv == 1)
    info->freqRef = info->freqProcessor;
  else if (info->pllPlbDiv && info->pllFbkDiv)
    info->freqRef = info->freqProcessor / (info->pllPlbDiv * info->pllFbkDiv);
  if (info->pllFwdDiv > 1) {
    // The 64-bit product cannot wrap, and adding 500000 rounds to the nearest MHz. Without the
    // rounding, 133333333 Hz times 3 would come out as 399 and fail the lower limit; with it the
    // result is 400.
    info->freqVCOMhz = UINT32((UINT64{info->freqProcessor} * info->pllFwdDiv + 500000) / 1000000);
    if (info->freqVCOMhz < 400 || info->freqVCOMhz > 800) {
      taskPrintf("Invalid VCO frequency calculated :  %d MHz \a\n", int(info->freqVCOMhz));
      taskPrintf("It must be between %d-%d MHz \a\n", 400, 800);
      taskPrintf("PLL Mode reg           :  %8.8x\a\n", pll);
      status = -1;
    }
  }
  info->freqPLB = info->pllPlbDiv ? info->freqProcessor / info->pllPlbDiv : 0;
  const UINT32 strap = dcrRead(DCR_CPC0_PSR);
  info->pciIntArbEn = (strap & 0x400) ? 1 : 0;
  // The strap bit is inverted: when set it means an external asynchronous PCI clock. In that case
  // freqPCI stays 0, because the rate cannot be derived from the PLB clock.
  info->pciClkSync = (strap & 0x1000) ? 0 : 1;
  const bool rev0 = info->boardRev == 0;
  const UINT32 opb = info->pllOpbDiv ? info->freqPLB / info->pllOpbDiv : 0;
  const UINT32 ext = info->pllExtBusDiv ? info->freqPLB / info->pllExtBusDiv : 0;
  if (print) {
    taskPrintf(" Reference Clock (sysClk) = %dMHz\n", int(info->freqRef / 1000000));
    taskPrintf(" PLL Forward Divisor  = %d\n", int(info->pllFwdDiv));
    taskPrintf(" PLL Feedback Divisor = %d\n", int(info->pllFbkDiv));
    taskPrintf(" CPU:PLB Freq Divisor = %d\n", int(info->pllPlbDiv));
    taskPrintf(" PLB:OPB Freq Divisor = %d\n", int(info->pllOpbDiv));
    taskPrintf(" PLB:PCI Freq Divisor = %d\n", int(info->pllPciDiv));
    taskPrintf(" PLB:ExtBus Freq Divisor = %d\n", int(info->pllExtBusDiv));
    taskPrintf(" Timers Clock Freq = %dMHz (%s)\n\n",
               int((rev0 ? info->freqProcessor : 25000000u) / 1000000),
               rev0 ? "CPU Clk Freq" : "TmrClk input");
    taskPrintf(" Processor speed = %d MHz\n", int(info->freqProcessor / 1000000));
    taskPrintf(" PLB speed       = %d MHz\n", int(info->freqPLB / 1000000));
    taskPrintf(" OPB speed       = %d MHz\n", int(opb / 1000000));
    taskPrintf(" Ext Bus speed   = %d MHz\n", int(ext / 1000000));
  }
  if (info->pciClkSync) {
    info->freqPCI = info->pllPciDiv ? info->freqPLB / info->pllPciDiv : 0;
    if (print) taskPrintf(" PCI Bus speed   = %d MHz (Sync)\n", int(info->freqPCI / 1000000));
    if (info->freqPCI > kMaxSyncPciHz) {
      taskPrintf("\n PCI Speed should not be above 33Mhz in Sync mode\n (Freq: PCI = %dHz, cpu=%dHz).\n",
                 int(info->freqPCI), int(info->freqProcessor));
      status = -1;
    }
  } else if (print) {
    taskPrintf(" PCI Async Ext Clock being used. PCI Bus speed = ?MHz.\n");
  }
  if (print)
    taskPrintf(info->pciIntArbEn ? " Internal PCI arbiter enabled.\n\n" : " External PCI arbiter enabled.\n\n");
  // The monarch input is active low, so a clear bit means that this board is the monarch.
  info->pciMonarch = (busRead32(GPIO0_IR) & GPIO_PCI_MONARCH_N) ? 0 : 1;
  if (print) {
    taskPrintf("Board configuration:\n");
    taskPrintf(" SDRAM size = %d MB\n", kSdramMb[info->sdramSize]);
    taskPrintf(" SDRAM Adrs Mode = %d\n", info->sdramAddrMode == 7 ? 0 : info->sdramAddrMode + 1);
    taskPrintf(" USB %s present\n", info->usbPresent ? "is" : "is NOT");
    taskPrintf(" FPGA %s present\n", info->fpgaPresent ? "is" : "is NOT");
    taskPrintf(" FPGA type is %s\n", info->fpgaType == 0 ? "XC2S50" : "unknown");
    taskPrintf(" Board revision is %d\n", int(info->boardRev));
    taskPrintf(" Board %s PCI monarch\n\n", info->pciMonarch ? "is" : "is NOT");
  }
  return status;
}

void sysInfoShow() {
  systemInfo info;
  sysInfoGet(&info, 1);
}

namespace {
// Selects each bank register through the address register, then reads it through the data
// register. Bit 0 marks a bank in use and bits 17 to 19 hold its size code: 0x00080001 gives code
// 4, 64 MB, or 0x04000000 bytes. Four banks of 512 MB add up to 0x80000000, which still fits in 32
// bits.
UINT32 sdramBanksSize() {
  static constexpr UINT32 kMb[8] = {4, 8, 16, 32, 64, 128, 256, 512};
  UINT32 total = 0;
  for (UINT32 bank = 0; bank < 4; ++bank) {
    dcrWrite(DCR_SDRAM0_CFGADDR, SDRAM0_B0CR + 4 * bank);
    const UINT32 cfg = dcrRead(DCR_SDRAM0_CFGDATA);
    if (cfg & 1) total += kMb[(cfg >> 17) & 7] << 20;
  }
  return total;
}
}  // namespace

// The size is read once and then kept. The lock is released during the register reads, so two
// early callers may both measure, and the second check makes them return the same stored value.
// The separate flag lets a size of 0 be remembered too.
UINT32 sysPhysMemTop() {
  {
    std::lock_guard g(stateMutex);
    if (memTopKnown) return memTop;
  }
  const UINT32 size = sdramBanksSize();
  std::lock_guard g(stateMutex);
  if (!memTopKnown) {
    memTop = size;
    memTopKnown = true;
  }
  return memTop;
}

UINT32 sysMemTop() { return sysPhysMemTop(); }

UINT32 sysEbcGet(UINT32 reg) {
  IntLockGuard lock;
  dcrWrite(DCR_EBC0_CFGADDR, reg);
  return dcrRead(DCR_EBC0_CFGDATA);
}

void sysEbcSet(UINT32 reg, UINT32 value) {
  IntLockGuard lock;
  dcrWrite(DCR_EBC0_CFGADDR, reg);
  dcrWrite(DCR_EBC0_CFGDATA, value);
}

// The offset added to the bank 0 register is the bank number: 1 is the file-system flash set in
// _sysInit, 2 the USB controller and 4 the FPGA.
UINT32 sysUsbEbcConfigGet() { return sysEbcGet(EBC0_B0CR + 2); }
void sysUsbEbcConfigSet(UINT32 v) { sysEbcSet(EBC0_B0CR + 2, v); }
UINT32 sysUsbEbcAccessGet() { return sysEbcGet(EBC0_B0AP + 2); }
void sysUsbEbcAccessSet(UINT32 v) { sysEbcSet(EBC0_B0AP + 2, v); }
UINT32 sysFpgaEbcConfigGet() { return sysEbcGet(EBC0_B0CR + 4); }
void sysFpgaEbcConfigSet(UINT32 v) { sysEbcSet(EBC0_B0CR + 4, v); }
UINT32 sysFpgaEbcAccessGet() { return sysEbcGet(EBC0_B0AP + 4); }
void sysFpgaEbcAccessSet(UINT32 v) { sysEbcSet(EBC0_B0AP + 4, v); }

void _sysInit() {
  // Machine state, cache cacheability, write-through, exception syndrome, timers, interrupt
  // enables, fixed-point exceptions, and the four DMA channels.
  for (int r : {CORE_MSR, CORE_ICCR, CORE_DCCR, CORE_DCWR, CORE_ESR, CORE_TCR, CORE_PIT})
    dcrWrite(r, 0);
  // Interrupts are masked here before the pending status is cleared below, so an old request
  // cannot be delivered in between.
  dcrWrite(DCR_UIC0_ER, 0);
  dcrWrite(CORE_XER, 0);
  for (int ch = 0; ch < 4; ++ch) dcrWrite(DCR_DMACR0 + 8 * ch, 0);
  // These status registers clear the bits that are written as one, hence the all-ones value.
  for (int r : {CORE_TSR, CORE_DBSR, DCR_UIC0_SR, DCR_DMASR}) dcrWrite(r, 0xFFFFFFFFu);
  sysEbcSet(EBC0_B0CR + 1, 0xFE07A000);  // 8 MB file-system flash at 0xFE000000, 16-bit
  dcrWrite(CORE_SGR, 0x000FFFFE);
  dcrWrite(CORE_ICCCI, 0);
  // Covers addresses 0 to 0xFE0 in steps of one 32-byte line. The caches hold arbitrary contents
  // after reset, so they are invalidated here, well before sysHwInit enables them.
  for (int line = 0; line < 128; ++line) dcrWrite(CORE_DCCCI, UINT32(line) * 32);
  if (busRead16(BOARD_CFG_ADDRESS) & 0xF) {
    // The core counts the time-base ticks of a 131072-iteration count-down loop.
    const UINT32 ticks = dcrRead(CORE_CLOCK_LOOP);
    std::lock_guard g(stateMutex);
    // The factors 3200000000 and 2048 multiply to 131072 * 2 * 25000000, that is, two cycles for
    // each loop iteration against a 25 MHz time base. Dividing first keeps the intermediate value
    // in 32 bits: 24576 ticks give 130208 * 2048 = 266665984 Hz. Zero ticks give 0 instead of a
    // division by zero.
    measuredCpuHz = ticks ? (3200000000u / ticks) * 2048u : 0;
  }
  dcrWrite(CORE_SP, 0x10000 - 16);
  dcrWrite(CORE_MSR, 0);  // external and critical interrupts off
}

// First hardware phase, which relies on the clock measured by _sysInit. The order matters: the
// configuration word is latched while the USB bank is still 32 bits wide, and the clocks are
// worked out from it before the timer and the devices are set up.
void sysHwInit() {
  dcrWrite(DCR_CPC0_CR0, dcrRead(DCR_CPC0_CR0) | 0x00706000);
  sysUsbEbcConfigSet(0x6101C000);  // 1 MB at 0x61000000, 32-bit, to read the configuration word
  systemInfo info;
  // The status is not used: a clock setting that is reported as invalid does not stop the
  // start-up.
  sysInfoGet(&info, 0);
  sysUsbEbcConfigSet(0x6101A000);  // 16-bit for the USB controller
  dcrWrite(CORE_EVPR, 0);
  dcrWrite(DCR_UIC0_ER, 0);
  dcrWrite(DCR_UIC0_SR, 0xFFFFFFFFu);
  dcrWrite(DCR_UIC0_CR, 0);
  dcrWrite(DCR_UIC0_VCR, 0);
  if (info.boardRev == 0) {
    sysTimerClkFreq = info.freqProcessor;
  } else {
    dcrWrite(DCR_CPC0_CR1, dcrRead(DCR_CPC0_CR1) | 0x00800000);
    sysTimerClkFreq = 25000000;
  }
  SysClockConfig clocks;
  clocks.processorHz = info.freqProcessor;
  // A divisor that could not be decoded is passed on as 1, so that users of the clock settings do
  // not divide by zero.
  clocks.cpuPlbDivisor = info.pllPlbDiv ? info.pllPlbDiv : 1;
  clocks.plbOpbDivisor = info.pllOpbDiv ? info.pllOpbDiv : 1;
  sysClockConfigSet(clocks);

  pciConfigLibInit(ibmPciConfigRead, ibmPciConfigWrite);
  sysPciHostBridgeInit();
  busWrite32(GPIO0_TCR, busRead32(GPIO0_TCR) | 0x20000);
  busWrite32(GPIO0_OR, busRead32(GPIO0_OR) & ~0x20000u);
  // Just the monarch configures the PCI bus, and it first waits for the other devices to report
  // ready. At most 101 polls are made, with a delay after each low reading, so a poll time of 1 ms
  // gives up after about 101 ms; start-up then goes on without PCI configuration.
  if (info.pciMonarch) {
    const int pollMs = sysBoardSettingsGet().ereadyPollMs;
    bool ready = false;
    for (int i = 0; i < 101 && !ready; ++i) {
      if (busRead32(GPIO0_IR) & GPIO_EREADY) ready = true;
      else sysLocalDelay(unsigned(pollMs));
    }
    if (ready) sysPciAutoConfig();
    else printErr("Eready is stuck low!\n");
  }
  sysNetHwInit();
  sysIICInit();
  sysSerialHwInit();
  // Caching is switched on last, after _sysInit has invalidated both caches and the device
  // registers have been set up.
  dcrWrite(CORE_ICCR, 0x80000001);
  dcrWrite(CORE_DCCR, 0x80000001);
}

// The flag is set under the lock, but the work is done after releasing it. A repeated call
// therefore returns at once, even while the first is still busy.
void sysHwInit2() {
  {
    std::lock_guard g(stateMutex);
    if (hwInit2Done) return;
    hwInit2Done = true;
  }
  sysNetHwInit2();
  sysSerialHwInit2();
  iicLibInit();
  eepromLibInit();
}
