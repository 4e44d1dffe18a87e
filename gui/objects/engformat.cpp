#include "gui/objects/engformat.h"

#include <algorithm>
#include <cstdio>

namespace eng {

double fabs(double value) { return value > 0 ? value : value * -1; }

int clampWidth(int width) { return std::clamp(width, 0, kMaxWidth); }

int clampPrecision(int precision) { return std::clamp(precision, 0, kMaxPrecision); }

}  // namespace eng

namespace {

const char* const kPrefixes[] = {"a", "f", "p", "n", "\xED", "m", "", "k", "M", "G", "T", "EX"};
constexpr int kLowestExponent = -6;
constexpr int kHighestExponent = 5;

bool isDecibelUnit(const char* unit) {
  return (unit[0] == 'd' || unit[0] == 'D') && (unit[1] == 'b' || unit[1] == 'B');
}

}  // namespace

void formatEng(char* number, char* prefix, double value, int width, int precision) {
  char format[kEngTextSize];
  std::snprintf(format, sizeof format, "%%#%d.%dg", eng::clampWidth(width),
                eng::clampPrecision(precision));

  int e = 0;
  if (eng::fabs(value) > 1) {
    while (eng::fabs(value) >= 1000 && e <= kHighestExponent - 1) {
      ++e;
      value /= 1000;
    }
  } else if (value != 0) {
    while (eng::fabs(value) < 1 && e > kLowestExponent) {
      --e;
      value *= 1000;
    }
  }

  const char* chosen = kPrefixes[e - kLowestExponent];
  if (e == kLowestExponent && eng::fabs(value) < 1) {
    value *= 1e-18;  // too small for the table: back to the value as given
    chosen = "";
  } else if (e == kHighestExponent && eng::fabs(value) > 1000) {
    value *= 1e15;  // too large for the table
    chosen = "";
  }

  std::snprintf(number, kEngTextSize, format, value);
  std::snprintf(prefix, kEngTextSize, "%s", chosen);
}

void formatEngUnits(char* result, double value, const char* unit, int width, int precision) {
  char format[kEngTextSize] = "";
  char number[kEngTextSize] = "";
  char prefix[kEngTextSize] = "";
  std::snprintf(format, sizeof format, "%%%d.%dg", eng::clampWidth(width),
                eng::clampPrecision(precision));
  if (isDecibelUnit(unit)) {
    std::snprintf(number, sizeof number, format, value);
  } else {
    formatEng(number, prefix, value, width, precision);
  }
  std::snprintf(result, kObjTextSize, "%s %s%s", number, prefix, unit);
}
