// OS wrapper: signals, nesting locks, time-outs and holders from the memory manager.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "framework/memmgr.h"
#include "framework/oswrap.h"

namespace {

// Counts the holders the wrapper takes and gives back.
struct CountingManager {
  MemMgr mm;
  int live = 0;
};
CountingManager* counting(MemMgr* m) { return reinterpret_cast<CountingManager*>(m); }

class OsWrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemMgr* base = os_memMgrOpen();
    cm.mm = *base;
    base->close(base);
    cm.mm.allocate = [](MemMgr* m, size_t n) {
      ++counting(m)->live;
      return malloc(n);
    };
    cm.mm.release = [](MemMgr* m, void* p) {
      --counting(m)->live;
      free(p);
    };
  }
  void TearDown() override { EXPECT_EQ(cm.live, 0); }
  CountingManager cm;
  MemMgr* mm() { return &cm.mm; }
};

TEST_F(OsWrapTest, SignalIsTakenOncePerSend) {
  Os_Signal* s = os_createSignal(mm(), "sig", 0);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(os_waitForSignal(s, 0));
  EXPECT_TRUE(os_getSignalNoWait(s));
  EXPECT_FALSE(os_sendSignal(s));
  EXPECT_FALSE(os_sendSignal(s));   // a binary signal does not count
  EXPECT_FALSE(os_waitForSignal(s, 0));
  EXPECT_TRUE(os_waitForSignal(s, 0));
  EXPECT_FALSE(os_sendSignal(s));
  EXPECT_FALSE(os_getSignalNoWait(s));
  EXPECT_FALSE(os_deleteSignal(mm(), s));
}

TEST_F(OsWrapTest, WaitTimesOutAfterItsTicks) {
  Os_Signal* s = os_createSignal(mm(), "sig", 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(os_waitForSignal(s, 5));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(45));
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  os_deleteSignal(mm(), s);
}

TEST_F(OsWrapTest, SignalWakesAWaitingTask) {
  Os_Signal* s = os_createSignal(mm(), "sig", 0);
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = os_waitForSignal(s, -1) ? 1 : 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(result.load(), -1);
  EXPECT_FALSE(os_sendSignal(s));
  waiter.join();
  EXPECT_EQ(result.load(), 0);
  os_deleteSignal(mm(), s);
}

TEST_F(OsWrapTest, LockNestsAndIsFreeAfterAsManyUnlocks) {
  Os_LockingSemaphore* l = os_createLockingSemaphore(mm(), "isLk");
  ASSERT_NE(l, nullptr);
  auto othersGetIt = [&] {
    bool got = false;
    std::thread other([&] {
      got = !os_lockSemaphoreTimeout(l, 0);
      if (got) os_unlockSemaphore(l);
    });
    other.join();
    return got;
  };
  EXPECT_FALSE(os_lockSemaphore(l));
  EXPECT_FALSE(os_lockSemaphoreTimeout(l, -1));
  EXPECT_FALSE(othersGetIt());
  EXPECT_FALSE(os_unlockSemaphore(l));
  EXPECT_FALSE(othersGetIt());
  EXPECT_FALSE(os_unlockSemaphore(l));
  EXPECT_TRUE(othersGetIt());
  EXPECT_FALSE(os_deleteSemaphore(mm(), l));
}

TEST_F(OsWrapTest, UnlockByATaskThatDoesNotHoldItFails) {
  Os_LockingSemaphore* l = os_createLockingSemaphore(mm(), "hihrLk");
  EXPECT_TRUE(os_unlockSemaphore(l));   // nobody holds it
  ASSERT_FALSE(os_lockSemaphore(l));
  bool refused = false;
  std::thread other([&] { refused = os_unlockSemaphore(l); });
  other.join();
  EXPECT_TRUE(refused);
  EXPECT_FALSE(os_unlockSemaphore(l));
  EXPECT_FALSE(os_deleteSemaphore(mm(), l));
}

TEST_F(OsWrapTest, LockTimeoutWaitsForTheHolder) {
  Os_LockingSemaphore* l = os_createLockingSemaphore(mm(), "lk");
  ASSERT_FALSE(os_lockSemaphore(l));
  bool timedOut = false;
  std::thread other([&] { timedOut = os_lockSemaphoreTimeout(l, 3); });
  other.join();
  EXPECT_TRUE(timedOut);
  os_unlockSemaphore(l);
  os_deleteSemaphore(mm(), l);
}

TEST_F(OsWrapTest, DeletingASignalWakesItsWaiterWithFailure) {
  Os_Signal* s = os_createSignal(mm(), "sig", 0);
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = os_waitForSignal(s, -1) ? 1 : 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The holder stays valid until the waiter has left it.
  SEM_ID sem = s->sem;
  EXPECT_EQ(semDelete(sem), OK);
  waiter.join();
  EXPECT_EQ(result.load(), 1);
  cm.mm.release(mm(), s);
}

TEST_F(OsWrapTest, CreationFailsCleanlyWithoutMemory) {
  MemMgr empty = cm.mm;
  empty.allocate = [](MemMgr*, size_t) -> void* { return nullptr; };
  EXPECT_EQ(os_createSignal(&empty, "s", 0), nullptr);
  EXPECT_EQ(os_createLockingSemaphore(&empty, "l"), nullptr);
  EXPECT_EQ(os_createSignal(nullptr, "s", 0), nullptr);
}

TEST(OsWrap, TicksAndDelay) {
  EXPECT_EQ(os_ticksPerSecond(), 100);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(os_delay(3));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
}

}  // namespace
