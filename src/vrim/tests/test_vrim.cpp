// The vrim library over the internal-instrument driver, the LAN instrument driver and a real
// SCPI connection task of the instrument manager.
#include "src/vrim/src/m_vrim/vrim.h"

#include <gtest/gtest.h>

#include <algorithm>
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

#include "manager/NoxRemote.h"
#include "platform/tasks.h"
#include "src/noxdrv/inet.h"
#include "src/vrim/src/m_vrim/vrimint.h"
#include "src/noxdrv/tests/lan_instrument.h"

namespace {

using namespace std::chrono_literals;

// regex_match needs the whole answer to fit, the final newline included. Only the third field is
// free.
const std::regex kIdentity("Quantrel Technologies,Q7732A,[^,]*,A2\\.06\\.01\n");

// ---- without a driver ----

struct Parsed {
  int32_t result;
  std::string intf;
  // -1 means the part is absent. The primary is also -2 for "cmdr" and -3 for a symbolic name,
  // which then stands in sym. The number after a semicolon goes to third, where absent is 0.
  int32_t primary = -1, secondary = -1, third = 0;
  std::string sym, rest;
};

// Copies the results into strings before the local buffer goes, since the parser may have pointed
// into it. After a refusal the three strings stay empty.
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
    // For a refused address only the result code counts. The zeros in those rows are not compared.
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
  // A code without a text gives null, so a caller must check before printing it.
  EXPECT_EQ(igeterrstr(29), nullptr);
  EXPECT_EQ(igeterrstr(300), nullptr);
  EXPECT_EQ(igeterrstr(-1), nullptr);
  char bytes[] = {1, 2, 3, 4, 5, 6};
  // Six bytes are not a whole number of 4-byte elements, so the call fails and leaves the buffer
  // as it was.
  EXPECT_EQ(iswap(bytes, 6, 4), 5);
  EXPECT_EQ(std::memcmp(bytes, "\1\2\3\4\5\6", 6), 0);
  EXPECT_EQ(iswap(bytes, 6, 2), 0);
  EXPECT_EQ(std::memcmp(bytes, "\2\1\4\3\6\5", 6), 0);
  // Three divides six, so here the element size itself is what the call refuses.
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
  // Each take by the writer counts one down, the shared one included: three takes give -3. It
  // needs as many releases before another thread gets in.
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
  // Two of the three releases are done, so the state is still negative and the reader must still
  // be waiting.
  EXPECT_FALSE(reader.load());
  lock.release_lock();
  other.join();
  EXPECT_TRUE(reader.load());
  EXPECT_EQ(lock.state, 0);
  EXPECT_EQ(lock.writer, -1);
}

// ---- over the live parser ----

std::mutex g_lock;
// Guarded by g_lock, because the test reads it while a library call on another thread could report
// an error.
std::vector<std::pair<INST, int32_t>> g_errors;
void recordError(INST id, int32_t error) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_errors.emplace_back(id, error);
}

// The connection task with the notifications its parser side receives recorded.
std::atomic<int> g_parserTriggers{0};
// Guards the list below, which the connection's side fills while the test's thread polls it.
std::mutex g_rlcLock;
std::vector<long> g_parserRlc;
class WatchedConnection : public LanConnection {
 public:
  using LanConnection::LanConnection;
  // Counts first and then passes the trigger on, so the connection behaves as it would without the
  // watching.
  void GetNotify() override {
    ++g_parserTriggers;
    LanConnection::GetNotify();
  }
  void RlcNotify(long addressStatus) override {
    {
      // The inner block frees the mutex before the base class runs, so no connection code executes
      // under the test's lock.
      std::lock_guard<std::mutex> hold(g_rlcLock);
      g_parserRlc.push_back(addressStatus);
    }
    LanConnection::RlcNotify(addressStatus);
  }
};

