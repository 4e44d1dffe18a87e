// The full-width trace window: one channel's trace over the whole measurement area (320 x 170)
// with its graticule, the two gate cursors and the gate's average, peak and peak-to-average
// (gate mode), or the pulse analysis of the trace (pulse-analysis mode). The display object makes
// it at start-up; the front panel opens, moves and closes it; the display task updates it on the
// channel's trace and gate-result events.
#pragma once
#include <atomic>
#include <cstdint>

#include "src/meas/display_port.h"

struct traceView;

struct fullTraceCursorTexts {
  int16_t name[2], time[2], power[2];
  float gateStart, gateEnd, gateLength;
};

struct fullTraceGateTexts {
  int16_t lengthLabel, averageLabel, peakLabel, ratioLabel;
  int16_t length, average, peak, ratio;
};

struct fullTraceWnd {
  std::atomic<uint8_t> isOpen;   // first: the display task and the information items test it
  int16_t window;
  int16_t boxes[8];        // outer and inner outline of the four readout boxes
  int16_t pulseIcons[10];
  int16_t title;
  int16_t pulseTexts[8];   // rise, fall, rise at, fall at, width, period, frequency, duty cycle
  traceView* view;
  fullTraceCursorTexts cursorTexts;
  fullTraceGateTexts gateTexts;
  void (*build)(fullTraceWnd* w);
  void (*open)(fullTraceWnd* w, uint32_t channel);
  void (*close)(fullTraceWnd* w, uint8_t restore);
  void (*toggleMode)(fullTraceWnd* w);
  void (*update)(fullTraceWnd* w);
  void (*drawGateResults)(fullTraceWnd* w);
  void (*move)(fullTraceWnd* w, int key, bool fast);
  void (*selectGate)(fullTraceWnd* w, uint8_t gate);
  void (*selectCursor)(fullTraceWnd* w, int32_t cursor);
  void (*noop)(fullTraceWnd* w);
  void (*drawScaleLabels)(fullTraceWnd* w, uint32_t channel);
};

// Null when the record or its view cannot be allocated (assertion "this_inst != NULL").
fullTraceWnd* fullTraceWnd_create();
void fullTraceWnd_delete(fullTraceWnd* w);

// The scale texts of a view for a channel (X start and per division, Y top and per division);
// the small trace windows use it too.
void traceView_drawScaleLabels(traceView* v, uint32_t channel);
// The eight pulse texts of a view's channel from a snapshot of its pulse analysis, and the
// view's rise and fall marks. `texts` holds eight tags in the order of fullTraceWnd::pulseTexts.
void traceView_drawPulseTexts(traceView* v, const int16_t* texts);
// After a trace setting of a channel changed (SCPI): the first open trace window (marker tags,
// gate/trace cursors, full-width trace) takes the applied trace start and length of the channel it
// shows (range and span forms), and, but for the span form, redraws its scale labels when it shows
// the changed channel. The bothViews form redraws the labels of the full-width trace's and the
// marker tags' views, open or not, that show the channel.
void display_refreshTraceViews(int channel, TraceViewRefresh form);
// The gate/trace-control window, when it is shown for the channel, redraws its trace fields.
void display_redrawGtcsTraceFields(int channel);
// The display's full-width trace reached by name (the key filter, the sensor routines): open on a
// channel, close with the restore flag, and the channel shown while open (-1 closed).
void fullTraceWnd_openPanel(uint32_t channel);
void fullTraceWnd_closePanel(uint8_t restore);
int fullTraceWnd_shownChannel();
