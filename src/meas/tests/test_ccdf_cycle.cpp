// The CCDF engine in the closed loop: a Pellin sensor on the simulated bench, zeroed, measuring a
// noise-like envelope, channel A in free-running peak mode (its task fetching and merging each
// capture, its held maxima choosing the range), the simulated board capturing in real time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/sysLib.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "sim/dap/dapBench.h"
#include "sim/host/hostBoardIic.h"
#include "sim/host/hostDmaController.h"
#include "sim/motherboard/peakPath.h"
#include "sim/sensors/sensorBay.h"
#include "sim/world/envelope.h"
#include "sim/world/world.h"
#include "src/hardware/LatchManager.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/tests/dap_fixture.h"
#include "src/hardware/tests/log_capture.h"
#include "src/meas/ccdf.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/board_env.h"
#include "src/scpi/channel_events.h"

namespace {

double dbmToWatts(double dbm) { return std::pow(10.0, (dbm - 30.0) / 10.0); }

struct Rig {
  sim::HostBoardIic hostBoard{sim::HostBoardIic::Settings{}};
  sim::HostDmaController dma;
  std::unique_ptr<sim::DapBench> bench;
  LatchManager latches;
  std::unique_ptr<DAPAssembly> assembly[2];
  std::unique_ptr<DAPAssemblyCtrl> ctrl[2];
  sim::world::World* world = nullptr;
  sim::SensorBay* bay = nullptr;
};

// Both boards before the channels, then the sensor bay whose channel signals are the boards'
// peak faces, each read through the motherboard's peak path (offset and calibration DACs, two
// gain stages) as the meter's own boards read them. Never freed: the tasks run until the
// program ends.
Rig* rig = nullptr;
void buildRig() {
  if (rig != nullptr) return;
  measTestEnvironment(false);
  rig = new Rig;
  sysClockConfigSet(SysClockConfig{});
  ASSERT_EQ(OK, rig->hostBoard.map());
  ASSERT_EQ(0, iicLibInit());
  ASSERT_EQ(0, eepromLibInit());
  ASSERT_EQ(0, sysIICInit());
  ASSERT_EQ(OK, rig->dma.claim());
  rig->bench = sim::dapAttach(dapTestSettings());
  ASSERT_NE(nullptr, rig->bench);
  for (int i = 0; i < 2; ++i) {
    rig->assembly[i] = std::make_unique<DAPAssembly>(&rig->latches, i);
    rig->ctrl[i] = std::make_unique<DAPAssemblyCtrl>(rig->assembly[i].get());
    ASSERT_TRUE(rig->ctrl[i]->PreInitialise());
    ASSERT_TRUE(rig->assembly[i]->EnableInterrupt());
    ASSERT_TRUE(rig->ctrl[i]->PostInitialise());
  }
  BoardEnv& env = boardEnvironment();
  rig->world = new sim::world::World;
  rig->bay = new sim::SensorBay(*env.fpga, *rig->world);
  for (int i = 0; i < 2; ++i) {
    rig->bench->board(i)->dsp().setSignal(&rig->bay->signal(i));
    rig->bench->board(i)->dsp().setFrontEnd(new sim::MotherboardPeakPath(*env.fpga, i));
  }
}

sim::DapDsp& dsp() { return rig->bench->board(0)->dsp(); }
CCDFCtrl* ccdf() { return channelA->ccdfCtrl; }

// The power `share` of the time exceeds, by bisection on the envelope's own distribution.
double exceededBy(const sim::world::Envelope& e, double share) {
  double lo = 0.0, hi = e.peakPower();
  for (int i = 0; i < 80; ++i) {
    const double mid = 0.5 * (lo + hi);
    (e.fractionAbove(mid) > share ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

class CcdfCycleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buildRig();
    ASSERT_FALSE(HasFatalFailure());
    writeState<int32_t>(IST_meas_freq, 0, nox_I32, 50000);
    writeEnum(IST_sense_lastPellinMode, 0, PEAK_MODE);
    writeEnum(IST_sense_sensorMode, 0, PEAK_MODE);
    writeEnum(IST_trig_source, 0, 5);  // IMMediate: free running
    writeEnum(IST_acquisitionMode, 0, 2);
    writeEnum(IST_range_setting, 0, 0);
    // Plugged without power: the connection measures the peak path's gain ratio, then a zero
    // sets the offset DACs and the peak zeros of both gain stages.
    setInput(sim::world::makeCw(0.0));
    rig->bay->setTemperature(0, 25.0 - 9000.0 / 250.0);
    rig->bay->plug(0, 0, sim::SensorFamily::Pellin);
    ASSERT_TRUE(eventually([] { return channelA->permanent_sensor_inst->type.load() == SENSOR_PELLIN; }, 10000));
    ASSERT_TRUE(eventually([] { return channelA->measMode.load() == PEAK_MODE; }, 10000));
    while (semTake(channelA->zeroCalDoneSem, NO_WAIT) == OK) {
    }
    channelA->zeroCalCommand = 0;
    channelA->zeroing = 1;
    eventSend(channelA->taskId.load(), ZERO_AND_CAL_EVENT);
    ASSERT_EQ(semTake(channelA->zeroCalDoneSem, 120 * sysClkRateGet()), OK);
    ASSERT_EQ(channelA->zeroed, 1);
    ASSERT_NEAR(channelA->measPath->gainRatio, sim::MotherboardPeakPath::kGainRatio, 0.05);
    // The average lies on the low-gain stage, above the high-gain stage's top (near -15 dBm for
    // this sensor); a test of its own moves it onto the high-gain stage.
    noise = sim::world::makeNoise(dbmToWatts(-12.0), 10.0);
    setInput(noise);
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, TRIG_SETTINGS_EVENT));
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, CONTINUOUS_MODE_EVENT));
  }
  static void setInput(sim::world::EnvelopePtr e) {
    sim::world::Input in;
    in.frequencyHz = 50e6;
    in.envelope = std::move(e);
    rig->bay->setInput(0, in);
  }
  static void TearDownTestSuite() {
    dsp().setFault(sim::DspFault::None);
    ccdf()->disableCCDF();
    rig->bay->unplug(0);
    EXPECT_TRUE(eventually([] { return channelA->permanent_sensor_inst->kind.load() == SENSOR_KIND_NONE; }, 10000));
  }
  void TearDown() override { dsp().setFault(sim::DspFault::None); }
  // Restarts the accumulation and waits for `captures` fetched ones; false when they do not come.
  static bool collect(uint32_t captures, int seconds) {
    ccdf()->restartCCDF(true);
    return eventually([captures] { return ccdf()->getProcState() == CCDF_CONTINUOUS_READY && ccdf()->blocksDone.load() >= captures; },
                      seconds * 1000);
  }
  static sim::world::EnvelopePtr noise;
};
sim::world::EnvelopePtr CcdfCycleTest::noise;

