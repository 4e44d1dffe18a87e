// The vrim library over the internal-instrument driver, the LAN instrument driver and a real
// SCPI connection task of the instrument manager.
#include "src/vrim/src/m_vrim/vrim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/sysLib.h"
#include "framework/istate/isvector.h"
#include "framework/memmgr.h"
#include "manager/NoxManager.h"
#include "manager/NoxRemote.h"
#include "manager/tests/manager_env.h"
#include "platform/tasks.h"
#include "sim/host/hostBoardIic.h"
#include "src/noxdrv/inet.h"
#include "src/vrim/src/m_vrim/vrimint.h"
#include "src/noxdrv/tests/lan_connection.h"

namespace {

using namespace std::chrono_literals;

const std::regex kIdentity("Quantrel Technologies,Q7732A,[^,]*,A2\\.06\\.01\n");

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// ---- without a driver ----

struct Parsed {
  int32_t result;
  std::string intf;
  int32_t primary = -1, secondary = -1, third = 0;
  std::string sym, rest;
};

Parsed parse(const char* address) {
  char buffer[128];
  const char *intf = nullptr, *sym = nullptr, *rest = nullptr;
  Parsed p{};
  p.result = parseaddr(address, &intf, &p.primary, &p.secondary, &p.third, &sym, &rest, buffer,
                       sizeof buffer);
  if (p.result == 0) {
    p.intf = intf;
    p.sym = sym ? sym : "";
    p.rest = rest ? rest : "";
  }
  return p;
}

TEST(VrimAddress, TheGrammar) {
  struct Case {
    const char* address;
    Parsed expected;
  };
  const Case cases[] = {
      {"qxib7,5", {0, "qxib7", 5, -1, 0, "", ""}},
      {"qxib7,5,3", {0, "qxib7", 5, 3, 0, "", ""}},
      {"inst0", {0, "inst0", -1, -1, 0, "", ""}},
      {"qxib7,cmdr", {0, "qxib7", -2, -1, 0, "", ""}},
      {"qxib7,dvm", {0, "qxib7", -3, -1, 0, "dvm", ""}},
      {"lan[host]:inst0", {0, "lan", -1, -1, 0, "host", "inst0"}},
      {"qxib7;3", {0, "qxib7", -1, -1, 3, "", ""}},
      {"qxib7, 5", {1, "", 0, 0, 0, "", ""}},
      {"qxib7,-1", {1, "", 0, 0, 0, "", ""}},
      {"qxib7,5, 3", {1, "", 0, 0, 0, "", ""}},
      {"lan[host:inst0", {1, "", 0, 0, 0, "", ""}},
      {"qxib7,dvm[x]", {1, "", 0, 0, 0, "", ""}},
      {"qxib7,5x", {1, "", 0, 0, 0, "", ""}},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.address);
    EXPECT_EQ(p.result, c.expected.result) << c.address;
    if (c.expected.result != 0) continue;
    EXPECT_EQ(p.intf, c.expected.intf) << c.address;
    EXPECT_EQ(p.primary, c.expected.primary) << c.address;
    EXPECT_EQ(p.secondary, c.expected.secondary) << c.address;
    EXPECT_EQ(p.third, c.expected.third) << c.address;
    EXPECT_EQ(p.sym, c.expected.sym) << c.address;
    EXPECT_EQ(p.rest, c.expected.rest) << c.address;
  }
}

TEST(VrimCalls, ErrorTextsAndSwaps) {
  EXPECT_STREQ(igeterrstr(11), "Locked by another user");
  EXPECT_EQ(igeterrstr(29), nullptr);
  EXPECT_EQ(igeterrstr(300), nullptr);
  EXPECT_EQ(igeterrstr(-1), nullptr);
  char bytes[] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(iswap(bytes, 6, 4), 5);
  EXPECT_EQ(std::memcmp(bytes, "\1\2\3\4\5\6", 6), 0);
  EXPECT_EQ(iswap(bytes, 6, 2), 0);
  EXPECT_EQ(std::memcmp(bytes, "\2\1\4\3\6\5", 6), 0);
  EXPECT_EQ(iswap(bytes, 6, 3), 5);
  EXPECT_EQ(iswap(nullptr, 6, 2), 5);
  int32_t lib = 0, impl = 0;
  EXPECT_EQ(iversion(&lib, &impl), 0);
  EXPECT_EQ(lib, 39);
  EXPECT_EQ(impl, 3904);
}

