// The measurement configuration form on the simulated bench, with the instrument's menu
// description on the engine and the display task on the simulated LCD: the form's Select opens
// the focused reference's entry and the percent termination menu, the keypad's key codes type the
// value, " %" evaluates it for the channel the form shows and the channel's DSP gets the three
// levels; refused entries are put back, and the DSP ends with the restored value. The arrow and
// Select routers, the keypad and Local are driven through the same key stream.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "framework/fpanel/fp2disc.h"
#include "generated/catalogues/mcat.h"
#include "generated/fcodes/fcodes.h"
#include "generated/fpanel/fpanel.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "generated/params/istate_params.h"
#include "gui/widgets/sarvekDisplay.h"
#include "platform/events.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "sim/lcd/lcdController.h"
#include "framework/logging.h"
#include "manager/NoxManager.h"
#include "manager/servers/NoxLanServers.h"
#include "src/display/disp.h"
#include "src/display/editing.h"
#include "src/display/display_proc.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/MeasConfigScreen.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/tests/lcd_probe.h"
#include "src/fpanel/fplp.h"
#include "src/hardware/splashSync.h"
#include "src/hardware/tests/log_capture.h"
#include "src/meas/istate_access.h"
#include "src/noxdrv/open.h"
#include "src/nox/callbacks/FpCallbacks.h"
#include "src/qarn/fpanel/tests/panel_rig.h"
#include "src/meas/tests/board_env.h"
#include "src/meas/tests/peak_rig.h"

namespace {

using namespace panelrig;

PeakRig*& rig = peakRig();
int dispTask = 0;

std::array<float, 3> dspRefs(int c) { return rig->bench->board(c)->dsp().settings().traceRefs; }
// The numbers of an answer ("+3.000000E+01,+9.000000E+01").
std::vector<double> numbers(const std::string& answer) {
  std::vector<double> out;
  std::stringstream in(answer);
  std::string item;
  while (std::getline(in, item, ',')) {
    try {
      out.push_back(std::stod(item));
    } catch (...) {
      return {};
    }
  }
  return out;
}

double ref(const Is_IdStruct* d, int ch) { return readState<double>(d, ch, nox_F64, -1.0); }
void setRefs(int ch, double r1, double r2, double dur) {
  writeState<double>(IST_meas_config_ref1_val, ch, nox_F64, r1);
  writeState<double>(IST_meas_config_ref2_val, ch, nox_F64, r2);
  writeState<double>(IST_meas_config_durref_val, ch, nox_F64, dur);
}

class MeasConfigForm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buildPeakRig();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(fp2Handle, nullptr);
    panelrig::startBenchDisplay(dispTask);
    ASSERT_FALSE(HasFatalFailure());
    // The form's window as the front-panel task makes it: hidden over the measurement area.
    measConfigWindow = sarvek_createWindow(fpWindows->root, 1, 16, 236, 208);
    sarvek_hide(measConfigWindow);
    sarvek_background(measConfigWindow, 16);
    sarvek_setAnchor(measConfigWindow, 4);
    // The entry readout in its pop-up, as the front-panel task registers it.
    afHandle->fpa_registerFunction(afHandle, "AFDisplay", reinterpret_cast<Nox_Function>(AFDisplayCallback), nullptr);
    MeasConfigParameters::refusalTicks = 5;
    powerAppParams = new PowerAppParams();
    tamselDisplays = new TamselDisplays();
    fplp_installScreenPort();
    ASSERT_NE(screen(), nullptr);
    // The display task cycles once the screens it refreshes are made.
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }

  void SetUp() override {
    for (int guard = 0; guard < 20 && current() != MENU_initial_menu; ++guard) menuHandle->previousMenu(menuHandle);
    afHandle->fpa_clearAF(afHandle);
    writeState<int32_t>(IST_ist_meas_channel, 0, nox_I32, 0);
    setRefs(0, 0.1, 0.9, 0.5);
    setRefs(1, 0.1, 0.9, 0.5);
    tamselDisplays->showMeasConfigWindow();
    ASSERT_EQ(screen()->channel, 0);
    ASSERT_EQ(pCurrentFormDisplay, &screen()->ref1Field);
  }
  void TearDown() override {
    // An entry still open: its pop-up goes as the termination menu's exit would take it.
    if (entryAF() != nullptr) restorePopUpArea();
    afHandle->fpa_clearAF(afHandle);
    tamselDisplays->hideMeasConfigWindow();
    if (screen()->channel != 0) screen()->ChannelSelectChanged(&screen()->channelButton);
    ASSERT_TRUE(eventually(popUpsSettled, 30000)) << "no pop-up left";
  }

  static MeasConfigScreen* screen() { return tamselDisplays->measConfigScreen; }
  void keys(std::vector<int16_t> codes) { runKeys(script, std::move(codes)); }
  // Select on the form, then the value typed on the keypad: the first key opens the entry pop-up,
  // which the next keys wait for (a digit pressed before it shows opens the field's entry afresh).
  void typeEntry(const std::string& value) {
    ASSERT_TRUE(eventually(popUpsSettled, 30000)) << "no pop-up before the entry";
    EXPECT_EQ(screen()->onEvent(7), 0) << "the form consumes Select on a field";
    for (size_t i = 0; i < value.size(); ++i) {
      keys({keyOf(value[i])});
      if (i == 0) {
        EXPECT_TRUE(eventually([] { return popUp_isShown(); })) << "the entry pop-up";
      }
    }
  }

  // The engine keeps the keyboard it last ran on: one for the whole program.
  static inline Script script;
};

