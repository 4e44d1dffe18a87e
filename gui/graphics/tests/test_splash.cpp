// The boot splash on the simulated LCD controller, with the serial number from the simulated
// host board's NVRAM. Expected frames are built from the pictures and the glyphs themselves.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/tests/boardFixture.h"
#include "gui/graphics/s1d13a04.h"
#include "gui/graphics/splash.h"
#include "gui/graphics/splashImages.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "sim/lcd/lcdController.h"
#include "src/hardware/splashSync.h"
#include "src/hardware/tests/log_capture.h"

namespace {

using Frame = std::vector<UINT8>;
constexpr int kW = 320, kH = 240;

Frame pictureOf(const UINT8* image) {
  Frame f(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) f[y * kW + x] = image[1078 + (kH - 1 - y) * kW + x];
  return f;
}

// The text as the splash font draws it from (x, y) in `colour`, cut at `limit` pixels.
void drawText(Frame& f, const std::string& text, int x, int y, UINT8 colour, int limit = 198) {
  int used = 0;
  for (unsigned char c : text) {
    if (c < 32 || c > 127) continue;
    const SplashGlyph& g = splashFont[c - 32];
    used += g.width;
    if (used > limit) break;
    for (int r = 0; r < g.height; ++r)
      for (int col = 0; col < g.width; ++col)
        if (g.bits[r] & (0x8000 >> col)) f[(y + r) * kW + x + col] = colour;
    x += g.width;
  }
}

void fill(Frame& f, int x0, int y0, int w, int h, UINT8 colour) {
  for (int y = y0; y < y0 + h && y < kH; ++y)
    for (int x = x0; x < x0 + w && x < kW; ++x) f[y * kW + x] = colour;
}

// The LCD opened (as the motherboard assembly does before the splash runs) and the host board's
// NVRAM on its IIC bus.
class SplashTest : public BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    lcd_ = std::make_unique<sim::LcdController>();
    ASSERT_EQ(lcd_->map(), OK);
    ASSERT_EQ(open_s1d13a04(), 0);
    lcd_->waitRefresh();
    splashPauseTicks = 5;
    splashSyncTimeoutTicks = 10 * sysClkRateGet();
    blank = lcd_->shownIndices();
  }
  void TearDown() override {
    display_driver = nullptr;
    lcd_.reset();
    BoardFixture::TearDown();
    splashPauseTicks = 200;
    splashSyncTimeoutTicks = 1000;
  }
  // Polls the shown frame until it equals `want` (at most 5 s).
  bool shows(const Frame& want) {
    for (int i = 0; i < 500; ++i) {
      if (lcd_->shownIndices() == want) return true;
      taskDelay(1);
    }
    return false;
  }

  std::unique_ptr<sim::LcdController> lcd_;
  Frame blank;
};

TEST_F(SplashTest, TaskShowsPictureOneThenTheStartUpLinesOverPictureTwo) {
  const int tid = startSplashDispProcess();
  ASSERT_GT(tid, 0);
  ASSERT_NE(splash, nullptr);
  ASSERT_NE(splashDispSyncSemaphore, nullptr);
  EXPECT_EQ(taskNameToId("tSplashDisp"), tid);
  int priority = 0;
  EXPECT_EQ(taskPriorityGet(tid, &priority), OK);
  EXPECT_EQ(priority, 110);
  taskDelay(5);
  EXPECT_EQ(lcd_->shownIndices(), blank) << "nothing before the first give";
  EXPECT_FALSE(splash->visible());

  semGive(splashDispSyncSemaphore);
  EXPECT_TRUE(shows(pictureOf(splashImage1)));
  EXPECT_TRUE(splash->visible());
  EXPECT_EQ(lcd_->lut(255), (std::array<UINT8, 3>{255, 255, 255}));
  EXPECT_EQ(lcd_->lut(0), (std::array<UINT8, 3>{0, 0, 0}));

  Frame want = pictureOf(splashImage2);
  fill(want, 0, 90, kW, kH - 90, 0);
  drawText(want, "Serial Number: SIM0000001", 0, 90, 255);
  drawText(want, "Language: Default(SCPI)", 0, 105, 255);
  drawText(want, "Initializing Hardware...", 0, 140, 255);
  semGive(splashDispSyncSemaphore);
  EXPECT_TRUE(shows(want));
  // The text really is there: ink of colour 255 on each of the three rows, 0 around it.
  for (int row : {90, 105, 140}) {
    int ink = 0;
    for (int y = row; y < row + 13; ++y)
      for (int x = 0; x < kW; ++x) ink += want[y * kW + x] == 255;
    EXPECT_GT(ink, 50) << row;
  }
  // The task gives the semaphore back and suspends itself.
  EXPECT_EQ(semTake(splashDispSyncSemaphore, 5 * sysClkRateGet()), OK);
  for (int i = 0; i < 100 && !taskIsSuspended(tid); ++i) taskDelay(1);
  EXPECT_TRUE(taskIsSuspended(tid));
  splash->Hide();
}

