// The LAN manager on the simulated LAN: the start and restart tasks, the held-back events, the
// network-event listener and the settings it gives.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "board/FTPCtrl.h"
#include "board/LanManager.h"
#include "board/nvData.h"
#include "lanFixture.h"
#include "platform/ftpd.h"
#include "platform/tests/kernel_fixture.h"
#include "src/utils/tests/log_capture.h"

namespace {

using namespace lanfix;
using S = LanSubject;

class Recorder : public LanObserver {
 public:
  void Update(LanSubject* s) override {
    std::lock_guard g(m);
    seen.push_back(s->GetEvent());
  }
  std::vector<unsigned int> events() {
    std::lock_guard g(m);
    return seen;
  }
  void clear() {
    std::lock_guard g(m);
    seen.clear();
  }
  std::mutex m;
  std::vector<unsigned int> seen;
};

class LanManagerTest : public LanConfigTest {
 protected:
  void SetUp() override {
    LanConfigTest::SetUp();
    ASSERT_EQ(ppmcSetIPAddress(kStatic), 0);
    ASSERT_EQ(ppmcSetSubnetMask(0xFFFFFF00), 0);
    ASSERT_EQ(ppmcSetDefaultGateway(kGateway), 0);
    currentLanStatus = 0;
    dhcpLeaseRenewalFailed = 0;
  }
  void TearDown() override {
    if (lanManager != nullptr) {
      EXPECT_TRUE(waitFor([] { return idle(); }, 10s));
      delete lanManager;
      lanManager = nullptr;
    }
    LanConfigTest::TearDown();
  }
  static bool idle() {
    return taskNameToId("tLanMgrStart") == ERROR && taskNameToId("tLanMgrRestart") == ERROR;
  }
  LanManager* make() {
    lanManager = new LanManager;
    lanManager->Attach(S::EVENT_MASK, &recorder);
    return lanManager;
  }
  // Starts, waits for the start to end and releases the held events.
  LanManager* started() {
    make();
    EXPECT_TRUE(waitFor([] { return idle(); }, 10s));
    lanManager->ProcessStoredEvents();
    recorder.clear();
    return lanManager;
  }
  Recorder recorder;
};

TEST(LanSubjectTest, AttachNeedsABitOfTheMaskAndNotifyRunsObserversInOrder) {
  LanSubject subject;
  EXPECT_EQ(subject.GetEvent(), 0x3FFFu);
  struct Named : LanObserver {
    Named(std::vector<int>& log, int id) : log(log), id(id) {}
    void Update(LanSubject*) override { log.push_back(id); }
    std::vector<int>& log;
    int id;
  };
  std::vector<int> log;
  Named a(log, 1), b(log, 2);
  EXPECT_FALSE(subject.Attach(0, &a));
  EXPECT_FALSE(subject.Attach(0xC000, &a));
  EXPECT_TRUE(subject.Attach(S::EVENT_LAN_FAULT | 0x8000, &a));
  EXPECT_TRUE(subject.Attach(S::EVENT_LAN_FAULT | S::EVENT_LAN_NO_FAULT, &b));
  subject.Notify(S::EVENT_LAN_FAULT);
  subject.Notify(S::EVENT_LAN_NO_FAULT);
  subject.Notify(S::EVENT_LAN_FAULT | S::EVENT_LAN_NO_FAULT);  // not a single bit: nobody
  subject.Notify(0x8000);
  EXPECT_EQ(log, (std::vector<int>{1, 2, 2}));
  EXPECT_FALSE(subject.Detach(&a));
}

TEST_F(LanManagerTest, EventsAreHeldUntilProcessStoredEventsThenDeliveredOnceInOrder) {
  setOptions(false, false, true);
  make();
  ASSERT_TRUE(waitFor([] { return idle(); }, 10s));
  EXPECT_TRUE(recorder.events().empty());
  EXPECT_EQ(lanManager->GetEvent(), 0x3FFFu);
  EXPECT_EQ(lanManager->LanStatus(), 3);
  lanManager->ProcessStoredEvents();
  EXPECT_EQ(recorder.events(), (std::vector<unsigned int>{S::EVENT_LAN_NO_FAULT, S::EVENT_NETWORK_INITIALISED}));
  lanManager->ProcessStoredEvents();
  lanManager->Notify(S::EVENT_LAN_FAULT);
  EXPECT_EQ(recorder.events(), (std::vector<unsigned int>{S::EVENT_LAN_NO_FAULT, S::EVENT_NETWORK_INITIALISED,
                                                          S::EVENT_LAN_FAULT}));
}

TEST_F(LanManagerTest, RestartDuringAStartChangesNothing) {
  setOptions(false, false, true);
  port->setLink(false);
  make();
  ASSERT_TRUE(waitFor([] { return lanManager->GetNetStatus() == NET_STATUS_WAIT_LINK; }, 5s));
  TestLogCapture log;
  EXPECT_TRUE(lanManager->RestartNetwork());
  EXPECT_TRUE(log.has("LanManager(): Network restart ignored.\n"));
  EXPECT_EQ(taskNameToId("tLanMgrRestart"), ERROR);
  EXPECT_EQ(lanManager->GetNetStatus(), NET_STATUS_WAIT_LINK);
  port->setLink(true);
  ASSERT_TRUE(waitFor([] { return idle(); }, 10s));
  lanManager->ProcessStoredEvents();
  EXPECT_EQ(recorder.events(), (std::vector<unsigned int>{S::EVENT_LAN_NO_FAULT, S::EVENT_NETWORK_INITIALISED}));
}

TEST_F(LanManagerTest, StartWithEveryMethodOffFailsAndALaterRestartIsAccepted) {
  setOptions(false, false, false);
  TestLogCapture log;
  make();
  ASSERT_TRUE(waitFor([] { return idle(); }, 10s));
  lanManager->ProcessStoredEvents();
  EXPECT_EQ(recorder.events(), (std::vector<unsigned int>{S::EVENT_LAN_FAULT, S::EVENT_LAN_FAULT_IP,
                                                          S::EVENT_NETWORK_INITIALISATION_FAILED}));
  EXPECT_EQ(lanManager->GetInitError(), 3);
  EXPECT_EQ(lanManager->LanStatus(), 0);
  EXPECT_EQ(currentLanStatus.load(), 1);
  EXPECT_TRUE(log.has("LanManager: Invalid or duplicate IP address\n"));
  recorder.clear();
  setOptions(false, false, true);
  EXPECT_TRUE(lanManager->RestartNetwork());
  ASSERT_TRUE(waitFor([] { return idle() && lanManager->LanStatus() == 3; }, 10s));
  EXPECT_EQ(recorder.events(), (std::vector<unsigned int>{S::EVENT_NETWORK_RESTARTING, S::EVENT_LAN_NO_FAULT,
                                                          S::EVENT_NETWORK_RESTARTED}));
  EXPECT_EQ(lanManager->GetInitError(), 0);
  EXPECT_EQ(currentLanStatus.load(), 0);
}

struct ListenerCase {
  int code;
  const char* text;
  std::vector<unsigned int> events;
  bool restarts;
};

TEST_F(LanManagerTest, ListenerTurnsNetworkEventsIntoLanEvents) {
  setOptions(false, false, true);
  started();
  const ListenerCase cases[] = {
      {1, "LanManager: IP conflict. Attempting to obtain a new IP address.\n",
       {S::EVENT_AUTO_IP_ADDRESS_CONFLICT, S::EVENT_LAN_FAULT_IP}, true},
      {2, "LanManager: A NetBIOS hostname conflict (device has no NetBIOS hostname).\n", {}, false},
      {3, "LanManager: Failed to register hostname through NetBIOS.\n", {}, false},
      {4, "LanManager: A NetBIOS scope was detected on the network. NetBIOS naming may not work properly.\n", {}, false},
      {5, "LanManager: Network has been disconnected.\n", {S::EVENT_NETWORK_DISCONNECTED, S::EVENT_LAN_FAULT}, false},
      {6, "LanManager: Network has been reconnected.\n", {S::EVENT_NETWORK_RECONNECTED}, true},
      {7, "LanManager: DHCP lease renewal failed.\n", {S::EVENT_DHCP_LEASE_RENEW_FAILED, S::EVENT_LAN_FAULT_DHCP}, false},
      {8, "DHCP lease renewal contained new parameters!\n", {}, true},
      {9, "Starting LAN Identify\n", {S::EVENT_LAN_IDENTIFY_START}, false},
      {10, "Ending LAN Identify\n", {S::EVENT_LAN_IDENTIFY_END}, false},
      {11, "Unknown LAN Event\n", {}, false},
  };
  for (const ListenerCase& c : cases) {
    SCOPED_TRACE(c.code);
    recorder.clear();
    TestLogCapture log;
    LanManager::LanManagerEventListener(c.code);
    EXPECT_TRUE(log.has(c.text));
    std::vector<unsigned int> want = c.events;
    if (c.restarts) {
      ASSERT_TRUE(waitFor([] { return idle() && lanManager->LanStatus() == 3; }, 10s));
      for (unsigned int e : {S::EVENT_NETWORK_RESTARTING, S::EVENT_LAN_NO_FAULT, S::EVENT_NETWORK_RESTARTED})
        want.push_back(e);
    }
    EXPECT_EQ(recorder.events(), want);
  }
}

TEST_F(LanManagerTest, IdentifyOffRenotifiesTheEventBeforeIt) {
  setOptions(false, false, true);
  started();
  lanManager->Notify(S::EVENT_LAN_FAULT_DHCP);
  lanManager->LanSetIdent(1);
  EXPECT_TRUE(lanManager->LanGetIdent());
  lanManager->LanSetIdent(0);
  EXPECT_FALSE(lanManager->LanGetIdent());
  EXPECT_EQ(recorder.events(), (std::vector<unsigned int>{S::EVENT_LAN_FAULT_DHCP, S::EVENT_LAN_IDENTIFY_START,
                                                          S::EVENT_LAN_FAULT_DHCP}));
}

TEST_F(LanManagerTest, CurrentAddressWhileDownDependsOnTheMethods) {
  setOptions(false, false, false);
  started();
  ASSERT_EQ(lanManager->LanStatus(), 0);
  EXPECT_EQ(lanManager->GetCurIPAddress(), kStatic);
  EXPECT_EQ(lanManager->GetCurSubnetMask(), 0xFFFFFF00u);
  EXPECT_EQ(lanManager->GetCurDefaultGateway(), kGateway);
  EXPECT_STREQ(lanManager->GetCurHostname(), "");
  lanManager->SetDHCPState(1);
  EXPECT_EQ(lanManager->GetCurIPAddress(), 0u);
  EXPECT_EQ(lanManager->GetCurDNSServer(), 0u);
}

TEST_F(LanManagerTest, SettingsAndLinkFigures) {
  setOptions(false, false, true, NV_OPT_KEEPALIVE);
  started();
  ASSERT_EQ(lanManager->SetKeepAliveValue(300), 0);
  EXPECT_EQ(lanManager->GetCurKeepAliveValue(), 300);
  lanManager->SetKeepAliveState(0);
  EXPECT_EQ(lanManager->GetCurKeepAliveValue(), -1);
  std::string text;
  lanManager->GetCurMACAddress(&text);
  EXPECT_EQ(text, "02:11:22:33:44:55");
  lanManager->GetCurIPAddress(&text);
  EXPECT_EQ(text, "192.168.10.50");
  struct { UINT16 partner; LanManager::Ethernet_Speed speed; LanManager::Ethernet_Mode mode; } rows[] = {
      {0x01E1, LanManager::SPEED_100, LanManager::MODE_FULL}, {0x0081, LanManager::SPEED_100, LanManager::MODE_HALF},
      {0x0041, LanManager::SPEED_10, LanManager::MODE_FULL}, {0x0021, LanManager::SPEED_10, LanManager::MODE_HALF},
      {0x0001, LanManager::SPEED_UNKNOWN, LanManager::MODE_UNKNOWN}};
  for (const auto& r : rows) {
    port->setPartnerAbilities(r.partner);
    EXPECT_EQ(lanManager->EthernetSpeed(), r.speed) << r.partner;
    EXPECT_EQ(lanManager->EthernetMode(), r.mode) << r.partner;
  }
  LanManager::IP_Stats stats{};
  EXPECT_FALSE(lanManager->GetStats(nullptr, &stats));
  EXPECT_FALSE(lanManager->GetStats("lo0", &stats));
  ASSERT_TRUE(lanManager->GetStats("emac0", &stats));
  const LanManager::IP_Stats before = stats;
  UINT8 frame[60] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0xBB, 0, 0, 0, 2, 0x88, 0xB5};
  netInput(frame, sizeof frame);
  frame[0] = 0x02;
  netInput(frame, sizeof frame);
  netInput(frame, 10);
  ASSERT_TRUE(lanManager->GetStats("emac0", &stats));
  EXPECT_EQ(stats.packetsReceived - before.packetsReceived, 2u);
  EXPECT_EQ(stats.multicastReceived - before.multicastReceived, 1u);
  EXPECT_EQ(stats.receiveErrors - before.receiveErrors, 1u);
  EXPECT_EQ(stats.speed, unsigned(LanManager::SPEED_UNKNOWN));  // the last partner word above
  EXPECT_STREQ(LanManager::IPConfigMethod(LanManager::DHCP_ROLLOVER_AUTOIP), "DHCP rollover to auto IP");
}

