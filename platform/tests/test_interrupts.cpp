/*
 * Exercises simulated interrupts: pulses and level lines on numbered vectors, the interrupt lock,
 * watchdogs and device clocks. A test connects a routine to a vector, enables it and raises it;
 * the routine then runs in interrupt context and reports through atomic globals that the test
 * reads after intDrain() or by polling. The fixtures reset the common counters, but vectors stay
 * connected from one test to the next, so most tests use a vector number of their own.
 */
#include "platform/interrupts.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/tests/kernel_fixture.h"
#include "platform/wdog.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<int> calls{0};
std::atomic<int> inContext{0};
std::atomic<int> clearAfter{0};

// The argument must be the vector itself, since the routine uses it to drop the line. With
// clearAfter at 5, calls 1 to 4 leave a level line asserted and the fifth releases it.
void countingRoutine(_Vx_usr_arg_t vector) {
  if (intContext()) inContext++;
  if (++calls >= clearAfter) intLineSet(static_cast<int>(vector), false);
}

// The semaphore's id travels through the integer argument and is cast back here.
void giveRoutine(_Vx_usr_arg_t sem) {
  calls++;
  semGive(reinterpret_cast<SEM_ID>(sem));
}

class Interrupts : public ::testing::Test {
 protected:
  void SetUp() override {
    calls = 0;
    inContext = 0;
    // By default the first call already releases the line.
    clearAfter = 1;
  }
};

TEST_F(Interrupts, PulseRunsRoutineOnceInInterruptContext) {
  ASSERT_EQ(OK, intConnect(10, countingRoutine, 10));
  ASSERT_EQ(OK, intEnable(10));
  EXPECT_FALSE(intContext());
  // Three pulses must give three calls; they are counted and not merged into one.
  for (int i = 0; i < 3; ++i) intPulse(10);
  intDrain();
  EXPECT_EQ(3, calls.load());
  EXPECT_EQ(3, inContext.load());
  // 256 and -1 lie just outside the valid vectors, 0 to 255.
  EXPECT_EQ(ERROR, intConnect(256, countingRoutine, 0));
  EXPECT_EQ(ERROR, intEnable(-1));
}

TEST_F(Interrupts, LevelLineKeepsCallingUntilCleared) {
  clearAfter = 5;
  ASSERT_EQ(OK, intConnect(11, countingRoutine, 11));
  ASSERT_EQ(OK, intEnable(11));
  intLineSet(11, true);
  intDrain();
  EXPECT_EQ(5, calls.load());
  taskDelay(2);
  EXPECT_EQ(5, calls.load()) << "a released line does not call again";
}

// Two sources on one vector: the line stays asserted until the last of them releases it.
std::atomic<int> sourceA{0};
// Each counter holds the calls its source still needs, and its address serves as the source's
// identity on the line.
std::atomic<int> sourceB{0};
// Serves one source per call, A before B, and releases a source's drive when its counter reaches
// 0. With 2 and 3 that makes five calls, and the line drops only after the fifth.
void sharedRoutine(_Vx_usr_arg_t vector) {
  calls++;
  const int v = static_cast<int>(vector);
  std::atomic<int>& source = sourceA.load() > 0 ? sourceA : sourceB;
  if (source.load() > 0 && --source == 0) intSourceLineSet(v, &source, false);
}

TEST_F(Interrupts, WiredOrLevelLineStaysAssertedWhileAnySourceDrivesIt) {
  // A vector of its own: a pulse another case left pending on a disabled vector would be served here.
  ASSERT_EQ(OK, intConnect(15, sharedRoutine, 15));
  ASSERT_EQ(OK, intEnable(15));
  sourceA = 2;
  sourceB = 3;
  // Holds the routine off until both sources drive the line. Without the lock, B could be served
  // and released before its second assertion, which would then leave the line stuck.
  const int key = intLock();
  intSourceLineSet(15, &sourceA, true);
  intSourceLineSet(15, &sourceB, true);
  intSourceLineSet(15, &sourceB, true);  // a source asserting twice still counts once
  intUnlock(key);
  intDrain();
  EXPECT_EQ(5, calls.load()) << "served until both sources released their drive";
  intSourceLineSet(15, &sourceA, false);  // releasing a released source changes nothing
  intLineSet(15, false);                  // nor does the anonymous source
  taskDelay(2);
  EXPECT_EQ(5, calls.load());
  intDisable(15);
}

