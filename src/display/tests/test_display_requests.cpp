// The display requests of other subsystems on the running display task and the simulated LCD:
// the whole-screen dump of SYSTem:DISPlay:BMP? through a connection's whole chain, and the
// secure erase that fails without a flash file system.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "sim/lcd/lcdController.h"
#include "src/display/disp.h"
#include "src/display/dispreq.h"
#include "src/display/display_proc.h"
#include "src/display/editing.h"
#include "src/display/popupmgr.h"
#include "src/diag/selftest/selftest.h"
#include "src/display/sarvek/display.h"
#include "src/display/tests/assert_capture.h"
#include "src/display/tests/lcd_probe.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/meas_env.h"
#include "src/scpi/tests/scpi_chain.h"
#include "generated/fpanel/fpanel.h"

namespace {

sim::LcdController* lcd = nullptr;
int dispTask = 0;

uint32_t le(const std::string& b, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

class DisplayRequests : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(false);
    ASSERT_FALSE(HasFatalFailure());
    lcdprobe::startDisplay(lcd, dispTask, 20);
    ASSERT_FALSE(HasFatalFailure());
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(3);
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }
  void SetUp() override { errors(); }
  static bool hidden(int16_t tag) { return (dsNodePool[tag].flags & DsFlag::hidden) != 0; }
};

// What the QR-code screen's end asks of the menu system and the control object; the display task
// may reach the same handles while the test runs, so the record is locked.
std::mutex panelMutex;
std::vector<std::string> panelCallRecord;
void recordPanelCall(std::string call) {
  std::lock_guard<std::mutex> g(panelMutex);
  panelCallRecord.push_back(std::move(call));
}
std::vector<std::string> panelCalls() {
  std::lock_guard<std::mutex> g(panelMutex);
  return panelCallRecord;
}
HapCode openMenu(Fp2_MenuHandle*, const Fp2_MenuData* m) {
  recordPanelCall(m == MENU_ServiceMenu2 ? "open ServiceMenu2" : "open other");
  return hap_OK;
}
uint8_t serviceBits(Fp2_Handle*, uint8_t bits) {
  recordPanelCall("bits " + std::to_string(bits));
  return 0;
}
HapCode service(Fp2_Handle*) {
  recordPanelCall("service");
  return hap_OK;
}

TEST_F(DisplayRequests, ScreenDumpQueryAnswersTheShownFrameAsADefiniteBlock) {
  const auto started = std::chrono::steady_clock::now();
  const std::string answer = scpi("SYST:DISP:BMP?");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GE(seconds, 0.19);
  EXPECT_EQ(errors(), "");
  ASSERT_EQ(answer.substr(0, 7), "#577878");
  const std::string file = answer.substr(7);
  ASSERT_EQ(file.size(), DISPLAY_BMP_BYTES);
  const struct {
    size_t at;
    int width;
    uint32_t value;
  } fields[] = {{0, 2, 0x4D42}, {2, 4, 77878}, {10, 4, 1078}, {14, 4, 40}, {18, 4, 320},
                {22, 4, 240},   {26, 2, 1},    {28, 2, 8},    {30, 4, 0},  {46, 4, 256}};
  for (const auto& f : fields) EXPECT_EQ(le(file, f.at, f.width), f.value) << "byte " << f.at;
  for (int i = 0; i < 256; ++i) {
    const auto rgb = lcd->lut(i);
    const size_t p = 54 + 4 * static_cast<size_t>(i);
    EXPECT_EQ(static_cast<uint8_t>(file[p]), rgb[2]) << "palette " << i;
    EXPECT_EQ(static_cast<uint8_t>(file[p + 1]), rgb[1]) << "palette " << i;
    EXPECT_EQ(static_cast<uint8_t>(file[p + 2]), rgb[0]) << "palette " << i;
  }
  // The rows, bottom row first, are the frame on the glass (the screen does not change here).
  const lcdprobe::Frame shown = lcdprobe::shown(*lcd);
  int differing = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      differing += static_cast<uint8_t>(file[1078 + static_cast<size_t>(239 - y) * 320 + x]) != lcdprobe::at(shown, x, y);
  EXPECT_EQ(differing, 0);
  // Something is drawn: not a blank frame.
  int colours[256] = {};
  for (size_t i = 1078; i < file.size(); ++i) colours[static_cast<uint8_t>(file[i])] = 1;
  int distinct = 0;
  for (int c : colours) distinct += c;
  EXPECT_GT(distinct, 1);
}

