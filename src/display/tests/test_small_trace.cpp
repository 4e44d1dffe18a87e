// The marker-tag and gate/trace-cursor windows with the display task running on the simulated LCD:
// channel A's 230-point display trace and gate results are set as the channel task leaves them;
// the windows are opened, moved and changed as the front panel does (the display task held still),
// the trace events reach them through the task, and the glass is read back. The trigger-settings
// events the windows send are caught by standing in for channel A's task.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "sim/lcd/lcdController.h"
#include "src/display/dataentrywnd.h"
#include "src/display/disp.h"
#include "src/display/measwnd.h"
#include "src/display/display_proc.h"
#include "src/display/fulltracewnd.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/smalltracewnds.h"
#include "src/display/tests/assert_capture.h"
#include "src/display/tests/lcd_probe.h"
#include "src/display/wnditems.h"
#include "src/display/traceview.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/meas_env.h"

namespace {

sim::LcdController* lcd = nullptr;
int dispTask = 0;

constexpr int kPoints = 230;
// The graph starts 1 us before the trigger and spans 10 us, so one column is about 43.5 ns and
// time zero falls on column 1 / 10 * 230 = 23.
constexpr double kStart = -1e-6, kSpan = 10e-6;

// Holds display_dl_sem during the copy so that no holder of it changes the picture halfway
// through. The wait has no time limit, so the call returns only once the semaphore is free.
lcdprobe::Frame wholeFrame() {
  semTake(display_dl_sem, WAIT_FOREVER);
  lcdprobe::Frame f = lcdprobe::shown(*lcd);
  semGive(display_dl_sem);
  return f;
}

// The tests alternate between two states of the display task: held, while panel and channel data
// are changed directly, and released, while events are handled and the glass is read. Each hold()
// needs its release() before anything that waits for display cycles.
class SmallTraceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(true);
    ASSERT_FALSE(HasFatalFailure());
    displayCycleTicks = 1;
    lcdprobe::startDisplay(lcd, dispTask, 20);
    ASSERT_FALSE(HasFatalFailure());
    // Both formats are in place before START_EVENT lets the task out of its start-up wait.
    fpWindows->windowFormat[0] = 0;
    fpWindows->windowFormat[1] = 0;
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }

  void SetUp() override {
    ASSERT_NE(display, nullptr);
    tags = display->tagsWnd;
    gtcs = display->gtcsWnd;
    ASSERT_NE(tags, nullptr);
    ASSERT_NE(gtcs, nullptr);
    Channel* c = channelA;
    // The display task uses these channel fields, so it is held until the whole set is written and
    // never meets a new start with an old length.
    hold();
    c->traceStart = kStart;
    c->traceLength = kSpan;
    c->traceUnit = 1;
    c->traceLimUpper = 0.1;
    c->traceLimLower = 1e-8;
    c->trigDelay = 0.0;
    c->gateTimes[0].start = 0.0;
    c->gateTimes[0].length = 2e-6;
    for (double& r : c->gateResults[0]) r = 1e-3;
    // Samples 23 to 68 form the pulse. That matches gate 1, which starts at column 23 and is 2 /
    // 10 * 230 = 46 columns long, so the trace steps exactly where the gate cursors stand.
    for (int i = 0; i < kPoints; ++i) c->trace[i] = (i >= 23 && i < 69) ? 100 : 10;
    c->traceSignature = 360;
    c->dataValid = 1;
    // State 2 counts as running data, which marker editing needs; the trigger-delay test sets 6
    // for stopped data.
    c->trig->trigger_state = 2;
    writeEnum(IST_acquisitionMode, 0, 1);
    writeEnum(IST_trig_source, 0, 0);
    writeEnum(IST_traceCtrl_cursorNo, 0, 0);
    writeEnum(IST_traceCtrl_editingMode, 0, 0);
    writeState<uint8_t>(IST_traceCtrl_gateNo, 0, nox_U8, 1);
    release();
  }
  // Several tests end with their panel open, and a failed ASSERT can leave one open as well.
  // Closing here lets the next open() start from a closed panel.
  void TearDown() override {
    hold();
    if (tags->isOpen) tags->close(tags, 1);
    if (gtcs->isOpen) gtcs->close(gtcs, 1);
    // A trigger-delay step writes the delay to both channels, so both are cleared along with the
    // parameter.
    channelA->trigDelay = channelB->trigDelay = 0.0;
    writeState<double>(IST_trig_delay, 0, nox_F64, 0.0);
    release();
  }

  static void hold() { lcdprobe::holdDisplay(dispTask); }
  // ASSERT_EQ returns from this helper alone; the failure is recorded but the calling test carries
  // on.
  static void release() { ASSERT_EQ(taskResume(dispTask), OK); }
  // Needs the task released. The event reaches the open panel through the task, and the three
  // cycles leave time for the drawing.
  static void traceEvent() {
    eventSend(dispTask, TRACE_A_EVENT);
    lcdprobe::waitCycles(3);
  }
  static bool visible(INT16 tag) {
    // Tag 0 means no object, so it is answered before the pool is indexed.
    return tag != 0 && (dsNodePool[tag].flags & (DsFlag::hidden | DsFlag::hiddenByAncestor)) == 0;
  }
  static bool textInBox(INT16 tag, const char* text, UINT8 ink, int font = 2) {
    const lcdprobe::Frame f = wholeFrame();
    lcdprobe::Box b = lcdprobe::boxOf(tag);
    // The box grows by two pixels on each side, so a box at x 10 and 50 wide is searched from x 8
    // over 54 pixels; text that touches the edge of its box is still found.
    b.x -= 2, b.y -= 2, b.w += 4, b.h += 4;
    return lcdprobe::shows(f, b, text, font, ink);
  }
  // Rows of the trace pen in each column of a view's graph on the glass (-1: none).
  static std::vector<int> tracedRows(const traceView* v) {
    const lcdprobe::Frame f = wholeFrame();
    const lcdprobe::Box g = lcdprobe::boxOf(v->graphWindow);
    // Columns without the trace pen keep -1. Each column is scanned from the bottom row upwards
    // and stops at the first hit, so where a stroke covers several rows the lowest one is
    // reported.
    std::vector<int> rows(kPoints, -1);
    for (int x = 0; x < kPoints; ++x)
      for (int y = g.y + g.h - 1; y >= g.y; --y)
        if (lcdprobe::at(f, g.x + x, y) == 5) {
          rows[x] = y;
          break;
        }
    return rows;
  }
  // The entry has one column, so the item number is also the row. There is no range check, which
  // the assertion test uses to select item 7.
  static void selectItem(gtcsWnd* w, uint16_t item) {
    w->entry->currentItem = item;
    w->entry->cursorRow = static_cast<int16_t>(item);
    w->entry->cursorCol = 0;
  }

  tagsWnd* tags = nullptr;
  gtcsWnd* gtcs = nullptr;
};

