// Sensor methods and engines that later work builds (connection set-up, temperature
// compensation and reverse lookups, cal-factor tables, the Quiggle engine). Each stand-in does
// nothing and returns no reading: lookups give 0, corrections leave the power unchanged.
#pragma once
#include <cstdint>

#include "framework/numeric/math64.h"
#include "src/meas/meastypes.h"

struct sensor;
class quiggleEngine;

// Sensor connection set-up.
void sensor_WSeriesInitialise(sensor* s);
void QXT330X_sensorInitialise(sensor* s);
uint16_t sensor_readEeprom(sensor* s);

// Temperature compensation and reverse voltage-to-power lookups.
Nox_Int64 sensor_reverseV2P(sensor* s, double dbm);
void sensor_updateTC(sensor* s);
void sensor_generateZeroTCTable(sensor* s, uint16_t temperature);
void sensor_generateTCTable(sensor* s, uint16_t temperature, uint16_t first, uint16_t last);
Nox_Int64 sensor_tcCorrection(sensor* s, const Nox_Int64* power);
void sensor_peakTriggerLevel(sensor* s, int16_t* out);
int32_t sensor_getVForPowerByRange(sensor* s, double dbm, sensor_range_t range);

// Sensor EEPROM cal-factor tables.
void ApplyCorrection_CFTABLE(sensor* s, Nox_Int64* power);
void UpdateCurrent_CFTABLE(sensor* s);
void Set_TABLE_Freq(sensor* s, int32_t frequency, int32_t flag);

// The Quiggle voltage-to-power engine.
quiggleEngine* quiggleEngine_create(sensor* s);
void quiggleEngine_initialise(quiggleEngine* engine, int32_t channel);
