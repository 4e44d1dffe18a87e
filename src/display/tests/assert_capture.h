// Runs a call in a task of its own and reports the assertion it raised: the handler suspends
// the failing task, so the call runs where that is harmless; its error output goes to a pipe.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/fioLib.h"
#include "platform/tasks.h"

namespace disptest {

// The expression of the assertion the call raised, or "" when it returned normally.
inline std::string assertionOf(std::function<void()> call) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  const int oldErr = ioGlobalStdGet(2);
  ioGlobalStdSet(2, fds[1]);
  const int tid = taskSpawnFn("tAssertCall", 100, 0, 64000, [call] { call(); });
  bool suspended = false;
  for (int i = 0; i < 300 && tid != ERROR; ++i) {
    if (taskIsSuspended(tid)) {
      suspended = true;
      break;
    }
    if (taskWaitEnd(tid, 1) == OK) break;
  }
  ioGlobalStdSet(2, oldErr);
  std::string err;
  char buf[1024];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) err.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  close(fds[1]);
  if (suspended) taskDelete(tid);
  // The handler also stops the display task; the tests that run it want it back.
  const int disp = taskNameToId("DISP");
  if (disp != ERROR && taskIsSuspended(disp)) taskResume(disp);
  if (!suspended) return "";
  const std::string key = "Assertion failed: ";
  const size_t at = err.find(key);
  if (at == std::string::npos) return "suspended without report";
  const size_t end = err.find('\n', at);
  return err.substr(at + key.size(), end - at - key.size());
}

}  // namespace disptest
