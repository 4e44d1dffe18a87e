// SYSTem:COMMunicate:LAN queries and restart through the real parser, evaluator and wrappers on a
// scripted connection, over the LAN manager reading the host board's simulated NVRAM: the stored
// boot-line settings, the current ones with the network down, the MAC address, the names, and a
// restart asked for while another is under way.
#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "board/LanManager.h"
#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/nvBootParams.h"
#include "board/nvRam.h"
#include "board/sysLib.h"
#include "generated/commands/tests/chain_fixture.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "platform/tasks.h"
#include "sim/host/hostBoardIic.h"
#include "sim/host/hostPeripherals.h"
#include "src/scpi/respbuf.h"
#include "src/utils/tests/log_capture.h"

namespace {

using namespace std::chrono_literals;

template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}
bool managerIdle() { return taskNameToId("tLanMgrStart") == ERROR && taskNameToId("tLanMgrRestart") == ERROR; }

class LanQueries : public ChainFixture {
 protected:
  void SetUp() override {
    board = std::make_unique<sim::HostBoardIic>(sim::HostBoardIic::Settings{});
    ASSERT_EQ(board->map(), OK);
    ASSERT_EQ(iicLibInit(), 0);
    ASSERT_EQ(eepromLibInit(), 0);
    ASSERT_EQ(sysIICInit(), 0);
    nvBootParamsForget();
    emac = std::make_unique<sim::HostEmac>();
    ASSERT_EQ(emac->map(), OK);
    ASSERT_EQ(sysLanIbmEmacEnetAddrSet(0x02, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5), 0);
    ASSERT_EQ(ppmcSetIPAddress(0x0A010203), 0);      // 10.1.2.3
    ASSERT_EQ(ppmcSetSubnetMask(0xFFFFFC00), 0);     // 255.255.252.0
    ASSERT_EQ(ppmcSetDefaultGateway(0x0A010001), 0); // 10.1.0.1
    openChain();
    ASSERT_FALSE(HasFatalFailure());
  }
  void TearDown() override {
    if (lanManager != nullptr) {
      EXPECT_TRUE(waitFor(managerIdle, 10s));
      delete lanManager;
      lanManager = nullptr;
    }
    ChainFixture::TearDown();
    emac.reset();
    board.reset();
  }
  // The LAN options byte of the NVRAM, then a manager whose start has ended. With every method
  // off the start fails, so the network stays down.
  void startManager(UINT8 options) {
    char b = static_cast<char>(options);
    ASSERT_EQ(sysNvRamSet(&b, 1, NV_LAN_OPTIONS), 0);
    lanManager = new LanManager;
    ASSERT_TRUE(waitFor(managerIdle, 10s));
    ASSERT_NE(lanManager->LanStatus(), 3);
  }
  std::vector<int> errorNumbers() {
    std::vector<int> v;
    for (const Error& e : errors()) v.push_back(e.number);
    return v;
  }
  std::unique_ptr<sim::HostBoardIic> board;
  std::unique_ptr<sim::HostEmac> emac;
};

struct Row {
  const char* query;
  const char* answer;   // the response, '$' its end
};

TEST_F(LanQueries, StoredAndCurrentSettingsOverTheBootLine) {
  startManager(0);
  const Row staticRows[] = {
      {"SYST:COMM:LAN:ADDR?", "\"10.1.2.3\"$"},
      {"SYST:COMM:LAN:CURR:ADDR?", "\"10.1.2.3\"$"},   // neither DHCP nor AutoIP: the stored value
      {"SYST:COMM:LAN:SMAS?", "\"255.255.252.0\"$"},
      {"SYST:COMM:LAN:CURR:SMAS?", "\"255.255.252.0\"$"},
      {"SYST:COMM:LAN:DGAT?", "\"10.1.0.1\"$"},
      {"SYST:COMM:LAN:CURR:DGAT?", "\"10.1.0.1\"$"},
      {"SYST:COMM:LAN:MAC?", "\"02:a1:b2:c3:d4:e5\"$"},
      {"SYST:COMM:LAN:CURR:HNAM?", "\"\"$"},             // no look-up while the network is down
  };
  for (const Row& r : staticRows) EXPECT_EQ(run(std::string(r.query) + "^"), r.answer) << r.query;

  lanManager->SetDHCPState(1);
  const Row dhcpRows[] = {
      {"SYST:COMM:LAN:ADDR?", "\"10.1.2.3\"$"},
      {"SYST:COMM:LAN:CURR:ADDR?", "\"0.0.0.0\"$"},
      {"SYST:COMM:LAN:CURR:SMAS?", "\"0.0.0.0\"$"},
      {"SYST:COMM:LAN:CURR:DGAT?", "\"0.0.0.0\"$"},
      {"SYST:COMM:LAN:CURR:HNAM?", "\"\"$"},
      {"SYST:COMM:LAN:CURR:DNAM?", "\"\"$"},
  };
  for (const Row& r : dhcpRows) EXPECT_EQ(run(std::string(r.query) + "^"), r.answer) << r.query;
  // Several answers in one message each keep their own text.
  EXPECT_EQ(run("SYST:COMM:LAN:ADDR?;SMAS?;CURR:ADDR?^"), "\"10.1.2.3\";\"255.255.252.0\";\"0.0.0.0\"$");
  EXPECT_EQ(errorNumbers(), std::vector<int>{});
}

