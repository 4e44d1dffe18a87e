// Table point entry from the front panel: a duplicate frequency restarts the insertion or the
// change with the keyboard locked, a full table is reported, an empty offset table is not switched.
#include "src/drivers/keyboard.h"
#include "src/fpanel/tests/fpanel_env.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/cftables.h"
#include "src/meas/fdotables.h"
#include "src/meas/table_pages.h"

namespace {
// Runs the table point entry, full-table and offset-table routines and compares the exact order of
// what they did. Replacement callbacks for menu, fields and keyboard all write short words into
// one log, so the order between the three is visible too. A test opens a table, starts an
// insertion or change, writes the typed frequency into the state, calls the routine with a unit,
// and then checks log, pop-ups and table size. The fixture points the global handles and tables at
// its own objects for the length of a test.
Fp2_MenuData recValueMenu{}, recEditMenu{};
Fp2_AFData recValueAF{}, recOnOffAF{};
}  // namespace

namespace {

const Fp2_MenuPtr valueMenu = &recValueMenu;
const Fp2_MenuPtr editMenu = &recEditMenu;
const Fp2_AFPtr valueAF = &recValueAF;
const Fp2_AFPtr onOffAF = &recOnOffAF;

std::vector<std::string> log;

HapCode openMenu(Fp2_MenuHandle*, const Fp2_MenuData* m) {
  // Any menu other than the two known ones is logged as "menu ?", so opening a wrong one fails the
  // comparison instead of passing unnoticed.
  log.push_back(m == valueMenu ? "menu value" : m == editMenu ? "menu edit" : "menu ?");
  return hap_OK;
}
HapCode pressKey(Fp2_MenuHandle*, int16_t position, int16_t) {
  log.push_back("press " + std::to_string(position));
  return hap_OK;
}
// Answers without logging, as the two service callbacks below do, so the expected sequences do not
// mention these calls.
HapCode runKeyAction(Fp2_MenuHandle*, int16_t, Fp2_MenuPtr) { return hap_OK; }
HapCode selectAF(Fp2_AFHandle*, const Fp2_AFPtr* r, uint8_t, const uint8_t*, ...) {
  log.push_back(r == &valueAF ? "open value" : "open ?");
  return hap_OK;
}
HapCode stepAF(Fp2_AFHandle*, const Fp2_AFPtr*, int16_t steps, const uint8_t*, ...) {
  log.push_back("step " + std::to_string(steps));
  return hap_OK;
}
void lockKeys(fp_Keyboard*) { log.push_back("lock"); }
void unlockKeys(fp_Keyboard*) { log.push_back("unlock"); }
void clearKeys(fp_Keyboard*) { log.push_back("discard keys"); }
uint8_t serviceBits(Fp2_Handle*, uint8_t) { return 0; }
HapCode service(Fp2_Handle*) { return hap_OK; }

class Tables : public fpt::Env {
 protected:
  void SetUp() override {
    fpt::Env::SetUp();
    resetChannelTableStates();
    tablepages::tablePages_reset();
    menu = Fp2_MenuHandle{};
    menu.openMenu = openMenu;
    menu.pressKey = pressKey;
    menu.runKeyAction = runKeyAction;
    af.fpa_selectAF = selectAF;
    af.fpa_stepAF = stepAF;
    keys.lock = lockKeys;
    keys.unlock = unlockKeys;
    keys.clearKeyFifo = clearKeys;
    displayDouble.keyboard = &keys;
    fp = Fp2_Handle{};
    fp.setServiceBits = serviceBits;
    fp.service = service;
    savedFp = fp2Handle;
    savedMenu = menuHandle;
    fp2Handle = &fp;
    menuHandle = &menu;
    savedCf = cfTable;
    savedFdo = fdoTable;
    cf = new CfTable;
    fdo = new FdoTable;
    cfTable = cf;
    fdoTable = fdo;
    log.clear();
  }
  void TearDown() override {
    // The globals are pointed back at the earlier tables before the fixture's own are deleted, so
    // they never refer to freed objects.
    cfTable = savedCf;
    fdoTable = savedFdo;
    delete cf;
    delete fdo;
    fp2Handle = savedFp;
    menuHandle = savedMenu;
    fpt::Env::TearDown();
  }
  // Cal-factor table t with points at the given MHz, opened on its name field.
  void openCf(unsigned short t, const std::vector<double>& mhz) {
    std::vector<double> hz, ratios{1.0};
    // The ratio list starts with one entry and gains one per frequency, so it ends up one longer:
    // {10, 50} gives the frequencies 1e7 and 5e7 and three ratios of 1.0.
    for (double m : mhz) hz.push_back(m * 1e6), ratios.push_back(1.0);
    cf->select(t);
    cf->clearTable(t);
    cf->newFrequencies(hz.data(), static_cast<unsigned short>(hz.size()));
    cf->newCfs(ratios.data(), static_cast<unsigned short>(ratios.size()));
    cf->select(99);
    cf->editCalTables();
    cf->highlightedTable = static_cast<int8_t>(t);
    // The list starts at 0 for tables below 10 and at 10 for the others, so table 12 is opened
    // with the list top at 10.
    cf->listTop = static_cast<int8_t>(t < 10 ? 0 : 10);
    cf->editCalValues();
    // Opening the editor is only preparation. Log and pop-ups are emptied last, so that the tests
    // see nothing but the routine under test.
    log.clear();
    fpt::popUps.clear();
  }
  static void enterFreq(double v) { writeState<double>(IST_editTableFreq, 0, nox_F64, v); }
  // The sequence expected after a duplicate. The key position restarts the interrupted action, 2
  // for an insertion and 1 for a change. Queued keys are discarded before the unlock, so presses
  // made during the message cannot act on the reopened menu.
  static std::vector<std::string> duplicateReport(int key) {
    return {"lock", "menu edit", "press " + std::to_string(key), "discard keys", "unlock"};
  }
  void expectDuplicatePopUp() {
    ASSERT_EQ(fpt::popUps.size(), 2u);
    EXPECT_EQ(fpt::popUps[0].kind, -1);   // the area is cleared first
    EXPECT_EQ(fpt::popUps[1].kind, 0);
    EXPECT_EQ(fpt::popUps[1].text, "Duplicate frequency");
  }

