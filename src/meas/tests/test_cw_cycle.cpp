// The CW measurement cycle in the closed loop: sensors plugged on the simulated bench (sensor
// models driving channel A's signal, the motherboard FPGA, its interrupt and chopper), the real
// connection, the mode change to the CW set-up, the CW engine "tCWprocess" and the channel task,
// which publishes what the world set. Results are taken as the fetch side takes them: a waiter
// registered under the task lock, woken with the channel's data-ready bits, the result read under
// the task lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "sim/sensors/sensorBay.h"
#include "sim/world/envelope.h"
#include "sim/world/world.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/v2p_xlate.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/board_env.h"
#include "src/meas/tests/cw_rig.h"
#include "src/meas/trigger.h"
#include "src/scpi/channel_events.h"

namespace {

Channel* A() { return channelA; }
// The channel's sensor record as another task may look at it: the permanent record (the channel's
// `sensor` pointer, which the connection rewrites, always points at it); kind and type are atomics.
const sensor* recordA() { return channelA->permanent_sensor_inst; }
bool hasSensorA() { return recordA()->kind.load() != SENSOR_KIND_NONE; }

// Reads the channel's fields while its task is held in its pause.
template <typename F>
void whilePaused(Channel* c, F f) {
  eventSend(c->taskId.load(), PAUSE_EVENT);
  ASSERT_TRUE(eventually([c] { return c->paused.load() == 1; }));
  f();
  semGive(c->pauseSem);
  ASSERT_TRUE(eventually([c] { return c->paused.load() == 0; }));
}

sensor_range_t rangeOf(Channel* c) {
  sensor_range_t r = RANGE_LOWER;
  whilePaused(c, [&] { r = c->sensorRecord->sensorRange; });
  return r;
}

// Plugs a sensor on channel A's front connector at a temperature, with the meter's measurement
// frequency set before, and waits until the channel publishes CW results.
void plugA(std::shared_ptr<const sim::SensorModel> model, double degC, double hz, int32_t expectedKind) {
  CwBench& b = cwBench();
  b.bay->unplug(0);
  ASSERT_TRUE(eventually([] { return !hasSensorA(); }, 10000));
  b.bay->setTemperature(0, degC);
  writeState<int32_t>(IST_meas_freq, 0, nox_I32, static_cast<int32_t>(hz / 1000));
  setInput(0, -20, hz);
  b.bay->plug(0, 0, model);
  ASSERT_TRUE(eventually([&] { return recordA()->kind.load() == expectedKind; }, 10000));
  ASSERT_TRUE(eventually([&] { return expectedKind != SENSOR_KIND_EEPROM || recordA()->type.load() != SENSOR_NONE; },
                         10000));
  // The connection's settling waits, then the mode change to the CW set-up: three results in a row.
  double w = 0;
  int inRow = 0;
  for (int i = 0; i < 20 && inRow < 3; ++i) inRow = nextResult(A(), &w, 2000) ? inRow + 1 : 0;
  ASSERT_EQ(inRow, 3) << "no results after the connection";
}
void plugA(sim::SensorFamily family, double degC, double hz, int32_t expectedKind) {
  plugA(sim::makeSensorModel(family), degC, hz, expectedKind);
}

// The averaged reading at a power: results are taken until the averaging has settled on the new
// level (the filter length, plus margin), then `n` more are averaged.
double settledDbm(double dbm, double hz, int n = 8) {
  setInput(0, dbm, hz);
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

struct Worst {
  double error = 0;
  double at = 0;
  void take(double e, double dbm) {
    if (std::fabs(e) > std::fabs(error)) {
      error = e;
      at = dbm;
    }
  }
};

class CwCycleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cwBench();
    // Short result periods keep the sweeps short: 12.5 ms results, the averaging that follows.
    // Not shorter: the fast hardware filter's coefficient, 5 / (period x 436 chops/s), passes 1
    // below 11.5 ms, and a coefficient above 1 overshoots a step (a lone reading past the range
    // switch level at -9.7 dBm).
    A()->measPeriod = 12500;
    writeBool(IST_sense_average_state, 0, true);
    writeBool(IST_sense_average_count_auto, 0, true);
  }
  // Unplugged, and the disconnection finished, so that nothing measures while the program exits.
  static void TearDownTestSuite() {
    cwBench().bay->unplug(0);
    EXPECT_TRUE(eventually([] { return !hasSensorA(); }, 10000));
    whilePaused(A(), [] {});
  }
};

