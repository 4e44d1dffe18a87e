// The process object: spawning with the owner's entry, the four-character name, refusals.
#include <gtest/gtest.h>

#include <atomic>

#include "framework/logging.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/utils/process.h"
#include "src/utils/tests/log_capture.h"

namespace {

std::atomic<int> gotArgument{0};
std::atomic<unsigned> gotEvents{0};

void entryWaitingForEvent(_Vx_usr_arg_t argument) {
  gotArgument = static_cast<int>(argument);
  UINT32 got = 0;
  if (eventReceive(0x5, EVENTS_WAIT_ALL, 500, &got) == OK) gotEvents = got;
}

TEST(Process, SpawnRunsOwnersEntryWithArgumentAndCutsName) {
  process* p = process_create();
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->name, "");
  EXPECT_EQ(p->taskId, 0);
  p->entry = entryWaitingForEvent;
  ASSERT_EQ(p->spawn(p, "CALCULATE", 130, 20000, 42), 0);
  EXPECT_STREQ(p->name, "CALC");
  EXPECT_NE(p->taskId, 0);
  EXPECT_STREQ(taskName(p->taskId), "CALC");
  EXPECT_EQ(p->sendEvent(p, 0x5), OK);
  EXPECT_EQ(taskWaitEnd(p->taskId, 500), OK);
  EXPECT_EQ(gotArgument.load(), 42);
  EXPECT_EQ(gotEvents.load(), 0x5u);
  process_delete(p);
  process_delete(nullptr);
}

TEST(Process, RefusedSpawnLogsAtLevelTwoAndReturnsOne) {
  process* p = process_create();
  p->entry = entryWaitingForEvent;
  int old = GetC1PrintfLogThresholdLevel();
  SetC1PrintfLogThresholdLevel(2);
  {
    TestLogCapture log;
    EXPECT_EQ(p->spawn(p, "Bad", 999, 4096, 0), 1);   // priority out of range
    EXPECT_TRUE(log.has("Spawn Bad process failed! "));
  }
  SetC1PrintfLogThresholdLevel(1);
  {
    TestLogCapture log;
    EXPECT_EQ(p->spawn(p, "Bad", 999, 4096, 0), 1);
    EXPECT_FALSE(log.has("Spawn Bad"));
  }
  SetC1PrintfLogThresholdLevel(old);
  EXPECT_EQ(p->taskId, 0);
  process_delete(p);
}

TEST(Process, DefaultEntryFailsAnAssertionAndSuspends) {
  process* p = process_create();
  ASSERT_EQ(p->spawn(p, "dflt", 100, 8192, 0), 0);
  for (int i = 0; i < 200 && !taskIsSuspended(p->taskId); ++i) taskDelay(1);
  EXPECT_TRUE(taskIsSuspended(p->taskId));
  EXPECT_EQ(p->deleteTask(p), OK);
  process_delete(p);
}

}  // namespace
