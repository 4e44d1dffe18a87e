// The measurement start-up with both boards fitted, channel A's board EEPROM of an unknown
// format: the order in which INIT brings the channel tasks up and releases the root task, the
// default board data and its report, sensor detection armed, channel A still connecting a sensor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "sim/sensors/wseriesSensor.h"
#include "src/hardware/motherboard/I2cCtrl.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/startup_env.h"

namespace {

// Drains the SCPI error queue into "number,text" strings. Number 0 marks an empty queue and ends
// the loop; the cap of 40 ends it otherwise. The buffer is zeroed and its last byte is held back
// from the reader, so the text stays terminated.
std::vector<std::string> takeErrors() {
  std::vector<std::string> out;
  for (int i = 0; i < 40; ++i) {
    char text[256] = {};
    int16_t number = 0;
    hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, &number, text);
    if (number == 0) break;
    out.push_back(std::to_string(number) + "," + text);
  }
  return out;
}

// The display as the start-up sees it: the banner destruction goes into the start-up's log.
DisplayPort bannerLogger() {
  DisplayPort p{};
  p.destroySelfTestBanners = [] { logText("self-test banners destroyed\n"); };
  return p;
}
const DisplayPort kDisplay = bannerLogger();

// Builds the environment on the first call and hands out the same one afterwards, so the start-up
// runs once for the tests below.
StartupEnv& env() {
  static StartupEnv* e = nullptr;
  if (e == nullptr) {
    // The port goes in before the start-up runs, because the start-up itself calls
    // destroySelfTestBanners and the first test looks for that line in the log.
    displayPort_install(&kDisplay);
    sim::BoardEepromImage unknown;
    unknown.format = 7;
    e = &startupEnvironment([](int) { return true; }, unknown, sim::BoardEepromImage{});
  }
  return *e;
}

class Startup : public ::testing::Test {
 protected:
  // Reading takes entries out of the queue, so they are read once here and kept in a static that
  // the tests share.
  static void SetUpTestSuite() {
    env();
    errors = takeErrors();
  }
  static std::vector<std::string> errors;
};
std::vector<std::string> Startup::errors;

TEST_F(Startup, ChannelAIsReadyBeforeChannelBStartsAndTheRootTaskWaitsForBoth) {
  ASSERT_TRUE(env().released);
  const std::string log = startupLog(env());
  const size_t started = logLine(log, "Measurement initialisation process started");
  const size_t a = logLine(log, "CHA       Launched Channel process");
  const size_t b = logLine(log, "CHB       Launched Channel process");
  const size_t root = logLine(log, "root task released");
  ASSERT_NE(started, std::string::npos) << log;
  ASSERT_NE(a, std::string::npos) << log;
  ASSERT_NE(b, std::string::npos) << log;
  ASSERT_NE(root, std::string::npos) << log;
  EXPECT_LT(started, a);
  // The self-test banners go once the boards are found, before the channel tasks start.
  const size_t banners = logLine(log, "self-test banners destroyed");
  ASSERT_NE(banners, std::string::npos) << log;
  EXPECT_LT(banners, a);
  // The search resumes one character past the first hit, so it can find just a second occurrence.
  EXPECT_EQ(log.find("self-test banners destroyed", banners + 1), std::string::npos) << "once";
  EXPECT_LT(a, b);
  EXPECT_LT(b, root);
  EXPECT_EQ(readState<uint8_t>(IST_number_of_channels, 0, nox_U8, 0), 2);
  ASSERT_NE(channelA, nullptr);
  ASSERT_NE(channelB, nullptr);
  EXPECT_EQ(channels[0], channelA);
  EXPECT_EQ(channels[1], channelB);
  EXPECT_NE(channelA->taskId.load(), 0);
  EXPECT_NE(channelB->taskId.load(), 0);
}

TEST_F(Startup, AnUnknownBoardEepromFormatIsReportedOnceAndTheDefaultDataTaken) {
  int reports = 0;
  for (const std::string& e : errors)
    if (e == "-310,System error;Channel A Measurement board EEPROM Read Failed - unknown format") ++reports;
  EXPECT_EQ(reports, 1);
  // Channel B was given a default image, whose format is known, so no error may name that channel.
  for (const std::string& e : errors) EXPECT_EQ(e.find("Channel B"), std::string::npos) << e;
  EXPECT_EQ(channelA->measPath->board.format, 99) << "default board data";
  EXPECT_EQ(channelB->measPath->board.format, 1);
}

TEST_F(Startup, DetectionIsArmedAndChannelAStillConnectsASensor) {
  EXPECT_EQ(channelA->measPath->sensorChangeEnabled.load(), 1);
  EXPECT_EQ(channelB->measPath->sensorChangeEnabled.load(), 1);
  i2cDelayMultiplier = 0.01f;
  // 998 differs from the awaited 0, so the wait below can't pass on a mode left from before the
  // sensor was plugged in.
  writeEnum(IST_sense_sensorMode, 0, 998);
  sim::WSeriesSensor model;
  {
    // The guard's scope covers the plugging alone and ends before the wait for the channel to
    // notice the sensor.
    sim::Device::Guard g(*env().fpga);
    env().fpga->plugSensor(0, 0, sim::SensorIdKind::Eeprom, model.image());
  }
  EXPECT_TRUE(eventually([] { return channelA->hasSensor() && readEnum(IST_sense_sensorMode, 0) == 0; }, 15000));
  EXPECT_EQ(channelA->sensorRecord->eepromReadOk, 1);
  {
    sim::Device::Guard g(*env().fpga);
    env().fpga->unplugSensor(0, 0);
  }
  EXPECT_TRUE(eventually([] { return !channelA->hasSensor(); }, 10000));
  // Getting the lock within 30 seconds' worth of ticks shows that connecting and removing the
  // sensor left it free.
  ASSERT_EQ(semTake(semChannelCalLock, 30 * sysClkRateGet()), OK);
  semGive(semChannelCalLock);
}

}  // namespace
