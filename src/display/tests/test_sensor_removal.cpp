// The display's handling of a pulled sensor on the display objects (the display task left in its
// start-up wait): the display's own trace panels (marker tags, gate/trace cursors, full-width
// trace) opened on a channel; one table of which panel closes, which soft-key column comes back,
// and the no-sensor condition of the pulled channel on its windows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "src/display/conditions.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/fulltracewnd.h"
#include "src/display/measwnd.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/sensorchange.h"
#include "src/display/smalltracewnds.h"
#include "src/display/tests/lcd_probe.h"
#include "src/meas/calculate.h"
#include "src/meas/tests/meas_env.h"
#include "src/meas/window.h"
#include "generated/fpanel/fpanel.h"

namespace {
Fp2_MenuData otherMenu{};  // a menu other than the start menu
Fp2_MenuPtr currentMenu = nullptr;
uint8_t isCurrent(Fp2_MenuHandle*, Fp2_MenuPtr m) { return currentMenu == m; }
// One step back leads to the start menu.
Fp2_MenuPtr previous(Fp2_MenuHandle*) {
  const Fp2_MenuPtr left = currentMenu;
  currentMenu = MENU_initial_menu;
  return left;
}
Fp2_MenuHandle menus{};
}  // namespace

namespace {

sim::LcdController* lcd = nullptr;
int dispTask = 0;

bool hidden(int16_t tag) { return (dsNodePool[tag].flags & DsFlag::hidden) != 0; }

// A condition text of calculate window `index` containing `text`, once the windows took their
// pending conditions.
bool windowShows(int index, const char* text) {
  display_poll();
  window* w = calc_instance()->windows[index];
  for (int type = 0; type < NUMBER_OF_CONDITION_DATA_TYPES; ++type) {
    const char* l1 = nullptr;
    const char* l2 = nullptr;
    if (w->getCondition(w, type, &l1, &l2) &&
        ((l1 != nullptr && std::strstr(l1, text) != nullptr) || (l2 != nullptr && std::strstr(l2, text) != nullptr)))
      return true;
  }
  return false;
}

class SensorRemoval : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(false);
    lcdprobe::startDisplay(lcd, dispTask, 2);
    if (HasFatalFailure()) return;
    menus.isCurrentMenu = isCurrent;
    menus.previousMenu = previous;
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }
  void SetUp() override {
    savedMenus = menuHandle;
    lcdprobe::useMenus(&menus);
  }
  void TearDown() override {
    lcdprobe::useMenus(savedMenus);
    for (int c = 0; c < 2; ++c) display_sensorConnected(display, c);
  }
  Fp2_MenuHandle* savedMenus = nullptr;
};

TEST_F(SensorRemoval, TheFirstPanelShowingThePulledChannelClosesWithTheColumnOfTheMenu) {
  struct Case {
    const char* name;
    int tags, gtcs, fullTrace;   // channel each shows, -1 closed
    Fp2_MenuPtr menu;
    int pulled;
    std::vector<std::string> closed;
    bool initialColumn;   // checked when the full-width trace closed
  } cases[] = {
      {"tags before the full-width trace", 0, -1, 0, MENU_initial_menu, 0, {"tags(1)"}, false},
      {"a panel of the other channel stays", 1, 1, -1, MENU_initial_menu, 0, {}, false},
      {"full-width trace in the start menu", 1, -1, 0, MENU_initial_menu, 0, {"fullTrace(1)"}, true},
      {"full-width trace in another menu", -1, -1, 1, &otherMenu, 1, {"fullTrace(1)"}, false},
      {"gate/trace cursors", -1, 1, 1, &otherMenu, 1, {"gtcs(1)"}, false},
      {"nothing open: only conditions", -1, -1, -1, MENU_initial_menu, 1, {}, false},
  };
  display_struct* d = display;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.tags >= 0) d->tagsWnd->open(d->tagsWnd, static_cast<uint32_t>(c.tags));
    if (c.gtcs >= 0) d->gtcsWnd->open(d->gtcsWnd, static_cast<uint32_t>(c.gtcs));
    if (c.fullTrace >= 0) d->fullTraceWnd->open(d->fullTraceWnd, static_cast<uint32_t>(c.fullTrace));
    const bool wasOpen[3] = {d->tagsWnd->isOpen != 0, d->gtcsWnd->isOpen != 0, d->fullTraceWnd->isOpen != 0};
    currentMenu = c.menu;
    sarvek_hide(fpWindows->initialSoftkeyColumn);
    sarvek_hide(fpWindows->softkeyColumn);
    display_sensorRemoved(display, c.pulled);
    const bool nowOpen[3] = {d->tagsWnd->isOpen != 0, d->gtcsWnd->isOpen != 0, d->fullTraceWnd->isOpen != 0};
    std::vector<std::string> closes;
    const char* const names[3] = {"tags(1)", "gtcs(1)", "fullTrace(1)"};
    for (int k = 0; k < 3; ++k)
      if (wasOpen[k] && !nowOpen[k]) closes.push_back(names[k]);
    EXPECT_EQ(closes, c.closed);
    if (!c.closed.empty()) {
      EXPECT_EQ(d->fullScreenOwner, 0) << "the measurement windows are back";
      EXPECT_EQ(currentMenu, MENU_initial_menu) << "the menus step back to the start menu";
    } else {
      EXPECT_EQ(currentMenu, c.menu) << "the menu stays";
    }
    // The column of the menu is shown (restoring the measurement windows without a menu system
    // shows the start menu's column as well).
    if (!c.closed.empty() && c.closed[0] == "fullTrace(1)") {
      if (c.initialColumn) {
        EXPECT_FALSE(hidden(fpWindows->initialSoftkeyColumn));
        EXPECT_TRUE(hidden(fpWindows->softkeyColumn));
      } else {
        EXPECT_FALSE(hidden(fpWindows->softkeyColumn));
      }
    }
    tagsWnd_closePanel(0);
    gtcsWnd_closePanel(0);
    fullTraceWnd_closePanel(0);
    display_sensorConnected(display, c.pulled);
  }
}

// Whether the display window at the position shows its message (error) view instead of its
// reading.
bool messageShown(int position) {
  const measWnd* w = display->measWnd[position];
  return w->currentView == w->errorView && !hidden(w->errorView) && hidden(w->mainView);
}

TEST_F(SensorRemoval, ThePulledChannelShowsNoSensorOnItsWindowsUntilPluggedAgain) {
  // The windows laid out as the display task's start lays them out; window 0 is fed by A,
  // window 1 by B.
  display_setDisplayFormat(fpWindows->displayFormat);
  ASSERT_EQ(display->measWnd[1]->kind, MEASWND_NUMERIC);
  display_sensorRemoved(display, 1);
  EXPECT_TRUE(windowShows(1, "Sensor"));
  EXPECT_FALSE(windowShows(0, "Sensor"));
  // The display windows follow at once: the pulled channel's reading gives way to its message.
  EXPECT_TRUE(messageShown(1));
  EXPECT_FALSE(messageShown(0));
  sarvek_flushSync();
  const lcdprobe::Frame f = lcdprobe::shown(*lcd);
  EXPECT_TRUE(lcdprobe::shows(f, lcdprobe::boxOf(display->measWnd[1]->frameTag), "No Sensor ChB", 1, 1));
  display_sensorConnected(display, 1);
  EXPECT_FALSE(windowShows(1, "Sensor"));
  EXPECT_FALSE(messageShown(1));
}

}  // namespace
