// The peak path over SCPI: time gates and their marker powers, the trace span, limits and scales,
// trace autoscale, video bandwidth and averaging, TRACe state, decimation and unit, and the
// TRACe:DATA? block.
//
// The evaluator has stored a node's new value before its wrapper runs; a refused setting writes
// the value the channel applied back, so a later query answers what the channel uses. An
// accepted setting reaches the channel task as its trigger-settings event.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/scpi/tree.h"
#include "framework/semeval/semeval.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "platform/tasks.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/maths.h"
#include "src/meas/mp.h"
#include "src/meas/trigger.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/respbuf.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/scpi/trace_stream.h"

namespace {

// A ratio of powers in watts. The limit handlers multiply or divide by it, so a limit that has to
// give way ends about 0.23 % from the one just set and the span never becomes zero or negative.
constexpr double kLimitStep = 1.0023028502;   // 0.01 dB
// Must stay in ascending order with nine entries: the snapping loop in sense_videoAvgCount_c stops
// at the first entry above the requested count.
constexpr uint16_t kVideoAvgCounts[9] = {1, 2, 4, 8, 16, 32, 64, 128, 256};
// Points per write of the trace block. At 4 bytes a point a chunk is 1024 bytes, which has to fit
// in one half of the response buffer (SCPI_RESP_HALF_SIZE).
constexpr int kTraceChunk = 256;
constexpr int kMediumPoints = 1000;

// Suffixes count from 1, indices from 0. A null suffix record gives -1, which channelAt turns into
// a null channel, so handlers need only the one null test.
int channelIndex(const Nox_IntAlignStruct* sfx) { return sfx != nullptr ? static_cast<int>(sfx->suffix[0]) - 1 : -1; }
// A missing or zero second suffix means the first gate. The mask keeps the index in 0 to 3 for the
// four-gate arrays, so suffix 5 lands on gate 0 again.
int gateIndex(const Nox_IntAlignStruct* sfx) {
  const int g = sfx != nullptr && sfx->suffix[1] != 0 ? static_cast<int>(sfx->suffix[1]) - 1 : 0;
  return g & 3;
}
Channel* channelAt(int ch) { return ch == 0 || ch == 1 ? channels[ch] : nullptr; }

const sensor* sensorOf(const Channel* c) { return c->sensorRecord; }
bool sensorPresent(const Channel* c) { return sensorOf(c) != nullptr && sensorOf(c)->kind != SENSOR_KIND_NONE; }
// The type is compared only for a sensor whose kind is EEPROM; for another kind the family test
// fails whatever the type field holds.
bool isFamily(const Channel* c, sensor_type_t t) {
  return sensorPresent(c) && sensorOf(c)->kind == SENSOR_KIND_EEPROM && sensorOf(c)->type == t;
}
bool peakCapable(const Channel* c) { return isFamily(c, SENSOR_PELLIN) || isFamily(c, SENSOR_QUIGGLE); }
// The path the channel is measuring on now, taken from the channel itself and not from the
// parameter store.
bool peakPath(const Channel* c) { return c->measMode.load() == PEAK_MODE; }
// Asks the store, not the channel. If there is no store, or the read leaves v alone, v stays 0 or
// is never looked at and the channel counts as not fast buffered.
bool fastBuffered(int ch) {
  return istateHandle != nullptr && [&] {
    int32_t v = 0;
    istateHandle->lockedGet(istateHandle, IST_sense_speed, &v, ch, nox_ENUM);
    return v == S_FAST_SPEED;
  }();
}
// Sources 0, 1, 2 and 6 count as triggered. With another source, marker powers, switching capture
// on and the binary trace read are refused as a settings conflict.
bool triggering(int ch) {
  const int32_t s = trigger_getTriggerSource(ch);
  return s == 0 || s == 1 || s == 2 || s == 6;
}
bool freeRun(int ch) { return trigger_getAcquisitionMode(ch) == 2; }
// Either field is enough: settings have to reach the channel task while capture is running and
// also while only its status is still set.
bool traceFlag(const Channel* c) { return c->traceActive != 0 || c->traceStatus != 0; }

// The type code must describe a value of exactly T's size, because the store writes through an
// untyped pointer into v. A null handle means the global store; with no store at all the fallback
// is the answer. The read's own status is not passed on.
template <typename T>
T get(Is_Handle* is, const Is_IdStruct* d, int element, uint8_t type, T fallback) {
  T v = fallback;
  if (is == nullptr) is = istateHandle;
  if (is != nullptr) is->lockedGet(is, d, &v, element, type);
  return v;
}
// The counterpart of get, with the same rule that the type code matches T. Without any store the
// call does nothing, and callers are not told.
template <typename T>
void set(Is_Handle* is, const Is_IdStruct* d, int element, uint8_t type, T value) {
  if (is == nullptr) is = istateHandle;
  if (is != nullptr) is->lockedSet(is, d, &value, element, type);
}
double getF64(Is_Handle* is, const Is_IdStruct* d, int element) { return get<double>(is, d, element, nox_F64, 0.0); }
void setF64(Is_Handle* is, const Is_IdStruct* d, int element, double v) { set<double>(is, d, element, nox_F64, v); }

// The text goes through a "%s" format, so a percent sign in it is printed and not interpreted.
void reportText(HapCode code, const char* text) {
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, code, "%s", text);
}

// The data-valid change comes before the event, so it is in force by the time the channel task
// takes up the new settings. Reversed, results measured under the old settings could still pass as
// valid after the change.
void apply(Channel* c) {
  c->dataValidChange(0);
  scpi_sendEventToChannelAndWait(c, TRIG_SETTINGS_EVENT);
}
// With no trace running the new value just rests in the store and the channel fields, and the
// channel task is not disturbed.
void applyWhileTracing(Channel* c) {
  if (traceFlag(c)) apply(c);
}

