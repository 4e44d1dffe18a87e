// The USB instrument driver opened with usb_Open over the scripted low level, the message
// exchange on. The test plays the host (bulk-OUT transfers, IN requests, SETUP packets, bus
// events) and, where needed, the parser side through the driver's operations. Notifications the
// driver delivers (directly or through its notify task) and the interrupt-IN words are recorded.
#pragma once
#include "framework/memmgr.h"
#include "platform/bus.h"
#include "platform/interrupts.h"
#include "platform/tasks.h"
#include "platform/tests/kernel_fixture.h"
#include "sim/core/register_file.h"
#include "src/noxdrvr/drvrcore/src/drvrcore.h"
#include "src/usb/tests/scripted_lower.h"
#include "src/usb/tmc488.h"
#include "src/usb/usbdrv.h"
#include "src/usb/usbhist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

using UsbNotes = scripted::Notes;

// Sizes, handles and notes live for one test: SetUp opens the driver and TearDown closes it, so a
// test starts with no notes left by another. Calls such as send and request act as the host, while
// getChar, control and answer go through the driver's vectors as a parser would.
class UsbDriverFixture : public ::testing::Test {
 public:
  // Used for both the receive and the transmit size passed to usb_Open; a derived fixture
  // overrides it to test with other buffers.
  virtual int32_t bufferBytes() const { return 8192; }

  void SetUp() override {
    freshPlatform();
    scripted::reset();
    tmc488_DriverState = 0;
    inHighSpeedConfig = 1;
    // The hook runs in whichever task writes the register, so the list is guarded by a mutex.
    // Words are kept in write order, cut to 16 bits.
    ep8_.setWriteHook([this](UINT32, int, UINT32 value) {
      std::lock_guard<std::mutex> g(ep8Mutex_);
      ep8Words_.push_back(static_cast<uint16_t>(value));
    });
    // Mapped before the driver opens and unmapped only after it closes, so a write to this address
    // during either step still finds a register.
    ASSERT_EQ(OK, busMap(TMC_EP8_FIFO_ADDRESS, 2, &ep8_, "ep8"));
    mm_ = os_memMgrOpen();
    product_ = usb_defaultProductData();
    product_.product = "Q7732A";
    product_.serialNumber = "SN1";
    int32_t err = -1;
    h_ = usb_Open(bufferBytes(), bufferBytes(), mm_, &product_, &err);
    ASSERT_EQ(0, err);
    ASSERT_NE(nullptr, h_);
    rec_ = usb_driver(h_)->tmc488Interface;
    // Registration needs the open handle, so a notification raised during usb_Open itself is not
    // in the notes.
    reg(DRVR_NAME_DCAS, &onDcas);
    reg(DRVR_NAME_RLC, &onRlc);
    reg(DRVR_NAME_GET, &onGet);
    reg(DRVR_NAME_UNTERM, &onUnterm);
    reg(DRVR_NAME_INTERR, &onInterr);
    reg(DRVR_NAME_DEADLOCK, &onDeadlock);
    reg(DRVR_NAME_SRQC, &onSrqc);
    reg(DRVR_NAME_ERROR, &onError);
    // The counter is global, so the baseline is taken here and TearDown checks only for a change
    // since then.
    stopsAtStart_ = histStopCount;
  }

  void TearDown() override {
    EXPECT_EQ(stopsAtStart_, histStopCount) << "a consistency stop was reached";
    // The handle is null if the open failed, as TearDown still runs after a fatal failure in
    // SetUp. The driver closes before the memory manager it was given.
    if (h_) h_->vectors->close(h_);
    mm_->close(mm_);
    busUnmap(TMC_EP8_FIFO_ADDRESS);
    inHighSpeedConfig = 0;
  }

