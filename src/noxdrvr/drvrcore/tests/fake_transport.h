// A small fake transport for the driver-core tests. It lends its input exactly as a real
// transport does (one queued piece at a time, bytes or words, with an END flag), blocks a reader
// (and, on request, a writer) until data arrives or the direction is aborted, giving the handle
// lock up first, and records what the core asks of it.
#pragma once
#include "framework/memmgr.h"
#include "platform/tests/kernel_fixture.h"
#include "src/noxdrvr/drvrcore/src/drvrcore.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

struct FakeLease {
  std::vector<uint8_t> bytes;
  std::vector<int16_t> words;  // used when bytes is empty
  bool end = false;
};

struct FakeWire {
  bool usb = false;
  std::mutex m;
  std::condition_variable cv;
  std::deque<FakeLease> input;
  bool lent = false;
  int32_t inputAbortErr = 0;
  int32_t outputAbortErr = 0;
  bool blockWrites = false;  // outputBuff waits until cleared or aborted
  bool writerBlocked = false;
  bool readerBlocked = false;
  std::string buffered;      // appended, not yet flushed
  std::string sent;          // flushed
  std::vector<std::string> events;
  int32_t releaseError = 0;  // returned once by the next inputReleaseBuffer
  int32_t mepeResult = 0;
  std::string srqLines;

  void push(const std::string& text, bool end) {
    FakeLease l;
    l.bytes.assign(text.begin(), text.end());
    l.end = end;
    std::lock_guard<std::mutex> g(m);
    input.push_back(l);
    cv.notify_all();
  }
  void pushWords(std::vector<int16_t> words, bool end) {
    FakeLease l;
    l.words = std::move(words);
    l.end = end;
    std::lock_guard<std::mutex> g(m);
    input.push_back(l);
    cv.notify_all();
  }
  void event(const std::string& e) {
    std::lock_guard<std::mutex> g(m);
    events.push_back(e);
  }
  std::vector<std::string> eventsCopy() {
    std::lock_guard<std::mutex> g(m);
    return events;
  }
  std::string sentCopy() {
    std::lock_guard<std::mutex> g(m);
    return sent;
  }
  std::string bufferedCopy() {
    std::lock_guard<std::mutex> g(m);
    return buffered;
  }
  bool isReaderBlocked() {
    std::lock_guard<std::mutex> g(m);
    return readerBlocked;
  }
  bool isWriterBlocked() {
    std::lock_guard<std::mutex> g(m);
    return writerBlocked;
  }
  void setBlockWrites(bool b) {
    std::lock_guard<std::mutex> g(m);
    blockWrites = b;
    cv.notify_all();
  }
};

