// The trace measurement windows with the display task running on the simulated LCD, fed by
// channels whose display traces the tests write as the channel task does (under the task lock,
// with the geometry they were made for and the trigger column) before sending the trace event
// the display observer sends. The channels run without acquisition boards. The upper frame shows
// the trace of channel B, the lower frame that of channel A.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "sim/lcd/lcdController.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/measwnd.h"
#include "src/display/fpreq.h"
#include "src/display/sarvek/display.h"
#include "src/display/smalltracewnds.h"
#include "src/display/wndformat.h"
#include "src/display/tests/assert_capture.h"
#include "src/display/tests/lcd_probe.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/meas_env.h"

namespace {

using lcdprobe::Box;
using lcdprobe::Frame;

sim::LcdController* lcd = nullptr;
int dispTask = 0;
constexpr UINT8 kTracePen = 5;

using Samples = std::vector<int32_t>;

Samples shape(int (*f)(int)) {
  Samples s(TRACEWND_POINTS);
  for (int i = 0; i < TRACEWND_POINTS; ++i) s[size_t(i)] = f(i);
  return s;
}

// What the display task last drew, read under the display-list lock.
struct NodeView {
  Box box;
  bool visible;
  INT32 anchor;
};
NodeView nodeOf(INT16 tag) {
  semTake(display_dl_sem, WAIT_FOREVER);
  const DsNode& n = dsNodePool[tag];
  NodeView v{{n.x, n.y, n.dx, n.dy}, (n.flags & (DsFlag::hidden | DsFlag::hiddenByAncestor)) == 0, n.anchor};
  semGive(display_dl_sem);
  return v;
}

class TraceWindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(true);
    ASSERT_FALSE(HasFatalFailure());
    // Both channels hold a sensor: a channel without one shows its no-sensor message in place of
    // the graph.
    for (Channel* c : {channelA, channelB}) c->sensorRecord->kind = SENSOR_KIND_EEPROM;
    displayCycleTicks = 1;
    lcdprobe::startDisplay(lcd, dispTask, 20);
    ASSERT_FALSE(HasFatalFailure());
    // Both frames show a trace window when the task starts: the upper fed by B, the lower by A.
    fpWindows->windowFormat[0] = 3;
    fpWindows->windowFormat[1] = 3;
    fpWindows->selectedMeas[0] = 0;
    fpWindows->selectedMeas[1] = 1;
    fpWindows->traceFeed[0] = 1;
    fpWindows->traceFeed[1] = 0;
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(3);
  }
  static void TearDownTestSuite() {
    lcdprobe::stopDisplay(dispTask);
    for (Channel* c : {channelA, channelB}) c->sensorRecord->kind = SENSOR_KIND_NONE;
  }

  static traceWnd* upper() { return static_cast<traceWnd*>(display->traceWnd[0]); }
  static traceWnd* lower() { return static_cast<traceWnd*>(display->traceWnd[1]); }

  // A display trace of channel c as the channel task stores it, then its trace event.
  static void publish(int c, const Samples& s, int16_t trigPos, int32_t signature = TRACEWND_SIGNATURE) {
    Channel* ch = channels[c];
    taskLock();
    for (size_t i = 0; i < s.size(); ++i) ch->trace[i] = s[i];
    ch->traceCount = static_cast<uint32_t>(s.size());
    ch->traceSignature = signature;
    ch->traceTriggerPosition = trigPos;
    taskUnlock();
    eventSend(dispTask, c == 0 ? TRACE_A_EVENT : TRACE_B_EVENT);
  }
  static Frame glass() {
    lcdprobe::waitCycles(3);
    return lcdprobe::shown(*lcd);
  }
  // Whether column i of the graph has the trace pen at value v. The graph window's 80 rows hold
  // the values 0 to 79 (79 steps: v lands at v * 79 / 80, rounded either way).
  static bool traceAt(const Frame& f, const traceWnd* w, int i, int32_t v) {
    const Box g = nodeOf(w->graphWindow).box;
    const double row = std::min<int32_t>(std::max<int32_t>(v, 0), g.h - 1) * (g.h - 1.0) / g.h;
    for (int r = static_cast<int>(std::floor(row)); r <= static_cast<int>(std::ceil(row)); ++r)
      if (lcdprobe::at(f, g.x + i, g.y + g.h - 1 - r) == kTracePen) return true;
    return false;
  }
  // Columns whose sample pixel is not drawn in the trace pen.
  static std::vector<int> misses(const Frame& f, const traceWnd* w, const Samples& s) {
    std::vector<int> out;
    for (int i = 0; i < TRACEWND_POINTS; ++i)
      if (!traceAt(f, w, i, s[size_t(i)])) out.push_back(i);
    return out;
  }
  static Box graphBox(const traceWnd* w) { return nodeOf(w->graphWindow).box; }
  static bool same(const Frame& a, const Frame& b, Box r) {
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x)
        if (lcdprobe::at(a, x, y) != lcdprobe::at(b, x, y)) return false;
    return true;
  }
};

