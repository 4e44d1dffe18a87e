// Front-panel function-code callbacks: the function codes that only the front panel sets. Each
// runs after the evaluator has stored the value of its node (the preset request has none) and
// applies the side effects: a table, a window, a channel or the hardware learns the new value.
// They run in the task that evaluated the function code (normally "FPAN"). Only filterMode_c
// passes a failure on; the others ignore what they call and report success.
#include <cstdint>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/disp.h"
#include "src/display/smalltracewnds.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/meas/calculate.h"
#include "src/meas/ccdf_window_calls.h"
#include "src/meas/cftables.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/fdotables.h"
#include "src/meas/window.h"
#include "src/scpi/channel_events.h"

namespace {

constexpr const char* kSource = "src/fpanel/fpanel_ceng";

int firstSuffix(const Nox_IntAlignStruct* sfx) { return sfx != nullptr ? sfx->suffix[0] : 1; }
int secondSuffix(const Nox_IntAlignStruct* sfx) { return sfx != nullptr ? sfx->suffix[1] : 1; }

template <typename T>
void put(Is_Handle* is, const Is_IdStruct* parameter, int element, T value, uint8_t type) {
  if (is != nullptr) is->lockedSet(is, parameter, &value, element, type);
}

template <typename T>
T get(Is_Handle* is, const Is_IdStruct* parameter, int element, uint8_t type, T fallback) {
  T value = fallback;
  if (is != nullptr && is->lockedGet(is, parameter, &value, element, type) != hap_OK)
    return fallback;
  return value;
}

// Is the marker-tags (or gate/trace-cursor) window open?
bool panelOpen(bool tags) {
  return (tags ? displayPort_tagsWindowChannel() : displayPort_gtcsWindowChannel()) >= 0;
}

void perpetualGating(int channel, int gate, int32_t state) { fpanel_perpetualGatingToggle(channel, gate, state); }

}  // namespace

void presetRequest_c() {}

void linear_editing(double value, Is_Handle* is) {
  if (value < 1e-21) put<double>(is, IST_linear_editing_value, 0, 0.0, nox_F64);
}

void tableOnOffChA() {
  if (cfTable != nullptr) cfTable->tableOnOff(CHANNEL_A);
}
void tableOnOffChB() {
  if (cfTable != nullptr) cfTable->tableOnOff(CHANNEL_B);
}
void FDOTableOnOffChA() {
  if (fdoTable != nullptr) fdoTable->tableOnOff(CHANNEL_A);
}
void FDOTableOnOffChB() {
  if (fdoTable != nullptr) fdoTable->tableOnOff(CHANNEL_B);
}

void fpUnits(const Nox_IntAlignStruct* sfx, Is_Handle* is, int32_t value) {
  const int w = firstSuffix(sfx) - 1;
  // dBm or dB: the logarithmic scale. A logarithmic unit other than dBm that a remote command chose
  // (DBUW and the like: above 1) is already on it and stays.
  if (value == 0 || value == 2) {
    if (get<int32_t>(is, IST_meas_units, w, nox_ENUM, 1) <= 1) put<int32_t>(is, IST_meas_units, w, 1, nox_ENUM);
  } else if (value == 1 || value == 3)
    put<int32_t>(is, IST_meas_units, w, 0, nox_ENUM);
  else
    handle_assert_error("0", kSource, 112);
}

void measMode_c(Is_Handle* is, int32_t value, const Nox_IntAlignStruct* sfx) {
  const int w = firstSuffix(sfx) - 1;
  const int line = secondSuffix(sfx);
  Calculate* calc = calc_instance();
  ::window* own = calc != nullptr && w >= 0 && w < 4 ? calc->windows[w] : nullptr;
  // With two lines a mode 2 on either line is shared by both.
  if (own != nullptr && own->function.load() > 2) {
    const int other = 2 * w + (line % 2);
    const int32_t read = get<int32_t>(is, IST_calc_measMode, other, nox_ENUM, 0);
    if (value == 2 || read == 2) put<int32_t>(istateHandle, IST_calc_measMode, other, value, nox_ENUM);
  }
  // Without the set-up screen the mode has not changed.
  const int32_t held = line == 1 || line == 2 ? displayPort_oldMeasMode(line - 1) : -1;
  const int32_t old = held >= 0 ? held : value;
  const int shownWindow = displayPort_activeWindow();
  const int active = shownWindow >= 0 ? shownWindow : 0;
  fpanel_checkForUnitsChange(active, value, old);
  ::window* shown = calc != nullptr && active >= 0 && active < 4 ? calc->windows[active] : nullptr;
  if (shown != nullptr && shown->measModeChanged != nullptr) shown->measModeChanged(shown);
}

