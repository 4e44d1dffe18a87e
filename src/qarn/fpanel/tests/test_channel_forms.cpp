// The offset form on the simulated bench, with the instrument's menu description on the engine
// and the display task on the simulated LCD. Sensors of each family are plugged on the bench's
// sensor bay; the form's fields, links and table buttons follow them, Select opens each value
// field's entry with its termination menu and the keypad and unit key set the channel's
// parameter, which a LAN client reads back.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "generated/catalogues/mcat.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "gui/widgets/sarvekDisplay.h"
#include "manager/NoxManager.h"
#include "manager/servers/NoxLanServers.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "sim/lcd/lcdController.h"
#include "sim/sensors/sensorBay.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/OffsetScreen.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/tests/lcd_probe.h"
#include "src/fpanel/fplp.h"
#include "src/hardware/splashSync.h"
#include "src/meas/istate_access.h"
#include "src/meas/cftables.h"
#include "src/meas/fdotables.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/board_env.h"
#include "src/meas/tests/peak_rig.h"
#include "src/noxdrv/open.h"
#include "src/nox/callbacks/FpCallbacks.h"
#include "src/qarn/fpanel/tests/form_bench.h"
#include "src/nox/callbacks/FpKeyFilter.h"


namespace {

using namespace panelrig;

int dispTask = 0;

double value(const Is_IdStruct* d, int ch) { return readState<double>(d, ch, nox_F64, -1.0); }
bool state(const Is_IdStruct* d, int ch) { return readState<uint8_t>(d, ch, nox_BOOLEAN, 2) == 1; }
void setState(const Is_IdStruct* d, int ch, bool on) { writeState<uint8_t>(d, ch, nox_BOOLEAN, on ? 1 : 0); }

// The sensor on channel ch's front connector (none: the connector emptied). The form is driven
// only once the channel task is quiet; meanwhile the manager's lock keeps the display and channel
// tasks' sensor checks off the form, which they do once the change is over.
void plug(int ch, Plugged what) {
  Guard g(tamsel_lock());
  plugSensor(ch, what);
}

class OffsetForm : public FormBench {
 protected:
  static void SetUpTestSuite() {
    startFormBench(dispTask, {&offsetWindow}, true, [] { ASSERT_NE(screen(), nullptr); });
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }

  void SetUp() override {
    toInitialMenu();
    useChannel(0);
    for (int ch = 0; ch < 2; ++ch) {
      setState(IST_sense_corr_gain2_state, ch, false);
      setState(IST_sense_corr_dcycle_state, ch, false);
      writeState<double>(IST_sense_corr_gain2_mag, ch, nox_F64, 1.0);
      writeState<double>(IST_sense_corr_dcycle_mag, ch, nox_F64, 0.01);
      writeState<double>(IST_sense_corr_gain1_mag, ch, nox_F64, 1.0);
      // Automatic averaging off: the channel task then leaves the averaging count alone, which
      // the input settings form (built beside this one) shows and would format meanwhile.
      writeState<uint8_t>(IST_sense_average_count_auto, ch, nox_BOOLEAN, 0);
    }
    menuHandle->openMenu(menuHandle, MENU_tamselOffsetsMenu);
    ASSERT_EQ(current(), MENU_tamselOffsetsMenu);
  }
  void TearDown() override {
    endEntry();
    tamselDisplays->hideOffsetWindow();
    ASSERT_TRUE(eventually(popUpsSettled, 30000)) << "no pop-up left";
  }

