// The measurement path on the simulated motherboard: connector detection, the sensor-change
// interrupt, the chop-rate table, the sensor control latch and temperature, the board EEPROM and
// the sensor EEPROM test. Channel A's path is the one under test.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/interrupts.h"
#include "src/hardware/motherboard/tests/mbFixture.h"
#include "src/meas/tests/board_env.h"

namespace {

constexpr uint32_t kThreshold[2] = {0x40, 0x42};  // channel A front, rear
constexpr uint32_t kLevelOne = 0x38, kLevelTwo = 0x3A, kCwControl = 0x48, kIntEnable = 0xCC;

// The tests share one simulated board with a running channel task that can change the same records
// and registers. SetUp and TearDown therefore bring the path to rest as well as resetting it: no
// sensor plugged, no noise, both stored records at "none" and the change interrupt off.
class MeasPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env = &boardEnvironment();
    fpga = env->fpga;
    mp = channelA->measPath;
    ASSERT_EQ(mp->motherboard, env->mb);
    // The interrupt goes off first, because the unplugging that follows latches a change while the
    // stored records are still those of the previous test.
    mp->DisableSensorChangeInterrupt();
    for (int k = 0; k < 2; ++k) {
      fpga->unplugSensor(0, k);
      fpga->setIdNoise(0, k, 0, 1);
    }
    mp->frontDetect = {SENSOR_KIND_NONE, SENSOR_NONE, 0, 0};
    mp->rearDetect = {SENSOR_KIND_NONE, SENSOR_NONE, 0, 0};
    useSensor(channelA, SENSOR_KIND_NONE, SENSOR_NONE);
    setDetectSwitch(1);
    // Let a change latched by the unplugging above be served before the test starts.
    // The enable register is shared with the channel task, which sets it under the interrupt lock.
    setChangeInterrupt(true);
    ASSERT_TRUE(eventually([this] { return (fpga->interruptCauses() & 0x08) == 0; }, 1000));
    setChangeInterrupt(false);
    // The channel task handles that change (under semChannelCalLock) and re-arms detection; it
    // stays off for the test, which drives the path itself.
    taskDelay(5);
    // Taking and at once giving back the lock protects no data. It makes the test wait until a
    // sensor change in progress has finished; the delay before it gives the channel task time to
    // start one.
    semTake(semChannelCalLock, WAIT_FOREVER);
    semGive(semChannelCalLock);
    mp->DisableSensorChangeInterrupt();
    taskDelay(3);
  }
  void TearDown() override {
    // A test may have switched detection off. It is switched on again here so that the setting
    // does not carry over into the next test.
    setDetectSwitch(1);
    mp->DisableSensorChangeInterrupt();
    // A sensor change the test set off ends before the next test, or the exit, takes the bus.
    taskDelay(5);
    semTake(semChannelCalLock, WAIT_FOREVER);
    semGive(semChannelCalLock);
  }
  void setChangeInterrupt(bool on) {
    const int key = intLock();
    mp->sensorCtrl->sensorChangeInterruptEnable(on);
    intUnlock(key);
  }
  // The channel task writes the stored records during its sensor change, under the channel lock.
  int32_t frontKind() {
    semTake(semChannelCalLock, WAIT_FOREVER);
    const int32_t kind = mp->frontDetect.kind;
    semGive(semChannelCalLock);
    return kind;
  }
  static void setDetectSwitch(uint8_t on) {
    istateHandle->lockedSet(istateHandle, IST_diag_sensor_detect, &on, 0, nox_BOOLEAN);
  }
  BoardEnv* env = nullptr;
  sim::MotherboardFpga* fpga = nullptr;
  MeasPath* mp = nullptr;
};

struct DetectCase {
  sim::SensorIdKind id;
  int32_t kind;
  int32_t type;
  unsigned writesPerReading;  // threshold steps until the comparator trips, and the write-back
};

// The comparator trips one step later from row to row: "none" at the first step and X at the
// sixth, each followed by one write-back, which gives 2 to 7 writes. For A all six steps run and
// there is no write-back, so its count is 6 and not 8.
const DetectCase kDetect[] = {
    {sim::SensorIdKind::None, SENSOR_KIND_NONE, SENSOR_NONE, 2},
    {sim::SensorIdKind::Eeprom, SENSOR_KIND_EEPROM, SENSOR_NONE, 3},
    {sim::SensorIdKind::D, SENSOR_KIND_ANALOG, SENSOR_T330X_D, 4},
    {sim::SensorIdKind::B, SENSOR_KIND_ANALOG, SENSOR_T330X_B, 5},
    {sim::SensorIdKind::H, SENSOR_KIND_ANALOG, SENSOR_T330X_H, 6},
    {sim::SensorIdKind::X, SENSOR_KIND_ANALOG, SENSOR_T330X_X, 7},
    {sim::SensorIdKind::A, SENSOR_KIND_ANALOG, SENSOR_T330X_A, 6},  // no step trips
};

