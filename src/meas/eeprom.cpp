#include "src/meas/eeprom.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "framework/logging.h"
#include "framework/status/shr.h"
#include "manager/NoxManager.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/hardware/motherboard/I2cCtrl.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/eeprom_parsers.h"
#include "src/meas/mp.h"
#include "src/meas/sensor.h"
#include "src/meas/sensorControl.h"

SEM_ID channelSensorReadSemaphore = semMCreate(SEM_Q_PRIORITY);

namespace {

constexpr int kHeaderAttempts = 6;
constexpr int kBlockAttempts = 5;
constexpr uint16_t kChunk = 4096;

SensorEpromReader readers[2];

SensorEpromReader* readerFor(EEPROM* e) {
  const sensor* s = e->owner;
  const int ch = (s != nullptr && s->channel != nullptr) ? static_cast<int>(s->channel->channel) : 0;
  return sensorEpromReaderOf(ch);
}

void report(const char* text) {
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, hap_systemError, "%s", text);
}

bool pendingSensorChange(EEPROM* e) {
  const sensor* s = e->owner;
  return s != nullptr && s->channel != nullptr && s->channel->measPath != nullptr &&
         s->channel->measPath->PendingSensorChange();
}

bool readBytes(EEPROM* e, uint16_t address, void* out, uint16_t length) {
  return readerFor(e)->ReadEepromData(address, static_cast<uint8_t*>(out), length) != 0;
}

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void readBlock(EepromBlockType& type, uint8_t format, EEPROM* e) {
  EepromBlock& b = type.formats[format];
  if (b.state != 2) return;
  CreateEepromB(&b);
  for (int attempt = 0; attempt < kBlockAttempts && b.state >= 3; ++attempt) {
    ReadEepromB(&b);
    CheckEepromB(&b, false);
    if (b.state == 5) break;
    if (pendingSensorChange(e)) break;
    readerFor(e)->InitSensorEpromReader(e);
  }
  ParseEepromB(&b);
  if (b.state == 6) {
    type.state = 6;
    type.parsedFormat = format;
  }
  DestroyEepromB(&b);
}

}  // namespace

SensorEpromReader* sensorEpromReaderOf(int channel) { return &readers[channel == 1 ? 1 : 0]; }

void InitEeprom(EEPROM* e, sensor* owner) {
  e->owner = owner;
  e->tableFormat = 0;
  e->headerWord = 0;
  e->entryCount = 0;
  e->result = 0;
  for (int t = 1; t <= 17; ++t) {
    EepromBlockType& type = e->types[t];
    type.blockClass = 0;
    type.state = 0;
    type.parsedFormat = 0;
    for (int f = 1; f <= 6; ++f) {
      EepromBlock& b = type.formats[f];
      if (b.state > 2) DestroyEepromB(&b);
      b = EepromBlock{};
      b.typeId = static_cast<uint8_t>(t);
      b.format = static_cast<uint8_t>(f);
    }
  }
  RegisterUserEepromB(e);
}

int RegisterEepromType(EEPROM* e, uint8_t typeId, const char* name, uint8_t blockClass) {
  EepromBlockType& type = e->types[typeId];
  std::memset(type.name, 0, sizeof type.name);
  std::memcpy(type.name, name, strnlen(name, sizeof type.name - 1));
  type.blockClass = blockClass;
  type.state = 1;
  type.parsedFormat = 0;
  return static_cast<int>(std::strlen(name));
}

void RegisterEepromFormat(EEPROM* e, uint8_t typeId, uint8_t format, EepromBlockParser parser) {
  EepromBlock& b = e->types[typeId].formats[format];
  b.owner = e->owner;
  b.typeId = typeId;
  b.format = format;
  b.parser = parser;
  b.state = 1;
}