// MIN (kind 6) and MAX (kind 7) answer the limit, anything else the current value.
double byForm(const Se_Fop* fop, double current, double minimum, double maximum) {
  // A null record, an empty parameter list and a null list all count as the default form, so a
  // plain query without MIN or MAX gets the current value.
  const Scpi_ParmValue* p = fop != nullptr && fop->count >= 1 && fop->parms != nullptr ? fop->parms[0] : nullptr;
  const uint32_t kind = p != nullptr ? p->kind : se_dtDef;
  return kind == se_dtMin ? minimum : kind == se_dtMax ? maximum : current;
}
// The same reading of the first parameter as in byForm, for a caller that has to treat the current
// value differently from the limits.
uint32_t formOf(const Se_Fop* fop) {
  const Scpi_ParmValue* p = fop != nullptr && fop->count >= 1 && fop->parms != nullptr ? fop->parms[0] : nullptr;
  return p != nullptr ? p->kind : se_dtDef;
}

// The trace ladder: 113, 117 without a peak-capable sensor, 114 off the peak path.
HapCode traceLadder(const Nox_IntAlignStruct* sfx, Channel** out) {
  // The channel is handed out before any check, so a caller refused with 117 or 114 can still read
  // the applied value to put back. It is null only together with the suffix code, which is why
  // callers test for that code first.
  Channel* c = channelAt(channelIndex(sfx));
  *out = c;
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (!peakCapable(c)) return HAP_HARDWARE_MISSING;
  if (!peakPath(c)) return HAP_SETTINGS_CONFLICT;
  return hap_OK;
}

// Marks item 3 of every trace window that shows the channel's trace.
void markTraceWindows(int ch) {
  for (int position = 0; position < 4; ++position) {
    // Slots 0 and 2 take their channel from frame 0, slots 1 and 3 from frame 1. A frame channel
    // other than 0 is counted as channel 1.
    const int w = position & 1;
    if (displayPort_slotWindowKind(position) != 4) continue;
    if ((displayPort_frameChannel(w) == 0 ? 0 : 1) != ch) continue;
    displayPort_markWindowItem(position, 3);
  }
}

// Unit 0 is watts and other values are treated as dB units. The fallback of 1 means that without a
// store the handlers work in dB.
int unitOf(int ch) { return get<int32_t>(nullptr, IST_trac_unit, ch, nox_ENUM, 1); }
// The Y-scale handlers take the units from the set-up form, which reads the same parameter;
// programs without the form read it here.
int formUnits(int ch) {
  // A negative answer stands for "no form", and only then is the parameter read directly.
  const int u = displayPort_acqTraceSetupUnits(ch);
  return u < 0 ? unitOf(ch) : u;
}