TEST_F(MeasPathTest, SensorDetectTellsEveryIdKindOnBothConnectors) {
  for (int connector = 0; connector < 2; ++connector) {
    for (const DetectCase& c : kDetect) {
      SCOPED_TRACE(testing::Message() << "connector " << connector << " kind " << c.kind << " type " << c.type);
      fpga->plugSensor(0, connector, c.id);
      const unsigned before = fpga->writeCount(kThreshold[connector]);
      const sensor_detect_t d = mp->SensorDetect(static_cast<panel_connector_t>(connector));
      // The register's write count only grows, so the readings are worked out from the difference.
      // A D sensor takes 44 writes, and 44 / 4 = 11 readings; an empty connector takes 2 writes,
      // one reading.
      const unsigned readings = (fpga->writeCount(kThreshold[connector]) - before) / c.writesPerReading;
      EXPECT_EQ(d.kind, c.kind);
      EXPECT_EQ(d.type, c.type);
      // No sensor ends after the first reading; a sensor needs one change and ten equal readings.
      EXPECT_EQ(readings, c.kind == SENSOR_KIND_NONE ? 1u : 11u);
      fpga->unplugSensor(0, connector);
    }
  }
}

TEST_F(MeasPathTest, SensorDetectWaitsForNoisyIdToSettle) {
  // Around the EEPROM/D threshold (702) the seeded noise flips some readings.
  fpga->setIdLevel(0, 0, 680);
  // 680 is 22 below the threshold, so noise of 40 can carry a reading across it. The fixed seed
  // makes the same readings flip on each run.
  fpga->setIdNoise(0, 0, 40, 7);
  const unsigned before = fpga->writeCount(kThreshold[0]);
  const sensor_detect_t d = mp->SensorDetect(FRONT_CONNECTOR);
  EXPECT_EQ(d.kind, SENSOR_KIND_ANALOG);
  EXPECT_EQ(d.type, SENSOR_T330X_D);
  // A D sensor without noise takes 11 readings of 4 writes. More than 44 writes means that a
  // differing reading made the count of equal readings start again.
  EXPECT_GT(fpga->writeCount(kThreshold[0]) - before, 11u * 4u) << "noise restarted the count";
}

// The sensor is really plugged in, so only the diagnostics switch can be the reason for reading
// "none".
TEST_F(MeasPathTest, SensorDetectSwitchedOffByDiagnosticsReadsNone) {
  fpga->plugSensor(0, 0, sim::SensorIdKind::Eeprom);
  setDetectSwitch(0);
  const sensor_detect_t d = mp->SensorDetect(FRONT_CONNECTOR);
  EXPECT_EQ(d.kind, SENSOR_KIND_NONE);
  EXPECT_EQ(d.type, SENSOR_NONE);
  EXPECT_EQ(d.variant, 0);
}

