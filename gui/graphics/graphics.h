// Frame-buffer primitives: pixels, lines and filled rectangles written straight into a frame of
// the LCD controller's display memory through the bus, at 1, 2, 4, 8 or 16 bits per pixel; and
// the procedural line and clear-screen helpers that draw through the active display driver.
//
// The software primitives check no coordinates: callers keep every pixel inside the frame. The
// state (stride, base, depth) is one set for the system, set by the LCD driver; no locks.
#pragma once
#include "platform/vxtypes.h"

extern UINT32 graphicsStride;
extern UINT32 graphicsBase;  // bus address of pixel (0, 0) of the drawing frame
extern UINT32 graphicsDepth;

void InitGraphics(UINT32 stride, UINT32 base, UINT32 depth);
void set_graphics_base_addr(UINT32 base);
void SetPixel(INT32 x, INT32 y, UINT32 colour);
// The pixel of the frame at `base`: depth 4 its nibble, depth 8 its byte, other depths 0.
UINT32 read_pixel(UINT32 base, INT32 x, INT32 y);
void DrawLine(INT32 x0, INT32 y0, INT32 x1, INT32 y1, UINT32 colour);
// Corners included, in either order; every caller passes fill 1 (other values draw the same).
void DrawRect(INT32 x0, INT32 y0, INT32 x1, INT32 y1, UINT32 colour, INT32 fill);

// The display process's display object as these helpers see it: its line operations, in the
// order the display process installs them.
struct DisplayPrimitiveOps {
  void (*drawHorizontalLine)(void* display, INT16 x, INT16 y, INT16 length, INT16 colour);
  void (*drawVerticalLine)(void* display, INT16 x, INT16 y, INT16 length, INT16 colour);
  void (*drawString)(void* display, INT16, INT16, const char*, INT16, INT16);
  void (*eraseHorizontalLine)(void* display, INT16 x, INT16 y, INT16 length);
  void (*eraseVerticalLine)(void* display, INT16 x, INT16 y, INT16 length);
};

void display_clearFrame();
void display_drawHorizontalLine(void* display, INT16 x, INT16 y, INT16 length, INT16 colour);
void display_eraseHorizontalLine(void* display, INT16 x, INT16 y, INT16 length);
void display_drawVerticalLine(void* display, INT16 x, INT16 y, INT16 length, INT16 colour);
void display_eraseVerticalLine(void* display, INT16 x, INT16 y, INT16 length);
void display_drawLine(void* display, INT16 x0, INT16 y0, INT16 x1, INT16 y1, INT16 colour);
void display_drawString(void* display, INT16, INT16, const char*, INT16, INT16);
// `display` points at a DisplayPrimitiveOps table; rows count upward from row 199.
void drawBox(void* display, INT16 x0, INT16 y0, INT16 x1, INT16 y1);
void eraseBox(void* display, INT16 x0, INT16 y0, INT16 x1, INT16 y1);
INT8 maskLR(INT8 start, INT8 count);
int par_range_check(INT16 x, INT16 y, INT16 length, INT16 maximum);
UINT8 swap_bits(UINT8 byte);
