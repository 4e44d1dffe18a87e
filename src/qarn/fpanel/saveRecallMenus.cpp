// Action and value routines of the save/recall and preset menus: the register list's keys, the
// save, recall and preset confirmations with their prompts, the register-name entry with its
// duplicate-name notice, and the preset list's labels, entry and Cancel.
#include "framework/fpanel/fp2.h"
#include "framework/fpanel/fp2modes.h"
#include "framework/logging.h"
#include "gui/widgets/sarvekDisplay.h"
#include "generated/fpanel/fpanel.h"
#include "manager/NoxManager.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/ccdfctrlwnd.h"
#include "src/display/ccdftablewnd.h"
#include "src/display/dataentrywnd.h"
#include "src/display/disp.h"
#include "src/display/editing.h"
#include "src/display/fpreq.h"
#include "src/display/fulltracewnd.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/SmallTraceSetupScreen.h"
#include "src/display/wndformat.h"
#include "src/drivers/keyboard.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/channel.h"
#include "src/qarn/fpanel/pending.h"
#include "src/qarn/fpanel/routineSupport.h"

namespace {

using qarn::back;
using qarn::debugLog;
using qarn::goTo;
using qarn::menuOf;
using qarn::softKeys;

// Hands back the global list, or logs the calling routine's name and returns null, so each caller
// has to test the result before using it.
SaveRecall* registers(const char* routine) {
  SaveRecall* r = saveRecall;
  if (r == nullptr) qarn::missing(routine, "SaveRecall");
  return r;
}
// The register under the register screen's cursor.
int16_t cursorRegister(SaveRecall* r) { return static_cast<int16_t>(r->GetScreenFilePt()); }

// The control object's changed-keys-only flag.
void changedKeysOnly(Fp2_Handle* fp, uint8_t on) {
  // A routine started without a control object falls back on the global one; with neither, the
  // flag is left as it was.
  Fp2_Handle* h = fp != nullptr ? fp : fp2Handle;
  if (h != nullptr) h->enable(h, on);
}

// Null channel slots are skipped, so with no channels made the answer is false.
bool anyChannelFast() {
  for (Channel* c : channels)
    if (c != nullptr && c->speedState.load() == 2) return true;
  return false;
}

presetWnd* presetList() { return display != nullptr ? display->presetWnd : nullptr; }

// A preset list label: the set-up's name in the list window's colour of the entry.
void presetLabel(Fp2_MenuHandle* menu, void* slot0, uint16_t item) {
  // Leaves the label untouched when the menu, the list window or its grid is absent, since both
  // the colour and the set-up name come from that window.
  Fp2_MenuHandle* m = menuOf(menu, slot0);
  presetWnd* w = presetList();
  if (m == nullptr || w == nullptr || w->grid == nullptr) return;
  const uint8_t colour = w->grid->itemState(w->grid, item);
  m->setLabel(m, w->getPresetName(w, item), 0, 1, colour, 0);
}

// Takes the address of a MENU_ variable and compares the value it holds now. A null record gives
// false even if the current menu is null too, so a page without a menu can't match by accident.
bool isCurrent(Fp2_MenuHandle* m, const Fp2_MenuPtr* record) {
  return m != nullptr && record != nullptr && *record != nullptr && m->currentMenu(m) == *record;
}

// The full-screen page the current menu belongs to, shown again over the measurement area and
// marked as the full-width page it is (the key handling ended the mark when the list came up).
void restoreFullScreenPage(Fp2_MenuHandle* m) {
  // Decides by the current menu, so it has to run after the caller has gone back from the preset
  // list's menu; before that no page would match.
  display_struct* d = display;
  if (d == nullptr) return;
  if (isCurrent(m, &MENU_fullTraceMenu)) {
    if (fullTraceWnd* w = d->fullTraceWnd) {
      display_hideMeasurementWindows(w->window);
      sarvek_show(w->window);
    }
  } else if (isCurrent(m, &MENU_CCDF_Full_Ctrl)) {
    if (FullGraphCCDFWnd* w = d->ccdfFullWnd) display_hideMeasurementWindows(w->window);
    // Both table windows are hidden before the graph and then the marker window are shown. Each
    // window is tested on its own because any of them may not exist.
    if (ccdfTableExpWnd* t = d->ccdfTableExpWnd) sarvek_hide(t->window);
    if (ccdfTableFullWnd* t = d->ccdfTableFullWnd) sarvek_hide(t->window);
    if (FullGraphCCDFWnd* w = d->ccdfFullWnd) sarvek_show(w->window);
    if (MarkerCCDFWnd* w = d->ccdfMarkerWnd) sarvek_show(w->window);
  } else if (isCurrent(m, &MENU_FullCcdfTable)) {
    if (ccdfTableFullWnd* t = d->ccdfTableFullWnd) {
      display_hideMeasurementWindows(t->window);
      sarvek_show(t->window);
    }
  } else {
    // Any other menu isn't a full-width page, so the mark below must not be set for it.
    return;
  }
  // The guard lives to the end of the function, so the mark is written while it is held.
  DisplayLayoutGuard layout;
  d->fullWidthOpen = 1;
}

// The active function open when the preset list came up, opened again with its instances.
void reopenSavedActiveFunction(Fp2_Handle* fp, Fp2_AFHandle* af) {
  display_struct* d = display;
  if (d == nullptr || d->savedAF == nullptr) return;
  // Copied first because the saved field is cleared below, while fpa_selectAF is given the address
  // of this record.
  const Fp2_AFPtr record = d->savedAF;
  const int16_t* i = d->savedAFInstances;
  const uint8_t count = d->savedAFInstanceCount;
  // Cleared before the handle is checked, so a saved function is used up by one call, even one
  // that finds no handle to open it on.
  d->savedAF = nullptr;
  d->savedAFInstanceCount = 0;
  if (af == nullptr) af = afHandle;
  if (af == nullptr) return;
  static const uint8_t sopc = FP2_USE_SOPC;
  // The instances are passed as separate arguments after their count, so each count needs its own
  // call: a count of 2 passes i[0] and i[1]. Supporting a fifth instance means adding a case here.
  switch (count) {
    case 0: af->fpa_selectAF(af, &record, FP2_ROLES_ALL, &sopc, 0); break;
    case 1: af->fpa_selectAF(af, &record, FP2_ROLES_ALL, &sopc, 1, i[0]); break;
    case 2: af->fpa_selectAF(af, &record, FP2_ROLES_ALL, &sopc, 2, i[0], i[1]); break;
    case 3: af->fpa_selectAF(af, &record, FP2_ROLES_ALL, &sopc, 3, i[0], i[1], i[2]); break;
    case 4: af->fpa_selectAF(af, &record, FP2_ROLES_ALL, &sopc, 4, i[0], i[1], i[2], i[3]); break;
    // A count above 4 is reported and nothing is opened; the service bits are not set either.
    default:
      handle_assert_error("0", __FILE__, __LINE__);
      return;
  }
  Fp2_Handle* h = fp != nullptr ? fp : fp2Handle;
  if (h != nullptr) h->setServiceBits(h, FP2_SERVICE_ALL);
}

}  // namespace

