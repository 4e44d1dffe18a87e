// The instrument's own menu description on the engine the manager opens, with the display task
// running on the simulated LCD: hard key 68 and the soft keys walk the start menu and the two
// System pages (the soft-key column and its blank twin swap on the node tree), Must Cal steps
// its function code and its label shows the state, the Remote Interfaces key reaches its menu, and
// drawing the self-test menu runs its label routine once per draw.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "framework/happenings.h"
#include "framework/logging.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "sim/lcd/lcdController.h"
#include "src/diag/selftest/selftest.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/editing.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tests/lcd_probe.h"
#include "src/qarn/fpanel/tests/panel_rig.h"
#include "src/fpanel/fplp.h"
#include "gui/widgets/sarvekDisplay.h"
#include "src/hardware/splashSync.h"
#include "src/hardware/tests/log_capture.h"
#include "src/meas/cftables.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/meas_env.h"

namespace {

using namespace panelrig;

// The happenings the engine reports.
std::vector<HapCode> reported;
uint8_t record(HapReporter*, HapCode code) {
  reported.push_back(code);
  return 0;
}

// Soft-key labels as the engine hands them to the key display (on the display task, while the
// test reads and clears them).
std::mutex labelsLock;
std::vector<std::string> labels;
void keyDisplay(int16_t position, uint32_t, uint32_t, uint32_t, uint32_t, const char* text, void*,
                void*) {
  std::lock_guard<std::mutex> hold(labelsLock);
  labels.push_back(std::to_string(position) + ":" + (text ? text : ""));
}
void clearLabels() {
  std::lock_guard<std::mutex> hold(labelsLock);
  labels.clear();
}
size_t labelCount() {
  std::lock_guard<std::mutex> hold(labelsLock);
  return labels.size();
}

sim::LcdController* lcd = nullptr;
int dispTask = 0;

template <class P>
bool eventually(P pred, int ms = 3000) {
  for (int i = 0; i < ms / 5; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

class TopMenus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(false);
    ASSERT_NE(fp2Handle, nullptr) << "the manager opens the instrument's description";
    ASSERT_NE(menuHandle, nullptr);
    displayCycleTicks = 1;
    lcdprobe::startDisplay(lcd, dispTask, 2);
    if (HasFatalFailure()) return;
    eventSend(dispTask, START_EVENT);
    waitCycles(2);
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }
  void SetUp() override {
    reporter.report = record;
    fp2Handle->registerHandle(fp2Handle, "hapreporter", &reporter);
    fp2Handle->registerFunction(fp2Handle, "KeyDisplay", reinterpret_cast<Nox_Function>(keyDisplay),
                                nullptr);
    menuHandle->registerFunction(menuHandle, "KeyDisplay",
                                 reinterpret_cast<Nox_Function>(keyDisplay), nullptr);
    // Every test starts in the start menu.
    for (int guard = 0; guard < 20 && current() != MENU_initial_menu; ++guard)
      menuHandle->previousMenu(menuHandle);
    if (current() != MENU_initial_menu) menuHandle->openMenu(menuHandle, MENU_initial_menu);
    reported.clear();
    clearLabels();
  }
  static void waitCycles(uint32_t n) { lcdprobe::waitCycles(n); }
  void keys(std::vector<int16_t> codes) { runKeys(script, std::move(codes)); }
  // Reports of a list that could not run. (The Power Ref label reports its function code, whose
  // handler is not linked yet, as a plain failure.)
  static int badKeys() {
    int n = 0;
    for (HapCode c : reported) n += c == hap_FPBadKeyAction;
    return n;
  }
  static bool labelled(const std::string& text) {
    std::lock_guard<std::mutex> hold(labelsLock);
    for (const std::string& l : labels)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  HapReporter reporter{};
  // The engine keeps the last stream it ran: it outlives every case.
  static inline Script script;
};

TEST_F(TopMenus, SoftKeysWalkTheSystemPagesAndKeyOneRestoresTheBlankColumn) {
  keys({kSystem});
  EXPECT_EQ(current(), MENU_System);
  EXPECT_FALSE(hidden(fpWindows->softkeyColumn)) << "leaving the start menu shows the key frames";
  EXPECT_TRUE(hidden(fpWindows->initialSoftkeyColumn));
  keys({kSoft6});
  EXPECT_EQ(current(), MENU_System2);
  keys({kSoft6});
  EXPECT_EQ(current(), MENU_System);
  keys({kSoft6, kSoft1});
  EXPECT_EQ(current(), MENU_initial_menu);
  EXPECT_TRUE(hidden(fpWindows->softkeyColumn));
  EXPECT_FALSE(hidden(fpWindows->initialSoftkeyColumn)) << "key 1 brings the blank twin back";
  EXPECT_EQ(badKeys(), 0);
}

// The Must Cal key steps its function code: the calibration handler takes the new state and
// the label shows it.
TEST_F(TopMenus, MustCalStepsItsFunctionCodeAndItsLabelShowsTheState) {
  writeBool(IST_cal_rcal, 0, false);
  keys({kSystem, kSoft6});
  ASSERT_EQ(current(), MENU_System2);
  fp2Handle->service(fp2Handle);
  EXPECT_TRUE(eventually([] { return labelled("Must Cal\n\x1b&dBOff\x1b&d@ On"); })) << labelCount();
  clearLabels();
  keys({kSoft4});
  EXPECT_TRUE(eventually([] { return readBool(IST_cal_rcal, 0); })) << "Must Cal on";
  EXPECT_EQ(badKeys(), 0) << "the list itself ran";
  fp2Handle->setServiceBits(fp2Handle, FP2_SERVICE_ALL);
  fp2Handle->service(fp2Handle);
  EXPECT_TRUE(eventually([] { return labelled("Must Cal\nOff \x1b&dBOn\x1b&d@"); }));
  writeBool(IST_cal_rcal, 0, false);
  keys({kSoft6});
  EXPECT_EQ(current(), MENU_System);
}

TEST_F(TopMenus, RemoteInterfacesKeyReachesItsMenuAndKeyOneComesBack) {
  keys({kSystem, kSoft2});
  EXPECT_EQ(current(), MENU_remote_interfaces);
  keys({kSoft1, kSoft6});
  EXPECT_EQ(current(), MENU_System2);
  EXPECT_EQ(badKeys(), 0);
}

TEST_F(TopMenus, DrawingTheSelfTestMenuRunsItsLabelRoutineOncePerDraw) {
  auto runs = [](const std::string& log) {
    size_t n = 0;
    for (size_t at = log.find("instrumentSelfTest called"); at != std::string::npos;
         at = log.find("instrumentSelfTest called", at + 1))
      ++n;
    return n;
  };
  const int level = GetC1PrintfLogThresholdLevel();
  SetC1PrintfLogThresholdLevel(2);  // the self test's trace line
  LogCapture log;
  menuHandle->openMenu(menuHandle, MENU_blank_menu);
  fp2Handle->service(fp2Handle);
  waitCycles(3);  // the display task's services find nothing left to draw
  EXPECT_EQ(runs(log.text()), 1u);
  EXPECT_EQ(current(), MENU_SelfTestTermMenu4) << "the self test ends in its result menu";
  menuHandle->openMenu(menuHandle, MENU_blank_menu);
  fp2Handle->service(fp2Handle);
  waitCycles(3);
  EXPECT_EQ(runs(log.text()), 2u);
  SetC1PrintfLogThresholdLevel(level);
  SelfTestDone();  // as Done on the result menu
}

// Each routine whose service is not linked yet says which one in the log and leaves the menu and
// the active function as they were.
TEST_F(TopMenus, RoutinesOfServicesNotLinkedLogAndDoNothing) {
  struct Case {
    Fp2_ActionFn routine;
    const char* service;
  } cases[] = {
      {W_O_fp_execute_0, "SaveRecall::initDisplay"},
      {W_f_fp_execute_7, "CfTable"},
      {W_d_fp_execute_6, "CfTable::editTableFreq"},
      {W_e_fp_execute_6, "CfTable::editTableCf"},
      {W_f_fp_execute_6, "CfTable::editTableName"},
  };
  keys({kSystem});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    menuHandle->openMenu(menuHandle, MENU_System2);
    LogCapture log;
    c.routine(fp2Handle, afHandle, nullptr, menuHandle, nullptr, nullptr);
    EXPECT_NE(log.text().find(std::string(c.service) + " is not built"), std::string::npos);
    EXPECT_EQ(current(), MENU_System2);
    EXPECT_EQ(afHandle->fpa_getAF(afHandle, FP2_ROLE_ENTRY), nullptr);
  }
}

// Ending a filter-length entry goes back a menu. In the legacy language a length above 512 is
// limited after a 6 s notice: the saved value becomes 512 and the cancel puts it back through the
// filter's active function; 512 itself and any length in SCPI pass at once, unchanged.
TEST_F(TopMenus, FilterLengthEndLimitsTheLegacyLanguageTo512) {
  const int32_t count = readState<int32_t>(IST_sense_average_count, 0, nox_I32, 4);
  const int32_t language = readEnum(IST_lang_mode, 0);
  const struct {
    int32_t language, entered;
    bool notice;
  } cases[] = {{1, 512, false}, {0, 1024, false}, {1, 513, true}};
  keys({kSystem});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entered);
    menuHandle->openMenu(menuHandle, MENU_System2);
    writeEnum(IST_lang_mode, 0, c.language);
    display_saveCurrentIState(IST_sense_average_count, nullptr, 0);
    writeState<int32_t>(IST_sense_average_count, 0, nox_I32, c.entered);
    EXPECT_EQ(fpWindows->savedInteger, count);
    LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    W_U_fp_execute_2(fp2Handle, afHandle, nullptr, menuHandle, nullptr, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(current(), MENU_System);
    EXPECT_EQ(fpWindows->savedInteger, c.notice ? 512 : count);
    EXPECT_EQ(log.text().find("is not defined; nothing set"), std::string::npos);
    EXPECT_EQ(readState<int32_t>(IST_sense_average_count, 0, nox_I32, 0), c.notice ? 512 : c.entered);
    if (c.notice)
      EXPECT_GE(seconds, 5.9);
    else
      EXPECT_LT(seconds, 3.0) << "no notice's six seconds";  // room for a loaded host
    writeState<int32_t>(IST_sense_average_count, 0, nox_I32, count);
  }
  writeEnum(IST_lang_mode, 0, language);
  writeState<int32_t>(IST_sense_average_count, 0, nox_I32, count);
}

