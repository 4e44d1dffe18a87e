// Overflow-safe arithmetic. The integer routines compute on native integers with overflow
// checks; the float routines compare against precomputed limits and then check the result,
// so that a rounding at the edge of the range can never leave an infinity behind.
#include "framework/numeric/safemath.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "framework/happenings.h"

namespace {

using S64 = std::int64_t;
using U64 = std::uint64_t;

// ---- integers ----------------------------------------------------------------------------

template <typename T>
struct IntTable;

template <>
struct IntTable<std::int32_t> {
  // Index of the last entry in kPow10; scaleInt and pow10Int compare exponents with it before they
  // index the table.
  static constexpr int kMaxExp = 9;
  static constexpr std::int32_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                              100000, 1000000, 10000000, 100000000, 1000000000};
};

template <>
struct IntTable<std::int64_t> {
  static constexpr int kMaxExp = 18;
  static constexpr std::int64_t kPow10[19] = {1LL,
                                              10LL,
                                              100LL,
                                              1000LL,
                                              10000LL,
                                              100000LL,
                                              1000000LL,
                                              10000000LL,
                                              100000000LL,
                                              1000000000LL,
                                              10000000000LL,
                                              100000000000LL,
                                              1000000000000LL,
                                              10000000000000LL,
                                              100000000000000LL,
                                              1000000000000000LL,
                                              10000000000000000LL,
                                              100000000000000000LL,
                                              1000000000000000000LL};
};

template <typename T>
constexpr T kMax = std::numeric_limits<T>::max();
template <typename T>
constexpr T kMin = std::numeric_limits<T>::min();

// Widens to 64 bits before negating, so the most negative value has a magnitude too: -2147483648
// gives 2147483648, which std::int32_t cannot hold.
template <typename T>
U64 mag(T v) {
  return v < 0 ? U64{0} - static_cast<U64>(static_cast<S64>(v)) : static_cast<U64>(v);
}

// A sum can overflow only when both operands have the same sign, so the sign of b alone names the
// side to saturate on.
template <typename T>
std::int16_t addInt(T* out, T a, T b) {
  T r;
  if (__builtin_add_overflow(a, b, &r)) {
    *out = b < 0 ? kMin<T> : kMax<T>;
    return hap_argOutOfRange;
  }
  *out = r;
  return hap_OK;
}

// A difference can overflow only when the signs differ, so a negative b means the result is too
// large and a positive b that it is too small.
template <typename T>
std::int16_t subInt(T* out, T a, T b) {
  T r;
  if (__builtin_sub_overflow(a, b, &r)) {
    *out = b < 0 ? kMax<T> : kMin<T>;
    return hap_argOutOfRange;
  }
  *out = r;
  return hap_OK;
}

// Saturates only when the exact product lies outside the type (1073741824 * -2 does not).
template <typename T>
std::int16_t mulInt(T* out, T a, T b) {
  T r;
  if (__builtin_mul_overflow(a, b, &r)) {
    *out = (a < 0) != (b < 0) ? kMin<T> : kMax<T>;
    return hap_argOutOfRange;
  }
  *out = r;
  return hap_OK;
}

// a / b rounded half away from zero, for b not 0 and not (kMin / -1).
template <typename T>
T divRound(T a, T b) {
  const T q = a / b;
  const U64 r = mag(static_cast<T>(a % b));
  const U64 d = mag(b);
  // Tests whether the dropped part is at least half of b: 7 / 2 has q 3, r 1 and d 2 and gives 4;
  // -7 / 2 gives -4. The direction comes from the operands because q may be 0 and carry no sign,
  // as in -1 / 2, which gives -1. A nonzero remainder needs |b| of at least 2, so q has room for
  // the extra step.
  if (r != 0 && r >= d - r) return (a < 0) != (b < 0) ? q - 1 : q + 1;
  return q;
}