// Channel A's trigger-settings events land in the test task while it stands in for A's task.
class CaughtEvents {
 public:
  // The task ids are saved before they are replaced, and an event already pending for the test
  // task is discarded first, so the first arrived() reports nothing from before.
  CaughtEvents() : savedA(channelA->taskId.load()), savedB(channelB->taskId.load()) {
    UINT32 got = 0;
    eventReceive(TRIG_SETTINGS_EVENT, EVENTS_WAIT_ANY, NO_WAIT, &got);
    channelA->taskId = taskIdSelf();
    channelB->taskId = 0;   // the partner's sends go nowhere
  }
  // Without this, channel A's events would go on landing in the test task and channel B's nowhere.
  ~CaughtEvents() {
    channelA->taskId = savedA;
    channelB->taskId = savedB;
  }
  // Whether an event arrived since the last look.
  bool arrived() {
    // The receive does not wait and takes the event with it, so a second look without a new send
    // answers false. Sends between two looks merge into one bit: the answer is whether, not how
    // many.
    UINT32 got = 0;
    eventReceive(TRIG_SETTINGS_EVENT, EVENTS_WAIT_ANY, NO_WAIT, &got);
    return (got & TRIG_SETTINGS_EVENT) != 0;
  }

 private:
  int savedA, savedB;
};

