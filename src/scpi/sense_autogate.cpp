// [SENSe[1|2]]:SWEep[1..4]:AUTO and its two reference levels (automatic gate placement on the
// first pulse of the trace, once or after every capture), and [SENSe[1|2]]:BUFFer (readings per
// external trigger into the fast buffer, and their measurement type).
#include <cmath>
#include <cstring>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "src/hardware/motherboard/MotherboardTriggerControl.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/mp.h"
#include "src/meas/trigger.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/feed_expr.h"
#include "src/scpi/fpanel_peak.h"
#include "src/scpi/respbuf.h"
#include "src/scpi/set_apply.h"
#include "src/scpi/state_access.h"

namespace {

constexpr int32_t kExternal = 2, kFreeRun = 2;

int channelIndex(const Nox_IntAlignStruct* sfx) { return static_cast<int>(sfx->suffix[0]) - 1; }
int gateIndex(const Nox_IntAlignStruct* sfx) { return static_cast<int>(sfx->suffix[1]) - 1; }

Channel* channelAt(int ch) { return ch == 0 || ch == 1 ? channels[ch] : nullptr; }
Channel* checkChannel(int ch) {
  Channel* c = channelAt(ch);
  if (c == nullptr) corvid1_printf(2, "INVALID channel number!!!! Channel num: %i\n", ch);
  return c;
}

bool hasSensor(Channel* c) { return c->sensorRecord != nullptr && c->sensorRecord->kind.load() != SENSOR_KIND_NONE; }
bool isFamily(Channel* c, sensor_type_t t) {
  return hasSensor(c) && c->sensorRecord->kind.load() == SENSOR_KIND_EEPROM && c->sensorRecord->type.load() == t;
}
bool peakCapable(Channel* c) { return isFamily(c, SENSOR_PELLIN) || isFamily(c, SENSOR_QUIGGLE); }
bool onPeakPath(Channel* c) { return c->measMode.load() == PEAK_MODE; }
bool freeRun(int ch) { return trigger_getAcquisitionMode(ch) == kFreeRun; }
bool triggeringSource(int32_t s) { return s == 0 || s == 1 || s == 2 || s == 6; }

void reportText(HapCode code, const char* text) {
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, code, "%s", text);
}

