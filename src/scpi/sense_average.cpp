// SENSe averaging (count, automatic count, state, step detection) and the scalar corrections:
// cal factor and its loss form, channel offset and its loss form, duty cycle, the
// frequency-dependent offset (query) and CORRection:STATe.
//
// The evaluator has stored a node's new value before its wrapper runs; each handler re-derives
// what depends on it and brings the channel's filters, the sensor's V2P table and the display in
// line.
#include <cstdio>

#include "framework/fpanel/fp2.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/filter.h"
#include "src/meas/mp.h"
#include "src/meas/pellin_v2p_corrections.h"
#include "src/meas/quiggle_engine.h"
#include "src/meas/window.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/state_access.h"

namespace {

constexpr Se_DataType kMin = static_cast<Se_DataType>(6);
constexpr Se_DataType kMax = static_cast<Se_DataType>(7);
constexpr Se_DataType kNoValue = static_cast<Se_DataType>(9);

int channelIndex(const Nox_IntAlignStruct* sfx) { return static_cast<int>(sfx->suffix[0]) - 1; }

// The channel check; `logged` prints the refusal.
Channel* checkChannel(const Nox_IntAlignStruct* sfx, bool logged) {
  const int ch = channelIndex(sfx);
  if (ch < 0 || ch > 1 || channels[ch] == nullptr) {
    if (logged) corvid1_printf(2, "INVALID channel number!!!! Channel num: %i\n", ch);
    return nullptr;
  }
  return channels[ch];
}

using scpi_state::get;
using scpi_state::set;
bool getBool(Is_Handle* is, const Is_IdStruct* d, int element) { return get<uint8_t>(is, d, element, nox_BOOLEAN, 0) != 0; }
void setBool(Is_Handle* is, const Is_IdStruct* d, int element, bool v) {
  set<uint8_t>(is, d, element, nox_BOOLEAN, v ? 1 : 0);
}

const sensor* sensorOf(const Channel* c) { return c->sensorRecord; }
bool isFamily(const Channel* c, sensor_type_t t) {
  const sensor* s = sensorOf(c);
  return s != nullptr && s->kind == SENSOR_KIND_EEPROM && s->type == t;
}
// A W-series sensor other than a type-9 sensor of odd minor revision: it takes its cal factor
// from its own tables.
bool eepromCalibrated(const Channel* c) {
  const sensor* s = sensorOf(c);
  return s != nullptr && s->kind == SENSOR_KIND_EEPROM && s->variant == 0;
}

bool accepted(double given, double stored, Se_DataType kind) {
  return given == stored || kind == kMin || kind == kMax || kind == kNoValue;
}

void frontPanelRefresh() {
  if (fp2Handle == nullptr) return;
  fp2Handle->setServiceBits(fp2Handle, FP2_SERVICE_ALL);
  fp2Handle->service(fp2Handle);
}

void invalidate(Channel* c) { c->dataValidChange(0); }

// The annotation of every window, the selected one last.
void refreshWindowFunctions(Is_Handle* is) {
  Calculate* calc = calc_instance();
  if (calc == nullptr) return;
  const int32_t active = get<int32_t>(is, IST_active_window, 0, nox_ENUM, 0);
  for (int pass = 0; pass < 2; ++pass)
    for (int w = 0; w < 4; ++w) {
      if ((w == active) != (pass == 1) || calc->windows[w] == nullptr) continue;
      displayPort_setWindowFunction(w, calc->windows[w]->function.load());
    }
}

// Filter mode: 2 averaging off, 1 manual count, 0 automatic count.
int32_t filterModeOf(bool averaging, bool automatic) { return !averaging ? 2 : (!automatic ? 1 : 0); }

// With a manual count and step detection off, a range change waits for as many readings as the
// count; otherwise it is immediate.
void applyHoldOff(Is_Handle* is, Channel* c, int ch) {
  const int32_t mode = get<int32_t>(is, IST_filterMode, ch, nox_ENUM, 0);
  const bool sdet = getBool(is, IST_sense_average_sdet, ch);
  c->rangeHoldOffReload =
      mode == 1 && !sdet ? get<int32_t>(is, IST_sense_average_count, ch, nox_I32, 4) : 0;
}

// The query form: MIN and MAX answer the limits, anything else the current value.
double byKind(Se_DataType kind, double current, double minimum, double maximum) {
  if (kind == kMin) return minimum;
  if (kind == kMax) return maximum;
  return current;
}
double byForm(const Se_Fop* fop, double current, double minimum, double maximum) {
  const Scpi_ParmValue* p = fop != nullptr && fop->count >= 1 && fop->parms != nullptr ? fop->parms[0] : nullptr;
  return byKind(p != nullptr ? static_cast<Se_DataType>(p->kind) : kNoValue, current, minimum, maximum);
}

void reportText(HapCode code, const char* text) {
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, code, "%s", text);
}

