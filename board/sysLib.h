// Host-board support: the board clocks, device-control registers and millisecond/microsecond
// delays. The on-chip peripherals (UARTs, IIC controller) are reached with the platform's byte
// accessors sysInByte/sysOutByte (platform/bus.h).
#pragma once
#include "platform/bus.h"
#include "platform/vxtypes.h"

#include <string>

// Board clocks. The values stand in for what the board-information record measures at start-up;
// the bench (or a test) may set them before the drivers are initialised.
struct SysClockConfig {
  UINT32 processorHz = 200000000;
  UINT32 cpuPlbDivisor = 2;  // PLB clock = processor clock / this
  UINT32 plbOpbDivisor = 2;  // OPB clock = PLB clock / this
};
void sysClockConfigSet(const SysClockConfig& config);
SysClockConfig sysClockConfigGet();
UINT32 sysCpuClockHz();
UINT32 sysPlbClockHz();
UINT32 sysOpbClockHz();

// Device-control registers of the processor (not on the bus), through the platform's register
// space (platform/dcr.h): a unit that claims a register serves it, any other keeps what was
// written, so the read-modify-write set-up sequences keep their effect and can be inspected.
constexpr int DCR_CPC0_CR0 = 0xB1;  // chip control register 0
constexpr int DCR_CPC0_CR1 = 0xB2;  // chip control register 1
UINT32 sysDcrRead(int dcrn);
void sysDcrWrite(int dcrn, UINT32 value);
UINT32 sysDcrCr0Get();
void sysDcrCr0Set(UINT32 value);

// Busy-waits at least the given time without giving up the processor.
void sysLocalDelay(unsigned int ms);
void sysMicroSecDelay(unsigned int us);

// The DMA controller's registers and the clock and power management enable register.
constexpr int DCR_DMACR0 = 0x100;  // channel n: control 0x100 + 8n, then count, destination,
                                   // source and scatter/gather descriptor address
constexpr int DCR_DMACT0 = 0x101;
constexpr int DCR_DMADA0 = 0x102;
constexpr int DCR_DMASA0 = 0x103;
constexpr int DCR_DMASG0 = 0x104;
constexpr int DCR_DMACR1 = 0x108;
constexpr int DCR_DMACT1 = 0x109;
constexpr int DCR_DMADA1 = 0x10A;
constexpr int DCR_DMASA1 = 0x10B;
constexpr int DCR_DMASG1 = 0x10C;
constexpr int DCR_DMACR2 = 0x110;
constexpr int DCR_DMACT2 = 0x111;
constexpr int DCR_DMADA2 = 0x112;
constexpr int DCR_DMASA2 = 0x113;
constexpr int DCR_DMASG2 = 0x114;
constexpr int DCR_DMACR3 = 0x118;
constexpr int DCR_DMACT3 = 0x119;
constexpr int DCR_DMADA3 = 0x11A;
constexpr int DCR_DMASA3 = 0x11B;
constexpr int DCR_DMASG3 = 0x11C;
constexpr int DCR_DMASR = 0x120;
constexpr int DCR_DMASGC = 0x123;
constexpr int DCR_DMASLP = 0x125;
constexpr int DCR_DMAPOL = 0x126;
constexpr int DCR_CPMER = 0xB9;

// One move from or to each register.
UINT32 sysDcrDmacr0Get();
void sysDcrDmacr0Set(UINT32 value);
UINT32 sysDcrDmacr1Get();
void sysDcrDmacr1Set(UINT32 value);
UINT32 sysDcrDmact0Get();
void sysDcrDmact0Set(UINT32 value);
UINT32 sysDcrDmact1Get();
UINT32 sysDcrDmada0Get();
void sysDcrDmada0Set(UINT32 value);
void sysDcrDmada1Set(UINT32 value);
void sysDcrDmasa0Set(UINT32 value);
UINT32 sysDcrDmasg0Get();
void sysDcrDmasg0Set(UINT32 value);
UINT32 sysDcrDmasg1Get();
void sysDcrDmasg1Set(UINT32 value);
UINT32 sysDcrDmacr2Get();
void sysDcrDmacr2Set(UINT32 value);
UINT32 sysDcrDmacr3Get();
void sysDcrDmacr3Set(UINT32 value);
UINT32 sysDcrDmact2Get();
void sysDcrDmact2Set(UINT32 value);
UINT32 sysDcrDmact3Get();
void sysDcrDmact3Set(UINT32 value);
UINT32 sysDcrDmada2Get();
void sysDcrDmada2Set(UINT32 value);
UINT32 sysDcrDmada3Get();
void sysDcrDmada3Set(UINT32 value);
UINT32 sysDcrDmasa2Get();
void sysDcrDmasa2Set(UINT32 value);
UINT32 sysDcrDmasa3Get();
void sysDcrDmasa3Set(UINT32 value);
UINT32 sysDcrDmasg2Get();
void sysDcrDmasg2Set(UINT32 value);
UINT32 sysDcrDmasg3Get();
void sysDcrDmasg3Set(UINT32 value);
UINT32 sysDcrDmasrGet();
void sysDcrDmasrSet(UINT32 value);
UINT32 sysDcrDmasgcGet();
void sysDcrDmasgcSet(UINT32 value);
UINT32 sysDcrDmapolGet();
void sysDcrDmapolSet(UINT32 value);
UINT32 sysDcrDmaslpGet();
void sysDcrDmaslpSet(UINT32 value);
UINT32 sysDcrCpmerGet();
void sysDcrCpmerSet(UINT32 value);

