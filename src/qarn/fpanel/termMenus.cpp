// Action routines of the numeric-entry termination menus: the exit routine that closes the entry
// pop-up, Cancel, and the percent key.
#include "framework/fpanel/fp2.h"
#include "framework/fpanel/fp2modes.h"
#include "generated/fpanel/fpanel.h"
#include "src/display/editing.h"
#include "src/display/popupmgr.h"
#include "src/display/tamselScreens/MeasConfigScreen.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/fpanel/fpanel_routines.h"

// The duty-cycle entry's record (linked with the input settings menus).
extern const Fp2_AFPtr AFUN_dutyCycle __attribute__((weak));

namespace {

Fp2_MenuHandle* softKeys(void* slot0) { return static_cast<Fp2_MenuHandle*>(slot0); }

bool pageChanging() { return popUpMgr != nullptr && popUpMgr->pageChange.load() != 0; }

// Unless a page change is under way: the entry pop-up goes and the active functions are cleared.
void closeEntry(Fp2_AFHandle* af) {
  if (pageChanging()) return;
  restorePopUpArea();
  if (af != nullptr) af->fpa_clearAF(af);
}

}  // namespace

void W_x_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) { closeEntry(af); }

void W_J_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void* slot0, void*, void*) {
  display_restoreCurrentIState();
  if (Fp2_MenuHandle* menu = softKeys(slot0)) menu->previousMenu(menu);
}

void W_e_fp_execute_7(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void* slot0, void*, void*) {
  Fp2_MenuHandle* menu = softKeys(slot0);
  const Fp2_AFPtr* edited = af != nullptr ? af->fpa_getAF(af, FP2_ROLE_ENTRY) : nullptr;
  const bool dutyCycle = edited != nullptr && &AFUN_dutyCycle != nullptr && *edited == AFUN_dutyCycle;
  if (menu != nullptr) menu->previousMenu(menu);
  if (dutyCycle) {
    if (fpanel_inputSettingsCh() == 0)
      dtyCycWSeriesChA();
    else
      dtyCycWSeriesChB();
  }
  if (menu != nullptr && &MENU_MeasConfigMenu != nullptr && MENU_MeasConfigMenu != nullptr &&
      menu->isCurrentMenu(menu, MENU_MeasConfigMenu))
    if (TamselDisplays* t = tamselDisplays)
      if (MeasConfigScreen* s = t->measConfigScreen) s->setValueWithinRange();
}
