// Numeric entry limits through the evaluator, the watt terminator checks and the limit pairs.
#include <cmath>

#include "generated/fcodes/fcodes.h"
#include "src/fpanel/tests/fpanel_env.h"
#include "src/meas/tests/display_double.h"
#include "src/hardware/tests/log_capture.h"
#include "framework/logging.h"
#include "framework/units/scpiunits.h"

namespace {
// The records stay empty; their addresses alone distinguish one active function from another.
Fp2_AFData recTrigLevel{}, recRecorderMax{}, recRecorderMin{}, recOther{};
Fp2_SuffixData suffPercent{}, suffWatt{};
}  // namespace

namespace {

// The description's records these tests make active, as the display hands them out.
const Fp2_AFPtr trigLevelAF = &recTrigLevel;
const Fp2_AFPtr recorderMaxAF = &recRecorderMax;
const Fp2_AFPtr recorderMinAF = &recRecorderMin;
const Fp2_SuffPtr percentSuffix = &suffPercent;

const Fp2_AFPtr otherAF = &recOther;

using fpt::activeAF;

double f64(const Is_IdStruct* d, int element = 0) { return readState<double>(d, element, nox_F64, -1.0); }
void setF64(const Is_IdStruct* d, double v, int element = 0) { writeState<double>(d, element, nox_F64, v); }

class Limits : public fpt::Env {
 protected:
  void SetUp() override {
    fpt::Env::SetUp();
    displayDouble.entryRecords[static_cast<int>(EntryRecord::trigLevel)] = &trigLevelAF;
    displayDouble.entryRecords[static_cast<int>(EntryRecord::recorderMax)] = &recorderMaxAF;
    displayDouble.entryRecords[static_cast<int>(EntryRecord::recorderMin)] = &recorderMinAF;
    // Entry 3 is percent, the same code that the front-panel units use for it.
    displayDouble.unitsSuffix[3] = percentSuffix;
    // The trigger and recorder ranges differ at both ends, so limits taken from the wrong setting
    // would show.
    setF64(IST_trig_level_min, 1e-6);
    setF64(IST_trig_level_max, 0.5);
    setF64(IST_recorder_low_limit, 1e-9);
    setF64(IST_recorder_upp_limit, 2.0);
  }
  // Enters v into the float64 scratch parameter (element 0) and reads what was stored; `clip`
  // is the side the evaluator reports clipping to ("" for none).
  double enterFloat(double v, const std::string& clip = "") {
    // Clipping is no failure: the set answers success and the clip appears only in the error
    // queue, which is emptied here so that each entry is judged by its own messages.
    EXPECT_EQ(fpt::setNumber(FCOD_fcod_float64_editing, 1, v), hap_OK);
    const std::vector<std::string> errors = takeErrors();
    if (clip.empty())
      EXPECT_TRUE(errors.empty());
    else
      EXPECT_EQ(errors, std::vector<std::string>{"-222,Data out of range;value clipped to " + clip + " limit."});
    return f64(IST_float64_editing_value);
  }
  double enterLinear(double v) {
    EXPECT_EQ(fpt::setNumber(FCOD_fcod_linear_editing, 1, v), hap_OK);
    takeErrors();
    return f64(IST_linear_editing_value);
  }
};

TEST_F(Limits, FloatEntryIsClippedToTheEditedSettingsLimits) {
  // The trigger range is 1e-6 to 0.5, so 0.25 passes unchanged, 3.0 becomes 0.5 and 1e-9 becomes
  // 1e-6.
  activeAF = &trigLevelAF;
  EXPECT_DOUBLE_EQ(enterFloat(0.25), 0.25);
  EXPECT_DOUBLE_EQ(enterFloat(3.0, "upper"), 0.5);
  EXPECT_DOUBLE_EQ(enterFloat(1e-9, "lower"), 1e-6);
}

TEST_F(Limits, BothRecorderActiveFunctionsReportTheRecordersRange) {
  for (const Fp2_AFPtr* af : {&recorderMaxAF, &recorderMinAF}) {
    activeAF = af;
    double lower = 0, upper = 0;
    // The limits are asked for directly first and then through an entry, so both the routines and
    // their use by the evaluator are covered.
    fpanel_float64LowerLimit(&lower, nullptr, istateHandle, 0);
    fpanel_float64UpperLimit(&upper, nullptr, istateHandle, 0);
    EXPECT_DOUBLE_EQ(lower, 1e-9);
    EXPECT_DOUBLE_EQ(upper, 2.0);
    EXPECT_DOUBLE_EQ(enterFloat(5.0, "upper"), 2.0);
    EXPECT_DOUBLE_EQ(enterFloat(1e-12, "lower"), 1e-9);
  }
}

TEST_F(Limits, NoRelevantActiveFunctionClipsTo999999WithItsLogLine) {
  const int threshold = GetC1PrintfLogThresholdLevel();
  // The message appears at threshold 2 but not at 0 or 1, so the level is raised for the entry and
  // put back afterwards.
  SetC1PrintfLogThresholdLevel(2);
  LogCapture log;
  activeAF = &otherAF;
  // One entry asks for both limits, which is why the log must hold a line from each routine
  // although only the upper limit clips.
  EXPECT_DOUBLE_EQ(enterFloat(5000.0, "upper"), 999.999);
  const std::string text = log.text();
  SetC1PrintfLogThresholdLevel(threshold);
  EXPECT_NE(text.find("fpanel_float64UpperLimit: no relevant afun active"), std::string::npos);
  EXPECT_NE(text.find("fpanel_float64LowerLimit: no relevant afun active"), std::string::npos);
}

TEST_F(Limits, DebugPrintIsSilentAtThresholdsZeroAndOne) {
  const int threshold = GetC1PrintfLogThresholdLevel();
  SetC1PrintfLogThresholdLevel(1);
  LogCapture log;
  activeAF = &otherAF;
  // A suppressed message answers 0, as no characters were printed.
  EXPECT_EQ(fpanel_debugPrint("fpanel quiet line %d\n", 7), 0);
  const std::string text = log.text();
  SetC1PrintfLogThresholdLevel(threshold);
  EXPECT_EQ(text.find("fpanel quiet line"), std::string::npos);
}

TEST_F(Limits, LinearUpperLimitFollowsThePrefixAndThePercentSuffix) {
  struct Case {
    int32_t code;
    double limit;
  };
  // The limit is 999.999 times the prefix factor, and each code is worth 1000 times the one
  // before: code 5 gives 0.999999, code 6 gives 999.999 and code 7 gives 999999. Codes 13 and 20
  // get the limit without a prefix.
  const Case cases[] = {{0, 9.99999e-16}, {5, 0.999999}, {6, 999.999}, {7, 999999.0},
                        {12, 9.99999e20}, {13, 999.999}, {20, 999.999}};
  activeAF = &otherAF;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    displayDouble.entryPrefixCode = c.code;
    for (bool percent : {false, true}) {
      // Percent entries are stored as fractions, so their limit is a hundredth: under code 6 it is
      // 9.99999 instead of 999.999.
      fpt::activeSuffix = percent ? percentSuffix : &suffWatt;
      const double want = percent ? c.limit / 100 : c.limit;
      double upper = 0;
      fpanel_linearUpperLimit(&upper, nullptr, istateHandle, 0);
      EXPECT_DOUBLE_EQ(upper, want);
      // 1e30 exceeds even the largest limit in the table, so the value stored is the limit itself.
      EXPECT_DOUBLE_EQ(enterLinear(1e30), want);
    }
  }
  EXPECT_DOUBLE_EQ(enterLinear(-1.0), 0.0);   // the constant lower limit
}

