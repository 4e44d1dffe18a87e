// Sensor connection and disconnection on channel A of the simulated motherboard, through the real
// channel task: sensors plugged on the front and rear connectors, the EEPROM read of a W-series
// sensor, its failures, the diagnostic families, what the panel shows and its keys meanwhile, and
// a fetch waiting when the sensor goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "platform/events.h"
#include "sim/sensors/quiggleSensor.h"
#include "sim/sensors/wseriesSensor.h"
#include "src/drivers/keyboard.h"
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

// The display's keyboard: its operations in order, and the locked and busy bytes they set as the
// keypad glue does.
struct Keys {
  fp_Keyboard k{};
  std::mutex m;
  std::vector<std::string> ops;

  void note(const char* op) {
    std::lock_guard<std::mutex> g(m);
    ops.push_back(op);
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> g(m);
    std::vector<std::string> out;
    out.swap(ops);
    return out;
  }
};
Keys keys;

void installKeys() {
  fp_Keyboard& k = keys.k;
  k.initialise = [](fp_Keyboard*) { keys.note("initialise"); };
  k.clearKeyFifo = [](fp_Keyboard*) { keys.note("clearKeyFifo"); };
  k.lock = [](fp_Keyboard* kb) { kb->locked = 1; keys.note("lock"); };
  k.unlock = [](fp_Keyboard* kb) { kb->locked = 0; keys.note("unlock"); };
  k.setBusy = [](fp_Keyboard* kb) { kb->busy = 1; keys.note("setBusy"); };
  k.clearBusy = [](fp_Keyboard* kb) { kb->busy = 0; keys.note("clearBusy"); };
  k.locked = 0;
  k.busy = 0;
  keys.take();
  displayDouble.keyboard = &k;
}

// The pop-ups requested ("kind:text") and removed ("restore") since the last call.
std::vector<std::string> popUps() {
  std::vector<std::string> out;
  for (const DisplayCall& call : displayDouble_takeCalls()) {
    if (call.name == "requestPopUp") out.push_back(std::to_string(call.a) + ":" + call.text);
    if (call.name == "restorePopUpArea") out.push_back("restore");
  }
  return out;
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
    installKeys();
    displayDouble_takeCalls();
  }
  void TearDown() override {
    unplugAll();
    displayDouble.keyboard = nullptr;
  }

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

  // Trace and gate settings away from their defaults, which a W-series connection presets.
  static void moveTraceAndGates() {
    writeState<double>(IST_sense_traceXScaleDiv, 0, nox_F64, 2e-3);
    writeState<double>(IST_sense_traceStart, 0, nox_F64, 1e-3);
    writeState<double>(IST_sense_traceLength, 0, nox_F64, 2e-2);
    for (int g = 0; g < 4; ++g) {
      writeState<double>(IST_sense_timeGatingStart, g, nox_F64, 1e-4 * (g + 1));
      writeState<double>(IST_sense_timeGatingLength, g, nox_F64, 2e-4 * (g + 1));
    }
  }
  static void expectTraceAndGatesPreset() {
    EXPECT_EQ(readState<double>(IST_sense_traceXScaleDiv, 0, nox_F64, 0), 1e-5);
    EXPECT_EQ(readState<double>(IST_sense_traceStart, 0, nox_F64, 1), 0.0);
    EXPECT_EQ(readState<double>(IST_sense_traceLength, 0, nox_F64, 0), 1e-4);
    for (int g = 0; g < 4; ++g) {
      EXPECT_EQ(readState<double>(IST_sense_timeGatingStart, g, nox_F64, 1), 0.0) << "gate " << g + 1;
      EXPECT_EQ(readState<double>(IST_sense_timeGatingLength, g, nox_F64, 1), g == 0 ? 1e-4 : 0.0)
          << "gate " << g + 1;
    }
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
  moveTraceAndGates();
  writeState<double>(IST_sample_counts, 0, nox_F64, 5e6);
  plug(0);
  // The keys are locked while the EEPROM is read, and the keys typed meanwhile dropped after.
  ASSERT_TRUE(eventually([&] { return displayDouble_hasCondition(16, 0); }, 10000));
  EXPECT_EQ(keys.k.locked.load(), 1);
  EXPECT_EQ(keys.k.busy.load(), 1);
  ASSERT_TRUE(connectedWithMode());
  settle();
  EXPECT_EQ(keys.k.locked.load(), 0);
  EXPECT_EQ(keys.k.busy.load(), 0);
  EXPECT_EQ(keys.take(), (std::vector<std::string>{"lock", "setBusy", "initialise", "unlock", "clearBusy"}));
  expectTraceAndGatesPreset();
  EXPECT_EQ(readState<double>(IST_sample_counts, 0, nox_F64, 0), 5e6) << "kept for other families";
  EXPECT_EQ(popUps(), std::vector<std::string>{}) << "duty-cycle correction is off";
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
  moveTraceAndGates();
  writeState<double>(IST_sample_counts, 0, nox_F64, 5e6);
  writeEnum(IST_sampleRefresh_select, 0, 0);
  writeBool(IST_sense_corr_dcycle_state, 0, true);
  {
    sim::Device::Guard g(*env->fpga);
    env->fpga->plugSensor(0, 0, sim::SensorIdKind::Eeprom, quiggle.image());
  }
  ASSERT_TRUE(connectedWithMode());
  settle();
  EXPECT_FALSE(readBool(IST_sense_corr_dcycle_state, 0)) << "switched off";
  EXPECT_EQ(popUps(), std::vector<std::string>{}) << "without a warning";
  expectTraceAndGatesPreset();
  EXPECT_EQ(readState<double>(IST_sample_counts, 0, nox_F64, 0), 1e8);
  EXPECT_EQ(readEnum(IST_sampleRefresh_select, 0), 1);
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
  // The auto-zero setting the peak mode took goes with the sensor.
  ASSERT_EQ(c->cachedAutoZero, 1);
  unplugAll();
  EXPECT_EQ(c->cachedAutoZero, 0);
}

