// One channel's I2C controller inside the simulated motherboard FPGA, with the three devices on
// its bus: the motherboard EEPROM (4096 bytes), the sensor EEPROM (8192 bytes, present only while
// an EEPROM sensor is plugged) and the sensor latch.
//
// Register block (offsets from the block start): 0x0 receive data (32-bit read, first byte in
// bits 31-24) / transmit data (8-bit write), 0x4 status (bit 15 error, 14 ready, 13 receive data
// available), 0x6 motherboard-EEPROM command, 0x8 sensor-EEPROM command, 0xA latch command,
// 0xC control (bit 15 reset, bit 14 stop reading). Transactions complete inside the access that
// starts them. Not thread-safe: the FPGA calls it under its own lock.
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

class I2cControllerModel {
 public:
  static constexpr uint32_t kBlockSize = 14;
  static constexpr uint32_t kMbEepromSize = 4096;
  static constexpr uint32_t kSensorEepromSize = 8192;
  static constexpr uint16_t kStatusError = 0x8000;
  static constexpr uint16_t kStatusReady = 0x4000;
  static constexpr uint16_t kStatusRxAvailable = 0x2000;

  I2cControllerModel();

  // ---- bus face (offset inside the block, width in bytes) ----
  bool read(uint32_t offset, int width, uint32_t& value);
  bool write(uint32_t offset, int width, uint32_t value);

  // ---- backend face ----
  std::vector<uint8_t>& mbEeprom() { return mbEeprom_; }
  // Attaches (non-empty image, cut or padded with 0xFF to 8192 bytes) or removes the sensor EEPROM.
  void setSensorEeprom(const std::vector<uint8_t>& image);
  bool hasSensorEeprom() const { return !sensorEeprom_.empty(); }
  const std::vector<uint8_t>& sensorEeprom() const { return sensorEeprom_; }
  uint8_t latch() const { return latch_; }
  unsigned latchWrites() const { return latchWrites_; }
  // The next `count` transactions are not acknowledged: they end with the error bit set.
  void injectNack(unsigned count) { nacks_ = count; }
  // The next `count` sensor-EEPROM transactions that reach `offset` end there with the error bit
  // set: a read that reaches it, or a write of that byte (which is then not written).
  void injectSensorNackAt(uint32_t offset, unsigned count) {
    nackOffset_ = offset;
    offsetNacks_ = count;
  }
  // The sensor is pulled when a sensor-EEPROM read reaches `offset`: that read fails and the FPGA
  // removes the sensor from its connector (takePull).
  void pullSensorAt(uint32_t offset) {
    pullOffset_ = offset;
    pullArmed_ = true;
  }
  void cancelPull() { pullArmed_ = false; }
  bool takePull() {
    const bool p = pullNow_;
    pullNow_ = false;
    return p;
  }
  // While set the controller never reports ready, not even after a reset.
  void setStuckBusy(bool on) { stuckBusy_ = on; }
  uint16_t status() const;
  unsigned resetPulses() const { return resetPulses_; }
  unsigned stopPulses() const { return stopPulses_; }
  bool reading() const { return reading_; }

 private:
  void command(bool sensorDevice, uint16_t word);
  void loadRxWord();
  void idle();

  std::vector<uint8_t> mbEeprom_;
  std::vector<uint8_t> sensorEeprom_;
  const std::vector<uint8_t>* readChip_ = nullptr;
  uint32_t readAddress_ = 0;
  uint32_t rxWord_ = 0;
  uint8_t tx_ = 0;
  uint8_t latch_ = 0;
  uint16_t control_ = 0;
  bool ready_ = true;
  bool error_ = false;
  bool rxAvailable_ = false;
  bool reading_ = false;
  bool stuckBusy_ = false;
  unsigned nacks_ = 0;
  uint32_t nackOffset_ = 0;
  unsigned offsetNacks_ = 0;
  uint32_t pullOffset_ = 0;
  bool pullArmed_ = false;
  bool pullNow_ = false;
  unsigned latchWrites_ = 0;
  unsigned resetPulses_ = 0;
  unsigned stopPulses_ = 0;
};

}  // namespace sim