// The offset is folded into the V2P table of the Pellin and Quiggle families, then the channel
// takes it with its offset event (the bounded handshake). The Pellin rebuild waits for the
// channel's sensor-change semaphore, so no task lock is held across it: a channel task inside a
// sensor change that wanted the lock would never give the semaphore.
void offsetV2PRebuild(Channel* c) {
  sensor* s = c->sensorRecord;
  if (s == nullptr || s->kind != SENSOR_KIND_EEPROM) return;
  if (s->type == SENSOR_PELLIN) {
    Format4_V2P_table& block = s->tables.pellin[c->measMode.load() == PEAK_MODE ? 1 : 0];
    block.regenerate = 1;
    V2P_offset_correct(s, &block, false);
    scpi_sendEventToChannelAndWait(c, OFFSET_EVENT);
  } else if (s->type == SENSOR_QUIGGLE) {
    if (s->engine != nullptr) s->engine->generateV2PwithOffset(s);
    scpi_sendEventToChannelAndWait(c, OFFSET_EVENT);
  }
}

}  // namespace

// ---- averaging ----

HapCode sense_average_state(const Nox_IntAlignStruct* sfx, Is_Handle* is, uint8_t automatic, int32_t speed) {
  Channel* c = checkChannel(sfx, true);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const int ch = channelIndex(sfx);
  const bool averaging = getBool(is, IST_sense_average_state, ch);
  const bool normalMode = c->measMode.load() == PEAK_MODE;
  if (averaging && (speed == 2 || (normalMode && c->cwMeasFlag.load() != 0))) {
    setBool(is, IST_sense_average_state, ch, false);
    return HAP_SETTINGS_CONFLICT;
  }
  if (c->measMode.load() == AVERAGE_MODE) {
    c->cwFlag = averaging ? 1 : 0;
    MeasPath* mp = c->measPath;
    const sensor* s = sensorOf(c);
    const uint16_t constant = s != nullptr ? s->cwPeriod : 0;
    if (!averaging) {
      if (speed != 2)
        mp->CWSetFastFilter(c->measPeriod, constant);
      else
        mp->CWSetFilterOff();
    } else if (automatic == 0) {
      const uint16_t length = c->filters[0].longFilter->length;
      if (length < c->filterSwitchCount && mp->filterMode != 1)
        mp->CWSetFastFilter(c->measPeriod, constant);
      else if (length >= c->filterSwitchCount && mp->filterMode != 2)
        mp->CWSetSlowFilter(constant);
    }
  }
  set<int32_t>(is, IST_filterMode, ch, nox_ENUM, filterModeOf(averaging, automatic != 0));
  applyHoldOff(is, c, ch);
  return hap_OK;
}

