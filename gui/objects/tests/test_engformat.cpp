// Engineering notation: prefixes across the whole table, unscaled ends, decibel units, clamped
// widths and cut texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui/objects/engformat.h"

namespace {

struct EngCase {
  double value;
  const char* unit;
  int width;
  int precision;
  const char* expected;
};

std::string engUnits(double value, const char* unit, int width, int precision) {
  char result[kObjTextSize];
  std::memset(result, 'x', sizeof result);
  formatEngUnits(result, value, unit, width, precision);
  return result;
}

class EngUnits : public ::testing::TestWithParam<EngCase> {};

TEST_P(EngUnits, FormatsValueWithPrefixAndUnit) {
  const EngCase& c = GetParam();
  EXPECT_EQ(engUnits(c.value, c.unit, c.width, c.precision), c.expected)
      << c.value << " " << c.unit;
}

INSTANTIATE_TEST_SUITE_P(
    Table, EngUnits,
    ::testing::Values(
        EngCase{0.001234, "W", 12, 5, "      1.2340 mW"},
        EngCase{-0.25, "s", 12, 5, "     -250.00 ms"},
        EngCase{0.5, "V", 12, 5, "      500.00 mV"},
        EngCase{1.0, "V", 12, 5, "      1.0000 V"},
        EngCase{0.0, "W", 12, 5, "      0.0000 W"},
        EngCase{1000.0, "Hz", 12, 5, "      1.0000 kHz"},
        EngCase{999.9999, "Hz", 12, 5, "      1000.0 Hz"},
        EngCase{123456.0, "Hz", 12, 5, "      123.46 kHz"},
        EngCase{-1234567.0, "Hz", 12, 5, "     -1.2346 MHz"},
        EngCase{1.5e9, "Hz", 12, 5, "      1.5000 GHz"},
        EngCase{2e15, "W", 12, 5, "      2.0000 EXW"},
        EngCase{1e18, "W", 12, 5, "      1000.0 EXW"},
        EngCase{9.91e37, "W", 12, 5, "  9.9100e+37 W"},
        EngCase{5e-18, "W", 12, 5, "      5.0000 aW"},
        EngCase{1e-19, "W", 12, 5, "  1.0000e-19 W"},
        EngCase{-20.0, "dBm", 12, 5, "         -20 dBm"},
        EngCase{3.3, "dB", 12, 5, "         3.3 dB"},
        EngCase{2.5e-6, "s", 12, 5, "      2.5000 \xEDs"},
        EngCase{0.0015, "A", 8, 3, "    1.50 mA"},
        EngCase{47.0, "dBm", 8, 3, "      47 dBm"},
        // Decibel detection looks at both of the first two characters, in either case.
        EngCase{3.3, "DB", 12, 5, "         3.3 DB"},
        EngCase{3300.0, "d", 12, 5, "      3.3000 kd"},
        EngCase{3300.0, "dx", 12, 5, "      3.3000 kdx"},
        // The remaining prefixes of the table.
        EngCase{4.2e-15, "W", 12, 5, "      4.2000 fW"},
        EngCase{4.2e-12, "W", 12, 5, "      4.2000 pW"},
        EngCase{4.2e-9, "W", 12, 5, "      4.2000 nW"},
        EngCase{4.2e12, "Hz", 12, 5, "      4.2000 THz"}));

TEST(EngFormat, WritesNumberAndPrefixSeparately) {
  char number[kEngTextSize];
  char prefix[kEngTextSize];
  formatEng(number, prefix, 2.5e-6, 12, 5);
  EXPECT_STREQ(number, "      2.5000");
  EXPECT_STREQ(prefix, "\xED");
  EXPECT_EQ(std::strlen(prefix), 1u) << "micro is one byte";
  formatEng(number, prefix, 1.0, 12, 5);
  EXPECT_STREQ(prefix, "");
}

TEST(EngFormat, MagnitudeIsTheValueOrItsNegation) {
  EXPECT_EQ(eng::fabs(2.5), 2.5);
  EXPECT_EQ(eng::fabs(-2.5), 2.5);
  EXPECT_EQ(eng::fabs(0.0), 0.0);
}

TEST(EngFormat, OutOfRangeWidthAndPrecisionAreClamped) {
  // Precision above 17 acts as 17, a negative width as 0.
  EXPECT_EQ(engUnits(1.5, "V", -5, 3), "1.50 V");
  EXPECT_EQ(engUnits(-20.0, "dBm", 4, 1000), engUnits(-20.0, "dBm", 4, eng::kMaxPrecision));
  EXPECT_EQ(engUnits(-20.0, "dBm", -1, -1), engUnits(-20.0, "dBm", 0, 0));
}

TEST(EngFormat, NumberTooWideForItsTextIsCutNotOverrun) {
  // Width 40 asks for 40 characters; the number text holds 15.
  const std::string shown = engUnits(1.5, "V", 1000, 5);
  EXPECT_EQ(shown, std::string(15, ' ') + " V");

  char number[kEngTextSize + 8];
  char prefix[kEngTextSize + 8];
  std::memset(number, 'x', sizeof number);
  std::memset(prefix, 'x', sizeof prefix);
  formatEng(number, prefix, 1.5, 40, 17);
  EXPECT_EQ(std::strlen(number), kEngTextSize - 1);
  EXPECT_EQ(number[kEngTextSize], 'x') << "wrote past the number text";
}

TEST(EngFormat, LongUnitIsCutAtTheResultSize) {
  const std::string unit(2 * kObjTextSize, 'u');
  const std::string shown = engUnits(1.0, unit.c_str(), 12, 5);
  EXPECT_EQ(shown.size(), kObjTextSize - 1);
  EXPECT_EQ(shown.substr(0, 15), "      1.0000 uu");
}

}  // namespace
