// The selection windows with the display task running on the simulated LCD: the grid cursor's
// moves over the input-settings, gate and preset grids, the item states that follow the sensors
// and move the cursor off an item that went away, the preset names, the measurement-select feed
// that a math expression sets, and what showing and hiding a window puts on the glass. The
// channels run without acquisition boards; their sensor records are set by hand.
#include <gtest/gtest.h>

#include <string>

#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "sim/lcd/lcdController.h"
#include "src/display/dataentrywnd.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/sarvek/display.h"
#include "src/display/tests/assert_capture.h"
#include "src/display/tests/lcd_probe.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/meas_env.h"

namespace {

// Both stay at their null and zero values until startDisplay sets them for the suite; glass()
// dereferences lcd, so no test may read the screen before that.
sim::LcdController* lcd = nullptr;
int dispTask = 0;

// One display task serves the whole suite, so a test inherits whatever its predecessor left.
// TearDown resets sensors, cell items and cursors, while istate parameters and shown windows are
// not covered: a test that changes those puts them back itself.
class SelectionWindowsTest : public ::testing::Test {
 protected:
  // A fatal failure inside a helper ends that helper but not its caller, so HasFatalFailure is
  // asked after both calls. Without it START_EVENT would be sent to a display that never came up.
  static void SetUpTestSuite() {
    measTestEnvironment(true);
    ASSERT_FALSE(HasFatalFailure());
    displayCycleTicks = 1;
    lcdprobe::startDisplay(lcd, dispTask, 20);
    ASSERT_FALSE(HasFatalFailure());
    // The task sits in its start-up wait until this event; the two cycles let it get past its
    // start before the first test touches a grid.
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }

  void SetUp() override {
    ASSERT_NE(display, nullptr);
    ASSERT_NE(display->gateWnd, nullptr);
    ASSERT_NE(display->presetWnd, nullptr);
    ASSERT_NE(display->inputSettingsWnd, nullptr);
  }
  // The order matters: the sensors go first, then the items return to their cells, and the cursors
  // move last, because at() takes the current item from the cell it is pointed at.
  void TearDown() override {
    plug(0, SENSOR_KIND_NONE, SENSOR_NONE);
    plug(1, SENSOR_KIND_NONE, SENSOR_NONE);
    // Every item back in its cell, every cursor home.
    for (dataEntryWnd* g : {display->gateWnd->grid, display->presetWnd->grid, display->inputSettingsWnd->grid,
                            display->traceSetupWnd->grid}) {
      // Tests take items out of their cells merely by asking for their state, and replugging alone
      // does not restore a grid whose states nobody asks for again.
      for (uint16_t i = 0; i < g->itemCount; ++i) enableItem(g, i);
      at(g, 0, 0);
    }
  }

