// Display and window formats, the active window and the highlight's steps, on the display
// object and the simulated LCD. The display task is spawned but never started, so the routines
// run in the test's task alone, as they run in the calling task of a key or a SCPI command.
// Every step is read back from the instrument state and checked against the display's fields.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "generated/params/istate_params.h"
#include "sim/lcd/lcdController.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/fulltracewnd.h"
#include "src/display/measwnd.h"
#include "src/display/tests/assert_capture.h"
#include "src/display/sarvek/display.h"
#include "src/display/tests/lcd_probe.h"
#include "src/display/traceview.h"
#include "src/display/smalltracewnds.h"
#include "src/display/ccdftablewnd.h"
#include "src/meas/channel.h"
#include "src/meas/sensor.h"
#include "src/nox/callbacks/FpMenuWords.h"
#include "src/nox/fpengine_slots.h"
#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "src/display/wndformat.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/meas_env.h"

namespace {

sim::LcdController* lcd = nullptr;
int dispTask = 0;

class WindowFormatTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(false);
    ASSERT_FALSE(HasFatalFailure());
    lcdprobe::startDisplay(lcd, dispTask, 20);
    ASSERT_FALSE(HasFatalFailure());
    fpWindows->windowFormat[0] = 0;
    fpWindows->windowFormat[1] = 0;
    display_setDisplayFormat(0);
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }
};

// Puts both frames back to numeric, A above, B below, window 0 active, when a test ends.
struct LayoutGuard {
  ~LayoutGuard() {
    display_setDisplayFormat(0);
    display_setActiveWindow(fpWindows->activeWindow, 0);
    display_setWindowFormat(0, 0);
    display_setActiveWindow(0, 1);
    display_setWindowFormat(1, 0);
    display_setActiveWindow(1, 0);
  }
};
struct State {
  int32_t form0, form1, sel0, sel1, active;
};
// The state as the parameters have it, checked against the display's own fields.
State state() {
  const State s{readEnum(IST_disp_wind_form, 0), readEnum(IST_disp_wind_form, 1), readEnum(IST_disp_selected_meas, 0),
                readEnum(IST_disp_selected_meas, 1), readEnum(IST_active_window, 0)};
  EXPECT_EQ(s.form0, fpWindows->windowFormat[0]);
  EXPECT_EQ(s.form1, fpWindows->windowFormat[1]);
  EXPECT_EQ(s.sel0, fpWindows->selectedMeas[0]);
  EXPECT_EQ(s.sel1, fpWindows->selectedMeas[1]);
  EXPECT_EQ(s.active, fpWindows->activeWindow);
  EXPECT_EQ(readState<int32_t>(IST_active_window_index, 0, nox_I32, -1), s.active);
  return s;
}
void move(char key) {
  display_setActiveWindow(fpWindows->activeWindow, display_getNextMeasWindow(fpWindows->activeWindow, key));
}

TEST_F(WindowFormatTest, HighlightStepsThroughTheShownPositions) {
  LayoutGuard restore;
  display_setWindowFormat(0, 2);
  display_setActiveWindow(0, 3);
  State s = state();
  EXPECT_EQ(s.form0, 2);
  EXPECT_EQ(s.form1, 0);
  EXPECT_EQ(s.sel1, 3) << "activating 3 selects it in the lower frame";
  EXPECT_EQ(s.active, 3);
  EXPECT_EQ(display->measWnd[3], display->numWnd[1]);
  EXPECT_EQ(display->measWnd[1], display->dummyWnd);
  EXPECT_EQ(selectedWindow(), 4);
  struct Step {
    int from;
    char key;
    int to;
  } steps[] = {{3, 'a', 0}, {0, 'a', 2}, {2, 'a', 3}, {3, ']', 2}, {2, ']', 0}, {0, ']', 3}};
  for (const Step& st : steps) {
    ASSERT_EQ(fpWindows->activeWindow, st.from);
    move(st.key);
    s = state();
    EXPECT_EQ(s.active, st.to) << st.from << " " << st.key;
    EXPECT_EQ(s.form0, 2);
    EXPECT_EQ(s.sel1, 3);
  }
  // A position that is not shown steps to the first or the last one.
  EXPECT_EQ(display_getNextMeasWindow(1, 'a'), 0);
  EXPECT_EQ(display_getNextMeasWindow(1, ']'), 3);
  EXPECT_EQ(disptest::assertionOf([] { display_getNextMeasWindow(0, 'x'); }), "0");
}

