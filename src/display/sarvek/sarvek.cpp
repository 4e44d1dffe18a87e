// The toolkit facade and its text cache.
#include "src/display/sarvek/sarvek.h"

#include <cstdarg>
#include <cstring>

#include "framework/logging.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/sarvek/dsMoDli.h"

// Wraps the display engine in a set of sarvek_ calls, most of them plain forwards, and caches what
// each text node last showed so that unchanged text is not redrawn. The cache is indexed by node
// tag and holds length, CRC, font and pen. sarvek_drawTextFont fills an entry, sarvek_font changes
// its font, and sarvek_reDrawText compares against it under the engine's lock before it redraws.
// Destroying a node or resetting the display leaves entries in place until a new text node takes
// the tag.
TextCacheEntry textCache[MAX_DS_NODE];

namespace {

// The standard table for polynomial 0x1021, most significant bit first.
struct CrcTable {
  // Entry i is the remainder after shifting byte i through eight steps. For i = 1, c starts at
  // 0x0100, reaches 0x8000 after seven shifts, and the eighth drops the top bit and leaves 0x1021,
  // as the assertion below checks.
  UINT16 v[256];
  constexpr CrcTable() : v() {
    for (int i = 0; i < 256; ++i) {
      UINT16 c = static_cast<UINT16>(i << 8);
      for (int b = 0; b < 8; ++b)
        c = static_cast<UINT16>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
      v[i] = c;
    }
  }
};
constexpr CrcTable kCrc;
static_assert(kCrc.v[1] == 0x1021 && kCrc.v[255] == 0x1EF0);


const char* const kFacadePath = "src/display/sarvek/sarvek";

// Formats nothing at a log threshold of 1 or below and returns 0; a negative logging result
// becomes 0x30011.
int facadePrintf(const char* format, ...) {
  if (GetC1PrintfLogThresholdLevel() <= 1) return 0;
  va_list args;
  va_start(args, format);
  const int r = LoggingPrintf(0, format, args);
  va_end(args);
  return r < 0 ? 0x30011 : 0;
}

// The length is capped at 0x7FFF because crc_update takes an INT16. Null text with length 0 yields
// the seed, 0xFFFF.
UINT16 textCrc(const char* text, size_t length) {
  return crc_update(0xFFFF, text, static_cast<INT16>(length > 0x7FFF ? 0x7FFF : length));
}

}  // namespace

// Handles a byte per step: the CRC's top byte XOR the data byte picks the table entry. The result
// can be passed back in as crc to continue over a further block. Null data or a length of 0 or
// less returns crc unchanged.
UINT16 crc_update(UINT16 crc, const void* data, INT16 length) {
  const auto* p = static_cast<const UINT8*>(data);
  for (INT16 i = 0; p != nullptr && i < length; ++i)
    crc = static_cast<UINT16>((crc << 8) ^ kCrc.v[((crc >> 8) ^ p[i]) & 0xFF]);
  return crc;
}

