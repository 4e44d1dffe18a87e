// The CCDF and statistics menus through the engine's key stream on the simulated bench: a Quiggle
// on each channel measuring a noise-like envelope, free running with its CCDF collecting, the
// CCDF graph shown with both channels' traces and the display task cycling. The keys run on the
// test's thread as the front-panel task runs them (on a second thread where a press waits on a
// pop-up the test reads meanwhile); a LAN client reads back what the presses set.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "manager/servers/NoxLanServers.h"
#include "sim/world/envelope.h"
#include "src/display/ccdfctrlwnd.h"
#include "src/display/ccdftablewnd.h"
#include "src/display/disp.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/fpanel/fplp.h"
#include "src/display/tests/lcd_probe.h"
#include "src/display/wndformat.h"
#include "src/meas/ccdf.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/board_env.h"
#include "src/meas/tests/peak_rig.h"
#include "src/meas/trigger.h"
#include "src/noxdrv/open.h"
#include "src/qarn/fpanel/tests/panel_rig.h"
#include "src/scpi/channel_events.h"

// Every pop-up text the program asks for, in order: the display task shows a timed notice for
// a moment only, which a loaded machine may not draw before it is cleared.
std::mutex askedPopUpsLock;
std::vector<std::string> askedPopUps;
void recordPopUp(const char* text) {
  std::lock_guard<std::mutex> hold(askedPopUpsLock);
  askedPopUps.emplace_back(text != nullptr ? text : "");
}
extern "C" void __real__Z12requestPopUpiPKc(int32_t kind, const char* text);
extern "C" void __real__Z16requestPopUpFontiPKcs(int32_t kind, const char* text, int16_t font);
extern "C" void __wrap__Z12requestPopUpiPKc(int32_t kind, const char* text) {
  recordPopUp(text);
  __real__Z12requestPopUpiPKc(kind, text);
}
extern "C" void __wrap__Z16requestPopUpFontiPKcs(int32_t kind, const char* text, int16_t font) {
  recordPopUp(text);
  __real__Z16requestPopUpFontiPKcs(kind, text, font);
}