TEST_F(SplashTest, WaitThatExpiresEndsTheSplashUnshown) {
  splashSyncTimeoutTicks = 5;
  LogCapture log;
  const int tid = startSplashDispProcess();
  ASSERT_GT(tid, 0);
  EXPECT_EQ(taskWaitEnd(tid, 5 * sysClkRateGet()), OK);
  EXPECT_EQ(lcd_->shownIndices(), blank);
  EXPECT_NE(log.text().find("no signal for the first picture"), std::string::npos);
}

TEST_F(SplashTest, StatusLinesDrawOnlyWhileVisible) {
  Splash s;
  const unsigned blits = lcd_->blits();
  s.UpdateStatusLine("Formatting flash...");
  s.UpdateStatusLine2("Formatting flash...", 0, 90);
  EXPECT_EQ(lcd_->shownIndices(), blank) << "before Show";
  EXPECT_EQ(lcd_->blits(), blits);

  s.Show();
  Frame want = pictureOf(splashImage1);
  ASSERT_EQ(lcd_->shownIndices(), want);
  s.UpdateStatusLine("Formatting flash 50% complete");
  fill(want, 117, 20, 198, 13, 1);
  drawText(want, "Formatting flash 50% complete", 117, 20, 255);
  EXPECT_EQ(lcd_->shownIndices(), want);

  // A new text repaints the whole area first.
  s.UpdateStatusLine("Formatting finished");
  want = pictureOf(splashImage1);
  fill(want, 117, 20, 198, 13, 1);
  drawText(want, "Formatting finished", 117, 20, 255);
  EXPECT_EQ(lcd_->shownIndices(), want);

  s.Hide();
  const unsigned hiddenBlits = lcd_->blits();
  s.UpdateStatusLine2("after hide", 0, 0);
  s.UpdateStatusLine("after hide");
  EXPECT_EQ(lcd_->shownIndices(), want) << "after Hide";
  EXPECT_EQ(lcd_->blits(), hiddenBlits);
}

TEST_F(SplashTest, TextIsCutAtTheLastCharacterThatFits) {
  ASSERT_EQ(splashFont['M' - 32].width, 10);
  Splash s;
  s.Show();
  s.UpdateStatusLine(std::string(40, 'M').c_str());
  Frame want = pictureOf(splashImage1);
  fill(want, 117, 20, 198, 13, 1);
  drawText(want, std::string(19, 'M'), 117, 20, 255, 1000);
  EXPECT_EQ(lcd_->shownIndices(), want) << "19 of 40 capital M";
  EXPECT_EQ(s.line1.x, 117u + 190u);
  s.Hide();
}

TEST_F(SplashTest, FontWidthsAndCharactersWithoutGlyph) {
  struct Case {
    char c;
    int width;
  } cases[] = {{' ', 5}, {'!', 3}, {'A', 9}, {'M', 10}, {'W', 11}};
  for (const Case& c : cases) EXPECT_EQ(splashFont[c.c - 32].width, c.width) << c.c;
  for (const SplashGlyph& g : splashFont) {
    EXPECT_EQ(g.height, 13);
    EXPECT_GE(g.width, 3);
    EXPECT_LE(g.width, 12);
    for (int r = 0; r < 13; ++r) EXPECT_EQ(g.bits[r] & (0xFFFF >> g.width), 0) << "ink past width";
  }
  Splash s;
  s.Show2();
  s.UpdateStatusLine2("Serial Number: \x01\xff" "AB", 0, 90);
  Frame want = pictureOf(splashImage2);
  fill(want, 0, 90, kW, kH - 90, 0);
  drawText(want, "Serial Number: AB", 0, 90, 255);
  EXPECT_EQ(lcd_->shownIndices(), want);
  EXPECT_EQ(s.line2.x, 0u + [] {
    int w = 0;
    for (char c : std::string("Serial Number: AB")) w += splashFont[c - 32].width;
    return static_cast<unsigned>(w);
  }());
  s.Hide();
}

TEST_F(SplashTest, ThirdPictureAndConstructorState) {
  Splash s;
  EXPECT_FALSE(s.visible());
  struct Line {
    const Splash::str_info_t& l;
    UINT32 bg, y;
  } lines[] = {{s.line1, 1, 20}, {s.line2, 2, 33}};
  for (const Line& l : lines) {
    EXPECT_EQ(l.l.fgColor, 255u);
    EXPECT_EQ(l.l.bgColor, l.bg);
    EXPECT_EQ(l.l.areaX, 117u);
    EXPECT_EQ(l.l.areaY, l.y);
    EXPECT_EQ(l.l.areaHeight, 13u);
    EXPECT_EQ(l.l.areaWidth, 198u);
    EXPECT_EQ(l.l.pFont, splashFont);
  }
  s.Show2_1();
  EXPECT_EQ(lcd_->shownIndices(), pictureOf(splashImage3));
  EXPECT_TRUE(s.visible());
}

}  // namespace