TEST_F(WindowFormatTest, ToggleStepsTheDisplayFormatButNotFromAnAnalogWindow) {
  LayoutGuard restore;
  display_setWindowFormat(1, 1);
  display_setActiveWindow(0, 1);
  ASSERT_EQ(display->measWnd[1]->kind, MEASWND_ANALOG);
  display_toggleDisplayFormat();
  EXPECT_EQ(fpWindows->displayFormat, 0) << "an analog window stays normal";
  EXPECT_EQ(readEnum(IST_displayFormat, 0), 0);
  display_setActiveWindow(1, 0);
  const int32_t expected[] = {1, 2, 0};
  for (int32_t f : expected) {
    display_toggleDisplayFormat();
    EXPECT_EQ(fpWindows->displayFormat, f);
    EXPECT_EQ(readEnum(IST_displayFormat, 0), f);
  }
  EXPECT_EQ(display->measWnd[0], display->numWnd[0]) << "back to normal: the frame's window again";
}

TEST_F(WindowFormatTest, UnknownFormatOrFrameIsAnAssertion) {
  LayoutGuard restore;
  EXPECT_EQ(disptest::assertionOf([] { display_setWindowFormat(0, 4); }), "0");
  EXPECT_EQ(disptest::assertionOf([] { display_setWindowFormat(2, 0); }), "0");
  EXPECT_EQ(state().form0, 0) << "nothing changed";
}

TEST_F(WindowFormatTest, HidingTheSelectedMeasurementOfADualFrameShowsTheOther) {
  LayoutGuard restore;
  display_setWindowFormat(0, 2);
  ASSERT_EQ(display->measWnd[0], display->dnumWnd[0]);
  ASSERT_EQ(display->measWnd[2], display->dnumWnd[2]);
  display_hideMeasurement(0);
  const State s = state();
  EXPECT_EQ(s.form0, 0) << "dual numeric becomes numeric";
  EXPECT_EQ(s.sel0, 2);
  EXPECT_EQ(s.active, 2) << "the highlight moved on";
  EXPECT_EQ(display->measWnd[2], display->numWnd[0]);
  EXPECT_EQ(display->measWnd[0], display->dummyWnd);
}

TEST_F(WindowFormatTest, NewFunctionAsksForEveryItemOfItsPosition) {
  for (int p = 0; p < 4; ++p) display->itemUpdates[p] = 0;
  display->lastIst[2] = nullptr;
  display_setWindowFunction(2, 8);
  EXPECT_EQ(display->itemUpdates[2].load(), (1u << 0) | (1u << 1) | (1u << 2) | (1u << 5) | (1u << 7) | (1u << 8) |
                                                (1u << 9) | (1u << 10));
  EXPECT_EQ(display->lastIst[2].load(), IST_sense_sensorMode);
  EXPECT_EQ(display->itemUpdates[0].load(), 0u) << "other positions untouched";
  display->itemUpdates[2] = 0;
  EXPECT_EQ(disptest::assertionOf([] { display_setWindowFunction(2, 7); }), "0");
  EXPECT_EQ(display->itemUpdates[2].load(), 0u);
  display->lastIst[2] = nullptr;
}

