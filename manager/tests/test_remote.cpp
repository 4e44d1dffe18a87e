// Remote connections: the connection task runs program messages through the real SCPI chain
// (the instrument's tables) over a scripted driver, and the stop handshake always returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/istate/isvector.h"
#include "framework/memmgr.h"
#include "framework/status/hihr_table.h"
#include "framework/status/shr.h"
#include "framework/status/shr_table.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "manager/NoxRemote.h"
#include "manager/tests/manager_env.h"
#include "manager/tests/test_tables.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/common/Reporter.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"
#include "src/scpi/notify.h"
#include "src/utils/tests/log_capture.h"

namespace {

using Clock = std::chrono::steady_clock;

// A driver stream fed by the test: getChar blocks until a byte is fed or the stream ends.
// ioc_eof_terminate ends it unless the driver is told to ignore it (a peer that never lets go).
struct ScriptDriver {
  Drvr_Handle head;
  std::mutex m;
  std::condition_variable cv;
  std::deque<int16_t> input;
  int16_t last = LEX_INVALID_CHAR;
  bool eof = false;
  bool ignoreTerminate = false;
  std::string out;  // the end of each response is written as '$'
  std::vector<int32_t> controls;
  int closes = 0;
  int terminates = 0;
  std::vector<std::string> functions;

  static ScriptDriver* of(Drvr_Handle* h) { return static_cast<ScriptDriver*>(h->layerContext); }
  static int16_t getChar(Drvr_Handle* h) {
    ScriptDriver* d = of(h);
    std::unique_lock<std::mutex> lock(d->m);
    d->cv.wait(lock, [d] { return !d->input.empty() || d->eof; });
    if (d->input.empty()) return d->last = LEX_EOF;
    d->last = d->input.front();
    d->input.pop_front();
    return d->last;
  }
  static void ungetChar(Drvr_Handle* h) {
    ScriptDriver* d = of(h);
    std::lock_guard<std::mutex> lock(d->m);
    if (d->last != LEX_INVALID_CHAR && d->last != LEX_EOF) d->input.push_front(d->last);
    d->last = LEX_INVALID_CHAR;
  }
  static int32_t getBlock(Drvr_Handle* h, uint8_t* buffer, int32_t max) {
    ScriptDriver* d = of(h);
    std::lock_guard<std::mutex> lock(d->m);
    int32_t n = 0;
    while (n < max && !d->input.empty() && d->input.front() <= 255) {
      buffer[n++] = static_cast<uint8_t>(d->input.front());
      d->input.pop_front();
    }
    return n;
  }
  static void putChar(Drvr_Handle* h, int16_t c) {
    ScriptDriver* d = of(h);
    std::lock_guard<std::mutex> lock(d->m);
    d->out += c > 255 ? '$' : static_cast<char>(c);
    d->cv.notify_all();
  }
  static void putBlock(Drvr_Handle* h, const uint8_t* data, int32_t n) {
    ScriptDriver* d = of(h);
    std::lock_guard<std::mutex> lock(d->m);
    if (n > 0) d->out.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    d->cv.notify_all();
  }
  static void putCall(Drvr_Handle*, void (*routine)(void*), void* argument) {
    if (routine != nullptr) routine(argument);
  }
  static void putWait(Drvr_Handle*) {}
  static int32_t control(Drvr_Handle* h, const Drvr_CtrlBlock* b) {
    ScriptDriver* d = of(h);
    std::lock_guard<std::mutex> lock(d->m);
    d->controls.push_back(b->code);
    if (b->code == ioc_eof_terminate) {
      ++d->terminates;
      if (!d->ignoreTerminate) d->eof = true;
    }
    d->cv.notify_all();
    return 0;
  }
  static Drvr_Word status(Drvr_Handle*, const Drvr_CtrlBlock*) { return 0; }
  static void spollSet(Drvr_Handle*, uint8_t) {}
  static uint8_t spollRead(Drvr_Handle*) { return 0; }
  static void close(Drvr_Handle* h) {
    ScriptDriver* d = of(h);
    std::lock_guard<std::mutex> lock(d->m);
    ++d->closes;
    d->cv.notify_all();
  }
  static int16_t registerHandle(Drvr_Handle*, const char*, void*) { return 0; }
  static void* getHandle(Drvr_Handle*, const char*) { return nullptr; }
  static int16_t registerFunction(Drvr_Handle* h, const char* name, Drvr_Routine, void*) {
    ScriptDriver* d = of(h);
    std::lock_guard<std::mutex> lock(d->m);
    d->functions.push_back(name);
    return 0;
  }
  static Drvr_Routine getFunction(Drvr_Handle*, const char*, void**) { return nullptr; }
  static const Drvr_Vectors* vectors() {
    static const Drvr_Vectors v = {nullptr,  close,    getChar,   ungetChar, getBlock, putChar,
                                   putBlock, putBlock, putCall,   putWait,   control,  status,
                                   spollSet, spollSet, spollRead, spollSet,  spollRead};
    return &v;
  }
  ScriptDriver()
      : head{getChar, vectors(), this, registerHandle, getHandle, registerFunction, getFunction} {}

