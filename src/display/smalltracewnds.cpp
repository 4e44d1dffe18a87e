/*
 * Runs two small trace panels over a traceView each: one moves the gate cursors or the trigger
 * delay, the other steps the limits, start and length of the trace. Each panel is copied from a
 * constant template whose function pointers serve as its methods, and the free functions at the
 * end reach the instance through the display. Building must come before opening, since opening
 * draws into nodes that building made. Normal key steps tell the channel at once, while fast steps
 * leave a held event that goes out at its limit or when it is flushed.
 */
#include "src/display/smalltracewnds.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "framework/istate/isvector.h"
#include "generated/params/istate_params.h"
#include "platform/tasks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/dataentrywnd.h"
#include "src/display/disp.h"
#include "src/display/fulltracewnd.h"
#include "src/display/measwnd.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/dsMoDli.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tracepanel_common.h"
#include "src/display/traceview.h"
#include "src/display/wndformat.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/scpi/channel_events.h"

// Stays 0 until the second panel is built.
int16_t smallTraceSetupWindow = 0;

// Logarithmic traces: six low limits, -30 .. 20 dBm in watts, then nine high limits.
const float gtcsLogLimits[43] = {
    1e-18f, 1e-15f, 1e-13f, 1e-11f, 1e-8f, 1e-7f,
    1e-6f, 1e-5f, 1.5848932e-5f, 2.5118864e-5f, 3.9810717e-5f, 6.3095734e-5f, 1e-4f, 1.5848932e-4f,
    2.5118864e-4f, 3.1622777e-4f, 3.9810717e-4f, 5.0118723e-4f, 6.3095734e-4f, 7.9432823e-4f, 1e-3f,
    1.2589254e-3f, 1.5848932e-3f, 1.9952623e-3f, 2.5118864e-3f, 3.1622777e-3f, 3.9810717e-3f, 6.3095734e-3f,
    1e-2f, 1.5848932e-2f, 2.5118864e-2f, 3.9810717e-2f, 6.3095734e-2f, 1e-1f,
    1.0f, 10.0f, 100.0f, 1e5f, 1e7f, 1e9f, 1e12f, 1e17f, 1e20f};
// Steps of 1, 2, 4 and 8 per decade between 1e-6 and 0.8, with coarser entries outside. Like the
// other two lists it must ascend for nextInList to work, and its length is written out again where
// it is assigned.
const float gtcsLinearLimits[40] = {
    1e-18f, 1e-15f, 1e-12f, 1e-9f,
    1e-6f, 2e-6f, 4e-6f, 8e-6f, 1e-5f, 2e-5f, 4e-5f, 8e-5f, 1e-4f, 2e-4f, 4e-4f, 8e-4f,
    1e-3f, 2e-3f, 4e-3f, 8e-3f, 1e-2f, 2e-2f, 4e-2f, 8e-2f, 0.1f, 0.2f, 0.4f, 0.8f,
    1.0f, 10.0f, 100.0f, 1000.0f, 1e4f, 1e5f, 1e6f, 1e9f, 1e12f, 1e15f, 1e18f, 1e20f};
const float gtcsLengths[25] = {1e-6f, 2e-6f, 4e-6f, 8e-6f, 1e-5f, 2e-5f, 4e-5f, 8e-5f, 1e-4f,
                               2e-4f, 4e-4f, 8e-4f, 1e-3f, 2e-3f, 4e-3f, 8e-3f, 1e-2f, 2e-2f,
                               4e-2f, 8e-2f, 0.1f, 0.2f, 0.4f, 0.8f, 1.0f};