// A frame's trace window as the layout sees it: a window of the trace kind.
struct TraceFrameGuard {
  measWnd trace;
  measWnd* saved;
  int32_t feed;
  TraceFrameGuard() : trace(*measWnd_create()), saved(display->traceWnd[0]), feed(fpWindows->traceFeed[0]) {
    trace.kind = MEASWND_TRACE;
    display->traceWnd[0] = &trace;
  }
  ~TraceFrameGuard() {
    display_setDisplayFormat(0);
    display_setWindowFormat(0, 0);
    display->traceWnd[0] = saved;
    fpWindows->traceFeed[0] = feed;
  }
};
bool shown(int16_t tag) { return (dsNodePool[tag].flags & (DsFlag::hidden | DsFlag::hiddenByAncestor)) == 0; }

TEST_F(WindowFormatTest, FullScreenFromATraceFrameOpensTheFullWidthTraceAndNormalClosesIt) {
  LayoutGuard restore;
  TraceFrameGuard frame;
  fullTraceWnd* full = display->fullTraceWnd;
  ASSERT_NE(full, nullptr);
  fpWindows->traceFeed[0] = 1;
  display_setWindowFormat(0, 3);
  ASSERT_EQ(display->measWnd[0], &frame.trace);
  ASSERT_EQ(fpWindows->activeWindow, 0);
  display_setDisplayFormat(2);
  EXPECT_EQ(full->isOpen.load(), 1);
  EXPECT_EQ(full->view->channel, 1u) << "the frame's trace feed";
  EXPECT_EQ(display->fullWidthOpen, 1);
  EXPECT_EQ(readEnum(IST_displayFormat, 0), 2);
  EXPECT_EQ(fpWindows->displayFormat, 2);
  EXPECT_EQ(fpWindows->measWindowsShown, 0);
  EXPECT_TRUE(shown(full->window));
  EXPECT_TRUE(shown(fpWindows->cornerTop));
  EXPECT_FALSE(shown(fpWindows->softkeyColumn));
  // Back to normal: the window closed, the measurement windows and the frame's trace again.
  display_setDisplayFormat(0);
  EXPECT_EQ(full->isOpen.load(), 0);
  EXPECT_FALSE(shown(full->window));
  EXPECT_EQ(display->fullWidthOpen, 0);
  EXPECT_EQ(readEnum(IST_displayFormat, 0), 0);
  EXPECT_EQ(fpWindows->measWindowsShown, 1);
  EXPECT_FALSE(shown(fpWindows->cornerTop));
  EXPECT_EQ(display->measWnd[0], &frame.trace);
  // Full screen, then expanded: closed, and the trace frame takes the expanded format.
  display_setDisplayFormat(2);
  ASSERT_EQ(full->isOpen.load(), 1);
  display_setDisplayFormat(1);
  EXPECT_EQ(full->isOpen.load(), 0);
  EXPECT_EQ(display->fullWidthOpen, 0);
  EXPECT_EQ(readEnum(IST_displayFormat, 0), 1);
}

// The menus as a history: open pushes a menu that is not current, previous steps back; the record
// words set are kept per menu.
struct MenuHistory {
  static inline std::vector<const Fp2_MenuData*> menus;
  static inline std::map<const Fp2_MenuData*, uint32_t> words;
  static const Fp2_MenuData* current(Fp2_MenuHandle*) { return menus.back(); }
  static const Fp2_MenuData* previous(Fp2_MenuHandle*) {
    if (menus.size() > 1) menus.pop_back();
    return menus.back();
  }
  static uint8_t isCurrent(Fp2_MenuHandle*, Fp2_MenuPtr m) { return menus.back() == m ? 1 : 0; }
  static HapCode open(Fp2_MenuHandle*, const Fp2_MenuData* m) {
    if (menus.back() != m) menus.push_back(m);
    return hap_OK;
  }
  static HapCode setWord(Fp2_MenuHandle*, Fp2_MenuPtr m, uint32_t w) {
    words[m] = w;
    return hap_OK;
  }
  Fp2_MenuHandle handle{};
  Fp2_MenuHandle* saved;
  MenuHistory() : saved(menuHandle) {
    menus = {MENU_initial_menu};
    words.clear();
    handle.currentMenu = current;
    handle.previousMenu = previous;
    handle.isCurrentMenu = isCurrent;
    handle.openMenu = open;
    handle.setRecordWord = setWord;
    lcdprobe::useMenus(&handle);
  }
  ~MenuHistory() { lcdprobe::useMenus(saved); }
};

