// Action routines of the hard-key table: the menu keys' common tail, Local, next window, display
// format, Run/Stop, the numeric keypad, Preset, and the routers that send the arrow and Select
// keys to what the current menu shows (a table editor's cursor, the register list, a display
// window, the focused field of a form screen, or the active function).
#include "framework/fpanel/fp2.h"
#include "framework/fpanel/fp2modes.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "gui/widgets/sarvekDisplay.h"
#include "manager/NoxManager.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/ccdfctrlwnd.h"
#include "src/display/dataentrywnd.h"
#include "src/display/disp.h"
#include "src/display/editing.h"
#include "src/display/fpreq.h"
#include "src/display/fulltracewnd.h"
#include "src/display/popupmgr.h"
#include "src/display/smalltracewnds.h"
#include "src/display/tamselScreens/MeasConfigScreen.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/traceview.h"
#include "src/display/wndformat.h"
#include "src/drivers/keyboard.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/fpanel/fplp.h"
#include "src/meas/channel.h"
#include "src/meas/fdotables.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/trigger.h"
#include "src/qarn/fpanel/pending.h"
#include "src/qarn/fpanel/routineSupport.h"

namespace {

constexpr int16_t kUp = 0x5d, kLeft = 0x5e, kRight = 0x60, kDown = 0x61;

using qarn::hasSensor;
using qarn::softKeys;

bool isMenu(Fp2_MenuPtr current, const Fp2_MenuPtr* menu) { return current == *menu; }
template <size_t N>
bool isOneOf(Fp2_MenuPtr current, const Fp2_MenuPtr* const (&menus)[N]) {
  for (const Fp2_MenuPtr* m : menus)
    if (isMenu(current, m)) return true;
  return false;
}
Fp2_MenuPtr currentMenu(Fp2_MenuHandle* menu) { return menu != nullptr ? menu->currentMenu(menu) : nullptr; }
void goToIfNotCurrent(Fp2_MenuHandle* menu, const Fp2_MenuPtr* target) {
  if (menu == nullptr || target == nullptr || *target == nullptr) return;
  if (!menu->isCurrentMenu(menu, *target)) menu->openMenu(menu, *target);
}

// The control object's redraw of the active-function area and the keys.
void refresh(Fp2_Handle* fp) {
  if (fp == nullptr) return;
  fp->setServiceBits(fp, FP2_SERVICE_ALL);
  fp->service(fp);
}

// The form screens' menus whose arrows move the focused field.
const Fp2_MenuPtr* const kFormMenus[] = {
    &MENU_tamselOffsetsMenu, &MENU_tamselInputSettingsMenu, &MENU_tamselAcqnTraceMenu, &MENU_MeasSetupMenu,
    &MENU_MeasConfigMenu,    &MENU_network_dhcp,            &MENU_network_autoip,      &MENU_network_manual,
    &MENU_remote_interfaces, &MENU_tamselGatesMenu,         &MENU_GtcsMenu,            &MENU_CcdfTable,
    &MENU_StatisticalSettingsMenu, &MENU_traceSystem,           &MENU_tamselTraceExamples};
const Fp2_MenuPtr* const kCcdfMarkerMenus[] = {&MENU_CCDF_Marker_Ctrl, &MENU_CCDF_Marker_Trace,
                                               &MENU_CCDF_Marker_Trace_Ctrl, &MENU_CCDF_Trace_Display,
                                               &MENU_StatisticalSettingsMenuOne};
const Fp2_MenuPtr* const kTagsMenus[] = {&MENU_TagsMenu, &MENU_TagsMenu2};
// Select: the form menus, without the measurement configuration menu (it has its own row).
const Fp2_MenuPtr* const kSelectFormMenus[] = {
    &MENU_tamselGatesMenu, &MENU_tamselOffsetsMenu, &MENU_tamselInputSettingsMenu, &MENU_tamselAcqnTraceMenu,
    &MENU_MeasSetupMenu,   &MENU_network_dhcp,      &MENU_network_autoip,          &MENU_network_manual,
    &MENU_remote_interfaces, &MENU_GtcsMenu,        &MENU_CcdfTable,               &MENU_StatisticalSettingsMenu,
    &MENU_traceSystem,       &MENU_tamselTraceExamples};

tagsWnd* tagsWindow() { return display != nullptr ? display->tagsWnd : nullptr; }
fullTraceWnd* fullTraceWindow() { return display != nullptr ? display->fullTraceWnd : nullptr; }
// The trace cursor stays while the active perpetual gate is the selected gate.
bool perpetualGateHoldsCursor() {
  return fpanel_isAnyPerpetualGateStateActive() && fpanel_activePerpetualGateState() == fpanel_gateSel();
}
// The full-width trace shows its gate cursors in gate mode only.
bool fullTraceHasCursors(const fullTraceWnd* w) {
  return w != nullptr && w->view != nullptr && w->view->traceMeasMode == 1;
}

MarkerCCDFWnd* ccdfMarkerWindow() { return display != nullptr ? display->ccdfMarkerWnd : nullptr; }
FullGraphCCDFWnd* ccdfFullWindow() { return display != nullptr ? display->ccdfFullWnd : nullptr; }
// The keyboard's record of whether the key came from an auto-repeat.
int repeated() {
  return display != nullptr && display->keyboard != nullptr && display->keyboard->repeat.load() != 0 ? 1 : 0;
}
// The preset list's cursor.
void presetListKey(int16_t key) {
  if (display == nullptr || display->presetWnd == nullptr || display->presetWnd->grid == nullptr) return;
  dataEntryWnd* g = display->presetWnd->grid;
  if (g->moveCursor != nullptr) g->moveCursor(g, key);
}

// Up and Down.
void upDown(Fp2_Handle* fp, Fp2_AFHandle* af, void* slot0, int16_t key) {
  Fp2_MenuHandle* menu = softKeys(slot0);
  const Fp2_MenuPtr m = currentMenu(menu);
  if (isMenu(m, &MENU_SensorCalTablesMenu)) {
    if (CfTable* t = cfTable) t->moveEditCalCursor(static_cast<char>(key));
  } else if (isMenu(m, &MENU_EditCalTableMenu)) {
    if (CfTable* t = cfTable) t->moveCfCursor(static_cast<char>(key));
  } else if (isMenu(m, &MENU_FDOTablesMenu)) {
    if (FdoTable* t = fdoTable) t->moveTableCursor(static_cast<char>(key));
  } else if (isMenu(m, &MENU_EditFDOTableMenu)) {
    if (FdoTable* t = fdoTable) t->moveTablePointsCursor(static_cast<char>(key));
  } else if (isMenu(m, &MENU_Save_Recall)) {
    if (SaveRecall* r = saveRecall) r->moveCursor(key);
    refresh(fp);
  } else if (isMenu(m, &MENU_presetTerminationMenu)) {
    presetListKey(key);
    refresh(fp);
  } else if (isOneOf(m, kTagsMenus)) {
    // Held while the window edits the trigger delay: no cursor to choose.
    tagsWnd* w = tagsWindow();
    if (w == nullptr || w->view == nullptr || w->view->editingMode != 0) return;
    const int next = (w->view->selectedCursor + 1) % 2;
    if (key == kUp) fpanel_CCDFtraceCtrlCursorChange(next);
    if (!perpetualGateHoldsCursor()) fpanel_traceCtrlCursorChange(next);
  } else if (isMenu(m, &MENU_fullTraceMenu)) {
    fullTraceWnd* w = fullTraceWindow();
    if (fullTraceHasCursors(w) && w->selectCursor != nullptr)
      w->selectCursor(w, w->view->selectedCursor == 0 ? 1 : 0);
  } else if (isOneOf(m, kFormMenus)) {
    if (CFormKeyHandler* item = pCurrentFormDisplay) {
      if (key == kUp)
        item->onNavUpKeyPress();
      else
        item->onNavDownKeyPress();
    }
  } else if (isOneOf(m, kCcdfMarkerMenus)) {
    if (MarkerCCDFWnd* w = ccdfMarkerWindow(); w != nullptr && w->graph != nullptr)
      fpanel_CCDFtraceCtrlCursorChange(static_cast<int>((w->graph->p.active + 1) % 2));
  } else if (isMenu(m, &MENU_CCDF_Full_Ctrl)) {
    if (FullGraphCCDFWnd* w = ccdfFullWindow())
      fpanel_CCDFtraceCtrlCursorChange(static_cast<int>((w->p.active + 1) % 2));
  } else if (af != nullptr && af->fpa_getAF(af, FP2_ROLE_ENTRY) == nullptr) {
    display_moveWindowHighlight(fp, static_cast<char>(key));
  } else if (af != nullptr) {
    af->fpa_stepKey(af, key == kUp ? 1 : -1);
  }
}

// Left and Right.
void leftRight(Fp2_Handle* fp, Fp2_AFHandle* af, void* slot0, int16_t key) {
  Fp2_MenuHandle* menu = softKeys(slot0);
  const Fp2_MenuPtr m = currentMenu(menu);
  if (isMenu(m, &MENU_EditCalTableMenu)) {
    if (CfTable* t = cfTable) t->moveCfCursor(static_cast<char>(key));
  } else if (isMenu(m, &MENU_EditFDOTableMenu)) {
    if (FdoTable* t = fdoTable) t->moveTablePointsCursor(static_cast<char>(key));
  } else if (isMenu(m, &MENU_presetTerminationMenu)) {
    presetListKey(key);
    refresh(fp);
  } else if (isOneOf(m, kTagsMenus)) {
    tagsWnd* w = tagsWindow();
    if (w != nullptr && w->move != nullptr && !perpetualGateHoldsCursor()) w->move(w, key, repeated() != 0);
  } else if (isMenu(m, &MENU_fullTraceMenu)) {
    fullTraceWnd* w = fullTraceWindow();
    if (fullTraceHasCursors(w) && w->move != nullptr) w->move(w, key, repeated() != 0);
  } else if (isOneOf(m, kFormMenus)) {
    if (CFormKeyHandler* item = pCurrentFormDisplay) {
      if (key == kLeft)
        item->onNavLeftKeyPress();
      else
        item->onNavRightKeyPress();
    }
  } else if (isOneOf(m, kCcdfMarkerMenus)) {
    if (MarkerCCDFWnd* w = ccdfMarkerWindow(); w != nullptr && w->moveActiveMarker != nullptr)
      w->moveActiveMarker(w, key, repeated());
  } else if (isMenu(m, &MENU_CCDF_Full_Ctrl)) {
    if (FullGraphCCDFWnd* w = ccdfFullWindow(); w != nullptr && w->moveActiveMarker != nullptr)
      w->moveActiveMarker(w, key, repeated());
  } else if (af != nullptr) {
    af->fpa_key(af, key == kLeft ? 21 : 22, 0);
  }
}

// Select on a form: the window first; the focused item acts only when the window passed it on.
void selectOnForm() {
  CSarvekBaseWindow* w = pCurrentWindow;
  const int result = w != nullptr ? w->eventHandler()->onEvent(EV_SELECT) : EV_SELECT;
  if (result != 0)
    if (CFormKeyHandler* item = pCurrentFormDisplay) item->onSelectKeyPress();
}

// The numeric keypad: the focused numeric field opens its entry unless a pop-up is shown; the
// digit goes to the active function except while a name is edited.
void keypad(Fp2_AFHandle* af, void* slot0, int16_t code) {
  if (popUpMgr == nullptr || popUpMgr->popUpShown.load() == 0) activateNumericField();
  const Fp2_MenuPtr m = currentMenu(softKeys(slot0));
  const Fp2_MenuPtr* const nameMenus[] = {&MENU_EditCalTable_ChangeNameTerminationMenu,
                                          &MENU_EditFDOTable_ChangeNameTerminationMenu, &MENU_EditLanName};
  if (isOneOf(m, nameMenus)) return;
  if (af != nullptr) af->fpa_key(af, code, 0);
}

}  // namespace

