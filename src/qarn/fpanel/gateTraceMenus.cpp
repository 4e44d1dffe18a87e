// Action and value routines of the gate and trace menus: the way back from the gate and trace
// set-up forms, the trace view's gate control (two pages and the automatic-gate settings), its
// trace control and full-screen menus, and the time-base test of the service area.
#include <atomic>

#include "framework/fpanel/fp2.h"
#include "framework/module.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "gui/widgets/popupEnum.h"
#include "gui/widgets/sarvekDisplay.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/dataentrywnd.h"
#include "src/display/disp.h"
#include "src/diag/selftest/selftest.h"
#include "src/display/editing.h"
#include "src/display/fulltracewnd.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/smalltracewnds.h"
#include "src/display/tamselScreens/SmallTraceSetupScreen.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/traceview.h"
#include "src/display/wndformat.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/fpanel/fplp.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/trigger.h"
#include "src/qarn/fpanel/pending.h"
#include "src/nox/callbacks/FpMenuWords.h"
#include "src/qarn/fpanel/routineSupport.h"
#include "src/scpi/channel_events.h"

namespace {

using qarn::back;
using qarn::debugLog;
using qarn::hasSensor;
using qarn::menuOf;

constexpr uint8_t kSopc = FP2_USE_SOPC;

void store(uint32_t* result, bool yes) {
  if (result != nullptr) *result = yes ? 1 : 0;
}

// Auto Scale applies to a channel with a sensor that is not free running on the external input.
bool autoScaleApplies(int channel) {
  return hasSensor(channel) && trigger_getAcquisitionMode(channel) != 2 && trigger_getTriggerSource(channel) != 2;
}

int settingsChannel() { return fpanel_inputSettingsCh() == 0 ? 0 : 1; }
int traceChannel() { return fpanel_traceFeedSelection() == 0 ? 0 : 1; }

void goIfNotCurrent(Fp2_MenuHandle* m, Fp2_MenuPtr target) {
  if (m != nullptr && target != nullptr && !m->isCurrentMenu(m, target)) m->openMenu(m, target);
}

// The menu a record word names (0, or a word nobody names: none).
Fp2_MenuPtr menuOfWord(Fp2_MenuHandle* m, Fp2_MenuPtr record) {
  if (m == nullptr || record == nullptr) return nullptr;
  return keyFilter_menuOfWord(m->getRecordWord(m, record));
}

void sendEvent(int channel, uint32_t event) {
  if (Channel* c = channels[channel]) eventSend(c->taskId.load(), event);
}

tagsWnd* tags() { return display != nullptr ? display->tagsWnd : nullptr; }
gtcsWnd* gtcs() { return display != nullptr ? display->gtcsWnd : nullptr; }
fullTraceWnd* fullTrace() { return display != nullptr ? display->fullTraceWnd : nullptr; }

void openTags(int channel) {
  if (tagsWnd* w = tags()) w->open(w, static_cast<uint32_t>(channel));
}
void closeTags(uint8_t restore) {
  if (tagsWnd* w = tags(); w != nullptr && w->isOpen) w->close(w, restore);
}
void openGtcs(int channel) {
  if (gtcsWnd* w = gtcs()) w->open(w, static_cast<uint32_t>(channel));
}
void closeGtcs(uint8_t restore) {
  if (gtcsWnd* w = gtcs(); w != nullptr && w->isOpen) w->close(w, restore);
}

// The full-screen view's control: 1 gate control, 0 trace control.
void setGateControlMode(uint8_t on) {
  if (fullTraceWnd* f = fullTrace(); f != nullptr && f->view != nullptr) f->view->traceMeasMode = on;
}

void showFocusedField() {
  if (CFormKeyHandler* f = pCurrentFormDisplay) f->onGetFocus();
}
void dropFocusedField() {
  if (CFormKeyHandler* f = pCurrentFormDisplay) f->onLoseFocus();
}

// Leaves the full-screen trace: its window and corner tabs go, the soft keys come back.
void leaveFullScreen() {
  sarvek_hide(fpWindows->cornerTop);
  sarvek_hide(fpWindows->cornerBottom);
  if (fullTraceWnd* f = fullTrace()) f->close(f, 1);
  display->fullWidthOpen = 0;
  sarvek_show(fpWindows->softkeyColumn);
  display->smallPanelOpen = 1;
}

// Key 1 of a set-up form's menu: with an enumeration list open the list takes Home and closes;
// else the form gives way to the input settings form.
void leaveSetupForm(Fp2_MenuHandle* menu, void* slot0, void (TamselDisplays::*hide)()) {
  if (pCurrentEnumPopup != nullptr) {
    if (CFormKeyHandler* item = pCurrentFormDisplay) item->onNavHomeKeyPress();
    return;
  }
  if (TamselDisplays* t = tamselDisplays) {
    (t->*hide)();
    t->showInputSettingsWindow();
  }
  display_hideMeasurementWindows(inputSettingsWindow);
  back(menuOf(menu, slot0));
}

void saveMarkerRef(const Is_IdStruct* parameter, uint16_t gateIndex) {
  display_saveCurrentIState(parameter, nullptr, gateIndex);
}

// Label of key 7 + k: field k of the trace control window in its state's colour (255 focused).
void fieldLabel(Fp2_MenuHandle* menu, void* slot0, uint16_t k) {
  Fp2_MenuHandle* m = menuOf(menu, slot0);
  gtcsWnd* w = gtcs();
  if (m == nullptr || w == nullptr || w->entry == nullptr) return;
  const uint8_t colour = w->entry->itemState != nullptr ? w->entry->itemState(w->entry, k) : 1;
  m->setLabel(m, w->items[k].label, 0, 0, colour, 0);
}

}  // namespace

