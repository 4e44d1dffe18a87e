// The small trace set-up and CCDF panels on the simulated bench, built by the application
// parameters and the screen manager with the display task running: a Quiggle sensor free running
// on channel A with a noise-like envelope of 10 dB crest factor, a Pellin sensor on channel B with
// a pulse. The trace panel's Y limit and its navigation follow the trace units, its fields open
// their entries; the CCDF panel reads the channel's CCDF at its probability and level, shows the
// sample counts in millions, reads 0.000 before any measurement and refreshes one channel at a
// time.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "gui/widgets/sarvekDisplay.h"
#include "platform/events.h"
#include "sim/sensors/sensorBay.h"
#include "sim/world/envelope.h"
#include "src/display/ccdftablewnd.h"
#include "src/display/popupmgr.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/smalltracewnds.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/SmallCCDFScreen.h"
#include "src/display/tamselScreens/SmallTraceSetupScreen.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/tests/key_in_hand.h"
#include "src/display/tests/lcd_probe.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/ccdf.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/maths.h"
#include "src/meas/tests/peak_rig.h"
#include "src/qarn/fpanel/tests/panel_rig.h"
#include "src/scpi/channel_events.h"

namespace {

int dispTask = 0;

using Held = std::unique_lock<std::recursive_mutex>;
Held hold() { return Held(tamsel_lock()); }

// Shown on the panel (the panel's own window may be hidden with the trace control window).
bool shown(CScrollingTextualObjFormDisplay& f) {
  return isShow(f.valueText.getTextTag()) != 0 && isShow(f.labelText.getTextTag()) != 0;
}
std::string text(CTextDisplay& t) { return t.getText() != nullptr ? t.getText() : ""; }

// The value of a number shown with its engineering prefix and unit (" 10.00mW", " 3.01 dB"); NaN
// when the text does not end with the unit or the prefix is none of the engine's.
double shownValue(const std::string& t, const std::string& unit) {
  size_t used = 0;
  double v = std::stod(t, &used);
  if (t.size() < used + unit.size() || t.compare(t.size() - unit.size(), unit.size(), unit) != 0)
    return NAN;
  const std::string prefix = t.substr(used, t.size() - unit.size() - used);
  static const std::string prefixes = "afpnum kMGTPX";
  if (prefix.empty()) return v;
  const size_t k = prefix.size() == 1 ? prefixes.find(prefix[0]) : std::string::npos;
  return k == std::string::npos ? NAN : v * std::pow(10.0, 3.0 * (static_cast<int>(k) - 6));
}

SmallTraceSetupScreen* tracePanel() { return tamselDisplays->smallTraceSetupScreen; }
SmallCCDFScreen* ccdfPanel() { return tamselDisplays->smallCCDFScreen; }
SmallCCDFParamCollection* ccdfParams() { return powerAppParams->smallCCDFParams; }

// The trace feed of both window halves: the panels' channel.
void feedChannel(int ch) {
  fpWindows->activeWindow = 0;
  fpWindows->traceFeed[0] = ch;
  fpWindows->traceFeed[1] = ch;
  writeEnum(IST_inputSettingsChannel, 0, ch);
}

class SmallPanels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buildPeakRig(true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(fp2Handle, nullptr);
    panelrig::startBenchDisplay(dispTask);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(smallTraceSetupWindow, 0) << "the trace control window made the panel's window";
    ASSERT_NE(smallCCDFWindow, 0) << "the CCDF table window made the panel's window";
    powerAppParams = new PowerAppParams();
    tamselDisplays = new TamselDisplays();
    ASSERT_NE(powerAppParams->smallTraceSetupParams, nullptr);
    ASSERT_NE(powerAppParams->smallCCDFParams, nullptr);
    ASSERT_NE(tracePanel(), nullptr);
    ASSERT_NE(ccdfPanel(), nullptr);
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }

  void SetUp() override {
    for (int guard = 0; guard < 20 && menuHandle->currentMenu(menuHandle) != MENU_initial_menu; ++guard)
      menuHandle->previousMenu(menuHandle);
    afHandle->fpa_clearAF(afHandle);
    feedChannel(0);
  }
  void TearDown() override {
    afHandle->fpa_clearAF(afHandle);
    tamselDisplays->hideSmallTraceSetupWindow();
    tamselDisplays->hideSmallCCDFWindow();
  }
};

// ---- the small trace set-up panel ----

// dBm shows Y Max with a level per division in dB; watts Y Min with watts per division. The shown
// limit is the one Down from X Scale Div and Up from Y Scale Div reach; a focused limit that goes
// hands the focus to its twin.
TEST_F(SmallPanels, TraceUnitsChooseTheShownLimitAndItsNavigation) {
  SmallTraceSetupScreen* s = tracePanel();
  const struct {
    int ch;
    int32_t units;
    CScrollingTextualObjFormDisplay SmallTraceSetupScreen::*limit;
    CScrollingTextualObjFormDisplay SmallTraceSetupScreen::*twin;
    const char* label;
  } cases[] = {
      {0, 1, &SmallTraceSetupScreen::maxField, &SmallTraceSetupScreen::minField, "Y Max"},
      {0, 0, &SmallTraceSetupScreen::minField, &SmallTraceSetupScreen::maxField, "Y Min"},
      {1, 0, &SmallTraceSetupScreen::minField, &SmallTraceSetupScreen::maxField, "Y Min"},
      {1, 1, &SmallTraceSetupScreen::maxField, &SmallTraceSetupScreen::minField, "Y Max"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + (c.ch == 0 ? " on A" : " on B"));
    feedChannel(c.ch);
    writeEnum(IST_trac_unit, c.ch, c.units);
    writeEnum(IST_trac_unit, 1 - c.ch, 1 - c.units);
    tamselDisplays->showSmallTraceSetupWindow();
    Held h = hold();
    ASSERT_TRUE(isCurrentWindow(s));
    EXPECT_EQ(tamselDisplays->tamselNumericField(), 1);
    EXPECT_EQ(pCurrentFormDisplay, &s->startField) << "the default field";
    EXPECT_EQ(readState<int32_t>(IST_ist_traceChannel, 0, nox_I32, -1), c.ch) << "the window's feed";
    EXPECT_TRUE(shown(s->*c.limit));
    EXPECT_FALSE(shown(s->*c.twin));
    EXPECT_EQ(text((s->*c.limit).labelText), c.label);
    EXPECT_EQ(text(s->startField.labelText), "X Start");
    EXPECT_EQ(text(s->yScaleField.labelText), "Y Scale Div");
    // The level per division is held as watts (dB per division as the power of that many dBm):
    // shown in dB to two places with dBm units, in watts to four digits with watt units.
    const double held = readState<double>(IST_sense_traceYScaleDiv, c.ch, nox_F64, 0.0);
    const double expected = c.units == 1 ? cvtWattsToDbm(held) : held;
    const std::string perDivision = text(s->yScaleField.valueText);
    const double tolerance = c.units == 1 ? 0.005 : std::fabs(expected) * 5e-4;
    EXPECT_NEAR(shownValue(perDivision, c.units == 1 ? "dB" : "W"), expected, tolerance) << perDivision;
    // Down from X Scale Div, Up from Y Scale Div: the shown limit; right and left stay.
    s->xScaleField.setFocus();
    s->xScaleField.onNavDownKeyPress();
    EXPECT_EQ(pCurrentFormDisplay, &(s->*c.limit));
    s->yScaleField.setFocus();
    s->yScaleField.onNavUpKeyPress();
    EXPECT_EQ(pCurrentFormDisplay, &(s->*c.limit));
    (s->*c.limit).onNavRightKeyPress();
    EXPECT_EQ(pCurrentFormDisplay, &(s->*c.limit));
    // The other units: the twin takes the place and the focus.
    s->changeReference(1 - c.units);
    EXPECT_TRUE(shown(s->*c.twin));
    EXPECT_FALSE(shown(s->*c.limit));
    EXPECT_EQ(pCurrentFormDisplay, &(s->*c.twin)) << "the focus went to the twin";
    s->xScaleField.setFocus();
    s->xScaleField.onNavDownKeyPress();
    EXPECT_EQ(pCurrentFormDisplay, &(s->*c.twin));
    h.unlock();
    tamselDisplays->hideSmallTraceSetupWindow();
    EXPECT_EQ(pCurrentFormDisplay, nullptr);
  }
}