TEST_F(SmallTraceTest, TagsPanelShowsTheTraceAndTheGateOnTheGlass) {
  hold();
  tags->open(tags, 0);
  release();
  traceEvent();
  ASSERT_TRUE(tags->isOpen);
  EXPECT_EQ(tagsWnd_shownChannel(), 0);
  EXPECT_EQ(displayPort_tagsWindowChannel(), 0) << "the measurement side sees the panel's channel";
  EXPECT_EQ(display->fullScreenOwner, tags->window) << "the measurement windows hidden behind it";
  EXPECT_TRUE(displayPort_measurementWindowsHidden());
  const lcdprobe::Box g = lcdprobe::boxOf(tags->view->graphWindow);
  EXPECT_EQ(g.w, 230);
  EXPECT_EQ(g.h, 130);
  const std::vector<int> rows = tracedRows(tags->view);
  // In the 130-row graph a sample of 100 belongs round(100 * 129 / 130) = 99 rows above this row,
  // and a sample of 10 belongs 10 rows above it.
  const int bottom = g.y + g.h - 1;
  // The toolkit scales a sample of 0..h onto the h rows of the graph (within its rounding).
  auto row = [&](int v) { return bottom - static_cast<int>(std::lround(v * (g.h - 1.0) / g.h)); };
  int checked = 0;
  // The outer columns, the cursor columns and the two columns at each jump of the trace are left
  // out, since a cursor line or the steep stroke between the levels can hide the plain sample row.
  for (int x = 1; x < kPoints - 1; ++x) {
    if (x == tags->view->cursors[0].x || x == tags->view->cursors[1].x || x == 22 || x == 23 || x == 68 || x == 69)
      continue;
    SCOPED_TRACE(x);
    // Also fails for a column without any trace, as -1 lies far from the expected row.
    EXPECT_LE(std::abs(rows[x] - row(channelA->trace[x])), 1);
    ++checked;
  }
  // Of 228 columns four are skipped, leaving 224; the bound catches a cursor or loop error that
  // would leave the comparison nearly empty.
  EXPECT_GT(checked, 200);
  // Gate 1 from 0 to 2 us of the 10 us graph from -1 us: columns 23 and 69.
  EXPECT_EQ(tags->view->cursors[0].x, 23);
  // The gate ends 3 us after the left edge: 3 / 10 * 230 = 69.
  EXPECT_EQ(tags->view->cursors[1].x, 69);
  EXPECT_TRUE(textInBox(tags->cursors[0].timeLabel, "Time:", 1));
  EXPECT_TRUE(textInBox(tags->gate.averageLabel, "Avg:", 1));
  char length[64], average[64];
  // The expected texts come from the display's own formatters, so this checks that the right
  // values are shown, not how they are written.
  formatSeconds(2e-6f, length);
  formatTracePower(1e-3, 0, average);
  EXPECT_TRUE(textInBox(tags->gate.length, length, 1)) << length;
  EXPECT_TRUE(textInBox(tags->gate.average, average, 1)) << average;
  EXPECT_TRUE(textInBox(tags->view->titleText, "A1", 9, 1));
  // The re-capture notice (hidden while the data are current) stands centred in its box's height.
  const lcdprobe::Box box = lcdprobe::boxOf(tags->view->staleBox), notice = lcdprobe::boxOf(tags->view->staleText);
  EXPECT_EQ(notice.x, box.x);
  EXPECT_LE(std::abs((notice.y + notice.h / 2) - (box.y + box.h / 2)), 1)
      << "text rows " << notice.y << ".." << notice.y + notice.h << " in box rows " << box.y << ".." << box.y + box.h;
  // Cursor 1 selected: its name in pen 255, the other's in 1.
  EXPECT_EQ(dsNodePool[tags->cursors[0].name].pen, 255);
  EXPECT_EQ(dsNodePool[tags->cursors[1].name].pen, 1);
  // selectCursor changes objects the display task also handles, so the task is held; the pens are
  // read from the pool at once, without a redraw.
  hold();
  tags->selectCursor(tags, 1);
  EXPECT_EQ(dsNodePool[tags->cursors[1].name].pen, 255);
  EXPECT_EQ(dsNodePool[tags->cursors[0].name].pen, 1);
  tags->close(tags, 1);
  release();
  EXPECT_FALSE(tags->isOpen);
  EXPECT_EQ(tagsWnd_shownChannel(), -1);
  EXPECT_EQ(displayPort_tagsWindowChannel(), -1);
  EXPECT_EQ(display->fullScreenOwner, 0);
  EXPECT_FALSE(displayPort_measurementWindowsHidden());
  lcdprobe::waitCycles(2);
  EXPECT_FALSE(visible(tags->window));
}

