// The full-width trace window with the display task running on the simulated LCD: channel A's
// display trace, gate and pulse-analysis data are set as the channel task leaves them; the
// window is opened and moved as the front panel does (with the display task held still), and the
// trace events reach it through the task. What the glass shows is read back pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "sim/lcd/lcdController.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/fulltracewnd.h"
#include "src/display/measwnd.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tests/lcd_probe.h"
#include "src/display/traceview.h"
#include "src/display/wnditems.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/meas_env.h"

namespace {

// The glass once a whole render is on it: the display list held, so none is under way.
lcdprobe::Frame wholeFrame(sim::LcdController& lcd) {
  semTake(display_dl_sem, WAIT_FOREVER);
  lcdprobe::Frame f = lcdprobe::shown(lcd);
  semGive(display_dl_sem);
  return f;
}

sim::LcdController* lcd = nullptr;
int dispTask = 0;

constexpr int kPoints = 320;
constexpr double kStart = -1e-6, kSpan = 10e-6;   // the graph: 10 us from 1 us before the trigger

// A pulse of the height given from column `from` to `to`, 10 pixels above the bottom elsewhere.
void pulseTrace(int32_t* trace, int from, int to, int high) {
  for (int i = 0; i < kPoints; ++i) trace[i] = (i >= from && i < to) ? high : 10;
}

class FullTraceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(true);
    ASSERT_FALSE(HasFatalFailure());
    displayCycleTicks = 1;
    lcdprobe::startDisplay(lcd, dispTask, 20);
    ASSERT_FALSE(HasFatalFailure());
    fpWindows->windowFormat[0] = 0;
    fpWindows->windowFormat[1] = 0;
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }

  void SetUp() override {
    ASSERT_NE(display, nullptr);
    w = display->fullTraceWnd;
    ASSERT_NE(w, nullptr);
    Channel* c = channelA;
    hold();
    if (w->isOpen) w->close(w, 0);
    c->traceStart = kStart;
    c->traceLength = kSpan;
    c->traceUnit = 1;
    c->gateTimes[0].start = 0.0;
    c->gateTimes[0].length = 2e-6;
    for (double& r : c->gateResults[0]) r = 1e-3;
    pulseTrace(c->trace, 32, 96, 120);
    c->traceSignature = 490;
    c->dataValid = 1;
    c->trig->trigger_state = 2;
    std::memset(&c->transitionPoints, 0, sizeof c->transitionPoints);
    writeEnum(IST_acquisitionMode, 0, 1);
    writeEnum(IST_trig_source, 0, 0);
    writeEnum(IST_traceCtrl_cursorNo, 0, 0);
    writeState<uint8_t>(IST_traceCtrl_gateNo, 0, nox_U8, 1);
    w->view->traceMeasMode = 1;
    // The full-width menus take the soft-key columns away.
    sarvek_hide(fpWindows->softkeyColumn);
    sarvek_hide(fpWindows->initialSoftkeyColumn);
    w->open(w, 0);
    release();
    traceEvent();
  }
  void TearDown() override {
    hold();
    w->close(w, 1);
    release();
  }

  // The front panel calls into the window while the display task holds still.
  static void hold() { lcdprobe::holdDisplay(dispTask); }
  static void release() { ASSERT_EQ(taskResume(dispTask), OK); }
  static void traceEvent() {
    eventSend(dispTask, TRACE_A_EVENT);
    lcdprobe::waitCycles(3);
  }
  static bool visible(INT16 tag) {
    return tag != 0 && (dsNodePool[tag].flags & (DsFlag::hidden | DsFlag::hiddenByAncestor)) == 0;
  }
  // Rows of the trace pen in each column of the graph on the glass (-1: none).
  std::vector<int> tracedRows() {
    const lcdprobe::Frame f = wholeFrame(*lcd);
    const lcdprobe::Box g = lcdprobe::boxOf(w->view->graphWindow);
    std::vector<int> rows(kPoints, -1);
    for (int x = 0; x < kPoints && g.x + x < lcdprobe::kWidth; ++x)
      for (int y = g.y + g.h - 1; y >= g.y; --y)
        if (lcdprobe::at(f, g.x + x, y) == 5) {
          rows[x] = y;
          break;
        }
    return rows;
  }
  bool textInBox(INT16 tag, const char* text, int font, UINT8 ink) {
    const lcdprobe::Frame f = wholeFrame(*lcd);
    lcdprobe::Box b = lcdprobe::boxOf(tag);
    b.x -= 2, b.y -= 2, b.w += 4, b.h += 4;
    return lcdprobe::shows(f, b, text, font, ink);
  }

  fullTraceWnd* w = nullptr;
};

