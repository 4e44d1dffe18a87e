/*
 * Runs the full-width trace window as a record of function pointers around a traceView, which
 * holds the channel, gate, cursors and mode. fullTraceWnd_create fills in the pointers, build then
 * creates the screen objects hidden, and open binds a channel, draws everything and shows the
 * window. The view's traceMeasMode decides which readouts are visible: 1 for the gate cursors and
 * gate results, otherwise the pulse texts and icons. Key moves go through move to the gate or the
 * trigger delay, and update redraws after new data. The functions outside the namespace also serve
 * the marker tag and gate/trace-control windows.
 */
#include "src/display/fulltracewnd.h"

#include <cstdio>
#include <new>

#include "framework/istate/isvector.h"
#include "generated/params/istate_params.h"
#include "platform/tasks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/disp.h"
#include "src/display/measwnd.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/dsMoDli.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/smalltracewnds.h"
#include "src/display/tracepanel_common.h"
#include "src/display/traceview.h"
#include "src/display/wndformat.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/scpi/channel_events.h"

namespace {

constexpr const char* kSource = "src/display/tracectrlwnd";
constexpr const char* kNone = "------";

// Null for a channel number above 1 as well as for an empty channel slot, so callers test the
// result before use unless an earlier step has done so.
Channel* channelOf(const traceView* v) { return v->channel < 2 ? channels[v->channel] : nullptr; }
bool logarithmic(const Channel* c) { return c->traceUnit != 0; }

// A negative pen leaves the text in the pen it was created with.
int16_t text(int16_t parent, int x, int y, const char* s, int ref, int anchor, int font, int pen) {
  const int16_t t = sarvek_drawTextFont(parent, static_cast<INT16>(x), static_cast<INT16>(y), s, ref, anchor,
                                        static_cast<INT16>(font));
  if (pen >= 0) sarvek_pen(t, static_cast<INT16>(pen));
  return t;
}
int16_t text2(int16_t parent, int x, int y, const char* s) { return text(parent, x, y, s, LEFT_TOP, LEFT_TOP, 2, 1); }
void setShown(int16_t tag, bool shown) { shown ? sarvek_show(tag) : sarvek_hide(tag); }

// Inner outlines of the first two boxes.
constexpr int kBoxInner[2][4] = {{2, -1, 69, -28}, {73, -1, 140, -28}};

// ---- texts ----

tracePanelTags panelTags(const fullTraceWnd* w) {
  // Gathered afresh on each call, in the member order of tracePanelTags, so the shared panel
  // routines need no knowledge of this record.
  const fullTraceCursorTexts& c = w->cursorTexts;
  const fullTraceGateTexts& g = w->gateTexts;
  return {{c.time[0], c.time[1]}, {c.power[0], c.power[1]}, g.length, g.average, g.peak, g.ratio};
}

void keepSpan(fullTraceWnd* w, const tracePanelSpan& span) {
  w->cursorTexts.gateStart = span.start;
  w->cursorTexts.gateEnd = span.end;
  w->cursorTexts.gateLength = span.length;
}

void drawCursorTimes(fullTraceWnd* w) {
  tracePanelSpan span;
  // The stored span is replaced only when the routine reports that it produced one; otherwise the
  // last values stay.
  if (tracePanel_drawGateTimes(w->view, panelTags(w), &span)) keepSpan(w, span);
}

void drawCursorPowers(fullTraceWnd* w) { tracePanel_drawCursorPowers(w->view, panelTags(w)); }

void applyVisibility(fullTraceWnd* w) {
  // Two sets of objects share the same area, so each is shown exactly when the other is hidden.
  // The title names the other mode: Trace Meas in gate mode, Gate Meas in pulse mode.
  const bool gate = w->view->traceMeasMode == 1;
  sarvek_reDrawText(w->title, gate ? "Trace Meas \\f7(" : "Gate Meas \\f7(");
  for (int16_t t : w->pulseIcons) setShown(t, !gate);
  setShown(w->view->riseMark, !gate);
  setShown(w->view->fallMark, !gate);
  for (int16_t t : w->pulseTexts) setShown(t, !gate);
  for (int i = 4; i < 8; ++i) setShown(w->boxes[i], !gate);
  for (int i = 0; i < 4; ++i) setShown(w->boxes[i], gate);
  const fullTraceGateTexts& g = w->gateTexts;
  for (int16_t t : {g.lengthLabel, g.averageLabel, g.peakLabel, g.ratioLabel, g.length, g.average, g.peak, g.ratio})
    setShown(t, gate);
  for (int c = 0; c < 2; ++c) {
    setShown(w->view->cursors[c].line, gate);
    setShown(w->view->cursors[c].label, gate);
    setShown(w->cursorTexts.name[c], gate);
    setShown(w->cursorTexts.time[c], gate);
    setShown(w->cursorTexts.power[c], gate);
  }
}

// ---- operations ----

void build(fullTraceWnd* w) {
  traceView* v = w->view;
  // 1
  w->window = tracePanel_window(fpWindows != nullptr ? fpWindows->root : 0, 0, 16, 320, 208, 16);
  // One trace point for each of the 320 columns, so a point index is also an x position in the
  // graph.
  v->width = 320;
  v->pointCount = 320;
  // 2
  v->graphWindow = tracePanel_window(w->window, 0, 40, 320, 170, 1);
  // Spacings of 32 and 17 divide the 320 by 170 graph into ten parts each way.
  v->verticalGrid = traceView_drawGrid(v->graphWindow, true, 32, 170);
  v->horizontalGrid = traceView_drawGrid(v->graphWindow, false, 17, 320);
  v->traceGraph = sarvek_drawGraphY(v->graphWindow, traceView_clearTrace, v->pointCount);
  sarvek_pen(v->traceGraph, 5);
  // 3
  w->title = text(w->window, 243, 210, "Trace Meas \\f7(", LEFT_TOP, LEFT_TOP, 2, -1);
  fullTraceCursorTexts& c = w->cursorTexts;
  // The number is anchored at its right edge, x 9, and so ends before the time and power texts
  // that start at x 12.
  c.name[0] = text(w->window, 9, 182, "1", LEFT_TOP, RIGHT_TOP, 2, 1);
  c.time[0] = text2(w->window, 12, 182, "----s");
  c.power[0] = text2(w->window, 12, 194, "----dBm");
  c.name[1] = text(w->window, 80, 182, "2", LEFT_TOP, RIGHT_TOP, 2, 1);
  c.time[1] = text2(w->window, 83, 182, "-- s");
  c.power[1] = text2(w->window, 83, 194, "-- dBm");
  fullTraceGateTexts& g = w->gateTexts;
  g.lengthLabel = text2(w->window, 256, 194, "\\f7)\\f2T:");
  g.averageLabel = text2(w->window, 150, 194, "Avg:");
  g.peakLabel = text2(w->window, 145, 182, "Peak:");
  g.ratioLabel = text2(w->window, 232, 182, "Pk-Avg:");
  g.length = text2(w->window, 274, 194, "-- us");
  g.average = text2(w->window, 174, 194, "-- dBm");
  g.peak = text2(w->window, 174, 182, "-- dBm");
  g.ratio = text2(w->window, 272, 182, "-- dB");
  // 4
  const int boxes[4][4] = {{1, 0, 70, -29}, {72, 0, 141, -29}, {143, 0, 329, -29}, {18, 0, 299, -29}};
  tracePanel_drawBoxes(w->window, boxes, 4, w->boxes);
  // 5
  for (int k = 0; k < 2; ++k) {
    traceCursor& cur = v->cursors[k];
    cur.line = tracePanel_window(v->graphWindow, 0, 0, 1, 170, 3);
    tracePanel_poly(cur.line, {{0, 0}, {0, -170}}, 3);
    // The first label is anchored on its right and the second on its left, so they extend to
    // opposite sides of their lines and don't cover each other when the cursors are close.
    cur.label = text(v->graphWindow, 0, 170, cur.name, LEFT_TOP, k == 0 ? RIGHT_BOTTOM : LEFT_BOTTOM, 2, 3);
  }
  v->iconSlot = 2;
  v->titleText = text(v->graphWindow, 2, 3, "A1", LEFT_TOP, LEFT_TOP, 1, 9);
  v->slopeText = text(v->graphWindow, 272, 2, "'", LEFT_TOP, LEFT_TOP, 8, 9);
  v->trigSourceText = text(v->graphWindow, 288, 7, "A", LEFT_TOP, LEFT_TOP, 2, 9);
  for (int16_t t : {v->titleText, v->slopeText, v->trigSourceText}) sarvek_background(t, 50);
  // 6
  v->xStartLabel = text(w->window, 3, 169, "X:Start ", LEFT_TOP, LEFT_TOP, 13, -1);
  v->yTopLabel = text(w->window, 119, 169, "Y:Top ", LEFT_TOP, LEFT_TOP, 13, -1);
  v->xStartText = text(w->window, 32, 169, "-- us", LEFT_TOP, LEFT_TOP, 13, -1);
  v->xPerDivText = text(w->window, 60, 169, "-- us/div", LEFT_TOP, LEFT_TOP, 13, -1);
  v->yTopText = text(w->window, 145, 169, "-- dB", LEFT_TOP, LEFT_TOP, 13, -1);
  v->yPerDivText = text(w->window, 190, 169, "-- dB/div", LEFT_TOP, LEFT_TOP, 13, -1);
  // These two texts never change, so their tags are dropped; the other scale texts keep theirs for
  // traceView_drawScaleLabels.
  text(w->window, 225, 169, "/Div", LEFT_TOP, LEFT_TOP, 13, -1);
  text(w->window, 90, 169, "/Div", LEFT_TOP, LEFT_TOP, 13, -1);
  // 7
  int16_t* i = w->pulseIcons;
  i[0] = tracePanel_poly(w->window, {{21, -16}, {26, -16}, {36, -24}, {39, -24}}, 18);
  i[1] = tracePanel_poly(w->window, {{21, -12}, {26, -12}, {36, -4}, {39, -4}}, 2);
  i[2] = tracePanel_poly(w->window, {{94, -22}, {86, -22}, {90, -17}, {94, -22}}, 18);
  i[3] = tracePanel_poly(w->window, {{94, -10}, {86, -10}, {90, -5}, {94, -10}}, 2);
  i[4] = tracePanel_poly(w->window, {{157, -21}, {150, -18}, {157, -15}, {152, -18}, {160, -18}}, 1);
  i[5] = tracePanel_poly(w->window, {{161, -21}, {168, -18}, {161, -15}, {168, -18}, {158, -18}}, 1);
  i[6] = tracePanel_poly(w->window, {{143, -15}, {147, -15}, {149, -24}, {169, -24}, {171, -15}, {175, -15}}, 5);
  i[7] = tracePanel_poly(w->window,
      {{224, -5}, {225, -5}, {227, -24}, {236, -24}, {238, -5}, {247, -5}, {249, -24}, {250, -24}}, 5);
  i[8] = tracePanel_poly(w->window, {{233, -12}, {227, -15}, {247, -15}, {241, -18}}, 1);
  i[9] = tracePanel_poly(w->window, {{233, -18}, {227, -15}, {247, -15}, {241, -12}}, 1);
  // The positions follow the index order that traceView_drawPulseTexts uses, not the order on
  // screen: entry 7 shares x 177 with entry 4, while entries 5 and 6 share x 252.
  const int at[8][2] = {{40, 182}, {40, 194}, {94, 182}, {94, 194}, {177, 182}, {252, 182}, {252, 194}, {177, 194}};
  for (int k = 0; k < 8; ++k) w->pulseTexts[k] = text2(w->window, at[k][0], at[k][1], kNone);
  // 8
  v->staleBox = tracePanel_window(v->graphWindow, 106, 65, 108, 35, 16);
  // A child of the stale box, so hiding or showing the box takes the notice with it.
  v->staleText = text(v->staleBox, 0, 0, traceStaleNotice, LEFT_CENTER, LEFT_CENTER, 2, 16);
  sarvek_hide(v->staleBox);
  // The marker glyphs of marker editing, hidden until it.
  const int16_t mx[2] = {0, 20};
  for (int m = 0; m < 2; ++m) {
    traceMarker& k = v->markers[m];
    k.glyph = text(v->graphWindow, mx[m], 14, k.glyphs[1], LEFT_BOTTOM, LEFT_TOP, 9, 3);
    sarvek_background(k.glyph, 50);
    sarvek_hide(k.glyph);
  }
  // Stays hidden until open has filled it.
  sarvek_hide(w->window);
}

void drawGateResults(fullTraceWnd* w) {
  if (w->view->traceMeasMode != 1) return;
  tracePanel_drawGateResults(w->view, panelTags(w));
}

void selectCursor(fullTraceWnd* w, int32_t cursor) {
  // Anything other than 1 selects the first cursor.
  const int n = cursor == 1 ? 1 : 0;
  for (int b = 0; b < 2; ++b)
    w->boxes[2 * b + 1] = tracePanel_redrawCursorBox(w->window, w->boxes[2 * b + 1], kBoxInner[b], b == n);
  sarvek_pen(w->cursorTexts.name[0], n == 0 ? 255 : 1);
  sarvek_pen(w->cursorTexts.name[1], n == 1 ? 255 : 1);
  w->view->selectCursor(w->view, n);
}

void selectGate(fullTraceWnd* w, uint8_t gate) {
  traceView* v = w->view;
  // A gate number outside 1 to 4 falls back to gate 1, which also keeps the title to one digit:
  // channel 1 with gate 3 gives B3.
  v->gateNumber = gate >= 1 && gate <= 4 ? gate : 1;
  char title[4] = {static_cast<char>('A' + (v->channel == 1 ? 1 : 0)), static_cast<char>('0' + v->gateNumber), 0};
  sarvek_reDrawText(v->titleText, title);
  drawCursorTimes(w);
  drawCursorPowers(w);
  drawGateResults(w);
  traceView_placeFromChannel(v, false);
  // Left out while the marker editing mode is on; the columns are redrawn only in normal cursor
  // operation.
  if (v->editingMode == 0) traceView_redrawColumns(v, 0, v->pointCount);
}

void update(fullTraceWnd* w) {
  // Nothing is drawn while a pop-up is shown; the window keeps its old contents until a later
  // update.
  if (popUp_isShown()) return;
  traceView* v = w->view;
  drawGateResults(w);
  v->redraw(v);
  if (v->traceMeasMode == 1)
    drawCursorPowers(w);
  else
    traceView_drawPulseTexts(v, w->pulseTexts);
  traceView_placeFromChannel(v, false);
  drawCursorTimes(w);
}

void toggleMode(fullTraceWnd* w) {
  traceView* v = w->view;
  if (v->traceMeasMode == 0) {
    // The cursor choice is taken from the stored setting, so a change made while pulse mode was
    // showing takes effect here. The highlight waits if another editing mode is active.
    v->selectedCursor = readEnum(IST_traceCtrl_cursorNo, 0) == 1 ? 1 : 0;
    if (v->editingMode == 0) selectCursor(w, v->selectedCursor);
    v->traceMeasMode = 1;
  } else {
    v->traceMeasMode = 0;
    // Filled before applyVisibility shows them, so the pulse texts don't appear with values from
    // an earlier trace.
    traceView_drawPulseTexts(v, w->pulseTexts);
  }
  // Must follow selectCursor, which may have replaced the tags of the cursor boxes.
  applyVisibility(w);
}

void drawScaleLabels(fullTraceWnd* w, uint32_t channel) { traceView_drawScaleLabels(w->view, channel); }

void open(fullTraceWnd* w, uint32_t channel) {
  traceView* v = w->view;
  // 1
  applyVisibility(w);
  display_hideMeasurementWindows(w->window);
  // Any value other than 1 becomes channel 0, which keeps the index valid for the channel table.
  v->channel = channel == 1 ? 1 : 0;
  // 2
  if (Channel* c = channelOf(v)) c->displayTraceParamsChange(320, 170);
  drawScaleLabels(w, v->channel);
  // 3
  v->dataFrozen = traceView_channelFrozen(v->channel) ? 1 : 0;
  // 4
  v->gateNumber = readState<uint8_t>(IST_traceCtrl_gateNo, 0, nox_U8, 1);
  selectGate(w, v->gateNumber);
  // 5
  traceView_placeFromChannel(v, true);
  // 6
  if (v->traceMeasMode == 1) {
    // Gate mode opens with the keys on the cursors. View and stored setting are both reset, so
    // that they don't disagree about the editing mode.
    v->editingMode = 0;
    writeEnum(IST_traceCtrl_editingMode, 0, 0);
    v->selectedCursor = readEnum(IST_traceCtrl_cursorNo, 0) == 1 ? 1 : 0;
    if (v->editingMode == 0) selectCursor(w, v->selectedCursor);
  }
  // 7
  v->settingChanged(v, IST_acquisitionMode);
  update(w);
  traceView_drawSourceLetter(v);
  sarvek_show(w->window);
  // Set last, because other tasks test this flag to decide whether to draw here; by now channel,
  // gate and labels are in place.
  w->isOpen = 1;
}

void close(fullTraceWnd* w, uint8_t restore) {
  // The reverse of open. With restore 0 the measurement windows stay hidden, and the caller
  // decides what appears next.
  sarvek_hide(w->window);
  w->isOpen = 0;
  if (restore) display_restoreMeasurementWindows();
}

// The marker step of the trigger delay, applied at once.
void moveTriggerDelay(fullTraceWnd* w, int key, bool fast) {
  traceView* v = w->view;
  // No step, no event: when the delay didn't change, the data stays valid and no channel is
  // disturbed.
  if (!tracePanel_stepTriggerDelay(v, key, fast)) return;
  // Not tested for null because move has already returned for a missing channel; another caller
  // would have to do the same check.
  Channel* c = channelOf(v);
  c->dataValidChange(0);
  const int other = v->channel == 1 ? 0 : 1;
  Channel* partner = channels[other];
  // The other channel is included only if it exists and is a real trigger source. The result is
  // kept so that the channel marked invalid is also the one that gets the event.
  const bool both = partner != nullptr && scpi_isRealTrigSource(other);
  if (both) partner->dataValidChange(0);
  // Sent after both channels are marked invalid, so data taken with the old delay no longer counts
  // as valid when the event is handled.
  scpi_sendEventToChannel(c, TRIG_SETTINGS_EVENT);
  if (both) scpi_sendEventToChannel(partner, TRIG_SETTINGS_EVENT);
}

void move(fullTraceWnd* w, int key, bool fast) {
  traceView* v = w->view;
  Channel* c = channelOf(v);
  if (c == nullptr) return;
  if (v->editingMode == 1) return moveTriggerDelay(w, key, fast);
  const int n = v->selectedCursor;
  // False means the cursor didn't move, and then neither the gate setting nor the texts are
  // touched.
  if (!tracePanel_stepCursor(v, n, key, fast)) return;
  double start = 0.0, length = 0.0;
  // The gate is worked out from both cursors, so moving either one can change start and length.
  // The span is then stored, written to the settings and drawn from the same two numbers.
  tracePanel_cursorGate(v, c, &start, &length);
  const tracePanelSpan span = tracePanel_span(start, length);
  keepSpan(w, span);
  tracePanel_writeGate(v, start, length);
  tracePanel_drawSpan(panelTags(w), span);
  drawCursorPowers(w);
  tracePanel_cursorMoved(v, c, n);
}

void noop(fullTraceWnd*) {}

}  // namespace

