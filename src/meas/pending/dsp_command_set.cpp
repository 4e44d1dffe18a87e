// Goes when the DSP command set is built.
#include "src/meas/board_nb.h"
#include "src/meas/pending/pending.h"

namespace nox_nb {
void dspInterface::write_V2P_table(const void*) { pending_called("dspInterface::write_V2P_table"); }
void dspInterface::write_gainCorrections(float, uint32_t, uint32_t, uint32_t, uint32_t, bool) {
  pending_called("dspInterface::write_gainCorrections");
}
void dspInterface::write_sensorFreqRange(sensor_range_t) {
  pending_called("dspInterface::write_sensorFreqRange");
}
void dspInterface::fetchDisplayTraceData(uint16_t, uint16_t, long*, uint32_t*, uint8_t) {
  pending_called("dspInterface::fetchDisplayTraceData");
}
void dspInterface::SetGainOffsetCorr(float, uint32_t, uint32_t) {
  // The recorded name has the prefix DAPAcqCtrl, unlike those of the other methods here, so
  // pending_wasCalled() finds this call under "DAPAcqCtrl::SetGainOffsetCorr" and returns false
  // for the name qualified with dspInterface.
  pending_called("DAPAcqCtrl::SetGainOffsetCorr");
}
}  // namespace nox_nb