// The Remote Interfaces and Meas Config actions make room for their screen over the measurement
// area, owned by the screen's window; with no screen linked nothing else changes.
TEST_F(TopMenus, ScreenActionsHideTheMeasurementWindowsForTheirScreen) {
  struct Case {
    Fp2_ActionFn routine;
    int16_t* window;
  } cases[] = {{W_M_fp_execute_0, &systemRemoteInterfacesWindow},
               {W_G_fp_execute_1, &measConfigWindow}};
  int16_t id = 0x200;
  for (const Case& c : cases) {
    const int16_t saved = *c.window;
    *c.window = ++id;
    c.routine(fp2Handle, afHandle, nullptr, menuHandle, nullptr, nullptr);
    EXPECT_EQ(fpWindows->measWindowsShown, 0);
    EXPECT_EQ(display->fullScreenOwner, id);
    EXPECT_EQ(pCurrentFormDisplay, nullptr);
    display_restoreMeasurementWindows();
    EXPECT_EQ(fpWindows->measWindowsShown, 1);
    *c.window = saved;
  }
}

}  // namespace

// With the cal-factor store made, the hidden menu's routines start their entries from the
// highlighted table's point under the cursor.
TEST_F(TopMenus, HiddenMenuRoutinesReachTheCalFactorStore) {
  CfTable* saved = cfTable;
  cfTable = new CfTable;
  cfTable->highlightedTable = 3;   // "T3303A": reference 94.6 %, first point 100 kHz at 94.0 %
  cfTable->pointsCursor = 0;
  cfTable->editColumn = 1;
  keys({kSystem});
  LogCapture log;
  writeState<double>(IST_editTableFreq, 0, nox_F64, 0.0);
  W_d_fp_execute_6(fp2Handle, afHandle, nullptr, menuHandle, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(readState<double>(IST_editTableFreq, 0, nox_F64, 0.0), 0.1);
  writeState<double>(IST_editTableCf, 0, nox_F64, 0.0);
  W_e_fp_execute_6(fp2Handle, afHandle, nullptr, menuHandle, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(readState<double>(IST_editTableCf, 0, nox_F64, 0.0), 0.94);
  EXPECT_EQ(log.text().find("CfTable"), std::string::npos) << log.text();
  delete cfTable;
  cfTable = saved;
}
