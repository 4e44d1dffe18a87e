// CALibration[1|2]: zero and calibration of a channel's sensor, automatic zeroing and calibration
// of self-calibrating sensors, the reference cal factor and the reference-calibrator procedure.
//
// The work is the channel task's (its zero-and-calibration event); the handlers check the suffix
// and the sensor and hand it over. Only the query form of CALibration:ALL waits for the result,
// on the channel's zero-and-calibration completion, bounded like every zero or calibration wait.
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "platform/events.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/measure_bodies.h"
#include "src/scpi/set_apply.h"

namespace {

// Zero-and-calibration command words of the channel's event.
constexpr int32_t kZero = 0, kNormalZero = 1, kCalibrate = 2, kZeroThenCalibrate = 4;

int ticksOf(int milliseconds) {
  const long long ticks = static_cast<long long>(milliseconds) * sysClkRateGet() / 1000;
  return ticks < 1 ? 1 : static_cast<int>(ticks);
}

// The suffix check: channel index 0 or 1 within the meter's channel count, with a channel built.
Channel* channelFor(const Nox_IntAlignStruct* sfx, uint8_t channelCount, int* index) {
  const int ch = static_cast<int>(sfx->suffix[0]) - 1;
  *index = ch;
  if (ch < 0 || ch >= channelCount) return nullptr;
  if (ch != 0 && ch != 1) {
    handle_assert_error("(chan == 0) || (chan == 1)", "src/scpi/calibrate_ceng", __LINE__);
    return nullptr;
  }
  return channels[ch];
}

const sensor* sensorOf(const Channel* c) { return c->sensorRecord; }
bool noSensor(const Channel* c) { return sensorOf(c) == nullptr || sensorOf(c)->kind.load() == SENSOR_KIND_NONE; }
bool eepromOfType(const Channel* c, sensor_type_t t) {
  return !noSensor(c) && sensorOf(c)->kind.load() == SENSOR_KIND_EEPROM && sensorOf(c)->type.load() == t;
}
bool selfCalibrating(const Channel* c) { return eepromOfType(c, SENSOR_QUIGGLE); }
bool normalZeroSensor(const Channel* c) { return eepromOfType(c, SENSOR_PELLIN) || eepromOfType(c, SENSOR_QUIGGLE); }
// A W-series sensor calibrated from its EEPROM (third detection word 0).
bool eepromCalibrated(const Channel* c) {
  return !noSensor(c) && sensorOf(c)->kind.load() == SENSOR_KIND_EEPROM && sensorOf(c)->variant == 0;
}
bool anyBufferedExternalTrigger() {
  for (Channel* k : channels)
    if (k != nullptr && k->bufferedMode.load() != 0) return true;
  return false;
}

void drainDone(Channel* c) {
  while (semTake(c->zeroCalDoneSem, NO_WAIT) == OK) {
  }
}

// Marks the request pending with its kind, or withdraws both; *OPC? tests them together under the
// task lock, as the channel task clears them when the request ends.
void markRequest(Channel* c, bool pending, bool zero, bool cal) {
  taskLock();
  scpi_operationPending(c->channel, pending ? 1 : 0);
  c->zeroRequested = zero ? 1 : 0;
  c->calRequested = cal ? 1 : 0;
  taskUnlock();
}

// Hands command `word` (a zero when `zero`, a calibration when `cal`) to the channel task and
// returns at once; *OPC and *WAI wait for its end.
HapCode request(Channel* c, int32_t word, bool zero, bool cal) {
  if (scpi_measurementsHeld()) return HAP_SETTINGS_CONFLICT;   // the channels stay stopped
  markRequest(c, true, zero, cal);
  drainDone(c);
  c->zeroCalCommand = word;
  const int tid = c->taskId.load();
  if (tid == 0 || eventSend(tid, ZERO_AND_CAL_EVENT) != OK) {
    markRequest(c, false, false, false);
    return hap_systemError;
  }
  return hap_OK;
}

// A request still running ends first, so that its completion cannot answer the next one.
bool awaitRunningRequest(Channel* c) {
  if (scpi_isOperationPending(c->channel) == 0) return true;
  const int64_t deadline = static_cast<int64_t>(tickGet()) + ticksOf(scpi_zeroCalTimeoutMs.load());
  while (scpi_isOperationPending(c->channel) != 0) {
    if (static_cast<int64_t>(tickGet()) > deadline) return false;
    taskDelay(1);
  }
  // The completion follows the pending mark's clearing at once.
  semTake(c->zeroCalDoneSem, ticksOf(100));
  return true;
}

void reportText(HapCode code, const char* text) {
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, code, "%s", text);
}

}  // namespace