// Runs the whole loop with the channel task active: arm with matching connectors, plug, enable
// against a record that no longer matches, and unplug. Between the stages the test waits for the
// task to finish, because it then changes the stored record itself.
TEST_F(MeasPathTest, SensorChangeInterruptIsEnabledOnlyWhenBothConnectorsMatch) {
  mp->EnableSensorChangeInterrupt();
  EXPECT_NE(fpga->interruptEnable() & 0x08, 0) << "matching connectors enable the source";
  EXPECT_EQ(mp->sensorChangeEnabled.load(), 1);
  taskDelay(5);
  // Arming on matching connectors must not set off a sensor change of its own.
  EXPECT_FALSE(channelA->hasSensor());

  // Plugging a sensor interrupts; the motherboard dispatch reaches the channel task as 0x20, whose
  // sensor change connects the sensor.
  fpga->plugSensor(0, 0, sim::SensorIdKind::B);
  EXPECT_TRUE(eventually([&] { return channelA->hasSensor(); }));
  // The stored record is polled separately from hasSensor and under the channel lock, since the
  // task fills it during the same sensor change.
  EXPECT_TRUE(eventually([&] { return frontKind() == SENSOR_KIND_ANALOG; }));
  taskDelay(5);
  semTake(semChannelCalLock, WAIT_FOREVER);
  semGive(semChannelCalLock);

  // A stored record that says "none": enabling now posts 0x20 instead and leaves it off; the
  // channel's sensor change reads the connectors again.
  mp->DisableSensorChangeInterrupt();
  mp->frontDetect = {SENSOR_KIND_NONE, SENSOR_NONE, 0, 0};
  mp->EnableSensorChangeInterrupt();
  EXPECT_EQ(fpga->interruptEnable() & 0x08, 0);
  EXPECT_EQ(mp->sensorChangeEnabled.load(), 0);
  EXPECT_TRUE(eventually([&] { return frontKind() == SENSOR_KIND_ANALOG; }));
  taskDelay(5);
  semTake(semChannelCalLock, WAIT_FOREVER);
  semGive(semChannelCalLock);

  // Pulled again, the sensor is disconnected and the channel stops measuring.
  fpga->unplugSensor(0, 0);
  // The interrupt is not armed again by the test here. The unplugging is noticed only because the
  // channel task enabled it at the end of its last sensor change.
  EXPECT_TRUE(eventually([&] { return !channelA->hasSensor(); }));
  taskDelay(5);
  semTake(semChannelCalLock, WAIT_FOREVER);
  semGive(semChannelCalLock);
}

// Detection reads no type from a sensor with an EEPROM, while the stored record has the type found
// later, such as Pellin. If types were compared for that kind too, the connector would never match
// and the interrupt would stay off. For analog sensors the type comes from detection, so D against
// a stored B is a real change.
TEST_F(MeasPathTest, SensorChangeCheckComparesTypesOnlyOfAnalogSensors) {
  struct Case {
    sim::SensorIdKind plugged;
    sensor_detect_t stored;
    bool enabled;
  };
  const Case cases[] = {
      {sim::SensorIdKind::D, {SENSOR_KIND_ANALOG, SENSOR_T330X_B, 0, 0}, false},
      {sim::SensorIdKind::B, {SENSOR_KIND_ANALOG, SENSOR_T330X_B, 0, 0}, true},
      {sim::SensorIdKind::Eeprom, {SENSOR_KIND_EEPROM, SENSOR_PELLIN, 0, 0}, true},
      {sim::SensorIdKind::Eeprom, {SENSOR_KIND_NONE, SENSOR_NONE, 0, 0}, false},
  };
  // This task takes the channel's sensor changes: the channel task's own sensor change would
  // rewrite the stored records and arm detection while the cases run.
  const int channelTask = channelA->taskId.exchange(taskIdSelf());
  UINT32 got = 0;
  // Drops a 0x20 left over from before, which would otherwise pass for the event of the first
  // mismatch.
  eventReceive(0x20, EVENTS_WAIT_ANY, NO_WAIT, &got);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stored kind " << c.stored.kind << " type " << c.stored.type);
    mp->DisableSensorChangeInterrupt();
    fpga->plugSensor(0, 1, c.plugged);
    // Only the rear connector is used. The front one is empty and its record says "none", so it
    // matches in each case and the result depends on the rear alone.
    mp->rearDetect = c.stored;
    mp->EnableSensorChangeInterrupt();
    EXPECT_EQ((fpga->interruptEnable() & 0x08) != 0, c.enabled);
    EXPECT_EQ(mp->sensorChangeEnabled.load(), c.enabled ? 1 : 0);
    if (c.enabled) {
      // The plug's latched change is served at once.
      EXPECT_TRUE(eventually([&] { return (fpga->interruptCauses() & 0x08) == 0; }, 1000));
    } else {
      // A mismatch posts the sensor change instead.
      got = 0;
      // No wait is needed: EnableSensorChangeInterrupt runs in this task and has posted the event
      // by the time it returns.
      eventReceive(0x20, EVENTS_WAIT_ANY, NO_WAIT, &got);
      EXPECT_EQ(got, 0x20u);
    }
    mp->DisableSensorChangeInterrupt();
    fpga->unplugSensor(0, 1);
  }
  taskDelay(2);
  channelA->taskId.store(channelTask);
  // Clears an event that may have reached this task while it stood in for the channel task, so
  // that it does not show up in a later test.
  eventReceive(0x20, EVENTS_WAIT_ANY, NO_WAIT, &got);
}

