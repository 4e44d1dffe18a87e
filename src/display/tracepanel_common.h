// The pieces the full-width trace window and the marker-tag window share: their outline and
// window helpers, the gate readings drawn into a window's tags (cursor times and powers, the gate
// length, average, peak and peak-to-average), the gate cursor step and the trigger-delay step.
// Each window keeps its own guards and the order of its draws; these only draw what they are given.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "src/display/sarvek/dsMoDli.h"

struct traceView;
class Channel;

// The tags of a window's gate readings.
struct tracePanelTags {
  int16_t time[2];    // cursor 1 (the gate start) and cursor 2 (the gate end)
  int16_t power[2];   // the trace power at each cursor
  int16_t length, average, peak, ratio;
};

// A gate's start, end and length as the windows keep and draw them.
struct tracePanelSpan {
  float start, end, length;
};

// A window with its background, an outline of lines and a closed rectangle, each with its pen.
int16_t tracePanel_window(int16_t parent, int x, int y, int w, int h, int background);
int16_t tracePanel_poly(int16_t parent, std::initializer_list<DsPoint> p, int pen);
int16_t tracePanel_rect(int16_t parent, int x0, int y0, int x1, int y1, int pen);
// `count` readout boxes, each an outline (`boxes`: x0, y0, x1, y1) in pen 9 with an inner one in
// pen 8, into `tags` (outer, inner per box).
void tracePanel_drawBoxes(int16_t parent, const int (*boxes)[4], int count, int16_t* tags);
// A cursor box's inner outline made again (`r`: x0, y0, x1, y1) in the selected or plain pen.
int16_t tracePanel_redrawCursorBox(int16_t parent, int16_t box, const int* r, bool selected);

tracePanelSpan tracePanel_span(double start, double length);
// The span of the view's gate from its channel's gate times, drawn into the time and length
// tags; false (nothing drawn, `span` untouched) without a channel.
bool tracePanel_drawGateTimes(const traceView* v, const tracePanelTags& t, tracePanelSpan* span);
// The cursor times and the gate length of a span.
void tracePanel_drawSpan(const tracePanelTags& t, const tracePanelSpan& span);
// The trace power at the two cursors of the view's gate.
void tracePanel_drawCursorPowers(const traceView* v, const tracePanelTags& t);
// The gate's average, peak and peak-to-average, then the cursor powers.
void tracePanel_drawGateResults(const traceView* v, const tracePanelTags& t);

// Cursor `n` stepped by a key, and the columns it crossed drawn again; false when it did not move.
bool tracePanel_stepCursor(traceView* v, int n, int key, bool fast);
// The gate the view's two cursors mark on the channel's trace, in seconds.
void tracePanel_cursorGate(const traceView* v, const Channel* c, double* start, double* length);
// The gate's start and length written to the view's channel and gate.
void tracePanel_writeGate(const traceView* v, double start, double length);
// After cursor `n` of the view's gate moved: the user's gate kept, the data made stale unless
// frozen, and the channel told.
void tracePanel_cursorMoved(const traceView* v, Channel* c, int n);
// The trigger delay of every channel stepped by a key (one column, or five fast) and stored; false
// when the view has no channel or its trace no length.
bool tracePanel_stepTriggerDelay(const traceView* v, int key, bool fast);
