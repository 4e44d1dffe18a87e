// The system menus through the key stream on the instrument's own description, with the display
// task on the simulated LCD: LAN reset with its warning (on the simulated board NVRAM, the reboot
// captured), a LAN form's key 1 with its list open, the error list page, the self-test flow, the
// version and QR-code pages, secure erase and the default host name.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/nvBootParams.h"
#include "board/nvData.h"
#include "board/sysLib.h"
#include "framework/fpanel/fp2.h"
#include "framework/status/shr.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "gui/widgets/popupEnum.h"
#include "gui/widgets/sarvekDisplay.h"
#include "platform/events.h"
#include "platform/reboot.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "sim/host/hostBoardIic.h"
#include "sim/lcd/lcdController.h"
#include "src/diag/selftest/selftest.h"
#include "src/display/disp.h"
#include "src/display/editing.h"
#include "src/display/fifo.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/tests/lcd_probe.h"
#include "src/drivers/kbdDrv.h"
#include "src/drivers/keyboard.h"
#include "src/fpanel/fplp.h"
#include "src/meas/istate_access.h"
#include "src/meas/table_pages.h"
#include "src/meas/tests/meas_env.h"
#include "src/qarn/fpanel/tests/panel_rig.h"

// ---- recorders: the pop-up requests, the screen manager's remote-interface operations and the
// self test's routines pass through them to the real ones.

namespace {
std::mutex recordLock;
std::vector<std::pair<int, std::string>> popUps;
std::vector<std::string> screenCalls;

void note(const char* call) {
  std::lock_guard<std::mutex> g(recordLock);
  screenCalls.emplace_back(call);
}
int calls(const std::string& call) {
  std::lock_guard<std::mutex> g(recordLock);
  int n = 0;
  for (const std::string& c : screenCalls) n += c == call;
  return n;
}
bool poppedUp(int kind, const std::string& text) {
  std::lock_guard<std::mutex> g(recordLock);
  for (const auto& p : popUps)
    if (p.first == kind && p.second == text) return true;
  return false;
}
void clearRecords() {
  std::lock_guard<std::mutex> g(recordLock);
  popUps.clear();
  screenCalls.clear();
}

std::atomic<int> reboots{0};
void captureReboot(int) { ++reboots; }

std::atomic<int> selfTests{0}, selfTestDones{0}, keyboardTests{0}, displayTests{0};
std::atomic<int> lockedDuringTest{-1}, busyDuringTest{-1};

// A keypad press during a test: 1 when the reader was signalled for it, 0 when the lock held it
// back, -1 without a keyboard.
std::atomic<int> keySignalledDuringTest{-1};

// The display keyboard's locked and busy flags, each -1 without a keyboard; then a Done key
// (soft key 5) pressed on the keypad as the test runs.
void noteKeyboard() {
  fp_Keyboard* k = display != nullptr ? display->keyboard : nullptr;
  lockedDuringTest = k != nullptr ? k->locked.load() : -1;
  busyDuringTest = k != nullptr ? k->busy.load() : -1;
  if (k == nullptr || k->kbd == nullptr) return;
  const bool wasGiven = semTake(k->kbd->keySem, NO_WAIT) == OK;
  fpanelDrvKeyEvent(KEYPAD_EVENT_PRESS, static_cast<unsigned>(panelrig::kSoft5));
  const bool signalled = semTake(k->kbd->keySem, NO_WAIT) == OK;
  keySignalledDuringTest = signalled ? 1 : 0;
  if (wasGiven || signalled) semGive(k->kbd->keySem);
}
// No key waits in the keypad's FIFO.
bool keyFifoEmpty() {
  fp_Keyboard* k = display != nullptr ? display->keyboard : nullptr;
  return k != nullptr && k->keyFifo != nullptr && k->keyFifo->count == 0;
}
bool keyboardReleased() {
  fp_Keyboard* k = display != nullptr ? display->keyboard : nullptr;
  return k != nullptr && k->locked.load() == 0 && k->busy.load() == 0;
}
}  // namespace

#define SCREEN_WRAP(mangled, name)              \
  extern "C" void __real_##mangled(void* self); \
  extern "C" void __wrap_##mangled(void* self) { \
    note(name);                                 \
    __real_##mangled(self);                     \
  }
