/*
 * Draws one channel's trace with its cursors, markers and notice, and moves them on key presses.
 * traceView_create fills the struct with defaults and with pointers to the routines in the unnamed
 * namespace, which owners then call through the struct. build must run before the others, as it
 * makes the display objects they move, hide or rewrite. redraw takes the samples from the channel;
 * moveCursor and moveMarker get a new column from step and hand it to the placing functions, which
 * store it. editingMode decides whether cursors or markers are in use.
 */
#include "src/display/traceview.h"

#include <cmath>
#include <cstring>
#include <new>

#include "framework/istate/isvector.h"
#include "generated/params/istate_params.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/disp.h"
#include "src/display/iconfactory.h"
#include "src/display/measwnd.h"
#include "src/display/sarvek/sarvek.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/trigger.h"

const char* const traceStaleNotice = " Settings changed. \n Please re-capture. ";

namespace {

constexpr const char* kSource = "src/display/tracectrlwnd";

// Marker glyphs of size8TriggerFont: left of the graph, on it, right of it.
const char* const kMarker0Glyphs[3] = {"!", "\"", "#"};
const char* const kMarker1Glyphs[3] = {"&", "'", "("};


// Null for an index above 1 as well as for an empty channel slot, so one null test covers both.
Channel* channelOf(const traceView* v) { return v->channel < 2 ? channels[v->channel] : nullptr; }

int16_t text(int16_t parent, int x, int y, const char* s, int ref, int anchor, int font) {
  return sarvek_drawTextFont(parent, static_cast<INT16>(x), static_cast<INT16>(y), s, ref, anchor,
                             static_cast<INT16>(font));
}
int16_t window(int16_t parent, int x, int y, int w, int h, int background) {
  const int16_t t = sarvek_createWindow(parent, static_cast<INT16>(x), static_cast<INT16>(y), static_cast<INT16>(w),
                                        static_cast<INT16>(h));
  sarvek_background(t, static_cast<INT16>(background));
  return t;
}
// Besides drawing the glyph, this picks the icon that settingChanged steps on
// IST_final_measurement. A glyph other than the two tested leaves slopeIcon null, which stops that
// stepping.
void showSlopeGlyph(traceView* v, const char* glyph) {
  sarvek_reDrawText(v->slopeText, glyph);
  if (std::strcmp(glyph, "'") == 0)
    v->slopeIcon = iconFactory_createIconForTraceCtrl(0, static_cast<int32_t>(v->iconSlot));
  else if (std::strcmp(glyph, "&") == 0)
    v->slopeIcon = iconFactory_createIconForTraceCtrl(1, static_cast<int32_t>(v->iconSlot));
  else
    v->slopeIcon = nullptr;
}

// A slope outside 0..2 takes entry 0, so the index stays inside the label table.
const char* slopeGlyph() {
  const int32_t slope = readEnum(IST_trig_slope, 0);
  return trigSlopeLabel[(slope >= 0 && slope < 3) ? slope : 0];
}

bool realSource(int32_t s) { return s == 0 || s == 1 || s == 2 || s == 6; }

// ---- operations ----

void build(traceView* v, int16_t parent, uint32_t slot) {
  v->iconSlot = slot;
  // This is the width that step, the cursor placing and the time-to-column sums count in. How many
  // samples are drawn is a separate matter, held in pointCount.
  v->width = slot == 2 ? 320 : 230;
  v->graphWindow = window(parent, 4, 73, 230, 130, 1);
  // Ten gaps of 23 make the 230 columns and ten gaps of 13 the 130 rows, so the eleven lines of
  // each grid end on the window's edges.
  v->verticalGrid = traceView_drawGrid(v->graphWindow, true, 23, 130);
  v->horizontalGrid = traceView_drawGrid(v->graphWindow, false, 13, 230);
  v->traceGraph = sarvek_drawGraphY(v->graphWindow, traceView_clearTrace, v->pointCount);
  sarvek_pen(v->traceGraph, 5);
  v->titleText = text(v->graphWindow, 2, 3, "A1", LEFT_TOP, LEFT_TOP, 1);
  v->slopeText = text(v->graphWindow, 202, 1, "'", LEFT_TOP, LEFT_TOP, 8);
  v->trigSourceText = text(v->graphWindow, 218, 6, "A", LEFT_TOP, LEFT_TOP, 2);
  for (int16_t t : {v->titleText, v->slopeText, v->trigSourceText}) {
    sarvek_pen(t, 9);
    sarvek_background(t, 50);
  }
  v->xStartLabel = text(parent, 3, 137, "X:Start ", LEFT_TOP, LEFT_TOP, 13);
  v->yTopLabel = text(parent, 113, 137, "Y:Top ", LEFT_TOP, LEFT_TOP, 13);
  v->xStartText = text(parent, 30, 137, "0.0", LEFT_TOP, LEFT_TOP, 13);
  v->xPerDivText = text(parent, 61, 137, "0.0", LEFT_TOP, LEFT_TOP, 13);
  v->yTopText = text(parent, 136, 137, "0.0", LEFT_TOP, LEFT_TOP, 13);
  v->yPerDivText = text(parent, 178, 137, "0.0", LEFT_TOP, LEFT_TOP, 13);
  text(parent, 213, 137, "/Div", LEFT_TOP, LEFT_TOP, 13);
  text(parent, 92, 137, "/Div", LEFT_TOP, LEFT_TOP, 13);
  for (int c = 0; c < 2; ++c) {
    traceCursor& k = v->cursors[c];
    k.line = window(v->graphWindow, 0, 0, 1, 130, 3856);
    // Just the fill bit is cleared and the node's other flags stay; a tag without a node is passed
    // over.
    if (DsNode* n = tagToPtr(k.line)) n->flags = static_cast<UINT8>(n->flags & ~DsFlag::fill);
    // Up is negative y here, as in traceView_drawGrid and mark(), so the line spans the full
    // height of 130.
    const DsPoint line[2] = {{0, 0}, {0, -130}};
    sarvek_pen(sarvek_drawLines(k.line, line, 2), 3);
    k.label = c == 0 ? text(v->graphWindow, 40, -130, k.name, LEFT_TOP, RIGHT_BOTTOM, 2)
                     : text(v->graphWindow, 60, -130, k.name, LEFT_BOTTOM, LEFT_BOTTOM, 2);
    sarvek_pen(k.label, 3);
    // With column 0 stored, an unforced traceView_placeCursor to column 0 returns early. The first
    // placing has to be forced to move the label from where it was made.
    k.x = 0;
  }
  // Tag 0 stands for no mark, the same value mark() returns for an index outside the samples.
  v->riseMark = 0;
  v->fallMark = 0;
  const int16_t x[2] = {0, 20};
  for (int m = 0; m < 2; ++m) {
    traceMarker& k = v->markers[m];
    k.glyph = text(v->graphWindow, x[m], 14, k.glyphs[1], LEFT_BOTTOM, LEFT_TOP, 9);
    sarvek_pen(k.glyph, 3);
    sarvek_background(k.glyph, 50);
    sarvek_hide(k.glyph);
  }
  // The notice text is made inside this box, so hiding or showing the box is enough for both.
  v->staleBox = window(v->graphWindow, 57, 40, 108, 35, 16);
  v->staleText = text(v->staleBox, 0, 0, traceStaleNotice, LEFT_CENTER, LEFT_CENTER, 2);
  sarvek_pen(v->staleText, 16);
  sarvek_hide(v->staleBox);
}

void selectCursor(traceView* v, int32_t cursor) {
  // A value other than 1 selects the first cursor. The selected label gets pen 3 and the other pen
  // 9.
  const int n = cursor == 1 ? 1 : 0;
  sarvek_pen(v->cursors[n].label, 3);
  sarvek_pen(v->cursors[1 - n].label, 9);
  v->selectedCursor = n;
}

void redraw(traceView* v) {
  Channel* c = channelOf(v);
  if (c == nullptr) return;
  // The marks belong to the samples they were computed from, so they go first, even when the graph
  // itself is left standing below.
  sarvek_destroyObject(v->riseMark);
  sarvek_destroyObject(v->fallMark);
  v->riseMark = 0;
  v->fallMark = 0;
  const bool current = c->dataValid.load() != 0 || c->newResult.load() != 0;
  // The notice needs both conditions: a frozen view and a channel with neither valid data nor a
  // new result. A running view hides it even while no data has arrived.
  if (!v->dataFrozen || current) {
    sarvek_hide(v->staleBox);
    v->dataCurrent = 1;
    if (c->traceSignature.load() != v->traceSignature) return;
    // This keeps a pointer and copies no samples, so mark() later reads what the channel's buffer
    // holds at that time.
    v->traceData = c->trace;
    sarvek_hide(v->traceGraph);
    sarvek_reDrawSubGraph(v->traceGraph, v->traceData, 0, v->pointCount);
    sarvek_show(v->traceGraph);
    if (v->editingMode == 0 && v->traceMeasMode == 1) {
      for (traceCursor& k : v->cursors) {
        // A cursor off the graph keeps its present state. With a width of 230, columns 0 to 229
        // are shown and 230 is skipped.
        if (k.x < 0 || k.x >= v->width) continue;
        sarvek_hide(k.line);
        sarvek_hide(k.label);
        sarvek_show(k.line);
        sarvek_show(k.label);
      }
    } else if (v->editingMode == 1) {
      traceView_placeFromChannel(v, true);
    }
    return;
  }
  display_debugPrint("trig stopped = %i, data valid = %i\n", v->dataFrozen, current ? 1 : 0);
  sarvek_show(v->staleBox);
  v->dataCurrent = 0;
}

// The stepping rule of cursors and markers: the new column, or `x` when it does not move.
int32_t step(const traceView* v, int32_t x, int key, bool fast) {
  const int32_t w = v->width;
  // Moving left from beyond the right edge lands on the last column first. For width 230, 240
  // gives 229, a fast step from 3 gives 0, and a negative column stays.
  if (key == TRACE_KEY_DECREASE) {
    if (x <= 0) return x;
    if (x > w - 1) return w - 1;
    if (!fast) return x - 1;
    return x < 5 ? 0 : x - 5;
  }
  // The mirror case: a column left of the graph comes in at 0, and one at or past the last column
  // stays. For width 230, a fast step from 226 stops at 229 instead of reaching 231.
  if (x >= w - 1) return x;
  if (x < 0) return 0;
  if (!fast) return x + 1;
  return x > w - 6 ? w - 1 : x + 5;
}

bool moveCursor(traceView* v, int32_t cursor, int key, bool fast) {
  const int n = cursor == 1 ? 1 : 0, o = 1 - n;
  const int32_t x = step(v, v->cursors[n].x, key, fast);
  if (x == v->cursors[n].x) return false;
  // Taken before the placing calls below overwrite the stored columns.
  const bool together = v->cursors[0].x == v->cursors[1].x;
  const int32_t oldOther = v->cursors[o].x;
  int32_t other = oldOther;
  // Cursor 1 never stands right of cursor 2: the moved one drags the other along.
  if ((n == 1 && x < other) || (n == 0 && x > other)) other = x;
  traceView_placeCursor(v, n, x, false);
  if (other != oldOther) traceView_placeCursor(v, o, other, false);
  for (traceCursor& k : v->cursors) sarvek_reDrawText(k.label, k.name);
  // When the two cursors part, the one left behind has not changed column, so an unforced call
  // would do nothing. Example: both at 50, the first moves to 49, and the second is drawn again at
  // 50.
  if (together && x != other) traceView_placeCursor(v, o, other, true);
  return true;
}

bool moveMarker(traceView* v, int key, bool fast) {
  // Keys move the second marker alone; the first follows the channel's trigger offset in
  // traceView_placeFromChannel.
  traceMarker& m = v->markers[1];
  const int32_t x = step(v, m.x, key, fast);
  if (x == m.x) return false;
  traceView_placeMarker(v, 1, x, true);
  return true;
}

void setEditingMode(traceView* v, int32_t mode) {
  v->editingMode = mode;
  if (mode == 0) {
    for (traceMarker& m : v->markers) sarvek_hide(m.glyph);
  } else {
    for (traceCursor& k : v->cursors) {
      sarvek_hide(k.line);
      sarvek_hide(k.label);
    }
  }
  // Forced, since the columns may be unchanged while the objects were hidden.
  // traceView_placeMarker shows its glyph itself, whereas the cursors get their show calls in
  // redraw.
  traceView_placeFromChannel(v, true);
}

void settingChanged(traceView* v, const Is_IdStruct* parameter) {
  const uint32_t c = v->channel;
  if (parameter == IST_acquisitionMode) {
    // The trigger's run state changed: frozen follows it while the view is open.
    v->dataFrozen = traceView_channelFrozen(c) ? 1 : 0;
    const int32_t mode = trigger_getAcquisitionMode(static_cast<int>(c));
    // dataFrozen is already up to date here; in mode 2 the slope glyph and the source letter are
    // left alone.
    if (mode == 2) return;
    Channel* ch = channelOf(v);
    const int32_t state = ch != nullptr && ch->trig != nullptr ? ch->trig->trigger_state.load() : 0;
    // A stopped trigger shows the fixed "(" glyph, and so does mode 0 in state 0. That glyph has
    // no icon, so the animation ends with it.
    const bool stopped = state == 4 || state == 5 || state == 6;
    if ((mode == 0 && (state == 0 || state == 4 || state == 5)) || stopped) {
      showSlopeGlyph(v, "(");
    } else if (realSource(trigger_getTriggerSource(static_cast<int>(c)))) {
      showSlopeGlyph(v, slopeGlyph());
      traceView_drawSourceLetter(v);
    }
  } else if (parameter == IST_trig_slope) {
    showSlopeGlyph(v, slopeGlyph());
  } else if (parameter == IST_final_measurement) {
    if (v->slopeIcon != nullptr) {
      // The icon hands back one character per call; the added zero makes it a string for the
      // redraw.
      const char glyph[2] = {v->slopeIcon->next(v->slopeIcon), 0};
      sarvek_reDrawText(v->slopeText, glyph);
    }
  }
  // IST_sense_sensorMode and IST_trig_source change nothing here.
}

void columnsFrom(const traceView* v, double start, double span, int32_t* x1, int32_t* x2) {
  Channel* c = channelOf(v);
  // A zero span would divide by zero below, so both columns become 0, as they do without a
  // channel.
  if (c == nullptr || span == 0.0) {
    *x1 = *x2 = 0;
    return;
  }
  // A gate number outside 1..4 falls back to the first gate.
  const int g = (v->gateNumber >= 1 && v->gateNumber <= 4 ? v->gateNumber : 1) - 1;
  // With width 230, trace start 0 and span 10 ms, a gate from 2 ms lasting 5 ms gives columns 46
  // and 161. A gate outside the trace gives columns below 0 or beyond the width, which
  // traceView_placeCursor accepts.
  const double gs = c->gateTimes[g].start, gl = c->gateTimes[g].length;
  *x1 = traceView_roundColumn(v->width * (gs - start) / span);
  *x2 = traceView_roundColumn(v->width * (gs - start + gl) / span);
}

void placeCursorsFrom(traceView* v, double start, double span, bool forced) {
  int32_t x1, x2;
  columnsFrom(v, start, span, &x1, &x2);
  traceView_placeCursor(v, 0, x1, forced);
  traceView_placeCursor(v, 1, x2, forced);
}
void placeCursors(traceView* v, double start, double span) { placeCursorsFrom(v, start, span, true); }

int16_t mark(traceView* v, int32_t index, int pen) {
  if (index < 0 || index >= v->pointCount) return 0;
  // Before the first redraw there are no channel samples, so the mark sits on the zero line.
  const int32_t* data = v->traceData != nullptr ? v->traceData : traceView_clearTrace;
  const INT16 i = static_cast<INT16>(index), y = static_cast<INT16>(data[index]);
  // A closed triangle with its tip on the sample. Index 100 with value 40 gives (100,-40),
  // (104,-44), (96,-44) and back to (100,-40).
  const DsPoint p[4] = {{i, static_cast<INT16>(-y)},
                        {static_cast<INT16>(i + 4), static_cast<INT16>(-(y + 4))},
                        {static_cast<INT16>(i - 4), static_cast<INT16>(-(y + 4))},
                        {i, static_cast<INT16>(-y)}};
  const int16_t t = sarvek_drawLines(v->graphWindow, p, 4);
  sarvek_pen(t, static_cast<INT16>(pen));
  return t;
}

// The old mark is destroyed first, so at most one stands. An index outside the samples, such as
// -1, therefore just removes it.
void setRiseMark(traceView* v, int32_t index) {
  sarvek_destroyObject(v->riseMark);
  v->riseMark = mark(v, index, 18);
}
void setFallMark(traceView* v, int32_t index) {
  sarvek_destroyObject(v->fallMark);
  v->fallMark = mark(v, index, 2);
}

}  // namespace

