// Decimal and floating-point conversions.
#include "framework/numeric/decimal.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "framework/happenings.h"

namespace {

using U64 = std::uint64_t;
using S64 = std::int64_t;

constexpr U64 kU64Max = std::numeric_limits<U64>::max();
constexpr U64 kS64MaxMag = U64{1} << 63;  // magnitude of the most negative value
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// Saturates instead of letting the narrowing wrap: a plain cast of 40000 to 16 bits would turn a
// huge number into a tiny one.
constexpr std::int16_t clampExponent(long e) {
  return static_cast<std::int16_t>(e < -32768 ? -32768 : (e > 32767 ? 32767 : e));
}

void setZero(Nox_Bcd* out) {
  std::memset(out, 0, sizeof *out);
  // With this exponent the count of digits before the point, exponent + kBcdDigits, is 0, so the
  // integer conversions read no whole digit and return 0.
  out->exponent = -kBcdDigits;
}

// Writes the digits of v (0 < v < 10^16) from the first position; exponent adds to the
// power of ten that the digits stand for.
void setDigits(Nox_Bcd* out, U64 v, long exponent, bool negative) {
  char text[24];
  const auto res = std::to_chars(text, text + sizeof text, v);
  const int n = static_cast<int>(res.ptr - text);
  std::memset(out, 0, sizeof *out);
  // The bound v < 10^16 keeps n within the digit array; nothing here checks it, so callers must
  // round first. Positions after n stay 0 from the memset.
  for (int i = 0; i < n; ++i) out->digits[i] = static_cast<std::uint8_t>(text[i] - '0');
  out->sign = negative ? 1 : 0;
  // The digits read as a fraction 0.d1d2... times 10^(exponent + kBcdDigits). For v = 125 and
  // exponent 0, n is 3 and the stored exponent 3 - kBcdDigits, which puts three digits before the
  // point again.
  out->exponent = clampExponent(exponent + n - kBcdDigits);
}

// The saturation records of the 64-bit conversions.
void setUnsignedSaturation(Nox_Bcd* out) { setDigits(out, 1844674407370955ull, 4, false); }

// Exact up to n = 19; 10^20 no longer fits in 64 bits and the product would wrap. uint64tobcd
// needs at most n = 4.
U64 pow10u(int n) {
  U64 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// Rounded magnitude of a BCD number; *saturated is set when it exceeds 2^64 - 1.
U64 bcdMagnitude(const Nox_Bcd* bcd, bool* saturated) {
  *saturated = false;
  const long k = static_cast<long>(bcd->exponent) + kBcdDigits;  // digits before the point
  // Here the value is below 0.1 and rounds to 0. k = 0 must go on, since 0.5 to 0.9... still
  // rounds up to 1.
  if (k < 0) return 0;
  const int whole = k < kBcdDigits ? static_cast<int>(k) : kBcdDigits;
  U64 acc = 0;
  for (int i = 0; i < whole; ++i) acc = acc * 10 + (bcd->digits[i] % 10);
  if (k < kBcdDigits) {
    // digits[k] is the first digit after the point and alone decides the rounding. Digits 1 2 5
    // with k = 2 mean 12.5: acc is 12, the 5 raises it to 13.
    if (bcd->digits[k] >= 5) ++acc;
    return acc;
  }
  // Appends the zeros that the exponent implies. Testing acc ends the loop at once for a zero
  // number with a large exponent; any other number soon leaves through the overflow test, so a
  // huge k costs few steps.
  for (long i = kBcdDigits; i < k && acc != 0; ++i) {
    if (acc > kU64Max / 10) {
      *saturated = true;
      return kU64Max;
    }
    acc *= 10;
  }
  return acc;
}

// Signed value of a BCD number; *saturated is set when it lies outside the signed range.
S64 bcdSigned(const Nox_Bcd* bcd, bool* saturated) {
  const U64 m = bcdMagnitude(bcd, saturated);
  if (bcd->sign != 0) {
    // The negative side reaches one further than the positive: magnitude 2^63 is the valid minimum
    // here, but is already too large for the positive branch below.
    if (*saturated || m > kS64MaxMag) {
      *saturated = true;
      return std::numeric_limits<S64>::min();
    }
    // Subtracting while unsigned handles m = 2^63, whose signed negation would overflow.
    return static_cast<S64>(U64{0} - m);
  }
  if (*saturated || m >= kS64MaxMag) {
    *saturated = true;
    return std::numeric_limits<S64>::max();
  }
  return static_cast<S64>(m);
}

// Rounds v to 'bits' significant bits, ties away from zero, and returns it as a double.
double roundToBits(U64 v, int bits) {
  // __builtin_clzll is undefined for 0, so zero has to leave first.
  if (v == 0) return 0.0;
  const int width = 64 - __builtin_clzll(v);
  if (width <= bits) return static_cast<double>(v);
  const int drop = width - bits;
  U64 q = v >> drop;
  const U64 rest = v & ((U64{1} << drop) - 1);
  // Example with bits = 53 and v = 2^53 + 1: drop is 1, q is 2^52 and rest is 1, exactly half, so
  // q goes up and the result is 2^53 + 2. A plain cast in the usual ties-to-even mode would give
  // 2^53.
  if (rest >= (U64{1} << (drop - 1))) ++q;  // q may reach 2^bits: still exact
  return std::ldexp(static_cast<double>(q), drop);
}

U64 roundMagnitude(double m) {
  if (!(m >= 0.5)) return 0;  // also not a number
  // Converting a double outside the integer's range is undefined, so the limit is tested before
  // the cast. Rounding cannot reach 2^64 afterwards, because doubles of that size are already
  // whole numbers.
  if (m >= kTwo64) return kU64Max;
  return static_cast<U64>(std::round(m));
}

S64 roundSigned(double x) {
  // Not a number fails both range comparisons below and would reach the cast, so it is caught
  // first.
  if (std::isnan(x)) return 0;
  const double r = std::round(x);
  if (r >= kTwo63) return std::numeric_limits<S64>::max();
  if (r <= -kTwo63) return std::numeric_limits<S64>::min();
  return static_cast<S64>(r);
}

// getPower10 splits an exponent into n % 32 and n / 32 and needs just one multiplication or
// division of table entries, which keeps the rounding error small.
const double kPow10Low[32] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31};
const double kPow10High[10] = {1e0,   1e32,  1e64,  1e96,  1e128,
                               1e160, 1e192, 1e224, 1e256, 1e288};
const double kPow10Neg[32] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                              1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                              1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22, 1e-23,
                              1e-24, 1e-25, 1e-26, 1e-27, 1e-28, 1e-29, 1e-30, 1e-31};

}  // namespace

