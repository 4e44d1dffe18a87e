// Sensor connection and disconnection on channel A of the simulated motherboard, through the real
// channel task: sensors plugged on the front and rear connectors, the EEPROM read of a W-series
// sensor, its failures, the diagnostic families and a fetch waiting when the sensor goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "platform/events.h"
#include "sim/sensors/quiggleSensor.h"
#include "sim/sensors/wseriesSensor.h"
#include "src/hardware/motherboard/I2cCtrl.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/eeprom.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor_connect.h"
#include "src/meas/tests/board_env.h"
#include "src/meas/v2p_xlate.h"
#include "src/scpi/channel_events.h"

namespace {

constexpr int32_t kNotApplied = 998;  // a sensor mode no connection writes

int16_t deviceCondition() {
  int16_t v = 0;
  stat_dev_cond_q(hrScpiHandle, &v);
  return v;
}

class SensorConnection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env = &boardEnvironment();
    i2cDelayMultiplier = 0.01f;
  }
  void SetUp() override {
    c = channelA;
    s = c->sensorRecord;
    unplugAll();
    writeBool(IST_eepromRdi, 0, true);
    writeEnum(IST_diag_det_default, 0, 3);
    writeEnum(IST_sense_sensorMode, 0, kNotApplied);
  }
  void TearDown() override { unplugAll(); }

  void plug(int connector, sim::SensorIdKind kind = sim::SensorIdKind::Eeprom, bool withImage = true) {
    sim::Device::Guard g(*env->fpga);
    env->fpga->plugSensor(0, connector, kind, withImage ? model.image() : std::vector<uint8_t>{});
  }
  void unplug(int connector) {
    sim::Device::Guard g(*env->fpga);
    env->fpga->unplugSensor(0, connector);
  }
  void unplugAll() {
    {
      sim::Device::Guard g(*env->fpga);
      env->fpga->unplugSensor(0, 0);
      env->fpga->unplugSensor(0, 1);
    }
    ASSERT_TRUE(eventually([&] { return !c->hasSensor(); }, 10000));
    settle();
  }
  // The channel task has handled the sensor changes and mode events sent so far: both hold
  // semChannelCalLock while they run.
  static void settle() {
    for (int i = 0; i < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ASSERT_EQ(semTake(semChannelCalLock, 30 * sysClkRateGet()), OK);
      semGive(semChannelCalLock);
    }
  }
  // The connection has ended with the sensor mode applied.
  bool connectedWithMode() {
    return eventually(
        [&] {
          const int32_t m = readEnum(IST_sense_sensorMode, 0);
          return c->hasSensor() && (m == 0 || m == 1);
        },
        15000);
  }

  static BoardEnv* env;
  sim::WSeriesSensor model;
  Channel* c = nullptr;
  sensor* s = nullptr;
};
BoardEnv* SensorConnection::env = nullptr;

