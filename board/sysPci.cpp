// The PCI host bridge: configuration cycles through its address/data pair, its windows, the
// auto-configuration record, and the processor-to-PCI address translations.
#include <cstdio>

#include "board/sysLib.h"
#include "platform/interrupts.h"
#include "platform/pci.h"

namespace {

// Bridge local registers: outbound windows n at 0x10 * n (local address, mask, PCI address low
// and high), inbound windows 1 and 2 (size and enable, local address).
constexpr UINT32 PMM_LA = 0x00, PMM_MA = 0x04, PMM_PCILA = 0x08, PMM_PCIHA = 0x0C;
constexpr UINT32 PTM1MS = 0x30, PTM1LA = 0x34, PTM2MS = 0x38;
constexpr int BRIDGE_OPTIONS = 0x60;

UINT32 configAddress(int bus, int device, int function, int reg) {
  return 0x80000000u | UINT32(bus & 0xFF) << 16 | UINT32(device & 0x1F) << 11 |
         UINT32(function & 7) << 8 | UINT32(reg & 0xFC);
}

void local(UINT32 offset, UINT32 value) { sysPciOutLong(PCIL0_BASE + offset, value); }

UINT16 bridgeInWord(int reg) {
  UINT32 v = 0;
  ibmPciConfigRead(0, 0, 0, reg, 2, &v);
  return UINT16(v);
}
void bridgeOut(int reg, int size, UINT32 value) { ibmPciConfigWrite(0, 0, 0, reg, size, value); }

bool monarch() { return (sysInLong(GPIO0_IR) & GPIO_PCI_MONARCH_N) == 0; }

// The host bridge does not configure itself.
bool includeFunction(int bus, int device, int, UINT32 vendorDevice) {
  return !(bus == 0 && device == 0 && vendorDevice == 0x01561014u);
}

// INTA#..INTD# of a slot rotate over external interrupt inputs 26..29 with the device number.
int assignInterrupt(int, int device, int, int pin) { return 26 + (device + pin - 1) % 4; }

}  // namespace

STATUS ibmPciConfigRead(int bus, int device, int function, int reg, int size, UINT32* value) {
  if (value == nullptr || (size != 1 && size != 2 && size != 4)) return ERROR;
  const int key = intLock();
  sysPciOutLong(PCI_CFGADDR, configAddress(bus, device, function, reg));
  const UINT32 data = PCI_CFGDATA + UINT32(reg & 3);
  *value = size == 1 ? sysPciInByte(data) : size == 2 ? sysPciInWord(data) : sysPciInLong(data);
  intUnlock(key);
  return OK;
}

STATUS ibmPciConfigWrite(int bus, int device, int function, int reg, int size, UINT32 value) {
  if (size != 1 && size != 2 && size != 4) return ERROR;
  const int key = intLock();
  sysPciOutLong(PCI_CFGADDR, configAddress(bus, device, function, reg));
  const UINT32 data = PCI_CFGDATA + UINT32(reg & 3);
  if (size == 1) sysPciOutByte(data, UINT8(value));
  else if (size == 2) sysPciOutWord(data, UINT16(value));
  else sysPciOutLong(data, value);
  intUnlock(key);
  return OK;
}

void sysPciHostBridgeInit() {
  for (UINT32 n = 0; n < 3; ++n) local(0x10 * n + PMM_MA, 0);
  local(PTM2MS, 0);
  const bool isMonarch = monarch();
  if (isMonarch) {
    const UINT16 options = bridgeInWord(BRIDGE_OPTIONS);
    bridgeOut(BRIDGE_OPTIONS, 2, options | 0x1000);
    sysLocalDelay(1);
    bridgeOut(BRIDGE_OPTIONS, 2, options);
  }
  struct Outbound {
    UINT32 local, pci, mask;
  };
  static constexpr Outbound kWindows[3] = {
      {0x80000000, 0x40000000, 0xE0000003}, {0xA0000000, 0x60000000, 0xE0000001},
      {0xC0000000, 0x00000000, 0xE0000001}};
  for (UINT32 n = 0; n < 3; ++n) {
    local(0x10 * n + PMM_LA, kWindows[n].local);
    local(0x10 * n + PMM_PCILA, kWindows[n].pci);
    local(0x10 * n + PMM_PCIHA, 0);
    local(0x10 * n + PMM_MA, kWindows[n].mask);
  }
  local(PTM1LA, 0);
  local(PTM1MS, 0xFC000001);
  if (isMonarch) {
    bridgeOut(0x14, 4, 0x20000000);
    local(PTM2MS, 0xFC000001);
    bridgeOut(0x18, 4, 0);
    local(PTM2MS, 0);
  }
  bridgeOut(PCI_CFG_COMMAND, 2, bridgeInWord(PCI_CFG_COMMAND) | 0x6);
  bridgeOut(0x2E, 2, 0x0C00);
  bridgeOut(0x2C, 2, sysBoardSettingsGet().pciSubsystemVendorId);
  if (!isMonarch) {
    bridgeOut(0x0B, 1, 0x0B);
    bridgeOut(0x0A, 1, 0x20);
  }
  bridgeOut(BRIDGE_OPTIONS, 2, bridgeInWord(BRIDGE_OPTIONS) | 0x1);
}

void sysPciAutoConfig() {
  PciAutoConfigRecord r;
  r.pciMem32 = 0x40000000;
  r.pciMem32Size = 0x20000000;
  r.pciMemIo32 = 0x60000000;
  r.pciMemIo32Size = 0x20000000;
  r.pciIo32 = 0;
  r.pciIo32Size = 0x10000;
  r.pciIo16 = 0;
  r.pciIo16Size = 0;
  r.cacheSize = 32 / 4;  // the processor's 32-byte cache line in dwords
  r.maxLatency = 100;
  r.autoIntRoutingSet = true;
  r.include = includeFunction;
  r.intAssign = assignInterrupt;
  pciAutoCfg(r);
}

STATUS sysLocalToPciMemAdrs(UINT32 local, UINT32* pci) {
  if (pci == nullptr || local > 0x1FFFFFFF) return ERROR;
  *pci = local + 0x20000000;
  return OK;
}

STATUS sysLocalToPciIoAdrs(UINT32 local, UINT32* io) {
  if (io == nullptr || local < 0xE8000000 || local > 0xE800FFFF) return ERROR;
  *io = local - 0xE8000000;
  return OK;
}
