/*
 * Fills a channel's permanent sensor record when a sensor is detected, and supplies the unit
 * conversions, range switching, validity checks and auto-averaging set-up that run on that record.
 * Instantiation writes the detection data and a default reference first, then installs the
 * function pointers through which the sensor is driven. The conversions share one scale held in
 * the record: two dBm references and the watts per count. Switch levels and averaging thresholds
 * are stored as results of that scale, so the reference has to be set before they are computed.
 * Averaging also has an order: the tables are selected first, then the breakpoints and the noise
 * level are derived from them.
 */
#include "src/meas/sensor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/maths.h"
#include "src/meas/cftable_eeprom.h"
#include "src/meas/quiggle_engine.h"
#include "src/meas/sensor_connect.h"
#include "src/meas/v2p_xlate.h"
#include "src/scpi/channel_events.h"

// Indexed by the numeric sensor type; a type outside 0 to 9 takes 22 dBm in sensorInstantiate
// instead of reading past the end.
const double overloadLevelValues_dBm[10] = {-19, -19, -19, -19, -19, 22, 22, 0, 22, 22};
const uint8_t QXT330X_sensor_zero_average_shifts[5] = {7, 7, 7, 7, 7};
const uint8_t QXT330X_sensor_cal_average_shifts[5] = {5, 5, 5, 7, 5};

// Breakpoints ascend in dBm, one row per range. Four of them bound five segments, which is why
// five rows of each length table below are filled; the remaining rows up to 11 are zero. The 11
// rows leave room for the ten breakpoints the record can hold.
const double auto_average_breaks[2][4] = {{-60, -50, -40, -30}, {-60, -50, -40, -30}};
const uint16_t auto_average_length[2][11][4] = {
    {{8, 8, 128, 128}, {1, 1, 16, 256}, {1, 1, 2, 32}, {1, 1, 1, 16}, {1, 1, 1, 8}},
    {{8, 8, 128, 128}, {1, 1, 16, 256}, {1, 1, 2, 32}, {1, 1, 1, 16}, {1, 1, 1, 8}}};
const double dorvin_auto_average_breaks[2][4] = {{-10, -4, 2, 10}, {-50, -40, -30, -20}};
const uint16_t dorvin_auto_average_length[2][11][4] = {
    {{1, 16, 64, 256}, {1, 4, 16, 128}, {1, 1, 8, 32}, {1, 1, 4, 16}, {1, 1, 1, 4}},
    {{32, 64, 256, 256}, {4, 16, 128, 256}, {1, 2, 16, 64}, {1, 1, 2, 16}, {1, 1, 1, 4}}};
const double tolvik_auto_average_breaks[2][4] = {{-30, -20, -10, 0}, {-30, -25, -20, -10}};
const uint16_t tolvik_auto_average_length[2][11][4] = {
    {{4, 64, 256, 512}, {2, 8, 128, 128}, {2, 2, 16, 256}, {2, 2, 4, 32}, {1, 1, 2, 8}},
    {{4, 64, 256, 512}, {2, 8, 128, 128}, {2, 8, 128, 128}, {2, 2, 16, 256}, {2, 2, 4, 32}}};
const double pellin_cw_auto_average_breaks[2][4] = {{-40, -30, -20, -10}, {-50, -40, -30, -20}};
const uint16_t pellin_cw_auto_average_length[2][11][4] = {
    {{512, 512, 512, 512}, {128, 128, 128, 256}, {16, 16, 16, 64}, {1, 1, 1, 8}, {1, 1, 1, 2}},
    {{512, 512, 512, 512}, {128, 128, 128, 256}, {16, 16, 16, 64}, {2, 2, 2, 8}, {1, 1, 1, 8}}};
const double pellin_peak_auto_average_breaks[2][4] = {{-30, -20, -10, 0}, {-40, -30, -20, -10}};
const uint16_t pellin_peak_auto_average_length[2][11][4] = {
    {{256, 256, 256, 512}, {32, 32, 32, 128}, {8, 8, 8, 32}, {1, 1, 1, 2}, {1, 1, 1, 2}},
    {{256, 256, 256, 512}, {32, 32, 32, 128}, {8, 8, 8, 32}, {2, 2, 2, 4}, {1, 1, 1, 2}}};
