// The table editor pages of the cal-factor and offset tables and the error-list page, read off the
// texts and looks the pages hold (channel objects without tasks; the front-panel engine and the
// hidden edit menu are fakes that record their calls).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "framework/logging.h"
#include "framework/rlock.h"
#include "framework/semeval/semeval.h"
#include "framework/status/shr.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/tests/assert_capture.h"
#include "src/meas/cftables.h"
#include "src/meas/error_list.h"
#include "src/meas/fdotables.h"
#include "src/meas/istate_access.h"
#include "src/meas/table_pages.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/tests/objects_env.h"
#include "src/meas/tests/user_tables_env.h"
#include "src/meas/usertable_editor.h"
#include "src/utils/tests/log_capture.h"

// The hidden edit menus, as the display hands out the front-panel description's.
static Fp2_MenuData hiddenCfMenu{};
// Both menus stay empty: the tests use just their addresses, which recordKeyAction compares to
// tell which table's menu was activated.
static Fp2_MenuData hiddenFdoMenu{};

namespace {

namespace tp = tablepages;
using usertable::KEY_DOWN;
using usertable::KEY_LEFT;
using usertable::KEY_RIGHT;
using usertable::KEY_UP;

// Log shared by the three recorders below. SetUp clears it, and tests clear it again before a step
// whose calls they compare exactly.
std::vector<std::string> fpCalls;

uint8_t recordServiceBits(Fp2_Handle*, uint8_t bits) {
  fpCalls.push_back("pending " + std::to_string(bits));
  return 0;
}
HapCode recordService(Fp2_Handle*) {
  fpCalls.push_back("service");
  return hap_OK;
}
// Logs the key position and the menu, so "activate 2 cf" means position 2 on the cal-factor menu.
// A menu that is neither of the two shows up as "?".
HapCode recordKeyAction(Fp2_MenuHandle*, int16_t position, Fp2_MenuPtr menu) {
  fpCalls.push_back(std::string("activate ") + std::to_string(position) +
                    (menu == &hiddenCfMenu ? " cf" : (menu == &hiddenFdoMenu ? " fdo" : " ?")));
  return hap_OK;
}

std::string textOf(int e) { return tp::text(e); }

// Gives each test fresh table objects and a fake front panel by swapping the program's global
// pointers, then puts the old pointers back. Tests drive the tables through cursor and entry calls
// and read the result from the pages, the records or fpCalls.
class TableEditor : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { userTablesEnvironment(); }
  void SetUp() override {
    displayDouble.hiddenTableMenu[0] = &hiddenCfMenu;
    displayDouble.hiddenTableMenu[1] = &hiddenFdoMenu;
    // The saved file is wiped before the tables are constructed, because a new table object loads
    // its contents from it.
    wipeSave();
    takeErrors();
    resetChannelTableStates();
    tp::tablePages_reset();
    cf = new CfTable;
    fdo = new FdoTable;
    // The old pointers are kept before they are overwritten, so that TearDown can restore them.
    savedCf = cfTable;
    savedFdo = fdoTable;
    cfTable = cf;
    fdoTable = fdo;
    savedFp = fp2Handle;
    savedMenu = menuHandle;
    fakeFp = Fp2_Handle{};
    fakeFp.setServiceBits = recordServiceBits;
    fakeFp.service = recordService;
    fakeMenu = Fp2_MenuHandle{};
    fakeMenu.runKeyAction = recordKeyAction;
    fp2Handle = &fakeFp;
    menuHandle = &fakeMenu;
    // Cleared last, so that calls made while setting up don't count in a test's expected list.
    fpCalls.clear();
  }
  // The globals get their old values back before the two tables are deleted, so they never point
  // at freed objects. The sensor detection is reset on each channel as well, since the channel
  // objects outlive the test.
  void TearDown() override {
    fp2Handle = savedFp;
    menuHandle = savedMenu;
    cfTable = savedCf;
    fdoTable = savedFdo;
    delete cf;
    delete fdo;
    for (Channel* c : channels) c->sensorRecord->setDetection(c->sensorRecord, SENSOR_KIND_NONE, SENSOR_NONE, 0);
  }
  // Cal-factor table t with the given points (kHz) and cal factors (0.1 % units, the reference
  // first).
  void fillCf(unsigned short t, std::vector<double> kHz, std::vector<double> units) {
    // The store takes Hz and ratios, so 300 kHz goes in as 300000 and 985 units as 0.985. The
    // units list is normally one longer than the frequencies, because its first value is the
    // reference.
    std::vector<double> hz, ratios;
    for (double k : kHz) hz.push_back(k * 1000.0);
    for (double u : units) ratios.push_back(u / 1000.0);
    cf->select(t);
    cf->clearTable(t);
    cf->newFrequencies(hz.data(), static_cast<unsigned short>(hz.size()));
    cf->newCfs(ratios.data(), static_cast<unsigned short>(ratios.size()));
    // Moves the selection off t, so that later steps have to reach the table through the
    // highlighted row.
    cf->select(99);
  }
  // Table t's points editor open with the cursor on its name field.
  void openCf(unsigned short t) {
    cf->editCalTables();
    // The cursor is set directly instead of by key presses, so the top row has to be set with it
    // to keep the table in view: table 12 gives top 10 and lands on row 2.
    cf->highlightedTable = static_cast<int8_t>(t);
    cf->listTop = static_cast<int8_t>(t < 10 ? 0 : 10);
    cf->editCalValues();
  }
  // Puts the number where the Done methods pick it up. It carries no unit: 26.5 becomes 26.5 GHz
  // or 26.5 MHz by the unit key passed to the Done call.
  void enterFreq(double value) { writeState<double>(IST_editTableFreq, 0, nox_F64, value); }
  // The value is a ratio, so 0.95 is stored as 950 units.
  void enterValue(double value) { writeState<double>(IST_editTableCf, 0, nox_F64, value); }
  static uint32_t freqOf(const CfTable* s, int t, int p) { return s->record(static_cast<unsigned short>(t))->points[p].freqKHz; }

