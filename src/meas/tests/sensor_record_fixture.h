// A sensor record outside any channel, with the methods the EEPROM parsers and the conversion
// call, and a block handed to a parser in a buffer of exactly its listed length (so that the
// AddressSanitizer build catches any read past it).
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "sim/sensors/wseriesSensor.h"
#include "src/meas/cftable_eeprom.h"
#include "src/meas/eeprom.h"
#include "src/meas/sensor.h"
#include "src/meas/v2p_xlate.h"

inline std::unique_ptr<sensor> plainSensor(uint8_t tableFormat) {
  auto s = std::make_unique<sensor>();
  s->kind = SENSOR_KIND_EEPROM;
  s->type = SENSOR_VESK;
  s->eepromFormat = tableFormat;
  s->eeprom.tableFormat = tableFormat;
  s->logRefDbm = 19.9f;
  s->countRefDbm = 19.89f;
  s->dbmToCounts = sensor_dbmToCounts;
  s->setReference = sensor_setReference;
  s->reverseV2P = sensor_reverseV2P;
  s->setSwitchLevel = sensor_setSwitchLevel;
  s->setPowerLimit = sensor_setPowerLimit;
  s->generateTCTable = sensor_generateTCTable;
  s->generateZeroTCTable = sensor_generateZeroTCTable;
  s->tcCorrection = sensor_tcCorrection;
  return s;
}

// Big-endian block builder.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u8(int v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes& u16(int v) { return u8(v >> 8).u8(v); }
  Bytes& u32(int64_t v) { return u16(static_cast<int>((v >> 16) & 0xFFFF)).u16(static_cast<int>(v & 0xFFFF)); }
  Bytes& fill(size_t n, int v = 0) {
    b.insert(b.end(), n, static_cast<uint8_t>(v));
    return *this;
  }
};

// Runs a parser on the bytes listed with their own length (or `listed` when given).
inline int parseBlock(sensor* s, EepromBlockParser parser, uint8_t type, uint8_t format, const std::vector<uint8_t>& bytes,
                      int listed = -1) {
  const size_t length = listed >= 0 ? static_cast<size_t>(listed) : bytes.size();
  s->eeprom.types[type].formats[format].length = static_cast<uint16_t>(length);
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[length > 0 ? length : 1]);
  if (!bytes.empty()) std::memcpy(buffer.get(), bytes.data(), length < bytes.size() ? length : bytes.size());
  return parser(buffer.get(), s);
}

// The bytes of a block of the model's image.
inline std::vector<uint8_t> modelBlock(const sim::WSeriesSensor& model, int type, int format = 0) {
  uint16_t address = 0, length = 0;
  if (!model.blockPlace(type, format, address, length)) return {};
  const std::vector<uint8_t> image = model.image();
  return std::vector<uint8_t>(image.begin() + address, image.begin() + address + length);
}
