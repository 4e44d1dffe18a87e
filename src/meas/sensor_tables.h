// The sensor-family areas of the sensor record: the EEPROM block registry, the identity, Misc and
// auto-average data, the cal-factor table, the W-series, Pellin and Quiggle voltage-to-power
// areas. The EEPROM parsers and the voltage-to-power code fill them.
#pragma once
#include <cstdint>

#include "framework/numeric/math64.h"
#include "src/meas/meastypes.h"

struct sensor;

// ---- EEPROM block registry ----

using EepromBlockParser = int (*)(const uint8_t* data, sensor* s);

struct EepromBlock {
  sensor* owner;
  uint16_t address;
  uint8_t typeId;
  uint8_t format;
  uint16_t length;
  uint8_t checksum;
  uint16_t checksumAddress;
  uint8_t state;       // 0 empty, 1 registered, 2 listed, 3 allocated, 4 read, 5 checked, 6 parsed
  uint8_t* data;       // owned while the state is 3 to 6
  EepromBlockParser parser;
};

struct EepromBlockType {
  char name[16];
  uint8_t state;        // 0 not registered, 1 registered, 2 listed, 6 parsed
  uint8_t parsedFormat;
  uint8_t blockClass;   // 0 none, 1 critical, 2 optional
  EepromBlock formats[7];
};

struct EEPROM {
  sensor* owner;
  EepromBlockType types[19];
  uint8_t tableFormat;
  uint16_t headerWord;
  uint8_t entryCount;
  uint8_t result;       // 0 complete, 1 optional data missing, 2 failed, 3 unknown table format
};

// ---- Cal-factor table ----

struct CF_POINT_t {
  uint32_t frequency;   // kHz
  uint16_t cfA;         // at the low power level, 16384 = 1.0
  uint16_t cfB;         // at the high power level
};

struct CF_CURRENT_t {
  Nox_Int64 lowPower;   // power counts
  Nox_Int64 highPower;
  uint16_t cfA;
  uint16_t cfB;
  Nox_Int64 slope;
};

struct CF_TABLE_t {
  uint8_t numTables;
  uint16_t numPoints;   // at most 500
  uint8_t frequencyBitWeight;
  uint16_t bytesPerPoint;
  uint8_t updateNeeded;
  uint32_t frequency;   // kHz
  uint32_t previousFrequency;
  int8_t tableIndex;
  CF_POINT_t points[2][500];
  CF_CURRENT_t current[2];
};

// ---- Frequency-dependent linearity correction ----

struct FdlcTable {
  uint8_t tableCount;
  uint32_t currentFrequency;
  uint32_t previousFrequency;
  uint8_t changed;
  struct {
    uint32_t frequency;
    uint16_t values[2][65];
  } tables[10];
};

// ---- Power limits written by setPowerLimit ----

struct sensor_power_limit_t {
  double dbm;
  double watts;
  double wattsUpper;   // dBm + hysteresis
  double wattsLower;   // dBm - hysteresis
};

// ---- Pellin range tables (one per measurement path) ----

constexpr int PELLIN_V2P_MAX_PTS_IN_ARRAY = 65;
constexpr int PELLIN_V2P_NUM_OVERLAP_POINTS_CW = 7;
constexpr int PELLIN_V2P_WORK_POINTS = PELLIN_V2P_MAX_PTS_IN_ARRAY + PELLIN_V2P_NUM_OVERLAP_POINTS_CW;

struct Format4_V2P_table {
  uint32_t path;                 // 0 CW, 1 modulation
  uint8_t rangeCount;
  uint8_t no_of_array_points[2];
  uint8_t regenerate;
  sensor_power_limit_t switchLimit;   // upper, lower, switch point and its power
  double gainRatio;
  uint32_t calVoltage[2];
  uint32_t calGain[2];           // 65536 = 1.0
  uint32_t voltages[2][65];
  int32_t voltagesAfterCal[2][65];
  int32_t voltagesAfterFdlc[2][65];
  int32_t voltagesAfterCf[2][65];
  uint8_t workingPoints[2];
  int32_t voltagesAfterTc[2][PELLIN_V2P_WORK_POINTS];
  int32_t voltagesAfterZero[2][PELLIN_V2P_WORK_POINTS];
  float powers[2][65];
  float workingPowers[2][PELLIN_V2P_WORK_POINTS];
  float offsetPowers[2][PELLIN_V2P_WORK_POINTS];
  FdlcTable fdlc;
  uint16_t fdlcUsed[2][65];
  uint32_t tcDivisor[2][65];
  int32_t tcCoefficients[2][65][5];
  int32_t zeroTc[2];
  int32_t zeroTcCoefficients[2][5];
  CF_TABLE_t cf;
  V2P_ranged_table_f32 segmented;
};