void RegisterUserEepromB(EEPROM* e) {
  RegisterEepromType(e, EEPROM_TYPE_LINEARITY, "Linearity", 2);
  RegisterEepromFormat(e, EEPROM_TYPE_LINEARITY, 1, EEPROMP_LN_F1);
  RegisterEepromType(e, EEPROM_TYPE_MOD_LINEARITY, "Modulation Linearity", 2);
  RegisterEepromFormat(e, EEPROM_TYPE_MOD_LINEARITY, 1, EEPROMP_MODULATIONLN_F1);
  RegisterEepromType(e, EEPROM_TYPE_TEMP_COMP, "Temp-Comp", 2);
  RegisterEepromFormat(e, EEPROM_TYPE_TEMP_COMP, 1, EEPROMP_TC_F1);
  RegisterEepromFormat(e, EEPROM_TYPE_TEMP_COMP, 2, EEPROMP_TC_F2);
  RegisterEepromFormat(e, EEPROM_TYPE_TEMP_COMP, 3, EEPROMP_TC_F3);
  RegisterEepromType(e, EEPROM_TYPE_MOD_TEMP_COMP, "Modulation Temp-Comp", 2);
  RegisterEepromFormat(e, EEPROM_TYPE_MOD_TEMP_COMP, 3, EEPROMP_MODULATIONTC_F3);
  RegisterEepromType(e, EEPROM_TYPE_HEADER, "Header", 1);
  RegisterEepromFormat(e, EEPROM_TYPE_HEADER, 1, EEPROMP_HD_F1);
  RegisterEepromType(e, EEPROM_TYPE_CAL_FACTOR, "Cal Factor", 2);
  RegisterEepromFormat(e, EEPROM_TYPE_CAL_FACTOR, 1, EEPROMP_CF_F1);
  RegisterEepromFormat(e, EEPROM_TYPE_CAL_FACTOR, 2, EEPROMP_CF_F2);
  RegisterEepromFormat(e, EEPROM_TYPE_CAL_FACTOR, 3, EEPROMP_CF_F3);
  RegisterEepromType(e, EEPROM_TYPE_MOD_CAL_FACTOR, "Modulation Cal Factor", 2);
  RegisterEepromFormat(e, EEPROM_TYPE_MOD_CAL_FACTOR, 3, EEPROMP_MODULATIONCF_F3);
  RegisterEepromType(e, EEPROM_TYPE_MISC, "Misc", 2);
  RegisterEepromFormat(e, EEPROM_TYPE_MISC, 1, EEPROMP_MS_F1);
  RegisterEepromFormat(e, EEPROM_TYPE_MISC, 2, EEPROMP_MS_F2);
  RegisterEepromFormat(e, EEPROM_TYPE_MISC, 3, EEPROMP_MS_F3);
  RegisterEepromFormat(e, EEPROM_TYPE_MISC, 4, EEPROMP_MS_F4);
  RegisterEepromType(e, EEPROM_TYPE_AUTO_FILTER, "Auto-Filter", 2);
  RegisterEepromFormat(e, EEPROM_TYPE_AUTO_FILTER, 1, EEPROMP_AF_F1);
  RegisterEepromType(e, EEPROM_TYPE_BASIC_PARAMS, "Basic Params", 2);
  RegisterEepromFormat(e, EEPROM_TYPE_BASIC_PARAMS, 1, EEPROMP_BASICPARAMS_F1);
  RegisterEepromFormat(e, EEPROM_TYPE_BASIC_PARAMS, 2, EEPROMP_BASICPARAMS_F2);
  RegisterEepromType(e, EEPROM_TYPE_BANDWIDTH, "Bandwidth", 2);
  RegisterEepromFormat(e, EEPROM_TYPE_BANDWIDTH, 1, EEPROMP_BANDWIDTH_F1);
  RegisterEepromType(e, EEPROM_TYPE_VIDEO_BANDWIDTH, "Video Bandwidth", 2);
  RegisterEepromFormat(e, EEPROM_TYPE_VIDEO_BANDWIDTH, 1, EEPROMP_VIDEOBANDWIDTH_F1);
  RegisterEepromType(e, EEPROM_TYPE_CW_FDLC, "CW FDLC", 2);
  RegisterEepromFormat(e, EEPROM_TYPE_CW_FDLC, 1, EEPROMP_CWFDLC_F1);
  RegisterEepromType(e, EEPROM_TYPE_MOD_FDLC, "Modulation FDLC", 2);
  RegisterEepromFormat(e, EEPROM_TYPE_MOD_FDLC, 1, EEPROMP_MODULATIONFDLC_F1);
  RegisterEepromType(e, EEPROM_TYPE_SPLINE_3D, "Tensor Spline 3D", 2);
  RegisterEepromFormat(e, EEPROM_TYPE_SPLINE_3D, 1, EEPROMP_3DSPLINE_F1);
  RegisterEepromType(e, EEPROM_TYPE_DC_DATA, "DC Data", 2);
  RegisterEepromFormat(e, EEPROM_TYPE_DC_DATA, 1, EEPROMP_DC_DATA_F1);
}

