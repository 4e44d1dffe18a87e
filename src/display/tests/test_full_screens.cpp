// The full-screen pages on the real toolkit and the simulated LCD with the display task running:
// the register list and the self-test page are built hidden at start and show what their owners
// write; a global change closes whichever page, selection window or full-width window is open and
// returns the menu to the initial menu where the Part of the screen asks for it.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "manager/NoxManager.h"
#include "platform/events.h"
#include "sim/lcd/lcdController.h"
#include "src/diag/sysdiag.h"
#include "src/display/ccdftablewnd.h"
#include "src/display/dataentrywnd.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/fullscreens.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/hardware/HardwareManager.h"
#include "src/display/tests/lcd_probe.h"
#include "src/meas/cftables.h"
#include "src/meas/display_port.h"
#include "src/meas/error_list.h"
#include "src/meas/saverecall.h"
#include "src/meas/table_pages.h"
#include "src/meas/tests/meas_env.h"
#include "generated/fpanel/fpanel.h"

// Menus without a page of their own, besides the front-panel description's.
namespace {
Fp2_MenuData presetData{}, otherData{};
}  // namespace

namespace {

// The menu system as a stack of menus: the current one on top, "previous" steps one back. The
// display task asks for the current menu in its cycles while the test changes the stack.
class MenuStack {
 public:
  void operator=(std::vector<const Fp2_MenuData*> menus) {
    std::lock_guard<std::mutex> g(lock_);
    menus_ = std::move(menus);
  }
  size_t size() {
    std::lock_guard<std::mutex> g(lock_);
    return menus_.size();
  }
  const Fp2_MenuData* front() {
    std::lock_guard<std::mutex> g(lock_);
    return menus_.empty() ? nullptr : menus_.front();
  }
  const Fp2_MenuData* top() {
    std::lock_guard<std::mutex> g(lock_);
    return menus_.empty() ? nullptr : menus_.back();
  }
  const Fp2_MenuData* stepBack() {
    std::lock_guard<std::mutex> g(lock_);
    if (menus_.size() > 1) menus_.pop_back();
    return menus_.empty() ? nullptr : menus_.back();
  }

 private:
  std::mutex lock_;
  std::vector<const Fp2_MenuData*> menus_{MENU_initial_menu};
};
MenuStack menus;
const Fp2_MenuData* current(Fp2_MenuHandle*) { return menus.top(); }
const Fp2_MenuData* previous(Fp2_MenuHandle*) { return menus.stepBack(); }
uint8_t isCurrent(Fp2_MenuHandle*, Fp2_MenuPtr m) { return menus.top() == m ? 1 : 0; }
Fp2_MenuHandle menuStub{};

}  // namespace

namespace {

namespace tp = tablepages;

sim::LcdController* lcd = nullptr;
int dispTask = 0;

class FullScreens : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(false);
    displayCycleTicks = 1;
    lcdprobe::startDisplay(lcd, dispTask, 20);
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);
    if (cfTable == nullptr) cfTable = new CfTable;
    if (saveRecall == nullptr) saveRecall = new SaveRecall;
    menuStub.currentMenu = current;
    menuStub.previousMenu = previous;
    menuStub.isCurrentMenu = isCurrent;
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }
  void SetUp() override {
    saved = menuHandle;
    lcdprobe::useMenus(&menuStub);
    menus = {MENU_initial_menu};
  }
  void TearDown() override { lcdprobe::useMenus(saved); }

  static bool visible(INT16 tag) {
    return tag > 0 && (dsNodePool[tag].flags & (DsFlag::hidden | DsFlag::hiddenByAncestor)) == 0;
  }
  // The glass once the display task has drawn what was written.
  static lcdprobe::Frame glass() {
    lcdprobe::waitCycles(3);
    return lcdprobe::shown(*lcd);
  }
  static bool shows(const lcdprobe::Frame& f, const char* text) {
    return lcdprobe::shows(f, {0, 0, 238, 240}, text, 2, 1);
  }

  Fp2_MenuHandle* saved = nullptr;
};