TEST(VrimLock, AWriterTakesItsOwnLockAgainAndReadersWaitForIt) {
  vrim_lock lock;
  lock.get_lock(vrim_lock::EXCLUSIVE);
  lock.get_lock(vrim_lock::EXCLUSIVE);
  lock.get_lock(vrim_lock::SHARED);
  EXPECT_EQ(lock.state, -3);
  std::atomic<bool> reader{false};
  std::thread other([&] {
    lock.get_lock(vrim_lock::SHARED);
    reader = true;
    lock.release_lock();
  });
  lock.release_lock();
  lock.release_lock();
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(reader.load());
  lock.release_lock();
  other.join();
  EXPECT_TRUE(reader.load());
  EXPECT_EQ(lock.state, 0);
  EXPECT_EQ(lock.writer, -1);
}

// ---- over the live parser ----

std::mutex g_lock;
std::vector<std::pair<INST, int32_t>> g_errors;
void recordError(INST id, int32_t error) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_errors.emplace_back(id, error);
}

class VrimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vrimExplicitlyLoaded();
    wipeSave();
    sysClockConfigSet(SysClockConfig{});
    board = std::make_unique<sim::HostBoardIic>(sim::HostBoardIic::Settings{});
    ASSERT_EQ(board->map(), OK);
    ASSERT_EQ(iicLibInit(), 0);
    ASSERT_EQ(eepromLibInit(), 0);
    ASSERT_EQ(sysIICInit(), 0);
    ASSERT_TRUE(NoxInit());
    mm = os_memMgrOpen();
    int32_t error = -1;
    h = inet_open("inst0", 8, "qxib7", 7, 13, 1024, 2048, 40, mm, nullptr, nullptr, &error);
    ASSERT_NE(h, nullptr);
    connection = new LanConnection(&h->head, noxManager, &ended);
    ASSERT_GT(connection->start(), 0);
    g_errors.clear();
  }
  void TearDown() override {
    ionerror(nullptr);
    for (INST id = 1; id < VRIM_MAX_SESSIONS; ++id)
      if (vrim_session(id) != nullptr && !vrim_session(id)->isPartner) iclose(id);
    EXPECT_EQ(connection->Stop(), 0);
    EXPECT_TRUE(waitUntil([&] { return ended.load() == 1; }));
    delete noxManager;
    noxManager = nullptr;
    istateHandle = nullptr;
    memMgrHandle = nullptr;
    hrScpiHandle = nullptr;
    board.reset();
    mm->close(mm);
  }
  INST open(const char* address) {
    const INST id = iopen(address);
    EXPECT_NE(id, 0) << address << " " << igeterrno();
    return id;
  }
  std::string query(INST id, const std::string& text) {
    int32_t n = 0, reason = 0;
    EXPECT_EQ(iwrite(id, text.data(), static_cast<int32_t>(text.size()), 1, &n), 0);
    char buffer[256];
    EXPECT_EQ(iread(id, buffer, sizeof buffer, &reason, &n), 0);
    return std::string(buffer, static_cast<size_t>(n));
  }

  std::unique_ptr<sim::HostBoardIic> board;
  MemMgr* mm = nullptr;
  InetHandle* h = nullptr;
  LanConnection* connection = nullptr;
  std::atomic<int> ended{0};
};

isession* vrim_session_of(INST id) { return vrim_proc_data()->sessions[id]; }

