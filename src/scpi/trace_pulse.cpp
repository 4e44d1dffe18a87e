// TRACe[1|2]:MEASurement and TRACe[1|2]:DEFine: the pulse analysis of the last captured trace
// (transition durations and occurrences, pulse width, separation, period, frequency and duty
// cycle, the power between base and top, the crossing instants at a level) and the reference
// levels that say where transitions and durations are measured.
//
// The queries read the channel's transition record without a lock while the channel task may
// refresh it: an answer comes from one capture or the next, never from a torn edge count.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/semeval/fcode.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/maths.h"
#include "src/meas/mp.h"
#include "src/meas/trigger.h"
#include "src/scpi/respbuf.h"

namespace {

// The value SCPI defines for "not a number". The callers compare against it with ==, which works
// because this same constant is stored and passed on without arithmetic.
constexpr float kInvalid = 9.91e37f;
// Words of the channel's transition record.
constexpr int kTop = 0, kBase = 1, kRisingCount = 10, kFallingCount = 11, kRising = 12, kFalling = 62,
              kWidths = 113, kEntryWords = 5, kOccurrenceWord = 4, kEntries = 10;

// Suffixes count from 1, so suffix 2 is channels[1]. Any other suffix gives null, which the
// callers turn into a suffix error before they touch the channel.
Channel* channelOf(const Nox_IntAlignStruct* sfx) {
  const int ch = static_cast<int>(sfx->suffix[0]) - 1;
  return ch == 0 || ch == 1 ? channels[ch] : nullptr;
}
// A suffix of 0 becomes -1 here, which is why the callers test k < 0 as well as the upper end.
int indexOf(const Nox_IntAlignStruct* sfx) { return static_cast<int>(sfx->suffix[1]) - 1; }

bool hasSensor(Channel* c) { return c->sensorRecord != nullptr && c->sensorRecord->kind.load() != SENSOR_KIND_NONE; }
// The kind is checked before the type, so a sensor of another kind is refused whatever its type
// field holds.
bool peakCapable(Channel* c) {
  if (!hasSensor(c) || c->sensorRecord->kind.load() != SENSOR_KIND_EEPROM) return false;
  const sensor_type_t t = c->sensorRecord->type.load();
  return t == SENSOR_PELLIN || t == SENSOR_QUIGGLE;
}
// Sensors that deliver peak and trace data are those of the two peak families.
bool traceCapable(Channel* c) { return peakCapable(c); }
bool freeRun(Channel* c) { return trigger_getAcquisitionMode(c->channel) == 2; }
bool onPeakPath(Channel* c) { return c->measMode.load() == PEAK_MODE; }

// The checks of the edge and pulse queries.
HapCode analysisCheck(Channel* c) {
  // The order decides the answer: null comes first because the later checks dereference c, and a
  // missing sensor is reported as missing hardware before any settings conflict. A sensor that is
  // fitted but cannot deliver traces is a conflict here, whereas the reference queries below call
  // it missing hardware.
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (!hasSensor(c)) return HAP_HARDWARE_MISSING;
  if (freeRun(c)) return HAP_SETTINGS_CONFLICT;
  if (!traceCapable(c)) return HAP_SETTINGS_CONFLICT;
  return hap_OK;
}

const dspInterface::trasitionTimes_t& record(Channel* c) { return c->transitionPoints; }
// The counts are read as integers from the raw words, unlike the float entries. They are not
// limited to kEntries here, so a caller must bound its index by both.
int32_t risingCount(Channel* c) { return static_cast<int32_t>(record(c).words[kRisingCount]); }
int32_t fallingCount(Channel* c) { return static_cast<int32_t>(record(c).words[kFallingCount]); }
// Entries are five words long: word 4 of the third rising edge (i = 2) is at 12 + 5 * 2 + 4 = 26,
// and the same word of the falling edge at 76. The index is not checked here.
float rising(Channel* c, int i, int word) { return record(c).value(kRising + kEntryWords * i + word); }
float falling(Channel* c, int i, int word) { return record(c).value(kFalling + kEntryWords * i + word); }
float R(Channel* c, int i) { return rising(c, i, kOccurrenceWord); }
float F(Channel* c, int i) { return falling(c, i, kOccurrenceWord); }

// An edge answer: word `word` of edge n of the rising (or falling) records, 0.0 beyond the count.
HapCode edge(const Nox_IntAlignStruct* sfx, float* out, bool risingEdge, int word) {
  *out = -1.0f;
  Channel* c = channelOf(sfx);
  const HapCode code = analysisCheck(c);
  if (code != hap_OK) return code;
  const int k = indexOf(sfx);
  const int32_t count = risingEdge ? risingCount(c) : fallingCount(c);
  // An edge that was not captured is no error: it answers 0.0 with hap_OK, while a failed check
  // leaves the -1.0 set at the start.
  if (k < 0 || k >= kEntries || k >= count) {
    *out = 0.0f;
    return hap_OK;
  }
  *out = risingEdge ? rising(c, k, word) : falling(c, k, word);
  return hap_OK;
}

// Measures between two edges of the same direction, using the direction that comes first in the
// trace. With rising edges at 1 and 5 and falling ones at 3 and 7, the first period is 5 - 1 = 4.
// When no such pair exists the answer stays kInvalid with hap_OK.
HapCode period(const Nox_IntAlignStruct* sfx, float* out) {
  *out = kInvalid;
  Channel* c = channelOf(sfx);
  const HapCode code = analysisCheck(c);
  if (code != hap_OK) return code;
  const int32_t nr = risingCount(c), nf = fallingCount(c);
  const int k = indexOf(sfx);
  // Edge k + 1 is needed as well, so with ten entries the ninth period is the last one that can be
  // answered.
  if (nr == 0 || nf == 0 || k < 0 || k + 1 >= kEntries) return hap_OK;
  const bool startsLow = R(c, 0) < F(c, 0);
  // A count above k + 1 means that entry k + 1 was filled by this capture; entries past the count
  // are not used.
  if (startsLow && nr > k + 1) *out = R(c, k + 1) - R(c, k);
  else if (!startsLow && nf > k + 1) *out = F(c, k + 1) - F(c, k);
  return hap_OK;
}

HapCode width(const Nox_IntAlignStruct* sfx, float* out) {
  *out = kInvalid;
  Channel* c = channelOf(sfx);
  const HapCode code = analysisCheck(c);
  if (code != hap_OK) return code;
  const int k = indexOf(sfx);
  if (risingCount(c) == 0 || fallingCount(c) == 0 || k < 0 || k >= kEntries) return hap_OK;
  const float w = record(c).value(kWidths + k);
  // A zero word counts as no width, so the answer stays kInvalid instead of reporting a pulse of
  // length 0.
  if (w != 0.0f) *out = w;
  return hap_OK;
}

// The reference-level checks of both DEFine commands: the screen keeps its points, the channel
// is recorded as the one last set.
void storeReferencePoints(Is_Handle* is, int ch) {
  displayPort_storeMeasConfigRefPoints();
  int32_t v = ch;
  // Stores the zero-based channel, so TRACe2 is recorded as 1.
  if (is != nullptr) is->lockedSet(is, IST_ist_meas_channel, &v, 0, nox_I32);
}

}  // namespace

