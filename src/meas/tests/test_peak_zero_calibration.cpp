// Zero and calibration of the peak-path families in the closed loop: a Pellin or a Quiggle sensor
// on the simulated bench, the motherboard's analog peak path in front of the acquisition board's
// DSP model (as in the executable), the real connection, mode change and channel task. The meter
// starts from stored values that do not describe the sensor; the zero (no power) and the
// calibration (on the power reference) find it, and the peak readings are right after.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>

#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "sim/world/envelope.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/peak_rig.h"
#include "src/scpi/channel_events.h"

namespace {

PeakRig*& rig = peakRig();

double dbmToWatts(double dbm) { return std::pow(10.0, (dbm - 30.0) / 10.0); }
double db(double ratio) { return 10.0 * std::log10(ratio); }

Channel* A() { return channelA; }
const sensor* recordA() { return channelA->permanent_sensor_inst; }

void setPulse(double watts, double period, double width) {
  sim::world::Input in;
  in.frequencyHz = 50e6;
  in.envelope = watts > 0 ? sim::world::makePulse(watts, period, width) : sim::world::makeCw(0.0);
  rig->bay->setInput(0, in);
}

// A channel that publishes at all publishes within this; a loaded machine (the thread sanitizer
// beside other tests) stretches a peak result's period to seconds, so only a channel that stopped
// runs into it.
constexpr int kResultBoundMs = 30000;

// The gates of the next result the channel publishes; false when none comes in time.
bool nextGates(Channel* c, double (*gates)[8], int milliseconds = kResultBoundMs) {
  UINT32 got = 0;
  eventReceive(c->dataReadyEventBits, EVENTS_WAIT_ANY, NO_WAIT, &got);
  taskLock();
  c->dataWaiterTask = taskIdSelf();
  taskUnlock();
  got = 0;
  const STATUS s = eventReceive(c->dataReadyEventBits, EVENTS_WAIT_ANY, milliseconds * sysClkRateGet() / 1000 + 1, &got);
  taskLock();
  for (int g = 0; g < 4; ++g)
    for (int k = 0; k < 8; ++k) gates[g][k] = c->gateResults[g][k];
  if (s != OK) c->dataWaiterTask = 0;
  taskUnlock();
  return s == OK && (got & c->dataReadyEventBits) != 0;
}

// Runs a zero-and-calibration command on channel A's task as the SCPI side requests it, and waits
// for its completion.
bool command(int zeroCal) {
  Channel* c = A();
  while (semTake(c->zeroCalDoneSem, NO_WAIT) == OK) {
  }
  c->zeroCalCommand = zeroCal;
  c->zeroing = zeroCal == 2 ? 0 : 1;
  c->calibrating = zeroCal == 2 ? 1 : 0;
  eventSend(c->taskId.load(), ZERO_AND_CAL_EVENT);
  return semTake(c->zeroCalDoneSem, 180 * sysClkRateGet()) == OK;
}

bool shown(int condition) { return displayDouble_hasCondition(condition, 0); }

constexpr double kPeriod = 1e-5, kWidth = 2.5e-6;

// The pulse gate's average and peak error (dB) at a pulse power (or a CW power), once averaging
// has settled.
bool readPulse(double dbm, double* average, double* peak, bool cw = false) {
  const double w = dbmToWatts(dbm);
  if (cw) {
    sim::world::Input in;
    in.frequencyHz = 50e6;
    in.envelope = sim::world::makeCw(w);
    rig->bay->setInput(0, in);
  } else {
    setPulse(w, kPeriod, kWidth);
  }
  // Read afresh: with auto averaging the count follows the new level only after the first results.
  double gates[4][8];
  for (int i = 0; i < readState<int32_t>(IST_sense_average_count, 0, nox_I32, 1) + 4; ++i)
    if (!nextGates(A(), gates)) return false;
  *average = db(gates[0][0] / w);
  *peak = db(gates[0][1] / w);
  return true;
}

class PeakZeroCalibrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buildPeakRig(true);
    ASSERT_FALSE(HasFatalFailure());
    writeState<int32_t>(IST_meas_freq, 0, nox_I32, 50000);
    writeEnum(IST_sense_lastPellinMode, 0, PEAK_MODE);
    writeEnum(IST_range_setting, 0, 0);
    writeBool(IST_diag_overload_check, 0, true);
    rig->bay->setTemperature(0, 25.0);
  }
  // Channel A measures in peak mode, triggered on INT1 at each pulse (a Quiggle's connection
  // leaves other trigger settings).
  static void triggerOnThePulses() {
    writeEnum(IST_trig_source, 0, 0);
    writeEnum(IST_acquisitionMode, 0, 1);
    writeEnum(IST_trig_level_auto, 0, 0);
    writeState<double>(IST_trig_level, 0, nox_F64, 1e-6);
    writeState<double>(IST_trig_delay, 0, nox_F64, 0.0);
    writeState<double>(IST_trig_holdoff, 0, nox_F64, 0.0);
  }
  static void TearDownTestSuite() {
    rig->bay->unplug(0);
    EXPECT_TRUE(eventually([] { return recordA()->kind.load() == SENSOR_KIND_NONE; }, 10000));
    eventSend(A()->taskId.load(), PAUSE_EVENT);
    EXPECT_TRUE(eventually([] { return A()->paused.load() == 1; }));
    semGive(A()->pauseSem);
  }
  // Every case starts from the meter's stored defaults of the families, whatever an earlier case
  // zeroed, calibrated or left behind when it failed.
  void SetUp() override {
    rig->bay->placeOnReference(0, false);
    rig->bay->setTemperature(0, 25.0);
    for (int k : {6, 7}) displayPort_clearCondition(k, 0);
    writeState<int32_t>(IST_sensor_zero_lower_ChA, SENSOR_PELLIN, nox_I32, kPellinZero[0]);
    writeState<int32_t>(IST_sensor_zero_upper_ChA, SENSOR_PELLIN, nox_I32, kPellinZero[1]);
    writeState<uint32_t>(IST_sensor_cal_offset_ChA, SENSOR_PELLIN, nox_U32, 65536);
    for (int r = 0; r < 2; ++r) writeState<uint32_t>(IST_sensor_cal_offset_peak_ChA, r, nox_U32, 65536);
    for (int k = 0; k < 4; ++k) writeState<int32_t>(IST_sensor_zero_peak_ChA, k, nox_I32, -1000000000);
    for (sensor_type_t t : {SENSOR_PELLIN, SENSOR_QUIGGLE})
      writeState<float>(IST_rangeCalScaleFactor_ChA, t, nox_F32, 1.0f);
    writeState<float>(IST_quigglePathGain, 0, nox_F32, 2400.0f);
  }
  static constexpr int32_t kPellinZero[2] = {270452, -11530};   // the family's stored CW zeros
  void TearDown() override { rig->bay->placeOnReference(0, false); }

  // Plugs a sensor on channel A without power and waits for the end of its connection (which
  // asks for peak mode) and for the channel in peak mode.
  static void plug(std::shared_ptr<const sim::SensorModel> model, sensor_type_t type) {
    rig->bay->unplug(0);
    ASSERT_TRUE(eventually([] { return recordA()->kind.load() == SENSOR_KIND_NONE; }, 10000));
    triggerOnThePulses();
    writeEnum(IST_sense_sensorMode, 0, AVERAGE_MODE);
    setPulse(0.0, kPeriod, kWidth);
    rig->bay->plug(0, 0, std::move(model));
    ASSERT_TRUE(eventually([type] { return recordA()->type.load() == type; }, 10000));
    ASSERT_TRUE(eventually([] { return readEnum(IST_sense_sensorMode, 0) == PEAK_MODE; }, 180000));
    ASSERT_TRUE(eventually([] { return A()->measMode.load() == PEAK_MODE; }, 60000));
  }
  static void plug(sim::SensorFamily family, sensor_type_t type) { plug(sim::makeSensorModel(family, ""), type); }
  // Gates: 0 inside the pulse, 1 one whole period from 1 us before the trigger.
  static void setGates() {
    const double gates[4][2] = {{2e-7, kWidth - 4e-7}, {-1e-6, kPeriod}, {0.0, 0.0}, {kWidth + 5e-7, 1e-6}};
    for (int g = 0; g < 4; ++g) {
      writeState<double>(IST_sense_timeGatingStart, g, nox_F64, gates[g][0]);
      writeState<double>(IST_sense_timeGatingLength, g, nox_F64, gates[g][1]);
      writeEnum(IST_sense_traceCurrentGate, 0, g);
      ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(A(), GATE_EVENT));
    }
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(A(), TRIG_SETTINGS_EVENT));
  }
};

