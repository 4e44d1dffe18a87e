// The W-series conversion against the simulated sensor that made the EEPROM image: the table
// built from its Linearity block, the reverse lookup, the temperature compensation and the
// cal-factor tables; the built-in analog-ID tables; the cal-factor operations' edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "src/meas/eeprom_parsers.h"
#include "src/meas/tests/sensor_record_fixture.h"

namespace {

constexpr double kTwo47 = 140737488355328.0;

std::unique_ptr<sensor> sensorFrom(const sim::WSeriesSensor& model) {
  auto s = plainSensor(model.tableFormat());
  EXPECT_EQ(parseBlock(s.get(), EEPROMP_LN_F1, 1, 1, modelBlock(model, 1)), 0);
  return s;
}

double dbmOfReverse(const sim::WSeriesSensor& model, sensor* s, double dbm) {
  const Nox_Int64 v = sensor_reverseV2P(s, dbm);
  return model.dbmForNormalised(static_cast<double>(nox_int64ToS64(v)));
}

// A damaged Linearity block whose ranges lie millions apart: the gain ratio x 64 stops at the
// largest i32.
TEST(V2pTable, GainRatioTimes64StopsAtTheLargestI32) {
  sim::WSeriesSensor model;
  std::vector<uint8_t> block = modelBlock(model, 1);
  EEPROMB_LN_F1 record{};
  ASSERT_EQ(EEPROMP_LNandMODULATIONLN_F1_reader(block.data(), static_cast<uint16_t>(block.size()), &record), 0);
  ASSERT_EQ(record.rangeCount, 2);
  const size_t last0 = static_cast<size_t>(record.range[0].first - block.data()) + 4u * (record.range[0].points - 1u);
  const size_t first1 = static_cast<size_t>(record.range[1].first - block.data());
  for (int k = 0; k < 4; ++k) {
    block[last0 + k] = 0xFF;
    block[first1 + k] = k == 3 ? 1 : 0;
  }
  auto s = plainSensor(model.tableFormat());
  parseBlock(s.get(), EEPROMP_LN_F1, 1, 1, block);
  EXPECT_GT(s->tables.wseries.gainRatio * 64.0, 2147483647.0);
  EXPECT_EQ(s->rangeGainRatio64, INT32_MAX);
}

// A damaged table whose first points lie far above the power: the lookup extrapolates in the first
// interval, and a quotient beyond 64 bits stops short of them rather than wrapping.
TEST(V2pTable, ReverseLookupOfADamagedTableStaysA64BitValue) {
  sim::WSeriesSensor model;
  auto s = sensorFrom(model);
  const int64_t before = nox_int64ToS64(sensor_reverseV2P(s.get(), -60.0));
  EXPECT_GT(before, 0);
  WSeries_V2P_area& w = s->tables.wseries;
  w.table[0][0] = 0xFFFFFFF0u;
  w.table[0][1] = 0xFFFFFFF1u;
  const int64_t v = nox_int64ToS64(sensor_reverseV2P(s.get(), -60.0));
  EXPECT_LT(v, -(int64_t{1} << 60));
  EXPECT_GT(v, INT64_MIN);
}

// Formats 6 and 7: a range-1 point that its correction factor would lift past 32 bits stops at the
// largest point; the others are corrected as usual.
TEST(V2pTable, CorrectedPointStopsAtTheLargestU32) {
  sim::WSeriesSensor model(sim::WSeriesFamily::Vesk, 6);
  std::vector<uint8_t> block = modelBlock(model, 1);
  EEPROMB_LN_F1 record{};
  ASSERT_EQ(EEPROMP_LNandMODULATIONLN_F1_reader(block.data(), static_cast<uint16_t>(block.size()), &record), 0);
  ASSERT_EQ(record.rangeCount, 2);
  const int skip = record.range[1].startPower == 4352 ? 2 : 0;
  const int i = 3;  // factor 1.00041
  ASSERT_NE(eepLinCorrFactor[0][i], 1.0);
  const size_t at = static_cast<size_t>(record.range[1].first - block.data()) + 4u * static_cast<size_t>(i + skip);
  for (int k = 0; k < 4; ++k) block[at + k] = 0xFF;
  const uint32_t next = EEPROMB_LN_F1_GetPt(&record, 1, i + skip + 1);
  auto s = plainSensor(model.tableFormat());
  parseBlock(s.get(), EEPROMP_LN_F1, 1, 1, block);
  EXPECT_EQ(correctedEepromLinData[0][1][i + skip], 0xFFFFFFFFu);
  EXPECT_EQ(correctedEepromLinData[0][1][i + skip + 1], static_cast<uint32_t>(next * eepLinCorrFactor[0][i + 1]));
}

TEST(V2pTable, ReverseLookupGivesTheModelsReading) {
  for (uint8_t format : {3, 6}) {
    SCOPED_TRACE(static_cast<int>(format));
    sim::WSeriesSensor model(sim::WSeriesFamily::Vesk, format);
    auto s = sensorFrom(model);
    const WSeries_V2P_area& w = s->tables.wseries;
    EXPECT_EQ(w.rangeCount, 2);
    EXPECT_NEAR(w.gainRatio, model.gainRatio(), 1e-3);
    EXPECT_EQ(s->rangeGainRatio64, static_cast<int32_t>(w.gainRatio * 64));
    EXPECT_NEAR(w.voltageScale * model.reading(model.fullScaleDbm(), 0), kTwo47, kTwo47 * 1e-6);
    double worst = 0, worstAt = 0;
    for (double dbm = model.lowestDbm() + 10; dbm <= model.overloadDbm() + 1e-9; dbm += 0.25) {
      const double error = std::fabs(dbmOfReverse(model, s.get(), dbm) - dbm);
      if (error > worst) {
        worst = error;
        worstAt = dbm;
      }
    }
    std::printf("format %d: worst reverse error %.4f dB at %.2f dBm\n", format, worst, worstAt);
    // Formats 6 and 7 hold at most 35 points a range: 2 dB steps, and a coarser table.
    const double bound = format == 3 ? 0.02 : 0.12;
    EXPECT_LT(worst, bound);
    // Across the switch point, on both sides.
    for (double dbm : {model.switchDbm() - 0.5, model.switchDbm(), model.switchDbm() + 0.5})
      EXPECT_NEAR(dbmOfReverse(model, s.get(), dbm), dbm, bound);
    // Entries rise.
    for (int seg = 0; seg < 5; ++seg)
      for (int k = 1; k < 65; ++k) EXPECT_LE(w.table[seg][k - 1], w.table[seg][k]);
    EXPECT_GE(w.table[4][64], 0xFFFFFF00u);
    EXPECT_EQ(nox_int64ToS64(w.thresholdVoltage[1]), nox_int64ToS64(sensor_reverseV2P(s.get(), model.gridLowDbm())));
    EXPECT_EQ(nox_int64ToS64(w.thresholdVoltage[0]), nox_int64ToS64(sensor_reverseV2P(s.get(), model.switchDbm())));
  }
}

TEST(V2pTable, AboveTheTableTheReverseLookupGivesFullScale) {
  sim::WSeriesSensor model;
  auto s = sensorFrom(model);
  EXPECT_EQ(nox_int64ToS64(sensor_reverseV2P(s.get(), model.fullScaleDbm() + 3)), int64_t{1} << 47);
}

TEST(V2pTable, FormatSixCorrectsRangeOneFromItsFirstPoint) {
  sim::WSeriesSensor model(sim::WSeriesFamily::Vesk, 6);
  auto s = sensorFrom(model);
  // Factors 0 to 2 are 1.0 (points untouched); factor 3 changes point 3 of range 1.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(correctedEepromLinData[0][1][i], eepromLinData[0][1][i]);
  EXPECT_EQ(correctedEepromLinData[0][1][3], static_cast<uint32_t>(eepromLinData[0][1][3] * 1.00041));
}

TEST(V2pTable, OneRangeUsesRangeZeroAlone) {
  Bytes b;
  b.u8(1).u16(-20 * 256);
  b.u16(-40 * 256).u16(5 * 4096).u8(5).u8(4);
  for (uint32_t v : {1000u, 10000u, 100000u, 1000000u, 10000000u}) b.u32(v);
  auto s = plainSensor(3);
  ASSERT_EQ(parseBlock(s.get(), EEPROMP_LN_F1, 1, 1, b.b), 0);
  const WSeries_V2P_area& w = s->tables.wseries;
  EXPECT_EQ(w.mergedPoints, 5u);
  EXPECT_DOUBLE_EQ(w.gainRatio, 0.0);
  // Full scale (-20 dBm) exactly at grid point 5: Vfs = X[5].
  EXPECT_DOUBLE_EQ(w.voltageScale, kTwo47 / 10000000.0);
  EXPECT_DOUBLE_EQ(w.X[6], 10000000.0 + 9000000.0);
  EXPECT_DOUBLE_EQ(w.P[0], -45.0);
}

TEST(V2pTable, EqualVoltagesGiveEntryZeroNotAnUndefinedPower) {
  double xa[4] = {1, 1, 1, 1}, ya[4] = {-10, -9, -8, -7};
  double y = 0, dy = 0;
  poly_interpolate(xa, ya, 4, 1.0, &y, &dy);   // zero denominators
  Bytes b;
  b.u8(1).u16(-20 * 256);
  b.u16(-40 * 256).u16(5 * 4096).u8(5).u8(4);
  for (uint32_t v : {5000u, 5000u, 5000u, 5000u, 10000000u}) b.u32(v);
  auto s = plainSensor(3);
  ASSERT_EQ(parseBlock(s.get(), EEPROMP_LN_F1, 1, 1, b.b), 0);
  for (int seg = 0; seg < 5; ++seg)
    for (int k = 0; k < 65; ++k) ASSERT_LE(s->tables.wseries.table[seg][k], 0xFFFFFFFFu);
  EXPECT_EQ(s->tables.wseries.table[0][0], 0u);   // a non-finite power gives entry 0
}

TEST(V2pTable, PolyInterpolateIsExactForACubic) {
  const double xa[4] = {0, 1, 2, 4};
  double ya[4];
  for (int i = 0; i < 4; ++i) ya[i] = 1 + xa[i] * (2 - xa[i] * (0.5 - 0.25 * xa[i]));
  double y = 0, dy = 0;
  poly_interpolate(xa, ya, 4, 3.0, &y, &dy);
  EXPECT_NEAR(y, 1 + 3 * (2 - 3 * (0.5 - 0.75)), 1e-4);
}

// ---- temperature compensation ----

TEST(TempComp, TheTablesGiveTheModelsTemperatureFactor) {
  for (int format : {1, 2}) {
    SCOPED_TRACE(format);
    sim::WSeriesSensor model;
    model.tempCompFormat = format;
    auto s = sensorFrom(model);
    ASSERT_EQ(parseBlock(s.get(), format == 1 ? EEPROMP_TC_F1 : EEPROMP_TC_F2, 2, static_cast<uint8_t>(format),
                         modelBlock(model, 2)),
              0);
    for (uint16_t code : {0, 9000, 30000}) {
      sensor_generateTCTable(s.get(), code, 0, s->tc.totalPolynomials - 1);
      for (int range = 0; range < (format == 1 ? 1 : 2); ++range) {
        s->tcUpperSelected = static_cast<uint8_t>(range);
        // Powers in the range's octaves: lower range below -30 dBm, upper above.
        for (double dbm : range == 0 ? std::vector<double>{-60, -45} : std::vector<double>{-5, 15}) {
          const Nox_Int64 p = sensor_dbmToCounts(s.get(), dbm);
          const double got = nox_int64ToS64(sensor_tcCorrection(s.get(), &p)) / 16384.0;
          EXPECT_NEAR(got, model.temperatureFactor(range, code), 1.5 / 16384) << code << " " << dbm;
        }
      }
    }
  }
}

TEST(TempComp, EdgesOfTheRange) {
  auto s = plainSensor(3);
  s->tc.tableCount = 1;
  s->tc.totalPolynomials = 3;
  s->tc.descriptors[0] = {20, 0, 3};
  s->tc.table[0] = 100;
  s->tc.table[1] = 200;
  s->tc.table[2] = 300;
  const Nox_Int64 negative = nox_int64FromS64(-5);
  EXPECT_EQ(nox_int64ToS64(sensor_tcCorrection(s.get(), &negative)), 100);
  const Nox_Int64 top = nox_int64FromS64(int64_t{1} << 47);
  EXPECT_EQ(nox_int64ToS64(sensor_tcCorrection(s.get(), &top)), 300);
  // Half way through the octave of bit 21 (b = 21 - first bit 20 gives row 1).
  const Nox_Int64 mid = nox_int64FromS64((int64_t{1} << 36) + (int64_t{1} << 35));
  EXPECT_EQ(nox_int64ToS64(sensor_tcCorrection(s.get(), &mid)), 250);
  // Code 0: round32 of the low word of c0 shifted by 9.
  s->tc.coefficients[0][0] = 1000;
  s->tc.coefficients[0][1] = 123456;
  s->tc.coefficients[1][0] = (int64_t{1} << 33) + 767;
  sensor_generateTCTable(s.get(), 0, 0, 1);
  EXPECT_EQ(s->tc.table[0], 2);
  EXPECT_EQ(s->tc.table[1], 1);
}

// ---- cal-factor tables ----

std::unique_ptr<sensor> withCalFactors(const sim::WSeriesSensor& model) {
  auto s = sensorFrom(model);
  EXPECT_EQ(parseBlock(s.get(), model.calFactorFormat == 1 ? EEPROMP_CF_F1 : EEPROMP_CF_F2, 3,
                       static_cast<uint8_t>(model.calFactorFormat), modelBlock(model, 3)),
            0);
  return s;
}

TEST(CalFactors, CorrectionRemovesTheModelsCalFactor) {
  sim::WSeriesSensor model;
  auto s = withCalFactors(model);
  const std::vector<uint32_t> f = model.calFrequencies();
  std::vector<uint32_t> probes = f;
  for (size_t i = 0; i + 1 < f.size(); ++i) probes.push_back((f[i] + f[i + 1]) / 2);
  double worst[2] = {0, 0};
  for (uint32_t kHz : probes) {
    s->cf.updateNeeded = 1;
    Set_TABLE_Freq(s.get(), kHz, true);
    for (int level = 0; level < 2; ++level) {
      const double dbm = model.calLevelDbm(level);
      const Nox_Int64 truth = sensor_dbmToCounts(s.get(), dbm);
      Nox_Int64 read = nox_int64FromS64(static_cast<int64_t>(nox_int64ToS64(truth) * model.calFactor(kHz, level)));
      const Nox_Int64 corrected = ApplyCorrection_CFTABLE(s.get(), &read);
      const double error = std::fabs(10 * std::log10(static_cast<double>(nox_int64ToS64(corrected)) /
                                                     static_cast<double>(nox_int64ToS64(truth))));
      const bool atPoint = std::find(f.begin(), f.end(), kHz) != f.end();
      EXPECT_LT(error, atPoint ? 0.002 : 0.02) << kHz << " kHz, level " << level;
      worst[atPoint ? 0 : 1] = std::max(worst[atPoint ? 0 : 1], error);
    }
  }
  std::printf("cal factor: worst %.5f dB at table frequencies, %.5f dB between\n", worst[0], worst[1]);
}

TEST(CalFactors, InterpolationAndFrequencyMoves) {
  EXPECT_EQ(CALFCT_Interp(1000, 2000, 10, 20, 15), 1500);
  EXPECT_EQ(CALFCT_Interp(2000, 1000, 10, 20, 15), 1500);
  EXPECT_EQ(CALFCT_Interp(1234, 999, 10, 10, 10), 1234);

  auto s = plainSensor(3);
  MakeDummy_CFTABLE(s.get());
  EXPECT_EQ(s->cf.points[0][15].frequency, 1u << 30);
  EXPECT_EQ(s->cf.points[1][0].cfA, 0);   // 65536 modulo 65536
  s->cf.updateNeeded = 0;
  s->cf.frequency = 1000;
  Set_TABLE_Freq(s.get(), 5, false);
  // Between 4 kHz (point 1) and 16 kHz (point 2): 1/12 of the way.
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(s->cf.current[t].cfA, CALFCT_Interp(61440, 57344, 4, 16, 5));
    EXPECT_EQ(s->cf.current[t].cfB, CALFCT_Interp(4096, 8192, 4, 16, 5));
  }
  // Below the first point takes the first point, above the last the last.
  Set_TABLE_Freq(s.get(), 0, false);
  EXPECT_EQ(s->cf.current[0].cfB, 0);
  s->cf.updateNeeded = 1;
  Set_TABLE_Freq(s.get(), 0xFFFFFFFFu, false);
  EXPECT_EQ(s->cf.current[0].cfB, 4096 * 15);
  // Moves that stay above the last point of both tables recompute nothing.
  s->cf.current[0].cfB = 77;
  Set_TABLE_Freq(s.get(), 0xFFFFFFF0u, false);
  EXPECT_EQ(s->cf.current[0].cfB, 77);
  Set_TABLE_Freq(s.get(), 0xFFFFFFFFu, false);
  EXPECT_EQ(s->cf.current[0].cfB, 77);
}