namespace {

using namespace panelrig;

// Forgets the pop-up texts asked for so far.
void forgetPopUps() {
  std::lock_guard<std::mutex> hold(askedPopUpsLock);
  askedPopUps.clear();
}
// A pop-up with exactly this text was asked for since the last forgetPopUps().
bool popUpAsked(const std::string& text) {
  return eventually(
      [&text] {
        std::lock_guard<std::mutex> hold(askedPopUpsLock);
        for (const std::string& t : askedPopUps)
          if (t == text) return true;
        return false;
      },
      30000);
}

int dispTask = 0;

// What the LAN client reads back, one answer per query.
std::vector<std::string> ask(const std::vector<std::string>& queries) {
  NoxSocketsRemote sockets(noxManager);
  EXPECT_EQ(sockets.Start(INET_KEEPALIVE_DEFAULT, 0, 1, -1), 0);
  std::vector<std::string> answers = lanQueries(sockets.Port(), queries);
  EXPECT_EQ(sockets.Stop(), 0);
  noxManager->returnToLocal();
  std::string all;
  for (const std::string& a : answers) all += a + "\n";
  EXPECT_EQ(answers.size(), queries.size()) << all;
  answers.resize(queries.size());
  return answers;
}

// True once the top pop-up's message shows the line `text` on the glass.
bool promptShows(const char* text) {
  return eventually(
      [text] {
        popUpWnd* w = popUpMgr != nullptr ? popUpMgr->top(popUpMgr) : nullptr;
        if (w == nullptr) return false;
        const INT16 font = dsNodePool[w->messageText].font;
        const UINT8 ink = static_cast<UINT8>(dsNodePool[w->messageText].pen);
        return lcdprobe::shows(lcdprobe::shown(*boardEnvironment().lcd), lcdprobe::Box{0, 0, 320, 240}, text, font,
                               ink);
      },
      10000);
}

// A Quiggle on channel ch, free running on a noise-like envelope of 10 dB crest factor, its CCDF
// collecting continuously. Failures are fatal for the caller.
void plugCcdfQuiggle(int ch) {
  PeakRig* rig = peakRig();
  writeState<int32_t>(IST_meas_freq, ch, nox_I32, 50000);
  writeEnum(IST_sense_sensorMode, ch, PEAK_MODE);
  writeEnum(IST_trig_source, ch, 5);
  writeEnum(IST_acquisitionMode, ch, 2);
  writeEnum(IST_sense_speed, ch, 0);
  writeBool(IST_init_continuous, ch, true);
  sim::world::Input in;
  in.frequencyHz = 50e6;
  in.envelope = sim::world::makeNoise(1e-5, 10.0);
  rig->bay->setInput(ch, in);
  rig->bay->plug(ch, 0, sim::SensorFamily::Quiggle);
  Channel* c = channels[ch];
  ASSERT_TRUE(eventually([c] { return c->sensorRecord->type.load() == SENSOR_QUIGGLE; }, 30000)) << ch;
  ASSERT_TRUE(eventually([c] { return c->measMode.load() == PEAK_MODE; }, 30000)) << ch;
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(c, TRIG_SETTINGS_EVENT));
  ASSERT_EQ(OK, scpi_sendEventToChannelAndWait(c, CONTINUOUS_MODE_EVENT));
  CCDFCtrl* ccdf = c->ccdfCtrl;
  ASSERT_NE(nullptr, ccdf);
  ccdf->enableCCDF(true);
  ASSERT_TRUE(ccdf->setSampleSize(100000000ull));
  ccdf->restartCCDF(true);
  ASSERT_TRUE(eventually([ccdf] { return ccdf->getProcState() == CCDF_CONTINUOUS_READY && ccdf->blocksDone.load() >= 1; },
                         60000))
      << ch;
  ASSERT_TRUE(channelHasCcdfTrace(ch)) << ch;
}