// The peak path's zero as the raw paths read it at no signal, in each meter range (0 high gain).
double pathZero(int meterRange) { return (rig->path->meanCode(0.0, meterRange) - 8192.0) * 131072.0; }

// Reads pulses (or CW) across the sensor's span; every gate error within the closed loop's
// tolerances.
void expectPulsesRead(const char* when, std::initializer_list<double> powers = {-30.0, -10.0, 0.0, 10.0},
                      bool cw = false) {
  for (double dbm : powers) {
    SCOPED_TRACE(testing::Message() << when << ", " << dbm << " dBm");
    double average = 0, peak = 0;
    ASSERT_TRUE(readPulse(dbm, &average, &peak, cw)) << "no peak results";
    EXPECT_NEAR(average, 0.0, 0.1);
    EXPECT_NEAR(peak, 0.0, 0.2);
  }
}

// A Pellin whose modulation path's lower range has the CW path's gain ratio (256): on the
// reference that range reads beyond the ADC's full scale.
std::shared_ptr<const sim::SensorModel> overRangingPellin() {
  sim::PellinSensor sensor;
  sensor.modGainRatio = sensor.gainRatio;
  sensor.modPoints[0] = sensor.points[0];   // -60 .. -11 dBm
  return std::make_shared<sim::PellinModel>(sensor, "SIMP000009");
}