// Gives each test a running instrument with a watched connection, and closes whatever sessions the
// test left open. Tests reach the driver directly through h and everything else through session
// ids.
class VrimTest : public ::testing::Test {
 protected:
  // The recordings are reset before the connection starts, so nothing it reports early is thrown
  // away. If the bench does not come up, the test body is skipped, but TearDown still runs.
  void SetUp() override {
    vrimExplicitlyLoaded();
    g_parserTriggers = 0;
    {
      std::lock_guard<std::mutex> hold(g_rlcLock);
      g_parserRlc.clear();
    }
    ASSERT_TRUE(bench.up(40, [](Drvr_Handle* driver, std::atomic<int>* ended) {
      return new WatchedConnection(driver, noxManager, ended);
    }));
    mm = bench.mm;
    h = bench.h;
    g_errors.clear();
  }
  void TearDown() override {
    // Removed first, so that the closes below cannot call a handler the test left installed.
    ionerror(nullptr);
    // Ids start at 1, because 0 is the result of a failed open. Partner sessions are skipped:
    // iclose refuses them, and they go with their device session. All closes come while the
    // instrument is still up.
    for (INST id = 1; id < VRIM_MAX_SESSIONS; ++id)
      if (vrim_session(id) != nullptr && !vrim_session(id)->isPartner) iclose(id);
    bench.down();
  }
  // A failed open is reported here with its error number, but the test goes on with id 0.
  INST open(const char* address) {
    const INST id = iopen(address);
    EXPECT_NE(id, 0) << address << " " << igeterrno();
    return id;
  }
  // Sends the text with the end flag and does one read, so an answer over 256 bytes would come
  // back cut. The buffer is not terminated, hence the explicit length. Callers set the time-out
  // and termination character first, or the session's defaults apply.
  std::string query(INST id, const std::string& text) {
    int32_t n = 0, reason = 0;
    EXPECT_EQ(iwrite(id, text.data(), static_cast<int32_t>(text.size()), 1, &n), 0);
    char buffer[256];
    EXPECT_EQ(iread(id, buffer, sizeof buffer, &reason, &n), 0);
    return std::string(buffer, static_cast<size_t>(n));
  }

  LanInstrument bench;
  MemMgr* mm = nullptr;
  InetHandle* h = nullptr;
};

// Reads the table slot directly, with no range check, so the id must be a valid index. A closed
// session gives null. The pointer is borrowed and must not be used after the session's close.
isession* vrim_session_of(INST id) { return vrim_proc_data()->sessions[id]; }

TEST_F(VrimTest, TheInstrumentSessionAnswersItsIdentity) {
  const INST id = open("inst0");
  int32_t v = 0;
  EXPECT_EQ(igetsesstype(id, &v), 0);
  // An address naming the instrument itself counts as a device session, 2. A bare bus name gives
  // an interface session, 1.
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
  // 0x10 is the message-available bit of the status byte. Waiting for it shows that the answer is
  // queued before the read starts.
  ASSERT_TRUE(waitUntil([&] { return ireadstb(id, &stb) == 0 && (stb & 0x10) != 0; }));
  char buffer[256];
  ASSERT_EQ(iread(id, buffer, sizeof buffer, &reason, &n), 0);
  EXPECT_TRUE(std::regex_match(std::string(buffer, static_cast<size_t>(n)), kIdentity));
  // Both bits are required, 6 in all: a read that reports only one of them fails the test.
  EXPECT_EQ(reason, 2 | 4);
}

TEST_F(VrimTest, AClearReachesTheParserAndDropsTheUnreadAnswer) {
  const INST id = open("inst0");
  ASSERT_EQ(itimeout(id, 5000), 0);
  ASSERT_EQ(itermchr(id, '\n'), 0);
  int32_t n = 0;
  ASSERT_EQ(iwrite(id, "*IDN?\n", 6, 1, &n), 0);
  uint8_t stb = 0;
  // The answer must be in the queue before the clear. Otherwise the clear could come too early and
  // have nothing to drop.
  ASSERT_TRUE(waitUntil([&] { return ireadstb(id, &stb) == 0 && (stb & 0x10) != 0; }));
  ASSERT_EQ(iclear(id), 0);
  // The device clear empties the output queue: MAV goes, and the next answer is the next query's.
  ASSERT_TRUE(waitUntil([&] { return ireadstb(id, &stb) == 0 && (stb & 0x10) == 0; }));
  // This answer cannot be mistaken for an identity, so an identity left over from before the clear
  // would show up here.
  EXPECT_EQ(query(id, "*ESE 36;*ESE?\n"), "+36\n");
  EXPECT_TRUE(std::regex_match(query(id, "*IDN?\n"), kIdentity));
}

