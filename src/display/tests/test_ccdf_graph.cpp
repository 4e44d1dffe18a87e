// The CCDF marker window and the full-screen CCDF graph with the display task running on the
// simulated LCD: the Gaussian curve and its pixel heights, marker clamping and read-outs off the
// glass, the reference toggle without a saved reference, markers moving to the next trace when
// theirs goes off, and the marker positions carried between the two windows. Both channels
// carry a Quiggle record set by hand, in continuous acquisition, without boards (no CCDF data).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "sim/lcd/lcdController.h"
#include "src/display/ccdf_windows.h"
#include "src/display/ccdfctrlwnd.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/display.h"
#include "src/display/tests/lcd_probe.h"
#include "src/display/wndformat.h"
#include "src/meas/ccdf_window_calls.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/meas_env.h"

namespace {

sim::LcdController* lcd = nullptr;
int dispTask = 0;

uint32_t kindOf(const ccdfPlot* p, int m) { return __atomic_load_n(&p->marker[m].kind, __ATOMIC_ACQUIRE); }

class CcdfGraphTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(true);
    ASSERT_FALSE(HasFatalFailure());
    displayCycleTicks = 1;
    lcdprobe::startDisplay(lcd, dispTask, 20);
    ASSERT_FALSE(HasFatalFailure());
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);
    for (int c = 0; c < 2; ++c) {
      sensor* s = channels[c]->sensorRecord;
      s->setDetection(s, SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, 0);
      writeEnum(IST_acquisitionMode, c, 2);
      writeEnum(IST_sense_speed, c, 0);
    }
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }

  void SetUp() override {
    ASSERT_NE(display, nullptr);
    mw = display->ccdfMarkerWnd;
    fw = display->ccdfFullWnd;
    ASSERT_NE(mw, nullptr);
    ASSERT_NE(fw, nullptr);
    writeBool(IST_ref_trace_status, 0, false);
    fw->hide(fw, 0);
    mw->resetCcdfDisplay(mw, fw);
    mw->show(mw, fw, 0);
    mw->setActiveMarker(mw, 0);
  }
  void TearDown() override {
    mw->hide(mw, 0);
    fw->hide(fw, 0);
  }

  static lcdprobe::Frame glass() {
    lcdprobe::waitCycles(3);
    return lcdprobe::shown(*lcd);
  }
  static bool shows(const lcdprobe::Frame& f, INT16 window, const char* text) {
    return lcdprobe::shows(f, lcdprobe::boxOf(window), text, 2, 1);
  }

  MarkerCCDFWnd* mw = nullptr;
  FullGraphCCDFWnd* fw = nullptr;
};

TEST_F(CcdfGraphTest, PixelHeightsStayOnThePlot) {
  EXPECT_EQ(0, ccdf_heightOf(0.0f, CCDF_MARKER_POINTS));
  EXPECT_EQ(120, ccdf_heightOf(100.0f, CCDF_MARKER_POINTS));
  EXPECT_EQ(180, ccdf_heightOf(100.0f, CCDF_FULL_POINTS));
  EXPECT_EQ(120, ccdf_heightOf(1.0f, CCDF_FULL_POINTS));
  EXPECT_EQ(100, ccdf_heightOf(10.0f, CCDF_MARKER_POINTS));
  EXPECT_EQ(120, ccdf_heightOf(1000.0f, CCDF_MARKER_POINTS));  // never above the top edge
  // Below the bottom decade, or an underflow, draws at the bottom edge.
  EXPECT_EQ(0, ccdf_heightOf(1e-30f, CCDF_MARKER_POINTS));
  EXPECT_EQ(0, fw->visible);
  EXPECT_EQ(1, mw->visible);
  EXPECT_EQ(50.0f, ccdf_fullScale());
}