// A Pellin in peak mode: the zero without power takes the peak zeros of both sensor ranges and both
// gain paths from the analog path as it stands, stores them and keeps them over a reconnection,
// and the pulses read right after it. With a lower sensor range beyond the simulated ADC's full
// scale on the reference, its calibration reading is over range: the calibration fails with the
// calibration error and keeps the stored peak offsets, and the readings stay right.
TEST_F(PeakZeroCalibrationTest, PellinPeakZeroStoresItsZerosAndAnOverRangeCalibrationKeepsTheOffsets) {
  plug(overRangingPellin(), SENSOR_PELLIN);
  if (HasFatalFailure()) return;
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(A(), CONTINUOUS_MODE_EVENT));
  setGates();
  if (HasFatalFailure()) return;

  setPulse(0.0, kPeriod, kWidth);
  ASSERT_TRUE(command(0));
  EXPECT_FALSE(shown(6));
  EXPECT_EQ(A()->zeroed, 1);
  int32_t zeros[4];
  for (int r = 0; r < 2; ++r)
    for (int m = 0; m < 2; ++m) {
      SCOPED_TRACE(testing::Message() << "sensor range " << r << ", meter range " << m);
      zeros[2 * r + m] = readState<int32_t>(IST_sensor_zero_peak_ChA, 2 * r + m, nox_I32, 0);
      EXPECT_NEAR(zeros[2 * r + m], pathZero(m), 2.0 * 131072.0);
      EXPECT_EQ(static_cast<int32_t>(recordA()->peakZero[2 * r + m]), zeros[2 * r + m]);
    }
  ASSERT_TRUE(eventually([] { return A()->measMode.load() == PEAK_MODE; }, 10000));
  triggerOnThePulses();   // the zero's free-run set-up may stand in the trigger settings
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(A(), CONTINUOUS_MODE_EVENT));
  // The trigger set up again (under load the channel was seen still in the zero's free-run set-up).
  setGates();
  if (HasFatalFailure()) return;
  expectPulsesRead("after the zero");
  if (HasFatalFailure()) return;

  setPulse(0.0, kPeriod, kWidth);
  rig->bay->placeOnReference(0, true);
  A()->calFailed = 0;
  ASSERT_TRUE(command(2));
  EXPECT_TRUE(shown(7));
  EXPECT_EQ(A()->calFailed, 1);
  for (int r = 0; r < 2; ++r) EXPECT_EQ(readState<uint32_t>(IST_sensor_cal_offset_peak_ChA, r, nox_U32, 0), 65536u);
  EXPECT_EQ(recordA()->tables.pellin[1].calGain[0], 65536u);
  EXPECT_EQ(recordA()->tables.pellin[1].calGain[1], 65536u);
  rig->bay->placeOnReference(0, false);
  ASSERT_TRUE(eventually([] { return A()->measMode.load() == PEAK_MODE; }, 10000));
  triggerOnThePulses();   // the zero's free-run set-up may stand in the trigger settings
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(A(), CONTINUOUS_MODE_EVENT));
  setGates();
  if (HasFatalFailure()) return;
  expectPulsesRead("after the failed calibration");
  if (HasFatalFailure()) return;

  plug(overRangingPellin(), SENSOR_PELLIN);
  if (HasFatalFailure()) return;
  for (int k = 0; k < 4; ++k) EXPECT_EQ(static_cast<int32_t>(recordA()->peakZero[k]), zeros[k]) << "after a reconnection";
}

