// Action and value routines of the numeric-entry termination menus: the exits that close the
// entry pop-up (deferred while one page of a menu replaces the other), Cancel, the unit and
// multiplier keys of the power, ratio, time, frequency and count menus, and their computed labels.
#include "framework/fpanel/fp2.h"
#include "framework/fpanel/fp2modes.h"
#include "generated/fpanel/fpanel.h"
#include "framework/mcat.h"
#include "src/display/disp.h"
#include "src/display/editing.h"
#include "src/display/dataentrywnd.h"
#include "src/display/measwnd.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/MeasConfigScreen.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/fpanel/fplp.h"
#include "generated/params/istate_params.h"
#include "src/meas/istate_access.h"
#include "src/meas/channel.h"
#include "src/meas/sensor.h"
#include "src/qarn/fpanel/routineSupport.h"

#include <atomic>

namespace {

using qarn::back;
using qarn::goTo;
using qarn::menuOf;
using qarn::softKeys;

// Going from one page of a menu to the other must not end the entry, although leaving a page
// normally does. The page keys raise this flag first, and closeEntry does nothing while it is up.
// Without a pop-up manager no change is ever reported.
bool pageChanging() { return popUpMgr != nullptr && popUpMgr->pageChange.load() != 0; }
// A raised flag has to be lowered again once the new page is up, or later closings would leave the
// pop-up and the entry standing.
void setPageChange(uint8_t on) {
  if (popUpMgr != nullptr) popUpMgr->pageChange.store(on);
}


// The entry's active function, or null.
const Fp2_AFPtr* editedAF(Fp2_AFHandle* af) { return af != nullptr ? af->fpa_getAF(af, FP2_ROLE_ENTRY) : nullptr; }
// True when the entry edits `record` (a record not linked never matches).
bool editing(Fp2_AFHandle* af, const Fp2_AFPtr* record) {
  // Both sides are dereferenced, so it is the records that are compared and not the variables
  // holding them. The null test on `*record` keeps an unlinked record from matching an entry whose
  // own record is null.
  const Fp2_AFPtr* edited = editedAF(af);
  return record != nullptr && *record != nullptr && edited != nullptr && *edited == *record;
}

// Each link down to the function pointer is tested, so a missing catalogue leaves the language as
// it is and the calling key carries on.
void english(Fp2_AFHandle* af) {
  if (af != nullptr && af->mcat != nullptr && af->mcat->setLanguage != nullptr)
    af->mcat->setLanguage(af->mcat, mcat_english);
}
// The exponent is a power of ten squeezed into one byte through int8_t: 3 stays 3, -3 travels as
// 253 and -6 as 250. Values outside -128 to 127 would change on the way.
void terminate(Fp2_AFHandle* af, int exponent) {
  if (af != nullptr) af->fpa_termKey(af, static_cast<uint8_t>(static_cast<int8_t>(exponent)), nullptr);
}
// The entry pop-up's unit-range index: 13 shows no range.
void noUnitRange() {
  if (fpWindows != nullptr) fpWindows->wattsMultiplier = 13;
}

// Unless a page change is under way: the entry pop-up goes and the active functions are cleared.
void closeEntry(Fp2_AFHandle* af) {
  if (pageChanging()) return;
  restorePopUpArea();
  // A null handle still lets the pop-up go; just the clearing is skipped.
  if (af != nullptr) af->fpa_clearAF(af);
}

}  // namespace

void W_x_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) { closeEntry(af); }

void W_J_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void* slot0, void*, void*) {
  // The state is restored before the menu is left, so the previous menu comes back with the old
  // value in place.
  display_restoreCurrentIState();
  if (Fp2_MenuHandle* menu = softKeys(slot0)) menu->previousMenu(menu);
}