void traceView_drawScaleLabels(traceView* v, uint32_t channel) {
  // Channel 0 uses settings index 0, any other number index 1.
  const int e = channel == 0 ? 0 : 1;
  char s[64];
  formatSeconds(static_cast<float>(readState<double>(IST_sense_traceStart, e, nox_F64, 0.0)), s);
  sarvek_reDrawText(v->xStartText, s);
  formatSeconds(static_cast<float>(readState<double>(IST_sense_traceXScaleDiv, e, nox_F64, 0.0)), s);
  sarvek_reDrawText(v->xPerDivText, s);
  const double top = readState<double>(IST_sens_trac_lim_upp, e, nox_F64, 0.0);
  const double perDiv = readState<double>(IST_sense_traceYScaleDiv, e, nox_F64, 0.0);
  Channel* c = channels[e];
  // With traceUnit 0 top and per division are both written as linear power. Otherwise, and also
  // when the channel is missing, the top uses the logarithmic form and the division is given in
  // dB.
  if (c != nullptr && !logarithmic(c)) {
    formatTracePower(top, 1, s);
    reDrawText(v->yTopText, s);
    formatTracePower(perDiv, 1, s);
    reDrawText(v->yPerDivText, s);
  } else {
    formatTracePower(top, 0, s);
    reDrawText(v->yTopText, s);
    formatTraceDbPerDiv(perDiv, 2, s);
    reDrawText(v->yPerDivText, s);
  }
}

