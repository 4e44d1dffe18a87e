// The front-panel drawing callbacks on the engine's fixture description (with the real
// disciplines), the display task and the simulated LCD: labels, title and readout drawn, keys
// hidden and shown, set-up value fields, and the out-of-range happening pop-up.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "framework/fpanel/tests/fp_fixture.h"
#include "framework/status/hihr.h"
#include "framework/status/hihr_table.h"
#include "gui/graphics/fonts.h"
#include "platform/events.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "sim/lcd/lcdController.h"
#include "src/display/dataentrywnd.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/wndformat.h"
#include "src/display/tests/assert_capture.h"
#include "src/display/tests/lcd_probe.h"
#include "src/hardware/splashSync.h"
#include "src/meas/tests/meas_env.h"
#include "src/nox/callbacks/FpCallbacks.h"
#include "generated/fpanel/fpanel.h"


namespace {

using namespace lcdprobe;

sim::LcdController* lcd = nullptr;
int dispTask = 0;

Frame frame() { return shown(*lcd); }
// The left edge of the text's first place inside the box, or -1.
int textX(const Frame& f, Box r, const char* text, int font, UINT8 ink) {
  return lcdprobe::findText(f, r, text, font, ink).first;
}

int showCalls = 0, hideCalls = 0;
void countShow(int key) {
  ++showCalls;
  display_showKey(key);
}
void countHide(int key) {
  ++hideCalls;
  display_hideKey(key);
}

class CallbackTest : public fpfix::EngineFixture {
 protected:
  static void SetUpTestSuite() {
    if (display != nullptr) return;
    measTestEnvironment(false);
    displayCycleTicks = 1;
    startDisplay(lcd, dispTask, 2);
    if (HasFatalFailure()) return;
    eventSend(dispTask, START_EVENT);
    waitCycles(2);
    // The engine's soft-key column replaces the start-up column.
    sarvek_hide(fpWindows->initialSoftkeyColumn);
    sarvek_show(fpWindows->softkeyColumn);
  }
  static void TearDownTestSuite() { stopDisplay(dispTask); }
  void SetUp() override {
    EngineFixture::SetUp();
    clearPopUps();
    lcdprobe::useMenus(menu);
    fp->registerFunction(fp, "KeyDisplay", reinterpret_cast<Nox_Function>(keyDisplayCallback), nullptr);
    fp->registerFunction(fp, "MenuTitle", reinterpret_cast<Nox_Function>(menuTitleCallback), nullptr);
    fp->registerFunction(fp, "MenuDone", reinterpret_cast<Nox_Function>(menuDoneCallback), nullptr);
    af->fpa_registerFunction(af, "AFDisplay", reinterpret_cast<Nox_Function>(AFDisplayCallback),
                             nullptr);
    for (int k = 1; k <= 4; ++k) {
      fpWindows->keys[k - 1].state = 0;
      display_hideKey(k);
    }
    display->showKey = countShow;
    display->hideKey = countHide;
    showCalls = hideCalls = 0;
  }
  void TearDown() override {
    lcdprobe::useMenus(nullptr);
    clearPopUps();
    EngineFixture::TearDown();
  }
  static int depth() {
    semTake(popUpMgr->lock, WAIT_FOREVER);
    const int d = popUpMgr->depth;
    semGive(popUpMgr->lock);
    return d;
  }
  static void clearPopUps() {
    for (int i = 0; i < POPUP_STACK_DEPTH && depth() > 0; ++i) {
      restorePopUpArea();
      waitCycles(3);
    }
    popUpMgr->entryRequested.store(0);
  }
};

TEST_F(CallbackTest, MenuLabelsAndTitleAreDrawnAndEmptyLabelsHideTheirKeys) {
  // Root: title "Root"; positions 0 "Key0" (title area), 1 blank, 2 "Go", 3 "Key0", 4 and 5 none.
  ASSERT_EQ(menu->display(menu, 0), hap_OK);
  waitCycles(3);
  const Frame f = frame();
  EXPECT_GE(textX(f, boxOf(fpWindows->titleArea), "Root", 2, 1), 0) << "the title";
  // In the pen colour of the label's attribute 4 (0 in these records).
  EXPECT_GE(textX(f, boxOf(fpWindows->keys[1].window), "Go", 2, 0), 0) << "soft key 2";
  EXPECT_GE(textX(f, boxOf(fpWindows->keys[2].window), "Key0", 2, 0), 0) << "soft key 3";
  EXPECT_EQ(fpWindows->keys[0].state, 0);
  EXPECT_EQ(fpWindows->keys[1].state, 1);
  EXPECT_EQ(fpWindows->keys[2].state, 1);
  EXPECT_EQ(fpWindows->keys[3].state, 0);
  EXPECT_EQ(showCalls, 2);
  EXPECT_EQ(hideCalls, 2);
}

TEST_F(CallbackTest, KeyShownOnceAndHiddenByAnEmptyLabel) {
  struct Step {
    const char* text;
    uint8_t state;
    int shows, hides;
  } steps[] = {{"A", 1, 1, 0}, {"B", 1, 1, 0}, {"", 0, 1, 1}, {"C", 1, 2, 1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    keyDisplayCallback(3, 0, 0, 1, 0, s.text, nullptr, nullptr);
    EXPECT_EQ(fpWindows->keys[2].state, s.state);
    EXPECT_EQ(showCalls, s.shows);
    EXPECT_EQ(hideCalls, s.hides);
  }
  waitCycles(3);
  EXPECT_GE(textX(frame(), boxOf(fpWindows->keys[2].window), "C", 2, 1), 0);
}

// The preset list's value texts are positions 6 to 28 of its menu, one per preset name.
TEST_F(CallbackTest, SetupValueFieldsFollowTheCurrentMenu) {
  ::presetWnd* w = display->presetWnd;
  ASSERT_NE(w, nullptr);
  // Read by the display task's cycle as well as by the callbacks.
  static std::atomic<const Fp2_MenuData*> shown{nullptr};
  Fp2_MenuHandle menus{};
  menus.currentMenu = [](Fp2_MenuHandle*) { return shown.load(); };
  menus.isCurrentMenu = [](Fp2_MenuHandle*, Fp2_MenuPtr m) -> uint8_t { return m == shown.load() ? 1 : 0; };
  lcdprobe::useMenus(&menus);
  sarvek_show(w->window);
  // Outside the set-up menus nothing is drawn.
  shown = nullptr;
  keyDisplayCallback(6, 0, 0, 1, 0, "root", nullptr, nullptr);
  waitCycles(3);
  EXPECT_LT(textX(frame(), boxOf(w->window), "root", 2, 1), 0);
  shown = MENU_presetTerminationMenu;
  keyDisplayCallback(6, 0, 0, 1, 0, "first", nullptr, nullptr);
  keyDisplayCallback(28, 0, 0, 1, 0, "last", nullptr, nullptr);
  EXPECT_EQ(disptest::assertionOf([] { keyDisplayCallback(29, 0, 0, 1, 0, "bad", nullptr, nullptr); }),
            "0")
      << "a position past the menu's fields is a programming error";
  waitCycles(3);
  const Frame f = frame();
  EXPECT_GE(textX(f, boxOf(w->window), "first", 2, 1), 0);
  EXPECT_GE(textX(f, boxOf(w->window), "last", 2, 1), 0);
  // A busy pop-up holds the fields back.
  requestPopUp(2, " Presetting instrument ");
  waitCycles(3);
  keyDisplayCallback(7, 0, 0, 1, 0, "held", nullptr, nullptr);
  restorePopUpArea();
  waitCycles(3);
  EXPECT_LT(textX(frame(), boxOf(w->window), "held", 2, 1), 0);
  sarvek_hide(w->window);
  shown = nullptr;
  lcdprobe::useMenus(menu);
}

TEST_F(CallbackTest, HighlightFramesTheCursorCharacter) {
  struct Case {
    const char* value;
    int8_t cursor;
    std::string shown;
  } cases[] = {
      {"12.5", -128, "12.5"},
      {"12.5", 4, "12.5"},  // at the end: none
      {"12.5", 3, "12.\x1b&dB5\x1b&d@"},
      {"12.5", 0, "\x1b&dB1\x1b&d@2.5"},
      // 47 characters: the highlight's 8 bytes push the tail out of the 48-byte buffer.
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstu", 1,
       std::string("a\x1b&dBb\x1b&d@") + "cdefghijklmnopqrstuvwxyzabcdefghijklm"},
      // A cursor whose escapes would not fit shows the text without a highlight.
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstu", 40,
       "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + std::to_string(c.cursor));
    char out[FPCB_READOUT_SIZE];
    fpcb_highlight(c.value, c.cursor, out);
    EXPECT_EQ(std::string(out), c.shown);
    EXPECT_LT(std::strlen(out), static_cast<size_t>(FPCB_READOUT_SIZE));
  }
}

TEST_F(CallbackTest, ReadoutOfAnEditAppearsInTheEntryPopUpOnce) {
  ASSERT_EQ(af->fpa_selectAF(af, &fpfix::AFUN_freq, FP2_ROLES_ALL, &fpfix::tablesMode()), hap_OK);
  for (int16_t k : {1, 2, 16, 5}) af->fpa_key(af, k, 0);
  af->fpa_display(af);
  EXPECT_TRUE(popUpMgr->entryRequested.load() == 1 || depth() == 1) << "one entry pop-up asked for";
  waitCycles(3);
  ASSERT_EQ(depth(), 1);
  popUpWnd* top = popUpMgr->top(popUpMgr);
  EXPECT_EQ(top->messageKind, 4);
  af->fpa_display(af);  // redraws the text only
  waitCycles(3);
  EXPECT_EQ(depth(), 1);
  Frame f = frame();
  const Box box = boxOf(top->frame);
  EXPECT_GE(textX(f, box, "Other", 2, 1), 0) << "the parameter's name";
  EXPECT_GE(textX(f, box, "12.5", 1, 1), 0) << "the edit line, no highlight at its end";
  af->fpa_key(af, 21, 0);  // the cursor onto the '5'
  af->fpa_display(af);
  waitCycles(3);
  f = frame();
  EXPECT_GE(textX(f, box, "12.", 1, 1), 0);
  EXPECT_LT(textX(f, box, "12.5", 1, 1), 0) << "the '5' is drawn highlighted";
}

// The recorder-output, filter-mode and sensor-mode entries take the "%" entry pop-up (kind 5);
// another enumeration entry takes the ordinary one (kind 4).
TEST_F(CallbackTest, SensorModeEntryAsksForTheChoicePopUp) {
  struct Case {
    const char* name;
    const Fp2_AFPtr* record;
    int kind;
  } cases[] = {{"sensor mode", &AFUN_sense_sensorMode, 5}, {"another choice", &fpfix::AFUN_flag, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearPopUps();
    ASSERT_EQ(af->fpa_selectAF(af, c.record, FP2_ROLES_ALL, &fpfix::tablesMode()), hap_OK);
    af->fpa_display(af);
    EXPECT_TRUE(popUpMgr->entryRequested.load() == 1 || depth() == 1);
    waitCycles(3);
    ASSERT_EQ(depth(), 1);
    EXPECT_EQ(popUpMgr->top(popUpMgr)->messageKind, c.kind);
    af->fpa_reset(af);
  }
}

// The pop-up FIFO's push as a busy meter may run it: the display task takes the message and shows
// its pop-up before the pushing task goes on; or the FIFO is full and the message is dropped.
int (*fifoPushOf)(popUpFifo*, const popUpMsg*) = nullptr;
int pushShownAtOnce(popUpFifo* f, const popUpMsg* m) {
  const int ok = fifoPushOf(f, m);
  display_sendSignal(POPUP_EVENT);
  eventually(popUp_isShown);
  waitCycles(2);  // the show step has ended
  return ok;
}
int pushFull(popUpFifo*, const popUpMsg*) { return 0; }

// Whether the display task answers an entry's request before the callback returns, or the request
// finds the FIFO full, the next entry shown after the pop-up area is cleared gets its pop-up.
TEST_F(CallbackTest, TheNextEntryGetsItsPopUpHoweverTheLastRequestWasAnswered) {
  popUpFifo* f = popUpMgr->fifo;
  fifoPushOf = f->push;
  struct Case {
    const char* name;
    int (*push)(popUpFifo*, const popUpMsg*);
    int firstDepth;
  } cases[] = {{"answered at once", pushShownAtOnce, 1}, {"FIFO full", pushFull, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearPopUps();
    ASSERT_EQ(af->fpa_selectAF(af, &fpfix::AFUN_freq, FP2_ROLES_ALL, &fpfix::tablesMode()), hap_OK);
    f->push = c.push;
    af->fpa_display(af);
    f->push = fifoPushOf;
    waitCycles(3);
    EXPECT_EQ(depth(), c.firstDepth);
    // Cleared as the key routines clear it: the request's mark is left as the callback left it.
    restorePopUpArea();
    ASSERT_TRUE(eventually([] { return depth() == 0; }));
    af->fpa_display(af);
    waitCycles(3);
    EXPECT_EQ(depth(), 1) << "the next entry's pop-up";
    af->fpa_reset(af);
  }
  f->push = fifoPushOf;
}

TEST_F(CallbackTest, OutOfRangeHappeningIsShownForThreeAndThreeQuarterSeconds) {
  Hihr_Handle* h = hihr_open(mm, &inst_hihr, HIHR_NORMAL);
  ASSERT_NE(h, nullptr);
  h->registerHandle(h, "mcatHandle", mcat);
  ASSERT_EQ(h->registerFunction(h, "update", reinterpret_cast<Nox_Function>(displayHIHRUpdate),
                                nullptr),
            hap_OK);
  // Another happening is not shown.
  ULONG before = tickGet();
  h->reporter.report(&h->reporter, hap_fail);
  EXPECT_LT(tickGet() - before, static_cast<ULONG>(sysClkRateGet()));
  waitCycles(3);
  EXPECT_EQ(depth(), 0);
  std::atomic<int> seen{0};
  std::atomic<bool> done{false};
  const int watcher = taskSpawnFn("tWatch", 100, 0, 20000, [&] {
    while (!done.load()) {
      popUpWnd* top = popUpMgr->top(popUpMgr);
      if (top != nullptr && top->messageKind == 6) seen.store(1);
      taskDelay(1);
    }
  });
  before = tickGet();
  h->reporter.reportText(&h->reporter, hap_argOutOfRange, "%s", "value clipped");
  const ULONG took = tickGet() - before;
  done.store(true);
  taskWaitEnd(watcher, sysClkRateGet());
  EXPECT_GE(took, static_cast<ULONG>(sysClkRateGet() * 375 / 100));
  EXPECT_LT(took, static_cast<ULONG>(sysClkRateGet() * 6));
  EXPECT_EQ(seen.load(), 1) << "the attention pop-up was up meanwhile";
  waitCycles(3);
  EXPECT_EQ(depth(), 0) << "and is gone after";
  h->reporter.head.close(h);
}

}  // namespace
