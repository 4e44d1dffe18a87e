/*
 * Packs typed calibration blocks into the fixed-size EEPROM layout that the sensor models return
 * as their image, and turns a calendar day into their headers' date text.
 */
#include "sim/sensors/eepromImage.h"

#include <chrono>
#include <cstddef>
#include <cstdio>

namespace sim {

std::vector<uint8_t> directoryEepromImage(uint8_t version, const std::vector<EepromBlock>& blocks) {
  std::vector<uint8_t> img(8192, 0xFF);
  img[0] = version;
  img[1] = 0;
  img[2] = 0x12;
  img[3] = 0x34;
  img[4] = static_cast<uint8_t>(blocks.size());
  // Bodies start right after the directory, so twelve blocks put the first at 5 + 7 * 12 = 89. The
  // caller keeps the total within 8192 bytes.
  size_t at = 5 + 7 * blocks.size();
  for (size_t i = 0; i < blocks.size(); ++i) {
    const EepromBlock& b = blocks[i];
    uint8_t sum = 0;
    for (uint8_t v : b.bytes) sum = static_cast<uint8_t>(sum + v);
    for (size_t k = 0; k < b.bytes.size(); ++k) img[at + k] = b.bytes[k];
    uint8_t* p = &img[5 + 7 * i];
    p[0] = static_cast<uint8_t>(at >> 8);
    p[1] = static_cast<uint8_t>(at);
    p[2] = b.type;
    p[3] = b.format;
    p[4] = static_cast<uint8_t>(b.bytes.size() >> 8);
    p[5] = static_cast<uint8_t>(b.bytes.size());
    p[6] = sum;
    at += b.bytes.size();
  }
  return img;
}

std::string calibrationDateField(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  const sys_days d{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
  // For 2024-03-05, day 19787 of the epoch, noon is 1709640000 s and the field reads 63845406.
  const long long seconds = duration_cast<std::chrono::seconds>(d.time_since_epoch()).count() + 12 * 3600;
  char text[24];
  std::snprintf(text, sizeof text, "%08lld", seconds / 1000 + 62135766);
  return text;
}

}  // namespace sim
