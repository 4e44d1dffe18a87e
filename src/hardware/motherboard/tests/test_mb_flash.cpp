/*
 * Drives MotherboardFlashCtrl through whole updates against a simulated board, then compares the
 * device memory, error code, log text, interrupt calls, pin states and display lock with what
 * should remain. The fixture maps the simulator, replaces the class-wide timing with short delays
 * and creates the display semaphore before a test body runs; teardown puts the last two back.
 * Image buffers pass to the controller, which frees them even when it refuses the update, so a
 * test copies the bytes it wants to compare before calling Update.
 */
#include <fcntl.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/tests/kernel_fixture.h"
#include "sim/host/hostPub.h"
#include "src/display/sarvek/display.h"
#include "src/hardware/motherboard/MotherboardFlashCtrl.h"
#include "src/hardware/motherboard/tests/mbFixture.h"

namespace {

// The motherboard's side: records what the programmer asked of its interrupt.
struct Gate : MotherboardInterruptGate {
  std::vector<std::string> calls;
  unsigned short mask = 0x0016;
  void DisableInterrupt() override { calls.push_back("disable"); }
  void EnableInterrupt(bool clear) override { calls.push_back(clear ? "enable clear" : "enable"); }
  unsigned short ConfigureInterruptPin(unsigned short m) override {
    calls.push_back("mask " + std::to_string(m));
    // Returning the previous mask lets the controller restore it later. The initial 0x0016 is
    // decimal 22, which is why the restore test expects "mask 22" after "mask 0".
    const unsigned short old = mask;
    mask = m;
    return old;
  }
};

// Allocated with new[] because Update takes the buffer over; the caller must not delete it or read
// it afterwards. The XOR with i >> 8 makes neighbouring pages differ: with seed 7, byte 0 is 0x07
// and byte 256 is 0x06. Without it each 256-byte page would be identical and a page written to the
// wrong place could pass.
unsigned char* image(int size, unsigned seed = 7) {
  auto* p = new unsigned char[size_t(size)];
  for (int i = 0; i < size; ++i) p[i] = static_cast<unsigned char>((i * 31 + seed) ^ (i >> 8));
  return p;
}

class MbFlash : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { freshPlatform(); }
  void SetUp() override {
    ASSERT_EQ(OK, pub.map());
    MotherboardFlashCtrl::Timing t;
    t.startDelayMs = 0;
    t.eraseWaitMs = 5;   // 100 waits of 50 us
    t.erasePollMs = 1;
    t.pageWaitUs = 0;
    t.pagePollUs = 10;
    // The timing belongs to the class, not to ctrl, so it would leak into later tests if TearDown
    // did not set the defaults again.
    MotherboardFlashCtrl::SetTiming(t);
    dev().setEraseTime(std::chrono::microseconds(8000));  // polled a few times
    dev().setPageTime(std::chrono::microseconds(0));
    // Neither the erased value 0xFF nor blank, so a 0xFF found past the end of an image proves
    // that the erase really ran.
    dev().fill(0xA5);
    display_dl_sem = semBCreate(SEM_Q_FIFO, SEM_FULL);
  }
  void TearDown() override {
    semDelete(display_dl_sem);
    display_dl_sem = nullptr;
    MotherboardFlashCtrl::SetTiming({});
  }
  sim::Epcs4& dev() { return pub.configDevice(); }
  // Probes without blocking and gives the semaphore straight back, so the check leaves the lock as
  // it found it. A binary semaphore is not recursive, so a lock that Update forgot to release is
  // noticed even from the same thread.
  bool displayFree() {
    if (semTake(display_dl_sem, NO_WAIT) != OK) return false;
    semGive(display_dl_sem);
    return true;
  }
  // Mask 0x57 covers bits 0, 1, 2, 4 and 6, whose direction bits must all be back to 0 after an
  // update, whether it succeeded or not. Bit 2 (0x04) is data out and must also be left low.
  void expectPinsReleased() {
    EXPECT_EQ(0, pub.directions() & 0x57);
    EXPECT_EQ(0, pub.outputs() & 0x04) << "data out cleared";
    EXPECT_TRUE(displayFree());
  }

