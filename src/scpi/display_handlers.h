// The display's routines that the DISPlay handlers call. The display installs them when its task
// starts; while they are null (no display) the active position does not move.
#pragma once
#include <atomic>

// Moves the active measurement position from `oldPosition` to `newPosition` and redraws.
extern std::atomic<void (*)(int oldPosition, int newPosition)> displayHandlers_setActiveWindow;
// The shown position after `position` in the order of key `key` ('a': the next one).
extern std::atomic<int (*)(int position, char key)> displayHandlers_getNextMeasWindow;