TEST(CalFactors, PowerAtTheLevelsUsesTheInterpolatedFactor) {
  auto s = plainSensor(3);
  CF_TABLE_t& cf = s->cf;
  cf.numTables = 1;
  cf.numPoints = 1;
  cf.tableIndex = 0;
  cf.points[0][0] = {1000, 16384, 8192};
  cf.current[0].lowPower = nox_int64FromS64(int64_t{1} << 30);
  cf.current[0].highPower = nox_int64FromS64(int64_t{1} << 40);
  UpdateCurrent_CFTABLE(s.get());
  Nox_Int64 low = cf.current[0].lowPower;
  EXPECT_EQ(nox_int64ToS64(ApplyCorrection_CFTABLE(s.get(), &low)), int64_t{1} << 30);
  Nox_Int64 high = cf.current[0].highPower;
  EXPECT_NEAR(static_cast<double>(nox_int64ToS64(ApplyCorrection_CFTABLE(s.get(), &high))),
              std::ldexp(1.0, 41), std::ldexp(1.0, 41) * 1e-4);
  Nox_Int64 above = nox_int64FromS64(int64_t{1} << 44);
  EXPECT_EQ(nox_int64ToS64(ApplyCorrection_CFTABLE(s.get(), &above)), int64_t{1} << 45);
  Nox_Int64 below = nox_int64FromS64(1000);
  EXPECT_EQ(nox_int64ToS64(ApplyCorrection_CFTABLE(s.get(), &below)), 1000);
}

