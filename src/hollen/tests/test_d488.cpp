// The device-level 488 layer: its sessions, locks and event queues on the LAN instrument, and
// message exchange with a real SCPI connection task of the instrument manager.
#include "src/hollen/d488.h"
#include "src/noxdrv/tests/lan_connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

namespace {

using namespace std::chrono_literals;

// Guards both lists below, as the hooks that fill them can be called from driver and connection
// threads as well as from the test.
std::mutex g_lock;
std::vector<std::string> g_asserts;
std::vector<std::string> g_log;

// Failed driver assertions are collected instead of acted on; TearDown then fails the test if
// there are any.
void recordAssert(const char* expr, const char*, int32_t) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_asserts.push_back(expr);
}
void recordLog(int32_t code, const char* text) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_log.push_back(std::to_string(code) + " " + text);
}

// Polls every 2 ms and tests the condition before the clock, so it is checked at least once. The
// condition must do its own locking.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

struct Session {
  int32_t interface = -1;
  int32_t index = -1;
  // Goes into d488_open as the wanted address and comes back as the one assigned.
  int32_t address = -1;
};

// d488 over an opened LAN instrument driver, without a parser.
class D488Test : public ::testing::Test {
 protected:
  void SetUp() override {
    g_asserts.clear();
    g_log.clear();
    previous_ = inet_setAssertHandler(recordAssert);
    d488_setPutlog(recordLog);
    mm = os_memMgrOpen();
    // The live object counts are taken after the memory manager is open and before the driver is,
    // so TearDown can show that driver and sessions gave everything back.
    mutexes = inet_liveMutexCount();
    events = inet_liveEventCount();
    semaphores = inet_liveSemaphoreCount();
  }
  void TearDown() override {
    // Sessions are closed newest first, and before the driver they run on.
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it)
      EXPECT_EQ(d488_close(it->interface, it->index), 0);
    closeDriver();
    // With the sessions and the driver closed, no server slot may stay in use and the shared mutex
    // must be gone.
    for (D488_Server* s : d488_globals->slots) EXPECT_EQ(s, nullptr);
    EXPECT_EQ(g_DisableRestoreMutex.load(), nullptr);
    EXPECT_EQ(inet_liveMutexCount(), mutexes);
    EXPECT_EQ(inet_liveEventCount(), events);
    EXPECT_EQ(inet_liveSemaphoreCount(), semaphores);
    inet_setReadBytesRoutine(nullptr);
    inet_setBusSignalRoutine(nullptr);
    d488_setPutlog(nullptr);
    mm->close(mm);
    inet_setAssertHandler(previous_);
    // The streamed front() is evaluated only when the expectation fails, so it is not reached on
    // an empty list.
    EXPECT_TRUE(g_asserts.empty()) << g_asserts.front();
  }
  // Virtual because D488ChainTest leaves closing the driver to its connection task. Clearing h
  // prevents a second close.
  virtual void closeDriver() {
    if (h != nullptr) inet_close(&h->head);
    h = nullptr;
  }
  void openDriver(int16_t maxLinks = 8) {
    int32_t error = -1;
    h = inet_open("inst0", 8, "qxib7", 7, 13, 1024, 2048, maxLinks, mm, nullptr, nullptr, &error);
    ASSERT_NE(h, nullptr);
    e = h->entry;
  }
  // A successful open is recorded so that TearDown closes it. A refused one is not, which lets
  // tests try bad addresses without cleaning up.
  int32_t open(const char* name, int32_t address, Session* s, int32_t controller = 21) {
    s->address = address;
    const int32_t r = d488_open(&s->interface, &s->index, name, controller, &s->address);
    if (r == 0) sessions.push_back(*s);
    return r;
  }
  Session open(const char* name, int32_t address = -1) {
    Session s;
    EXPECT_EQ(open(name, address, &s), 0);
    return s;
  }
  void close(const Session& s) {
    // Taken off the list first, so TearDown does not close the same session again.
    std::erase_if(sessions, [&](const Session& o) { return o.index == s.index; });
    EXPECT_EQ(d488_close(s.interface, s.index), 0);
  }
  // Builds a fresh block for each call. Results come back through out, which is filled even when
  // the call fails.
  int32_t ioctl(const Session& s, int32_t code, int32_t timeout = 1000, uint32_t flags = 0,
                uint8_t data = 0, D488_IoBlock* out = nullptr) {
    D488_IoBlock b{timeout, flags, data, nullptr, 0};
    const int32_t r = d488_ioctl(s.interface, s.index, code, &b);
    if (out) *out = b;
    return r;
  }
  QxibEmulBus* bus() { return static_cast<QxibEmulBus*>(e->busRecord); }

  MemMgr* mm = nullptr;
  InetHandle* h = nullptr;
  InetDriverEntry* e = nullptr;
  std::vector<Session> sessions;
  int32_t mutexes = 0, events = 0, semaphores = 0;
  inet_AssertHandler previous_ = nullptr;
};