// The Gaussian at 0 dB is 100 / e; at 10 dB 100 e^-10; its heights follow 20 pixels a decade and
// the underflowing right end lies at height 0. Markers clamp at -3 and 196 and read samples 0
// and 199 (49.75 dB at 50 dB full scale).
TEST_F(CcdfGraphTest, GaussianCurveAndMarkerEndsReadTheirSamples) {
  mw->toggleTrace(mw, CCDF_KIND_GAUSS);
  ASSERT_EQ(1, mw->isTraceShown(mw, CCDF_KIND_GAUSS));
  EXPECT_TRUE(readBool(IST_gauss_trace_state, 0));
  mw->setActiveMarkerTrace(mw, CCDF_KIND_GAUSS);
  lcdprobe::waitCycles(3);
  const float* g = ccdf_probabilities(CCDF_KIND_GAUSS);
  const int32_t* h = ccdf_heights(CCDF_KIND_GAUSS);
  EXPECT_NEAR(36.7879, g[0], 1e-3);
  EXPECT_NEAR(100.0 * std::exp(-10.0), g[40], 1e-6);  // 40 x 0.25 dB
  EXPECT_EQ(static_cast<int>(20 * std::log10(36.7879) + 80), h[0]);
  EXPECT_EQ(static_cast<int>(20 * std::log10(100.0 * std::exp(-10.0)) + 80), h[40]);
  EXPECT_EQ(0.0f, g[199]);
  EXPECT_EQ(0, h[199]);
  // On the glass each column of the plot shows the curve in the Gaussian's pen (6) at its height
  // above the plot's bottom row.
  {
    const lcdprobe::Frame f = glass();
    const lcdprobe::Box plot = lcdprobe::boxOf(mw->graph->p.plot);
    int drawn = 0, matched = 0;
    for (int i = 0; i < CCDF_MARKER_POINTS; ++i) {
      if (h[i] <= 2 || h[i] >= 118 || i < 8) continue;  // the frame edges, the marker's label
      ++drawn;
      const int row = plot.y + plot.h - 1 - h[i];
      for (int dy = -1; dy <= 1; ++dy)
        if (lcdprobe::at(f, plot.x + i, row + dy) == 6) {
          ++matched;
          break;
        }
    }
    EXPECT_GT(drawn, 30);
    EXPECT_GE(matched, drawn - 3) << "of " << drawn;
  }

  struct Case {
    int key, presses;
    int16_t x;
    const char* power;
    const char* probability;
  } cases[] = {{CCDF_KEY_LEFT, 60, -3, "0.00dB", "36.7879%"},
               {CCDF_KEY_RIGHT, 60, 196, "49.75dB", "0.0000%"},
               {CCDF_KEY_LEFT, 1, 195, "49.50dB", "0.0000%"}};
  for (const Case& c : cases) {
    for (int i = 0; i < c.presses; ++i) mw->moveActiveMarker(mw, c.key, 1 - (c.presses == 1));
    EXPECT_EQ(c.x, readState<int16_t>(IST_ccdfExpMarker1_Xpos, 0, nox_I16, 0)) << c.power;
    float power = 0, prob = 0;
    ccdf_markerReading(false, 0, &power, &prob);
    EXPECT_FLOAT_EQ(50.0f / 200 * (c.x + 3), power);
    EXPECT_FLOAT_EQ(g[c.x + 3], prob);
    const lcdprobe::Frame f = glass();
    EXPECT_TRUE(shows(f, mw->window, c.power)) << c.power;
    EXPECT_TRUE(shows(f, mw->window, c.probability)) << c.probability;
  }
  // On the Gaussian the statistics show dashes under the Gaussian's labels.
  const lcdprobe::Frame f = glass();
  EXPECT_TRUE(shows(f, mw->window, "Avg(G):"));
  EXPECT_TRUE(shows(f, mw->window, "---"));
}

// Setting a marker by probability: 100 % puts it on sample 0, a probability below the whole
// curve walks past every sample to the right end.
TEST_F(CcdfGraphTest, MarkerByProbabilityOnTheGaussian) {
  mw->toggleTrace(mw, CCDF_KIND_GAUSS);
  mw->setActiveMarkerTrace(mw, CCDF_KIND_GAUSS);
  lcdprobe::waitCycles(3);
  mw->setMarkerByProbability(mw, 100.0f, 0);
  EXPECT_EQ(-3, readState<int16_t>(IST_ccdfExpMarker1_Xpos, 0, nox_I16, 0));
  mw->setMarkerByProbability(mw, 1.0f, 0);
  // 1 % lies between 6.6 and 6.7 dB: the first sample at or below it is 27 (6.75 dB).
  const float* g = ccdf_probabilities(CCDF_KIND_GAUSS);
  const int16_t x = readState<int16_t>(IST_ccdfExpMarker1_Xpos, 0, nox_I16, 0);
  EXPECT_LE(g[x + 3], 1.0f);
  EXPECT_GT(g[x + 2], 1.0f);
  mw->setMarkerByProbability(mw, -1.0f, 0);
  EXPECT_EQ(196, readState<int16_t>(IST_ccdfExpMarker1_Xpos, 0, nox_I16, 0));
}

