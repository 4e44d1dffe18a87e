// Sensor connector detection for one channel: each connector's identification line is compared
// with a 10-bit threshold DAC; stepping the threshold down through six levels tells no sensor, an
// EEPROM sensor or one of the five analog-ID types apart. Also the channel's sensor-change
// interrupt enable. No lock: callers keep detection on a connector to one task at a time.
#pragma once
#include <memory>

#include "src/hardware/Address.h"
#include "src/hardware/AddressHandle.h"
#include "src/hardware/motherboard/mbTypes.h"

class MotherboardSensorCtrl {
 public:
  // The channel, its sensor-change enable bit and its threshold-register offset (56 A, 60 B).
  // Switches the sensor-change interrupt off.
  MotherboardSensorCtrl(channel_t channel, AddressHandle* changeIntEnable, UINT32 offset);
  virtual ~MotherboardSensorCtrl();
  MotherboardSensorCtrl(const MotherboardSensorCtrl&) = delete;
  MotherboardSensorCtrl& operator=(const MotherboardSensorCtrl&) = delete;

  // The comparator of connector 0 (bit 0) or of any other connector (bit 1).
  bool deltaBitSet(panel_connector_t connector);
  void sensorChangeInterruptEnable(bool on);
  // Both thresholds to 1023, 20 us after each.
  void resetSensorDetect();
  // At most six threshold steps and one write-back; variant and eepromFormat are 0.
  sensor_detect_t sensorDetect(panel_connector_t connector);

 private:
  AddressHandle* threshold(panel_connector_t connector);

  channel_t channel_;
  AddressHandle* changeIntEnable_;
  std::unique_ptr<MemMapAddress> statusAddr_, threshold0Addr_, threshold1Addr_;
  std::unique_ptr<MaskedAddressHandle<UINT16>> delta0_, delta1_;
  std::unique_ptr<PassThruAddressHandle<UINT16>> threshold0_, threshold1_;
};
