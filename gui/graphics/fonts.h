// The 14 built-in bitmap fonts (ids 0 to 13): the stored glyph tables and bitmaps (generated
// data), and the run-time font table that display_cacheFonts builds from them with every glyph
// re-packed for the controller's colour-expansion blit.
//
// Before display_cacheFonts has run no font is installed and every metric query answers 0. The
// table is built once, in the display process's task, before any text is drawn, and is only
// read afterwards; it needs no lock.
#pragma once
#include "platform/vxtypes.h"

constexpr int NUM_FONTS = 14;
constexpr UINT32 FONT_CACHE_BASE = 160000;   // display-memory byte address of the first font
constexpr UINT32 FONT_CACHE_BUDGET = 89999;  // bytes of display memory the cache may use

// A glyph as stored and as in the run-time table (there the offset is into the padded block).
struct FontGlyph {
  UINT32 bitmapOffset;
  UINT8 width;
  UINT8 height;
  INT8 xOffset;  // bitmap's lower-left corner relative to the origin on the baseline
  INT8 yOffset;
  UINT8 advance;
};

// Stored bitmaps: width x height pixels row by row from the top, 1 for ink, packed most
// significant bit first with no gap between rows; each glyph ends at the next whole byte.
struct StoredFont {
  UINT32 glyphCount;
  UINT32 firstChar;
  UINT8 cellWidth;
  UINT8 cellHeight;
  INT8 boxXOffset;  // the bounding box's lower-left corner; the y offset is minus the descent
  INT8 boxYOffset;
  UINT32 defaultChar;
  const FontGlyph* glyphs;
  const UINT8* bitmaps;
};

// In font-id order (generated).
extern const StoredFont* const initialFontTable[NUM_FONTS];

struct FontRecord {
  UINT32 glyphCount;
  UINT32 firstChar;
  UINT8 cellWidth;
  UINT8 cellHeight;
  INT8 boxXOffset;
  INT8 boxYOffset;
  UINT32 defaultChar;
  FontGlyph* glyphs;
  UINT8* padded;          // every glyph's padded bitmap in glyph order, the first at offset 0
  UINT32 cached;          // 1 when the padded block is in display memory
  UINT32 displayAddress;  // where the font's copy lives (or would live) in display memory
  UINT32 paddedSize;
};

// Null entries are fonts that are not installed.
extern FontRecord* fontTable[NUM_FONTS];

// Builds the run-time table; with `enable` non-zero also copies each font that fits the budget
// into display memory. Returns 1.
int display_cacheFonts(int enable);
int buildPaddedFontBmps();
int buildFontTableEntry(INT16 font, int ignored);
int buildGlyphEntry(INT16 font, int glyph);
// Bytes of a font's padded bitmaps: the sum over its glyphs of stride x height.
UINT32 gettheRequiredSize(INT16 font);

// Pads one glyph: each row a stride of ceil(width / 8) bytes rounded up to even, pixels most
// significant bit first, then the two bytes of every 16-bit pair exchanged. Stores the byte after
// the last row in *end and returns the stride.
int padGlyphBitmap(UINT8* dst, const UINT8* src, int width, int height, UINT8** end);

int isFontInstalled(INT16 font);
int isFontProportional(INT16 font);
int queryFontCellDC(UINT16* width, UINT16* height, INT16 font);
UINT16 queryFontCellHeightDC(INT16 font);
UINT16 queryCharCellHeightDC(UINT16 character, INT16 font);
// The advance of a character (its low 8 bits); 0 for a font not installed or a character outside
// it. A character is inside when (character - first) modulo 256 is below the glyph count.
UINT16 queryCharCellWidthDC16(UINT16 character, INT16 font);
UINT16 queryCharCellWidthDC(UINT16 character, INT16 font);
int queryCharCellDC(UINT16* width, UINT16* height, UINT16 character, INT16 font);

// The glyph of a character in an installed font, or null.
const FontGlyph* fontGlyphOf(INT16 font, UINT16 character);
