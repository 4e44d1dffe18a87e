// Zero and calibration in the closed loop: sensors plugged on the simulated bench (sensor models
// driving channel A's signal, the motherboard FPGA with its chopper and range calibrator), the real
// connection, the CW engine and the channel task, which runs the zero and calibration commands of
// its event loop. The sensor carries an offset or a gain the meter's stored values do not know;
// after the zero (no power) or the calibration (on the power reference) the readings are right.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>

#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "sim/sensors/sensorBay.h"
#include "sim/world/envelope.h"
#include "sim/world/world.h"
#include "src/meas/calibrator.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/board_env.h"

namespace {

double dbmToWatts(double dbm) { return std::pow(10.0, (dbm - 30.0) / 10.0); }
double wattsToDbm(double w) { return 10.0 * std::log10(w) + 30.0; }

struct Bench {
  BoardEnv* env = nullptr;
  sim::world::World* world = nullptr;
  sim::SensorBay* bay = nullptr;
};

Bench& bench() {
  static Bench b;
  if (b.bay != nullptr) return b;
  b.env = &boardEnvironment();
  b.world = new sim::world::World;   // never freed: the FPGA's chopper reads it until exit
  b.bay = new sim::SensorBay(*b.env->fpga, *b.world);
  return b;
}

Channel* A() { return channelA; }
const sensor* recordA() { return channelA->permanent_sensor_inst; }

bool nextResult(Channel* c, double* watts, int milliseconds = 3000) {
  UINT32 got = 0;
  eventReceive(c->dataReadyEventBits, EVENTS_WAIT_ANY, NO_WAIT, &got);
  taskLock();
  c->dataWaiterTask = taskIdSelf();
  taskUnlock();
  got = 0;
  const STATUS s = eventReceive(c->dataReadyEventBits, EVENTS_WAIT_ANY, milliseconds * sysClkRateGet() / 1000 + 1, &got);
  taskLock();
  *watts = c->averageResult;
  if (s != OK) c->dataWaiterTask = 0;
  taskUnlock();
  return s == OK && (got & c->dataReadyEventBits) != 0;
}

template <typename F>
void whilePaused(Channel* c, F f) {
  eventSend(c->taskId.load(), PAUSE_EVENT);
  ASSERT_TRUE(eventually([c] { return c->paused.load() == 1; }));
  f();
  semGive(c->pauseSem);
  ASSERT_TRUE(eventually([c] { return c->paused.load() == 0; }));
}

void setWatts(double watts) {
  sim::world::Input in;
  in.frequencyHz = 50e6;
  in.envelope = sim::world::makeCw(watts);
  bench().bay->setInput(0, in);
}

// Plugs a sensor on channel A's front connector and waits for CW results.
void plugA(std::shared_ptr<const sim::SensorModel> model, int32_t kind) {
  Bench& b = bench();
  b.bay->unplug(0);
  ASSERT_TRUE(eventually([] { return recordA()->kind.load() == SENSOR_KIND_NONE; }, 10000));
  b.bay->setTemperature(0, 25.0);
  writeState<int32_t>(IST_meas_freq, 0, nox_I32, 50000);
  setWatts(dbmToWatts(-20));
  b.bay->plug(0, 0, std::move(model));
  // A loaded machine's EEPROM read takes seconds: the set-up is given 30.
  ASSERT_TRUE(eventually([&] { return recordA()->kind.load() == kind; }, 30000));
  ASSERT_TRUE(eventually([&] { return kind != SENSOR_KIND_EEPROM || recordA()->type.load() != SENSOR_NONE; }, 30000));
  double w = 0;
  int inRow = 0;
  for (int i = 0; i < 20 && inRow < 3; ++i) inRow = nextResult(A(), &w, 2000) ? inRow + 1 : 0;
  ASSERT_EQ(inRow, 3) << "no results after the connection";
}

void plugA(sim::SensorFamily family, int32_t kind) { plugA(sim::makeSensorModel(family, ""), kind); }

double settledDbm(double dbm, int n = 8) {
  setWatts(dbmToWatts(dbm));
  double w = 0;
  for (int i = 0; i < 3; ++i) nextResult(A(), &w);
  // Read afresh: with auto averaging the count follows the new level only after the first results.
  for (int i = 0; i < readState<int32_t>(IST_sense_average_count, 0, nox_I32, 1) + 2; ++i) nextResult(A(), &w);
  double sum = 0;
  int taken = 0;
  for (int i = 0; i < n; ++i)
    if (nextResult(A(), &w)) {
      if (w > 1e30 || w < -1e30) return w;
      sum += w;
      ++taken;
    }
  return taken > 0 ? wattsToDbm(sum / taken) : -999;
}

// Runs a zero-and-calibration command on channel A's task as the SCPI side requests it, and waits
// for its completion. As a user's command comes once the sensor sits on its new input (no power,
// the reference), it comes once the channel's results show that input: on a loaded host the
// chopper's pairs lag behind, and a command sent at once would measure pairs of the input before.
bool command(int zeroCal) {
  if (recordA()->kind.load() != SENSOR_KIND_NONE) {
    double w = 0;
    for (int i = 0; i < 3; ++i) nextResult(A(), &w, 2000);
  }
  Channel* c = A();
  while (semTake(c->zeroCalDoneSem, NO_WAIT) == OK) {
  }
  c->zeroCalCommand = zeroCal;
  if (zeroCal == 2) {
    c->zeroing = 0;
    c->calibrating = 1;
  } else {
    c->calibrating = 0;
    c->zeroing = 1;
  }
  eventSend(c->taskId.load(), ZERO_AND_CAL_EVENT);
  return semTake(c->zeroCalDoneSem, 120 * sysClkRateGet()) == OK;
}

int32_t stored(const Is_IdStruct* p, int element) { return readState<int32_t>(p, element, nox_I32, 0); }
uint32_t storedU(const Is_IdStruct* p, int element) { return readState<uint32_t>(p, element, nox_U32, 0); }
bool shown(int condition) { return displayDouble_hasCondition(condition, 0); }

class ZeroCalibrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bench();
    calibrator_startUp();   // the power reference the root task creates
    A()->measPeriod = 12500;
    writeBool(IST_sense_average_state, 0, true);
    writeBool(IST_sense_average_count_auto, 0, true);
  }
  static void TearDownTestSuite() {
    bench().bay->unplug(0);
    EXPECT_TRUE(eventually([] { return recordA()->kind.load() == SENSOR_KIND_NONE; }, 10000));
    whilePaused(A(), [] {});
  }
  void SetUp() override {
    bench().bay->signal(0).setOffsetDrift(0);
    bench().bay->placeOnReference(0, false);
    bench().env->fpga->setRangeCalRatio(0, 1.0);
    for (int k : {6, 7}) displayPort_clearCondition(k, 0);
  }
  void TearDown() override {
    bench().bay->signal(0).setOffsetDrift(0);
    bench().bay->placeOnReference(0, false);
    bench().env->fpga->setRangeCalRatio(0, 1.0);
    // The family's defaults back, for the next plug.
    writeState<int32_t>(IST_sensor_zero_lower_ChA, SENSOR_VESK, nox_I32, 39559);
    writeState<int32_t>(IST_sensor_zero_upper_ChA, SENSOR_VESK, nox_I32, 23993);
    writeState<uint32_t>(IST_sensor_cal_offset_ChA, SENSOR_VESK, nox_U32, 53640);
    writeState<float>(IST_rangeCalScaleFactor_ChA, SENSOR_VESK, nox_F32, 1.0f);
    writeBool(IST_diag_zero_check, 0, true);
    writeBool(IST_diag_cal_check, 0, true);
  }
};