namespace fake {

inline FakeWire* wire(Drvr_Handle* h) { return *static_cast<FakeWire**>(drvrcore_transport(h)); }

inline int32_t unlockFor(Drvr_Handle* h, bool* locked) {
  return wire(h)->usb ? usb_coreUnlockHndl(h, locked) : telsock_coreUnlockHndl(h, locked);
}

inline int32_t outputWord(Drvr_Handle* h, int16_t v, bool*) {
  FakeWire* w = wire(h);
  std::lock_guard<std::mutex> g(w->m);
  if (w->outputAbortErr) {
    w->buffered.clear();
    return w->outputAbortErr;
  }
  w->buffered += v > 255 ? '\n' : static_cast<char>(v);
  return 0;
}
inline int32_t outputBuff(Drvr_Handle* h, const uint8_t* d, int32_t n, bool* locked) {
  FakeWire* w = wire(h);
  unlockFor(h, locked);
  std::unique_lock<std::mutex> g(w->m);
  w->writerBlocked = w->blockWrites;
  w->cv.notify_all();
  w->cv.wait(g, [&] { return !w->blockWrites || w->outputAbortErr; });
  w->writerBlocked = false;
  if (w->outputAbortErr) return w->outputAbortErr;
  w->buffered.append(reinterpret_cast<const char*>(d), static_cast<size_t>(n));
  return 0;
}
inline int32_t outputFlush(Drvr_Handle* h, bool end, bool*) {
  FakeWire* w = wire(h);
  std::lock_guard<std::mutex> g(w->m);
  if (w->outputAbortErr) {
    w->buffered.clear();
    return w->outputAbortErr;
  }
  w->sent += w->buffered;
  w->buffered.clear();
  w->events.push_back(end ? "flush END" : "flush");
  return 0;
}
inline int32_t outputAbort(Drvr_Handle* h, int32_t err, bool*) {
  FakeWire* w = wire(h);
  std::lock_guard<std::mutex> g(w->m);
  w->outputAbortErr = err;
  w->cv.notify_all();
  return 0;
}
inline int32_t outputAbortClear(Drvr_Handle* h, bool*) {
  FakeWire* w = wire(h);
  std::lock_guard<std::mutex> g(w->m);
  w->outputAbortErr = 0;
  return 0;
}
inline int32_t outputDiscard(Drvr_Handle* h, int32_t, bool*) {
  FakeWire* w = wire(h);
  std::lock_guard<std::mutex> g(w->m);
  w->buffered.clear();
  w->events.push_back("output discard");
  return 0;
}

inline int32_t inputGetBuffer(Drvr_Handle* h, const void** start, int32_t* count, bool* isBytes,
                              bool* end, bool* locked) {
  FakeWire* w = wire(h);
  unlockFor(h, locked);  // blocking: the handle lock goes first
  std::unique_lock<std::mutex> g(w->m);
  w->readerBlocked = true;
  w->cv.notify_all();
  w->cv.wait(g, [&] { return !w->input.empty() || w->inputAbortErr; });
  w->readerBlocked = false;
  if (w->inputAbortErr) return w->inputAbortErr;
  const FakeLease& l = w->input.front();
  w->lent = true;
  if (!l.bytes.empty()) {
    *start = l.bytes.data();
    *count = static_cast<int32_t>(l.bytes.size());
    *isBytes = true;
  } else {
    *start = l.words.data();
    *count = static_cast<int32_t>(l.words.size());
    *isBytes = false;
  }
  *end = l.end;
  return 0;
}
inline int32_t inputReleaseBuffer(Drvr_Handle* h, const void*, int32_t count, bool, bool*) {
  FakeWire* w = wire(h);
  std::lock_guard<std::mutex> g(w->m);
  if (w->lent && !w->input.empty()) w->input.pop_front();
  w->lent = false;
  w->events.push_back("release " + std::to_string(count));
  const int32_t e = w->releaseError;
  w->releaseError = 0;
  return e;
}
inline int32_t inputAbort(Drvr_Handle* h, int32_t err, bool*) {
  FakeWire* w = wire(h);
  std::lock_guard<std::mutex> g(w->m);
  w->inputAbortErr = err;
  w->cv.notify_all();
  return 0;
}
inline int32_t inputAbortClear(Drvr_Handle* h, bool*) {
  FakeWire* w = wire(h);
  std::lock_guard<std::mutex> g(w->m);
  w->inputAbortErr = 0;
  return 0;
}
inline int32_t inputDiscard(Drvr_Handle* h, int32_t, bool*) {
  FakeWire* w = wire(h);
  std::lock_guard<std::mutex> g(w->m);
  w->input.clear();
  w->lent = false;
  w->events.push_back("input discard");
  return 0;
}
inline int32_t inputBufCout(Drvr_Handle* h, int32_t* count, bool*) {
  FakeWire* w = wire(h);
  std::lock_guard<std::mutex> g(w->m);
  int32_t total = 0;
  for (const FakeLease& l : w->input)
    total += static_cast<int32_t>(l.bytes.empty() ? l.words.size() : l.bytes.size());
  *count = total - *count;
  return 0;
}
inline int32_t closeDriver(Drvr_Handle* h, int32_t phase, bool*) {
  wire(h)->event("close " + std::to_string(phase));
  return 0;
}
inline int32_t deviceClearExt(Drvr_Handle* h, int32_t phase, bool*) {
  wire(h)->event("devclr " + std::to_string(phase));
  return 0;
}
inline int32_t resetDriverExt(Drvr_Handle* h, int32_t phase, bool*) {
  FakeWire* w = wire(h);
  std::lock_guard<std::mutex> g(w->m);
  w->events.push_back("reset " + std::to_string(phase));
  if (phase == 0) w->inputAbortErr = w->outputAbortErr = 0;
  return 0;
}
inline int32_t serviceRequest(Drvr_Handle* h, uint8_t stb, int32_t*, bool* locked) {
  FakeWire* w = wire(h);
  {
    std::lock_guard<std::mutex> g(w->m);
    w->srqLines += "SRQ +" + std::to_string(stb) + "\n";
  }
  uint8_t polled = 0;
  return w->usb ? usb_coreSpollRequest(h, &polled, false, locked)
                : telsock_coreSpollRequest(h, &polled, false, locked);
}
inline int32_t getIPaddr(Drvr_Handle*, Drvr_Word* r) {
  *r = 0x7F000001;
  return 0;
}
inline int32_t regFunctionExt(Drvr_Handle*, const char* name, Drvr_Routine, void*, int16_t*, bool*) {
  return name && (std::strcmp(name, "SuspendResumeNotify") == 0 || std::strcmp(name, "ActivityNotify") == 0)
             ? DRVR_ERR_HANDLED
             : 0;
}
inline int32_t mepe(Drvr_Handle* h, int32_t signal, int32_t, bool*) {
  FakeWire* w = wire(h);
  std::lock_guard<std::mutex> g(w->m);
  w->events.push_back("mepe " + std::to_string(signal));
  return w->mepeResult;
}
inline int32_t releaseMepeCond(Drvr_Handle* h, int32_t cond, int32_t, bool*) {
  wire(h)->event("release cond " + std::to_string(cond));
  drvrcore_cast(h)->driverState &= ~DRVRSTATE_MEPECOND;
  return 0;
}

inline DrvrTransportOps ops(bool usb) {
  DrvrTransportOps o{};
  o.transportSize = sizeof(FakeWire*);
  o.outputWord = outputWord;
  o.outputBuff = outputBuff;
  o.outputFlush = outputFlush;
  o.outputAbort = outputAbort;
  o.outputAbortClear = outputAbortClear;
  o.outputDiscard = outputDiscard;
  o.inputGetBuffer = inputGetBuffer;
  o.inputReleaseBuffer = inputReleaseBuffer;
  o.inputAbort = inputAbort;
  o.inputAbortClear = inputAbortClear;
  o.inputDiscard = inputDiscard;
  o.inputBufCout = usb ? nullptr : inputBufCout;
  o.closeDriver = closeDriver;
  o.deviceClearExt = deviceClearExt;
  o.resetDriverExt = resetDriverExt;
  o.serviceRequest = serviceRequest;
  if (usb) {
    o.regFunctionExt = regFunctionExt;
    o.mepe = mepe;
    o.releaseMepeCond = releaseMepeCond;
  } else {
    o.getIPaddr = getIPaddr;
  }
  return o;
}

// A memory manager that keeps released blocks until it is destroyed, so a test may look at a
// closed handle's memory without touching freed memory.
struct KeepingMemMgr {
  MemMgr mm;
  std::vector<void*> kept;
  int released = 0;
  KeepingMemMgr() {
    std::memset(&mm, 0, sizeof mm);
    mm.allocate = [](MemMgr*, size_t n) { return std::malloc(n); };
    mm.release = [](MemMgr* m, void* p) {
      auto* self = reinterpret_cast<KeepingMemMgr*>(m);
      self->kept.push_back(p);
      ++self->released;
    };
  }
  ~KeepingMemMgr() {
    for (void* p : kept) std::free(p);
  }
};

}  // namespace fake