TEST_F(SensorConnection, AWSeriesSensorAtTheFrontIsReadAndSetUpWithItsStoredOffsets) {
  writeState<int32_t>(IST_sensor_zero_lower_ChA, SENSOR_VESK, nox_I32, 41000);
  writeState<int32_t>(IST_sensor_zero_upper_ChA, SENSOR_VESK, nox_I32, 42000);
  writeState<double>(IST_sens_traceXScaleDivMin, 0, nox_F64, 5e-9);
  // Marks that only the mode change's CW set-up overwrites.
  c->measPath->cwPathConstant = 0.0f;
  c->measPath->chopCount = 0;
  c->measPath->cwTiming[0] = 0;
  plug(0);
  ASSERT_TRUE(connectedWithMode());
  settle();
  EXPECT_EQ(s->position, POS_FRONT);
  EXPECT_EQ(s->type.load(), SENSOR_VESK);
  EXPECT_STREQ(s->identity.model, "V8480A-SIM");
  EXPECT_EQ(s->eepromReadOk, 1);
  EXPECT_EQ(s->cwPeriod, 436);
  EXPECT_EQ(s->zeroLower, 41000);
  EXPECT_EQ(s->zeroUpper, 42000);
  EXPECT_NE(s->cwGainLower, 0u);
  EXPECT_EQ(readEnum(IST_sense_sensorMode, 0), AVERAGE_MODE);
  EXPECT_EQ(readEnum(IST_range_setting, 0), 0);
  EXPECT_EQ(batteryPollingFlag.load(), 1);
  EXPECT_FALSE(displayDouble_hasCondition(4, 0));
  EXPECT_FALSE(displayDouble_hasCondition(16, 0));
  EXPECT_EQ(c->tempTaskToSignal.load(), c->tempTaskId);
  // Other families keep their minimum time per division.
  EXPECT_EQ(readState<double>(IST_sens_traceXScaleDivMin, 0, nox_F64, 0), 5e-9);
  EXPECT_EQ(deviceCondition() & 0x22, 0x02);  // connected, not at the rear
  // The mode change applied the average mode and set the CW path up for this sensor.
  EXPECT_EQ(c->measMode.load(), AVERAGE_MODE);
  EXPECT_EQ(c->measPath->cwPathConstant, 0.606f);
  EXPECT_EQ(c->measPath->chopCount, 78125u / 436u);
  EXPECT_EQ(c->measPath->cwTiming[0], s->misc.spikeWidthUpper);
  EXPECT_NE(c->measPath->cwTiming[0], 0u);
}

// The simulated Quiggle sensor's format-5 image: Header, Tensor Spline 3D and DC Data are all the
// connection needs; the family always comes up in peak mode, its latch in the operating state.
TEST_F(SensorConnection, AQuiggleSensorsFormat5ImageConnectsInPeakModeWithItsSplineAndDcData) {
  const sim::QuiggleSensor quiggle;
  {
    sim::Device::Guard g(*env->fpga);
    env->fpga->plugSensor(0, 0, sim::SensorIdKind::Eeprom, quiggle.image());
  }
  ASSERT_TRUE(connectedWithMode());
  settle();
  EXPECT_EQ(s->type.load(), SENSOR_QUIGGLE);
  EXPECT_EQ(s->eepromFormat, 5);
  EXPECT_EQ(s->eepromReadOk, 1);
  EXPECT_STREQ(s->identity.model, "SQ0201A");
  EXPECT_EQ(s->eeprom.types[EEPROM_TYPE_SPLINE_3D].state, 6);
  EXPECT_EQ(s->eeprom.types[EEPROM_TYPE_DC_DATA].state, 6);
  const Quiggle_area& q = s->tables.quiggle;
  EXPECT_EQ(q.spline.N0, static_cast<int32_t>(quiggle.level.size()));
  EXPECT_EQ(q.spline.N1, static_cast<int32_t>(quiggle.temp.size()));
  EXPECT_EQ(q.spline.N2, static_cast<int32_t>(quiggle.freq.size()));
  EXPECT_FLOAT_EQ(q.dcData[6][1], static_cast<float>(quiggle.dc[6][1]));
  EXPECT_EQ(readEnum(IST_sense_sensorMode, 0), PEAK_MODE);
  EXPECT_EQ(env->fpga->i2c(0).latch() & ~0x20, 0x89) << "the operating state";
}

