// The run-time font table, glyph padding and the font metric queries.
#include "gui/graphics/fonts.h"

#include <cstdlib>
#include <cstring>

#include "framework/logging.h"
#include "platform/lcdhal.h"


// Turns the stored glyph tables into heap-allocated run-time records and answers metric questions
// from them. display_cacheFonts drives the build: buildPaddedFontBmps makes a record per font,
// packs its glyphs one after another into a single block and assigns that block a display-memory
// address, after which the block may be copied there. The metric queries reach a record only
// through fontTable, where a null entry means not installed, so they give zeros until the build
// has run.
FontRecord* fontTable[NUM_FONTS];

namespace {

// Rounds up to whole 16-bit words so that rows can be swapped and written in pairs: width 5 needs
// 1 byte and gets stride 2, width 17 needs 3 and gets 4.
int strideOf(int width) {
  const int bytesPerRow = (width + 7) / 8;
  return (bytesPerRow + 1) & ~1;
}

// A record owns its glyph array and its padded block; free accepts the null padded pointer of a
// record still being built.
void freeRecord(FontRecord* r) {
  if (r == nullptr) return;
  free(r->glyphs);
  free(r->padded);
  free(r);
}

const FontRecord* installed(INT16 font) {
  if (font < 0 || font >= NUM_FONTS) return nullptr;
  return fontTable[font];
}

// Glyph number of a character, or -1 when it is outside the font.
int glyphIndex(const FontRecord* r, UINT16 character) {
  // Wrapping modulo 256 lets one unsigned compare reject both sides: with firstChar 32 and 96
  // glyphs, character 65 gives 33, while 31 wraps to 255 and is refused.
  const UINT32 index = (static_cast<UINT32>(character & 0xFF) - r->firstChar) & 0xFF;
  return index < r->glyphCount ? static_cast<int>(index) : -1;
}

}  // namespace

int padGlyphBitmap(UINT8* dst, const UINT8* src, int width, int height, UINT8** end) {
  const int bytesPerRow = (width + 7) / 8;
  const int stride = strideOf(width);
  UINT8* out = dst;
  // Runs on from row to row without realigning: at width 12 the second row starts at bit 12, in
  // the middle of src[1].
  long bit = 0;  // position in the stored bit stream
  for (int row = 0; row < height; ++row) {
    for (int b = 0; b < bytesPerRow; ++b) {
      UINT8 value = 0;
      for (int k = 0; k < 8; ++k) {
        const int px = b * 8 + k;
        // The rest of the byte stays 0 and takes nothing from the source stream.
        if (px >= width) break;
        const int ink = (src[bit >> 3] >> (7 - (bit & 7))) & 1;
        value = static_cast<UINT8>(value | (ink << (7 - k)));
        ++bit;
      }
      *out++ = value;
    }
    if (bytesPerRow & 1) *out++ = 0;
  }
  if (end != nullptr) *end = out;
  // Strides are even, so no exchange crosses a row: a 5-pixel row of solid ink goes from F8 00 to
  // 00 F8.
  for (UINT8* p = dst; p + 1 < out; p += 2) {
    const UINT8 t = p[0];
    p[0] = p[1];
    p[1] = t;
  }
  return stride;
}

// Frees the font's previous record first, so pointers fontGlyphOf returned for it become invalid.
// On success the new record is already in the table, but its glyph metrics are zero and padded is
// null until the caller fills them.
int buildFontTableEntry(INT16 font, int) {
  if (font < 0 || font >= NUM_FONTS) return 0;
  const StoredFont* s = initialFontTable[font];
  freeRecord(fontTable[font]);
  fontTable[font] = nullptr;
  auto* r = static_cast<FontRecord*>(calloc(1, sizeof(FontRecord)));
  // calloc may return null for a zero size, which would pass for lack of memory, so an empty font
  // still asks for one entry.
  auto* glyphs =
      static_cast<FontGlyph*>(calloc(s->glyphCount ? s->glyphCount : 1, sizeof(FontGlyph)));
  if (r == nullptr || glyphs == nullptr) {
    free(r);
    free(glyphs);
    corvid1_printf(0, "font %d: no memory for its run-time record\n", font);
    return 0;
  }
  r->glyphCount = s->glyphCount;
  r->firstChar = s->firstChar;
  r->cellWidth = s->cellWidth;
  r->cellHeight = s->cellHeight;
  r->boxXOffset = s->boxXOffset;
  r->boxYOffset = s->boxYOffset;
  r->defaultChar = s->defaultChar;
  r->glyphs = glyphs;
  r->cached = 0;
  // Held aside until the padded block exists: a font without it is not installed.
  fontTable[font] = r;
  return 1;
}

// Copies the metrics only. bitmapOffset is left to buildPaddedFontBmps, since the stored offset
// counts in the unpadded data.
int buildGlyphEntry(INT16 font, int glyph) {
  FontRecord* r = (font >= 0 && font < NUM_FONTS) ? fontTable[font] : nullptr;
  if (r == nullptr || glyph < 0 || static_cast<UINT32>(glyph) >= r->glyphCount) return 0;
  const FontGlyph& s = initialFontTable[font]->glyphs[glyph];
  FontGlyph& g = r->glyphs[glyph];
  g.width = s.width;
  g.height = s.height;
  g.xOffset = s.xOffset;
  g.yOffset = s.yOffset;
  g.advance = s.advance;
  return 1;
}