const int32_t traceView_clearTrace[320] = {};

int16_t traceView_drawGrid(int16_t parent, bool vertical, int step, int length) {
  // One start entry, eleven lines and ten steps between them use 22 of the 23 places.
  DsVector v[1 + 2 * 11];
  int n = 0;
  v[n++] = {0, 0, 3};
  for (int i = 0; i < 11; ++i) {
    // Every other line runs backwards, so each line starts one step away from the end of the one
    // before and the grid is a single path.
    const INT16 l = static_cast<INT16>(i % 2 == 0 ? length : -length);
    v[n++] = vertical ? DsVector{0, static_cast<INT16>(-l), 2} : DsVector{l, 0, 2};
    if (i < 10) v[n++] = vertical ? DsVector{static_cast<INT16>(step), 0, 3} : DsVector{0, static_cast<INT16>(-step), 3};
  }
  const int16_t t = drawVectors(parent, v, static_cast<INT16>(n));
  sarvek_pen(t, 12);
  return t;
}

int32_t traceView_roundColumn(double x) {
  // Rounding is mirrored for negative values: 2.5 gives 3 and -2.5 gives -3.
  const double r = x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5);
  // Limited before the cast, because converting a double beyond the int32_t range is undefined.
  if (r > 1e6) return 1000000;
  if (r < -1e6) return -1000000;
  return static_cast<int32_t>(r);
}

