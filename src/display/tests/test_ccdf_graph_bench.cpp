// The CCDF marker window on the simulated bench with the display task running: a Quiggle on
// channel A measuring a noise-like envelope of 10 dB crest factor, free running in continuous
// acquisition; the curve on the glass stands at the pixel heights of the probabilities the
// channel's CCDF object returns, and the markers at the plot's ends read its first and last samples.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "sim/lcd/lcdController.h"
#include "sim/sensors/sensorBay.h"
#include "sim/world/envelope.h"
#include "src/display/ccdfctrlwnd.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/tests/lcd_probe.h"
#include "src/meas/ccdf.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/peak_rig.h"
#include "src/scpi/channel_events.h"

namespace {

TEST(CcdfGraphBench, ChannelCurveIsWhatTheCcdfObjectReturns) {
#if defined(__SANITIZE_THREAD__)
  // The Quiggle's connection zeroes it while the CCDF task's lookup reads the zeros (a known race
  // of the two tasks, skipped by the other Quiggle CCDF programs too).
  GTEST_SKIP() << "the CCDF lookup races the Quiggle zero";
#endif
  buildPeakRig(true);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  PeakRig* rig = peakRig();
  // The board environment's LCD, its display memory reported whole again, with the display task started as lcdprobe::startDisplay does.
  sim::LcdController* lcd = boardEnvironment().lcd;
  ASSERT_NE(nullptr, lcd);
  lcd->setReportedMemSize(sim::LCD_MEM_SIZE);
  displayCycleTicks = 2;
  const int dispTask = taskSpawnFn("DISP", 160, 0, 9000, [] { display_process(); });
  ASSERT_NE(ERROR, dispTask);
  display_process_pid = dispTask;
  ASSERT_EQ(OK, semTake(processReadySemaphore, 10 * sysClkRateGet()));
  splashDispSyncSemaphore = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  displaySplashSyncTimeoutTicks = 20;
  display = display_create(memMgrHandle);
  ASSERT_NE(nullptr, display);
  display->initialise(display);
  eventSend(dispTask, START_EVENT);
  lcdprobe::waitCycles(2);

  writeState<int32_t>(IST_meas_freq, 0, nox_I32, 50000);
  writeEnum(IST_sense_sensorMode, 0, PEAK_MODE);
  writeEnum(IST_trig_source, 0, 5);  // free running
  writeEnum(IST_acquisitionMode, 0, 2);
  writeEnum(IST_sense_speed, 0, 0);
  writeBool(IST_init_continuous, 0, true);
  writeState<double>(IST_sample_counts, 0, nox_F64, 1e8);
  sim::world::Input in;
  in.frequencyHz = 50e6;
  in.envelope = sim::world::makeNoise(1e-5, 10.0);
  rig->bay->setInput(0, in);
  rig->bay->plug(0, 0, sim::SensorFamily::Quiggle);
  ASSERT_TRUE(eventually([] { return channelA->permanent_sensor_inst->type.load() == SENSOR_QUIGGLE; }, 15000));
  ASSERT_TRUE(eventually([] { return channelA->measMode.load() == PEAK_MODE; }, 15000));
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, TRIG_SETTINGS_EVENT));
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, CONTINUOUS_MODE_EVENT));
  CCDFCtrl* ccdf = channelA->ccdfCtrl;
  ASSERT_NE(nullptr, ccdf);
  ccdf->enableCCDF(true);
  ASSERT_TRUE(ccdf->setSampleSize(100000000ull));
  ccdf->restartCCDF(true);
  ASSERT_TRUE(eventually([ccdf] { return ccdf->getProcState() == CCDF_CONTINUOUS_READY && ccdf->blocksDone.load() >= 1; },
                         30000));
  ASSERT_TRUE(channelHasCcdfTrace(0));

  MarkerCCDFWnd* mw = display->ccdfMarkerWnd;
  ASSERT_NE(nullptr, mw);
  mw->show(mw, display->ccdfFullWnd, 0);
  ASSERT_EQ(1, mw->isTraceShown(mw, CCDF_KIND_A));
  mw->setActiveMarker(mw, 0);
  // Held between two captures, so the display and the test see the same statistics.
  eventSend(channelA->taskId.load(), PAUSE_EVENT);
  ASSERT_TRUE(eventually([] { return channelA->paused.load() == 1; }));
  std::vector<float> live(CCDF_MARKER_POINTS + 1);
  ASSERT_TRUE(ccdf->genCCDFTraceData(false, live.data(), CCDF_MARKER_POINTS + 1, 50.0f));
  lcdprobe::waitCycles(4);
  // A 10 dB crest factor: the curve falls from the top through the decades well inside the plot.
  EXPECT_GT(live[0], 10.0f);
  EXPECT_LT(live[60], 0.01f);
  // The Y graph the display task drew holds the pixel height of each probability.
  for (int i = 0; i < CCDF_MARKER_POINTS; ++i)
    EXPECT_EQ(ccdf_heightOf(live[i], CCDF_MARKER_POINTS), ccdf_heights(CCDF_KIND_A)[i]) << i;
  EXPECT_EQ(static_cast<int>(20 * std::log10(live[0]) + 80), ccdf_heights(CCDF_KIND_A)[0]);
  // On the glass each column of the plot shows the curve in channel A's pen (5) at that height
  // above the plot's bottom row.
  const lcdprobe::Frame f = lcdprobe::shown(*lcd);
  const lcdprobe::Box plot = lcdprobe::boxOf(mw->graph->p.plot);
  int matched = 0, drawn = 0;
  for (int i = 8; i < CCDF_MARKER_POINTS; ++i) {  // past the marker's label
    const int h = ccdf_heightOf(live[i], CCDF_MARKER_POINTS);
    if (h <= 2 || h >= 118) continue;  // the plot's edges
    ++drawn;
    const int row = plot.y + plot.h - 1 - h;
    for (int dy = -1; dy <= 1; ++dy)
      if (lcdprobe::at(f, plot.x + i, row + dy) == 5) {
        ++matched;
        break;
      }
  }
  EXPECT_GT(drawn, 20);
  EXPECT_GE(matched, drawn - 3) << "of " << drawn;

  // The marker at either end reads the first and the last sample.
  struct Case {
    int key;
    int16_t x;
    int sample;
  } cases[] = {{CCDF_KEY_LEFT, -3, 0}, {CCDF_KEY_RIGHT, 196, 199}};
  for (const Case& c : cases) {
    for (int i = 0; i < 60; ++i) mw->moveActiveMarker(mw, c.key, 1);
    EXPECT_EQ(c.x, readState<int16_t>(IST_ccdfExpMarker1_Xpos, 0, nox_I16, 0));
    lcdprobe::waitCycles(3);
    float power = 0, prob = 0;
    ccdf_markerReading(false, 0, &power, &prob);
    EXPECT_FLOAT_EQ(c.sample * 0.25f, power);
    EXPECT_FLOAT_EQ(live[c.sample], prob) << c.sample;
  }
  // By probability on the channel: the pixel of the power where the CCDF falls to 1 %, less 3.
  float at1 = 0;
  ASSERT_TRUE(ccdf->getPowerMeasurement(false, 1.0f, &at1));
  mw->setMarkerByProbability(mw, 1.0f, 0);
  EXPECT_EQ(static_cast<int>(std::floor(at1 / 0.25f)) - 3, readState<int16_t>(IST_ccdfExpMarker1_Xpos, 0, nox_I16, 0));

  // A reference stored at 20 dB full scale and shown at 50 dB: the samples below its peak are
  // interpolated from it (exactly at its own sample positions), the rest lie at height 0.
  writeBool(IST_ref_trace_status, 0, false);
  writeState<double>(IST_CCDFtraceCtrl_scalediv, 0, nox_F64, 0.02);
  mw->setFullScale(mw, display->ccdfFullWnd, 1);
  std::vector<float> at20(CCDF_REF_POINTS);
  ASSERT_TRUE(ccdf->genCCDFTraceData(false, at20.data(), CCDF_REF_POINTS, 20.0f));
  ASSERT_EQ(1, mw->storeReference(mw, 0));
  EXPECT_TRUE(readBool(IST_ref_trace_status, 0));
  const savedReferenceTrace ref = mw->getSavedReference(mw);
  EXPECT_EQ(20.0f, ref.span);
  EXPECT_EQ(at20, std::vector<float>(ref.probabilities, ref.probabilities + CCDF_REF_POINTS));
  writeState<double>(IST_CCDFtraceCtrl_scalediv, 0, nox_F64, 0.05);
  mw->setFullScale(mw, display->ccdfFullWnd, 1);
  mw->toggleTrace(mw, CCDF_KIND_REF);
  ASSERT_EQ(1, mw->isTraceShown(mw, CCDF_KIND_REF));
  lcdprobe::waitCycles(4);
  const float peakDb = ref.peak - ref.average;
  ASSERT_GT(peakDb, 3.0f);
  ASSERT_LT(peakDb, 19.0f);
  const float* rp = ccdf_probabilities(CCDF_KIND_REF);
  const int32_t* rh = ccdf_heights(CCDF_KIND_REF);
  for (int i = 0; i < CCDF_MARKER_POINTS; ++i) {
    const float db = i * 0.25f;
    if (db > peakDb + 0.05f) {
      EXPECT_EQ(0.0f, rp[i]) << i;
      EXPECT_EQ(0, rh[i]) << i;
    }
  }
  // Plot sample 4 (1 dB) is reference sample 25 (25 x 20 / 500 dB).
  EXPECT_NEAR(ref.probabilities[25], rp[4], 1e-3 * ref.probabilities[25]);
  EXPECT_GT(rp[4], 0.0f);
  semGive(channelA->pauseSem);
  mw->hide(mw, 0);
  ccdf->disableCCDF();
  int task = dispTask;
  lcdprobe::stopDisplay(task);
  rig->bay->unplug(0);
  EXPECT_TRUE(eventually([] { return channelA->permanent_sensor_inst->kind.load() == SENSOR_KIND_NONE; }, 10000));
}

}  // namespace
