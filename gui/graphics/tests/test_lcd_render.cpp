// Display lists rendered through the LCD driver into the simulated controller: render, wait for
// the refresh, read the shown frame.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <vector>

#include "gui/graphics/tests/lcd_fixture.h"
#include "platform/semaphores.h"
#include "src/display/sarvek/sarvek.h"

namespace {

using Frame = std::vector<UINT8>;

class RenderTest : public LcdFixture {
 protected:
  void SetUp() override {
    LcdFixture::SetUp();
    if (display_dl_sem == nullptr) display_dl_sem = semMCreate(SEM_Q_FIFO);
    ASSERT_EQ(open_s1d13a04(), 0);
    ASSERT_EQ(sarvek_resetDisplay(), 1);
  }
  Frame render() {
    sarvek_flushSync();
    return shown();
  }
  static DsNode* node(INT16 tag) { return &dsNodePool[tag]; }
};

bool glyphBit(const FontRecord* f, const FontGlyph* g, int x, int r) {
  const int stride = ((g->width + 7) / 8 + 1) & ~1;
  const UINT8 byte = f->padded[g->bitmapOffset + r * stride + ((x / 8) ^ 1)];
  return (byte >> (7 - x % 8)) & 1;
}

TEST_F(RenderTest, TextNodesShowTheFontTableGlyphs) {
  const INT16 fonts[] = {1, 2, 10, 12};
  for (INT16 font : fonts) {
    SCOPED_TRACE(font);
    ASSERT_EQ(sarvek_resetDisplay(), 1);
    const INT16 w = sarvek_createWindow(1, 20, 20, 280, 60);
    sarvek_background(w, 17);
    // "Ab", then "c" inverse, then "d" underlined.
    const INT16 t =
        sarvek_drawTextFont(w, 10, 10, "Ab\x1b&dBc\x1b&d@\x10" "d", LEFT_TOP, LEFT_TOP, font);
    ASSERT_NE(t, 0);
    sarvek_pen(t, 4);
    const Frame fr = render();
    const FontRecord* f = fontTable[font];
    const char chars[] = {'A', 'b', 'c', 'd'};
    int px = node(t)->x;
    const int py = node(t)->y;
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(chars[i]);
      const FontGlyph* g = fontGlyphOf(font, static_cast<UINT8>(chars[i]));
      ASSERT_NE(g, nullptr);
      const bool inverse = i == 2, underline = i == 3;
      const UINT8 ink = inverse ? 17 : 4, paper = inverse ? 4 : 17;
      const int gx = px + g->xOffset - f->boxXOffset;
      const int gy = py + (f->boxYOffset - g->yOffset) + (f->cellHeight - g->height);
      // Pixels that the next character draws over are its own.
      int limit = px + g->advance;
      if (i < 3) {
        const FontGlyph* n = fontGlyphOf(font, static_cast<UINT8>(chars[i + 1]));
        limit = std::min(limit, px + g->advance + n->xOffset - f->boxXOffset);
      }
      for (int r = 0; r < g->height; ++r)
        for (int x = 0; x < g->width; ++x) {
          if (underline && gy + r == py + f->cellHeight - 1) continue;
          if (gx + x >= limit) continue;
          ASSERT_EQ(at(fr, gx + x, gy + r), glyphBit(f, g, x, r) ? ink : paper)
              << "pixel " << x << "," << r;
        }
      if (underline) {
        for (int x = px; x < px + g->advance; ++x)
          EXPECT_EQ(at(fr, x - f->boxXOffset, py + f->cellHeight - 1), 4) << x;
      }
      px += g->advance;
    }
    EXPECT_EQ(node(t)->dx, px - node(t)->x);
  }
}

TEST_F(RenderTest, RebuiltTextReplacesTheOldPixels) {
  const INT16 w = sarvek_createWindow(1, 0, 0, 320, 240);
  sarvek_background(w, 17);
  const INT16 t = sarvek_drawTextFont(w, 5, 5, "8888", LEFT_TOP, LEFT_TOP, 2);
  sarvek_pen(t, 3);
  const int before = count(render(), 3);
  EXPECT_GT(before, 0);
  EXPECT_EQ(sarvek_reDrawText(t, "1"), 1);
  const Frame after = render();
  EXPECT_GT(count(after, 3), 0);
  EXPECT_LT(count(after, 3), before);
  render();  // both frames now hold the new text
  EXPECT_EQ(count(render(), 3), count(after, 3));
}