TEST_F(FullTraceTest, GraphSamplesLandOnThePixelsOfTheChannelTrace) {
  ASSERT_TRUE(w->isOpen.load());
  ASSERT_TRUE(visible(w->view->traceGraph));
  const std::vector<int> rows = tracedRows();
  const lcdprobe::Box g = lcdprobe::boxOf(w->view->graphWindow);
  // The toolkit scales a sample of 0..h onto the h rows of the graph: 0 on the lowest row.
  const int bottom = g.y + g.h - 1;
  auto row = [&](int v) { return bottom - static_cast<int>(std::lround(v * (g.h - 1.0) / g.h)); };
  // Columns of the cursor lines (pen 3) and the flanks are left out.
  int checked = 0;
  for (int x = 1; x < kPoints - 1; ++x) {
    if (x == w->view->cursors[0].x || x == w->view->cursors[1].x || x == 31 || x == 32 || x == 95 || x == 96) continue;
    SCOPED_TRACE(x);
    EXPECT_EQ(rows[x], row(channelA->trace[x]));
    ++checked;
  }
  EXPECT_GT(checked, 300);
}

TEST_F(FullTraceTest, TraceMadeForAnotherGeometryLeavesTheOldGraph) {
  const std::vector<int> before = tracedRows();
  hold();
  pulseTrace(channelA->trace, 150, 200, 60);
  channelA->traceSignature = 360;   // made for the small windows
  release();
  traceEvent();
  EXPECT_EQ(tracedRows(), before);
  // Made for this window: drawn.
  hold();
  channelA->traceSignature = 490;
  release();
  traceEvent();
  const std::vector<int> after = tracedRows();
  EXPECT_NE(after[170], before[170]);
  EXPECT_EQ(after[170], after[198]) << "the new pulse top";
  EXPECT_EQ(after[60], after[250]) << "the new off level";
  EXPECT_NE(after[60], before[60]);
}

TEST_F(FullTraceTest, FrozenDataWithoutCurrentDataShowsTheRecaptureNotice) {
  EXPECT_FALSE(visible(w->view->staleBox));
  hold();
  channelA->trig->trigger_state = 6;   // continuous, stopped: the trigger code tells the display
  infoWindowUpdate(IST_acquisitionMode);
  channelA->dataValid = 0;
  channelA->newResult = 0;
  const std::vector<int> before = tracedRows();
  pulseTrace(channelA->trace, 150, 200, 60);
  release();
  lcdprobe::waitCycles(2);
  EXPECT_EQ(w->view->dataFrozen, 1) << "the open view took the stopped trigger";
  traceEvent();
  EXPECT_TRUE(visible(w->view->staleBox));
  EXPECT_EQ(w->view->dataCurrent, 0);
  EXPECT_EQ(std::string(traceStaleNotice), " Settings changed. \n Please re-capture. ");
  // The two lines stand centred in the height of the notice box, from its left edge.
  const lcdprobe::Box box = lcdprobe::boxOf(w->view->staleBox), text = lcdprobe::boxOf(w->view->staleText);
  EXPECT_EQ(text.x, box.x);
  EXPECT_LE(std::abs((text.y + text.h / 2) - (box.y + box.h / 2)), 1)
      << "text rows " << text.y << ".." << text.y + text.h << " in box rows " << box.y << ".." << box.y + box.h;
  // The stale samples are not drawn under the notice.
  const std::vector<int> rows = tracedRows();
  EXPECT_EQ(rows[170], before[170]);
  // Current data again: the notice goes and the trace is drawn.
  hold();
  channelA->dataValid = 1;
  release();
  traceEvent();
  EXPECT_FALSE(visible(w->view->staleBox));
  EXPECT_EQ(w->view->dataCurrent, 1);
}

