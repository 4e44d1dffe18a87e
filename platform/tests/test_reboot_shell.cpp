#include "platform/files.h"
#include "platform/logger.h"
#include "platform/reboot.h"
#include "platform/shell.h"
#include "platform/tasks.h"
#include "platform/tests/kernel_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> trail;

TEST(Reboot, RunsHooksInOrderThenTheAction) {
  trail.clear();
  ASSERT_EQ(OK, rebootHookAdd([](int t) { trail.push_back("first " + std::to_string(t)); }));
  ASSERT_EQ(OK, rebootHookAdd([](int t) { trail.push_back("second " + std::to_string(t)); }));
  EXPECT_EQ(ERROR, rebootHookAdd(nullptr));
  platformSetRebootAction([](int t) { trail.push_back("restart " + std::to_string(t)); });
  EXPECT_EQ(OK, reboot(BOOT_CLEAR));
  EXPECT_EQ((std::vector<std::string>{"first 2", "second 2", "restart 2"}), trail);
}

int logReadEnd = -1;
std::string loggedAtRestart;

// What the logger task has written when the restart begins is all that survives it.
TEST(Reboot, LinesLoggedJustBeforeItAreWrittenBeforeTheRestart) {
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  ASSERT_EQ(0, ::fcntl(fds[0], F_SETFL, O_NONBLOCK));
  logReadEnd = fds[0];
  loggedAtRestart.clear();
  const int previous = logFdGet();
  ASSERT_EQ(OK, logFdSet(fds[1]));
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    logMsg("line %d before the reboot\n", i);
    expected += "line " + std::to_string(i) + " before the reboot\n";
  }
  platformSetRebootAction([](int) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(logReadEnd, buf, sizeof buf)) > 0) loggedAtRestart.append(buf, size_t(n));
  });
  EXPECT_EQ(OK, reboot(BOOT_NORMAL));
  logFdSet(previous);
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(expected, loggedAtRestart);
}

std::string captured(const std::string& line, int* result) {
  int fds[2];
  EXPECT_EQ(0, ::pipe(fds));
  *result = shellExecute(line, fds[1]);
  ::close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  return out;
}

std::vector<std::string> lastArgs;

TEST(Shell, RunsCommandsWithArgumentsAndListsThemInHelp) {
  ASSERT_EQ(OK, shellCommandAdd("echo", [](const std::vector<std::string>& args, int fd) {
    lastArgs = args;
    ioWrite(fd, "ok\n", 3);
    return 7;
  }, "repeat the arguments"));
  EXPECT_EQ(ERROR, shellCommandAdd("echo", [](const std::vector<std::string>&, int) { return 0; },
                                   ""));
  EXPECT_EQ(ERROR, shellCommandAdd("two words", [](const std::vector<std::string>&, int) {
    return 0;
  }, ""));
  int rc = 0;
  EXPECT_EQ("ok\n", captured("  echo  a   b ", &rc));
  EXPECT_EQ(7, rc);
  EXPECT_EQ((std::vector<std::string>{"echo", "a", "b"}), lastArgs);

  const std::string help = captured("help", &rc);
  EXPECT_EQ(OK, rc);
  EXPECT_NE(std::string::npos, help.find("help"));
  EXPECT_NE(std::string::npos, help.find("echo  repeat the arguments"));

  EXPECT_EQ(ERROR, shellCommandAdd("i", [](const std::vector<std::string>&, int) { return 0; }, ""));
  const int tid = taskSpawnFn("tListed", 77, 0, 4096, [] { taskSuspend(0); });
  ASSERT_NE(ERROR, tid);
  for (int i = 0; i < 200 && !taskIsSuspended(tid); ++i) taskDelay(1);
  const std::string tasks = captured("i", &rc);
  EXPECT_EQ(OK, rc);
  EXPECT_NE(std::string::npos, tasks.find("tListed")) << tasks;
  EXPECT_NE(std::string::npos, tasks.find(" 77  SUSPEND")) << tasks;
  taskDelete(tid);
  taskWaitEnd(tid, 200);
  EXPECT_EQ(std::string::npos, captured("i", &rc).find("tListed"));

  const std::string unknown = captured("nosuch 1", &rc);
  EXPECT_EQ(ERROR, rc);
  EXPECT_NE(std::string::npos, unknown.find("nosuch"));
  EXPECT_EQ("", captured("   ", &rc));
  EXPECT_EQ(OK, rc);
}

TEST(Shell, PortConsoleServesCommands) {
  freshPlatform();
  // Find a free port, then serve the console on it.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  socklen_t len = sizeof addr;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(probe);
  const int port = ntohs(addr.sin_port);
  ASSERT_EQ(OK, shellStart(port));
  EXPECT_EQ(ERROR, shellStart(port));
  EXPECT_EQ(ERROR, shellStart(70000));

  const int c = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(0, ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  const char line[] = "help\n";
  ASSERT_EQ(static_cast<ssize_t>(sizeof line - 1), ::write(c, line, sizeof line - 1));
  std::string got;
  char buf[256];
  while (got.find("list the commands") == std::string::npos) {
    const ssize_t n = ::read(c, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(c);
  EXPECT_NE(std::string::npos, got.find("list the commands"));

}

}  // namespace
