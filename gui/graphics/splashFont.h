// The splash screen's font: 96 glyphs for the character codes 32 to 127 (entry c - 32 for code
// c), each 13 pixels high and 3 to 12 wide. A glyph is 13 rows of one 16-bit word, leftmost
// pixel in bit 15: in memory (little-endian) the second byte of each row holds the first eight
// pixels, as the controller's colour expansion takes them. Generated from one table.
#pragma once
#include "platform/vxtypes.h"

struct SplashGlyph {
  UINT16 height;
  UINT16 width;
  const UINT16* bits;
};

constexpr int SPLASH_FIRST_CHAR = 32;
constexpr int SPLASH_GLYPHS = 96;
extern const SplashGlyph splashFont[SPLASH_GLYPHS];
