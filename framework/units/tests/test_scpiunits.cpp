// The instrument's unit conversions through the manager: dB-referenced powers, ratios, the
// units selected per window, recorder output and trace, front-panel prefixes, resolution.
#include <cfloat>
#include <cmath>

#include "framework/units/scpiunits.h"
#include "framework/units/suds.h"
#include "framework/units/tests/scum_fixture.h"

namespace {

// A front panel and channel side that tests can set.
struct FakeView {
  static inline int prefix = 13;
  static inline int windows[2] = {0, 1};
  static inline int traces[2] = {0, 0};
  static int entryPrefixCode() { return prefix; }
  static int windowAtPosition(int p) { return p == 0 || p == 1 ? windows[p] : -1; }
  static int traceSelectionAtPosition(int p) { return p == 0 || p == 1 ? traces[p] : -1; }
};
const Scum_InstrumentView kView = {FakeView::entryPrefixCode, FakeView::windowAtPosition,
                                   FakeView::traceSelectionAtPosition};

bool close(double got, double expected) {
  if (expected == 0.0 || std::isinf(expected)) return got == expected;
  return std::fabs(got / expected - 1.0) < 1e-12;
}

}  // namespace

class UnitsTest : public ScumFixture {
 protected:
  void TearDown() override {
    scum_setInstrumentView(nullptr);
    FakeView::prefix = 13;
    FakeView::windows[0] = 0;
    FakeView::windows[1] = 1;
    FakeView::traces[0] = FakeView::traces[1] = 0;
    ScumFixture::TearDown();
  }
  // A client's value in `unit` to the internal value of `internal`, and back.
  HapCode in(double x, const Scum_Sud* unit, const Scum_Sud* internal, double* out) {
    return f64(x, unit, internal, out);
  }
};

struct PowerCase {
  const Scum_Sud* const* sud;
  double level;   // in the unit
  double watts;
};

TEST_F(UnitsTest, DbReferencedPowersBothWays) {
  const PowerCase cases[] = {
      {&sud_plend_dbmF64_wattsF64, 0.0, 1e-3},   {&sud_plend_dbmwF64_wattsF64, 30.0, 1.0},
      {&sud_plend_dbexwF64_wattsF64, 0.0, 1e18}, {&sud_plend_dbpewF64_wattsF64, 0.0, 1e15},
      {&sud_plend_dbtwF64_wattsF64, 0.0, 1e12},  {&sud_plend_dbgwF64_wattsF64, 0.0, 1e9},
      {&sud_plend_dbmawF64_wattsF64, 0.0, 1e6},  {&sud_plend_dbkwF64_wattsF64, -30.0, 1.0},
      {&sud_plend_dbwF64_wattsF64, 10.0, 10.0},  {&sud_plend_dbuwF64_wattsF64, 0.0, 1e-6},
      {&sud_plend_dbnwF64_wattsF64, 0.0, 1e-9},  {&sud_plend_dbpwF64_wattsF64, 0.0, 1e-12},
      {&sud_plend_dbfwF64_wattsF64, 0.0, 1e-15}, {&sud_plend_dbawF64_wattsF64, 0.0, 1e-18},
      {&sud_plend_dbmF64_wattsF64, -100.0, 1e-13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << " -> " << c.watts);
    double w = 0, level = 0;
    EXPECT_EQ(in(c.level, *c.sud, sud_plend_wattsF64_wattsF64, &w), hap_OK);
    EXPECT_TRUE(close(w, c.watts)) << w;
    EXPECT_EQ(in(c.watts, sud_plend_wattsF64_wattsF64, *c.sud, &level), hap_OK);
    EXPECT_NEAR(level, c.level, 1e-9);
  }
}