// A W-series sensor whose offset has moved: the readings near the bottom of the lower range are
// off; a zero without power finds the offset in both ranges, the readings are right again, and a
// reconnection keeps the new zeros.
TEST_F(ZeroCalibrationTest, WSeriesZeroFindsTheOffsetInBothRangesAndKeepsItOverAReconnection) {
  constexpr double kDrift = 20000.0;   // 2^-31 of full scale
  plugA(sim::SensorFamily::WSeries, SENSOR_KIND_EEPROM);
  if (HasFatalFailure()) return;
  bench().bay->signal(0).setOffsetDrift(kDrift);
  const double before = settledDbm(-40);
  EXPECT_GT(std::fabs(before + 40), 0.1) << "the moved offset shows at -40 dBm";
  setWatts(0.0);
  ASSERT_TRUE(command(0));
  EXPECT_FALSE(shown(6));
  EXPECT_EQ(A()->zeroFailed, 0);
  EXPECT_EQ(A()->zeroed, 1);
  const int32_t lower = stored(IST_sensor_zero_lower_ChA, SENSOR_VESK);
  const int32_t upper = stored(IST_sensor_zero_upper_ChA, SENSOR_VESK);
  EXPECT_NEAR(lower, 39559 + kDrift, 400);
  EXPECT_NEAR(upper, 23993 + kDrift, 400);
  EXPECT_EQ(recordA()->zeroLower, lower);
  EXPECT_EQ(recordA()->zeroUpper, upper);
  for (double p : {-40.0, -20.0, 0.0}) EXPECT_NEAR(settledDbm(p), p, 0.05) << "after the zero, at " << p << " dBm";
  plugA(sim::SensorFamily::WSeries, SENSOR_KIND_EEPROM);
  if (HasFatalFailure()) return;
  EXPECT_EQ(recordA()->zeroLower, lower);
  EXPECT_EQ(recordA()->zeroUpper, upper);
  EXPECT_NEAR(settledDbm(-40), -40, 0.05) << "after the reconnection";
}

