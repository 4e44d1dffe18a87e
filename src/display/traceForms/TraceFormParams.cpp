#include "src/display/traceForms/TraceFormParams.h"

#include <mutex>

#include "framework/fpanel/fp2.h"
#include "framework/semeval/semeval.h"
#include "generated/catalogues/mcat.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "generated/fpanel/fpanel.h"

fullWidthTraceParams* fwTraceParams = nullptr;
gateParams* gateParameters = nullptr;
TraceParams* traceParameters = nullptr;
TriggerParams* triggerParameters = nullptr;

namespace {

using Binding = CTraceFormParams::Binding;
using AfunUse = CTraceFormParams::AfunUse;

// ---- the bindings, the same in every set that holds the row ----
const Binding gateNumberRow{&IST_traceCtrl_gateNoEnum, &FCOD_fcod_traceCtrlGateNoEnum, &MESS_tamselGate};
const Binding gateStartRow{&IST_sense_timeGatingStart, &FCOD_fcod_timeGatingStart, &MESS_tamselTime};
const Binding gateLengthRow{&IST_sense_timeGatingLength, &FCOD_fcod_timeGatingLength, &MESS_tamselTime};
const Binding triggerSourceRow{&IST_trig_source_tmp, &FCOD_trig_source, &MESS_tamselTrigSource};
const Binding triggerModeRow{&IST_lennTamselTempTrigMode, &FCOD_triggerModeTemp, &MESS_tamselTrigMode};
const Binding triggerLevelRow{&IST_trig_level, &FCOD_fcod_trig_level, &MESS_tamselTrigLevel};
const Binding triggerDelayRow{&IST_trig_delay, &FCOD_fcod_trig_delay, &MESS_tamselTrigDelay};
const Binding triggerSlopeRow{&IST_trig_slope, &FCOD_fcod_trig_slope, &MESS_tamselTrigSlope};
const Binding triggerHoldoffRow{&IST_trig_holdoff, &FCOD_fcod_trigHoldoff, &MESS_tamselTrigHoldoff};
const Binding triggerHysteresisRow{&IST_trig_hysteresis, &FCOD_fcod_trig_hysteresis, &MESS_tamselTrigHisteresis};
const Binding triggerOutputRow{&IST_trig_output, &FCOD_fcod_trig_outp_stat, &MESS_tamselTrigOutput};
const Binding yScaleRow{&IST_mime_SystemHardkey_comms_spectrum_yScalePerDiv,
                        &FCOD_mime_SystemHardkey_comms_spectrum_yScalePerDiv, &MESS_tamselScalePerDivY};
const Binding yReferenceRow{&IST_mime_SystemHardkey_comms_spectrum_yRef,
                            &FCOD_mime_SystemHardkey_comms_spectrum_yRef, &MESS_tamselRefY};
const Binding yPositionRow{&IST_mime_SystemHardkey_comms_spectrum_yRefPosition,
                           &FCOD_mime_SystemHardkey_comms_spectrum_yRefPosition, &MESS_tamselRefPos};
const Binding xScaleRow{&IST_mime_SystemHardkey_comms_spectrum_xScalePerDiv,
                        &FCOD_mime_SystemHardkey_comms_spectrum_xScalePerDiv, &MESS_tamselScalePerDivX};
const Binding xReferenceRow{&IST_mime_SystemHardkey_comms_spectrum_xRef,
                            &FCOD_mime_SystemHardkey_comms_spectrum_xRef, &MESS_tamselRefX};
const Binding xPositionRow{&IST_mime_SystemHardkey_comms_spectrum_xRefPosition,
                           &FCOD_mime_SystemHardkey_comms_spectrum_xRefPosition, &MESS_tamselRefPos};

// ---- the sample readings ----
constexpr double kPower = 19.87;
constexpr double kDeltaTime = 68.2;
constexpr double kAverage = 37.9;
constexpr double kPeak = 238.0;
constexpr double kPeakToAverage = 690.0;
constexpr const char* kPowerName = "Power:";
constexpr const char* kDeltaTimeName = "\\f7)\\f2T:";

}  // namespace

// ---- CNoxBoolEnumObj

CNoxBoolEnumObj::CNoxBoolEnumObj() { eval_.parm.kind = se_dtBoolean; }

int32_t CNoxBoolEnumObj::get() {
  if (!CurIsAccessible()) return 0;
  uint8_t byte = 0;
  noxobj::readLocked(stateHandle(), descriptor(istate_), &byte, 0, nox_BOOLEAN);
  return byte != 0 ? 1 : 0;
}

void CNoxBoolEnumObj::write(int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  const int32_t v = value != 0 ? 1 : 0;
  if (!CurIsAccessible() || v == get()) return;
  const uint8_t byte = static_cast<uint8_t>(v);
  noxobj::writeLocked(stateHandle(), descriptor(istate_), &byte, 0, nox_BOOLEAN);
}

void CNoxBoolEnumObj::set(int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(scratchLock_);
  const int32_t v = value != 0 ? 1 : 0;
  if (v == get()) return;
  if (fcode_ == nullptr) return;
  eval_.parm.lead.boolValue = static_cast<uint8_t>(v);
  eval_.fop.fcode = *fcode_;
  eval_.fop.suffixes = nullptr;
  SeEvaluate();
}

