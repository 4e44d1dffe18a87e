#include "src/scpi/set_apply.h"

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/semeval/semeval.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"
#include "framework/status/shr.h"
#include "manager/NoxManager.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/trigger.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/scpi_utils.h"
#include "generated/wrappers/wrappers_handlers.h"

namespace {

constexpr const char* kFile = "src/scpi/scpi_utils";

bool isReal(int32_t s) { return s == 0 || s == 1 || s == 2 || s == 6; }

Channel* channelOf(int ch) { return (ch == 0 || ch == 1) ? channels[ch] : nullptr; }
bool hasSensor(int ch) {
  const Channel* c = channelOf(ch);
  return c != nullptr && c->sensorRecord != nullptr && c->sensorRecord->kind != SENSOR_KIND_NONE;
}
bool isFamily(int ch, int32_t type) {
  const Channel* c = channelOf(ch);
  return c != nullptr && c->sensorRecord != nullptr && c->sensorRecord->kind == SENSOR_KIND_EEPROM &&
         c->sensorRecord->type == type;
}

// One evaluation as the parser makes it: suffixes from 1, one operand.
HapCode evaluate(const Se_FcodeBodyS* fcode, uint16_t s0, uint16_t s1, const Scpi_ParmValue& operand) {
  if (semevalHandle == nullptr) return hap_systemError;
  const Nox_IntAlignStruct suffixes{{s0, s1, 0, 0}};
  Scpi_ParmValue parm = operand;
  Scpi_ParmValue* parms[1] = {&parm};
  Se_Fop request{fcode, 0, &suffixes, 1, parms, 0};
  return semevalHandle->evaluate(semevalHandle, &request, nullptr, nullptr, 1);
}
Scpi_ParmValue enumOperand(int32_t v) {
  Scpi_ParmValue p{};
  p.kind = se_dtEnum;
  p.lead.enumValue = v;
  return p;
}
Scpi_ParmValue boolOperand(bool v) {
  Scpi_ParmValue p{};
  p.kind = se_dtBoolean;
  p.lead.boolValue = v ? 1 : 0;
  return p;
}
Scpi_ParmValue f64Operand(double v) {
  Scpi_ParmValue p{};
  p.kind = se_dtNumber;
  p.lead.valueType = nox_F64;
  p.data.number.wide.f64 = v;
  return p;
}
uint16_t suffixOf(int index) { return static_cast<uint16_t>(index + 1); }

int windowChannel(int position) { return displayPort_frameChannel(position) == 0 ? 0 : 1; }

}  // namespace

HapCode scpi_speed(int channel, int32_t speed) {
  return evaluate(FCOD_fcod_sense_speed, suffixOf(channel), 0, enumOperand(speed));
}
HapCode scpi_sense_freq(int channel, double hertz) {
  return evaluate(FCOD_sense_freq, suffixOf(channel), 0, f64Operand(hertz));
}
HapCode scpi_sense_corr_cset_state(int channel, int set, bool state) {
  return evaluate(FCOD_fcod_sense_corr_cset_state, suffixOf(channel), static_cast<uint16_t>(set),
                  boolOperand(state));
}
HapCode scpi_calc_rel_state(int window, bool state) {
  return evaluate(FCOD_fcod_calc_rel_state, suffixOf(window), 0, boolOperand(state));
}
HapCode scpi_videoAvgState(int channel, bool state) {
  return evaluate(FCOD_fcod_sense_videoAvgState, suffixOf(channel), 0, boolOperand(state));
}
HapCode scpi_senseTimeGatingStart(int channel, int gate, double seconds) {
  return evaluate(FCOD_fcod_sense_timeGatingStart, suffixOf(channel), suffixOf(gate), f64Operand(seconds));
}
HapCode scpi_senseTimeGatingLength(int channel, int gate, double seconds) {
  return evaluate(FCOD_fcod_sense_timeGatingLength, suffixOf(channel), suffixOf(gate), f64Operand(seconds));
}
HapCode scpi_traceState(int channel, bool state) {
  return evaluate(FCOD_fcod_trac_stat, suffixOf(channel), 0, boolOperand(state));
}

