// The measurement set-up form on the simulated bench, shown through the screen manager with the
// display task running: which feed fields are greyed and how the arrow links skip them, the focus
// leaving a field that a change from another task greys, the recorder scale with the output off,
// the relative text of a zero reference, the reading of a line that is not active and the values
// the fields show.
//
// The arrows and Select are given to the form as the hard-key routers give them while the form's
// soft-key menu is current: Select first to the form's onEvent, then to the focused field when the
// form hands it on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "gui/widgets/popupEnum.h"
#include "gui/widgets/sarvekDisplay.h"
#include "platform/events.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/MeasSetupScreen.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/tests/lcd_probe.h"
#include "src/fpanel/fplp.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/hardware/splashSync.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/board_env.h"
#include "src/meas/tests/peak_rig.h"
#include "src/nox/callbacks/FpCallbacks.h"
#include "src/qarn/fpanel/tests/panel_rig.h"
#include "src/scpi/feed_expr.h"

namespace {

int dispTask = 0;

// The screen manager's lock: the display task's refresh skips its cycle while the test drives the
// form, as it does while the front-panel task shows or hides a screen.
using Held = std::unique_lock<std::recursive_mutex>;
Held hold() { return Held(tamsel_lock()); }

// The text colour a text display draws with.
struct TextColour : CTextDisplay {
  static INT16 of(CTextDisplay& t) { return t.*(&TextColour::textColor); }
};
bool greyed(CTextualObjFormDisplay& f) { return TextColour::of(f.valueText) == 9; }

// What a channel shows the form: its sensor (kind 2: none), meter mode and trigger source.
struct ChannelLook {
  int32_t kind, mode, trigSource;
};
void setChannel(int c, ChannelLook look) {
  Channel* ch = channels[c];
  ASSERT_NE(ch, nullptr);
  ASSERT_NE(static_cast<sensor*>(ch->sensorRecord), nullptr);
  ch->sensorRecord->kind.store(look.kind);
  ch->measMode.store(look.mode);
  writeEnum(IST_trig_source, c, look.trigSource);
}

class MeasSetupForm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buildPeakRig();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(fp2Handle, nullptr);
    ASSERT_NE(menuHandle, nullptr);
    panelrig::startBenchDisplay(dispTask);
    ASSERT_FALSE(HasFatalFailure());
    // The form's window as the front-panel task makes it: hidden over the measurement area.
    measSetupWindow = sarvek_createWindow(fpWindows->root, 1, 16, 236, 208);
    sarvek_hide(measSetupWindow);
    sarvek_background(measSetupWindow, 16);
    sarvek_setAnchor(measSetupWindow, 4);
    powerAppParams = new PowerAppParams();
    tamselDisplays = new TamselDisplays();
    fplp_installScreenPort();
    ASSERT_NE(screen(), nullptr);
    // The display task cycles once the screens it refreshes are made.
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);
    for (int c = 0; c < 2; ++c) {
      ASSERT_NE(channels[c], nullptr);
      saved[c] = {channels[c]->sensorRecord->kind.load(), channels[c]->measMode.load(), readEnum(IST_trig_source, c)};
    }
  }
  static void TearDownTestSuite() {
    for (int c = 0; c < 2; ++c) setChannel(c, saved[c]);
    lcdprobe::stopDisplay(dispTask);
  }

  void SetUp() override {
    for (int guard = 0; guard < 20 && current() != MENU_initial_menu; ++guard) menuHandle->previousMenu(menuHandle);
    afHandle->fpa_clearAF(afHandle);
    ASSERT_EQ(params()->ActiveLine(), 0);
    // Line 0 reads channel A on feed 1 and channel B on feed 2; A is a peak sensor with a real
    // trigger source, B has no sensor.
    writeEnum(IST_calc_feedChannel, 0, 0);
    writeEnum(IST_calc_feedChannel, 1, 1);
    writeEnum(IST_feedFunction, 0, 0);
    writeEnum(IST_calc_recorderOutput, 0, 2);
    setChannel(0, {1, 1, 0});
    setChannel(1, {2, 0, 0});
    screen()->ClearFrontPanelUpdate();
    screen()->ClearFpRecorderUpdate();
    tamselDisplays->showMeasSetupWindow();
    Held h = hold();
    ASSERT_TRUE(isCurrentWindow(screen()));
    ASSERT_EQ(pCurrentFormDisplay, &screen()->functionField);
  }
  void TearDown() override {
    Held h = hold();
    if (pCurrentEnumPopup != nullptr) pCurrentEnumPopup->onNavHomeKeyPress();
    tamselDisplays->hideMeasSetupWindow();
  }

  // The display task held in its wait between cycles while this lives; a hold that failed (a
  // fatal failure of the test) leaves the task running.
  class DisplayHeld {
   public:
    DisplayHeld() {
      lcdprobe::holdDisplay(dispTask);
      held_ = !HasFatalFailure();
    }
    ~DisplayHeld() {
      if (held_) taskResume(dispTask);
    }
    DisplayHeld(const DisplayHeld&) = delete;
    DisplayHeld& operator=(const DisplayHeld&) = delete;

   private:
    bool held_ = false;
  };

  static MeasSetupScreen* screen() { return tamselDisplays->measSetupScreen; }
  static MeasSetupParameters* params() { return powerAppParams->measSetupParams; }
  static Fp2_MenuPtr current() { return menuHandle->currentMenu(menuHandle); }
  static const Fp2_AFPtr* entryAF() { return afHandle->fpa_getAF(afHandle, FP2_ROLE_ENTRY); }

  // An arrow from `from`: the field that has the focus afterwards.
  static CFormKeyHandler* arrow(CFormKeyHandler* from, int direction) {
    from->setFocus();
    from->onNavKeyPress(direction);
    return pCurrentFormDisplay;
  }
  // Select as the router gives it.
  static void select() {
    if (screen()->onEvent(7) != 0 && pCurrentFormDisplay != nullptr) pCurrentFormDisplay->onSelectKeyPress();
  }

  static inline ChannelLook saved[2];
};

