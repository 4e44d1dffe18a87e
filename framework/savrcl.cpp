// Save/recall images: checksummed, item-framed, big-endian, optionally zero-run packed.
#include "framework/savrcl.h"

#include <cstring>

#include "framework/happenings.h"
#include "framework/memmgr.h"

// Moves values, blocks and items between the caller and an image through a reader or writer
// callback. Public operations funnel into rawWrite or rawRead, which check the limit, call the
// callback and advance the position; the summed forms then add the bytes to all three checksums. A
// begin call resets position, checksums and status, and the matching end call finishes the pass. A
// failure stays in statusCode until the next begin, so a caller may run a series of operations and
// test once at the end. Reads must mirror the writes in order, size and packing mode.
const char savRcl_ident[] = "@(#)NOX Rev: 4.05.02; Save-Recall Rev 3.20";

HapCode defaultRead(void* place, uint32_t position, uint32_t length, void* buffer, void*,
                    SavRcl_Handle*, void*, void*) {
  if (place == nullptr) return hap_fail;
  // A zero length skips the copy, so the buffer may then be null; memcpy does not allow null
  // pointers even for no bytes.
  if (length != 0) std::memcpy(buffer, static_cast<const uint8_t*>(place) + position, length);
  return hap_OK;
}

HapCode defaultWrite(void* place, uint32_t position, uint32_t length, void* buffer, void*,
                     SavRcl_Handle*, void*, void*) {
  if (place == nullptr) return hap_fail;
  if (length != 0) std::memcpy(static_cast<uint8_t*>(place) + position, buffer, length);
  return hap_OK;
}

HapCode nullRead(void*, uint32_t, uint32_t, void*, void*, SavRcl_Handle*, void*, void*) {
  return hap_OK;
}

// Accepts every byte without storing it, which lets a size count run the ordinary write operations
// and merely advance the position.
HapCode nullWrite(void*, uint32_t, uint32_t, void*, void*, SavRcl_Handle*, void*, void*) {
  return hap_OK;
}

namespace {

const char savRclRevision[] = "3.20";
constexpr uint32_t SIZE_COUNT_LIMIT = 0xFFFFFFFE;
// The longest run whose length fits the u16 of the long form.
constexpr uint32_t MAX_RUN = 65535;

int sr_version(void*) { return nox_versionNumber(savRclRevision); }

HapCode sr_close(void* handle) {
  auto* h = static_cast<SavRcl_Handle*>(handle);
  if (h == nullptr) return hap_fail;
  h->memMgr->release(h->memMgr, h);
  return hap_OK;
}

// Both limits are checked in 64 bits so a huge length cannot wrap past them.
bool fits(const SavRcl_Handle* h, uint32_t length) {
  // With pos 90, limit 100 and length 0xFFFFFFF0, a 32-bit sum would wrap to 74 and pass; the
  // 64-bit sum is refused.
  return static_cast<uint64_t>(h->pos) + length <= h->limit;
}

void sum(SavRcl_Handle* h, const uint8_t* bytes, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    h->checksumA += bytes[i];
    h->checksumB += bytes[i];
    h->checksumC += bytes[i];
  }
}

// On failure the position does not move and the status stays failed, since a later success never
// sets it back. The const_cast is there because readers and writers share one callback type.
bool rawWrite(SavRcl_Handle* h, const void* buffer, uint32_t length) {
  if (!fits(h, length) ||
      h->writer(h->place, h->pos, length, const_cast<void*>(buffer), h->writeArgument, h, nullptr,
                nullptr) != hap_OK) {
    h->statusCode = hap_fail;
    return false;
  }
  h->pos += length;
  return true;
}

bool rawRead(SavRcl_Handle* h, void* buffer, uint32_t length) {
  if (!fits(h, length) ||
      h->reader(h->place, h->pos, length, buffer, h->readArgument, h, nullptr, nullptr) != hap_OK) {
    h->statusCode = hap_fail;
    return false;
  }
  h->pos += length;
  return true;
}

bool summedWrite(SavRcl_Handle* h, const void* buffer, uint32_t length) {
  if (!rawWrite(h, buffer, length)) return false;
  sum(h, static_cast<const uint8_t*>(buffer), length);
  return true;
}

bool summedRead(SavRcl_Handle* h, void* buffer, uint32_t length) {
  if (!rawRead(h, buffer, length)) return false;
  // Summing has to follow the transfer, since the buffer holds the image's bytes only then.
  sum(h, static_cast<const uint8_t*>(buffer), length);
  return true;
}

