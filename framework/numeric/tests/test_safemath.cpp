/*
 * Checks arithmetic that saturates instead of overflowing, for 32-bit and 64-bit integers, double
 * and float. Each table row names an operation, two operands, the expected output and the expected
 * status; a run function per type turns the operation into the matching library call. Output and
 * status are both compared on every row, because a failing call still stores a defined value: the
 * limit on the side of the overflow, or the dividend when the divisor is zero. Separate tests
 * cover overlapping operands, powers of ten, and functions with a restricted domain.
 */
#include "framework/numeric/safemath.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "framework/happenings.h"

namespace {

constexpr std::int32_t kMax32 = 2147483647;
// Written as a subtraction because the positive literal 2147483648 would not fit in 32 bits.
// kMin64 is formed the same way.
constexpr std::int32_t kMin32 = -2147483647 - 1;
constexpr std::int64_t kMax64 = 0x7FFFFFFFFFFFFFFFll;
constexpr std::int64_t kMin64 = -kMax64 - 1;
constexpr std::int16_t OK = hap_OK;
constexpr std::int16_t OOR = hap_argOutOfRange;
constexpr std::int16_t DIV0 = hap_SCUMDivByZero;

// Scale multiplies a by ten to the power b, so b is an exponent there and an ordinary operand
// elsewhere.
enum Op { Add, Sub, Mul, Div, Scale };
// Indexed by Op to label failing rows, so the strings must stay in the order of the enumerators.
const char* const kOpNames[] = {"+", "-", "*", "/", "e"};

std::int16_t run32(Op op, std::int32_t* out, std::int32_t a, std::int32_t b) {
  switch (op) {
    case Add: return scum_safeAddI32(out, a, b);
    case Sub: return scum_safeSubI32(out, a, b);
    case Mul: return scum_safeMulI32(out, a, b);
    case Div: return scum_safeDivI32(out, a, b);
    // The exponent parameter is 16 bits wide, so Scale rows must keep b within -32768 to 32767 or
    // the cast would change it.
    case Scale: return scum_safeScaleI32(out, a, static_cast<std::int16_t>(b));
  }
  // Reached only for a value outside the enum; every enumerator returns from the switch.
  return hap_fail;
}

std::int16_t run64(Op op, std::int64_t* out, std::int64_t a, std::int64_t b) {
  const Nox_Int64 x = nox_int64FromS64(a);
  const Nox_Int64 y = nox_int64FromS64(b);
  // The fill pattern makes a call that stores nothing show up as a wrong output. The pair is
  // converted to *out whatever the status, so saturated values get checked too.
  Nox_Int64 r{0x5A5A5A5A, 0x5A5A5A5A};
  std::int16_t rc = hap_fail;
  switch (op) {
    case Add: rc = scum_safeAddI64(&r, &x, &y); break;
    case Sub: rc = scum_safeSubI64(&r, &x, &y); break;
    case Mul: rc = scum_safeMulI64(&r, &x, &y); break;
    case Div: rc = scum_safeDivI64(&r, &x, &y); break;
    case Scale: rc = scum_safeScaleI64(&r, &x, static_cast<std::int16_t>(b)); break;
  }
  *out = nox_int64ToS64(r);
  return rc;
}

// Declared without a general body because each type needs its own library functions. Using it with
// a type other than the two specialised below fails at link time.
template <typename T>
std::int16_t runFloat(Op op, T* out, T a, T b);

template <>
std::int16_t runFloat<double>(Op op, double* out, double a, double b) {
  switch (op) {
    case Add: return scum_safeAddF64(out, a, b);
    case Sub: return scum_safeSubF64(out, a, b);
    case Mul: return scum_safeMulF64(out, a, b);
    case Div: return scum_safeDivF64(out, a, b);
    // The exponent travels as a double in the table and is truncated to 16 bits here. It must be a
    // whole number in the 16-bit range, since converting an out-of-range floating value is
    // undefined.
    case Scale: return scum_safeScaleF64(out, a, static_cast<std::int16_t>(b));
  }
  return hap_fail;
}

template <>
std::int16_t runFloat<float>(Op op, float* out, float a, float b) {
  switch (op) {
    case Add: return scum_safeAddF32(out, a, b);
    case Sub: return scum_safeSubF32(out, a, b);
    case Mul: return scum_safeMulF32(out, a, b);
    case Div: return scum_safeDivF32(out, a, b);
    case Scale: return scum_safeScaleF32(out, a, static_cast<std::int16_t>(b));
  }
  return hap_fail;
}

// The expected out applies to failing rows as well, where it is the saturated or passed-through
// value.
struct Case32 {
  Op op;
  std::int32_t a, b, out;
  std::int16_t rc;
};

TEST(SafeMath, I32) {
  // Rows sit in pairs on either side of a limit. 46340 squared is 2147395600 and fits, while 46341
  // squared is 2147488281 and saturates. Division rounds to nearest with halves away from zero, so
  // 7 / 2 gives 4, -7 / 2 gives -4 and 1 / 3 gives 0. Scaling by a negative exponent rounds alike:
  // 15 with exponent -1 is 1.5 and becomes 2. Zero scales to zero with OK even where the power of
  // ten itself would not fit.
  const Case32 cases[] = {
      {Add, kMax32, 1, kMax32, OOR},
      {Add, kMin32, -1, kMin32, OOR},
      {Add, -1073741824, -1073741824, kMin32, OK},
      {Add, -1073741825, -1073741824, kMin32, OOR},
      {Add, kMax32, kMin32, -1, OK},
      {Add, 0, kMin32, kMin32, OK},
      {Add, 5, -7, -2, OK},
      {Sub, kMin32, 1, kMin32, OOR},
      {Sub, 0, kMin32, kMax32, OOR},
      {Sub, -1, kMin32, kMax32, OK},
      {Sub, kMax32, -1, kMax32, OOR},
      {Sub, 0, 5, -5, OK},
      {Sub, 5, 0, 5, OK},
      // An exact product that fits is not an overflow.
      {Mul, 1073741824, -2, kMin32, OK},
      {Mul, -2, 1073741824, kMin32, OK},
      {Mul, -1073741824, 2, kMin32, OK},
      {Mul, 65536, -32768, kMin32, OK},
      {Mul, 65536, -32769, kMin32, OOR},
      {Mul, 1073741824, 2, kMax32, OOR},
      {Mul, -1073741824, -2, kMax32, OOR},
      {Mul, kMin32, -1, kMax32, OOR},
      {Mul, kMin32, 1, kMin32, OK},
      {Mul, -1, kMin32, kMax32, OOR},
      {Mul, 46340, 46340, 2147395600, OK},
      {Mul, 46341, 46341, kMax32, OOR},
      {Mul, 0, kMin32, 0, OK},
      {Mul, -3, 7, -21, OK},
      {Div, 7, 2, 4, OK},
      {Div, -7, 2, -4, OK},
      {Div, 7, -2, -4, OK},
      {Div, -7, -2, 4, OK},
      {Div, 5, 3, 2, OK},
      {Div, 4, 3, 1, OK},
      {Div, 1, 3, 0, OK},
      {Div, kMax32, 2, 1073741824, OK},
      {Div, kMin32, 2, -1073741824, OK},
      {Div, kMin32, 3, -715827883, OK},
      {Div, kMin32, -1, kMax32, OOR},
      {Div, kMin32, kMin32, 1, OK},
      {Div, -1073741824, kMin32, 1, OK},   // exactly one half
      {Div, 1073741823, kMin32, 0, OK},    // just below one half
      {Div, kMax32, kMin32, -1, OK},
      {Div, kMax32, kMax32, 1, OK},
      {Div, 5, 0, 5, DIV0},
      {Div, 0, 5, 0, OK},
      {Scale, 214748364, 1, 2147483640, OK},
      {Scale, 214748365, 1, kMax32, OOR},
      {Scale, -214748364, 1, -2147483640, OK},
      {Scale, -214748365, 1, kMin32, OOR},
      {Scale, 21, 8, 2100000000, OK},
      {Scale, 22, 8, kMax32, OOR},
      {Scale, -22, 8, kMin32, OOR},
      {Scale, 2, 9, 2000000000, OK},
      {Scale, 1, 10, kMax32, OOR},
      {Scale, -1, 10, kMin32, OOR},
      {Scale, 1, 32767, kMax32, OOR},
      {Scale, 0, 20, 0, OK},
      {Scale, 7, 0, 7, OK},
      {Scale, 15, -1, 2, OK},
      {Scale, -15, -1, -2, OK},
      {Scale, 14, -1, 1, OK},
      {Scale, 5, -1, 1, OK},
      {Scale, -5, -1, -1, OK},
      {Scale, 4, -1, 0, OK},
      {Scale, kMax32, -1, 214748365, OK},
      {Scale, kMin32, -1, -214748365, OK},
      {Scale, kMax32, -9, 2, OK},
      {Scale, kMax32, -10, 0, OK},
      {Scale, kMin32, -32768, 0, OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << kOpNames[c.op] << " " << c.b);
    // A recognisable start value, so a function that returns a status without storing a result
    // fails the output check.
    std::int32_t out = 0x5A5A5A5A;
    EXPECT_EQ(run32(c.op, &out, c.a, c.b), c.rc);
    EXPECT_EQ(out, c.out);
  }
}

// Operands are plain 64-bit integers to keep the table readable; run64 converts them to word
// pairs.
struct Case64 {
  Op op;
  std::int64_t a, b, out;
  std::int16_t rc;
};

TEST(SafeMath, I64) {
  // Half of 2^63. Times -2 it is exactly the minimum and fits; times 2 it is one more than the
  // maximum and saturates.
  const std::int64_t p62 = 0x4000000000000000ll;
  // 3037000499 is the largest integer whose square fits, so the next one saturates, downwards when
  // one factor is negative. In the Scale rows 10^19 exceeds the signed range, yet an exponent of
  // -19 must still round: 5000000000000000000 is exactly one half and gives 1, one less gives 0.
  const Case64 cases[] = {
      {Add, kMax64, 1, kMax64, OOR},
      {Add, kMin64, -1, kMin64, OOR},
      {Add, 0xFFFFFFFFll, 1, 0x100000000ll, OK},
      {Add, kMax64, kMin64, -1, OK},
      {Sub, 0, kMin64, kMax64, OOR},
      {Sub, kMin64, 1, kMin64, OOR},
      {Sub, 0x100000000ll, 1, 0xFFFFFFFFll, OK},
      {Mul, p62, -2, kMin64, OK},
      {Mul, p62, 2, kMax64, OOR},
      {Mul, -p62, -2, kMax64, OOR},
      {Mul, kMin64, -1, kMax64, OOR},
      {Mul, kMin64, 1, kMin64, OK},
      {Mul, 3037000499ll, 3037000499ll, 9223372030926249001ll, OK},
      {Mul, 3037000500ll, 3037000500ll, kMax64, OOR},
      {Mul, 3037000500ll, -3037000500ll, kMin64, OOR},
      {Div, kMin64, -1, kMax64, OOR},
      {Div, kMax64, 2, 4611686018427387904ll, OK},
      {Div, kMin64, 2, -4611686018427387904ll, OK},
      {Div, kMin64, 3, -3074457345618258603ll, OK},
      {Div, -7, 2, -4, OK},
      {Div, kMin64, kMin64, 1, OK},
      {Div, -p62, kMin64, 1, OK},
      {Div, p62 - 1, kMin64, 0, OK},
      {Div, kMax64, kMin64, -1, OK},
      {Div, 123456789012ll, 0, 123456789012ll, DIV0},
      {Scale, 922337203685477580ll, 1, 9223372036854775800ll, OK},
      {Scale, 922337203685477581ll, 1, kMax64, OOR},
      {Scale, -922337203685477581ll, 1, kMin64, OOR},
      {Scale, 9, 18, 9000000000000000000ll, OK},
      {Scale, 10, 18, kMax64, OOR},
      {Scale, 1, 19, kMax64, OOR},
      {Scale, -1, 19, kMin64, OOR},
      {Scale, kMax64, -1, 922337203685477581ll, OK},
      {Scale, 15, -1, 2, OK},
      {Scale, -15, -1, -2, OK},
      {Scale, kMax64, -18, 9, OK},
      {Scale, 1, -19, 0, OK},
      // One decade past the table still rounds to nearest.
      {Scale, 4999999999999999999ll, -19, 0, OK},
      {Scale, 5000000000000000000ll, -19, 1, OK},
      {Scale, kMax64, -19, 1, OK},
      {Scale, kMin64, -19, -1, OK},
      {Scale, kMax64, -20, 0, OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << kOpNames[c.op] << " " << c.b);
    std::int64_t out = 0;
    EXPECT_EQ(run64(c.op, &out, c.a, c.b), c.rc);
    EXPECT_EQ(out, c.out);
  }
}

TEST(SafeMath, I64ResultMayOverwriteAnOperand) {
  Nox_Int64 a = nox_int64FromS64(kMax64);
  const Nox_Int64 one = nox_int64FromS64(1);
  // The output is also the first operand, so the overflow decision must rest on the value a had
  // before the store. a then holds the maximum, not the wrapped sum.
  EXPECT_EQ(scum_safeAddI64(&a, &a, &one), OOR);
  EXPECT_EQ(nox_int64ToS64(a), kMax64);
  Nox_Int64 b = nox_int64FromS64(-7);
  const Nox_Int64 two = nox_int64FromS64(2);
  // -7 / 2 is -3.5 and rounds away from zero to -4, even though the quotient replaces the
  // dividend.
  EXPECT_EQ(scum_safeDivI64(&b, &b, &two), OK);
  EXPECT_EQ(nox_int64ToS64(b), -4);
}

// One row layout for double and float. For Scale rows b holds a whole-number exponent in the
// floating type.
template <typename T>
struct CaseF {
  Op op;
  T a, b, out;
  std::int16_t rc;
};

TEST(SafeMath, F64) {
  const double M = DBL_MAX;
  // Overflow saturates to the largest finite value with the sign of the true result, never
  // infinity. Results that are too small are not errors: 1e-300 / 1e10 would be the subnormal
  // 1e-310, but 0.0 with OK is expected. For Scale the limit is on the result: 1.7e288 with
  // exponent 20 fits, 1.8e288 does not because DBL_MAX is about 1.797e308.
  const CaseF<double> cases[] = {
      {Add, M, M, M, OOR},
      {Add, -M, -M, -M, OOR},
      {Add, M, 0x1p970, M, OOR},  // half a unit in the last place would round to infinity
      {Add, M, -M, 0.0, OK},
      {Add, 0.0, -5.0, -5.0, OK},
      {Add, 1.0, 2.0, 3.0, OK},
      {Sub, -M, M, -M, OOR},
      {Sub, M, -M, M, OOR},
      {Sub, 0.0, 5.0, -5.0, OK},
      {Sub, 1.0, 1.0, 0.0, OK},
      {Mul, 1e300, 1e10, M, OOR},
      {Mul, -1e300, 1e10, -M, OOR},
      {Mul, 1e300, -1e10, -M, OOR},
      {Mul, -1e300, -1e10, M, OOR},
      {Mul, M, 1.0, M, OK},
      {Mul, M, -1.0000000000000002, -M, OOR},
      {Mul, 5.0, 0.5, 2.5, OK},
      {Mul, 3.0, 0.1, 0.3, OK},  // formed as 3 / 10, not 3 * 0.1
      {Mul, -2.0, 0.0, 0.0, OK},
      {Mul, 1e-300, 1e-300, 0.0, OK},
      {Mul, 1e300, 5e-324, 4.9406564584124654e-24, OK},  // no finite reciprocal: plain product
      {Div, 1e-300, 1e10, 0.0, OK},
      {Div, 5.0, 0.0, 5.0, DIV0},
      {Div, 0.0, 5.0, 0.0, OK},
      {Div, -6.0, 3.0, -2.0, OK},
      {Div, 3.0, 0.5, 6.0, OK},
      {Div, 1e300, 1e-10, M, OOR},
      {Div, -1e300, 1e-10, -M, OOR},
      {Div, 1e-310, 1e-310, 1.0, OK},  // no finite reciprocal: plain quotient
      {Div, 1.0, 1e-320, M, OOR},
      {Div, -1.0, 1e-320, -M, OOR},
      {Scale, 1.0, 400, M, OOR},
      {Scale, -1.0, 400, -M, OOR},
      {Scale, 1.0, -400, 0.0, OK},
      {Scale, 1.5, 3, 1500.0, OK},
      {Scale, 1.0, 308, 1e308, OK},
      {Scale, 2.0, 308, M, OOR},
      {Scale, -2.0, 308, -M, OOR},
      {Scale, 1.7e288, 20, 1.7e308, OK},
      {Scale, 1.8e288, 20, M, OOR},
      {Scale, 1.8e289, 19, M, OOR},
      {Scale, 1e-300, -10, 0.0, OK},
      {Scale, 1e5, 32767, M, OOR},
      {Scale, 1e5, -32768, 0.0, OK},
      {Scale, 0.0, 400, 0.0, OK},
      {Scale, 3.0, 0, 3.0, OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << kOpNames[c.op] << " " << c.b);
    double out = -123.0;
    EXPECT_EQ(runFloat(c.op, &out, c.a, c.b), c.rc);
    // Allows a difference of four units in the last place, since scaling and reciprocal steps may
    // round differently from the literal.
    EXPECT_DOUBLE_EQ(out, c.out);
    // The comparison above treats -0.0 and 0.0 as equal, so the sign bit is tested separately.
    // -2.0 * 0.0 would be -0.0 in plain arithmetic.
    if (c.out == 0.0) {
      EXPECT_FALSE(std::signbit(out));  // zero results are +0.0
    }
  }
}

TEST(SafeMath, F64ScaleReducesLargeExponentsFirst) {
  double out = 0;
  // 10^600 is not a finite double though the result 1e300 is, so the power cannot be formed in one
  // piece. Applying it in parts keeps the intermediate values in range; the reverse case would
  // otherwise collapse to zero.
  EXPECT_EQ(scum_safeScaleF64(&out, 1e-300, 600), OK);
  EXPECT_DOUBLE_EQ(out, 1e300);
  EXPECT_EQ(scum_safeScaleF64(&out, 1e300, -600), OK);
  EXPECT_DOUBLE_EQ(out, 1e-300);
  EXPECT_EQ(scum_safeScaleF64(&out, 1.5, -3), OK);
  EXPECT_DOUBLE_EQ(out, 0.0015);
}

TEST(SafeMath, F32) {
  const float M = FLT_MAX;
  // The same rules at float limits. FLT_MAX is about 3.4028e38, so 3.4e20 with exponent 18 fits
  // and 3.5 with exponent 38 saturates. Exponent 60 on 1e-30 gives 1e30 although 10^60 is far
  // beyond float.
  const CaseF<float> cases[] = {
      {Add, M, M, M, OOR},
      {Sub, -M, M, -M, OOR},
      {Mul, 1e30f, 1e10f, M, OOR},
      {Mul, -1e30f, 1e10f, -M, OOR},
      {Mul, 5.0f, 0.5f, 2.5f, OK},
      {Div, 1e-30f, 1e10f, 0.0f, OK},
      {Div, 5.0f, 0.0f, 5.0f, DIV0},
      {Div, 1e30f, 1e-10f, M, OOR},
      {Scale, 1.0f, 39, M, OOR},
      {Scale, 1.0f, 38, 1e38f, OK},
      {Scale, 3.5f, 38, M, OOR},
      {Scale, -3.5f, 38, -M, OOR},
      {Scale, 3.4e20f, 18, 3.4e38f, OK},
      {Scale, 1.0f, -46, 0.0f, OK},
      {Scale, 1e-30f, 60, 1e30f, OK},
      {Scale, 1.5f, 2, 150.0f, OK},
      {Scale, 1.5f, -2, 0.015f, OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << kOpNames[c.op] << " " << c.b);
    float out = -123.0f;
    // The argument types select the float specialisation, so out and the row must both be float.
    EXPECT_EQ(runFloat(c.op, &out, c.a, c.b), c.rc);
    EXPECT_FLOAT_EQ(out, c.out);
  }
}

TEST(SafeMath, PowersOfTen) {
  std::int32_t i32 = 0;
  // 10^9 is the largest power of ten in 32 bits, as 10^18 is in signed 64 bits; one step further
  // stores the maximum and reports out of range.
  EXPECT_EQ(scum_pow10I32(&i32, 9), OK);
  EXPECT_EQ(i32, 1000000000);
  EXPECT_EQ(scum_pow10I32(&i32, 10), OOR);
  EXPECT_EQ(i32, kMax32);
  // A tenth is no integer, so a negative exponent stores 0 but reports out of range, unlike
  // scaling, where rounding to 0 is OK.
  EXPECT_EQ(scum_pow10I32(&i32, -1), OOR);
  EXPECT_EQ(i32, 0);

  Nox_Int64 i64{};
  EXPECT_EQ(scum_pow10I64(&i64, 18), OK);
  EXPECT_EQ(nox_int64ToS64(i64), 1000000000000000000ll);
  EXPECT_EQ(scum_pow10I64(&i64, 19), OOR);
  EXPECT_EQ(nox_int64ToS64(i64), kMax64);

  float f = 0;
  EXPECT_EQ(scum_pow10F32(&f, 38), OK);
  // Compared exactly, so the float power must equal the rounded literal; the double powers below
  // have a small tolerance.
  EXPECT_EQ(f, 1e38f);
  EXPECT_EQ(scum_pow10F32(&f, 39), OOR);
  EXPECT_EQ(f, FLT_MAX);

  double d = 0;
  struct {
    std::int16_t e;
    double out;
    std::int16_t rc;
  } const cases[] = {{0, 1.0, OK},   {31, 1e31, OK},  {32, 1e32, OK},  {100, 1e100, OK},
                     {308, 1e308, OK}, {309, DBL_MAX, OOR}, {32767, DBL_MAX, OOR}};
  for (const auto& c : cases) {
    EXPECT_EQ(scum_pow10F64(&d, c.e), c.rc) << c.e;
    EXPECT_DOUBLE_EQ(d, c.out) << c.e;
  }
}

TEST(SafeMath, GuardedFunctionsKeepTheArgumentOutsideTheirDomain) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The functions share one signature, so a pointer in each row selects the call. A rejected
  // argument is itself stored as the output: log10 of -5 leaves -5. The exponent limits sit
  // between 308 and 308.5 on both sides, as 10^308.5 is about 3.16e308 and exceeds DBL_MAX.
  struct {
    std::int16_t (*fn)(double*, double);
    double x, out;
    std::int16_t rc;
  } const cases[] = {
      {scum_safeLog10F64, 100.0, 2.0, OK},
      {scum_safeLog10F64, 0.0, 0.0, OOR},
      {scum_safeLog10F64, -5.0, -5.0, OOR},
      {scum_safePow10F64, 2.0, 100.0, OK},
      {scum_safePow10F64, 308.0, 1e308, OK},
      {scum_safePow10F64, -308.0, 1e-308, OK},
      {scum_safePow10F64, 308.5, 308.5, OOR},
      {scum_safePow10F64, -308.5, -308.5, OOR},
      {scum_safeSqrtF64, 16.0, 4.0, OK},
      {scum_safeSqrtF64, 0.0, 0.0, OK},
      {scum_safeSqrtF64, -1.0, -1.0, OOR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    double out = 0;
    EXPECT_EQ(c.fn(&out, c.x), c.rc);
    // An expected zero cannot be a divisor, so it is compared directly. Other rows use a relative
    // tolerance, which works equally for 1e308 and 1e-308.
    if (c.out == 0.0) {
      EXPECT_EQ(out, 0.0);
    } else {
      EXPECT_NEAR(out / c.out, 1.0, 1e-12) << out;
    }
  }
  double out = 0;
  // NaN makes every ordered comparison false, so a guard that only asks whether x is too small
  // would let it through. The stored NaN needs isnan because it is not equal even to itself.
  EXPECT_EQ(scum_safeLog10F64(&out, nan), OOR);
  EXPECT_TRUE(std::isnan(out));
  EXPECT_EQ(scum_safeSqrtF64(&out, nan), OOR);
  EXPECT_EQ(scum_safePow10F64(&out, nan), OOR);
}

}  // namespace