  void feed(const std::string& text) {
    std::lock_guard<std::mutex> lock(m);
    for (unsigned char c : text) input.push_back(c == '^' ? LEX_NL_END : c);
    cv.notify_all();
  }
  void end() {
    std::lock_guard<std::mutex> lock(m);
    eof = true;
    cv.notify_all();
  }
  // Waits up to 5 s for the output to hold `count` responses.
  std::string responses(size_t count) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::seconds(5), [&] {
      return static_cast<size_t>(std::count(out.begin(), out.end(), '$')) >= count;
    });
    return out;
  }
  // Polls, so conditions outside the driver count too.
  bool waitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard<std::mutex> lock(m);
        if (condition()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

// Ends are observed through shared flags: the connection deletes itself.
struct Ended {
  std::atomic<int> destroyed{0};
  std::atomic<int> preParsed{0};
};

class TestConnection : public NoxRemoteConnection {
 public:
  TestConnection(Drvr_Handle* driver, NoxManager* manager, Ended* ended, bool spawn = true)
      : NoxRemoteConnection(driver, manager, ConnSockets, "Sockets", socketTeeHrIndex),
        ended_(ended) {
    if (spawn) tid = start();
  }
  ~TestConnection() override { ended_->destroyed.fetch_add(1); }
  void PreParse() override { ended_->preParsed.fetch_add(1); }
  // The object may be gone by the time this returns (a task that ends at once).
  int start() {
    return taskSpawn(ConnectionName(), noxConnectionPriority, 0, noxConnectionStackSize,
                     Handle_Connection, reinterpret_cast<_Vx_usr_arg_t>(this));
  }
  int tid = 0;

 private:
  Ended* ended_;
};

std::string readError(HrScpiHandle* shr) {
  int16_t number = 0;
  char text[256] = {};
  if (shr->readError(shr, sizeof text, &number, text) != hap_OK) return "?";
  return std::to_string(number) + "," + text;
}

class RemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wipeSave();
    ASSERT_TRUE(NoxInit());
    shr = hrScpiHandle;
    ASSERT_NE(shr, nullptr);
  }
  void TearDown() override {
    delete noxManager;
    noxManager = nullptr;
    istateHandle = nullptr;
    memMgrHandle = nullptr;
    hrScpiHandle = nullptr;
    NoxRemoteConnection::setStopTimeoutTicks(0);
  }
  bool waitDestroyed(Ended& e) {
    for (int i = 0; i < 500 && e.destroyed.load() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return e.destroyed.load() == 1;
  }
  TestHardware hw;
  HrScpiHandle* shr = nullptr;
};

TEST_F(RemoteTest, NoxInitOnTheInstrumentTablesOpensTheScpiReporterThatReporterReachesTheQueue) {
  EXPECT_EQ(shr, noxManager->GetGlobalHrScpiHandle());
  EXPECT_EQ(noxManager->getNoxHandles()->Mcat() != nullptr, true);
  // The front-panel group opens on the instrument's description, with an evaluator of its own.
  EXPECT_NE(fp2Handle, nullptr);
  EXPECT_EQ(fp2Handle, noxManager->GetFrontPanelHandle());
  EXPECT_NE(semevalHandle, nullptr);
  static Reporter* r = new Reporter;  // lives for the run, as the instrument's does
  r->ReportStoredHappenings();
  EXPECT_EQ(interface_error.load(), 0);
  EXPECT_EQ(r->ReportHappening(HAP_SETTINGS_CONFLICT, "live %d", 7), hap_hapReported);
  // The measurement layer's notification follows the queue: set by the entry, clear once read.
  EXPECT_EQ(interface_error.load(), 1);
  EXPECT_EQ(readError(shr), "-221,Settings conflict;live 7");
  EXPECT_EQ(readError(shr), "0,No error");
  EXPECT_EQ(interface_error.load(), 0);
}