// Shifts rather than a memory copy fix the byte order on any host: 0x1234 is stored as 12 34.
void putU16(uint8_t* out, uint16_t v) {
  out[0] = static_cast<uint8_t>(v >> 8);
  out[1] = static_cast<uint8_t>(v);
}
void putU32(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v >> 24);
  out[1] = static_cast<uint8_t>(v >> 16);
  out[2] = static_cast<uint8_t>(v >> 8);
  out[3] = static_cast<uint8_t>(v);
}
uint16_t getU16(const uint8_t* in) { return static_cast<uint16_t>(in[0] << 8 | in[1]); }
uint32_t getU32(const uint8_t* in) {
  // The bytes are widened before shifting; a top byte of 0x80 or more shifted by 24 as a signed
  // int would not fit.
  return static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(in[1]) << 16 |
         static_cast<uint32_t>(in[2]) << 8 | in[3];
}

HapCode result(bool ok) { return ok ? hap_OK : hap_fail; }

HapCode sr_writeU8(SavRcl_Handle* h, uint8_t v) { return result(summedWrite(h, &v, 1)); }
HapCode sr_writeU16(SavRcl_Handle* h, uint16_t v) {
  uint8_t b[2];
  putU16(b, v);
  return result(summedWrite(h, b, 2));
}
HapCode sr_writeU32(SavRcl_Handle* h, uint32_t v) {
  uint8_t b[4];
  putU32(b, v);
  return result(summedWrite(h, b, 4));
}

// A returned 0 may be a stored 0 or a failure; only the status tells them apart. The same holds
// for the wider reads.
uint8_t sr_readU8(SavRcl_Handle* h) {
  uint8_t b = 0;
  return summedRead(h, &b, 1) ? b : 0;
}
uint16_t sr_readU16(SavRcl_Handle* h) {
  uint8_t b[2];
  return summedRead(h, b, 2) ? getU16(b) : 0;
}
uint32_t sr_readU32(SavRcl_Handle* h) {
  uint8_t b[4];
  return summedRead(h, b, 4) ? getU32(b) : 0;
}

HapCode sr_writeBytes(SavRcl_Handle* h, const void* buffer, uint32_t length) {
  return result(summedWrite(h, buffer, length));
}

// The length prefix is summed like the data, so an item of 3 bytes takes 7 in the image. If the
// data fail, the prefix has already been written.
HapCode sr_writeItem(SavRcl_Handle* h, const void* buffer, uint32_t length) {
  if (sr_writeU32(h, length) != hap_OK) return hap_fail;
  return sr_writeBytes(h, buffer, length);
}

// Checksum A: written and checked without being summed.
HapCode sr_writeChecksumA(SavRcl_Handle* h) {
  uint8_t b[4];
  // Leaving these four bytes out of the sum lets the reader compare them with its own A, which at
  // that point covers the same bytes.
  putU32(b, h->checksumA);
  return result(rawWrite(h, b, 4));
}

HapCode sr_checkChecksumA(SavRcl_Handle* h) {
  uint8_t b[4];
  if (!rawRead(h, b, 4)) return hap_fail;
  // A mismatch is only returned here; sr_endRead is what turns it into a failed status.
  return getU32(b) == h->checksumA ? hap_OK : hap_fail;
}

// Section checksums: the value written (or read) is summed into the others, then it restarts.
HapCode writeSection(SavRcl_Handle* h, uint32_t SavRcl_Handle::*section, uint32_t start) {
  uint8_t b[4];
  putU32(b, h->*section);
  bool ok = rawWrite(h, b, 4);
  // Adds the four bytes to all three sums, the section's own included, but the restart on the next
  // line discards that last effect. The restart happens even when the write failed.
  if (ok) sum(h, b, 4);
  h->*section = start;
  return result(ok);
}

HapCode checkSection(SavRcl_Handle* h, uint32_t SavRcl_Handle::*section, uint32_t start) {
  // Taken before the stored value is summed, because that sum changes the section's own checksum
  // too.
  uint32_t expected = h->*section;
  uint8_t b[4];
  bool ok = rawRead(h, b, 4);
  if (ok) sum(h, b, 4);
  h->*section = start;
  return ok && getU32(b) == expected ? hap_OK : hap_fail;
}