// A trigger change behind the panel (here the source, announced with the acquisition mode) waits
// in the open small panel's view and is taken at the display task's next item pass: the view
// shows the new source letter.
TEST_F(SmallTraceTest, TriggerSettingReachesTheOpenSmallPanel) {
  // The two panels share the view type, so one body covers both.
  for (const bool useTags : {true, false}) {
    SCOPED_TRACE(useTags ? "marker tags" : "gate/trace cursors");
    traceView* v = useTags ? tags->view : gtcs->view;
    hold();
    if (useTags)
      tags->open(tags, 0);
    else
      gtcs->open(gtcs, 0);
    writeEnum(IST_trig_source, 0, 1);
    infoWindowUpdate(IST_acquisitionMode);
    // The pending flag can be seen here only because the task is held; once released it takes the
    // flag and clears it together with the parameter.
    EXPECT_EQ(v->pendingFlags.load() & 1, 1);
    EXPECT_EQ(v->pendingParameter.load(), IST_acquisitionMode);
    // The full-width trace is closed, so the change must not be left waiting in its view.
    EXPECT_EQ(display->fullTraceWnd->view->pendingFlags.load() & 1, 0);
    release();
    lcdprobe::waitCycles(3);
    EXPECT_EQ(v->pendingFlags.load() & 1, 0);
    EXPECT_EQ(v->pendingParameter.load(), nullptr);
    EXPECT_TRUE(textInBox(v->trigSourceText, "B", 9, 2));
    hold();
    // Puts the source back before the next pass, which would otherwise begin with the letter B
    // already on the panel and prove nothing.
    writeEnum(IST_trig_source, 0, 0);
    if (useTags)
      tags->close(tags, 1);
    else
      gtcs->close(gtcs, 1);
    release();
  }
}

TEST_F(SmallTraceTest, GateResultsAndTraceSettingsReachTheOpenTagsPanel) {
  hold();
  tags->open(tags, 0);
  // The results change while the task is held, and only the gate event follows, so the new average
  // on the glass cannot come from a trace event.
  for (double& r : channelA->gateResults[0]) r = 1e-2;
  release();
  eventSend(dispTask, GATE_RESULTS_A_EVENT);
  lcdprobe::waitCycles(3);
  char average[64];
  formatTracePower(1e-2, 0, average);
  EXPECT_TRUE(textInBox(tags->gate.average, average, 1)) << average;
  // A trace-range change from SCPI: the open panel's cursors follow the applied start and length;
  // so they do for the span alone (the front panel's X scale).
  hold();
  // With the left edge at time zero the gate starts on column 0 and ends at 2 / 4 * 230 = 115. The
  // refresh is called from the test itself, so the cursors can be read while the task is held.
  channelA->traceStart = 0.0;
  channelA->traceLength = 4e-6;
  display_refreshTraceViews(0, TraceViewRefresh::range);
  EXPECT_EQ(tags->view->cursors[0].x, 0);
  EXPECT_EQ(tags->view->cursors[1].x, 115) << "the 2 us gate in a 4 us graph";
  // 2 / 8 * 230 = 57.5, which rounds up to column 58.
  channelA->traceLength = 8e-6;
  display_refreshTraceViews(0, TraceViewRefresh::span);
  EXPECT_EQ(tags->view->cursors[1].x, 58) << "the 2 us gate in an 8 us graph";
  channelA->traceLength = 4e-6;
  display_refreshTraceViews(0, TraceViewRefresh::span);
  EXPECT_EQ(display->fullTraceWnd->isOpen.load(), 0);
  release();
}