  CfTable* cf = nullptr;
  FdoTable* fdo = nullptr;
  CfTable* savedCf = nullptr;
  FdoTable* savedFdo = nullptr;
  Fp2_Handle* savedFp = nullptr;
  Fp2_MenuHandle* savedMenu = nullptr;
  Fp2_Handle fakeFp{};
  Fp2_MenuHandle fakeMenu{};
};

// ---- tables list ----

TEST_F(TableEditor, CalFactorListScrollsByFiveRowsAroundTheCursor) {
  cf->editCalTables();
  EXPECT_EQ(tp::currentPage(), tp::tableListPage);
  EXPECT_TRUE(tp::shown(tp::tableListPage));
  EXPECT_EQ(textOf(tp::tableNumber(0)), "0");
  EXPECT_EQ(textOf(tp::tableNameCol(0)), " DEFAULT ");
  EXPECT_TRUE(tp::inverted(tp::tableNameCol(0)));

  for (int i = 0; i < 9; ++i) cf->moveEditCalCursor(KEY_DOWN);
  EXPECT_EQ(cf->listTop, 0);
  EXPECT_TRUE(tp::inverted(tp::tableNameCol(9)));
  EXPECT_FALSE(tp::inverted(tp::tableNameCol(8)));

  fpCalls.clear();
  // Ten rows from top 0 end at table 9, so this step scrolls the view by five: top 5, with table
  // 10 on row 5.
  cf->moveEditCalCursor(KEY_DOWN);   // from table 9
  EXPECT_EQ(cf->highlightedTable, 10);
  EXPECT_EQ(cf->listTop, 5);
  for (int row = 0; row < 10; ++row) EXPECT_EQ(textOf(tp::tableNumber(row)), std::to_string(5 + row));
  EXPECT_EQ(textOf(tp::tableNameCol(0)), " T3305A ");
  EXPECT_TRUE(tp::inverted(tp::tableNameCol(5)));   // table 10
  for (int row = 0; row < 10; ++row)
    EXPECT_EQ(tp::inverted(tp::tableNameCol(row)), row == 5) << row;
  // The scroll and redraw lead to a single service request, not one for each row.
  EXPECT_EQ(fpCalls, (std::vector<std::string>{"pending 127", "service"}));

  for (int i = 0; i < 5; ++i) cf->moveEditCalCursor(KEY_UP);   // to table 5, the first shown
  EXPECT_EQ(cf->listTop, 5);
  // Table 4 lies above the view of 5 to 14, so the top goes back by five to 0 and the cursor is on
  // row 4.
  cf->moveEditCalCursor(KEY_UP);
  EXPECT_EQ(cf->highlightedTable, 4);
  EXPECT_EQ(cf->listTop, 0);
  EXPECT_EQ(textOf(tp::tableNumber(0)), "0");
  EXPECT_TRUE(tp::inverted(tp::tableNameCol(4)));

  // The last view holds tables 10 to 19; the cursor stops at 19 and at 0.
  for (int i = 0; i < 30; ++i) cf->moveEditCalCursor(KEY_DOWN);
  EXPECT_EQ(cf->highlightedTable, 19);
  EXPECT_EQ(cf->listTop, 10);
  EXPECT_EQ(textOf(tp::tableNumber(9)), "19");
  for (int i = 0; i < 30; ++i) cf->moveEditCalCursor(KEY_UP);
  EXPECT_EQ(cf->highlightedTable, 0);
  EXPECT_EQ(cf->listTop, 0);
}