template <typename T>
std::int16_t divInt(T* out, T a, T b) {
  if (b == 0) {
    *out = a;
    return hap_SCUMDivByZero;
  }
  if (a == 0) {
    *out = 0;
    return hap_OK;
  }
  // The exact quotient is one above the largest value and the native division would overflow, so
  // this pair must be caught before divRound.
  if (a == kMin<T> && b == -1) {
    *out = kMax<T>;
    return hap_argOutOfRange;
  }
  *out = divRound(a, b);
  return hap_OK;
}

template <typename T>
std::int16_t scaleInt(T* out, T a, int e) {
  using Table = IntTable<T>;
  // Zero stays 0 under any power of ten, so it has to leave before the branch that saturates for a
  // large e.
  if (e == 0 || a == 0) {
    *out = e == 0 ? a : 0;
    return hap_OK;
  }
  if (e > 0) {
    // a is not 0 here, and even 1 times the first power past the table lies outside the type, so
    // the result is known without multiplying.
    if (e > Table::kMaxExp) {
      *out = a < 0 ? kMin<T> : kMax<T>;
      return hap_argOutOfRange;
    }
    return mulInt(out, a, Table::kPow10[e]);
  }
  const int m = -e;
  // In 64 bits, 6e18 with e = -19 is 0.6 and gives 1, while 4e18 gives 0. No 32-bit magnitude
  // reaches its limit of 5000000000, so there the result is 0.
  if (m > Table::kMaxExp) {
    // One decade past the table a magnitude of half of 10^m or more still rounds to 1.
    const U64 half = 5 * static_cast<U64>(Table::kPow10[Table::kMaxExp]);
    *out = (m == Table::kMaxExp + 1 && mag(a) >= half) ? (a < 0 ? -1 : 1) : 0;
    return hap_OK;
  }
  *out = divRound(a, Table::kPow10[m]);
  return hap_OK;
}

template <typename T>
std::int16_t pow10Int(T* out, int e) {
  using Table = IntTable<T>;
  if (e < 0) {
    *out = 0;
    return hap_argOutOfRange;
  }
  if (e > Table::kMaxExp) {
    *out = kMax<T>;
    return hap_argOutOfRange;
  }
  *out = Table::kPow10[e];
  return hap_OK;
}

// I64 forms over the two-word pair.
template <typename Op>
std::int16_t onI64(Nox_Int64* out, const Nox_Int64* a, const Nox_Int64* b, Op op) {
  // The result goes to a local and out is written last, after both operands have been read, so out
  // may be the same pair as a or b. The saturated value is stored even when op reports a failure.
  S64 r = 0;
  const std::int16_t rc = op(&r, nox_int64ToS64(*a), nox_int64ToS64(*b));
  *out = nox_int64FromS64(r);
  return rc;
}

// ---- floats ------------------------------------------------------------------------------

template <typename T>
struct FloatTable;

template <>
struct FloatTable<float> {
  static constexpr int kRange = 38;
  static constexpr int kLimitMaxExp = 38;
  static constexpr float kPow10[39] = {
      1e0f,  1e1f,  1e2f,  1e3f,  1e4f,  1e5f,  1e6f,  1e7f,  1e8f,  1e9f,  1e10f, 1e11f, 1e12f,
      1e13f, 1e14f, 1e15f, 1e16f, 1e17f, 1e18f, 1e19f, 1e20f, 1e21f, 1e22f, 1e23f, 1e24f, 1e25f,
      1e26f, 1e27f, 1e28f, 1e29f, 1e30f, 1e31f, 1e32f, 1e33f, 1e34f, 1e35f, 1e36f, 1e37f, 1e38f};
  static float pow10(int e) { return kPow10[e]; }
};

