/*
 * Edits and checks the 16-byte boot table and validates the flash images it points to. The table
 * is four big-endian words, each with a priority in the top byte (1 to 4 are valid, 1 is highest)
 * above the low 24 address bits; the top address byte is taken as 0xFF. The editing functions
 * change only the caller's copy, so a lasting change takes updTableGet, an edit, then updTableSet.
 * Flash images are first copied into memory, and the copy is judged by its header and checksum.
 * updFlashCodeValidate and updShowAll hold the recursive flash mutex while reading.
 */
#include "board/updLib.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "board/flashLib.h"
#include "board/nvRam.h"
#include "platform/bus.h"
#include "platform/fioLib.h"

namespace {

UINT32 be32(const unsigned char* p) {
  return UINT32(p[0]) << 24 | UINT32(p[1]) << 16 | UINT32(p[2]) << 8 | p[3];
}

UINT32 entry(const unsigned char* t, int i) { return be32(t + 4 * i); }

void setEntry(unsigned char* t, int i, UINT32 v) {
  for (int k = 0; k < 4; ++k) t[4 * i + k] = UINT8(v >> (24 - 8 * k));
}

int priorityOf(UINT32 e) { return int(e >> 24); }
// Both a cleared entry (0) and one with all bits set (priority byte 0xFF) fall outside 1 to 4, so
// either counts as empty.
bool valid(UINT32 e) { return priorityOf(e) >= 1 && priorityOf(e) <= 4; }

// The table to work on: the caller's, or a copy of the stored one.
const unsigned char* tableOrStored(const unsigned char* table, unsigned char copy[16]) {
  if (table) return table;
  if (updTableGet(copy) != 0) std::memset(copy, 0, 16);
  return copy;
}

// Reads an image of the application flash into memory: its header first, then the whole image
// as the header gives its size (bounded by the end of the flash).
std::vector<unsigned char> flashImage(unsigned int address) {
  std::vector<unsigned char> v;
  // The upper limit keeps the 80-byte header read from wrapping past the 32-bit address space.
  if (address < FLASH_BASE || (address & 3) || address > 0xFFFFFFFFu - 80) return v;
  const UINT64 avail = UINT64{FLASH_BASE} + FLASH_SIZE - address;
  auto readRange = [&](size_t from, size_t to) {
    for (size_t off = from; off < to; off += 4) {
      const UINT32 w = busRead32(address + UINT32(off));
      for (int k = 0; k < 4; ++k) v[off + size_t(k)] = UINT8(w >> (24 - 8 * k));
    }
  };
  v.resize(80);
  readRange(0, 80);
  if (be32(&v[0]) != UPD_MAGIC) return v;
  const UINT64 size = UINT64{be32(&v[UPD_HDR_END])} + 1;
  // An image of 80 bytes or fewer is already complete here. A larger one that runs past the flash
  // is returned as its header alone, which updCodeValidate refuses because the end offset lies
  // beyond those 80 bytes.
  if (size > avail || size <= 80) return v;
  // Reads go in whole words, so the buffer is rounded up first and trimmed afterwards: 0x401 bytes
  // are read as 0x404.
  const size_t padded = size_t((size + 3) & ~UINT64{3});
  v.resize(std::min<size_t>(padded, size_t(avail)));
  readRange(80, v.size());
  v.resize(size_t(size));
  return v;
}

}  // namespace

int updEepromInit() {
  char marker[3];
  if (sysNvRamGet(marker, 2, NV_BOOT_VALID) != 0) return 1;
  if (UINT8(marker[0]) == 0x69 && UINT8(marker[1]) == 0x96) return 0;

  char area[246];
  std::memset(area, 0xFF, sizeof area);
  area[0] = char(0x80);
  area[1] = 0x00;
  area[2] = 0x08;
  area[3] = 0x08;
  if (sysNvRamSet(area, int(sizeof area), NV_BOOT_MODE) != 0) return 1;
  // The marker is written last: if writing the area fails, it stays absent and the next call
  // starts the setup again.
  char valid[2] = {char(0x69), char(0x96)};
  return sysNvRamSet(valid, 2, NV_BOOT_VALID) == 0 ? 0 : 1;
}

int updTableGet(unsigned char table[16]) {
  // Reading through a local buffer leaves the caller's table unchanged when the read fails.
  char buf[NV_BOOT_TABLE_SIZE + 1];
  if (sysNvRamGet(buf, NV_BOOT_TABLE_SIZE, NV_BOOT_TABLE) != 0) return -1;
  std::memcpy(table, buf, 16);
  return 0;
}

int updTableSet(const unsigned char table[16]) {
  char buf[NV_BOOT_TABLE_SIZE];
  std::memcpy(buf, table, 16);
  return sysNvRamSet(buf, NV_BOOT_TABLE_SIZE, NV_BOOT_TABLE) == 0 ? 0 : -1;
}

