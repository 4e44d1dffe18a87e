#include "sim/host/hostPub.h"

#include "sim/host/hostFpga.h"

namespace sim {

namespace {
constexpr UINT16 PIN_CLOCK = 0x01, PIN_DATA_IN = 0x04, PIN_SELECT = 0x10, PIN_DATA_OUT = 0x20;
}

HostPub::HostPub() : Device("host peripheral-bus FPGA registers") { connectInterrupt(VECTOR); }

void HostPub::setInterruptInput(int n, bool level) {
  Guard g(*this);
  if (n < 0 || n > 6) return;
  inputs_ = level ? UINT16(inputs_ | (1u << n)) : UINT16(inputs_ & ~(1u << n));
  syncInterrupt();
}

UINT16 HostPub::outputs() const { Guard g(*this); return out_; }
UINT16 HostPub::directions() const { Guard g(*this); return dir_; }
UINT16 HostPub::interruptEnable() const { Guard g(*this); return enable_; }
UINT16 HostPub::polarity() const { Guard g(*this); return polarity_; }
bool HostPub::interruptAsserted() const { Guard g(*this); return (status() & enable_) != 0; }
void HostPub::setId(UINT8 id) { Guard g(*this); id_ = id; }
unsigned HostPub::pinChanges() const { Guard g(*this); return pinChanges_; }

UINT16 HostPub::status() const {
  // Active where the level equals the polarity bit.
  return UINT16(~(inputs_ ^ polarity_) & 0x7F);
}

void HostPub::syncInterrupt() { setInterrupt((status() & enable_) != 0); }

void HostPub::drivePins() {
  // An undriven select reads high through its pull-up: the device stays deselected.
  const bool select = (dir_ & PIN_SELECT) ? !(out_ & PIN_SELECT) : false;
  const bool clock = (dir_ & PIN_CLOCK) && (out_ & PIN_CLOCK);
  const bool data = (dir_ & PIN_DATA_IN) && (out_ & PIN_DATA_IN);
  epcs_.pins(select, clock, data);
}

void HostPub::gate(const HostFpga* fpga) {
  Guard g(*this);
  fpga_ = fpga;
}

bool HostPub::readRegister(UINT32 offset, int width, UINT32& value) {
  if (width != 2 || (fpga_ != nullptr && !fpga_->configured())) return false;
  switch (offset) {
    case 0x0: {
      UINT16 in = 0;
      if (epcs_.dataOut()) in |= PIN_DATA_OUT;
      value = UINT16(((out_ & dir_) | (in & ~dir_)) & 0x7F);
      return true;
    }
    case 0x2: value = dir_; return true;
    case 0x4: value = dma_; return true;
    case 0x6: value = enable_; return true;
    case 0x8: value = status(); return true;
    case 0xA: value = polarity_; return true;
    case 0xC: value = id_; return true;
    case 0xE: value = selfTest_; return true;
    default: return false;
  }
}

bool HostPub::writeRegister(UINT32 offset, int width, UINT32 value) {
  if (width != 2 || (fpga_ != nullptr && !fpga_->configured())) return false;
  switch (offset) {
    case 0x0: {
      const UINT16 v = UINT16(value & 0x7F);
      if ((v ^ out_) & dir_) ++pinChanges_;
      out_ = v;
      drivePins();
      return true;
    }
    case 0x2:
      if (UINT16(value & 0x7F) != dir_) ++pinChanges_;
      dir_ = UINT16(value & 0x7F);
      drivePins();
      return true;
    case 0x4: dma_ = UINT16(value & 0x7); return true;
    case 0x6: enable_ = UINT16(value & 0x7F); syncInterrupt(); return true;
    case 0x8: return true;  // read only
    case 0xA: polarity_ = UINT16(value & 0x7F); syncInterrupt(); return true;
    case 0xC: return true;
    case 0xE: selfTest_ = UINT16(value & 0xFF); return true;
    default: return false;
  }
}

}  // namespace sim
