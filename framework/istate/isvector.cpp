// The instrument-state vector.
#include "framework/istate/isvector.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "framework/happenings.h"
#include "framework/memmgr.h"
#include "framework/oswrap.h"
#include "framework/savrcl.h"

// Gives typed access to state blocks that descriptors lay out, notifies changes, and saves and
// recalls the blocks as images. is_open builds a handle from isvTemplate and isv_start fills
// h->blocks; while a slot there is null, blockMemory gives null and element access fails. Get and
// set pass through checkedElement, copy and reset through copyElement, and the locked forms wrap
// those same functions in underLock. Preset, save and recall walk blocks with forEachBlock and
// work on raw bytes, bypassing accessors and change notification. isv_close undoes isv_start as
// well as a half-finished is_open.
const char isv_ident[] = "@(#)NOX Rev: 4.05.02; Isvector Rev 3.10";

Is_Handle* istateHandle = nullptr;

namespace {

// nox_versionNumber turns this text into the number that the version slot reports and is_open
// passes on: "3.10" gives 310.
const char isvRevision[] = "3.10";
// Written at the head of a region image. A recall compares only the hundreds, so values from 300
// to 399 accept each other's images.
constexpr uint16_t IMAGE_VERSION = 310;

int isv_version(void*) { return nox_versionNumber(isvRevision); }

// ---- blocks and regions ----

// Index of the block in the block table, or -1.
int blockIndex(const Is_Handle* h, const Is_GroupStruct* block) {
  if (!block) return -1;
  // blockNumber is a position within one node, so the entries of the nodes already passed are
  // added: block 1 of a node that follows a node of 8 gets index 9.
  int before = 0;
  for (const Is_RegionStruct* node = &h->info->blockList; node; node = node->next) {
    // The count is tested before the array is indexed. The pointer must match too, so a copy of a
    // block with the same number is not taken for the table's own.
    if (node->count > block->blockNumber && node->blocks &&
        node->blocks[block->blockNumber] == block) {
      const int index = before + block->blockNumber;
      // h->blocks is sized by blockCount, so an index at or past that count is refused rather than
      // used.
      return index < h->info->blockCount ? index : -1;
    }
    before += node->count;
  }
  return -1;
}

// Calls f(block) for every block of the region (null: the block list) until f gives non-OK.
template <class F>
HapCode forEachBlock(const Is_Handle* h, const Is_RegionStruct* region, F f) {
  if (!region) region = &h->info->blockList;
  for (const Is_RegionStruct* node = region; node; node = node->next) {
    if (!node->blocks) continue;
    // A null entry ends this node early, but the walk goes on with the next node.
    for (uint16_t i = 0; i < node->count && node->blocks[i]; ++i) {
      const HapCode rc = f(node->blocks[i]);
      if (rc != hap_OK) return rc;
    }
  }
  return hap_OK;
}

// Memory of an allocated block, or null.
unsigned char* blockMemory(const Is_Handle* h, const Is_GroupStruct* block) {
  // One null result covers a block foreign to the table and a block that isv_start has not yet
  // allocated.
  const int index = blockIndex(h, block);
  if (index < 0 || !h->blocks) return nullptr;
  return static_cast<unsigned char*>(h->blocks[index]);
}

// ---- parameters ----

int isKnownImpl(const Is_Handle* h, const Is_IdStruct* d) {
  if (!h || !d) return 0;
  for (const Is_ParmTable* node = h->info->parms; node; node = node->next) {
    // The lookup is by id and does not compare d with the table entry. A copied descriptor passes
    // here; one that points to a foreign block is stopped later, in blockIndex.
    if (node->count > d->id && node->parms && node->parms[d->id]) return 1;
  }
  return 0;
}

// Address of element e of d in `base` (block memory or defaults image), or null when the element
// lies outside the parameter or the block.
unsigned char* elementAddress(unsigned char* base, const Is_IdStruct* d, int32_t e) {
  if (!base || e < 0 || e >= is_elementCount(d)) return nullptr;
  // Worked in 64 bits so that a large size or element does not wrap and slip under the block size.
  // For offset 16, size 8 and element 3 the end is 16 + 8 * 4 = 48, which fits a block of 48 bytes
  // but not one of 47.
  const uint64_t end = uint64_t(d->offset) + uint64_t(d->size) * (uint64_t(e) + 1);
  if (end > d->block->size) return nullptr;
  return base + d->offset + size_t(d->size) * size_t(e);
}

// Checks shared by get and set: element address in block memory, or null.
unsigned char* checkedElement(Is_Handle* h, const Is_IdStruct* d, int32_t e, uint8_t type) {
  if (!h || !d || !d->block) return nullptr;
  // The type must match exactly: nox_I16 is refused for a nox_U16 parameter though the sizes
  // agree.
  if (!isKnownImpl(h, d) || d->type != type) return nullptr;
  return elementAddress(blockMemory(h, d->block), d, e);
}

// The block's own signal runs before the registered callback, and either may be absent. A callback
// that sets a plain parameter enters this function again, since such a set always counts as a
// change.
void notifyChange(Is_Handle* h, const Is_IdStruct* d) {
  if (d->block && d->block->signal) d->block->signal(h, d);
  if (h->changeCallback) h->changeCallback(h, d, h->changeArgument);
}

// Takes the place of a missing callback, both in isvTemplate and when null is registered.
void noChangeCallback(Is_Handle*, const Is_IdStruct*, void*) {}

HapCode isv_set(Is_Handle* h, const Is_IdStruct* d, const void* value, int32_t e, uint8_t type) {
  unsigned char* address = checkedElement(h, d, e, type);
  if (!address || !value) return hap_fail;
  // Starting at 1 makes every plain write a change, even one that stores the same value. An
  // accessor gets the flag's address and can clear it to suppress the notification.
  uint8_t changed = 1;
  HapCode rc = hap_OK;
  if (d->kind == IS_KIND_ACCESSOR) {
    if (!d->set) return hap_fail;
    // The accessor is handed the checked address and does the storing itself; nothing here writes
    // the element for it.
    rc = d->set(h, h->cargo, d, d->id, d->type, d->size, e, address, value, &changed);
  } else {
    // memmove lets value point into block memory, even where it overlaps the element.
    std::memmove(address, value, d->size);
  }
  if (changed == 1) notifyChange(h, d);
  return rc;
}

HapCode isv_get(Is_Handle* h, const Is_IdStruct* d, void* out, int32_t e, uint8_t type) {
  unsigned char* address = checkedElement(h, d, e, type);
  if (!address || !out) return hap_fail;
  if (d->kind == IS_KIND_ACCESSOR) {
    if (!d->get) return hap_fail;
    return d->get(h, h->cargo, d, d->id, d->type, d->size, e, address, out, 1);
  }
  std::memmove(out, address, d->size);
  return hap_OK;
}

// Copy of src element s (from block memory, or from the defaults image when fromDefaults) over
// dst element de.
HapCode copyElement(Is_Handle* h, const Is_IdStruct* dst, int32_t de, const Is_IdStruct* src,
                    int32_t s, bool fromDefaults) {
  if (!h || !dst || !src || !dst->block || !src->block) return hap_fail;
  if (!isKnownImpl(h, dst) || !isKnownImpl(h, src) || dst->type != src->type) return hap_fail;
  // Each side is checked against its own descriptor and block, so a bad element on either side
  // stops the copy before anything is written.
  unsigned char* to = elementAddress(blockMemory(h, dst->block), dst, de);
  // A defaults image has the layout of its block, so elementAddress works on either. The cast only
  // suits that function's parameter; the bytes are used through a const pointer.
  unsigned char* srcBase =
      fromDefaults ? static_cast<unsigned char*>(const_cast<void*>(src->block->defaults))
                   : blockMemory(h, src->block);
  const unsigned char* from = elementAddress(srcBase, src, s);
  if (!to || !from) return hap_fail;
  // Texts of different field sizes are copied through a bounded, terminated copy of the source so
  // nothing is read past the source element; other values must have the same size.
  std::vector<unsigned char> bounded;
  if (dst->size != src->size) {
    if (dst->type != nox_STRING) return hap_fail;
    // Sized for the larger field plus one zero byte: a 15-byte source for a 64-byte destination
    // gets 65 bytes, so reading 64 from it stays inside and finds zeros after the text.
    bounded.assign(std::max(dst->size, src->size) + 1, 0);
    // strnlen stops at src->size when the field holds no NUL, so the copy does not run on into the
    // neighbouring element.
    std::memcpy(bounded.data(), from, strnlen(reinterpret_cast<const char*>(from), src->size));
    from = bounded.data();
  }
  uint8_t changed = 1;
  HapCode rc = hap_OK;
  // The copy function serves only a pair of accessors. When either side is plain, the raw bytes
  // are moved and the change is always notified.
  if (dst->kind == IS_KIND_ACCESSOR && src->kind == IS_KIND_ACCESSOR) {
    if (!h->copyFunction) return hap_fail;
    rc = h->copyFunction(h, h->cargo, h->copyArgument, fromDefaults ? 0 : 1, dst, dst->id,
                         dst->type, dst->size, de, to, src, src->id, src->type, src->size, s,
                         from, &changed);
  } else {
    std::memmove(to, from, dst->size);
  }
  if (changed == 1) notifyChange(h, dst);
  return rc;
}

HapCode isv_copy(Is_Handle* h, const Is_IdStruct* dst, int32_t de, const Is_IdStruct* src,
                 int32_t s) {
  return copyElement(h, dst, de, src, s, false);
}

HapCode isv_reset(Is_Handle* h, const Is_IdStruct* d, int32_t e) {
  // Source and destination are the same element and only the base differs, so a reset shares the
  // checks and the notification of a copy.
  return copyElement(h, d, e, d, e, true);
}

// ---- locking ----

Os_LockingSemaphore* isv_getLock(Is_Handle* h) { return h ? h->lockSem : nullptr; }

HapCode isv_lock(Is_Handle* h) {
  if (!h || !h->lockSem) return hap_fail;
  return os_lockSemaphore(h->lockSem) ? hap_fail : hap_OK;
}

HapCode isv_unlock(Is_Handle* h) {
  if (!h || !h->lockSem) return hap_fail;
  return os_unlockSemaphore(h->lockSem) ? hap_fail : hap_OK;
}

template <class F>
HapCode underLock(Is_Handle* h, F f) {
  if (!h) return hap_fail;
  Os_LockingSemaphore* lk = h->getLock(h);
  if (!lk || os_lockSemaphore(lk)) return hap_fail;
  // f runs with the lock held, its change notification included. It must return normally, because
  // the unlock is a plain statement after it.
  const HapCode rc = f();
  os_unlockSemaphore(lk);
  return rc;
}

HapCode isv_lockedSet(Is_Handle* h, const Is_IdStruct* d, const void* v, int32_t e, uint8_t t) {
  return underLock(h, [&] { return isv_set(h, d, v, e, t); });
}
HapCode isv_lockedGet(Is_Handle* h, const Is_IdStruct* d, void* o, int32_t e, uint8_t t) {
  return underLock(h, [&] { return isv_get(h, d, o, e, t); });
}
HapCode isv_lockedCopy(Is_Handle* h, const Is_IdStruct* dst, int32_t de, const Is_IdStruct* src,
                       int32_t s) {
  return underLock(h, [&] { return isv_copy(h, dst, de, src, s); });
}
HapCode isv_lockedReset(Is_Handle* h, const Is_IdStruct* d, int32_t e) {
  return underLock(h, [&] { return isv_reset(h, d, e); });
}

// ---- indexing ----

int32_t isv_indexFromSuffixes(Is_Handle* h, const Is_IdStruct* d, const uint16_t* suffixes) {
  if (!h) return -1;
  // A scalar, or a call without suffixes, means element 0, so the caller need not know whether the
  // parameter has dimensions.
  if (!d || !d->dims || !suffixes) return 0;
  int64_t element = 0;
  for (uint16_t i = 0; i < d->dims->count; ++i) {
    const Is_Dim& dim = d->dims->dim[i];
    // Each suffix is tested against its own dimension, since the sum alone can look valid. In a 2
    // by 4 parameter {1, 5} would give 0 * 4 + 4 * 1 = 4, an element of the other row.
    if (suffixes[i] < 1 || int32_t(suffixes[i]) > dim.extent) return -1;
    // With strides 4 and 1, suffixes {2, 3} give 1 * 4 + 2 * 1 = 6.
    element += int64_t(suffixes[i] - 1) * dim.stride;
  }
  return element <= INT32_MAX ? int32_t(element) : -1;
}

int32_t isv_indexFromIndices(Is_Handle* h, const Is_IdStruct* d, int count, ...) {
  // Unlike isv_indexFromSuffixes, a scalar gives -1 here, as it has no dimension record to match
  // count against.
  if (!h || !d || !d->dims || count != d->dims->count) return -1;
  va_list args;
  va_start(args, count);
  int64_t element = 0;
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    const int index = va_arg(args, int);
    const Is_Dim& dim = d->dims->dim[i];
    // A bad index is only remembered, so the loop finishes and va_end is still reached.
    if (index < 0 || index >= dim.extent) ok = false;
    element += int64_t(index) * dim.stride;
  }
  va_end(args);
  return ok && element <= INT32_MAX ? int32_t(element) : -1;
}