TEST_F(FullTraceTest, CursorMovesStayInsideTheGraph) {
  struct Case {
    int cursor;
    int32_t from;
    int key;
    bool fast;
    int32_t to;
    bool moved;
  } cases[] = {
      {0, 0, TRACE_KEY_DECREASE, false, 0, false},   {0, 0, TRACE_KEY_DECREASE, true, 0, false},
      {0, 3, TRACE_KEY_DECREASE, true, 0, true},     {0, 10, TRACE_KEY_DECREASE, true, 5, true},
      {1, 319, TRACE_KEY_INCREASE, false, 319, false}, {1, 319, TRACE_KEY_INCREASE, true, 319, false},
      {1, 316, TRACE_KEY_INCREASE, true, 319, true},  {1, 300, TRACE_KEY_INCREASE, false, 301, true},
      {1, -4, TRACE_KEY_INCREASE, false, 0, true},    {0, 400, TRACE_KEY_DECREASE, false, 319, true},
  };
  traceView* v = w->view;
  hold();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cursor " << c.cursor << " from " << c.from);
    // The other cursor out of the way on the side the move does not reach.
    traceView_placeCursor(v, 0, c.cursor == 0 ? c.from : -50, true);
    traceView_placeCursor(v, 1, c.cursor == 1 ? c.from : 1000, true);
    EXPECT_EQ(v->moveCursor(v, c.cursor, c.key, c.fast), c.moved);
    EXPECT_EQ(v->cursors[c.cursor].x, c.to);
  }
  release();
}

TEST_F(FullTraceTest, CursorTwoDraggedLeftPastCursorOneMovesTheGateStart) {
  traceView* v = w->view;
  hold();
  // Gate 1 from 0 to 2 us: columns 32 and 96 of the 10 us graph starting at -1 us.
  ASSERT_EQ(v->cursors[0].x, 32);
  ASSERT_EQ(v->cursors[1].x, 96);
  w->selectCursor(w, 1);
  traceView_placeCursor(v, 1, 33, true);
  w->move(w, TRACE_KEY_DECREASE, true);   // 33 -> 28, past cursor 1
  EXPECT_EQ(v->cursors[1].x, 28);
  EXPECT_EQ(v->cursors[0].x, 28) << "cursor 1 dragged along";
  const double start = readState<double>(IST_sense_timeGatingStart, 0, nox_F64, 9.0);
  const double length = readState<double>(IST_sense_timeGatingLength, 0, nox_F64, 9.0);
  EXPECT_NEAR(start, kStart + 28 * kSpan / 320, 1e-12);
  EXPECT_NEAR(length, 0.0, 1e-15);
  EXPECT_EQ(channelA->userGateSet, 1);
  release();
}

