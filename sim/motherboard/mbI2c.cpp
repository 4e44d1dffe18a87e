/*
 * Turns register accesses into EEPROM and latch transactions that finish at once, leaving their
 * outcome in flags that status() packs into a word. A read command loads the first four bytes
 * ahead; each receive-data read then hands out the loaded word and loads the next, until a stop, a
 * reset, a new EEPROM command or a fault ends the sequence.
 */
#include "sim/motherboard/mbI2c.h"

namespace sim {

I2cControllerModel::I2cControllerModel() : mbEeprom_(kMbEepromSize, 0xFF) {}

// readChip_ points at the vector member, not its bytes, so the comparison still holds after the
// contents change. Attaching a new image also ends a running sensor read.
void I2cControllerModel::setSensorEeprom(const std::vector<uint8_t>& image) {
  if (image.empty()) {
    sensorEeprom_.clear();
  } else {
    sensorEeprom_ = image;
    sensorEeprom_.resize(kSensorEepromSize, 0xFF);
  }
  // A chip pulled in the middle of a sequential read leaves the bus reading nothing.
  if (readChip_ == &sensorEeprom_) readChip_ = nullptr;
}

uint16_t I2cControllerModel::status() const {
  uint16_t s = 0;
  if (error_) s |= kStatusError;
  if (ready_ && !stuckBusy_) s |= kStatusReady;
  if (rxAvailable_) s |= kStatusRxAvailable;
  return s;
}

void I2cControllerModel::idle() {
  ready_ = true;
  error_ = false;
  rxAvailable_ = false;
  reading_ = false;
  readChip_ = nullptr;
}

void I2cControllerModel::loadRxWord() {
  rxWord_ = 0xFFFFFFFFu;
  if (readChip_ == nullptr || readChip_->empty()) return;
  const uint32_t size = static_cast<uint32_t>(readChip_->size());
  // The fault hits when its offset lies among the four bytes about to load: offset 0x22 stops the
  // load at 0x20. In a sequential read the error therefore shows as soon as the host takes the
  // word before.
  if (pullArmed_ && readChip_ == &sensorEeprom_ && pullOffset_ >= readAddress_ && pullOffset_ < readAddress_ + 4) {
    pullArmed_ = false;
    pullNow_ = true;
    error_ = true;
    reading_ = false;
    readChip_ = nullptr;
    return;
  }
  if (offsetNacks_ > 0 && readChip_ == &sensorEeprom_ && nackOffset_ >= readAddress_ && nackOffset_ < readAddress_ + 4) {
    --offsetNacks_;
    error_ = true;
    reading_ = false;
    readChip_ = nullptr;
    return;
  }
  rxWord_ = 0;
  // The address wraps at the chip's end: on the 4096-byte chip, a read from 4094 gives bytes 4094,
  // 4095, 0 and 1.
  for (int i = 0; i < 4; ++i) {
    rxWord_ = (rxWord_ << 8) | (*readChip_)[(readAddress_ + i) % size];
  }
  readAddress_ = (readAddress_ + 4) % size;
}

void I2cControllerModel::command(bool sensorDevice, uint16_t word) {
  if (control_ & 0x8000) return;  // held in reset
  std::vector<uint8_t>& chip = sensorDevice ? sensorEeprom_ : mbEeprom_;
  reading_ = false;
  rxAvailable_ = false;
  readChip_ = nullptr;
  if (nacks_ > 0 || chip.empty()) {
    if (nacks_ > 0) --nacks_;
    error_ = true;
    ready_ = true;
    return;
  }
  error_ = false;
  // The empty-chip return above keeps this modulo from dividing by zero.
  const uint32_t address = (word & 0x1FFF) % chip.size();
  if (word & 0x8000) {
    readChip_ = &chip;
    readAddress_ = address;
    reading_ = true;
    ready_ = false;
    loadRxWord();
    rxAvailable_ = true;
  } else if (sensorDevice && offsetNacks_ > 0 && address == nackOffset_) {
    --offsetNacks_;
    error_ = true;
    ready_ = true;
  } else {
    chip[address] = tx_;
    ready_ = true;
  }
}

bool I2cControllerModel::read(uint32_t offset, int width, uint32_t& value) {
  if (offset == 0x0 && width == 4) {
    // Taken first, because loadRxWord() overwrites rxWord_.
    value = rxWord_;
    if (reading_ && readChip_ != nullptr) {
      loadRxWord();
      rxAvailable_ = true;
    } else {
      rxAvailable_ = false;
    }
    return true;
  }
  if (offset == 0x4 && width == 2) {
    value = status();
    return true;
  }
  return false;
}

bool I2cControllerModel::write(uint32_t offset, int width, uint32_t value) {
  if (offset == 0x0 && width == 1) {
    tx_ = static_cast<uint8_t>(value);
    return true;
  }
  if (width != 2) return false;
  const uint16_t word = static_cast<uint16_t>(value);
  switch (offset) {
    case 0x6:
      command(false, word);
      return true;
    case 0x8:
      command(true, word);
      return true;
    case 0xA:
      if (control_ & 0x8000) return true;
      if (nacks_ > 0) {
        --nacks_;
        error_ = true;
        ready_ = true;
        return true;
      }
      latch_ = static_cast<uint8_t>(word & 0xFF);
      ++latchWrites_;
      error_ = false;
      ready_ = true;
      return true;
    case 0xC: {
      const uint16_t old = control_;
      control_ = word;
      if ((word & 0x8000) && !(old & 0x8000)) {
        ++resetPulses_;
        idle();
        // idle() has just set ready_; clearing it keeps the controller busy until bit 15 drops.
        ready_ = false;
      }
      if (!(word & 0x8000) && (old & 0x8000)) idle();
      // Only a 0 to 1 change of bit 14 counts, so the host must clear it before the next stop.
      // error_ is left as it was.
      if ((word & 0x4000) && !(old & 0x4000)) {
        ++stopPulses_;
        if (reading_) {
          reading_ = false;
          rxAvailable_ = false;
          readChip_ = nullptr;
          ready_ = true;
        }
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace sim
