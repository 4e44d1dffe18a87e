// The manager's USB remote interface: its settings record as the USB driver receives it, SCPI
// through its connection task over the USB driver and the scripted low level, the remote flag,
// and its information, statistics and log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <regex>
#include <string>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/nvRam.h"
#include "board/sysLib.h"
#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/logging.h"
#include "framework/memmgr.h"
#include "manager/NoxManager.h"
#include "manager/servers/NoxUsbRemote.h"
#include "manager/tests/manager_env.h"
#include "platform/interrupts.h"
#include "platform/logger.h"
#include "platform/ticks.h"
#include "sim/host/hostBoardIic.h"
#include "src/usb/tests/scripted_lower.h"
#include "src/usb/tmc488.h"
#include "src/usb/usbll.h"

namespace {

using scripted::lower;

class UsbRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wipeSave();
    scripted::reset();
    tmc488_DriverState = 0;
    sysClockConfigSet(SysClockConfig{});
    board = std::make_unique<sim::HostBoardIic>(sim::HostBoardIic::Settings{});
    ASSERT_EQ(board->map(), OK);
    ASSERT_EQ(iicLibInit(), 0);
    ASSERT_EQ(eepromLibInit(), 0);
    ASSERT_EQ(sysIICInit(), 0);
    ASSERT_TRUE(NoxInit());
    setSerial("US12345678");
  }
  void TearDown() override {
    usb.reset();
    inHighSpeedConfig = 0;
    delete noxManager;
    noxManager = nullptr;
    istateHandle = nullptr;
    memMgrHandle = nullptr;
    hrScpiHandle = nullptr;
    board.reset();
  }
  void setSerial(const std::string& serial) {
    std::string s = serial;
    ASSERT_EQ(0, ppmcNvProductSerialNumberWrite(s.data(), static_cast<int>(s.size())));
  }
  // Starts the server and waits until its connection task waits for input.
  void start() {
    usb = std::make_unique<NoxUsbRemote>(noxManager);
    ASSERT_EQ(0, usb->Start(0x8000, 0x8000));
    ASSERT_TRUE(parserWaits());
  }
  bool parserWaits() {
    for (int i = 0; i < 500; ++i) {
      const int key = intLock();
      const bool waiting = hTmc488 && hTmc488->appWaitingRx;
      intUnlock(key);
      if (waiting) return true;
      taskDelay(1);
    }
    return false;
  }
  // A query and its answer.
  std::string query(const std::string& text) {
    scripted::hostMessage(tag, text, true);
    scripted::hostRequest(tag, 1000);
    ++tag;
    const scripted::Transfer t = scripted::awaitTransfer();
    EXPECT_TRUE(t.eom());
    return t.text();
  }
  void command(const std::string& text) {
    scripted::hostMessage(tag++, text, true);
    EXPECT_TRUE(parserWaits());
  }

  TestHardware hw;
  std::unique_ptr<sim::HostBoardIic> board;
  std::unique_ptr<NoxUsbRemote> usb;
  uint8_t tag = 1;
};

TEST_F(UsbRemoteTest, IdentityQueryIsAnsweredInOneDevDepMsgInWithEom) {
  start();
  EXPECT_TRUE(std::regex_match(query("*IDN?\n"),
                               std::regex("Quantrel Technologies,Q7732A,[^,]*,A2\\.06\\.01\n")));
  EXPECT_EQ(ConnUsb, usb->Connection()->GetConnType());
}

TEST_F(UsbRemoteTest, ABadHeaderIsReportedThroughTheErrorQueue) {
  start();
  command("*XYZ\n");
  const std::string error = query("SYST:ERR?\n");
  EXPECT_EQ(0u, error.rfind("-113,", 0)) << error;
}

TEST_F(UsbRemoteTest, RemoteFlagSetsWithAMessageClearsWithGoToLocalAndIgnoresSystemLocal) {
  start();
  EXPECT_FALSE(usb->IsRemote());
  command("*CLS\n");
  EXPECT_TRUE(usb->IsRemote());
  usb->GoToLocal();
  EXPECT_FALSE(usb->IsRemote());
  command("SYST:LOC\n");
  EXPECT_FALSE(usb->IsRemote());
  command("*CLS\n");
  EXPECT_TRUE(usb->IsRemote());
}

struct SerialCase {
  const char* stored;
  const char* sent;
};

class UsbRemoteSerial : public UsbRemoteTest, public ::testing::WithParamInterface<SerialCase> {};

TEST_P(UsbRemoteSerial, TheSerialNumberReachesTheDescriptorsOrIsReplaced) {
  setSerial(GetParam().stored);
  start();
  ASSERT_TRUE(lower().productSeen);
  EXPECT_EQ(GetParam().sent, lower().serialNumber);
  EXPECT_EQ("Q7732A", lower().product);
  EXPECT_EQ("Quantrel Technologies", lower().manufacturer);
  EXPECT_EQ(0xF055, lower().idVendor);
  EXPECT_EQ(0x7732, lower().idProduct);
}

INSTANTIATE_TEST_SUITE_P(Texts, UsbRemoteSerial,
                         ::testing::Values(SerialCase{"AB/123", "1234567890"},
                                           SerialCase{"AB\\123", "AB\\123"},
                                           SerialCase{"Q*7", "1234567890"},
                                           SerialCase{"", ""}));