TEST_F(UnitsTest, ZeroAndNegativePowersShownAsLevels) {
  struct {
    const Scum_Sud* const* sud;
    double watts;
    double level;
  } cases[] = {
      {&sud_plend_dbmF64_wattsF64, 0.0, -270.0},   // the floor, never -inf
      {&sud_plend_dbmF64_wattsF64, -0.0, -270.0},
      {&sud_plend_dbwF64_wattsF64, 0.0, -300.0},
      {&sud_plend_dbmF64_wattsF64, -0.001, 0.0},   // the magnitude
      {&sud_plend_dbuwF64_wattsF64, -1e-5, 10.0},
  };
  for (const auto& c : cases) {
    double level = 1;
    EXPECT_EQ(in(c.watts, sud_plend_wattsF64_wattsF64, *c.sud, &level), hap_OK) << c.watts;
    EXPECT_NEAR(level, c.level, 1e-9) << c.watts;
    EXPECT_TRUE(std::isfinite(level));
  }
  // A level beyond the double range saturates.
  double w = 0;
  EXPECT_EQ(in(4000.0, sud_plend_dbmF64_wattsF64, sud_plend_wattsF64_wattsF64, &w),
            hap_argOutOfRange);
  EXPECT_EQ(w, DBL_MAX);
}

TEST_F(UnitsTest, OffsetsComeFromTheState) {
  set(IST_offset_dbmw, -20.0);
  double w = 0, level = 0;
  EXPECT_EQ(in(0.0, sud_plend_dbmF64_wattsF64, sud_plend_wattsF64_wattsF64, &w), hap_OK);
  EXPECT_TRUE(close(w, 0.01)) << w;
  EXPECT_EQ(in(1.0, sud_plend_wattsF64_wattsF64, sud_plend_dbmwF64_wattsF64, &level), hap_OK);
  EXPECT_NEAR(level, 20.0, 1e-12);
  // A watt value typed for a parameter held in dBm.
  set(IST_offset_dbmw, -30.0);
  EXPECT_EQ(in(1.0, sud_plend_wattsF64_dbmF64, sud_plend_dbmF64_dbmF64, &level), hap_OK);
  EXPECT_NEAR(level, 30.0, 1e-12);
  EXPECT_EQ(in(0.0, sud_plend_wattsF64_dbmF64, sud_plend_dbmF64_dbmF64, &level), hap_OK);
  EXPECT_EQ(level, -270.0);
  EXPECT_EQ(in(30.0, sud_plend_dbmF64_dbmF64, sud_plend_wattsF64_dbmF64, &w), hap_OK);
  EXPECT_TRUE(close(w, 1.0)) << w;
  // Without a state the offset cannot be read: the value is not converted.
  ASSERT_EQ(h->registerHandle(h, "istate", nullptr), hap_OK);
  EXPECT_EQ(in(5.0, sud_plend_dbmF64_wattsF64, sud_plend_wattsF64_wattsF64, &w),
            hap_SCUMISReadFail);
  EXPECT_EQ(w, 5.0);
}

