// Sensor methods and engines that later work builds (connection set-up, the Pellin range
// tables, the Quiggle engine). Each stand-in does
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

// The Pellin range tables: built from a Linearity block, the TC regeneration of both ranges, and
// the FDLC and cal-factor stages redone on a frequency change.
struct EEPROMB_LN_F1;
struct Format4_V2P_table;
void setFormat4EepromRamImage_From_EepromBLin1(EEPROMB_LN_F1* record, sensor* s, Format4_V2P_table* table);
void V2P_updatePellinTC(sensor* s);
void V2P_cal_correct(sensor* s, Format4_V2P_table* table);
void V2P_FDLC_correct(sensor* s, Format4_V2P_table* table);
void V2P_CF_correct(sensor* s, Format4_V2P_table* table);

// The Quiggle voltage-to-power engine.
quiggleEngine* quiggleEngine_create(sensor* s);
void quiggleEngine_initialise(quiggleEngine* engine, int32_t channel);
