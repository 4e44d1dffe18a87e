// The reset with the real display task: the task answers the reset's hand-shake at once, and a
// display task that does not run holds the reset only for the hand-shake's bound, after which it
// draws again; the set-ups' bandwidth warning and its pop-up. The channels run without
// acquisition boards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "framework/memmgr.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "sim/lcd/lcdController.h"
#include "src/display/ccdf_windows.h"
#include "src/display/dataentrywnd.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/tests/lcd_probe.h"
#include "src/display/wndformat.h"
#include "src/hardware/splashSync.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "src/display/popupmgr.h"
#include "src/meas/predefinedsetups.h"
#include "src/meas/reset.h"
#include "src/meas/tests/meas_env.h"

namespace {

sim::LcdController* lcd = nullptr;
int dispTask = 0;

class ResetDisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(true);
    ASSERT_FALSE(HasFatalFailure());
    displayCycleTicks = 1;
    lcdprobe::startDisplay(lcd, dispTask, 20);
    ASSERT_FALSE(HasFatalFailure());
    display->observerHook(display);
    eventSend(dispTask, START_EVENT);
    lcdprobe::waitCycles(2);
  }
  static void TearDownTestSuite() { lcdprobe::stopDisplay(dispTask); }
};

double secondsOf(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST_F(ResetDisplayTest, TheDisplayTaskAnswersTheHandShake) {
  const double took = secondsOf([] { IeeeRst(); });
  EXPECT_LT(took, 5.0) << "well inside the hand-shake's 10 s";
  EXPECT_EQ(display->resetPending.load(), 0);
  const uint32_t before = displayCycles.load();
  lcdprobe::waitCycles(2);
  EXPECT_GE(displayCycles.load(), before + 2) << "the display task draws on";
}

TEST_F(ResetDisplayTest, AStoppedDisplayTaskHoldsTheResetOnlyForTheBound) {
  resetHandshakeTimeoutTicks = 30;
  lcdprobe::holdDisplay(dispTask);
  const double took = secondsOf([] { IeeeRst(); });
  ASSERT_EQ(taskResume(dispTask), OK);
  resetHandshakeTimeoutTicks = -1;
  EXPECT_GE(took, 0.25);
  EXPECT_LT(took, 5.0);
  EXPECT_EQ(display->resetPending.load(), 0) << "the flag goes with the expired hand-shake";
  const uint32_t before = displayCycles.load();
  lcdprobe::waitCycles(3);
  EXPECT_GE(displayCycles.load(), before + 2) << "the display task draws again";
}

TEST_F(ResetDisplayTest, AResetClosesAnOpenSelectionWindow) {
  gateWnd* g = display->gateWnd;
  ASSERT_NE(g, nullptr);
  g->show(g, 0);
  ASSERT_EQ(fpWindows->measWindowsShown, 0);
  IeeeRst();
  EXPECT_EQ(static_cast<uint8_t>(g->visible), 0);
  EXPECT_EQ(fpWindows->measWindowsShown, 1);
}

int32_t windowFormatState(int frame) {
  int32_t v = -1;
  istateHandle->lockedGet(istateHandle, IST_disp_wind_form, &v, frame, nox_ENUM);
  return v;
}

// Closing the screens lays the windows out again: with the formats the state was preset to,
// not those shown before the reset (which the close would write back into the state).
TEST_F(ResetDisplayTest, AResetShowsThePresetWindowFormats) {
  gateWnd* g = display->gateWnd;
  ASSERT_NE(g, nullptr);
  for (const bool screenOpen : {false, true}) {
    SCOPED_TRACE(screenOpen ? "a selection window open" : "the measurement windows shown");
    display_setWindowFormat(0, 1);   // analog above, dual numeric below
    display_setWindowFormat(1, 2);
    ASSERT_EQ(windowFormatState(0), 1);
    if (screenOpen) g->show(g, 0);
    IeeeRst();
    EXPECT_EQ(windowFormatState(0), 0);
    EXPECT_EQ(windowFormatState(1), 0);
    EXPECT_EQ(fpWindows->windowFormat[0].load(), 0);
    EXPECT_EQ(fpWindows->windowFormat[1].load(), 0);
    EXPECT_EQ(fpWindows->measWindowsShown, 1);
  }
}

// The CCDF marker window starts again: its Gaussian curve hidden, its scale 0.05 per division.
TEST_F(ResetDisplayTest, AResetStartsTheCcdfMarkerWindowAgain) {
  if (!ccdfMarkerWindow_isCurveShown(CCDF_KIND_GAUSS)) ccdfMarkerWindow_toggleCurve(CCDF_KIND_GAUSS);
  ASSERT_TRUE(ccdfMarkerWindow_isCurveShown(CCDF_KIND_GAUSS));
  IeeeRst();
  EXPECT_FALSE(ccdfMarkerWindow_isCurveShown(CCDF_KIND_GAUSS));
}

// A channel's sensor record made to look like a Pellin sensor of bandwidth class 0 (S6021A), or
// like no sensor again.
void fakePellin(int c, bool on) {
  sensor* s = channels[c]->sensorRecord;
  if (on) {
    s->setDetection(s, SENSOR_KIND_EEPROM, SENSOR_PELLIN, 0);
    s->pellinModel = 0;
  } else {
    s->setDetection(s, SENSOR_KIND_NONE, SENSOR_NONE, 0);
  }
}

std::string takeError(int16_t* number) {
  char text[256] = {};
  *number = 0;
  hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, number, text);
  return text;
}