TEST_F(UsbRemoteTest, IdentitySettingsReachTheDescriptors) {
  NoxUsbRemote::SetIdentity(0x1234, 0x5678, "Other Maker");
  start();
  NoxUsbRemote::SetIdentity(0xF055, 0x7732, "Quantrel Technologies");
  EXPECT_EQ(0x1234, lower().idVendor);
  EXPECT_EQ(0x5678, lower().idProduct);
  EXPECT_EQ("Other Maker", lower().manufacturer);
  // The open driver's record keeps its text when the setting changes meanwhile.
  ASSERT_NE(nullptr, usb->ProductData().manufacturer);
  EXPECT_STREQ("Other Maker", usb->ProductData().manufacturer);
}

TEST_F(UsbRemoteTest, InfoAndStatsAreZeroWhenTheDriverCouldNotStart) {
  lower().llInitResult = 73;
  usb = std::make_unique<NoxUsbRemote>(noxManager);
  EXPECT_EQ(-1, usb->Start(0x8000, 0x8000));
  NoxUsbRemote::USB_Info info{};
  NoxUsbRemote::USB_Stats stats{};
  EXPECT_EQ(0, usb->GetInfo(&info));
  EXPECT_EQ(0, usb->GetStats(&stats));
  EXPECT_EQ(NoxUsbRemote::SpeedUnknown, usb->SpeedStatus());
  EXPECT_FALSE(usb->IsRemote());
}

TEST_F(UsbRemoteTest, StatsCountThePackets) {
  start();
  query("*IDN?\n");
  NoxUsbRemote::USB_Stats stats{};
  ASSERT_EQ(1, usb->GetStats(&stats));
  EXPECT_EQ(1, stats.packetsIn);
  EXPECT_EQ(0, usb->GetStats(nullptr));
}

// The stream ends by itself and the task ends while the server stops it (even rounds), or before
// (odd rounds): the server reaches neither the deleted connection nor its closed driver.
TEST_F(UsbRemoteTest, AConnectionThatEndsByItselfWhileTheServerStopsIsNotReachedAfterItsEnd) {
  for (int i = 0; i < 6; ++i) {
    start();
    Drvr_Handle* driver = usb->Connection()->DrvrHandle();
    const Drvr_CtrlBlock end{ioc_eof_terminate, 0};
    ASSERT_EQ(driver->vectors->control(driver, &end), 0);
    if (i % 2 != 0) {
      for (int t = 0; t < 500 && usb->Connection() != nullptr; ++t) taskDelay(1);
      ASSERT_EQ(usb->Connection(), nullptr) << "round " << i;
      NoxUsbRemote::USB_Stats stats{};
      EXPECT_EQ(0, usb->GetStats(&stats));
      EXPECT_FALSE(usb->IsRemote());
      usb->GoToLocal();
    }
    EXPECT_EQ(usb->Stop(), 0) << "round " << i;
    EXPECT_EQ(usb->Connection(), nullptr);
    usb.reset();
  }
}

// The log goes to a file while a test reads it.
class UsbRemoteLog : public UsbRemoteTest {
 protected:
  void SetUp() override {
    UsbRemoteTest::SetUp();
    char path[] = "/tmp/tess_usblog_XXXXXX";
    fd_ = mkstemp(path);
    ASSERT_GE(fd_, 0);
    unlink(path);
    threshold_ = GetC1PrintfLogThresholdLevel();
    SetC1PrintfLogThresholdLevel(3);
    ASSERT_EQ(hap_OK, SetLogFd(fd_));
  }
  void TearDown() override {
    logFlush();
    logFdSet(1);
    close(fd_);
    SetC1PrintfLogThresholdLevel(threshold_);
    UsbRemoteTest::TearDown();
  }
  std::string output() {
    logFlush();
    std::string all;
    char buf[4096];
    ssize_t n;
    lseek(fd_, 0, SEEK_SET);
    while ((n = read(fd_, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
    ftruncate(fd_, 0);
    lseek(fd_, 0, SEEK_SET);
    return all;
  }
  int fd_ = -1;
  int threshold_ = 1;
};

TEST_F(UsbRemoteLog, ShowInfoSaysNotConnectedBeforeAResumeAndTheSpeedOfTheLink) {
  inHighSpeedConfig = 1;
  start();
  output();
  usb->ShowInfo();
  std::string log = output();
  EXPECT_NE(std::string::npos, log.find("Vendor ID:    0xF055")) << log;
  EXPECT_NE(std::string::npos, log.find("Serial #:     US12345678")) << log;
  EXPECT_NE(std::string::npos, log.find("Connection:   Not connected")) << log;
  EXPECT_NE(std::string::npos, log.find("Speed:        High")) << log;
  scripted::busEvent(0x8);  // resume
  for (int i = 0; i < 200 && usb->ConnectionStatus() != NoxUsbRemote::Connected; ++i) taskDelay(1);
  output();
  usb->ShowInfo();
  log = output();
  EXPECT_NE(std::string::npos, log.find("Connection:   Connected")) << log;
}

}  // namespace
