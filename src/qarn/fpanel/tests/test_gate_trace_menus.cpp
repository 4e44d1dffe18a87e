// The gate and trace menus through the engine's key stream on the simulated bench: Pellin sensors
// in peak mode on both channels, the display task cycling. The keys run on the test's thread as
// the front-panel task runs them; a LAN client asks *OPC? after Auto Scale.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "manager/servers/NoxLanServers.h"
#include "src/display/disp.h"
#include "src/display/popupmgr.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/display/fulltracewnd.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/smalltracewnds.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/SmallTraceSetupScreen.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/tests/lcd_probe.h"
#include "src/display/traceview.h"
#include "src/display/wndformat.h"
#include "src/fpanel/fplp.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/board_env.h"
#include "src/meas/tests/peak_rig.h"
#include "src/meas/trigger.h"
#include "src/nox/callbacks/FpKeyFilter.h"
#include "src/noxdrv/open.h"
#include "src/qarn/fpanel/tests/panel_rig.h"
#include "src/scpi/channel_events.h"

namespace {

using namespace panelrig;

int dispTask = 0;

void quiesce(int ch) {
  Channel* c = channels[ch];
  ASSERT_EQ(eventSend(c->taskId.load(), PAUSE_EVENT), OK);
  ASSERT_TRUE(eventually([c] { return c->paused.load() == 1; }, 20000));
  semGive(c->pauseSem);
  ASSERT_TRUE(eventually([c] { return c->paused.load() == 0; }, 20000));
}

std::vector<std::string> ask(const std::vector<std::string>& queries) {
  NoxSocketsRemote sockets(noxManager);
  EXPECT_EQ(sockets.Start(INET_KEEPALIVE_DEFAULT, 0, 1, -1), 0);
  std::vector<std::string> answers = lanQueries(sockets.Port(), queries);
  EXPECT_EQ(sockets.Stop(), 0);
  noxManager->returnToLocal();
  answers.resize(queries.size());
  return answers;
}

// Runs f with the display task stopped between its cycles.
template <typename F>
void heldDisplay(F&& f) {
  lcdprobe::holdDisplay(dispTask);
  f();
  taskResume(dispTask);
}

// Runs f with the display task stopped between its cycles and the channel tasks paused (those the
// test has not paused itself): the trace windows read a channel's trace buffer as they open.
template <typename F>
void held(F&& f) {
  bool paused[2] = {false, false};
  for (int ch : {0, 1}) {
    Channel* c = channels[ch];
    if (c->paused.load() == 1) continue;
    ASSERT_EQ(eventSend(c->taskId.load(), PAUSE_EVENT), OK);
    ASSERT_TRUE(eventually([c] { return c->paused.load() == 1; }, 20000));
    paused[ch] = true;
  }
  heldDisplay(f);
  for (int ch : {0, 1}) {
    if (!paused[ch]) continue;
    Channel* c = channels[ch];
    semGive(c->pauseSem);
    ASSERT_TRUE(eventually([c] { return c->paused.load() == 0; }, 20000));
  }
}

// Channel ch ran an autoscale since its trace's upper limit was set to 1 kW and its "autoscale
// failed" condition cleared: it scaled the trace, or found no pulse and said so.
constexpr int kAutoScaleFailed = 34;
bool autoScaled(int ch) {
  return displayDouble_hasCondition(kAutoScaleFailed, ch) ||
         readState<double>(IST_sens_trac_lim_upp, ch, nox_F64, 1e3) != 1e3;
}

int gateNo() { return readEnum(IST_traceCtrl_gateNoEnum, 0); }

class GateTraceMenus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buildPeakRig();
    ASSERT_FALSE(HasFatalFailure());
    startBenchDisplay(dispTask);
    ASSERT_FALSE(HasFatalFailure());
    displayDouble_watch();   // the display is made: its conditions are noted on the way
    terminationWindow = sarvek_createWindow(fpWindows->root, 243, 1, 75, 238);
    sarvek_hide(terminationWindow);
    powerAppParams = new PowerAppParams();
    tamselDisplays = new TamselDisplays();
    fplp_installScreenPort();
    menuHandle->registerFunction(menuHandle, "KeyDisplay", reinterpret_cast<Nox_Function>(softKeyDisplay), nullptr);
    fp2Handle->enable(fp2Handle, 0);
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);
    plugPeakPellin(0);
    ASSERT_FALSE(HasFatalFailure());
    plugPeakPellin(1);
    ASSERT_FALSE(HasFatalFailure());
  }
  // Both channels free running first: a sensor leaving a triggered channel switches the other
  // channel's trigger from its own task.
  static void TearDownTestSuite() {
    for (int ch : {0, 1}) {
      trigger_acquisitionModeChange(ch, 2);
      quiesce(ch);
    }
    for (int ch : {0, 1}) unplugRigSensor(ch);
    lcdprobe::stopDisplay(dispTask);
  }

  void SetUp() override {
    // The display task's cycle reads the active function the engine's service draws.
    held([] {
      closeViews();
      menuHandle->reset(menuHandle);
      afHandle->fpa_clearAF(afHandle);
    });
    for (int ch : {0, 1}) {
      ASSERT_EQ(trigger_acquisitionModeChange(ch, 1), hap_OK);
      quiesce(ch);
      ASSERT_FALSE(HasFatalFailure());
      for (int g = 0; g < 4; ++g) writeEnum(fpanel_perpetualGateState(ch, g), 0, 0);
    }
    writeEnum(IST_traceCtrl_gateNoEnum, 0, 0);
    writeEnum(IST_traceCtrl_editingMode, 0, 0);
    writeEnum(IST_traceCtrl_cursorNo, 0, 0);
    fpWindows->activeWindow = 0;
    fpWindows->traceFeed[0] = 0;
    fpWindows->traceFeed[1] = 0;
  }
  void TearDown() override {
    held([] {
      closeViews();
      afHandle->fpa_clearAF(afHandle);
    });
    ASSERT_TRUE(eventually(popUpsSettled, 30000)) << "no pop-up left";
  }

  static void closeViews() {
    if (display->tagsWnd->isOpen) display->tagsWnd->close(display->tagsWnd, 1);
    if (display->gtcsWnd->isOpen) display->gtcsWnd->close(display->gtcsWnd, 1);
    if (display->fullTraceWnd->isOpen) display->fullTraceWnd->close(display->fullTraceWnd, 1);
    display->fullWidthOpen = 0;
    display->smallPanelOpen = 0;
    pCurrentFormDisplay = nullptr;
  }

  // The trace view's gate control as the display opens it: the current menu kept for the way back.
  static void openGateControl() {
    held([] {
      const Fp2_MenuPtr from = current();
      menuHandle->setRecordWord(menuHandle, MENU_TagsMenu, keyFilter_menuWord(from));
      display->tagsWnd->open(display->tagsWnd, 0);
      display->smallPanelOpen = 1;
      menuHandle->openMenu(menuHandle, MENU_TagsMenu);
    });
  }
  // The full-screen trace as the key filter opens it from menu `from`.
  static void openFullTrace(Fp2_MenuPtr from) {
    held([from] {
      menuHandle->setRecordWord(menuHandle, MENU_fullTraceMenu, keyFilter_menuWord(from));
      menuHandle->openMenu(menuHandle, MENU_fullTraceMenu);
      display->smallPanelOpen = 0;
      sarvek_hide(fpWindows->softkeyColumn);
      display->fullTraceWnd->open(display->fullTraceWnd, 0);
      display->fullWidthOpen = 1;
      fpWindows->displayFormat = 2;
      writeEnum(IST_displayFormat, 0, 2);
    });
  }

  static Fp2_MenuPtr current() { return menuHandle->currentMenu(menuHandle); }
  void keys(std::vector<int16_t> codes) {
    held([&] { runKeys(script, std::move(codes)); });
  }
  // Soft key n drawn afresh by this thread's service, the display task's held off meanwhile (the
  // service admits one caller at a time).
  static SoftKey label(int n) {
    {
      std::lock_guard<std::mutex> hold(softKeysLock);
      softKeys.erase(static_cast<int16_t>(n - 1));
    }
    heldDisplay([] {
      fp2Handle->setServiceBits(fp2Handle, FP2_SERVICE_ALL);
      fp2Handle->service(fp2Handle);
    });
    std::lock_guard<std::mutex> hold(softKeysLock);
    auto it = softKeys.find(static_cast<int16_t>(n - 1));
    return it != softKeys.end() ? it->second : SoftKey{0, "(none)"};
  }

  static inline Script script;
};

