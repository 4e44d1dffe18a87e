// The OS layer: named sharing and reference counts, time-outs in milliseconds, recursive
// mutexes, counting semaphores, collapsing events, threads.
#include "src/oslayer/oslayer.h"

#include "platform/tasks.h"
#include "platform/tests/kernel_fixture.h"

#include <atomic>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_asserts;
void recordAssert(const char* expr, const char*, int32_t) { g_asserts.push_back(expr); }

class OsLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    freshPlatform();
    g_asserts.clear();
    previous_ = inet_setAssertHandler(recordAssert);
  }
  void TearDown() override {
    inet_setAssertHandler(previous_);
    EXPECT_TRUE(g_asserts.empty()) << g_asserts.front();
  }
  inet_AssertHandler previous_ = nullptr;
};

TEST_F(OsLayer, CalculateTicksAtHundredTicksPerSecond) {
  ASSERT_EQ(100, sysClkRateGet());
  struct Row { int32_t ms, ticks; };
  const Row rows[] = {{0, 0},       {-1, -1},         {1, 1},           {10, 2},
                      {15, 2},      {1000, 101},      {10000, 1001},    {3600000, 360001},
                      {10000000, 1000001}, {10000001, 1000000}, {2000000000, 1000000}};
  for (const Row& r : rows) EXPECT_EQ(r.ticks, calculateTicks(r.ms)) << r.ms;
}

TEST_F(OsLayer, CalculateTicksAtFastClockKeepsLongTimeOuts) {
  ASSERT_EQ(OK, sysClkRateSet(1000));
  struct Row { int32_t ms, ticks; };
  const Row rows[] = {{1, 2},                {3600000, 3600001}, {10000000, 10000001},
                      {10000001, 10000000}};
  for (const Row& r : rows) EXPECT_EQ(r.ticks, calculateTicks(r.ms)) << r.ms;
  ASSERT_EQ(OK, sysClkRateSet(100));
}

TEST_F(OsLayer, NamedMutexIsSharedAndDeletedWithLastClose) {
  const int32_t live = inet_liveMutexCount();
  int32_t err = -1;
  inet_MutexHandle a = inet_createMutex("A", &err);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(0, err);
  inet_MutexHandle b = inet_createMutex("A", &err);
  EXPECT_EQ(a, b);
  inet_MutexHandle other = inet_createMutex("a", &err);  // names are case-sensitive
  EXPECT_NE(a, other);
  EXPECT_EQ(live + 2, inet_liveMutexCount());
  EXPECT_EQ(0, inet_closeMutex(a));
  EXPECT_EQ(0, inet_lockMutex(b, 10));  // still usable after one close
  EXPECT_EQ(0, inet_unlockMutex(b));
  EXPECT_EQ(0, inet_closeMutex(b));
  EXPECT_EQ(0, inet_closeMutex(other));
  EXPECT_EQ(live, inet_liveMutexCount());
}

TEST_F(OsLayer, AnonymousCreatesAreDistinct) {
  int32_t err = -1;
  inet_MutexHandle m1 = inet_createMutex(nullptr, &err), m2 = inet_createMutex(nullptr, &err);
  inet_SemaphoreHandle s1 = inet_createSemaphore(0, 1, nullptr, &err);
  inet_SemaphoreHandle s2 = inet_createSemaphore(0, 1, nullptr, &err);
  inet_EventHandle e1 = inet_createEvent(nullptr, &err), e2 = inet_createEvent(nullptr, &err);
  EXPECT_NE(m1, m2);
  EXPECT_NE(s1, s2);
  EXPECT_NE(e1, e2);
  for (auto m : {m1, m2}) EXPECT_EQ(0, inet_closeMutex(m));
  for (auto s : {s1, s2}) EXPECT_EQ(0, inet_closeSemaphore(s));
  for (auto e : {e1, e2}) EXPECT_EQ(0, inet_closeEvent(e));
}

TEST_F(OsLayer, SemaphoreFoundByNameKeepsItsCount) {
  int32_t err = -1;
  inet_SemaphoreHandle s = inet_createSemaphore(1, 32, "S", &err);
  inet_SemaphoreHandle again = inet_createSemaphore(5, 32, "S", &err);
  ASSERT_EQ(s, again);
  EXPECT_EQ(0, inet_waitSemaphore(s, 10));
  EXPECT_EQ(15, inet_waitSemaphore(s, 10));  // the 5 was ignored
  inet_closeSemaphore(s);
  inet_closeSemaphore(s);
}