// Word 0 of an edge record is its duration; kOccurrenceWord, used by the next query, is the
// instant at which it occurs.
HapCode rise_time_q(const Nox_IntAlignStruct* sfx, Is_Handle*, float* out) { return edge(sfx, out, true, 0); }
HapCode rise_occurance_q(const Nox_IntAlignStruct* sfx, Is_Handle*, float* out) {
  return edge(sfx, out, true, kOccurrenceWord);
}
HapCode fall_time_q(const Nox_IntAlignStruct* sfx, Is_Handle*, float* out) { return edge(sfx, out, false, 0); }
HapCode fall_occurance_q(const Nox_IntAlignStruct* sfx, Is_Handle*, float* out) {
  return edge(sfx, out, false, kOccurrenceWord);
}

HapCode pulse_width_q(const Nox_IntAlignStruct* sfx, Is_Handle*, float* out) { return width(sfx, out); }

// The gap runs from the falling edge that ends a pulse to the next rising edge, so which rising
// edge pairs with falling edge k depends on how the trace begins.
HapCode pulse_separation_q(const Nox_IntAlignStruct* sfx, Is_Handle*, float* out) {
  *out = kInvalid;
  Channel* c = channelOf(sfx);
  const HapCode code = analysisCheck(c);
  if (code != hap_OK) return code;
  const int32_t nr = risingCount(c), nf = fallingCount(c);
  const int k = indexOf(sfx);
  if (nr == 0 || nf == 0 || k < 0 || k >= kEntries) return hap_OK;
  const bool startsLow = R(c, 0) < F(c, 0);
  // Starting low, rising edge k comes before falling edge k, so the gap ends at k + 1: edges R 1,
  // F 3, R 5 give 5 - 3 = 2. Starting high, the falling edge comes first and the gap ends at
  // rising edge k: F 2, R 4 give 2. Only the second case can answer for the tenth index.
  if (startsLow && nr > k + 1 && k + 1 < kEntries) *out = R(c, k + 1) - F(c, k);
  else if (!startsLow && nr >= k + 1) *out = R(c, k) - F(c, k);
  return hap_OK;
}

