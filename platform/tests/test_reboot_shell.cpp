/*
 * Checks the restart sequence and the command shell. The restart tests replace the final action
 * with a lambda, so reboot() returns and the test can see what had run or been logged by then. The
 * shell tests run command lines either directly into a pipe or over a TCP connection to the
 * console. Lambdas without captures leave their results in globals, and commands added by one test
 * are not removed at its end.
 */
#include "platform/files.h"
#include "platform/fioLib.h"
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

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Hooks and restart action append here as they run, so the order of the entries is the order of
// execution.
std::vector<std::string> trail;

TEST(Reboot, RunsHooksInOrderThenTheAction) {
  trail.clear();
  ASSERT_EQ(OK, rebootHookAdd([](int t) { trail.push_back("first " + std::to_string(t)); }));
  ASSERT_EQ(OK, rebootHookAdd([](int t) { trail.push_back("second " + std::to_string(t)); }));
  EXPECT_EQ(ERROR, rebootHookAdd(nullptr));
  platformSetRebootAction([](int t) { trail.push_back("restart " + std::to_string(t)); });
  EXPECT_EQ(OK, reboot(BOOT_CLEAR));
  // The refused null hook leaves no trace, and each entry carries the reboot type, 2 for
  // BOOT_CLEAR.
  EXPECT_EQ((std::vector<std::string>{"first 2", "second 2", "restart 2"}), trail);
}

int logReadEnd = -1;
std::string loggedAtRestart;

// What the logger task has written when the restart begins is all that survives it.
TEST(Reboot, LinesLoggedJustBeforeItAreWrittenBeforeTheRestart) {
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  // The write end is still open when the restart action reads, so a blocking read would wait
  // forever once the pipe was empty.
  ASSERT_EQ(0, ::fcntl(fds[0], F_SETFL, O_NONBLOCK));
  logReadEnd = fds[0];
  loggedAtRestart.clear();
  const int previous = logFdGet();
  ASSERT_EQ(OK, logFdSet(fds[1]));
  std::string expected;
  // Nothing reads the pipe until the restart, so all the lines must fit in it: they come to 7990
  // bytes, well under the 65536 a Linux pipe holds by default.
  for (int i = 0; i < 300; ++i) {
    logMsg("line %d before the reboot\n", i);
    expected += "line " + std::to_string(i) + " before the reboot\n";
  }
  // Reading inside the action fixes the moment: a line written after the restart began would be
  // missing from the result.
  platformSetRebootAction([](int) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(logReadEnd, buf, sizeof buf)) > 0) loggedAtRestart.append(buf, size_t(n));
  });
  EXPECT_EQ(OK, reboot(BOOT_NORMAL));
  // The logger gets its earlier descriptor back before the pipe is closed.
  logFdSet(previous);
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(expected, loggedAtRestart);
}

// Runs the command to its end before reading, so its output has to fit in the pipe. Closing the
// write end then lets the read loop finish at end of file.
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

// A command that prints N lines on standard output, one on standard error, and answers N.
void addPrintingCommand() {
  // The result is ignored because two tests add this command, and a name already taken is refused.
  shellCommandAdd("printLines", [](const std::vector<std::string>& args, int fd) {
    const int n = args.size() > 1 ? std::atoi(args[1].c_str()) : 0;
    for (int i = 0; i < n; ++i) taskPrintf("line %d\n", i);
    printErr("done on stderr\n");
    // The answer appears as a line such as "value = 20 = 0x14", and the number is also the
    // command's result.
    return shellAnswer(fd, n);
  }, "N  print N lines");
}

