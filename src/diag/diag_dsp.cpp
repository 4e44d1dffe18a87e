// DSP and peak-path diagnostics of one channel: the peak path's bandwidth filters, gain
// corrections, trigger and window data, video averaging, continuous capture and V2P correction;
// DSP memory peek and poke; raw ADC readings and code/power conversions; the sensor's bandwidth
// and video-bandwidth tables; trace transition points; the trigger qualifier count and the
// trigger source with its extra checks.
//
// The peak-path commands refuse while the channel initiates continuously or the diagnostic
// TC-update mode is on (HAP_SETTINGS_CONFLICT, nothing sent). Loaded data are checked against
// their record before use. DSP memory is reached only through the board's link: what the DSP
// does not hold it does not answer, and the poke writes only where a peek answers.
#include <cstdio>
#include <cstring>

#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "src/diag/diag_sensor.h"
#include "src/display/tamselScreens/InputSettingsScreen.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/dapShell.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/istate_access.h"
#include "src/meas/mp.h"
#include "src/meas/sensorControl.h"
#include "src/meas/trigger.h"
#include "src/meas/v2p_xlate.h"
#include "src/scpi/respbuf.h"
#include "src/scpi/set_apply.h"

using namespace diag_sensor;

namespace {

constexpr int kFilters = 3;
constexpr int kFixedFilterParameters = 5;
constexpr uint32_t kPellinSampleRate = 5000000, kOtherSampleRate = 31250000;
constexpr uint32_t kPellinClock = 20000000, kOtherClock = 100000000;
constexpr size_t kTransitionBytes = sizeof(dspInterface::trasitionTimes_t);

thread_local dspInterface::trasitionTimes_t tmp_scpi_buff;

// The DSP of a suffix's channel for a peak-path command, or the refusal.
HapCode peakPath(const Nox_IntAlignStruct* sfx, uint8_t continuous, uint8_t tcUpdate, Channel** c,
                 dspInterface** dsp) {
  if (const HapCode h = channelOf(sfx, c); h != hap_OK) return h;
  if (continuous != 0 || tcUpdate != 0) return HAP_SETTINGS_CONFLICT;
  *dsp = (*c)->measPath != nullptr ? (*c)->measPath->dsp : nullptr;
  return *dsp != nullptr ? hap_OK : HAP_HARDWARE_MISSING;
}

bool isPellin(const sensor* s) { return ofType(s, SENSOR_PELLIN); }

HapCode listText(Nox_Block* blk, int at) {
  if (blk != nullptr) *blk = {uint32_t(at), reinterpret_cast<const uint8_t*>(scpi_resp_str)};
  return hap_OK;
}

template <class T>
int appendList(int at, const T* values, int n, const char* format) {
  scpi_resp_str[0] = '\0';
  for (int i = 0; i < n && at < int(sizeof scpi_resp_str) - 1; ++i) {
    if (i != 0) at += std::snprintf(scpi_resp_str + at, sizeof scpi_resp_str - size_t(at), ",");
    if (at < int(sizeof scpi_resp_str) - 1)
      at += std::snprintf(scpi_resp_str + at, sizeof scpi_resp_str - size_t(at), format, values[i]);
  }
  return at < int(sizeof scpi_resp_str) ? at : int(sizeof scpi_resp_str) - 1;
}

// The sensor's bandwidth filter the second suffix picks (1 low, 2 medium, 3 high).
HapCode bandwidthFilter(const Nox_IntAlignStruct* sfx, const bandwidth_settings_t** out) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  sensor* s = fitted(c);
  if (!subfamily(s, 4)) return HAP_HARDWARE_MISSING;
  const unsigned which = sfx != nullptr && sfx->suffix[1] != 0 ? sfx->suffix[1] : 1;
  if (which > unsigned(kFilters)) return hap_illegalParmValue;
  *out = &s->bandwidth.filters[which - 1];
  return hap_OK;
}

// The sensor's video-bandwidth data: a Quiggle sensor of subfamily 5, another of subfamily 4.
HapCode videoResponse(const Nox_IntAlignStruct* sfx, const videoBandwidthBlock_t** out) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  sensor* s = fitted(c);
  const bool ok = ofType(s, SENSOR_QUIGGLE) ? subfamily(s, 5) : subfamily(s, 4);
  if (!ok) return HAP_HARDWARE_MISSING;
  *out = &s->videoResponse;
  return hap_OK;
}

