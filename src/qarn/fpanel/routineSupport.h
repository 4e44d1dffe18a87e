// Small helpers the front-panel action routines share: the debug log, the menu operations on
// the soft-key menu object, the channels' sensors and the duplicate-name notice of the name
// entries.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "framework/fpanel/fp2.h"
#include "framework/logging.h"
#include "platform/ticks.h"
#include "src/display/editing.h"
#include "src/display/popupmgr.h"
#include "src/drivers/pit.h"
#include "src/meas/channel.h"
#include "src/meas/sensor.h"

namespace qarn {

// Blocks the calling task for `microseconds` of system clock ticks (10 ms ticks before the timer
// is made).
inline void waitMicroseconds(uint32_t microseconds) {
  const int ticks = pit != nullptr ? pit_ticksPer_uS(pit, microseconds) : 0;
  taskDelay(ticks > 0 ? ticks : static_cast<int>(microseconds / 10000));
}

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

// Channel `channel`'s sensor record (null: no such channel or no record).
inline const sensor* sensorOf(int channel) {
  const Channel* c = channel == 0 || channel == 1 ? channels[channel] : nullptr;
  return c != nullptr ? static_cast<const sensor*>(c->sensorRecord) : nullptr;
}
// Channel `channel` has a sensor: a record of a kind other than none.
inline bool hasSensor(int channel) {
  const sensor* s = sensorOf(channel);
  return s != nullptr && s->kind.load() != SENSOR_KIND_NONE;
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

inline void waitNoPopUp() {
  if (popUpMgr != nullptr && popUpMgr->waitAllPopUpsClear != nullptr) popUpMgr->waitAllPopUpsClear(popUpMgr);
}

// Holds the keyboard locked while it lives; on every way out the keys typed meanwhile are
// dropped and the keyboard unlocked (not while remote).
class KeyboardLock {
 public:
  KeyboardLock() { display_lockKeyboard(); }
  ~KeyboardLock() { display_releaseKeyboard(); }
  KeyboardLock(const KeyboardLock&) = delete;
  KeyboardLock& operator=(const KeyboardLock&) = delete;
};

// A name entry ended on another's name: " Duplicate name " for 12 waits of `waitMicroseconds`
// with the keyboard locked, then back to the menu under the entry and position `position`
// (0-based) of `container` pressed to start the entry again. Blocks the calling task meanwhile.
inline void duplicateNameNotice(Fp2_MenuHandle* m, uint32_t waitMicroseconds, int16_t position,
                                Fp2_MenuPtr container) {
  restorePopUpArea();
  waitNoPopUp();
  KeyboardLock locked;
  requestPopUp(0, " Duplicate name ");
  display_waitIntervals(12, waitMicroseconds);
  back(m);
  waitNoPopUp();
  if (m != nullptr && container != nullptr) m->runKeyAction(m, position, container);
}

}  // namespace qarn
