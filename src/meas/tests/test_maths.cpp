/*
 * Checks the fixed-point and power helpers against hand-worked values: bit search, rounding
 * shifts, interpolation, the logarithm table and its lookup, and the conversions between watts and
 * dBm. Most tests run a table of cases that includes the ends of the range, zero and negative
 * input. The 64-bit helpers work on Nox_Int64, so values are converted on the way in and out.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "src/meas/maths.h"

namespace {

// Zero gives -1. The starting step limits the answer: 8 + 4 + 2 + 1 = 15, so 74565, whose highest
// bit is 16, still gives 15.
TEST(FindHighestBit, HalvingSearchFromBothStartingSteps) {
  struct Case { uint32_t value; uint8_t step; int8_t expected; } cases[] = {
      {0, 16, -1}, {1, 16, 0}, {2, 16, 1}, {0x80000000u, 16, 31}, {0xFFFFFFFFu, 16, 31},
      {74565, 8, 15}, {0x7FFF, 8, 14}, {0x8000, 8, 15}, {0xFFFFFFFFu, 8, 15}, {0, 8, -1},
      {255, 8, 7}, {256, 8, 8}};
  for (const Case& c : cases)
    EXPECT_EQ(findHighestBit(c.value, c.step), c.expected) << c.value << " step " << int(c.step);
}

// Half the divisor is added before the shift: (-6 + 2) >> 2 = -1 and (-7 + 2) >> 2 = -2. For
// 0x7FFFFFFF with n = 31 that sum does not fit in 32 bits, and the result must still be 1.
TEST(Rounding, HalvesGoTowardsPlusInfinityForEitherSign) {
  struct Case { int32_t value; uint8_t n; int32_t expected; } cases[] = {
      {6, 2, 2}, {5, 2, 1}, {-6, 2, -1}, {-7, 2, -2}, {7, 1, 4}, {-1, 1, 0}, {-3, 1, -1},
      {0x7FFFFFFF, 31, 1}, {-0x7FFFFFFF - 1, 31, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(round32(c.value, c.n), c.expected) << c.value << " >> " << int(c.n);
    const Nox_Int64 r = round64(ltoint64(c.value), c.n);
    EXPECT_EQ(nox_int64ToS64(r), c.expected) << "64-bit " << c.value << " >> " << int(c.n);
  }
  EXPECT_EQ(nox_int64ToS64(round64(nox_int64FromS64(3ll << 40), 41)), 2);
}

// The fraction has 8 bits here, so 64 is a quarter: 2000 - 1000 / 4 = 1750. The last argument
// scales the result up, and 4 turns 1000 into 1000 << 4.
TEST(LinearInterpolation, EndsAndFallingPairs) {
  const Nox_Int64 zero = ltoint64(0);
  EXPECT_EQ(nox_int64ToS64(linear_interpolation(&zero, 1000, 2000, 8, 4)), 1000 << 4);
  const Nox_Int64 half = ltoint64(128);
  EXPECT_EQ(nox_int64ToS64(linear_interpolation(&half, 1000, 2000, 8, 0)), 1500);
  const int64_t falling = nox_int64ToS64(linear_interpolation(&half, 2000, 1000, 8, 0));
  EXPECT_EQ(falling, 1500);
  const Nox_Int64 quarter = ltoint64(64);
  EXPECT_LT(nox_int64ToS64(linear_interpolation(&quarter, 2000, 1000, 8, 0)), 2000);
  EXPECT_EQ(nox_int64ToS64(linear_interpolation(&quarter, 2000, 1000, 8, 0)), 1750);
}

TEST(LogLookup, TableValuesThePartGives) {
  const uint32_t* T = log_lookup_tablePtr();
  EXPECT_EQ(T[0], 30102u);
  EXPECT_EQ(T[1], 30018u);
  EXPECT_EQ(T[256], 12493u);
  EXPECT_EQ(T[511], 42u);
  EXPECT_EQ(T[512], 0u);
}

TEST(LogLookup, MatchesTenLogTenAcrossTheRange) {
  struct Case { uint64_t value; double expected; } cases[] = {
      {(1ull << 47) - 1, 0.0}, {1ull << 37, -30.103}, {1, -141.484}, {1ull << 46, -3.0103},
      {3, 10 * std::log10(3.0 / std::pow(2.0, 47))}, {511, 10 * std::log10(511.0 / std::pow(2.0, 47))}};
  for (const Case& c : cases) {
    const Nox_Int64 v = nox_int64FromU64(c.value);
    EXPECT_NEAR(log_lookup(&v, 0.0f), c.expected, 1.5e-3) << c.value;
  }
  // Multiplying by 7 and adding 3 covers the range in a few uneven steps. The last value is below
  // 2^50, so it cannot overflow.
  for (uint64_t v = 12345; v < (1ull << 47); v = v * 7 + 3) {
    const Nox_Int64 x = nox_int64FromU64(v);
    const double exact = 10 * std::log10(static_cast<double>(v) / std::pow(2.0, 47));
    const double got = log_lookup(&x, 0.0f);
    EXPECT_GE(got, exact - 2e-4) << v;
    EXPECT_LE(got, exact + 2e-4) << v;
  }
  const Nox_Int64 full = nox_int64FromU64(1ull << 46);
  EXPECT_NEAR(log_lookup(&full, 19.9f), 19.9 - 3.0103, 1e-3);
}

// Zero watts has no logarithm and gives the floor of -270 dBm. A negative power is converted by
// its magnitude.
TEST(PowerConversions, WattsAndDbm) {
  EXPECT_DOUBLE_EQ(cvtWattsToDbm(0.001), 0.0);
  EXPECT_DOUBLE_EQ(cvtWattsToDbm(0.0), -270.0);
  EXPECT_DOUBLE_EQ(cvtWattsToDbm(-0.001), 0.0);
  EXPECT_DOUBLE_EQ(cvtDbmToWatts(30.0), 1.0);
  EXPECT_NEAR(cvtDbmToWatts(cvtWattsToDbm(2.5e-7)), 2.5e-7, 1e-19);
}

// Watts divide the span linearly; the logarithmic units store dB per division as watts.
TEST(PowerConversions, TraceYScalePerDivision) {
  EXPECT_DOUBLE_EQ(traceYScaleDiv(0, 1e-3, 0.0), 1e-4);
  EXPECT_DOUBLE_EQ(traceYScaleDiv(0, 2e-3, 1e-3), 1e-4);
  for (int unit : {1, 2}) {
    EXPECT_NEAR(cvtWattsToDbm(traceYScaleDiv(unit, 1e-3, 1e-8)), 5.0, 1e-12) << unit;  // 0 .. -50 dBm
    EXPECT_NEAR(cvtWattsToDbm(traceYScaleDiv(unit, 1.0, 1e-3)), 3.0, 1e-12) << unit;  // 30 .. 0 dBm
  }
}

// 3, 6 and 12 lie midway between two powers and go down, while 13 goes up to 16. Zero and negative
// numbers give 1.
TEST(NearestPowerOfTwo, HalvesGiveTheLowerPower) {
  struct Case { int32_t n; uint32_t expected; } cases[] = {
      {3, 2}, {4, 4}, {7, 8}, {0, 1}, {-5, 1}, {1, 1}, {2, 2}, {6, 4}, {12, 8}, {13, 16},
      {1000, 1024}, {0x7FFFFFFF, 0x80000000u}};
  for (const Case& c : cases) EXPECT_EQ(nearestPowerOfTwo(c.n), c.expected) << c.n;
}

}  // namespace
