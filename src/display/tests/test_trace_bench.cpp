// The trace and CCDF-table measurement windows on the simulated bench with the display task
// running on the simulated LCD: a Pellin sensor on channel A measures a pulsed signal on the peak
// path, and the upper frame's trace window draws the display traces the channel produces for it
// (its notifications reach the display through the display observer). The lower frame shows the
// CCDF table of channel B, whose CCDF results are written as the CCDF engine
// writes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "sim/world/envelope.h"
#include "sim/world/world.h"
#include "sim/lcd/lcdController.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/measwnd.h"
#include "src/display/sarvek/display.h"
#include "src/display/wnditems.h"
#include "src/display/tests/lcd_probe.h"
#include "src/hardware/splashSync.h"
#include "src/meas/ccdf.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/board_env.h"
#include "src/meas/tests/peak_rig.h"
#include "src/scpi/channel_events.h"

namespace {

using lcdprobe::Box;
using lcdprobe::Frame;

PeakRig*& rig = peakRig();
int dispTask = 0;
constexpr UINT8 kTracePen = 5;

double dbmToWatts(double dbm) { return std::pow(10.0, (dbm - 30.0) / 10.0); }

Box boxUnderLock(INT16 tag) {
  semTake(display_dl_sem, WAIT_FOREVER);
  const Box b = lcdprobe::boxOf(tag);
  semGive(display_dl_sem);
  return b;
}

// The channel's display trace, its signature and trigger column, taken as the display takes them.
struct ChannelTrace {
  std::vector<int32_t> samples;
  int32_t signature;
  int16_t trigger;
};
ChannelTrace traceOf(Channel* c) {
  ChannelTrace t;
  taskLock();
  t.samples.assign(c->trace, c->trace + TRACEWND_POINTS);
  t.signature = c->traceSignature.load();
  t.trigger = c->traceTriggerPosition;
  taskUnlock();
  return t;
}

class TraceBenchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buildPeakRig();
    ASSERT_FALSE(HasFatalFailure());
    // The display on the board environment's LCD, made as the front-panel task makes it, with
    // the panel memory of the meter (two frames: the glass never shows a frame being drawn).
    boardEnvironment().lcd->setReportedMemSize(sim::LCD_MEM_SIZE);
    displayCycleTicks = 1;
    dispTask = taskSpawnFn("DISP", 160, 0, 9000, [] { display_process(); });
    ASSERT_NE(dispTask, ERROR);
    display_process_pid = dispTask;
    ASSERT_EQ(semTake(processReadySemaphore, 10 * sysClkRateGet()), OK);
    splashDispSyncSemaphore = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    displaySplashSyncTimeoutTicks = 20;
    display = display_create(memMgrHandle);
    ASSERT_NE(display, nullptr);
    display->initialise(display);
    display_attachObservers();
    // Upper frame: the trace of A; lower frame: the CCDF table of B.
    fpWindows->windowFormat[0] = 3;
    fpWindows->windowFormat[1] = 5;
    fpWindows->selectedMeas[0] = 0;
    fpWindows->selectedMeas[1] = 1;
    fpWindows->traceFeed[0] = 0;
    fpWindows->traceFeed[1] = 1;

