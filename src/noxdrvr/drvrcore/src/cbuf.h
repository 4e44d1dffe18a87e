// Circular byte buffer shared between an interrupt routine and tasks.
//
// Bookkeeping (count, positions, in-progress flags, segment records) changes under the processor
// interrupt lock; drain and fill copy their bytes with interrupts enabled, so one drain and one
// fill may overlap, but never two drains (or a drain and a read, purge or reset) nor two fills
// (or a fill and a write or reset). The record's fields are part of the interface: the USB
// receive path places bytes at data + inputFillPosition itself and then advances the position
// and the count under the interrupt lock.
//
// Results: 0 success, 73 refused. Misuse by the caller is a consistency failure handed to the
// assertion handler.
#pragma once
#include <cstdint>

struct MemMgr;
struct Cbuf;

// Called after bytes have left the buffer (drain, purge, reset), under the interrupt lock.
using Cbuf_Callback = void (*)(void* callbackArg, Cbuf* buffer);

struct Cbuf {
  int32_t size;               // capacity in bytes
  int32_t count;              // bytes stored
  uint8_t* storage;           // the block as allocated: size + 32 bytes
  uint8_t* data;              // first byte of the ring, storage rounded up to 32
  int32_t inputGetPosition;   // oldest stored byte, 0..size-1
  int32_t inputFillPosition;  // where the next byte goes, 0..size-1
  Cbuf_Callback callback;
  void* callbackArg;
  bool cbufGetInProgress;
  bool cbufFillInProgress;
};

// Where the bytes of a sequence of fills landed: at most two contiguous pieces.
struct Cbuf_Segments {
  uint32_t nElements;  // 0, 1 or 2
  uint32_t nBytes;     // bytes added by every fill so far
  uint32_t unused;
  uint8_t* start1;
  uint32_t len1;
  uint8_t* start2;
  uint32_t len2;
};

constexpr uint32_t CBUF_FILL_EVEN = 0x1;  // an odd free space counts one byte less
constexpr uint32_t CBUF_FILL_ALL = 0x2;   // all or nothing
constexpr int32_t CBUF_OK = 0;
constexpr int32_t CBUF_REFUSED = 73;

// Null when the record or its storage cannot be allocated (nothing is left allocated). The
// memory manager may be null (C heap). Storage is zeroed; the buffer starts empty. Buffers live
// as long as their driver; nothing here frees them.
Cbuf* cbuf_init(MemMgr* memMgr, int32_t size, Cbuf_Callback callback, void* callbackArg);
// size - count, read without a lock.
int32_t cbuf_getSpaceAvailable(const Cbuf* buffer);
// Copies out and removes up to maxLength bytes; calls the callback (also when empty). Always 0.
int32_t cbuf_drain(Cbuf* buffer, uint8_t* destination, int32_t maxLength, int32_t* copied);
// Appends at the fill position. Without CBUF_FILL_ALL the free space bounds the copy (73 only
// when nothing fits). With a segment record every stored byte is recorded in it: a fill whose
// bytes would need a third piece stores only what the record can describe (*copied says how
// much), and 73 when that is nothing (or, with CBUF_FILL_ALL, less than the whole block).
int32_t cbuf_fill(Cbuf* buffer, const uint8_t* source, int32_t length, uint32_t flags,
                  int32_t* copied, Cbuf_Segments* segments);
// Copy out of / into the stored bytes at a position without moving anything; 73 when fewer than
// length stored bytes follow the position or it lies outside them.
int32_t cbuf_read(Cbuf* buffer, uint8_t* destination, int32_t startPosition, int32_t length,
                  int32_t* copied);
int32_t cbuf_write(Cbuf* buffer, const uint8_t* source, int32_t startPosition, int32_t length,
                   int32_t* copied);
// Empties the buffer (bytes stay in place) and calls the callback. Always 0.
int32_t cbuf_reset(Cbuf* buffer);
// Removes n stored bytes without copying; calls the callback when n > 0. 73 and nothing removed
// when n is negative or more than the buffer holds.
int32_t cbuf_purge(Cbuf* buffer, int32_t n);
