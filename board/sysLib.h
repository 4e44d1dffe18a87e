// Host-board support: the board clocks, device-control registers and millisecond/microsecond
// delays. The on-chip peripherals (UARTs, IIC controller) are reached with the platform's byte
// accessors sysInByte/sysOutByte (platform/bus.h).
#pragma once
#include "platform/bus.h"
#include "platform/vxtypes.h"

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

// Busy-waits at least the given time without giving up the processor.
void sysLocalDelay(unsigned int ms);
void sysMicroSecDelay(unsigned int us);

// The DMA controller's registers and the clock and power management enable register.
constexpr int DCR_DMACR0 = 0x100;  // channel n: control 0x100 + 8n, then count, destination,
                                   // source and scatter/gather descriptor address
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
