// Log sink control: a loopback client takes the log over and gives it back when it leaves, the
// newest client wins, the port is loopback-only by default, and failures leave the sink alone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "framework/logctrl.h"
#include "framework/logging.h"
#include "platform/fioLib.h"
#include "platform/logger.h"
#include "platform/tasks.h"
#include "platform/ticks.h"

namespace {

// Runs the log sink control against real TCP sockets and checks where the log and the global
// standard output and error point. start() asks for port 0, so the system picks a free one, and
// connectTo() then plays the remote terminal, giving -1 if the connection is refused. Clients are
// accepted in another task, so the tests poll with time limits through waitFor(), readUntil() and
// peerClosed() and do not expect a change at once. TearDown() stops the control and flushes the
// logger for the next test.
int connectTo(const char* address, int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address, &a.sin_addr);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// Reads from the socket until `want` has arrived or the socket ends; what was read.
std::string readUntil(int s, const std::string& want, int ms = 3000) {
  std::string got;
  // Each pass counts as 20 ms even when data comes sooner, so 3000 ms means at most 150 passes.
  for (int waited = 0; waited < ms && got.find(want) == std::string::npos; waited += 20) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buf[1024];
      ssize_t n = recv(s, buf, sizeof buf, 0);
      // 0 means the peer closed and a negative value an error; what came before is still returned.
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  return got;
}

// Log text may be waiting ahead of the close, so data is read and dropped until recv() reports the
// end. Gives up after 150 polls of 20 ms, about 3 s.
bool peerClosed(int s) {
  for (int i = 0; i < 150; ++i) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buf[256];
      if (recv(s, buf, sizeof buf, 0) <= 0) return true;
    }
  }
  return false;
}

// Tries the condition up to 300 times, one tick apart, so the other task gets time to run.
template <class Pred>
bool waitFor(Pred pred) {
  for (int i = 0; i < 300; ++i) {
    if (pred()) return true;
    taskDelay(1);
  }
  return false;
}

class LogCtrlTest : public ::testing::Test {
 protected:
  void start(bool anyAddress = false) {
    LogCtrlSettings s;
    s.port = 0;
    s.anyAddress = anyAddress;
    LogCtrl::Configure(s);
    ASSERT_NE(LogCtrl::Init(), -1);
    // The port reads 0 until the control's task is listening, so a client must not connect
    // earlier.
    ASSERT_TRUE(waitFor([] { return LogCtrl::ListeningPort() != 0; }));
    port = LogCtrl::ListeningPort();
  }
  void TearDown() override {
    // Also runs after tests that did not call start(), so Shutdown() has to cope with nothing
    // running.
    LogCtrl::Shutdown();
    logFlush();
  }
  int port = 0;
};

TEST_F(LogCtrlTest, LoopbackClientReceivesLogAndConsoleReturnsWhenItLeaves) {
  start();
  ASSERT_EQ(CLoggingToConsole(), 1);
  int c = connectTo("127.0.0.1", port);
  ASSERT_GE(c, 0);
  // Waits for the sink to have moved as well as for the client's descriptor, since the checks
  // below need the finished takeover.
  ASSERT_TRUE(waitFor([] { return LogCtrl::lanLogFd != -1 && LogCtrl::activeFd == LogCtrl::lanLogFd; }));
  EXPECT_EQ(CLoggingToConsole(), 0);
  EXPECT_EQ(logFdGet(), LogCtrl::lanLogFd);
  EXPECT_EQ(ioGlobalStdGet(1), LogCtrl::lanLogFd);
  EXPECT_EQ(ioGlobalStdGet(2), LogCtrl::lanLogFd);
  corvid1_printf(0, "to the remote terminal\n");
  EXPECT_NE(readUntil(c, "to the remote terminal").find("to the remote terminal"), std::string::npos);
  close(c);
  ASSERT_TRUE(waitFor([] { return CLoggingToConsole() == 1; }));
  EXPECT_EQ(LogCtrl::lanLogFd, -1);
  EXPECT_EQ(logFdGet(), 1);
  EXPECT_EQ(ioGlobalStdGet(2), 2);
  corvid1_printf(0, "logging after the client left\n");   // must not crash on the closed socket
  logFlush();
}

