// The front panel's own function codes through the evaluator: the node stores the value, its
// generated wrapper calls the callback, and the callback applies the side effects.
#include <string>
#include <vector>

#include "src/fpanel/tests/fpanel_env.h"
#include "src/meas/calculate.h"
#include "src/meas/cftables.h"
#include "src/meas/fdotables.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/window.h"

namespace {

// A boolean is entered as an enum value, 1 for on and 0 for off.
HapCode setBoolCode(const Se_FcodeBodyS* fcode, uint16_t suffix, bool v) {
  return fpt::setEnumCode(fcode, suffix, v ? 1 : 0);
}

// The display double's recorded calls of one name, as (a, b) pairs.
std::vector<std::pair<int, int>> callsNamed(const std::string& name) {
  std::vector<std::pair<int, int>> out;
  // Takes all recorded calls and not just the matching ones, so a second query sees only what was
  // recorded after the first.
  for (const DisplayCall& c : displayDouble_takeCalls())
    if (c.name == name) out.emplace_back(c.a, c.b);
  return out;
}

class Callbacks : public fpt::Env {
 protected:
  void SetUp() override {
    fpt::Env::SetUp();
    displayDouble_reset();
  }
  void TearDown() override {
    displayDouble_reset();
    fpt::Env::TearDown();
  }
};

// The floor itself is kept: 1e-21 is stored as entered, while 1e-22 becomes 0. A negative entry
// also ends as 0.
TEST_F(Callbacks, LinearEntryBelowTheFloorIsStoredAsZero) {
  const struct {
    double entered, stored;
  } cases[] = {{1e-22, 0.0}, {1e-21, 1e-21}, {-3.0, 0.0}, {4.5e-9, 4.5e-9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entered);
    // Starts from 7.0, which no case expects, so a zero found afterwards was really stored by this
    // entry.
    writeState<double>(IST_linear_editing_value, 0, nox_F64, 7.0);
    EXPECT_EQ(fpt::setNumber(FCOD_fcod_linear_editing, 1, c.entered), hap_OK);
    EXPECT_EQ(readState<double>(IST_linear_editing_value, 0, nox_F64, -1.0), c.stored);
  }
  takeErrors();
}

TEST_F(Callbacks, TraceGateNumberIsStoredOneUpAndGoesToTheOpenPanel) {
  // A channel of 0 or 1 means that the panel is open for that channel. When both panels are open,
  // only the marker tags may be told.
  struct Case {
    const char* what;
    int32_t value;
    int tagsChannel, gateChannel;   // -1: hidden
    const char* call;               // the window operation expected, or null for none
  } cases[] = {
      {"no panel open", 0, -1, -1, nullptr},
      {"marker tags open", 2, 0, -1, "tagsGateNumber"},
      {"both open: the marker tags take it", 1, 1, 0, "tagsGateNumber"},
      {"only the gate/trace cursors open", 3, -1, 1, "gtcsGateNumber"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 9 lies outside the results 1 to 4, so a set that stored nothing cannot pass.
    writeState<uint8_t>(IST_traceCtrl_gateNo, 0, nox_U8, 9);
    displayDouble.tagsWindowChannel = c.tagsChannel;
    displayDouble.gateWindowChannel = c.gateChannel;
    displayDouble_takeCalls();
    EXPECT_EQ(fpt::setEnumCode(FCOD_fcod_traceCtrlGateNoEnum, 1, c.value), hap_OK);
    // The enum counts gates from 0 and the stored number from 1: entering 2 stores 3, and the open
    // panel is given 3 as well.
    EXPECT_EQ(readState<uint8_t>(IST_traceCtrl_gateNo, 0, nox_U8, 0), c.value + 1);
    const std::vector<DisplayCall> calls = displayDouble_takeCalls();
    std::vector<std::pair<std::string, int>> gateCalls;
    // Calls of both panels are collected into one list, so a call to the wrong panel or to both of
    // them fails the comparison.
    for (const auto& k : calls)
      if (k.name == "tagsGateNumber" || k.name == "gtcsGateNumber") gateCalls.emplace_back(k.name, k.a);
    if (c.call == nullptr)
      EXPECT_TRUE(gateCalls.empty());
    else
      EXPECT_EQ(gateCalls, (std::vector<std::pair<std::string, int>>{{c.call, c.value + 1}}));
  }
}

class FilterMode : public Callbacks {
 protected:
  void SetUp() override {
    Callbacks::SetUp();
    for (Channel* c : channels) c->measMode = AVERAGE_MODE;
  }
  void TearDown() override {
    // Both channels are put back, since the mode test changes each of them.
    for (int ch = 0; ch < 2; ++ch) {
      writeBool(IST_sense_average_count_auto, ch, true);
      writeBool(IST_sense_average_state, ch, true);
      writeEnum(IST_sense_speed, ch, 0);
      writeEnum(IST_filterMode, ch, 0);
    }
    Callbacks::TearDown();
  }
};

TEST_F(FilterMode, ModesSetAveragingAndModeTwoKeepsTheAutomaticCount) {
  // Modes 0 and 1 start from the opposite automatic-count flag, so the callback has to change it.
  // Mode 2 runs from both flag values, because it must leave the flag as it finds it and only turn
  // averaging off.
  struct Case {
    int32_t mode;
    bool autoBefore;
    bool autoAfter, averagingAfter;
  } cases[] = {
      {0, false, true, true},  {1, true, false, true},
      {2, true, true, false},  {2, false, false, false},
  };
  for (uint16_t channel : {1, 2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "channel " << channel << " mode " << c.mode << " auto " << c.autoBefore);
      const int ch = channel - 1;
      writeBool(IST_sense_average_count_auto, ch, c.autoBefore);
      // Averaging starts on, so only mode 2 has to change it; modes 0 and 1 must leave it on.
      writeBool(IST_sense_average_state, ch, true);
      EXPECT_EQ(fpt::setEnumCode(FCOD_fcod_filterMode, channel, c.mode), hap_OK);
      EXPECT_EQ(readBool(IST_sense_average_count_auto, ch), c.autoAfter);
      EXPECT_EQ(readBool(IST_sense_average_state, ch), c.averagingAfter);
      EXPECT_EQ(readEnum(IST_filterMode, ch), c.mode);
    }
  }
}

TEST_F(FilterMode, AFailingHandlersCodeIsPassedOn) {
  // Averaging cannot be on at the fast speed: the state handler refuses and turns it off.
  writeEnum(IST_sense_speed, 1, 2);
  writeBool(IST_sense_average_state, 1, false);
  // Suffix 2 addresses element 1, the channel whose speed was set above. The conflict arises in
  // the averaging handler, and the filter-mode set has to return that code and not its own
  // success.
  EXPECT_EQ(fpt::setEnumCode(FCOD_fcod_filterMode, 2, 1), HAP_SETTINGS_CONFLICT);
  EXPECT_FALSE(readBool(IST_sense_average_state, 1));
  // Turning averaging off is no conflict at that speed.
  EXPECT_EQ(fpt::setEnumCode(FCOD_fcod_filterMode, 2, 2), hap_OK);
}

// dBm and dB (0, 2) choose dBm unless the window has another logarithmic unit already (DBUW: 10),
// W and percent (1, 3) choose W.
TEST_F(Callbacks, FrontPanelUnitsChooseTheMeasurementUnitsOfTheWindow) {
  const struct {
    uint16_t window;
    int32_t units;
    int32_t before;
    int32_t measUnits;
  } cases[] = {{1, 0, 0, 1}, {2, 1, 1, 0}, {3, 2, 0, 1}, {4, 3, 1, 0},
               {1, 0, 10, 10}, {2, 2, 10, 10}, {3, 1, 10, 0}, {4, 3, 10, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "window " << c.window << " units " << c.units << " from " << c.before);
    // The logarithmic unit already in the window decides the result: entering dB (2) from W (0)
    // gives dBm (1), but from 10 it leaves 10. Entering W or percent gives 0 from either start.
    writeEnum(IST_meas_units, c.window - 1, c.before);
    EXPECT_EQ(fpt::setEnumCode(FCOD_fpUnits, c.window, c.units), hap_OK);
    EXPECT_EQ(readEnum(IST_meas_units, c.window - 1), c.measUnits);
    EXPECT_EQ(readEnum(IST_fpUnits, c.window - 1), c.units);
  }
  // Puts all four windows back to dBm in both parameters.
  for (int w = 0; w < 4; ++w) {
    writeEnum(IST_meas_units, w, 1);
    writeEnum(IST_fpUnits, w, 0);
  }
}

// Mode 2 cannot be held by one line alone when the window shows two: entering it on one line sets
// the other, and entering another mode takes a partner out of mode 2. With a one-line function the
// second line is left as it is.
TEST_F(Callbacks, MeasurementModeTwoIsSharedByBothLinesOfATwoLineWindow) {
  struct Case {
    const char* what;
    int32_t function;
    uint16_t line;
    int32_t otherBefore, mode;
    int32_t otherAfter;
  } cases[] = {
      {"mode 2 on line 1 goes to line 2", 5, 1, 0, 2, 2},
      {"leaving mode 2 on line 2 takes line 1 along", 5, 2, 2, 1, 1},
      {"other modes stay per line", 5, 1, 1, 0, 1},
      {"a one-line function leaves the other line", 1, 1, 0, 2, 0},
  };
  Calculate* calc = calc_instance();
  // Checked before anything is replaced, so stopping here leaves nothing to restore.
  ASSERT_NE(calc, nullptr);
  const int32_t savedFunction = calc->windows[1]->function.load();
  // The active window's measurement-mode update runs every time.
  displayDouble.activeWindow = 3;
  ::window* active = calc->windows[3];
  void (*savedUpdate)(::window*) = active->measModeChanged;
  // Static because the replaced member is a plain function pointer, and a lambda that captured a
  // local counter could not be assigned to it.
  static int updates;
  // The counter keeps its value between runs of the test in one process, so it is zeroed
  // explicitly.
  updates = 0;
  active->measModeChanged = [](::window*) { ++updates; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    calc->windows[1]->function = c.function;
    const int own = 2 + (c.line - 1), other = 2 + (c.line % 2);
    // The edited line starts at 0 in every case, even the one that leaves mode 2; there only the
    // other line holds the 2.
    writeEnum(IST_calc_measMode, own, 0);
    writeEnum(IST_calc_measMode, other, c.otherBefore);
    // The measurement mode needs two suffixes, window and line, so the request is built here
    // instead of through the helper that passes one.
    const Nox_IntAlignStruct suffixes{{2, c.line, 0, 0}};
    Scpi_ParmValue parm{};
    parm.kind = se_dtEnum;
    parm.lead.enumValue = c.mode;
    Scpi_ParmValue* parms[1] = {&parm};
    Se_Fop request{FCOD_fcod_measMode, 0, &suffixes, 1, parms, 0};
    semevalHandle->evaluate(semevalHandle, &request, nullptr, nullptr, 1);
    EXPECT_EQ(readEnum(IST_calc_measMode, own), c.mode);
    EXPECT_EQ(readEnum(IST_calc_measMode, other), c.otherAfter);
    // The active window is window 4 while window 2 is edited, so the update does not depend on
    // which window changed. It runs once even when both lines change.
    EXPECT_EQ(updates, 1);
    updates = 0;
  }
  // The window object outlives the test, so its own update function must be back before other
  // tests use it.
  active->measModeChanged = savedUpdate;
  calc->windows[1]->function = savedFunction;
  for (int i = 0; i < 8; ++i) writeEnum(IST_calc_measMode, i, 0);
  takeErrors();
}

TEST_F(Callbacks, LeavingThePeakToAverageModeTheSetUpScreenHeldChoosesTheUnitAnew) {
  // Line 1 of window 1 goes to mode 0. The set-up screen held mode 2 for it: the active window
  // takes dBm again and is redrawn. Without the screen (-1) the mode counts as unchanged.
  displayDouble.activeWindow = 0;
  for (const int32_t held : {2, -1}) {
    SCOPED_TRACE(held);
    displayDouble.oldMeasMode[0] = held;
    // The window has dBm while the front-panel units say dB (2). Choosing the unit anew turns the
    // 2 into 0, so the two outcomes can be told apart.
    writeEnum(IST_meas_units, 0, 1);
    writeEnum(IST_fpUnits, 0, 2);
    displayDouble_takeCalls();
    const Nox_IntAlignStruct suffixes{{1, 1, 0, 0}};
    Scpi_ParmValue parm{};
    parm.kind = se_dtEnum;
    parm.lead.enumValue = 0;
    Scpi_ParmValue* parms[1] = {&parm};
    Se_Fop request{FCOD_fcod_measMode, 0, &suffixes, 1, parms, 0};
    EXPECT_EQ(semevalHandle->evaluate(semevalHandle, &request, nullptr, nullptr, 1), hap_OK);
    // Counts only updates of window 0, the active one: one is expected when the screen held mode
    // 2, none when it held -1.
    int updates = 0;
    for (const DisplayCall& c : displayDouble_takeCalls())
      if (c.name == "measurementUpdate" && c.a == 0) ++updates;
    EXPECT_EQ(updates, held == 2 ? 1 : 0);
    EXPECT_EQ(readEnum(IST_fpUnits, 0), held == 2 ? 0 : 2);
  }
  writeEnum(IST_fpUnits, 0, 0);
  for (int i = 0; i < 8; ++i) writeEnum(IST_calc_measMode, i, 0);
  takeErrors();
}

TEST_F(Callbacks, PerpetualGatingTogglesReachTheirChannelAndGate) {
  // Channel and gate are fixed by the function code and not passed as suffixes, so each of the
  // eight codes is tried for itself.
  const struct {
    const Se_FcodeBodyS* fcode;
    int channel, gate;
  } cases[] = {
      {FCOD_fcod_perpetualGatingToggleOneChA, 0, 0},   {FCOD_fcod_perpetualGatingToggleTwoChA, 0, 1},
      {FCOD_fcod_perpetualGatingToggleThreeChA, 0, 2}, {FCOD_fcod_perpetualGatingToggleFourChA, 0, 3},
      {FCOD_fcod_perpetualGatingToggleOneChB, 1, 0},   {FCOD_fcod_perpetualGatingToggleTwoChB, 1, 1},
      {FCOD_fcod_perpetualGatingToggleThreeChB, 1, 2}, {FCOD_fcod_perpetualGatingToggleFourChB, 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "channel " << c.channel << " gate " << c.gate);
    // Another gate of the channel is on: switching this one on turns it off.
    const int other = (c.gate + 1) % 4;
    // The gate after the tested one is on, with gate 3 wrapping round to gate 0, so each gate has
    // to displace another.
    writeEnum(fpanel_perpetualGateState(c.channel, other), 0, 1);
    displayDouble_takeCalls();
    EXPECT_EQ(fpt::setEnumCode(c.fcode, 1, 1), hap_OK);
    // All four gates are read, because at most one perpetual gate of a channel may be on.
    for (int g = 0; g < 4; ++g) EXPECT_EQ(readEnum(fpanel_perpetualGateState(c.channel, g), 0), g == c.gate ? 1 : 0);
    // One call is expected although two gates changed: the gate that was displaced is not
    // announced separately.
    EXPECT_EQ(callsNamed("perpetualGatingToggle"), (std::vector<std::pair<int, int>>{{c.channel, c.gate}}));
    EXPECT_EQ(fpt::setEnumCode(c.fcode, 1, 0), hap_OK);
    EXPECT_EQ(readEnum(fpanel_perpetualGateState(c.channel, c.gate), 0), 0);
  }
}

TEST_F(Callbacks, TraceFeedOfTheLowerWindowChangesItsChannel) {
  writeEnum(IST_disp_traceFeed, 1, 1);
  displayDouble.windowChannel[1] = 1;
  // Suffix 2 is the lower window, element 1. Its feed goes from 1 to 0, and the channel shown
  // there must follow.
  EXPECT_EQ(fpt::setEnumCode(FCOD_fcod_traceFeed, 2, 0), hap_OK);
  EXPECT_EQ(displayDouble.windowChannel[1].load(), 0);
  EXPECT_EQ(readEnum(IST_disp_traceFeed, 1), 0);
  EXPECT_EQ(displayDouble.windowChannel[0].load(), 0) << "the upper window keeps its feed";
  EXPECT_EQ(callsNamed("traceFeedChangeRequest"), (std::vector<std::pair<int, int>>{{1, -1}}));
  writeEnum(IST_disp_traceFeed, 1, 1);
}

TEST_F(Callbacks, CursorAndEditingModeGoToTheMarkerTagsWindow) {
  EXPECT_EQ(fpt::setEnumCode(FCOD_fcod_traceCtrlEditingMode, 1, 1), hap_OK);
  EXPECT_EQ(readEnum(IST_traceCtrl_editingMode, 0), 1);
  // This query also empties the record, so the cursor check below sees only calls made after it.
  EXPECT_EQ(callsNamed("tagsEditingMode"), (std::vector<std::pair<int, int>>{{1, -1}}));
  EXPECT_EQ(fpt::setEnumCode(FCOD_fcod_traceCtrlCursorNo, 1, 1), hap_OK);
  EXPECT_EQ(callsNamed("tagsSelectCursor"), (std::vector<std::pair<int, int>>{{1, -1}}));
  writeEnum(IST_traceCtrl_editingMode, 0, 0);
  writeEnum(IST_traceCtrl_cursorNo, 0, 0);
}

TEST_F(Callbacks, CableLengthSettingReachesTheIndicator) {
  EXPECT_EQ(fpt::setEnumCode(FCOD_fcod_cableLengthSel, 1, 1), hap_OK);
  EXPECT_EQ(readEnum(IST_sensorLongCableOption, 0), 1);
  EXPECT_EQ(fpt::setEnumCode(FCOD_fcod_cableLengthSel, 1, 0), hap_OK);
  // Read once after both sets, so the list proves the order too: 1 for the first set, then 0 for
  // the second.
  EXPECT_EQ(callsNamed("cableLengthSelected"), (std::vector<std::pair<int, int>>{{1, -1}, {0, -1}}));
}

TEST_F(Callbacks, PresetRequestAnswersSuccess) {
  Se_Fop preset{FCOD_fcod_presetRequest, 0, nullptr, 0, nullptr, 0};
  EXPECT_EQ(semevalHandle->evaluate(semevalHandle, &preset, nullptr, nullptr, 1), hap_OK);
}

// A table switch stores the on/off element of the highlighted table and the table object turns
// the channel's correction on or off with it.
TEST_F(Callbacks, TableSwitchesTurnTheirChannelsCorrection) {
  // The callbacks reach the tables through these two globals. Local tables take their place so
  // that the real ones are not altered.
  CfTable* savedCf = cfTable;
  FdoTable* savedFdo = fdoTable;
  CfTable cf;
  FdoTable fdo;
  cfTable = &cf;
  fdoTable = &fdo;
  double hz[] = {1e9, 3e9};
  double cfs[] = {1.0, 0.9, 0.8};
  double off[] = {1.1, 1.3};
  cf.select(14);
  cf.newFrequencies(hz, 2);
  cf.newCfs(cfs, 3);
  fdo.select(6);
  fdo.newFrequencies(hz, 2);
  fdo.newOffsets(off, 2);
  // The highlighted table must be the one that was filled, since a switch acts on the highlighted
  // table.
  cf.highlightedTable = 14;
  fdo.highlightedTable = 6;
  struct Case {
    const Se_FcodeBodyS* fcode;
    // Table 14 is addressed by suffix 15 and table 6 by suffix 7.
    uint16_t table;   // suffix: the table's element + 1
    const Is_IdStruct* onOff;
    const Is_IdStruct* state;
    int channel;
  } cases[] = {
      {FCOD_tableOnOffChA, 15, IST_cf_tableOnOffChA, IST_sense_corr_cset_state, 0},
      {FCOD_tableOnOffChB, 15, IST_cf_tableOnOffChB, IST_sense_corr_cset_state, 1},
      {FCOD_FDOTableOnOffChA, 7, IST_fdo_tableOnOffChA, IST_sense_corr_cset2_state, 0},
      {FCOD_FDOTableOnOffChB, 7, IST_fdo_tableOnOffChB, IST_sense_corr_cset2_state, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "table " << c.table << " channel " << c.channel);
    EXPECT_EQ(setBoolCode(c.fcode, c.table, true), hap_OK);
    // The on/off flag is kept per table and the correction state per channel, hence the two
    // different elements.
    EXPECT_TRUE(readBool(c.onOff, c.table - 1));
    EXPECT_TRUE(readBool(c.state, c.channel));
    EXPECT_EQ(setBoolCode(c.fcode, c.table, false), hap_OK);
    EXPECT_FALSE(readBool(c.state, c.channel));
  }
  // The globals must be restored before the local tables end, or they would point to destroyed
  // objects. The checks above do not stop the test when they fail, so this point is still reached.
  cfTable = savedCf;
  fdoTable = savedFdo;
  takeErrors();
}

}  // namespace