void scpi_leaveTraceDisplay(Is_Handle* is) {
  constexpr int32_t kTrace = 3, kDigital = 0;
  const int frame = displayPort_frameFormat(0) == kTrace ? 0 : displayPort_frameFormat(1) == kTrace ? 1 : -1;
  if (frame >= 0) {
    if (displayPort_displayFormat() != 0) displayPort_setDisplayFormat(0);
    const int32_t digital = kDigital;
    Is_Handle* const h = is != nullptr ? is : istateHandle;
    if (h != nullptr) h->lockedSet(h, IST_disp_wind_form, &digital, frame, nox_ENUM);
    displayPort_setWindowFormat(frame, kDigital);
  }
  displayPort_refreshDisplayTypeMenu();
}

HapCode scpi_sensorMode(int32_t mode, int channel) {
  const Nox_IntAlignStruct s{{suffixOf(channel), 0, 0, 0}};
  return sense_sensorMode_c(mode, istateHandle, &s);
}

int scpi_2x2subopcodeToWindow(const Nox_IntAlignStruct* s) {
  const uint16_t d = s->suffix[0], l = s->suffix[1];
  if ((d == 1 || d == 2) && (l == 1 || l == 2)) return (d - 1) + 2 * (l - 1);
  handle_assert_error("0", kFile, __LINE__);
  return 0;
}

void scpi_setChannelResolution(int32_t* own, int32_t* other, const int32_t functions[4],
                               const int32_t resolutions[4], int w) {
  const int32_t f = functions[w];
  const int32_t v = resolutions[w];
  if (f < 7) {
    bool two = false;
    int32_t maxTwo = v, maxSame = v;
    for (int i = 0; i < 4; ++i) {
      if (functions[i] > 7) {
        two = true;
        if (resolutions[i] > maxTwo) maxTwo = resolutions[i];
      }
      if (functions[i] == f && resolutions[i] > maxSame) maxSame = resolutions[i];
    }
    if (v < *own) {
      if (two)
        *own = *other = maxTwo;
      else
        *own = maxSame;
    } else {
      *own = v;
      if (two) *other = v;
    }
    return;
  }
  if (*own < v || *other < v) {
    *own = *other = v;
    return;
  }
  int32_t highest = v;
  for (int i = 0; i < 4; ++i)
    if (resolutions[i] > highest) highest = resolutions[i];
  *own = *other = highest;
}

HapCode disp_wind_res_uint16_c_utils(int w, Is_Handle* is, int res) {
  int32_t r[2] = {0, 0};
  for (int ch = 0; ch < 2; ++ch) is->lockedGet(is, IST_channel_resolution_setting, &r[ch], ch, nox_ENUM);
  const int32_t stored = res - 1;
  is->lockedSet(is, IST_disp_wind_res, &stored, w, nox_ENUM);
  int32_t functions[4], resolutions[4];
  for (int i = 0; i < 4; ++i) {
    is->lockedGet(is, IST_function, &functions[i], i, nox_ENUM);
    is->lockedGet(is, IST_disp_wind_res, &resolutions[i], i, nox_ENUM);
  }
  const int32_t f = functions[w];
  if (f > 7 || f == 0 || f == 3 || f == 5) {
    scpi_setChannelResolution(&r[0], &r[1], functions, resolutions, w);
  } else if (f == 1 || f == 4 || f == 6) {
    scpi_setChannelResolution(&r[1], &r[0], functions, resolutions, w);
  } else {
    handle_assert_error("0", kFile, __LINE__);
  }
  for (int ch = 0; ch < 2; ++ch) is->lockedSet(is, IST_channel_resolution_setting, &r[ch], ch, nox_ENUM);
  return hap_OK;
}

void scpi_cal_rcal(uint8_t state) {
  for (int ch = 0; ch < 2; ++ch) {
    Channel* c = channelOf(ch);
    if (c == nullptr) continue;
    if (state != 1)
      c->lock(0);
    else if (hasSensor(ch) && !(c->zeroed && c->calibrated))
      c->lock(1);
  }
}

void determineFilterModeSetting(int channel) {
  int32_t mode = 2;
  if (readBool(IST_sense_average_state, channel)) mode = readBool(IST_sense_average_count_auto, channel) ? 0 : 1;
  scpi_setIstateEnum(IST_filterMode, mode, channel);
}

void scpi_initialiseLocalMode() {
  scpi_speed(0, 0);
  scpi_speed(1, 0);
  for (int ch = 0; ch < 2; ++ch)
    if (!scpi_isRealTrigSource(ch) && hasSensor(ch)) trigger_acquisitionModeChange(ch, 2);
}

// ---- trigger source ----

