#include "src/meas/usertable_file.h"

#include <cmath>

namespace usertable {

uint16_t checksum(const uint8_t* bytes, size_t length) {
  uint16_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum = static_cast<uint16_t>(sum + bytes[i]);
  return static_cast<uint16_t>(~sum);
}

void putU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void putU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
uint16_t getU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t getU32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void putPoints(uint8_t* p, const UserTablePoint* points) {
  for (int i = 0; i < USER_TABLE_SLOTS; ++i, p += 8) {
    putU32(p, points[i].freqKHz);
    putU16(p + 4, points[i].value);
    putU16(p + 6, points[i].pad);
  }
}
void getPoints(const uint8_t* p, UserTablePoint* points) {
  for (int i = 0; i < USER_TABLE_SLOTS; ++i, p += 8) {
    points[i].freqKHz = getU32(p);
    points[i].value = getU16(p + 4);
    points[i].pad = getU16(p + 6);
  }
}

uint16_t interpolate(const UserTablePoint* points, int n, unsigned long f) {
  if (n <= 0) return 1000;
  if (n > USER_TABLE_SLOTS) n = USER_TABLE_SLOTS;
  if (f <= points[0].freqKHz) return points[0].value;
  if (f >= points[n - 1].freqKHz) return points[n - 1].value;
  int i = 1;
  while (i < n - 1 && points[i].freqKHz < f) ++i;
  const double f0 = points[i - 1].freqKHz, f1 = points[i].freqKHz;
  const double c0 = points[i - 1].value, c1 = points[i].value;
  if (f1 <= f0) return points[i - 1].value;
  const double slope = (c1 - c0) / (f1 - f0);
  return static_cast<uint16_t>((static_cast<double>(f) - f0) * slope + c0 + 0.5);
}

uint16_t ratioToUnits(double ratio) {
  const double v = std::floor(ratio * 1000.0 + 0.5);
  if (!(v > 0.0)) return 0;
  if (v >= 65535.0) return 65535;
  return static_cast<uint16_t>(v);
}

void withoutSpaces(const char* name, char* out, size_t size) {
  size_t o = 0;
  for (size_t i = 0; name[i] != '\0' && o + 1 < size; ++i)
    if (name[i] != ' ') out[o++] = name[i];
  out[o] = '\0';
}

}  // namespace usertable