// Covers an unknown interface and then 31 as controller and as device address. Each refusal must
// give its own code and one log line that starts with that code.
TEST_F(D488Test, OpenFailuresAreLoggedAndMapped) {
  openDriver();
  Session s;
  EXPECT_EQ(open("qxib9", -1, &s), VI_DEVICE_NOT_ACTIVE);
  EXPECT_EQ(open("qxib7", -1, &s, 31), VI_BAD_ADDRESS);
  EXPECT_EQ(open("qxib7", 31, &s), VI_BAD_ADDRESS);
  std::lock_guard<std::mutex> hold(g_lock);
  EXPECT_EQ(g_log, (std::vector<std::string>{"20 Open(qxib9) internal error 21",
                                             "21 Open(qxib7) error: Parameter Error",
                                             "21 Open(qxib7) error: Parameter Error"}));
}

TEST_F(D488Test, TheInstrumentSessionTakesAddress32AndTheSlotsRunOutAfter32) {
  // A link limit of 40 lies above the 32 session slots, so it is the slots that run out.
  openDriver(40);
  Session inst = open("inst0");
  EXPECT_EQ(inst.address, D488_ADDRESS_INSTRUMENT);
  // Starts at 1 because the instrument session already has a slot: 1 + 31 = 32.
  for (int i = 1; i < D488_MAX_SESSIONS; ++i) open("qxib7", 13);
  Session extra;
  EXPECT_EQ(open("qxib7", 13, &extra), VI_OUT_OF_RESOURCES);
  EXPECT_EQ(e->linkCount, 32u);  // the refused open left no link behind
  EXPECT_EQ(d488_close(inst.interface, 40), 0);  // an empty slot: nothing happens
  D488_IoBlock b{};
  EXPECT_EQ(d488_ioctl(inst.interface, 40, D488_BEGIN_IO, &b), VI_BAD_SESSION);
}

TEST_F(D488Test, AnExplicitInterfaceLockHoldsOffOtherSessions) {
  openDriver();
  Session a = open("qxib7");
  Session b = open("qxib7");
  EXPECT_EQ(ioctl(a, D488_LOCK), 0);
  // Without D488_FLAG_WAIT_LOCK a held lock is refused at once; with it the call waits and ends in
  // VI_TIMEOUT.
  EXPECT_EQ(ioctl(b, D488_BEGIN_IO), VI_LOCKED);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(ioctl(b, D488_BEGIN_IO, 60, D488_FLAG_WAIT_LOCK), VI_TIMEOUT);
  // Compares with 50 ms for a timeout of 60, which leaves room for clock granularity while still
  // proving that the call waited.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 50ms);
  EXPECT_EQ(ioctl(b, D488_UNLOCK), VI_NOT_LOCKED);
  // The holder's own I/O nests in its lock.
  EXPECT_EQ(ioctl(a, D488_BEGIN_IO), 0);
  EXPECT_EQ(ioctl(a, D488_END_IO), 0);
  EXPECT_EQ(ioctl(a, D488_UNLOCK), 0);
  EXPECT_EQ(ioctl(b, D488_BEGIN_IO), 0);
  EXPECT_EQ(ioctl(b, D488_END_IO), 0);
}

