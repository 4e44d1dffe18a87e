/*
 * Tests event bits that are sent to a task and stay pending there until a receive takes them. One
 * table covers how the options pick the bits returned and the bits left; the other tests use a
 * second task or a timeout to check when a wait ends. Bits outlive a test in the task that runs
 * it, so tests that receive there clear them first.
 */
#include "platform/events.h"
#include "platform/tasks.h"
#include "platform/tests/kernel_fixture.h"

#include <atomic>

namespace {

TEST(Events, ReceiveOptionsDecideWhatIsReturnedAndWhatStays) {
  struct Case {
    const char* name;
    // With 0x5 pending and 0x1 wanted, a plain receive returns 0x1 and also drops the unwanted
    // 0x4; KEEP_UNWANTED leaves the 0x4. A wait-all that is not met still reports the bits it
    // found, but takes none.
    UINT32 pending, wanted;
    UINT8 options;
    STATUS status;
    UINT32 received, remaining;
  } cases[] = {
      {"any clears unwanted", 0x5, 0x1, EVENTS_WAIT_ANY, OK, 0x1, 0x0},
      {"any keeps unwanted", 0x5, 0x1, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, OK, 0x1, 0x4},
      {"any with one of two", 0x2, 0x3, EVENTS_WAIT_ANY, OK, 0x2, 0x0},
      {"all unmet", 0x1, 0x3, EVENTS_WAIT_ALL, ERROR, 0x1, 0x1},
      {"all met", 0xB, 0x3, EVENTS_WAIT_ALL | EVENTS_KEEP_UNWANTED, OK, 0x3, 0x8},
      {"return all", 0x7, 0x1, EVENTS_WAIT_ANY | EVENTS_RETURN_ALL, OK, 0x7, 0x0},
      {"return all keep", 0x7, 0x1,
       EVENTS_WAIT_ANY | EVENTS_RETURN_ALL | EVENTS_KEEP_UNWANTED, OK, 0x7, 0x6},
      {"fetch", 0x5, 0x1, EVENTS_WAIT_ANY | EVENTS_FETCH, OK, 0x1, 0x5},
      {"none pending", 0x0, 0x1, EVENTS_WAIT_ANY, ERROR, 0x0, 0x0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    eventClear();
    ASSERT_EQ(OK, eventSend(taskIdSelf(), c.pending));
    // A value no case expects, so a receive that fails must still have stored its result, 0 when
    // nothing was pending.
    UINT32 got = 0xDEAD;
    EXPECT_EQ(c.status, eventReceive(c.wanted, c.options, NO_WAIT, &got));
    if (c.status == ERROR) {
      EXPECT_EQ(S_objLib_OBJ_UNAVAILABLE, errnoGet());
    }
    EXPECT_EQ(c.received, got);
    UINT32 left = 0;
    // FETCH looks without taking, and asking for any of all 32 bits shows whatever the receive
    // under test left behind.
    eventReceive(0xFFFFFFFF, EVENTS_WAIT_ANY | EVENTS_FETCH, NO_WAIT, &left);
    EXPECT_EQ(c.remaining, left);
  }
}

TEST(Events, WaitAllWakesOnlyWhenEveryBitHasArrived) {
  std::atomic<int> status{99};
  std::atomic<UINT32> got{0};
  std::atomic<bool> done{false};
  const int tid = taskSpawnFn("tEvAll", 100, 0, 0, [&] {
    UINT32 r = 0;
    status = eventReceive(VXEV01 | VXEV03, EVENTS_WAIT_ALL, 300, &r);
    got = r;
    done = true;
  });
  taskDelay(2);
  ASSERT_EQ(OK, eventSend(tid, VXEV01));
  taskDelay(5);
  EXPECT_FALSE(done.load()) << "half of the bits must not wake a wait-all";
  // VXEV04 completes nothing and was not asked for; the received value below must not contain it.
  ASSERT_EQ(OK, eventSend(tid, VXEV03 | VXEV04));
  ASSERT_EQ(OK, taskWaitEnd(tid, 100));
  EXPECT_EQ(OK, status.load());
  EXPECT_EQ(VXEV01 | VXEV03, got.load());
}

TEST(Events, WaitAnyWakesOnFirstBitAndEventsAccumulateWhileNotWaiting) {
  std::atomic<int> phase{0};
  std::atomic<UINT32> first{0}, second{0};
  // phase orders the two tasks: 1 says the first receive has returned, 2 says both later bits are
  // sent. The second receive can therefore use NO_WAIT and still find both.
  const int tid = taskSpawnFn("tEvAny", 100, 0, 0, [&] {
    UINT32 r = 0;
    eventReceive(0xF, EVENTS_WAIT_ANY, 300, &r);
    first = r;
    phase = 1;
    while (phase != 2) taskDelay(1);
    eventReceive(0xF, EVENTS_WAIT_ANY, NO_WAIT, &r);
    second = r;
  });
  taskDelay(2);
  eventSend(tid, VXEV02);
  ASSERT_TRUE(eventually([&] { return phase == 1; }));
  EXPECT_EQ(VXEV02, first.load());
  eventSend(tid, VXEV01);  // the task is not waiting: these accumulate
  eventSend(tid, VXEV04);
  phase = 2;
  ASSERT_EQ(OK, taskWaitEnd(tid, 100));
  EXPECT_EQ(VXEV01 | VXEV04, second.load());
}

TEST(Events, TimeoutReportsPendingBitsAndConsumesNothing) {
  eventClear();
  // Task id 0 means the caller, which is why the receives below see the bit.
  eventSend(0, VXEV02);
  UINT32 got = 0;
  EXPECT_LE(shortestTicks([&] {
              const ULONG start = tickGet();
              EXPECT_EQ(ERROR, eventReceive(VXEV02 | VXEV03, EVENTS_WAIT_ALL, 3, &got));
              EXPECT_EQ(S_objLib_OBJ_TIMEOUT, errnoGet());
              // One tick less than the timeout of 3, because the wait can begin partway through a
              // tick.
              EXPECT_GE(tickGet() - start, 2u);
              EXPECT_EQ(VXEV02, got);
            }, 5),
            5u);
  // The timed-out waits reported VXEV02 without taking it, so it is still there to receive.
  EXPECT_EQ(OK, eventReceive(VXEV02, EVENTS_WAIT_ANY, NO_WAIT, &got));
  EXPECT_EQ(ERROR, eventSend(0x7FFFFFFF, 1));
  EXPECT_EQ(S_objLib_OBJ_ID_ERROR, errnoGet());
}

}  // namespace