void traceView_drawPulseTexts(traceView* v, const int16_t* texts) {
  Channel* c = channelOf(v);
  if (c == nullptr) return;
  // The whole analysis is copied under the lock, so counts and values belong to the same trace.
  // Formatting and drawing work on the copy and don't hold up other tasks.
  taskLock();
  const dspInterface::trasitionTimes_t p = c->transitionPoints;
  taskUnlock();
  // Indexes into the analysis words. A transition takes five words, of which this code uses 0 for
  // the duration, 3 for the sample and 4 for the time. The first rise starts at 12 and the second
  // at 17; from 12 to 61 there is room for ten.
  constexpr int kRisingCount = 10, kFallingCount = 11, kRising = 12, kFalling = 62, kWidths = 113;
  const int32_t rises = static_cast<int32_t>(p.words[kRisingCount]);
  const int32_t falls = static_cast<int32_t>(p.words[kFallingCount]);
  char s[64];
  // Transition 1 of each kind: its duration, its time and its mark at its sample.
  auto edge = [&](int32_t count, int base, int16_t durationText, int16_t timeText, bool rise) {
    if (count >= 1) {
      formatSeconds(p.value(base), s);
      sarvek_reDrawText(durationText, s);
      formatSeconds(p.value(base + 4), s);
      sarvek_reDrawText(timeText, s);
      const int32_t index = static_cast<int32_t>(p.value(base + 3));
      rise ? v->setRiseMark(v, index) : v->setFallMark(v, index);
    } else {
      sarvek_reDrawText(durationText, kNone);
      sarvek_reDrawText(timeText, kNone);
      // Index -1 is passed when there is no such transition, so a mark from an earlier trace
      // doesn't keep its place.
      rise ? v->setRiseMark(v, -1) : v->setFallMark(v, -1);
    }
  };
  edge(rises, kRising, texts[0], texts[2], true);
  edge(falls, kFalling, texts[1], texts[3], false);
  // Needs one rise and one fall; 0 stands for no width and gives dashes here and for the duty
  // cycle.
  const float width = rises >= 1 && falls >= 1 ? p.value(kWidths) : 0.0f;
  if (width != 0.0f) {
    formatSeconds(width, s);
    sarvek_reDrawText(texts[4], s);
  } else {
    sarvek_reDrawText(texts[4], kNone);
  }
  // The time between the first two rises, value 21 minus value 16, or between the first two falls,
  // 71 minus 66, if there is only one rise. Rises at 2 us and 12 us give 10 us and 100 kHz.
  float period = 0.0f;
  if (rises >= 2)
    period = p.value(kRising + 5 + 4) - p.value(kRising + 4);
  else if (falls >= 2)
    period = p.value(kFalling + 5 + 4) - p.value(kFalling + 4);
  if (rises >= 2 || falls >= 2) {
    formatSeconds(period, s);
    sarvek_reDrawText(texts[5], s);
    // Two edges with equal times give a period of 0, which is still shown, while the frequency
    // gets dashes instead of a division by zero.
    if (period != 0.0f) {
      formatHertz(1.0f / period, s);
      sarvek_reDrawText(texts[6], s);
    } else {
      sarvek_reDrawText(texts[6], kNone);
    }
  } else {
    sarvek_reDrawText(texts[5], kNone);
    sarvek_reDrawText(texts[6], kNone);
  }
  // A width of 2.5 us in a period of 10 us gives 25 percent. A width not below the period can't be
  // a duty cycle and gives dashes.
  if (width != 0.0f && period != 0.0f && width < period) {
    // Emptied first, so that dashes appear if the formatter writes nothing, rather than the
    // frequency left in the buffer.
    s[0] = '\0';
    formatPercent(width / period * 100.0f, s);
    sarvek_reDrawText(texts[7], s[0] != '\0' ? s : kNone);
  } else {
    sarvek_reDrawText(texts[7], kNone);
  }
}

