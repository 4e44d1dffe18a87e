// The display task refreshes through the screen manager while the front-panel task shows and
// hides a screen 1,000 times: the manager's lock serialises them before the display-list lock,
// and a refresh that finds the lock taken skips its cycle instead of waiting.
#include <atomic>
#include <thread>

#include "src/display/tamselScreens/tests/tamsel_fixture.h"

using namespace tamseltest;

namespace {

TEST_F(TamselTest, RefreshWhileShowingAndHidingAThousandTimes) {
  TamselDisplays t;
  tamselDisplays = &t;
  TestScreen s;
  tamsel::createFormA(&s, window);
  std::atomic<bool> done{false};
  std::atomic<int> refreshed{0}, skipped{0};
  std::thread disp([&] {
    while (!done.load()) {
      (t.updateScreens() ? refreshed : skipped)++;
      sarvek_flushSync();
    }
  });
  // The form changes begin once the display task cycles (a loaded host may start it late).
  while (refreshed.load() + skipped.load() == 0) std::this_thread::yield();
  for (int i = 0; i < 1000; ++i) {
    tamsel::showFormA(&s, window);
    tamsel::hideFormA(window);
  }
  done = true;
  disp.join();
  tamselDisplays = nullptr;
  EXPECT_GT(refreshed.load() + skipped.load(), 0);
  EXPECT_EQ(s.draws, 1001);
  EXPECT_EQ(pCurrentFormDisplay, nullptr);
  EXPECT_EQ(isVisible(window), 0);
}

// A refresh never blocks on the lock: held by another task it returns false at once.
TEST_F(TamselTest, RefreshSkipsTheCycleWhileAnotherTaskHoldsTheLock) {
  TamselDisplays t;
  std::atomic<bool> held{false}, release{false};
  std::thread fpan([&] {
    std::lock_guard<std::recursive_mutex> g(tamsel_lock());
    held = true;
    while (!release.load()) std::this_thread::yield();
  });
  while (!held.load()) std::this_thread::yield();
  EXPECT_FALSE(t.updateScreens());
  release = true;
  fpan.join();
  EXPECT_TRUE(t.updateScreens());
}

}  // namespace