void updTableShow(const unsigned char* table) {
  unsigned char copy[16];
  const unsigned char* t = tableOrStored(table, copy);
  for (int i = 0; i < 4; ++i)
    taskPrintf("%d: %d, 0x%X\n", i, updPriorityGet(i, t), entry(t, i) | 0xFF000000u);
}

int updClearEntry(int index, unsigned char table[16]) {
  if (index < 0 || index > 3) return 3;
  setEntry(table, index, 0);
  return 0;
}

int updTableClean(unsigned char table[16]) {
  // Priorities come from a snapshot because new numbers go straight into the table. With 2, 2, 2,
  // 1 the second slot becomes 3, and reading that back would number it again in pass 3.
  UINT32 e[4];
  for (int i = 0; i < 4; ++i) e[i] = entry(table, i);
  int next = 1;
  for (int p = 1; p <= 4; ++p)
    for (int i = 0; i < 4; ++i)
      if (priorityOf(e[i]) == p) setEntry(table, i, UINT32(next++) << 24 | (e[i] & 0xFFFFFF));
  for (int i = 0; i < 4; ++i)
    if (!valid(e[i])) setEntry(table, i, 0);
  return next - 1;
}

// Cleaning first leaves at most three entries, numbered from 1 without gaps, so the shift by one
// cannot push a priority past 4. On a return of 2 the table may have been renumbered, but nothing
// was added.
int updAddEntry(unsigned int address, int priority, unsigned char table[16]) {
  if (updTableClean(table) == 4) return 2;
  bool placed = false;
  for (int i = 0; i < 4; ++i) {
    const UINT32 e = entry(table, i);
    if (valid(e) && priorityOf(e) >= priority) setEntry(table, i, e + (1u << 24));
  }
  for (int i = 0; i < 4 && !placed; ++i) {
    if (!valid(entry(table, i))) {
      setEntry(table, i, UINT32(priority & 0xFF) << 24 | (address & 0xFFFFFF));
      placed = true;
    }
  }
  return 0;
}

int updIndexGet(unsigned int address, const unsigned char table[16]) {
  int best = -1;
  for (int i = 0; i < 4; ++i) {
    const UINT32 e = entry(table, i);
    if (!valid(e) || (e & 0xFFFFFF) != (address & 0xFFFFFF)) continue;
    if (best < 0 || priorityOf(e) < priorityOf(entry(table, best))) best = i;
  }
  return best;
}

unsigned int updAddrGet(int index, const unsigned char table[16]) {
  if (index < 0 || index > 3) return 0;
  const UINT32 e = entry(table, index);
  return valid(e) ? (e & 0xFFFFFF) | 0xFF000000u : 0;
}

int updPriorityGet(int index, const unsigned char table[16]) {
  if (index < 0 || index > 3) return 0;
  return priorityOf(entry(table, index));
}

// The summed range and the checksum must come to 0xFFFFFFFF modulo 2^32. The end offset is not
// checked against the memory behind `header`; the caller does that first, as updCodeValidate does.
int updTestChecksum(const unsigned char* header, int wordMode) {
  const UINT32 checksum = be32(header + UPD_HDR_CHECKSUM);
  const UINT32 start = be32(header + UPD_HDR_START);
  const UINT32 end = be32(header + UPD_HDR_END);
  if (!wordMode && checksum == 0 && start == 0) return 0;
  if (start > end) return -1;
  UINT32 sum = 0;
  if (wordMode) {
    // The 64-bit offset cannot wrap when `end` is near 0xFFFFFFFF. Up to three bytes after the
    // last whole word are not summed.
    for (UINT64 off = start; off + 3 <= end; off += 4) sum += be32(header + off);
  } else {
    for (UINT64 off = start; off <= end; ++off) sum += header[off];
  }
  if (start >= 13) sum += checksum;  // the summed range leaves the checksum word out
  return sum == 0xFFFFFFFFu ? 0 : -1;
}

unsigned int updCodeValidate(const unsigned char* header, UINT64 available) {
  if (header == nullptr || available < 28) return 0;
  if (be32(header) != UPD_MAGIC) return 0;
  const UINT32 kind = be32(header + UPD_HDR_KIND);
  const bool versioned = kind == UPD_VERSIONED;
  if (!versioned && kind != ~UPD_MAGIC) return 0;
  const UINT32 end = be32(header + UPD_HDR_END);
  // Compared in 64 bits, since 0xFFFFFFFF + 1 would wrap to 0 and pass. This has to precede the
  // checksum, which reads up to `end`.
  if (UINT64{end} + 1 > available) return 0;
  const int wordMode = versioned ? int(be32(header + UPD_HDR_VERSION)) : 0;
  if (updTestChecksum(header, wordMode) != 0) return 0;
  return end + 1;
}

