// Bus memory: RAM with 32-bit bus addresses, for buffers that simulated DMA engines and bus
// masters reach. The firmware allocates a block and uses it through the host pointer; it hands
// the block's bus address to a device; the device reads and writes it with busMemRead and
// busMemWrite (or with ordinary bus accesses, which see the memory big-endian, as the
// processor does).
//
// The region is BUSMEM_BASE..BUSMEM_BASE + BUSMEM_SIZE - 1. Nothing outside a block is ever
// touched: a device access that leaves the region fails. Memory shared with a device is
// ordered by the caller (as caches are flushed and invalidated around DMA on the board).
// All calls are thread-safe and callable from interrupt context.
#pragma once
#include "platform/vxtypes.h"

#include <cstddef>

constexpr UINT32 BUSMEM_BASE = 0x01000000;
constexpr UINT32 BUSMEM_SIZE = 0x01000000;  // 16 MB

// Allocates `size` bytes (at least 1) aligned to `alignment` (a power of two, at least 16),
// zero-filled; null when the region is full or an argument is bad.
void* busMemAlloc(size_t size, size_t alignment = 32);
// Frees a block from busMemAlloc; null is ignored, anything else is refused (ERROR).
STATUS busMemFree(void* block);

// Bus address of a host pointer inside the region (any byte of a block), or 0xFFFFFFFF.
UINT32 busMemBusAddress(const void* pointer);
// Host pointer of [busAddress, busAddress + length) when it lies inside the region, else null.
void* busMemPointer(UINT32 busAddress, size_t length);

// Device side: copy between the region and a device's own buffer. ERROR (nothing copied) when
// the range leaves the region.
STATUS busMemRead(UINT32 busAddress, void* destination, size_t length);
STATUS busMemWrite(UINT32 busAddress, const void* source, size_t length);

// Bytes allocated now (tests).
size_t busMemInUse();
