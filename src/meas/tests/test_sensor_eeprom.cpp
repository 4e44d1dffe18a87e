// ReadEeprom against the simulated W-series sensor's EEPROM image on channel A's I2C bus of the
// simulated motherboard: the failure classes, the retries, the sensor-change stop and the bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/status/shr.h"
#include "platform/events.h"
#include "sim/sensors/wseriesSensor.h"
#include "src/hardware/motherboard/I2cCtrl.h"
#include "src/meas/eeprom.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/board_env.h"

namespace {

std::vector<std::string> takeErrors() {
  std::vector<std::string> out;
  for (int i = 0; i < 40; ++i) {
    char text[256] = {};
    int16_t number = 0;
    hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, &number, text);
    if (number == 0) break;
    out.push_back(std::to_string(number) + " " + text);
  }
  return out;
}

bool has(const std::vector<std::string>& errors, const char* fragment) {
  for (const std::string& e : errors)
    if (e.find(fragment) != std::string::npos) return true;
  return false;
}

class SensorEeprom : public ::testing::Test {
 protected:
  void SetUp() override {
    env = &boardEnvironment();
    i2cDelayMultiplier = 0.01f;
    s = channelA->sensorRecord;
    useSensor(channelA, SENSOR_KIND_EEPROM, SENSOR_VESK);
    std::memset(&s->identity, 0, sizeof s->identity);
    takeErrors();
  }
  void TearDown() override {
    sim::Device::Guard g(*env->fpga);
    env->fpga->i2c(0).setSensorEeprom({});
  }

  void install(const std::vector<uint8_t>& image) {
    sim::Device::Guard g(*env->fpga);
    env->fpga->i2c(0).setSensorEeprom(image);
  }

  // Reads with the registry of a W-series sensor: the blocks of the other families unregistered.
  uint8_t read(const sim::WSeriesSensor& model, bool wseriesRegistry = false) {
    install(model.image());
    return readInstalled(wseriesRegistry);
  }
  uint8_t readInstalled(bool wseriesRegistry) {
    semTake(channelSensorReadSemaphore, WAIT_FOREVER);
    InitEeprom(&s->eeprom, s);
    if (wseriesRegistry)
      for (int t : {9, 10, 11, 12, 13, 14, 15, 16, 17}) s->eeprom.types[t].blockClass = 0;
    const uint8_t result = ReadEeprom(&s->eeprom);
    semGive(channelSensorReadSemaphore);
    return result;
  }

  BoardEnv* env = nullptr;
  sensor* s = nullptr;
};

TEST_F(SensorEeprom, AGoodImageFillsTheRecordAndUnlistedOptionalTypesGiveOne) {
  sim::WSeriesSensor model;
  EXPECT_EQ(read(model, true), 0);
  EXPECT_TRUE(takeErrors().empty());
  EXPECT_STREQ(s->identity.model, "V8480A-SIM");
  EXPECT_EQ(s->eepromFormat, 3);
  EXPECT_EQ(s->eeprom.types[2].parsedFormat, 2);
  EXPECT_EQ(s->misc.overloadLevel, 20 * 256);
  EXPECT_EQ(s->autoFilter.present, 1);
  // The full registry: Bandwidth and the other families' blocks are not listed.
  EXPECT_EQ(read(model), 1);
  EXPECT_TRUE(takeErrors().empty());
}

struct Case {
  const char* name;
  void (*setUp)(sim::WSeriesSensor& m);
  uint8_t result;
  const char* report;   // a report that must be queued, or nullptr for none at all
};

