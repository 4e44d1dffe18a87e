// Action and value routines of the CCDF and statistics menus: leaving the CCDF table and its
// full-screen form, the marker trace and the displayed traces of the CCDF graph, its scale entry,
// the saving of a channel's curve as the reference trace (with the acquisitions stopped for the
// time of the save) and the statistical settings' sample count entry.
#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "gui/widgets/sarvekDisplay.h"
#include "manager/NoxManager.h"
#include "src/display/ccdfctrlwnd.h"
#include "src/display/ccdftablewnd.h"
#include "src/display/disp.h"
#include "src/display/editing.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/wndformat.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/meastypes.h"
#include "src/meas/sensor.h"
#include "src/meas/trigger.h"
#include "src/qarn/fpanel/pending.h"
#include "src/qarn/fpanel/routineSupport.h"

namespace {

using qarn::back;
using qarn::debugLog;
using qarn::goTo;
using qarn::hasSensor;
using qarn::menuOf;
using qarn::sensorOf;

constexpr uint8_t kSopc = FP2_USE_SOPC;
constexpr uint32_t kWaitMicroseconds = 200000;

MarkerCCDFWnd* markerWindow() { return display != nullptr ? display->ccdfMarkerWnd : nullptr; }
FullGraphCCDFWnd* fullGraph() { return display != nullptr ? display->ccdfFullWnd : nullptr; }

// A sensor and the measurement mode 1: the channels a save stops and starts.
bool inPeakMode(int channel) { return hasSensor(channel) && channels[channel]->measMode.load() == PEAK_MODE; }
// A Quiggle of the EEPROM kind in free run.
bool ccdfSource(int channel) {
  const sensor* s = sensorOf(channel);
  return s != nullptr && s->kind.load() == SENSOR_KIND_EEPROM && s->type.load() == SENSOR_QUIGGLE &&
         trigger_getAcquisitionMode(channel) == 2;
}
bool traceShown(uint32_t kind) {
  MarkerCCDFWnd* w = markerWindow();
  return w != nullptr && w->isTraceShown(w, kind) != 0;
}
// The trace channel: B when the active window's trace feed is not 0.
int traceChannel() { return fpanel_traceFeedSelection() != 0 ? 1 : 0; }

bool acquisitionsRunning() { return readEnum(IST_trig_runStop, 0) == 1; }

// Starts (1) or stops (0) the channels in mode 1 and shows the state in both graphs.
void runStop(int state) {
  for (int ch = 0; ch < 2; ++ch)
    if (inPeakMode(ch)) trigger_runStopKeyPressed(ch, state);
  if (MarkerCCDFWnd* w = markerWindow()) w->setRunStop(w, state);
}

// Saves channel ch's curve as the reference trace; a curve the channel cannot give saves nothing.
void saveReference(int ch) {
  MarkerCCDFWnd* w = markerWindow();
  if (w == nullptr || w->storeReference(w, ch) == 0)
    debugLog("CCDF: channel %c gave no curve, no reference trace stored\n", ch == 0 ? 'A' : 'B');
}

void timedPopUp(const char* text, int waits) {
  requestPopUp(6, text);
  display_waitIntervals(waits, kWaitMicroseconds);
  restorePopUpArea();
}

void goToIfNotCurrent(Fp2_MenuHandle* menu, Fp2_MenuPtr target) {
  if (menu != nullptr && target != nullptr && !menu->isCurrentMenu(menu, target)) menu->openMenu(menu, target);
}

void toggle(uint32_t kind) {
  if (MarkerCCDFWnd* w = markerWindow()) w->toggleTrace(w, kind);
}
void follow(uint32_t kind) {
  if (MarkerCCDFWnd* w = markerWindow()) w->setActiveMarkerTrace(w, kind);
}

void flag(uint32_t* result, bool on) {
  if (result != nullptr) *result = on ? 1 : 0;
}

// Saving one chosen channel: the pop-up for 12 waits, then back to the trace control.
void saveChosen(Fp2_MenuHandle* menu, void* slot0, int ch, const char* text) {
  const bool running = acquisitionsRunning();
  if (running) runStop(0);
  saveReference(ch);
  timedPopUp(text, 12);
  back(menuOf(menu, slot0));
  if (running) runStop(1);
}

}  // namespace

// ---- value routines ----

void W_E_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  flag(result, ccdfSource(0) && traceShown(CCDF_KIND_A));
}
void W_F_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  flag(result, ccdfSource(1) && traceShown(CCDF_KIND_B));
}
void W_G_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  flag(result, traceShown(CCDF_KIND_GAUSS));
}
void W_H_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  flag(result, traceShown(CCDF_KIND_REF));
}
void W_I_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  flag(result, traceShown(CCDF_KIND_A) && traceShown(CCDF_KIND_B));
}
void W_P_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  flag(result, fpanel_isFreeRunSensorConn(0) || fpanel_isFreeRunSensorConn(1));
}
void W_Q_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  flag(result, fpanel_isFreeRunSensorConn(0) || fpanel_isFreeRunSensorConn(1));
}

// ---- MENU_CcdfTable, MENU_FullCcdfTable ----

