/*
 * Checks the steps that turn a detector value into a CW power on channel B, one at a time and
 * against hand-computed numbers: table lookup, zero and gain, overload, range switching,
 * averaging, step detection, user corrections and the please-zero prompt. The fixture instantiates
 * a sensor record on the global channel and gives it a straight-line table; the tests then poke
 * fields of the record and the channel and call the channel methods directly. State index 1
 * belongs to that channel. The channel and the stored state outlive a test, so what one test
 * changes must be put back for the next.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "generated/params/istate_params.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/maths.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/objects_env.h"

namespace {

// Expected values are worked out in plain 64-bit integers; these two convert at the border to the
// channel's Nox_Int64.
int64_t s64(const Nox_Int64& v) { return nox_int64ToS64(v); }
Nox_Int64 n64(int64_t v) { return nox_int64FromS64(v); }

// A table on which power is exactly proportional to the detector value: T[s][i] = i * 4^s * K, so
// every segment, point and fraction decomposition must give p = v * K / 2^18.
constexpr int64_t kSlope = (1 << 17) + 12345;
// At namespace scope because each detected sensor record keeps a pointer to it.
V2P_table_u32 linearTable;
// The shift by 2 * s is the factor 4^s. The product is formed in 64 bits and narrowed last: for s
// = 1, i = 3 it is 3 * 4 * 143417 = 1721004.
void fillLinear() {
  for (int s = 0; s < V2P_SEGMENTS; ++s)
    for (int i = 0; i < V2P_POINTS; ++i) linearTable[s][i] = static_cast<uint32_t>(i * (int64_t{1} << (2 * s)) * kSlope);
}

class CwChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    objectsEnvironment();
    c = channelB;
    fillLinear();
    detect(SENSOR_KIND_ANALOG, SENSOR_T330X_D);
  }
  // Offset, duty cycle and range settings live in the state store and the global channel, not in
  // the fixture, so a value left here would change the results of later tests.
  void TearDown() override {
    writeBool(IST_sense_corr_gain2_state, 1, false);
    writeState<double>(IST_sense_corr_gain2_mag, 1, nox_F64, 1.0);
    writeBool(IST_sense_corr_dcycle_state, 1, false);
    c->rangeSetting = 0;
    c->rangeHoldOffReload = 0;
  }
  // Fills both the analog table pointer and the W-series table with the same line, so a test can
  // change the sensor kind without changing the expected power. Calibration fields are set after
  // this call, on the record it returns.
  void detect(int32_t kind, sensor_type_t type, int32_t variant = 0) {
    const sensor_detect_t d{kind, type, variant, 0};
    s = sensorInstantiate(c, &d, POS_FRONT);
    s->analogV2P = &linearTable;
    for (int seg = 0; seg < V2P_SEGMENTS; ++seg)
      for (int i = 0; i < V2P_POINTS; ++i) s->tables.wseries.table[seg][i] = linearTable[seg][i];
  }
  Channel* c = nullptr;
  sensor* s = nullptr;
};

TEST_F(CwChainTest, V2PIsTheTableLineAcrossEverySegment) {
  // Spread from zero to the last value below 2^47, with 2^39 taken from both sides to catch a jump
  // where the lookup changes its decomposition.
  const int64_t values[] = {0, 1, 12345678, (int64_t{1} << 33) + 7, (int64_t{1} << 39) - 1, int64_t{1} << 39,
                            (int64_t{1} << 41) + 999, int64_t{3} << 43, (int64_t{1} << 46) + (int64_t{1} << 40),
                            (int64_t{1} << 47) - 1};
  for (int64_t v : values) {
    const double expected = static_cast<double>(v) * kSlope / 262144.0;
    const double got = static_cast<double>(s64(c->channel_V2P(n64(v))));
    // The relative part covers large powers, the 300 counts small ones. At v = 2^39 the line gives
    // 300767248384, so about 601 counts are allowed; at v = 0 just the 300.
    EXPECT_NEAR(got, expected, 1e-9 * expected + 300.0) << v;
  }
  // Below zero the first-interval line continues: a small negative power.
  EXPECT_EQ(s64(c->channel_V2P(n64(-(int64_t{1} << 30)))), -(int64_t{1} << 30) * kSlope >> 18);
  // Values past 2^47 read the top of the last segment.
  EXPECT_EQ(s64(c->channel_V2P(n64(int64_t{1} << 50))), s64(c->channel_V2P(n64((int64_t{1} << 47) - 1))));
}

TEST_F(CwChainTest, DorvinUpperRangeLowEndIsTheLineThroughTheBreakPoint) {
  detect(SENSOR_KIND_EEPROM, SENSOR_DORVIN);
  s->sensorRange = RANGE_UPPER;
  WSeries_V2P_area& w = s->tables.wseries;
  // Break point at 2^36 with power 5000000 * 2^15 = 1.6384e11 counts. The line from the origin
  // gives a quarter of that, 4.096e10, at v = 2^34, while the table would give about 9.4e9, so the
  // result tells which path was taken.
  w.thresholdVoltage[1] = n64(int64_t{1} << 36);
  w.thresholdPower[1] = 5000000;   // counts / 2^15 at the break point
  w.thresholdBits[1] = 23;
  const int64_t v = int64_t{1} << 34;   // a quarter of the break-point voltage
  EXPECT_NEAR(static_cast<double>(s64(c->channel_V2P(n64(v)))), 5000000.0 * 32768 / 4, 5000000.0 * 32768 * 1e-6);
  // Above the break point, and on the lower range, the table applies.
  s->sensorRange = RANGE_LOWER;
  EXPECT_NEAR(static_cast<double>(s64(c->channel_V2P(n64(v)))), static_cast<double>(v) * kSlope / 262144.0, 300);
}

// Each expectation uses different zeros, corrections and gains for the two ranges, so picking the
// wrong range's value shows up as a wrong number.
TEST_F(CwChainTest, ZeroAndGainByKindAndRange) {
  s->zeroLower = 1000;
  s->zeroUpper = 5000;
  s->tc.zeroTable[0] = 30;
  s->tc.zeroTable[1] = 70;
  s->cwGainLower = 0x80000000u;   // zero-extended, never negative
  s->sensorRange = RANGE_UPPER;
  // Analog ID: the lower zero on either range, no temperature correction, gain >> 19.
  EXPECT_EQ(c->channel_zeroAdjust(1500), 500);
  // 2^31 * 500 >> 19 = 2048000. A sign-extended gain would turn this negative.
  EXPECT_EQ(s64(c->channel_rangeAndCalAdjust(500)), (int64_t{0x80000000} * 500) >> 19);
  // A new record replaces the analog one, so the zeros, corrections and gains are written again.
  // On an EEPROM sensor the range selects them, and the gain shift is 16 instead of 19.
  detect(SENSOR_KIND_EEPROM, SENSOR_VESK);
  s->zeroLower = 1000;
  s->zeroUpper = 5000;
  s->tc.zeroTable[0] = 30;
  s->tc.zeroTable[1] = 70;
  s->cwGainLower = 0x80000000u;
  // The upper gain is a 64-bit value; 3 * 2^32 would be lost if it were cut to 32 bits like the
  // lower one.
  s->cwGainUpper = n64(int64_t{3} << 32);
  s->sensorRange = RANGE_UPPER;
  // 6000 - 5000 - 70 = 930: the upper zero and zeroTable[1]. The lower range below takes
  // zeroTable[0], giving 4970.
  EXPECT_EQ(c->channel_zeroAdjust(6000), 6000 - 5000 - 70);
  EXPECT_EQ(c->lastZeroTempCorr, 70);
  // A reading below zero must keep its sign through the product and the shift: 3 * 65536 * -100 =
  // -19660800.
  EXPECT_EQ(s64(c->channel_rangeAndCalAdjust(-100)), ((int64_t{3} << 32) * -100) >> 16);
  s->sensorRange = RANGE_LOWER;
  EXPECT_EQ(c->channel_zeroAdjust(6000), 6000 - 1000 - 30);
  EXPECT_EQ(s64(c->channel_rangeAndCalAdjust(-100)), (int64_t{0x80000000} * -100) >> 16);
}

TEST_F(CwChainTest, OverloadByKindAndRange) {
  // The hardware flag alone is no overload for an EEPROM sensor on the lower range, since there it
  // can still switch up, as the range switch test shows. The analog sensor has it count as
  // overload on the lower range too.
  struct Case { int32_t kind; sensor_range_t range; bool above; uint8_t hw; bool overload; } cases[] = {
      {SENSOR_KIND_ANALOG, RANGE_LOWER, false, 1, true},  {SENSOR_KIND_ANALOG, RANGE_LOWER, true, 0, true},
      {SENSOR_KIND_ANALOG, RANGE_LOWER, false, 0, false}, {SENSOR_KIND_EEPROM, RANGE_LOWER, false, 1, false},
      {SENSOR_KIND_EEPROM, RANGE_UPPER, false, 1, true},  {SENSOR_KIND_EEPROM, RANGE_LOWER, true, 0, true},
  };
  for (const Case& k : cases) {
    detect(k.kind, k.kind == SENSOR_KIND_EEPROM ? SENSOR_VESK : SENSOR_T330X_D);
    s->sensorRange = k.range;
    // Starts exactly at the level, which is not yet an overload; one count more is.
    Nox_Int64 p = s->overloadCounts;
    if (k.above) p = n64(s64(p) + 1);
    EXPECT_EQ(c->channel_checkForCWOverload_scw(p, k.hw), k.overload) << k.kind << " " << k.range << " " << k.above;
  }
}

TEST_F(CwChainTest, RangeSwitchUpAndHoldLower) {
  detect(SENSOR_KIND_EEPROM, SENSOR_VESK);
  s->sensorRange = RANGE_LOWER;
  const Nox_Int64 above = n64(s64(s->switchUpperCounts) + 1);
  uint8_t overload = 0, upOnHw = 0;
  // Setting 1 holds the lower range, so a power above the switch level is reported as overload
  // instead of switching.
  c->rangeSetting = 1;
  EXPECT_FALSE(c->channel_rangeSwitch(above, &overload, 0, &upOnHw));
  EXPECT_EQ(overload, 1);
  EXPECT_EQ(s->sensorRange, RANGE_LOWER);
  c->rangeSetting = 0;
  // The method raises this flag through the pointer, so it is cleared here to show that an
  // automatic switch up leaves it at 0.
  overload = 0;
  EXPECT_FALSE(c->channel_rangeSwitch(s->switchUpperCounts, &overload, 0, &upOnHw));   // at the level: stays
  EXPECT_TRUE(c->channel_rangeSwitch(above, &overload, 0, &upOnHw));
  EXPECT_EQ(s->sensorRange, RANGE_UPPER);
  EXPECT_EQ(overload, 0);
  EXPECT_EQ(upOnHw, 0);
  // A hardware overload switches up and, in the same cycle, forbids the way back.
  s->sensorRange = RANGE_LOWER;
  // Zero power rules out a switch by level, leaving the hardware flag as the cause. upOnHw then
  // carries the ban into the next call, where zero power would otherwise switch down; the same
  // variable must be passed for both.
  EXPECT_TRUE(c->channel_rangeSwitch(n64(0), &overload, 1, &upOnHw));
  EXPECT_EQ(upOnHw, 1);
  EXPECT_FALSE(c->channel_rangeSwitch(n64(0), &overload, 0, &upOnHw));
  EXPECT_EQ(s->sensorRange, RANGE_UPPER);
}

TEST_F(CwChainTest, RangeSwitchDownAndTolvikHoldOff) {
  // With a reload of 3, Tolvik variant 0 uses up three low readings and switches on the fourth.
  // Variant 1 and the Vesk sensor ignore the hold-off and switch on the first.
  struct Case { sensor_type_t type; int32_t variant; int readingsToSwitch; } cases[] = {
      {SENSOR_VESK, 0, 1}, {SENSOR_TOLVIK, 0, 4}, {SENSOR_TOLVIK, 1, 1}};
  for (const Case& k : cases) {
    detect(SENSOR_KIND_EEPROM, k.type, k.variant);
    s->sensorRange = RANGE_UPPER;
    c->rangeHoldOffReload = 3;
    uint8_t overload = 0, upOnHw = 0;
    // A reading at the switch-down level reloads the counter.
    EXPECT_FALSE(c->channel_rangeSwitch(s->switchLowerCounts, &overload, 0, &upOnHw));
    const Nox_Int64 below = n64(s64(s->switchLowerCounts) - 1);
    int n = 0;
    // Bounded at 10 so that a range that does not switch fails the count below instead of looping
    // forever.
    while (n < 10 && s->sensorRange == RANGE_UPPER) {
      ++n;
      const bool switched = c->channel_rangeSwitch(below, &overload, 0, &upOnHw);
      EXPECT_EQ(switched, s->sensorRange == RANGE_LOWER);
    }
    EXPECT_EQ(n, k.readingsToSwitch) << k.type << " " << k.variant;
  }
}

TEST_F(CwChainTest, AutoAveragingStepHysteresis) {
  detect(SENSOR_KIND_ANALOG, SENSOR_T330X_D);
  // Indexed by range, segment and then the column passed as the second argument. Static because
  // the sensor record keeps a pointer to it after the test returns.
  static const uint16_t lengths[2][11][4] = {{{10, 11, 12, 13}, {20, 21, 22, 23}, {30, 31, 32, 33}}};
  s->avgLengths = lengths;
  s->avgBreakCount[0] = 2;
  const int64_t levels[2] = {1000, 2000};
  for (int i = 0; i < 2; ++i) {
    s->avgBreakCounts[0][i].counts = n64(levels[i]);
    // The companions lie 0.5 dB above and below each break level: 1122 and 891 around 1000, 2244
    // and 1783 around 2000.
    s->avgBreakHys[0][i][0].counts = n64(std::llround(levels[i] * 1.122018454301));
    s->avgBreakHys[0][i][1].counts = n64(std::llround(levels[i] * 0.8912509381337));
  }
  // From segment 1, 2100 stays because it is under 2244, and 2300 moves up; from segment 2, 1900
  // stays and 1700 drops below 1783. From segment 0, 2000 goes straight to segment 2 although it
  // is under 2244: beyond the neighbouring break the plain levels decide, and a level itself
  // belongs to the segment above it.
  struct Case { uint8_t from; int64_t p; uint8_t to; } cases[] = {
      {0, 2000, 2}, {1, 2100, 1}, {1, 2300, 2}, {2, 1900, 2}, {2, 1700, 1}, {2, 500, 0}, {0, 999, 0}};
  for (const Case& k : cases) {
    // The segment is remembered between calls and decides which companion applies, so each case
    // sets its starting point.
    s->avgSegment = k.from;
    EXPECT_EQ(c->channel_calcFilterLength(n64(k.p), 2, 0), lengths[0][k.to][2]) << int(k.from) << " " << k.p;
    EXPECT_EQ(s->avgSegment, k.to);
  }
}

TEST_F(CwChainTest, StepDetectionThresholdsByFamily) {
  // The readings jump by 20000 on a long average of 100000. That exceeds the analog limit of 1/8,
  // 12500, but is no step for the EEPROM families when they carry no step-detection data.
  struct Case { int32_t kind; sensor_type_t type; bool step; } cases[] = {
      {SENSOR_KIND_ANALOG, SENSOR_T330X_D, true}, {SENSOR_KIND_EEPROM, SENSOR_VESK, false},
      {SENSOR_KIND_EEPROM, SENSOR_DORVIN, false}, {SENSOR_KIND_EEPROM, SENSOR_TOLVIK, false}};
  static filter* const shortFilter = filter_create_MA64(4, 4);   // filters live for the program
  for (const Case& k : cases) {
    detect(k.kind, k.type);
    s->misc.stepDetectPresent = 0;
    s->avgBreakCounts[1][0].counts = n64(1000);
    c->noiseLevel = n64(int64_t{1} << 40);   // the Tolvik level: far above the readings
    // The filter is shared by all cases; readings left from the previous one would mix into the
    // short average.
    shortFilter->zero(shortFilter);
    const int64_t longAverage = 100000;
    bool step = false;
    // The verdict of the last call counts, once four equal readings have gone through the short
    // filter.
    for (int i = 0; i < 4; ++i) step = c->channel_doStepDetection(n64(120000), n64(longAverage), shortFilter, 1);
    EXPECT_EQ(step, k.step) << k.type;
  }
  // Above its level a Tolvik sensor takes 1/8 like the analog ones.
  c->noiseLevel = n64(10);
  // The sensor here is still the one detected by the last row of the table, so the Tolvik row must
  // stay last.
  shortFilter->zero(shortFilter);
  bool step = false;
  for (int i = 0; i < 4; ++i) step = c->channel_doStepDetection(n64(120000), n64(100000), shortFilter, 1);
  EXPECT_TRUE(step);
}

// With the EEPROM's step-detection data each range has its own reference and shift: below the
// reference a change must exceed reference >> shift, above it long average >> shift. So a 10 dB
// step far below the lower range's reference is averaged out, not detected.
TEST_F(CwChainTest, EepromStepDetectionTakesEachRangesReferenceAndShift) {
  detect(SENSOR_KIND_EEPROM, SENSOR_VESK);
  s->misc.stepDetectPresent = 1;
  // Mind the index order: 0 is the upper range here, whereas in tc.zeroTable 0 is the lower one.
  s->misc.stepDetectCounts[0] = n64(int64_t{1} << 16);   // range index 0: the upper range
  s->misc.stepDetectShift[0] = 3;
  s->misc.stepDetectCounts[1] = n64(int64_t{1} << 24);   // range index 1: the lower range
  s->misc.stepDetectShift[1] = 4;
  // Lower range: 2^24 >> 4 = 1048576, so a change of 900000 is averaged and 9000000 is a step. At
  // a long average of 2^25 the limit is 2097152, between the changes 3355443 and 1677721. Upper
  // range: 100000 is above 2^16, so the limit is 100000 >> 3 = 12500, between 900000 and 10000.
  struct Case { uint16_t rangeIndex; int64_t longAverage, p; bool step; } cases[] = {
      {1, 100000, 1000000, false},                 // 10 dB under the reference: below 2^24 >> 4
      {1, 1000000, 10000000, true},                // a rise by more than 2^24 >> 4
      {1, int64_t{1} << 25, 36909875, true},       // above it: 10 % > 1/16 of the long average
      {1, int64_t{1} << 25, 35232153, false},      // 5 % < 1/16
      {0, 100000, 1000000, true},                  // the upper range's own low reference: 1/8
      {0, 100000, 110000, false},
  };
  static filter* const shortFilter = filter_create_MA64(4, 4);   // filters live for the program
  for (const Case& k : cases) {
    shortFilter->zero(shortFilter);
    bool step = false;
    for (int i = 0; i < 4; ++i) step = c->channel_doStepDetection(n64(k.p), n64(k.longAverage), shortFilter, k.rangeIndex);
    EXPECT_EQ(step, k.step) << k.rangeIndex << " " << k.longAverage << " " << k.p;
  }
}

TEST_F(CwChainTest, FilteringRestartsAtAStepAndPublishesTheAutomaticCount) {
  detect(SENSOR_KIND_ANALOG, SENSOR_T330X_D);
  // For range index 1, segment 0 averages 64 readings and segment 1 averages 8. The jump from 500
  // to 50000 passes the companion at 1122, so the length must change along with the restart.
  static const uint16_t lengths[2][11][4] = {{}, {{64, 64, 64, 64}, {8, 8, 8, 8}}};
  s->avgLengths = lengths;
  s->avgBreakCount[1] = 1;
  s->avgBreakCounts[1][0].counts = n64(1000);
  s->avgBreakHys[1][0][0].counts = n64(1122);
  s->avgBreakHys[1][0][1].counts = n64(891);
  s->avgSegment = 0;
  writeBool(IST_sense_average_sdet, 1, true);
  writeBool(IST_sense_average_count_auto, 1, true);
  writeEnum(IST_trig_delay_auto, 1, 0);
  filter* lf = c->filters[0].longFilter;
  // The filters belong to the channel and may hold readings from earlier tests, so both are
  // emptied first.
  lf->zero(lf);
  c->filters[0].shortFilter->zero(c->filters[0].shortFilter);
  f64_i64_t p;
  for (int i = 0; i < 8; ++i) {
    p.i64 = n64(500);
    c->channel_doFilteringAndStepDetect(p, 0, 1);
  }
  EXPECT_EQ(lf->length, 64);
  p.i64 = n64(50000);
  f64_i64_t a{};
  // An exact 50000 is possible only if the eight old readings were dropped: the mean of all twelve
  // would be 17000.
  for (int i = 0; i < 4; ++i) a = c->channel_doFilteringAndStepDetect(p, 0, 1);
  // The jump is a step: the average restarts at the new level instead of creeping up.
  EXPECT_EQ(s64(a.i64), 50000);
  EXPECT_EQ(lf->length, 8);
  EXPECT_EQ(readState<int32_t>(IST_sense_average_count, 1, nox_I32, 0), 8);
}

TEST_F(CwChainTest, UserCorrections) {
  writeBool(IST_sense_corr_dcycle_state, 1, false);
  EXPECT_DOUBLE_EQ(c->channel_dutyCycleCorr(2e-3), 2e-3);
  // The duty cycle divides, 2e-3 / 0.25 = 8e-3, while the offset below multiplies, 2e-3 * 10 =
  // 2e-2.
  writeBool(IST_sense_corr_dcycle_state, 1, true);
  writeState<double>(IST_sense_corr_dcycle_mag, 1, nox_F64, 0.25);
  EXPECT_DOUBLE_EQ(c->channel_dutyCycleCorr(2e-3), 8e-3);
  writeBool(IST_sense_corr_gain2_state, 1, true);
  writeState<double>(IST_sense_corr_gain2_mag, 1, nox_F64, 10.0);
  EXPECT_DOUBLE_EQ(c->channel_offsetCorr(2e-3), 2e-2);
  // The magnitude stays at 10 in the store; the state switch alone must make the correction do
  // nothing.
  writeBool(IST_sense_corr_gain2_state, 1, false);
  EXPECT_DOUBLE_EQ(c->channel_offsetCorr(2e-3), 2e-3);
}

TEST_F(CwChainTest, PleaseZeroOnNegativeDriftOnTheLowerRange) {
  // Raised beforehand, so the upper-range check further down has a condition to clear.
  displayPort_setCondition(1, 1);
  s->sensorRange = RANGE_LOWER;
  EXPECT_TRUE(c->channel_pleaseZeroCheck(-1e-9));
  EXPECT_TRUE(displayDouble_hasCondition(1, 1));
  s->sensorRange = RANGE_UPPER;
  EXPECT_FALSE(c->channel_pleaseZeroCheck(-1e-9));
  EXPECT_FALSE(displayDouble_hasCondition(1, 1));
  // Each pair brackets its family's limit: Dorvin between -5e-8 and -1e-7, Tolvik between -1e-6
  // and -1e-5, Pellin between -1e-8 and -3e-8. A Quiggle sensor does not prompt even at -1.
  struct Case { sensor_type_t type; double w; bool prompt; } cases[] = {
      {SENSOR_DORVIN, -5e-8, false}, {SENSOR_DORVIN, -1e-7, true}, {SENSOR_TOLVIK, -1e-6, false},
      {SENSOR_TOLVIK, -1e-5, true},  {SENSOR_PELLIN, -1e-8, false}, {SENSOR_PELLIN, -3e-8, true},
      {SENSOR_QUIGGLE, -1.0, false}};
  for (const Case& k : cases) {
    detect(SENSOR_KIND_EEPROM, k.type);
    s->sensorRange = RANGE_LOWER;
    c->offsetOn = 0;
    EXPECT_EQ(c->channel_pleaseZeroCheck(k.w), k.prompt) << k.type << " " << k.w;
  }
  // A Pellin sensor's limit follows the channel offset.
  detect(SENSOR_KIND_EEPROM, SENSOR_PELLIN);
  s->sensorRange = RANGE_LOWER;
  writeBool(IST_sense_corr_gain2_state, 1, true);
  writeState<double>(IST_sense_corr_gain2_mag, 1, nox_F64, 10.0);
  // Recomputes the limit kept in the channel from the stored offset. At a factor of 10 it becomes
  // -2e-7, so -1e-7, which is past the limit without an offset, no longer prompts.
  c->adjustChannelOffsetDependantData();
  EXPECT_FALSE(c->channel_pleaseZeroCheck(-1e-7));
  EXPECT_TRUE(c->channel_pleaseZeroCheck(-3e-7));
}

TEST_F(CwChainTest, OffsetMovesLimitsAndBreakpoints) {
  detect(SENSOR_KIND_EEPROM, SENSOR_VESK);
  s->selectAutoAverageTables(s);
  // Collects the break levels of both ranges in a fixed order, so that two snapshots can be
  // compared element by element.
  const auto snapshot = [&] {
    std::vector<int64_t> v;
    for (int r = 0; r < 2; ++r)
      for (int i = 0; i < s->avgBreakCount[r]; ++i) v.push_back(s64(s->avgBreakCounts[r][i].counts));
    return v;
  };
  c->adjustChannelOffsetDependantData();
  const std::vector<int64_t> own = snapshot();
  const double overload = c->pellinOverloadLevel;
  // With no break levels the comparison loop below would pass without checking anything.
  ASSERT_FALSE(own.empty());
  EXPECT_GT(overload, 0);
  writeBool(IST_sense_corr_gain2_state, 1, true);
  writeState<double>(IST_sense_corr_gain2_mag, 1, nox_F64, 1.0);
  c->adjustChannelOffsetDependantData();
  EXPECT_EQ(snapshot(), own);
  writeState<double>(IST_sense_corr_gain2_mag, 1, nox_F64, 10.0);
  c->adjustChannelOffsetDependantData();
  const std::vector<int64_t> moved = snapshot();
  // The counts are whole numbers, so the ratio may miss 10 slightly through rounding.
  for (size_t i = 0; i < own.size(); ++i) EXPECT_NEAR(static_cast<double>(moved[i]) / own[i], 10.0, 1e-6) << i;
  EXPECT_NEAR(c->pellinOverloadLevel / overload, 10.0, 1e-12);
  EXPECT_DOUBLE_EQ(c->pellinZeroDriftLimit, -2e-7);
  EXPECT_EQ(c->pellinSwitchUpLevel, 0.0);   // not a Pellin sensor
  writeBool(IST_sense_corr_gain2_state, 1, false);
  c->adjustChannelOffsetDependantData();
  // Exact equality: switching the offset off must bring back the sensor's own levels with no
  // rounding left over from the move.
  EXPECT_EQ(snapshot(), own);
  EXPECT_DOUBLE_EQ(c->offsetMag, 1.0);
}

TEST_F(CwChainTest, PellinSwitchLevelsFollowTheOffsetAndTheMode) {
  // detect() puts 0 in the descriptor's last field; this test needs 4 there and so builds its own.
  const sensor_detect_t d{SENSOR_KIND_EEPROM, SENSOR_PELLIN, 0, 4};
  s = sensorInstantiate(c, &d, POS_FRONT);
  s->tables.pellin[0].switchLimit.wattsUpper = 2e-3;
  s->tables.pellin[0].switchLimit.wattsLower = 1e-3;
  s->tables.pellin[1].switchLimit.wattsUpper = 6e-3;
  s->tables.pellin[1].switchLimit.wattsLower = 5e-3;
  writeBool(IST_sense_corr_gain2_state, 1, true);
  writeState<double>(IST_sense_corr_gain2_mag, 1, nox_F64, 10.0);
  c->adjustChannelOffsetDependantData();
  // In average mode the limits come from pellin[0] and are multiplied by the offset, 2e-3 * 10 =
  // 2e-2. Nothing here sets the mode first, so the channel must already be in AVERAGE_MODE.
  EXPECT_DOUBLE_EQ(c->pellinSwitchUpLevel, 2e-2);
  EXPECT_DOUBLE_EQ(c->pellinSwitchDownLevel, 1e-2);
  writeBool(IST_sense_corr_gain2_state, 1, false);
  c->measMode = PEAK_MODE;
  c->adjustChannelOffsetDependantData();
  // Put back before the expectations because the channel is shared with later tests. The levels
  // checked next were computed in peak mode, from pellin[1] and without an offset.
  c->measMode = AVERAGE_MODE;
  EXPECT_DOUBLE_EQ(c->pellinSwitchUpLevel, 6e-3);
  EXPECT_DOUBLE_EQ(c->pellinSwitchDownLevel, 5e-3);
}

}  // namespace
