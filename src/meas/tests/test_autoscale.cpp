// Auto-scale: the 1-2-5 division steps, the settings a pulse width gives, and a search without
// signal on a channel object without its board (condition 34, settings kept, *OPC completed).
#include <gtest/gtest.h>

#include "generated/params/istate_params.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/maths.h"
#include "src/meas/tests/objects_env.h"
#include "src/scpi/channel_events.h"

namespace {

TEST(AutoScale, NearestDivisionStep) {
  struct Row {
    double x, step;
  } rows[] = {{1.5e-6, 2e-6}, {4e-6, 5e-6}, {6e-6, 1e-5}, {1, 2}, {10, 20}, {1e-3, 1e-3}, {3e-7, 5e-7},
              {0.002, 0.005}, {4.99, 5}, {5, 10}};
  for (const Row& r : rows) EXPECT_NEAR(findNearestDivStep(r.x), r.step, r.step * 1e-12) << r.x;
}

TEST(AutoScale, TimeBaseFromThePulseWidth) {
  // 135 counts of 10 ns: 3e-6 s, 3e-7 s per division before rounding up the series.
  const AutoScaleTimeBase t = autoScale_timeBase(135, 2e-9, 0.1);
  EXPECT_NEAR(t.perDiv, 5e-7, 1e-20);
  EXPECT_NEAR(t.start, -2.5e-6, 1e-20);
  EXPECT_NEAR(t.length, 5e-6, 1e-20);
  EXPECT_EQ(t.holdoff, 1.4849999843136175e-6) << "rounded to single precision";
  // Limits of the per-division value.
  EXPECT_DOUBLE_EQ(autoScale_timeBase(1, 1e-8, 0.1).perDiv, 1e-8);
  EXPECT_DOUBLE_EQ(autoScale_timeBase(4000000000ul, 2e-9, 0.1).perDiv, 0.1);
}

TEST(AutoScale, VerticalScale) {
  // Log units, 0 dBm: k = 5, upper limit 10 dBm, per-division value cvtDbmToWatts(6).
  AutoScaleVertical v = autoScale_vertical(0.001f, 1);
  EXPECT_NEAR(v.upper, 0.01, 1e-9);
  EXPECT_DOUBLE_EQ(v.perDiv, cvtDbmToWatts(6));
  EXPECT_DOUBLE_EQ(v.lower, 1e-8);
  // Linear units: the series step of a ninth of the maximum, ten divisions above the lower limit.
  v = autoScale_vertical(0.0135f, 0);
  EXPECT_NEAR(v.perDiv, 0.002, 1e-12);
  EXPECT_NEAR(v.upper, 0.02 + 1e-8, 1e-12);
}

TEST(AutoScale, NoSignalShowsTheFailureKeepsTheSettingsAndCompletesTheOperation) {
  objectsEnvironment();
  Channel* c = channelA;
  c->sensorRecord->setDetection(c->sensorRecord, SENSOR_KIND_EEPROM, SENSOR_PELLIN, 0);
  writeState<double>(IST_sense_traceXScaleDiv, 0, nox_F64, 1e-5);
  writeState<double>(IST_trig_level, 0, nox_F64, 1e-3);
  writeEnum(IST_trig_level_auto, 0, 1);
  scpi_operationPending(0, 1);
  setOPC = 1;
  displayPort_setCondition(34, 0);
  c->channel_setUpAutoScaleParams();
  EXPECT_TRUE(displayDouble_hasCondition(34, 0));
  EXPECT_FALSE(displayDouble_hasCondition(33, 0));
  EXPECT_EQ(setOPC.load(), 0) << "the pending *OPC is answered";
  EXPECT_EQ(noOperationsPending.load(), 1);
  EXPECT_DOUBLE_EQ(readState<double>(IST_sense_traceXScaleDiv, 0, nox_F64, 0), 1e-5);
  EXPECT_DOUBLE_EQ(readState<double>(IST_trig_level, 0, nox_F64, 0), 1e-3);
  EXPECT_EQ(readEnum(IST_trig_level_auto, 0), 1);
  displayPort_clearCondition(34, 0);
  c->sensorRecord->setDetection(c->sensorRecord, SENSOR_KIND_NONE, SENSOR_NONE, 0);
}

}  // namespace