TEST_F(SensorConnection, AnAnalogTypeDSensorTakesItsBuiltInTableAndStoredOffsets) {
  writeEnum(IST_range_setting, 0, 2);
  plug(0, sim::SensorIdKind::D, false);
  ASSERT_TRUE(connectedWithMode());
  settle();
  EXPECT_EQ(s->kind.load(), SENSOR_KIND_ANALOG);
  EXPECT_EQ(s->type.load(), SENSOR_T330X_D);
  EXPECT_EQ(s->analogV2P, &D_type_V2P);
  EXPECT_EQ(s->cwPeriod, 218);
  EXPECT_EQ(s->zeroShift[0], 0);
  EXPECT_EQ(s->zeroShift[1], 7);
  EXPECT_EQ(s->calShift[0], 0);
  EXPECT_EQ(s->calShift[1], 5);
  EXPECT_EQ(s->cwGainLower, readState<uint32_t>(IST_sensor_cal_offset_ChA, SENSOR_T330X_D, nox_U32, 0));
  EXPECT_EQ(s->zeroLower, readState<int32_t>(IST_sensor_zero_lower_ChA, SENSOR_T330X_D, nox_I32, 0));
  EXPECT_EQ(nox_int64ToS64(s->analogCounts[2]), 296868311LL << 3);
  EXPECT_EQ(readEnum(IST_range_setting, 0), 0) << "auto ranging on";
  EXPECT_EQ(readEnum(IST_sense_sensorMode, 0), AVERAGE_MODE);
}

TEST_F(SensorConnection, ASensorMovedFromFrontToRearInOneEventConnectsAtTheRear) {
  plug(0);
  ASSERT_TRUE(connectedWithMode());
  settle();
  writeEnum(IST_sense_sensorMode, 0, kNotApplied);
  {
    sim::Device::Guard g(*env->fpga);
    env->fpga->unplugSensor(0, 0);
    env->fpga->plugSensor(0, 1, sim::SensorIdKind::Eeprom, model.image());
  }
  ASSERT_TRUE(connectedWithMode());
  settle();
  EXPECT_EQ(s->position, POS_REAR);
  EXPECT_EQ(deviceCondition() & 0x22, 0x22);  // connected, rear condition (213)
}

TEST_F(SensorConnection, SensorsAtBothConnectorsStayUnconnectedUntilOneIsFreed) {
  plug(0);
  ASSERT_TRUE(connectedWithMode());
  settle();
  plug(1);
  ASSERT_TRUE(eventually([&] { return displayDouble_hasCondition(3, 0); }, 10000));
  settle();
  EXPECT_FALSE(c->hasSensor());
  EXPECT_EQ(deviceCondition() & 0x02, 0);
  writeEnum(IST_sense_sensorMode, 0, kNotApplied);
  unplug(0);
  ASSERT_TRUE(connectedWithMode());
  settle();
  EXPECT_FALSE(displayDouble_hasCondition(3, 0));
  EXPECT_EQ(s->position, POS_REAR);
}

TEST_F(SensorConnection, ASensorPulledDuringItsEepromReadLeavesNothingHalfSetUp) {
  plug(0);
  ASSERT_TRUE(eventually([&] { return displayDouble_hasCondition(16, 0); }, 10000));
  EXPECT_EQ(batteryPollingFlag.load(), 0);  // cleared while the connection runs
  unplug(0);
  ASSERT_TRUE(eventually([&] { return !c->hasSensor(); }, 10000));
  settle();
  EXPECT_EQ(batteryPollingFlag.load(), 1);
  EXPECT_FALSE(displayDouble_hasCondition(16, 0));
  EXPECT_EQ(readEnum(IST_sense_sensorMode, 0), kNotApplied);  // no mode was applied
  EXPECT_EQ(c->tempTaskToSignal.load(), 0);
  EXPECT_EQ(c->measInProgress.load(), 0);
  EXPECT_EQ(deviceCondition() & 0x02, 0);
}

TEST_F(SensorConnection, AnUnreadableEepromGivesTheFamilyDefaults) {
  plug(0, sim::SensorIdKind::Eeprom, false);
  ASSERT_TRUE(connectedWithMode());
  settle();
  EXPECT_TRUE(displayDouble_hasCondition(4, 0));
  EXPECT_EQ(s->eepromReadOk, 0);
  EXPECT_EQ(s->sensorRange, RANGE_UPPER);
  EXPECT_EQ(s->misc.factor, 1638);
  EXPECT_EQ(s->misc.overloadLevel, 22 * 256);
  EXPECT_EQ(s->misc.spikeLevelUpper, 35);
  EXPECT_EQ(nox_int64ToS64(s->switchUpperCounts), 64329443763LL);
  EXPECT_EQ(nox_int64ToS64(s->switchLowerCounts), 51098693505LL);
  EXPECT_EQ(nox_int64ToS64(s->zeroLevelDetector), 22655369607374LL);
  EXPECT_EQ(s->rangeGainRatio64, 128);
  EXPECT_EQ(s->misc.cwCalReadingPresent, 0);
  EXPECT_EQ(readEnum(IST_sense_sensorMode, 0), AVERAGE_MODE);  // the sensor stays usable
  EXPECT_EQ(batteryPollingFlag.load(), 1);
}

