// The CW measurement cycle in the closed loop: sensors plugged on the simulated bench (sensor
// models driving channel A's signal, the motherboard FPGA, its interrupt and chopper), the real
// connection, the mode change to the CW set-up, the CW engine "tCWprocess" and the channel task,
// which publishes what the world set. Results are taken as the fetch side takes them: a waiter
// registered under the task lock, woken with the channel's data-ready bits, the result read under
// the task lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "sim/sensors/sensorBay.h"
#include "sim/world/envelope.h"
#include "sim/world/world.h"
#include "src/meas/display_nb.h"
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

// The next result the channel task publishes; false when none comes within the time.
bool nextResult(Channel* c, double* watts, int milliseconds = 3000) {
  UINT32 got = 0;
  eventReceive(c->dataReadyEventBits, EVENTS_WAIT_ANY, NO_WAIT, &got);   // a stale wake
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

void setInput(int ch, double dbm, double hz) {
  sim::world::Input in;
  in.frequencyHz = hz;
  in.envelope = sim::world::makeCw(dbmToWatts(dbm));
  bench().bay->setInput(ch, in);
}

// Plugs a sensor on channel A's front connector at a temperature, with the meter's measurement
// frequency set before, and waits until the channel publishes CW results.
void plugA(sim::SensorFamily family, double degC, double hz, int32_t expectedKind) {
  Bench& b = bench();
  b.bay->unplug(0);
  ASSERT_TRUE(eventually([] { return !A()->hasSensor(); }, 10000));
  b.bay->setTemperature(0, degC);
  writeState<int32_t>(IST_meas_freq, 0, nox_I32, static_cast<int32_t>(hz / 1000));
  setInput(0, -20, hz);
  b.bay->plug(0, 0, family);
  ASSERT_TRUE(eventually([&] { return A()->sensorRecord->kind.load() == expectedKind; }, 10000));
  // The connection's settling waits, then the mode change to the CW set-up.
  double w = 0;
  bool measuring = false;
  for (int i = 0; i < 10 && !measuring; ++i) measuring = nextResult(A(), &w, 2000);
  ASSERT_TRUE(measuring) << "no result after the connection";
}

// The averaged reading at a power: results are taken until the averaging has settled on the new
// level (the filter length, plus margin), then `n` more are averaged.
double settledDbm(double dbm, double hz, int n = 8) {
  setInput(0, dbm, hz);
  double w = 0;
  for (int i = 0; i < 3; ++i) nextResult(A(), &w);
  const int32_t length = readState<int32_t>(IST_sense_average_count, 0, nox_I32, 1);
  for (int i = 0; i < length + 2; ++i) nextResult(A(), &w);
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
    bench();
    // Short result periods keep the sweeps short: 10 ms results, the averaging that follows.
    A()->measPeriod = 10000;
    writeBool(IST_sense_average_state, 0, true);
    writeBool(IST_sense_average_count_auto, 0, true);
  }
  // Unplugged, and the disconnection finished, so that nothing measures while the program exits.
  static void TearDownTestSuite() {
    bench().bay->unplug(0);
    EXPECT_TRUE(eventually([] { return !A()->hasSensor(); }, 10000));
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
    // until past the upper companion, down from above it stays up until past the lower one.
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

}  // namespace