// Without a saved reference the toggle shows its pop-up for 200 ticks and leaves the reference
// off.
TEST_F(CcdfGraphTest, ReferenceToggleWithoutSavedReferenceShowsThePopUpAndStaysOff) {
  std::atomic<int> done{0};
  const int start = static_cast<int>(tickGet());
  const int t = taskSpawnFn("tRefToggle", 120, 0, 64000, [this, &done] {
    mw->toggleTrace(mw, CCDF_KIND_REF);
    done = 1;
  });
  ASSERT_NE(ERROR, t);
  bool seen = false;
  for (int i = 0; i < 300 && !done; ++i) {
    seen = seen || popUp_isShown();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(taskWaitEnd(t, 5 * sysClkRateGet()) == OK || done);
  const int elapsed = static_cast<int>(tickGet()) - start;
  EXPECT_TRUE(seen);
  EXPECT_GE(elapsed, 200);
  EXPECT_EQ(0, mw->isTraceShown(mw, CCDF_KIND_REF));
  EXPECT_FALSE(readBool(IST_ref_trace_state, 0));
  for (int i = 0; i < 200 && popUp_isShown(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(popUp_isShown());
}

// A marker whose trace goes off takes the first remaining one in the order A, B, reference,
// Gaussian; with none left it has no trace and its read-outs show dashes.
TEST_F(CcdfGraphTest, MarkerOfATraceSwitchedOffMovesToTheNextInOrder) {
  writeBool(IST_ref_trace_status, 0, true);  // an empty saved reference
  mw->toggleTrace(mw, CCDF_KIND_GAUSS);
  mw->toggleTrace(mw, CCDF_KIND_REF);
  ASSERT_EQ(1, mw->isTraceShown(mw, CCDF_KIND_A));
  ASSERT_EQ(1, mw->isTraceShown(mw, CCDF_KIND_B));
  ASSERT_EQ(1, mw->isTraceShown(mw, CCDF_KIND_REF));
  const ccdfPlot* p = &mw->graph->p;
  ASSERT_EQ(static_cast<uint32_t>(CCDF_KIND_A), kindOf(p, 0));
  struct Case {
    uint32_t off;
    uint32_t next;
    const char* label;
  } cases[] = {{CCDF_KIND_A, CCDF_KIND_B, "Avg(B):"},
               {CCDF_KIND_B, CCDF_KIND_REF, "Avg(R):"},
               {CCDF_KIND_REF, CCDF_KIND_GAUSS, "Avg(G):"},
               {CCDF_KIND_GAUSS, CCDF_KIND_NONE, "Avg:"}};
  for (const Case& c : cases) {
    mw->toggleTrace(mw, c.off);
    EXPECT_EQ(0, mw->isTraceShown(mw, c.off)) << c.off;
    EXPECT_EQ(c.next, kindOf(p, 0)) << c.off;
    EXPECT_EQ(c.next, kindOf(p, 1)) << c.off;
    EXPECT_TRUE(shows(glass(), mw->window, c.label)) << c.label;
  }
  const lcdprobe::Frame f = glass();
  EXPECT_TRUE(shows(f, mw->window, "---"));
  EXPECT_FALSE(shows(f, mw->window, "00.00dB"));
  EXPECT_FALSE(readBool(IST_ccdf_chan_trace_status, 0));
  EXPECT_FALSE(readBool(IST_ccdf_chan_trace_status, 1));
}

// On the full graph x = 100 reads 103 x 50 / 290 dB; back in the marker window after the move it
// stands at 68 and reads 71 x 50 / 200 dB. x = 286 points at the last sample.
TEST_F(CcdfGraphTest, FullGraphMarkerPositionsCarryOverToTheMarkerWindow) {
  mw->toggleTrace(mw, CCDF_KIND_GAUSS);
  mw->setActiveMarkerTrace(mw, CCDF_KIND_GAUSS);
  mw->hide(mw, 0);
  fw->show(fw, mw, fpWindows, 0);
  ASSERT_EQ(1, fw->visible);
  EXPECT_EQ(static_cast<uint32_t>(CCDF_KIND_GAUSS), kindOf(&fw->p, 0));
  writeState<int16_t>(IST_ccdfFullMarker1_Xpos, 0, nox_I16, 101);
  fw->moveActiveMarker(fw, CCDF_KEY_LEFT, 0);
  EXPECT_EQ(100, readState<int16_t>(IST_ccdfFullMarker1_Xpos, 0, nox_I16, 0));
  lcdprobe::waitCycles(3);
  float power = 0, prob = 0;
  ccdf_markerReading(true, 0, &power, &prob);
  EXPECT_NEAR(17.76, power, 0.005);
  EXPECT_TRUE(shows(glass(), fw->window, "17.76dB"));
  fw->hide(fw, 0);
  mw->show(mw, fw, 0);
  EXPECT_EQ(68, readState<int16_t>(IST_ccdfExpMarker1_Xpos, 0, nox_I16, 0));
  EXPECT_EQ(1, mw->isTraceShown(mw, CCDF_KIND_GAUSS));
  lcdprobe::waitCycles(3);
  ccdf_markerReading(false, 0, &power, &prob);
  EXPECT_FLOAT_EQ(17.75f, power);
  EXPECT_TRUE(shows(glass(), mw->window, "17.75dB"));
  // The full graph's right end.
  mw->hide(mw, 0);
  fw->show(fw, mw, fpWindows, 0);
  for (int i = 0; i < 70; ++i) fw->moveActiveMarker(fw, CCDF_KEY_RIGHT, 1);
  EXPECT_EQ(286, readState<int16_t>(IST_ccdfFullMarker1_Xpos, 0, nox_I16, 0));
  ccdf_markerReading(true, 0, &power, &prob);
  EXPECT_FLOAT_EQ(289 * 50.0f / 290, power);
}

// The CCDF graph window format opens the marker window on the upper frame's trace channel.
TEST_F(CcdfGraphTest, GraphWindowFormatOpensTheMarkerWindow) {
  mw->hide(mw, 0);
  ASSERT_EQ(0, mw->visible);
  fpWindows->traceFeed[0] = 1;
  display_setWindowFormat(0, 6);
  EXPECT_EQ(1, mw->visible);
  EXPECT_EQ(1u, mw->graph->p.channel);
  EXPECT_EQ(1, display->smallPanelOpen);
  EXPECT_EQ(1, mw->isTraceShown(mw, CCDF_KIND_A));
  EXPECT_EQ(1, mw->isTraceShown(mw, CCDF_KIND_B));
  mw->hide(mw, 0);
  display->smallPanelOpen = 0;
  fpWindows->traceFeed[0] = 0;
  display_restoreMeasurementWindows();
}

// Another window format for the frame closes the marker window and lays the frame out in it.
TEST_F(CcdfGraphTest, AnotherWindowFormatClosesTheMarkerWindow) {
  mw->hide(mw, 0);
  display->smallPanelOpen = 0;
  display_restoreMeasurementWindows();
  display_setWindowFormat(0, 6);
  ASSERT_EQ(1, mw->visible);
  ASSERT_EQ(1, display->smallPanelOpen);
  display_setWindowFormat(0, 0);
  EXPECT_EQ(0, mw->visible);
  EXPECT_EQ(0, display->smallPanelOpen);
  EXPECT_EQ(1, fpWindows->measWindowsShown);
  EXPECT_EQ(0, fpWindows->windowFormat[0]);
  EXPECT_EQ(0, readEnum(IST_disp_wind_form, 0));
  EXPECT_EQ(display->numWnd[0], display->measWnd[fpWindows->selectedMeas[0]]);
  EXPECT_EQ(0, readEnum(IST_displayFormat, 0));
}

// The full-screen format opens the marker window out into the full CCDF graph on the same
// channel; the expanded format brings the marker window back beside the measurement windows.
TEST_F(CcdfGraphTest, FullAndExpandedFormatsSwapTheMarkerWindowAndTheFullGraph) {
  FullGraphCCDFWnd* full = display->ccdfFullWnd;
  mw->hide(mw, 0);
  display->smallPanelOpen = 0;
  display_restoreMeasurementWindows();
  fpWindows->traceFeed[0] = 1;
  display_setWindowFormat(0, 6);
  ASSERT_EQ(1, mw->visible);
  display_setDisplayFormat(2);
  EXPECT_EQ(0, mw->visible);
  EXPECT_EQ(1, full->visible);
  EXPECT_EQ(0, display->smallPanelOpen);
  EXPECT_EQ(1, display->fullWidthOpen);
  EXPECT_EQ(2, readEnum(IST_displayFormat, 0));
  display_setDisplayFormat(1);
  EXPECT_EQ(1, mw->visible);
  EXPECT_EQ(0, full->visible);
  EXPECT_EQ(1, display->smallPanelOpen);
  EXPECT_EQ(0, display->fullWidthOpen);
  EXPECT_EQ(1, readEnum(IST_displayFormat, 0));
  display_setWindowFormat(0, 0);
  EXPECT_EQ(0, mw->visible);
  fpWindows->traceFeed[0] = 0;
}

// The run/stop symbol follows the run state on both windows and in the state.
TEST_F(CcdfGraphTest, RunStopFollowsTheRunState) {
  mw->setRunStop(mw, 0);
  EXPECT_EQ(0, readEnum(IST_CCDF_runStop, 0));
  EXPECT_EQ(0u, ccdf_runState());
  mw->setRunStop(mw, 1);
  EXPECT_EQ(1, readEnum(IST_CCDF_runStop, 0));
  // Stopped with one channel trace shown.
  mw->toggleTrace(mw, CCDF_KIND_B);
  mw->runStateChanged(mw, 0, 0);
  EXPECT_EQ(0, readEnum(IST_CCDF_runStop, 0));
  mw->runStateChanged(mw, 0, 1);
  EXPECT_EQ(1, readEnum(IST_CCDF_runStop, 0));
}

// The windows' calls the SCPI handlers and the front panel make reach the windows: shown flags,
// curves, the selected marker and its curve, the marker moves and read-outs, the X scale.
TEST_F(CcdfGraphTest, CallsOfTheOtherTasksReachTheWindows) {
  EXPECT_TRUE(ccdfMarkerWindow_shown());
  EXPECT_FALSE(ccdfGraphWindow_shown());
  ccdfMarkerWindow_toggleCurve(CCDF_KIND_GAUSS);
  EXPECT_EQ(1, mw->isTraceShown(mw, CCDF_KIND_GAUSS));
  EXPECT_TRUE(ccdfMarkerWindow_isCurveShown(CCDF_KIND_GAUSS));
  EXPECT_FALSE(ccdfMarkerWindow_isCurveShown(CCDF_KIND_REF));
  EXPECT_FALSE(ccdfMarkerWindow_isCurveShown(4));
  ccdfMarkerWindow_selectMarker(1);
  EXPECT_EQ(1, ccdfMarkerWindow_selectedMarker());
  ccdfMarkerWindow_selectMarker(2);  // no such marker: the selection stays
  EXPECT_EQ(1, ccdfMarkerWindow_selectedMarker());
  // Code built with the channels reaches the window through the calls the display installed
  // with its windows.
  ccdfWindowCalls_selectMarker(0);
  EXPECT_EQ(0, ccdfMarkerWindow_selectedMarker());
  ccdfWindowCalls_selectMarker(1);
  EXPECT_EQ(1, ccdfMarkerWindow_selectedMarker());
  ccdfMarkerWindow_putSelectedMarkerOnCurve(CCDF_KIND_GAUSS);
  EXPECT_EQ(static_cast<uint32_t>(CCDF_KIND_GAUSS), kindOf(&mw->graph->p, 1));
  EXPECT_EQ(static_cast<uint32_t>(CCDF_KIND_A), kindOf(&mw->graph->p, 0));
  lcdprobe::waitCycles(3);
  // The marker X command: the position in the state, then a left move from it.
  writeState<int16_t>(IST_ccdfExpMarker2_Xpos, 0, nox_I16, 40);
  ccdfWindows_moveSelectedMarker(false, CCDF_KEY_LEFT);
  EXPECT_EQ(39, readState<int16_t>(IST_ccdfExpMarker2_Xpos, 0, nox_I16, 0));
  const CcdfMarkerReadings k = ccdfWindows_markers(false);
  EXPECT_FLOAT_EQ(42 * 0.25f, k.x[1]);
  EXPECT_FLOAT_EQ(ccdf_probabilities(CCDF_KIND_GAUSS)[42], k.y[1]);
  EXPECT_EQ(39, k.column[1]);
  ccdfWindows_setMarkerY(false, 1, 100.0f);
  EXPECT_EQ(-3, readState<int16_t>(IST_ccdfExpMarker2_Xpos, 0, nox_I16, 0));
  // The full scale from the state, and back into it.
  writeState<double>(IST_CCDFtraceCtrl_scalediv, 0, nox_F64, 0.02);
  ccdfMarkerWindow_setXScale(1);
  EXPECT_EQ(20.0f, ccdf_fullScale());
  EXPECT_TRUE(lcdprobe::shows(glass(), lcdprobe::boxOf(mw->window), "20.00dB", 13, 1));
  writeState<double>(IST_CCDFtraceCtrl_scalediv, 0, nox_F64, 0.03);
  ccdfMarkerWindow_setXScale(0);
  EXPECT_DOUBLE_EQ(0.02, readState<double>(IST_CCDFtraceCtrl_scalediv, 0, nox_F64, 0.0));
  writeState<double>(IST_CCDFtraceCtrl_scalediv, 0, nox_F64, 0.04);
  ccdfWindowCalls_setXScale(1);
  EXPECT_EQ(40.0f, ccdf_fullScale());
  ccdfMarkerWindow_selectMarker(0);
}

// The full graph shown: the selection reaches it too, and the marker calls for the graph act on
// its markers, not the marker window's.
TEST_F(CcdfGraphTest, GraphMarkerCallsActOnTheFullGraph) {
  mw->toggleTrace(mw, CCDF_KIND_GAUSS);
  mw->setActiveMarkerTrace(mw, CCDF_KIND_GAUSS);
  mw->hide(mw, 0);
  fw->show(fw, mw, fpWindows, 0);
  ASSERT_TRUE(ccdfGraphWindow_shown());
  EXPECT_FALSE(ccdfMarkerWindow_shown());
  ccdfMarkerWindow_selectMarker(1);
  EXPECT_EQ(1u, __atomic_load_n(&fw->p.active, __ATOMIC_ACQUIRE));
  ccdfMarkerWindow_selectMarker(0);
  EXPECT_EQ(0u, __atomic_load_n(&fw->p.active, __ATOMIC_ACQUIRE));
  const int16_t windowX = readState<int16_t>(IST_ccdfExpMarker1_Xpos, 0, nox_I16, 0);
  writeState<int16_t>(IST_ccdfFullMarker1_Xpos, 0, nox_I16, 101);
  ccdfWindows_moveSelectedMarker(true, CCDF_KEY_LEFT);
  EXPECT_EQ(100, readState<int16_t>(IST_ccdfFullMarker1_Xpos, 0, nox_I16, 0));
  EXPECT_EQ(windowX, readState<int16_t>(IST_ccdfExpMarker1_Xpos, 0, nox_I16, 0));
  const CcdfMarkerReadings k = ccdfWindows_markers(true);
  EXPECT_EQ(100, k.column[0]);
  EXPECT_NEAR(17.76, k.x[0], 0.005);
  ccdfWindows_setMarkerY(true, 0, 100.0f);
  EXPECT_EQ(-3, readState<int16_t>(IST_ccdfFullMarker1_Xpos, 0, nox_I16, 0));
  EXPECT_EQ(windowX, readState<int16_t>(IST_ccdfExpMarker1_Xpos, 0, nox_I16, 0));
}

// A newly connected channel's curve comes on in the marker window while it is shown, and in the
// full graph, which keeps it for its next opening; a marker window that is not shown is left alone.
TEST_F(CcdfGraphTest, AConnectedChannelsCurveComesOnInTheShownMarkerWindowAndInTheFullGraph) {
  mw->toggleTrace(mw, CCDF_KIND_B);
  ASSERT_EQ(0, mw->isTraceShown(mw, CCDF_KIND_B));
  fw->shownBits = 0;
  displayPort_ccdfChannelTraceOn(1);
  EXPECT_EQ(1, mw->isTraceShown(mw, CCDF_KIND_B));
  EXPECT_TRUE(readBool(IST_ccdf_chan_trace_status, 1));
  EXPECT_EQ(2u, fw->shownBits & 3u) << "the full graph shows B when it opens";

  mw->toggleTrace(mw, CCDF_KIND_B);
  mw->hide(mw, 0);
  fw->shownBits = 0;
  displayPort_ccdfChannelTraceOn(1);
  EXPECT_EQ(0, mw->isTraceShown(mw, CCDF_KIND_B)) << "the hidden marker window";
  EXPECT_EQ(2u, fw->shownBits & 3u);
}

// Storing a reference needs the channel's CCDF trace: these channels have no board, so nothing is
// kept and the saved record stays as it was.
TEST_F(CcdfGraphTest, StoringAReferenceWithoutTraceKeepsNothing) {
  const savedReferenceTrace before = ccdfMarkerWindow_reference();
  EXPECT_FALSE(ccdfMarkerWindow_storeReference(0));
  EXPECT_FALSE(ccdfMarkerWindow_storeReference(2));
  EXPECT_FALSE(readBool(IST_ref_trace_status, 0));
  const savedReferenceTrace after = ccdfMarkerWindow_reference();
  EXPECT_EQ(before.span, after.span);
  EXPECT_EQ(before.peak, after.peak);
}

}  // namespace