// This family has five breakpoints, so six length rows are filled, and the count passed with these
// tables must be 5 rather than 4.
const double quiggle_peak_auto_average_breaks[2][5] = {{-30, -20, -10, 0, 10}, {-30, -20, -10, 0, 10}};
const uint16_t quiggle_peak_auto_average_length[2][11][4] = {
    {{64, 512, 512, 512}, {4, 64, 256, 512}, {1, 16, 64, 512}, {1, 4, 16, 32}, {1, 1, 2, 16}, {1, 1, 2, 16}},
    {{64, 512, 512, 512}, {4, 64, 256, 512}, {1, 16, 64, 512}, {1, 4, 16, 32}, {1, 1, 2, 16}, {1, 1, 2, 16}}};

namespace {

// 2^47 - 1: the largest count log_lookup reads.
constexpr uint64_t kCountLimit = (1ull << 47) - 1;
// 10*log10(2^47).
constexpr double kCountsDb = 141.48409796;

bool isEeprom(const sensor* s) { return s->kind == SENSOR_KIND_EEPROM; }
bool isFamily(const sensor* s, sensor_type_t t) { return isEeprom(s) && s->type == t; }
// Filter 0 stands for the whole channel here. A missing channel or filter counts as the integer
// kind, so thresholds are then stored as counts.
bool filtersAreDouble(const sensor* s) {
  return s->channel != nullptr && s->channel->filters[0].longFilter != nullptr &&
         s->channel->filters[0].longFilter->kind == 1;
}

// Only pointers are stored, so the tables must outlive their use by the record: they are either
// the constants above or the record's own autoFilter data. Both ranges get the same count; a
// caller with differing counts overwrites them afterwards.
void useTables(sensor* s, const double* lower, const double* upper, uint8_t count,
               const uint16_t (*lengths)[11][4]) {
  s->avgBreaks[0] = lower;
  s->avgBreaks[1] = upper;
  s->avgBreakCount[0] = s->avgBreakCount[1] = count;
  s->avgLengths = lengths;
}

}  // namespace

sensor* sensorInstantiate(Channel* channel, const sensor_detect_t* detected, sensor_pos_t position) {
  sensor* s = channel->permanent_sensor_inst;
  // The record is rewritten under its table lock: the CCDF lookup task reads it under that lock.
  SensorTablesHold hold(s);
  s->channel = channel;
  // The control and engine objects are created on the first detection and reused on later ones;
  // only their initialise and bind calls are repeated.
  if (s->control == nullptr) s->control = new SensorControl;
  s->control->initialise(s);
  if (s->engine == nullptr) s->engine = new quiggleEngine;
  s->engine->bind(s);
  s->position = position;
  s->kind = detected->kind;
  s->type = static_cast<sensor_type_t>(detected->type);
  s->variant = detected->variant;
  s->eepromFormat = detected->eepromFormat;
  s->mode = AVERAGE_MODE;
  s->pellinModel = 7;
  // These defaults hold until sensor_setReference replaces them. The watts per count matches 19.9
  // dBm: 0.0977 W divided by 2^47 - 1 is about 6.94e-16.
  s->logRefDbm = 19.9f;
  s->countRefDbm = 19.89f;
  s->wattsPerCount = 6.9436865147e-16;
  // The type is not known until the EEPROM is read: take the EEPROM sensors' level until then.
  const int t = static_cast<int>(s->type);
  const double overload = (t >= 0 && t < 10) ? overloadLevelValues_dBm[t] : 22.0;
  // The conversion reads countRefDbm, so this must come after the default reference is written.
  // With 22 dBm and the 19.89 dBm default it gives about 2.29e14 counts.
  s->overloadCounts = sensor_dbmToCounts(s, overload);
  s->avgSegment = 0;
  if (isEeprom(s)) {
    s->connect = sensor_WSeriesInitialise;
    s->preset = sensor_presetEeprom;
  } else {
    s->connect = QXT330X_sensorInitialise;
    s->preset = sensor_presetAnalog;
  }
  s->setDetection = sensor_setDetection;
  s->reverseV2P = sensor_reverseV2P;
  s->typeOffset = sensor_typeOffset;
  s->setSensorRange = sensor_setSensorRange;
  s->thirdPathOn = sensor_thirdPathOn;
  s->updateTC = sensor_updateTC;
  s->generateZeroTCTable = sensor_generateZeroTCTable;
  s->generateTCTable = sensor_generateTCTable;
  s->readEeprom = sensor_readEeprom;
  s->tcCorrection = sensor_tcCorrection;
  s->setReference = sensor_setReference;
  s->countsToWatts = sensor_countsToWatts;
  s->wattsToCounts = sensor_wattsToCounts;
  s->countsToDbm = sensor_countsToDbm;
  s->dbmToCounts = sensor_dbmToCounts;
  s->applyCfCorrection = sensor_applyCfCorrection;
  s->updateCfTable = sensor_updateCfTable;
  s->setFrequency = sensor_setFrequency;
  s->setSwitchLevel = sensor_setSwitchLevel;
  s->setPowerLimit = sensor_setPowerLimit;
  s->isCalBad = sensor_isCalBad;
  s->isZeroBad = sensor_isZeroBad;
  s->peakTriggerLevel = sensor_peakTriggerLevel;
  // No hook is installed by default, so the range setters test this pointer before calling it.
  s->rangeHook = nullptr;
  s->peakZeroStart = sensor_peakZeroStart;
  s->peakZeroStop = sensor_peakZeroStop;
  s->selectAutoAverageTables = sensor_selectAutoAverageTables;
  s->setAutoAverageBreakpoints = sensor_setAutoAverageBreakpoints;
  s->setTolvikNoiseLevel = sensor_setTolvikNoiseLevel;
  s->getVForPowerByRange = sensor_getVForPowerByRange;
  for (uint32_t& z : s->peakZero) z = 0x0C000000;
  return s;
}