// ---- small queries ----

void isv_signal(Is_Handle* h, const Is_IdStruct* d) {
  if (h && d) notifyChange(h, d);
}

uint32_t isv_size(Is_Handle*, const Is_IdStruct* d) { return d ? d->size : 0; }

uint8_t isv_dataType(Is_Handle*, const Is_IdStruct* d) { return d ? d->type : 255; }

int isv_isKnown(Is_Handle* h, const Is_IdStruct* d) { return isKnownImpl(h, d); }

HapCode isv_readBlock(Is_Handle* h, const Is_GroupStruct* block, void* destination) {
  if (!h || !block || !destination) return hap_fail;
  const unsigned char* memory = blockMemory(h, block);
  if (!memory) return hap_fail;
  // The block is copied whole and in host order, so destination needs room for block->size bytes.
  std::memcpy(destination, memory, block->size);
  return hap_OK;
}

// ---- names ----

HapCode isv_registerFunction(Is_Handle* h, const char* name, Nox_Function f, void* argument) {
  if (!h || !name) return hap_fail;
  if (std::strcmp(name, "istateSignal") == 0) {
    // After null is registered, isv_getFunction returns noChangeCallback and not null.
    h->changeCallback = f ? reinterpret_cast<Is_ChangeCallback>(f) : noChangeCallback;
    h->changeArgument = argument;
    return hap_OK;
  }
  if (std::strcmp(name, "istateCopy") == 0) {
    // Null is stored as given; copyElement then refuses copies and resets of accessor parameters.
    h->copyFunction = reinterpret_cast<Is_CopyFunction>(f);
    h->copyArgument = argument;
    return hap_OK;
  }
  return hap_fail;
}

