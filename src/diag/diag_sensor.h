// Shared by the correction-table and DSP diagnostics: the channel of a header suffix, the sensor
// families they tell apart, the numbers of a parameter list and the big-endian table blocks.
#pragma once
#include <cstdint>

#include "framework/happenings.h"
#include "framework/semeval/fcode.h"
#include "src/meas/channel.h"
#include "src/meas/sensor.h"

namespace diag_sensor {

// The channel the first suffix names (1 or 2): HAP_HEADER_SUFFIX_OUT_OF_RANGE for another
// suffix, HAP_HARDWARE_MISSING for a channel that does not exist.
inline HapCode channelOf(const Nox_IntAlignStruct* sfx, Channel** out) {
  const unsigned suffix = sfx != nullptr ? sfx->suffix[0] : 1;
  *out = nullptr;
  if (suffix < 1 || suffix > 2) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = channels[suffix - 1];
  return *out != nullptr ? hap_OK : HAP_HARDWARE_MISSING;
}

// The channel's sensor record when a sensor is fitted, else null.
inline sensor* fitted(Channel* c) {
  if (c == nullptr) return nullptr;
  sensor* s = c->sensorRecord;
  return s != nullptr && s->kind.load() != SENSOR_KIND_NONE ? s : nullptr;
}
inline bool wseries(const sensor* s) { return s != nullptr && s->kind.load() == SENSOR_KIND_EEPROM; }
inline bool ofType(const sensor* s, sensor_type_t t) { return wseries(s) && s->type.load() == t; }
// The subfamily byte is the EEPROM table format: 4 the sensors with V2P images, 5 the second group.
inline bool subfamily(const sensor* s, uint8_t f) { return wseries(s) && s->eepromFormat == f; }

// The active V2P image of a Pellin sensor (the record's image selector: CW or peak).
inline Format4_V2P_table& activeImage(sensor* s) { return s->tables.pellin[s->mode == PEAK_MODE ? 1 : 0]; }

// Parameter n (0-based) of a list as a number; false when it is absent or not a number.
bool numberAt(const Se_Fop* fop, unsigned n, double* out);
// The parameters given: the parser hands every position of the form, those left out as
// defaults, so the count ends after the last one given.
inline unsigned parameterCount(const Se_Fop* fop) {
  unsigned n = fop != nullptr && fop->parms != nullptr ? fop->count : 0;
  while (n > 0 && (fop->parms[n - 1] == nullptr || fop->parms[n - 1]->kind == se_dtDef)) --n;
  return n;
}

// A table reply: `count` elements of `size` bytes (2 or 4) at `data`, sent big-endian when the
// reply is formed (diag_formBlockBE16 / diag_formBlockBE32).
inline void tableBlock(Nox_Block* blk, const void* data, uint32_t count, int size) {
  if (blk != nullptr) *blk = {count * uint32_t(size), static_cast<const uint8_t*>(data)};
}

}  // namespace diag_sensor