TEST_F(MeasConfigForm, SelectOpensTheEntryAndThePercentKeyEvaluatesItForTheShownChannel) {
  typeEntry("0.3");
  EXPECT_EQ(current(), MENU_percentTerminationMenu);
  ASSERT_NE(entryAF(), nullptr);
  EXPECT_EQ(*entryAF(), AFUN_afun_meascfg_instref1);
  keys({kSoft2});
  EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref1_val, 0), 0.3);
  EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref1_val, 1), 0.1) << "channel B untouched";
  EXPECT_EQ(current(), MENU_initial_menu) << "the percent key goes back";
  EXPECT_EQ(entryAF(), nullptr) << "the exit clears the active function";
  EXPECT_TRUE(eventually([] { return dspRefs(0) == std::array<float, 3>{0.3f, 0.9f, 0.5f}; }));
}

// Reference 1 or 2 typed and ended with " %": accepted values stay, refused ones go back to the
// value before the edit, and the DSP's last levels carry what the state holds in the end.
TEST_F(MeasConfigForm, RefusedReferencesAreRestoredAndTheDspEndsWithTheRestoredValue) {
  const struct {
    int field;
    const char* typed;
    double ref1, ref2;  // afterwards
  } cases[] = {
      {0, "1.2", 0.1, 0.9},   // out of range
      {0, "0.9", 0.1, 0.9},   // equal to reference 2
      {1, "0.05", 0.1, 0.9},  // below reference 1
      {1, "-0.5", 0.1, 0.9},  // out of range
      {0, "0", 0.0, 0.9},     // the ends are accepted
      {1, "1", 0.1, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    setRefs(0, 0.1, 0.9, 0.5);
    CFormKeyHandler* field = c.field == 0 ? static_cast<CFormKeyHandler*>(&screen()->ref1Field) : &screen()->ref2Field;
    field->setFocus();
    typeEntry(c.typed);
    keys({kSoft2});
    // The percent key checks the range when the form's own menu is current; that menu comes with
    // the measurement set-up menus, so the check runs here as the key will run it.
    EXPECT_NE(current(), MENU_percentTerminationMenu);
    screen()->setValueWithinRange();
    EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref1_val, 0), c.ref1);
    EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref2_val, 0), c.ref2);
    const std::array<float, 3> want{float(c.ref1), float(c.ref2), 0.5f};
    EXPECT_TRUE(eventually([&] { return dspRefs(0) == want; }));
    EXPECT_TRUE(eventually([] { return !popUp_isShown(); }));
  }
}

TEST_F(MeasConfigForm, DefaultsOnChannelBLeaveChannelAAndReachBsDsp) {
  setRefs(0, 0.2, 0.7, 0.4);
  screen()->ChannelSelectChanged(&screen()->channelButton);
  ASSERT_EQ(screen()->channel, 1);
  EXPECT_EQ(readState<int32_t>(IST_ist_meas_channel, 0, nox_I32, -1), 1);
  setRefs(1, 0.3, 0.6, 0.2);
  screen()->setDefaultValues();
  EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref1_val, 1), 0.1);
  EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref2_val, 1), 0.9);
  EXPECT_DOUBLE_EQ(ref(IST_meas_config_durref_val, 1), 0.5);
  EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref1_val, 0), 0.2);
  EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref2_val, 0), 0.7);
  EXPECT_DOUBLE_EQ(ref(IST_meas_config_durref_val, 0), 0.4);
  EXPECT_TRUE(eventually([] { return dspRefs(1) == std::array<float, 3>{0.1f, 0.9f, 0.5f}; }));
  EXPECT_EQ(pCurrentFormDisplay, &screen()->ref1Field);
}