TEST_F(SmallTraceTest, TriggerDelayStepsSnapToZeroStayWithinOneSecondAndFastStepsSendOneEvent) {
  hold();
  // Set before open(), which takes the editing mode over into the view.
  writeEnum(IST_traceCtrl_editingMode, 0, 1);
  tags->open(tags, 0);
  ASSERT_EQ(tags->view->editingMode, 1) << "marker editing on running data";
  // A slow step moves the delay by one column, about 43.5 ns. The start values are offset by that
  // amount so that the step lands on the value of interest: 3 ns snaps to zero, 5 ns stays.
  const double column = kSpan / kPoints;
  const struct {
    double from;
    int key;
    bool fast;
    double to;
  } steps[] = {
      {3e-9 - column, TRACE_KEY_INCREASE, false, 0.0},   {-3e-9 + column, TRACE_KEY_DECREASE, false, 0.0},
      {5e-9 - column, TRACE_KEY_INCREASE, false, 5e-9},  {0.0, TRACE_KEY_DECREASE, false, -column},
      {0.9999999, TRACE_KEY_INCREASE, true, 1.0},        {1.0, TRACE_KEY_INCREASE, false, 1.0},
      {-1.0, TRACE_KEY_DECREASE, false, -1.0},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(testing::Message() << st.from << (st.key == TRACE_KEY_INCREASE ? " up" : " down"));
    // The step starts from the channel's own delay, so each row of the table is independent of the
    // one before.
    channelA->trigDelay = st.from;
    tags->move(tags, st.key, st.fast);
    const double delay = readState<double>(IST_trig_delay, 0, nox_F64, 9.0);
    EXPECT_NEAR(delay, st.to, 1e-12 + 1e-6 * std::fabs(st.to));
    EXPECT_EQ(channelB->trigDelay, delay) << "both channels take the delay";
  }
  // The table contains a fast step whose event is still held. Sending it now, before the events
  // are caught, lets the count of fast steps below start at zero.
  tags->flushHeldEvent(tags);
  {
    CaughtEvents events;
    channelA->trigDelay = 0.0;
    tags->move(tags, TRACE_KEY_INCREASE, false);
    EXPECT_TRUE(events.arrived()) << "a slow step sends at once";
    // Fast steps hold their event back and the fifth sends it, so a quick turn of the knob does
    // not trouble the channel with each step.
    for (int k = 1; k <= 5; ++k) {
      tags->move(tags, TRACE_KEY_INCREASE, true);
      EXPECT_EQ(events.arrived(), k == 5) << "fast step " << k;
    }
    // Three steps stay below the five that send by themselves, so the event waits until
    // flushHeldEvent; a second flush finds nothing to send.
    for (int k = 1; k <= 3; ++k) tags->move(tags, TRACE_KEY_DECREASE, true);
    EXPECT_FALSE(events.arrived());
    tags->flushHeldEvent(tags);
    EXPECT_TRUE(events.arrived()) << "the knob stopped: the held event goes";
    tags->flushHeldEvent(tags);
    EXPECT_FALSE(events.arrived()) << "nothing held";
  }
  // Stopped data has no delay to edit: opening turns marker editing back to cursors.
  tags->close(tags, 0);
  // The state is read on opening, so the panel must be closed and opened again for the stopped
  // data to turn marker editing off, in both the view and the parameter.
  channelA->trig->trigger_state = 6;
  tags->open(tags, 0);
  EXPECT_EQ(tags->view->editingMode, 0);
  EXPECT_EQ(readEnum(IST_traceCtrl_editingMode, 0), 0);
  channelA->trig->trigger_state = 2;
  release();
}

