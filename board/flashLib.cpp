// The application flash writer, its sector API and the image loaders.
#include "board/flashLib.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/bus.h"
#include "platform/files.h"
#include "platform/fioLib.h"
#include "platform/ticks.h"

namespace {

std::mutex settingsMutex;
FlashSettings settings;

std::recursive_mutex& device() { return flashDeviceMutex(); }
using DeviceLock = std::lock_guard<std::recursive_mutex>;

void put(UINT32 base, UINT32 byteOffset, UINT16 value) { busWrite16(base + byteOffset, value); }

}  // namespace

// One device operation (or loader step) at a time.
std::recursive_mutex& flashDeviceMutex() {
  static std::recursive_mutex m;
  return m;
}

void flashSettingsSet(const FlashSettings& s) {
  std::lock_guard g(settingsMutex);
  settings = s;
}

FlashSettings flashSettingsGet() {
  std::lock_guard g(settingsMutex);
  return settings;
}

bool flashFileName(const char* name, std::string& resolved) {
  if (name == nullptr || *name == 0) return false;
  std::string n(name);
  for (char& c : n)
    if (c == '\\') c = '/';
  // No ".." component anywhere.
  size_t start = 0;
  while (start <= n.size()) {
    size_t end = n.find('/', start);
    if (end == std::string::npos) end = n.size();
    if (n.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  if (n[0] == '/') {
    if (n.compare(0, 6, "/tffs/") != 0 || n.size() == 6) return false;
  } else {
    n = "/tffs/" + n;
  }
  if (ioResolvePath(n.c_str()).empty()) return false;  // escapes or passes through a link
  resolved = n;
  return true;
}

void flwAmdUnlockSeq(UINT32 base) {
  put(base, 0xAAA, 0xAA);
  put(base, 0x554, 0x55);
}

void flwAmdReset(UINT32 base) { put(base, 0, 0xF0); }

void flwAmdAutoSelectMode(UINT32 base) {
  flwAmdReset(base);
  flwAmdUnlockSeq(base);
  put(base, 0xAAA, 0x90);
}

UINT16 flwAmdVendorIdGet(UINT32 base) {
  DeviceLock lock(device());
  flwAmdAutoSelectMode(base);
  const UINT16 id = busRead16(base);
  flwAmdReset(base);
  return id;
}

UINT16 flwAmdDevIdGet(UINT32 base) {
  DeviceLock lock(device());
  flwAmdAutoSelectMode(base);
  const UINT16 id = busRead16(base + 2);
  flwAmdReset(base);
  return id;
}

void flwAmdUnlockBypass(UINT32 base) {
  flwAmdUnlockSeq(base);
  put(base, 0xAAA, 0x20);
}

void flwAmdUnlockBypassReset(UINT32 base) {
  put(base, 0, 0x90);
  put(base, 0, 0x00);
}

int flwAmdChipErase(UINT32 base) {
  DeviceLock lock(device());
  flwAmdReset(base);
  flwAmdUnlockSeq(base);
  put(base, 0xAAA, 0x80);
  flwAmdUnlockSeq(base);
  put(base, 0xAAA, 0x10);
  taskDelay(sysClkRateGet());
  flwAmdReset(base);
  return 0;
}

bool flwSectorIsErased(UINT32 base, int sector) {
  DeviceLock lock(device());
  const UINT32 first = base + flwAmdSectorAddrGet(sector);
  for (UINT32 off = 0; off < FLASH_SECTOR_SIZE; off += 4)
    if (busRead32(first + off) != 0xFFFFFFFFu) return false;
  return true;
}

int flwAmdSectorErase(UINT32 base, int first, int count) {
  if (first < 0 || count < 0 || first + count > FLASH_SECTORS) return -1;
  DeviceLock lock(device());
  const int pollTicks = (sysClkRateGet() + 5) / 10;
  const int timeoutMs = flashSettingsGet().eraseTimeoutMs;
  for (int sector = first; sector < first + count; ++sector) {
    if (flwSectorIsErased(base, sector)) continue;
    const UINT32 address = base + flwAmdSectorAddrGet(sector);
    flwAmdUnlockSeq(base);
    put(base, 0xAAA, 0x80);
    flwAmdUnlockSeq(base);
    busWrite16(address, 0x30);
    const ULONG start = tickGet();
    const ULONG limit = ULONG((long long)timeoutMs * sysClkRateGet() / 1000);
    bool erased = false;
    for (;;) {
      if (busRead16(address) == 0xFFFF) {
        erased = true;
        break;
      }
      if (tickGet() - start >= limit) break;
      taskDelay(pollTicks);
    }
    if (!erased) {
      flwAmdReset(base);
      printErr("flwAmdSectorErase: failed to erase sector %d!\n", sector);
      return -1;
    }
  }
  flwAmdReset(base);
  return 0;
}

int flwAmdWrite(UINT32 base, UINT32 address, const unsigned short* data, int bytes) {
  if ((bytes & 1) || (address & 1) || bytes < 0 || address < base ||
      UINT64{address} + UINT32(bytes) > UINT64{base} + FLASH_SIZE)
    return -1;
  DeviceLock lock(device());
  const auto* p = reinterpret_cast<const UINT8*>(data);
  flwAmdUnlockBypass(base);
  for (int i = 0; i < bytes; i += 2) {
    const UINT16 word = UINT16(p[i] << 8 | p[i + 1]);
    const UINT32 at = address + UINT32(i);
    put(base, 0, 0xA0);
    busWrite16(at, word);
    bool ok = false;
    for (int n = 0; n < 16384 && !ok; ++n) ok = busRead16(at) == word;
    if (!ok) {
      printErr("flwAmdWrite: flash write timed out! addr=0x%08x data=0x%04x\n", at, word);
      flwAmdUnlockBypassReset(base);
      return -1;
    }
  }
  flwAmdUnlockBypassReset(base);
  return 0;
}

UINT32 flwAmdSectorAddrGet(int n) { return UINT32(n) * FLASH_SECTOR_SIZE; }

int flwAmdSectorNumGet(UINT32 base, UINT32 address) {
  if (address < base || address - base > FLASH_SIZE - 1) return -1;
  return int((address - base) / FLASH_SECTOR_SIZE);
}

UINT32 flashSectorAddrGet(int n) { return FLASH_BASE + UINT32(n) * FLASH_SECTOR_SIZE; }

int flashSectorNumGet(UINT32 address) {
  if (address < FLASH_BASE) return -1;
  return int((address - FLASH_BASE) / FLASH_SECTOR_SIZE);
}

int flashSectorDataGet(int n, void* buffer) {
  if (n < 0 || n >= FLASH_SECTORS || buffer == nullptr) return -1;
  DeviceLock lock(device());
  auto* out = static_cast<UINT8*>(buffer);
  const UINT32 first = flashSectorAddrGet(n);
  for (UINT32 off = 0; off < FLASH_SECTOR_SIZE; off += 4) {
    const UINT32 w = busRead32(first + off);
    out[off] = UINT8(w >> 24);
    out[off + 1] = UINT8(w >> 16);
    out[off + 2] = UINT8(w >> 8);
    out[off + 3] = UINT8(w);
  }
  return 0;
}

int flashSectorErase(int first, int count) {
  if (first < 0 || count < 0 || count > FLASH_SECTORS) return -1;
  if (first >= FLASH_SECTORS) first -= FLASH_SECTORS;
  if (first >= FLASH_SECTORS) return -1;
  DeviceLock lock(device());
  const int head = std::min(count, FLASH_SECTORS - first);
  if (flwAmdSectorErase(FLASH_BASE, first, head) != 0) return -1;
  if (count > head) return flwAmdSectorErase(FLASH_BASE, 0, count - head);
  return 0;
}

int flashWrite(UINT32 address, const void* data, int bytes) {
  if (bytes < 0 || address < FLASH_BASE || UINT64{address} + UINT32(bytes) > UINT64{FLASH_BASE} + FLASH_SIZE)
    return -1;
  return flwAmdWrite(FLASH_BASE, address, static_cast<const unsigned short*>(data), bytes);
}

// ---- S-records ----

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool hexByte(const char* p, UINT8& out) {
  const int h = hexValue(p[0]), l = hexValue(p[1]);
  if (h < 0 || l < 0) return false;
  out = UINT8(h << 4 | l);
  return true;
}

int addressBytes(int type) { return type == 1 || type == 9 ? 2 : type == 2 || type == 8 ? 3 : type == 3 || type == 7 ? 4 : type == 5 ? 2 : 2; }

}  // namespace

int srecDecode(const char* record, int length, UINT32* address, UINT8* data, int* dataLength) {
  if (length < 4 || record[0] != 'S' || record[1] < '0' || record[1] > '9') return FLASH_NOT_SREC;
  const int type = record[1] - '0';
  if (type == 4 || type == 6) return FLASH_SREC_READ;
  UINT8 count = 0;
  if (!hexByte(record + 2, count)) return FLASH_NOT_SREC;
  for (int i = 4; i < std::min(length, 4 + 2 * int(count)); ++i)
    if (hexValue(record[i]) < 0) return FLASH_NOT_SREC;
  if (4 + 2 * int(count) > length) return FLASH_SREC_READ;
  const int aBytes = addressBytes(type);
  if (count < aBytes + 1) return FLASH_SREC_READ;
  UINT8 bytes[256];
  unsigned sum = count;
  for (int i = 0; i < count; ++i) {
    hexByte(record + 4 + 2 * i, bytes[i]);
    if (i < count - 1) sum += bytes[i];
  }
  const UINT8 checksum = bytes[count - 1];
  const UINT8 expected = UINT8(0xFF - (sum & 0xFF));
  if (checksum != expected) {
    printErr("Bad S-Record checksum: is 0x%x, expected 0x%x\n", checksum, expected);
    return FLASH_SREC_CHECKSUM;
  }
  UINT32 a = 0;
  for (int i = 0; i < aBytes; ++i) a = a << 8 | bytes[i];
  if (address) *address = a;
  const int n = count - aBytes - 1;
  if (data) std::memcpy(data, bytes + aBytes, size_t(n));
  if (dataLength) *dataLength = n;
  return 0x5330 + type;
}

namespace {

// Handles one record of hexFileProc; 0 to go on.
int fileRecord(const char* rec, int len, int line, unsigned int* minAddr, unsigned int* maxAddr,
               unsigned char* buffer, size_t capacity) {
  UINT32 address = 0;
  UINT8 data[256];
  int n = 0;
  const int code = srecDecode(rec, len, &address, data, &n);
  if (code == FLASH_SREC_CHECKSUM) {
    printErr("\nS-Record checksum error at line %d.\n", line);
    return FLASH_SREC_CHECKSUM;
  }
  if (code == FLASH_NOT_SREC) {
    printErr("\nNot a valid S-record at line %d.\n", line);
    return FLASH_NOT_SREC;
  }
  if (code < 0x5330 || code > 0x5339) {
    printErr("\nError reading/decoding HEX file. Lines processed:  %d.\n", line);
    return FLASH_SREC_READ;
  }
  const int type = code - 0x5330;
  if (type < 1 || type > 3 || n == 0) return 0;
  if (buffer == nullptr) {
    if (address < *minAddr) *minAddr = address;
    const UINT32 last = address + UINT32(n) - 1;
    if (last > *maxAddr) *maxAddr = last;
    return 0;
  }
  if (address < *minAddr || UINT64{address - *minAddr} + UINT32(n) > capacity) {
    printErr("\nError reading/decoding HEX file. Lines processed:  %d.\n", line);
    return FLASH_SREC_READ;
  }
  std::memcpy(buffer + (address - *minAddr), data, size_t(n));
  return 0;
}

}  // namespace

int hexFileProc(int fd, unsigned int* minAddr, unsigned int* maxAddr, unsigned char* buffer,
                size_t capacity) {
  constexpr int kChunk = 515;
  std::string pending;
  char chunk[kChunk];
  int line = 1;
  for (;;) {
    const int got = ioRead(fd, chunk, kChunk);
    if (got < 0) {
      printErr("\nError reading/decoding HEX file. Lines processed:  %d.\n", line - 1);
      return FLASH_SREC_READ;
    }
    pending.append(chunk, size_t(got));
    size_t pos = 0;
    for (;;) {
      const size_t nl = pending.find('\n', pos);
      if (nl == std::string::npos && got > 0) break;  // keep the incomplete record
      size_t end = nl == std::string::npos ? pending.size() : nl;
      const size_t next = nl == std::string::npos ? pending.size() : nl + 1;
      while (end > pos && (pending[end - 1] == '\r' || pending[end - 1] == ' ')) --end;
      if (end > pos) {
        const int code = fileRecord(pending.data() + pos, int(end - pos), line, minAddr, maxAddr,
                                    buffer, capacity);
        if (code) return code;
      }
      ++line;
      pos = next;
      if (pos >= pending.size()) break;
    }
    pending.erase(0, pos);
    if (got == 0) return 0;
    if (pending.size() > 4096) {  // no line is that long
      printErr("\nNot a valid S-record at line %d.\n", line);
      return FLASH_NOT_SREC;
    }
  }
}

int hexFileProc(int fd, unsigned int* minAddr, unsigned int* maxAddr, unsigned char* buffer) {
  return hexFileProc(fd, minAddr, maxAddr, buffer, buffer ? size_t(*maxAddr - *minAddr) + 1 : 0);
}

namespace {

// Parses one record from p (after skipping to its "S"). On success `consumed` counts the
// characters through the record; on an error it counts those before the record's "S".
int parseOne(const char* p, int len, unsigned char* out, int capacity, int& stored,
             unsigned int* nextAddress, int& consumed) {
  int i = 0;
  while (i < len && p[i] != 'S') ++i;
  consumed = i;
  if (i == len) return 0;
  const char* r = p + i;
  const int avail = len - i;
  if (avail < 4) return FLASH_SREC_INCOMPLETE;
  UINT8 count = 0;
  if (hexValue(r[1]) < 0 || !hexByte(r + 2, count)) return FLASH_NOT_SREC;
  const int recLen = 4 + 2 * int(count);
  if (avail < recLen) return FLASH_SREC_INCOMPLETE;
  for (int k = 4; k < recLen; ++k)
    if (hexValue(r[k]) < 0) return FLASH_NOT_SREC;
  unsigned sum = 0;
  UINT8 bytes[256];
  for (int k = 0; k < count; ++k) {
    hexByte(r + 4 + 2 * k, bytes[k]);
    sum += bytes[k];
  }
  if (((sum + count) & 0xFF) != 0xFF) return FLASH_SREC_CHECKSUM;
  const int type = hexValue(r[1]);
  if (type >= 1 && type <= 3) {
    const int aBytes = type + 1;
    if (count < aBytes + 1) return FLASH_NOT_SREC;
    UINT32 a = 0;
    for (int k = 0; k < aBytes; ++k) a = a << 8 | bytes[k];
    const int n = count - aBytes - 1;
    if (*nextAddress == 0) *nextAddress = a;
    if (a != *nextAddress) return FLASH_SREC_ADDRESS;
    if (stored + n > capacity) return FLASH_SREC_OUTPUT_FULL;
    std::memcpy(out + stored, bytes + aBytes, size_t(n));
    stored += n;
    *nextAddress += UINT32(n);
  }
  consumed = i + recLen;
  return 0;
}

int parseStream(const char*& p, int& len, unsigned char* out, int capacity, int& stored,
                unsigned int* nextAddress) {
  while (len > 0) {
    int consumed = 0;
    const int code = parseOne(p, len, out, capacity, stored, nextAddress, consumed);
    p += consumed;
    len -= consumed;
    if (code) return code;
    if (consumed == 0) break;
  }
  return 0;
}

}  // namespace

int SrecParse(const char** pointer, int* length, unsigned char* out, int* outLength,
              unsigned int* nextAddress) {
  int stored = 0;
  const int code = parseStream(*pointer, *length, out, *outLength, stored, nextAddress);
  *outLength = stored;
  return code;
}

int flashProgSRecParse(const char** p1, int* len1, const char** p2, int* len2,
                       unsigned int* startAddress, unsigned char* out, int* outLength) {
  const int capacity = *outLength;
  int stored = 0;
  int code = parseStream(*p1, *len1, out, capacity, stored, startAddress);
  if (code != 0 && code != FLASH_SREC_INCOMPLETE) {
    *outLength = stored;
    return code;
  }
  if (code == FLASH_SREC_INCOMPLETE) {
    // The record cut at the end of the first part, completed from the second.
    char staging[524];
    const int head = *len1;
    const int tail = std::min(*len2, int(sizeof staging) - head);
    std::memcpy(staging, *p1, size_t(head));
    std::memcpy(staging + head, *p2, size_t(tail));
    int consumed = 0;
    code = parseOne(staging, head + tail, out, capacity, stored, startAddress, consumed);
    if (code) {
      *outLength = stored;
      return code + 1;
    }
    *p1 += head;
    *len1 = 0;
    *p2 += consumed - head;
    *len2 -= consumed - head;
  }
  code = parseStream(*p2, *len2, out, capacity, stored, startAddress);
  *outLength = stored;
  return code ? code + 1 : 0;
}