TEST_F(CcdfCycleTest, TheStatisticsOfANoiseEnvelopeFollowItsDistribution) {
  ccdf()->enableCCDF(true);
  ASSERT_TRUE(ccdf()->setSampleSize(200000000ull));
  // The first captures settle the range; then an accumulation at the settled range.
  ASSERT_TRUE(collect(1, 10));
  const int range = ccdf()->currentRange.load();
  ASSERT_TRUE(collect(2, 10));
  CCDFCtrl::resultsTable_t r{};
  ASSERT_TRUE(ccdf()->getCDDFTableData(false, &r));
  EXPECT_EQ(r.samplesCounted, 200000000ull);
  EXPECT_EQ(r.requestedSamples, 200000000ull);
  const double worldAverage = noise->averagePower(), worldPeak = noise->peakPower();
  const double worldCrest = 10.0 * std::log10(worldPeak / worldAverage);
  const double analytic001 = 10.0 * std::log10(exceededBy(*noise, 1e-4) / worldAverage);
  const double analytic1 = 10.0 * std::log10(exceededBy(*noise, 1e-2) / worldAverage);
  // Absolute levels through the zeroed peak path: each code reads 31.13/32 of its level (-0.12 dB),
  // the simulated stage's gain ratio against the 32 the conversion takes for the high-gain stage.
  const double worldAverageDbm = 10.0 * std::log10(worldAverage / 1e-3), worldPeakDbm = 10.0 * std::log10(worldPeak / 1e-3);
  EXPECT_NEAR(r.average, worldAverageDbm, 0.2);
  EXPECT_NEAR(r.peak, worldPeakDbm, 0.2);
  EXPECT_NEAR(r.peakToAverage, worldCrest, 0.3);
  EXPECT_NEAR(r.pwrAt001pct, analytic001, 0.3);
  EXPECT_NEAR(r.pwrAt1pct, analytic1, 0.3);
  // The average sums each bin at its first code, a little low: slightly more samples lie above it.
  EXPECT_NEAR(r.probAtAverage, 100.0 * noise->fractionAbove(worldAverage), 1.5);
  std::printf("CCDF closed loop (range %d): peak-to-average %.3f dB (world %.3f dB), 0.01 %% point %.3f dB "
              "(analytic %.3f dB), 1 %% point %.3f dB (analytic %.3f dB), average %.3f dBm (world %.3f dBm), "
              "peak %.3f dBm (world %.3f dBm), above the average %.3f %% (world %.3f %%)\n",
              range, r.peakToAverage, worldCrest, r.pwrAt001pct, analytic001, r.pwrAt1pct, analytic1, r.average,
              worldAverageDbm, r.peak, worldPeakDbm, r.probAtAverage, 100.0 * noise->fractionAbove(worldAverage));
  // The trace at 10 dB above the average reads what the look-up reads there.
  std::vector<float> trace(101, -1.0f);
  ASSERT_TRUE(ccdf()->genCCDFTraceData(false, trace.data(), 101, 10.0f));
  float at5 = 0.0f;
  ASSERT_TRUE(ccdf()->getProbabiltyMeasurement(false, 5.0f, &at5));
  EXPECT_NEAR(trace[50], at5, 0.1 * at5 + 0.01);
  EXPECT_NEAR(at5, 100.0 * noise->fractionAbove(worldAverage * std::pow(10.0, 0.5)), 0.3);
  std::printf("CCDF closed loop: 5 dB above the average %.3f %% (world %.3f %%), trace %.3f %%\n", at5,
              100.0 * noise->fractionAbove(worldAverage * std::pow(10.0, 0.5)), trace[50]);
}