// Stores up to kBcdDigits digits and derives the exponent from the place of the point. "-12.5E3"
// stores 1 2 5 with integerDigits 2 and written 3, so five digits stand before the point: -12500.
// Parsing stops at the first character it does not know, and the number read so far is kept.
void atobcd(const char* text, Nox_Bcd* out) {
  setZero(out);
  if (text == nullptr) return;
  bool negative = false;
  bool integerPart = true;
  bool significant = false;  // a non-zero digit of the integer part was seen
  int stored = 0;
  long integerDigits = 0;
  long written = 0;
  const char* p = text;
  for (; *p != '\0'; ++p) {
    const char c = *p;
    if (c == '+' || c == ' ') continue;
    if (c == '-') {
      negative = true;
    } else if (c == '.') {
      integerPart = false;
    } else if (c >= '0' && c <= '9') {
      // Leading zeros of the integer part take no place and do not count. Zeros after the point
      // are stored: "0.05" becomes digits 0 5 with integerDigits 0.
      if (integerPart && c == '0' && !significant) continue;
      if (integerPart) {
        significant = true;
        ++integerDigits;
      }
      // Digits beyond the array are cut off without rounding, but integerDigits has still counted
      // those before the point, so the magnitude stays right.
      if (stored < kBcdDigits) out->digits[stored++] = static_cast<std::uint8_t>(c - '0');
    } else {
      break;
    }
  }
  if (*p == 'E' || *p == 'e') {
    bool expNegative = false;
    for (++p; *p != '\0'; ++p) {
      const char c = *p;
      if (c == '+' || c == ' ') continue;
      if (c == '-') {
        expNegative = true;
      } else if (c >= '0' && c <= '9') {
        // Stops growing below ten million, so a long exponent text cannot overflow; clampExponent
        // then brings the sum into 16 bits.
        if (written < 1000000) written = written * 10 + (c - '0');
      } else {
        break;
      }
    }
    if (expNegative) written = -written;
  }
  bool allZero = true;
  for (int i = 0; i < kBcdDigits; ++i) allZero = allZero && out->digits[i] == 0;
  if (allZero) return;  // the zero record
  out->sign = negative ? 1 : 0;
  out->exponent = clampExponent(-kBcdDigits + integerDigits + written);
}

