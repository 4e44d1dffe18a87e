/*
 * Keeps bytes in a ring, written at one pointer and read at another, with a shared count telling
 * full from empty, so all of the capacity can be used. The string calls are built on the
 * single-byte ones.
 */
#include "src/display/fifo.h"

#include <cstring>

#include "framework/memmgr.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"

namespace {
void advance(const fifo_buffer* f, uint8_t*& p) {
  // The pointer wraps as soon as it reaches the end, so it never rests outside the buffer.
  if (++p == f->buffer + f->capacity) p = f->buffer;
}
}  // namespace

fifo_buffer* fifo_open(MemMgr* mm, uint32_t size) {
  fifo_buffer* f = mm != nullptr ? static_cast<fifo_buffer*>(mm->allocate(mm, sizeof(fifo_buffer))) : nullptr;
  if (f == nullptr) {
    handle_assert_error("fifo != NULL", __FILE__, __LINE__);
    return nullptr;
  }
  std::memset(f, 0, sizeof *f);
  // A size of 0 still gets one byte, but the capacity stays 0 and each put is refused.
  f->buffer = static_cast<uint8_t*>(mm->allocate(mm, size > 0 ? size : 1));
  if (f->buffer == nullptr) {
    mm->release(mm, f);
    return nullptr;
  }
  f->mm = mm;
  f->capacity = size;
  f->putIn = fifo_putIn;
  f->takeOut = fifo_takeOut;
  f->putInStr = fifo_putInStr;
  f->takeOutStr = fifo_takeOutStr;
  f->clear = fifo_clear;
  f->close = fifo_close;
  fifo_clear(f);
  return f;
}

int fifo_putIn(fifo_buffer* f, char c) {
  if (f->count >= f->capacity) return 0;
  *f->writePos = static_cast<uint8_t>(c);
  ++f->count;
  advance(f, f->writePos);
  return 1;
}

int fifo_takeOut(fifo_buffer* f, char* c) {
  if (f->count == 0) return 0;
  *c = static_cast<char>(*f->readPos);
  --f->count;
  advance(f, f->readPos);
  return 1;
}

int fifo_putInStr(fifo_buffer* f, const char* s) {
  const size_t n = std::strlen(s) + 1;
  // With capacity 10 and 7 bytes held, "abc" needs 4 and is refused whole.
  if (f->capacity - f->count < n) return 0;
  for (size_t i = 0; i < n; ++i) fifo_putIn(f, s[i]);
  return 1;
}

// No length is passed: out needs room for all the bytes held.
int fifo_takeOutStr(fifo_buffer* f, char* out) {
  if (f->count == 0) return 0;
  for (;;) {
    char c = 0;
    if (!fifo_takeOut(f, &c)) return 0;
    *out++ = c;
    if (c == '\0') return 1;
  }
}

void fifo_clear(fifo_buffer* f) {
  f->writePos = f->buffer;
  f->readPos = f->buffer;
  f->count = 0;
}

void fifo_close(fifo_buffer* f) {
  if (f == nullptr) return;
  // Fetched first, because the record holding it is freed last.
  MemMgr* mm = f->mm;
  mm->release(mm, f->buffer);
  mm->release(mm, f);
}
