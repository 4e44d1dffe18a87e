// A Pellin sensor on channel A in peak mode on the simulated bench, each case in a fresh program
// (its own sensor range and measurement state): the fast buffer keeps every acquisition's
// reading while the channel task is busy, and an abort in the middle of a long triggered
// average leaves the result invalid and wakes the waiting fetch; a Quiggle's peak path.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "sim/sensors/sensorBay.h"
#include "sim/world/envelope.h"
#include "src/hardware/dapAssembly/tests/dap_fixture.h"
#include "src/meas/istate_access.h"
#include "src/meas/measbuffer.h"
#include "src/meas/tests/peak_rig.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/set_apply.h"

namespace {

double dbmToWatts(double dbm) { return std::pow(10.0, (dbm - 30.0) / 10.0); }

PeakRig*& rig = peakRig();

sim::DapDsp& dspA() { return rig->bench->board(0)->dsp(); }

void setPulse(double watts, double period, double width) {
  sim::world::Input in;
  in.frequencyHz = 50e6;
  in.envelope = sim::world::makePulse(watts, period, width);
  rig->bay->setInput(0, in);
}

// Channel A in peak mode, triggered on INT1 at each pulse (a level of 1 uW, no delay or hold-off),
// the sensor range automatic.
void triggeredPeakState() {
  writeState<int32_t>(IST_meas_freq, 0, nox_I32, 50000);
  writeEnum(IST_sense_sensorMode, 0, PEAK_MODE);
  writeEnum(IST_trig_source, 0, 0);
  writeEnum(IST_acquisitionMode, 0, 1);
  writeEnum(IST_trig_level_auto, 0, 0);
  writeState<double>(IST_trig_level, 0, nox_F64, 1e-6);
  writeState<double>(IST_trig_delay, 0, nox_F64, 0.0);
  writeState<double>(IST_trig_holdoff, 0, nox_F64, 0.0);
  writeEnum(IST_range_setting, 0, 0);
}

// Holds channel A's task between two events, so that nothing it does moves while the test looks.
void pauseA() {
  eventSend(channelA->taskId.load(), PAUSE_EVENT);
  ASSERT_TRUE(eventually([] { return channelA->paused.load() == 1; }));
}
void resumeA() { semGive(channelA->pauseSem); }

// The readings channel A's fast buffer took since the last call, the buffer emptied (under the
// task lock the channel adds under).
unsigned long takeFast() {
  taskLock();
  const unsigned long n = channelA->fastMeasBuffer->count;
  channelA->fastMeasBuffer->reset(channelA->fastMeasBuffer);
  taskUnlock();
  return n;
}

class PeakFastTest : public ::testing::Test {
 protected:
  // Channel A: a Pellin in peak mode on -20 dBm pulses, triggered on INT1 at each pulse, the
  // range automatic, gate 0 over the pulse.
  void SetUp() override {
    buildPeakRig();
    ASSERT_FALSE(HasFatalFailure());
    triggeredPeakState();
    writeEnum(IST_sense_lastPellinMode, 0, PEAK_MODE);
    writeBool(IST_diag_overload_check, 0, true);
    writeState<double>(IST_sense_timeGatingStart, 0, nox_F64, 2e-7);
    writeState<double>(IST_sense_timeGatingLength, 0, nox_F64, 2e-6);
    setPulse(dbmToWatts(-20), 1e-5, 2.5e-6);
    rig->bay->plug(0, 0, sim::SensorFamily::Pellin);
    ASSERT_TRUE(eventually([] { return channelA->permanent_sensor_inst->type.load() == SENSOR_PELLIN; }, 15000));
    ASSERT_TRUE(eventually([] { return channelA->measMode.load() == PEAK_MODE; }, 15000));
    writeEnum(IST_sense_traceCurrentGate, 0, 0);
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, GATE_EVENT));
  }
  // Unplugged and the disconnection finished, so that nothing measures while the program exits.
  void TearDown() override {
    if (rig == nullptr) return;
    rig->bay->unplug(0);
    EXPECT_TRUE(eventually([] { return channelA->permanent_sensor_inst->kind.load() == SENSOR_KIND_NONE; }, 10000));
  }
};

