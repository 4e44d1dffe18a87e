// DISPlay line selection, window state, numeric resolution and the window format's CCDF scale
// step through a connection's whole chain, on the display object and the simulated LCD. The
// display routines run in the test's task, as they run in a SCPI connection's; every step is
// read back from the instrument state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "sim/lcd/lcdController.h"
#include "src/display/ccdfctrlwnd.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/tests/assert_capture.h"
#include "src/display/tests/lcd_probe.h"
#include "src/display/wndformat.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/meas_env.h"
#include "src/scpi/tests/scpi_chain.h"

namespace {

sim::LcdController* lcd = nullptr;
int dispTask = 0;

class DisplayHandlers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(false);
    ASSERT_FALSE(HasFatalFailure());
    lcdprobe::startDisplay(lcd, dispTask, 20);
    ASSERT_FALSE(HasFatalFailure());
    displayDouble_watch();
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }
  // Windowed, both frames numeric, window 1 line 1 active and both lines 1 selected.
  void SetUp() override {
    display_setDisplayFormat(0);
    display_setActiveWindow(fpWindows->activeWindow, 0);
    display_setWindowFormat(0, 0);
    display_setActiveWindow(0, 1);
    display_setWindowFormat(1, 0);
    display_setActiveWindow(1, 0);
    displayPort_setWindowFormat(0, 0);
    displayPort_setWindowFormat(1, 0);
    displayDouble_takeCalls();
    errors();
  }
  void TearDown() override { SetUp(); }
};

int32_t active() {
  const int32_t a = readEnum(IST_active_window, 0);
  EXPECT_EQ(a, fpWindows->activeWindow);
  return a;
}
int32_t screen() {
  const int32_t s = readEnum(IST_displayFormat, 0);
  EXPECT_EQ(s, fpWindows->displayFormat);
  return s;
}

// Header suffixes of a position: window 1 line 1 = 0, window 2 line 1 = 1, window 1 line 2 = 2,
// window 2 line 2 = 3.
std::string suffixes(int position) {
  return "WIND" + std::to_string(position % 2 + 1) + ":SEL" + std::to_string(position / 2 + 1);
}

TEST_F(DisplayHandlers, SelectMakesALineActiveAndOnlyItsQueryAnswersOne) {
  for (int target : {1, 2, 3, 0}) {
    EXPECT_EQ("", scpi("DISP:" + suffixes(target)));
    EXPECT_EQ(target, active());
    EXPECT_EQ(target, readEnum(IST_disp_selected_meas, target % 2)) << "the line is its window's selected one";
    for (int p = 0; p < 4; ++p) EXPECT_EQ(p == target ? "1" : "0", scpi("DISP:" + suffixes(p) + "?")) << target << " " << p;
  }
  EXPECT_EQ("1", scpi("DISP:SEL?")) << "window 1 line 1 by default";
  EXPECT_EQ("", errors());
}

struct SuffixSet {
  const Fp2_AFPtr* record;
  const Fp2_SuffixData* suffix;
};
std::vector<SuffixSet> suffixSets;
uint8_t recordSuffix(Fp2_AFHandle*, const Fp2_AFPtr* r, const Fp2_SuffixData* s) {
  suffixSets.push_back({r, s});
  return 1;
}