// Channel A as an object without its task (the fixture runs none), with the sensor kind and the
// trigger source a test sets, for the test's length.
struct SensorOnA {
  static Channel* object() {
    static Channel* const a = new Channel(CHANNEL_A);
    return a;
  }
  Channel* saved = channels[0];
  sensor* s;
  int32_t kind;
  int32_t source = readEnum(IST_trig_source, 0);
  explicit SensorOnA(int32_t k, int32_t trigSource) {
    channels[0] = object();
    s = static_cast<sensor*>(channels[0]->sensorRecord);
    kind = s->kind.load();
    s->kind = k;
    writeEnum(IST_trig_source, 0, trigSource);
  }
  ~SensorOnA() {
    s->kind = kind;
    writeEnum(IST_trig_source, 0, source);
    channels[0] = saved;
  }
};

// The format key on a trace frame: with a triggered sensor it opens the marker-tags panel beside
// the trace under its menu; the next press opens the full-width trace in its place, and the third
// goes back to the normal format with both closed. Without a sensor, or with a source that is
// no trigger, the format is expanded but no panel opens.
TEST_F(WindowFormatTest, FormatKeyOnATraceOpensTheMarkerTagsPanelThenTheFullWidthTrace) {
  LayoutGuard restore;
  TraceFrameGuard frame;
  MenuHistory menus;
  tagsWnd* tags = display->tagsWnd;
  fullTraceWnd* full = display->fullTraceWnd;
  fpWindows->traceFeed[0] = 0;
  display_setWindowFormat(0, 3);
  ASSERT_EQ(fpWindows->activeWindow, 0);
  {
    SensorOnA a(SENSOR_KIND_EEPROM, 0);
    full->view->traceMeasMode = 0;
    writeEnum(IST_inputSettingsChannel, 0, 1);
    display_toggleDisplayFormat();
    EXPECT_EQ(readEnum(IST_displayFormat, 0), 1);
    EXPECT_EQ(tags->isOpen, 1);
    EXPECT_EQ(tags->view->channel, 0u);
    EXPECT_TRUE(shown(tags->window));
    EXPECT_EQ(display->smallPanelOpen, 1);
    EXPECT_EQ(readEnum(IST_inputSettingsChannel, 0), 0);
    EXPECT_EQ(full->view->traceMeasMode, 1) << "gate mode for the full-width view";
    EXPECT_EQ(MenuHistory::menus.back(), MENU_TagsMenu);
    EXPECT_EQ(MenuHistory::words[MENU_TagsMenu], keyFilter_menuWord(MENU_initial_menu)) << "its way back";

    display_toggleDisplayFormat();
    EXPECT_EQ(readEnum(IST_displayFormat, 0), 2);
    EXPECT_EQ(tags->isOpen, 0);
    EXPECT_EQ(display->smallPanelOpen, 0);
    EXPECT_EQ(full->isOpen.load(), 1);
    EXPECT_EQ(display->fullWidthOpen, 1);
    EXPECT_EQ(MenuHistory::menus.back(), MENU_fullTraceMenu);

    display_toggleDisplayFormat();
    EXPECT_EQ(readEnum(IST_displayFormat, 0), 0);
    EXPECT_EQ(full->isOpen.load(), 0);
    EXPECT_EQ(display->fullWidthOpen, 0);
    EXPECT_EQ(fpWindows->measWindowsShown, 1);
    EXPECT_EQ(display->measWnd[0], &frame.trace);
    EXPECT_EQ(MenuHistory::menus.back(), MENU_initial_menu);
  }
  for (const auto& [kind, source] : {std::pair{SENSOR_KIND_NONE, 0}, {SENSOR_KIND_EEPROM, 5}}) {
    SCOPED_TRACE(kind);
    SensorOnA a(kind, source);
    display_toggleDisplayFormat();
    EXPECT_EQ(readEnum(IST_displayFormat, 0), 1);
    EXPECT_EQ(tags->isOpen, 0);
    EXPECT_EQ(display->smallPanelOpen, 0);
    display_setDisplayFormat(0);
  }
}

