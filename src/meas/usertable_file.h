// What the cal-factor and offset table stores share: the big-endian record layout of their files,
// the complemented 16-bit checksum, and the linear interpolation between a table's points.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint16_t INVALID_TABLE_NUM = 99;
// Point slots of a record (slot 80 is never filled) and the points a table may hold.
constexpr int USER_TABLE_SLOTS = 81;
constexpr int USER_TABLE_MAX_POINTS = 80;
constexpr int USER_TABLE_NAME_BYTES = 16;

struct UserTablePoint {
  uint32_t freqKHz;
  uint16_t value;   // cal factor or offset, 0.1 % units
  uint16_t pad;
};

namespace usertable {

// The bitwise complement of the 16-bit sum of the bytes.
uint16_t checksum(const uint8_t* bytes, size_t length);

void putU16(uint8_t* p, uint16_t v);
void putU32(uint8_t* p, uint32_t v);
uint16_t getU16(const uint8_t* p);
uint32_t getU32(const uint8_t* p);

// The points as 8-byte big-endian slots from `p`.
void putPoints(uint8_t* p, const UserTablePoint* points);
void getPoints(const uint8_t* p, UserTablePoint* points);

// The value at `freqKHz` over the first `n` points: 1000 without points, the end values outside
// the points, else the straight line between the neighbours rounded half up. Two neighbours with
// the same frequency (only a damaged table has them) give the lower one's value.
uint16_t interpolate(const UserTablePoint* points, int n, unsigned long freqKHz);

// Rounds a ratio (1.0 = 1000) half up into 0.1 % units, saturating at 0 and 65535.
uint16_t ratioToUnits(double ratio);

// Copies the name without its spaces (into at most `size` bytes with the NUL).
void withoutSpaces(const char* name, char* out, size_t size);

}  // namespace usertable