TEST_F(UnitsTest, RatiosInDbAndPercent) {
  struct {
    const Scum_Sud* const* unit;
    double shown;
    double ratio;
    HapCode fromRc;   // ratio -> shown
  } cases[] = {
      {&sud_plend_dbF64_unitlessF64, 10.0, 10.0, hap_OK},
      {&sud_plend_dbF64_unitlessF64, -20.0, 0.01, hap_OK},
      {&sud_plend_percentF64_unitlessF64, 50.0, 0.5, hap_OK},
      {&sud_plend_percentF64_unitlessF64, -25.0, -0.25, hap_OK},
      {&sud_plend_percentF64_unitlessF64, 0.0, 0.0, hap_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    double r = 0, s = 0;
    EXPECT_EQ(in(c.shown, *c.unit, sud_plend_unitlessF64_unitlessF64, &r), hap_OK);
    EXPECT_TRUE(close(r, c.ratio)) << r;
    EXPECT_EQ(in(c.ratio, sud_plend_unitlessF64_unitlessF64, *c.unit, &s), c.fromRc);
    EXPECT_NEAR(s, c.shown, 1e-12);
  }
  double s = 1;
  EXPECT_EQ(in(0.0, sud_plend_unitlessF64_unitlessF64, sud_plend_dbF64_unitlessF64, &s),
            hap_argOutOfRange);
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(in(-100.0, sud_plend_unitlessF64_unitlessF64, sud_plend_dbF64_unitlessF64, &s),
            hap_OK);
  EXPECT_NEAR(s, 20.0, 1e-12);
}

TEST_F(UnitsTest, WindowPowerUnitAndMeasurementMode) {
  struct {
    uint32_t unit;
    uint32_t mode;
    double typed;
    double internal;
    HapCode toRc;
  } cases[] = {
      {1, 0, 0.0, 1e-3, hap_OK},     // dBm
      {0, 0, 0.25, 0.25, hap_OK},    // W
      {10, 0, 0.0, 1e-6, hap_OK},    // dBuW
      {8, 0, 10.0, 10.0, hap_OK},    // dBW
      {0, 2, 50.0, 0.5, hap_OK},     // ratio window in percent
      {1, 2, 10.0, 10.0, hap_OK},    // ratio window in dB
  };
  for (int w = 0; w < 4; ++w) {
    const Scum_Sud* const window[] = {
        sud_plend_window1_scpiPowerUnitF64_WattsF64, sud_plend_window2_scpiPowerUnitF64_WattsF64,
        sud_plend_window3_scpiPowerUnitF64_WattsF64, sud_plend_window4_scpiPowerUnitF64_WattsF64};
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "window " << w << " unit " << c.unit << " mode "
                                      << c.mode);
      for (int other = 0; other < 4; ++other) {  // the other windows in another unit
        setEnum(IST_meas_units, other == w ? c.unit : 7, other);
        setEnum(IST_calc_measMode, other == w ? c.mode : 1, 2 * other);
      }
      double x = 0, back = 0;
      EXPECT_EQ(in(c.typed, window[w], sud_plend_wattsF64_wattsF64, &x), c.toRc);
      EXPECT_TRUE(close(x, c.internal)) << x;
      EXPECT_EQ(in(c.internal, sud_plend_wattsF64_wattsF64, window[w], &back), hap_OK);
      EXPECT_NEAR(back, c.typed, 1e-9);
    }
  }
}

// A window that divides two readings, or shows a relative one, shows a plain ratio: in dB for a
// logarithmic unit (never dBm, which would add 30 dB), in percent for W.
TEST_F(UnitsTest, RatioAndRelativeWindowsShowTheirRatioInDbOrPercent) {
  const Scum_Sud* w3 = sud_plend_window3_scpiPowerUnitF64_WattsF64;
  setEnum(IST_calc_measMode, 0, 4);
  struct Case { uint32_t function; uint8_t relative; uint32_t unit; double shown; } cases[] = {
      {8, 0, 1, 3.0103}, {9, 0, 10, 3.0103}, {3, 0, 0, 200.0}, {0, 1, 1, 3.0103},
      {0, 1, 0, 200.0}, {10, 0, 1, 3.0103 + 30.0}, {0, 0, 1, 3.0103 + 30.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "function " << c.function << " relative " << int(c.relative));
    setEnum(IST_function, c.function, 2);
    set<uint8_t>(IST_calc_rel_state, c.relative, 2);
    setEnum(IST_meas_units, c.unit, 2);
    double s = 0, back = 0;
    EXPECT_EQ(in(2.0, sud_plend_wattsF64_wattsF64, w3, &s), hap_OK);
    EXPECT_NEAR(s, c.shown, 1e-4);
    EXPECT_EQ(in(s, w3, sud_plend_wattsF64_wattsF64, &back), hap_OK);
    EXPECT_NEAR(back, 2.0, 1e-9);
  }
  setEnum(IST_function, 0, 2);
  set<uint8_t>(IST_calc_rel_state, 0, 2);
}