TEST_F(SmallTraceTest, StartStepsRoundInsideFourNanosecondsAndStayInBounds) {
  hold();
  gtcs->open(gtcs, 0);
  ASSERT_TRUE(gtcs->isOpen);
  EXPECT_FLOAT_EQ(gtcs->items[GTCS_START].value, static_cast<float>(kStart));
  EXPECT_FLOAT_EQ(gtcs->items[GTCS_LENGTH].value, static_cast<float>(kSpan));
  selectItem(gtcs, GTCS_START);
  // Written into the item directly, so nothing is sent or stored; only the step size changes, to a
  // twentieth of Length and a fifth of it when fast.
  gtcs->items[GTCS_LENGTH].value = 1e-6f;   // steps of 50 ns, 200 ns fast
  // Results within 4 ns of zero go to the nearer of 0 and 4 ns: 2.5 ns becomes 4 ns, 1 ns becomes
  // 0, and the negative side mirrors this. Larger results such as 1.2 us are kept.
  const struct {
    double from;
    int key;
    bool fast;
    double to;
  } cases[] = {
      {3e-9 - 5e-8, TRACE_KEY_INCREASE, false, 4e-9},  {1e-9 + 5e-8, TRACE_KEY_DECREASE, false, 0.0},
      {-3e-9 + 5e-8, TRACE_KEY_DECREASE, false, -4e-9}, {-1e-9 - 5e-8, TRACE_KEY_INCREASE, false, 0.0},
      {2.5e-9 - 5e-8, TRACE_KEY_INCREASE, false, 4e-9}, {-1.5e-9 + 5e-8, TRACE_KEY_DECREASE, false, 0.0},
      {1e-6, TRACE_KEY_INCREASE, true, 1.2e-6},         {5e-8, TRACE_KEY_DECREASE, false, 0.0},
  };
  CaughtEvents events;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << (c.key == TRACE_KEY_INCREASE ? " up" : " down"));
    gtcs->items[GTCS_START].value = static_cast<float>(c.from);
    // 7 s is outside the allowed range for Start, so finding it afterwards means that the step
    // wrote nothing.
    writeState<double>(IST_sense_traceStart, 0, nox_F64, 7.0);
    gtcs->change(gtcs, c.key, c.fast);
    EXPECT_NEAR(gtcs->items[GTCS_START].value, c.to, 1e-14 + 1e-6 * std::fabs(c.to));
    const bool moved = std::fabs(c.to - c.from) > 1e-12;
    const double written = readState<double>(IST_sense_traceStart, 0, nox_F64, 0.0);
    if (moved)
      EXPECT_NEAR(written, c.to, 1e-14 + 1e-6 * std::fabs(c.to));
    else
      EXPECT_EQ(written, 7.0) << "refused silently: nothing written";
    EXPECT_EQ(events.arrived(), moved && !c.fast);
  }
  // The slow step after the fast one sent its own event but did not clear the held one, so a flush
  // still sends.
  gtcs->flushHeldEvent(gtcs);
  EXPECT_TRUE(events.arrived()) << "the fast step's held event";
  // Beyond the bounds (-1 .. 1 s): refused silently.
  gtcs->items[GTCS_LENGTH].value = 0.1f;
  // At a twentieth of Length the step is 5 ms, and 0.999 + 0.005 passes 1 s. Start then keeps its
  // value, unlike the trigger delay, which moves on to the limit.
  for (const float from : {0.999f, -0.999f}) {
    gtcs->items[GTCS_START].value = from;
    gtcs->change(gtcs, from > 0 ? TRACE_KEY_INCREASE : TRACE_KEY_DECREASE, false);
    EXPECT_EQ(gtcs->items[GTCS_START].value, from);
    EXPECT_FALSE(events.arrived());
  }
  gtcs->items[GTCS_LENGTH].value = 1e-6f;
  // Five fast Start steps send one event.
  gtcs->items[GTCS_START].value = 0.0f;
  // The count starts at zero here because the held event was flushed above and the refused steps
  // were slow ones.
  for (int k = 1; k <= 5; ++k) {
    gtcs->change(gtcs, TRACE_KEY_INCREASE, true);
    EXPECT_EQ(events.arrived(), k == 5) << "fast step " << k;
  }
  release();
}

