// SERVice commands through a connection's whole chain on the simulated motherboard with both
// channels: NVRAM texts, version strings, sensor identity and limits, the boards' identity and
// the calibrator potentiometers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/sysLib.h"
#include "generated/fcodes/fcodes.h"
#include "sim/host/hostBoardIic.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/board_env.h"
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
    env = &boardEnvironment();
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

}  // namespace