TEST_F(Interrupts, DisabledVectorIsServedWhenEnabled) {
  ASSERT_EQ(OK, intConnect(12, countingRoutine, 12));
  // A pulse on a disabled vector is kept: no call now, one call as soon as the vector is enabled.
  intPulse(12);
  taskDelay(3);
  EXPECT_EQ(0, calls.load());
  ASSERT_EQ(OK, intEnable(12));
  intDrain();
  EXPECT_EQ(1, calls.load());
  ASSERT_EQ(OK, intDisable(12));
  intPulse(12);
  taskDelay(2);
  EXPECT_EQ(1, calls.load());
}

// A level line whose routine does not clear it until told to, beside pulsed vectors in every
// quarter of the table: each pulse is served while the stuck line stays asserted.
std::atomic<bool> releaseStuck{false};
std::atomic<int> stuckCalls{0};
std::atomic<int> served[PLATFORM_NUM_VECTORS];
void stuckRoutine(_Vx_usr_arg_t vector) {
  stuckCalls++;
  if (releaseStuck) intLineSet(static_cast<int>(vector), false);
}
void markRoutine(_Vx_usr_arg_t vector) { served[vector]++; }

TEST_F(Interrupts, StuckLevelLineDoesNotStarveOtherVectors) {
  // With 64 vectors to a quarter, 0 and 63 are the ends of the first, 64 starts the second, and
  // 130 and 254 lie in the third and fourth.
  const int pulsed[] = {0, 63, 64, 130, 254};
  for (auto& n : served) n = 0;
  releaseStuck = false;
  stuckCalls = 0;
  ASSERT_EQ(OK, intConnect(255, stuckRoutine, 255));
  ASSERT_EQ(OK, intEnable(255));
  for (int v : pulsed) {
    ASSERT_EQ(OK, intConnect(v, markRoutine, v));
    ASSERT_EQ(OK, intEnable(v));
  }
  // Under the lock the stuck line and all the pulses pile up, so they compete from the moment it
  // is released. Vector 64 is pulsed twice and must be served twice.
  const int key = intLock();
  intLineSet(255, true);
  for (int v : pulsed) intPulse(v);
  intPulse(64);
  intUnlock(key);
  const bool all = eventually([&] {
    for (int v : pulsed)
      if (served[v] < (v == 64 ? 2 : 1)) return false;
    return true;
  });
  // Read before the release, to show that the stuck routine really was being called while the
  // pulses were served.
  const int stuckMeanwhile = stuckCalls;
  releaseStuck = true;
  intDrain();
  EXPECT_TRUE(all) << "a pulsed vector waited behind the stuck line";
  EXPECT_GT(stuckMeanwhile, 0);
  for (int v : pulsed) EXPECT_EQ(v == 64 ? 2 : 1, served[v].load()) << "vector " << v;
  for (int v : pulsed) intDisable(v);
  intDisable(255);
}

TEST_F(Interrupts, RoutineDoesNotRunWhileTaskHoldsIntLock) {
  ASSERT_EQ(OK, intConnect(13, countingRoutine, 13));
  ASSERT_EQ(OK, intEnable(13));
  const int key = intLock();
  // The lock nests: giving back the inner key leaves it held, and only the outer one lets the
  // routine in.
  const int inner = intLock();
  intPulse(13);
  // A busy wait, because a blocking call would let the interrupt in while the task waits.
  sysUsDelay(20000);
  EXPECT_EQ(0, calls.load());
  intUnlock(inner);
  sysUsDelay(20000);
  EXPECT_EQ(0, calls.load()) << "still locked one level";
  intUnlock(key);
  EXPECT_TRUE(eventually([] { return calls == 1; }));
}

