// The saved editing state of fp_windows: what an entry edits and its value before the entry, the
// handler call that applies an edited value, and the cancel that puts the saved value back.
#include <cstdint>
#include <cstring>

#include "framework/fpanel/fp2.h"
#include "framework/fpanel/fp2modes.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/semeval/fcode.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/disp.h"
#include "src/display/editing.h"
#include "generated/fpanel/fpanel.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/istate_access.h"
#include "src/scpi/fpanel_peak.h"

// The handlers an ended entry applies its value through (SCPI command handlers).
HapCode trig_holdoff_c(Is_Handle* is, double holdoff, const Nox_IntAlignStruct* sfx);
// The returned HapCode is dropped by the callers below, so a value a handler refuses is not
// reported from here.
HapCode trig_delay_c(Is_Handle* is, double delay, const Nox_IntAlignStruct* sfx);
HapCode sens_trac_offs_time_c(const Nox_IntAlignStruct* sfx);
// The trace handlers get no value, only the channel number, so the state must already hold the new
// time when they are called.
HapCode sens_trac_time_c(const Nox_IntAlignStruct* sfx);
// The gating handlers take the value before the handle, the reverse of the trigger handlers above.
HapCode sense_timeGatingStart_c(double start, Is_Handle* is, const Nox_IntAlignStruct* sfx);
HapCode sense_timeGatingLength_c(double length, Is_Handle* is, const Nox_IntAlignStruct* sfx);