// The CW average result that follows, in dBm, once the averaging has settled at a CW power.
double settledCwDbm(double dbm) {
  sim::world::Input in;
  in.frequencyHz = 50e6;
  in.envelope = sim::world::makeCw(dbmToWatts(dbm));
  rig->bay->setInput(0, in);
  auto next = [](double* watts) {
    UINT32 got = 0;
    eventReceive(A()->dataReadyEventBits, EVENTS_WAIT_ANY, NO_WAIT, &got);
    taskLock();
    A()->dataWaiterTask = taskIdSelf();
    taskUnlock();
    got = 0;
    const STATUS s =
        eventReceive(A()->dataReadyEventBits, EVENTS_WAIT_ANY, kResultBoundMs / 1000 * sysClkRateGet() + 1, &got);
    taskLock();
    *watts = A()->averageResult;
    if (s != OK) A()->dataWaiterTask = 0;
    taskUnlock();
    return s == OK;
  };
  double w = 0;
  // Read afresh: with auto averaging the count follows the new level only after the first results.
  for (int i = 0; i < readState<int32_t>(IST_sense_average_count, 0, nox_I32, 1) + 5; ++i)
    if (!next(&w)) return -999.0;
  double sum = 0;
  for (int i = 0; i < 8; ++i) {
    if (!next(&w)) return -999.0;
    sum += w;
  }
  return 10.0 * std::log10(sum / 8.0) + 30.0;
}

// Changes channel A's sensor mode as the SENSe handler does and waits for the channel in it.
void toMode(int32_t mode) {
  writeEnum(IST_sense_sensorMode, 0, mode);
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(A(), MODE_EVENT));
  ASSERT_TRUE(eventually([mode] { return A()->measMode.load() == mode; }, 30000));
}

