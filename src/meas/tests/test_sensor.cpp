/*
 * Checks the per-channel sensor record: detection fills in its starting values and method
 * pointers, and the tests then call those methods and compare limits, unit conversions and table
 * choices with worked numbers. Most tests run on channel B, where a detection names a kind, type
 * and variant and the record behaves as that sensor family from then on. The channels are shared
 * between the tests, so settings made on the channel itself last beyond a test unless they are put
 * back. The number conversions at the end need no sensor at all.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "src/meas/maths.h"
#include "src/meas/sensor_connect.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/objects_env.h"

namespace {

// Every test starts with an analog T330X_D on channel B. Channel A gets no sensor here, so that
// the empty state can be checked there.
class SensorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    objectsEnvironment();
    s = channelB->sensorRecord;
    detect(SENSOR_KIND_ANALOG, SENSOR_T330X_D);
  }
  // Runs a detection as if a sensor had been plugged in at the front. It can be called repeatedly
  // within a test, and s is taken anew from the result each time.
  void detect(int32_t kind, sensor_type_t type, int32_t variant = 0) {
    const sensor_detect_t d{kind, type, variant, 0};
    s = sensorInstantiate(channelB, &d, POS_FRONT);
  }
  // The fixture does not own the record and must not delete it.
  sensor* s = nullptr;
};

TEST_F(SensorTest, ChannelStartsWithoutSensor) {
  const sensor_detect_t q = channelA->sensorQ();
  EXPECT_EQ(q.kind, SENSOR_KIND_NONE);
  EXPECT_EQ(q.type, SENSOR_NONE);
  EXPECT_EQ(q.variant, 0);
  // 7 is the model value that means no known model; sensorRemoved returns to it too.
  EXPECT_EQ(channelA->sensorRecord->pellinModel, 7);
  EXPECT_FALSE(channelA->hasSensor());
}

TEST_F(SensorTest, InstantiateSetsInitialValuesAndMethods) {
  detect(SENSOR_KIND_EEPROM, SENSOR_VESK);
  EXPECT_EQ(s->channel, channelB);
  EXPECT_EQ(s->mode, AVERAGE_MODE);
  EXPECT_FLOAT_EQ(s->logRefDbm, 19.9f);
  EXPECT_FLOAT_EQ(s->countRefDbm, 19.89f);
  // Follows from the reference: 19.9 dBm is 0.0977237 W, and divided by 2^47 counts that gives
  // 6.9437e-16 W per count.
  EXPECT_DOUBLE_EQ(s->wattsPerCount, 6.9436865147e-16);
  for (uint32_t z : s->peakZero) EXPECT_EQ(z, 0x0C000000u);
  EXPECT_EQ(s->connect, &sensor_WSeriesInitialise);
  EXPECT_EQ(s->preset, &sensor_presetEeprom);
  EXPECT_EQ(s->rangeHook, nullptr);
  // Overload is kept in counts, so the expected level goes through the same conversion: 22 dBm for
  // this type and -19 dBm for the T330X_A below.
  EXPECT_EQ(nox_int64ToS64(s->overloadCounts), nox_int64ToS64(sensor_dbmToCounts(s, 22)));
  detect(SENSOR_KIND_ANALOG, SENSOR_T330X_A);
  EXPECT_EQ(s->connect, &QXT330X_sensorInitialise);
  EXPECT_EQ(s->preset, &sensor_presetAnalog);
  EXPECT_EQ(nox_int64ToS64(s->overloadCounts), nox_int64ToS64(sensor_dbmToCounts(s, -19)));
}

TEST_F(SensorTest, RemovedGivesNoSensorAndUnknownModel) {
  detect(SENSOR_KIND_EEPROM, SENSOR_PELLIN);
  // A known model is set first, so the return to 7 proves that removal resets it.
  s->pellinModel = 2;
  sensorRemoved(s);
  EXPECT_EQ(s->kind.load(), SENSOR_KIND_NONE);
  EXPECT_EQ(s->type.load(), SENSOR_NONE);
  EXPECT_EQ(s->variant, 0);
  EXPECT_EQ(s->pellinModel, 7);
}

// The second argument picks the form: 1 gives decibels, 0 the power ratio 10^(dB/10), so 40 dB
// corresponds to 10000.
TEST_F(SensorTest, TypeOffsetInDbAndAsRatio) {
  struct Case { sensor_type_t type; double db, ratio; } cases[] = {
      {SENSOR_T330X_A, 40, 10000}, {SENSOR_T330X_B, 70, 10000000}, {SENSOR_T330X_D, 0, 1},
      {SENSOR_T330X_H, 60, 1000000}, {SENSOR_T330X_X, 50, 100000}, {SENSOR_NONE, 0, 1}};
  for (const Case& c : cases) {
    // Only the type is changed, without a new detection: the offset is looked up from the current
    // type at each call.
    s->type = c.type;
    EXPECT_DOUBLE_EQ(s->typeOffset(s, 1), c.db) << c.type;
    EXPECT_DOUBLE_EQ(s->typeOffset(s, 0), c.ratio) << c.type;
  }
  detect(SENSOR_KIND_EEPROM, SENSOR_TOLVIK);
  // For this type both forms come from the sensor's own data. The ratio is returned as stored, not
  // computed from the decibels: 10^0.35 is 2.23872, which would fail against 2.2387.
  s->misc.typeOffsetDb = 3.5;
  s->misc.typeOffsetRatio = 2.2387;
  EXPECT_DOUBLE_EQ(s->typeOffset(s, 1), 3.5);
  EXPECT_DOUBLE_EQ(s->typeOffset(s, 0), 2.2387);
}

TEST_F(SensorTest, ZeroBadBoundariesByFamily) {
  // Pairs on either side of each limit. In average mode the limit applies to the magnitude, so
  // 764060 and -764060 are both bad. In peak mode it is one-sided: a zero is bad as soon as it
  // lies above -50000000, so 0 is bad as well. INT32_MIN is listed because its magnitude does not
  // fit in an int32_t.
  struct Case { int32_t kind; sensor_type_t type; int32_t variant; m_mode_t mode; int32_t zero; bool bad; } cases[] = {
      {SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0, AVERAGE_MODE, 761021, false},
      {SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0, AVERAGE_MODE, 761022, true},
      {SENSOR_KIND_ANALOG, SENSOR_T330X_A, 0, AVERAGE_MODE, -761022, true},
      {SENSOR_KIND_EEPROM, SENSOR_VESK, 0, AVERAGE_MODE, 764059, false},
      {SENSOR_KIND_EEPROM, SENSOR_VESK, 0, AVERAGE_MODE, 764060, true},
      {SENSOR_KIND_EEPROM, SENSOR_VESK, 0, AVERAGE_MODE, -764060, true},
      {SENSOR_KIND_EEPROM, SENSOR_PELLIN, 0, AVERAGE_MODE, 764059, false},
      {SENSOR_KIND_EEPROM, SENSOR_PELLIN, 0, PEAK_MODE, -50000000, false},
      {SENSOR_KIND_EEPROM, SENSOR_PELLIN, 0, PEAK_MODE, -49999999, true},
      {SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, 0, PEAK_MODE, 0, true},
      {SENSOR_KIND_EEPROM, SENSOR_TOLVIK, 1, AVERAGE_MODE, 80000, false},
      {SENSOR_KIND_EEPROM, SENSOR_TOLVIK, 1, AVERAGE_MODE, -80001, true},
      {SENSOR_KIND_EEPROM, SENSOR_TOLVIK, 0, AVERAGE_MODE, 20000000, false},
      {SENSOR_KIND_EEPROM, SENSOR_TOLVIK, 0, AVERAGE_MODE, 20000001, true},
      {SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0, AVERAGE_MODE, INT32_MIN, true},
  };
  for (const Case& c : cases) {
    detect(c.kind, c.type, c.variant);
    // Must follow the detection, which sets the mode back to average.
    s->mode = c.mode;
    EXPECT_EQ(s->isZeroBad(s, c.zero), c.bad) << "type " << c.type << " zero " << c.zero;
  }
}

TEST_F(SensorTest, CalBadLimitsAndFractionBits) {
  // EEPROM sensors give the factor with 16 fraction bits, so 65536 means 1.0. The limits
  // themselves are allowed: 32768 is exactly 0.5 and passes, 32767 fails.
  detect(SENSOR_KIND_EEPROM, SENSOR_VESK);
  s->calLimitLow[0] = 0.5;
  s->calLimitHigh[0] = 2.0;
  s->calLimitLow[1] = 0.9;
  s->calLimitHigh[1] = 1.1;
  struct Case { uint32_t factor; uint8_t range; bool bad; } eeprom[] = {
      {65536 / 2, 0, false}, {65536 / 2 - 1, 0, true}, {2 * 65536, 0, false}, {2 * 65536 + 1, 0, true},
      {65536, 1, false}, {2 * 65536, 1, true}};
  for (const Case& c : eeprom) EXPECT_EQ(s->isCalBad(s, c.factor, c.range), c.bad) << c.factor;
  detect(SENSOR_KIND_ANALOG, SENSOR_T330X_D);
  // Analog sensors use 24 fraction bits and a fixed lower limit, which these values place between
  // 0.0031 and 0.0033.
  const uint32_t one = 1u << 24;
  EXPECT_FALSE(s->isCalBad(s, one, 0));
  EXPECT_TRUE(s->isCalBad(s, static_cast<uint32_t>(0.0031 * one), 0));
  EXPECT_FALSE(s->isCalBad(s, static_cast<uint32_t>(0.0033 * one), 0));
}

TEST_F(SensorTest, CountConversions) {
  // 2^47 counts stand for countRefDbm.
  const Nox_Int64 full = s->dbmToCounts(s, s->countRefDbm);
  EXPECT_NEAR(static_cast<double>(nox_int64ToS64(full)), std::pow(2.0, 47), std::pow(2.0, 47) * 1e-9);
  const Nox_Int64 c = s->wattsToCounts(s, 1e-3);
  EXPECT_NEAR(s->countsToWatts(s, &c), 1e-3, 1e-12);
  // Half of full scale lies 10*log10(2) = 3.0103 dB below the reference. The negative count of the
  // same size gives the same level, since the conversion uses the magnitude.
  Nox_Int64 half = nox_int64FromU64(1ull << 46);
  EXPECT_NEAR(s->countsToDbm(s, &half), 19.9 - 3.0103, 1e-3);
  Nox_Int64 negative = nox_int64FromS64(-(1ll << 46));
  EXPECT_NEAR(s->countsToDbm(s, &negative), 19.9 - 3.0103, 1e-3);
  // Levels beyond a 64-bit count (about 47 dB over the reference) stop at the largest count.
  const int64_t over45 = nox_int64ToS64(s->dbmToCounts(s, s->countRefDbm + 45));
  EXPECT_NEAR(static_cast<double>(over45), std::pow(2.0, 47) * std::pow(10.0, 4.5), 1e12);
  // 49 dB over the reference would be 2^47 * 10^4.9, about 1.1e19, and INT64_MAX is about 9.2e18.
  // The 45 dB above still fits with 4.45e18.
  EXPECT_EQ(nox_int64ToS64(s->dbmToCounts(s, s->countRefDbm + 49)), INT64_MAX);
  EXPECT_EQ(nox_int64ToS64(s->dbmToCounts(s, 1e6)), INT64_MAX);
}

TEST_F(SensorTest, CountsToDbmFloorAndCeiling) {
  // Zero has no logarithm, so a fixed floor of -270 dBm stands for it.
  Nox_Int64 zero{0, 0};
  EXPECT_DOUBLE_EQ(s->countsToDbm(s, &zero), -270.0);
  Nox_Int64 at = nox_int64FromU64(1ull << 47);
  Nox_Int64 above = nox_int64FromU64(1ull << 60);
  // 2^47 - 1 is the largest count that is converted; larger ones give the same level as this one.
  Nox_Int64 limit = nox_int64FromU64((1ull << 47) - 1);
  const double top = s->countsToDbm(s, &limit);
  EXPECT_NEAR(top, 19.9, 1e-3);
  EXPECT_DOUBLE_EQ(s->countsToDbm(s, &at), top);
  EXPECT_DOUBLE_EQ(s->countsToDbm(s, &above), top);
}

TEST_F(SensorTest, ReferenceAndSwitchLevel) {
  // Levels are passed in 1/256 dB steps: 20 * 256 = 5120 means 20 dBm. That is 0.1 W, spread here
  // over 2^47 - 1 counts.
  s->referenceLevel = 20 * 256;
  s->setReference(s);
  EXPECT_FLOAT_EQ(s->logRefDbm, 20.0f);
  EXPECT_FLOAT_EQ(s->countRefDbm, 20.0f);
  EXPECT_NEAR(s->wattsPerCount, 0.1 / (std::pow(2.0, 47) - 1), 1e-22);
  s->setSwitchLevel(s, -14 * 256);
  EXPECT_DOUBLE_EQ(s->switchLevel.dbm, -14.0);
  EXPECT_NEAR(s->switchLevel.watts, 3.9811e-05, 1e-9);
  // The switch point has a band of half a decibel on each side, -13.5 and -14.5 dBm around -14, so
  // a level resting on it does not flip the range back and forth.
  EXPECT_EQ(nox_int64ToS64(s->switchUpperCounts), nox_int64ToS64(sensor_dbmToCounts(s, -13.5)));
  EXPECT_EQ(nox_int64ToS64(s->switchLowerCounts), nox_int64ToS64(sensor_dbmToCounts(s, -14.5)));
  sensor_power_limit_t limit;
  // The last argument is the half-width in decibels: -10 dBm with 1 dB gives bounds at -9 and -11
  // dBm, held in watts.
  s->setPowerLimit(s, &limit, -10.0f, 1.0f);
  EXPECT_DOUBLE_EQ(limit.dbm, -10.0);
  EXPECT_NEAR(limit.watts, 1e-4, 1e-15);
  EXPECT_NEAR(limit.wattsUpper, std::pow(10.0, -0.9) / 1000, 1e-15);
  EXPECT_NEAR(limit.wattsLower, std::pow(10.0, -1.1) / 1000, 1e-15);
}

TEST_F(SensorTest, SetSensorRangeSelectsUpperTablesUnlessQuiggle) {
  detect(SENSOR_KIND_EEPROM, SENSOR_VESK);
  // With two temperature tables the upper range has one of its own; with a single v2p table the
  // selection must stay at 0, or it would point at a table the sensor does not have.
  s->tcRangeCount = 2;
  s->v2pRangeCount = 1;
  s->setSensorRange(s, RANGE_UPPER);
  EXPECT_EQ(s->sensorRange, RANGE_UPPER);
  EXPECT_EQ(s->tcUpperSelected, 1);
  EXPECT_EQ(s->v2pUpperSelected, 0);
  s->setSensorRange(s, RANGE_LOWER);
  EXPECT_EQ(s->tcUpperSelected, 0);
  detect(SENSOR_KIND_EEPROM, SENSOR_QUIGGLE);
  // The fields are set by hand to the opposite of the request, so that a call without effect can
  // be told from one that did the work.
  s->sensorRange = RANGE_UPPER;
  s->tcUpperSelected = 1;
  s->setSensorRange(s, RANGE_LOWER);
  EXPECT_EQ(s->sensorRange, RANGE_UPPER);
  EXPECT_EQ(s->tcUpperSelected, 1);
}

TEST_F(SensorTest, AutoAverageTablesByFamily) {
  // The tables are compared by address, so a copy with equal values would not pass: the record has
  // to point at the family's own table.
  struct Case { int32_t kind; sensor_type_t type; m_mode_t channelMode; const double* lower; const double* upper;
                uint8_t count; const uint16_t (*lengths)[11][4]; } cases[] = {
      {SENSOR_KIND_ANALOG, SENSOR_T330X_D, AVERAGE_MODE, auto_average_breaks[0], auto_average_breaks[1], 4, auto_average_length},
      {SENSOR_KIND_EEPROM, SENSOR_VESK, AVERAGE_MODE, auto_average_breaks[0], auto_average_breaks[1], 4, auto_average_length},
      {SENSOR_KIND_EEPROM, SENSOR_DORVIN, AVERAGE_MODE, dorvin_auto_average_breaks[0], dorvin_auto_average_breaks[1], 4, dorvin_auto_average_length},
      {SENSOR_KIND_EEPROM, SENSOR_TOLVIK, AVERAGE_MODE, tolvik_auto_average_breaks[0], tolvik_auto_average_breaks[1], 4, tolvik_auto_average_length},
      {SENSOR_KIND_EEPROM, SENSOR_PELLIN, AVERAGE_MODE, pellin_cw_auto_average_breaks[0], pellin_cw_auto_average_breaks[1], 4, pellin_cw_auto_average_length},
      {SENSOR_KIND_EEPROM, SENSOR_PELLIN, PEAK_MODE, pellin_peak_auto_average_breaks[0], pellin_peak_auto_average_breaks[1], 4, pellin_peak_auto_average_length},
      {SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, PEAK_MODE, quiggle_peak_auto_average_breaks[0], quiggle_peak_auto_average_breaks[1], 5, quiggle_peak_auto_average_length},
  };
  for (const Case& c : cases) {
    detect(c.kind, c.type);
    // The channel's measurement mode, not the sensor's, decides between the CW and peak tables, so
    // it has to be set before the selection.
    channelB->measMode = c.channelMode;
    s->selectAutoAverageTables(s);
    EXPECT_EQ(s->avgBreaks[0], c.lower) << c.type;
    EXPECT_EQ(s->avgBreaks[1], c.upper) << c.type;
    EXPECT_EQ(s->avgBreakCount[0], c.count) << c.type;
    EXPECT_EQ(s->avgLengths, c.lengths) << c.type;
  }
  // The channel outlives the test, and a peak mode left behind would change the table choice in
  // later ones.
  channelB->measMode = AVERAGE_MODE;
  // Values the tables give.
  EXPECT_EQ(pellin_cw_auto_average_length[1][3][3], 8);
  EXPECT_EQ(pellin_cw_auto_average_length[0][3][3], 8);
  EXPECT_EQ(pellin_cw_auto_average_length[1][4][3], 8);
  EXPECT_EQ(pellin_peak_auto_average_length[1][3][3], 4);
  EXPECT_EQ(tolvik_auto_average_length[1][2][2], 128);
  EXPECT_EQ(quiggle_peak_auto_average_length[0][5][3], 16);
}

TEST_F(SensorTest, EepromAutoAverageDataTakesPrecedence) {
  // This type has a built-in table, so the test shows that data read from the sensor wins over it.
  // The two ranges get different counts to reveal a mix-up.
  detect(SENSOR_KIND_EEPROM, SENSOR_DORVIN);
  s->autoFilter.present = 1;
  s->autoFilter.breakCount[0] = 2;
  s->autoFilter.breakCount[1] = 3;
  s->selectAutoAverageTables(s);
  EXPECT_EQ(s->avgBreaks[0], s->autoFilter.breaks[0]);
  EXPECT_EQ(s->avgBreakCount[0], 2);
  EXPECT_EQ(s->avgBreakCount[1], 3);
  s->autoFilter.present = 0;
}

TEST_F(SensorTest, AutoAverageBreakpointsInBothFilterKinds) {
  detect(SENSOR_KIND_ANALOG, SENSOR_T330X_D);
  s->selectAutoAverageTables(s);
  const double* breaks[2] = {auto_average_breaks[0], auto_average_breaks[1]};
  // The kind of the long filter decides the unit of the stored breakpoints: watts for kind 1,
  // counts for kind 0. All filter pairs get the same kind, so it does not matter which one is
  // consulted.
  for (channel_filter_pair& p : channelB->filters) p.longFilter->kind = 1;
  s->setAutoAverageBreakpoints(s, breaks);
  EXPECT_NEAR(s->avgBreakCounts[0][0].watts, 1e-9, 1e-20);   // -60 dBm
  // The indexes are range, breakpoint and side, where side 0 is half a decibel above (factor
  // 10^0.05 = 1.1220) and side 1 half a decibel below (0.8913).
  EXPECT_NEAR(s->avgBreakHys[0][0][0].watts, 1e-9 * 1.122018454301, 1e-20);
  EXPECT_NEAR(s->avgBreakHys[1][3][1].watts, 1e-6 * 0.8912509381337, 1e-17);
  for (channel_filter_pair& p : channelB->filters) p.longFilter->kind = 0;
  s->setAutoAverageBreakpoints(s, breaks);
  // The expected count is cut to a whole number, not rounded.
  EXPECT_EQ(nox_int64ToS64(s->avgBreakCounts[0][0].counts),
            static_cast<int64_t>(1e-9 / s->wattsPerCount));
  EXPECT_EQ(nox_int64ToS64(s->avgBreakHys[1][3][0].counts),
            static_cast<int64_t>(1e-6 * 1.122018454301 / s->wattsPerCount));
}

TEST_F(SensorTest, TolvikNoiseLevelOnlyForTolvik) {
  detect(SENSOR_KIND_EEPROM, SENSOR_TOLVIK);
  s->selectAutoAverageTables(s);
  s->setTolvikNoiseLevel(s);
  // The last -30 turns dBm into dBW: -30 + 5 = -25 dBm is 10^-5.5 W, about 3.16e-6 W.
  EXPECT_EQ(nox_int64ToS64(channelB->noiseLevel), nox_int64ToS64(s->wattsToCounts(s, std::pow(10.0, (-30 + 5 - 30) / 10.0))));
  // The channel still holds the noise level from above, so the 0 for another type shows that it
  // does not linger.
  detect(SENSOR_KIND_EEPROM, SENSOR_VESK);
  s->setTolvikNoiseLevel(s);
  EXPECT_EQ(nox_int64ToS64(channelB->noiseLevel), 0);
}

TEST(ChannelNumbers, Q31ToFloatAndScaleByPowerOfTwo) {
  // A Q31 number is the integer divided by 2^31: 0x40000000 gives 0.5, the most negative integer
  // exactly -1, and 1 gives 2^-31, about 4.66e-10.
  struct Case { int32_t q; float f; } cases[] = {
      {0, 0.0f}, {0x40000000, 0.5f}, {0x20000000, 0.25f}, {-0x40000000, -0.5f},
      {static_cast<int32_t>(0x80000000u), -1.0f}, {0x7FFFFFFF, 0.99999994f}, {1, 4.656613e-10f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(q31ToFloat(c.q), c.f) << c.q;
  EXPECT_FLOAT_EQ(scaleByPowerOfTwo(3.0f, 4), 48.0f);
  EXPECT_FLOAT_EQ(scaleByPowerOfTwo(-3.0f, -1), -1.5f);
  // Zero needs its own check: adding to the exponent bits of a float zero would turn it into
  // another number.
  EXPECT_FLOAT_EQ(scaleByPowerOfTwo(0.0f, 5), 0.0f);
}

}  // namespace