bool traceView_channelFrozen(uint32_t channel) {
  Channel* c = channel < 2 ? channels[channel] : nullptr;
  // Without a channel or trigger record the state counts as 0, and the acquisition mode alone
  // decides.
  const int32_t state = c != nullptr && c->trig != nullptr ? c->trig->trigger_state.load() : 0;
  return state == 4 || state == 5 || state == 6 || trigger_getAcquisitionMode(static_cast<int>(channel)) == 0;
}

traceView* traceView_create() {
  traceView* v = new (std::nothrow) traceView{};
  if (v == nullptr) {
    handle_assert_error("this_inst != NULL", kSource, __LINE__);
    return nullptr;
  }
  v->iconSlot = 3;
  v->traceMeasMode = 1;
  v->pointCount = 230;
  v->width = 230;
  // 230 points plus a height of 130; redraw compares this sum with the channel's signature before
  // it takes the samples.
  v->traceSignature = 360;
  std::strcpy(v->cursors[0].name, "1");
  std::strcpy(v->cursors[1].name, "2");
  v->markers[0].glyphs = kMarker0Glyphs;
  v->markers[1].glyphs = kMarker1Glyphs;
  v->markers[0].shown = v->markers[1].shown = 1;
  v->gateNumber = 1;
  v->pendingParameter = nullptr;
  v->pendingFlags = 0;
  v->build = build;
  v->selectCursor = selectCursor;
  v->redraw = redraw;
  v->moveCursor = moveCursor;
  v->moveMarker = moveMarker;
  v->setEditingMode = setEditingMode;
  v->settingChanged = settingChanged;
  v->placeCursors = placeCursors;
  v->setRiseMark = setRiseMark;
  v->setFallMark = setFallMark;
  return v;
}

