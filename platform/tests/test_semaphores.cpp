#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/tests/kernel_fixture.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {

TEST(Semaphores, NoWaitOnEmptyBinaryFailsAtOnceAndSucceedsOnceAfterOneGive) {
  SEM_ID s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  ASSERT_NE(nullptr, s);
  EXPECT_LE(shortestTicks([&] {
              EXPECT_EQ(ERROR, semTake(s, NO_WAIT));
              EXPECT_EQ(S_objLib_OBJ_UNAVAILABLE, errnoGet());
            }, 1),
            1u);
  EXPECT_EQ(OK, semGive(s));
  EXPECT_EQ(OK, semGive(s));  // a binary semaphore does not count
  EXPECT_EQ(OK, semTake(s, NO_WAIT));
  EXPECT_EQ(ERROR, semTake(s, NO_WAIT));
  EXPECT_EQ(OK, semDelete(s));
}

TEST(Semaphores, CountingSemaphoreCountsGives) {
  SEM_ID s = semCCreate(SEM_Q_FIFO, 2);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(OK, semGive(s));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(OK, semTake(s, NO_WAIT)) << i;
  EXPECT_EQ(ERROR, semTake(s, NO_WAIT));
  EXPECT_EQ(nullptr, semCCreate(SEM_Q_FIFO, -1));
  semDelete(s);
}

TEST(Semaphores, MutexNeedsAsManyGivesAsTakesAndRefusesOtherGiver) {
  SEM_ID m = semMCreate(SEM_Q_PRIORITY | SEM_INVERSION_SAFE);
  ASSERT_NE(nullptr, m);
  ASSERT_EQ(OK, semTake(m, NO_WAIT));
  ASSERT_EQ(OK, semTake(m, NO_WAIT));

  std::atomic<int> step{0};
  std::atomic<int> otherGive{0}, otherErrno{0}, takeAfterOne{0}, takeAfterTwo{0};
  const int tid = taskSpawnFn("tOther", 100, 0, 0, [&] {
    otherGive = semGive(m);
    otherErrno = errnoGet();
    step = 1;
    while (step != 2) taskDelay(1);
    takeAfterOne = semTake(m, NO_WAIT);
    step = 3;
    while (step != 4) taskDelay(1);
    takeAfterTwo = semTake(m, 100);
    if (takeAfterTwo == OK) semGive(m);
    step = 5;
  });
  ASSERT_NE(ERROR, tid);
  ASSERT_TRUE(eventually([&] { return step == 1; }));
  EXPECT_EQ(ERROR, otherGive.load());
  EXPECT_EQ(S_semLib_INVALID_OPERATION, otherErrno.load());

  EXPECT_EQ(OK, semGive(m));
  step = 2;
  ASSERT_TRUE(eventually([&] { return step == 3; }));
  EXPECT_EQ(ERROR, takeAfterOne.load()) << "still held after one give of two takes";

  EXPECT_EQ(OK, semGive(m));
  step = 4;
  ASSERT_TRUE(eventually([&] { return step == 5; }));
  EXPECT_EQ(OK, takeAfterTwo.load());
  EXPECT_EQ(ERROR, semGive(m)) << "not the owner any more";
  EXPECT_EQ(S_semLib_INVALID_OPERATION, errnoGet());
  EXPECT_EQ(OK, taskWaitEnd(tid, 100));
  semDelete(m);
}

struct KindCase {
  const char* name;
  std::function<SEM_ID()> make;
};

