// SERVice commands through a connection's whole chain on the simulated motherboard with both
// channels: NVRAM texts, version strings, sensor identity, limits and range switch-over, the
// boards' identity, the calibrator potentiometers, the V2P corrections, the raw ADC reading, the
// default host name, the secure erase and the long-cable option.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/nvRam.h"
#include "board/sysLib.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"
#include "sim/host/hostBoardIic.h"
#include "sim/sensors/wseriesSensor.h"
#include "src/hardware/motherboard/I2cCtrl.h"
#include "src/meas/eeprom.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/board_env.h"
#include "src/display/dispport.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/SystemRemoteInterfacesParameters.h"
#include "src/scpi/service_handlers.h"
#include "src/scpi/tests/scpi_chain.h"

namespace {

std::string firstError() {
  const std::string all = errors();
  return all.substr(0, all.find('|'));
}
std::string errorNumber() {
  const std::string e = firstError();
  return e.substr(0, e.find(','));
}

class ServiceHandlers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TZ", "UTC", 1);
    tzset();
    // The secure erase, the host name and the long-cable indicator are the display's; its table
    // goes in without the display object.
    display_installPort();
    env = &boardEnvironment();
    static bool mapped = false;   // once for the suites that share this set-up
    if (mapped) return;
    mapped = true;
    // The host board's EEPROM, which holds the NVRAM fields.
    static sim::HostBoardIic board{sim::HostBoardIic::Settings{}};
    ASSERT_EQ(board.map(), OK);
    ASSERT_EQ(iicLibInit(), 0);
    ASSERT_EQ(eepromLibInit(), 0);
    ASSERT_EQ(sysIICInit(), 0);
  }
  void SetUp() override {
    errors();
    for (Channel* c : channels) c->sensorRecord->setDetection(c->sensorRecord, SENSOR_KIND_NONE, SENSOR_NONE, 0);
  }
  void TearDown() override {
    for (Channel* c : channels) c->sensorRecord->setDetection(c->sensorRecord, SENSOR_KIND_NONE, SENSOR_NONE, 0);
  }
  // A W-series sensor on channel B with its identity fields, as the EEPROM parsers leave them.
  static sensor* eepromSensorB(const char* date) {
    sensor* s = channels[1]->sensorRecord;
    s->setDetection(s, SENSOR_KIND_EEPROM, SENSOR_DORVIN, 0);
    std::snprintf(s->identity.model, sizeof s->identity.model, "%s", "S4412-MODEL-0016");
    std::snprintf(s->identity.serial, sizeof s->identity.serial, "%s", "SN12345678");
    std::snprintf(s->identity.tracking, sizeof s->identity.tracking, "%s", "TRACK-0000000016");
    std::snprintf(s->identity.place, sizeof s->identity.place, "%s", "PLACE-08");
    std::snprintf(s->identity.date, sizeof s->identity.date, "%s", date);
    return s;
  }
  static BoardEnv* env;
};
BoardEnv* ServiceHandlers::env = nullptr;

TEST_F(ServiceHandlers, SerialNumberAndOptionsLiveInTheNvram) {
  scpi("SERV:SNUM \"X\"");
  EXPECT_EQ(scpi("SERV:SNUM?"), "\"X\"");
  const std::string longest(31, 'S');
  scpi("SERV:SNUM \"" + longest + "\"");
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(scpi("SERV:SNUM?"), "\"" + longest + "\"");
  scpi("SERV:SNUM \"" + std::string(32, 'T') + "\"");   // no room for its zero
  EXPECT_EQ(errorNumber(), "-223");
  EXPECT_EQ(scpi("SERV:SNUM?"), "\"" + longest + "\"");

  scpi("SERV:OPT \"abc\"");
  EXPECT_EQ(scpi("SERV:OPT?"), "\"abc\"");
  EXPECT_EQ(scpi("*OPT?"), "abc");   // arbitrary ASCII, as a common query answers
  scpi("SERV:OPT \"" + std::string(40, 'o') + "\"");
  EXPECT_EQ(errorNumber(), "-223");
  EXPECT_EQ(scpi("SERV:OPT?"), "\"abc\"");
  EXPECT_EQ(errors(), "");
}