TEST_F(RenderTest, GridLinesLandOnTheirColumns) {
  const INT16 w = sarvek_createWindow(1, 0, 0, 320, 240);
  sarvek_background(w, 17);
  INT16 h = 0, v = 0;
  ASSERT_NE(drawGrid(w, 4, 1, &h, &v), 0);
  sarvek_pen(v, 5);
  const Frame fr = render();
  for (int x : {80, 160, 239}) {
    SCOPED_TRACE(x);
    for (int y = 0; y < 240; ++y) ASSERT_EQ(at(fr, x, y), 5) << y;
  }
  EXPECT_EQ(count(fr, 5), 3 * 240);
}

// ---- golden image ----

std::vector<UINT8> readPng(const std::string& path, int& width, int& height) {
  std::vector<UINT8> rgb;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return rgb;
  image.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) rgb.clear();
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return rgb;
}

// Windows, fills, lines, a frame, a grid, a histogram and a graph; no text.
void drawScene() {
  const INT16 left = sarvek_createWindow(1, 8, 8, 146, 110);
  sarvek_background(left, 18);
  // Points count from the window's bottom-left corner, y downward.
  const DsPoint zig[] = {{10, -10}, {40, -90}, {70, -30}, {100, -80}, {130, -20}};
  const INT16 l = sarvek_drawLines(left, zig, 5);
  sarvek_pen(l, 8);
  const INT16 frame = drawVarFrame(left, 3);
  sarvek_pen(frame, 2);

  const INT16 right = sarvek_createWindow(1, 166, 8, 146, 110);
  sarvek_background(right, 11);
  setWindowScale(right, 146, 200);
  setWindowLeftBottom(right, 0, -100);
  std::vector<INT32> s(140);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<INT32>(std::lround(80.0 * std::sin(static_cast<double>(i) / 10.0)));
  const INT16 g = sarvek_drawGraphY(right, s.data(), static_cast<INT16>(s.size()));
  sarvek_pen(g, 5);
  sarvek_pen(sarvek_drawFrame(right), 8);

  const INT16 bottom = sarvek_createWindow(1, 8, 128, 304, 104);
  sarvek_background(bottom, 23);
  INT16 h = 0, v = 0;
  const INT16 grid = drawGrid(bottom, 8, 4, &h, &v);
  sarvek_pen(h, 9);
  sarvek_pen(v, 12);
  (void)grid;
  setWindowScale(bottom, 304, 100);
  const INT32 bars[] = {20, 45, 70, 95, 60, 30, 10, 55};
  const INT16 hist = drawHistogramY(bottom, bars, 8, 6);
  sarvek_pen(hist, 24);
}

TEST_F(RenderTest, SceneMatchesTheGoldenImage) {
  drawScene();
  render();
  const std::string path = std::string(TESS_GOLDEN_DIR) + "/lcd_scene.png";
  if (std::getenv("TESS_UPDATE_GOLDEN") != nullptr) {
    ASSERT_TRUE(lcd_->savePng(path));
  }
  int w = 0, h = 0;
  const std::vector<UINT8> golden = readPng(path, w, h);
  ASSERT_FALSE(golden.empty()) << "no golden image at " << path;
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 240);
  const std::vector<UINT8> rgb = lcd_->shownRgb();
  size_t differing = 0;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    differing += rgb[i] != golden[i] || rgb[i + 1] != golden[i + 1] || rgb[i + 2] != golden[i + 2];
  }
  EXPECT_EQ(differing, 0u);
  // The PNG written from the shown frame reads back as that frame.
  char tmp[] = "/tmp/tess_lcd_XXXXXX";
  const int fd = mkstemp(tmp);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(lcd_->savePng(tmp));
  EXPECT_EQ(readPng(tmp, w, h), rgb);
  std::remove(tmp);
}

}  // namespace