namespace {
HapCode applyCount(const Nox_IntAlignStruct* sfx, Is_Handle* is, Channel* c, int32_t count, int32_t speed) {
  const int ch = channelIndex(sfx);
  for (channel_filter_pair& pair : c->filters) {
    filter_clear_MA64(pair.longFilter);
    filter_change_length_MA64(pair.longFilter, static_cast<uint16_t>(static_cast<uint32_t>(count) & 0xffff));
  }
  setBool(is, IST_sense_average_count_auto, ch, false);
  setBool(is, IST_sense_average_state, ch, true);
  return sense_average_state(sfx, is, 0, speed);
}
}  // namespace

HapCode sense_average_count_c(int32_t given, const Nox_IntAlignStruct* sfx, Is_Handle* is, int32_t count, uint8_t,
                              int32_t speed, Se_DataType kind) {
  Channel* c = checkChannel(sfx, true);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  HapCode result = hap_OK;
  if (accepted(given, count, kind)) result = applyCount(sfx, is, c, count, speed);
  frontPanelRefresh();
  invalidate(c);
  return result;
}

HapCode sense_average_count_c_fp(int32_t, const Nox_IntAlignStruct* sfx, Is_Handle* is, int32_t count, uint8_t,
                                 int32_t speed) {
  Channel* c = checkChannel(sfx, true);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const HapCode result = applyCount(sfx, is, c, count, speed);
  frontPanelRefresh();
  invalidate(c);
  return result;
}

HapCode sense_average_count_auto(const Nox_IntAlignStruct* sfx, int32_t value, Is_Handle* is, int32_t) {
  Channel* c = checkChannel(sfx, true);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const int ch = channelIndex(sfx);
  if (value == 2) setBool(is, IST_sense_average_count_auto, ch, true);
  frontPanelRefresh();
  invalidate(c);
  const int32_t mode = value != 0 ? 0 : (getBool(is, IST_sense_average_state, ch) ? 1 : 2);
  set<int32_t>(is, IST_filterMode, ch, nox_ENUM, mode);
  applyHoldOff(is, c, ch);
  return hap_OK;
}

HapCode sense_average_sdet(const Nox_IntAlignStruct* sfx) {
  Channel* c = checkChannel(sfx, true);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  applyHoldOff(istateHandle, c, channelIndex(sfx));
  return hap_OK;
}

// ---- CORRection:STATe ----

HapCode sense_corr_state_c(const Nox_IntAlignStruct* sfx) {
  return checkChannel(sfx, true) == nullptr ? HAP_HEADER_SUFFIX_OUT_OF_RANGE : hap_OK;
}

