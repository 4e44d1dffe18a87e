// The remote-interface settings collection with the real LAN manager on the simulated LAN: the
// settings reach the boot line and the NVRAM through their function codes while the running
// network keeps its own; the LAN events write the status texts; the default and refused host
// names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/LanManager.h"
#include "board/nvBootParams.h"
#include "board/hostName.h"
#include "board/nvRam.h"
#include "board/tests/lanFixture.h"
#include "framework/logging.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "manager/NoxRemote.h"
#include "src/common/Reporter.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/SystemRemoteInterfacesParameters.h"
#include "src/hardware/tests/log_capture.h"

namespace {

using S = LanSubject;
using namespace std::chrono_literals;

// The LAN bench of the board tests, held for the whole program: the collection is built once
// and its bindings are never released.
struct LanBench : lanfix::LanConfigTest {
  void TestBody() override {}
  void start() { SetUp(); }
  void stop() { TearDown(); }
  using LanConfigTest::setOptions;
  using LanConfigTest::waitFor;
};

bool lanIdle() { return taskNameToId("tLanMgrStart") == ERROR && taskNameToId("tLanMgrRestart") == ERROR; }

std::string stateText(const Is_IdStruct* d) {
  char text[96] = {};
  istateHandle->lockedGet(istateHandle, d, text, 0, nox_STRING);
  return text;
}

std::string nvramBootLine() {
  char line[NV_BOOT_LINE_SIZE + 1] = {};
  EXPECT_EQ(sysNvRamGet(line, NV_BOOT_LINE_SIZE, NV_BOOT_LINE), 0);
  return line;
}

void writeSerial(const char* serial) {
  char buf[30] = {};
  std::strncpy(buf, serial, sizeof buf - 1);
  ASSERT_EQ(ppmcNvProductSerialNumberWrite(buf, static_cast<int>(std::strlen(buf))), 0);
}

class RemoteInterfacesParams : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bench = new LanBench;
    bench->start();
    bench->setOptions(false, false, true);   // manual addressing: the boot line's address runs
    ASSERT_EQ(ppmcSetIPAddress(lanfix::kStatic), 0);
    ASSERT_EQ(ppmcSetSubnetMask(0xFFFFFF00), 0);
    ASSERT_EQ(ppmcSetDefaultGateway(lanfix::kGateway), 0);
    ASSERT_TRUE(NoxInit());
    if (reporter == nullptr) reporter = new Reporter;
    lanManager = new LanManager;
    ASSERT_TRUE(bench->waitFor(lanIdle, 20s));
    lanManager->ProcessStoredEvents();
    ASSERT_EQ(lanManager->SetHostname("meter1"), 0);
    p = new SystemRemoteInterfacesParameters();
    p->open();
    systemComms = p;
  }
  static void TearDownTestSuite() {
    systemComms = nullptr;
    EXPECT_TRUE(bench->waitFor(lanIdle, 20s));
    delete lanManager;
    lanManager = nullptr;
    bench->stop();
  }
  void SetUp() override { ASSERT_TRUE(bench->waitFor(lanIdle, 20s)); }

  static int storedHaps() { return GetNumStoredHaps(); }

  static LanBench* bench;
  static SystemRemoteInterfacesParameters* p;
};
LanBench* RemoteInterfacesParams::bench = nullptr;
SystemRemoteInterfacesParameters* RemoteInterfacesParams::p = nullptr;

TEST_F(RemoteInterfacesParams, OpenShowsTheRunningAndStoredSettings) {
  EXPECT_EQ(std::string(p->ipAddressStr.getString()), "192.168.10.50");
  EXPECT_EQ(std::string(p->subnetMaskStr.getString()), "255.255.255.0");
  EXPECT_EQ(p->AssembleAddress(p->ipAddress), 0xC0A80A32u);
  EXPECT_EQ(p->AssembleAddress(p->defaultGateway), 0xC0A80A01u);
  EXPECT_EQ(std::string(p->macAddressStr.getString()), "02:11:22:33:44:55");
  EXPECT_STREQ(p->hostName.get(), "meter1");
  EXPECT_FALSE(p->dhcp.get());
  // Opening switched NetBIOS and dynamic DNS on.
  EXPECT_EQ(lanManager->GetCurNetBIOSState(), 1);
  EXPECT_EQ(lanManager->GetCurDynamicDNSState(), 1);
}