TEST_F(SmallTraceTest, MaxNeverAtOrBelowMinAndListEndsChangeNothing) {
  hold();
  gtcs->open(gtcs, 0);
  ASSERT_EQ(gtcs->items[GTCS_MAX].list, gtcsLogLimits) << "a dBm trace steps through the logarithmic list";
  // The two items limit each other: Max's lower bound is Min's value and Min's upper bound is
  // Max's value. An accepted step must update the partner's bound too.
  EXPECT_FLOAT_EQ(gtcs->items[GTCS_MAX].lower, gtcs->items[GTCS_MIN].value);
  EXPECT_FLOAT_EQ(gtcs->items[GTCS_MIN].upper, gtcs->items[GTCS_MAX].value);
  gtcsEntryItem& mx = gtcs->items[GTCS_MAX];
  gtcsEntryItem& mn = gtcs->items[GTCS_MIN];
  // Min at 0 dBm, Max one step above it.
  mn.value = 1e-3f;
  // Values set by hand bypass that coupling, so both bounds are written along with them.
  mx.lower = 1e-3f;
  mx.value = 1.2589254e-3f;
  mn.upper = mx.value;
  CaughtEvents events;
  writeState<double>(IST_sens_trac_lim_upp, 0, nox_F64, 7.0);
  writeState<double>(IST_sens_trac_lim_low, 0, nox_F64, 7.0);
  selectItem(gtcs, GTCS_MAX);
  // The next lower entry is 1e-3, equal to Min. The bound itself is excluded, so the step is
  // refused, and the 7.0 in the parameter shows that nothing was stored.
  gtcs->change(gtcs, TRACE_KEY_DECREASE, false);
  EXPECT_FLOAT_EQ(mx.value, 1.2589254e-3f) << "Max does not reach Min";
  EXPECT_EQ(readState<double>(IST_sens_trac_lim_upp, 0, nox_F64, 0.0), 7.0);
  EXPECT_FALSE(events.arrived());
  selectItem(gtcs, GTCS_MIN);
  gtcs->change(gtcs, TRACE_KEY_INCREASE, false);
  EXPECT_FLOAT_EQ(mn.value, 1e-3f) << "Min does not reach Max";
  EXPECT_EQ(readState<double>(IST_sens_trac_lim_low, 0, nox_F64, 0.0), 7.0);
  EXPECT_FALSE(events.arrived());
  // Max up one step: accepted, and Min may follow below it.
  selectItem(gtcs, GTCS_MAX);
  gtcs->change(gtcs, TRACE_KEY_INCREASE, false);
  EXPECT_FLOAT_EQ(mx.value, 1.5848932e-3f);
  // Max moved from 1 to 2 dBm and carried Min's upper bound along, which is what allows the next
  // Min step to 1 dBm, refused a moment ago.
  EXPECT_FLOAT_EQ(mn.upper, 1.5848932e-3f);
  EXPECT_NEAR(readState<double>(IST_sens_trac_lim_upp, 0, nox_F64, 0.0), 1.5848932e-3, 1e-9);
  EXPECT_TRUE(events.arrived());
  selectItem(gtcs, GTCS_MIN);
  gtcs->change(gtcs, TRACE_KEY_INCREASE, false);
  EXPECT_FLOAT_EQ(mn.value, 1.2589254e-3f);
  EXPECT_FLOAT_EQ(mx.lower, 1.2589254e-3f);
  EXPECT_TRUE(events.arrived());
  // The ends of the lists: a further step leaves the value and sends nothing.
  selectItem(gtcs, GTCS_MAX);
  // The last entry of the limit list, set directly; there is no next entry to step to, and the
  // value must not wrap to the start.
  mx.value = 1e20f;
  gtcs->change(gtcs, TRACE_KEY_INCREASE, false);
  EXPECT_FLOAT_EQ(mx.value, 1e20f);
  selectItem(gtcs, GTCS_LENGTH);
  gtcs->items[GTCS_LENGTH].value = 1.0f;
  gtcs->change(gtcs, TRACE_KEY_INCREASE, false);
  EXPECT_FLOAT_EQ(gtcs->items[GTCS_LENGTH].value, 1.0f);
  EXPECT_FALSE(events.arrived());
  // Shows that the list end blocks one direction only: the step down takes the neighbouring entry
  // 0.8 and sends its event.
  gtcs->change(gtcs, TRACE_KEY_DECREASE, false);
  EXPECT_FLOAT_EQ(gtcs->items[GTCS_LENGTH].value, 0.8f);
  EXPECT_TRUE(events.arrived());
  release();
}

