// The trace measurement window (kind 4): the display trace of the frame's trace-feed channel in a
// 230 x 80 graph over a graticule, the trigger-position marker under the graph, the feed letter
// and the two trace-limit labels. A trace the channel made for another geometry is not drawn.
#include <cmath>
#include <cstdio>
#include <new>

#include "generated/params/istate_params.h"
#include "platform/tasks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/disp.h"
#include "src/display/measwnd.h"
#include "src/display/measwnd_kit.h"
#include "src/display/sarvek/sarvek.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"

namespace {

namespace kit = measwnd_kit;
// Draws a channel's display samples as a small graph and keeps the trigger marker and limit labels
// in step with it. Placing the window asks the channel for this geometry and borrows a pointer to
// its trace buffer; each update then copies the samples under the task lock and draws from the
// copy. The marker position and the left edge of the lower label are kept in the record, because
// together they decide whether that label is visible. New channel data arrives through
// traceWnd_channelTraceReady, which updates the windows of the frames fed by that channel.
constexpr const char* kSource = "display/measwnd_trace";

// A flat trace for the time before the channel has valid data; it also gives the graph its first
// samples when the window is built.
const int32_t clearTrace[TRACEWND_POINTS] = {};

// The graticule: eleven vertical lines 23 apart and eleven horizontal lines 8 apart.
struct Graticule {
  // Each entry is a step relative to the one before. Odd entries are the strokes, alternating in
  // direction so that the path zigzags, and even entries move on to the next line. Ten gaps of 23
  // span 230 and ten of 8 span 80, the size of the graph.
  DsVector vertical[22];
  DsVector horizontal[22];
  Graticule() {
    vertical[0] = {0, 0, 3};
    horizontal[0] = {0, 0, 3};
    for (int i = 0; i < 11; ++i) {
      vertical[1 + 2 * i] = {0, static_cast<INT16>(i % 2 == 0 ? -80 : 80), 2};
      horizontal[1 + 2 * i] = {static_cast<INT16>(i % 2 == 0 ? 230 : -230), 0, 2};
      // Eleven lines need only ten moves between them; a move after the last line would write
      // index 22, one past the end of the arrays.
      if (i < 10) {
        vertical[2 + 2 * i] = {23, 0, 3};
        horizontal[2 + 2 * i] = {0, -8, 3};
      }
    }
  }
};
const Graticule kGraticule;

traceWnd* asTrace(measWnd* w) { return static_cast<traceWnd*>(w); }

Channel* channelOf(const traceWnd* w) { return channels[measWnd_traceChannel(static_cast<int>(w->position))]; }

// Hides the lower limit label when the marker would run into it. With a label 50 pixels wide its
// left edge is 180: a marker at 175 leaves it visible, one at 176 hides it.
void lowerLabelVisibility(traceWnd* w) {
  if (w->lastTrigPos + 4 < w->lowerLabelLeft)
    sarvek_show(w->lowerLabelBox);
  else
    sarvek_hide(w->lowerLabelBox);
}

void setTrigMarker(traceWnd* w, int16_t p) {
  // An unchanged position skips the redraw. This relies on lastTrigPos matching what is on screen:
  // it starts at 0, and traceBuild draws the marker as this function would for 0.
  if (p == w->lastTrigPos) return;
  display_debugPrint("Trig position: %i\n", static_cast<int>(p));
  // Stored before the visibility check, which reads it from the record.
  w->lastTrigPos = p;
  lowerLabelVisibility(w);
  const char* glyph;
  INT16 x = p;
  INT32 anchor = CENTER_TOP;
  // Positions beyond the graph park the marker at its edge with a glyph of their own: -5 gives "!"
  // at x 1, and 240 gives "#" at x 228. Positions inside keep their own x, with other glyphs close
  // to the ends.
  if (p < 0) {
    glyph = "!", x = 1, anchor = LEFT_TOP;
  } else if (p <= 2) {
    glyph = "$", anchor = LEFT_TOP;
  } else if (p <= 226) {
    glyph = "\"";
  } else if (p <= 229) {
    glyph = "%";
  } else {
    glyph = "#", x = 228, anchor = RIGHT_TOP;
  }
  sarvek_reDrawText(w->trigMarker, glyph);
  sarvek_place(w->trigMarker, x, 11, LEFT_BOTTOM, anchor);
}

void drawSamples(traceWnd* w, const int32_t* samples, int16_t trigPos) {
  sarvek_hide(w->traceGraph);
  sarvek_reDrawSubGraph(w->traceGraph, samples, 0, w->pointCount);
  sarvek_show(w->traceGraph);
  setTrigMarker(w, trigPos);
}

// The channel's trace and its trigger position, taken together; false when there is no channel
// or its trace was made for another geometry.
bool takeTrace(const traceWnd* w, int32_t* out, int16_t* trigPos) {
  Channel* c = channelOf(w);
  if (c == nullptr) return false;
  // Samples and trigger position are copied under one lock so that they belong to the same trace.
  // Drawing happens after the unlock, from the caller's copy, which must hold pointCount values.
  taskLock();
  // The buffer is repointed under the same lock when the frame's feed changes.
  const bool ours = w->traceData != nullptr && c->traceSignature.load() == TRACEWND_SIGNATURE;
  if (ours) {
    for (int i = 0; i < w->pointCount; ++i) out[i] = w->traceData[i];
    *trigPos = c->traceTriggerPosition;
  }
  taskUnlock();
  return ours;
}

// Draws the current samples with the caller's trigger position; the one stored in the channel is
// fetched and dropped. Unlike traceUpdate, it does not test the update guard.
void redrawTrace(traceWnd* w, int16_t trigPos) {
  int32_t samples[TRACEWND_POINTS];
  int16_t ignored = 0;
  if (takeTrace(w, samples, &ignored)) drawSamples(w, samples, trigPos);
}

void traceUpdate(measWnd* base, double, uint8_t) {
  if (measWnd_updateGuard()) return;
  traceWnd* w = asTrace(base);
  int32_t samples[TRACEWND_POINTS];
  int16_t trigPos = 0;
  // A trace of another geometry leaves the graph as it stands.
  if (takeTrace(w, samples, &trigPos)) drawSamples(w, samples, trigPos);
}

// Requests a trace of this window's size. takeTrace refuses a trace whose signature is not 230 +
// 80 = 310, so without the request the graph could stay as it is.
void prepareChannel(traceWnd* w) {
  if (Channel* c = channelOf(w)) c->displayTraceParamsChange(TRACEWND_POINTS, TRACEWND_HEIGHT);
}

void drawFeedLetter(traceWnd* w) {
  sarvek_reDrawText(w->feedLetter, measWnd_traceChannel(static_cast<int>(w->position)) == 0 ? "A" : "B");
}

void traceShow(measWnd* base, int mode) {
  traceWnd* w = asTrace(base);
  // Repeated at each show, because the channel carries a single trace signature and may have been
  // set to another geometry since the window was placed.
  prepareChannel(w);
  w->drawFeedLetter(w);
  kit::commonShow(base, mode);
}

void limitText(double watts, int units, char* out, size_t size) {
  if (units == 0) {
    // The unit buffer is larger than "W" needs because formatPrefixed takes it as writable,
    // leaving room for a prefix.
    char unit[24] = "W";
    char number[32];
    formatPrefixed(watts, unit, number, 4);
    std::snprintf(out, size, "%s%s", number, unit);
  } else {
    // Watts to dBm: 0.001 W gives 10 * -3 + 30 = 0.000dBm, and 1 W gives 30.000dBm.
    std::snprintf(out, size, "%.3f%s", 10.0 * std::log10(watts) + 30.0, "dBm");
  }
}

void drawLimitLabels(traceWnd* w) {
  const int c = measWnd_traceChannel(static_cast<int>(w->position));
  const int units = fpanel_traceUnits(c);
  // Any other unit code is reported and leaves both labels as they were.
  if (units != 0 && units != 1) return kit::fail0(kSource, __LINE__);
  char upper[64], lower[64];
  limitText(readState<double>(IST_sens_trac_lim_upp, c, nox_F64, 0.0), units, upper, sizeof upper);
  limitText(readState<double>(IST_sens_trac_lim_low, c, nox_F64, 0.0), units, lower, sizeof lower);
  sarvek_reDrawText(w->upperLimitText, upper);
  sarvek_reDrawText(w->lowerLimitText, lower);
  // The label is right-aligned, so its left edge is the graph width less the text width. It is
  // measured in font 2, the font the label is built with; the two must change together.
  w->lowerLabelLeft = static_cast<int16_t>(TRACEWND_POINTS - display_textWidth(display, 2, lower));
  lowerLabelVisibility(w);
}

void tracePlace(measWnd* base, uint32_t position, uint8_t showNow) {
  traceWnd* w = asTrace(base);
  kit::basePlace(base, position, showNow);
  Channel* c = channelOf(w);
  prepareChannel(w);
  // takeTrace reads this pointer under the same lock. The buffer belongs to the channel, so the
  // window neither frees it nor copies it here.
  taskLock();
  w->traceData = c != nullptr ? c->trace : nullptr;
  taskUnlock();
  // Without valid data a flat line replaces whatever an earlier placement left in the graph.
  if (c == nullptr || c->dataValid.load() == 0)
    drawSamples(w, clearTrace, 0);
  else
    w->update(w, 0.0, 0);
  const int p = static_cast<int>(position);
  display_markWindowItem(display, p, 6);
  display_markWindowItem(display, p, 3);
  kit::showByCondition(base, 1);
  if (showNow) sarvek_show(w->frameTag);
}

void traceHighlight(measWnd* base) {
  sarvek_pen(asTrace(base)->selectBar, 19);
  sarvek_pen(asTrace(base)->errorSelectBar, 19);
}
void traceUnhighlight(measWnd* base) {
  sarvek_pen(asTrace(base)->selectBar, 20);
  sarvek_pen(asTrace(base)->errorSelectBar, 20);
}

void traceBuild(traceWnd* w, int position) {
  w->position = static_cast<uint32_t>(position);
  w->frameTag = measWnd_frame(position);
  w->mainView = kit::fullView(w->frameTag, 1);
  const int16_t m = w->mainView;
  w->graphWindow = sarvek_createWindow(m, 0, 11, TRACEWND_POINTS, TRACEWND_HEIGHT);
  sarvek_background(w->graphWindow, 1);
  sarvek_lower(w->graphWindow);
  w->traceGraph = sarvek_drawGraphY(w->graphWindow, clearTrace, w->pointCount);
  sarvek_pen(w->traceGraph, 5);
  for (const DsVector* v : {kGraticule.vertical, kGraticule.horizontal}) {
    const int16_t t = drawVectors(w->graphWindow, v, 22);
    sarvek_pen(t, 23);
    sarvek_lower(t);
  }
  // The graticule is lowered and the trace raised, so the samples stay readable over the lines.
  sarvek_raise(w->traceGraph);
  w->selectBar = kit::selectBar(m);
  w->feedLetter = kit::text(m, 0, 0, "", LEFT_TOP, LEFT_TOP, 2);
  sarvek_pen(w->feedLetter, 5);
  w->labelText = kit::text(m, 2, 0, "", LEFT_TOP, LEFT_TOP, 2);
  sarvek_pen(w->labelText, 5);
  sarvek_hide(w->labelText);
  w->upperLimitText = kit::text(m, 10, 0, "", RIGHT_TOP, RIGHT_TOP, 2);
  sarvek_pen(w->upperLimitText, 5);
  w->lowerLabelBox = sarvek_createWindow(m, 155, 0, 80, 13);
  sarvek_lower(w->lowerLabelBox);
  w->lowerLimitText = kit::text(w->lowerLabelBox, 10, -4, "", RIGHT_BOTTOM, RIGHT_BOTTOM, 2);
  sarvek_pen(w->lowerLimitText, 5);
  w->trigMarker = kit::text(m, 0, 11, "$", LEFT_BOTTOM, LEFT_TOP, 9);
  sarvek_pen(w->trigMarker, 5);
  w->errorSelectBar = kit::buildErrorView(w);
  w->currentView = w->mainView;
}

// Returns the window at a position only if it is a trace window, so the kind check makes the
// downcast valid. Positions out of range and empty slots give null.
const traceWnd* traceAt(int position) {
  if (display == nullptr || position < 0 || position >= NUMBER_OF_WINDOWS) return nullptr;
  const measWnd* w = display->measWnd[position];
  return w != nullptr && w->kind == MEASWND_TRACE ? static_cast<const traceWnd*>(w) : nullptr;
}

}  // namespace