struct ErrorLog {
  struct Entry {
    int32_t error, operation;
    std::string text;
  };
  std::mutex m;
  std::vector<Entry> entries;
  static void notify(int32_t error, int32_t operation, const char* text, uint8_t, void* data) {
    auto* self = static_cast<ErrorLog*>(data);
    std::lock_guard<std::mutex> g(self->m);
    self->entries.push_back({error, operation, text ? text : ""});
  }
  std::vector<Entry> copy() {
    std::lock_guard<std::mutex> g(m);
    return entries;
  }
  int count(int32_t error) {
    std::lock_guard<std::mutex> g(m);
    int n = 0;
    for (const Entry& e : entries) n += e.error == error;
    return n;
  }
  void clear() {
    std::lock_guard<std::mutex> g(m);
    entries.clear();
  }
};

inline std::vector<std::string>& coreAsserts() {
  static std::vector<std::string> a;
  return a;
}
inline void recordCoreAssert(const char* expr, const char*, int32_t) { coreAsserts().push_back(expr); }

// Opens a handle of either instance on a FakeWire, with "ErrorNotify" registered. A consistency
// failure that a test does not expect fails it.
class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    coreAsserts().clear();
    inet_setAssertHandler(recordCoreAssert);
  }
  void openHandle(bool usb) {
    freshPlatform();
    wire_.usb = usb;
    ops_ = fake::ops(usb);
    if (usb) usb_coreSetTransport(&ops_);
    else telsock_coreSetTransport(&ops_);
    int32_t err = -1;
    h_ = usb ? usb_coreOpenInit(&keep_.mm, DRVR_CONN_USB, &err)
             : telsock_coreOpenInit(&keep_.mm, DRVR_CONN_RAW_SOCKET, &err);
    ASSERT_NE(nullptr, h_);
    ASSERT_EQ(0, err);
    *static_cast<FakeWire**>(drvrcore_transport(h_)) = &wire_;
    ASSERT_EQ(0, h_->registerFunction(h_, "ErrorNotify",
                                      reinterpret_cast<Drvr_Routine>(&ErrorLog::notify), &errors_));
    int32_t done = 0;
    ASSERT_EQ(0, usb ? usb_coreOpenComplete(h_, &done) : telsock_coreOpenComplete(h_, &done));
  }
  void closeHandle() {
    if (h_) h_->vectors->close(h_);
    h_ = nullptr;
  }
  void TearDown() override {
    closeHandle();
    inet_setAssertHandler(nullptr);
    EXPECT_TRUE(coreAsserts().empty()) << coreAsserts().front();
  }
  DrvrCoreHandle* core() { return drvrcore_cast(h_); }
  int16_t getChar() { return h_->getChar(h_); }
  int32_t control(int32_t code, Drvr_Word value = 0) {
    Drvr_CtrlBlock b{code, value};
    return h_->vectors->control(h_, &b);
  }
  Drvr_Word status(int32_t code, Drvr_Word value = 0) {
    Drvr_CtrlBlock b{code, value};
    return h_->vectors->status(h_, &b);
  }

  fake::KeepingMemMgr keep_;
  FakeWire wire_;
  DrvrTransportOps ops_{};
  ErrorLog errors_;
  Drvr_Handle* h_ = nullptr;
};