  template <typename R>
  void reg(const char* name, R routine) {
    // The address of notes_ comes back as the last argument of each callback, which N turns into
    // the recorder again. The cast drops the signature, so a routine must match what the driver
    // calls for that name.
    ASSERT_EQ(0, h_->registerFunction(h_, name, reinterpret_cast<Drvr_Routine>(routine), &notes_));
  }
  static UsbNotes& N(void* d) { return *static_cast<UsbNotes*>(d); }
  static void onDcas(void* d) { N(d).add("DCAS"); }
  static void onRlc(int32_t s, void* d) { N(d).add("RLC " + std::to_string(s)); }
  static void onGet(void* d) { N(d).add("GET"); }
  static void onUnterm(void* d) { N(d).add("Unterm"); }
  static void onInterr(void* d) { N(d).add("Interr"); }
  static void onDeadlock(void* d) { N(d).add("Deadlock"); }
  static void onSrqc(int32_t v, void* d) { N(d).add("SRQC " + std::to_string(v)); }
  static void onError(int32_t e, int32_t op, const char*, uint8_t, void* d) {
    N(d).add("Error " + std::to_string(e) + " op " + std::to_string(op));
  }

  // --- host side ---
  void send(const std::string& text, bool eom, uint8_t bTag = 1) {
    scripted::hostMessage(bTag, text, eom);
  }
  void request(uint8_t bTag, uint32_t size) { scripted::hostRequest(bTag, size); }
  scripted::Transfer response() { return scripted::awaitTransfer(); }

  // --- parser side, through the driver's operations ---
  int16_t getChar() { return h_->vectors->getChar(h_); }
  // Characters up to and including the first pseudo-character.
  std::string readUntilPseudo(int16_t* pseudo) {
    std::string s;
    for (int i = 0; i < 100000; ++i) {
      const int16_t c = getChar();
      // Values above 255 cannot be data bytes. Reading 'A', '\n', then 256 returns "A\n" with
      // *pseudo set to 256, and the 256 is consumed.
      if (c > 255) {
        *pseudo = c;
        return s;
      }
      s.push_back(static_cast<char>(c));
    }
    *pseudo = 0;
    // Reached after 100000 characters without a pseudo-character; 0 tells the caller that none
    // came.
    return s;
  }
  int32_t control(int32_t code, Drvr_Word value = 0) {
    const Drvr_CtrlBlock b{code, value};
    return h_->vectors->control(h_, &b);
  }
  Drvr_Word status(int32_t code) {
    const Drvr_CtrlBlock b{code, 0};
    return h_->vectors->status(h_, &b);
  }
  // A whole response as the parser writes it: the bytes, the end and EOM_PARSED.
  int32_t answer(const std::string& text) {
    // Only the result of the final control call is returned; those of putBlock and putChar are
    // dropped.
    h_->vectors->putBlock(h_, reinterpret_cast<const uint8_t*>(text.data()),
                          static_cast<int32_t>(text.size()));
    h_->vectors->putChar(h_, LEX_NL_END);
    return control(ioc_eom_parsed);
  }

  int32_t mepeState() {
    // Read under the interrupt lock, whereas driverState below is atomic and needs none.
    const int key = intLock();
    const int32_t s = drvrcore_cast(h_)->mepeState;
    intUnlock(key);
    return s;
  }
  uint32_t driverState() const { return drvrcore_cast(h_)->driverState.load(); }
  std::vector<uint16_t> ep8Words() {
    std::lock_guard<std::mutex> g(ep8Mutex_);
    // Returns a copy made under the mutex, so the caller can inspect it while more words arrive.
    return ep8Words_;
  }

  MemMgr* mm_ = nullptr;
  Drvr_Handle* h_ = nullptr;
  Tmc488Interface* rec_ = nullptr;
  UsbProductData product_{};
  UsbNotes notes_;
  uint32_t stopsAtStart_ = 0;
  sim::RegisterFile ep8_{"ep8", 2};
  std::mutex ep8Mutex_;
  std::vector<uint16_t> ep8Words_;
};