// Any other W-series family keeps duty-cycle correction on and warns for 3.75 s.
TEST_F(SensorConnection, DutyCycleCorrectionOnWarnsWhenAVeskSensorConnects) {
  writeBool(IST_sense_corr_dcycle_state, 0, true);
  plug(0);
  using Clock = std::chrono::steady_clock;
  std::vector<std::string> seen;
  Clock::time_point shown{}, removed{};
  ASSERT_TRUE(eventually(
      [&] {
        for (const std::string& p : popUps()) {
          seen.push_back(p);
          if (p[0] == '9') shown = Clock::now();
          if (p == "restore" && shown != Clock::time_point{}) removed = Clock::now();
        }
        return removed != Clock::time_point{};
      },
      20000));
  EXPECT_EQ(seen, (std::vector<std::string>{"9:With duty cycle on \nChA accuracy may\nbe impaired using\nWCP sensor",
                                            "restore"}));
  const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(removed - shown).count();
  EXPECT_GE(held, 3700);
  EXPECT_LT(held, 6000);
  ASSERT_TRUE(connectedWithMode());
  settle();
  EXPECT_TRUE(readBool(IST_sense_corr_dcycle_state, 0));
  writeBool(IST_sense_corr_dcycle_state, 0, false);
}

TEST_F(SensorConnection, AnAnalogTypeDSensorTakesItsBuiltInTableAndStoredOffsets) {
  writeEnum(IST_range_setting, 0, 2);
  writeEnum(IST_sense_v2p_override, 0, 1);
  plug(0, sim::SensorIdKind::D, false);
  ASSERT_TRUE(connectedWithMode());
  settle();
  EXPECT_EQ(popUps(), std::vector<std::string>{}) << "the override is for A-type sensors";
  EXPECT_EQ(readEnum(IST_sense_v2p_override, 0), 1);
  writeEnum(IST_sense_v2p_override, 0, 0);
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

// An A-type sensor with the D-type linearity override set: a notice, and the override back to A.
TEST_F(SensorConnection, AnATypeSensorWithTheDTypeOverrideShowsTheLinearityNotice) {
  writeEnum(IST_sense_v2p_override, 0, 1);
  plug(0, sim::SensorIdKind::A, false);
  ASSERT_TRUE(connectedWithMode());
  settle();
  EXPECT_EQ(s->type.load(), SENSOR_T330X_A);
  EXPECT_EQ(popUps(), (std::vector<std::string>{"6: Linearity Override\n May be Required ", "restore"}));
  EXPECT_EQ(readEnum(IST_sense_v2p_override, 0), 0);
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
  keys.take();
  plug(1);
  ASSERT_TRUE(eventually([&] { return displayDouble_hasCondition(3, 0); }, 10000));
  settle();
  EXPECT_FALSE(c->hasSensor());
  EXPECT_EQ(deviceCondition() & 0x02, 0);
  // The keys typed so far are dropped and the keys stay locked.
  EXPECT_EQ(keys.take(), (std::vector<std::string>{"clearKeyFifo", "lock", "setBusy"}));
  EXPECT_EQ(keys.k.locked.load(), 1);
  EXPECT_EQ(keys.k.busy.load(), 1);
  writeEnum(IST_sense_sensorMode, 0, kNotApplied);
  unplug(0);
  ASSERT_TRUE(connectedWithMode());
  settle();
  // The remaining sensor's EEPROM read gives the keys back.
  EXPECT_EQ(keys.k.locked.load(), 0);
  EXPECT_EQ(keys.k.busy.load(), 0);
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

TEST_F(SensorConnection, APellinSensorTakesItsStoredDacOffsetWords) {
  writeState<uint32_t>(IST_sensor_pellin_dacC_offset, 0, nox_U32, 600);
  writeState<uint32_t>(IST_sensor_pellin_dacD_offset, 0, nox_U32, 700);
  writeState<uint32_t>(IST_sensor_pellin_dacC_offset, 1, nox_U32, 1);   // channel B's
  s->pellinDacOffset[0] = s->pellinDacOffset[1] = 0;
  writeBool(IST_eepromRdi, 0, false);
  writeEnum(IST_diag_det_default, 0, 0);   // Pellin, without an EEPROM read
  plug(0);
  ASSERT_TRUE(connectedWithMode());
  settle();
  EXPECT_EQ(s->type.load(), SENSOR_PELLIN);
  EXPECT_EQ(s->pellinDacOffset[0], 600u);
  EXPECT_EQ(s->pellinDacOffset[1], 700u);
  writeState<uint32_t>(IST_sensor_pellin_dacC_offset, 0, nox_U32, 513);
  writeState<uint32_t>(IST_sensor_pellin_dacD_offset, 0, nox_U32, 474);
  writeState<uint32_t>(IST_sensor_pellin_dacC_offset, 1, nox_U32, 513);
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
