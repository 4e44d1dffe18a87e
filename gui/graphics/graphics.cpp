/*
 * Draws pixels, lines and filled rectangles by computing bus addresses from three shared values,
 * stride, base and depth, which InitGraphics has to set before anything is drawn. The depth
 * selects the code for each call: a pixel writer for SetPixel and DrawLine, a run routine for
 * DrawRect. set_graphics_base_addr moves later drawing to another frame while stride and depth
 * stay. The line and clear helpers of the display process go through display_driver instead, and
 * the box functions call the operations in the table they are handed.
 */
#include "gui/graphics/graphics.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "framework/logging.h"
#include "platform/bus.h"
#include "src/display/sarvek/dsMoDli.h"

UINT32 graphicsStride = 0;
UINT32 graphicsBase = 0;
UINT32 graphicsDepth = 0;

namespace {

using PixelWriter = void (*)(INT32 x, INT32 y, UINT32 colour);

UINT32 rowAddr(INT32 y) { return graphicsBase + static_cast<UINT32>(y) * graphicsStride; }

// Pixels narrower than a byte: merge the replicated colour under the pixel's mask.
void mergeByte(UINT32 address, UINT8 mask, UINT8 replicated) {
  const UINT8 b = busRead8(address);
  busWrite8(address, static_cast<UINT8>((b & ~mask) | (replicated & mask)));
}

// Fills a byte with copies of the colour's low bits, so one value serves every pixel position
// under a mask: colour 2 at 2 bits gives 0xAA.
UINT8 replicate(UINT32 colour, int bits) {
  UINT8 v = 0;
  const UINT8 c = static_cast<UINT8>(colour & ((1u << bits) - 1));
  for (int i = 0; i < 8; i += bits) v = static_cast<UINT8>((v << bits) | c);
  return v;
}

template <int BITS>
void setSub(INT32 x, INT32 y, UINT32 colour) {
  constexpr int perByte = 8 / BITS;
  // The leftmost pixel sits in the highest bits. At 4 bits, x = 5 is the second pixel of byte 2:
  // shift 8 - 4 * 2 = 0, mask 0x0F. A negative x would give a wrong shift, so x must be at least
  // 0.
  const int shift = 8 - BITS * (1 + x % perByte);
  const UINT8 mask = static_cast<UINT8>(((1u << BITS) - 1) << shift);
  mergeByte(rowAddr(y) + static_cast<UINT32>(x / perByte), mask, replicate(colour, BITS));
}

void set8(INT32 x, INT32 y, UINT32 colour) {
  busWrite8(rowAddr(y) + static_cast<UINT32>(x), static_cast<UINT8>(colour));
}
void set16(INT32 x, INT32 y, UINT32 colour) {
  busWrite16(rowAddr(y) + 2 * static_cast<UINT32>(x), static_cast<UINT16>(colour));
}

// Null for a depth without a writer; callers test for it and then draw nothing.
PixelWriter writerFor(UINT32 depth) {
  switch (depth) {
    case 1: return setSub<1>;
    case 2: return setSub<2>;
    case 4: return setSub<4>;
    case 8: return set8;
    case 16: return set16;
    default: return nullptr;
  }
}

// Runs: horizontal or vertical, both ends included.
void run8(INT32 x0, INT32 y0, INT32 x1, INT32 y1, UINT32 colour) {
  const UINT8 c = static_cast<UINT8>(colour);
  if (y0 == y1) {
    UINT32 a = rowAddr(y0) + static_cast<UINT32>(x0);
    const UINT32 last = rowAddr(y0) + static_cast<UINT32>(x1);
    // Brings the address to an even value for the 16-bit writes. With an even row address, x 1 to
    // 6 becomes byte 1, pairs 2-3 and 4-5, then byte 6.
    if (a & 1) busWrite8(a++, c);
    // The aligned pairs in bursts of one bus access each.
    UINT16 pairs[64];
    // Both halves are equal, so the byte order of the 16-bit access does not matter.
    const UINT16 pair = static_cast<UINT16>(c << 8 | c);
    std::fill(std::begin(pairs), std::end(pairs), pair);
    while (a + 1 <= last) {
      const size_t n = std::min<size_t>(std::size(pairs), (last - a + 1) / 2);
      busWriteBlock16(a, pairs, n);
      a += static_cast<UINT32>(2 * n);
    }
    if (a == last) busWrite8(a, c);
  } else if (x0 == x1) {
    for (INT32 y = y0; y <= y1; ++y) busWrite8(rowAddr(y) + static_cast<UINT32>(x0), c);
  }
}

void run16(INT32 x0, INT32 y0, INT32 x1, INT32 y1, UINT32 colour) {
  if (y0 == y1) {
    for (INT32 x = x0; x <= x1; ++x) set16(x, y0, colour);
  } else if (x0 == x1) {
    for (INT32 y = y0; y <= y1; ++y) set16(x0, y, colour);
  }
}

// Splits a horizontal run into a masked first byte, whole bytes written without reading, and a
// masked last byte, so neighbouring pixels in the end bytes survive. Ends must be in ascending
// order.
template <int BITS>
void runSub(INT32 x0, INT32 y0, INT32 x1, INT32 y1, UINT32 colour) {
  constexpr int perByte = 8 / BITS;
  if (x0 == x1 && y0 != y1) {
    for (INT32 y = y0; y <= y1; ++y) setSub<BITS>(x0, y, colour);
    return;
  }
  if (y0 != y1) return;
  const UINT8 rep = replicate(colour, BITS);
  const UINT32 row = rowAddr(y0);
  const INT32 b0 = x0 / perByte, b1 = x1 / perByte;
  // maskFrom keeps pixel p and those to its right, maskTo pixel p and those to its left. At 2
  // bits, pixels 1 to 2 of one byte give 0x3F & 0xFC = 0x3C.
  auto maskFrom = [](int p) { return static_cast<UINT8>(0xFFu >> (p * BITS)); };
  auto maskTo = [](int p) { return static_cast<UINT8>(0xFFu << (8 - (p + 1) * BITS)); };
  if (b0 == b1) {
    mergeByte(row + b0, static_cast<UINT8>(maskFrom(x0 % perByte) & maskTo(x1 % perByte)), rep);
    return;
  }
  mergeByte(row + b0, maskFrom(x0 % perByte), rep);
  for (INT32 b = b0 + 1; b < b1; ++b) busWrite8(row + b, rep);
  mergeByte(row + b1, maskTo(x1 % perByte), rep);
}

}  // namespace

