// Action and value routines of the measurement set-up, display and limit menus: the keys beside
// the measurement set-up and configuration forms, the units keys, the analog meter limits, the
// availability and colour snippets of the display menus and the instance snippets of the
// window-related active functions.
#include "framework/fpanel/fp2.h"
#include "framework/mcat.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "gui/widgets/popupEnum.h"
#include "gui/widgets/sarvekDisplay.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/disp.h"
#include "src/display/editing.h"
#include "src/display/tamselScreens/MeasConfigScreen.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/wndformat.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/trigger.h"
#include "src/qarn/fpanel/routineSupport.h"

namespace {

using qarn::debugLog;
using qarn::hasSensor;
using qarn::menuOf;
using qarn::sensorOf;

int activeLine() {
  const int w = fpWindows != nullptr ? fpWindows->activeWindow : 0;
  return w >= 0 && w <= 3 ? w : 0;
}
// The window of the active line: 1 for the lower window (lines 1 and 3), else 0.
int activeFrame() { return activeLine() % 2; }
bool windowedFormat() { return fpWindows != nullptr && fpWindows->displayFormat == 0; }

// A kind-1 sensor of type 8.
bool statisticsSensor(int channel) {
  const sensor* s = sensorOf(channel);
  return s != nullptr && s->kind.load() == SENSOR_KIND_EEPROM && s->type.load() == SENSOR_QUIGGLE;
}
bool realTriggerSource(int channel) {
  const int32_t t = trigger_getTriggerSource(channel);
  return t == 0 || t == 1 || t == 2 || t == 6;
}
bool freeRun(int channel) { return trigger_getAcquisitionMode(channel) == 2; }
int32_t bufferCount(int channel) { return readState<int32_t>(IST_sense_buff_count, channel, nox_I32, 1); }
// The channel fed into a window's trace: 0 channel A, any other value channel B.
int tracedChannel(int frame) {
  return fpWindows != nullptr && fpWindows->traceFeed[frame == 0 ? 0 : 1] != 0 ? 1 : 0;
}

void answer(uint32_t* result, bool yes) {
  if (result != nullptr) *result = yes ? 1 : 0;
}
void answerValue(uint32_t* result, int value) {
  if (result != nullptr) *result = static_cast<uint32_t>(value);
}

// An open list of the focused form field is closed by its Home key; true when one was open.
bool closeOpenList() {
  if (pCurrentEnumPopup == nullptr) return false;
  if (pCurrentFormDisplay != nullptr) pCurrentFormDisplay->onNavHomeKeyPress();
  return true;
}

MeasConfigScreen* measConfig() {
  TamselDisplays* t = tamselDisplays;
  return t != nullptr ? t->measConfigScreen : nullptr;
}

void unitsKey(int units, Fp2_AFHandle* af) {
  const int line = activeLine();
  fpanel_unitsKeyPressed(units, af, &AFUN_fpUnits, &AFUN_anaMax, line);
  displayPort_measurementUpdate(line);
}

// The analog meter limit entry in the active line's units: dBm and dB through the limit's own
// function, W and % through the linear entry titled in the catalogue language `language`.
void meterLimit(Fp2_AFHandle* af, Fp2_MenuHandle* menu, const Is_IdStruct* parameter, const Fp2_AFPtr* function,
                int language) {
  const int w = activeFrame();
  const int32_t u = windowUnits();
  display_saveCurrentIState(parameter, nullptr, static_cast<uint16_t>(w));
  display_setAFunSuffix(function, u, parameter, static_cast<uint16_t>(w));
  static const uint8_t sopc = FP2_USE_SOPC;
  int16_t position = 0;
  switch (u) {
    case 0: position = 1; break;
    case 1: position = 2; break;
    case 2: position = 3; break;
    case 3: position = 4; break;
    default:
      handle_assert_error("0", __FILE__, __LINE__);
      return;
  }
  if (menu != nullptr) menu->runKeyAction(menu, position, MENU_hiddenUnitsMenu);
  if (af == nullptr) return;
  if (u == 0 || u == 2) {
    af->fpa_selectAF(af, function, FP2_ROLES_ALL, &sopc, 1, w + 1);
    return;
  }
  if (af->mcat != nullptr && af->mcat->setLanguage != nullptr)
    af->mcat->setLanguage(af->mcat, static_cast<int8_t>(language));
  af->fpa_selectAF(af, &AFUN_afun_linear_editing, FP2_ROLES_ALL, &sopc, 1, selectedWindow());
}

}  // namespace

// ---- MENU_MeasSetupMenu ----

void W_a_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  if (closeOpenList()) return;
  if (TamselDisplays* t = tamselDisplays) t->hideMeasSetupWindow();
  if (Fp2_MenuHandle* m = menuOf(menu, slot0)) m->reset(m);
}

