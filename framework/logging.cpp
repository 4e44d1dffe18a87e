// Debug logging: levelled printf, whole-line assembly per task, task colours, time-base helpers.
#include "framework/logging.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <sys/prctl.h>
#include <unistd.h>

#include "framework/happenings.h"
#include "platform/files.h"
#include "platform/fioLib.h"
#include "platform/interrupts.h"
#include "platform/logger.h"
#include "platform/tasks.h"
#include "platform/ticks.h"

namespace {

std::atomic<int> threshold{1};
std::atomic<int> colourOn{0};

constexpr int LINE_BYTES = 256;
constexpr int PAD_COLUMN = 10;
constexpr const char* PAD_TEXT = "          ";
constexpr int INDENT_SPACES = 3;
constexpr const char* COLOUR_RESET = "\x1b[0m";
const char* const colourNames[8] = {"black", "red",     "green", "yellow",
                                    "blue",  "magenta", "cyan",  "white"};

// One task colour: 0x1B "[" attribute ";3" fg ";4" bg "m".
struct TaskColour {
  int32_t task;
  uint32_t bright;
  char escape[12];
};
constexpr int COLOUR_ENTRIES = 8;

// fg and bg are indices of colourNames: one digit each.
void setEscape(TaskColour& e, char attribute, int fg, int bg) {
  std::memset(e.escape, 0, sizeof e.escape);
  std::snprintf(e.escape, sizeof e.escape, "\x1b[%c;3%c;4%cm", attribute, char('0' + (fg & 7)), char('0' + (bg & 7)));
}

struct ColourTable {
  TaskColour entries[COLOUR_ENTRIES + 1];
  ColourTable() {
    for (int i = 0; i < COLOUR_ENTRIES; ++i) {
      entries[i].task = -1;
      entries[i].bright = 0;
      setEscape(entries[i], '0', i, i);
    }
    entries[COLOUR_ENTRIES] = TaskColour{-1, 0, {}};
  }
};

// A line being assembled by one task. Each task has its own, so pieces of lines of different
// tasks can never mix; the slots are only touched under logLock.
struct LineSlot {
  int task;
  char text[LINE_BYTES];
};
constexpr int LINE_SLOTS = 32;

struct LogState {
  std::mutex lock;
  ColourTable tCol;   // the task colour table
  LineSlot slots[LINE_SLOTS];
  int previousTask = 0;
  LogState() {
    for (auto& s : slots) {
      s.task = 0;
      s.text[0] = '\0';
    }
  }
};

LogState& state() {
  static LogState s;
  return s;
}

bool logToConsole() {
  int fd = logFdGet();
  return fd == 1 || fd == 2 || fd == ioGlobalStdGet(1);
}

// The log goes to the host's standard output or error, and that is no terminal (a file, a pipe):
// its lines then carry neither colour codes nor carriage returns.
bool plainOutput() {
  const int fd = logFdGet();
  return (fd == 1 || fd == 2) && ::isatty(fd) == 0;
}

// The calling task's standard output: the console's while a shell command runs.
void shellPrint(const char* text) { ioWrite(1, text, std::strlen(text)); }

const TaskColour* colourOf(LogState& s, int task) {
  for (int i = 0; i < COLOUR_ENTRIES; ++i) {
    if (s.tCol.entries[i].task == task) return &s.tCol.entries[i];
  }
  return nullptr;
}

LineSlot& slotFor(LogState& s, int task, const char* lineEnd) {
  for (auto& slot : s.slots) {
    if (slot.task == task && slot.text[0] != '\0') return slot;
  }
  for (auto& slot : s.slots) {
    if (slot.text[0] == '\0') {
      slot.task = task;
      return slot;
    }
  }
  // Every slot holds a partial line: hand the first one out as it is and reuse it.
  LineSlot& slot = s.slots[0];
  std::strcat(slot.text, lineEnd);
  logText(slot.text);
  slot.text[0] = '\0';
  slot.task = task;
  return slot;
}

int colourIndex(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 7; i >= 0; --i) {
    if (tess::strcasecmp(name, colourNames[i]) == 0) return i;
  }
  return -1;
}

}  // namespace

int SetC1PrintfLogThresholdLevel(int level) {
  threshold.store(level);
  return 0;
}

int GetC1PrintfLogThresholdLevel() { return threshold.load(); }

HapCode corvid1_printf(int level, const char* format, ...) {
  if (level > threshold.load()) return hap_OK;
  va_list args;
  va_start(args, format);
  int result = LoggingPrintf(0, format, args);
  va_end(args);
  return result == -1 ? static_cast<HapCode>(errLoggingOpFailed) : static_cast<HapCode>(hap_OK);
}