TEST_F(Limits, UnknownPrefixCodeIsLogged) {
  const int threshold = GetC1PrintfLogThresholdLevel();
  SetC1PrintfLogThresholdLevel(2);
  LogCapture log;
  displayDouble.entryPrefixCode = 20;
  double upper = 0;
  fpanel_linearUpperLimit(&upper, nullptr, istateHandle, 0);
  const std::string text = log.text();
  SetC1PrintfLogThresholdLevel(threshold);
  EXPECT_NE(text.find("fpanel_linearUpperLimit: suffix(20) not handled in switch"), std::string::npos);
}

class Termination : public Limits {
 protected:
  void SetUp() override {
    Limits::SetUp();
    // The edited setting accepts 1e-6 to 1e-3. The checks compare the entry with these two
    // parameters, so tests change the range by writing them.
    setF64(IST_calc_lim_upp_min, 1e-6);
    setF64(IST_calc_lim_upp_max, 1e-3);
    displayDouble.editedParameter = IST_calc_lim_upp;
    displayDouble.editedElement = 0;
  }
};

TEST_F(Termination, RescaledValueIsAcceptedInsideAndOnBothLimits) {
  struct Case {
    double typed;        // digits typed, in the unit of the prefix in force
    int32_t prefix;      // the watt multiplier code of the entry
    double multiplier;   // the terminator's factor
    bool valid;
  };
  const Case cases[] = {
      {1.0, 13, 1e-3, true},    // 1 mW: the maximum exactly
      {1.0, 13, 1e-6, true},    // 1 uW: the minimum exactly
      {1.0, 5, 1e-3, true},     // typed under the milli prefix, ended in mW
      {1.001, 13, 1e-3, false}, // above the maximum
      {0.999, 13, 1e-6, false}, // below the minimum
      {1.0, 13, 1.0, false},    // 1 W
      {500.0, 13, 1e-6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed * c.multiplier);
    displayDouble.entryPrefixCode = c.prefix;
    // The entry is held with the prefix in force already applied, and the check replaces that
    // factor by the terminator's. A 1 typed under code 5 is held as 1e-3; ended in mW it is 1e-3
    // again, which is the maximum and still accepted.
    setF64(IST_linear_editing_value, c.typed * getLinearMultFromSuffix(c.prefix));
    EXPECT_EQ(fpanel_linearTerminationValid(c.multiplier), c.valid);
  }
  // Refused entries give no pop-up either; the caller learns of them from the result alone.
  EXPECT_TRUE(fpt::popUps.empty());
}