int ramp(int i) { return i * 79 / 229; }
int wave(int i) { return 40 + static_cast<int>(std::lround(30.0 * std::sin(i / 12.0))); }
int step(int i) { return i < 115 ? 10 : 70; }

TEST_F(TraceWindowsTest, BeforeAnyTraceBothGraphsAreClearAndTheMarkerStandsAtTheLeftEdge) {
  const Frame f = glass();
  for (const traceWnd* w : {upper(), lower()}) {
    EXPECT_TRUE(misses(f, w, Samples(TRACEWND_POINTS, 0)).empty()) << "the cleared graph lies on the bottom row";
    const NodeView m = nodeOf(w->trigMarker);
    EXPECT_EQ(m.anchor, LEFT_TOP);
    EXPECT_TRUE(lcdprobe::shows(f, m.box, "$", 9, kTracePen)) << "a first position of 0 keeps the built marker";
    EXPECT_EQ(m.box.x, nodeOf(w->mainView).box.x);
  }
  EXPECT_TRUE(lcdprobe::shows(f, nodeOf(upper()->mainView).box, "B", 2, kTracePen)) << "upper frame fed by B";
  EXPECT_TRUE(lcdprobe::shows(f, nodeOf(lower()->mainView).box, "A", 2, kTracePen)) << "lower frame fed by A";
  // The active window (position 0) has its selection bar in the highlight pen, the other not.
  auto pixelsIn = [&f](Box r, UINT8 pen) {
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) n += lcdprobe::at(f, x, y) == pen;
    return n;
  };
  ASSERT_EQ(fpWindows->activeWindow, 0);
  EXPECT_GT(pixelsIn(nodeOf(upper()->mainView).box, 19), 300);
  EXPECT_EQ(pixelsIn(nodeOf(upper()->mainView).box, 20), 0);
  EXPECT_GT(pixelsIn(nodeOf(lower()->mainView).box, 20), 300);
  EXPECT_EQ(pixelsIn(nodeOf(lower()->mainView).box, 19), 0);
}

TEST_F(TraceWindowsTest, EachFrameDrawsTheTraceOfItsFeedChannel) {
  publish(1, shape(ramp), 40);
  Frame f = glass();
  EXPECT_EQ(misses(f, upper(), shape(ramp)), std::vector<int>{}) << "B's samples in the upper graph";
  EXPECT_FALSE(misses(f, lower(), shape(ramp)).empty()) << "A's frame does not draw B's trace";
  publish(0, shape(wave), 60);
  f = glass();
  EXPECT_EQ(misses(f, lower(), shape(wave)), std::vector<int>{}) << "A's samples in the lower graph";
  EXPECT_EQ(misses(f, upper(), shape(ramp)), std::vector<int>{}) << "B's graph stays";
}

TEST_F(TraceWindowsTest, FeedChangeOfAFrameDrawsTheNewChannelsTrace) {
  publish(1, shape(ramp), 40);
  ASSERT_EQ(misses(glass(), upper(), shape(ramp)), std::vector<int>{});
  // The upper frame now fed by A: A's next trace is drawn there from A's buffer. (Triggered
  // acquisition: in free run a feed change takes the trace format away.)
  writeEnum(IST_acquisitionMode, 0, 1);
  writeEnum(IST_acquisitionMode, 1, 1);
  fpWindows->traceFeed[0] = 0;
  display_traceFeedChangeRequest(0);
  EXPECT_EQ(upper()->traceData, channelA->trace);
  publish(0, shape(step), 60);
  Frame f = glass();
  EXPECT_EQ(misses(f, upper(), shape(step)), std::vector<int>{}) << "A's samples in the upper graph";
  EXPECT_EQ(misses(f, lower(), shape(step)), std::vector<int>{}) << "and in A's lower frame";
  fpWindows->traceFeed[0] = 1;
  display_traceFeedChangeRequest(0);
  EXPECT_EQ(upper()->traceData, channelB->trace);
  publish(1, shape(wave), 40);
  f = glass();
  EXPECT_EQ(misses(f, upper(), shape(wave)), std::vector<int>{}) << "B's again";
  EXPECT_EQ(fpWindows->windowFormat[0], 3);
  writeEnum(IST_acquisitionMode, 0, 2);
  writeEnum(IST_acquisitionMode, 1, 2);
}

