/*
 * Builds window outlines from display-list lines, formats a channel's gate readings into existing
 * text tags, and turns cursor and trigger-delay keys into new state. Drawing functions take a
 * view, find its channel and leave the tags alone when there is none. Gate results are copied
 * under a task lock and drawn after it is released. Gate numbers count from 1 in the view and from
 * 0 in the channel's arrays, so a view's gateNumber must be at least 1.
 */
#include "src/display/tracepanel_common.h"

#include "framework/istate/isvector.h"
#include "generated/params/istate_params.h"
#include "platform/tasks.h"
#include "src/display/measwnd.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/traceview.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"

namespace {

// Null for a channel number of 2 or more and for an empty slot, so callers test the result before
// using it.
Channel* channelOf(const traceView* v) { return v->channel < 2 ? channels[v->channel] : nullptr; }
bool logarithmic(const Channel* c) { return c->traceUnit != 0; }

}  // namespace

int16_t tracePanel_window(int16_t parent, int x, int y, int w, int h, int background) {
  const int16_t t = sarvek_createWindow(parent, static_cast<INT16>(x), static_cast<INT16>(y), static_cast<INT16>(w),
                                        static_cast<INT16>(h));
  sarvek_background(t, static_cast<INT16>(background));
  return t;
}

int16_t tracePanel_poly(int16_t parent, std::initializer_list<DsPoint> p, int pen) {
  const int16_t t = sarvek_drawLines(parent, p.begin(), static_cast<INT16>(p.size()));
  sarvek_pen(t, static_cast<INT16>(pen));
  return t;
}

int16_t tracePanel_rect(int16_t parent, int x0, int y0, int x1, int y1, int pen) {
  // Narrowed beforehand because DsPoint's braces accept no implicit narrowing from int;
  // coordinates must fit 16 bits.
  const INT16 a = static_cast<INT16>(x0), b = static_cast<INT16>(y0), c = static_cast<INT16>(x1),
              d = static_cast<INT16>(y1);
  // Five points for four corners: the last repeats the first to close the outline.
  return tracePanel_poly(parent, {{a, b}, {c, b}, {c, d}, {a, d}, {a, b}}, pen);
}

void tracePanel_drawBoxes(int16_t parent, const int (*boxes)[4], int count, int16_t* tags) {
  for (int b = 0; b < count; ++b) {
    const int* r = boxes[b];
    tags[2 * b] = tracePanel_rect(parent, r[0], r[1], r[2], r[3], 9);
    // The inner box lies inside only if r[1] is the larger y: {10, 60, 50, 40} gives 11, 59, 49,
    // 41. `tags` needs room for 2 * count entries.
    tags[2 * b + 1] = tracePanel_rect(parent, r[0] + 1, r[1] - 1, r[2] - 1, r[3] + 1, 8);
  }
}

int16_t tracePanel_redrawCursorBox(int16_t parent, int16_t box, const int* r, bool selected) {
  // The old tag is dead after this, so the caller must keep the returned one.
  sarvek_destroyObject(box);
  return tracePanel_rect(parent, r[0], r[1], r[2], r[3], selected ? 3 : 8);
}

tracePanelSpan tracePanel_span(double start, double length) {
  // The end is summed in double and then narrowed, so it is rounded once.
  return {static_cast<float>(start), static_cast<float>(start + length), static_cast<float>(length)};
}

bool tracePanel_drawGateTimes(const traceView* v, const tracePanelTags& t, tracePanelSpan* span) {
  const Channel* c = channelOf(v);
  if (c == nullptr) return false;
  const int g = v->gateNumber - 1;
  *span = tracePanel_span(c->gateTimes[g].start, c->gateTimes[g].length);
  tracePanel_drawSpan(t, *span);
  return true;
}

void tracePanel_drawSpan(const tracePanelTags& t, const tracePanelSpan& span) {
  char s[64];
  formatSeconds(span.start, s);
  sarvek_reDrawText(t.time[0], s);
  formatSeconds(span.end, s);
  sarvek_reDrawText(t.time[1], s);
  formatSeconds(span.length, s);
  sarvek_reDrawText(t.length, s);
}