// A recall that names the other channel flips the form's channel, labels and title, but stores
// no reference points (the synchronize path of the toggle).
TEST_F(MeasConfigForm, ARecallOfTheOtherChannelFlipsTheFormWithoutStoringOrRefocusing) {
  powerAppParams->measConfigParams->storedRef1 = 0.42;
  writeState<int32_t>(IST_ist_meas_channel, 0, nox_I32, 1);
  tamsel_measConfigUpdateScreenPar();
  EXPECT_EQ(screen()->channel, 1);
  EXPECT_EQ(std::string(MeasConfigScreen::kChannelLabels[1]), screen()->channelButton.getLabel());
  EXPECT_EQ(screen()->synchronizing, 0);
  EXPECT_DOUBLE_EQ(powerAppParams->measConfigParams->storedRef1, 0.42) << "nothing stored";
  // The toggle itself takes the full path: the points of the new channel are stored and the focus
  // goes to reference 1.
  setRefs(0, 0.2, 0.8, 0.5);
  screen()->ChannelSelectChanged(&screen()->channelButton);
  EXPECT_EQ(screen()->channel, 0);
  EXPECT_DOUBLE_EQ(powerAppParams->measConfigParams->storedRef1, 0.2);
  EXPECT_EQ(pCurrentFormDisplay, &screen()->ref1Field);
  EXPECT_EQ(readState<int32_t>(IST_ist_meas_channel, 0, nox_I32, -1), 0);
}

// What the form enters is what a LAN client reads back: the references in percent.
TEST_F(MeasConfigForm, AFormEntryIsWhatALanClientQueries) {
  ASSERT_NE(&meascfg_instref_q, nullptr) << "the query handlers are linked";
  ASSERT_NE(&meascfg_durref_q, nullptr);
  typeEntry("0.3");
  keys({kSoft2});
  screen()->durRefField.setFocus();
  typeEntry("0.65");
  keys({kSoft2});
  ASSERT_DOUBLE_EQ(ref(IST_meas_config_ref1_val, 0), 0.3);
  ASSERT_DOUBLE_EQ(ref(IST_meas_config_durref_val, 0), 0.65);
  NoxSocketsRemote sockets(noxManager);
  ASSERT_EQ(sockets.Start(INET_KEEPALIVE_DEFAULT, 0, 1, -1), 0);
  const std::vector<std::string> answers =
      lanQueries(sockets.Port(), {"TRACe1:DEFine:TRANsition:REFerence?", "TRACe1:DEFine:DURation:REFerence?"});
  EXPECT_EQ(sockets.Stop(), 0);
  noxManager->returnToLocal();
  std::string all;
  for (const std::string& a : answers) all += a + "\n";
  ASSERT_EQ(answers.size(), 2u) << all;
  const std::vector<double> transition = numbers(answers[0]), duration = numbers(answers[1]);
  ASSERT_EQ(transition.size(), 2u) << answers[0];
  EXPECT_DOUBLE_EQ(transition[0], 30.0);
  EXPECT_DOUBLE_EQ(transition[1], 90.0);
  ASSERT_EQ(duration.size(), 1u) << answers[1];
  EXPECT_DOUBLE_EQ(duration[0], 65.0);
  EXPECT_FALSE(noxManager->isRemote());
}

// Up and Down with no active function open move the window highlight; with an entry open they go
// to the entry and the highlight stays.
TEST_F(MeasConfigForm, UpAndDownMoveTheHighlightOnlyWithoutAnOpenEntry) {
  tamselDisplays->hideMeasConfigWindow();
  for (int16_t key : {kDown, kUp}) {
    SCOPED_TRACE(key);
    const int before = fpWindows->activeWindow;
    keys({key});
    EXPECT_NE(fpWindows->activeWindow, before) << "the highlight moved";
    keys({key == kDown ? kUp : kDown});
    EXPECT_EQ(fpWindows->activeWindow, before) << "and back";
  }
  tamselDisplays->showMeasConfigWindow();
  screen()->durRefField.setFocus();
  typeEntry("0.5");
  const int window = fpWindows->activeWindow;
  keys({kUp, kDown});
  EXPECT_EQ(fpWindows->activeWindow, window) << "an open entry keeps the highlight";
  ASSERT_NE(entryAF(), nullptr);
  EXPECT_EQ(*entryAF(), AFUN_afun_meascfg_durref);
}

TEST_F(MeasConfigForm, LocalInLocalOperationDoesNothing) {
  const Fp2_MenuPtr before = current();
  keys({kLocal});
  EXPECT_EQ(current(), before);
  EXPECT_TRUE(isCurrentWindow(screen()));
}