TEST_F(LanQueries, MacIsSeventeenLowerCaseHexDigitsAndColons) {
  ASSERT_EQ(sysLanIbmEmacEnetAddrSet(0xAB, 0xCD, 0xEF, 0x0F, 0xF0, 0x9A), 0);
  startManager(0);
  std::string mac = run("SYST:COMM:LAN:MAC?^");
  ASSERT_GE(mac.size(), 3u);
  mac = mac.substr(1, mac.size() - 3);   // the string's quotes and the end mark
  EXPECT_EQ(mac, "ab:cd:ef:0f:f0:9a");
  ASSERT_EQ(mac.size(), 17u);
  for (size_t i = 0; i < mac.size(); ++i)
    EXPECT_TRUE(i % 3 == 2 ? mac[i] == ':' : std::isxdigit(static_cast<unsigned char>(mac[i])) && !std::isupper(mac[i]))
        << mac;
}

TEST_F(LanQueries, StoredDomainNameWithoutAutomaticConfigurationAndNoneWithIt) {
  const std::string longName = "lab-bench-domain.example-company.internal";   // over 23 characters
  ASSERT_EQ(ppmcSetDomainName(longName.c_str()), 0);
  startManager(0);
  EXPECT_EQ(run("SYST:COMM:LAN:CURR:DNAM?^"), "\"" + longName + "\"$");
  lanManager->SetAutoIPState(1);
  EXPECT_EQ(run("SYST:COMM:LAN:CURR:DNAM?^"), "\"\"$");
  EXPECT_EQ(errorNumbers(), std::vector<int>{});
}

TEST_F(LanQueries, QueriesAndRestartWithoutAManagerAnswerNothingKnown) {
  EXPECT_EQ(run("SYST:COMM:LAN:ADDR?;CURR:SMAS?;:SYST:COMM:LAN:MAC?;CURR:HNAM?;DNAM?^"),
            "\"0.0.0.0\";\"0.0.0.0\";\"\";\"\";\"\"$");
  EXPECT_EQ(run("SYST:COMM:LAN:REST^"), "");
  EXPECT_EQ(errorNumbers(), std::vector<int>{});
}

// Two connection tasks asking different LAN queries at once: each answer text stays its own while
// the other task writes its own.
TEST_F(LanQueries, ConcurrentConnectionsKeepTheirOwnTexts) {
  startManager(0);
  std::atomic<int> wrong{0};
  auto ask = [&](HapCode (*query)(const char**), const char* expected) {
    for (int i = 0; i < 2000; ++i) {
      const char* text = nullptr;
      if (query(&text) != hap_OK || text == nullptr || std::string(text) != expected) ++wrong;
      std::this_thread::yield();
      if (std::string(text) != expected) ++wrong;   // still intact after the other's answer
    }
  };
  std::thread a(ask, &syst_comms_ipaddress_q, "10.1.2.3");
  std::thread b(ask, &syst_comms_lan_mac_address_q, "02:a1:b2:c3:d4:e5");
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

size_t count(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

// The first RESTart puts the status to "started" before its task runs, so the second, in the same
// message, finds a restart under way unless that task has already ended (the simulated network
// restarts at once): the manager then ignores it, and either way the command answers no error and
// every restart asked is run or ignored.
TEST_F(LanQueries, RestartDuringARestartAnswersNoErrorAndRestartsOnce) {
  startManager(0);
  TestLogCapture log;
  EXPECT_EQ(run("SYST:COMM:LAN:REST;REST^"), "");
  EXPECT_TRUE(waitFor(managerIdle, 10s));
  EXPECT_EQ(errorNumbers(), std::vector<int>{});
  const std::string text = log.text();
  const size_t restarts = count(text, "RestartNetworkTask(): Restarting network.");
  const size_t ignored = count(text, "LanManager(): Network restart ignored.");
  EXPECT_GE(restarts, 1u) << text;
  EXPECT_EQ(restarts + ignored, 2u) << text;
  // Once that restart has ended, a new one is accepted.
  EXPECT_EQ(run("SYST:COMM:LAN:REST^"), "");
  EXPECT_TRUE(waitFor(managerIdle, 10s));
  EXPECT_EQ(count(log.text(), "RestartNetworkTask(): Restarting network."), restarts + 1);
}

}  // namespace
