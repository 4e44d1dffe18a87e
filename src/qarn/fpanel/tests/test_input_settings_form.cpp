// The input settings form on the simulated bench, with the instrument's menu description on the
// engine and the display task on the simulated LCD. Sensors of each family are plugged on the
// bench's sensor bay; the form greys and relinks its fields by sensor family, sensor mode,
// acquisition mode and averaging, offers the Range list that fits and binds the matching range
// parameter, rescues the focus and open lists when the sensor goes, and redraws a field that a
// LAN client changes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "gui/widgets/sarvekDisplay.h"
#include "manager/NoxManager.h"
#include "sim/sensors/sensorBay.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/InputSettingsParamCollection.h"
#include "src/display/tamselScreens/InputSettingsScreen.h"
#include "src/display/tamselScreens/OffsetScreen.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/tests/lcd_probe.h"
#include "src/fpanel/fplp.h"
#include "src/meas/istate_access.h"
#include "src/meas/reset.h"
#include "src/meas/ccdf.h"
#include "src/meas/cftables.h"
#include "src/meas/fdotables.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/board_env.h"
#include "src/meas/tests/ccdf_lookups.h"
#include "src/meas/tests/peak_rig.h"
#include "src/nox/callbacks/FpCallbacks.h"
#include "src/qarn/fpanel/tests/form_bench.h"
#include "src/scpi/tests/scpi_chain.h"

namespace {

using namespace panelrig;

int dispTask = 0;

// Lets the channels' CCDF tasks finish a lookup that a mode change or a connection asked for: the
// next sensor change waits for it. A lookup that a reset dropped is asked for again, so the wait
// ends on a published lookup instead of running out; a build that does not end is no failure here.
void letLookupsEnd() {
  for (int ch = 0; ch < 2; ++ch) lookupsEnded(channels[ch]);
}

// The sensor on channel ch's front connector (none: the connector emptied). The form is driven
// only once the channel task is quiet; the manager's lock keeps the display and channel tasks'
// sensor checks off the form meanwhile.
void plug(int ch, Plugged what) {
  letLookupsEnd();
  Guard g(tamsel_lock());
  plugSensor(ch, what);
  if (what != Plugged::None && !::testing::Test::HasFatalFailure()) letLookupsEnd();
}

// The number a field shows, scaled by a k, M or G before its unit.
double shownValue(const std::string& text) {
  size_t end = 0;
  double v = 0;
  try {
    v = std::stod(text, &end);
  } catch (...) {
    return -1;
  }
  const char unit = end < text.size() ? text[end] : ' ';
  return unit == 'k' ? v * 1e3 : unit == 'M' ? v * 1e6 : unit == 'G' ? v * 1e9 : v;
}

// The pen a drawn text shows on the display list.
INT16 penOf(CTextDisplay& t) { return t.getTextTag() != 0 ? dsNodePool[t.getTextTag()].pen : -1; }

class InputSettingsForm : public FormBench {
 protected:
  static void SetUpTestSuite() {
    startFormBench(dispTask, {&inputSettingsWindow, &offsetWindow}, true, [] { ASSERT_NE(screen(), nullptr); });
  }
  // The connectors emptied first: no channel task still talks to the acquisition board while the
  // program ends.
  static void TearDownTestSuite() {
    for (int ch = 0; ch < 2; ++ch) plug(ch, Plugged::None);
    lcdprobe::stopDisplay(dispTask);
  }

  void SetUp() override {
    toInitialMenu();
    useChannel(0);
    for (int ch = 0; ch < 2; ++ch) {
      writeEnum(IST_acquisitionMode, ch, 1);
      writeEnum(IST_filterMode, ch, 0);
      // Automatic averaging off: the channel task then leaves the count (a shown field) alone.
      writeBool(IST_sense_average_count_auto, ch, false);
      writeBool(IST_sense_videoAvgState, ch, false);
      writeBool(IST_sense_corr_cset_state, ch, false);
      writeBool(IST_sense_corr_cset2_state, ch, false);
    }
  }
  void TearDown() override {
    Guard g(tamsel_lock());
    if (pCurrentEnumPopup != nullptr) pCurrentEnumPopup->onNavHomeKeyPress();
    endEntry();
    tamselDisplays->hideInputSettingsWindow();
  }