namespace {

constexpr const char* kSource = "src/display/tracectrlwnd";
constexpr const char* kNone = "------";
// With 5, four fast steps are only counted and the fifth sends the event.
constexpr uint16_t kHeldLimit = 5;

// Gives null for an index past 1 as well as for an empty slot, so callers test the result.
Channel* channelOf(const traceView* v) { return v->channel < 2 ? channels[v->channel] : nullptr; }
bool logarithmic(const Channel* c) { return c->traceUnit != 0; }

// A negative pen leaves the node with the pen it was drawn with.
int16_t text(int16_t parent, int x, int y, const char* s, int ref, int anchor, int pen) {
  const int16_t t = sarvek_drawTextFont(parent, static_cast<INT16>(x), static_cast<INT16>(y), s, ref, anchor, 2);
  if (pen >= 0) sarvek_pen(t, static_cast<INT16>(pen));
  return t;
}
int16_t left(int16_t parent, int x, int y, const char* s) { return text(parent, x, y, s, LEFT_TOP, LEFT_TOP, -1); }
// Here x is the right edge: the labels end at 44 whatever their length, and the values begin at
// 49.
int16_t right(int16_t parent, int x, int y, const char* s) { return text(parent, x, y, s, LEFT_TOP, RIGHT_TOP, -1); }
int16_t parentWindow() { return fpWindows != nullptr ? fpWindows->root : 0; }

// Gate 2 of channel 1 reads "B2". One digit is enough because the gate selection keeps the number
// within 1 to 4.
void drawTitle(traceView* v) {
  const char title[3] = {static_cast<char>(v->channel == 1 ? 'B' : 'A'), static_cast<char>('0' + v->gateNumber), 0};
  sarvek_reDrawText(v->titleText, title);
}

// The view of a small window is made for a channel and its trace drawn for the 230 x 130 graph.
void openView(traceView* v, int16_t owner, uint32_t channel) {
  // The channel is stored before channelOf reads it, and the trace is set to the graph size before
  // the scale labels are drawn.
  display_hideMeasurementWindows(owner);
  v->channel = channel == 1 ? 1 : 0;
  if (Channel* c = channelOf(v)) c->displayTraceParamsChange(230, 130);
  traceView_drawScaleLabels(v, v->channel);
  v->dataFrozen = traceView_channelFrozen(v->channel) ? 1 : 0;
}

// ---- held-back channel events ----

// The sends of a trigger-settings change of the channel: its data invalid and the event, and the
// same for the other channel when `partner` and it triggers from a real source.
void sendSettings(int channel, uint32_t event, bool partner) {
  Channel* c = channel == 0 || channel == 1 ? channels[channel] : nullptr;
  if (c == nullptr) return;
  const int other = channel == 1 ? 0 : 1;
  Channel* p = partner ? channels[other] : nullptr;
  const bool both = p != nullptr && scpi_isRealTrigSource(other);
  // The data of both channels is marked invalid before the first event goes out, so neither starts
  // on its event while the other still offers results from the old settings.
  c->dataValidChange(0);
  if (both) p->dataValidChange(0);
  scpi_sendEventToChannel(c, event);
  if (both) scpi_sendEventToChannel(p, event);
}

// A fast step: recorded on the first, counted on the others, sent on the limit-th.
void holdEvent(heldChannelEvent& h, int channel, bool partner) {
  // The channel and event are recorded with the first step only. A later send uses the recorded
  // channel, not the one passed with that step.
  if (!h.pending) {
    h.pending = 1;
    h.channel = channel;
    h.event = static_cast<int32_t>(TRIG_SETTINGS_EVENT);
    h.count = 1;
  } else {
    ++h.count;
  }
  if (h.count >= h.limit) {
    // Cleared before sending, so the next fast step starts a new count.
    h.pending = 0;
    h.count = 0;
    sendSettings(h.channel, static_cast<uint32_t>(h.event), partner);
  }
}

void flushHeld(heldChannelEvent& h, bool partner) {
  // With nothing held this does nothing, so it can be called after any key.
  if (!h.pending) return;
  h.pending = 0;
  h.count = 0;
  sendSettings(h.channel, static_cast<uint32_t>(h.event), partner);
}

// ---- tagsWnd ----

// Inner outlines of the cursor 1 and cursor 2 boxes.
constexpr int kTagsInner[2][4] = {{3, -32, 116, -59}, {3, -1, 116, -29}};

tracePanelTags tagsPanelTags(const tagsWnd* w) {
  const tagsCursorTexts* c = w->cursors;
  const tagsGateTexts& g = w->gate;
  return {{c[0].time, c[1].time}, {c[0].power, c[1].power}, g.length, g.average, g.peak, g.ratio};
}

void tagsKeepSpan(tagsWnd* w, const tracePanelSpan& span) {
  w->cursors[0].gateEdge = span.start;
  w->cursors[1].gateEdge = span.end;
  w->gate.gateLength = span.length;
}

void tagsCursorTimes(tagsWnd* w) {
  tracePanelSpan span;
  // The span is read only when the call reports success. Otherwise the stored gate edges stay as
  // they were.
  if (tracePanel_drawGateTimes(w->view, tagsPanelTags(w), &span)) tagsKeepSpan(w, span);
}

void tagsCursorPowers(tagsWnd* w) { tracePanel_drawCursorPowers(w->view, tagsPanelTags(w)); }

void tagsBuild(tagsWnd* w) {
  traceView* v = w->view;
  w->window = tracePanel_window(parentWindow(), 0, 17, 236, 208, 16);
  // Hidden straight away, so the parts are added out of sight until the panel is opened.
  sarvek_hide(w->window);
  v->build(v, w->window, 0);
  for (int k = 0; k < 2; ++k) {
    const int y = k == 0 ? 150 : 180, y2 = k == 0 ? 164 : 196;
    tagsCursorTexts& t = w->cursors[k];
    t.name = text(w->window, 5, y, k == 0 ? "1" : "2", LEFT_TOP, LEFT_TOP, 16);
    t.timeLabel = right(w->window, 44, y, "Time:");
    t.powerLabel = right(w->window, 44, y2, "Pow:");
    t.time = left(w->window, 49, y, "0 s");
    t.power = left(w->window, 49, y2, "00.00dBm");
  }
  tagsGateTexts& g = w->gate;
  g.lengthLabel = left(w->window, 123, 152, "\\f7)\\f2T:");
  g.averageLabel = left(w->window, 123, 166, "Avg:");
  g.peakLabel = left(w->window, 123, 180, "Peak:");
  g.ratioLabel = left(w->window, 123, 194, "Pk-Avg:");
  g.length = left(w->window, 173, 152, "000.0us");
  g.average = left(w->window, 173, 166, "00.000dBm");
  g.peak = left(w->window, 173, 180, "0.000dBm");
  g.ratio = left(w->window, 173, 194, "0.000dB");
  const int boxes[3][4] = {{119, 0, 236, -60}, {2, -31, 117, -60}, {2, 0, 117, -30}};
  tracePanel_drawBoxes(w->window, boxes, 3, w->boxes);
}

void tagsDrawGateResults(tagsWnd* w) { tracePanel_drawGateResults(w->view, tagsPanelTags(w)); }

void tagsSelectCursor(tagsWnd* w, int32_t cursor) {
  const int n = cursor == 1 ? 1 : 0;
  for (int k = 0; k < 2; ++k) {
    // Box tags are kept in pairs with the gate box first, so the inner outlines of the two cursors
    // are at index 3 and 5.
    int16_t& inner = w->boxes[2 * (k + 1) + 1];
    // The returned tag replaces the stored one, so that the next redraw addresses the node now in
    // use.
    inner = tracePanel_redrawCursorBox(w->window, inner, kTagsInner[k], k == n);
    sarvek_pen(w->cursors[k].name, k == n ? 255 : 1);
  }
  w->view->selectCursor(w->view, n);
}

// Mode 0 edits the cursors and highlights the selected one's number with pen 255. In the other
// mode the keys move the trigger delay, so the number goes back to pen 1.
void tagsSetEditingMode(tagsWnd* w, int32_t mode) {
  traceView* v = w->view;
  v->setEditingMode(v, mode);
  const int n = v->selectedCursor == 1 ? 1 : 0;
  if (mode == 0) {
    sarvek_pen(w->cursors[n].name, 255);
  } else {
    sarvek_pen(w->cursors[n].name, 1);
    // The sample left of each cursor line drawn again where the line stood.
    for (const traceCursor& k : v->cursors) traceView_redrawColumns(v, k.x - 1, k.x);
  }
}

void tagsSelectGate(tagsWnd* w, uint8_t gate) {
  traceView* v = w->view;
  // Anything outside 1 to 4 becomes gate 1.
  v->gateNumber = gate >= 1 && gate <= 4 ? gate : 1;
  drawTitle(v);
  tagsCursorTimes(w);
  tagsDrawGateResults(w);
  traceView_placeFromChannel(v, false);
  // The whole trace is redrawn only while cursors are edited.
  if (v->editingMode == 0) traceView_redrawColumns(v, 0, v->pointCount);
}

void tagsUpdate(tagsWnd* w) {
  // Nothing is drawn while a popup is up, since the panel would paint over it.
  if (popUp_isShown()) return;
  traceView* v = w->view;
  v->redraw(v);
  tagsCursorPowers(w);
  tagsDrawGateResults(w);
  // The cursors are placed after the trace has been redrawn, so they end up on top of it.
  traceView_placeFromChannel(v, false);
  tagsCursorTimes(w);
}

void tagsOpen(tagsWnd* w, uint32_t channel) {
  traceView* v = w->view;
  openView(v, w->window, channel);
  v->gateNumber = readState<uint8_t>(IST_traceCtrl_gateNo, 0, nox_U8, 1);
  tagsSelectGate(w, v->gateNumber);
  int32_t mode = readEnum(IST_traceCtrl_editingMode, 0) == 1 ? 1 : 0;
  if (mode == 1 && v->dataFrozen) {
    // No trigger delay to edit on stopped data.
    mode = 0;
    // The stored setting is put back as well, so it agrees with the mode the panel really opens
    // in.
    writeEnum(IST_traceCtrl_editingMode, 0, 0);
  }
  // Set before the editing mode, which reads it to find the number to highlight.
  v->selectedCursor = readEnum(IST_traceCtrl_cursorNo, 0) == 1 ? 1 : 0;
  tagsSetEditingMode(w, mode);
  if (mode == 0) tagsSelectCursor(w, v->selectedCursor);
  v->settingChanged(v, IST_acquisitionMode);
  // Drawn here as well as in the update, because the update returns early while a popup is shown.
  tagsCursorTimes(w);
  tagsUpdate(w);
  traceView_drawSourceLetter(v);
  // Shown last, so the panel appears complete.
  sarvek_show(w->window);
  w->isOpen = 1;
}

void tagsClose(tagsWnd* w, uint8_t restore) {
  sarvek_hide(w->window);
  w->isOpen = 0;
  // Without restore the measurement windows stay hidden, which suits a caller about to put
  // something else in their place.
  if (restore) display_restoreMeasurementWindows();
}

void tagsMoveDelay(tagsWnd* w, int key, bool fast) {
  traceView* v = w->view;
  // A step that is refused changes nothing, so nothing is sent either.
  if (!tracePanel_stepTriggerDelay(v, key, fast)) return;
  if (fast)
    holdEvent(w->pendingEvent, static_cast<int>(v->channel), true);
  else
    sendSettings(static_cast<int>(v->channel), TRIG_SETTINGS_EVENT, true);
}

void tagsMove(tagsWnd* w, int key, bool fast) {
  traceView* v = w->view;
  Channel* c = channelOf(v);
  if (c == nullptr) return;
  // In mode 1 the same keys step the trigger delay and the cursors stay where they are.
  if (v->editingMode == 1) return tagsMoveDelay(w, key, fast);
  const int n = v->selectedCursor == 1 ? 1 : 0;
  if (!tracePanel_stepCursor(v, n, key, fast)) return;
  double start = 0.0, length = 0.0;
  // The gate is worked out from the cursor positions, so this has to follow the step that moved
  // them.
  tracePanel_cursorGate(v, c, &start, &length);
  const tracePanelSpan span = tracePanel_span(start, length);
  // The edges are stored and the texts drawn from this one span, so the readout and the kept
  // values cannot differ.
  tagsKeepSpan(w, span);
  tracePanel_drawSpan(tagsPanelTags(w), span);
  tagsCursorPowers(w);
  tracePanel_writeGate(v, start, length);
  tracePanel_cursorMoved(v, c, n);
}

void tagsFlush(tagsWnd* w) { flushHeld(w->pendingEvent, true); }

// Filled during static initialisation, so a panel must not be created from a static initialiser in
// another source file.
const tagsWnd kTagsTemplate = [] {
  tagsWnd t{};
  t.pendingEvent.limit = kHeldLimit;
  t.build = tagsBuild;
  t.open = tagsOpen;
  t.close = tagsClose;
  t.update = tagsUpdate;
  t.drawGateResults = tagsDrawGateResults;
  t.move = tagsMove;
  t.selectGate = tagsSelectGate;
  t.setEditingMode = tagsSetEditingMode;
  t.selectCursor = tagsSelectCursor;
  t.flushHeldEvent = tagsFlush;
  return t;
}();

// ---- gtcsWnd ----

const char* const kItemLabels[GTCS_ITEMS] = {" Max: ", " Min: ", " Start: ", " Length: "};
// One column of four rows, in which each row holds the item of the same number. The item constants
// therefore double as row numbers.
int16_t gtcsCells[GTCS_ITEMS] = {0, 1, 2, 3};
const dataEntryPos gtcsPositions[GTCS_ITEMS] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};

