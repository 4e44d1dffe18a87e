// Sensor methods and engines that later work builds (connection set-up and the sensor
// temperature task). Each stand-in does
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

// The sensor temperature task's tick, which the table stages it runs wait for.
void wait_for_timer_or_death(sensor* s);
