// The save/recall and preset menus through the engine's key stream, with the display task on the
// simulated LCD: a save into register 3 behind " OK to SAVE? " and its recall behind " OK to
// Recall? ", Cancel of each confirmation, a free register's greyed Recall key, a refused register
// file, the duplicate-name notice with the keyboard locked, and the preset list's 23 labels and
// its Cancel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/platform.h"
#include "sim/lcd/lcdController.h"
#include "src/display/dataentrywnd.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/fifo.h"
#include "src/display/fulltracewnd.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/wndformat.h"
#include "src/display/tests/lcd_probe.h"
#include "src/drivers/keyboard.h"
#include "src/fpanel/fplp.h"
#include "src/hardware/splashSync.h"
#include "src/meas/istate_access.h"
#include "src/meas/saverecall.h"
#include "src/meas/tests/meas_env.h"
#include "src/nox/callbacks/FpCallbacks.h"
#include "gui/widgets/sarvekDisplay.h"
#include "gui/widgets/textualObj.h"
#include "src/qarn/fpanel/tests/panel_rig.h"

// The trace-control form's Home key is counted on its way to the panel.
std::atomic<int> traceControlHomes{0};
extern "C" void __real__Z26tamsel_smallTraceSetupHomev();
extern "C" void __wrap__Z26tamsel_smallTraceSetupHomev() {
  ++traceControlHomes;
  __real__Z26tamsel_smallTraceSetupHomev();
}

namespace {

using namespace panelrig;

// Soft-key labels as the engine hands them to the key display: position, colour, text.
struct Label {
  int16_t position;
  uint32_t colour;
  std::string text;
};
std::mutex labelLock;
std::vector<Label> labels;
void keyDisplay(int16_t position, uint32_t, uint32_t, uint32_t attr4, uint32_t, const char* text, void*, void*) {
  std::lock_guard<std::mutex> g(labelLock);
  labels.push_back({position, attr4, text ? text : ""});
}
// The last label drawn at each position.
std::vector<Label> lastLabels() {
  std::lock_guard<std::mutex> g(labelLock);
  std::vector<Label> out(29, Label{-1, 0, ""});
  for (const Label& l : labels)
    if (l.position >= 0 && l.position < 29) out[static_cast<size_t>(l.position)] = l;
  return out;
}

sim::LcdController* lcd = nullptr;
int dispTask = 0;

std::filesystem::path registerFile(int reg) {
  char name[8];
  std::snprintf(name, sizeof name, "%02d", reg);
  return std::filesystem::path(platformDataDir()) / "tffs" / "save" / "state" / name;
}

// True once the shown pop-up's message reads `text` on the glass.
bool promptShows(const char* text) {
  return eventually(
      [text] {
        popUpWnd* w = popUpMgr != nullptr ? popUpMgr->top(popUpMgr) : nullptr;
        if (w == nullptr) return false;
        const INT16 font = dsNodePool[w->messageText].font;
        const UINT8 ink = static_cast<UINT8>(dsNodePool[w->messageText].pen);
        return lcdprobe::shows(lcdprobe::shown(*lcd), lcdprobe::Box{0, 0, 320, 240}, text, font, ink);
      },
      3000);
}
// No prompt shown and none still queued (a queued one would show after the check and hold the
// next menu key back).
bool noPrompt() { return eventually(popUpsSettled, 3000); }

class SaveRecallMenus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(false);
    ASSERT_NE(fp2Handle, nullptr);
    ASSERT_NE(menuHandle, nullptr);
    saveRecall_startUp();
    displayCycleTicks = 1;
    lcdprobe::startDisplay(lcd, dispTask, 2);
    if (HasFatalFailure()) return;
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }
  void SetUp() override { startOver(); }
  void startOver() {
    fp2Handle->registerFunction(fp2Handle, "KeyDisplay", reinterpret_cast<Nox_Function>(keyDisplay), nullptr);
    menuHandle->registerFunction(menuHandle, "KeyDisplay", reinterpret_cast<Nox_Function>(keyDisplay), nullptr);
    for (int guard = 0; guard < 20 && current() != MENU_initial_menu; ++guard) menuHandle->previousMenu(menuHandle);
    if (current() != MENU_initial_menu) menuHandle->openMenu(menuHandle, MENU_initial_menu);
    if (saveRecall->page().shown) saveRecall->allDone();
    restorePopUpArea();
    ASSERT_TRUE(noPrompt());
    for (int16_t r = 1; r <= 10; ++r) saveRecall->clearRegister(r);
    writeState<double>(IST_conf_frequency, 0, nox_F64, 50e6);
    std::lock_guard<std::mutex> g(labelLock);
    labels.clear();
  }
  void keys(std::vector<int16_t> codes) { runKeys(script, std::move(codes)); }
  // System, Save/Recall, then the cursor down to register `reg` (it starts on 1).
  void toRegister(int reg) {
    std::vector<int16_t> codes{kSystem, kSoft4};
    for (int i = 1; i < reg; ++i) codes.push_back(kDown);
    keys(codes);
    ASSERT_EQ(current(), MENU_Save_Recall);
    ASSERT_EQ(saveRecall->GetScreenFilePt(), reg);
  }
  static double frequency() { return readState<double>(IST_conf_frequency, 0, nox_F64, 0); }
  static uint32_t recallKeyColour() {
    uint32_t colour = 0;
    W_b_fp_execRet_1(fp2Handle, afHandle, menuHandle, &colour, menuHandle, nullptr, nullptr);
    return colour;
  }

  // The engine keeps the last stream it ran: it outlives every case.
  static inline Script script;
};

