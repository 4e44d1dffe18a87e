// The built-in fonts: metrics against the font table, glyph padding, the padded sizes and
// display addresses, the metric queries and the display-memory cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "gui/graphics/fonts.h"

// Display memory as the cache writes it (this test stands in for the controller library).
static std::map<UINT32, UINT16> displayMemory;
// Keys are byte offsets, two apart for successive words, so a repeated value fills count separate
// entries. The caching test relies on this when it takes twice the number of entries as the number
// of bytes written.
void halWriteDisplay16(UINT32 offset, UINT16 value, UINT32 count) {
  for (UINT32 i = 0; i < count; ++i) displayMemory[offset + 2 * i] = value;
}

namespace {

// Bits are rounded up to whole bytes, then bytes up to an even count: width 17 needs 3 bytes and
// takes 4, while width 0 stays at 0.
int strideOf(int width) { return (((width + 7) / 8) + 1) & ~1; }

// Runs first: nothing is installed before display_cacheFonts.
TEST(Fonts, NothingIsInstalledBeforeTheTableIsBuilt) {
  // The loop runs one index past the table at both ends, so invalid font numbers are covered as
  // well as fonts not built yet.
  for (INT16 f = -1; f <= NUM_FONTS; ++f) EXPECT_EQ(isFontInstalled(f), 0) << f;
  EXPECT_EQ(queryCharCellWidthDC('A', 1), 0);
  EXPECT_EQ(queryFontCellHeightDC(1), 0);
  // Starting from 9 shows that a failing query overwrites both outputs with 0 rather than leaving
  // them alone.
  UINT16 w = 9, h = 9;
  EXPECT_EQ(queryFontCellDC(&w, &h, 1), 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

class FontTest : public ::testing::Test {
 protected:
  // Builds the table once for the whole suite, with argument 0 so that no font is marked as
  // cached; the caching test begins by checking that state.
  static void SetUpTestSuite() { ASSERT_EQ(display_cacheFonts(0), 1); }
};

TEST_F(FontTest, MetricsFollowTheFontTable) {
  // One row per font index: first and last character, cell size, box offsets, default character,
  // then the smallest and largest advance. Font 0 runs from 0x20 to 0x39, which makes 26 glyphs.
  const struct {
    unsigned first, last, cellW, cellH;
    int boxX, boxY;
    unsigned def, advMin, advMax;
  } table[NUM_FONTS] = {
      {0x20, 0x39, 40, 60, 0, -11, 0x20, 10, 47},  {0x20, 0x7E, 17, 17, -1, -4, 0x20, 4, 16},
      {0x20, 0x7E, 11, 14, -1, -5, 0x20, 3, 11},   {0x1E, 0x7F, 26, 28, -1, -5, 0x1F, 6, 26},
      {0x21, 0x26, 14, 40, -1, -3, 0x1F, 32, 40},  {0x20, 0x39, 57, 80, 0, -12, 0x20, 17, 64},
      {0x20, 0x39, 71, 101, 0, -15, 0x20, 27, 80}, {0x21, 0x2D, 14, 14, -1, -3, 0x1F, 8, 48},
      {0x21, 0x2B, 45, 29, -1, -3, 0x1F, 48, 48},  {0x21, 0x2A, 12, 12, 0, 0, 0x21, 7, 11},
      {0x1E, 0x7F, 17, 17, -3, -4, 0x1F, 3, 12},   {0x1E, 0x7F, 13, 15, 0, -3, 0x1F, 3, 14},
      {0x1E, 0x7F, 13, 15, 0, -3, 0x1F, 3, 14},    {0x20, 0x7E, 10, 9, -1, -2, 0x20, 2, 9},
  };
  for (INT16 f = 0; f < NUM_FONTS; ++f) {
    SCOPED_TRACE(f);
    ASSERT_EQ(isFontInstalled(f), 1);
    const FontRecord* r = fontTable[f];
    const auto& t = table[f];
    EXPECT_EQ(r->firstChar, t.first);
    EXPECT_EQ(r->glyphCount, t.last - t.first + 1);
    EXPECT_EQ(r->cellWidth, t.cellW);
    EXPECT_EQ(r->cellHeight, t.cellH);
    EXPECT_EQ(r->boxXOffset, t.boxX);
    EXPECT_EQ(r->boxYOffset, t.boxY);
    EXPECT_EQ(r->defaultChar, t.def);
    unsigned lo = 255, hi = 0;
    for (UINT32 i = 0; i < r->glyphCount; ++i) {
      lo = std::min<unsigned>(lo, r->glyphs[i].advance);
      hi = std::max<unsigned>(hi, r->glyphs[i].advance);
      // Every glyph's rows lie in the cell.
      if (r->glyphs[i].height > 0) {
        EXPECT_GE(r->glyphs[i].yOffset, t.boxY);
        EXPECT_LE(r->glyphs[i].yOffset + r->glyphs[i].height, t.boxY + static_cast<int>(t.cellH));
      }
    }
    EXPECT_EQ(lo, t.advMin);
    EXPECT_EQ(hi, t.advMax);
    EXPECT_EQ(isFontProportional(f), 1);
  }
}

TEST_F(FontTest, PaddedBlocksFollowThePaddingRule) {
  // The expected layout is accumulated along the way: offset restarts for each font, while address
  // runs on, so every font's block must begin exactly where the previous one ends.
  UINT32 address = FONT_CACHE_BASE, total = 0;
  for (INT16 f = 0; f < NUM_FONTS; ++f) {
    SCOPED_TRACE(f);
    const FontRecord* r = fontTable[f];
    const StoredFont* s = initialFontTable[f];
    UINT32 offset = 0;
    for (UINT32 i = 0; i < r->glyphCount; ++i) {
      const FontGlyph& g = r->glyphs[i];
      EXPECT_EQ(g.bitmapOffset, offset);
      // The two spare bytes keep the buffer from being empty when a glyph has no width or no rows.
      std::vector<UINT8> expected(static_cast<size_t>(strideOf(g.width) * g.height) + 2);
      UINT8* end = nullptr;
      // The padding is redone from the stored bitmap, whose offsets differ from the padded ones,
      // and compared with what the table builder produced.
      padGlyphBitmap(expected.data(), s->bitmaps + s->glyphs[i].bitmapOffset, g.width, g.height,
                     &end);
      ASSERT_EQ(end - expected.data(), strideOf(g.width) * g.height);
      EXPECT_EQ(0, memcmp(r->padded + offset, expected.data(),
                          static_cast<size_t>(end - expected.data())));
      offset += static_cast<UINT32>(strideOf(g.width) * g.height);
    }
    EXPECT_EQ(r->paddedSize, offset);
    EXPECT_EQ(gettheRequiredSize(f), offset);
    EXPECT_EQ(r->displayAddress, address);
    address += offset;
    total += offset;
  }
  // The caching test expects all fonts to be cached at once, which needs their padded sizes
  // together to fit the budget.
  EXPECT_LE(total, FONT_CACHE_BUDGET);
}

TEST(FontPadding, RowsTakeAnEvenStrideAndPairsAreExchanged) {
  const struct {
    int width, height, stride;
  } cases[] = {{2, 12, 2}, {7, 12, 2}, {16, 3, 2}, {17, 5, 4}, {33, 2, 6}, {0, 4, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    // The 0xAA fill acts as a sentinel: the byte just after the last padded row must still hold
    // it. For width 0 that is the very first byte.
    std::vector<UINT8> src(64, 0xFF), dst(256, 0xAA);
    UINT8* end = nullptr;
    EXPECT_EQ(padGlyphBitmap(dst.data(), src.data(), c.width, c.height, &end), c.stride);
    EXPECT_EQ(end - dst.data(), c.stride * c.height);
    EXPECT_EQ(dst[static_cast<size_t>(c.stride * c.height)], 0xAA);  // nothing written after
  }
  // 9 x 2: row 0 is 1000 0000 1, row 1 all ink; the stream continues across the byte.
  const UINT8 src[] = {0x80, 0xFF, 0xC0};
  UINT8 dst[4];
  UINT8* end = nullptr;
  EXPECT_EQ(padGlyphBitmap(dst, src, 9, 2, &end), 2);
  EXPECT_EQ(end, dst + 4);
  // Row 1 takes the last seven bits of 0xFF and the top two of 0xC0, giving FF 80 before the
  // exchange.
  const UINT8 expected[] = {0x80, 0x80, 0x80, 0xFF};  // rows 80 80 and FF 80, pairs exchanged
  EXPECT_EQ(0, memcmp(dst, expected, 4));
}

TEST_F(FontTest, CharacterQueries) {
  EXPECT_EQ(queryCharCellWidthDC('!', 1), 4);
  EXPECT_EQ(queryCharCellWidthDC(' ', 0), 16);
  EXPECT_EQ(queryCharCellWidthDC(0x20, 4), 0);  // below the first character 0x21
  // Only the low byte of the code selects the glyph, so 0x141 measures like 0x41.
  EXPECT_EQ(queryCharCellWidthDC(0x141, 1), queryCharCellWidthDC(0x41, 1));
  EXPECT_EQ(queryCharCellWidthDC16(0x141, 1), queryCharCellWidthDC(0x41, 1));
  EXPECT_EQ(queryCharCellWidthDC('A', 14), 0);
  EXPECT_EQ(queryCharCellWidthDC('A', -1), 0);
  UINT16 w = 9, h = 9;
  // A character missing from a valid font still returns 1, with both sizes zero; only an invalid
  // font number returns 0, as with font 14 below.
  EXPECT_EQ(queryCharCellDC(&w, &h, 'A', 0), 1);  // font 0 holds digits only
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(queryCharCellDC(&w, &h, '7', 0), 1);
  EXPECT_EQ(w, fontGlyphOf(0, '7')->advance);
  EXPECT_EQ(h, 60);
  EXPECT_EQ(queryCharCellDC(&w, &h, '7', 14), 0);
  EXPECT_EQ(queryFontCellDC(&w, &h, 8), 1);
  EXPECT_EQ(w, 45);
  EXPECT_EQ(h, 29);
  EXPECT_EQ(queryFontCellHeightDC(13), 9);
  EXPECT_EQ(queryCharCellHeightDC('x', 3), 28);
  // The symbol fonts' default character lies below their range: it has no glyph either.
  for (INT16 f : {4, 7, 8})
    EXPECT_EQ(fontGlyphOf(f, static_cast<UINT16>(fontTable[f]->defaultChar)), nullptr);
}

TEST_F(FontTest, CachingCopiesFontsIntoDisplayMemoryWithinTheBudget) {
  for (INT16 f = 0; f < NUM_FONTS; ++f) EXPECT_EQ(fontTable[f]->cached, 0u) << f;
  // Emptying the map first makes the later size comparison count this caching run alone.
  displayMemory.clear();
  ASSERT_EQ(display_cacheFonts(1), 1);
  UINT32 written = 0;
  for (INT16 f = 0; f < NUM_FONTS; ++f) {
    SCOPED_TRACE(f);
    const FontRecord* r = fontTable[f];
    EXPECT_EQ(r->cached, 1u);
    // Strides are even, so the padded size is too and stepping by two reaches every byte. The
    // first byte of each pair is the high half of the word.
    for (UINT32 i = 0; i + 1 < r->paddedSize; i += 2) {
      const auto it = displayMemory.find(r->displayAddress + i);
      ASSERT_NE(it, displayMemory.end());
      ASSERT_EQ(it->second, (r->padded[i] << 8) | r->padded[i + 1]);
    }
    written += r->paddedSize;
  }
  // Equality means that no word landed outside the fonts' blocks and that no two blocks overlap,
  // since an overlap would leave fewer entries than words written.
  EXPECT_EQ(displayMemory.size() * 2, written);
  // Rebuilding without caching restores the state the suite was set up with.
  ASSERT_EQ(display_cacheFonts(0), 1);
  for (INT16 f = 0; f < NUM_FONTS; ++f) EXPECT_EQ(fontTable[f]->cached, 0u) << f;
}

}  // namespace
