// The confidence check's instructions per sensor, its verdict against the expected reading of
// the sensor type on the power reference, its result lines; the power-on table's answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/diag/selftest/shelltests.h"
#include "src/meas/meastypes.h"

namespace {

// Copies just the first numLines entries, as the rest of t holds no text. Comparing whole vectors
// then checks the number, the wording and the order of the lines in one step.
std::vector<std::string> names(const fullSelfTest_t& t) {
  std::vector<std::string> out;
  for (int i = 0; i < t.numLines; ++i) out.emplace_back(t.lines[i]);
  return out;
}

std::vector<std::string> lines(const result_t& r) {
  std::vector<std::string> out;
  for (int i = 0; i < r.numLines; ++i) out.emplace_back(r.lines[i]);
  return out;
}

using Lines = std::vector<std::string>;

// Kind and type are looked up as a pair: the same type number under the other kind must fall back
// to the plain "Connect sensor on" text and the cal factor advice.
TEST(ShellConfidenceCheck, InstructionsFollowTheSensor) {
  const Lines calFactor = {"Cal factor should", "be set to Ref CF", "(50MHz point)."};
  const Lines measFreq = {"Meas freq should", "be set to 50MHz."};
  const Lines tail = {"", "Press any key", "to continue."};
  const struct {
    int channel;
    int32_t kind, type;
    Lines connect;
    const Lines* setting;
  } cases[] = {
      {0, SENSOR_KIND_ANALOG, SENSOR_T330X_B, {"Connect T3301B on", "(remove 30dB pad)."}, &calFactor},
      {0, SENSOR_KIND_ANALOG, SENSOR_T330X_D, {"Connect T3301D on", "(use 30dB pad)"}, &calFactor},
      {1, SENSOR_KIND_EEPROM, SENSOR_DORVIN, {"Connect S6000B on", "(use 30dB pad)"}, &calFactor},
      {0, SENSOR_KIND_EEPROM, SENSOR_VESK, {"Connect sensor on"}, &measFreq},
      {1, SENSOR_KIND_EEPROM, SENSOR_PELLIN, {"Connect sensor on"}, &measFreq},
      {0, SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, {"Connect sensor on"}, &calFactor},
      // Type numbers of the EEPROM family mean nothing for an analog sensor and the other way round.
      {0, SENSOR_KIND_ANALOG, SENSOR_DORVIN, {"Connect sensor on"}, &calFactor},
      {0, SENSOR_KIND_ANALOG, SENSOR_VESK, {"Connect sensor on"}, &calFactor},
      {1, SENSOR_KIND_EEPROM, SENSOR_T330X_B, {"Connect sensor on"}, &calFactor},
      {0, SENSOR_KIND_NONE, SENSOR_NONE, {"Connect sensor on"}, &calFactor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "channel " << c.channel << " kind " << c.kind << " type " << c.type);
    fullSelfTest_t t;
    // The fill puts a non-zero pattern in every field, so one that confidenceCheck_describe
    // forgets to set shows up as garbage instead of passing as a lucky zero.
    std::memset(&t, 0x5A, sizeof t);
    confidenceCheck_describe(&t, c.channel, c.kind, c.type);
    // The expected text is built in display order: connection, channel, blank line, setting, then
    // the blank line and prompt of tail. A Vesk sensor gets 1 + 1 + 1 + 2 + 3 = 8 lines, a T3301B
    // 2 + 1 + 1 + 3 + 3 = 10.
    Lines want = c.connect;
    want.push_back(c.channel == 0 ? "ChA to POWER REF." : "ChB to POWER REF.");
    want.push_back("");
    want.insert(want.end(), c.setting->begin(), c.setting->end());
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(names(t), want);
    // The channel shows in the connection line, the test function and the fault text, so a mix-up
    // of A and B in just one of them is caught.
    EXPECT_EQ(t.test, c.channel == 0 ? &confidenceCheckCall : &confidenceCheckCallB);
    EXPECT_STREQ(t.faultText, c.channel == 0 ? "Confidence Check Failed Ch. A" : "Confidence Check Failed Ch. B");
    EXPECT_EQ(t.initialResult, 3);
    // The longest case has 10 lines, so SELF_TEST_NAME_LINES can't go below 10.
    EXPECT_LE(t.numLines, SELF_TEST_NAME_LINES);
  }
}

// The limit applies to the relative deviation from the expected power, in both directions. For
// Vesk, 1.0340 mW is off by 0.0340 and passes, while 1.0342 mW is off by 0.0342 and fails.
TEST(ShellConfidenceCheck, VerdictAgainstTheTypesExpectedReading) {
  // Vesk: 1 mW with tolerance 0.005, so the limit is sqrt(0.005^2 + 0.001137982756) = 0.034103.
  EXPECT_NEAR(confidenceCheck_limit(0.005), 0.0341026, 1e-6);
  // With a tolerance of 0 the fixed term remains, sqrt(0.001137982756) = 0.033734, so no type is
  // held to a tighter limit than about 3.4 %.
  EXPECT_NEAR(confidenceCheck_limit(0.0), 0.0337340, 1e-6);
  const struct {
    int32_t type;
    double watts;
    int passed;
  } cases[] = {
      {SENSOR_VESK, 1.0e-3, 1},
      {SENSOR_VESK, 1.0340e-3, 1},
      {SENSOR_VESK, 1.0342e-3, 0},
      {SENSOR_VESK, 0.9660e-3, 1},
      {SENSOR_VESK, 0.9658e-3, 0},
      {SENSOR_VESK, 0.1e-3, 0},         // the sensor on its -10 dBm input, not on the reference
      {SENSOR_VESK, -9.91e37, 0},       // no reading
      {SENSOR_VESK, 9.91e37, 0},        // invalid reading
      {SENSOR_T330X_A, 1.035e-3, 1},    // analog tolerance 0.01: limit 0.035178
      {SENSOR_T330X_A, 1.036e-3, 0},
      {SENSOR_T330X_D, 1.0e-6, 1},      // through the 30 dB pad
      {SENSOR_T330X_D, 1.0e-3, 0},      // without it
      {SENSOR_DORVIN, 1.02e-6, 1},
      {SENSOR_PELLIN, 1.0e-3, 1},
      {SENSOR_QUIGGLE, 0.97e-3, 1},
      {SENSOR_TOLVIK, 1.05e-3, 0},
      {SENSOR_NONE, 1.0e-3, 0},         // no row for it
      {-1, 1.0e-3, 0},
  };
  // The rows for SENSOR_NONE and -1 use a reading that suits other types, so only the missing
  // table row can make them fail.
  for (const auto& c : cases) EXPECT_EQ(confidenceCheck_verdict(c.type, c.watts), c.passed) << c.type << " " << c.watts;
  // Types 0 to 9 each need a row with a positive expected power. Feeding that power back gives a
  // deviation of 0, which must pass whatever the row's tolerance is.
  for (int type = 0; type < 10; ++type) {
    EXPECT_GT(confidenceExpectations[type].watts, 0.0) << type;
    EXPECT_EQ(confidenceCheck_verdict(type, confidenceExpectations[type].watts), 1) << type;
  }
}

TEST(ShellConfidenceCheck, ResultLines) {
  const result_t pass = confidenceCheck_result(true, SENSOR_KIND_EEPROM, SENSOR_VESK);
  EXPECT_EQ(lines(pass), Lines({"Passed"}));
  EXPECT_EQ(pass.failed, 0);

  // The end of the hint follows the sensor as the instructions do: Vesk is told to check the
  // frequency, the analog sensor its cal factors.
  const result_t failVesk = confidenceCheck_result(false, SENSOR_KIND_EEPROM, SENSOR_VESK);
  EXPECT_EQ(lines(failVesk), Lines({"Failed", " ", "Ensure that  ", "the sensor is", "calibrated", "and that the",
                                    "measurement", "frequency is", "50MHz."}));
  EXPECT_EQ(failVesk.failed, 1);

  const result_t failAnalog = confidenceCheck_result(false, SENSOR_KIND_ANALOG, SENSOR_T330X_A);
  EXPECT_EQ(lines(failAnalog), Lines({"Failed", " ", "Ensure that  ", "the sensor is", "calibrated", "and that the",
                                      "cal. factors", "are correct."}));
  EXPECT_EQ(failAnalog.failed, 1);

  // A missing sensor isn't counted as a failure: failed stays 0 although nothing was measured, so
  // failed == 0 alone doesn't mean that the check passed.
  const result_t none = confidenceCheck_noSensor();
  EXPECT_EQ(lines(none), Lines({"          ", "Ensure that  ", "a sensor is", "connected."}));
  EXPECT_EQ(none.failed, 0);
}

// Entries 0, 1 and the last one lead to answer 2, a failure at any place between them to 1, and 1
// wins when both occur. Index 3 is the last of four entries and gives 2, but in a run of five it
// lies in between and gives 1.
TEST(ShellPowerOnSelfTest, AnswerFromTheFailedTests) {
  const struct {
    // Bytes rather than bool, because std::vector<bool> is packed and has no data() to pass on.
    std::vector<uint8_t> failed;
    int answer;
  } cases[] = {
      {{0, 0, 0, 0}, 0},
      {{0, 0, 0, 0, 0}, 0},
      {{1, 0, 0, 0}, 2},        // supply voltages
      {{0, 1, 0, 0, 0}, 2},     // calibrator
      {{1, 1, 0, 0}, 2},
      {{0, 0, 0, 1}, 2},        // the last: channel A of a one-channel run
      {{0, 0, 0, 0, 1}, 2},     // the last: channel B
      {{1, 0, 0, 0, 1}, 2},
      {{0, 0, 1, 0}, 1},        // fan
      {{0, 0, 0, 1, 0}, 1},     // channel A of a two-channel run
      {{1, 1, 1, 1, 1}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(powerOnSelfTest_summary(c.failed.data(), int(c.failed.size())), c.answer)
        << testing::PrintToString(c.failed);
  }
}

}  // namespace