unsigned int updFlashCodeValidate(unsigned int address) {
  std::lock_guard<std::recursive_mutex> lock(flashDeviceMutex());
  const std::vector<unsigned char> image = flashImage(address);
  return image.empty() ? 0 : updCodeValidate(image.data(), image.size());
}

namespace {

// A text field of the header, at most `width` characters and none past the image's `size` bytes
// (a short image holds only part of the header, or none of it).
std::string field(const unsigned char* header, unsigned int size, unsigned int offset, unsigned int width) {
  if (offset >= size) return {};
  const char* p = reinterpret_cast<const char*>(header + offset);
  return std::string(p, strnlen(p, std::min<size_t>(width, size - offset)));
}

}  // namespace

int updImageShow(const unsigned char* header, unsigned int baseAddress) {
  const unsigned int size = updCodeValidate(header);
  if (size == 0) return -1;
  taskPrintf("Base Address:  0x%X\n", baseAddress);
  taskPrintf("Image Size:  0x%X bytes\n", size);
  taskPrintf("Entry Offset:  0x%X\n", be32(header + UPD_HDR_ENTRY));
  if (be32(header + UPD_HDR_KIND) == UPD_VERSIONED) {
    taskPrintf("Header Version:  %d\n", int(be32(header + UPD_HDR_VERSION)));
    taskPrintf("Image Version:  %s\n", field(header, size, UPD_HDR_IMAGE_VERSION, 16).c_str());
    taskPrintf("Image Date:  %s\n", field(header, size, UPD_HDR_DATE, 32).c_str());
    // The description has no width of its own, so the image size is passed and `field` cuts it to
    // what remains after the offset.
    taskPrintf("Description:  %s\n", field(header, size, UPD_HDR_DESCRIPTION, size).c_str());
  } else {
    taskPrintf("Header Version:  0\n");
  }
  return 0;
}

void updShowAll() {
  std::lock_guard<std::recursive_mutex> lock(flashDeviceMutex());
  taskPrintf("Boot Table Entries:\n\n");
  unsigned char t[16];
  if (updTableGet(t) != 0) std::memset(t, 0, 16);
  // Only this local copy is cleaned. Each valid entry then has its own priority, so the loops
  // below show it once and in order.
  updTableClean(t);
  for (int p = 1; p <= 4; ++p) {
    for (int i = 0; i < 4; ++i) {
      if (updPriorityGet(i, t) != p) continue;
      const unsigned int address = updAddrGet(i, t);
      taskPrintf("Priority: %d\n", p);
      // An address that is even but not a multiple of 4 gets past this test; flashImage then
      // returns nothing and it is listed as an invalid image.
      if ((address & 1) || address < FLASH_BASE) {
        taskPrintf("Address: 0x%X\nInvalid Address\n", address);
      } else {
        const std::vector<unsigned char> image = flashImage(address);
        if (image.empty() || updCodeValidate(image.data(), image.size()) == 0)
          taskPrintf("Address: 0x%X\nInvalid Image\n", address);
        else
          updImageShow(image.data(), address);
      }
      taskPrintf("\n");
    }
  }
  taskPrintf("Other Images:\n\n");
  // Only multiples of 0x4000 are tried, so an image starting between two steps is not listed.
  // Addresses named in the table are skipped as already shown.
  for (UINT32 address = 0xFFFEC000; address >= FLASH_BASE; address -= 0x4000) {
    if (updIndexGet(address, t) < 0) {
      const std::vector<unsigned char> image = flashImage(address);
      if (!image.empty() && updCodeValidate(image.data(), image.size()) != 0) {
        updImageShow(image.data(), address);
        taskPrintf("\n");
      }
    }
  }
}

int updCheckRange(unsigned int start, int length, unsigned char table[16]) {
  if (length <= 0) return -1;
  // The range grows to whole sectors, so an image that merely shares a sector with it counts as
  // overlapping. 64-bit arithmetic keeps a range near the top of the address space from wrapping
  // to a small `last`.
  const UINT64 first = start & ~UINT64{FLASH_SECTOR_SIZE - 1};
  const UINT64 last = (UINT64{start} + UINT32(length) - 1) | (FLASH_SECTOR_SIZE - 1);
  if (first < FLASH_BASE || last > FLASH_BOOT_SECTOR - 1) return -1;
  for (int i = 0; i < 4; ++i) {
    const unsigned int address = updAddrGet(i, table);
    if (address == 0) continue;
    const unsigned int size = updFlashCodeValidate(address);
    const bool overlaps = size && UINT64{address} <= last && UINT64{address} + size - 1 >= first;
    // An entry without a valid image is dropped even when it lies far from the range. The refusals
    // above return before this loop, so they leave the table as it was.
    if (size == 0 || overlaps) updClearEntry(i, table);
  }
  return updTableClean(table);
}
