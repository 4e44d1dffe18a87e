// A happening reporter that records every report it gets (code, formatted text, message) into a
// shared log and answers with a set result. Thread-safe; `inside` counts concurrent callers.
#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <type_traits>
#include <string>
#include <vector>

#include "framework/happenings.h"

struct ReportLog {
  struct Entry {
    int who;
    int slot;   // 6, 8 or 10
    HapCode code;
    std::string text;
    const Mcat_MessageNode* message;
  };
  std::mutex m;
  std::vector<Entry> entries;
  void add(Entry e) {
    std::lock_guard<std::mutex> g(m);
    entries.push_back(std::move(e));
  }
};

struct RecordingReporter {
  HapReporter head;   // first: the tee calls through it
  int who;
  ReportLog* log;
  uint8_t result = 0;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};

  static RecordingReporter* of(HapReporter* r) { return reinterpret_cast<RecordingReporter*>(r); }
  void enter() {
    if (inside.fetch_add(1) != 0) overlapped = true;
  }
  void leave() { inside.fetch_sub(1); }
  static uint8_t report(HapReporter* r, HapCode code) {
    auto* self = of(r);
    self->enter();
    self->log->add({self->who, 6, code, "", nullptr});
    self->leave();
    return self->result;
  }
  static uint8_t reportTextList(HapReporter* r, HapCode code, const char* format, va_list args) {
    auto* self = of(r);
    self->enter();
    char buf[256];
    vsnprintf(buf, sizeof buf, format, args);
    self->log->add({self->who, 8, code, buf, nullptr});
    self->leave();
    return self->result;
  }
  static uint8_t reportMessageList(HapReporter* r, HapCode code, const Mcat_MessageNode* message,
                                   va_list args) {
    auto* self = of(r);
    self->enter();
    int first = va_arg(args, int);
    self->log->add({self->who, 10, code, std::to_string(first), message});
    self->leave();
    return self->result;
  }
  RecordingReporter(int who, ReportLog* log)
      : head{NOX_HEAD(nullptr, nullptr), report, hr_reportTextGather, reportTextList,
             hr_reportMessageGather, reportMessageList},
        who(who),
        log(log) {}
};
static_assert(std::is_standard_layout_v<RecordingReporter>, "the head must be first");
