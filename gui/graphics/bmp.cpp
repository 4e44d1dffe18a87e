#include "gui/graphics/bmp.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "framework/logging.h"
#include "platform/bus.h"
#include "platform/lcdhal.h"
#include "src/display/sarvek/display.h"

namespace {

UINT16 le16(const UINT8* p) { return static_cast<UINT16>(p[0] | (p[1] << 8)); }
UINT32 le32(const UINT8* p) {
  return static_cast<UINT32>(p[0]) | (static_cast<UINT32>(p[1]) << 8) |
         (static_cast<UINT32>(p[2]) << 16) | (static_cast<UINT32>(p[3]) << 24);
}
void putLe16(UINT8* p, UINT16 v) {
  p[0] = static_cast<UINT8>(v);
  p[1] = static_cast<UINT8>(v >> 8);
}
void putLe32(UINT8* p, UINT32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<UINT8>(v >> (8 * i));
}

UINT32 paddedRow(UINT32 width) { return 4 * ((width + 3) / 4); }

bool fits(UINT32 x, UINT32 y, UINT32 w, UINT32 h, UINT32 pw, UINT32 ph) {
  return x <= pw && x + w <= pw && y <= ph && y + h <= ph;
}

// Bus address of pixel (0, 0) of the frame the controller shows now (one byte per pixel).
UINT32 shownFrame() {
  const UINT32 memory = gpHalMemAddr != 0 ? gpHalMemAddr : halInfo.memAddr;
  return memory + GetStartAddress();
}

}  // namespace

void BMP::GetPanelResolution(UINT16* width, UINT16* height) {
  const UINT32 swivel = GetSwivelViewMode();
  UINT16 w = static_cast<UINT16>(GetPanelWidth()), h = static_cast<UINT16>(GetPanelHeight());
  if (swivel == 90 || swivel == 270) {
    const UINT16 t = w;
    w = h;
    h = t;
  }
  *width = w;
  *height = h;
}

void BMP::SetLUT(const WINBITMAP* image, UINT16 count) {
  if (count > NUMBER_OF_COLORS) count = NUMBER_OF_COLORS;
  UINT8 rgb[3 * NUMBER_OF_COLORS];
  for (int i = 0; i < count; ++i) {
    rgb[3 * i] = image->palette[i][2];
    rgb[3 * i + 1] = image->palette[i][1];
    rgb[3 * i + 2] = image->palette[i][0];
  }
  if (count > 0) SetLut(rgb, 0, count);
}

void BMP::GetLUT(WINBITMAP* image, UINT16 count) {
  if (count > NUMBER_OF_COLORS) count = NUMBER_OF_COLORS;
  for (int i = 0; i < count; ++i) {
    UINT8 r = 0, g = 0, b = 0;
    GetLutEntry(i, &r, &g, &b);
    image->palette[i][0] = b;
    image->palette[i][1] = g;
    image->palette[i][2] = r;
    image->palette[i][3] = 0;
  }
}

void BMP::DrawLine(const UINT8* row, UINT16 x, UINT16 y, UINT16 width, UINT16 panelWidth) {
  const UINT32 at = shownFrame() + static_cast<UINT32>(y) * panelWidth + x;
  for (UINT32 i = 0; i < width; ++i) busWrite8(at + i, row[i]);
}

void BMP::DrawBMP(const UINT8* rows, UINT16 x, UINT16 y, UINT16 height, UINT16 width,
                  UINT16 panelWidth, UINT16) {
  const UINT32 stride = paddedRow(width);
  for (UINT32 r = 0; r < height; ++r)
    DrawLine(rows + r * stride, x, static_cast<UINT16>(y + height - 1 - r), width, panelWidth);
}

void BMP::ReadBMP(UINT8* rows, UINT16 x, UINT16 y, UINT16 height, UINT16 width,
                  UINT16 panelWidth, UINT16) {
  if (height == 0 || width == 0) return;
  const UINT32 stride = paddedRow(width);
  const UINT32 pitch = panelWidth;
  // The rectangle's rows are one span of the frame: copied in one block while the lock keeps
  // the frame from being drawn into or swapped, then turned bottom row first and padded. The
  // span is read as words, with the bytes before its first and after its last word boundary
  // read alone; word n of the span goes to words[n + 1] and is then laid out in address order.
  const size_t span = static_cast<size_t>(height - 1) * pitch + width;
  std::unique_ptr<UINT32[]> words(new (std::nothrow) UINT32[span / 4 + 2]);
  UINT8* copy = nullptr;
  lockDisplay();
  // The frame shown when the copy starts: while the lock is held nothing draws into it, even
  // when a swap asked for earlier takes effect during the copy.
  const UINT32 first = shownFrame() + static_cast<UINT32>(y) * pitch + x;
  if (words) {
    const size_t head = std::min<size_t>((4 - first % 4) % 4, span);
    const size_t body = (span - head) / 4;
    copy = reinterpret_cast<UINT8*>(words.get()) + 4 - head;
    busReadBlock8(first, copy, head);
    busReadBlock32(first + static_cast<UINT32>(head), words.get() + 1, body);
    busReadBlock8(first + static_cast<UINT32>(head + 4 * body), copy + head + 4 * body,
                  span - head - 4 * body);
    unlockDisplay();
    // A word read holds its lowest address in its most significant byte.
    for (size_t n = 1; n <= body; ++n) {
      const UINT32 v = words[n];
      const UINT8 bytes[4] = {static_cast<UINT8>(v >> 24), static_cast<UINT8>(v >> 16),
                              static_cast<UINT8>(v >> 8), static_cast<UINT8>(v)};
      std::memcpy(&words[n], bytes, 4);
    }
  } else {  // no room for the copy: row by row straight into the buffer
    for (UINT32 r = 0; r < height; ++r)
      busReadBlock8(first + (height - 1 - r) * pitch, rows + r * stride, width);
    unlockDisplay();
  }
  for (UINT32 r = 0; r < height; ++r) {
    UINT8* out = rows + r * stride;
    if (copy) std::memcpy(out, copy + static_cast<size_t>(height - 1 - r) * pitch, width);
    std::memset(out + width, 0xFF, stride - width);
  }
}