// ---- Start-up, board information, memory, PCI, Ethernet hooks and reset ----

// Register numbers of the processor beyond the above: the PLL mode and strapping registers, the
// SDRAM and external-bus controllers' address/data pairs, the interrupt controller, and the core
// registers (machine state, caches, timers, debug, version, time base), which the simulated
// processor presents in the register space from 0x3E0.
constexpr int DCR_SDRAM0_CFGADDR = 0x10, DCR_SDRAM0_CFGDATA = 0x11;
constexpr int DCR_EBC0_CFGADDR = 0x12, DCR_EBC0_CFGDATA = 0x13;
constexpr int DCR_CPC0_PLLMR = 0xB0, DCR_CPC0_PSR = 0xB4;
constexpr int DCR_UIC0_SR = 0xC0, DCR_UIC0_ER = 0xC2, DCR_UIC0_CR = 0xC3, DCR_UIC0_PR = 0xC4,
              DCR_UIC0_TR = 0xC5, DCR_UIC0_VCR = 0xC7;
// The interrupt controller's status (its Clear, sysDcrUicsrClear, is in platform/pci.h), enable,
// polarity and trigger registers.
UINT32 sysDcrUicsrGet();
UINT32 sysDcrUicerGet();
void sysDcrUicerSet(UINT32 value);
UINT32 sysDcrUicprGet();
void sysDcrUicprSet(UINT32 value);
UINT32 sysDcrUictrGet();
void sysDcrUictrSet(UINT32 value);
constexpr int CORE_MSR = 0x3E0, CORE_ICCR = 0x3E1, CORE_DCCR = 0x3E2, CORE_DCWR = 0x3E3,
              CORE_ESR = 0x3E4, CORE_TCR = 0x3E5, CORE_PIT = 0x3E6, CORE_XER = 0x3E7,
              CORE_TSR = 0x3E8, CORE_DBSR = 0x3E9, CORE_SGR = 0x3EA, CORE_EVPR = 0x3EB,
              CORE_DBCR0 = 0x3EC, CORE_PVR = 0x3ED, CORE_TBL = 0x3EE, CORE_TBU = 0x3EF,
              CORE_CLOCK_LOOP = 0x3F0, CORE_ICCCI = 0x3F1, CORE_DCCCI = 0x3F2, CORE_SP = 0x3F3;
// SDRAM controller bank configuration registers and external-bus bank registers (indirect).
constexpr UINT32 SDRAM0_B0CR = 0x40;
constexpr UINT32 EBC0_B0CR = 0x00, EBC0_B0AP = 0x10;

constexpr UINT32 BOARD_CFG_ADDRESS = 0x61000002;
constexpr UINT32 GPIO0_OR = 0xEF600700, GPIO0_TCR = 0xEF600704, GPIO0_IR = 0xEF60071C;
constexpr UINT32 GPIO_PCI_MONARCH_N = 0x10000000;  // input: 0 on the PCI monarch
constexpr UINT32 GPIO_EREADY = 0x00800000;
constexpr UINT32 GPIO_BOARD_RESET = 0x00008000;
constexpr UINT32 EMAC_BASE = 0xEF600800, EMAC_STACR = 0xEF60085C;

// Board settings the start-up uses.
struct SysBoardSettings {
  UINT8 fallbackMac[6] = {0x02, 0x00, 0x5E, 0x10, 0x00, 0xFE};  // for a blank NVRAM address
  // Boot line used when the NVRAM cannot be read: EMAC unit 0, a private network, no password.
  std::string fallbackBootLine =
      "emac(0,0)bootHost:/tffs/vxWorks e=192.168.254.2:ffffff00 h=192.168.254.1 u=target tn=tessaline";
  UINT16 pciSubsystemVendorId = 0x1AF4;  // the maker's PCI vendor ID
  int ereadyPollMs = 50;                 // PCI ready poll interval (101 polls)
};
void sysBoardSettingsSet(const SysBoardSettings& settings);
SysBoardSettings sysBoardSettingsGet();