  static InputSettingsScreen* screen() { return tamselDisplays->inputSettingsScreen; }
  static InputSettingsParamCollection* params() { return powerAppParams->inputSettingsParams; }
  // A Pellin sensor on channel A, measuring in normal mode.
  static void pellinNormalOnA() {
    writeEnum(IST_sense_lastPellinMode, 0, 1);
    plug(0, Plugged::Pellin);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(channels[0]->measMode.load(), PEAK_MODE);
  }
  // Channel A's trigger source back to IMMediate; no error left by the test.
  static void immediateTriggerOnA() {
    EXPECT_EQ(scpi("TRIG1:SOUR IMM;*OPC?"), "+1");
    EXPECT_EQ(errors(), "");
  }
  // Where the arrow key in direction dir (0 right, 1 left, 2 up, 3 down) goes from item.
  static CFormKeyHandler* from(CFormKeyHandler* item, int dir) {
    item->setFocus();
    item->onNavKeyPress(dir);
    return pCurrentFormDisplay;
  }
};

enum Field { Mode, Range, Freq, MeasAvg, Count, VideoAvg, VideoCount, VideoBW };

// The greyed fields by family, sensor mode, acquisition mode and averaging, the arrow keys'
// targets that the couplings rewire, the default field and the Range list with the range
// parameter it binds.
TEST_F(InputSettingsForm, FieldsFollowSensorFamilyModeAcquisitionAndAveraging) {
  InputSettingsScreen* s = screen();
  CFormKeyHandler *mode = &s->sensorModeField, *range = &s->rangeField, *freq = &s->frequencyField,
                  *avg = &s->measAvgField, *count = &s->measAvgCountField, *step = &s->stepDetectBox,
                  *vavg = &s->videoAvgBox, *vcount = &s->videoAvgCountField, *bw = &s->videoBWField;
  struct Link {
    CFormKeyHandler* item;
    int dir;
    CFormKeyHandler* to;
  };
  const struct {
    const char* name;
    int ch;
    Plugged what;
    int32_t lastPellinMode;
    bool freeRun, manual, videoAvg, tableOn;
    std::set<Field> greyed;
    CFormKeyHandler* defaultField;
    std::vector<Link> links;
    bool alternateRange;
  } cases[] = {
      {"none on A", 0, Plugged::None, 1, false, false, false, false,
       {Mode, Range, Freq, Count, VideoAvg, VideoCount, VideoBW}, avg,
       {{avg, 2, bw}, {bw, 3, avg}, {avg, 0, avg}}, false},
      {"none on A, averaging MAN", 0, Plugged::None, 1, false, true, false, false,
       {Mode, Range, Freq, VideoAvg, VideoCount, VideoBW}, avg, {{avg, 0, count}}, false},
      {"W-series on A, AVG only", 0, Plugged::WSeries, 1, false, false, false, false,
       {Mode, Count, VideoAvg, VideoCount, VideoBW}, range,
       {{step, 0, range}, {step, 3, range}, {range, 2, step}, {bw, 3, freq}, {avg, 2, freq}}, false},
      {"W-series on A, AVG only, video averaging on", 0, Plugged::WSeries, 1, false, false, true, false,
       {Mode, Count, VideoAvg, VideoBW}, range, {{vavg, 0, vcount}}, false},
      {"analog on B, AVG only, tables off", 1, Plugged::Analog, 1, false, false, false, false,
       {Mode, Range, Freq, Count, VideoAvg, VideoCount, VideoBW}, avg,
       {{avg, 2, step}, {step, 3, avg}, {step, 2, avg}, {freq, 2, step}}, false},
      {"analog on B, AVG only, cal-factor table on", 1, Plugged::Analog, 1, false, false, false, true,
       {Mode, Range, Count, VideoAvg, VideoCount, VideoBW}, freq, {{avg, 2, freq}, {step, 3, freq}}, false},
      {"Pellin on A, Normal", 0, Plugged::Pellin, 1, false, false, false, false, {Count, VideoCount}, mode,
       {{step, 3, vavg}, {bw, 3, mode}, {mode, 2, bw}, {vavg, 0, vavg}, {freq, 3, avg}}, true},
      {"Pellin on A, Normal, video averaging on, MAN", 0, Plugged::Pellin, 1, false, true, true, false, {}, mode,
       {{vavg, 0, vcount}, {avg, 0, count}}, true},
      {"Pellin on A, Normal, free run", 0, Plugged::Pellin, 1, true, false, false, false,
       {Count, VideoAvg, VideoCount}, mode, {{step, 3, bw}, {bw, 2, step}}, false},
      {"Pellin on A, AVG only", 0, Plugged::Pellin, 0, false, false, false, false,
       {Count, VideoAvg, VideoCount, VideoBW}, mode,
       {{step, 0, mode}, {step, 3, mode}, {mode, 2, step}, {bw, 3, freq}}, false},
      {"Quiggle on B, Normal", 1, Plugged::Quiggle, 1, false, false, false, false, {Range, Count, VideoCount}, freq,
       {{mode, 3, freq}, {freq, 2, mode}, {step, 3, vavg}, {bw, 3, mode}}, false},
      {"Quiggle on B, Normal, free run", 1, Plugged::Quiggle, 1, true, false, false, false,
       {Range, Count, VideoAvg, VideoCount}, freq, {{step, 3, bw}}, false},
  };
  const auto greyedNow = [s](Field f) {
    switch (f) {
      case Mode: return penOf(s->sensorModeField.valueText) == 9 && penOf(s->sensorModeField.labelText) == 9;
      case Range: return penOf(s->rangeField.valueText) == 9;
      case Freq: return penOf(s->frequencyField.valueText) == 9;
      case MeasAvg: return penOf(s->measAvgField.valueText) == 9;
      case Count: return penOf(s->measAvgCountField.valueText) == 9;
      case VideoAvg: return penOf(s->videoAvgBox.labelText) == 9 && s->videoAvgBox.boxBackground() == 16;
      case VideoCount: return penOf(s->videoAvgCountField.valueText) == 9;
      case VideoBW: return penOf(s->videoBWField.valueText) == 9;
    }
    return false;
  };
  const char* names[] = {"Mode", "Range", "Frequency", "Meas Avg", "count", "Video Avg", "video count", "Video B/W"};
  Plugged plugged[2] = {Plugged::None, Plugged::None};
  int32_t pellinMode[2] = {1, 1};
  for (int ch = 0; ch < 2; ++ch) plug(ch, Plugged::None);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (plugged[c.ch] != c.what || (c.what == Plugged::Pellin && pellinMode[c.ch] != c.lastPellinMode)) {
      writeEnum(IST_sense_lastPellinMode, c.ch, c.lastPellinMode);
      plug(c.ch, c.what);
      ASSERT_FALSE(HasFatalFailure());
      plugged[c.ch] = c.what;
      pellinMode[c.ch] = c.lastPellinMode;
    }
    useChannel(c.ch);
    writeEnum(IST_acquisitionMode, c.ch, c.freeRun ? 2 : 1);
    writeEnum(IST_filterMode, c.ch, c.manual ? 1 : 0);
    writeBool(IST_sense_videoAvgState, c.ch, c.videoAvg);
    writeBool(IST_sense_corr_cset_state, c.ch, c.tableOn);
    // The couplings of the draw itself: the sensor checks of the display and channel tasks wait.
    Guard g(tamsel_lock());
    tamselDisplays->showInputSettingsWindow();
    ASSERT_TRUE(isCurrentWindow(s));
    EXPECT_EQ(pCurrentFormDisplay, c.defaultField) << "the default field";
    for (Field f : {Mode, Range, Freq, MeasAvg, Count, VideoAvg, VideoCount, VideoBW})
      EXPECT_EQ(greyedNow(f), c.greyed.count(f) == 1) << names[f] << (c.greyed.count(f) ? " greyed" : " usable");
    EXPECT_EQ(penOf(s->stepDetectBox.labelText), 1) << "Step Detect always usable";
    for (const Link& l : c.links) EXPECT_EQ(from(l.item, l.dir), l.to) << "direction " << l.dir;
    EXPECT_EQ(s->altRangeListShown, c.alternateRange ? 1u : 0u);
    EXPECT_EQ(s->rangeField.dialog()->getHeight(), c.alternateRange ? 52 : 70);
    ASSERT_NE(params()->range.getIstate(), nullptr);
    EXPECT_EQ(*params()->range.getIstate(), c.alternateRange ? IST_alternate_range_setting : IST_range_setting)
        << "the range parameter Range edits";
    tamselDisplays->hideInputSettingsWindow();
    writeEnum(IST_acquisitionMode, c.ch, 1);
  }
  writeEnum(IST_sense_lastPellinMode, 0, 1);
}