const Case kCases[] = {
    {"byte 0 is 0", [](sim::WSeriesSensor& m) { m.faults.tableFormatOverride = 0; }, 3,
     "Sensor EEPROM Read Failed - unknown EEPROM table format"},
    {"byte 0 is 8", [](sim::WSeriesSensor& m) { m.faults.tableFormatOverride = 8; }, 3,
     "Sensor EEPROM Read Failed - unknown EEPROM table format"},
    {"no directory entries", [](sim::WSeriesSensor& m) { m.faults.noDirectory = true; }, 2,
     "Sensor EEPROM Header data not found or unreadable"},
    {"no Header", [](sim::WSeriesSensor& m) { m.faults.noHeader = true; }, 2,
     "Sensor EEPROM Read Failed - critical data not found or unreadable "},
    {"Misc fails its checksum", [](sim::WSeriesSensor& m) { m.faults.flipBlockType = 5; }, 2,
     "Sensor EEPROM Misc data not found or unreadable"},
    {"Temp-Comp format 3 bad, format 2 read",
     [](sim::WSeriesSensor& m) {
       m.tempCompFormat3Too = true;
       m.faults.flipBlockType = 2;
       m.faults.flipBlockFormat = 3;
     },
     0, nullptr},
    {"last block ends at 8192", [](sim::WSeriesSensor& m) { m.faults.blockAtEnd = true; }, 0, nullptr},
    {"last block ends at 8193", [](sim::WSeriesSensor& m) { m.faults.blockPastEnd = true; }, 2,
     "Sensor EEPROM Auto-Filter data not found or unreadable"},
    {"a type 7 entry", [](sim::WSeriesSensor& m) { m.faults.extraEntryType = 7; }, 0, nullptr},
    {"a type 18 entry", [](sim::WSeriesSensor& m) { m.faults.extraEntryType = 18; }, 1, nullptr},
    {"a format 7 entry", [](sim::WSeriesSensor& m) { m.faults.extraEntryFormat = 7; }, 1, nullptr},
    {"the Header listed twice", [](sim::WSeriesSensor& m) { m.faults.duplicateType = 4; }, 0, nullptr},
};

TEST_F(SensorEeprom, FailureClasses) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    sim::WSeriesSensor model;
    c.setUp(model);
    EXPECT_EQ(read(model, true), c.result);
    const std::vector<std::string> errors = takeErrors();
    if (c.report == nullptr) {
      EXPECT_TRUE(errors.empty()) << errors.front();
    } else {
      EXPECT_TRUE(has(errors, c.report));
      for (const std::string& e : errors) EXPECT_EQ(e.rfind("-310 ", 0), 0u) << e;
    }
  }
}

// Channel A's sensor-EEPROM command register: one write per device read.
constexpr uint32_t kSensorCommand = 156 + 0x8;

TEST_F(SensorEeprom, AnUnknownTableFormatIsReadSixTimes) {
  sim::WSeriesSensor model;
  model.faults.tableFormatOverride = 0;
  install(model.image());
  const unsigned before = env->fpga->writeCount(kSensorCommand);
  EXPECT_EQ(readInstalled(true), 3);
  EXPECT_EQ(env->fpga->writeCount(kSensorCommand) - before, 6u);
  EXPECT_EQ(s->eeprom.result, 3);
  // A good image is read from the device once: directory and blocks come from the cache.
  model.faults.tableFormatOverride = -1;
  install(model.image());
  const unsigned good = env->fpga->writeCount(kSensorCommand);
  EXPECT_EQ(readInstalled(true), 0);
  EXPECT_EQ(env->fpga->writeCount(kSensorCommand) - good, 1u);
  takeErrors();
}

TEST_F(SensorEeprom, TempCompFallsBackToFormatTwoWithoutAReport) {
  sim::WSeriesSensor model;
  model.tempCompFormat3Too = true;
  model.faults.flipBlockType = 2;
  model.faults.flipBlockFormat = 3;
  install(model.image());
  const unsigned before = env->fpga->writeCount(kSensorCommand);
  EXPECT_EQ(readInstalled(true), 0);
  // One read for the header, then one fresh read after each of the five failed checksums.
  EXPECT_EQ(env->fpga->writeCount(kSensorCommand) - before, 6u);
  EXPECT_TRUE(takeErrors().empty());
  EXPECT_EQ(s->eeprom.types[2].state, 6);
  EXPECT_EQ(s->eeprom.types[2].parsedFormat, 2);
  EXPECT_EQ(s->tc.tableCount, 2);
}

TEST_F(SensorEeprom, AFailingLinearityParserStopsTheLaterTypes) {
  sim::WSeriesSensor model;
  model.faults.cutBlockType = 1;
  EXPECT_EQ(read(model, true), 2);
  EXPECT_TRUE(has(takeErrors(), "Sensor EEPROM Linearity data not found or unreadable"));
  EXPECT_EQ(s->eeprom.types[4].state, 2);   // the Header was listed but never read
  EXPECT_STREQ(s->identity.model, "");
}

TEST_F(SensorEeprom, EveryBlockCutShortByOneByteIsRefused) {
  for (int type : {4, 1, 2, 3, 5, 6, 8}) {
    SCOPED_TRACE(type);
    sim::WSeriesSensor model;
    model.faults.cutBlockType = type;
    EXPECT_EQ(read(model, true), 2);
    EXPECT_NE(s->eeprom.types[type].state, 6);
    takeErrors();
  }
}

