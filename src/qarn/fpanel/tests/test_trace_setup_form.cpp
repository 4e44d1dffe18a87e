// The acquisition and trace set-up form on the simulated bench, shown through the screen manager
// with the display task running: the level per division that a units change computes from the
// limits, the one limit the form shows and reaches, the units list that a change from another task
// closes, the trace redraw event that the display task gets only while the trace stands still, and
// the field entries that set the parameter of the form's channel.
//
// The display task's events pass through a relay that notes them on their way, so a test sees
// which events a change sent. The arrows and Select are given to the form as the hard-key routers
// give them while its soft-key menu is current.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "gui/widgets/popupEnum.h"
#include "gui/widgets/sarvekDisplay.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/AcqTraceSetupScreen.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/SmallTraceSetupScreen.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "manager/servers/NoxLanServers.h"
#include "sim/sensors/sensorBay.h"
#include "src/display/tests/lcd_probe.h"
#include "src/fpanel/fplp.h"
#include "src/main/startup.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/maths.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/board_env.h"
#include "src/meas/tests/peak_rig.h"
#include "src/noxdrv/open.h"
#include "src/qarn/fpanel/tests/panel_rig.h"

namespace {

int dispTask = 0;

// The display task's events pass through here: noted, then handed on.
int relayTask = 0;
std::atomic<uint32_t> relayed{0};
std::atomic<bool> relayStop{false};
std::atomic<bool> relayDone{false};
void relay() {
  while (!relayStop.load()) {
    UINT32 got = 0;
    if (eventReceive(DISPLAY_EVENT_MASK, EVENTS_WAIT_ANY, 2, &got) == OK && got != 0) {
      relayed.fetch_or(got);
      eventSend(dispTask, got);
    }
  }
  relayDone.store(true);
}
// The display events a change sent: a marker event that the display task ignores goes after it,
// and once the relay has passed the marker every earlier event has been noted.
uint32_t eventsOf(const std::function<void()>& change) {
  relayed.store(0);
  change();
  display_sendSignal(START_EVENT);
  EXPECT_TRUE(eventually([] { return (relayed.load() & START_EVENT) != 0; }, 10000)) << "the relay runs";
  return relayed.load() & ~START_EVENT;
}

// The screen manager's lock: the display task's refresh skips its cycle while the test reads or
// drives the form, as it does while the front-panel task shows or hides a screen.
using Held = std::unique_lock<std::recursive_mutex>;
Held hold() { return Held(tamsel_lock()); }

double f64(const Is_IdStruct* d, int ch) { return readState<double>(d, ch, nox_F64, -1.0); }
void setF64(const Is_IdStruct* d, int ch, double v) { writeState<double>(d, ch, nox_F64, v); }

// The units written as the front-panel task writes them, holding the manager: the form follows
// at once (a writer that finds the manager busy leaves the form to the display task's refresh).
void setUnits(int ch, int32_t units) {
  Held h = hold();
  writeEnum(IST_trac_unit, ch, units);
}

bool shown(CScrollingTextualObjFormDisplay& f) {
  return isVisible(f.valueText.getTextTag()) != 0 && isVisible(f.labelText.getTextTag()) != 0;
}

class TraceSetupForm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buildPeakRig();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(fp2Handle, nullptr);
    ASSERT_NE(menuHandle, nullptr);
    panelrig::startBenchDisplay(dispTask);
    ASSERT_FALSE(HasFatalFailure());
    relayTask = taskSpawnFn("DREL", 150, 0, 9000, relay);
    ASSERT_NE(relayTask, ERROR);
    display_process_pid = relayTask;
    // The form's window as the front-panel task makes it: hidden over the measurement area.
    acqTraceSetupWindow = sarvek_createWindow(fpWindows->root, 1, 16, 236, 208);
    sarvek_hide(acqTraceSetupWindow);
    sarvek_background(acqTraceSetupWindow, 16);
    sarvek_setAnchor(acqTraceSetupWindow, 4);
    powerAppParams = new PowerAppParams();
    tamselDisplays = new TamselDisplays();
    fplp_installScreenPort();
    ASSERT_NE(screen(), nullptr);
    ASSERT_NE(params(), nullptr);
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);
  }
  static void TearDownTestSuite() {
    display_process_pid = dispTask;
    relayStop.store(true);
    EXPECT_TRUE(eventually([] { return relayDone.load(); }, 10000));
    lcdprobe::stopDisplay(dispTask);
  }

  void SetUp() override {
    for (int guard = 0; guard < 20 && menuHandle->currentMenu(menuHandle) != MENU_initial_menu; ++guard)
      menuHandle->previousMenu(menuHandle);
    afHandle->fpa_clearAF(afHandle);
    for (int ch = 0; ch < 2; ++ch) {
      writeEnum(IST_acquisitionMode, ch, 2);
      setF64(IST_sens_trac_lim_upp, ch, 0.1);
      setF64(IST_sens_trac_lim_low, ch, 1e-8);
    }
    useChannel(0);
  }
  void TearDown() override {
    for (int ch = 0; ch < 2; ++ch)
      if (plugged_[ch]) unplugRigSensor(ch);
    Held h = hold();
    if (pCurrentEnumPopup != nullptr) pCurrentEnumPopup->onNavHomeKeyPress();
    tamselDisplays->hideAcqTraceSetupWindow();
    for (int ch = 0; ch < 2; ++ch) {
      setUnits(ch, 1);
      writeEnum(IST_acquisitionMode, ch, 2);
    }
  }

  // The channels whose peak sensor the test plugged; TearDown empties them.
  bool plugged_[2] = {false, false};

  static AcqTraceSetupScreen* screen() { return tamselDisplays->acqTraceSetupScreen; }
  // The small trace set-up panel, which the screen manager makes with the others: made the
  // current window (the focus of the trace views), then the window before it current again.
  static SmallTraceSetupScreen* smallPanel() { return tamselDisplays->smallTraceSetupScreen; }
  static void smallPanelCurrent(bool current) {
    static CSarvekBaseWindow* before = nullptr;
    Held h = hold();
    if (current) {
      before = pCurrentWindow;
      pCurrentWindow = smallPanel();
    } else if (pCurrentWindow == smallPanel()) {
      pCurrentWindow = before;
    }
  }
  static AcqTraceSetupParamCollection* params() { return powerAppParams->acqTraceSetupParams; }
  // The input-settings channel and the channel the form's objects index, as the channel key
  // leaves them.
  static void useChannel(int ch) {
    writeEnum(IST_inputSettingsChannel, 0, ch);
    writeState<int32_t>(IST_ist_channel, 0, nox_I32, ch);
  }
  static void show() {
    tamselDisplays->showAcqTraceSetupWindow();
    Held h = hold();
    ASSERT_TRUE(isCurrentWindow(screen()));
    ASSERT_EQ(pCurrentFormDisplay, &screen()->traceStartField) << "the default field";
  }
  // Down (or Up) from `from`: the field that has the focus afterwards.
  static CFormKeyHandler* arrow(CFormKeyHandler* from, bool down) {
    from->setFocus();
    if (down)
      from->onNavDownKeyPress();
    else
      from->onNavUpKeyPress();
    return pCurrentFormDisplay;
  }
  // The fields Down (or Up) visits from the trace start until it comes back.
  static std::vector<CFormKeyHandler*> ring(bool down) {
    std::vector<CFormKeyHandler*> seen;
    screen()->traceStartField.setFocus();
    for (int i = 0; i < 8; ++i) {
      CFormKeyHandler* item = static_cast<CFormKeyHandler*>(pCurrentFormDisplay);
      seen.push_back(item);
      if (down)
        item->onNavDownKeyPress();
      else
        item->onNavUpKeyPress();
      if (pCurrentFormDisplay == &screen()->traceStartField) break;
    }
    return seen;
  }
};

