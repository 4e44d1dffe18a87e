// Action and value routines of the trigger and acquisition menus: the trigger menu's keys, each
// channel's acquisition modes, the two pages of trigger settings with their source and level-mode
// choices, the temporary trigger mode of the trigger control form, the colour snippets that grey
// the keys that do not apply and the instance of the trigger source.
#include "framework/fpanel/fp2.h"
#include "generated/catalogues/mcat.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/editing.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/wnditems.h"
#include "src/fpanel/fplp.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/meastypes.h"
#include "src/meas/sensor.h"
#include "src/meas/trigger.h"
#include "src/qarn/fpanel/pending.h"
#include "src/qarn/fpanel/routineSupport.h"
#include "src/scpi/set_apply.h"

namespace {

using qarn::back;
using qarn::debugLog;
using qarn::goTo;
using qarn::hasSensor;
using qarn::menuOf;
using qarn::sensorOf;

// The sensor's internal-trigger word: its mode, 1 on the peak path.
bool internalTrigger(int channel) {
  const sensor* s = sensorOf(channel);
  return s != nullptr && s->mode == PEAK_MODE;
}

int settingsChannel() { return fpanel_triggerSettingsChannel(); }
// The selected source is one of the channels' own (A, B, or 6).
bool internalSource() {
  const int s = fpanel_selectedTriggerSource();
  return s == 6 || s == 0 || s == 1;
}
bool normalLevel() { return readEnum(IST_trig_level_auto, settingsChannel()) == 0; }
// Delay and hold-off apply to an internal source, and to the external input of a sensor on the
// peak path.
bool timingApplies() {
  return internalSource() ||
         (fpanel_selectedTriggerSource() == 2 && internalTrigger(fpanel_getTriggeredChannel()));
}
bool acquisitionMenuShown(int channel) { return hasSensor(channel) && fpanel_showAcqnMenu(channel); }
bool externalOffered() {
  const int t = fpanel_getTriggeredChannel();
  return hasSensor(t) && fpanel_checkTriggerSource(2, t);
}
bool channelSourceOffered(int channel) { return hasSensor(channel) && fpanel_checkTriggerSource(channel, channel); }

void colour(uint32_t* result, bool normal) {
  if (result != nullptr) *result = normal ? 1 : 9;
}

constexpr uint8_t kSopc = FP2_USE_SOPC;
constexpr uint8_t kTables = FP2_USE_TABLES;

// Opens a trigger setting of the settings channel for entry.
void openSetting(Fp2_AFHandle* af, const Fp2_AFPtr* record) {
  if (af != nullptr) af->fpa_selectAF(af, record, FP2_ROLES_ALL, &kSopc, 1, settingsChannel() + 1);
}

void acquisitionMode(Fp2_MenuHandle* menu, void* slot0, int channel, int32_t mode) {
  if (!hasSensor(channel)) return;
  trigger_acquisitionModeChange(channel, mode);
  back(menuOf(menu, slot0));
}

void levelMode(Fp2_AFHandle* af, uint32_t mode) {
  if (!internalSource() || af == nullptr) return;
  af->fpa_setUInt32(af, &AFUN_trigLevelAuto, mode, &kSopc, 1, settingsChannel() + 1);
}

void timing(Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, const Is_IdStruct* parameter,
            const Fp2_AFPtr* record, Fp2_MenuPtr termination) {
  if (!timingApplies()) return;
  const int ch = settingsChannel();
  display_saveCurrentIState(parameter, nullptr, static_cast<uint16_t>(ch));
  display_normalizeTime(static_cast<uint16_t>(ch), parameter);
  openSetting(af, record);
  goTo(menuOf(menu, slot0), termination);
}

void showTermination(bool shown) {
  if (terminationWindow == 0) return;
  if (shown) {
    sarvek_show(terminationWindow);
  } else {
    sarvek_hide(terminationWindow);
  }
}

}  // namespace

// ---- instance and colour snippets ----

// The trigger source and the temporary trigger mode belong to the triggered channel.
void W_a_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  *result = static_cast<uint32_t>(fpanel_getTriggeredChannel() + 1);
}
void W_t_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  colour(result, fpanel_isTriggerSettingsValid());
}
void W_u_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  colour(result, acquisitionMenuShown(0));
}
void W_v_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  colour(result, acquisitionMenuShown(1));
}
void W_w_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  colour(result, fpanel_isStatSettTriggerSettingsValid());
}
void W_J_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  const int s = fpanel_selectedTriggerSource();
  colour(result, s == 0 || s == 1);
}
void W_K_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  colour(result, internalTrigger(fpanel_getTriggeredChannel()));
}
// The hysteresis key does not apply (1) unless the level is set by hand from an internal source.
void W_L_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  *result = internalSource() && normalLevel() ? 0 : 1;
}
void W_M_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  colour(result, externalOffered());
}
void W_N_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  colour(result, channelSourceOffered(0));
}
void W_O_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  colour(result, channelSourceOffered(1));
}

// ---- MENU_TriggerMenu ----

