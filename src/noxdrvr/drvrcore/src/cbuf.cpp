// Circular byte buffer. Counts and positions move only under the interrupt lock; the copies of
// drain and fill run outside it, and a drain gives its space back only after its copies, so a
// fill running meanwhile never overwrites bytes still being copied out.
// Every unlock follows the USB layers' rule (usb_intUnlock): the USB buffers share the lock with
// the low level, which may ask for interrupt 30 back when a critical section ends.
#include "src/noxdrvr/drvrcore/src/cbuf.h"

#include "framework/memmgr.h"
#include "platform/interrupts.h"
#include "platform/logger.h"
#include "src/oslayer/oslayer.h"
#include "src/usb/usbhist.h"
#include "src/usb/usbirq.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keeps bytes in a ring described by a get position, a fill position and a count; the count tells
// full from empty when the positions are equal. cbuf_fill and cbuf_drain move bytes through the
// ring, while cbuf_read and cbuf_write reach stored bytes in place and move nothing. Draining,
// purging and resetting notify the owner through the callback. Two in-progress flags admit one
// user on the get side and one on the fill side at a time, and a second one is an assertion
// failure.
constexpr const char* kSource = "src/noxdrvr/drvrcore/src/cbuf";

#define CBUF_CHECK(cond) \
  do { if (!(cond)) inet_assertFailed(#cond, kSource, __LINE__); } while (0)

// Falls back to malloc without a memory manager, so release has to be given the same mm as the
// allocation.
void* allocate(MemMgr* mm, size_t n) { return mm ? mm->allocate(mm, n) : std::malloc(n); }
void release(MemMgr* mm, void* p) {
  if (mm) mm->release(mm, p);
  else std::free(p);
}

// A buffer with a callback argument is a transmit buffer in the trace history.
bool isTx(const Cbuf* b) { return b->callbackArg != nullptr; }
uint32_t addressWord(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Called with the interrupt lock held in drain, reset and purge, so a callback has to be brief and
// must not wait.
void callBack(Cbuf* b) {
  if (b->callback) b->callback(b->callbackArg, b);
}

// Wraps a position into 0 to size - 1, for an n that is not negative: with size 8, position 6 and
// n 5 give 11, which becomes 3.
int32_t advance(const Cbuf* b, int32_t pos, int32_t n) {
  pos += n;
  while (pos >= b->size) pos -= b->size;
  return pos;
}

// How many of n bytes placed at `place` (wrapping after toEnd bytes) the segment record can
// describe, given that it holds at most two pieces. Records them.
int32_t recordSegments(Cbuf* b, Cbuf_Segments* s, uint8_t* place, int32_t n, int32_t toEnd) {
  // Example: 6 bytes with 4 left to the ring's end split into 4 and 2. An empty record takes both
  // pieces and returns 6. A record with one piece that ends elsewhere has room for the 4 only.
  const bool wraps = n > toEnd;
  const int32_t first = wraps ? toEnd : n;
  const int32_t rest = wraps ? n - toEnd : 0;
  // A piece grows only if the new bytes follow it directly in memory. One that ends at the ring's
  // end is not continued by bytes at b->data; those need the second piece.
  auto endsAtPlace = [&](uint8_t* start, uint32_t len) { return start + len == place; };
  int32_t recorded = 0;
  if (s->nElements == 0) {
    s->start1 = place;
    s->len1 = static_cast<uint32_t>(first);
    s->nElements = 1;
    recorded = first;
    if (rest > 0) {
      s->start2 = b->data;
      s->len2 = static_cast<uint32_t>(rest);
      s->nElements = 2;
      recorded += rest;
    }
  } else if (s->nElements == 1) {
    if (endsAtPlace(s->start1, s->len1)) {
      s->len1 += static_cast<uint32_t>(first);
      recorded = first;
      if (rest > 0) {
        s->start2 = b->data;
        s->len2 = static_cast<uint32_t>(rest);
        s->nElements = 2;
        recorded += rest;
      }
    } else {
      // The first part becomes the second piece; a wrapped rest would need a third.
      s->start2 = place;
      s->len2 = static_cast<uint32_t>(first);
      s->nElements = 2;
      recorded = first;
    }
  } else if (endsAtPlace(s->start2, s->len2)) {
    s->len2 += static_cast<uint32_t>(first);
    recorded = first;
  }
  // With two pieces of which the second ends elsewhere, nothing is recorded and the result is 0.
  s->nBytes += static_cast<uint32_t>(recorded);
  return recorded;
}

// Bytes available from start for read/write; -1 for a start outside the stored bytes, -2 for a
// start beyond the fill position of bytes that do not wrap.
int32_t availableFrom(const Cbuf* b, int32_t start, bool* wraps) {
  const int32_t get = b->inputGetPosition, fill = b->inputFillPosition;
  *wraps = false;
  if (start < 0 || start >= b->size) return -1;
  if (b->count == b->size && get == fill) {  // full: every position is stored
    // Example with size 8 and get 3: start 5 is 2 bytes in and leaves 6, which wrap; start 1 is 6
    // bytes in and leaves 2, which do not.
    const int32_t offset = start >= get ? start - get : b->size - get + start;
    *wraps = start >= get && get > 0;
    return b->size - offset;
  }
  if (start < get) {
    // Below the get position only the wrapped part from the ring's start is stored.
    if (get <= fill || start > fill) return -1;
    return fill - start;
  }
  if (start > fill) {
    if (get <= fill) return -2;
    *wraps = true;
    // Example with size 8, get 5 and fill 2: start 6 has (8 - 6) + 2 = 4 bytes, at 6, 7, 0 and 1.
    return (b->size - start) + fill;
  }
  return fill - start;
}

struct ReadWriteTexts {
  const char* startPos;
  const char* notEnoughBytes;
  const char* invalidStart;
  const char* invalidStartWrap;
  const char* notEnoughAvailable;
  const char* notEnoughLength;
};
constexpr ReadWriteTexts kReadTexts[2] = {
    {"cbuf_read,rx,startPos", "cbuf_read,not enough nBytes", "cbuf_read,INVALID startPos",
     "cbuf_read,INVALID startPos Wrap case", "cbuf_read,ERROR, not enough to read,bBytes",
     "cbuf_read,ERROR, not enough to read,len"},
    {"cbuf_read,tx,startPos", "cbuf_read,not enough nBytes", "cbuf_read,INVALID startPos",
     "cbuf_read,INVALID startPos Wrap case", "cbuf_read,ERROR, not enough to read,bBytes",
     "cbuf_read,ERROR, not enough to read,len"}};
constexpr ReadWriteTexts kWriteTexts[2] = {
    {"cbuf_write,rx,startPos", "cbuf_write,not enough nBytes", "cbuf_write,INVALID startPos",
     "cbuf_write,INVALID startPos Wrap case", "cbuf_write,ERROR, not enough to write,bBytes",
     "cbuf_write,ERROR, not enough to write,len"},
    {"cbuf_write,tx,startPos", "cbuf_write,not enough nBytes", "cbuf_write,INVALID startPos",
     "cbuf_write,INVALID startPos Wrap case", "cbuf_write,ERROR, not enough to write,bBytes",
     "cbuf_write,ERROR, not enough to write,len"}};

// Copies to or from bytes already stored, without changing count or positions. Unlike drain and
// fill it keeps the interrupt lock during the copy, so long lengths hold interrupts off longer. A
// request that is not fully covered by stored bytes is refused as a whole, with copied left at 0.
int32_t readWrite(Cbuf* b, uint8_t* caller, int32_t start, int32_t length, int32_t* copied,
                  bool isRead) {
  if (copied) *copied = 0;
  const ReadWriteTexts& t = (isRead ? kReadTexts : kWriteTexts)[isTx(b) ? 1 : 0];
  const int key = intLock();
  // The flags are shared with drain and fill, so a read cannot run between a drain's copies, nor a
  // write between those of a fill.
  bool& busy = isRead ? b->cbufGetInProgress : b->cbufFillInProgress;
  CBUF_CHECK(!busy);
  busy = true;
  hist_addx(t.startPos, static_cast<uint32_t>(start));
  int32_t result = CBUF_REFUSED;
  bool wraps = false;
  const int32_t available = length < 0 ? -1 : availableFrom(b, start, &wraps);
  if (length < 0 || b->count < length) {
    hist_addx(t.notEnoughBytes, static_cast<uint32_t>(b->count));
    inet_assertFailed(t.notEnoughBytes, kSource, __LINE__);
  } else if (available < 0) {
    const char* text = available == -2 ? t.invalidStartWrap : t.invalidStart;
    hist_addx(text, static_cast<uint32_t>(start));
    inet_assertFailed(text, kSource, __LINE__);
  } else if (available < length) {
    hist_addx(t.notEnoughAvailable, static_cast<uint32_t>(available));
    hist_addx(t.notEnoughLength, static_cast<uint32_t>(length));
    inet_assertFailed(t.notEnoughAvailable, kSource, __LINE__);
  } else {
    // With size 8, start 6 and length 4 the first part is 2 bytes and the other 2 are at the
    // ring's start. If nothing wraps, the second copy has length 0.
    const int32_t firstPart = wraps && b->size - start < length ? b->size - start : length;
    uint8_t* ring = b->data + start;
    if (isRead) {
      std::memcpy(caller, ring, static_cast<size_t>(firstPart));
      std::memcpy(caller + firstPart, b->data, static_cast<size_t>(length - firstPart));
    } else {
      std::memcpy(ring, caller, static_cast<size_t>(firstPart));
      std::memcpy(b->data, caller + firstPart, static_cast<size_t>(length - firstPart));
    }
    if (copied) *copied = length;
    result = CBUF_OK;
  }
  busy = false;
  usb_intUnlock(key);
  return result;
}

}  // namespace

// Returns null for a size below 1 or when memory runs out; if the second allocation fails, the
// first is given back.
Cbuf* cbuf_init(MemMgr* memMgr, int32_t size, Cbuf_Callback callback, void* callbackArg) {
  if (size < 1) return nullptr;
  Cbuf* b = static_cast<Cbuf*>(allocate(memMgr, sizeof(Cbuf)));
  if (!b) return nullptr;
  std::memset(b, 0, sizeof(Cbuf));
  b->storage = static_cast<uint8_t*>(allocate(memMgr, static_cast<size_t>(size) + 32));
  if (!b->storage) {
    release(memMgr, b);
    return nullptr;
  }
  const uintptr_t raw = reinterpret_cast<uintptr_t>(b->storage);
  // Rounds up to a 32-byte boundary: an address ending in 0x08 moves by 24, an aligned one by 0
  // thanks to the outer mask. The shift is at most 31, which the 32 extra bytes cover. storage
  // keeps the address as allocated.
  b->data = b->storage + ((32 - (raw & 31)) & 31);
  std::memset(b->data, 0, static_cast<size_t>(size));
  b->size = size;
  b->callback = callback;
  b->callbackArg = callbackArg;
  return b;
}

// Read without the lock, so it is a snapshot that a concurrent fill or drain may change.
int32_t cbuf_getSpaceAvailable(const Cbuf* buffer) { return buffer->size - buffer->count; }

// Takes up to maxLength of the oldest bytes, fewer if fewer are stored, and returns CBUF_OK even
// for none. A negative maxLength counts as 0.
int32_t cbuf_drain(Cbuf* b, uint8_t* destination, int32_t maxLength, int32_t* copied) {
  if (copied) *copied = 0;
  const bool tx = isTx(b);
  int key = intLock();
  CBUF_CHECK(!b->cbufGetInProgress);
  b->cbufGetInProgress = true;
  const bool wasEmpty = b->count == 0;
  int32_t n = b->count < maxLength ? b->count : maxLength;
  if (n < 0) n = 0;
  int32_t done = 0;
  if (n > 0) {
    const uint8_t* source = b->data + b->inputGetPosition;
    const int32_t toEnd = b->size - b->inputGetPosition;
    hist_addx(tx ? "cbuf_drain,tx,inputGetPosition" : "cbuf_drain,rx,inputGetPosition",
              static_cast<uint32_t>(b->inputGetPosition));
    hist_addx(tx ? "cbuf_drain,tx,src" : "cbuf_drain,rx,src", addressWord(source));
    // Example with size 8, get position 5 and 5 bytes to take: 3 come from the end and 2 from the
    // start, leaving the position at 2. Exactly 3 bytes take the other branch, where advance wraps
    // the position to 0.
    if (n > toEnd) {
      usb_intUnlock(key);
      std::memcpy(destination, source, static_cast<size_t>(toEnd));
      key = intLock();
      done = toEnd;
      b->inputGetPosition = 0;
      hist_addx(tx ? "cbuf_drain,tx,offset 0,src" : "cbuf_drain,rx,offset 0,src",
                addressWord(b->data));
      usb_intUnlock(key);
      std::memcpy(destination + toEnd, b->data, static_cast<size_t>(n - toEnd));
      key = intLock();
      done = n;
      b->inputGetPosition = advance(b, 0, n - toEnd);
    } else {
      usb_intUnlock(key);
      std::memcpy(destination, source, static_cast<size_t>(n));
      key = intLock();
      done = n;
      b->inputGetPosition = advance(b, b->inputGetPosition, n);
    }
    b->count -= n;
  }
  if (copied) *copied = done;
  b->cbufGetInProgress = false;
  // An empty buffer still tells its owner; a drain of nothing from stored bytes does not.
  if (wasEmpty || n > 0) callBack(b);
  usb_intUnlock(key);
  return CBUF_OK;
}

// Stores as much as fits, or with CBUF_FILL_ALL everything or nothing. copied tells how much was
// taken, so the caller has to offer the rest again.
int32_t cbuf_fill(Cbuf* b, const uint8_t* source, int32_t length, uint32_t flags,
                  int32_t* copied, Cbuf_Segments* segments) {
  if (copied) *copied = 0;
  if (length <= 0) return CBUF_OK;
  int key = intLock();
  CBUF_CHECK(!b->cbufFillInProgress);
  b->cbufFillInProgress = true;
  int32_t free = b->size - b->count;
  // Rounds the free space, not the length: with 7 free, a length of 7 is cut to 6, but a length of
  // 5 is stored whole. With 1 free nothing fits and the fill is refused.
  if ((flags & CBUF_FILL_EVEN) && (free & 1)) --free;
  int32_t n = length;
  if (free < length) {
    if ((flags & CBUF_FILL_ALL) || free < 1) {
      b->cbufFillInProgress = false;
      usb_intUnlock(key);
      return CBUF_REFUSED;
    }
    n = free;
  }
  // An empty ring can restart anywhere, so an odd fill position goes back to 0 and the next bytes
  // begin at an even address. A drain in progress would still be using the get position, hence the
  // check.
  if (b->count == 0 && (b->inputFillPosition & 1)) {
    CBUF_CHECK(!b->cbufGetInProgress);
    b->inputGetPosition = 0;
    b->inputFillPosition = 0;
    hist_add("cbuf_fill,empty,fill odd,fix align");
  }
  hist_addx(isTx(b) ? "cbuf_fill,tx,inputFillPosition" : "cbuf_fill,rx,inputFillPosition",
            static_cast<uint32_t>(b->inputFillPosition));
  uint8_t* place = b->data + b->inputFillPosition;
  const int32_t toEnd = b->size - b->inputFillPosition;
  if (segments) {
    // Work on a copy so that a refused fill leaves the record untouched.
    Cbuf_Segments trial = *segments;
    const int32_t recordable = recordSegments(b, &trial, place, n, toEnd);
    if (recordable < n) {
      logMsg("(%s:%d) todo\n", reinterpret_cast<_Vx_usr_arg_t>(kSource), __LINE__);
      hist_addx("cbuf_fill,todo,nElements", segments->nElements);
      if (recordable == 0 || (flags & CBUF_FILL_ALL)) {
        b->cbufFillInProgress = false;
        usb_intUnlock(key);
        return CBUF_REFUSED;
      }
      // A shortened fill ends at the ring's end, because only the wrapped rest is left out, so the
      // branch for wrapping is not taken.
      n = recordable;
    }
    *segments = trial;
  }
  int32_t done = 0;
  if (n > toEnd) {
    usb_intUnlock(key);
    std::memcpy(place, source, static_cast<size_t>(toEnd));
    key = intLock();
    done = toEnd;
    // The first part is counted as soon as it is copied, so a drain can already take it while the
    // rest is being copied.
    b->count += toEnd;
    usb_intUnlock(key);
    std::memcpy(b->data, source + toEnd, static_cast<size_t>(n - toEnd));
    key = intLock();
    done = n;
    b->inputFillPosition = advance(b, 0, n - toEnd);
    b->count += n - toEnd;
  } else {
    usb_intUnlock(key);
    std::memcpy(place, source, static_cast<size_t>(n));
    key = intLock();
    done = n;
    b->inputFillPosition = advance(b, b->inputFillPosition, n);
    b->count += n;
  }
  if (copied) *copied = done;
  b->cbufFillInProgress = false;
  usb_intUnlock(key);
  return CBUF_OK;
}

int32_t cbuf_read(Cbuf* b, uint8_t* destination, int32_t startPosition, int32_t length,
                  int32_t* copied) {
  return readWrite(b, destination, startPosition, length, copied, true);
}

int32_t cbuf_write(Cbuf* b, const uint8_t* source, int32_t startPosition, int32_t length,
                   int32_t* copied) {
  // The cast only serves the shared signature; with isRead false the caller's bytes are just read.
  return readWrite(b, const_cast<uint8_t*>(source), startPosition, length, copied, false);
}

// Empties the buffer without erasing its bytes. A drain or fill in progress would afterwards write
// back positions from before the reset, so neither may be running.
int32_t cbuf_reset(Cbuf* b) {
  const int key = intLock();
  CBUF_CHECK(!b->cbufGetInProgress && !b->cbufFillInProgress);
  b->count = 0;
  b->inputGetPosition = 0;
  b->inputFillPosition = 0;
  callBack(b);
  usb_intUnlock(key);
  return CBUF_OK;
}

// Drops the n oldest bytes without copying them. More than are stored is refused, not shortened as
// in a drain; 0 succeeds without a callback.
int32_t cbuf_purge(Cbuf* b, int32_t n) {
  const int key = intLock();
  CBUF_CHECK(!b->cbufGetInProgress);
  if (n < 0 || n > b->count) {
    usb_intUnlock(key);
    return CBUF_REFUSED;
  }
  b->count -= n;
  b->inputGetPosition = advance(b, b->inputGetPosition, n);
  if (n > 0) callBack(b);
  usb_intUnlock(key);
  return CBUF_OK;
}
