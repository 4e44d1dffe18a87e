// The sensor record: what is plugged into a channel's connector (or that nothing is), everything
// derived from its EEPROM, and the table of sensor methods through which the channel, the
// measurement chain and the SCPI layer act on it without knowing its family.
//
// The record belongs to its channel, which allocates it once; it has no lock of its own (the
// channel's semaphores order its users). Methods take the record as their first argument.
#pragma once
#include <atomic>
#include <cstdint>

#include "framework/numeric/math64.h"
#include "platform/semaphores.h"
#include "platform/ticks.h"
#include "src/meas/meastypes.h"
#include "src/meas/sensor_tables.h"

class Channel;
class SensorControl;
class quiggleEngine;

// One auto-averaging breakpoint with its +0.5 dB and -0.5 dB companions, as counts (filters of
// kind 0) or watts (kind 1).
union sensor_avg_break_t {
  Nox_Int64 counts;
  double watts;
};

struct sensor {
  SensorControl* control;
  quiggleEngine* engine;
  Channel* channel;
  // Detection record. Kind and type are read by other tasks (senders, the 10 Hz hooks).
  std::atomic<int32_t> kind;
  std::atomic<sensor_type_t> type;
  int32_t variant;
  uint8_t eepromFormat;
  int32_t pellinModel;             // 0..5 the S602x models, 6 missing, 7 unknown
  sensor_pos_t position;
  m_mode_t mode;
  int32_t rangeGainRatio64;
  double calLimitHigh[2];
  double calLimitLow[2];
  int32_t zeroLower, zeroUpper;
  uint32_t peakZero[4];            // (lower, high), (lower, low), (upper, high), (upper, low)
  uint32_t peakZeroSd[4];          // their spreads, in the same order
  std::atomic<sensor_range_t> sensorRange;  // set by the channel task, read by the CCDF lookup too
  uint16_t tcTemperature;
  uint16_t cwPeriod;               // 436 EEPROM sensors, 218 analog ID
  float logRefDbm;
  float countRefDbm;
  double wattsPerCount;
  sensor_avg_break_t avgBreakCounts[2][10];
  sensor_avg_break_t avgBreakHys[2][10][2];
  const uint16_t (*avgLengths)[11][4];   // [range][segment][resolution]
  const double* avgBreaks[2];            // dBm, per range
  uint8_t avgBreakCount[2];
  uint8_t avgSegment;
  Nox_Int64 overloadCounts;
  // CW calibration gains: the lower-range (or analog-ID) gain and the W-series upper-range gain.
  uint32_t cwGainLower;
  Nox_Int64 cwGainUpper;
  // The Pellin family's two DAC offset words (C, D), restored with its stored offsets.
  uint32_t pellinDacOffset[2];
  uint8_t calShift[2];
  uint8_t zeroShift[2];
  uint8_t eepromReadOk;
  Nox_Int64 zeroLevelDetector;     // detector value of the EEPROM zero level
  uint8_t overloadShown;           // the channel's overload indication is on
  uint16_t recorderScale;          // recorder output scale of the measurement buffer
  SEM_ID mutex;                    // created by the channel

  // EEPROM-derived data.
  EEPROM eeprom;
  sensor_identity_t identity;
  int16_t referenceLevel;          // 1/256 dBm
  sensor_power_limit_t switchLevel;
  Nox_Int64 switchUpperCounts;
  Nox_Int64 switchLowerCounts;
  sensor_misc_t misc;
  sensor_auto_filter_t autoFilter;
  uint8_t basicParamsPresent;
  double basicParams[7];           // usable min/max, average max, peak max (dBm); frequencies (Hz)
  SensorTcTable tc;                // W-series temperature compensation
  videoBandwidthBlock_t videoResponse;   // the sensor's video response
  CF_TABLE_t cf;                   // W-series cal factors
  uint8_t tcUpperSelected;         // upper-range selection of the TC table
  uint8_t v2pUpperSelected;        // upper-range selection of the V2P table
  uint8_t tcRangeCount;
  uint8_t v2pRangeCount;
  bandwidthBlock_t bandwidth;      // the sensor's own video-bandwidth filters
  sensor_family_tables_t tables;
  // Analog-ID constants.
  Nox_Int64 analogCounts[5];
  const V2P_table_u32* analogV2P;

  // Methods.
  void (*connect)(sensor* s);
  void (*preset)(sensor* s);
  void (*setDetection)(sensor* s, int32_t kind, sensor_type_t type, int32_t variant);
  Nox_Int64 (*reverseV2P)(sensor* s, double dbm);
  double (*typeOffset)(sensor* s, int32_t unit);
  void (*setSensorRange)(sensor* s, sensor_range_t range);
  void (*thirdPathOn)(sensor* s);
  void (*updateTC)(sensor* s);
  void (*generateZeroTCTable)(sensor* s, uint16_t temperature);
  void (*generateTCTable)(sensor* s, uint16_t temperature, uint16_t first, uint16_t last);
  uint16_t (*readEeprom)(sensor* s);
  Nox_Int64 (*tcCorrection)(sensor* s, const Nox_Int64* power);
  void (*setReference)(sensor* s);
  double (*countsToWatts)(sensor* s, const Nox_Int64* counts);
  Nox_Int64 (*wattsToCounts)(sensor* s, double watts);
  double (*countsToDbm)(sensor* s, Nox_Int64* counts);   // see sensor_countsToDbm
  Nox_Int64 (*dbmToCounts)(sensor* s, double dbm);
  void (*applyCfCorrection)(sensor* s, Nox_Int64* power);
  void (*updateCfTable)(sensor* s);
  void (*setFrequency)(sensor* s, int32_t frequency, int32_t flag);
  void (*setSwitchLevel)(sensor* s, int16_t level);
  void (*setPowerLimit)(sensor* s, sensor_power_limit_t* out, float dbm, float hysteresis);
  bool (*isCalBad)(sensor* s, uint32_t calFactor, uint8_t rangeIndex);
  bool (*isZeroBad)(sensor* s, int32_t zero);
  void (*peakTriggerLevel)(sensor* s, int16_t* out);
  void (*rangeHook)(sensor* s, sensor_range_t range);
  void (*peakZeroStart)(sensor* s);
  void (*peakZeroStop)(sensor* s);
  void (*selectAutoAverageTables)(sensor* s);
  void (*setAutoAverageBreakpoints)(sensor* s, const double* breaks[2]);
  void (*setTolvikNoiseLevel)(sensor* s);
  void (*getVForPowerByRange)(sensor* s, double watts, float gainRatio, int32_t* q31a, int32_t* q31b, int16_t* a,
                              int16_t* b, int16_t* c, int16_t* d);
};