  // Channel 0 is A and 1 is B. The grids do not react to this call by itself; a test sees the
  // effect through the itemState calls that follow.
  static void plug(int channel, int32_t kind, sensor_type_t type) {
    sensor* s = channels[channel]->sensorRecord;
    s->setDetection(s, kind, type, 0);
  }
  // Sets row, column and current item together, since moveCursor and getCurrentItem rely on the
  // three agreeing. Cells are stored row by row: in the two-column preset grid row 2, column 1 is
  // cell 2 * 2 + 1 = 5, which holds item 5. Nothing checks the range, so row and col must name an
  // existing cell.
  static void at(dataEntryWnd* g, int row, int col) {
    g->cursorRow = static_cast<int16_t>(row);
    g->cursorCol = static_cast<int16_t>(col);
    g->currentItem = static_cast<uint16_t>(g->cells[row * g->cols + col]);
  }
  // A window can be clear of its own hidden flag and still be off the glass because a parent is
  // hidden, so both flags must be clear.
  static bool visible(INT16 tag) { return (dsNodePool[tag].flags & (DsFlag::hidden | DsFlag::hiddenByAncestor)) == 0; }
  // The display task draws in its own cycles, so a change made by the test reaches the LCD later;
  // reading without the wait could return the previous picture.
  static lcdprobe::Frame glass() {
    lcdprobe::waitCycles(3);
    return lcdprobe::shown(*lcd);
  }
};

TEST_F(SelectionWindowsTest, ArrowKeysMoveOverTheGrids) {
  // Each row gives the start cell, the key, and then the item and cell expected afterwards. Item
  // numbers differ from cell numbers in the input grid, where some rows hold one item: row 3 holds
  // items 3 and 4, but row 6 starts with item 9.
  struct Case {
    const char* grid;
    int row, col;
    int key;
    uint16_t item;
    int toRow, toCol;
  } cases[] = {
      {"gate", 7, 0, DATAENTRY_KEY_DOWN, 0, 0, 0},     // the last row wraps to the first
      {"gate", 0, 0, DATAENTRY_KEY_UP, 7, 7, 0},       // and back
      {"gate", 3, 0, DATAENTRY_KEY_RIGHT, 3, 3, 0},    // one column: right stays
      {"gate", 3, 0, DATAENTRY_KEY_LEFT, 3, 3, 0},
      {"input", 2, 0, DATAENTRY_KEY_DOWN, 3, 3, 0},
      {"input", 3, 0, DATAENTRY_KEY_RIGHT, 4, 3, 1},
      {"input", 3, 1, DATAENTRY_KEY_RIGHT, 4, 3, 1},   // no wrap sideways
      {"input", 3, 1, DATAENTRY_KEY_DOWN, 6, 4, 1},
      {"input", 5, 1, DATAENTRY_KEY_DOWN, 9, 6, 0},    // empty cell below: the column search
      {"input", 9, 1, DATAENTRY_KEY_UP, 11, 8, 0},
      {"input", 11, 0, DATAENTRY_KEY_DOWN, 0, 0, 0},
      {"input", 3, 1, 0x100 | DATAENTRY_KEY_LEFT, 3, 3, 0},   // only the low 8 bits count
      {"preset", 11, 0, DATAENTRY_KEY_RIGHT, 22, 11, 0},      // the barred cell is never entered
      {"preset", 10, 1, DATAENTRY_KEY_DOWN, 1, 0, 1},         // a barred cell skips its row
      {"preset", 0, 1, DATAENTRY_KEY_UP, 21, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.grid) + " " + std::to_string(c.row) + "," + std::to_string(c.col) + " key " +
                 std::to_string(c.key));
    const std::string name = c.grid;
    // A name other than "gate" or "input" falls through to the preset grid, so a misspelt name in
    // the table would test the wrong grid instead of failing here.
    dataEntryWnd* g = name == "gate"    ? display->gateWnd->grid
                      : name == "input" ? display->inputSettingsWnd->grid
                                        : display->presetWnd->grid;
    at(g, c.row, c.col);
    // Traced for the preset grid at 10,1 with Down: row 11 has its second cell barred, so the
    // search goes on in column 1, wraps to row 0 and ends on item 1. In the input grid Down from
    // 5,1 finds 6,1 empty and takes item 9 at 6,0 instead.
    g->moveCursor(g, c.key);
    EXPECT_EQ(g->getCurrentItem(g), c.item);
    EXPECT_EQ(g->cursorRow, c.toRow);
    EXPECT_EQ(g->cursorCol, c.toCol);
  }
}

TEST_F(SelectionWindowsTest, AnotherKeyIsAnAssertionAndLeavesTheCursor) {
  dataEntryWnd* g = display->inputSettingsWnd->grid;
  at(g, 4, 1);
  // assertionOf returns the text of the condition that failed, so "0" means an unconditional
  // assertion, here the branch for a key that is none of the four arrows.
  EXPECT_EQ(disptest::assertionOf([g] { g->moveCursor(g, 0x51); }), "0");
  EXPECT_EQ(g->getCurrentItem(g), 6);
  EXPECT_EQ(g->cursorRow, 4);
  EXPECT_EQ(g->cursorCol, 1);
}