// The average on the high-gain stage, the peak on the low-gain one: the shares above the average
// and above powers on either stage count the samples of both stages.
TEST_F(CcdfCycleTest, TheSharesAboveAnAverageOnTheHighGainStageCountBothStages) {
  const sim::world::EnvelopePtr low = sim::world::makeNoise(dbmToWatts(-22.0), 10.0);
  setInput(low);
  struct Restore {
    ~Restore() { setInput(noise); }
  } restore;
  ccdf()->enableCCDF(true);
  ASSERT_TRUE(ccdf()->setSampleSize(200000000ull));
  ASSERT_TRUE(collect(1, 10));
  ASSERT_TRUE(collect(2, 10));
  CCDFCtrl::resultsTable_t r{};
  ASSERT_TRUE(ccdf()->getCDDFTableData(false, &r));
  const double worldAverage = low->averagePower();
  ASSERT_NEAR(r.average, 10.0 * std::log10(worldAverage / 1e-3), 0.2);
  EXPECT_NEAR(r.probAtAverage, 100.0 * low->fractionAbove(worldAverage), 1.5);
  // 3 dB above the average still on the high-gain stage, 8 dB above on the low-gain one.
  for (const float db : {3.0f, 8.0f}) {
    float percent = -1.0f;
    ASSERT_TRUE(ccdf()->getProbabiltyMeasurement(false, db, &percent));
    const double world = 100.0 * low->fractionAbove(worldAverage * std::pow(10.0, db / 10.0));
    EXPECT_NEAR(percent, world, 0.1 * world + 0.05) << db << " dB";
    std::printf("CCDF closed loop, average on the high-gain stage: %.0f dB above the average %.3f %% (world %.3f %%)\n",
                static_cast<double>(db), static_cast<double>(percent), world);
  }
}

