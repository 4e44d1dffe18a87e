// The NV data layer against the simulated host-board NVRAM (and the application flash for the
// boot-ROM text).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "board/ipAddr.h"
#include "board/lanConfig.h"
#include "board/nvData.h"
#include "board/nvRam.h"
#include "board/secretDigest.h"
#include "boardFixture.h"
#include "platform/reboot.h"
#include "platform/tasks.h"
#include "sim/host/hostFlash.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<int> reboots{0};
std::atomic<Clock::rep> rebootAt{0};
void recordReboot(int) {
  rebootAt = Clock::now().time_since_epoch().count();
  ++reboots;
}

class NvDataTest : public BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    nvInitData();
    reboots = 0;
    platformSetRebootAction(recordReboot);
    dhcpLeaseRenewalFailed = 0;
    currentLanStatus = 0;
    ipConfigMethod = 0;
  }
  void TearDown() override {
    ipConfigMethod = 0;
    BoardFixture::TearDown();
  }
  void setMac(UINT8 m4, UINT8 m5) {
    char mac[6] = {0x02, 0x11, 0x22, 0x33, char(m4), char(m5)};
    ASSERT_EQ(sysNvRamSet(mac, 6, NV_ENET_ADDR), 0);
  }
  UINT8 optionByte() {
    char b[2];
    EXPECT_EQ(sysNvRamGet(b, 1, NV_LAN_OPTIONS), 0);
    return UINT8(b[0]);
  }
  static bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!pred()) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
};

struct DescriptionCase {
  const char* name;
  const char* stored;
  const char* after;
};

