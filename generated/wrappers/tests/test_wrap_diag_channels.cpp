// The diagnostics on the channels through a connection's whole chain on the simulated first-
// revision motherboard with both channels: the auto-zero switch flag and the zero-averaging
// exponents per channel, the range calibrator's forced routing, the sensor event, and the
// suffixes that name no channel.
#include <gtest/gtest.h>

#include <string>

#include "framework/istate/isvector.h"
#include "generated/params/istate_params.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/rangeCalCoord.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/board_env.h"
#include "src/scpi/tests/scpi_chain.h"

namespace {

// The queued errors' numbers, oldest first, joined by spaces.
std::string errorNumbers() {
  std::string numbers;
  for (int i = 0; i < 30; ++i) {
    const auto [n, text] = nextError();
    if (n == 0) break;
    numbers += (numbers.empty() ? "" : " ") + std::to_string(n);
  }
  return numbers;
}

class DiagChannels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { boardEnvironment(1); }
  void SetUp() override {
    errors();
    for (Channel* c : channels) {
      useSensor(c, SENSOR_KIND_NONE, SENSOR_NONE);
      c->autoZeroSwitchDisabled = 0;
    }
  }
  void TearDown() override {
    for (Channel* c : channels) {
      useSensor(c, SENSOR_KIND_NONE, SENSOR_NONE);
      c->autoZeroSwitchDisabled = 0;
    }
    cwStuff->rangeCalCoord->setForcedChannel(0);
    cwStuff->rangeCalCoord->determineRangeCalConnect(false);
  }
};

TEST_F(DiagChannels, AutoZeroSwitchDisabledPerChannel) {
  EXPECT_EQ(scpi("DIAG:ZERO:SWIT:DIS ON;DIS?;:DIAG2:ZERO:SWIT:DIS?"), "+1;+0");
  EXPECT_EQ(channels[0]->autoZeroSwitchDisabled, 1);
  EXPECT_EQ(channels[1]->autoZeroSwitchDisabled, 0);
  EXPECT_EQ(scpi("DIAG2:ZERO:SWIT:DIS 1;:DIAG1:ZERO:SWIT:DIS 0;:DIAG1:ZERO:SWIT:DIS?;:DIAG2:ZERO:SWIT:DIS?"), "+0;+1");
  EXPECT_EQ(errorNumbers(), "");
}

TEST_F(DiagChannels, SuffixesThatNameNoChannelAreRefused) {
  for (const char* text : {"DIAG0:ZERO:SWIT:DIS 1", "DIAG3:ZERO:SWIT:DIS 1", "DIAG0:ZERO:SWIT:DIS?",
                           "DIAG3:ZERO:AVER 2,4", "DIAG0:ZERO:AVER? 2", "DIAG65535:ZERO:AVER? 1"}) {
    EXPECT_EQ(scpi(text), "") << text;
    EXPECT_EQ(errorNumbers(), "-114") << text;
  }
  EXPECT_EQ(channels[0]->autoZeroSwitchDisabled, 0);
  EXPECT_EQ(channels[1]->autoZeroSwitchDisabled, 0);
}