// ---- the set-up forms ----

void W_y_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  leaveSetupForm(menu, slot0, &TamselDisplays::hideTextualGatesSetupWindow);
}
void W_z_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  leaveSetupForm(menu, slot0, &TamselDisplays::hideAcqTraceSetupWindow);
}
// Auto Scale of the trace set-up form.
void W_A_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  sendEvent(settingsChannel(), AUTOSCALE_EVENT);
}
void W_H_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  store(result, autoScaleApplies(settingsChannel()));
}

// ---- the trace view's gate control ----

void W_R_fp_execute_3(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  Fp2_MenuHandle* h = menuOf(menu, slot0);
  if (display->fullWidthOpen) {
    debugLog("Should never be here tags menu\n");
    leaveFullScreen();
    openTags(traceChannel());
    return;
  }
  const Fp2_MenuPtr m = menuOfWord(h, MENU_TagsMenu);
  closeTags(1);
  if (m != nullptr && m == MENU_GtcsMenu)
    openGtcs(settingsChannel());
  else
    display->smallPanelOpen = 0;
  goIfNotCurrent(h, m);
}

// Trig Delay: the delay of the trigger-settings channel, typed in the time termination menu.
void W_S_fp_execute_3(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  const uint16_t c = static_cast<uint16_t>(fpanel_triggerSettingsChannel());
  display_saveCurrentIState(IST_trig_delay, nullptr, c);
  display_normalizeTime(c, IST_trig_delay);
  if (af != nullptr) af->fpa_selectAF(af, &AFUN_trigDelay, FP2_ROLES_ALL, &kSopc, 1, c + 1);
  goIfNotCurrent(menuOf(menu, slot0), MENU_secTerminationMenu);
}

// Trace Control (either page): the trace control returns where the gate control would.
void W_T_fp_execute_3(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  Fp2_MenuHandle* h = menuOf(menu, slot0);
  setGateControlMode(0);
  closeTags(0);
  openGtcs(settingsChannel());
  if (h != nullptr) h->setRecordWord(h, MENU_GtcsMenu, h->getRecordWord(h, MENU_TagsMenu));
  goIfNotCurrent(h, MENU_GtcsMenu);
  if (TamselDisplays* t = tamselDisplays) t->showSmallTraceSetupWindow();
  showFocusedField();
}
void W_V_fp_execute_3(Fp2_Handle* fp, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void* slot1,
                      void* slot2) {
  W_T_fp_execute_3(fp, af, menu, slot0, slot1, slot2);
}

// Auto Gate: places the selected gate of the trace channel; the display reports the outcome.
void W_U_fp_execute_3(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  display_setAutoGate(traceChannel(), fpanel_gateSel());
}

// Ref 1 and Ref 2 of gates 1 to 4: the value that Cancel restores.
void W_Z_fp_execute_3(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  saveMarkerRef(IST_marker1_ref, 0);
}
void W_Y_fp_execute_3(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  saveMarkerRef(IST_marker1_ref, 1);
}
void W_X_fp_execute_3(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  saveMarkerRef(IST_marker1_ref, 2);
}
void W_W_fp_execute_3(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  saveMarkerRef(IST_marker1_ref, 3);
}
void W_d_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  saveMarkerRef(IST_marker2_ref, 0);
}
void W_c_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  saveMarkerRef(IST_marker2_ref, 1);
}
void W_b_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  saveMarkerRef(IST_marker2_ref, 2);
}
void W_a_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  saveMarkerRef(IST_marker2_ref, 3);
}

