// Goes when the sensor EEPROM and W-series conversion are built.
#include "src/meas/pending/pending.h"
#include "src/meas/pending/sensor_methods.h"

Nox_Int64 sensor_reverseV2P(sensor*, double) {
  pending_called("sensor_reverseV2P");
  return Nox_Int64{0, 0};
}
void sensor_updateTC(sensor*) { pending_called("sensor_updateTC"); }
void sensor_generateZeroTCTable(sensor*, uint16_t) { pending_called("sensor_generateZeroTCTable"); }
void sensor_generateTCTable(sensor*, uint16_t, uint16_t, uint16_t) {
  pending_called("sensor_generateTCTable");
}
Nox_Int64 sensor_tcCorrection(sensor*, const Nox_Int64* power) {
  pending_called("sensor_tcCorrection");
  return *power;
}
void sensor_peakTriggerLevel(sensor*, int16_t*) { pending_called("sensor_peakTriggerLevel"); }
int32_t sensor_getVForPowerByRange(sensor*, double, sensor_range_t) {
  pending_called("sensor_getVForPowerByRange");
  return 0;
}
void ApplyCorrection_CFTABLE(sensor*, Nox_Int64*) { pending_called("ApplyCorrection_CFTABLE"); }
void UpdateCurrent_CFTABLE(sensor*) { pending_called("UpdateCurrent_CFTABLE"); }
void Set_TABLE_Freq(sensor*, int32_t, int32_t) { pending_called("Set_TABLE_Freq"); }