// Holds a sensor's mutex while its zeros and conversion tables are written or read across tasks
// (the channel task writes them, the CCDF task builds its lookup from them). The wait is bounded;
// on a time-out the holder goes on without it.
class SensorTablesHold {
 public:
  explicit SensorTablesHold(const sensor* s) : m_(s != nullptr ? s->mutex : nullptr) {
    if (m_ != nullptr && semTake(m_, 5 * sysClkRateGet()) != OK) m_ = nullptr;
  }
  ~SensorTablesHold() {
    if (m_ != nullptr) semGive(m_);
  }
  SensorTablesHold(const SensorTablesHold&) = delete;
  SensorTablesHold& operator=(const SensorTablesHold&) = delete;

 private:
  SEM_ID m_;
};

// Built-in per-type data.
extern const double overloadLevelValues_dBm[10];
extern const uint8_t QXT330X_sensor_zero_average_shifts[5];
extern const uint8_t QXT330X_sensor_cal_average_shifts[5];
extern const double auto_average_breaks[2][4];
extern const uint16_t auto_average_length[2][11][4];
extern const double dorvin_auto_average_breaks[2][4];
extern const uint16_t dorvin_auto_average_length[2][11][4];
extern const double tolvik_auto_average_breaks[2][4];
extern const uint16_t tolvik_auto_average_length[2][11][4];
extern const double pellin_cw_auto_average_breaks[2][4];
extern const uint16_t pellin_cw_auto_average_length[2][11][4];
extern const double pellin_peak_auto_average_breaks[2][4];
extern const uint16_t pellin_peak_auto_average_length[2][11][4];
extern const double quiggle_peak_auto_average_breaks[2][5];
extern const uint16_t quiggle_peak_auto_average_length[2][11][4];

// Fills the channel's permanent record for a newly detected sensor and installs the methods.
sensor* sensorInstantiate(Channel* channel, const sensor_detect_t* detected, sensor_pos_t position);
// Marks the record empty: kind 2, type 10, variant 0.
void sensorRemoved(sensor* s);

// The small methods (installed by sensorInstantiate).
void sensor_setDetection(sensor* s, int32_t kind, sensor_type_t type, int32_t variant);
double sensor_typeOffset(sensor* s, int32_t unit);
void sensor_setSensorRange(sensor* s, sensor_range_t range);
void sensor_thirdPathOn(sensor* s);
void sensor_setReference(sensor* s);
double sensor_countsToWatts(sensor* s, const Nox_Int64* counts);
Nox_Int64 sensor_wattsToCounts(sensor* s, double watts);
// The power of a count in dBm (2^47 counts read as logRefDbm; the sign is ignored). A zero count
// gives the -270 dBm floor; magnitudes of 2^47 or more read as 2^47 - 1.
double sensor_countsToDbm(sensor* s, Nox_Int64* counts);
Nox_Int64 sensor_dbmToCounts(sensor* s, double dbm);
void sensor_setSwitchLevel(sensor* s, int16_t level);
void sensor_setPowerLimit(sensor* s, sensor_power_limit_t* out, float dbm, float hysteresis);
// The range cross-over power in watts: for a Pellin sensor the switch point of the table set of the
// measurement mode (the modulation set on the peak path), for any other its own switch level.
double sensor_crossOverWatts(const sensor* s, int32_t measMode);
// The fixed-point gain of a raw fast result (16 = unity) and its dB offset: an EEPROM sensor's
// type offset (ratio x 16 and dB), unity and 0 dB for the others.
uint16_t sensor_fixedPointGain(const sensor* s);
double sensor_dbGainOffset(const sensor* s);
bool sensor_isCalBad(sensor* s, uint32_t calFactor, uint8_t rangeIndex);
bool sensor_isZeroBad(sensor* s, int32_t zero);
void sensor_peakZeroStart(sensor* s);
void sensor_peakZeroStop(sensor* s);
void sensor_selectAutoAverageTables(sensor* s);
void sensor_setAutoAverageBreakpoints(sensor* s, const double* breaks[2]);
void sensor_setTolvikNoiseLevel(sensor* s);
void sensor_presetEeprom(sensor* s);
void sensor_presetAnalog(sensor* s);
// Destructive test of the sensor EEPROM (two blocks saved, patterned, read back, restored): 1 when
// it passed; 0 when a byte failed or the save failed, in which case nothing is written.
uint8_t sensor_testEeprom(sensor* s);