SCREEN_WRAP(_ZN14TamselDisplays14RestartNetworkEv, "RestartNetwork")
SCREEN_WRAP(_ZN14TamselDisplays22setDefaultInstHostnameEv, "setDefaultInstHostname")
SCREEN_WRAP(_ZN14TamselDisplays32hideSystemRemoteInterfacesWindowEv, "hideRemote")
SCREEN_WRAP(_ZN14TamselDisplays32showSystemRemoteInterfacesWindowEv, "showRemote")
SCREEN_WRAP(_ZN14TamselDisplays36hideSystemRemoteInterfacesDhcpWindowEv, "hideDhcp")
SCREEN_WRAP(_ZN14TamselDisplays36showSystemRemoteInterfacesDhcpWindowEv, "showDhcp")
SCREEN_WRAP(_ZN14TamselDisplays38hideSystemRemoteInterfacesAutoIpWindowEv, "hideAutoIp")
SCREEN_WRAP(_ZN14TamselDisplays38showSystemRemoteInterfacesAutoIpWindowEv, "showAutoIp")
SCREEN_WRAP(_ZN14TamselDisplays38hideSystemRemoteInterfacesManualWindowEv, "hideManual")
SCREEN_WRAP(_ZN14TamselDisplays38showSystemRemoteInterfacesManualWindowEv, "showManual")
#undef SCREEN_WRAP

extern "C" void __real__Z12requestPopUpiPKc(int32_t kind, const char* text);
extern "C" void __wrap__Z12requestPopUpiPKc(int32_t kind, const char* text) {
  {
    std::lock_guard<std::mutex> g(recordLock);
    popUps.emplace_back(kind, text != nullptr ? text : "");
  }
  __real__Z12requestPopUpiPKc(kind, text);
}

// The keyboard's state is noted as each test starts, with the keypad lock the menu set.
extern "C" uint8_t __real__Z18instrumentSelfTestv();
extern "C" uint8_t __wrap__Z18instrumentSelfTestv() {
  noteKeyboard();
  ++selfTests;
  return __real__Z18instrumentSelfTestv();
}
extern "C" void __real__Z11displayTesti(int selection);
extern "C" void __wrap__Z11displayTesti(int selection) {
  noteKeyboard();
  ++displayTests;
  __real__Z11displayTesti(selection);
}
extern "C" void __real__Z12SelfTestDonev();
extern "C" void __wrap__Z12SelfTestDonev() {
  ++selfTestDones;
  __real__Z12SelfTestDonev();
}
extern "C" void __real__Z12keyboardTestv();
extern "C" void __wrap__Z12keyboardTestv() {
  ++keyboardTests;
  __real__Z12keyboardTestv();
}

namespace {

using namespace panelrig;

sim::LcdController* lcd = nullptr;
int dispTask = 0;
std::unique_ptr<sim::HostBoardIic> hostBoard;

constexpr const char* kLanResetWarning =
    " Password and network\nconfig will be restored\nto factory default.\nInstrument will Reboot !!!.";

class SystemMenus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(false);
    ASSERT_NE(fp2Handle, nullptr);
    ASSERT_NE(menuHandle, nullptr);
    // The board NVRAM that the LAN reset writes.
    sysClockConfigSet(SysClockConfig{});
    hostBoard = std::make_unique<sim::HostBoardIic>(sim::HostBoardIic::Settings{});
    ASSERT_EQ(hostBoard->map(), OK);
    ASSERT_EQ(iicLibInit(), 0);
    ASSERT_EQ(eepromLibInit(), 0);
    ASSERT_EQ(sysIICInit(), 0);
    nvBootParamsForget();
    nvInitData();
    platformSetRebootAction(captureReboot);
    displayCycleTicks = 1;
    lcdprobe::startDisplay(lcd, dispTask, 2);
    if (HasFatalFailure()) return;
    for (int16_t* w : {&systemRemoteInterfacesWindow, &systemRemoteInterfacesDhcpWindow,
                       &systemRemoteInterfacesAutoIpWindow, &systemRemoteInterfacesManualWindow}) {
      *w = sarvek_createWindow(fpWindows->root, 1, 16, 236, 208);
      sarvek_hide(*w);
    }
    tamselDisplays = new TamselDisplays();
    fplp_installScreenPort();
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);
    display_releaseKeyboard();  // as the root task does at the end of start-up
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }

  void SetUp() override {
    lockedDuringTest = busyDuringTest = keySignalledDuringTest = -1;
    for (int guard = 0; guard < 20 && current() != MENU_initial_menu; ++guard) menuHandle->previousMenu(menuHandle);
    if (current() != MENU_initial_menu) menuHandle->openMenu(menuHandle, MENU_initial_menu);
    restorePopUpArea();
    ASSERT_TRUE(eventually(popUpsSettled, 10000));
    clearRecords();
    reboots = 0;
  }
  void keys(std::vector<int16_t> codes) { runKeys(script, std::move(codes)); }

  static inline Script script;
};