// The NVRAM fields as memory leaves them: an erased field (0xFF) holds no text, a text ends at
// its first erased byte, and a byte that cannot go into an answer is answered as "_".
TEST_F(ServiceHandlers, StoredTextsAnswerOnlyPrintableAscii) {
  struct Case {
    std::string stored;   // the field's bytes, 0xFF after them
    const char* quoted;   // SERVice:...? answers
    const char* plain;    // *OPT? answers
  } cases[] = {
      {"", "\"\"", ""},
      {"AB", "\"AB\"", "AB"},
      {"A\x01" "B\x80", "\"A_B_\"", "A_B_"},
      {"001,002", "\"001,002\"", "001,002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    char field[32];
    std::memset(field, 0xFF, sizeof field);
    std::memcpy(field, c.stored.data(), c.stored.size());
    ASSERT_EQ(ppmcNvProductOptionStringWrite(field, sizeof field), 0);
    ASSERT_EQ(ppmcNvProductSerialNumberWrite(field, sizeof field), 0);
    EXPECT_EQ(scpi("SERV:OPT?"), c.quoted);
    EXPECT_EQ(scpi("*OPT?"), c.plain);
    EXPECT_EQ(scpi("SERV:SNUM?"), c.quoted);
  }
  EXPECT_EQ(errors(), "");
}

TEST_F(ServiceHandlers, SystemVersionKeepsOnlyTextsStartingWithTwo) {
  struct Case {
    const char* sent;
    const char* kept;
  } cases[] = {{"3", "\"1\""}, {"21", "\"21\""}, {"", "\"1\""}, {"2", "\"2\""}};
  for (const Case& c : cases) {
    scpi(std::string("SERV:VERS:SYST \"") + c.sent + "\"");
    EXPECT_EQ(scpi("SERV:VERS:SYST?"), c.kept) << c.sent;
  }
  scpi("SERV:VERS:PROC \"B7\"");
  EXPECT_EQ(scpi("SERV:VERS:PROC?"), "\"B7\"");
  EXPECT_EQ(errors(), "");
}

TEST_F(ServiceHandlers, AnalogSensorsAnswerTheirFamilyLetter) {
  sensor* a = channels[0]->sensorRecord;
  const struct {
    sensor_type_t type;
    const char* answer;
  } cases[] = {{SENSOR_T330X_A, "\"A\""}, {SENSOR_T330X_B, "\"B\""}, {SENSOR_T330X_D, "\"D\""},
               {SENSOR_T330X_H, "\"H\""}, {SENSOR_T330X_X, "\"X\""}};
  for (const auto& c : cases) {
    a->setDetection(a, SENSOR_KIND_ANALOG, c.type, 0);
    EXPECT_EQ(scpi("SERV:SENS1:TYPE?"), c.answer) << c.type;
  }
  EXPECT_EQ(errors(), "");
}

TEST_F(ServiceHandlers, SensorIdentity) {
  sensor* a = channels[0]->sensorRecord;
  a->setDetection(a, SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0);
  EXPECT_EQ(scpi("SERV:SENS1:TYPE?"), "\"D\"");
  scpi("SERV:SENS1:SNUM?");
  EXPECT_EQ(errorNumber(), "-241");
  scpi("SERV:SENS2:TYPE?");   // nothing on B
  EXPECT_EQ(errorNumber(), "-241");

  eepromSensorB("63400000");
  EXPECT_EQ(scpi("SERV:SENS2:TYPE?"), "\"S4412-MODEL-0016\"");
  EXPECT_EQ(scpi("SERV:SENS2:SNUM?"), "\"SN12345678\"");
  EXPECT_EQ(scpi("SERV:SENS2:TNUM?"), "\"TRACK-0000000016\"");
  EXPECT_EQ(scpi("SERV:SENS2:CPL?"), "\"PLACE-08\"");
  EXPECT_EQ(scpi("SERV:SENS2:CDAT?"), "\"2010,01,23\"");
  EXPECT_EQ(errors(), "");
}

// The date field counts 1000 s from 62135766 units; the answer is the UTC day of that time.
TEST_F(ServiceHandlers, CalibrationDateFieldsDecodeToTheirDay) {
  struct Case {
    const char* field;
    const char* answer;
  } cases[] = {
      {"62135766", "\"1970,01,01\""},   // the offset itself
      {"63400000", "\"2010,01,23\""},
      {"63845406", "\"2024,03,05\""},   // noon of a day, to the thousand seconds
      {"63875818", "\"2025,02,20\""},
      {"63898887", "\"2025,11,14\""},
      {"64283248", "\"2038,01,19\""},   // the last 32-bit second's day
      {"64400000", "\"2041,10,01\""},   // past 2038: no wrap
  };
  for (const Case& c : cases) {
    eepromSensorB(c.field);
    EXPECT_EQ(scpi("SERV:SENS2:CDAT?"), c.answer) << c.field;
  }
  EXPECT_EQ(errors(), "");
  // No date without a W-series sensor.
  sensor* b = channels[1]->sensorRecord;
  b->setDetection(b, SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0);
  scpi("SERV:SENS2:CDAT?");
  EXPECT_EQ(errorNumber(), "-241");
}

// Below 2038 the 64-bit date is the 32-bit one; later dates no longer wrap.
TEST(ServiceCalibrationDate, ComputedIn64Bits) {
  EXPECT_EQ(serv_calibrationSeconds("63400000"), 1264234000);
  EXPECT_EQ(serv_calibrationSeconds("64300000"), 2164234000LL);   // 2038-07
  EXPECT_EQ(serv_calibrationSeconds("99999999"), 37864233000LL);
}

TEST_F(ServiceHandlers, SensorLimits) {
  scpi("SERV:SENS2:FREQ:MAX?");
  EXPECT_EQ(firstError(), "-241,Hardware missing; No sensor connected");
  sensor* a = channels[0]->sensorRecord;
  a->setDetection(a, SENSOR_KIND_ANALOG, SENSOR_T330X_A, 0);
  scpi("SERV:SENS1:POW:USAB:MIN?");
  EXPECT_EQ(firstError(), "-241,Hardware missing; Sensor connected is not W-series");
  sensor* b = eepromSensorB("63400000");
  b->basicParamsPresent = 0;
  scpi("SERV:SENS2:POW:PEAK:MAX?");
  EXPECT_EQ(firstError(), "-241,Hardware missing; Sensor connected does not contain this information");
  const double values[6] = {-30, 20, 23, 27, 50e6, 18e9};
  for (int i = 0; i < 6; ++i) b->basicParams[i] = values[i];
  b->basicParamsPresent = 1;
  EXPECT_EQ(number(scpi("SERV:SENS2:POW:USAB:MIN?")), -30);
  EXPECT_EQ(number(scpi("SERV:SENS2:POW:USAB:MAX?")), 20);
  EXPECT_EQ(number(scpi("SERV:SENS2:POW:AVER:MAX?")), 23);
  EXPECT_EQ(number(scpi("SERV:SENS2:POW:PEAK:MAX?")), 27);
  EXPECT_EQ(number(scpi("SERV:SENS2:FREQ:MIN?")), 50e6);
  EXPECT_EQ(number(scpi("SERV:SENS2:FREQ:MAX?")), 18e9);
  EXPECT_EQ(errors(), "");
}

// BOARd2 reaches channel B's board; BOARd and BOARd1 channel A's.
TEST_F(ServiceHandlers, BoardIdentityByHeaderSuffix) {
  std::snprintf(channels[0]->measPath->board.serialNumber, MB_EEPROM_TEXT, "%s", "BOARD-A");
  std::snprintf(channels[1]->measPath->board.serialNumber, MB_EEPROM_TEXT, "%s", "BOARD-B");
  std::snprintf(channels[1]->measPath->board.partNumber, MB_EEPROM_TEXT, "%s", "PART-B");
  std::memset(channels[0]->measPath->board.partNumber, 'P', MB_EEPROM_TEXT);   // all 32, no zero
  EXPECT_EQ(scpi("SERV:MET:BOAR2:SNUM?"), "\"BOARD-B\"");
  EXPECT_EQ(scpi("SERV:MET:BOARD2:PNUM?"), "\"PART-B\"");
  EXPECT_EQ(scpi("SERV:MET:BOAR:SNUM?"), "\"BOARD-A\"");
  EXPECT_EQ(scpi("SERV:MET:BOAR1:SNUM?"), "\"BOARD-A\"");
  EXPECT_EQ(scpi("SERV:MET:BOAR:PNUM?"), "\"" + std::string(MB_EEPROM_TEXT, 'P') + "\"");
  EXPECT_EQ(errors(), "");
}

TEST_F(ServiceHandlers, CalibratorPotentiometers) {
  scpi("SERV:CAL:ADJ:FINE 700");
  scpi("SERV:CAL:ADJ:COUR 100");
  EXPECT_EQ(env->fpga->calibratorPotWiper(1), 700);
  EXPECT_EQ(env->fpga->calibratorPotStored(1), 700);
  EXPECT_EQ(env->fpga->calibratorPotStored(0), 100);
  EXPECT_EQ(number(scpi("SERV:CAL:ADJ:FINE?")), 700);
  EXPECT_EQ(number(scpi("SERV:CAL:ADJ:COUR?")), 100);
  const unsigned stores = env->fpga->calibratorPotStores(1);
  scpi("SERV:CAL:ADJ:FINE 1024");
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(env->fpga->calibratorPotStores(1), stores);
  EXPECT_EQ(number(scpi("SERV:CAL:ADJ:FINE?")), 700);
}

}  // namespace