TEST_F(OsLayer, MutexIsRecursiveAndOnlyItsOwnerUnlocks) {
  int32_t err = -1;
  inet_MutexHandle m = inet_createMutex(nullptr, &err);
  ASSERT_EQ(0, inet_lockMutex(m, 0));
  ASSERT_EQ(0, inet_lockMutex(m, 0));
  std::atomic<int> other{-1};
  auto tryLock = [&] {
    other = -1;
    const int tid = taskSpawnFn("tTry", 100, 0, 8192, [&] {
      other = inet_lockMutex(m, 1);
      if (other == 0) inet_unlockMutex(m);
    });
    taskWaitEnd(tid, 200);
  };
  // Someone else's unlock is refused without a report.
  int32_t foreignUnlock = 0;
  const int tid = taskSpawnFn("tForeign", 100, 0, 8192, [&] { foreignUnlock = inet_unlockMutex(m); });
  taskWaitEnd(tid, 200);
  EXPECT_EQ(17, foreignUnlock);
  EXPECT_EQ(0, inet_unlockMutex(m));
  tryLock();
  EXPECT_EQ(15, other.load());  // still held once
  EXPECT_EQ(0, inet_unlockMutex(m));
  tryLock();
  EXPECT_EQ(0, other.load());
  EXPECT_EQ(17, inet_unlockMutex(m));  // not held any more
  inet_closeMutex(m);
}

TEST_F(OsLayer, WaitTimeOutsInMilliseconds) {
  int32_t err = -1;
  inet_SemaphoreHandle s = inet_createSemaphore(0, 1, nullptr, &err);
  EXPECT_LE(shortestTicks([&] { EXPECT_EQ(15, inet_waitSemaphore(s, 1)); }, 3), 3u);  // one tick
  EXPECT_LE(shortestTicks([&] {
              const ULONG t0 = tickGet();
              EXPECT_EQ(15, inet_waitSemaphore(s, 150));  // 16 ticks
              EXPECT_GE(tickGet() - t0, 15u);
            }, 25),
            25u);
  // 0 and negative wait without limit: released from another task after a while.
  for (int32_t forever : {0, -5}) {
    const int tid = taskSpawnFn("tRel", 100, 0, 8192, [&] {
      taskDelay(5);
      inet_releaseSemaphore(s, 1);
    });
    EXPECT_EQ(0, inet_waitSemaphore(s, forever)) << forever;
    taskWaitEnd(tid, 200);
  }
  inet_closeSemaphore(s);
}

TEST_F(OsLayer, ReleaseCountGivesThatManyUnits) {
  int32_t err = -1;
  inet_SemaphoreHandle s = inet_createSemaphore(0, 32767, nullptr, &err);
  EXPECT_EQ(0, inet_releaseSemaphore(s, 0));
  EXPECT_EQ(15, inet_waitSemaphore(s, 1));
  EXPECT_EQ(0, inet_releaseSemaphore(s, 3));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0, inet_waitSemaphore(s, 1)) << i;
  EXPECT_EQ(15, inet_waitSemaphore(s, 1));
  inet_closeSemaphore(s);
}

TEST_F(OsLayer, EventSetsCollapseAndOneWaitConsumesThem) {
  int32_t err = -1;
  inet_EventHandle e = inet_createEvent("E", &err);
  EXPECT_EQ(0, inet_testEvent(e));
  EXPECT_EQ(0, inet_setEvent(e));
  EXPECT_EQ(0, inet_setEvent(e));
  EXPECT_EQ(0, inet_waitEvent(e, 10));
  EXPECT_EQ(15, inet_waitEvent(e, 10));
  EXPECT_EQ(0, inet_testEvent(e));
  inet_setEvent(e);
  inet_testEvent(e);  // set: a consistency failure
  ASSERT_EQ(1u, g_asserts.size());
  EXPECT_EQ("eventHandle->signaled==0", g_asserts[0]);
  g_asserts.clear();
  inet_closeEvent(e);
}

