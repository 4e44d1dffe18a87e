// INITiate, TRIGger and ABORt: starting, continuing, triggering and aborting measurements, the
// per-channel trigger source and count; and the settings of the one hardware trigger both
// channels share (level, automatic level, delay, holdoff, hysteresis, slope, trigger output).
//
// The shared settings are taken through the first trigger sequence only. The evaluator has
// stored the new value before a handler runs, so every refusal writes the last accepted value
// back from the trigger objects, whose saved copies hold what was accepted.
#include <cstring>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "platform/ticks.h"
#include "src/hardware/motherboard/MotherboardTriggerControl.h"
#include "src/meas/channel.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/mp.h"
#include "src/meas/sensor.h"
#include "src/meas/trigger.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/measure_bodies.h"
#include "src/scpi/scpi_utils.h"
#include "src/scpi/set_apply.h"
#include "src/scpi/trigger_handlers.h"

// SCPI handlers that first turn a header suffix into a channel index 0 or 1 and refuse a bad one
// before acting. INITiate and ABORt go straight to the channel, carrying a partner on the same
// hardware trigger along where needed. A shared setting passes the suffix and master check, is
// saved in both trigger objects, has the affected data invalidated, and is then announced by an
// event to the master channel. That order matters, because the event makes the channel read what
// was saved. Queries mostly choose among values handed to them and write the output only on
// success.
std::atomic<int> scpi_levelOnceTimeoutTicks{9000};

namespace {

// A value of measMode beside the named AVERAGE_MODE and PEAK_MODE; trig_source_bp_c tests for it.
constexpr int32_t kFastBufferMode = 2;

// Null for an index other than 0 or 1, and for a channel that does not exist, so callers test the
// result instead of the index.
Channel* channelOf(int ch) { return ch == 0 || ch == 1 ? channels[ch] : nullptr; }
trigger* triggerOf(int ch) {
  Channel* c = channelOf(ch);
  return c != nullptr ? c->trig : nullptr;
}
bool hasSensor(int ch) {
  const Channel* c = channelOf(ch);
  return c != nullptr && c->sensorRecord != nullptr && c->sensorRecord->kind.load() != SENSOR_KIND_NONE;
}
// The type counts only when the sensor record is of the EEPROM kind; with another kind, or no
// record, the answer is false whatever the type field holds.
bool isFamily(int ch, sensor_type_t type) {
  const Channel* c = channelOf(ch);
  return c != nullptr && c->sensorRecord != nullptr && c->sensorRecord->kind.load() == SENSOR_KIND_EEPROM &&
         c->sensorRecord->type.load() == type;
}
// Sources that occupy the one hardware trigger. Values 7 and 8 are accepted elsewhere as sources
// but are not among them, so a channel on those does not take part in the shared settings.
bool isReal(int32_t source) { return source == 0 || source == 1 || source == 2 || source == 6; }
// The real sources without 2. Source 2 is the one for which several shared settings are refused.
bool isInternal(int32_t value) { return value == 0 || value == 1 || value == 6; }
bool average(int ch) {
  const Channel* c = channelOf(ch);
  return c != nullptr && c->measMode.load() == AVERAGE_MODE;
}

// Channel from header slot `slot` (1-based suffix), -1 outside 1 and 2.
int channelFromSlot(const Nox_IntAlignStruct* sfx, int slot) {
  // A null suffix gives -1 as well, so callers refuse it just like a suffix of 3.
  if (sfx == nullptr) return -1;
  const int s = sfx->suffix[slot];
  return s == 1 || s == 2 ? s - 1 : -1;
}

// The text is passed as an argument of "%s", so a percent sign in it is not taken as a format.
// Callers report here and then return hap_OK or HAP_DUMMY_HAPPENING, not the reported code.
void reportText(HapCode code, const char* text) {
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, code, "%s", text);
}