    // Channel A: a Pellin in peak mode, triggered on each pulse of -20 dBm, 10 us period, 2 us
    // wide; the trace from the trigger over 100 us, scaled from -50 dBm to 20 dBm.
    writeState<int32_t>(IST_meas_freq, 0, nox_I32, 50000);
    writeEnum(IST_sense_lastPellinMode, 0, PEAK_MODE);
    writeEnum(IST_sense_sensorMode, 0, PEAK_MODE);
    writeEnum(IST_trig_source, 0, 0);
    writeEnum(IST_acquisitionMode, 0, 1);
    writeEnum(IST_trig_level_auto, 0, 0);
    writeState<double>(IST_trig_level, 0, nox_F64, 1e-6);
    writeState<double>(IST_trig_delay, 0, nox_F64, 0.0);
    writeState<double>(IST_trig_holdoff, 0, nox_F64, 0.0);
    writeState<double>(IST_sense_traceStart, 0, nox_F64, 0.0);
    writeState<double>(IST_sense_traceLength, 0, nox_F64, 1e-4);
    sim::world::Input in;
    in.frequencyHz = 50e6;
    in.envelope = sim::world::makePulse(dbmToWatts(-20), 1e-5, 2e-6);
    rig->bay->setInput(0, in);
    rig->bay->setTemperature(0, 25.0 - 9000.0 / 250.0);
    // Channel B: a Pellin measuring a CW signal in average mode, whose CCDF engine stays idle.
    writeEnum(IST_sense_lastPellinMode, 1, AVERAGE_MODE);
    writeEnum(IST_sense_sensorMode, 1, AVERAGE_MODE);
    sim::world::Input cw;
    cw.frequencyHz = 50e6;
    cw.envelope = sim::world::makeCw(dbmToWatts(-10));
    rig->bay->setInput(1, cw);
    rig->bay->setTemperature(1, 25.0 - 9000.0 / 250.0);
    // The sensors are plugged before the display task starts drawing: their connection runs the
    // display's routines in the channel tasks.
    rig->bay->plug(0, 0, sim::SensorFamily::Pellin);
    rig->bay->plug(1, 0, sim::SensorFamily::Pellin);
    ASSERT_TRUE(eventually([] { return channelA->permanent_sensor_inst->type.load() == SENSOR_PELLIN; }, 10000));
    ASSERT_TRUE(eventually([] { return channelB->permanent_sensor_inst->type.load() == SENSOR_PELLIN; }, 10000));
    // Both channels held once their connection is handled.
    for (Channel* c : {channelA, channelB}) {
      eventSend(c->taskId.load(), PAUSE_EVENT);
      ASSERT_TRUE(eventually([c] { return c->paused.load() == 1; }));
    }
    // A Pellin plugged under a CCDF table takes its frame to the numeric format; the table is put
    // back for the display to draw when it starts.
    EXPECT_EQ(fpWindows->windowFormat[1], 0) << "the plug leaves the table";
    fpWindows->windowFormat[1] = 5;
    for (Channel* c : {channelA, channelB}) semGive(c->pauseSem);
    eventSend(dispTask, START_EVENT);
    // Every case starts with channel A set up on its triggered peak path, making its small traces.
    ASSERT_TRUE(eventually([] { return traceOf(channelA).signature == TRACEWND_SIGNATURE; }, 10000));
    lcdprobe::waitCycles(3);
  }
  static void TearDownTestSuite() {
    for (Channel* c : {channelA, channelB}) {
      rig->bay->unplug(c->channel);
      EXPECT_TRUE(eventually([c] { return c->permanent_sensor_inst->kind.load() == SENSOR_KIND_NONE; }, 10000));
      eventSend(c->taskId.load(), PAUSE_EVENT);
      EXPECT_TRUE(eventually([c] { return c->paused.load() == 1; }));
      semGive(c->pauseSem);
    }
    lcdprobe::stopDisplay(dispTask);
  }

  static traceWnd* trace() { return static_cast<traceWnd*>(display->traceWnd[0]); }
  static ccdfTabWnd* table() { return static_cast<ccdfTabWnd*>(display->ccdfTabWnd[1]); }
  static sim::LcdController& lcd() { return *boardEnvironment().lcd; }

  // Channel A held after its next trace of `signature`: nothing changes the trace while the test
  // compares it with the glass. Resumed by resume().
  static bool holdAfterTrace(int32_t signature, int milliseconds = 10000) {
    if (!eventually([signature] { return traceOf(channelA).signature == signature; }, milliseconds)) return false;
    eventSend(channelA->taskId.load(), PAUSE_EVENT);
    return eventually([] { return channelA->paused.load() == 1; });
  }
  static void resume() { semGive(channelA->pauseSem); }
  static Frame glass() {
    lcdprobe::waitCycles(3);
    return lcdprobe::shown(lcd());
  }
  // Columns of the graph that do not have the trace pen at their sample's row (the graph's 80
  // rows hold the values 0 to 79 in 79 steps).
  static std::vector<int> misses(const Frame& f, const std::vector<int32_t>& s) {
    const Box g = boxUnderLock(trace()->graphWindow);
    std::vector<int> out;
    for (int i = 0; i < TRACEWND_POINTS; ++i) {
      const double row = std::clamp<int32_t>(s[size_t(i)], 0, g.h - 1) * (g.h - 1.0) / g.h;
      bool hit = false;
      for (int r = static_cast<int>(std::floor(row)); r <= static_cast<int>(std::ceil(row)); ++r)
        hit = hit || lcdprobe::at(f, g.x + i, g.y + g.h - 1 - r) == kTracePen;
      if (!hit) out.push_back(i);
    }
    return out;
  }
  static void setTraceStart(double seconds) {
    writeState<double>(IST_sense_traceStart, 0, nox_F64, seconds);
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, TRIG_SETTINGS_EVENT));
  }
};