float stateFloat(const Is_IdStruct* p, float fallback) {
  return static_cast<float>(readState<double>(p, 0, nox_F64, fallback));
}

// The next entry of an ascending list from `value` (the first above it, or the last below it), or
// `value` itself at the end of the list. Entries within a float's rounding count as equal.
float nextInList(const float* list, uint16_t n, float value, bool up) {
  // From 1e-3 in the linear list the tolerance is 1e-9, so the entry 1e-3 is passed over: up gives
  // 2e-3 and down gives 8e-4. A value between entries, such as 3e-3, goes to the neighbour on the
  // chosen side, 4e-3 or 2e-3.
  const double tolerance = std::fabs(static_cast<double>(value)) * 1e-6;
  if (up) {
    for (uint16_t i = 0; i < n; ++i)
      if (list[i] > value + tolerance) return list[i];
  } else {
    // The test comes before the decrement, so entry 0 is still visited, the unsigned index is
    // never used after wrapping, and an empty list makes no pass.
    for (uint16_t i = n; i-- > 0;)
      if (list[i] < value - tolerance) return list[i];
  }
  return value;
}

bool isPowerItem(int item) { return item == GTCS_MAX || item == GTCS_MIN; }

void drawItemValue(gtcsWnd* w, int item) {
  const gtcsEntryItem& it = w->items[item];
  // An item without a node has nothing to redraw, but its value is kept.
  if (it.valueTag == 0) return;
  char s[64];
  if (isPowerItem(item)) {
    Channel* c = channelOf(w->view);
    // Watts are used only when a channel exists and its unit is linear. Without a channel the
    // power is written in the logarithmic form.
    formatTracePower(it.value, c != nullptr && !logarithmic(c) ? 1 : 0, s);
  } else {
    formatSeconds(it.value, s);
  }
  sarvek_reDrawText(it.valueTag, s);
}

