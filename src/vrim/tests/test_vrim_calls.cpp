// The vrim library over the live parser: the errors that the driver and the bus give and how
// they are reported (last error, error handler, the ready-made handler's log line), interface
// interrupt handlers and the wait for a handler, the logical-unit queries, closing at exit.
#include "src/vrim/src/m_vrim/vrim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "manager/NoxRemote.h"
#include "platform/tasks.h"
#include "src/hardware/tests/log_capture.h"
#include "src/noxdrv/inet.h"
#include "src/noxdrv/tests/lan_instrument.h"
#include "src/vrim/src/m_vrim/vrimint.h"

namespace {

using namespace std::chrono_literals;

std::atomic<int> g_deviceClears{0};
class WatchedConnection : public LanConnection {
 public:
  using LanConnection::LanConnection;
  void DcasNotify() override {
    ++g_deviceClears;
    LanConnection::DcasNotify();
  }
};

// Error handler calls, with the state of the library lock at the time of each call.
struct Report {
  INST id;
  int32_t error;
  int32_t libLockState;
  bool operator==(const Report&) const = default;
};
std::mutex g_lock;
std::vector<Report> g_reports;
void record(INST id, int32_t error) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_reports.push_back({id, error, vrimlib_lock()->state});
}
std::vector<Report> takeReports() {
  std::lock_guard<std::mutex> hold(g_lock);
  return std::exchange(g_reports, {});
}

class VrimCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vrimExplicitlyLoaded();
    g_deviceClears = 0;
    takeReports();
    ASSERT_TRUE(bench.up(40, [](Drvr_Handle* driver, std::atomic<int>* ended) {
      return new WatchedConnection(driver, noxManager, ended);
    }));
  }
  void TearDown() override {
    ionerror(nullptr);
    for (INST id = 1; id < VRIM_MAX_SESSIONS; ++id)
      if (vrim_session(id) != nullptr && !vrim_session(id)->isPartner) iclose(id);
    bench.down();
  }
  INST open(const char* address) {
    const INST id = iopen(address);
    EXPECT_NE(id, 0) << address << " " << igeterrno();
    return id;
  }

  LanInstrument bench;
};

