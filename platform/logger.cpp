// Deferred logger: messages are formatted by the caller and written by the task "tLogTask".
#include "platform/logger.h"
#include "platform/files.h"
#include "platform/kernel_private.h"
#include "platform/interrupts.h"
#include "platform/tasks.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

using namespace tess::kernel;

namespace {

constexpr size_t kQueueCapacity = 1024;
constexpr size_t kMaxMessage = 4096;
constexpr int kMaxField = 512;  // widths and precisions are clamped to this

struct Logger {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::string> queue;
  unsigned long long queued = 0;
  unsigned long long written = 0;
  unsigned long dropped = 0;
  int fd = 1;
  int taskId = 0;
  bool started = false;
};

Logger& logger() {
  static auto* l = new Logger();
  return *l;
}

void writeAll(int fd, const std::string& text) {
  size_t off = 0;
  while (off < text.size()) {
    const int n = ioWrite(fd, text.data() + off, text.size() - off);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

void logTask() {
  Logger& l = logger();
  std::unique_lock<std::mutex> lk(l.m);
  for (;;) {
    l.cv.wait(lk, [&] { return !l.queue.empty(); });
    std::string text = std::move(l.queue.front());
    l.queue.pop_front();
    const int fd = l.fd;
    lk.unlock();
    writeAll(fd, text);
    lk.lock();
    l.written++;
    l.cv.notify_all();
  }
}

// Starts the logger task once (mutex held).
void ensureStarted(Logger& l) {
  if (l.started) return;
  l.started = true;
  l.taskId = spawnTask("tLogTask", 0, 0, 20000, nullptr, nullptr, logTask);
}

void appendFormatted(std::string& out, const std::string& fmtSpec, auto value) {
  char buf[1100];
  const int n = std::snprintf(buf, sizeof buf, fmtSpec.c_str(), value);
  if (n > 0) out.append(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

// Formats the conversions a word argument can carry. Floating-point and %n conversions are
// copied literally: a word cannot carry a double, and %n would write through an argument.
std::string format(const char* fmt, const _Vx_usr_arg_t* args) {
  std::string out;
  if (!fmt) return out;
  int next = 0;
  auto arg = [&]() -> _Vx_usr_arg_t { return next < 6 ? args[next++] : 0; };
  for (const char* p = fmt; *p && out.size() < kMaxMessage;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    const char* start = p++;
    std::string fmtSpec = "%";
    while (*p && std::strchr("-+ #0", *p)) fmtSpec += *p++;
    auto field = [&](bool& present) {
      int v = 0;
      present = false;
      if (*p == '*') {
        ++p;
        v = static_cast<int>(arg());
        present = true;
      } else {
        while (*p >= '0' && *p <= '9') {
          v = std::min(v * 10 + (*p++ - '0'), kMaxField);
          present = true;
        }
      }
      return std::max(-kMaxField, std::min(v, kMaxField));
    };
    bool hasWidth;
    const int width = field(hasWidth);
    if (hasWidth) fmtSpec += std::to_string(width);
    if (*p == '.') {
      ++p;
      bool hasPrecision;
      const int precision = field(hasPrecision);
      fmtSpec += "." + std::to_string(std::max(precision, 0));
    }
    int longs = 0, shorts = 0;
    for (;; ++p) {
      if (*p == 'l') {
        longs++;
      } else if (*p == 'h') {
        shorts++;
      } else if (*p == 'z' || *p == 'j' || *p == 't' || *p == 'q' || *p == 'L') {
        longs = 2;
      } else {
        break;
      }
    }
    const char conv = *p;
    if (conv) ++p;
    switch (conv) {
      case '%':
        out += '%';
        break;
      case 'd':
      case 'i': {
        long long v = static_cast<long long>(arg());
        if (shorts >= 2) v = static_cast<signed char>(v);
        else if (shorts == 1) v = static_cast<short>(v);
        else if (longs == 0) v = static_cast<int>(v);
        else if (longs == 1) v = static_cast<long>(v);
        appendFormatted(out, fmtSpec + "lld", v);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        unsigned long long v = static_cast<unsigned long long>(arg());
        if (shorts >= 2) v = static_cast<unsigned char>(v);
        else if (shorts == 1) v = static_cast<unsigned short>(v);
        else if (longs == 0) v = static_cast<unsigned int>(v);
        else if (longs == 1) v = static_cast<unsigned long>(v);
        appendFormatted(out, fmtSpec + "ll" + conv, v);
        break;
      }
      case 'c':
        appendFormatted(out, fmtSpec + "c", static_cast<int>(static_cast<unsigned char>(arg())));
        break;
      case 's': {
        const char* s = reinterpret_cast<const char*>(arg());
        appendFormatted(out, fmtSpec + "s", s ? s : "(null)");
        break;
      }
      case 'p':
        appendFormatted(out, fmtSpec + "p", reinterpret_cast<void*>(arg()));
        break;
      default:
        out.append(start, static_cast<size_t>(p - start));
        break;
    }
  }
  if (out.size() > kMaxMessage) out.resize(kMaxMessage);
  return out;
}

int enqueue(std::string text) {
  Logger& l = logger();
  std::lock_guard<std::mutex> g(l.m);
  ensureStarted(l);
  if (l.queue.size() >= kQueueCapacity) {
    l.dropped++;
    return ERROR;
  }
  const int n = static_cast<int>(text.size());
  l.queue.push_back(std::move(text));
  l.queued++;
  l.cv.notify_all();
  return n;
}

}  // namespace

int logMsg(const char* fmt, _Vx_usr_arg_t a1, _Vx_usr_arg_t a2, _Vx_usr_arg_t a3,
           _Vx_usr_arg_t a4, _Vx_usr_arg_t a5, _Vx_usr_arg_t a6) {
  const _Vx_usr_arg_t args[6] = {a1, a2, a3, a4, a5, a6};
  return enqueue(format(fmt, args));
}

int logText(const char* text) {
  std::string s(text ? text : "");
  if (s.size() > kMaxMessage) s.resize(kMaxMessage);
  return enqueue(std::move(s));
}

STATUS logFdSet(int fd) {
  if (fd < 0) {
    errnoSet(S_objLib_OBJ_ID_ERROR);
    return ERROR;
  }
  Logger& l = logger();
  std::lock_guard<std::mutex> g(l.m);
  ensureStarted(l);
  l.fd = fd;
  return OK;
}

int logFdGet() {
  Logger& l = logger();
  std::lock_guard<std::mutex> g(l.m);
  return l.fd;
}

void logFlush() {
  if (intContext()) return;
  const int me = taskIdSelf();
  Logger& l = logger();
  std::unique_lock<std::mutex> lk(l.m);
  if (!l.started || me == l.taskId) return;
  const unsigned long long target = l.queued;
  // Bounded: a descriptor that never drains must not hang shutdown.
  l.cv.wait_for(lk, std::chrono::seconds(5), [&] { return l.written >= target; });
}

unsigned long logDropped() {
  Logger& l = logger();
  std::lock_guard<std::mutex> g(l.m);
  return l.dropped;
}