void traceView_delete(traceView* v) { delete v; }

void traceView_placeCursor(traceView* v, int cursor, int32_t x, bool forced) {
  traceCursor& k = v->cursors[cursor == 1 ? 1 : 0];
  const bool first = &k == &v->cursors[0];
  if (x == k.x && !forced) return;
  display_debugPrint("Positioning Cursor %i at: %i\n", first ? 1 : 2, static_cast<int>(x));
  // The true column is stored even when it lies off the graph; just the drawn line is held to
  // 0..w.
  k.x = x;
  const int32_t w = v->width;
  const INT16 lineX = static_cast<INT16>(x < 0 ? 0 : (x > w ? w : x));
  // The first cursor hangs by its right edge and the second by its left edge.
  sarvek_place(k.line, lineX, 0, LEFT_TOP, first ? RIGHT_TOP : LEFT_TOP);
  sarvek_reDrawText(k.label, k.name);
  const INT32 anchor = first ? RIGHT_TOP : LEFT_TOP;
  // Labels normally stand at height 10. Near an edge one of the two goes to 20, so that both can
  // be read when the cursors are close together.
  INT16 nx = 0, ny = 10;
  INT32 ref = LEFT_BOTTOM;
  if (x < 0) {
    nx = 5;
  } else if (x > w) {
    ref = RIGHT_BOTTOM;
  } else if (x >= 7 && x < w - 6) {
    // Clear of both edges the labels stand outside the pair: at column 100 the first goes to 98
    // and the second to 101.
    nx = static_cast<INT16>(first ? x - 2 : x + 1);
  } else if (x < 7) {
    // At the left edge the first label has no room beside its line and stays at 5. For column 3
    // the labels stand at (5,10) and (4,20).
    nx = static_cast<INT16>(first ? 5 : x + 1);
    ny = static_cast<INT16>(first ? 10 : 20);
  } else {
    if (first) {
      // At the right edge the second label is the one pinned, at w - 6. The first follows its line
      // at height 20: for w = 230, column 226 gives 224, and 229 gives 227.
      nx = static_cast<INT16>(x >= w - 1 ? w - 3 : x - 2);
      ny = 20;
    } else {
      nx = static_cast<INT16>(w - 6);
    }
  }
  sarvek_place(k.label, nx, ny, ref, anchor);
}