  sim::HostPub pub;
  Gate gate;
  // Declared after gate because it keeps working through that pointer; members are destroyed in
  // reverse order, so the gate outlives the controller.
  MotherboardFlashCtrl ctrl{&gate, 0x40800000, 0x40800002};
};

TEST_F(MbFlash, ImageIsWrittenInPagesAndVerified) {
  unsigned char* data = image(300);
  const std::vector<unsigned char> expected(data, data + 300);
  LogCapture log;
  ASSERT_TRUE(ctrl.Update(data, 300, false));
  EXPECT_EQ(MotherboardFlashCtrl::errNone, ctrl.GetLastError());
  // 300 bytes split into one full 256-byte page and a remainder of 44; the last page is not
  // padded.
  EXPECT_EQ((std::vector<size_t>{256, 44}), dev().pageSizes());
  EXPECT_EQ(1, dev().erases());
  EXPECT_EQ(expected, std::vector<unsigned char>(dev().memory().begin(), dev().memory().begin() + 300));
  EXPECT_EQ(0xFF, dev().memory()[300]) << "erased beyond the image";
  EXPECT_EQ(300u, dev().bytesRead());
  expectPinsReleased();
  EXPECT_EQ((std::vector<std::string>{"disable", "mask 0"}), gate.calls) << "left disabled";
  const std::string t = log.text();
  EXPECT_NE(std::string::npos, t.find("Programming 300 bytes...")) << t;
  EXPECT_NE(std::string::npos, t.find("Programming complete."));
}

TEST_F(MbFlash, RestoreFlagPutsTheInterruptBack) {
  ASSERT_TRUE(ctrl.Update(image(10), 10, true));
  EXPECT_EQ((std::vector<std::string>{"disable", "mask 0", "mask 22", "enable"}), gate.calls);
}

TEST_F(MbFlash, WholeDeviceIsAcceptedAndOneByteMoreIsRefusedBeforeAnyPinMoves) {
  LogCapture log;
  // One byte over the 524288-byte capacity. The size test has to come before the interrupt and the
  // pins are touched, hence the zero pin changes and the empty call list below.
  EXPECT_FALSE(ctrl.Update(image(524289), 524289, false));  // the buffer is freed (leak-checked)
  EXPECT_EQ(MotherboardFlashCtrl::errTooLarge, ctrl.GetLastError());
  EXPECT_EQ(0u, pub.pinChanges());
  EXPECT_TRUE(gate.calls.empty());
  EXPECT_NE(std::string::npos,
            log.text().find("Too much data (524289 bytes) to program into 524288 byte device."));

  unsigned char* data = image(524288, 3);
  const std::vector<unsigned char> expected(data, data + 524288);
  ASSERT_TRUE(ctrl.Update(data, 524288, false));
  // 524288 / 256 = 2048 full pages, with no short page at the end.
  EXPECT_EQ(2048u, dev().pageSizes().size());
  EXPECT_EQ(expected, dev().memory());
}