  static OffsetScreen* screen() { return tamselDisplays->offsetScreen; }
  // Shows the form and waits until the display task's sensor check has seen the channel's
  // sensor: from then on the display task leaves the form alone until the sensor changes, and the
  // test may drive the form as the front-panel task does.
  static void show() {
    tamselDisplays->showOffsetWindow();
    ASSERT_TRUE(isCurrentWindow(screen()));
    ASSERT_EQ(pCurrentFormDisplay, &screen()->offsetStateBox) << "the default field";
    ASSERT_TRUE(settled());
  }
  static bool settled() {
    return eventually([] {
      const sensor* s = recordOf(readEnum(IST_inputSettingsChannel, 0) != 0 ? 1 : 0);
      const int32_t present = s->kind.load() != SENSOR_KIND_NONE ? 1 : 0;
      Guard g(tamsel_lock());
      return screen()->sensorPresent == present;
    }, 2000);
  }
  // The items that Down (or Up) visits from the offset check box until it comes back.
  static std::vector<CFormKeyHandler*> ring(bool down) {
    std::vector<CFormKeyHandler*> seen;
    screen()->offsetStateBox.setFocus();
    for (int i = 0; i < 8; ++i) {
      CFormKeyHandler* item = static_cast<CFormKeyHandler*>(pCurrentFormDisplay);
      seen.push_back(item);
      if (down)
        item->onNavDownKeyPress();
      else
        item->onNavUpKeyPress();
      if (pCurrentFormDisplay == &screen()->offsetStateBox) break;
    }
    return seen;
  }
};

// Which fields the sensor leaves usable, per family on either channel: the Up/Down ring skips the
// cal factor (and the CF button reads "NA") unless the cal factor is the user's, and the duty
// cycle with a Quiggle or outside the average sensor mode (a Pellin comes up in its last mode,
// Normal here; a channel keeps its mode when its sensor goes).
TEST_F(OffsetForm, FieldsFollowTheSensorFamily) {
  OffsetScreen* s = screen();
  CFormKeyHandler *box = &s->offsetStateBox, *fdo = &s->fdoTableButton, *cf = &s->cfTableButton,
                  *calFac = &s->calFactorField, *duty = &s->dutyCycleStateBox;
  const struct {
    const char* name;
    int ch;
    Plugged what;
    const char* cfLabel;
    std::vector<CFormKeyHandler*> down;
  } cases[] = {
      {"analog on A", 0, Plugged::Analog, "Off", {box, fdo, cf, calFac, duty}},
      {"W-series on A", 0, Plugged::WSeries, "NA", {box, fdo, duty}},
      {"none on A", 0, Plugged::None, "NA", {box, fdo, duty}},
      {"Pellin in Normal mode on B", 1, Plugged::Pellin, "NA", {box, fdo}},
      {"none on B in Normal mode", 1, Plugged::None, "NA", {box, fdo}},
      {"Quiggle on B", 1, Plugged::Quiggle, "NA", {box, fdo}},
      {"analog on B", 1, Plugged::Analog, "Off", {box, fdo, cf, calFac, duty}},
  };
  writeEnum(IST_sense_lastPellinMode, 1, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plug(c.ch, c.what);
    ASSERT_FALSE(HasFatalFailure());
    useChannel(c.ch);
    // The couplings of the draw itself: the sensor checks of the display and channel tasks wait.
    Guard g(tamsel_lock());
    tamselDisplays->showOffsetWindow();
    EXPECT_EQ(std::string(s->cfTableButton.getLabel()), c.cfLabel);
    EXPECT_EQ(ring(true), c.down);
    std::vector<CFormKeyHandler*> up = {box};
    up.insert(up.end(), c.down.rbegin(), c.down.rend() - 1);
    EXPECT_EQ(ring(false), up) << "Up goes round the other way";
    tamselDisplays->hideOffsetWindow();
  }
  plug(1, Plugged::None);
}

// Select on a value field opens its entry with its termination menu; the typed value and the unit
// key set the shown channel's parameter alone, Cancel keeps it, and a LAN client reads the new
// offset back as the ratio it holds: the offset is typed in dB.
TEST_F(OffsetForm, SelectOpensTheEntryAndTheUnitKeySetsTheShownChannel) {
  plug(0, Plugged::Analog);
  plug(1, Plugged::Analog);
  ASSERT_FALSE(HasFatalFailure());
  const struct {
    const char* name;
    int ch;
    CScrollingTextualObjFormDisplay OffsetScreen::*field;
    Fp2_MenuPtr menu;
    const Fp2_AFPtr* af;
    const char* typed;
    const Is_IdStruct* parameter;
    double after;
  } cases[] = {
      {"offset A", 0, &OffsetScreen::offsetValueField, MENU_dbTerminationMenu, &AFUN_Offset, "-6",
       IST_sense_corr_gain2_mag, std::pow(10.0, -0.6)},
      {"offset B", 1, &OffsetScreen::offsetValueField, MENU_dbTerminationMenu, &AFUN_Offset, "3",
       IST_sense_corr_gain2_mag, std::pow(10.0, 0.3)},
      {"duty cycle B", 1, &OffsetScreen::dutyCycleValueField, MENU_percentTerminationMenu, &AFUN_dutyCycle, "0.25",
       IST_sense_corr_dcycle_mag, 0.25},
      {"cal factor A", 0, &OffsetScreen::calFactorField, MENU_percentTerminationMenu, &AFUN_calFacChA, "0.95",
       IST_sense_corr_gain1_mag, 0.95},
      {"cal factor B", 1, &OffsetScreen::calFactorField, MENU_percentTerminationMenu, &AFUN_calFacChB, "1.05",
       IST_sense_corr_gain1_mag, 1.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useChannel(c.ch);
    show();
    const double before = value(c.parameter, c.ch), other = value(c.parameter, 1 - c.ch);
    for (bool cancel : {true, false}) {
      ASSERT_TRUE(eventually(popUpsSettled, 30000));
      menuHandle->openMenu(menuHandle, MENU_tamselOffsetsMenu);
      (screen()->*c.field).setFocus();
      EXPECT_EQ(tamselDisplays->tamselNumericField(), 1);
      EXPECT_EQ(screen()->onEvent(7), 0) << "the form consumes Select on a value field";
      EXPECT_EQ(current(), c.menu);
      ASSERT_NE(entryAF(), nullptr);
      EXPECT_EQ(*entryAF(), *c.af);
      for (size_t i = 0; i < std::string(c.typed).size(); ++i) {
        keys({keyOf(c.typed[i])});
        if (i == 0) {
          EXPECT_TRUE(eventually([] { return popUp_isShown(); })) << "the entry pop-up";
        }
      }
      keys({cancel ? kSoft1 : kSoft2});
      EXPECT_EQ(entryAF(), nullptr) << "the entry ended";
      if (cancel)
        EXPECT_EQ(value(c.parameter, c.ch), before) << "exactly the value before";
      else
        EXPECT_NEAR(value(c.parameter, c.ch), c.after, 1e-9);
      EXPECT_DOUBLE_EQ(value(c.parameter, 1 - c.ch), other) << "the other channel untouched";
    }
    tamselDisplays->hideOffsetWindow();
  }
  NoxSocketsRemote sockets(noxManager);
  ASSERT_EQ(sockets.Start(INET_KEEPALIVE_DEFAULT, 0, 1, -1), 0);
  const std::vector<std::string> answers = lanQueries(sockets.Port(), {"SENS1:CORR:GAIN2?", "SENS2:CORR:GAIN2?"});
  EXPECT_EQ(sockets.Stop(), 0);
  noxManager->returnToLocal();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_NEAR(std::stod(answers[0]), std::pow(10.0, -0.6), 1e-6) << answers[0];
  EXPECT_NEAR(std::stod(answers[1]), std::pow(10.0, 0.3), 1e-6) << answers[1];
}

// Without a sensor, or with a self-calibrating one, Select on the cal factor opens nothing; the
// check boxes and buttons leave Select to the item.
TEST_F(OffsetForm, SelectOnAReadOnlyCalFactorOpensNothing) {
  for (Plugged what : {Plugged::None, Plugged::WSeries}) {
    SCOPED_TRACE(what == Plugged::None ? "none" : "W-series");
    plug(0, what);
    ASSERT_FALSE(HasFatalFailure());
    show();
    screen()->calFactorField.setFocus();
    EXPECT_EQ(screen()->onEvent(7), 0);
    EXPECT_EQ(entryAF(), nullptr);
    EXPECT_EQ(current(), MENU_tamselOffsetsMenu);
    EXPECT_DOUBLE_EQ(value(IST_sense_corr_gain1_mag, 0), 1.0);
    tamselDisplays->hideOffsetWindow();
  }
  show();
  for (CFormKeyHandler* item : std::vector<CFormKeyHandler*>{&screen()->offsetStateBox, &screen()->fdoTableButton}) {
    item->setFocus();
    EXPECT_EQ(screen()->onEvent(7), 7);
    EXPECT_EQ(tamselDisplays->tamselNumericField(), 0);
  }
  // Another menu current: Select is not the form's.
  menuHandle->openMenu(menuHandle, MENU_System);
  screen()->offsetValueField.setFocus();
  EXPECT_EQ(screen()->onEvent(7), 7);
  EXPECT_EQ(entryAF(), nullptr);
}

// A check box reaches its value field with Right only while it is on; Select toggles the shown
// channel's state through its function code and the form re-couples at once. A state changed
// while another menu is current re-couples only at the next draw.
TEST_F(OffsetForm, CheckBoxesReachTheirValuesOnlyWhileOn) {
  plug(0, Plugged::Analog);
  ASSERT_FALSE(HasFatalFailure());
  show();
  OffsetScreen* s = screen();
  const struct {
    OffsetCheckBox OffsetScreen::*box;
    CScrollingTextualObjFormDisplay OffsetScreen::*field;
    const Is_IdStruct* parameter;
  } cases[] = {{&OffsetScreen::offsetStateBox, &OffsetScreen::offsetValueField, IST_sense_corr_gain2_state},
               {&OffsetScreen::dutyCycleStateBox, &OffsetScreen::dutyCycleValueField, IST_sense_corr_dcycle_state}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameter == IST_sense_corr_gain2_state ? "offset" : "duty cycle");
    KeyInHand key;  // the form re-couples in the key's own task
    OffsetCheckBox& box = s->*c.box;
    box.setFocus();
    box.onNavRightKeyPress();
    EXPECT_EQ(pCurrentFormDisplay, &box) << "off: Right stays";
    box.onSelectKeyPress();
    EXPECT_TRUE(state(c.parameter, 0));
    EXPECT_FALSE(state(c.parameter, 1));
    box.onNavRightKeyPress();
    EXPECT_EQ(pCurrentFormDisplay, &(s->*c.field)) << "on: Right reaches the value";
    (s->*c.field).onNavLeftKeyPress();
    EXPECT_EQ(pCurrentFormDisplay, &box);
    box.onSelectKeyPress();
    EXPECT_FALSE(state(c.parameter, 0));
    box.onNavRightKeyPress();
    EXPECT_EQ(pCurrentFormDisplay, &box);

    menuHandle->openMenu(menuHandle, MENU_System);
    setState(c.parameter, 0, true);
    box.setFocus();
    box.onNavRightKeyPress();
    EXPECT_EQ(pCurrentFormDisplay, &box) << "not re-coupled under another menu";
    menuHandle->previousMenu(menuHandle);
    tamselDisplays->showOffsetWindow();
    box.setFocus();
    box.onNavRightKeyPress();
    EXPECT_EQ(pCurrentFormDisplay, &(s->*c.field)) << "the draw re-couples";
    setState(c.parameter, 0, false);
    tamselDisplays->hideOffsetWindow();
    show();
  }
}

// Pulling the sensor while the cal factor has the focus hands the focus to the offset check box
// within a display cycle or two; plugging one back makes the cal factor usable again.
TEST_F(OffsetForm, SensorPulledWhileTheCalFactorIsFocusedMovesTheFocus) {
  plug(0, Plugged::Analog);
  ASSERT_FALSE(HasFatalFailure());
  show();
  ASSERT_EQ(locked([] { return screen()->sensorPresent; }), 1);
  locked([] { return screen()->calFactorField.setFocus(); });
  plug(0, Plugged::None);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(eventually([] { return locked([] { return pCurrentFormDisplay == &screen()->offsetStateBox; }); }, 10000));
  EXPECT_TRUE(settled());
  EXPECT_EQ(ring(true).size(), 4u) << "the cal factor left out";
  plug(0, Plugged::Analog);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(eventually([] { return locked([] { return screen()->sensorPresent == 1; }); }, 10000));
  EXPECT_EQ(ring(true).size(), 5u) << "the cal factor back in";
}

// The title names the form's channel at every draw.
TEST_F(OffsetForm, TheTitleNamesTheShownChannel) {
  for (int ch : {1, 0}) {
    useChannel(ch);
    show();
    EXPECT_EQ(std::string(screen()->titleText.getText()), ch == 0 ? "Channel A Offset Setup" : "Channel B Offset Setup");
    tamselDisplays->hideOffsetWindow();
  }
}

// An offset table that is on shows its name, its value at the channel's measurement frequency and
// that frequency in the unit that fits; a table that is off shows nothing and the button "Off".
TEST_F(OffsetForm, TheOffsetTableLineShowsTheValueAtTheMeasurementFrequency) {
  ASSERT_NE(fdoTable, nullptr);
  const unsigned short table = 9;
  double hz[] = {100e3, 10e9}, ratios[] = {1.0, 1.0};
  fdoTable->select(table);
  fdoTable->clearTable(table);
  fdoTable->newFrequencies(hz, 2);
  fdoTable->newOffsets(ratios, 2);
  fdoTable->select(99);
  unsigned char name[USER_TABLE_NAME_BYTES + 1] = {};
  fdoTable->getName(table, name);
  const int32_t savedFreq = readState<int32_t>(IST_meas_freq, 0, nox_I32, 50000);
  writeState<uint16_t>(IST_sense_corr_cset2_sel, 0, nox_U16, table);
  setState(IST_sense_corr_cset2_state, 0, true);
  const struct {
    int32_t kHz;
    const char* shown;
  } cases[] = {{50000, "50.000MHz"}, {500, "500kHz"}, {2500000, "2.500GHz"}, {1000, "1.000MHz"}, {0, "--"}};
  OffsetScreen* s = screen();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    writeState<int32_t>(IST_meas_freq, 0, nox_I32, c.kHz);
    Guard g(tamsel_lock());
    tamselDisplays->showOffsetWindow();
    EXPECT_EQ(std::string(s->fdoFreqText.getText()), c.shown);
    EXPECT_EQ(std::string(s->fdoValueText.getText()), "100.0%");
    EXPECT_EQ(std::string(s->fdoAtText.getText()), "at");
    EXPECT_EQ(std::string(s->fdoNameText.getText()), reinterpret_cast<const char*>(name));
    EXPECT_EQ(std::string(s->fdoTableButton.getLabel()), "On");
    tamselDisplays->hideOffsetWindow();
  }
  setState(IST_sense_corr_cset2_state, 0, false);
  {
    Guard g(tamsel_lock());
    tamselDisplays->showOffsetWindow();
    for (CTextDisplay* t : {&s->fdoFreqText, &s->fdoValueText, &s->fdoAtText, &s->fdoNameText})
      EXPECT_EQ(std::string(t->getText()), "");
    EXPECT_EQ(std::string(s->fdoTableButton.getLabel()), "Off");
  }
  writeState<int32_t>(IST_meas_freq, 0, nox_I32, savedFreq);
  writeState<uint16_t>(IST_sense_corr_cset2_sel, 0, nox_U16, 99);
}