// With Y Max 1 mW and Y Min 1 uW a change to dBm makes the level per division 3 dB (held as the
// power of 3 dBm) and a change to Watt 99.9 uW, on the shown channel alone and whether the form is
// shown or not; the form shows the reference limit of the new units.
TEST_F(TraceSetupForm, AUnitsChangeRescalesTheLevelPerDivision) {
  for (int ch : {0, 1}) {
    for (bool showing : {false, true}) {
      SCOPED_TRACE(std::string(ch == 0 ? "channel A" : "channel B") + (showing ? ", form shown" : ", form hidden"));
      useChannel(ch);
      setUnits(ch, 0);
      setF64(IST_sens_trac_lim_upp, ch, 1e-3);
      setF64(IST_sens_trac_lim_low, ch, 1e-6);
      if (showing) show();
      const double other = f64(IST_sense_traceYScaleDiv, 1 - ch);
      setUnits(ch, 1);
      EXPECT_NEAR(cvtWattsToDbm(f64(IST_sense_traceYScaleDiv, ch)), 3.0, 1e-9);
      EXPECT_NEAR(f64(IST_sense_traceYScaleDiv, ch), cvtDbmToWatts(3.0), 1e-12);
      EXPECT_EQ(screen()->getUnits(ch), 1);
      {
        Held h = hold();
        if (showing) {
          EXPECT_TRUE(shown(screen()->traceMaxField)) << "Y Max is the dBm reference";
          EXPECT_FALSE(shown(screen()->traceMinField));
        }
        EXPECT_EQ(arrow(&screen()->xScaleDivField, true), &screen()->traceMaxField);
        EXPECT_EQ(arrow(&screen()->yScaleDivField, false), &screen()->traceMaxField);
      }
      setUnits(ch, 0);
      EXPECT_NEAR(f64(IST_sense_traceYScaleDiv, ch), 99.9e-6, 1e-12);
      EXPECT_EQ(screen()->getUnits(ch), 0);
      {
        Held h = hold();
        EXPECT_EQ(pCurrentFormDisplay, &screen()->traceStartField) << "the focused Y Max handed on the focus";
        if (showing) {
          EXPECT_TRUE(shown(screen()->traceMinField)) << "Y Min is the Watt reference";
          EXPECT_FALSE(shown(screen()->traceMaxField));
        }
        EXPECT_EQ(arrow(&screen()->xScaleDivField, true), &screen()->traceMinField);
        EXPECT_EQ(arrow(&screen()->yScaleDivField, false), &screen()->traceMinField);
      }
      EXPECT_DOUBLE_EQ(f64(IST_sense_traceYScaleDiv, 1 - ch), other) << "the other channel untouched";
      EXPECT_DOUBLE_EQ(f64(IST_sens_trac_lim_upp, ch), 1e-3) << "the limits stay";
      EXPECT_DOUBLE_EQ(f64(IST_sens_trac_lim_low, ch), 1e-6);
      tamselDisplays->hideAcqTraceSetupWindow();
    }
  }
}

