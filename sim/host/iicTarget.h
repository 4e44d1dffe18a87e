// A device on the simulated IIC bus of the host board. Addresses are 8-bit, write form.
#pragma once
#include "platform/vxtypes.h"

namespace sim {

class IicTarget {
 public:
  virtual ~IicTarget() = default;
  // true when the device answers at `address` (it may still refuse, see acknowledge).
  virtual bool claims(UINT8 address) const = 0;
  // Address phase of a transfer; false is a NACK and ends the transfer.
  virtual bool acknowledge(UINT8 address, bool read) = 0;
  // Data of a write transfer; false when the device refused a byte (NACK).
  virtual bool receive(UINT8 address, const UINT8* data, int length) = 0;
  // Data of a read transfer.
  virtual void transmit(UINT8 address, UINT8* data, int length) = 0;
};

}  // namespace sim