TEST_F(FullScreens, PagesAreBuiltHidden) {
  ASSERT_GT(fpWindows->registerPage, 0);
  ASSERT_GT(fpWindows->selfTestPage, 0);
  EXPECT_FALSE(visible(fpWindows->registerPage));
  EXPECT_FALSE(visible(fpWindows->selfTestPage));
  EXPECT_EQ(display_registerPageTag(), fpWindows->registerPage);
  for (int i = 0; i < SELF_TEST_ROWS; ++i) {
    EXPECT_GT(SelfTestName[i], 0);
    EXPECT_GT(SelfTestResult[i], 0);
  }
  EXPECT_GT(SelfTestHeader, 0);
}

TEST_F(FullScreens, RegisterListShowsTheRegistersAndItsCursor) {
  saveRecall->initDisplay();
  EXPECT_EQ(fpWindows->measWindowsShown, 0);
  EXPECT_EQ(display->fullScreenOwner, static_cast<uint16_t>(fpWindows->registerPage));
  EXPECT_TRUE(visible(fpWindows->registerPage));
  lcdprobe::Frame f = glass();
  // The numbers are drawn when the page is built; the rows show what the store wrote.
  for (const char* t : {"Reg", "Status", "1", "9", "10", "Available"}) EXPECT_TRUE(shows(f, t)) << t;
  EXPECT_EQ(dsNodePool[fpWindows->regName[0]].flags & DsFlag::hidden, 0);
  saveRecall->moveCursor(SaveRecall::KEY_DOWN);
  EXPECT_EQ(saveRecall->page().invertedRow, 1);
  saveRecall->allDone();
  EXPECT_FALSE(visible(fpWindows->registerPage));
  EXPECT_EQ(fpWindows->measWindowsShown, 1);
}

TEST_F(FullScreens, SelfTestPageShowsItsRowsAndTheBuildsNotes) {
  display_hideMeasurementWindows(fpWindows->selfTestPage);
  sarvek_reDrawText(SelfTestName[0], "Keyboard");
  sarvek_reDrawText(SelfTestResult[0], "Passed");
  sarvek_show(fpWindows->selfTestPage);
  const lcdprobe::Frame f = glass();
  EXPECT_TRUE(shows(f, "TEST"));
  EXPECT_TRUE(shows(f, "RESULT"));
  EXPECT_TRUE(shows(f, "Keyboard"));
  EXPECT_TRUE(shows(f, "Passed"));
  EXPECT_EQ(shows(f, "NOT FOR RELEASE"), version_isPrototype());
  sarvek_hide(fpWindows->selfTestPage);
  display_restoreMeasurementWindows();
}

// The version page takes the screen with the model, the firmware's revision and its build date
// and time (to the minute); rows of an assembly that is not fitted show their labels only.
TEST_F(FullScreens, VersionPageShowsTheFirmwareAndOnlyFittedAssemblies) {
  ASSERT_GT(fpWindows->versionPage, 0);
  EXPECT_FALSE(visible(fpWindows->versionPage));
  display_showVersionInfo();
  EXPECT_TRUE(visible(fpWindows->versionPage));
  EXPECT_EQ(fpWindows->measWindowsShown, 0);
  char revision[32] = "", date[32] = "", time[32] = "";
  version_getVersion(revision);
  version_getDate(date);
  version_getTime(time);
  std::string built = std::string(date) + " " + time;
  built.erase(built.rfind(':'));
  const lcdprobe::Frame f = glass();
  for (const char* t : {"Model Number:", "Q7732A", "Firmware Rev:", "Firmware Date:", "Ch A FPGA Rev:", "Ch B FPGA Rev:"})
    EXPECT_TRUE(shows(f, t)) << t;
  EXPECT_TRUE(shows(f, revision)) << revision;
  EXPECT_TRUE(shows(f, built.c_str())) << built;
  // Without the acquisition boards their rows hold labels only: nothing stands at the values' x.
  int values = 0;
  for (const DsNode* n = dsNodePool[fpWindows->versionPage].child; n != nullptr; n = n->next)
    if (n->x == 130) ++values;
  EXPECT_EQ(values, 4 + (hwManager != nullptr && hwManager->GetHardware(HardwareManager::HOST) != nullptr ? 1 : 0) +
                        (hwManager != nullptr && hwManager->GetHardware(HardwareManager::MOTHERBOARD) != nullptr ? 2 : 0) +
                        (hwManager != nullptr && hwManager->GetHardware(HardwareManager::DAP_A) != nullptr ? 3 : 0) +
                        (hwManager != nullptr && hwManager->GetHardware(HardwareManager::DAP_B) != nullptr ? 3 : 0))
      << "model, serial, revision and date, and the fitted assemblies' values";
  display_showVersionInfoDone();
  EXPECT_FALSE(visible(fpWindows->versionPage));
  EXPECT_EQ(fpWindows->measWindowsShown, 1);
}