void gtcsBuild(gtcsWnd* w) {
  traceView* v = w->view;
  // 1
  const dataEntryGrid grid{0, 0, GTCS_ITEMS, 1, gtcsCells};
  w->entry->setGrid(w->entry, &grid, 0, gtcsPositions, GTCS_ITEMS);
  // 2
  w->window = tracePanel_window(parentWindow(), 0, 17, 236, 208, 16);
  sarvek_hide(w->window);
  v->build(v, w->window, 1);
  // 3
  smallTraceSetupWindow = tracePanel_window(w->window, 2, 1, 116, 60, 16);
  sarvek_setAnchor(smallTraceSetupWindow, LEFT_TOP);
  // 4
  const int at[8][2] = {{143, 150}, {143, 164}, {194, 150}, {194, 164}, {143, 179}, {143, 194}, {188, 194}, {188, 179}};
  // Text k sits at position k, and the icons beside the texts are fixed. A change of order here
  // must match the order in which the pulse values are written.
  for (int k = 0; k < 8; ++k) w->pulseTexts[k] = left(w->window, at[k][0], at[k][1], kNone);
  // 5
  int16_t* i = w->icons;
  // Repeating the first point closes the triangle. The edge and pulse shapes further down end
  // elsewhere and stay open lines.
  i[0] = tracePanel_poly(w->window, {{192, -54}, {184, -54}, {188, -50}, {192, -54}}, 18);
  i[1] = tracePanel_poly(w->window, {{192, -40}, {184, -40}, {188, -36}, {192, -40}}, 2);
  i[2] = tracePanel_poly(w->window, {{122, -47}, {127, -47}, {137, -55}, {142, -55}}, 18);
  i[3] = tracePanel_poly(w->window, {{122, -41}, {127, -41}, {137, -34}, {142, -34}}, 2);
  i[4] = tracePanel_poly(w->window, {{131, -24}, {127, -22}, {131, -20}, {127, -22}, {132, -22}}, 1);
  i[5] = tracePanel_poly(w->window, {{135, -24}, {139, -22}, {135, -20}, {139, -22}, {134, -22}}, 1);
  i[6] = tracePanel_poly(w->window, {{122, -18}, {124, -18}, {127, -27}, {140, -27}, {142, -18}, {144, -18}}, 5);
  i[7] = tracePanel_poly(w->window, {{128, -11}, {125, -9}, {139, -9}, {136, -11}}, 1);
  i[8] = tracePanel_poly(w->window, {{128, -7}, {125, -9}, {139, -9}, {136, -7}}, 1);
  i[9] = tracePanel_poly(w->window,
      {{122, -4}, {123, -4}, {125, -15}, {131, -15}, {133, -4}, {139, -4}, {141, -15}, {142, -15}}, 5);
  w->boxes[0] = tracePanel_rect(w->window, 119, 0, 236, -60, 9);
  w->boxes[1] = tracePanel_rect(w->window, 120, -1, 235, -59, 8);
  // 6
  gtcsEntryItem* it = w->items;
  // Only the length has a list that never changes. The lists of the two limits depend on the
  // channel's unit and are chosen on opening.
  it[GTCS_LENGTH].list = gtcsLengths;
  it[GTCS_LENGTH].listLength = 25;
  // Just the outer bound of each limit is read here. The inner bounds are each other's values and
  // are set on opening.
  it[GTCS_MAX].upper = stateFloat(IST_sens_trac_lim_upp_max, 1e20f);
  it[GTCS_MIN].lower = stateFloat(IST_sens_trac_lim_low_min, 1e-18f);
  it[GTCS_START].lower = stateFloat(IST_sense_traceStart_min, -1.0f);
  it[GTCS_START].upper = stateFloat(IST_sense_traceStart_max, 1.0f);
  it[GTCS_LENGTH].lower = stateFloat(IST_sense_traceLength_min, 2e-8f);
  it[GTCS_LENGTH].upper = stateFloat(IST_sense_traceLength_max, 1.0f);
}