HapCode sr_writeChecksumB(SavRcl_Handle* h) {
  return writeSection(h, &SavRcl_Handle::checksumB, SAVRCL_CHECKSUM_B_START);
}
HapCode sr_checkChecksumB(SavRcl_Handle* h) {
  return checkSection(h, &SavRcl_Handle::checksumB, SAVRCL_CHECKSUM_B_START);
}
HapCode sr_restartChecksumB(SavRcl_Handle* h) {
  h->checksumB = SAVRCL_CHECKSUM_B_START;
  return hap_OK;
}
HapCode sr_writeChecksumC(SavRcl_Handle* h) {
  return writeSection(h, &SavRcl_Handle::checksumC, SAVRCL_CHECKSUM_C_START);
}
HapCode sr_checkChecksumC(SavRcl_Handle* h) {
  return checkSection(h, &SavRcl_Handle::checksumC, SAVRCL_CHECKSUM_C_START);
}
HapCode sr_restartChecksumC(SavRcl_Handle* h) {
  h->checksumC = SAVRCL_CHECKSUM_C_START;
  return hap_OK;
}

// The four length bytes are read and summed once, however often the caller peeks. After a peek the
// position is already at the data, and the length stays cached until an item read or a begin.
uint32_t sr_peekItemLength(SavRcl_Handle* h) {
  if (h->cachedLengthValid) return h->cachedLength;
  uint8_t b[4];
  if (!summedRead(h, b, 4)) return 0;
  h->cachedLength = getU32(b);
  h->cachedLengthValid = 1;
  return h->cachedLength;
}

uint32_t sr_readBytes(SavRcl_Handle* h, void* buffer, uint32_t length) {
  return summedRead(h, buffer, length) ? length : 0;
}

// The item's length, consumed; 0 (status failed) when it is larger than the caller's buffer.
bool takeItemLength(SavRcl_Handle* h, uint32_t capacity, uint32_t* length) {
  *length = sr_peekItemLength(h);
  // Dropped even when the item is then refused, so the next item read takes a fresh length from
  // the image.
  h->cachedLengthValid = 0;
  // Needed because a peek returns 0 both for an empty item and for a failure. It also stops item
  // reads after any earlier failure.
  if (h->statusCode != hap_OK) return false;
  if (*length > capacity) {
    h->statusCode = hap_fail;
    return false;
  }
  return true;
}

uint32_t sr_readItem(SavRcl_Handle* h, void* buffer, uint32_t capacity) {
  uint32_t length;
  if (!takeItemLength(h, capacity, &length)) return 0;
  return sr_readBytes(h, buffer, length);
}

// Writes only the length, as the run's 0 byte is already out. A run of 200 adds C8; a run of 300
// adds 00 01 2C, where the leading 00 marks the long form.
bool closeRun(SavRcl_Handle* h, uint32_t run) {
  if (run > 255) {
    uint8_t b[3] = {0, 0, 0};
    putU16(b + 1, static_cast<uint16_t>(run));
    return summedWrite(h, b, 3);
  }
  uint8_t b = static_cast<uint8_t>(run);
  return summedWrite(h, &b, 1);
}

// Bytes 05 00 00 00 07 become 05 00 03 07. The first zero of a run is written at once and its
// length only when the run ends. A lone zero grows to two bytes, 00 01.
bool packWrite(SavRcl_Handle* h, const uint8_t* in, uint32_t length) {
  bool inRun = false;
  uint32_t run = 0;
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t byte = in[i];
    if (!inRun) {
      if (!summedWrite(h, &byte, 1)) return false;
      if (byte == 0) {
        run = 1;
        inRun = true;
      }
    } else if (byte == 0) {
      // A full run is closed here, and a further zero starts a new one with its own 0 byte.
      if (++run == MAX_RUN) {
        if (!closeRun(h, run)) return false;
        inRun = false;
      }
    } else {
      if (!closeRun(h, run)) return false;
      inRun = false;
      if (!summedWrite(h, &byte, 1)) return false;
    }
  }
  // Zeros at the end of the block have no later byte to close them, so the pending length is
  // written here.
  return !inRun || closeRun(h, run);
}

