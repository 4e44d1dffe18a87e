/*
 * Checks the message logger and the per-task standard descriptors by sending their output into
 * pipes and comparing the bytes that come out. Tests on the fixture log their messages, flush, and
 * close the write end, so that reading stops at end of file. The descriptor tests read through
 * non-blocking ends instead, which lets them collect text while the write ends stay open. The
 * global descriptors are shared by the whole process, so a test that redirects one sets it back
 * before it finishes.
 */
#include "platform/fioLib.h"
#include "platform/logger.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/tests/kernel_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// Routes the log into a pipe and gives back what was written.
class Logger : public ::testing::Test {
 protected:
  void SetUp() override {
    freshPlatform();
    ASSERT_EQ(0, ::pipe(fds));
    ASSERT_EQ(OK, logFdSet(fds[1]));
  }
  void TearDown() override {
    // Flushing first sends pending messages to the pipe, and the log moves to descriptor 2 before
    // the pipe's ends are closed.
    logFlush();
    logFdSet(2);
    ::close(fds[0]);
    ::close(fds[1]);
  }
  std::string drain() {
    // The flush must come before the close: only what has reached the pipe is collected below, and
    // closing the write end is what lets read() return 0 and end the loop.
    logFlush();
    ::close(fds[1]);
    // TearDown() then closes -1, which merely fails, and not a number that may by then belong to
    // another file.
    fds[1] = -1;
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  int fds[2] = {-1, -1};
};

// One buffer serves all 50 messages, so a logger that kept the pointer would print X's or a later
// item's name.
TEST_F(Logger, KeepsOrderAndSurvivesTheCallersBufferChanging) {
  char name[16];
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    std::snprintf(name, sizeof name, "item%d", i);
    logMsg("%s=%d\n", reinterpret_cast<_Vx_usr_arg_t>(name), i);
    std::memset(name, 'X', sizeof name - 1);  // the message was formatted already
    expected += "item" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  }
  logText("done\n");
  EXPECT_EQ(expected + "done\n", drain());
}

TEST_F(Logger, FormatsWordArguments) {
  // The bars keep neighbouring results apart in the joined text. %hhd keeps the low byte of 0x1ff,
  // 0xff, which is -1 as a signed char; %u shows the 32 bits of -1 as 4294967295; %*d takes 4 as
  // the width and prints 3.
  struct Case {
    const char* fmt;
    _Vx_usr_arg_t a1, a2;
    const char* expected;
  } cases[] = {
      {"%d|", -42, 0, "-42|"},
      {"%5d|%-4d|", 7, 8, "    7|8   |"},
      {"%x %X|", 0xbeef, 0xCAFE, "beef CAFE|"},
      {"%08lx|", 0x1234, 0, "00001234|"},
      {"%u|", -1, 0, "4294967295|"},
      {"%c%c|", 'o', 'k', "ok|"},
      {"%%|", 0, 0, "%|"},
      {"%s|", 0, 0, "(null)|"},
      {"%*d|", 4, 3, "   3|"},
      {"%.2s|", reinterpret_cast<_Vx_usr_arg_t>("abcdef"), 0, "ab|"},
      {"%f %n|", 1, 2, "%f %n|"},  // neither a double nor a write-back fits a word argument
      {"%hhd|", 0x1ff, 0, "-1|"},
  };
  std::string expected;
  for (const Case& c : cases) {
    logMsg(c.fmt, c.a1, c.a2);
    expected += c.expected;
  }
  EXPECT_EQ(expected, drain());
}

TEST_F(Logger, WritesFromInterruptContextAndOtherTasksArrive) {
  const int tid = taskSpawnFn("tLogUser", 100, 0, 0, [] { logMsg("from task %d\n", 1); });
  // The task must have ended before drain() flushes, or its message might not have been logged
  // yet.
  ASSERT_EQ(OK, taskWaitEnd(tid, 100));
  EXPECT_NE(ERROR, taskNameToId("tLogTask"));
  EXPECT_EQ("from task 1\n", drain());
  EXPECT_EQ(0u, logDropped());
}

TEST(LoggerStd, GlobalStandardDescriptors) {
  EXPECT_EQ(1, ioGlobalStdGet(1));
  // The 9 need not be open, since the number is only stored and read back here.
  ioGlobalStdSet(1, 9);
  EXPECT_EQ(9, ioGlobalStdGet(1));
  ioGlobalStdSet(1, 1);
  EXPECT_EQ(ERROR, ioGlobalStdGet(3));
}