TEST_F(SelectionWindowsTest, PresetItemsFollowTheSensorsAndAnEmptyGridHoldsTheCursor) {
  presetWnd* p = display->presetWnd;
  dataEntryWnd* g = p->grid;
  // No sensor of the Pellin or Quiggle family: only DEFAULT is available.
  plug(0, SENSOR_KIND_EEPROM, SENSOR_DORVIN);
  // itemState is more than a query: it compares the item with the sensors and enables or disables
  // it in the grid. That is why the isItemEnabled checks come after the itemState loop and not
  // before it.
  EXPECT_EQ(g->itemState(g, 0), KEYSTATE_CURRENT);
  for (uint16_t i = 1; i <= 22; ++i) EXPECT_EQ(g->itemState(g, i), KEYSTATE_UNAVAILABLE) << i;
  for (uint16_t i = 1; i <= 22; ++i) EXPECT_EQ(g->isItemEnabled(g, i), 0) << i;
  EXPECT_EQ(g->isItemEnabled(g, 0), 1);
  // With one enabled item left, the search in each direction must end where it began rather than
  // loop or land on a disabled cell.
  for (int key : {DATAENTRY_KEY_DOWN, DATAENTRY_KEY_UP, DATAENTRY_KEY_RIGHT, DATAENTRY_KEY_LEFT}) {
    g->moveCursor(g, key);
    EXPECT_EQ(g->getCurrentItem(g), 0) << key;
    EXPECT_EQ(g->cursorRow, 0);
    EXPECT_EQ(g->cursorCol, 0);
  }
  // A Quiggle on channel B brings them back.
  plug(1, SENSOR_KIND_EEPROM, SENSOR_QUIGGLE);
  for (uint16_t i = 1; i <= 22; ++i) EXPECT_EQ(g->itemState(g, i), KEYSTATE_AVAILABLE) << i;
  // Down from DEFAULT at 0,0 keeps the column and lands on item 2 at 1,0; item 1 is beside
  // DEFAULT, not below it.
  g->moveCursor(g, DATAENTRY_KEY_DOWN);
  EXPECT_EQ(g->getCurrentItem(g), 2);
  EXPECT_EQ(disptest::assertionOf([g] { g->itemState(g, 23); }), "0");
}

TEST_F(SelectionWindowsTest, AnItemGoneUnderTheCursorMovesItToTheNearestRowOrTheDefault) {
  dataEntryWnd* g = display->presetWnd->grid;
  plug(0, SENSOR_KIND_EEPROM, SENSOR_PELLIN);
  at(g, 2, 1);   // item 5
  EXPECT_EQ(g->itemState(g, 5), KEYSTATE_CURRENT);
  plug(0, SENSOR_KIND_NONE, SENSOR_NONE);
  // The steps depend on their order, as each starts where the last one left the cursor. The sensor
  // is already gone, but an item leaves its cell only when its own state is asked for, so items 4,
  // 2 and 3 are still there to receive the cursor.
  struct Step {
    uint16_t gone;
    uint16_t item;
    int row, col;
  } steps[] = {
      {5, 4, 2, 0},   // the other cell of its row
      {4, 2, 1, 0},   // rows 1 and 3 are as near: the upper one wins
      {2, 3, 1, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.gone);
    EXPECT_EQ(g->itemState(g, s.gone), KEYSTATE_UNAVAILABLE);
    EXPECT_EQ(g->getCurrentItem(g), s.item);
    EXPECT_EQ(g->cursorRow, s.row);
    EXPECT_EQ(g->cursorCol, s.col);
  }
  // An item that goes away elsewhere leaves the cursor alone.
  EXPECT_EQ(g->itemState(g, 7), KEYSTATE_UNAVAILABLE);
  EXPECT_EQ(g->getCurrentItem(g), 3);
  // With every other item gone the cursor falls back to the default item, DEFAULT.
  for (uint16_t i = 1; i <= 22; ++i)
    if (i != 3) g->itemState(g, i);
  // Item 3 is asked last because the cursor stands on it. Asked earlier, it would have sent the
  // cursor to some neighbour still enabled and not to the default. The items already gone from the
  // steps above are simply asked again.
  EXPECT_EQ(g->itemState(g, 3), KEYSTATE_UNAVAILABLE);
  EXPECT_EQ(g->getCurrentItem(g), 0);
  EXPECT_EQ(g->cursorRow, 0);
  EXPECT_EQ(g->cursorCol, 0);
}

