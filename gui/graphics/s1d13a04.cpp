/*
 * Implements the display driver table. open_s1d13a04 brings up the controller and the drawing
 * library, then initDisplayDriver reads the geometry, loads the palette and chooses between two
 * frames and one. Pen, background, font, origin and offset live in the driver record, so a select
 * or set call affects the drawing that follows it. Fills and glyphs work out panel coordinates and
 * hand the drawing frame's offset to the blit engine, while dots, lines and traces use the pixel
 * primitives. drawingComplete ends a frame by showing it and directing further drawing to the
 * other one.
 */
#include "gui/graphics/s1d13a04.h"

#include <cstring>
#include <utility>

#include "framework/logging.h"
#include "gui/graphics/fonts.h"
#include "gui/graphics/graphics.h"
#include "platform/busmem.h"
#include "platform/lcdhal.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"

// Row i is loaded into look-up entry i, so a row's position is the colour number that callers pass
// as a pen or background. Reordering rows recolours everything drawn with those numbers.
const UINT8 s1d13a04_lut[S1D13A04_LUT_ENTRIES][3] = {
    {0, 0, 0},       {0, 0, 0},       {160, 0, 0},     {0, 240, 0},     {0, 0, 240},
    {255, 255, 0},   {0, 255, 255},   {255, 112, 255}, {255, 255, 255}, {160, 160, 160},
    {64, 64, 64},    {0, 48, 80},     {90, 90, 90},    {208, 160, 208}, {112, 144, 160},
    {112, 144, 160}, {208, 208, 208}, {182, 203, 218}, {0, 153, 213},   {0, 133, 220},
    {184, 184, 184}, {116, 244, 104}, {0, 170, 242},   {32, 32, 32},    {255, 144, 0},
    {251, 0, 0},
};