TEST_F(SensorEeprom, RetriesGetThroughNacks) {
  sim::WSeriesSensor model;
  uint16_t address = 0, length = 0;
  ASSERT_TRUE(model.blockPlace(5, 0, address, length));
  install(model.image());
  {
    sim::Device::Guard g(*env->fpga);
    env->fpga->i2c(0).injectSensorNackAt(address, 4);
  }
  EXPECT_EQ(readInstalled(true), 0);
  EXPECT_TRUE(takeErrors().empty());
  // Six failures at the directory: every header attempt fails.
  install(model.image());
  {
    sim::Device::Guard g(*env->fpga);
    env->fpga->i2c(0).injectSensorNackAt(4, 6);
  }
  EXPECT_EQ(readInstalled(true), 3);
  EXPECT_TRUE(has(takeErrors(), "unknown EEPROM table format"));
}

TEST_F(SensorEeprom, APendingSensorChangeStopsTheReadBeforeAnyParser) {
  sim::WSeriesSensor model;
  install(model.image());
  eventSend(taskIdSelf(), 0x20);
  EXPECT_EQ(readInstalled(true), 2);
  UINT32 got = 0;
  eventReceive(0x20, EVENTS_WAIT_ANY, NO_WAIT, &got);
  EXPECT_EQ(got, 0x20u);
  EXPECT_STREQ(s->identity.model, "");
  EXPECT_EQ(s->eeprom.types[4].state, 1);
  EXPECT_TRUE(takeErrors().empty());
}

// The sensor is pulled while the first chunk is read: the I2C bracket's end finds the connector
// changed and posts 0x20 to the channel task, so the read gives up with 2, not as an unknown format.
TEST_F(SensorEeprom, ASensorPulledMidReadReturnsTwoBeforeAnyParser) {
  sim::WSeriesSensor model;
  MeasPath* mp = channelA->measPath;
  // Detection armed at start-up would hand the plug to the channel task, which would connect the
  // sensor (and read its EEPROM) beside this test: off, and the channel task idle.
  mp->DisableSensorChangeInterrupt();
  taskDelay(5);
  semTake(semChannelCalLock, WAIT_FOREVER);
  semGive(semChannelCalLock);
  env->fpga->plugSensor(0, 0, sim::SensorIdKind::Eeprom, model.image());
  mp->frontDetect = mp->SensorDetect(CONNECTOR_FRONT);
  ASSERT_EQ(mp->frontDetect.kind, SENSOR_KIND_EEPROM);
  // This task reads as the channel task would, and takes the sensor changes: the plug's change,
  // latched while detection was off, comes once detection is armed and is taken here, so that the
  // channel task does not connect the sensor meanwhile and the read starts with none pending.
  const int channelTask = channelA->taskId.exchange(taskIdSelf());
  mp->EnableSensorChangeInterrupt();
  ASSERT_EQ(mp->sensorChangeEnabled.load(), 1);
  UINT32 plugged = 0;
  eventReceive(0x20, EVENTS_WAIT_ANY, sysClkRateGet(), &plugged);
  ASSERT_FALSE(mp->PendingSensorChange());
  {
    sim::Device::Guard g(*env->fpga);
    env->fpga->i2c(0).pullSensorAt(12);   // inside the directory
  }
  const uint8_t result = readInstalled(true);
  channelA->taskId.store(channelTask);
  EXPECT_EQ(result, 2);
  UINT32 got = 0;
  eventReceive(0x20, EVENTS_WAIT_ANY, NO_WAIT, &got);
  EXPECT_EQ(got, 0x20u);
  EXPECT_STREQ(s->identity.model, "");
  EXPECT_EQ(s->eeprom.types[4].state, 1) << "no entry was recorded";
  EXPECT_TRUE(takeErrors().empty());
  mp->DisableSensorChangeInterrupt();
  env->fpga->unplugSensor(0, 0);
  mp->frontDetect = mp->SensorDetect(CONNECTOR_FRONT);
}

TEST_F(SensorEeprom, TheReaderRefusesReadsPastTheDevice) {
  install(sim::WSeriesSensor().image());
  SensorEpromReader* reader = sensorEpromReaderOf(0);
  InitEeprom(&s->eeprom, s);
  reader->InitSensorEpromReader(&s->eeprom);
  uint8_t buffer[8] = {};
  EXPECT_NE(reader->ReadEepromData(8184, buffer, 8), 0);
  EXPECT_EQ(reader->ReadEepromData(8185, buffer, 8), 0);
  EXPECT_EQ(reader->cached, 8192);
}

}  // namespace