// A redraw after a units change (the trace-unit routine's) puts the new limit on the panel.
TEST_F(SmallPanels, TheTraceUnitRoutineResynchronizesThePanel) {
  SmallTraceSetupScreen* s = tracePanel();
  writeEnum(IST_trac_unit, 0, 1);
  tamselDisplays->showSmallTraceSetupWindow();
  {
    Held h = hold();
    ASSERT_TRUE(shown(s->maxField));
  }
  writeEnum(IST_trac_unit, 0, 0);
  fpanel_synchronizeTraceScaleFields(0);
  Held h = hold();
  EXPECT_TRUE(shown(s->minField));
  EXPECT_FALSE(shown(s->maxField));
  writeEnum(IST_trac_unit, 0, 1);
}

// The X fields switch the soft keys and pass the event on; the Y fields open their entry for the
// channel and consume it; with no panel field focused the code comes back.
TEST_F(SmallPanels, TraceFieldsOpenTheirEntries) {
  SmallTraceSetupScreen* s = tracePanel();
  const struct {
    const char* name;
    int32_t units;
    CScrollingTextualObjFormDisplay SmallTraceSetupScreen::*field;
    const Fp2_MenuPtr* menu;
    const Fp2_AFPtr* entry;
    int result;
  } cases[] = {
      {"X Start", 1, &SmallTraceSetupScreen::startField, &MENU_secTempTerminationMenu, nullptr, 7},
      {"X Scale Div", 0, &SmallTraceSetupScreen::xScaleField, &MENU_stepSecTerminationMenu, nullptr, 7},
      {"Y Scale Div dB", 1, &SmallTraceSetupScreen::yScaleField, &MENU_dBStepTempTerminationMenu,
       &AFUN_traceYScaleDiv_dB, 0},
      {"Y Scale Div W", 0, &SmallTraceSetupScreen::yScaleField, &MENU_stepWattsTerminationMenu,
       &AFUN_traceYScaleDiv_W, 0},
      {"Y Max", 1, &SmallTraceSetupScreen::maxField, &MENU_dBmTempTerminationMenu, &AFUN_traceMax_dBm, 0},
      {"Y Min", 0, &SmallTraceSetupScreen::minField, &MENU_wattsTempTerminationMenu, &AFUN_traceMin_W, 0},
  };
  for (int ch : {0, 1})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (ch == 0 ? " on A" : " on B"));
      KeyInHand key;  // the panel is driven as the front-panel task drives it
      feedChannel(ch);
      writeEnum(IST_trac_unit, ch, c.units);
      afHandle->fpa_clearAF(afHandle);
      tamselDisplays->showSmallTraceSetupWindow();
      Held h = hold();
      pCurrentFormDisplay = &(s->*c.field);
      EXPECT_EQ(s->onEvent(7), c.result);
      EXPECT_EQ(menuHandle->currentMenu(menuHandle), *c.menu);
      const Fp2_AFPtr* edited = afHandle->fpa_getAF(afHandle, FP2_ROLE_ENTRY);
      if (c.entry != nullptr) {
        ASSERT_NE(edited, nullptr);
        EXPECT_EQ(*edited, *c.entry);
      }
      h.unlock();
      for (int guard = 0; guard < 20 && menuHandle->currentMenu(menuHandle) != MENU_initial_menu; ++guard)
        menuHandle->previousMenu(menuHandle);
    }
  Held h = hold();
  pCurrentFormDisplay = nullptr;
  EXPECT_EQ(s->onEvent(9), 9);
  writeEnum(IST_trac_unit, 0, 1);
  writeEnum(IST_trac_unit, 1, 1);
}