TEST_F(TableEditor, ListRowsShowCountsAndChannelStates) {
  // The on/off flags are set before the list is opened, because the rows take their state text
  // from them when drawn. Table 2 is on for both channels and must read "A,B".
  writeBool(IST_cf_tableOnOffChA, 1, true);
  writeBool(IST_cf_tableOnOffChA, 2, true);
  writeBool(IST_cf_tableOnOffChB, 2, true);
  writeBool(IST_cf_tableOnOffChB, 3, true);
  cf->editCalTables();
  EXPECT_EQ(textOf(tp::tableState(0)), "off");
  EXPECT_EQ(textOf(tp::tableState(1)), "A");
  EXPECT_EQ(textOf(tp::tableState(2)), "A,B");
  EXPECT_EQ(textOf(tp::tableState(3)), "B");
  EXPECT_EQ(textOf(tp::tablePoints(0)), "2");
  EXPECT_EQ(textOf(tp::tablePoints(9)), "54");
  EXPECT_EQ(textOf(tp::tablePoints(5)), std::to_string(cf->getSize(5)));

  // The cal-factor list is closed first, since both table kinds draw on the same list page.
  cf->allDone();
  writeBool(IST_fdo_tableOnOffChB, 4, true);
  fdo->edit();
  EXPECT_EQ(textOf(tp::tableNumber(0)), "A");
  EXPECT_EQ(textOf(tp::tableNumber(9)), "J");
  EXPECT_EQ(textOf(tp::tableState(4)), "B");
  EXPECT_EQ(textOf(tp::tablePoints(0)), "0");
  // There are ten offset tables, lettered A to J, and they fit the ten rows. Twenty steps
  // therefore stop at table 9 without scrolling.
  for (int i = 0; i < 20; ++i) fdo->moveTableCursor(KEY_DOWN);
  EXPECT_EQ(fdo->highlightedTable, 9);
  EXPECT_EQ(fdo->listTop, 0);
  EXPECT_TRUE(tp::inverted(tp::tableNameCol(9)));
}

// ---- points editor ----

TEST_F(TableEditor, CellFormats) {
  // Three frequencies, the reference and one point cal factor: the other points have none yet.
  fillCf(12, {300, 50000, 2450000}, {1000, 985});
  openCf(12);
  EXPECT_EQ(tp::currentPage(), tp::tableEditPage);
  EXPECT_FALSE(tp::shown(tp::tableListPage));
  EXPECT_TRUE(tp::shown(tp::refField));
  EXPECT_EQ(textOf(tp::freqHeader), " Freq                  Cal Fac");
  // Value 985 belongs to point 0, since 1000 is the reference. Points with a frequency but no cal
  // factor show "--", and rows past the last point hold a single blank.
  const char* rows[][2] = {{" 300kHz ", " 98.5% "}, {" 50.000MHz ", " -- "}, {" 2.450GHz ", " -- "},
                           {" ", " "}, {" ", " "}, {" ", " "}, {" ", " "}, {" ", " "}};
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(textOf(tp::freqCol(r)), rows[r][0]) << r;
    EXPECT_EQ(textOf(tp::cfCol(r)), rows[r][1]) << r;
    EXPECT_FALSE(tp::inverted(tp::freqCol(r)));
  }
  EXPECT_EQ(textOf(tp::tableRefCf), " 100.0% ");
  EXPECT_EQ(textOf(tp::tableName), " CUSTOM_2 ");
  EXPECT_TRUE(tp::inverted(tp::tableName));

  char text[16];
  // Frequency 0 stands for no entry. The unit changes at 1000 kHz, so 999 stays in kHz and 1000
  // becomes 1.000MHz.
  usertable::frequencyText(0, text, sizeof text);
  EXPECT_STREQ(text, "--");
  usertable::frequencyText(999, text, sizeof text);
  EXPECT_STREQ(text, "999kHz");
  usertable::frequencyText(1000, text, sizeof text);
  EXPECT_STREQ(text, "1.000MHz");
  usertable::valueText(1234, text, sizeof text);
  EXPECT_STREQ(text, "123.4%");

  fdo->editValues();
  EXPECT_FALSE(tp::shown(tp::refField));
  EXPECT_EQ(textOf(tp::freqHeader), " Freq                  Offset");
  // An offset table has no reference field, so its name field sits at -1, directly above point 0.
  // In a cal-factor table the name is at -2 and the reference at -1.
  EXPECT_EQ(fdo->pointsCursor, -1);
}