template <>
struct FloatTable<double> {
  static constexpr int kRange = 308;
  // scaleFloat takes its limits from kScaleLimits up to this exponent and divides kBig by the
  // power for larger ones.
  static constexpr int kLimitMaxExp = 19;
  static constexpr double kLow[32] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23,
                                      1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31};
  static constexpr double kHigh[10] = {1e0,   1e32,  1e64,  1e96,  1e128,
                                       1e160, 1e192, 1e224, 1e256, 1e288};
  // Splits the exponent by 32: 10^100 is kLow[4] * kHigh[3], that is 1e4 * 1e96. e must lie in
  // 0..kRange; the callers check that, not this function.
  static double pow10(int e) { return e < 32 ? kLow[e] : kLow[e % 32] * kHigh[e / 32]; }
};

template <typename T>
constexpr T kBig = std::numeric_limits<T>::max();
template <typename T>
constexpr T kTiny = std::numeric_limits<T>::min();  // smallest normal value

// Largest multiplicand that 10^e does not push past the largest finite value.
template <typename T>
struct ScaleLimits {
  T v[FloatTable<T>::kLimitMaxExp + 1];
  constexpr ScaleLimits() : v() {
    double p = 1.0;
    for (int e = 0; e <= FloatTable<T>::kLimitMaxExp; ++e) {
      // The division runs in double for both types. For float the cast may round the limit upward,
      // and finish then catches a product that comes out infinite.
      v[e] = static_cast<T>(static_cast<double>(kBig<T>) / p);
      p *= 10.0;
    }
  }
};
template <typename T>
constexpr ScaleLimits<T> kScaleLimits{};

template <typename T>
std::int16_t saturate(T* out, bool negative) {
  *out = negative ? -kBig<T> : kBig<T>;
  return hap_argOutOfRange;
}

// A finite computation that still came out infinite saturates instead.
template <typename T>
std::int16_t finish(T* out, T r, std::int16_t rc) {
  // Only infinities are replaced; a NaN is stored as it is, with the caller's rc.
  if (std::isinf(r)) return saturate(out, r < 0);
  *out = r;
  return rc;
}

template <typename T>
std::int16_t addFloat(T* out, T a, T b) {
  if (b == 0) {
    *out = a;
    return hap_OK;
  }
  if (a == 0) {
    *out = b;
    return hap_OK;
  }
  // b is moved to the other side of the comparison so that the test itself cannot overflow.
  // Operands of opposite sign cannot overflow and pass both tests.
  if (a < 0 && b < 0 && a < -kBig<T> - b) return saturate(out, true);
  if (b > 0 && a >= 0 && a > kBig<T> - b) return saturate(out, false);
  return finish(out, static_cast<T>(a + b), hap_OK);
}

template <typename T>
std::int16_t subFloat(T* out, T a, T b) {
  if (b == 0) {
    *out = a;
    return hap_OK;
  }
  // Here only operands of different sign can overflow, and b + kBig stays finite because b is
  // negative.
  if (b < 0 && a >= 0 && a > b + kBig<T>) return saturate(out, false);
  if (b > 0 && a < 0 && a < b - kBig<T>) return saturate(out, true);
  return finish(out, static_cast<T>(a - b), hap_OK);
}

template <typename T>
std::int16_t divFloat(T* out, T a, T b);

template <typename T>
std::int16_t mulFloat(T* out, T a, T b) {
  if (a == 0 || b == 0) {
    *out = 0;
    return hap_OK;
  }
  // mulFloat and divFloat call each other for small b, but only once: the reciprocal has a
  // magnitude of at least 1, so the other function takes its direct path. A product formed this
  // way also gets divFloat's flush of tiny results to 0.
  if (b > -1 && b < 1) {
    const T inv = static_cast<T>(1) / b;
    if (std::isfinite(inv)) return divFloat(out, a, inv);
    *out = static_cast<T>(a * b);  // |b| < 1 cannot overflow
    return hap_OK;
  }
  const T M = kBig<T>;
  bool over;
  bool negative;
  // |b| is at least 1 here, so M / b is finite and a can be checked before multiplying. Each bound
  // has the sign of a: with a and b both negative, M / b is the lowest a whose product still fits.
  if (b < 0) {
    negative = a >= 0;
    over = a < 0 ? a < M / b : a > -M / b;
  } else {
    negative = a < 0;
    over = a < 0 ? a < -M / b : a > M / b;
  }
  if (over) return saturate(out, negative);
  return finish(out, static_cast<T>(a * b), hap_OK);
}