HapCode cal_all(const Nox_IntAlignStruct* sfx, uint8_t channelCount) {
  int ch = 0;
  Channel* c = channelFor(sfx, channelCount, &ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (noSensor(c)) return HAP_HARDWARE_MISSING;
  return request(c, kZeroThenCalibrate, true, true);
}

HapCode call_all_q(const Nox_IntAlignStruct* sfx, uint16_t* out, uint8_t channelCount) {
  int ch = 0;
  Channel* c = channelFor(sfx, channelCount, &ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (noSensor(c)) return HAP_HARDWARE_MISSING;
  if (!awaitRunningRequest(c)) {
    reportText(hap_systemError, "CALibration:ALL?: the zero or calibration running did not end");
    return HAP_DUMMY_HAPPENING;
  }
  c->zeroFailed = 0;
  c->calFailed = 0;
  const HapCode sent = request(c, kZeroThenCalibrate, true, true);
  if (sent != hap_OK) return sent;
  if (semTake(c->zeroCalDoneSem, ticksOf(scpi_zeroCalTimeoutMs.load())) != OK) {
    corvid1_printf(1, "call_all_q: zero/calibration did not end\n");
    reportText(hap_systemError, "CALibration:ALL?: zero/calibration did not end");
    return HAP_DUMMY_HAPPENING;
  }
  *out = (c->zeroFailed != 0 || c->calFailed != 0) ? 1 : 0;
  return hap_OK;
}

HapCode cal_auto(const Nox_IntAlignStruct* sfx, int32_t value, uint8_t channelCount) {
  int ch = 0;
  Channel* c = channelFor(sfx, channelCount, &ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (noSensor(c)) return HAP_HARDWARE_MISSING;
  if (selfCalibrating(c) && !anyBufferedExternalTrigger()) {
    if (value == 1) {
      corvid1_printf(2, "Setting Auto Cal on\n");
      writeBool(IST_cal_auto, ch, true);
      return hap_OK;
    }
    if (value == 0) {
      corvid1_printf(2, "Setting Auto Cal off\n");
      writeBool(IST_cal_auto, ch, false);
      return hap_OK;
    }
    return request(c, kCalibrate, false, true);
  }
  if (value == 1) return selfCalibrating(c) ? HAP_SETTINGS_CONFLICT : HAP_HARDWARE_MISSING;
  if (value == 0) return hap_OK;
  return request(c, kCalibrate, false, true);
}

HapCode cal_auto_q(const Nox_IntAlignStruct* sfx, uint8_t* out, uint8_t channelCount) {
  int ch = 0;
  Channel* c = channelFor(sfx, channelCount, &ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = selfCalibrating(c) && readBool(IST_cal_auto, ch) ? 1 : 0;
  return hap_OK;
}

HapCode cal_zero(const Nox_IntAlignStruct* sfx, int32_t value, uint8_t channelCount) {
  int ch = 0;
  Channel* c = channelFor(sfx, channelCount, &ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (noSensor(c)) return HAP_HARDWARE_MISSING;
  if (selfCalibrating(c)) {
    if (value == 1 || value == 0) {
      if (value == 1 && readState<uint16_t>(IST_trig_count, ch, nox_U16, 1) > 1) return HAP_SETTINGS_CONFLICT;
      writeBool(IST_zero_auto, ch, value == 1);
      scpi_sendEventToChannelAndWait(c, MODE_EVENT);
      return hap_OK;
    }
    return request(c, kZero, true, false);
  }
  if (value == 1) return HAP_HARDWARE_MISSING;
  if (value == 0) return hap_OK;
  return request(c, kZero, true, false);
}

HapCode cal_zero_q(const Nox_IntAlignStruct* sfx, uint8_t* out, uint8_t channelCount) {
  int ch = 0;
  Channel* c = channelFor(sfx, channelCount, &ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = selfCalibrating(c) && readBool(IST_zero_auto, ch) ? 1 : 0;
  return hap_OK;
}

HapCode cal_zero_norm(const Nox_IntAlignStruct* sfx, int32_t value, uint8_t channelCount) {
  int ch = 0;
  Channel* c = channelFor(sfx, channelCount, &ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (value == 1) return hap_illegalParmValue;
  if (!noSensor(c) && !normalZeroSensor(c)) return HAP_HARDWARE_MISSING;
  if (value == 0) return hap_OK;
  if (noSensor(c)) return HAP_HARDWARE_MISSING;
  if (c->measMode.load() != PEAK_MODE) return HAP_SETTINGS_CONFLICT;
  return request(c, kNormalZero, true, false);
}

HapCode cal_zero_norm_q(const Nox_IntAlignStruct* sfx, uint8_t* out, uint8_t channelCount) {
  int ch = 0;
  if (channelFor(sfx, channelCount, &ch) == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = 0;
  return hap_OK;
}

HapCode cal_rcf(const Nox_IntAlignStruct* sfx, Is_Handle* is, uint8_t channelCount) {
  int ch = 0;
  Channel* c = channelFor(sfx, channelCount, &ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (eepromCalibrated(c)) {
    const double one = 1.0;
    if (is != nullptr) is->lockedSet(is, IST_cal_rcf, &one, ch, nox_F64);
    return HAP_HARDWARE_MISSING;
  }
  return hap_OK;
}

namespace {
HapCode rcfQuery(const Nox_IntAlignStruct* sfx, double* out, double current, uint8_t channelCount, HapCode refused) {
  int ch = 0;
  Channel* c = channelFor(sfx, channelCount, &ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = current;
  if (eepromCalibrated(c)) return refused;
  return hap_OK;
}
}  // namespace

HapCode cal_rcf_q(const Nox_IntAlignStruct* sfx, double* out, double current, uint8_t channelCount) {
  return rcfQuery(sfx, out, current, channelCount, HAP_HARDWARE_MISSING);
}

HapCode cal_rcf_fp_q(const Nox_IntAlignStruct* sfx, double* out, double current, uint8_t channelCount) {
  return rcfQuery(sfx, out, current, channelCount, HAP_DUMMY_HAPPENING);
}

HapCode cal_rcal(const Nox_IntAlignStruct* sfx, uint8_t state) {
  const int suffix = sfx->suffix[0];
  if (suffix != 1 && suffix != 2) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  scpi_cal_rcal(state);
  return hap_OK;
}
