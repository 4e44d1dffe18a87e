// The reset with the real display task: the task answers the reset's hand-shake at once, and a
// display task that does not run holds the reset only for the hand-shake's bound, after which it
// draws again. The channels run without acquisition boards.
#include <gtest/gtest.h>

#include <chrono>

#include "framework/memmgr.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "sim/lcd/lcdController.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/tests/lcd_probe.h"
#include "src/hardware/splashSync.h"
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
  ASSERT_EQ(taskSuspend(dispTask), OK);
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

}  // namespace