// Sets each rate on top of known register contents, so a register the rate leaves alone can be
// told from one it writes.
TEST_F(MeasPathTest, ChopRateTableReachesTheFpga) {
  struct Case {
    int rate;
    int levelOne, levelTwo;  // -1: unchanged
    int wSeriesBit;          // -1: unchanged
    bool chopper;
  };
  const Case cases[] = {
      {0, 119, 667, 1, false}, {1, 119, 667, 1, false}, {2, 505, 1023, 0, true},
      {3, 51, 973, 1, false},  {4, -1, -1, -1, false},  {5, -1, -1, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate);
    // 300 and 301 appear nowhere in the table. Finding them afterwards means that the rate did not
    // touch the level registers, as expected for rates 4 and 5.
    channelA->measPath->cwCtrl->setChopLevelOne(300);
    channelA->measPath->cwCtrl->setChopLevelTwo(301);
    // The bit is preset to the opposite of what rates 0 to 3 must write: 1 before rate 2, which
    // clears it, and 0 before the others, which set it. Without that, a missing write would go
    // unnoticed.
    channelA->measPath->cwCtrl->setWSeriesChopRate(c.rate == 2);
    mp->CWSetChopRate(c.rate);
    EXPECT_EQ(fpga->written(kLevelOne), c.levelOne < 0 ? 300 : c.levelOne);
    EXPECT_EQ(fpga->written(kLevelTwo), c.levelTwo < 0 ? 301 : c.levelTwo);
    const uint16_t control = fpga->written(kCwControl);
    // Bit 2 of the control register is the W-series chop rate and bit 0 runs the chopper. The
    // chop-data interrupt, 0x02, must follow bit 0, as must the chopping flag.
    EXPECT_EQ((control >> 2) & 1, c.wSeriesBit < 0 ? (c.rate == 2 ? 1 : 0) : c.wSeriesBit);
    EXPECT_EQ((control & 1) != 0, c.chopper);
    EXPECT_EQ((fpga->interruptEnable() & 0x02) != 0, c.chopper) << "chop-data interrupt";
    EXPECT_EQ(mp->chopping.load(), c.chopper ? 1 : 0);
    if (c.rate <= 3) {
      EXPECT_EQ(mp->cwChannel->chopScale.load(), c.rate == 2 ? 0u : 1u);
    }
  }
  // The last case, rate 5, leaves the chopper and its interrupt on. Rate 4 stops both and leaves
  // the levels as they are.
  mp->CWSetChopRate(4);
}

// Events belong to a task, so the check runs in a task of its own, where no other sender
// interferes. The result is a sum of flags: 1 nothing pending at first, 2 and 4 seen by both
// peeks, 8 still there to be received, together 15.
TEST_F(MeasPathTest, PendingSensorChangePeeksWithoutConsuming) {
  // Shared with the spawned task, so the result stays valid for that task even if the wait below
  // times out and the test ends first.
  auto result = std::make_shared<std::atomic<int>>(-1);
  MeasPath* path = mp;
  const int task = taskSpawnFn("tPeek", 120, 0, 8000, [result, path] {
    MeasPath* mp = path;
    bool before = mp->PendingSensorChange();
    // The trace event is sent along with it, so the peek has to pick out the sensor event when
    // others are pending.
    eventSend(taskIdSelf(), SENSOR_EVENT | TRACE_EVENT);
    bool first = mp->PendingSensorChange();
    bool second = mp->PendingSensorChange();
    UINT32 got = 0;
    const bool kept = eventReceive(SENSOR_EVENT, EVENTS_WAIT_ANY, NO_WAIT, &got) == OK;
    *result = (!before ? 1 : 0) + (first ? 2 : 0) + (second ? 4 : 0) + (kept ? 8 : 0);
  });
  ASSERT_NE(task, ERROR);
  EXPECT_EQ(taskWaitEnd(task, 10 * sysClkRateGet()), OK);
  EXPECT_EQ(result->load(), 15);
}