// W-series: from 10 dB above the lowest power to the overload level through both ranges, up and
// down (the switch point with its hysteresis), at three temperatures and three frequencies.
TEST_F(CwCycleTest, WSeriesReadsTheWorldsPowerAcrossBothRanges) {
  struct Setting {
    double degC;
    double hz;
  } settings[] = {{25.0, 50e6}, {0.0, 1e9}, {50.0, 10e9}};
  Worst low, rest;
  for (const Setting& s : settings) {
    SCOPED_TRACE(testing::Message() << s.degC << " degC, " << s.hz << " Hz");
    plugA(sim::SensorFamily::WSeries, s.degC, s.hz, SENSOR_KIND_EEPROM);
    if (HasFatalFailure()) return;
    std::vector<double> up, down;
    for (double p = -50; p <= 19.0; p += 3) up.push_back(p);
    for (double p = 19.0; p >= -50; p -= 3) down.push_back(p);
    for (const std::vector<double>* sweep : {&up, &down}) {
      for (double p : *sweep) {
        const double got = settledDbm(p, s.hz);
        const double error = got - p;
        (p < -40 ? low : rest).take(error, p);
        EXPECT_NEAR(got, p, p < -40 ? 0.3 : 0.05) << "at " << p << " dBm";
      }
    }
    // The switch point: -10 dBm with 0.5 dB either side; up from below it stays on the lower range
    // until past the upper companion, down from above it stays up until past the lower one. The
    // levels apply to the reading before its cal factor: looked at where that is 1.
    if (s.hz != 50e6) continue;
    settledDbm(-20, s.hz, 2);
    EXPECT_EQ(rangeOf(A()), RANGE_LOWER);
    settledDbm(-9.7, s.hz, 2);
    EXPECT_EQ(rangeOf(A()), RANGE_LOWER) << "inside the hysteresis from below";
    settledDbm(-9.2, s.hz, 2);
    EXPECT_EQ(rangeOf(A()), RANGE_UPPER) << "past the upper companion";
    settledDbm(-10.3, s.hz, 2);
    EXPECT_EQ(rangeOf(A()), RANGE_UPPER) << "inside the hysteresis from above";
    EXPECT_NEAR(settledDbm(-10.3, s.hz), -10.3, 0.05) << "the upper range near its low end";
    settledDbm(-10.8, s.hz, 2);
    EXPECT_EQ(rangeOf(A()), RANGE_LOWER) << "past the lower companion";
  }
  std::printf("W-series worst error: %.4f dB at %.1f dBm (lowest 10 dB: %.4f dB at %.1f dBm)\n", rest.error, rest.at,
              low.error, low.at);
}

// Pellin: the CW path through the sensor's own segmented tables (the CW engine's V2P correction
// and the Pellin measurement cycle), across both ranges, up and down, with the range switch at the
// Misc block's switch point and hysteresis. The sensor sits at the temperature of code 0, where its
// temperature factor is 1 (the temperature behaviour is the next test's and the pipeline test's).
TEST_F(CwCycleTest, PellinReadsTheWorldsPowerAcrossBothRanges) {
  const double hz = 50e6;
  writeEnum(IST_sense_lastPellinMode, 0, AVERAGE_MODE);   // the mode a Pellin sensor comes up in
  plugA(sim::SensorFamily::Pellin, 25.0 - 9000.0 / 250.0, hz, SENSOR_KIND_EEPROM);
  if (HasFatalFailure()) return;
  ASSERT_EQ(recordA()->type.load(), SENSOR_PELLIN);
  std::vector<double> up, down;
  for (double p = -50; p <= 20.0; p += 3) up.push_back(p);
  for (double p = 20.0; p >= -50; p -= 3) down.push_back(p);
  Worst worst;
  for (const std::vector<double>* sweep : {&up, &down})
    for (double p : *sweep) {
      const double got = settledDbm(p, hz);
      worst.take(got - p, p);
      EXPECT_NEAR(got, p, p < -40 ? 0.3 : 0.05) << "at " << p << " dBm";
    }
  // The switch point: -14 dBm with 0.5 dB either side.
  settledDbm(-20, hz, 2);
  EXPECT_EQ(rangeOf(A()), RANGE_LOWER);
  settledDbm(-13.7, hz, 2);
  EXPECT_EQ(rangeOf(A()), RANGE_LOWER) << "inside the hysteresis from below";
  settledDbm(-13.2, hz, 2);
  EXPECT_EQ(rangeOf(A()), RANGE_UPPER) << "past the upper companion";
  EXPECT_NEAR(settledDbm(-14.3, hz), -14.3, 0.05) << "the upper range inside the hysteresis";
  EXPECT_EQ(rangeOf(A()), RANGE_UPPER) << "inside the hysteresis from above";
  settledDbm(-14.8, hz, 2);
  EXPECT_EQ(rangeOf(A()), RANGE_LOWER) << "past the lower companion";
  EXPECT_NEAR(settledDbm(-14.8, hz), -14.8, 0.05) << "the lower range near its top";
  std::printf("Pellin worst error: %.4f dB at %.1f dBm\n", worst.error, worst.at);
}

