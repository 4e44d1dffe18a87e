// Power readings: the engineering formatter and fetchPowerReading over one table each (the
// examples, both marks, 0 W, -100 dBm, the relative minimum), and the small formatters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "generated/params/istate_params.h"
#include "src/display/measwnd.h"
#include "src/display/tests/assert_capture.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/meas_env.h"

namespace {

// The resolution counts significant digits: 456.7e-6 at 2 gives 460 uW. The prefix is chosen
// before rounding, so 0.99999 at 4 digits stays in mW and reads 1000.0 instead of moving up to W.
// Above the largest prefix the number just grows, as 2e21 does with 2000 XW.
TEST(FormatPrefixedTest, EngineeringTextAndPrefixedUnit) {
  struct Case {
    double value;
    int resolution;
    const char* text;
    const char* unit;
  } cases[] = {
      {1.2345e-3, 4, " 1.235", "mW"}, {12.345, 3, " 12.3", "W"},   {456.7e-6, 2, " 460", "uW"},
      {2.5e-16, 3, " 250", "aW"},     {0.0, 4, " 0.000", "W"},     {0.99999, 4, "1000.0", "mW"},
      {0.0467, 1, " 50", "mW"},       {-2.5e-3, 3, "-2.50", "mW"}, {5e20, 3, " 500", "XW"},
      {2e21, 3, "2000", "XW"},        {1.0, 4, " 1.000", "W"},       {1e-3, 4, " 1.000", "mW"},   {999.9e-3, 3, "1000", "mW"},     {3.3e6, 2, " 3.3", "MW"},
  };
  for (const Case& c : cases) {
    // The unit goes in bare and is rewritten in place with its prefix, so each case needs a fresh
    // buffer.
    char unit[24] = "W";
    char out[32] = "";
    formatPrefixed(c.value, unit, out, c.resolution);
    EXPECT_STREQ(out, c.text) << c.value << " at " << c.resolution;
    EXPECT_STREQ(unit, c.unit) << c.value << " at " << c.resolution;
    char unitF[24] = "W";
    char outF[32] = "";
    formatPrefixedF(static_cast<float>(c.value), unitF, outF, c.resolution);
    EXPECT_STREQ(unitF, c.unit) << "single precision " << c.value;
  }
}

class ReadingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { measTestEnvironment(false); }
  void SetUp() override { setWindow(0, 3, 0, false, 0, 0); }
  // The measurement mode is stored at element 2 * w and the other settings at w, so window 2 has
  // its mode in element 4.
  static void setWindow(int w, uint16_t res, int32_t units, bool rel, int32_t function, int32_t mode) {
    writeState<uint16_t>(IST_disp_wind_res_uint16, w, nox_U16, res);
    writeEnum(IST_meas_units, w, units);
    writeBool(IST_calc_rel_state, w, rel);
    writeEnum(IST_function, w, function);
    writeEnum(IST_calc_measMode, 2 * w, mode);
  }
};

TEST_F(ReadingTest, FetchPowerReadingTable) {
  // The two marks bypass resolution and scaling: plus reads 999.99 and minus reads dashes, with
  // returned values of +-999.99e18 in watts or percent and +-999.99 in decibels.
  constexpr double kMark = 9.91e37;
  struct Case {
    int32_t units;
    // In decibels the decimals are one fewer than this number, so 3 gives 0.00 and 1 gives -17; in
    // watts it counts significant digits.
    uint16_t res;
    bool rel;
    // Functions 8 and 9 turn the reading into a ratio even with rel off: 8 gives percent in the
    // watt rows, 9 gives dB, where 2.0 becomes 3.01.
    int32_t function;
    // Mode 2 gives a percentage, 0.25 becoming 25.0%. In mode 3 a value of 0 meets a floor that
    // depends on rel: -270 dB with it, -90 dBm without.
    int32_t mode;
    double value;
    const char* text;
    const char* unit;
    // The value returned is not rounded like the text: 2e-5 W reads -17 at resolution 1 but
    // returns -16.9897.
    double shown;
  } cases[] = {
      // watts
      {0, 4, false, 0, 0, 1.2345e-3, " 1.235", "mW", 1.2345e-3},
      {0, 4, false, 0, 0, 0.0, " 0.000", "W", 0.0},
      {0, 3, false, 0, 0, kMark, "999.99", "XW", 999.99e18},
      {0, 3, false, 0, 0, -kMark, "------", "XW", -999.99e18},
      {0, 3, true, 0, 0, kMark, "999.99", "X%", 999.99e18},
      {0, 3, false, 8, 0, -kMark, "------", "X%", -999.99e18},
      {0, 3, true, 0, 0, 0.5, " 50.0", "%", 50.0},
      {0, 3, false, 0, 2, 0.25, " 25.0", "%", 25.0},
      {0, 3, false, 0, 0, INFINITY, " 0.00", "W", 0.0},
      {0, 3, true, 0, 0, INFINITY, " 100", "%", 100.0},
      // decibels
      {1, 3, false, 0, 0, 1e-3, "  0.00", "dBm", 0.0},
      {1, 3, false, 0, 0, 1e-13, "-100.00", "dBm", -100.0},
      {1, 2, false, 0, 0, 1e-2, " 10.0", "dBm", 10.0},
      {1, 1, false, 0, 0, 2e-5, "-17", "dBm", -16.9897},
      {1, 4, false, 0, 0, 1e-3, "  0.000", "dBm", 0.0},
      {1, 3, false, 0, 0, kMark, "999.99", "dBm", 999.99},
      {1, 3, false, 0, 0, -kMark, "------", "dBm", -999.99},
      {1, 3, true, 0, 0, kMark, "999.99", "dB", 999.99},
      {1, 3, true, 0, 3, 0.0, "-270.00", "dB", -270.0},
      {1, 3, false, 0, 3, 0.0, "-90.00", "dBm", -90.0},
      {1, 3, true, 0, 0, 10.0, " 10.00", "dB", 10.0},
      {1, 3, false, 9, 0, 2.0, "  3.01", "dB", 3.0103},
      {1, 3, false, 0, 0, -INFINITY, "-90.00", "dBm", -90.0},
  };
  for (const Case& c : cases) {
    setWindow(2, c.res, c.units, c.rel, c.function, c.mode);
    char text[32] = "", unit[32] = "";
    const double shown = fetchPowerReading(c.value, 2, text, unit);
    EXPECT_STREQ(text, c.text) << c.value << " units " << c.units << " res " << c.res;
    EXPECT_STREQ(unit, c.unit) << c.value << " units " << c.units << " res " << c.res;
    EXPECT_NEAR(shown, c.shown, std::fabs(c.shown) * 1e-6 + 1e-4) << c.value;
  }
}

