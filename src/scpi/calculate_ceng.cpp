#include "src/scpi/calculate_ceng.h"

#include <cstring>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/window.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/feed_expr.h"
#include "src/scpi/fpanel_units.h"
#include "src/scpi/name_helpers.h"
#include "src/scpi/respbuf.h"
#include "src/scpi/scpi_utils.h"
#include "src/scpi/status_init.h"

namespace {

const char* const kExpressions[12] = {
    "(SENS1)",       "(SENS2)",       "DUMMY",         "(SENS1/SENS1)",
    "(SENS2/SENS2)", "(SENS1-SENS1)", "(SENS2-SENS2)", "DUMMY",
    "(SENS1/SENS2)", "(SENS2/SENS1)", "(SENS1-SENS2)", "(SENS2-SENS1)"};

constexpr size_t kExpressionMax = 15;
constexpr size_t kStateText = 64;   // room for any text parameter's element

int windowOf(const Nox_IntAlignStruct* s) { return s != nullptr ? static_cast<int>(s->suffix[0]) - 1 : 0; }
int lineOf(const Nox_IntAlignStruct* s) { return s != nullptr && s->suffix[1] == 2 ? 1 : 0; }

window* windowAt(int w) {
  Calculate* c = calc_instance();
  return c != nullptr && w >= 0 && w < 4 ? c->windows[w] : nullptr;
}
Channel* channelAt(int ch) { return ch == 0 || ch == 1 ? channels[ch] : nullptr; }

bool sensorFitted(const Channel* c) {
  return c != nullptr && c->sensorRecord != nullptr && c->sensorRecord->kind.load() != SENSOR_KIND_NONE;
}

void recalculate(int w) {
  Calculate* c = calc_instance();
  if (c != nullptr && w >= 0 && w < 4) c->requestWindowResult(c, w);
}

// The channel whose speed decides the gain, relative and limit states: B for 1, 4, 6, else A.
int stateChannel(int32_t function) { return function == 1 || function == 4 || function == 6 ? 1 : 0; }
bool fast(int channel) { return readEnum(IST_sense_speed, channel) == 2; }

int32_t modeOf(int channel) {
  const Channel* c = channelAt(channel);
  return c != nullptr ? c->measMode.load() : AVERAGE_MODE;
}

void writeText(const Is_IdStruct* d, int element, const char* text) {
  char buffer[kStateText] = {};
  std::strncpy(buffer, text, sizeof buffer - 1);
  if (istateHandle != nullptr) istateHandle->set(istateHandle, d, buffer, element, nox_STRING);
}

HapCode answerText(Nox_Block* out, const char* text) {
  const size_t n = std::strlen(text);
  if (n >= sizeof scpi_resp_str) return hap_tooMuchData;
  std::memcpy(scpi_resp_str, text, n + 1);
  out->length = static_cast<uint32_t>(n);
  out->data = reinterpret_cast<const uint8_t*>(scpi_resp_str);
  return hap_OK;
}

// MIN (kind 6) and MAX (kind 7) queries answer the limit, anything else the value.
double byForm(const Se_Fop* fop, double current, double minimum, double maximum) {
  const Scpi_ParmValue* p = fop != nullptr && fop->count >= 1 && fop->parms != nullptr ? fop->parms[0] : nullptr;
  const uint32_t kind = p != nullptr ? p->kind : se_dtDef;
  if (kind == se_dtMin) return minimum;
  if (kind == se_dtMax) return maximum;
  return current;
}

}  // namespace

HapCode calc_math_expr(const char* text, int32_t* function) {
  if (text == nullptr || std::strlen(text) > kExpressionMax) return hap_illegalParmValue;
  char copy[kExpressionMax + 1];
  std::strcpy(copy, text);
  removeSpaces(copy);
  for (int32_t i = 0; i < 12; ++i) {
    if (std::strcmp(copy, kExpressions[i]) != 0) continue;
    if (i == 2 || i == 7) return hap_illegalParmValue;
    *function = i;
    return hap_OK;
  }
  return hap_illegalParmValue;
}

void calc_math_expr_forFunction(int32_t function, char* out) {
  std::strcpy(out, function >= 0 && function < 12 ? kExpressions[function] : "");
}

void calc_math_expr_update_forFunction(int32_t function, int w) {
  if (function < 0 || function > 11) return;
  writeText(IST_calc_math_expr, w, kExpressions[function]);
}