void W_W_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  if (fpanel_isTriggerSettingsValid()) goTo(menuOf(menu, slot0), MENU_TriggerSettingsMenu);
}
void W_X_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  if (acquisitionMenuShown(0)) goTo(menuOf(menu, slot0), MENU_TrigAcquisitionChAMenu);
}
void W_Y_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  if (acquisitionMenuShown(1)) goTo(menuOf(menu, slot0), MENU_TrigAcquisitionChBMenu);
}
void W_Z_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  if (!fpanel_isStatSettTriggerSettingsValid()) return;
  goTo(menuOf(menu, slot0), MENU_StatisticalSettingsMenu);
}

// ---- MENU_TrigAcquisitionChAMenu, MENU_TrigAcquisitionChBMenu ----

void W_X_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  acquisitionMode(menu, slot0, 0, 0);
}
void W_Y_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  acquisitionMode(menu, slot0, 0, 1);
}
void W_Z_fp_execute_4(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  acquisitionMode(menu, slot0, 0, 2);
}
void W_a_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  acquisitionMode(menu, slot0, 1, 0);
}
void W_b_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  acquisitionMode(menu, slot0, 1, 1);
}
void W_c_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  acquisitionMode(menu, slot0, 1, 2);
}

// ---- MENU_TriggerSettingsMenu, MENU_TriggerSettingsMenu2 ----

void W_d_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  if (hasSensor(fpanel_getTriggeredChannel()) && fpanel_isRealTriggerSource())
    goTo(menuOf(menu, slot0), MENU_TriggerSourceMenu);
}
void W_e_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  if (internalSource()) goTo(menuOf(menu, slot0), MENU_TriggerModeMenu);
}
void W_f_fp_execute_5(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  if (!internalSource() || !normalLevel()) return;
  display_saveCurrentIState(IST_trig_level, nullptr, static_cast<uint16_t>(settingsChannel()));
  goTo(menuOf(menu, slot0), MENU_dbmTerminationMenu);
  openSetting(af, &AFUN_trigLevel);
}
// The level key's label: the level set by hand, or the automatic level greyed; none while the
// source is not internal.
void W_g_fp_execute_5(Fp2_Handle* fp, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  Fp2_MenuHandle* m = menuOf(menu, slot0);
  if (m == nullptr || !internalSource()) return;
  Fp2_Handle* h = fp != nullptr ? fp : fp2Handle;
  const char* format = h != nullptr && h->mcat != nullptr ? fp2u_text(h->mcat, &MESS_trigLevel) : "";
  if (normalLevel()) {
    m->setValueLabel(m, format, 0, 1, 1, 0, &AFUN_trigLevel, &kTables);
  } else {
    m->setValueLabel(m, format, 0, 9, 9, 0, &AFUN_trigAutoLevel, &kTables);
  }
}
void W_h_fp_execute_5(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  timing(af, menu, slot0, IST_trig_delay, &AFUN_trigDelay, MENU_secTerminationMenu);
}
void W_i_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  infoWindowUpdate(IST_trig_slope);
}
void W_j_fp_execute_5(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  timing(af, menu, slot0, IST_trig_holdoff, &AFUN_trigHoldoff, MENU_secTerminationTrigHoldoffMenu);
}
void W_k_fp_execute_5(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  display_saveCurrentIState(IST_trig_hysteresis, nullptr, static_cast<uint16_t>(settingsChannel()));
  goTo(menuOf(menu, slot0), MENU_dbTerminationMenu);
  openSetting(af, &AFUN_trigHysteresis);
}

// ---- MENU_TriggerSourceMenu: Ext sets the triggered channel's source, Ch.A A's, Ch.B B's ----

void W_l_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  if (!externalOffered()) return;
  scpi_trig_source(2, fpanel_getTriggeredChannel());
  back(menuOf(menu, slot0));
}
void W_m_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  if (!channelSourceOffered(0)) return;
  scpi_trig_source(0, 0);
  back(menuOf(menu, slot0));
}
void W_n_fp_execute_5(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  if (!channelSourceOffered(1)) return;
  scpi_trig_source(1, 1);
  back(menuOf(menu, slot0));
}

// ---- MENU_TriggerModeMenu ----

void W_o_fp_execute_5(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) { levelMode(af, 0); }
void W_p_fp_execute_5(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) { levelMode(af, 1); }

// ---- the temporary trigger mode: AFUN_triggerModeTemp and MENU_trigModeTerm ----

void W_a_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  showTermination(true);
  goTo(menuOf(menu, slot0), MENU_trigModeTerm);
}
void W_g_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  debugLog("ACTIVE function\n");
}
// Cancel of the entries shown beside the termination window.
void W_e_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  back(menuOf(menu, slot0));
  showTermination(false);
}
// Enter: the trigger control form observes the mode it is given.
void W_h_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  writeEnum(IST_lennTamselTempTrigMode, 0, readEnum(IST_triggerTempMode, 0));
  back(menuOf(menu, slot0));
  showTermination(false);
}
