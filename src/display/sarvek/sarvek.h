// The toolkit facade: the procedural sarvek_ calls through which the system draws, forwarding
// to the display-list engine, the text nodes and the graph nodes, with a per-tag text cache
// that lets sarvek_reDrawText rebuild a text node only when its text, font or pen changed.
//
// Each forwarded call takes the display-list lock itself; the text cache is outside that lock
// and a tag's entry is used by the task that owns the node.
#pragma once
#include "src/display/sarvek/dsGraph.h"
#include "src/display/sarvek/dsText.h"

struct TextCacheEntry {
  INT16 font;  // -1: none
  UINT16 crc;
  UINT16 length;
  INT16 pen;
};
extern TextCacheEntry textCache[MAX_DS_NODE];

// CRC-16/CCITT-FALSE steps (polynomial 0x1021, MSB first, no reflection, no final XOR).
UINT16 crc_update(UINT16 crc, const void* data, INT16 length);
UINT16 crc_update_bitwise(UINT16 crc, const void* data, int bitCount);

INT16 sarvek_createWindow(INT16 parent, INT16 x, INT16 y, INT16 width, INT16 height);
INT16 sarvek_destroyObject(INT16 tag);
INT16 sarvek_drawTextFont(INT16 parent, INT16 x, INT16 y, const char* text, INT32 refAnchor,
                          INT32 anchor, INT16 font);
INT16 sarvek_drawText(INT16 parent, INT16 x, INT16 y, const char* text, INT32 refAnchor,
                      INT32 anchor);
INT16 sarvek_reDrawText(INT16 tag, const char* text);
INT16 sarvek_drawLines(INT16 parent, const DsPoint* points, INT16 count);
INT16 sarvek_drawGraphY(INT16 parent, const INT32* samples, INT16 count);
INT16 sarvek_drawGraphX(INT16 parent, const INT32* samples, INT16 count, INT32 unused);
INT16 sarvek_reDrawSubGraph(INT16 tag, const INT32* samples, INT16 first, INT16 count);
INT16 sarvek_drawFrame(INT16 tag);
INT16 sarvek_hide(INT16 tag);
INT16 sarvek_show(INT16 tag);
INT16 sarvek_raise(INT16 tag);
INT16 sarvek_lower(INT16 tag);
INT16 sarvek_setWindowScale(INT16 tag, INT32 unused1, INT32 unused2, INT32 userWidth,
                            INT32 userHeight);
INT16 sarvek_move(INT16 tag, INT16 dx, INT16 dy);
INT16 sarvek_place(INT16 tag, INT16 x, INT16 y, INT32 refAnchor, INT32 anchor);
INT16 sarvek_setAnchor(INT16 tag, INT32 anchor);
INT16 sarvek_enhanceText(INT16 tag, int mode);
INT16 sarvek_normText(INT16 tag);
INT16 sarvek_clearUnderLineText(INT16 tag);
INT16 sarvek_clearInverseText(INT16 tag);
INT16 sarvek_underLineText(INT16 tag);
INT16 sarvek_inverseText(INT16 tag);
INT16 sarvek_font(INT16 tag, INT16 font);
INT16 sarvek_pen(INT16 tag, INT16 pen);
INT16 sarvek_plane(INT16 tag, INT16 plane);
INT16 sarvek_background(INT16 tag, INT16 colour);
INT16 sarvek_resetDisplay();
INT16 sarvek_obscuring(INT16 tag, UINT8 flag);
INT16 sarvek_flushSync();
