// The assertion handler.
#include "src/display/AssertErrorReport/AssertErrorReport.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "framework/logging.h"
#include "platform/files.h"
#include "platform/tasks.h"

namespace {

constexpr int maxHooks = 16;
// A slot whose hook is null is free. The table has static storage, so it starts zeroed and all 16
// slots are free before the first registration.
struct ReleaseHook {
  void (*hook)(void*);
  void* argument;
};
std::mutex hookMutex;
ReleaseHook hooks[maxHooks];

// Atomic because the functions are installed by one task and read by whichever task fails.
std::atomic<Assert_FillFn> displayFill{nullptr};
std::atomic<Assert_DrawTextFn> displayText{nullptr};

constexpr int textWidthLimit = 290;

// Box on the 320 x 240 LCD: a 3-pixel frame of colour 2 around a field of colour 8.
void drawBox(Assert_FillFn fill) {
  // The frame is filled first and the field painted over its middle: 2 + 3 = 5 and 30 + 3 = 33 for
  // the corner, 316 - 6 = 310 and 156 - 6 = 150 for the size.
  fill(2, 30, 316, 156, 2);
  fill(5, 33, 310, 150, 8);
}

void runReleaseHooks() {
  ReleaseHook copy[maxHooks];
  {
    std::lock_guard<std::mutex> g(hookMutex);
    // The hooks run from a copy, after hookMutex is given back, so a hook may add or remove hooks
    // itself without deadlocking on the non-recursive mutex. A hook removed after this copy is
    // taken still runs once more.
    memcpy(copy, hooks, sizeof copy);
  }
  for (const ReleaseHook& h : copy)
    if (h.hook != nullptr) h.hook(h.argument);
}

}  // namespace

void assert_setDisplay(Assert_FillFn fill, Assert_DrawTextFn drawText) {
  displayFill = fill;
  displayText = drawText;
}

bool assert_addReleaseHook(void (*hook)(void*), void* argument) {
  if (hook == nullptr) return false;
  std::lock_guard<std::mutex> g(hookMutex);
  // Registering the same hook and argument again succeeds without using another slot, so a single
  // removal undoes any number of registrations. The same hook with a different argument is a
  // separate entry.
  for (ReleaseHook& h : hooks)
    if (h.hook == hook && h.argument == argument) return true;
  // The first free slot is taken, including one emptied by a removal, so hooks run in slot order
  // and not necessarily in the order they were registered.
  for (ReleaseHook& h : hooks) {
    if (h.hook == nullptr) {
      h = {hook, argument};
      return true;
    }
  }
  return false;
}

bool assert_removeReleaseHook(void (*hook)(void*), void* argument) {
  std::lock_guard<std::mutex> g(hookMutex);
  for (ReleaseHook& h : hooks) {
    if (h.hook == hook && h.argument == argument) {
      h = {nullptr, nullptr};
      return true;
    }
  }
  return false;
}

int assert_releaseOwnedMutex(SEM_ID mutex) {
  if (mutex == nullptr) return 0;
  // Also the bound of the loop, which ends after 1000 successful gives. A mutex its owner took
  // twice yields 2.
  int gives = 0;
  // A give by a task that does not own the mutex fails, so this stops once it is free.
  while (gives < 1000 && semGive(mutex) == OK) ++gives;
  return gives;
}

int assert_formatReport(const char* expression, const char* taskName, const char* file, int line,
                        Assert_ReportLine lines[6]) {
  // The name starts after the last slash: "a/b/c.cpp" gives "c.cpp", and a path without a slash is
  // kept whole. A null path prints as an empty name.
  const char* path = file ? file : "";
  const char* slash = strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  lines[0] = {8, 50, {}};
  // A line holds 159 characters and its terminator; after the 18 of the prefix, 141 are left for
  // the expression and the rest is cut off.
  snprintf(lines[0].text, sizeof lines[0].text, "Assertion failed: %s", expression ? expression : "");
  lines[1] = {8, 70, {}};
  snprintf(lines[1].text, sizeof lines[1].text, "Task: %s", taskName ? taskName : "");
  lines[2] = {8, 90, {}};
  snprintf(lines[2].text, sizeof lines[2].text, "File: %s", base);
  lines[3] = {8, 110, {}};
  snprintf(lines[3].text, sizeof lines[3].text, "Line: %d", line);
  lines[4] = {50, 140, {}};
  snprintf(lines[4].text, sizeof lines[4].text, "Note this problem and report it to");
  lines[5] = {90, 158, {}};
  snprintf(lines[5].text, sizeof lines[5].text, "Quantrel Technologies");
  return 6;
}

void handle_assert_error(const char* expression, const char* file, int line) {
  const int self = taskIdSelf();
  const char* name = taskName(self);
  if (name == nullptr) name = "";
  if (expression == nullptr) expression = "";
  if (file == nullptr) file = "";

  // The whole report, however long, on the error output.
  char header[128];
  // The 128-byte buffer takes just the fixed texts and numbers. The expression, task name and file
  // are written straight from their own strings, so their length does not matter.
  int n = snprintf(header, sizeof header, "Assertion failed: ");
  ioWrite(2, header, static_cast<size_t>(n));
  ioWrite(2, expression, strlen(expression));
  n = snprintf(header, sizeof header, "\nTask: 0x%x (", static_cast<unsigned>(self));
  ioWrite(2, header, static_cast<size_t>(n));
  ioWrite(2, name, strlen(name));
  ioWrite(2, ")\nFile: ", 8);
  ioWrite(2, file, strlen(file));
  n = snprintf(header, sizeof header, "\nLine: %d\nTask suspended\a\n", line);
  ioWrite(2, header, static_cast<size_t>(n));

  const int display = taskNameToId("DISP");
  // A failing display task must not stop itself here, or its report would never be drawn. It is
  // suspended at the end like any other caller.
  if (display != ERROR && display != self) taskSuspend(display);

  Assert_ReportLine lines[6];
  const int count = assert_formatReport(expression, name, file, line, lines);
  // Both pointers are loaded once, so the functions tested are the ones called even if the display
  // is changed meanwhile.
  Assert_FillFn fill = displayFill;
  Assert_DrawTextFn text = displayText;
  if (fill != nullptr && text != nullptr) {
    drawBox(fill);
    for (int i = 0; i < count; ++i) text(lines[i].text, lines[i].x, lines[i].y, textWidthLimit);
  } else {
    for (int i = 0; i < count; ++i) corvid1_printf(0, "%s\n", lines[i].text);
  }

  // This must precede the suspension, since the hooks give back mutexes that only this task, as
  // their owner, can give. Task id 0 in the next call means the calling task.
  runReleaseHooks();
  taskSuspend(0);
}

// The shell test reports line 147 of this file, whatever line the call stands on.
void assert_handle_test() { handle_assert_error("0", __FILE__, 147); }