// At fast speed in continuous initiation, transfers of 10 readings of a pulse every 1 ms: while
// the channel task is held for 300 ms the DSP goes on acquiring, and afterwards every
// acquisition's reading has reached the fast buffer, none lost and none made up: the readings
// taken equal the acquisitions plus what waited in the DSP at the start less what waits at the
// end.
TEST_F(PeakFastTest, EveryAcquisitionsReadingReachesTheFastBufferAfterTheChannelWasBusy) {
  setPulse(dbmToWatts(-20), 1e-3, 2.5e-6);
  writeState<uint16_t>(IST_trig_count, 0, nox_U16, 10);
  writeEnum(IST_sense_speed, 0, 2);
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, SPEED_EVENT));
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, CONTINUOUS_MODE_EVENT));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  pauseA();
  takeFast();
  const sim::DapDsp::EngineFigures start = dspA().engineFigures();
  resumeA();
  unsigned long taken = 0;
  auto collect = [&](int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      taken += takeFast();
    }
  };
  collect(300);
  pauseA();
  const unsigned long beforeBusy = dspA().engineFigures().acquisitions;
  // Held 300 ms, and on until the DSP has acquired more than 100 (a loaded host's acquires slower).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  eventually([&] { return dspA().engineFigures().acquisitions - beforeBusy > 100; }, 30000);
  const unsigned long duringBusy = dspA().engineFigures().acquisitions - beforeBusy;
  resumeA();
  // The backlog is worked off (a slow build takes longer).
  for (int i = 0; i < 600 && dspA().engineFigures().fastQueued >= 30; ++i) collect(50);
  collect(100);
  pauseA();
  taken += takeFast();
  const sim::DapDsp::EngineFigures end = dspA().engineFigures();
  resumeA();

  EXPECT_GT(duringBusy, 100u) << "the DSP acquired while the channel was held";
  EXPECT_EQ(end.fastLost, start.fastLost);
  EXPECT_EQ(taken + end.fastQueued, end.acquisitions - start.acquisitions + start.fastQueued)
      << "readings taken against acquisitions";
  EXPECT_LT(end.fastQueued, 30u) << "the backlog of the busy time was worked off";

  writeEnum(IST_sense_speed, 0, 0);
  EXPECT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, SPEED_EVENT));
}

// A trigger count of 60 in continuous initiation: the DSP is told transfers of the 50 readings
// the channel holds, and none of a transfer is left out of the fast buffer.
TEST_F(PeakFastTest, ACountAboveFiftyTransfersTheFiftyReadingsTheChannelHolds) {
  setPulse(dbmToWatts(-20), 1e-4, 2.5e-6);
  writeState<uint16_t>(IST_trig_count, 0, nox_U16, 60);
  writeEnum(IST_sense_speed, 0, 2);
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, SPEED_EVENT));
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, CONTINUOUS_MODE_EVENT));
  EXPECT_EQ(dspA().settings().fastBufferSize, 50u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pauseA();
  takeFast();
  const sim::DapDsp::EngineFigures start = dspA().engineFigures();
  resumeA();
  unsigned long taken = 0;
  // A second at the least, and on until more than four transfers are in (a loaded host's DSP
  // acquires more slowly).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int i = 0; i < 100 || (taken <= 200 && std::chrono::steady_clock::now() < until); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    taken += takeFast();
  }
  pauseA();
  taken += takeFast();
  const sim::DapDsp::EngineFigures end = dspA().engineFigures();
  resumeA();
  EXPECT_GT(taken, 200u);
  EXPECT_EQ(taken % 50, 0u) << "whole transfers";
  EXPECT_EQ(taken + end.fastQueued, end.acquisitions - start.acquisitions + start.fastQueued);
  writeEnum(IST_sense_speed, 0, 0);
  EXPECT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, SPEED_EVENT));
}

// A triggered measurement averaging 200 captures of a pulse every 10 ms takes 2 s; an abort once
// some captures are in ends it there: the result is not valid, the flag is cleared and the
// waiting fetch wakes.
TEST_F(PeakFastTest, AnAbortInALongAverageInvalidatesTheResultAndWakesTheFetch) {
  setPulse(dbmToWatts(-20), 1e-2, 1e-3);
  writeBool(IST_sense_average_state, 0, true);
  writeBool(IST_sense_average_count_auto, 0, false);
  writeEnum(IST_trig_delay_auto, 0, 1);
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, TRIGGERED_MODE_EVENT));
  pauseA();
  for (channel_filter_pair& f : channelA->filters) f.longFilter->changeLength(f.longFilter, 200);
  const uint16_t length = channelA->filters[0].longFilter->length;
  resumeA();
  ASSERT_EQ(length, 200);

  UINT32 got = 0;
  eventReceive(channelA->dataReadyEventBits, EVENTS_WAIT_ANY, NO_WAIT, &got);
  taskLock();
  channelA->dataWaiterTask = taskIdSelf();
  taskUnlock();
  const unsigned long before = dspA().engineFigures().acquisitions;
  eventSend(channelA->taskId.load(), TRIGGER_EVENT);
  ASSERT_TRUE(eventually([] { return channelA->triggerInProgress.load() == 1; }));
  // The channel's own filter is its task's: the captures are counted at the DSP. A loaded host
  // captures more slowly, so the abort comes after a count of captures, not after a time.
  ASSERT_TRUE(eventually([&] { return dspA().engineFigures().acquisitions - before > 10; }, 30000))
      << "captures were averaged";
  const unsigned long captured = dspA().engineFigures().acquisitions - before;
  ASSERT_EQ(channelA->triggerInProgress.load(), 1) << "still averaging";
  EXPECT_LT(captured, length);

  const auto aborted = std::chrono::steady_clock::now();
  channelA->abortRequested = 1;
  got = 0;
  EXPECT_EQ(OK, eventReceive(channelA->dataReadyEventBits, EVENTS_WAIT_ANY, 2 * sysClkRateGet(), &got));
  EXPECT_NE(got & channelA->dataReadyEventBits, 0u) << "the fetch was woken";
  // The rest of the average would take (200 - captured) pulse periods, close to 2 s.
  EXPECT_LT(std::chrono::steady_clock::now() - aborted, std::chrono::milliseconds(1400))
      << "woken by the abort, not by the end of the average";
  ASSERT_TRUE(eventually([] { return channelA->triggerInProgress.load() == 0; }));
  EXPECT_LT(channelA->filters[0].longFilter->count, length) << "the average was not completed";
  EXPECT_EQ(channelA->abortRequested.load(), 0);
  EXPECT_EQ(channelA->dataValid.load(), 0);
  EXPECT_EQ(channelA->newResult.load(), 0);
  EXPECT_EQ(channelA->initiationMode.load(), INITIATION_TRIGGERED);
  writeEnum(IST_trig_delay_auto, 0, 0);
}

