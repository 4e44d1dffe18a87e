#include "src/meas/usertable_editor.h"

#include <cstdio>

#include "framework/fpanel/fp2.h"
#include "manager/NoxManager.h"

// The hidden edit menus come with the front-panel description; the store tests run without it.
extern const Fp2_MenuPtr MENU_hiddenMenu __attribute__((weak));
extern const Fp2_MenuPtr MENU_EditFDOTableMenu_Hidden __attribute__((weak));

namespace usertable {

uint32_t entryToKHz(double value, const char* unit) {
  const char u = unit != nullptr ? unit[0] : '\0';
  const double scale = u == 'k' ? 1.0 : (u == 'M' ? 1000.0 : 1000000.0);
  const float kHz = static_cast<float>(value * scale);
  uint32_t f;
  if (!(kHz > 0.0f))
    f = 0;
  else if (kHz >= 4294967295.0f)
    f = 4294967295u;
  else
    f = static_cast<uint32_t>(kHz);
  return f == 0 ? 1 : f;
}

uint16_t entryToUnits(double ratio) {
  const float v = static_cast<float>(ratio * 1000.0);
  if (!(v > 0.0f)) return 0;
  if (v >= 65535.0f) return 65535;
  return static_cast<uint16_t>(v);
}

double frequencyForEntry(uint32_t kHz) { return kHz < 1000000u ? kHz / 1000.0 : kHz / 1000000.0; }

void frequencyText(uint32_t kHz, char* out, size_t size) {
  if (kHz >= 1000000u)
    std::snprintf(out, size, "%.3fGHz", kHz / 1000000.0);
  else if (kHz >= 1000u)
    std::snprintf(out, size, "%.3fMHz", kHz / 1000.0);
  else if (kHz == 0)
    std::snprintf(out, size, "--");
  else
    std::snprintf(out, size, "%ldkHz", static_cast<long>(kHz));
}

void valueText(uint16_t units, char* out, size_t size) {
  if (units == 0)
    std::snprintf(out, size, "--");
  else
    std::snprintf(out, size, "%.1f%%", units / 10.0);
}

void sortPoints(UserTablePoint* points, int n) {
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int i = 0; i + 1 < n; ++i)
      if (points[i].freqKHz > points[i + 1].freqKHz) {
        const UserTablePoint t = points[i];
        points[i] = points[i + 1];
        points[i + 1] = t;
        swapped = true;
      }
  }
}

int findFrequency(const UserTablePoint* points, int n, uint32_t kHz, int except) {
  for (int i = 0; i < n; ++i)
    if (i != except && points[i].freqKHz == kHz) return i;
  return -1;
}

int scrollStep(int cursor, int step, int limit) {
  if (step > 0 && cursor + step > limit) return limit - cursor;
  if (step < 0 && cursor + step + 1 < 0) return -(cursor + 1);
  return step;
}

int topAfterSort(int r, int size) {
  if (r < 8) return 0;
  const int last = (size - 1) - 7;
  return r - 3 < last ? r - 3 : last;
}

void refreshFrontPanel() {
  Fp2_Handle* fp = fp2Handle;
  if (fp == nullptr) return;
  fp->setServiceBits(fp, FP2_SERVICE_ALL);
  fp->service(fp);
}

void activateHiddenMenu(int function, bool offsetTables) {
  const Fp2_MenuPtr* menu = offsetTables ? &MENU_EditFDOTableMenu_Hidden : &MENU_hiddenMenu;
  Fp2_MenuHandle* h = menuHandle;
  if (h == nullptr || menu == nullptr) return;
  h->runKeyAction(h, static_cast<int16_t>(function), *menu);
}

}  // namespace usertable