// ---- menu keys ----

// Leaving for a hard-key menu ends a trace or CCDF control panel and a full-screen view.
void W_n_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  display_setDisplayFormat(0);
  if (display_struct* d = display) {
    if (d->smallPanelOpen == 1) d->smallPanelOpen = 0;
    if (d->fullWidthOpen == 1) d->fullWidthOpen = 0;
  }
}

void W_o_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (TamselDisplays* t = tamselDisplays) t->showInputSettingsWindow();
}

void W_p_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  display_hideMeasurementWindows(inputSettingsWindow);
}

void W_q_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (TamselDisplays* t = tamselDisplays) t->showMeasSetupWindow();
  if (CFormKeyHandler* item = pCurrentFormDisplay) item->setFocus();
}

// ---- Local, next window, display format, Run/Stop ----

void W_k_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { presetRequest(0); }

void W_l_fp_execute_7(Fp2_Handle* fp, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  display_moveWindowHighlight(fp, static_cast<char>(kDown));
}

void W_m_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { display_toggleDisplayFormat(); }

void W_r_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  const int start = readEnum(IST_trig_runStop, 0) == 0 ? 1 : 0;
  for (int ch = 0; ch < 2; ++ch)
    if (hasSensor(ch) && fpanel_isSensorOnPeakPath(ch)) trigger_runStopKeyPressed(ch, start);
  if (TamselDisplays* t = tamselDisplays) t->statusSmallCCDFWindow(start != 0 ? TRIGGER_RUNNING : TRIGGER_STOPPED);
  const int state = readEnum(IST_CCDF_runStop, 0) == 0 ? 1 : 0;
  if (MarkerCCDFWnd* w = ccdfMarkerWindow(); w != nullptr && w->setRunStop != nullptr) w->setRunStop(w, state);
  if (FullGraphCCDFWnd* w = ccdfFullWindow(); w != nullptr && w->setRunStopSymbol != nullptr)
    w->setRunStopSymbol(w, state);
}

