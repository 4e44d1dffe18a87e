// The measurement set-up, display and limit menus through the engine's key stream on the simulated
// bench, with the display task running: the display-type and trace-feed keys greyed outside the
// windowed format, the units keys by the relative state, the trace feed of a channel without a
// sensor, the window kinds the front panel reads and the meter scaling key, the analog meter
// limits and the form's limits opening the entry of the line's units, and the set-up menu's way
// back.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "framework/mcat.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "gui/widgets/sarvekDisplay.h"
#include "platform/events.h"
#include "src/display/disp.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/MeasSetupScreen.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/tests/lcd_probe.h"
#include "src/display/wndformat.h"
#include "src/fpanel/fplp.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/peak_rig.h"
#include "src/nox/fpengine_slots.h"
#include "src/qarn/fpanel/tests/panel_rig.h"

namespace {

using namespace panelrig;

constexpr int16_t kMeasSetup = 0x47, kMeasDisplay = 0x48;
int dispTask = 0;

// Soft-key labels as the engine hands them to the key display: the last colour and text drawn at
// each position.
struct Label {
  uint32_t colour = 0;
  std::string text;
};
std::mutex labelLock;
std::vector<Label> drawn(29);
void keyDisplay(int16_t position, uint32_t, uint32_t, uint32_t attr4, uint32_t, const char* text, void*, void*) {
  std::lock_guard<std::mutex> g(labelLock);
  if (position >= 0 && position < 29) drawn[static_cast<size_t>(position)] = {attr4, text != nullptr ? text : ""};
}
Label labelAt(int position) {
  std::lock_guard<std::mutex> g(labelLock);
  return drawn[static_cast<size_t>(position)];
}

// A channel's sensor (kind 2: none) and trigger source.
void setChannel(int c, int32_t kind, int32_t trigSource) {
  Channel* ch = channels[c];
  ASSERT_NE(ch, nullptr);
  ASSERT_NE(static_cast<sensor*>(ch->sensorRecord), nullptr);
  ch->sensorRecord->kind.store(kind);
  writeEnum(IST_trig_source, c, trigSource);
}

class MeasSetupMenus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buildPeakRig();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(fp2Handle, nullptr);
    ASSERT_NE(menuHandle, nullptr);
    startBenchDisplay(dispTask);
    ASSERT_FALSE(HasFatalFailure());
    measSetupWindow = sarvek_createWindow(fpWindows->root, 1, 16, 236, 208);
    sarvek_hide(measSetupWindow);
    sarvek_background(measSetupWindow, 16);
    sarvek_setAnchor(measSetupWindow, 4);
    powerAppParams = new PowerAppParams();
    tamselDisplays = new TamselDisplays();
    fplp_installScreenPort();
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);
    for (int c = 0; c < 2; ++c) {
      ASSERT_NE(channels[c], nullptr);
      savedKind[c] = channels[c]->sensorRecord->kind.load();
      savedSource[c] = readEnum(IST_trig_source, c);
    }
    fp2Handle->registerFunction(fp2Handle, "KeyDisplay", reinterpret_cast<Nox_Function>(keyDisplay), nullptr);
    menuHandle->registerFunction(menuHandle, "KeyDisplay", reinterpret_cast<Nox_Function>(keyDisplay), nullptr);
  }
  static void TearDownTestSuite() {
    for (int c = 0; c < 2; ++c) setChannel(c, savedKind[c], savedSource[c]);
    lcdprobe::stopDisplay(dispTask);
  }

  // The display task stands still between its cycles meanwhile: the labels checked are the ones
  // the keys drew, never a refresh of the menu before.
  void SetUp() override {
    lcdprobe::holdDisplay(dispTask);
    ASSERT_FALSE(HasFatalFailure());
    held = true;
    startOver();
    // Line 0 in the upper window, windowed, numeric, in dBm without relative; channel A a
    // sensor with a real trigger source, channel B none.
    ASSERT_EQ(fpWindows->activeWindow, 0);
    display_setDisplayFormat(0);
    writeEnum(IST_fpUnits, 0, 0);
    writeBool(IST_calc_rel_state, 0, false);
    setChannel(0, 1, 0);
    setChannel(1, 2, 0);
  }
  void TearDown() override {
    startOver();
    display_setDisplayFormat(0);
    display_setWindowFormat(0, 0);
    writeEnum(IST_fpUnits, 0, 0);
    writeBool(IST_calc_rel_state, 0, false);
    if (held) taskResume(dispTask);
  }
  void startOver() {
    if (afHandle->mcat != nullptr) afHandle->mcat->setLanguage(afHandle->mcat, mcat_english);
    afHandle->fpa_clearAF(afHandle);
    {
      std::lock_guard<std::recursive_mutex> g(tamsel_lock());
      tamselDisplays->hideMeasSetupWindow();
    }
    for (int guard = 0; guard < 20 && current() != MENU_initial_menu; ++guard) menuHandle->previousMenu(menuHandle);
    if (current() != MENU_initial_menu) menuHandle->openMenu(menuHandle, MENU_initial_menu);
  }
  void keys(std::vector<int16_t> codes) { runKeys(script, std::move(codes)); }
  // A frame's window format, set as the display sets it. The sensors here are only their records'
  // kinds: a channel task with no sensor takes no trigger set-up, so the trace format's change is
  // made while the records say so (its handshake would otherwise wait out its 60 s time-out).
  static void setWindowFormat(int frame, int32_t format) {
    int32_t kinds[2];
    for (int c = 0; c < 2; ++c) {
      kinds[c] = channels[c]->sensorRecord->kind.load();
      channels[c]->sensorRecord->kind.store(SENSOR_KIND_NONE);
    }
    display_setWindowFormat(frame, format);
    for (int c = 0; c < 2; ++c) channels[c]->sensorRecord->kind.store(kinds[c]);
  }
  // The line's units through its units key: dB and % need relative on.
  void chooseUnits(int32_t units) {
    writeBool(IST_calc_rel_state, 0, units >= 2);
    keys({kMeasDisplay, kSoft5, static_cast<int16_t>(kSoft2 + units)});
    ASSERT_EQ(readEnum(IST_fpUnits, 0), units);
    startOver();
  }
  // Every label drawn again, as after a key.
  static void redraw() {
    fp2Handle->setServiceBits(fp2Handle, FP2_SERVICE_ALL);
    fp2Handle->service(fp2Handle);
  }

  static inline int32_t savedKind[2], savedSource[2];
  // The engine keeps the last stream it ran: it outlives every case.
  static inline Script script;
  bool held = false;
};