HapCode combinedResponse(const Nox_IntAlignStruct* sfx, const videoBandwidthBlock_t** out) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  sensor* s = fitted(c);
  if (!subfamily(s, 4) && !subfamily(s, 5)) return HAP_HARDWARE_MISSING;
  *out = &c->combinedVBFR;
  return hap_OK;
}

HapCode vbwList(const videoBandwidthBlock_t* v, int32_t table, bool magnitude, Nox_Block* blk) {
  if (table != 1 && table != 2) return hap_illegalParmValue;
  const int n = v->points > 32 ? 32 : v->points;
  return listText(blk, appendList(0, magnitude ? v->magnitude[table - 1] : v->phase[table - 1], n, "%e"));
}

int boardOf(int b) { return b; }

HapCode peek(int board, uint32_t address, uint32_t count, uint32_t* out) {
  DAPMsg* m = DAPHostToDSPCtrlBlockMsgPeek(boardOf(board), address, count);
  if (m == nullptr) return hap_fail;
  const bool any = m->size > 0;
  if (any && out != nullptr) *out = m->data[0];
  delete m;
  return any ? hap_OK : hap_fail;
}

HapCode poke(int board, uint32_t address, uint32_t value) {
  uint32_t ignored = 0;
  if (peek(board, address, 1, &ignored) != hap_OK) return hap_fail;
  return DAPHostToDSPCtrlBlockMsgPoke(boardOf(board), address, value, 1) ? hap_OK : hap_fail;
}

bool peakSourceGroup(int32_t source) { return source == 0 || source == 1 || source == 2 || source == 6; }

}  // namespace

// ---- DSP peak path ----

HapCode diag_dsp_peak_bw_filt_coef_c(const Nox_IntAlignStruct* sfx, uint8_t continuous, uint8_t tcUpdate,
                                     const Se_Fop* fop) {
  Channel* c = nullptr;
  dspInterface* dsp = nullptr;
  if (const HapCode h = peakPath(sfx, continuous, tcUpdate, &c, &dsp); h != hap_OK) return h;
  double p[kFixedFilterParameters];
  for (int i = 0; i < kFixedFilterParameters; ++i)
    if (!numberAt(fop, unsigned(i), &p[i])) return hap_tooFewParameters;
  const unsigned given = parameterCount(fop) - kFixedFilterParameters;
  if (given > unsigned(dspInterface::kMaxCoefficients)) return hap_tooManyParameters;
  const int filter = int(p[0]), range = int(p[1]);
  if (filter < 1 || filter > kFilters || range < 1 || range > 2) return hap_illegalParmValue;
  bandwidth_settings_t settings{};
  settings.taps = uint16_t(given);
  settings.setting0 = uint8_t(int64_t(p[3]));
  settings.setting1 = uint8_t(int64_t(p[4]));
  for (unsigned i = 0; i < given; ++i) {
    double v = 0;
    if (!numberAt(fop, i + kFixedFilterParameters, &v)) return hap_illegalParmValue;
    settings.coefficients[i] = int32_t(int64_t(v));
  }
  const bool pellin = isPellin(fitted(c));
  const unsigned long set = p[2] == 0 ? 1 : 2;
  dsp->write_filter_coefficients(videoBW_t(filter), sensor_range_t(range), set,
                                 pellin ? kPellinSampleRate : kOtherSampleRate, &settings,
                                 pellin ? kPellinClock : kOtherClock);
  // The channel keeps the set it sent, which the query lists.
  c->mergedBandwidth[set - 1].filters[filter - 1] = settings;
  return hap_OK;
}

HapCode diag_dsp_peak_bw_filt_coef_q(const Nox_IntAlignStruct* sfx, int32_t filter, int32_t set, Nox_Block* blk) {
  if (blk != nullptr) *blk = {0, nullptr};
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  if (set != 0 && set != 1) return hap_illegalParmValue;
  if (filter < 1 || filter > kFilters) return hap_illegalParmValue;
  const bandwidth_settings_t& f = c->mergedBandwidth[set].filters[filter - 1];
  const int n = f.taps > dspInterface::kMaxCoefficients ? dspInterface::kMaxCoefficients : f.taps;
  return listText(blk, appendList(0, f.coefficients, n, "%d"));
}

