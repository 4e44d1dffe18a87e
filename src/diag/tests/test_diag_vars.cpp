// The diagnostic variables and the channel dumps on two channels without their tasks: the sensor
// records are set up here as each family leaves them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "framework/happenings.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/mp.h"
#include "src/meas/sensor.h"
#include "src/meas/sensorControl.h"
#include "src/meas/tests/meas_env.h"
#include "src/meas/trigger.h"

namespace {

// The channel number goes in the first of the four words, counted from 1; the other three stay at
// 1.
Nox_IntAlignStruct suffix(uint16_t n) { return Nox_IntAlignStruct{{n, 1, 1, 1}}; }

// Copies exactly the block's length in bytes, so a missing terminator does no harm and a stray one
// inside would show up in a comparison.
std::string text(const Nox_Block& b) { return std::string(reinterpret_cast<const char*>(b.data), b.length); }

// The order matters: the enumerators index the kinds and types tables in fit, so a new family
// needs an entry at the same place in both.
enum Family { NONE, ANALOG, WSERIES, WSERIES_F4, PELLIN, QUIGGLE };

// The two channels outlive the single test, and so does whatever a test writes into them. SetUp
// clears the connector detection on both and refits channel A; channel B's sensor record stays as
// the last test left it, so a test that depends on it must fit it first.
class DiagVarsTest : public ::testing::Test {
 protected:
  // The null checks let channels that already exist in this program be used again instead of being
  // replaced.
  static void SetUpTestSuite() {
    measTestEnvironment(false);
    if (channelA == nullptr) channels[0] = channelA = new Channel(CHANNEL_A);
    if (channelB == nullptr) channels[1] = channelB = new Channel(CHANNEL_B);
  }
  // Detection has to be cleared by hand because fit never touches the rear connector and, for
  // NONE, leaves the front one as it was.
  void SetUp() override {
    for (Channel* c : {channelA, channelB}) {
      c->measPath->frontDetect.kind = SENSOR_KIND_NONE;
      c->measPath->rearDetect.kind = SENSOR_KIND_NONE;
    }
    fit(channelA, WSERIES);
  }

  // Makes the channel look as if a sensor of the family sat on the front connector. Fields not
  // named here keep their values, so gains, zeros and offsets from an earlier fit remain in the
  // record.
  static void fit(Channel* c, Family f) {
    sensor* s = c->sensorRecord;
    const int32_t kinds[] = {SENSOR_KIND_NONE, SENSOR_KIND_ANALOG, SENSOR_KIND_EEPROM, SENSOR_KIND_EEPROM,
                             SENSOR_KIND_EEPROM, SENSOR_KIND_EEPROM};
    const sensor_type_t types[] = {SENSOR_NONE, SENSOR_T330X_B, SENSOR_VESK, SENSOR_TOLVIK, SENSOR_PELLIN, SENSOR_QUIGGLE};
    s->kind = kinds[f];
    s->type = types[f];
    // The EEPROM families share one kind, so type and format tell them apart: WSERIES_F4 and
    // PELLIN get 4, QUIGGLE 5 and the rest 3, including NONE and ANALOG.
    s->eepromFormat = f == WSERIES_F4 || f == PELLIN ? 4 : f == QUIGGLE ? 5 : 3;
    s->position = POS_FRONT;
    if (f != NONE) c->measPath->frontDetect.kind = kinds[f];
  }