std::int32_t bcdtol(const Nox_Bcd* bcd) {
  bool saturated = false;
  const U64 m = bcdMagnitude(bcd, &saturated);
  if (bcd->sign != 0) {
    // Using >= also catches 2^31 itself, whose correct result is the minimum and which the cast
    // and negation below could not handle.
    if (saturated || m >= (U64{1} << 31)) return std::numeric_limits<std::int32_t>::min();
    return -static_cast<std::int32_t>(m);
  }
  if (saturated || m > 2147483647u) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(m);
}

// Works on the magnitude: the sign is ignored, so -5 gives 5, and saturation is not reported to
// the caller.
Nox_Int64 bcdtouint64(const Nox_Bcd* bcd) {
  bool saturated = false;
  return nox_int64FromU64(bcdMagnitude(bcd, &saturated));
}

Nox_Int64 bcdtoint64(const Nox_Bcd* bcd) {
  bool saturated = false;
  return nox_int64FromS64(bcdSigned(bcd, &saturated));
}

double bcdtod(const Nox_Bcd* bcd) {
  int n = 0;  // significant digits, up to the last non-zero one
  for (int i = 0; i < kBcdDigits; ++i)
    if (bcd->digits[i] != 0) n = i + 1;
  if (n == 0) return 0.0;
  const long k = static_cast<long>(bcd->exponent) + kBcdDigits;
  // n <= k means there is no fractional digit, and k <= 17 keeps the value far inside the signed
  // 64-bit range. int64tod then rounds to 53 bits with ties away from zero.
  if (n <= k && k <= 17) {
    const Nox_Int64 v = bcdtoint64(bcd);
    return int64tod(&v);
  }
  // The n digits as an integer times 10^(k - n), converted with one correct rounding.
  char text[48];
  char* t = text;
  if (bcd->sign != 0) *t++ = '-';
  for (int i = 0; i < n; ++i) *t++ = static_cast<char>('0' + bcd->digits[i] % 10);
  *t++ = 'e';
  t = std::to_chars(t, text + sizeof text, k - n).ptr;
  double v = 0.0;
  const auto res = std::from_chars(text, t, v);
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars reports overflow and underflow with the same code and leaves v unchanged. The
    // decimal position tells them apart: with k <= 0 the magnitude is below 1, so it was an
    // underflow.
    if (k <= 0) return 0.0;
    const double m = std::numeric_limits<double>::max();
    return bcd->sign != 0 ? -m : m;
  }
  return v;
}

int cvt_BCD2Float64(Nox_Bcd* bcd, double* out, std::int16_t adjust) {
  const long e = static_cast<long>(bcd->exponent) + adjust;
  // The caller's record is changed, and keeps the shifted exponent even when 1 is returned; *out
  // is not written in that case.
  bcd->exponent = clampExponent(e);
  if (e < -322 || e > 292) return 1;
  *out = bcdtod(bcd);
  return 0;
}

int dtobcd(double x, Nox_Bcd* out) {
  if (std::isnan(x)) {
    setZero(out);
    return 1;
  }
  if (std::isinf(x)) {
    // Infinity becomes the first sixteen digits of the largest finite double,
    // 1.797693134862315E308, with its sign, and is reported by the return value 1.
    setDigits(out, 1797693134862315ull, 293, x < 0);
    return 1;
  }
  if (x == 0.0) {
    setZero(out);
    return 0;
  }
  // Sixteen significant digits of the exact binary value, rounded once, halves away from zero.
  // (Scaling by a power of ten in double first leaves the last digit off by one for about a
  // fifth of all values.) Seventeen correctly rounded digits decide the rounding unless the
  // seventeenth is a 5, which may itself have been rounded: then the exact expansion decides.
  const double m = std::fabs(x);
  char text[800];
  // Precision 16 fixes the layout: leading digit at 0, point at 1, and the seventeenth digit at
  // index 17. The indexes below rely on it. A double has at most 767 significant digits, so the
  // longer form with 780 decimals is exact.
  auto res = std::to_chars(text, text + sizeof text, m, std::chars_format::scientific, 16);
  if (text[17] == '5')
    res = std::to_chars(text, text + sizeof text, m, std::chars_format::scientific, 780);
  *res.ptr = '\0';  // to_chars does not terminate; the buffer has room
  long exponent = std::strtol(std::strchr(text, 'e') + 1, nullptr, 10);  // of the leading digit
  U64 digits = static_cast<U64>(text[0] - '0');
  for (int i = 2; i < 17; ++i) digits = digits * 10 + static_cast<U64>(text[i] - '0');
  if (text[17] >= '5') ++digits;
  // Sixteen nines rounded up give 10^16, a seventeenth digit that setDigits has no room for. It
  // becomes 10^15 with the exponent raised by one, the same value.
  if (digits == 10000000000000000ull) {
    digits /= 10;
    ++exponent;
  }
  // exponent belongs to the leading digit, while setDigits wants the power of the last one,
  // fifteen places lower.
  setDigits(out, digits, exponent - 15, x < 0);
  return 0;
}

