// The processor bus: every register and memory-mapped device is reached through these calls
// with its 32-bit physical address. An address range is served by the device mapped on it.
//
// Values are as the processor sees them: a 32-bit load returns the word the device presents at
// that address (the device decides its own byte lanes; a big-endian device presents its bytes
// most significant first, a PCI device behind the bridge presents little-endian words that the
// board's sysPci* accessors swap).
//
// An access to an address no device serves is a bus error: it is counted and reported through the
// bus-error hook (default: a line on stderr), a read returns all ones (0xFF, 0xFFFF, 0xFFFFFFFF)
// and a write changes nothing. No access ever reaches host memory.
//
// Devices update their state synchronously inside the access. Accesses may come from any task or
// from interrupt context; a device serialises itself.
#pragma once
#include "platform/vxtypes.h"
#include <cstddef>

// The bus face of a device. `offset` is relative to the base the device was mapped at; `width`
// is 1, 2 or 4 bytes. A device that does not decode an offset returns false and the access
// becomes a bus error.
class BusDevice {
 public:
  virtual ~BusDevice() = default;
  virtual bool busRead(UINT32 offset, int width, UINT32& value) = 0;
  virtual bool busWrite(UINT32 offset, int width, UINT32 value) = 0;
  // A burst of `count` units of `width` bytes from `offset`, moving on by the width when `step`
  // (a bus master's block move): the number of leading units the device decoded, the first
  // refused one and those after it untouched. By default one busRead/busWrite per unit; a
  // device may serve the burst under one lock.
  virtual size_t busReadBlock(UINT32 offset, int width, bool step, UINT32* values, size_t count);
  virtual size_t busWriteBlock(UINT32 offset, int width, bool step, const UINT32* values, size_t count);
};

// Maps a device on [base, base + size). ERROR if the range overlaps a mapped one, is empty or
// runs past 0xFFFFFFFF. The device is not owned and must outlive its mapping; a device is
// unmapped only when no access to it is in flight.
STATUS busMap(UINT32 base, UINT32 size, BusDevice* device, const char* name);
STATUS busUnmap(UINT32 base);

UINT8 busRead8(UINT32 address);
UINT16 busRead16(UINT32 address);
UINT32 busRead32(UINT32 address);
void busWrite8(UINT32 address, UINT8 value);
void busWrite16(UINT32 address, UINT16 value);
void busWrite32(UINT32 address, UINT32 value);

// Block moves: `count` units from `address` on, each unit at the next address (the Repeat forms:
// every unit at `address` itself, a FIFO port). Each device gets its units in one burst
// (BusDevice::busReadBlock/busWriteBlock); a block that runs across mappings is split at their
// edges. Values, bus errors and the order of the accesses are those of `count` single accesses:
// a unit no device serves, or one its device refuses, is a bus error (all ones read, nothing
// written) and the block goes on with the next unit.
void busReadBlock8(UINT32 address, UINT8* values, size_t count);
void busReadBlock16(UINT32 address, UINT16* values, size_t count);
void busReadBlock32(UINT32 address, UINT32* values, size_t count);
void busReadRepeat32(UINT32 address, UINT32* values, size_t count);
void busWriteBlock8(UINT32 address, const UINT8* values, size_t count);
void busWriteBlock16(UINT32 address, const UINT16* values, size_t count);
void busWriteBlock32(UINT32 address, const UINT32* values, size_t count);
void busWriteRepeat32(UINT32 address, const UINT32* values, size_t count);

// Bus errors since start (tests) and the hook that reports each one. The hook runs in the task
// (or interrupt context) that made the access; null restores the default report on stderr.
unsigned long busErrorCount();
using BusErrorHook = void (*)(UINT32 address, int width, bool write);
void busSetErrorHook(BusErrorHook hook);

// TRUE when one mapping covers all of [address, address + length); a remote peek or poke checks
// this before it touches the bus. A zero length is never mapped.
BOOL busIsMapped(UINT32 address, UINT32 length);

// The device whose one mapping covers all of [address, address + length), with the offset of
// `address` in it; null when none does. For a bus master moving a block (the DMA models): it
// calls the device itself for each unit, its transfer being the access in flight that keeps
// the device mapped, and repeats through busRead*/busWrite* an access the device refuses.
BusDevice* busDeviceAt(UINT32 address, UINT32 length, UINT32* offset);

// The board's plain I/O accessors: one access of that width, in the processor's byte order.
UINT8 sysInByte(UINT32 address);
UINT16 sysInWord(UINT32 address);
UINT32 sysInLong(UINT32 address);
void sysOutByte(UINT32 address, UINT8 value);
void sysOutWord(UINT32 address, UINT16 value);
void sysOutLong(UINT32 address, UINT32 value);