// Only the reference limit is shown and in the Up/Down ring, after a show and after a
// re-synchronization; the title names the form's channel; every value field is numeric, the
// units field is not.
TEST_F(TraceSetupForm, OnlyTheReferenceLimitIsShownAndReachable) {
  AcqTraceSetupScreen* s = screen();
  CFormKeyHandler *start = &s->traceStartField, *x = &s->xScaleDivField, *y = &s->yScaleDivField,
                  *units = &s->unitsField;
  const struct {
    const char* name;
    int ch;
    int32_t units;
    CScrollingTextualObjFormDisplay AcqTraceSetupScreen::*reference;
    CScrollingTextualObjFormDisplay AcqTraceSetupScreen::*other;
    const char* title;
  } cases[] = {
      {"dBm on A", 0, 1, &AcqTraceSetupScreen::traceMaxField, &AcqTraceSetupScreen::traceMinField,
       "Trace Setup: Channel A"},
      {"Watt on A", 0, 0, &AcqTraceSetupScreen::traceMinField, &AcqTraceSetupScreen::traceMaxField,
       "Trace Setup: Channel A"},
      {"Watt on B", 1, 0, &AcqTraceSetupScreen::traceMinField, &AcqTraceSetupScreen::traceMaxField,
       "Trace Setup: Channel B"},
      {"dBm on B", 1, 1, &AcqTraceSetupScreen::traceMaxField, &AcqTraceSetupScreen::traceMinField,
       "Trace Setup: Channel B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useChannel(c.ch);
    setUnits(c.ch, c.units);
    setUnits(1 - c.ch, 1 - c.units);
    show();
    for (bool resync : {false, true}) {
      SCOPED_TRACE(resync ? "re-synchronized" : "shown");
      if (resync) tamselDisplays->synchronizeAcqTraceSetupWindow();
      Held h = hold();
      EXPECT_EQ(std::string(s->titleText.getText()), c.title);
      EXPECT_TRUE(shown(s->*c.reference));
      EXPECT_FALSE(shown(s->*c.other));
      CFormKeyHandler* ref = &(s->*c.reference);
      EXPECT_EQ(ring(true), (std::vector<CFormKeyHandler*>{start, x, ref, y, units}));
      EXPECT_EQ(ring(false), (std::vector<CFormKeyHandler*>{start, units, y, ref, x}));
      for (CFormKeyHandler* f : {start, x, ref, y}) {
        f->setFocus();
        EXPECT_EQ(tamselDisplays->tamselNumericField(), 1);
      }
      units->setFocus();
      EXPECT_EQ(tamselDisplays->tamselNumericField(), 0);
    }
    tamselDisplays->hideAcqTraceSetupWindow();
  }
}

// The units list open on the form closes when another task changes the units (as a remote
// command does): the focus goes back to the units field and the form shows the new reference.
TEST_F(TraceSetupForm, AnOpenUnitsListClosesOnARemoteUnitsChange) {
  for (int ch : {0, 1}) {
    SCOPED_TRACE(ch == 0 ? "channel A" : "channel B");
    useChannel(ch);
    setUnits(ch, 1);
    show();
    {
      Held h = hold();
      screen()->unitsField.setFocus();
      EXPECT_EQ(screen()->onEvent(7), 7) << "the units field opens its list itself";
      screen()->unitsField.onSelectKeyPress();
      ASSERT_NE(pCurrentEnumPopup, nullptr) << "the list is open";
      EXPECT_EQ(pCurrentFormDisplay, screen()->unitsField.dialog());
    }
    std::thread remote([ch] { writeEnum(IST_trac_unit, ch, 0); });
    remote.join();
    // Done at once, or at the display task's next refresh when it held the manager just then.
    EXPECT_TRUE(eventually([] {
      Held h = hold();
      return pCurrentEnumPopup == nullptr;
    }, 10000)) << "the list closed";
    Held h = hold();
    EXPECT_EQ(pCurrentFormDisplay, &screen()->unitsField);
    EXPECT_TRUE(shown(screen()->traceMinField));
    EXPECT_FALSE(shown(screen()->traceMaxField));
    EXPECT_NEAR(f64(IST_sense_traceYScaleDiv, ch), (0.1 - 1e-8) / 10, 1e-12);
    h.unlock();
    tamselDisplays->hideAcqTraceSetupWindow();
  }
}

// A units change tells the display task to redraw the channel's trace (0x200 for A, 0x400 for B)
// while the trace stands still (acquisition mode single trigger), and sends nothing while the
// trace runs (free run).
TEST_F(TraceSetupForm, AUnitsChangeSignalsTheTraceRedrawOnlyWhileTheTraceStandsStill) {
  show();
  const struct {
    const char* name;
    int ch;
    int32_t acquisitionMode;
    uint32_t events;
  } cases[] = {{"A stopped", 0, 0, TRACE_A_EVENT},
               {"A running", 0, 2, 0},
               {"B stopped", 1, 0, TRACE_B_EVENT},
               {"B running", 1, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    panelrig::KeyInHand key;  // the changes re-couple in the test's own task
    useChannel(c.ch);
    writeEnum(IST_acquisitionMode, c.ch, c.acquisitionMode);
    ASSERT_EQ(acqTraceSetup_traceStopped(c.ch), c.acquisitionMode == 0) << "the trigger state";
    for (int32_t units : {0, 1}) {
      EXPECT_EQ(eventsOf([&] { setUnits(c.ch, units); }), c.events) << "to units " << units;
    }
    // A value change leaves the display task alone under the form, and tells it while the small
    // trace panel is current (on the same terms as a units change).
    EXPECT_EQ(eventsOf([&] { setF64(IST_sense_traceStart, c.ch, 1e-6); }), 0u);
    smallPanelCurrent(true);
    EXPECT_EQ(eventsOf([&] { setF64(IST_sense_traceStart, c.ch, 2e-6); }), c.events) << "small panel current";
    smallPanelCurrent(false);
    setF64(IST_sense_traceStart, c.ch, 0.0);
    writeEnum(IST_acquisitionMode, c.ch, 2);
  }
}

// The small trace panel follows a units change with the same reference, and only while it is the
// current window: the limit the new units hide hands its focus to the one taking its place.
TEST_F(TraceSetupForm, TheSmallTracePanelFollowsAUnitsChangeOnlyWhileCurrent) {
  SmallTraceSetupScreen* const s = smallPanel();
  ASSERT_NE(s, nullptr);
  for (bool current : {false, true}) {
    SCOPED_TRACE(current ? "panel current" : "panel not current");
    for (int32_t units : {0, 1}) {
      // The panel on the other reference, the focus on the limit the new units hide.
      setUnits(0, 1 - units);
      CFormKeyHandler* const hiddenByNew = units != 0 ? static_cast<CFormKeyHandler*>(&s->minField) : &s->maxField;
      CFormKeyHandler* const shownByNew = units != 0 ? static_cast<CFormKeyHandler*>(&s->maxField) : &s->minField;
      {
        Held h = hold();
        s->changeReference(1 - units);
        pCurrentFormDisplay = hiddenByNew;
      }
      smallPanelCurrent(current);
      setUnits(0, units);
      smallPanelCurrent(false);
      Held h = hold();
      EXPECT_EQ(pCurrentFormDisplay, current ? shownByNew : hiddenByNew) << "to units " << units;
      pCurrentFormDisplay = nullptr;
    }
  }
}

// Select on a value field switches to its termination menu; the limits consume it, the other
// fields hand it on to their own Select handling (which opens the active function), and the units
// field opens its list itself.
TEST_F(TraceSetupForm, SelectShowsTheTerminationMenuOfTheFieldAndUnits) {
  AcqTraceSetupScreen* s = screen();
  const struct {
    const char* name;
    int32_t units;
    CFormKeyHandler* field;
    Fp2_MenuPtr menu;
    int result;
  } cases[] = {
      {"X start", 1, &s->traceStartField, MENU_secTempTerminationMenu, 7},
      {"X scale", 0, &s->xScaleDivField, MENU_stepSecTerminationMenu, 7},
      {"Y scale in dB", 1, &s->yScaleDivField, MENU_dBStepTempTerminationMenu, 7},
      {"Y scale in W", 0, &s->yScaleDivField, MENU_stepWattsTerminationMenu, 7},
      {"Y Max in dBm", 1, &s->traceMaxField, MENU_dBmTempTerminationMenu, 0},
      {"Y Max in W", 0, &s->traceMaxField, MENU_wattsTerminationMenu, 0},
      {"Y Min in dBm", 1, &s->traceMinField, MENU_dBmTempTerminationMenu, 0},
      {"Y Min in W", 0, &s->traceMinField, MENU_wattsTempTerminationMenu, 0},
      {"units", 1, &s->unitsField, MENU_initial_menu, 7},
  };
  for (int ch : {0, 1}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (ch == 0 ? " on A" : " on B"));
      useChannel(ch);
      setUnits(ch, c.units);
      show();
      Held h = hold();
      c.field->setFocus();
      EXPECT_EQ(s->onEvent(7), c.result);
      EXPECT_EQ(menuHandle->currentMenu(menuHandle), c.menu);
      h.unlock();
      tamselDisplays->hideAcqTraceSetupWindow();
      for (int guard = 0; guard < 20 && menuHandle->currentMenu(menuHandle) != MENU_initial_menu; ++guard)
        menuHandle->previousMenu(menuHandle);
      afHandle->fpa_clearAF(afHandle);
    }
  }
}