// The block length must match the one written. Ten zeros packed as one block are 00 0A, and asking
// for only five fails because the run is longer than the space left.
bool packRead(SavRcl_Handle* h, uint8_t* out, uint32_t length) {
  uint32_t done = 0;
  while (done < length) {
    uint8_t byte;
    if (!summedRead(h, &byte, 1)) return false;
    if (byte != 0) {
      out[done++] = byte;
      continue;
    }
    uint8_t b[2];
    if (!summedRead(h, b, 1)) return false;
    uint32_t run = b[0];
    if (run == 0) {
      if (!summedRead(h, b, 2)) return false;
      run = getU16(b);
    }
    // Keeps the fill inside the caller's buffer. The subtraction cannot wrap, since done is below
    // length in this loop. The writer never produces a run of 0, so that is refused as bad data.
    if (run == 0 || run > length - done) {
      h->statusCode = hap_fail;
      return false;
    }
    std::memset(out + done, 0, run);
    done += run;
  }
  return true;
}

// The mode is not recorded in the image, so the reader must have the same mode set when it reaches
// this block.
bool packedWrite(SavRcl_Handle* h, const void* buffer, uint32_t length) {
  if (h->packing == 0) return summedWrite(h, buffer, length);
  if (h->packing == 1) return packWrite(h, static_cast<const uint8_t*>(buffer), length);
  h->statusCode = hap_fail;
  return false;
}

bool packedRead(SavRcl_Handle* h, void* buffer, uint32_t length) {
  if (h->packing == 0) return summedRead(h, buffer, length);
  if (h->packing == 1) return packRead(h, static_cast<uint8_t*>(buffer), length);
  h->statusCode = hap_fail;
  return false;
}

HapCode sr_writePackedBytes(SavRcl_Handle* h, const void* buffer, uint32_t length) {
  return result(packedWrite(h, buffer, length));
}

// The prefix holds the unpacked length, which is what a reader needs to check its buffer. A
// thousand zeros give a prefix of 1000 and the data 00 00 03 E8, eight bytes in all.
HapCode sr_writePackedItem(SavRcl_Handle* h, const void* buffer, uint32_t length) {
  if (sr_writeU32(h, length) != hap_OK) return hap_fail;
  return sr_writePackedBytes(h, buffer, length);
}

uint32_t sr_readPackedBytes(SavRcl_Handle* h, void* buffer, uint32_t length) {
  return packedRead(h, buffer, length) ? length : 0;
}

uint32_t sr_readPackedItem(SavRcl_Handle* h, void* buffer, uint32_t capacity) {
  uint32_t length;
  if (!takeItemLength(h, capacity, &length)) return 0;
  return sr_readPackedBytes(h, buffer, length);
}

// Leaves the callbacks, their arguments and the packing mode as they are. Clearing the cached
// length keeps a peek at one image from being used for the next.
void restart(SavRcl_Handle* h, void* place, uint32_t limit) {
  h->statusCode = hap_OK;
  h->place = place;
  h->pos = 0;
  h->limit = limit;
  h->checksumA = SAVRCL_CHECKSUM_A_START;
  h->checksumB = SAVRCL_CHECKSUM_B_START;
  h->checksumC = SAVRCL_CHECKSUM_C_START;
  h->cachedLength = 0;
  h->cachedLengthValid = 0;
}

HapCode sr_beginWrite(SavRcl_Handle* h, void* place, uint32_t limit) {
  restart(h, place, limit);
  return hap_OK;
}

uint32_t sr_endWrite(SavRcl_Handle* h) {
  // The result can be ignored because a failed write shows in the status. The limit given at the
  // start must leave room for these four bytes.
  sr_writeChecksumA(h);
  return h->statusCode == hap_OK ? h->pos : 0;
}

uint32_t sr_position(SavRcl_Handle* h) { return h->statusCode == hap_OK ? h->pos : 0; }

// The null place is harmless as the null callbacks never touch it. One of the two end calls must
// follow before a real pass, because a begin does not put the registered callbacks back.
HapCode sr_beginSizeCount(SavRcl_Handle* h) {
  restart(h, nullptr, SIZE_COUNT_LIMIT);
  h->reader = nullRead;
  h->writer = nullWrite;
  return hap_OK;
}

uint32_t sr_endSizeCountNoChecksum(SavRcl_Handle* h) {
  h->reader = h->registeredReader;
  h->writer = h->registeredWriter;
  return h->pos;
}

// The 4 is checksum A, which sr_endWrite appends. Packed writes really pack while counting, so
// their counted size is exact for the same data and mode.
uint32_t sr_endSizeCount(SavRcl_Handle* h) { return sr_endSizeCountNoChecksum(h) + 4; }