void W_e_fp_execute_7(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void* slot0, void*, void*) {
  Fp2_MenuHandle* menu = softKeys(slot0);
  // Looked up before previousMenu, because leaving the menu can clear the active function. After
  // that just the boolean is used, not the pointer.
  const Fp2_AFPtr* edited = af != nullptr ? af->fpa_getAF(af, FP2_ROLE_ENTRY) : nullptr;
  const bool dutyCycle = edited != nullptr && *edited == AFUN_dutyCycle;
  if (menu != nullptr) menu->previousMenu(menu);
  if (dutyCycle) {
    // Channel 0 is A and any other number counts as B.
    if (fpanel_inputSettingsCh() == 0)
      dtyCycWSeriesChA();
    else
      dtyCycWSeriesChB();
  }
  // Asked after previousMenu, so it tests the menu arrived at and not the one left. The range
  // correction runs just when that is the measurement configuration menu and its screen exists.
  if (menu != nullptr && MENU_MeasConfigMenu != nullptr &&
      menu->isCurrentMenu(menu, MENU_MeasConfigMenu))
    if (TamselDisplays* t = tamselDisplays)
      if (MeasConfigScreen* s = t->measConfigScreen) s->setValueWithinRange();
}

// ---- linear power ----
// The function code of the linear entry's prefix: its node stores the value, which the keys and
// labels here read back; nothing more to apply.
void current_watts_multiplier() {}

namespace {

// A linear unit key: applied when the limits accept the value in that multiplier.
void linearEnd(Fp2_AFHandle* af, Fp2_MenuHandle* menu, double multiplier) {
  // On refusal nothing has been changed yet: the menu stays open and the entry can be corrected or
  // ended with another unit.
  if (!fpanel_linearTerminationValid(multiplier)) {
    fpanel_debugPrint("Not terminating\n");
    return;
  }
  english(af);
  back(menu);
  // The multiplier served for the check alone. The scaling takes no argument and works from state
  // held elsewhere, so passing the check with one multiplier does not hand that multiplier on.
  display_unitsScaling();
}

// Shared by the read and the write in stepMultiplier, so both address the same table; it is an
// object because the calls take its address.
const uint8_t useTables = FP2_USE_TABLES;
// The sum is formed in int so that a step of -1 works on the unsigned value: 5 becomes 4. From 0
// it would become -1 and be stored as 4294967295, so the caller must check the limit before
// stepping.
void stepMultiplier(Fp2_AFHandle* af, int steps) {
  if (af == nullptr) return;
  const uint32_t now = af->fpa_getUInt32(af, &AFUN_afun_current_watts_multiplier, &useTables);
  af->fpa_setUInt32(af, &AFUN_afun_current_watts_multiplier, static_cast<uint32_t>(static_cast<int>(now) + steps),
                    &useTables);
}

}  // namespace

// Cancels a linear entry: language and unit range are reset and the old state is restored before
// the menu goes back. No limit check is made, since the typed value is dropped.
void W_W_fp_execute_5(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  english(af);
  noUnitRange();
  display_restoreCurrentIState();
  back(menuOf(menu, slot0));
}
void W_T_fp_execute_5(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  linearEnd(af, menuOf(menu, slot0), 0.001);
}
void W_U_fp_execute_5(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  linearEnd(af, menuOf(menu, slot0), 1e-6);
}
void W_V_fp_execute_5(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  linearEnd(af, menuOf(menu, slot0), 1e-9);
}
void W_X_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  // The flag must be up before goTo. Leaving the first page may run its exit routine, which would
  // otherwise close the pop-up and clear the number being typed.
  setPageChange(1);
  goTo(menuOf(menu, slot0), MENU_wattsTerminationMenu2);
}
void W_K_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  setPageChange(1);
  goTo(menuOf(menu, slot0), MENU_percentPowerTerminationMenu2);
}
// Ends the page change, so that from here on closeEntry acts again.
void W_Y_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { setPageChange(0); }

void W_V_fp_execute_6(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  // The value is checked against the multiplier that has been stepped to, so no fixed factor is
  // passed, unlike in linearEnd.
  if (!fpanel_linearTerminationValidIncDec()) return;
  Fp2_MenuHandle* m = menuOf(menu, slot0);
  english(af);
  back(m);
  display_unitsScaling();
  // This key goes back twice, with the scaling applied in between, where linearEnd goes back once.
  // Without the second step the user would be left one menu short of the way out.
  back(m);
}
void W_W_fp_execute_6(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) {
  // The limit check guards the step: when one multiplier up would not be valid, the press does
  // nothing.
  if (fpanel_linearTerminationValidIncrement()) stepMultiplier(af, 1);
}
void W_X_fp_execute_6(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) {
  // This check also keeps stepMultiplier from being asked to go below its lowest multiplier.
  if (fpanel_linearTerminationValidDecrement()) stepMultiplier(af, -1);
}
void W_Y_fp_execute_6(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  // Returning to the first page is a page change as well, so the flag goes up first here too,
  // although the way is back and not goTo.
  setPageChange(1);
  back(menuOf(menu, slot0));
}