TEST_F(VrimTest, TheInstrumentSessionAnswersItsIdentity) {
  const INST id = open("inst0");
  int32_t v = 0;
  EXPECT_EQ(igetsesstype(id, &v), 0);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(igetintftype(id, &v), 0);
  EXPECT_EQ(v, 6);
  EXPECT_EQ(igetlu(id, &v), 0);
  EXPECT_EQ(v, 8);
  ASSERT_EQ(itimeout(id, 5000), 0);
  ASSERT_EQ(itermchr(id, '\n'), 0);
  int32_t n = 0, reason = 0;
  ASSERT_EQ(iwrite(id, "*IDN?\n", 6, 1, &n), 0);
  EXPECT_EQ(n, 6);
  uint8_t stb = 0;
  ASSERT_TRUE(waitUntil([&] { return ireadstb(id, &stb) == 0 && (stb & 0x10) != 0; }));
  char buffer[256];
  ASSERT_EQ(iread(id, buffer, sizeof buffer, &reason, &n), 0);
  EXPECT_TRUE(std::regex_match(std::string(buffer, static_cast<size_t>(n)), kIdentity));
  EXPECT_EQ(reason, 2 | 4);
}

TEST_F(VrimTest, AClearReachesTheParserAndDropsTheUnreadAnswer) {
  const INST id = open("inst0");
  ASSERT_EQ(itimeout(id, 5000), 0);
  ASSERT_EQ(itermchr(id, '\n'), 0);
  int32_t n = 0;
  ASSERT_EQ(iwrite(id, "*IDN?\n", 6, 1, &n), 0);
  uint8_t stb = 0;
  ASSERT_TRUE(waitUntil([&] { return ireadstb(id, &stb) == 0 && (stb & 0x10) != 0; }));
  ASSERT_EQ(iclear(id), 0);
  // The device clear empties the output queue: MAV goes, and the next answer is the next query's.
  ASSERT_TRUE(waitUntil([&] { return ireadstb(id, &stb) == 0 && (stb & 0x10) == 0; }));
  EXPECT_EQ(query(id, "*ESE 36;*ESE?\n"), "+36\n");
  EXPECT_TRUE(std::regex_match(query(id, "*IDN?\n"), kIdentity));
}