HapCode sr_beginRead(SavRcl_Handle* h, void* place, uint32_t size) {
  restart(h, place, size);
  return hap_OK;
}

// The position must be just past the last data byte, as the next four bytes are taken as checksum
// A. An earlier failure still gives hap_fail even if the sums agree.
HapCode sr_endRead(SavRcl_Handle* h) {
  if (sr_checkChecksumA(h) != hap_OK) h->statusCode = hap_fail;
  return h->statusCode == hap_OK ? hap_OK : hap_fail;
}

HapCode sr_status(SavRcl_Handle* h) { return h != nullptr ? h->statusCode : HapCode{hap_fail}; }

HapCode sr_registerFunction(SavRcl_Handle* h, const char* name, SavRcl_Transfer function,
                            void* argument) {
  static const char* const names[] = {"read", "write"};
  switch (nox_lookupName(names, 2, name)) {
    case 0:
      // Sets both the callback in use and the one that is put back after a size count.
      h->reader = h->registeredReader = function;
      h->readArgument = argument;
      return hap_OK;
    case 1:
      h->writer = h->registeredWriter = function;
      h->writeArgument = argument;
      return hap_OK;
    default:
      return hap_fail;
  }
}

// Reports the registered callback rather than the one in use, so the answer is the same during a
// size count. A null argumentOut is allowed.
SavRcl_Transfer sr_getFunction(SavRcl_Handle* h, const char* name, void** argumentOut) {
  static const char* const names[] = {"read", "write"};
  int which = nox_lookupName(names, 2, name);
  if (argumentOut != nullptr) {
    *argumentOut = which == 0 ? h->readArgument : which == 1 ? h->writeArgument : nullptr;
  }
  return which == 0 ? h->registeredReader : which == 1 ? h->registeredWriter : nullptr;
}

int32_t sr_packingMode(SavRcl_Handle* h) {
  return h != nullptr ? static_cast<int32_t>(h->packing) : -1;
}

// Takes effect from the next packed block, even in the middle of an image; the reader then has to
// switch at the same place.
int32_t sr_setPackingMode(SavRcl_Handle* h, int32_t mode) {
  if (h == nullptr || (mode != 0 && mode != 1)) return -1;
  h->packing = static_cast<uint32_t>(mode);
  return mode;
}

#define NS nox_notSupported
// The values are positional and must follow the member order of SavRcl_Handle. The limit of 0
// makes transfers of one byte or more fail until a begin call sets a real one.
const SavRcl_Handle savRclTemplate = {
    NOX_HEAD(sr_version, sr_close),
    sr_writeItem, sr_writeBytes, sr_writeChecksumA, sr_writeChecksumB,
    sr_writeU8, sr_writeU16, sr_writeU32,
    sr_peekItemLength, sr_readItem, sr_readBytes,
    sr_checkChecksumA, sr_checkChecksumB, sr_restartChecksumB,
    sr_readU8, sr_readU16, sr_readU32,
    sr_beginWrite, sr_endWrite, sr_position,
    sr_beginSizeCount, sr_endSizeCount, sr_endSizeCountNoChecksum,
    sr_beginRead, sr_endRead, sr_status, sr_status,
    sr_registerFunction, sr_getFunction,
    sr_writePackedItem, sr_writePackedBytes, sr_readPackedItem, sr_readPackedBytes,
    sr_packingMode, sr_setPackingMode,
    {NS, NS, NS, NS, NS, NS, NS, NS, NS, NS, NS, NS, NS, NS, NS, NS, NS},
    sr_writeChecksumC, sr_checkChecksumC, sr_restartChecksumC,
    hap_OK, nullptr, 0,
    SAVRCL_CHECKSUM_A_START, SAVRCL_CHECKSUM_B_START, SAVRCL_CHECKSUM_C_START,
    0, nullptr, nullptr, nullptr, 0, 0, 1,
    defaultRead, defaultRead, defaultWrite, defaultWrite};
#undef NS

}  // namespace

SavRcl_Handle* savRcl_open(MemMgr* memMgr) {
  SavRcl_Handle* h = nox_allocHandle(memMgr, savRclTemplate);
  // sr_close releases the handle through this pointer, so it has to be set before the handle is
  // given out.
  if (h != nullptr) h->memMgr = memMgr;
  return h;
}
