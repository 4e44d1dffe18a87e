// The interrupt output of a device, kept apart so devices without one link without the kernel.
// Each device drives its line as a source of its own, so devices sharing a vector wire-OR.
#include "platform/interrupts.h"
#include "sim/core/device.h"

namespace sim {

void Device::connectInterrupt(int vector, bool level) {
  Guard g(*this);
  disconnectInterrupt();
  release_ = [](Device& d) { d.disconnectInterrupt(); };
  vector_ = vector;
  level_ = level;
  if (asserted_ && level_) intSourceLineSet(vector_, this, true);
}

void Device::disconnectInterrupt() {
  Guard g(*this);
  if (vector_ >= 0 && level_ && asserted_) intSourceLineSet(vector_, this, false);
  vector_ = -1;
}

void Device::setInterrupt(bool asserted) {
  Guard g(*this);
  const bool rising = asserted && !asserted_;
  asserted_ = asserted;
  if (vector_ < 0) return;
  if (level_)
    intSourceLineSet(vector_, this, asserted);
  else if (rising)
    intPulse(vector_);
}

}  // namespace sim
