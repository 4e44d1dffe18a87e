// Test doubles for the traffic debugger: a driver that plays back queued input and keeps
// everything it is handed, and a memory manager that counts blocks and can refuse the n-th one.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "framework/memmgr.h"
#include "framework/scpi/sdbg/sdbg.h"

struct FakeDriver {
  Drvr_Handle head;                 // layerContext points back here
  std::deque<int16_t> input;        // getChar plays these back, then LEX_EOF
  std::vector<int16_t> unread;      // values handed back by ungetChar
  int16_t last = LEX_INVALID_CHAR;  // the value the next ungetChar hands back
  std::deque<int32_t> blockSizes;   // getBlock results, in turn
  std::vector<int16_t> written;     // putChar values
  std::string blocks;               // putBlock and putBlockUnbuff bytes
  std::vector<std::string> calls;   // every operation by name, with its arguments

  static FakeDriver* of(Drvr_Handle* h) { return static_cast<FakeDriver*>(h->layerContext); }
  static int16_t getChar(Drvr_Handle* h) {
    FakeDriver* d = of(h);
    d->calls.push_back("getChar");
    if (!d->unread.empty()) {
      int16_t v = d->unread.back();
      d->unread.pop_back();
      d->last = v;
      return v;
    }
    if (d->input.empty()) return d->last = LEX_EOF;
    d->last = d->input.front();
    d->input.pop_front();
    return d->last;
  }
  static void ungetChar(Drvr_Handle* h) {
    FakeDriver* d = of(h);
    d->calls.push_back("ungetChar");
    d->unread.push_back(d->last);
  }
  static int32_t getBlock(Drvr_Handle* h, uint8_t* buffer, int32_t maxLength) {
    FakeDriver* d = of(h);
    d->calls.push_back("getBlock " + std::to_string(maxLength));
    int32_t n = d->blockSizes.empty() ? 0 : d->blockSizes.front();
    if (!d->blockSizes.empty()) d->blockSizes.pop_front();
    for (int32_t i = 0; i < n && i < maxLength; ++i) buffer[i] = 'b';
    return n;
  }
  static void close(Drvr_Handle* h) { of(h)->calls.push_back("close"); }
  static void putChar(Drvr_Handle* h, int16_t c) {
    of(h)->calls.push_back("putChar");
    of(h)->written.push_back(c);
  }
  static void putBlock(Drvr_Handle* h, const uint8_t* data, int32_t length) {
    of(h)->calls.push_back("putBlock " + std::to_string(length));
    of(h)->blocks.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  }
  static void putBlockUnbuff(Drvr_Handle* h, const uint8_t* data, int32_t length) {
    of(h)->calls.push_back("putBlockUnbuff " + std::to_string(length));
    of(h)->blocks.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  }
  static void putCall(Drvr_Handle* h, void (*routine)(void*), void* argument) {
    of(h)->calls.push_back("putCall");
    routine(argument);
  }
  static void putWait(Drvr_Handle* h) { of(h)->calls.push_back("putWait"); }
  static int32_t control(Drvr_Handle* h, const Drvr_CtrlBlock* b) {
    of(h)->calls.push_back("control " + std::to_string(b->code) + " " + std::to_string(b->value));
    return 40 + b->code;
  }
  static Drvr_Word status(Drvr_Handle* h, const Drvr_CtrlBlock* b) {
    of(h)->calls.push_back("status " + std::to_string(b->code));
    return static_cast<Drvr_Word>(1000 + b->code);
  }
  static void spollSet(Drvr_Handle* h, uint8_t m) {
    of(h)->calls.push_back("spollSet " + std::to_string(m));
  }
  static void spollClear(Drvr_Handle* h, uint8_t m) {
    of(h)->calls.push_back("spollClear " + std::to_string(m));
  }
  static uint8_t spollRead(Drvr_Handle* h) {
    of(h)->calls.push_back("spollRead");
    return 0x52;
  }
  static void spollEnSet(Drvr_Handle* h, uint8_t m) {
    of(h)->calls.push_back("spollEnSet " + std::to_string(m));
  }
  static uint8_t spollEnRead(Drvr_Handle* h) {
    of(h)->calls.push_back("spollEnRead");
    return 0x21;
  }
  static const Drvr_Vectors* vectors() {
    static const Drvr_Vectors v = {nullptr,  close,       getChar,     ungetChar,  getBlock,
                                   putChar,  putBlock,    putBlockUnbuff, putCall, putWait,
                                   control,  status,      spollSet,    spollClear, spollRead,
                                   spollEnSet, spollEnRead};
    return &v;
  }
  FakeDriver() : head{getChar, vectors(), this, nullptr, nullptr, nullptr, nullptr} {}
  FakeDriver(const FakeDriver&) = delete;

  void queue(const std::string& text) {
    for (unsigned char c : text) input.push_back(c);
  }
};

// A memory manager over the C heap that counts live blocks and can refuse allocation number
// `failAt` (1 = the first); 0 never refuses.
struct CountingMemMgr {
  MemMgr mm;
  int live = 0;
  int allocations = 0;
  int failAt = 0;

  static CountingMemMgr* of(MemMgr* m) { return reinterpret_cast<CountingMemMgr*>(m); }
  static void* allocate(MemMgr* m, size_t size) {
    CountingMemMgr* c = of(m);
    if (++c->allocations == c->failAt) return nullptr;
    void* p = malloc(size);
    if (p) ++c->live;
    return p;
  }
  static void* allocateZeroed(MemMgr* m, size_t n, size_t size) {
    void* p = allocate(m, n * size);
    if (p) memset(p, 0, n * size);
    return p;
  }
  static void* reallocate(MemMgr*, void*, size_t) { return nullptr; }
  static void release(MemMgr* m, void* p) {
    if (!p) return;
    --of(m)->live;
    free(p);
  }
  CountingMemMgr()
      : mm{nullptr, nullptr, allocate, allocateZeroed, reallocate, release, nullptr, nullptr,
           nullptr, nullptr} {}
};

// Reads `n` values through the tee's fast path, as the parser does.
inline void sdbgTest_read(Drvr_Handle* tee, int n) {
  for (int i = 0; i < n; ++i) tee->getChar(tee);
}

// The tee's error-context text.
inline std::string sdbgTest_trace(Drvr_Handle* tee, int* result = nullptr, size_t size = 255) {
  char storage[255];
  SdbgBuffer b;
  sdbgb_init(&b, storage, size < sizeof storage ? size : sizeof storage);
  int r = sdbg_getTraceText(tee, &b);
  if (result) *result = r;
  return std::string(b.start);
}