TEST_F(ReadingTest, MeasurementReadingJoinsTextAndUnit) {
  setWindow(1, 4, 0, false, 0, 0);
  writeState<double>(IST_final_measurement, 1, nox_F64, 1.2345e-3);
  char out[64] = "";
  EXPECT_NEAR(wnd_getMeasurementReading(1, out), 1.2345e-3, 1e-12);
  EXPECT_STREQ(out, " 1.235mW");
}

TEST_F(ReadingTest, UnknownUnitSettingRaisesAssertion) {
  writeEnum(IST_meas_units, 3, 15);
  char text[32], unit[32];
  EXPECT_EQ(disptest::assertionOf([&] { fetchPowerReading(1.0, 3, text, unit); }), "0");
  writeEnum(IST_meas_units, 3, 1);
}

TEST(SmallFormattersTest, PercentDbSecondsHertzAndTracePower) {
  char out[64] = "unchanged";
  formatPercent(100.0f, out);
  EXPECT_STREQ(out, " 100%");
  // The buffer is refilled so that an untouched text shows the refusal: 100.5 and -0.5 lie outside
  // 0 to 100 and write nothing.
  std::snprintf(out, sizeof out, "unchanged");
  formatPercent(100.5f, out);
  EXPECT_STREQ(out, "unchanged");
  formatPercent(-0.5f, out);
  EXPECT_STREQ(out, "unchanged");
  formatPercent(12.34f, out);
  EXPECT_STREQ(out, " 12.3%");
  formatDbValue(-100.0, out);
  EXPECT_STREQ(out, "-100.00");
  formatDbValue(-3.5, out);
  EXPECT_STREQ(out, " -3.50");
  formatSeconds(2.5e-6f, out);
  EXPECT_STREQ(out, " 2.50us");
  formatHertz(50e6f, out);
  EXPECT_STREQ(out, " 50.0MHz");
  struct Case {
    double value;
    // The code picks the unit: 0 dBm, 1 watts, 2 dB, 3 percent. In dBm a negative power has its
    // own text, -69.00, apart from the -270.00 of 0 W.
    int code;
    const char* text;
  } cases[] = {{9.91e37, 0, "999.99dBm"}, {-9.91e37, 1, "------XW"}, {-1.0, 0, "-69.00dBm"},
               {0.0, 0, "-270.00dBm"},    {1e-3, 1, " 1.00mW"},     {2e-3, 2, "-26.99dB"},
               {0.5, 3, " 50.0%"},        {9.91e37, 3, "999.99X%"}};
  for (const Case& c : cases) {
    formatTracePower(c.value, c.code, out);
    EXPECT_STREQ(out, c.text) << c.value << " code " << c.code;
  }
  // The buffer still holds the loop's last text, so the empty result shows that this mode clears
  // it.
  formatTraceDbPerDiv(1e-2, 1, out);
  EXPECT_STREQ(out, "") << "only mode 2 writes";
  formatTraceDbPerDiv(1e-2, 2, out);
  EXPECT_STREQ(out, " 10.00dB");
}

// The scale spans 200 pixels from column 17, so x is 17 + 200 * (value - low) / (high - low). For
// -30 on a scale of -50 to -10 that is 17 + 200 * 20 / 40 = 117.
TEST(NeedleTest, PixelRoundsHalfDown) {
  EXPECT_EQ(measWnd_needleX(1.0, 0.0, 1.0), 217);
  EXPECT_EQ(measWnd_needleX(0.0, 0.0, 1.0), 17);
  EXPECT_EQ(measWnd_needleX(0.5, 0.0, 1.0), 117);
  EXPECT_EQ(measWnd_needleX(1.0, 0.0, 400.0), 17) << "17.5 goes down";
  EXPECT_EQ(measWnd_needleX(1.25, 0.0, 400.0), 18) << "17.625 goes up";
  EXPECT_EQ(measWnd_needleX(-30.0, -50.0, -10.0), 117) << "a dBm scale";
}

}  // namespace