// ---- LAN reset ----

TEST_F(SystemMenus, LanResetWarnsAtOnceAndCancelChangesNothing) {
  ASSERT_EQ(setGPIBAddress(3), 0);
  ASSERT_EQ(setPassword("changed"), 0);
  keys({kSystem, kSoft2, kSoft6, kSoft3});
  ASSERT_EQ(current(), MENU_netresetConfirmationMenu);
  EXPECT_TRUE(poppedUp(6, kLanResetWarning));
  EXPECT_TRUE(eventually([] { return popUp_isShown(); }, 10000)) << "the warning is shown";
  keys({kSoft1});
  EXPECT_EQ(current(), MENU_remote_interfaces2);
  EXPECT_TRUE(eventually(popUpsSettled, 10000)) << "Cancel removes the warning";
  EXPECT_EQ(reboots.load(), 0);
  EXPECT_EQ(getNvGPIBAddress(), 3);
  EXPECT_EQ(checkNvPassword("changed"), 1);
}

TEST_F(SystemMenus, LanResetConfirmWritesTheFactoryDefaultsAndReboots) {
  ASSERT_EQ(setGPIBAddress(3), 0);
  ASSERT_EQ(setPassword("changed"), 0);
  keys({kSystem, kSoft2, kSoft6, kSoft3});
  ASSERT_EQ(current(), MENU_netresetConfirmationMenu);
  EXPECT_EQ(reboots.load(), 0) << "nothing before Confirm";
  keys({kSoft2});
  EXPECT_EQ(reboots.load(), 1);
  EXPECT_EQ(getNvGPIBAddress(), 10);
  EXPECT_EQ(checkNvPassword(nvFactoryPasswordGet()), 1);
  EXPECT_EQ(checkNvPassword("changed"), 0);
  // The reset keeps the NVRAM lock for the restart; the captured reboot returns here.
  EXPECT_EQ(semTake(nvRamSem, NO_WAIT), ERROR);
  semGive(nvRamSem);
}

// ---- the LAN forms ----