template <typename T>
std::int16_t divFloat(T* out, T a, T b) {
  if (b == 0) {
    *out = a;
    return hap_SCUMDivByZero;
  }
  if (a == 0) {
    *out = 0;
    return hap_OK;
  }
  if (b > -1 && b < 1) {
    const T inv = static_cast<T>(1) / b;
    // In double, b = 1e-310 has an infinite reciprocal, yet 1e-5 / b is about 1e305 and fits, so
    // such a b must not be treated as an overflow by itself.
    if (std::isfinite(inv)) return mulFloat(out, a, inv);
    // b is too small for a finite reciprocal: check the quotient directly.
    if (std::fabs(a) > kBig<T> * std::fabs(b)) return saturate(out, (a < 0) != (b < 0));
  }
  // A quotient below the smallest normal value becomes +0.0 even when it is negative, so no
  // subnormal is stored here.
  const T q = static_cast<T>(a / b);
  *out = std::fabs(q) < kTiny<T> ? static_cast<T>(0) : q;
  return hap_OK;
}

template <typename T>
std::int16_t pow10Float(T* out, int e) {
  if (e < 0) {
    *out = 0;
    return hap_argOutOfRange;
  }
  // This check must come before the lookup, as pow10 would index past its tables for a larger e.
  if (e > FloatTable<T>::kRange) {
    *out = kBig<T>;
    return hap_argOutOfRange;
  }
  *out = FloatTable<T>::pow10(e);
  return hap_OK;
}

template <typename T>
std::int16_t scaleFloat(T* out, T a, int e) {
  constexpr int R = FloatTable<T>::kRange;
  if (e == 0) {
    *out = a;
    return hap_OK;
  }
  if (a == 0) {
    *out = 0;
    return hap_OK;
  }
  // The power is applied in two steps because the tables end at R while the result may still fit:
  // in double, 1e-300 with e = 400 becomes 1e8 and then, with 10^92, 1e100. The first return code
  // can be ignored: if that step saturates, a is the largest finite value and the remaining e of
  // at least 1 saturates it again.
  if (e > R) {
    scaleFloat(&a, a, R);
    e -= R;
  }
  if (e > 0) {
    T p;
    if (pow10Float(&p, e) != hap_OK) return saturate(out, a < 0);
    const T limit = e <= FloatTable<T>::kLimitMaxExp ? kScaleLimits<T>.v[e] : kBig<T> / p;
    if (a > limit) return saturate(out, false);
    if (a < -limit) return saturate(out, true);
    return finish(out, static_cast<T>(a * p), hap_OK);
  }
  // The same split downward: in single precision, 1e5 with e = -40 becomes 1e-33 and then 1e-35.
  // If the first step already flushes a to 0, the second leaves it at 0.
  if (e < -R) {
    scaleFloat(&a, a, -R);
    e += R;
  }
  if (-e > R) {
    *out = 0;
    return hap_OK;
  }
  const T q = static_cast<T>(a / FloatTable<T>::pow10(-e));
  *out = std::fabs(q) < kTiny<T> ? static_cast<T>(0) : q;
  return hap_OK;
}

}  // namespace

std::int16_t scum_safeAddI32(std::int32_t* out, std::int32_t a, std::int32_t b) {
  return addInt(out, a, b);
}
std::int16_t scum_safeSubI32(std::int32_t* out, std::int32_t a, std::int32_t b) {
  return subInt(out, a, b);
}
std::int16_t scum_safeMulI32(std::int32_t* out, std::int32_t a, std::int32_t b) {
  return mulInt(out, a, b);
}
std::int16_t scum_safeDivI32(std::int32_t* out, std::int32_t a, std::int32_t b) {
  return divInt(out, a, b);
}
std::int16_t scum_safeScaleI32(std::int32_t* out, std::int32_t a, std::int16_t e) {
  return scaleInt(out, a, e);
}