TEST_F(VrimTest, InterfaceAndDeviceSessionsOnTheBus) {
  const INST intf = open("qxib7");
  // A plain number is taken as a logical unit, and unit 7 is the bus.
  const INST byLu = open("7");
  const INST dev = open("qxib7,13");
  int32_t v = 0, primary = 0, secondary = 0;
  EXPECT_EQ(igetsesstype(intf, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(igetlu(byLu, &v), 0);
  EXPECT_EQ(v, 7);
  // An interface session has no device address, so the call is refused and the two outputs are not
  // looked at.
  EXPECT_EQ(igetdevaddr(intf, &primary, &secondary), 8);
  EXPECT_EQ(igetsesstype(dev, &v), 0);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(igetdevaddr(dev, &primary, &secondary), 0);
  EXPECT_EQ(primary, 13);
  EXPECT_EQ(iopen("0"), 0);  // looked up as a name
  EXPECT_EQ(igeterrno(), 3);
  // These addresses fit the grammar but are refused later, each with its own code: 22 for the
  // commander, 21 for a secondary address. The blank in the last one already fails in the parser,
  // with 1.
  EXPECT_EQ(iopen("qxib7,cmdr"), 0);
  EXPECT_EQ(igeterrno(), 22);
  EXPECT_EQ(iopen("qxib7,13,2"), 0);
  EXPECT_EQ(igeterrno(), 21);
  EXPECT_EQ(iopen("qxib7, 13"), 0);
  EXPECT_EQ(igeterrno(), 1);

  // The partner interface session of a device session.
  const INST partner = igetintfsess(dev);
  ASSERT_NE(partner, 0);
  // Asking again gives the same partner and does not use up another session.
  EXPECT_EQ(igetintfsess(dev), partner);
  EXPECT_EQ(igetsesstype(partner, &v), 0);
  EXPECT_EQ(v, 1);
  // Lockout through the partner.
  const char llo = 0x11;
  EXPECT_EQ(igpibsendcmd(partner, &llo, 1), 0);
  // A partner cannot be closed by its own id. Closing the device session below frees it too, as
  // the null table slot shows.
  EXPECT_EQ(iclose(partner), 4);
  EXPECT_EQ(iclose(dev), 0);
  EXPECT_EQ(vrim_session_of(partner), nullptr);
}

TEST_F(VrimTest, TriggerAndLockoutReachTheParser) {
  const INST dev = open("qxib7,13");
  ASSERT_EQ(itimeout(dev, 5000), 0);
  ASSERT_EQ(itermchr(dev, '\n'), 0);
  // An answered query shows the connection task parsing with its notifications registered.
  ASSERT_TRUE(std::regex_match(query(dev, "*IDN?\n"), kIdentity));
  EXPECT_EQ(itrigger(dev), 0);
  EXPECT_TRUE(waitUntil([] { return g_parserTriggers.load() == 1; }));
  const INST intf = igetintfsess(dev);
  ASSERT_NE(intf, 0);
  const char llo = 0x11;  // local lockout, to all devices
  EXPECT_EQ(igpibsendcmd(intf, &llo, 1), 0);
  EXPECT_TRUE(waitUntil([] {
    std::lock_guard<std::mutex> hold(g_rlcLock);
    // Looks through all recorded statuses rather than the last one, since the lockout bit 0x40 may
    // come with or between other changes.
    for (long v : g_parserRlc)
      if (v & 0x40) return true;
    return false;
  }));
  // The command byte must not have been taken for another trigger, so the count is still 1.
  EXPECT_EQ(g_parserTriggers.load(), 1);
  // The instrument keeps answering under lockout.
  EXPECT_TRUE(std::regex_match(query(dev, "*IDN?\n"), kIdentity));
}

TEST_F(VrimTest, EveryFailingCallCallsTheErrorHandlerOnce) {
  const INST intf = open("qxib7");
  const INST inst = open("inst0");
  // Beyond the last valid session id, which is 255, so it never names an open session.
  constexpr INST bad = 999;
  int32_t v = 0, w = 0;
  char bytes[6] = {1, 2, 3, 4, 5, 6};
  lu_info info{};
  // Turns calls that return a session id into calls that return an error code, so that they fit
  // the same table: a valid id becomes 0, and 0 becomes the error number.
  auto opened = [](INST id) { return id != 0 ? 0 : igeterrno(); };
  struct Case {
    const char* call;
    std::function<int32_t()> run;
    // The id the handler is expected to get. It is 0 where the failure belongs to no session, as
    // for iopen, iintron or iswap.
    INST id;
    int32_t error;
  };
  const std::vector<Case> cases = {
      {"iopen syntax", [&] { return opened(iopen("qxib7, 5")); }, 0, 1},
      {"iopen unknown", [&] { return opened(iopen("0")); }, 0, 3},
      {"iclose", [&] { return iclose(bad); }, bad, 4},
      {"iwrite", [&] { return iwrite(inst, nullptr, 1, 1, &v); }, inst, 5},
      {"iread", [&] { return iread(inst, nullptr, 5, &v, &w); }, inst, 5},
      {"itermchr", [&] { return itermchr(bad, '\n'); }, bad, 4},
      {"igettermchr", [&] { return igettermchr(inst, nullptr); }, inst, 5},
      {"icmd", [&] { return icmd(bad, QXINST_CLEAR, 0, 0, nullptr); }, bad, 4},
      {"iclear", [&] { return iclear(bad); }, bad, 4},
      {"itrigger", [&] { return itrigger(bad); }, bad, 4},
      {"ilocal", [&] { return ilocal(bad); }, bad, 4},
      {"iremote", [&] { return iremote(bad); }, bad, 4},
      {"ireadstb", [&] { return ireadstb(inst, nullptr); }, inst, 5},
      {"isetstb", [&] { return isetstb(bad, 0); }, bad, 4},
      {"ixtrig", [&] { return ixtrig(bad, 1); }, bad, 4},
      {"idrvrversion", [&] { return idrvrversion(bad, &v, &w); }, bad, 4},
      {"ihint", [&] { return ihint(inst, 6); }, inst, 5},
      {"ilock", [&] { return ilock(bad); }, bad, 4},
      {"iunlock", [&] { return iunlock(inst); }, inst, 12},
      {"isetlockwait", [&] { return isetlockwait(bad, 1); }, bad, 4},
      {"igetlockwait", [&] { return igetlockwait(inst, nullptr); }, inst, 5},
      {"itimeout", [&] { return itimeout(bad, 10); }, bad, 4},
      {"igettimeout", [&] { return igettimeout(inst, nullptr); }, inst, 5},
      {"iabort", [&] { return iabort(bad); }, bad, 4},
      {"isetdata", [&] { return isetdata(bad, nullptr); }, bad, 4},
      {"igetdata", [&] { return igetdata(inst, nullptr); }, inst, 5},
      {"isetcscpidata", [&] { return isetcscpidata(inst, nullptr); }, inst, 5},
      {"igetcscpidata", [&] { return igetcscpidata(inst, nullptr); }, inst, 5},
      {"igetaddr", [&] { return igetaddr(inst, nullptr); }, inst, 5},
      {"igetintftype", [&] { return igetintftype(inst, nullptr); }, inst, 5},
      {"igetsesstype", [&] { return igetsesstype(inst, nullptr); }, inst, 5},
      {"igetlu", [&] { return igetlu(inst, nullptr); }, inst, 5},
      {"igetgatewaytype", [&] { return igetgatewaytype(inst, nullptr); }, inst, 5},
      {"igetdevaddr", [&] { return igetdevaddr(intf, &v, &w); }, intf, 8},
      {"igetintfsess", [&] { return opened(igetintfsess(intf)); }, intf, 8},
      {"imap", [&] { return imap(inst); }, inst, 8},
      {"iunmap", [&] { return iunmap(inst); }, inst, 8},
      {"ionsrq", [&] { return ionsrq(bad, +[](INST) {}); }, bad, 4},
      {"igetonsrq", [&] { return igetonsrq(inst, nullptr); }, inst, 5},
      {"ionintr", [&] { return ionintr(bad, nullptr); }, bad, 4},
      {"igetonintr", [&] { return igetonintr(inst, nullptr); }, inst, 5},
      {"isetintr", [&] { return isetintr(inst, 32, 1); }, inst, 5},
      {"iintron", [&] { return iintron(); }, 0, 5},
      {"igetonerror", [&] { return igetonerror(nullptr); }, 0, 5},
      {"itrace", [&] { return itrace(-1); }, 0, 5},
      {"iswap", [&] { return iswap(bytes, 6, 4); }, 0, 5},
      {"ileswap", [&] { return ileswap(bytes, 6, 4); }, 0, 5},
      {"igetlulist", [&] { return igetlulist(nullptr); }, 0, 5},
      {"igetluinfo", [&] { return igetluinfo(999, &info); }, 0, 10},
      {"igpibbusstatus", [&] { return igpibbusstatus(intf, 0, nullptr); }, intf, 5},
      {"igpibrenctl", [&] { return igpibrenctl(bad, 1); }, bad, 4},
      {"igpibatnctl", [&] { return igpibatnctl(bad, 1); }, bad, 4},
      {"igpibpulseifc", [&] { return igpibpulseifc(bad); }, bad, 4},
      {"igpibllo", [&] { return igpibllo(bad); }, bad, 4},
      {"igpibsendcmd", [&] { return igpibsendcmd(intf, nullptr, 1); }, intf, 5},
      {"igpibpassctl", [&] { return igpibpassctl(bad, 5); }, bad, 4},
      {"igpibppoll", [&] { return igpibppoll(intf, nullptr); }, intf, 5},
      {"igpibppollconfig", [&] { return igpibppollconfig(bad, 0); }, bad, 4},
      {"igpibppollresp", [&] { return igpibppollresp(bad, 0); }, bad, 4},
      {"igpibbusaddr", [&] { return igpibbusaddr(bad, 5); }, bad, 4},
      {"igpibsett1delay", [&] { return igpibsett1delay(bad, 700); }, bad, 4},
      {"igpibgett1delay", [&] { return igpibgett1delay(intf, nullptr); }, intf, 5},
  };
  // Installed after the two opens, so only the calls of the table can be recorded.
  ionerror(recordError);
  for (const Case& c : cases) {
    {
      // The lock is held only for the clearing. The handler takes the same mutex from inside the
      // call below, so holding it longer would deadlock.
      std::lock_guard<std::mutex> hold(g_lock);
      g_errors.clear();
    }
    EXPECT_EQ(c.run(), c.error) << c.call;
    EXPECT_EQ(igeterrno(), c.error) << c.call;
    std::lock_guard<std::mutex> hold(g_lock);
    // Compares the whole list: a second call of the handler would fail just as a missing one
    // would.
    EXPECT_EQ(g_errors, (std::vector<std::pair<INST, int32_t>>{{c.id, c.error}})) << c.call;
  }
  ionerror(nullptr);
}

TEST_F(VrimTest, ALockHoldsOffTheOtherSession) {
  const INST a = open("qxib7,13");
  const INST b = open("qxib7,13");
  ASSERT_EQ(ilock(a), 0);
  // Locks nest, so two takes by one session need two unlocks before another session gets through.
  ASSERT_EQ(ilock(a), 0);
  int32_t n = 0, wait = 0;
  EXPECT_EQ(igetlockwait(b, &wait), 0);
  EXPECT_EQ(wait, 1);  // sessions wait for locks from the start
  ASSERT_EQ(isetlockwait(b, 0), 0);
  // With lock waiting off, the write fails at once with 11, the code for "Locked by another user".
  // With waiting on it runs into the 50 ms time-out instead, which is 15.
  EXPECT_EQ(iwrite(b, "*CLS\n", 5, 1, &n), 11);
  ASSERT_EQ(isetlockwait(b, 1), 0);
  ASSERT_EQ(itimeout(b, 50), 0);
  EXPECT_EQ(iwrite(b, "*CLS\n", 5, 1, &n), 15);
  EXPECT_EQ(iunlock(a), 0);
  EXPECT_EQ(iwrite(b, "*CLS\n", 5, 1, &n), 15);  // still nested
  EXPECT_EQ(iunlock(a), 0);
  EXPECT_EQ(iwrite(b, "*CLS\n", 5, 1, &n), 0);
  // The session no longer holds a lock, and one unlock too many is an error rather than a no-op.
  EXPECT_EQ(iunlock(a), 12);
}

// A session waiting for a device lock holds up no open or close, the close of the session that
// holds the lock included: that close gives the lock to the waiter.
TEST_F(VrimTest, AWaitForALockHoldsUpNoOpenOrClose) {
  const INST holder = open("qxib7,13");
  const INST other = open("inst0");
  const INST waiter = open("qxib7,13");
  ASSERT_EQ(ilock(holder), 0);
  ASSERT_EQ(itimeout(waiter, 10000), 0);
  // -1 marks a call that has not returned yet, as 0 and the positive error codes are real results.
  std::atomic<int32_t> result{-1};
  std::thread waiting([&] { result = ilock(waiter); });
  std::this_thread::sleep_for(200ms);  // the waiter is queued on the lock by now
  const INST opened = iopen("inst0");
  EXPECT_NE(opened, 0);
  EXPECT_EQ(iclose(opened), 0);
  EXPECT_EQ(iclose(other), 0);
  // The waiter's time-out is 10 s. If the open or a close above had waited for it, the result
  // would be set by now.
  EXPECT_EQ(result.load(), -1) << "the open and the closes waited for the lock's time-out";
  EXPECT_EQ(iclose(holder), 0);
  waiting.join();
  // 0 shows that the close handed the lock over. A wait that ran out would give 15.
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(iunlock(waiter), 0);
}

// A close that waits for its own session's call (a lock wait here) holds up no other session's
// calls, opens or closes; it ends once that call has.
TEST_F(VrimTest, ACloseWaitingForItsSessionsCallHoldsUpNoOtherSession) {
  const INST holder = open("qxib7,13");
  const INST busy = open("qxib7,13");
  const INST other = open("inst0");
  ASSERT_EQ(ilock(holder), 0);
  ASSERT_EQ(itimeout(busy, 10000), 0);
  std::atomic<int32_t> locked{-1}, closed{-1};
  std::thread waiting([&] { locked = ilock(busy); });
  std::this_thread::sleep_for(200ms);  // the lock wait has pinned the session by now
  std::thread closing([&] { closed = iclose(busy); });
  std::this_thread::sleep_for(200ms);  // and the close waits for it
  const auto start = std::chrono::steady_clock::now();
  int32_t wait = 0;  // calls that do no I/O: the holder's lock holds off the instrument's I/O
  EXPECT_EQ(igetlockwait(other, &wait), 0);
  EXPECT_EQ(itimeout(other, 1000), 0);
  const INST opened = iopen("inst0");
  EXPECT_NE(opened, 0);
  EXPECT_EQ(iclose(opened), 0);
  // About 0.4 s of the 10 s time-out is used up when the clock starts. A call held up by the close
  // would take some 9.6 s, so 5 s tells the two cases apart.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "the other session waited for the close";
  EXPECT_EQ(closed.load(), -1) << "the close did not wait for its session's call";
  // Must come before the joins: the lock wait ends only when this lock is given up, and the
  // pending close ends only after that.
  EXPECT_EQ(iclose(holder), 0);  // the lock goes to the waiting call, which ends; then the close
  waiting.join();
  closing.join();
  EXPECT_EQ(locked.load(), 0);
  EXPECT_EQ(closed.load(), 0);
  EXPECT_EQ(iclose(other), 0);
}

std::atomic<int> g_srqs{0};
std::atomic<INST> g_srqId{0};
std::atomic<int> g_srqTask{0};
// The counter goes up last. The test waits for the count and then reads the id and the task, so it
// must not see the new count with old values.
void onSrq(INST id) {
  g_srqId = id;
  g_srqTask = taskIdSelf();
  ++g_srqs;
}

TEST_F(VrimTest, AnSrqHandlerRunsOnceAndIsHeldWhileInterruptsAreOff) {
  g_srqs = 0;
  const INST dev = open("qxib7,13");
  // No iintroff came before, so there is nothing to undo and the call fails.
  EXPECT_EQ(iintron(), 5);
  ASSERT_EQ(ionsrq(dev, onSrq), 0);
  I_SRQ_HANDLER got = nullptr;
  EXPECT_EQ(igetonsrq(dev, &got), 0);
  EXPECT_EQ(got, onSrq);
  // Lets the message-available bit raise a service request, so that an answer to a query is enough
  // to call the handler.
  inet_sen_set(&h->head, INET_STB_MAV);
  ASSERT_EQ(itimeout(dev, 5000), 0);
  int32_t n = 0;
  ASSERT_EQ(iwrite(dev, "*IDN?\n", 6, 1, &n), 0);
  ASSERT_TRUE(waitUntil([] { return g_srqs.load() == 1; }));
  EXPECT_EQ(g_srqId.load(), dev);
  // Looks into the driver's own session, as the library has no call that gives the handler thread.
  auto* driverSession = static_cast<Qxinst_Session*>(vrim_session_of(dev)->driverSession);
  const inet_ThreadHandle first = driverSession->handlerThread.load();
  EXPECT_NE(first, 0);
  EXPECT_EQ(g_srqTask.load(), first);  // on the session's handler thread
  char buffer[256];
  int32_t reason = 0;
  // Reading the answer empties the output, so the next answer makes a message available anew and
  // raises a second request.
  ASSERT_EQ(iread(dev, buffer, sizeof buffer, &reason, &n), 0);

  ASSERT_EQ(iintroff(), 0);
  ASSERT_EQ(iintroff(), 0);
  // This request arrives while interrupts are off. It has to be kept, not dropped: the count stays
  // at 1 until the second iintron and then goes to 2.
  ASSERT_EQ(iwrite(dev, "*IDN?\n", 6, 1, &n), 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(g_srqs.load(), 1);
  EXPECT_EQ(iintron(), 0);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(g_srqs.load(), 1);  // nested: still off
  EXPECT_EQ(iintron(), 0);
  ASSERT_TRUE(waitUntil([] { return g_srqs.load() == 2; }));
  // Removing the last handler stops the thread; installing one starts a new one.
  EXPECT_EQ(ionsrq(dev, nullptr), 0);
  EXPECT_EQ(driverSession->handlerThread.load(), 0);
  EXPECT_EQ(ionsrq(dev, onSrq), 0);
  EXPECT_NE(driverSession->handlerThread.load(), 0);
  EXPECT_NE(driverSession->handlerThread.load(), first);
  EXPECT_EQ(ionsrq(dev, nullptr), 0);
}

TEST_F(VrimTest, CallChecksAndTheErrorHandler) {
  const INST intf = open("qxib7");
  const INST inst = open("inst0");
  ionerror(recordError);
  int32_t n = -1, v = 0;
  // A null buffer is accepted as long as there is nothing to send. One byte from a null buffer is
  // error 5.
  EXPECT_EQ(iwrite(inst, nullptr, 0, 1, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(iwrite(inst, nullptr, 1, 1, &n), 5);
  // -1 is a valid setting, no termination character, and reads back unchanged.
  EXPECT_EQ(itermchr(inst, -1), 0);
  EXPECT_EQ(igettermchr(inst, &v), 0);
  EXPECT_EQ(v, -1);
  const uint32_t flags = vrim_session_of(inst)->flags;
  EXPECT_EQ(ihint(inst, 6), 5);
  // A refused hint must leave the session's flags as they were.
  EXPECT_EQ(vrim_session_of(inst)->flags, flags);
  EXPECT_EQ(iclear(999), 4);
  EXPECT_EQ(imap(inst), 8);
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // Only the four failing calls appear, in call order. The successful ones must not reach the
    // handler.
    EXPECT_EQ(g_errors, (std::vector<std::pair<INST, int32_t>>{{inst, 5}, {inst, 5}, {999, 4},
                                                                {inst, 8}}));
  }
  ionerror(nullptr);

  // What the GPIB calls hand the driver.
  static std::vector<std::pair<int32_t, int32_t>> sent;
  // The replacement entry below is a plain function pointer and cannot capture, so the list and
  // the real entry are static.
  static decltype(Vrim_DriverEntries::cmd) realCmd = nullptr;
  sent.clear();
  isession* s = vrim_session_of(intf);
  realCmd = s->entries.cmd;
  // Notes each command and then passes it to the real entry, so the driver still acts on it. For
  // the delay command the value is read through the data pointer; for the others the first
  // argument is kept, which for sent bytes is their count.
  s->entries.cmd = [](void* d, uint32_t f, uint32_t t, int32_t c, int32_t a, int32_t u, void* data) {
    sent.emplace_back(c, c == QXINST_GPIB_SETT1 ? *static_cast<uint16_t*>(data) : a);
    return realCmd(d, f, t, c, a, u, data);
  };
  // The library limits the delay before the driver sees it: 100 becomes 350 and 5000 becomes 2400.
  EXPECT_EQ(igpibsett1delay(intf, 100), 0);
  EXPECT_EQ(igpibsett1delay(intf, 5000), 0);
  // The library splits long commands into pieces of at most 40 bytes, so 100 bytes arrive as 40,
  // 40 and 20.
  const std::vector<char> bytes(100, 0x3F);  // unlisten
  EXPECT_EQ(igpibsendcmd(intf, bytes.data(), 100), 0);
  // Put back before any later call, as the replacement is meant only for the recorded ones.
  s->entries.cmd = realCmd;
  EXPECT_EQ(sent, (std::vector<std::pair<int32_t, int32_t>>{{QXINST_GPIB_SETT1, 350},
                                                            {QXINST_GPIB_SETT1, 2400},
                                                            {QXINST_GPIB_SENDCMD, 40},
                                                            {QXINST_GPIB_SENDCMD, 40},
                                                            {QXINST_GPIB_SENDCMD, 20}}));
  EXPECT_EQ(igpibgett1delay(intf, &v), 0);
  // The driver got 2400 but reports 2200: it stores a value of its own choice, not the one handed
  // over.
  EXPECT_EQ(v, 2200);
  // What the driver keeps of a requested delay.
  const std::pair<int32_t, int32_t> stored[] = {{100, 600}, {700, 1200}, {5000, 2200}};
  for (const auto& [asked, kept] : stored) {
    EXPECT_EQ(igpibsett1delay(intf, asked), 0);
    EXPECT_EQ(igpibgett1delay(intf, &v), 0);
    EXPECT_EQ(v, kept) << asked;
  }
}

TEST_F(VrimTest, TheSessionTableHoldsTwoHundredFiftyFiveSessions) {
  // Eight instruments of 32 driver sessions each leave room in the driver beyond the table.
  std::vector<InetHandle*> more;
  std::vector<std::string> names = {"inst0"};
  // Adds seven instruments to the bench's one. Names and units must not collide: k = 1 gives
  // "inst1" as 101 and "qxib8" as 201.
  for (int k = 1; k < 8; ++k) {
    const std::string inst = "inst" + std::to_string(k), bus = "qxib" + std::to_string(7 + k);
    int32_t error = -1;
    InetHandle* extra = inet_open(inst.c_str(), 100 + k, bus.c_str(), 200 + k, 13, 1024, 2048, 40,
                                  mm, nullptr, nullptr, &error);
    ASSERT_NE(extra, nullptr) << inst << " " << error;
    more.push_back(extra);
    names.push_back(inst);
  }
  std::vector<INST> ids;
  // Goes round the eight names. 255 is 31 full rounds and 7 more, so "inst0" to "inst6" get 32
  // sessions each and "inst7" gets 31.
  for (int i = 0; i < 255; ++i) {
    const INST id = iopen(names[static_cast<size_t>(i) % names.size()].c_str());
    ASSERT_NE(id, 0) << i << " " << igeterrno();
    ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  // The ids run from 1 to 255. Slot 0 is not handed out, since 0 means failure.
  EXPECT_EQ(ids.front(), 1);
  EXPECT_EQ(ids.back(), 255);
  // "inst7" has one driver session left: the refusal is the table's.
  EXPECT_EQ(iopen("inst7"), 0);
  EXPECT_EQ(igeterrno(), 9);
  ASSERT_EQ(iclose(ids[100]), 0);
  const INST again = iopen("inst7");
  // Only one slot is free, so the new session must get the id just given back.
  EXPECT_EQ(again, ids[100]);
  // Every session is closed before the added instruments are, as a session must not outlive the
  // driver instance it uses.
  for (INST id = 1; id < VRIM_MAX_SESSIONS; ++id) {
    if (vrim_session(id) != nullptr) {
      EXPECT_EQ(iclose(id), 0) << id;
    }
  }
  for (InetHandle* extra : more) inet_close(&extra->head);
}

TEST_F(VrimTest, SessionsOnSeveralTasksWithAHandlerThreadRunning) {
  // Keeps a handler thread running beside the three tasks, so that opens, queries and closes meet
  // it.
  const INST watcher = open("qxib7,13");
  ASSERT_EQ(ionsrq(watcher, onSrq), 0);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      const INST id = iopen("inst0");
      // A failed open ends the task without an assertion. It shows in the total, which must be 3
      // tasks times 3 queries.
      if (id == 0) return;
      itimeout(id, 5000);
      itermchr(id, '\n');
      // Sessions on one instrument share its message exchange: a query holds the lock.
      for (int i = 0; i < 3; ++i) {
        // Without the lock, another task's query could come between this write and its read, and
        // the answer could go to the wrong session.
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
// Guarded by g_lock, as the driver's callback fills it while the test polls.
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
  // The driver stores the callback under one general type. The cast requires that the function's
  // real parameters match what the driver passes for that name.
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
  // Closes the partner interface session as well, so intf needs no close of its own. The
  // instrument follows, and the memory manager it was opened with comes last.
  EXPECT_EQ(iclose(dev), 0);
  inet_close(&h->head);
  mm->close(mm);
}

}  // namespace