// Runs whole bytes through the table, then takes the remaining bits from the next byte, highest
// first. A bitCount of 11 uses one full byte and the top three bits of the second.
UINT16 crc_update_bitwise(UINT16 crc, const void* data, int bitCount) {
  if (data == nullptr || bitCount <= 0) return crc;
  const auto* p = static_cast<const UINT8*>(data);
  const int bytes = bitCount / 8;
  crc = crc_update(crc, p, static_cast<INT16>(bytes));
  const UINT8 last = p[bytes];
  for (int b = 0; b < bitCount % 8; ++b) {
    const bool bit = (last >> (7 - b)) & 1;
    const bool top = (crc & 0x8000) != 0;
    crc = static_cast<UINT16>(bit != top ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

INT16 sarvek_createWindow(INT16 parent, INT16 x, INT16 y, INT16 width, INT16 height) {
  return createWindow(parent, x, y, width, height);
}

INT16 sarvek_destroyObject(INT16 tag) { return destroyObject(tag); }

INT16 sarvek_drawTextFont(INT16 parent, INT16 x, INT16 y, const char* text, INT32 refAnchor,
                          INT32 anchor, INT16 font) {
  // -1 means the parent's font; it is resolved here so that the cache stores a real font id for
  // later comparison.
  if (font == -1) font = queryFont(parent);
  const INT16 item = drawTextFont(parent, x, y, text, refAnchor, anchor, font);
  if (!((item >= 0) && (item < MAX_DS_NODE)))
    handle_assert_error("(item>=0) && (item<MAX_DS_NODE)", kFacadePath, __LINE__);
  const size_t length = text ? strlen(text) : 0;
  TextCacheEntry& c = textCache[item];
  c.length = static_cast<UINT16>(length);
  c.crc = textCrc(text, length);
  c.font = font;
  c.pen = 1;
  return item;
}

INT16 sarvek_drawText(INT16 parent, INT16 x, INT16 y, const char* text, INT32 refAnchor,
                      INT32 anchor) {
  return sarvek_drawTextFont(parent, x, y, text, refAnchor, anchor, -1);
}

namespace {

// Redraws a text node when its text, font or pen differs from the cached one.
INT16 reDrawIfChanged(INT16 tag, const char* text) {
  TextCacheEntry& c = textCache[tag];
  const bool penChanged = c.pen != queryPen(tag);
  // A mismatch usually means that sarvek_font stored a new font without touching the node; the
  // next line applies it before the text is laid out again.
  const bool fontChanged = c.font != queryFont(tag);
  if (fontChanged) ds::font(tag, c.font);
  const size_t length = strlen(text);
  const UINT16 crc = textCrc(text, length);
  // The length is cut to 16 bits like the stored one; otherwise text of 65536 characters or more
  // would look changed on each call. Comparing it as well catches equal CRCs from texts of
  // different lengths.
  const bool textChanged = crc != c.crc || static_cast<UINT16>(length) != c.length;
  if (textChanged) {
    c.crc = crc;
    c.length = static_cast<UINT16>(length);
  }
  if (!(fontChanged || penChanged || textChanged)) return 0;
  reDrawText(tag, text);
  return 1;
}

}  // namespace

// Returns 1 only when the node was redrawn; null text, a tag outside the pool and unchanged text
// all give 0.
INT16 sarvek_reDrawText(INT16 tag, const char* text) {
  if (text == nullptr) {
    facadePrintf("sarvek_reDrawText, text pointer is NULL!!!\n");
    return 0;
  }
  if (tag < 0 || tag >= MAX_DS_NODE) return 0;
  // Every task that draws shares the cache: it is checked and updated under the engine's lock.
  if (display_dl_sem != nullptr) semTake(display_dl_sem, WAIT_FOREVER);
  const INT16 drawn = reDrawIfChanged(tag, text);
  if (display_dl_sem != nullptr) semGive(display_dl_sem);
  return drawn;
}

INT16 sarvek_drawLines(INT16 parent, const DsPoint* points, INT16 count) {
  return drawLines(parent, points, count);
}
INT16 sarvek_drawGraphY(INT16 parent, const INT32* samples, INT16 count) {
  return drawGraphY(parent, samples, count);
}
// The last argument is accepted and ignored.
INT16 sarvek_drawGraphX(INT16 parent, const INT32* samples, INT16 count, INT32) {
  return drawGraphX(parent, samples, count);
}
// Goes to the Y variant, so it belongs with graphs made by sarvek_drawGraphY.
INT16 sarvek_reDrawSubGraph(INT16 tag, const INT32* samples, INT16 first, INT16 count) {
  return reDrawSubGraphY(tag, samples, first, count);
}
INT16 sarvek_drawFrame(INT16 tag) { return drawFrame(tag); }
INT16 sarvek_hide(INT16 tag) { return ds::hide(tag); }
INT16 sarvek_show(INT16 tag) { return dsshow(tag); }
INT16 sarvek_raise(INT16 tag) { return dsraise(tag); }
INT16 sarvek_lower(INT16 tag) { return ds::lower(tag); }
// Only the user width and height reach the engine; the two arguments before them are ignored.
INT16 sarvek_setWindowScale(INT16 tag, INT32, INT32, INT32 userWidth, INT32 userHeight) {
  return setWindowScale(tag, userWidth, userHeight);
}
INT16 sarvek_move(INT16 tag, INT16 dx, INT16 dy) { return ds::move(tag, dx, dy); }
INT16 sarvek_place(INT16 tag, INT16 x, INT16 y, INT32 refAnchor, INT32 anchor) {
  return ds::place(tag, x, y, refAnchor, anchor);
}
INT16 sarvek_setAnchor(INT16 tag, INT32 anchor) { return setAnchor(tag, anchor); }
INT16 sarvek_enhanceText(INT16 tag, int mode) { return enhanceText(tag, mode); }
// The enhanceText modes used here are 0 normal, 1 underline off, 2 inverse off, 3 underline on and
// 4 inverse on.
INT16 sarvek_normText(INT16 tag) { return enhanceText(tag, 0); }
INT16 sarvek_clearUnderLineText(INT16 tag) { return enhanceText(tag, 1); }
INT16 sarvek_clearInverseText(INT16 tag) { return enhanceText(tag, 2); }
INT16 sarvek_underLineText(INT16 tag) { return enhanceText(tag, 3); }
INT16 sarvek_inverseText(INT16 tag) { return enhanceText(tag, 4); }

// Normally records the font in the cache only and returns 0; the node takes it at the next
// sarvek_reDrawText, even if the text is the same. A cached font of -1 is reported and the font is
// then set on the node at once.
INT16 sarvek_font(INT16 tag, INT16 font) {
  if (!((tag >= 0) && (tag < MAX_DS_NODE))) {
    handle_assert_error("(tag >= 0) && (tag < MAX_DS_NODE)", kFacadePath, __LINE__);
    return 0;
  }
  INT16 result = 0;
  if (textCache[tag].font == -1) {
    handle_assert_error("NOX_FALSE", kFacadePath, __LINE__);
    result = ds::font(tag, font);
  }
  textCache[tag].font = font;
  return result;
}

INT16 sarvek_pen(INT16 tag, INT16 pen) { return ds::pen(tag, pen); }
INT16 sarvek_plane(INT16 tag, INT16 plane) { return ds::plane(tag, plane); }
INT16 sarvek_background(INT16 tag, INT16 colour) { return ds::background(tag, colour); }
// Rebuilds the tree with a 320 by 240 root window and returns its tag; tags from the old tree must
// not be used afterwards.
INT16 sarvek_resetDisplay() { return resetDisplay(320, 240); }
// Accepts both arguments, changes nothing and returns 0.
INT16 sarvek_obscuring(INT16, UINT8) { return 0; }
INT16 sarvek_flushSync() { return flushSync(); }