void calc_math_expr_cat(char* out) {
  out[0] = '\0';
  bool first = true;
  for (int i = 0; i < 12; ++i) {
    if (i == 2 || i == 7) continue;
    std::strcat(out, first ? "\"" : "\",\"");
    std::strcat(out, kExpressions[i]);
    first = false;
  }
  std::strcat(out, "\"");
}

HapCode calc_math_expr_cat_q(Nox_Block* out) {
  char text[200];
  calc_math_expr_cat(text);
  return answerText(out, text);
}

HapCode calc_math_expr_q(int32_t function, Nox_Block* out) {
  char text[kExpressionMax + 1];
  calc_math_expr_forFunction(function, text);
  return answerText(out, text);
}

HapCode calc_math_expr_c(Is_Handle* is, const Nox_IntAlignStruct* sfx) {
  const int w = windowOf(sfx);
  if (w < 0 || w > 3) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  int32_t old = 0;
  is->lockedGet(is, IST_function, &old, w, nox_ENUM);
  char text[kStateText] = {};
  is->lockedGet(is, IST_calc_math_expr, text, w, nox_STRING);
  text[sizeof text - 1] = '\0';
  int32_t code = 0;
  HapCode r = calc_math_expr(text, &code);
  if (r == hap_OK && code > 2) r = scpi_allowCombinationFunction(w, code);
  if (r != hap_OK) {
    calc_math_expr_update_forFunction(old, w);
    return r;
  }
  int32_t feed1 = 0, feed2 = 0;
  if (code == 0 || code == 1) {
    feed1 = feed2 = code;
    if (modeOf(feed1) == AVERAGE_MODE && readEnum(IST_calc_measMode, 2 * w) != 0)
      scpi_calcMeasModeChangeReq(w, 0, 0);
  } else {
    switch (code) {
      case 3: case 5: feed1 = 0; feed2 = 0; break;
      case 4: case 6: feed1 = 1; feed2 = 1; break;
      case 8: case 10: feed1 = 0; feed2 = 1; break;
      case 9: case 11: feed1 = 1; feed2 = 0; break;
      default:
        handle_assert_error("0", "src/scpi/calculate_ceng", __LINE__);
        return hap_systemError;
    }
    if (modeOf(feed1) == AVERAGE_MODE && readEnum(IST_calc_measMode, 2 * w) != 0)
      scpi_calcMeasModeChangeReq(w, 0, 0);
    else if (modeOf(feed2) == AVERAGE_MODE && readEnum(IST_calc_measMode, 2 * w + 1) != 0)
      scpi_calcMeasModeChangeReq(w, 1, 0);
  }
  scpi_setIstateEnum(IST_function, code, w);
  scpi_setIstateEnum(IST_calc_feedChannel, feed1, 2 * w);
  if (code > 1) scpi_setIstateEnum(IST_calc_feedChannel, feed2, 2 * w + 1);
  displayPort_measSelectUpdateFeed(w);
  displayPort_clearCondition(9, w);
  displayPort_inputSelectRequest(code, w);
  return hap_OK;
}

HapCode calc_gain_mag_c(double sent, Is_Handle* is, double held, int32_t function, const Nox_IntAlignStruct* sfx) {
  if (held != sent) return hap_OK;
  const int w = windowOf(sfx);
  scpi_setIstateBool(IST_calc_gain_state, 1, w);
  const HapCode r = calc_gain_state_c(is, 1, function, sfx);
  recalculate(w);
  return r;
}

HapCode calc_gain_mag_q(double* out, const Se_Fop* fop, double current, double minimum, double maximum,
                        const Nox_IntAlignStruct*) {
  *out = byForm(fop, current, minimum, maximum);
  return hap_OK;
}

HapCode calc_gain_state_c(Is_Handle*, uint8_t state, int32_t function, const Nox_IntAlignStruct* sfx) {
  if (state && fast(stateChannel(function))) return HAP_SETTINGS_CONFLICT;
  displayPort_infoWindowUpdate(IST_calc_gain_state);
  recalculate(windowOf(sfx));
  return hap_OK;
}

HapCode calc_gain_state_q(uint8_t* out, uint8_t state, const Nox_IntAlignStruct*) {
  *out = state;
  return hap_OK;
}