TEST_F(VrimTest, InterfaceAndDeviceSessionsOnTheBus) {
  const INST intf = open("qxib7");
  const INST byLu = open("7");
  const INST dev = open("qxib7,13");
  int32_t v = 0, primary = 0, secondary = 0;
  EXPECT_EQ(igetsesstype(intf, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(igetlu(byLu, &v), 0);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(igetdevaddr(intf, &primary, &secondary), 8);
  EXPECT_EQ(igetsesstype(dev, &v), 0);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(igetdevaddr(dev, &primary, &secondary), 0);
  EXPECT_EQ(primary, 13);
  EXPECT_EQ(iopen("0"), 0);  // looked up as a name
  EXPECT_EQ(igeterrno(), 3);
  EXPECT_EQ(iopen("qxib7,cmdr"), 0);
  EXPECT_EQ(igeterrno(), 22);
  EXPECT_EQ(iopen("qxib7,13,2"), 0);
  EXPECT_EQ(igeterrno(), 21);
  EXPECT_EQ(iopen("qxib7, 13"), 0);
  EXPECT_EQ(igeterrno(), 1);

  // The partner interface session of a device session.
  const INST partner = igetintfsess(dev);
  ASSERT_NE(partner, 0);
  EXPECT_EQ(igetintfsess(dev), partner);
  EXPECT_EQ(igetsesstype(partner, &v), 0);
  EXPECT_EQ(v, 1);
  // Lockout through the partner.
  const char llo = 0x11;
  EXPECT_EQ(igpibsendcmd(partner, &llo, 1), 0);
  EXPECT_EQ(iclose(partner), 4);
  EXPECT_EQ(iclose(dev), 0);
  EXPECT_EQ(vrim_session_of(partner), nullptr);
}

TEST_F(VrimTest, ALockHoldsOffTheOtherSession) {
  const INST a = open("qxib7,13");
  const INST b = open("qxib7,13");
  ASSERT_EQ(ilock(a), 0);
  ASSERT_EQ(ilock(a), 0);
  int32_t n = 0, wait = 0;
  EXPECT_EQ(igetlockwait(b, &wait), 0);
  EXPECT_EQ(wait, 1);  // sessions wait for locks from the start
  ASSERT_EQ(isetlockwait(b, 0), 0);
  EXPECT_EQ(iwrite(b, "*CLS\n", 5, 1, &n), 11);
  ASSERT_EQ(isetlockwait(b, 1), 0);
  ASSERT_EQ(itimeout(b, 50), 0);
  EXPECT_EQ(iwrite(b, "*CLS\n", 5, 1, &n), 15);
  EXPECT_EQ(iunlock(a), 0);
  EXPECT_EQ(iwrite(b, "*CLS\n", 5, 1, &n), 15);  // still nested
  EXPECT_EQ(iunlock(a), 0);
  EXPECT_EQ(iwrite(b, "*CLS\n", 5, 1, &n), 0);
  EXPECT_EQ(iunlock(a), 12);
}

std::atomic<int> g_srqs{0};
std::atomic<INST> g_srqId{0};
void onSrq(INST id) {
  g_srqId = id;
  ++g_srqs;
}

TEST_F(VrimTest, AnSrqHandlerRunsOnceAndIsHeldWhileInterruptsAreOff) {
  g_srqs = 0;
  const INST dev = open("qxib7,13");
  EXPECT_EQ(iintron(), 5);
  ASSERT_EQ(ionsrq(dev, onSrq), 0);
  I_SRQ_HANDLER got = nullptr;
  EXPECT_EQ(igetonsrq(dev, &got), 0);
  EXPECT_EQ(got, onSrq);
  inet_sen_set(&h->head, INET_STB_MAV);
  ASSERT_EQ(itimeout(dev, 5000), 0);
  int32_t n = 0;
  ASSERT_EQ(iwrite(dev, "*IDN?\n", 6, 1, &n), 0);
  ASSERT_TRUE(waitUntil([] { return g_srqs.load() == 1; }));
  EXPECT_EQ(g_srqId.load(), dev);
  char buffer[256];
  int32_t reason = 0;
  ASSERT_EQ(iread(dev, buffer, sizeof buffer, &reason, &n), 0);

  ASSERT_EQ(iintroff(), 0);
  ASSERT_EQ(iintroff(), 0);
  ASSERT_EQ(iwrite(dev, "*IDN?\n", 6, 1, &n), 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(g_srqs.load(), 1);
  EXPECT_EQ(iintron(), 0);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(g_srqs.load(), 1);  // nested: still off
  EXPECT_EQ(iintron(), 0);
  ASSERT_TRUE(waitUntil([] { return g_srqs.load() == 2; }));
  EXPECT_EQ(ionsrq(dev, nullptr), 0);
}

TEST_F(VrimTest, CallChecksAndTheErrorHandler) {
  const INST intf = open("qxib7");
  const INST inst = open("inst0");
  ionerror(recordError);
  int32_t n = -1, v = 0;
  EXPECT_EQ(iwrite(inst, nullptr, 0, 1, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(iwrite(inst, nullptr, 1, 1, &n), 5);
  EXPECT_EQ(itermchr(inst, -1), 0);
  EXPECT_EQ(igettermchr(inst, &v), 0);
  EXPECT_EQ(v, -1);
  const uint32_t flags = vrim_session_of(inst)->flags;
  EXPECT_EQ(ihint(inst, 6), 5);
  EXPECT_EQ(vrim_session_of(inst)->flags, flags);
  EXPECT_EQ(iclear(999), 4);
  EXPECT_EQ(imap(inst), 8);
  {
    std::lock_guard<std::mutex> hold(g_lock);
    EXPECT_EQ(g_errors, (std::vector<std::pair<INST, int32_t>>{{inst, 5}, {inst, 5}, {999, 4},
                                                                {inst, 8}}));
  }
  ionerror(nullptr);

  // What the GPIB calls hand the driver.
  static std::vector<std::pair<int32_t, int32_t>> sent;
  static decltype(Vrim_DriverEntries::cmd) realCmd = nullptr;
  sent.clear();
  isession* s = vrim_session_of(intf);
  realCmd = s->entries.cmd;
  s->entries.cmd = [](void* d, uint32_t f, uint32_t t, int32_t c, int32_t a, int32_t u, void* data) {
    sent.emplace_back(c, c == QXINST_GPIB_SETT1 ? *static_cast<uint16_t*>(data) : a);
    return realCmd(d, f, t, c, a, u, data);
  };
  EXPECT_EQ(igpibsett1delay(intf, 100), 0);
  EXPECT_EQ(igpibsett1delay(intf, 5000), 0);
  const std::vector<char> bytes(100, 0x3F);  // unlisten
  EXPECT_EQ(igpibsendcmd(intf, bytes.data(), 100), 0);
  s->entries.cmd = realCmd;
  EXPECT_EQ(sent, (std::vector<std::pair<int32_t, int32_t>>{{QXINST_GPIB_SETT1, 350},
                                                            {QXINST_GPIB_SETT1, 2400},
                                                            {QXINST_GPIB_SENDCMD, 40},
                                                            {QXINST_GPIB_SENDCMD, 40},
                                                            {QXINST_GPIB_SENDCMD, 20}}));
  EXPECT_EQ(igpibgett1delay(intf, &v), 0);
  EXPECT_EQ(v, 2200);
}

TEST_F(VrimTest, TheSessionTableHoldsTwoHundredFiftyFiveSessions) {
  Vrim_ProcData* pd = vrim_proc_data();
  const INST first = open("inst0");
  std::vector<isession*> fillers;
  for (INST id = 1; id < VRIM_MAX_SESSIONS; ++id)
    if (pd->sessions[id] == nullptr) {
      fillers.push_back(new isession("filler", id));
      pd->sessions[id] = fillers.back();
    }
  EXPECT_EQ(iopen("inst0"), 0);
  EXPECT_EQ(igeterrno(), 9);
  for (isession* f : fillers) {
    pd->sessions[f->slot] = nullptr;
    delete f;
  }
  EXPECT_EQ(iclose(first), 0);
}

TEST_F(VrimTest, SessionsOnSeveralTasksWithAHandlerThreadRunning) {
  const INST watcher = open("qxib7,13");
  ASSERT_EQ(ionsrq(watcher, onSrq), 0);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      const INST id = iopen("inst0");
      if (id == 0) return;
      itimeout(id, 5000);
      itermchr(id, '\n');
      // Sessions on one instrument share its message exchange: a query holds the lock.
      for (int i = 0; i < 3; ++i) {
        ilock(id);
        if (std::regex_match(query(id, "*IDN?\n"), kIdentity)) ++good;
        iunlock(id);
      }
      iclose(id);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 9);
  EXPECT_EQ(ionsrq(watcher, nullptr), 0);
}

// Without a parser: the driver's own notifications show what the bus operations did.
std::atomic<int> g_triggers{0};
std::vector<int32_t> g_rlc;
void recordTrigger(void*) { ++g_triggers; }
void recordRlc(int32_t status, void*) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_rlc.push_back(status);
}

TEST(VrimBare, TriggerAndLockoutReachTheInstrument) {
  vrimExplicitlyLoaded();
  MemMgr* mm = os_memMgrOpen();
  int32_t error = -1;
  InetHandle* h = inet_open("inst0", 8, "qxib7", 7, 13, 1024, 2048, 8, mm, nullptr, nullptr, &error);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(inet_registerFunction(&h->head, "GETNotify", reinterpret_cast<Drvr_Routine>(recordTrigger),
                                  nullptr), 0);
  ASSERT_EQ(inet_registerFunction(&h->head, "RLCNotify", reinterpret_cast<Drvr_Routine>(recordRlc),
                                  nullptr), 0);
  const INST dev = iopen("qxib7,13");
  ASSERT_NE(dev, 0);
  itimeout(dev, 2000);
  EXPECT_EQ(itrigger(dev), 0);
  EXPECT_TRUE(waitUntil([] { return g_triggers.load() == 1; }));
  const INST intf = igetintfsess(dev);
  ASSERT_NE(intf, 0);
  const char cmds[] = {0x11};  // local lockout
  EXPECT_EQ(igpibsendcmd(intf, cmds, 1), 0);
  EXPECT_TRUE(waitUntil([] {
    std::lock_guard<std::mutex> hold(g_lock);
    for (int32_t v : g_rlc)
      if (v & 0x40) return true;
    return false;
  }));
  EXPECT_EQ(iclose(dev), 0);
  inet_close(&h->head);
  mm->close(mm);
}

}  // namespace