TEST_F(Termination, PrefixStepsStopAtTheEndsOfTheTable) {
  // The value would fit whatever the prefix: the ends are refused before any limit matters.
  setF64(IST_calc_lim_upp_min, 0.0);
  setF64(IST_calc_lim_upp_max, 1e30);
  setF64(IST_linear_editing_value, 1.0);
  displayDouble.entryPrefixCode = 13;
  // 12 is the last prefix of the table, so only a step down is left; at 0, the first one, only a
  // step up is.
  writeEnum(IST_current_watts_multiplier, 0, 12);
  EXPECT_FALSE(fpanel_linearTerminationValidIncrement());
  EXPECT_TRUE(fpanel_linearTerminationValidDecrement());
  // One possible direction is enough: the step up is refused here, but the step down fits.
  EXPECT_TRUE(fpanel_linearTerminationValidIncDec());
  writeEnum(IST_current_watts_multiplier, 0, 0);
  EXPECT_FALSE(fpanel_linearTerminationValidDecrement());
  EXPECT_TRUE(fpanel_linearTerminationValidIncrement());
}

TEST_F(Termination, PrefixStepChecksTheNeighbouringPrefix) {
  // 1 typed under milli (1 mW); stepping up gives 1 W (refused), down 1 uW (accepted).
  displayDouble.entryPrefixCode = 5;
  setF64(IST_linear_editing_value, 1e-3);
  // The neighbours of code 5 are 6 and 4. The typed 1 would become 1 W, above the maximum of 1e-3,
  // or 1e-6, exactly the minimum.
  writeEnum(IST_current_watts_multiplier, 0, 5);
  EXPECT_FALSE(fpanel_linearTerminationValidIncrement());
  EXPECT_TRUE(fpanel_linearTerminationValidDecrement());
  EXPECT_TRUE(fpanel_linearTerminationValidIncDec());
}