namespace {

constexpr const char* kSource = "src/display/disp";

double getF64(const Is_IdStruct* d, int32_t element) { return readState<double>(d, element, nox_F64, 0.0); }

// An integer-like element (any integer type, boolean or enumeration) read with its own type.
int64_t readInteger(const Is_IdStruct* d, int32_t element) {
  // Zeroed, so without a state handle the result is 0 whatever the type.
  uint8_t raw[8] = {};
  if (istateHandle != nullptr) istateHandle->lockedGet(istateHandle, d, raw, element, d->type);
  switch (d->type) {
    // Copying exactly the type's width and then widening keeps the sign: the byte 0xFF gives -1
    // here, but 255 through the default branch.
    case nox_I8: { int8_t v; std::memcpy(&v, raw, 1); return v; }
    case nox_I16: { int16_t v; std::memcpy(&v, raw, 2); return v; }
    case nox_U16: { uint16_t v; std::memcpy(&v, raw, 2); return v; }
    case nox_I32: case nox_ENUM: { int32_t v; std::memcpy(&v, raw, 4); return v; }
    case nox_U32: { uint32_t v; std::memcpy(&v, raw, 4); return v; }
    // A type not listed is taken as one byte here, while writeInteger writes an unlisted type as
    // four. A new integer type of another width therefore needs a case in both switches.
    default: return raw[0];   // u8, boolean
  }
}

// The same element written back with its own type.
void writeInteger(const Is_IdStruct* d, int32_t element, int64_t value) {
  // The value is narrowed by keeping its low bits, with no range check. -1 for an I16 is stored as
  // 0xFFFF and read back as -1, but 70000 would be stored as 4464.
  uint8_t raw[8] = {};
  switch (d->type) {
    case nox_I8: case nox_U8: case nox_BOOLEAN: raw[0] = static_cast<uint8_t>(value); break;
    case nox_I16: case nox_U16: { const uint16_t v = static_cast<uint16_t>(value); std::memcpy(raw, &v, 2); break; }
    default: { const uint32_t v = static_cast<uint32_t>(value); std::memcpy(raw, &v, 4); break; }
  }
  // Without a state handle the write is dropped silently.
  if (istateHandle != nullptr) istateHandle->lockedSet(istateHandle, d, raw, element, d->type);
}

// Parameters are told apart by the address of their descriptor, not by its contents, so callers
// must pass the generated descriptor itself and not a copy.
bool oneOf(const Is_IdStruct* p, std::initializer_list<const Is_IdStruct*> set) {
  for (const Is_IdStruct* q : set)
    if (p == q) return true;
  return false;
}

// One list serves both the save and the cancel, which treat these parameters as single values at
// element 0 whatever index the entry gave. An octet added here is handled in both places.
bool lanOctet(const Is_IdStruct* p) {
  return oneOf(p, {IST_mime_SystemHardkey_comms_lanIP1Address, IST_mime_SystemHardkey_comms_lanIP2Address,
                   IST_mime_SystemHardkey_comms_lanIP3Address, IST_mime_SystemHardkey_comms_lanIP4Address,
                   IST_mime_SystemHardkey_comms_subnetMaskIP1Address, IST_mime_SystemHardkey_comms_subnetMaskIP2Address,
                   IST_mime_SystemHardkey_comms_subnetMaskIP3Address, IST_mime_SystemHardkey_comms_subnetMaskIP4Address,
                   IST_mime_SystemHardkey_comms_defaultGatewayIP1Address,
                   IST_mime_SystemHardkey_comms_defaultGatewayIP2Address,
                   IST_mime_SystemHardkey_comms_defaultGatewayIP3Address,
                   IST_mime_SystemHardkey_comms_defaultGatewayIP4Address, IST_LAN_DNS1_IP_addr1,
                   IST_LAN_DNS1_IP_addr2, IST_LAN_DNS1_IP_addr3, IST_LAN_DNS1_IP_addr4, IST_LAN_DNS2_IP_addr1,
                   IST_LAN_DNS2_IP_addr2, IST_LAN_DNS2_IP_addr3, IST_LAN_DNS2_IP_addr4, IST_LAN_DNS3_IP_addr1,
                   IST_LAN_DNS3_IP_addr2, IST_LAN_DNS3_IP_addr3, IST_LAN_DNS3_IP_addr4});
}

// Parameters whose entry records only which one is edited.
bool recordedOnly(const Is_IdStruct* p) {
  // Both the save and the cancel ask this last, only to keep these parameters from the assertion.
  // No value is saved for them, so a cancel leaves whatever the entry has put into the state.
  return oneOf(p, {IST_lanHostNameStr, IST_lanDomainNameStr, IST_meas_config_ref1_val, IST_meas_config_ref2_val,
                   IST_meas_config_durref_val, IST_ccdf_xscaledB, IST_ccdf_yscalePer});
}

bool linked(const void* record, const char* name) { return display_recordDefined(record, name); }

// Sets a float through its active function: with no sub-ops the record's own (FP2_USE_TABLES),
// else one or two 1-based sub-ops.
void setFloat(const Fp2_AFPtr* record, const char* name, double v, const Fp2_SuffPtr* suffix,
              const char* suffixName, int subs, int s1 = 0, int s2 = 0) {
  // Both checks come before the suffix is dereferenced below. An undefined record ends the test
  // first, so its suffix is then not logged.
  if (!linked(record, name) || !linked(suffix, suffixName) || afHandle == nullptr) return;
  if (subs == 0) {
    const uint8_t mode = FP2_USE_TABLES;
    afHandle->fpa_setFloat64(afHandle, record, v, *suffix, &mode);
  } else {
    // s2 is passed along even when there is one sub-op; subs tells how many of them count.
    const uint8_t mode = FP2_USE_SOPC;
    afHandle->fpa_setFloat64(afHandle, record, v, *suffix, &mode, subs, s1, s2);
  }
}

// The integer counterpart of setFloat for enumerations and on/off flags. It takes no suffix, so
// the value goes out without a unit.
void setUInt(const Fp2_AFPtr* record, const char* name, uint32_t v, int subs, int s1 = 0) {
  if (!linked(record, name) || afHandle == nullptr) return;
  if (subs == 0) {
    const uint8_t mode = FP2_USE_TABLES;
    afHandle->fpa_setUInt32(afHandle, record, v, &mode);
  } else {
    const uint8_t mode = FP2_USE_SOPC;
    afHandle->fpa_setUInt32(afHandle, record, v, &mode, subs, s1);
  }
}

// Each macro expands to two arguments, the address and the spelled name: REC(AFUN_Offset) gives
// &AFUN_Offset, "AFUN_Offset". The name in the log thus always matches the record passed.
#define REC(record) &record, #record
#define SUFF(suffix) &suffix, #suffix

// The marker reference has one record per gate, with the channel as its sub-op. The gate is not
// part of the saved state: the one selected when the cancel runs picks the record.
void restoreMarkerRef(bool first, int i, double v) {
  static const Fp2_AFPtr* const marker1[] = {&AFUN_marker1RefAutoGate1Setting, &AFUN_marker1RefAutoGate2Setting,
                                             &AFUN_marker1RefAutoGate3Setting, &AFUN_marker1RefAutoGate4Setting};
  static const Fp2_AFPtr* const marker2[] = {&AFUN_marker2RefAutoGate1Setting, &AFUN_marker2RefAutoGate2Setting,
                                             &AFUN_marker2RefAutoGate3Setting, &AFUN_marker2RefAutoGate4Setting};
  const int gate = fpanel_gateSel();
  // Any selection outside 0 to 2 takes the fourth record, so the table index stays in range: 1
  // gives AutoGate2, while 3 and -1 both give AutoGate4.
  const int k = gate >= 0 && gate <= 2 ? gate : 3;
  setFloat(first ? marker1[k] : marker2[k], first ? "AFUN_marker1RefAutoGate" : "AFUN_marker2RefAutoGate", v,
           SUFF(SUFF_refPercentage), 1, i + 1);
}

}  // namespace

