// A digit key starts numeric entry in the focused field: in the table editors' points when no
// form field has the focus, else in a numeric form field whose window takes the select event.
#include "framework/fpanel/fp2.h"
#include "gui/widgets/sarvekDisplay.h"
#include "manager/NoxManager.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/cftables.h"
#include "src/meas/fdotables.h"

// The table editor menus of the front-panel description; null until it defines them.
extern const Fp2_MenuPtr MENU_EditCalTableMenu __attribute__((weak));
extern const Fp2_MenuPtr MENU_EditFDOTableMenu __attribute__((weak));

namespace {

constexpr int kSelectEvent = 7;

bool isCurrent(const Fp2_MenuPtr* menu) {
  return menu != nullptr && *menu != nullptr && menuHandle != nullptr && menuHandle->isCurrentMenu != nullptr &&
         menuHandle->isCurrentMenu(menuHandle, *menu) != 0;
}

}  // namespace

void activateNumericField() {
  if (pCurrentFormDisplay == nullptr) {
    if (&MENU_EditCalTableMenu != nullptr && isCurrent(&MENU_EditCalTableMenu)) {
      if (cfTable != nullptr) cfTable->fieldActivate();
    } else if (&MENU_EditFDOTableMenu != nullptr && isCurrent(&MENU_EditFDOTableMenu)) {
      if (fdoTable != nullptr) fdoTable->fieldActivate();
    }
    return;
  }
  if (tamselDisplays == nullptr || tamselDisplays->tamselNumericField() == 0) return;
  if (pCurrentWindow != nullptr && pCurrentWindow->onEvent(kSelectEvent)) pCurrentFormDisplay->onSelectKeyPress();
}
