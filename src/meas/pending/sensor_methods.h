// Sensor methods and engines that later work builds (connection set-up). Each stand-in does
// nothing and returns no reading: lookups give 0, corrections leave the power unchanged.
#pragma once
#include <cstdint>

#include "framework/numeric/math64.h"
#include "src/meas/meastypes.h"

struct sensor;

// Sensor connection set-up.
void sensor_WSeriesInitialise(sensor* s);
void QXT330X_sensorInitialise(sensor* s);
uint16_t sensor_readEeprom(sensor* s);
