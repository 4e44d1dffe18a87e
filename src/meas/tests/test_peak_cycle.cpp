// The peak measurement cycle in the closed loop: a Pellin sensor plugged on the simulated bench
// (its model drives channel A's motherboard side and, as the channel's peak face, the DSP model of
// the simulated acquisition board), the real connection, the mode change to the peak set-up, the
// triggered acquisition and the channel task, which publishes per-gate results of the pulsed
// signal the world sets. Results are taken as the fetch side takes them: a waiter registered
// under the task lock, woken with the channel's data-ready bits, the gates read under the lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "sim/dap/dapBench.h"
#include "sim/motherboard/peakPath.h"
#include "sim/sensors/sensorBay.h"
#include "sim/world/envelope.h"
#include "sim/world/world.h"
#include "src/hardware/dapAssembly/tests/dap_fixture.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/peak_rig.h"
#include "src/meas/tests/board_env.h"
#include "src/scpi/channel_events.h"

namespace {

double dbmToWatts(double dbm) { return std::pow(10.0, (dbm - 30.0) / 10.0); }
double db(double ratio) { return 10.0 * std::log10(ratio); }

PeakRig*& rig = peakRig();

const sensor* recordA() { return channelA->permanent_sensor_inst; }

void setPulse(double watts, double period, double width) {
  sim::world::Input in;
  in.frequencyHz = 50e6;
  in.envelope = watts > 0 ? sim::world::makePulse(watts, period, width) : sim::world::makeCw(0.0);
  rig->bay->setInput(0, in);
}

class PeakCycleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buildPeakRig();
    ASSERT_FALSE(HasFatalFailure());
    // Channel A: a Pellin sensor, measured in peak mode, triggered on INT1 at each pulse and
    // re-armed after each acquisition.
    writeState<int32_t>(IST_meas_freq, 0, nox_I32, 50000);
    writeEnum(IST_sense_lastPellinMode, 0, PEAK_MODE);
    writeEnum(IST_sense_sensorMode, 0, PEAK_MODE);
    writeEnum(IST_trig_source, 0, 0);
    writeEnum(IST_acquisitionMode, 0, 1);
    writeEnum(IST_trig_level_auto, 0, 0);
    writeState<double>(IST_trig_level, 0, nox_F64, 1e-6);
    writeState<double>(IST_trig_delay, 0, nox_F64, 0.0);
    writeState<double>(IST_trig_holdoff, 0, nox_F64, 0.0);
    writeEnum(IST_range_setting, 0, 0);
    writeBool(IST_diag_overload_check, 0, true);
    setPulse(dbmToWatts(-20), 1e-5, 2e-6);
    rig->bay->setTemperature(0, 25.0 - 9000.0 / 250.0);
    rig->bay->plug(0, 0, sim::SensorFamily::Pellin);
    ASSERT_TRUE(eventually([] { return recordA()->type.load() == SENSOR_PELLIN; }, 10000));
  }
  // Unplugged, and the disconnection finished, so that nothing measures while the program exits.
  static void TearDownTestSuite() {
    rig->bay->unplug(0);
    EXPECT_TRUE(eventually([] { return recordA()->kind.load() == SENSOR_KIND_NONE; }, 10000));
    eventSend(channelA->taskId.load(), PAUSE_EVENT);
    EXPECT_TRUE(eventually([] { return channelA->paused.load() == 1; }));
    semGive(channelA->pauseSem);
  }
  // Gates: 0 inside the pulse (from 0.2 us after the trigger to 0.2 us before the pulse ends),
  // 1 one whole period from 1 us before the trigger, 2 of zero length, 3 the pulse's off time.
  static void setGates(double period, double width) {
    const double gates[4][2] = {{2e-7, width - 4e-7}, {-1e-6, period}, {0.0, 0.0}, {width + 5e-7, 1e-6}};
    for (int g = 0; g < 4; ++g) {
      writeState<double>(IST_sense_timeGatingStart, g, nox_F64, gates[g][0]);
      writeState<double>(IST_sense_timeGatingLength, g, nox_F64, gates[g][1]);
      writeEnum(IST_sense_traceCurrentGate, 0, g);
      ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, GATE_EVENT));
    }
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, TRIG_SETTINGS_EVENT));
  }
  // The gates once averaging has settled on the signal.
  static bool settled(double (*gates)[8]) {
    // Read afresh: with auto averaging the count follows the new level only after the first results.
    for (int i = 0; i < readState<int32_t>(IST_sense_average_count, 0, nox_I32, 1) + 4; ++i)
      if (!nextPeakGates(channelA, gates)) return false;
    return true;
  }
};

struct Worst {
  double error = 0;
  const char* what = "";
  double dbm = 0, duty = 0;
  void take(double e, const char* w, double p, double d) {
    if (std::fabs(e) > std::fabs(error)) {
      error = e;
      what = w;
      dbm = p;
      duty = d;
    }
  }
};