// ---- MENU_Save_Recall ----

void W_v_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (SaveRecall* r = registers("W_v_fp_execute_2")) r->allDone();
}

// Reads the global list directly, so a missing list gives colour 9 without a log line.
void W_b_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  SaveRecall* r = saveRecall;
  const int colour = r != nullptr ? fpanel_labelColourRecallKey(static_cast<uint16_t>(cursorRegister(r))) : 9;
  if (result != nullptr) *result = static_cast<uint32_t>(colour);
}

void W_w_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  SaveRecall* r = registers("W_w_fp_execute_2");
  if (r == nullptr) return;
  fpanel_recallKeyPressed(static_cast<uint16_t>(cursorRegister(r)), menuOf(menu, slot0),
                          MENU_RecallTerminationMenu);
}

void W_x_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (SaveRecall* r = registers("W_x_fp_execute_2")) r->editFileName();
}

// ---- the confirmations ----

void W_z_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  requestPopUp(1, " OK to SAVE? ");
}

void W_y_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  SaveRecall* r = registers("W_y_fp_execute_2");
  if (r == nullptr) return;
  // Read once, so the log line and the save name the same register. The list is closed only after
  // the save, the reverse of the recall routine's order.
  const int16_t reg = cursorRegister(r);
  debugLog("W_y_fp_execute_2: save into register %d\n", reg);
  r->saveState(reg);
  r->allDone();
}

void W_h_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  requestPopUp(1, " OK to Recall? ");
}

void W_g_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  SaveRecall* r = registers("W_g_fp_execute_7");
  if (r != nullptr) {
    const int16_t reg = cursorRegister(r);
    debugLog("W_g_fp_execute_7: recall register %d\n", reg);
    // The register number was taken above, before the list is closed, and the recall comes last.
    r->allDone();
    r->recallState(reg);
  }
  // Reached without a register list too, so the confirmation menu is left either way.
  goTo(menuOf(menu, slot0), MENU_System);
}

void W_n_fp_execute_6(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  requestPopUp(1, " OK to Preset? ");
}

