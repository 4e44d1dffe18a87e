// The user tables in the closed loop: an analog sensor plugged on the simulated bench, measured by
// the real channel task, with a cal-factor table and then an offset table on while the
// measurement frequency steps through the frequency command.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "framework/rlock.h"
#include "framework/semeval/semeval.h"
#include "framework/status/shr.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "sim/sensors/sensorBay.h"
#include "sim/world/envelope.h"
#include "sim/world/world.h"
#include "src/meas/cftables.h"
#include "src/meas/fdotables.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/board_env.h"
#include "src/meas/tests/cw_rig.h"
#include "src/scpi/set_apply.h"

namespace {

// The CW bench with the semantic evaluator the frequency command's checks run through.
CwBench& bench() {
  CwBench& b = cwBench();
  static bool registered = false;
  if (registered) return b;
  registered = true;
  Rlock_Handle* rl = rl_open(memMgrHandle, &inst_rl);
  Se_Handle* se = se_open(memMgrHandle, &inst_semeval);
  se->registerHandle(se, "istate", istateHandle);
  se->registerHandle(se, "rlock", rl);
  se->registerHandle(se, "hapreporter", &hrScpiHandle->reporter);
  semevalHandle = se;
  return b;
}

// The settled reading (watts) after the filter has taken the present settings.
double settledWatts() {
  double w = 0;
  // Read afresh: with auto averaging the count follows the new level only after the first results.
  for (int i = 0; i < readState<int32_t>(IST_sense_average_count, 0, nox_I32, 1) + 5; ++i) nextResult(channelA, &w);
  double sum = 0;
  int taken = 0;
  for (int i = 0; i < 8; ++i)
    if (nextResult(channelA, &w) && w < 1e30 && w > -1e30) {
      sum += w;
      ++taken;
    }
  return taken > 0 ? sum / taken : -1;
}

TEST(UserTablesBench, AnAnalogReadingFollowsTheTablesThroughAFrequencyStep) {
  CwBench& b = bench();
  userTables_startUp();
  ASSERT_NE(cfTable, nullptr);
  b.bay->setTemperature(0, 25.0);
  setInput(0, -20, 1e9);
  b.bay->plug(0, 0, sim::makeSensorModel(sim::SensorFamily::AnalogD));
  ASSERT_TRUE(eventually([] { return channelA->permanent_sensor_inst->kind.load() == SENSOR_KIND_ANALOG; }, 10000));
  double w = 0;
  int inRow = 0;
  for (int i = 0; i < 20 && inRow < 3; ++i) inRow = nextResult(channelA, &w, 2000) ? inRow + 1 : 0;
  ASSERT_EQ(inRow, 3) << "no results after the connection";

  // Cal-factor table 10: 100 % at 1 GHz, 80 % at 2 GHz; offset table 0: 100 % at 1 GHz, 125 % at
  // 2 GHz. Both off first: the sensor's own response at either frequency.
  cfTable->select(10);
  double hz[] = {1e9, 2e9};
  double cfs[] = {1.0, 1.0, 0.8};
  cfTable->newFrequencies(hz, 2);
  cfTable->newCfs(cfs, 3);
  cfTable->select(99);
  fdoTable->select(0);
  double offsets[] = {1.0, 1.25};
  fdoTable->newFrequencies(hz, 2);
  fdoTable->newOffsets(offsets, 2);
  fdoTable->select(99);

  ASSERT_EQ(scpi_sense_freq(0, 2e9), hap_OK);
  setInput(0, -20, 2e9);
  const double plain2 = settledWatts();
  ASSERT_GT(plain2, 0);

  // The cal-factor table on at 1 GHz (100 %), then the step to 2 GHz: the reading rises by 1/0.8.
  ASSERT_EQ(scpi_sense_freq(0, 1e9), hap_OK);
  setInput(0, -20, 1e9);
  cfTable->highlightedTable = 10;
  writeBool(IST_cf_tableOnOffChA, 10, true);
  cfTable->tableOnOff(CHANNEL_A);
  ASSERT_DOUBLE_EQ(readState<double>(IST_sense_corr_gain1_mag, 0, nox_F64, 0), 1.0);
  ASSERT_EQ(scpi_sense_freq(0, 2e9), hap_OK);
  setInput(0, -20, 2e9);
  EXPECT_DOUBLE_EQ(readState<double>(IST_sense_corr_gain1_mag, 0, nox_F64, 0), 0.8);
  const double withCf = settledWatts();
  EXPECT_NEAR(withCf / plain2, 1.25, 0.01);

  // The cal-factor table off, the offset table on: at 2 GHz the reading falls by 1/1.25.
  writeBool(IST_cf_tableOnOffChA, 10, false);
  cfTable->tableOnOff(CHANNEL_A);
  writeState<double>(IST_sense_corr_gain1_mag, 0, nox_F64, 1.0);
  fdoTable->highlightedTable = 0;
  writeBool(IST_fdo_tableOnOffChA, 0, true);
  fdoTable->tableOnOff(CHANNEL_A);
  EXPECT_DOUBLE_EQ(readState<double>(IST_sense_corr_gain4_mag, 0, nox_F64, 0), 1.25);
  const double withOffset = settledWatts();
  EXPECT_NEAR(withOffset / plain2, 0.8, 0.01);
  writeBool(IST_fdo_tableOnOffChA, 0, false);
  fdoTable->tableOnOff(CHANNEL_A);
  EXPECT_DOUBLE_EQ(readState<double>(IST_sense_corr_gain4_mag, 0, nox_F64, 0), 1.0);
}

}  // namespace