// A feed change redraws the trace items of the positions that show a trace of the new feed: the
// upper frame's trace at 2, fed by B, and the lower frame's at 1; positions 0 and 3 are hidden.
TEST_F(TraceWindowsTest, FeedChangeMarksThePositionsThatShowTheNewFeedsTrace) {
  constexpr uint16_t kTraceItems = (1u << 6) | (1u << 3);
  writeEnum(IST_acquisitionMode, 0, 1);
  writeEnum(IST_acquisitionMode, 1, 1);
  lcdprobe::waitCycles(2);
  lcdprobe::holdDisplay(dispTask);
  display_setActiveWindow(fpWindows->activeWindow, 2);
  ASSERT_EQ(display->measWnd[2], display->traceWnd[0]);
  ASSERT_EQ(display->measWnd[1], display->traceWnd[1]);
  for (int p = 0; p < 4; ++p) display->itemUpdates[p] = 0;
  fpanel_traceFeedChange(1, 1);
  EXPECT_EQ(fpWindows->traceFeed[1].load(), 1);
  EXPECT_EQ(fpWindows->windowFormat[1], 3);
  for (int p = 0; p < 4; ++p)
    EXPECT_EQ(display->itemUpdates[p].load() & kTraceItems, p == 1 || p == 2 ? kTraceItems : 0u) << "position " << p;
  fpanel_traceFeedChange(1, 0);
  display_setActiveWindow(2, 0);
  ASSERT_EQ(taskResume(dispTask), OK);
  lcdprobe::waitCycles(3);
  writeEnum(IST_acquisitionMode, 0, 2);
  writeEnum(IST_acquisitionMode, 1, 2);
}

// The front panel's feed change of a frame: the frame's trace window shows the new channel's
// letter at once, also in fast mode, where the window items wait; the other frame keeps its own.
TEST_F(TraceWindowsTest, FeedChangeRedrawsTheChannelLetterOfItsFrame) {
  writeEnum(IST_acquisitionMode, 0, 1);
  writeEnum(IST_acquisitionMode, 1, 1);
  writeEnum(IST_sense_speed, 0, 2);
  auto letterShown = [](const Frame& f, const traceWnd* w, const char* letter) {
    Box top = nodeOf(w->mainView).box;
    top.w = 20;   // the top left corner, clear of the limit label
    top.h = 11;   // above the graph
    return lcdprobe::findText(f, top, letter, 2, kTracePen, true).first >= 0;
  };
  Frame f = glass();
  ASSERT_TRUE(letterShown(f, upper(), "B"));
  ASSERT_TRUE(letterShown(f, lower(), "A"));
  fpanel_traceFeedChange(0, 0);
  EXPECT_EQ(fpWindows->traceFeed[0].load(), 0);
  EXPECT_EQ(readEnum(IST_disp_traceFeed, 0), 0);
  f = glass();
  EXPECT_TRUE(letterShown(f, upper(), "A"));
  EXPECT_FALSE(letterShown(f, upper(), "B"));
  EXPECT_TRUE(letterShown(f, lower(), "A")) << "the lower frame keeps its letter";
  fpanel_traceFeedChange(0, 1);
  f = glass();
  EXPECT_TRUE(letterShown(f, upper(), "B"));
  EXPECT_FALSE(letterShown(f, upper(), "A"));
  EXPECT_EQ(fpWindows->windowFormat[0], 3);
  writeEnum(IST_sense_speed, 0, 0);
  writeEnum(IST_acquisitionMode, 0, 2);
  writeEnum(IST_acquisitionMode, 1, 2);
}

TEST_F(TraceWindowsTest, TraceMadeForAnotherGeometryLeavesTheGraphStanding) {
  publish(1, shape(ramp), 20);
  const Frame before = glass();
  ASSERT_EQ(misses(before, upper(), shape(ramp)), std::vector<int>{});
  // The full-width (320 + 170) and the marker-tag (230 + 130) traces are not the small window's.
  for (int32_t signature : {490, 360, 0}) {
    publish(1, shape(step), 200, signature);
    const Frame f = glass();
    EXPECT_TRUE(same(before, f, nodeOf(upper()->mainView).box)) << "signature " << signature;
  }
  publish(1, shape(step), 200);
  const Frame f = glass();
  EXPECT_EQ(misses(f, upper(), shape(step)), std::vector<int>{}) << "its own geometry is drawn";
}