void invalidate(int ch) {
  Channel* c = channelOf(ch);
  if (c != nullptr) c->dataValidChange(0);
}
// Callers store the new settings and invalidate old data before this call, since the event has the
// channel take up what is stored at that moment.
void sendTriggerSettings(int ch) {
  Channel* c = channelOf(ch);
  if (c != nullptr) scpi_sendEventToChannelAndWait(c, TRIG_SETTINGS_EVENT);
}

// ---- the shared trigger ----

void restore(int ch, const Is_IdStruct* p) {
  trigger* t = triggerOf(ch);
  if (t != nullptr) t->restoreTrigSettingIST(t, p);
}

// Suffix and master checks of a shared setting; a refusal has restored the parameter.
HapCode sharedCheck(const Nox_IntAlignStruct* sfx, const Is_IdStruct* p, int* master, int32_t* source) {
  const int own = channelFromSlot(sfx, 0);
  if (own != 0) {
    // The value is put back for the channel that was addressed: suffix 2 gives own 1 and restores
    // through channel 1's trigger, while suffix 5 gives -1 and falls back to channel 0.
    restore(own < 0 ? 0 : own, p);
    return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  }
  // The master and source outputs are used by the handlers only after hap_OK.
  const HapCode r = scpi_trigSettingsCheckForMasterTrig(master, source);
  if (r != hap_OK) restore(0, p);
  return r;
}

// Both trigger objects get the value, so it does not matter which channel is master, and a later
// restore finds the same accepted value in either. T is deduced from both arguments, so the value
// must have exactly the field's type; trig_output_c therefore passes a bool.
template <typename T>
void saveBoth(T trigger::*field, T value) {
  for (int ch = 0; ch < 2; ++ch) {
    trigger* t = triggerOf(ch);
    if (t != nullptr) t->*field = value;
  }
}

// Invalidates the data of every channel on a real source and makes the master re-read its
// trigger settings; with `both`, the other channel too when both were on real sources.
void applyToChannels(int master, bool both) {
  int counted = 0;
  for (int ch = 0; ch < 2; ++ch) {
    if (!isReal(trigger_getTriggerSource(ch))) continue;
    invalidate(ch);
    ++counted;
  }
  sendTriggerSettings(master);
  // With sources 0 and 2 both channels count and the second event goes out; with 0 and 7 only one
  // counts and the master alone is told. The index 1 - master relies on master being 0 or 1.
  if (both && counted == 2) sendTriggerSettings(1 - master);
}

// Picks the answer of a query from its first parameter. A missing parameter is treated as the
// default form, which yields the current value: with limits 1 and 50 and a current 4, MIN gives 1,
// MAX gives 50 and no parameter gives 4.
double byForm(const Se_Fop* fop, double current, double minimum, double maximum) {
  const Scpi_ParmValue* p = fop != nullptr && fop->count >= 1 && fop->parms != nullptr ? fop->parms[0] : nullptr;
  const uint32_t kind = p != nullptr ? p->kind : se_dtDef;
  if (kind == se_dtMin) return minimum;
  if (kind == se_dtMax) return maximum;
  return current;
}

}  // namespace

// Turns the 0-based channel into a 1-based suffix and enters through init_cont_c, so the rule that
// coupled channels initiate together holds for internal callers too.
HapCode scpi_initContinuous(int channel, bool state) {
  const Nox_IntAlignStruct s{{static_cast<uint16_t>(channel + 1), 0, 0, 0}};
  return init_cont_c(&s, state ? 1 : 0);
}

// ---- ABORt and INITiate ----