// Has to match what padGlyphBitmap writes, because the block is allocated from it; a glyph 9 wide
// and 12 high adds 2 x 12 = 24 bytes.
UINT32 gettheRequiredSize(INT16 font) {
  if (font < 0 || font >= NUM_FONTS) return 0;
  const StoredFont* s = initialFontTable[font];
  UINT32 size = 0;
  for (UINT32 i = 0; i < s->glyphCount; ++i)
    size += static_cast<UINT32>(strideOf(s->glyphs[i].width)) * s->glyphs[i].height;
  return size;
}

int buildPaddedFontBmps() {
  UINT32 address = FONT_CACHE_BASE;
  for (INT16 font = 0; font < NUM_FONTS; ++font) {
    if (!buildFontTableEntry(font, 0)) continue;
    FontRecord* r = fontTable[font];
    fontTable[font] = nullptr;  // not installed until complete
    const StoredFont* s = initialFontTable[font];
    const UINT32 size = gettheRequiredSize(font);
    auto* block = static_cast<UINT8*>(calloc(size ? size : 1, 1));
    if (block == nullptr) {
      corvid1_printf(0, "font %d: no memory for its padded bitmaps\n", font);
      freeRecord(r);
      // The range is skipped all the same, so the following fonts get the addresses they would
      // have had if this one had succeeded.
      address += size;
      continue;
    }
    r->paddedSize = size;
    r->displayAddress = address;
    address += size;
    // Back in the table before the loop, because buildGlyphEntry finds the record there.
    fontTable[font] = r;
    UINT8* at = block;
    for (UINT32 i = 0; i < s->glyphCount; ++i) {
      const FontGlyph& sg = s->glyphs[i];
      UINT8* end = at;
      padGlyphBitmap(at, s->bitmaps + sg.bitmapOffset, sg.width, sg.height, &end);
      buildGlyphEntry(font, static_cast<int>(i));
      r->glyphs[i].bitmapOffset = static_cast<UINT32>(at - block);
      at = end;
    }
    r->padded = block;
  }
  return 1;
}

int display_cacheFonts(int enable) {
  buildPaddedFontBmps();
  if (!enable) return 1;
  UINT32 total = 0;
  for (int font = 0; font < NUM_FONTS; ++font) {
    FontRecord* r = fontTable[font];
    if (r == nullptr) continue;
    // A font is copied whole or not at all, and its padded block stays in memory either way.
    if (total + r->paddedSize <= FONT_CACHE_BUDGET) {
      for (UINT32 i = 0; i + 1 < r->paddedSize; i += 2) {
        // The block's pairs are already in the order the controller receives a 16-bit write.
        const UINT16 value = static_cast<UINT16>((r->padded[i] << 8) | r->padded[i + 1]);
        halWriteDisplay16(r->displayAddress + i, value, 1);
      }
      r->cached = 1;
      total += r->paddedSize;
    } else {
      r->cached = 0;
    }
  }
  return 1;
}

int isFontInstalled(INT16 font) { return installed(font) != nullptr ? 1 : 0; }

int isFontProportional(INT16) { return 1; }

int queryFontCellDC(UINT16* width, UINT16* height, INT16 font) {
  const FontRecord* r = installed(font);
  if (width) *width = r ? r->cellWidth : 0;
  if (height) *height = r ? r->cellHeight : 0;
  return r != nullptr ? 1 : 0;
}

UINT16 queryFontCellHeightDC(INT16 font) {
  const FontRecord* r = installed(font);
  return r ? r->cellHeight : 0;
}

UINT16 queryCharCellHeightDC(UINT16, INT16 font) { return queryFontCellHeightDC(font); }

const FontGlyph* fontGlyphOf(INT16 font, UINT16 character) {
  const FontRecord* r = installed(font);
  if (r == nullptr) return nullptr;
  const int i = glyphIndex(r, character);
  return i >= 0 ? &r->glyphs[i] : nullptr;
}

UINT16 queryCharCellWidthDC16(UINT16 character, INT16 font) {
  const FontGlyph* g = fontGlyphOf(font, character);
  return g ? g->advance : 0;
}

UINT16 queryCharCellWidthDC(UINT16 character, INT16 font) {
  return queryCharCellWidthDC16(static_cast<UINT16>(character & 0xFF), font);
}

// Both outputs are cleared first, so a character outside an installed font gives 0 x 0 and still
// returns 1; only a font that is not installed returns 0.
int queryCharCellDC(UINT16* width, UINT16* height, UINT16 character, INT16 font) {
  if (width) *width = 0;
  if (height) *height = 0;
  const FontRecord* r = installed(font);
  if (r == nullptr) return 0;
  const FontGlyph* g = fontGlyphOf(font, character);
  if (g != nullptr) {
    if (width) *width = g->advance;
    if (height) *height = r->cellHeight;
  }
  return 1;
}
