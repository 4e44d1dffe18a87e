// The "keyPress" filter of the front-panel control object: it sees every key code before the
// engine looks up its binding, keeps the display's screens and views consistent with the key
// about to act, and holds keys back in remote, in remote lockout and while a pop-up is shown.
// Runs in the front-panel task.
#pragma once
#include <cstdint>

#include "framework/fpanel/fp2.h"
#include "src/nox/callbacks/FpMenuWords.h"

// 1 consumes the key, 0 lets the engine act on it. The argument is unused.
int keyPressCallback(int16_t code, void* argument);
// The filter's key classes: 1 Preset, 2 Local, 3 menu keys, 4 window and format keys, 5 arrows
// and select, 6 extra soft-key positions, 0 soft keys, Run/Stop and everything else.
int keyType(int16_t code);