TEST_F(TraceBenchTest, TheGraphShowsThePulsesOfTheChannelsDisplayTrace) {
  ASSERT_TRUE(holdAfterTrace(TRACEWND_SIGNATURE));
  const ChannelTrace t = traceOf(channelA);
  const Frame f = glass();
  resume();
  // Ten pulses over the trace: tops at (-20 + 50) / 70 of 80, the gaps on the bottom row.
  const int tops = static_cast<int>(std::count_if(t.samples.begin(), t.samples.end(), [](int32_t v) { return v >= 30; }));
  const int gaps = static_cast<int>(std::count(t.samples.begin(), t.samples.end(), 0));
  EXPECT_NEAR(tops, 46, 12) << "a fifth of the columns on the pulse tops";
  EXPECT_GT(gaps, 150) << "the off time on the bottom row";
  EXPECT_EQ(misses(f, t.samples), std::vector<int>{}) << "every sample on its pixel";
}

TEST_F(TraceBenchTest, TheTriggerMarkerFollowsTheTriggerPosition) {
  struct Case {
    double traceStart;
    const char* glyph;
    int lo, hi;   // the trigger column the channel gives
  } cases[] = {{-5e-5, "\"", 100, 130}, {-2e-4, "#", 230, 1000}, {2e-5, "!", -1, -1}, {-5e-5, "\"", 100, 130}};
  for (const Case& c : cases) {
    const std::string what = "trace start " + std::to_string(c.traceStart);
    setTraceStart(c.traceStart);
    ASSERT_TRUE(eventually([&c] {
      const ChannelTrace t = traceOf(channelA);
      return t.signature == TRACEWND_SIGNATURE && t.trigger >= c.lo && t.trigger <= c.hi;
    }, 10000)) << what << ": the channel's traces have the trigger there";
    ASSERT_TRUE(holdAfterTrace(TRACEWND_SIGNATURE));
    const ChannelTrace t = traceOf(channelA);
    const Frame f = glass();
    resume();
    const Box m = boxUnderLock(trace()->trigMarker);
    const Box main = boxUnderLock(trace()->mainView);
    EXPECT_TRUE(lcdprobe::shows(f, m, c.glyph, 9, kTracePen)) << what;
    const int x = t.trigger < 0 ? 1 : t.trigger >= 230 ? 228 : t.trigger;
    const int edge = t.trigger < 0 ? m.x : t.trigger >= 230 ? m.x + m.w : m.x + m.w / 2;
    EXPECT_NEAR(edge, main.x + x, 1) << what;
    EXPECT_EQ(misses(f, t.samples), std::vector<int>{}) << what;
  }
  setTraceStart(0.0);
}

TEST_F(TraceBenchTest, ATraceMadeForTheFullWidthWindowLeavesTheSmallGraph) {
  const Box g = boxUnderLock(trace()->graphWindow);
  // Rows of the graph in the trace pen, from the bottom.
  auto penRows = [&g](const Frame& f) {
    std::vector<std::pair<int, int>> out;
    for (int y = g.y; y < g.y + g.h; ++y)
      for (int x = g.x; x < g.x + g.w; ++x)
        if (lcdprobe::at(f, x, y) == kTracePen) out.push_back({x - g.x, g.y + g.h - 1 - y});
    return out;
  };
  // The channel makes 320 x 170 traces now: their pulse tops stand at 73 of 170.
  ASSERT_EQ(channelA->displayTraceParamsChange(320, 170), 1);
  ASSERT_TRUE(holdAfterTrace(320 + 170));
  const ChannelTrace full = traceOf(channelA);
  const Frame first = glass();
  resume();
  EXPECT_GE(*std::max_element(full.samples.begin(), full.samples.end()), 70) << "the channel's trace is the tall one";
  const auto shown = penRows(first);
  const int tops = static_cast<int>(std::count_if(shown.begin(), shown.end(), [](auto p) { return p.second >= 30; }));
  const int tall = static_cast<int>(std::count_if(shown.begin(), shown.end(), [](auto p) { return p.second > 45; }));
  EXPECT_GT(tops, 30) << "the small graph still shows its pulses";
  EXPECT_EQ(tall, 0) << "the tall trace is not drawn";
  // Further full-width traces (a pulse period each 10 ms or so) change nothing.
  taskDelay(sysClkRateGet() / 5);
  ASSERT_TRUE(holdAfterTrace(320 + 170));
  const Frame second = glass();
  resume();
  EXPECT_EQ(penRows(second), shown);
  // Back to its own geometry, the small window draws again.
  channelA->displayTraceParamsChange(TRACEWND_POINTS, TRACEWND_HEIGHT);
  ASSERT_TRUE(holdAfterTrace(TRACEWND_SIGNATURE));
  const ChannelTrace small = traceOf(channelA);
  const Frame again = glass();
  resume();
  EXPECT_EQ(misses(again, small.samples), std::vector<int>{});
}

