// Log sink control.
#include "framework/logctrl.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "framework/logging.h"
#include "platform/files.h"
#include "platform/fioLib.h"
#include "platform/logger.h"
#include "platform/tasks.h"
#include "platform/ticks.h"

namespace {

// Moves the logger and the global standard output and error together between the console, the null
// device and the newest TCP client. Init spawns a task that polls a wake pipe, the listening
// socket and the current client, while other tasks may switch the sink through the LogTo
// functions. Changes to lanLogFd, activeFd and fallbackFd happen under switchMutex, and makeActive
// expects its caller to hold it. Configure has to come before Init, because the task reads the
// settings as it starts.
constexpr int consoleFd = 1;

// Not recursive: closeClient and the LogTo functions lock it themselves, so none of them may be
// called while it is held.
std::mutex switchMutex;          // sink switches from tLogCtrl and from the shell
LogCtrlSettings settings;
std::atomic<int> listeningPort{0};
std::atomic<int> taskId{0};
int wakePipe[2] = {-1, -1};      // Shutdown wakes the task through it
int fallbackFd = consoleFd;      // the sink to go back to when the client leaves

void errorPrint(const char* what) {
  char text[160];
  int n = snprintf(text, sizeof text, "%s: %s\n", what, strerror(errno));
  ioWrite(2, text, static_cast<size_t>(n));
}

void errorText(const char* text) { ioWrite(2, text, strlen(text)); }

// The logger first, then the colours (their rule looks at where the log goes while the standard
// descriptors still name the old sink), then every task's standard output and error.
void makeActive(int fd, bool fixColours) {
  LogCtrl::activeFd = fd;
  logFdSet(fd);
  if (fixColours) FixLogColours();
  ioGlobalStdSet(1, fd);
  ioGlobalStdSet(2, fd == consoleFd ? 2 : fd);
}

void closeClient() {
  std::lock_guard<std::mutex> g(switchMutex);
  if (LogCtrl::lanLogFd == -1) return;
  // A client can be connected without being the sink, for example after LogToConsole; it is then
  // closed and the sink stays as it is.
  const bool active = LogCtrl::activeFd == LogCtrl::lanLogFd;
  int fd = LogCtrl::lanLogFd;
  LogCtrl::lanLogFd = -1;
  if (active) {
    // Flush and switch come before the close; otherwise queued text would go to a closed
    // descriptor, whose number the system may already have given to another file.
    logFlush();
    makeActive(fallbackFd, true);
  }
  close(fd);
}

int logCtrlTask(_Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) {
    errorPrint("socket");
    corvid1_printf(1, "LogCtrl: socket() failed.\n");
    return 0;
  }
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(settings.port));
  addr.sin_addr.s_addr = htonl(settings.anyAddress ? INADDR_ANY : INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    errorPrint("bind");
    corvid1_printf(1, "LogCtrl: bind() to port %d failed; no remote log.\n", settings.port);
    close(s);
    return 0;
  }
  if (listen(s, 1) != 0) {
    errorPrint("listen");
    close(s);
    return 0;
  }
  // With port 0 the system picks the port, so the real number is read back for ListeningPort.
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  listeningPort = ntohs(addr.sin_port);

  bool silence = false;
  for (;;) {
    // Only this task changes lanLogFd, so it can be read here without the mutex. Without a client
    // the third entry is left out of the poll.
    pollfd fds[3] = {{wakePipe[0], POLLIN, 0}, {s, POLLIN, 0}, {LogCtrl::lanLogFd, POLLIN, 0}};
    int n = poll(fds, LogCtrl::lanLogFd == -1 ? 2 : 3, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The byte stays in the pipe; Shutdown drains it once the task has ended.
    if (fds[0].revents != 0) break;
    if (LogCtrl::lanLogFd != -1 && fds[2].revents != 0) {
      // A client only listens: input is dropped, end of stream or an error ends the connection.
      char drop[256];
      ssize_t got = recv(LogCtrl::lanLogFd, drop, sizeof drop, MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) closeClient();
    }
    if (fds[1].revents != 0) {
      int c = accept(s, nullptr, nullptr);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        errorPrint("accept");
        silence = true;
        break;
      }
      // The newest client takes over; the older one loses its connection.
      std::lock_guard<std::mutex> g(switchMutex);
      // When one client replaces another, fallbackFd is left alone: after console, client A,
      // client B, the sink still returns to the console when B leaves.
      if (LogCtrl::lanLogFd != -1) {
        logFlush();
        close(LogCtrl::lanLogFd);
      } else if (LogCtrl::activeFd != -1) {
        fallbackFd = LogCtrl::activeFd;
      }
      LogCtrl::lanLogFd = c;
      logFlush();
      makeActive(c, true);
    }
  }
  listeningPort = 0;
  close(s);
  closeClient();
  if (silence) LogCtrl::LogToNull();
  return 0;
}

}  // namespace

std::atomic<int> LogCtrl::lanLogFd{-1};
std::atomic<int> LogCtrl::nullLogFd{-1};
std::atomic<int> LogCtrl::activeFd{consoleFd};

void LogCtrl::Configure(const LogCtrlSettings& s) { settings = s; }

int LogCtrl::Init() {
  // A client that goes away must not end the program when the logger next writes to it.
  std::signal(SIGPIPE, SIG_IGN);
  if (nullLogFd == -1) nullLogFd = ioOpen("/null", O_WRONLY);
  // poll ignores a negative descriptor, so the task can still run without the pipe.
  if (wakePipe[0] == -1 && pipe(wakePipe) != 0) wakePipe[0] = wakePipe[1] = -1;
  int tid = taskSpawn("tLogCtrl", 255, 0, 4096, logCtrlTask);
  if (tid == ERROR) {
    errorPrint("taskSpawn");
    errorText("LogCtrl::LogCtrl - taskSpawn failed\n");
    return -1;
  }
  taskId = tid;
  return tid;
}

int LogCtrl::ListeningPort() { return listeningPort; }

void LogCtrl::Shutdown() {
  // The exchange lets one caller do the work; a second call finds 0 and returns.
  int tid = taskId.exchange(0);
  if (tid == 0) return;
  char c = 1;
  if (write(wakePipe[1], &c, 1) != 1) return;
  taskWaitEnd(tid, sysClkRateGet() * 5);
  char drain[16];
  // The pipe is kept for the next Init, and a byte left in it would end the new task at its first
  // poll. Non-blocking mode makes the read fail on the empty pipe instead of waiting.
  fcntl(wakePipe[0], F_SETFL, O_NONBLOCK);
  while (read(wakePipe[0], drain, sizeof drain) > 0) {
  }
  LogToConsole();
}

void LogCtrl::LogToLan() {
  std::lock_guard<std::mutex> g(switchMutex);
  if (lanLogFd == -1) {
    errorText("ERROR - TCP/IP connection is not open.\n");
    return;
  }
  // Without the test, a repeated call would make the client its own fallback.
  if (activeFd != lanLogFd) fallbackFd = activeFd;
  makeActive(lanLogFd, true);
}

void LogCtrl::LogToConsole() {
  std::lock_guard<std::mutex> g(switchMutex);
  makeActive(consoleFd, true);
}

void LogCtrl::LogToNull() {
  std::lock_guard<std::mutex> g(switchMutex);
  if (nullLogFd == -1) {
    errorText("ERROR - null device is not open.\n");
    return;
  }
  makeActive(nullLogFd, false);
}

void LogToSerial() { LogCtrl::LogToConsole(); }

int CLoggingToConsole() { return LogCtrl::activeFd == consoleFd ? 1 : 0; }
