// The simulated processor bus: a table of mapped ranges, each served by one device.
#include "platform/bus.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace {

struct Mapping {
  UINT32 size;  // the range is [base, base + size), base being the key
  BusDevice* device;
  std::string name;
};

struct BusTable {
  std::shared_mutex mutex;
  std::map<UINT32, Mapping> ranges;  // by base address
  // Bumped by every map and unmap (under the lock): a thread's remembered ranges are valid while
  // it has not moved.
  std::atomic<unsigned long> generation{0};
};

// Never destroyed: tasks and device threads still reach the bus while the program exits.
BusTable& table() {
  static BusTable* t = new BusTable;
  return *t;
}

std::atomic<unsigned long> errorCount{0};

void defaultErrorHook(UINT32 address, int width, bool write) {
  std::fprintf(stderr, "bus error: %s%d at 0x%08X\n", write ? "write" : "read", width * 8,
               static_cast<unsigned>(address));
}

std::atomic<BusErrorHook> errorHook{defaultErrorHook};

// The device serving [address, address + length) and the offset into it; null when no single
// mapping covers the whole range. The device is called after the table lock is released so a
// device may itself reach the bus (a DMA engine reading bus memory) without deadlock.
// Each thread remembers the last few ranges it reached (a task polls one or two devices), so
// most accesses find their device without the table's lock.
struct RecentRange {
  UINT32 base = 0;
  UINT32 size = 0;  // 0: empty
  BusDevice* device = nullptr;
};
struct RecentRanges {
  static constexpr int kSize = 4;
  unsigned long generation = ~0ul;
  RecentRange range[kSize];
  int next = 0;
};
thread_local RecentRanges recent;

// `room`, when asked for: the bytes of the mapping from `address` to its end.
BusDevice* lookup(UINT32 address, UINT32 length, UINT32& offset, UINT64* room = nullptr) {
  BusTable& t = table();
  const unsigned long generation = t.generation.load(std::memory_order_acquire);
  if (recent.generation == generation) {
    for (const RecentRange& r : recent.range) {
      const UINT64 rel = static_cast<UINT64>(address) - r.base;
      if (address >= r.base && rel + length <= r.size) {
        offset = static_cast<UINT32>(rel);
        if (room) *room = r.size - rel;
        return r.device;
      }
    }
  }
  std::shared_lock lock(t.mutex);
  auto it = t.ranges.upper_bound(address);
  if (it == t.ranges.begin()) return nullptr;
  --it;
  const UINT64 rel = static_cast<UINT64>(address) - it->first;
  if (rel + length > it->second.size) return nullptr;
  const unsigned long now = t.generation.load(std::memory_order_relaxed);
  if (recent.generation != now) {
    recent = RecentRanges{};
    recent.generation = now;
  }
  recent.range[recent.next] = {it->first, it->second.size, it->second.device};
  recent.next = (recent.next + 1) % RecentRanges::kSize;
  offset = static_cast<UINT32>(rel);
  if (room) *room = it->second.size - rel;
  return it->second.device;
}

void busError(UINT32 address, int width, bool write) {
  errorCount.fetch_add(1, std::memory_order_relaxed);
  BusErrorHook hook = errorHook.load();
  if (hook) hook(address, width, write);
}

UINT32 readAt(UINT32 address, int width, UINT32 allOnes) {
  UINT32 offset = 0;
  BusDevice* dev = lookup(address, static_cast<UINT32>(width), offset);
  UINT32 value = 0;
  if (dev && dev->busRead(offset, width, value)) return value & allOnes;
  busError(address, width, false);
  return allOnes;
}

void writeAt(UINT32 address, int width, UINT32 value) {
  UINT32 offset = 0;
  BusDevice* dev = lookup(address, static_cast<UINT32>(width), offset);
  if (dev && dev->busWrite(offset, width, value)) return;
  busError(address, width, true);
}

UINT32 allOnesOf(int width) { return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }

// Units per device call: a bound on the staging buffer of the narrow widths.
constexpr size_t kBurst = 256;

// One device call for the units from `address` that its mapping holds (at most `count` and
// kBurst); the number of units done, at least 1. A unit no device serves, or the first one the
// device refuses, ends the call as a bus error.
template <typename T>
size_t readBurst(UINT32 address, int width, bool step, T* out, size_t count) {
  const UINT32 allOnes = allOnesOf(width);
  UINT32 offset = 0;
  UINT64 room = 0;
  BusDevice* dev = lookup(address, static_cast<UINT32>(width), offset, &room);
  size_t done = 0;
  if (dev != nullptr) {
    size_t units = std::min(count, kBurst);
    if (step) units = std::min<UINT64>(units, room / static_cast<UINT32>(width));
    if constexpr (sizeof(T) == sizeof(UINT32)) {
      done = dev->busReadBlock(offset, width, step, out, units);
    } else {
      UINT32 staged[kBurst];
      done = dev->busReadBlock(offset, width, step, staged, units);
      for (size_t i = 0; i < done; ++i) out[i] = static_cast<T>(staged[i] & allOnes);
    }
    if (done == units) return done;
  }
  out[done] = static_cast<T>(allOnes);
  busError(step ? address + static_cast<UINT32>(done * width) : address, width, false);
  return done + 1;
}