// Leaves the table: the measurement windows back and the top menu.
void W_l_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  if (display == nullptr) return;
  {
    DisplayLayoutGuard layout;
    display->smallPanelOpen = 0;
  }
  if (ccdfTableExpWnd* t = display->ccdfTableExpWnd) t->hide(t, 0);
  if (TamselDisplays* s = tamselDisplays) s->hideSmallCCDFWindow();
  display_restoreMeasurementWindows();
  if (Fp2_MenuHandle* m = menuOf(menu, slot0)) m->reset(m);
}
void W_m_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  if (fpanel_isStatSettTriggerSettingsValid()) goToIfNotCurrent(menuOf(menu, slot0), MENU_StatisticalSettingsMenu);
}
// Leaves the full-screen table for the table under the measurement windows, display format 1.
void W_n_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  if (display == nullptr || fpWindows == nullptr) return;
  sarvek_hide(fpWindows->cornerBottom);
  // The key filter showed the top tab with the full-screen table.
  sarvek_hide(fpWindows->cornerTop);
  if (ccdfTableFullWnd* f = display->ccdfTableFullWnd) f->hide(f, 1);
  {
    DisplayLayoutGuard layout;
    display->fullWidthOpen = 0;
  }
  goToIfNotCurrent(menuOf(menu, slot0), MENU_CcdfTable);
  {
    DisplayLayoutGuard layout;
    display->smallPanelOpen = 1;
  }
  sarvek_show(fpWindows->softkeyColumn);
  if (ccdfTableExpWnd* t = display->ccdfTableExpWnd) t->show(t, traceChannel());
  if (TamselDisplays* s = tamselDisplays) s->showSmallCCDFWindow();
  {
    DisplayLayoutGuard layout;
    fpWindows->displayFormat = 1;
  }
  writeEnum(IST_displayFormat, 0, 1);
}

// ---- MENU_CCDF_Marker_Ctrl, MENU_CCDF_Marker_Trace ----

void W_o_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (MarkerCCDFWnd* w = markerWindow()) w->hide(w, 1);
}
void W_p_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  if (fpanel_isStatSettTriggerSettingsValid())
    goToIfNotCurrent(menuOf(menu, slot0), MENU_StatisticalSettingsMenuOne);
}
void W_q_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { follow(CCDF_KIND_A); }
void W_r_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { follow(CCDF_KIND_B); }
void W_s_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { follow(CCDF_KIND_GAUSS); }
void W_t_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { follow(CCDF_KIND_REF); }

// ---- MENU_CCDF_Marker_Trace_Ctrl and its scale entry ----

void W_u_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {}

// Store to Reference with not both channel traces shown: the one shown is saved.
void W_v_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  const bool running = acquisitionsRunning();
  if (running) runStop(0);
  const char* text = "Please Enable the\ntrace to be Saved";
  if (traceShown(CCDF_KIND_A)) {
    saveReference(0);
    text = "Saving ChA Trace\nas Reference Trace";
  } else if (traceShown(CCDF_KIND_B)) {
    saveReference(1);
    text = "Saving ChB Trace\nas Reference Trace";
  }
  timedPopUp(text, 10);
  if (running) runStop(1);
}

// Enter: the graph takes the scale typed.
void W_w_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (MarkerCCDFWnd* w = markerWindow()) w->setFullScale(w, fullGraph(), 1);
}
// Cancel: the scale the graph is drawn with goes back into the parameter.
void W_x_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  if (MarkerCCDFWnd* w = markerWindow()) w->setFullScale(w, fullGraph(), 0);
  back(menuOf(menu, slot0));
}
void W_y_fp_execute_4(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) {
  if (popUpMgr != nullptr && popUpMgr->pageChange.load() != 0) return;
  restorePopUpArea();
  if (af != nullptr) af->fpa_clearAF(af);
}

// ---- MENU_CCDF_Trace_Display: each pair toggles one trace ----

void W_z_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { toggle(CCDF_KIND_A); }
void W_A_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { toggle(CCDF_KIND_A); }
void W_B_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { toggle(CCDF_KIND_B); }
void W_C_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { toggle(CCDF_KIND_B); }
void W_D_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { toggle(CCDF_KIND_GAUSS); }
void W_E_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { toggle(CCDF_KIND_GAUSS); }
void W_F_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { toggle(CCDF_KIND_REF); }
void W_G_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { toggle(CCDF_KIND_REF); }

// ---- MENU_Select_Reference_Channel ----

void W_H_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  saveChosen(menu, slot0, 0, "Saving ChA Trace \nas Reference Trace");
}
void W_I_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  saveChosen(menu, slot0, 1, "Saving ChB Trace\nas Reference Trace");
}
// Cancel: back, and the channels in mode 1 started when the acquisitions are stopped.
void W_J_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  back(menuOf(menu, slot0));
  if (readEnum(IST_trig_runStop, 0) == 0) runStop(1);
}
void W_K_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  requestPopUp(1, "Select ChA or ChB to save");
}

// ---- MENU_StatisticalSettingsMenu, MENU_StatisticalSettingsMenuOne ----

void W_q_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  back(menuOf(menu, slot0));
}
// Counts: an entry from the normalised present count; Cancel puts the count back.
void W_r_fp_execute_5(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  display_saveCurrentIState(IST_sample_counts, nullptr, 0);
  display_normalizedSampleCounts(IST_sample_counts);
  if (af != nullptr) af->fpa_selectAF(af, &AFUN_sampleCounts, FP2_ROLES_ALL, &kSopc, 1, 0);
  goToIfNotCurrent(menuOf(menu, slot0), MENU_sampleCountsTerminationMenu);
}