// The channel's meter mode through its mode event, as SENSe:DETector:FUNCtion sets it.
void modeA(int mode) {
  writeEnum(IST_sense_sensorMode, 0, mode);
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(A(), MODE_EVENT));
  ASSERT_EQ(A()->measMode.load(), mode);
}

// Pellin away from code 0: the CW set-up regenerates the CW table's temperature terms for the
// temperature just read, so the reading is right at once, both after the connection and after a
// spell in peak mode at another temperature (the sensor temperature task, whose passes keep only
// the present mode's table current, does not run here: no 10 Hz beat).
TEST_F(CwCycleTest, PellinReadsTheWorldsPowerAtOtherTemperaturesOnceItsCwPathIsSetUp) {
  const double hz = 1e9;
  writeEnum(IST_sense_lastPellinMode, 0, AVERAGE_MODE);
  const double levels[] = {-40.0, -20.0, -5.0, 10.0};
  plugA(sim::SensorFamily::Pellin, 25.0, hz, SENSOR_KIND_EEPROM);
  if (HasFatalFailure()) return;
  EXPECT_EQ(recordA()->tcTemperature, sim::thermistorCode(25.0));
  for (double p : levels) EXPECT_NEAR(settledDbm(p, hz), p, 0.05) << "after the connection, at " << p << " dBm";
  cwBench().bay->setTemperature(0, 50.0);
  modeA(PEAK_MODE);
  if (HasFatalFailure()) return;
  modeA(AVERAGE_MODE);
  if (HasFatalFailure()) return;
  EXPECT_EQ(recordA()->tcTemperature, sim::thermistorCode(50.0));
  for (double p : levels)
    EXPECT_NEAR(settledDbm(p, hz), p, 0.05) << "back from peak mode at 50 degC, at " << p << " dBm";
}

// ---- range switching, overload, please-zero, offsets and the time-out on one W-series sensor ----

// What the channel publishes, seen from its subject (topic 0), with the sensor range at the time.
struct Publication {
  double dbm;     // the watts themselves when not positive
  sensor_range_t range;
  double watts;
};

class Recorder {
 public:
  Recorder() {
    obs_.owner = this;
    obs_.update = [](observer* o, subject*, uint32_t, void* data) {
      auto* r = static_cast<Recorder*>(o->owner);
      const Channel* c = static_cast<channel_topic*>(data)->channel;
      std::lock_guard<std::mutex> g(r->mutex_);
      const double w = c->averageResult;
      r->seen_.push_back({w > 0 && w < 1e30 ? wattsToDbm(w) : w, c->sensorRecord->sensorRange, w});
      return 1;
    };
    previous_ = A()->topicObservers[0].load();
    A()->subj->attach(A()->subj, &obs_, 0);
  }
  ~Recorder() {
    if (previous_ != nullptr)
      A()->subj->attach(A()->subj, previous_, 0);
    else
      A()->subj->detach(A()->subj, &obs_, 0);
  }
  std::vector<Publication> take() {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<Publication> out;
    out.swap(seen_);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<Publication> seen_;
  observer obs_{};
  observer* previous_ = nullptr;
};

// A signal that passes the sensor's through, with an ADC overload on the next read only.
class OneShotOverload : public sim::ChannelSignal {
 public:
  explicit OneShotOverload(sim::ChannelSignal& inner) : inner_(inner) {}
  void arm() { armed_ = true; }
  void setHardware(const sim::ChannelHardware& hw) override { inner_.setHardware(hw); }
  sim::ChopPair chopPair() override { return inner_.chopPair(); }
  bool cwOverload() override { return armed_.exchange(false) || inner_.cwOverload(); }
  bool cwOverRange() override { return inner_.cwOverRange(); }
  double calAdcFraction() override { return inner_.calAdcFraction(); }
  double tempAdcFraction() override { return inner_.tempAdcFraction(); }