// Several powers across both Pellin ranges and several duty cycles: the gate inside the pulse
// reads the pulse power as average and peak, the period gate reads the duty cycle times it with
// the inverse duty cycle as peak-to-average, a zero-length gate reads "not measured".
TEST_F(PeakCycleTest, PellinGatesReadThePulsedSignal) {
  // The connection comes up in the last Pellin mode (peak); then continuous initiation.
  ASSERT_TRUE(eventually([] { return channelA->measMode.load() == PEAK_MODE; }, 10000));
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, CONTINUOUS_MODE_EVENT));
  const double period = 1e-5;
  Worst average, peak;
  int upperRangePowers = 0, lowerRangePowers = 0;
  for (double duty : {0.1, 0.25, 0.5}) {
    setGates(period, duty * period);
    if (HasFatalFailure()) return;
    for (double dbm : {-30.0, -20.0, -10.0, 0.0, 10.0}) {
      SCOPED_TRACE(testing::Message() << dbm << " dBm, duty " << duty);
      const double w = dbmToWatts(dbm);
      setPulse(w, period, duty * period);
      // The pulse top reads in the lower (sensitive) range below its full scale, else the upper.
      const sim::DetectorPtr detector = rig->bay->signal(0).detector();
      ASSERT_NE(detector, nullptr);
      ++(detector->level(w, sim::kSensitiveRange) < 1.0 ? lowerRangePowers : upperRangePowers);
      double gates[4][8];
      ASSERT_TRUE(settled(gates)) << "no peak results";
      const double pulseAverage = db(gates[0][0] / w), pulsePeak = db(gates[0][1] / w);
      const double periodAverage = db(gates[1][0] / (duty * w)), periodPeak = db(gates[1][1] / w);
      EXPECT_NEAR(pulseAverage, 0.0, 0.1);
      EXPECT_NEAR(pulsePeak, 0.0, 0.2);
      EXPECT_NEAR(periodAverage, 0.0, 0.1);
      EXPECT_NEAR(periodPeak, 0.0, 0.2);
      EXPECT_NEAR(db(gates[1][2] * duty), 0.0, 0.2) << "peak-to-average of the period";
      EXPECT_LT(gates[1][3], 0.01 * w) << "the period's minimum lies in the off time";
      EXPECT_EQ(gates[2][0], -9.91e37);
      EXPECT_EQ(gates[2][3], -9.91e37);
      EXPECT_LT(gates[3][1], 0.01 * w) << "the off-time gate";
      average.take(pulseAverage, "pulse gate average", dbm, duty);
      average.take(periodAverage, "period gate average", dbm, duty);
      peak.take(pulsePeak, "pulse gate peak", dbm, duty);
      peak.take(periodPeak, "period gate peak", dbm, duty);
    }
  }
  EXPECT_GT(lowerRangePowers, 0);
  EXPECT_GT(upperRangePowers, 0);
  std::printf("Pellin peak: %d pulse powers in the lower range, %d in the upper\n", lowerRangePowers / 3,
              upperRangePowers / 3);
  std::printf("Pellin peak: worst average error %.4f dB (%s, %.0f dBm, duty %.2f); worst peak error %.4f dB "
              "(%s, %.0f dBm, duty %.2f)\n",
              average.error, average.what, average.dbm, average.duty, peak.error, peak.what, peak.dbm, peak.duty);
}

// A triggered measurement with the automatic trigger delay settles the averaging: the result is
// published, valid, once the averaging holds its full length of captures.
TEST_F(PeakCycleTest, TriggeredMeasurementSettlesTheAveraging) {
  ASSERT_TRUE(eventually([] { return channelA->measMode.load() == PEAK_MODE; }, 10000));
  const double period = 1e-5, duty = 0.25, w = dbmToWatts(-20);
  setGates(period, duty * period);
  if (HasFatalFailure()) return;
  setPulse(w, period, duty * period);
  writeBool(IST_sense_average_state, 0, true);
  writeBool(IST_sense_average_count_auto, 0, false);
  writeEnum(IST_trig_delay_auto, 0, 1);
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, TRIGGERED_MODE_EVENT));
  uint16_t length = 0;
  eventSend(channelA->taskId.load(), PAUSE_EVENT);
  ASSERT_TRUE(eventually([] { return channelA->paused.load() == 1; }));
  for (channel_filter_pair& f : channelA->filters) f.longFilter->changeLength(f.longFilter, 4);
  length = channelA->filters[0].longFilter->length;
  const unsigned long before = rig->bench->board(0)->dsp().engineFigures().acquisitions;
  semGive(channelA->pauseSem);
  ASSERT_EQ(length, 4);
  eventSend(channelA->taskId.load(), TRIGGER_EVENT);
  double gates[4][8];
  ASSERT_TRUE(nextPeakGates(channelA, gates, 5000)) << "no triggered result";
  ASSERT_TRUE(eventually([] { return channelA->triggerInProgress.load() == 0; }));
  eventSend(channelA->taskId.load(), PAUSE_EVENT);
  ASSERT_TRUE(eventually([] { return channelA->paused.load() == 1; }));
  const uint16_t collected = channelA->filters[0].longFilter->count;
  semGive(channelA->pauseSem);
  EXPECT_EQ(collected, length) << "the result waited for the full average";
  EXPECT_GE(rig->bench->board(0)->dsp().engineFigures().acquisitions - before, length);
  EXPECT_EQ(channelA->dataValid.load(), 1);
  EXPECT_EQ(channelA->newResult.load(), 1);
  EXPECT_EQ(channelA->initiationMode.load(), INITIATION_TRIGGERED);
  EXPECT_NEAR(db(gates[0][0] / w), 0.0, 0.1);
  EXPECT_NEAR(db(gates[1][0] / (duty * w)), 0.0, 0.1);
  writeEnum(IST_trig_delay_auto, 0, 0);
}

