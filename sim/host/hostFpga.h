// The host peripheral-bus FPGA on external bus bank 4 (0x60000000), configured in slave-parallel
// mode: PROGRAM (a GPIO output, 0x00400000) low clears it and pulls INIT (0x00000100) and DONE
// (0x04000000) low; PROGRAM high lets INIT rise, after which each byte written to the bank is
// configuration data. A complete, correct bitstream raises DONE; a CRC the device rejects pulls
// INIT low (the data error) and DONE stays low.
//
// Bitstream (this simulation's own format): "TQBS", the payload length (32-bit, most significant
// byte first), the payload, and the CRC-32 (IEEE 802.3) of everything before it, most significant
// byte first.
#pragma once
#include "sim/core/device.h"

#include <vector>

namespace sim {

class HostGpio;

// A bitstream carrying `payload`.
std::vector<UINT8> fpgaBitstreamBuild(const std::vector<UINT8>& payload);

class HostFpga : public Device {
 public:
  static constexpr UINT32 BASE = 0x60000000;
  static constexpr UINT32 SIZE = 0x01000000;
  static constexpr UINT32 PIN_PROGRAM = 0x00400000;
  static constexpr UINT32 PIN_INIT = 0x00000100;
  static constexpr UINT32 PIN_DONE = 0x04000000;

  HostFpga();
  // Maps the bank and wires PROGRAM, INIT and DONE to the GPIO port.
  STATUS map(HostGpio& gpio);

  // --- backend face ---
  enum class Fault { None, RejectCrc, InitNeverHigh };
  void setFault(Fault fault);
  bool configured() const;
  std::vector<UINT8> payload() const;  // of the last accepted bitstream
  size_t bytesReceived() const;
  UINT32 pins() const;                 // INIT and DONE as the GPIO port reads them
  // Devices behind the configured design: accesses to [offset, offset + size) of the bank go to
  // `device` with the bank offset, outside configuration. Not owned; detach before it goes.
  void attach(UINT32 offset, UINT32 size, BusDevice* device);
  void detach(BusDevice* device);

 protected:
  bool readRegister(UINT32 offset, int width, UINT32& value) override;
  bool writeRegister(UINT32 offset, int width, UINT32 value) override;

 private:
  void program(bool high);
  void take(UINT8 byte);
  Fault fault_ = Fault::None;
  bool programHigh_ = true;
  bool init_ = true;
  bool done_ = false;
  bool receiving_ = false;
  std::vector<UINT8> data_;
  std::vector<UINT8> payload_;
  struct Attached {
    UINT32 offset, size;
    BusDevice* device;
  };
  std::vector<Attached> attached_;
  BusDevice* attachedAt(UINT32 offset) const;
};

}  // namespace sim