TEST_F(MeasSetupForm, FeedFieldsAreGreyedAndSkippedByValidity) {
  Held h = hold();
  MeasSetupScreen& s = *screen();
  CFormKeyHandler* const ch1 = &s.feed1ChannelField;
  CFormKeyHandler* const gate1 = &s.feed1GateField;
  CFormKeyHandler* const meas1 = &s.feed1MeasField;
  CFormKeyHandler* const func = &s.functionField;
  CFormKeyHandler* const ch2 = &s.feed2ChannelField;
  CFormKeyHandler* const gate2 = &s.feed2GateField;
  CFormKeyHandler* const comb = &s.combinationField;
  CFormKeyHandler* const offset = &s.offsetCheck;
  const struct Case {
    const char* name;
    int32_t function;
    int32_t feed2Channel;
    ChannelLook a;
    bool gate1Grey, meas1Grey, feed2Grey;
    CFormKeyHandler *ch1Right, *funcLeft, *funcDown, *offsetUp, *gate1Down, *meas1Left, *ch2Right;
  } cases[] = {
      {"single: the feed 2 row and the combination greyed", 0, 1, {1, 1, 0}, false, false, true,  //
       gate1, meas1, offset, func, offset, gate1, ch2},
      {"combined over two peak feeds", 1, 0, {1, 1, 0}, false, false, false,  //
       gate1, meas1, comb, comb, gate2, gate1, gate2},
      {"no sensor on feed 1's channel", 0, 1, {2, 1, 0}, true, true, true,  //
       func, ch1, offset, func, offset, ch1, ch2},
      {"feed 1's channel in meter mode 0", 0, 1, {1, 0, 0}, true, true, true,  //
       func, ch1, offset, func, offset, ch1, ch2},
      {"a trigger source that is not a real one", 0, 1, {1, 1, 3}, true, false, true,  //
       meas1, meas1, offset, func, offset, ch1, ch2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeEnum(IST_feedFunction, 0, c.function);
    writeEnum(IST_calc_feedChannel, 1, c.feed2Channel);
    setChannel(0, c.a);
    s.updateScreen();
    EXPECT_EQ(greyed(s.feed1GateField), c.gate1Grey);
    EXPECT_EQ(greyed(s.feed1MeasField), c.meas1Grey);
    EXPECT_FALSE(greyed(s.feed1ChannelField));
    EXPECT_EQ(greyed(s.feed2ChannelField), c.feed2Grey);
    EXPECT_EQ(greyed(s.combinationField), c.feed2Grey);
    if (c.feed2Grey) {
      EXPECT_EQ(greyed(s.feed2GateField), true);
      EXPECT_EQ(greyed(s.feed2MeasField), true);
    }
    EXPECT_EQ(arrow(ch1, DIR_RIGHT), c.ch1Right);
    EXPECT_EQ(arrow(func, DIR_LEFT), c.funcLeft);
    EXPECT_EQ(arrow(func, DIR_DOWN), c.funcDown);
    EXPECT_EQ(arrow(offset, DIR_UP), c.offsetUp);
    EXPECT_EQ(arrow(gate1, DIR_DOWN), c.gate1Down);
    EXPECT_EQ(arrow(meas1, DIR_LEFT), c.meas1Left);
    EXPECT_EQ(arrow(ch2, DIR_RIGHT), c.ch2Right);
    if (c.function == 0) {
      EXPECT_EQ(arrow(ch2, DIR_LEFT), ch2) << "a single feed leaves feed 2's channel on itself";
      EXPECT_EQ(arrow(comb, DIR_RIGHT), comb);
      EXPECT_EQ(arrow(comb, DIR_LEFT), comb);
    }
  }
}

// A change made by another task (a connection task's command) greys the focused field: the open
// list closes and the function field takes the focus, at the latest with the next display cycle.
TEST_F(MeasSetupForm, ARemoteChangeMovesTheFocusOffAFieldItGreys) {
  Held h = hold();
  MeasSetupScreen& s = *screen();
  writeEnum(IST_calc_feedChannel, 1, 0);
  writeEnum(IST_feedFunction, 0, 1);
  s.updateScreen();
  const struct {
    const char* name;
    CSarvekPopupEnumObjFormDisplay* field;  // or null: the feed 1 gate
    const Is_IdStruct* parameter;
    int element;
    int32_t value;
  } cases[] = {
      {"function to Single under feed 2's open measurement list", &s.feed2MeasField, IST_feedFunction, 0, 0},
      {"feed 1 to channel B, which has no sensor, under feed 1's gate", nullptr, IST_calc_feedChannel, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeEnum(IST_calc_feedChannel, 0, 0);
    writeEnum(IST_calc_feedChannel, 1, 0);
    writeEnum(IST_feedFunction, 0, 1);
    s.updateScreen();
    if (c.field != nullptr) {
      c.field->setFocus();
      c.field->onSelectKeyPress();
      ASSERT_NE(pCurrentEnumPopup, nullptr) << "the list is open";
    } else {
      s.feed1GateField.setFocus();
    }
    h.unlock();
    // The write's couplings redraw the fields in the writing task through the front panel's
    // evaluator, which the display task's refresh also uses: the display task waits between its
    // cycles meanwhile.
    {
      const DisplayHeld still;
      ASSERT_FALSE(HasFatalFailure());
      std::thread remote([&c] { writeEnum(c.parameter, c.element, c.value); });
      remote.join();
    }
    lcdprobe::waitCycles(2);
    h.lock();
    EXPECT_EQ(pCurrentEnumPopup, nullptr);
    EXPECT_EQ(pCurrentFormDisplay, &s.functionField);
  }
}

TEST_F(MeasSetupForm, RecorderOffGreysItsScaleAndSelectThereDoesNothing) {
  Held h = hold();
  MeasSetupScreen& s = *screen();
  s.updateScreen();
  EXPECT_TRUE(greyed(s.recorderMinField));
  EXPECT_TRUE(greyed(s.recorderMaxField));
  EXPECT_EQ(arrow(&s.recorderOutputField, DIR_LEFT), &s.recorderOutputField);
  EXPECT_EQ(arrow(&s.recorderOutputField, DIR_RIGHT), &s.recorderOutputField);
  const Fp2_MenuPtr before = current();
  for (CTextualObjFormDisplay* f : {&s.recorderMinField, &s.recorderMaxField}) {
    f->setFocus();
    EXPECT_EQ(s.onEvent(7), 0) << "consumed";
    EXPECT_EQ(current(), before);
    EXPECT_EQ(entryAF(), nullptr) << "no entry opened";
  }
  // Output 2: the scale comes back into context and the links reach it.
  writeEnum(IST_calc_recorderOutput, 0, 1);
  s.updateScreen();
  EXPECT_FALSE(greyed(s.recorderMinField));
  EXPECT_FALSE(greyed(s.recorderMaxField));
  EXPECT_EQ(arrow(&s.recorderOutputField, DIR_RIGHT), &s.recorderMinField);
  EXPECT_EQ(arrow(&s.recorderOutputField, DIR_LEFT), &s.recorderMaxField);
  EXPECT_EQ(params()->recorderIndex.get(), 1) << "the scale shows output 2's element";
  writeEnum(IST_calc_recorderOutput, 0, 0);
  EXPECT_EQ(params()->recorderIndex.get(), 0);
  writeEnum(IST_calc_recorderOutput, 0, 2);
}

// A digit key starts the entry of the offset, limit and recorder scale fields; a gate field opens
// its entry on Select only, so a digit there starts nothing.
TEST_F(MeasSetupForm, ADigitStartsTheEntryOfTheValueFieldsButNotOfTheGates) {
  Held h = hold();
  MeasSetupScreen& s = *screen();
  // The entries are opened here as the engine's key handling opens them; the display task's
  // refresh passes of the engine wait between their cycles meanwhile.
  const DisplayHeld still;
  ASSERT_FALSE(HasFatalFailure());
  writeEnum(IST_calc_recorderOutput, 0, 0);
  writeEnum(IST_feedFunction, 0, 1);
  s.updateScreen();
  const struct {
    const char* name;
    CTextualObjFormDisplay* field;
    bool opens;
  } cases[] = {{"feed 1 gate", &s.feed1GateField, false},   {"feed 2 gate", &s.feed2GateField, false},
               {"offset", &s.offsetValueField, true},       {"lower limit", &s.lowerLimitField, true},
               {"upper limit", &s.upperLimitField, true},   {"recorder minimum", &s.recorderMinField, true},
               {"recorder maximum", &s.recorderMaxField, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int guard = 0; guard < 20 && current() != MENU_initial_menu; ++guard) menuHandle->previousMenu(menuHandle);
    afHandle->fpa_clearAF(afHandle);
    c.field->setFocus();
    EXPECT_EQ(tamselDisplays->tamselNumericField(), c.opens ? 1 : 0);
    activateNumericField();
    EXPECT_EQ(entryAF() != nullptr, c.opens);
    if (!c.opens) {
      EXPECT_EQ(current(), MENU_initial_menu) << "no termination menu";
    }
  }
  afHandle->fpa_clearAF(afHandle);
  writeEnum(IST_feedFunction, 0, 0);
  writeEnum(IST_calc_recorderOutput, 0, 2);
}

// A zero reference is shown as a fixed text: the formatter would divide by it.
TEST_F(MeasSetupForm, AZeroRelativeReferenceShowsItsFixedText) {
  Held h = hold();
  MeasSetupScreen& s = *screen();
  Calculate* calc = calc_instance();
  ASSERT_NE(calc, nullptr);
  const int32_t function = calc->windows[0]->function.load();
  const double reference = readState<double>(IST_calc_rel_mag_watts, 0, nox_F64, 0.0);
  const int32_t units = readEnum(IST_meas_units, 0);
  const struct {
    int32_t function;  // 3: a ratio
    int32_t units;
    const char* text;
  } cases[] = {{0, 0, "0.00 W"}, {0, 1, "inf dBm"}, {3, 0, "0.00 %"}, {3, 1, "inf dB"}};
  writeState<double>(IST_calc_rel_mag_watts, 0, nox_F64, 0.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    calc->setWindowFunction(calc, 0, c.function);
    writeEnum(IST_meas_units, 0, c.units);
    s.UpdateRelativeValue();
    EXPECT_STREQ(s.relativeValueText.getText(), c.text);
  }
  calc->setWindowFunction(calc, 0, function);
  writeState<double>(IST_calc_rel_mag_watts, 0, nox_F64, 1e-3);
  s.UpdateRelativeValue();
  for (const char* fixed : {"0.00 W", "inf dBm", "0.00 %", "inf dB"})
    EXPECT_STRNE(s.relativeValueText.getText(), fixed) << "any other reference is formatted";
  writeState<double>(IST_calc_rel_mag_watts, 0, nox_F64, reference);
  writeEnum(IST_meas_units, 0, units);
}

// The display task hands over every line's reading; the form shows the active line's, and the
// reading kept for another line appears when that line becomes active.
TEST_F(MeasSetupForm, AReadingOfAnotherLineIsKeptUntilThatLineIsActive) {
  Held h = hold();
  MeasSetupScreen& s = *screen();
  const DisplayHeld still;
  ASSERT_FALSE(HasFatalFailure());
  char line0[] = "-1.00 dBm", line2[] = "-2.00 dBm";
  powerAppParams->UpdateMeas(0, line0);
  powerAppParams->UpdateMeas(2, line2);
  EXPECT_STREQ(s.resultField.buildString(), "-1.00 dBm");
  writeState<int32_t>(IST_active_window_index, 0, nox_I32, 2);
  EXPECT_STREQ(s.resultField.buildString(), "-2.00 dBm");
  writeState<int32_t>(IST_active_window_index, 0, nox_I32, 0);
  EXPECT_STREQ(s.resultField.buildString(), "-1.00 dBm");
}

// Select on a channel or measurement field remembers the value for the collection's follow-up
// (and the measurement-mode callback); Select on the gate opens its entry and consumes the key.
TEST_F(MeasSetupForm, SelectRemembersTheValueBeforeTheEdit) {
  Held h = hold();
  MeasSetupScreen& s = *screen();
  writeEnum(IST_calc_measMode, 1, 2);
  writeEnum(IST_feedFunction, 0, 1);
  s.updateScreen();
  s.feed2MeasField.setFocus();
  EXPECT_NE(s.onEvent(7), 0) << "the list opens next";
  EXPECT_EQ(s.FeedNum(), 1);
  EXPECT_EQ(s.OldMeasMode(1), 2);
  EXPECT_EQ(measSetupScreen_oldMeasMode(1), 2);
  EXPECT_TRUE(s.IsFrontPanelUpdate());
  s.feed1ChannelField.setFocus();
  EXPECT_NE(s.onEvent(7), 0);
  EXPECT_EQ(s.FeedNum(), 0);
  EXPECT_EQ(s.OldChannel(), 0);
  // Re-selecting the same channel re-routes nothing and clears the flag.
  params()->UpdateChannel(0);
  EXPECT_FALSE(s.IsFrontPanelUpdate());
  writeEnum(IST_calc_measMode, 1, 0);
}

// Single to Combined on the function field after its Select: a "Pk-Avg" feed 1 meets feed 2. With feed 2's
// channel in meter mode 0 feed 1 takes feed 2's mode; in meter mode 1 feed 2 becomes "Pk-Avg".
TEST_F(MeasSetupForm, CombiningAfterSelectReconcilesAPeakToAverageFeed) {
  // The mode requests write the line types without the state lock the display task reads them
  // under: the display task is held still meanwhile.
  const DisplayHeld still;
  ASSERT_FALSE(HasFatalFailure());
  Held h = hold();
  MeasSetupScreen& s = *screen();
  Calculate* calc = calc_instance();
  ASSERT_NE(calc, nullptr);
  const int32_t function = calc->windows[0]->function.load();
  const struct {
    int32_t feed2MeterMode;
    int32_t mode1, mode2;  // afterwards
  } cases[] = {{0, 0, 0}, {1, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.feed2MeterMode);
    s.ClearFrontPanelUpdate();
    writeEnum(IST_feedFunction, 0, 0);
    calc->setWindowFunction(calc, 0, function);
    setChannel(1, {1, c.feed2MeterMode, 0});
    ASSERT_EQ(scpi_calcMeasModeChangeReq(0, 1, 0), hap_OK);
    ASSERT_EQ(scpi_calcMeasModeChangeReq(0, 0, 2), hap_OK);
    ASSERT_EQ(calc->windows[0]->line[0].measType.load(), 2);
    s.functionField.setFocus();
    select();
    ASSERT_NE(pCurrentEnumPopup, nullptr) << "the list is open";
    pCurrentFormDisplay->onNavDownKeyPress();
    ASSERT_EQ(pCurrentEnumPopup->getSelectedValue(), 1) << "Combined highlighted";
    // The list's choice goes through the feed function's function code.
    pCurrentFormDisplay->onSelectKeyPress();
    EXPECT_EQ(pCurrentEnumPopup, nullptr);
    EXPECT_EQ(readEnum(IST_feedFunction, 0), 1);
    EXPECT_EQ(calc->windows[0]->line[0].measType.load(), c.mode1);
    EXPECT_EQ(calc->windows[0]->line[1].measType.load(), c.mode2);
    EXPECT_FALSE(greyed(s.combinationField)) << "the combination comes into context";
  }
  s.ClearFrontPanelUpdate();
  writeEnum(IST_feedFunction, 0, 0);
  calc->setWindowFunction(calc, 0, function);
  setChannel(1, {2, 0, 0});
  scpi_calcMeasModeChangeReq(0, 0, 0);
  scpi_calcMeasModeChangeReq(0, 1, 0);
}

// The value fields show the active line's settings as their active functions format them.
TEST_F(MeasSetupForm, TheValueFieldsShowTheActiveLineSettings) {
  Held h = hold();
  MeasSetupScreen& s = *screen();
  const double low = readState<double>(IST_calc_lim_low, 0, nox_F64, 0.0);
  const double upp = readState<double>(IST_calc_lim_upp, 0, nox_F64, 0.0);
  writeEnum(IST_calc_feedChannel, 0, 1);
  writeEnum(IST_calc_feedChannel, 1, 0);
  writeState<uint8_t>(IST_calc_gateNumber, 0, nox_U8, 3);
  writeState<uint8_t>(IST_calc_gateNumber, 1, nox_U8, 2);
  writeEnum(IST_calc_measMode, 0, 3);
  writeEnum(IST_calc_measMode, 1, 2);
  writeEnum(IST_feedFunction, 0, 1);
  writeEnum(IST_feedCombination, 0, 3);
  writeEnum(IST_calc_recorderOutput, 0, 1);
  writeState<double>(IST_calc_lim_low, 0, nox_F64, -12.5);
  writeState<double>(IST_calc_lim_upp, 0, nox_F64, 7.25);
  s.updateScreen();
  const struct {
    CTextualObjDisplay* field;
    const char* text;
  } texts[] = {{&s.feed1ChannelField, "B"}, {&s.feed2ChannelField, "A"},        {&s.feed1GateField, "3"},
               {&s.feed2GateField, "2"},    {&s.feed1MeasField, "Min"},        {&s.feed2MeasField, "Pk-Avg"},
               {&s.functionField, "Combined"}, {&s.combinationField, "Feed1-Feed2"}, {&s.recorderOutputField, "2"}};
  for (const auto& t : texts) EXPECT_STREQ(t.field->buildString(), t.text);
  const struct {
    CTextualObjDisplay* field;
    double value;
  } values[] = {{&s.lowerLimitField, -12.5}, {&s.upperLimitField, 7.25}};
  for (const auto& v : values) {
    const char* text = v.field->buildString();
    char* end = nullptr;
    EXPECT_DOUBLE_EQ(std::strtod(text, &end), v.value) << text;
    EXPECT_NE(end, text) << text;
  }
  writeEnum(IST_calc_feedChannel, 0, 0);
  writeEnum(IST_calc_feedChannel, 1, 1);
  writeState<uint8_t>(IST_calc_gateNumber, 0, nox_U8, 1);
  writeState<uint8_t>(IST_calc_gateNumber, 1, nox_U8, 1);
  writeEnum(IST_calc_measMode, 0, 0);
  writeEnum(IST_calc_measMode, 1, 0);
  writeEnum(IST_feedCombination, 0, 2);
  writeState<double>(IST_calc_lim_low, 0, nox_F64, low);
  writeState<double>(IST_calc_lim_upp, 0, nox_F64, upp);
}

}  // namespace
