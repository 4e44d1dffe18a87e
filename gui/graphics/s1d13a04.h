// The LCD controller driver: the display driver table for the panel's controller, 320 x 240 at
// 8 bits per pixel, double-buffered in display memory (frame A at offset 0, frame B after it),
// with the colour look-up table loaded at every display reset. Fills and glyphs run on the
// controller's blit engine; dots, lines, graph traces and bitmaps go through the frame-buffer
// primitives into the drawing frame.
//
// The driver takes no lock: the display-list interpreter calls it under the display-list lock.
#pragma once
#include "platform/vxtypes.h"
#include "src/display/sarvek/dsMoDli.h"

extern DisplayDriver s1d13a04_driver;

constexpr int S1D13A04_LUT_ENTRIES = 26;
extern const UINT8 s1d13a04_lut[S1D13A04_LUT_ENTRIES][3];
constexpr UINT8 TRANSPARENT_BACKGROUND = 50;  // drawChar: zero glyph bits leave the frame

// Opens the driver (the argument is ignored); 0, or the controller library's error code, or 8
// when the blit engine refuses the depth.
int InitGraphicsController(int ignored);

int open_s1d13a04();
// The assertion handler's text line (the driver installs it with the box fill when it opens):
// text in font 1 and colour 1, transparent, from (x, y), cut once its width exceeds the limit.
void assert_drawFontText(const char* text, int x, int y, int widthLimit);
void close_s1d13a04();
UINT32 get_display_origin();
INT16 drawChar(INT16 x, INT16 y, UINT16 characterWord);
void drawDot(INT16 x, INT16 y, UINT8 colour);
void drawSegment(INT16 x0, INT16 y0, INT16 x1, INT16 y1);
void fillBox(INT16 x0, INT16 y0, INT16 x1, INT16 y1, INT16 useBackground);
void clearDisplay(UINT16 colour);
void selectPen(UINT8 colour);
void selectBackground(UINT8 colour);
void selectFont(UINT8 font);
void selectPlane(UINT8 plane);
void setDrawOrigin(INT16 x, INT16 y);
void setDrawOffset(INT16 dx, INT16 dy);
void drawImage(const UINT16* pixels, INT16 width, INT16 height, INT16 depth, INT16 words);
void readImage(UINT32 busAddress, INT16 width, INT16 height, INT16 depth, INT16 words);
void drawGraphSamples(const UINT16* samples, INT16 count, INT32 step);
void drawingComplete();
int isDisplayReady();
void initDisplayDriver();