// ---- the trace view's trace control ----

void W_e_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  Fp2_MenuHandle* h = menuOf(menu, slot0);
  const Fp2_MenuPtr m = menuOfWord(h, MENU_GtcsMenu);
  closeGtcs(1);
  display->smallPanelOpen = 0;
  dropFocusedField();
  pCurrentFormDisplay = nullptr;
  goIfNotCurrent(h, m);
}

// Auto Scale: *OPC? waits for the channel's autoscale.
void W_f_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  const int tch = traceChannel();
  scpi_operationPending(tch, 1);
  sendEvent(tch, AUTOSCALE_EVENT);
}

void W_g_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  dropFocusedField();
  setGateControlMode(1);
  closeGtcs(0);
  openTags(settingsChannel());
  goIfNotCurrent(menuOf(menu, slot0), MENU_TagsMenu);
}

void W_h_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  fieldLabel(menu, slot0, GTCS_MAX);
}
void W_i_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  fieldLabel(menu, slot0, GTCS_MIN);
}
void W_j_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  fieldLabel(menu, slot0, GTCS_START);
}
void W_k_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  fieldLabel(menu, slot0, GTCS_LENGTH);
}

// ---- the full-screen trace ----

// Key 1: back to the control the view was opened from, always in display format 1.
void W_P_fp_execute_3(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  Fp2_MenuHandle* h = menuOf(menu, slot0);
  const Fp2_MenuPtr m = menuOfWord(h, MENU_fullTraceMenu);
  leaveFullScreen();
  const int tch = traceChannel();
  if (m != nullptr && (m == MENU_TagsMenu || m == MENU_TagsMenu2 || m == MENU_AutoGateSettingsMenu)) {
    setGateControlMode(1);
    openTags(tch);
  } else {
    setGateControlMode(0);
    openGtcs(tch);
    tamsel_smallTraceSetupDefaultField();
    showFocusedField();
  }
  goIfNotCurrent(h, m);
  fpWindows->displayFormat = 1;
  writeEnum(IST_displayFormat, 0, 1);
}

// Key 6: the full-screen view switches between gate control and trace control.
void W_Q_fp_execute_3(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (fullTraceWnd* f = fullTrace(); f != nullptr && f->toggleMode != nullptr) f->toggleMode(f);
}

// ---- value routines ----

void W_D_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  store(result, autoScaleApplies(traceChannel()));
}
// Trigger-delay editing: not on stopped data (the gate control window's view is frozen).
void W_t_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  tagsWnd* w = tags();
  store(result, w != nullptr && w->view != nullptr && w->view->dataFrozen == 0);
}
// The gate control window edits the gate markers.
void W_v_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  tagsWnd* w = tags();
  store(result, w == nullptr || w->view == nullptr || w->view->editingMode == 0);
}
// A perpetual gate is active on the selected gate.
void W_u_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  store(result, fpanel_isAnyPerpetualGateStateActive() &&
                    fpanel_activePerpetualGateState() == readEnum(IST_traceCtrl_gateNoEnum, 0));
}
void W_z_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  store(result, fpanel_traceFeedSelection() == 0);
}
void W_y_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  store(result, fpanel_gateSel() == 0);
}
void W_x_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  store(result, fpanel_gateSel() == 1);
}
void W_w_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  store(result, fpanel_gateSel() == 2);
}
void W_C_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  store(result, fpanel_gateSel() == 0);
}
void W_B_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  store(result, fpanel_gateSel() == 1);
}
void W_A_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  store(result, fpanel_gateSel() == 2);
}

// ---- the time-base test ----

// Enable: the 10 MHz time base on the rear Trig Out; the confirmation stays up meanwhile.
void W_Q_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  restorePopUpArea();
  qarn::waitMicroseconds(250000);
  setUpMessage_timeBase(2);
  diag_bist_10MHz_on_off(1);
  if (popUpMgr != nullptr) popUpMgr->pageChange = 1;
  goIfNotCurrent(menuOf(menu, slot0), MENU_timeBaseTermMenu);
}

void W_R_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  if (popUpMgr != nullptr) popUpMgr->pageChange = 0;
  diag_bist_10MHz_on_off(0);
  goIfNotCurrent(menuOf(menu, slot0), MENU_selfTestMenu2);
}