// Expanded and full screen grey every display-type key and the trace feed key; their presses
// change nothing. Windowed, the numeric types are offered and set the window format.
TEST_F(MeasSetupMenus, DisplayTypeKeysAreGreyedOutsideTheWindowedFormat) {
  for (int32_t format : {1, 2, 0}) {
    SCOPED_TRACE(format);
    startOver();
    // The menu key returns the display to the windowed format; the format key changes it after.
    keys({kMeasDisplay});
    ASSERT_EQ(current(), MENU_DisplayFormatMenu);
    display_setDisplayFormat(format);
    ASSERT_EQ(fpWindows->displayFormat, format);
    if (format == 2) {
      // The full-screen format gives the soft keys back to the initial menu.
      EXPECT_EQ(current(), MENU_initial_menu);
      menuHandle->openMenu(menuHandle, MENU_DisplayFormatMenu);
    }
    redraw();
    const uint32_t colour = format == 0 ? 1u : 9u;
    EXPECT_EQ(labelAt(1).colour, colour) << "Disp Type";
    EXPECT_EQ(labelAt(2).colour, colour) << "Trace/Table Feed";
    keys({kSoft3});
    EXPECT_EQ(current(), format == 0 ? MENU_TraceFeedMenu : MENU_DisplayFormatMenu);
    menuHandle->openMenu(menuHandle, MENU_DisplayTypeMenu);
    redraw();
    for (int position : {1, 2, 3}) {
      EXPECT_EQ(labelAt(position).colour, colour) << labelAt(position).text;
    }
    if (format != 0) {
      EXPECT_EQ(labelAt(4).colour, 9u) << "Trace";
    }
    keys({kSoft3});
    EXPECT_EQ(readEnum(IST_disp_wind_form, 0), format == 0 ? 2 : 0) << "Dual Numeric";
    menuHandle->openMenu(menuHandle, MENU_DisplayTypeMenu2);
    redraw();
    if (format != 0) {
      EXPECT_EQ(labelAt(1).colour, 9u);
      EXPECT_EQ(labelAt(1).text, "CCDF\nTable") << "the greyed CCDF table key";
      EXPECT_EQ(labelAt(2).colour, 9u);
    }
    display_setWindowFormat(0, 0);
  }
}