TEST_F(TableEditor, PointsCursorWalksTheFieldsAndScrollsByFour) {
  std::vector<double> kHz, units{1000};
  // Point i lies at i + 1 MHz with 900 + i units, so a row's text tells which point it shows.
  for (int i = 0; i < 20; ++i) kHz.push_back(1000.0 * (i + 1)), units.push_back(900 + i);
  fillCf(13, kHz, units);
  openCf(13);
  // cf_changeType gives the kind of field under the cursor: 2 for the name, 3 for the reference, 0
  // for a frequency and 1 for a cal factor.
  EXPECT_EQ(cf->cf_changeType(), 2);
  cf->moveCfCursor(KEY_RIGHT);   // no columns on the name field
  EXPECT_EQ(cf->editColumn, 0);
  cf->moveCfCursor(KEY_DOWN);
  EXPECT_EQ(cf->cf_changeType(), 3);
  EXPECT_TRUE(tp::inverted(tp::tableRefCf));
  EXPECT_FALSE(tp::inverted(tp::tableName));
  cf->moveCfCursor(KEY_DOWN);
  EXPECT_EQ(cf->pointsCursor, 0);
  EXPECT_EQ(cf->cf_changeType(), 0);
  EXPECT_TRUE(tp::inverted(tp::freqCol(0)));
  cf->moveCfCursor(KEY_RIGHT);
  EXPECT_EQ(cf->cf_changeType(), 1);
  EXPECT_TRUE(tp::inverted(tp::cfCol(0)));
  EXPECT_FALSE(tp::inverted(tp::freqCol(0)));
  cf->moveCfCursor(KEY_LEFT);
  EXPECT_TRUE(tp::inverted(tp::freqCol(0)));

  for (int i = 0; i < 8; ++i) cf->moveCfCursor(KEY_DOWN);   // to point 8, below the last shown row
  EXPECT_EQ(cf->pointsCursor, 8);
  // Eight rows from top 0 end at point 7, so point 8 moves the top by four. Row 0 then shows point
  // 4, at 5 MHz, and the cursor is on row 4.
  EXPECT_EQ(cf->pointsTop, 4);
  EXPECT_EQ(textOf(tp::freqCol(0)), " 5.000MHz ");
  EXPECT_TRUE(tp::inverted(tp::freqCol(4)));
  for (int i = 0; i < 20; ++i) cf->moveCfCursor(KEY_DOWN);
  EXPECT_EQ(cf->pointsCursor, 19);
  // The top moves to 8 on reaching point 12 and to 12 on reaching point 16. That view ends at
  // point 19, the last one, where the cursor stops.
  EXPECT_EQ(cf->pointsTop, 12);
  EXPECT_EQ(textOf(tp::freqCol(7)), " 20.000MHz ");
  EXPECT_TRUE(tp::inverted(tp::freqCol(7)));
  for (int i = 0; i < 8; ++i) cf->moveCfCursor(KEY_UP);   // to point 11, above the first shown
  EXPECT_EQ(cf->pointsCursor, 11);
  // Point 11 is just above the view of 12 to 19, so the top drops by four to 8, which puts the
  // cursor on row 3.
  EXPECT_EQ(cf->pointsTop, 8);
  EXPECT_TRUE(tp::inverted(tp::freqCol(3)));
  for (int i = 0; i < 30; ++i) cf->moveCfCursor(KEY_UP);
  EXPECT_EQ(cf->pointsCursor, -2);
  EXPECT_EQ(cf->pointsTop, 0);
  EXPECT_TRUE(tp::inverted(tp::tableName));

  // An empty table: down from the name still reaches the reference field, and no further.
  fillCf(14, {}, {});
  openCf(14);
  // The name is at -2 and the reference at -1. With no point 0 to go to, the second and third
  // steps leave the cursor where it is.
  for (int i = 0; i < 3; ++i) cf->moveCfCursor(KEY_DOWN);
  EXPECT_EQ(cf->pointsCursor, -1);
}

TEST_F(TableEditor, FieldActivateStartsEntryOnTheHiddenMenu) {
  fillCf(12, {300, 50000}, {1000, 985, 990});
  openCf(12);
  cf->fieldActivate();   // name field: nothing
  cf->moveCfCursor(KEY_DOWN);
  cf->fieldActivate();
  cf->moveCfCursor(KEY_DOWN);
  cf->fieldActivate();
  cf->moveCfCursor(KEY_RIGHT);
  cf->fieldActivate();
  // Reference and cal factor both use position 2, and a frequency uses position 1. The name field
  // adds nothing to the list.
  EXPECT_EQ(fpCalls, (std::vector<std::string>{"activate 2 cf", "activate 1 cf", "activate 2 cf"}));

  fpCalls.clear();
  fdo->editValues();
  // The cursor opens on the name field, which has code 2 here too and starts no entry.
  fdo->fieldActivate();
  EXPECT_TRUE(fpCalls.empty());
  EXPECT_EQ(fdo->cursorPosition_q(), 2);

  // A field code outside the set is an assertion, and nothing starts.
  cf->editColumn = 7;
  EXPECT_EQ(disptest::assertionOf([this] { cf->fieldActivate(); }), "0");
  EXPECT_TRUE(fpCalls.empty());
}

// ---- entries ----

TEST_F(TableEditor, FrequencyEntriesConvertWithTheUnitKey) {
  struct Row {
    double value;
    const char* unit;
    uint32_t kHz;
  };
  // Results are held to 1 to 4294967295 kHz: zero, negative and tiny entries give 1, and 1e12 GHz
  // gives the maximum. A null unit counts as GHz, so 1.5 becomes 1500000 kHz.
  const Row rows[] = {
      {0, "GHz", 1},          {26.5, "GHz", 26500000}, {26.5, "MHz", 26500},       {300, "kHz", 300},
      {-5, "MHz", 1},         {1e12, "GHz", 4294967295u}, {0.0004, "kHz", 1},       {1.5, nullptr, 1500000},
  };
  for (const Row& r : rows) EXPECT_EQ(usertable::entryToKHz(r.value, r.unit), r.kHz) << r.value << " " << (r.unit ? r.unit : "null");
  // Ratios are multiplied by 1000 and held to 16 bits: 0.985 gives 985, 70.0 would give 70000 and
  // stops at 65535, and a negative ratio gives 0.
  EXPECT_EQ(usertable::entryToUnits(0.985), 985);
  EXPECT_EQ(usertable::entryToUnits(70.0), 65535);
  EXPECT_EQ(usertable::entryToUnits(-1.0), 0);
}