// A Pellin from an unknown state in both modes: its CW zeros lie away from the family's stored
// zeros, its gain is 4 % above the one its EEPROM describes, and the stored range-calibration
// factor is 3 % off. In average mode the zero (no power) finds the CW zeros of both ranges, in
// peak mode the peak zeros; the calibration on the reference finds the range calibrator's ratio,
// the gain on the CW path and in both sensor ranges of the modulation path (the lower one read
// on the reference inside its calibrated span). The CW readings and the pulses are right after,
// and a reconnection keeps every value.
TEST_F(PeakZeroCalibrationTest, PellinZeroesAndCalibratesFromAnUnknownStateInBothModes) {
  constexpr double kGain = 1.04;
  constexpr const int32_t* kDefaultZero = kPellinZero;
  constexpr int32_t kDrift[2] = {30000, 20000};
  sim::PellinSensor sensor;
  sensor.gain = kGain;
  for (int r = 0; r < 2; ++r) sensor.zero[r] = kDefaultZero[r] + kDrift[r];
  const auto model = std::make_shared<sim::PellinModel>(sensor, "SIMP000002");
  writeState<float>(IST_rangeCalScaleFactor_ChA, SENSOR_PELLIN, nox_F32, 0.97f);
  plug(model, SENSOR_PELLIN);
  if (HasFatalFailure()) return;

  setPulse(0.0, kPeriod, kWidth);
  ASSERT_TRUE(command(0)) << "the peak zero did not end";
  EXPECT_FALSE(shown(6));
  toMode(AVERAGE_MODE);
  if (HasFatalFailure()) return;
  setPulse(0.0, kPeriod, kWidth);
  ASSERT_TRUE(command(0)) << "the CW zero did not end";
  EXPECT_FALSE(shown(6));
  const Is_IdStruct* zeroParams[2] = {IST_sensor_zero_lower_ChA, IST_sensor_zero_upper_ChA};
  for (int r = 0; r < 2; ++r)
    EXPECT_NEAR(readState<int32_t>(zeroParams[r], SENSOR_PELLIN, nox_I32, 0), kDefaultZero[r] + kDrift[r], 400)
        << "CW zero of range " << r;

  rig->bay->placeOnReference(0, true);
  A()->calFailed = 0;
  ASSERT_TRUE(command(2)) << "the calibration did not end";
  rig->bay->placeOnReference(0, false);
  EXPECT_FALSE(shown(7));
  EXPECT_EQ(A()->calFailed, 0);
  EXPECT_EQ(A()->calibrated, 1);
  const double expected = kGain * 65536.0;
  EXPECT_NEAR(readState<uint32_t>(IST_sensor_cal_offset_ChA, SENSOR_PELLIN, nox_U32, 0), expected, 0.003 * expected);
  for (int r = 0; r < 2; ++r)
    EXPECT_NEAR(readState<uint32_t>(IST_sensor_cal_offset_peak_ChA, r, nox_U32, 0), expected, 0.003 * expected)
        << "peak offset of sensor range " << r;
  EXPECT_NEAR(readState<float>(IST_rangeCalScaleFactor_ChA, SENSOR_PELLIN, nox_F32, 0.0f), 1.0f, 2e-3f);
  ASSERT_EQ(A()->measMode.load(), AVERAGE_MODE) << "the calibration returns to the mode it found";
  for (double dbm : {-40.0, -20.0, -10.0, 0.0, 10.0}) EXPECT_NEAR(settledCwDbm(dbm), dbm, 0.05) << "CW at " << dbm << " dBm";

  toMode(PEAK_MODE);
  if (HasFatalFailure()) return;
  triggerOnThePulses();
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(A(), CONTINUOUS_MODE_EVENT));
  setGates();
  if (HasFatalFailure()) return;
  expectPulsesRead("after the calibration");
  if (HasFatalFailure()) return;

  int32_t peakZeros[4];
  for (int k = 0; k < 4; ++k) peakZeros[k] = readState<int32_t>(IST_sensor_zero_peak_ChA, k, nox_I32, 0);
  plug(model, SENSOR_PELLIN);
  if (HasFatalFailure()) return;
  SCOPED_TRACE("after a reconnection");
  EXPECT_EQ(recordA()->zeroLower, readState<int32_t>(IST_sensor_zero_lower_ChA, SENSOR_PELLIN, nox_I32, 0));
  EXPECT_EQ(recordA()->zeroUpper, readState<int32_t>(IST_sensor_zero_upper_ChA, SENSOR_PELLIN, nox_I32, 0));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(static_cast<int32_t>(recordA()->peakZero[k]), peakZeros[k]);
  const uint32_t cw = readState<uint32_t>(IST_sensor_cal_offset_ChA, SENSOR_PELLIN, nox_U32, 0);
  EXPECT_EQ(recordA()->tables.pellin[0].calGain[0], cw);
  EXPECT_EQ(recordA()->tables.pellin[0].calGain[1], cw);
  for (int r = 0; r < 2; ++r)
    EXPECT_EQ(recordA()->tables.pellin[1].calGain[r], readState<uint32_t>(IST_sensor_cal_offset_peak_ChA, r, nox_U32, 0));
  triggerOnThePulses();
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(A(), CONTINUOUS_MODE_EVENT));
  setGates();
  if (HasFatalFailure()) return;
  expectPulsesRead("after a reconnection", {-10.0, 10.0});
}

