// The character FIFO: a small byte ring used for key codes (the keyboard's one-code FIFO, the
// remote keyboard's ten-code FIFO). Its record and buffer come from a memory manager.
//
// No lock of its own: each FIFO has one writer and one reader, and the keyboard serialises
// access to its FIFO itself.
#pragma once
#include <cstdint>

struct MemMgr;

struct fifo_buffer {
  uint8_t* writePos;
  uint8_t* readPos;
  uint8_t* buffer;
  uint32_t count;
  uint32_t capacity;
  MemMgr* mm;
  int (*putIn)(fifo_buffer* f, char c);
  int (*takeOut)(fifo_buffer* f, char* c);
  int (*putInStr)(fifo_buffer* f, const char* s);
  int (*takeOutStr)(fifo_buffer* f, char* out);
  void (*clear)(fifo_buffer* f);
  void (*close)(fifo_buffer* f);
};

// A FIFO of `size` bytes; assertion "fifo != NULL" and null when the record cannot be allocated,
// null when the buffer cannot.
fifo_buffer* fifo_open(MemMgr* mm, uint32_t size);
// 1, or 0 when full.
int fifo_putIn(fifo_buffer* f, char c);
// 1, or 0 when empty.
int fifo_takeOut(fifo_buffer* f, char* c);
// Puts the string and its NUL only when all of them fit (1); else 0 and nothing changes.
int fifo_putInStr(fifo_buffer* f, const char* s);
// Takes characters up to and including a NUL (1); 0 when empty or when the FIFO runs empty
// first (the characters taken stay in out).
int fifo_takeOutStr(fifo_buffer* f, char* out);
void fifo_clear(fifo_buffer* f);
// Frees the buffer and the record; null is ignored.
void fifo_close(fifo_buffer* f);
