// The Pellin (table format 4) voltage-to-power pipeline: the range tables of the CW and modulation
// paths, filled from the Linearity block and corrected, stage by stage, for the calibration gain,
// the frequency-dependent linearity (FDLC), the cal factor, the temperature, the zero and the
// channel offset, then resampled into the segmented table (5 x 65 powers per range) that the CW
// chain and the acquisition board use. Every stage ends by running the next one, so entering the
// chain at a stage carries a change through to the segmented table.
//
// The stages run in the caller's task. Only the offset stage locks (the channel's
// sensorChangeDoneSem); the earlier ones rely on their callers' sensorDataMutex. With `yield` set
// (the sensor temperature task) the temperature and zero stages first wait for that task's tick.
#pragma once
#include <cstdint>

#include "src/meas/sensor_tables.h"

struct sensor;
struct EEPROMB_LN_F1;

void setFormat4EepromRamImage_From_EepromBLin1(EEPROMB_LN_F1* record, sensor* s, Format4_V2P_table* table);
// The expected readings at the calibration power (both ranges), with the cal gains at 1.0 and the
// table's own cal factors and FDLC values at 50 MHz; the table's frequencies and gains are restored.
void V2P_calc_cal_char(sensor* s, Format4_V2P_table* table);
uint32_t V2P_calPowerVoltage(sensor* s, Format4_V2P_table* table, int range);

void V2P_cal_correct(sensor* s, Format4_V2P_table* table);
void V2P_FDLC_correct(sensor* s, Format4_V2P_table* table);
void V2P_CF_correct(sensor* s, Format4_V2P_table* table);
void V2P_TC_correct(sensor* s, Format4_V2P_table* table, bool yield);
void V2P_zero_correct(sensor* s, Format4_V2P_table* table, bool yield);
void V2P_offset_correct(sensor* s, Format4_V2P_table* table, bool yield);
void V2P_convert(sensor* s, Format4_V2P_table* table, bool offsetApplied, bool yield);
// The CW path's range overlap: range 0 continues upward with range 1's points scaled by the gain
// ratio (while they stay below 2^31 and the column has room), range 1 takes seven of range 0's top
// points scaled down. Both extras are 0 unless both ranges have enough points.
void V2P_expandTCData(sensor* s, Format4_V2P_table* table, uint8_t* extraLower, uint8_t* extraUpper);

// The temperature polynomials at a temperature code: the TC divisors of points first..last of a
// range, and the zero drift of both ranges (0 while the ZTC correction is switched off).
void V2P_generateTCTable(sensor* s, Format4_V2P_table* table, uint16_t temperature, int range, int first, int last);
void V2P_generateZeroTCTable(sensor* s, Format4_V2P_table* table, uint16_t temperature);
// The TC regeneration of the table of the record's mode at its temperature code.
void V2P_updatePellinTC(sensor* s);

int32_t interpolate_int32_int32(int32_t x, int32_t x0, int32_t x1, int32_t y0, int32_t y1);
int32_t interpolate_float32_int32(float x, float x0, float x1, int32_t y0, int32_t y1);
// Natural cubic spline of n (at most 72) points: the second derivatives y2.
void V2P_spline(const float* x, const float* y, int n, float* y2);
float V2P_splint(const float* x, const float* y, const float* y2, int interval, float v);
float V2P_linear(uint32_t v, int32_t x0, int32_t x1, float y0, float y1);