  Fp2_MenuHandle menu{};
  fp_Keyboard keys{};
  Fp2_Handle fp{};
  Fp2_Handle* savedFp = nullptr;
  Fp2_MenuHandle* savedMenu = nullptr;
  CfTable* savedCf = nullptr;
  FdoTable* savedFdo = nullptr;
  CfTable* cf = nullptr;
  FdoTable* fdo = nullptr;
};

TEST_F(Tables, InsertedDuplicateRestartsTheInsertion) {
  openCf(12, {10, 50});
  cf->insertTableFreq();
  // The typed number has no unit until the routine gets "MHz"; only then does 10 equal the 1e7 Hz
  // already stored, which makes it a duplicate.
  enterFreq(10);
  fpanel_insertCfPoint("MHz", &af, &valueAF, &menu, valueMenu, editMenu);
  EXPECT_EQ(log, duplicateReport(2));
  expectDuplicatePopUp();
  EXPECT_EQ(cf->getSize(12), 2);
}

TEST_F(Tables, NewFrequencyGoesOnToTheValue) {
  openCf(12, {10, 50});
  cf->insertTableFreq();
  enterFreq(1.5);
  fpanel_insertCfPoint("GHz", &af, &valueAF, &menu, valueMenu, editMenu);
  EXPECT_EQ(log, (std::vector<std::string>{"menu value", "open value"}));
  EXPECT_TRUE(fpt::popUps.empty());
  writeState<double>(IST_editTableCf, 0, nox_F64, 0.97);   // the value entry the routine started
  cf->insertTableCfDone();
  EXPECT_EQ(cf->getNumFrequencies(12), 3);
}

TEST_F(Tables, ChangedToAPresentFrequencyRestartsTheChange) {
  openCf(12, {10, 50});
  cf->moveCfCursor(usertable::KEY_DOWN);
  cf->moveCfCursor(usertable::KEY_DOWN);   // point 0
  cf->editTableFreq();
  // Point 0 holds 10 MHz and 50 MHz belongs to the other point, so this change would leave two
  // equal frequencies. The later 20 is new and returns straight to the edit menu without any
  // locking.
  enterFreq(50);
  fpanel_changeCfFreqPoint("MHz", &af, &menu, editMenu);
  EXPECT_EQ(log, duplicateReport(1));
  expectDuplicatePopUp();
  log.clear();
  cf->editTableFreq();
  enterFreq(20);
  fpanel_changeCfFreqPoint("MHz", &af, &menu, editMenu);
  EXPECT_EQ(log, (std::vector<std::string>{"menu edit"}));
}

TEST_F(Tables, FullTableMessageDiscardsTheQueuedKeys) {
  fpanel_tableFull();
  ASSERT_EQ(fpt::popUps.size(), 2u);
  EXPECT_EQ(fpt::popUps[0].kind, 6);
  EXPECT_EQ(fpt::popUps[0].text, "Table is full.\nMaximum number of\npoints allowed is 80\n");
  // Here the -1 record comes after the message, whereas the duplicate report has it in front.
  EXPECT_EQ(fpt::popUps[1].kind, -1);
  EXPECT_EQ(log, (std::vector<std::string>{"discard keys"}));
}

TEST_F(Tables, OffsetTableSwitchesOnlyWithPoints) {
  fdo->select(3);
  fdo->clearTable(3);
  fdo->select(99);
  fdo->highlightedTable = 3;
  fpanel_fdoTable_TableOnOff(&menu, &af, &onOffAF, editMenu);
  EXPECT_TRUE(log.empty());
  // Offsets pair one to one with the frequencies, unlike the cal factors, which take one entry
  // more.
  double hz[] = {1e6, 2e6}, offsets[] = {1.0, 2.0};
  fdo->select(3);
  fdo->newFrequencies(hz, 2);
  fdo->newOffsets(offsets, 2);
  fdo->select(99);
  fpanel_fdoTable_TableOnOff(&menu, &af, &onOffAF, editMenu);
  EXPECT_EQ(log, (std::vector<std::string>{"menu edit", "step 1"}));
}

}  // namespace