// The CCDF table of channel B: dashes until results come, then each level in (0, 100) dB.
TEST_F(TraceBenchTest, CcdfTableRowsShowLevelsOnlyBetweenZeroAndHundredDb) {
  CCDFCtrl* ccdf = channelB->ccdfCtrl;
  ASSERT_NE(ccdf->acq, nullptr) << "channel B's board is fitted";
  ASSERT_EQ(ccdf->getProcState(), CCDF_IDLE) << "average mode: the engine holds no results";
  const Box main = boxUnderLock(table()->mainView);
  // Row i's level cell: right of the column line at 117, 16 rows a line from the top.
  auto rowShows = [&](const Frame& f, int row, const char* text) {
    return lcdprobe::findText(f, {main.x + 118, main.y + 2 + 16 * row, 58, 18}, text, 2, 1, true).first >= 0;
  };
  auto publishWindowResult = [] { eventSend(dispTask, WINDOW1_EVENT); };
  publishWindowResult();
  Frame f = glass();
  for (const char* p : {"10%", "1%", "0.1%", "0.01%", "0.001%", "0.0001%"})
    EXPECT_TRUE(lcdprobe::shows(f, main, p, 2, 1)) << p;
  for (int row = 0; row < 6; ++row) EXPECT_TRUE(rowShows(f, row, "-----dB")) << "before results, row " << row;

  {
    semTake(ccdf->mutex, WAIT_FOREVER);
    ccdf->results.pwrAt10pct = 3.25f;
    ccdf->results.pwrAt1pct = 0.0f;
    ccdf->results.pwrAt01pct = 100.0f;
    ccdf->results.pwrAt001pct = 99.999f;
    ccdf->results.pwrAt0001pct = -1.5f;
    ccdf->results.pwrAt00001pct = 0.004f;
    semGive(ccdf->mutex);
  }
  ccdf->procState = CCDF_STOPPED;
  publishWindowResult();
  f = glass();
  const char* const expected[6] = {"3.25dB", "-----dB", "-----dB", "100.00dB", "-----dB", "0.00dB"};
  for (int row = 0; row < 6; ++row) EXPECT_TRUE(rowShows(f, row, expected[row])) << "row " << row;

  // Results gone again (the engine idle): the table clears.
  ccdf->procState = CCDF_IDLE;
  publishWindowResult();
  f = glass();
  for (int row = 0; row < 6; ++row) EXPECT_TRUE(rowShows(f, row, "-----dB")) << "no table, row " << row;
}

// The acquisition symbol the trigger item redraws: built as the free-run one, the stopped glyph
// once channel B is triggered (not free running) with a real source.
TEST_F(TraceBenchTest, CcdfTableAcquisitionSymbolFollowsTheAcquisitionMode) {
  const Box symbol = boxUnderLock(table()->acqSymbol);
  Frame f = glass();
  EXPECT_TRUE(lcdprobe::shows(f, symbol, "!", 8, 1)) << "free run, running";
  EXPECT_FALSE(lcdprobe::shows(f, symbol, "(", 8, 1));
  writeEnum(IST_trig_source, 1, 0);
  writeEnum(IST_acquisitionMode, 1, 1);
  infoWindowUpdate(IST_acquisitionMode);
  f = glass();
  EXPECT_TRUE(lcdprobe::shows(f, boxUnderLock(table()->acqSymbol), "(", 8, 1)) << "triggered acquisition";
  writeEnum(IST_acquisitionMode, 1, 2);
  writeEnum(IST_trig_source, 1, 5);
}

}  // namespace