TEST_F(TableEditor, EditingAFrequencyStoresItSortedAndRefusesDuplicates) {
  fillCf(12, {300, 50000, 2450000}, {1000, 990, 980, 970});
  openCf(12);
  cf->moveCfCursor(KEY_DOWN);
  cf->moveCfCursor(KEY_DOWN);   // point 0
  cf->editTableFreq();
  // Opening the entry loads the point's present frequency in a unit that depends on its size: 300
  // kHz appears as 0.3 in MHz, while 26500000 kHz appears further down as 26.5 in GHz.
  EXPECT_DOUBLE_EQ(readState<double>(IST_editTableFreq, 0, nox_F64, 0), 0.3);   // MHz
  char ghz[] = "GHz", mhz[] = "MHz";

  enterFreq(50);
  // True means refused: 50 MHz is 50000 kHz, which point 1 already has, so point 0 keeps its 300
  // kHz.
  EXPECT_TRUE(cf->editTableFreqDone(mhz));   // point 1's
  EXPECT_EQ(freqOf(cf, 12, 0), 300u);

  // The new frequency is the highest, so the edited point moves from index 0 to 2, the other two
  // move down by one, and the cursor follows the edited point.
  enterFreq(26.5);
  EXPECT_FALSE(cf->editTableFreqDone(ghz));
  EXPECT_EQ(freqOf(cf, 12, 0), 50000u);
  EXPECT_EQ(freqOf(cf, 12, 1), 2450000u);
  EXPECT_EQ(freqOf(cf, 12, 2), 26500000u);
  EXPECT_EQ(cf->record(12)->points[2].value, 990);   // the cal factor went with it
  EXPECT_EQ(cf->pointsCursor, 2);

  // A new store reads the change back from the file.
  CfTable reread;
  EXPECT_EQ(reread.record(12)->points[2].freqKHz, 26500000u);

  cf->editTableFreq();
  EXPECT_DOUBLE_EQ(readState<double>(IST_editTableFreq, 0, nox_F64, 0), 26.5);   // GHz
  // Zero is raised to 1 kHz, which is below the other points. The point sorts back to index 0 and
  // takes the cursor with it.
  enterFreq(0);
  EXPECT_FALSE(cf->editTableFreqDone(ghz));
  EXPECT_EQ(freqOf(cf, 12, 0), 1u);
  EXPECT_EQ(cf->pointsCursor, 0);
}

TEST_F(TableEditor, CalFactorEntriesGoToThePointOrTheReference) {
  fillCf(12, {300, 50000}, {1000, 990, 980});
  // Channel A is set to use table 12 at 300 kHz, the frequency of point 0, so that edits to the
  // reference and to that point must reach its live correction values. Channel B doesn't use the
  // table and keeps 1.0.
  writeState<uint16_t>(IST_sense_corr_cset_sel, CHANNEL_A, nox_U16, 12);
  writeBool(IST_sense_corr_cset_state, CHANNEL_A, true);
  writeState<int32_t>(IST_meas_freq, CHANNEL_A, nox_I32, 300);
  openCf(12);
  cf->moveCfCursor(KEY_DOWN);   // reference
  // The argument is the field code: 3 edits the reference and 1 the cal factor of the point under
  // the cursor.
  cf->editTableCf(3);
  EXPECT_DOUBLE_EQ(readState<double>(IST_editTableCf, 0, nox_F64, 0), 1.0);
  enterValue(0.95);
  cf->editTableCfDone(3);
  EXPECT_EQ(cf->record(12)->refCalFactor, 950);
  EXPECT_NEAR(readState<double>(IST_cal_rcf, CHANNEL_A, nox_F64, 0), 0.95, 1e-9);
  EXPECT_DOUBLE_EQ(readState<double>(IST_cal_rcf, CHANNEL_B, nox_F64, 0), 1.0);

  cf->moveCfCursor(KEY_DOWN);   // point 0
  cf->editTableCf(1);
  EXPECT_DOUBLE_EQ(readState<double>(IST_editTableCf, 0, nox_F64, 0), 0.99);
  enterValue(1.2);
  cf->editTableCfDone(1);
  EXPECT_EQ(cf->record(12)->points[0].value, 1200);
  // Point 0 lies exactly at the measured frequency, so its new factor of 1.2 applies without
  // interpolation. The tolerance allows for the conversion through whole units.
  EXPECT_NEAR(readState<double>(IST_sense_corr_gain1_mag, CHANNEL_A, nox_F64, 0), 1.2, 1e-9);
  enterValue(80.0);   // beyond 65.535
  cf->editTableCfDone(1);
  EXPECT_EQ(cf->record(12)->points[0].value, 65535);
}