// Pulling the sensor: a focused sensor field hands the focus to Meas Avg, an open Mode or Range
// list closes, an open Meas Avg list stays open over the greyed fields, within a display cycle or
// two of the removal.
TEST_F(InputSettingsForm, SensorPulledMovesTheFocusAndClosesTheSensorLists) {
  InputSettingsScreen* s = screen();
  const struct {
    const char* name;
    CFormKeyHandler* focused;
    bool openList;
    bool listStays;
  } cases[] = {{"Frequency focused", &s->frequencyField, false, false},
               {"Mode list open", &s->sensorModeField, true, false},
               {"Range list open", &s->rangeField, true, false},
               {"Meas Avg list open", &s->measAvgField, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plug(0, Plugged::Pellin);
    ASSERT_FALSE(HasFatalFailure());
    CSarvekPopupEnumObjDialog* list = nullptr;
    {
      Guard g(tamsel_lock());
      tamselDisplays->showInputSettingsWindow();
      c.focused->setFocus();
      if (c.openList) {
        c.focused->onSelectKeyPress();
        list = pCurrentEnumPopup;
        ASSERT_NE(list, nullptr) << "the list opened";
        ASSERT_EQ(pCurrentFormDisplay, list);
      }
    }
    plug(0, Plugged::None);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(eventually([s] { return locked([s] { return penOf(s->sensorModeField.valueText) == 9; }); }, 10000))
        << "the sensor fields greyed";
    locked([&] {
      if (c.listStays) {
        EXPECT_EQ(pCurrentEnumPopup, list) << "the Meas Avg list stays open";
        EXPECT_EQ(pCurrentFormDisplay, list);
        EXPECT_NE(list->getDialogTag(), 0) << "drawn again";
      } else {
        EXPECT_EQ(pCurrentEnumPopup, nullptr) << "no list open";
        EXPECT_EQ(pCurrentFormDisplay, &s->measAvgField) << "the focus on the default field";
      }
      return 0;
    });
    tamselDisplays->hideInputSettingsWindow();
  }
}

// Select: the count field opens its entry only while automatic averaging is off; Video Avg toggles
// only with a sensor; the frequency and count fields are the numeric ones.
TEST_F(InputSettingsForm, SelectOnTheCountAndVideoAvgFields) {
  InputSettingsScreen* s = screen();
  plug(0, Plugged::None);
  ASSERT_FALSE(HasFatalFailure());
  Guard g(tamsel_lock());
  tamselDisplays->showInputSettingsWindow();
  const struct {
    const char* name;
    CFormKeyHandler* field;
    int numeric;
  } numeric[] = {{"frequency", &s->frequencyField, 1}, {"count", &s->measAvgCountField, 1},
                 {"Mode", &s->sensorModeField, 0}, {"Meas Avg", &s->measAvgField, 0},
                 {"Video Avg", &s->videoAvgBox, 0}, {"Step Detect", &s->stepDetectBox, 0}};
  for (const auto& n : numeric) {
    SCOPED_TRACE(n.name);
    pCurrentFormDisplay = n.field;
    EXPECT_EQ(tamselDisplays->tamselNumericField(), n.numeric);
  }
  afHandle->fpa_clearAF(afHandle);

  writeBool(IST_sense_average_count_auto, 0, true);
  s->measAvgCountField.setFocus();
  const Fp2_MenuPtr before = current();
  EXPECT_EQ(s->onEvent(7), 0) << "consumed";
  EXPECT_EQ(entryAF(), nullptr) << "auto averaging on: no entry";
  EXPECT_EQ(current(), before);
  EXPECT_EQ(pCurrentEnumPopup, nullptr);

  writeBool(IST_sense_average_count_auto, 0, false);
  EXPECT_EQ(s->onEvent(7), 0);
  EXPECT_EQ(current(), MENU_PopUpMenu2) << "the count's termination menu";
  ASSERT_NE(entryAF(), nullptr);
  EXPECT_EQ(*entryAF(), AFUN_setFilter);
  menuHandle->previousMenu(menuHandle);
  afHandle->fpa_clearAF(afHandle);

  s->videoAvgBox.setFocus();
  EXPECT_EQ(s->onEvent(7), 0) << "no sensor: Video Avg does not toggle";
  s->stepDetectBox.setFocus();
  EXPECT_EQ(s->onEvent(7), 7) << "Step Detect toggles itself";
  s->measAvgField.setFocus();
  EXPECT_EQ(s->onEvent(7), 7) << "a list opens itself";
}

// Select on the video averaging count opens its list on the index of the instrument's count; a
// count outside the nine leaves the index as it was.
TEST_F(InputSettingsForm, SelectOnTheVideoCountFindsTheCountsIndex) {
  InputSettingsScreen* s = screen();
  Guard g(tamsel_lock());
  tamselDisplays->showInputSettingsWindow();
  const struct {
    uint16_t count;
    int32_t index;
  } cases[] = {{16, 4}, {17, 4}, {1, 0}, {256, 8}, {0, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    writeState<uint16_t>(IST_sense_videoAvgCount, 0, nox_U16, c.count);
    s->videoAvgCountField.setFocus();
    EXPECT_EQ(s->onEvent(7), 7) << "the list opens itself";
    EXPECT_EQ(params()->videoAvgCountIndex.get(0), c.index);
  }
  writeState<uint16_t>(IST_sense_videoAvgCount, 0, nox_U16, 4);
}

// The channel soft key alternates the settings channel by IST_ist_channel; the draw retitles the
// form and binds the fields to the new channel.
TEST_F(InputSettingsForm, TheChannelKeyAlternatesTheShownChannel) {
  InputSettingsScreen* s = screen();
  Guard g(tamsel_lock());
  tamselDisplays->showInputSettingsWindow();
  for (int expected : {1, 0, 1}) {
    InputSettingsScreen::channelToggleCallback(&s->channelButton);
    EXPECT_EQ(readEnum(IST_inputSettingsChannel, 0), expected);
    EXPECT_EQ(readState<int32_t>(IST_ist_channel, 0, nox_I32, -1), expected);
    EXPECT_EQ(tempChannel, expected);
    EXPECT_EQ(std::string(s->titleText.getText()), expected == 0 ? "Channel A Setup" : "Channel B Setup");
    EXPECT_EQ(std::string(s->channelLabel.getText()), expected == 0 ? "Channel A" : "Channel B");
    EXPECT_EQ(std::string(s->channelButton.getLabel()),
              expected == 0 ? InputSettingsScreen::channelALabel : InputSettingsScreen::channelBLabel);
    EXPECT_EQ(params()->channel.get(), expected) << "the fields index the new channel";
  }
  useChannel(0);
}

// A remote change of the averaging count or the frequency redraws the shown field at once, in the
// connection task that made it (here the test's own thread runs the connection's chain, holding
// the manager so that the display task's per-cycle check waits). The channel has no sensor: its
// task then leaves the averaging filters that the count command clears alone.
TEST_F(InputSettingsForm, ARemoteChangeRedrawsTheShownField) {
  InputSettingsScreen* s = screen();
  plug(0, Plugged::None);
  ASSERT_FALSE(HasFatalFailure());
  Guard g(tamsel_lock());
  writeBool(IST_sense_average_count_auto, 0, false);
  writeEnum(IST_filterMode, 0, 1);
  tamselDisplays->showInputSettingsWindow();
  errors();
  const struct {
    const char* command;
    CScrollingTextualObjFormDisplay InputSettingsScreen::*field;
    double shown;
  } cases[] = {{"SENS1:AVER:COUN 37", &InputSettingsScreen::measAvgCountField, 37},
               {"SENS1:AVER:COUN 512", &InputSettingsScreen::measAvgCountField, 512},
               {"SENS1:FREQ 2.5GHZ", &InputSettingsScreen::frequencyField, 2.5e9},
               {"SENS1:FREQ 10MHZ", &InputSettingsScreen::frequencyField, 10e6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(scpi(std::string(c.command) + ";*OPC?"), "+1");
    const std::string shown = (s->*c.field).valueText.getText();
    EXPECT_NEAR(shownValue(shown), c.shown, c.shown * 1e-6) << shown;
  }
  EXPECT_EQ(errors(), "");
}

// A trigger-source change on a channel with a Pellin sensor measuring in normal mode refreshes the
// form while it is the current window: it is drawn again and the focus goes back to its default
// field. With the offset screen current the form is left as it was. The test's thread runs the
// connection's chain holding the manager, so that the display task's per-cycle check waits.
TEST_F(InputSettingsForm, ATriggerSourceChangeRefreshesTheFormOnlyWhileItIsCurrent) {
  InputSettingsScreen* s = screen();
  pellinNormalOnA();
  ASSERT_FALSE(HasFatalFailure());
  Guard g(tamsel_lock());
  errors();
  const struct {
    const char* name;
    bool current;
    const char* command;
  } cases[] = {{"form current, HOLD", true, "TRIG1:SOUR HOLD"},
               {"form current, IMMediate", true, "TRIG1:SOUR IMM"},
               {"offset screen current", false, "TRIG1:SOUR HOLD"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tamselDisplays->showInputSettingsWindow();
    s->stepDetectBox.setFocus();
    s->titleText.setText("stale");
    if (!c.current) tamselDisplays->showOffsetWindow();
    CFormKeyHandler* focused = pCurrentFormDisplay;
    // The display task waits between cycles meanwhile: its start column reads the trigger source
    // the command writes (without the state's lock, the remote side's known race).
    lcdprobe::holdDisplay(dispTask);
    EXPECT_EQ(scpi(std::string(c.command) + ";*OPC?"), "+1");
    ASSERT_EQ(taskResume(dispTask), OK);
    if (c.current) {
      EXPECT_EQ(pCurrentFormDisplay, &s->sensorModeField) << "the default field focused again";
      EXPECT_EQ(std::string(s->titleText.getText()), "Channel A Setup") << "drawn again";
    } else {
      EXPECT_TRUE(isCurrentWindow(tamselDisplays->offsetScreen));
      EXPECT_EQ(pCurrentFormDisplay, focused) << "the offset screen keeps its field";
      EXPECT_EQ(std::string(s->titleText.getText()), "stale") << "not drawn";
      tamselDisplays->hideOffsetWindow();
    }
  }
  immediateTriggerOnA();
}

// A trigger-source change on a channel with a Pellin sensor in free run and normal mode sets the
// form's flag that LOWER was last chosen from the channel's range (LOWER: 1, AUTO or UPPER: 0);
// outside free run the flag stays.
TEST_F(InputSettingsForm, ATriggerSourceChangeInFreeRunSetsTheRangeFlag) {
  InputSettingsScreen* s = screen();
  pellinNormalOnA();
  ASSERT_FALSE(HasFatalFailure());
  // As above, the manager held around the connection's chain.
  Guard g(tamsel_lock());
  tamselDisplays->showInputSettingsWindow();
  errors();
  const struct {
    const char* name;
    int32_t range;
    bool freeRun;
    uint32_t before, after;
  } cases[] = {{"LOWER, free run", 1, true, 0, 1},
               {"UPPER, free run", 2, true, 1, 0},
               {"AUTO, free run", 0, true, 1, 0},
               {"LOWER, triggered", 1, false, 0, 0},
               {"AUTO, triggered", 0, false, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeEnum(IST_acquisitionMode, 0, c.freeRun ? 2 : 1);
    writeEnum(IST_range_setting, 0, c.range);
    // The form's own follow-up of the range write sets the flag too: it is put back here.
    s->setLowerRangeChosen(0, c.before);
    lcdprobe::holdDisplay(dispTask);
    EXPECT_EQ(scpi("TRIG1:SOUR HOLD;*OPC?"), "+1");
    ASSERT_EQ(taskResume(dispTask), OK);
    EXPECT_EQ(s->getLowerRangeChosen(0), c.after);
    EXPECT_EQ(s->getLowerRangeChosenToo(0), c.after);
    EXPECT_EQ(s->getLowerRangeChosen(1), 0u) << "channel B's flag untouched";
  }
  writeEnum(IST_range_setting, 0, 0);
  s->setLowerRangeChosen(0, 0);
  immediateTriggerOnA();
}

// A reset clears both channels' flags that LOWER was last chosen.
TEST_F(InputSettingsForm, AResetClearsTheRangeFlags) {
  InputSettingsScreen* s = screen();
  for (int ch = 0; ch < 2; ++ch) s->setLowerRangeChosen(ch, 1);
  {
    // The reset's evaluations in this thread, the display task's check waiting meanwhile.
    Guard g(tamsel_lock());
    IeeeRst();
  }
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(s->getLowerRangeChosen(ch), 0u);
    EXPECT_EQ(s->getLowerRangeChosenToo(ch), 0u);
  }
}

// The video averaging count as the front panel's entry: the engine's step (what the arrow keys
// and the knob do to an entry) moves it by one, and the handler takes a count below the applied
// one as a step down to the count below, a count above as a step up to the count above. The same
// count from SCPI snaps up.
TEST_F(InputSettingsForm, StepsOfTheVideoCountEntryMoveThroughTheCounts) {
  pellinNormalOnA();
  ASSERT_FALSE(HasFatalFailure());
  errors();
  EXPECT_EQ(scpi("SENS1:AVER2:COUN 16;:SENS1:AVER2 ON;*OPC?"), "+1");
  ASSERT_EQ(errors(), "");
  ASSERT_EQ(channels[0]->videoAvgCount, 16);
  auto count = [] { return readState<uint16_t>(IST_sense_videoAvgCount, 0, nox_U16, 0); };
  const uint8_t tables = FP2_USE_TABLES;
  ASSERT_EQ(afHandle->fpa_selectAF(afHandle, &AFUN_videoAvgCount, FP2_ROLES_ALL, &tables), hap_OK);
  const struct {
    int16_t by;
    uint16_t applied;
  } steps[] = {{-1, 8}, {-1, 4}, {-1, 2}, {-1, 1}, {1, 2}, {1, 4}, {1, 8}, {1, 16}, {1, 32}, {-1, 16}};
  for (const auto& step : steps) {
    const uint16_t from = count();
    afHandle->fpa_stepKey(afHandle, step.by);
    EXPECT_EQ(count(), step.applied) << "by " << step.by << " from " << from;
    EXPECT_EQ(channels[0]->videoAvgCount, step.applied) << "applied to the channel";
  }
  endEntry();
  EXPECT_EQ(scpi("SENS1:AVER2:COUN 15;*OPC?"), "+1");
  EXPECT_EQ(count(), 16) << "no front-panel step: the count above";
  EXPECT_EQ(errors(), "");
  writeBool(IST_sense_videoAvgState, 0, false);
  immediateTriggerOnA();
}

}  // namespace