// One "Gate" record on both gate control pages and the trace control: a step on any of them is
// what the others show. Trace control's way back is the menu before the view, not gate control.
TEST_F(GateTraceMenus, GateKeyIsOneRecordAcrossThePages) {
  openGateControl();
  ASSERT_EQ(current(), MENU_TagsMenu);
  EXPECT_EQ(label(2).text, "Gate\n1");
  keys({kSoft2});
  EXPECT_EQ(gateNo(), 1);
  keys({kSoft6});
  ASSERT_EQ(current(), MENU_TagsMenu2);
  EXPECT_EQ(label(2).text, "Gate\n2");
  keys({kSoft2});
  EXPECT_EQ(gateNo(), 2);
  keys({kSoft5});
  ASSERT_EQ(current(), MENU_GtcsMenu);
  EXPECT_TRUE(display->gtcsWnd->isOpen);
  EXPECT_FALSE(display->tagsWnd->isOpen);
  EXPECT_EQ(label(2).text, "Gate\n3");
  keys({kSoft2});
  EXPECT_EQ(gateNo(), 3);
  keys({kSoft5});
  ASSERT_EQ(current(), MENU_TagsMenu);
  EXPECT_EQ(label(2).text, "Gate\n4");
  keys({kSoft2});
  EXPECT_EQ(gateNo(), 0) << "round to gate 1";
  keys({kSoft5, kSoft1});
  EXPECT_EQ(current(), MENU_initial_menu);
  EXPECT_FALSE(display->gtcsWnd->isOpen);
  EXPECT_EQ(display->smallPanelOpen, 0);
}