// With peak sensors on both channels, Select on a value field (through the Select router: the
// screen first, then the field's own handling when the screen hands it on), digits (given to the
// entry as the keypad router gives them once the entry's pop-up shows) and the unit key: the entry
// ends and the parameter of the form's channel holds the typed value; the other channel keeps its
// own.
TEST_F(TraceSetupForm, AnEntryEndedByItsUnitSetsTheParameterOfTheFormsChannel) {
  using namespace panelrig;
  AcqTraceSetupScreen* s = screen();
  const struct {
    const char* name;
    int32_t units;
    CFormKeyHandler* field;
    const Is_IdStruct* parameter;
    const char* digits;
    int16_t unitKey;
    double expected;
  } cases[] = {
      {"X start in us", 1, &s->traceStartField, IST_sense_traceStart, "25", kSoft4, 25e-6},
      {"X start in ms", 0, &s->traceStartField, IST_sense_traceStart, "1", kSoft3, 1e-3},
      {"X scale in s", 1, &s->xScaleDivField, IST_sense_traceXScaleDiv, ".002", kSoft2, 2e-3},
      {"X scale in us", 0, &s->xScaleDivField, IST_sense_traceXScaleDiv, "5", kSoft4, 5e-6},
      {"Y Min in nW", 0, &s->traceMinField, IST_sens_trac_lim_low, "5", kSoft4, 5e-9},
      // The linear entry starts in mW (the prefix of the present 100 mW) and ends in uW.
      {"Y Max in W, linear entry", 0, &s->traceMaxField, IST_sens_trac_lim_upp, "20", kSoft3, 20e-6},
      {"Y Max in dBm", 1, &s->traceMaxField, IST_sens_trac_lim_upp, "0", kSoft2, 1e-3},
      {"Y Min in dBm", 1, &s->traceMinField, IST_sens_trac_lim_low, "-30", kSoft2, 1e-6},
      // A scale in dB per division is held as the power of that many dBm, within 0.001 to 10 dB.
      {"Y scale in dB", 1, &s->yScaleDivField, IST_sense_traceYScaleDiv, "3", kSoft2, cvtDbmToWatts(3.0)},
      {"Y scale in dB above its maximum", 1, &s->yScaleDivField, IST_sense_traceYScaleDiv, "20", kSoft2,
       cvtDbmToWatts(10.0)},
      // Typing shows the units of the scale over the form's Enter menu.
      {"Y scale in W", 0, &s->yScaleDivField, IST_sense_traceYScaleDiv, ".001", kSoft5, 1e-3},
      {"Y scale in mW", 0, &s->yScaleDivField, IST_sense_traceYScaleDiv, "2", kSoft2, 2e-3},
  };
  // The entry code the keypad router gives the active function for a key.
  const auto entryCode = [](char d) -> int16_t { return d == '.' ? 16 : d == '-' ? 24 : d - '0'; };
  for (int ch : {0, 1}) {
    plugged_[ch] = true;
    plugPeakPellin(ch);
    ASSERT_FALSE(HasFatalFailure());
  }
  // What the connections left for the display task (their pop-ups, the windows' new functions)
  // is done before the keys go in.
  ASSERT_TRUE(eventually(popUpsSettled));
  lcdprobe::waitCycles(3);
  ASSERT_FALSE(HasFatalFailure());
  Script script;
  for (int ch : {0, 1}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (ch == 0 ? " on A" : " on B"));
      useChannel(ch);
      setUnits(ch, c.units);
      const double other = f64(c.parameter, 1 - ch);
      show();
      menuHandle->openMenu(menuHandle, MENU_tamselAcqnTraceMenu);
      {
        Held h = hold();
        c.field->setFocus();
      }
      runKeys(script, {kSelect});
      ASSERT_NE(afHandle->fpa_getAF(afHandle, FP2_ROLE_ENTRY), nullptr) << "the entry opened";
      for (char d : std::string_view(c.digits)) afHandle->fpa_key(afHandle, entryCode(d), 0);
      runKeys(script, {c.unitKey});
      EXPECT_EQ(afHandle->fpa_getAF(afHandle, FP2_ROLE_ENTRY), nullptr) << "the entry ended";
      EXPECT_NEAR(f64(c.parameter, ch), c.expected, c.expected * 1e-9);
      EXPECT_DOUBLE_EQ(f64(c.parameter, 1 - ch), other) << "the other channel";
      ASSERT_TRUE(eventually(popUpsSettled));
      tamselDisplays->hideAcqTraceSetupWindow();
      for (int guard = 0; guard < 20 && menuHandle->currentMenu(menuHandle) != MENU_initial_menu; ++guard)
        menuHandle->previousMenu(menuHandle);
      afHandle->fpa_clearAF(afHandle);
    }
  }
}