// A command that changes the window formats from a remote task redraws the display-type menu
// when the soft keys show it, and no other menu.
TEST_F(MeasSetupMenus, DisplayTypeMenuFollowsARemoteFormatChange) {
  startOver();
  keys({kMeasDisplay});
  ASSERT_EQ(current(), MENU_DisplayFormatMenu);
  display_setDisplayFormat(1);
  displayPort_refreshDisplayTypeMenu();
  EXPECT_EQ(labelAt(1).colour, 1u) << "another menu keeps its keys until it is redrawn";
  display_setDisplayFormat(0);
  menuHandle->openMenu(menuHandle, MENU_DisplayTypeMenu);
  redraw();
  ASSERT_EQ(labelAt(1).colour, 1u);
  display_setDisplayFormat(1);
  displayPort_refreshDisplayTypeMenu();
  EXPECT_EQ(labelAt(1).colour, 9u) << "expanded: the display-type keys are greyed";
  display_setDisplayFormat(0);
  displayPort_refreshDisplayTypeMenu();
  EXPECT_EQ(labelAt(1).colour, 1u);
}

// Relative on greys " dBm" and " W" and offers " dB" and " %"; off, the reverse. A greyed unit
// is refused and the line keeps its units.
TEST_F(MeasSetupMenus, UnitsKeysFollowTheRelativeState) {
  const struct {
    bool relative;
    int16_t key;  // pressed
    int32_t units;  // afterwards; -1: as before
  } cases[] = {{true, kSoft2, -1}, {true, kSoft3, -1}, {false, kSoft3, 1}, {false, kSoft2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative ? "relative on" : "relative off");
    startOver();
    writeEnum(IST_fpUnits, 0, 0);
    writeBool(IST_calc_rel_state, 0, c.relative);
    keys({kMeasDisplay, kSoft5});
    ASSERT_EQ(current(), MENU_dBm_wattsMenu);
    const uint32_t absolute = c.relative ? 9u : 1u, ratio = c.relative ? 1u : 9u;
    EXPECT_EQ(labelAt(1).colour, absolute);
    EXPECT_EQ(labelAt(2).colour, absolute);
    EXPECT_EQ(labelAt(3).colour, ratio);
    EXPECT_EQ(labelAt(4).colour, ratio);
    const int32_t before = readEnum(IST_fpUnits, 0);
    keys({c.key});
    EXPECT_EQ(readEnum(IST_fpUnits, 0), c.units < 0 ? before : c.units);
  }
}

// Channel B has no sensor: its key is greyed and only returns; channel A's sets the feed.
TEST_F(MeasSetupMenus, TraceFeedOfAChannelWithoutSensorOnlyReturns) {
  writeEnum(IST_disp_traceFeed, 0, 0);
  keys({kMeasDisplay, kSoft3});
  ASSERT_EQ(current(), MENU_TraceFeedMenu);
  EXPECT_EQ(labelAt(1).colour, 1u);
  EXPECT_EQ(labelAt(2).colour, 9u);
  keys({kSoft3});
  EXPECT_EQ(current(), MENU_DisplayFormatMenu);
  EXPECT_EQ(readEnum(IST_disp_traceFeed, 0), 0);
  setChannel(1, 1, 0);
  keys({kSoft3, kSoft3});
  EXPECT_EQ(current(), MENU_DisplayFormatMenu);
  EXPECT_EQ(readEnum(IST_disp_traceFeed, 0), 1) << "with a sensor channel B is fed";
  writeEnum(IST_disp_traceFeed, 0, 0);
}

// The entry each unit opens: its termination menu and active function, with the instance and
// the title the entry shows.
struct UnitEntry {
  int32_t units;
  Fp2_MenuPtr menu;
  const Fp2_AFPtr* af;
  const char* title;
};