// ---- W-series voltage-to-power area ----

struct WSeries_V2P_area {
  double rangeSwitch[4];
  double gainRatio;
  double voltageScale;           // 2^47 / Vfs
  int16_t fullScalePower;        // 1/256 dBm
  uint8_t rangeCount;
  uint8_t pointsPerRange[2];
  uint32_t mergedPoints;
  double startPower[2];
  uint32_t thresholdPower[2];
  uint8_t thresholdBits[2];
  Nox_Int64 thresholdVoltage[2];
  double X[129];
  double P[129];
  V2P_table_u32 table;
};

// ---- Quiggle area ----

struct Spline3D_table {
  int32_t N0, N1, N2;
  int32_t k0, k1, k2;
  float levelKnots[36];
  float temperatureKnots[36];
  float frequencyKnots[36];
  float c[30][30][30];
};

struct Quiggle_area {
  uint8_t cancel;
  float lowestFrequency;         // Hz
  float highestFrequency;
  float dcData[7][4];
  Spline3D_table spline;
  int32_t zeroTcCorrection;      // Q31
  int32_t autoZeroErrorCorrection;
  double gridValues[257];        // watts
  V2P_table_f32 table1;
  V2P_table_f32 table2;
};

// ---- W-series temperature compensation ----

// Maps power octaves to TC rows (Part of the TC block's tables).
struct SensorTcDescriptor {
  uint8_t firstBit;
  uint8_t firstRow;
  uint8_t rows;
};

struct SensorTcTable {
  uint8_t tableCount;
  uint8_t totalPolynomials;
  uint8_t lastTable;
  SensorTcDescriptor descriptors[3];
  uint8_t zeroCount;
  int64_t zeroCoefficients[2][5];
  int64_t coefficients[32][5];   // coefficient 0 is the constant term in temperature
  uint16_t table[32];            // per row, at the present temperature
  int32_t zeroTable[2];
};

// ---- Identity and Misc data ----

struct sensor_identity_t {
  char model[17];
  char serial[11];
  char tracking[17];
  char place[9];
  char date[9];
  uint8_t revisionMajor;
  uint8_t revisionMinor;
};

struct sensor_misc_t {
  float cwSwitchPoint;           // dBm
  float cwHysteresis;            // dB
  float modSwitchPoint;
  float modHysteresis;
  int16_t zeroLevel;             // 1/256 dBm
  uint32_t nominalCalFactor[2];  // Q18
  uint32_t cwCalReading;
  uint8_t cwCalReadingPresent;
  Nox_Int64 cwCalReading64;
  uint8_t spikeWidthUpper, spikeLevelUpper, spikeWidthOther, spikeLevelOther;
  uint16_t factor;
  uint16_t overloadLevel;        // 1/256 dBm
  double typeOffsetDb;
  double typeOffsetRatio;
  uint16_t typeOffsetRatio16;
  uint8_t stepDetectPresent;
  double stepDetectLevel[2];     // dBm
  uint32_t stepDetectShift[2];
  Nox_Int64 stepDetectCounts[2];
  uint8_t zeroCheckPresent;
  double zeroCheckCoefficient;
  uint16_t wholeDbLevel;
};

// Auto-average data read from the EEPROM.
struct sensor_auto_filter_t {
  uint8_t present;
  uint8_t breakCount[2];
  double breaks[2][10];          // dBm
  uint16_t lengths[2][11][4];
};

// The family tables share one storage area; a sensor uses the layout of its family.
union sensor_family_tables_t {
  WSeries_V2P_area wseries;
  Format4_V2P_table pellin[2];   // CW path, modulation path
  Quiggle_area quiggle;
};