// Shared by gate start and gate length, where the flag picks which of the two is restored. The
// parameter is one flat array with four gates per channel: channel suffix 2 and gate suffix 3 give
// ch 1, g 2 and element 1 * 4 + 2 = 6.
HapCode gateSetting(const Nox_IntAlignStruct* sfx, Is_Handle* is, const Is_IdStruct* param, bool start) {
  const int ch = channelIndex(sfx);
  Channel* c = channelAt(ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const int g = gateIndex(sfx);
  if (!sensorPresent(c) || !peakPath(c)) {
    // A channel off the peak path never applied its gates: its copy is no guide to the setting
    // the store replaced.
    double kept = start ? c->gateTimes[g].start : c->gateTimes[g].length;
    // The replaced value comes as an untyped pointer to a double, hence the byte copy. If there is
    // none, the channel's own copy chosen above is what gets restored.
    if (const void* replaced = se_replacedValue()) std::memcpy(&kept, replaced, sizeof kept);
    setF64(is, param, ch * 4 + g, kept);
    return HAP_SETTINGS_CONFLICT;
  }
  // The front panel's perpetual gating on the channel the input-settings screens show, on this gate.
  if (fpanel_inputSettingsCh() == ch && fpanel_isAnyPerpetualGateStateActive() && fpanel_activePerpetualGateState() == g)
    return HAP_SETTINGS_CONFLICT;
  // Only the first gate records that the user has set it; the other three leave the flag alone.
  if (g == 0) c->userGateSet = 1;
  // Gates are applied whether or not a trace is being captured, unlike the trace settings, which
  // go through applyWhileTracing.
  apply(c);
  return hap_OK;
}

// Only the channel suffix is checked. The setting and its limits can be read without a sensor or
// off the peak path, where gateSetting would refuse to change them.
HapCode gateQuery(double* out, const Se_Fop* fop, double current, double minimum, double maximum,
                  const Nox_IntAlignStruct* sfx) {
  if (channelAt(channelIndex(sfx)) == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  *out = byForm(fop, current, minimum, maximum);
  return hap_OK;
}

HapCode markerPower(double* out, const Nox_IntAlignStruct* sfx, int slot) {
  const int ch = channelIndex(sfx);
  Channel* c = channelAt(ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (!sensorPresent(c) || !peakPath(c) || !triggering(ch)) return HAP_SETTINGS_CONFLICT;
  // The lock keeps another task from updating the results halfway through this read. It is held
  // for the one copy only; the conversion below works on the local value.
  taskLock();
  const double power = c->gateResults[gateIndex(sfx)][slot];
  taskUnlock();
  // Uses the unit the channel has applied, not the one in the store. Watts are answered as
  // measured. A negative power has no logarithm, so in dB units it is answered as the fixed floor
  // of -69 dBm.
  if (c->traceUnit != 0)
    *out = power < 0.0 ? -69.0 : cvtWattsToDbm(power);
  else
    *out = power;
  return hap_OK;
}

// The first shown trace view gets the applied trace span ("range" refresh) or its fields redrawn.
void rangeRefresh(const Channel* c, int ch) {
  // Reads the channel's fields, so callers update traceStart and traceLength before they come
  // here.
  corvid1_printf(2, "Updating trace views: start %g length %g\n", c->traceStart, c->traceLength);
  displayPort_refreshTraceViews(ch, TraceViewRefresh::range);
}
void fieldRefresh(int ch) { displayPort_refreshTraceViews(ch, TraceViewRefresh::fields); }

}  // namespace

// ---- time gates ----

HapCode sense_timeGatingStart_c(double, Is_Handle* is, const Nox_IntAlignStruct* sfx) {
  return gateSetting(sfx, is, IST_sense_timeGatingStart, true);
}
HapCode sense_timeGatingLength_c(double, Is_Handle* is, const Nox_IntAlignStruct* sfx) {
  return gateSetting(sfx, is, IST_sense_timeGatingLength, false);
}
HapCode sense_timeGatingStart_q(double* out, const Se_Fop* fop, double current, double minimum, double maximum,
                                const Nox_IntAlignStruct* sfx) {
  return gateQuery(out, fop, current, minimum, maximum, sfx);
}
HapCode sense_timeGatingLength_q(double* out, const Se_Fop* fop, double current, double minimum, double maximum,
                                 const Nox_IntAlignStruct* sfx) {
  return gateQuery(out, fop, current, minimum, maximum, sfx);
}
// The slot is the column in the gate's row of results: 6 for marker 1 and 7 for marker 2.
HapCode sense_gateMarker1Power_q(double* out, const Nox_IntAlignStruct* sfx) { return markerPower(out, sfx, 6); }
HapCode sense_gateMarker2Power_q(double* out, const Nox_IntAlignStruct* sfx) { return markerPower(out, sfx, 7); }

// ---- trace span ----

HapCode sens_trac_offs_time_c(const Nox_IntAlignStruct* sfx) {
  Channel* c = nullptr;
  const HapCode r = traceLadder(sfx, &c);
  // With this code c is null, so the return has to come before the restore below reads
  // c->traceStart.
  if (r == HAP_HEADER_SUFFIX_OUT_OF_RANGE) return r;
  const int ch = channelIndex(sfx);
  if (r != hap_OK) {
    // The store already holds the refused value. Writing the channel's copy over it makes a later
    // query answer the start that is really in use.
    setF64(nullptr, IST_sense_traceStart, ch, c->traceStart);
    return r;
  }
  // The wrapper passes no value, so the accepted start is fetched from the store. It must be in
  // the channel before the apply and the view refresh, which both follow from it.
  c->traceStart = getF64(nullptr, IST_sense_traceStart, ch);
  applyWhileTracing(c);
  rangeRefresh(c, ch);
  return hap_OK;
}

// The limits arrive with the maximum first, while byForm takes the minimum first. The gate queries
// get them the other way round, so check the order when copying one of these handlers.
HapCode sens_trac_offs_time_q(double* out, const Se_Fop* fop, double current, double maximum, double minimum) {
  *out = byForm(fop, current, minimum, maximum);
  return hap_OK;
}

// Also the last step of both X-scale commands, which store a new length and leave the checks, the
// channel copy and the matching scale to this handler.
HapCode sens_trac_time_c(const Nox_IntAlignStruct* sfx) {
  Channel* c = nullptr;
  const HapCode r = traceLadder(sfx, &c);
  if (r == HAP_HEADER_SUFFIX_OUT_OF_RANGE) return r;
  const int ch = channelIndex(sfx);
  if (r != hap_OK) {
    setF64(nullptr, IST_sense_traceLength, ch, c->traceLength);
    return r;
  }
  c->traceLength = getF64(nullptr, IST_sense_traceLength, ch);
  // The trace is ten divisions wide, so length and X scale must change together: a length of 0.004
  // stores 0.0004 per division.
  setF64(nullptr, IST_sense_traceXScaleDiv, ch, c->traceLength / 10.0);
  if (traceFlag(c)) {
    corvid1_printf(2, "time trace on: %i\n", int(c->traceActive));
    apply(c);
  }
  fieldRefresh(ch);
  return hap_OK;
}

HapCode sens_trac_time_q(double* out, const Se_Fop* fop, double current, double maximum, double minimum) {
  *out = byForm(fop, current, minimum, maximum);
  return hap_OK;
}

HapCode sens_trac_autoscale_c(const Nox_IntAlignStruct* sfx) {
  // Here a missing or unknown suffix falls back to channel 0 and is not refused, unlike in the
  // handlers that use traceLadder.
  const int ch = channelIndex(sfx) == 1 ? 1 : 0;
  Channel* c = channelAt(ch);
  if (c == nullptr || !peakCapable(c)) return HAP_HARDWARE_MISSING;
  // Autoscale needs a trigger to work on, so free run is refused, and so is trigger source 2. The
  // peak path is not checked here.
  if (freeRun(ch) || trigger_getTriggerSource(ch) == 2) return HAP_SETTINGS_CONFLICT;
  // Raised before the event is sent, or a channel that finishes quickly could be done before the
  // operation was marked as pending. The event is sent without waiting, so the command returns
  // while the autoscale is still running.
  scpi_operationPending(ch, 1);
  scpi_sendEventToChannel(c, AUTOSCALE_EVENT);
  return hap_OK;
}

// ---- trace limits and scales ----

HapCode sens_trac_lim_low_c(const Nox_IntAlignStruct* sfx, Is_Handle* is, double lower) {
  Channel* c = nullptr;
  const HapCode r = traceLadder(sfx, &c);
  if (r == HAP_HEADER_SUFFIX_OUT_OF_RANGE) return r;
  const int ch = channelIndex(sfx);
  if (r != hap_OK) {
    setF64(is, IST_sens_trac_lim_low, ch, c->traceLimLower);
    return r;
  }
  double upper = getF64(is, IST_sens_trac_lim_upp, ch);
  // The limit just set wins and the other one gives way. With an upper limit of 0.001, a lower
  // limit of 0.002 moves the upper one to about 0.0020046.
  if (lower >= upper) {
    upper = lower * kLimitStep;
    setF64(is, IST_sens_trac_lim_upp, ch, upper);
  }
  markTraceWindows(ch);
  // This copy has to be refreshed before the Y scale is worked out two lines below, which reads
  // the lower limit from the channel.
  c->traceLimLower = getF64(is, IST_sens_trac_lim_low, ch);
  c->traceLimUpper = upper;
  setF64(is, IST_sense_traceYScaleDiv, ch, traceYScaleDiv(unitOf(ch), upper, c->traceLimLower));
  // Both channel limits are in place by now, so the channel task never applies a new lower limit
  // with an old upper one.
  applyWhileTracing(c);
  fieldRefresh(ch);
  return hap_OK;
}

HapCode sens_trac_lim_upp_c(const Nox_IntAlignStruct* sfx, Is_Handle* is, double upper) {
  Channel* c = nullptr;
  const HapCode r = traceLadder(sfx, &c);
  if (r == HAP_HEADER_SUFFIX_OUT_OF_RANGE) return r;
  const int ch = channelIndex(sfx);
  if (r != hap_OK) {
    setF64(is, IST_sens_trac_lim_upp, ch, c->traceLimUpper);
    return r;
  }
  double lower = getF64(is, IST_sens_trac_lim_low, ch);
  // The mirror of the lower-limit case: with a lower limit of 0.002, an upper limit of 0.001 pulls
  // the lower one down to about 0.0009977. Dividing keeps it positive for a positive upper limit.
  if (upper <= lower) {
    lower = upper / kLimitStep;
    setF64(is, IST_sens_trac_lim_low, ch, lower);
  }
  // Worked out from the final pair of local values, so it does not depend on the channel copies
  // written below.
  setF64(is, IST_sense_traceYScaleDiv, ch, traceYScaleDiv(unitOf(ch), upper, lower));
  markTraceWindows(ch);
  c->traceLimUpper = getF64(is, IST_sens_trac_lim_upp, ch);
  c->traceLimLower = lower;
  if (traceFlag(c)) {
    corvid1_printf(2, "trace on %i\n", int(c->traceActive));
    apply(c);
  }
  fieldRefresh(ch);
  return hap_OK;
}

HapCode sens_trac_lim_low_q(double* out, const Se_Fop* fop, double current, double maximum, double minimum) {
  *out = byForm(fop, current, minimum, maximum);
  return hap_OK;
}
HapCode sens_trac_lim_upp_q(double* out, const Se_Fop* fop, double current, double maximum, double minimum) {
  *out = byForm(fop, current, minimum, maximum);
  return hap_OK;
}

// Front panel: the Y scale stays, the other limit moves.
HapCode sens_trac_lim_low_c_fp(const Nox_IntAlignStruct* sfx, Is_Handle* is, double lower) {
  Channel* c = nullptr;
  const HapCode r = traceLadder(sfx, &c);
  if (r == HAP_HEADER_SUFFIX_OUT_OF_RANGE) return r;
  const int ch = channelIndex(sfx);
  if (r != hap_OK) {
    setF64(is, IST_sens_trac_lim_low, ch, c->traceLimLower);
    return r;
  }
  const double y = getF64(is, IST_sense_traceYScaleDiv, ch);
  // Ten divisions make up the height. The scale is stored as a power even in dB units, so
  // converting it back gives dB per division: a lower limit of 1e-6 W (-30 dBm) at 5 dB per
  // division puts the upper limit at -30 + 50 = 20 dBm, or 0.1 W.
  const double upper = unitOf(ch) == 0 ? lower + 10.0 * y : cvtDbmToWatts(cvtWattsToDbm(lower) + 10.0 * cvtWattsToDbm(y));
  setF64(is, IST_sens_trac_lim_upp, ch, upper);
  corvid1_printf(2, "trace max: %f\n", upper);
  markTraceWindows(ch);
  // Read back from the store, so the channel takes exactly what a query will answer.
  c->traceLimUpper = getF64(is, IST_sens_trac_lim_upp, ch);
  c->traceLimLower = lower;
  applyWhileTracing(c);
  return hap_OK;
}

HapCode sens_trac_lim_upp_c_fp(const Nox_IntAlignStruct* sfx, Is_Handle* is, double upper) {
  Channel* c = nullptr;
  const HapCode r = traceLadder(sfx, &c);
  if (r == HAP_HEADER_SUFFIX_OUT_OF_RANGE) return r;
  const int ch = channelIndex(sfx);
  if (r != hap_OK) {
    setF64(is, IST_sens_trac_lim_upp, ch, c->traceLimUpper);
    return r;
  }
  const double y = getF64(is, IST_sense_traceYScaleDiv, ch);
  // The same ten divisions counted downwards. In watts, an upper limit of 0.05 at 0.002 per
  // division gives 0.03; in dB units the subtraction is done on the converted values and the
  // result goes back to watts.
  const double lower = unitOf(ch) == 0 ? upper - 10.0 * y : cvtDbmToWatts(cvtWattsToDbm(upper) - 10.0 * cvtWattsToDbm(y));
  setF64(is, IST_sens_trac_lim_low, ch, lower);
  corvid1_printf(2, "trace min: %f\n", lower);
  markTraceWindows(ch);
  c->traceLimUpper = getF64(is, IST_sens_trac_lim_upp, ch);
  c->traceLimLower = lower;
  applyWhileTracing(c);
  return hap_OK;
}

HapCode sens_traceYScaleDiv_c(const Nox_IntAlignStruct* sfx, Is_Handle* is, double y) {
  Channel* c = nullptr;
  const HapCode r = traceLadder(sfx, &c);
  if (r != hap_OK) return r;
  const int ch = channelIndex(sfx);
  const double upper = getF64(is, IST_sens_trac_lim_upp, ch);
  const double lower = getF64(is, IST_sens_trac_lim_low, ch);
  // Which limit stays depends on the unit. In watts the lower limit is the anchor and the upper
  // one moves; in dB units the upper one is the anchor, so 20 dBm at 3 dB per division gives a
  // lower limit of -10 dBm.
  if (formUnits(ch) == 0) {
    setF64(is, IST_sens_trac_lim_upp, ch, lower + 10.0 * y);
  } else {
    c->traceLimLower = cvtDbmToWatts(cvtWattsToDbm(upper) - 10.0 * cvtWattsToDbm(y));
    setF64(is, IST_sens_trac_lim_low, ch, c->traceLimLower);
  }
  markTraceWindows(ch);
  displayPort_redrawGtcsTraceFields(ch);
  // Only the upper limit needs reading again: the dB branch has set the channel's lower limit
  // already, and the watts branch does not move it.
  c->traceLimUpper = getF64(is, IST_sens_trac_lim_upp, ch);
  applyWhileTracing(c);
  return hap_OK;
}

HapCode sens_traceYScaleDiv_q(double* out, const Se_Fop* fop, double current, double wattsMax, double wattsMin,
                              double dbMax, double dbMin) {
  // This query gets no suffix, so the channel shown on the input-settings screens decides which
  // unit's limits are answered.
  const int ch = fpanel_inputSettingsCh();
  const bool watts = unitOf(ch) == 0;
  *out = byForm(fop, current, watts ? wattsMin : dbMin, watts ? wattsMax : dbMax);
  return hap_OK;
}

HapCode sens_traceYScaleDiv_bp_c(double v, const Nox_IntAlignStruct* sfx, Is_Handle* is) {
  Channel* c = nullptr;
  const HapCode r = traceLadder(sfx, &c);
  if (r != hap_OK) return r;
  const int ch = channelIndex(sfx);
  const bool watts = formUnits(ch) == 0;
  // In dB units the command's value is dB per division, but the store keeps it as if it were dBm
  // turned into watts: 3 becomes about 0.001995. The range check below compares in that stored
  // form.
  const double stored = watts ? v : cvtDbmToWatts(v);
  const double minimum = getF64(is, watts ? IST_sens_traceYScaleDivWattsMin : IST_sens_traceYScaleDivdBmMin, 0);
  const double maximum = getF64(is, watts ? IST_sens_traceYScaleDivWattsMax : IST_sens_traceYScaleDivdBmMax, 0);
  // An out-of-range value leaves the scale and limits as they were and only reports a text. The
  // handler still runs on, refreshes the views and returns hap_OK, unlike the X-scale command,
  // which leaves at this point.
  if (stored < minimum || stored > maximum) {
    reportText(hap_argOutOfRange, stored < minimum ? "lower limit exceeded; no change" : "upper limit exceeded; no change");
  } else {
    setF64(is, IST_sense_traceYScaleDiv, ch, stored);
    if (watts) {
      setF64(is, IST_sens_trac_lim_upp, ch, getF64(is, IST_sens_trac_lim_low, ch) + 10.0 * v);
    } else {
      // Uses v and not the stored form, because v is already in dB and can be subtracted directly
      // from the converted upper limit.
      c->traceLimLower = cvtDbmToWatts(cvtWattsToDbm(getF64(is, IST_sens_trac_lim_upp, ch)) - 10.0 * v);
      setF64(is, IST_sens_trac_lim_low, ch, c->traceLimLower);
    }
  }
  markTraceWindows(ch);
  fieldRefresh(ch);
  c->traceLimUpper = getF64(is, IST_sens_trac_lim_upp, ch);
  if (traceFlag(c)) {
    corvid1_printf(2, "trace on %i\n", int(c->traceActive));
    apply(c);
  }
  return hap_OK;
}

HapCode sens_traceYScaleDiv_bp_q(double* out, const Se_Fop* fop, const Nox_IntAlignStruct* sfx, double current,
                                 double wattsMax, double wattsMin, double dbMax, double dbMin) {
  const int ch = channelIndex(sfx) == 1 ? 1 : 0;
  const bool watts = unitOf(ch) == 0;
  // Only the current value needs turning back from its stored power into dB, for example 0.001995
  // into 3. The limits are answered just as they are passed in.
  const uint32_t form = formOf(fop);
  if (form == se_dtMin)
    *out = watts ? wattsMin : dbMin;
  else if (form == se_dtMax)
    *out = watts ? wattsMax : dbMax;
  else
    *out = watts ? current : cvtWattsToDbm(current);
  return hap_OK;
}

HapCode sens_traceXScaleDiv_c(const Nox_IntAlignStruct* sfx, Is_Handle* is, double x) {
  const int ch = channelIndex(sfx);
  Channel* c = channelAt(ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  // Ten divisions again: 0.0001 per division asks for a length of 0.001. This is written before
  // the sensor and path checks; if sens_trac_time_c refuses, it puts the applied length back.
  setF64(is, IST_sense_traceLength, ch, 10.0 * x);
  if (peakCapable(c) && peakPath(c)) applyWhileTracing(c);
  displayPort_refreshTraceViews(ch, TraceViewRefresh::span);
  // Takes the new length from the store, so the write above must come first. It copies the length
  // into the channel and stores the X scale again from it.
  return sens_trac_time_c(sfx);
}

HapCode sens_traceXScaleDiv_bp_c(double x, const Nox_IntAlignStruct* sfx, Is_Handle* is) {
  Channel* c = nullptr;
  const HapCode r = traceLadder(sfx, &c);
  if (r != hap_OK) return r;
  const int ch = channelIndex(sfx);
  const double minimum = getF64(is, IST_sens_traceXScaleDivMin, ch);
  const double maximum = getF64(is, IST_sens_traceXScaleDivMax, ch);
  // Checked before anything is stored, so a refused scale leaves the trace length alone. The text
  // has gone to the reporter already, so the return is HAP_DUMMY_HAPPENING and not a second range
  // code.
  if (x < minimum || x > maximum) {
    reportText(hap_argOutOfRange, x < minimum ? "lower limit exceeded; no change" : "upper limit exceeded; no change");
    return HAP_DUMMY_HAPPENING;
  }
  setF64(is, IST_sense_traceLength, ch, 10.0 * x);
  applyWhileTracing(c);
  rangeRefresh(c, ch);
  return sens_trac_time_c(sfx);
}

HapCode sens_traceXScaleDiv_bp_q(double* out, const Se_Fop* fop, double current, double maximum, double minimum) {
  *out = byForm(fop, current, minimum, maximum);
  return hap_OK;
}

// ---- video bandwidth and averaging ----

HapCode sense_videoBW_c(Is_Handle* is, int32_t bandwidth, const Nox_IntAlignStruct* sfx) {
  Channel* c = nullptr;
  const HapCode r = traceLadder(sfx, &c);
  if (r == HAP_HEADER_SUFFIX_OUT_OF_RANGE) {
    corvid1_printf(2, "INVALID channel number!!!! Channel num: %i\n", channelIndex(sfx));
    return r;
  }
  const int ch = channelIndex(sfx);
  if (r != hap_OK) {
    set<int32_t>(is, IST_sense_videoBW, ch, nox_ENUM, c->videoBW);
    return r;
  }
  // Blocks only the step from off to on while triggered with an acquisition of 0.2 or longer. At
  // 0.25 with the filter off a bandwidth is refused, but with one already applied, changing to
  // another is accepted.
  if (bandwidth != 0 && c->videoBW == 0 && triggering(ch) && c->acquisitionDuration >= 0.2f) {
    set<int32_t>(is, IST_sense_videoBW, ch, nox_ENUM, c->videoBW);
    return HAP_SETTINGS_CONFLICT;
  }
  scpi_sendEventToChannelAndWait(c, TRIG_SETTINGS_EVENT);
  // Remembers the last bandwidth that was not 0, so switching the state on can bring it back.
  // Recording 0 here would lose it.
  if (bandwidth != 0) set<int32_t>(is, IST_sense_lastVideoBW, ch, nox_ENUM, bandwidth);
  return hap_OK;
}

HapCode sense_videoBW_q(int32_t* out, int32_t bandwidth) {
  *out = bandwidth;
  return hap_OK;
}

HapCode sense_videoBWState_c(const Nox_IntAlignStruct* sfx, Is_Handle* is, uint8_t state, int32_t bandwidth,
                             int32_t last) {
  // The state has no setting of its own: on and off are turned into a bandwidth, 0 for off and the
  // remembered one for on.
  if (state > 1) return hap_illegalParmValue;
  const int ch = channelIndex(sfx);
  if (channelAt(ch) == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (state == 0 && bandwidth != 0) {
    set<int32_t>(is, IST_sense_videoBW, ch, nox_ENUM, 0);
    return sense_videoBW_c(is, 0, sfx);
  }
  if (state == 1 && bandwidth == 0) {
    set<int32_t>(is, IST_sense_videoBW, ch, nox_ENUM, last);
    return sense_videoBW_c(is, last, sfx);
  }
  // The state already matches the bandwidth, so nothing is stored and the channel gets no event.
  return hap_OK;
}

HapCode sense_videoBWState_q(uint8_t* out, int32_t bandwidth) {
  *out = bandwidth != 0 ? 1 : 0;
  return hap_OK;
}

HapCode sense_videoAvgState_c(const Nox_IntAlignStruct* sfx, Is_Handle* is, uint8_t state) {
  const int ch = channelIndex(sfx);
  Channel* c = channelAt(ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  HapCode r = hap_OK;
  if (!peakCapable(c))
    r = HAP_HARDWARE_MISSING;
  else if (state != 0 && (!peakPath(c) || freeRun(ch)))   // switching off is always taken
    r = HAP_SETTINGS_CONFLICT;
  if (r != hap_OK) {
    corvid1_printf(2, "Restoring previous value\n");
    // The channel still holds the state it last applied, which replaces the refused one in the
    // store.
    set<uint8_t>(is, IST_sense_videoAvgState, ch, nox_BOOLEAN, c->videoAvgState);
    return r;
  }
  scpi_sendEventToChannelAndWait(c, TRIG_SETTINGS_EVENT);
  return hap_OK;
}

HapCode sense_videoAvgCount_c(const Nox_IntAlignStruct* sfx, Is_Handle* is, uint16_t count, uint8_t state) {
  corvid1_printf(2, "CENG call for vid avg count\n");
  Channel* c = nullptr;
  const HapCode r = traceLadder(sfx, &c);
  if (r == HAP_HEADER_SUFFIX_OUT_OF_RANGE) {
    corvid1_printf(2, "INVALID channel number!!!! Channel num: %i\n", channelIndex(sfx));
    return r;
  }
  const int ch = channelIndex(sfx);
  if (r != hap_OK) {
    set<uint16_t>(is, IST_sense_videoAvgCount, ch, nox_U16, c->videoAvgCount);
    return r;
  }
  // Counts as a step down only while the count is being edited on the front panel and is below the
  // applied one. A remote command always snaps upwards.
  const bool down = fpanel_videoAvgCountActive() && count < c->videoAvgCount;
  for (int i = 0; i < 9; ++i) {
    if (kVideoAvgCounts[i] == count) break;
    if (kVideoAvgCounts[i] > count) {
      // With 64 applied, a front-panel step to 63 goes down to 32 and a step to 65 goes up to 128;
      // 63 sent remotely becomes 64. The test on i covers a count of 0, which has no smaller entry
      // and becomes 1.
      const uint16_t snapped = down && i > 0 ? kVideoAvgCounts[i - 1] : kVideoAvgCounts[i];
      set<uint16_t>(is, IST_sense_videoAvgCount, ch, nox_U16, snapped);
      break;
    }
  }
  HapCode status = hap_OK;
  // Setting a count also switches averaging on. The state is stored first because the state
  // handler expects that, and it takes the state back if it refuses, for example in free run.
  if (state == 0) {
    set<uint8_t>(is, IST_sense_videoAvgState, ch, nox_BOOLEAN, 1);
    status = sense_videoAvgState_c(sfx, is, 1);
  }
  // Sent even when the state was refused, so the count itself still reaches the channel; the
  // refusal is what the command returns.
  scpi_sendEventToChannelAndWait(c, TRIG_SETTINGS_EVENT);
  return status;
}

// ---- TRACe state, decimation and unit ----

namespace {

// Checks shared by capture and decimation: 117 without a peak-capable sensor, 114 for a Pellin
// sensor on the average path or in fast buffered mode.
HapCode captureChecks(Channel* c, int ch) {
  if (!peakCapable(c)) return HAP_HARDWARE_MISSING;
  // A Quiggle sensor passes this test on either path; only Pellin is tied to the peak path.
  if (isFamily(c, SENSOR_PELLIN) && !peakPath(c)) return HAP_SETTINGS_CONFLICT;
  // Applies to both sensor families.
  if (fastBuffered(ch)) return HAP_SETTINGS_CONFLICT;
  return hap_OK;
}

int32_t bufferCount(int ch) { return get<int32_t>(nullptr, IST_sense_buff_count, ch, nox_I32, 0); }

}  // namespace

HapCode trac_stat_c(const Nox_IntAlignStruct* sfx, uint8_t state, uint8_t, Is_Handle* is) {
  const int ch = channelIndex(sfx);
  Channel* c = channelAt(ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (!sensorPresent(c) || !peakCapable(c)) {
    // A refused command leaves capture stored as off, not at its previous value. The second
    // refusal below does the same.
    set<uint8_t>(is, IST_trac_stat, ch, nox_BOOLEAN, 0);
    return HAP_HARDWARE_MISSING;
  }
  HapCode r = captureChecks(c, ch);
  // A buffer count of 2 or more on either channel blocks switching capture on, so the other
  // channel is looked at as well. Switching off is not held back by this.
  if (r == hap_OK && state != 0 && (bufferCount(ch) >= 2 || bufferCount(1 - ch) >= 2)) r = HAP_SETTINGS_CONFLICT;
  if (!triggering(ch) && state != 0) r = HAP_SETTINGS_CONFLICT;
  if (r != hap_OK) {
    set<uint8_t>(is, IST_trac_stat, ch, nox_BOOLEAN, 0);
    return r;
  }
  // Capture already off stays off without the channel re-reading its mode.
  if (state == 0 && c->traceStatus == 0) return hap_OK;
  // Capture is part of the channel's measurement mode, so it gets the mode event and not the
  // trigger-settings event used for the other trace settings.
  scpi_sendEventToChannelAndWait(c, MODE_EVENT);
  return hap_OK;
}

HapCode trac_dec_stat_c(const Nox_IntAlignStruct* sfx, uint8_t, uint8_t, Is_Handle*) {
  const int ch = channelIndex(sfx);
  Channel* c = channelAt(ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (!sensorPresent(c)) return HAP_HARDWARE_MISSING;
  const HapCode r = captureChecks(c, ch);
  if (r != hap_OK) return r;
  // Neither state argument is read: the new value is already in the store, and the mode event has
  // the channel look at it again.
  scpi_sendEventToChannelAndWait(c, MODE_EVENT);
  return hap_OK;
}

HapCode trac_unit_c(const Nox_IntAlignStruct* sfx) {
  corvid1_printf(2, "Inside trace unit c\n");
  const int ch = channelIndex(sfx) == 1 ? 1 : 0;
  Channel* c = channelAt(ch);
  HapCode r = hap_OK;
  if (c == nullptr || !peakCapable(c))
    r = HAP_HARDWARE_MISSING;
  else if (!peakPath(c))
    r = HAP_SETTINGS_CONFLICT;
  if (r != hap_OK) {
    // The null test matters because a missing channel and an unsuitable sensor share the same
    // refusal code here.
    if (c != nullptr) set<int32_t>(nullptr, IST_trac_unit, ch, nox_ENUM, c->traceUnit);
    return r;
  }
  markTraceWindows(ch);
  // With no trace running the unit is simply copied into the channel. Otherwise the channel task
  // takes it up through the event. Either way this comes before the fields are read again below.
  if (!traceFlag(c))
    c->traceUnit = unitOf(ch);
  else
    apply(c);
  // The Y scale and the limits take the unit's forms; the small trace panel reads them again.
  fpanel_synchronizeTraceScaleFields(ch);
  displayPort_refreshTraceViews(ch, TraceViewRefresh::bothViews);
  return hap_OK;
}

// ---- TRACe:DATA? ----

HapCode trac_data_bin_q(const Nox_IntAlignStruct* sfx, int32_t resolution, uint8_t capture, float* out) {
  if (capture == 0) return HAP_SETTINGS_CONFLICT;
  const int ch = channelIndex(sfx) == 1 ? 1 : 0;
  // The answer is not the trace but a key to it, with the channel in the high byte and the
  // resolution in the low byte: channel 1 with resolution 2 is 258. A float holds such small
  // integers exactly, and decode takes them apart again.
  int32_t code = static_cast<int16_t>((ch << 8) | (resolution & 0xFF));
  if (code < 0) code += 65536;
  *out = static_cast<float>(code);
  return hap_OK;
}

// The plain trace-data record has no header (TRACe:DATA? is trac_data_bin_q): it answers nothing.
HapCode trac_data_q(const Nox_IntAlignStruct*, int32_t, float*) { return hap_OK; }

namespace {

void decode(const void* value, int* ch, int* resolution) {
  const auto* v = static_cast<const Scpi_ParmValue*>(value);
  // The key arrives as the float that trac_data_bin_q answered: 258 gives channel 1 and resolution
  // 2. A null value reads as channel 0 at full resolution.
  const uint32_t code = v != nullptr ? static_cast<uint32_t>(v->data.number.word.f32) : 0;
  *ch = static_cast<int>(code / 256) == 1 ? 1 : 0;
  *resolution = static_cast<int>(code % 256);
}

// Each link from channel to path to board may be absent, and a null result covers all of these
// cases.
dspInterface* dspOf(int ch) {
  Channel* c = channelAt(ch);
  return c != nullptr && c->measPath != nullptr ? c->measPath->dsp : nullptr;
}

}  // namespace

HapCode trac_streamTrace(Drvr_Handle* out, dspInterface* dsp, unsigned long points) {
  // Cleared at the start so that a cancel of an earlier transfer does not end this one. It is
  // polled in the loop below.
  dsp->traceTransferCancel = 0;
  // The header: "#", the digit count, the byte count.
  char digits[24];
  const int n = std::snprintf(digits, sizeof digits, "%lu", points * 4);
  // The digit count is itself a single digit, so a byte count of ten digits or more cannot be
  // announced. 1000 points give 4000 bytes and the header "#44000"; no points give "#10".
  if (n <= 0 || n > 9) return hap_formatterError;
  scpi_resp_str[0] = '#';
  scpi_resp_str[1] = static_cast<char>('0' + n);
  std::memcpy(scpi_resp_str + 2, digits, static_cast<size_t>(n));
  // The first chunk is built at the start of the same buffer, so putBlock has to be finished with
  // the header bytes when it returns.
  out->vectors->putBlock(out, reinterpret_cast<const uint8_t*>(scpi_resp_str), n + 2);
  corvid1_printf(2, "trac_data_capture2\n");
  unsigned long remaining = points;
  bool first = true;
  bool written = false;
  // The two halves of the response buffer take turns, so the bytes of one write are not
  // overwritten by the next chunk.
  int half = 0;
  unsigned long chunk[kTraceChunk];
  while (remaining > 0 && dsp->traceTransferCancel.load() == 0) {
    const unsigned long count = std::min<unsigned long>(remaining, kTraceChunk);
    // Each request carries the total as well as its own count, and the first one is flagged. 1000
    // points are fetched as 256, 256, 256 and 232.
    dspInterface::bigTraceParams_t request{first ? 1u : 0u, static_cast<UINT32>(points), static_cast<UINT32>(count)};
    first = false;
    corvid1_printf(3, "trac_data_capture3 %d\n", int(count));
    if (!dsp->fetchBigTrace(&request, chunk)) {
      corvid1_printf(1, "trac_data_capture: the board sent no points; the block ends short.\n");
      break;
    }
    remaining -= count;
    // Asked again because the cancel may have come during the fetch; those points are then dropped
    // and not sent.
    if (dsp->traceTransferCancel.load() != 0) break;
    uint8_t* target = reinterpret_cast<uint8_t*>(scpi_resp_str + half * SCPI_RESP_HALF_SIZE);
    // One unbuffered write at a time: the previous chunk's has to be out first.
    if (written) out->vectors->putWait(out);
    // Most significant byte first, whatever the processor's order. The cast to 32 bits drops upper
    // bits where unsigned long is wider.
    for (unsigned long i = 0; i < count; ++i) {
      const uint32_t w = static_cast<uint32_t>(chunk[i]);
      target[4 * i] = static_cast<uint8_t>(w >> 24);
      target[4 * i + 1] = static_cast<uint8_t>(w >> 16);
      target[4 * i + 2] = static_cast<uint8_t>(w >> 8);
      target[4 * i + 3] = static_cast<uint8_t>(w);
    }
    out->vectors->putBlockUnbuff(out, target, static_cast<int32_t>(count * 4));
    written = true;
    half ^= 1;
  }
  // The last write still reads from the response buffer, which the next answer will reuse, so it
  // has to be finished before returning.
  if (written) out->vectors->putWait(out);
  corvid1_printf(2, "trac_data_capture4\n");
  return hap_OK;
}

HapCode trac_data_capture(Drvr_Handle* out, const void* value, const void*, Scpi_OpInfo*, const Scpi_UnitEntry*) {
  int ch = 0, resolution = 0;
  decode(value, &ch, &resolution);
  corvid1_printf(2, "trac_data_capture called %d\n", ch);
  dspInterface* dsp = dspOf(ch);
  if (dsp == nullptr || out == nullptr) return HAP_HARDWARE_MISSING;
  // Full resolution: every sample of the trace set-up; low: the display trace's points.
  const unsigned long full =
      dsp->traceParams.numberOfSamples > 0 ? static_cast<unsigned long>(dsp->traceParams.numberOfSamples) : 0;
  // Resolution 0 is full, 1 is 1000 points and the rest give the display trace. A sample count of
  // zero or less gives no points, and the answer is then an empty block.
  const unsigned long points = resolution == 0   ? full
                               : resolution == 1 ? static_cast<unsigned long>(kMediumPoints)
                                                 : static_cast<unsigned long>(dspInterface::kDisplayTracePoints);
  return trac_streamTrace(out, dsp, points);
}

HapCode trac_data_form_binary(Drvr_Handle* out, const void* value, const void* argument, Scpi_OpInfo* info,
                              const Scpi_UnitEntry* units) {
  corvid1_printf(2, "trac_data_form_binary called\n");
  int ch = 0, resolution = 0;
  decode(value, &ch, &resolution);
  if (dspInterface* dsp = dspOf(ch)) dsp->traceTransferCancel = 0;
  Channel* c = channelAt(ch);
  if (c == nullptr || !sensorPresent(c)) return HAP_HARDWARE_MISSING;
  // The trace belongs to a trigger, so all three are needed: a triggered source, the peak path and
  // triggered initiation. Nothing has been written to the driver yet, so a refusal leaves no
  // partial block behind.
  if (!triggering(ch) || !peakPath(c) || c->initiationMode.load() != INITIATION_TRIGGERED) {
    corvid1_printf(2, "trac_data_form_binary: source %d, path %d, initiation %d\n", int(trigger_getTriggerSource(ch)),
                   int(c->measMode.load()), int(c->initiationMode.load()));
    return HAP_SETTINGS_CONFLICT;
  }
  // A trigger whose measurement has not published (still to come, aborted or given up): the
  // board still holds an earlier capture, which is not this trigger's trace.
  if (c->captureStale.load() != 0) return HAP_DATA_CORRUPT_OR_STALE;
  corvid1_printf(2, "trac_data_form_binary2\n");
  return trac_data_capture(out, value, argument, info, units);
}
