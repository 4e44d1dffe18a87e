#include "sim/core/device.h"

namespace sim {

Device::Device(std::string name) : name_(std::move(name)) {}

Device::~Device() {
  unmap();
  // Set by connectInterrupt, so a device that never had a line links without the kernel.
  if (release_) release_(*this);
}

STATUS Device::map(UINT32 base, UINT32 size) {
  Guard g(*this);
  if (mapped_) return ERROR;
  if (busMap(base, size, this, name_.c_str()) != OK) return ERROR;
  mapped_ = true;
  base_ = base;
  return OK;
}

void Device::unmap() {
  Guard g(*this);
  if (!mapped_) return;
  busUnmap(base_);
  mapped_ = false;
}

bool Device::busRead(UINT32 offset, int width, UINT32& value) {
  Guard g(*this);
  return readRegister(offset, width, value);
}

bool Device::busWrite(UINT32 offset, int width, UINT32 value) {
  Guard g(*this);
  return writeRegister(offset, width, value);
}

size_t Device::busReadBlock(UINT32 offset, int width, bool step, UINT32* values, size_t count) {
  Guard g(*this);
  return readRegisterBlock(offset, width, step, values, count);
}

size_t Device::readRegisterBlock(UINT32 offset, int width, bool step, UINT32* values, size_t count) {
  const UINT32 stride = step ? static_cast<UINT32>(width) : 0;
  for (size_t i = 0; i < count; ++i, offset += stride)
    if (!readRegister(offset, width, values[i])) return i;
  return count;
}

size_t Device::busWriteBlock(UINT32 offset, int width, bool step, const UINT32* values, size_t count) {
  Guard g(*this);
  const UINT32 stride = step ? static_cast<UINT32>(width) : 0;
  for (size_t i = 0; i < count; ++i, offset += stride)
    if (!writeRegister(offset, width, values[i])) return i;
  return count;
}

bool Device::interruptAsserted() const {
  Guard g(*this);
  return asserted_;
}

int Device::interruptVector() const {
  Guard g(*this);
  return vector_;
}

}  // namespace sim
