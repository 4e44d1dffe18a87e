// The full-width trace window on the simulated bench: a Pellin sensor on channel A measures a
// pulsed signal on the peak path; the window asks the channel for traces of its geometry, the
// channel's trace notification reaches the display task through the observer and the task draws
// the trace. The glass then shows, column by column, the samples of the channel's display trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "sim/world/envelope.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/fulltracewnd.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tests/lcd_probe.h"
#include "src/display/traceview.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/peak_rig.h"
#include "src/scpi/channel_events.h"

namespace {

// The glass once a whole render is on it: the display list held, so none is under way.
lcdprobe::Frame wholeFrame(sim::LcdController& lcd) {
  semTake(display_dl_sem, WAIT_FOREVER);
  lcdprobe::Frame f = lcdprobe::shown(lcd);
  semGive(display_dl_sem);
  return f;
}

PeakRig*& rig = peakRig();
int dispTask = 0;

double dbmToWatts(double dbm) { return std::pow(10.0, (dbm - 30.0) / 10.0); }

class FullTraceBenchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buildPeakRig();
    ASSERT_FALSE(HasFatalFailure());
    // The display task on the bench's LCD, started as the root and front-panel tasks start it.
    displayCycleTicks = 1;
    dispTask = taskSpawnFn("DISP", 160, 0, 9000, [] { display_process(); });
    ASSERT_NE(dispTask, ERROR);
    display_process_pid = dispTask;
    ASSERT_EQ(semTake(processReadySemaphore, 10 * sysClkRateGet()), OK);
    splashDispSyncSemaphore = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    displaySplashSyncTimeoutTicks = 20;
    display_struct* d = display_create(memMgrHandle);
    ASSERT_NE(d, nullptr);
    display = d;
    d->initialise(d);
    display_attachObservers();
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);

    // Channel A: a Pellin sensor in peak mode, triggered on its own pulses, continuous.
    writeState<int32_t>(IST_meas_freq, 0, nox_I32, 50000);
    writeEnum(IST_sense_lastPellinMode, 0, PEAK_MODE);
    writeEnum(IST_sense_sensorMode, 0, PEAK_MODE);
    writeEnum(IST_trig_source, 0, 0);
    writeEnum(IST_acquisitionMode, 0, 1);
    writeEnum(IST_trig_level_auto, 0, 0);
    writeState<double>(IST_trig_level, 0, nox_F64, 1e-6);
    writeState<double>(IST_trig_delay, 0, nox_F64, 0.0);
    writeState<double>(IST_trig_holdoff, 0, nox_F64, 0.0);
    writeState<double>(IST_sense_traceStart, 0, nox_F64, -2e-6);
    writeState<double>(IST_sense_traceLength, 0, nox_F64, 20e-6);
    writeEnum(IST_range_setting, 0, 0);
    sim::world::Input in;
    in.frequencyHz = 50e6;
    in.envelope = sim::world::makePulse(dbmToWatts(-10), 10e-6, 4e-6);
    rig->bay->setInput(0, in);
    rig->bay->setTemperature(0, 25.0 - 9000.0 / 250.0);
    rig->bay->plug(0, 0, sim::SensorFamily::Pellin);
    ASSERT_TRUE(eventually([] { return channelA->permanent_sensor_inst->type.load() == SENSOR_PELLIN; }, 10000));
    ASSERT_TRUE(eventually([] { return channelA->measMode.load() == PEAK_MODE; }, 10000));
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, CONTINUOUS_MODE_EVENT));
  }
  static void TearDownTestSuite() {
    lcdprobe::stopDisplay(dispTask);
    rig->bay->unplug(0);
    EXPECT_TRUE(eventually([] { return channelA->permanent_sensor_inst->kind.load() == SENSOR_KIND_NONE; }, 10000));
    eventSend(channelA->taskId.load(), PAUSE_EVENT);
    EXPECT_TRUE(eventually([] { return channelA->paused.load() == 1; }));
    semGive(channelA->pauseSem);
  }
};

TEST_F(FullTraceBenchTest, PulsedPeakChannelFillsTheFullWidthTrace) {
  fullTraceWnd* w = display->fullTraceWnd;
  ASSERT_NE(w, nullptr);
  // The front panel opens the window with the display task held still; the full-width menus take
  // the soft-key columns away.
  lcdprobe::holdDisplay(dispTask);
  sarvek_hide(fpWindows->softkeyColumn);
  sarvek_hide(fpWindows->initialSoftkeyColumn);
  w->open(w, 0);
  ASSERT_EQ(taskResume(dispTask), OK);
  // The trace acquisition set up again for the new geometry, as a change to the trace frame does.
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, TRIG_SETTINGS_EVENT));
  ASSERT_TRUE(eventually([] { return channelA->traceSignature.load() == 490; }, 10000))
      << "signature " << channelA->traceSignature.load();
  // A still trace: the channel paused, then the window updated once more from its buffer.
  eventSend(channelA->taskId.load(), PAUSE_EVENT);
  ASSERT_TRUE(eventually([] { return channelA->paused.load() == 1; }));
  // Window updates wait while a pop-up (a condition's note) is on the glass.
  ASSERT_TRUE(eventually([] { return !popUp_isShown(); }, 15000));
  eventSend(dispTask, TRACE_A_EVENT);
  lcdprobe::waitCycles(4);
  ASSERT_FALSE(popUp_isShown());
  std::vector<int32_t> trace(channelA->trace, channelA->trace + 320);
  const lcdprobe::Frame f = wholeFrame(*boardEnvironment().lcd);
  semGive(channelA->pauseSem);

  // A pulse: samples high over the pulse and low off it.
  const auto [low, high] = std::minmax_element(trace.begin(), trace.end());
  ASSERT_GT(*high - *low, 50) << "a pulse on the graph";
  const lcdprobe::Box g = lcdprobe::boxOf(w->view->graphWindow);
  const int bottom = g.y + g.h - 1;
  int checked = 0;
  for (int x = 1; x < 319; ++x) {
    // Flanks join two levels with a vertical run; the cursor lines cover their columns.
    if (std::abs(trace[x] - trace[x - 1]) > 1 || std::abs(trace[x + 1] - trace[x]) > 1) continue;
    if (x == w->view->cursors[0].x || x == w->view->cursors[1].x) continue;
    const int expected = bottom - static_cast<int>(std::lround(trace[x] * (g.h - 1.0) / g.h));
    int lowest = -1;
    for (int y = bottom; y >= g.y; --y)
      if (lcdprobe::at(f, g.x + x, y) == 5) {
        lowest = y;
        break;
      }
    EXPECT_NEAR(lowest, expected, 1) << "column " << x;
    ++checked;
  }
  EXPECT_GT(checked, 250);
  EXPECT_FALSE((dsNodePool[w->view->staleBox].flags & DsFlag::hidden) == 0) << "no re-capture notice";
  lcdprobe::holdDisplay(dispTask);
  w->close(w, 1);
  ASSERT_EQ(taskResume(dispTask), OK);
}

}  // namespace