// With a form's list open, key 1 of its menu only closes the list; the next key 1 leaves the form
// for the remote-interfaces form. Key 1 of the remote-interfaces menu goes up in either case and
// hides the form only when no list was open.
TEST_F(SystemMenus, KeyOneWithAListOpenOnlyClosesTheList) {
  struct Case {
    int16_t formKey;  // on MENU_remote_interfaces
    Fp2_MenuPtr menu;
    const char *show, *hide;
  } cases[] = {{kSoft2, MENU_network_dhcp, "showDhcp", "hideDhcp"},
               {kSoft3, MENU_network_autoip, "showAutoIp", "hideAutoIp"},
               {kSoft4, MENU_network_manual, "showManual", "hideManual"}};
  CSarvekPopupEnumObjFormDisplay field;
  field.setDialogData(systemRemoteInterfacesWindow, 2);
  auto openList = [&field] {
    field.setFocus();
    field.onSelectKeyPress();
    return pCurrentEnumPopup == field.dialog();
  };
  keys({kSystem, kSoft2});
  ASSERT_EQ(current(), MENU_remote_interfaces);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.show);
    clearRecords();
    keys({c.formKey});
    ASSERT_EQ(current(), c.menu);
    EXPECT_EQ(calls("hideRemote"), 1);
    EXPECT_EQ(calls(c.show), 1);
    ASSERT_TRUE(openList());
    keys({kSoft1});
    EXPECT_EQ(pCurrentEnumPopup, nullptr) << "the list is closed";
    EXPECT_EQ(pCurrentFormDisplay, &field) << "the focus is back on its field";
    EXPECT_EQ(current(), c.menu) << "the form's menu stays";
    EXPECT_EQ(calls(c.hide), 0) << "the form stays";
    keys({kSoft1});
    EXPECT_EQ(current(), MENU_remote_interfaces);
    EXPECT_EQ(calls(c.hide), 1);
    EXPECT_EQ(calls("showRemote"), 1);
  }
  clearRecords();
  ASSERT_TRUE(openList());
  keys({kSoft1});
  EXPECT_EQ(current(), MENU_System);
  EXPECT_EQ(pCurrentEnumPopup, nullptr);
  EXPECT_EQ(calls("hideRemote"), 0) << "with a list open the form stays";
  keys({kSoft2, kSoft1});
  EXPECT_EQ(current(), MENU_System);
  EXPECT_EQ(calls("hideRemote"), 1);
  field.onLoseFocus();
  if (pCurrentFormDisplay == &field) pCurrentFormDisplay = nullptr;
  if (pCurrentEventHandler == &field) pCurrentEventHandler = nullptr;
}

TEST_F(SystemMenus, SetDefaultHostnameReachesTheScreenManager) {
  keys({kSystem, kSoft2, kSoft6});
  ASSERT_EQ(current(), MENU_remote_interfaces2);
  keys({kSoft2});
  EXPECT_EQ(calls("setDefaultInstHostname"), 1);
  EXPECT_EQ(current(), MENU_remote_interfaces2);
}

// ---- LAN name entry ----

std::string hostName() {
  char text[32] = {};
  istateHandle->lockedGet(istateHandle, IST_lanHostNameStr, text, 0, nox_STRING);
  text[sizeof text - 1] = '\0';
  return text;
}

