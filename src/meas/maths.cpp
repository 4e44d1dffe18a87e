/*
 * Does the integer and floating-point arithmetic of the measurement chain. log_lookup finds the
 * top bit of a count, uses the next nine bits as a table index and hands the rest to
 * linear_interpolation. The resampler shares one template per stage between float and double;
 * pchip and pchip32 set the array sizes under the lock, and the slope step reads those same
 * members.
 */
#include "src/meas/maths.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/debug.h"

namespace {

// The extra entry at i = 512, where log10(1) is 0, lets log_lookup read T[index + 1] at index 511.
struct LogTable {
  uint32_t t[513];
  LogTable() {
    for (int i = 0; i <= 512; ++i)
      t[i] = static_cast<uint32_t>(std::floor(100000.0 * std::log10(2.0 / (1.0 + i / 512.0))));
  }
};

const LogTable& logTable() {
  static const LogTable table;
  return table;
}

// 10*log10(2), stored with exactly these digits.
constexpr double kThreeDb = 3.01029995664;

template <typename T>
int sign3(T v) {
  return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

}  // namespace

// Each step that leaves something after the shift is added and the value replaced: 0x500 with step
// 16 takes 8, then 2, and gives 10.
int8_t findHighestBit(uint32_t value, uint8_t step) {
  if (value == 0) return -1;
  int result = 0;
  unsigned s = step;
  while (s != 0) {
    // Shifting a 32-bit value by 32 or more is undefined, so such steps count as empty.
    const uint32_t shifted = s >= 32 ? 0 : value >> s;
    if (shifted != 0) {
      result += static_cast<int>(s);
      value = shifted;
    }
    s /= 2;
  }
  return static_cast<int8_t>(result);
}

// Needs n of at least 1. The last bit shifted out decides the rounding, so no half is added that
// could overflow: -5 with n = 1 gives -3 + 1 = -2.
int32_t round32(int32_t value, uint8_t n) {
  const int32_t intermediate = value >> (n - 1);
  return (intermediate >> 1) + (intermediate & 1);
}

Nox_Int64 round64(Nox_Int64 value, uint8_t n) {
  right64(&value, n - 1);
  const bool lowBit = (value.lo & 1u) != 0;
  right64(&value, 1);
  if (lowBit) {
    const Nox_Int64 one = ltoint64(1);
    add64(&value, &one);
  }
  return value;
}

uint32_t conv64to32(const Nox_Int64* value) { return value->lo; }

Nox_Int64 linear_interpolation(const Nox_Int64* fraction, uint32_t y0, uint32_t y1,
                               uint8_t fractionShift, uint8_t outShift) {
  Nox_Int64 result = ultoint64(y0);
  left64(&result, outShift);
  // The unsigned difference wraps and reads back as negative: from 100 to 60 is -40, so a quarter
  // of the way gives 90.
  const int32_t diff = static_cast<int32_t>(y1 - y0);
  // Wrapping two's-complement product, as the 64-bit multiply of the chain gives it.
  const uint64_t product = nox_int64ToU64(*fraction) * static_cast<uint64_t>(static_cast<int64_t>(diff));
  Nox_Int64 step = nox_int64FromU64(product);
  right64(&step, fractionShift);
  add64(&result, &step);
  return result;
}

const uint32_t* log_lookup_tablePtr() { return logTable().t; }

double log_lookup(const Nox_Int64* value, float reference) {
  const uint32_t* T = logTable().t;
  const int h = value->hi != 0 ? findHighestBit(value->hi, 8) + 32 : findHighestBit(value->lo, 16);
  // s moves both masks down to just below the value's own top bit, and counts the factors of two
  // to take off the result. For 5, h is 2 and s is 44.
  const int8_t s = static_cast<int8_t>(46 - h);
  Nox_Int64 indexMask = nox_int64FromU64(0x3FE000000000ull);   // bits 37 .. 45
  right64(&indexMask, s);
  Nox_Int64 fractionMask = nox_int64FromU64(0x1FFFFFFFFFull);  // bits 0 .. 36
  right64(&fractionMask, s);
  uint32_t index;
  if (h >= 9) {
    Nox_Int64 masked = *value;
    and64(&masked, &indexMask);
    right64(&masked, h - 9);
    index = masked.lo;
  } else {
    // Fewer than nine bits lie below the top one, so they are moved up to fill the index: 5 is 4 *
    // 1.25, and its low bits 01 become 128, a quarter of 512.
    index = ((value->lo & 0xFFFFu) & (indexMask.lo & 0xFFFFu)) << (9 - h);
  }
  index &= 511u;
  Nox_Int64 fraction = *value;
  and64(&fraction, &fractionMask);
  const Nox_Int64 y = linear_interpolation(&fraction, T[index], T[index + 1],
                                           static_cast<uint8_t>(h - 9), 0);
  if (y.hi != 0) meas_debugPrint("log_lookup: scaled_3dBm from table is greater than 2^32\n");
  // The table holds 10000 steps per dB. For 2^46, s is 0 and T[0] is 30102, giving reference -
  // 3.0102.
  return static_cast<double>(reference) - s * kThreeDb -
         static_cast<double>(nox_int64ToS64(y)) / 10000.0;
}

double cvtWattsToDbm(double watts) {
  if (watts == 0.0) watts = 1e-30;
  if (watts < 0.0) watts = -watts;
  return 10.0 * std::log10(watts) + 30.0;
}

double cvtDbmToWatts(double dbm) { return std::pow(10.0, (dbm - 30.0) / 10.0); }

double traceYScaleDiv(int unit, double upper, double lower) {
  constexpr double kDivisions = 10.0;
  if (unit == 0) return (upper - lower) / kDivisions;
  // From 1 W down to 0.001 W is 30 dB, so 3 dB per division, returned as about 0.002 W.
  return cvtDbmToWatts((cvtWattsToDbm(upper) - cvtWattsToDbm(lower)) / kDivisions);
}

uint32_t nearestPowerOfTwo(int32_t n) {
  int64_t p = 1;
  int64_t q = 0;
  // After the first pass q is half of p, so p + q is the midpoint to the next power: 6 stays at 4,
  // 7 goes to 8.
  while (static_cast<int64_t>(n) - p > q) {
    q = p;
    p *= 2;
  }
  return static_cast<uint32_t>(p);
}

// ---- PCHIP ----

PCHIP pchip;

PCHIP::PCHIP() : lock_(semMCreate(0)) {}

namespace {

// The slope step, shared by both precisions.
template <typename F>
bool slopes(int32_t workLength, int32_t capacity, const F* x, int32_t n, const F* delta, F* d,
            int32_t* scratch) {
  // Two points have one secant and no delta[2] for the end formula, so the curve is a straight
  // line.
  if (n == 2) {
    d[1] = d[2] = delta[1];
    return true;
  }
  // d and the scratch list hold point-capacity entries: a longer curve would write past them.
  if (n >= capacity) {
    meas_debugPrint("pchipslopes d size exceeded STOPPING\n");
    return false;
  }
  F* h = new F[workLength];
  for (int32_t j = 1; j <= n - 1; ++j) h[j] = x[j + 1] - x[j];
  // Only points whose two secants share a sign get a slope; peaks, valleys and flat parts keep the
  // 0 set below, so the curve does not overshoot there.
  int32_t count = 0;
  for (int32_t j = 1; j <= n - 2; ++j)
    if (sign3(delta[j]) * sign3(delta[j + 1]) > 0) scratch[count++] = j;
  for (int32_t j = 1; j <= n; ++j) d[j] = 0;
  for (int32_t c = 0; c < count; ++c) {
    const int32_t j = scratch[c];
    const F hs = h[j] + h[j + 1];
    const F w1 = (h[j] + hs) / (3 * hs);
    const F w2 = (h[j + 1] + hs) / (3 * hs);
    const F a = std::abs(delta[j]);
    const F b = std::abs(delta[j + 1]);
    const F dmax = a > b ? a : b;
    const F dmin = a < b ? a : b;
    // With equal spacing and secants 1 and 3, both weights are 0.5 and the slope is 1 / (0.5 / 3 +
    // 0.5) = 1.5; the ratios carry the sign.
    d[j + 1] = dmin / (w1 * (delta[j] / dmax) + w2 * (delta[j + 1] / dmax));
  }
  // An end slope that runs against its own secant becomes 0; where the two secants differ in sign
  // it is held to three times the first. With unit spacing, secants 1 and -5 give 4, cut to 3.
  auto endSlope = [](F h1, F h2, F del1, F del2) {
    F e = ((2 * h1 + h2) * del1 - h1 * del2) / (h1 + h2);
    if (sign3(e) != sign3(del1))
      e = 0;
    else if (sign3(del1) != sign3(del2) && std::abs(e) > std::abs(3 * del1))
      e = 3 * del1;
    return e;
  };
  d[1] = endSlope(h[1], h[2], delta[1], delta[2]);
  d[n] = endSlope(h[n - 1], h[n - 2], delta[n - 1], delta[n - 2]);
  delete[] h;
  return true;
}

template <typename F>
void resample(PCHIP* self, int32_t workLength, int32_t capacity, const F* x, const F* y, int32_t n,
              const F* u, int32_t m, F* v, bool (*slopeStep)(PCHIP*, const F*, const F*, int32_t,
                                                            const F*, int32_t, F*, int32_t*)) {
  F* h = new F[workLength];
  F* delta = new F[workLength];
  F* c = new F[workLength];
  F* b = new F[workLength];
  // k serves twice: as the slope step's scratch list, then as the interval number of each output
  // point.
  int32_t* k = new int32_t[capacity];
  F* s = new F[capacity];
  F* d = new F[capacity];
  for (int32_t j = 1; j <= n - 1; ++j) {
    h[j] = x[j + 1] - x[j];
    delta[j] = (y[j + 1] - y[j]) / h[j];
  }
  if (slopeStep(self, x, y, n, delta, m, d, k) && m < capacity) {
    // j only moves forward, which is why u must ascend. Points outside x use the first or last
    // interval's cubic.
    int32_t j = 1;
    for (int32_t i = 1; i <= m; ++i) {
      while (j < n - 1 && x[j + 1] <= u[i]) ++j;
      k[i] = j;
      s[i] = u[i] - x[j];
    }
    for (j = 1; j <= n - 1; ++j) {
      c[j] = (3 * delta[j] - 2 * d[j] - d[j + 1]) / h[j];
      b[j] = (d[j] - 2 * delta[j] + d[j + 1]) / (h[j] * h[j]);
    }
    for (int32_t i = 1; i <= m; ++i) {
      const int32_t jj = k[i];
      const F t = s[i];
      v[i] = y[jj] + t * (d[jj] + t * (c[jj] + t * b[jj]));
    }
  }
  delete[] h;
  delete[] delta;
  delete[] c;
  delete[] b;
  delete[] k;
  delete[] s;
  delete[] d;
}

}  // namespace

void PCHIP::pchipslopes(const double* x, const double*, int32_t n, const double* delta, int32_t,
                        double* d, int32_t* scratch) {
  if (!slopes(workLength_, pointCapacity_, x, n, delta, d, scratch)) {
    // The lock goes back before the assertion handler runs: if that does not return, pchip's own
    // release is not reached and later callers would wait forever.
    semGive(lock_);
    handle_assert_error("0", __FILE__, __LINE__);
  }
}

void PCHIP::pchipslopes32(const float* x, const float*, int32_t n, const float* delta, int32_t,
                          float* d, int32_t* scratch) {
  if (!slopes(workLength_, pointCapacity_, x, n, delta, d, scratch)) {
    semGive(lock_);
    handle_assert_error("0", __FILE__, __LINE__);
  }
}

void PCHIP::pchip(const double* x, const double* y, int32_t n, const double* u, int32_t m,
                  double* v) {
  semTake(lock_, WAIT_FOREVER);
  // The sizes are members shared by all callers, so they are set only with the lock held.
  workLength_ = n + 30;
  pointCapacity_ = m + 30;
  resample<double>(this, workLength_, pointCapacity_, x, y, n, u, m, v,
                   [](PCHIP* p, const double* xx, const double* yy, int32_t nn, const double* dl,
                      int32_t mm, double* dd, int32_t* sc) {
                     p->pchipslopes(xx, yy, nn, dl, mm, dd, sc);
                     return true;
                   });
  semGive(lock_);
}

void PCHIP::pchip32(const float* x, const float* y, int32_t n, const float* u, int32_t m,
                    float* v) {
  semTake(lock_, WAIT_FOREVER);
  workLength_ = n + 30;
  // Fixed here, so n and m may reach 2999, whereas pchip takes curves of up to m + 29 points.
  pointCapacity_ = 3000;
  resample<float>(this, workLength_, pointCapacity_, x, y, n, u, m, v,
                  [](PCHIP* p, const float* xx, const float* yy, int32_t nn, const float* dl,
                     int32_t mm, float* dd, int32_t* sc) {
                    p->pchipslopes32(xx, yy, nn, dl, mm, dd, sc);
                    return true;
                  });
  semGive(lock_);
}
