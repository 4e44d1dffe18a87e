// The assertion handler: error-output text, the display task, the report lines, the release of
// locks the failing task holds, and the suspension of the caller.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fioLib.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"

namespace {

// Standard error of every task goes to a pipe while the fixture lives.
class AssertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(pipe_), 0);
    // Non-blocking reads let errText stop when the pipe is empty; the write end stays open, so a
    // blocking read would wait there for good.
    fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
    oldErr_ = ioGlobalStdGet(2);
    ioGlobalStdSet(2, pipe_[1]);
  }
  void TearDown() override {
    // The recording functions are removed so that the next test starts with no display installed.
    assert_setDisplay(nullptr, nullptr);
    // Error output goes back to its old descriptor before the pipe is closed, so no task is left
    // writing to a closed one.
    ioGlobalStdSet(2, oldErr_);
    close(pipe_[0]);
    close(pipe_[1]);
  }
  // Text accumulates in err_, so a later call returns everything read since the test began and not
  // just the new part.
  std::string errText() {
    char buf[4096];
    ssize_t n;
    while ((n = read(pipe_[0], buf, sizeof buf)) > 0) err_.append(buf, static_cast<size_t>(n));
    return err_;
  }
  // Polls once per tick for at most 300 ticks, so a handler that fails to suspend its caller makes
  // the test fail instead of hang.
  static bool waitSuspended(int tid) {
    for (int i = 0; i < 300; ++i) {
      if (taskIsSuspended(tid)) return true;
      taskDelay(1);
    }
    return false;
  }
  int pipe_[2];
  int oldErr_ = 2;
  std::string err_;
};

struct Failing {
  const char* expression;
  const char* file;
  int line;
};
// Input of failTask, which ignores its spawn arguments. It must be filled before the task is
// spawned, and the strings it points to must outlive the task's use of them.
Failing failing;
// Becomes true if handle_assert_error comes back to its caller; the tests expect it to stay false
// once the task is suspended.
std::atomic<bool> returned{false};

int failTask(_Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
             _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
  handle_assert_error(failing.expression, failing.file, failing.line);
  returned = true;
  return 0;
}

int shellTestTask(_Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                  _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
  assert_handle_test();
  returned = true;
  return 0;
}

int idleTask(_Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
             _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
  // Keeps the task alive and unsuspended, so that a later suspension can only come from the
  // handler.
  for (;;) taskDelay(1);
  return 0;
}

// What the display was asked to draw.
std::mutex drawMutex;
// Guarded by drawMutex, like fills, because the failing task appends while the test task reads.
std::vector<std::string> drawn;
int fills = 0;
void recordFill(int, int, int, int, int) {
  std::lock_guard<std::mutex> g(drawMutex);
  ++fills;
}
void recordText(const char* text, int, int, int limit) {
  std::lock_guard<std::mutex> g(drawMutex);
  // The width limit is joined to the text so that one string comparison checks both, as in "Line:
  // 7|290".
  drawn.push_back(std::string(text) + "|" + std::to_string(limit));
}

TEST_F(AssertTest, WritesReportToErrorOutputAndSuspendsCaller) {
  returned = false;
  failing = {"count > 0", "/src/meas/Channel.cpp", 412};
  int tid = taskSpawn("tFail", 100, 0, 16384, failTask);
  ASSERT_NE(tid, ERROR);
  ASSERT_TRUE(waitSuspended(tid));
  EXPECT_FALSE(returned.load());
  char expected[256];
  // Error output carries the full path and the task id in hexadecimal, unlike the display lines,
  // which show the bare file name and the task name.
  snprintf(expected, sizeof expected,
           "Assertion failed: count > 0\nTask: 0x%x (tFail)\nFile: /src/meas/Channel.cpp\n"
           "Line: 412\nTask suspended\a\n",
           static_cast<unsigned>(tid));
  EXPECT_EQ(errText(), expected);
  taskDelete(tid);
}

TEST_F(AssertTest, ShellTestReportsExpressionZeroAtLine147OfTheHandler) {
  returned = false;
  int tid = taskSpawn("tShell", 100, 0, 16384, shellTestTask);
  ASSERT_NE(tid, ERROR);
  ASSERT_TRUE(waitSuspended(tid));
  EXPECT_FALSE(returned.load());
  const std::string text = errText();
  // rfind with position 0 can match only at the start of the text, so this checks the prefix.
  EXPECT_EQ(text.rfind("Assertion failed: 0\n", 0), 0u) << text;
  // Only the end of the path is compared, since __FILE__ depends on how the build names the
  // source.
  EXPECT_NE(text.find("AssertErrorReport.cpp\nLine: 147\nTask suspended\a\n"), std::string::npos)
      << text;
  taskDelete(tid);
}