HapCode abor_c(const Nox_IntAlignStruct* sfx) {
  const int ch = channelFromSlot(sfx, 0);
  if (ch < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  scpi_abort(ch);
  return hap_OK;
}

HapCode init_imm_c(const Nox_IntAlignStruct* sfx, uint8_t channelCount) {
  const int ch = sfx != nullptr ? sfx->suffix[0] - 1 : -1;
  // A suffix beyond the channel count is refused: with one channel, suffix 2 gives index 1, which
  // is not below 1. The last test keeps the index within the two channels even if the count is
  // larger.
  if (ch < 0 || ch >= channelCount || ch > 1) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  return InitImm(ch);
}

HapCode init_imm_seq_c(const Nox_IntAlignStruct* sfx, uint8_t channelCount) {
  // The channel is named by the second suffix here, so it is moved to the first slot for
  // init_imm_c; a null suffix becomes 0 and is refused there.
  const Nox_IntAlignStruct s{{sfx != nullptr ? sfx->suffix[1] : uint16_t(0), 0, 0, 0}};
  return init_imm_c(&s, channelCount);
}

HapCode init_imm_all_c(const Nox_IntAlignStruct*) {
  // Both channels are tried before anything is reported, so a refusal on the first does not keep
  // the second from starting. The command itself succeeds, and each refusal is reported with its
  // channel's name.
  const HapCode a = InitImm(0);
  const HapCode b = InitImm(1);
  if (a != hap_OK) reportText(HAP_INIT_IGNORED, "channel A");
  if (b != hap_OK) reportText(HAP_INIT_IGNORED, "channel B");
  return hap_OK;
}

HapCode init_cont_c(const Nox_IntAlignStruct* sfx, uint8_t value) {
  const int ch = channelFromSlot(sfx, 0);
  if (ch < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  // The addressed channel goes first; if it refuses, the partner's stored state and operation stay
  // untouched.
  HapCode r = InitContinuous(ch, value);
  if (r != hap_OK) return r;
  const int other = (ch + 1) % 2;
  // Channels that share the hardware trigger initiate together.
  if (isReal(trigger_getTriggerSource(ch)) && isReal(trigger_getTriggerSource(other))) {
    // The command stored the value only for the addressed channel, so the partner's state is
    // written here before it is applied, keeping the two in agreement.
    scpi_setIstateBool(IST_init_continuous, value, other);
    r = InitContinuous(other, value);
  }
  return r;
}

HapCode init_cont_seq_c(const Nox_IntAlignStruct* sfx, uint8_t value) {
  const int ch = channelFromSlot(sfx, 1);
  if (ch < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  // The evaluator's store went to the element of the first suffix, so the channel named by the
  // second one has to be stored explicitly before init_cont_c applies it.
  scpi_setIstateBool(IST_init_continuous, value, ch);
  const Nox_IntAlignStruct s{{static_cast<uint16_t>(ch + 1), 0, 0, 0}};
  return init_cont_c(&s, value);
}

HapCode init_cont_all_c(const Nox_IntAlignStruct*, uint8_t value) {
  if (value > 1) return hap_illegalParmValue;
  scpi_setIstateBool(IST_init_continuous, value, 0);
  HapCode r = InitContinuous(0, value);
  // If channel 0 refuses, channel 1 is neither stored nor changed.
  if (r != hap_OK) return r;
  scpi_setIstateBool(IST_init_continuous, value, 1);
  return InitContinuous(1, value);
}

HapCode init_cont_q(const Nox_IntAlignStruct* sfx, uint8_t value, uint8_t* out) {
  if (channelFromSlot(sfx, 0) < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = value != 0 ? 1 : 0;
  return hap_OK;
}

// The wrapper's value is the element of the first suffix; the SEQuence suffix names the channel.
HapCode init_cont_seq_q(const Nox_IntAlignStruct* sfx, uint8_t, uint8_t* out) {
  const int ch = channelFromSlot(sfx, 1);
  if (ch < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = readBool(IST_init_continuous, ch) ? 1 : 0;
  return hap_OK;
}

// Answers 1 only when both channels initiate continuously; a mixed state reads as 0.
HapCode init_cont_all_q(const Nox_IntAlignStruct*, uint8_t* out) {
  *out = readBool(IST_init_continuous, 0) && readBool(IST_init_continuous, 1) ? 1 : 0;
  return hap_OK;
}

// ---- TRIGger of one channel ----

HapCode trig_immediate(const Nox_IntAlignStruct* sfx) {
  const int ch = channelFromSlot(sfx, 0);
  if (ch < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  return TrigImm(ch);
}

HapCode trig_delay_auto_c(const Nox_IntAlignStruct* sfx) {
  const int ch = channelFromSlot(sfx, 0);
  if (ch < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  invalidate(ch);
  return hap_OK;
}

HapCode trig_delay_auto_q(const Nox_IntAlignStruct* sfx, uint8_t* out, int32_t value) {
  if (channelFromSlot(sfx, 0) < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = value != 0 ? 1 : 0;
  return hap_OK;
}

HapCode trig_count_c(Is_Handle*, uint16_t count, const Nox_IntAlignStruct* sfx, int32_t speed) {
  const int ch = channelFromSlot(sfx, 0);
  if (ch < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  // Counts above 1 need speed 2: a count of 4 at speed 1 is a conflict, while a count of 1 is
  // accepted at any speed. No restore is needed on refusal, because the real count is written only
  // near the end.
  if (count != 1 && speed != 2) return HAP_SETTINGS_CONFLICT;
  // The scratch parameter has no limits of its own: the count's are applied here.
  if (count < readState<uint16_t>(IST_trig_count_min, 0, nox_U16, 1) ||
      count > readState<uint16_t>(IST_trig_count_max, 0, nox_U16, 50))
    return hap_argOutOfRange;
  // The previous count must be read before the new one is stored, since the auto-zero handling
  // depends on the change between them.
  const uint16_t old = readState<uint16_t>(IST_trig_count, ch, nox_U16, 1);
  Channel* c = channelOf(ch);
  // Auto zero is saved and switched off only on leaving count 1, and brought back only on
  // returning to it. Going 1, 4, 8, 1: the first step saves it, the step from 4 to 8 enters
  // neither branch and so does not overwrite the saved value with the switched-off one, and the
  // last step restores it.
  if (count >= 2 && old == 1) {
    const bool zeroAuto = c != nullptr ? c->cachedAutoZero != 0 : readBool(IST_zero_auto, ch);
    scpi_setIstateBool(IST_fastModeSave_zero_auto, zeroAuto ? 1 : 0, ch);
    // The channel's cached copy and the stored state are changed together, here and on the way
    // back, because the cached copy is the one preferred when auto zero is saved.
    if (c != nullptr) c->cachedAutoZero = 0;
    scpi_setIstateBool(IST_zero_auto, 0, ch);
  } else if (count == 1 && old >= 2) {
    const bool saved = readBool(IST_fastModeSave_zero_auto, ch);
    if (c != nullptr) c->cachedAutoZero = saved ? 1 : 0;
    scpi_setIstateBool(IST_zero_auto, saved ? 1 : 0, ch);
  }
  scpi_setIstateUInt16(IST_trig_count, count, ch);
  invalidate(ch);
  sendTriggerSettings(ch);
  return hap_OK;
}

// The limits and the current value pass through byForm as doubles, which hold any 16-bit integer
// exactly, so the cast back loses nothing.
HapCode trig_count_q(uint16_t* out, const Se_Fop* fop, uint16_t minimum, uint16_t maximum, uint16_t current,
                     const Nox_IntAlignStruct* sfx) {
  if (channelFromSlot(sfx, 0) < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = static_cast<uint16_t>(byForm(fop, current, minimum, maximum));
  return hap_OK;
}

// Runs the refusals that depend on sensors and measurement modes of both channels, then leaves the
// actual change to trig_source_c with the same suffix.
HapCode trig_source_bp_c(const Nox_IntAlignStruct* sfx, int32_t value) {
  const int ch = channelFromSlot(sfx, 0);
  if (ch < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  // The 1-based suffix modulo 2 is the other channel's 0-based index: suffix 1 gives 1, suffix 2
  // gives 0.
  const int other = sfx->suffix[0] % 2;
  const int32_t current = readEnum(IST_trig_source, ch);
  const int32_t mode[2] = {readEnum(IST_sense_sensorMode, 0), readEnum(IST_sense_sensorMode, 1)};
  const int32_t otherSource = readEnum(IST_trig_source, other);
  if (mode[ch] == 0 && isInternal(value)) return HAP_SETTINGS_CONFLICT;
  // The measurement paths differ when the sensor modes differ, or when both modes are 0 and just
  // one of the sensors is a SENSOR_QUIGGLE.
  const bool pathsDiffer = mode[0] != mode[1] ||
                           (mode[0] == 0 && isFamily(0, SENSOR_QUIGGLE) != isFamily(1, SENSOR_QUIGGLE));
  // Channels on different paths cannot both use the one hardware trigger. With modes 0 and 1 and
  // the other channel on source 2, a request for 2 is refused but one for 7 gets past this test.
  if (pathsDiffer && isReal(otherSource) && isReal(value)) return HAP_SETTINGS_CONFLICT;
  Channel* c = channelOf(ch);
  if (isFamily(ch, SENSOR_PELLIN) && mode[ch] == 0 && c != nullptr && c->measMode.load() == kFastBufferMode) {
    reportText(HAP_SETTINGS_CONFLICT, "CW external trigger in FAST mode is not supported by S6020 sensor.");
    return HAP_DUMMY_HAPPENING;
  }
  // A source tied to channel 0 needs a sensor there, unless this channel is already on source 0.
  // Without that sensor, changing from 2 to 7 is refused as missing hardware. The next test is the
  // counterpart for channel 1.
  if ((value == 0 || value == 6 || value == 7) && !hasSensor(0) && current != 0) return HAP_HARDWARE_MISSING;
  if ((value == 1 || value == 8) && !hasSensor(1) && current != 1) return HAP_HARDWARE_MISSING;
  // Placed after the refusals above, so that a source refused by them leaves the display's range
  // flag as it was.
  if (isFamily(ch, SENSOR_PELLIN) && trigger_getAcquisitionMode(ch) == 2 && c != nullptr &&
      c->measMode.load() == PEAK_MODE)
    displayPort_setInputSettingsRangeFlag(ch, readEnum(IST_range_setting, ch) == 1 ? 1 : 0);
  return trig_source_c(sfx, value);
}

HapCode trig_source_q(const Nox_IntAlignStruct* sfx, int32_t* out, int32_t source) {
  if (channelFromSlot(sfx, 0) < 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = source;
  return hap_OK;
}

// ---- the shared trigger settings ----

HapCode trig_level_c(Is_Handle*, double level, int32_t levelAuto, const Nox_IntAlignStruct* sfx) {
  int master = 0;
  int32_t source = 0;
  HapCode r = sharedCheck(sfx, IST_trig_level, &master, &source);
  if (r != hap_OK) return r;
  if (source == 2) {
    restore(0, IST_trig_level);
    return HAP_SETTINGS_CONFLICT;
  }
  // The level is saved before the automatic level is dealt with, because that branch returns
  // through trig_level_auto_c, whose event must already find the new level.
  saveBoth(&trigger::savedLevel, level);
  if (levelAuto != 0) {
    // Setting a level by hand ends the automatic level. The handler called next saves the 0,
    // invalidates the data and sends the event, so nothing of that is repeated here.
    scpi_setIstateEnum(IST_trig_level_auto, 0, 0);
    return trig_level_auto_c(sfx, 0);
  }
  for (int ch = 0; ch < 2; ++ch)
    if (isReal(trigger_getTriggerSource(ch))) invalidate(ch);
  sendTriggerSettings(master);
  return hap_OK;
}

HapCode trig_level_auto_c(const Nox_IntAlignStruct* sfx, int32_t state) {
  int master = 0;
  int32_t source = 0;
  HapCode r = sharedCheck(sfx, IST_trig_level_auto, &master, &source);
  if (r != hap_OK) return r;
  if (source == 2) {
    restore(0, IST_trig_level_auto);
    return HAP_SETTINGS_CONFLICT;
  }
  saveBoth(&trigger::savedLevelAuto, state);
  for (int ch = 0; ch < 2; ++ch)
    if (isReal(trigger_getTriggerSource(ch))) invalidate(ch);
  Channel* m = channelOf(master);
  // These fields are cleared before the event is sent. Clearing autoLevelDone afterwards could
  // wipe out a level already found and leave the wait below running to its limit.
  if (m != nullptr) {
    m->autoLevelValue = CHANNEL_INVALID_LEVEL;
    m->holdDataFresh = 0;
    m->autoLevelDone = 0;
  }
  sendTriggerSettings(master);
  if (state != 2 || m == nullptr) return hap_OK;
  // ONCE: until the channel has found a level or a device clear released the waiters, bounded.
  for (int waited = 0; m->autoLevelDone.load() == 0; waited += 10) {
    // The done flag is tested before the limit, so a level found during the last delay still
    // counts. With 9000 ticks and steps of 10 this makes at most 900 delays.
    if (waited >= scpi_levelOnceTimeoutTicks.load()) {
      reportText(hap_systemError, "automatic trigger level not found");
      return HAP_DUMMY_HAPPENING;
    }
    taskDelay(10);
  }
  return hap_OK;
}

HapCode trig_delay_c(Is_Handle*, double delay, const Nox_IntAlignStruct* sfx) {
  int master = 0;
  int32_t source = 0;
  HapCode r = sharedCheck(sfx, IST_trig_delay, &master, &source);
  if (r != hap_OK) return r;
  // Source 2 is refused only while the master's sensor mode is 0; in another mode the delay is
  // accepted. Holdoff follows the same rule, whereas level and hysteresis are refused on source 2
  // in any mode.
  if (source == 2 && readEnum(IST_sense_sensorMode, master) == 0) {
    restore(0, IST_trig_delay);
    return HAP_SETTINGS_CONFLICT;
  }
  saveBoth(&trigger::savedDelay, delay);
  // A delay is announced to both channels when both are on real sources; holdoff and hysteresis
  // are announced to the master alone.
  applyToChannels(master, true);
  return hap_OK;
}

HapCode trig_holdoff_c(Is_Handle*, double holdoff, const Nox_IntAlignStruct* sfx) {
  int master = 0;
  int32_t source = 0;
  HapCode r = sharedCheck(sfx, IST_trig_holdoff, &master, &source);
  if (r != hap_OK) return r;
  if (source == 2 && readEnum(IST_sense_sensorMode, master) == 0) {
    restore(0, IST_trig_holdoff);
    return HAP_SETTINGS_CONFLICT;
  }
  saveBoth(&trigger::savedHoldoff, holdoff);
  applyToChannels(master, false);
  return hap_OK;
}

HapCode trig_hysteresis_c(Is_Handle*, double hysteresis, const Nox_IntAlignStruct* sfx) {
  int master = 0;
  int32_t source = 0;
  HapCode r = sharedCheck(sfx, IST_trig_hysteresis, &master, &source);
  if (r != hap_OK) return r;
  if (source == 2) {
    restore(0, IST_trig_hysteresis);
    return HAP_SETTINGS_CONFLICT;
  }
  saveBoth(&trigger::savedHysteresis, hysteresis);
  applyToChannels(master, false);
  return hap_OK;
}

HapCode trig_slope_c(const Nox_IntAlignStruct* sfx, int32_t slope) {
  int master = 0;
  int32_t source = 0;
  HapCode r = sharedCheck(sfx, IST_trig_slope, &master, &source);
  if (r != hap_OK) return r;
  // Only suffix 1 passes sharedCheck, so the addressed channel is always 0 from here on.
  const int own = 0;
  bool buffered[2] = {false, false};
  for (int ch : {own, 1 - own}) {
    Channel* c = channelOf(ch);
    trigger* t = triggerOf(ch);
    if (c == nullptr || t == nullptr) continue;
    // Remembered before it is cleared below, so that buffered operation can be resumed once the
    // edge has been changed; a channel that is skipped stays false.
    buffered[ch] = c->bufferedMode.load() != 0;
    // Saved ahead of the mode test, so a channel outside average mode keeps the new slope too,
    // though its edge is not set directly here.
    t->savedSlope = slope;
    if (c->measMode.load() != AVERAGE_MODE) continue;
    // Buffered operation is off and the measurement word cleared while the edge changes. It comes
    // back only after the external trigger reset that follows the loop.
    c->bufferedMode = 0;
    c->cwMeasWord = 0;
    if (c->measPath != nullptr && c->measPath->trigCtrl != nullptr)
      c->measPath->trigCtrl->setEdge(static_cast<UINT8>(slope != 0 ? 1 : 0));
  }
  if (average(own) && cwStuff != nullptr) cwStuff->resetExtTrig();
  for (int ch = 0; ch < 2; ++ch) {
    Channel* c = channelOf(ch);
    if (c != nullptr && buffered[ch]) c->bufferedMode = 1;
  }
  Channel* c = channelOf(own);
  // In peak mode the slope reaches the channels through the settings event instead of the direct
  // edge setting used for average mode.
  if (c != nullptr && c->measMode.load() == PEAK_MODE) {
    bool nonMaster = false;
    for (int ch = 0; ch < 2; ++ch) {
      if (!isReal(trigger_getTriggerSource(ch))) continue;
      invalidate(ch);
      if (ch != master) nonMaster = true;
    }
    sendTriggerSettings(master);
    // The other channel gets its own event only if it is on a real source itself.
    if (nonMaster) sendTriggerSettings(1 - master);
  }
  return hap_OK;
}

HapCode trig_output_c(uint8_t state) {
  int master = 0;
  int32_t source = 0;
  // This command has no suffix, so it calls the master check directly and restores through channel
  // 0 on refusal.
  const HapCode r = scpi_trigSettingsCheckForMasterTrig(&master, &source);
  if (r != hap_OK) {
    restore(0, IST_trig_output);
    return r;
  }
  saveBoth(&trigger::savedOutput, state != 0);
  Channel* m = channelOf(master);
  // Outside peak mode the new state is only saved. The data stays valid in either case, as nothing
  // is invalidated here.
  if (m != nullptr && m->measMode.load() == PEAK_MODE) sendTriggerSettings(master);
  return hap_OK;
}

// The maximum comes before the minimum here, unlike in the delay, holdoff and hysteresis queries.
// Both are doubles, so the compiler would not notice a swap.
HapCode trig_level_q(double* out, const Se_Fop* fop, Is_Handle*, double current, double maximum, double minimum,
                     const Nox_IntAlignStruct* sfx) {
  if (channelFromSlot(sfx, 0) != 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = byForm(fop, current, minimum, maximum);
  return hap_OK;
}

HapCode trig_delay_q(double* out, const Se_Fop* fop, double minimum, double maximum, double current,
                     const Nox_IntAlignStruct* sfx) {
  if (channelFromSlot(sfx, 0) != 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = byForm(fop, current, minimum, maximum);
  return hap_OK;
}

HapCode trig_holdoff_q(double* out, const Se_Fop* fop, double minimum, double maximum, double current,
                       const Nox_IntAlignStruct* sfx) {
  if (channelFromSlot(sfx, 0) != 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = byForm(fop, current, minimum, maximum);
  return hap_OK;
}

HapCode trig_hysteresis_q(double* out, const Se_Fop* fop, double minimum, double maximum, double current,
                          const Nox_IntAlignStruct* sfx) {
  if (channelFromSlot(sfx, 0) != 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = byForm(fop, current, minimum, maximum);
  return hap_OK;
}

HapCode trig_slope_q(const Nox_IntAlignStruct* sfx, int32_t* out, int32_t slope) {
  if (channelFromSlot(sfx, 0) != 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = slope;
  return hap_OK;
}

// The answer only tells whether the automatic level is on: states 1 and 2 both read as 1.
HapCode trig_level_auto_q(const Nox_IntAlignStruct* sfx, uint8_t* out, int32_t state) {
  if (channelFromSlot(sfx, 0) != 0) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = state != 0 ? 1 : 0;
  return hap_OK;
}
