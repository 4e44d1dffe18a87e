// Rendering: the display-list interpreter, the render-control flags, the display driver table
// and the reset of the whole display list.
//
// Rendering runs only on demand (flushSync, or after each visible change while DS_AUTO_FLUSH is
// set), always over the whole tree from the root's segment, in the calling task and under
// display_dl_sem. The engine calls the driver only under that mutex.
#pragma once
#include "platform/vxtypes.h"
#include "src/display/sarvek/display.h"

constexpr UINT32 DS_LIST_READY = 0x80000000u;
constexpr UINT32 DS_AUTO_FLUSH = 0x00010000u;
extern UINT32 display_flags;

// The 20 display operations in slot order, then the driver's drawing state. Coordinates marked
// relative are added by the driver to its origin and offset.
struct DisplayDriver {
  int (*open)();                                                // 0
  void (*close)();                                              // 1
  UINT32 (*get_display_origin)();                               // 2
  INT16 (*drawChar)(INT16 x, INT16 y, UINT16 characterWord);    // 3: relative; returns the advance
  void (*drawDot)(INT16 x, INT16 y, UINT8 colour);              // 4: absolute
  void (*drawSegment)(INT16 x0, INT16 y0, INT16 x1, INT16 y1);  // 5: relative, pen
  // 6: relative, corners included in either order; 0 pen colour, non-zero background.
  void (*fillBox)(INT16 x0, INT16 y0, INT16 x1, INT16 y1, INT16 useBackground);
  void (*clearDisplay)(UINT16 colour);        // 7
  void (*selectPen)(UINT8 colour);            // 8
  void (*selectBackground)(UINT8 colour);     // 9
  void (*selectFont)(UINT8 font);             // 10
  void (*selectPlane)(UINT8 plane);           // 11
  void (*setDrawOrigin)(INT16 x, INT16 y);    // 12: absolute; offset to 0
  void (*setDrawOffset)(INT16 dx, INT16 dy);  // 13
  // 14: the image's bottom-left pixel at the origin; depth 4 or 8 bits per pixel.
  void (*drawImage)(const UINT16* pixels, INT16 width, INT16 height, INT16 depth, INT16 words);
  // 15: the screen rectangle at the origin into the buffer at a bus address.
  void (*readImage)(UINT32 busAddress, INT16 width, INT16 height, INT16 depth, INT16 words);
  // 16: polyline through sample i at (integer part of 0.5 + i * step, sample i), relative.
  void (*drawGraphSamples)(const UINT16* samples, INT16 count, INT32 step);
  void (*drawingComplete)();    // 17
  int (*isDisplayReady)();      // 18
  void (*initDisplayDriver)();  // 19

  INT16 originX, originY;
  INT16 offsetX, offsetY;
  UINT8 currentPen;
  UINT8 currentBackground;
  UINT8 currentPlane;
  UINT8 currentFont;
  UINT16 bitsPerPixel;
  UINT16 panelWidth, panelHeight;
  UINT32 memAddr;
  UINT32 regAddr;
  UINT32 shownBuffer;
  UINT32 bufferA;
  UINT32 bufferB;
};

// The active driver; set by the driver's open operation. Nothing renders while it is null.
extern DisplayDriver* display_driver;

constexpr int DLI_STACK_DEPTH = 32;

// Frees the old tree (when a list exists), re-initialises the pool and creates the root window;
// returns the root's tag, 1.
INT16 resetDisplay(INT16 width, INT16 height);
void powerOnDisplay();
INT16 flushSync();
// Called with the mutex held.
void renderDisplayList();
void dli(const UINT16* start);
void initDisplayListInterpreter();