TEST_F(SelectionWindowsTest, GateAndTraceItemsNeedAPeakSensorOnTheInputChannelAndHaveNoDefault) {
  // Index 0 with value 1 points the input settings at channel B, so the sensors plugged below on
  // channel 1 are the ones that count. Mode 1 takes that sensor off the average path.
  writeEnum(IST_inputSettingsChannel, 0, 1);
  writeEnum(IST_sense_sensorMode, 1, 1);
  for (dataEntryWnd* g : {display->gateWnd->grid, display->traceSetupWnd->grid}) {
    at(g, 3, 0);
    // Needed for the second grid: the first pass ends with a Pellin still plugged on B.
    plug(1, SENSOR_KIND_NONE, SENSOR_NONE);
    EXPECT_EQ(g->itemState(g, 3), KEYSTATE_UNAVAILABLE) << "no sensor";
    EXPECT_EQ(g->getCurrentItem(g), 3) << "no default item: the cursor stays";
    EXPECT_EQ(g->cursorRow, 3);
    EXPECT_EQ(g->isItemEnabled(g, 3), 0);
    plug(1, SENSOR_KIND_EEPROM, SENSOR_PELLIN);
    EXPECT_EQ(g->itemState(g, 3), KEYSTATE_CURRENT);
    EXPECT_EQ(g->itemState(g, 1), KEYSTATE_AVAILABLE);
    // From here one condition at a time is broken and put back, so each unavailable answer has a
    // single cause: first the sensor mode, then the input channel.
    writeEnum(IST_sense_sensorMode, 1, 0);
    EXPECT_EQ(g->itemState(g, 1), KEYSTATE_UNAVAILABLE) << "sensor on the average path";
    writeEnum(IST_sense_sensorMode, 1, 1);
    writeEnum(IST_inputSettingsChannel, 0, 0);
    EXPECT_EQ(g->itemState(g, 1), KEYSTATE_UNAVAILABLE) << "channel A has no sensor";
    writeEnum(IST_inputSettingsChannel, 0, 1);
  }
  // The gate grid ends at item 7 and the trace-setup grid at item 4, so 8 and 5 are the first
  // numbers out of range.
  EXPECT_EQ(disptest::assertionOf([] { display->gateWnd->grid->itemState(display->gateWnd->grid, 8); }), "0");
  EXPECT_EQ(disptest::assertionOf([] { display->traceSetupWnd->grid->itemState(display->traceSetupWnd->grid, 5); }),
            "0");
  // TearDown does not reset these parameters, so leaving them set would carry channel B and its
  // sensor mode into later tests.
  writeEnum(IST_sense_sensorMode, 1, 0);
  writeEnum(IST_inputSettingsChannel, 0, 0);
}

TEST_F(SelectionWindowsTest, PresetNames) {
  presetWnd* p = display->presetWnd;
  EXPECT_STREQ(p->getPresetName(p, 0), " DEFAULT ");
  EXPECT_STREQ(p->getPresetName(p, 13), " TD-SCDMA ");
  EXPECT_STREQ(p->getPresetName(p, 22), " LTE ");
  EXPECT_STREQ(p->getPresetName(p, 23), "");
  // The name lookup accepts one number more than itemState does: 23 yields an empty name here but
  // asserts there, and 24 is the first number refused.
  EXPECT_EQ(disptest::assertionOf([p] { p->getPresetName(p, 24); }), "item < P_NUMBER_OF_ITEMS");
}

TEST_F(SelectionWindowsTest, AMathExpressionSetsTheWindowsFeed) {
  struct Case {
    int32_t function;
    int32_t feedFunction, combination;
    uint8_t combinedMark;
  } cases[] = {{1, 0, 2, 0}, {3, 1, 2, 1}, {9, 1, 2, 1}, {6, 1, 3, 1}, {11, 1, 3, 1}, {0, 0, 3, 0}};
  // The mark follows the feed function and not the combination: functions 6 and 0 both give
  // combination 3, but the mark is set for 6 and clear for 0.
  measSelectWnd* m = display->measSelectWnd;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->combinedFeed, 1) << "combined at creation";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    writeEnum(IST_function, 2, c.function);
    displayPort_measSelectUpdateFeed(2);
    EXPECT_EQ(readEnum(IST_feedFunction, 2), c.feedFunction);
    EXPECT_EQ(readEnum(IST_feedCombination, 2), c.combination);
    EXPECT_EQ(m->combinedFeed, c.combinedMark);
  }
  // The placeholders and unknown codes have no feed: it stays as it was.
  writeEnum(IST_function, 2, 10);
  // Code 10 leaves feed function 1, combination 3 and a set mark. The loop above ended on 0, 3, 0,
  // so the values expected after the placeholders can only come from this call.
  displayPort_measSelectUpdateFeed(2);
  for (int32_t placeholder : {2, 7, 12}) {
    SCOPED_TRACE(placeholder);
    writeEnum(IST_function, 2, placeholder);
    displayPort_measSelectUpdateFeed(2);
    EXPECT_EQ(readEnum(IST_feedFunction, 2), 1);
    EXPECT_EQ(readEnum(IST_feedCombination, 2), 3);
    EXPECT_EQ(m->combinedFeed, 1);
  }
  EXPECT_EQ(readEnum(IST_feedFunction, 0), 0) << "other windows untouched";
  // Window 2 gets its function and feed back by hand, as the fixture leaves parameters alone.
  writeEnum(IST_function, 2, 0);
  writeEnum(IST_feedFunction, 2, 0);
  writeEnum(IST_feedCombination, 2, 2);
}

