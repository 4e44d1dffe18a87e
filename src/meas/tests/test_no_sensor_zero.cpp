// The zero of a channel without a sensor in real time: the peak path's zero through the analog
// peak path, then the CW zero against the range calibrator, which has just been switched to the
// other channel and so gets its full 40 s to settle once it comes back; the CW-path range
// calibration runs on the way.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/rangeCalCoord.h"
#include "src/meas/tests/peak_rig.h"

namespace {

TEST(NoSensorZero, WaitsForTheRangeCalibratorAndZeroesBothPaths) {
  buildPeakRig(true);
  ASSERT_FALSE(HasFatalFailure());
  Channel* c = channelA;
  ASSERT_TRUE(eventually([c] { return c->permanent_sensor_inst->kind.load() == SENSOR_KIND_NONE; }, 10000));
  BoardEnv& env = boardEnvironment();
  env.fpga->setRangeCalRatio(0, 1.02);
  // A switch of the calibrator's connection starts its settle time again (on a first-revision
  // board it serves one channel at a time: on B now, so the zero switches it back to A).
  RangeCALCoord* coord = cwStuff->rangeCalCoord;
  ASSERT_NE(coord, nullptr);
  coord->setForcedChannel(2);
  coord->determineRangeCalConnect(false);
  displayPort_clearCondition(6, 0);
  while (semTake(c->zeroCalDoneSem, NO_WAIT) == OK) {
  }
  c->zeroCalCommand = 0;
  c->calibrating = 0;
  c->zeroing = 1;
  const auto start = std::chrono::steady_clock::now();
  eventSend(c->taskId.load(), ZERO_AND_CAL_EVENT);
  ASSERT_EQ(semTake(c->zeroCalDoneSem, 150 * sysClkRateGet()), OK) << "the zero did not end";
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::seconds(40)) << "the range calibrator's settle time";
  EXPECT_FALSE(displayDouble_hasCondition(6, 0));
  EXPECT_EQ(c->zeroed, 1);
  EXPECT_EQ(c->zeroing, 0);
  EXPECT_FALSE(env.fpga->rangeCalDriving(0)) << "the calibrator is off the input again";
  EXPECT_LT(std::fabs(c->cwNoSensorZero), 0.001f) << "no signal on the CW path";
  EXPECT_NEAR(readState<float>(IST_rangeCalScaleFactor_ChA, SENSOR_NONE, nox_F32, 0.0f), 1.02f, 2e-3)
      << "the range calibration found the calibrator's ratio error";
  for (int k = 0; k < 4; ++k)
    EXPECT_LT(readState<int32_t>(IST_sensor_zero_peak_ChA, k, nox_I32, 0), -50000000) << "peak zero " << k;
  env.fpga->setRangeCalRatio(0, 1.0);
}

}  // namespace