TEST_F(SensorConnection, WithEepromReadingOffTheDiagnosticFamilyIsTaken) {
  // A read first fills the header fields that the family "none" must not turn into a type.
  plug(0);
  ASSERT_TRUE(connectedWithMode());
  unplugAll();
  const struct {
    int32_t family;
    sensor_type_t type;
    uint8_t format;
    uint8_t fromDefaults;
    int32_t mode;
  } rows[] = {{1, SENSOR_QUIGGLE, 5, 1, PEAK_MODE}, {3, SENSOR_NONE, 0, 0, AVERAGE_MODE}};
  for (const auto& r : rows) {
    writeBool(IST_eepromRdi, 0, false);
    writeEnum(IST_diag_det_default, 0, r.family);
    writeEnum(IST_sense_sensorMode, 0, kNotApplied);
    writeState<double>(IST_sens_traceXScaleDivMin, 0, nox_F64, 5e-9);
    plug(0);
    ASSERT_TRUE(connectedWithMode()) << r.family;
    settle();
    EXPECT_EQ(s->type.load(), r.type) << r.family;
    EXPECT_EQ(s->eepromFormat, r.format) << r.family;
    EXPECT_EQ(sensorFromDiagDefaults[0].load(), r.fromDefaults) << r.family;
    EXPECT_STREQ(s->identity.model, "---") << "the EEPROM was not read";
    EXPECT_TRUE(readBool(IST_eepromRdi, 0)) << r.family;
    EXPECT_EQ(readEnum(IST_sense_sensorMode, 0), r.mode) << r.family;
    if (r.type == SENSOR_QUIGGLE) {
      EXPECT_EQ(readState<double>(IST_sens_traceXScaleDivMin, 0, nox_F64, 0), 2e-9);
    }
    unplugAll();
  }
}

TEST_F(SensorConnection, ADisconnectionWakesAWaitingFetch) {
  plug(0);
  ASSERT_TRUE(connectedWithMode());
  settle();
  // Triggered, so no result of the channel can wake the waiter: the channel task itself takes the
  // mode, so a continuous cycle already under way ends before the waiter registers.
  ASSERT_EQ(scpi_sendEventToChannelAndWait(c, TRIGGERED_MODE_EVENT), OK);
  ASSERT_EQ(c->initiationMode.load(), INITIATION_TRIGGERED);
  std::atomic<int> outcome{0};
  const uint32_t bits = c->dataReadyEventBits;
  const int waiter = taskSpawnFn("tFetch", 120, 0, 8000, [&] {
    c->dataWaiterTask = taskIdSelf();
    UINT32 got = 0;
    outcome = eventReceive(bits, EVENTS_WAIT_ANY, 10 * sysClkRateGet(), &got) == OK ? 1 : -1;
  });
  ASSERT_NE(waiter, ERROR);
  ASSERT_TRUE(eventually([&] { return c->dataWaiterTask.load() != 0; }));
  unplug(0);
  ASSERT_TRUE(eventually([&] { return outcome.load() != 0; }, 8000));
  EXPECT_EQ(outcome.load(), 1);
  EXPECT_EQ(c->dataWaiterTask.load(), 0);
  taskWaitEnd(waiter, 5 * sysClkRateGet());
  ASSERT_EQ(scpi_sendEventToChannelAndWait(c, CONTINUOUS_MODE_EVENT), OK);
}

}  // namespace
