#include "src/hardware/PCIHardware.h"

#include "platform/fioLib.h"
#include "platform/interrupts.h"
#include "platform/pci.h"

#include <cstdio>

namespace {
constexpr unsigned char kNoLine = 0xFF;
constexpr int kFirstLine = 26;  // IRQ1, PCI INTA#
constexpr int kLastLine = 29;   // IRQ4, PCI INTD#
}  // namespace

PCIHardware::PCIHardware(unsigned short vendorId, unsigned short deviceId, long instance)
    : configuredByPlatform_(true), vendorId_(vendorId), deviceId_(deviceId), instance_(instance) {
  InitInstance();
  if (FindHardware(instance)) ReadRevisionId();
}

PCIHardware::PCIHardware(unsigned short vendorId, unsigned short deviceId, const PCIBARConfig* config,
                         unsigned char barCount, long instance)
    : configuredByPlatform_(false), vendorId_(vendorId), deviceId_(deviceId), instance_(instance) {
  InitInstance();
  if (Configure(config, barCount, instance)) ReadRevisionId();
}

void PCIHardware::InitInstance() {
  present_ = false;
  for (BarEntry& b : bars_) b = {0, 0xFFFFFFFFu, 0xFFFFFFFFu};
  interruptLine_ = kNoLine;
}

void PCIHardware::ReadRevisionId() {
  UINT8 rev = 0;
  if (pciConfigInByte(busNo_, deviceNo_, funcNo_, PCI_CFG_REVISION, &rev) == OK) revisionId_ = rev;
}

bool PCIHardware::FindHardware(long instance) {
  int b = 0, d = 0, f = 0;
  if (instance < 0 || pciFindDevice(vendorId_, deviceId_, static_cast<int>(instance), &b, &d, &f) != OK)
    return false;
  busNo_ = static_cast<unsigned short>(b);
  deviceNo_ = static_cast<unsigned short>(d);
  funcNo_ = static_cast<unsigned short>(f);
  instance_ = instance;
  present_ = true;
  return true;
}

// An absent board has no slot: its bus, device and function numbers would name another function.
bool PCIHardware::MapBAR(BaseAddressRegister bar) {
  if (!present_ || bar < BAR0 || bar > BAR5) return false;
  UINT32 value = 0;
  if (pciConfigInLong(busNo_, deviceNo_, funcNo_, PCI_CFG_BASE_ADDRESS_0 + 4 * bar, &value) != OK)
    return false;
  UINT32 pciAddress = 0, local = 0;
  STATUS s;
  if ((value & 1) == 0) {
    pciAddress = value & ~0xFu;
    s = sysPciMemToLocalAdrs(pciAddress, &local);
  } else {
    pciAddress = value & ~0x3u;
    s = sysPciIoToLocalAdrs(pciAddress, &local);
  }
  if (s != OK) return false;
  bars_[bar] = {1, pciAddress, local};
  return true;
}

UINT32 PCIHardware::GetPLBAddress(BaseAddressRegister bar) const {
  if (bar < BAR0 || bar > BAR5 || !bars_[bar].mapped) return 0xFFFFFFFFu;
  return bars_[bar].localAddress;
}

bool PCIHardware::Configure(const PCIBARConfig* config, unsigned char barCount, long instance) {
  if (configuredByPlatform_) return true;
  DisableInterrupt();
  if (!FindHardware(instance)) return false;
  const int b = busNo_, d = deviceNo_, f = funcNo_;
  pciConfigOutWord(b, d, f, PCI_CFG_COMMAND, 0);
  for (int i = 0; i < barCount && i < 6; ++i) {
    const int reg = PCI_CFG_BASE_ADDRESS_0 + 4 * i;
    UINT32 readBack = 0;
    pciConfigOutLong(b, d, f, reg, 0xFFFFFFFFu);
    pciConfigInLong(b, d, f, reg, &readBack);
    if (readBack == 0) {
      taskPrintf("PCIHardware::Configure(): Failed to configure BAR_%d.\n", i);
      return false;
    }
    if (readBack & 1) {
      if (config[i].space != 1) {
        taskPrintf("PCIHardware::Configure(): BAR_%d is IO space, config is for non IO.\n", i);
        return false;
      }
      pciConfigOutLong(b, d, f, reg, (config[i].address & ~3u) | (readBack & 3u));
    } else {
      if (config[i].space != 0) {
        taskPrintf("PCIHardware::Configure(): BAR_%d memory space, config is for non memory.\n", i);
        return false;
      }
      pciConfigOutLong(b, d, f, reg, (config[i].address & ~0xFu) | (readBack & 0xFu));
    }
  }
  pciConfigOutByte(b, d, f, PCI_CFG_CACHE_LINE_SIZE, static_cast<UINT8>(sysParams.cacheSize));
  pciConfigOutByte(b, d, f, PCI_CFG_LATENCY_TIMER, static_cast<UINT8>(sysParams.maxLatency));
  UINT16 command = 0;
  pciConfigInWord(b, d, f, PCI_CFG_COMMAND, &command);
  pciConfigOutWord(b, d, f, PCI_CFG_COMMAND,
                   command | PCI_CMD_IO_ENABLE | PCI_CMD_MEM_ENABLE | PCI_CMD_MASTER_ENABLE);
  UINT8 pin = 0;
  pciConfigInByte(b, d, f, PCI_CFG_DEV_INT_PIN, &pin);
  if (pin != 0) {
    if (sysParams.intAssignFunc == nullptr) {
      taskPrintf("PCIHardware::Configure(): Don't know how to configure INT routing.\n");
      return false;
    }
    const int line = sysParams.intAssignFunc(b, d, f, pin);
    pciConfigOutByte(b, d, f, PCI_CFG_DEV_INT_LINE, static_cast<UINT8>(line));
  }
  pciConfigOutWord(b, d, f, PCI_CFG_STATUS, 0xFFFF);
  ReadRevisionId();
  return true;
}

