// The sensor control latch and temperature of an EEPROM sensor: a shadow of the sensor's 8-bit
// I2C latch written whole through the channel's latch driver, the per-family latch states, the
// temperature ADC's calibration against the sensor's reference and zero, and the conversion of a
// reading into a temperature code and degrees.
//
// Every access to the sensor's I2C devices holds `lock` (a mutex, so an owner may take it
// again) and is bracketed by the measurement path's EnableSensorI2C/DisableSensorI2C.
#pragma once
#include <cstdint>

#include "platform/semaphores.h"
#include "src/meas/meastypes.h"

struct sensor;
class LatchDrv;
class MotherboardPeakCtrl;

enum sensorLatchInitModes_t : int32_t {
  LATCH_CW = 0,
  LATCH_TOLVIK = 1,
  LATCH_PELLIN = 2,
  LATCH_PEAK = 3,
  LATCH_THIRD_PATH = 4,
  LATCH_OFFSET_ADJUST = 5,
  LATCH_GAIN_RATIO = 6,
  LATCH_TEMP_PAD_CHECK = 7,
  LATCH_TEMP_REF_CHECK = 8,
  LATCH_QUIGGLE_OPERATE = 12,
  LATCH_QUIGGLE_CAL = 14,
  LATCH_MODE_COUNT = 21
};

class SensorControl {
 public:
  SensorControl() = default;
  SensorControl(const SensorControl&) = delete;
  SensorControl& operator=(const SensorControl&) = delete;

  void initialise(sensor* record);
  // Results: the latch driver's (0 failure).
  int setSensorLatch(uint8_t value);
  void getSensorLatch(uint8_t* value);
  int setLatchBit(bool on, int bit);
  int upwardsOf500MHz(bool on);
  int32_t getUpwardsOf500MHzBit() const { return above500MHz; }
  int writeEnable(bool on);
  int cwRangeSelect(sensor_range_t range);
  int initSensorLatch(int mode);
  int internalZeroEnable(bool on);
  void checkAndCalibrateTempADC();
  void readTemperature();
  // The last reading is one the temperature tables may follow: its code in range and the
  // thermistor voltage sane.
  bool temperatureSane() const { return temperatureCode <= 65529 && tempVolts < 2.0f; }
  void tempLock();
  void tempUnlock();

  uint16_t temperatureCode = 0;
  float tempVolts = 0.0f;
  float thermVolts = 0.0f;
  float tempDegrees = 0.0f;
  float tempOverride = 0.0f;
  float refVolts = 2.048f;
  float zeroVolts = 0.0f;
  float tempADCmult = 1.0f;
  float padVolts = 0.0f;
  LatchDrv* latchDrv = nullptr;
  MotherboardPeakCtrl* peakCtrl = nullptr;
  int32_t above500MHz = 0;
  sensor* owner = nullptr;
  uint32_t latchShadow = 0;
  SEM_ID lock = nullptr;
};

// The complete latch byte of a mode (modes 0..20; 12 without the above-500-MHz bit).
extern const uint8_t sensorLatchModeBytes[LATCH_MODE_COUNT];
