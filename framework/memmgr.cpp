// The simple memory manager over the C heap, and the text check beside it.
#include "framework/memmgr.h"

#include <cstdlib>
#include <cstring>

// Offers the C heap through a table of function pointers that os_memMgrOpen itself allocates with
// malloc. The operations ignore the manager argument, except close, which frees the table and
// leaves blocks still in use allocated. Opening returns the new manager without storing it in
// memMgrHandle.
const char os_memMgrIdent[] = "@(#)NOX Rev: 4.05.02; simple memory manager Rev 3.20";

MemMgr* memMgrHandle = nullptr;

namespace {

int mm_version(MemMgr*) { return 0; }
void mm_close(MemMgr* mm) { std::free(mm); }
void* mm_allocate(MemMgr*, size_t size) { return std::malloc(size); }
void* mm_allocateZeroed(MemMgr*, size_t count, size_t size) { return std::calloc(count, size); }
void* mm_reallocate(MemMgr*, void* block, size_t size) { return std::realloc(block, size); }
void mm_release(MemMgr*, void* block) { std::free(block); }
void mm_idle(MemMgr*) {}
int mm_zero(MemMgr*) { return 0; }

}  // namespace

MemMgr* os_memMgrOpen() {
  auto* mm = static_cast<MemMgr*>(std::malloc(sizeof(MemMgr)));
  if (mm == nullptr) return nullptr;
  *mm = MemMgr{mm_version, mm_close,  mm_allocate, mm_allocateZeroed, mm_reallocate,
               mm_release, mm_idle,   mm_zero,     mm_zero,           nullptr};
  return mm;
}

int checkForIllegalCharacters(const char* text) {
  if (text == nullptr) return 0;
  // The search ends at the first listed character; an empty text has none and gives 0.
  return std::strpbrk(text, "\"*/:?<") != nullptr ? 1 : 0;
}