// Goes through the installed pointer, so the record must have been instantiated before.
void sensorRemoved(sensor* s) { s->setDetection(s, SENSOR_KIND_NONE, SENSOR_NONE, 0); }

// Changes the detection fields only; tables, references and the EEPROM format stay as they were.
// The Pellin model falls back to 7 (unknown) only when the type becomes SENSOR_NONE.
void sensor_setDetection(sensor* s, int32_t kind, sensor_type_t type, int32_t variant) {
  s->kind = kind;
  s->type = type;
  s->variant = variant;
  if (type == SENSOR_NONE) s->pellinModel = 7;
}

// Unit 1 asks for dB and anything else for the power ratio; the two forms agree, as 40 dB is
// 10000. The EEPROM families answer from misc, so their result is meaningful only once misc is
// filled. An unlisted type raises the assertion and yields 0.
double sensor_typeOffset(sensor* s, int32_t unit) {
  const bool db = unit == 1;
  switch (s->type) {
    case SENSOR_T330X_A: return db ? 40 : 10000;
    case SENSOR_T330X_B: return db ? 70 : 10000000;
    case SENSOR_T330X_D:
    case SENSOR_NONE: return db ? 0 : 1;
    case SENSOR_T330X_H: return db ? 60 : 1000000;
    case SENSOR_T330X_X: return db ? 50 : 100000;
    case SENSOR_VESK:
    case SENSOR_DORVIN:
    case SENSOR_PELLIN:
    case SENSOR_QUIGGLE:
    case SENSOR_TOLVIK: return db ? s->misc.typeOffsetDb : s->misc.typeOffsetRatio;
  }
  handle_assert_error("NOX_FALSE", __FILE__, __LINE__);
  return 0;
}

// The measurement path is switched before the record and the hook learn of the new range. A
// Quiggle sensor ignores the call entirely: neither sensorRange nor the hook is touched.
void sensor_setSensorRange(sensor* s, sensor_range_t range) {
  if (isFamily(s, SENSOR_QUIGGLE)) return;
  if (s->channel != nullptr && s->channel->measPath != nullptr)
    s->channel->measPath->SetSensorRange(range, s->mode);
  s->sensorRange = range;
  if (s->rangeHook != nullptr) s->rangeHook(s, range);
  // With format 4 the table selections below are left alone, although the range itself has already
  // changed.
  if (s->eepromFormat == 4) return;
  if (range == RANGE_LOWER) {
    s->tcUpperSelected = 0;
    s->v2pUpperSelected = 0;
  } else {
    // The upper table is selected only when a second one exists; a sensor with a single table
    // keeps using table 0 in the upper range.
    s->tcUpperSelected = s->tcRangeCount > 1 ? 1 : 0;
    s->v2pUpperSelected = s->v2pRangeCount > 1 ? 1 : 0;
  }
}

