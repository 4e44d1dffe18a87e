/*
 * Builds and searches the tables that relate a sensor's detector voltage to power.
 * setEepromRamImage_From_EepromBLin1 takes a linearity record, joins its ranges into one voltage
 * axis and one dBm axis in the sensor's W-series area, and has them resampled into segments, each
 * spanning four times the voltage of the one before. The reverse lookups go through such tables
 * from power back to a detector code; the range thresholds are found the same way, so the segment
 * table has to be built first. The temperature part evaluates polynomials into small tables, from
 * which sensor_tcCorrection picks by the size of a power.
 */
#include "src/meas/v2p_xlate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/eeprom_parsers.h"
#include "src/meas/mp.h"
#include "src/meas/maths.h"
#include "src/meas/pellin_v2p_corrections.h"
#include "src/meas/sensor.h"
#include "src/meas/sensorControl.h"

// Indexed by channel, then by point of range 1. An entry of exactly 1.0 means the point is left as
// it was read.
double eepLinCorrFactor[2][25] = {
    {1.0, 1.0, 1.0, 1.00041, 1.00039, 1.00097, 1.00143, 1.0018, 1.00211, 1.00239, 1.00263, 1.00284, 1.00304,
     1.00321, 1.00338, 1.00353, 1.00367, 1.0038, 1.00393, 1.00404, 1.00415, 1.00426, 1.00436, 1.0, 1.0},
    {1.0, 1.0, 1.0, 1.00041, 1.00039, 1.00097, 1.00143, 1.0018, 1.00211, 1.00239, 1.00263, 1.00284, 1.00304,
     1.00321, 1.00338, 1.00353, 1.00367, 1.0038, 1.00393, 1.00404, 1.00415, 1.00426, 1.00436, 1.0, 1.0}};
// Both arrays are indexed by channel, range and point. They are filled for table formats 6 and 7
// only, and points from the 36th on are not copied.
uint32_t eepromLinData[2][2][35];
uint32_t correctedEepromLinData[2][2][35];

