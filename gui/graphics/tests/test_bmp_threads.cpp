// Screen dumps against other tasks: one that renders (the dump holds the display-list lock, so it
// is one whole frame even though the renderer swaps frames as fast as it can) and other dumps
// (each reads the whole colour table as it is).
#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

#include "gui/graphics/bmp.h"
#include "gui/graphics/tests/lcd_fixture.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"

namespace {

using BmpThreads = LcdFixture;

TEST_F(BmpThreads, DumpIsOneWholeFrameWhileFramesAreSwapped) {
  if (display_dl_sem == nullptr) display_dl_sem = semMCreate(SEM_Q_FIFO);
  ASSERT_EQ(open_s1d13a04(), 0);
  ASSERT_EQ(sarvek_resetDisplay(), 1);
  const INT16 screen = sarvek_createWindow(1, 0, 0, 320, 240);
  ASSERT_NE(screen, 0);
  sarvek_setAnchor(screen, LEFT_TOP);
  sarvek_background(screen, 2);
  sarvek_flushSync();
  lcd_->waitRefresh();
  std::atomic<bool> stop{false};
  std::atomic<int> flushes{0};
  const int tid = taskSpawnFn("tRender", 100, 0, 20000, [&] {
    for (INT16 colour = 1; !stop.load(); colour = static_cast<INT16>(3 - colour)) {
      sarvek_background(screen, colour);
      sarvek_flushSync();
      ++flushes;
    }
  });
  ASSERT_GT(tid, 0);
  std::vector<UINT8> file(77878);
  int mixed = 0;
  // At least six dumps, and more until the renderer has swapped a few times (a loaded machine).
  for (int dump = 0; dump < 6 || (flushes.load() <= 6 && dump < 500); ++dump) {
    ASSERT_EQ(BMP::Get(reinterpret_cast<WINBITMAP*>(file.data()), 0, 0, 320, 240), 1);
    int ones = 0, twos = 0;
    for (size_t i = 1078; i < file.size(); ++i) {
      ones += file[i] == 1;
      twos += file[i] == 2;
    }
    if (ones != 0 && twos != 0) ++mixed;
    EXPECT_EQ(ones + twos, 320 * 240) << "dump " << dump;
  }
  stop = true;
  EXPECT_EQ(taskWaitEnd(tid, 500), OK);
  EXPECT_EQ(mixed, 0) << "dumps holding pixels of two frames";
  EXPECT_GT(flushes.load(), 6) << "the renderer ran between the dumps";
}

TEST_F(BmpThreads, DumpsAtOnceEachHoldTheWholeTable) {
  if (display_dl_sem == nullptr) display_dl_sem = semMCreate(SEM_Q_FIFO);
  ASSERT_EQ(open_s1d13a04(), 0);
  initDisplayDriver();
  // Every palette entry its own colour, so that an entry read from another index shows.
  std::vector<UINT8> palette(4 * 256, 0);
  for (int i = 0; i < 256; ++i) {
    const auto rgb = lcd_->lut(i);
    for (int k = 0; k < 3; ++k) palette[4 * static_cast<size_t>(i) + k] = rgb[2 - k];
  }
  constexpr int kTasks = 4, kDumps = 40;
  std::atomic<int> wrong{0}, done{0};
  std::vector<int> tids;
  for (int t = 0; t < kTasks; ++t) {
    tids.push_back(taskSpawnFn("tDump", 100, 0, 20000, [&] {
      std::vector<UINT8> file(1086);
      for (int d = 0; d < kDumps; ++d) {
        if (BMP::Get(reinterpret_cast<WINBITMAP*>(file.data()), 0, 0, 3, 2) != 1 ||
            !std::equal(palette.begin(), palette.end(), file.begin() + 54))
          ++wrong;
      }
      ++done;
    }));
    ASSERT_GT(tids.back(), 0);
  }
  for (int tid : tids) EXPECT_EQ(taskWaitEnd(tid, 20000), OK);
  EXPECT_EQ(done.load(), kTasks);
  EXPECT_EQ(wrong.load(), 0) << "dumps whose palette was not the table";
}

}  // namespace