TEST_F(Interrupts, RoutineRunsWhileTheLockingTaskIsBlocked) {
  SEM_ID s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  ASSERT_EQ(OK, intConnect(14, giveRoutine, reinterpret_cast<_Vx_usr_arg_t>(s)));
  ASSERT_EQ(OK, intEnable(14));
  // Neither OK nor ERROR, so a semTake() that never ran cannot pass for a success.
  std::atomic<int> taken{99};
  std::atomic<bool> lockedAfter{false};
  // Blocking in semTake() lets interrupts through although the task holds the lock; otherwise the
  // routine could not give the semaphore and the take would time out. The second pulse comes while
  // the task is running again, so it waits for intUnlock(), which makes two calls in all.
  const int tid = taskSpawnFn("tIntLocked", 100, 0, 0, [&] {
    const int key = intLock();
    intPulse(14);
    taken = semTake(s, 200);  // only the routine can give it
    // The lock is held again: a new pulse must wait for intUnlock.
    const int before = calls;
    intPulse(14);
    sysUsDelay(10000);
    lockedAfter = (calls == before);
    intUnlock(key);
  });
  ASSERT_EQ(OK, taskWaitEnd(tid, 300));
  EXPECT_EQ(OK, taken.load());
  EXPECT_TRUE(lockedAfter.load());
  intDrain();
  EXPECT_EQ(2, calls.load());
  semDelete(s);
}

TEST_F(Interrupts, IntLockExcludesAnotherTaskTakingIt) {
  std::atomic<int> inside{0}, overlap{0};
  auto body = [&] {
    for (int i = 0; i < 300; ++i) {
      const int key = intLock();
      // The count exceeds 1 only if both tasks are between lock and unlock at once.
      if (++inside > 1) overlap++;
      --inside;
      intUnlock(key);
    }
  };
  const int a = taskSpawnFn("tIntA", 100, 0, 0, body);
  const int b = taskSpawnFn("tIntB", 100, 0, 0, body);
  EXPECT_EQ(OK, taskWaitEnd(a, 300));
  EXPECT_EQ(OK, taskWaitEnd(b, 300));
  EXPECT_EQ(0, overlap.load());
}

TEST_F(Interrupts, TaskWaitingForIntLockBehindTaskLockDoesNotHoldInterruptsOff) {
  ASSERT_EQ(OK, intConnect(16, countingRoutine, 16));
  ASSERT_EQ(OK, intEnable(16));
  std::atomic<bool> locked{false}, sawInterrupt{false}, otherDone{false};
  const int holder = taskSpawnFn("tTaskLocked", 100, 0, 0, [&] {
    taskLock();
    locked = true;
    taskDelay(0);
    // Busy-waits (no blocking call) for a routine while another task waits for intLock.
    for (int i = 0; i < 5000 && !sawInterrupt; ++i) {
      // The pulse comes about 10 ms into the loop, which leaves the other task time to reach
      // intLock() first.
      if (i == 5) intPulse(16);
      sysUsDelay(2000);
      sawInterrupt = calls > 0;
    }
    taskUnlock();
  });
  // The second task is spawned only once the first holds the task lock, so that it has to wait
  // behind it.
  ASSERT_TRUE(eventually([&] { return locked.load(); }));
  const int other = taskSpawnFn("tWantsIntLock", 100, 0, 0, [&] {
    const int key = intLock();
    intUnlock(key);
    otherDone = true;
  });
  EXPECT_EQ(OK, taskWaitEnd(holder, 300));
  EXPECT_EQ(OK, taskWaitEnd(other, 300));
  EXPECT_TRUE(sawInterrupt.load());
  EXPECT_TRUE(otherDone.load());
}