// ---- numeric keypad (0x54 and 0x55 send 5 and 4) ----

#define KEYPAD(letter, code)                                                                    \
  void W_##letter##_fp_execute_7(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void* slot0, void*, \
                                 void*) {                                                       \
    keypad(af, slot0, code);                                                                    \
  }
KEYPAD(s, 7)
KEYPAD(t, 8)
KEYPAD(u, 9)
KEYPAD(v, 5)
KEYPAD(w, 4)
KEYPAD(x, 6)
KEYPAD(y, 1)
KEYPAD(z, 2)
KEYPAD(A, 3)
KEYPAD(B, 24)
KEYPAD(C, 0)
KEYPAD(D, 16)
#undef KEYPAD

// ---- arrows and Select ----

void W_E_fp_execute_7(Fp2_Handle* fp, Fp2_AFHandle* af, Fp2_MenuHandle*, void* slot0, void*, void*) {
  upDown(fp, af, slot0, kUp);
}

void W_I_fp_execute_7(Fp2_Handle* fp, Fp2_AFHandle* af, Fp2_MenuHandle*, void* slot0, void*, void*) {
  upDown(fp, af, slot0, kDown);
}

void W_F_fp_execute_7(Fp2_Handle* fp, Fp2_AFHandle* af, Fp2_MenuHandle*, void* slot0, void*, void*) {
  leftRight(fp, af, slot0, kLeft);
}

