/*
 * Hands out space from one block by moving a single offset, nextFree. Allocation and in-place
 * resizing both end in allocAt, which checks the new end before it moves the offset; resizing and
 * release first turn the caller's pointer into an offset through offsetOf. scpi_memInit has to run
 * first, since the others read their limits from the record it writes.
 */
#include "framework/scpi/arena.h"

namespace {
constexpr uint32_t kHeader = sizeof(Scpi_Arena);

inline char* base(Scpi_Arena* a) { return reinterpret_cast<char*>(a); }
inline uint32_t round4(uint32_t n) { return (n + 3u) & ~3u; }

// Offset of `p` inside the arena, or UINT32_MAX when it lies outside the usable part.
uint32_t offsetOf(const void* p, Scpi_Arena* a) {
  const char* c = static_cast<const char*>(p);
  if (c < base(a) + kHeader || c > base(a) + a->lastByte + 1) return UINT32_MAX;
  return static_cast<uint32_t>(c - base(a));
}

void* allocAt(uint32_t start, uint32_t size, Scpi_Arena* a) {
  // round4 would wrap near the 32-bit limit: 0xFFFFFFFF comes out as 0 and would look like a fit.
  if (size > 0xFFFF0000u) return nullptr;
  uint64_t end = static_cast<uint64_t>(start) + round4(size);
  if (end > a->lastByte) return nullptr;  // the new next free may not pass the last byte
  a->nextFree = static_cast<uint32_t>(end);
  return base(a) + start;
}
}  // namespace

int scpi_memInit(void* block, uint32_t size, Scpi_Arena** arena) {
  if (block == nullptr || arena == nullptr || size < kHeader + 4) return -1;
  auto* a = static_cast<Scpi_Arena*>(block);
  a->nextFree = kHeader;
  a->lastByte = (size & ~3u) - 1;
  *arena = a;
  return 0;
}

void* scpi_memAlloc(uint32_t size, Scpi_Arena* arena) {
  if (arena == nullptr) return nullptr;
  return allocAt(arena->nextFree, size, arena);
}

void* scpi_memAllocAligned(uint32_t size, Scpi_Arena* arena) {
  if (arena == nullptr) return nullptr;
  uintptr_t at = reinterpret_cast<uintptr_t>(base(arena)) + arena->nextFree;
  // The padding follows the real address, not the offset: an address ending in 4 gets 4 bytes, and
  // the outer mask turns 8 into 0 for an aligned one.
  uint32_t pad = static_cast<uint32_t>((8 - (at & 7)) & 7);
  uint32_t start = arena->nextFree + pad;
  if (start > arena->lastByte) return nullptr;
  return allocAt(start, size, arena);
}

void* scpi_memAllocMax(uint32_t* size, Scpi_Arena* arena) {
  if (arena == nullptr) return nullptr;
  if (size) *size = arena->nextFree <= arena->lastByte ? arena->lastByte - arena->nextFree + 1 : 0;
  return base(arena) + arena->nextFree;
}

void* scpi_memReAlloc(void* address, uint32_t newSize, Scpi_Arena* arena) {
  if (arena == nullptr) return nullptr;
  uint32_t start = offsetOf(address, arena);
  // An address equal to nextFree passes, which is how space seen through scpi_memAllocMax gets
  // claimed.
  if (start == UINT32_MAX || start > arena->nextFree) return nullptr;
  return allocAt(start, newSize, arena);
}

void* scpi_memMark(Scpi_Arena* arena) {
  return arena ? base(arena) + arena->nextFree : nullptr;
}

void scpi_memRelease(void* mark, Scpi_Arena* arena) {
  if (arena == nullptr) return;
  uint32_t at = offsetOf(mark, arena);
  if (at != UINT32_MAX && at <= arena->nextFree) arena->nextFree = at;
}
