// The host peripheral-bus FPGA's register block at 0x40800000 (16-bit registers):
//   0x0 pins: reads the pin levels (an output pin its driven level, an input pin what is on it;
//       bit 5 is the configuration device's data out), writes the output latch;
//   0x2 pin directions (1 = output, 7 bits); 0x4 DMA mode (3 bits);
//   0x6 interrupt enable, 0x8 interrupt status (read only), 0xA interrupt polarity (7 bits each):
//       an interrupt input is active while its level equals its polarity bit (reset: all 1,
//       active high); the status shows the active inputs and vector 31 is asserted while an
//       active input is enabled. Input 2 is the motherboard FPGA's interrupt output;
//   0xC identification (8 bits, read only); 0xE self-test scratch (8 bits).
// Pins 0 (clock), 2 (data in) and 4 (chip select, active low) drive the motherboard FPGA's
// configuration device, which answers on pin 5; an undriven pin reads 0.
// On a board the block is the configured design of the peripheral FPGA: until that FPGA is
// configured every access is a bus error (gate()).
#pragma once
#include "sim/core/device.h"
#include "sim/host/epcs4.h"

namespace sim {

class HostFpga;

class HostPub : public Device {
 public:
  static constexpr UINT32 BASE = 0x40800000;
  static constexpr UINT32 SIZE = 0x10;
  static constexpr int VECTOR = 31;

  HostPub();
  STATUS map() { return Device::map(BASE, SIZE); }
  // The block answers only while `fpga` is configured; null (the default) answers always.
  void gate(const HostFpga* fpga);

  // --- backend face ---
  // Level of interrupt input n (0..6).
  void setInterruptInput(int n, bool level);
  Epcs4& configDevice() { return epcs_; }  // hold a Guard while the firmware may use the pins
  UINT16 outputs() const;
  UINT16 directions() const;
  UINT16 interruptEnable() const;
  UINT16 polarity() const;
  bool interruptAsserted() const;
  void setId(UINT8 id);
  // Pin-register writes that changed an output pin's level or direction.
  unsigned pinChanges() const;

 protected:
  bool readRegister(UINT32 offset, int width, UINT32& value) override;
  bool writeRegister(UINT32 offset, int width, UINT32 value) override;

 private:
  void drivePins();
  void syncInterrupt();
  UINT16 status() const;

  UINT16 out_ = 0, dir_ = 0, dma_ = 0, enable_ = 0, polarity_ = 0x7F, selfTest_ = 0;
  UINT16 inputs_ = 0;
  UINT8 id_ = 0x21;
  const HostFpga* fpga_ = nullptr;
  unsigned pinChanges_ = 0;
  Epcs4 epcs_;
};

}  // namespace sim