TEST_F(UnitsTest, WindowPowerShownUnconvertedForTheInvalidMarkerOnly) {
  setEnum(IST_meas_units, 1, 0);
  setEnum(IST_calc_measMode, 0, 0);
  const Scum_Sud* w1 = sud_plend_window1_scpiPowerUnitF64_WattsF64;
  double s = 0;
  EXPECT_EQ(in(9.91e37, sud_plend_wattsF64_wattsF64, w1, &s), hap_OK);
  EXPECT_EQ(s, 9.91e37);
  EXPECT_EQ(in(0.0, sud_plend_wattsF64_wattsF64, w1, &s), hap_OK);
  EXPECT_EQ(s, -270.0);
  EXPECT_EQ(in(-0.001, sud_plend_wattsF64_wattsF64, w1, &s), hap_OK);
  EXPECT_NEAR(s, 0.0, 1e-12);
  EXPECT_EQ(in(0.001, sud_plend_wattsF64_wattsF64, w1, &s), hap_OK);
  EXPECT_NEAR(s, 0.0, 1e-12);
  // A ratio window shows a zero ratio in dB as a reported 0.
  setEnum(IST_calc_measMode, 2, 0);
  EXPECT_EQ(in(0.0, sud_plend_wattsF64_wattsF64, w1, &s), hap_argOutOfRange);
  EXPECT_EQ(s, 0.0);
}

TEST_F(UnitsTest, TriggerResponseUsesTheNamedWindow) {
  const Scum_Sud* chT = sud_plend_chT_scpiPowerUnitF64_WattsF64;
  setEnum(IST_meas_units, 1, 0);
  setEnum(IST_meas_units, 0, 2);
  setEnum(IST_trg_channelWindow, 2);
  double s = 0;
  EXPECT_EQ(in(0.5, sud_plend_wattsF64_wattsF64, chT, &s), hap_OK);
  EXPECT_EQ(s, 0.5);
  setEnum(IST_trg_channelWindow, 0);
  EXPECT_EQ(in(1.0, sud_plend_wattsF64_wattsF64, chT, &s), hap_OK);
  EXPECT_NEAR(s, 30.0, 1e-12);
  // A window beyond the state's: not read, not converted.
  setEnum(IST_trg_channelWindow, 7);
  EXPECT_EQ(in(1.0, sud_plend_wattsF64_wattsF64, chT, &s), hap_SCUMISReadFail);
  EXPECT_EQ(s, 1.0);
  EXPECT_EQ(in(3.0, chT, sud_plend_wattsF64_wattsF64, &s), hap_SCUMISReadFail);
  EXPECT_EQ(s, 3.0);
}

TEST_F(UnitsTest, WindowRatioUnit) {
  const Scum_Sud* w3 = sud_plend_window3_scpiRatioUnitF64_unitlessF64;
  double r = 0;
  setEnum(IST_meas_units, 0, 2);
  EXPECT_EQ(in(50.0, w3, sud_plend_unitlessF64_unitlessF64, &r), hap_OK);
  EXPECT_EQ(r, 0.5);
  EXPECT_EQ(in(0.0, sud_plend_unitlessF64_unitlessF64, w3, &r), hap_OK);
  EXPECT_EQ(r, 0.0);
  setEnum(IST_meas_units, 5, 2);
  EXPECT_EQ(in(20.0, w3, sud_plend_unitlessF64_unitlessF64, &r), hap_OK);
  EXPECT_TRUE(close(r, 100.0)) << r;
  EXPECT_EQ(in(0.0, sud_plend_unitlessF64_unitlessF64, w3, &r), hap_argOutOfRange);
  EXPECT_EQ(r, 0.0);
}