TEST_F(SaveRecallMenus, SaveIntoRegisterThreeAndRecallItBringsTheSettingBack) {
  writeState<double>(IST_conf_frequency, 0, nox_F64, 2.5e9);
  toRegister(3);
  EXPECT_TRUE(saveRecall->page().shown) << "the register screen is up";
  keys({kSoft2});
  EXPECT_EQ(current(), MENU_SaveTerminationMenu);
  EXPECT_TRUE(promptShows(" OK to SAVE? "));
  keys({kSoft2});
  EXPECT_EQ(current(), MENU_System);
  EXPECT_EQ(saveRecall->isUsed(3), 1);
  EXPECT_TRUE(std::filesystem::exists(registerFile(3)));
  EXPECT_FALSE(saveRecall->page().shown) << "Confirm closes the register screen";
  EXPECT_TRUE(noPrompt()) << "leaving the confirmation removes the prompt";

  writeState<double>(IST_conf_frequency, 0, nox_F64, 1e6);
  keys({kSoft1});
  toRegister(3);
  EXPECT_EQ(recallKeyColour(), 1u);
  keys({kSoft3});
  EXPECT_EQ(current(), MENU_RecallTerminationMenu);
  EXPECT_TRUE(promptShows(" OK to Recall? "));
  keys({kSoft2});
  EXPECT_EQ(current(), MENU_System);
  EXPECT_EQ(frequency(), 2.5e9) << "the saved setting is back";
  EXPECT_EQ(saveRecall->isUsed(3), 1) << "the register keeps its state";
  EXPECT_FALSE(saveRecall->page().shown);
  EXPECT_TRUE(noPrompt());
}