TEST_F(MbFlash, DeviceFaultsTable) {
  // Expected erases tell the attempts apart: a verify failure leads to a second erase and
  // programming pass, so a bit that sticks once ends in success with 2 erases, while one that
  // sticks 99 times outlasts the retry and ends in errVerify.
  struct Case {
    const char* what;
    void (*fault)(sim::Epcs4&);
    bool ok;
    int error;
    int erases;
    const char* log;
  } cases[] = {
      {"no device", [](sim::Epcs4& d) { d.setId(0xFF); }, false, MotherboardFlashCtrl::errNoDevice, 0,
       "EPCS4 device not found (ID should be 0x12, not 0xFF)."},
      {"erase never ends", [](sim::Epcs4& d) { d.setEraseNeverEnds(true); }, false,
       MotherboardFlashCtrl::errEraseTimeout, 1, "ERROR: Chip erase timeout."},
      // The second attempt then finds the device still busy: its erase times out.
      {"page never ends", [](sim::Epcs4& d) { d.setPageNeverEnds(true); }, false,
       MotherboardFlashCtrl::errEraseTimeout, 1, "ERROR: Sector write timeout."},
      {"stuck bit, once", [](sim::Epcs4& d) { d.setStuckBit(257, 3, 1); }, true, MotherboardFlashCtrl::errNone, 2,
       "failed @ addr=257"},
      {"stuck bit, always", [](sim::Epcs4& d) { d.setStuckBit(5, 0, 99); }, false, MotherboardFlashCtrl::errVerify, 2,
       "failed @ addr=5"},
  };
  for (const Case& c : cases) {
    // The fixture's simulator has to give up its mapping before another can take its place. A new
    // one per row keeps a fault from carrying over into the next.
    pub.unmap();
    sim::HostPub fresh;
    ASSERT_EQ(OK, fresh.map());
    fresh.configDevice().setEraseTime(std::chrono::microseconds(2000));
    fresh.configDevice().setPageTime(std::chrono::microseconds(0));
    c.fault(fresh.configDevice());
    unsigned char* data = image(600);
    // Address 257 lies in the second page, so the reported address must count from the start of
    // the image and not of the page. With seed 7 the two bytes are 0x27 and 0xA2 and already have
    // these bits clear; the masks keep the rows valid if the pattern changes.
    data[257] &= 0xF7;  // bits the stuck cells must program to 0
    data[5] &= 0xFE;
    LogCapture log;
    EXPECT_EQ(c.ok, ctrl.Update(data, 600, false)) << c.what;
    EXPECT_EQ(c.error, ctrl.GetLastError()) << c.what;
    // A device left busy takes no second erase.
    EXPECT_EQ(c.erases, fresh.configDevice().erases()) << c.what;
    EXPECT_NE(std::string::npos, log.text().find(c.log)) << c.what << ": " << log.text();
    EXPECT_EQ(0, fresh.directions() & 0x57) << c.what;
    EXPECT_TRUE(displayFree()) << c.what;
    fresh.unmap();
    // Puts back the mapping that SetUp made, which the next pass unmaps again.
    ASSERT_EQ(OK, pub.map());
  }
}

TEST_F(MbFlash, FileImagesComeFromTheFlashFileSystem) {
  const std::vector<unsigned char> bytes(700, 0x3C);
  const int fd = ioOpen("/tffs/mb.rbf", O_CREAT | O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(700, ioWrite(fd, bytes.data(), bytes.size()));
  ioClose(fd);
  // One capture spans the whole test and its text accumulates, so the searches rely on messages
  // that differ, such as the device name inside "Failed to open file".
  LogCapture log;
  EXPECT_FALSE(ctrl.Update("", false));
  EXPECT_NE(std::string::npos, log.text().find("CopyImageToRAM(): Invalid filename."));
  EXPECT_FALSE(ctrl.Update("/tffs/../../etc/hostname", false));
  EXPECT_NE(std::string::npos, log.text().find("Failed to open file '/tffs/../../etc/hostname'."));
  for (const char* device : {"/tyCo/1", "/null"}) {
    EXPECT_FALSE(ctrl.Update(device, false)) << device;
    EXPECT_NE(std::string::npos, log.text().find(std::string("Failed to open file '") + device + "'.")) << device;
  }
  // An empty file is no image: the device is not even erased.
  ioClose(ioOpen("/tffs/empty.rbf", O_CREAT | O_WRONLY | O_TRUNC));
  EXPECT_FALSE(ctrl.Update("/tffs/empty.rbf", false));
  EXPECT_NE(std::string::npos, log.text().find("CopyImageToRAM: Failed to get file size."));
  // Holds for all the refusals above together: the file is opened and sized before the hardware is
  // touched.
  EXPECT_EQ(0, dev().erases());
  EXPECT_EQ(0u, pub.pinChanges());
  ASSERT_TRUE(ctrl.Update("/tffs/mb.rbf", false));
  EXPECT_EQ(bytes, std::vector<unsigned char>(dev().memory().begin(), dev().memory().begin() + 700));
  MBFlashCtrlSet(&ctrl);
  MBFlashUpdate(nullptr);
  EXPECT_NE(std::string::npos, log.text().find("MotherboardFlashCtrl: err = 0."));
  // The registered pointer refers to a fixture member, so it must be cleared before the fixture is
  // destroyed.
  MBFlashCtrlSet(nullptr);
}

}  // namespace