// The board information record, filled by sysInfoGet.
struct systemInfo {
  UINT32 pllFwdDiv;
  UINT32 pllFbkDiv;
  UINT32 pllPlbDiv;
  UINT32 pllPciDiv;
  UINT32 pllExtBusDiv;
  UINT32 pllOpbDiv;
  UINT32 freqRef;        // Hz
  UINT32 freqVCOMhz;     // MHz
  UINT32 freqProcessor;  // Hz
  UINT32 freqPLB;
  UINT32 freqPCI;
  UINT32 pciIntArbEn;
  UINT32 pciClkSync;
  UINT8 sdramSize;
  UINT8 sdramAddrMode;
  UINT8 usbPresent;
  UINT8 fpgaType;
  UINT8 fpgaPresent;
  UINT8 boardRev;
  UINT8 pciMonarch;
};

// Reset entry: the register set-up before any C environment (caches, MMU and stack have no
// meaning on the host and only write the processor's registers) and, for a board revision other
// than 0, the processor clock measured by the core. The caller then runs sysHwInit.
void _sysInit();
void sysHwInit();
// Runs once.
void sysHwInit2();
const char* sysModel();
const char* sysBspRev();

// Fills `info` (printing it when `print`); 0, or -1 for an invalid forward divisor, a VCO outside
// 400-800 MHz or a synchronous PCI clock above 33336667 Hz (the record is still filled).
int sysInfoGet(systemInfo* info, int print);
void sysInfoShow();
// Latches the first value given and returns it for ever after.
int sysBoardCfgGetSet(int value);
// Bytes of SDRAM (the enabled banks), computed once.
UINT32 sysPhysMemTop();
UINT32 sysMemTop();
int sysProcNumGet();
void sysProcNumSet(int procNum);
int sysIntLockLevelSet(int level);
// The processor clock measured at reset (the word kept at 0x3000); 0 on revision 0 boards.
UINT32 sysMeasuredCpuHz();
// Timer clock chosen by sysHwInit.
extern UINT32 sysTimerClkFreq;
// Forgets every latched and computed value (tests start each board afresh).
void sysBoardStateReset();

// External-bus bank registers.
UINT32 sysEbcGet(UINT32 reg);
void sysEbcSet(UINT32 reg, UINT32 value);
// The same move under the name the USB low level uses.
inline void sysDcrEbcSet(UINT32 reg, UINT32 value) { sysEbcSet(reg, value); }
UINT32 sysUsbEbcConfigGet();
void sysUsbEbcConfigSet(UINT32 value);
UINT32 sysUsbEbcAccessGet();
void sysUsbEbcAccessSet(UINT32 value);
UINT32 sysFpgaEbcConfigGet();
void sysFpgaEbcConfigSet(UINT32 value);
UINT32 sysFpgaEbcAccessGet();
void sysFpgaEbcAccessSet(UINT32 value);

// PCI.
STATUS ibmPciConfigRead(int bus, int device, int function, int reg, int size, UINT32* value);
STATUS ibmPciConfigWrite(int bus, int device, int function, int reg, int size, UINT32 value);
void sysPciHostBridgeInit();
void sysPciAutoConfig();
STATUS sysLocalToPciMemAdrs(UINT32 local, UINT32* pci);
STATUS sysLocalToPciIoAdrs(UINT32 local, UINT32* io);
// PCI bridge local registers.
constexpr UINT32 PCIL0_BASE = 0xEF400000;
constexpr UINT32 PCI_CFGADDR = 0xEEC00000, PCI_CFGDATA = 0xEEC00004;

// Ethernet hooks.
extern char sysEmacLoadString[];
void sysIbmEmacEndBldLoadStr(char* buffer, int size);
void sysNetHwInit();
void sysNetHwInit2();
int sysLanIbmEmacIntEnable(int level);
int sysLanIbmEmacIntDisable(int level);
int sysLanIbmEmacEnetAddrGet(void* driver, UINT8* mac);  // driver: the unit number (int*), or null for 0
int sysLanIbmEmacEnetAddrSet(UINT8 b0, UINT8 b1, UINT8 b2, UINT8 b3, UINT8 b4, UINT8 b5);
// The boot line of this start: the stored one, or the fallback setting when the NVRAM cannot be
// read. Returns 0 for the stored line, 1 for the fallback.
struct BootParams;
int sysBootParamsLoad(BootParams* params);

// Reset and miscellaneous. Each reset ends in the platform's reboot.
void sysReset();
void boardReset();
int sysToMonitor(int startType);
void sysMmuByteSwapEnable(UINT32 address, UINT32 length);
void sysMmuByteSwapDisable(UINT32 address, UINT32 length);
// TRUE when the byte at `address` lies in a range marked little-endian.
BOOL sysMmuByteSwapped(UINT32 address);
void sysGpibDcrIntConfig();