// The keypad's entry codes reach the open entry (0x54 and 0x55 type 5 and 4; 0x5a is the minus
// sign on an empty entry and a backspace after it), and " %" ends it.
TEST_F(MeasConfigForm, TheKeypadFeedsItsEntryCodes) {
  const struct {
    std::vector<int16_t> keys;
    double ref2;
  } cases[] = {
      {{0x5b, 0x5c, 0x54, 0x55}, 0.54},
      {{0x5b, 0x5c, 0x55, 0x54, 0x5a}, 0.4},
      {{0x5a, 0x5b, 0x5c, 0x57}, -0.1},
      {{0x57}, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref2);
    ASSERT_TRUE(eventually(popUpsSettled, 30000));
    screen()->ref2Field.setFocus();
    EXPECT_EQ(screen()->onEvent(7), 0);
    // A pop-up up for the whole entry: every key goes straight to the open entry.
    requestPopUp(6, "typing");
    ASSERT_TRUE(eventually([] { return popUp_isShown(); }));
    keys(c.keys);
    restorePopUpArea();
    keys({kSoft2});
    EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref2_val, 0), c.ref2);
    EXPECT_TRUE(eventually([] { return !popUp_isShown(); }));
  }
}

// A digit on a numeric field opens its entry first, unless a pop-up is shown: then the digit goes
// to the active function alone (here none) and the field's entry is not opened.
TEST_F(MeasConfigForm, ADigitWhileAPopUpIsShownDoesNotOpenTheFocusedField) {
  requestPopUp(6, "busy");
  ASSERT_TRUE(eventually([] { return popUp_isShown(); }));
  keys({keyOf('3')});
  EXPECT_EQ(current(), MENU_initial_menu);
  EXPECT_EQ(entryAF(), nullptr);
  restorePopUpArea();
  ASSERT_TRUE(eventually([] { return !popUp_isShown(); }));
  keys({keyOf('3')});
  EXPECT_EQ(current(), MENU_percentTerminationMenu) << "without a pop-up the digit opens the field";
  ASSERT_NE(entryAF(), nullptr);
  EXPECT_EQ(*entryAF(), AFUN_afun_meascfg_instref1);
}


// Cancel ends the entry with the saved value: nothing reaches the state and the menu goes back.
TEST_F(MeasConfigForm, CancelKeepsTheSavedValue) {
  typeEntry("0.4");
  keys({0x49});
  EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref1_val, 0), 0.1);
  EXPECT_EQ(current(), MENU_initial_menu);
  EXPECT_EQ(entryAF(), nullptr);
}

// The open entry shows its readout in a pop-up, and while a pop-up is shown the key filter holds
// the arrows back: Left and Right leave the entry's cursor and digits as typing left them.
TEST_F(MeasConfigForm, LeftAndRightAreHeldBackWhileTheEntryReadoutIsShown) {
  typeEntry("0.25");
  ASSERT_TRUE(eventually([] { return popUp_isShown(); }));
  const int8_t end = afHandle->fpa_getDiscCursor(afHandle, FP2_ROLE_ENTRY);
  keys({kLeft});
  EXPECT_EQ(afHandle->fpa_getDiscCursor(afHandle, FP2_ROLE_ENTRY), end);
  keys({kRight, kRight});
  EXPECT_EQ(afHandle->fpa_getDiscCursor(afHandle, FP2_ROLE_ENTRY), end);
  keys({kSoft2});
  EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref1_val, 0), 0.25) << "the held-back arrows change no digit";
}


// Run/Stop hands the CCDF windows the other run state each press (no sensor on a peak path here,
// so no channel's trigger is touched).
TEST_F(MeasConfigForm, RunStopTogglesTheCcdfRunState) {
  ASSERT_NE(display->ccdfMarkerWnd, nullptr);
  const int32_t trig = readEnum(IST_trig_runStop, 0);
  writeEnum(IST_CCDF_runStop, 0, 0);
  keys({0x4f});
  EXPECT_EQ(readEnum(IST_CCDF_runStop, 0), 1);
  keys({0x4f});
  EXPECT_EQ(readEnum(IST_CCDF_runStop, 0), 0);
  EXPECT_EQ(readEnum(IST_trig_runStop, 0), trig);
  writeEnum(IST_CCDF_runStop, 0, 1);
}