// Turns the changed-keys-only flag back on after the request; W_M_fp_execute_6 turns it off, and
// Cancel also restores it.
void W_m_fp_execute_6(Fp2_Handle* fp, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  presetRequest(1);
  changedKeysOnly(fp, 1);
}

// Exit of the three: the prompt goes unless a page change keeps it.
void W_A_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  // A non-zero page change leaves the prompt on screen.
  if (popUpMgr != nullptr && popUpMgr->pageChange.load() != 0) return;
  restorePopUpArea();
}

// ---- MENU_SaveRecall_EditFilenameTerminationMenu ----

void W_B_fp_execute_2(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  Fp2_MenuHandle* m = menuOf(menu, slot0);
  // The entry is terminated before editFileNameDone is asked for its verdict.
  if (af != nullptr) af->fpa_termKey(af, 0, nullptr);
  SaveRecall* r = registers("W_B_fp_execute_2");
  if (r == nullptr) return;
  // Only 1 counts as accepted: the menu goes back and the register screen is redrawn. Every other
  // result is handled as a duplicate name.
  if (r->editFileNameDone() == 1) {
    back(m);
    r->drawScreen();
    return;
  }
  // The notice does its own step back, so this branch must not call back() as well. It blocks for
  // 12 waits of 150000 microseconds, about 1.8 s, then presses position 3, the fourth key counting
  // from 1.
  debugLog("W_B_fp_execute_2: duplicate register name\n");
  // Edit Name again.
  qarn::duplicateNameNotice(m, 150000, 3, MENU_Save_Recall);
}

void W_C_fp_execute_2(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) {
  if (af != nullptr) af->fpa_key(af, 25, 0);
}

// ---- MENU_presetTerminationMenu ----

void W_M_fp_execute_6(Fp2_Handle* fp, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { changedKeysOnly(fp, 0); }

void W_o_fp_execute_6(Fp2_Handle* fp, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  Fp2_MenuHandle* m = menuOf(menu, slot0);
  // Taken before the list is hidden, and used for every later decision; 0 means no full-screen
  // window to return to. With 0 the list's hide gets 1; with 7, say, it gets 0 and window 7 is
  // shown again.
  const int16_t saved = static_cast<int16_t>(display != nullptr ? display->fullScreenOwner.load() : 0);
  const bool none = saved == 0;
  if (presetWnd* w = presetList(); w != nullptr && w->hide != nullptr) w->hide(w, none ? 1 : 0);
  // Has to come before the isCurrent tests below and in restoreFullScreenPage, which look at the
  // menu returned to.
  back(m);
  if (!none) {
    sarvek_show(saved);
    // The trace set-up home is drawn only when no form is current.
    if (isCurrent(m, &MENU_GtcsMenu) && pCurrentFormDisplay == nullptr)
      tamsel_smallTraceSetupHome();
  }
  restoreFullScreenPage(m);
  reopenSavedActiveFunction(fp, af);
  // One channel with speedState 2 is enough to lock the keyboard again.
  if (anyChannelFast())
    if (fp_Keyboard* k = display != nullptr ? display->keyboard : nullptr) k->lock(k);
  changedKeysOnly(fp, 1);
}

// The letter is pasted into the routine's name and is case-sensitive: p makes W_p_fp_execute_6 for
// item 0, while A makes W_A_fp_execute_6 for item 11.
#define PRESET_LABEL(letter, item)                                                                      \
  void W_##letter##_fp_execute_6(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, \
                                 void*) {                                                               \
    presetLabel(menu, slot0, item);                                                                     \
  }
// Items run without a gap from 0 to 22. The letters stop at L because W_M_fp_execute_6 is already
// defined above, so a further entry needs another name.
PRESET_LABEL(p, 0)
PRESET_LABEL(q, 1)
PRESET_LABEL(r, 2)
PRESET_LABEL(s, 3)
PRESET_LABEL(t, 4)
PRESET_LABEL(u, 5)
PRESET_LABEL(v, 6)
PRESET_LABEL(w, 7)
PRESET_LABEL(x, 8)
PRESET_LABEL(y, 9)
PRESET_LABEL(z, 10)
PRESET_LABEL(A, 11)
PRESET_LABEL(B, 12)
PRESET_LABEL(C, 13)
PRESET_LABEL(D, 14)
PRESET_LABEL(E, 15)
PRESET_LABEL(F, 16)
PRESET_LABEL(G, 17)
PRESET_LABEL(H, 18)
PRESET_LABEL(I, 19)
PRESET_LABEL(J, 20)
PRESET_LABEL(K, 21)
PRESET_LABEL(L, 22)
#undef PRESET_LABEL
