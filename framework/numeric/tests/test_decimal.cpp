#include "framework/numeric/decimal.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "framework/happenings.h"

namespace {

constexpr std::uint64_t kU64Max = 0xFFFFFFFFFFFFFFFFull;
constexpr std::int64_t kS64Max = 0x7FFFFFFFFFFFFFFFll;
constexpr std::int64_t kS64Min = -kS64Max - 1;

// A record from up to sixteen digit characters (zero-padded on the right).
Nox_Bcd B(const char* digits, int exponent, bool negative = false) {
  Nox_Bcd b{};
  for (int i = 0; i < kBcdDigits && digits[i] != '\0'; ++i)
    b.digits[i] = static_cast<std::uint8_t>(digits[i] - '0');
  b.exponent = static_cast<std::int16_t>(exponent);
  b.sign = negative ? 1 : 0;
  return b;
}

std::string Digits(const Nox_Bcd& b) {
  std::string s;
  for (int i = 0; i < kBcdDigits; ++i) s += static_cast<char>('0' + b.digits[i]);
  return s;
}

std::string Pad(const char* d) {
  std::string s(d);
  s.resize(kBcdDigits, '0');
  return s;
}

void ExpectBcd(const Nox_Bcd& b, int sign, const char* digits, int exponent) {
  EXPECT_EQ(b.sign != 0, sign != 0);
  EXPECT_EQ(Digits(b), Pad(digits));
  EXPECT_EQ(b.exponent, exponent);
}

std::uint64_t U(const Nox_Int64& v) { return nox_int64ToU64(v); }
std::int64_t V(const Nox_Int64& v) { return nox_int64ToS64(v); }

TEST(Decimal, TextToBcd) {
  struct {
    const char* text;
    int sign;
    const char* digits;
    int exponent;
  } const cases[] = {
      {"-0.005", 1, "005", -16},  // zeros after the point are kept
      {"12.5E3", 0, "125", -11},
      {"+007", 0, "7", -15},
      {"100", 0, "1", -13},
      {"12345678901234567890", 0, "1234567890123456", 4},  // later digits dropped, counted
      {"1.5e-3", 0, "15", -18},
      {"2.5E+ 2", 0, "25", -13},
      {"3.7x9", 0, "37", -15},  // an unknown character ends the number
      {"0", 0, "", -16},
      {"-0E5", 0, "", -16},  // zero is always the zero record
      {"1E99999999", 0, "1", 32767},
      {"1E-99999999", 0, "1", -32768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Nox_Bcd b;
    std::memset(&b, 0x5A, sizeof b);
    atobcd(c.text, &b);
    ExpectBcd(b, c.sign, c.digits, c.exponent);
  }
}

TEST(Decimal, BcdToUnsigned64RoundsAndSaturates) {
  struct {
    Nox_Bcd in;
    std::uint64_t out;
  } const cases[] = {
      {B("5", -16), 1},                       // 0.5
      {B("49", -16), 0},                      // 0.49
      {B("9", -17), 0},                       // 0.09
      {B("25", -15), 3},                      // 2.5
      {B("25", -15, true), 3},                // the sign is ignored
      {B("1234567890123456", -1), 123456789012346},
      {B("1234567890123456", 0), 1234567890123456},
      {B("1844674407370955", 4), 18446744073709550000ull},
      {B("1844674407370956", 4), kU64Max},    // just above 2^64 - 1
      {B("2", 4), kU64Max},                   // 20 digits starting with 2
      {B("1", 100), kU64Max},
      {B("0000000000000001", 10), 10000000000ull},  // leading zeros do not overflow
      {B("", -16), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Digits(c.in) + " E" + std::to_string(c.in.exponent));
    EXPECT_EQ(U(bcdtouint64(&c.in)), c.out);
  }
}

TEST(Decimal, BcdToSigned64AndThirtyTwo) {
  struct {
    Nox_Bcd in;
    std::int64_t out64;
    std::int32_t out32;
  } const cases[] = {
      {B("9223372036854776", 3, true), kS64Min, -2147483647 - 1},
      {B("9223372036854775", 3), 9223372036854775000ll, 2147483647},
      {B("9223372036854776", 3), kS64Max, 2147483647},
      {B("25", -15, true), -3, -3},
      {B("12345", -12), 1235, 1235},
      {B("12345", -12, true), -1235, -1235},
      {B("2147483647", -6), 2147483647, 2147483647},
      {B("2147483648", -6), 2147483648ll, 2147483647},
      {B("2147483648", -6, true), -2147483648ll, -2147483647 - 1},  // representable: exact
      {B("3", -6, true), -3000000000ll, -2147483647 - 1},
      {B("1", -5), 10000000000ll, 2147483647},  // eleven digits
      {B("5", -16, true), -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Digits(c.in) + " E" + std::to_string(c.in.exponent) + (c.in.sign ? " -" : ""));
    EXPECT_EQ(V(bcdtoint64(&c.in)), c.out64);
    EXPECT_EQ(bcdtol(&c.in), c.out32);
  }
}

TEST(Decimal, BcdToDouble) {
  const double dmax = std::numeric_limits<double>::max();
  struct {
    Nox_Bcd in;
    double out;
  } const cases[] = {
      {B("12345", -12), 1234.5},
      {B("3", -16), 0.3},  // one rounding, not 3 * 0.1
      {B("7", -17), 0.07},
      {B("1234567890123456", 1), 12345678901234560.0},
      {B("9007199254740993", 1, true), -90071992547409930.0},
      {B("1797693134862315", 293), 1.797693134862315e308},
      {B("1", 400), dmax},
      {B("1", 400, true), -dmax},
      {B("1", -400), 0.0},
      {B("1", -335), 1e-320},  // subnormal
      {B("", -16), 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Digits(c.in) + " E" + std::to_string(c.in.exponent));
    EXPECT_EQ(bcdtod(&c.in), c.out);
  }
}

TEST(Decimal, BcdToDoubleTiesOfLongIntegersRoundAway) {
  // Above 2^54 doubles are 4 apart: 2^54 + 26 lies half-way between 2^54 + 24 and 2^54 + 28.
  const Nox_Bcd b = B("1801439850948201", 1);  // 18014398509482010 = 2^54 + 26
  EXPECT_EQ(bcdtod(&b), 18014398509482012.0);
  const Nox_Int64 tie = nox_int64FromS64(18014398509481986ll);
  EXPECT_EQ(int64tod(&tie), 18014398509481988.0);
}

TEST(Decimal, Bcd2Float64ChecksTheAdjustedExponent) {
  struct {
    Nox_Bcd in;
    std::int16_t adjust;
    int rc;
    int exponentAfter;
    double out;
  } const cases[] = {
      {B("15", -15), 3, 0, -12, 1500.0},
      {B("1", 290), 3, 1, 293, -1.0},  // refused: out untouched
      {B("1", 292), 0, 0, 292, 1e307},
      {B("1", -322), 0, 0, -322, 1e-307},
      {B("1", -320), -3, 1, -323, -1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exponentAfter);
    Nox_Bcd b = c.in;
    double out = -1.0;
    EXPECT_EQ(cvt_BCD2Float64(&b, &out, c.adjust), c.rc);
    EXPECT_EQ(b.exponent, c.exponentAfter);
    EXPECT_EQ(out, c.out);
  }
}

TEST(Decimal, DoubleToBcd) {
  struct {
    double in;
    int rc;
    int sign;
    const char* digits;
    int exponent;
  } const cases[] = {
      {0.0, 0, 0, "", -16},
      {1234.5, 0, 0, "12345", -12},
      {0.3, 0, 0, "3", -16},
      {-1e-300, 0, 1, "1", -315},
      {1e23, 0, 0, "9999999999999999", 7},  // the double is 99999999999999991611392
      {7.06498584e-116, 0, 0, "706498584", -131},
      {DBL_MAX, 0, 0, "1797693134862316", 293},
      {9.5, 0, 0, "95", -15},
      {std::numeric_limits<double>::quiet_NaN(), 1, 0, "", -16},
      {std::numeric_limits<double>::infinity(), 1, 0, "1797693134862315", 293},
      {-std::numeric_limits<double>::infinity(), 1, 1, "1797693134862315", 293},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Nox_Bcd b;
    std::memset(&b, 0x5A, sizeof b);
    EXPECT_EQ(dtobcd(c.in, &b), c.rc);
    ExpectBcd(b, c.sign, c.digits, c.exponent);
    if (c.rc == 0) {
      EXPECT_EQ(cvt_Float642BCD(c.in, &b), 0);
      EXPECT_EQ(bcdtod(&b), c.in == DBL_MAX ? DBL_MAX : c.in);
    }
  }
}

TEST(Decimal, DoubleToBcdRoundTripsAtTheEdgesOfTheRange) {
  // Values whose shortest text has at most sixteen digits come back unchanged.
  const double cases[] = {5e-324, 2.225073858507201e-308, 1e-310, -4.9407e-320,
                          9.999999999999998e307, 123456789012345.6, 0.1, -1e100};
  for (const double x : cases) {
    Nox_Bcd b;
    ASSERT_EQ(dtobcd(x, &b), 0);
    EXPECT_NE(b.digits[0], 0) << x;  // normalised
    EXPECT_EQ(bcdtod(&b), x) << x;
  }
}

// Random decimal numbers of up to sixteen digits against the C library's correctly rounded
// conversions: text to BCD to double, double to BCD to double, and double to text.
TEST(Decimal, RandomDecimalsConvertLikeTheCLibrary) {
  std::mt19937_64 rng(20240611);
  for (int i = 0; i < 20000; ++i) {
    char text[40];
    int n = 0;
    const int count = 1 + static_cast<int>(rng() % 16);
    for (int j = 0; j < count; ++j)
      text[n++] = static_cast<char>('0' + (j == 0 ? 1 + rng() % 9 : rng() % 10));
    std::snprintf(text + n, sizeof text - n, "E%d", static_cast<int>(rng() % 590) - 300);
    const double x = std::strtod(text, nullptr);
    SCOPED_TRACE(text);

    Nox_Bcd b;
    atobcd(text, &b);
    // Seventeen-digit integers round ties away from zero (tested above), the C library to even.
    if (b.exponent != 1) {
      ASSERT_EQ(bcdtod(&b), x);
    }

    char fifteen[40];
    std::snprintf(fifteen, sizeof fifteen, "%.14E", x);
    const double y = std::strtod(fifteen, nullptr);
    ASSERT_EQ(dtobcd(y, &b), 0);
    if (b.exponent != 1) {
      ASSERT_EQ(bcdtod(&b), y) << fifteen;
    }

    char out[48];
    ASSERT_EQ(cvt_Float642String(y, out, 15, 3, -400, 15), 0);
    ASSERT_EQ(std::strtod(out, nullptr), y) << out;
  }
}

TEST(Decimal, IntegersToBcd) {
  struct {
    std::uint64_t in;
    bool asSigned;
    int sign;
    const char* digits;
    int exponent;
  } const cases[] = {
      {0, false, 0, "", -16},
      {123, false, 0, "123", -13},
      {12345678901234567ull, false, 0, "1234567890123457", 1},
      {99999999999999995ull, false, 0, "1", 2},  // rounding adds a digit
      {kU64Max, false, 0, "1844674407370955", 4},
      {kU64Max - 4000, false, 0, "1844674407370955", 4},
      {0x8000000000000000ull, true, 1, "9223372036854776", 3},
      {static_cast<std::uint64_t>(-12345678901234567ll), true, 1, "1234567890123457", 1},
      {static_cast<std::uint64_t>(-5ll), true, 1, "5", -15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Nox_Int64 v = nox_int64FromU64(c.in);
    Nox_Bcd b;
    std::memset(&b, 0x5A, sizeof b);
    if (c.asSigned)
      int64tobcd(&v, &b);
    else
      uint64tobcd(&v, &b);
    ExpectBcd(b, c.sign, c.digits, c.exponent);
    EXPECT_EQ(U(v), c.in);
  }

  Nox_Bcd b;
  ultobcd(4294967295u, &b);
  ExpectBcd(b, 0, "4294967295", -6);
  ltobcd(-2147483647 - 1, &b);
  ExpectBcd(b, 1, "2147483648", -6);
  ltobcd(0, &b);
  ExpectBcd(b, 0, "", -16);
}

// An extended BCD as the lexer leaves it: first sixteen digits, the rest as further digits.
struct Ext {
  Nox_ExtBcd e{};
  std::uint8_t extra[64]{};
  explicit Ext(const char* text, bool negative = false) {
    const int n = static_cast<int>(std::strlen(text));
    const char* point = std::strchr(text, '.');
    const int intDigits = point ? static_cast<int>(point - text) : n;
    int count = 0;
    for (const char* p = text; *p; ++p) {
      if (*p == '.') continue;
      if (count < kBcdDigits)
        e.bcd.digits[count] = static_cast<std::uint8_t>(*p - '0');
      else
        extra[count - kBcdDigits] = static_cast<std::uint8_t>(*p - '0');
      ++count;
    }
    const int surplus = count > kBcdDigits ? count - kBcdDigits : 0;
    e.bcd.exponent = static_cast<std::int16_t>(intDigits - kBcdDigits);
    e.bcd.sign = negative ? 1 : 0;
    e.extra = surplus ? extra : nullptr;
    e.extraCount = static_cast<std::uint8_t>(surplus);
  }
};

TEST(Decimal, ExtendedBcdParts) {
  Ext x("12345678901234567890");
  Nox_Bcd part;
  EXPECT_EQ(ebcdtobcd(&part, &x.e, 0), &part);
  ExpectBcd(part, 0, "1234567890123456", 4);
  ebcdtobcd(&part, &x.e, 1);
  ExpectBcd(part, 0, "789", -12);
  EXPECT_EQ(U(bcdtouint64(&part)), 7890u);
  ebcdtobcd(&part, &x.e, 2);
  ExpectBcd(part, 0, "", -16);

  Ext lead("12345678901234560123", true);  // a part whose first digit is 0
  ebcdtobcd(&part, &lead.e, 1);
  ExpectBcd(part, 1, "0123", -12);
  EXPECT_EQ(V(bcdtoint64(&part)), -123);
}

TEST(Decimal, ExtendedBcdToSixtyFourBits) {
  struct {
    const char* text;
    bool negative;
    std::int16_t uRc;
    std::uint64_t u;
    std::int16_t sRc;
    std::int64_t s;
  } const cases[] = {
      {"12345678901234567890", false, hap_OK, 12345678901234567890ull, hap_argOutOfRange, kS64Max},
      {"18446744073709551615", false, hap_OK, kU64Max, hap_argOutOfRange, kS64Max},
      {"18446744073709551616", false, hap_argOutOfRange, kU64Max, hap_argOutOfRange, kS64Max},
      {"9223372036854775807", false, hap_OK, 9223372036854775807ull, hap_OK, kS64Max},
      {"9223372036854775808", false, hap_OK, 9223372036854775808ull, hap_argOutOfRange, kS64Max},
      {"9223372036854775808", true, hap_argOutOfRange, 0, hap_OK, kS64Min},
      {"9223372036854775809", true, hap_argOutOfRange, 0, hap_argOutOfRange, kS64Min},
      {"12345678901234567.5", false, hap_OK, 12345678901234568ull, hap_OK, 12345678901234568ll},
      {"12345678901234567.5", true, hap_argOutOfRange, 0, hap_OK, -12345678901234568ll},
      {"1000000000000000000000000000000", false, hap_argOutOfRange, kU64Max, hap_argOutOfRange,
       kS64Max},
      {"1000000000000000000000000000000", true, hap_argOutOfRange, 0, hap_argOutOfRange, kS64Min},
      {"5", true, hap_argOutOfRange, 0, hap_OK, -5},
      {"0.3", true, hap_OK, 0, hap_OK, 0},
      {"42", false, hap_OK, 42, hap_OK, 42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.negative ? "-" : "") + c.text);
    Ext x(c.text, c.negative);
    Nox_Int64 out{1, 1};
    EXPECT_EQ(ebcdtouint64(&out, &x.e), c.uRc);
    EXPECT_EQ(U(out), c.u);
    out = Nox_Int64{1, 1};
    EXPECT_EQ(ebcdtoint64(&out, &x.e), c.sRc);
    EXPECT_EQ(V(out), c.s);
  }
}

TEST(Decimal, SixtyFourBitIntegersToFloatRoundTiesAway) {
  struct {
    std::uint64_t in;
    double u, s;
  } const cases[] = {
      {9007199254740993ull, 9007199254740994.0, 9007199254740994.0},  // 2^53 + 1: a tie
      {9007199254740995ull, 9007199254740996.0, 9007199254740996.0},
      {kU64Max, 18446744073709551616.0, -1.0},
      {0x8000000000000000ull, 9223372036854775808.0, -9223372036854775808.0},
      {static_cast<std::uint64_t>(-9007199254740993ll), 18437736874454810624.0,
       -9007199254740994.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const Nox_Int64 v = nox_int64FromU64(c.in);
    EXPECT_EQ(uint64tod(&v), c.u);
    EXPECT_EQ(int64tod(&v), c.s);
  }
  const Nox_Int64 f = nox_int64FromU64(16777217);  // 2^24 + 1: a tie in single precision
  EXPECT_EQ(uint64tof(&f), 16777218.0f);
  const Nox_Int64 nf = nox_int64FromS64(-16777217);
  EXPECT_EQ(int64tof(&nf), -16777218.0f);
  const Nox_Int64 big = nox_int64FromU64(kU64Max);
  EXPECT_EQ(uint64tof(&big), 18446744073709551616.0f);
}

TEST(Decimal, FloatToSixtyFourBitIntegers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct {
    double in;
    std::uint64_t u;
    std::int64_t s;
  } const cases[] = {
      {2.5, 3, 3},
      {-2.5, 3, -3},  // unsigned takes the magnitude
      {0.49999999999999994, 0, 0},
      {0.5, 1, 1},
      {-0.4, 0, 0},
      {1e19, 10000000000000000000ull, kS64Max},
      {-1e19, 10000000000000000000ull, kS64Min},
      {18446744073709551616.0, kU64Max, kS64Max},
      {-9223372036854775808.0, 9223372036854775808ull, kS64Min},
      {inf, kU64Max, kS64Max},
      {-inf, kU64Max, kS64Min},
      {nan, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(U(dtouint64(c.in)), c.u);
    EXPECT_EQ(V(dtoint64(c.in)), c.s);
  }
  EXPECT_EQ(V(ftoint64(-2.5f)), -3);
  EXPECT_EQ(U(ftouint64(-1.5f)), 2u);
  EXPECT_EQ(V(ftoint64(1e30f)), kS64Max);
  EXPECT_EQ(U(ftouint64(0.49999997f)), 0u);
}

TEST(Decimal, PowersOfTenStayInsideTheTables) {
  EXPECT_EQ(getPower10(0), 1.0);
  EXPECT_EQ(getPower10(22), 1e22);
  EXPECT_EQ(getPower10(31), 1e31);
  EXPECT_EQ(getPower10(32), 1e32);
  EXPECT_EQ(getPower10(-1), 0.1);
  EXPECT_EQ(getPower10(-31), 1e-31);
  EXPECT_DOUBLE_EQ(getPower10(100), 1e100);
  EXPECT_DOUBLE_EQ(getPower10(308), 1e308);
  EXPECT_DOUBLE_EQ(getPower10(-100), 1e-100);
  EXPECT_NEAR(getPower10(-319) / 1e-319, 1.0, 1e-3);  // subnormal
  EXPECT_TRUE(std::isinf(getPower10(320)));
  EXPECT_TRUE(std::isinf(getPower10(40000)));
  EXPECT_EQ(getPower10(-320), 0.0);
  EXPECT_EQ(getPower10(std::numeric_limits<int>::min()), 0.0);
}

TEST(Decimal, LeadingDigitExponent) {
  struct {
    double in;
    int out;
  } const cases[] = {
      {1234.5, 3},    {0.00123, -3},  {1.0, 0},       {9.999, 0},       {10.0, 1},
      {-0.05, -2},    {2e-320, -320}, {5e-324, -324}, {DBL_MAX, 308},   {1.5e-300, -300},
      {1e22, 22},     {9e22, 22},
  };
  for (const auto& c : cases) EXPECT_EQ(MSDpwr10(c.in), c.out) << c.in;
}

TEST(Decimal, ClassifiesWithScpiSpecialValues) {
  double snan;
  const std::uint64_t snanBits = 0x7FF0000000000001ull;
  std::memcpy(&snan, &snanBits, sizeof snan);
  struct {
    double in;
    int cls;
    int isnan, isinf;
  } const cases[] = {
      {1.0, nox_fpPosNormal, 0, 0},
      {-1.0, nox_fpNegNormal, 0, 0},
      {0.0, nox_fpPosZero, 0, 0},
      {-0.0, nox_fpNegZero, 0, 0},
      {std::numeric_limits<double>::infinity(), nox_fpPosInf, 0, 1},
      {-std::numeric_limits<double>::infinity(), nox_fpNegInf, 0, 1},
      {1e-310, nox_fpPosSubnormal, 0, 0},
      {-1e-310, nox_fpNegSubnormal, 0, 0},
      {snan, nox_fpSignallingNaN, 1, 0},
      {std::numeric_limits<double>::quiet_NaN(), nox_fpQuietNaN, 1, 0},
      {9.91e37, nox_fpQuietNaN, 1, 0},
      {9.9099e37, nox_fpQuietNaN, 1, 0},
      {9.9101e37, nox_fpQuietNaN, 1, 0},
      {9.9102e37, nox_fpPosInf, 0, 1},
      {-9.91e37, nox_fpNegInf, 0, 1},
      {9.9e37, nox_fpPosInf, 0, 1},
      {1e38, nox_fpPosInf, 0, 1},
      {9.89e37, nox_fpPosNormal, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(nox_fpclassify(c.in), c.cls);
    EXPECT_EQ(nox_isnan(c.in), c.isnan);
    EXPECT_EQ(nox_isinf(c.in), c.isinf);
  }
}

TEST(Decimal, FormatsDoublesAsText) {
  struct {
    double in;
    int d, x, r, s;
    const char* text;
  } const cases[] = {
      {1234.5678, 6, 2, 0, 15, "+1.23500E+03"},
      {0.6, 6, 2, 0, 15, "+1.00000E+00"},
      {0.4, 6, 2, 0, 15, "+0.00000E+00"},
      {-0.4, 6, 2, 0, 15, "+0.00000E+00"},
      {-2.5, 6, 2, 0, 15, "-3.00000E+00"},
      // Printed with six digits first (1234.50), then rounded at the resolution.
      {1234.4996, 6, 2, 0, 15, "+1.23500E+03"},
      // The nine printed digits are the double's own: 2.298046045 is held as 2.29804604499...,
      // 10.98837275 as 10.9883727499..., 1.234567895 as 1.23456789500000008...
      {2.298046045, 9, 3, -308, 15, "+2.29804604E+000"},
      {10.98837275, 9, 3, -308, 15, "+1.09883727E+001"},
      {1.234567895, 9, 3, -308, 15, "+1.23456790E+000"},
      {0.99999999996, 9, 3, -308, 15, "+1.00000000E+000"},  // the print carries into the exponent
      {9.9999996, 6, 2, 0, 15, "+1.00000E+01"},
      {12345.0, 9, 3, -308, 15, "+1.23450000E+004"},
      {0.0, 9, 3, -308, 15, "+0.00000000E+000"},
      {-0.0, 9, 3, -308, 15, "+0.00000000E+000"},
      {10.0, 9, 3, -308, 15, "+1.00000000E+001"},
      {-1.5e-300, 9, 3, -308, 15, "-1.50000000E-300"},
      {1e-320, 9, 3, -308, 15, "+0.00000000E+000"},
      {123456789.0, 9, 3, -308, 4, "+1.23500000E+008"},
      {0.125, 2, 2, -308, 15, "+1.2E-01"},  // an exact half as printed (to even)
      {0.375, 2, 2, -308, 15, "+3.8E-01"},
      {3.14159, 1, 0, -308, 15, "+3.1E+0"},  // digits clamped to 2 and 1
      {3.14159, 40, 9, -308, 3, "+3.1400000000000000000000000000000E+0000"},
      {0.1, 20, 2, -308, 32, "+1.0000000000000000555E-01"},
      {1.7976931348623157e308, 9, 3, -308, 15, "+1.79769313E+308"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char out[64];
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(cvt_Float642String(c.in, out, c.d, c.x, c.r, c.s), 0);
    EXPECT_STREQ(out, c.text);
  }
}

TEST(Decimal, FormatterRefusesNonFiniteValues) {
  char out[32] = "unchanged";
  EXPECT_EQ(cvt_Float642String(std::numeric_limits<double>::infinity(), out, 9, 3, -308, 15), 1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(cvt_Float642String(std::numeric_limits<double>::quiet_NaN(), out, 9, 3, -308, 15), 1);
}

}  // namespace