// An offset beyond the family's limit: the zero error shows, the earlier zeros stay and the upper
// range is not zeroed. With the check off the same zero passes once; the next zero checks again.
TEST_F(ZeroCalibrationTest, ABadZeroShowsTheErrorAndKeepsTheEarlierZerosUntilTheCheckIsOff) {
  plugA(sim::SensorFamily::WSeries, SENSOR_KIND_EEPROM);
  if (HasFatalFailure()) return;
  constexpr double kDrift = 900000.0;   // the zero reads 939559, past 764060
  bench().bay->signal(0).setOffsetDrift(kDrift);
  setWatts(0.0);
  ASSERT_TRUE(command(0));
  EXPECT_TRUE(shown(6));
  EXPECT_EQ(A()->zeroFailed, 1);
  EXPECT_EQ(stored(IST_sensor_zero_lower_ChA, SENSOR_VESK), 39559);
  EXPECT_EQ(stored(IST_sensor_zero_upper_ChA, SENSOR_VESK), 23993);
  EXPECT_EQ(recordA()->zeroLower, 39559);
  EXPECT_EQ(recordA()->zeroUpper, 23993) << "the upper range is not zeroed after a bad lower zero";
  displayPort_clearCondition(6, 0);

  writeBool(IST_diag_zero_check, 0, false);
  ASSERT_TRUE(command(0));
  EXPECT_FALSE(shown(6));
  EXPECT_NEAR(stored(IST_sensor_zero_lower_ChA, SENSOR_VESK), 39559 + kDrift, 2000);
  EXPECT_TRUE(readBool(IST_diag_zero_check, 0)) << "the check is on again after the zero";
  const int32_t passed = stored(IST_sensor_zero_lower_ChA, SENSOR_VESK);
  ASSERT_TRUE(command(0));
  EXPECT_TRUE(shown(6)) << "the next zero checks again";
  EXPECT_EQ(stored(IST_sensor_zero_lower_ChA, SENSOR_VESK), passed);
}

// An analog-ID sensor of each type has one zero, taken without a range switch, in the lower-range
// zero of its type.
TEST_F(ZeroCalibrationTest, AnAnalogSensorStoresOneZero) {
  constexpr double kDrift = 5000.0;
  for (sim::SensorFamily family : {sim::SensorFamily::AnalogA, sim::SensorFamily::AnalogB, sim::SensorFamily::AnalogD,
                                   sim::SensorFamily::AnalogH, sim::SensorFamily::AnalogX}) {
    SCOPED_TRACE(sim::sensorFamilyName(family));
    bench().bay->signal(0).setOffsetDrift(0);
    plugA(family, SENSOR_KIND_ANALOG);
    if (HasFatalFailure()) return;
    const int type = static_cast<int>(recordA()->type.load());
    const int32_t upperBefore = stored(IST_sensor_zero_upper_ChA, type);
    bench().bay->signal(0).setOffsetDrift(kDrift);
    setWatts(0.0);
    ASSERT_TRUE(command(0));
    EXPECT_FALSE(shown(6));
    EXPECT_NEAR(stored(IST_sensor_zero_lower_ChA, type), 36521 + kDrift, 400);
    EXPECT_EQ(recordA()->zeroLower, stored(IST_sensor_zero_lower_ChA, type));
    EXPECT_EQ(stored(IST_sensor_zero_upper_ChA, type), upperBefore);
    EXPECT_EQ(recordA()->sensorRange, RANGE_LOWER);
    writeState<int32_t>(IST_sensor_zero_lower_ChA, type, nox_I32, 36521);
  }
}

