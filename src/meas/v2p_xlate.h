// Voltage-to-power conversion of the W-series sensors: the segmented table built from the
// Linearity block, the temperature-compensation tables and the reverse lookups (power to
// detector value), and the built-in tables of the analog-ID sensors.
#pragma once
#include <cstdint>

#include "framework/numeric/math64.h"
#include "src/meas/meastypes.h"

struct sensor;
struct EEPROMB_LN_F1;

// Built-in tables of the analog-ID sensors (generated).
extern const V2P_table_u32 A_type_V2P;
extern const V2P_table_u32 D_type_V2P;

// The range-1 correction of table formats 6 and 7, and the linearity points before and after it.
extern double eepLinCorrFactor[2][25];
extern uint32_t eepromLinData[2][2][35];
extern uint32_t correctedEepromLinData[2][2][35];

void setEepromRamImage_From_EepromBLin1(EEPROMB_LN_F1* record, sensor* s);
void generate_V2P_from_arrays(sensor* s, const double* X, const double* P);
double calculateGainRatio(const EEPROMB_LN_F1* record);
void build_V2P_voltage_array(EEPROMB_LN_F1* record, double gainRatio, double* X);
void build_V2P_power_array(uint32_t n, double start, double step, double* P);
// Vfs; the interval index stays within the `count` axis values.
double find_V2P_fullscale_voltage(const double* X, const double* P, double fullScaleDbm, uint32_t count);
void generate_V2P_segment_table(const double* X, const double* P, double vfs, uint32_t count, double fullScaleDbm,
                                sensor* s);
double interpolate_V2P_power(const double* P, const double* X, double voltage, uint32_t interval);
double interpolate_V2P_voltage(const double* X, const double* P, double power, uint32_t interval);
// Neville's interpolation through n (at most 5) points xa[0..n-1], ya[0..n-1].
void poly_interpolate(const double* xa, const double* ya, int n, double x, double* y, double* dy);

// Sensor methods: temperature compensation and reverse lookups.
Nox_Int64 sensor_reverseV2P(sensor* s, double dbm);
int32_t sensor_reverseV2P_Pellin(sensor* s, const float* table, sensor_range_t range, double watts);
void sensor_updateTC(sensor* s);
void sensor_generateTCTable(sensor* s, uint16_t temperature, uint16_t first, uint16_t last);
void sensor_generateZeroTCTable(sensor* s, uint16_t temperature);
Nox_Int64 sensor_tcCorrection(sensor* s, const Nox_Int64* power);
// The peak-path ADC codes of a power (watts) on both ranges of a Pellin or Quiggle sensor: A and C
// through the high-gain path, B and D through the low-gain path, each with its zero; q31a and q31b
// receive B and D before the zero correction.
void sensor_getVForPowerByRange(sensor* s, double watts, float gainRatio, int32_t* q31a, int32_t* q31b, int16_t* a,
                                int16_t* b, int16_t* c, int16_t* d);
// The upper-range low-gain code of the channel's trigger level.
void sensor_peakTriggerLevel(sensor* s, int16_t* out);
