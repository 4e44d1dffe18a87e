#include "src/scpi/fpanel_peak.h"

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "src/meas/ccdf.h"
#include "src/meas/ccdf_windows_nb.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"

const Is_IdStruct* fpanel_perpetualGateState(int channel, int gate) {
  const Is_IdStruct* const states[2][4] = {
      {IST_perpetualGateStateOneChA, IST_perpetualGateStateTwoChA, IST_perpetualGateStateThreeChA,
       IST_perpetualGateStateFourChA},
      {IST_perpetualGateStateOneChB, IST_perpetualGateStateTwoChB, IST_perpetualGateStateThreeChB,
       IST_perpetualGateStateFourChB}};
  if (channel < 0 || channel > 1 || gate < 0 || gate > 3) return nullptr;
  return states[channel][gate];
}

bool fpanel_isSensorOnPeakPath(int channel) { return readEnum(IST_sense_sensorMode, channel) == 1; }

void fpanel_perpetualGatingSetGates(int channel, int gate, uint8_t on) {
  const Is_IdStruct* own = fpanel_perpetualGateState(channel, gate);
  if (own == nullptr) return;
  if (on)
    for (int g = 0; g < 4; ++g)
      if (g != gate) writeEnum(fpanel_perpetualGateState(channel, g), 0, 0);
  writeEnum(own, 0, on ? 1 : 0);
}

void fpanel_CCDFtraceCtrlCursorChange(int marker) {
  if (marker != 0 && marker != 1) return;
  writeEnum(IST_CCDFtraceCtrl_cursorNo, 0, marker);
  nox_nb::ccdfMarkerWindow_selectMarker(marker);
}

int16_t fpanel_sampleRefreshSelect(uint8_t on) {
  writeEnum(IST_sampleRefresh_select, 0, on ? 1 : 0);
  for (Channel* c : channels)
    if (c != nullptr && c->ccdfCtrl != nullptr) c->ccdfCtrl->setContinuous(on != 0);
  return hap_OK;
}

int16_t ccdf_sampleCounts_c(Is_Handle* is) {
  double count = 100000000.0;
  if (is != nullptr) is->lockedGet(is, IST_sample_counts, &count, 0, nox_F64);
  for (Channel* c : channels)
    if (c != nullptr && c->ccdfCtrl != nullptr) c->ccdfCtrl->setSampleSize(static_cast<unsigned long long>(count));
  return hap_OK;
}