// ---- CTraceFormParams

bool CTraceFormParams::beginOpen() {
  if (opened_) return false;
  opened_ = true;
  setNoxHandles(noxManager != nullptr ? noxManager->getNoxHandles() : nullptr);
  return true;
}

void CTraceFormParams::bind(CNoxBaseObj& member, const Binding& row, const Fp2_AFPtr* afun, AfunUse use) {
  member.setNoxHandles(getNoxHandles());
  member.setIstate(row.istate);
  member.setFcode(row.fcode);
  if (afun != nullptr) {
    if (use == AfunUse::format)
      member.setFormatAfun(afun);
    else
      member.setAfun(afun);
  }
  member.setNameMess(*row.name);
  member.setLabelMess(*row.name);
}

void CTraceFormParams::sample(CSimpleObj<double>& member, const char* name, double value, const char* unit) {
  member.setName(name);
  member.set(value);
  member.setStringFormat(4, 4, unit);
  member.setStringFormat(static_cast<const char*>(nullptr));
}

void CTraceFormParams::bindScales() {
  bind(yScalePerDiv, yScaleRow, &AFUN_mime_SystemHardkey_comms_spectrum_yScalePerDiv);
  bind(yReference, yReferenceRow, &AFUN_mime_SystemHardkey_comms_spectrum_yRef);
  bind(yReferencePosition, yPositionRow, &AFUN_mime_SystemHardkey_comms_spectrum_yRefPosition);
  bind(xScalePerDiv, xScaleRow, &AFUN_mime_SystemHardkey_comms_spectrum_xScalePerDiv);
  bind(xReference, xReferenceRow, &AFUN_mime_SystemHardkey_comms_spectrum_xRef);
  bind(xReferencePosition, xPositionRow, &AFUN_mime_SystemHardkey_comms_spectrum_xRefPosition);
}

// ---- the four sets

void TraceParams::open() {
  if (!beginOpen()) return;
  bind(gateNumber, gateNumberRow, &AFUN_traceCtrl_gateNoEnum, AfunUse::format);
  bind(gateStart, gateStartRow, &AFUN_mytimeGatingStart);
  sample(power1, kPowerName, kPower, "w");
  bind(gateLength, gateLengthRow, &AFUN_timeGatingLength1);
  sample(power2, kPowerName, kPower, "w");
  bindScales();
}

void gateParams::open() {
  if (!beginOpen()) return;
  bind(gateNumber, gateNumberRow, &AFUN_traceCtrl_gateNoEnum, AfunUse::format);
  bind(gateStart, gateStartRow, &AFUN_mytimeGatingStart);
  sample(power1, kPowerName, kPower, "dBm");
  bind(gateLength, gateLengthRow, &AFUN_mytimeGatingLength);
  sample(power2, kPowerName, kPower, "dBm");
  sample(deltaTime, kDeltaTimeName, kDeltaTime, "us");
  sample(average, "Avg:", kAverage, "mW");
  sample(peak, "Peak:", kPeak, "nW");
  sample(peakToAverage, "Pk-Avg:", kPeakToAverage, "%");
  bindScales();
}

void TriggerParams::open() {
  if (!beginOpen()) return;
  bind(gateStart, gateStartRow, &AFUN_mytimeGatingStart);
  sample(power1, kPowerName, kPower, "w");
  bind(gateLength, gateLengthRow, &AFUN_timeGatingLength1);
  sample(power2, kPowerName, kPower, "w");
  bind(triggerSource, triggerSourceRow, &AFUN_trigSource, AfunUse::format);
  bind(triggerMode, triggerModeRow, &AFUN_triggerModeTemp);
  bind(triggerLevel, triggerLevelRow, &AFUN_trigLevel);
  bind(triggerDelay, triggerDelayRow, &AFUN_trigDelay);
  bind(triggerSlope, triggerSlopeRow, &AFUN_trigSlope);
  bind(triggerHoldoff, triggerHoldoffRow, &AFUN_trigHoldoff);
  bind(triggerHysteresis, triggerHysteresisRow, &AFUN_trigHysteresis);
  bind(triggerOutput, triggerOutputRow, &AFUN_trigOutput);
  bindScales();
}

void fullWidthTraceParams::open() {
  if (!beginOpen()) return;
  bind(gateNumber, gateNumberRow, &AFUN_traceCtrl_gateNoEnum);
  bind(gateStart, gateStartRow, &AFUN_timeGatingStart);
  sample(power1, kPowerName, kPower, "w");
  bind(gateLength, gateLengthRow, &AFUN_timeGatingLength);
  sample(power2, kPowerName, kPower, "w");
  bindScales();
  sample(deltaTime, kDeltaTimeName, kDeltaTime, "us");
  sample(average, "Avg:", kAverage, "mW");
  sample(peak, "Peak:", kPeak, "nW");
  sample(peakToAverage, "Pk-Avg:", kPeakToAverage, "%");
}