  Nox_IntAlignStruct one = suffix(1), two = suffix(2);
};

// The last three arguments stand for values the query's caller has already read from the
// instrument state. They matter for variables 5, 17 and 18; other tests leave them at zero.
HapCode query(const Nox_IntAlignStruct* sfx, int32_t n, double* out, int32_t rawAdc = 0, float gain = 0.0f,
              uint16_t threshold = 0) {
  return diag_setvar_q(sfx, n, out, rawAdc, gain, threshold);
}

// Each row: the family on channel A, the variable, the value written and the code and value of
// the query after it (its value only read with hap_OK).
struct SetCase {
  Family family;
  int32_t variable;
  double written;
  HapCode setCode;
  HapCode queryCode;
  double readBack;
};

TEST_F(DiagVarsTest, SetAndQueryEachVariable) {
  // This factor and the next are sums of powers of two, exact in a float, so the rows can compare
  // them with double literals for equality.
  channelA->measPath->invGainRatio = 0.03125f;
  channelA->measPath->cwCalFactor = 0.75f;
  // 0.1 has no exact float form. A value that passed through a float field comes back as the
  // nearest float, which differs from the double 0.1.
  const double tenth = static_cast<float>(0.1);
  // Integer variables drop the fraction towards zero: -77.9 reads back as -77. Variable 13 also
  // shifts by nine bits, so -3.5 becomes -3 and then -3 * 512 = -1536. For variable 1 the write
  // and the query use different places except on an analog sensor, which is why writing 5 can read
  // back 0.75 or 0.03125.
  const SetCase cases[] = {
      {WSERIES, 0, -12.5, hap_OK, hap_OK, -12.5},
      {NONE, 0, 9.91e37, hap_OK, hap_OK, 9.91e37},
      {ANALOG, 1, 77.9, hap_OK, hap_OK, 77.0},          // the record's word
      {ANALOG, 1, -77.9, hap_OK, hap_OK, -77.0},
      {WSERIES, 1, 5, hap_OK, hap_OK, 0.75},            // the calibration multiplier
      {WSERIES_F4, 1, 5, hap_OK, hap_OK, 0.03125},      // the board gain constant
      {QUIGGLE, 1, 5, hap_OK, hap_OK, 0.03125},
      {NONE, 1, 5, HAP_HARDWARE_MISSING, hap_OK, 0.03125},
      {WSERIES, 2, -1, hap_OK, hap_OK, 4294967295.0},   // read as unsigned
      {ANALOG, 2, 524288.9, hap_OK, hap_OK, 524288.0},
      {NONE, 2, 1, HAP_HARDWARE_MISSING, HAP_HARDWARE_MISSING, 0},
      {PELLIN, 3, 1, hap_illegalParmValue, hap_OK, 513.0},    // the Pellin DAC offset words
      {PELLIN, 4, 1, hap_illegalParmValue, hap_OK, 474.0},
      {WSERIES, 3, 1, hap_illegalParmValue, HAP_HARDWARE_MISSING, 0},
      {WSERIES, 4, 1, hap_illegalParmValue, HAP_HARDWARE_MISSING, 0},
      {QUIGGLE, 4, 1, hap_illegalParmValue, HAP_HARDWARE_MISSING, 0},
      {NONE, 3, 1, hap_illegalParmValue, HAP_HARDWARE_MISSING, 0},
      {WSERIES, 6, 0, hap_OK, hap_OK, 0.0},
      {WSERIES, 6, 0.9, hap_OK, hap_OK, 0.0},           // truncated to 0: the lower range
      {WSERIES, 6, -3, hap_OK, hap_OK, 1.0},
      {QUIGGLE, 6, 1, hap_OK, HAP_HARDWARE_MISSING, 0},
      {NONE, 6, 1, HAP_HARDWARE_MISSING, HAP_HARDWARE_MISSING, 0},
      {WSERIES, 7, -123.7, hap_OK, hap_OK, -123.0},
      {WSERIES, 7, 1e12, hap_OK, hap_OK, 2147483647.0}, // saturated, not wrapped
      {WSERIES, 8, -1e12, hap_OK, hap_OK, -2147483648.0},
      {PELLIN, 9, 1, hap_illegalParmValue, hap_OK, 0.0},
      {WSERIES, 12, 1, hap_illegalParmValue, HAP_HARDWARE_MISSING, 0},
      {WSERIES, 13, 1, hap_OK, hap_OK, 512.0},          // stored shifted, read unshifted
      {ANALOG, 13, -3.5, hap_OK, hap_OK, -1536.0},
      {WSERIES, 14, 0.1, hap_OK, hap_OK, tenth},        // rounded to a float
      {WSERIES, 15, -40.25, hap_OK, hap_OK, -40.25},
      {WSERIES, 16, 25.5, hap_OK, hap_OK, 25.5},
      {NONE, 14, 1, HAP_HARDWARE_MISSING, HAP_HARDWARE_MISSING, 0},
      {WSERIES, 19, 1, hap_illegalParmValue, hap_illegalParmValue, 0},
      {WSERIES, -1, 1, hap_illegalParmValue, hap_illegalParmValue, 0},
  };
  for (const SetCase& k : cases) {
    SCOPED_TRACE(testing::Message() << "family " << k.family << ", variable " << k.variable << ", value " << k.written);
    fit(channelA, k.family);
    // Variable 9 is refused on writing, so what a Pellin reads back comes from this word; the same
    // goes for variables 3 and 4 and the two offsets below.
    channelA->sensorRecord->peakZero[0] = 0;
    channelA->sensorRecord->pellinDacOffset[0] = 513;
    channelA->sensorRecord->pellinDacOffset[1] = 474;
    // Write and query are judged separately, since either may succeed where the other is refused:
    // a QUIGGLE accepts variable 6 but cannot read it, a PELLIN does the reverse with variable 3.
    EXPECT_EQ(diag_setvar(&one, k.variable, k.written, istateHandle), k.setCode);
    // A marker that no row expects, so an untouched result can be told from a written one.
    double out = -4242.0;
    EXPECT_EQ(query(&one, k.variable, &out), k.queryCode);
    if (k.queryCode == hap_OK) {
      EXPECT_EQ(out, k.readBack);
    } else {
      EXPECT_EQ(out, -4242.0) << "a refused query leaves the result";
    }
  }
}

// Looks into the record itself, because a query may answer from another field: on this family,
// variable 1 is written to rangeGainRatio64 but read from cwCalFactor.
TEST_F(DiagVarsTest, WritesReachTheirFields) {
  sensor* s = channelA->sensorRecord;
  // Gives the check at the end a known starting value, as channel B's record carries over between
  // tests.
  channelB->sensorRecord->zeroLevelDetector = nox_int64FromS64(0);
  ASSERT_EQ(diag_setvar(&one, 1, 128.7, istateHandle), hap_OK);
  EXPECT_EQ(s->rangeGainRatio64, 128);
  // 65536 needs 17 bits, so a store cut to 16 bits would read 0.
  ASSERT_EQ(diag_setvar(&one, 2, 65536, istateHandle), hap_OK);
  EXPECT_EQ(s->cwGainLower, 65536u);
  ASSERT_EQ(diag_setvar(&one, 6, 0, istateHandle), hap_OK);
  EXPECT_EQ(s->sensorRange, RANGE_LOWER);
  // Any non-zero whole number selects the upper range, not just 1.
  ASSERT_EQ(diag_setvar(&one, 6, 7, istateHandle), hap_OK);
  EXPECT_EQ(s->sensorRange, RANGE_UPPER);
  ASSERT_EQ(diag_setvar(&one, 13, 3, istateHandle), hap_OK);
  EXPECT_EQ(nox_int64ToS64(s->zeroLevelDetector), 3 * 512);
  ASSERT_EQ(diag_setvar(&one, 14, 1.5, istateHandle), hap_OK);
  ASSERT_EQ(diag_setvar(&one, 15, 2.5, istateHandle), hap_OK);
  ASSERT_EQ(diag_setvar(&one, 16, 3.5, istateHandle), hap_OK);
  // Stops the test here if there is no control, before the pointer is followed below.
  ASSERT_NE(s->control, nullptr);
  EXPECT_EQ(s->control->thermVolts, 1.5f);
  EXPECT_EQ(s->control->tempDegrees, 2.5f);
  EXPECT_EQ(s->control->tempOverride, 3.5f);
  // The control outlives this test, so an override of 3.5 would otherwise stay in force for the
  // tests that follow.
  diag_setvar(&one, 16, 0, istateHandle);
  // The other channel's record is untouched.
  EXPECT_EQ(nox_int64ToS64(channelB->sensorRecord->zeroLevelDetector), 0);
}

// Variables 5, 17 and 18 live in the instrument state, not in the sensor record. Suffix 2 lands at
// index 1 and suffix 1 at index 0.
TEST_F(DiagVarsTest, StateVariablesGoThroughTheInstrumentState) {
  ASSERT_EQ(diag_setvar(&two, 5, -7.9, istateHandle), hap_OK);
  EXPECT_EQ(readState<int32_t>(IST_raw_adc, 1, nox_I32, 0), -7);
  ASSERT_EQ(diag_setvar(&two, 17, 2500.25, istateHandle), hap_OK);
  EXPECT_EQ(readState<float>(IST_quigglePathGain, 1, nox_F32, 0.0f), 2500.25f);
  ASSERT_EQ(diag_setvar(&one, 18, 9.99, istateHandle), hap_OK);
  EXPECT_EQ(readState<uint16_t>(IST_diag_TC_threshold, 0, nox_U16, 0), 9);
  // The query answers what its wrapper read, with or without a sensor.
  fit(channelB, NONE);
  double out = 0;
  // All three values go into each call and the variable number picks one, so a mix-up between them
  // would show as a wrong number.
  ASSERT_EQ(query(&two, 5, &out, -7, 2500.25f, 9), hap_OK);
  EXPECT_EQ(out, -7.0);
  ASSERT_EQ(query(&two, 17, &out, -7, 2500.25f, 9), hap_OK);
  EXPECT_EQ(out, 2500.25);
  ASSERT_EQ(query(&two, 18, &out, -7, 2500.25f, 9), hap_OK);
  EXPECT_EQ(out, 9.0);
  // The instrument state is shared beyond this test, so the test values are replaced before it
  // ends.
  writeState<int32_t>(IST_raw_adc, 1, nox_I32, 1);
  writeState<float>(IST_quigglePathGain, 1, nox_F32, 2400.0f);
  writeState<uint16_t>(IST_diag_TC_threshold, 0, nox_U16, 5);
}

// Variables 9 to 12 read peakZero[0] to [3] as signed 32-bit words divided by 2^31. 0x40000000 is
// 2^30 and gives 0.5; 0xC0000000 is -2^30 and gives -0.5.
TEST_F(DiagVarsTest, PellinPeakZerosAreFractions) {
  fit(channelA, PELLIN);
  sensor* s = channelA->sensorRecord;
  const uint32_t words[] = {0x40000000u, 0xC0000000u, 0x80000000u, 0x7FFFFFFFu};
  // The word 0x80000000 would come to exactly -1.0. It is held at -2147483647 / 2^31 instead,
  // which keeps the magnitude below 1.
  const double values[] = {0.5, -0.5, -2147483647.0 / 2147483648.0, 2147483647.0 / 2147483648.0};
  for (int i = 0; i < 4; ++i) s->peakZero[i] = words[i];
  for (int i = 0; i < 4; ++i) {
    double out = 0;
    ASSERT_EQ(query(&one, 9 + i, &out), hap_OK) << i;
    EXPECT_EQ(out, values[i]) << "variable " << 9 + i;
    EXPECT_LT(std::fabs(out), 1.0);
  }
}

TEST_F(DiagVarsTest, SuffixOtherThanAChannelIsRefused) {
  double out = 0;
  // The values just below and just above the valid suffixes 1 and 2, and the largest the word can
  // hold.
  for (uint16_t n : {0, 3, 65535}) {
    const Nox_IntAlignStruct sfx = suffix(n);
    // Variable 0 works even without a sensor, so the suffix is the sole reason left for a refusal.
    EXPECT_EQ(diag_setvar(&sfx, 0, 1, istateHandle), HAP_HEADER_SUFFIX_OUT_OF_RANGE) << n;
    EXPECT_EQ(query(&sfx, 0, &out), HAP_HEADER_SUFFIX_OUT_OF_RANGE) << n;
    Nox_Block b{};
    EXPECT_EQ(states(&sfx, &b), HAP_HEADER_SUFFIX_OUT_OF_RANGE) << n;
    EXPECT_EQ(det_sensor_type_c(&sfx, &b), HAP_HEADER_SUFFIX_OUT_OF_RANGE) << n;
  }
}

TEST_F(DiagVarsTest, SettingsDump) {
  Nox_Block b{};
  // As a double, 1.2345 lies just under the halfway point and prints as 1.234; narrowed to a float
  // it would lie above and print as 1.235. The last two arguments are the window resolution and
  // then the automatic delay, the reverse of their order in the dump.
  settings(&one, &b, 1.2345, 0.5, 50000, 1.5e9, 0, 1, 0, 4, 1);
  const std::string pad(18, ' ');
  // This dump counts channels from 0, so suffix 1 prints CHANNEL 0, whereas the states dump prints
  // CHANNEL 1 for the same suffix.
  EXPECT_EQ(text(b), pad + "CHANNEL 0 ***...\n" + pad + "cal_factor        = 1.234\n" + pad +
                         "cal_rcf           = 0.500\n" + pad + "meas_freq         = 50000\n" + pad +
                         "conf_frequency    = 1.500000e+09\n" + pad + "meas_units        = watts\n" + pad +
                         "init_continuous   = ON\n" + pad + "trig_source       = BUS\n" + pad +
                         "trig_delay_auto   = ON\n" + pad + "window resolution = 4\n");
  settings(&two, &b, 1, 1, 1, 1, 1, 0, 5, 1, 0);
  const std::string second = text(b);
  // 35 characters are the 18 spaces of padding plus the 17 of the header with its newline.
  EXPECT_EQ(second.substr(0, 35), pad + "CHANNEL 1 ***...\n");
  for (const char* line : {"meas_units        = dBm\n", "init_continuous   = OFF\n", "trig_source       = IMMEDIATE\n",
                           "trig_delay_auto   = OFF\n"})
    EXPECT_NE(second.find(pad + line), std::string::npos) << line;
}

TEST_F(DiagVarsTest, StatesDump) {
  struct Case {
    Family family;
    sensor_pos_t position;
    int32_t mode, state, next;
    const char* expected;
  } const cases[] = {
      {PELLIN, POS_REAR, INITIATION_CONTINUOUS, 0, 1,
       "CHANNEL 1 ***...\nMODE:               CONTINUOUS\nWAITING:            NO\nTRIGGER STATE:      IDLE\n"
       "TRIGGER NEXT STATE: SINGLE_SHOT\nSENSOR:             Pellin\nSENSOR POSITION:    REAR"},
      {WSERIES, POS_FRONT, INITIATION_TRIGGERED, 2, 7,
       "CHANNEL 1 ***...\nMODE:               WAIT\nWAITING:            NO\nTRIGGER STATE:      CONTINUOUS\n"
       "TRIGGER NEXT STATE: CONTINUOUS\nSENSOR:             Vesk\nSENSOR POSITION:    FRONT"},
      {ANALOG, POS_BOTH, INITIATION_TRIGGERED, 1, 0,
       "CHANNEL 1 ***...\nMODE:               WAIT\nWAITING:            NO\nTRIGGER STATE:      SINGLE_SHOT\n"
       "TRIGGER NEXT STATE: IDLE\nSENSOR:             B\nSENSOR POSITION:    Error (or BOTH)"},
      {NONE, POS_FRONT, INITIATION_CONTINUOUS, 0, 0,
       "CHANNEL 1 ***...\nMODE:               CONTINUOUS\nWAITING:            NO\nTRIGGER STATE:      IDLE\n"
       "TRIGGER NEXT STATE: IDLE\nSENSOR:             No Sensor\nSENSOR POSITION:    N/A"},
  };
  // The fixture does not reset these three, so they are saved here and put back after the loop.
  const int32_t savedMode = channelA->initiationMode, savedState = channelA->trig->trigger_state,
                savedNext = channelA->trig->trigger_next_state;
  for (const Case& k : cases) {
    fit(channelA, k.family);
    // Must follow fit, which sets the position to front.
    channelA->sensorRecord->position = k.position;
    channelA->initiationMode = k.mode;
    channelA->trig->trigger_state = k.state;
    channelA->trig->trigger_next_state = k.next;
    Nox_Block b{};
    ASSERT_EQ(states(&one, &b), hap_OK);
    EXPECT_EQ(text(b), k.expected);
  }
  channelA->initiationMode = savedMode;
  channelA->trig->trigger_state = savedState;
  channelA->trig->trigger_next_state = savedNext;
  // An unknown type.
  fit(channelA, WSERIES);
  // A type outside the known names must give the text ERROR. The kind still says EEPROM, so this
  // is not the No Sensor case.
  channelA->sensorRecord->type = static_cast<sensor_type_t>(42);
  Nox_Block b{};
  ASSERT_EQ(states(&one, &b), hap_OK);
  EXPECT_NE(text(b).find("SENSOR:             ERROR\n"), std::string::npos);
  fit(channelB, QUIGGLE);
  ASSERT_EQ(states(&two, &b), hap_OK);
  EXPECT_EQ(text(b).substr(0, 17), "CHANNEL 2 ***...\n");
}

TEST_F(DiagVarsTest, SensorTypeText) {
  Nox_Block b{};
  fit(channelA, PELLIN);
  ASSERT_EQ(det_sensor_type_c(&one, &b), hap_OK);
  EXPECT_EQ(text(b), "Pellin sensor on front connector");
  fit(channelA, ANALOG);
  // fit gives an analog sensor type B on the front connector. The type, the recorded position and
  // both detections are changed together to describe an X-type at the rear.
  channelA->sensorRecord->type = SENSOR_T330X_X;
  channelA->sensorRecord->position = POS_REAR;
  channelA->measPath->frontDetect.kind = SENSOR_KIND_NONE;
  channelA->measPath->rearDetect.kind = SENSOR_KIND_ANALOG;
  ASSERT_EQ(det_sensor_type_c(&one, &b), hap_OK);
  EXPECT_EQ(text(b), "X-type (ET) sensor on rear connector");
  channelA->sensorRecord->type = static_cast<sensor_type_t>(11);
  ASSERT_EQ(det_sensor_type_c(&one, &b), hap_OK);
  EXPECT_EQ(text(b), "Unknown sensor on rear connector");
  // The rear is still detected from above, so both connectors now report a sensor and the error
  // text replaces the type.
  channelA->measPath->frontDetect.kind = SENSOR_KIND_EEPROM;
  ASSERT_EQ(det_sensor_type_c(&one, &b), hap_OK);
  EXPECT_EQ(text(b), "ERROR: sensors on front & rear");
  // fit with NONE leaves detection alone, so both connectors must be emptied here before the No
  // sensor text can appear.
  channelA->measPath->frontDetect.kind = SENSOR_KIND_NONE;
  channelA->measPath->rearDetect.kind = SENSOR_KIND_NONE;
  fit(channelA, NONE);
  ASSERT_EQ(det_sensor_type_c(&one, &b), hap_OK);
  EXPECT_EQ(text(b), "No sensor (front or rear)");
}

// Two connection tasks dumping at once each keep their own text.
TEST_F(DiagVarsTest, DumpsOfTwoTasksDoNotMix) {
  fit(channelA, WSERIES);
  fit(channelB, PELLIN);
  // Each thread appends to its own list and the lists are read after both joins, so no lock is
  // needed.
  std::vector<std::string> bad[2];
  auto run = [&](int i) {
    const Nox_IntAlignStruct sfx = suffix(static_cast<uint16_t>(i + 1));
    for (int k = 0; k < 2000; ++k) {
      // Both dumps are made before either is copied to a string, so the states text must also
      // survive the settings call on the same thread.
      Nox_Block st{}, se{};
      states(&sfx, &st);
      settings(&sfx, &se, i, i, i, i, i, 0, 0, 0, 0);
      const std::string s1 = text(st), s2 = text(se);
      if (s1.find(i == 0 ? "CHANNEL 1" : "CHANNEL 2") != 0 || s1.find(i == 0 ? "Vesk" : "Pellin") == std::string::npos)
        bad[i].push_back(s1);
      // The header sits behind 18 spaces of padding, and its channel number is one lower than in
      // the states dump.
      if (s2.find(i == 0 ? "CHANNEL 0" : "CHANNEL 1") != 18) bad[i].push_back(s2);
    }
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  // front() on an empty list would be undefined, but gtest evaluates the streamed part just when
  // the check fails, and then the list has an entry.
  EXPECT_TRUE(bad[0].empty()) << bad[0].front();
  EXPECT_TRUE(bad[1].empty()) << bad[1].front();
}

}  // namespace