TEST_F(SaveRecallMenus, CancelOfAConfirmationLeavesEverything) {
  const struct {
    int16_t key;
    Fp2_MenuPtr confirmation;
    const char* prompt;
  } cases[] = {{kSoft2, MENU_SaveTerminationMenu, " OK to SAVE? "},
               {kSoft3, MENU_RecallTerminationMenu, " OK to Recall? "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    startOver();
    writeState<double>(IST_conf_frequency, 0, nox_F64, 3e9);
    saveRecall->saveState(4);
    writeState<double>(IST_conf_frequency, 0, nox_F64, 7e9);
    toRegister(c.key == kSoft2 ? 5 : 4);
    keys({c.key});
    ASSERT_EQ(current(), c.confirmation);
    EXPECT_TRUE(promptShows(c.prompt));
    keys({kSoft1});
    EXPECT_EQ(current(), MENU_Save_Recall);
    EXPECT_TRUE(noPrompt());
    EXPECT_TRUE(saveRecall->page().shown) << "the register screen stays";
    EXPECT_EQ(saveRecall->isUsed(5), 0) << "nothing saved";
    EXPECT_EQ(frequency(), 7e9) << "nothing recalled";
  }
}

TEST_F(SaveRecallMenus, AFreeRegisterHasAGreyedRecallKeyThatDoesNotReachTheConfirmation) {
  toRegister(6);
  EXPECT_EQ(recallKeyColour(), 9u);
  keys({kSoft3});
  EXPECT_EQ(current(), MENU_Save_Recall);
  EXPECT_FALSE(popUp_isShown());
  keys({kSoft5});
  EXPECT_EQ(current(), MENU_System) << "Done";
  EXPECT_FALSE(saveRecall->page().shown);
}

TEST_F(SaveRecallMenus, ARefusedRegisterFileLeavesTheStateAsItWas) {
  writeState<double>(IST_conf_frequency, 0, nox_F64, 4e9);
  saveRecall->saveState(7);
  {
    std::fstream f(registerFile(7), std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.good());
    f.seekp(40);
    const char garbage[8] = {'\x5a', '\x5a', '\x5a', '\x5a', '\x5a', '\x5a', '\x5a', '\x5a'};
    f.write(garbage, sizeof garbage);
  }
  writeState<double>(IST_conf_frequency, 0, nox_F64, 6e9);
  toRegister(7);
  keys({kSoft3, kSoft2});
  EXPECT_EQ(current(), MENU_System);
  EXPECT_EQ(frequency(), 6e9) << "the refused image changed nothing";
}

// Register 4 is named "tate3": deleting the first character of register 3's "State3" gives a name
// another register has.
TEST_F(SaveRecallMenus, ADuplicateNameShowsTheNoticeWithTheKeyboardLockedThenTheEntryStartsAgain) {
  ASSERT_EQ(saveRecall->changeName(4, "tate3"), 0);
  toRegister(3);
  keys({kSoft4});
  ASSERT_EQ(current(), MENU_SaveRecall_EditFilenameTerminationMenu);
  ASSERT_NE(afHandle->fpa_getAF(afHandle, FP2_ROLE_ENTRY), nullptr);
  fp_Keyboard* k = display->keyboard;
  ASSERT_NE(k, nullptr);
  k->unlock(k);

  std::atomic<bool> done{false}, sawLock{false}, sawNotice{false};
  std::thread presser([&] {
    if (!eventually([&] { return k->locked.load() == 1 || done.load(); }, 5000)) return;
    sawLock = k->locked.load() == 1;
    // The key first, while the lock surely holds; the notice is looked for after.
    remoteKbd_saveKeycodeNoWait(k->remote, static_cast<uint8_t>(kSoft1));
    sawNotice = promptShows(" Duplicate name ");
  });
  const auto started = std::chrono::steady_clock::now();
  keys({kSoft4, kSoft2});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  done = true;
  presser.join();
  EXPECT_TRUE(sawLock) << "the keyboard is locked during the notice";
  EXPECT_TRUE(sawNotice);
  EXPECT_GE(seconds, 1.75);
  EXPECT_LT(seconds, 6.0);
  EXPECT_EQ(k->locked.load(), 0) << "the lock is released";
  EXPECT_EQ(k->keyFifo->count, 0u) << "the key pressed meanwhile is dropped";
  EXPECT_EQ(current(), MENU_SaveRecall_EditFilenameTerminationMenu) << "the name entry starts again";
  ASSERT_NE(afHandle->fpa_getAF(afHandle, FP2_ROLE_ENTRY), nullptr);
  EXPECT_EQ(*afHandle->fpa_getAF(afHandle, FP2_ROLE_ENTRY), AFUN_editFileName);
  char name[16] = {};
  saveRecall->getName(3, name);
  EXPECT_STREQ(name, "State3") << "the duplicate was not stored";

  keys({kSoft1});
  EXPECT_EQ(current(), MENU_Save_Recall);
  ASSERT_EQ(saveRecall->changeName(4, "State4"), 0);
}

TEST_F(SaveRecallMenus, RenamingToAFreshNameStoresItAndReturnsToTheList) {
  ASSERT_EQ(saveRecall->changeName(4, "Other"), 0);
  toRegister(3);
  keys({kSoft4, kSoft4, kSoft2});
  EXPECT_EQ(current(), MENU_Save_Recall);
  char name[16] = {};
  saveRecall->getName(3, name);
  EXPECT_STREQ(name, "tate3");
  EXPECT_STREQ(saveRecall->page().name[2], " tate3 ") << "the list shows the new name";
  ASSERT_EQ(saveRecall->changeName(4, "State4"), 0);
  ASSERT_EQ(saveRecall->changeName(3, "State3"), 0);
}

// Without a kind-1 type-7 or type-8 sensor only " DEFAULT " is normal; the highlighted entry is
// drawn in colour 255.
TEST_F(SaveRecallMenus, PresetListShowsTheTwentyThreeSetUpsAndGreysAllButDefault) {
  const char* const names[23] = {" DEFAULT ", " Radar ",    " GSM900 ",   " MCPA ",     " EDGE ",   " 802.11a ",
                                 " NADC ",    " 802.11b/g ", " Bluetooth ", " 1xEV-DO ", " cdmaOne ", " 1xEV-DV ",
                                 " W-CDMA ",  " TD-SCDMA ", " cdma2000 ", " DVB ",      " iDEN ",   " HiperLan2 ",
                                 " WIMAX ",   " HSDPA ",    " DME ",      " DME-PRT ",  " LTE "};
  keys({kSystem, kPreset});
  ASSERT_EQ(current(), MENU_presetTerminationMenu);
  EXPECT_EQ(fp2Handle->enabled, 0) << "every list label is drawn afresh";
  fp2Handle->setServiceBits(fp2Handle, FP2_SERVICE_ALL);
  fp2Handle->service(fp2Handle);
  const std::vector<Label> drawn = lastLabels();
  for (int i = 0; i < 23; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(drawn[static_cast<size_t>(6 + i)].text, names[i]);
    EXPECT_EQ(drawn[static_cast<size_t>(6 + i)].colour, i == 0 ? 255u : 9u);
  }

  // Through the display's key callback the list window's entries take those colours.
  menuHandle->registerFunction(menuHandle, "KeyDisplay", reinterpret_cast<Nox_Function>(keyDisplayCallback), nullptr);
  // The test's pass is left out while another task's pass runs (one at a time): it is asked for
  // again until the entries have been drawn through the callback.
  EXPECT_TRUE(eventually([&] {
    fp2Handle->setServiceBits(fp2Handle, FP2_SERVICE_ALL);
    fp2Handle->service(fp2Handle);
    return dsNodePool[display->presetWnd->names[0]].pen == 255;
  }, 10000));
  for (int i = 0; i < 23; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(dsNodePool[display->presetWnd->names[i]].pen, i == 0 ? 255 : 9);
  }

}

// Select asks " OK to Preset? "; its Cancel returns to the list. Cancel of the list goes back to
// the menu before it and brings back what covered the measurement area: the measurement windows,
// or the window that owned it (hidden meanwhile by the key handling).
TEST_F(SaveRecallMenus, PresetListCancelRestoresWhatWasUpBefore) {
  const int16_t page = display->gateWnd->window;
  const struct {
    const char* what;
    int16_t owner;
  } cases[] = {{"the measurement windows", 0}, {"a page over the measurement area", page}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    startOver();
    keys({kSystem});
    if (c.owner != 0) display_hideMeasurementWindows(c.owner);
    keys({kPreset});
    ASSERT_EQ(current(), MENU_presetTerminationMenu);
    if (c.owner != 0) sarvek_hide(c.owner);
    keys({kSelect});
    EXPECT_EQ(current(), MENU_resetConfirmationMenu);
    EXPECT_TRUE(promptShows(" OK to Preset? "));
    keys({kSoft1});
    EXPECT_EQ(current(), MENU_presetTerminationMenu);
    EXPECT_TRUE(noPrompt());
    keys({kSoft1});
    EXPECT_EQ(current(), MENU_System);
    EXPECT_EQ(static_cast<int>(display->presetWnd->visible), 0) << "the list window is hidden";
    EXPECT_EQ(fp2Handle->enabled, 1) << "only changed keys are drawn again";
    if (c.owner == 0) {
      EXPECT_EQ(fpWindows->measWindowsShown, 1);
    } else {
      EXPECT_EQ(fpWindows->measWindowsShown, 0);
      EXPECT_EQ(dsNodePool[page].flags & DsFlag::hidden, 0) << "the page is shown again";
      sarvek_hide(page);
      display_restoreMeasurementWindows();
    }
  }
}

// Confirm presets to the highlighted set-up (" DEFAULT ") behind " Presetting instrument ".
TEST_F(SaveRecallMenus, PresetConfirmPresetsToTheHighlightedSetUp) {
  writeState<double>(IST_conf_frequency, 0, nox_F64, 3e9);
  keys({kSystem, kPreset, kSelect});
  ASSERT_EQ(current(), MENU_resetConfirmationMenu);
  keys({kSoft2});
  EXPECT_EQ(current(), MENU_initial_menu) << "the preset itself ends in the start menu";
  EXPECT_NE(frequency(), 3e9) << "the default set-up replaced the setting";
  EXPECT_EQ(fp2Handle->enabled, 1);
  EXPECT_TRUE(noPrompt());
}

// Cancel of the list over a full-trace page: the page comes back over the measurement area, marked
// as the full-width page it is, and the active function that was being edited opens again with
// its instance. A menu key then leaves the page as from any full-width page.
TEST_F(SaveRecallMenus, PresetListCancelOverAFullTracePageBringsItBackWithItsActiveFunction) {
  fullTraceWnd* page = display->fullTraceWnd;
  ASSERT_NE(page, nullptr);
  auto hidden = [page] { return (dsNodePool[page->window].flags & DsFlag::hidden) != 0; };
  menuHandle->openMenu(menuHandle, MENU_fullTraceMenu);
  page->open(page, 0);
  display->fullWidthOpen = 1;
  const uint8_t sopc = FP2_USE_SOPC;
  afHandle->fpa_selectAF(afHandle, &AFUN_displayOffset, FP2_ROLES_ALL, &sopc, 1, 3);
  keys({kPreset});
  ASSERT_EQ(current(), MENU_presetTerminationMenu);
  // The key handling hides the page and ends the full-width mark; the list's keys close the entry
  // meanwhile.
  sarvek_hide(page->window);
  display->fullWidthOpen = 0;
  afHandle->fpa_clearAF(afHandle);
  keys({kSoft1});
  EXPECT_EQ(current(), MENU_fullTraceMenu);
  EXPECT_FALSE(hidden()) << "the page is back";
  EXPECT_EQ(fpWindows->measWindowsShown, 0) << "over the measurement area";
  EXPECT_EQ(display->fullWidthOpen, 1) << "marked as a full-width page";
  const Fp2_AFPtr* entry = afHandle->fpa_getAF(afHandle, FP2_ROLE_ENTRY);
  ASSERT_NE(entry, nullptr) << "the active function is open again";
  EXPECT_EQ(*entry, AFUN_displayOffset);
  const int16_t* instance = afHandle->fpa_getSubOps(afHandle, FP2_ROLE_ENTRY);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance[0], 3) << "with its instance";
  EXPECT_EQ(display->savedAF, nullptr) << "and forgotten";
  EXPECT_TRUE(eventually(popUp_isShown, 3000)) << "with its entry pop-up";
  // The entry ends as an entry key ends it; the menu key waits for the pop-up to go (a menu key is
  // held back while one is shown).
  restorePopUpArea();
  afHandle->fpa_clearAF(afHandle);
  ASSERT_TRUE(noPrompt());
  keys({kSystem});
  EXPECT_EQ(current(), MENU_System);
  EXPECT_TRUE(hidden()) << "the page left with the menu key";
  EXPECT_FALSE(page->isOpen);
  EXPECT_EQ(display->fullWidthOpen, 0);
  EXPECT_EQ(fpWindows->measWindowsShown, 1);
}