TEST_F(Interrupts, InterruptContextRefusesBlockingCalls) {
  // Static because the routine is a lambda without captures, as a plain function pointer requires.
  // The starting values differ from ERROR, so a call that never ran fails its check.
  static std::atomic<int> takeStatus{0}, takeErrno{0}, delayStatus{0}, giveStatus{99};
  static SEM_ID mutex;
  static SEM_ID binary;
  mutex = semMCreate(SEM_Q_FIFO);
  binary = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  ASSERT_EQ(OK, intConnect(
                    15,
                    [](_Vx_usr_arg_t) {
                      takeStatus = semTake(binary, 10);
                      // Read straight after semTake(), before the next refused call can set the
                      // error again.
                      takeErrno = errnoGet();
                      delayStatus = taskDelay(1);
                      giveStatus = semGive(mutex);
                      calls++;
                    },
                    0));
  ASSERT_EQ(OK, intEnable(15));
  intPulse(15);
  intDrain();
  ASSERT_EQ(1, calls.load());
  EXPECT_EQ(ERROR, takeStatus.load());
  EXPECT_EQ(S_intLib_NOT_ISR_CALLABLE, takeErrno.load());
  EXPECT_EQ(ERROR, delayStatus.load());
  EXPECT_EQ(ERROR, giveStatus.load());
  semDelete(mutex);
  semDelete(binary);
}

TEST_F(Interrupts, WatchdogFiresOnceInInterruptContextAndCanBeCancelled) {
  WDOG_ID wd = wdCreate();
  ASSERT_NE(nullptr, wd);
  // Keeps countingRoutine from touching an interrupt line: here 200 is only the watchdog's
  // argument.
  clearAfter = 1000;
  const ULONG start = tickGet();
  ASSERT_EQ(OK, wdStart(wd, 5, countingRoutine, 200));
  taskDelay(2);
  // A busy host can stretch the delay past the deadline, so an early call is judged only while
  // fewer than 4 ticks have passed.
  if (tickGet() - start < 4) {
    EXPECT_EQ(0, calls.load()) << "not before its delay";
  }
  ASSERT_TRUE(eventually([] { return calls == 1; }));
  // One less than the 5 asked for, since the start may fall in the middle of a tick.
  EXPECT_GE(tickGet() - start, 4u);
  EXPECT_EQ(1, inContext.load());
  taskDelay(7);
  EXPECT_EQ(1, calls.load()) << "fires once";

  ASSERT_EQ(OK, wdStart(wd, 3, countingRoutine, 200));
  ASSERT_EQ(OK, wdCancel(wd));
  taskDelay(6);
  EXPECT_EQ(1, calls.load());
  EXPECT_EQ(OK, wdDelete(wd));
  EXPECT_EQ(ERROR, wdStart(wd, 1, countingRoutine, 0));
  EXPECT_EQ(S_objLib_OBJ_ID_ERROR, errnoGet());
}

// A device clock: each tick raises the line of vector 20 and asks again 2 ms later, until it has
// ticked `clockTicks` times. The routine releases the line.
std::atomic<int> clockTicks{0};
std::atomic<int> clockLimit{0};
std::atomic<int> ticksInContext{0};
std::atomic<bool> holdTick{false};
std::atomic<bool> tickHeld{false};
using SteadyClock = std::chrono::steady_clock;

// Returns the time of the next tick, or max() for none. With a limit of 4, ticks 1 to 3 raise the
// line and the fourth only stops the clock, so the routine is called three times. While holdTick
// is set the tick stays inside this function, and tickHeld tells the test so.
SteadyClock::time_point deviceTick() {
  if (intContext()) ticksInContext++;
  if (holdTick) {
    tickHeld = true;
    while (holdTick) sysUsDelay(100);
    tickHeld = false;
  }
  if (++clockTicks >= clockLimit) return SteadyClock::time_point::max();
  intLineSet(20, true);
  return SteadyClock::now() + std::chrono::milliseconds(2);
}

void releaseRoutine(_Vx_usr_arg_t vector) {
  calls++;
  intLineSet(static_cast<int>(vector), false);
}