 private:
  sim::ChannelSignal& inner_;
  std::atomic<bool> armed_{false};
};

class CwCycleWSeriesTest : public CwCycleTest {
 protected:
  static void SetUpTestSuite() {
    CwCycleTest::SetUpTestSuite();
    plugA(sim::SensorFamily::WSeries, 25.0, 50e6, SENSOR_KIND_EEPROM);
  }
  void TearDown() override {
    writeBool(IST_sense_average_state, 0, true);
    writeBool(IST_diag_overload_check, 0, true);
    writeBool(IST_diag_zero_drift_check, 0, true);
    writeBool(IST_sense_corr_gain2_state, 0, false);
    writeState<double>(IST_sense_corr_gain2_mag, 0, nox_F64, 1.0);
    scpi_sendEventToChannelAndWait(A(), OFFSET_EVENT);
  }
};

TEST_F(CwCycleWSeriesTest, AReadingThatSwitchesTheRangeIsNotPublished) {
  writeBool(IST_sense_average_state, 0, false);
  settledDbm(-30, 50e6, 2);
  ASSERT_EQ(rangeOf(A()), RANGE_LOWER);
  Recorder recorder;
  for (double level : {-6.0, -30.0, -6.0, -30.0}) {
    SCOPED_TRACE(level);
    setInput(0, level, 50e6);
    double w = 0;
    for (int i = 0; i < 15; ++i) nextResult(A(), &w);
    const std::vector<Publication> seen = recorder.take();
    ASSERT_FALSE(seen.empty());
    for (const Publication& p : seen) {
      // Above the switch-up level (-9.5 dBm) only the upper range publishes, below the switch-down
      // level (-10.5 dBm) only the lower one.
      if (p.dbm > -9.5) {
        EXPECT_EQ(p.range, RANGE_UPPER) << p.dbm;
      }
      if (p.dbm < -10.5) {
        EXPECT_EQ(p.range, RANGE_LOWER) << p.dbm;
      }
    }
    EXPECT_NEAR(seen.back().dbm, level, 0.1);
    EXPECT_EQ(seen.back().range, level > -10 ? RANGE_UPPER : RANGE_LOWER);
  }
}

// A bus-triggered result: the trigger is back at idle when the channel publishes, so a client
// answered at once can initiate again.
TEST_F(CwCycleWSeriesTest, ATriggeredResultIsPublishedWithTheTriggerBackAtIdle) {
  struct StateAtPublication {
    observer obs{};
    observer* previous = nullptr;
    std::atomic<int> published{0};
    std::atomic<int> notIdle{0};
  } rec;
  rec.obs.owner = &rec;
  rec.obs.update = [](observer* o, subject*, uint32_t, void* data) {
    auto* r = static_cast<StateAtPublication*>(o->owner);
    const Channel* c = static_cast<channel_topic*>(data)->channel;
    if (c->trig->trigger_state.load() != TRIGGER_IDLE) r->notIdle.fetch_add(1);
    r->published.fetch_add(1);
    return 1;
  };
  settledDbm(-30, 50e6, 2);
  writeBool(IST_init_continuous, 0, false);
  ASSERT_EQ(InitContinuous(0, 0), hap_OK);
  writeEnum(IST_trig_source, 0, 3);
  ASSERT_EQ(TrigSource(0, 3), hap_OK);
  ASSERT_TRUE(eventually([] { return A()->initiationMode.load() == INITIATION_TRIGGERED; }, 5000));
  rec.previous = A()->topicObservers[0].load();
  A()->subj->attach(A()->subj, &rec.obs, 0);
  for (int n = 0; n < 5; ++n) {
    SCOPED_TRACE(n);
    const int before = rec.published.load();
    ASSERT_EQ(InitImm(0), hap_OK) << "the previous result left the trigger idle";
    ASSERT_EQ(TrigImm(0), hap_OK);
    ASSERT_TRUE(eventually([&] { return rec.published.load() > before; }, 5000));
  }
  if (rec.previous != nullptr)
    A()->subj->attach(A()->subj, rec.previous, 0);
  else
    A()->subj->detach(A()->subj, &rec.obs, 0);
  EXPECT_EQ(rec.notIdle.load(), 0);
  writeEnum(IST_trig_source, 0, 5);
  ASSERT_EQ(TrigSource(0, 5), hap_OK);
  writeBool(IST_init_continuous, 0, true);
  ASSERT_EQ(InitContinuous(0, 1), hap_OK);
  double w = 0;
  EXPECT_TRUE(nextResult(A(), &w));
}

TEST_F(CwCycleWSeriesTest, AHardwareOverloadOnTheLowerRangeCannotSwitchBackInTheSameCycle) {
  writeBool(IST_sense_average_state, 0, false);
  settledDbm(-30, 50e6, 2);
  ASSERT_EQ(rangeOf(A()), RANGE_LOWER);
  sim::SensorBay& bay = *cwBench().bay;
  OneShotOverload signal(bay.signal(0));
  cwBench().env->fpga->attachSignal(0, &signal);
  Recorder recorder;
  signal.arm();
  double w = 0;
  for (int i = 0; i < 6; ++i) nextResult(A(), &w);
  cwBench().env->fpga->attachSignal(0, &bay.signal(0));
  const std::vector<Publication> seen = recorder.take();
  // The overloaded reading switched up; the next one, on the upper range and below its switch-down
  // level, was published there; only the cycle after it went back down.
  size_t upper = 0;
  for (const Publication& p : seen) {
    EXPECT_NEAR(p.dbm, -30, 0.3);
    if (p.range == RANGE_UPPER) ++upper;
  }
  EXPECT_EQ(upper, 1u);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().range, RANGE_LOWER);
}

