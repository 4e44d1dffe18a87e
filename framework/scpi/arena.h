// The parser arena: one fixed block per parser object used as a stack. Allocation bumps the
// next-free position, a mark saves it and a release returns to a mark, dropping every later
// allocation at once. There is no freeing of single allocations and no lock: an arena belongs
// to the one connection task that owns its parser.
//
// The arena record is the block's first 8 bytes (next free and last usable byte, as offsets from
// the block start, so the record is the same size on every host); allocations follow it.
// Sizes are rounded up to multiples of 4. scpi_memAllocAligned also starts its allocation on an
// 8-byte boundary: records that hold pointers or doubles are taken with it.
#pragma once
#include <cstddef>
#include <cstdint>

struct Scpi_Arena {
  uint32_t nextFree;  // offset of the next free byte
  uint32_t lastByte;  // offset of the last usable byte
};

// Sets up the arena over `block` (at least 8 bytes; the usable end is the size rounded down to a
// multiple of 4). *arena becomes the block itself. Returns 0, or -1 for a null or too-small block.
int scpi_memInit(void* block, uint32_t size, Scpi_Arena** arena);
// `size` bytes (rounded up to 4), or null with nothing changed when they do not fit before the
// last byte.
void* scpi_memAlloc(uint32_t size, Scpi_Arena* arena);
// As scpi_memAlloc, but the allocation starts on an 8-byte boundary.
void* scpi_memAllocAligned(uint32_t size, Scpi_Arena* arena);
// The next free address, not reserved; *size gets the bytes from there up to and including the
// last byte. Grow into it with scpi_memReAlloc.
void* scpi_memAllocMax(uint32_t* size, Scpi_Arena* arena);
// Resizes the most recent allocation at `address` in place (it must be the last one made).
// Returns address, or null with nothing changed when the new size does not fit.
void* scpi_memReAlloc(void* address, uint32_t newSize, Scpi_Arena* arena);
// The current next-free address.
void* scpi_memMark(Scpi_Arena* arena);
// Frees everything allocated after `mark` (a value scpi_memMark returned for this arena).
void scpi_memRelease(void* mark, Scpi_Arena* arena);