HapCode diag_dsp_peak_bw_filt_stat_c(const Nox_IntAlignStruct* sfx, uint8_t continuous, uint8_t tcUpdate,
                                     int32_t filter, uint8_t value) {
  Channel* c = nullptr;
  dspInterface* dsp = nullptr;
  if (const HapCode h = peakPath(sfx, continuous, tcUpdate, &c, &dsp); h != hap_OK) return h;
  if (filter < 1 || filter > kFilters) return hap_illegalParmValue;
  dsp->select_filter(videoBW_t(filter), value, 1);
  return hap_OK;
}

HapCode diag_dsp_peak_cont_c(const Nox_IntAlignStruct* sfx, uint8_t continuous, uint8_t tcUpdate, uint8_t on) {
  Channel* c = nullptr;
  dspInterface* dsp = nullptr;
  if (const HapCode h = peakPath(sfx, continuous, tcUpdate, &c, &dsp); h != hap_OK) return h;
  dsp->write_dspCaptureContinuousOn(on);
  return hap_OK;
}

HapCode diag_dsp_peak_gcor_c(const Nox_IntAlignStruct* sfx, uint8_t continuous, uint8_t tcUpdate, float gain,
                             uint32_t a, uint32_t b, uint32_t cc, uint32_t d) {
  Channel* c = nullptr;
  dspInterface* dsp = nullptr;
  if (const HapCode h = peakPath(sfx, continuous, tcUpdate, &c, &dsp); h != hap_OK) return h;
  const bool quiggle = ofType(fitted(c), SENSOR_QUIGGLE);
  if (quiggle && c->measPath->dap != nullptr) c->measPath->dap->acquisition.SetGainOffsetCorr(gain, a, b);
  dsp->write_gainCorrections(gain, a, b, cc, d, !quiggle);
  return hap_OK;
}

// Measures nothing and never sets a result.
HapCode diag_dsp_peak_meas_q(const Nox_IntAlignStruct* sfx, uint8_t continuous, uint8_t tcUpdate, int32_t,
                             float*, float*, float*, float*, float*, float*, float*, float*) {
  Channel* c = nullptr;
  dspInterface* dsp = nullptr;
  if (const HapCode h = peakPath(sfx, continuous, tcUpdate, &c, &dsp); h != hap_OK) return h;
  sensor* s = fitted(c);
  const bool peakFamily = ofType(s, SENSOR_PELLIN) || ofType(s, SENSOR_QUIGGLE);
  return peakFamily && s->mode == PEAK_MODE ? hap_systemError : HAP_SETTINGS_CONFLICT;
}

HapCode diag_dsp_peak_trig_c(const Nox_IntAlignStruct* sfx, uint8_t continuous, uint8_t tcUpdate, int32_t,
                             int32_t p2, int32_t p3, int32_t, int32_t, int32_t, int32_t, int32_t) {
  Channel* c = nullptr;
  dspInterface* dsp = nullptr;
  if (const HapCode h = peakPath(sfx, continuous, tcUpdate, &c, &dsp); h != hap_OK) return h;
  dsp->writeTriggerData(p2, long(p2) + long(p3), 0, 0, 0.0f, 0);
  dsp->writeTriggerMode(trig_mode_t(0), trigger_source_t(5));
  return hap_OK;
}

HapCode diag_dsp_peak_vav_c(const Nox_IntAlignStruct* sfx, uint8_t continuous, uint8_t tcUpdate, uint16_t count) {
  Channel* c = nullptr;
  dspInterface* dsp = nullptr;
  if (const HapCode h = peakPath(sfx, continuous, tcUpdate, &c, &dsp); h != hap_OK) return h;
  dsp->setVideoAverage(count);
  return hap_OK;
}

HapCode diag_dsp_peak_wind_c(const Nox_IntAlignStruct* sfx, uint8_t continuous, uint8_t tcUpdate, int32_t a,
                             uint32_t b, uint32_t cc, uint32_t) {
  Channel* c = nullptr;
  dspInterface* dsp = nullptr;
  if (const HapCode h = peakPath(sfx, continuous, tcUpdate, &c, &dsp); h != hap_OK) return h;
  dsp->writeMeasWindowData(a, b, cc);
  return hap_OK;
}