TEST_F(CwCycleWSeriesTest, OverloadGivesTheInvalidMarkWithTheCheckOnAndTheComputedValueWithItOff) {
  for (bool check : {true, false}) {
    SCOPED_TRACE(check);
    writeBool(IST_diag_overload_check, 0, check);
    setInput(0, 23, 50e6);
    double w = 0;
    for (int i = 0; i < 8; ++i) nextResult(A(), &w);
    ASSERT_TRUE(nextResult(A(), &w));
    if (check) {
      EXPECT_EQ(w, CHANNEL_INVALID_LEVEL);
    } else {
      // Whatever the chain makes of a clipped reading, not the invalid mark.
      EXPECT_NE(w, CHANNEL_INVALID_LEVEL);
      EXPECT_TRUE(std::isfinite(w)) << w;
    }
    EXPECT_TRUE(displayDouble_hasCondition(0, 0)) << "the overload indication";
    EXPECT_EQ(rangeOf(A()), RANGE_UPPER);
    settledDbm(0, 50e6, 2);
    EXPECT_FALSE(displayDouble_hasCondition(0, 0));
  }
}

TEST_F(CwCycleWSeriesTest, NegativeDriftOnTheLowerRangeAsksForAZero) {
  writeBool(IST_sense_average_state, 0, false);
  settledDbm(-40, 50e6, 2);
  sim::world::Input off;
  off.frequencyHz = 50e6;
  cwBench().bay->setInput(0, off);
  // The sensor's zero drifted: the stored zero now lies above what the detector reads at no power.
  int32_t zero = 0;
  whilePaused(A(), [&] {
    zero = A()->sensorRecord->zeroLower;
    A()->sensorRecord->zeroLower = zero + 2000000;
  });
  for (bool check : {false, true}) {
    SCOPED_TRACE(check);
    writeBool(IST_diag_zero_drift_check, 0, check);
    displayPort_clearCondition(1, 0);
    double w = 0;
    for (int i = 0; i < 10; ++i) nextResult(A(), &w);
    double level = 0;
    whilePaused(A(), [&] { level = A()->sensorRecord->misc.zeroCheckCoefficient; });
    EXPECT_LT(w, level) << "below the sensor's zero-check level";
    EXPECT_EQ(displayDouble_hasCondition(1, 0), check) << "\"Please Zero ChA\"";
  }
  whilePaused(A(), [&] { A()->sensorRecord->zeroLower = zero; });
  double w = 0;
  for (int i = 0; i < 10; ++i) nextResult(A(), &w);
  EXPECT_FALSE(displayDouble_hasCondition(1, 0)) << "cleared once the reading is not negative";
}

TEST_F(CwCycleWSeriesTest, TheChannelOffsetMovesTheReadingAndTheAveragingBreakpoints) {
  auto countAt = [](double dbm, double* reading) {
    *reading = settledDbm(dbm, 50e6);
    return readState<int32_t>(IST_sense_average_count, 0, nox_I32, 0);
  };
  auto offset = [](bool on, double mag) {
    writeBool(IST_sense_corr_gain2_state, 0, on);
    writeState<double>(IST_sense_corr_gain2_mag, 0, nox_F64, mag);
    ASSERT_EQ(scpi_sendEventToChannelAndWait(A(), OFFSET_EVENT), OK);
  };
  double r = 0;
  offset(false, 1.0);
  const int32_t offAt45 = countAt(-45, &r);
  const double offReading = r;
  const int32_t offAt55 = countAt(-55, &r);
  ASSERT_NE(offAt45, offAt55) << "the two powers lie in different averaging steps";
  offset(true, 1.0);
  EXPECT_EQ(countAt(-45, &r), offAt45) << "0 dB is the same as off";
  EXPECT_NEAR(r, offReading, 0.05);
  offset(true, 10.0);
  EXPECT_EQ(countAt(-45, &r), offAt55) << "+10 dB moves the breakpoints 10 dB up";
  EXPECT_NEAR(r, -35.0, 0.05) << "and the reading 10 dB up";
}

