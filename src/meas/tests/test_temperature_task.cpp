// The sensor temperature task on the simulated bench with the 10 Hz beat running: it keeps a
// connected EEPROM sensor's tables at the sensor's temperature while the path chops.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "sim/sensors/pellinSensor.h"
#include "sim/sensors/sensorBay.h"
#include "sim/world/envelope.h"
#include "sim/world/world.h"
#include "src/drivers/pit.h"
#include "src/meas/istate_access.h"
#include "src/meas/pellin_v2p_corrections.h"
#include "src/meas/tests/board_env.h"

namespace {

double dbmToWatts(double dbm) { return std::pow(10.0, (dbm - 30.0) / 10.0); }
double wattsToDbm(double w) { return 10.0 * std::log10(w) + 30.0; }

struct Bench {
  sim::world::World* world = nullptr;
  sim::SensorBay* bay = nullptr;
};

// The 10 Hz beat comes first: the channels install their hooks in it when they are built.
Bench& bench() {
  static Bench b;
  if (b.bay != nullptr) return b;
  pit = pit_create();
  pit_initialise(pit);
  pit_start(pit);
  BoardEnv& env = boardEnvironment();
  b.world = new sim::world::World;   // never freed: the FPGA's chopper reads it until exit
  b.bay = new sim::SensorBay(*env.fpga, *b.world);
  return b;
}

Channel* A() { return channelA; }
const sensor* recordA() { return channelA->permanent_sensor_inst; }

bool nextResult(double* watts, int milliseconds = 3000) {
  Channel* c = A();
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

void setInput(double dbm, double hz) {
  sim::world::Input in;
  in.frequencyHz = hz;
  in.envelope = sim::world::makeCw(dbmToWatts(dbm));
  bench().bay->setInput(0, in);
}

void plugA(sim::SensorFamily family, double degC, double hz, int32_t kind) {
  Bench& b = bench();
  b.bay->unplug(0);
  ASSERT_TRUE(eventually([] { return recordA()->kind.load() == SENSOR_KIND_NONE; }, 10000));
  b.bay->setTemperature(0, degC);
  writeState<int32_t>(IST_meas_freq, 0, nox_I32, static_cast<int32_t>(hz / 1000));
  setInput(-20, hz);
  b.bay->plug(0, 0, family);
  ASSERT_TRUE(eventually([&] { return recordA()->kind.load() == kind; }, 10000));
  ASSERT_TRUE(eventually([&] { return kind != SENSOR_KIND_EEPROM || recordA()->type.load() != SENSOR_NONE; }, 10000));
  double w = 0;
  int inRow = 0;
  for (int i = 0; i < 20 && inRow < 3; ++i) inRow = nextResult(&w, 2000) ? inRow + 1 : 0;
  ASSERT_EQ(inRow, 3) << "no results after the connection";
}

double settledDbm(double dbm, double hz, int n = 8) {
  setInput(dbm, hz);
  double w = 0;
  // Read afresh: with auto averaging the count follows the new level only after the first results.
  for (int i = 0; i < readState<int32_t>(IST_sense_average_count, 0, nox_I32, 1) + 5; ++i) nextResult(&w);
  double sum = 0;
  int taken = 0;
  for (int i = 0; i < n; ++i)
    if (nextResult(&w) && w > 0 && w < 1e30) {
      sum += w;
      ++taken;
    }
  return taken > 0 ? wattsToDbm(sum / taken) : -999;
}

// A Pellin's CW table's temperature divisors are those of the temperature code. (The record's TC
// temperature alone does not say it: a peak-mode change on the way, as a Pellin connection's
// gain-ratio calibration makes, updates it with the peak tables only.)
bool cwDivisorsAt(uint16_t code) {
  if (recordA()->eepromFormat != 4) return true;   // not a Pellin: no such table
  const Format4_V2P_table& live = recordA()->tables.pellin[0];
  auto expected = std::make_unique<Format4_V2P_table>(live);
  for (int r = 0; r < 2; ++r)
    V2P_generateTCTable(channelA->permanent_sensor_inst, expected.get(), code, r, 0, PELLIN_V2P_MAX_PTS_IN_ARRAY - 1);
  for (int r = 0; r < 2; ++r)
    for (int p = 0; p < live.no_of_array_points[r] && p < PELLIN_V2P_MAX_PTS_IN_ARRAY; ++p)
      if (live.tcDivisor[r][p] != expected->tcDivisor[r][p]) return false;
  return true;
}

// The task notes the temperature of a reading first, then regenerates the tables over the next
// few ticks (at most fifteen at 5 Hz for a Pellin): true once that is done.
bool tablesAt(uint16_t code, int milliseconds) {
  if (!eventually([code] { return recordA()->tcTemperature == code && cwDivisorsAt(code); }, milliseconds))
    return false;
  taskDelay(4 * sysClkRateGet());
  return true;
}

class TemperatureTaskTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bench();
    A()->measPeriod = 12500;
    writeBool(IST_sense_average_state, 0, true);
    writeBool(IST_sense_average_count_auto, 0, true);
  }
  void TearDown() override { writeBool(IST_diag_TC_update, 0, true); }
  static void TearDownTestSuite() {
    bench().bay->unplug(0);
    EXPECT_TRUE(eventually([] { return recordA()->kind.load() == SENSOR_KIND_NONE; }, 10000));
  }
};

