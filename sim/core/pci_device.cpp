#include "sim/core/pci_device.h"

#include "platform/interrupts.h"

namespace sim {

// Ends a host access that the decode began.
struct PciDevice::Access {
  explicit Access(PciDevice& d) : device(d) {}
  ~Access() { device.endAccess(); }
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;
  PciDevice& device;
};

PciDevice::PciDevice(std::string name, UINT16 vendorId, UINT16 deviceId, UINT8 revision, UINT8 intPin)
    : name_(std::move(name)) {
  setConfig(PCI_CFG_VENDOR_ID, 2, vendorId);
  setConfig(PCI_CFG_DEVICE_ID, 2, deviceId);
  setConfig(PCI_CFG_REVISION, 1, revision);
  setConfig(0x0B, 1, 0x11);  // base class: data acquisition controller
  setConfig(PCI_CFG_DEV_INT_LINE, 1, 0xFF);
  setConfig(PCI_CFG_DEV_INT_PIN, 1, intPin);
}

PciDevice::~PciDevice() {
  detach();
  std::lock_guard lock(mutex_);
  if (drivenLine_ >= 0) intLineSet(drivenLine_, false);
}

void PciDevice::setBar(int bar, UINT32 size, bool io, BusDevice* window) {
  if (bar < 0 || bar > 5) return;
  std::lock_guard lock(mutex_);
  bars_[bar] = {size, io, window};
  setConfig(PCI_CFG_BASE_ADDRESS_0 + 4 * bar, 4, io ? 1 : 0);
}

STATUS PciDevice::attach(int busNo, int deviceNo, int funcNo) {
  {
    std::lock_guard lock(mutex_);
    if (attached_) return ERROR;
  }
  if (pciAttach(busNo, deviceNo, funcNo, this) != OK) return ERROR;
  std::lock_guard lock(mutex_);
  attached_ = true;
  slot_[0] = busNo;
  slot_[1] = deviceNo;
  slot_[2] = funcNo;
  return OK;
}

void PciDevice::detach() {
  int b, d, f;
  {
    std::lock_guard lock(mutex_);
    if (!attached_) return;
    attached_ = false;
    b = slot_[0];
    d = slot_[1];
    f = slot_[2];
  }
  pciDetach(b, d, f);
}

UINT32 PciDevice::dword(UINT32 reg) const {
  reg &= 0xFC;
  return UINT32{cfg_[reg]} | (UINT32{cfg_[reg + 1]} << 8) | (UINT32{cfg_[reg + 2]} << 16) |
         (UINT32{cfg_[reg + 3]} << 24);
}

UINT32 PciDevice::config(UINT32 offset, int width) const {
  std::lock_guard lock(mutex_);
  UINT32 v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | (offset + i < 256 ? cfg_[offset + i] : 0);
  return v;
}

void PciDevice::setConfig(UINT32 offset, int width, UINT32 value) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < width && offset + i < 256; ++i, value >>= 8) cfg_[offset + i] = static_cast<UINT8>(value);
  driveLine();
}

UINT32 PciDevice::barAddress(int bar) const {
  if (bar < 0 || bar > 5) return 0;
  std::lock_guard lock(mutex_);
  if (bars_[bar].size == 0) return 0;
  return dword(PCI_CFG_BASE_ADDRESS_0 + 4 * bar) & (bars_[bar].io ? ~3u : ~0xFu);
}

UINT8 PciDevice::interruptLine() const { return static_cast<UINT8>(config(PCI_CFG_DEV_INT_LINE, 1)); }

void PciDevice::setInterrupt(bool asserted) {
  std::lock_guard lock(mutex_);
  asserted_ = asserted;
  if (accesses_ == 0) driveLine();
}

bool PciDevice::interruptAsserted() const {
  std::lock_guard lock(mutex_);
  return asserted_;
}

void PciDevice::endAccess() {
  std::lock_guard lock(mutex_);
  if (--accesses_ == 0) driveLine();
}

// Keeps the driven line equal to the configured line while INTx is asserted (held back during a
// host access). Caller holds the lock.
void PciDevice::driveLine() {
  const int line = cfg_[PCI_CFG_DEV_INT_LINE];
  const int want = asserted_ && line != 0xFF && line < PLATFORM_NUM_VECTORS ? line : -1;
  if (want == drivenLine_) return;
  if (drivenLine_ >= 0) intLineSet(drivenLine_, false);
  drivenLine_ = want;
  if (drivenLine_ >= 0) intLineSet(drivenLine_, true);
}

