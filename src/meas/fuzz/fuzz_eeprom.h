// Fuzz entry of the sensor EEPROM block parsers.
#pragma once
#include <cstddef>
#include <cstdint>

// data[0] is the EEPROM's table format, data[1] the block type, data[2] its format; the rest is
// the block as read from the EEPROM, its listed length.
int fuzzSensorEeprom(const uint8_t* data, size_t size);