TEST_F(RemoteTest, ProgramMessagesRunThroughTheConnectionsChainAndTheStreamEndClosesIt) {
  ScriptDriver drv;
  Ended ended;
  auto* c = new TestConnection(&drv.head, noxManager, &ended);
  const int tid = c->tid;
  ASSERT_GT(tid, 0);

  // A command with no handler bound: the evaluator reports that, and a bad header is refused by the
  // parser; both land in the one shared queue, in order.
  drv.feed("DIAG:I2C:READ:EEPROM^NO:SUCH:HEADer^");
  ASSERT_TRUE(drv.waitFor([&] { return drv.input.empty(); }));
  std::string first, second;
  for (int i = 0; i < 200 && second.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string e = readError(shr);
    if (e.rfind("0,", 0) == 0) continue;
    (first.empty() ? first : second) = e;
  }
  EXPECT_EQ(first, "-200,Execution error;function code not bound to a handler.");
  EXPECT_EQ(second.rfind("-113,Undefined header", 0), 0u) << second;
  EXPECT_EQ(drv.out, "");  // no query, no response

  drv.end();
  ASSERT_TRUE(waitDestroyed(ended));
  EXPECT_EQ(taskWaitEnd(tid, 5 * sysClkRateGet()), OK);
  EXPECT_EQ(drv.closes, 1);
  EXPECT_EQ(ended.preParsed.load(), 1);
  EXPECT_EQ(noxManager->GetScpiLpHandle(c), nullptr);  // the map entry went with the chain
  std::vector<std::string> expected = {"DCASNotify", "RLCNotify", "GETNotify"};
  EXPECT_EQ(drv.functions, expected);
}