// Ends in the same record state as selecting the lower range, but sets the sensor latch to 4
// through the control object instead of calling SetSensorRange on the measurement path. It makes
// no family test.
void sensor_thirdPathOn(sensor* s) {
  if (s->control != nullptr) s->control->initSensorLatch(4);
  s->sensorRange = RANGE_LOWER;
  if (s->rangeHook != nullptr) s->rangeHook(s, RANGE_LOWER);
  if (s->eepromFormat == 4) return;
  s->tcUpperSelected = 0;
  s->v2pUpperSelected = 0;
}

// Both dBm references become equal here, unlike the defaults. A referenceLevel of 5120 is 20 dBm,
// or 0.1 W, giving about 7.1e-16 W per count. Thresholds already stored as counts are not
// recomputed by this call.
void sensor_setReference(sensor* s) {
  const float ref = static_cast<float>(s->referenceLevel) / 256.0f;
  s->logRefDbm = s->countRefDbm = ref;
  const float watts = std::pow(10.0f, (ref - 30.0f) / 10.0f);
  s->wattsPerCount = watts / static_cast<double>(kCountLimit);
}

double sensor_countsToWatts(sensor* s, const Nox_Int64* counts) {
  return static_cast<double>(nox_int64ToS64(*counts)) * s->wattsPerCount;
}

// The cast drops the fraction, rounding toward zero.
Nox_Int64 sensor_wattsToCounts(sensor* s, double watts) {
  return nox_int64FromS64(static_cast<int64_t>(watts / s->wattsPerCount));
}

double sensor_countsToDbm(sensor* s, Nox_Int64* counts) {
  int64_t v = nox_int64ToS64(*counts);
  if (v == 0) return -270.0;
  // The negation is done in unsigned arithmetic because the most negative 64-bit value has no
  // positive signed counterpart.
  uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  if (magnitude > kCountLimit) magnitude = kCountLimit;
  const Nox_Int64 m = nox_int64FromU64(magnitude);
  return log_lookup(&m, s->logRefDbm);
}

// Inverse of the logarithmic reading: a level equal to countRefDbm gives 2^47 counts, and each 10
// dB below it divides the count by ten. With a 20 dBm reference, 0 dBm gives about 1.41e12.
Nox_Int64 sensor_dbmToCounts(sensor* s, double dbm) {
  const double counts = std::pow(10.0, (dbm + kCountsDb - s->countRefDbm) / 10.0);
  // A level whose count would not fit 64 bits (about 47 dB above the reference, as a corrupt
  // EEPROM field can give) stops at the largest count.
  constexpr double kLargest = 9.2e18;
  // The comparison is false for NaN too, so a NaN level also ends at the largest count instead of
  // reaching an undefined cast.
  return nox_int64FromS64(counts < kLargest ? static_cast<int64_t>(counts) : INT64_MAX);
}

void sensor_setSwitchLevel(sensor* s, int16_t level) {
  const double l = level / 256.0;
  s->switchLevel.dbm = l;
  s->switchLevel.watts = std::pow(10.0, l / 10.0) / 1000.0;
  s->switchUpperCounts = sensor_dbmToCounts(s, l + 0.5);
  s->switchLowerCounts = sensor_dbmToCounts(s, l - 0.5);
}

// For a Pellin sensor every mode other than PEAK_MODE takes table set 0.
double sensor_crossOverWatts(const sensor* s, int32_t measMode) {
  if (s->kind.load() == SENSOR_KIND_EEPROM && s->type.load() == SENSOR_PELLIN)
    return s->tables.pellin[measMode == PEAK_MODE ? 1 : 0].switchLimit.watts;
  return s->switchLevel.watts;
}

uint16_t sensor_fixedPointGain(const sensor* s) {
  return s->kind.load() == SENSOR_KIND_EEPROM ? s->misc.typeOffsetRatio16 : 16;
}

double sensor_dbGainOffset(const sensor* s) { return s->kind.load() == SENSOR_KIND_EEPROM ? s->misc.typeOffsetDb : 0.0; }