void W_b_fp_execute_1(Fp2_Handle* fp, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  closeOpenList();
  display_moveWindowHighlight(fp, 0x61);
  if (TamselDisplays* t = tamselDisplays) t->showMeasSetupWindow();
  if (pCurrentFormDisplay != nullptr) pCurrentFormDisplay->setFocus();
}

// ---- MENU_MeasConfigMenu ----

void W_C_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (closeOpenList()) return;
  if (TamselDisplays* t = tamselDisplays) t->hideMeasConfigWindow();
}

void W_D_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (MeasConfigScreen* s = measConfig()) s->channelButton.onSelectKeyPress();
}

void W_E_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  Fp2_MenuHandle* m = menuOf(menu, slot0);
  MeasConfigScreen* s = measConfig();
  if (m == nullptr) return;
  m->setLabel(m, s != nullptr ? s->channelButton.getLabel() : "", 0, 1, 1, 0);
}

void W_F_fp_execute_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (MeasConfigScreen* s = measConfig()) s->setDefaultValues();
}

// ---- MENU_dBm_wattsMenu ----

void W_a_fp_execute_2(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) { unitsKey(0, af); }
void W_b_fp_execute_2(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) { unitsKey(1, af); }
void W_c_fp_execute_2(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) { unitsKey(2, af); }
void W_d_fp_execute_2(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) { unitsKey(3, af); }

// ---- MENU_AnalogLimitsMenu ----

void W_e_fp_execute_2(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  debugLog("W_e_fp_execute_2: meter maximum\n");
  meterLimit(af, menuOf(menu, slot0), IST_disp_wind_met_upp, &AFUN_anaMax, mcat_language1);
}

void W_f_fp_execute_2(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  debugLog("W_f_fp_execute_2: meter minimum\n");
  meterLimit(af, menuOf(menu, slot0), IST_disp_wind_met_low, &AFUN_anaMin, mcat_language2);
}

// ---- instances ----

void W_c_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  answerValue(result, selectedWindow());
}
void W_d_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  answerValue(result, activeFrame() + 1);
}
void W_e_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  answerValue(result, activeFrame() + 1);
}
void W_f_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  answerValue(result, fpanel_selectedRecorderOutput(activeLine()) == 1 ? 2 : 1);
}
void W_h_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  answerValue(result, activeLine() + 1);
}
void W_g_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  answerValue(result, 1);
}
void W_i_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  answerValue(result, 2);
}

// ---- availability ----

void W_x_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  answer(result, windowedFormat());
}

void W_y_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  bool yes = false;
  if (windowedFormat())
    for (int c = 0; c < 2 && !yes; ++c) yes = hasSensor(c) && (realTriggerSource(c) || freeRun(c));
  answer(result, yes);
}

void W_z_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  answer(result, !fpanel_windowIsTrace(activeLine()));
}

void W_N_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  answer(result, fpanel_windowIsAnalog(activeLine()));
}

void W_I_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  const int c = tracedChannel(activeFrame());
  answer(result, windowedFormat() && bufferCount(0) < 2 && bufferCount(1) < 2 && hasSensor(c) &&
                     fpanel_isSensorOnPeakPath(c) && realTriggerSource(c));
}

// The trace feed keys: a channel with a sensor that runs free or has a real trigger source.
static void traceFeedAvailable(uint32_t* result, int channel) {
  answer(result, windowedFormat() && hasSensor(channel) && (freeRun(channel) || realTriggerSource(channel)));
}
void W_J_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  traceFeedAvailable(result, 0);
}
void W_K_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  traceFeedAvailable(result, 1);
}

void W_V_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  const int c = tracedChannel(activeFrame());
  answer(result, windowedFormat() && statisticsSensor(c) && freeRun(c));
}

void W_W_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  bool yes = false;
  if (windowedFormat())
    for (int frame = 0; frame < 2 && !yes; ++frame) {
      const int c = tracedChannel(frame);
      yes = statisticsSensor(c) && freeRun(c);
    }
  answer(result, yes);
}

// ---- units colours ----

// dBm and W suit a plain absolute measurement: relative off, no ratio function, feed 1 not
// peak-to-average.
static bool absoluteMeasurement() {
  const int line = activeLine();
  const int32_t function = readEnum(IST_function, line);
  return !readBool(IST_calc_rel_state, line) && function != 3 && function != 4 &&
         function != 8 && function != 9 && readEnum(IST_calc_measMode, 2 * line) != 2;
}
void W_L_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  answerValue(result, absoluteMeasurement() ? 1 : 9);
}
void W_M_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  answerValue(result, absoluteMeasurement() ? 9 : 1);
}
