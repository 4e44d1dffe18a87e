// The front-panel key filter on the display objects, static screen and trace windows: fixture
// menu and active-function records under the description's names, a menu system that records
// what the filter asks of it, and one table of key cases (state before, key, verdict, what the
// screen, windows and menus show after).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "generated/params/istate_params.h"
#include "sim/lcd/lcdController.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/fulltracewnd.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/smalltracewnds.h"
#include "src/display/tests/lcd_probe.h"
#include "src/display/wndformat.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/meas_env.h"
#include "src/nox/callbacks/FpKeyFilter.h"
#include "generated/fpanel/fpanel.h"

// An active function the filter does not single out.
namespace fx {
// The engine hands out an active function as the address of a record pointer, so a stand-alone
// record needs the data and a named pointer to it, whose address the cases can pass on.
Fp2_AFData other{};
const Fp2_AFPtr otherRecord = &other;
}  // namespace fx

namespace {

sim::LcdController* lcd = nullptr;
int dispTask = 0;

// The menu system as the filter sees it: the current menu, the record words, and the calls.
struct Menus {
  // Only the six operations assigned in SetUpTestSuite are filled in. A filter change that calls
  // another menu operation needs one added there too.
  Fp2_MenuHandle h{};
  Fp2_MenuPtr current = nullptr;
  // Keyed by menu record. SetUp empties the map, so a menu that nobody has written reads back as
  // 0.
  std::map<Fp2_MenuPtr, uint32_t> words;
  // Openings in call order. A reset is counted in resets and leaves this list alone, so the cases
  // can tell the two ways of changing menu apart.
  std::vector<Fp2_MenuPtr> opened;
  int resets = 0;
} menus;
// The operations ignore the handle and work on the one global object. The current menu changes at
// once, so whatever the filter asks after opening a menu is answered for the new one.
HapCode openOp(Fp2_MenuHandle*, Fp2_MenuPtr m) {
  menus.opened.push_back(m);
  menus.current = m;
  return hap_OK;
}
Fp2_MenuPtr currentOp(Fp2_MenuHandle*) { return menus.current; }
uint8_t isCurrentOp(Fp2_MenuHandle*, Fp2_MenuPtr m) { return menus.current == m; }
// The lookup inserts a 0 entry for an unknown menu, so reading never fails.
uint32_t getWordOp(Fp2_MenuHandle*, Fp2_MenuPtr m) { return menus.words[m]; }
HapCode setWordOp(Fp2_MenuHandle*, Fp2_MenuPtr m, uint32_t v) {
  menus.words[m] = v;
  return hap_OK;
}
HapCode resetOp(Fp2_MenuHandle*) {
  ++menus.resets;
  menus.current = MENU_initial_menu;
  return hap_OK;
}

struct Entry {
  Fp2_AFHandle h{};
  // Null stands for no entry being active, which is how SetUp leaves it.
  const Fp2_AFPtr* record = nullptr;
} entry;
const Fp2_AFPtr* getAfOp(Fp2_AFHandle*, uint8_t) { return entry.record; }

// Expected words come from the filter's own mapping, so the cases check which menu is remembered,
// not the number that stands for it.
uint32_t word(Fp2_MenuPtr m) { return keyFilter_menuWord(m); }
// Looks at the node's own flag only: a node under a hidden parent still counts as not hidden.
bool hidden(int16_t tag) { return (dsNodePool[tag].flags & DsFlag::hidden) != 0; }

// One code for each class that keyType returns: kSoft1 is class 0, kPreset 1, kLocal 2, kSystem 3,
// kFormat 4, kLeft 5 and kExtra 6.
constexpr int16_t kLocal = 0x41, kFormat = 0x43, kSystem = 0x44, kSoft1 = 0x49, kLeft = 0x5d,
                  kPreset = 0x62, kExtra = 0x73;

class KeyFilter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(false);
    displayCycleTicks = 1;
    // The display objects and the static screen, the display task left in its start-up wait:
    // the filter runs in the front-panel task, and what it changes is read off the nodes.
    lcdprobe::startDisplay(lcd, dispTask, 2);
    // A fatal assertion inside startDisplay leaves only that function, so the suite has to stop
    // here itself.
    if (HasFatalFailure()) return;
    menus.h.openMenu = openOp;
    menus.h.currentMenu = currentOp;
    menus.h.isCurrentMenu = isCurrentOp;
    menus.h.getRecordWord = getWordOp;
    menus.h.setRecordWord = setWordOp;
    menus.h.reset = resetOp;
    entry.h.fpa_getAF = getAfOp;
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }
  void SetUp() override {
    // The handles in use are saved before they are replaced. A second SetUp without a TearDown
    // between would save the recording handles as if they were the real ones.
    savedMenus = menuHandle;
    savedAf = afHandle;
    lcdprobe::useMenus(&menus.h);
    afHandle = &entry.h;
    menus.current = MENU_initial_menu;
    menus.words.clear();
    menus.opened.clear();
    menus.resets = 0;
    entry.record = nullptr;
    writeEnum(IST_fp_state, 0, 0);
    display->remoteState = 0;
    display->smallPanelOpen = 0;
    display->fullWidthOpen = 0;
    display_restoreMeasurementWindows();
  }
  void TearDown() override {
    // The panels are closed while the recording menu system is still installed; the saved handles
    // go back last.
    tagsWnd_closePanel(0);
    fullTraceWnd_closePanel(0);
    // SetUp does not clear this mark. Without the TearDown before each case, one pop-up case would
    // hold back the keys of the next.
    popUpMgr->popUpShown = 0;
    writeEnum(IST_fp_state, 0, 0);
    display->remoteState = 0;
    display_restoreMeasurementWindows();
    lcdprobe::useMenus(savedMenus);
    afHandle = savedAf;
  }
  Fp2_MenuHandle* savedMenus = nullptr;
  Fp2_AFHandle* savedAf = nullptr;
};