HapCode scpi_checkTriggerSource(int32_t source, int channel) {
  if (!isReal(source)) return hap_OK;
  const int triggerChannel = source == 2 ? channel : (source == 0 ? 0 : 1);
  if (readEnum(IST_sense_sensorMode, triggerChannel) == 1 && readEnum(IST_sense_speed, channel) == 2)
    return HAP_SETTINGS_CONFLICT;
  return hap_OK;
}

HapCode scpi_trigSettingsCheckForMasterTrig(int* masterChannel, int32_t* masterSource) {
  const int32_t src[2] = {trigger_getTriggerSource(0), trigger_getTriggerSource(1)};
  if (!isReal(src[0]) && !isReal(src[1])) return HAP_SETTINGS_CONFLICT;
  for (int32_t s : src) {
    if (s == 0 || s == 1) {
      if (!hasSensor(s)) return HAP_HARDWARE_MISSING;
      *masterChannel = s;
      *masterSource = s;
      return hap_OK;
    }
  }
  *masterSource = 2;
  for (int ch = 0; ch < 2; ++ch) {
    if (isReal(src[ch]) && hasSensor(ch)) {
      *masterChannel = ch;
      return hap_OK;
    }
  }
  *masterChannel = 0;
  return HAP_HARDWARE_MISSING;
}

HapCode trig_source_c(const Nox_IntAlignStruct* suffixes, int32_t value) {
  const int ch = suffixes->suffix[0] - 1;
  if (ch != 0 && ch != 1) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const int other = 1 - ch;
  const int32_t sensorMode = readEnum(IST_sense_sensorMode, ch);
  const int32_t now = (value == 6 || value == 7) ? 0 : (value == 8 ? 1 : value);
  const int32_t old = readEnum(IST_trig_source, ch);
  if (old == now) return hap_OK;
  const int32_t otherSrc = trigger_getTriggerSource(other);
  const bool rearmB = ch == 0 && otherSrc == 2 && ((!isReal(old) && now == 2) || (!isReal(now) && old == 2));
  if (!isReal(old) && isReal(now) && isReal(otherSrc)) {
    HapCode r;
    if (now == ch) {
      const bool v = readBool(IST_init_continuous, ch);
      scpi_setIstateBool(IST_init_continuous, v ? 1 : 0, other);
      r = InitContinuous(other, v ? 1 : 0);
    } else {
      const bool v = readBool(IST_init_continuous, other);
      scpi_setIstateBool(IST_init_continuous, v ? 1 : 0, ch);
      r = InitContinuous(ch, v ? 1 : 0);
    }
    if (r != hap_OK) return r;
  }
  HapCode r = scpi_checkTriggerSource(now, ch);
  if (r != hap_OK) return r;
  if (!isReal(now) && otherSrc == ch) return HAP_SETTINGS_CONFLICT;
  scpi_setIstateEnum(IST_trig_source, now, ch);
  Channel* c = channelOf(ch);
  if ((now == 2 && c != nullptr && c->bufferedMode.load()) || !isReal(now) || sensorMode == 0) {
    scpi_traceState(ch, false);
    for (int p = 0; p < 2; ++p)
      if (windowChannel(p) == ch) displayPort_removeTraceWindow(p);
  }
  r = TrigSource(ch, now);
  if (r == hap_OK && isReal(now) && isReal(otherSrc) && now != otherSrc) {
    scpi_setIstateEnum(IST_trig_source, now, other);
    r = TrigSource(other, now);
  }
  if (rearmB && channelB != nullptr) scpi_sendEventToChannelAndWait(channelB, TRIG_SETTINGS_EVENT);
  if (isReal(now) && r == hap_OK) {
    bool anyCcdf = false;
    for (int v = 0; v < 4; ++v) anyCcdf = anyCcdf || displayPort_ccdfViewShown(v);
    for (int p = 0; p < 2; ++p) {
      if (windowChannel(p) == ch && isFamily(ch, SENSOR_QUIGGLE) && displayPort_frameFormat(p) == 5)
        displayPort_setWindowFormat(p, 0);
      if (anyCcdf) displayPort_setWindowFormat(p, 0);
    }
  }
  if (isFamily(ch, SENSOR_PELLIN) && c != nullptr && c->measMode.load() == PEAK_MODE &&
      displayPort_inputSettingsCurrent())
    displayPort_refreshInputSettingsWindow();
  return r;
}

HapCode scpi_trig_source(int32_t value, int channel) {
  const Nox_IntAlignStruct s{{static_cast<uint16_t>(channel + 1), 0, 0, 0}};
  return trig_source_c(&s, value);
}