// The power reference, on before a zero, is on again after it; a calibration switches it on for
// its measurement and restores the earlier state after.
TEST_F(ZeroCalibrationTest, ThePowerReferenceStateIsRestoredAfterZeroAndCalibration) {
  plugA(sim::SensorFamily::WSeries, SENSOR_KIND_EEPROM);
  if (HasFatalFailure()) return;
  setWatts(0.0);
  calibrator->on();
  ASSERT_TRUE(command(0));
  EXPECT_TRUE(calibrator->isOn.load());
  calibrator->off();
  bench().bay->placeOnReference(0, true);
  ASSERT_TRUE(command(2));
  EXPECT_FALSE(calibrator->isOn.load());
  calibrator->on();
  ASSERT_TRUE(command(2));
  EXPECT_TRUE(calibrator->isOn.load());
  calibrator->off();
}

// A W-series sensor whose gain the stored cal offset does not describe reads off by their ratio;
// the calibration on the reference finds the sensor's own offset and the readings are right.
TEST_F(ZeroCalibrationTest, WSeriesCalibrationOnTheReferenceFindsTheGain) {
  writeState<uint32_t>(IST_sensor_cal_offset_ChA, SENSOR_VESK, nox_U32, 60000);
  plugA(sim::SensorFamily::WSeries, SENSOR_KIND_EEPROM);
  if (HasFatalFailure()) return;
  const double error = 10.0 * std::log10(60000.0 / 53640.0);
  EXPECT_NEAR(settledDbm(-10) + 10, error, 0.1) << "the stored gain is off";
  bench().bay->placeOnReference(0, true);
  ASSERT_TRUE(command(2));
  EXPECT_FALSE(shown(7));
  EXPECT_EQ(A()->calibrated, 1);
  // Within the averaged reference reading's noise (0.3 %, 0.012 dB; 53730 seen on a loaded
  // machine); the stored 60000 was 11.9 % off.
  EXPECT_NEAR(static_cast<double>(storedU(IST_sensor_cal_offset_ChA, SENSOR_VESK)), 53640.0, 160.0);
  EXPECT_TRUE(readBool(IST_diag_cal_check, 0));
  bench().bay->placeOnReference(0, false);
  for (double p : {-20.0, 0.0, 10.0}) EXPECT_NEAR(settledDbm(p), p, 0.05) << "after the calibration, at " << p << " dBm";
  plugA(sim::SensorFamily::WSeries, SENSOR_KIND_EEPROM);
  if (HasFatalFailure()) return;
  EXPECT_NEAR(settledDbm(0), 0, 0.05) << "the new offset after a reconnection";
}

// A calibration whose reading is far from the reference's (the sensor left on a -20 dBm input)
// gives an offset past the family's limit: the calibration error shows and the stored offset
// stays. With the check off the same calibration passes once; the next one checks again.
TEST_F(ZeroCalibrationTest, ABadCalibrationKeepsTheOffsetUntilTheCheckIsOff) {
  plugA(sim::SensorFamily::WSeries, SENSOR_KIND_EEPROM);
  if (HasFatalFailure()) return;
  setWatts(dbmToWatts(-20));
  A()->calFailed = 0;
  ASSERT_TRUE(command(2));
  EXPECT_TRUE(shown(7));
  EXPECT_EQ(A()->calFailed, 1);
  EXPECT_EQ(storedU(IST_sensor_cal_offset_ChA, SENSOR_VESK), 53640u);
  displayPort_clearCondition(7, 0);

  writeBool(IST_diag_cal_check, 0, false);
  ASSERT_TRUE(command(2));
  EXPECT_FALSE(shown(7));
  const sim::WSeriesSensor law;
  const double accepted = 53640.0 * law.reading(0.0, 1) / law.reading(-20.0, 1);
  EXPECT_NEAR(static_cast<double>(storedU(IST_sensor_cal_offset_ChA, SENSOR_VESK)), accepted, 0.01 * accepted)
      << "the offset of a reading 20 dB below the reference's";
  EXPECT_TRUE(readBool(IST_diag_cal_check, 0)) << "the check is on again after the calibration";
  const uint32_t passed = storedU(IST_sensor_cal_offset_ChA, SENSOR_VESK);
  ASSERT_TRUE(command(2));
  EXPECT_TRUE(shown(7)) << "the next calibration checks again";
  EXPECT_EQ(storedU(IST_sensor_cal_offset_ChA, SENSOR_VESK), passed);
}

