// 8-bit Windows bitmaps between memory and the LCD's shown frame: built-in pictures shown, and
// screen dumps of a rectangle written as BMP files.
//
// A WINBITMAP is the memory image of a file: every multi-byte field is little-endian and is read
// and written byte by byte, whatever the host's order; the pixel rows follow the palette in the
// same buffer. Pixels reach display memory only through the processor bus (the controller's
// display memory at gpHalMemAddr, the shown frame at GetStartAddress()).
//
// Show and ShowQRCode write into the shown frame without the display-list lock (the splash owns
// the screen then, or a menu action of the front-panel task); Get holds the display-list lock
// while it copies, so no buffer swap happens in between. Every refused image or rectangle logs
// one line at level 1 and changes nothing: screen, look-up table and buffer stay as they were.
#pragma once
#include "platform/vxtypes.h"

// The headers and the 256-entry palette; the pixel rows start at byte 1078 of the same buffer.
struct WINBITMAP {
  UINT8 bfType[2];
  UINT8 bfSize[4];
  UINT8 bfReserved1[2];
  UINT8 bfReserved2[2];
  UINT8 bfOffBits[4];
  UINT8 biSize[4];
  UINT8 biWidth[4];
  UINT8 biHeight[4];
  UINT8 biPlanes[2];
  UINT8 biBitCount[2];
  UINT8 biCompression[4];
  UINT8 biSizeImage[4];
  UINT8 biXPelsPerMeter[4];
  UINT8 biYPelsPerMeter[4];
  UINT8 biClrUsed[4];
  UINT8 biClrImportant[4];
  UINT8 palette[256][4];  // blue, green, red, 0
};
static_assert(sizeof(WINBITMAP) == 1078, "headers and palette of an 8-bit BMP");

class BMP {
 public:
  static constexpr int BITS_PER_PIXEL = 8;
  static constexpr int NUMBER_OF_COLORS = 256;
  static constexpr UINT32 kHeaderBytes = 1078;

  // 1 when the image was drawn with its top-left corner at (x, y) and its palette loaded; 0
  // after logging why not.
  static int Show(const UINT8* image, UINT16 x, UINT16 y);
  // The same without loading the palette: the image's values index the current table.
  static int ShowQRCode(const UINT8* image, UINT16 x, UINT16 y);
  // The BMP file of the shown frame's rectangle; the buffer holds GetFileSize bytes. 1, or 0
  // after logging why not.
  static int Get(WINBITMAP* buffer, UINT16 x, UINT16 y, UINT16 w, UINT16 h);
  // The size of the file Get would write, or -1 after logging why not.
  static int GetFileSize(UINT16 x, UINT16 y, UINT16 w, UINT16 h);
  // Width and height in pixels, swapped when the panel is turned by 90 or 270 degrees.
  static void GetPanelResolution(UINT16* width, UINT16* height);
  // Palette entries 0 .. count - 1 of the image into look-up table entries 0 .. count - 1 (at
  // most 256), and back.
  static void SetLUT(const WINBITMAP* image, UINT16 count);
  static void GetLUT(WINBITMAP* image, UINT16 count);
  // Rows stored bottom row first, each padded to a multiple of 4 bytes, to the shown frame.
  static void DrawBMP(const UINT8* rows, UINT16 x, UINT16 y, UINT16 height, UINT16 width,
                      UINT16 panelWidth, UINT16 panelHeight);
  static void DrawLine(const UINT8* row, UINT16 x, UINT16 y, UINT16 width, UINT16 panelWidth);
  // The shown frame's rows, bottom row first, each filled with 0xFF to a multiple of 4 bytes.
  static void ReadBMP(UINT8* rows, UINT16 x, UINT16 y, UINT16 height, UINT16 width,
                      UINT16 panelWidth, UINT16 panelHeight);

 private:
  static int show(const UINT8* image, UINT16 x, UINT16 y, bool loadPalette);
  // Depth, size and position of a dump rectangle; logs the refusal.
  static bool dumpAllowed(UINT16 x, UINT16 y, UINT16 w, UINT16 h);
};