TEST_F(TraceWindowsTest, TriggerMarkerFollowsThePositionTable) {
  struct Case {
    int16_t position;
    const char* glyph;
    int x;
    INT32 anchor;
  } cases[] = {{100, "\"", 100, CENTER_TOP}, {-1, "!", 1, LEFT_TOP},      {2, "$", 2, LEFT_TOP},
               {3, "\"", 3, CENTER_TOP},     {226, "\"", 226, CENTER_TOP}, {227, "%", 227, CENTER_TOP},
               {229, "%", 229, CENTER_TOP},  {230, "#", 228, RIGHT_TOP},  {500, "#", 228, RIGHT_TOP},
               {0, "$", 0, LEFT_TOP}};
  for (const Case& c : cases) {
    publish(1, shape(ramp), c.position);
    const Frame f = glass();
    const NodeView m = nodeOf(upper()->trigMarker);
    const Box main = nodeOf(upper()->mainView).box;
    const std::string what = "position " + std::to_string(c.position);
    EXPECT_EQ(m.anchor, c.anchor) << what;
    const int edge = c.anchor == LEFT_TOP ? m.box.x : c.anchor == CENTER_TOP ? m.box.x + m.box.w / 2 : m.box.x + m.box.w;
    EXPECT_NEAR(edge, main.x + c.x, 1) << what;
    EXPECT_TRUE(lcdprobe::shows(f, m.box, c.glyph, 9, kTracePen)) << what;
    const Box g = nodeOf(upper()->graphWindow).box;
    EXPECT_NEAR(m.box.y, g.y + g.h, 1) << what << ": the marker hangs under the graph";
  }
}

TEST_F(TraceWindowsTest, LimitLabelsInTheTraceUnitsAndTheLowerLabelMakesWayForTheMarker) {
  struct Case {
    int32_t units;
    double upper, lower;
    const char* upperText;
    const char* lowerText;
  } cases[] = {{1, 0.1, 1e-8, "20.000dBm", "-50.000dBm"}, {0, 0.1, 1e-8, " 100.0mW", " 10.00nW"},
               {1, 1e-3, 2e-6, "0.000dBm", "-26.990dBm"}};
  const int channel = 1;  // the upper frame's feed
  for (const Case& c : cases) {
    writeEnum(IST_trac_unit, channel, c.units);
    writeState<double>(IST_sens_trac_lim_upp, channel, nox_F64, c.upper);
    writeState<double>(IST_sens_trac_lim_low, channel, nox_F64, c.lower);
    display_markWindowItem(display, 0, 3);
    const Frame f = glass();
    const Box main = nodeOf(upper()->mainView).box;
    EXPECT_TRUE(lcdprobe::shows(f, main, c.upperText, 2, kTracePen)) << c.upperText;
    EXPECT_TRUE(lcdprobe::shows(f, main, c.lowerText, 2, kTracePen)) << c.lowerText;
    // The marker just clear of the lower text leaves it shown; four columns nearer hide it.
    const int left = TRACEWND_POINTS - display_textWidth(display, 2, c.lowerText);
    publish(1, shape(ramp), static_cast<int16_t>(left - 5));
    lcdprobe::waitCycles(3);
    EXPECT_TRUE(nodeOf(upper()->lowerLabelBox).visible) << c.lowerText << " marker at " << left - 5;
    publish(1, shape(ramp), static_cast<int16_t>(left - 4));
    lcdprobe::waitCycles(3);
    EXPECT_FALSE(nodeOf(upper()->lowerLabelBox).visible) << c.lowerText << " marker at " << left - 4;
    publish(1, shape(ramp), 10);
    lcdprobe::waitCycles(3);
  }
  writeEnum(IST_trac_unit, channel, 1);
  writeState<double>(IST_sens_trac_lim_upp, channel, nox_F64, 0.1);
  writeState<double>(IST_sens_trac_lim_low, channel, nox_F64, 1e-8);
}

TEST_F(TraceWindowsTest, TraceUnitsOtherThanWattsOrDbmAreAnAssertion) {
  writeEnum(IST_trac_unit, 1, 2);
  traceWnd* w = upper();
  EXPECT_EQ(disptest::assertionOf([w] { w->drawLimitLabels(w); }), "0");
  writeEnum(IST_trac_unit, 1, 1);
}

// Last: it hides the measurement windows and puts them back.
TEST_F(TraceWindowsTest, ClosingTheGateTraceCursorsMarksTheLimitsOfTheTraceWindowsOfItsChannel) {
  gtcsWnd* g = display->gtcsWnd;
  lcdprobe::holdDisplay(dispTask);
  ASSERT_EQ(display->measWnd[1], display->traceWnd[1]) << "the lower frame's trace window, fed by A";
  g->open(g, 0);
  display->itemUpdates[0] = 0;
  display->itemUpdates[1] = 0;
  g->close(g, 0);
  EXPECT_EQ(display->itemUpdates[1].load(), 1u << 3) << "trace limits of A's window";
  EXPECT_EQ(display->itemUpdates[0].load(), 0u) << "B's window untouched";
  display_restoreMeasurementWindows();
  ASSERT_EQ(taskResume(dispTask), OK);
  lcdprobe::waitCycles(3);
}

}  // namespace