// The range calibration before the sensor's measurement: a ratio error of the range calibrator
// inside 0.95 to 1.05 becomes the range-calibration factor; outside, the earlier factor stays.
TEST_F(ZeroCalibrationTest, RangeCalibrationTakesTheRatioInsideItsLimitsOnly) {
  plugA(sim::SensorFamily::WSeries, SENSOR_KIND_EEPROM);
  if (HasFatalFailure()) return;
  bench().bay->placeOnReference(0, true);
  struct Case {
    double ratio;
    float expected;
  } cases[] = {{1.02, 1.02f}, {0.97, 0.97f}, {1.2, 0.97f}, {0.9, 0.97f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.ratio);
    bench().env->fpga->setRangeCalRatio(0, k.ratio);
    ASSERT_TRUE(command(2));
    const float factor = readState<float>(IST_rangeCalScaleFactor_ChA, SENSOR_VESK, nox_F32, 0.0f);
    EXPECT_NEAR(factor, k.expected, 1e-3);
    EXPECT_FLOAT_EQ(A()->measPath->cwCalFactor, factor);
    EXPECT_FALSE(bench().env->fpga->rangeCalDriving(0)) << "the calibrator is off the input again";
  }
  plugA(sim::SensorFamily::WSeries, SENSOR_KIND_EEPROM);
  if (HasFatalFailure()) return;
  whilePaused(A(), [] { EXPECT_NEAR(A()->measPath->cwCalFactor, 0.97f, 1e-3) << "kept over a reconnection"; });
}

// A calibration command for a channel without a sensor fails at once with the calibration error.
TEST_F(ZeroCalibrationTest, ACalibrationWithoutASensorFailsAtOnce) {
  bench().bay->unplug(0);
  ASSERT_TRUE(eventually([] { return recordA()->kind.load() == SENSOR_KIND_NONE; }, 10000));
  A()->calFailed = 0;
  ASSERT_TRUE(command(2));
  EXPECT_TRUE(shown(7));
  EXPECT_EQ(A()->calFailed, 1);
  EXPECT_EQ(A()->calibrating, 0);
}

// The quick Quiggle calibration holds the other channel in its pause while it measures and lets
// it go after; it clears the request. (Without an acquisition board the measurement itself fails,
// which the quick calibration does not report.)
TEST_F(ZeroCalibrationTest, TheQuickQuiggleCalibrationPausesTheOtherChannelAndResumesIt) {
  // No CW results to wait for: a Quiggle measures through the acquisition board. The connection
  // has ended once it has asked for the sensor's mode.
  bench().bay->unplug(0);
  ASSERT_TRUE(eventually([] { return recordA()->kind.load() == SENSOR_KIND_NONE; }, 10000));
  bench().bay->plug(0, 0, sim::SensorFamily::Quiggle);
  ASSERT_TRUE(eventually([] { return recordA()->type.load() == SENSOR_QUIGGLE; }, 10000));
  ASSERT_TRUE(eventually([] {
    const int32_t mode = readEnum(IST_sense_sensorMode, 0);
    return mode == 0 || mode == 1;
  }, 60000));
  whilePaused(A(), [] {});
  Channel* b = channelB;
  ASSERT_EQ(b->paused.load(), 0);
  A()->quickCalRequested = 1;
  A()->zeroCalCommand = 3;
  eventSend(A()->taskId.load(), ZERO_AND_CAL_EVENT);
  bool bPaused = false;
  const bool ended = eventually([&] {
    bPaused = bPaused || b->paused.load() == 1;
    return A()->quickCalRequested.load() == 0;
  }, 60000);
  ASSERT_TRUE(ended) << "the quick calibration did not end";
  EXPECT_TRUE(bPaused) << "channel B was held in its pause";
  EXPECT_TRUE(eventually([b] { return b->paused.load() == 0; }, 5000)) << "channel B resumed";
  EXPECT_EQ(A()->quickCalRunning.load(), 0u);
  A()->zeroCalCommand = 0;
}