TEST_F(RemoteTest, StopDuringABlockedReadReturnsOnceTheChainAndDriverAreClosed) {
  ScriptDriver drv;
  Ended ended;
  auto* c = new TestConnection(&drv.head, noxManager, &ended);
  ASSERT_TRUE(drv.waitFor([&] { return ended.preParsed.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // into the blocked read
  const auto start = Clock::now();
  EXPECT_EQ(c->Stop(), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
  // Returned only after the task had closed its driver and gone.
  EXPECT_EQ(drv.closes, 1);
  EXPECT_EQ(ended.destroyed.load(), 1);
  EXPECT_EQ(drv.terminates, 1);
}

// Its destructor holds the task after the driver's close, until the test lets it go.
class HeldConnection : public TestConnection {
 public:
  HeldConnection(Drvr_Handle* driver, NoxManager* manager, Ended* ended, std::atomic<int>* gate)
      : TestConnection(driver, manager, ended, false), gate_(gate) {}
  ~HeldConnection() override {
    gate_->store(1);
    while (gate_->load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  std::atomic<int>* gate_;
};

TEST_F(RemoteTest, StopWhileTheEndingTaskIsDeletingItTouchesNoClosedDriver) {
  ScriptDriver drv;
  Ended ended;
  std::atomic<int> gate{0};
  auto* c = new HeldConnection(&drv.head, noxManager, &ended, &gate);
  ASSERT_GT(c->start(), 0);
  ASSERT_TRUE(drv.waitFor([&] { return ended.preParsed.load() == 1; }));
  drv.end();
  ASSERT_TRUE(drv.waitFor([&] { return gate.load() == 1; }));  // closed, being deleted
  EXPECT_EQ(drv.closes, 1);
  std::atomic<int> stopResult{99};
  // The base's Stop(), as the servers reach it; no virtual call on an object being deleted.
  std::thread stopper([&] { stopResult = c->NoxRemoteConnection::Stop(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  gate.store(2);
  stopper.join();
  EXPECT_EQ(stopResult.load(), 0);
  EXPECT_EQ(drv.terminates, 0) << "no control on the closed driver";
  EXPECT_TRUE(waitDestroyed(ended));
}

// What the task had done when it told of its end.
struct EndingSeen {
  std::atomic<int> closes{-1};
  std::atomic<int> destroyed{-1};
};

class EndingConnection : public TestConnection {
 public:
  EndingConnection(ScriptDriver* driver, NoxManager* manager, Ended* ended, EndingSeen* seen)
      : TestConnection(&driver->head, manager, ended, false),
        driver_(driver),
        ended_(ended),
        seen_(seen) {}

 protected:
  void TaskEnding() override {
    {
      std::lock_guard<std::mutex> lock(driver_->m);
      seen_->closes = driver_->closes;
    }
    seen_->destroyed = ended_->destroyed.load();
  }

 private:
  ScriptDriver* driver_;
  Ended* ended_;
  EndingSeen* seen_;
};

TEST_F(RemoteTest, AStopRequestTakenBeforeTheConnectionEndsByItselfCompletesAfterItIsGone) {
  ScriptDriver drv;
  Ended ended;
  EndingSeen seen;
  auto* c = new EndingConnection(&drv, noxManager, &ended, &seen);
  ASSERT_GT(c->start(), 0);
  ASSERT_TRUE(drv.waitFor([&] { return ended.preParsed.load() == 1; }));
  const NoxRemoteConnection::StopRequest request = c->RequestStop();
  drv.end();  // the stream ends by itself before the stop goes on
  ASSERT_TRUE(waitDestroyed(ended));
  EXPECT_EQ(seen.closes.load(), 1) << "the end is told after the driver's close";
  EXPECT_EQ(seen.destroyed.load(), 0) << "and before the object is deleted";
  const auto start = Clock::now();
  EXPECT_EQ(request.Stop(), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(drv.terminates, 0) << "no control on the closed driver";
  EXPECT_EQ(NoxRemoteConnection::StopRequest().Stop(), 0) << "an empty request";
}

TEST_F(RemoteTest, StopOfAConnectionThatNeverLetsGoReturnsAfterItsTimeOut) {
  ScriptDriver drv;
  drv.ignoreTerminate = true;
  Ended ended;
  NoxRemoteConnection::setStopTimeoutTicks(sysClkRateGet() / 5);
  auto* c = new TestConnection(&drv.head, noxManager, &ended);
  ASSERT_TRUE(drv.waitFor([&] { return ended.preParsed.load() == 1; }));
  const auto start = Clock::now();
  EXPECT_EQ(c->Stop(), -1);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::seconds(3));
  EXPECT_EQ(ended.destroyed.load(), 0);
  // The stream ends later: the task still cleans up, with the stopper long gone.
  drv.end();
  ASSERT_TRUE(waitDestroyed(ended));
  EXPECT_EQ(drv.closes, 1);
}

TEST(RemoteChainTest, AChainThatFailsToOpenCleansUpAndReleasesAWaitingStop) {
  TestHardware hw;
  wipeSave();
  // No evaluator table: the chain cannot be opened.
  auto* m = new NoxManager(&inst_shr, &inst_hihr, &inst_istate, nullptr, &testtables::rl, nullptr,
                           &testtables::mcat, nullptr, nullptr, nullptr);
  TestLogCapture log;
  ScriptDriver drv;
  Ended ended;
  auto* c = new TestConnection(&drv.head, m, &ended, false);
  std::atomic<int> stopResult{99};
  std::thread stopper([&] { stopResult = c->Stop(); });
  ASSERT_TRUE(drv.waitFor([&] { return drv.terminates == 1; }));
  const auto start = Clock::now();
  const int tid = c->start();
  ASSERT_GT(tid, 0);
  stopper.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(stopResult.load(), 0);
  EXPECT_EQ(ended.destroyed.load(), 1);
  EXPECT_EQ(ended.preParsed.load(), 0);  // it never parsed
  EXPECT_EQ(drv.closes, 1);
  EXPECT_TRUE(log.has("NoxManager::OpenScpiModules(): se_open() failed."));
  delete m;
}

TEST_F(RemoteTest, TracingSwitchReachesOpenConnectionsAndASecondCallIsANoOp) {
  ScriptDriver drv;
  Ended ended;
  auto* c = new TestConnection(&drv.head, noxManager, &ended);
  ASSERT_TRUE(drv.waitFor([&] { return ended.preParsed.load() == 1; }));
  {
    TestLogCapture log;
    drv.feed("DISP:ENAB 1^");
    ASSERT_TRUE(drv.waitFor([&] { return drv.input.empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // time to trace, were it on
    EXPECT_FALSE(log.has("DISP:ENAB 1"));  // off at start: recorded, not traced
  }
  noxManager->ScpiDebugCtrl(true);
  noxManager->ScpiDebugCtrl(true);
  {
    TestLogCapture log;
    drv.feed("DISP:ENAB 1^");
    EXPECT_TRUE(drv.waitFor([&] { return log.has("DISP:ENAB 1"); })) << log.text();
  }
  noxManager->ScpiDebugCtrl(false);
  EXPECT_EQ(c->Stop(), 0);
}

TEST(RemoteBaseTest, NotificationTrampolinesReachTheConnectionAndRemoteIsBitSeven) {
  Ended ended;
  ScriptDriver drv;
  auto* c = new TestConnection(&drv.head, nullptr, &ended, false);
  EXPECT_STREQ(c->ConnectionName(), "Sockets");
  EXPECT_EQ(c->GetConnType(), ConnSockets);
  EXPECT_EQ(c->TeeIndex(), 4);
  const struct {
    int32_t status;
    int32_t remote;
  } cases[] = {{0x80, 1}, {0x7F, 0}, {0x180, 1}, {0, 0}};
  for (const auto& k : cases) {
    NoxRemoteConnection::RLC_Notify(k.status, c);
    EXPECT_EQ(c->Remote(), k.remote) << k.status;
  }
  // Without a manager the task cannot open a chain: it ends and deletes the connection.
  EXPECT_EQ(NoxRemoteConnection::Handle_Connection(reinterpret_cast<_Vx_usr_arg_t>(c), 0, 0, 0,
                                                   0, 0, 0, 0, 0, 0),
            -1);
  EXPECT_EQ(ended.destroyed.load(), 1);
  EXPECT_EQ(drv.closes, 1);
}

}  // namespace