// Notes what is edited, then stores the present value in the saved member that suits its type. The
// cancel reads the same member for the same parameter, so both chains must agree; a value put into
// another member would restore a leftover of an earlier entry.
void display_saveCurrentIState(const Is_IdStruct* parameter, const Is_IdStruct* companion, uint16_t index) {
  fp_windows* w = fpWindows;
  if (w == nullptr) return;
  // These are set before the null check, so after a null parameter the record no longer names the
  // previous entry, and a later apply does not act on it.
  w->editIst = parameter;
  w->editCompanionIst = companion;
  w->editIndex = index;
  if (parameter == nullptr) {
    handle_assert_error("istate != IS_NO_ISID", kSource, __LINE__);
    return;
  }
  const Is_IdStruct* p = parameter;
  const int i = index;
  // For entries edited as linear values: the value is kept for the cancel and also copied into
  // element 0 of the editing value, so the entry starts from the present value whichever element
  // it came from.
  auto linear = [w](double v) {
    w->savedReal = v;
    writeState<double>(IST_linear_editing_value, 0, nox_F64, v);
  };
  if (oneOf(p, {IST_sense_corr_gain2_mag, IST_sense_corr_dcycle_mag, IST_calc_gain_mag})) {
    w->savedReal = getF64(p, i);
    // A null companion is saved as 0, and the cancel writes that 0 through the on/off record.
    // Callers that edit one of these three need to pass the companion for its state to survive a
    // cancel.
    w->savedFlag = companion != nullptr ? static_cast<uint8_t>(readInteger(companion, i)) : 0;
  } else if (oneOf(p, {IST_calc_lim_upp, IST_calc_lim_low, IST_cal_rcf, IST_display_freq, IST_sense_corr_gain1_mag,
                       IST_sens_trac_lim_upp, IST_sens_trac_lim_low, IST_sense_traceYScaleDiv, IST_recorderMax,
                       IST_recorderMin})) {
    linear(getF64(p, i));
  } else if (oneOf(p, {IST_disp_wind_met_upp, IST_disp_wind_met_low})) {
    // The scale limits are held per frame, not per window: windows 0 and 2 share element 0, 1 and
    // 3 share element 1. Window 2 thus reads element 0.
    linear(getF64(p, i == 0 || i == 2 ? 0 : 1));
  } else if (p == IST_qxibAddress) {
    // There is one address for the instrument, so the index is ignored here and in the cancel.
    w->savedShort = static_cast<int16_t>(readInteger(p, 0));
  } else if (oneOf(p, {IST_calc_recorderOutput, IST_disp_wind_res, IST_sense_sensorMode})) {
    w->savedEnum = static_cast<uint32_t>(readInteger(p, i));
  } else if (p == IST_sense_average_count) {
    w->savedInteger = static_cast<int32_t>(readInteger(p, i));
  } else if (oneOf(p, {IST_sense_timeGatingStart, IST_sense_timeGatingLength, IST_trig_level, IST_trig_delay,
                       IST_trig_holdoff, IST_trig_hysteresis, IST_sense_traceStart, IST_sense_traceLength,
                       IST_sense_traceXScaleDiv, IST_sample_counts, IST_marker1_ref, IST_marker2_ref})) {
    // No linear copy is made for these, so savedReal is the only record of the earlier value.
    w->savedReal = getF64(p, i);
  } else if (p == IST_sense_videoAvgCount) {
    w->savedInteger = static_cast<int32_t>(readInteger(p, i));
    w->savedFlag = companion != nullptr ? static_cast<uint8_t>(readInteger(companion, i)) : 0;
  } else if (p == IST_calc_feedChannel) {
    // Only the low byte is kept, and the cancel masks it again: 0x0102 would be saved and put back
    // as 2.
    w->savedFeed = static_cast<uint16_t>(readInteger(p, i) & 0xff);
  } else if (lanOctet(p)) {
    w->savedInteger = static_cast<int32_t>(readInteger(p, 0));
  } else if (!recordedOnly(p)) {
    // Reached by a parameter with no branch above. The saved members then still hold an earlier
    // entry's values, so a new editable parameter needs a branch here and one in
    // display_restoreCurrentIState.
    handle_assert_error("0", kSource, __LINE__);
  }
}