TEST(CalFactors, QuiggleHasNoTableAndPellinWithoutApplyRegeneratesNothing) {
  auto q = plainSensor(5);
  EXPECT_TRUE(Set_TABLE_Freq(q.get(), 1000, true));
  auto p = plainSensor(4);
  MakeDummy_CFTABLE(p.get());
  p->tables.pellin[0].cf.updateNeeded = 1;
  EXPECT_FALSE(Set_TABLE_Freq(p.get(), 5, false));
  EXPECT_EQ(p->tables.pellin[0].cf.current[0].cfB, CALFCT_Interp(4096, 8192, 4, 16, 5));
}

// ---- built-in tables ----

TEST(AnalogTables, TellingEntriesAndContinuity) {
  struct Telling {
    const V2P_table_u32* table;
    uint32_t e[5][4];
  };
  const Telling tables[] = {
      {&A_type_V2P,
       {{4749, 9490, 14216, 288727},
        {18938, 37720, 56364, 1098373},
        {75029, 148098, 219441, 25097703},
        {289066, 559346, 835321, 222314019},
        {1098373, 9941696, 16920056, 4294967295u}}},
      {&D_type_V2P,
       {{4956, 9915, 14877, 311237},
        {19846, 39737, 59632, 1227990},
        {79523, 158369, 235499, 25097703},
        {311237, 614009, 921140, 222314019},
        {1227990, 9941696, 16920056, 4294967295u}}},
  };
  for (const Telling& t : tables) {
    const V2P_table_u32& v = *t.table;
    for (int s = 0; s < 5; ++s) {
      EXPECT_EQ(v[s][0], 0u);
      EXPECT_EQ(v[s][1], t.e[s][0]);
      EXPECT_EQ(v[s][2], t.e[s][1]);
      EXPECT_EQ(v[s][3], t.e[s][2]);
      EXPECT_EQ(v[s][64], t.e[s][3]);
      if (s < 4) {
        EXPECT_EQ(v[s][64], v[s + 1][16]);
      }
      for (int k = 1; k < 65; ++k) EXPECT_LT(v[s][k - 1], v[s][k]) << s << " " << k;
    }
  }
}

}  // namespace