int InitEepromB(EEPROM* e, uint16_t address, uint8_t typeId, uint8_t format, uint16_t length, uint8_t checksum,
                uint16_t checksumAddress) {
  if (typeId < 1 || typeId > 17 || format < 1 || format > 6) {
    e->result = 1;
    return 1;
  }
  EepromBlock& b = e->types[typeId].formats[format];
  if (b.state == 1) {
    b.address = address;
    b.length = length;
    b.checksum = checksum;
    b.checksumAddress = checksumAddress;
    b.state = 2;
  }
  return 0;
}

void CreateEepromB(EepromBlock* b) {
  if (b->state != 2) return;
  meas_debugPrint("CreateEepromB: cbData - %d", b->length);
  b->data = new (std::nothrow) uint8_t[b->length > 0 ? b->length : 1];
  if (b->data != nullptr) b->state = 3;
}

void ReadEepromB(EepromBlock* b) {
  if (b->state <= 2 || b->address == 0 || b->length == 0 || b->data == nullptr || b->owner == nullptr) return;
  if (readerFor(&b->owner->eeprom)->ReadEepromData(b->address, b->data, b->length)) b->state = 4;
}

void CheckEepromB(EepromBlock* b, bool recompute) {
  if (b->state != 4) return;
  uint8_t sum = 0;
  for (uint16_t i = 0; i < b->length; ++i) sum = static_cast<uint8_t>(sum + b->data[i]);
  if (recompute) {
    b->checksum = sum;
    b->state = 5;
  } else if (sum == b->checksum) {
    b->state = 5;
  } else {
    meas_debugPrint("EEPROM - data block failed checksum, calculated %x, got %x\n", sum, b->checksum);
  }
}

void ParseEepromB(EepromBlock* b) {
  if (b->state != 5 || b->parser == nullptr) return;
  if (b->parser(b->data, b->owner) == 0) b->state = 6;
  meas_debugPrint(" cbData %d\n\n", b->length);
}

void DestroyEepromB(EepromBlock* b) {
  if (b->state <= 2) return;
  delete[] b->data;
  b->data = nullptr;
}