// The host-name field's entry as the forms start it: Delete Char takes the character under the
// cursor (the first); Enter stores the name and goes back, Cancel goes back and stores nothing.
// Either way the entry ends.
TEST_F(SystemMenus, LanNameEntryEnterStoresAndCancelKeeps) {
  const struct {
    int16_t key;
    const char* stored;
  } cases[] = {{kSoft2, "eter7"}, {kSoft1, "meter7"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    char name[] = "meter7";
    istateHandle->lockedSet(istateHandle, IST_lanHostNameStr, name, 0, nox_STRING);
    keys({kSystem, kSoft2});
    ASSERT_EQ(current(), MENU_remote_interfaces);
    static const uint8_t tables = FP2_USE_TABLES;
    afHandle->fpa_selectAF(afHandle, &AFUN_lanHostNameStr, FP2_ROLES_ALL, &tables);
    menuHandle->openMenu(menuHandle, MENU_EditLanName);
    ASSERT_NE(entryAF(), nullptr);
    keys({kSoft4, c.key});
    EXPECT_EQ(hostName(), c.stored);
    EXPECT_EQ(current(), MENU_remote_interfaces);
    EXPECT_EQ(entryAF(), nullptr) << "the entry is over";
    SetUp();
  }
}

// ---- error list ----

TEST_F(SystemMenus, ClearErrorsEmptiesTheListAndDoneClosesThePage) {
  HrScpiHandle* hr = hrScpiHandle;
  ASSERT_NE(hr, nullptr);
  hr->clearStatus(hr);
  hr->reporter.report(&hr->reporter, hap_argOutOfRange);
  hr->reporter.report(&hr->reporter, hap_argOutOfRange);
  keys({kSystem, kSoft5});
  ASSERT_EQ(current(), MENU_ErrorsMenu);
  EXPECT_TRUE(tablepages::shown(tablepages::errorPage));
  const std::string first = tablepages::text(tablepages::errorLine(0));
  EXPECT_NE(first.rfind("0:", 0), 0u) << first;
  keys({kSoft2});
  EXPECT_EQ(current(), MENU_ErrorsMenu);
  EXPECT_TRUE(tablepages::shown(tablepages::errorPage)) << "the page stays";
  EXPECT_EQ(std::string(tablepages::text(tablepages::errorLine(0))).rfind("0:", 0), 0u) << "the list is empty";
  int16_t number = -1;
  char text[140];
  hr->readError(hr, sizeof text - 1, &number, text);
  EXPECT_EQ(number, 0) << "the queue itself is empty";
  keys({kSoft5});
  EXPECT_EQ(current(), MENU_System);
  EXPECT_FALSE(tablepages::shown(tablepages::errorPage));
  EXPECT_EQ(fpWindows->measWindowsShown, 1);
}

// ---- self test ----

TEST_F(SystemMenus, RunSelfTestRunsItOnceAndEndsInItsResultMenu) {
  selfTests = 0;
  selfTestDones = 0;
  keys({kSystem, kSoft6, kSoft3, kSoft2});
  ASSERT_EQ(current(), MENU_selfTestMenu1);
  keys({kSoft2});
  EXPECT_TRUE(poppedUp(6, "When the instrument\nself test completes,\nthe power meter state\nwill be restored."));
  ASSERT_EQ(current(), MENU_selftest_do_or_quit_Menu);
  keys({kSoft2});
  ASSERT_TRUE(eventually([] { return current() == MENU_SelfTestTermMenu4; }, 10000));
  lcdprobe::waitCycles(3);
  EXPECT_EQ(selfTests.load(), 1) << "drawn once, run once";
  EXPECT_EQ(lockedDuringTest.load(), 1) << "the keypad is locked while it runs";
  EXPECT_EQ(busyDuringTest.load(), 1);
  EXPECT_EQ(keySignalledDuringTest.load(), 0) << "a key pressed meanwhile is held back";
  EXPECT_TRUE(keyboardReleased()) << "and released after";
  EXPECT_TRUE(keyFifoEmpty()) << "the held-back key is dropped";
  EXPECT_EQ(current(), MENU_SelfTestTermMenu4);
  keys({kSoft5});
  EXPECT_EQ(current(), MENU_selfTestMenu1);
  EXPECT_EQ(selfTestDones.load(), 1);
  EXPECT_EQ(selfTests.load(), 1);
  EXPECT_TRUE(hidden(fpWindows->selfTestPage)) << "Done ended the self test";
}

TEST_F(SystemMenus, CancelSelfTestRunsNothing) {
  selfTests = 0;
  keys({kSystem, kSoft6, kSoft3, kSoft2, kSoft2, kSoft5});
  EXPECT_EQ(current(), MENU_selfTestMenu1);
  lcdprobe::waitCycles(3);
  EXPECT_EQ(selfTests.load(), 0);
}

// Bitmap Displays runs the display test with the keypad locked, shows the result menu, and
// releases the keypad afterwards; Done closes the result page.
TEST_F(SystemMenus, BitmapDisplaysRunsWithTheKeypadLocked) {
  displayTests = 0;
  selfTestDones = 0;
  keys({kSystem, kSoft6, kSoft3, kSoft2});
  ASSERT_EQ(current(), MENU_selfTestMenu1);
  ASSERT_TRUE(keyboardReleased());
  keys({kSoft4});
  EXPECT_EQ(displayTests.load(), 1);
  EXPECT_EQ(lockedDuringTest.load(), 1) << "the keypad is locked while it runs";
  EXPECT_EQ(busyDuringTest.load(), 1);
  EXPECT_EQ(keySignalledDuringTest.load(), 0) << "a key pressed meanwhile is held back";
  EXPECT_TRUE(keyboardReleased()) << "and released after";
  EXPECT_TRUE(keyFifoEmpty()) << "the held-back key is dropped";
  EXPECT_EQ(current(), MENU_SelfTestTermMenu);
  keys({kSoft5});
  EXPECT_EQ(current(), MENU_selfTestMenu1);
  EXPECT_EQ(selfTestDones.load(), 2) << "the display test's own end, then Done";
}

// A finished keyboard test (the same key twice) shows its result menu, whose Done ends the self
// test; one the instrument's going remote aborts ends it at once.
TEST_F(SystemMenus, KeyboardTestEndsInItsResultMenuUnlessAborted) {
  for (bool aborted : {false, true}) {
    SCOPED_TRACE(aborted ? "aborted" : "finished");
    selfTestDones = 0;
    keyboardTests = 0;
    abortKeyboardTest = 1;  // left from an earlier abort
    keys({kSystem, kSoft6, kSoft3, kSoft2});
    ASSERT_EQ(current(), MENU_selfTestMenu1);
    // The keys the test reads come while the engine waits in it.
    static bool abortIt;
    abortIt = aborted;
    const int feeder = taskSpawnFn("tKbdTest", 100, 0, 20000, [] {
      if (!eventually([] { return keyboardTest_in_progress.load() == 1; }, 10000)) return;
      if (abortIt) {
        update_fpIndicators(1, 1);  // the instrument goes remote
        return;
      }
      remoteKbd* r = display->keyboard->remote;
      for (int i = 0; i < 2; ++i) {
        taskDelay(sysClkRateGet() / 5);
        r->saveKeycodeNoWait(r, static_cast<uint8_t>(kSoft1));
      }
    });
    ASSERT_NE(feeder, ERROR);
    keys({kSoft3});
    taskWaitEnd(feeder, 10 * sysClkRateGet());
    if (aborted) update_fpIndicators(0, 1);
    EXPECT_EQ(keyboardTests.load(), 1);
    EXPECT_EQ(keyboardTest_in_progress.load(), 0);
    if (aborted) {
      EXPECT_EQ(current(), MENU_selfTestMenu1) << "no result menu";
      EXPECT_EQ(selfTestDones.load(), 1);
    } else {
      EXPECT_EQ(current(), MENU_SelfTestTermMenu);
      EXPECT_EQ(selfTestDones.load(), 0);
      keys({kSoft5});
      EXPECT_EQ(current(), MENU_selfTestMenu1);
      EXPECT_EQ(selfTestDones.load(), 1);
    }
    SetUp();
  }
}

// ---- service pages ----

TEST_F(SystemMenus, VersionAndQrCodePagesOpenAndClose) {
  keys({kSystem, kSoft6, kSoft3});
  ASSERT_EQ(current(), MENU_ServiceMenu1);
  keys({kSoft3});
  EXPECT_EQ(current(), MENU_VersionTermMenu);
  EXPECT_FALSE(hidden(fpWindows->versionPage)) << "the version page is shown";
  EXPECT_EQ(fpWindows->measWindowsShown, 0);
  keys({kSoft1});
  EXPECT_EQ(current(), MENU_ServiceMenu1);
  EXPECT_TRUE(hidden(fpWindows->versionPage));
  EXPECT_EQ(fpWindows->measWindowsShown, 1);

  writeBool(IST_QR_state, 0, false);
  keys({kSoft6, kSoft2});
  EXPECT_EQ(current(), MENU_QRCodeScreenTermMenu);
  EXPECT_TRUE(readBool(IST_QR_state, 0)) << "the QR code is shown";
  keys({kSoft1});
  EXPECT_EQ(current(), MENU_ServiceMenu2);
  writeBool(IST_QR_state, 0, false);
}

TEST_F(SystemMenus, SecureEraseRunsOnlyAfterConfirm) {
  const std::string asked = "OK to begin Secure Erase?", running = "Secure erase in progress\nPlease wait.";
  keys({kSystem, kSoft6, kSoft3, kSoft4});
  ASSERT_EQ(current(), MENU_secureEraseMenu);
  EXPECT_TRUE(poppedUp(1, asked));
  keys({kSoft1});
  EXPECT_EQ(current(), MENU_ServiceMenu1);
  EXPECT_TRUE(eventually(popUpsSettled, 10000)) << "Cancel removes the question";
  EXPECT_FALSE(poppedUp(6, running)) << "no erase on Cancel";
  keys({kSoft4});
  ASSERT_EQ(current(), MENU_secureEraseMenu);
  keys({kSoft2});
  EXPECT_EQ(current(), MENU_ServiceMenu1);
  EXPECT_TRUE(poppedUp(6, running)) << "Confirm erases";
  EXPECT_TRUE(eventually(popUpsSettled, 10000));
}

}  // namespace
