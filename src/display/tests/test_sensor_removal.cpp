// The display's handling of a pulled sensor on the display objects (the display task left in its
// start-up wait): the trace panels are fixtures under the names the display reaches them by, each
// showing a channel and recording its close; one table of which panel closes, which soft-key
// column comes back, and the no-sensor condition of the pulled channel on its windows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "src/display/conditions.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/sensorchange.h"
#include "src/display/tests/lcd_probe.h"
#include "src/meas/calculate.h"
#include "src/meas/tests/meas_env.h"
#include "src/meas/window.h"

namespace {
// Channel shown by each fixture panel (-1 closed) and the closes, in order.
int shownBy[3] = {-1, -1, -1};
std::vector<std::string> closes;
void closeOne(int panel, const char* name, uint8_t restore) {
  shownBy[panel] = -1;
  closes.push_back(std::string(name) + "(" + std::to_string(restore) + ")");
}
Fp2_MenuData rootMenu{}, otherMenu{};
Fp2_MenuPtr currentMenu = nullptr;
uint8_t isCurrent(Fp2_MenuHandle*, Fp2_MenuPtr m) { return currentMenu == m; }
Fp2_MenuHandle menus{};
}  // namespace

int tagsWnd_shownChannel() { return shownBy[0]; }
void tagsWnd_closePanel(uint8_t restore) { closeOne(0, "tags", restore); }
int gtcsWnd_shownChannel() { return shownBy[1]; }
void gtcsWnd_closePanel(uint8_t restore) { closeOne(1, "gtcs", restore); }
int fullTraceWnd_shownChannel() { return shownBy[2]; }
void fullTraceWnd_closePanel(uint8_t restore) { closeOne(2, "fullTrace", restore); }
extern const Fp2_MenuPtr MENU_initial_menu;
const Fp2_MenuPtr MENU_initial_menu = &rootMenu;

namespace {

sim::LcdController* lcd = nullptr;
int dispTask = 0;

bool hidden(int16_t tag) { return (dsNodePool[tag].flags & DS_FLAG_HIDDEN) != 0; }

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
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }
  void SetUp() override {
    savedMenus = menuHandle;
    menuHandle = &menus;
  }
  void TearDown() override {
    menuHandle = savedMenus;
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
      {"tags before the full-width trace", 0, -1, 0, &rootMenu, 0, {"tags(1)"}, false},
      {"a panel of the other channel stays", 1, 1, -1, &rootMenu, 0, {}, false},
      {"full-width trace in the start menu", 1, -1, 0, &rootMenu, 0, {"fullTrace(1)"}, true},
      {"full-width trace in another menu", -1, -1, 1, &otherMenu, 1, {"fullTrace(1)"}, false},
      {"gate/trace cursors", -1, 1, 1, &otherMenu, 1, {"gtcs(1)"}, false},
      {"nothing open: only conditions", -1, -1, -1, &rootMenu, 1, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shownBy[0] = c.tags;
    shownBy[1] = c.gtcs;
    shownBy[2] = c.fullTrace;
    closes.clear();
    currentMenu = c.menu;
    sarvek_hide(fpWindows->initialSoftkeyColumn);
    sarvek_hide(fpWindows->softkeyColumn);
    display_sensorRemoved(display, c.pulled);
    EXPECT_EQ(closes, c.closed);
    if (!c.closed.empty() && c.closed[0] == "fullTrace(1)") {
      EXPECT_EQ(hidden(fpWindows->initialSoftkeyColumn), !c.initialColumn);
      EXPECT_EQ(hidden(fpWindows->softkeyColumn), c.initialColumn);
    }
    display_sensorConnected(display, c.pulled);
  }
}

TEST_F(SensorRemoval, ThePulledChannelShowsNoSensorOnItsWindowsUntilPluggedAgain) {
  // Window 0 is fed by A, window 1 by B.
  display_sensorRemoved(display, 1);
  EXPECT_TRUE(windowShows(1, "Sensor"));
  EXPECT_FALSE(windowShows(0, "Sensor"));
  display_sensorConnected(display, 1);
  EXPECT_FALSE(windowShows(1, "Sensor"));
}

}  // namespace
