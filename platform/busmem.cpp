// Bus memory: one lazily reserved region with a first-fit allocator, also mapped on the bus.
#include "platform/busmem.h"

#include "platform/bus.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

class Region : public BusDevice {
 public:
  Region() {
    mem_ = static_cast<UINT8*>(std::calloc(BUSMEM_SIZE, 1));
    if (mem_ == nullptr) std::abort();
    busMap(BUSMEM_BASE, BUSMEM_SIZE, this, "bus memory");
  }

  bool busRead(UINT32 offset, int width, UINT32& value) override {
    std::lock_guard lock(mutex);
    value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | mem_[offset + i];
    return true;
  }
  bool busWrite(UINT32 offset, int width, UINT32 value) override {
    std::lock_guard lock(mutex);
    for (int i = width - 1; i >= 0; --i, value >>= 8) mem_[offset + i] = static_cast<UINT8>(value);
    return true;
  }

  size_t busReadBlock(UINT32 offset, int width, bool step, UINT32* values, size_t count) override {
    std::lock_guard lock(mutex);
    const UINT32 stride = step ? static_cast<UINT32>(width) : 0;
    for (size_t n = 0; n < count; ++n, offset += stride) {
      UINT32 value = 0;
      for (int i = 0; i < width; ++i) value = (value << 8) | mem_[offset + i];
      values[n] = value;
    }
    return count;
  }
  size_t busWriteBlock(UINT32 offset, int width, bool step, const UINT32* values, size_t count) override {
    std::lock_guard lock(mutex);
    if (width == 4 && step) {  // consecutive words (a DMA into memory): big-endian, in one pass
      UINT8* p = mem_ + offset;
      for (size_t n = 0; n < count; ++n, p += 4) {
        const UINT32 v = values[n];
        p[0] = UINT8(v >> 24);
        p[1] = UINT8(v >> 16);
        p[2] = UINT8(v >> 8);
        p[3] = UINT8(v);
      }
      return count;
    }
    const UINT32 stride = step ? static_cast<UINT32>(width) : 0;
    for (size_t n = 0; n < count; ++n, offset += stride) {
      UINT32 value = values[n];
      for (int i = width - 1; i >= 0; --i, value >>= 8) mem_[offset + i] = static_cast<UINT8>(value);
    }
    return count;
  }

  bool inside(UINT32 busAddress, size_t length) const {
    return busAddress >= BUSMEM_BASE && length <= BUSMEM_SIZE &&
           busAddress - BUSMEM_BASE <= BUSMEM_SIZE - length;
  }
  UINT8* at(UINT32 busAddress) { return mem_ + (busAddress - BUSMEM_BASE); }
  UINT32 busOf(const void* p) const {
    const UINT8* b = static_cast<const UINT8*>(p);
    if (b < mem_ || b >= mem_ + BUSMEM_SIZE) return 0xFFFFFFFFu;
    return BUSMEM_BASE + static_cast<UINT32>(b - mem_);
  }

  std::mutex mutex;
  std::map<UINT32, UINT32> blocks;  // offset -> size
  size_t inUse = 0;

 private:
  UINT8* mem_;
};

// Never destroyed: device threads may still reach bus memory while the program's statics go.
Region& region() {
  static Region* const r = new Region;
  return *r;
}

}  // namespace

void* busMemAlloc(size_t size, size_t alignment) {
  if (size == 0 || size > BUSMEM_SIZE || alignment < 16 || alignment > BUSMEM_SIZE ||
      (alignment & (alignment - 1)) != 0)
    return nullptr;
  Region& r = region();
  std::lock_guard lock(r.mutex);
  UINT64 candidate = 0;
  for (auto& [offset, length] : r.blocks) {
    const UINT64 aligned = (candidate + alignment - 1) & ~UINT64{alignment - 1};
    if (aligned + size <= offset) break;
    candidate = UINT64{offset} + length;
  }
  candidate = (candidate + alignment - 1) & ~UINT64{alignment - 1};
  if (candidate + size > BUSMEM_SIZE) return nullptr;
  const UINT32 offset = static_cast<UINT32>(candidate);
  r.blocks.emplace(offset, static_cast<UINT32>(size));
  r.inUse += size;
  UINT8* p = r.at(BUSMEM_BASE + offset);
  std::memset(p, 0, size);
  return p;
}

STATUS busMemFree(void* block) {
  if (block == nullptr) return OK;
  Region& r = region();
  const UINT32 bus = r.busOf(block);
  std::lock_guard lock(r.mutex);
  if (bus == 0xFFFFFFFFu) return ERROR;
  auto it = r.blocks.find(bus - BUSMEM_BASE);
  if (it == r.blocks.end()) return ERROR;
  r.inUse -= it->second;
  r.blocks.erase(it);
  return OK;
}

UINT32 busMemBusAddress(const void* pointer) { return region().busOf(pointer); }

void* busMemPointer(UINT32 busAddress, size_t length) {
  Region& r = region();
  return r.inside(busAddress, length) ? r.at(busAddress) : nullptr;
}

STATUS busMemRead(UINT32 busAddress, void* destination, size_t length) {
  Region& r = region();
  if (!r.inside(busAddress, length) || (length && destination == nullptr)) return ERROR;
  std::lock_guard lock(r.mutex);
  if (length) std::memcpy(destination, r.at(busAddress), length);
  return OK;
}

STATUS busMemWrite(UINT32 busAddress, const void* source, size_t length) {
  Region& r = region();
  if (!r.inside(busAddress, length) || (length && source == nullptr)) return ERROR;
  std::lock_guard lock(r.mutex);
  if (length) std::memcpy(r.at(busAddress), source, length);
  return OK;
}

size_t busMemInUse() {
  Region& r = region();
  std::lock_guard lock(r.mutex);
  return r.inUse;
}
