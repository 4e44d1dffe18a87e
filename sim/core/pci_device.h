// A simulated PCI function: a type-0 configuration header with up to six BARs, each served by a
// device face (a sim::Device or any BusDevice, not mapped on the bus itself: the host bridge
// forwards to it with offsets relative to the BAR), and an INTx output that drives the
// interrupt line written into configuration register 0x3C (level-sensitive, as PCI is). A line
// change the backend makes during a host access is driven when that access returns, so that the
// interrupt routine it starts does not find the device still busy with the access.
//
// Writable configuration fields: command, status (write one to clear), cache line size, latency
// timer, BARs (sized: the low bits read back as zero and the type bits), interrupt line. All
// else reads as set by the constructor or the backend.
#pragma once
#include "platform/bus.h"
#include "platform/pci.h"

#include <array>
#include <mutex>
#include <string>

namespace sim {

class PciDevice : public PciFunction {
 public:
  PciDevice(std::string name, UINT16 vendorId, UINT16 deviceId, UINT8 revision, UINT8 intPin = 1);
  // Detaches and releases the interrupt line.
  ~PciDevice() override;
  PciDevice(const PciDevice&) = delete;
  PciDevice& operator=(const PciDevice&) = delete;

  // Declares BAR `bar` (0..5) of `size` bytes, a power of two (at least 16 for memory, 4 for
  // I/O), served by `window`. Declare BARs before the function is configured.
  void setBar(int bar, UINT32 size, bool io, BusDevice* window);
  STATUS attach(int busNo, int deviceNo, int funcNo);
  void detach();

  // --- backend face ---
  const std::string& name() const { return name_; }
  UINT32 config(UINT32 offset, int width) const;           // any configuration field
  void setConfig(UINT32 offset, int width, UINT32 value);  // bypasses the write masks
  UINT32 barAddress(int bar) const;                        // PCI address assigned, 0 if none
  UINT8 interruptLine() const;
  void setInterrupt(bool asserted);
  bool interruptAsserted() const;

  // --- configuration face (the host bridge) ---
  UINT32 pciConfigRead(UINT32 reg) override;
  void pciConfigWrite(UINT32 reg, UINT32 value, UINT32 byteEnables) override;
  bool pciAccess(bool io, UINT32 pciAddress, int width, bool write, UINT32& value) override;
  size_t pciAccessBlock(bool io, UINT32 pciAddress, int width, bool step, bool write, UINT32* values,
                        size_t count) override;

 private:
  struct Bar {
    UINT32 size = 0;
    bool io = false;
    BusDevice* window = nullptr;
  };
  UINT32 dword(UINT32 reg) const;
  void driveLine();
  // The window of the enabled BAR holding [pciAddress, pciAddress + span), with the offset there.
  // Lock held.
  BusDevice* decode(bool io, UINT32 pciAddress, UINT64 span, UINT32& offset) const;
  // A host access to a window (see the top of this file): decoded and counted, then ended.
  struct Access;
  BusDevice* beginAccess(bool io, UINT32 pciAddress, UINT64 span, UINT32& offset);
  void endAccess();

  mutable std::recursive_mutex mutex_;
  const std::string name_;
  std::array<UINT8, 256> cfg_{};
  std::array<Bar, 6> bars_{};
  bool attached_ = false;
  int slot_[3] = {0, 0, 0};
  bool asserted_ = false;
  int drivenLine_ = -1;  // the line currently held asserted
  int accesses_ = 0;     // host accesses in progress
};

}  // namespace sim