// The measurement start-up destroys the banner lines through the display's port; the rest of
// the page stays.
TEST_F(FullScreens, SelfTestBannersAreDestroyedAndThePageKeepsItsRows) {
  const int16_t notes[2] = {fpWindows->selfTestNote1, fpWindows->selfTestNote2};
  for (int16_t n : notes) ASSERT_NE(dsNodePool[n].seg, nullptr);
  displayPort_destroySelfTestBanners();
  for (int16_t n : notes) EXPECT_EQ(dsNodePool[n].seg, nullptr);
  EXPECT_EQ(fpWindows->selfTestNote1, 0);
  EXPECT_EQ(fpWindows->selfTestNote2, 0);
  displayPort_destroySelfTestBanners();   // nothing left to destroy
  display_hideMeasurementWindows(fpWindows->selfTestPage);
  sarvek_show(fpWindows->selfTestPage);
  EXPECT_TRUE(shows(glass(), "RESULT"));
  sarvek_hide(fpWindows->selfTestPage);
  display_restoreMeasurementWindows();
}

TEST_F(FullScreens, WithTheMeasurementWindowsShownNothingChanges) {
  ASSERT_EQ(fpWindows->measWindowsShown, 1);
  menus = {MENU_initial_menu, &otherData};
  display->gateWnd->visible = 1;   // as if open behind the measurement windows
  display_removeFullScreens();
  EXPECT_EQ(static_cast<uint8_t>(display->gateWnd->visible), 1);
  EXPECT_EQ(menus.size(), 2u);
  display->gateWnd->visible = 0;
}

TEST_F(FullScreens, AGlobalChangeClosesWhatIsOpen) {
  struct Case {
    const char* what;
    std::vector<const Fp2_MenuData*> menus;
    std::function<void()> open;
    std::function<bool()> stillOpen;
    size_t menusAfter;   // 1: back at the initial menu
  } cases[] = {
      {"the error list by its menu", {MENU_initial_menu, MENU_ErrorsMenu}, [] { initErrorList(); },
       [] { return tp::shown(tp::errorPage); }, 1},
      {"the preset window, then the table list of the menu before it",
       {MENU_initial_menu, MENU_EditCalTableMenu, &presetData},
       [] {
         cfTable->editCalTables();
         display->presetWnd->show(display->presetWnd);
       },
       [] { return display->presetWnd->visible || tp::shown(tp::tableListPage); }, 1},
      {"a selection window, under a menu without a page", {MENU_initial_menu, &otherData},
       [] { display->gateWnd->show(display->gateWnd, 0); }, [] { return display->gateWnd->visible != 0; }, 1},
      {"the full-width CCDF table: closed, the menu stays", {MENU_initial_menu, &otherData},
       [] {
         display->ccdfTableFullWnd->show(display->ccdfTableFullWnd, 0);
         display->fullWidthOpen = 1;
         sarvek_hide(fpWindows->softkeyColumn);
       },
       [] { return display->ccdfTableFullWnd->visible || display->fullWidthOpen != 0; }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    menus = c.menus;
    c.open();
    ASSERT_EQ(fpWindows->measWindowsShown, 0);
    ASSERT_TRUE(c.stillOpen());
    display_removeFullScreens();
    EXPECT_FALSE(c.stillOpen());
    EXPECT_EQ(fpWindows->measWindowsShown, 1);
    EXPECT_EQ(menus.size(), c.menusAfter);
    EXPECT_EQ(menus.front(), MENU_initial_menu);
  }
  // The full-width table gave the soft keys back.
  EXPECT_EQ(dsNodePool[fpWindows->softkeyColumn].flags & DsFlag::hidden, 0);
}

}  // namespace