// The host name one task was given stays its own while another task asks for it (a web request
// beside the LAN screen): the other's look-up does not blank it meanwhile.
TEST_F(LanManagerTest, CurrentHostnameOfOneTaskOutlastsAnotherTasksLookUp) {
  setOptions(false, false, true);
  started();
  ASSERT_EQ(lanManager->LanStatus(), 3);
  const char* mine = lanManager->GetCurHostname();
  ASSERT_STREQ(mine, "192.168.10.50");
  std::atomic<bool> done{false};
  std::string theirs;
  std::thread other([&] {
    theirs = lanManager->GetCurHostname();
    done = true;
  });
  bool blanked = false;
  while (!done.load() && !blanked) {
    blanked = mine[0] == '\0';
    std::this_thread::sleep_for(1ms);
  }
  other.join();
  EXPECT_FALSE(blanked);
  EXPECT_STREQ(mine, "192.168.10.50");
  EXPECT_EQ(theirs, "192.168.10.50");
}

// Observers run with the manager lock and the subject lock held.
TEST_F(LanManagerTest, ObserversRunWithBothLocksHeld) {
  setOptions(false, false, true);
  started();
  struct Probe : LanObserver {
    void Update(LanSubject*) override {
      other = std::thread([this] {
        lanManager->Lock();
        managerFree = true;
        lanManager->Unlock();
      });
      subject = std::thread([this] {
        static_cast<LanSubject*>(lanManager)->Lock();
        subjectFree = true;
        static_cast<LanSubject*>(lanManager)->Unlock();
      });
      std::this_thread::sleep_for(100ms);
      heldDuring = !managerFree && !subjectFree;
    }
    std::thread other, subject;
    std::atomic<bool> managerFree{false}, subjectFree{false};
    bool heldDuring = false;
  } probe;
  lanManager->Attach(S::EVENT_LAN_IDENTIFY_START, &probe);
  lanManager->LanSetIdent(1);
  EXPECT_TRUE(probe.heldDuring);
  probe.other.join();
  probe.subject.join();
  EXPECT_TRUE(probe.managerFree && probe.subjectFree);
}

}  // namespace