TEST_F(UnitsTest, DisplayUnitsOfWindowsRecordersAndPositions) {
  struct {
    uint32_t fpUnit;
    double shown;
    double internal;
  } cases[] = {{0, 0.0, 1e-3}, {0, 30.0, 1.0}, {1, 0.125, 0.125}, {2, 10.0, 10.0}, {3, 25.0, 0.25}};
  const Scum_Sud* const windows[] = {
      sud_plend_scpiunitlessF64_window1_F64, sud_plend_scpiunitlessF64_window2_F64,
      sud_plend_scpiunitlessF64_window3_F64, sud_plend_scpiunitlessF64_window4_F64};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "unit " << c.fpUnit << " shown " << c.shown);
    for (int w = 0; w < 4; ++w) {
      for (int other = 0; other < 4; ++other) setEnum(IST_fpUnits, other == w ? c.fpUnit : 1, other);
      double x = 0, back = 0;
      EXPECT_EQ(in(c.shown, windows[w], sud_plend_unitlessF64_unitlessF64, &x), hap_OK);
      EXPECT_TRUE(close(x, c.internal)) << w << ": " << x;
      EXPECT_EQ(in(c.internal, sud_plend_unitlessF64_unitlessF64, windows[w], &back), hap_OK);
      EXPECT_NEAR(back, c.shown, 1e-9) << w;
    }
  }
  for (int w = 0; w < 4; ++w) setEnum(IST_fpUnits, uint32_t(w), w);  // 0 dBm .. 3 percent
  double x = 0;
  EXPECT_EQ(in(0.0, sud_plend_unitlessF64_unitlessF64, windows[0], &x), hap_OK);
  EXPECT_EQ(x, -270.0);

  // Recorder output 2 fed by window 3 (dB).
  setEnum(IST_recorderWindow, 2, 1);
  EXPECT_EQ(in(10.0, sud_plend_scpiunitlessF64_recorder2_F64, sud_plend_unitlessF64_unitlessF64,
               &x),
            hap_OK);
  EXPECT_TRUE(close(x, 10.0)) << x;
  setEnum(IST_recorderWindow, 9, 1);
  EXPECT_EQ(in(10.0, sud_plend_scpiunitlessF64_recorder2_F64, sud_plend_unitlessF64_unitlessF64,
               &x),
            hap_SCUMISReadFail);
  EXPECT_EQ(x, 10.0);

  // Front-panel positions: only through the installed view.
  const Scum_Sud* lower = sud_plend_scpiunitlessF64_lowerWindow_F64;
  EXPECT_EQ(in(25.0, lower, sud_plend_unitlessF64_unitlessF64, &x), hap_SCUMISReadFail);
  EXPECT_EQ(x, 25.0);
  scum_setInstrumentView(&kView);
  FakeView::windows[1] = 3;
  EXPECT_EQ(in(25.0, lower, sud_plend_unitlessF64_unitlessF64, &x), hap_OK);
  EXPECT_EQ(x, 0.25);
  FakeView::windows[0] = 0;
  EXPECT_EQ(in(1.0, sud_plend_unitlessF64_unitlessF64, sud_plend_scpiunitlessF64_upperWindow_F64,
               &x),
            hap_OK);
  EXPECT_NEAR(x, 30.0, 1e-12);

  // A display unit outside its enumeration is not converted.
  setEnum(IST_fpUnits, 6, 0);
  EXPECT_EQ(in(2.0, windows[0], sud_plend_unitlessF64_unitlessF64, &x), hap_SCUMSystemError);
  EXPECT_EQ(x, 2.0);
}

TEST_F(UnitsTest, TraceUnits) {
  const Scum_Sud* t2 = sud_plend_scpiunitlessF64_trace2_dBmW_F64;
  const Scum_Sud* plain = sud_plend_unitlessF64_unitlessF64;
  double x = 0;
  setEnum(IST_trac_unit, 1, 1);
  setEnum(IST_trac_unit, 0, 0);
  EXPECT_EQ(in(0.0, t2, plain, &x), hap_OK);
  EXPECT_TRUE(close(x, 1e-3)) << x;
  EXPECT_EQ(in(0.0, plain, t2, &x), hap_OK);
  EXPECT_EQ(x, -270.0);
  EXPECT_EQ(in(5.0, sud_plend_scpiunitlessF64_trace1_dBmW_F64, plain, &x), hap_OK);
  EXPECT_EQ(x, 5.0);
  // The trace of a front-panel position.
  const Scum_Sud* upp = sud_plend_scpiunitlessF64_traceUppWnd_dBmW_F64;
  EXPECT_EQ(in(0.0, upp, plain, &x), hap_SCUMISReadFail);
  EXPECT_EQ(x, 0.0);
  scum_setInstrumentView(&kView);
  FakeView::traces[0] = 3;  // any selection but 0 is the second trace
  EXPECT_EQ(in(0.0, upp, plain, &x), hap_OK);
  EXPECT_TRUE(close(x, 1e-3)) << x;
  FakeView::traces[0] = 0;
  EXPECT_EQ(in(0.0, upp, plain, &x), hap_OK);
  EXPECT_EQ(x, 0.0);
}