TEST_F(VrimCallsTest, FailuresFromTheDriverAndTheBusAreReportedOnceEach) {
  const INST intf = open("qxib7");
  const INST dev = open("qxib7,13");
  const INST inst = open("inst0");
  const INST holder = open("qxib7,13");
  const INST absent = open("qxib7,5");  // nothing listens at 5
  ASSERT_EQ(ilock(holder), 0);
  ASSERT_EQ(isetlockwait(dev, 0), 0);
  ASSERT_EQ(itimeout(inst, 50), 0);
  ASSERT_EQ(itimeout(absent, 200), 0);
  int32_t v = 0, n = 0;
  const char llo = 0x11;
  struct Case {
    const char* call;
    std::function<int32_t()> run;
    INST id;
    int32_t error;
  };
  const std::vector<Case> cases = {
      {"iwrite, locked", [&] { return iwrite(dev, "*CLS\n", 5, 1, &n); }, dev, 11},
      {"iread, locked", [&] { char b[8]; return iread(dev, b, 8, &v, &n); }, dev, 11},
      {"itrigger, locked", [&] { return itrigger(dev); }, dev, 11},
      {"ilock, locked", [&] { return ilock(dev); }, dev, 11},
      {"iread, nothing to read", [&] { char b[8]; return iread(inst, b, 8, &v, &n); }, inst, 15},
      {"iwrite, nobody listens", [&] { return iwrite(absent, "x", 1, 1, &n); }, absent, 15},
      {"iunlock, not locked", [&] { return iunlock(inst); }, inst, 12},
      {"ilocal on the interface", [&] { return ilocal(intf); }, intf, 8},
      {"iremote on the interface", [&] { return iremote(intf); }, intf, 8},
      {"ireadstb on the interface", [&] { uint8_t b; return ireadstb(intf, &b); }, intf, 8},
      {"isetstb", [&] { return isetstb(inst, 0x40); }, inst, 8},
      {"icmd 4", [&] { return icmd(inst, 4, 0, 0, nullptr); }, inst, 8},
      {"ixtrig on a device", [&] { return ixtrig(dev, 1); }, dev, 8},
      {"ixtrig lines 2", [&] { return ixtrig(intf, 2); }, intf, 5},
      {"isetintr on a device", [&] { return isetintr(dev, 16, 1); }, dev, 8},
      {"isetintr condition 5", [&] { return isetintr(intf, 5, 1); }, intf, 8},
      {"igpibsendcmd on a device", [&] { return igpibsendcmd(dev, &llo, 1); }, dev, 8},
      {"igpibllo on a device", [&] { return igpibllo(dev); }, dev, 8},
      {"igpibrenctl on a device", [&] { return igpibrenctl(dev, 1); }, dev, 8},
      {"igpibatnctl on a device", [&] { return igpibatnctl(dev, 1); }, dev, 8},
      {"igpibbusstatus item 10", [&] { return igpibbusstatus(intf, 10, &v); }, intf, 5},
      {"igpibbusstatus on a device", [&] { return igpibbusstatus(dev, 1, &v); }, dev, 8},
      {"igpibpassctl 31", [&] { return igpibpassctl(intf, 31); }, intf, 5},
      {"igpibpassctl on a device", [&] { return igpibpassctl(dev, 5); }, dev, 8},
      {"igpibppoll on the interface", [&] { return igpibppoll(intf, &v); }, intf, 22},
      {"igpibppoll on a device", [&] { return igpibppoll(dev, &v); }, dev, 8},
      {"igpibppollconfig on a device", [&] { return igpibppollconfig(dev, 0); }, dev, 22},
      {"igpibppollconfig on the interface", [&] { return igpibppollconfig(intf, 0); }, intf, 8},
      {"igpibppollresp", [&] { return igpibppollresp(intf, 0); }, intf, 8},
      {"igpibpulseifc", [&] { return igpibpulseifc(intf); }, intf, 8},
      {"igpibbusaddr on a device", [&] { return igpibbusaddr(dev, 3); }, dev, 8},
      {"igpibsett1delay on a device", [&] { return igpibsett1delay(dev, 700); }, dev, 8},
      {"iopen without an address", [&] { return iopen(nullptr) != 0 ? 0 : igeterrno(); }, 0, 5},
      {"iopen a secondary", [&] { return iopen("qxib7,13,2") != 0 ? 0 : igeterrno(); }, 0, 21},
      {"iopen the commander", [&] { return iopen("qxib7,cmdr") != 0 ? 0 : igeterrno(); }, 0, 22},
      {"iopen a symbolic name", [&] { return iopen("qxib7,dvm") != 0 ? 0 : igeterrno(); }, 0, 21},
      {"iopen an unknown unit", [&] { return iopen("99") != 0 ? 0 : igeterrno(); }, 0, 3},
      {"iwaithdlr, no handler runs", [&] { return iwaithdlr(20); }, 0, 18},
      {"itrace 0", [&] { return itrace(0); }, 0, 18},
  };
  ionerror(record);
  for (const Case& c : cases) {
    takeReports();
    EXPECT_EQ(c.run(), c.error) << c.call;
    EXPECT_EQ(igeterrno(), c.error) << c.call;
    // Once, with the id and the error, and with the library lock free.
    EXPECT_EQ(takeReports(), (std::vector<Report>{{c.id, c.error, 0}})) << c.call;
  }
  ionerror(nullptr);
  EXPECT_EQ(iunlock(holder), 0);
  EXPECT_EQ(iwrite(dev, "*CLS\n", 5, 1, &n), 0);
}

// The handler is called after the library lock is released: it may open and close sessions.
INST g_opened = 0;
int32_t g_closed = -1;
void reopen(INST, int32_t) {
  g_opened = iopen("inst0");
  g_closed = iclose(g_opened);
}

TEST_F(VrimCallsTest, AnErrorHandlerMayOpenAndCloseSessions) {
  const INST inst = open("inst0");
  ionerror(reopen);
  EXPECT_EQ(ihint(inst, 6), 5);
  ionerror(nullptr);
  EXPECT_NE(g_opened, 0);
  EXPECT_EQ(g_closed, 0);
  EXPECT_EQ(vrim_session(g_opened), nullptr);
}