std::int16_t scum_safeAddI64(Nox_Int64* out, const Nox_Int64* a, const Nox_Int64* b) {
  return onI64(out, a, b, addInt<S64>);
}
std::int16_t scum_safeSubI64(Nox_Int64* out, const Nox_Int64* a, const Nox_Int64* b) {
  return onI64(out, a, b, subInt<S64>);
}
std::int16_t scum_safeMulI64(Nox_Int64* out, const Nox_Int64* a, const Nox_Int64* b) {
  return onI64(out, a, b, mulInt<S64>);
}
std::int16_t scum_safeDivI64(Nox_Int64* out, const Nox_Int64* a, const Nox_Int64* b) {
  return onI64(out, a, b, divInt<S64>);
}
std::int16_t scum_safeScaleI64(Nox_Int64* out, const Nox_Int64* a, std::int16_t e) {
  S64 r = 0;
  const std::int16_t rc = scaleInt<S64>(&r, nox_int64ToS64(*a), e);
  *out = nox_int64FromS64(r);
  return rc;
}

std::int16_t scum_safeAddF32(float* out, float a, float b) { return addFloat(out, a, b); }
std::int16_t scum_safeSubF32(float* out, float a, float b) { return subFloat(out, a, b); }
std::int16_t scum_safeMulF32(float* out, float a, float b) { return mulFloat(out, a, b); }
std::int16_t scum_safeDivF32(float* out, float a, float b) { return divFloat(out, a, b); }
std::int16_t scum_safeScaleF32(float* out, float a, std::int16_t e) {
  return scaleFloat(out, a, e);
}

std::int16_t scum_safeAddF64(double* out, double a, double b) { return addFloat(out, a, b); }
std::int16_t scum_safeSubF64(double* out, double a, double b) { return subFloat(out, a, b); }
std::int16_t scum_safeMulF64(double* out, double a, double b) { return mulFloat(out, a, b); }
std::int16_t scum_safeDivF64(double* out, double a, double b) { return divFloat(out, a, b); }
std::int16_t scum_safeScaleF64(double* out, double a, std::int16_t e) {
  return scaleFloat(out, a, e);
}

std::int16_t scum_pow10I32(std::int32_t* out, std::int16_t e) { return pow10Int(out, e); }
std::int16_t scum_pow10I64(Nox_Int64* out, std::int16_t e) {
  S64 r = 0;
  const std::int16_t rc = pow10Int(&r, e);
  *out = nox_int64FromS64(r);
  return rc;
}
std::int16_t scum_pow10F32(float* out, std::int16_t e) { return pow10Float(out, e); }
std::int16_t scum_pow10F64(double* out, std::int16_t e) { return pow10Float(out, e); }

std::int16_t scum_safeLog10F64(double* out, double x) {
  // Written as a negated test so that a NaN, which fails the comparison, is refused along with
  // zero and negative values.
  if (!(x > 0)) {
    *out = x;
    return hap_argOutOfRange;
  }
  *out = std::log10(x);
  return hap_OK;
}

std::int16_t scum_safePow10F64(double* out, double x) {
  // The negated test refuses a NaN too. The bound keeps the result finite, as 10^308 is below the
  // largest double, about 1.8e308.
  if (!(std::fabs(x) <= 308.0)) {
    *out = x;
    return hap_argOutOfRange;
  }
  *out = std::exp(x * 2.302585092994046);
  return hap_OK;
}

std::int16_t scum_safeSqrtF64(double* out, double x) {
  // -0.0 compares equal to 0, so it passes and std::sqrt returns -0.0; a NaN is refused.
  if (!(x >= 0)) {
    *out = x;
    return hap_argOutOfRange;
  }
  *out = std::sqrt(x);
  return hap_OK;
}