// Hysteresis is in dB and applies to each side: 10 dBm with 0.5 gives 0.01 W, with limits of about
// 0.01122 W and 0.00891 W. Only the output structure is written.
void sensor_setPowerLimit(sensor*, sensor_power_limit_t* out, float dbm, float hysteresis) {
  out->dbm = dbm;
  out->watts = std::pow(10.0, dbm / 10.0) / 1000.0;
  out->wattsUpper = std::pow(10.0, (static_cast<double>(dbm) + hysteresis) / 10.0) / 1000.0;
  out->wattsLower = std::pow(10.0, (static_cast<double>(dbm) - hysteresis) / 10.0) / 1000.0;
}

bool sensor_isCalBad(sensor* s, uint32_t calFactor, uint8_t rangeIndex) {
  // Any index above 1 is read as the upper range, which keeps the limit arrays within bounds.
  const uint8_t r = rangeIndex < 2 ? rangeIndex : 1;
  double factor, low, high;
  if (isEeprom(s)) {
    // The factor is fixed point with 16 fractional bits for EEPROM sensors and 24 for the others,
    // so 1.0 is 0x10000 here and 0x1000000 below. A factor equal to a limit is accepted.
    factor = calFactor / 65536.0;
    low = s->calLimitLow[r];
    high = s->calLimitHigh[r];
  } else {
    factor = calFactor / 16777216.0;
    low = 0.0032;
    high = 385.28;
  }
  meas_debugPrint("sensor_isBadCal: %f, min:%f, max:%f\n", factor, low, high);
  return factor < low || factor > high;
}

bool sensor_isZeroBad(sensor* s, int32_t zero) {
  // Widened to 64 bits first, so that negating the smallest 32-bit value cannot overflow.
  const int64_t z = zero;
  const int64_t magnitude = z < 0 ? -z : z;
  // The peak-mode test is one-sided: a zero is good only at -50000000 or below, so zero itself and
  // all positive values are bad. The later tests look at the magnitude instead, and there the
  // Tolvik limits themselves still pass while the other two limits already fail.
  if ((isFamily(s, SENSOR_PELLIN) || isFamily(s, SENSOR_QUIGGLE)) && s->mode == PEAK_MODE)
    return z > -50000000;
  if (isFamily(s, SENSOR_TOLVIK)) return s->variant == 1 ? magnitude > 80000 : magnitude > 20000000;
  if (isEeprom(s)) return magnitude >= 764060;
  return magnitude >= 761022;
}

// Sensor-change interrupts stay disabled from here until sensor_peakZeroStop, so the two calls
// must be paired or sensor changes go unreported on that path.
void sensor_peakZeroStart(sensor* s) {
  if (s->mode != PEAK_MODE) handle_assert_error("sensor->mode == PEAK_MODE", __FILE__, __LINE__);
  if (s->channel->measPath != nullptr) s->channel->measPath->DisableSensorChangeInterrupt();
}

void sensor_peakZeroStop(sensor* s) {
  if (s->mode != PEAK_MODE) handle_assert_error("sensor->mode == PEAK_MODE", __FILE__, __LINE__);
  // The wait comes before the interrupt is enabled again, so settling takes place while it is
  // still masked.
  taskDelay(1);   // at least the 2000 us settling time
  if (s->channel->measPath != nullptr) s->channel->measPath->EnableSensorChangeInterrupt();
}

// Tables read from the sensor's own EEPROM take precedence over the built-in ones for its family.
void sensor_selectAutoAverageTables(sensor* s) {
  if (isEeprom(s) && s->autoFilter.present) {
    // The zero count is a placeholder: the two ranges can have different numbers of breakpoints,
    // which are stored right after.
    useTables(s, s->autoFilter.breaks[0], s->autoFilter.breaks[1], 0, s->autoFilter.lengths);
    s->avgBreakCount[0] = s->autoFilter.breakCount[0];
    s->avgBreakCount[1] = s->autoFilter.breakCount[1];
    return;
  }
  // The type is trusted only for EEPROM kinds; other sensors get the general tables whatever their
  // type. The Pellin choice depends on the channel's measurement mode, not the record's, so a mode
  // change takes effect only when this runs again.
  const bool eeprom = isEeprom(s);
  if (eeprom && s->type == SENSOR_DORVIN)
    useTables(s, dorvin_auto_average_breaks[0], dorvin_auto_average_breaks[1], 4, dorvin_auto_average_length);
  else if (eeprom && s->type == SENSOR_TOLVIK)
    useTables(s, tolvik_auto_average_breaks[0], tolvik_auto_average_breaks[1], 4, tolvik_auto_average_length);
  else if (eeprom && s->type == SENSOR_PELLIN && s->channel->measMode.load() == AVERAGE_MODE)
    useTables(s, pellin_cw_auto_average_breaks[0], pellin_cw_auto_average_breaks[1], 4,
              pellin_cw_auto_average_length);
  else if (eeprom && s->type == SENSOR_PELLIN)
    useTables(s, pellin_peak_auto_average_breaks[0], pellin_peak_auto_average_breaks[1], 4,
              pellin_peak_auto_average_length);
  else if (eeprom && s->type == SENSOR_QUIGGLE)
    useTables(s, quiggle_peak_auto_average_breaks[0], quiggle_peak_auto_average_breaks[1], 5,
              quiggle_peak_auto_average_length);
  else
    useTables(s, auto_average_breaks[0], auto_average_breaks[1], 4, auto_average_length);
}

