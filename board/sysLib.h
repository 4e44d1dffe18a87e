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

// Device-control registers of the processor (not on the bus): a plain register file, so the
// read-modify-write set-up sequences keep their effect and can be inspected.
constexpr int DCR_CPC0_CR0 = 0xB1;  // chip control register 0
constexpr int DCR_CPC0_CR1 = 0xB2;  // chip control register 1
UINT32 sysDcrRead(int dcrn);
void sysDcrWrite(int dcrn, UINT32 value);

// Busy-waits at least the given time without giving up the processor.
void sysLocalDelay(unsigned int ms);
void sysMicroSecDelay(unsigned int us);