HapCode diag_dsp_v2p_corr_stat_c(const Nox_IntAlignStruct* sfx, uint8_t continuous, uint8_t tcUpdate, uint8_t on) {
  Channel* c = nullptr;
  dspInterface* dsp = nullptr;
  if (const HapCode h = peakPath(sfx, continuous, tcUpdate, &c, &dsp); h != hap_OK) return h;
  dsp->write_dspV2PcorrectionOn(on);
  if (c->measPath->cwChannel != nullptr) c->measPath->cwChannel->setV2Pcorrection(on != 0);
  return hap_OK;
}

HapCode diag_dsp_linearity_samples_c(const Nox_IntAlignStruct* sfx, uint32_t count) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  if (c->measPath == nullptr || c->measPath->dsp == nullptr) return HAP_HARDWARE_MISSING;
  c->measPath->dsp->write_dspLinearitySamples(count);
  return hap_OK;
}

// ---- DSP memory ----

HapCode DiagDspPeekQuery(const Nox_IntAlignStruct*, uint32_t address, uint32_t count, uint32_t* out) {
  return peek(0, address, count, out);
}
HapCode DiagDspPeekQuery2(const Nox_IntAlignStruct*, uint32_t address, uint32_t count, uint32_t* out) {
  return peek(1, address, count, out);
}
HapCode DiagDspPokeCmd(const Nox_IntAlignStruct*, uint32_t address, uint32_t value) { return poke(0, address, value); }
HapCode DiagDspPokeCmd2(const Nox_IntAlignStruct*, uint32_t address, uint32_t value) {
  return poke(1, address, value);
}

// ---- Raw ADC and conversions ----

HapCode read_raw_ADC(const Nox_IntAlignStruct* sfx, uint8_t continuous, int32_t* out) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  if (continuous != 0) return HAP_SETTINGS_CONFLICT;
  MeasPath* mp = c->measPath;
  if (mp == nullptr || mp->cwChannel == nullptr) return HAP_HARDWARE_MISSING;
  int32_t value = 0;
  if (c->measMode.load() == PEAK_MODE) {
    if (mp->dsp == nullptr) return HAP_HARDWARE_MISSING;
    if (mp->dsp->continuousCapture.load() != 0) mp->dsp->write_dspCaptureContinuousOn(0);
    dspInterface::dsp_raw_meas_tag raw{};
    if (!c->InitAndFetchRawMeasurement(&raw)) return HAP_SETTINGS_CONFLICT;
    value = int32_t(mp->cwChannel->rangeInUse.load() == 2 ? raw.HRangeMean : raw.LRangeMean);
  } else {
    value = int32_t(mp->cwChannel->getLastCWMeas(false));
  }
  if (out != nullptr) *out = value;
  return hap_OK;
}

HapCode read_cw_raw_ADC_virr(const Nox_IntAlignStruct* sfx, uint8_t continuous, int32_t* out) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  if (continuous != 0 || c->measMode.load() == PEAK_MODE) return HAP_SETTINGS_CONFLICT;
  if (c->measPath == nullptr || c->measPath->cwChannel == nullptr) return HAP_HARDWARE_MISSING;
  if (out != nullptr) *out = int32_t(c->measPath->cwChannel->getLastCWMeas(false));
  return hap_OK;
}

HapCode convert_raw_ADC(uint16_t code, uint8_t a, uint8_t b, int32_t sensorMode, uint8_t continuous,
                        const Nox_IntAlignStruct* sfx, float* out) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  if (continuous != 0 || sensorMode != PEAK_MODE) return HAP_SETTINGS_CONFLICT;
  if (c->measPath == nullptr) return HAP_HARDWARE_MISSING;
  const float power = c->measPath->convertRADCtoPower(code, a != 0, false, b != 0);
  if (out != nullptr) *out = power;
  return hap_OK;
}

// The detector code of a power in the V2P power table of the image of the channel's mode;
// outside the table, extrapolated from segment 0 of the range in 1.31 fixed point.
HapCode convert_power2volt(const Nox_IntAlignStruct* sfx, int32_t range, double power, int32_t* out) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  sensor* s = fitted(c);
  if (!isPellin(s)) return HAP_HARDWARE_MISSING;
  if (range != 1 && range != 2) return hap_illegalParmValue;
  const Format4_V2P_table& image = s->tables.pellin[c->measMode.load() == PEAK_MODE ? 1 : 0];
  int32_t code = sensor_reverseV2P_Pellin(s, &image.segmented[0][0][0], sensor_range_t(range), power);
  if (code == 0x7FFFFFFF) {
    const float* seg0 = image.segmented[range - 1][0];
    const double t1 = seg0[1], t2 = seg0[2], d = t2 - t1, t0 = t1 - d;
    const float x = d != 0 ? float((power - t0) / d * (1.0 / 16384.0)) : 0.0f;
    const double scaled = double(x) * 2147483648.0;
    code = scaled >= 2147483648.0 || scaled <= -2147483649.0 ? 0 : int32_t(scaled);
  }
  if (out != nullptr) *out = code;
  return hap_OK;
}