void gtcsPulseTexts(gtcsWnd* w) {
  // The pulse texts are kept in the full-width window's order: rise, fall, rise at, fall at,
  // width, period, frequency, duty cycle.
  traceView_drawPulseTexts(w->view, w->pulseTexts);
}

void gtcsUpdate(gtcsWnd* w) {
  traceView* v = w->view;
  v->redraw(v);
  gtcsPulseTexts(w);
  traceView_placeFromChannel(v, false);
}

void gtcsSelectGate(gtcsWnd* w, uint8_t gate) {
  traceView* v = w->view;
  v->gateNumber = gate >= 1 && gate <= 4 ? gate : 1;
  drawTitle(v);
  traceView_placeFromChannel(v, false);
  traceView_redrawColumns(v, 0, v->pointCount);
}

void gtcsOpen(gtcsWnd* w, uint32_t channel) {
  traceView* v = w->view;
  openView(v, w->window, channel);
  Channel* c = channelOf(v);
  const bool watts = c != nullptr && !logarithmic(c);
  for (int k : {GTCS_MAX, GTCS_MIN}) {
    // Chosen on every opening, because the panel may have been opened for another channel or the
    // unit may have changed.
    w->items[k].list = watts ? gtcsLinearLimits : gtcsLogLimits;
    w->items[k].listLength = watts ? 40 : 43;
  }
  v->gateNumber = readState<uint8_t>(IST_traceCtrl_gateNo, 0, nox_U8, 1);
  gtcsSelectGate(w, v->gateNumber);
  v->settingChanged(v, IST_acquisitionMode);
  gtcsEntryItem* it = w->items;
  // Without a channel the items keep the values of the last opening.
  if (c != nullptr) {
    it[GTCS_MAX].value = static_cast<float>(c->traceLimUpper);
    it[GTCS_MIN].value = static_cast<float>(c->traceLimLower);
    it[GTCS_START].value = static_cast<float>(c->traceStart);
    it[GTCS_LENGTH].value = static_cast<float>(c->traceLength);
  }
  // Each limit bounds the other, so these two lines must follow the loading of the values.
  it[GTCS_MAX].lower = it[GTCS_MIN].value;
  it[GTCS_MIN].upper = it[GTCS_MAX].value;
  for (int k = 0; k < GTCS_ITEMS; ++k) drawItemValue(w, k);
  gtcsUpdate(w);
  traceView_drawSourceLetter(v);
  sarvek_show(w->window);
  w->isOpen = 1;
}