TEST_F(SmallTraceTest, ValueListsAscendToTheirLastEntries) {
  // The length is given by hand because a pointer to the list carries none; a list that gains or
  // loses entries needs its count changed here.
  const struct {
    const float* list;
    int n;
    float first, last;
  } lists[] = {{gtcsLogLimits, 43, 1e-18f, 1e20f}, {gtcsLinearLimits, 40, 1e-18f, 1e20f}, {gtcsLengths, 25, 1e-6f, 1.0f}};
  for (const auto& l : lists) {
    EXPECT_EQ(l.list[0], l.first);
    EXPECT_EQ(l.list[l.n - 1], l.last);
    // Strictly ascending also rules out duplicates, on which a step would leave the value
    // unchanged.
    for (int i = 1; i < l.n; ++i) EXPECT_LT(l.list[i - 1], l.list[i]) << i;
  }
  // -30 and 20 dBm in the logarithmic list.
  EXPECT_FLOAT_EQ(gtcsLogLimits[6], 1e-6f);
  // The 27 entries from -30 to 20 dBm cover 50 dB, so the list is not in even 1 dB steps, although
  // it is near 0 dBm.
  EXPECT_FLOAT_EQ(gtcsLogLimits[33], 0.1f);
}

TEST_F(SmallTraceTest, GtcsPanelOnTheGlassWithItsItemStates) {
  hold();
  gtcs->open(gtcs, 0);
  release();
  traceEvent();
  EXPECT_EQ(gtcsWnd_shownChannel(), 0);
  EXPECT_EQ(displayPort_gtcsWindowChannel(), 0) << "the measurement side sees the panel's channel";
  EXPECT_TRUE(visible(gtcs->window));
  EXPECT_TRUE(visible(smallTraceSetupWindow));
  const lcdprobe::Box host = lcdprobe::boxOf(smallTraceSetupWindow);
  EXPECT_EQ(host.w, 116);
  EXPECT_EQ(host.h, 60);
  EXPECT_TRUE(textInBox(gtcs->pulseTexts[0], "------", 1)) << "no rise in the analysis";
  // Column 40 lies inside the pulse and 150 outside it. Rows count downwards, so the higher level
  // has the smaller row number.
  const std::vector<int> rows = tracedRows(gtcs->view);
  EXPECT_LT(rows[40], rows[150]) << "the pulse stands above the off level";
  hold();
  selectItem(gtcs, GTCS_MIN);
  dataEntryWnd* e = gtcs->entry;
  EXPECT_EQ(e->itemState(e, GTCS_MIN), KEYSTATE_CURRENT);
  EXPECT_EQ(e->itemState(e, GTCS_MAX), KEYSTATE_AVAILABLE);
  EXPECT_EQ(e->itemState(e, GTCS_LENGTH), KEYSTATE_AVAILABLE);
  release();
  // The panel has items 0 to 3, so 4 is the first number refused.
  EXPECT_EQ(disptest::assertionOf([e] { e->itemState(e, 4); }), "0");
  EXPECT_EQ(disptest::assertionOf([this] {
              selectItem(gtcs, 7);
              gtcs->change(gtcs, TRACE_KEY_INCREASE, false);
            }),
            "0");
  // Item 7 is still selected after the assertion; a valid item goes back before the panel is used
  // again.
  selectItem(gtcs, 0);
  // A trace event while the gate/trace-cursor window is open reaches it, not the trace windows.
  hold();
  // The pulse moves to columns 120 to 179, so the comparison of columns 40 and 150 turns round;
  // the old trace left on the glass would fail it.
  for (int i = 0; i < kPoints; ++i) channelA->trace[i] = (i >= 120 && i < 180) ? 90 : 10;
  release();
  traceEvent();
  const std::vector<int> after = tracedRows(gtcs->view);
  EXPECT_LT(after[150], after[40]);
  hold();
  gtcs->close(gtcs, 1);
  release();
  EXPECT_EQ(gtcsWnd_shownChannel(), -1);
}

}  // namespace