// With peak sensors on both channels, the units list of the form sets the units of the form's
// channel (Watt is one step up from dBm, the list wraps): the list closes, the level per division
// follows and the other channel keeps its units.
TEST_F(TraceSetupForm, TheUnitsListSetsTheUnitsOfTheFormsChannel) {
  for (int ch : {0, 1}) {
    plugged_[ch] = true;
    plugPeakPellin(ch);
    ASSERT_FALSE(HasFatalFailure());
  }
  for (int ch : {0, 1}) {
    SCOPED_TRACE(ch == 0 ? "channel A" : "channel B");
    useChannel(ch);
    setUnits(ch, 1);
    setUnits(1 - ch, 1);
    setF64(IST_sens_trac_lim_upp, ch, 1e-3);
    setF64(IST_sens_trac_lim_low, ch, 1e-6);
    const double otherScale = f64(IST_sense_traceYScaleDiv, 1 - ch);
    show();
    {
      Held h = hold();
      screen()->unitsField.setFocus();
      screen()->unitsField.onSelectKeyPress();
      ASSERT_NE(pCurrentEnumPopup, nullptr) << "the list is open";
      pCurrentEnumPopup->onNavUpKeyPress();
      pCurrentEnumPopup->onSelectKeyPress();
    }
    EXPECT_TRUE(eventually([ch] { return readEnum(IST_trac_unit, ch) == 0; }, 10000)) << "Watt on the channel";
    EXPECT_EQ(readEnum(IST_trac_unit, 1 - ch), 1) << "the other channel keeps dBm";
    EXPECT_DOUBLE_EQ(f64(IST_sense_traceYScaleDiv, 1 - ch), otherScale);
    EXPECT_TRUE(eventually([ch] {
      Held h = hold();
      return pCurrentEnumPopup == nullptr && std::fabs(f64(IST_sense_traceYScaleDiv, ch) - 99.9e-6) < 1e-12;
    }, 10000)) << "the list closed and the level per division follows";
    {
      Held h = hold();
      EXPECT_TRUE(shown(screen()->traceMinField));
      EXPECT_FALSE(shown(screen()->traceMaxField));
    }
    tamselDisplays->hideAcqTraceSetupWindow();
  }
}