// A Quiggle on the same bench: its peak path (the V2P table generated at the connection from the
// stored path gain) reads pulses whose tops lie in either meter range of the analog peak path (the
// high-gain stage while the level times its gain ratio is below full scale, else the low-gain
// stage) up to the table's full scale: the gate inside the pulse reads the pulse power as average
// and peak, the period gate the duty cycle times it.
TEST(QuiggleGates, PulsesInBothMeterRangesReadTheWorldsPower) {
  buildPeakRig();
  ASSERT_FALSE(HasFatalFailure());
  triggeredPeakState();
  const double period = 1e-5, duty = 0.25;
  const double gates[2][2] = {{2e-7, duty * period - 4e-7}, {-1e-6, period}};
  setPulse(dbmToWatts(-20), period, duty * period);
  rig->bay->plug(0, 0, sim::SensorFamily::Quiggle);
  ASSERT_TRUE(eventually([] { return channelA->permanent_sensor_inst->type.load() == SENSOR_QUIGGLE; }, 15000));
  ASSERT_TRUE(eventually([] { return channelA->measMode.load() == PEAK_MODE; }, 15000));
  // The gates once connected (an event the channel task takes after the connection), since the
  // connection presets them; the peak set-up again with them.
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, GATE_EVENT));
  for (int g = 0; g < 2; ++g) {
    writeState<double>(IST_sense_timeGatingStart, g, nox_F64, gates[g][0]);
    writeState<double>(IST_sense_timeGatingLength, g, nox_F64, gates[g][1]);
  }
  writeEnum(IST_sense_sensorMode, 0, 999);
  ASSERT_EQ(hap_OK, scpi_sensorMode(PEAK_MODE, 0));
  for (int g = 0; g < 2; ++g) {
    writeEnum(IST_sense_traceCurrentGate, 0, g);
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, GATE_EVENT));
  }
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, CONTINUOUS_MODE_EVENT));
  int inRange[2] = {0, 0};
  for (double dbm : {-30.0, -20.0, -10.0, 0.0, 5.0, 8.0}) {
    SCOPED_TRACE(testing::Message() << dbm << " dBm");
    const double w = dbmToWatts(dbm);
    setPulse(w, period, duty * period);
    const sim::DetectorPtr detector = rig->bay->signal(0).detector();
    ASSERT_NE(detector, nullptr);
    const double level = detector->level(w, sim::kSensitiveRange);
    ASSERT_LT(level, 1.0) << "beyond the table's full scale";
    ++inRange[level * sim::MotherboardPeakPath::kGainRatio < 1.0 ? 0 : 1];
    double g[4][8];
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(nextPeakGates(channelA, g)) << "no peak results";
    EXPECT_NEAR(10.0 * std::log10(g[0][0] / w), 0.0, 0.1) << "pulse average";
    EXPECT_NEAR(10.0 * std::log10(g[0][1] / w), 0.0, 0.2) << "pulse peak";
    EXPECT_NEAR(10.0 * std::log10(g[1][0] / (duty * w)), 0.0, 0.1) << "period average";
  }
  EXPECT_GE(inRange[0], 2) << "tops in the high-gain range";
  EXPECT_GE(inRange[1], 2) << "tops in the low-gain range";
  rig->bay->unplug(0);
  EXPECT_TRUE(eventually([] { return channelA->permanent_sensor_inst->kind.load() == SENSOR_KIND_NONE; }, 10000));
}

}  // namespace