// One row: before runs on the fresh state of SetUp, code goes to the filter, and after reads the
// result. Verdict 1 means the key is consumed, 0 that it passes on to act. The functions are
// std::function because some of them capture the page tag.
struct Case {
  const char* name;
  std::function<void()> before;
  int16_t code;
  int verdict;
  std::function<void()> after;
};

TEST_F(KeyFilter, KeysAreConsumedOrPassedAsTheStateAndMenuSay) {
  // Shared by reference between the two halves of the Preset case: before stores the tag of the
  // window it creates, after checks that same window.
  int16_t page = 0;
  const Case cases[] = {
      {"empty mark", [] {}, 0x7f, 1, [] { EXPECT_TRUE(menus.opened.empty()); }},
      {"fast-mode lockout takes Local too", [] { writeEnum(IST_fp_state, 0, 2); }, kLocal, 1, [] {}},
      {"remote: Local acts", [] { display->remoteState = 1; }, kLocal, 0, [] {}},
      {"remote: soft key passes in a menu without rules", [] { display->remoteState = 1; }, kSoft1, 0, [] {}},
      {"local: menu key acts in a menu without rules", [] {}, kSystem, 0, [] {}},
      {"remote: an extra soft key is held back where the menu names no verdict",
       [] {
         display->remoteState = 1;
         menus.current = MENU_fullTraceMenu;
       },
       kExtra, 1, [] {}},
      {"local: the same key acts", [] { menus.current = MENU_fullTraceMenu; }, kExtra, 0, [] {}},
      {"remote: a soft key acts where the menu's rule lets it", [] {
         display->remoteState = 1;
         menus.current = MENU_ErrorsMenu;
       },
       kSoft1, 0, [] {}},
      {"System closes the input-settings screen",
       [&] {
         menus.current = MENU_tamselInputSettingsMenu;
         display_hideMeasurementWindows(static_cast<int16_t>(fpWindows->root));
       },
       kSystem, 0,
       [] {
         EXPECT_EQ(fpWindows->measWindowsShown, 1);
         EXPECT_EQ(display->fullScreenOwner, 0);
         EXPECT_EQ(menus.resets, 1) << "back to the root menu before the key acts";
       }},
      {"Preset hides the error list's page",
       [&] {
         menus.current = MENU_ErrorsMenu;
         page = sarvek_createWindow(fpWindows->root, 10, 10, 50, 50);
         // The display learns of this window as the full-screen page through this field alone,
         // since no real error list is opened.
         display->fullScreenOwner = static_cast<uint16_t>(page);
       },
       kPreset, 0, [&] { EXPECT_TRUE(hidden(page)); }},
      {"format key on the marker-tags panel opens the full-width trace",
       [] {
         menus.current = MENU_TagsMenu;
         display->tagsWnd->open(display->tagsWnd, 0);
         // The window is opened directly, not by a key, so the flag that goes with it has to be
         // set by hand.
         display->smallPanelOpen = 1;
       },
       kFormat, 1,
       [] {
         // A shown channel of -1 means the window is closed; 0 is a real channel, as the next
         // check shows.
         EXPECT_EQ(tagsWnd_shownChannel(), -1) << "the marker tags closed";
         EXPECT_EQ(fullTraceWnd_shownChannel(), 0) << "the full-width trace shows the active frame's channel";
         EXPECT_EQ(display->smallPanelOpen, 0);
         EXPECT_EQ(display->fullWidthOpen, 1);
         // The format is kept twice, in the window record and in the instrument state, and both
         // must change to 2.
         EXPECT_EQ(fpWindows->displayFormat, 2);
         EXPECT_EQ(readEnum(IST_displayFormat, 0), 2);
         EXPECT_EQ(menus.current, MENU_fullTraceMenu);
         // The menu left behind is remembered as a word stored under the menu just opened.
         EXPECT_EQ(menus.words[MENU_fullTraceMenu], word(MENU_TagsMenu));
         EXPECT_TRUE(hidden(fpWindows->softkeyColumn));
         EXPECT_FALSE(hidden(fpWindows->cornerTop));
       }},
      {"format key in the full-width trace returns to the remembered menu",
       [] {
         menus.current = MENU_fullTraceMenu;
         // The only word stored in this case. It names MENU_TagsMenu2 rather than MENU_TagsMenu
         // itself, so a filter that simply reopened the tags menu would fail the check.
         menus.words[MENU_TagsMenu] = word(MENU_TagsMenu2);
         fullTraceWnd_openPanel(1);
         display->fullWidthOpen = 1;
       },
       kFormat, 1,
       [] {
         EXPECT_EQ(fullTraceWnd_shownChannel(), -1);
         EXPECT_EQ(display->fullScreenOwner, 0) << "the measurement windows are back";
         EXPECT_EQ(display->fullWidthOpen, 0);
         EXPECT_EQ(menus.current, MENU_TagsMenu2);
         EXPECT_FALSE(hidden(fpWindows->softkeyColumn));
         EXPECT_TRUE(hidden(fpWindows->cornerTop));
       }},
      {"a menu key on the marker-tags panel closes it",
       [] {
         menus.current = MENU_TagsMenu;
         display->tagsWnd->open(display->tagsWnd, 1);
         display->smallPanelOpen = 1;
       },
       kSystem, 0,
       [] {
         // The panel closes as it does for the format key, but the verdict is 0, so the menu key
         // still does its own work.
         EXPECT_EQ(tagsWnd_shownChannel(), -1);
         EXPECT_EQ(display->fullScreenOwner, 0);
       }},
      {"format key on the tags menu without the small panel goes to the root menu",
       [] { menus.current = MENU_TagsMenu; }, kFormat, 1,
       [] {
         // Same menu and key as the case that opens the full-width trace; only smallPanelOpen,
         // left 0 by SetUp, differs and turns the key into a way back to the root menu.
         EXPECT_EQ(menus.current, MENU_initial_menu);
         EXPECT_EQ(display->fullWidthOpen, 0);
       }},
      {"arrow held back during a pop-up", [] { popUpMgr->popUpShown = 1; }, kLeft, 1, [] {}},
      {"arrow passes to a name entry during a pop-up",
       [] {
         popUpMgr->popUpShown = 1;
         entry.record = &AFUN_editTableName;
       },
       kLeft, 0, [] {}},
      {"arrow held back for another entry during a pop-up",
       [] {
         popUpMgr->popUpShown = 1;
         // With an entry active but the key still held back, this shows that the filter looks at
         // which record is active, not merely whether there is one.
         entry.record = &fx::otherRecord;
       },
       kLeft, 1, [] {}},
      {"soft key passes during a pop-up", [] { popUpMgr->popUpShown = 1; }, kSoft1, 0, [] {}},
      {"menu key held back during a pop-up", [] { popUpMgr->popUpShown = 1; }, kSystem, 1,
       [] { EXPECT_TRUE(menus.opened.empty()); }},
      // Closing the QR-code page opens the service menu; the key that closed it must not act
      // there as well (its first soft key would leave for the system menu).
      {"a soft key on the QR-code page closes it and goes no further",
       [] {
         menus.current = MENU_QRCodeScreenTermMenu;
         writeBool(IST_QR_state, 0, true);
       },
       kSoft1, 1,
       [] {
         EXPECT_FALSE(readBool(IST_QR_state, 0));
         // Exactly one opening: had the soft key gone on to act in the service menu, the verdict
         // would be 0.
         EXPECT_EQ(menus.opened, (std::vector<Fp2_MenuPtr>{MENU_ServiceMenu2}));
       }},
      {"a menu key on the QR-code page closes it and acts",
       [] {
         menus.current = MENU_QRCodeScreenTermMenu;
         writeBool(IST_QR_state, 0, true);
       },
       kSystem, 0, [] { EXPECT_FALSE(readBool(IST_QR_state, 0)); }},
      {"a soft key on the QR-code menu without the page acts",
       [] {
         menus.current = MENU_QRCodeScreenTermMenu;
         // Written out because SetUp does not reset this parameter; the case must not depend on
         // what the earlier QR-code cases left.
         writeBool(IST_QR_state, 0, false);
       },
       kSoft1, 0, [] { EXPECT_TRUE(menus.opened.empty()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The test framework has already run SetUp once, so each round first undoes the previous one
    // and then starts afresh. The pairs stay balanced, and the framework's own TearDown ends the
    // last case.
    TearDown();
    SetUp();
    c.before();
    // A failed expectation does not stop the loop, so one run reports every wrong row under its
    // name.
    EXPECT_EQ(keyPressCallback(c.code, nullptr), c.verdict);
    c.after();
  }
}

// The codes sit at the edges of the runs: 0x5d and 0x61 are class 5, 0x73 and 0x82 class 6, while
// 0x83 just past them falls back to 0. 0x50 is class 3 between two neighbours of class 0. 0x7f
// counts as class 6 by its place in the run, although the first case of the table above has it
// consumed.
TEST_F(KeyFilter, ClassesFollowTheKeyCodes) {
  const struct {
    int16_t code;
    int cls;
  } cases[] = {{0x62, 1}, {0x41, 2}, {0x44, 3}, {0x48, 3}, {0x50, 3}, {0x42, 4}, {0x43, 4},
               {0x5d, 5}, {0x61, 5}, {0x73, 6}, {0x82, 6}, {0x49, 0}, {0x4f, 0}, {0x51, 0},
               {0x83, 0}, {0x7f, 6}};
  // The code is printed in decimal on failure: 0x62 appears as 98.
  for (const auto& c : cases) EXPECT_EQ(keyType(c.code), c.cls) << c.code;
}

}  // namespace