void gtcsClose(gtcsWnd* w, uint8_t restore) {
  sarvek_hide(w->window);
  w->isOpen = 0;
  // The trace windows fed by this channel take the limits that may have changed here.
  if (fpWindows != nullptr && display != nullptr) {
    for (int p = 0; p < NUMBER_OF_WINDOWS; ++p) {
      // Windows 0 and 2 belong to frame 0, windows 1 and 3 to frame 1.
      const int frame = p == 0 || p == 2 ? 0 : 1;
      // A window counts only while it is showing the trace of its frame.
      if (display->measWnd[p] == nullptr || display->measWnd[p] != display->traceWnd[frame]) continue;
      const uint32_t feed = fpWindows->traceFeed[frame] == 0 ? 0u : 1u;
      // The item is only marked here, not drawn.
      if (feed == w->view->channel) display_markWindowItem(display, p, 3);
    }
  }
  if (restore) display_restoreMeasurementWindows();
}

// Start results inside +-4 ns go to 0 or +-4 ns.
double roundStart(double s) {
  // 1 ns becomes 0 and 3 ns becomes 4 ns; exactly 2 ns goes outward to 4 ns, and the negative side
  // mirrors this. It also clears the tiny remainder that can be left when steps should add up to
  // zero.
  if (s > 0.0 && s < 4e-9) return s < 2e-9 ? 0.0 : 4e-9;
  if (s < 0.0 && s > -4e-9) return s <= -2e-9 ? -4e-9 : 0.0;
  return s;
}