// A perpetual gate on the selected gate greys "Marker" and its press changes nothing; another
// gate makes it live again.
TEST_F(GateTraceMenus, PerpetualGateOnTheSelectedGateGreysMarker) {
  writeEnum(IST_traceCtrl_gateNoEnum, 0, 1);
  writeEnum(fpanel_perpetualGateState(0, 1), 0, 1);
  openGateControl();
  SoftKey k = label(4);
  EXPECT_EQ(k.text, "Marker\n1");
  EXPECT_EQ(k.colour, 9u);
  keys({kSoft4});
  EXPECT_EQ(readEnum(IST_traceCtrl_cursorNo, 0), 0);
  keys({kSoft2});
  ASSERT_EQ(gateNo(), 2);
  EXPECT_EQ(label(4).colour, 1u);
  keys({kSoft4});
  EXPECT_EQ(readEnum(IST_traceCtrl_cursorNo, 0), 1);
  EXPECT_EQ(label(4).text, "Marker\n2");
}

// A marker reference of the automatic-gate settings is typed in its percent menu; Cancel and "%"
// each end the entry there and return to the settings in one press.
TEST_F(GateTraceMenus, MarkerReferenceEntryReturnsToTheSettingsInOnePress) {
  const struct {
    const char* what;
    int16_t key;
  } cases[] = {{"Cancel", kSoft1}, {"%", kSoft2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    openGateControl();
    keys({kSoft6, kSoft4});
    ASSERT_EQ(current(), MENU_AutoGateSettingsMenu);
    keys({kSoft3});
    ASSERT_EQ(current(), MENU_refPercentTerminationMenu);
    ASSERT_NE(entryAF(), nullptr);
    keys({keyOf('4'), keyOf('0')});
    EXPECT_EQ(current(), MENU_refPercentTerminationMenu) << "typing keeps the percent menu";
    keys({c.key});
    EXPECT_EQ(current(), MENU_AutoGateSettingsMenu);
    keys({kSoft1});
    EXPECT_EQ(current(), MENU_TagsMenu2) << "the settings' way back";
    held([] {
      closeViews();
      menuHandle->reset(menuHandle);
      afHandle->fpa_clearAF(afHandle);
    });
    ASSERT_TRUE(eventually(popUpsSettled, 30000));
  }
}

// Stopped data (single trigger) offers no trigger delay: "Select" is greyed and inert and key 4
// stays "Marker"; continuous triggering lets Select reach "Trig Delay".
TEST_F(GateTraceMenus, SelectFollowsTheTriggerState) {
  const struct {
    int32_t acquisition;
    uint32_t selectColour;
    int32_t modeAfterPress;
    const char* key4;
  } cases[] = {
      {0, 9, 0, "Marker"},
      {1, 1, 1, "Trig Delay"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.acquisition);
    ASSERT_EQ(trigger_acquisitionModeChange(0, c.acquisition), hap_OK);
    quiesce(0);
    writeEnum(IST_traceCtrl_editingMode, 0, 1);
    openGateControl();
    if (c.acquisition == 0) {
      EXPECT_EQ(readEnum(IST_traceCtrl_editingMode, 0), 0) << "forced to markers";
    }
    writeEnum(IST_traceCtrl_editingMode, 0, 0);
    held([] { display->tagsWnd->setEditingMode(display->tagsWnd, 0); });
    EXPECT_EQ(label(3).colour, c.selectColour);
    keys({kSoft3});
    EXPECT_EQ(readEnum(IST_traceCtrl_editingMode, 0), c.modeAfterPress);
    EXPECT_EQ(label(4).text.rfind(c.key4, 0), 0u) << label(4).text;
    held([] { closeViews(); menuHandle->reset(menuHandle); });
  }
}

// The pop-up messages queued and not yet taken by the (held) display task, "" for a clear.
std::vector<std::string> queuedPopUps() {
  std::vector<std::string> out;
  popUpFifo* f = popUpMgr->fifo;
  semTake(f->lock, WAIT_FOREVER);
  const uint16_t queued = f->count;
  semGive(f->lock);
  popUpMsg m{};
  for (uint16_t i = 0; i < queued && f->pop(f, &m) == 1; ++i) out.push_back(m.header == 0 ? m.text : "");
  return out;
}

// Auto Gate on page 2 places the selected gate (gate 2) of the trace channel from its pulse
// edges and says so; without a rising edge the gate stays and the pop-up says it failed.
TEST_F(GateTraceMenus, AutoGatePlacesTheSelectedGateFromTheTrace) {
  const struct {
    uint32_t rising;
    int result;
    double start, length;
    const char* shown;
  } cases[] = {
      {1, 0, 1e-6, 2e-6, " Auto Gate \n Successful "},
      {0, 1, 5e-3, 6e-3, " Auto Gate \n Failed "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    writeEnum(IST_traceCtrl_gateNoEnum, 0, 1);
    writeState<double>(IST_marker1_ref, 1, nox_F64, 0.0);
    writeState<double>(IST_marker2_ref, 1, nox_F64, 0.0);
    writeState<double>(IST_sense_timeGatingStart, 1, nox_F64, 5e-3);
    writeState<double>(IST_sense_timeGatingLength, 1, nox_F64, 6e-3);
    openGateControl();
    keys({kSoft6});
    ASSERT_EQ(current(), MENU_TagsMenu2);
    Channel* a = channels[0];
    ASSERT_EQ(eventSend(a->taskId.load(), PAUSE_EVENT), OK);
    ASSERT_TRUE(eventually([a] { return a->paused.load() == 1; }, 20000));
    // One pulse: rising at 1 us, falling at 3 us, 2 us long.
    dspInterface::trasitionTimes_t& t = a->transitionPoints;
    t = {};
    t.words[10] = c.rising;
    t.words[11] = 1;
    t.setValue(12 + 4, 1e-6f);
    t.setValue(62 + 4, 3e-6f);
    t.setValue(113, 2e-6f);
    std::vector<std::string> shown;
    held([&] {
      runKeys(script, {kSoft3});
      shown = queuedPopUps();
    });
    semGive(a->pauseSem);
    ASSERT_TRUE(eventually([a] { return a->paused.load() == 0; }, 20000));
    EXPECT_EQ(shown, (std::vector<std::string>{c.shown, ""}));
    EXPECT_EQ(current(), MENU_TagsMenu2);
    EXPECT_NEAR(readState<double>(IST_sense_timeGatingStart, 1, nox_F64, 0), c.start, 1e-12);
    EXPECT_NEAR(readState<double>(IST_sense_timeGatingLength, 1, nox_F64, 0), c.length, 1e-12);
    held([] { closeViews(); menuHandle->reset(menuHandle); });
  }
}

// Leaving the full-screen trace: gate control when it was opened from any gate control menu,
// else trace control with the small trace set-up panel's focus back on its default field (X
// start), whatever field had it before; display format 1 in every case.
TEST_F(GateTraceMenus, LeavingTheFullScreenTrace) {
  SmallTraceSetupScreen* panel = tamselDisplays->smallTraceSetupScreen;
  ASSERT_NE(panel, nullptr);
  const struct {
    Fp2_MenuPtr from;
    bool tags;
  } cases[] = {
      {MENU_TagsMenu, true},
      {MENU_TagsMenu2, true},
      {MENU_AutoGateSettingsMenu, true},
      {MENU_GtcsMenu, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tags);
    openFullTrace(c.from);
    held([panel] { pCurrentFormDisplay = &panel->yScaleField; });
    keys({kSoft1});
    EXPECT_EQ(current(), c.from);
    if (!c.tags) {
      EXPECT_EQ(pCurrentFormDisplay, &panel->startField) << "the panel's default field";
    }
    EXPECT_EQ(display->tagsWnd->isOpen != 0, c.tags);
    EXPECT_EQ(display->gtcsWnd->isOpen != 0, !c.tags);
    EXPECT_EQ(display->fullTraceWnd->view->traceMeasMode, c.tags ? 1 : 0);
    EXPECT_FALSE(display->fullTraceWnd->isOpen);
    EXPECT_EQ(display->fullWidthOpen, 0);
    EXPECT_EQ(display->smallPanelOpen, 1);
    EXPECT_EQ(fpWindows->displayFormat, 1);
    EXPECT_EQ(readEnum(IST_displayFormat, 0), 1);
    held([] { closeViews(); menuHandle->reset(menuHandle); });
  }
}

// Opening and closing the three trace views again and again, on either channel and with or
// without restoring the measurement windows, leaves the display list as it was: a closed view
// holds no node that its next open makes again.
TEST_F(GateTraceMenus, TraceViewsOpenedAndClosedLeaveNoNodesBehind) {
  // The first round makes what a view keeps for the program's life.
  auto round = [](int ch, uint8_t restore) {
    held([ch, restore] {
      display->fullTraceWnd->open(display->fullTraceWnd, static_cast<uint32_t>(ch));
      display->fullTraceWnd->close(display->fullTraceWnd, restore);
      display->tagsWnd->open(display->tagsWnd, static_cast<uint32_t>(ch));
      display->tagsWnd->close(display->tagsWnd, restore);
      display->gtcsWnd->open(display->gtcsWnd, static_cast<uint32_t>(ch));
      display->gtcsWnd->close(display->gtcsWnd, restore);
    });
  };
  round(0, 1);
  round(1, 1);
  lcdprobe::waitCycles(2);
  const int before = MAX_DS_NODE - availDsNodes;
  // The last round restores the measurement windows for the tests after.
  for (int i = 0; i < 25; ++i) round(i % 2, static_cast<uint8_t>(i % 3 != 1));
  lcdprobe::waitCycles(2);
  EXPECT_EQ(MAX_DS_NODE - availDsNodes, before);
  EXPECT_FALSE(display->fullTraceWnd->isOpen);
  EXPECT_FALSE(display->tagsWnd->isOpen);
  EXPECT_FALSE(display->gtcsWnd->isOpen);
}

// The display's own full-screen trace (display format 2 on a trace frame) keeps the trace control
// for its way back: key 1 goes there, in display format 1.
TEST_F(GateTraceMenus, TheDisplaysFullScreenTraceReturnsToTraceControl) {
  const int32_t saved = fpWindows->windowFormat[0];
  // The frame's trace format waits for its channel to set its trace up.
  heldDisplay([] { display_setWindowFormat(0, 3); });
  held([] { display_setDisplayFormat(2); });
  ASSERT_EQ(current(), MENU_fullTraceMenu);
  ASSERT_TRUE(display->fullTraceWnd->isOpen);
  keys({kSoft1});
  EXPECT_EQ(current(), MENU_GtcsMenu);
  EXPECT_TRUE(display->gtcsWnd->isOpen);
  EXPECT_FALSE(display->fullTraceWnd->isOpen);
  EXPECT_EQ(fpWindows->displayFormat, 1);
  held([] {
    closeViews();
    display_setDisplayFormat(0);
    menuHandle->reset(menuHandle);
  });
  heldDisplay([saved] { display_setWindowFormat(0, saved); });
}

// Gate control's key 1 while the full-screen view is up repairs the view and keeps the menu.
TEST_F(GateTraceMenus, GateControlKeyOneRepairsAFullScreenLeftUp) {
  openGateControl();
  held([] {
    display->tagsWnd->close(display->tagsWnd, 0);
    display->fullTraceWnd->open(display->fullTraceWnd, 0);
    display->fullWidthOpen = 1;
  });
  keys({kSoft1});
  EXPECT_EQ(current(), MENU_TagsMenu);
  EXPECT_EQ(display->fullWidthOpen, 0);
  EXPECT_FALSE(display->fullTraceWnd->isOpen);
  EXPECT_TRUE(display->tagsWnd->isOpen);
  EXPECT_EQ(display->smallPanelOpen, 1);
}

// Auto Scale of the trace control on channel B's feed: an operation pending on channel B (not A)
// until its task has scaled; *OPC? answers after it.
TEST_F(GateTraceMenus, AutoScaleOnChannelBFeedWaitsForChannelB) {
  fpWindows->traceFeed[0] = 1;
  openGateControl();
  keys({kSoft5});
  ASSERT_EQ(current(), MENU_GtcsMenu);
  EXPECT_EQ(label(3).colour, 1u);
  // Both channels paused: channel A's own trigger states mark and clear its operations.
  for (Channel* c : {channels[0], channels[1]}) {
    ASSERT_EQ(eventSend(c->taskId.load(), PAUSE_EVENT), OK);
    ASSERT_TRUE(eventually([c] { return c->paused.load() == 1; }, 20000));
  }
  const uint8_t pendingOnA = scpi_isOperationPending(0);
  keys({kSoft3});
  EXPECT_EQ(scpi_isOperationPending(1), 1) << "held by the paused channel B";
  EXPECT_EQ(scpi_isOperationPending(0), pendingOnA) << "channel A's untouched";
  semGive(channels[0]->pauseSem);
  semGive(channels[1]->pauseSem);
  EXPECT_EQ(ask({"*OPC?"})[0], "+1");
  EXPECT_EQ(scpi_isOperationPending(1), 0);
}

// Auto Scale of the trace set-up form scales the settings channel (B here) and leaves no
// operation pending for *OPC?.
TEST_F(GateTraceMenus, TraceSetupAutoScaleScalesTheSettingsChannelUnrecorded) {
  writeEnum(IST_inputSettingsChannel, 0, 1);
  writeState<double>(IST_sens_trac_lim_upp, 1, nox_F64, 1e3);
  held([] { menuHandle->openMenu(menuHandle, MENU_tamselAcqnTraceMenu); });
  EXPECT_EQ(label(2).text, "Auto Scale");
  EXPECT_EQ(label(2).colour, 1u);
  Channel* b = channels[1];
  ASSERT_EQ(eventSend(b->taskId.load(), PAUSE_EVENT), OK);
  ASSERT_TRUE(eventually([b] { return b->paused.load() == 1; }, 20000));
  displayPort_clearCondition(kAutoScaleFailed, 1);
  keys({kSoft2});
  EXPECT_EQ(scpi_isOperationPending(1), 0);
  semGive(b->pauseSem);
  EXPECT_TRUE(eventually([] { return autoScaled(1); }, 30000)) << "channel B ran its autoscale";
  // In free run the key is greyed and does nothing.
  ASSERT_EQ(trigger_acquisitionModeChange(1, 2), hap_OK);
  quiesce(1);
  writeState<double>(IST_sens_trac_lim_upp, 1, nox_F64, 1e3);
  displayPort_clearCondition(kAutoScaleFailed, 1);
  EXPECT_EQ(label(2).colour, 9u);
  keys({kSoft2});
  quiesce(1);
  EXPECT_FALSE(autoScaled(1));
  writeEnum(IST_inputSettingsChannel, 0, 0);
}

// The column of cursor 1 (the gate start) in a trace view.
int32_t cursor1Column(const traceView* v) { return v->cursors[0].x; }

// The arrows on the gate control: Up picks the other cursor for the trace and the CCDF graph,
// Down for the trace only; neither while the trigger delay is edited, and the trace cursor stays
// while the active perpetual gate is the selected one. Left and Right move the selected cursor
// (cursor 1 first) unless that perpetual gate holds it.
TEST_F(GateTraceMenus, ArrowsOnTheGateControlChooseAndMoveItsCursors) {
  const struct {
    const char* what;
    int16_t key;
    int32_t editing;
    bool perpetual;
    int32_t traceCursor, ccdfCursor;
    bool moves;
  } cases[] = {
      {"Up", kUp, 0, false, 1, 1, false},
      {"Down", kDown, 0, false, 1, 0, false},
      {"Up, perpetual gate selected", kUp, 0, true, 0, 1, false},
      {"Up, trigger delay edited", kUp, 1, false, 0, 0, false},
      {"Right", kRight, 0, false, 0, 0, true},
      {"Right, perpetual gate selected", kRight, 0, true, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeEnum(IST_traceCtrl_cursorNo, 0, 0);
    writeEnum(IST_CCDFtraceCtrl_cursorNo, 0, 0);
    writeEnum(IST_traceCtrl_editingMode, 0, c.editing);
    writeEnum(fpanel_perpetualGateState(0, 0), 0, c.perpetual ? 1 : 0);
    openGateControl();
    ASSERT_EQ(display->tagsWnd->view->editingMode, c.editing);
    const int32_t column = cursor1Column(display->tagsWnd->view);
    keys({c.key});
    EXPECT_EQ(readEnum(IST_traceCtrl_cursorNo, 0), c.traceCursor);
    EXPECT_EQ(display->tagsWnd->view->selectedCursor, c.traceCursor) << "the window shows it";
    EXPECT_EQ(readEnum(IST_CCDFtraceCtrl_cursorNo, 0), c.ccdfCursor);
    EXPECT_EQ(cursor1Column(display->tagsWnd->view) > column, c.moves) << column;
    held([] { closeViews(); menuHandle->reset(menuHandle); });
  }
  writeEnum(fpanel_perpetualGateState(0, 0), 0, 0);
}

// The arrows on the full-screen trace reach its cursors in gate mode only: Up and Down pick the
// other cursor, Left and Right move the selected one.
TEST_F(GateTraceMenus, ArrowsOnTheFullScreenTraceReachItsCursorsInGateModeOnly) {
  const struct {
    const char* what;
    int16_t key;
    uint8_t gateMode;
    int32_t cursor;
    bool moves;
  } cases[] = {
      {"Up, gate mode", kUp, 1, 1, false},
      {"Down, gate mode", kDown, 1, 1, false},
      {"Right, gate mode", kRight, 1, 0, true},
      {"Up, pulse analysis", kUp, 0, 0, false},
      {"Right, pulse analysis", kRight, 0, 0, false},
  };
  fullTraceWnd* full = display->fullTraceWnd;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeEnum(IST_traceCtrl_cursorNo, 0, 0);
    full->view->traceMeasMode = c.gateMode;
    openFullTrace(MENU_TagsMenu);
    ASSERT_EQ(full->view->selectedCursor, 0);
    const int32_t column = cursor1Column(full->view);
    keys({c.key});
    EXPECT_EQ(full->view->selectedCursor, c.cursor);
    EXPECT_EQ(cursor1Column(full->view) > column, c.moves) << column;
    held([] { closeViews(); menuHandle->reset(menuHandle); });
  }
  full->view->traceMeasMode = 1;
}

// The time-base test: Enable keeps the confirmation up (page-change flag) and goes to the
// termination menu; Disable clears the flag. The self-test services are not linked here.
TEST_F(GateTraceMenus, TimeBaseTestHoldsItsPopUpWhileEnabled) {
  held([] { menuHandle->openMenu(menuHandle, MENU_timeBase_Menu); });
  EXPECT_EQ(label(2).text, "Enable\n10MHz TB");
  keys({kSoft2});
  EXPECT_EQ(current(), MENU_timeBaseTermMenu);
  EXPECT_EQ(popUpMgr->pageChange.load(), 1);
  EXPECT_EQ(label(5).text, "Disable\n10MHz TB");
  keys({kSoft5});
  EXPECT_EQ(popUpMgr->pageChange.load(), 0);
}

}  // namespace