TEST_F(Termination, WindowMeterLimitBelowItsMinimumIsClippedTo0001) {
  // A window-meter limit that is too small is corrected and accepted. The upper limit's correction
  // also sets the entry prefix code to 5, while the lower limit's leaves the 9 it found.
  struct Case {
    const Is_IdStruct* edited;
    const Is_IdStruct* min;
    int32_t codeAfter;
  };
  const Case cases[] = {{IST_disp_wind_met_upp, IST_disp_wind_met_upp_min, 5},
                        {IST_disp_wind_met_low, IST_disp_wind_met_low_min, 9}};
  for (const Case& c : cases) {
    fpt::popUps.clear();
    setF64(c.min, 1e-3);
    displayDouble.editedParameter = c.edited;
    displayDouble.entryPrefixCode = 9;
    writeEnum(IST_current_watts_multiplier, 0, 4);
    setF64(IST_linear_editing_value, 1e-9);   // 1 nW typed under the giga prefix code
    EXPECT_TRUE(fpanel_linearTerminationValid(1e-9));
    EXPECT_DOUBLE_EQ(f64(IST_linear_editing_value), 0.001);
    EXPECT_EQ(readEnum(IST_current_watts_multiplier, 0), 0);
    EXPECT_EQ(displayDouble.entryPrefixCode.load(), c.codeAfter);
    // Two entries are needed before they are indexed: the message first, then the restored area.
    ASSERT_EQ(fpt::popUps.size(), 2u);
    EXPECT_EQ(fpt::popUps[0].kind, 6);
    EXPECT_EQ(fpt::popUps[0].text, " Value clipped to \n lower limit ");
    EXPECT_EQ(fpt::popUps[1].kind, -1);
    setF64(c.min, 1e-18);
  }
}

// The same situation with a trace limit ends differently: the entry is refused, its value stays
// 1.0 and no message appears.
TEST_F(Termination, OtherLimitsBelowTheirMinimumAreRefused) {
  displayDouble.editedParameter = IST_sens_trac_lim_upp;
  setF64(IST_sens_trac_lim_upp_min, 1e-3);
  setF64(IST_linear_editing_value, 1.0);
  EXPECT_FALSE(fpanel_linearTerminationValid(1e-6));
  EXPECT_DOUBLE_EQ(f64(IST_linear_editing_value), 1.0);
  EXPECT_TRUE(fpt::popUps.empty());
  setF64(IST_sens_trac_lim_upp_min, 1e-18);
}

TEST_F(Termination, CrossedPairMovesThePartner) {
  // The partner is moved past the entered value by this ratio: a lower limit is divided by it, an
  // upper limit multiplied.
  constexpr double f = 1.00023028502;
  // An upper window-meter limit of the lower half (window 3, element 1) entered below its lower.
  displayDouble.editedParameter = IST_disp_wind_met_upp;
  // Window 3 belongs to element 1 of the limits, so 1e-2 there must drop to just under 1e-3, while
  // element 0 keeps its 5e-2.
  displayDouble.editedElement = 3;
  setF64(IST_disp_wind_met_upp, 1e-3, 1);
  setF64(IST_disp_wind_met_low, 1e-2, 1);
  setF64(IST_disp_wind_met_low, 5e-2, 0);
  fpanel_adjustMaxMin();
  EXPECT_DOUBLE_EQ(f64(IST_disp_wind_met_low, 1), 1e-3 / f);
  EXPECT_DOUBLE_EQ(f64(IST_disp_wind_met_low, 0), 5e-2);
  // A lower recorder limit entered equal to the upper one.
  displayDouble.editedParameter = IST_recorderMin;
  displayDouble.editedElement = 1;
  setF64(IST_recorderMin, 0.02, 1);
  setF64(IST_recorderMax, 0.02, 1);
  // Equal limits count as crossed, so the upper one moves from 0.02 to about 0.0200046.
  fpanel_adjustMaxMin();
  EXPECT_DOUBLE_EQ(f64(IST_recorderMax, 1), 0.02 * f);
  // Apart: nothing moves.
  setF64(IST_recorderMin, 0.01, 1);
  fpanel_adjustMaxMin();
  EXPECT_DOUBLE_EQ(f64(IST_recorderMax, 1), 0.02 * f);
  // A trace limit pairs at the trace feed of the window's half.
  displayDouble.editedParameter = IST_sens_trac_lim_low;
  displayDouble.editedElement = 1;
  // Window 1 shows channel 0, so the pair lies at element 0 although the edited element is 1. The
  // lower limit 0.5 exceeds the upper 0.1, which therefore moves to about 0.500115.
  displayDouble.windowChannel[1] = 0;
  setF64(IST_sens_trac_lim_low, 0.5, 0);
  setF64(IST_sens_trac_lim_upp, 0.1, 0);
  fpanel_adjustMaxMin();
  EXPECT_DOUBLE_EQ(f64(IST_sens_trac_lim_upp, 0), 0.5 * f);
}

}  // namespace
