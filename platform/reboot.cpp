// Reboot: hooks, then the restart action (by default the process executes itself again).
#include "platform/reboot.h"
#include "platform/logger.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxHooks = 16;

struct Reboot {
  std::mutex m;
  std::vector<REBOOT_HOOK> hooks;
  void (*action)(int) = nullptr;
};

Reboot& state() {
  static auto* r = new Reboot();
  return *r;
}

// Re-executes the running program with the arguments it was started with. Descriptors are not
// inherited, so the new instance can bind its ports again.
void reExecute(int) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t pos = 0;
  while (pos < cmdline.size()) {
    const size_t end = cmdline.find('\0', pos);
    args.push_back(cmdline.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  if (args.empty()) return;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      const int fd = std::atoi(e->d_name);
      if (fd > 2 && fd != dirfd(d)) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    closedir(d);
  }
  sigset_t all;
  sigemptyset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  std::fflush(nullptr);
  execv("/proc/self/exe", argv.data());
}

}  // namespace

STATUS rebootHookAdd(REBOOT_HOOK hook) {
  if (!hook) return ERROR;
  Reboot& r = state();
  std::lock_guard<std::mutex> g(r.m);
  if (r.hooks.size() >= kMaxHooks) {
    errnoSet(S_taskLib_TASK_HOOK_TABLE_FULL);
    return ERROR;
  }
  r.hooks.push_back(hook);
  return OK;
}

STATUS reboot(int startType) {
  Reboot& r = state();
  std::vector<REBOOT_HOOK> hooks;
  void (*action)(int);
  bool custom;
  {
    std::lock_guard<std::mutex> g(r.m);
    hooks = r.hooks;
    custom = r.action != nullptr;
    action = custom ? r.action : reExecute;
  }
  for (REBOOT_HOOK h : hooks) h(startType);
  logFlush();
  action(startType);
  return custom ? OK : ERROR;  // the default action returns only when exec failed
}

void platformSetRebootAction(void (*action)(int startType)) {
  Reboot& r = state();
  std::lock_guard<std::mutex> g(r.m);
  r.action = action;
}