TEST_F(LogCtrlTest, NewestClientTakesOverAndOlderIsClosed) {
  start();
  int first = connectTo("127.0.0.1", port);
  ASSERT_GE(first, 0);
  ASSERT_TRUE(waitFor([] { return LogCtrl::lanLogFd != -1; }));
  int firstFd = LogCtrl::lanLogFd;
  int second = connectTo("127.0.0.1", port);
  ASSERT_GE(second, 0);
  // The -1 check keeps a moment without a client from passing as the second one.
  ASSERT_TRUE(waitFor([&] { return LogCtrl::lanLogFd != -1 && LogCtrl::lanLogFd != firstFd; }));
  EXPECT_TRUE(peerClosed(first));
  corvid1_printf(0, "only the second sees this\n");
  EXPECT_NE(readUntil(second, "only the second").find("only the second"), std::string::npos);
  close(first);
  close(second);
}

TEST_F(LogCtrlTest, BrightColoursBecomeBoldOnTheRemoteTerminal) {
  start();
  // Set while the console is the sink: normal there, bold once the client takes over.
  ASSERT_EQ(SetTaskColour(taskIdSelf(), "Red", "black"), 0);
  int c = connectTo("127.0.0.1", port);
  ASSERT_GE(c, 0);
  ASSERT_TRUE(waitFor([] { return LogCtrl::activeFd == LogCtrl::lanLogFd && LogCtrl::lanLogFd != -1; }));
  ColourLogging(1);
  corvid1_printf(0, "coloured line\n");
  std::string got = readUntil(c, "coloured line");
  // Colour settings outlive the test and TearDown() does not reset them, so they are undone here.
  ColourLogging(0);
  UnsetTaskColour(taskIdSelf());
  // In the sequence 1 is bold, 31 red text and 40 a black background.
  EXPECT_NE(got.find("\x1b[1;31;40m"), std::string::npos);
  close(c);
}

TEST_F(LogCtrlTest, DefaultListensOnLoopbackOnly) {
  start();
  // 127.0.0.2 is the loopback network too, but not the address the sink is bound to.
  int other = connectTo("127.0.0.2", port);
  EXPECT_EQ(other, -1);
  if (other >= 0) close(other);
  // The second start() may get another port, so port is read afresh there.
  LogCtrl::Shutdown();
  start(true);
  int open = connectTo("127.0.0.2", port);
  EXPECT_GE(open, 0);
  if (open >= 0) close(open);
}

TEST_F(LogCtrlTest, PortInUseIsLoggedAndSinkStays) {
  int blocker = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  listen(blocker, 1);
  socklen_t len = sizeof a;
  // The blocker was bound to port 0; this finds out which port it got.
  getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &len);
  int busy = ntohs(a.sin_port);

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // If nothing was logged, read() then returns at once and does not hang the test.
  fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  // Earlier messages go to the old sink before the pipe takes over.
  logFlush();
  logFdSet(pipeFds[1]);
  LogCtrlSettings s;
  s.port = busy;
  LogCtrl::Configure(s);
  int tid = LogCtrl::Init();
  ASSERT_NE(tid, -1);
  // Init() still returns a task id; the failed bind shows in that task ending by itself.
  EXPECT_EQ(taskWaitEnd(tid, 300), OK);
  logFlush();
  char buf[2048];
  ssize_t n = read(pipeFds[0], buf, sizeof buf - 1);
  std::string got = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  EXPECT_NE(got.find("LogCtrl: bind() to port " + std::to_string(busy) + " failed"), std::string::npos);
  EXPECT_EQ(logFdGet(), pipeFds[1]);   // the sink did not move
  EXPECT_EQ(LogCtrl::ListeningPort(), 0);
  // The log leaves the pipe before its ends are closed.
  logFdSet(1);
  close(pipeFds[0]);
  close(pipeFds[1]);
  close(blocker);
}

TEST_F(LogCtrlTest, LogToLanWithoutClientKeepsConsole) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  int oldErr = ioGlobalStdGet(2);
  // LogToLan() reports its error on the global standard error, which is sent to the pipe for this
  // one call.
  ioGlobalStdSet(2, pipeFds[1]);
  LogCtrl::LogToLan();
  ioGlobalStdSet(2, oldErr);
  char buf[256];
  ssize_t n = read(pipeFds[0], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0),
            "ERROR - TCP/IP connection is not open.\n");
  EXPECT_EQ(CLoggingToConsole(), 1);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(LogCtrlTest, NullDeviceAndBackToConsole) {
  start();
  LogCtrl::LogToNull();
  EXPECT_EQ(LogCtrl::activeFd, LogCtrl::nullLogFd);
  EXPECT_EQ(CLoggingToConsole(), 0);
  // Undoes LogToNull(): the log is back on descriptor 1, the console.
  LogToSerial();
  EXPECT_EQ(CLoggingToConsole(), 1);
  EXPECT_EQ(logFdGet(), 1);
}

}  // namespace
