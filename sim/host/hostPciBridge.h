// The processor's PCI host bridge: its local registers at 0xEF400000 (outbound windows PMM0..2,
// inbound windows PTM1..2; little-endian words), the configuration address and data registers at
// 0xEEC00000 and 0xEEC00004 (little-endian; the data register forwards 1-, 2- and 4-byte accesses
// to the addressed function while the address register's enable bit is set), and its own PCI
// function (vendor 0x1014, device 0x0156) at bus 0, device 0, function 0.
//
// Programming a window drives the platform's matching PCI window, so processor accesses reach
// PCI exactly where the board put them.
#pragma once
#include "sim/core/device.h"
#include "sim/core/pci_device.h"

#include <array>
#include <memory>

namespace sim {

class HostPciBridge {
 public:
  static constexpr UINT32 LOCAL_BASE = 0xEF400000;
  static constexpr UINT32 LOCAL_SIZE = 0x40;
  static constexpr UINT32 CONFIG_BASE = 0xEEC00000;
  static constexpr UINT16 VENDOR_ID = 0x1014;
  static constexpr UINT16 DEVICE_ID = 0x0156;

  HostPciBridge();
  ~HostPciBridge();
  STATUS map();
  void unmap();

  // --- backend face ---
  UINT32 localRegister(UINT32 offset) const;
  UINT32 config(UINT32 offset, int width) const;  // of the bridge's own function
  int configAccesses() const;                     // through the data register

 private:
  class Local;
  class ConfigPort;
  class Function;
  void windowsChanged();
  std::unique_ptr<Local> local_;
  std::unique_ptr<ConfigPort> config_;
  std::unique_ptr<Function> function_;
};

}  // namespace sim