namespace {

// The long-cable option: 0 or 1 is stored and both channels take the sensor event; 2 is refused.
TEST_F(ServiceHandlers, CableOption) {
  scpi("SERV:SENS:CABL:OPT 1");
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(number(scpi("SERV:SENS:CABL:OPT?")), 1);
  scpi("SERV:SENS:CABL:OPT 2");
  EXPECT_EQ(errorNumber(), "-222");
  EXPECT_EQ(number(scpi("SERV:SENS:CABL:OPT?")), 1);
  scpi("SERV:SENS:CABL:OPT 0");
  EXPECT_EQ(number(scpi("SERV:SENS:CABL:OPT?")), 0);
  EXPECT_EQ(errors(), "");
}

std::pair<double, double> pair(const std::string& answer) {
  const size_t comma = answer.find(',');
  EXPECT_NE(comma, std::string::npos) << answer;
  return {number(answer.substr(0, comma)), number(answer.substr(comma + 1))};
}

// Refusals in their order, then the pairs: a Pellin's stored pair of the path its mode uses, other
// W-series sensors' two switch thresholds in watts.
TEST_F(ServiceHandlers, PowerSwitchOver) {
  struct Refusal {
    int32_t kind;
    sensor_type_t type;
    const char* text;
  } refusals[] = {
      {SENSOR_KIND_NONE, SENSOR_NONE, "-241,Hardware missing; No sensor connected"},
      {SENSOR_KIND_ANALOG, SENSOR_T330X_D, "-241,Hardware missing; Sensor connected is not W-series"},
      {SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, "-241,Hardware missing; Sensor connected has only one range"},
  };
  sensor* b = channels[1]->sensorRecord;
  for (const Refusal& r : refusals) {
    b->setDetection(b, r.kind, r.type, 0);
    EXPECT_EQ(scpi("SERV:SENS2:POW:SWIT?"), "") << r.text;
    EXPECT_EQ(firstError(), r.text);
  }

  b->setDetection(b, SENSOR_KIND_EEPROM, SENSOR_PELLIN, 0);
  b->tables.pellin[0].switchLimit.wattsUpper = 4.5e-5;
  b->tables.pellin[0].switchLimit.wattsLower = 3.5e-5;
  b->tables.pellin[1].switchLimit.wattsUpper = 1.1e-3;
  b->tables.pellin[1].switchLimit.wattsLower = 0.9e-3;
  const int32_t mode = channels[1]->measMode.load();
  channels[1]->measMode = PEAK_MODE;
  EXPECT_EQ(pair(scpi("SERV:SENS2:POW:SWIT?")), std::make_pair(1.1e-3, 0.9e-3));
  channels[1]->measMode = AVERAGE_MODE;
  EXPECT_EQ(pair(scpi("SERV:SENS2:POW:SWIT?")), std::make_pair(4.5e-5, 3.5e-5));
  channels[1]->measMode = mode;

  b->setDetection(b, SENSOR_KIND_EEPROM, SENSOR_DORVIN, 0);
  const double perCount = b->wattsPerCount;
  b->wattsPerCount = 1e-12;
  b->switchUpperCounts = nox_int64FromS64(50000000);
  b->switchLowerCounts = nox_int64FromS64(40000000);
  const auto dorvin = pair(scpi("SERV:SENS2:POW:SWIT?"));
  b->wattsPerCount = perCount;
  EXPECT_DOUBLE_EQ(dorvin.first, 5e-5);
  EXPECT_DOUBLE_EQ(dorvin.second, 4e-5);
  EXPECT_EQ(errors(), "");
}

// Only a Pellin or Quiggle sensor takes the switch, never while the channel initiates
// continuously; the switch reaches the CW engine and the parameters.
TEST_F(ServiceHandlers, V2PCorrections) {
  sensor* b = channels[1]->sensorRecord;
  scpi("SERV:SENS2:CORR:STAT OFF");
  EXPECT_EQ(firstError(), "-241,Hardware missing; No sensor connected");
  b->setDetection(b, SENSOR_KIND_EEPROM, SENSOR_DORVIN, 0);
  scpi("SERV:SENS2:CORR:STAT OFF");
  EXPECT_EQ(firstError(), "-241,Hardware missing; Sensor connected is not S6020 series or K-Line");
  scpi("SERV:SENS2:CORR:STAT?");
  EXPECT_EQ(firstError(), "-241,Hardware missing; Sensor connected is not S6020 series or K-Line");

  b->setDetection(b, SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, 0);
  writeBool(IST_init_continuous, 1, true);
  scpi("SERV:SENS2:CORR:STAT OFF");
  EXPECT_EQ(errorNumber(), "-221");
  EXPECT_EQ(scpi("SERV:SENS2:CORR:STAT?"), "1");
  writeBool(IST_init_continuous, 1, false);
  scpi("SERV:SENS2:CORR:STAT OFF");
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(scpi("SERV:SENS2:CORR:STAT?"), "0");
  EXPECT_EQ(channels[1]->measPath->cwChannel->v2pCorrectionOn.load(), 0u);
  EXPECT_FALSE(readBool(IST_diag_TC_update, 0));
  EXPECT_TRUE(readBool(IST_serv_V2P_corrections_stat, 0)) << "channel A's stays";
  scpi("SERV:SENS2:CORR:STAT ON");
  EXPECT_EQ(scpi("SERV:SENS2:CORR:STAT?"), "1");
  EXPECT_NE(channels[1]->measPath->cwChannel->v2pCorrectionOn.load(), 0u);
  EXPECT_TRUE(readBool(IST_diag_TC_update, 0));
  writeBool(IST_init_continuous, 1, true);
  EXPECT_EQ(errors(), "");
}

// The raw reading's refusals; in the average mode the CW engine's last value.
TEST_F(ServiceHandlers, RawAdcReading) {
  sensor* b = channels[1]->sensorRecord;
  scpi("SERV:SENS2:RADC?");
  EXPECT_EQ(errorNumber(), "-241");
  b->setDetection(b, SENSOR_KIND_EEPROM, SENSOR_PELLIN, 0);
  writeBool(IST_init_continuous, 1, true);
  scpi("SERV:SENS2:RADC?");
  EXPECT_EQ(errorNumber(), "-221");
  writeBool(IST_init_continuous, 1, false);
  writeBool(IST_serv_V2P_corrections_stat, 1, true);
  scpi("SERV:SENS2:RADC?");
  EXPECT_EQ(errorNumber(), "-221") << "a corrected Pellin reads no raw value";
  writeBool(IST_serv_V2P_corrections_stat, 1, false);

  const int32_t mode = channels[1]->measMode.load();
  channels[1]->measMode = AVERAGE_MODE;
  cwProcessingChannel* cw = channels[1]->measPath->cwChannel;
  cw->lastResult = 0xFFFFFF85u;   // read as a signed value
  EXPECT_EQ(scpi("SERV:SENS2:RADC?"), "-123");
  channels[1]->measMode = mode;
  writeBool(IST_serv_V2P_corrections_stat, 1, true);
  writeBool(IST_init_continuous, 1, true);
  EXPECT_EQ(errors(), "");
}

std::string readString(const Is_IdStruct* d) {
  char text[96] = {};
  istateHandle->lockedGet(istateHandle, d, text, 0, nox_STRING);
  return text;
}

// The default host name from the product serial number's last five characters, made by the
// remote-interface settings collection; without that collection the command fails.
TEST_F(ServiceHandlers, PresetHostname) {
  static auto* collection = new SystemRemoteInterfacesParameters();
  collection->open();
  systemComms = collection;
  scpi("SERV:SNUM \"SN-0012345\"");
  scpi("SERV:LAN:PHOS");
  // No LAN manager here: the name is in the state, the LAN manager cannot take it.
  EXPECT_NE(errors(), "");
  EXPECT_EQ(readString(IST_lanHostNameStr), "Q-Q7732A-12345");
  scpi("SERV:SNUM \"AB\"");
  scpi("SERV:LAN:PHOS");
  errors();
  EXPECT_EQ(readString(IST_lanHostNameStr), "Q-Q7732A-AB");

  systemComms = nullptr;
  istateHandle->lockedSet(istateHandle, IST_lanHostNameStr, "meter", 0, nox_STRING);
  scpi("SERV:LAN:PHOS");
  EXPECT_NE(errors(), "");
  EXPECT_EQ(readString(IST_lanHostNameStr), "meter");
}

// Without a flash file system the erase reports its failure; the stores are still re-initialised.
TEST_F(ServiceHandlers, SecureEraseFailureIsReported) {
  scpi("SERV:SEC:ERAS");
  const std::string all = errors();
  EXPECT_NE(all.find("-320,Storage fault;Secure Erase failed"), std::string::npos) << all;
}

// Channel B's cal-factor block on a simulated Dorvin EEPROM: a NACK of one byte of the new block
// is caught by the read-back.
class CalFactorWrite : public ServiceHandlers {
 protected:
  void SetUp() override {
    ServiceHandlers::SetUp();
    // The test stands in for the sensor detection: channel B's detection interrupt is off, and a
    // change its task still handles (an earlier test's plug) ends before the record is set.
    sensorChanges(false);
    i2cDelayMultiplier = 0.01f;
    s = channels[1]->sensorRecord;
    s->setDetection(s, SENSOR_KIND_EEPROM, SENSOR_DORVIN, 0);
    writeBool(IST_init_continuous, 1, false);
    {
      sim::Device::Guard g(*env->fpga);
      env->fpga->i2c(1).setSensorEeprom(model.image());
    }
    semTake(channelSensorReadSemaphore, WAIT_FOREVER);
    InitEeprom(&s->eeprom, s);
    ASSERT_LE(ReadEeprom(&s->eeprom), 1);
    semGive(channelSensorReadSemaphore);
    ASSERT_TRUE(model.blockPlace(EEPROM_TYPE_CAL_FACTOR, model.calFactorFormat, address, length));
    errors();
  }
  void TearDown() override {
    {
      sim::Device::Guard g(*env->fpga);
      env->fpga->i2c(1).injectSensorNackAt(0, 0);
      env->fpga->i2c(1).setSensorEeprom({});
    }
    writeBool(IST_init_continuous, 1, true);
    ServiceHandlers::TearDown();
    sensorChanges(true);
  }
  static void sensorChanges(bool on) {
    MotherboardSensorCtrl* ctrl = channels[1]->measPath->sensorCtrl;
    if (ctrl == nullptr) return;
    ctrl->sensorChangeInterruptEnable(on);
    if (on) return;
    // A change under way re-enables the interrupt when its task is done with it.
    semTake(channelSensorReadSemaphore, WAIT_FOREVER);
    semGive(channelSensorReadSemaphore);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ctrl->sensorChangeInterruptEnable(false);
  }
  std::vector<uint8_t> eeprom(uint16_t from, uint16_t count) {
    sim::Device::Guard g(*env->fpga);
    const auto& chip = env->fpga->i2c(1).sensorEeprom();
    return {chip.begin() + from, chip.begin() + from + count};
  }
  static std::string block(const std::vector<uint8_t>& bytes) {
    char head[8];
    std::snprintf(head, sizeof head, "#3%03zu", bytes.size());
    return head + std::string(bytes.begin(), bytes.end());
  }

