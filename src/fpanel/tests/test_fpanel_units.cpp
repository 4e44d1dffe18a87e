// The units keys: which units fit a window's measurement, the unit chosen after a change into or
// out of the peak-to-average ratio, and the meter-limit suffix of the active window.
#include "src/fpanel/tests/fpanel_env.h"
#include "src/meas/calculate.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/window.h"

namespace {
Fp2_AFData recAnaMax{};
Fp2_SuffixData suffDbm{}, suffWatt{}, suffDb{}, suffPercent{};

// The meter-limit record and the unit suffixes, as the display hands them out.
const Fp2_AFPtr anaMaxAF = &recAnaMax;
const Fp2_SuffPtr unitSuffixes[4] = {&suffDbm, &suffWatt, &suffDb, &suffPercent};

struct SuffixSet {
  const Fp2_AFPtr* record;
  const Fp2_SuffixData* suffix;
};
std::vector<SuffixSet> suffixSets;

uint8_t recordSuffix(Fp2_AFHandle*, const Fp2_AFPtr* r, const Fp2_SuffixData* s) {
  suffixSets.push_back({r, s});
  return 1;
}

constexpr int kUnset = 9;

class Units : public fpt::Env {
 protected:
  void SetUp() override {
    fpt::Env::SetUp();
    af.fpa_setAFDefaultSuff = recordSuffix;
    suffixSets.clear();
    displayDouble.activeWindow = 0;
    displayDouble.entryRecords[static_cast<int>(EntryRecord::anaMax)] = &anaMaxAF;
    for (int u = 0; u < 4; ++u) displayDouble.unitsSuffix[u] = unitSuffixes[u];
    for (int w = 0; w < 4; ++w) clear(w);
  }
  void TearDown() override {
    for (int w = 0; w < 4; ++w) clear(w), writeEnum(IST_fpUnits, w, 0), writeEnum(IST_meas_units, w, 1);
    displayDouble_reset();
    fpt::Env::TearDown();
  }
  static void clear(int w) {
    writeBool(IST_calc_rel_state, w, false);
    writeEnum(IST_function, w, w & 1);
    calc_instance()->windows[w]->function = w & 1;
    writeEnum(IST_calc_measMode, 2 * w, 0);
  }
  static void function(int w, int32_t f) {
    writeEnum(IST_function, w, f);
    calc_instance()->windows[w]->function = f;
  }
  // The unit a key leaves on window w (kUnset: refused).
  static int press(int units, int w) {
    writeEnum(IST_fpUnits, w, kUnset);
    fpanel_unitsKeyPressed(units, nullptr, nullptr, nullptr, w);
    return readEnum(IST_fpUnits, w);
  }
};

TEST_F(Units, KeysApplyOnlyUnitsThatFitTheMeasurement) {
  struct Case {
    const char* name;
    bool relative;
    int32_t function;
    int32_t feed0Mode;
    bool absolute;   // dBm and W apply; else dB and %
  };
  const Case cases[] = {
      {"plain A", false, 0, 0, true},        {"relative on", true, 0, 0, false},
      {"A/B", false, 8, 0, false},           {"B/B", false, 4, 0, false},
      {"A-B", false, 10, 0, true},           {"peak-to-average", false, 0, 2, false},
      {"peak", false, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBool(IST_calc_rel_state, 1, c.relative);
    function(1, c.function);
    writeEnum(IST_calc_measMode, 2, c.feed0Mode);
    for (int units = 0; units < 4; ++units) {
      const bool fits = (units <= 1) == c.absolute;
      EXPECT_EQ(press(units, 1), fits ? units : kUnset) << units;
    }
  }
}

TEST_F(Units, MeterLimitSuffixFollowsOnlyTheActiveWindow) {
  displayDouble.activeWindow = 2;
  EXPECT_EQ(press(1, 0), 1);
  EXPECT_TRUE(suffixSets.empty());
  EXPECT_EQ(press(0, 2), 0);
  ASSERT_EQ(suffixSets.size(), 1u);
  EXPECT_EQ(suffixSets[0].record, &anaMaxAF);
  EXPECT_EQ(suffixSets[0].suffix, unitSuffixes[0]);
  writeBool(IST_calc_rel_state, 2, true);
  EXPECT_EQ(press(3, 2), 3);
  ASSERT_EQ(suffixSets.size(), 2u);
  EXPECT_EQ(suffixSets[1].suffix, unitSuffixes[3]);
}

// The meter at the window's own position is redrawn: the lower frame shows the analog meter at
// position 3 and the dummy at 1, the upper frame a numeric window at 0.
TEST_F(Units, AnalogMeterWindowIsRedrawn) {
  displayDouble_layOut({1, 0, 0, 2}, {0, 1});
  for (int w = 0; w < 4; ++w) {
    for (auto& r : displayDouble.windowItemRequests) r = 0;
    EXPECT_EQ(press(1, w), 1) << w;
    for (int p = 0; p < 4; ++p)
      EXPECT_EQ(displayDouble.windowItemRequests[p].load(), p == w && w == 3 ? 1u << 4 : 0u) << w << " at " << p;
  }
}

TEST_F(Units, PeakToAverageChangesChooseTheUnit) {
  struct Case {
    const char* name;
    int32_t function;
    bool relative;
    int32_t measUnits;   // 0 linear, else logarithmic
    int32_t newMode, oldMode;
    int units;           // kUnset: no change
    int32_t measUnitsAfter;
  };
  const Case cases[] = {
      {"into, linear", 0, false, 0, 2, 0, 3, 0},
      {"into, logarithmic", 0, false, 5, 2, 1, 2, 1},
      {"out, linear, A", 0, false, 0, 0, 2, 1, 0},
      {"out, linear, ratio", 8, false, 0, 1, 2, 3, 0},
      {"out, log, A", 0, false, 5, 0, 2, 0, 1},
      {"out, log, ratio", 9, false, 5, 0, 2, 2, 1},
      {"out, relative, linear", 0, true, 0, 0, 2, 3, 0},
      {"out, relative, log", 0, true, 5, 0, 2, 2, 1},
      {"same modes", 0, false, 0, 2, 2, kUnset, 0},
      {"neither is peak-to-average", 0, false, 5, 1, 0, kUnset, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    function(0, c.function);
    writeBool(IST_calc_rel_state, 0, c.relative);
    writeEnum(IST_meas_units, 0, c.measUnits);
    writeEnum(IST_calc_measMode, 0, c.newMode);
    writeEnum(IST_fpUnits, 0, kUnset);
    fpanel_checkForUnitsChange(0, c.newMode, c.oldMode);
    EXPECT_EQ(readEnum(IST_fpUnits, 0), c.units);
    EXPECT_EQ(readEnum(IST_meas_units, 0), c.measUnitsAfter);
  }
}

}  // namespace