HapCode calc_rel_state_c(Is_Handle*, uint8_t state, int32_t function, const Nox_IntAlignStruct* sfx) {
  if (state && fast(stateChannel(function))) return HAP_SETTINGS_CONFLICT;
  const int w = windowOf(sfx);
  displayPort_markWindowItem(w & 3, 10);
  const int32_t u = readEnum(IST_meas_units, w);
  int32_t unit = 0;
  const bool ratio = readEnum(IST_calc_measMode, 2 * w) == 2 || function == 3 || function == 4 ||
                     function == 8 || function == 9;
  if (u != 0) scpi_setIstateEnum(IST_meas_units, 1, w);
  if (state)
    unit = u == 0 ? 3 : 2;
  else
    unit = u == 0 ? (ratio ? 3 : 1) : (ratio ? 2 : 0);
  fpanel_unitsKeyPressed(unit, nullptr, nullptr, nullptr, w);
  recalculate(w);
  return hap_OK;
}

HapCode calc_rel_state_q(uint8_t* out, uint8_t state, const Nox_IntAlignStruct*) {
  *out = state;
  return hap_OK;
}

HapCode calc_rel_mag_auto_c(int32_t choice, Is_Handle* is, double preRel, int32_t function,
                            const Nox_IntAlignStruct* sfx) {
  if (choice == 1) return hap_illegalParmValue;
  if (choice != 2) return hap_OK;
  const int w = windowOf(sfx);
  window* win = windowAt(w);
  for (int ch = 0; ch < 2; ++ch) {
    const bool uses = win != nullptr ? win->usesChannel(win, ch) : ch == stateChannel(function);
    if (uses && !sensorFitted(channelAt(ch))) return HAP_HARDWARE_MISSING;
  }
  scpi_setIstateValue(IST_calc_rel_mag_watts, &preRel, w, nox_F64);
  scpi_setIstateBool(IST_calc_rel_state, 1, w);
  const HapCode r = calc_rel_state_c(is, 1, function, sfx);
  recalculate(w);
  return r;
}

HapCode calc_rel_mag_auto_q(uint8_t* out) {
  *out = 0;
  return hap_OK;
}

HapCode calc_lim_state_c(Is_Handle*, int32_t function, const Nox_IntAlignStruct* sfx) {
  const int w = windowOf(sfx);
  const bool on = readBool(IST_calc_lim_state, w);
  if (on && fast(stateChannel(function))) {
    scpi_setIstateBool(IST_calc_lim_state, 0, w);
    return HAP_SETTINGS_CONFLICT;
  }
  if (!on) {
    if (window* win = windowAt(w)) {
      for (int ch = 0; ch < 2; ++ch) {
        win->clearConditions(win, LOWER_LIMIT_FAIL_CONDITION, ch);
        win->clearConditions(win, UPPER_LIMIT_FAIL_CONDITION, ch);
      }
    }
    status_report_window(229, w);
    status_report_window(231, w);
  }
  return hap_OK;
}

HapCode calc_lim_low_c(const Nox_IntAlignStruct* sfx, double, Is_Handle* is, double held) {
  const int w = windowOf(sfx);
  double upper = 0.0;
  is->lockedGet(is, IST_calc_lim_upp, &upper, w, nox_F64);
  if (held >= upper) {
    const double moved = held * CALC_LIMIT_SEPARATION;
    is->lockedSet(is, IST_calc_lim_upp, &moved, w, nox_F64);
  }
  return hap_OK;
}

HapCode calc_lim_upp_c(const Nox_IntAlignStruct* sfx, Is_Handle* is, double, double held) {
  const int w = windowOf(sfx);
  double lower = 0.0;
  is->lockedGet(is, IST_calc_lim_low, &lower, w, nox_F64);
  if (held <= lower) {
    const double moved = held / CALC_LIMIT_SEPARATION;
    is->lockedSet(is, IST_calc_lim_low, &moved, w, nox_F64);
  }
  return hap_OK;
}

HapCode calc_lim_low_q(double* out, const Se_Fop* fop, double current, double maximum, double minimum) {
  *out = byForm(fop, current, minimum, maximum);
  return hap_OK;
}

HapCode calc_lim_upp_q(double* out, const Se_Fop* fop, double current, double maximum, double minimum) {
  *out = byForm(fop, current, minimum, maximum);
  return hap_OK;
}

HapCode calc_lim_fail_q(uint8_t* out, uint8_t fail, const Nox_IntAlignStruct* sfx) {
  const int w = windowOf(sfx);
  if (w < 0 || w > 3) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = fail ? 1 : 0;
  return hap_OK;
}

HapCode calc_lim_fco_q(const Nox_IntAlignStruct* sfx, uint16_t count, uint16_t* out) {
  const int w = windowOf(sfx);
  if (w < 0 || w > 3) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = count;
  return hap_OK;
}