// ---- Bandwidth and video-bandwidth tables ----

HapCode diag_bw_q(const Nox_IntAlignStruct* sfx, Nox_Block* blk) {
  if (blk != nullptr) *blk = {0, nullptr};
  const bandwidth_settings_t* f = nullptr;
  if (const HapCode h = bandwidthFilter(sfx, &f); h != hap_OK) return h;
  const int n = f->taps > dspInterface::kMaxCoefficients ? dspInterface::kMaxCoefficients : f->taps;
  return listText(blk, appendList(0, f->coefficients, n, "%d"));
}
HapCode diag_bw_ncoefficients_q(const Nox_IntAlignStruct* sfx, uint16_t* out) {
  const bandwidth_settings_t* f = nullptr;
  if (const HapCode h = bandwidthFilter(sfx, &f); h != hap_OK) return h;
  if (out != nullptr) *out = f->taps;
  return hap_OK;
}
HapCode diag_bw_delay_q(const Nox_IntAlignStruct* sfx, uint16_t* out) {
  const bandwidth_settings_t* f = nullptr;
  if (const HapCode h = bandwidthFilter(sfx, &f); h != hap_OK) return h;
  if (out != nullptr) *out = f->second;
  return hap_OK;
}
HapCode diag_vbw_step_q(const Nox_IntAlignStruct* sfx, uint32_t* out) {
  const videoBandwidthBlock_t* v = nullptr;
  if (const HapCode h = videoResponse(sfx, &v); h != hap_OK) return h;
  if (out != nullptr) *out = v->header;
  return hap_OK;
}
HapCode diag_vbw_ncoefficients_q(const Nox_IntAlignStruct* sfx, uint16_t* out) {
  const videoBandwidthBlock_t* v = nullptr;
  if (const HapCode h = videoResponse(sfx, &v); h != hap_OK) return h;
  if (out != nullptr) *out = v->points;
  return hap_OK;
}
HapCode diag_vbw_magnitude_q(const Nox_IntAlignStruct* sfx, int32_t table, Nox_Block* blk) {
  if (blk != nullptr) *blk = {0, nullptr};
  const videoBandwidthBlock_t* v = nullptr;
  if (const HapCode h = videoResponse(sfx, &v); h != hap_OK) return h;
  return vbwList(v, table, true, blk);
}
HapCode diag_vbw_phase_q(const Nox_IntAlignStruct* sfx, int32_t table, Nox_Block* blk) {
  if (blk != nullptr) *blk = {0, nullptr};
  const videoBandwidthBlock_t* v = nullptr;
  if (const HapCode h = videoResponse(sfx, &v); h != hap_OK) return h;
  return vbwList(v, table, false, blk);
}
HapCode diag_vbw_comb_magnitude_q(const Nox_IntAlignStruct* sfx, int32_t table, Nox_Block* blk) {
  if (blk != nullptr) *blk = {0, nullptr};
  const videoBandwidthBlock_t* v = nullptr;
  if (const HapCode h = combinedResponse(sfx, &v); h != hap_OK) return h;
  return vbwList(v, table, true, blk);
}
HapCode diag_vbw_comb_phase_q(const Nox_IntAlignStruct* sfx, int32_t table, Nox_Block* blk) {
  if (blk != nullptr) *blk = {0, nullptr};
  const videoBandwidthBlock_t* v = nullptr;
  if (const HapCode h = combinedResponse(sfx, &v); h != hap_OK) return h;
  return vbwList(v, table, false, blk);
}

// ---- Zero, trace transitions ----

// Switches a Tolvik sensor's internal zeroing on; sets no result.
HapCode diag_zero(const Nox_IntAlignStruct* sfx, int32_t*) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  sensor* s = fitted(c);
  if (ofType(s, SENSOR_TOLVIK) && s->control != nullptr) s->control->internalZeroEnable(true);
  return hap_OK;
}

