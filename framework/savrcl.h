// Save/recall images ("Save-Recall"): values and byte blocks to a flat image and back.
//
// An image is a position-counted byte stream. 16- and 32-bit values are most significant byte
// first, whatever the host. Every byte moved by a summed operation is added to three running
// 32-bit checksums: A over the whole image (end write appends it, end read checks it), B and C
// over sections. An item is a u32 length and its data; a packed item's data are zero-run packed
// (a 0 byte is followed by the run length: one byte 1..255, or 0 and a u16 for 256..65535).
//
// Bytes go through installable callbacks ("read", "write"); the defaults copy to or from the
// memory at `place`. A write never passes the limit given at begin write; a read never passes the
// image size given at begin read, so a truncated image fails instead of being read past its end.
// Every failed transfer makes the status hap_fail until the next begin; item reads refuse an item
// larger than the caller's buffer. One task uses a handle at a time (no lock).
#pragma once
#include <cstdint>
#include "framework/module.h"

struct SavRcl_Handle;

// Reader and writer: move `length` bytes between `buffer` and place + position. `argument` is
// the one registered with the callback; `handle` is the save/recall handle; the last two words
// are always null. hap_OK when the transfer happened.
using SavRcl_Transfer = HapCode (*)(void* place, uint32_t position, uint32_t length, void* buffer,
                                    void* argument, SavRcl_Handle* handle, void* reserved1,
                                    void* reserved2);
HapCode defaultRead(void* place, uint32_t position, uint32_t length, void* buffer, void* argument,
                    SavRcl_Handle* handle, void* reserved1, void* reserved2);
HapCode defaultWrite(void* place, uint32_t position, uint32_t length, void* buffer, void* argument,
                     SavRcl_Handle* handle, void* reserved1, void* reserved2);
HapCode nullRead(void* place, uint32_t position, uint32_t length, void* buffer, void* argument,
                 SavRcl_Handle* handle, void* reserved1, void* reserved2);
HapCode nullWrite(void* place, uint32_t position, uint32_t length, void* buffer, void* argument,
                  SavRcl_Handle* handle, void* reserved1, void* reserved2);

constexpr uint32_t SAVRCL_CHECKSUM_A_START = 0x0BADFACE;
constexpr uint32_t SAVRCL_CHECKSUM_B_START = 0x1BADFACE;
constexpr uint32_t SAVRCL_CHECKSUM_C_START = 0x2BADFACE;

using SavRcl_Op = HapCode (*)(SavRcl_Handle* h);
using SavRcl_WriteOp = HapCode (*)(SavRcl_Handle* h, const void* buffer, uint32_t length);
using SavRcl_ReadOp = uint32_t (*)(SavRcl_Handle* h, void* buffer, uint32_t length);
using SavRcl_CountOp = uint32_t (*)(SavRcl_Handle* h);

struct SavRcl_Handle {
  Nox_Head head;                                                  // 0 version (320), 1 close
  SavRcl_WriteOp writeItem;                                       // 6: u32 length, then the bytes
  SavRcl_WriteOp writeBytes;                                      // 7
  SavRcl_Op writeChecksumA;                                       // 8: not summed
  SavRcl_Op writeChecksumB;                                       // 9: summed once written; B restarts
  HapCode (*writeU8)(SavRcl_Handle* h, uint8_t value);            // 10
  HapCode (*writeU16)(SavRcl_Handle* h, uint16_t value);          // 11
  HapCode (*writeU32)(SavRcl_Handle* h, uint32_t value);          // 12
  SavRcl_CountOp peekItemLength;                                  // 13: cached until an item read; 0 on failure
  // 14: reads the item's data into buffer when its length fits `capacity`; the length, or 0
  SavRcl_ReadOp readItem;
  SavRcl_ReadOp readBytes;                                        // 15: length or 0
  SavRcl_Op checkChecksumA;                                       // 16
  SavRcl_Op checkChecksumB;                                       // 17: B restarts
  SavRcl_Op restartChecksumB;                                     // 18
  uint8_t (*readU8)(SavRcl_Handle* h);                            // 19: 0 on failure
  uint16_t (*readU16)(SavRcl_Handle* h);                          // 20
  uint32_t (*readU32)(SavRcl_Handle* h);                          // 21
  HapCode (*beginWrite)(SavRcl_Handle* h, void* place, uint32_t limit);   // 22
  SavRcl_CountOp endWrite;                                        // 23: appends A; final position or 0
  SavRcl_CountOp position;                                        // 24: 0 when the status is not hap_OK
  SavRcl_Op beginSizeCount;                                       // 25
  SavRcl_CountOp endSizeCount;                                    // 26: size with the final checksum
  SavRcl_CountOp endSizeCountNoChecksum;                          // 27
  HapCode (*beginRead)(SavRcl_Handle* h, void* place, uint32_t size);     // 28: size = image bytes
  SavRcl_Op endRead;                                              // 29: checks A
  SavRcl_Op status;                                               // 30
  SavRcl_Op status2;                                              // 31 (same)
  // 32: "read" or "write" sets the current and registered callback and its argument
  HapCode (*registerFunction)(SavRcl_Handle* h, const char* name, SavRcl_Transfer function,
                              void* argument);
  // 33: the registered callback and its argument; null (and argument null) for other names
  SavRcl_Transfer (*getFunction)(SavRcl_Handle* h, const char* name, void** argumentOut);
  SavRcl_WriteOp writePackedItem;                                 // 34
  SavRcl_WriteOp writePackedBytes;                                // 35
  SavRcl_ReadOp readPackedItem;                                   // 36: buffer, capacity
  SavRcl_ReadOp readPackedBytes;                                  // 37: buffer, length
  int32_t (*packingMode)(SavRcl_Handle* h);                       // 38: -1 for a null handle
  int32_t (*setPackingMode)(SavRcl_Handle* h, int32_t mode);      // 39: 0 or 1; else -1, unchanged
  Nox_NotSupportedOp unused40to56[17];
  SavRcl_Op writeChecksumC;                                       // 57
  SavRcl_Op checkChecksumC;                                       // 58
  SavRcl_Op restartChecksumC;                                     // 59

  HapCode statusCode;
  void* place;
  uint32_t pos;
  uint32_t checksumA;
  uint32_t checksumB;
  uint32_t checksumC;
  uint32_t limit;           // highest position a write (or, reading, a read) may reach
  void* readArgument;
  void* writeArgument;
  MemMgr* memMgr;
  uint32_t cachedLength;
  uint32_t cachedLengthValid;
  uint32_t packing;         // 0 plain, 1 zero-run packing
  SavRcl_Transfer reader;
  SavRcl_Transfer registeredReader;
  SavRcl_Transfer writer;
  SavRcl_Transfer registeredWriter;
};

// Null when the manager is null or exhausted. Packing is on, the callbacks are the defaults.
SavRcl_Handle* savRcl_open(MemMgr* memMgr);

// The identification text, "@(#)NOX Rev: 4.05.02; Save-Recall Rev 3.20".
extern const char savRcl_ident[];