TEST_F(FullTraceTest, PulseTextsShowDashesWhereTheAnalysisHasNoValue) {
  auto setEntry = [](int base, float duration, float index, float time) {
    dspInterface::trasitionTimes_t& p = channelA->transitionPoints;
    p.setValue(base, duration);
    p.setValue(base + 3, index);
    p.setValue(base + 4, time);
  };
  hold();
  dspInterface::trasitionTimes_t& p = channelA->transitionPoints;
  // One rise and one fall: a width, but no period, so no frequency and no duty cycle.
  p.words[10] = 1;
  p.words[11] = 1;
  setEntry(12, 1e-8f, 32, 0.0f);
  setEntry(62, 2e-8f, 96, 2e-6f);
  p.setValue(113, 2e-6f);
  w->toggleMode(w);   // to pulse-analysis mode
  EXPECT_EQ(w->view->traceMeasMode, 0);
  release();
  traceEvent();
  EXPECT_TRUE(visible(w->pulseTexts[7]));
  EXPECT_TRUE(textInBox(w->pulseTexts[5], "------", 2, 1)) << "period";
  EXPECT_TRUE(textInBox(w->pulseTexts[6], "------", 2, 1)) << "frequency";
  EXPECT_TRUE(textInBox(w->pulseTexts[7], "------", 2, 1)) << "duty cycle";
  EXPECT_FALSE(textInBox(w->pulseTexts[4], "------", 2, 1)) << "the width has a value";
  EXPECT_TRUE(visible(w->view->riseMark));
  // Two rises 10 us apart: a period, its frequency and the duty cycle of 2 us in 10 us.
  hold();
  p.words[10] = 2;
  setEntry(17, 1e-8f, 250, 10e-6f);
  release();
  traceEvent();
  EXPECT_TRUE(textInBox(w->pulseTexts[7], "20.0%", 2, 1));
  EXPECT_FALSE(textInBox(w->pulseTexts[5], "------", 2, 1));
  hold();
  w->toggleMode(w);
  EXPECT_EQ(w->view->traceMeasMode, 1);
  EXPECT_FALSE(visible(w->pulseTexts[7]));
  release();
}

TEST_F(FullTraceTest, MarkerEditingPlacesTheTriggerMarkersAndStepsTheDelay) {
  traceView* v = w->view;
  hold();
  channelA->trigDelay = 0.0;
  v->setEditingMode(v, 1);
  EXPECT_EQ(v->markers[1].x, 32) << "time zero, 1 us into the 10 us graph";
  EXPECT_FALSE(visible(v->cursors[0].line)) << "no cursors in marker editing";
  // The glyph left of, on and right of the graph.
  const struct {
    int32_t x;
    uint16_t glyph;
  } places[] = {{-3, 0}, {0, 1}, {5, 1}, {319, 1}, {320, 2}, {500, 2}};
  for (const auto& p : places) {
    traceView_placeMarker(v, 1, p.x, false);
    EXPECT_EQ(v->markers[1].shown, p.glyph) << p.x;
    EXPECT_TRUE(visible(v->markers[1].glyph));
  }
  // The trigger delay steps one column (10 us / 320) or five, within -1 .. 1 s, and snaps to 0
  // inside +-4 ns.
  const struct {
    double from;
    int key;
    bool fast;
    double to;
  } steps[] = {{0.0, TRACE_KEY_INCREASE, false, 3.125e-8},  {0.0, TRACE_KEY_DECREASE, true, -1.5625e-7},
               {3.125e-8, TRACE_KEY_DECREASE, false, 0.0},   {3.4e-8, TRACE_KEY_DECREASE, false, 0.0},
               {0.9999999, TRACE_KEY_INCREASE, true, 1.0},   {-1.0, TRACE_KEY_DECREASE, false, -1.0}};
  for (const auto& st : steps) {
    SCOPED_TRACE(testing::Message() << st.from << (st.key == TRACE_KEY_INCREASE ? " up" : " down"));
    channelA->trigDelay = st.from;
    w->move(w, st.key, st.fast);
    const double delay = readState<double>(IST_trig_delay, 0, nox_F64, 9.0);
    EXPECT_NEAR(delay, st.to, 1e-13 + 1e-6 * std::fabs(st.to));
    EXPECT_EQ(channelA->trigDelay, delay);
    EXPECT_EQ(channelB->trigDelay, delay) << "both channels take the delay";
  }
  channelA->trigDelay = channelB->trigDelay = 0.0;
  writeState<double>(IST_trig_delay, 0, nox_F64, 0.0);
  v->setEditingMode(v, 0);
  EXPECT_FALSE(visible(v->markers[1].glyph));
  release();
}

