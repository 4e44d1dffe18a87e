// The two small trace windows on the left of the screen (236 x 208) around a 230 x 130 trace
// view: the marker-tag window (`tagsWnd`: the gate cursors with their times and powers, the gate's
// average, peak and peak-to-average; the trigger delay in marker editing) and the gate/trace-cursor
// window (`gtcsWnd`: Max, Min, Start and Length of the trace on a data-entry grid, and the pulse
// analysis). The display object makes both at start-up; the front panel opens, moves and closes
// them; the display task updates them on the channel's trace and gate-result events.
//
// Moves and changes run in the front-panel task, updates in the display task; the toolkit
// serialises node changes and the open flag is atomic; nothing else is locked.
#pragma once
#include <cstdint>

#include "src/display/dataentrywnd.h"

struct traceView;

// A channel event held back while the knob turns fast: sent on the limit-th fast step or when the
// knob stops (`flushHeldEvent`).
struct heldChannelEvent {
  uint8_t pending;
  int32_t channel;
  int32_t event;
  uint16_t count;
  uint16_t limit;
};

struct tagsCursorTexts {
  int16_t name, timeLabel, powerLabel, time, power;
  float gateEdge;   // gate start (cursor 1) or gate end (cursor 2)
};

struct tagsGateTexts {
  int16_t lengthLabel, averageLabel, peakLabel, ratioLabel;
  int16_t length, average, peak, ratio;
  float gateLength;
};

struct tagsWnd {
  visibleFlag isOpen;
  int16_t window;
  int16_t boxes[6];   // gate, cursor 1 and cursor 2 box: outer, inner
  traceView* view;
  tagsCursorTexts cursors[2];
  tagsGateTexts gate;
  heldChannelEvent pendingEvent;
  void (*build)(tagsWnd* w);
  void (*open)(tagsWnd* w, uint32_t channel);
  void (*close)(tagsWnd* w, uint8_t restore);
  void (*update)(tagsWnd* w);
  void (*drawGateResults)(tagsWnd* w);
  void (*move)(tagsWnd* w, int key, bool fast);
  void (*selectGate)(tagsWnd* w, uint8_t gate);
  void (*setEditingMode)(tagsWnd* w, int32_t mode);
  void (*selectCursor)(tagsWnd* w, int32_t cursor);
  void (*flushHeldEvent)(tagsWnd* w);
};

constexpr int GTCS_ITEMS = 4;   // Max, Min, Start, Length
constexpr int GTCS_MAX = 0, GTCS_MIN = 1, GTCS_START = 2, GTCS_LENGTH = 3;

struct gtcsEntryItem {
  int16_t fieldTag;   // redrawn by the front panel's display callbacks (0 until they make it)
  int16_t valueTag;   // redrawn here (0 until a node is made for it)
  char label[12];
  const float* list;
  uint16_t listLength;
  float value, lower, upper;
};

struct gtcsWnd {
  dataEntryWnd* entry;
  visibleFlag isOpen;
  int16_t window;
  traceView* view;
  gtcsEntryItem items[GTCS_ITEMS];
  heldChannelEvent pendingEvent;
  int16_t icons[10];
  int16_t boxes[2];
  int16_t pulseTexts[8];   // rise, fall, rise at, fall at, width, period, frequency, duty cycle
  void (*build)(gtcsWnd* w);
  void (*open)(gtcsWnd* w, uint32_t channel);
  void (*close)(gtcsWnd* w, uint8_t restore);
  void (*update)(gtcsWnd* w);
  void (*noop)(gtcsWnd* w);
  void (*selectGate)(gtcsWnd* w, uint8_t gate);
  void (*change)(gtcsWnd* w, int key, bool fast);
  void (*flushHeldEvent)(gtcsWnd* w);
  void (*drawScaleLabels)(gtcsWnd* w, uint32_t channel);
};

// Null when the record, its view or (gtcsWnd) its entry grid cannot be allocated.
tagsWnd* tagsWnd_create();
void tagsWnd_delete(tagsWnd* w);
gtcsWnd* gtcsWnd_create();
void gtcsWnd_delete(gtcsWnd* w);

// The host window of the small trace set-up panel, made by the gate/trace-cursor window's build.
extern int16_t smallTraceSetupWindow;

// The value lists of the entry items, ascending: vertical limits of logarithmic (43) and linear (40) traces
// in watts, and trace lengths (25) in seconds.
extern const float gtcsLogLimits[43];
extern const float gtcsLinearLimits[40];
extern const float gtcsLengths[25];

// The display's windows reached by name (the key filter, the sensor routines, the front-panel
// callbacks, the full-screen pages): the channel shown while open (-1 closed) and the close.
int tagsWnd_shownChannel();
void tagsWnd_closePanel(uint8_t restore);
int gtcsWnd_shownChannel();
void gtcsWnd_closePanel(uint8_t restore);
void display_tagsWindowClose(int restore);
void display_gtcsWindowClose(int restore);
void display_tagsWindowSelectCursor(int cursor);
void display_tagsWindowSetGateNumber(int gate);
void display_tagsWindowSetEditingMode(int mode);
void display_gtcsWindowSetGateNumber(int gate);
