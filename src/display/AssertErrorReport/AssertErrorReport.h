// The assertion handler: what every failed assertion of the firmware ends in.
//
// handle_assert_error writes the failure to standard error, stops the display task "DISP" (so
// nothing draws over the report), shows the report (on the LCD once a display driver has installed
// itself with assert_setDisplay; until then each line of the box goes to the debug log at level 0),
// and suspends the calling task for good.
//
// Before it suspends, the handler runs the release hooks that lock owners installed with
// assert_addReleaseHook, in the failing task: a suspended task would otherwise keep every lock it
// holds and stall each task that later asks for one. A hook releases what the calling task holds
// in its component and nothing else (assert_releaseOwnedMutex does that for a mutex).
#pragma once
#include "platform/semaphores.h"

// Never returns to its caller unless the calling task is resumed from outside.
void handle_assert_error(const char* expression, const char* file, int line);

// Shell utility: an assertion "0" from this file.
void assert_handle_test();

#define TESS_ASSERT(expr) \
  ((expr) ? (void)0 : handle_assert_error(#expr, __FILE__, __LINE__))

// Draws one text line of the report; the width limit is in pixels.
using Assert_DrawTextFn = void (*)(const char* text, int x, int y, int widthLimit);
// Fills a rectangle with a colour index.
using Assert_FillFn = void (*)(int x, int y, int width, int height, int colour);
// Installed by the display driver; null functions fall back to the log.
void assert_setDisplay(Assert_FillFn fill, Assert_DrawTextFn drawText);

// Up to 16 hooks; false when the table is full. Each runs in the failing task with its argument.
bool assert_addReleaseHook(void (*hook)(void* argument), void* argument);
bool assert_removeReleaseHook(void (*hook)(void* argument), void* argument);
// Gives a mutex until the calling task no longer owns it; gives nothing to a mutex the caller
// does not own. Returns how many gives succeeded.
int assert_releaseOwnedMutex(SEM_ID mutex);

// The report's text lines as they are shown on the display (tests): the expression, task name,
// file name without its directories and line, then the two fixed lines.
struct Assert_ReportLine {
  int x;
  int y;
  char text[160];
};
int assert_formatReport(const char* expression, const char* taskName, const char* file, int line,
                        Assert_ReportLine lines[6]);
