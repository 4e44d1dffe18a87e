#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/tests/kernel_fixture.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::atomic<long> argSum{0};
std::atomic<int> argTask{0};

int sumArgs(_Vx_usr_arg_t a1, _Vx_usr_arg_t a2, _Vx_usr_arg_t a3, _Vx_usr_arg_t a4,
            _Vx_usr_arg_t a5, _Vx_usr_arg_t a6, _Vx_usr_arg_t a7, _Vx_usr_arg_t a8,
            _Vx_usr_arg_t a9, _Vx_usr_arg_t a10) {
  // Weighted, so swapped arguments give another sum.
  argSum = a1 + 2 * a2 + 3 * a3 + 4 * a4 + 5 * a5 + 6 * a6 + 7 * a7 + 8 * a8 + 9 * a9 + 10 * a10;
  argTask = taskIdSelf();
  return 0;
}

TEST(Tasks, SpawnPassesTenArgumentsAndNamesTheTask) {
  const int tid = taskSpawn("tSum", 90, VX_FP_TASK, 8000, sumArgs, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
  ASSERT_NE(ERROR, tid);
  ASSERT_NE(0, tid);
  EXPECT_EQ(OK, taskWaitEnd(tid, 200));
  EXPECT_EQ(385, argSum.load());
  EXPECT_EQ(tid, argTask.load());
  EXPECT_EQ(ERROR, taskIdVerify(tid)) << "an ended task's id is invalid";
  EXPECT_EQ(S_objLib_OBJ_ID_ERROR, errnoGet());
  EXPECT_EQ(nullptr, taskName(tid));
}

TEST(Tasks, PriorityOutsideRangeIsRefused) {
  struct {
    int priority;
    bool ok;
  } cases[] = {{-1, false}, {0, true}, {255, true}, {256, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.priority);
    const int tid = taskSpawnFn("tPrio", c.priority, 0, 0, [] {});
    if (c.ok) {
      ASSERT_NE(ERROR, tid);
      EXPECT_EQ(OK, taskWaitEnd(tid, 100));
    } else {
      EXPECT_EQ(ERROR, tid);
      EXPECT_EQ(S_taskLib_ILLEGAL_PRIORITY, errnoGet());
    }
    EXPECT_EQ(c.ok ? OK : ERROR, taskPrioritySet(0, c.priority));
  }
}

TEST(Tasks, NamesIdsAndPrioritiesAreReported) {
  SEM_ID gate = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  const int tid = taskSpawnFn("tNamed", 120, 0, 0, [&] { semTake(gate, 500); });
  const int unnamed = taskSpawnFn(nullptr, 100, 0, 0, [&] { semTake(gate, 500); });
  ASSERT_NE(ERROR, unnamed);
  ASSERT_NE(nullptr, taskName(unnamed));
  EXPECT_EQ('t', taskName(unnamed)[0]);
  EXPECT_NE(std::string("tNamed"), taskName(unnamed));
  ASSERT_NE(ERROR, tid);
  EXPECT_STREQ("tNamed", taskName(tid));
  EXPECT_EQ(tid, taskNameToId("tNamed"));
  EXPECT_EQ(ERROR, taskNameToId("tNobody"));
  EXPECT_EQ(S_taskLib_NAME_NOT_FOUND, errnoGet());
  int prio = -1;
  EXPECT_EQ(OK, taskPriorityGet(tid, &prio));
  EXPECT_EQ(120, prio);
  EXPECT_EQ(OK, taskPrioritySet(tid, 30));
  EXPECT_EQ(OK, taskPriorityGet(tid, &prio));
  EXPECT_EQ(30, prio);
  EXPECT_EQ(OK, taskIdVerify(tid));
  ASSERT_TRUE(eventually([&] { return semWaiterCount(gate) == 2; }));
  semFlush(gate);
  EXPECT_EQ(OK, taskWaitEnd(tid, 100));
  EXPECT_EQ(OK, taskWaitEnd(unnamed, 100));
  semDelete(gate);
}

TEST(Tasks, HostThreadIsAdopted) {
  const int me = taskIdSelf();
  EXPECT_NE(0, me);
  EXPECT_EQ(OK, taskIdVerify(me));
  ASSERT_NE(nullptr, taskName(0));
  EXPECT_STREQ("tMain", taskName(0));
  EXPECT_EQ(std::string(taskName(0)), std::string(taskName(me)));
  std::atomic<int> hostId{0};
  std::string hostName;
  std::thread([&] {
    hostId = taskIdSelf();
    hostName = taskName(0);
  }).join();
  EXPECT_NE(me, hostId.load());
  EXPECT_EQ(0u, hostName.rfind("tHost", 0)) << hostName;
  EXPECT_EQ(ERROR, taskIdVerify(hostId)) << "unregistered when the thread ended";
  errnoSet(1234);
  EXPECT_EQ(1234, errnoGet());
  EXPECT_EQ(ERROR, taskRestart(0));
  EXPECT_EQ(S_taskLib_ILLEGAL_OPERATION, errnoGet());
}

TEST(Tasks, ErrnoIsPerTask) {
  errnoSet(7);
  std::atomic<int> seen{-1};
  const int tid = taskSpawnFn("tErr", 100, 0, 0, [&] {
    seen = errnoGet();
    errnoSet(99);
  });
  EXPECT_EQ(OK, taskWaitEnd(tid, 100));
  EXPECT_EQ(0, seen.load());
  EXPECT_EQ(7, errnoGet());
}

struct Witness {
  std::atomic<int>* count;
  ~Witness() { ++*count; }
};

TEST(Tasks, DeleteOfBlockedTaskUnwindsItAndWakesNothingElse) {
  SEM_ID never = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  std::atomic<int> destroyed{0};
  std::atomic<bool> returned{false};
  const int tid = taskSpawnFn("tVictim", 100, 0, 0, [&] {
    Witness w{&destroyed};
    semTake(never, WAIT_FOREVER);
    returned = true;
  });
  ASSERT_TRUE(eventually([&] { return semWaiterCount(never) == 1; }));
  EXPECT_EQ(OK, taskDelete(tid));
  EXPECT_EQ(ERROR, taskIdVerify(tid)) << "invalid at once";
  EXPECT_EQ(OK, taskWaitEnd(tid, 200));
  EXPECT_EQ(1, destroyed.load());
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(0, semWaiterCount(never));
  EXPECT_EQ(ERROR, taskDelete(tid));
  semDelete(never);
}

TEST(Tasks, SuspendAndResumeAnotherTask) {
  std::atomic<long> loops{0};
  std::atomic<bool> stop{false};
  const int tid = taskSpawnFn("tLoop", 100, 0, 0, [&] {
    while (!stop) {
      ++loops;
      taskDelay(0);
    }
  });
  ASSERT_TRUE(eventually([&] { return loops > 0; }));
  EXPECT_EQ(OK, taskSuspend(tid));
  EXPECT_TRUE(taskIsSuspended(tid));
  taskDelay(2);  // lets the task reach its next kernel call
  const long frozen = loops;
  taskDelay(5);
  EXPECT_EQ(frozen, loops.load());
  EXPECT_EQ(OK, taskResume(tid));
  EXPECT_FALSE(taskIsSuspended(tid));
  EXPECT_TRUE(eventually([&] { return loops > frozen; }));
  stop = true;
  EXPECT_EQ(OK, taskWaitEnd(tid, 100));
}

TEST(Tasks, SuspendSelfWaitsForResume) {
  std::atomic<int> phase{0};
  const int tid = taskSpawnFn("tSelfSusp", 100, 0, 0, [&] {
    phase = 1;
    taskSuspend(0);
    phase = 2;
  });
  ASSERT_TRUE(eventually([&] { return taskIsSuspended(tid) == TRUE; }));
  taskDelay(3);
  EXPECT_EQ(1, phase.load());
  taskResume(tid);
  EXPECT_EQ(OK, taskWaitEnd(tid, 100));
  EXPECT_EQ(2, phase.load());
}

TEST(Tasks, RestartOfSelfUnwindsAndRunsTheEntryAgain) {
  std::atomic<int> starts{0}, destroyed{0};
  const int tid = taskSpawnFn("tRestart", 100, 0, 0, [&] {
    Witness w{&destroyed};
    errnoSet(55);
    if (++starts < 3) taskRestart(0);
  });
  ASSERT_NE(ERROR, tid);
  EXPECT_EQ(OK, taskWaitEnd(tid, 200));
  EXPECT_EQ(3, starts.load());
  EXPECT_EQ(3, destroyed.load());
}

TEST(Tasks, RestartOfAnotherKeepsIdAndEntry) {
  std::atomic<int> starts{0};
  SEM_ID never = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  const int tid = taskSpawnFn("tRestarted", 100, 0, 0, [&] {
    ++starts;
    semTake(never, WAIT_FOREVER);
  });
  ASSERT_TRUE(eventually([&] { return semWaiterCount(never) == 1; }));
  EXPECT_EQ(OK, taskRestart(tid));
  ASSERT_TRUE(eventually([&] { return starts == 2 && semWaiterCount(never) == 1; }));
  EXPECT_EQ(OK, taskIdVerify(tid));
  EXPECT_EQ(tid, taskNameToId("tRestarted"));
  taskDelete(tid);
  EXPECT_EQ(OK, taskWaitEnd(tid, 200));
  semDelete(never);
}

TEST(Tasks, TaskLockExcludesOtherLockingTasks) {
  std::atomic<int> inside{0}, overlap{0};
  auto body = [&] {
    for (int i = 0; i < 200; ++i) {
      taskLock();
      taskLock();  // nests
      if (++inside > 1) overlap++;
      taskUnlock();
      --inside;
      taskUnlock();
    }
  };
  const int a = taskSpawnFn("tLockA", 100, 0, 0, body);
  const int b = taskSpawnFn("tLockB", 100, 0, 0, body);
  EXPECT_EQ(OK, taskWaitEnd(a, 500));
  EXPECT_EQ(OK, taskWaitEnd(b, 500));
  EXPECT_EQ(0, overlap.load());
  EXPECT_EQ(ERROR, taskUnlock()) << "unbalanced unlock";
}

TEST(Tasks, TaskLockIsReleasedWhileBlockedAndRetakenWithItsDepth) {
  SEM_ID wake = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  std::atomic<int> phase{0};
  std::atomic<bool> otherGotLock{false};
  const int holder = taskSpawnFn("tHolder", 100, 0, 0, [&] {
    taskLock();
    taskLock();
    phase = 1;
    semTake(wake, 500);  // blocks holding the lock twice
    phase = 2;
    taskUnlock();
    phase = 3;  // still locked once
    taskDelay(5);
    taskUnlock();
  });
  ASSERT_TRUE(eventually([&] { return phase == 1 && semWaiterCount(wake) == 1; }));
  const int other = taskSpawnFn("tOtherLock", 100, 0, 0, [&] {
    taskLock();
    otherGotLock = true;
    semGive(wake);
    taskUnlock();
  });
  EXPECT_TRUE(eventually([&] { return otherGotLock.load(); }));
  ASSERT_TRUE(eventually([&] { return phase == 3; }));
  // The holder is asleep in taskDelay still holding depth one: the lock is free meanwhile.
  EXPECT_EQ(OK, taskLock());
  EXPECT_EQ(OK, taskUnlock());
  EXPECT_EQ(OK, taskWaitEnd(holder, 200));
  EXPECT_EQ(OK, taskWaitEnd(other, 200));
  semDelete(wake);
}

TEST(Tasks, DelayWaitsTheTicksAndZeroYields) {
  const ULONG start = tickGet();
  EXPECT_EQ(OK, taskDelay(0));
  // Upper bounds leave room for a loaded machine; they catch a delay read in the wrong unit.
  EXPECT_LE(tickGet() - start, 25u);
  const ULONG t0 = tickGet();
  EXPECT_EQ(OK, taskDelay(5));
  const ULONG waited = tickGet() - t0;
  EXPECT_GE(waited, 4u);
  EXPECT_LE(waited, 40u);
}

TEST(Clock, RateAndTimeBase) {
  EXPECT_EQ(100, sysClkRateGet());
  EXPECT_EQ(ERROR, sysClkRateSet(0));
  EXPECT_EQ(ERROR, sysClkRateSet(10001));
  EXPECT_EQ(25000000u, sysTimestampFreq());
  UINT32 hi0, lo0, hi1, lo1;
  vxTimeBaseGet(&hi0, &lo0);
  sysUsDelay(2000);
  vxTimeBaseGet(&hi1, &lo1);
  const UINT64 delta = ((UINT64(hi1) << 32) | lo1) - ((UINT64(hi0) << 32) | lo0);
  EXPECT_GE(delta, 50000u) << "2 ms at 25 MHz";
  EXPECT_LT(delta, 25000000u);
  const ULONG t = tickGet();
  ASSERT_EQ(OK, sysClkRateSet(1000));
  EXPECT_GE(tickGet(), t) << "the count does not jump back";
  taskDelay(20);  // 20 ms at the new rate
  EXPECT_GE(tickGet(), t + 15);
  vx_timespec ts;
  EXPECT_EQ(OK, vx_clock_gettime(VX_CLOCK_MONOTONIC, &ts));
  EXPECT_EQ(ERROR, vx_clock_gettime(42, &ts));
  EXPECT_EQ(OK, sysClkRateSet(100));  // the rate the other cases count their waits in
}

}  // namespace