TEST_F(D488Test, NestedLocksNeedAsManyUnlocksAndPassToTheWaiterAtTheLast) {
  openDriver();
  Session a = open("qxib7");
  Session b = open("qxib7");
  EXPECT_EQ(ioctl(a, D488_LOCK), 0);
  EXPECT_EQ(ioctl(a, D488_LOCK), 0);
  // -1 means that the waiter has not returned; it becomes the result of its lock call.
  std::atomic<int32_t> waited{-1};
  std::thread waiter([&] { waited = ioctl(b, D488_LOCK, 5000, D488_FLAG_WAIT_LOCK); });
  EXPECT_EQ(ioctl(a, D488_UNLOCK), 0);
  // Gives the waiter time to get through wrongly after the first of two unlocks.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(waited.load(), -1);  // still nested
  EXPECT_EQ(ioctl(a, D488_UNLOCK), 0);
  waiter.join();
  EXPECT_EQ(waited.load(), 0);
  EXPECT_EQ(ioctl(a, D488_BEGIN_IO), VI_LOCKED);
  // The lock belongs to the session, not to a thread: the waiter thread obtained it and the main
  // thread releases it.
  EXPECT_EQ(ioctl(b, D488_UNLOCK), 0);
}

TEST_F(D488Test, ClosingAHolderReleasesEveryLevelAndLeavesTheControllerInStandby) {
  openDriver();
  Session a = open("qxib7");
  Session b = open("qxib7");
  EXPECT_EQ(ioctl(a, D488_LOCK), 0);
  EXPECT_EQ(ioctl(a, D488_LOCK), 0);
  EXPECT_EQ(ioctl(a, D488_ATN, 1000, 0, 1), 0);
  // Shows that ATN really is asserted before the close, without which the check after it would
  // prove nothing.
  EXPECT_NE(bus()->controllerSide.addressStatus & QX_AS_ATN, 0);
  close(a);
  EXPECT_EQ(bus()->controllerSide.addressStatus & QX_AS_ATN, 0);
  // One close had to release both lock levels, or this would return VI_LOCKED.
  EXPECT_EQ(ioctl(b, D488_BEGIN_IO), 0);
  EXPECT_EQ(ioctl(b, D488_END_IO), 0);
}

TEST_F(D488Test, CodesForTheOtherKindOfSessionAreRefused) {
  openDriver();
  Session intf = open("qxib7");
  Session dev = open("qxib7", 13);
  EXPECT_EQ(ioctl(intf, D488_SERIAL_POLL), DRVR_ERR_NOT_SUPPORTED);
  EXPECT_EQ(ioctl(dev, D488_LOCKOUT), DRVR_ERR_NOT_SUPPORTED);
  // Control can be passed to 13, while 31 is refused as out of range.
  EXPECT_EQ(ioctl(intf, D488_PASS_CONTROL, 1000, 0, 31), VI_PARAMETER);
  EXPECT_EQ(ioctl(intf, D488_PASS_CONTROL, 1000, 0, 13), 0);
  D488_IoBlock b{};
  // The timeout argument carries the status selector here: 8 returns the controller address 21
  // given to open, 5 returns 1, and 10 is out of range.
  EXPECT_EQ(ioctl(intf, D488_BUS_STATUS, 8, 0, 0, &b), 0);
  EXPECT_EQ(b.timeoutOrResult, 21);
  EXPECT_EQ(ioctl(intf, D488_BUS_STATUS, 5, 0, 0, &b), 0);
  EXPECT_EQ(b.timeoutOrResult, 1);
  EXPECT_EQ(ioctl(intf, D488_BUS_STATUS, 10), VI_PARAMETER);
  EXPECT_EQ(ioctl(intf, 99), VI_BAD_SESSION);
  // A read of nothing touches no bus.
  ASSERT_EQ(ioctl(dev, D488_BEGIN_IO), 0);
  EXPECT_EQ(d488_read(dev.interface, dev.index, nullptr, 0), 0);
  D488_IoBlock out{};
  EXPECT_EQ(ioctl(dev, D488_END_IO, 0, 0, 0, &out), 0);
  EXPECT_EQ(out.timeoutOrResult, 0);
  // Reason 1 means that the requested count was reached, which a read of zero bytes does at once.
  EXPECT_EQ(out.flagsOrReason, 1u);
}