// ---- percentage of power ----
void W_c_fp_execute_6(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  english(af);
  display_restoreCurrentIState();
  noUnitRange();
  back(menuOf(menu, slot0));
}
void W_b_fp_execute_6(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  // A factor of 1.0 has the limits judge the number exactly as typed.
  linearEnd(af, menuOf(menu, slot0), 1.0);
}
namespace {
// 1 is the colour of a key that acts and 9 the grey one, the same pair that holdOffLabel uses.
uint32_t colour(bool active) { return active ? 1u : 9u; }
}  // namespace
// Uses the same test as W_b_fp_execute_6, so the key is drawn active exactly when a press with the
// same value would be accepted. The two must be changed together.
void W_S_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  *result = colour(fpanel_linearTerminationValid(1.0));
}
// Mirrors the check in W_V_fp_execute_6.
void W_T_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  *result = colour(fpanel_linearTerminationValidIncDec());
}
// Mirrors the check that guards the step up in W_W_fp_execute_6.
void W_U_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  *result = colour(fpanel_linearTerminationValidIncrement());
}
// Mirrors the check that guards the step down in W_X_fp_execute_6.
void W_V_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  *result = colour(fpanel_linearTerminationValidDecrement());
}

// ---- linear scale per division: two pages in one menu ----
namespace {

// 0 page 1, 1 page 2; the menu's user word links it once the page key has been pressed. The record
// word is 32 bits wide, so it holds a link mark rather than the flag's address.
std::atomic<int> wattsTempPage{0};
// Nonzero, so a record word of 0 reads as not linked.
constexpr uint32_t kPageFlagLinked = 1;

// Until W_s_fp_execute_0 has marked the record, the answer is 0 whatever the flag holds. That key
// is also the one place where the flag changes, so closing the entry does not return it to the
// first page.
int tempPage(Fp2_MenuHandle* menu) {
  if (menu == nullptr || menu->getRecordWord(menu, MENU_wattsTempTerminationMenu) != kPageFlagLinked) return 0;
  return wattsTempPage.load();
}
// Any page value other than 1 shows the first page's text; the remaining label arguments are the
// same for both pages.
void tempLabel(Fp2_MenuHandle* menu, const char* page1, const char* page2) {
  if (menu != nullptr) menu->setLabel(menu, tempPage(menu) == 1 ? page2 : page1, 0, 2, 1, 0);
}
// Unless a page change is under way: the pop-up goes and the entry is cleared; then back.
void closeAndBack(Fp2_AFHandle* af, Fp2_MenuHandle* menu) {
  // A page change holds back just the closing; the step back below happens regardless.
  closeEntry(af);
  back(menu);
}

}  // namespace

void W_u_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) {
  if (pageChanging()) return;
  closeEntry(af);
  setPageChange(0);
}
void W_j_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  Fp2_MenuHandle* m = menuOf(menu, slot0);
  // Noted before the first back: leaving the menu clears the active function.
  const bool scaleEntry = editing(af, &AFUN_traceYScaleDiv_W);
  english(af);
  noUnitRange();
  back(m);
  // A scale-per-division entry returns over two menus, any other entry over one.
  if (scaleEntry) back(m);
  closeEntry(af);
}
void W_l_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  // Has to stay in step with W_k_fp_execute_0, which ends the entry with exponent -3 where this
  // shows mW and with 3 where it shows kW.
  tempLabel(menuOf(menu, slot0), "mW", "kW");
}
void W_n_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  // Pairs with W_m_fp_execute_0 in the same way: -6 under uW, 6 under MW.
  tempLabel(menuOf(menu, slot0), "uW", "MW");
}
void W_p_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  // The second page has no unit in this place, so its label is blank.
  tempLabel(menuOf(menu, slot0), "nW", "");
}
void W_r_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  tempLabel(menuOf(menu, slot0), "W", "");
}
void W_t_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  // The doubled backslash in the source reaches setLabel as a single backslash character.
  tempLabel(menuOf(menu, slot0), "1 of 2\\f7(", "2 of 2\\f7(");
}
void W_k_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  Fp2_MenuHandle* m = menuOf(menu, slot0);
  // The page decides the sign: a typed 5 is ended as 5 times 10 to the -3 on the first page and as
  // 5 times 10 to the 3 on the second.
  terminate(af, tempPage(m) == 1 ? 3 : -3);
  closeAndBack(af, m);
}
void W_m_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  Fp2_MenuHandle* m = menuOf(menu, slot0);
  terminate(af, tempPage(m) == 1 ? 6 : -6);
  closeAndBack(af, m);
}
void W_o_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  closeAndBack(af, menuOf(menu, slot0));
}
void W_q_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  closeAndBack(af, menuOf(menu, slot0));
}
void W_s_fp_execute_0(Fp2_Handle* fp, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  Fp2_MenuHandle* m = menuOf(menu, slot0);
  // The flag starts at 0, so the first press turns to the second page and the next one back again.
  wattsTempPage.store(wattsTempPage.load() == 1 ? 0 : 1);
  // Without this mark tempPage would go on answering 0 and the labels and exponents would stay
  // those of the first page. Writing it again on later presses changes nothing.
  if (m != nullptr) m->setRecordWord(m, MENU_wattsTempTerminationMenu, kPageFlagLinked);
  // Asks for the menus to be serviced, so that the labels are worked out again for the new page.
  if (fp != nullptr) fp->setServiceBits(fp, FP2_SERVICE_MENUS);
}