Nox_Function isv_getFunction(Is_Handle* h, const char* name, void** argumentOut) {
  if (!h || !name) return nullptr;
  if (std::strcmp(name, "istateSignal") == 0) {
    if (argumentOut) *argumentOut = h->changeArgument;
    return reinterpret_cast<Nox_Function>(h->changeCallback);
  }
  if (std::strcmp(name, "istateCopy") == 0) {
    if (argumentOut) *argumentOut = h->copyArgument;
    return reinterpret_cast<Nox_Function>(h->copyFunction);
  }
  return nullptr;
}

HapCode isv_registerHandle(Is_Handle* h, const char* name, void* handle) {
  if (!h || !name) return hap_fail;
  // Tested before the group names, and null is accepted here to clear the cargo, while a group
  // manager must not be null.
  if (std::strcmp(name, "cargo") == 0) {
    h->cargo = handle;
    return hap_OK;
  }
  if (!handle) return hap_fail;
  bool matched = false;
  for (uint16_t g = 0; g < h->info->groupCount; ++g) {
    const char* groupName = h->info->groupNames ? h->info->groupNames[g] : nullptr;
    if (groupName && std::strcmp(groupName, name) == 0) {
      // The loop goes on after a match, so groups that share a name all get this manager. Keep it
      // registered from isv_start to isv_close, which releases each block through whichever
      // manager is in the slot then.
      h->groupMgrs[g] = static_cast<MemMgr*>(handle);
      matched = true;
    }
  }
  return matched ? hap_OK : hap_fail;
}