class CcdfMenus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buildPeakRig(true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(fp2Handle, nullptr);
    startBenchDisplay(dispTask);
    ASSERT_FALSE(HasFatalFailure());
    powerAppParams = new PowerAppParams();
    tamselDisplays = new TamselDisplays();
    fplp_installScreenPort();
    menuHandle->registerFunction(menuHandle, "KeyDisplay", reinterpret_cast<Nox_Function>(softKeyDisplay), nullptr);
    fp2Handle->enable(fp2Handle, 0);   // every redraw draws every key
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);
    for (int ch = 0; ch < 2; ++ch) {
      plugCcdfQuiggle(ch);
      ASSERT_FALSE(HasFatalFailure());
    }
  }
  // The sensors out before the program ends, so no channel task still measures meanwhile.
  static void TearDownTestSuite() {
    lcdprobe::stopDisplay(dispTask);
    for (int ch = 0; ch < 2; ++ch) {
      if (channels[ch]->ccdfCtrl != nullptr) channels[ch]->ccdfCtrl->disableCCDF();
      unplugRigSensor(ch);
    }
  }

  // The CCDF graph of channel A with both channel traces, 50 dB full scale, under its marker
  // control menu; acquisitions running, no reference saved.
  void SetUp() override {
    menuHandle->reset(menuHandle);
    afHandle->fpa_clearAF(afHandle);
    writeEnum(IST_trig_runStop, 0, 1);
    writeBool(IST_ref_trace_status, 0, false);
    writeState<double>(IST_CCDFtraceCtrl_scalediv, 0, nox_F64, 0.05);
    writeState<double>(IST_sample_counts, 0, nox_F64, 1e8);
    writeEnum(IST_sampleRefresh_select, 0, 1);
    lcdprobe::holdDisplay(dispTask);
    ASSERT_FALSE(HasFatalFailure());
    MarkerCCDFWnd* w = display->ccdfMarkerWnd;
    if (w->visible) w->hide(w, 1);
    w->setFullScale(w, display->ccdfFullWnd, 1);
    display_setWindowFormat(0, 6);
    taskResume(dispTask);
    lcdprobe::waitCycles(2);
    // As the display opens the graph's menu, keeping the menu it leaves.
    menuHandle->setRecordWord(menuHandle, MENU_CCDF_Marker_Ctrl,
                              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(current())));
    menuHandle->openMenu(menuHandle, MENU_CCDF_Marker_Ctrl);
    ASSERT_TRUE(w->visible);
    ASSERT_EQ(1, w->isTraceShown(w, CCDF_KIND_A));
    ASSERT_EQ(1, w->isTraceShown(w, CCDF_KIND_B));
  }
  void TearDown() override {
    if (afHandle->fpa_getAF(afHandle, FP2_ROLE_ENTRY) != nullptr) restorePopUpArea();
    afHandle->fpa_clearAF(afHandle);
    menuHandle->reset(menuHandle);
    ASSERT_TRUE(eventually(popUpsSettled, 30000)) << "no pop-up left";
    lcdprobe::holdDisplay(dispTask);
    ASSERT_FALSE(HasFatalFailure());
    MarkerCCDFWnd* w = display->ccdfMarkerWnd;
    if (w->visible) w->hide(w, 1);
    if (display->ccdfFullWnd != nullptr) display->ccdfFullWnd->shownBits = 3;
    taskResume(dispTask);
  }

  static Fp2_MenuPtr current() { return menuHandle->currentMenu(menuHandle); }
  static const Fp2_AFPtr* entryAF() { return afHandle->fpa_getAF(afHandle, FP2_ROLE_ENTRY); }
  void keys(std::vector<int16_t> codes) { runKeys(script, std::move(codes)); }
  // The keys on a thread of their own, as the front-panel task runs them while the test watches.
  std::thread keysAside(std::vector<int16_t> codes) {
    return std::thread([this, codes] { runKeys(script, codes); });
  }
  // Soft key n (1 to 6) of the current menu, drawn afresh; "(none)" when it drew nothing. The
  // display task's cycle may hold the service when the test asks for it: asked again then.
  static SoftKey label(int n) {
    SoftKey key{0, "(none)"};
    eventually(
        [n, &key] {
          {
            std::lock_guard<std::mutex> hold(softKeysLock);
            softKeys.erase(static_cast<int16_t>(n - 1));
          }
          fp2Handle->setServiceBits(fp2Handle, FP2_SERVICE_ALL);
          fp2Handle->service(fp2Handle);
          std::lock_guard<std::mutex> hold(softKeysLock);
          auto it = softKeys.find(static_cast<int16_t>(n - 1));
          if (it == softKeys.end()) return false;
          key = it->second;
          return true;
        },
        2000);
    return key;
  }
  static MarkerCCDFWnd* graph() { return display->ccdfMarkerWnd; }

  static inline Script script;
};