// ---- dBm and dB ----
namespace {

// An analogue meter in the active window is told its limits may have moved.
void updateAnalogueMeter() {
  fp_windows* w = fpWindows;
  // The window number indexes measWnd below, so it must lie between 0 and NUMBER_OF_WINDOWS - 1; a
  // negative number is treated as no active window.
  if (display == nullptr || w == nullptr || w->activeWindow < 0 || w->activeWindow >= NUMBER_OF_WINDOWS) return;
  const measWnd* m = display->measWnd[w->activeWindow];
  // The window item is marked, not drawn, here; windows of other kinds are left alone.
  if (m != nullptr && m->kind == MEASWND_ANALOG) display_markWindowItem(display, w->activeWindow, 4);
}

}  // namespace

void W_S_fp_execute_5(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  // Decided before going back, because leaving the menu can clear the function that editing looks
  // at.
  const bool ownLimits = editing(af, &AFUN_trigLevel) || editing(af, &AFUN_traceYScaleDiv_dB) ||
                         editing(af, &AFUN_traceYScaleDiv_W);
  back(menuOf(menu, slot0));
  if (ownLimits) return;
  // Trigger level and the two scale-per-division entries have returned by now, so they leave these
  // limits alone. The limits are adjusted before the meter is marked, so that it is updated with
  // the new ones.
  fpanel_adjustMaxMin();
  updateAnalogueMeter();
}
void W_Z_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { updateAnalogueMeter(); }
void W_a_fp_execute_6(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  back(menuOf(menu, slot0));
}
void W_R_fp_execute_6(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  back(menuOf(menu, slot0));
  closeEntry(af);
}
void W_w_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  back(menuOf(menu, slot0));
  // Closes without asking pageChanging, in contrast to closeEntry: after this key the entry ends
  // even if the flag is up.
  restorePopUpArea();
  if (af != nullptr) af->fpa_clearAF(af);
}
void W_v_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  Fp2_MenuHandle* m = menuOf(menu, slot0);
  // Taken before the first step back, as the answer may be lost with the menu; it then decides
  // whether a second step follows.
  const bool scaleEntry = editing(af, &AFUN_traceYScaleDiv_dB);
  back(m);
  if (scaleEntry) back(m);
  closeEntry(af);
}
void W_S_fp_execute_6(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  // The old state is put back first, so that neither the previous menu nor the closing sees the
  // abandoned value.
  display_restoreCurrentIState();
  back(menuOf(menu, slot0));
  closeEntry(af);
}
void W_T_fp_execute_6(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  back(menuOf(menu, slot0));
  closeEntry(af);
}