TEST_F(DiagChannels, ZeroAveragingExponentsOfTheChannelsSensor) {
  useSensor(channels[1], SENSOR_KIND_ANALOG, SENSOR_T330X_D);
  sensor* s = channels[1]->sensorRecord;
  s->zeroShift[0] = 3;
  s->zeroShift[1] = 5;
  // Selector 2 is the first exponent, any other the second; the byte is stored as given.
  EXPECT_EQ(scpi("DIAG2:ZERO:AVER? 2;AVER? 7"), "+3;+5");
  EXPECT_EQ(scpi("DIAG2:ZERO:AVER 2,9;AVER 0,200;AVER? 2;AVER? 1"), "+9;+200");
  EXPECT_EQ(s->zeroShift[0], 9);
  EXPECT_EQ(s->zeroShift[1], 200);
  EXPECT_EQ(errorNumbers(), "");

  // Channel A has no sensor: command and query are refused and nothing changes.
  const uint8_t before[2] = {channels[0]->sensorRecord->zeroShift[0], channels[0]->sensorRecord->zeroShift[1]};
  EXPECT_EQ(scpi("DIAG1:ZERO:AVER 2,1"), "");
  EXPECT_EQ(errorNumbers(), "-241");
  EXPECT_EQ(scpi("DIAG1:ZERO:AVER? 3"), "");
  EXPECT_EQ(errorNumbers(), "-241");
  EXPECT_EQ(channels[0]->sensorRecord->zeroShift[0], before[0]);
  EXPECT_EQ(channels[0]->sensorRecord->zeroShift[1], before[1]);

  // Unplugged: the exponents keep their values, and are refused until a sensor is back.
  useSensor(channels[1], SENSOR_KIND_NONE, SENSOR_NONE);
  EXPECT_EQ(scpi("DIAG2:ZERO:AVER 2,1"), "");
  EXPECT_EQ(errorNumbers(), "-241");
  EXPECT_EQ(s->zeroShift[0], 9);
  useSensor(channels[1], SENSOR_KIND_ANALOG, SENSOR_T330X_D);
  EXPECT_EQ(scpi("DIAG2:ZERO:AVER? 2"), "+9");
  // What the parser refuses never reaches the handler.
  EXPECT_EQ(scpi("DIAG2:ZERO:AVER 2"), "");
  EXPECT_EQ(errorNumbers(), "-109");
  EXPECT_EQ(scpi("DIAG2:ZERO:AVER 2,256"), "");
  EXPECT_NE(errorNumbers(), "");
  EXPECT_EQ(s->zeroShift[0], 9);
}

TEST_F(DiagChannels, ForcedRangeCalibratorAnswersTheRoutingChosen) {
  ASSERT_EQ(cwStuff->rangeCalCoord->mbHwRev, 1);
  struct Case {
    bool sensorA, sensorB;
    const char* force;
    const char* routing;
  } cases[] = {
      {false, false, "DIAG:BIST:CW:FRCAL", "+1"},
      {false, false, "DIAG2:BIST:CW:FRCAL", "+2"},   // any suffix but 1 forces the second channel
      {true, false, "DIAG:BIST:CW:FRCAL", "+2"},     // A is measuring: B takes the calibrator
      {false, true, "DIAG2:BIST:CW:FRCAL", "+0"},    // B is measuring: nowhere to route it
      {false, true, "DIAG:BIST:CW1:FRCAL", "+1"},
      {true, true, "DIAG:BIST:CW:FRCAL", "+0"},
  };
  for (const Case& c : cases) {
    useSensor(channelA, c.sensorA ? SENSOR_KIND_ANALOG : SENSOR_KIND_NONE, c.sensorA ? SENSOR_T330X_D : SENSOR_NONE);
    useSensor(channelB, c.sensorB ? SENSOR_KIND_ANALOG : SENSOR_KIND_NONE, c.sensorB ? SENSOR_T330X_D : SENSOR_NONE);
    EXPECT_EQ(scpi(std::string(c.force) + ";FRCAL?"), c.routing) << c.force << c.sensorA << c.sensorB;
  }
  EXPECT_EQ(errorNumbers(), "");
}

bool sensorDetect() {
  uint8_t v = 0xFF;
  istateHandle->get(istateHandle, IST_diag_sensor_detect, &v, 0, nox_BOOLEAN);
  return v != 0;
}

// Each channel handles the sensor event before the command returns: the records the test set
// are replaced by what the channels find on the bench (no sensor plugged).
TEST_F(DiagChannels, DetectorSendsTheSensorEventToBothChannelsAndWaits) {
  for (const char* text : {"DIAG:DET OFF", "DIAG:DET ON"}) {
    useSensor(channelA, SENSOR_KIND_ANALOG, SENSOR_T330X_D);
    useSensor(channelB, SENSOR_KIND_ANALOG, SENSOR_T330X_D);
    EXPECT_EQ(scpi(text), "") << text;
    EXPECT_EQ(channelA->sensorRecord->kind.load(), SENSOR_KIND_NONE) << text;
    EXPECT_EQ(channelB->sensorRecord->kind.load(), SENSOR_KIND_NONE) << text;
    EXPECT_EQ(sensorDetect(), std::string(text).ends_with("ON")) << text;
  }
  EXPECT_EQ(scpi("DIAG:DET?"), "1");
  EXPECT_EQ(errorNumbers(), "");
}

}  // namespace
