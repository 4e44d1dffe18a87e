// The least of the display object until the display task is built: display conditions are kept
// in a table per channel that tests read, redraw requests are counted, and the display and screen
// calls of the measurement side are recorded in order (tests take them). The facts those calls
// depend on (which channel each display window shows, its format, the shown CCDF and trace views,
// the screen format) are plain settable fields. Any task may call these.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct Is_IdStruct;
struct window;

namespace nox_nb {

struct Display {
  std::atomic<uint64_t> conditions[4];   // bit n: condition n shown for channel (or window) 0..3
  std::atomic<uint32_t> refreshRequests;
  std::atomic<uint32_t> windowItemRequests[4];   // bit n: item n of the window to redraw
  // fp_windows: the channel the upper (0) and lower (1) display window shows (0 A, else B) and
  // its format (IST_disp_wind_form: 0 digital .. 5 CCDF table).
  std::atomic<int32_t> windowChannel[2];
  std::atomic<int32_t> windowFormat[2];
  // Shown flags of the four CCDF views: expanded table, full table, marker window, full graph.
  std::atomic<uint8_t> ccdfViewShown[4];
  // The channel the tags window and the gate/trace-control window are shown for; -1 hidden.
  std::atomic<int32_t> tagsWindowChannel;
  std::atomic<int32_t> gateWindowChannel;
  // Kind of the upper (0) and lower (1) display window without the display: 2 analog meter,
  // 4 trace, else numeric (read through display_windowKind).
  std::atomic<int32_t> windowKind[2];
  // The pop-up manager shows a pop-up.
  std::atomic<uint8_t> popUpShown;
  // The front-panel window state's zeroing flag: set while a zero runs.
  std::atomic<uint8_t> zeroing;
  // The screen format (IST_displayFormat: 0 windowed, 1 expanded, 2 full screen) and whether the
  // measurement windows are hidden behind another screen.
  std::atomic<int32_t> screenFormat;
  std::atomic<uint8_t> measurementHidden;
};

extern Display display;

// One recorded call: its name and up to two integer arguments; `param` names the instrument
// parameter of a soft-key refresh.
struct DisplayCall {
  std::string name;
  int a;
  int b;
  const Is_IdStruct* param;
  std::string text;
};
std::vector<DisplayCall> display_takeCalls();
// Records a call of a display operation that another stand-in stands for.
void display_recordCall(const char* name, int a = -1, int b = -1);
// Forgets the calls and puts the facts back to a windowed display showing A above, B below.
void display_resetRecording(Display* d);

// Codes 15, 19, 20 and 26 also go to the conditions of all four measurement windows.
void display_setCondition(Display* d, int condition, int channel);
void display_clearCondition(Display* d, int condition, int channel);
bool display_hasCondition(const Display* d, int condition, int channel);
void display_markRefresh(Display* d);
// Window 0..3, item 0..10; anything else is an assertion.
// Also marks the item on the display object once the display task's object exists.
void display_requestWindowItemUpdate(Display* d, int window, int item);
// A pop-up is shown: the pop-up manager's answer once it exists, else the fact above.
bool display_popUpShown();

// Soft-key menus redrawn for a parameter ("softKeyRefresh"); back to the initial menu
// ("initialMenu").
void display_softKeyRefresh(Display* d, const Is_IdStruct* parameter);
void display_initialMenu(Display* d);
// Display window 0 or 1: "setWindowFormat" (also stores the format), "removeTraceWindow" (of the
// window's selected position). Once the display is built they also run its own routines, and the
// stored formats follow what it shows.
void display_setWindowFormat(int window, int format);
void display_removeTraceWindow(int window);
// Kind of the measurement window the upper (0) or lower (1) display window shows: 2 analog meter,
// 4 trace, else numeric. The display's own once it is built, else the fact above.
int display_windowKind(int frame);
// The screen format ("setDisplayFormat", format; also stores it and, once the display is built,
// runs its routine).
void display_setDisplayFormat(int format);
// Redraw of the trace views' gate display and text fields for a channel after a trace setting:
// "traceViewRange" with the applied trace start and length, or "traceViewFields"; once the
// display is built its open full-width trace window is refreshed too.
void display_traceViewRefresh(int channel, bool range);
// "hideTagsWindow", "hideGateWindow": the window is hidden.
void display_hideTagsWindow(Display* d);
void display_hideGateWindow(Display* d);
// The CCDF marker window's run/stop update ("ccdfRunStop"): also writes IST_CCDF_runStop.
void ccdf_runStopUpdate(int channel, bool continuous);
// Refresh of measurement window 0..3's function annotation ("setWindowFunction", window,
// function; the display's routine once it is built).
void display_setWindowFunction(int window, int function);
// Redraw of a measurement window at display position 0..3 ("measurementUpdate", position,
// window); the display's own routine runs with the position's function once it is linked in.
void display_measurementUpdate(int position, int window);
// The screen manager's input-settings screen, once the front panel's screens are linked in (else
// false and nothing): whether it is the current window, its refresh (only while it is current)
// and its range-setting flag of channel 0 or 1.
bool tamsel_inputSettingsCurrent();
void tamsel_refreshInputSettingsWindow();
void tamsel_setInputSettingsRangeFlag(int channel, int flag);

// Operations of display window 0 (upper) or 1 (lower) that measurement windows use:
// "showMessagePane", "hideMessagePane", "redrawMessage" (text: the two lines joined by "|"),
// "showIndicator" / "hideIndicator" (indicator 5 upper-limit fail, 6 lower-limit fail), and the
// no-reading mark of a measurement window ("showNoReading", window 0..3).
void display_showMessagePane(int displayWindow);
void display_hideMessagePane(int displayWindow);
void display_redrawMessage(int displayWindow, const char* line1, const char* line2);
void display_showIndicator(int displayWindow, int indicator);
void display_hideIndicator(int displayWindow, int indicator);
void display_showNoReading(int window);

// What the CALCulate handlers ask of the display: hide a measurement window
// ("hideMeasurement"), update the measurement-select window ("measurementSelectUpdate"), redraw
// the information fields of a parameter ("infoWindowUpdate", also run by the display once it is
// linked in), and the input-select request
// ("inputSelectRequest", function, window): the display's own request once it is built, else the
// window's meter conditions are cleared and it takes a function it does not have yet (true then).
void display_hideMeasurement(int window);
void display_measurementSelectUpdate(int window);
void infoWindowUpdate(const Is_IdStruct* parameter);
bool inputSelectRequest(int32_t function, int window, ::window* w);

}  // namespace nox_nb