// The format key on a CCDF-table frame of a channel with a sensor: the expanded table beside it
// under the table's menu, then the full table, then back to the normal format with both closed.
TEST_F(WindowFormatTest, FormatKeyOnACcdfTableOpensTheExpandedThenTheFullTable) {
  LayoutGuard restore;
  MenuHistory menus;
  SensorOnA a(SENSOR_KIND_EEPROM, 0);
  ccdfTableExpWnd* expanded = display->ccdfTableExpWnd;
  ccdfTableFullWnd* full = display->ccdfTableFullWnd;
  fpWindows->traceFeed[0] = 0;
  display_setWindowFormat(0, 5);
  ASSERT_EQ(display->measWnd[0]->kind, MEASWND_CCDF_TABLE);
  display_toggleDisplayFormat();
  EXPECT_EQ(expanded->visible.load(), 1);
  EXPECT_EQ(display->smallPanelOpen, 1);
  EXPECT_EQ(readEnum(IST_displayFormat, 0), 1);
  EXPECT_EQ(MenuHistory::menus.back(), MENU_CcdfTable);
  display_toggleDisplayFormat();
  EXPECT_EQ(expanded->visible.load(), 0);
  EXPECT_EQ(full->visible.load(), 1);
  EXPECT_EQ(display->smallPanelOpen, 0);
  EXPECT_EQ(display->fullWidthOpen, 1);
  EXPECT_EQ(readEnum(IST_displayFormat, 0), 2);
  EXPECT_EQ(MenuHistory::menus.back(), MENU_FullCcdfTable);
  EXPECT_EQ(MenuHistory::words[MENU_FullCcdfTable], keyFilter_menuWord(MENU_CcdfTable));
  display_toggleDisplayFormat();
  EXPECT_EQ(full->visible.load(), 0);
  EXPECT_EQ(display->fullWidthOpen, 0);
  EXPECT_EQ(readEnum(IST_displayFormat, 0), 0);
  EXPECT_EQ(fpWindows->measWindowsShown, 1);
  EXPECT_EQ(MenuHistory::menus.back(), MENU_initial_menu);
  display_setWindowFormat(0, 0);
}

// A trigger change that no longer allows the trace takes its frame back to numeric as the
// window-format command does: the marker-tags panel beside it closes with the expanded format.
TEST_F(WindowFormatTest, RemovingTheTraceWindowTakesTheFrameAndItsPanelBackToNumeric) {
  LayoutGuard restore;
  TraceFrameGuard frame;
  MenuHistory menus;
  SensorOnA a(SENSOR_KIND_EEPROM, 0);
  fpWindows->traceFeed[0] = 0;
  display_setWindowFormat(0, 3);
  display_toggleDisplayFormat();
  ASSERT_EQ(display->tagsWnd->isOpen, 1);
  display_removeTraceWindow(2);
  EXPECT_EQ(display->tagsWnd->isOpen, 1) << "position 2 is not the frame's selected one";
  display_removeTraceWindow(0);
  EXPECT_EQ(display->tagsWnd->isOpen, 0);
  EXPECT_EQ(display->smallPanelOpen, 0);
  EXPECT_EQ(readEnum(IST_displayFormat, 0), 0);
  EXPECT_EQ(readEnum(IST_disp_wind_form, 0), 0);
  EXPECT_EQ(fpWindows->windowFormat[0], 0);
  EXPECT_EQ(display->measWnd[0], display->numWnd[0]);
  EXPECT_EQ(fpWindows->measWindowsShown, 1);
}

