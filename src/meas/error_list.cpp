#include "src/meas/error_list.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "framework/status/shr.h"
#include "manager/NoxManager.h"
#include "src/meas/table_pages.h"

namespace tp = tablepages;

namespace {

constexpr int kTextBytes = 140;
constexpr signed char kWidth = 30;
// Bounds the drain of the queue on a clear.
constexpr int kMaxDrain = 1000;

bool isBreak(char c) { return c == ' ' || c == ';' || c == ':'; }

}  // namespace

int getLine(char* text, signed char* pos, char* line, signed char width) {
  const int start = *pos;
  if (start < 0 || width <= 0) return 0;
  // A position is a signed char: text past the 127th character is never reached.
  const int remaining = static_cast<int>(strnlen(text + start, static_cast<size_t>(SCHAR_MAX - start)));
  const size_t have = std::strlen(line);
  if (remaining <= width) {
    std::memcpy(line + have, text + start, static_cast<size_t>(remaining));
    line[have + static_cast<size_t>(remaining)] = '\0';
    *pos = static_cast<signed char>(start + remaining);
    return 0;
  }
  // Back from the width to the nearest break, never before the stretch's start.
  int end = start + width;
  if (end > SCHAR_MAX) end = SCHAR_MAX;
  while (end > start && !isBreak(text[end])) --end;
  if (end == start) {
    end = start + width < SCHAR_MAX ? start + width : SCHAR_MAX;   // no break: cut at the width
  } else if (text[end] == ';') {
    ++end;                 // the ";" stays on this line
  }
  std::memcpy(line + have, text + start, static_cast<size_t>(end - start));
  line[have + static_cast<size_t>(end - start)] = '\0';
  if (text[end] == ' ') ++end;
  *pos = static_cast<signed char>(end);
  return 1;
}

void fetchErrorMessage() {
  for (int l = 0; l < tp::ERROR_LINES; ++l) tp::setText(tp::errorLine(l), " ");
  HrScpiHandle* hr = hrScpiHandle;
  if (hr == nullptr) return;
  char text[kTextBytes] = {};
  int16_t number = 0;
  hr->readError(hr, kTextBytes - 1, &number, text);
  text[kTextBytes - 1] = '\0';
  // Positions in the text are signed chars.
  text[SCHAR_MAX] = '\0';
  // The first line: the number and the message through its ";".
  const char* semi = std::strchr(text, ';');
  const int head = semi != nullptr ? static_cast<int>(semi - text) + 1 : static_cast<int>(std::strlen(text));
  char line[kTextBytes + 16];
  std::snprintf(line, sizeof line, "%d: %.*s", number, head, text);
  tp::setText(tp::errorLine(0), line);
  if (semi == nullptr) return;
  signed char pos = static_cast<signed char>(head);
  while (text[pos] == ' ') ++pos;
  for (int l = 1; l < tp::ERROR_LINES && text[pos] != '\0'; ++l) {
    line[0] = '\0';
    const int more = getLine(text, &pos, line, kWidth);
    tp::setText(tp::errorLine(l), line);
    if (more == 0) break;
  }
}

void initErrorList() {
  tp::hideMeasurementWindows(tp::errorPage);
  tp::show(tp::errorPage);
  fetchErrorMessage();
}

void clearErrorList() {
  HrScpiHandle* hr = hrScpiHandle;
  if (hr != nullptr) {
    hr->clearStatus(hr);
    char text[kTextBytes];
    for (int i = 0; i < kMaxDrain; ++i) {
      int16_t number = 0;
      if (hr->readError(hr, kTextBytes - 1, &number, text) != hap_OK || number == 0) break;
    }
  }
  fetchErrorMessage();
}

void errorListAllDone() {
  const bool open = tp::shown(tp::errorPage);
  tp::hide(tp::errorPage);
  if (open) tp::restoreMeasurementWindows();
}