// A candidate is computed and tested first. Only an accepted one is stored, drawn, written to the
// instrument state and announced to the channel.
void gtcsChange(gtcsWnd* w, int key, bool fast) {
  traceView* v = w->view;
  const bool up = key == TRACE_KEY_INCREASE;
  const uint16_t item = w->entry->getCurrentItem(w->entry);
  gtcsEntryItem* it = w->items;
  float next = 0.0f;
  bool accepted = false;
  const Is_IdStruct* setting = nullptr;
  switch (item) {
    case GTCS_MAX: {
      gtcsEntryItem& m = it[GTCS_MAX];
      next = nextInList(m.list, m.listLength, m.value, up);
      // The maximum may reach its outer bound but must stay above the minimum. An unchanged value
      // means the end of the list was reached and counts as refused.
      accepted = next <= m.upper && next > m.lower && next != m.value;
      // The other limit's inner bound moves along, which keeps the minimum below the maximum on
      // its next step.
      if (accepted) it[GTCS_MIN].upper = next;
      setting = IST_sens_trac_lim_upp;
      break;
    }
    case GTCS_MIN: {
      gtcsEntryItem& m = it[GTCS_MIN];
      next = nextInList(m.list, m.listLength, m.value, up);
      accepted = next < m.upper && next >= m.lower && next != m.value;
      if (accepted) it[GTCS_MAX].lower = next;
      setting = IST_sens_trac_lim_low;
      break;
    }
    case GTCS_START: {
      gtcsEntryItem& m = it[GTCS_START];
      // The step follows the trace length: with 1 ms it is 50 us, or 200 us for a fast key.
      const double step = static_cast<double>(it[GTCS_LENGTH].value) / (fast ? 5.0 : 20.0);
      next = static_cast<float>(roundStart(static_cast<double>(m.value) + (up ? step : -step)));
      accepted = next >= m.lower && next <= m.upper && next != m.value;
      setting = IST_sense_traceStart;
      break;
    }
    case GTCS_LENGTH: {
      gtcsEntryItem& m = it[GTCS_LENGTH];
      next = nextInList(m.list, m.listLength, m.value, up);
      accepted = next >= m.lower && next <= m.upper && next != m.value;
      setting = IST_sense_traceLength;
      break;
    }
    default:
      handle_assert_error("0", kSource, __LINE__);
      return;
  }
  // A refused step leaves the value, the screen and the channel as they were.
  if (!accepted) return;
  it[item].value = next;
  drawItemValue(w, item);
  if (item == GTCS_START || item == GTCS_LENGTH) {
    // The old columns are noted before placeCursors overwrites them, because the trace has to be
    // redrawn where the lines stood.
    const int32_t old0 = v->cursors[0].x, old1 = v->cursors[1].x;
    v->placeCursors(v, it[GTCS_START].value, it[GTCS_LENGTH].value);
    traceView_redrawColumns(v, old0, old0 + 1);
    traceView_redrawColumns(v, old1, old1 + 1);
  }
  // Written on every step, even a fast one, and before the event, so the new value is in place
  // when the channel reacts. Only the event is held back.
  writeState<double>(setting, static_cast<int32_t>(v->channel), nox_F64, static_cast<double>(next));
  if (fast) {
    // The other channel is left out, unlike with trigger-delay steps.
    holdEvent(w->pendingEvent, static_cast<int>(v->channel), false);
  } else {
    sendSettings(static_cast<int>(v->channel), TRIG_SETTINGS_EVENT, false);
  }
}

void gtcsFlush(gtcsWnd* w) { flushHeld(w->pendingEvent, false); }
// Fills the method slot, so it can be called without a null test.
void gtcsNoop(gtcsWnd*) {}
void gtcsDrawScaleLabels(gtcsWnd* w, uint32_t channel) { traceView_drawScaleLabels(w->view, channel); }

// The entry's item state: 255 for the current item, 1 for the others; a current item the grid
// no longer takes moves the cursor.
uint8_t gtcsItemState(dataEntryWnd* g, uint16_t item) {
  if (item >= GTCS_ITEMS) {
    handle_assert_error("0", kSource, __LINE__);
    return KEYSTATE_AVAILABLE;
  }
  const uint16_t current = g->getCurrentItem(g);
  if (item != current) return KEYSTATE_AVAILABLE;
  // The item is still reported as current in this call, even if the cursor has just moved away
  // from it.
  if (!g->isItemEnabled(g, item)) g->snapToValidItem(g);
  return KEYSTATE_CURRENT;
}

