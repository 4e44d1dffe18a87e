// Sensor connection set-up: the two `connect` methods (EEPROM sensors, analog-ID sensors) and the
// `readEeprom` method, with the flags the connection shares.
#pragma once
#include <atomic>
#include <cstdint>

struct sensor;

// The battery option's polling flag: the gauge is polled only while it is set. A sensor
// connection clears it while it runs.
extern std::atomic<uint8_t> batteryPollingFlag;
// Per channel: the sensor record was built from the diagnostic defaults, not from its EEPROM.
extern std::atomic<uint8_t> sensorFromDiagDefaults[2];

// Reads the sensor EEPROM under channelSensorReadSemaphore: 0 complete, 1 optional data missing,
// 2 failed, 3 unknown format.
uint16_t sensor_readEeprom(sensor* s);
// EEPROM sensors: reads the EEPROM (or takes the diagnostic family), sets the family up with its
// stored offsets or defaults. Returns early when a sensor change is pending.
void sensor_WSeriesInitialise(sensor* s);
// Analog-ID sensors: built-in tables, stored offsets, automatic ranging.
void QXT330X_sensorInitialise(sensor* s);
// Marks every front-panel part for redraw, runs the redraw and refreshes the form screen.
void sensor_refreshFrontPanel();