// Back to the normal format, an open small panel closes and the menu returns to the initial one.
TEST_F(WindowFormatTest, NormalFormatClosesTheOpenSmallPanel) {
  LayoutGuard restore;
  MenuHistory menus;
  gtcsWnd* gtcs = display->gtcsWnd;
  gtcs->open(gtcs, 0);
  display->smallPanelOpen = 1;
  MenuHistory::open(nullptr, MENU_GtcsMenu);
  display_setDisplayFormat(0);
  EXPECT_EQ(gtcs->isOpen, 0);
  EXPECT_FALSE(shown(gtcs->window));
  EXPECT_EQ(display->smallPanelOpen, 0);
  EXPECT_EQ(fpWindows->measWindowsShown, 1);
  EXPECT_EQ(MenuHistory::menus.back(), MENU_initial_menu);
}

// The full-screen format acts only on the measurement screen (or a small panel): over a page it
// changes nothing, and the page keeps the screen.
TEST_F(WindowFormatTest, FullScreenFormatLeavesAnOpenPageAlone) {
  LayoutGuard restore;
  MenuHistory menus;
  MenuHistory::open(nullptr, MENU_VersionTermMenu);
  display_showVersionInfo();
  ASSERT_EQ(fpWindows->measWindowsShown, 0);
  display_setDisplayFormat(2);
  EXPECT_TRUE(shown(fpWindows->versionPage));
  EXPECT_EQ(MenuHistory::menus.back(), MENU_VersionTermMenu);
  EXPECT_EQ(fpWindows->measWindowsShown, 0);
  EXPECT_EQ(readEnum(IST_displayFormat, 0), 0);
  display_showVersionInfoDone();
  EXPECT_EQ(fpWindows->measWindowsShown, 1);
}

// Each position reads the kind of the window placed there: a frame's other position holds the
// dummy, and so do the positions the expanded or full-screen window leaves. The frames read the
// kind they show.
TEST_F(WindowFormatTest, EachPositionHasTheKindOfTheWindowPlacedThere) {
  constexpr uint32_t D = MEASWND_DUMMY, N = MEASWND_NUMERIC, A = MEASWND_ANALOG, DN = MEASWND_DUAL_NUMERIC,
                     T = MEASWND_TRACE, E = MEASWND_EXPANDED, F = MEASWND_FULL_SCREEN;
  struct Case {
    const char* name;
    int32_t upper, lower, screen;
    int active;
    uint32_t positions[4];
    uint32_t frames[2];
  };
  const Case cases[] = {
      {"upper trace at 0, lower analog at 3", 3, 1, 0, 3, {T, D, D, A}, {T, A}},
      {"upper analog at 2, lower numeric at 1", 1, 0, 0, 2, {D, N, A, D}, {A, N}},
      {"upper dual numeric, lower numeric at 1", 2, 0, 0, 1, {DN, N, DN, D}, {DN, N}},
      {"expanded at 3", 0, 0, 1, 3, {D, D, D, E}, {D, E}},
      {"full screen at 2", 0, 0, 2, 2, {D, D, F, D}, {F, D}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutGuard restore;
    TraceFrameGuard traceFrame;
    display_setWindowFormat(0, c.upper);
    display_setWindowFormat(1, c.lower);
    display_setActiveWindow(fpWindows->activeWindow, c.active);
    display_setDisplayFormat(c.screen);
    ASSERT_EQ(fpWindows->displayFormat, c.screen);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(display_slotWindowKind(p), c.positions[p]) << "position " << p;
      EXPECT_EQ(displayPort_slotWindowKind(p), static_cast<int>(c.positions[p])) << "position " << p;
    }
    for (int f = 0; f < 2; ++f) EXPECT_EQ(display_frameWindowKind(f), c.frames[f]) << "frame " << f;
  }
  EXPECT_EQ(displayPort_slotWindowKind(4), 0);
  EXPECT_EQ(displayPort_slotWindowKind(-1), 0);
}