TEST_F(MeasPathTest, PeakAdcCodeToPowerTakesBit13AsTheSign) {
  useSensor(channelA, SENSOR_KIND_EEPROM, SENSOR_PELLIN);
  sensor* s = channelA->sensorRecord;
  Format4_V2P_table& t = s->tables.pellin[1];
  // Each table entry spells out its own place, segment * 1000 + point, so the returned power shows
  // which entry was used. Points are 2^17 apart in segment 0: 2^20 / 2^17 = 8. For the negative
  // code, -2^30 / 32 = -2^25, which is 256 points below zero, and the line through the first
  // points gives -256.
  for (int seg = 0; seg < V2P_SEGMENTS; ++seg)
    for (int i = 0; i < V2P_POINTS; ++i) t.segmented[0][seg][i] = static_cast<float>(seg * 1000 + i);
  // With the zero correction and the peak zero at 0, the result depends on the code and the table
  // alone.
  t.zeroTc[0] = 0;
  s->peakZero[0] = 0;
  // Scale 1/32: code 0x100 is 2^25 before scaling, 2^20 after: segment 0, point 8.
  EXPECT_FLOAT_EQ(mp->convertRADCtoPower(0x100, false, false, false), 8.0f);
  // Code 0x2000 is negative (-2^30 before scaling): extrapolated below point 1.
  EXPECT_FLOAT_EQ(mp->convertRADCtoPower(0x2000, false, false, false), -256.0f);
  useSensor(channelA, SENSOR_KIND_NONE, SENSOR_NONE);
}

// ---- sensor control latch and temperature ----

class SensorControlTest : public MeasPathTest {
 protected:
  // Read through sensorRecord on each call, so the tests that change the sensor halfway do not go
  // on using an earlier control.
  SensorControl* control() { return channelA->sensorRecord->control; }
  uint8_t latch() { return fpga->i2c(0).latch(); }
  // The latch value cannot show a write that repeats the same byte, so the tests count writes as
  // well. The guard holds the simulated device while the count is read.
  unsigned latchWrites() {
    sim::Device::Guard g(*fpga);
    return fpga->i2c(0).latchWrites();
  }
};

TEST_F(SensorControlTest, InitSensorLatchWritesEachModesByte) {
  useSensor(channelA, SENSOR_KIND_EEPROM, SENSOR_QUIGGLE);
  // The mode bytes are compared unchanged, which holds only while the 500 MHz flag is 0. With the
  // flag at 1, bit 0x20 is added: mode 12 gives 0x89 | 0x20 = 0xA9.
  control()->above500MHz = 0;
  for (int mode = 0; mode < LATCH_MODE_COUNT; ++mode) {
    SCOPED_TRACE(mode);
    control()->initSensorLatch(mode);
    EXPECT_EQ(latch(), sensorLatchModeBytes[mode]);
  }
  control()->initSensorLatch(12);
  EXPECT_EQ(latch(), 0x89);
  control()->above500MHz = 1;
  control()->initSensorLatch(12);
  EXPECT_EQ(latch(), 0xA9);
  // A mode beyond the table writes the shadow again.
  const unsigned before = latchWrites();
  // The latch byte does not change here, so the write count is what shows that the shadow was sent
  // again.
  control()->initSensorLatch(40);
  EXPECT_EQ(latch(), 0xA9);
  EXPECT_EQ(latchWrites(), before + 1);
}