// Adds a releasing routine on vector 20. TearDown disables the vector before dropping the line;
// each test disconnects its own clock.
class DeviceClock : public Interrupts {
 protected:
  void SetUp() override {
    Interrupts::SetUp();
    clockTicks = 0;
    ticksInContext = 0;
    holdTick = false;
    clockLimit = 4;
    ASSERT_EQ(OK, intConnect(20, releaseRoutine, 20));
    ASSERT_EQ(OK, intEnable(20));
  }
  void TearDown() override {
    intDisable(20);
    intLineSet(20, false);
  }
};

TEST_F(DeviceClock, TicksOnTheInterruptThreadAtTheTimesItAsksAndItsLineIsServed) {
  const auto start = SteadyClock::now();
  const int clock = intClockConnect(deviceTick);
  ASSERT_TRUE(eventually([] { return clockTicks == 4 && calls == 3; }));
  EXPECT_GE(SteadyClock::now() - start, std::chrono::milliseconds(6)) << "three waits of 2 ms";
  EXPECT_EQ(4, ticksInContext.load());
  sysUsDelay(10000);
  EXPECT_EQ(4, clockTicks.load()) << "no tick after it asked for none";
  // The clock had asked for no further tick, so a fifth can come only from the kick.
  intClockKick(clock);
  EXPECT_TRUE(eventually([] { return clockTicks == 5; })) << "a kick runs it at once";
  intClockDisconnect(clock);
  intClockKick(clock);  // a removed clock's handle is ignored
  sysUsDelay(10000);
  EXPECT_EQ(5, clockTicks.load());
}

// The hardware's clock does not wait for the interrupt lock, nor for a stuck line.
TEST_F(DeviceClock, TicksWhileATaskHoldsTheInterruptLock) {
  // High enough that the clock keeps ticking through both halves of the test.
  clockLimit = 1000;
  const int key = intLock();
  const int clock = intClockConnect(deviceTick);
  // Polled without a kernel call, which would let the lock go while it waited.
  bool ticked = false;
  for (int i = 0; i < 10000 && !ticked; ++i) {
    sysUsDelay(1000);
    ticked = clockTicks >= 3;
  }
  // Read while the lock is still held, since the waiting line may be served as soon as it is
  // released.
  const int served = calls;
  intUnlock(key);
  EXPECT_TRUE(ticked);
  EXPECT_EQ(0, served) << "its line waits for the lock";
  EXPECT_TRUE(eventually([] { return calls > 0; }));
  intDisable(20);
  intLineSet(20, true);  // held asserted: a disabled routine clears nothing
  const int before = clockTicks;
  EXPECT_TRUE(eventually([&] { return clockTicks >= before + 3; }));
  intClockDisconnect(clock);
}

TEST_F(DeviceClock, AKickDuringATickRunsItAgainAndDisconnectWaitsForARunningTick) {
  clockLimit = 1;  // every tick asks for no further one
  holdTick = true;
  const int clock = intClockConnect(deviceTick);
  ASSERT_TRUE(eventually([] { return tickHeld.load(); }));
  // The tick in progress will ask for no further one, so a second can follow only if this kick is
  // remembered until it ends.
  intClockKick(clock);
  holdTick = false;
  EXPECT_TRUE(eventually([] { return clockTicks == 2; })) << "the kick during the tick was lost";
  holdTick = true;
  intClockKick(clock);
  ASSERT_TRUE(eventually([] { return tickHeld.load(); }));
  std::atomic<bool> gone{false};
  // On a thread of its own, because the disconnect must block until the test lets the held tick
  // finish.
  std::thread remover([&] {
    intClockDisconnect(clock);
    gone = true;
  });
  sysUsDelay(20000);
  EXPECT_FALSE(gone.load()) << "returned while its tick still ran";
  holdTick = false;
  remover.join();
  EXPECT_FALSE(tickHeld.load());
  EXPECT_EQ(3, clockTicks.load());
}

}  // namespace