int AppendStr(const char* chars, int n, char* dest) {
  int length = static_cast<int>(std::strlen(dest));
  int room = std::max(0, LOG_LINE_LIMIT - length);
  int count = std::min(std::max(n, 0), room);
  std::memcpy(dest + length, chars, static_cast<size_t>(count));
  dest[length + count] = '\0';
  return n >= room ? -1 : 0;
}

int LoggingPrintf(int indent, const char* format, va_list args) {
  if (intContext()) return -1;
  LogState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);

  const bool plain = plainOutput();
  const char* lineEnd = plain ? "\n" : "\r\n";
  int task = taskIdSelf();
  const char* name = taskName(task);
  if (task != s.previousTask) {
    logText(lineEnd);
    s.previousTask = task;
  }
  if (name == nullptr) name = "";
  // The platform's logger adds no task prefix, so each line starts with the task's name padded
  // to a fixed column.
  int pad = std::max(1, PAD_COLUMN - static_cast<int>(std::strlen(name)));
  const TaskColour* colour = colourOn.load() && !plain ? colourOf(s, task) : nullptr;

  LineSlot& slot = slotFor(s, task, lineEnd);
  char* line = slot.text;
  if (line[0] == '\0') {
    if (colour != nullptr) AppendStr(colour->escape, static_cast<int>(std::strlen(colour->escape)), line);
    if (AppendStr(name, static_cast<int>(std::strlen(name)), line) == 0 &&
        AppendStr(PAD_TEXT, pad, line) == 0) {
      for (int i = 0; i < indent; ++i) {
        if (AppendStr(PAD_TEXT, INDENT_SPACES, line) != 0) break;
      }
    }
  }

  char formatted[LINE_BYTES * 2];
  va_list copy;
  va_copy(copy, args);
  int count = std::vsnprintf(formatted, sizeof formatted, format, copy);
  va_end(copy);
  bool cut = count < 0;
  // AppendStr copies at most the room left (below the limit), all of it inside `formatted`.
  if (!cut) cut = AppendStr(formatted, count, line) != 0;
  // A cut line ends in "&"; the room beyond the limit holds the mark and the line end.
  if (cut) std::strcat(line, "&\n");

  char* lastNewline = std::strrchr(line, '\n');
  if (lastNewline == nullptr) return 0;

  char rest[LINE_BYTES];
  std::snprintf(rest, sizeof rest, "%s", lastNewline + 1);
  char* end = lastNewline;
  if (end > line && end[-1] == '\r') --end;
  *end = '\0';
  if (colour != nullptr) std::strcat(line, COLOUR_RESET);
  std::strcat(line, lineEnd);
  logText(line);

  line[0] = '\0';
  if (rest[0] != '\0') {
    if (colour != nullptr) AppendStr(colour->escape, static_cast<int>(std::strlen(colour->escape)), line);
    AppendStr(rest, static_cast<int>(std::strlen(rest)), line);
  }
  return cut ? -1 : count;
}

HapCode SetLogFd(int fd) {
  if (fd <= 0) return errLoggingBadFd;
  logFdSet(fd);
  return hap_OK;
}

int ColourLogging(int on) {
  colourOn.store(on);
  return 0;
}

int SetTaskColour(int taskId, const char* foreground, const char* background) {
  int fg = colourIndex(foreground);
  int bg = colourIndex(background);
  if (fg < 0 || bg < 0) {
    shellPrint("SetTaskColour: unknown colour\r\n");
    return 1;
  }
  uint32_t bright = std::isupper(static_cast<unsigned char>(foreground[0])) ? 1 : 0;
  LogState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  TaskColour* entry = nullptr;
  for (int i = 0; i < COLOUR_ENTRIES && entry == nullptr; ++i) {
    if (s.tCol.entries[i].task == taskId) entry = &s.tCol.entries[i];
  }
  for (int i = 0; i < COLOUR_ENTRIES && entry == nullptr; ++i) {
    if (s.tCol.entries[i].task == -1) entry = &s.tCol.entries[i];
  }
  if (entry == nullptr) {
    shellPrint("SetTaskColour: no task colours available\r\n");
    return 1;
  }
  entry->task = taskId;
  entry->bright = bright;
  setEscape(*entry, !logToConsole() && bright ? '1' : '0', fg, bg);
  return 0;
}

int UnsetTaskColour(int taskId) {
  LogState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  for (int i = 0; i < COLOUR_ENTRIES; ++i) {
    if (s.tCol.entries[i].task == taskId) {
      s.tCol.entries[i].task = -1;
      return 0;
    }
  }
  shellPrint("UnsetTaskColour: task not found\r\n");
  return 1;
}