// The automatic Quiggle zero weighs the basic zero by the time since the last update: k = 20000 /
// milliseconds, at least 5; an update within a millisecond counts as one millisecond.
TEST_F(ZeroCalibrationTest, TheAutomaticQuiggleZeroWeighsByTheIntervalAndSurvivesAZeroInterval) {
  struct Case {
    uint64_t since;    // time-base ticks (25 MHz) since the last update
    int64_t k;
  } cases[] = {{100000000, 5}, {25000000, 20}, {500000000, 5}, {600000000, 5}, {0, 20000}};
  whilePaused(A(), [&] {
    Channel* c = A();
    for (const Case& k : cases) {
      SCOPED_TRACE(k.since);
      c->measPeakZero[2][0] = -1000000;
      c->measPeakZero[2][1] = 2000000;
      c->lastPeakZeroTime = cw_timeBase() - k.since;
      c->processAutoQuiggleZero(1000, -3000);
      // Within a few microseconds of `since` the weight is k (k = 20000 for the zero interval, as
      // any interval below 1 ms).
      EXPECT_EQ(c->measPeakZero[2][0], (-1000000 * k.k + 16000) / (k.k + 1));
      EXPECT_EQ(c->measPeakZero[2][1], (2000000 * k.k - 48000) / (k.k + 1));
    }
  });
}

// The range calibration's limits are double constants against f32 values: the f32 nearest 0.95
// lies just below 0.95 (out), the f32 nearest 1.05 just below 1.05 (in); a spread equal to the
// f32 nearest 0.002 lies just above 0.002 (out).
TEST(RangeCalibrationLimits, TheF32NeighboursOfTheLimitsFallAsTheDoubleLimitsSay) {
  struct Case {
    float average, largest, smallest;
    bool accepted;
  } cases[] = {
      {0.95f, 0.95f, 0.95f, false},
      {std::nextafter(0.95f, 1.0f), 0.96f, 0.96f, true},
      {1.05f, 1.05f, 1.05f, true},
      {std::nextafter(1.05f, 2.0f), 1.0f, 1.0f, false},
      {1.0f, 1.002f, 1.0f, true},   // 1.002f - 1.0f lies just below 0.002
      {1.0f, 1.001f, 1.0f, true},
      {1.0f, 0.002f, 0.0f, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.average << " " << k.largest << " " << k.smallest);
    EXPECT_EQ(Channel::rangeCalFactorAccepted(k.average, k.largest, k.smallest), k.accepted);
  }
}

TEST(QuigglePathGain, TheLimitsThemselvesFail) {
  struct Case {
    float gain;
    bool accepted;
  } cases[] = {{1000.0f, false}, {std::nextafter(1000.0f, 2000.0f), true}, {2400.0f, true},
               {std::nextafter(3500.0f, 0.0f), true}, {3500.0f, false}, {-2400.0f, false}};
  for (const Case& k : cases) EXPECT_EQ(Channel::quigglePathGainAccepted(k.gain), k.accepted) << k.gain;
}

}  // namespace