bool PCIHardware::GetInterruptLine() {
  if (!present_) return false;
  UINT8 line = kNoLine;
  pciConfigInByte(busNo_, deviceNo_, funcNo_, PCI_CFG_DEV_INT_LINE, &line);
  interruptLine_ = line;
  if (line >= kFirstLine && line <= kLastLine) return true;
  taskPrintf("PCIHardware::ConfigInterrupt() - PCI Device No. 0x%04X: Invalid interrupt line (0x%04X).\n",
             deviceNo_, line);
  return false;
}

bool PCIHardware::AddInterruptHandler(VOIDFUNCPTR routine, int argument) {
  if (interruptLine_ == kNoLine) return false;
  return pciIntConnect(interruptLine_, routine, argument) == OK;
}

bool PCIHardware::EnableInterrupt() {
  if (interruptLine_ == kNoLine) return false;
  return intEnable(interruptLine_) == OK;
}

bool PCIHardware::DisableInterrupt() {
  if (interruptLine_ == kNoLine) return false;
  return intDisable(interruptLine_) == OK;
}

bool PCIHardware::ClearInterrupt() {
  if (interruptLine_ < kFirstLine || interruptLine_ > kLastLine) return false;
  sysDcrUicsrClear(1u << (31 - interruptLine_));
  return true;
}

bool PCIHardware::ShowInfo() {
  Hardware::ShowInfo();
  taskPrintf("PCI Information:\n");
  if (!present_) {
    taskPrintf("\t*** HARDWARE NOT FOUND ***\n");
    taskPrintf("\tVendor ID : 0x%04X\n", vendorId_);
    taskPrintf("\tDevice ID : 0x%04X\n", deviceId_);
    return false;
  }
  taskPrintf("\tBus No : 0x%04X\n", busNo_);
  taskPrintf("\tDevice No : 0x%04X\n", deviceNo_);
  taskPrintf("\tFunction No : 0x%04X\n", funcNo_);
  taskPrintf("\tInstance No : 0x%04X\n", static_cast<unsigned>(instance_));
  taskPrintf("\tVendor ID : 0x%04X\n", vendorId_);
  taskPrintf("\tDevice ID : 0x%04X\n", deviceId_);
  for (int i = 0; i < 6; ++i) {
    if (!bars_[i].mapped) continue;
    taskPrintf("\tBAR %d PCI Address : 0x%08lX\n", i, static_cast<unsigned long>(bars_[i].pciAddress));
    taskPrintf("\tBAR %d PLB Address : 0x%08lX\n", i, static_cast<unsigned long>(bars_[i].localAddress));
  }
  if (interruptLine_ != kNoLine) {
    static const char* const names[] = {"IRQ1 (PCI INTA#)", "IRQ2 (PCI INTB#)", "IRQ3 (PCI INTC#)",
                                        "IRQ4 (PCI INTD#)"};
    const char* lineName =
        interruptLine_ >= kFirstLine && interruptLine_ <= kLastLine ? names[interruptLine_ - kFirstLine] : "";
    taskPrintf("\tInterrupt line : %s\n", lineName);
  }
  taskPrintf("\tRevision ID : 0x%02X\n", revisionId_);
  return true;
}

bool PCIHardware::WriteInfo(std::string values) { return Hardware::WriteInfo(std::move(values)); }