TEST_F(AssertTest, SuspendsDisplayTaskBeforeDrawingTheBox) {
  drawn.clear();
  fills = 0;
  assert_setDisplay(recordFill, recordText);
  int disp = taskSpawn("DISP", 160, 0, 8192, idleTask);
  failing = {"p != NULL", "src/hardware/Latch.cpp", 7};
  int tid = taskSpawn("tFail2", 100, 0, 16384, failTask);
  ASSERT_TRUE(waitSuspended(tid));
  EXPECT_TRUE(taskIsSuspended(disp));
  {
    std::lock_guard<std::mutex> g(drawMutex);
    // One fill for the frame and one for the field inside it.
    EXPECT_EQ(fills, 2);
    std::vector<std::string> want = {"Assertion failed: p != NULL|290", "Task: tFail2|290",
                                     "File: Latch.cpp|290", "Line: 7|290",
                                     "Note this problem and report it to|290",
                                     "Quantrel Technologies|290"};
    EXPECT_EQ(drawn, want);
  }
  taskDelete(tid);
  taskDelete(disp);
}

TEST_F(AssertTest, DisplayTaskItselfIsSuspendedOnlyAfterDrawing) {
  drawn.clear();
  assert_setDisplay(recordFill, recordText);
  failing = {"0", "plain.cpp", 3};
  int disp = taskSpawn("DISP", 160, 0, 16384, failTask);
  // Had the handler suspended DISP before drawing, the task would also be found suspended here,
  // but with no lines recorded; the count of 6 below tells the two cases apart.
  ASSERT_TRUE(waitSuspended(disp));
  std::lock_guard<std::mutex> g(drawMutex);
  ASSERT_EQ(drawn.size(), 6u);
  EXPECT_EQ(drawn[2], "File: plain.cpp|290");   // no "/": the whole name
  taskDelete(disp);
}

TEST_F(AssertTest, ReportLinesPlacedInTheBox) {
  Assert_ReportLine lines[6];
  ASSERT_EQ(assert_formatReport("x", "CHA", "a/b/c.cpp", 99, lines), 6);
  struct Want {
    int x, y;
    const char* text;
  } want[] = {{8, 50, "Assertion failed: x"}, {8, 70, "Task: CHA"},
              {8, 90, "File: c.cpp"},        {8, 110, "Line: 99"},
              {50, 140, "Note this problem and report it to"},
              {90, 158, "Quantrel Technologies"}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(lines[i].x, want[i].x) << i;
    EXPECT_EQ(lines[i].y, want[i].y) << i;
    EXPECT_STREQ(lines[i].text, want[i].text) << i;
  }
}

TEST_F(AssertTest, LongExpressionIsWrittenWholeToErrorOutput) {
  // 600 characters exceed both the 160-byte report line and the handler's 128-byte header buffer,
  // so the text arrives whole only if it is written unformatted.
  std::string longExpr(600, 'e');
  failing = {longExpr.c_str(), "f.cpp", 1};
  int tid = taskSpawn("tLong", 100, 0, 16384, failTask);
  ASSERT_TRUE(waitSuspended(tid));
  EXPECT_NE(errText().find("Assertion failed: " + longExpr + "\n"), std::string::npos);
  taskDelete(tid);
}

// A task that fails while holding a mutex (nested twice) must not keep it.
SEM_ID heldMutex;
void releaseHeld(void*) { assert_releaseOwnedMutex(heldMutex); }
int failHoldingMutex(_Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                     _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
  // The second take nests, so the mutex becomes free after two gives; a hook that gave it once
  // would leave it held.
  semTake(heldMutex, WAIT_FOREVER);
  semTake(heldMutex, WAIT_FOREVER);
  handle_assert_error("0", "lock.cpp", 1);
  return 0;
}

TEST_F(AssertTest, ReleaseHooksFreeLocksOfTheFailingTask) {
  heldMutex = semMCreate(SEM_Q_FIFO);
  ASSERT_TRUE(assert_addReleaseHook(releaseHeld, nullptr));
  // Another task's hold is left alone by the same hook.
  ASSERT_EQ(semTake(heldMutex, WAIT_FOREVER), OK);
  EXPECT_EQ(assert_releaseOwnedMutex(nullptr), 0);
  int tid = taskSpawn("tHold", 100, 0, 16384, failHoldingMutex);
  taskDelay(5);
  EXPECT_FALSE(taskIsSuspended(tid));   // still waiting for the mutex
  ASSERT_EQ(semGive(heldMutex), OK);
  // By now tHold has taken the mutex twice, failed, run the hook and been suspended.
  ASSERT_TRUE(waitSuspended(tid));
  EXPECT_EQ(semTake(heldMutex, 100), OK);   // free again although its holder is suspended
  semGive(heldMutex);
  // The hook table outlives the test, so the entry must go before heldMutex is deleted, or a later
  // failing task would use a deleted mutex.
  EXPECT_TRUE(assert_removeReleaseHook(releaseHeld, nullptr));
  taskDelete(tid);
  semDelete(heldMutex);
}

}  // namespace