// ---- Pellin and Quiggle reverse lookups ----

// Watts proportional to the detector code, `perCount` watts a code, in every segment of a range.
void fillLinear(float* range, double perCount) {
  for (int seg = 0; seg < 5; ++seg)
    for (int i = 0; i < 65; ++i)
      range[seg * 65 + i] = static_cast<float>(static_cast<double>(int64_t{i} << (2 * seg + 17)) * perCount);
}

TEST(PellinReverse, FindsTheCodeOfAPowerOnEitherRange) {
  auto s = plainSensor(4);
  float table[2][5][65];
  fillLinear(&table[0][0][0], 1e-12);
  fillLinear(&table[1][0][0], 2e-12);
  const double w = 3.5 * 131072 * 1e-12;   // half way between points 3 and 4 of segment 0
  EXPECT_NEAR(sensor_reverseV2P_Pellin(s.get(), &table[0][0][0], RANGE_LOWER, w), 458752, 1);
  // Any range but the lower one reads the upper table.
  EXPECT_NEAR(sensor_reverseV2P_Pellin(s.get(), &table[0][0][0], RANGE_UPPER, w), 229376, 1);
  EXPECT_NEAR(sensor_reverseV2P_Pellin(s.get(), &table[0][0][0], RANGE_AUTO, w), 229376, 1);
  // In segment 3: code 40 * 2^23.
  const double w3 = 40.0 * 8388608 * 1e-12;
  EXPECT_NEAR(sensor_reverseV2P_Pellin(s.get(), &table[0][0][0], RANGE_LOWER, w3), 40 * 8388608, 64);
  // Above the last point of segment 4.
  EXPECT_EQ(sensor_reverseV2P_Pellin(s.get(), &table[0][0][0], RANGE_LOWER, table[0][4][64] * 1.01), 0x7FFFFFFF);
  // The last interval of segment 4 ends at code 2^31: inside it the code interpolates, at its end
  // it is the largest code.
  const double top = 63.5 * 33554432 * 1e-12;
  EXPECT_NEAR(sensor_reverseV2P_Pellin(s.get(), &table[0][0][0], RANGE_LOWER, top), 63.5 * 33554432, 256);
  EXPECT_EQ(sensor_reverseV2P_Pellin(s.get(), &table[0][0][0], RANGE_LOWER, table[0][4][64]), 0x7FFFFFFF);
}