// ---- step menus ----
namespace {

// Any channel other than 0 is mapped to 1, so hasSensor is asked about one of those two numbers
// whatever the settings return.
bool inputChannelHasSensor() { return qarn::hasSensor(fpanel_inputSettingsCh() == 0 ? 0 : 1); }
// The pop-up stays for the next step entry unless the preset list is shown or the input settings
// channel has no sensor.
void stepExit(Fp2_AFHandle* af) {
  // A missing display or preset window counts as not shown, which leaves the decision to the
  // sensor test.
  const bool presetShown = display != nullptr && display->presetWnd != nullptr && display->presetWnd->visible != 0;
  if (!presetShown && inputChannelHasSensor()) return;
  restorePopUpArea();
  if (af != nullptr) af->fpa_clearAF(af);
}

}  // namespace

void W_M_fp_execute_1(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) { stepExit(af); }
void W_U_fp_execute_6(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) { stepExit(af); }
void W_P_fp_execute_6(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  display_restoreCurrentIState();
  back(menuOf(menu, slot0));
  closeEntry(af);
}
void W_Q_fp_execute_6(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  // Exponent 0 multiplies by 1, so the number is taken as typed.
  terminate(af, 0);
  back(menuOf(menu, slot0));
  // Closes outright instead of through stepExit, which would keep the pop-up while the channel has
  // a sensor and no preset list is shown.
  restorePopUpArea();
  if (af != nullptr) af->fpa_clearAF(af);
}
void W_Z_fp_execute_6(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {}

// ---- times ----
namespace {

// Together with editedElement this tells which parameter, and which element of it, the entry
// belongs to. Both are read from fpWindows at the moment a unit key ends the entry.
const Is_IdStruct* editedParameter() { return fpWindows != nullptr ? fpWindows->editIst : nullptr; }
uint16_t editedElement() { return fpWindows != nullptr ? fpWindows->editIndex : 0; }

// Ends a time entry in `unit` (0 s, 1 ms, 2 us, 3 ns) and applies it.
void timeEnd(Fp2_AFHandle* af, Fp2_MenuHandle* menu, int unit) {
  // The order matters. The number is ended unscaled, then converted from its unit, and then acted
  // on: 5 in unit 1 means 5 ms, or 0.005 s. An exponent here would scale the value a second time.
  terminate(af, 0);
  display_deNormalizeTime(unit, editedElement(), editedParameter());
  display_actOnCurrentIState();
  back(menu);
}
// A unit label that a trigger hold-off entry greys.
void holdOffLabel(Fp2_AFHandle* af, Fp2_MenuHandle* menu, const char* text) {
  if (menu != nullptr) menu->setLabel(menu, text, 0, 1, editing(af, &AFUN_trigHoldoff) ? 9 : 1, 0);
}

}  // namespace

void W_R_fp_execute_1(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) { closeEntry(af); }
void W_U_fp_execute_1(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) { closeEntry(af); }
void W_Z_fp_execute_1(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) { closeEntry(af); }
void W_N_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  display_restoreCurrentIState();
  back(menuOf(menu, slot0));
}
void W_K_fp_execute_1(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  display_restoreCurrentIState();
  back(menuOf(menu, slot0));
  // Closes the entry itself, which W_N_fp_execute_1 does not do.
  closeEntry(af);
}
void W_P_fp_execute_1(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  // The grey colour matches W_O_fp_execute_1, which refuses seconds for a hold-off entry.
  holdOffLabel(af, menuOf(menu, slot0), "s");
}
void W_O_fp_execute_1(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  // A greyed key can still be pressed. For a hold-off the entry is ended, the old state comes back
  // over it and the menu stays open, so no time in seconds is applied.
  if (editing(af, &AFUN_trigHoldoff)) {
    terminate(af, 0);
    display_restoreCurrentIState();
    return;
  }
  timeEnd(af, menuOf(menu, slot0), 0);
}
void W_H_fp_execute_1(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  timeEnd(af, menuOf(menu, slot0), 1);
}
void W_I_fp_execute_1(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  timeEnd(af, menuOf(menu, slot0), 2);
}
void W_Q_fp_execute_1(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  timeEnd(af, menuOf(menu, slot0), 3);
}
void W_L_fp_execute_1(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  timeEnd(af, menuOf(menu, slot0), 0);
  // timeEnd has already applied the value and gone back; the pop-up is then removed without regard
  // to a page change.
  restorePopUpArea();
  if (af != nullptr) af->fpa_clearAF(af);
}
void W_G_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  Fp2_MenuHandle* m = menuOf(menu, slot0);
  // Read before the menu is left; a time scale-per-division entry goes back two menus, like its
  // power and dB counterparts.
  const bool scaleEntry = editing(af, &AFUN_traceXScaleDiv);
  english(af);
  noUnitRange();
  back(m);
  if (scaleEntry) back(m);
  closeEntry(af);
}
namespace {
// A unit key of the scale-per-division time menu, after its terminate.
void tempTimeEnd(Fp2_AFHandle* af, Fp2_MenuHandle* menu) {
  display_actOnCurrentIState();
  back(menu);
  restorePopUpArea();
  if (af != nullptr) af->fpa_clearAF(af);
}
}  // namespace
void W_H_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  tempTimeEnd(af, menuOf(menu, slot0));
}
void W_I_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  tempTimeEnd(af, menuOf(menu, slot0));
}
void W_J_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  tempTimeEnd(af, menuOf(menu, slot0));
}
void W_K_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  tempTimeEnd(af, menuOf(menu, slot0));
}