fullTraceWnd* fullTraceWnd_create() {
  // The braces zero the whole record, so it starts closed and with tag 0 for each object until
  // build runs.
  fullTraceWnd* w = new (std::nothrow) fullTraceWnd{};
  if (w == nullptr) {
    handle_assert_error("this_inst != NULL", kSource, __LINE__);
    return nullptr;
  }
  w->view = traceView_create();
  if (w->view == nullptr) {
    // Frees the record again, so a failed view leaves nothing behind and the caller sees only
    // null.
    delete w;
    return nullptr;
  }
  w->view->traceSignature = 490;
  w->build = build;
  w->open = open;
  w->close = close;
  w->toggleMode = toggleMode;
  w->update = update;
  w->drawGateResults = drawGateResults;
  w->move = move;
  w->selectGate = selectGate;
  w->selectCursor = selectCursor;
  w->noop = noop;
  w->drawScaleLabels = drawScaleLabels;
  return w;
}

void fullTraceWnd_delete(fullTraceWnd* w) {
  if (w == nullptr) return;
  // The view belongs to this record and is freed before the pointer to it is lost.
  traceView_delete(w->view);
  delete w;
}

void display_refreshTraceViews(int channel, TraceViewRefresh form) {
  if (display == nullptr) return;
  tagsWnd* tags = display->tagsWnd;
  gtcsWnd* gtcs = display->gtcsWnd;
  fullTraceWnd* full = display->fullTraceWnd;
  // This form ignores the open flags, so a closed window already has the right scales when it is
  // opened.
  if (form == TraceViewRefresh::bothViews) {
    // Each keeps the scales of the channel it shows.
    for (traceView* v : {full != nullptr ? full->view : nullptr, tags != nullptr ? tags->view : nullptr})
      if (v != nullptr && static_cast<int>(v->channel) == (channel == 1 ? 1 : 0)) traceView_drawScaleLabels(v, v->channel);
    return;
  }
  traceView* v = nullptr;
  const char* line = nullptr;
  // The first open window wins, in the order marker tags, gate/trace control, full-width trace;
  // the others aren't touched.
  if (tags != nullptr && tags->isOpen) {
    v = tags->view;
    line = "Updating tags gates\n";
  } else if (gtcs != nullptr && gtcs->isOpen) {
    v = gtcs->view;
    line = "Updating gtcs gates\n";
  } else if (full != nullptr && full->isOpen) {
    v = full->view;
    line = "Updating full trace wnd gates\n";
  }
  if (v == nullptr) return;
  // The cursors are placed from the channel the view shows, not from the one passed in. With
  // channel 1 changed and channel 0 on screen, channel 0's start and length are used and the
  // labels stay as they are.
  if (form != TraceViewRefresh::fields) {
    display_debugPrint("%s", line);
    if (Channel* c = channelOf(v))
      v->placeCursors(v, static_cast<float>(c->traceStart), static_cast<float>(c->traceLength));
    if (form == TraceViewRefresh::span) return;
  }
  // Another channel's settings would put wrong scales on this view: it keeps its own.
  if (static_cast<int>(v->channel) == (channel == 1 ? 1 : 0)) traceView_drawScaleLabels(v, v->channel);
}