// A LAN client on the bench, a Pellin sensor in its normal (peak) mode on channel B and the form
// showing channel B with its units list open: the TRACe:UNIT command closes the list and puts Y Min
// on the form with the Watt scale; the Y-scale command then takes its units from the form and moves
// the upper limit in Watt, the lower one in dBm.
TEST_F(TraceSetupForm, RemoteTraceCommandsFollowTheFormUnits) {
  PeakRig* rig = peakRig();
  const sensor* b = channels[1]->sensorRecord;
  writeEnum(IST_sense_lastPellinMode, 1, 1);
  writeEnum(IST_sense_sensorMode, 1, 999);
  rig->bay->plug(1, 0, sim::SensorFamily::Pellin);
  ASSERT_TRUE(eventually([b] { return b->kind.load() == SENSOR_KIND_EEPROM && b->type.load() == SENSOR_PELLIN; },
                         20000));
  ASSERT_TRUE(eventually([] { return readEnum(IST_sense_sensorMode, 1) == 1 && channels[1]->measMode.load() == 1; },
                         60000))
      << "the peak path running";
  useChannel(1);
  setUnits(1, 1);
  setF64(IST_sens_trac_lim_upp, 1, 1e-3);
  setF64(IST_sens_trac_lim_low, 1, 1e-6);
  show();
  {
    Held h = hold();
    screen()->unitsField.setFocus();
    screen()->unitsField.onSelectKeyPress();
    ASSERT_NE(pCurrentEnumPopup, nullptr);
  }
  NoxSocketsRemote sockets(noxManager);
  ASSERT_EQ(sockets.Start(INET_KEEPALIVE_DEFAULT, 0, 1, -1), 0);
  std::vector<std::string> answers = panelrig::lanQueries(sockets.Port(), {"SENS2:TRAC:UNIT W;*OPC?"});
  ASSERT_EQ(answers, std::vector<std::string>{"+1"});
  EXPECT_TRUE(eventually([] {
    Held h = hold();
    return pCurrentEnumPopup == nullptr && shown(screen()->traceMinField) && !shown(screen()->traceMaxField);
  }, 10000)) << "the list closed and Y Min shown";
  EXPECT_EQ(readEnum(IST_trac_unit, 1), 0);
  EXPECT_NEAR(f64(IST_sense_traceYScaleDiv, 1), 99.9e-6, 1e-12);
  answers = panelrig::lanQueries(sockets.Port(), {"SENS2:TRAC:Y:SCAL:PDIV 0.0002;*OPC?"});
  ASSERT_EQ(answers, std::vector<std::string>{"+1"});
  EXPECT_NEAR(f64(IST_sens_trac_lim_upp, 1), 1e-6 + 10 * 2e-4, 1e-12) << "Watt: the upper limit moves";
  EXPECT_DOUBLE_EQ(f64(IST_sens_trac_lim_low, 1), 1e-6);
  answers = panelrig::lanQueries(sockets.Port(), {"SENS2:TRAC:UNIT DBM;*OPC?", "SENS2:TRAC:Y:SCAL:PDIV 3;*OPC?"});
  ASSERT_EQ(answers, (std::vector<std::string>{"+1", "+1"}));
  EXPECT_EQ(screen()->getUnits(1), 1);
  const double upper = f64(IST_sens_trac_lim_upp, 1);
  EXPECT_NEAR(cvtWattsToDbm(f64(IST_sens_trac_lim_low, 1)), cvtWattsToDbm(upper) - 30.0, 1e-6)
      << "dBm: the lower limit moves";
  EXPECT_TRUE(eventually([] {
    Held h = hold();
    return shown(screen()->traceMaxField) && !shown(screen()->traceMinField);
  }, 10000)) << "Y Max shown";
  EXPECT_EQ(sockets.Stop(), 0);
  noxManager->returnToLocal();
  tamselDisplays->hideAcqTraceSetupWindow();
  rig->bay->unplug(1);
  EXPECT_TRUE(eventually([b] { return b->kind.load() == SENSOR_KIND_NONE; }, 10000));
}

}  // namespace