TEST_F(SelectionWindowsTest, ShowingAWindowCoversTheMeasurementWindowsAndHidingBringsThemBack) {
  const lcdprobe::Box screen{0, 0, 320, 240};
  // Built hidden at start-up.
  for (INT16 w : {display->measSelectWnd->window, display->inputSettingsWnd->window, display->gateWnd->window,
                  display->presetWnd->window, display->traceSetupWnd->window})
    EXPECT_FALSE(visible(w));
  gateWnd* g = display->gateWnd;
  // The second argument is the channel, 1 for B. The flags and the owner change within the call,
  // while the glass follows in the task's next cycles.
  g->show(g, 1);
  EXPECT_EQ(g->visible, 1);
  EXPECT_EQ(fpWindows->measWindowsShown, 0);
  EXPECT_EQ(display->fullScreenOwner, static_cast<uint16_t>(g->window));
  lcdprobe::Frame f = glass();
  EXPECT_TRUE(lcdprobe::shows(f, screen, "Channel B Gates", 2, 1));
  EXPECT_TRUE(lcdprobe::shows(f, screen, "Gate4 Start:", 2, 1));
  // Showing an open window again switches its channel in place; the old title must be gone from
  // the glass, not just overdrawn elsewhere.
  g->show(g, 0);
  f = glass();
  EXPECT_TRUE(lcdprobe::shows(f, screen, "Channel A Gates", 2, 1));
  EXPECT_FALSE(lcdprobe::shows(f, screen, "Channel B Gates", 2, 1));
  g->hide(g);
  EXPECT_EQ(g->visible, 0);
  EXPECT_EQ(fpWindows->measWindowsShown, 1);
  EXPECT_FALSE(visible(g->window));
  f = glass();
  EXPECT_FALSE(lcdprobe::shows(f, screen, "Gate4 Start:", 2, 1));

  // The preset window keeps the owner it finds and always opens on DEFAULT.
  presetWnd* p = display->presetWnd;
  // Moves the cursor away from DEFAULT first, so that finding item 0 after show proves the reset.
  at(p->grid, 5, 1);
  p->show(p);
  EXPECT_EQ(p->grid->getCurrentItem(p->grid), 0);
  EXPECT_EQ(p->grid->cursorRow, 0);
  EXPECT_EQ(fpWindows->measWindowsShown, 0);
  // Hiding the gate window left the owner at 0 and the preset window does not enter itself, unlike
  // the gate window above.
  EXPECT_EQ(display->fullScreenOwner, 0);
  f = glass();
  EXPECT_TRUE(lcdprobe::shows(f, screen, "Please select Preset type", 2, 1));
  EXPECT_TRUE(lcdprobe::shows(f, screen, "HiperLan2", 2, 1));
  p->hide(p, 0);
  EXPECT_EQ(fpWindows->measWindowsShown, 0) << "no restore asked";
  EXPECT_FALSE(visible(p->window));
  // The second argument of hide decides whether the measurement windows return. After hide(p, 0)
  // they are still down, so this round with 1 shows that it is the argument that restores them.
  p->show(p);
  p->hide(p, 1);
  EXPECT_EQ(fpWindows->measWindowsShown, 1);

  inputSettingsWnd* in = display->inputSettingsWnd;
  in->show(in);
  f = glass();
  EXPECT_TRUE(lcdprobe::shows(f, screen, "Step Detect:", 2, 1));
  EXPECT_TRUE(lcdprobe::shows(f, screen, "Duty Cycle:", 2, 1));
  // Item 4 is the second cell of row 3, as in the cursor table; tag 0 stands for no label.
  EXPECT_EQ(in->labels[4], 0) << "second-column items have no label";
  in->hide(in);
  EXPECT_EQ(fpWindows->measWindowsShown, 1);
}

}  // namespace