TEST_F(DisplayRequests, EachQueryOwnsItsDump) {
  // Two connections asking at once each get a whole, well-formed file (the frames may differ: the
  // status strip shows the traffic).
  std::string a, b;
  const int other = taskSpawnFn("tDump", 100, 0, 64000, [&b] { b = scpi("SYST:DISP:BMP?"); });
  ASSERT_NE(other, ERROR);
  a = scpi("SYST:DISP:BMP?");
  ASSERT_EQ(taskWaitEnd(other, 10 * sysClkRateGet()), OK);
  for (const std::string* s : {&a, &b}) {
    ASSERT_EQ(s->size(), 7 + DISPLAY_BMP_BYTES);
    EXPECT_EQ(s->substr(0, 9), "#577878BM");
  }
  EXPECT_EQ(a.substr(0, 7 + 54), b.substr(0, 7 + 54));
}

TEST_F(DisplayRequests, FailingSecureEraseIsReportedAndReleasesTheKeyboard) {
  fp_Keyboard* k = display->keyboard;
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(SecureEraseRequest(), 0);
  const std::string all = errors();
  EXPECT_NE(all.find("Secure Erase failed"), std::string::npos) << all;
  EXPECT_EQ(k->locked.load(), 0);
  EXPECT_EQ(k->busy.load(), 0);
}

TEST_F(DisplayRequests, OnlyOptionOneShowsTheLongCableIndicator) {
  const struct {
    int option;
    bool shown;
  } cases[] = {{1, true}, {2, false}, {1, true}, {0, false}};
  for (const auto& c : cases) {
    display_cableLengthSel(c.option);
    EXPECT_EQ(hidden(fpWindows->lcbIndicator), !c.shown) << c.option;
  }
}

TEST_F(DisplayRequests, IndicatorsSwitchTheirStatusStripTexts) {
  const fp_windows* w = fpWindows;
  const struct {
    int indicator, state;
    int16_t fp_windows::*shown;
    int16_t fp_windows::*hiddenToo;   // hidden as a side effect, or null
  } cases[] = {
      {2, 1, &fp_windows::statusListen, &fp_windows::statusTalk},
      {3, 1, &fp_windows::statusTalk, &fp_windows::statusListen},
      {1, 0, &fp_windows::statusRemote, &fp_windows::statusLocal},   // the state is ignored
      {0, 0, &fp_windows::statusLocal, &fp_windows::statusRemote},
      {4, 1, &fp_windows::statusSrq, nullptr},
      {5, 1, &fp_windows::statusError, nullptr},
  };
  for (const auto& c : cases) {
    update_fpIndicators(c.indicator, c.state);
    EXPECT_FALSE(hidden(w->*c.shown)) << c.indicator;
    if (c.hiddenToo != nullptr) {
      EXPECT_TRUE(hidden(w->*c.hiddenToo)) << c.indicator;
    }
  }
  const struct {
    int indicator;
    int16_t fp_windows::*tag;
  } offs[] = {{2, &fp_windows::statusListen}, {3, &fp_windows::statusTalk}, {4, &fp_windows::statusSrq},
              {5, &fp_windows::statusError}, {6, &fp_windows::lcbIndicator}};
  for (const auto& c : offs) {
    update_fpIndicators(c.indicator, 0);
    EXPECT_TRUE(hidden(w->*c.tag)) << c.indicator;
  }
  EXPECT_EQ(disptest::assertionOf([] { update_fpIndicators(7, 1); }), "0");
}