// A Pellin away from code 0: the CW set-up builds the tables for the temperature it finds and the
// task regenerates them while the path chops, so the reading is right on both ranges; a moved
// sensor temperature is followed at the task's next usable reading (its first pass may still be
// to come: the hold-off after the connection, then a reading refused after an over-range, 8 s
// more).
TEST_F(TemperatureTaskTest, PellinTablesFollowTheSensorTemperature) {
  const double hz = 1e9;
  writeEnum(IST_sense_lastPellinMode, 0, AVERAGE_MODE);
  plugA(sim::SensorFamily::Pellin, 50.0, hz, SENSOR_KIND_EEPROM);
  if (HasFatalFailure()) return;
  // The set-up's tables; the task's first pass is due 8 s after the start, past its hold-off.
  ASSERT_TRUE(tablesAt(sim::thermistorCode(50.0), 25000));
  for (double p : {-40.0, -20.0, -5.0, 10.0}) EXPECT_NEAR(settledDbm(p, hz), p, 0.05) << "at " << p << " dBm";
  bench().bay->setTemperature(0, 25.0);
  ASSERT_TRUE(tablesAt(sim::thermistorCode(25.0), 30000));
  for (double p : {-20.0, 10.0}) EXPECT_NEAR(settledDbm(p, hz), p, 0.05) << "at 25 degC, " << p << " dBm";
}

// With the diagnostics' TC updates off the task never reads, so the tables stay where the
// connection put them; a disconnection still restarts it, and the next sensor is followed again.
TEST_F(TemperatureTaskTest, TcUpdatesOffNeverReadButAStopStillRestarts) {
  writeBool(IST_diag_TC_update, 0, false);
  plugA(sim::SensorFamily::WSeries, 50.0, 50e6, SENSOR_KIND_EEPROM);
  if (HasFatalFailure()) return;
  const uint16_t before = recordA()->tcTemperature;
  bench().bay->setTemperature(0, 30.0);
  const uint16_t code = sim::thermistorCode(30.0);
  EXPECT_FALSE(tablesAt(code, 16000)) << "updated with the TC updates off";
  EXPECT_EQ(recordA()->tcTemperature, before);
  // The stop reaches the task in its wait; the new sensor's start finds it waiting again.
  plugA(sim::SensorFamily::WSeries, 30.0, 50e6, SENSOR_KIND_EEPROM);
  if (HasFatalFailure()) return;
  writeBool(IST_diag_TC_update, 0, true);
  bench().bay->setTemperature(0, 40.0);
  EXPECT_TRUE(tablesAt(sim::thermistorCode(40.0), 25000)) << "the task did not restart";
}

// The connection leaves the task a hold-off (tenths of a second): the EEPROM read sets 20 and each
// sensor I2C access after it (EEPROM chunks, latch writes) adds 4, 2 as the bus is switched to the
// sensor and 2 as it is switched back: 36 for a W-series connection (a reset sets 50, so 5 s). At the update due 8 s after the start the task only clears it and moves
// the update that far on; the sensor's temperature is read then.
TEST_F(TemperatureTaskTest, TheFirstReadingComesTheHoldOffAfterTheDueUpdate) {
  plugA(sim::SensorFamily::WSeries, 25.0, 50e6, SENSOR_KIND_EEPROM);
  if (HasFatalFailure()) return;
  int32_t holdoff = 0;
  ASSERT_TRUE(eventually([&holdoff] {
    const int32_t h = A()->tempReadHoldoff.load();
    if (h != 0) holdoff = h;
    return h == 0 && holdoff != 0;
  }, 15000)) << "no hold-off cleared at the due update";
  const auto due = std::chrono::steady_clock::now();
  bench().bay->setTemperature(0, 40.0);
  const uint16_t code = sim::thermistorCode(40.0);
  ASSERT_TRUE(eventually([code] { return recordA()->tcTemperature == code; }, 15000));
  const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - due).count();
  EXPECT_NEAR(after, holdoff / 10.0, 0.7) << "the first reading after the due update";
}

// An analog-ID sensor has no temperature to read: its record's TC temperature is never touched.
TEST_F(TemperatureTaskTest, AnAnalogSensorIsNeverRead) {
  plugA(sim::SensorFamily::AnalogA, 50.0, 50e6, SENSOR_KIND_ANALOG);
  if (HasFatalFailure()) return;
  const uint16_t before = recordA()->tcTemperature;
  EXPECT_FALSE(eventually([before] { return recordA()->tcTemperature != before; }, 16000));
}

}  // namespace