TEST_F(TableEditor, InsertingRefusesDuplicatesAndAFullTable) {
  fillCf(12, {300, 50000}, {1000, 990, 980});
  openCf(12);
  char mhz[] = "MHz";
  cf->insertTableFreq();   // on the name field
  EXPECT_DOUBLE_EQ(readState<double>(IST_editTableFreq, 0, nox_F64, 0), 50.0);
  // The 50 MHz loaded by insertTableFreq is already in the table, so the insertion is refused and
  // the slot after the last point stays 0.
  EXPECT_TRUE(cf->insertTableFreqDone(mhz));
  EXPECT_EQ(cf->getSize(12), 2);
  EXPECT_EQ(freqOf(cf, 12, 2), 0u);

  // Insertion takes two steps: the frequency is accepted first, and the cal factor's Done call
  // then completes the point. 10 MHz sorts between 300 kHz and 50 MHz, so it lands at index 1 with
  // the cursor on it.
  enterFreq(10);
  EXPECT_FALSE(cf->insertTableFreqDone(mhz));
  cf->insertTableCf();
  enterValue(0.97);
  cf->insertTableCfDone();
  EXPECT_EQ(cf->getNumFrequencies(12), 3);
  // The reference counts as a cal factor, so a complete table has one more of these than it has
  // frequencies.
  EXPECT_EQ(cf->getNumCfs(12), 4);
  EXPECT_EQ(freqOf(cf, 12, 1), 10000u);
  EXPECT_EQ(cf->record(12)->points[1].value, 970);
  EXPECT_EQ(cf->pointsCursor, 1);

  std::vector<double> kHz, units{1000};
  // Eighty points from 100 to 179 kHz fill the table.
  for (int i = 0; i < 80; ++i) kHz.push_back(100.0 + i), units.push_back(1000);
  fillCf(15, kHz, units);
  openCf(15);
  // A copy by value, so the whole record can be compared byte for byte after the refused
  // insertion.
  const CfTableRecord before = *cf->record(15);
  // 1 MHz is not a duplicate, so the frequency step accepts it. The full table is noticed when the
  // cal factor is entered.
  enterFreq(1);
  EXPECT_FALSE(cf->insertTableFreqDone(mhz));
  const int level = GetC1PrintfLogThresholdLevel();
  // The threshold is set so that the capture sees the error line, and the former level is put back
  // afterwards because it is global.
  SetC1PrintfLogThresholdLevel(2);
  {
    TestLogCapture log;
    cf->insertTableCfDone();
    EXPECT_TRUE(log.has("<error> Table full"));
  }
  SetC1PrintfLogThresholdLevel(level);
  EXPECT_EQ(std::memcmp(&before, cf->record(15), sizeof before), 0);
}

TEST_F(TableEditor, TheFirstPointOfAnEmptyCalFactorTableMakesItComplete) {
  fillCf(12, {}, {});
  openCf(12);
  char ghz[] = "GHz";
  enterFreq(1);
  EXPECT_FALSE(cf->insertTableFreqDone(ghz));
  // No value is entered between these two calls, so the point takes the preset of 1000 units.
  cf->insertTableCf();
  cf->insertTableCfDone();
  EXPECT_EQ(cf->getNumFrequencies(12), 1);
  // The empty table had no reference either. The insertion supplies it along with the point's
  // factor, giving two cal factors for one frequency, which listsEqual accepts as complete.
  EXPECT_EQ(cf->getNumCfs(12), 2);
  EXPECT_TRUE(cf->listsEqual(12));
  EXPECT_EQ(freqOf(cf, 12, 0), 1000000u);
  EXPECT_EQ(cf->record(12)->points[0].value, 1000);
  cf->drawCfScreen();
  EXPECT_EQ(textOf(tp::freqCol(0)), " 1.000GHz ");
  EXPECT_EQ(textOf(tp::cfCol(0)), " 100.0% ");
}