// Both channel traces shown: Store to Reference asks for the channel; Chan A stops the
// acquisitions, saves channel A's curve under the saving pop-up for about 2.4 s, then goes back to
// the trace control and starts them again.
TEST_F(CcdfMenus, StoreToReferenceAsksForTheChannelAndSavesIt) {
  keys({kSoft4});
  ASSERT_EQ(current(), MENU_CCDF_Marker_Trace_Ctrl);
  EXPECT_EQ(label(4).text, "Store to\\f7&\\f2\nReference\\f7'");
  keys({kSoft4});
  ASSERT_EQ(current(), MENU_Select_Reference_Channel);
  EXPECT_TRUE(promptShows("Select ChA or ChB to save"));
  EXPECT_EQ(label(1).text, "Cancel");
  EXPECT_EQ(label(2).text, "Chan A");
  EXPECT_EQ(label(2).colour, 5u);
  EXPECT_EQ(label(3).text, "Chan B");
  EXPECT_EQ(label(3).colour, 25u);
  ASSERT_FALSE(readBool(IST_ref_trace_status, 0));

  // Marked stopped beforehand: only the restart after the save marks it running.
  writeEnum(IST_CCDF_runStop, 0, 0);
  const auto start = std::chrono::steady_clock::now();
  forgetPopUps();
  std::thread press = keysAside({kSoft2});
  EXPECT_TRUE(popUpAsked("Saving ChA Trace \nas Reference Trace"));
  press.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 2.3);
  EXPECT_LT(seconds, 30.0);
  EXPECT_EQ(current(), MENU_CCDF_Marker_Trace_Ctrl);
  EXPECT_TRUE(readBool(IST_ref_trace_status, 0)) << "channel A's curve saved";
  EXPECT_EQ(readEnum(IST_CCDF_runStop, 0), 1) << "started again";
  EXPECT_TRUE(eventually([] { return !popUp_isShown(); }, 30000));
  const savedReferenceTrace ref = graph()->getSavedReference(graph());
  EXPECT_EQ(ref.span, 50.0f);
  EXPECT_GT(ref.probabilities[0], 10.0f) << "a noise-like curve starts near the top";
  EXPECT_GT(ref.samplesMillions, 0);
}

// A channel whose CCDF has no curve yet (a new count still collecting): Chan B shows the saving
// pop-up all the same, stores nothing and goes back to the trace control. Acquisitions marked
// stopped: the save stops no channel, whose CCDF would then stop collecting.
TEST_F(CcdfMenus, ChosenChannelWithoutACurveStoresNothing) {
  writeEnum(IST_trig_runStop, 0, 0);
  CCDFCtrl* ccdf = channels[1]->ccdfCtrl;
  ASSERT_TRUE(ccdf->setSampleSize(10000000000ull));
  ccdf->enableCCDF(true);
  ASSERT_EQ(ccdf->getProcState(), CCDF_CONTINUOUS_RUNNING) << "collecting the first count";
  menuHandle->openMenu(menuHandle, MENU_CCDF_Marker_Trace_Ctrl);
  keys({kSoft4});
  ASSERT_EQ(current(), MENU_Select_Reference_Channel);
  forgetPopUps();
  std::thread press = keysAside({kSoft3});
  EXPECT_TRUE(popUpAsked("Saving ChB Trace\nas Reference Trace"));
  press.join();
  EXPECT_EQ(current(), MENU_CCDF_Marker_Trace_Ctrl);
  EXPECT_FALSE(readBool(IST_ref_trace_status, 0)) << "no reference stored";
  // Channel B's curve back for the other tests.
  ASSERT_TRUE(ccdf->setSampleSize(100000000ull));
  ccdf->restartCCDF(true);
  ASSERT_TRUE(eventually([ccdf] { return ccdf->getProcState() == CCDF_CONTINUOUS_READY && ccdf->blocksDone.load() >= 1; },
                         60000));
}