void* isv_getHandle(Is_Handle* h, const char* name) {
  if (!h || !name) return nullptr;
  if (std::strcmp(name, "cargo") == 0) return h->cargo;
  for (uint16_t g = 0; g < h->info->groupCount; ++g) {
    const char* groupName = h->info->groupNames ? h->info->groupNames[g] : nullptr;
    if (groupName && std::strcmp(groupName, name) == 0) return h->groupMgrs[g];
  }
  return nullptr;
}

// ---- start and init ----

HapCode isv_start(Is_Handle* h) {
  if (!h) return hap_fail;
  if (h->info->debugPrint) h->info->debugPrint(h->info->debugArgument, "handle group array");
  // On failure the blocks already allocated stay in h->blocks, so a later start, once the missing
  // manager is registered, goes on from there.
  return forEachBlock(h, nullptr, [h](const Is_GroupStruct* block) -> HapCode {
    const int index = blockIndex(h, block);
    if (index < 0 || block->group >= h->info->groupCount) return hap_fail;
    if (h->blocks[index]) return hap_OK;  // a second start keeps what the first took
    MemMgr* mm = h->groupMgrs[block->group];
    if (!mm) return hap_fail;
    void* memory = mm->allocate(mm, block->size);
    if (!memory) return hap_fail;
    h->blocks[index] = memory;
    if (h->info->debugPrint) h->info->debugPrint(h->info->debugArgument, "\t%x", memory);
    return hap_OK;
  });
}