// The analog meter's Max in the line's units: dBm and dB open the meter limit itself for the
// window, W and % the linear entry titled " Meter Maximum ".
TEST_F(MeasSetupMenus, AnalogMeterMaximumOpensTheEntryOfTheLineUnits) {
  const UnitEntry cases[] = {{0, MENU_dbmTerminationMenu, &AFUN_anaMax, " Meter Maximum "},
                             {1, MENU_wattsTerminationMenu, &AFUN_afun_linear_editing, " Meter Maximum "},
                             {2, MENU_dbPowerTerminationMenu, &AFUN_anaMax, " Meter Maximum "},
                             {3, MENU_percentPowerTerminationMenu, &AFUN_afun_linear_editing, " Meter Maximum "}};
  for (const UnitEntry& c : cases) {
    SCOPED_TRACE(c.units);
    startOver();
    display_setWindowFormat(0, 1);
    chooseUnits(c.units);
    keys({kMeasDisplay, kSoft6, kSoft2});
    ASSERT_EQ(current(), MENU_AnalogLimitsMenu);
    EXPECT_EQ(labelAt(1).colour, 1u);
    keys({kSoft2});
    EXPECT_EQ(current(), c.menu);
    ASSERT_NE(entryAF(), nullptr);
    EXPECT_EQ(*entryAF(), *c.af);
    if (c.af != &AFUN_afun_linear_editing) {
      EXPECT_EQ(entryInstance(), 1) << "the upper window";
    }
    EXPECT_STREQ(afHandle->fpa_getAFLabel(afHandle, c.af), c.title);
  }
  startOver();
  display_setWindowFormat(0, 0);
  keys({kMeasDisplay, kSoft6});
  EXPECT_EQ(labelAt(1).colour, 9u) << "no analog meter, no scaling";
  keys({kSoft2});
  EXPECT_EQ(current(), MENU_DisplayFormatMenu2);
}

