// Log sink control: the deferred logger and every task's standard output and error go to one
// active sink: the console, the null device "/null", or the newest TCP client of the log port.
//
// The task "tLogCtrl" (priority 255) listens on the log port (1234 unless configured) on the
// loopback address only, unless the settings open it to every address. The newest client takes
// the sink over and an older client is closed. When the client in use closes its connection, the
// sink returns to the one that was active before it. A port that cannot be bound is logged and the
// task ends; the sink stays where it was.
#pragma once
#include <atomic>

struct LogCtrlSettings {
  bool anyAddress = false;   // false: 127.0.0.1 only
  int port = 1234;           // 0: any free port (tests)
};

class LogCtrl {
 public:
  // Written by tLogCtrl and the shell, read by any task.
  static std::atomic<int> lanLogFd;    // the current TCP log connection, -1 when none
  static std::atomic<int> nullLogFd;   // "/null" opened write-only by Init, -1 before
  static std::atomic<int> activeFd;    // the active sink; the console descriptor at start

  // Settings for the next Init.
  static void Configure(const LogCtrlSettings& settings);
  // Opens the null device and spawns "tLogCtrl"; the task id, or -1 when the spawn failed.
  static int Init();
  // The port the task listens on, once it does; 0 before that and after it ended.
  static int ListeningPort();
  // Ends the task and its connections and gives the sink back to the console (tests, shutdown).
  static void Shutdown();

  static void LogToLan();
  static void LogToConsole();
  static void LogToNull();
};

void LogToSerial();
int CLoggingToConsole();