void traceView_placeMarker(traceView* v, int marker, int32_t x, bool forced) {
  traceMarker& m = v->markers[marker == 1 ? 1 : 0];
  if (x == m.x && !forced) return;
  m.x = x;
  const int32_t w = v->width;
  // The column picks both the glyph and the edge it hangs from, so a marker outside the graph
  // stays visible as an edge glyph.
  if (x < 0) {
    m.shown = 0;
    sarvek_place(m.glyph, 0, 14, LEFT_BOTTOM, LEFT_TOP);
  } else if (x < w) {
    m.shown = 1;
    sarvek_place(m.glyph, static_cast<INT16>(x), 14, LEFT_BOTTOM, CENTER_TOP);
  } else {
    m.shown = 2;
    sarvek_place(m.glyph, static_cast<INT16>(w - 2), 14, LEFT_BOTTOM, RIGHT_TOP);
  }
  for (traceMarker& k : v->markers) sarvek_reDrawText(k.glyph, k.glyphs[k.shown]);
  // Placing also shows the marker, which undoes the hide in build and setEditingMode.
  sarvek_show(m.glyph);
}

void traceView_placeFromChannel(traceView* v, bool forced) {
  Channel* c = channelOf(v);
  if (c == nullptr) return;
  if (v->editingMode == 0) {
    placeCursorsFrom(v, c->traceStart, c->traceLength, forced);
    return;
  }
  const int16_t trig = c->measPath != nullptr && c->measPath->dsp != nullptr
                           ? c->measPath->dsp->traceParams.pixelTriggerOffset
                           : 0;
  traceView_placeMarker(v, 0, trig, forced);
  const double span = c->traceLength;
  // The column of time zero: a start of -2 ms over 10 ms at width 230 gives 46. A trace that
  // starts after zero gives a negative column and so the left-edge glyph.
  const int32_t zero = span != 0.0 ? traceView_roundColumn(-c->traceStart * v->width / span) : 0;
  traceView_placeMarker(v, 1, zero, forced);
}

void traceView_redrawColumns(traceView* v, int32_t a, int32_t b) {
  if (!(a < b)) return;
  if (a < 0 || a > v->pointCount) a = 0;
  if (b < 0 || b > v->pointCount) b = v->pointCount;
  Channel* c = channelOf(v);
  // Tested again because the limits were corrected above: with 230 points, 230 to 400 becomes 230
  // to 230, which is empty.
  if (c == nullptr || a >= b) return;
  v->traceData = c->trace;
  sarvek_hide(v->traceGraph);
  sarvek_reDrawSubGraph(v->traceGraph, v->traceData + a, static_cast<INT16>(a), static_cast<INT16>(b - a));
  sarvek_show(v->traceGraph);
}

void traceView_drawSourceLetter(traceView* v) {
  const int32_t s = trigger_getTriggerSource(static_cast<int>(v->channel));
  // Source 6 is the second external input: the external letter too.
  if (s == 0 || s == 1 || s == 2)
    sarvek_reDrawText(v->trigSourceText, trigSourLabel[s]);
  else if (s == 6)
    sarvek_reDrawText(v->trigSourceText, trigSourLabel[2]);
}