namespace {

// Each analog-ID type from an unknown state: an offset the stored zero does not know and a stored
// cal offset 10 % off. The zero (no power) finds the offset. On the 0 dBm reference types A, H and
// X calibrate (the readings are right and a reconnection keeps the new values). Type B's constant
// is type A's: with its attenuator fitted it reads the reference 30 dB low, its calibration fails
// with the calibration error and keeps the stored offset; with the attenuator taken off it
// calibrates, and with it fitted again it reads right. Type D (no attenuator) overloads on the
// reference: its calibration fails and keeps the stored offset, and the readings stay right.
TEST_F(ZeroCalibrationTest, EachAnalogTypeZeroesAndCalibratesFromAnUnknownState) {
  constexpr double kDrift = 5000.0;
  constexpr uint32_t kOffset = 719036886;   // the types' default, which the models carry
  constexpr uint32_t kWrong = 790940574;    // 10 % off
  enum Outcome { kCalibrates, kAttenuatorOff, kOverloads };
  const struct Case {
    sim::SensorFamily family;
    Outcome outcome;
    std::initializer_list<double> powers;   // dBm, read after the calibration
  } cases[] = {{sim::SensorFamily::AnalogA, kCalibrates, {-30.0, 0.0, 10.0}},
               {sim::SensorFamily::AnalogB, kAttenuatorOff, {0.0, 10.0, 20.0}},
               {sim::SensorFamily::AnalogD, kOverloads, {-50.0, -40.0}},
               {sim::SensorFamily::AnalogH, kCalibrates, {-30.0, 0.0, 10.0}},
               {sim::SensorFamily::AnalogX, kCalibrates, {-30.0, 0.0, 10.0}}};
  auto calibrateOnTheReference = [] {
    bench().bay->placeOnReference(0, true);
    const bool ended = command(2);
    bench().bay->placeOnReference(0, false);
    const bool refused = shown(7);
    displayPort_clearCondition(7, 0);
    return ended && !refused;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(sim::sensorFamilyName(k.family));
    bench().bay->signal(0).setOffsetDrift(0);
    plugA(k.family, SENSOR_KIND_ANALOG);
    if (HasFatalFailure()) return;
    const int type = static_cast<int>(recordA()->type.load());
    const uint32_t before = k.outcome == kOverloads ? kOffset : kWrong;
    writeState<uint32_t>(IST_sensor_cal_offset_ChA, type, nox_U32, before);
    bench().bay->signal(0).setOffsetDrift(kDrift);
    plugA(k.family, SENSOR_KIND_ANALOG);
    if (HasFatalFailure()) return;
    setWatts(0.0);
    ASSERT_TRUE(command(0));
    EXPECT_FALSE(shown(6));
    EXPECT_NEAR(stored(IST_sensor_zero_lower_ChA, type), 36521 + kDrift, 400);
    if (k.outcome == kOverloads) {
      EXPECT_NEAR(settledDbm(-40), -40, 0.05) << "after the zero";
      EXPECT_FALSE(calibrateOnTheReference()) << "an overloaded calibration reading";
      EXPECT_EQ(storedU(IST_sensor_cal_offset_ChA, type), before) << "the stored offset stays";
    } else if (k.outcome == kAttenuatorOff) {
      EXPECT_FALSE(calibrateOnTheReference()) << "with the attenuator fitted";
      EXPECT_EQ(storedU(IST_sensor_cal_offset_ChA, type), before) << "the stored offset stays";
      plugA(std::make_shared<sim::AnalogModel>(k.family, "", false), SENSOR_KIND_ANALOG);
      if (HasFatalFailure()) return;
      EXPECT_TRUE(calibrateOnTheReference()) << "with the attenuator off";
      plugA(k.family, SENSOR_KIND_ANALOG);
      if (HasFatalFailure()) return;
    } else {
      EXPECT_TRUE(calibrateOnTheReference());
    }
    if (k.outcome != kOverloads) {
      EXPECT_NEAR(static_cast<double>(storedU(IST_sensor_cal_offset_ChA, type)), double(kOffset), 0.001 * kOffset);
    }
    // The lowest level shows the zero's own error most (the zero is held to 400 counts above):
    // there the Analog-H reads 0.03 dB high, more on a loaded host.
    const double bottom = *k.powers.begin();
    for (double p : k.powers)
      EXPECT_NEAR(settledDbm(p), p, p == bottom ? 0.1 : 0.05) << "after the calibration, at " << p << " dBm";
    const int32_t zero = stored(IST_sensor_zero_lower_ChA, type);
    const uint32_t offset = storedU(IST_sensor_cal_offset_ChA, type);
    plugA(k.family, SENSOR_KIND_ANALOG);
    if (HasFatalFailure()) return;
    EXPECT_EQ(recordA()->zeroLower, zero);
    EXPECT_EQ(storedU(IST_sensor_cal_offset_ChA, type), offset);
    const double top = *(k.powers.end() - 1);
    EXPECT_NEAR(settledDbm(top), top, 0.05) << "after a reconnection";
    writeState<int32_t>(IST_sensor_zero_lower_ChA, type, nox_I32, 36521);
    writeState<uint32_t>(IST_sensor_cal_offset_ChA, type, nox_U32, kOffset);
  }
}

// The Dorvin and Tolvik W-series families from an unknown state: an offset their stored zeros do
// not know and a stored cal offset 13 % off; the zero finds the offset in both ranges, the
// calibration on the reference the sensor's gain, the readings are right and a reconnection keeps
// the new values. The Dorvin's EEPROM gives its lower range a calibration of its own on the
// reference: its lower range has another gain than its upper one, and the stored lower-range
// offset is off as well; the second calibration finds it. A Tolvik of variant 1 (odd minor
// revision) zeroes its upper range only, inside its 80000-count limit; the offset the variant-0
// Tolvik takes is a bad zero for it, which keeps the earlier zeros.
TEST_F(ZeroCalibrationTest, DorvinAndTolvikZeroAndCalibrateFromAnUnknownState) {
  struct Case {
    const char* name;
    sim::WSeriesFamily family;
    int minorRevision;
    double drift;            // the sensor's offset beyond the family's stored zeros
    uint32_t lowerOffset;    // the sensor's own lower-range cal offset (the family's 53003 if 0)
  } cases[] = {
      {"Dorvin", sim::WSeriesFamily::Dorvin, 0, 20000.0, 55000},
      {"Tolvik", sim::WSeriesFamily::Tolvik, 0, 20000.0, 0},
      {"Tolvik variant 1", sim::WSeriesFamily::Tolvik, 3, -60000.0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    sim::WSeriesSensor sensor(k.family);
    sensor.minorRevision = k.minorRevision;
    auto model = std::make_shared<sim::WSeriesModel>(sensor, "SIMX0000001");
    model->ownCalOffset[0] = k.lowerOffset;
    const int type = k.family == sim::WSeriesFamily::Dorvin ? SENSOR_DORVIN : SENSOR_TOLVIK;
    writeState<uint32_t>(IST_sensor_cal_offset_ChA, type, nox_U32, 60000);
    writeState<uint32_t>(IST_Dorvin_cal_offset, 0, nox_U32, k.lowerOffset != 0 ? 60000 : 53003);
    bench().bay->signal(0).setOffsetDrift(0);
    plugA(model, SENSOR_KIND_EEPROM);
    if (HasFatalFailure()) return;
    ASSERT_EQ(static_cast<int>(recordA()->type.load()), type);
    EXPECT_EQ(recordA()->variant, k.minorRevision & 1);
    setWatts(0.0);
    if (k.minorRevision & 1) {
      bench().bay->signal(0).setOffsetDrift(20000.0);   // lower zero 133794, past 80000
      ASSERT_TRUE(command(0));
      EXPECT_TRUE(shown(6)) << "a zero past the variant's limit";
      EXPECT_EQ(stored(IST_sensor_zero_lower_ChA, type), 113794);
      EXPECT_EQ(stored(IST_sensor_zero_upper_ChA, type), 81324);
      displayPort_clearCondition(6, 0);
    }
    bench().bay->signal(0).setOffsetDrift(k.drift);
    ASSERT_TRUE(command(0));
    EXPECT_FALSE(shown(6));
    // A variant-1 Tolvik does not switch ranges for its zero: only the upper zero is taken.
    if (k.minorRevision & 1)
      EXPECT_EQ(stored(IST_sensor_zero_lower_ChA, type), 113794);
    else
      EXPECT_NEAR(stored(IST_sensor_zero_lower_ChA, type), 113794 + k.drift, 400);
    EXPECT_NEAR(stored(IST_sensor_zero_upper_ChA, type), 81324 + k.drift, 400);
    bench().bay->placeOnReference(0, true);
    ASSERT_TRUE(command(2));
    bench().bay->placeOnReference(0, false);
    EXPECT_FALSE(shown(7));
    EXPECT_NEAR(static_cast<double>(storedU(IST_sensor_cal_offset_ChA, type)), 53003.0, 0.01 * 53003);
    if (k.lowerOffset != 0)
      EXPECT_NEAR(static_cast<double>(storedU(IST_Dorvin_cal_offset, 0)), k.lowerOffset, 0.003 * k.lowerOffset)
          << "the lower range's own calibration";
    else
      EXPECT_EQ(storedU(IST_Dorvin_cal_offset, 0), 53003u) << "no lower-range calibration";
    // At -50 dBm the zero's accepted spread (400 counts) alone moves the reading by about 0.05 dB.
    for (double p : {-50.0, -20.0, 0.0, 10.0})
      EXPECT_NEAR(settledDbm(p), p, p <= -50.0 ? 0.1 : 0.05) << "after the calibration, at " << p << " dBm";
    const int32_t lower = stored(IST_sensor_zero_lower_ChA, type), upper = stored(IST_sensor_zero_upper_ChA, type);
    plugA(model, SENSOR_KIND_EEPROM);
    if (HasFatalFailure()) return;
    EXPECT_EQ(recordA()->zeroLower, lower);
    EXPECT_EQ(recordA()->zeroUpper, upper);
    EXPECT_NEAR(settledDbm(-20), -20, 0.05) << "after a reconnection";
    bench().bay->signal(0).setOffsetDrift(0);
    writeState<int32_t>(IST_sensor_zero_lower_ChA, type, nox_I32, 113794);
    writeState<int32_t>(IST_sensor_zero_upper_ChA, type, nox_I32, 81324);
    writeState<uint32_t>(IST_sensor_cal_offset_ChA, type, nox_U32, 53003);
    writeState<uint32_t>(IST_Dorvin_cal_offset, 0, nox_U32, 53003);
  }
}

}  // namespace