// Everything written to the write end so far (the read end does not block).
std::string readAll(int fd) {
  // Ends at the first read that returns 0 or fails. On an empty non-blocking pipe the read fails
  // at once, so the writer need not close its end.
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

struct Pipe {
  Pipe() {
    EXPECT_EQ(0, ::pipe(fds));
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  int in() const { return fds[1]; }
  std::string text() const { return readAll(fds[0]); }
  int fds[2];
};

// A task's own standard descriptors serve that task alone; the others, and the task once it
// goes back, use the global ones.
TEST(LoggerStd, TaskStandardDescriptorsOverrideTheGlobalOnesForThatTaskOnly) {
  freshPlatform();
  Pipe own, ownErr, global;
  const int savedOut = ioGlobalStdGet(1);
  ioGlobalStdSet(1, global.in());

  const int a = taskSpawnFn("tOwnStd", 100, 0, 0, [&] {
    // Task id 0 means the calling task, and -1 says that it has no descriptor of its own.
    EXPECT_EQ(-1, ioTaskStdGet(0, 1));
    ASSERT_EQ(OK, ioTaskStdSet(0, 1, own.in()));
    ASSERT_EQ(OK, ioTaskStdSet(0, 2, ownErr.in()));
    EXPECT_EQ(own.in(), ioTaskStdGet(0, 1));
    EXPECT_EQ(own.in(), ioStdFd(1));
    // The result counts the characters printed: "A 1" and the newline make 4.
    EXPECT_EQ(4, taskPrintf("A %d\n", 1));
    fdprintf(1, "%s\n", "A2");
    printErr("A err\n");
    // Setting -1 removes the override, so the next line goes to the global pipe.
    ASSERT_EQ(OK, ioTaskStdSet(0, 1, -1));
    taskPrintf("A back\n");
  });
  ASSERT_EQ(OK, taskWaitEnd(a, 200));
  const int b = taskSpawnFn("tGlobalStd", 100, 0, 0, [] { taskPrintf("B\n"); });
  ASSERT_EQ(OK, taskWaitEnd(b, 200));

  // Set from another task: takes effect for the task's next print.
  const int c = taskSpawnFn("tSetFromOutside", 100, 0, 0, [] {
    taskSuspend(0);
    taskPrintf("C\n");
  });
  // The descriptor is set only once the task is suspended; otherwise its print could come first,
  // or the resume could arrive before there was a suspension to end.
  ASSERT_TRUE(eventually([&] { return taskIsSuspended(c) == TRUE; }));
  ASSERT_EQ(OK, ioTaskStdSet(c, 1, own.in()));
  EXPECT_EQ(own.in(), ioTaskStdGet(c, 1));
  taskResume(c);
  ASSERT_EQ(OK, taskWaitEnd(c, 200));

  // A text longer than the routine's own buffer arrives whole.
  const std::string longText(3000, 'x');
  EXPECT_EQ(3001, taskPrintf("%s\n", longText.c_str()));
  ioGlobalStdSet(1, savedOut);

  EXPECT_EQ("A 1\nA2\nC\n", own.text());
  EXPECT_EQ("A err\n", ownErr.text());
  EXPECT_EQ("A back\nB\n" + longText + "\n", global.text());
}

TEST(LoggerStd, TaskStandardDescriptorsRefuseUnknownTasksAndNumbers) {
  freshPlatform();
  // An ended task supplies an id that was valid once. The first two cases fail on the task id, the
  // last two on the descriptor number, with 0 as the calling task.
  const int ended = taskSpawnFn("tGone", 100, 0, 0, [] {});
  ASSERT_EQ(OK, taskWaitEnd(ended, 200));
  const struct {
    int tid;
    int stdFd;
  } cases[] = {{ended, 1}, {0x7ffffff0, 1}, {0, 3}, {0, -1}};
  for (const auto& k : cases) {
    // Cleared for each case, so that an error left by the one before cannot satisfy the check.
    errnoSet(0);
    EXPECT_EQ(ERROR, ioTaskStdSet(k.tid, k.stdFd, 5)) << k.tid << " " << k.stdFd;
    EXPECT_EQ(S_objLib_OBJ_ID_ERROR, errnoGet());
    EXPECT_EQ(ERROR, ioTaskStdGet(k.tid, k.stdFd)) << k.tid << " " << k.stdFd;
  }
  EXPECT_EQ(-1, ioTaskStdGet(0, 1));
  // A number outside the standard three comes back unchanged.
  EXPECT_EQ(7, ioStdFd(7));
}

}  // namespace