// The top pop-up once the display task has shown one (null after the wait when none came).
popUpWnd* shownPopUp() {
  for (int i = 0; i < 3000 && !popUp_isShown(); ++i) taskDelay(1);
  lcdprobe::waitCycles(2);
  return popUpMgr->top(popUpMgr);
}

// The pop-up area cleared and every queued message taken.
void clearPopUps() {
  for (int i = 0; i < 3000 && !panelrig::popUpsSettled(); ++i) {
    if (popUp_isShown()) restorePopUpArea();
    taskDelay(1);
  }
}

// The pixels of the pop-up's symbol window on the glass (the frame's lower edge crosses the
// symbol there, so the picture is compared, not the font's glyph).
lcdprobe::Frame symbolPixels(const popUpWnd* w) {
  semTake(display_dl_sem, WAIT_FOREVER);
  const lcdprobe::Box box = lcdprobe::boxOf(w->symbolWindow);
  semGive(display_dl_sem);
  const lcdprobe::Frame f = lcdprobe::shown(*boardEnvironment().lcd);
  lcdprobe::Frame out;
  for (int y = std::max(box.y, 0); y < std::min(box.y + box.h, lcdprobe::kHeight); ++y)
    for (int x = std::max(box.x, 0); x < std::min(box.x + box.w, lcdprobe::kWidth); ++x)
      out.push_back(lcdprobe::at(f, x, y));
  return out;
}

// An entry opened on the panel shows the small edit pop-up over it; the scale-per-division
// entries carry the scale symbol, the limits the plain entry symbol.
TEST_F(SmallPanels, PanelEntriesShowTheSmallEditPopUpWithTheirSymbol) {
  SmallTraceSetupScreen* s = tracePanel();
  const struct {
    const char* name;
    int32_t units;
    CScrollingTextualObjFormDisplay SmallTraceSetupScreen::*field;
  } cases[] = {
      {"Y Scale Div dB", 1, &SmallTraceSetupScreen::yScaleField},
      {"Y Scale Div W", 0, &SmallTraceSetupScreen::yScaleField},
      {"Y Max", 1, &SmallTraceSetupScreen::maxField},
      {"Y Min", 0, &SmallTraceSetupScreen::minField},
  };
  std::vector<lcdprobe::Frame> symbols;
  clearPopUps();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeEnum(IST_trac_unit, 0, c.units);
    {
      KeyInHand key;
      afHandle->fpa_clearAF(afHandle);
      tamselDisplays->showSmallTraceSetupWindow();
      Held h = hold();
      pCurrentFormDisplay = &(s->*c.field);
      ASSERT_EQ(s->onEvent(7), 0);
    }
    popUpWnd* w = shownPopUp();
    ASSERT_NE(w, nullptr) << "the entry's pop-up";
    EXPECT_EQ(w, popUpMgr->smallEditPopUpWnd);
    EXPECT_EQ(w->messageKind, 4);
    symbols.push_back(symbolPixels(w));
    clearPopUps();
    for (int guard = 0; guard < 20 && menuHandle->currentMenu(menuHandle) != MENU_initial_menu; ++guard)
      menuHandle->previousMenu(menuHandle);
  }
  ASSERT_EQ(symbols.size(), 4u);
  EXPECT_TRUE(symbols[0] == symbols[1]) << "both scale entries show the scale symbol";
  EXPECT_TRUE(symbols[2] == symbols[3]) << "both limits show the entry symbol";
  EXPECT_TRUE(symbols[0] != symbols[2]) << "the scale symbol is not the entry symbol";
  writeEnum(IST_trac_unit, 0, 1);
}

