// The diagnostic variables of a channel (DIAGnostic<n>:SETVar) and the channel dumps: settings,
// run state and the connected sensor's name.
//
// The variables act straight on the channel, sensor and sensor-control records (5, 17 and 18 on
// the instrument state) and notify nobody: the channel takes a change at its next use of the
// field. Suffixes other than 1 and 2, and a channel that does not exist, are refused; a channel
// without a sensor refuses the sensor variables; the read-only variables and numbers outside 0 to
// 18 are illegal values. Doubles become integers by truncation toward zero, saturated at the
// field's limits, and floats by rounding. The dump texts are built in buffers of the calling
// connection task, which the reply formatter reads after the handler has returned.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "src/meas/channel.h"
#include "src/meas/mp.h"
#include "src/meas/sensor.h"
#include "src/meas/sensorControl.h"
#include "src/meas/trigger.h"

namespace {

constexpr int kVariables = 19;

thread_local char settingsText[1024];
thread_local char statesText[512];
thread_local char sensorText[96];

HapCode channelOf(const Nox_IntAlignStruct* sfx, Channel** out, int32_t* index = nullptr) {
  const unsigned suffix = sfx != nullptr ? sfx->suffix[0] : 1;
  if (suffix < 1 || suffix > 2 || channels[suffix - 1] == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = channels[suffix - 1];
  if (index != nullptr) *index = static_cast<int32_t>(suffix - 1);
  return hap_OK;
}

// The channel's sensor, or null when none is connected.
sensor* sensorOf(Channel* c) {
  sensor* s = c->sensorRecord;
  return s != nullptr && s->kind.load() != SENSOR_KIND_NONE ? s : nullptr;
}

bool isWSeries(const sensor* s) { return s != nullptr && s->kind.load() == SENSOR_KIND_EEPROM; }
bool isType(const sensor* s, sensor_type_t type) { return isWSeries(s) && s->type.load() == type; }

// Truncation toward zero, saturated at the limits of T (NaN gives 0).
template <typename T>
T truncated(double value) {
  if (std::isnan(value)) return 0;
  const double t = std::trunc(value);
  if (t <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (t >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(t);
}

// A 1.31 fraction as its real value; -2^31 reads as the smallest value above -1.
double q31(uint32_t word) {
  int32_t v = static_cast<int32_t>(word);
  if (v == std::numeric_limits<int32_t>::min()) v = -std::numeric_limits<int32_t>::max();
  return static_cast<double>(v) / 2147483648.0;
}

// Variables 14 to 16: the temperature the corrections use, then the temperature and its input.
float* controlFloat(sensor* s, int32_t number) {
  SensorControl* c = s->control;
  if (c == nullptr) return nullptr;
  return number == 14 ? &c->thermVolts : number == 15 ? &c->tempDegrees : &c->tempOverride;
}

bool readOnly(int32_t number) { return number == 3 || number == 4 || (number >= 9 && number <= 12); }
bool needsSensor(int32_t number) { return number == 1 || number == 2 || (number >= 6 && number <= 16); }

const char* sensorName(sensor_type_t type) {
  static const char* const kNames[] = {"A", "B", "D", "H", "X", "Vesk", "Dorvin", "Pellin", "Quiggle", "Tolvik"};
  return type >= 0 && type < 10 ? kNames[type] : "ERROR";
}

const char* triggerState(int32_t state) { return state == 0 ? "IDLE" : state == 1 ? "SINGLE_SHOT" : "CONTINUOUS"; }

void answer(Nox_Block* response, const char* text, int length) {
  if (length < 0) length = 0;
  *response = Nox_Block{static_cast<uint32_t>(length), reinterpret_cast<const uint8_t*>(text)};
}

}  // namespace

HapCode diag_setvar(const Nox_IntAlignStruct* sfx, int32_t number, double value, Is_Handle* is) {
  Channel* c = nullptr;
  int32_t element = 0;
  if (const HapCode h = channelOf(sfx, &c, &element); h != hap_OK) return h;
  if (number < 0 || number >= kVariables || readOnly(number)) return hap_illegalParmValue;
  sensor* s = sensorOf(c);
  if (needsSensor(number) && s == nullptr) return HAP_HARDWARE_MISSING;
  switch (number) {
    case 0:
      c->averageResult = value;
      return hap_OK;
    case 1:
      s->rangeGainRatio64 = truncated<int32_t>(value);
      return hap_OK;
    case 2:
      // The field is read as unsigned: -1 is stored as 0xFFFFFFFF.
      s->cwGainLower = static_cast<uint32_t>(truncated<int64_t>(value));
      return hap_OK;
    case 5: {
      if (is == nullptr) return hap_fail;
      const int32_t v = truncated<int32_t>(value);
      return is->set(is, IST_raw_adc, &v, element, nox_I32);
    }
    case 6:
      s->sensorRange = truncated<int32_t>(value) == 0 ? RANGE_LOWER : RANGE_UPPER;
      return hap_OK;
    case 7:
      s->zeroLower = truncated<int32_t>(value);
      return hap_OK;
    case 8:
      s->zeroUpper = truncated<int32_t>(value);
      return hap_OK;
    case 13: {
      // Shifted by 9 bits, saturated where the shift would leave 64 bits.
      const int64_t v = truncated<int64_t>(value);
      constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() >> 9;
      const int64_t clamped = v > kLimit ? kLimit : v < -kLimit ? -kLimit : v;
      s->zeroLevelDetector = nox_int64FromS64(clamped * 512);
      return hap_OK;
    }
    case 14:
    case 15:
    case 16: {
      float* f = controlFloat(s, number);
      if (f == nullptr) return HAP_HARDWARE_MISSING;
      *f = static_cast<float>(value);
      return hap_OK;
    }
    case 17: {
      if (is == nullptr) return hap_fail;
      const float v = static_cast<float>(value);
      return is->set(is, IST_quigglePathGain, &v, element, nox_F32);
    }
    case 18: {
      if (is == nullptr) return hap_fail;
      const uint16_t v = truncated<uint16_t>(value);
      return is->set(is, IST_diag_TC_threshold, &v, 0, nox_U16);
    }
    default:
      return hap_illegalParmValue;
  }
}

HapCode diag_setvar_q(const Nox_IntAlignStruct* sfx, int32_t number, double* out, int32_t rawAdc, float pathGain,
                      uint16_t tcThreshold) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  if (number < 0 || number >= kVariables) return hap_illegalParmValue;
  sensor* s = sensorOf(c);
  const MeasPath* path = c->measPath;
  if (number == 1 && (s == nullptr || (isWSeries(s) && (s->eepromFormat == 4 || s->eepromFormat == 5)))) {
    // The board gain constant, also without a sensor.
    if (path == nullptr) return HAP_HARDWARE_MISSING;
    *out = path->invGainRatio;
    return hap_OK;
  }
  if (needsSensor(number) && s == nullptr) return HAP_HARDWARE_MISSING;
  if ((number == 3 || number == 4 || (number >= 9 && number <= 12)) && !isType(s, SENSOR_PELLIN))
    return HAP_HARDWARE_MISSING;
  switch (number) {
    case 0:
      *out = c->averageResult;
      return hap_OK;
    case 1:
      if (isWSeries(s)) {
        if (path == nullptr) return HAP_HARDWARE_MISSING;
        *out = path->cwCalFactor;
      } else {
        *out = s->rangeGainRatio64;
      }
      return hap_OK;
    case 2:
      *out = s->cwGainLower;
      return hap_OK;
    case 3:
    case 4:
      *out = s->pellinDacOffset[number - 3];
      return hap_OK;
    case 5:
      *out = rawAdc;
      return hap_OK;
    case 6:
      if (isType(s, SENSOR_QUIGGLE)) return HAP_HARDWARE_MISSING;
      *out = s->sensorRange == RANGE_UPPER ? 1.0 : 0.0;
      return hap_OK;
    case 7:
      *out = s->zeroLower;
      return hap_OK;
    case 8:
      *out = s->zeroUpper;
      return hap_OK;
    case 9:
    case 10:
    case 11:
    case 12:
      *out = q31(s->peakZero[number - 9]);
      return hap_OK;
    case 13:
      *out = static_cast<double>(nox_int64ToS64(s->zeroLevelDetector));
      return hap_OK;
    case 14:
    case 15:
    case 16: {
      const float* f = controlFloat(s, number);
      if (f == nullptr) return HAP_HARDWARE_MISSING;
      *out = *f;
      return hap_OK;
    }
    case 17:
      *out = pathGain;
      return hap_OK;
    default:   // 18
      *out = tcThreshold;
      return hap_OK;
  }
}

void settings(const Nox_IntAlignStruct* sfx, Nox_Block* response, double calFactor, double rcf, int32_t measFreq,
              double confFrequency, int32_t units, uint8_t continuous, int32_t trigSource, uint16_t resolution,
              int32_t delayAuto) {
  const bool first = sfx == nullptr || sfx->suffix[0] == 1;
  const int n = std::snprintf(
      settingsText, sizeof settingsText,
      "%18sCHANNEL %s ***...\n"
      "%18scal_factor        = %.3f\n"
      "%18scal_rcf           = %.3f\n"
      "%18smeas_freq         = %d\n"
      "%18sconf_frequency    = %e\n"
      "%18smeas_units        = %s\n"
      "%18sinit_continuous   = %s\n"
      "%18strig_source       = %s\n"
      "%18strig_delay_auto   = %s\n"
      "%18swindow resolution = %d\n",
      "", first ? "0" : "1", "", calFactor, "", rcf, "", static_cast<int>(measFreq), "", confFrequency, "",
      units == 0 ? "watts" : "dBm", "", continuous == 0 ? "OFF" : "ON", "", trigSource == 0 ? "BUS" : "IMMEDIATE", "",
      delayAuto == 0 ? "OFF" : "ON", "", static_cast<int>(resolution));
  answer(response, settingsText, n < int(sizeof settingsText) ? n : int(sizeof settingsText) - 1);
}

HapCode states(const Nox_IntAlignStruct* sfx, Nox_Block* response) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  const bool first = sfx == nullptr || sfx->suffix[0] == 1;
  const sensor* s = sensorOf(c);
  const char* position = "N/A";
  if (s != nullptr) position = s->position == POS_FRONT ? "FRONT" : s->position == POS_REAR ? "REAR" : "Error (or BOTH)";
  const int32_t state = c->trig != nullptr ? c->trig->trigger_state.load() : 0;
  const int32_t next = c->trig != nullptr ? c->trig->trigger_next_state.load() : 0;
  const int n = std::snprintf(statesText, sizeof statesText,
                              "CHANNEL %s ***...\nMODE:               %s\nWAITING:            %s\n"
                              "TRIGGER STATE:      %s\nTRIGGER NEXT STATE: %s\nSENSOR:             %s\n"
                              "SENSOR POSITION:    %s",
                              first ? "1" : "2", c->initiationMode.load() == INITIATION_CONTINUOUS ? "CONTINUOUS" : "WAIT",
                              "NO", triggerState(state), triggerState(next),
                              s != nullptr ? sensorName(s->type.load()) : "No Sensor", position);
  answer(response, statesText, n < int(sizeof statesText) ? n : int(sizeof statesText) - 1);
  return hap_OK;
}

HapCode det_sensor_type_c(const Nox_IntAlignStruct* sfx, Nox_Block* response) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  static const char* const kTypes[] = {"A-type", "B-type", "D-type", "H-type", "X-type (ET)",
                                       "Vesk",   "Dorvin", "Pellin", "Quiggle", "Tolvik"};
  const MeasPath* path = c->measPath;
  const sensor* s = sensorOf(c);
  int n;
  if (path != nullptr && path->frontDetect.kind != SENSOR_KIND_NONE && path->rearDetect.kind != SENSOR_KIND_NONE) {
    n = std::snprintf(sensorText, sizeof sensorText, "ERROR: sensors on front & rear");
  } else if (s == nullptr) {
    n = std::snprintf(sensorText, sizeof sensorText, "No sensor (front or rear)");
  } else {
    const sensor_type_t type = s->type.load();
    n = std::snprintf(sensorText, sizeof sensorText, "%s sensor on %s connector",
                      type >= 0 && type < 10 ? kTypes[type] : "Unknown", s->position == POS_FRONT ? "front" : "rear");
  }
  answer(response, sensorText, n < int(sizeof sensorText) ? n : int(sizeof sensorText) - 1);
  return hap_OK;
}