int FixLogColours() {
  bool console = logToConsole();
  LogState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  for (int i = 0; i < COLOUR_ENTRIES; ++i) {
    TaskColour& e = s.tCol.entries[i];
    if (e.task != -1) e.escape[2] = !console && e.bright ? '1' : '0';
  }
  return console ? 1 : 0;
}

int ShowColours() {
  for (const char* name : colourNames) {
    shellPrint(name);
    shellPrint("\r\n");
  }
  return 0;
}

int ShowTaskColours() {
  LogState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  for (int i = 0; i < COLOUR_ENTRIES; ++i) {
    const TaskColour& e = s.tCol.entries[i];
    if (e.task == -1) continue;
    char line[96];
    std::snprintf(line, sizeof line, "%8x %s %10s on %10s\r\n", static_cast<unsigned>(e.task),
                  e.escape[2] == '1' ? "bright" : "dull  ", colourNames[e.escape[5] - '0'],
                  colourNames[e.escape[8] - '0']);
    shellPrint(line);
  }
  return 0;
}

void formatTimeOfDay(long seconds, long nanoseconds, char* buffer) {
  unsigned long t = static_cast<unsigned long>(seconds) % 86400UL;
  std::snprintf(buffer, 13, "%02d:%02d:%02d.%03d", static_cast<int>(t / 3600),
                static_cast<int>(t / 60 % 60), static_cast<int>(t % 60),
                static_cast<int>(nanoseconds / 1000000));
}

HapCode timestampStr(char* buffer) {
  vx_timespec now{};
  vx_clock_gettime(VX_CLOCK_REALTIME, &now);
  formatTimeOfDay(now.tv_sec, now.tv_nsec, buffer);
  return 0;
}

uint32_t tb_get(TbReading* reading) {
  vxTimeBaseGet(&reading->upper, &reading->lower);
  return reading->upper;
}

namespace {

// A wait sleeps until this long before its end, then spins. The thread's timer slack is cut to
// 1 us once (the default lets a sleep end up to 50 us late), so a short margin keeps the wait's
// length and a 100 us poll spins a tenth of it.
std::chrono::microseconds spinMargin() {
  thread_local const bool precise = prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0) == 0;
  return std::chrono::microseconds(precise ? 10 : 50);
}

}  // namespace

void micro_delay(uint32_t microseconds) {
  while (microseconds > 0) {
    uint32_t chunk = std::min<uint32_t>(microseconds, 65535);
    uint32_t wait = 25 * chunk - 12;
    TbReading start;
    const auto begun = std::chrono::steady_clock::now();
    tb_get(&start);
    // On the host the processor is shared with every other program: the wait sleeps until just
    // before its end (the calling task still runs nothing else meanwhile), then spins on the time
    // base as the board does, so its length is the time base's.
    const auto margin = spinMargin();
    if (std::chrono::microseconds(chunk) > 2 * margin)
      std::this_thread::sleep_until(begun + std::chrono::microseconds(chunk) - margin);
    TbReading now = start;
    tb_get(&now);
    while (now.lower - start.lower < wait) tb_get(&now);
    microseconds -= chunk;
  }
}

HapCode tb_show_duration(int64_t ticks, int unit, int level) {
  const char* format;
  long long value;
  switch (unit) {
    case 0: format = "INFO: %s: %lld ns\n"; value = ticks * 40; break;
    case 1: format = "INFO: %s: %lld us\n"; value = ticks / 25; break;
    case 2: format = "INFO: %s: %lld ms\n"; value = ticks / 25000; break;
    default: format = "INFO: %s: %lld s\n"; value = ticks / 25000000; break;
  }
  return corvid1_printf(level, format, "tb_show_duration", value);
}

void miprintf(int fd, int indent, const char* format, ...) {
  constexpr int FORMAT_MAX = 150;
  char line[208];
  for (int i = 0; i < indent; ++i) ioWrite(fd, PAD_TEXT, INDENT_SPACES);
  if (std::strlen(format) > FORMAT_MAX) {
    std::snprintf(line, sizeof line, "miprintf(): Format longer than %d characters.\n", FORMAT_MAX);
  } else {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) std::snprintf(line, sizeof line, "miprintf(): vsprintf() output error.\n");
  }
  ioWrite(fd, line, std::strlen(line));
}

namespace tess {

int strcasecmp(const char* a, const char* b) {
  auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  unsigned char ca, cb;
  do {
    ca = static_cast<unsigned char>(fold(static_cast<unsigned char>(*a++)));
    cb = static_cast<unsigned char>(fold(static_cast<unsigned char>(*b++)));
  } while (ca == cb && ca != '\0');
  return static_cast<int>(ca) - static_cast<int>(cb);
}

}  // namespace tess