// One octet changed stores the whole address; the running address and its text wait for a
// network restart, whose events then show it.
TEST_F(RemoteInterfacesParams, AnOctetStoresTheWholeAddressWhichRunsAfterARestart) {
  const unsigned running = ppmcGetCurIPAddress();
  p->ipAddress[0].set(192);
  p->ipAddress[1].set(168);
  p->ipAddress[2].set(0);
  p->ipAddress[3].set(7);
  EXPECT_EQ(stateText(IST_lanHostNameStr), "meter1");
  EXPECT_EQ(lanManager->GetNvIPAddress(), 0xC0A80007u);
  EXPECT_NE(nvramBootLine().find("e=192.168.0.7:ffffff00"), std::string::npos) << nvramBootLine();
  nvBootParamsForget();   // read back from the NVRAM image
  EXPECT_EQ(lanManager->GetNvIPAddress(), 0xC0A80007u);
  EXPECT_EQ(ppmcGetCurIPAddress(), running);
  EXPECT_EQ(std::string(p->ipAddressStr.getString()), "192.168.10.50");

  p->RestartNetwork();
  ASSERT_TRUE(bench->waitFor([] { return std::string(p->networkStatusStr.getString()) == "Running"; }, 30s))
      << p->networkStatusStr.getString();
  EXPECT_EQ(std::string(p->ipAddressStr.getString()), "192.168.0.7");
  EXPECT_EQ(p->ipAddress[3].get(), 7);
}

// A value outside an octet's range is clipped by its function code before the collection sees it.
TEST_F(RemoteInterfacesParams, AnOctetIsLimitedByItsFunctionCode) {
  p->subnetMask[3].set(300);
  EXPECT_EQ(p->subnetMask[3].get(), 255);
  EXPECT_EQ(lanManager->GetNvSubnetMask(), 0xFFFFFFFFu);
  p->subnetMask[3].set(0);
  EXPECT_EQ(lanManager->GetNvSubnetMask(), 0xFFFFFF00u);
}

TEST_F(RemoteInterfacesParams, DhcpAndAutoIpSwitchNetBiosAndDynamicDnsOnManualDoesNot) {
  struct Case {
    const char* name;
    CNoxBooleanObj* flag;
    int (LanManager::*stored)();
    bool netBiosOn;
  };
  const Case cases[] = {
      {"DHCP", &p->dhcp, &LanManager::GetCurDHCPState, true},
      {"AutoIP", &p->autoIp, &LanManager::GetCurAutoIPState, true},
      {"Manual", &p->manual, &LanManager::GetCurStaticState, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool value : {true, false}) {
      ASSERT_EQ(lanManager->SetNetBIOSState(0), 0);
      ASSERT_EQ(lanManager->SetDynamicDNSState(0), 0);
      c.flag->set(value);
      EXPECT_EQ((lanManager->*c.stored)(), value ? 1 : 0);
      EXPECT_EQ(lanManager->GetCurNetBIOSState(), c.netBiosOn ? 1 : 0);
      EXPECT_EQ(lanManager->GetCurDynamicDNSState(), c.netBiosOn ? 1 : 0);
    }
  }
  p->manual.set(true);
}

// A DNS server octet changes the state only.
TEST_F(RemoteInterfacesParams, ADnsOctetReachesNothingOfTheLan) {
  const unsigned dns = lanManager->GetNvDNSServer();
  const std::string line = nvramBootLine();
  p->dnsServer[0][0].set(10);
  EXPECT_EQ(p->dnsServer[0][0].get(), 10);
  EXPECT_EQ(lanManager->GetNvDNSServer(), dns);
  EXPECT_EQ(nvramBootLine(), line);
}