HapCode pulse_period_q(const Nox_IntAlignStruct* sfx, Is_Handle*, float* out) { return period(sfx, out); }

HapCode pulse_frequency_q(const Nox_IntAlignStruct* sfx, Is_Handle*, float* out) {
  float p = kInvalid;
  // A refused or absent period leaves p at kInvalid, so the reciprocal is not taken and the code
  // is passed on. A period of 0.002 answers 500.
  const HapCode code = period(sfx, &p);
  *out = p == kInvalid || p == 0.0f ? kInvalid : static_cast<float>(1.0 / static_cast<double>(p));
  return code;
}

HapCode pulse_dutyCycle_q(const Nox_IntAlignStruct* sfx, Is_Handle*, float* out) {
  float w = kInvalid, p = kInvalid;
  // The return code is dropped because period runs the same checks and supplies it. A width of 0.5
  // over a period of 2 answers 25 percent; if either is absent the answer is kInvalid.
  width(sfx, &w);
  const HapCode code = period(sfx, &p);
  *out = w == kInvalid || p == kInvalid || p == 0.0f ? kInvalid : w / p * 100.0f;
  return code;
}

HapCode trace_reference(const Nox_IntAlignStruct* sfx, Is_Handle*, int16_t* percent, float* out) {
  *out = kInvalid;
  const int16_t pct = percent != nullptr ? *percent : 0;
  // Levels outside the base-to-top span are allowed by a quarter of it on both sides. A missing
  // percent counts as 0, which is the base itself.
  if (pct < -25 || pct > 125) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  Channel* c = channelOf(sfx);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (!hasSensor(c) || !peakCapable(c)) return HAP_HARDWARE_MISSING;
  if (freeRun(c) || !traceCapable(c)) return HAP_SETTINGS_CONFLICT;
  const float p = static_cast<float>(pct) / 100.0f;
  const float top = record(c).value(kTop), base = record(c).value(kBase);
  // Linear interpolation in watts: base 0.1 and top 1.1 at 50 percent give 0.6. The conversion to
  // dBm has to come after it, as interpolating dBm values would give another level.
  const float level = base + p * (top - base);
  *out = c->traceUnit != 0 ? static_cast<float>(cvtWattsToDbm(level)) : level;
  return hap_OK;
}

HapCode measinst_ref_q(const Nox_IntAlignStruct* sfx, float* percent, Nox_Block* blk) {
  const float pct = percent != nullptr ? *percent : 0.0f;
  // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
  if (!(pct >= -25.0f && pct <= 125.0f)) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  Channel* c = channelOf(sfx);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (!hasSensor(c) || !peakCapable(c)) return HAP_HARDWARE_MISSING;
  if (!onPeakPath(c) || freeRun(c)) return HAP_SETTINGS_CONFLICT;
  dspInterface* dsp = c->measPath != nullptr ? c->measPath->dsp : nullptr;
  if (dsp == nullptr) return HAP_DATA_CORRUPT_OR_STALE;
  // The level goes to the board as a fraction, 50 percent as 0.5, and must be written before the
  // fetch, which asks for the instants at that level.
  dsp->write_trace_inst_values(pct / 100.0f);
  // The instants come in trace samples; one sample lasts the trace decimation over the rate.
  const float samplePeriod = c->sampleRate > 0
                                 ? static_cast<float>(static_cast<double>(static_cast<uint16_t>(c->traceDecimation)) /
                                                      static_cast<double>(c->sampleRate))
                                 : 0.0f;
  float instants[kEntries] = {};
  if (!dsp->fetchTraceInstant(instants, samplePeriod)) return HAP_DATA_CORRUPT_OR_STALE;
  const float start = static_cast<float>(c->traceStart);
  size_t used = 0;
  for (int i = 0; i < kEntries; ++i) {
    const int n = std::snprintf(scpi_resp_str + used, sizeof scpi_resp_str - used, i == 0 ? "%e" : ",%e",
                                static_cast<double>(start + instants[i]));
    // snprintf returns the length it needed, so a result that reaches the remaining space means
    // the text was cut; the query then fails rather than send a shortened list.
    if (n < 0 || used + static_cast<size_t>(n) >= sizeof scpi_resp_str) return hap_tooMuchData;
    used += static_cast<size_t>(n);
  }
  // The block points into the shared response buffer and owns nothing, so the buffer must not be
  // rewritten until the answer has been sent. The length leaves out the terminating zero.
  blk->length = static_cast<uint32_t>(used);
  blk->data = reinterpret_cast<const uint8_t*>(scpi_resp_str);
  return hap_OK;
}

