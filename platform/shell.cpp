// Debug console: a table of named commands, served on stdin or on a loopback TCP port.
#include "platform/shell.h"
#include "platform/files.h"
#include "platform/fioLib.h"
#include "platform/kernel_private.h"
#include "platform/tasks.h"
#include "platform/ticks.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cctype>
#include <map>
#include <mutex>
#include <sstream>

namespace {

constexpr size_t kMaxLine = 1024;
constexpr int kMaxConnections = 4;

struct Entry {
  ShellCommand command;
  std::string help;
};

struct Shell {
  std::mutex m;
  std::map<std::string, Entry> commands;
  bool stdinStarted = false;
  bool portStarted = false;
  int connections = 0;
};

Shell& shell() {
  static auto* s = new Shell();
  return *s;
}

void writeText(int fd, const std::string& text) {
  size_t off = 0;
  while (off < text.size()) {
    const int n = ioWrite(fd, text.data() + off, text.size() - off);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

int helpCommand(const std::vector<std::string>&, int outFd) {
  std::string text = "help  list the commands\ni  list the tasks\n";
  {
    Shell& s = shell();
    std::lock_guard<std::mutex> g(s.m);
    for (const auto& [name, e] : s.commands) text += name + "  " + e.help + "\n";
  }
  writeText(outFd, text);
  return OK;
}

// The live tasks, one a line: name, id, priority and whether the task is suspended.
int taskListCommand(const std::vector<std::string>&, int outFd) {
  std::string text = "NAME        TID         PRI  STATUS\n";
  {
    tess::kernel::Kernel& k = tess::kernel::kernel();
    std::lock_guard<std::mutex> g(k.m);
    for (const auto& [id, t] : k.tasks) {
      if (!t->live || t->ended) continue;
      char line[96];
      std::snprintf(line, sizeof line, "%-11s 0x%-9x %3d  %s\n", t->name.c_str(), id, t->priority,
                    t->suspended ? "SUSPEND" : "READY");
      text += line;
    }
  }
  writeText(outFd, text);
  return OK;
}

// Reads one line (without its end) of at most kMaxLine bytes; a longer line is read to its end
// and reported as too long. False at end of input.
bool readLine(int fd, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  char c;
  for (;;) {
    const int n = ioRead(fd, &c, 1);
    if (n <= 0) return !line.empty() || tooLong;
    if (c == '\n') return true;
    if (c == '\r') continue;
    if (line.size() < kMaxLine) {
      line += c;
    } else {
      tooLong = true;
    }
  }
}

void serve(int inFd, int outFd, bool prompt) {
  std::string line;
  bool tooLong;
  for (;;) {
    if (prompt) writeText(outFd, "-> ");
    if (!readLine(inFd, line, tooLong)) return;
    if (tooLong) {
      writeText(outFd, "line too long\n");
      continue;
    }
    shellExecute(line, outFd);
  }
}

// While a command runs, the calling task's standard output and error are the console's, as a
// shell task's are; what the task had before comes back afterwards, even when it unwinds.
class ConsoleStd {
 public:
  explicit ConsoleStd(int outFd) : out_(ioTaskStdGet(0, 1)), err_(ioTaskStdGet(0, 2)) {
    ioTaskStdSet(0, 1, outFd);
    ioTaskStdSet(0, 2, outFd);
  }
  ~ConsoleStd() {
    ioTaskStdSet(0, 1, out_);
    ioTaskStdSet(0, 2, err_);
  }
  ConsoleStd(const ConsoleStd&) = delete;
  ConsoleStd& operator=(const ConsoleStd&) = delete;

 private:
  int out_;
  int err_;
};

bool isLoopback(const sockaddr_in& a) { return (ntohl(a.sin_addr.s_addr) >> 24) == 127; }

void servePort(int listenFd) {
  for (;;) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      taskDelay(1);
      continue;
    }
    Shell& s = shell();
    bool accepted = false;
    if (peer.sin_family == AF_INET && isLoopback(peer)) {
      std::lock_guard<std::mutex> g(s.m);
      if (s.connections < kMaxConnections) {
        s.connections++;
        accepted = true;
      }
    }
    if (!accepted) {
      ::close(fd);
      continue;
    }
    const int tid = taskSpawnFn("tShellConn", 200, 0, 65536, [fd] {
      serve(fd, fd, true);
      ::close(fd);
      Shell& sh = shell();
      std::lock_guard<std::mutex> g(sh.m);
      sh.connections--;
    });
    if (tid == ERROR) {
      ::close(fd);
      std::lock_guard<std::mutex> g(s.m);
      s.connections--;
    }
  }
}

}  // namespace

STATUS shellCommandAdd(const char* name, ShellCommand command, const char* help) {
  if (!name || !*name || !command) return ERROR;
  for (const char* p = name; *p; ++p) {
    if (std::isspace(static_cast<unsigned char>(*p))) return ERROR;
  }
  if (std::string(name) == "help" || std::string(name) == "i") return ERROR;
  Shell& s = shell();
  std::lock_guard<std::mutex> g(s.m);
  if (s.commands.count(name)) return ERROR;
  s.commands[name] = Entry{command, help ? help : ""};
  return OK;
}

int shellAnswer(int outFd, int value) {
  std::fflush(nullptr);
  char text[64];
  const int n = std::snprintf(text, sizeof text, "value = %d = 0x%x\n", value, unsigned(value));
  ioWrite(outFd, text, size_t(n));
  return value;
}

int shellExecute(const std::string& line, int outFd) {
  std::istringstream in(line);
  std::vector<std::string> args;
  for (std::string word; in >> word;) args.push_back(word);
  if (args.empty()) return OK;
  if (args[0] == "help") return helpCommand(args, outFd);
  if (args[0] == "i") return taskListCommand(args, outFd);
  ShellCommand command = nullptr;
  {
    Shell& s = shell();
    std::lock_guard<std::mutex> g(s.m);
    auto it = s.commands.find(args[0]);
    if (it != s.commands.end()) command = it->second.command;
  }
  if (!command) {
    writeText(outFd, args[0] + ": unknown command (type help)\n");
    return ERROR;
  }
  ConsoleStd redirect(ioStdFd(outFd));
  return command(args, outFd);
}

STATUS shellStart(int port) {
  Shell& s = shell();
  if (port == 0) {
    {
      std::lock_guard<std::mutex> g(s.m);
      if (s.stdinStarted) return ERROR;
      s.stdinStarted = true;
    }
    return taskSpawnFn("tShell", 200, 0, 65536, [] { serve(0, 1, true); }) == ERROR ? ERROR : OK;
  }
  if (port < 1 || port > 65535) return ERROR;
  {
    std::lock_guard<std::mutex> g(s.m);
    if (s.portStarted) return ERROR;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return ERROR;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return ERROR;
  }
  if (taskSpawnFn("tShellSrv", 200, 0, 65536, [fd] { servePort(fd); }) == ERROR) {
    ::close(fd);
    return ERROR;
  }
  std::lock_guard<std::mutex> g(s.m);
  s.portStarted = true;
  return OK;
}