TEST_F(DisplayRequests, RemoteIndicatorEndsARunningKeyboardTest) {
  abortKeyboardTest = 0;
  keyboardTest_in_progress = 1;
  update_fpIndicators(1, 1);
  EXPECT_EQ(abortKeyboardTest.load(), 1);
  keyboardTest_in_progress = 0;
  abortKeyboardTest = 0;
  update_fpIndicators(1, 1);
  EXPECT_EQ(abortKeyboardTest.load(), 0);
  update_fpIndicators(0, 1);
  display->keyboard->clearKeyFifo(display->keyboard);
}

TEST_F(DisplayRequests, KeyOnTheQrCodeScreenReturnsToTheServiceMenuOnce) {
  Fp2_MenuHandle menu{};
  menu.openMenu = openMenu;
  // The QR-code screen is a page of the service menus: the start menu is not current.
  menu.currentMenu = [](Fp2_MenuHandle*) { return MENU_ServiceMenu2; };
  menu.isCurrentMenu = [](Fp2_MenuHandle*, Fp2_MenuPtr m) -> uint8_t { return m == MENU_ServiceMenu2 ? 1 : 0; };
  Fp2_Handle control{};
  control.setServiceBits = serviceBits;
  control.service = service;
  Fp2_MenuHandle* savedMenu = menuHandle;
  Fp2_Handle* savedControl = fp2Handle;
  // The display task's cycle services the engine through the same handle: it waits between
  // cycles while the recording handle is in.
  lcdprobe::holdDisplay(dispTask);
  ASSERT_FALSE(HasFatalFailure());
  struct Resume {
    ~Resume() { taskResume(dispTask); }
  } resume;
  lcdprobe::useMenus(&menu);
  fp2Handle = &control;
  {
    std::lock_guard<std::mutex> g(panelMutex);
    panelCallRecord.clear();
  }
  writeBool(IST_QR_state, 0, true);
  display_cleanupQRCodeScreen();
  EXPECT_FALSE(readBool(IST_QR_state, 0));
  EXPECT_EQ(panelCalls(), (std::vector<std::string>{"open ServiceMenu2", "bits 127", "service"}));
  display_cleanupQRCodeScreen();
  EXPECT_EQ(panelCalls().size(), 3u) << "a second call does nothing";
  lcdprobe::useMenus(savedMenu);
  fp2Handle = savedControl;
}

TEST_F(DisplayRequests, NetworkRestartNoticeHoldsItsCallerSevenSeconds) {
  const auto started = std::chrono::steady_clock::now();
  display_RestartNetworkPopup();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GE(seconds, 6.9);
  EXPECT_LT(seconds, 9.0);
  EXPECT_TRUE(eventually([] { return !popUp_isShown(); }, 3000)) << "the notice is removed";
}

TEST_F(DisplayRequests, EraseProgressRedrawsTheShownPopUpOnly) {
  display_secureEraseProgress("ignored");   // no pop-up: nothing happens
  requestPopUp(6, "Secure erase in progress\nPlease wait.");
  ASSERT_TRUE(eventually([] { return popUp_isShown(); }, 3000));
  popUpWnd* shown = popUpMgr->top(popUpMgr);
  ASSERT_NE(shown, nullptr);
  display_secureEraseProgress("Secure erase in progress.\nProgramming all zeros\n50 percent complete.\n");
  const INT16 font = dsNodePool[shown->messageText].font;
  const UINT8 ink = static_cast<UINT8>(dsNodePool[shown->messageText].pen);
  EXPECT_TRUE(eventually([font, ink] {
    return lcdprobe::shows(lcdprobe::shown(*lcd), lcdprobe::Box{0, 0, 320, 240}, "50 percent complete.", font, ink);
  })) << "the new text is on the glass";
  restorePopUpArea();
  EXPECT_TRUE(eventually([] { return !popUp_isShown(); }, 3000));
}

}  // namespace