HapCode diag_zero_meas_q(Nox_Block* blk) {
  if (blk != nullptr) *blk = {0, nullptr};
  return hap_OK;
}

// The 492-byte transition-times record of the last valid measurement; its eleventh and twelfth
// words carry the trigger sample index and the capture size of the acquisition, as floats.
HapCode diag_trace_trans_q(const Nox_IntAlignStruct* sfx, Is_Handle* is, int32_t type, Nox_Block* blk) {
  if (blk != nullptr) *blk = {0, reinterpret_cast<const uint8_t*>(&tmp_scpi_buff)};
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h != hap_OK) return h;
  if (fitted(c) == nullptr) return HAP_HARDWARE_MISSING;
  const int32_t element = sfx->suffix[0] - 1;
  int32_t speed = 0, source = 0;
  if (is != nullptr) {
    is->get(is, IST_sense_speed, &speed, element, nox_ENUM);
    is->get(is, IST_trig_source, &source, element, nox_ENUM);
  }
  if (speed == 2) return HAP_SETTINGS_CONFLICT;
  if (!peakSourceGroup(source)) return HAP_SETTINGS_CONFLICT;
  if (c->newResult.load() == 0 || c->dataValid.load() == 0) return HAP_DATA_CORRUPT_OR_STALE;
  std::memset(&tmp_scpi_buff, 0, sizeof tmp_scpi_buff);
  c->CalculateTraceTransitionPoints(type, &tmp_scpi_buff);
  tmp_scpi_buff.setValue(10, float(c->triggerSampleIndex));
  tmp_scpi_buff.setValue(11, float(c->captureSize));
  tableBlock(blk, &tmp_scpi_buff, kTransitionBytes / 4, 4);
  return hap_OK;
}

// ---- Trigger qualifier count and trigger source ----

HapCode diag_trig_qual_count_c(Is_Handle*, uint32_t, const Nox_IntAlignStruct*) { return hap_OK; }

HapCode diag_trig_qual_count_q(const Nox_IntAlignStruct* sfx, uint32_t* out, uint32_t count) {
  Channel* c = nullptr;
  if (const HapCode h = channelOf(sfx, &c); h == HAP_HEADER_SUFFIX_OUT_OF_RANGE) return h;
  if (out != nullptr) *out = count;
  return hap_OK;
}

HapCode diag_trig_source_bp_c(const Nox_IntAlignStruct* sfx, int32_t source) {
  const unsigned suffix = sfx != nullptr ? sfx->suffix[0] : 1;
  if (suffix < 1 || suffix > 2) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  const int self = int(suffix) - 1, other = 1 - self;
  const int32_t currentSource = readEnum(IST_trig_source, self);
  const int32_t otherSource = readEnum(IST_trig_source, other);
  const int32_t mode = readEnum(IST_sense_sensorMode, self);
  const int32_t otherMode = readEnum(IST_sense_sensorMode, other);
  if (mode == 0 && (source == 0 || source == 1 || source == 6)) return HAP_SETTINGS_CONFLICT;
  if (mode != otherMode && peakSourceGroup(otherSource) && peakSourceGroup(source)) return HAP_SETTINGS_CONFLICT;
  const bool needsA = source == 0 || source == 6 || source == 7;
  const bool needsB = source == 1 || source == 8;
  if (needsA && currentSource != 0 && fitted(channels[0]) == nullptr) return HAP_HARDWARE_MISSING;
  if (needsB && currentSource != 1 && fitted(channels[1]) == nullptr) return HAP_HARDWARE_MISSING;
  Channel* c = channels[self];
  if (c != nullptr && isPellin(fitted(c)) && trigger_getAcquisitionMode(self) == 2 && mode == PEAK_MODE &&
      tamselDisplays != nullptr && tamselDisplays->inputSettingsScreen != nullptr)
    tamselDisplays->inputSettingsScreen->lowerRangeChosen[self] = readEnum(IST_range_setting, self) == 1 ? 1 : 0;
  return trig_source_c(sfx, source);
}

HapCode diag_trig_source_q(const Nox_IntAlignStruct* sfx, int32_t* out, int32_t source) {
  const unsigned suffix = sfx != nullptr ? sfx->suffix[0] : 1;
  if (suffix < 1 || suffix > 2) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (out != nullptr) *out = source;
  return hap_OK;
}
