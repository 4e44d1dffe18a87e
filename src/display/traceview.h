// The trace view: one channel's display trace drawn as a Y graph over a 10 x 10 graticule, with
// the two gate cursors (the edges of the selected gate), the two trigger markers, the scale
// labels, the trigger source letter and slope glyph, the rise and fall marks of the pulse
// analysis and the "re-capture" notice. Its owner (the full-width trace window, the marker-tag
// and gate/trace-cursor windows) creates it, lays it out and drives it.
//
// A trace is drawn only when the channel produced it for this view's geometry (its signature,
// points + height); a trace made for another geometry leaves the previous graph standing.
//
// The view runs in the display task and, through the display's requests, in the front-panel task;
// the pending parameter and its flag are written by any task (the information items).
#pragma once
#include <atomic>
#include <cstdint>

struct Is_IdStruct;
struct animatedIcon;

struct traceCursor {
  int16_t line;    // window of the cursor line
  int16_t label;   // its name in the graph
  char name[4];
  int32_t x;       // pixel column
};

struct traceMarker {
  int16_t glyph;
  int32_t x;
  const char* const* glyphs;   // left of the graph, on it, right of it
  uint16_t shown;              // index of the glyph shown
};

struct traceView {
  uint32_t iconSlot;
  uint32_t channel;
  int16_t graphWindow, traceGraph, verticalGrid, horizontalGrid;
  int16_t titleText, trigSourceText, slopeText;
  int16_t xStartLabel, yTopLabel, xStartText, xPerDivText, yTopText, yPerDivText;
  int16_t riseMark, fallMark;
  uint8_t traceMeasMode;   // 1 gate mode, 0 pulse-analysis mode
  animatedIcon* slopeIcon;
  std::atomic<const Is_IdStruct*> pendingParameter;
  std::atomic<uint16_t> pendingFlags;   // bit 0: pendingParameter waits for settingChanged
  const int32_t* traceData;
  int16_t pointCount;
  traceCursor cursors[2];
  traceMarker markers[2];
  int32_t selectedCursor;
  int32_t editingMode;     // 0 cursors (gate edges), 1 markers (trigger)
  uint8_t gateNumber;      // 1..4
  uint8_t dataFrozen;
  uint8_t dataCurrent;
  int16_t staleBox, staleText;
  int32_t traceSignature;  // points + height the channel's trace must have been made for
  int32_t width;           // graph width in pixels
  void (*build)(traceView* v, int16_t parent, uint32_t iconSlot);
  void (*selectCursor)(traceView* v, int32_t cursor);
  void (*redraw)(traceView* v);
  bool (*moveCursor)(traceView* v, int32_t cursor, int key, bool fast);
  bool (*moveMarker)(traceView* v, int key, bool fast);
  void (*setEditingMode)(traceView* v, int32_t mode);
  void (*settingChanged)(traceView* v, const Is_IdStruct* parameter);
  void (*placeCursors)(traceView* v, double start, double span);
  void (*setRiseMark)(traceView* v, int32_t index);
  void (*setFallMark)(traceView* v, int32_t index);
};

// Key code of a decreasing (left) move; every other code increases.
constexpr int TRACE_KEY_DECREASE = 0x5E;
constexpr int TRACE_KEY_INCREASE = 0x5D;

extern const char* const traceStaleNotice;

// Null (after the assertion "this_inst != NULL") when it cannot be allocated.
traceView* traceView_create();
void traceView_delete(traceView* v);

// Cursors (cursor editing) or markers (marker editing) at the columns of the channel's gate
// edges or of its trigger position and time zero; unchanged columns are drawn again only when
// forced.
void traceView_placeFromChannel(traceView* v, bool forced);
void traceView_placeCursor(traceView* v, int cursor, int32_t x, bool forced);
void traceView_placeMarker(traceView* v, int marker, int32_t x, bool forced);
// Samples a .. b - 1 of the graph again from the channel's buffer (nothing unless a < b).
void traceView_redrawColumns(traceView* v, int32_t a, int32_t b);
// The letter of a real trigger source (0, 1, 2 and 6); other sources leave it.
void traceView_drawSourceLetter(traceView* v);
// Frozen: the channel's trigger is stopped (states 4, 5, 6) or its acquisition mode is 0.
bool traceView_channelFrozen(uint32_t channel);
// Halves away from zero.
int32_t traceView_roundColumn(double x);
// The all-zero samples of a graph before its first trace.
extern const int32_t traceView_clearTrace[320];
// Eleven graticule lines `step` apart, each `length` long, pen 12: vertical ones from the left
// edge, horizontal ones from the bottom edge up.
int16_t traceView_drawGrid(int16_t parent, bool vertical, int step, int length);