template <typename T>
size_t writeBurst(UINT32 address, int width, bool step, const T* in, size_t count) {
  UINT32 offset = 0;
  UINT64 room = 0;
  BusDevice* dev = lookup(address, static_cast<UINT32>(width), offset, &room);
  size_t done = 0;
  if (dev != nullptr) {
    size_t units = std::min(count, kBurst);
    if (step) units = std::min<UINT64>(units, room / static_cast<UINT32>(width));
    if constexpr (sizeof(T) == sizeof(UINT32)) {
      done = dev->busWriteBlock(offset, width, step, in, units);
    } else {
      UINT32 staged[kBurst];
      for (size_t i = 0; i < units; ++i) staged[i] = in[i];
      done = dev->busWriteBlock(offset, width, step, staged, units);
    }
    if (done == units) return done;
  }
  busError(step ? address + static_cast<UINT32>(done * width) : address, width, true);
  return done + 1;
}

template <typename T>
void readBlock(UINT32 address, bool step, T* out, size_t count) {
  constexpr int width = sizeof(T);
  while (count > 0) {
    const size_t done = readBurst(address, width, step, out, count);
    out += done;
    count -= done;
    if (step) address += static_cast<UINT32>(done * width);
  }
}

template <typename T>
void writeBlock(UINT32 address, bool step, const T* in, size_t count) {
  constexpr int width = sizeof(T);
  while (count > 0) {
    const size_t done = writeBurst(address, width, step, in, count);
    in += done;
    count -= done;
    if (step) address += static_cast<UINT32>(done * width);
  }
}

}  // namespace

size_t BusDevice::busReadBlock(UINT32 offset, int width, bool step, UINT32* values, size_t count) {
  const UINT32 stride = step ? static_cast<UINT32>(width) : 0;
  for (size_t i = 0; i < count; ++i, offset += stride)
    if (!busRead(offset, width, values[i])) return i;
  return count;
}

size_t BusDevice::busWriteBlock(UINT32 offset, int width, bool step, const UINT32* values, size_t count) {
  const UINT32 stride = step ? static_cast<UINT32>(width) : 0;
  for (size_t i = 0; i < count; ++i, offset += stride)
    if (!busWrite(offset, width, values[i])) return i;
  return count;
}

STATUS busMap(UINT32 base, UINT32 size, BusDevice* device, const char* name) {
  if (size == 0 || device == nullptr) return ERROR;
  const UINT64 end = static_cast<UINT64>(base) + size;
  if (end > 0x100000000ULL) return ERROR;
  BusTable& t = table();
  std::unique_lock lock(t.mutex);
  auto next = t.ranges.lower_bound(base);
  if (next != t.ranges.end() && next->first < end) return ERROR;
  if (next != t.ranges.begin()) {
    auto prev = std::prev(next);
    if (static_cast<UINT64>(prev->first) + prev->second.size > base) return ERROR;
  }
  t.ranges.emplace(base, Mapping{size, device, name ? name : ""});
  t.generation.fetch_add(1, std::memory_order_release);
  return OK;
}

STATUS busUnmap(UINT32 base) {
  BusTable& t = table();
  std::unique_lock lock(t.mutex);
  if (t.ranges.erase(base) != 1) return ERROR;
  t.generation.fetch_add(1, std::memory_order_release);
  return OK;
}

UINT8 busRead8(UINT32 address) { return static_cast<UINT8>(readAt(address, 1, 0xFFu)); }
UINT16 busRead16(UINT32 address) { return static_cast<UINT16>(readAt(address, 2, 0xFFFFu)); }
UINT32 busRead32(UINT32 address) { return readAt(address, 4, 0xFFFFFFFFu); }
void busWrite8(UINT32 address, UINT8 value) { writeAt(address, 1, value); }
void busWrite16(UINT32 address, UINT16 value) { writeAt(address, 2, value); }
void busWrite32(UINT32 address, UINT32 value) { writeAt(address, 4, value); }

void busReadBlock8(UINT32 address, UINT8* values, size_t count) { readBlock(address, true, values, count); }
void busReadBlock16(UINT32 address, UINT16* values, size_t count) { readBlock(address, true, values, count); }
void busReadBlock32(UINT32 address, UINT32* values, size_t count) { readBlock(address, true, values, count); }
void busReadRepeat32(UINT32 address, UINT32* values, size_t count) { readBlock(address, false, values, count); }
void busWriteBlock8(UINT32 address, const UINT8* values, size_t count) { writeBlock(address, true, values, count); }
void busWriteBlock16(UINT32 address, const UINT16* values, size_t count) { writeBlock(address, true, values, count); }
void busWriteBlock32(UINT32 address, const UINT32* values, size_t count) { writeBlock(address, true, values, count); }
void busWriteRepeat32(UINT32 address, const UINT32* values, size_t count) {
  writeBlock(address, false, values, count);
}

unsigned long busErrorCount() { return errorCount.load(); }

void busSetErrorHook(BusErrorHook hook) { errorHook.store(hook ? hook : defaultErrorHook); }

UINT8 sysInByte(UINT32 address) { return busRead8(address); }
UINT16 sysInWord(UINT32 address) { return busRead16(address); }
UINT32 sysInLong(UINT32 address) { return busRead32(address); }
void sysOutByte(UINT32 address, UINT8 value) { busWrite8(address, value); }
void sysOutWord(UINT32 address, UINT16 value) { busWrite16(address, value); }
void sysOutLong(UINT32 address, UINT32 value) { busWrite32(address, value); }

BOOL busIsMapped(UINT32 address, UINT32 length) {
  UINT32 offset = 0;
  return length != 0 && lookup(address, length, offset) != nullptr ? TRUE : FALSE;
}

BusDevice* busDeviceAt(UINT32 address, UINT32 length, UINT32* offset) {
  UINT32 at = 0;
  BusDevice* dev = length != 0 ? lookup(address, length, at) : nullptr;
  if (dev != nullptr && offset != nullptr) *offset = at;
  return dev;
}