// The checks the automatic-gating command and query share: a code, or hap_OK with `act` false
// when the channel is not on the peak path by its sensor mode or has no triggering source.
HapCode autoGatingChecks(int ch, bool* act) {
  *act = false;
  const int32_t source = ch == 0 || ch == 1 ? trigger_getTriggerSource(ch) : 5;
  Channel* c = channelAt(ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (!peakCapable(c)) return HAP_HARDWARE_MISSING;
  if (!onPeakPath(c) || freeRun(ch)) return HAP_SETTINGS_CONFLICT;
  *act = fpanel_isSensorOnPeakPath(ch) && triggeringSource(source);
  return hap_OK;
}

HapCode peakRefChecks(int ch) {
  Channel* c = channelAt(ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (!peakCapable(c)) return HAP_HARDWARE_MISSING;
  if (!onPeakPath(c) || freeRun(ch)) return HAP_SETTINGS_CONFLICT;
  return hap_OK;
}

using scpi_state::get;
using scpi_state::set;

}  // namespace

HapCode sense_autoGating_c(int32_t mode, const Nox_IntAlignStruct* sfx, Is_Handle*) {
  const int ch = channelIndex(sfx), gate = gateIndex(sfx);
  bool act = false;
  const HapCode code = autoGatingChecks(ch, &act);
  if (code != hap_OK || !act) return code;
  Channel* c = channels[ch];
  switch (mode) {
    case 0:
    case 1:
      fpanel_perpetualGatingSetGates(ch, gate, static_cast<uint8_t>(mode));
      c->channel_togglePerpetualGating(static_cast<uint8_t>(mode), static_cast<short>(gate));
      return hap_OK;
    case 2:
      if (c->channel_autoGateOnce(static_cast<short>(gate)) != 0) {
        reportText(HAP_SETTINGS_CONFLICT, "Auto Once failed");
        return HAP_DUMMY_HAPPENING;
      }
      return hap_OK;
    default:
      return hap_OK;
  }
}

HapCode sense_autoGating_q(uint8_t* out, const Nox_IntAlignStruct* sfx, Is_Handle*) {
  const int ch = channelIndex(sfx), gate = gateIndex(sfx);
  *out = 0;
  bool act = false;
  const HapCode code = autoGatingChecks(ch, &act);
  if (code != hap_OK || !act) return code;
  const Is_IdStruct* state = fpanel_perpetualGateState(ch, gate);
  if (state != nullptr) *out = static_cast<uint8_t>(readEnum(state, 0) & 0xFF);
  return hap_OK;
}

HapCode sense_autoGatingRef_c(double level, const Nox_IntAlignStruct* sfx, Is_Handle*) {
  const int ch = channelIndex(sfx), gate = gateIndex(sfx);
  const int ref = static_cast<int>(sfx->suffix[2]);
  const HapCode code = peakRefChecks(ch);
  if (code != hap_OK) return code;
  if (level < 0.0) {
    reportText(hap_argOutOfRange, "lower limit exceeded; no change");
    return HAP_DUMMY_HAPPENING;
  }
  if (10.0 * level != std::trunc(10.0 * level)) {
    reportText(hap_argOutOfRange, "number of decimal points exceeded; no change");
    return HAP_DUMMY_HAPPENING;
  }
  if (ref != 1 && ref != 2) return hap_OK;
  const int element = ch * 4 + gate;
  const Is_IdStruct* own = ref == 1 ? IST_marker1_ref : IST_marker2_ref;
  const Is_IdStruct* other = ref == 1 ? IST_marker2_ref : IST_marker1_ref;
  if (level >= 100.0 || level + get<double>(istateHandle, other, element, nox_F64, 0.0) >= 100.0) {
    reportText(hap_argOutOfRange, "upper limit exceeded; no change");
    return HAP_DUMMY_HAPPENING;
  }
  set<double>(istateHandle, own, element, nox_F64, level);
  return hap_OK;
}

HapCode sense_autoGatingRef_q(double* out, const Nox_IntAlignStruct* sfx, Is_Handle*) {
  const int ch = channelIndex(sfx), gate = gateIndex(sfx);
  const int ref = static_cast<int>(sfx->suffix[2]);
  const HapCode code = peakRefChecks(ch);
  if (code != hap_OK) return code;
  *out = get<double>(istateHandle, ref == 2 ? IST_marker2_ref : IST_marker1_ref, ch * 4 + gate, nox_F64, 0.0);
  return hap_OK;
}

HapCode sense_buff_count_c(int32_t, const Nox_IntAlignStruct* sfx, Is_Handle* is) {
  const int ch = channelIndex(sfx);
  Channel* c = checkChannel(ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const int32_t applied = c->bufferCount;
  HapCode refusal = hap_OK;
  if (!hasSensor(c)) {
    refusal = HAP_HARDWARE_MISSING;
  } else if (freeRun(ch) || trigger_getTriggerSource(ch) != kExternal) {
    reportText(HAP_SETTINGS_CONFLICT, "Invalid acquisition mode.");
    refusal = HAP_DUMMY_HAPPENING;
  } else if (c->sweepStep != 0) {
    reportText(HAP_SETTINGS_CONFLICT, "Frequency sweep enabled.Buffer count overridden.");
    refusal = HAP_DUMMY_HAPPENING;
  }
  if (refusal != hap_OK) {
    set<int32_t>(is, IST_sense_buff_count, ch, nox_I32, applied);
    return refusal;
  }
  if (MotherboardTriggerControl* t = c->measPath != nullptr ? c->measPath->trigCtrl : nullptr) {
    if (isFamily(c, SENSOR_QUIGGLE)) {
      t->enableChopSync(0);
      t->enablePeakCwExtTrigSync(onPeakPath(c) ? 0 : 1);
    } else {
      t->enableChopSync(1);
    }
  }
  const int32_t count = get<int32_t>(is, IST_sense_buff_count, ch, nox_I32, 1);
  c->bufferCount = count;
  c->dataValidChange(0);
  if (count == 0) {
    c->perpetualGateActive = c->perpetualGateFlag;
  } else {
    c->perpetualGateFlag = c->perpetualGateActive;
    c->perpetualGateActive = 0;
  }
  scpi_leaveTraceDisplay(is);
  displayPort_softKeyRefresh(IST_trac_stat);
  set<uint8_t>(is, IST_trac_stat, ch, nox_BOOLEAN, 0);
  scpi_sendEventToChannelAndWait(c, MODE_EVENT);
  // As the acquisition-mode changes do: the setting, then the trigger machine.
  set<uint8_t>(is, IST_init_continuous, ch, nox_BOOLEAN, 0);
  InitContinuous(ch, 0);
  return hap_OK;
}

HapCode sense_buff_count_q(int32_t* out, const Nox_IntAlignStruct* sfx, Is_Handle* is) {
  const int ch = channelIndex(sfx);
  Channel* c = checkChannel(ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (!hasSensor(c)) return HAP_HARDWARE_MISSING;
  *out = get<int32_t>(is, IST_sense_buff_count, ch, nox_I32, 1);
  return hap_OK;
}

HapCode sense_buff_measType_c(const Nox_IntAlignStruct* sfx, Is_Handle* is, const char* text) {
  const int ch = channelIndex(sfx);
  Channel* c = checkChannel(ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (!hasSensor(c)) return HAP_HARDWARE_MISSING;
  if (freeRun(ch) || trigger_getTriggerSource(ch) != kExternal || !onPeakPath(c)) {
    reportText(HAP_SETTINGS_CONFLICT, "Invalid acquisition mode.");
    return HAP_DUMMY_HAPPENING;
  }
  int32_t type = 0;
  const HapCode code = scpi_measTypeExpr(text != nullptr ? text : "", &type);
  if (code == hap_OK) set<int32_t>(is, IST_sense_buff_measType, ch, nox_ENUM, type);
  return code;
}

HapCode sense_buff_measType_q(const Nox_IntAlignStruct* sfx, Is_Handle* is, Nox_Block* blk) {
  const int ch = channelIndex(sfx);
  Channel* c = checkChannel(ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (!hasSensor(c)) return HAP_HARDWARE_MISSING;
  const char* word = scpi_getMeasTypeExpr(get<int32_t>(is, IST_sense_buff_measType, ch, nox_ENUM, 0));
  const size_t n = std::strlen(word);
  if (n >= sizeof scpi_resp_str) return hap_tooMuchData;
  std::memcpy(scpi_resp_str, word, n + 1);
  blk->length = static_cast<uint32_t>(n);
  blk->data = reinterpret_cast<const uint8_t*>(scpi_resp_str);
  return hap_OK;
}
