// A digit key starts numeric entry in the focused field: in the table editors' points when no
// form field has the focus, else in a numeric form field whose window takes the select event.
#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "gui/widgets/sarvekDisplay.h"
#include "manager/NoxManager.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/cftables.h"
#include "src/meas/fdotables.h"

namespace {

constexpr int kSelectEvent = 7;

bool isCurrent(Fp2_MenuPtr menu) {
  return menuHandle != nullptr && menuHandle->isCurrentMenu != nullptr && menuHandle->isCurrentMenu(menuHandle, menu) != 0;
}

}  // namespace

void activateNumericField() {
  if (pCurrentFormDisplay == nullptr) {
    if (isCurrent(MENU_EditCalTableMenu)) {
      if (cfTable != nullptr) cfTable->fieldActivate();
    } else if (isCurrent(MENU_EditFDOTableMenu)) {
      if (fdoTable != nullptr) fdoTable->fieldActivate();
    }
    return;
  }
  if (tamselDisplays == nullptr || tamselDisplays->tamselNumericField() == 0) return;
  if (pCurrentWindow != nullptr && pCurrentWindow->onEvent(kSelectEvent)) pCurrentFormDisplay->onSelectKeyPress();
}