TEST(Semaphores, DeleteWakesEveryWaiterWithErrorAndInvalidatesId) {
  const KindCase cases[] = {
      {"binary", [] { return semBCreate(SEM_Q_FIFO, SEM_EMPTY); }},
      {"counting", [] { return semCCreate(SEM_Q_PRIORITY, 0); }},
      {"mutex", [] {
         SEM_ID m = semMCreate(SEM_Q_FIFO);
         semTake(m, NO_WAIT);  // held by this thread, so the tasks wait
         return m;
       }},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    SEM_ID s = c.make();
    ASSERT_NE(nullptr, s);
    constexpr int kWaiters = 3;
    std::atomic<int> results[kWaiters];
    std::atomic<int> errors[kWaiters];
    int tids[kWaiters];
    for (int i = 0; i < kWaiters; ++i) {
      results[i] = 99;
      tids[i] = taskSpawnFn(nullptr, 100, 0, 0, [&, i] {
        results[i] = semTake(s, WAIT_FOREVER);
        errors[i] = errnoGet();
      });
      ASSERT_NE(ERROR, tids[i]);
    }
    ASSERT_TRUE(eventually([&] { return semWaiterCount(s) == kWaiters; }));
    EXPECT_EQ(OK, semDelete(s));
    for (int i = 0; i < kWaiters; ++i) {
      EXPECT_EQ(OK, taskWaitEnd(tids[i], 200));
      EXPECT_EQ(ERROR, results[i].load());
      EXPECT_EQ(S_objLib_OBJ_DELETED, errors[i].load());
    }
    EXPECT_EQ(ERROR, semGive(s));
    EXPECT_EQ(S_objLib_OBJ_ID_ERROR, errnoGet());
    EXPECT_EQ(ERROR, semTake(s, NO_WAIT));
    EXPECT_EQ(S_objLib_OBJ_ID_ERROR, errnoGet());
    EXPECT_EQ(ERROR, semDelete(s));
  }
}

TEST(Semaphores, WakeOrderFollowsQueueOption) {
  struct Case {
    int options;
    int priorities[4];
    int expected[4];  // waiter indices in the order they must be woken
  } cases[] = {
      {SEM_Q_FIFO, {50, 200, 10, 100}, {0, 1, 2, 3}},
      {SEM_Q_PRIORITY, {50, 200, 10, 50}, {2, 0, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    SEM_ID s = semBCreate(c.options, SEM_EMPTY);
    std::mutex m;
    std::vector<int> order;
    int tids[4];
    for (int i = 0; i < 4; ++i) {
      tids[i] = taskSpawnFn(nullptr, c.priorities[i], 0, 0, [&, i] {
        if (semTake(s, 500) == OK) {
          std::lock_guard<std::mutex> g(m);
          order.push_back(i);
        }
      });
      // Each waiter queues before the next is spawned.
      ASSERT_TRUE(eventually([&] { return semWaiterCount(s) == i + 1; }));
    }
    for (int i = 0; i < 4; ++i) {
      semGive(s);
      ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> g(m);
        return static_cast<int>(order.size()) == i + 1;
      }));
    }
    for (int t : tids) EXPECT_EQ(OK, taskWaitEnd(t, 100));
    EXPECT_EQ(std::vector<int>(c.expected, c.expected + 4), order);
    semDelete(s);
  }
}

TEST(Semaphores, TimeoutExpiresWithinTwoTicks) {
  SEM_ID s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  for (int timeout : {1, 5, 20}) {
    const ULONG bound = timeout + 2;
    const ULONG waited = shortestTicks([&] {
      const ULONG start = tickGet();
      EXPECT_EQ(ERROR, semTake(s, timeout));
      EXPECT_EQ(S_objLib_OBJ_TIMEOUT, errnoGet());
      EXPECT_GE(tickGet() - start + 1, static_cast<ULONG>(timeout)) << timeout;  // never early
    }, bound);
    EXPECT_LE(waited, bound) << timeout;
  }
  semDelete(s);
}

TEST(Semaphores, FlushWakesAllWaitersAndLeavesStateEmpty) {
  SEM_ID s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  std::atomic<int> woken{0};
  int tids[3];
  for (int& t : tids) {
    t = taskSpawnFn(nullptr, 100, 0, 0, [&] {
      if (semTake(s, 500) == OK) woken++;
    });
  }
  ASSERT_TRUE(eventually([&] { return semWaiterCount(s) == 3; }));
  EXPECT_EQ(OK, semFlush(s));
  for (int t : tids) EXPECT_EQ(OK, taskWaitEnd(t, 100));
  EXPECT_EQ(3, woken.load());
  EXPECT_EQ(ERROR, semTake(s, NO_WAIT));

  SEM_ID m = semMCreate(SEM_Q_FIFO);
  EXPECT_EQ(ERROR, semFlush(m));
  EXPECT_EQ(S_semLib_INVALID_OPERATION, errnoGet());
  semDelete(m);
  semDelete(s);
}

TEST(Semaphores, IdOfAnotherObjectKindIsRefused) {
  EXPECT_EQ(ERROR, semGive(reinterpret_cast<SEM_ID>(0x1234)));
  EXPECT_EQ(S_objLib_OBJ_ID_ERROR, errnoGet());
  EXPECT_EQ(ERROR, semWaiterCount(nullptr));
}

}  // namespace