// Starting from 0xFF, a cleared bit stands out: writeEnable(true) leaves 0xEF for the families
// that use bit 4 and 0xFE for Quiggle, which uses bit 0. Range selection works on bit 2 for each
// sensor listed, the analog one included.
TEST_F(SensorControlTest, FamilyBitSetters) {
  struct Case {
    int32_t kind;
    sensor_type_t type;
    int bit;  // cleared by writeEnable(true); -1 none
  };
  const Case cases[] = {
      {SENSOR_KIND_EEPROM, SENSOR_PELLIN, 4}, {SENSOR_KIND_EEPROM, SENSOR_VESK, 4},
      {SENSOR_KIND_EEPROM, SENSOR_DORVIN, 4}, {SENSOR_KIND_EEPROM, SENSOR_TOLVIK, 4},
      {SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, 0}, {SENSOR_KIND_ANALOG, SENSOR_T330X_B, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    useSensor(channelA, c.kind, c.type);
    control()->setSensorLatch(0xFF);
    const unsigned before = latchWrites();
    control()->writeEnable(true);
    if (c.bit < 0) {
      EXPECT_EQ(latchWrites(), before) << "no write for an analog sensor";
      EXPECT_EQ(latch(), 0xFF);
    } else {
      EXPECT_EQ(latch(), 0xFF & ~(1 << c.bit));
    }
    control()->cwRangeSelect(RANGE_UPPER);
    EXPECT_EQ(latch() & 0x04, 0) << "upper range clears bit 2";
    control()->cwRangeSelect(RANGE_LOWER);
    EXPECT_EQ(latch() & 0x04, 0x04);
  }
}

// A Pellin sensor ignores the call and gets 0 back. On a Quiggle the second call with the same
// value must not write again, so two calls add one latch write, and 0x89 becomes 0xA9 and later
// returns to 0x89.
TEST_F(SensorControlTest, UpwardsOf500MHzWritesOnlyOnChangeAndOnlyForQuiggle) {
  useSensor(channelA, SENSOR_KIND_EEPROM, SENSOR_PELLIN);
  control()->above500MHz = 0;
  unsigned before = latchWrites();
  EXPECT_EQ(control()->upwardsOf500MHz(true), 0);
  EXPECT_EQ(latchWrites(), before);

  useSensor(channelA, SENSOR_KIND_EEPROM, SENSOR_QUIGGLE);
  control()->setSensorLatch(0x89);
  before = latchWrites();
  control()->upwardsOf500MHz(true);
  control()->upwardsOf500MHz(true);
  EXPECT_EQ(latchWrites(), before + 1);
  EXPECT_EQ(latch(), 0xA9);
  EXPECT_EQ(control()->getUpwardsOf500MHzBit(), 1);
  control()->upwardsOf500MHz(false);
  EXPECT_EQ(latch(), 0x89);
}

TEST_F(SensorControlTest, LatchWriteFailureIsReportedAndKeptInTheShadow) {
  useSensor(channelA, SENSOR_KIND_EEPROM, SENSOR_QUIGGLE);
  control()->setSensorLatch(0x11);
  {
    // The guard has its own block so that the device is released before setSensorLatch needs the
    // bus.
    sim::Device::Guard g(*fpga);
    fpga->i2c(0).injectNack(50);
  }
  EXPECT_EQ(control()->setSensorLatch(0x22), 0);
  {
    sim::Device::Guard g(*fpga);
    fpga->i2c(0).injectNack(0);
  }
  EXPECT_EQ(latch(), 0x11);
  // The shadow keeps 0x22 although the sensor still has 0x11. Later bit changes start from the
  // shadow, so the byte that failed reaches the latch with the next write that succeeds.
  EXPECT_EQ(control()->latchShadow, 0x22u);
  EXPECT_EQ(control()->internalZeroEnable(true), 1) << "the next write repeats the shadow";
  EXPECT_EQ(latch(), 0x22);
}

// The converter fraction is taken of 5 V: 0.25 gives 1.25 V, and after zero and gain (1.25 - 0.1)
// x 1.25 = 1.4375 V. The code is worked out from the fraction itself, 0.25 x 1.2076 x 65536, about
// 19785, without zero or gain.
TEST_F(SensorControlTest, ReadTemperatureFromTheAdcOrTheOverride) {
  useSensor(channelA, SENSOR_KIND_EEPROM, SENSOR_PELLIN);
  SensorControl* c = control();
  c->tempOverride = 0.0f;
  c->zeroVolts = 0.1f;
  c->tempADCmult = 1.25f;
  fpga->settableSignal(0).setTempAdcFraction(0.25);
  c->readTemperature();
  EXPECT_NEAR(c->tempVolts, 1.25, 1e-5);
  EXPECT_NEAR(c->thermVolts, (1.25 - 0.1) * 1.25, 1e-5);
  EXPECT_NEAR(c->temperatureCode, 0.25 * 1.2076 * 65536, 2.0);

  // A value other than 0 replaces the converter reading. It also bypasses zero and gain: 0.5 gives
  // 2.5 V for both voltages, where the correction would have made (2.5 - 0.1) x 1.25 = 3.0 V.
  c->tempOverride = 0.5f;
  fpga->settableSignal(0).setTempAdcFraction(0.1);
  c->readTemperature();
  EXPECT_FLOAT_EQ(c->tempVolts, 2.5f);
  EXPECT_FLOAT_EQ(c->thermVolts, 2.5f);
  EXPECT_NEAR(c->temperatureCode, 0.5 * 1.2076 * 65536, 2.0);
  c->tempOverride = 0.0f;
}

// The sensor's temperature input as the latch and the peak latch switch it: the reference in the
// reference-check state (0xAD), 0 V while the input zero is on (meter latch bit 0x20 clear).
class TemperatureInput : public sim::ChannelSignal {
 public:
  explicit TemperatureInput(sim::MotherboardFpga* f) : fpga_(f) {}
  sim::ChopPair chopPair() override { return {}; }
  bool cwOverload() override { return false; }
  bool cwOverRange() override { return false; }
  double calAdcFraction() override { return fpga_->i2c(0).latch() == 0xB9 ? 0.1 : 0.0; }
  double tempAdcFraction() override {
    // The input zero is tested first, so it wins over the latch state, and the zero reading is
    // 0.01 whichever state the latch is in.
    if ((fpga_->written(0x98) & 0x20) == 0) return 0.01;
    return fpga_->i2c(0).latch() == 0xAD ? 0.41 : 0.2;
  }

 private:
  sim::MotherboardFpga* fpga_;
};

TEST_F(SensorControlTest, CheckAndCalibrateTempAdcAgainstPadReferenceAndZero) {
  useSensor(channelA, SENSOR_KIND_EEPROM, SENSOR_QUIGGLE);
  TemperatureInput input(fpga);
  // The input zero must be off at the start; otherwise the simulated input would answer 0.01 from
  // the first reading on.
  mp->peakCtrl->zeroTempADCMeter(false);
  fpga->attachSignal(0, &input);
  SensorControl* c = control();
  c->checkAndCalibrateTempADC();
  // The input is a local object, so it is detached before the checks and well before it goes out
  // of scope.
  fpga->attachSignal(0, nullptr);
  EXPECT_NEAR(c->padVolts, 2 * 0.5 * 2.53, 1e-4);
  EXPECT_NEAR(c->refVolts, 0.41 * 5, 1e-4);
  EXPECT_NEAR(c->zeroVolts, 0.01 * 5, 1e-4);
  // The reference reads 0.41 x 5 = 2.05 V and the zero 0.05 V. The gain makes their difference
  // equal to 2.048 V: 2.048 / 2.00 = 1.024.
  EXPECT_NEAR(c->tempADCmult, 2.048 / (2.05 - 0.05), 1e-4);
  EXPECT_EQ(latch(), 0x89) << "ends in the Quiggle operating state";
  EXPECT_EQ(channelA->tempReadHoldoff.load() >= 50, true);
}

// A stuck converter gives the same reading for reference and zero. Their difference is 0 and
// cannot be divided by, so the gain stays at 1.0 and one line is logged.
TEST_F(SensorControlTest, StuckTemperatureConverterKeepsTheGain) {
  useSensor(channelA, SENSOR_KIND_EEPROM, SENSOR_QUIGGLE);
  fpga->setTempAdcStuck(0, true);
  SensorControl* c = control();
  LogCapture log(1);
  c->checkAndCalibrateTempADC();
  fpga->setTempAdcStuck(0, false);
  EXPECT_FLOAT_EQ(c->refVolts, c->zeroVolts);
  EXPECT_FLOAT_EQ(c->tempADCmult, 1.0f);
  EXPECT_EQ(log.count("tempADCmult stays 1.0"), 1);
}

// ---- measurement-board EEPROM ----

class BoardEepromTest : public MeasPathTest {
 protected:
  // Puts a default image back before the common clean-up, because the board is shared and the
  // tests here install bad images or remove the EEPROM.
  void TearDown() override {
    sim::installBoardEeprom(*fpga, 0, sim::BoardEepromImage{});
    MeasPathTest::TearDown();
  }
};

TEST_F(BoardEepromTest, GoodImageGivesItsGainRatioAndData) {
  sim::BoardEepromImage image;
  image.mgr = sim::BoardEepromImage::mgrFor(29.5);
  image.rsp = 612;
  image.texts[0] = std::string(32, 'S');  // all 32 bytes used: no NUL
  sim::installBoardEeprom(*fpga, 0, image);
  LogCapture log(2);
  ASSERT_EQ(mp->ReadEeprom(), 0);
  EXPECT_NEAR(mp->gainRatio, 29.5, 1e-5);
  EXPECT_NEAR(mp->invGainRatio, 1 / 29.5, 1e-7);
  EXPECT_EQ(mp->rsp, 612);
  EXPECT_EQ(mp->board.nPoints, image.magnitude.size());
  EXPECT_EQ(mp->board.magnitude[3], image.magnitude[3]);
  EXPECT_EQ(mp->board.phase[7], image.phase[7]);
  // The serial number fills its 32 bytes and has no terminator, so it is compared by length. The
  // log line must stop at the same width, or it would print the bytes of the next field.
  EXPECT_EQ(std::string(mp->board.serialNumber, 32), std::string(32, 'S'));
  EXPECT_EQ(log.count("serial#: " + std::string(32, 'S') + ", part#: Q7732-60010,"), 1) << "printed bounded";
  EXPECT_EQ(log.count("checksum fail"), 0);
}

// An unknown format ends the reading at once, while too many points are noticed later, after
// further reads. Both give result 3, as does a missing EEPROM.
TEST_F(BoardEepromTest, BadInputGivesResultThree) {
  struct Case {
    const char* what;
    int format;
    int points;
    const char* line;  // expected in the log
  };
  const Case cases[] = {
      {"format 0", 0, 8, "  format: 0\n"},
      {"format 2", 2, 8, "  format: 2\n"},
      {"33 points", 1, 33, "*** Too many VBFR points, max 32, found 33\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::BoardEepromImage image;
    image.format = static_cast<uint8_t>(c.format);
    image.magnitude.assign(c.points, 8000);
    image.phase.assign(c.points, 10);
    sim::installBoardEeprom(*fpga, 0, image);
    LogCapture log(2);
    EXPECT_EQ(mp->ReadEeprom(), 3);
    EXPECT_EQ(log.count(c.line), 1);
    if (c.format != 1) {
      EXPECT_EQ(log.count("nbytes"), 0) << "no further reads";
    }
  }
  sim::removeBoardEeprom(*fpga, 0);
  EXPECT_EQ(mp->ReadEeprom(), 3) << "no EEPROM";
  sim::setMotherboardRevision(*fpga, 2);
}

// 32 points is the largest count accepted, so index 31 is the last one to be filled. A wrong
// checksum is only logged: the result stays 0 and the data is used.
TEST_F(BoardEepromTest, ThirtyTwoPointsAndABadChecksumAreStillUsed) {
  sim::BoardEepromImage image;
  image.magnitude.assign(32, 7777);
  image.phase.assign(32, -5);
  image.mgr = sim::BoardEepromImage::mgrFor(33.0);
  image.badChecksum = true;
  sim::installBoardEeprom(*fpga, 0, image);
  LogCapture log(2);
  EXPECT_EQ(mp->ReadEeprom(), 0);
  EXPECT_EQ(log.count("*** MB EEPROM checksum fail"), 1);
  EXPECT_EQ(mp->board.nPoints, 32);
  EXPECT_EQ(mp->board.phase[31], -5);
  EXPECT_NEAR(mp->gainRatio, 33.0, 1e-5);
}

TEST_F(BoardEepromTest, DefaultsGiveGainRatioThirtyPointSeven) {
  mp->DefaultEepromData();
  EXPECT_NEAR(mp->gainRatio, 30.7, 1e-5);
  EXPECT_FLOAT_EQ(mp->invGainRatio, static_cast<float>(1.0 / mp->gainRatio));
  EXPECT_EQ(mp->rsp, 650);
  EXPECT_EQ(mp->board.nPoints, 17);
  EXPECT_EQ(mp->board.magnitude[16], 6256);
  EXPECT_EQ(std::string(mp->board.calDate), "DEFAULT");
  // The defaults were written into the shared path. Reading the EEPROM again replaces them, so
  // later tests do not run with a gain ratio of 30.7.
  ASSERT_EQ(mp->ReadEeprom(), 0);  // the installed image again
}

// ---- sensor EEPROM test ----

TEST_F(MeasPathTest, SensorEepromTestPassesAndRestores) {
  std::vector<uint8_t> image(8192);
  // Neighbouring bytes differ, and since 7 is odd the pattern runs through all 256 values before
  // it repeats. A byte put back at a nearby wrong address would show in the comparison.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  fpga->plugSensor(0, 0, sim::SensorIdKind::Eeprom, image);
  useSensor(channelA, SENSOR_KIND_EEPROM, SENSOR_VESK);
  EXPECT_EQ(sensor_testEeprom(channelA->sensorRecord), 1);
  sim::Device::Guard g(*fpga);
  EXPECT_EQ(fpga->i2c(0).sensorEeprom(), image);
}

TEST_F(MeasPathTest, SensorEepromTestWritesNothingWhenTheSaveFails) {
  std::vector<uint8_t> image(8192, 0x5A);
  fpga->plugSensor(0, 0, sim::SensorIdKind::Eeprom, image);
  useSensor(channelA, SENSOR_KIND_EEPROM, SENSOR_VESK);
  {
    sim::Device::Guard g(*fpga);
    // The refusals last long enough for the first read of the contents to fail. Without a saved
    // copy the test could not restore the EEPROM, so it must return 0 and leave the image as it
    // was.
    fpga->i2c(0).injectNack(1000);
  }
  EXPECT_EQ(sensor_testEeprom(channelA->sensorRecord), 0);
  sim::Device::Guard g(*fpga);
  fpga->i2c(0).injectNack(0);
  EXPECT_EQ(fpga->i2c(0).sensorEeprom(), image);
}

}  // namespace
