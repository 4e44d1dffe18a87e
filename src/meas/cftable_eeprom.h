// The sensor's own cal-factor tables (two power levels per frequency): interpolation at the
// current frequency, frequency changes and the correction of a power by its level's cal factor.
#pragma once
#include <cstdint>

#include "framework/numeric/math64.h"

struct sensor;
struct CF_TABLE_t;

// y0 + (y1 - y0) * (x - x0) / (x1 - x0), truncated to 16 bits; y0 when x1 equals x0.
unsigned short CALFCT_Interp(unsigned short y0, unsigned short y1, unsigned long x0, unsigned long x1,
                             unsigned long x);
// The table in use: a Pellin sensor's is that of the path its channel's mode selects.
CF_TABLE_t* cfTableInUse(sensor* s);
int UpdateCurrent_CFTABLE(sensor* s);
// The same on a given table (a Pellin path's own, whatever the channel's mode).
int UpdateCurrent_CFTABLE_of(sensor* s, CF_TABLE_t& cf);
// True when the Pellin stages were regenerated (apply set).
bool Set_TABLE_Freq(sensor* s, unsigned long freqKHz, bool apply);
Nox_Int64 ApplyCorrection_CFTABLE(sensor* s, Nox_Int64* power);
void MakeDummy_CFTABLE(sensor* s);

// The sensor-record methods built on them.
void sensor_applyCfCorrection(sensor* s, Nox_Int64* power);
void sensor_updateCfTable(sensor* s);
void sensor_setFrequency(sensor* s, int32_t frequency, int32_t apply);