HapCode calc_clear_auto(const Nox_IntAlignStruct* sfx, int32_t choice, Is_Handle*) {
  const int w = windowOf(sfx);
  if (w < 0 || w > 3) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (choice < 0 || choice > 2) return hap_illegalParmValue;
  scpi_setIstateEnum(IST_calc_lim_clear_auto, choice, w);
  return hap_OK;
}

HapCode calc_calc_lim_clear_auto_q(const Nox_IntAlignStruct* sfx, int32_t held, uint8_t* out) {
  const int w = windowOf(sfx);
  if (w < 0 || w > 3) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = static_cast<uint8_t>(held == 2 ? 1 : held);
  return hap_OK;
}

HapCode calc_lim_clear_imm_c(const Nox_IntAlignStruct* sfx, Is_Handle* is) {
  const int w = windowOf(sfx);
  if (w < 0 || w > 3) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const uint16_t zero = 0;
  const uint8_t no = 0;
  is->lockedSet(is, IST_calc_lim_fco, &zero, w, nox_U16);
  is->lockedSet(is, IST_calc_lim_fail, &no, w, nox_BOOLEAN);
  for (int ch = 0; ch < 2; ++ch) {
    displayPort_clearCondition(UPPER_LIMIT_FAIL_CONDITION, ch);
    displayPort_clearCondition(LOWER_LIMIT_FAIL_CONDITION, ch);
  }
  return hap_OK;
}

HapCode calc_feed_c(Is_Handle*, const Nox_IntAlignStruct* sfx, const char* text) {
  const int w = windowOf(sfx);
  const int line = lineOf(sfx);
  if (w < 0 || w > 3) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (text == nullptr || text[0] == '\0') {
    displayPort_hideMeasurement(w);
    return hap_OK;
  }
  int32_t type = 0;
  uint8_t gate = 0;
  HapCode r = scpi_calcFeedExpr(text, &type, &gate);
  if (r != hap_OK) return r;
  window* win = windowAt(w);
  const int ch = win != nullptr ? win->line[line].channel.load() : readEnum(IST_calc_feedChannel, 2 * w + line);
  if (!sensorFitted(channelAt(ch))) return HAP_HARDWARE_MISSING;
  if (gate != 0 && !scpi_isRealTrigSource(ch)) return HAP_SETTINGS_CONFLICT;
  r = scpi_calcMeasModeChangeReq(w, line, type);
  if (r != hap_OK) return r;
  if (gate != 0) {
    writeState<uint8_t>(IST_calc_gateNumber, 2 * w + line, nox_U8, gate);
    if (win != nullptr) win->gateChanged(win, line);
  }
  recalculate(w);
  return r;
}

HapCode calc_feed_q(const Nox_IntAlignStruct* sfx, Is_Handle*, Nox_Block* out) {
  const int w = windowOf(sfx);
  const int line = lineOf(sfx);
  if (w < 0 || w > 3) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  window* win = windowAt(w);
  const int ch = win != nullptr ? win->line[line].channel.load() : readEnum(IST_calc_feedChannel, 2 * w + line);
  const uint8_t gate = scpi_isRealTrigSource(ch) ? readState<uint8_t>(IST_calc_gateNumber, 2 * w + line, nox_U8, 0) : 0;
  return answerText(out, scpi_getFeedExpr(readEnum(IST_calc_measMode, 2 * w + line), gate > 4 ? 0 : gate));
}

HapCode calc_phold_clear(const Nox_IntAlignStruct* sfx, Is_Handle*) {
  const int w = windowOf(sfx);
  window* win = windowAt(w);
  if (win == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  int concerned[2] = {win->line[0].channel.load(), -1};
  if (win->function.load() > 7) concerned[1] = win->line[1].channel.load();
  HapCode result = hap_OK;
  for (int ch : concerned) {
    Channel* c = channelAt(ch);
    if (c == nullptr) continue;
    const sensor* s = c->sensorRecord;
    const int32_t type = s != nullptr ? static_cast<int32_t>(s->type.load()) : SENSOR_NONE;
    if (s == nullptr || s->kind.load() != SENSOR_KIND_EEPROM || (type != SENSOR_PELLIN && type != SENSOR_QUIGGLE)) {
      result = HAP_HARDWARE_MISSING;
      continue;
    }
    if (c->measMode.load() != PEAK_MODE || scpi_isRealTrigSource(ch)) {
      result = HAP_SETTINGS_CONFLICT;
      continue;
    }
    c->dataValidChange(0);
    scpi_sendEventToChannelAndWait(c, TRIG_SETTINGS_EVENT);
  }
  return result;
}
