// The measurement windows: the record every kind shares (`measWnd`, fourteen operations in a
// fixed order), the two frames, and the numeric, analog, dual-numeric, expanded and full-screen
// kinds; and the power-reading formatters that turn watts into a value text and a unit text.
//
// All window operations run in the display task; drawing takes the display-list lock inside the
// toolkit. The formatters keep no state and run in any task.
#pragma once
#include <cstdint>

struct animatedIcon;

enum measWndKind : uint32_t {
  MEASWND_DUMMY = 0,
  MEASWND_NUMERIC = 1,
  MEASWND_ANALOG = 2,
  MEASWND_DUAL_NUMERIC = 3,
  MEASWND_TRACE = 4,
  MEASWND_CCDF_TABLE = 5,
  MEASWND_EXPANDED = 7,
  MEASWND_FULL_SCREEN = 8,
};

constexpr int MEASWND_ITEMS = 9;

struct measWnd {
  uint32_t kind;
  uint32_t position;
  int16_t frameTag;
  int16_t mainView;
  int16_t errorView;
  int16_t labelText;
  int16_t errorSymbol;
  int16_t errorText;
  int16_t currentView;
  void (*place)(measWnd* w, uint32_t position, uint8_t showNow);
  void (*show)(measWnd* w, int mode);
  void (*hide)(measWnd* w, int mode);
  void (*update)(measWnd* w, double value, uint8_t keep);
  void (*clear)(measWnd* w);
  void (*setError)(measWnd* w, const char* symbol, const char* message);
  void (*highlight)(measWnd* w);
  void (*unhighlight)(measWnd* w);
  void (*showMeasMode)(measWnd* w, int index);
  void (*hideMeasMode)(measWnd* w);
  void (*showItem)(measWnd* w, int item);
  void (*hideItem)(measWnd* w, int item);
  void (*setItemText)(measWnd* w, int item, const char* text);
  void (*redrawItem)(measWnd* w, int item);
};

// Numeric, expanded and full screen (the last two have no selection bars).
struct numWnd : measWnd {
  int16_t modeLabel;
  int16_t valueText;
  int16_t unitText;
  int16_t selectBar;
  int16_t errorSelectBar;
  int16_t items[MEASWND_ITEMS];
  const char* const* modeLabels;
  animatedIcon* slopeIcon;
  void (*build)(numWnd* w, int position);
};

struct anlgWnd : measWnd {
  int16_t modeLabel;
  int16_t readingText;
  int16_t lowerLabel;
  int16_t upperLabel;
  int16_t needle;
  int16_t selectBar;
  int16_t errorSelectBar;
  const char* const* modeLabels;
  char storedUnit[10];
  char storedValue[22];
  void (*build)(anlgWnd* w, int position);
  void (*drawScaleLabels)(anlgWnd* w);
  void (*moveNeedle)(anlgWnd* w, double value, char* valueText, char* unitText);
};

struct dnumWnd : measWnd {
  int16_t selectBar;
  int16_t errorSelectBar;
  int16_t modeLabel;
  int16_t valueText;
  int16_t unitText;
  const char* const* modeLabels;
  void (*build)(dnumWnd* w, int position);
};

// Trace window: the frame's trace-feed channel's display trace (230 x 80) with its trigger
// marker and limit labels.
struct traceWnd : measWnd {
  int16_t graphWindow;
  int16_t lowerLabelBox;
  int16_t traceGraph;
  int16_t trigMarker;
  int16_t feedLetter;
  int16_t upperLimitText;
  int16_t lowerLimitText;
  int16_t selectBar;
  int16_t errorSelectBar;
  const int32_t* traceData;
  int16_t pointCount;
  int16_t lastTrigPos;
  int16_t lowerLabelLeft;
  void (*build)(traceWnd* w, int position);
  void (*redrawTrace)(traceWnd* w, int16_t trigPos);
  void (*drawLimitLabels)(traceWnd* w);
  void (*drawFeedLetter)(traceWnd* w);
};

// CCDF-table window: six power levels of the frame's trace-feed channel.
struct ccdfTabWnd : measWnd {
  int16_t selectBar;
  int16_t errorSelectBar;
  int16_t acqSymbol;
  int16_t gridLines;
  int16_t probLabels[6];
  int16_t levelTexts[6];
  void (*build)(ccdfTabWnd* w, int position);
};

// The geometry of the small trace and its signature (points + height) in the channel.
constexpr int TRACEWND_POINTS = 230;
constexpr int TRACEWND_HEIGHT = 80;
constexpr int TRACEWND_SIGNATURE = TRACEWND_POINTS + TRACEWND_HEIGHT;

extern const char* const trigSourLabel[3];
extern const char* const trigSlopeLabel[3];

// The base record, made on the first call.
measWnd* measWnd_create();
void measWnd_delete(measWnd* w);
numWnd* numWnd_create();
anlgWnd* anlgWnd_create();
dnumWnd* dnumWnd_create();
numWnd* expWnd_create();
numWnd* fullScrWnd_create();
traceWnd* traceWnd_create();
ccdfTabWnd* ccdfTabWnd_create();
void numWnd_delete(numWnd* w);
void traceWnd_delete(traceWnd* w);
void ccdfTabWnd_delete(ccdfTabWnd* w);
void anlgWnd_delete(anlgWnd* w);
void dnumWnd_delete(dnumWnd* w);

// The frame of a position (0 and 2 upper, 1 and 3 lower), made on first use.
int16_t measWnd_frame(int position);
// Forgets the frames (the display list was reset).
void measWnd_forgetFrames();
// True while window updates must not draw: the preset flag is set or a pop-up is shown.
bool measWnd_updateGuard();
// The needle pixel of a value on a scale from low to high (17 to 217).
int measWnd_needleX(double value, double low, double high);

// The channel a frame's trace and CCDF-table windows show: its trace feed, 0 A, else B.
int measWnd_traceChannel(int position);
// A channel's new display trace: the trace windows of the frames it feeds redraw it.
void traceWnd_channelTraceReady(int channel);
// The trace-limit labels of the trace window at a position (nothing for other kinds).
void traceWnd_limitLabelsUpdate(int position);
// The channel letter of the upper (0) or lower (1) frame's trace window, after its feed changed.
void display_traceWindowChannelLetter(int frame, int feed);

// ---- power readings ----
// Buffers of at least 32 characters. Returns the shown number (in the displayed unit).
double fetchPowerReading(double value, int window, char* valueText, char* unitText);
double wnd_getMeasurementReading(int window, char* out);
void measWnd_updateTamselMeas(int window, double value, uint8_t keep);
void formatPrefixed(double value, char* unit, char* out, int resolution);
void formatPrefixedF(float value, char* unit, char* out, int resolution);
void formatTracePower(double value, int unitsCode, char* out);
void formatTraceDbPerDiv(double value, int mode, char* out);
void formatDbValue(double value, char* out);
void formatSeconds(float value, char* out);
void formatHertz(float value, char* out);
void formatPercent(float value, char* out);