TEST(Shell, WhatACommandPrintsReachesTheConsoleAndOtherTasksKeepTheirOutput) {
  freshPlatform();
  addPrintingCommand();
  int global[2];
  ASSERT_EQ(0, ::pipe(global));
  ASSERT_EQ(0, ::fcntl(global[0], F_SETFL, O_NONBLOCK));
  const int savedOut = ioGlobalStdGet(1), savedErr = ioGlobalStdGet(2);
  ioGlobalStdSet(1, global[1]);
  ioGlobalStdSet(2, global[1]);

  // Another task prints all the while the commands run; a bounded count keeps the pipe from filling.
  std::atomic<bool> stop{false};
  std::atomic<int> printed{0};
  const int chatter = taskSpawnFn("tChatter", 100, 0, 0, [&] {
    while (!stop && printed < 2000) {
      taskPrintf("chatter\n");
      printed++;
      // The pause after every 50 lines spreads the chatter over the command runs.
      if (printed % 50 == 0) taskDelay(1);
    }
  });
  ASSERT_NE(ERROR, chatter);
  std::string expected;
  for (int i = 0; i < 20; ++i) expected += "line " + std::to_string(i) + "\n";
  expected += "done on stderr\nvalue = 20 = 0x14\n";
  // Repeated so that the other task has many chances to get its text into a command's output.
  for (int run = 0; run < 20; ++run) {
    int rc = 0;
    ASSERT_EQ(expected, captured("printLines 20", &rc)) << run;
    EXPECT_EQ(20, rc);
  }
  // The shell's task has its own output back once the command is done.
  EXPECT_EQ(-1, ioTaskStdGet(0, 1));
  EXPECT_EQ(-1, ioTaskStdGet(0, 2));
  taskPrintf("after the commands\n");
  stop = true;
  // The task must have ended before the pipe is read, so that the printed count and the bytes
  // collected agree.
  ASSERT_EQ(OK, taskWaitEnd(chatter, 500));
  ioGlobalStdSet(1, savedOut);
  ioGlobalStdSet(2, savedErr);

  std::string other;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(global[0], buf, sizeof buf)) > 0) other.append(buf, static_cast<size_t>(n));
  ::close(global[0]);
  ::close(global[1]);
  std::string rest = other;
  // With each 8-character chatter line removed, only the line printed after the commands may
  // remain.
  for (size_t at; (at = rest.find("chatter\n")) != std::string::npos;) rest.erase(at, 8);
  EXPECT_EQ("after the commands\n", rest) << other.substr(0, 200);
  // Each chatter line is 8 bytes and the closing line is 19, so the total also shows that nothing
  // was lost.
  EXPECT_EQ(printed.load() * 8 + 19, static_cast<int>(other.size()));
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
  // A line is split at blanks, so a name containing one could never be matched.
  EXPECT_EQ(ERROR, shellCommandAdd("two words", [](const std::vector<std::string>&, int) {
    return 0;
  }, ""));
  int rc = 0;
  // Leading, repeated and trailing blanks produce no empty arguments, and the command's name is
  // the first one.
  EXPECT_EQ("ok\n", captured("  echo  a   b ", &rc));
  EXPECT_EQ(7, rc);
  EXPECT_EQ((std::vector<std::string>{"echo", "a", "b"}), lastArgs);

  const std::string help = captured("help", &rc);
  EXPECT_EQ(OK, rc);
  EXPECT_NE(std::string::npos, help.find("help"));
  EXPECT_NE(std::string::npos, help.find("echo  repeat the arguments"));

  // This name is refused because the shell already has a command called that, run below to list
  // the tasks.
  EXPECT_EQ(ERROR, shellCommandAdd("i", [](const std::vector<std::string>&, int) { return 0; }, ""));
  const int tid = taskSpawnFn("tListed", 77, 0, 4096, [] { taskSuspend(0); });
  ASSERT_NE(ERROR, tid);
  // The listing shows the task's state, so the test first waits, at most 200 ticks, for it to
  // suspend itself.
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
  // A blank line is not an error: it prints nothing and gives OK.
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
  // The system chose this port for the probe socket, which is closed again so that the console can
  // bind to it.
  const int port = ntohs(addr.sin_port);
  ASSERT_EQ(OK, shellStart(port));
  // A second start is refused while the console is running, and so is a port above 65535.
  EXPECT_EQ(ERROR, shellStart(port));
  EXPECT_EQ(ERROR, shellStart(70000));

  const int c = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(0, ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  const char line[] = "help\n";
  ASSERT_EQ(static_cast<ssize_t>(sizeof line - 1), ::write(c, line, sizeof line - 1));
  std::string got;
  char buf[256];
  // TCP may deliver the answer in pieces, so reading goes on until the text has arrived or the
  // connection ends.
  while (got.find("list the commands") == std::string::npos) {
    const ssize_t n = ::read(c, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_NE(std::string::npos, got.find("list the commands"));

  // A command's printed lines come on the connection, before its answer.
  addPrintingCommand();
  const char print[] = "printLines 3\n";
  ASSERT_EQ(static_cast<ssize_t>(sizeof print - 1), ::write(c, print, sizeof print - 1));
  got.clear();
  // back() is evaluated only after "value = " was found, so the string is not empty at that point.
  while (got.find("value = ") == std::string::npos || got.back() != ' ') {
    const ssize_t n = ::read(c, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  // Text that arrived before the first printed line, such as an earlier prompt, is left out of the
  // comparison.
  const size_t first = got.find("line 0");
  ASSERT_NE(std::string::npos, first) << got;
  EXPECT_EQ("line 0\nline 1\nline 2\ndone on stderr\nvalue = 3 = 0x3\n-> ", got.substr(first));
  ::close(c);
}

}  // namespace
