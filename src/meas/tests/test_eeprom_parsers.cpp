// The sensor EEPROM block parsers: layouts, refusals and the bounds of every record they fill.
#include <gtest/gtest.h>

#include <cmath>

#include "src/meas/eeprom_parsers.h"
#include "src/meas/tests/sensor_record_fixture.h"

namespace {

// A five-coefficient polynomial whose constant term tags it.
void poly(Bytes& b, int tag) {
  // Twenty bytes in all: the tag in the first u32, then four zero coefficients. A test finds where
  // a polynomial ended up by reading element 0 of a stored row.
  b.u32(tag);
  for (int j = 1; j < 5; ++j) b.u32(0);
}

// The fields take 16 + 10 + 8 + 8 + 1 + 1 + 16 = 60 bytes. Model, date and tracking fill their
// width without a NUL, so the record must add its own terminator, or EXPECT_STREQ would read on
// into the next field.
TEST(EepromParsers, HeaderFieldsAreCutAtTheirWidth) {
  auto s = plainSensor(3);
  Bytes b;
  for (char c : std::string("ABCDEFGHIJKLMNOP")) b.u8(c);   // 16 characters, no NUL
  // The explicit length keeps the trailing NULs. Built from the bare literal, the string would
  // stop at seven characters and shift the fields behind it.
  for (char c : std::string("SN12345\0\0\0", 10)) b.u8(c);
  for (char c : std::string("20260101")) b.u8(c);
  for (char c : std::string("LAB\0\0\0\0\0", 8)) b.u8(c);
  b.u8(4).u8(3);
  for (char c : std::string("TRACKING-NUMBER1")) b.u8(c);
  ASSERT_EQ(b.b.size(), 60u);
  EXPECT_EQ(parseBlock(s.get(), EEPROMP_HD_F1, 4, 1, b.b), 0);
  EXPECT_STREQ(s->identity.model, "ABCDEFGHIJKLMNOP");
  EXPECT_STREQ(s->identity.serial, "SN12345");
  EXPECT_STREQ(s->identity.date, "20260101");
  EXPECT_STREQ(s->identity.place, "LAB");
  EXPECT_EQ(s->identity.revisionMajor, 4);
  EXPECT_EQ(s->identity.revisionMinor, 3);
  EXPECT_STREQ(s->identity.tracking, "TRACKING-NUMBER1");
  // The optional last argument passes a shorter length than the vector holds. With one byte of the
  // 60 missing, the block must be refused.
  EXPECT_NE(parseBlock(s.get(), EEPROMP_HD_F1, 4, 1, b.b, 59), 0);
}

// The block holds a count and then that many polynomials, and the last one becomes row 0: tags
// 100, 101, 102 are stored as 102, 101, 100. A single descriptor covers the three rows, and its
// first bit is 33 - 3 = 30.
TEST(EepromParsers, TempCompFormatOneStoresPolynomialsInReverse) {
  auto s = plainSensor(3);
  Bytes b;
  b.u8(3);
  for (int i = 0; i < 3; ++i) poly(b, 100 + i);
  // A leftover value. This format carries no zero polynomials, yet the parse must set two of them
  // to 0 so that nothing from an earlier sensor remains.
  s->tc.zeroCoefficients[0][0] = 7;
  ASSERT_EQ(parseBlock(s.get(), EEPROMP_TC_F1, 2, 1, b.b), 0);
  EXPECT_EQ(s->tc.coefficients[0][0], 102);
  EXPECT_EQ(s->tc.coefficients[1][0], 101);
  EXPECT_EQ(s->tc.coefficients[2][0], 100);
  EXPECT_EQ(s->tc.descriptors[0].firstBit, 30);
  EXPECT_EQ(s->tc.descriptors[0].firstRow, 0);
  EXPECT_EQ(s->tc.descriptors[0].rows, 3);
  EXPECT_EQ(s->tc.zeroCount, 2);
  EXPECT_EQ(s->tc.zeroCoefficients[0][0], 0);
  // The block just accepted is refused for table format 4, so the refusal comes from the sensor
  // and not from the bytes.
  auto pellin = plainSensor(4);
  EXPECT_NE(parseBlock(pellin.get(), EEPROMP_TC_F1, 2, 1, b.b), 0);
}

// Both the tables and the rows inside them are reversed. The second table of the block (5 rows,
// tags 100 to 104) becomes descriptor 0 with rows 0 to 4, and the first (10 rows) becomes
// descriptor 1 from row 5. The bits end at 33: 23 + 10 = 33 for descriptor 1, and 18 + 5 = 23 for
// descriptor 0. Row 0 therefore holds tag 104 and row 5 holds tag 9.
TEST(EepromParsers, TempCompFormatTwoFillsDescriptorsFromTheLastTable) {
  auto s = plainSensor(3);
  Bytes b;
  b.u8(2).u8(0).u8(10);
  for (int i = 0; i < 10; ++i) poly(b, i);
  b.u8(10).u8(5);
  for (int i = 0; i < 5; ++i) poly(b, 100 + i);
  b.u8(1);
  poly(b, 77);
  ASSERT_EQ(parseBlock(s.get(), EEPROMP_TC_F2, 2, 2, b.b), 0);
  EXPECT_EQ(s->tc.descriptors[0].firstBit, 18);
  EXPECT_EQ(s->tc.descriptors[0].firstRow, 0);
  EXPECT_EQ(s->tc.descriptors[0].rows, 5);
  EXPECT_EQ(s->tc.descriptors[1].firstBit, 23);
  EXPECT_EQ(s->tc.descriptors[1].firstRow, 5);
  EXPECT_EQ(s->tc.descriptors[1].rows, 10);
  EXPECT_EQ(s->tc.coefficients[0][0], 104);
  EXPECT_EQ(s->tc.coefficients[5][0], 9);
  EXPECT_EQ(s->tc.zeroCount, 1);
  EXPECT_EQ(s->tc.zeroCoefficients[0][0], 77);
  EXPECT_EQ(s->tc.zeroCoefficients[1][0], 0);
}

// Each case goes past one limit while its block still holds the data it announces, so a short
// block is not the reason for the refusal. In the third case both tables are below 33 rows, and
// only their sum, 20 + 13 = 33, is too large.
TEST(EepromParsers, TempCompRefusals) {
  struct Case {
    const char* name;
    int tables;
    int n[3];
    int zero;
  };
  const Case cases[] = {
      {"three tables", 3, {4, 4, 4}, 0},
      {"a table of 33", 1, {33, 0, 0}, 0},
      {"33 rows in all", 2, {20, 13, 0}, 0},
      {"three zero-TC polynomials", 1, {4, 0, 0}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = plainSensor(3);
    Bytes b;
    b.u8(c.tables);
    for (int t = 0; t < c.tables; ++t) {
      b.u8(0).u8(c.n[t]);
      for (int i = 0; i < c.n[t]; ++i) poly(b, i);
    }
    b.u8(c.zero);
    for (int i = 0; i < c.zero; ++i) poly(b, i);
    EXPECT_NE(parseBlock(s.get(), EEPROMP_TC_F2, 2, 2, b.b), 0);
  }
  // Format 1 has the same limit of rows: 33 polynomials are refused there too.
  auto s = plainSensor(3);
  Bytes f1;
  f1.u8(33);
  for (int i = 0; i < 33; ++i) poly(f1, i);
  EXPECT_NE(parseBlock(s.get(), EEPROMP_TC_F1, 2, 1, f1.b), 0);
}

TEST(EepromParsers, TempCompFormatThreeNeedsTheLinearityRangeCount) {
  auto s = plainSensor(4);
  // This format gives no row count of its own. It takes the number of tables from rangeCount and
  // the rows from the points of each range, so the linearity data must be in the record first. Two
  // ranges of four points need 2 x 3 = 6 polynomials.
  s->tables.pellin[0].rangeCount = 2;
  s->tables.pellin[0].no_of_array_points[0] = 4;
  s->tables.pellin[0].no_of_array_points[1] = 4;
  Bytes one;
  one.u8(1);
  for (int i = 0; i < 3; ++i) poly(one, i);
  one.u8(1);
  poly(one, 9);
  // One table for a sensor with two ranges is refused, although the block is complete for the
  // single table it announces.
  EXPECT_NE(parseBlock(s.get(), EEPROMP_TC_F3, 2, 3, one.b), 0);
  Bytes two;
  two.u8(2);
  for (int i = 0; i < 6; ++i) poly(two, 10 + i);
  two.u8(2);
  poly(two, 50);
  poly(two, 51);
  ASSERT_EQ(parseBlock(s.get(), EEPROMP_TC_F3, 2, 3, two.b), 0);
  // Table 0 belongs to range 1, points 3 down to 1; point 0 copies point 1.
  EXPECT_EQ(s->tables.pellin[0].tcCoefficients[1][3][0], 10);
  EXPECT_EQ(s->tables.pellin[0].tcCoefficients[1][1][0], 12);
  EXPECT_EQ(s->tables.pellin[0].tcCoefficients[1][0][0], 12);
  // The zero polynomials follow the same reversed order as the tables: the first one in the block,
  // 50, goes to range 1 and the second, 51, to range 0.
  EXPECT_EQ(s->tables.pellin[0].zeroTcCoefficients[1][0], 50);
  EXPECT_EQ(s->tables.pellin[0].zeroTcCoefficients[0][0], 51);
  auto w = plainSensor(3);
  EXPECT_NE(parseBlock(w.get(), EEPROMP_TC_F3, 2, 3, two.b), 0);
}

// A nine-byte header and n points. The last header field, 8, is the size of a point in bytes: a
// u32 frequency and two u16 factors. The two leading levels are in 1/256 dB, so -30 dBm is written
// as -7680.
Bytes cfFormat1(int n) {
  Bytes b;
  b.u16(-30 * 256).u16(10 * 256).u16(n).u8(0).u16(8);
  for (int i = 0; i < n; ++i) b.u32(1000 * (i + 1)).u16(16000).u16(15000);
  return b;
}

TEST(EepromParsers, CalFactorTables) {
  auto s = plainSensor(3);
  const Bytes good = cfFormat1(3);
  ASSERT_EQ(parseBlock(s.get(), EEPROMP_CF_F1, 3, 1, good.b), 0);
  EXPECT_EQ(s->cf.numTables, 1);
  EXPECT_EQ(s->cf.numPoints, 3);
  EXPECT_EQ(s->cf.points[0][2].frequency, 3000u);
  EXPECT_EQ(s->cf.points[0][2].cfB, 15000);
  // The expected value comes from the same conversion the rest of the code uses, so this line
  // checks which level is stored and its 1/256 dB scale, not the conversion itself.
  EXPECT_EQ(nox_int64ToS64(s->cf.current[0].lowPower), nox_int64ToS64(sensor_dbmToCounts(s.get(), -30.0)));
  // 501 points with all their data present: the count alone is out of range.
  EXPECT_NE(parseBlock(s.get(), EEPROMP_CF_F1, 3, 1, cfFormat1(501).b), 0);
  EXPECT_NE(parseBlock(s.get(), EEPROMP_CF_F1, 3, 1, good.b, static_cast<int>(good.b.size()) - 1), 0);
  auto pellin = plainSensor(4);
  EXPECT_NE(parseBlock(pellin.get(), EEPROMP_CF_F1, 3, 1, good.b), 0);

  Bytes three;
  const int n = 4;
  // Format 3 puts one six-byte header before both tables, and a point is only 6 bytes, with one
  // factor. The block is 6 + 2 x 4 x 6 = 54 bytes long.
  three.u8(2).u16(n).u8(0).u16(6);
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < n; ++i) three.u32(100 * (i + 1)).u16(16384 - t);
  ASSERT_EQ(three.b.size(), 6u + 12 * n);
  EXPECT_EQ(parseBlock(pellin.get(), EEPROMP_CF_F3, 3, 3, three.b), 0);
  EXPECT_EQ(pellin->tables.pellin[0].cf.points[1][3].cfB, 16383);
  // Ten bytes less leaves 44. The first table ends at byte 30, so the cut falls inside the second
  // one and must still be noticed.
  EXPECT_NE(parseBlock(pellin.get(), EEPROMP_CF_F3, 3, 3, three.b, static_cast<int>(three.b.size()) - 10), 0);
  EXPECT_NE(parseBlock(s.get(), EEPROMP_CF_F3, 3, 3, three.b), 0);

  Bytes f2;
  f2.u8(3).u16(1).u8(0).u16(8);
  EXPECT_NE(parseBlock(s.get(), EEPROMP_CF_F2, 3, 2, f2.b), 0);
}

TEST(EepromParsers, FdlcLimitsStoreNothingWhenRefused) {
  auto s = plainSensor(4);
  Format4_V2P_table& t = s->tables.pellin[0];
  t.rangeCount = 1;
  t.no_of_array_points[0] = 3;
  // A marker value. It must still be 5 after the refused block, which shows that the count is not
  // stored before the limits have been checked.
  t.fdlc.tableCount = 5;
  Bytes eleven;
  eleven.u8(11);
  for (int k = 0; k < 11; ++k) eleven.u32(k).u16(1).u16(2);
  EXPECT_NE(parseBlock(s.get(), EEPROMP_CWFDLC_F1, 14, 1, eleven.b), 0);
  EXPECT_EQ(t.fdlc.tableCount, 5);
  Bytes one;
  // One table holds a frequency and two values for a range of three points. They land at indexes 0
  // and 2, not side by side.
  one.u8(1).u32(5000).u16(1001).u16(1002);
  ASSERT_EQ(parseBlock(s.get(), EEPROMP_CWFDLC_F1, 14, 1, one.b), 0);
  EXPECT_EQ(t.fdlc.tableCount, 1);
  EXPECT_EQ(t.fdlc.tables[0].values[0][0], 1001);
  EXPECT_EQ(t.fdlc.tables[0].values[0][2], 1002);
  auto w = plainSensor(3);
  EXPECT_NE(parseBlock(w.get(), EEPROMP_CWFDLC_F1, 14, 1, one.b), 0);
}

// Builds a block of one or two range records. Levels are in 1/256 and the step in 1/4096, hence
// the division by 16 when the second range is made to start on the last point of the first. With
// 61 points from -70 and a step of 1, that is -70 + 60 = -10.
Bytes linearity(int ranges, int n0, int n1, int width, int header = 20 * 256, int step = 4096) {
  Bytes b;
  b.u8(ranges).u16(header);
  b.u16(-70 * 256).u16(step).u8(n0).u8(width);
  // A point is a u32 padded up to the width. The test on width keeps the fill count from going
  // negative for widths below 4.
  for (int i = 0; i < n0; ++i) b.u32(1000 * (i + 1)).fill(width - 4 > 0 ? width - 4 : 0);
  if (ranges >= 2) {
    b.u16(-70 * 256 + (n0 - 1) * step / 16).u16(step).u8(n1).u8(width);
    for (int i = 0; i < n1; ++i) b.u32(1000 * (i + 1)).fill(width - 4 > 0 ? width - 4 : 0);
  }
  return b;
}

// The two ranges share one point, so the merged count is n0 + n1 - 1: 61 + 31 - 1 = 91 is accepted
// and 100 + 29 - 1 = 128 is refused. Format 6 is limited per range instead, with 35 points
// accepted and 36 refused.
TEST(EepromParsers, LinearityBeyondTheAxesIsRefused) {
  struct Case {
    const char* name;
    uint8_t tableFormat;
    Bytes block;
    bool accepted;
  };
  const Case cases[] = {
      {"91 merged points", 3, linearity(2, 61, 31, 4), true},
      {"three ranges", 3, linearity(3, 61, 31, 4), false},
      {"points 5 bytes wide", 3, linearity(2, 61, 31, 5), false},
      {"128 merged points", 3, linearity(2, 100, 29, 4), false},
      {"full scale above the axis", 3, linearity(2, 61, 31, 4, 22 * 256), false},
      {"35 points per range in format 6", 6, linearity(2, 35, 35, 4, 20 * 256, 2 * 4096), true},
      {"36 points in format 6", 6, linearity(2, 36, 10, 4, 20 * 256, 2 * 4096), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = plainSensor(c.tableFormat);
    EXPECT_EQ(parseBlock(s.get(), EEPROMP_LN_F1, 1, 1, c.block.b) == 0, c.accepted);
  }
  auto s = plainSensor(3);
  const Bytes good = linearity(2, 61, 31, 4);
  EXPECT_NE(parseBlock(s.get(), EEPROMP_LN_F1, 1, 1, good.b, static_cast<int>(good.b.size()) - 1), 0);
}

TEST(EepromParsers, MiscFormats) {
  sim::WSeriesSensor model(sim::WSeriesFamily::Vesk, 1);
  model.miscFormat = 1;
  auto s = plainSensor(1);
  // Values set beforehand to show what format 1 does with them: the overload level must survive
  // the parse, the cal reading flag must be cleared, and zeroLower must not be taken in place of
  // the detector value.
  s->misc.overloadLevel = 22 * 256;
  s->misc.cwCalReadingPresent = 1;
  s->zeroLevelDetector = nox_int64FromS64(22655369607374LL);
  s->zeroLower = 4321;
  const std::vector<uint8_t> f1 = modelBlock(model, 5);
  ASSERT_EQ(f1.size(), 19u);
  ASSERT_EQ(parseBlock(s.get(), EEPROMP_MS_F1, 5, 1, f1), 0);
  EXPECT_EQ(s->misc.overloadLevel, 22 * 256);
  // Format 1 holds no cal reading: the lower-range calibration takes the zero level's detector value.
  EXPECT_EQ(s->misc.cwCalReadingPresent, 0);
  EXPECT_EQ(nox_int64ToS64(s->misc.cwCalReading64), 22655369607374LL);
  EXPECT_FLOAT_EQ(s->misc.cwSwitchPoint, -10.0f);
  EXPECT_FLOAT_EQ(s->misc.cwHysteresis, 0.5f);
  EXPECT_DOUBLE_EQ(s->calLimitHigh[1], 12.04);

  sim::WSeriesSensor m2;
  m2.miscFormat = 2;
  auto s2 = plainSensor(3);
  ASSERT_EQ(parseBlock(s2.get(), EEPROMP_MS_F2, 5, 2, modelBlock(m2, 5)), 0);
  EXPECT_DOUBLE_EQ(s2->calLimitHigh[0], 12.04);
  EXPECT_DOUBLE_EQ(s2->calLimitLow[1], 0.0001);
  EXPECT_EQ(s2->misc.overloadLevel, 20 * 256);
  EXPECT_EQ(s2->misc.spikeLevelOther, 35);

  Bytes f3;
  f3.b = modelBlock(sim::WSeriesSensor(), 5);
  ASSERT_EQ(f3.b.size(), 47u);
  // Bytes 31 and 32 hold the type offset in 1/256 dB, high byte first. 768 is 3 dB, a ratio of
  // 10^0.3 = 1.99526, and 16 times that is 31.92, stored as 31.
  f3.b[31] = 768 >> 8;
  f3.b[32] = 768 & 0xFF;
  auto s3 = plainSensor(3);
  ASSERT_EQ(parseBlock(s3.get(), EEPROMP_MS_F3, 5, 3, f3.b), 0);
  EXPECT_NEAR(s3->misc.typeOffsetRatio, 1.99526, 1e-5);
  EXPECT_EQ(s3->misc.typeOffsetRatio16, 31);
  EXPECT_EQ(s3->calShift[0], 5);
  EXPECT_DOUBLE_EQ(s3->misc.stepDetectLevel[0], -60.0);
  EXPECT_DOUBLE_EQ(s3->misc.zeroCheckCoefficient, 1000 * -5e-11);
  EXPECT_EQ(s3->misc.wholeDbLevel, 3);
  EXPECT_NE(parseBlock(s3.get(), EEPROMP_MS_F3, 5, 3, f3.b, 46), 0);

  // The ratio x 16 is truncated up to the largest u16 and stops there.
  struct Case {
    int offset;  // 1/256 dB
    int ratio16;
  };
  // 36 dB gives 3981.07 x 16 = 63697.1, which still fits, while 37 dB gives about 80190 and is
  // held at 65535. 0xFFFF must be read as unsigned, almost 256 dB; read as -1/256 dB it would give
  // 15.
  for (const Case& c : {Case{0, 16}, Case{36 * 256, 63697}, Case{37 * 256, 65535}, Case{0xFFFF, 65535}}) {
    f3.b[31] = static_cast<uint8_t>(c.offset >> 8);
    f3.b[32] = static_cast<uint8_t>(c.offset & 0xFF);
    auto s4 = plainSensor(3);
    ASSERT_EQ(parseBlock(s4.get(), EEPROMP_MS_F3, 5, 3, f3.b), 0);
    EXPECT_EQ(s4->misc.typeOffsetRatio16, c.ratio16) << c.offset;
  }
}

// Two sets, each with n break levels and n + 1 rows of four lengths. zeroAt counts the lengths
// through both sets and replaces one of them with 0. The values 100 * set + row + 1 show which set
// and row a stored length came from.
Bytes autoFilter(int n, int zeroAt = -1) {
  Bytes b;
  b.u8(n);
  int index = 0;
  for (int set = 0; set < 2; ++set) {
    for (int i = 0; i < n; ++i) b.u16((-60 + i + 20 * set) * 256);
    for (int e = 0; e <= n; ++e)
      for (int k = 0; k < 4; ++k) b.u16(index++ == zeroAt ? 0 : 100 * set + e + 1);
  }
  return b;
}

TEST(EepromParsers, AutoFilter) {
  auto s = plainSensor(3);
  const Bytes ten = autoFilter(10);
  ASSERT_EQ(ten.b.size(), 1u + 2 * (2 * 10 + 8 * 11));
  ASSERT_EQ(parseBlock(s.get(), EEPROMP_AF_F1, 8, 1, ten.b), 0);
  EXPECT_EQ(s->autoFilter.present, 1);
  EXPECT_EQ(s->autoFilter.breakCount[0], 10);
  // Record set 0 is the block's set B.
  EXPECT_DOUBLE_EQ(s->autoFilter.breaks[0][0], -40.0);
  EXPECT_DOUBLE_EQ(s->autoFilter.breaks[1][0], -60.0);
  EXPECT_EQ(s->autoFilter.lengths[0][10][3], 111);
  EXPECT_EQ(s->autoFilter.lengths[1][10][3], 11);

  auto t = plainSensor(3);
  // The first set has 5 x 4 = 20 lengths, so index 23 is the fourth length of the second set's
  // first row. By then a complete set has gone by, and still nothing of it may stay in the record.
  EXPECT_NE(parseBlock(t.get(), EEPROMP_AF_F1, 8, 1, autoFilter(4, 4 * 5 + 3).b), 0);   // in set B
  EXPECT_EQ(t->autoFilter.present, 0);
  EXPECT_EQ(t->autoFilter.breakCount[0], 0);
  EXPECT_NE(parseBlock(t.get(), EEPROMP_AF_F1, 8, 1, autoFilter(11).b), 0);
}

TEST(EepromParsers, BasicParamsVideoBandwidthAndBandwidth) {
  auto s = plainSensor(3);
  ASSERT_EQ(parseBlock(s.get(), EEPROMP_BASICPARAMS_F2, 6, 2, modelBlock(sim::WSeriesSensor(), 6)), 0);
  EXPECT_EQ(s->basicParamsPresent, 1);
  EXPECT_DOUBLE_EQ(s->basicParams[0], -60.0);
  EXPECT_DOUBLE_EQ(s->basicParams[5], 18e9);
  // Format 1 is accepted even with no data, and its effect is to withdraw the parameters that
  // format 2 stored.
  EXPECT_EQ(parseBlock(s.get(), EEPROMP_BASICPARAMS_F1, 6, 1, {}), 0);
  EXPECT_EQ(s->basicParamsPresent, 0);

  Bytes vbw;
  vbw.u32(1000000).u16(2);
  // Each of the two sets lists its two magnitudes and then its two phases. A magnitude is in units
  // of 1/8192 and a phase in 1/64, so 4096 reads 0.5 and 128 reads 2.0.
  for (int r = 0; r < 2; ++r) vbw.u16(8192).u16(4096).u16(64).u16(128);
  ASSERT_EQ(parseBlock(s.get(), EEPROMP_VIDEOBANDWIDTH_F1, 13, 1, vbw.b), 0);
  EXPECT_FLOAT_EQ(s->videoResponse.magnitude[1][1], 0.5f);
  EXPECT_FLOAT_EQ(s->videoResponse.phase[0][1], 2.0f);
  Bytes tooMany;
  // 33 points at 8 bytes each are all supplied, so it is the count that is refused and not the
  // length.
  tooMany.u32(1).u16(33).fill(8 * 33);
  EXPECT_NE(parseBlock(s.get(), EEPROMP_VIDEOBANDWIDTH_F1, 13, 1, tooMany.b), 0);

  Bytes bw;
  bw.u8(9);
  for (int f = 0; f < 3; ++f) {
    bw.u16(2).u16(f);
    bw.u32(-5).u32(f);
  }
  ASSERT_EQ(parseBlock(s.get(), EEPROMP_BANDWIDTH_F1, 12, 1, bw.b), 0);
  EXPECT_EQ(s->bandwidth.header, 9u);
  EXPECT_EQ(s->bandwidth.filters[2].coefficients[0], -5);
  Bytes wide;
  // The 151 coefficients are present, and the last 8 bytes form two empty filters of 4 bytes each,
  // which leaves the count as the reason for the refusal.
  wide.u8(1).u16(151).u16(0).fill(151 * 4).fill(8);
  EXPECT_NE(parseBlock(s.get(), EEPROMP_BANDWIDTH_F1, 12, 1, wide.b), 0);
}

TEST(EepromParsers, TensorSplineAndDcData) {
  auto s = plainSensor(5);
  Bytes b;
  // After the first byte come three coefficient counts and three orders, one pair per axis. An
  // axis has count + order knots: 2 + 2 = 4 for level and 1 + 1 = 2 for the other two. The
  // coefficients number 2 x 1 x 1 = 2.
  b.u8(1).u8(2).u8(1).u8(1).u8(2).u8(1).u8(1);
  for (int i = 0; i < 4; ++i) b.u16(64 * i);
  b.u16(16384).u16(8192);
  b.u32(1000).u32(2000);
  // Coefficients are signed 24-bit numbers, high byte first, in units of 1/8192: 0x800000 is
  // -8388608 / 8192 = -1024, and 0x7FFFFF is just under 1024.
  b.u8(0x80).u8(0).u8(0).u8(0x7F).u8(0xFF).u8(0xFF);
  ASSERT_EQ(parseBlock(s.get(), EEPROMP_3DSPLINE_F1, 16, 1, b.b), 0);
  const Spline3D_table& t = s->tables.quiggle.spline;
  EXPECT_FLOAT_EQ(t.levelKnots[3], 3.0f);
  EXPECT_FLOAT_EQ(t.temperatureKnots[1], 0.5f);
  EXPECT_FLOAT_EQ(t.frequencyKnots[1], 2e6f);
  EXPECT_FLOAT_EQ(t.c[0][0][0], -1024.0f);
  EXPECT_NEAR(t.c[1][0][0], 1023.999878, 1e-4);
  EXPECT_NE(parseBlock(s.get(), EEPROMP_3DSPLINE_F1, 16, 1, b.b, static_cast<int>(b.b.size()) - 1), 0);

  struct Sizes {
    int n, k;
  };
  for (const Sizes z : {Sizes{31, 2}, Sizes{4, 7}}) {
    Bytes big;
    big.u8(1).u8(z.n).u8(1).u8(1).u8(z.k).u8(1).u8(1).fill(8192);
    EXPECT_NE(parseBlock(s.get(), EEPROMP_3DSPLINE_F1, 16, 1, big.b), 0) << z.n << " " << z.k;
  }
  auto w = plainSensor(3);
  EXPECT_NE(parseBlock(w.get(), EEPROMP_3DSPLINE_F1, 16, 1, b.b), 0);

  Bytes dc;
  for (int i = 0; i < 28; ++i) dc.u32(1 << 23);
  ASSERT_EQ(parseBlock(s.get(), EEPROMP_DC_DATA_F1, 17, 1, dc.b), 0);
  EXPECT_FLOAT_EQ(s->tables.quiggle.dcData[0][0], 1.0f);
  EXPECT_FLOAT_EQ(s->tables.quiggle.dcData[6][3], 4.0f);
  // 80 bytes are 20 words, or five rows of four. Rows 5 and 6 still hold values from the full
  // block parsed before, so reading 0 there shows that a short block clears what it does not fill.
  ASSERT_EQ(parseBlock(s.get(), EEPROMP_DC_DATA_F1, 17, 1, dc.b, 80), 0);
  EXPECT_FLOAT_EQ(s->tables.quiggle.dcData[4][3], 1.0f);
  EXPECT_FLOAT_EQ(s->tables.quiggle.dcData[5][0], 0.0f);
  EXPECT_FLOAT_EQ(s->tables.quiggle.dcData[6][3], 0.0f);
}

}  // namespace