TEST(PellinReverse, PeakCodesOfAPowerOnBothRanges) {
  struct Case {
    const char* name;
    sensor_type_t type;
    int32_t zeroTc;      // Q31 units of the range's zero-TC value
    uint32_t zeroHigh;   // peakZero of the high-gain path, both ranges
    uint32_t zeroLow;    // and of the low-gain path
    double watts;
    int16_t a, b, c, d;
    int32_t q31a, q31b;
  };
  const double w = 3.5 * 131072 * 1e-12;
  const Case cases[] = {
      // Quiggle reads one table: the upper-range values are the lower-range ones.
      {"quiggle", SENSOR_QUIGGLE, 0, 0, 0, w, 112, 3, 112, 3, 458752, 458752},
      {"pellin", SENSOR_PELLIN, 0, 0, 0, w, 112, 3, 56, 1, 458752, 229376},
      // Zero: peakZero of the high-gain path plus the zero-TC value times the gain ratio.
      {"pellin with zero", SENSOR_PELLIN, 131072, 10 << 17, 0, w, 112 + 10 + 32, 3 + 1, 56 + 10 + 32, 1 + 1, 458752,
       229376},
      // Beyond the table: held at the top code.
      {"pellin beyond the table", SENSOR_PELLIN, 0, 0, 0, 1.0, 8191, 8191, 8191, 8191, 0x7FFFFFFF, 0x7FFFFFFF},
      // A negative code keeps its sign through the 14-bit field.
      {"negative zero", SENSOR_QUIGGLE, -100 * 131072, 0, 0, w, 112 - 3200, 3 - 100 + 1, 112 - 3200, 3 - 100 + 1,
       458752, 458752},
      // A measured zero below code 0 (the usual case) lowers every code by its own amount on its path
      // (low gain: 3.5 - 2 and 1.75 - 2 codes, cut toward zero).
      {"pellin with negative measured zeros", SENSOR_PELLIN, 0, static_cast<uint32_t>(-(40 << 17)),
       static_cast<uint32_t>(-(2 << 17)), w, 112 - 40, 1, 56 - 40, 0, 458752, 229376},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto s = plainSensor(k.type == SENSOR_PELLIN ? 4 : 5);
    s->type = k.type;
    s->peakZero[0] = s->peakZero[2] = k.zeroHigh;
    s->peakZero[1] = s->peakZero[3] = k.zeroLow;
    if (k.type == SENSOR_PELLIN) {
      fillLinear(&s->tables.pellin[1].segmented[0][0][0], 1e-12);
      fillLinear(&s->tables.pellin[1].segmented[1][0][0], 2e-12);
      s->tables.pellin[0].zeroTc[0] = s->tables.pellin[0].zeroTc[1] = k.zeroTc;
    } else {
      fillLinear(&s->tables.quiggle.table1[0][0], 1e-12);
      s->tables.quiggle.zeroTcCorrection = k.zeroTc;
    }
    int32_t qa = 0, qb = 0;
    int16_t a = 0, b = 0, c = 0, d = 0;
    sensor_getVForPowerByRange(s.get(), k.watts, 32.0f, &qa, &qb, &a, &b, &c, &d);
    EXPECT_EQ(a, k.a);
    EXPECT_EQ(b, k.b);
    EXPECT_EQ(c, k.c);
    EXPECT_EQ(d, k.d);
    EXPECT_EQ(qa, k.q31a);
    EXPECT_EQ(qb, k.q31b);
  }
}

TEST(PellinReverse, OtherFamiliesGetNoPeakCodes) {
  auto s = plainSensor(3);
  int32_t qa = -7, qb = -7;
  int16_t a = -7, b = -7, c = -7, d = -7;
  sensor_getVForPowerByRange(s.get(), 1e-6, 32.0f, &qa, &qb, &a, &b, &c, &d);
  for (int v : {qa, qb, static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c),
                static_cast<int32_t>(d)})
    EXPECT_EQ(v, -7);
}