// A Pellin's CW zero in average mode takes off the zero temperature term at the temperature the
// zero reads, whether or not the temperature task has been through the CW tables since the mode
// change or the last change of temperature: the stored zeros are the sensor's own at each
// temperature. The sensor's zero terms are ten times the family's, so a term left out or taken at
// another temperature shows by thousands of counts.
TEST_F(PeakZeroCalibrationTest, APellinCWZeroTakesOffTheZeroTermAtTheTemperatureItReads) {
  const Is_IdStruct* zeroParams[2] = {IST_sensor_zero_lower_ChA, IST_sensor_zero_upper_ChA};
  int32_t stored[2];
  for (int r = 0; r < 2; ++r) stored[r] = readState<int32_t>(zeroParams[r], SENSOR_PELLIN, nox_I32, 0);
  sim::PellinSensor sensor;
  for (int r = 0; r < 2; ++r) {
    sensor.zero[r] = stored[r] + 25000 - 15000 * r;
    sensor.zeroTcSlope[r] *= 10;
  }
  plug(std::make_shared<sim::PellinModel>(sensor, "SIMP000003"), SENSOR_PELLIN);
  if (HasFatalFailure()) return;
  toMode(AVERAGE_MODE);
  if (HasFatalFailure()) return;
  for (double degC : {45.0, 25.0}) {
    SCOPED_TRACE(testing::Message() << degC << " degC");
    const uint16_t code = sim::thermistorCode(degC);
    ASSERT_GT(sensor.zeroTc(1, code), 3000) << "a zero term the check can tell";
    rig->bay->setTemperature(0, degC);
    setPulse(0.0, kPeriod, kWidth);
    ASSERT_TRUE(command(0)) << "the zero did not end";
    EXPECT_FALSE(shown(6));
    EXPECT_NEAR(A()->zeroTcLowerUsed, sensor.zeroTc(0, code), 2);
    EXPECT_NEAR(A()->zeroTcUpperUsed, sensor.zeroTc(1, code), 2);
    for (int r = 0; r < 2; ++r)
      EXPECT_NEAR(readState<int32_t>(zeroParams[r], SENSOR_PELLIN, nox_I32, 0), sensor.zero[r], 400)
          << "CW zero of range " << r;
  }
  ASSERT_EQ(A()->measMode.load(), AVERAGE_MODE);
}

// A Quiggle whose peak path has another gain than the stored one: the connection's zero (no
// power) and calibration (the sensor's calibration output) find it and the readings are right; the
// zeros land in the stored peak zeros, and a reconnection finds the same gain again.
TEST_F(PeakZeroCalibrationTest, QuiggleZeroAndCalibrationFindThePathGain) {
  constexpr double kGain = 2600.0;   // the meter's stored default is 2400
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "first connection" : "reconnection");
    A()->calFailed = 0;
    plug(std::make_shared<sim::QuiggleModel>(sim::QuiggleSensor{}, "SIMQ000002", kGain), SENSOR_QUIGGLE);
    if (HasFatalFailure()) return;
    EXPECT_EQ(A()->zeroed, 1);
    EXPECT_EQ(A()->calibrated, 1);
    EXPECT_EQ(A()->calFailed, 0);
    EXPECT_NEAR(readState<float>(IST_quigglePathGain, 0, nox_F32, 0.0f), kGain, 0.005 * kGain);
    for (int m = 0; m < 2; ++m) {
      const int32_t zero = readState<int32_t>(IST_sensor_zero_peak_ChA, m, nox_I32, 0);
      EXPECT_EQ(static_cast<int32_t>(recordA()->peakZero[m]), zero) << "meter range " << m;
      EXPECT_LT(zero, -50000000) << "a good peak zero, meter range " << m;
    }
    if (pass == 1) break;
    // The connection's zero and calibration set the channel up in free run and restore the
    // settings they found: trigger on the pulses again before reading them.
    triggerOnThePulses();
    ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(A(), CONTINUOUS_MODE_EVENT));
    setGates();
    if (HasFatalFailure()) return;
    expectPulsesRead("after the connection", {-30.0, -20.0, 0.0});
    if (HasFatalFailure()) return;
  }
}