int BMP::show(const UINT8* image, UINT16 x, UINT16 y, bool loadPalette) {
  const auto* bmp = reinterpret_cast<const WINBITMAP*>(image);
  const UINT16 type = le16(bmp->bfType);
  if (type != 0x4D42) {
    corvid1_printf(1, "ERROR: Not a valid bitmap file (bfType=0x%X).\n", type);
    return 0;
  }
  if (le16(bmp->biBitCount) != BITS_PER_PIXEL) {
    corvid1_printf(1, "ERROR: Only %d bits per pixel BMPs are supported.\n", BITS_PER_PIXEL);
    return 0;
  }
  const UINT16 w = static_cast<UINT16>(le32(bmp->biWidth));
  const UINT16 h = static_cast<UINT16>(le32(bmp->biHeight));
  if (le32(bmp->biCompression) != 0) {
    corvid1_printf(1, "ERROR: Compressed BMPs are not supported.\n");
    return 0;
  }
  UINT16 pw = 0, ph = 0;
  GetPanelResolution(&pw, &ph);
  if (!fits(x, y, w, h, pw, ph)) {
    corvid1_printf(1, "ERROR: BMP does not fit into display.\n");
    return 0;
  }
  UINT32 count = le32(bmp->biClrUsed);
  if (count == 0) count = NUMBER_OF_COLORS;
  DrawBMP(image + 54 + 4 * count, x, y, h, w, pw, ph);
  if (loadPalette)
    SetLUT(bmp, static_cast<UINT16>(count > NUMBER_OF_COLORS ? NUMBER_OF_COLORS : count));
  return 1;
}

int BMP::Show(const UINT8* image, UINT16 x, UINT16 y) { return show(image, x, y, true); }

int BMP::ShowQRCode(const UINT8* image, UINT16 x, UINT16 y) { return show(image, x, y, false); }

bool BMP::dumpAllowed(UINT16 x, UINT16 y, UINT16 w, UINT16 h) {
  if (GetBitsPerPixel() != BITS_PER_PIXEL) {
    corvid1_printf(1, "ERROR: Only %d bits per pixel BMPs are supported.\n", BITS_PER_PIXEL);
    return false;
  }
  if (w == 0 || h == 0) {
    corvid1_printf(1, "ERROR: Invalid height or width h=%d, w=%d\n", h, w);
    return false;
  }
  UINT16 pw = 0, ph = 0;
  GetPanelResolution(&pw, &ph);
  if (!fits(x, y, w, h, pw, ph)) {
    corvid1_printf(1, "ERROR: BMP outside display.\n");
    return false;
  }
  return true;
}

int BMP::GetFileSize(UINT16 x, UINT16 y, UINT16 w, UINT16 h) {
  if (!dumpAllowed(x, y, w, h)) return -1;
  return static_cast<int>(kHeaderBytes + h * paddedRow(w));
}

int BMP::Get(WINBITMAP* buffer, UINT16 x, UINT16 y, UINT16 w, UINT16 h) {
  if (!dumpAllowed(x, y, w, h)) return 0;
  putLe16(buffer->bfType, 0x4D42);
  putLe32(buffer->bfSize, kHeaderBytes + h * paddedRow(w));
  putLe16(buffer->bfReserved1, 0);
  putLe16(buffer->bfReserved2, 0);
  putLe32(buffer->bfOffBits, kHeaderBytes);
  putLe32(buffer->biSize, 40);
  putLe32(buffer->biWidth, w);
  putLe32(buffer->biHeight, h);
  putLe16(buffer->biPlanes, 1);
  putLe16(buffer->biBitCount, BITS_PER_PIXEL);
  putLe32(buffer->biCompression, 0);
  putLe32(buffer->biSizeImage, 0);
  putLe32(buffer->biXPelsPerMeter, 2882);
  putLe32(buffer->biYPelsPerMeter, 2882);
  putLe32(buffer->biClrUsed, NUMBER_OF_COLORS);
  putLe32(buffer->biClrImportant, NUMBER_OF_COLORS);
  GetLUT(buffer, NUMBER_OF_COLORS);
  UINT16 pw = 0, ph = 0;
  GetPanelResolution(&pw, &ph);
  ReadBMP(reinterpret_cast<UINT8*>(buffer) + kHeaderBytes, x, y, h, w, pw, ph);
  return 1;
}