// The initialisers are positional, so the functions must stay in the order in which DisplayDriver
// declares its members. The zeros are the starting state; opening and resetting the driver fill in
// the addresses and the geometry.
DisplayDriver s1d13a04_driver = {
    open_s1d13a04, close_s1d13a04, get_display_origin, drawChar, drawDot, drawSegment, fillBox,
    clearDisplay, selectPen, selectBackground, selectFont, selectPlane, setDrawOrigin,
    setDrawOffset, drawImage, readImage, drawGraphSamples, drawingComplete, isDisplayReady,
    initDisplayDriver, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

namespace {

DisplayDriver& d = s1d13a04_driver;
// Set when display memory holds only one frame: everything is drawn into the shown frame.
bool singleFrame = false;

// The effective origin is origin plus offset narrowed to 16 bits: origin 100 with offset -20 gives
// 80. drawImage and readImage do not use it, since they place a bitmap by the origin alone.
INT16 ox() { return static_cast<INT16>(d.originX + d.offsetX); }
INT16 oy() { return static_cast<INT16>(d.originY + d.offsetY); }

// The blits take an offset from the start of display memory, while graphicsBase is an absolute
// address, hence the subtraction.
UINT32 drawingFrame() { return graphicsBase - d.memAddr; }

// Filled rectangle relative to the effective origin, clipped to the panel.
void rectFill(INT32 x0, INT32 y0, INT32 x1, INT32 y1, UINT8 colour) {
  const INT32 px = ox(), py = oy();
  if (x0 > x1) std::swap(x0, x1);
  if (y0 < y1) std::swap(y0, y1);  // y0 bottom row, y1 top row
  const INT32 w = d.panelWidth, h = d.panelHeight;
  // A rectangle wholly off the panel is dropped before clipping. Past this test some part is
  // visible, so the clipped width and height are at least 1 and the unsigned casts below get no
  // negative values.
  if (!(px + x1 >= 0 && px + x0 <= w - 1 && py + y1 <= h - 1 && py + y0 >= 0)) return;
  // The limits are relative to the origin, like the corners. With px = 10 on a 320-pixel panel, x
  // from -20 to 400 becomes -10 to 309, which gives dstX 0 and width 320.
  if (x0 < -px) x0 = -px;
  if (x1 > w - 1 - px) x1 = w - 1 - px;
  if (y0 > h - 1 - py) y0 = h - 1 - py;
  if (y1 < -py) y1 = -py;
  BltInfo q{};
  q.dstX = static_cast<UINT16>(x0 + px);
  q.dstY = static_cast<UINT16>(y1 + py);
  q.width = static_cast<UINT16>(x1 - x0 + 1);
  q.height = static_cast<UINT16>(y0 - y1 + 1);
  q.fgColor = colour;
  q.dstOffset = drawingFrame();
  SolidFillBlt(&q);
}

INT32 clampTo(INT32 v, INT32 lo, INT32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The assertion report on the LCD: straight into the shown frame with the library and font 1.
void assertFill(int x, int y, int width, int height, int colour) {
  // Negative sizes would become large 16-bit values in the casts below, so they are dropped
  // together with empty ones.
  if (width <= 0 || height <= 0) return;
  BltInfo q{};
  q.dstX = static_cast<UINT16>(x);
  q.dstY = static_cast<UINT16>(y);
  q.width = static_cast<UINT16>(width);
  q.height = static_cast<UINT16>(height);
  q.fgColor = static_cast<UINT32>(colour);
  // This is the frame on the screen, so the report appears without a swap. drawingFrame() would
  // put it into the hidden frame whenever two frames are in use.
  q.dstOffset = GetStartAddress();
  SolidFillBlt(&q);
}

}  // namespace

// One line of the assertion report in font 1, colour 1 over what is there: a character is drawn
// while the width drawn so far is within the limit, so the last one may reach past it.
void assert_drawFontText(const char* text, int x, int y, int widthLimit) {
  constexpr INT16 kFont = 1;
  const FontRecord* f = fontTable[kFont];
  if (f == nullptr || text == nullptr) return;
  int at = x;
  for (const char* p = text; *p != '\0'; ++p) {
    // The test comes before the drawing: with a limit of 20 and advances of 8, characters are
    // drawn at 0, 8 and 16, and the loop stops at 24.
    if (at - x > widthLimit) break;
    const FontGlyph* g = fontGlyphOf(kFont, static_cast<UINT8>(*p));
    if (g == nullptr) continue;
    BltInfo q{};
    q.dstX = static_cast<UINT16>(at + g->xOffset - f->boxXOffset);
    // Lines the glyph up on the baseline of the font's cell. With cell height 16, box offset -3,
    // glyph height 10 and glyph offset 0, the glyph starts -3 + 6 = 3 rows below y.
    q.dstY = static_cast<UINT16>(y + (f->boxYOffset - g->yOffset) + (f->cellHeight - g->height));
    q.width = g->width;
    q.height = g->height;
    q.fgColor = 1;
    q.bgColor = 0;
    q.transparent = 1;
    q.dstOffset = GetStartAddress();
    // Bitmap rows are padded to whole 16-bit words: a width of 5 or 9 gives 2 bytes a row, a width
    // of 17 gives 4.
    ColorExpandBlt(&q, f->padded + g->bitmapOffset, ((g->width + 7) / 8 + 1) & ~1);
    at += g->advance;
  }
}

int InitGraphicsController(int) { return open_s1d13a04(); }

// The order matters: acquiring the controller fills in memAddr and regAddr, which the later calls
// take, and stride and depth are asked for once the controller is initialised. A failure returns
// at once, with display_driver already pointing at this table.
int open_s1d13a04() {
  char buffer[256];
  display_driver = &s1d13a04_driver;
  if (halAcquireController(&d.memAddr, &d.regAddr) == 0) return halGetLastError(buffer, 256);
  if (halInitController(0) == 0) return halGetLastError(buffer, 256);
  InitGraphics(GetStride(), d.memAddr, GetBitsPerPixel());
  if (InitBlt(d.memAddr, d.regAddr) != 0) return 8;
  // Shows the memory behind the first frame until initDisplayDriver moves the start address back
  // to 0. With 240 rows of 320 bytes the offset is 76800.
  UpdateStartAddress(GetPanelHeight() * GetStride());
  assert_setDisplay(assertFill, assert_drawFontText);
  return 0;
}

void close_s1d13a04() {}

UINT32 get_display_origin() { return d.memAddr; }

// The low byte of the word is the character code, bits 8 to 11 are a pen colour, and the flags ask
// for inverse or underline. The result is the advance for the caller's next position, or 0 when
// there is no installed font or no glyph.
INT16 drawChar(INT16 x, INT16 y, UINT16 word) {
  if (d.currentFont >= NUM_FONTS || isFontInstalled(d.currentFont) == 0) return 0;
  const FontRecord* f = fontTable[d.currentFont];
  const INT32 px = x + ox(), py = y + oy();
  INT32 code = word & 0xFF;
  if (code < static_cast<INT32>(f->firstChar) ||
      code >= static_cast<INT32>(f->firstChar + f->glyphCount)) {
    // The default character replaces a code outside the font. Its low byte is read as signed, so
    // 0xFF becomes -1 and means that there is none.
    const INT32 def = static_cast<INT8>(f->defaultChar & 0xFF);
    if (def == -1 || def < static_cast<INT32>(f->firstChar) ||
        def >= static_cast<INT32>(f->firstChar + f->glyphCount))
      return 0;
    code = def;
  }
  const FontGlyph& g = f->glyphs[code - static_cast<INT32>(f->firstChar)];
  // A character is drawn whole or not at all: with an advance of 8 on 320 columns, 312 is the last
  // position that fits. One that does not fit still returns its advance, so the text after it
  // keeps its place, but its pen colour is not taken over.
  if (!(px >= 0 && py >= 0 && px + g.advance - 1 <= d.panelWidth - 1 &&
        py + f->cellHeight - 1 <= d.panelHeight - 1))
    return g.advance;
  const UINT8 a = static_cast<UINT8>((word >> 8) & 15);
  // The colour stays selected after this character, so later text and shapes use it too. Zero
  // keeps the current pen.
  if (a != 0) d.currentPen = a;
  const int rowBytes = ((g.width + 7) / 8 + 1) & ~1;
  BltInfo q{};
  q.dstX = static_cast<UINT16>(px + g.xOffset - f->boxXOffset);
  q.dstY = static_cast<UINT16>(py + (f->boxYOffset - g.yOffset) + (f->cellHeight - g.height));
  q.width = g.width;
  q.height = g.height;
  q.dstOffset = drawingFrame();
  q.transparent = d.currentBackground == TRANSPARENT_BACKGROUND ? 1 : 0;
  if ((word & CHAR_INVERSE) || d.currentPen == 255) {
    const UINT8 boxColour = d.currentPen == 255 ? 1 : d.currentPen;
    // rectFill adds the origin itself, so it gets x and y and not px and py. The box must go down
    // before the glyph, which is drawn over it.
    rectFill(x, y, x + g.advance, y + f->cellHeight - 4, boxColour);
    q.fgColor = d.currentBackground;
    q.bgColor = boxColour;
  } else {
    q.fgColor = d.currentPen;
    q.bgColor = d.currentBackground;
  }
  // A cached font has its bitmaps in display memory, so the controller moves them itself;
  // otherwise they are fed in from f->padded. Both layouts share the glyph offsets and the row
  // size.
  if (f->cached) {
    q.srcOffset = f->displayAddress + g.bitmapOffset;
    q.srcStride = static_cast<UINT16>(rowBytes);
    CharColorExpandMoveBlt(&q);
  } else {
    ColorExpandBlt(&q, f->padded + g.bitmapOffset, rowBytes);
  }
  if (word & CHAR_UNDERLINE)
    for (INT32 c = px; c <= px + g.advance - 1; ++c)
      drawDot(static_cast<INT16>(c - f->boxXOffset),
              static_cast<INT16>(py + f->cellHeight - 1), d.currentPen);
  return g.advance;
}

// Takes panel coordinates and adds no origin, so callers in this driver add it first. Points off
// the panel are dropped, not moved to the edge.
void drawDot(INT16 x, INT16 y, UINT8 colour) {
  if (x >= 0 && x <= d.panelWidth - 1 && y >= 0 && y <= d.panelHeight - 1)
    SetPixel(x, y, colour);
}

void drawSegment(INT16 x0in, INT16 y0in, INT16 x1in, INT16 y1in) {
  const INT32 px = ox(), py = oy();
  const INT32 xl = -px, xh = d.panelWidth - 1 - px, yl = -py, yh = d.panelHeight - 1 - py;
  // Each coordinate is clamped on its own, so a slanted line that leaves the panel changes its
  // slope: with origin 0, (0, 0) to (639, 100) is drawn to (319, 100). The primitive is chosen
  // from the clamped ends.
  const INT32 x0 = clampTo(x0in, xl, xh), x1 = clampTo(x1in, xl, xh);
  const INT32 y0 = clampTo(y0in, yl, yh), y1 = clampTo(y1in, yl, yh);
  if (x0 == x1 && y0 == y1)
    drawDot(static_cast<INT16>(x0 + px), static_cast<INT16>(y0 + py), d.currentPen);
  else if (x0 == x1 || y0 == y1)
    DrawRect(x0 + px, y0 + py, x1 + px, y1 + py, d.currentPen, 1);
  else
    DrawLine(x0 + px, y0 + py, x1 + px, y1 + py, d.currentPen);
}

void fillBox(INT16 x0, INT16 y0, INT16 x1, INT16 y1, INT16 useBackground) {
  rectFill(x0, y0, x1, y1, useBackground ? d.currentBackground : d.currentPen);
}

// The corners are relative to the effective origin, so the whole 320 x 240 panel is covered when
// origin and offset add up to zero.
void clearDisplay(UINT16 colour) { rectFill(0, 239, 319, 0, static_cast<UINT8>(colour)); }

void selectPen(UINT8 colour) { d.currentPen = colour; }
void selectBackground(UINT8 colour) { d.currentBackground = colour; }
void selectFont(UINT8 font) { d.currentFont = font; }
void selectPlane(UINT8 plane) { d.currentPlane = plane; }

// Clears the offset as well, so setDrawOffset has to come after this call.
void setDrawOrigin(INT16 x, INT16 y) {
  d.originX = x;
  d.originY = y;
  d.offsetX = d.offsetY = 0;
}

void setDrawOffset(INT16 dx, INT16 dy) {
  d.offsetX = dx;
  d.offsetY = dy;
}

namespace {
// The bitmap rectangle (bottom-left at the origin) lies wholly on the panel.
bool imageOnPanel(INT16 w, INT16 h) {
  // The origin is the bottom-left pixel: a 20 x 30 bitmap at (10, 50) covers columns 10 to 29 and
  // rows 21 to 50.
  const INT32 left = d.originX, bottom = d.originY;
  const INT32 right = left + w - 1, top = bottom - h + 1;
  return w > 0 && h > 0 && left >= 0 && top >= 0 && right <= d.panelWidth - 1 &&
         bottom <= d.panelHeight - 1;
}
}  // namespace

void drawImage(const UINT16* pixels, INT16 w, INT16 h, INT16 depth, INT16) {
  if (pixels == nullptr || (depth != 4 && depth != 8) || !imageOnPanel(w, h)) return;
  const INT32 top = d.originY - h + 1;
  const int perWord = 16 / depth;
  // Pixels are packed from the low bits up without padding between rows, so a row may begin inside
  // a word. At depth 4, pixel 5 sits in bits 4 to 7 of word 1.
  for (INT32 k = 0; k < static_cast<INT32>(w) * h; ++k) {
    const UINT16 word = pixels[k / perWord];
    const UINT8 v = static_cast<UINT8>((word >> (depth * (k % perWord))) & ((1u << depth) - 1));
    d.drawDot(static_cast<INT16>(d.originX + k % w), static_cast<INT16>(top + k / w), v);
  }
}

void readImage(UINT32 busAddress, INT16 w, INT16 h, INT16 depth, INT16) {
  if ((depth != 4 && depth != 8) || !imageOnPanel(w, h)) return;
  const int perWord = 16 / depth;
  const INT32 count = static_cast<INT32>(w) * h;
  // The word count is rounded up: 5 pixels at depth 4 need 2 words, or 4 bytes.
  auto* words = static_cast<UINT16*>(
      busMemPointer(busAddress, static_cast<size_t>((count + perWord - 1) / perWord) * 2));
  if (words == nullptr) return;
  const INT32 top = d.originY - h + 1;
  const UINT32 mask = (1u << depth) - 1;
  for (INT32 k = 0; k < count; ++k) {
    // Reads the frame on the screen, not the one being drawn. The packing matches drawImage, so a
    // saved area can be drawn back.
    const UINT32 v = read_pixel(d.memAddr + d.shownBuffer, d.originX + k % w, top + k / w);
    const int shift = depth * (k % perWord);
    UINT16& wd = words[k / perWord];
    wd = static_cast<UINT16>((wd & ~(mask << shift)) | ((v & mask) << shift));
  }
}

void drawGraphSamples(const UINT16* samples, INT16 n, INT32 step) {
  if (samples == nullptr || n <= 1) return;
  const INT32 px = ox(), py = oy();
  INT32 x = px, y = static_cast<INT16>(samples[0]) + py;
  // step is the horizontal distance in 16.16 fixed point, and starting at one half makes the shift
  // round to the nearest pixel. A step of 0x18000, or 1.5, puts the samples at 0, 2, 3 and 5.
  INT32 acc = 0x8000;
  for (int k = 1; k < n; ++k) {
    const INT32 y2 = static_cast<INT16>(samples[k]) + py;
    acc += step;
    const INT32 x2 = (acc >> 16) + px;
    DrawLine(x, y, x2, y2, d.currentPen);
    x = x2;
    y = y2;
  }
}

void drawingComplete() {
  if (singleFrame) return;  // one frame: it stays shown and is drawn into
  // After a reset frame A is shown and B is drawn into; each call exchanges the two roles.
  // shownBuffer must change together with the start address, because readImage reads through it.
  if (d.shownBuffer == d.bufferA) {
    UpdateStartAddress(d.bufferB);
    d.shownBuffer = d.bufferB;
    set_graphics_base_addr(d.memAddr + d.bufferA);
  } else {
    UpdateStartAddress(d.bufferA);
    d.shownBuffer = d.bufferA;
    set_graphics_base_addr(d.memAddr + d.bufferB);
  }
}

int isDisplayReady() { return 1; }

// Needs a successful open_s1d13a04 first, since the frame addresses are built on memAddr.
void initDisplayDriver() {
  d.bitsPerPixel = static_cast<UINT16>(GetBitsPerPixel());
  d.panelWidth = static_cast<UINT16>(GetPanelWidth());
  d.panelHeight = static_cast<UINT16>(GetPanelHeight());
  d.currentBackground = 16;
  const UINT32 stride = GetStride();
  d.bufferA = 0;
  d.bufferB = d.panelHeight * stride;
  d.shownBuffer = d.bufferA;
  SetLutEntry(0, 0, 0, 0);
  UpdateStartAddress(0);
  // Waits about one refresh after the start address changes. The division rounds down and the 2
  // makes up for it: 100 ticks a second at 60 frames a second give 1 + 2 = 3 ticks.
  taskDelay(sysClkRateGet() / halInfo.frameRate + 2);
  const UINT32 bpp = GetBitsPerPixel();
  if (bpp == 4 || bpp == 8)
    for (int i = 0; i < S1D13A04_LUT_ENTRIES; ++i)
      SetLutEntry(i, s1d13a04_lut[i][0], s1d13a04_lut[i][1], s1d13a04_lut[i][2]);
  // Two frames of 240 rows at 320 bytes need 153600 bytes. With less, drawing goes into frame A,
  // which stays shown, and drawingComplete does nothing.
  if (GetMemSize() < static_cast<UINT32>(d.panelHeight) * 2u * stride) {
    corvid1_printf(2, "Not enough display memory for ping pong buffering\n");
    singleFrame = true;
    set_graphics_base_addr(d.memAddr + d.bufferA);
  } else {
    singleFrame = false;
    set_graphics_base_addr(d.memAddr + d.bufferB);
  }
}