TEST_F(OsLayer, EventWakesWaiterInAnotherTask) {
  int32_t err = -1;
  inet_EventHandle e = inet_createEvent(nullptr, &err);
  std::atomic<int32_t> result{-1};
  const int tid = taskSpawnFn("tWaitEv", 100, 0, 8192, [&] { result = inet_waitEvent(e, 5000); });
  taskDelay(3);
  EXPECT_EQ(0, inet_setEvent(e));
  EXPECT_EQ(OK, taskWaitEnd(tid, 200));
  EXPECT_EQ(0, result.load());
  inet_closeEvent(e);
}

// Opening a name again changes its use count while another task waits on the object and checks
// that count (the ThreadSanitizer build sees a race if the two are not synchronised).
TEST_F(OsLayer, OpeningANameAgainWhileAnotherTaskWaitsOnIt) {
  int32_t err = -1;
  inet_EventHandle e = inet_createEvent("osl_shared_event", &err);
  inet_MutexHandle m = inet_createMutex("osl_shared_mutex", &err);
  std::atomic<bool> stop{false};
  std::atomic<int32_t> woken{0};
  const int tid = taskSpawnFn("tWaitEv", 100, 0, 8192, [&] {
    while (!stop) {
      if (inet_waitEvent(e, 20) == 0) ++woken;
      inet_lockMutex(m, 0);
      inet_unlockMutex(m);
    }
  });
  // Twenty openings at the least, and on until the waiter has been woken once (a loaded host may
  // start it late).
  for (int i = 0; i < 20 || (woken.load() == 0 && i < 3000); ++i) {
    inet_EventHandle again = inet_createEvent("osl_shared_event", &err);
    inet_MutexHandle mutexAgain = inet_createMutex("osl_shared_mutex", &err);
    EXPECT_EQ(again, e);
    EXPECT_EQ(mutexAgain, m);
    inet_setEvent(again);
    inet_closeMutex(mutexAgain);
    inet_closeEvent(again);
    taskDelay(1);
  }
  stop = true;
  EXPECT_EQ(OK, taskWaitEnd(tid, 2000));
  EXPECT_GT(woken.load(), 0);
  inet_closeMutex(m);
  inet_closeEvent(e);
}

std::atomic<int> g_threadRan{0};
void threadBody(_Vx_usr_arg_t word) { g_threadRan = static_cast<int>(word); }

TEST_F(OsLayer, ThreadRunsRoutineAtDeltaAndRefusesBadPriority) {
  int prio = 0;
  taskPriorityGet(0, &prio);
  g_threadRan = 0;
  const inet_ThreadHandle t = inet_createThread(threadBody, 42, 3, 30000);
  ASSERT_NE(0, t);
  EXPECT_TRUE(eventually([] { return g_threadRan.load() == 42; }));
  EXPECT_TRUE(eventually([&] { return inet_isThreadAlive(t) == 0; }));
  EXPECT_EQ(0, inet_closeThreadHandle(t));
  EXPECT_EQ(0, inet_isThreadAlive(0));
  EXPECT_EQ(0, inet_createThread(threadBody, 1, 256 - prio, 8192));
  EXPECT_EQ(0, inet_createThread(threadBody, 1, -prio - 1, 8192));
}

TEST_F(OsLayer, SleepYieldsOrDelaysTicks) {
  EXPECT_LE(shortestTicks([] {
              inet_sleep(0);
              inet_sleep(-1);
            }, 5),
            5u) << "a yield, not a delay";
  const ULONG t0 = tickGet();
  inet_sleep(15);  // 2 ticks
  EXPECT_GE(tickGet() - t0, 2u);
}

TEST_F(OsLayer, AccessChecksLookOnlyAtThePointer) {
  char b[1] = {0};
  EXPECT_EQ(0, inet_validReadAccess(b, -5));
  EXPECT_EQ(0, inet_validWriteAccess(b, 1 << 30));
  inet_validReadAccess(nullptr, 1);
  ASSERT_EQ(1u, g_asserts.size());
  EXPECT_EQ("readBuf != NULL", g_asserts[0]);
  g_asserts.clear();
}

}  // namespace