  sim::WSeriesSensor model{sim::WSeriesFamily::Dorvin};
  sensor* s = nullptr;
  uint16_t address = 0, length = 0;
};

TEST_F(CalFactorWrite, ANackMidWriteIsAReadBackFailure) {
  const std::vector<uint8_t> original = eeprom(address, length);
  // The last non-zero byte goes: the block still parses, zero-filled.
  size_t last = original.size();
  while (last > 0 && original[last - 1] == 0) --last;
  ASSERT_GT(last, 8u);
  std::vector<uint8_t> shorter(original.begin(), original.begin() + static_cast<long>(last - 1));
  {
    sim::Device::Guard g(*env->fpga);
    env->fpga->i2c(1).injectSensorNackAt(address + static_cast<uint32_t>(last - 1), 1);
  }
  scpi("SERV:SENS2:CALF " + block(shorter));
  EXPECT_EQ(errors(), "-221,Settings conflict; Sensor contents read back failure");
  EXPECT_EQ(eeprom(address + static_cast<uint16_t>(last - 1), 1)[0], original[last - 1]) << "the byte refused";

  // Without the fault the same block is written and reads back good.
  scpi("SERV:SENS2:CALF " + block(shorter));
  EXPECT_EQ(errors(), "");
  std::vector<uint8_t> filled = shorter;
  filled.resize(length, 0);
  EXPECT_EQ(eeprom(address, length), filled);
}

// A block its parser refuses writes nothing; the sensor's cal-factor tables are parsed again from
// the unchanged EEPROM.
TEST_F(CalFactorWrite, ARefusedBlockLeavesTheEepromAndTheTables) {
  const std::vector<uint8_t> before = eeprom(0, 8192);
  ASSERT_GT(s->cf.numPoints, 0);
  const CF_TABLE_t cf = s->cf;
  scpi("SERV:SENS2:CALF " + block(std::vector<uint8_t>(length, 0xFF)));
  EXPECT_EQ(errors(), "-221,Settings conflict; New sensor block does not parse");
  EXPECT_EQ(eeprom(0, 8192), before);
  EXPECT_EQ(s->cf.numTables, cf.numTables);
  ASSERT_EQ(s->cf.numPoints, cf.numPoints);
  EXPECT_EQ(std::memcmp(s->cf.points, cf.points, sizeof cf.points), 0);
}

}  // namespace