HapCode sense_corr_state_q(uint8_t* out, uint8_t state, const Nox_IntAlignStruct* sfx) {
  if (checkChannel(sfx, true) == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = state;
  return hap_OK;
}

// ---- duty cycle ----

HapCode sense_corr_dcycle_state_c(Is_Handle* is, int32_t speed, int32_t sensorMode, const Nox_IntAlignStruct* sfx) {
  corvid1_printf(2, "inside sense_corr_dcycle_state_c\n");
  Channel* c = checkChannel(sfx, true);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const int ch = channelIndex(sfx);
  const bool on = getBool(is, IST_sense_corr_dcycle_state, ch);
  if (on && (sensorMode == 1 || speed == 2 || isFamily(c, SENSOR_QUIGGLE))) {
    setBool(is, IST_sense_corr_dcycle_state, ch, false);
    return HAP_SETTINGS_CONFLICT;
  }
  displayPort_infoWindowUpdate(IST_sense_corr_dcycle_state);
  if (on && (isFamily(c, SENSOR_VESK) || isFamily(c, SENSOR_PELLIN)))
    reportText(hap_systemError, ch == 0 ? "ChA Dty Cyc may impair accuracy with WCP sensor"
                                        : "ChB Dty Cyc may impair accuracy with WCP sensor");
  invalidate(c);
  return hap_OK;
}

HapCode sense_corr_dcycle_mag_c(double given, Is_Handle* is, double stored, int32_t speed, int32_t sensorMode,
                                const Nox_IntAlignStruct* sfx, Se_DataType kind) {
  Channel* c = checkChannel(sfx, true);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const int ch = channelIndex(sfx);
  const bool on = getBool(is, IST_sense_corr_dcycle_state, ch);
  if (isFamily(c, SENSOR_QUIGGLE)) return HAP_HARDWARE_MISSING;
  if (!accepted(given, stored, kind)) return hap_OK;
  HapCode result = hap_OK;
  if (sensorMode == 1) {
    result = HAP_SETTINGS_CONFLICT;
  } else if (!on) {
    setBool(is, IST_sense_corr_dcycle_state, ch, true);
    result = sense_corr_dcycle_state_c(is, speed, sensorMode, sfx);
  }
  if (result == hap_OK) invalidate(c);
  return result;
}

HapCode sense_corr_dcycle_state_q(uint8_t* out, uint8_t state, const Nox_IntAlignStruct* sfx) {
  if (checkChannel(sfx, true) == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = state;
  return hap_OK;
}

HapCode sense_corr_dcycle_mag_q(double* out, const Se_Fop* fop, double current, double minimum, double maximum,
                                const Nox_IntAlignStruct* sfx) {
  if (checkChannel(sfx, true) == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = byForm(fop, current, minimum, maximum);
  return hap_OK;
}

// ---- cal factor (gain 1) and loss 1 ----

HapCode sense_corr_gain1_mag_c(Is_Handle* is, const Nox_IntAlignStruct* sfx) {
  Channel* c = checkChannel(sfx, true);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const int ch = channelIndex(sfx);
  const double factor = get<double>(is, IST_sense_corr_gain1_mag, ch, nox_F64, 1.0);
  refreshWindowFunctions(is);
  set<double>(is, IST_sense_corr_loss1_mag, ch, nox_F64, 1.0 - factor);
  if (eepromCalibrated(c)) {
    set<double>(is, IST_sense_corr_gain1_mag, ch, nox_F64, 1.0);
    return HAP_HARDWARE_MISSING;
  }
  invalidate(c);
  return hap_OK;
}

HapCode sense_corr_loss1_mag_c(Is_Handle* is, double loss, const Nox_IntAlignStruct* sfx) {
  Channel* c = checkChannel(sfx, false);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const int ch = channelIndex(sfx);
  set<double>(is, IST_sense_corr_gain1_mag, ch, nox_F64, 1.0 - loss);
  if (eepromCalibrated(c)) {
    set<double>(is, IST_sense_corr_loss1_mag, ch, nox_F64, 0.0);
    return HAP_HARDWARE_MISSING;
  }
  return hap_OK;
}

HapCode sense_corr_gain1_mag_q(double* out, const Se_Fop* fop, double minimum, double maximum, double current,
                               const Nox_IntAlignStruct* sfx) {
  Channel* c = checkChannel(sfx, true);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = byForm(fop, current, minimum, maximum);
  return eepromCalibrated(c) ? HAP_HARDWARE_MISSING : hap_OK;
}

HapCode sense_corr_loss1_mag_q(double* out, Se_DataType kind, double minimum, double maximum, double current,
                               const Nox_IntAlignStruct* sfx) {
  Channel* c = checkChannel(sfx, false);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = byKind(kind, current, minimum, maximum);
  return eepromCalibrated(c) ? HAP_HARDWARE_MISSING : hap_OK;
}

// ---- frequency-dependent offset (gain 4) ----

HapCode sense_corr_gain4_mag_q(double* out, const Se_Fop* fop, double minimum, double maximum, double current,
                               const Nox_IntAlignStruct* sfx) {
  if (checkChannel(sfx, true) == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = byForm(fop, current, minimum, maximum);
  return hap_OK;
}

// ---- channel offset (gain 2) and loss 2 ----

HapCode sense_corr_gain2_state_c(Is_Handle* is, int32_t speed, double offset, const Nox_IntAlignStruct* sfx) {
  Channel* c = checkChannel(sfx, false);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const int ch = channelIndex(sfx);
  const bool on = getBool(is, IST_sense_corr_gain2_state, ch);
  HapCode result = hap_OK;
  if (on && speed == 2) {
    setBool(is, IST_sense_corr_gain2_state, ch, false);
    set<double>(is, IST_trig_level_max, 0, nox_F64, 0.1);
    result = HAP_SETTINGS_CONFLICT;
  } else {
    setBool(is, IST_sense_corr_loss2_state, ch, on);
    set<double>(is, IST_trig_level_max, 0, nox_F64, on ? 0.1 * offset : 0.1);
    offsetV2PRebuild(c);
    displayPort_infoWindowUpdate(IST_sense_corr_gain2_state);
  }
  invalidate(c);
  return result;
}

HapCode sense_corr_gain2_mag_c(double given, Is_Handle* is, double offset, int32_t speed,
                               const Nox_IntAlignStruct* sfx, Se_DataType kind) {
  Channel* c = checkChannel(sfx, false);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const int ch = channelIndex(sfx);
  HapCode result = hap_OK;
  if (accepted(given, offset, kind)) {
    set<double>(is, IST_sense_corr_loss2_mag, ch, nox_F64, 1.0 / offset);
    setBool(is, IST_sense_corr_gain2_state, ch, true);
    result = sense_corr_gain2_state_c(is, speed, offset, sfx);
  }
  invalidate(c);
  return result;
}

HapCode sense_corr_loss2_state_c(Is_Handle* is, int32_t speed, const Nox_IntAlignStruct* sfx) {
  Channel* c = checkChannel(sfx, false);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const int ch = channelIndex(sfx);
  const bool on = getBool(is, IST_sense_corr_loss2_state, ch);
  if (on && speed == 2) {
    setBool(is, IST_sense_corr_loss2_state, ch, false);
    return HAP_SETTINGS_CONFLICT;
  }
  setBool(is, IST_sense_corr_gain2_state, ch, on);
  offsetV2PRebuild(c);
  displayPort_infoWindowUpdate(IST_sense_corr_gain2_state);
  return hap_OK;
}

HapCode sense_corr_loss2_mag_c(double given, Is_Handle* is, double loss, int32_t speed,
                               const Nox_IntAlignStruct* sfx, Se_DataType kind) {
  Channel* c = checkChannel(sfx, false);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const int ch = channelIndex(sfx);
  if (!accepted(given, loss, kind)) return hap_OK;
  set<double>(is, IST_sense_corr_gain2_mag, ch, nox_F64, 1.0 / loss);
  setBool(is, IST_sense_corr_loss2_state, ch, true);
  return sense_corr_loss2_state_c(is, speed, sfx);
}

HapCode sense_corr_gain2_state_q(uint8_t* out, uint8_t state, const Nox_IntAlignStruct* sfx) {
  if (checkChannel(sfx, false) == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = state;
  return hap_OK;
}

HapCode sense_corr_loss2_state_q(uint8_t* out, uint8_t state, const Nox_IntAlignStruct* sfx) {
  if (checkChannel(sfx, false) == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = state;
  return hap_OK;
}

HapCode sense_corr_gain2_mag_q(double* out, const Se_Fop* fop, double current, double minimum, double maximum,
                               const Nox_IntAlignStruct* sfx) {
  if (checkChannel(sfx, false) == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = byForm(fop, current, minimum, maximum);
  return hap_OK;
}

HapCode sense_corr_loss2_mag_q(double* out, Se_DataType kind, double current, double minimum, double maximum,
                               const Nox_IntAlignStruct* sfx) {
  if (checkChannel(sfx, false) == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = byKind(kind, current, minimum, maximum);
  return hap_OK;
}