UINT32 PciDevice::pciConfigRead(UINT32 reg) {
  std::lock_guard lock(mutex_);
  return dword(reg);
}

void PciDevice::pciConfigWrite(UINT32 reg, UINT32 value, UINT32 byteEnables) {
  std::lock_guard lock(mutex_);
  reg &= 0xFC;
  auto lane = [&](int i) { return (byteEnables >> i) & 1; };
  auto byteOf = [&](int i) { return static_cast<UINT8>(value >> (8 * i)); };
  if (reg == PCI_CFG_COMMAND) {
    if (lane(0)) cfg_[0x04] = byteOf(0);
    if (lane(1)) cfg_[0x05] = byteOf(1) & 0x07;
    if (lane(2)) cfg_[0x06] &= static_cast<UINT8>(~byteOf(2));
    if (lane(3)) cfg_[0x07] &= static_cast<UINT8>(~byteOf(3));
  } else if (reg == PCI_CFG_CACHE_LINE_SIZE) {
    if (lane(0)) cfg_[0x0C] = byteOf(0);
    if (lane(1)) cfg_[0x0D] = byteOf(1);
  } else if (reg >= PCI_CFG_BASE_ADDRESS_0 && reg < PCI_CFG_BASE_ADDRESS_0 + 24) {
    const Bar& b = bars_[(reg - PCI_CFG_BASE_ADDRESS_0) / 4];
    if (b.size == 0) return;  // not implemented: reads 0
    UINT32 v = dword(reg);
    for (int i = 0; i < 4; ++i)
      if (lane(i)) v = (v & ~(0xFFu << (8 * i))) | (UINT32{byteOf(i)} << (8 * i));
    v = (v & ~(b.size - 1)) | (b.io ? 1 : 0);
    for (int i = 0; i < 4; ++i) cfg_[reg + i] = static_cast<UINT8>(v >> (8 * i));
  } else if (reg == PCI_CFG_DEV_INT_LINE) {
    if (lane(0)) cfg_[0x3C] = byteOf(0);
    driveLine();
  }
}

BusDevice* PciDevice::beginAccess(bool io, UINT32 pciAddress, UINT64 span, UINT32& offset) {
  std::lock_guard lock(mutex_);
  BusDevice* window = decode(io, pciAddress, span, offset);
  if (window != nullptr) ++accesses_;
  return window;
}

BusDevice* PciDevice::decode(bool io, UINT32 pciAddress, UINT64 span, UINT32& offset) const {
  const UINT16 cmd = static_cast<UINT16>(dword(PCI_CFG_COMMAND));
  if (!(cmd & (io ? PCI_CMD_IO_ENABLE : PCI_CMD_MEM_ENABLE))) return nullptr;
  for (int i = 0; i < 6; ++i) {
    const Bar& b = bars_[i];
    if (b.size == 0 || b.io != io || b.window == nullptr) continue;
    const UINT32 base = dword(PCI_CFG_BASE_ADDRESS_0 + 4 * i) & (io ? ~3u : ~0xFu);
    if (base == 0) continue;  // never assigned
    const UINT64 rel = static_cast<UINT64>(pciAddress) - base;
    if (pciAddress < base || rel + span > b.size) continue;
    offset = static_cast<UINT32>(rel);
    return b.window;
  }
  return nullptr;
}

size_t PciDevice::pciAccessBlock(bool io, UINT32 pciAddress, int width, bool step, bool write,
                                 UINT32* values, size_t count) {
  if (count == 0) return 0;
  const UINT64 span = step ? UINT64{count} * static_cast<UINT32>(width) : static_cast<UINT32>(width);
  UINT32 offset = 0;
  BusDevice* window = beginAccess(io, pciAddress, span, offset);
  if (window == nullptr) return PciFunction::pciAccessBlock(io, pciAddress, width, step, write, values, count);
  const Access access(*this);
  return write ? window->busWriteBlock(offset, width, step, values, count)
               : window->busReadBlock(offset, width, step, values, count);
}

bool PciDevice::pciAccess(bool io, UINT32 pciAddress, int width, bool write, UINT32& value) {
  UINT32 offset = 0;
  BusDevice* window = beginAccess(io, pciAddress, static_cast<UINT32>(width), offset);
  if (window == nullptr) return false;
  const Access access(*this);
  return write ? window->busWrite(offset, width, value) : window->busRead(offset, width, value);
}

}  // namespace sim