TEST_F(CcdfCycleTest, AnOverflowIsLoggedAndTheCaptureStillUsed) {
  ccdf()->enableCCDF(true);
  ccdf()->setSampleSize(300000000ull);
  dsp().setFault(sim::DspFault::CcdfOverflow);
  LogCapture log;
  ASSERT_TRUE(collect(2, 10));
  EXPECT_NE(log.text().find("FAULT - CCDF overflow set!!!!!!!!!!!!!!!!!"), std::string::npos);
  CCDFCtrl::resultsTable_t r{};
  ASSERT_TRUE(ccdf()->getCDDFTableData(false, &r));
  EXPECT_GE(r.samplesCounted, 200000000ull);
}

TEST_F(CcdfCycleTest, ACaptureThatNeverCompletesLeavesTheStateAsItWas) {
  ccdf()->enableCCDF(true);
  ccdf()->setSampleSize(100000000ull);
  dsp().setFault(sim::DspFault::CcdfNeverCompletes);
  const unsigned long published = dsp().ccdfCaptures();
  ccdf()->restartCCDF(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(ccdf()->getProcState(), CCDF_CONTINUOUS_RUNNING);
  EXPECT_EQ(ccdf()->blocksDone.load(), 0u);
  EXPECT_EQ(dsp().ccdfCaptures(), published);
  CCDFCtrl::resultsTable_t r{};
  EXPECT_FALSE(ccdf()->getCDDFTableData(false, &r));
  // With the fault gone the capture running completes and is taken.
  dsp().setFault(sim::DspFault::None);
  EXPECT_TRUE(eventually([] { return ccdf()->getProcState() == CCDF_CONTINUOUS_READY; }, 5000));
}

// A capture whose completion the channel task has read, held back while the lookup it needs is
// built (the test holds the sensor's tables, which the build reads), then a restart: once the
// lookup comes, the old capture is not taken as the restarted accumulation's first.
TEST_F(CcdfCycleTest, ARestartDropsACaptureWhoseCompletionWasReadBeforeIt) {
  ccdf()->enableCCDF(true);
  ccdf()->setSampleSize(100000000ull);
  ASSERT_TRUE(collect(1, 10));
  bool seen = false;
  {
    SensorTablesHold tables(channelA->sensorRecord);
    ccdf()->restartCCDF(true);
    // The board publishes a capture when the channel task reads its complete flag.
    const unsigned long published = dsp().ccdfCaptures();
    seen = eventually([published] { return dsp().ccdfCaptures() > published; }, 4000);
    dsp().setFault(sim::DspFault::CcdfNeverCompletes);
    ccdf()->restartCCDF(true);
  }
  ASSERT_TRUE(seen);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(ccdf()->getProcState(), CCDF_CONTINUOUS_RUNNING);
  EXPECT_EQ(ccdf()->blocksDone.load(), 0u);
  CCDFCtrl::resultsTable_t r{};
  EXPECT_FALSE(ccdf()->getCDDFTableData(false, &r));
}

TEST_F(CcdfCycleTest, AWrongCountIsDiscardedAndTheStateStillMovesToReady) {
  ccdf()->enableCCDF(true);
  ccdf()->setSampleSize(100000000ull);
  ASSERT_TRUE(collect(1, 10));
  CCDFCtrl::resultsTable_t before{};
  ASSERT_TRUE(ccdf()->getCDDFTableData(false, &before));
  dsp().setFault(sim::DspFault::CcdfWrongCount, 99999999);
  LogCapture log;
  ccdf()->restartCCDF(true);
  ASSERT_TRUE(eventually([] { return ccdf()->getProcState() == CCDF_CONTINUOUS_READY; }, 5000));
  EXPECT_NE(log.text().find("FAULT - CCDF samplesCounted(99999999) != ccdfCaptureSize(100000000)"), std::string::npos);
  EXPECT_EQ(ccdf()->blocksDone.load(), 0u) << "nothing merged";
  CCDFCtrl::resultsTable_t after{};
  ASSERT_TRUE(ccdf()->getCDDFTableData(false, &after));
  EXPECT_EQ(after.samplesCounted, before.samplesCounted);
  EXPECT_EQ(after.average, before.average);
}

// Readers in another task while the channel task merges captures: every record they copy is one
// whole set of statistics, and every trace one whole trace.
TEST_F(CcdfCycleTest, ReadersSeeWholeResultsWhileCapturesMerge) {
  ccdf()->enableCCDF(true);
  ccdf()->setSampleSize(300000000ull);
  ASSERT_TRUE(collect(1, 10));
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, bad{0};
  const int reader = taskSpawnFn("tCcdfRead", 130, 0, 20000, [&] {
    std::vector<float> trace(CCDF_TRACEMAX_NUM_POINTS);
    while (!stop.load()) {
      CCDFCtrl::resultsTable_t r{};
      float db = 0.0f, pct = 0.0f;
      if (ccdf()->getCDDFTableData(false, &r)) {
        if (r.samplesCounted % ccdfCaptureSize != 0 || r.samplesCounted == 0 || !(r.peakToAverage > 0.0f)) ++bad;
        ++reads;
      }
      if (ccdf()->genCCDFTraceData(false, trace.data(), CCDF_TRACEMAX_NUM_POINTS, 12.0f))
        for (float v : trace)
          if (!(v >= 0.0f && v <= 100.0f)) ++bad;
      if (ccdf()->getPowerMeasurement(false, 0.01f, &db) && !(db > 0.0f && db < 12.0f)) ++bad;
      if (ccdf()->getProbabiltyMeasurement(false, 3.0f, &pct) && !(pct >= 0.0f && pct <= 100.0f)) ++bad;
      taskDelay(1);
    }
  });
  ASSERT_NE(reader, ERROR);
  const unsigned long start = dsp().ccdfCaptures();
  EXPECT_TRUE(eventually([start] { return dsp().ccdfCaptures() >= start + 2; }, 6000));
  // The reads go on past the two captures until there are more than ten (a loaded host may run
  // the reader seldom meanwhile).
  EXPECT_TRUE(eventually([&] { return reads.load() > 10; }, 30000));
  stop = true;
  EXPECT_EQ(OK, taskWaitEnd(reader, 500));
  EXPECT_GT(reads.load(), 10);
  EXPECT_EQ(bad.load(), 0);
}

// A level both sensor ranges read, held in each: the statistics convert every bin in the range
// the board reads it in. A range change in the middle of an accumulation starts a new one, so
// codes of the two ranges never share a histogram.
TEST_F(CcdfCycleTest, EachSensorRangeReadsItsOwnCodes) {
  const double watts = dbmToWatts(-18.0);
  setInput(sim::world::makeCw(watts));
  auto hold = [](int setting) {
    writeEnum(IST_range_setting, 0, setting);
    return scpi_sendEventToChannelAndWait(channelA, RANGE_EVENT);
  };
  ccdf()->enableCCDF(true);
  ASSERT_TRUE(ccdf()->setSampleSize(10 * ccdfCaptureSize));
  const struct {
    int setting;
    sensor_range_t range;
  } cases[] = {{1, RANGE_LOWER}, {2, RANGE_UPPER}, {1, RANGE_LOWER}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    ASSERT_EQ(OK, hold(c.setting));
    ASSERT_EQ(channelA->sensorRecord->sensorRange, c.range);
    ASSERT_TRUE(collect(2, 10));
    CCDFCtrl::resultsTable_t r{};
    ASSERT_TRUE(ccdf()->getCDDFTableData(false, &r));
    EXPECT_NEAR(r.average, -18.0, 0.5);
    EXPECT_NEAR(r.peak, -18.0, 0.5);
    EXPECT_GE(r.samplesCounted, 2 * ccdfCaptureSize);
  }
  // Switched while an accumulation of ten captures grows (two lower-range ones so far): it starts
  // again in the new range, and the captures after the switch are all it holds.
  const unsigned long start = dsp().ccdfCaptures();
  ASSERT_EQ(OK, hold(2));
  ASSERT_TRUE(eventually([start] { return dsp().ccdfCaptures() >= start + 2 && ccdf()->blocksDone.load() >= 1; }, 10000));
  CCDFCtrl::resultsTable_t r{};
  ASSERT_TRUE(ccdf()->getCDDFTableData(false, &r));
  EXPECT_NEAR(r.average, -18.0, 0.5);
  EXPECT_NEAR(r.peak, -18.0, 0.5);
  EXPECT_LE(r.samplesCounted, 3 * ccdfCaptureSize);
  ASSERT_EQ(OK, hold(0));
  setInput(noise);
}

}  // namespace