TEST_F(UnitsTest, FrontPanelPrefixes) {
  const Scum_Sud* w = sud_sud_FP_wattsMultiplier_watts;
  const Scum_Sud* p = sud_sud_FP_percentMultiplier_percent;
  const Scum_Sud* plain = sud_plend_wattsF64_wattsF64;
  double x = 0;
  EXPECT_EQ(in(7.0, w, plain, &x), hap_OK);  // no front panel: no prefix
  EXPECT_EQ(x, 7.0);
  scum_setInstrumentView(&kView);
  FakeView::prefix = 5;  // milli
  EXPECT_EQ(in(7.0, w, plain, &x), hap_OK);
  EXPECT_NEAR(x, 0.007, 1e-18);
  EXPECT_EQ(in(0.007, plain, w, &x), hap_OK);
  EXPECT_NEAR(x, 7.0, 1e-12);
  EXPECT_EQ(in(50.0, p, plain, &x), hap_OK);
  EXPECT_NEAR(x, 0.0005, 1e-18);
  EXPECT_EQ(in(0.0005, plain, p, &x), hap_OK);
  EXPECT_NEAR(x, 50.0, 1e-12);
  FakeView::prefix = 14;
  EXPECT_EQ(in(7.0, w, plain, &x), hap_SCUMSystemError);
  EXPECT_EQ(x, 7.0);

  const double factors[] = {1e-18, 1e-15, 1e-12, 1e-9, 1e-6, 1e-3, 1,
                            1e3,   1e6,   1e9,   1e12, 1e15, 1e18, 1};
  for (int code = 0; code < 14; ++code) EXPECT_EQ(getLinearMultFromSuffix(code), factors[code]);
  EXPECT_EQ(getLinearMultFromSuffix(14), 1.0);
  EXPECT_EQ(getLinearMultFromSuffix(-1), 1.0);
}

TEST_F(UnitsTest, OffsetsOfPowerUnitCodes) {
  const double offsets[15] = {0,  -30, 180, 150, 120, 90,   60,  30,
                              0,  -30, -60, -90, -120, -150, -180};
  for (int u = 0; u < 15; ++u) EXPECT_EQ(getOffsetFromSCPIPowerUnit(h, u), offsets[u]) << u;
  EXPECT_EQ(getOffsetFromSCPIPowerUnit(h, 15), 0.0);
  set(IST_offset_dbuw, -61.0);
  EXPECT_EQ(getOffsetFromSCPIPowerUnit(h, 10), -61.0);
}

TEST_F(UnitsTest, Resolution) {
  struct {
    double res;
    int64_t code;
    HapCode rc;
  } cases[] = {{1.0, 0, hap_OK},   {0.1, 1, hap_OK},   {2.0, 1, hap_OK},
               {0.01, 2, hap_OK},  {3.0, 2, hap_OK},   {0.001, 3, hap_OK},
               {4.0, 3, hap_OK},   {0.005, 4, hap_argOutOfRange}, {0.0, 4, hap_argOutOfRange}};
  for (const auto& c : cases) {
    Nox_Int64 code{};
    EXPECT_EQ(h->convert(h, &code, &c.res, nox_I64, sud_sud_resolution, nox_F64,
                         sud_sud_resolution),
              c.rc)
        << c.res;
    EXPECT_EQ(nox_int64ToS64(code), c.code) << c.res;
  }
  // From the parser's decimal form.
  const Nox_Bcd tenth = bcd("0.1");
  Nox_Int64 code{};
  EXPECT_EQ(h->convert(h, &code, &tenth, nox_I64, sud_sud_resolution, nox_BCD,
                       sud_sud_resolution),
            hap_OK);
  EXPECT_EQ(nox_int64ToS64(code), 1);
}