void InitGraphics(UINT32 stride, UINT32 base, UINT32 depth) {
  graphicsStride = stride;
  graphicsBase = base;
  graphicsDepth = depth;
}

void set_graphics_base_addr(UINT32 base) { graphicsBase = base; }

void SetPixel(INT32 x, INT32 y, UINT32 colour) {
  if (PixelWriter w = writerFor(graphicsDepth)) w(x, y, colour);
}

// Only the base comes from the caller; stride and depth are the shared ones, so the frame read
// must have the same layout as the drawing frame.
UINT32 read_pixel(UINT32 base, INT32 x, INT32 y) {
  const UINT32 row = base + static_cast<UINT32>(y) * graphicsStride;
  if (graphicsDepth == 4) {
    const UINT8 b = busRead8(row + static_cast<UINT32>(x) / 2);
    return (x & 1) ? (b & 0x0F) : (b >> 4);
  }
  if (graphicsDepth == 8) return busRead8(row + static_cast<UINT32>(x));
  return 0;
}

void DrawLine(INT32 x0, INT32 y0, INT32 x1, INT32 y1, UINT32 colour) {
  // Both coordinates are exchanged together so that x never decreases; the slope's direction is
  // then carried by ystep or xstep.
  if (x0 > x1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const PixelWriter plot = writerFor(graphicsDepth);
  if (plot == nullptr) return;
  const INT32 dx = x1 > x0 ? x1 - x0 : x0 - x1;
  const INT32 dy = y1 > y0 ? y1 - y0 : y0 - y1;
  // Steps along the longer axis so that the line has no gaps; equal lengths take the vertical
  // branch.
  if (dx > dy) {
    const INT32 ystep = y1 > y0 ? 1 : -1;
    // Integer error term: its sign decides whether y moves with this x. From (0,0) to (4,2) it
    // starts at 0 and alternates with -4, giving (1,1), (2,1), (3,2) between the ends, which are
    // plotted directly.
    INT32 d = 2 * dy - dx;
    plot(x0, y0, colour);
    INT32 y = y0;
    for (INT32 x = x0 + 1; x <= x1 - 1; ++x) {
      if (d >= 0) {
        y += ystep;
        d += 2 * (dy - dx);
      } else {
        d += 2 * dy;
      }
      plot(x, y, colour);
    }
    plot(x1, y1, colour);
  } else {
    // Puts y in ascending order for the loop, which may leave x running backwards.
    if (y0 > y1) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    const INT32 xstep = x1 > x0 ? 1 : -1;
    INT32 d = 2 * dx - dy;
    plot(x0, y0, colour);
    INT32 x = x0;
    for (INT32 y = y0 + 1; y <= y1 - 1; ++y) {
      if (d >= 0) {
        x += xstep;
        d += 2 * (dx - dy);
      } else {
        d += 2 * dx;
      }
      plot(x, y, colour);
    }
    plot(x1, y1, colour);
  }
}

void DrawRect(INT32 x0, INT32 y0, INT32 x1, INT32 y1, UINT32 colour, INT32) {
  if (y0 > y1) std::swap(y0, y1);
  if (x0 > x1) std::swap(x0, x1);
  void (*run)(INT32, INT32, INT32, INT32, UINT32);
  switch (graphicsDepth) {
    case 1: run = runSub<1>; break;
    case 2: run = runSub<2>; break;
    case 4: run = runSub<4>; break;
    case 16: run = run16; break;
    default: run = run8; break;
  }
  // Each call covers one row, so the run routines take their horizontal branch here, with the ends
  // already sorted.
  for (INT32 y = y0; y <= y1; ++y) run(x0, y, x1, y, colour);
}

// ---- procedural display primitives ----

void display_clearFrame() {
  if (display_driver) display_driver->fillBox(0, 239, 319, 0, 1);
}

// The pen is selected before the segment because drawSegment takes no colour. The second end is x
// + length, so length 0 gives two equal ends.
void display_drawHorizontalLine(void*, INT16 x, INT16 y, INT16 length, INT16 colour) {
  if (display_driver == nullptr) return;
  display_driver->selectPen(static_cast<UINT8>(colour));
  display_driver->drawSegment(x, y, static_cast<INT16>(x + length), y);
}

// Erasing is drawing the same segment again with pen 16.
void display_eraseHorizontalLine(void* display, INT16 x, INT16 y, INT16 length) {
  display_drawHorizontalLine(display, x, y, length, 16);
}

void display_drawVerticalLine(void*, INT16 x, INT16 y, INT16 length, INT16 colour) {
  if (display_driver == nullptr) return;
  display_driver->selectPen(static_cast<UINT8>(colour));
  display_driver->drawSegment(x, y, x, static_cast<INT16>(y + length));
}

void display_eraseVerticalLine(void* display, INT16 x, INT16 y, INT16 length) {
  display_drawVerticalLine(display, x, y, length, 16);
}

void display_drawLine(void*, INT16 x0, INT16 y0, INT16 x1, INT16 y1, INT16 colour) {
  if (display_driver == nullptr) return;
  display_driver->selectPen(static_cast<UINT8>(colour));
  display_driver->drawSegment(x0, y0, x1, y1);
}

void display_drawString(void*, INT16, INT16, const char*, INT16, INT16) {}

namespace {
// The same pointer serves as the operations table and as the display argument passed to each
// operation. Without the table or either line operation nothing is drawn.
void box(void* display, INT16 x0, INT16 y0, INT16 x1, INT16 y1, INT16 colour) {
  const auto* ops = static_cast<const DisplayPrimitiveOps*>(display);
  if (ops == nullptr || ops->drawHorizontalLine == nullptr || ops->drawVerticalLine == nullptr)
    return;
  const INT16 w = static_cast<INT16>(x1 - x0), h = static_cast<INT16>(y1 - y0);
  ops->drawHorizontalLine(display, x0, static_cast<INT16>(199 - y0), w, colour);
  ops->drawHorizontalLine(display, x0, static_cast<INT16>(199 - y1), w, colour);
  // Flipping the rows puts y1 on top, so the sides start there: y0 = 10 and y1 = 50 give rows 189
  // and 149, and the sides run 40 rows from 149. Corners must come in ascending order to keep the
  // lengths from going negative.
  ops->drawVerticalLine(display, x0, static_cast<INT16>(199 - y1), h, colour);
  ops->drawVerticalLine(display, x1, static_cast<INT16>(199 - y1), h, colour);
}
}  // namespace

void drawBox(void* display, INT16 x0, INT16 y0, INT16 x1, INT16 y1) {
  box(display, x0, y0, x1, y1, 1);
}
void eraseBox(void* display, INT16 x0, INT16 y0, INT16 x1, INT16 y1) {
  box(display, x0, y0, x1, y1, 16);
}

// Sets count bits from bit position start, counted from the left: start 2, count 3 gives 0x20 +
// 0x10 + 0x08 = 0x38. A count below 1 acts as 1, bits past the right edge drop out, and a start
// outside 0 to 7 gives 0. Masks that include the top bit come back negative.
INT8 maskLR(INT8 start, INT8 count) {
  unsigned m = start >= 0 && start < 8 ? 0x80u >> start : 0;
  unsigned result = 0;
  const int n = count > 1 ? count : 1;
  for (int i = 0; i < n; ++i) {
    result += m;
    m >>= 1;
  }
  return static_cast<INT8>(result & 0xFF);
}

// Returns 1 for a refused range and 0 for a good one. The limit applies to length alone,
// independent of x and y.
int par_range_check(INT16 x, INT16 y, INT16 length, INT16 maximum) {
  if (x < 0 || x > 319 || y < 0 || y > 199 || length < 0 || length > maximum) {
    corvid1_printf(2, "par_range_check : range error x=%d y=%d len=%d\n", x, y, length);
    return 1;
  }
  return 0;
}

UINT8 swap_bits(UINT8) { return 0; }