TEST_F(D488Test, ANinthPendingEventIsDroppedAndAStopEndsTheWait) {
  openDriver();
  Session dev = open("qxib7", 13);
  EXPECT_EQ(ioctl(dev, D488_CALLBACKS, 0, 0, 1), 0);
  EXPECT_EQ(ioctl(dev, D488_CALLBACKS, 0, 0, 1), 0);  // already registered counts as done
  EXPECT_EQ(ioctl(dev, D488_EVENT_MASK, 0, 0, 0xFF), 0);
  inet_sen_set(&h->head, INET_STB_MAV);
  D488_PerOpen* p = d488_globals->slots[dev.interface]->sessions[dev.index];
  auto pending = [&] {
    // Reads the queue length under the driver's shared mutex, because events are added from
    // another thread.
    inet_lockMutex(g_DisableRestoreMutex.load(), 0);
    const int32_t n = p->eventCount;
    inet_unlockMutex(g_DisableRestoreMutex.load());
    return n;
  };
  for (int i = 1; i <= 9; ++i) {
    inet_spoll_set(&h->head, INET_STB_MAV);  // a new service request each time
    // Waiting for each event in turn keeps requests from merging. In round 9 the count is already
    // 8, so this returns at once and proves nothing about the ninth.
    ASSERT_TRUE(waitUntil([&] { return pending() == std::min(i, 8); })) << i;
    // Clearing the bit makes the next set a new service request.
    inet_spoll_clear(&h->head, INET_STB_MAV);
  }
  // Leaves time for a late ninth event to show up before the count is checked again.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(pending(), 8);
  D488_IoBlock b{};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(ioctl(dev, D488_WAIT_EVENT, 0, 0, 0, &b), 0);
    EXPECT_EQ(b.dataByte, 1);
  }
  // Code 3 queues the stop, so the next wait returns D488_EVENTS_STOPPED instead of blocking on
  // the drained queue.
  EXPECT_EQ(ioctl(dev, D488_CALLBACKS, 0, 0, 3), 0);
  EXPECT_EQ(ioctl(dev, D488_WAIT_EVENT, 0, 0, 0, &b), 0);
  EXPECT_EQ(b.dataByte, D488_EVENTS_STOPPED);
  EXPECT_EQ(ioctl(dev, D488_CALLBACKS, 0, 0, 2), 0);
}

// ---- with a real SCPI connection task on the driver ----

class D488ChainTest : public D488Test {
 protected:
  // Brings up the simulated board, then the manager, then the driver. The base SetUp runs after
  // NoxInit so that the manager's own objects are part of the counted baseline.
  void SetUp() override {
    wipeSave();
    sysClockConfigSet(SysClockConfig{});
    board = std::make_unique<sim::HostBoardIic>(sim::HostBoardIic::Settings{});
    ASSERT_EQ(board->map(), OK);
    ASSERT_EQ(iicLibInit(), 0);
    ASSERT_EQ(eepromLibInit(), 0);
    ASSERT_EQ(sysIICInit(), 0);
    ASSERT_TRUE(NoxInit());
    D488Test::SetUp();
    openDriver();
    connection = new LanConnection(&h->head, noxManager, &ended);
    ASSERT_GT(connection->start(), 0);
  }
  void closeDriver() override {
    // The connection task closes the driver when it stops.
    if (connection != nullptr) {
      EXPECT_EQ(connection->Stop(), 0);
    }
    // Waits for the task to report its end before the base TearDown compares object counts, since
    // the driver is closed on that task.
    EXPECT_TRUE(waitUntil([&] { return ended.load() == 1; }));
    connection = nullptr;
    h = nullptr;
  }
  void TearDown() override {
    // The base part runs first because it stops the connection task, which still uses the manager.
    // The board goes last, after the manager that was started on it.
    D488Test::TearDown();
    delete noxManager;
    // The globals are cleared so that nothing points at the deleted manager when the next test
    // calls NoxInit.
    noxManager = nullptr;
    istateHandle = nullptr;
    memMgrHandle = nullptr;
    hrScpiHandle = nullptr;
    board.reset();
  }
  // Sends the text as one message with D488_FLAG_END and returns the bytes taken. The result is
  // checked from the block that D488_END_IO fills in.
  int32_t write(const Session& s, const std::string& text, int32_t timeout = 5000) {
    EXPECT_EQ(ioctl(s, D488_BEGIN_IO, timeout, D488_FLAG_END), 0);
    const int32_t n = d488_write(s.interface, s.index, reinterpret_cast<const uint8_t*>(text.data()),
                                 static_cast<uint32_t>(text.size()));
    D488_IoBlock out{};
    EXPECT_EQ(ioctl(s, D488_END_IO, 0, 0, 0, &out), 0);
    EXPECT_EQ(out.timeoutOrResult, 0);
    return n;
  }
  std::string read(const Session& s, uint32_t* reason = nullptr) {
    // Ends at a newline, or after 256 bytes if none comes.
    EXPECT_EQ(ioctl(s, D488_BEGIN_IO, 5000, D488_FLAG_TERM, '\n'), 0);
    char buffer[256];
    const int32_t n = d488_read(s.interface, s.index, reinterpret_cast<uint8_t*>(buffer), 256);
    D488_IoBlock out{};
    EXPECT_EQ(ioctl(s, D488_END_IO, 0, 0, 0, &out), 0);
    EXPECT_EQ(out.timeoutOrResult, 0);
    if (reason) *reason = out.flagsOrReason;
    // A failed read of -1 gives an empty string instead of a huge length.
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  }

