// A fresh sensor record each call, its block registry set up as at a sensor's connection; the
// block goes through the registry's own steps (buffer of the listed length, checksum, the parser
// registered for its type and format, release), so the AddressSanitizer build sees any read past
// the listed length.
#include "src/meas/fuzz/fuzz_eeprom.h"

#include <cstring>
#include <memory>

#include "src/meas/eeprom.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/sensor_record_fixture.h"
#include "src/meas/v2p_xlate.h"

int fuzzSensorEeprom(const uint8_t* data, size_t size) {
  if (size < 3 || size - 3 > SENSOR_EEPROM_SIZE) return 0;
  const std::unique_ptr<sensor> s = plainSensor(data[0]);
  EEPROM* e = &s->eeprom;
  InitEeprom(e, s.get());
  e->tableFormat = data[0];
  const uint8_t type = data[1] % 18, format = data[2] % 7;
  const uint16_t length = static_cast<uint16_t>(size - 3);
  if (InitEepromB(e, 5, type, format, length, 0, 0) != 0) return 0;
  EepromBlock& b = e->types[type].formats[format];
  CreateEepromB(&b);
  if (b.state != 3) return 0;
  if (length > 0) std::memcpy(b.data, data + 3, length);
  b.state = 4;  // read
  CheckEepromB(&b, true);
  ParseEepromB(&b);
  DestroyEepromB(&b);
  return 0;
}
