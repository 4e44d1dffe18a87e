// Animated icons: cyclic glyph sequences of a symbol font that a window advances at each redraw
// of its trigger-slope item. One icon per (type, window) pair, made on first use and restarted
// when asked for again. Display task only; no lock.
#pragma once
#include <cstdint>

struct animatedIcon {
  int32_t type;
  const char* sequence;
  uint16_t frame;
  char (*next)(animatedIcon* icon);
  char (*restart)(animatedIcon* icon);
};

// Types 0 and 1, measurement positions 0-3; anything else: assertion "0" and null.
animatedIcon* iconFactory_createIcon(int32_t iconType, int32_t window);
// Types 0 and 1, trace-control windows 0-2.
animatedIcon* iconFactory_createIconForTraceCtrl(int32_t iconType, int32_t window);
char icon_next(animatedIcon* icon);
char icon_restart(animatedIcon* icon);
