// The USB driver opened over the real low level, with the SX2 driver, DMA channels and
// descriptors replaced by the stand-ins of sx2_doubles.h, on the simulated USB controller, DMA
// controller and interrupt controller. The message exchange is off, so the class layer and the
// low level are driven alone. The host side is the controller's backend face.
#pragma once
#include "board/sysLib.h"
#include "framework/memmgr.h"
#include "platform/interrupts.h"
#include "platform/tests/kernel_fixture.h"
#include "sim/host/hostUsbController.h"
#include "src/noxdrvr/drvrcore/src/drvrcore.h"
#include "src/usb/tests/sx2_doubles.h"
#include "src/usb/usbdrv.h"
#include "src/usb/usbhist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

class UsbLowLevelFixture : public ::testing::Test {
 protected:
  virtual int32_t rxSize() const { return 32768; }

  void SetUp() override {
    freshPlatform();
    doubles::reset();
    tmc488_DriverState = 0;
    hist_init();
    ASSERT_EQ(OK, uic_.claim());
    ASSERT_EQ(OK, dma_.claim());
    usb_.attach(&dma_, nullptr, &uic_);
    ASSERT_EQ(OK, usb_.map());
    mm_ = os_memMgrOpen();
    product_ = usb_defaultProductData();
    product_.product = "Q7732A";
    product_.serialNumber = "SN1";
    int32_t err = -1;
    h_ = usb_openSized(rxSize(), 4096, mm_, &product_, &err);
    ASSERT_NE(nullptr, h_) << "open failed: " << err;
    ASSERT_EQ(0, err);
    rec_ = usb_driver(h_)->tmc488Interface;
    ASSERT_NE(nullptr, rec_);
    const Drvr_CtrlBlock off{ioc_mepe_off, 0};
    h_->vectors->control(h_, &off);
    h_->registerFunction(h_, DRVR_NAME_GET, reinterpret_cast<Drvr_Routine>(&onGet), this);
    intDrain();
    usb_.clearLog();
    stopsAtStart_ = histStopCount;
  }

  void TearDown() override {
    EXPECT_EQ(stopsAtStart_, histStopCount) << "a consistency stop was reached";
    if (h_) h_->vectors->close(h_);
    if (mm_) mm_->close(mm_);
    usb_.unmap();
  }

  static void onGet(void* self) { ++static_cast<UsbLowLevelFixture*>(self)->gets_; }

 public:
  // Bulk-OUT headers as the host builds them (TransferSize little-endian).
  static std::vector<uint8_t> header(uint8_t msgId, uint8_t bTag, uint32_t ts, uint8_t attrs = 1) {
    return {msgId, bTag, static_cast<uint8_t>(~bTag), 0, static_cast<uint8_t>(ts),
            static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts >> 16),
            static_cast<uint8_t>(ts >> 24), attrs, 0, 0, 0};
  }
  static std::vector<uint8_t> message(uint8_t bTag, const std::string& text) {
    std::vector<uint8_t> b = header(1, bTag, static_cast<uint32_t>(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    b.resize(b.size() + (4 - text.size() % 4) % 4, 0);
    return b;
  }

 protected:
  // The host sends; the controller's FLAGS interrupt runs the header path.
  bool send(const std::vector<uint8_t>& bytes) {
    const bool ok = usb_.hostOut(bytes);
    intDrain();
    return ok;
  }

  // CLEAR_FEATURE(ENDPOINT_HALT) on EP2 as a host sends it: the host's next transfer waits for
  // the request's status stage, which the device gives only after its whole unstall procedure.
  bool clearHalt() {
    usb_.hostControl({0x02, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00});
    return eventually([&] { return usb_.control().state == sim::SimUsbController::Control::Done; }) &&
           !usb_.stalled(2);
  }

  // Runs the refill as the receive path does: in a task with interrupts locked.
  int32_t refill() {
    bool locked = false;
    int key = intLock();
    const int32_t r = usbll_refillRxCbuf(nullptr, rec_->rxBuf, &key, &locked);
    intUnlock(key);
    return r;
  }

  template <typename T>
  static T locked(const std::function<T()>& read) {
    const int key = intLock();
    const T v = read();
    intUnlock(key);
    return v;
  }

  // One message as the driver's reader gets it, pieces joined up to END.
  std::string readMessage() {
    std::string all;
    for (int i = 0; i < 10000; ++i) {
      bool hl = false;
      const void* buffer = nullptr;
      int32_t count = 0;
      uint8_t isBytes = 0, end = 0;
      const int32_t s =
          tmc488_noxGetBufPtrAndCount(rec_, &buffer, &count, &isBytes, &end, &hl);
      if (s != 0) {
        ADD_FAILURE() << "read status " << s;
        if (hl) usb_coreUnlockHndl(h_, &hl);
        break;
      }
      if (isBytes && count > 0) all.append(static_cast<const char*>(buffer), size_t(count));
      if (count > 0) {
        EXPECT_EQ(0, tmc488_noxReleaseBufPtr(rec_, buffer, count, isBytes, &hl));
      }
      if (hl) usb_coreUnlockHndl(h_, &hl);
      if (end) break;
    }
    return all;
  }

  // The next piece the reader gets, as a word (a trigger reads as LEX_GET).
  int16_t readWord() {
    bool hl = false;
    const void* buffer = nullptr;
    int32_t count = 0;
    uint8_t isBytes = 1, end = 0;
    int16_t word = 0;
    EXPECT_EQ(0, tmc488_noxGetBufPtrAndCount(rec_, &buffer, &count, &isBytes, &end, &hl));
    if (!isBytes && count > 0) {
      word = *static_cast<const int16_t*>(buffer);
      EXPECT_EQ(0, tmc488_noxReleaseBufPtr(rec_, buffer, count, isBytes, &hl));
    }
    if (hl) usb_coreUnlockHndl(h_, &hl);
    return word;
  }

  // Trace-history entries with this text since the fixture started.
  static int traces(const char* text) {
    int n = 0;
    const int key = intLock();
    for (uint32_t i = histstart; i != histidx; i = (i + 1) % HIST_SIZE)
      if (histbuf[i].text && std::strcmp(histbuf[i].text, text) == 0) ++n;
    intUnlock(key);
    return n;
  }

  std::vector<sim::SimUsbController::RegAccess> writes() const {
    std::vector<sim::SimUsbController::RegAccess> w;
    for (const auto& a : usb_.registerLog())
      if (a.write) w.push_back(a);
    return w;
  }

  sim::SimUic uic_;
  sim::HostDmaController dma_;
  sim::SimUsbController usb_;
  MemMgr* mm_ = nullptr;
  Drvr_Handle* h_ = nullptr;
  Tmc488Interface* rec_ = nullptr;
  UsbProductData product_{};
  uint32_t stopsAtStart_ = 0;
  std::atomic<int> gets_{0};
};
