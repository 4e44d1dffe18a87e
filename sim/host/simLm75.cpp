/*
 * Emulates the sensor's four registers behind a pointer that receive sets and that stays in force
 * for later transmit calls.
 */
#include "sim/host/simLm75.h"

#include <cmath>

namespace sim {

SimLm75::SimLm75() : regs_{encode(25.0f), 0, encode(75.0f), encode(80.0f)} {}

UINT16 SimLm75::encode(float celsius) {
  if (celsius < -55.0f) celsius = -55.0f;
  if (celsius > 125.0f) celsius = 125.0f;
  // 25.0 gives 50 halves and 0x1900; -0.5 gives -1, whose shifted low 16 bits are 0xFF80.
  int halves = int(std::lround(celsius * 2.0f));
  return UINT16(UINT16(halves) << 7);
}

void SimLm75::setTemperature(float celsius) {
  std::lock_guard<std::mutex> g(mutex_);
  regs_[0] = encode(celsius);
}

UINT16 SimLm75::registerValue(int pointer) const {
  std::lock_guard<std::mutex> g(mutex_);
  return regs_[pointer & 3];
}

bool SimLm75::receive(UINT8, const UINT8* data, int length) {
  std::lock_guard<std::mutex> g(mutex_);
  if (length < 1) return true;
  pointer_ = data[0] & 3;
  if (length == 1 || pointer_ == 0) return true;  // the temperature register is read only
  if (pointer_ == 1) {
    regs_[1] = data[1];
  } else if (length >= 3) {
    // The mask drops the seven unused low bits; a write with a single data byte leaves the
    // register unchanged.
    regs_[pointer_] = UINT16(((data[1] << 8) | data[2]) & 0xFF80);
  }
  return true;
}

void SimLm75::transmit(UINT8, UINT8* data, int length) {
  std::lock_guard<std::mutex> g(mutex_);
  UINT16 v = regs_[pointer_];
  // The pointer does not advance, so longer reads repeat the same register.
  for (int i = 0; i < length; ++i) {
    if (pointer_ == 1)
      data[i] = UINT8(v);
    else
      data[i] = (i % 2 == 0) ? UINT8(v >> 8) : UINT8(v);
  }
}

}  // namespace sim
