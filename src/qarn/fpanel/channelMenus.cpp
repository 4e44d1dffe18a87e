// Action and value routines of the channel set-up, zero and calibration menus: the input settings
// form's soft keys and its sub-forms, the way back from the offsets form, the zero, calibrate and
// zero+cal keys (which block the front-panel task until the channel task has finished), the
// automatic zero and calibration keys and the reference cal-factor keys.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "framework/fpanel/fp2.h"
#include "framework/fpanel/fp2modes.h"
#include "generated/catalogues/mcat.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "gui/widgets/button.h"
#include "gui/widgets/sarvekDisplay.h"
#include "manager/NoxManager.h"
#include "src/display/fpreq.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/wndformat.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/fpanel/fplp.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/qarn/fpanel/pending.h"
#include "src/qarn/fpanel/routineSupport.h"
#include "src/scpi/channel_events.h"

#include "src/display/tamselScreens/InputSettingsScreen.h"

namespace {

using qarn::debugLog;
using qarn::goTo;
using qarn::hasSensor;
using qarn::menuOf;
using qarn::sensorOf;

// ---- sensors ----

// A self-calibrating (Quiggle) sensor: kind 1, type 8.
bool quiggle(int ch) {
  const sensor* s = sensorOf(ch);
  return s != nullptr && s->kind.load() == SENSOR_KIND_EEPROM && s->type.load() == SENSOR_QUIGGLE;
}
// A kind-1 sensor whose table flag is 0: its cal factors come from its own memory.
bool ownCalFactors(int ch) {
  const sensor* s = sensorOf(ch);
  return s != nullptr && s->kind.load() == SENSOR_KIND_EEPROM && s->variant == 0;
}
bool anyCwTrigger() {
  for (const Channel* c : channels)
    if (c != nullptr && c->bufferedMode.load() != 0) return true;
  return false;
}

void store(uint32_t* result, int value) {
  if (result != nullptr) *result = static_cast<uint32_t>(value);
}

// ---- the input settings form and its buttons ----

enum class FormButton { Channel, Gates, AcqnTrace, Offsets };

// Runs f with the input settings screen's button under the screen manager's lock; false when
// there is none.
template <typename F>
bool withButton(FormButton which, F&& f) {
  std::lock_guard<std::recursive_mutex> g(tamsel_lock());
  InputSettingsScreen* s = tamselDisplays != nullptr ? tamselDisplays->inputSettingsScreen : nullptr;
  if (s == nullptr) return false;
  switch (which) {
    case FormButton::Channel: f(s->channelButton); break;
    case FormButton::Gates: f(s->gatesButton); break;
    case FormButton::AcqnTrace: f(s->acqnTraceButton); break;
    case FormButton::Offsets: f(s->offsetsButton); break;
  }
  return true;
}

void pressButton(FormButton which, const char* routine) {
  if (!withButton(which, [](CSarvekButtonDisplay& b) { b.onSelectKeyPress(); }))
    qarn::missing(routine, "the input settings form's button");
}

// Key 1 while a form's enumeration list is open: the focused field (the list) takes it as Home,
// which closes the list only. True when that happened.
bool closeOpenList() {
  if (pCurrentEnumPopup == nullptr) return false;
  if (CFormKeyHandler* item = pCurrentFormDisplay) item->onNavHomeKeyPress();
  return true;
}

void openSubForm(int16_t window, FormButton button, const char* routine, void (TamselDisplays::*show)()) {
  TamselDisplays* t = tamselDisplays;
  if (t != nullptr) t->hideInputSettingsWindow();
  display_hideMeasurementWindows(window);
  pressButton(button, routine);
  if (t != nullptr) (t->*show)();
}

// ---- zero and calibration ----

void zeroThenCalibrate(int ch) {
  if (!hasSensor(ch)) return;
  debugLog("zero+cal channel %d\n", ch);
  zeroRequest(ch);
  autoCalRequest(ch);
}

void toggleState(const Is_IdStruct* parameter, int ch) {
  writeBool(parameter, ch, readState<uint8_t>(parameter, ch, nox_BOOLEAN, 0) == 0);
}

void autoZeroKey(int ch) {
  if (!quiggle(ch)) return;
  toggleState(IST_zero_auto, ch);
  scpi_sendEventToChannel(channels[ch], MODE_EVENT);
}

void autoCalKey(int ch) {
  if (!quiggle(ch) || anyCwTrigger()) return;
  toggleState(IST_cal_auto, ch);
}

// ---- reference cal factors ----

void refCalFacLabel(Fp2_Handle* fp, Fp2_MenuHandle* menu, void* slot0, int ch, const Fp2_MessPtr* text,
                    const Fp2_AFPtr* af) {
  Fp2_MenuHandle* m = menuOf(menu, slot0);
  if (m == nullptr) return;
  if (ownCalFactors(ch)) {
    m->setLabel(m, "%", 0, 0, 9, 0);
    return;
  }
  Fp2_Handle* h = fp != nullptr ? fp : fp2Handle;
  const char* format = h != nullptr && h->mcat != nullptr ? fp2u_text(h->mcat, text) : "";
  static const uint8_t tables = FP2_USE_TABLES;
  m->setValueLabel(m, format, 0, 1, 1, 0, af, &tables);
}

void refCalFacKey(Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, int ch, const Fp2_AFPtr* record) {
  fpanel_sensorDependentKeyPressed(0, menuOf(menu, slot0), af, channels[ch], 0, record, IST_cal_rcf,
                                   MENU_percentTerminationMenu);
}

}  // namespace

