// Display formats (0 normal, 1 expanded, 2 full screen), the window formats of the upper (0) and
// lower (1) frame (0 numeric, 1 analog, 2 dual numeric, 3 trace, 5 CCDF table, 6 CCDF graph),
// the active measurement position and its highlight. The routines run in the calling task; each
// holds the layout lock for its run, as the display task does while it reads the windows.
#pragma once
#include <cstdint>

struct window;
struct Fp2_Handle;

// The measurement windows' layout (formats, placement, selection) changes and is read under this
// lock: re-entrant in the task that holds it, so a format routine may call another.
class DisplayLayoutGuard {
 public:
  DisplayLayoutGuard();
  ~DisplayLayoutGuard();
  DisplayLayoutGuard(const DisplayLayoutGuard&) = delete;
  DisplayLayoutGuard& operator=(const DisplayLayoutGuard&) = delete;
};

// Gives the layout lock up wholly for the scope (the holder waits on a task that may want it),
// and takes it back to the same depth.
class DisplayLayoutRelease {
 public:
  DisplayLayoutRelease();
  ~DisplayLayoutRelease();
  DisplayLayoutRelease(const DisplayLayoutRelease&) = delete;
  DisplayLayoutRelease& operator=(const DisplayLayoutRelease&) = delete;

 private:
  int depth_;
};

// The kind (measWnd kinds) of the measurement window the upper (0) or lower (1) frame shows, as
// the layout lock's holder last left it: windowed, the window at the frame's selected position
// (dual numeric for that format); expanded or full screen, the active window in its frame and the
// dummy in the other. Lock-free: any task may ask, also one the layout's holder waits on; the
// holder itself gets its layout as it stands.
uint32_t display_frameWindowKind(int frame);
// The kind of the window at position 0..3 (the dummy where its frame shows the other position or
// the expanded or full-screen window shows another), published and read as the frames' kinds.
uint32_t display_slotWindowKind(int position);

// 0, 1 or 2; any other value does nothing.
void display_setDisplayFormat(int32_t format);
// The format key: normal -> expanded -> full screen -> normal; an analog window stays normal.
void display_toggleDisplayFormat();
// Format 4 or any unknown format, or a frame other than 0 or 1, is the assertion "0".
void display_setWindowFormat(int frame, int32_t format);
void display_setActiveWindow(int oldPosition, int newPosition);
// The next position to highlight: key 'a' forward, ']' backward.
int display_getNextMeasWindow(int position, char key);
// 1 to 4.
int selectedWindow();
void display_hideMeasurement(int position);
void display_removeTraceWindow(int position);
// Mode 0 the channels of the window's function, 1 the trace channel of its frame.
void display_verifyWindowConditions(window* w, int mode);
void display_hideMeasurementWindows(int16_t owner);
void display_restoreMeasurementWindows();
// After a window's function, frequency, cal factor or table state changed.
void display_setWindowFunction(int position, int32_t function);
// The arrow keys (']' or 'a'): the next position highlighted, the front panel redrawn and the
// meter-limit entry given the new window's unit.
void display_moveWindowHighlight(Fp2_Handle* fp, char key);