HapCode isv_init(Is_Handle* h, const Is_RegionStruct* region, int reserved) {
  if (!h || reserved != 0) return hap_fail;
  // Every block of the region must be there before any is preset.
  HapCode rc = forEachBlock(h, region, [h](const Is_GroupStruct* block) -> HapCode {
    return blockMemory(h, block) && block->defaults ? hap_OK : hap_fail;
  });
  if (rc != hap_OK) return rc;
  return forEachBlock(h, region, [h](const Is_GroupStruct* block) -> HapCode {
    std::memcpy(blockMemory(h, block), block->defaults, block->size);
    return hap_OK;
  });
}

// ---- region images ----

void swap16(unsigned char* p) { std::swap(p[0], p[1]); }
void swap32(unsigned char* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}
void swap64(unsigned char* p) {
  for (int i = 0; i < 4; ++i) std::swap(p[i], p[7 - i]);
}

// Converts a copy of a block between host order and the image's big-endian order, element by
// element as the block's descriptors lay it out (the conversion is its own inverse).
void swapBlock(const Is_Handle* h, const Is_GroupStruct* block, unsigned char* bytes) {
  if constexpr (std::endian::native == std::endian::big) return;
  for (const Is_ParmTable* node = h->info->parms; node; node = node->next) {
    for (uint16_t i = 0; i < node->count; ++i) {
      const Is_IdStruct* d = node->parms ? node->parms[i] : nullptr;
      if (!d || d->block != block) continue;
      const uint64_t count = uint64_t(is_elementCount(d));
      // A parameter that would reach past the block is left unswapped as a whole, since bytes
      // holds only block->size bytes.
      if (uint64_t(d->offset) + uint64_t(d->size) * count > block->size) continue;
      for (uint64_t e = 0; e < count; ++e) {
        unsigned char* p = bytes + d->offset + d->size * e;
        switch (d->type) {
          case nox_I16:
          case nox_U16:
            // The swap functions turn a fixed number of bytes, so a field whose size differs from
            // its type's is left as it stands.
            if (d->size == 2) swap16(p);
            break;
          case nox_I32:
          case nox_U32:
          case nox_F32:
          case nox_ENUM:
            if (d->size == 4) swap32(p);
            break;
          case nox_F64:
            if (d->size == 8) swap64(p);
            break;
          case nox_I64:
          case nox_U64:  // Nox_Int64: two 32-bit words, high word first
            if (d->size == 8) {
              // Only the bytes within each word are turned, as the word order is already the
              // image's. Words 0x01020304 and 0x05060708 lie on a little-endian host as 04 03 02
              // 01 08 07 06 05 and come out as 01 to 08.
              swap32(p);
              swap32(p + 4);
            }
            break;
          default:
            break;
        }
      }
    }
  }
}

// Applying it twice with the same bytes restores the original, so save and recall share it: 0x15
// with default 0x11 gives 0x04, and 0x04 with 0x11 gives 0x15 again.
void exclusiveOr(unsigned char* bytes, const void* with, uint32_t size) {
  const unsigned char* w = static_cast<const unsigned char*>(with);
  for (uint32_t i = 0; i < size; ++i) bytes[i] ^= w[i];
}