uint8_t ReadEeprom(EEPROM* e) {
  sensor* s = e->owner;
  if (s != nullptr && s->channel != nullptr) s->channel->tempReadHoldoff = 20;
  SensorEpromReader* reader = readerFor(e);

  uint8_t format = 0;
  for (int attempt = 0; attempt < kHeaderAttempts; ++attempt) {
    reader->InitSensorEpromReader(e);
    if (!reader->ReadEepromData(0, &format, 1)) format = 0;
    if (format >= 1 && format <= 7) break;
  }
  e->tableFormat = format;
  if (s != nullptr) s->eepromFormat = format;
  if (pendingSensorChange(e)) return 2;
  if (format < 1 || format > 7) {
    report("Sensor EEPROM Read Failed - unknown EEPROM table format");
    e->result = 3;
    return e->result;
  }

  // A failed directory read leaves the fields 0: no entries, so the Header counts as missing.
  uint8_t head[3] = {0, 0, 0};
  readBytes(e, 2, head, 3);
  e->headerWord = be16(head);
  e->entryCount = head[2];
  if (pendingSensorChange(e)) return 2;

  for (int i = 0; i < e->entryCount; ++i) {
    const uint16_t at = static_cast<uint16_t>(5 + 7 * i);
    uint8_t entry[7] = {0, 0, 0, 0, 0, 0, 0};
    readBytes(e, at, entry, 7);
    if (pendingSensorChange(e)) return 2;
    const uint8_t typeId = entry[2];
    const uint8_t fmt = entry[3];
    InitEepromB(e, be16(entry), typeId, fmt, be16(entry + 4), entry[6], static_cast<uint16_t>(at + 6));
    if (typeId >= 1 && typeId <= 17 && fmt >= 1 && fmt <= 6 && e->types[typeId].formats[fmt].state == 2)
      e->types[typeId].state = 2;
  }

  char message[128];
  for (int t = 1; t <= 17 && e->result != 2; ++t) {
    EepromBlockType& type = e->types[t];
    if (type.blockClass == 0) continue;
    const bool listed = type.state == 2;
    for (int f = 6; f >= 1 && type.state != 6; --f) readBlock(type, static_cast<uint8_t>(f), e);
    if (type.state == 6) continue;
    if (type.blockClass == 1 || listed) {
      e->result = 2;
      std::snprintf(message, sizeof message, "Sensor EEPROM %s data not found or unreadable", type.name);
      report(message);
    } else if (e->result != 2) {
      e->result = 1;
    }
  }
  if (e->result == 2) report("Sensor EEPROM Read Failed - critical data not found or unreadable ");
  return e->result;
}

int CopyData(const uint8_t* source, void* destination, uint16_t offset, uint8_t length) {
  std::memcpy(destination, source + offset, length);
  return 0;
}

int CopyEnData(const uint8_t* source, void* destination, uint16_t offset, uint8_t size) {
  const uint8_t* p = source + offset;
  switch (size) {
    case 1: *static_cast<uint8_t*>(destination) = p[0]; break;
    case 2: *static_cast<uint16_t*>(destination) = be16(p); break;
    case 4:
      *static_cast<uint32_t*>(destination) = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                                              (static_cast<uint32_t>(p[2]) << 8) | p[3];
      break;
    default: handle_assert_error("NOX_FALSE", "src/meas/eeprom", __LINE__);
  }
  return 0;
}

uint16_t EepromListedLength(const sensor* s, uint8_t typeId, uint8_t format) {
  if (s == nullptr || typeId > 18 || format > 6) return 0;
  return s->eeprom.types[typeId].formats[format].length;
}

void SensorEpromReader::InitSensorEpromReader(EEPROM* e) {
  registry = e;
  driver = nullptr;
  const sensor* s = e != nullptr ? e->owner : nullptr;
  if (s != nullptr && s->channel != nullptr && s->channel->measPath != nullptr)
    driver = s->channel->measPath->sensorEeprom;
  cached = 0;
}

int SensorEpromReader::ReadEepromData(uint16_t address, uint8_t* destination, uint16_t length) {
  if (static_cast<uint32_t>(address) + length > SENSOR_EEPROM_SIZE) {
    corvid1_printf(1, "SensorEpromReader::ReadEepromData READING OF THE END OF THE SENSOR EEPROM!!!!!!!!!!!!!\n");
    return 0;
  }
  bool ok = true;
  if (static_cast<uint32_t>(address) + length > cached) {
    sensor* s = registry != nullptr ? registry->owner : nullptr;
    SensorControl* control = s != nullptr ? s->control : nullptr;
    MeasPath* mp = (s != nullptr && s->channel != nullptr) ? s->channel->measPath : nullptr;
    if (control != nullptr) control->tempLock();
    if (mp != nullptr) mp->EnableSensorI2C();
    while (static_cast<uint32_t>(address) + length > cached) {
      if (driver == nullptr || !driver->Read(cache + cached, cached, kChunk)) {
        ok = false;
        break;
      }
      cached = static_cast<uint16_t>(cached + kChunk);
    }
    if (mp != nullptr) mp->DisableSensorI2C();
    if (control != nullptr) control->tempUnlock();
  }
  if (!ok) {
    corvid1_printf(1, "SensorEpromReader::ReadEepromData read failure\n");
    return 0;
  }
  std::memcpy(destination, cache + address, length);
  return 1;
}
