// The application entry and its console commands.

#include <string>

#include "framework/logging.h"
#include "platform/logger.h"
#include "platform/shell.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "board/FTPCtrl.h"
#include "src/main/neighbours.h"
#include "web/interface/webPages.h"
#include "src/main/startup.h"

namespace {

// taskSpawn passes ten plain arguments; the first carries the address of the neighbours, the rest
// are unused.
int rootEntry(_Vx_usr_arg_t neighbours, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
              _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
  return root_process(*reinterpret_cast<const StartupNeighbours*>(neighbours));
}

int shellStartApp(const std::vector<std::string>&, int outFd) { return shellAnswer(outFd, starttheapp()); }
int shellGo(const std::vector<std::string>&, int outFd) { return shellAnswer(outFd, go()); }
int shellMessOn(const std::vector<std::string>&, int outFd) {
  messOn();
  return shellAnswer(outFd, 0);
}
int shellMessOff(const std::vector<std::string>&, int outFd) {
  messOff();
  return shellAnswer(outFd, 0);
}
int shellColours(const std::vector<std::string>&, int outFd) {
  setup_colour_logging();
  return shellAnswer(outFd, 0);
}

}  // namespace

// Can be called again: the web start is spawned only while webServerStarted is clear.
void usrAppInit(const StartupNeighbours& neighbours) {
  // A network failure is only logged; the rest of the start goes on without it.
  if (!NetInit()) logMsg("usrAppInit: NetInit() failed\n");
  watchLanManagerProgress();
  if (!webServerStarted) {
    // The function pointer is copied so that the new task does not depend on the neighbours
    // object.
    int (*const webStart)() = neighbours.webStart;
    taskSpawnFn("tWebStart", 200, 0, 20000, [webStart] { webStart(); });
    webServerStarted = 1;
  }
  sysClkRateSet(100);
  const int logTask = taskNameToId("tLogTask");
  // 255 is the lowest VxWorks priority, so logging gives way to all other work. The lookup may
  // find no log task, and then nothing is changed.
  if (logTask != ERROR) taskPrioritySet(logTask, 255);
  // Development boot: debug logging is turned up and the root task is not spawned, but it can
  // still be started from the console.
  if (sysBootParams.flags & BOOT_FLAG_NO_APPLICATION) {
    SetC1PrintfLogThresholdLevel(3);
    return;
  }
  starttheapp(neighbours);
}

// Only the address is handed over, so the neighbours must outlive this call and stay valid while
// the root task uses them. The result says whether the spawn worked, not whether the start-up
// completed.
int starttheapp(const StartupNeighbours& neighbours) {
  return taskSpawn("tMAIN", 70, 0, 25000, rootEntry, reinterpret_cast<_Vx_usr_arg_t>(&neighbours)) == ERROR
             ? -1
             : 0;
}

int go() { return starttheapp(); }

void messOn() { SetC1PrintfLogThresholdLevel(3); }
void messOff() { SetC1PrintfLogThresholdLevel(1); }

void startup_addShellCommands() {
  shellCommandAdd("starttheapp", shellStartApp, "start the application (spawn \"tMAIN\")");
  shellCommandAdd("go", shellGo, "the same as starttheapp");
  shellCommandAdd("messOn", shellMessOn, "debug-log threshold 3");
  shellCommandAdd("messOff", shellMessOff, "debug-log threshold 1");
  shellCommandAdd("setup_colour_logging", shellColours, "coloured per-task logging on");
}