int cvt_Float642BCD(double x, Nox_Bcd* out) { return dtobcd(x, out); }

void ultobcd(std::uint32_t v, Nox_Bcd* out) {
  if (v == 0) {
    setZero(out);
    return;
  }
  setDigits(out, v, 0, false);
}

void ltobcd(std::int32_t v, Nox_Bcd* out) {
  const std::uint32_t m =
      v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  ultobcd(m, out);
  // Set last, because ultobcd writes a complete positive record. The magnitude is formed unsigned,
  // so the most negative value works too.
  if (v < 0) out->sign = 1;
}

void uint64tobcd(Nox_Int64* v, Nox_Bcd* out) {
  U64 m = nox_int64ToU64(*v);
  if (m == 0) {
    setZero(out);
    return;
  }
  int drop = 0;
  if (m >= 10000000000000000ull) {  // seventeen digits or more: round half up to sixteen
    drop = 1;
    while (m / pow10u(drop) >= 10000000000000000ull) ++drop;
    const U64 half = 5 * pow10u(drop - 1);
    // m + half would wrap here. The substitute record is also the correctly rounded result: in
    // this range drop is 4, and 18446744073709551615 rounds to 1844674407370955 times 10^4.
    if (m > kU64Max - half) {
      setUnsignedSaturation(out);
      return;
    }
    m = (m + half) / pow10u(drop);
    // 99999999999999995 has drop 1 and rounds to 10^16, one digit too many; it continues as 10^15
    // with drop 2.
    if (m == 10000000000000000ull) {
      m /= 10;
      ++drop;
    }
  }
  setDigits(out, m, drop, false);
}

void int64tobcd(Nox_Int64* v, Nox_Bcd* out) {
  const U64 raw = nox_int64ToU64(*v);
  const bool negative = (raw & kS64MaxMag) != 0;
  Nox_Int64 m = nox_int64FromU64(negative ? U64{0} - raw : raw);
  uint64tobcd(&m, out);
  if (negative) out->sign = 1;
}

// Part 0 is the leading record; part p takes the p-th group of kBcdDigits from the extra digits.
// Places past the end read as 0, and a negative part or an all-zero group gives the zero record.
Nox_Bcd* ebcdtobcd(Nox_Bcd* out, const Nox_ExtBcd* in, int part) {
  if (part == 0) {
    *out = in->bcd;
    return out;
  }
  setZero(out);
  if (part < 0) return out;
  const int count = in->extra != nullptr ? in->extraCount : 0;
  bool allZero = true;
  for (int i = 0; i < kBcdDigits; ++i) {
    const long at = static_cast<long>(part - 1) * kBcdDigits + i;
    const std::uint8_t d = at < count ? in->extra[at] % 10 : 0;
    out->digits[i] = d;
    allZero = allZero && d == 0;
  }
  if (allZero) return out;
  // Leading zeros do not change the place of the last digit: the general exponent holds.
  out->sign = in->bcd.sign;
  out->exponent = clampExponent(static_cast<long>(in->bcd.exponent) - kBcdDigits * part);
  return out;
}