TEST_F(TableEditor, OffsetTableEditsInsertAndDelete) {
  fdo->edit();
  fdo->highlightedTable = 3;
  fdo->editValues();
  char mhz[] = "MHz";
  // The points go in out of order, so the store has to sort them. Each offset is the frequency in
  // MHz divided by 1000: 900 MHz gets 0.9, stored as 900 units.
  for (double f : {900.0, 100.0, 500.0}) {
    enterFreq(f);
    EXPECT_FALSE(fdo->insertTableFreqDone(mhz));
    enterValue(f / 1000.0);
    fdo->insertTableOffsetDone();
  }
  EXPECT_EQ(fdo->getSize(3), 3);
  EXPECT_TRUE(fdo->listsEqual(3));
  const uint32_t want[] = {100000, 500000, 900000};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(fdo->record(3)->points[i].freqKHz, want[i]);
    EXPECT_EQ(fdo->record(3)->points[i].value, want[i] / 1000);
  }
  EXPECT_EQ(fdo->pointsCursor, 1);   // the last inserted, 500 MHz
  fdo->moveTablePointsCursor(KEY_RIGHT);
  EXPECT_EQ(fdo->cursorPosition_q(), 1);
  fdo->fieldActivate();
  EXPECT_EQ(fpCalls.back(), "activate 2 fdo");
  enterValue(1.1);
  fdo->editTableOffsetDone();
  EXPECT_EQ(fdo->record(3)->points[1].value, 1100);

  // Removes point 1, the 500 MHz one. The 900 MHz point moves down to index 1 and the cursor stays
  // there.
  fdo->deleteTableEntry();
  EXPECT_EQ(fdo->getSize(3), 2);
  EXPECT_EQ(fdo->record(3)->points[1].freqKHz, 900000u);
  fdo->deleteTableEntry();   // the last point: the cursor moves back one
  EXPECT_EQ(fdo->pointsCursor, 0);
  fdo->deleteTableEntry();
  EXPECT_EQ(fdo->getSize(3), 0);
  // With no points left the cursor falls back to -1, the name field of an offset table.
  EXPECT_EQ(fdo->pointsCursor, -1);
}

TEST_F(TableEditor, NamesAreRenamedUnlessAnotherTableHasTheName) {
  cf->editCalTables();
  cf->moveEditCalCursor(KEY_DOWN);   // table 1, "T3301A"
  cf->editCalValues();
  cf->editTableName();
  // Starting the edit loads the present name, so the entry begins with "T3301A".
  char name[16] = {};
  istateHandle->lockedGet(istateHandle, IST_editTableName, name, 0, nox_STRING);
  EXPECT_STREQ(name, "T3301A");
  char taken[] = "T3302A";
  istateHandle->lockedSet(istateHandle, IST_editTableName, taken, 0, nox_STRING);
  // True means refused: another table already has "T3302A", so table 1 keeps its name.
  EXPECT_TRUE(cf->editTableNameDone());
  unsigned char got[16];
  cf->getName(1, got);
  EXPECT_STREQ(reinterpret_cast<char*>(got), "T3301A");
  char fresh[] = "MYHORN";
  istateHandle->lockedSet(istateHandle, IST_editTableName, fresh, 0, nox_STRING);
  EXPECT_FALSE(cf->editTableNameDone());
  cf->getName(1, got);
  EXPECT_STREQ(reinterpret_cast<char*>(got), "MYHORN");
  // The rename also reaches the table's row on the list page, which stays inverted as the
  // highlighted one.
  EXPECT_EQ(textOf(tp::tableNameCol(1)), " MYHORN ");
  EXPECT_TRUE(tp::inverted(tp::tableNameCol(1)));
}

// ---- leaving ----

TEST_F(TableEditor, BackToTheListSwitchesAnEmptiedTableOff) {
  fillCf(12, {300, 50000}, {1000, 990, 980});
  fillCf(13, {300}, {1000, 990});
  // Channel A uses table 12, channel B table 13.
  cf->highlightedTable = 12;
  writeBool(IST_cf_tableOnOffChA, 12, true);
  // tableOnOff acts on the highlighted table and its on/off flag, so both have to be set before
  // the call.
  cf->tableOnOff(CHANNEL_A);
  cf->highlightedTable = 13;
  writeBool(IST_cf_tableOnOffChB, 13, true);
  cf->tableOnOff(CHANNEL_B);
  ASSERT_TRUE(readBool(IST_sense_corr_cset_state, CHANNEL_A));

  cf->editCalTables();
  // The list opens with the cursor on table 0, so twelve steps reach table 12.
  for (int i = 0; i < 12; ++i) cf->moveEditCalCursor(KEY_DOWN);
  cf->editCalValues();
  cf->moveCfCursor(KEY_DOWN);
  cf->moveCfCursor(KEY_DOWN);
  // The two steps down went past the reference to point 0. After the first deletion the second
  // point takes index 0, so the same call removes it too.
  cf->deleteTableEntry();
  cf->deleteTableEntry();
  EXPECT_EQ(cf->getNumFrequencies(12), 0);
  EXPECT_EQ(cf->pointsCursor, -1);

  // Returning to the list is what switches the empty table off: both channel A's correction state
  // and its flag for table 12 go off, while channel B keeps the still filled table 13.
  cf->editCalTablesScreen();
  EXPECT_FALSE(readBool(IST_sense_corr_cset_state, CHANNEL_A));
  EXPECT_FALSE(readBool(IST_cf_tableOnOffChA, 12));
  EXPECT_TRUE(readBool(IST_sense_corr_cset_state, CHANNEL_B));
  EXPECT_EQ(tp::currentPage(), tp::tableListPage);
  EXPECT_TRUE(tp::shown(tp::tableListPage));
  EXPECT_FALSE(tp::shown(tp::tableEditPage));
  // The row is the table number less the top of the list, since the view has scrolled away from
  // table 0.
  EXPECT_EQ(textOf(tp::tableState(12 - cf->listTop)), "off");
  EXPECT_EQ(textOf(tp::tablePoints(12 - cf->listTop)), "0");
  EXPECT_EQ(textOf(tp::tableState(13 - cf->listTop)), "B");

  cf->allDone();
  EXPECT_FALSE(tp::shown(tp::tableListPage));
  EXPECT_FALSE(tp::inverted(tp::tableNameCol(12 - cf->listTop)));
  EXPECT_EQ(tp::currentPage(), -1);
}