const gtcsWnd kGtcsTemplate = [] {
  gtcsWnd t{};
  // The template starts zeroed and the copy stops one byte short, so a long label is cut but still
  // terminated.
  for (int k = 0; k < GTCS_ITEMS; ++k) std::strncpy(t.items[k].label, kItemLabels[k], sizeof t.items[k].label - 1);
  t.pendingEvent.limit = kHeldLimit;
  t.build = gtcsBuild;
  t.open = gtcsOpen;
  t.close = gtcsClose;
  t.update = gtcsUpdate;
  t.noop = gtcsNoop;
  t.selectGate = gtcsSelectGate;
  t.change = gtcsChange;
  t.flushHeldEvent = gtcsFlush;
  t.drawScaleLabels = gtcsDrawScaleLabels;
  return t;
}();

template <typename W>
W* copyOf(const W& templ) {
  // A failed allocation gives null instead of throwing. It is reported here and the caller passes
  // the null on.
  W* w = new (std::nothrow) W(templ);
  if (w == nullptr) handle_assert_error("this_inst != NULL", kSource, __LINE__);
  return w;
}

tagsWnd* tagsOf() { return display != nullptr ? display->tagsWnd : nullptr; }
gtcsWnd* gtcsOf() { return display != nullptr ? display->gtcsWnd : nullptr; }

}  // namespace

tagsWnd* tagsWnd_create() {
  tagsWnd* w = copyOf(kTagsTemplate);
  if (w == nullptr) return nullptr;
  w->view = traceView_create();
  // A panel without its view is of no use to the methods, which do not test for it, so the
  // half-made panel is given up.
  if (w->view == nullptr) {
    delete w;
    return nullptr;
  }
  w->view->traceSignature = 360;
  return w;
}

// The panel owns its view, so the view goes first, while the pointer to it can still be read.
void tagsWnd_delete(tagsWnd* w) {
  if (w == nullptr) return;
  traceView_delete(w->view);
  delete w;
}

gtcsWnd* gtcsWnd_create() {
  gtcsWnd* w = copyOf(kGtcsTemplate);
  if (w == nullptr) return nullptr;
  w->view = traceView_create();
  w->entry = dataEntryWnd_create(w);
  if (w->view == nullptr || w->entry == nullptr) {
    traceView_delete(w->view);
    dataEntryWnd_delete(w->entry);
    delete w;
    return nullptr;
  }
  w->view->traceSignature = 360;
  // Puts this panel's rule for the state of an item into the entry. It is set only after both
  // parts are known to exist.
  w->entry->itemState = gtcsItemState;
  return w;
}

void gtcsWnd_delete(gtcsWnd* w) {
  if (w == nullptr) return;
  traceView_delete(w->view);
  dataEntryWnd_delete(w->entry);
  delete w;
}

// Gives -1 for a missing or closed panel, which no channel number can equal.
int tagsWnd_shownChannel() {
  const tagsWnd* w = tagsOf();
  return w != nullptr && w->isOpen ? static_cast<int>(w->view->channel) : -1;
}
void tagsWnd_closePanel(uint8_t restore) {
  // There is no test for an open panel: closing one that is already closed still brings back the
  // measurement windows when restore is set.
  if (tagsWnd* w = tagsOf()) w->close(w, restore);
}
int gtcsWnd_shownChannel() {
  const gtcsWnd* w = gtcsOf();
  return w != nullptr && w->isOpen ? static_cast<int>(w->view->channel) : -1;
}
void gtcsWnd_closePanel(uint8_t restore) {
  if (gtcsWnd* w = gtcsOf()) w->close(w, restore);
}
void display_tagsWindowClose(int restore) { tagsWnd_closePanel(restore != 0 ? 1 : 0); }
void display_gtcsWindowClose(int restore) { gtcsWnd_closePanel(restore != 0 ? 1 : 0); }
void display_tagsWindowSelectCursor(int cursor) {
  // Any number other than 1 selects the first cursor.
  if (tagsWnd* w = tagsOf()) w->selectCursor(w, cursor);
}
void display_tagsWindowSetGateNumber(int gate) {
  // The number is cut to eight bits before the range check in selectGate sees it.
  if (tagsWnd* w = tagsOf()) w->selectGate(w, static_cast<uint8_t>(gate));
}
void display_tagsWindowSetEditingMode(int mode) {
  // Every mode other than 1 means cursor editing.
  if (tagsWnd* w = tagsOf()) w->setEditingMode(w, mode == 1 ? 1 : 0);
}
void display_gtcsWindowSetGateNumber(int gate) {
  if (gtcsWnd* w = gtcsOf()) w->selectGate(w, static_cast<uint8_t>(gate));
}