// Cancel of the list over the trace-control page gives that page's form its Home key only when
// no field has the focus; over the measurement windows it does not.
TEST_F(SaveRecallMenus, PresetListCancelOverTheTraceControlPageHomesItsFormWhenNothingHasTheFocus) {
  const int16_t page = display->gateWnd->window;
  CTextualObjFormDisplay field;
  const struct {
    const char* what;
    int16_t owner;
    CFormKeyHandler* focus;
    int homes;
  } cases[] = {{"no focus", page, nullptr, 1}, {"a field focused", page, &field, 0}, {"no page", 0, nullptr, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    traceControlHomes = 0;
    menuHandle->openMenu(menuHandle, MENU_GtcsMenu);
    if (c.owner != 0) display_hideMeasurementWindows(c.owner);
    keys({kPreset});
    ASSERT_EQ(current(), MENU_presetTerminationMenu);
    if (c.owner != 0) sarvek_hide(c.owner);
    pCurrentFormDisplay = c.focus;
    keys({kSoft1});
    pCurrentFormDisplay = nullptr;
    EXPECT_EQ(current(), MENU_GtcsMenu);
    EXPECT_EQ(traceControlHomes.load(), c.homes);
    if (c.owner != 0) {
      sarvek_hide(c.owner);
      display_restoreMeasurementWindows();
    }
  }
}

}  // namespace
