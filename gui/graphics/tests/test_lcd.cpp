// The LCD controller driver through the simulated controller: render, wait for the refresh,
// read the shown frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "framework/logging.h"
#include "gui/graphics/graphics.h"
#include "gui/graphics/tests/lcd_fixture.h"
#include "platform/busmem.h"
#include "platform/logger.h"

namespace {

using Frame = std::vector<UINT8>;

class LcdTest : public LcdFixture {};

// Checks that the shown frame and the one drawn into are opposite: after opening, B is shown and
// drawing goes to A at the memory base; after the reset, A is shown and drawing goes to B, 320 *
// 240 = 76800 bytes further on.
TEST_F(LcdTest, OpenShowsFrameBAndResetShowsFrameAWithTheTable) {
  ASSERT_EQ(open_s1d13a04(), 0);
  EXPECT_EQ(display_driver, &s1d13a04_driver);
  lcd_->waitRefresh();
  EXPECT_EQ(lcd_->startAddress(), 240u * 320u);
  EXPECT_EQ(graphicsBase, 0x400C0000u);
  initDisplayDriver();
  lcd_->waitRefresh();
  EXPECT_EQ(lcd_->startAddress(), 0u);
  EXPECT_EQ(s1d13a04_driver.currentBackground, 16);
  EXPECT_EQ(s1d13a04_driver.bufferB, 76800u);
  EXPECT_EQ(graphicsBase, 0x400C0000u + 76800u);
  for (int i = 0; i < S1D13A04_LUT_ENTRIES; ++i) {
    const auto c = lcd_->lut(i);
    EXPECT_EQ(c[0], s1d13a04_lut[i][0]) << i;
    EXPECT_EQ(c[1], s1d13a04_lut[i][1]) << i;
    EXPECT_EQ(c[2], s1d13a04_lut[i][2]) << i;
  }
  EXPECT_EQ(lcd_->lut(16)[0], 208);
  // The display origin stays at the start of display memory even though drawing now goes to frame
  // B.
  EXPECT_EQ(get_display_origin(), 0x400C0000u);
  EXPECT_EQ(InitGraphicsController(0), 0);
}

// draw works on the hidden frame; check receives the frame once it has been swapped in and is
// shown.
struct EdgeCase {
  const char* name;
  std::function<void()> draw;
  std::function<void(const Frame&)> check;
};

TEST_F(LcdTest, DriverEdgeCases) {
  const FontRecord* f1 = fontTable[1];
  ASSERT_NE(f1, nullptr);
  const UINT16 advA = queryCharCellWidthDC('A', 1);
  const EdgeCase cases[] = {
      {"clear at origin (10, 0)",
       [] {
         setDrawOrigin(10, 0);
         // At 8 bits per pixel only the low byte of the colour is stored, so 0x0105 reads back as
         // 5. The clear starts at the origin, leaving columns 0 to 9 untouched.
         clearDisplay(0x0105);
       },
       [](const Frame& f) {
         EXPECT_EQ(count(f, 5), 310 * 240);
         EXPECT_EQ(at(f, 9, 100), 0);
         EXPECT_EQ(at(f, 10, 0), 5);
         EXPECT_EQ(at(f, 319, 239), 5);
       }},
      {"fill corners in either order",
       [] {
         selectPen(3);
         // The last argument picks the colour: 0 fills with the pen, 1 with the background.
         fillBox(30, 40, 10, 20, 0);
         selectPen(4);
         fillBox(110, 20, 130, 40, 0);
         selectBackground(6);
         fillBox(200, 41, 220, 21, 1);
       },
       [](const Frame& f) {
         // Both corners belong to the box, so 10 to 30 is 21 columns and 20 to 40 is 21 rows.
         EXPECT_EQ(count(f, 3), 21 * 21);
         EXPECT_EQ(count(f, 4), 21 * 21);
         EXPECT_EQ(count(f, 6), 21 * 21);
         EXPECT_EQ(at(f, 10, 20), 3);
         EXPECT_EQ(at(f, 30, 40), 3);
         EXPECT_EQ(at(f, 110, 40), 4);
         EXPECT_EQ(at(f, 200, 21), 6);
       }},
      {"segment clamped to the panel",
       [] {
         selectPen(4);
         drawSegment(-5, 10, 400, 10);
       },
       [](const Frame& f) {
         // The ends move from -5 to 0 and from 400 to 319, which leaves one full row of 320
         // pixels.
         EXPECT_EQ(count(f, 4), 320);
         EXPECT_EQ(at(f, 0, 10), 4);
         EXPECT_EQ(at(f, 319, 10), 4);
       }},
      {"slanted segment crossing the edge changes direction",
       [] {
         selectPen(7);
         drawSegment(310, 0, 330, 20);  // (330, 20) is clamped to (319, 20)
       },
       [](const Frame& f) {
         EXPECT_EQ(at(f, 310, 0), 7);
         // A line cut at the edge would leave the panel at (319, 9). Here the end point itself is
         // moved, so the segment is steeper and ends at (319, 20).
         EXPECT_EQ(at(f, 319, 20), 7);
       }},
      {"graph samples at x offsets 0, 1, 1, 2",
       [] {
         selectPen(2);
         setDrawOrigin(50, 0);
         const UINT16 s[] = {10, 20, 30, 40};
         drawGraphSamples(s, 4, 0x8000);
       },
       [](const Frame& f) {
         EXPECT_EQ(at(f, 50, 10), 2);
         // Samples 1 and 2 share column 51, and both rows must be inked there; the second does not
         // replace the first.
         EXPECT_EQ(at(f, 51, 20), 2);
         EXPECT_EQ(at(f, 51, 30), 2);
         EXPECT_EQ(at(f, 52, 40), 2);
         EXPECT_EQ(at(f, 53, 40), 0);
       }},
      {"depth-8 bitmap colours 1 to 4",
       [] {
         setDrawOrigin(5, 7);
         // The low byte of each word is the left pixel, so these two words give colours 1, 2, 3, 4
         // from left to right.
         const UINT16 w[] = {0x0201, 0x0403};
         drawImage(w, 4, 1, 8, 2);
       },
       [](const Frame& f) {
         EXPECT_EQ(at(f, 5, 7), 1);
         EXPECT_EQ(at(f, 6, 7), 2);
         EXPECT_EQ(at(f, 7, 7), 3);
         EXPECT_EQ(at(f, 8, 7), 4);
       }},
      {"bitmap partly off the panel is dropped",
       [] {
         // Four columns from 318 would reach 321. The whole bitmap is dropped, including the two
         // columns that would have fitted.
         setDrawOrigin(318, 7);
         const UINT16 w[] = {0x0201, 0x0403};
         drawImage(w, 4, 1, 8, 2);
       },
       [](const Frame& f) { EXPECT_EQ(count(f, 0), 320 * 240); }},
      {"off-panel character returns its advance, pen stays",
       [advA] {
         selectFont(1);
         selectPen(2);
         // One column too far right for the character's advance. The caller still gets the advance
         // to move on by, but the pen bits in the code, which ask for pen 3, are not applied.
         EXPECT_EQ(drawChar(static_cast<INT16>(320 - advA + 1), 0, 'A' | 0x0300), advA);
         EXPECT_EQ(s1d13a04_driver.currentPen, 2);
       },
       [](const Frame& f) { EXPECT_EQ(count(f, 0), 320 * 240); }},
      {"character pen bits stay in force",
       [advA] {
         selectFont(1);
         selectPen(2);
         // One column further left the character just fits. It is drawn in pen 3, and that pen
         // stays selected afterwards.
         EXPECT_EQ(drawChar(static_cast<INT16>(320 - advA), 0, 'A' | 0x0300), advA);
         EXPECT_EQ(s1d13a04_driver.currentPen, 3);
       },
       [](const Frame& f) {
         EXPECT_GT(count(f, 3), 0);
         EXPECT_EQ(count(f, 2), 0);
       }},
      {"background 50 is transparent",
       [] {
         selectBackground(9);
         fillBox(0, 0, 40, 40, 1);
         selectBackground(TRANSPARENT_BACKGROUND);
         selectFont(1);
         selectPen(4);
         drawChar(2, 2, 'W');
       },
       [](const Frame& f) {
         EXPECT_GT(count(f, 4), 0);
         // Every pixel of the 41 x 41 box is either glyph ink or the fill from before, so the
         // character's background was not painted.
         EXPECT_EQ(count(f, 4) + count(f, 9), 41 * 41);
         EXPECT_EQ(count(f, TRANSPARENT_BACKGROUND), 0);
       }},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new controller with blank display memory, which the cases expecting nothing
    // but colour 0 depend on. It must be mapped before the driver is opened on it.
    lcd_ = std::make_unique<sim::LcdController>();
    ASSERT_EQ(lcd_->map(), OK);
    openAndReset();
    // A case may leave the draw origin moved; resetting it keeps the cases independent of their
    // order.
    setDrawOrigin(0, 0);
    c.draw();
    c.check(swapAndShow());
  }
}

// After the reset, A is shown and B is drawn into. Each swap exchanges the roles, so the second
// fill lands in A and the start address returns to 0.
TEST_F(LcdTest, TwoSwapsShowFrameAAgain) {
  openAndReset();
  selectPen(5);
  fillBox(0, 0, 319, 239, 0);  // frame B
  EXPECT_EQ(at(swapAndShow(), 100, 100), 5);
  EXPECT_EQ(lcd_->startAddress(), 76800u);
  selectPen(6);
  fillBox(0, 0, 319, 239, 0);  // frame A
  EXPECT_EQ(at(swapAndShow(), 100, 100), 6);
  EXPECT_EQ(lcd_->startAddress(), 0u);
}

TEST_F(LcdTest, SixteenBitsPerPixelLoadsNoTableEntries) {
  ASSERT_EQ(open_s1d13a04(), 0);
  lcd_->setDepth(16);
  // The count is taken after opening, so that only the table writes made by the driver's reset are
  // measured.
  const int before = lcd_->lutWrites();
  initDisplayDriver();
  EXPECT_EQ(lcd_->lutWrites() - before, 1);  // entry 0 only
  EXPECT_EQ(s1d13a04_driver.bitsPerPixel, 16);
  // A row takes 640 bytes at this depth, so frame B starts twice as far into memory as at 8 bits.
  EXPECT_EQ(s1d13a04_driver.bufferB, 240u * 640u);
}

TEST_F(LcdTest, ReadImageReadsTheShownFrame) {
  openAndReset();
  selectPen(3);
  fillBox(10, 10, 11, 10, 0);
  selectPen(4);
  fillBox(12, 10, 13, 10, 0);
  // readImage takes its pixels from the shown frame, so the two fills can be read only after this
  // swap.
  drawingComplete();  // frame B shown
  // readImage is given a bus address, so the buffer comes from the bus memory allocator rather
  // than the stack.
  auto* words = static_cast<UINT16*>(busMemAlloc(4));
  words[0] = words[1] = 0;
  setDrawOrigin(10, 10);
  readImage(busMemBusAddress(words), 4, 1, 8, 2);
  EXPECT_EQ(words[0], 0x0303);
  EXPECT_EQ(words[1], 0x0404);
  // Depth 4 keeps the other nibbles of the words.
  words[0] = 0xFFFF;
  readImage(busMemBusAddress(words), 2, 1, 4, 1);
  // Two 4-bit pixels fill just the low byte, so the high byte keeps its FF.
  EXPECT_EQ(words[0], 0xFF33);
  busMemFree(words);
}

// Faults of the controller and of display memory.
TEST_F(LcdTest, OpenReportsTheControllerLibraryError) {
  lcd_->setAbsent(true);
  EXPECT_EQ(open_s1d13a04(), 3);
  lcd_->setAbsent(false);
  lcd_->setChecksumMismatch(true);
  EXPECT_EQ(open_s1d13a04(), 4);
  lcd_->setChecksumMismatch(false);
  lcd_->setClockNeverLocks(true);
  EXPECT_EQ(open_s1d13a04(), HAL_ERR_CLOCK);
  char text[256];
  EXPECT_EQ(halGetLastError(text, sizeof text), HAL_ERR_CLOCK);
  EXPECT_STRNE(text, "");
  lcd_->setClockNeverLocks(false);
  // halInfo is shared by the whole program; its depth is saved here and put back before the open
  // that must succeed.
  const UINT16 depth = halInfo.bitsPerPixel;
  halInfo.bitsPerPixel = 4;  // a board strapped for a depth the blit engine does not serve
  EXPECT_EQ(open_s1d13a04(), 8);
  halInfo.bitsPerPixel = depth;
  EXPECT_EQ(open_s1d13a04(), 0);
  // A successful open also clears the error kept from the failed ones.
  EXPECT_EQ(halGetLastError(text, sizeof text), 0);
}

TEST_F(LcdTest, OneFrameOfMemoryLogsAndDrawsIntoTheShownFrame) {
  char path[] = "/tmp/tess_lcdlog_XXXXXX";
  const int fd = mkstemp(path);
  // The file loses its name at once but stays usable through the descriptor, so nothing is left
  // behind when that is closed.
  unlink(path);
  SetLogFd(fd);
  const int level = GetC1PrintfLogThresholdLevel();
  SetC1PrintfLogThresholdLevel(2);
  // 100000 bytes hold one frame of 76800 but not the 153600 needed for two.
  lcd_->setReportedMemSize(100000);
  openAndReset();
  // The log must be flushed before the file is read back, and the file position rewound, since
  // writing left it at the end.
  logFlush();
  std::string log(4096, '\0');
  lseek(fd, 0, SEEK_SET);
  log.resize(static_cast<size_t>(read(fd, log.data(), log.size())));
  // Logging is moved to standard output before the descriptor is closed, so that no later message
  // goes to a closed file.
  logFdSet(1);
  close(fd);
  SetC1PrintfLogThresholdLevel(level);
  EXPECT_NE(log.find("Not enough display memory for ping pong buffering"), std::string::npos)
      << log;
  selectPen(7);
  fillBox(0, 0, 9, 9, 0);
  // The fill is visible without a swap because the only frame is both the shown one and the one
  // drawn into.
  EXPECT_EQ(count(shown(), 7), 100);
  drawingComplete();  // still frame A, drawn into
  EXPECT_EQ(lcd_->startAddress(), 0u);
  EXPECT_EQ(count(shown(), 7), 100);
}

// The blit engine's solid fill against the pixel rule it must keep at every depth: a pixel off
// the panel, or past the end of display memory, is left alone; 16-bit pixels are stored high
// byte first, 4-bit pixels high nibble first.
TEST_F(LcdTest, SolidFillWritesExactlyThePixelsOnThePanel) {
  struct Case {
    const char* name;
    int depth, x, y, w, h;
    int rowsInMemory;  // of the destination frame (240: all)
  };
  const Case cases[] = {
      {"8 bit inside", 8, 10, 20, 30, 5, 240},
      {"8 bit past the right and bottom edges", 8, 300, 230, 50, 40, 240},
      {"8 bit past the end of memory", 8, 0, 0, 320, 240, 20},
      {"16 bit inside, odd start", 16, 7, 3, 11, 4, 240},
      {"16 bit past the right edge", 16, 310, 0, 20, 2, 240},
      {"16 bit past the end of memory", 16, 5, 0, 9, 240, 7},
      {"4 bit odd start and width", 4, 3, 1, 6, 3, 240},
      {"4 bit past the right edge", 4, 317, 0, 9, 1, 240},
  };
  // The colour is wider than the shallow depths, so it also tests the cut: C3 is stored at 8 bits,
  // 3 at 4 bits and all of A5C3 at 16 bits.
  constexpr UINT32 kColour = 0xA5C3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lcd_ = std::make_unique<sim::LcdController>();  // display memory all zero
    ASSERT_EQ(lcd_->map(), OK);
    lcd_->setDepth(c.depth);
    const UINT32 stride = 320u * c.depth / 8;
    // For the memory-end cases the frame is placed so that only the given rows exist. With 20 rows
    // at 8 bits it starts 20 * 320 = 6400 bytes before the end of memory.
    const UINT32 frame = c.rowsInMemory == 240 ? 0 : sim::LCD_MEM_SIZE - stride * c.rowsInMemory;
    BltInfo q{};
    q.dstX = static_cast<UINT16>(c.x);
    q.dstY = static_cast<UINT16>(c.y);
    q.width = static_cast<UINT16>(c.w);
    q.height = static_cast<UINT16>(c.h);
    q.fgColor = kColour;
    q.dstOffset = frame;
    ASSERT_EQ(SolidFillBlt(&q), 1);
    const UINT32 want = c.depth == 8 ? (kColour & 0xFF) : c.depth == 16 ? kColour : (kColour & 0x0F);
    int wrong = 0;
    for (int y = 0; y < c.rowsInMemory; ++y)
      for (int x = 0; x < 320; ++x) {
        const UINT32 row = frame + static_cast<UINT32>(y) * stride;
        UINT32 value;
        if (c.depth == 8) {
          value = lcd_->memByte(row + x);
        } else if (c.depth == 16) {
          value = (UINT32(lcd_->memByte(row + 2 * x)) << 8) | lcd_->memByte(row + 2 * x + 1);
        } else {
          const UINT8 b = lcd_->memByte(row + x / 2);
          // Even columns are the high nibble of their byte, odd columns the low one.
          value = (x & 1) ? (b & 0x0F) : (b >> 4);
        }
        const bool in = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
        // Every wrong pixel is counted, but only the first three are reported, so that a badly
        // placed fill does not flood the output.
        if (value != (in ? want : 0u) && ++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y << " = " << value;
      }
    EXPECT_EQ(wrong, 0);
    // Nothing before the frame was touched.
    if (frame > 0) {
      EXPECT_EQ(lcd_->memByte(frame - 1), 0);
    }
  }
}

TEST_F(LcdTest, StuckBlitEndsWithAnError) {
  openAndReset();
  // The fault is set only after the driver has been opened and reset, so the fill below is what
  // meets it. The fill's failure is read from the library's last error.
  lcd_->setBlitStuck(true);
  selectPen(3);
  fillBox(0, 0, 9, 9, 0);
  char text[256];
  EXPECT_EQ(halGetLastError(text, sizeof text), HAL_ERR_BLT_TIMEOUT);
  lcd_->setBlitStuck(false);
  EXPECT_EQ(count(swapAndShow(), 3), 0);
}

// Expected pixels of one glyph, decoded from the padded block of the font table: row r of the
// glyph is `stride` bytes; the bytes of every pair are exchanged.
bool glyphBit(const FontRecord* f, const FontGlyph* g, int x, int r) {
  // The stride follows the padding rule: a glyph 9 pixels wide takes 2 bytes a row.
  const int stride = ((g->width + 7) / 8 + 1) & ~1;
  // The exclusive-or finds the exchanged byte: column 9 belongs to byte 1 of the row, which is
  // stored as byte 0, and is bit 6 there.
  const UINT8 byte = f->padded[g->bitmapOffset + r * stride + ((x / 8) ^ 1)];
  return (byte >> (7 - x % 8)) & 1;
}

TEST_F(LcdTest, CharactersMatchTheFontTableGlyphs) {
  struct Case {
    INT16 font;
    UINT16 code;
    bool inverse, underline;
  };
  const Case cases[] = {{0, '7', false, false}, {1, 'g', false, true},  {2, 'A', true, false},
                        {3, 'M', true, true},   {5, '3', false, false}, {9, 0x22, false, false},
                        {10, 'q', true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "font " << c.font << " '" << static_cast<char>(c.code)
                                    << "'");
    const FontRecord* f = fontTable[c.font];
    ASSERT_NE(f, nullptr);
    const FontGlyph* g = fontGlyphOf(c.font, c.code);
    ASSERT_NE(g, nullptr);
    lcd_ = std::make_unique<sim::LcdController>();
    ASSERT_EQ(lcd_->map(), OK);
    openAndReset();
    setDrawOrigin(40, 30);
    selectFont(static_cast<UINT8>(c.font));
    selectPen(4);
    selectBackground(9);
    const UINT16 word = static_cast<UINT16>(c.code | (c.inverse ? CHAR_INVERSE : 0) |
                                            (c.underline ? CHAR_UNDERLINE : 0));
    EXPECT_EQ(drawChar(5, 6, word), g->advance);
    const Frame fr = swapAndShow();
    // The draw origin (40, 30) plus the character position (5, 6).
    const int px = 45, py = 36;
    const int gx = px + g->xOffset - f->boxXOffset;
    // Glyph offsets count upward while panel rows count downward, so this is the distance from the
    // cell's top to the glyph's top. With a cell height of 17, a box offset of -4, a glyph offset
    // of 0 and 12 rows, the glyph starts 17 - 4 - 12 = 1 row down.
    const int gy = py + (f->boxYOffset - g->yOffset) + (f->cellHeight - g->height);
    const UINT8 ink = c.inverse ? 9 : 4, paper = c.inverse ? 4 : 9;
    for (int r = 0; r < g->height; ++r)
      for (int x = 0; x < g->width; ++x) {
        // The underline covers the last row of the cell, so glyph pixels falling there cannot be
        // compared; that row is checked separately below.
        const bool under = c.underline && gy + r == py + f->cellHeight - 1;
        if (under) continue;
        ASSERT_EQ(at(fr, gx + x, gy + r), glyphBit(f, g, x, r) ? ink : paper)
            << "pixel " << x << "," << r;
      }
    if (c.inverse) {
      EXPECT_EQ(at(fr, px + g->advance, py), 4);  // the box reaches column x + advance
    }
    if (c.underline) {
      // The underline starts at the same horizontal shift as the glyphs: font 10 has a box offset
      // of -3, so it begins three columns right of px. It is in the pen colour even for an inverse
      // character.
      for (int x = px; x < px + g->advance; ++x)
        EXPECT_EQ(at(fr, x - f->boxXOffset, py + f->cellHeight - 1), 4) << x;
    }
  }
}

// The assertion report's text: font 1 in colour 1 over the white field of its box, into the
// shown frame; characters go on while the width drawn so far is within the limit.
TEST_F(LcdTest, AssertionTextIsDarkOnTheBoxAndCutPastItsWidthLimit) {
  openAndReset();
  BltInfo field{};
  field.dstX = 5;
  field.dstY = 33;
  field.width = 310;
  field.height = 150;
  field.fgColor = 8;
  // The field is filled in the shown frame, where the text goes as well, so the result is read
  // without a swap.
  field.dstOffset = GetStartAddress();
  ASSERT_EQ(SolidFillBlt(&field), 1);
  const FontRecord* f = fontTable[1];
  const FontGlyph* g = fontGlyphOf(1, 'W');
  ASSERT_NE(f, nullptr);
  ASSERT_NE(g, nullptr);
  const std::string line(30, 'W');
  assert_drawFontText(line.c_str(), 8, 50, 290);
  const Frame fr = shown();
  // A character is drawn when the ones before it take up at most 290 pixels. With an advance of 16
  // that would be 290 / 16 + 1 = 19, the last starting at 288.
  const int drawn = 290 / g->advance + 1;  // each W starting within 290 pixels
  const int gx = 8 + g->xOffset - f->boxXOffset;
  const int gy = 50 + (f->boxYOffset - g->yOffset) + (f->cellHeight - g->height);
  // The loop goes one cell beyond the last drawn character to show that the text really stops
  // there.
  for (int k = 0; k <= drawn; ++k)
    for (int r = 0; r < g->height; ++r)
      for (int x = 0; x < g->width; ++x) {
        const int px = gx + k * g->advance + x;
        if (px >= 5 + 310) continue;  // past the field's right edge
        const bool ink = k < drawn && glyphBit(f, g, x, r);
        // Overlapping glyph cells: a pixel left blank here may be inked by the neighbour.
        if (!ink && at(fr, px, gy + r) == 1) continue;
        ASSERT_EQ(at(fr, px, gy + r), ink ? 1 : 8) << "W " << k << " pixel " << x << "," << r;
      }
  EXPECT_GT(count(fr, 1), 0);
  // Text pixels replace field pixels one for one, so the two counts add up to the field's area
  // only if no character reached outside it.
  EXPECT_EQ(count(fr, 8) + count(fr, 1), 310 * 150);  // nothing drawn outside the field
}

TEST_F(LcdTest, CachedFontsExpandFromDisplayMemory) {
  openAndReset();
  display_cacheFonts(1);
  // The record is fetched after caching, because rebuilding the table frees the earlier one.
  const FontRecord* f = fontTable[2];
  ASSERT_EQ(f->cached, 1u);
  for (UINT32 i = 0; i < f->paddedSize; ++i)
    ASSERT_EQ(lcd_->memByte(f->displayAddress + i), f->padded[i]) << i;
  const FontGlyph* g = fontGlyphOf(2, 'Q');
  setDrawOrigin(0, 0);
  selectFont(2);
  selectPen(5);
  selectBackground(9);
  EXPECT_EQ(drawChar(20, 20, 'Q'), g->advance);
  const Frame fr = swapAndShow();
  const int gx = 20 + g->xOffset - f->boxXOffset;
  const int gy = 20 + (f->boxYOffset - g->yOffset) + (f->cellHeight - g->height);
  int ink = 0;
  for (int r = 0; r < g->height; ++r)
    for (int x = 0; x < g->width; ++x) {
      const UINT8 want = glyphBit(f, g, x, r) ? 5 : 9;
      ink += want == 5;
      ASSERT_EQ(at(fr, gx + x, gy + r), want) << x << "," << r;
    }
  // Guards against a blank glyph, with which the comparison above would pass without testing any
  // ink.
  EXPECT_GT(ink, 0);
  display_cacheFonts(0);  // back to the table the other tests use (frees this one)
}

// An expansion longer than one burst of source words to the port keeps every row in its place.
TEST_F(LcdTest, LongColourExpansionKeepsEveryRow) {
  openAndReset();
  constexpr int kRows = 150;  // one source word a row
  std::vector<UINT8> source(2 * kRows);
  // Both bytes of a row are equal, so their order within the word does not matter. Inking every
  // third row makes a lost or repeated source word show as rows out of step.
  for (int r = 0; r < kRows; ++r) source[2 * r] = source[2 * r + 1] = r % 3 == 0 ? 0xFF : 0x00;
  BltInfo q{};
  q.dstX = 4;
  q.dstY = 2;
  q.width = 16;
  q.height = kRows;
  q.fgColor = 7;
  q.bgColor = 2;
  ASSERT_EQ(ColorExpandBlt(&q, source.data(), 2), 1);
  for (int r = 0; r < kRows; ++r)
    for (int x : {4, 11, 19})
      ASSERT_EQ(lcd_->memByte(static_cast<UINT32>((2 + r) * 320 + x)), r % 3 == 0 ? 7 : 2)
          << "row " << r << " column " << x;
  EXPECT_EQ(lcd_->memByte(2 * 320 + 20), 0) << "nothing right of the box";
}

TEST_F(LcdTest, CharacterWithoutUsableFontOrGlyphReturnsZero) {
  openAndReset();
  // The fonts are numbered 0 to 13, so 14 is the first invalid one.
  selectFont(14);
  EXPECT_EQ(drawChar(0, 0, 'A'), 0);
  selectFont(4);  // its default character lies below its first one
  EXPECT_EQ(drawChar(0, 0, 0x20), 0);
}

// ---- frame-buffer primitives, straight into display memory ----

class PrimitivesTest : public LcdFixture {
 protected:
  void SetUp() override {
    LcdFixture::SetUp();
    // The arguments are the bytes per row, the base address and the bits per pixel. They stay in
    // force when a test replaces the controller, so such tests need not repeat the call.
    InitGraphics(320, sim::LCD_MEM_BASE, 8);
  }
  UINT8 mem(UINT32 offset) { return lcd_->memByte(offset); }
  // Counts the bytes that are not zero in the first 76800, so a test must draw in a colour other
  // than 0 for its pixels to be seen.
  int setBytes() {
    int n = 0;
    for (UINT32 a = 0; a < 320 * 240; ++a) n += mem(a) != 0;
    return n;
  }
};

TEST_F(PrimitivesTest, LinesInEitherDirection) {
  DrawLine(0, 0, 3, 1, 5);
  EXPECT_EQ(setBytes(), 4);
  EXPECT_EQ(mem(0), 5);
  EXPECT_EQ(mem(1), 5);
  EXPECT_EQ(mem(320 + 2), 5);
  EXPECT_EQ(mem(320 + 3), 5);
  lcd_ = std::make_unique<sim::LcdController>();
  ASSERT_EQ(lcd_->map(), OK);
  // The same line from its other end must set the same four pixels, including the step between
  // columns 1 and 2.
  DrawLine(3, 1, 0, 0, 5);
  EXPECT_EQ(setBytes(), 4);
  EXPECT_EQ(mem(1), 5);
  EXPECT_EQ(mem(320 + 2), 5);
  DrawLine(7, 7, 7, 7, 6);
  EXPECT_EQ(setBytes(), 5);
  EXPECT_EQ(mem(7 * 320 + 7), 6);
  DrawLine(100, 10, 101, 20, 2);  // steep
  EXPECT_EQ(mem(10 * 320 + 100), 2);
  EXPECT_EQ(mem(20 * 320 + 101), 2);
  // The steep line adds one pixel for each row from 10 to 20, eleven in all.
  EXPECT_EQ(setBytes(), 5 + 11);
}

TEST_F(PrimitivesTest, RunsAndRectangles) {
  DrawRect(1, 0, 4, 0, 9, 1);
  EXPECT_EQ(setBytes(), 4);
  EXPECT_EQ(mem(0), 0);
  EXPECT_EQ(mem(1), 9);
  EXPECT_EQ(mem(4), 9);
  EXPECT_EQ(mem(5), 0);
  DrawRect(30, 20, 10, 10, 3, 1);
  // The same rectangle with its corners exchanged adds no pixels: the total stays at the first
  // run's 4 plus 21 columns by 11 rows.
  DrawRect(10, 10, 30, 20, 3, 1);
  EXPECT_EQ(setBytes(), 4 + 21 * 11);
  EXPECT_EQ(mem(10 * 320 + 10), 3);
  EXPECT_EQ(mem(20 * 320 + 30), 3);
}

// A row run sets exactly its pixels, whatever its ends' alignment and however long (a whole
// row takes several bus bursts).
TEST_F(PrimitivesTest, RowRunsOfEveryAlignmentAndLength) {
  // The runs pair odd and even starts with odd and even ends, since single bytes at either end are
  // handled differently from full words.
  struct Case { INT32 x0, x1; } cases[] = {{5, 5}, {1, 4}, {2, 5}, {2, 3}, {3, 200}, {0, 319}};
  for (const Case& c : cases) {
    lcd_ = std::make_unique<sim::LcdController>();
    ASSERT_EQ(lcd_->map(), OK);
    DrawRect(c.x0, 7, c.x1, 7, 0x5C, 1);
    EXPECT_EQ(setBytes(), c.x1 - c.x0 + 1) << c.x0 << ".." << c.x1;
    EXPECT_EQ(mem(7 * 320 + c.x0), 0x5C) << c.x0 << ".." << c.x1;
    EXPECT_EQ(mem(7 * 320 + c.x1), 0x5C) << c.x0 << ".." << c.x1;
  }
}

TEST_F(PrimitivesTest, Depths) {
  InitGraphics(320, sim::LCD_MEM_BASE, 3);
  SetPixel(0, 0, 7);
  // A depth of 3 is not supported, and the pixel is dropped without touching memory.
  EXPECT_EQ(setBytes(), 0);
  // The row length is given in bytes, so it changes with the depth: 640 at 16 bits, 160 at 4 bits,
  // 40 at 1 bit and 80 at 2 bits.
  InitGraphics(640, sim::LCD_MEM_BASE, 16);
  SetPixel(1, 0, 0xABCD);
  EXPECT_EQ(mem(2), 0xAB);
  EXPECT_EQ(mem(3), 0xCD);
  EXPECT_EQ(read_pixel(sim::LCD_MEM_BASE, 1, 0), 0u);
  InitGraphics(160, sim::LCD_MEM_BASE, 4);
  // Only the low nibble of the colour is used, so 0x1C draws as C. Writing the neighbour next must
  // leave it in place, which gives 3C for the shared byte.
  SetPixel(5, 2, 0x1C);
  SetPixel(4, 2, 0x3);
  EXPECT_EQ(read_pixel(sim::LCD_MEM_BASE, 5, 2), 0xCu);
  EXPECT_EQ(read_pixel(sim::LCD_MEM_BASE, 4, 2), 0x3u);
  EXPECT_EQ(mem(2 * 160 + 2), 0x3C);
  DrawRect(1, 3, 6, 3, 0xA, 1);  // nibble run over a partial first and last byte
  EXPECT_EQ(mem(3 * 160 + 0), 0x0A);
  EXPECT_EQ(mem(3 * 160 + 1), 0xAA);
  EXPECT_EQ(mem(3 * 160 + 2), 0xAA);
  EXPECT_EQ(mem(3 * 160 + 3), 0xA0);
  InitGraphics(40, sim::LCD_MEM_BASE, 1);
  DrawRect(3, 0, 3, 2, 1, 1);  // vertical run
  // The leftmost pixel is the top bit, so column 3 is 0x80 >> 3 = 0x10; row 2 begins at byte 2 *
  // 40 = 80.
  EXPECT_EQ(mem(0), 0x10);
  EXPECT_EQ(mem(80), 0x10);
  InitGraphics(80, sim::LCD_MEM_BASE, 2);
  SetPixel(1, 5, 2);
  // Row 5 starts at byte 5 * 80 = 400. Column 1 is the second pair of bits from the top, so colour
  // 2 becomes 0x20.
  EXPECT_EQ(mem(400), 0x20);
}

TEST_F(PrimitivesTest, ProceduralLinesThroughTheDriver) {
  ASSERT_EQ(open_s1d13a04(), 0);
  initDisplayDriver();
  setDrawOrigin(0, 0);
  // The arguments after the pointer are column, row, length and colour. A length covers one pixel
  // more than its number, so 0 draws a single pixel and 10 draws eleven.
  display_drawHorizontalLine(nullptr, 10, 10, 0, 3);
  display_drawHorizontalLine(nullptr, 10, 20, 10, 4);
  display_drawVerticalLine(nullptr, 50, 50, 5, 5);
  display_eraseVerticalLine(nullptr, 50, 52, 0);
  const Frame f = swapAndShow();
  EXPECT_EQ(count(f, 3), 1);
  EXPECT_EQ(count(f, 4), 11);
  // The vertical line had six pixels, and erasing one of them in colour 16 leaves five. The erase
  // also leaves 16 as the selected pen.
  EXPECT_EQ(count(f, 5), 5);
  EXPECT_EQ(at(f, 50, 52), 16);
  EXPECT_EQ(s1d13a04_driver.currentPen, 16);
}

TEST_F(PrimitivesTest, BoxesCountRowsUpwardFrom199) {
  struct Call {
    char kind;
    INT16 x, y, len, colour;
  };
  // Static, so that the lambdas can reach it without capturing anything; it is cleared because it
  // keeps its contents if the test is repeated.
  static std::vector<Call> calls;
  calls.clear();
  DisplayPrimitiveOps ops{};
  ops.drawHorizontalLine = [](void*, INT16 x, INT16 y, INT16 l, INT16 c) {
    calls.push_back({'h', x, y, l, c});
  };
  ops.drawVerticalLine = [](void*, INT16 x, INT16 y, INT16 l, INT16 c) {
    calls.push_back({'v', x, y, l, c});
  };
  drawBox(&ops, 10, 20, 30, 50);
  eraseBox(&ops, 10, 20, 30, 50);
  ASSERT_EQ(calls.size(), 8u);
  // Rows are turned over as 199 - y: 20 becomes 179 and 50 becomes 149. Lengths are the plain
  // differences, 30 - 10 = 20 across and 50 - 20 = 30 down.
  EXPECT_EQ(calls[0].y, 179);
  EXPECT_EQ(calls[0].len, 20);
  EXPECT_EQ(calls[1].y, 149);
  EXPECT_EQ(calls[2].kind, 'v');
  EXPECT_EQ(calls[2].len, 30);
  EXPECT_EQ(calls[3].x, 30);
  EXPECT_EQ(calls[3].colour, 1);
  // The erase repeats the four lines in colour 16 instead of 1.
  EXPECT_EQ(calls[7].colour, 16);
}

TEST(FrameBufferHelpers, MasksRangeChecksAndSwapBits) {
  // The first argument is the leftmost bit counted from the top and the second the number of bits,
  // so (2, 3) gives 0011 1000. A count of 0 still yields one bit.
  EXPECT_EQ(static_cast<UINT8>(maskLR(0, 0)), 0x80);
  EXPECT_EQ(static_cast<UINT8>(maskLR(7, 1)), 0x01);
  EXPECT_EQ(static_cast<UINT8>(maskLR(2, 3)), 0x38);
  EXPECT_EQ(par_range_check(10, 200, 5, 10), 1);
  EXPECT_EQ(par_range_check(10, 199, 10, 10), 0);
  EXPECT_EQ(par_range_check(10, 10, 11, 10), 1);
  EXPECT_EQ(swap_bits(0xA5), 0);
}

}  // namespace