TEST_F(TableEditor, AllDoneLeavesAnotherOwnersPageAlone) {
  // The error page becomes the current one. The tables' allDone calls must then leave it shown,
  // and errorListAllDone alone closes it; page -1 means that none is open.
  initErrorList();
  cf->allDone();
  fdo->allDone();
  EXPECT_EQ(tp::currentPage(), tp::errorPage);
  EXPECT_TRUE(tp::shown(tp::errorPage));
  errorListAllDone();
  EXPECT_EQ(tp::currentPage(), -1);
  EXPECT_FALSE(tp::shown(tp::errorPage));
}

// ---- error list ----

TEST(ErrorListLines, GetLineBreaksAtSpacesSemicolonsAndColons) {
  struct Row {
    const char* text;
    std::vector<std::string> lines;
  };
  // Lines hold up to 30 characters and break at the last possible place. A space is dropped, a
  // semicolon stays at the end of its line and a colon starts the next one. With no such place the
  // text is cut at 30, as after "0123" in the last row.
  const Row rows[] = {
      {"short", {"short"}},
      {"the quick brown fox jumps over the lazy dog", {"the quick brown fox jumps over", "the lazy dog"}},
      {"a;bcdefghijklmnopqrstuvwxyz0123456789", {"a;", "bcdefghijklmnopqrstuvwxyz01234", "56789"}},
      {"abcdefghij klmnopqrst:uvwxyz0123456789", {"abcdefghij klmnopqrst", ":uvwxyz0123456789"}},
      {"abcdefghijklmnopqrstuvwxyz0123456789abc", {"abcdefghijklmnopqrstuvwxyz0123", "456789abc"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    // getLine takes a non-const pointer, so it gets a writable copy with the terminating zero
    // included.
    std::vector<char> text(r.text, r.text + std::strlen(r.text) + 1);
    // Carries the read position from one getLine call to the next, so it is set to 0 once for each
    // text.
    signed char pos = 0;
    std::vector<std::string> got;
    // The limit of ten lines ends the loop even if getLine keeps returning nonzero.
    for (int i = 0; i < 10; ++i) {
      char line[64] = "";
      const int more = getLine(text.data(), &pos, line, 30);
      EXPECT_LE(std::strlen(line), 30u);
      got.push_back(line);
      if (more == 0) break;
    }
    EXPECT_EQ(got, r.lines);
  }
}

TEST_F(TableEditor, ErrorListShowsOneEntryWrappedAndClearShowsTheEmptyEntry) {
  hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, hap_storageFault, "%s",
                                    "the table file could not be written because the flash volume is full");
  initErrorList();
  EXPECT_EQ(tp::currentPage(), tp::errorPage);
  EXPECT_TRUE(tp::shown(tp::errorPage));
  std::vector<std::string> lines;
  for (int l = 0; l < 8; ++l) lines.push_back(textOf(tp::errorLine(l)));
  // rfind with start 0 can match just at the beginning, which makes it a prefix check.
  EXPECT_EQ(lines[0].rfind("-320: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].back(), ';') << lines[0];
  for (int l = 1; l < 8; ++l) EXPECT_LE(lines[l].size(), 30u) << lines[l];
  // Adding " written" to these 27 characters would give 35, over the limit of 30, so the word
  // moves to the next line.
  EXPECT_EQ(lines[1], "the table file could not be");
  EXPECT_EQ(lines[2], "written because the flash");
  EXPECT_EQ(lines[3], "volume is full");
  EXPECT_EQ(lines[4], " ");

  // Two more errors are queued, so the clear has several entries to remove and not just the one on
  // show.
  hrScpiHandle->reporter.report(&hrScpiHandle->reporter, hap_storageFault);
  hrScpiHandle->reporter.report(&hrScpiHandle->reporter, hap_storageFault);
  clearErrorList();
  EXPECT_EQ(textOf(tp::errorLine(0)).rfind("0: ", 0), 0u) << textOf(tp::errorLine(0));
  EXPECT_EQ(textOf(tp::errorLine(1)), " ");
  // Starts at -1, so the 0 expected below has to come from the read, which finds the queue empty.
  int16_t number = -1;
  char text[140];
  hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, &number, text);
  EXPECT_EQ(number, 0);
  errorListAllDone();
}

}  // namespace
