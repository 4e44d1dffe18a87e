// The EEPROM image of the Pellin and Quiggle sensors: 8192 bytes erased to 0xFF; a five-byte head
// (the layout's version, 0, 0x12 0x34, the block count); one seven-byte directory entry per block
// (offset high and low, type, format, length high and low, the block's byte sum); then the blocks
// in directory order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct EepromBlock {
  uint8_t type, format;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> directoryEepromImage(uint8_t version, const std::vector<EepromBlock>& blocks);

// The eight-digit calibration-date field of a sensor header for a day (noon UTC): the time in units
// of 1000 s, offset by 62135766.
std::string calibrationDateField(int year, unsigned month, unsigned day);

}  // namespace sim