// ---- the small CCDF panel ----

// Entry i of the texts as a string.
std::string entry(SmallCCDFParamCollection::MeasString& m, int ch) {
  Held h = hold();
  return m.strings[static_cast<size_t>(ch)];
}

// Before any measurement the look-ups read 0.000 and the counts 0 (channel B has no CCDF
// accumulation yet); the run state only stores.
TEST_F(SmallPanels, BeforeAnyMeasurementTheResultsReadZero) {
  SmallCCDFParamCollection* p = ccdfParams();
  writeState<double>(IST_ccdf_yscalePer, 1, nox_F64, 0.01);
  writeState<double>(IST_ccdf_xscaledB, 1, nox_F64, 0.03);
  tamsel_updateSmallCCDFWindow(1);
  EXPECT_EQ(entry(p->powerString, 1), ": 0.000 dB");
  EXPECT_EQ(entry(p->probString, 1), ": 0.000 %");
  tamsel_statusSmallCCDFWindow(0);
  EXPECT_FALSE(ccdfPanel()->traceStatus);
  tamsel_statusSmallCCDFWindow(1);
  EXPECT_TRUE(ccdfPanel()->traceStatus);
}

// Channel A's CCDF of the noise envelope: asked for 1 % the panel shows the level the
// exponential distribution gives (10 log10(ln 100) = 6.63 dB), asked for 3 dB the probability
// exp(-10^0.3) = 13.6 %, and the counts in millions; a refresh of channel B leaves A's texts.
TEST_F(SmallPanels, CcdfPanelReadsTheChannelsDistribution) {
#if defined(__SANITIZE_THREAD__)
  // The Quiggle's connection zeroes it while the CCDF task's lookup reads the zeros (a known race
  // of the two tasks, skipped by the other Quiggle CCDF programs too).
  GTEST_SKIP() << "the CCDF lookup races the Quiggle zero";
#endif
  PeakRig* rig = peakRig();
  writeState<int32_t>(IST_meas_freq, 0, nox_I32, 50000);
  writeEnum(IST_sense_sensorMode, 0, PEAK_MODE);
  writeEnum(IST_trig_source, 0, 5);  // free running
  writeEnum(IST_acquisitionMode, 0, 2);
  writeBool(IST_init_continuous, 0, true);
  sim::world::Input in;
  in.frequencyHz = 50e6;
  in.envelope = sim::world::makeNoise(1e-5, 10.0);
  rig->bay->setInput(0, in);
  rig->bay->plug(0, 0, sim::SensorFamily::Quiggle);
  ASSERT_TRUE(eventually([] { return channelA->permanent_sensor_inst->type.load() == SENSOR_QUIGGLE; }, 15000));
  ASSERT_TRUE(eventually([] { return channelA->measMode.load() == PEAK_MODE; }, 15000));
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, TRIG_SETTINGS_EVENT));
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(channelA, CONTINUOUS_MODE_EVENT));
  // Channel B: a Pellin measuring a pulse.
  sim::world::Input pulse;
  pulse.frequencyHz = 50e6;
  pulse.envelope = sim::world::makePulse(1e-3, 1e-4, 1e-5);
  rig->bay->setInput(1, pulse);
  plugPeakPellin(1);
  ASSERT_FALSE(HasFatalFailure());

  CCDFCtrl* ccdf = channelA->ccdfCtrl;
  ASSERT_NE(nullptr, ccdf);
  ccdf->enableCCDF(true);
  ASSERT_TRUE(ccdf->setSampleSize(100000000ull));
  ccdf->restartCCDF(true);
  ASSERT_TRUE(eventually([ccdf] { return ccdf->getProcState() == CCDF_CONTINUOUS_READY && ccdf->blocksDone.load() >= 1; },
                         30000));
  // Held between two captures, so the panel and the test see the same statistics.
  eventSend(channelA->taskId.load(), PAUSE_EVENT);
  ASSERT_TRUE(eventually([] { return channelA->paused.load() == 1; }));

  SmallCCDFParamCollection* p = ccdfParams();
  // Look-up levels as held: 1 % and 3 dB, divided by 100.
  writeState<double>(IST_ccdf_yscalePer, 0, nox_F64, 0.01);
  writeState<double>(IST_ccdf_xscaledB, 0, nox_F64, 0.03);
  const std::string bPower = entry(p->powerString, 1), bProb = entry(p->probString, 1);
  tamsel_updateSmallCCDFWindow(0);
  float engineLevel = 0, engineProbability = 0;
  ASSERT_TRUE(ccdf->getPowerMeasurement(false, 1.0f, &engineLevel));
  ASSERT_TRUE(ccdf->getProbabiltyMeasurement(false, 3.0f, &engineProbability));
  char expected[48];
  std::snprintf(expected, sizeof expected, ": %.3f dB", static_cast<double>(engineLevel));
  EXPECT_EQ(entry(p->powerString, 0), expected);
  std::snprintf(expected, sizeof expected, ": %.3f %%", static_cast<double>(engineProbability));
  EXPECT_EQ(entry(p->probString, 0), expected);
  double shownLevel = 0, shownProbability = 0;
  ASSERT_EQ(1, std::sscanf(entry(p->powerString, 0).c_str(), ": %lf dB", &shownLevel));
  ASSERT_EQ(1, std::sscanf(entry(p->probString, 0).c_str(), ": %lf %%", &shownProbability));
  EXPECT_NEAR(shownLevel, 10.0 * std::log10(std::log(100.0)), 0.6);
  EXPECT_NEAR(shownProbability, 100.0 * std::exp(-std::pow(10.0, 0.3)), 3.0);
  EXPECT_EQ(entry(p->sampleCountString, 0), ":   100M ");
  unsigned long long collected = 0;
  semTake(ccdf->mutex, WAIT_FOREVER);
  collected = ccdf->results.samplesCounted;
  semGive(ccdf->mutex);
  ASSERT_GE(collected, 100000000ull);
  std::snprintf(expected, sizeof expected, ": %5iM ", static_cast<int>(collected / 1000000ull));
  EXPECT_EQ(entry(p->elapsedCountString, 0), expected);
  EXPECT_EQ(entry(p->powerString, 1), bPower) << "channel B untouched";
  EXPECT_EQ(entry(p->probString, 1), bProb);

  // A refresh of channel B rewrites B's four texts and leaves A's.
  const std::string a[4] = {entry(p->powerString, 0), entry(p->probString, 0), entry(p->sampleCountString, 0),
                            entry(p->elapsedCountString, 0)};
  p->powerString.setString("B before", 1);
  p->sampleCountString.setString("B before", 1);
  tamsel_updateSmallCCDFWindow(1);
  EXPECT_NE(entry(p->powerString, 1), "B before");
  EXPECT_NE(entry(p->sampleCountString, 1), "B before");
  EXPECT_EQ(entry(p->powerString, 0), a[0]);
  EXPECT_EQ(entry(p->probString, 0), a[1]);
  EXPECT_EQ(entry(p->sampleCountString, 0), a[2]);
  EXPECT_EQ(entry(p->elapsedCountString, 0), a[3]);

  // The panel shows the entry of the channel the window's feed selects.
  feedChannel(0);
  tamselDisplays->showSmallCCDFWindow();
  {
    Held h = hold();
    EXPECT_EQ(pCurrentFormDisplay, &ccdfPanel()->percentField) << "the default field";
    EXPECT_EQ(tamselDisplays->tamselNumericField(), 1);
    EXPECT_EQ(text(ccdfPanel()->powerText.valueText), a[0]);
    EXPECT_EQ(text(ccdfPanel()->sampleCountLabel), "Sample Count");
    EXPECT_EQ(text(ccdfPanel()->percentField.labelText), " %");
    EXPECT_EQ(text(ccdfPanel()->dBField.labelText), " dB");
  }
  tamselDisplays->hideSmallCCDFWindow();
  feedChannel(1);
  tamselDisplays->showSmallCCDFWindow();
  {
    Held h = hold();
    EXPECT_EQ(text(ccdfPanel()->powerText.valueText), entry(p->powerString, 1));
  }

  // An edit of the level: the probability at it, the power and counts dashed, on the
  // input-settings channel only.
  feedChannel(0);
  writeState<double>(IST_ccdf_xscaledB, 0, nox_F64, 0.06);
  ASSERT_TRUE(eventually([&] { return entry(p->powerString, 0) == ": --- "; }, 10000));
  ASSERT_TRUE(ccdf->getProbabiltyMeasurement(false, 6.0f, &engineProbability));
  std::snprintf(expected, sizeof expected, ": %.3f %%", static_cast<double>(engineProbability));
  EXPECT_EQ(entry(p->probString, 0), expected);
  EXPECT_EQ(entry(p->sampleCountString, 0), ": --- ");
  EXPECT_EQ(entry(p->elapsedCountString, 0), ": --- ");
  // An edit of the probability: the level at it.
  writeState<double>(IST_ccdf_yscalePer, 0, nox_F64, 0.1);
  ASSERT_TRUE(eventually([&] { return entry(p->probString, 0) == ": --- "; }, 10000));
  ASSERT_TRUE(ccdf->getPowerMeasurement(false, 10.0f, &engineLevel));
  std::snprintf(expected, sizeof expected, ": %.3f dB", static_cast<double>(engineLevel));
  EXPECT_EQ(entry(p->powerString, 0), expected);
  semGive(channelA->pauseSem);
}