HapCode filterMode_c(const Nox_IntAlignStruct* sfx, Is_Handle* is, int32_t value, int32_t speed) {
  const int ch = firstSuffix(sfx) - 1;
  fpanel_debugPrint("filter Mode C: channel: %i\n", ch);
  if (value == 0 || value == 1) {
    const uint8_t automatic = value == 0 ? 1 : 0;
    put<uint8_t>(is, IST_sense_average_count_auto, ch, automatic, nox_BOOLEAN);
    put<uint8_t>(is, IST_sense_average_state, ch, 1, nox_BOOLEAN);
    HapCode r = sense_average_count_auto(sfx, static_cast<int32_t>(value & 0xff), is, speed);
    fpanel_debugPrint("Filter mode 1\n");
    if (r == hap_OK) {
      r = sense_average_state(sfx, is, automatic, speed);
      fpanel_debugPrint("Filter mode 2\n");
    }
    return r;
  }
  if (value == 2) {
    const uint8_t automatic = get<uint8_t>(is, IST_sense_average_count_auto, ch, nox_BOOLEAN, 1);
    put<uint8_t>(is, IST_sense_average_state, ch, 0, nox_BOOLEAN);
    const HapCode r = sense_average_state(sfx, is, automatic, speed);
    fpanel_debugPrint("Filter mode 3\n");
    return r;
  }
  handle_assert_error("0", kSource, 235);
  return HAP_SETTINGS_CONFLICT;
}

HapCode traceFeed_c(const Nox_IntAlignStruct* sfx, int32_t value) {
  fpanel_traceFeedChange(firstSuffix(sfx) - 1, value);
  return hap_OK;
}

HapCode traceCtrl_gateNoEnum_c(Is_Handle* is, int32_t value) {
  const int gate = value + 1;
  put<uint8_t>(is, IST_traceCtrl_gateNo, 0, static_cast<uint8_t>(gate), nox_U8);
  if (panelOpen(true))
    displayPort_tagsWindowSetGateNumber(gate);
  else if (panelOpen(false))
    displayPort_gtcsWindowSetGateNumber(gate);
  return hap_OK;
}

HapCode traceCtrl_editingMode_c(int32_t mode) {
  displayPort_tagsWindowSetEditingMode(mode);
  return hap_OK;
}

HapCode traceCtrl_cursorNo_c(int32_t cursor) {
  displayPort_tagsWindowSelectCursor(cursor);
  return hap_OK;
}

// One selection serves the CCDF marker window and the full-screen CCDF graph.
HapCode CCDFtraceCtrl_cursorNo_c(int32_t cursor) {
  ccdfWindowCalls_selectMarker(cursor);
  return hap_OK;
}

HapCode sampleRefresh_select_c(int32_t value) {
  fpanel_sampleRefreshSelect(value);
  return hap_OK;
}

HapCode perpetualGatingToggleOneChA_c(int32_t v) { return perpetualGating(0, 0, v), hap_OK; }
HapCode perpetualGatingToggleTwoChA_c(int32_t v) { return perpetualGating(0, 1, v), hap_OK; }
HapCode perpetualGatingToggleThreeChA_c(int32_t v) { return perpetualGating(0, 2, v), hap_OK; }
HapCode perpetualGatingToggleFourChA_c(int32_t v) { return perpetualGating(0, 3, v), hap_OK; }
HapCode perpetualGatingToggleOneChB_c(int32_t v) { return perpetualGating(1, 0, v), hap_OK; }
HapCode perpetualGatingToggleTwoChB_c(int32_t v) { return perpetualGating(1, 1, v), hap_OK; }
HapCode perpetualGatingToggleThreeChB_c(int32_t v) { return perpetualGating(1, 2, v), hap_OK; }
HapCode perpetualGatingToggleFourChB_c(int32_t v) { return perpetualGating(1, 3, v), hap_OK; }

// Also called after a recall, so the hardware follows a recalled cable-length setting.
HapCode cableLengthSel_c(Is_Handle*, int32_t option) {
  auto* mb = hwManager != nullptr
                 ? dynamic_cast<MotherboardAssembly*>(hwManager->GetHardware(HardwareManager::MOTHERBOARD))
                 : nullptr;
  if (mb != nullptr) mb->configureI2cClock(option);
  // Each channel re-detects its sensor before the indicator changes.
  for (Channel* c : {channelA, channelB})
    if (c != nullptr) scpi_sendEventToChannelAndWait(c, SENSOR_EVENT);
  displayPort_cableLengthSelected(option);
  return hap_OK;
}