// ---- termination menus of linear entries ----
// The form's entry is handed to a linear termination menu as a routine that opens a linear entry
// would: the page-change flag keeps the pop-up and the active function while the form's percent
// menu and the start menu give way. The limits are those of the upper calculation limit.
class LinearTermMenus : public MeasConfigForm {
 protected:
  void SetUp() override {
    MeasConfigForm::SetUp();
    writeState<double>(IST_calc_lim_upp_max, 0, nox_F64, 1e20);
    writeState<double>(IST_calc_lim_upp_min, 0, nox_F64, 1e-18);
  }
  void TearDown() override {
    writeState<double>(IST_calc_lim_upp_max, 0, nox_F64, 1e20);
    writeState<double>(IST_calc_lim_upp_min, 0, nox_F64, 1e-18);
    MeasConfigForm::TearDown();
  }
  // `typed` entered on the form, then `menu` current over the start menu with the entry still open;
  // the linear value 2 in no prefix.
  void enterOn(const char* typed, Fp2_MenuPtr menu) {
    typeEntry(typed);
    ASSERT_EQ(current(), MENU_percentTerminationMenu);
    popUpMgr->pageChange.store(1);
    menuHandle->previousMenu(menuHandle);
    ASSERT_EQ(current(), MENU_initial_menu);
    fpWindows->editIst = IST_calc_lim_upp;
    fpWindows->editIndex = 0;
    fpWindows->wattsMultiplier = 6;
    writeState<double>(IST_linear_editing_value, 0, nox_F64, 2.0);
    menuHandle->openMenu(menuHandle, menu);
    ASSERT_EQ(current(), menu);
    if (menu == MENU_wattsTerminationMenu || menu == MENU_percentPowerTerminationMenu) {
      EXPECT_EQ(popUpMgr->pageChange.load(), 0) << "entering the page clears the flag";
    } else {
      popUpMgr->pageChange.store(0);  // as when the entry starts on this menu
    }
    ASSERT_NE(entryAF(), nullptr);
    ASSERT_TRUE(popUp_isShown());
  }
  // The text and colour of soft key `key` (1-6) once the panel has drawn `text` there.
  static bool labelIs(int key, const std::string& text, uint32_t colour = 1) {
    return eventually([&] {
      menuHandle->lock(menuHandle);
      const Fp2_Label& l = menuHandle->labels[key - 1];
      const bool same = l.text != nullptr && text == l.text && l.attr4 == colour;
      menuHandle->unlock(menuHandle);
      return same;
    }, 2000);
  }
  static void expectEntryClosed() {
    EXPECT_EQ(current(), MENU_initial_menu);
    EXPECT_EQ(entryAF(), nullptr);
    EXPECT_TRUE(eventually([] { return !popUp_isShown(); }));
  }
};

// mW, uW and nW set the prefix and end the entry when the limits take the value in that prefix;
// a refused one keeps the menu, the pop-up and the entry.
TEST_F(LinearTermMenus, UnitKeysEndTheEntryOnlyWhenTheLimitsAcceptTheScaledValue) {
  const struct {
    int16_t key;
    int32_t prefix;
    double max;  // the upper limit's maximum
    bool ends;
  } cases[] = {
      {kSoft2, 5, 1.0, true},    {kSoft2, 5, 1e-3, false},  // 2 mW against 1 W and 1 mW
      {kSoft3, 4, 1e-5, true},   {kSoft3, 4, 1e-6, false},
      {0x4c, 3, 1e-8, true},     {0x4c, 3, 1e-9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "prefix " << c.prefix << " max " << c.max);
    enterOn("0.5", MENU_wattsTerminationMenu);
    writeState<double>(IST_calc_lim_upp_max, 0, nox_F64, c.max);
    keys({c.key});
    EXPECT_EQ(readEnum(IST_current_watts_multiplier, 0), c.prefix);
    if (c.ends) {
      expectEntryClosed();
      EXPECT_EQ(fpWindows->wattsMultiplier, 13) << "the value was scaled";
    } else {
      EXPECT_EQ(current(), MENU_wattsTerminationMenu) << "refused: the menu stays";
      EXPECT_TRUE(popUp_isShown());
      EXPECT_NE(entryAF(), nullptr);
      EXPECT_EQ(fpWindows->wattsMultiplier, 6);
      keys({kSoft1});
      expectEntryClosed();
    }
  }
}