traceWnd* traceWnd_create() {
  traceWnd* w = new (std::nothrow) traceWnd{};
  if (w == nullptr || !kit::initKind(w, MEASWND_TRACE)) {
    handle_assert_error("this_inst != NULL", __FILE__, __LINE__);
    delete w;
    return nullptr;
  }
  w->place = tracePlace;
  w->show = traceShow;
  w->update = traceUpdate;
  w->highlight = traceHighlight;
  w->unhighlight = traceUnhighlight;
  // Must be set before the build step, which passes pointCount to the graph, and must not exceed
  // TRACEWND_POINTS, the size of the sample arrays.
  w->pointCount = TRACEWND_POINTS;
  w->lastTrigPos = 0;
  w->lowerLabelLeft = TRACEWND_POINTS;
  w->build = traceBuild;
  w->redrawTrace = redrawTrace;
  w->drawLimitLabels = drawLimitLabels;
  w->drawFeedLetter = drawFeedLetter;
  return w;
}

void traceWnd_delete(traceWnd* w) { delete w; }

void traceWnd_channelTraceReady(int channel) {
  if (display == nullptr || fpWindows == nullptr) return;
  for (int frame = 0; frame < 2; ++frame) {
    // A frame serves two positions, 0 and 2 or 1 and 3; it is skipped when neither holds a trace
    // window.
    if (traceAt(frame) == nullptr && traceAt(frame + 2) == nullptr) continue;
    // Any nonzero feed counts as channel 1, so the comparison works on 0 and 1.
    if ((fpWindows->traceFeed[frame] != 0 ? 1 : 0) != channel) continue;
    measWnd* w = display->traceWnd[frame];
    if (w != nullptr) w->update(w, 0.0, 0);
  }
}

// The letter follows the frame's trace feed, which the feed change has stored before it asks.
void display_traceWindowChannelLetter(int frame, int) {
  if (display == nullptr || (frame != 0 && frame != 1)) return;
  traceWnd* w = static_cast<traceWnd*>(display->traceWnd[frame]);
  if (w != nullptr) w->drawFeedLetter(w);
}

void traceWnd_limitLabelsUpdate(int position) {
  if (traceAt(position) == nullptr) return;
  // The low bit of the position picks the frame: 2 gives 0 and 3 gives 1. traceAt has already
  // rejected negative positions.
  traceWnd* w = static_cast<traceWnd*>(display->traceWnd[position & 1]);
  if (w != nullptr) w->drawLimitLabels(w);
}