// Takes the value from the state at the time of the call, not from the saved members, so the entry
// must have stored its final value, converted back to base units, beforehand.
void display_actOnCurrentIState() {
  const fp_windows* w = fpWindows;
  if (w == nullptr) return;
  const Is_IdStruct* p = w->editIst;
  const int i = w->editIndex;
  // Handlers number channels from 1, the state from 0: element 1 becomes suffix 2.
  Nox_IntAlignStruct one{{static_cast<uint16_t>(i + 1), 0, 0, 0}};
  // Gating elements run through four gates per channel. Element 6 gives 6 / 4 + 1 = 2 and 6 % 4 +
  // 1 = 3, which is gate 3 of channel 2.
  Nox_IntAlignStruct gate{{static_cast<uint16_t>(i / 4 + 1), static_cast<uint16_t>(i % 4 + 1), 0, 0}};
  if (p == IST_trig_holdoff)
    trig_holdoff_c(istateHandle, getF64(p, i), &one);
  else if (p == IST_trig_delay)
    trig_delay_c(istateHandle, getF64(p, i), &one);
  else if (p == IST_sample_counts)
    ccdf_sampleCounts_c(istateHandle);
  else if (p == IST_sense_traceStart)
    sens_trac_offs_time_c(&one);
  else if (p == IST_sense_traceLength)
    sens_trac_time_c(&one);
  else if (p == IST_sense_timeGatingStart)
    sense_timeGatingStart_c(getF64(p, i), istateHandle, &gate);
  else if (p == IST_sense_timeGatingLength)
    sense_timeGatingLength_c(getF64(p, i), istateHandle, &gate);
}