// Page 2 and back keep the pop-up and the active function; page 2 shows and steps the prefix,
// and its Cancel leaves both pages.
TEST_F(LinearTermMenus, PagingKeepsTheEntryAndPageTwoStepsThePrefix) {
  writeEnum(IST_current_watts_multiplier, 0, 5);
  enterOn("0.5", MENU_wattsTerminationMenu);
  keys({kSoft6});
  EXPECT_EQ(current(), MENU_wattsTerminationMenu2);
  EXPECT_TRUE(popUp_isShown());
  EXPECT_NE(entryAF(), nullptr);
  EXPECT_EQ(popUpMgr->pageChange.load(), 0);
  EXPECT_TRUE(labelIs(2, "mW"));
  keys({kSoft3});
  EXPECT_EQ(readEnum(IST_current_watts_multiplier, 0), 6);
  EXPECT_TRUE(labelIs(2, "W")) << "no prefix";
  keys({kSoft3});
  EXPECT_TRUE(labelIs(2, "kW"));
  writeState<double>(IST_calc_lim_upp_max, 0, nox_F64, 1.0);
  keys({kSoft3});
  EXPECT_EQ(readEnum(IST_current_watts_multiplier, 0), 7) << "2 MW is over the limit: no step";
  keys({kSoft4});
  EXPECT_EQ(readEnum(IST_current_watts_multiplier, 0), 7) << "2 W is over it too";
  writeState<double>(IST_calc_lim_upp_max, 0, nox_F64, 1e20);
  keys({kSoft4, kSoft4});
  EXPECT_EQ(readEnum(IST_current_watts_multiplier, 0), 5);
  keys({kSoft6});
  EXPECT_EQ(current(), MENU_wattsTerminationMenu);
  EXPECT_TRUE(popUp_isShown());
  EXPECT_NE(entryAF(), nullptr);
  keys({kSoft6, kSoft1});
  expectEntryClosed();
  EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref1_val, 0), 0.1) << "Cancel: nothing applied";
}

// The percent key is greyed while the limits refuse the value; the pages keep the entry.
TEST_F(LinearTermMenus, PercentOfPowerGreysARefusedUnitAndItsPagesKeepTheEntry) {
  enterOn("0.5", MENU_percentPowerTerminationMenu);
  EXPECT_TRUE(labelIs(2, " %", 1));
  writeState<double>(IST_calc_lim_upp_max, 0, nox_F64, 1.0);
  fp2Handle->setServiceBits(fp2Handle, FP2_SERVICE_MENUS);
  EXPECT_TRUE(labelIs(2, " %", 9)) << "2 W over a 1 W limit";
  keys({kSoft2});
  EXPECT_EQ(current(), MENU_percentPowerTerminationMenu) << "refused";
  keys({kSoft6});
  EXPECT_EQ(current(), MENU_percentPowerTerminationMenu2);
  EXPECT_TRUE(popUp_isShown()) << "the entry survives the page change";
  EXPECT_NE(entryAF(), nullptr);
  keys({kSoft6});
  EXPECT_EQ(current(), MENU_percentPowerTerminationMenu);
  writeState<double>(IST_calc_lim_upp_max, 0, nox_F64, 1e20);
  keys({kSoft2});
  expectEntryClosed();
}

// The scale-per-division menu: the page key relabels keys 2 to 6 at once, page 2 enters kW and MW,
// and the menu comes back on the page it was left on.
TEST_F(LinearTermMenus, ScalePerDivisionMenuKeepsItsPageBetweenVisits) {
  enterOn("500", MENU_wattsTempTerminationMenu);
  EXPECT_TRUE(labelIs(2, "mW", 1));
  EXPECT_TRUE(labelIs(5, "W", 1));
  EXPECT_TRUE(labelIs(6, "1 of 2\\f7(", 1));
  keys({kSoft2});
  expectEntryClosed();
  EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref1_val, 0), 0.5) << "500 m";

  setRefs(0, 0.1, 0.9, 0.5);
  enterOn("0.0003", MENU_wattsTempTerminationMenu);
  keys({kSoft6});
  EXPECT_EQ(current(), MENU_wattsTempTerminationMenu);
  EXPECT_TRUE(popUp_isShown());
  EXPECT_NE(menuHandle->getRecordWord(menuHandle, MENU_wattsTempTerminationMenu), 0u);
  EXPECT_TRUE(labelIs(2, "kW", 1));
  EXPECT_TRUE(labelIs(3, "MW", 1));
  EXPECT_TRUE(labelIs(4, "", 1));
  EXPECT_TRUE(labelIs(5, "", 1));
  EXPECT_TRUE(labelIs(6, "2 of 2\\f7(", 1));
  keys({kSoft2});
  expectEntryClosed();
  EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref1_val, 0), 0.3) << "0.0003 k";

  enterOn("0.2", MENU_wattsTempTerminationMenu);
  EXPECT_TRUE(labelIs(2, "kW", 1)) << "back on page 2";
  keys({kSoft6});
  EXPECT_TRUE(labelIs(2, "mW", 1));
  keys({kSoft1});
  expectEntryClosed();
  EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref1_val, 0), 0.3);
}

