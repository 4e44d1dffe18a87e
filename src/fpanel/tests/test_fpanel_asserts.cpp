// The routines' internal errors: each is reported through the assertion handler, which suspends
// the calling task. The routine runs in a task of its own, as in the front-panel task; once that
// task is suspended it is resumed, so the routine goes on as it would after the report, and what
// it left is checked: nothing changed.
#include <atomic>
#include <functional>
#include <string>

#include "framework/istate/valuetypes.h"
#include "platform/tasks.h"
#include "src/fpanel/tests/fpanel_env.h"
#include "src/meas/tests/display_double.h"
#include "src/hardware/tests/log_capture.h"
#include "src/meas/istate_access.h"

namespace {

class Asserts : public fpt::Env {
 protected:
  // Runs body in task "FPAN"; true when it stopped in the assertion handler within 5 s and,
  // resumed, returned within 5 s more.
  static bool suspendsThenReturns(const std::function<void()>& body) {
    // Atomic because the spawned task sets it while this task polls it.
    std::atomic<bool> returned{false};
    const int tid = taskSpawnFn("FPAN", 140, 0, 12000, [&] {
      body();
      returned = true;
    });
    if (tid == ERROR) return false;
    bool suspended = false;
    for (int i = 0; i < 500 && !suspended; ++i) {
      suspended = taskIsSuspended(tid) != FALSE;
      if (!suspended) taskDelay(1);
    }
    // A routine that returned without reporting has set the flag by now, so the missing report
    // shows here and again in the false result.
    EXPECT_FALSE(returned.load()) << "the routine went on before the report";
    if (suspended) taskResume(tid);
    for (int i = 0; i < 500 && !returned.load(); ++i) taskDelay(1);
    if (!returned.load()) {
      // The task works on references to this call's locals, so it must be gone before the function
      // returns.
      taskDelete(tid);
      return false;
    }
    return suspended;
  }
};

double f64(const Is_IdStruct* p, int e) { return readState<double>(p, e, nox_F64, 0.0); }

// Each case sets up values that a wrongly continuing routine would alter, runs the routine in its
// own task, and looks first for the report in the log and then at the values.
TEST_F(Asserts, InternalErrorsAreReportedAndChangeNothing) {
  struct Case {
    const char* what;
    // Expected directly after "Assertion failed: " in the log. The search accepts longer text, so
    // this need only be the start of the expression.
    const char* expression;
    std::function<void(DisplayDouble&)> arrange;
    std::function<void()> run;
    std::function<void(DisplayDouble&)> unchanged;
  } cases[] = {
      {"a feed combination that is neither ratio nor difference",
       "feed combination is ratio or difference",
       [](DisplayDouble&) {
         writeEnum(IST_function, 1, 9);
         writeEnum(IST_feedFunction, 1, 1);
         writeEnum(IST_feedCombination, 1, 4);
       },
       [] { fpanel_feedCombinationChange(1); },
       [](DisplayDouble&) { EXPECT_EQ(readEnum(IST_function, 1), 9); }},
      {"the termination check of a parameter without limits", "edited parameter has limits",
       [](DisplayDouble& w) {
         w.editedParameter = IST_trig_level;
         // A clipped entry would rewrite the value, the multiplier and the prefix code, so all
         // three get recognisable values here and are compared afterwards.
         w.entryPrefixCode = 13;
         writeState<double>(IST_linear_editing_value, 0, nox_F64, 1e-9);
         writeEnum(IST_current_watts_multiplier, 0, 4);
       },
       [] { EXPECT_FALSE(fpanel_linearTerminationValidIncDec()); },
       [](DisplayDouble& w) {
         EXPECT_EQ(f64(IST_linear_editing_value, 0), 1e-9);
         EXPECT_EQ(readEnum(IST_current_watts_multiplier, 0), 4);
         EXPECT_EQ(w.entryPrefixCode.load(), 13);
         EXPECT_TRUE(fpt::popUps.empty());
       }},
      {"the pair adjustment of a parameter without a partner", "edited parameter has a partner",
       [](DisplayDouble& w) {
         w.editedParameter = IST_trig_level;
         // The upper value lies below the lower one, 1e-3 against 2e-3. An adjustment would have
         // to move one of them, so two unchanged values show that none took place.
         writeState<double>(IST_disp_wind_met_upp, 0, nox_F64, 1e-3);
         writeState<double>(IST_disp_wind_met_low, 0, nox_F64, 2e-3);
       },
       [] { fpanel_adjustMaxMin(); },
       [](DisplayDouble&) {
         EXPECT_EQ(f64(IST_disp_wind_met_upp, 0), 1e-3);
         EXPECT_EQ(f64(IST_disp_wind_met_low, 0), 2e-3);
       }},
      {"a units key code outside 0 to 3", "units code 0..3",
       [](DisplayDouble&) { writeEnum(IST_fpUnits, 0, 1); },
       [] { fpanel_unitsKeyPressed(4, nullptr, nullptr, nullptr, 0); },
       [](DisplayDouble&) { EXPECT_EQ(readEnum(IST_fpUnits, 0), 1); }},
      {"a front-panel units value outside 0 to 3", "0",
       [](DisplayDouble&) { writeEnum(IST_meas_units, 1, 1); },
       [] { EXPECT_EQ(fpt::setEnumCode(FCOD_fpUnits, 2, 4), hap_OK); },
       [](DisplayDouble&) {
         // The evaluator still answers success for code 4; what must hold is that the measurement
         // units stay at 1.
         EXPECT_EQ(readEnum(IST_meas_units, 1), 1);
         // The node stored the 4 before the callback reported it, so it is put back by hand.
         writeEnum(IST_fpUnits, 1, 0);
       }},
      {"a filter mode outside 0 to 2, refused as a settings conflict", "0",
       [](DisplayDouble&) {
         // Both flags start on, so a mode that switched either of them off would be noticed.
         writeBool(IST_sense_average_state, 0, true);
         writeBool(IST_sense_average_count_auto, 0, true);
       },
       [] { EXPECT_EQ(fpt::setEnumCode(FCOD_fcod_filterMode, 1, 3), HAP_SETTINGS_CONFLICT); },
       [](DisplayDouble&) {
         EXPECT_TRUE(readBool(IST_sense_average_state, 0));
         EXPECT_TRUE(readBool(IST_sense_average_count_auto, 0));
         writeEnum(IST_filterMode, 0, 0);
       }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Discards pop-ups and other calls left by the case before, so that the emptiness check speaks
    // for this case alone.
    fpt::popUps.clear();
    c.arrange(displayDouble);
    // A new capture for each case keeps an earlier report from satisfying the search.
    LogCapture log;
    EXPECT_TRUE(suspendsThenReturns(c.run));
    const std::string text = log.text();
    EXPECT_NE(text.find(std::string("Assertion failed: ") + c.expression), std::string::npos) << text;
    EXPECT_NE(text.find("Task: FPAN"), std::string::npos) << text;
    c.unchanged(displayDouble);
  }
  // The cases left their values in the instrument state that other tests use too, so they are
  // replaced here.
  writeEnum(IST_feedFunction, 1, 0);
  writeEnum(IST_feedCombination, 1, 2);
  writeEnum(IST_function, 1, 1);
  writeEnum(IST_current_watts_multiplier, 0, 0);
}

}  // namespace