TEST_F(VrimCallsTest, TheReadyMadeHandlerLogsOneLinePerError) {
  const INST inst = open("inst0");
  LogCapture log;
  ASSERT_EQ(ionerror(I_ERROR_NO_EXIT), 0);
  I_ERROR_HANDLER got = nullptr;
  EXPECT_EQ(igetonerror(&got), 0);
  EXPECT_EQ(got, I_ERROR_NO_EXIT);
  EXPECT_EQ(ihint(inst, 6), 5);
  EXPECT_EQ(iclear(200), 4);
  EXPECT_EQ(iopen("qxib7, 5"), 0);
  EXPECT_EQ(icauseerr(inst, 29, 1), 0);  // a number without a text
  EXPECT_EQ(icauseerr(inst, 11, 0), 0);  // stored, not reported
  EXPECT_EQ(igeterrno(), 11);
  ionerror(nullptr);
  EXPECT_EQ(log.text(),
            "ERROR: inst0: Invalid parameter\n"
            "ERROR: <bad INST>: Invalid INST\n"
            "ERROR: Syntax error\n"
            "ERROR: inst0: Unknown error value\n");
}

TEST_F(VrimCallsTest, CausedErrorsKeepTheirLowByteAsTheLastError) {
  const INST inst = open("inst0");
  ionerror(record);
  EXPECT_EQ(icauseerr(inst, 0x10B, 1), 0);
  EXPECT_EQ(igeterrno(), 11);
  EXPECT_EQ(icauseerr(inst, 15, 0), 0);
  EXPECT_EQ(igeterrno(), 15);
  EXPECT_EQ(icauseerr(inst, 12, 2), 0);  // only flag 1 calls the handler
  EXPECT_EQ(takeReports(), (std::vector<Report>{{inst, 0x10B, 0}}));
  // Successful calls leave the last error alone.
  int32_t v = 0;
  EXPECT_EQ(igetlu(inst, &v), 0);
  EXPECT_EQ(igeterrno(), 12);
  ionerror(nullptr);
}

TEST_F(VrimCallsTest, AClearOfTheInstrumentIsADeviceClearForTheParser) {
  const INST inst = open("inst0");
  const INST dev = open("qxib7,13");
  ASSERT_EQ(itimeout(inst, 5000), 0);
  ASSERT_EQ(itimeout(dev, 5000), 0);
  // The connection task registers its device-clear notification once its parser is open.
  ASSERT_TRUE(waitUntil([this] {
    void* data = nullptr;
    return bench.h->head.getFunction(&bench.h->head, DRVR_NAME_DCAS, &data) != nullptr;
  }));
  EXPECT_EQ(iclear(inst), 0);
  EXPECT_TRUE(waitUntil([] { return g_deviceClears.load() == 1; }));
  EXPECT_EQ(iclear(dev), 0);
  EXPECT_TRUE(waitUntil([] { return g_deviceClears.load() == 2; }));
}

// Interface interrupts: a clear on the interface session pulses IFC, which the driver delivers
// to the interrupt handler as reason 16 when condition 16 is enabled.
std::mutex g_intrLock;
std::vector<std::tuple<INST, int32_t, int32_t, int>> g_intrs;
void onIntr(INST id, int32_t reason, int32_t value) {
  std::lock_guard<std::mutex> hold(g_intrLock);
  g_intrs.emplace_back(id, reason, value, taskIdSelf());
}
size_t intrCount() {
  std::lock_guard<std::mutex> hold(g_intrLock);
  return g_intrs.size();
}