class NvResetDescription : public NvDataTest, public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(NvResetDescription, ReplacesModelNumbersAndEmptyKeepsOthers) {
  ASSERT_EQ(setNvProductSerialNumber("SN12345"), 0);
  ASSERT_EQ(setNVFriendlyName(GetParam().stored), 0);
  nvResetDataDefaults();
  char text[NV_FRIENDLY_NAME_SIZE + 1];
  EXPECT_STREQ(getNVFriendlyName(text), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Defaults, NvResetDescription,
    ::testing::Values(DescriptionCase{"Empty", "", "Quantrel Q7732A (SN12345)"},
                      DescriptionCase{"ModelA", "Q7732A bench meter", "Quantrel Q7732A (SN12345)"},
                      DescriptionCase{"ModelOther", "Q7731B", "Quantrel Q7732A (SN12345)"},
                      DescriptionCase{"Own", "Lab 3 meter", "Lab 3 meter"},
                      DescriptionCase{"CloseToModel", "Q7733A spare", "Q7733A spare"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NvDataTest, FactoryDefaultsWriteTheStoredSettings) {
  setMac(0x12, 0x34);
  char zero = 0;
  ASSERT_EQ(sysNvRamSet(&zero, 1, NV_LAN_OPTIONS), 0);
  ASSERT_EQ(setGPIBAddress(3), 0);
  ASSERT_EQ(setDefaultGateway(0x0A000001), 0);
  ASSERT_EQ(setDomainName("lab.example"), 0);
  ASSERT_EQ(setDNSServer2(0x08080808), 0);
  ASSERT_EQ(setPassword("changed"), 0);
  ASSERT_EQ(setHostname("meter7"), 0);

  nvResetDataDefaults();

  EXPECT_EQ(getDefaultIPAddress(), 0xC0A81234u);  // 192.168.18.52
  struct { const char* what; UINT32 got, want; } rows[] = {
      {"option byte", optionByte(), 0x5F},
      {"DHCP", UINT32(getNvDHCPState()), 1},
      {"static", UINT32(getNvStaticState()), 0},
      {"IP address", getNvIPAddress(), 0xC0A81234},
      {"subnet mask", getNvSubnetMask(), 0xFFFF0000},
      {"gateway", getNvDefaultGateway(), 0},
      {"DNS 1", getNvDNSServer(), 0},
      {"DNS 2", getNvDNSServer2(), 0},
      {"DNS 3", getNvDNSServer3(), 0},
      {"GPIB", UINT32(getNvGPIBAddress()), 10},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
  EXPECT_STREQ(getNvDomainName(), "");
  // Without a current host name (LAN down) the stored one stays.
  EXPECT_STREQ(getNvHostname(), "meter7");
  // The password field holds the digest of the default, never its text.
  EXPECT_EQ(checkNvPassword(nvFactoryPasswordGet()), 1);
  EXPECT_EQ(checkNvPassword("changed"), 0);
  EXPECT_EQ(std::string(getNvPassword()).find(nvFactoryPasswordGet()), std::string::npos);
  ASSERT_EQ(ppmcSetWebPassword(nvFactoryPasswordGet()), 0);
  EXPECT_STREQ(getNvPassword(), ppmcGetNvWebPassword());
}

TEST_F(NvDataTest, PasswordCheckIsExactAndCaseSensitive) {
  ASSERT_EQ(setPassword("Secret1"), 0);
  EXPECT_EQ(checkNvPassword("Secret1"), 1);
  EXPECT_EQ(checkNvPassword("secret1"), 0);
  EXPECT_EQ(checkNvPassword("Secret"), 0);
  EXPECT_NE(std::string(getNvPassword()), "Secret1");
}

TEST_F(NvDataTest, FactoryDefaultsTaskRebootsAfterHalfASecond) {
  const auto start = Clock::now();
  ASSERT_NE(startSetFactoryDefaultsTask(), -1);
  ASSERT_TRUE(waitFor([] { return reboots > 0; }, 3s));
  const auto at = Clock::time_point(Clock::duration(rebootAt.load()));
  EXPECT_GE(at - start, 500ms);
  EXPECT_EQ(optionByte(), 0x5F);
  // The reset keeps the semaphore: the board restarts with the new values.
  EXPECT_EQ(semTake(nvRamSem, NO_WAIT), ERROR);
  semGive(nvRamSem);
}

TEST_F(NvDataTest, ResetWithoutRebootReleasesTheSemaphore) {
  nvResetData(0);
  EXPECT_EQ(reboots.load(), 0);
  EXPECT_EQ(semTake(nvRamSem, NO_WAIT), OK);
  semGive(nvRamSem);
}

TEST_F(NvDataTest, RebootTaskWaitsForAResetInProgress) {
  nvLock();  // a reset in progress
  ASSERT_NE(startRebootTask(), -1);
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(reboots.load(), 0);
  const auto released = Clock::now();
  nvUnlock();
  ASSERT_TRUE(waitFor([] { return reboots > 0; }, 3s));
  EXPECT_GE(Clock::time_point(Clock::duration(rebootAt.load())) - released, 500ms);
  semGive(nvRamSem);
}

TEST_F(NvDataTest, LanStatusFaultThenNoFaultPrintsBothLines) {
  testing::internal::CaptureStdout();
  changeLanStatusState(1);
  EXPECT_EQ(currentLanStatus.load(), 1);
  changeLanStatusState(0);
  EXPECT_EQ(currentLanStatus.load(), 0);
  changeLanStatusState(2);  // identify start: nothing
  changeLanStatusState(3);  // the present state again
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "LAN Status = Fault\nLAN Status = No Fault\nLAN Status = No Fault\n");
}

TEST_F(NvDataTest, FailedRenewalWithAutoIpKeepsTheFaultOnce) {
  ipConfigMethod = 5;
  changeLanStatusState(1);
  setDHCPLeaseRenewalFail();
  testing::internal::CaptureStdout();
  changeLanStatusState(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(currentLanStatus.load(), 1);
  testing::internal::CaptureStdout();
  changeLanStatusState(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "LAN Status = No Fault\n");
  EXPECT_EQ(currentLanStatus.load(), 0);
}

TEST_F(NvDataTest, FailedRenewalWithDhcpAddressClearsAtOnce) {
  ipConfigMethod = 4;
  changeLanStatusState(1);
  setDHCPLeaseRenewalFail();
  testing::internal::CaptureStdout();
  changeLanStatusState(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "LAN Status = No Fault\n");
  EXPECT_EQ(dhcpLeaseRenewalFailed.load(), 0);
}

TEST_F(NvDataTest, ProductSerialNumberOfAnErasedAreaIsNone) {
  char erased[NV_PRODUCT_SERIAL_SIZE];
  std::memset(erased, 0xFF, sizeof erased);
  ASSERT_EQ(sysNvRamSet(erased, sizeof erased, NV_PRODUCT_SERIAL), 0);
  EXPECT_STREQ(getNvProductSerialNumber(), "None");
  ASSERT_EQ(setNvProductSerialNumber("MY4711"), 0);
  EXPECT_STREQ(getNvProductSerialNumber(), "MY4711");
}

TEST_F(NvDataTest, LanSpeedAndGpibAddressRoundTrip) {
  ASSERT_EQ(setLANSpeed(0x1234), 0);
  EXPECT_EQ(getNvLANSpeed(), 0x1234);
  ASSERT_EQ(setGPIBAddress(22), 0);
  EXPECT_EQ(getNvGPIBAddress(), 22);
}

TEST_F(NvDataTest, BootromRevisionFollowsTheLeadingText) {
  sim::HostFlash flash(sim::HostFlash::Settings{});
  ASSERT_EQ(flash.map(), OK);
  struct { std::string image, revision; } rows[] = {
      {std::string("Tessaline boot ROM\0A1.02.03\r\nbuilt", 35), "A1.02.03"},
      {std::string("x\0", 2) + std::string(50, 'R'), std::string(39, 'R')},
      {std::string("\0\0", 2), ""},
  };
  const UINT32 bootSector = sim::HostFlash::SIZE - sim::HostFlash::SECTOR_SIZE;
  for (const auto& r : rows) {
    std::vector<UINT8> bytes(r.image.begin(), r.image.end());
    bytes.resize(128, 0);
    flash.write(bootSector, bytes);
    EXPECT_EQ(getCurBootromRevision(), r.revision);
  }
}

}  // namespace
