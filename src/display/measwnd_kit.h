// The pieces of the measurement-window unit that its kinds in other files share: the drawing
// helpers, the base record's place and the common show, hide and setError.
#pragma once
#include <cstdint>

#include "src/display/measwnd.h"

namespace measwnd_kit {

int16_t text(int16_t parent, int x, int y, const char* s, int ref, int anchor, int font);
// Full view (1, 1, 235, 102) of a frame with a background, hidden.
int16_t fullView(int16_t frame, int background);
int16_t selectBar(int16_t parent);
void basePlace(measWnd* w, uint32_t position, uint8_t showNow);
void commonShow(measWnd* w, int mode);
void commonHide(measWnd* w, int mode);
void commonSetError(measWnd* w, const char* symbol, const char* message);
// Copies the base record over the beginning of `w`, sets the kind and installs the common show,
// hide and setError; false when there is no base record.
bool initKind(measWnd* w, uint32_t kind);
// The error view every framed kind but the dual numeric builds: full view, background 16, its
// selection bar (returned), "!" and an empty message.
int16_t buildErrorView(measWnd* w);
// The calculate window's condition of a data type: setError and show mode 1 when it holds, else
// show mode 0.
void showByCondition(measWnd* w, int dataType);
void fail0(const char* source, int line);

}  // namespace measwnd_kit