std::int16_t ebcdtouint64(Nox_Int64* out, const Nox_ExtBcd* in) {
  const bool negative = in->bcd.sign != 0;
  bool saturated = false;
  U64 v = bcdMagnitude(&in->bcd, &saturated);
  if (!saturated && in->extra != nullptr && in->extraCount > 0) {
    Nox_Bcd rest;
    // Only the first extra group is added. If the point lies within the leading digits, that
    // record does the rounding and the rest counts as 0; otherwise the leading record is whole and
    // the rest rounds. So no value is rounded twice.
    ebcdtobcd(&rest, in, 1);
    bool restSaturated = false;
    const U64 r = bcdMagnitude(&rest, &restSaturated);
    saturated = restSaturated || v > kU64Max - r;
    if (!saturated) v += r;
  }
  if (saturated) {
    *out = nox_int64FromU64(negative ? 0 : kU64Max);
    return hap_argOutOfRange;
  }
  // The test follows the rounding: -0.4 becomes 0 and is accepted, -0.5 becomes magnitude 1 and is
  // out of range.
  if (negative && v != 0) {
    *out = nox_int64FromU64(0);
    return hap_argOutOfRange;
  }
  *out = nox_int64FromU64(v);
  return hap_OK;
}

std::int16_t ebcdtoint64(Nox_Int64* out, const Nox_ExtBcd* in) {
  const bool negative = in->bcd.sign != 0;
  bool saturated = false;
  S64 v = bcdSigned(&in->bcd, &saturated);
  if (!saturated && in->extra != nullptr && in->extraCount > 0) {
    Nox_Bcd rest;
    ebcdtobcd(&rest, in, 1);
    bool restSaturated = false;
    const S64 r = bcdSigned(&rest, &restSaturated);
    S64 sum = 0;
    // Both parts carry the same sign, so an overflow lies on the side of in->bcd.sign, which picks
    // the extreme below.
    saturated = restSaturated || __builtin_add_overflow(v, r, &sum);
    if (!saturated) v = sum;
  }
  if (saturated) {
    *out = nox_int64FromS64(negative ? std::numeric_limits<S64>::min()
                                     : std::numeric_limits<S64>::max());
    return hap_argOutOfRange;
  }
  *out = nox_int64FromS64(v);
  return hap_OK;
}

double uint64tod(const Nox_Int64* v) { return roundToBits(nox_int64ToU64(*v), 53); }

double int64tod(const Nox_Int64* v) {
  const U64 raw = nox_int64ToU64(*v);
  if ((raw & kS64MaxMag) == 0) return roundToBits(raw, 53);
  // Rounds the magnitude and then negates, so ties move away from zero on both sides.
  return -roundToBits(U64{0} - raw, 53);
}

float uint64tof(const Nox_Int64* v) {
  return static_cast<float>(roundToBits(nox_int64ToU64(*v), 24));  // exact in single
}

float int64tof(const Nox_Int64* v) {
  const U64 raw = nox_int64ToU64(*v);
  if ((raw & kS64MaxMag) == 0) return static_cast<float>(roundToBits(raw, 24));
  return -static_cast<float>(roundToBits(U64{0} - raw, 24));
}

// Takes the absolute value, so -3.0 gives 3; not a number gives 0 and anything from 2^64 up the
// maximum.
Nox_Int64 dtouint64(double x) { return nox_int64FromU64(roundMagnitude(std::fabs(x))); }
Nox_Int64 dtoint64(double x) { return nox_int64FromS64(roundSigned(x)); }
Nox_Int64 ftouint64(float x) { return dtouint64(static_cast<double>(x)); }
Nox_Int64 ftoint64(float x) { return dtoint64(static_cast<double>(x)); }

double getPower10(int n) {
  if (n >= 0) {
    if (n < 32) return kPow10Low[n];
    if (n / 32 >= 10) return std::numeric_limits<double>::infinity();
    return kPow10Low[n % 32] * kPow10High[n / 32];
  }
  // The cap avoids negating the smallest int, which would overflow. It changes no result, since
  // everything from 10^-320 down returns 0.
  const int m = n < -100000 ? 100000 : -n;
  if (m < 32) return kPow10Neg[m];
  if (m / 32 >= 10) return 0.0;
  return kPow10Neg[m % 32] / kPow10High[m / 32];
}

int MSDpwr10(double x) {
  double y = std::fabs(x);
  if (!(y > 0.0) || std::isinf(y)) return 0;
  int offset = 0;
  if (y < 1e-290) {  // keep the table powers normal
    y *= 1e300;
    offset = -300;
  }
  // log10 may round across a whole number near a power of ten, so this is only an estimate; the
  // two loops move it until 10^est <= y < 10^(est + 1).
  int est = static_cast<int>(std::floor(std::log10(y)));
  while (getPower10(est) > y) --est;
  while (getPower10(est + 1) <= y) ++est;
  return est + offset;
}