TEST_F(DisplayHandlers, SelectGivesTheMeterLimitEntryTheUnitOfTheNewLine) {
  Fp2_AFHandle af{};
  af.fpa_setAFDefaultSuff = recordSuffix;
  Fp2_AFHandle* saved = afHandle;
  afHandle = &af;
  struct Case {
    int position;
    int32_t units;
    const Fp2_SuffixData* suffix;
  };
  // The meter-limit entry and the unit suffixes of the front-panel description.
  const Case rows[] = {{1, 1, SUFF_watt}, {2, 2, SUFF_db}, {3, 3, SUFF_percent}, {0, 0, SUFF_dbm}};
  for (const Case& r : rows) {
    // The line's unit as its settings give it (a frame laid out again works it out anew):
    // logarithmic dBm or dB, linear W or %, relative dB or %.
    writeEnum(IST_meas_units, r.position, r.units == 0 || r.units == 2 ? 1 : 0);
    writeBool(IST_calc_rel_state, r.position, r.units >= 2);
    writeEnum(IST_fpUnits, r.position, r.units);
    suffixSets.clear();
    EXPECT_EQ("", scpi("DISP:" + suffixes(r.position)));
    // The display's own layout may set it too: the entry is left with the new line's unit.
    ASSERT_FALSE(suffixSets.empty()) << r.position;
    EXPECT_EQ(&AFUN_anaMax, suffixSets.back().record);
    EXPECT_EQ(r.suffix, suffixSets.back().suffix) << r.position;
  }
  afHandle = saved;
  for (int p = 0; p < 4; ++p) {
    writeEnum(IST_fpUnits, p, 0);
    writeEnum(IST_meas_units, p, 1);
    writeBool(IST_calc_rel_state, p, false);
  }
}

TEST_F(DisplayHandlers, SelectingALineWhoseUnitIsUnknownIsAnAssertion) {
  writeEnum(IST_fpUnits, 1, 7);
  const Nox_IntAlignStruct w2{{2, 1, 0, 0}};
  EXPECT_EQ("0", disptest::assertionOf([&w2] { disp_wind_sel(&w2, istateHandle); }));
  writeEnum(IST_fpUnits, 1, 0);
}

TEST_F(DisplayHandlers, WindowStateMovesTheActiveLineAndChoosesTheScreenFormat) {
  struct Case {
    const char* what;
    int32_t activeBefore;
    bool dualLower;   // window 2 in dual numeric with line 2 selected
    int32_t screenBefore;
    const char* command;
    int32_t activeAfter, screenAfter;
  };
  const Case rows[] = {
      {"window 1 off while its line is active", 0, false, 0, "DISP:WIND1:STAT OFF", 1, 1},
      {"window 1 off, window 2 dual numeric: its selected line", 0, true, 0, "DISP:WIND1:STAT OFF", 3, 1},
      {"window 2 off while window 1 is active", 0, false, 0, "DISP:WIND2:STAT OFF", 0, 1},
      {"window 2 off while its second line is active", 3, false, 0, "DISP:WIND2:STAT OFF", 0, 1},
      {"window 2 on from window 1 expanded", 0, false, 1, "DISP:WIND2:STAT ON", 0, 0},
      {"window 1 on while its own line is expanded", 0, false, 1, "DISP:WIND1:STAT ON", 0, 1},
  };
  for (const Case& r : rows) {
    SetUp();
    if (r.dualLower) {
      display_setActiveWindow(0, 3);   // selects line 2 of window 2
      displayPort_setWindowFormat(1, 2);
    }
    display_setActiveWindow(active(), r.activeBefore);
    displayPort_setDisplayFormat(r.screenBefore);
    ASSERT_EQ(r.screenBefore, screen()) << r.what;
    EXPECT_EQ("", scpi(r.command)) << r.what;
    EXPECT_EQ(r.activeAfter, active()) << r.what;
    EXPECT_EQ(r.screenAfter, screen()) << r.what;
    EXPECT_EQ("", errors()) << r.what;
  }
  SetUp();
  scpi("DISP:WIND2:STAT OFF");
  EXPECT_EQ("0", scpi("DISP:WIND2:STAT?"));
  EXPECT_EQ("1", scpi("DISP:WIND1:STAT?"));
  scpi("DISP:WIND2:STAT ON");
}