// The LAN manager's events, in order (the DHCP-failed flag carries from one to the next).
TEST_F(RemoteInterfacesParams, LanEventsWriteTheStatusTexts) {
  p->networkStatusStr.SetString("");
  p->lanStatusStr.SetString("No Fault");
  struct Case {
    unsigned event;
    const char* network;
    const char* lan;
  };
  const Case cases[] = {
      {S::EVENT_NETWORK_RESTARTING, "Restarting", " "},
      {S::EVENT_LAN_FAULT_DHCP, "Restarting", "DHCP Not Available"},
      {S::EVENT_DHCP_LEASE_RENEW_FAILED, "DHCP lease renew failed", "Fault (DHCP Failed)"},
      {S::EVENT_LAN_NO_FAULT, "DHCP lease renew failed", "No Fault"},
      {S::EVENT_LAN_FAULT_DHCP, "DHCP lease renew failed", "Fault (DHCP Failed)"},
      {S::EVENT_NETWORK_RESTARTED, "Running", "Fault (DHCP Failed)"},
      {S::EVENT_LAN_FAULT_DHCP, "Running", "DHCP Not Available"},
      {S::EVENT_NETWORK_DISCONNECTED, "Disconnected", "DHCP Not Available"},
      {S::EVENT_NETWORK_RECONNECTED, "Reconnected", "DHCP Not Available"},
      {S::EVENT_LAN_FAULT, "Reconnected", "Fault"},
      {S::EVENT_AUTO_IP_ADDRESS_CONFLICT, "IP address conflict", "Fault"},
      {S::EVENT_NETWORK_INITIALISATION_FAILED, "Initialization failed", "Fault"},
      {S::EVENT_LAN_IDENTIFY_END, "LAN identify end", "Fault"},
      {S::EVENT_NETWORK_INITIALISED, "Initialized", "Fault"},
      {S::EVENT_LAN_FAULT_IP, "Initialized", "Fault (IP Conflict)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    lanManager->Notify(c.event);
    EXPECT_EQ(std::string(p->networkStatusStr.getString()), c.network);
    EXPECT_EQ(std::string(p->lanStatusStr.getString()), c.lan);
  }
  EXPECT_EQ(std::string(p->ipAddressStr.getString()), "0.0.0.0");

  // Values that are none of the fourteen empty the network status only, and are logged at the
  // start-up threshold (1).
  const int threshold = GetC1PrintfLogThresholdLevel();
  SetC1PrintfLogThresholdLevel(1);
  for (unsigned event : {0x4000u, 0x0003u}) {
    p->networkStatusStr.SetString("Running");
    LanSubject subject;
    subject.SetEvent(event);
    LogCapture log;
    p->Update(&subject);
    EXPECT_EQ(std::string(p->networkStatusStr.getString()), "");
    EXPECT_EQ(std::string(p->lanStatusStr.getString()), "Fault (IP Conflict)");
    const std::string text = log.text();
    const std::string number = std::to_string(event);
    EXPECT_NE(text.find("SystemRemoteInterfacesParameters::Update03: " + number), std::string::npos) << text;
    EXPECT_NE(text.find("ERROR: SystemCommsParamCollection::Update() for event=" + number + " not handled"),
              std::string::npos)
        << text;
  }
  // A known event logs neither line.
  {
    LogCapture log;
    lanManager->Notify(S::EVENT_LAN_FAULT_IP);
    EXPECT_EQ(log.text().find("not handled"), std::string::npos);
  }
  SetC1PrintfLogThresholdLevel(threshold);
  p->HandleNetworkStateChange();
}

TEST_F(RemoteInterfacesParams, DefaultHostnameEndsInTheSerialNumber) {
  struct Case {
    const char* serial;
    const char* name;
  };
  const Case cases[] = {
      {"MY12345678", "Q-Q7732A-45678"},
      {"AB", "Q-Q7732A-AB"},   // shorter than five: used whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    writeSerial(c.serial);
    EXPECT_EQ(SystemComms_PresetHostname(), 0);
    EXPECT_STREQ(lanManager->GetNvHostname(), c.name);
    EXPECT_EQ(stateText(IST_lanHostNameStr), c.name);
    EXPECT_STREQ(p->hostName.get(), c.name);
  }
  ASSERT_EQ(lanManager->SetHostname("meter1"), 0);
  p->UpdateHostname();
}

// A name the boot line refuses is not stored: the stored one is shown again and the refusal is
// reported; an accepted one is stored.
TEST_F(RemoteInterfacesParams, ARefusedHostnameKeepsTheStoredOneAndIsReported) {
  for (const char* bad : {"bad:name", "with(paren", "two words", "tab\tname"}) {
    SCOPED_TRACE(bad);
    const int before = storedHaps();
    p->hostName.set(bad);
    EXPECT_STREQ(lanManager->GetNvHostname(), "meter1");
    EXPECT_STREQ(p->hostName.get(), "meter1");
    EXPECT_EQ(stateText(IST_lanHostNameStr), "meter1");
    ASSERT_EQ(storedHaps(), before + 1);
    EXPECT_EQ(GetStoredHap(before), hap_illegalParmValue);
  }
  const int before = storedHaps();
  p->hostName.set("bench-7");
  EXPECT_STREQ(lanManager->GetNvHostname(), "bench-7");
  EXPECT_EQ(storedHaps(), before);
  ASSERT_EQ(lanManager->SetHostname("meter1"), 0);
  p->UpdateHostname();
}

// The GPIB address is limited to 0 to 30 by its function code; without a GPIB connection the
// instrument manager refuses it and the refusal is reported.
TEST_F(RemoteInterfacesParams, TheGpibAddressIsLimitedAndARefusalIsReported) {
  const int before = storedHaps();
  p->gpibAddress.set(31);
  EXPECT_EQ(p->gpibAddress.get(), 30);
  ASSERT_GE(storedHaps(), before + 1);
  EXPECT_EQ(GetStoredHap(storedHaps() - 1), hap_fail);
}

TEST(RemoteInterfaceTexts, UsbIdsPrintUnsignedAndTheTextIsCut) {
  SystemRemoteInterfacesParameters::ARawString usb(24, "USB address", "");
  struct Case {
    uint16_t vendor, product;
    const char* serial;
    const char* text;
  };
  const Case cases[] = {
      {0xF055, 0x7732, "MY123", "61525::30514::MY123"},
      {40000, 32768, "S", "40000::32768::S"},
      {65535, 65535, "SERIAL-0123456789", "65535::65535::SERIAL-01"},   // cut to 23 characters
  };
  for (const Case& c : cases) {
    SystemRemoteInterfacesParameters::FormatUsbAddress(&usb, c.vendor, c.product, c.serial);
    EXPECT_EQ(std::string(usb.getString()), c.text);
  }
}

TEST(RemoteInterfaceTexts, ATextLongerThanItsBufferIsCut) {
  SystemRemoteInterfacesParameters::ARawString domain(24, "Domain name", "Domain name");
  domain.SetString("abcdefghijklmnopqrstuvwxyz0123");   // 30 characters
  EXPECT_EQ(std::string(domain.getString()), "abcdefghijklmnopqrstuvw");
  SystemRemoteInterfacesParameters::IpString ip("IP address", "IP address");
  EXPECT_EQ(std::string(ip.getString()), std::string(15, ' '));
  ip.SetString("255.255.255.255.1");
  EXPECT_EQ(std::string(ip.getString()), "255.255.255.255");
}

}  // namespace

// The USB address field is filled from the USB server's device information; a server that has
// none (another interface, or USB without a connection) leaves the field empty.
TEST_F(RemoteInterfacesParams, TheUsbAddressComesFromTheUsbServer) {
  struct Usb : NoxRemote {
    using NoxRemote::NoxRemote;
    int GetUsbInfo(NoxUsbInfo* info) override {
      if (!connected) return 0;
      *info = NoxUsbInfo{0xF055, 0x7732, "MY12345", 1, 2};
      return 1;
    }
    bool connected = true;
  } usb(noxManager);
  NoxRemote other(noxManager);
  struct Unhook {
    ~Unhook() { noxManager->SetRemoteServers(nullptr, nullptr, nullptr, nullptr, nullptr); }
  } unhook;
  struct Case {
    NoxRemote* server;
    bool connected;
    const char* text;
  } cases[] = {{&usb, true, "61525::30514::MY12345"}, {&usb, false, ""}, {&other, true, ""}, {nullptr, true, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    usb.connected = c.connected;
    noxManager->SetRemoteServers(nullptr, nullptr, nullptr, nullptr, c.server);
    SystemRemoteInterfacesParameters fresh;
    EXPECT_EQ(std::string(fresh.usbAddressStr.getString()), c.text);
  }
}
