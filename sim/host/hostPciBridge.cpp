#include "sim/host/hostPciBridge.h"

#include "platform/pci.h"

namespace sim {

namespace {

UINT32 windowSize(UINT32 mask) { return (mask & 1) ? ~(mask & 0xFFFFF000u) + 1 : 0; }

// A BAR's decode on the bridge's own function: the processor never reaches it from PCI here.
class NoWindow : public BusDevice {
 public:
  bool busRead(UINT32, int, UINT32&) override { return false; }
  bool busWrite(UINT32, int, UINT32) override { return false; }
};
NoWindow noWindow;

}  // namespace

// The bridge's own configuration header: the standard fields, plus the subsystem ids, class code
// and the bridge option registers from 0x40 on, which the board writes.
class HostPciBridge::Function : public PciDevice {
 public:
  Function() : PciDevice("PCI host bridge", VENDOR_ID, DEVICE_ID, 0x01, 0) {
    setBar(1, 0x04000000, false, &noWindow);
    setBar(2, 0x04000000, false, &noWindow);
    setConfig(0x0A, 2, 0x0600);  // host bridge
  }
  void pciConfigWrite(UINT32 reg, UINT32 value, UINT32 byteEnables) override {
    if (reg == 0x08 || reg == 0x2C || reg >= 0x40) {
      for (int i = 0; i < 4; ++i) {
        if (!(byteEnables & (1u << i))) continue;
        if (reg == 0x08 && i < 2) continue;  // revision and programming interface stay
        setConfig(reg + UINT32(i), 1, (value >> (8 * i)) & 0xFF);
      }
      return;
    }
    PciDevice::pciConfigWrite(reg, value, byteEnables);
  }
};

class HostPciBridge::Local : public Device {
 public:
  explicit Local(HostPciBridge& owner) : Device("PCI bridge local registers"), owner_(owner) {}
  UINT32 reg(UINT32 offset) const {
    Guard g(*this);
    return offset < LOCAL_SIZE ? regs_[offset / 4] : 0;
  }

 protected:
  bool readRegister(UINT32 offset, int width, UINT32& value) override {
    if (width != 4 || offset % 4) return false;
    value = __builtin_bswap32(regs_[offset / 4]);
    return true;
  }
  bool writeRegister(UINT32 offset, int width, UINT32 value) override {
    if (width != 4 || offset % 4) return false;
    regs_[offset / 4] = __builtin_bswap32(value);
    owner_.windowsChanged();
    return true;
  }

 private:
  HostPciBridge& owner_;
  std::array<UINT32, LOCAL_SIZE / 4> regs_{};
};

class HostPciBridge::ConfigPort : public Device {
 public:
  explicit ConfigPort(HostPciBridge& owner) : Device("PCI configuration port"), owner_(owner) {}
  int accesses() const {
    Guard g(*this);
    return accesses_;
  }

 protected:
  bool readRegister(UINT32 offset, int width, UINT32& value) override {
    if (offset == 0 && width == 4) {
      value = __builtin_bswap32(address_);
      return true;
    }
    int b, d, f, reg;
    if (!target(offset, width, b, d, f, reg)) {
      value = 0xFFFFFFFFu;
      return true;
    }
    ++accesses_;
    UINT32 v = 0xFFFFFFFFu;
    pciConfigDirectRead(b, d, f, reg, width, &v);
    value = width == 4 ? __builtin_bswap32(v) : width == 2 ? __builtin_bswap16(UINT16(v)) : v & 0xFF;
    return true;
  }
  bool writeRegister(UINT32 offset, int width, UINT32 value) override {
    if (offset == 0 && width == 4) {
      address_ = __builtin_bswap32(value);
      return true;
    }
    int b, d, f, reg;
    if (!target(offset, width, b, d, f, reg)) return true;
    ++accesses_;
    const UINT32 v = width == 4 ? __builtin_bswap32(value) : width == 2 ? __builtin_bswap16(UINT16(value)) : value & 0xFF;
    pciConfigDirectWrite(b, d, f, reg, width, v);
    if (b == 0 && d == 0 && f == 0) owner_.windowsChanged();  // the bridge's BAR 1 moved
    return true;
  }

 private:
  // The data register spans offsets 4..7; an access must stay inside it.
  bool target(UINT32 offset, int width, int& b, int& d, int& f, int& reg) const {
    if (offset < 4 || offset + UINT32(width) > 8 || !(address_ & 0x80000000u)) return false;
    b = int((address_ >> 16) & 0xFF);
    d = int((address_ >> 11) & 0x1F);
    f = int((address_ >> 8) & 7);
    reg = int((address_ & 0xFC) + (offset - 4));
    return true;
  }
  HostPciBridge& owner_;
  UINT32 address_ = 0;
  int accesses_ = 0;
};

HostPciBridge::HostPciBridge()
    : local_(std::make_unique<Local>(*this)),
      config_(std::make_unique<ConfigPort>(*this)),
      function_(std::make_unique<Function>()) {}

HostPciBridge::~HostPciBridge() { unmap(); }

STATUS HostPciBridge::map() {
  if (local_->map(LOCAL_BASE, LOCAL_SIZE) != OK) return ERROR;
  if (config_->map(CONFIG_BASE, 8) != OK || function_->attach(0, 0, 0) != OK) {
    unmap();
    return ERROR;
  }
  return OK;
}

void HostPciBridge::unmap() {
  local_->unmap();
  config_->unmap();
  function_->detach();
}

UINT32 HostPciBridge::localRegister(UINT32 offset) const { return local_->reg(offset); }
UINT32 HostPciBridge::config(UINT32 offset, int width) const { return function_->config(offset, width); }
int HostPciBridge::configAccesses() const { return config_->accesses(); }

// Outbound window n: local address, mask (size and enable), PCI address low and high.
void HostPciBridge::windowsChanged() {
  for (int n = 0; n < 3; ++n) {
    const UINT32 base = UINT32(n) * 0x10;
    const UINT32 size = windowSize(local_->reg(base + 4));
    pciOutboundWindowSet(n, local_->reg(base), local_->reg(base + 8), size);
  }
  // Inbound window 1: size and enable, local address; its PCI base is the bridge's BAR 1.
  const UINT32 size = windowSize(local_->reg(0x30));
  pciInboundWindowSet(function_->config(0x14, 4) & ~0xFu, local_->reg(0x34), size);
}

}  // namespace sim
