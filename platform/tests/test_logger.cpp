#include "platform/logger.h"
#include "platform/tasks.h"
#include "platform/tests/kernel_fixture.h"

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
    logFlush();
    logFdSet(2);
    ::close(fds[0]);
    ::close(fds[1]);
  }
  std::string drain() {
    logFlush();
    ::close(fds[1]);
    fds[1] = -1;
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  int fds[2] = {-1, -1};
};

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
  ASSERT_EQ(OK, taskWaitEnd(tid, 100));
  EXPECT_NE(ERROR, taskNameToId("tLogTask"));
  EXPECT_EQ("from task 1\n", drain());
  EXPECT_EQ(0u, logDropped());
}

TEST(LoggerStd, GlobalStandardDescriptors) {
  EXPECT_EQ(1, ioGlobalStdGet(1));
  ioGlobalStdSet(1, 9);
  EXPECT_EQ(9, ioGlobalStdGet(1));
  ioGlobalStdSet(1, 1);
  EXPECT_EQ(ERROR, ioGlobalStdGet(3));
}

}  // namespace