// The level fields open their entry whatever the key code; another focus returns the code.
TEST_F(SmallPanels, CcdfFieldsOpenTheirEntries) {
  SmallCCDFScreen* s = ccdfPanel();
  const struct {
    const char* name;
    CScrollingTextualObjFormDisplay SmallCCDFScreen::*field;
    const Fp2_MenuPtr* menu;
    const Fp2_AFPtr* entry;
  } cases[] = {{"dB", &SmallCCDFScreen::dBField, &MENU_dbTerminationMenu, &AFUN_afun_ccdf_xscaledB},
               {"percent", &SmallCCDFScreen::percentField, &MENU_percentTerminationMenu, &AFUN_afun_ccdf_yscalePer}};
  for (const auto& c : cases)
    for (int code : {7, 42}) {
      SCOPED_TRACE(c.name);
      KeyInHand key;  // the panel is driven as the front-panel task drives it
      afHandle->fpa_clearAF(afHandle);
      tamselDisplays->showSmallCCDFWindow();
      Held h = hold();
      pCurrentFormDisplay = &(s->*c.field);
      EXPECT_EQ(s->onEvent(code), 0);
      EXPECT_EQ(menuHandle->currentMenu(menuHandle), *c.menu);
      const Fp2_AFPtr* edited = afHandle->fpa_getAF(afHandle, FP2_ROLE_ENTRY);
      ASSERT_NE(edited, nullptr);
      EXPECT_EQ(*edited, *c.entry);
      h.unlock();
      for (int guard = 0; guard < 20 && menuHandle->currentMenu(menuHandle) != MENU_initial_menu; ++guard)
        menuHandle->previousMenu(menuHandle);
    }
  Held h = hold();
  pCurrentFormDisplay = nullptr;
  EXPECT_EQ(s->onEvent(42), 42);
}