TEST_F(FullTraceTest, TriggerSourceSixShowsTheExternalLetter) {
  const struct {
    int32_t source;
    const char* letter;
  } cases[] = {{0, "A"}, {1, "B"}, {2, "E"}, {6, "E"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    hold();
    writeEnum(IST_trig_source, 0, c.source);
    traceView_drawSourceLetter(w->view);
    release();
    lcdprobe::waitCycles(2);
    EXPECT_TRUE(textInBox(w->view->trigSourceText, c.letter, 2, 9));
  }
}

TEST_F(FullTraceTest, TriggerSettingWaitsInTheOpenViewForTheNextCycle) {
  hold();
  infoWindowUpdate(IST_trig_slope);
  EXPECT_EQ(w->view->pendingFlags.load() & 1, 1);
  EXPECT_EQ(w->view->pendingParameter.load(), IST_trig_slope);
  release();
  lcdprobe::waitCycles(2);
  EXPECT_EQ(w->view->pendingFlags.load() & 1, 0);
  EXPECT_EQ(w->view->pendingParameter.load(), nullptr);
  // Closed, the window takes nothing.
  hold();
  w->close(w, 0);
  infoWindowUpdate(IST_trig_slope);
  EXPECT_EQ(w->view->pendingFlags.load() & 1, 0);
  w->open(w, 0);
  release();
}

// A trace-setting change of one channel reaches the open view only when it shows that channel;
// the view of the other channel keeps its own scales, and the span form redraws nothing.
TEST_F(FullTraceTest, ScaleLabelsFollowOnlyTheChannelTheWindowShows) {
  const double oldStart[2] = {2e-6, 7e-6}, newStart[2] = {4e-6, 9e-6};
  const double oldTop[2] = {0.1, 2e-3}, newTop[2] = {1e-5, 1e-4};
  auto label = [](double start) {
    char s[64];
    formatSeconds(static_cast<float>(start), s);
    return std::string(s);
  };
  auto topLabel = [](int ch, double top) {
    char s[64];
    formatTracePower(top, channels[ch]->traceUnit != 0 ? 0 : 1, s);
    return std::string(s);
  };
  using F = TraceViewRefresh;
  const struct {
    int shown, changed;
    F form;
  } cases[] = {{0, 1, F::range}, {0, 1, F::fields}, {1, 0, F::range}, {1, 0, F::fields},
               {0, 0, F::range}, {1, 1, F::fields}, {0, 0, F::span},  {1, 0, F::span}};
  double keptStart[2], keptTop[2];
  for (int e = 0; e < 2; ++e) {
    keptStart[e] = readState<double>(IST_sense_traceStart, e, nox_F64, 0.0);
    keptTop[e] = readState<double>(IST_sens_trac_lim_upp, e, nox_F64, 0.0);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "shown " << c.shown << " changed " << c.changed << " form "
                                    << static_cast<int>(c.form));
    hold();
    for (int e = 0; e < 2; ++e) {
      writeState<double>(IST_sense_traceStart, e, nox_F64, oldStart[e]);
      writeState<double>(IST_sens_trac_lim_upp, e, nox_F64, oldTop[e]);
    }
    w->close(w, 0);
    w->open(w, static_cast<uint32_t>(c.shown));
    writeState<double>(IST_sense_traceStart, c.changed, nox_F64, newStart[c.changed]);
    writeState<double>(IST_sens_trac_lim_upp, c.changed, nox_F64, newTop[c.changed]);
    display_refreshTraceViews(c.changed, c.form);
    release();
    lcdprobe::waitCycles(2);
    const int s = c.shown;
    const bool redrawn = c.changed == s && c.form != F::span;
    const double start = redrawn ? newStart[s] : oldStart[s];
    const double top = redrawn ? newTop[s] : oldTop[s];
    EXPECT_TRUE(textInBox(w->view->xStartText, label(start).c_str(), 13, 1)) << label(start);
    EXPECT_TRUE(textInBox(w->view->yTopText, topLabel(s, top).c_str(), 13, 1)) << topLabel(s, top);
  }
  hold();
  for (int e = 0; e < 2; ++e) {
    writeState<double>(IST_sense_traceStart, e, nox_F64, keptStart[e]);
    writeState<double>(IST_sens_trac_lim_upp, e, nox_F64, keptTop[e]);
  }
  w->close(w, 0);
  w->open(w, 0);
  release();
}

}  // namespace