void display_redrawGtcsTraceFields(int channel) {
  gtcsWnd* gtcs = display != nullptr ? display->gtcsWnd : nullptr;
  if (gtcs == nullptr || !gtcs->isOpen || gtcs->view == nullptr) return;
  // An exact comparison: a number that isn't the shown channel, negative ones included, redraws
  // nothing.
  if (gtcs->view->channel != static_cast<uint32_t>(channel)) return;
  traceView_drawScaleLabels(gtcs->view, channel == 1 ? 1u : 0u);
}

void fullTraceWnd_openPanel(uint32_t channel) {
  // Safe to call before the display or its trace window exists; the request is then dropped.
  fullTraceWnd* w = display != nullptr ? display->fullTraceWnd : nullptr;
  if (w != nullptr) w->open(w, channel);
}

void fullTraceWnd_closePanel(uint8_t restore) {
  fullTraceWnd* w = display != nullptr ? display->fullTraceWnd : nullptr;
  if (w != nullptr) w->close(w, restore);
}

int fullTraceWnd_shownChannel() {
  const fullTraceWnd* w = display != nullptr ? display->fullTraceWnd : nullptr;
  // The channel is read only while the window is open, since the view keeps its last channel after
  // closing.
  return w != nullptr && w->isOpen ? static_cast<int>(w->view->channel) : -1;
}