// A look-up typed on the panel is stored through its function code in hundredths (the level in
// dB, the probability in percent), in the channel's element, and shown whole again.
TEST_F(SmallPanels, TypedLookUpsAreStoredInHundredthsForTheirChannel) {
  const struct {
    const char* name;
    const Fp2_AFPtr* entry;
    const Fp2_SuffixData* const* suffix;
    const Is_IdStruct* parameter;
    double typed;
  } cases[] = {{"dB", &AFUN_afun_ccdf_xscaledB, &SUFF_ccdfLevel3dp, IST_ccdf_xscaledB, 6.0},
               {"percent", &AFUN_afun_ccdf_yscalePer, &SUFF_pct_5dp, IST_ccdf_yscalePer, 2.5}};
  const uint8_t mode = FP2_USE_SOPC;
  for (const auto& c : cases)
    for (int ch : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.name << " channel " << ch);
      writeState<double>(c.parameter, 0, nox_F64, 0.01);
      writeState<double>(c.parameter, 1, nox_F64, 0.01);
      ASSERT_EQ(afHandle->fpa_setFloat64(afHandle, c.entry, c.typed, *c.suffix, &mode, 1, ch + 1), hap_OK);
      EXPECT_DOUBLE_EQ(readState<double>(c.parameter, ch, nox_F64, -1.0), c.typed / 100.0);
      EXPECT_DOUBLE_EQ(readState<double>(c.parameter, 1 - ch, nox_F64, -1.0), 0.01) << "the other channel";
      EXPECT_NEAR(afHandle->fpa_getFloat64(afHandle, c.entry, &mode, 1, ch + 1), c.typed, 1e-9);
    }
  writeState<double>(IST_ccdf_xscaledB, 0, nox_F64, 0.0);
  writeState<double>(IST_ccdf_xscaledB, 1, nox_F64, 0.0);
  writeState<double>(IST_ccdf_yscalePer, 0, nox_F64, 0.0);
  writeState<double>(IST_ccdf_yscalePer, 1, nox_F64, 0.0);
}

