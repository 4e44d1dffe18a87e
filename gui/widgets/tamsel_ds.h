// Two one-line wrappers of the node operations that the set-up screens and the widgets call by
// these names. Each forwards its tag and returns the engine's result; neither does anything else.
#pragma once
#include "src/display/sarvek/display.h"

// Raises the node to the end of its parent's drawing order (dsraise).
INT16 dsRaise(INT16 tag);

namespace tamsel {
// Makes the node visible (dsshow). In a namespace: `show` would clash with other globals.
INT16 show(INT16 tag);
}  // namespace tamsel