HapCode meascfg_instref_c(double* lower, double* upper, Is_Handle* is, const Nox_IntAlignStruct* sfx, Se_DataType k1,
                          Se_DataType k2) {
  const int ch = static_cast<int>(sfx->suffix[0]) - 1;
  const bool lowerGiven = k1 != se_dtDef && lower != nullptr, upperGiven = k2 != se_dtDef && upper != nullptr;
  const double lo = lowerGiven ? *lower : 10.0, up = upperGiven ? *upper : 90.0;
  corvid1_printf(2, "meascfg %f, %f ", lo, up);
  if (ch < 0 || ch > 1) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  // The defaults take part in this check: a lower level of 95 given alone meets the default upper
  // 90 and is refused. Equal levels are refused as well, and nothing is stored until both levels
  // pass.
  if (!(lo >= 0.0 && lo <= 100.0 && up >= 0.0 && up <= 100.0 && up > lo)) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  storeReferencePoints(is, ch);
  // The state holds fractions while the command speaks percent: 20 is stored as 0.2.
  double v1 = lowerGiven ? lo / 100.0 : 0.1, v2 = upperGiven ? up / 100.0 : 0.9;
  if (is != nullptr) {
    is->lockedSet(is, IST_meas_config_ref1_val, &v1, ch, nox_F64);
    is->lockedSet(is, IST_meas_config_ref2_val, &v2, ch, nox_F64);
  }
  return hap_OK;
}

HapCode meascfg_instref_q(const Nox_IntAlignStruct* sfx, Is_Handle* is, double* lower, double* upper) {
  const int ch = static_cast<int>(sfx->suffix[0]) - 1;
  // These defaults, answered as 10 and 90 percent, match those of the command and stand when there
  // is no state handle.
  double v1 = 0.1, v2 = 0.9;
  if (is != nullptr) {
    is->lockedGet(is, IST_meas_config_ref1_val, &v1, ch, nox_F64);
    is->lockedGet(is, IST_meas_config_ref2_val, &v2, ch, nox_F64);
  }
  *lower = v1 * 100.0;
  *upper = v2 * 100.0;
  corvid1_printf(2, "ref2 = %f, ref1 = %f , channel : %i\n", *upper, *lower, ch);
  return hap_OK;
}

HapCode meascfg_durref_c(double* level, Is_Handle* is, const Nox_IntAlignStruct* sfx, Se_DataType k1) {
  const int ch = static_cast<int>(sfx->suffix[0]) - 1;
  // Converted to a fraction before the range check, so the limits below are 0 to 1, both included:
  // 40 becomes 0.4, and an omitted level means the middle, 0.5.
  const double fraction = k1 != se_dtDef && level != nullptr ? *level / 100.0 : 0.5;
  corvid1_printf(2, "meascfg dur : %f  ", fraction);
  if (ch < 0 || ch > 1) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (!(fraction >= 0.0 && fraction <= 1.0)) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  storeReferencePoints(is, ch);
  double v = fraction;
  if (is != nullptr) is->lockedSet(is, IST_meas_config_durref_val, &v, ch, nox_F64);
  return hap_OK;
}

HapCode meascfg_durref_q(const Nox_IntAlignStruct* sfx, Is_Handle* is, double* out) {
  const int ch = static_cast<int>(sfx->suffix[0]) - 1;
  double v = 0.5;
  // Undoes the scaling of the command, so a stored 0.4 is answered as 40; without a state handle
  // the answer is 50.
  if (is != nullptr) is->lockedGet(is, IST_meas_config_durref_val, &v, ch, nox_F64);
  *out = v * 100.0;
  corvid1_printf(2, "durref = %f  , channel : %i\n", *out, ch);
  return hap_OK;
}
