// The sensor EEPROM: the block registry `EEPROM` (one per sensor record), the directory read
// `ReadEeprom` with its retries, checksums and failure classes, and the cached reader through
// which every byte is fetched.
//
// EEPROM layout (big-endian): byte 0 the table format (1 to 7), bytes 2-3 the header word, byte 4
// the entry count N, then N directory entries of 7 bytes {address u16, type u8, format u8,
// length u16, checksum u8}. A block's checksum is the sum of its bytes modulo 256.
//
// Callers hold `channelSensorReadSemaphore` around InitEeprom and ReadEeprom: the parsers share
// working storage across both channels.
#pragma once
#include <cstdint>

#include "platform/semaphores.h"
#include "src/meas/sensor_tables.h"

class EEPROMDrv;

constexpr uint16_t SENSOR_EEPROM_SIZE = 8192;

// One sensor EEPROM read at a time over both channels.
extern SEM_ID channelSensorReadSemaphore;

enum : uint8_t {
  EEPROM_TYPE_LINEARITY = 1,
  EEPROM_TYPE_TEMP_COMP = 2,
  EEPROM_TYPE_CAL_FACTOR = 3,
  EEPROM_TYPE_HEADER = 4,
  EEPROM_TYPE_MISC = 5,
  EEPROM_TYPE_BASIC_PARAMS = 6,
  EEPROM_TYPE_AUTO_FILTER = 8,
  EEPROM_TYPE_MOD_LINEARITY = 9,
  EEPROM_TYPE_MOD_TEMP_COMP = 10,
  EEPROM_TYPE_MOD_CAL_FACTOR = 11,
  EEPROM_TYPE_BANDWIDTH = 12,
  EEPROM_TYPE_VIDEO_BANDWIDTH = 13,
  EEPROM_TYPE_CW_FDLC = 14,
  EEPROM_TYPE_MOD_FDLC = 15,
  EEPROM_TYPE_SPLINE_3D = 16,
  EEPROM_TYPE_DC_DATA = 17,
};

void InitEeprom(EEPROM* e, sensor* owner);
void RegisterUserEepromB(EEPROM* e);
int RegisterEepromType(EEPROM* e, uint8_t typeId, const char* name, uint8_t blockClass);
void RegisterEepromFormat(EEPROM* e, uint8_t typeId, uint8_t format, EepromBlockParser parser);
int InitEepromB(EEPROM* e, uint16_t address, uint8_t typeId, uint8_t format, uint16_t length, uint8_t checksum,
                uint16_t checksumAddress);
void CreateEepromB(EepromBlock* b);
void ReadEepromB(EepromBlock* b);
void CheckEepromB(EepromBlock* b, bool recompute);
void ParseEepromB(EepromBlock* b);
void DestroyEepromB(EepromBlock* b);
// 0 complete, 1 optional data missing, 2 failed (or a sensor change pending), 3 unknown format.
uint8_t ReadEeprom(EEPROM* e);

int CopyData(const uint8_t* source, void* destination, uint16_t offset, uint8_t length);
// One big-endian value of 1, 2 or 4 bytes into a native value of that size.
int CopyEnData(const uint8_t* source, void* destination, uint16_t offset, uint8_t size);

// The listed length of the block a parser is given (0 when none is listed).
uint16_t EepromListedLength(const sensor* s, uint8_t typeId, uint8_t format);

// Fetches sensor EEPROM bytes through an 8192-byte cache filled in 4096-byte chunks, with the
// sensor-control temperature lock held and the sensor I2C path enabled around each device read.
class SensorEpromReader {
 public:
  SensorEpromReader() {}
  // Binds to the registry and to its owner's channel's EEPROM driver; empties the cache.
  void InitSensorEpromReader(EEPROM* e);
  // Nonzero when `length` bytes from `address` were delivered.
  int ReadEepromData(uint16_t address, uint8_t* destination, uint16_t length);

  EEPROMDrv* driver = nullptr;
  EEPROM* registry = nullptr;
  uint16_t cached = 0;
  uint8_t cache[SENSOR_EEPROM_SIZE];
};

// The reader of channel 0 or 1 (one per measurement path).
SensorEpromReader* sensorEpromReaderOf(int channel);