// Without a pulse nothing triggers: an abort ends the measurement, the result stays invalid, the
// flag is cleared and the waiting fetch is woken.
TEST_F(PeakCycleTest, AnAbortEndsATriggeredMeasurementThatGetsNoTrigger) {
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, TRIGGERED_MODE_EVENT));
  setPulse(0.0, 1e-5, 1e-6);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  eventSend(channelA->taskId.load(), TRIGGER_EVENT);
  ASSERT_TRUE(eventually([] { return channelA->triggerInProgress.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(channelA->triggerInProgress.load(), 1) << "still waiting for a trigger";
  taskLock();
  channelA->dataWaiterTask = taskIdSelf();
  taskUnlock();
  channelA->abortRequested = 1;
  UINT32 got = 0;
  EXPECT_EQ(OK, eventReceive(channelA->dataReadyEventBits, EVENTS_WAIT_ANY, 2 * sysClkRateGet(), &got));
  ASSERT_TRUE(eventually([] { return channelA->triggerInProgress.load() == 0; }));
  EXPECT_EQ(channelA->abortRequested.load(), 0);
  EXPECT_EQ(channelA->dataValid.load(), 0);
  EXPECT_EQ(channelA->newResult.load(), 0);
}

// A Pellin zero without power through the motherboard's peak path: the offset DACs, the gain
// ratio and the peak zeros of both sensor and both meter ranges, then the CW zeros of both
// ranges; the channel is back in peak mode and measures the pulse again.
TEST_F(PeakCycleTest, PellinZeroTakesThePeakAndCwZerosAndMeasuresAgain) {
  ASSERT_TRUE(eventually([] { return channelA->measMode.load() == PEAK_MODE; }, 10000));
  sim::MotherboardPeakPath path(*boardEnvironment().fpga, 0);
  rig->bench->board(0)->dsp().setFrontEnd(&path);
  setPulse(0.0, 1e-5, 1e-6);
  displayPort_clearCondition(6, 0);
  while (semTake(channelA->zeroCalDoneSem, NO_WAIT) == OK) {
  }
  channelA->zeroCalCommand = 0;
  channelA->zeroing = 1;
  eventSend(channelA->taskId.load(), ZERO_AND_CAL_EVENT);
  ASSERT_EQ(semTake(channelA->zeroCalDoneSem, 120 * sysClkRateGet()), OK);
  rig->bench->board(0)->dsp().setFrontEnd(nullptr);
  EXPECT_FALSE(displayDouble_hasCondition(6, 0));
  EXPECT_EQ(channelA->zeroed, 1);
  EXPECT_NEAR(channelA->measPath->gainRatio, sim::MotherboardPeakPath::kGainRatio, 0.05);
  // Raw means are (code - 8192) x 2^17: the high-gain stage sits a little below mid-scale once
  // the input DAC has lifted both stages off the lower rail, the low-gain stage near it.
  for (int r = 0; r < 2; ++r)
    for (int m = 0; m < 2; ++m) {
      SCOPED_TRACE(testing::Message() << "sensor range " << r << ", meter range " << m);
      const int32_t zero = readState<int32_t>(IST_sensor_zero_peak_ChA, 2 * r + m, nox_I32, 0);
      EXPECT_LT(zero, -50000000) << "a good peak zero";
      EXPECT_EQ(static_cast<int32_t>(recordA()->peakZero[2 * r + m]), zero);
    }
  EXPECT_NEAR(readState<int32_t>(IST_sensor_zero_lower_ChA, SENSOR_PELLIN, nox_I32, 0), 270452, 2000);
  EXPECT_NEAR(readState<int32_t>(IST_sensor_zero_upper_ChA, SENSOR_PELLIN, nox_I32, 0), -11530, 2000);
  EXPECT_EQ(channelA->measMode.load(), PEAK_MODE);
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, CONTINUOUS_MODE_EVENT));
  setGates(1e-5, 2.5e-6);
  if (HasFatalFailure()) return;
  const double w = dbmToWatts(-10);
  setPulse(w, 1e-5, 2.5e-6);
  double gates[4][8];
  ASSERT_TRUE(settled(gates)) << "no peak results after the zero";
  EXPECT_NEAR(db(gates[0][0] / w), 0.0, 0.1);
}

}  // namespace
