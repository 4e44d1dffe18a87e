// The table and error-list pages on the real toolkit and the simulated LCD: the display makes
// their nodes with its screen, and what the editors write shows on the glass in place of the
// measurement windows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "platform/events.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/measwnd.h"
#include "src/display/tests/lcd_probe.h"
#include "src/meas/cftables.h"
#include "src/meas/error_list.h"
#include "src/meas/table_pages.h"
#include "src/meas/tests/meas_env.h"
#include "src/meas/usertable_editor.h"

namespace {

namespace tp = tablepages;

sim::LcdController* lcd = nullptr;
int dispTask = 0;

class TablePagesLcd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(false);
    displayCycleTicks = 1;
    lcdprobe::startDisplay(lcd, dispTask, 20);
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);
    if (cfTable == nullptr) cfTable = new CfTable;
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }
  // The text in the ink anywhere on the page (the texts looked for are unique on it). A page's
  // header and first rows stand above its window, up to the status strip.
  static bool showsIn(const lcdprobe::Frame& f, int page, const char* text, UINT8 ink) {
    const lcdprobe::Box b = lcdprobe::boxOf(tp::tag(page));
    const int top = 15;
    return lcdprobe::shows(f, {b.x, top, b.w, b.y + b.h - top}, text, 2, ink);
  }
  // The glass once the display task has drawn the change: the frame in which every text of
  // `shown` is in the ink and none of `absent` is (the last frame looked at when time runs out).
  static lcdprobe::Frame drawn(int page, std::initializer_list<const char*> shown,
                               std::initializer_list<const char*> absent) {
    lcdprobe::Frame f;
    EXPECT_TRUE(eventually([&] {
      f = lcdprobe::shown(*lcd);
      for (const char* t : shown)
        if (!showsIn(f, page, t, 1)) return false;
      for (const char* t : absent)
        if (showsIn(f, page, t, 1)) return false;
      return true;
    })) << "page " << page << " drawn with the change";
    return f;
  }
};

TEST_F(TablePagesLcd, TheListTakesTheScreenAndShowsItsRowsAndCursor) {
  ASSERT_GE(tp::tag(tp::tableListPage), 0) << "the display made the pages";
  cfTable->editCalTables();
  EXPECT_EQ(fpWindows->measWindowsShown, 0);
  EXPECT_EQ(display->fullScreenOwner, static_cast<uint16_t>(tp::tag(tp::tableListPage)));
  auto f = drawn(tp::tableListPage, {"T3301A", "T3307A", "54"}, {"DEFAULT"});
  if (const char* dir = std::getenv("TESS_DISPLAY_PNG_DIR")) lcd->savePng(std::string(dir) + "/table_list.png");
  EXPECT_TRUE(showsIn(f, tp::tableListPage, "T3301A", 1));
  EXPECT_TRUE(showsIn(f, tp::tableListPage, "T3307A", 1));
  EXPECT_TRUE(showsIn(f, tp::tableListPage, "54", 1));
  for (const char* column : {"Tbl", "State", "Pts"}) EXPECT_TRUE(showsIn(f, tp::tableListPage, column, 1)) << column;
  // The cursor row is drawn inverted: its glyphs are not in the ink.
  EXPECT_FALSE(showsIn(f, tp::tableListPage, "DEFAULT", 1));

  cfTable->moveEditCalCursor(usertable::KEY_DOWN);
  f = drawn(tp::tableListPage, {"DEFAULT"}, {"T3301A"});
  EXPECT_TRUE(showsIn(f, tp::tableListPage, "DEFAULT", 1));
  EXPECT_FALSE(showsIn(f, tp::tableListPage, "T3301A", 1));

  cfTable->editCalValues();
  f = drawn(tp::tableEditPage, {"50.000MHz", "Ref CF:", "Name:"}, {"T3307A"});
  EXPECT_TRUE(showsIn(f, tp::tableEditPage, "50.000MHz", 1));
  EXPECT_TRUE(showsIn(f, tp::tableEditPage, "Ref CF:", 1));
  EXPECT_TRUE(showsIn(f, tp::tableEditPage, "Name:", 1));
  EXPECT_FALSE(showsIn(f, tp::tableEditPage, "T3307A", 1)) << "the list page is hidden";

  cfTable->editCalTablesScreen();
  cfTable->allDone();
  EXPECT_EQ(fpWindows->measWindowsShown, 1);
  EXPECT_EQ(display->fullScreenOwner, 0);
}

TEST_F(TablePagesLcd, TheErrorPageShowsTheQueuesEntry) {
  clearErrorList();
  initErrorList();
  EXPECT_EQ(display->fullScreenOwner, static_cast<uint16_t>(tp::tag(tp::errorPage)));
  const auto f = drawn(tp::errorPage, {"0:", "ERROR LIST"}, {});
  EXPECT_TRUE(showsIn(f, tp::errorPage, "0:", 1)) << tp::text(tp::errorLine(0));
  // The title and the lines stand centred on the page, the title above the first line.
  const lcdprobe::Box page = lcdprobe::boxOf(tp::tag(tp::errorPage));
  const lcdprobe::Box area{page.x, 15, page.w, page.y + page.h - 15};
  const std::string line = tp::text(tp::errorLine(0));
  const auto title = lcdprobe::findText(f, area, "ERROR LIST", 2, 1);
  const auto first = lcdprobe::findText(f, area, line.c_str(), 2, 1);
  ASSERT_GE(title.first, 0);
  ASSERT_GE(first.first, 0) << line;
  const int centre = page.x + page.w / 2;
  EXPECT_NEAR(title.first + display_textWidth(display, 2, "ERROR LIST") / 2, centre, 3);
  EXPECT_NEAR(first.first + display_textWidth(display, 2, line.c_str()) / 2, centre, 3) << line;
  EXPECT_LT(title.second, first.second);
  errorListAllDone();
  EXPECT_EQ(fpWindows->measWindowsShown, 1);
}

}  // namespace