// The levels come from the argument but their number from avgBreakCount, so the tables must be
// selected first. The filter kind decides which union member is written; readers must use the same
// one, and a change of kind calls for a new run.
void sensor_setAutoAverageBreakpoints(sensor* s, const double* breaks[2]) {
  const bool asDouble = filtersAreDouble(s);
  for (int r = 0; r < 2; ++r) {
    // Capped at ten, the size of the threshold arrays.
    const int n = s->avgBreakCount[r] > 10 ? 10 : s->avgBreakCount[r];
    for (int i = 0; i < n; ++i) {
      const double w = std::pow(10.0, (breaks[r][i] - 30.0) / 10.0);
      // The factors are +0.5 dB and -0.5 dB: -30 dBm gives 1e-6 W, 1.122e-6 W and 0.891e-6 W. The
      // order matches the output pointers below.
      const double values[3] = {w, w * 1.122018454301, w * 0.8912509381337};
      sensor_avg_break_t* out[3] = {&s->avgBreakCounts[r][i], &s->avgBreakHys[r][i][0],
                                    &s->avgBreakHys[r][i][1]};
      for (int k = 0; k < 3; ++k) {
        if (asDouble)
          out[k]->watts = values[k];
        else
          out[k]->counts = nox_int64FromS64(static_cast<int64_t>(values[k] / s->wattsPerCount));
      }
    }
  }
}

// The noise level sits 5 dB above the first lower-range breakpoint: with the built-in -30 dBm that
// is -25 dBm, about 3.16e-6 W. It is stored as counts, so both the tables and the reference must
// be set before. Other families, or a record without tables, get zero.
void sensor_setTolvikNoiseLevel(sensor* s) {
  if (s->channel == nullptr) return;
  if (isFamily(s, SENSOR_TOLVIK) && s->avgBreaks[0] != nullptr) {
    const double w = std::pow(10.0, (s->avgBreaks[0][0] + 5.0 - 30.0) / 10.0);
    s->channel->noiseLevel = sensor_wattsToCounts(s, w);
  } else {
    s->channel->noiseLevel = Nox_Int64{0, 0};
  }
}

void sensor_presetEeprom(sensor* s) {
  Channel* c = s->channel;
  int32_t frequency = 0;
  if (istateHandle != nullptr) {
    istateHandle->lockedGet(istateHandle, IST_meas_freq, &frequency, c->channel, nox_I32);
    // Zero means no family scale applies, and the stored trace setting is then left alone.
    double scale = 0;
    if (isFamily(s, SENSOR_PELLIN)) scale = 1e-08;
    if (isFamily(s, SENSOR_QUIGGLE)) scale = 2e-09;
    if (scale != 0)
      istateHandle->lockedSet(istateHandle, IST_sens_traceXScaleDivMin, &scale, c->channel, nox_F64);
  }
  // Runs even without the instrument state, in which case the frequency is 0. The range event
  // follows, so its receiver finds the frequency already applied.
  s->setFrequency(s, frequency, 0);
  scpi_sendEventToChannel(c, RANGE_EVENT);
  taskDelay(1);
}

// Writes 0 as the channel's range setting; without the instrument state nothing happens.
void sensor_presetAnalog(sensor* s) {
  const int32_t automatic = 0;
  if (istateHandle != nullptr)
    istateHandle->lockedSet(istateHandle, IST_range_setting, &automatic, s->channel->channel, nox_ENUM);
}
