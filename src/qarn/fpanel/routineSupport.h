// Small helpers the front-panel action routines share: the debug log and the menu operations on
// the soft-key menu object.
#pragma once
#include <cstdarg>

#include "framework/fpanel/fp2.h"
#include "framework/logging.h"

namespace qarn {

// Debug lines of the routines: printed only at a debug-log threshold of 2 or more. 196625 when
// the logger refuses the line.
inline int debugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline int debugLog(const char* format, ...) {
  if (GetC1PrintfLogThresholdLevel() < 2) return 0;
  va_list args;
  va_start(args, format);
  const int r = LoggingPrintf(0, format, args);
  va_end(args);
  return r < 0 ? 196625 : 0;
}

// Menu operations go to the soft-key menu object, the fourth argument.
inline Fp2_MenuHandle* softKeys(void* slot0) { return static_cast<Fp2_MenuHandle*>(slot0); }

// The menu system a routine runs on: the one running the list, else the soft-key slot.
inline Fp2_MenuHandle* menuOf(Fp2_MenuHandle* menu, void* slot0) { return menu != nullptr ? menu : softKeys(slot0); }

inline void back(Fp2_MenuHandle* menu) {
  if (menu != nullptr) menu->previousMenu(menu);
}
inline void goTo(Fp2_MenuHandle* menu, Fp2_MenuPtr target) {
  if (menu != nullptr && target != nullptr) menu->openMenu(menu, target);
}

}  // namespace qarn
