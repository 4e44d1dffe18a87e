// Casts between value types. Values are moved in and out with memcpy of exactly their size.
#include "framework/numeric/casts.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "framework/happenings.h"
#include "framework/numeric/decimal.h"
#include "framework/numeric/math64.h"
#include "framework/numeric/safemath.h"

namespace {

using S64 = std::int64_t;

// Converts numbers between integer, floating-point and BCD types through untyped pointers, all
// casts sharing one signature. An integer with exponent e stands for the integer times 10^-e,
// while floating-point and BCD values carry their own scale, so the exponent on their side is
// ignored. Integer casts go through toI32, toI64, fromI32 or fromI64, which scale by the exponent
// difference and then clamp where the target is narrower. The result is stored even when the
// return code reports a range error. Input is read completely before output is written, so the two
// may overlap, and memcpy removes any alignment demand.
template <typename T>
T load(const void* in) {
  T v;
  std::memcpy(&v, in, sizeof v);
  return v;
}

template <typename T>
void put(void* out, T v) {
  std::memcpy(out, &v, sizeof v);
}

// Exponent sums and differences are formed in long and then limited to 16 bits. Without this,
// 32767 - (-1) would wrap to -32768 and turn scaling up into scaling down.
std::int16_t clamp16(long v) {
  return static_cast<std::int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// The power of ten that takes the input integer to the output exponent: 1234 with exponent 2 is
// 12.34, and for output exponent 3 the shift is 1, giving 12340.
std::int16_t shift(std::int16_t inExp, std::int16_t outExp) {
  return clamp16(static_cast<long>(outExp) - inExp);
}

// Range limits of a target type, held as S64 so that putClamped compares in one signed type. The
// type's maximum must fit in S64; that of an unsigned 64-bit type would turn into -1.
template <typename T>
constexpr S64 kLo = std::numeric_limits<T>::min();
template <typename T>
constexpr S64 kHi = static_cast<S64>(std::numeric_limits<T>::max());

// Stores v clamped to the range of Dst.
template <typename Dst>
std::int16_t putClamped(void* out, S64 v, std::int16_t rc) {
  // For an 8-bit unsigned target, -5 stores 0 and 300 stores 255, both with hap_argOutOfRange. The
  // caller's rc is returned only when nothing was clamped.
  if (v < kLo<Dst>) {
    put<Dst>(out, static_cast<Dst>(kLo<Dst>));
    return hap_argOutOfRange;
  }
  if (v > kHi<Dst>) {
    put<Dst>(out, static_cast<Dst>(kHi<Dst>));
    return hap_argOutOfRange;
  }
  put<Dst>(out, static_cast<Dst>(v));
  return rc;
}

// Integer to I32 or I64, scaled by the exponent difference.
template <typename Src>
std::int16_t toI32(void* out, const void* in, std::int16_t inExp, std::int16_t outExp) {
  // The source types used with this template all fit in 32 signed bits. U32 does not, and takes
  // the 64-bit route in scum_castU32ToI32.
  const std::int32_t v = static_cast<std::int32_t>(load<Src>(in));
  const std::int16_t d = shift(inExp, outExp);
  if (d == 0) {
    put(out, v);
    return hap_OK;
  }
  std::int32_t r = 0;
  // The scaling code is the only report of a result that did not fit, because no clamp follows as
  // it does in fromI32.
  const std::int16_t rc = scum_safeScaleI32(&r, v, d);
  put(out, r);
  return rc;
}

// Scales a plain 64-bit integer by way of the Nox_Int64 record that the scaling function works on.
// The casts to and from I64 share this step.
std::int16_t scaledI64(S64* r, S64 v, std::int16_t inExp, std::int16_t outExp) {
  const std::int16_t d = shift(inExp, outExp);
  if (d == 0) {
    *r = v;
    return hap_OK;
  }
  const Nox_Int64 a = nox_int64FromS64(v);
  Nox_Int64 s{};
  const std::int16_t rc = scum_safeScaleI64(&s, &a, d);
  *r = nox_int64ToS64(s);
  return rc;
}

template <typename Src>
std::int16_t toI64(void* out, const void* in, std::int16_t inExp, std::int16_t outExp) {
  S64 r = 0;
  const std::int16_t rc = scaledI64(&r, static_cast<S64>(load<Src>(in)), inExp, outExp);
  // The output is written as a Nox_Int64 record, not as a plain 64-bit integer.
  put(out, nox_int64FromS64(r));
  return rc;
}

// I32 to a narrower type: scale in 32 bits (a saturated value is caught by the clamp).
template <typename Dst>
std::int16_t fromI32(void* out, const void* in, std::int16_t inExp, std::int16_t outExp) {
  std::int32_t r = 0;
  scum_safeScaleI32(&r, load<std::int32_t>(in), shift(inExp, outExp));
  return putClamped<Dst>(out, r, hap_OK);
}

template <typename Dst>
std::int16_t fromI64(void* out, const void* in, std::int16_t inExp, std::int16_t outExp) {
  S64 r = 0;
  // The scaling code is dropped: the targets have at most 32 bits, so a result saturated at 64
  // bits is outside their range and putClamped reports it.
  scaledI64(&r, nox_int64ToS64(load<Nox_Int64>(in)), inExp, outExp);
  return putClamped<Dst>(out, r, hap_OK);
}

// F64 to an integer type of at most 32 bits: round half away from zero, then clamp. A value
// within half a unit outside the range stores the bound without an error.
template <typename Dst>
std::int16_t fromF64(void* out, const void* in, std::int16_t outExp) {
  double v = 0;
  // Only the output exponent matters, since the double already holds the true value: 12.34 with
  // exponent 2 becomes 1234.
  scum_safeScaleF64(&v, load<double>(in), outExp);
  // NaN compares false with both limits below, so without this test it would reach the integer
  // cast, whose result is then undefined.
  if (std::isnan(v)) {
    put<Dst>(out, 0);
    return hap_argOutOfRange;
  }
  const double r = std::round(v);
  // The comparison uses the rounded value: for an 8-bit unsigned target 255.4 gives 255 and
  // hap_OK, while 255.5 rounds to 256 and gives 255 with an error. Limits of up to 32 bits are
  // exact in double; those of I64 are not, hence the separate floatToI64.
  if (r < static_cast<double>(kLo<Dst>)) {
    put<Dst>(out, static_cast<Dst>(kLo<Dst>));
    return hap_argOutOfRange;
  }
  if (r > static_cast<double>(kHi<Dst>)) {
    put<Dst>(out, static_cast<Dst>(kHi<Dst>));
    return hap_argOutOfRange;
  }
  put<Dst>(out, static_cast<Dst>(r));
  return hap_OK;
}

// Float to I64: the bounds +-2^63 themselves saturate without an error.
std::int16_t floatToI64(void* out, double v, bool isNan) {
  // This is 2^63, exact in double. The largest I64, 2^63 - 1, is not representable and would round
  // up to it, so the upper limit is tested with >= before the conversion.
  const double bound = 9223372036854775808.0;
  if (isNan) {
    put(out, nox_int64FromS64(0));
    return hap_argOutOfRange;
  }
  if (v <= -bound) {
    put(out, nox_int64FromS64(std::numeric_limits<S64>::min()));
    return v == -bound ? hap_OK : hap_argOutOfRange;
  }
  if (v >= bound) {
    put(out, nox_int64FromS64(std::numeric_limits<S64>::max()));
    return v == bound ? hap_OK : hap_argOutOfRange;
  }
  put(out, dtoint64(v));
  return hap_OK;
}

// Integer to F64, then scaled by 10^-inExp.
std::int16_t intToF64(void* out, double v, std::int16_t inExp) {
  if (inExp == 0) {
    put(out, v);
    return hap_OK;
  }
  double r = 0;
  // The negation is done in long because -(-32768) does not fit in 16 bits; it is clamped to
  // 32767.
  const std::int16_t rc = scum_safeScaleF64(&r, v, clamp16(-static_cast<long>(inExp)));
  put(out, r);
  return rc;
}

// The integer is already a float on arrival, so low digits may be lost before scaling: float holds
// every whole number only up to 2^24 = 16777216.
std::int16_t intToF32(void* out, float v, std::int16_t inExp) {
  if (inExp == 0) {
    put(out, v);
    return hap_OK;
  }
  float r = 0;
  const std::int16_t rc = scum_safeScaleF32(&r, v, clamp16(-static_cast<long>(inExp)));
  put(out, r);
  return rc;
}

// For sources of up to 32 bits, which double represents exactly. I64 can exceed the 53 significant
// bits and is converted by int64tod in its own cast.
template <typename Src>
std::int16_t smallToF64(void* out, const void* in, std::int16_t inExp) {
  return intToF64(out, static_cast<double>(load<Src>(in)), inExp);
}

// Looks at the digits alone; sign and exponent play no part.
bool isZeroRecord(const Nox_Bcd& b) {
  for (int i = 0; i < kBcdDigits; ++i)
    if (b.digits[i] != 0) return false;
  return true;
}

// Integer to BCD: the BCD exponent is lowered by the input exponent (zero stays canonical).
void lowerExponent(Nox_Bcd* b, std::int16_t inExp) {
  // Scaling a BCD value only moves its exponent, so no digit is lost: 1234 with input exponent 2
  // keeps its digits and gets an exponent lower by 2.
  if (!isZeroRecord(*b)) b->exponent = clamp16(static_cast<long>(b->exponent) - inExp);
}

}  // namespace

// ---- to and from I32 ----------------------------------------------------------------------

std::int16_t scum_castI8ToI32(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  return toI32<std::int8_t>(out, in, ie, oe);
}
std::int16_t scum_castI16ToI32(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  return toI32<std::int16_t>(out, in, ie, oe);
}
std::int16_t scum_castI32ToI32(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  return toI32<std::int32_t>(out, in, ie, oe);
}
std::int16_t scum_castU8ToI32(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  return toI32<std::uint8_t>(out, in, ie, oe);
}
std::int16_t scum_castU16ToI32(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  return toI32<std::uint16_t>(out, in, ie, oe);
}
std::int16_t scum_castI32ToI8(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  return fromI32<std::int8_t>(out, in, ie, oe);
}
std::int16_t scum_castI32ToI16(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  return fromI32<std::int16_t>(out, in, ie, oe);
}
std::int16_t scum_castI32ToU8(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  return fromI32<std::uint8_t>(out, in, ie, oe);
}
std::int16_t scum_castI32ToU16(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  return fromI32<std::uint16_t>(out, in, ie, oe);
}

std::int16_t scum_castI32ToU32(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  Nox_Int64 wide{};
  // Scaling in 64 bits keeps results between 2^31 and 2^32 - 1, which 32-bit scaling would
  // saturate: 300000000 shifted by 1 gives 3000000000, a valid U32.
  const std::int16_t rc = scum_castI32ToI64(&wide, in, ie, oe);
  const S64 v = nox_int64ToS64(wide);
  // A negative or too large result replaces the scaling code with hap_argOutOfRange.
  if (v < 0) {
    put<std::uint32_t>(out, 0);
    return hap_argOutOfRange;
  }
  if (v > 4294967295LL) {
    put<std::uint32_t>(out, 4294967295u);
    return hap_argOutOfRange;
  }
  put(out, static_cast<std::uint32_t>(v));
  return rc;
}

std::int16_t scum_castU32ToI32(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  // Widening first keeps values of 2^31 and above positive, and lets scaling bring them into
  // range: 4000000000 with shift -1 becomes 400000000.
  const Nox_Int64 wide = ultoint64(load<std::uint32_t>(in));
  return scum_castI64ToI32(out, &wide, ie, oe);
}

std::int16_t scum_castI64ToI32(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  return fromI64<std::int32_t>(out, in, ie, oe);
}
std::int16_t scum_castI32ToI64(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  return toI64<std::int32_t>(out, in, ie, oe);
}

std::int16_t scum_castF32ToI32(void* out, const void* in, std::int16_t, std::int16_t oe) {
  float v = 0;
  scum_safeScaleF32(&v, load<float>(in), oe);
  if (std::isnan(v)) {
    put<std::int32_t>(out, 0);
    return hap_argOutOfRange;
  }
  const double two31 = 2147483648.0;
  // Rounds half away from zero, in double, where 2^31 and all I32 values are exact.
  const double r = std::round(static_cast<double>(v));
  if (r <= -two31) {
    put<std::int32_t>(out, std::numeric_limits<std::int32_t>::min());
    return r == -two31 ? hap_OK : hap_argOutOfRange;
  }
  if (r >= two31) {
    put<std::int32_t>(out, std::numeric_limits<std::int32_t>::max());
    // The largest I32, 2147483647, has no float form and becomes 2^31 when converted to one. A
    // result of exactly 2^31 is therefore taken as that maximum and gives hap_OK, unlike in the
    // cast from F64.
    return r == two31 ? hap_OK : hap_argOutOfRange;
  }
  put(out, static_cast<std::int32_t>(r));
  return hap_OK;
}

std::int16_t scum_castI32ToF32(void* out, const void* in, std::int16_t ie, std::int16_t) {
  const Nox_Int64 wide = ltoint64(load<std::int32_t>(in));
  return intToF32(out, int64tof(&wide), ie);
}

std::int16_t scum_castF64ToI32(void* out, const void* in, std::int16_t, std::int16_t oe) {
  return fromF64<std::int32_t>(out, in, oe);
}
std::int16_t scum_castI32ToF64(void* out, const void* in, std::int16_t ie, std::int16_t) {
  return smallToF64<std::int32_t>(out, in, ie);
}

std::int16_t scum_castBcdToI32(void* out, const void* in, std::int16_t, std::int16_t oe) {
  Nox_Bcd b = load<Nox_Bcd>(in);
  // Adding the output exponent multiplies by 10^oe without touching the digits, so rounding
  // happens once, in the conversion below.
  b.exponent = clamp16(static_cast<long>(b.exponent) + oe);
  const bool negative = b.sign != 0;
  // The sign is set aside and the magnitude converted unsigned, because the negative range reaches
  // one further than the positive.
  b.sign = 0;
  const std::uint64_t m = nox_int64ToU64(bcdtouint64(&b));  // rounded, saturating magnitude
  const std::uint64_t two31 = std::uint64_t{1} << 31;
  if (negative) {
    // A magnitude of exactly 2^31 passes and becomes -2147483648.
    if (m > two31) {
      put<std::int32_t>(out, std::numeric_limits<std::int32_t>::min());
      return hap_argOutOfRange;
    }
    // Negated in 64 bits, since +2^31 does not exist in 32 signed bits.
    put(out, static_cast<std::int32_t>(-static_cast<S64>(m)));
    return hap_OK;
  }
  // Here 2^31 itself is already too large, so the test is >= where the negative branch uses >.
  if (m >= two31) {
    put<std::int32_t>(out, std::numeric_limits<std::int32_t>::max());
    return hap_argOutOfRange;
  }
  put(out, static_cast<std::int32_t>(m));
  return hap_OK;
}

std::int16_t scum_castI32ToBcd(void* out, const void* in, std::int16_t ie, std::int16_t) {
  Nox_Bcd b;
  ltobcd(load<std::int32_t>(in), &b);
  // Starts from the unscaled integer; the input exponent is applied to the BCD exponent alone, so
  // nothing can overflow the digits.
  lowerExponent(&b, ie);
  put(out, b);
  return hap_OK;
}

// ---- to and from I64 ----------------------------------------------------------------------

std::int16_t scum_castI8ToI64(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  return toI64<std::int8_t>(out, in, ie, oe);
}
std::int16_t scum_castI16ToI64(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  return toI64<std::int16_t>(out, in, ie, oe);
}
std::int16_t scum_castU8ToI64(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  return toI64<std::uint8_t>(out, in, ie, oe);
}
std::int16_t scum_castU16ToI64(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  return toI64<std::uint16_t>(out, in, ie, oe);
}
std::int16_t scum_castU32ToI64(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  // S64 holds every U32 value, so the common template serves here without the detour needed for
  // I32.
  return toI64<std::uint32_t>(out, in, ie, oe);
}

std::int16_t scum_castI64ToI64(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  S64 r = 0;
  const std::int16_t rc = scaledI64(&r, nox_int64ToS64(load<Nox_Int64>(in)), ie, oe);
  put(out, nox_int64FromS64(r));
  return rc;
}

std::int16_t scum_castI64ToI8(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  return fromI64<std::int8_t>(out, in, ie, oe);
}
std::int16_t scum_castI64ToI16(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  return fromI64<std::int16_t>(out, in, ie, oe);
}
std::int16_t scum_castI64ToU8(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  return fromI64<std::uint8_t>(out, in, ie, oe);
}
std::int16_t scum_castI64ToU16(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  return fromI64<std::uint16_t>(out, in, ie, oe);
}
std::int16_t scum_castI64ToU32(void* out, const void* in, std::int16_t ie, std::int16_t oe) {
  // The clamp limit 4294967295 is held as S64, so negative input compares as negative and stores
  // 0.
  return fromI64<std::uint32_t>(out, in, ie, oe);
}

std::int16_t scum_castF32ToI64(void* out, const void* in, std::int16_t, std::int16_t oe) {
  float v = 0;
  scum_safeScaleF32(&v, load<float>(in), oe);
  // 2^63 is exact in single precision, so the bounds compare the same as in double.
  return floatToI64(out, static_cast<double>(v), std::isnan(v));
}

std::int16_t scum_castI64ToF32(void* out, const void* in, std::int16_t ie, std::int16_t) {
  const Nox_Int64 v = load<Nox_Int64>(in);
  return intToF32(out, int64tof(&v), ie);
}

std::int16_t scum_castF64ToI64(void* out, const void* in, std::int16_t, std::int16_t oe) {
  double v = 0;
  scum_safeScaleF64(&v, load<double>(in), oe);
  return floatToI64(out, v, std::isnan(v));
}

std::int16_t scum_castI64ToF64(void* out, const void* in, std::int16_t ie, std::int16_t) {
  const Nox_Int64 v = load<Nox_Int64>(in);
  return intToF64(out, int64tod(&v), ie);
}

std::int16_t scum_castBcdToI64(void* out, const void* in, std::int16_t, std::int16_t oe) {
  Nox_Bcd b = load<Nox_Bcd>(in);
  const long k = static_cast<long>(b.exponent) + oe;
  // Sixteen digits at k = 3 stay below 9 * 10^18 while the first digit is at most 8, and so fit
  // under the limit of about 9.22 * 10^18. With a first digit of 9 they can reach almost 10^19.
  if (k > 3 || (k == 3 && b.digits[0] == 9)) {
    // Sixteen digits times 10^k may not fit: convert the digits, then scale with saturation.
    b.exponent = 0;
    const Nox_Int64 digits = bcdtoint64(&b);
    Nox_Int64 r{};
    // k was computed in long and is limited only here, so the test above sees the true sum.
    const std::int16_t rc = scum_safeScaleI64(&r, &digits, clamp16(k));
    put(out, r);
    return rc;
  }
  b.exponent = clamp16(k);
  put(out, bcdtoint64(&b));
  return hap_OK;
}

std::int16_t scum_castI64ToBcd(void* out, const void* in, std::int16_t ie, std::int16_t) {
  Nox_Int64 v = load<Nox_Int64>(in);
  Nox_Bcd b;
  int64tobcd(&v, &b);
  lowerExponent(&b, ie);
  put(out, b);
  return hap_OK;
}

// ---- to and from F64 ----------------------------------------------------------------------

std::int16_t scum_castI8ToF64(void* out, const void* in, std::int16_t ie, std::int16_t) {
  return smallToF64<std::int8_t>(out, in, ie);
}
std::int16_t scum_castI16ToF64(void* out, const void* in, std::int16_t ie, std::int16_t) {
  return smallToF64<std::int16_t>(out, in, ie);
}
std::int16_t scum_castU8ToF64(void* out, const void* in, std::int16_t ie, std::int16_t) {
  return smallToF64<std::uint8_t>(out, in, ie);
}
std::int16_t scum_castU16ToF64(void* out, const void* in, std::int16_t ie, std::int16_t) {
  return smallToF64<std::uint16_t>(out, in, ie);
}
std::int16_t scum_castU32ToF64(void* out, const void* in, std::int16_t ie, std::int16_t) {
  return smallToF64<std::uint32_t>(out, in, ie);
}

std::int16_t scum_castF64ToI8(void* out, const void* in, std::int16_t, std::int16_t oe) {
  return fromF64<std::int8_t>(out, in, oe);
}
std::int16_t scum_castF64ToI16(void* out, const void* in, std::int16_t, std::int16_t oe) {
  return fromF64<std::int16_t>(out, in, oe);
}
std::int16_t scum_castF64ToU8(void* out, const void* in, std::int16_t, std::int16_t oe) {
  return fromF64<std::uint8_t>(out, in, oe);
}
std::int16_t scum_castF64ToU16(void* out, const void* in, std::int16_t, std::int16_t oe) {
  return fromF64<std::uint16_t>(out, in, oe);
}
std::int16_t scum_castF64ToU32(void* out, const void* in, std::int16_t, std::int16_t oe) {
  return fromF64<std::uint32_t>(out, in, oe);
}

std::int16_t scum_castF32ToF64(void* out, const void* in, std::int16_t, std::int16_t) {
  // Every float value is exact in double, so neither a range check nor rounding is needed.
  put(out, static_cast<double>(load<float>(in)));
  return hap_OK;
}

std::int16_t scum_castF64ToF32(void* out, const void* in, std::int16_t, std::int16_t) {
  const double v = load<double>(in);
  // The constant lies just above the largest float, by less than half a step, so values up to it
  // still round to that float. Infinities are caught here and below and become the largest finite
  // values.
  if (v > 3.40282347e38) {
    put(out, std::numeric_limits<float>::max());
    return hap_argOutOfRange;
  }
  if (v < -3.40282347e38) {
    put(out, -std::numeric_limits<float>::max());
    return hap_argOutOfRange;
  }
  // Magnitudes below about the smallest normal float become plain zero, also for negative input,
  // and this is no error. NaN fails all three tests and is stored as a float NaN.
  if (std::fabs(v) < 1.17549435e-38) {
    put(out, 0.0f);
    return hap_OK;
  }
  put(out, static_cast<float>(v));
  return hap_OK;
}

std::int16_t scum_castF64ToF64(void* out, const void* in, std::int16_t, std::int16_t) {
  std::memmove(out, in, sizeof(double));
  return hap_OK;
}

std::int16_t scum_castBcdToF64(void* out, const void* in, std::int16_t, std::int16_t) {
  Nox_Bcd b = load<Nox_Bcd>(in);
  // At exponent 292 sixteen digits stay below 10^308, inside the range of double, which ends near
  // 1.8 * 10^308. One step higher they could overflow.
  if (b.exponent >= -308 && b.exponent <= 292) {
    put(out, bcdtod(&b));
    return hap_OK;
  }
  const std::int16_t e = b.exponent;
  // With exponent 0 the digits alone convert without overflow; the saved exponent is then applied
  // by the scaling function, whose code tells whether the result fitted.
  b.exponent = 0;
  double r = 0;
  const std::int16_t rc = scum_safeScaleF64(&r, bcdtod(&b), e);
  put(out, r);
  return rc;
}

std::int16_t scum_castF64ToBcd(void* out, const void* in, std::int16_t, std::int16_t) {
  Nox_Bcd b;
  const int rc = dtobcd(load<double>(in), &b);
  put(out, b);
  // Any nonzero code from dtobcd is reported as a range error; the record it filled has been
  // stored by then.
  return rc == 0 ? hap_OK : hap_argOutOfRange;
}

// ---- plain copies -------------------------------------------------------------------------

std::int16_t scum_castF32ToF32(void* out, const void* in, std::int16_t, std::int16_t) {
  // The same-type copies use memmove, so the bits, including those of a NaN, arrive unchanged even
  // when the areas overlap.
  std::memmove(out, in, sizeof(float));
  return hap_OK;
}
std::int16_t scum_castU64ToU64(void* out, const void* in, std::int16_t, std::int16_t) {
  // Unlike the I64 cast, this applies no exponents: the eight bytes are copied as they are.
  std::memmove(out, in, 8);
  return hap_OK;
}
std::int16_t scum_castU128ToU128(void* out, const void* in, std::int16_t, std::int16_t) {
  std::memmove(out, in, 16);
  return hap_OK;
}