// The instance of the trigger settings: their channel, counted from 1.
void W_o_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  *result = static_cast<uint32_t>(fpanel_triggerSettingsChannel() + 1);
}

// ---- times of the control forms: the time termination window holds their unit labels ----
namespace {
// Reads the gate start and prints it, then clears the entry; the setting itself is not written.
// `format` must hold exactly one %f to match the one double passed, and 0.0 is the fallback for
// the read.
void gateStartTime(Fp2_AFHandle* af, const char* format) {
  fpanel_debugPrint(format, readState<double>(IST_sense_timeGatingStart, 0, nox_F64, 0.0));
  if (af != nullptr) af->fpa_clearAF(af);
}
}  // namespace
void W_B_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  sarvek_show(timeTerminationWindow);
}
// Counterpart of W_B_fp_execute_0: the unit window shown there must be hidden again here, along
// with the pop-up and the entry.
void W_C_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) {
  restorePopUpArea();
  sarvek_hide(timeTerminationWindow);
  if (af != nullptr) af->fpa_clearAF(af);
}
void W_y_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) {
  gateStartTime(af, "TIME s %f\n");
}
void W_z_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) {
  gateStartTime(af, "TIME ms %f\n");
}
void W_A_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) {
  gateStartTime(af, "TIME us %f\n");
}

// ---- marker reference percent, frequency, sample counts, plain entry ----
void W_T_fp_execute_1(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  holdOffLabel(af, menuOf(menu, slot0), "%");
}
void W_S_fp_execute_1(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  // Ended before the hold-off test, so in that case the restore below overwrites what was typed,
  // and the menu stays open as it does for the seconds key.
  terminate(af, 0);
  if (editing(af, &AFUN_trigHoldoff)) {
    display_restoreCurrentIState();
    return;
  }
  // The percentage is converted for the edited parameter before the state is acted on, so that the
  // converted value is what takes effect.
  display_markerRefPercentage(editedElement(), editedParameter());
  display_actOnCurrentIState();
  back(menuOf(menu, slot0));
}
void W_d_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  display_restoreCurrentIState();
  back(menuOf(menu, slot0));
}
void W_a_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  display_restoreCurrentIState();
  back(menuOf(menu, slot0));
}
// The argument is all that tells this key from the next one; both leave the rest of the entry to
// display_setFrequency.
void W_b_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { display_setFrequency(2); }
void W_c_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { display_setFrequency(1); }
namespace {
// Follows the order of timeEnd: end unscaled, convert by unit, act, go back. The conversion takes
// no element index, so just the parameter is passed.
void countEnd(Fp2_AFHandle* af, Fp2_MenuHandle* menu, int unit) {
  terminate(af, 0);
  display_deNormalizedSampleCounts(unit, editedParameter());
  display_actOnCurrentIState();
  back(menu);
}
}  // namespace
void W_X_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  // This label has no hold-off case, so its colour is fixed at 1.
  if (Fp2_MenuHandle* m = menuOf(menu, slot0)) m->setLabel(m, "G", 0, 1, 1, 0);
}
// Unit codes here belong to the sample-count conversion and are not those of timeEnd, where 0
// means seconds.
void W_W_fp_execute_1(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  countEnd(af, menuOf(menu, slot0), 0);
}
void W_Y_fp_execute_1(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  countEnd(af, menuOf(menu, slot0), 1);
}