// A units key or UNIT:POWer redraws the meter scale of its window only where the meter shows it.
TEST_F(WindowFormatTest, UnitsRedrawTheMeterScaleOnlyAtThePositionThatShowsTheMeter) {
  constexpr uint16_t kScale = 1u << 4;
  LayoutGuard restore;
  display_setWindowFormat(0, 1);   // the meter at 0, position 2 hidden
  for (int w : {2, 0}) {
    for (int p = 0; p < 4; ++p) display->itemUpdates[p] = 0;
    fpanel_unitsKeyPressed(1, nullptr, nullptr, nullptr, w);
    EXPECT_EQ(readEnum(IST_fpUnits, w), 1);
    EXPECT_EQ(display->itemUpdates[w].load() & kScale, w == 0 ? kScale : 0u) << "window " << w;
  }
  display_setActiveWindow(fpWindows->activeWindow, 2);   // now the meter at 2, position 0 hidden
  for (int w : {0, 2}) {
    for (int p = 0; p < 4; ++p) display->itemUpdates[p] = 0;
    fpanel_unitsKeyPressed(0, nullptr, nullptr, nullptr, w);
    EXPECT_EQ(readEnum(IST_fpUnits, w), 0);
    EXPECT_EQ(display->itemUpdates[w].load() & kScale, w == 2 ? kScale : 0u) << "window " << w;
  }
}

TEST_F(WindowFormatTest, ArrowKeyMovesTheHighlightAndAnUnknownUnitIsAnAssertion) {
  LayoutGuard restore;
  display_setWindowFormat(0, 2);
  for (int p = 0; p < 4; ++p) writeEnum(IST_fpUnits, p, 0);
  display_moveWindowHighlight(nullptr, 'a');
  EXPECT_EQ(state().active, 2);
  display_moveWindowHighlight(nullptr, ']');
  EXPECT_EQ(state().active, 0);
  writeEnum(IST_fpUnits, 2, 7);
  ASSERT_EQ(readEnum(IST_fpUnits, 2), 7);
  EXPECT_EQ(disptest::assertionOf([] { display_moveWindowHighlight(nullptr, 'a'); }), "0");
  writeEnum(IST_fpUnits, 2, 0);
}

TEST_F(WindowFormatTest, NewFunctionTakesTheUnitsOfItsMeasurement) {
  // Window units 0 dBm, 1 W, 2 dB, 3 %; IST_meas_units 0 linear, 1 logarithmic.
  const struct {
    int32_t function;
    int32_t measUnits;
    bool relative;
    int32_t units;
  } cases[] = {{0, 1, false, 0}, {0, 0, false, 1}, {1, 1, true, 2}, {1, 0, true, 3},
               {8, 0, false, 3}, {8, 1, false, 2}, {10, 1, false, 0}, {10, 0, false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "function " << c.function << " units " << c.measUnits);
    writeEnum(IST_function, 2, c.function);
    writeEnum(IST_meas_units, 2, c.measUnits);
    writeBool(IST_calc_rel_state, 2, c.relative);
    writeEnum(IST_fpUnits, 2, c.units == 0 ? 1 : 0);
    display_setWindowFunction(2, c.function);
    EXPECT_EQ(readEnum(IST_fpUnits, 2), c.units);
  }
  writeEnum(IST_function, 2, 0);
  writeBool(IST_calc_rel_state, 2, false);
  writeEnum(IST_fpUnits, 2, 0);
  for (int p = 0; p < 4; ++p) display->itemUpdates[p] = 0, display->lastIst[p] = nullptr;
}

}  // namespace
