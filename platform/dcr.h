// Device-control registers: the processor's second register space, reached by number (0..1023)
// with one move to or from a register, never through the bus.
//
// An on-chip unit (a simulated device) claims a range of numbers as a device claims bus
// addresses; every access to a claimed number goes to that unit, synchronously, in the calling
// task or interrupt context. A number no unit claims is a plain 32-bit register: it keeps what
// was written, so set-up sequences that read, change and write it back keep their effect.
// Numbers outside 0..1023 read 0 and ignore writes.
//
// All calls are thread-safe and callable from interrupt context.
#pragma once
#include "platform/vxtypes.h"

constexpr int DCR_COUNT = 1024;

// The register face of an on-chip unit. `dcrn` is the absolute register number. Called without
// any platform lock held; the unit serialises itself and may raise interrupts from inside.
class DcrDevice {
 public:
  virtual ~DcrDevice() = default;
  virtual UINT32 dcrRead(int dcrn) = 0;
  virtual void dcrWrite(int dcrn, UINT32 value) = 0;
};

// Claims [first, first + count). ERROR for an empty or out-of-range span or one that overlaps a
// claimed span. The unit is not owned and must outlive its claim; release it only when no access
// to it is in flight.
STATUS dcrClaim(int first, int count, DcrDevice* device, const char* name);
STATUS dcrRelease(int first);

// One move from or to a register.
UINT32 dcrRead(int dcrn);
void dcrWrite(int dcrn, UINT32 value);