TEST_F(VrimCallsTest, AnInterfaceClearReachesTheInterruptHandler) {
  const INST intf = open("qxib7");
  ASSERT_EQ(itimeout(intf, 5000), 0);
  ASSERT_EQ(ionintr(intf, onIntr), 0);
  I_INTR_HANDLER got = nullptr;
  EXPECT_EQ(igetonintr(intf, &got), 0);
  EXPECT_EQ(got, onIntr);
  auto* driverSession = static_cast<Qxinst_Session*>(vrim_session(intf)->driverSession);
  ASSERT_NE(driverSession->handlerThread.load(), 0);

  // Not enabled: the event is not delivered.
  ASSERT_EQ(iclear(intf), 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(intrCount(), 0u);

  ASSERT_EQ(isetintr(intf, 16, 1), 0);
  ASSERT_EQ(iclear(intf), 0);
  ASSERT_TRUE(waitUntil([] { return intrCount() == 1; }));
  {
    std::lock_guard<std::mutex> hold(g_intrLock);
    EXPECT_EQ(g_intrs[0], std::make_tuple(intf, 16, 0, static_cast<int>(driverSession->handlerThread.load())));
  }

  // With interrupts off the call waits; a wait for a handler lets it through and ends with it.
  ASSERT_EQ(iintroff(), 0);
  ASSERT_EQ(iclear(intf), 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(intrCount(), 1u);
  EXPECT_EQ(iwaithdlr(5000), 0);
  EXPECT_EQ(intrCount(), 2u);
  // Interrupts are off again after the wait.
  ASSERT_EQ(iclear(intf), 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(intrCount(), 2u);
  ASSERT_EQ(iintron(), 0);
  ASSERT_TRUE(waitUntil([] { return intrCount() == 3; }));

  // Condition 0 clears every enable.
  ASSERT_EQ(isetintr(intf, 0, 0), 0);
  ASSERT_EQ(iclear(intf), 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(intrCount(), 3u);
  EXPECT_EQ(ionintr(intf, nullptr), 0);
  EXPECT_EQ(driverSession->handlerThread.load(), 0);
}

// A wait for a handler that timed out is over: a handler that runs later does not end the next
// wait at once.
TEST_F(VrimCallsTest, AHandlerAfterATimedOutWaitDoesNotEndTheNextWait) {
  {
    std::lock_guard<std::mutex> hold(g_intrLock);
    g_intrs.clear();
  }
  const INST intf = open("qxib7");
  ASSERT_EQ(itimeout(intf, 5000), 0);
  ASSERT_EQ(ionintr(intf, onIntr), 0);
  ASSERT_EQ(isetintr(intf, 16, 1), 0);
  EXPECT_NE(iwaithdlr(20), 0) << "no handler runs";
  ASSERT_EQ(iclear(intf), 0);  // interrupts on: the handler runs now
  ASSERT_TRUE(waitUntil([] { return intrCount() == 1; }));
  ASSERT_EQ(iintroff(), 0);
  EXPECT_NE(iwaithdlr(100), 0) << "nothing is held back, so this wait times out";
  ASSERT_EQ(iintron(), 0);
  EXPECT_EQ(intrCount(), 1u);
  ASSERT_EQ(isetintr(intf, 0, 0), 0);
  EXPECT_EQ(ionintr(intf, nullptr), 0);
  std::lock_guard<std::mutex> hold(g_intrLock);
  g_intrs.clear();
}

TEST_F(VrimCallsTest, TheLogicalUnitsAndTheDriverOfEach) {
  const int32_t* list = nullptr;
  ASSERT_EQ(igetlulist(&list), 0);
  std::vector<int32_t> units;
  for (const int32_t* u = list; *u != -1; ++u) units.push_back(*u);
  EXPECT_EQ(units, (std::vector<int32_t>{7, 8}));
  for (const auto& [lu, name] : {std::pair{7, "qxib7"}, std::pair{8, "inst0"}}) {
    lu_info info{};
    ASSERT_EQ(igetluinfo(lu, &info), 0) << lu;
    EXPECT_EQ(info.logical_unit, lu);
    EXPECT_STREQ(info.interface_name, name);
    EXPECT_STREQ(info.driver_name, "Internal Instrument Driver");
    EXPECT_EQ(info.interface_type, 1);
    EXPECT_EQ(info.controller_busaddr, 21);
  }
  const INST inst = open("inst0");
  int32_t major = 0, minor = 0, gateway = -1;
  EXPECT_EQ(idrvrversion(inst, &major, &minor), 0);
  EXPECT_EQ(std::make_pair(major, minor), std::make_pair(13, 2));
  EXPECT_EQ(idrvrversion(inst, nullptr, nullptr), 0);
  EXPECT_EQ(igetgatewaytype(inst, &gateway), 0);
  EXPECT_EQ(gateway, 0);
  const char* address = nullptr;
  EXPECT_EQ(igetaddr(inst, &address), 0);
  EXPECT_STREQ(address, "inst0");
}

TEST_F(VrimCallsTest, ClosingAtExitClosesEverySessionAndDropsTheHandler) {
  const INST dev = open("qxib7,13");
  const INST partner = igetintfsess(dev);
  ASSERT_NE(partner, 0);
  const INST inst = open("inst0");
  ASSERT_EQ(ilock(inst), 0);
  ionerror(record);
  ionexitclose();
  for (INST id : {dev, partner, inst}) EXPECT_EQ(vrim_session(id), nullptr) << id;
  I_ERROR_HANDLER got = record;
  EXPECT_EQ(igetonerror(&got), 0);
  EXPECT_EQ(got, nullptr);
  EXPECT_TRUE(takeReports().empty());
  // The lock went with the session: a new one writes at once.
  const INST again = open("inst0");
  ASSERT_EQ(isetlockwait(again, 0), 0);
  int32_t n = 0;
  EXPECT_EQ(iwrite(again, "*CLS\n", 5, 1, &n), 0);
}

TEST_F(VrimCallsTest, TheExitingHandlerEndsTheFailingTask) {
  LogCapture log;
  ionerror(I_ERROR_EXIT);
  std::atomic<int> reached{0};
  const int task = taskSpawnFn("tFailing", 100, 0, 20000, [&] {
    if (iclear(250) == 4) reached = 1;
    reached = 2;
  });
  ASSERT_NE(task, ERROR);
  EXPECT_EQ(taskWaitEnd(task, 1000), OK);
  ionerror(nullptr);
  EXPECT_EQ(reached.load(), 0);
  EXPECT_EQ(log.text(), "ERROR: <bad INST>: Invalid INST\n");
}

// Closing a session whose SRQ handler is still running waits for the handler to return.
std::atomic<int> g_busyEntered{0};
std::atomic<int> g_busyDone{0};
void busySrq(INST) {
  ++g_busyEntered;
  std::this_thread::sleep_for(1200ms);
  ++g_busyDone;
}

TEST_F(VrimCallsTest, CloseWaitsForARunningHandler) {
  g_busyEntered = 0;
  g_busyDone = 0;
  const INST dev = open("qxib7,13");
  ASSERT_EQ(ionsrq(dev, busySrq), 0);
  inet_sen_set(&bench.h->head, INET_STB_MAV);
  ASSERT_EQ(itimeout(dev, 5000), 0);
  int32_t n = 0;
  ASSERT_EQ(iwrite(dev, "*IDN?\n", 6, 1, &n), 0);
  ASSERT_TRUE(waitUntil([] { return g_busyEntered.load() == 1; }));
  LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(iclose(dev), 0);
  EXPECT_EQ(g_busyDone.load(), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(vrim_session(dev), nullptr);
  EXPECT_EQ(log.text().find("blocked during close"), std::string::npos);
}

// Before the LAN driver registers its units the registry cannot be opened; the unit list is
// built by the first call that finds it, and then kept. The list is the process's, so the steps
// run in a fresh process; the exit code is the first step that went wrong.
int unitListSteps() {
  vrimExplicitlyLoaded();
  const int32_t* list = nullptr;
  lu_info info{};
  if (igetlulist(&list) != 24 || list != nullptr) return 1;
  if (igetluinfo(8, &info) != 24) return 2;
  if (iopen("inst0") != 0 || igeterrno() != 24) return 3;
  MemMgr* mm = os_memMgrOpen();
  int32_t error = -1;
  InetHandle* h = inet_open("inst0", 8, "qxib7", 7, 13, 1024, 2048, 4, mm, nullptr, nullptr, &error);
  if (h == nullptr) return 4;
  const std::vector<int32_t> units{7, 8, -1};
  if (igetlulist(&list) != 0 || list == nullptr || std::vector<int32_t>(list, list + 3) != units)
    return 5;
  if (igetluinfo(8, &info) != 0 || igetluinfo(9, &info) != 10) return 6;
  inet_close(&h->head);
  if (igetlulist(&list) != 0 || std::vector<int32_t>(list, list + 3) != units) return 7;
  if (igetluinfo(8, &info) != 24) return 8;
  mm->close(mm);
  return 0;
}

TEST(VrimRegistry, TheUnitListWaitsForTheDriver) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(unitListSteps()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