HapCode regionSaveImpl(Is_Handle* h, const Is_RegionStruct* region, SavRcl_Handle* r,
                       int reserved, bool delta) {
  if (!h || !r || reserved != 0) return hap_fail;
  // One buffer as large as the largest block serves each block in turn. The walk that finds this
  // size also refuses a region with an unallocated block before anything is written.
  uint32_t largest = 0;
  HapCode rc = forEachBlock(h, region, [&](const Is_GroupStruct* block) -> HapCode {
    if (!blockMemory(h, block) || (delta && !block->defaults)) return hap_fail;
    if (block->size > largest) largest = block->size;
    return hap_OK;
  });
  if (rc != hap_OK) return rc;
  // The extra byte keeps the request above zero for a region without blocks.
  unsigned char* scratch = static_cast<unsigned char*>(h->memMgr->allocate(h->memMgr, largest + 1));
  if (!scratch) return hap_outOfMemory;

  r->writeU16(r, IMAGE_VERSION);
  rc = r->status(r);
  if (rc == hap_OK) {
    r->writeU16(r, uint16_t(reserved));
    rc = r->status(r);
  }
  if (rc == hap_OK) {
    rc = forEachBlock(h, region, [&](const Is_GroupStruct* block) -> HapCode {
      std::memcpy(scratch, blockMemory(h, block), block->size);
      // The defaults are in host order, so this must come before the swap; a recall swaps first
      // and then applies the defaults.
      if (delta) exclusiveOr(scratch, block->defaults, block->size);
      swapBlock(h, block, scratch);
      if (delta) {
        r->writePackedItem(r, scratch, block->size);
      } else {
        r->writeItem(r, scratch, block->size);
      }
      return r->status(r);
    });
  }
  h->memMgr->release(h->memMgr, scratch);
  return rc;
}

HapCode regionRecallImpl(Is_Handle* h, const Is_RegionStruct* region, SavRcl_Handle* r,
                         bool delta) {
  if (!h || !r) return hap_fail;
  uint64_t total = 0;
  HapCode rc = forEachBlock(h, region, [&](const Is_GroupStruct* block) -> HapCode {
    if (!blockMemory(h, block) || (delta && !block->defaults)) return hap_fail;
    total += block->size;
    return hap_OK;
  });
  if (rc != hap_OK) return rc;
  // Keeps total + 1 within 32 bits, so the running offset into scratch cannot wrap.
  if (total > UINT32_MAX - 1) return hap_fail;

  uint16_t version = r->readU16(r);
  if ((rc = r->status(r)) != hap_OK) return rc;
  if (version == 0) version = IMAGE_VERSION;
  // Only the hundreds must agree: 320 - 20 = 300 matches 310 - 10 and passes, while 420 gives 400
  // and is refused.
  if (version - version % 100 != IMAGE_VERSION - IMAGE_VERSION % 100) return hap_systemError;
  // Read only to move past it; its value is not examined.
  r->readU16(r);
  if ((rc = r->status(r)) != hap_OK) return rc;

  // Every block is read into scratch, whole and of its size, before any block changes.
  unsigned char* scratch =
      static_cast<unsigned char*>(h->memMgr->allocate(h->memMgr, size_t(total) + 1));
  if (!scratch) return hap_outOfMemory;
  uint32_t at = 0;
  rc = forEachBlock(h, region, [&](const Is_GroupStruct* block) -> HapCode {
    // An item of another length is refused before it is read, because this block's place in
    // scratch is exactly block->size bytes.
    if (r->peekItemLength(r) != block->size) return hap_fail;
    HapCode st = r->status(r);
    if (st != hap_OK) return st;
    const uint32_t got = delta ? r->readPackedItem(r, scratch + at, block->size)
                               : r->readItem(r, scratch + at, block->size);
    if ((st = r->status(r)) != hap_OK) return st;
    if (got != block->size) return hap_fail;
    at += block->size;
    return hap_OK;
  });
  if (rc == hap_OK) {
    // Other tasks read the state under its lock while the blocks change.
    os_lockSemaphore(h->lockSem);
    // The second walk takes the blocks in the same order, so each is found at its offset again:
    // blocks of 1872 and 1224 bytes lie at 0 and 1872.
    at = 0;
    forEachBlock(h, region, [&](const Is_GroupStruct* block) -> HapCode {
      unsigned char* bytes = scratch + at;
      swapBlock(h, block, bytes);
      if (delta) exclusiveOr(bytes, block->defaults, block->size);
      std::memcpy(blockMemory(h, block), bytes, block->size);
      at += block->size;
      return hap_OK;
    });
    os_unlockSemaphore(h->lockSem);
  }
  h->memMgr->release(h->memMgr, scratch);
  return rc;
}

