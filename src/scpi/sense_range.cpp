// [SENSe[1|2]]: the fixed power range of a W-series sensor, the sensor temperature of a
// Quiggle-family sensor and the V2P table of an analog A-type sensor. The range and V2P commands
// change what the channel task measures, so they hand it the change and wait for it.
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/numeric/math64.h"
#include "framework/semeval/fcode.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/sensorControl.h"
#include "src/meas/trigger.h"
#include "src/meas/v2p_xlate.h"
#include "src/scpi/channel_events.h"

namespace {

// The second entries of the analog tables, whose ratio rescales the analog gain (the V2P scale
// word) when the table changes.
int64_t secondEntry(const V2P_table_u32& table) { return table[0][1]; }

Channel* channelOf(const Nox_IntAlignStruct* sfx) {
  const int ch = static_cast<int>(sfx->suffix[0]) - 1;
  return ch == 0 || ch == 1 ? channels[ch] : nullptr;
}
Channel* checkChannel(const Nox_IntAlignStruct* sfx, bool logged) {
  Channel* c = channelOf(sfx);
  if (c == nullptr && logged)
    corvid1_printf(2, "INVALID channel number!!!! Channel num: %i\n", static_cast<int>(sfx->suffix[0]) - 1);
  return c;
}

sensor* sensorOf(Channel* c) { return c->sensorRecord; }
bool hasSensor(Channel* c) { return sensorOf(c) != nullptr && sensorOf(c)->kind.load() != SENSOR_KIND_NONE; }
bool isEeprom(Channel* c) { return hasSensor(c) && sensorOf(c)->kind.load() == SENSOR_KIND_EEPROM; }
bool isType(Channel* c, sensor_type_t t) { return isEeprom(c) && sensorOf(c)->type.load() == t; }
bool oddTolvik(Channel* c) { return isType(c, SENSOR_TOLVIK) && sensorOf(c)->variant == 1; }
// A W-series sensor with two ranges of its own.
bool rangeCapable(Channel* c) { return isEeprom(c) && !isType(c, SENSOR_QUIGGLE) && !oddTolvik(c); }

void reportText(HapCode code, const char* text) {
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, code, "%s", text);
}

}  // namespace

HapCode sense_pow_ac_range_c(Is_Handle* is, uint16_t range, const Nox_IntAlignStruct* sfx) {
  Channel* c = checkChannel(sfx, true);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const int ch = c->channel;
  if (!rangeCapable(c)) return HAP_HARDWARE_MISSING;
  if (range != 0 && range != 1) {
    handle_assert_error("0", "src/scpi/sense_range", __LINE__);
    return hap_illegalParmValue;
  }
  const bool pellinNormal = isType(c, SENSOR_PELLIN) && trigger_getAcquisitionMode(ch) != 2 &&
                            c->measMode.load() == PEAK_MODE;
  if (pellinNormal) {
    const int32_t alternate = range;
    is->lockedSet(is, IST_alternate_range_setting, &alternate, ch, nox_ENUM);
  }
  const int32_t setting = range == 0 ? 1 : 2;
  is->lockedSet(is, IST_range_setting, &setting, ch, nox_ENUM);
  scpi_sendEventToChannelAndWait(c, RANGE_EVENT);
  displayPort_infoWindowUpdate(IST_range_setting);
  return hap_OK;
}

HapCode sense_pow_ac_range_q(uint16_t* out, Se_DataType kind, int32_t, uint16_t rangeMin, uint16_t rangeMax,
                             const Nox_IntAlignStruct* sfx) {
  Channel* c = checkChannel(sfx, true);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (!isEeprom(c)) return HAP_HARDWARE_MISSING;
  if (kind == se_dtMin) {
    *out = rangeMin;
    return hap_OK;
  }
  if (kind == se_dtMax) {
    *out = rangeMax;
    return hap_OK;
  }
  switch (sensorOf(c)->sensorRange) {
    case RANGE_LOWER: *out = 0; return hap_OK;
    case RANGE_UPPER: *out = 1; return hap_OK;
    default:
      handle_assert_error("0", "src/scpi/sense_range", __LINE__);
      return HAP_HARDWARE_MISSING;
  }
}

HapCode fcod_sense_temp_q(const Nox_IntAlignStruct* sfx, float* out) {
  Channel* c = checkChannel(sfx, false);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (!isType(c, SENSOR_QUIGGLE) || sensorOf(c)->control == nullptr) return HAP_HARDWARE_MISSING;
  SensorControl* control = sensorOf(c)->control;
  corvid1_printf(2, "Temp: %f\n", static_cast<double>(control->tempDegrees));
  control->readTemperature();
  *out = control->tempDegrees;
  return hap_OK;
}

HapCode sens_v2p_c(const Nox_IntAlignStruct* sfx, Is_Handle* is, int32_t selection) {
  Channel* c = channelOf(sfx);
  if (c == nullptr || !hasSensor(c)) {
    reportText(HAP_HARDWARE_MISSING, "No sensor fitted");
    return HAP_DUMMY_HAPPENING;
  }
  const int ch = c->channel;
  sensor* s = sensorOf(c);
  if (isType(c, SENSOR_TOLVIK) && s->identity.revisionMinor != '2' && s->identity.revisionMinor != '3') {
    is->lockedSet(is, IST_sense_v2p_override, &selection, ch, nox_ENUM);
    return hap_OK;
  }
  if (s->kind.load() != SENSOR_KIND_ANALOG || s->type.load() != SENSOR_T330X_A) {
    reportText(HAP_HARDWARE_MISSING, " Sensor is not an A-Type");
    return HAP_DUMMY_HAPPENING;
  }
  const bool wasContinuous = c->initiationMode.load() == INITIATION_CONTINUOUS;
  if (wasContinuous) scpi_sendEventToChannelAndWait(c, TRIGGERED_MODE_EVENT);
  bool changed = false;
  auto rescale = [s](int64_t numerator, int64_t denominator) {
    Nox_Int64 gain = ultoint64(s->cwGainLower);
    Nox_Int64 num = ltoint64(static_cast<int32_t>(numerator));
    Nox_Int64 product = mpy64(&gain, &num);
    Nox_Int64 den = ltoint64(static_cast<int32_t>(denominator));
    s->cwGainLower = static_cast<uint32_t>(nox_int64ToS64(div64(&product, &den)));
  };
  if (selection == 0 && s->analogV2P == &D_type_V2P) {
    rescale(secondEntry(D_type_V2P), secondEntry(A_type_V2P));
    s->analogV2P = &A_type_V2P;
    changed = true;
  } else if (selection != 0 && s->analogV2P == &A_type_V2P) {
    rescale(secondEntry(A_type_V2P), secondEntry(D_type_V2P));
    s->analogV2P = &D_type_V2P;
    changed = true;
  }
  if (wasContinuous) scpi_sendEventToChannelAndWait(c, CONTINUOUS_MODE_EVENT);
  if (changed) is->lockedSet(is, IST_sense_v2p_override, &selection, ch, nox_ENUM);
  return hap_OK;
}

HapCode sens_v2p_q(int32_t* out, int32_t selection) {
  *out = selection;
  return hap_OK;
}