// A zero and calibration on command: the zero, taken through the meter's zero switch, reads the
// Quiggle's auto-zero error on top of the operating zero, and the switch correction the zero adds
// takes it off again, so the calibration that follows finds the path gain the connection did not
// know and the pulses in both meter ranges read right.
TEST_F(PeakZeroCalibrationTest, AQuiggleZeroAndCalibrationOnCommandFindThePathGain) {
  constexpr double kGain = 2600.0;
  const auto model = std::make_shared<sim::QuiggleModel>(sim::QuiggleSensor{}, "SIMQ000003", kGain);
  plug(model, SENSOR_QUIGGLE);
  if (HasFatalFailure()) return;
  writeState<float>(IST_quigglePathGain, 0, nox_F32, 2400.0f);
  A()->calFailed = 0;
  A()->zeroed = 0;
  A()->calibrated = 0;
  ASSERT_TRUE(command(4)) << "the zero and calibration did not end";
  EXPECT_FALSE(shown(6));
  EXPECT_FALSE(shown(7));
  EXPECT_EQ(A()->zeroed, 1);
  EXPECT_EQ(A()->calibrated, 1);
  EXPECT_EQ(A()->calFailed, 0);
  EXPECT_NEAR(readState<float>(IST_quigglePathGain, 0, nox_F32, 0.0f), kGain, 0.005 * kGain);
  // High gain, in codes of 2^17: the basic zero lies the switch's error above the operating zero,
  // the stored zero with its temperature term on it at the operating zero.
  const double code = 131072.0, ratio = sim::MotherboardPeakPath::kGainRatio;
  const double error = model->zeroSwitchOutput(25.0) * kGain / 16384.0 * ratio * 16384.0;
  ASSERT_GT(error, 5.0) << "a switch error the zero can tell";
  EXPECT_NEAR((A()->measPeakZero[2][0] - pathZero(0)) / code, error, 2.0);
  const double tc = double(recordA()->tables.quiggle.zeroTcCorrection) * double(A()->measPath->gainRatio);
  EXPECT_NEAR((double(static_cast<int32_t>(recordA()->peakZero[0])) + tc - pathZero(0)) / code, 0.0, 2.0);
  EXPECT_EQ(readState<int32_t>(IST_sensor_zero_peak_ChA, 0, nox_I32, 0), static_cast<int32_t>(recordA()->peakZero[0]));
  triggerOnThePulses();
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(A(), CONTINUOUS_MODE_EVENT));
  setGates();
  if (HasFatalFailure()) return;
  expectPulsesRead("after the zero and calibration", {-30.0, -10.0, 0.0, 8.0});
}