// The texts: an index outside the entries reads as a reset entry and a write outside them
// changes nothing; a text set notifies once and sets its entry's state only.
TEST_F(SmallPanels, MeasStringStaysInsideItsEntries) {
  CNoxInt32Obj index;
  SmallCCDFParamCollection::MeasString m(2, &index);
  struct Counter : CSimpleObserver {
    int calls = 0;
    void update(ISubject*) override { ++calls; }
  } observer;
  m.attach(&observer);
  m.setString("x", 1);
  EXPECT_EQ(observer.calls, 1);
  EXPECT_EQ(m.states[1], tState(0));
  EXPECT_EQ(m.states[0], tState(3));
  m.setString("y", 2);
  EXPECT_EQ(observer.calls, 1) << "outside: nothing";
  EXPECT_EQ(m.strings.size(), 2u);
  m.reset();
  EXPECT_EQ(m.strings[1], "");
  EXPECT_EQ(m.states[1], tState(3));
  m.detach(&observer);
}

// One task writes the texts while another reads the selected one, as the display task and the
// front-panel task do: every read is one whole text.
TEST_F(SmallPanels, MeasStringReadWhileWritten) {
  SmallCCDFParamCollection::MeasString m(2, nullptr);  // without an index object: entry 0
  ASSERT_EQ(m.Index(), 0);
  std::atomic<bool> stop{false}, started{false};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      m.setString(i % 2 == 0 ? ": 1.000 dB" : ":  ---", 0);
      started.store(true);
    }
  });
  // The reads begin once a text is in: on a loaded machine the writer may start late.
  while (!started.load()) std::this_thread::yield();
  int torn = 0, written = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string t = m.getString();
    if (t == ": 1.000 dB" || t == ":  ---")
      ++written;
    else if (t != "")
      ++torn;
  }
  stop.store(true);
  writer.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(written, 0) << "the reads saw the written entry";
}

}  // namespace
