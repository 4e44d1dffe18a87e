// The USB driver opened over the scripted low level with the message exchange switched off, so
// that the class layer is driven alone, and helpers that read and write through the layer as the
// USB driver's input and output routines do. The notifications the driver's notify task runs
// (RLCNotify, GETNotify) are recorded.
#pragma once
#include "framework/memmgr.h"
#include "platform/interrupts.h"
#include "platform/tests/kernel_fixture.h"
#include "src/noxdrvr/drvrcore/src/drvrcore.h"
#include "src/usb/tests/scripted_lower.h"
#include "src/usb/usbdrv.h"
#include "src/usb/usbhist.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct Piece {
  int32_t status = 0;
  std::string bytes;
  bool isBytes = false;
  bool end = false;
  int16_t word = 0;
};

class Tmc488Fixture : public ::testing::Test {
 protected:
  virtual int32_t rxSize() const { return 32768; }
  virtual int32_t txSize() const { return 4096; }

  void SetUp() override {
    freshPlatform();
    scripted::reset();
    tmc488_DriverState = 0;
    mm_ = os_memMgrOpen();
    product_ = usb_defaultProductData();
    product_.product = "Q7732A";
    product_.serialNumber = "SN1";
    int32_t err = -1;
    h_ = usb_openSized(rxSize(), txSize(), mm_, &product_, &err);
    ASSERT_NE(nullptr, h_);
    ASSERT_EQ(0, err);
    rec_ = usb_driver(h_)->tmc488Interface;
    ASSERT_NE(nullptr, rec_);
    const Drvr_CtrlBlock off{ioc_mepe_off, 0};
    h_->vectors->control(h_, &off);
    h_->registerFunction(h_, DRVR_NAME_RLC, reinterpret_cast<Drvr_Routine>(&onRlc), this);
    h_->registerFunction(h_, DRVR_NAME_GET, reinterpret_cast<Drvr_Routine>(&onGet), this);
    stopsAtStart_ = histStopCount;
  }

  void TearDown() override {
    EXPECT_EQ(stopsAtStart_, histStopCount) << "a consistency stop was reached";
    if (h_) {
      if (!rec_) usb_driver(h_)->tmc488Interface = nullptr;  // the test closed the layer itself
      h_->vectors->close(h_);
    }
    mm_->close(mm_);
  }

  // What the notify task delivered: "RLC <address status>" or "GET".
  static void onRlc(int32_t status, void* self) {
    static_cast<Tmc488Fixture*>(self)->note("RLC " + std::to_string(status));
  }
  static void onGet(void* self) { static_cast<Tmc488Fixture*>(self)->note("GET"); }
  void note(const std::string& n) { notes_.add(n); }
  std::vector<std::string> notes() { return notes_.all(); }

  void unlockIfHeld(bool* locked) {
    if (*locked) usb_coreUnlockHndl(h_, locked);
  }

  // One piece lent by the receive path, copied and released whole.
  Piece get() {
    Piece p;
    bool locked = false;
    const void* buffer = nullptr;
    int32_t count = 0;
    uint8_t isBytes = 0, end = 0;
    p.status = tmc488_noxGetBufPtrAndCount(rec_, &buffer, &count, &isBytes, &end, &locked);
    p.isBytes = isBytes;
    p.end = end;
    if (p.status == 0 && count > 0) {
      if (isBytes)
        p.bytes.assign(static_cast<const char*>(buffer), static_cast<size_t>(count));
      else
        p.word = *static_cast<const int16_t*>(buffer);
      EXPECT_EQ(0, tmc488_noxReleaseBufPtr(rec_, buffer, count, isBytes, &locked));
    }
    unlockIfHeld(&locked);
    return p;
  }

  // Reads pieces until one ends the message; returns the message.
  std::string readMessage(int* pieces = nullptr) {
    std::string all;
    for (int i = 0; i < 100000; ++i) {
      const Piece p = get();
      EXPECT_EQ(0, p.status);
      if (p.status != 0) break;
      all += p.bytes;
      if (pieces) ++*pieces;
      if (p.end) break;
    }
    return all;
  }

  int32_t put(const std::string& text, bool eom) {
    bool locked = false;
    const int32_t r = tmc488_noxPutBlock(rec_, reinterpret_cast<const uint8_t*>(text.data()),
                                         static_cast<int32_t>(text.size()), eom, &locked);
    unlockIfHeld(&locked);
    return r;
  }

  int32_t flush(bool eom) {
    bool locked = false;
    const int32_t r = tmc488_noxFlushOutput(rec_, eom, &locked);
    unlockIfHeld(&locked);
    return r;
  }

  // Evaluates a condition on the record under the interrupt lock, as the layer changes it.
  static bool underLock(const std::function<bool()>& condition) {
    const int key = intLock();
    const bool r = condition();
    intUnlock(key);
    return r;
  }
  bool eventuallyLocked(const std::function<bool()>& condition) {
    return eventually([&] { return underLock(condition); });
  }

  uint8_t statusByte() const { return drvrcore_cast(h_)->statusByte; }
  bool mav() const { return statusByte() & 0x10; }

  int count(const std::string& call) const {
    int n = 0;
    for (const auto& c : scripted::lower().calls) n += c == call;
    return n;
  }

  MemMgr* mm_ = nullptr;
  Drvr_Handle* h_ = nullptr;
  Tmc488Interface* rec_ = nullptr;
  UsbProductData product_{};
  uint32_t stopsAtStart_ = 0;
  scripted::Notes notes_;
};
