// PSTatistic[1|2]:CCDF: the CCDF statistics of a Quiggle-family channel (results table,
// probability and power at a point, the trace, sample count, continuous sampling, restart) and
// the two CCDF windows of the display (reference trace, Gaussian curve, curves and markers).
//
// Blocks of 501 floats are answered big-endian (FORMat REAL NORMal order).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/fpanel/fp2.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/ccdf_windows.h"
#include "src/display/popupmgr.h"
#include "src/drivers/pit.h"
#include "src/meas/ccdf.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/trigger.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/fpanel_peak.h"
#include "src/scpi/measure_bodies.h"
#include "src/scpi/respbuf.h"

namespace {

constexpr int kPoints = CCDF_TRACEMAX_NUM_POINTS;
// 501 points of 4 bytes, 2004 bytes in all.
constexpr size_t kBlockBytes = kPoints * sizeof(float);
constexpr int kPopUpMessage = 6;
// Sample counts are set in steps of 100 million, from one step up to 100 steps.
constexpr double kCountStep = 100000000.0, kCountMax = 10000000000.0;

// Suffixes count from 1. The record is read without a null test, so callers must pass one.
int channelIndex(const Nox_IntAlignStruct* sfx) { return static_cast<int>(sfx->suffix[0]) - 1; }
int markerIndex(const Nox_IntAlignStruct* sfx) { return static_cast<int>(sfx->suffix[1]) - 1; }
Channel* channelAt(int ch) { return ch == 0 || ch == 1 ? channels[ch] : nullptr; }

bool present(Channel* c) { return c != nullptr && c->sensorRecord != nullptr && c->sensorRecord->kind.load() != SENSOR_KIND_NONE; }
// The type is looked at only for an EEPROM sensor, as it decides nothing for other kinds.
bool quiggle(Channel* c) {
  return present(c) && c->sensorRecord->kind.load() == SENSOR_KIND_EEPROM && c->sensorRecord->type.load() == SENSOR_QUIGGLE;
}

// The channel guard: a Quiggle sensor, not fast buffered, not continuous trigger, no real source.
HapCode channelGuard(int ch) {
  // After hap_OK the caller may use channels[ch] and its ccdfCtrl without testing them again; the
  // handlers that read statistics rely on that.
  Channel* c = channelAt(ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (!present(c) || !quiggle(c)) return HAP_HARDWARE_MISSING;
  if (readEnum(IST_sense_speed, ch) == 2) return HAP_SETTINGS_CONFLICT;
  if (trigger_getAcquisitionMode(ch) == 1 || scpi_isRealTrigSource(ch)) return HAP_SETTINGS_CONFLICT;
  if (c->ccdfCtrl == nullptr) return HAP_HARDWARE_MISSING;
  return hap_OK;
}

// The set-up guard: a Quiggle sensor in free run.
HapCode setupGuard(int ch) {
  // Does not look at ccdfCtrl, so passing this guard alone is no reason to use it.
  Channel* c = channelAt(ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (!quiggle(c)) return HAP_HARDWARE_MISSING;
  if (trigger_getAcquisitionMode(ch) != 2) return HAP_SETTINGS_CONFLICT;
  return hap_OK;
}

// The reason is reported as a text with the conflict code, and the return value is
// HAP_DUMMY_HAPPENING in place of that code.
HapCode refuse(const char* text) {
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, HAP_SETTINGS_CONFLICT, "%s", text);
  return HAP_DUMMY_HAPPENING;
}
bool anyWindow() { return ccdfMarkerWindow_shown() || ccdfGraphWindow_shown(); }
bool referenceSaved() { return readBool(IST_ref_trace_status, 0); }

void frontPanelRefresh() {
  if (fp2Handle == nullptr) return;
  fp2Handle->setServiceBits(fp2Handle, FP2_SERVICE_ALL);
  fp2Handle->service(fp2Handle);
}

// 501 floats into the response buffer, big-endian.
HapCode answerFloats(const float* values, Nox_Block* blk) {
  // The block points into the shared response buffer and stays good only until the next answer is
  // built there.
  if (kBlockBytes > sizeof scpi_resp_str) return hap_outOfMemory;
  auto* out = reinterpret_cast<uint8_t*>(scpi_resp_str);
  for (int i = 0; i < kPoints; ++i) {
    uint32_t w = 0;
    // Copies the bit pattern, as a cast would convert the number: 1.0 is 0x3F800000 and goes out
    // as 3F 80 00 00.
    std::memcpy(&w, &values[i], sizeof w);
    out[4 * i] = static_cast<uint8_t>(w >> 24);
    out[4 * i + 1] = static_cast<uint8_t>(w >> 16);
    out[4 * i + 2] = static_cast<uint8_t>(w >> 8);
    out[4 * i + 3] = static_cast<uint8_t>(w);
  }
  blk->length = static_cast<uint32_t>(kBlockBytes);
  blk->data = out;
  return hap_OK;
}

// The trace-power queries: the channel's results when data is there, else 0.
HapCode tracePower(const Nox_IntAlignStruct* sfx, float* out, float CCDFCtrl::resultsTable_t::*field) {
  *out = 0.0f;
  const int ch = channelIndex(sfx);
  const HapCode code = channelGuard(ch);
  if (code != hap_OK) return code;
  // Comes after the channel guard, so a wrong suffix or sensor is reported in preference to a
  // missing window. The output is already 0 on each of these ways out.
  if (!anyWindow()) return refuse("Requires CCDF window");
  CCDFCtrl::resultsTable_t r{};
  if (channels[ch]->ccdfCtrl->getCDDFTableData(false, &r)) *out = r.*field;
  return hap_OK;
}

HapCode refPower(float* out, float savedReferenceTrace::*field) {
  *out = 0.0f;
  // The reference trace is stored apart from the channels, so there is no channel to check here,
  // just a window.
  if (!anyWindow()) return refuse("Requires CCDF window");
  const savedReferenceTrace r = ccdfMarkerWindow_reference();
  *out = r.*field;
  return hap_OK;
}

// The window the marker commands and queries act on: the marker window when it is shown.
bool onGraph() { return !ccdfMarkerWindow_shown(); }

}  // namespace

HapCode ccdf_table_q(const Nox_IntAlignStruct* sfx, float* average, float* aboveAverage, float* at10, float* at1,
                     float* at01, float* at001, float* at0001, float* at00001, float* peakToAverage, int32_t* counted) {
  const int ch = channelIndex(sfx);
  const HapCode code = channelGuard(ch);
  if (code != hap_OK) return code;
  // Starts as zeros, so a call that fills nothing in answers zeros with hap_OK.
  CCDFCtrl::resultsTable_t r{};
  channels[ch]->ccdfCtrl->getCDDFTableData(true, &r);
  *average = r.average;
  *aboveAverage = r.probAtAverage;
  *at10 = r.pwrAt10pct;
  *at1 = r.pwrAt1pct;
  *at01 = r.pwrAt01pct;
  *at001 = r.pwrAt001pct;
  *at0001 = r.pwrAt0001pct;
  *at00001 = r.pwrAt00001pct;
  *peakToAverage = r.peakToAverage;
  *counted = static_cast<int32_t>(static_cast<uint32_t>(r.samplesCounted & 0xFFFFFFFFu));
  return hap_OK;
}

HapCode ccdf_prob_q(const Nox_IntAlignStruct* sfx, float dB, float* out) {
  const int ch = channelIndex(sfx);
  const HapCode code = channelGuard(ch);
  if (code != hap_OK) return code;
  // Written as a negated range so that a NaN, which fails every comparison, is refused too.
  if (!(dB >= 0.0f && dB <= 50.0f)) return HAP_PARAMETER_ERROR;
  // Starts from the caller's value, and the output is only written when the measurement succeeds.
  float percent = *out;
  if (channels[ch]->ccdfCtrl->getProbabiltyMeasurement(true, dB, &percent)) *out = percent;
  // The point asked for is also shown on the front panel, whose field holds a hundredth of the
  // value: 6 dB is stored as 0.06.
  writeState<double>(IST_ccdf_xscaledB, ch, nox_F64, static_cast<double>(dB) / 100.0);
  frontPanelRefresh();
  return hap_OK;
}

HapCode ccdf_power_q(const Nox_IntAlignStruct* sfx, float percent, float* out) {
  const int ch = channelIndex(sfx);
  const HapCode code = channelGuard(ch);
  if (code != hap_OK) return code;
  if (!(percent >= 0.0f && percent <= 100.0f)) return HAP_PARAMETER_ERROR;
  float dB = *out;
  if (channels[ch]->ccdfCtrl->getPowerMeasurement(true, percent, &dB)) *out = dB;
  // The field is a fraction, so 10 percent is stored as 0.1. The refresh follows the write so that
  // the panel shows the new point.
  writeState<double>(IST_ccdf_yscalePer, ch, nox_F64, static_cast<double>(percent) / 100.0);
  frontPanelRefresh();
  return hap_OK;
}

HapCode ccdf_trac_data_q(const Nox_IntAlignStruct* sfx, float xMax, Nox_Block* blk) {
  const int ch = channelIndex(sfx);
  const HapCode code = channelGuard(ch);
  if (code != hap_OK) return code;
  float trace[kPoints] = {};
  channels[ch]->ccdfCtrl->genCCDFTraceData(true, trace, kPoints, xMax);
  return answerFloats(trace, blk);
}

HapCode ccdf_trac_data_max(Is_Handle* is, float xMax, const Nox_IntAlignStruct*) {
  // The scale parameter is a thousandth of the span: 25 dB is stored as 0.025.
  // ccdf_marker_posXdB_c multiplies by 1000 to get the span back. Element 0 serves both channels.
  double div = static_cast<double>(xMax) / 1000.0;
  if (is != nullptr) is->lockedSet(is, IST_CCDFtraceCtrl_scalediv, &div, 0, nox_F64);
  ccdfMarkerWindow_setXScale(1);
  return hap_OK;
}

HapCode ccdf_store_ref_c(const Nox_IntAlignStruct* sfx) {
  const int ch = channelIndex(sfx);
  const HapCode code = channelGuard(ch);
  if (code != hap_OK) return code;
  if (!ccdfMarkerWindow_shown()) return refuse("Requires CCDF expanded window");
  // With the channel's curve hidden there is nothing to save, and the command succeeds without
  // effect.
  if (!ccdfMarkerWindow_isCurveShown(ch)) return hap_OK;
  ccdfMarkerWindow_storeReference(ch);
  requestPopUp(kPopUpMessage, ch == 0 ? "Saving ChA Trace\nas Reference Trace" : "Saving ChB Trace\nas Reference Trace");
  // Keeps the message up for about two seconds, ten waits of 200 ms, and the calling task is held
  // for that time. Without the timer the wait is a fifth of the clock rate, at least one tick so
  // that it cannot become zero.
  for (int i = 0; i < 10; ++i) taskDelay(pit != nullptr ? pit_ticksPer_uS(pit, 200000) : std::max(1, sysClkRateGet() / 5));
  restorePopUpArea();
  return hap_OK;
}

HapCode ccdf_store_ref_q(const Nox_IntAlignStruct*, uint8_t* out) {
  uint8_t v = 0;
  // Stands if there is no store to ask; the answer is then 0.
  HapCode code = hap_systemError;
  if (istateHandle != nullptr) code = istateHandle->lockedGet(istateHandle, IST_ref_trace_status, &v, 0, nox_BOOLEAN);
  *out = v;
  return code;
}

HapCode ccdf_trac_ref_data_q(float* xMax, Nox_Block* blk) {
  *xMax = 0.0f;
  // Emptied first, so that a refusal below does not leave an old length in the block.
  blk->length = 0;
  if (!anyWindow()) return refuse("Requires CCDF window");
  if (!referenceSaved()) return refuse("No reference trace saved");
  // A local copy. answerFloats moves its points into the response buffer before it goes out of
  // scope.
  const savedReferenceTrace r = ccdfMarkerWindow_reference();
  *xMax = r.span;
  return answerFloats(r.probabilities, blk);
}

HapCode ccdf_cont_c(const Nox_IntAlignStruct* sfx, uint8_t on) {
  // The suffix serves only for this check; the setting itself is one for both channels.
  const HapCode code = setupGuard(channelIndex(sfx));
  if (code != hap_OK) return code;
  return fpanel_sampleRefreshSelect(on);
}

HapCode ccdf_cont_q(const Nox_IntAlignStruct* sfx, uint8_t* out) {
  const HapCode code = setupGuard(channelIndex(sfx));
  if (code != hap_OK) return code;
  *out = readEnum(IST_sampleRefresh_select, 0) == 1 ? 1 : 0;
  return hap_OK;
}

HapCode ccdf_count_c(const Nox_IntAlignStruct* sfx, double count) {
  if (!(count >= kCountStep && count <= kCountMax)) return hap_argOutOfRange;
  const HapCode code = setupGuard(channelIndex(sfx));
  if (code != hap_OK) return code;
  // Rounded down to a whole step, so 250 million becomes 200 million. The range check above makes
  // sure that at least one step is left. It must be stored before the call below, which is given
  // the store and not the count.
  writeState<double>(IST_sample_counts, 0, nox_F64, std::floor(count / kCountStep) * kCountStep);
  return ccdf_sampleCounts_c(istateHandle);
}

HapCode ccdf_count_q(const Nox_IntAlignStruct* sfx, double* out) {
  const HapCode code = setupGuard(channelIndex(sfx));
  if (code != hap_OK) return code;
  *out = readState<double>(IST_sample_counts, 0, nox_F64, kCountStep);
  return hap_OK;
}

HapCode ccdf_state_ref_c(uint8_t on) {
  if (!ccdfMarkerWindow_shown()) return refuse("Requires CCDF expanded window");
  if (!referenceSaved()) return refuse("No reference trace saved");
  // The window can only toggle a curve, so it is asked first; sending the same state twice then
  // changes nothing.
  if (ccdfMarkerWindow_isCurveShown(CCDF_KIND_REF) != (on != 0))
    ccdfMarkerWindow_toggleCurve(CCDF_KIND_REF);
  return hap_OK;
}

HapCode ccdf_state_gauss_c(uint8_t on) {
  if (!ccdfMarkerWindow_shown()) return refuse("Requires CCDF expanded window");
  if (ccdfMarkerWindow_isCurveShown(CCDF_KIND_GAUSS) != (on != 0))
    ccdfMarkerWindow_toggleCurve(CCDF_KIND_GAUSS);
  return hap_OK;
}

HapCode ccdf_state_trace_channel_c(const Nox_IntAlignStruct* sfx, uint8_t on) {
  const int ch = channelIndex(sfx);
  Channel* c = channelAt(ch);
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (!present(c)) return HAP_HARDWARE_MISSING;
  // A sensor of another family is a settings conflict here, while channelGuard calls it missing
  // hardware.
  if (!quiggle(c)) return HAP_SETTINGS_CONFLICT;
  if (!ccdfMarkerWindow_shown()) return refuse("Requires CCDF expanded window");
  if (ccdfMarkerWindow_isCurveShown(ch) != (on != 0)) ccdfMarkerWindow_toggleCurve(ch);
  return hap_OK;
}

HapCode ccdf_trace_marker_c(const Nox_IntAlignStruct* sfx) {
  const int ch = channelIndex(sfx);
  if (!ccdfMarkerWindow_shown()) return refuse("Requires CCDF expanded window");
  if (ch != 0 && ch != 1) return hap_OK;
  if (!ccdfMarkerWindow_isCurveShown(ch)) return refuse("Trace Not Present");
  // The marker has to be selected first, since the call after it moves whichever marker is
  // selected. The other marker commands keep the same order.
  fpanel_CCDFtraceCtrlCursorChange(markerIndex(sfx));
  ccdfMarkerWindow_putSelectedMarkerOnCurve(ch);
  return hap_OK;
}

HapCode ccdf_ref_marker_c(const Nox_IntAlignStruct* sfx) {
  if (!ccdfMarkerWindow_shown()) return refuse("Requires CCDF expanded window");
  if (!referenceSaved()) return refuse("No reference trace saved");
  if (!ccdfMarkerWindow_isCurveShown(CCDF_KIND_REF)) return refuse("Trace Not Present");
  fpanel_CCDFtraceCtrlCursorChange(markerIndex(sfx));
  ccdfMarkerWindow_putSelectedMarkerOnCurve(CCDF_KIND_REF);
  return hap_OK;
}

HapCode ccdf_gauss_marker_c(const Nox_IntAlignStruct* sfx) {
  if (!ccdfMarkerWindow_shown()) return refuse("Requires CCDF expanded window");
  if (!ccdfMarkerWindow_isCurveShown(CCDF_KIND_GAUSS)) return refuse("Trace Not Present");
  fpanel_CCDFtraceCtrlCursorChange(markerIndex(sfx));
  ccdfMarkerWindow_putSelectedMarkerOnCurve(CCDF_KIND_GAUSS);
  return hap_OK;
}

HapCode ccdf_marker_data_q(const Nox_IntAlignStruct* sfx, float* x, float* y) {
  *x = 0.0f;
  *y = 0.0f;
  if (!anyWindow()) return refuse("Requires CCDF window");
  const int m = markerIndex(sfx);
  // An unknown marker is no error: the readings stay 0.
  if (m != 0 && m != 1) return hap_OK;
  const CcdfMarkerReadings k = ccdfWindows_markers(onGraph());
  *x = k.x[m];
  *y = k.y[m];
  return hap_OK;
}

HapCode ccdf_marker_delta_q(float* dx, float* dy) {
  *dx = 0.0f;
  *dy = 0.0f;
  if (!anyWindow()) return refuse("Requires CCDF window");
  // The X difference keeps its sign, the Y difference does not. Markers at 3 dB and 5 dB give 2,
  // and -2 when swapped; 10 and 1 percent give 9 either way.
  const CcdfMarkerReadings k = ccdfWindows_markers(onGraph());
  *dx = k.x[1] - k.x[0];
  *dy = std::fabs(k.y[1] - k.y[0]);
  return hap_OK;
}

HapCode ccdf_marker_posXdB_c(const Nox_IntAlignStruct* sfx, float x) {
  if (!anyWindow()) return refuse("Requires CCDF window");
  const double xMax = readState<double>(IST_CCDFtraceCtrl_scalediv, 0, nox_F64, 0.0) * 1000.0;
  if (!(x >= 0.0f && static_cast<double>(x) <= xMax)) return HAP_PARAMETER_ERROR;
  const int m = markerIndex(sfx);
  if (m != 0 && m != 1) return hap_OK;
  fpanel_CCDFtraceCtrlCursorChange(m);
  // Asked once, so the column count, the parameter and the move below all belong to the same
  // window even if the display changes meanwhile.
  const bool graph = onGraph();
  const int columns = graph ? CCDF_FULL_POINTS : CCDF_MARKER_POINTS;
  // Divides by the dB per column, drops the fraction and takes off 2. If the window had 500
  // columns over 50 dB, 10 dB would be column 100 and 98 would be stored.
  const auto column = static_cast<int16_t>(static_cast<int>(static_cast<double>(x) / (xMax / columns)) - 2);
  const Is_IdStruct* param = graph ? (m == 0 ? IST_ccdfFullMarker1_Xpos : IST_ccdfFullMarker2_Xpos)
                                   : (m == 0 ? IST_ccdfExpMarker1_Xpos : IST_ccdfExpMarker2_Xpos);
  writeState<int16_t>(param, 0, nox_I16, column);
  // Needs the marker selected and its column stored, as it is told only the window and the key.
  ccdfWindows_moveSelectedMarker(graph, CCDF_KEY_LEFT);
  return hap_OK;
}

HapCode ccdf_marker_posY_c(const Nox_IntAlignStruct* sfx, float y) {
  if (!anyWindow()) return refuse("Requires CCDF window");
  if (!(y >= 0.0f && y <= 100.0f)) return HAP_PARAMETER_ERROR;
  const int m = markerIndex(sfx);
  if (m != 0 && m != 1) return hap_OK;
  fpanel_CCDFtraceCtrlCursorChange(m);
  ccdfWindows_setMarkerY(onGraph(), m, y);
  return hap_OK;
}

// A marker's X (dB) or Y (percent), as its data query answers them.
HapCode ccdf_marker_posXdB_q(const Nox_IntAlignStruct* sfx, float* x) {
  // The other coordinate is fetched and dropped, so both queries share the checks and zero answers
  // of the data query.
  float y = 0.0f;
  return ccdf_marker_data_q(sfx, x, &y);
}
HapCode ccdf_marker_posY_q(const Nox_IntAlignStruct* sfx, float* y) {
  float x = 0.0f;
  return ccdf_marker_data_q(sfx, &x, y);
}

HapCode ccdf_trace_power_avg_q(const Nox_IntAlignStruct* sfx, float* out) {
  return tracePower(sfx, out, &CCDFCtrl::resultsTable_t::average);
}
HapCode ccdf_trace_power_peak_q(const Nox_IntAlignStruct* sfx, float* out) {
  return tracePower(sfx, out, &CCDFCtrl::resultsTable_t::peak);
}
HapCode ccdf_trace_power_peakavg_q(const Nox_IntAlignStruct* sfx, float* out) {
  return tracePower(sfx, out, &CCDFCtrl::resultsTable_t::peakToAverage);
}
HapCode ccdf_ref_power_avg_q(float* out) { return refPower(out, &savedReferenceTrace::average); }
HapCode ccdf_ref_power_peak_q(float* out) { return refPower(out, &savedReferenceTrace::peak); }
HapCode ccdf_ref_power_peakavg_q(float* out) { return refPower(out, &savedReferenceTrace::peakToAverage); }

HapCode ccdf_restart_c(const Nox_IntAlignStruct* sfx) {
  const int ch = channelIndex(sfx);
  const HapCode code = channelGuard(ch);
  if (code != hap_OK) return code;
  Channel* c = channels[ch];
  // The restart postpones automatic calibration by 20 s: the 10 Hz task puts it back.
  auto restartCounter = [&] {
    if (pit == nullptr) return;
    if (ch == 0)
      pit_restartCounter2(pit);
    else
      pit_restartCounter3(pit);
  };
  if (c->calAutoRestorePending.load() == 0) {
    // Only a calibration that was on is switched off and marked for restoring. If the user had it
    // off, nothing is pending and it stays off.
    if (readBool(IST_cal_auto, ch)) {
      writeBool(IST_cal_auto, ch, false);
      restartCounter();
      // Set after the counter has been restarted, or the 10 Hz task could see it next to an old
      // count and restore too soon.
      c->calAutoRestorePending = 1;
    }
  } else {
    // A second restart within the 20 s. The flag is down while the counter starts again, so the
    // old count cannot trigger the restore. The setting is already off here and is not read, as
    // that would look like the user's choice.
    c->calAutoRestorePending = 0;
    restartCounter();
    c->calAutoRestorePending = 1;
  }
  // Read before the abort, so the restart follows the mode in force when the command arrived.
  const bool continuous = readBool(IST_init_continuous, ch);
  scpi_abort(ch);
  c->ccdfCtrl->restartCCDF(continuous);
  return hap_OK;
}