// The one-key menus end the typed entry with their unit key: the value reaches the form, the menu
// goes back to where the entry started and the pop-up and the active function go.
TEST_F(LinearTermMenus, OneKeyMenusEndTheEntry) {
  const struct {
    Fp2_MenuPtr menu;
    const char* name;
  } cases[] = {
      {MENU_dbTerminationMenu, "dB"},           {MENU_dbPowerTerminationMenu, "dB power"},
      {MENU_dbmTerminationMenu, "dBm"},         {MENU_dBmTempTerminationMenu, "dBm scale"},
      {MENU_dBTempTerminationMenu, "dB scale"}, {MENU_dBStepTempTerminationMenu, "dB step"},
      {MENU_enterCancelTerminationMenu, "enter"}, {MENU_stepWattsTerminationMenu, "step watts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setRefs(0, 0.1, 0.9, 0.5);
    writeEnum(IST_current_watts_multiplier, 0, 5);
    enterOn("0.4", c.menu);
    keys({kSoft2});
    expectEntryClosed();
    EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref1_val, 0), 0.4);
    if (c.menu == MENU_stepWattsTerminationMenu) {
      EXPECT_EQ(readEnum(IST_current_watts_multiplier, 0), 6);
    }
  }
}

// Time keys scale the edited time by their unit; the scale-per-division time menu scales the typed
// number instead. A time below the limits is clipped to them.
TEST_F(LinearTermMenus, TimeKeysApplyTheirUnit) {
  const double saved = readState<double>(IST_sense_traceXScaleDiv, 0, nox_F64, 0.0);
  const struct {
    Fp2_MenuPtr menu;
    int16_t key;
    double time;  // afterwards, from 0.05 s (limits 2 ns to 0.1 s)
    double ref1;   // afterwards, typed 0.4
  } cases[] = {
      {MENU_secTerminationMenu, kSoft2, 0.05, 0.4},      {MENU_secTerminationMenu, kSoft3, 0.05e-3, 0.4},
      {MENU_secTerminationMenu, kSoft4, 0.05e-6, 0.4},   {MENU_secTerminationMenu, 0x4d, 2e-9, 0.4},  // clipped
      {MENU_stepSecTerminationMenu, kSoft2, 0.05, 0.4},  {MENU_secTempTerminationMenu, kSoft3, 0.05, 0.4e-3},
      {MENU_secTempTerminationMenu, 0x4d, 0.05, 0.4e-9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " time " << c.time);
    setRefs(0, 0.1, 0.9, 0.5);
    enterOn("0.4", c.menu);
    writeState<double>(IST_sense_traceXScaleDiv, 0, nox_F64, 0.05);
    fpWindows->editIst = IST_sense_traceXScaleDiv;
    if (c.menu == MENU_secTerminationMenu) {
      EXPECT_TRUE(labelIs(2, "s", 1)) << "not greyed";
    }
    keys({c.key});
    expectEntryClosed();
    EXPECT_DOUBLE_EQ(readState<double>(IST_sense_traceXScaleDiv, 0, nox_F64, -1.0), c.time);
    EXPECT_DOUBLE_EQ(ref(IST_meas_config_ref1_val, 0), c.ref1);
  }
  writeState<double>(IST_sense_traceXScaleDiv, 0, nox_F64, saved);
}

// "s" and "%" are drawn greyed while the trigger hold-off is the entry and refuse it: the saved
// hold-off stays and the menu with it. Another entry sees them drawn normally.
TEST_F(LinearTermMenus, SecondsAndPercentRefuseATriggerHoldOffEntry) {
  const struct {
    Fp2_MenuPtr menu;
    const char* label;
  } cases[] = {{MENU_secTerminationMenu, "s"}, {MENU_refPercentTerminationMenu, "%"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    enterOn("0.4", c.menu);
    EXPECT_TRUE(labelIs(2, c.label, 1)) << "another entry: not greyed";
    keys({kSoft1});
    expectEntryClosed();

    // The hold-off entry as the trigger menu opens it: the saved value, then digits typed.
    tamselDisplays->hideMeasConfigWindow();
    writeState<double>(IST_trig_holdoff, 0, nox_F64, 1e-6);
    display_saveCurrentIState(IST_trig_holdoff, nullptr, 0);
    const uint8_t tables = FP2_USE_TABLES;
    afHandle->fpa_selectAF(afHandle, &AFUN_trigHoldoff, FP2_ROLES_ALL, &tables);
    ASSERT_NE(entryAF(), nullptr);
    ASSERT_EQ(*entryAF(), AFUN_trigHoldoff);
    const int16_t* instance = afHandle->fpa_getSubOps(afHandle, FP2_ROLE_ENTRY);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance[0], 1) << "the trigger-settings channel, counted from 1";
    keys({keyOf('2')});
    ASSERT_TRUE(eventually([] { return popUp_isShown(); }));
    menuHandle->openMenu(menuHandle, c.menu);
    EXPECT_TRUE(labelIs(2, c.label, 9)) << "greyed";
    keys({kSoft2});
    EXPECT_EQ(current(), c.menu) << "refused: the menu stays";
    EXPECT_TRUE(popUp_isShown());
    EXPECT_DOUBLE_EQ(readState<double>(IST_trig_holdoff, 0, nox_F64, -1.0), 1e-6) << "the saved hold-off";
    keys({kSoft1});
    expectEntryClosed();
    tamselDisplays->showMeasConfigWindow();
  }
}