void W_H_fp_execute_7(Fp2_Handle* fp, Fp2_AFHandle* af, Fp2_MenuHandle*, void* slot0, void*, void*) {
  leftRight(fp, af, slot0, kRight);
}

void W_G_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void* slot0, void*, void*) {
  Fp2_MenuHandle* menu = softKeys(slot0);
  const Fp2_MenuPtr m = currentMenu(menu);
  if (isOneOf(m, kSelectFormMenus)) {
    selectOnForm();
  } else if (isMenu(m, &MENU_MeasConfigMenu)) {
    tamsel_measConfigStoreRefPoints();
    selectOnForm();
  } else if (isMenu(m, &MENU_presetTerminationMenu)) {
    goToIfNotCurrent(menu, &MENU_resetConfirmationMenu);
  } else if (isMenu(m, &MENU_SensorCalTablesMenu)) {
    goToIfNotCurrent(menu, &MENU_EditCalTableMenu);
    if (CfTable* t = cfTable) t->editCalValues();
  } else if (isMenu(m, &MENU_EditCalTableMenu)) {
    CfTable* t = cfTable;
    if (t == nullptr || menu == nullptr) return;
    switch (t->cf_changeType()) {
      case 0: menu->runKeyAction(menu, 1, MENU_hiddenMenu); break;
      case 1:
      case 3: menu->runKeyAction(menu, 2, MENU_hiddenMenu); break;
      case 2: menu->runKeyAction(menu, 3, MENU_hiddenMenu); break;
      default: handle_assert_error("0", "../../src/qarn/fpanel", 3926);
    }
  } else if (isMenu(m, &MENU_FDOTablesMenu)) {
    goToIfNotCurrent(menu, &MENU_EditFDOTableMenu);
    if (FdoTable* t = fdoTable) t->editValues();
  } else if (isMenu(m, &MENU_EditFDOTableMenu)) {
    FdoTable* t = fdoTable;
    if (t == nullptr || menu == nullptr) return;
    const int position = t->cursorPosition_q();
    if (position < 0 || position > 2) {
      handle_assert_error("0", "../../src/qarn/fpanel", 3948);
      return;
    }
    menu->runKeyAction(menu, static_cast<int16_t>(position + 1), MENU_EditFDOTableMenu_Hidden);
  }
}

// ---- Preset ----

void W_J_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void* slot0, void*, void*) {
  if (fpWindows != nullptr && fpWindows->displayFormat == 2) display_setDisplayFormat(1);
  if (display != nullptr && display->presetWnd != nullptr && display->presetWnd->show != nullptr)
    display->presetWnd->show(display->presetWnd);
  goToIfNotCurrent(softKeys(slot0), &MENU_presetTerminationMenu);
  if (noxManager == nullptr || !noxManager->isRemote()) display_releaseKeyboard();
}