int nox_fpclassify(double x) {
  U64 bits;
  std::memcpy(&bits, &x, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const unsigned exponent = static_cast<unsigned>(bits >> 52) & 0x7FFu;
  const U64 mantissa = bits & ((U64{1} << 52) - 1);
  if (exponent == 0) {
    if (mantissa == 0) return negative ? nox_fpNegZero : nox_fpPosZero;
    return negative ? nox_fpNegSubnormal : nox_fpPosSubnormal;
  }
  if (exponent == 0x7FFu) {
    if (mantissa == 0) return negative ? nox_fpNegInf : nox_fpPosInf;
    return (mantissa >> 51) != 0 ? nox_fpQuietNaN : nox_fpSignallingNaN;
  }
  // Finite doubles count as special from this magnitude on: 1e100 is classified as infinity, and a
  // narrow positive band around 9.91e37 as a quiet NaN. nox_isnan and nox_isinf therefore differ
  // from the std functions.
  if (std::fabs(x) >= 9.9e37) {
    if (x >= 9.9099e37 && x <= 9.9101e37) return nox_fpQuietNaN;
    return negative ? nox_fpNegInf : nox_fpPosInf;
  }
  return negative ? nox_fpNegNormal : nox_fpPosNormal;
}

int nox_isnan(double x) {
  const int c = nox_fpclassify(x);
  return c == nox_fpSignallingNaN || c == nox_fpQuietNaN ? 1 : 0;
}

int nox_isinf(double x) {
  const int c = nox_fpclassify(x);
  return c == nox_fpPosInf || c == nox_fpNegInf ? 1 : 0;
}

// The caller's buffer size is not checked; it needs up to d + 9 characters with the terminator, 41
// at most.
int cvt_Float642String(double x, char* out, int sigDigits, int expDigits, int resExp, int maxSig) {
  if (out == nullptr) return 1;
  out[0] = '\0';
  if (!std::isfinite(x)) return 1;
  // At least two digits guarantee a point in the printed text, which the fixed offset text[2 + i]
  // depends on.
  const int d = sigDigits < 2 ? 2 : (sigDigits > 32 ? 32 : sigDigits);
  const int xd = expDigits < 1 ? 1 : (expDigits > 4 ? 4 : expDigits);

  // The d digits as printed (one correct rounding of the double); digits dropped below the
  // resolution or beyond maxSig are then rounded off half up on that text.
  char text[64];
  std::snprintf(text, sizeof text, "%+1.*E", d - 1, x);
  char digits[40];
  digits[0] = text[1];
  for (int i = 1; i < d; ++i) digits[i] = text[2 + i];
  const char* ePos = std::strchr(text, 'E');
  long e = ePos != nullptr ? std::strtol(ePos + 1, nullptr, 10) : 0;
  bool negative = text[0] == '-';

  // Counts the digits from 10^e down to 10^resExp. For 123.456 and resExp -1, e is 2 and keep is
  // 4; the next digit, 5, rounds 1234 up to 1235.
  long keep = e - resExp + 1;
  if (keep > maxSig) keep = maxSig;
  if (keep > d) keep = d;
  bool zero = keep < 0;
  if (!zero && keep < d && digits[keep] >= '5') {
    long i = keep - 1;
    for (; i >= 0; --i) {
      if (digits[i] != '9') {
        ++digits[i];
        break;
      }
      digits[i] = '0';
    }
    if (i < 0) {  // the carry passed the leading digit
      digits[0] = '1';
      for (int j = 1; j < d; ++j) digits[j] = '0';
      ++e;
      // With keep = 0 the leading digit lies one place below the resolution: 0.07 at resExp -1
      // rounds up to a single 1 with exponent -1.
      if (keep == 0) keep = 1;
    }
  }
  if (keep < 1) zero = true;
  if (zero) {
    keep = 0;
    e = 0;
  }
  bool allZero = true;
  for (long i = 0; i < keep; ++i) allZero = allZero && digits[i] == '0';
  if (allZero) negative = false;  // zero is written "+0.0..."

  char* o = out;
  *o++ = negative ? '-' : '+';
  *o++ = keep > 0 ? digits[0] : '0';
  *o++ = '.';
  // Dropped places are filled with zeros, so the mantissa has d digits whatever the resolution.
  for (int i = 1; i < d; ++i) *o++ = i < keep ? digits[i] : '0';
  *o++ = 'E';
  std::snprintf(o, 6, "%+.*ld", xd, e);  // sign, at most 4 digits, NUL
  return 0;
}
