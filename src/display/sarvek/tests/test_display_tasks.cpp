// Engine errors raised in a worker task: the worker is suspended by the assertion, the display
// list stays usable by every other task, and a resumed worker sees the failure result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/files.h"
#include "platform/fioLib.h"
#include "platform/logger.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/dsMoDli.h"
#include "src/display/sarvek/tests/recording_driver.h"

namespace {

class EngineErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureDisplayMutex();
    RecordingDriver::install();
    ASSERT_EQ(resetDisplay(320, 240), 1);
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(pipe(pipes_[i]), 0);
      fcntl(pipes_[i][0], F_SETFL, O_NONBLOCK);
      saved_[i] = ioGlobalStdGet(i + 1);
      ioGlobalStdSet(i + 1, pipes_[i][1]);
    }
  }
  void TearDown() override {
    if (worker_ > 0 && taskIdVerify(worker_) == OK) {
      taskDelete(worker_);
      taskWaitEnd(worker_, 200);
    }
    logFlush();  // the deferred logger writes to standard output too
    for (int i = 0; i < 2; ++i) {
      ioGlobalStdSet(i + 1, saved_[i]);
      close(pipes_[i][0]);
      close(pipes_[i][1]);
    }
    resetDisplay(320, 240);
    RecordingDriver::uninstall();
  }
  std::string out() {
    char buf[4096];
    ssize_t n;
    while ((n = read(pipes_[0][0], buf, sizeof buf)) > 0) out_.append(buf, static_cast<size_t>(n));
    return out_;
  }
  static bool waitSuspended(int tid) {
    for (int i = 0; i < 500; ++i) {
      if (taskIsSuspended(tid)) return true;
      taskDelay(1);
    }
    return false;
  }
  int pipes_[2][2];
  int saved_[2] = {1, 2};
  int worker_ = 0;
  std::string out_;
};

std::atomic<int> created{0};
std::atomic<bool> finished{false};
std::atomic<INT16> lastTag{-1};

// Creates windows until the pool runs out; the last create reports error 2.
void exhaustPool() {
  created = 0;
  finished = false;
  for (;;) {
    const INT16 t = createWindow(1, 0, 0, 2, 2);
    lastTag = t;
    if (t == 0) break;
    ++created;
  }
  finished = true;
}

TEST_F(EngineErrorTest, PoolExhaustionSuspendsTheWorkerButNotTheDisplayList) {
  worker_ = taskSpawnFn("tExhaust", 100, 0, 64 * 1024, exhaustPool);
  ASSERT_GT(worker_, 0);
  ASSERT_TRUE(waitSuspended(worker_));
  EXPECT_EQ(created, 1998);
  EXPECT_EQ(availDsNodes, 0);
  EXPECT_FALSE(finished);
  EXPECT_NE(out().find("DS ERROR 2: TOO_MANY_OBJECTS requestDsNode() availDsNodes=0\n"),
            std::string::npos);

  // The worker holds neither the display-list mutex nor the pool: this task draws on.
  RecordingDriver::clear();
  EXPECT_EQ(flushSync(), 0);
  const auto calls = RecordingDriver::calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "drawingComplete()");
  destroyObject(2);
  EXPECT_EQ(availDsNodes, 1);
  EXPECT_GT(createWindow(1, 0, 0, 3, 3), 0);

  // Resumed from the shell, the worker's create returns no node and the code is queued.
  taskResume(worker_);
  ASSERT_EQ(taskWaitEnd(worker_, 500), OK);
  EXPECT_TRUE(finished);
  EXPECT_EQ(lastTag, 0);
  EXPECT_EQ(dsError(), 2);
}

std::atomic<bool> segmentRefused{false};

void growTooFar() {
  lockDisplay();
  DsNode* root = dsRootNode();
  segmentRefused = allocateSeg(root, MAX_SEG_WORDS + 1) == nullptr;
  unlockDisplay();
}

TEST_F(EngineErrorTest, ASegmentPastItsLimitIsRefusedWithError3) {
  const INT16 before = dsRootNode()->segSize;
  worker_ = taskSpawnFn("tGrow", 100, 0, 64 * 1024, growTooFar);
  ASSERT_GT(worker_, 0);
  ASSERT_TRUE(waitSuspended(worker_));
  EXPECT_NE(out().find("DS ERROR 3: NO_MORE_MEMORY allocateSeg("), std::string::npos);
  EXPECT_EQ(flushSync(), 0);
  taskResume(worker_);
  ASSERT_EQ(taskWaitEnd(worker_, 500), OK);
  EXPECT_TRUE(segmentRefused);
  EXPECT_EQ(dsRootNode()->segSize, before);
  EXPECT_EQ(dsError(), 3);
}

void interpretAssert() {
  static const UINT16 words[] = {DL_ASSERT, DL_PLANE, 1, DL_RETURN};
  lockDisplay();
  dli(words);
  unlockDisplay();
}

TEST_F(EngineErrorTest, AssertWordStopsTheRenderingTaskUntilResumed) {
  RecordingDriver::clear();
  worker_ = taskSpawnFn("tAssert", 100, 0, 64 * 1024, interpretAssert);
  ASSERT_GT(worker_, 0);
  ASSERT_TRUE(waitSuspended(worker_));
  EXPECT_EQ(RecordingDriver::calls(), std::vector<std::string>{"isDisplayReady()"});
  EXPECT_EQ(flushSync(), 0);  // the display list is free for others
  RecordingDriver::clear();
  taskResume(worker_);
  ASSERT_EQ(taskWaitEnd(worker_, 500), OK);
  EXPECT_EQ(RecordingDriver::calls(), std::vector<std::string>{"selectPlane(1)"});
}

TEST_F(EngineErrorTest, ShellTestHookReportsCode42) {
  worker_ = taskSpawnFn("tSrTest", 100, 0, 64 * 1024, [] { sr_assert_test(); });
  ASSERT_GT(worker_, 0);
  ASSERT_TRUE(waitSuspended(worker_));
  EXPECT_NE(out().find("DS ERROR 42: sr_assert_test()\n"), std::string::npos);
  taskResume(worker_);
  ASSERT_EQ(taskWaitEnd(worker_, 500), OK);
  EXPECT_EQ(dsError(), 42);
  DsTaskShow();
  EXPECT_NE(out().find("availDsNodes=1998\n"), std::string::npos);
}

std::atomic<bool> stopChurn{false};
std::atomic<int> churned{0};

// Builds, changes and removes a small subtree over and over.
void churn() {
  while (!stopChurn) {
    const INT16 w = createWindow(1, 5, 5, 40, 30);
    const INT16 c = createWindow(w, 1, 1, 10, 10);
    ds::background(w, 5);
    ds::move(w, 2, 1);
    ds::hide(c);
    dsshow(c);
    dsraise(w);
    destroyObject(w);
    ++churned;
  }
}

TEST_F(EngineErrorTest, TasksChangingAndRenderingTheListAreSerialised) {
  stopChurn = false;
  churned = 0;
  const int avail = availDsNodes;
  worker_ = taskSpawnFn("tChurn", 100, 0, 64 * 1024, churn);
  ASSERT_GT(worker_, 0);
  for (int i = 0; i < 200 || churned < 20; ++i) {
    flushSync();
    RecordingDriver::clear();
  }
  stopChurn = true;
  ASSERT_EQ(taskWaitEnd(worker_, 500), OK);
  EXPECT_EQ(availDsNodes, avail);
  EXPECT_EQ(dsRootNode()->child, nullptr);
}

}  // namespace