// A gate-start entry of the control forms, in the time unit whose termination menu is the time
// menu (their records come with the gate menus): channel 1, gate 1.
const Fp2_AFUnits gateStartUnits = {&UNIT_myTimeUnits, nullptr, nullptr};
const Fp2_SubOpNode gateStartGate = {nullptr, fp2_subConst, {.constant = 1}};
const Fp2_SubOpNode gateStartChannel = {&gateStartGate, fp2_subConst, {.constant = 1}};
Fp2_AFData gateStartRecord = {&FCOD_fcod_timeGatingStart, &DISC_std_float64, &MESS_key_s, &gateStartChannel, 0, 0, 2, 0,
                              0, fp2_afNumber, nullptr, nullptr, nullptr, &gateStartUnits, nullptr};
const Fp2_AFPtr gateStart = &gateStartRecord;

// Typing a number in that unit brings the time menu with the time termination window; a unit key
// sets the gate start in its unit, logs it and clears the entry, and leaving the menu hides the
// window and the pop-up. Channel A has a sensor on the peak path, which a gate needs.
TEST_F(LinearTermMenus, TimeUnitEntryShowsTheTimeMenuAndItsWindow) {
  if (timeTerminationWindow == 0) {
    timeTerminationWindow = sarvek_createWindow(fpWindows->root, 243, 1, 75, 238);
    sarvek_hide(timeTerminationWindow);
  }
  const auto hidden = [] { return (dsNodePool[timeTerminationWindow].flags & DsFlag::hidden) != 0; };
  const int level = GetC1PrintfLogThresholdLevel();
  SetC1PrintfLogThresholdLevel(2);
  const double start = readState<double>(IST_sense_timeGatingStart, 0, nox_F64, 0.0);
  tamselDisplays->hideMeasConfigWindow();
  {
    std::lock_guard<std::recursive_mutex> g(tamsel_lock());
    plugPeakPellin(0);
  }
  const struct {
    const char* typed;
    int16_t key;
    const char* line;
  } cases[] = {
      {"0.5", kSoft2, "TIME s 0.500000"}, {"2", kSoft3, "TIME ms 0.002000"}, {"40", kSoft4, "TIME us 0.000040"}};
  for (const auto& c : cases) {
    if (HasFatalFailure()) break;
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(hidden());
    const uint8_t tables = FP2_USE_TABLES;
    afHandle->fpa_selectAF(afHandle, &gateStart, FP2_ROLES_ALL, &tables);
    for (const char* t = c.typed; *t != '\0'; ++t) keys({keyOf(*t)});
    EXPECT_EQ(current(), MENU_myTimeTerminationMenu) << "the unit's termination menu";
    EXPECT_FALSE(hidden()) << "shown on entry";
    LogCapture log;
    keys({c.key});
    EXPECT_NE(log.text().find(c.line), std::string::npos) << log.text();
    EXPECT_EQ(entryAF(), nullptr) << "the unit key clears the entry";
    for (int guard = 0; guard < 5 && current() != MENU_initial_menu; ++guard) menuHandle->previousMenu(menuHandle);
    EXPECT_TRUE(hidden()) << "hidden on exit";
    EXPECT_TRUE(eventually([] { return !popUp_isShown(); }));
  }
  {
    std::lock_guard<std::recursive_mutex> g(tamsel_lock());
    unplugRigSensor(0);
  }
  tamselDisplays->showMeasConfigWindow();
  writeState<double>(IST_sense_timeGatingStart, 0, nox_F64, start);
  SetC1PrintfLogThresholdLevel(level);
}

}  // namespace
