// Debug logging.
//
// corvid1_printf(level, ...) prints when level <= the threshold (1 at start; 0 to 4 in use).
// LoggingPrintf assembles whole lines: a line is handed to the platform's deferred logger only
// once its newline has arrived, so the pieces of one task's line stay together and lines of
// different tasks never mix (each task assembles into its own line). Each line starts with the
// task's name padded to ten columns, then three spaces per indent level; it is optionally
// coloured per task with ANSI escapes, and cut at 238 characters (ending in "&"). Lines end in
// "\r\n"; while the log goes to a host standard output or error that is no terminal (a file or
// a pipe) they end in "\n" and carry no colour escapes.
// Never call from interrupt context (LoggingPrintf returns -1 there).
#pragma once
#include <cstdarg>
#include <cstdint>
#include "framework/module.h"

// Longest content of one line (pad, colour escape and text) before its end marks.
constexpr int LOG_LINE_LIMIT = 238;

// The level of start-up progress lines: printed at a threshold of 2 or more.
constexpr int LOG_PROGRESS = 2;

// hap_OK, or errLoggingOpFailed when the line could not be logged; a filtered message gives hap_OK.
HapCode corvid1_printf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
int SetC1PrintfLogThresholdLevel(int level);   // returns 0
int GetC1PrintfLogThresholdLevel();

// Number of characters formatted, -1 when the text had to be cut or in interrupt context.
int LoggingPrintf(int indent, const char* format, va_list args);

// A descriptor above 0 becomes the deferred logger's output (hap_OK); else errLoggingBadFd.
HapCode SetLogFd(int fd);

// Appends min(n, LOG_LINE_LIMIT - strlen(dest)) characters of `chars` to `dest` and terminates
// it; -1 when n was at least that room (the text was cut), else 0.
int AppendStr(const char* chars, int n, char* dest);

// ---- task colours ----
int ColourLogging(int on);   // returns 0
// Colour names "black" .. "white" (ANSI 0..7), case ignored; a foreground name that starts with
// an upper-case letter asks for bright. 1 (with a message) for an unknown name or a full table.
int SetTaskColour(int taskId, const char* foreground, const char* background);
int UnsetTaskColour(int taskId);
// Sets each entry's attribute: normal on the console, bright where asked otherwise. Returns
// whether the log goes to the console.
int FixLogColours();
int ShowColours();
int ShowTaskColours();

// ---- time ----
// Wall-clock time of day "hh:mm:ss.mmm" into `buffer` (13 bytes at least). Returns 0.
HapCode timestampStr(char* buffer);
// The formatting step of timestampStr: seconds taken modulo one day.
void formatTimeOfDay(long seconds, long nanoseconds, char* buffer);
// Busy-waits on the 25 MHz time base.
void micro_delay(uint32_t microseconds);
struct TbReading {
  uint32_t upper;
  uint32_t lower;
};
// One consistent reading of the 64-bit time base; returns the upper word.
uint32_t tb_get(TbReading* reading);
// Logs a time-base duration at `level`: unit 0 ns, 1 us, 2 ms, else s.
HapCode tb_show_duration(int64_t ticks, int unit, int level);

// Three spaces per indent level, then the formatted text (at most 207 characters), to `fd`.
void miprintf(int fd, int indent, const char* format, ...) __attribute__((format(printf, 3, 4)));

namespace tess {
// Case-insensitive compare folding only 'A'..'Z'; the difference of the first differing
// folded bytes as unsigned values.
int strcasecmp(const char* a, const char* b);
}  // namespace tess