TEST_F(CwCycleWSeriesTest, WithoutAResultAfterARangeSwitchTheCycleGivesUpAfterThePeriodAndTwoSeconds) {
  writeBool(IST_sense_average_state, 0, false);
  const double before = settledDbm(-30, 50e6, 2);
  ASSERT_EQ(rangeOf(A()), RANGE_LOWER);
  // From the range change on, the engine's next result is 30 s away.
  whilePaused(A(), [] { A()->dspTimer = 30000; });
  Recorder recorder;
  setInput(0, -6, 50e6);
  // Results computed before the change may still come; then nothing while the cycle waits.
  double w = 0;
  auto last = std::chrono::steady_clock::now();
  bool quiet = false;
  for (int i = 0; i < 5 && !quiet; ++i) {
    if (nextResult(A(), &w, 1500))
      last = std::chrono::steady_clock::now();
    else
      quiet = true;
  }
  EXPECT_TRUE(quiet) << "nothing is published while the cycle waits";
  bool timedOut = false;
  whilePaused(A(), [&] { timedOut = A()->cycleTimedOut != 0; });   // served once the cycle returned
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - last).count();
  EXPECT_TRUE(timedOut);
  EXPECT_GT(waited, 1.9);
  EXPECT_LT(waited, 4.0);
  // Published before the switch: on the lower range, from the old level up to mixed periods below the
  // switch-up level; the timed-out cycle added nothing.
  const std::vector<Publication> seen = recorder.take();
  for (const Publication& p : seen) {
    EXPECT_EQ(p.range, RANGE_LOWER) << p.dbm;
    EXPECT_LT(p.dbm, -9.5);
    EXPECT_GT(p.dbm, before - 0.3);
  }
  taskLock();
  const double kept = wattsToDbm(A()->averageResult);
  taskUnlock();
  if (!seen.empty()) {
    EXPECT_DOUBLE_EQ(kept, seen.back().dbm) << "the last published result stands";
  }
  EXPECT_EQ(rangeOf(A()), RANGE_UPPER);
  // A range change restarts the engine with the right period: results come again.
  whilePaused(A(), [] { A()->dspTimer = 10; });
  ASSERT_EQ(scpi_sendEventToChannelAndWait(A(), OFFSET_EVENT), OK);
  EXPECT_NEAR(settledDbm(-6, 50e6), -6, 0.05);
}

// ---- analog-ID types ----

TEST_F(CwCycleTest, AnalogTypesReadTheWorldsPowerWithTheirTypeOffsets) {
  struct Type {
    sim::SensorFamily family;
    double offsetDb;
  } types[] = {{sim::SensorFamily::AnalogD, 0},
               {sim::SensorFamily::AnalogA, 40},
               {sim::SensorFamily::AnalogB, 70},
               {sim::SensorFamily::AnalogH, 60},
               {sim::SensorFamily::AnalogX, 50}};
  Worst worst;
  for (const Type& k : types) {
    SCOPED_TRACE(sim::sensorFamilyName(k.family));
    plugA(k.family, 25.0, 50e6, SENSOR_KIND_ANALOG);
    if (HasFatalFailure()) return;
    for (double p : {-60.0, -50.0, -40.0, -30.0, -24.0}) {
      const double level = p + k.offsetDb;
      const double got = settledDbm(level, 50e6);
      worst.take(got - level, level);
      EXPECT_NEAR(got, level, 0.05) << "at " << level << " dBm";
    }
  }
  std::printf("analog-ID worst error: %.4f dB at %.1f dBm\n", worst.error, worst.at);
}

// ---- the Tolvik hold-off ----

TEST_F(CwCycleTest, ATolvikSensorSwitchesDownOnlyOnceTheHoldOffHasRunOut) {
  auto model = std::make_shared<sim::WSeriesModel>(sim::WSeriesSensor(sim::WSeriesFamily::Tolvik), "SIMT0000001");
  plugA(model, 25.0, 50e6, SENSOR_KIND_EEPROM);
  if (HasFatalFailure()) return;
  ASSERT_EQ(recordA()->type.load(), SENSOR_TOLVIK);
  writeBool(IST_sense_average_state, 0, false);
  double w = 0;
  setInput(0, -5, 50e6);
  for (int i = 0; i < 10; ++i) nextResult(A(), &w);
  ASSERT_EQ(rangeOf(A()), RANGE_UPPER);
  int32_t variant = -1;
  whilePaused(A(), [&] {
    variant = A()->sensorRecord->variant;
    A()->rangeHoldOffReload = 4;
  });
  ASSERT_EQ(variant, 0);
  for (int i = 0; i < 5; ++i) nextResult(A(), &w);   // readings on the upper range load the counter
  Recorder recorder;
  setInput(0, -30, 50e6);
  for (int i = 0; i < 15; ++i) nextResult(A(), &w);
  int downOnUpper = 0;
  for (const Publication& p : recorder.take()) {
    // On the upper range a -30 dBm reading lies near its zero: any reading below -10.5 dBm.
    if (p.range == RANGE_UPPER && p.watts < dbmToWatts(-10.5)) ++downOnUpper;
  }
  EXPECT_EQ(downOnUpper, 4) << "four down readings count the hold-off out; the fifth switches";
  EXPECT_EQ(rangeOf(A()), RANGE_LOWER);
  whilePaused(A(), [] { A()->rangeHoldOffReload = 0; });
  writeBool(IST_sense_average_state, 0, true);
}

// ---- one cycle at a time on channel B (no sensor on its connectors, its task idle) ----

class CwCycleStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cwBench();
    c = channelB;
    const sensor_detect_t d{SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0, 0};
    s = sensorInstantiate(c, &d, POS_FRONT);
    s->analogV2P = &D_type_V2P;
    s->cwPeriod = 218;
    writeBool(IST_sense_average_state, 1, false);
    writeBool(IST_diag_zero_drift_check, 0, false);
    // As at the end of a sensor change: the Pellin set-up's offset stage takes this semaphore.
    semGive(c->sensorChangeDoneSem);
  }
  void TearDown() override {
    c->bufferedMode = 0;
    c->speedState = 0;
    c->seriesLength = 1;
    c->seriesCount = 0;
    c->sweepStep = 0;
    c->rangeSetting = 0;
    writeBool(IST_sense_average_state, 1, true);
    writeBool(IST_diag_zero_drift_check, 0, true);
    sensorRemoved(s);
  }
  Channel* c = nullptr;
  sensor* s = nullptr;
};

TEST_F(CwCycleStepTest, ATriggeredSeriesStepsTheFrequencyBetweenResultsAndCompletesOnItsLast) {
  struct Case {
    int32_t speed;
    int frequencySteps;   // the series frequency grew by the step this often
  } cases[] = {{0, 2}, {2, 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.speed);
    c->speedState = k.speed;
    c->bufferedMode = 1;
    c->seriesLength = 3;
    c->seriesCount = 0;
    c->sweepStep = 1;
    c->frequency = 1e9;
    c->frequencyStep = 1e6;
    for (int i = 0; i < CHANNEL_RESULTS; ++i) c->results[i] = CHANNEL_NOT_MEASURED;
    writeState<double>(IST_conf_frequency, 1, nox_F64, 50e6);
    for (int n = 1; n <= 3; ++n) {
      if (n == 3) {
        setOPC = 1;
        noOperationsPending = 1;
      }
      c->cwMeasFlag = 1;   // a trigger answered by this result
      c->channel_doMeasurement();
      // The third result completes the series: the trigger machine takes the channel to single
      // acquisition and starts its own count.
      if (n < 3) {
        EXPECT_EQ(c->seriesCount, n);
      }
      EXPECT_EQ(c->cwMeasFlag.load(), 0) << "the series step clears the armed flag";
    }
    EXPECT_EQ(setOPC.load(), 0) << "operation complete reported with the third result";
    EXPECT_DOUBLE_EQ(c->frequency, 1e9 + k.frequencySteps * 1e6);
    // Applied below the length only: the second step's frequency is the last one stored.
    EXPECT_DOUBLE_EQ(readState<double>(IST_conf_frequency, 1, nox_F64, 0), 1e9 + 2e6);
    EXPECT_EQ(readState<int32_t>(IST_meas_freq, 1, nox_I32, 0), 1002000);
    if (k.speed != 2) {
      for (int i = 1; i <= 3; ++i) EXPECT_NE(c->results[i], CHANNEL_NOT_MEASURED) << i;
      EXPECT_EQ(c->results[4], CHANNEL_NOT_MEASURED) << "nothing past the series";
      EXPECT_EQ(c->results[0], c->results[3]);
    }
  }
}

TEST_F(CwCycleStepTest, PellinCwRangeSwitchByLevelAndSetting) {
  s->setDetection(s, SENSOR_KIND_EEPROM, SENSOR_PELLIN, 0);
  // Levels a float reading can equal.
  c->pellinSwitchUpLevel = static_cast<double>(1e-4f);
  c->pellinSwitchDownLevel = static_cast<double>(5e-5f);
  c->pellinOverloadLevel = static_cast<double>(0.2f);
  struct Case {
    sensor_range_t from;
    int32_t setting;
    float watts;
    uint8_t hardware;
    bool switched;
    uint8_t overload;
    sensor_range_t to;
  } cases[] = {
      {RANGE_LOWER, 0, 1e-4f, 0, false, 0, RANGE_LOWER},   // at the up level: stays
      {RANGE_LOWER, 0, 2e-4f, 0, true, 0, RANGE_UPPER},
      {RANGE_LOWER, 0, 1e-6f, 1, true, 0, RANGE_UPPER},    // the hardware flag alone
      {RANGE_LOWER, 1, 2e-4f, 0, false, 1, RANGE_LOWER},   // held lower: overload instead
      {RANGE_LOWER, 2, 1e-6f, 0, true, 0, RANGE_UPPER},    // held upper
      {RANGE_UPPER, 0, 5e-5f, 0, false, 0, RANGE_UPPER},   // at the down level: stays
      {RANGE_UPPER, 0, 4e-5f, 0, true, 0, RANGE_LOWER},
      {RANGE_UPPER, 2, 1e-6f, 0, false, 0, RANGE_UPPER},
      {RANGE_UPPER, 1, 1e-2f, 0, true, 0, RANGE_LOWER},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.from << " setting " << k.setting << " " << k.watts << " hw " << int(k.hardware));
    s->sensorRange = k.from;
    c->rangeSetting = k.setting;
    uint8_t overload = 0;
    EXPECT_EQ(c->channel_rangeSwitchPellinCW(k.watts, &overload, k.hardware), k.switched);
    EXPECT_EQ(overload, k.overload);
    EXPECT_EQ(s->sensorRange, k.to);
  }
  // Overload: above the level, or the hardware flag on the upper range only.
  s->sensorRange = RANGE_LOWER;
  EXPECT_FALSE(c->channel_checkForCWOverload_w(0.1f, 1));
  EXPECT_TRUE(c->channel_checkForCWOverload_w(0.3f, 0));
  s->sensorRange = RANGE_UPPER;
  EXPECT_TRUE(c->channel_checkForCWOverload_w(0.1f, 1));
  EXPECT_FALSE(c->channel_checkForCWOverload_w(0.2f, 0));
}