// Mirrors the save's chain. Where an active function exists the value goes back through it instead
// of straight into the state. The saved members are left as they are, so a second cancel would
// write the same values again.
void display_restoreCurrentIState() {
  const fp_windows* w = fpWindows;
  if (w == nullptr) return;
  const Is_IdStruct* p = w->editIst;
  const int i = w->editIndex;
  const double r = w->savedReal;
  // The same split as in display_actOnCurrentIState; only the two gating branches use it, as their
  // two sub-ops.
  const int ch = i / 4 + 1, g = i % 4 + 1;
  // The offset and duty cycle records name channel A: the saved channel is their instance. The
  // offsets and the hysteresis are held as ratios and edited in dB: the saved ratio goes back as a
  // plain number, which their units take unconverted.
  if (p == IST_sense_corr_gain2_mag) {
    setFloat(REC(AFUN_Offset), r, SUFF(SUFF_plainNumber), 1, i + 1);
    // The flag goes back after the value, so the saved on/off state stands even if setting the
    // value alters it. The other pairs below keep this order.
    setUInt(REC(AFUN_OffsetOnOff), w->savedFlag, 1, i + 1);
  } else if (p == IST_sense_corr_dcycle_mag) {
    setFloat(REC(AFUN_dutyCycle), r, SUFF(SUFF_watt), 1, i + 1);
    setUInt(REC(AFUN_dutyCycleOnOff), w->savedFlag, 1, i + 1);
  } else if (p == IST_calc_gain_mag) {
    setFloat(REC(AFUN_displayOffset), r, SUFF(SUFF_plainNumber), 1, i + 1);
    setUInt(REC(AFUN_displayOffsetOnOff), w->savedFlag, 1, i + 1);
  } else if (p == IST_sense_average_count) {
    // The count is an integer but its record takes a float; a double holds every 32-bit integer
    // exactly, so nothing is lost.
    setFloat(REC(AFUN_setFilter), static_cast<double>(w->savedInteger), SUFF(SUFF_watt), 1, i + 1);
  } else if (oneOf(p, {IST_disp_wind_met_upp, IST_disp_wind_met_low, IST_display_freq, IST_calc_lim_upp,
                       IST_calc_lim_low, IST_recorderMax, IST_recorderMin})) {
    // Their entry edited only the linear copy.
  } else if (p == IST_sense_traceStart) {
    setFloat(REC(AFUN_traceStart), r, SUFF(SUFF_sec), 1, i + 1);
  } else if (p == IST_sense_traceLength) {
    // No active function edits the trace length: the saved value goes back into the state and
    // through the handler an ended entry applies, so the channel's length and X scale follow.
    writeState<double>(p, i, nox_F64, r);
    const Nox_IntAlignStruct channel{{static_cast<uint16_t>(i + 1), 0, 0, 0}};
    sens_trac_time_c(&channel);
  } else if (p == IST_sense_traceXScaleDiv) {
    setFloat(REC(AFUN_traceXScaleDiv), r, SUFF(SUFF_sec), 1, i + 1);
  } else if (p == IST_sense_traceYScaleDiv) {
    // Units 1 picks the dB record, any other the watt one. The units come from the channel chosen
    // in the input settings at the time of the cancel, while the value goes to the saved channel.
    if (fpanel_traceUnits(fpanel_inputSettingsCh()) == 1)
      setFloat(REC(AFUN_traceYScaleDiv_dB), r, SUFF(SUFF_watt), 1, i + 1);
    else
      setFloat(REC(AFUN_traceYScaleDiv_W), r, SUFF(SUFF_watt), 1, i + 1);
  } else if (p == IST_sens_trac_lim_low) {
    setFloat(REC(AFUN_traceMin_W), r, SUFF(SUFF_watt), 1, i + 1);
  } else if (p == IST_sens_trac_lim_upp) {
    setFloat(REC(AFUN_traceMax_W), r, SUFF(SUFF_watt), 1, i + 1);
  } else if (p == IST_cal_rcf) {
    // These records are separate for each channel, so no sub-op is given and the record's own
    // apply. Any index other than 0 means channel B.
    if (i == 0)
      setFloat(REC(AFUN_refCalFacChA), r, SUFF(SUFF_watt), 0);
    else
      setFloat(REC(AFUN_refCalFacChB), r, SUFF(SUFF_watt), 0);
  } else if (p == IST_sense_corr_gain1_mag) {
    if (i == 0)
      setFloat(REC(AFUN_calFacChA), r, SUFF(SUFF_watt), 0);
    else
      setFloat(REC(AFUN_calFacChB), r, SUFF(SUFF_watt), 0);
  } else if (p == IST_qxibAddress) {
    // Written straight into the state, with no active function between; writeInteger narrows the
    // value to the parameter's own type.
    writeInteger(p, 0, w->savedShort);
  } else if (p == IST_disp_wind_res) {
    setUInt(REC(AFUN_resolution), w->savedEnum, 1, i + 1);
  } else if (p == IST_calc_recorderOutput) {
    setUInt(REC(AFUN_recorderOutput), w->savedEnum, 1, i + 1);
  } else if (p == IST_sense_timeGatingStart) {
    setFloat(REC(AFUN_timeGatingStart), r, SUFF(SUFF_sec), 2, ch, g);
  } else if (p == IST_sense_timeGatingLength) {
    setFloat(REC(AFUN_timeGatingLength), r, SUFF(SUFF_sec), 2, ch, g);
  } else if (p == IST_sense_sensorMode) {
    setUInt(REC(AFUN_sense_sensorMode), w->savedEnum, 1, i + 1);
  } else if (p == IST_sense_videoAvgCount) {
    setFloat(REC(AFUN_videoAvgCount), static_cast<double>(w->savedInteger), SUFF(SUFF_watt), 1, i + 1);
    setUInt(REC(AFUN_videoAvgState), w->savedFlag, 1, i + 1);
  } else if (p == IST_trig_level) {
    setFloat(REC(AFUN_trigLevel), r, SUFF(SUFF_watt), 1, i + 1);
  } else if (p == IST_trig_delay) {
    setFloat(REC(AFUN_trigDelay), r, SUFF(SUFF_sec), 1, i + 1);
  } else if (p == IST_sample_counts) {
    setFloat(REC(AFUN_sampleCounts), r, SUFF(SUFF_unitLessCounts), 1, i + 1);
  } else if (p == IST_marker1_ref || p == IST_marker2_ref) {
    // The flag chooses between the two marker tables; the gate is looked up inside.
    restoreMarkerRef(p == IST_marker1_ref, i, r);
  } else if (p == IST_trig_holdoff) {
    setFloat(REC(AFUN_trigHoldoff), r, SUFF(SUFF_sec), 1, i + 1);
  } else if (p == IST_trig_hysteresis) {
    setFloat(REC(AFUN_trigHysteresis), r, SUFF(SUFF_plainNumber), 1, i + 1);
  } else if (p == IST_calc_feedChannel) {
    writeInteger(p, i, w->savedFeed & 0xff);
  } else if (lanOctet(p)) {
    writeInteger(p, 0, w->savedInteger);
  } else if (!recordedOnly(p)) {
    // Also reached when the save was given a null parameter, so cancelling such an entry asserts a
    // second time and changes nothing.
    handle_assert_error("0", kSource, __LINE__);
  }
}