// Every number the front panel shows from these records reads in its unit with its resolution,
// never as the engine's plain "%f": the value formatted as a label, the form or the
// active-function area shows it (external format, the instance as its one sub-op value).
TEST_F(MeasSetupMenus, NumbersShowInTheirUnitsNotAsRawDoubles) {
  struct Case {
    const char* name;
    const Fp2_AFPtr* record;
    const Is_IdStruct* parameter;
    double value;
    const Fp2_SuffPtr* suffix;  // the default suffix of its group, or null
    const char* shown;
  } cases[] = {
      {"trigger level", &AFUN_trigLevel, IST_trig_level, 1e-5, nullptr, "-20.0 dBm"},
      {"automatic trigger level", &AFUN_trigAutoLevel, IST_trig_autoLevel, 0.001, nullptr, " 0.0 dBm"},
      {"automatic level not measured: the floor", &AFUN_trigAutoLevel, IST_trig_autoLevel, 0.0, nullptr,
       "-270.0 dBm"},
      // The offsets and the hysteresis are held as ratios and show their dB.
      {"display offset", &AFUN_displayOffset, IST_calc_gain_mag, 2.0, nullptr, " 3.010 dB"},
      {"display offset of a ratio 1", &AFUN_displayOffset, IST_calc_gain_mag, 1.0, nullptr, " 0.000 dB"},
      {"channel offset", &AFUN_Offset, IST_sense_corr_gain2_mag, 0.1, nullptr, "-10.000 dB"},
      {"trigger hysteresis", &AFUN_trigHysteresis, IST_trig_hysteresis, 1.9952723, nullptr, " 3.00 dB"},
      {"recorder maximum in dBm", &AFUN_recorderMax, IST_recorderMax, 0.1, &SUFF_dbm, " 20.00 dBm"},
      {"recorder minimum in W", &AFUN_recorderMin, IST_recorderMin, 2.5e-6, &SUFF_watt, " 2.500uW"},
      {"relative power", &AFUN_relLevelMagDbmW, IST_calc_rel_mag_watts, 0.01, nullptr, " 10.00 dBm"},
      {"relative ratio", &AFUN_relLevelMagPower, IST_calc_rel_mag_watts, 2.0, nullptr, " 3.010 dB"},
      {"transition reference", &AFUN_afun_meascfg_instref1, IST_meas_config_ref1_val, 0.1, nullptr, " 0.100"},
      {"duration reference", &AFUN_afun_meascfg_durref, IST_meas_config_durref_val, 0.5, nullptr, " 0.500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double before = readState<double>(c.parameter, 0, nox_F64, 0.0);
    writeState<double>(c.parameter, 0, nox_F64, c.value);
    if (c.suffix != nullptr) {
      afHandle->fpa_setAFDefaultSuff(afHandle, c.record, *c.suffix);
      ASSERT_EQ(afHandle->fpa_getAFDefaultSuff(afHandle, c.record), *c.suffix);
    }
    char text[FP2_WORK_MAX + 1] = "x";
    const uint8_t mode = FP2_USE_SOPC;
    EXPECT_EQ(afHandle->fpa_formatAF(afHandle, c.record, text, FP2_FORMAT_EXTERNAL, &mode, 1, 1), hap_OK);
    EXPECT_EQ(std::string(text), c.shown);
    writeState<double>(c.parameter, 0, nox_F64, before);
  }
  afHandle->fpa_setAFDefaultSuff(afHandle, &AFUN_recorderMax, SUFF_dbm);
}

// The analog meter's Max typed in dBm is that power: the limit is held in watts, and the Max key
// shows it again in the window's dBm.
TEST_F(MeasSetupMenus, AnalogMeterMaximumTypedInDbmIsThatPower) {
  display_setWindowFormat(0, 1);
  chooseUnits(0);
  keys({kMeasDisplay, kSoft6, kSoft2});
  ASSERT_EQ(current(), MENU_AnalogLimitsMenu);
  keys({kSoft2});
  ASSERT_EQ(current(), MENU_dbmTerminationMenu);
  ASSERT_NE(entryAF(), nullptr);
  for (int16_t code : {int16_t(24), int16_t(1), int16_t(0)}) afHandle->fpa_key(afHandle, code, 0);  // "-10"
  keys({kSoft2});
  EXPECT_NEAR(readState<double>(IST_disp_wind_met_upp, 0, nox_F64, -1.0), 1e-4, 1e-9) << "-10 dBm";
  ASSERT_EQ(current(), MENU_AnalogLimitsMenu);
  EXPECT_EQ(labelAt(1).text, "Max\n-10.00 dBm");
}

// The kinds the front-panel routines read are the windows at the display's positions: windowed,
// a frame's format at its selected position (lines 0 and 2 the upper frame, 1 and 3 the lower)
// and the dummy at its other one; expanded, the active line is the expanded numeric window. The
// meter scaling key is offered for an analog active line only.
TEST_F(MeasSetupMenus, WindowKindsAndTheMeterScalingKeyFollowTheDisplayedWindows) {
  const struct {
    int32_t upper, lower;  // window formats: 0 numeric, 1 analog, 2 dual numeric, 3 trace
    int32_t screen;        // 0 windowed, 1 expanded
    int active;
    bool analog[4], trace[4];  // lines 0 to 3
  } cases[] = {
      {1, 0, 0, 0, {true, false, false, false}, {}},  {0, 1, 0, 0, {false, true, false, false}, {}},
      {0, 1, 0, 1, {false, true, false, false}, {}},  {3, 0, 0, 0, {}, {true, false, false, false}},
      {0, 3, 0, 1, {}, {false, true, false, false}},  {2, 1, 0, 0, {false, true, false, false}, {}},
      {1, 1, 1, 0, {}, {}},                           {0, 0, 0, 0, {}, {}},
      // The line shown in its frame is the active one; the frame's other line is hidden.
      {1, 0, 0, 2, {false, false, true, false}, {}},  {0, 3, 0, 3, {}, {false, false, false, true}},
      {1, 3, 0, 3, {true, false, false, false}, {false, false, false, true}},
  };
  // Without the display these would answer: it is not read once the display is built.
  displayDouble.windowKind[0].store(2);
  displayDouble.windowKind[1].store(4);
  for (auto& k : displayDouble.slotKind) k.store(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "upper " << c.upper << " lower " << c.lower << " screen " << c.screen
                                      << " active " << c.active);
    startOver();
    setWindowFormat(0, c.upper);
    setWindowFormat(1, c.lower);
    display_setActiveWindow(fpWindows->activeWindow, c.active);
    keys({kMeasDisplay});
    display_setDisplayFormat(c.screen);
    ASSERT_EQ(fpWindows->displayFormat, c.screen);
    for (int line = 0; line < 4; ++line) {
      EXPECT_EQ(fpanel_windowIsAnalog(line), c.analog[line]) << "line " << line;
      EXPECT_EQ(fpanel_windowIsTrace(line), c.trace[line]) << "line " << line;
    }
    keys({kSoft6});
    EXPECT_EQ(labelAt(1).colour, c.analog[c.active] ? 1u : 9u) << "the meter scaling key";
    startOver();
    display_setDisplayFormat(0);
    // Lines 0 and 1 shown again.
    display_setActiveWindow(fpWindows->activeWindow, 1);
    display_setActiveWindow(1, 0);
    setWindowFormat(0, 0);
    setWindowFormat(1, 0);
  }
  displayDouble.windowKind[0].store(0);
  displayDouble.windowKind[1].store(0);
  for (auto& k : displayDouble.slotKind) k.store(0);
}