TEST_F(CwCycleStepTest, TheModeChangeSetsUpEachFamilysPath) {
  struct Case {
    const char* what;
    int32_t kind;
    sensor_type_t type;
    uint8_t eepromFormat;
    int mode;
    int32_t measMode;          // stored afterwards
    float pathConstant;        // 0: no CW set-up ran
    uint32_t filterKind;
    uint32_t engineV2P;
    bool peakSetUp;            // the peak trigger set-up ran (its free-run capture)
  } cases[] = {
      {"no sensor, average", SENSOR_KIND_NONE, SENSOR_NONE, 0, 0, AVERAGE_MODE, 0.606f, 0, 0, false},
      {"analog D", SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0, 0, AVERAGE_MODE, 0.606f, 0, 0, false},
      {"Vesk asked for peak", SENSOR_KIND_EEPROM, SENSOR_VESK, 3, 1, AVERAGE_MODE, 0.606f, 0, 0, false},
      {"Pellin, average", SENSOR_KIND_EEPROM, SENSOR_PELLIN, 4, 0, AVERAGE_MODE, 1.0f, 1, 1, false},
      {"Pellin, peak", SENSOR_KIND_EEPROM, SENSOR_PELLIN, 4, 1, PEAK_MODE, 0.0f, 0, 0, true},
      {"Quiggle, average", SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, 5, 0, AVERAGE_MODE, 0.0f, 0, 0, true},
      {"no sensor, peak", SENSOR_KIND_NONE, SENSOR_NONE, 0, 1, PEAK_MODE, 0.0f, 0, 0, true},
  };
  cwProcessingChannel* engine = c->measPath->cwChannel;
  ASSERT_NE(engine, nullptr);
  // Triggered by IMMediate: the peak set-up captures free running.
  const int32_t source = readEnum(IST_trig_source, 1);
  writeEnum(IST_trig_source, 1, 5);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    s->setDetection(s, k.kind, k.type, 0);
    s->eepromFormat = k.eepromFormat;
    s->sensorRange = RANGE_UPPER;
    c->measPath->cwPathConstant = 0.0f;
    for (channel_filter_pair& f : c->filters) f.longFilter->kind = 7;
    engine->setV2Pcorrection(false);
    c->measMode = k.mode == 0 ? PEAK_MODE : AVERAGE_MODE;
    displayPort_setCondition(8, 1);
    c->captureSize = 0;
    c->channel_changeMode(k.mode, 0, INITIATION_CONTINUOUS, 0, 1);
    EXPECT_EQ(c->measMode.load(), k.measMode);
    EXPECT_FLOAT_EQ(c->measPath->cwPathConstant, k.pathConstant);
    if (k.pathConstant != 0.0f) {
      EXPECT_EQ(c->filters[7 & 3].longFilter->kind, k.filterKind);
      EXPECT_EQ(engine->v2pCorrectionOn.load(), k.engineV2P);
      EXPECT_EQ(c->measPath->chopCount, 78125u / 218u);
      EXPECT_EQ(c->measInterruptEnabled.load(), 1) << "continuous: the CW path runs";
    }
    // Without an acquisition board the free run at normal speed loses no samples.
    EXPECT_EQ(c->captureSize, k.peakSetUp ? 16000 : 0);
    // Only a Quiggle sensor keeps a copy of IST_zero_auto (on by default).
    EXPECT_EQ(c->cachedAutoZero, k.type == SENSOR_QUIGGLE ? 1 : 0);
    EXPECT_FALSE(displayDouble_hasCondition(8, 1)) << "the capture-buffer warning cleared";
  }
  c->channel_setup_DSP_interrupts_and_running(INITIATION_TRIGGERED);
  EXPECT_EQ(c->measInterruptEnabled.load(), 0);
  c->measMode = AVERAGE_MODE;
  writeEnum(IST_trig_source, 1, source);
}

}  // namespace
