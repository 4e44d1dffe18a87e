// SENSe handlers of the sensor connection road: detector function (sensor mode) and automatic
// power ranging.
//
#include <cstdio>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/trigger.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/feed_expr.h"
#include "src/scpi/set_apply.h"
#include "src/scpi/state_access.h"

namespace {

int channelIndex(const Nox_IntAlignStruct* sfx) { return static_cast<int>(sfx->suffix[0]) - 1; }

Channel* channelAt(int ch) {
  if (ch < 0 || ch > 1) return nullptr;
  return channels[ch];
}

// The channel check of the SENSe handlers; `logged` prints the refusal.
Channel* checkChannel(int ch, bool logged) {
  Channel* c = channelAt(ch);
  if (c == nullptr && logged) corvid1_printf(2, "INVALID channel number!!!! Channel num: %i\n", ch);
  return c;
}

const sensor* sensorOf(const Channel* c) { return c->sensorRecord; }
bool hasSensor(const Channel* c) { return sensorOf(c) != nullptr && sensorOf(c)->kind != SENSOR_KIND_NONE; }
bool isFamily(const Channel* c, sensor_type_t t) {
  return hasSensor(c) && sensorOf(c)->kind == SENSOR_KIND_EEPROM && sensorOf(c)->type == t;
}

using scpi_state::get;
using scpi_state::set;

void sendAndWait(Channel* c, uint32_t bits) { scpi_sendEventToChannelAndWait(c, bits); }

bool realTriggerSource(int ch) {
  const int32_t s = trigger_getTriggerSource(ch);
  return s == 0 || s == 1 || s == 2 || s == 6;
}


}  // namespace

HapCode sense_sensorMode_c(int32_t mode, Is_Handle* is, const Nox_IntAlignStruct* sfx) {
  const int ch = channelIndex(sfx);
  corvid1_printf(2, "Sensor Mode C: chan_num: %i, otherChan: %i", ch, (ch + 1) % 2);
  Channel* c = channelAt(ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (!hasSensor(c)) return HAP_HARDWARE_MISSING;
  if (mode == PEAK_MODE && !isFamily(c, SENSOR_PELLIN) && !isFamily(c, SENSOR_QUIGGLE)) return HAP_SETTINGS_CONFLICT;
  if (get<int32_t>(is, IST_sense_speed, ch, nox_ENUM, 0) != 0) return HAP_SETTINGS_CONFLICT;
  if (get<int32_t>(is, IST_sense_sensorMode, ch, nox_ENUM, 0) == mode) return hap_OK;
  HapCode status = hap_OK;
  if (mode == AVERAGE_MODE) {
    if (realTriggerSource(ch)) trigger_acquisitionModeChange(ch, 2);
    scpi_videoAvgState(ch, false);
    scpi_traceState(ch, false);
    // Feeds of this channel that take a peak-path result go back to the plain average.
    for (int w = 0; w < 4; ++w)
      for (int f = 0; f < 2; ++f) {
        if (get<int32_t>(is, IST_calc_feedChannel, 2 * w + f, nox_ENUM, 0) != ch) continue;
        if (get<int32_t>(is, IST_calc_measMode, 2 * w + f, nox_ENUM, 0) == 0) continue;
        const Nox_IntAlignStruct feed{{static_cast<uint16_t>(w + 1), static_cast<uint16_t>(f + 1), 0, 0}};
        status = calc_feed_c(is, &feed, scpi_getFeedExpr(0, 0));
      }
    for (int d = 0; d < 2; ++d)
      if (displayPort_frameChannel(d) == ch) displayPort_removeTraceWindow(d);
  } else {
    set<uint8_t>(is, IST_sense_corr_dcycle_state, ch, nox_BOOLEAN, 0);
    status = sense_corr_dcycle_state_c(is, get<int32_t>(is, IST_sense_speed, ch, nox_ENUM, 0), mode, sfx);
  }
  set<int32_t>(is, IST_sense_sensorMode, ch, nox_ENUM, mode);
  if (isFamily(c, SENSOR_PELLIN)) set<int32_t>(is, IST_sense_lastPellinMode, ch, nox_ENUM, mode);
  displayPort_infoWindowUpdate(IST_sense_sensorMode);
  displayPort_infoWindowUpdate(IST_calc_measMode);
  sendAndWait(c, MODE_EVENT);
  return status;
}

HapCode sense_sensorMode_q(int32_t* out, const Nox_IntAlignStruct* sfx, int32_t mode) {
  const Channel* c = channelAt(channelIndex(sfx));
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  // While a new sensor is set up the stored mode is the connection's marker, which no mode
  // answers (the reply could not be formed): the mode the channel measures in does.
  *out = mode == AVERAGE_MODE || mode == PEAK_MODE ? mode : c->measMode.load();
  return hap_OK;
}

HapCode sense_pow_ac_range_auto_c(const Nox_IntAlignStruct* sfx, Is_Handle* is, int32_t value) {
  const int ch = channelIndex(sfx);
  Channel* c = checkChannel(ch, false);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (isFamily(c, SENSOR_QUIGGLE)) return HAP_HARDWARE_MISSING;
  if (isFamily(c, SENSOR_PELLIN) && c->measMode.load() == PEAK_MODE && trigger_getTriggerSource(ch) != 5)
    return HAP_SETTINGS_CONFLICT;
  switch (value) {
    case 1: set<int32_t>(is, IST_range_setting, ch, nox_ENUM, 0); break;
    case 0: {
      const sensor* s = sensorOf(c);
      if (!hasSensor(c) || s->kind != SENSOR_KIND_EEPROM || (s->type == SENSOR_TOLVIK && s->variant == 1))
        return HAP_HARDWARE_MISSING;
      set<int32_t>(is, IST_range_setting, ch, nox_ENUM, static_cast<int32_t>(s->sensorRange));
      break;
    }
    case 2: break;
    default: return hap_illegalParmValue;
  }
  sendAndWait(c, RANGE_EVENT);
  displayPort_infoWindowUpdate(IST_range_setting);
  return hap_OK;
}

HapCode sense_pow_ac_range_auto_q(const Nox_IntAlignStruct* sfx, int32_t setting, uint8_t* out) {
  if (checkChannel(channelIndex(sfx), true) == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = setting == 0 ? 1 : 0;
  return hap_OK;
}