  TestHardware hw;
  std::unique_ptr<sim::HostBoardIic> board;
  LanConnection* connection = nullptr;
  std::atomic<int> ended{0};
};

// The third field may be anything without a comma. regex_match needs the whole answer to fit,
// including the final newline.
const std::regex kIdentity("Quantrel Technologies,Q7732A,[^,]*,A2\\.06\\.01\n");

TEST_F(D488ChainTest, IdentityQueryAndSerialPollOnTheInstrumentAndTheDeviceSessions) {
  Session inst = open("inst0");
  Session dev = open("qxib7", 13);
  EXPECT_EQ(inst.address, D488_ADDRESS_INSTRUMENT);
  for (const Session& s : {inst, dev}) {
    EXPECT_EQ(write(s, "*IDN?\n"), 6);
    uint32_t reason = 0;
    const std::string answer = read(s, &reason);
    EXPECT_TRUE(std::regex_match(answer, kIdentity)) << answer;
    EXPECT_EQ(reason, 2u | 4u);  // the termination character, with END on it
  }
  inet_sen_set(&h->head, INET_STB_MAV);
  EXPECT_EQ(write(dev, "*IDN?\n"), 6);
  // The parser answers on its own task, so the poll has to wait until the message-available bit is
  // set.
  ASSERT_TRUE(waitUntil([&] { return (inet_spoll_read(&h->head) & INET_STB_MAV) != 0; }));
  D488_IoBlock b{};
  EXPECT_EQ(ioctl(dev, D488_SERIAL_POLL, 1000, 0, 0, &b), 0);
  // The first poll shows the service request and clears it. The second still shows INET_STB_MAV,
  // as the answer has not been read, but no longer INET_STB_RQS.
  EXPECT_EQ(b.dataByte & (INET_STB_MAV | INET_STB_RQS), INET_STB_MAV | INET_STB_RQS);
  EXPECT_EQ(ioctl(dev, D488_SERIAL_POLL, 1000, 0, 0, &b), 0);
  EXPECT_EQ(b.dataByte & (INET_STB_MAV | INET_STB_RQS), INET_STB_MAV);
  EXPECT_TRUE(std::regex_match(read(dev), kIdentity));
}

TEST_F(D488ChainTest, AWriterAfterADeviceClearWaitsUntilTheParserHasReleasedIt) {
  Session inst = open("inst0");
  Session dev = open("qxib7", 13);
  EXPECT_EQ(ioctl(inst, D488_CLEAR, 1000), 0);
  // The clear holds the next operation of every link until the parser has taken LEX_DCAS.
  EXPECT_EQ(write(dev, "*IDN?\n"), 6);
  // Once the write has gone through, the pending clear must be used up.
  EXPECT_EQ(e->specialState.load(), INET_SPECIAL_NONE);
  EXPECT_TRUE(std::regex_match(read(dev), kIdentity));
}

TEST_F(D488ChainTest, TwoSessionsOnTwoTasksQueryAtOnce) {
  Session a = open("inst0");
  Session b = open("qxib7", 13);
  std::atomic<int> good{0};
  auto client = [&](Session s) {
    for (int i = 0; i < 5; ++i) {
      // One query and its answer under one interface lock, so the answers cannot cross.
      if (ioctl(s, D488_LOCK, 10000, D488_FLAG_WAIT_LOCK) != 0) return;
      // The begin and end steps inside write and read nest in the lock taken above, so the session
      // does not block itself.
      if (write(s, "*IDN?\n") == 6 && std::regex_match(read(s), kIdentity)) ++good;
      ioctl(s, D488_UNLOCK);
    }
  };
  std::thread ta(client, a), tb(client, b);
  ta.join();
  tb.join();
  // Two clients with five rounds each. A failed lock ends its client early and shows up as a
  // smaller sum.
  EXPECT_EQ(good.load(), 10);
}

}  // namespace
