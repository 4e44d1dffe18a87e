// The diagnostics that act on the channels: the sensor event, forcing the internal range
// calibrator's routing, disabling the auto-zero switch correction and the zero-averaging
// exponents. The flags and exponents are plain stores the channel tasks read at their next zero
// or routing decision. DIAGnostic takes any suffix: channels are 1 and 2; 0 or a larger suffix
// is refused, and a channel or sensor record that does not exist answers hardware missing.
#include "generated/wrappers/wrappers_handlers.h"
#include "src/meas/channel.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/rangeCalCoord.h"
#include "src/meas/sensor.h"
#include "src/scpi/channel_events.h"

namespace {

// The channel the first suffix names, or the code that refuses it.
HapCode channelOf(const Nox_IntAlignStruct* sfx, Channel** out) {
  const unsigned suffix = sfx != nullptr ? sfx->suffix[0] : 1;
  if (suffix < 1 || suffix > 2) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = channels[suffix - 1];
  return *out != nullptr ? hap_OK : HAP_HARDWARE_MISSING;
}

// The exponent the selector picks in the channel's sensor record: 2 the first, any other the
// second. Null without a sensor.
uint8_t* zeroShiftOf(Channel* c, int32_t selector) {
  sensor* s = c->sensorRecord;
  if (s == nullptr || s->kind.load() == SENSOR_KIND_NONE) return nullptr;
  return &s->zeroShift[selector == 2 ? 0 : 1];
}

RangeCALCoord* rangeCalibrator() { return cwStuff != nullptr ? cwStuff->rangeCalCoord : nullptr; }

}  // namespace

// The value is already in IST_diag_sensor_detect; each channel handles the sensor event in
// turn, A then B, within the channel layer's bounded handshake.
HapCode diag_sens_det_enable_c(uint8_t) {
  if (channelA != nullptr) scpi_sendEventToChannelAndWait(channelA, SENSOR_EVENT);
  if (channelB != nullptr) scpi_sendEventToChannelAndWait(channelB, SENSOR_EVENT);
  return hap_OK;
}

// The forced channel is written before the routing is chosen again (without the settle wait).
HapCode forceRangeCalibrator_c(const Nox_IntAlignStruct* sfx) {
  RangeCALCoord* r = rangeCalibrator();
  if (r == nullptr) return HAP_HARDWARE_MISSING;
  r->setForcedChannel(sfx != nullptr && sfx->suffix[0] == 1 ? 1 : 2);
  r->determineRangeCalConnect(false);
  return hap_OK;
}

// The routing chosen: 0 none, 1 channel A, 2 channel B, 3 both.
HapCode forceRangeCalibrator_q(uint32_t* out) {
  RangeCALCoord* r = rangeCalibrator();
  if (r == nullptr) return HAP_HARDWARE_MISSING;
  *out = static_cast<uint32_t>(r->connectState.load());
  return hap_OK;
}

HapCode auto_zero_switch_disabled_c(const Nox_IntAlignStruct* sfx, uint8_t value) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  c->autoZeroSwitchDisabled = value;
  return hap_OK;
}

HapCode auto_zero_switch_disabled_q(const Nox_IntAlignStruct* sfx, uint8_t* out) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  *out = c->autoZeroSwitchDisabled;
  return hap_OK;
}

// The exponent is stored as given: the zero routines average 2 to its power readings.
HapCode diagZeroAverShift_c(const Nox_IntAlignStruct* sfx, int32_t selector, uint8_t exponent) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  uint8_t* shift = zeroShiftOf(c, selector);
  if (shift == nullptr) return HAP_HARDWARE_MISSING;
  *shift = exponent;
  return hap_OK;
}

HapCode diagZeroAverShift_q(const Nox_IntAlignStruct* sfx, int32_t selector, uint8_t* out) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  const uint8_t* shift = zeroShiftOf(c, selector);
  if (shift == nullptr) return HAP_HARDWARE_MISSING;
  *out = *shift;
  return hap_OK;
}
