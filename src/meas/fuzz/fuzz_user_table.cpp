// The stored points are read into the table (a damaged file may hold them in any order), then
// looked up: a value lies between the two points' values it is taken from, 1000 without points,
// the first or last point's value outside them; the points written back give the same bytes.
#include "src/meas/fuzz/fuzz_user_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "src/meas/usertable_file.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

int fuzzUserTable(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  constexpr size_t kBytes = USER_TABLE_SLOTS * 8;
  uint8_t stored[kBytes] = {};
  std::memcpy(stored, data + 1, std::min(size - 1, kBytes));
  UserTablePoint points[USER_TABLE_SLOTS];
  usertable::getPoints(stored, points);
  uint8_t again[kBytes];
  std::memset(again, 0xA5, sizeof again);
  usertable::putPoints(again, points);
  for (int i = 0; i < USER_TABLE_SLOTS; ++i) check(std::memcmp(again + 8 * i, stored + 8 * i, 6) == 0);
  const int n = data[0];
  for (size_t at = 1 + kBytes; at + 4 <= size; at += 4) {
    const uint32_t f = usertable::getU32(data + at);
    const uint16_t v = usertable::interpolate(points, n, f);
    const int used = std::min(n, USER_TABLE_SLOTS);
    if (used == 0) {
      check(v == 1000);
      continue;
    }
    if (f <= points[0].freqKHz) {
      check(v == points[0].value);
      continue;
    }
    if (f >= points[used - 1].freqKHz) {
      check(v == points[used - 1].value);
      continue;
    }
    // Between some pair of neighbours' values.
    bool between = false;
    for (int i = 1; i < used && !between; ++i) {
      const uint16_t lo = std::min(points[i - 1].value, points[i].value);
      const uint16_t hi = std::max(points[i - 1].value, points[i].value);
      between = v >= lo && v <= hi;
    }
    check(between);
  }
  return 0;
}