namespace {

TEST_F(LanManagerTest, DebugAgentIsNotOfferedEvenWithItsBootFlag) {
  setOptions(false, false, true);
  ASSERT_EQ(ppmcSetBootFlags(0x1000), 0);
  TestLogCapture log;
  started();
  EXPECT_TRUE(lanManager->RestartNetwork());
  ASSERT_TRUE(waitFor([] { return idle() && lanManager->LanStatus() == 3; }, 10s));
  const std::string text = log.text();
  const std::string line = "usrWdbInit: the target debug agent is not available on this platform\n";
  const size_t first = text.find(line);
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "logged once only";
}

// NetInit's two singletons on the simulated LAN: the FTP server starts only once the held events
// are released, and follows a restart.
TEST_F(LanManagerTest, NetInitMakesTheManagerAndTheFtpControllerThatFollowsIt) {
  freshPlatform();
  ftpdPortOverrideSet(0);
  setOptions(false, false, true);
  TestLogCapture log;
  ASSERT_TRUE(NetInit());
  ASSERT_NE(lanManager, nullptr);
  ASSERT_NE(ftpCtrl, nullptr);
  EXPECT_TRUE(NetInit());  // a second call makes nothing new
  lanManager->Attach(S::EVENT_MASK, &recorder);
  ASSERT_TRUE(waitFor([] { return idle(); }, 10s));
  EXPECT_FALSE(ftpCtrl->IsRunning());
  EXPECT_EQ(ftpdPort(), 0);
  lanManager->ProcessStoredEvents();
  EXPECT_TRUE(ftpCtrl->IsRunning());
  const int port = ftpdPort();
  EXPECT_NE(port, 0);
  EXPECT_TRUE(lanManager->RestartNetwork());
  ASSERT_TRUE(waitFor([] { return idle() && lanManager->LanStatus() == 3; }, 10s));
  EXPECT_TRUE(ftpCtrl->IsRunning());
  EXPECT_TRUE(log.has("ftpd: FTP server stopped\n"));
  EXPECT_EQ(recorder.events(), (std::vector<unsigned int>{S::EVENT_LAN_NO_FAULT, S::EVENT_NETWORK_INITIALISED,
                                                          S::EVENT_NETWORK_RESTARTING, S::EVENT_LAN_NO_FAULT,
                                                          S::EVENT_NETWORK_RESTARTED}));
  delete ftpCtrl;
  ftpCtrl = nullptr;
  EXPECT_EQ(ftpdPort(), 0);
  ftpdPortOverrideSet(-1);
}

}  // namespace
