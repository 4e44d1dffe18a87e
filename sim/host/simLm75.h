// LM75 temperature sensor on the host board's IIC bus (address 0x90). Registers by pointer:
// 0 temperature (16 bit, read only), 1 configuration (8 bit), 2 hysteresis, 3 over-temperature
// (16 bit). 16-bit registers hold a two's-complement count of half degrees in their upper 9
// bits and are sent most significant byte first. A write sets the pointer, then data bytes.
//
// Backend: set the temperature the sensor measures, read what the driver wrote.
#pragma once
#include "sim/host/iicTarget.h"

#include <mutex>

namespace sim {

class SimLm75 : public IicTarget {
 public:
  static constexpr UINT8 ADDRESS = 0x90;

  SimLm75();

  // --- backend face ---
  // Rounded to the nearest half degree and clipped to -55..125 degrees.
  void setTemperature(float celsius);
  static UINT16 encode(float celsius);
  UINT16 registerValue(int pointer) const;

  // --- bus face ---
  bool claims(UINT8 address) const override { return address == ADDRESS; }
  bool acknowledge(UINT8, bool) override { return true; }
  bool receive(UINT8 address, const UINT8* data, int length) override;
  void transmit(UINT8 address, UINT8* data, int length) override;

 private:
  mutable std::mutex mutex_;
  UINT16 regs_[4];
  int pointer_ = 0;
};

}  // namespace sim