TEST_F(DisplayHandlers, ResolutionIsKeptPerLineAndSetsItsChannelsResolution) {
  struct Case {
    const char* command;
    int32_t expected[4];   // IST_disp_wind_res_uint16 of positions 0..3 afterwards
    int32_t channelA, channelB;
  };
  const Case rows[] = {
      {"DISP:WIND2:NUM2:RES 4", {3, 3, 3, 4}, 2, 3},
      {"DISP:WIND1:NUM2:RES 1", {3, 3, 1, 4}, 2, 3},
      {"DISP:WIND2:RES 2", {3, 2, 1, 4}, 2, 3},
      {"DISP:RES 4", {4, 2, 1, 4}, 3, 3},
      {"DISP:WIND2:NUM2:RES DEF", {4, 2, 1, 3}, 3, 2},
      {"DISP:WIND1:NUM1:RES MIN", {1, 2, 1, 3}, 0, 2},
  };
  for (int p = 0; p < 4; ++p) {
    writeState<uint16_t>(IST_disp_wind_res_uint16, p, nox_U16, 3);
    writeEnum(IST_disp_wind_res, p, 2);
  }
  writeEnum(IST_channel_resolution_setting, 0, 2);
  writeEnum(IST_channel_resolution_setting, 1, 2);
  const char* queries[4] = {"DISP:WIND1:NUM1:RES?", "DISP:WIND2:NUM1:RES?", "DISP:WIND1:NUM2:RES?", "DISP:WIND2:NUM2:RES?"};
  for (const Case& r : rows) {
    EXPECT_EQ("", scpi(r.command)) << r.command;
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(r.expected[p], readState<uint16_t>(IST_disp_wind_res_uint16, p, nox_U16, 0)) << r.command << " " << p;
      EXPECT_EQ(r.expected[p] - 1, readEnum(IST_disp_wind_res, p)) << r.command << " " << p;
      EXPECT_EQ("+" + std::to_string(r.expected[p]), scpi(queries[p])) << r.command << " " << p;
    }
    EXPECT_EQ(r.channelA, readEnum(IST_channel_resolution_setting, 0)) << r.command;
    EXPECT_EQ(r.channelB, readEnum(IST_channel_resolution_setting, 1)) << r.command;
  }
  EXPECT_EQ("", errors());
  EXPECT_EQ("+4", scpi("DISP:WIND2:RES? MAX"));
  EXPECT_EQ("+1", scpi("DISP:WIND2:RES? MIN"));
  // Each accepted resolution redraws its line.
  bool redrawn = false;
  for (const DisplayCall& c : displayDouble_takeCalls())
    if (c.name == "measurementUpdate" && c.a == 0) redrawn = true;
  EXPECT_TRUE(redrawn);
  // Beyond its limits: reported and clipped to the maximum.
  scpi("DISP:WIND2:RES 9");
  EXPECT_NE("", errors());
  EXPECT_EQ("+4", scpi("DISP:WIND2:RES?"));
  // The front panel's record takes the enumeration 0..3 of a position.
  const Nox_IntAlignStruct position3{{3, 0, 0, 0}};
  EXPECT_EQ(hap_OK, disp_wind_res(&position3, istateHandle, 3));
  EXPECT_EQ(4, readState<uint16_t>(IST_disp_wind_res_uint16, 2, nox_U16, 0));
}

TEST_F(DisplayHandlers, WindowFormatFirstTakesTheCcdfMarkerScaleFromItsParameter) {
  MarkerCCDFWnd* mw = display->ccdfMarkerWnd;
  ASSERT_NE(nullptr, mw);
  mw->resetCcdfDisplay(mw, display->ccdfFullWnd);
  ASSERT_EQ(50.0f, ccdf_fullScale());
  struct Case {
    double perDivision;
    const char* command;
  };
  for (const Case& c : {Case{0.03, "DISP:WIND1:FORM DIG"}, Case{0.04, "DISP:WIND1:FORM CTR"}}) {
    writeState<double>(IST_CCDFtraceCtrl_scalediv, 0, nox_F64, c.perDivision);
    scpi(c.command);
    errors();   // the CCDF trace is refused: no Quiggle in free run
    EXPECT_FLOAT_EQ(static_cast<float>(c.perDivision * 1000.0), ccdf_fullScale()) << c.command;
  }
  EXPECT_EQ("DIG", scpi("DISP:WIND1:FORM?")) << "the refused CCDF trace leaves the format";
  mw->resetCcdfDisplay(mw, display->ccdfFullWnd);
}

}  // namespace