// Select on a table button leaves the form for its tables menu, which is told to come back to the
// offsets menu.
TEST_F(OffsetForm, TheTableButtonsLeadToTheTableMenus) {
  const struct {
    const char* what;
    CSarvekButtonDisplay OffsetScreen::*button;
    int (*callback)(CSarvekButtonDisplay*);
    Fp2_MenuPtr menu;
  } cases[] = {{"cal-factor tables", &OffsetScreen::cfTableButton, calFacCallback, MENU_SensorCalTablesMenu},
               {"offset tables", &OffsetScreen::fdoTableButton, fdoCallback, MENU_FDOTablesMenu}};
  ASSERT_NE(keyFilter_menuWord(MENU_tamselOffsetsMenu), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    menuHandle->openMenu(menuHandle, MENU_tamselOffsetsMenu);
    show();
    KeyInHand key;  // the callbacks and the editors' ends run as the key routines do
    Guard g(tamsel_lock());
    menuHandle->setRecordWord(menuHandle, c.menu, 0);
    (screen()->*c.button).setFocus();
    EXPECT_EQ(screen()->onEvent(7), 7) << "a button acts itself";
    c.callback(&(screen()->*c.button));
    EXPECT_EQ(current(), c.menu);
    EXPECT_FALSE(isVisible(offsetWindow)) << "the form is hidden";
    EXPECT_EQ(menuHandle->getRecordWord(menuHandle, c.menu), keyFilter_menuWord(MENU_tamselOffsetsMenu));
    cfTable->allDone();
    fdoTable->allDone();
  }
}

}  // namespace