// ---- MENU_tamselInputSettingsMenu ----

void W_Q_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  if (closeOpenList()) return;
  if (TamselDisplays* t = tamselDisplays) t->hideInputSettingsWindow();
  display_restoreMeasurementWindows();
  if (Fp2_MenuHandle* m = menuOf(menu, slot0)) m->reset(m);
}

void W_R_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  pressButton(FormButton::Channel, "W_R_fp_execute_0");
}

// The channel key's label is the channel button's. The label list runs in the engine's service,
// one caller at a time; while another task holds the screen manager the last label stands.
void W_S_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  static char label[81] = "";
  static std::atomic<bool> reported{false};
  Fp2_MenuHandle* m = menuOf(menu, slot0);
  if (m == nullptr) return;
  std::unique_lock<std::recursive_mutex> held(tamsel_lock(), std::try_to_lock);
  if (held.owns_lock()) {
    const bool read = withButton(FormButton::Channel, [](CSarvekButtonDisplay& b) {
      const char* text = b.getLabel();
      std::snprintf(label, sizeof label, "%s", text != nullptr ? text : "");
    });
    if (!read) {
      if (!reported.exchange(true)) qarn::missing("W_S_fp_execute_0", "the input settings form's channel button");
      return;
    }
  }
  m->setLabel(m, label, 0, 0, 1, 0);
}

void W_T_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  openSubForm(textualGatesSetupWindow, FormButton::Gates, "W_T_fp_execute_0",
              &TamselDisplays::showTextualGatesSetupWindow);
}

void W_U_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  openSubForm(acqTraceSetupWindow, FormButton::AcqnTrace, "W_U_fp_execute_0",
              &TamselDisplays::showAcqTraceSetupWindow);
}

void W_V_fp_execute_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  openSubForm(offsetWindow, FormButton::Offsets, "W_V_fp_execute_0", &TamselDisplays::showOffsetWindow);
}

// Gates and Trace: the form's channel has a sensor on the peak path.
void W_r_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  const int ch = fpanel_inputSettingsCh();
  store(result, hasSensor(ch) && fpanel_isSensorOnPeakPath(ch) ? 1 : 0);
}

void W_s_fp_execRet_0(Fp2_Handle* fp, Fp2_AFHandle* af, Fp2_MenuHandle* menu, uint32_t* result, void* slot0,
                      void* slot1, void* slot2) {
  W_r_fp_execRet_0(fp, af, menu, result, slot0, slot1, slot2);
}

// ---- MENU_tamselOffsetsMenu ----

void W_B_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  if (closeOpenList()) return;
  if (TamselDisplays* t = tamselDisplays) {
    t->hideOffsetWindow();
    t->showInputSettingsWindow();
  }
  goTo(menuOf(menu, slot0), MENU_tamselInputSettingsMenu);
  display_hideMeasurementWindows(inputSettingsWindow);
}

// ---- the zero/cal pages ----

void W_c_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  goTo(menuOf(menu, slot0), MENU_ZeroCalMenu2);
}

// Label colours: 1 usable, 9 greyed.
void W_A_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  store(result, hasSensor(0) ? 1 : 9);
}
void W_B_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  store(result, hasSensor(1) ? 1 : 9);
}
void W_C_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  store(result, hasSensor(0) && hasSensor(1) ? 1 : 9);
}
void W_D_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  store(result, quiggle(0) ? 1 : 9);
}
void W_E_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  store(result, quiggle(1) ? 1 : 9);
}
void W_F_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  store(result, quiggle(0) && !anyCwTrigger() ? 1 : 9);
}
void W_G_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  store(result, quiggle(1) && !anyCwTrigger() ? 1 : 9);
}

// ---- MENU_zeroMenu, MENU_calMenu, MENU_zeroAndCalMenu ----

void W_j_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (hasSensor(0)) zeroRequest(0);
}
void W_k_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (hasSensor(1)) zeroRequest(1);
}
void W_l_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (hasSensor(0) && hasSensor(1)) zeroRequestBothChannels();
}
void W_m_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (hasSensor(0)) autoCalRequest(0);
}
void W_n_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (hasSensor(1)) autoCalRequest(1);
}
void W_o_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { zeroThenCalibrate(0); }
void W_p_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { zeroThenCalibrate(1); }

// ---- automatic zero and calibration ----

void W_q_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  autoZeroKey(0);
}
void W_r_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  autoZeroKey(1);
}
void W_w_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { autoCalKey(0); }
void W_x_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { autoCalKey(1); }

// ---- MENU_refCalFacMenu ----

void W_t_fp_execute_1(Fp2_Handle* fp, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  refCalFacLabel(fp, menu, slot0, 0, &MESS_ChA_RefCalFac, &AFUN_refCalFacChA);
}
void W_v_fp_execute_1(Fp2_Handle* fp, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  refCalFacLabel(fp, menu, slot0, 1, &MESS_ChB_RefCalFac, &AFUN_refCalFacChB);
}
void W_s_fp_execute_1(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  refCalFacKey(af, menu, slot0, 0, &AFUN_refCalFacChA);
}
void W_u_fp_execute_1(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  refCalFacKey(af, menu, slot0, 1, &AFUN_refCalFacChB);
}