// One channel trace shown: Store saves that channel at once; neither shown: nothing is saved.
// Stopped acquisitions are neither stopped nor started by a save.
TEST_F(CcdfMenus, StoreToReferenceOfTheOneTraceShown) {
  const struct {
    bool hideA, hideB;
    const char* line;
    bool saved;
  } cases[] = {{false, true, "Saving ChA Trace\nas Reference Trace", true},
               {true, false, "Saving ChB Trace\nas Reference Trace", true},
               {true, true, "Please Enable the\ntrace to be Saved", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    writeBool(IST_ref_trace_status, 0, false);
    writeEnum(IST_trig_runStop, 0, 0);
    writeEnum(IST_CCDF_runStop, 0, 0);
    menuHandle->openMenu(menuHandle, MENU_CCDF_Trace_Display);
    // Hiding the last channel trace closes the graph: the Gaussian curve keeps it up.
    keys({kSoft4});
    ASSERT_EQ(1, graph()->isTraceShown(graph(), CCDF_KIND_GAUSS));
    if (c.hideA) keys({kSoft2});
    if (c.hideB) keys({kSoft3});
    ASSERT_EQ(graph()->isTraceShown(graph(), CCDF_KIND_A), c.hideA ? 0 : 1);
    ASSERT_EQ(graph()->isTraceShown(graph(), CCDF_KIND_B), c.hideB ? 0 : 1);
    keys({kSoft1});
    ASSERT_EQ(current(), MENU_CCDF_Marker_Trace_Ctrl);
    forgetPopUps();
    std::thread press = keysAside({kSoft4});
    EXPECT_TRUE(popUpAsked(c.line));
    press.join();
    EXPECT_EQ(current(), MENU_CCDF_Marker_Trace_Ctrl);
    EXPECT_EQ(readBool(IST_ref_trace_status, 0), c.saved);
    EXPECT_EQ(readEnum(IST_CCDF_runStop, 0), 0) << "stopped acquisitions stay so";
    // The traces back for the next case.
    menuHandle->openMenu(menuHandle, MENU_CCDF_Trace_Display);
    if (c.hideA) keys({kSoft2});
    if (c.hideB) keys({kSoft3});
    keys({kSoft4});
    ASSERT_EQ(graph()->isTraceShown(graph(), CCDF_KIND_A), 1);
    ASSERT_EQ(graph()->isTraceShown(graph(), CCDF_KIND_B), 1);
  }
}

// The Reference trace before any save: its key is greyed, its press shows the notice and leaves
// the trace hidden. The Gaussian curve toggles with its label's colour.
TEST_F(CcdfMenus, ReferenceTraceBeforeAnySaveShowsTheNotice) {
  keys({kSoft4, kSoft3});
  ASSERT_EQ(current(), MENU_CCDF_Trace_Display);
  EXPECT_EQ(label(2).colour, 5u);
  EXPECT_EQ(label(3).colour, 25u);
  EXPECT_EQ(label(5).text, "Reference");
  EXPECT_EQ(label(5).colour, 9u);
  forgetPopUps();
  std::thread press = keysAside({kSoft5});
  EXPECT_TRUE(popUpAsked("No Reference Trace Saved\nPlease save Trace"));
  press.join();
  EXPECT_EQ(graph()->isTraceShown(graph(), CCDF_KIND_REF), 0);
  EXPECT_FALSE(readBool(IST_ref_trace_state, 0));
  EXPECT_EQ(label(5).colour, 9u);

  EXPECT_EQ(label(4).colour, 9u) << "Gaussian";
  keys({kSoft4});
  EXPECT_EQ(label(4).colour, 6u);
  EXPECT_TRUE(readBool(IST_gauss_trace_state, 0));
  keys({kSoft4});
  EXPECT_EQ(label(4).colour, 9u);
  EXPECT_FALSE(readBool(IST_gauss_trace_state, 0));
  // In the marker trace menu a greyed trace does nothing.
  keys({kSoft1, kSoft5, kSoft3});
  ASSERT_EQ(current(), MENU_CCDF_Marker_Trace);
  EXPECT_EQ(label(4).colour, 9u);
  keys({kSoft2});
  ASSERT_EQ(graph()->graph->p.marker[0].kind, static_cast<uint32_t>(CCDF_KIND_A));
  keys({kSoft4});
  EXPECT_EQ(graph()->graph->p.marker[0].kind, static_cast<uint32_t>(CCDF_KIND_A)) << "the markers stay on A";
  keys({kSoft3});
  EXPECT_EQ(graph()->graph->p.marker[0].kind, static_cast<uint32_t>(CCDF_KIND_B));
}

// Cancel of the channel choice goes back to the trace control and starts the channels only when
// the acquisitions are stopped.
TEST_F(CcdfMenus, CancelOfTheChannelChoiceStartsOnlyStoppedAcquisitions) {
  for (int32_t runStop : {0, 1}) {
    SCOPED_TRACE(runStop);
    menuHandle->openMenu(menuHandle, MENU_CCDF_Marker_Trace_Ctrl);
    writeEnum(IST_trig_runStop, 0, runStop);
    writeEnum(IST_CCDF_runStop, 0, 0);
    keys({kSoft4});
    ASSERT_EQ(current(), MENU_Select_Reference_Channel);
    EXPECT_TRUE(promptShows("Select ChA or ChB to save"));
    keys({kSoft1});
    EXPECT_EQ(current(), MENU_CCDF_Marker_Trace_Ctrl);
    EXPECT_EQ(readEnum(IST_CCDF_runStop, 0), runStop == 0 ? 1 : 0);
    EXPECT_FALSE(readBool(IST_ref_trace_status, 0)) << "nothing saved";
    EXPECT_TRUE(eventually([] { return !popUp_isShown(); }, 30000)) << "the exit list removes the pop-up";
  }
}

// The scale entry: Cancel restores the scale the graph is drawn with, Enter sets the one typed.
TEST_F(CcdfMenus, ScaleEntryCancelRestoresTheScale) {
  const auto scale = [] { return readState<double>(IST_CCDFtraceCtrl_scalediv, 0, nox_F64, -1); };
  const auto typeIn = [](const char* digits) {
    for (const char* d = digits; *d; ++d) afHandle->fpa_key(afHandle, *d == '.' ? 16 : *d - '0', 0);
  };
  keys({kSoft4});
  ASSERT_EQ(current(), MENU_CCDF_Marker_Trace_Ctrl);
  EXPECT_EQ(label(2).text.rfind("Scale/Div\n", 0), 0u) << label(2).text;
  keys({kSoft2});
  ASSERT_EQ(current(), MENU_ccdfenterCancelTerminationMenu);
  ASSERT_NE(entryAF(), nullptr);
  EXPECT_EQ(*entryAF(), AFUN_CCDFtraceCtrl_ScaleDiv);
  typeIn("0.02");
  keys({kSoft1});
  EXPECT_EQ(current(), MENU_CCDF_Marker_Trace_Ctrl);
  EXPECT_EQ(entryAF(), nullptr);
  EXPECT_DOUBLE_EQ(scale(), 0.05);
  EXPECT_FLOAT_EQ(ccdf_fullScale(), 50.0f);

  keys({kSoft2});
  ASSERT_EQ(current(), MENU_ccdfenterCancelTerminationMenu);
  typeIn("0.02");
  keys({kSoft2});
  EXPECT_EQ(current(), MENU_CCDF_Marker_Trace_Ctrl);
  EXPECT_EQ(entryAF(), nullptr);
  EXPECT_NEAR(scale(), 0.02, 1e-9);
  EXPECT_FLOAT_EQ(ccdf_fullScale(), 20.0f);
  EXPECT_TRUE(eventually([] { return !popUp_isShown(); }, 30000));
}

// Both statistical settings menus: the refresh mode steps and the count typed in millions or
// billions reach
// the CCDF commands' answers; Cancel of a count keeps it; key 1 goes back where it came from.
TEST_F(CcdfMenus, StatisticalSettingsReachTheirCommands) {
  const struct {
    const char* name;
    Fp2_MenuPtr from;
    int16_t key;
    Fp2_MenuPtr settings;
    const char* digits;
    int16_t unitKey;  // kSoft2 giga, kSoft3 mega
    double count;
  } cases[] = {{"marker control", MENU_CCDF_Marker_Ctrl, kSoft5, MENU_StatisticalSettingsMenuOne, "300", kSoft3, 3e8},
               {"trigger menu", MENU_TriggerMenu, kSoft5, MENU_StatisticalSettingsMenu, "2", kSoft2, 2e9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeEnum(IST_sampleRefresh_select, 0, 1);
    writeState<double>(IST_sample_counts, 0, nox_F64, 1e8);
    menuHandle->openMenu(menuHandle, c.from);
    EXPECT_EQ(label(c.key - kSoft1 + 1).colour, 1u);
    keys({c.key});
    ASSERT_EQ(current(), c.settings);
    EXPECT_EQ(label(2).text, "Mode\nSingle \x1b&dB" "Cont\x1b&d@");
    EXPECT_EQ(label(2).colour, 1u);
    EXPECT_EQ(label(3).colour, 1u);
    keys({kSoft2});
    EXPECT_EQ(label(2).text, "Mode\n\x1b&dBSingle\x1b&d@ Cont");

    keys({kSoft3});
    ASSERT_EQ(current(), MENU_sampleCountsTerminationMenu);
    ASSERT_NE(entryAF(), nullptr);
    EXPECT_EQ(*entryAF(), AFUN_sampleCounts);
    afHandle->fpa_key(afHandle, 3, 0);
    keys({kSoft1});
    EXPECT_EQ(current(), c.settings);
    afHandle->fpa_clearAF(afHandle);
    EXPECT_DOUBLE_EQ(readState<double>(IST_sample_counts, 0, nox_F64, 0), 1e8) << "Cancel keeps the count";

    keys({kSoft3});
    ASSERT_EQ(current(), MENU_sampleCountsTerminationMenu);
    for (const char* d = c.digits; *d; ++d) afHandle->fpa_key(afHandle, *d - '0', 0);
    keys({c.unitKey});
    EXPECT_EQ(current(), c.settings);
    afHandle->fpa_clearAF(afHandle);
    const std::vector<std::string> a = ask({"PST1:CCDF:CONT?", "PST1:CCDF:COUN?", "PST2:CCDF:COUN?"});
    EXPECT_EQ(a[0], "0");
    EXPECT_DOUBLE_EQ(std::stod(a[1]), c.count) << a[1];
    EXPECT_DOUBLE_EQ(std::stod(a[2]), c.count) << a[2];
    keys({kSoft1});
    EXPECT_EQ(current(), c.from);
  }
}

// The CCDF table's keys: Statistical Settings opens its menu; key 1 leaves for the top menu with
// the measurement windows back. The full-screen table's key 1 returns to the table in display
// format 1.
TEST_F(CcdfMenus, CcdfTableKeysLeaveAndReturn) {
  // The upper window shows the CCDF table in place of the graph.
  lcdprobe::holdDisplay(dispTask);
  ASSERT_FALSE(HasFatalFailure());
  graph()->hide(graph(), 1);
  display_setWindowFormat(0, 5);
  taskResume(dispTask);
  menuHandle->openMenu(menuHandle, MENU_CcdfTable);
  EXPECT_EQ(label(2).colour, 1u);
  keys({kSoft2});
  EXPECT_EQ(current(), MENU_StatisticalSettingsMenu);
  keys({kSoft1});
  ASSERT_EQ(current(), MENU_CcdfTable);

  // The layout flags are read and written under the display's layout lock.
  const auto layoutFlags = [] {
    DisplayLayoutGuard layout;
    return std::vector<int>{display->fullWidthOpen, display->smallPanelOpen, fpWindows->measWindowsShown,
                            fpWindows->displayFormat};
  };
  menuHandle->openMenu(menuHandle, MENU_FullCcdfTable);
  {
    DisplayLayoutGuard layout;
    display->fullWidthOpen = 1;
  }
  keys({kSoft1});
  EXPECT_EQ(current(), MENU_CcdfTable);
  std::vector<int> f = layoutFlags();
  EXPECT_EQ(f[0], 0) << "full-screen";
  EXPECT_EQ(f[1], 1) << "table under the measurement windows";
  EXPECT_EQ(f[3], 1) << "display format";
  EXPECT_EQ(readEnum(IST_displayFormat, 0), 1);
  EXPECT_TRUE(display->ccdfTableExpWnd->visible);

  keys({kSoft1});
  EXPECT_TRUE(menuHandle->isCurrentMenu(menuHandle, MENU_initial_menu));
  EXPECT_FALSE(display->ccdfTableExpWnd->visible);
  f = layoutFlags();
  EXPECT_EQ(f[1], 0);
  EXPECT_EQ(f[2], 1) << "measurement windows shown";
}

}  // namespace