HapCode isv_regionSave(Is_Handle* h, const Is_RegionStruct* region, SavRcl_Handle* r,
                       int reserved) {
  return regionSaveImpl(h, region, r, reserved, false);
}
HapCode isv_regionSaveDelta(Is_Handle* h, const Is_RegionStruct* region, SavRcl_Handle* r,
                            int reserved) {
  return regionSaveImpl(h, region, r, reserved, true);
}
HapCode isv_regionRecall(Is_Handle* h, const Is_RegionStruct* region, SavRcl_Handle* r) {
  return regionRecallImpl(h, region, r, false);
}
HapCode isv_regionRecallDelta(Is_Handle* h, const Is_RegionStruct* region, SavRcl_Handle* r) {
  return regionRecallImpl(h, region, r, true);
}

// ---- close ----

HapCode isv_close(void* handle) {
  Is_Handle* h = static_cast<Is_Handle*>(handle);
  if (!h) return hap_fail;
  // Kept apart from h, because h itself is the last thing released through it.
  MemMgr* mm = h->memMgr;
  if (h->lockSem) os_deleteSemaphore(mm, h->lockSem);
  if (h->blocks) {
    forEachBlock(h, nullptr, [h](const Is_GroupStruct* block) -> HapCode {
      const int index = blockIndex(h, block);
      // A slot is empty where isv_start did not get that far. After a failed open all slots are
      // empty, so h->groupMgrs, which may then be null, is not touched below.
      if (index < 0 || !h->blocks[index]) return hap_OK;
      MemMgr* owner = block->group < h->info->groupCount ? h->groupMgrs[block->group] : nullptr;
      if (owner) owner->release(owner, h->blocks[index]);
      h->blocks[index] = nullptr;
      return hap_OK;
    });
    mm->release(mm, h->blocks);
  }
  if (h->groupMgrs) mm->release(mm, h->groupMgrs);
  mm->release(mm, h);
  return hap_OK;
}

// Initialisers match the members of Is_Handle by position. Neighbours such as isv_set and
// isv_lockedSet have the same type, so exchanging them would still compile.
const Is_Handle isvTemplate = {
    NOX_HEAD(isv_version, isv_close),
    isv_set,
    isv_lockedSet,
    isv_get,
    isv_lockedGet,
    isv_copy,
    isv_lockedCopy,
    isv_indexFromSuffixes,
    isv_signal,
    isv_lock,
    isv_unlock,
    isv_size,
    isv_getLock,
    isv_readBlock,
    isv_indexFromIndices,
    isv_isKnown,
    isv_start,
    isv_init,
    isv_regionSave,
    isv_regionRecall,
    isv_registerFunction,
    isv_getFunction,
    isv_dataType,
    isv_registerHandle,
    isv_getHandle,
    isv_regionSaveDelta,
    isv_regionRecallDelta,
    isv_reset,
    isv_lockedReset,
    {nox_notSupported, nox_notSupported, nox_notSupported, nox_notSupported, nox_notSupported,
     nox_notSupported, nox_notSupported, nox_notSupported},
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    noChangeCallback,
    nullptr,
    isv_stdCopy,
    nullptr,
    nullptr,
};

}  // namespace

Is_Handle* is_open(MemMgr* memMgr, const Is_Info* info) {
  Is_Handle* h = nox_openModule(memMgr, info, isv_version(nullptr), isvTemplate);
  if (!h) return nullptr;
  // Set before the allocations, because isv_close reads info and memMgr when one of them fails.
  // Only the pointer is kept, so the table must outlive the handle.
  h->info = info;
  h->memMgr = memMgr;
  h->blocks = static_cast<void**>(memMgr->allocate(memMgr, sizeof(void*) * (info->blockCount + 1)));
  h->groupMgrs =
      static_cast<MemMgr**>(memMgr->allocate(memMgr, sizeof(MemMgr*) * (info->groupCount + 1)));
  // Null marks a block as not allocated. The clearing comes before the check below because
  // isv_close walks these slots even in a half-built handle.
  if (h->blocks) std::memset(h->blocks, 0, sizeof(void*) * (info->blockCount + 1));
  if (h->groupMgrs) std::memset(h->groupMgrs, 0, sizeof(MemMgr*) * (info->groupCount + 1));
  h->lockSem = os_createLockingSemaphore(memMgr, "isLk");
  if (!h->blocks || !h->groupMgrs || !h->lockSem) {
    isv_close(h);
    return nullptr;
  }
  return h;
}