namespace {

constexpr double kTwo32 = 4294967296.0;
constexpr int kAxis = 129;

// Overwrites the point inside the record itself, high byte first, at the range's own stride. The
// record therefore has to be corrected before its voltages are read for the merged axis.
void putPoint(EEPROMB_LN_F1* r, int range, int point, uint32_t v) {
  uint8_t* p = r->range[range].first + point * r->range[range].width;
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// A sensor without a channel counts as channel 0, so the result is a valid first index of the
// linearity arrays.
int channelOf(const sensor* s) { return (s->channel != nullptr && s->channel->channel == 1) ? 1 : 0; }

// A method installed on the sensor takes precedence; the shared routine is the fallback when the
// pointer is null.
Nox_Int64 reverseOf(sensor* s, double dbm) {
  return s->reverseV2P != nullptr ? s->reverseV2P(s, dbm) : sensor_reverseV2P(s, dbm);
}

Nox_Int64 dbmToCountsOf(sensor* s, double dbm) {
  return s->dbmToCounts != nullptr ? s->dbmToCounts(s, dbm) : sensor_dbmToCounts(s, dbm);
}

// The TC scheme: acc = c4, then four times acc = ((acc * t) >> 15) + c(k).
int64_t horner(const int64_t* c, uint16_t t) {
  int64_t acc = c[4];
  for (int k = 3; k >= 0; --k) {
    // The product is formed unsigned so that a large one wraps instead of overflowing a signed
    // type; the cast back keeps the sign for the shift. A temperature of 32768 multiplies by
    // exactly one: (acc * 32768) >> 15 is acc.
    const uint64_t product = static_cast<uint64_t>(acc) * t;
    acc = (static_cast<int64_t>(product) >> 15) + c[k];
  }
  return acc;
}

}  // namespace

// ---------------------------------------------------------------- table build

double calculateGainRatio(const EEPROMB_LN_F1* record) {
  // Zero stands for "no ratio": with a single range there is nothing to scale, and a zero first
  // point of range 1 would divide by zero.
  if (record->rangeCount < 2) return 0.0;
  const double first1 = EEPROMB_LN_F1_GetPt(record, 1, 0);
  if (first1 == 0.0) return 0.0;
  // The last point of range 0 and the first of range 1 are taken as the same power seen through
  // both gains, so their quotient brings range 1 voltages to the scale of range 0.
  return EEPROMB_LN_F1_GetPt(record, 0, record->range[0].points - 1) / first1;
}

// Real points occupy X[1] to X[n]; X[0] and X[n + 1] are guard points continued in a straight line
// from the two points beside them. X needs room for n + 2 values, and at least two real points
// must exist for the slopes.
void build_V2P_voltage_array(EEPROMB_LN_F1* record, double gainRatio, double* X) {
  const int n0 = record->range[0].points;
  for (int i = 1; i <= n0; ++i) X[i] = EEPROMB_LN_F1_GetPt(record, 0, i - 1);
  int n = n0;
  if (record->rangeCount == 2) {
    // Starts at point 1 because point 0 of range 1 repeats the last point of range 0 after
    // scaling. With 10 and 12 points, the merged axis has 10 + 12 - 1 = 21.
    for (int i = 1; i < record->range[1].points; ++i) X[n0 + i] = EEPROMB_LN_F1_GetPt(record, 1, i) * gainRatio;
    n = n0 + record->range[1].points - 1;
  }
  X[0] = X[1] - (X[2] - X[1]);
  X[n + 1] = X[n] + (X[n] - X[n - 1]);
}

// Uses the same indexing as the voltage array, guard points included, so that P[i] is the power
// belonging to X[i].
void build_V2P_power_array(uint32_t n, double start, double step, double* P) {
  for (uint32_t i = 1; i <= n; ++i) P[i] = start + (i - 1) * step;
  P[0] = P[1] - step;
  P[n + 1] = P[n] + step;
}

double interpolate_V2P_voltage(const double* X, const double* P, double power, uint32_t j) {
  return X[j] + (power - P[j]) * (X[j + 1] - X[j]) / (P[j + 1] - P[j]);
}

double find_V2P_fullscale_voltage(const double* X, const double* P, double fullScaleDbm, uint32_t count) {
  // The power axis is evenly spaced, so the interval follows from one division: with P[0] = -31, a
  // step of 1 and a full scale of 20, j is 51.
  uint32_t j = static_cast<uint8_t>((fullScaleDbm - P[0]) / (P[1] - P[0]));
  if (j + 1 >= count) j = count - 2;   // a full-scale power at the last axis point
  return interpolate_V2P_voltage(X, P, fullScaleDbm, j);
}

// The sum starts at the value of the nearest point and takes one correction from each of n - 1
// passes. Corrections are computed in single precision and added in double; dy returns the last
// one, a measure of the error.
void poly_interpolate(const double* xa, const double* ya, int n, double x, double* y, double* dy) {
  // The work arrays are used from index 1 and have six elements, so five points are the most they
  // hold.
  if (n > 5) handle_assert_error("n<=5", "src/meas/v2p_xlate", __LINE__);
  float c[6], d[6];
  int ns = 1;
  float dif = std::fabs(static_cast<float>(x - xa[0]));
  for (int i = 1; i <= n; ++i) {
    const float dift = std::fabs(static_cast<float>(x - xa[i - 1]));
    if (dift < dif) {
      ns = i;
      dif = dift;
    }
    c[i] = d[i] = static_cast<float>(ya[i - 1]);
  }
  double result = ya[ns - 1];
  double last = 0.0;
  --ns;
  for (int m = 1; m < n; ++m) {
    for (int i = 1; i <= n - m; ++i) {
      const float ho = static_cast<float>(xa[i - 1] - x);
      const float hp = static_cast<float>(xa[i + m - 1] - x);
      const float w = c[i + 1] - d[i];
      float den = ho - hp;
      // Equal abscissae are only logged; the division then gives a non-finite number, which
      // generate_V2P_segment_table stores as entry 0.
      if (den == 0.0f) meas_debugPrint("poly_interpolate ERROR\n");
      den = w / den;
      d[i] = hp * den;
      c[i] = ho * den;
    }
    // Takes the correction from c or d, whichever keeps the path through the tableau centred on
    // the starting point.
    last = (2 * ns < n - m) ? c[ns + 1] : d[ns--];
    result += last;
  }
  *y = result;
  *dy = last;
}

double interpolate_V2P_power(const double* P, const double* X, double voltage, uint32_t j) {
  // Four points are used. From interval 3 on they are j - 2 to j + 1, so the last interval, count
  // - 2, ends exactly on the last axis point; nearer the start they are j to j + 3.
  const uint32_t from = j < 3 ? j : j - 2;
  double y = 0.0, dy = 0.0;
  poly_interpolate(X + from, P + from, 4, voltage, &y, &dy);
  return y;
}

void generate_V2P_segment_table(const double* X, const double* P, double vfs, uint32_t count, double fullScaleDbm,
                                sensor* s) {
  WSeries_V2P_area& w = s->tables.wseries;
  const double reference = std::pow(10.0, fullScaleDbm / 10.0);
  // Equals 2^47 / vfs: the full-scale voltage becomes 2^47, the same code sensor_reverseV2P
  // returns for full scale.
  w.voltageScale = std::ldexp(1.0, 41) / (vfs / 64.0);
  for (int seg = 0; seg < V2P_SEGMENTS; ++seg) {
    // With vfs at segment 4, the segments end at vfs/256, vfs/64, vfs/16, vfs/4 and vfs. Each has
    // 64 equal steps, which keeps the resolution fine at low voltages.
    const double end = vfs / std::pow(4.0, 4 - seg);
    const double step = end / 64.0;
    // The search restarts for each segment, but within one it only moves forward, as the voltage
    // rises with k.
    uint32_t j = 0;
    for (int k = 0; k < V2P_POINTS; ++k) {
      const double v = step * k;
      while (j + 2 < count && X[j + 1] <= v) ++j;
      const double p = interpolate_V2P_power(P, X, v, j);
      // Entries are fractions of the full-scale power in units of 2^-32, less one so that full
      // scale itself fits: a ratio of 1 gives 4294967295, a ratio of one half gives 2147483647.
      const double entry = kTwo32 * (std::pow(10.0, p / 10.0) / reference) - 1.0;
      uint32_t e;
      if (!std::isfinite(entry) || entry <= 0.0)
        e = 0;   // also a non-finite power (equal voltages in the interpolation)
      else if (entry >= kTwo32 - 1.0)
        e = 0xFFFFFFFFu;
      else
        e = static_cast<uint32_t>(entry);
      w.table[seg][k] = e;
    }
  }
}

// Expects fullScalePower, mergedPoints, rangeCount and startPower to be set already. The segment
// table comes before the thresholds because the default reverse lookup reads it.
void generate_V2P_from_arrays(sensor* s, const double* X, const double* P) {
  WSeries_V2P_area& w = s->tables.wseries;
  const double pfs = w.fullScalePower / 256.0;
  const uint32_t count = w.mergedPoints + 2;
  const double vfs = find_V2P_fullscale_voltage(X, P, pfs, count);
  generate_V2P_segment_table(X, P, vfs, count, pfs, s);
  for (int i = 0; i < w.rangeCount; ++i) {
    // Thresholds are stored in the opposite order to the ranges: with two ranges, range 0 goes to
    // index 1 and range 1 to index 0.
    const int k = w.rangeCount - 1 - i;
    Nox_Int64 counts = dbmToCountsOf(s, w.startPower[i]);
    // Dropping 15 bits turns the count into the unit of the table entries.
    const Nox_Int64 shifted = right64(&counts, 15);
    w.thresholdPower[k] = conv64to32(&shifted);
    w.thresholdBits[k] = static_cast<uint8_t>(findHighestBit(w.thresholdPower[k], 16) + 1);
    w.thresholdVoltage[k] = reverseOf(s, w.startPower[i]);
  }
}

// The order of steps matters: reference first, then gain ratio from the points as read, then the
// range-1 correction, then the merged axes and start powers, and last the tables that are built
// from all of them. The record's bytes may be changed on the way.
void setEepromRamImage_From_EepromBLin1(EEPROMB_LN_F1* r, sensor* s) {
  WSeries_V2P_area& w = s->tables.wseries;
  w.rangeCount = r->rangeCount;
  s->v2pRangeCount = r->rangeCount;
  w.fullScalePower = static_cast<int16_t>(r->header);
  s->referenceLevel = static_cast<int16_t>(r->header);
  if (s->setReference != nullptr)
    s->setReference(s);
  else
    sensor_setReference(s);

  w.gainRatio = calculateGainRatio(r);
  // Truncated; a damaged table's ratio (millions) stops at the largest i32.
  s->rangeGainRatio64 = static_cast<int32_t>(std::min(w.gainRatio * 64.0, 2147483647.0));
  if (r->rangeCount == 2 && s->setSwitchLevel != nullptr) s->setSwitchLevel(s, r->range[1].startPower);

  const int n0 = r->range[0].points;
  const int n1 = r->rangeCount == 2 ? r->range[1].points : 0;
  w.mergedPoints = static_cast<uint32_t>(r->rangeCount == 2 ? n0 + n1 - 1 : n0);
  w.pointsPerRange[0] = static_cast<uint8_t>(n0);
  w.pointsPerRange[1] = static_cast<uint8_t>(n1);

  if (s->eepromFormat == 6 || s->eepromFormat == 7) {
    const int c = channelOf(s);
    // A second range starting at 4352, which is 17.0 in steps of 1/256, has its first two points
    // left alone: factor 0 then applies to point 2.
    const int skip = (r->rangeCount == 2 && r->range[1].startPower == 4352) ? 2 : 0;
    for (int g = 0; g < r->rangeCount; ++g)
      for (int i = 0; i < r->range[g].points && i < 35; ++i)
        eepromLinData[c][g][i] = correctedEepromLinData[c][g][i] = EEPROMB_LN_F1_GetPt(r, g, i);
    if (r->rangeCount == 2) {
      for (int i = 0; i < n1 - skip && i < 25; ++i) {
        // The corrected copy already holds the unmodified value from the loop above, so skipping
        // leaves it right.
        if (eepLinCorrFactor[c][i] == 1.0) continue;
        // Truncated; a point the factor would lift past 32 bits stops at the largest one.
        const double corrected = EEPROMB_LN_F1_GetPt(r, 1, i + skip) * eepLinCorrFactor[c][i];
        const uint32_t v = static_cast<uint32_t>(std::clamp(corrected, 0.0, 4294967295.0));
        // The voltage array is built from the record below, so the corrected point must go back
        // into it and not just into the copy.
        putPoint(r, 1, i + skip, v);
        correctedEepromLinData[c][1][i + skip] = v;
      }
    }
  }

  build_V2P_voltage_array(r, w.gainRatio, w.X);
  // Start powers are in 1/256 and steps in 1/4096: a step field of 4096 is 1 dB.
  build_V2P_power_array(w.mergedPoints, r->range[0].startPower / 256.0, r->range[0].powerStep / 4096.0, w.P);
  for (int g = 0; g < r->rangeCount; ++g) w.startPower[g] = r->range[g].startPower / 256.0;
  generate_V2P_from_arrays(s, w.X, w.P);
}

// ---------------------------------------------------------------- reverse lookups

Nox_Int64 sensor_reverseV2P(sensor* s, double dbm) {
  const V2P_table_u32& t = s->tables.wseries.table;
  const Nox_Int64 full = dbmToCountsOf(s, dbm);
  const int64_t c = nox_int64ToS64(full);
  // Negative counts are treated as zero power. The shift brings the value to the unit of the
  // table, while c keeps the lower bits for the interpolation.
  const uint64_t shifted = static_cast<uint64_t>(c < 0 ? 0 : c) >> 15;
  // Above the last point of the table: the full-scale voltage.
  if (shifted > t[V2P_SEGMENTS - 1][V2P_POINTS - 1]) return nox_int64FromS64(int64_t{1} << 47);
  const uint32_t p = static_cast<uint32_t>(shifted);
  int seg = 0;
  while (seg < V2P_SEGMENTS && t[seg][V2P_POINTS - 1] < p) ++seg;
  if (seg == V2P_SEGMENTS) return nox_int64FromS64(int64_t{1} << 47);   // beyond the table: full scale
  // Bisects with t[seg][lo] <= p throughout, and ends with hi = lo + 1, so lo + 1 is a valid index
  // below.
  int lo = 0, hi = V2P_POINTS - 1;
  bool found = t[seg][0] <= p;
  while (found && hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (t[seg][mid] <= p)
      lo = mid;
    else
      hi = mid;
  }
  if (!found) {
    meas_debugPrint("sensor_reverseV2P: ERROR power_dBm not found\n");
    lo = 0;
  }
  // The width of one step in voltage code: 2^33 in segment 0 and 2^41 in segment 4, whose 64 steps
  // end at 2^47, the full scale.
  const int shift = 2 * seg + 33;
  const int64_t x0 = static_cast<int64_t>(lo) << shift;
  const int64_t x1 = static_cast<int64_t>(lo + 1) << shift;
  const int64_t y0 = static_cast<int64_t>(t[seg][lo]) << 15;
  const int64_t y1 = static_cast<int64_t>(t[seg][lo + 1]) << 15;
  // A flat stretch has no slope to divide by; its lower end is returned.
  if (y1 == y0) return nox_int64FromS64(x0);
  // Worked in double because the product, up to about 2^41 times 2^47, does not fit 64 bits.
  const double q = static_cast<double>(x1 - x0) * static_cast<double>(c - y0) / static_cast<double>(y1 - y0);
  // A damaged table can put the quotient beyond 64 bits: it stops below 2^62 either way, so the
  // sum stays a 64-bit value.
  constexpr double kLimit = 4.6e18;
  return nox_int64FromS64(x0 + static_cast<int64_t>(std::clamp(q, -kLimit, kLimit)));
}

// The table holds the lower range's segments followed directly by the upper range's. Codes run to
// 2^31 at full scale, and a power above the last segment gives the largest int32.
int32_t sensor_reverseV2P_Pellin(sensor*, const float* table, sensor_range_t range, double watts) {
  const float* base = table + (range == RANGE_LOWER ? 0 : V2P_SEGMENTS * V2P_POINTS);
  const float w = static_cast<float>(watts);
  for (int seg = 0; seg < V2P_SEGMENTS; ++seg) {
    const float* p = base + seg * V2P_POINTS;
    if (p[V2P_POINTS - 1] < w) continue;
    for (int i = 0; i + 1 < V2P_POINTS; ++i) {
      if (p[i] <= w && w <= p[i + 1]) {
        // One step is 2^17 in segment 0 and 2^25 in segment 4, so segment 0 ends at 2^23, a 256th
        // of full scale.
        const int shift = 2 * seg + 17;
        const int64_t x0 = int64_t{i} << shift;
        const int64_t x1 = int64_t{i + 1} << shift;
        if (x1 <= INT32_MAX)
          return interpolate_float32_int32(w, p[i], p[i + 1], static_cast<int32_t>(x0), static_cast<int32_t>(x1));
        // The last interval of segment 4 ends at 2^31, past an i32 code: the same single-precision
        // rule on 64-bit codes, held at the largest code.
        if (p[i + 1] == p[i]) return static_cast<int32_t>(x0);
        const int64_t v = x0 + static_cast<int64_t>((w - p[i]) / (p[i + 1] - p[i]) * static_cast<float>(x1 - x0));
        return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
      }
    }
    // Reached when the segment extends far enough but no interval encloses w, as for a NaN.
    return 0x7FFFFFFF;
  }
  return 0x7FFFFFFF;
}

namespace {

// A code scaled by 2^-17, limited to 8191, as a 14-bit signed value. Codes below the 16-bit range
// (never a valid code) are held at its bottom before the conversion.
int16_t peakCode(float v) {
  float x = std::ldexp(v, -17);
  if (!(x <= 8191.0f)) x = 8191.0f;   // also a non-finite value
  if (x < -32768.0f) x = -32768.0f;
  const auto w = static_cast<uint16_t>(static_cast<int16_t>(x));
  // Shifting up and back by two keeps the low 14 bits and extends their sign: 8191 stays 8191 and
  // -100 stays -100.
  return static_cast<int16_t>(static_cast<int16_t>(static_cast<uint16_t>(w << 2)) >> 2);
}

// A value that is already in Q31 units as a Q31 number, held inside its range.
int32_t asQ31(float v) {
  // The float constant is really 2^31, so values from there on saturate. A NaN fails the
  // comparison too and becomes 0.
  if (!(v < 2147483647.0f)) return v != v ? 0 : 0x7FFFFFFF;
  if (v < -2147483648.0f) return static_cast<int32_t>(0x80000000u);
  return static_cast<int32_t>(v);
}

}  // namespace

void sensor_getVForPowerByRange(sensor* s, double watts, float g, int32_t* q31a, int32_t* q31b, int16_t* a,
                                int16_t* b, int16_t* c, int16_t* d) {
  const float* table = nullptr;
  float z1 = 0.0f, z2 = 0.0f;
  const bool quiggle = s->type == SENSOR_QUIGGLE;
  if (s->type == SENSOR_PELLIN) {
    // The voltage table is taken from entry 1 in either mode; only the zero temperature terms
    // depend on whether the channel measures in peak mode.
    table = &s->tables.pellin[1].segmented[0][0][0];
    const int mode = (s->channel != nullptr && s->channel->measMode.load() == PEAK_MODE) ? 1 : 0;
    z1 = static_cast<float>(s->tables.pellin[mode].zeroTc[0]);
    z2 = static_cast<float>(s->tables.pellin[mode].zeroTc[1]);
  } else if (quiggle) {
    table = &s->tables.quiggle.table1[0][0];
    z1 = z2 = static_cast<float>(s->tables.quiggle.zeroTcCorrection);
  } else {
    meas_debugPrint("sensor_getVForPowerByRange()- ERROR, neither Pellin nor Quiggle\n");
    // The outputs are left untouched for other sensor types, so a caller should preset them.
    return;
  }
  const float f1 = static_cast<float>(sensor_reverseV2P_Pellin(s, table, RANGE_LOWER, watts));
  // A Quiggle sensor has a single table, so both ranges share one code and differ only by their
  // zeros.
  const float f2 = quiggle ? f1 : static_cast<float>(sensor_reverseV2P_Pellin(s, table, RANGE_UPPER, watts));
  // The low-gain values are the high-gain ones divided by g. With zeros of 0, f1 = 2^24 and g =
  // 32, va is 2^29 and gives code 4096, while vb is 2^24 and gives 128.
  float va = 32.0f * f1;
  float vb = 32.0f * f1 / g;
  float vc = 32.0f * f2;
  float vd = 32.0f * f2 / g;
  if (q31a != nullptr) *q31a = asQ31(vb);
  if (q31b != nullptr) *q31b = asQ31(vd);
  // The zeros are Q31 words: a negative one (every good peak zero) reads as such, not 2^32 more.
  auto zero = [s](int k) { return static_cast<float>(static_cast<int32_t>(s->peakZero[k])); };
  // The temperature term is a low-gain quantity, so the high-gain paths take it multiplied by g.
  // peakZero holds the measured zeros in the order A, B, C, D.
  va = zero(0) + va + z1 * g;
  vb = zero(1) + vb + z1;
  vc = zero(2) + vc + z2 * g;
  vd = zero(3) + vd + z2;
  if (a != nullptr) *a = peakCode(va);
  if (b != nullptr) *b = peakCode(vb);
  if (c != nullptr) *c = peakCode(vc);
  if (d != nullptr) *d = peakCode(vd);
}

// The peak path's overload level: the sensor's own overload level (its EEPROM's, in 1/256 dBm)
// as the low-gain code of the upper range, the code the held peak of an over-range input
// reaches. The trigger level is no measure of the sensor's range: held against it, every
// upper-range reading above the trigger level would count as overload.
void sensor_peakTriggerLevel(sensor* s, int16_t* out) {
  if (s->channel == nullptr) return;
  const float g = s->channel->measPath != nullptr ? s->channel->measPath->gainRatio : 31.13f;
  // Converts 1/256 dBm to watts: a level of 5120 is 20 dBm, or 0.1 W.
  const double watts = std::pow(10.0, (s->misc.overloadLevel / 256.0 - 30.0) / 10.0);
  // Preset with the caller's value, so a method that returns without writing leaves the level
  // unchanged.
  int16_t d = *out;
  auto* method = s->getVForPowerByRange != nullptr ? s->getVForPowerByRange : sensor_getVForPowerByRange;
  method(s, watts, g, nullptr, nullptr, nullptr, nullptr, nullptr, &d);
  *out = d;
}

// ---------------------------------------------------------------- temperature compensation

void sensor_generateTCTable(sensor* s, uint16_t temperature, uint16_t first, uint16_t last) {
  // Recalculates only rows first to last, inclusive, and never goes past the 32 rows of the table.
  SensorTcTable& tc = s->tc;
  for (unsigned i = first; i <= last && i < 32; ++i) {
    const int64_t acc = horner(tc.coefficients[i], temperature);
    tc.table[i] = static_cast<uint16_t>(round32(static_cast<int32_t>(static_cast<uint32_t>(acc)), 9));
  }
}

void sensor_generateZeroTCTable(sensor* s, uint16_t temperature) {
  SensorTcTable& tc = s->tc;
  for (int i = 0; i < tc.zeroCount && i < 2; ++i)
    tc.zeroTable[i] = static_cast<int32_t>(static_cast<uint32_t>(horner(tc.zeroCoefficients[i], temperature)));
}

// Takes over the latest temperature code when the sensor has a control; otherwise the previous one
// is used again. Format 4 has its own compensation and skips both tables here. A polynomial count
// outside 1 to 32 leaves the gain table as it was, but the zero table is still renewed.
void sensor_updateTC(sensor* s) {
  if (s->control != nullptr) s->tcTemperature = s->control->temperatureCode;
  if (s->eepromFormat == 4) {
    V2P_updatePellinTC(s);
    return;
  }
  const SensorTcTable& tc = s->tc;
  if (tc.totalPolynomials > 0 && tc.totalPolynomials <= 32)
    s->generateTCTable(s, s->tcTemperature, 0, static_cast<uint16_t>(tc.totalPolynomials - 1));
  s->generateZeroTCTable(s, s->tcTemperature);
}

// Table rows stand for successive powers of two. The highest set bit of the power selects the row,
// the bits below it interpolate towards the next row, and powers outside the descriptor's span get
// its first or last row.
Nox_Int64 sensor_tcCorrection(sensor* s, const Nox_Int64* power) {
  const SensorTcTable& tc = s->tc;
  const SensorTcDescriptor& d = tc.descriptors[s->tcUpperSelected && tc.tableCount > 1 ? 1 : 0];
  const int64_t value = nox_int64ToS64(*power);
  int h = -1;
  if (value >= 0) {
    const uint32_t high = static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32);
    const uint32_t low = static_cast<uint32_t>(value);
    h = high != 0 ? findHighestBit(high, 8) + 32 : findHighestBit(low, 16);
  }
  int b = h - 15;
  if (b < 0) b = 0;
  if (b > 31) b = 31;
  const int lastRow = d.firstRow + d.rows - 1;
  // A descriptor without rows, or one reaching past the table, yields a correction of 0.
  if (d.rows == 0 || lastRow >= 32) return nox_int64FromS64(0);
  if (value < 0 || b <= d.firstBit) return nox_int64FromS64(tc.table[d.firstRow]);
  if (b >= d.firstBit + d.rows - 1) return nox_int64FromS64(tc.table[lastRow]);
  // With firstBit 10 and firstRow 4, b = 12 selects row 6 and interpolates between rows 6 and 7.
  const int index = b - d.firstBit + d.firstRow;
  const int hm = h > 46 ? 46 : h;
  // Removes the leading bit, leaving the position within the octave. For h = 20 the mask keeps
  // bits 0 to 19, matching the width b + 15 = 20 passed below.
  const Nox_Int64 fraction = nox_int64FromU64(static_cast<uint64_t>(value) & (0x3FFFFFFFFFFFull >> (46 - hm)));
  return linear_interpolation(&fraction, tc.table[index], tc.table[index + 1], static_cast<uint8_t>(b + 15), 0);
}