// Select on the form's upper limit: W and % open the linear entry in the upper limits' catalogue
// language and its termination menu, dBm and dB the limit's own entry; the instance is the line.
TEST_F(MeasSetupMenus, TheFormsLimitOpensTheEntryOfTheLineUnits) {
  const UnitEntry cases[] = {{0, MENU_dbmTerminationMenu, &AFUN_calcLimMax, " Maximum Limit "},
                             {1, MENU_wattsTerminationMenu, &AFUN_afun_linear_editing, " Meter Maximum "},
                             {2, MENU_dbPowerTerminationMenu, &AFUN_calcLimMax, " Maximum Limit "},
                             {3, MENU_percentPowerTerminationMenu, &AFUN_afun_linear_editing, " Meter Maximum "}};
  for (const UnitEntry& c : cases) {
    SCOPED_TRACE(c.units);
    startOver();
    chooseUnits(c.units);
    keys({kMeasSetup});
    ASSERT_EQ(current(), MENU_MeasSetupMenu);
    {
      std::lock_guard<std::recursive_mutex> g(tamsel_lock());
      tamselDisplays->measSetupScreen->upperLimitField.setFocus();
    }
    keys({kSelect});
    EXPECT_EQ(current(), c.menu);
    ASSERT_NE(entryAF(), nullptr);
    EXPECT_EQ(*entryAF(), *c.af);
    if (c.af != &AFUN_afun_linear_editing) {
      EXPECT_EQ(entryInstance(), 1) << "line 0";
    }
    EXPECT_STREQ(afHandle->fpa_getAFLabel(afHandle, c.af), c.title);
  }
}

// A limit typed in dBm in the set-up form is that power: the limits are held in watts.
TEST_F(MeasSetupMenus, TheFormsLimitTypedInDbmIsThatPower) {
  chooseUnits(0);
  keys({kMeasSetup});
  ASSERT_EQ(current(), MENU_MeasSetupMenu);
  {
    std::lock_guard<std::recursive_mutex> g(tamsel_lock());
    tamselDisplays->measSetupScreen->upperLimitField.setFocus();
  }
  keys({kSelect});
  ASSERT_EQ(current(), MENU_dbmTerminationMenu);
  ASSERT_NE(entryAF(), nullptr);
  ASSERT_EQ(*entryAF(), AFUN_calcLimMax);
  for (int16_t code : {int16_t(24), int16_t(2), int16_t(0)}) afHandle->fpa_key(afHandle, code, 0);  // "-20"
  keys({kSoft2});
  EXPECT_NEAR(readState<double>(IST_calc_lim_upp, 0, nox_F64, -1.0), 1e-5, 1e-10) << "-20 dBm";
}

// The set-up menu's way back closes the form and returns to the start menu.
TEST_F(MeasSetupMenus, LeavingTheSetUpMenuClosesTheForm) {
  keys({kMeasSetup});
  ASSERT_EQ(current(), MENU_MeasSetupMenu);
  EXPECT_TRUE(isCurrentWindow(tamselDisplays->measSetupScreen));
  EXPECT_FALSE(hidden(measSetupWindow));
  keys({kSoft1});
  EXPECT_EQ(current(), MENU_initial_menu);
  EXPECT_TRUE(hidden(measSetupWindow));
}

}  // namespace