// A set-up that no Pellin class supports (WL802DOT11A): the warning names the channels with a
// Pellin sensor, for both callers; only the front-panel caller shows the pop-up, for its 2.5 s
// (shortened here), and clears it again.
TEST_F(ResetDisplayTest, TooSlowPellinSensorsAreWarnedAbout) {
  struct Case {
    bool a, b;
    const char* text;
  };
  const Case cases[] = {
      {true, false, "Higher bandwidth sensor required on channel A. Measurements on channel A may be inaccurate"},
      {false, true, "Higher bandwidth sensor required on channel B. Measurements on channel B may be inaccurate"},
      {true, true,
       "Higher bandwidth sensor required on channel A and B. Measurements on channel A and B may be inaccurate"},
  };
  int16_t n = 0;
  for (int i = 0; i < 20; ++i)
    if (takeError(&n), n == 0) break;
  predefinedSetupsPopUpTicks = 50;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    fakePellin(0, k.a);
    fakePellin(1, k.b);
    for (uint8_t frontPanel : {0, 1}) {
      std::atomic<bool> done{false}, shown{false};
      std::thread watch([&] {
        while (!done.load()) {
          if (popUpMgr->popUpShown.load() != 0) shown = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      });
      predefinedSetups_preset(5, frontPanel);
      done = true;
      watch.join();
      EXPECT_EQ(shown.load(), frontPanel != 0) << "front panel " << int(frontPanel);
      EXPECT_TRUE(eventually([] { return popUpMgr->popUpShown.load() == 0; }));
      const std::string text = takeError(&n);
      EXPECT_EQ(n, -241);
      EXPECT_NE(text.find(k.text), std::string::npos) << text;
    }
  }
  fakePellin(0, false);
  fakePellin(1, false);
  predefinedSetupsPopUpTicks = -1;
  predefinedSetups_preset(5, 1);
  takeError(&n);
  EXPECT_EQ(n, 0) << "no Pellin sensor, no warning";
}

// A preset with a set-up shows the set-up's window formats, with a screen open before it too:
// DME with a Pellin sensor on B only (layout 1) shows TRACe above and DNUMeric below.
TEST_F(ResetDisplayTest, APresetSetUpShowsItsWindowFormats) {
  int16_t n = 0;
  predefinedSetupsPopUpTicks = 50;
  fakePellin(1, true);
  display_setWindowFormat(0, 1);
  display->gateWnd->show(display->gateWnd, 0);
  preset(20);
  takeError(&n);
  EXPECT_EQ(n, -241) << "the S6021A is too slow for DME";
  EXPECT_EQ(windowFormatState(0), 3);
  EXPECT_EQ(windowFormatState(1), 2);
  EXPECT_EQ(fpWindows->windowFormat[0].load(), 3);
  EXPECT_EQ(fpWindows->windowFormat[1].load(), 2);
  fakePellin(1, false);
  predefinedSetupsPopUpTicks = -1;
  IeeeRst();
}

}  // namespace