// A zero whose raw measurements never complete gives up within its bound: the zero error, the
// stored zeros untouched, every lock given back; once the board completes again the channel
// measures on the zeros it kept. The sensor is zeroed first, as a user would: its stored zeros
// then match the analog path, whose correction set the readings go through.
TEST_F(PeakZeroCalibrationTest, AZeroTimeOutFailsCleanlyAndTheChannelMeasuresAgain) {
  plug(sim::SensorFamily::Pellin, SENSOR_PELLIN);
  if (HasFatalFailure()) return;
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(A(), CONTINUOUS_MODE_EVENT));
  setPulse(0.0, kPeriod, kWidth);
  ASSERT_TRUE(command(0));
  ASSERT_EQ(A()->zeroed, 1);
  ASSERT_FALSE(shown(6));
  ASSERT_TRUE(eventually([] { return A()->measMode.load() == PEAK_MODE; }, 10000));
  int32_t before[4];
  for (int k = 0; k < 4; ++k) before[k] = readState<int32_t>(IST_sensor_zero_peak_ChA, k, nox_I32, 0);
  setPulse(0.0, kPeriod, kWidth);
  A()->zeroFailed = 0;
  rig->bench->board(0)->dsp().setFault(sim::DspFault::NoMeasComplete);
  const bool ended = command(0);
  rig->bench->board(0)->dsp().setFault(sim::DspFault::None);
  ASSERT_TRUE(ended) << "the zero did not end";
  EXPECT_TRUE(shown(6));
  EXPECT_EQ(A()->zeroFailed, 1);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(readState<int32_t>(IST_sensor_zero_peak_ChA, k, nox_I32, 0), before[k]);
  EXPECT_EQ(A()->zeroing, 0);
  EXPECT_EQ(semTake(A()->calibrationSem, NO_WAIT), OK);
  semGive(A()->calibrationSem);
  EXPECT_EQ(semTake(A()->sensorDataMutex, NO_WAIT), OK);
  semGive(A()->sensorDataMutex);
  ASSERT_TRUE(eventually([] { return A()->measMode.load() == PEAK_MODE; }, 10000));
  triggerOnThePulses();   // the zero's free-run set-up may stand in the trigger settings
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(A(), CONTINUOUS_MODE_EVENT));
  setGates();
  if (HasFatalFailure()) return;
  expectPulsesRead("after the failed zero");
}

// A Pellin in peak mode holds each pulse top in the sensor range the board read it in: above the
// lower range the hold word carries the upper-range flag and that range's code, so the held
// maximum converts to the pulse's power on the upper range's table and the overload check (both
// flags and the overload level) stays quiet below the sensor's overload level; below the switch
// point the lower range holds it.
TEST_F(PeakZeroCalibrationTest, APellinHoldsItsPeaksInTheRangeItReadsThem) {
  plug(sim::SensorFamily::Pellin, SENSOR_PELLIN);
  if (HasFatalFailure()) return;
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(A(), CONTINUOUS_MODE_EVENT));
  setPulse(0.0, kPeriod, kWidth);
  ASSERT_TRUE(command(0)) << "the zero did not end";
  ASSERT_TRUE(eventually([] { return A()->measMode.load() == PEAK_MODE; }, 10000));
  triggerOnThePulses();
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(A(), CONTINUOUS_MODE_EVENT));
  setGates();
  if (HasFatalFailure()) return;
  struct Case {
    double dbm;
    uint8_t upper;
  } cases[] = {{10.0, 1}, {-30.0, 0}, {18.0, 1}, {-20.0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dbm << " dBm");
    double average = 0, peak = 0;
    ASSERT_TRUE(readPulse(c.dbm, &average, &peak)) << "no peak results";
    EXPECT_NEAR(peak, 0.0, 0.2);
    double gates[4][8];
    ASSERT_TRUE(nextGates(A(), gates));
    taskLock();
    const auto held = A()->maxHold;
    const int16_t overloadLevel = A()->peakTriggerLevelWord;
    taskUnlock();
    EXPECT_EQ(held.upperRange, c.upper);
    const double watts = A()->measPath->convertRADCtoPower(static_cast<uint16_t>(held.level) & 0x3FFF,
                                                           held.lowGain != 0, false, held.upperRange != 0);
    ASSERT_GT(watts, 0.0);
    // The held code's conversion reads about 0.1 to 0.2 dB below the gate results in both ranges.
    EXPECT_NEAR(db(watts / dbmToWatts(c.dbm)), 0.0, 0.3);
    EXPECT_FALSE(held.upperRange != 0 && held.lowGain != 0 && overloadLevel <= held.level)
        << "overload below the sensor's overload level";
  }
}

}  // namespace