void tracePanel_drawCursorPowers(const traceView* v, const tracePanelTags& t) {
  const Channel* c = channelOf(v);
  if (c == nullptr) return;
  const int g = v->gateNumber - 1;
  // Keeps other tasks from changing the results between the two reads.
  taskLock();
  const double start = c->gateResults[g][6], end = c->gateResults[g][7];
  taskUnlock();
  const int units = logarithmic(c) ? 0 : 1;
  char s[64];
  formatTracePower(start, units, s);
  sarvek_reDrawText(t.power[0], s);
  formatTracePower(end, units, s);
  sarvek_reDrawText(t.power[1], s);
}

void tracePanel_drawGateResults(const traceView* v, const tracePanelTags& t) {
  const Channel* c = channelOf(v);
  if (c == nullptr) return;
  const int g = v->gateNumber - 1;
  taskLock();
  const double average = c->gateResults[g][0], peak = c->gateResults[g][1], ratio = c->gateResults[g][2];
  taskUnlock();
  const bool log = logarithmic(c);
  char s[64];
  formatTracePower(average, log ? 0 : 1, s);
  sarvek_reDrawText(t.average, s);
  formatTracePower(peak, log ? 0 : 1, s);
  sarvek_reDrawText(t.peak, s);
  // The ratio has its own unit codes, 2 and 3, where the powers use 0 and 1.
  formatTracePower(ratio, log ? 2 : 3, s);
  sarvek_reDrawText(t.ratio, s);
  tracePanel_drawCursorPowers(v, t);
}

bool tracePanel_stepCursor(traceView* v, int n, int key, bool fast) {
  const int32_t old = v->cursors[n].x;
  if (!v->moveCursor(v, n, key, fast)) return false;
  const int32_t now = v->cursors[n].x;
  // Starting at the smaller column serves both directions: 100 to 105 and 105 to 100 both redraw
  // from 100 to 105. The range reaches both positions for steps of up to 5 columns.
  const int32_t low = old < now ? old : now;
  traceView_redrawColumns(v, low, low + 5);
  return true;
}

void tracePanel_cursorGate(const traceView* v, const Channel* c, double* start, double* length) {
  // Columns map linearly to time. With width 200, a trace of 10 us starting at -2 us and cursors
  // at 50 and 150, the start is 0.5 us and the length 5 us. Cursor 2 left of cursor 1 gives a
  // negative length.
  const double span = c->traceLength, t0 = c->traceStart;
  const int32_t x1 = v->cursors[0].x, x2 = v->cursors[1].x;
  *start = t0 + x1 * span / v->width;
  *length = (x2 - x1) * span / v->width;
}

void tracePanel_writeGate(const traceView* v, double start, double length) {
  // Four gates per channel in one array: channel 1, gate 3 is element 6.
  const int element = 4 * static_cast<int>(v->channel) + v->gateNumber - 1;
  writeState<double>(IST_sense_timeGatingStart, element, nox_F64, start);
  writeState<double>(IST_sense_timeGatingLength, element, nox_F64, length);
}

void tracePanel_cursorMoved(const traceView* v, Channel* c, int n) {
  // Only gate 1 sets this mark. `c` must not be null here.
  if (v->gateNumber == 1) c->userGateSet = 1;
  if (!v->dataFrozen) c->dataValidChange(0);
  c->DisplayTraceCursorMove(static_cast<short>(v->gateNumber - 1), static_cast<short>(n));
}

bool tracePanel_stepTriggerDelay(const traceView* v, int key, bool fast) {
  const Channel* c = channelOf(v);
  if (c == nullptr || c->traceLength == 0.0) return false;
  // Any key other than TRACE_KEY_DECREASE counts as an increase. A fast decrease on a 1 ms trace
  // 200 columns wide moves the delay by -25 us.
  const float columns = static_cast<float>((key == TRACE_KEY_DECREASE ? -1 : 1) * (fast ? 5 : 1));
  float delay = static_cast<float>(c->trigDelay) + columns * static_cast<float>(c->traceLength) / v->width;
  if (delay > 1.0f) delay = 1.0f;
  if (delay < -1.0f) delay = -1.0f;
  // Rounding can leave a tiny remainder where steps should meet zero; 3e-9 becomes exactly 0.
  if (delay > -4e-9f && delay < 4e-9f) delay = 0.0f;
  // The viewed channel's new delay goes to both channels, matching the single stored element.
  for (Channel* ch : channels)
    if (ch != nullptr) ch->trigDelay = delay;
  writeState<double>(IST_trig_delay, 0, nox_F64, delay);
  return true;
}
