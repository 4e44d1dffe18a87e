#include "framework/numeric/casts.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "framework/happenings.h"
#include "framework/numeric/decimal.h"
#include "framework/numeric/math64.h"

namespace {

using S64 = std::int64_t;
constexpr std::int16_t OK = hap_OK;
constexpr std::int16_t OOR = hap_argOutOfRange;
constexpr S64 kMax64 = 0x7FFFFFFFFFFFFFFFll;
constexpr S64 kMin64 = -kMax64 - 1;

enum Kind { I8, I16, I32, I64, U8, U16, U32, F32, F64, BCD };
const std::size_t kSize[] = {1, 2, 4, 8, 1, 2, 4, 4, 8, 20};

// A value placed at an odd address at the very end of its own heap block, so that a cast
// that reads or writes past the value's size, or assumes alignment, shows up under the
// sanitizers; the guard byte in front must stay untouched.
class Slot {
 public:
  explicit Slot(Kind k) : size_(kSize[k]), buf_(new unsigned char[kSize[k] + 1]) {
    std::memset(buf_.get(), 0xA5, size_ + 1);
  }
  void* p() { return buf_.get() + 1; }
  bool guardIntact() const { return buf_[0] == 0xA5; }

  template <typename T>
  void set(T v) {
    static_assert(sizeof(T) <= 20);
    std::memcpy(p(), &v, sizeof v);
  }
  template <typename T>
  T get() {
    T v;
    std::memcpy(&v, p(), sizeof v);
    return v;
  }

 private:
  std::size_t size_;
  std::unique_ptr<unsigned char[]> buf_;
};

void setInt(Slot& s, Kind k, S64 v) {
  switch (k) {
    case I8: s.set(static_cast<std::int8_t>(v)); break;
    case I16: s.set(static_cast<std::int16_t>(v)); break;
    case I32: s.set(static_cast<std::int32_t>(v)); break;
    case I64: s.set(nox_int64FromS64(v)); break;
    case U8: s.set(static_cast<std::uint8_t>(v)); break;
    case U16: s.set(static_cast<std::uint16_t>(v)); break;
    case U32: s.set(static_cast<std::uint32_t>(v)); break;
    default: FAIL() << "not an integer kind";
  }
}

S64 getInt(Slot& s, Kind k) {
  switch (k) {
    case I8: return s.get<std::int8_t>();
    case I16: return s.get<std::int16_t>();
    case I32: return s.get<std::int32_t>();
    case I64: return nox_int64ToS64(s.get<Nox_Int64>());
    case U8: return s.get<std::uint8_t>();
    case U16: return s.get<std::uint16_t>();
    case U32: return s.get<std::uint32_t>();
    default: return 0;
  }
}

#define CAST(fn) fn, #fn

struct IntCase {
  Scum_CastFn fn;
  const char* name;
  Kind src, dst;
  S64 in;
  std::int16_t ie, oe;
  S64 out;
  std::int16_t rc;
};

TEST(Casts, IntegerToInteger) {
  const IntCase cases[] = {
      {CAST(scum_castI32ToI8), I32, I8, 127, 0, 0, 127, OK},
      {CAST(scum_castI32ToI8), I32, I8, 128, 0, 0, 127, OOR},
      {CAST(scum_castI32ToI8), I32, I8, -128, 0, 0, -128, OK},
      {CAST(scum_castI32ToI8), I32, I8, -129, 0, 0, -128, OOR},
      {CAST(scum_castI32ToI8), I32, I8, 13, 0, 1, 127, OOR},
      {CAST(scum_castI32ToI8), I32, I8, 1250, 2, 0, 13, OK},
      {CAST(scum_castI32ToI8), I32, I8, -1250, 2, 0, -13, OK},
      {CAST(scum_castI32ToI16), I32, I16, 32767, 0, 0, 32767, OK},
      {CAST(scum_castI32ToI16), I32, I16, 32768, 0, 0, 32767, OOR},
      {CAST(scum_castI32ToI16), I32, I16, -32769, 0, 0, -32768, OOR},
      {CAST(scum_castI32ToU8), I32, U8, -1, 0, 0, 0, OOR},
      {CAST(scum_castI32ToU8), I32, U8, 255, 0, 0, 255, OK},
      {CAST(scum_castI32ToU8), I32, U8, 256, 0, 0, 255, OOR},
      {CAST(scum_castI32ToU16), I32, U16, -1, 0, 0, 0, OOR},
      {CAST(scum_castI32ToU16), I32, U16, 65535, 0, 0, 65535, OK},
      {CAST(scum_castI32ToU16), I32, U16, 65536, 0, 0, 65535, OOR},
      {CAST(scum_castI32ToI32), I32, I32, 5, 0, 3, 5000, OK},
      {CAST(scum_castI32ToI32), I32, I32, 1500, 3, 0, 2, OK},
      {CAST(scum_castI32ToI32), I32, I32, -1500, 3, 0, -2, OK},
      {CAST(scum_castI32ToI32), I32, I32, 2147483647, 0, 1, 2147483647, OOR},
      {CAST(scum_castI32ToI32), I32, I32, -1, -32768, 32767, -2147483648ll, OOR},
      {CAST(scum_castI8ToI32), I8, I32, -128, 0, 7, -1280000000, OK},
      {CAST(scum_castI8ToI32), I8, I32, -128, 0, 8, -2147483648ll, OOR},
      {CAST(scum_castI16ToI32), I16, I32, -32768, 0, 0, -32768, OK},
      {CAST(scum_castU8ToI32), U8, I32, 255, 0, 0, 255, OK},
      {CAST(scum_castU16ToI32), U16, I32, 65535, 0, 0, 65535, OK},
      {CAST(scum_castU32ToI32), U32, I32, 4294967295ll, 0, 0, 2147483647, OOR},
      {CAST(scum_castU32ToI32), U32, I32, 2147483648ll, 0, 0, 2147483647, OOR},
      {CAST(scum_castU32ToI32), U32, I32, 2147483647, 0, 0, 2147483647, OK},
      {CAST(scum_castU32ToI32), U32, I32, 4294967295ll, 1, 0, 429496730, OK},  // via 64 bits
      {CAST(scum_castI32ToU32), I32, U32, -1, 0, 0, 0, OOR},
      {CAST(scum_castI32ToU32), I32, U32, 2147483647, 0, 0, 2147483647, OK},
      {CAST(scum_castI32ToU32), I32, U32, 429496729, 0, 1, 4294967290ll, OK},
      {CAST(scum_castI32ToU32), I32, U32, 2147483647, 0, 1, 4294967295ll, OOR},
      {CAST(scum_castI64ToI32), I64, I32, 2147483648ll, 0, 0, 2147483647, OOR},
      {CAST(scum_castI64ToI32), I64, I32, -2147483649ll, 0, 0, -2147483648ll, OOR},
      {CAST(scum_castI64ToI32), I64, I32, 21474836474ll, 1, 0, 2147483647, OK},
      {CAST(scum_castI64ToI32), I64, I32, 21474836475ll, 1, 0, 2147483647, OOR},
      {CAST(scum_castI64ToI32), I64, I32, kMin64, 0, 0, -2147483648ll, OOR},
      {CAST(scum_castI32ToI64), I32, I64, -2147483648ll, 0, 9, -2147483648000000000ll, OK},
      {CAST(scum_castI32ToI64), I32, I64, 2147483647, 0, 10, kMax64, OOR},
      {CAST(scum_castI64ToI64), I64, I64, kMax64, 0, 0, kMax64, OK},
      {CAST(scum_castI64ToI64), I64, I64, 1, 0, 18, 1000000000000000000ll, OK},
      {CAST(scum_castI64ToI64), I64, I64, 1, 0, 19, kMax64, OOR},
      {CAST(scum_castI64ToI64), I64, I64, -15, 1, 0, -2, OK},
      {CAST(scum_castI8ToI64), I8, I64, -128, 0, 0, -128, OK},
      {CAST(scum_castI16ToI64), I16, I64, -32768, 0, 2, -3276800, OK},
      {CAST(scum_castU8ToI64), U8, I64, 200, 0, 0, 200, OK},
      {CAST(scum_castU16ToI64), U16, I64, 65535, 0, 0, 65535, OK},
      {CAST(scum_castU32ToI64), U32, I64, 4294967295ll, 0, 9, 4294967295000000000ll, OK},
      {CAST(scum_castU32ToI64), U32, I64, 4294967295ll, 0, 10, kMax64, OOR},
      {CAST(scum_castI64ToI8), I64, I8, 1000, 1, 0, 100, OK},
      {CAST(scum_castI64ToI8), I64, I8, -1285, 1, 0, -128, OOR},
      {CAST(scum_castI64ToI8), I64, I8, -1284, 1, 0, -128, OK},
      {CAST(scum_castI64ToI16), I64, I16, 32768, 0, 0, 32767, OOR},
      {CAST(scum_castI64ToU8), I64, U8, -1, 0, 0, 0, OOR},
      {CAST(scum_castI64ToU16), I64, U16, 65535, 0, 0, 65535, OK},
      {CAST(scum_castI64ToU32), I64, U32, 4294967296ll, 0, 0, 4294967295ll, OOR},
      {CAST(scum_castI64ToU32), I64, U32, 4294967295ll, 0, 0, 4294967295ll, OK},
      {CAST(scum_castI64ToU32), I64, U32, kMin64, 0, 0, 0, OOR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << "(" << c.in << ", " << c.ie << ", " << c.oe
                                    << ")");
    Slot in(c.src), out(c.dst);
    setInt(in, c.src, c.in);
    EXPECT_EQ(c.fn(out.p(), in.p(), c.ie, c.oe), c.rc);
    EXPECT_EQ(getInt(out, c.dst), c.out);
    EXPECT_TRUE(out.guardIntact());
  }
}

struct FloatToIntCase {
  Scum_CastFn fn;
  const char* name;
  Kind src, dst;
  double in;
  std::int16_t oe;
  S64 out;
  std::int16_t rc;
};

TEST(Casts, FloatToInteger) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const FloatToIntCase cases[] = {
      {CAST(scum_castF64ToI8), F64, I8, 127.4, 0, 127, OK},
      {CAST(scum_castF64ToI8), F64, I8, 127.5, 0, 127, OOR},
      {CAST(scum_castF64ToI8), F64, I8, -128.4, 0, -128, OK},
      {CAST(scum_castF64ToI8), F64, I8, -128.5, 0, -128, OOR},
      {CAST(scum_castF64ToI8), F64, I8, 2.5, 0, 3, OK},
      {CAST(scum_castF64ToI8), F64, I8, -2.5, 0, -3, OK},
      {CAST(scum_castF64ToI8), F64, I8, 0.49999999999999994, 0, 0, OK},
      {CAST(scum_castF64ToI8), F64, I8, 0.125, 1, 1, OK},
      {CAST(scum_castF64ToI8), F64, I8, 1e300, 10, 127, OOR},
      {CAST(scum_castF64ToI8), F64, I8, inf, 0, 127, OOR},
      {CAST(scum_castF64ToI8), F64, I8, -inf, 0, -128, OOR},
      {CAST(scum_castF64ToI8), F64, I8, nan, 0, 0, OOR},
      {CAST(scum_castF64ToU8), F64, U8, -0.4, 0, 0, OK},
      {CAST(scum_castF64ToU8), F64, U8, -0.5, 0, 0, OOR},
      {CAST(scum_castF64ToU8), F64, U8, 255.4, 0, 255, OK},
      {CAST(scum_castF64ToU8), F64, U8, 255.5, 0, 255, OOR},
      {CAST(scum_castF64ToI16), F64, I16, 32767.4, 0, 32767, OK},
      {CAST(scum_castF64ToI16), F64, I16, -32768.5, 0, -32768, OOR},
      {CAST(scum_castF64ToU16), F64, U16, 65535.4, 0, 65535, OK},
      {CAST(scum_castF64ToU16), F64, U16, 65535.5, 0, 65535, OOR},
      {CAST(scum_castF64ToI32), F64, I32, 1.2345, 3, 1235, OK},
      {CAST(scum_castF64ToI32), F64, I32, 2147483647.4, 0, 2147483647, OK},
      {CAST(scum_castF64ToI32), F64, I32, 2147483647.5, 0, 2147483647, OOR},
      {CAST(scum_castF64ToI32), F64, I32, -2147483648.4, 0, -2147483648ll, OK},
      {CAST(scum_castF64ToI32), F64, I32, -2147483648.5, 0, -2147483648ll, OOR},
      {CAST(scum_castF64ToU32), F64, U32, 4294967295.4, 0, 4294967295ll, OK},
      {CAST(scum_castF64ToU32), F64, U32, 4294967295.5, 0, 4294967295ll, OOR},
      {CAST(scum_castF64ToU32), F64, U32, -0.4, 0, 0, OK},
      {CAST(scum_castF64ToI64), F64, I64, 9223372036854775808.0, 0, kMax64, OK},
      {CAST(scum_castF64ToI64), F64, I64, 1e19, 0, kMax64, OOR},
      {CAST(scum_castF64ToI64), F64, I64, -9223372036854775808.0, 0, kMin64, OK},
      {CAST(scum_castF64ToI64), F64, I64, -1e19, 0, kMin64, OOR},
      {CAST(scum_castF64ToI64), F64, I64, -2.5, 0, -3, OK},
      {CAST(scum_castF64ToI64), F64, I64, 123.456, 3, 123456, OK},
      {CAST(scum_castF64ToI64), F64, I64, 9007199254740993.0, 0, 9007199254740992ll, OK},
      {CAST(scum_castF64ToI64), F64, I64, nan, 0, 0, OOR},
      {CAST(scum_castF32ToI32), F32, I32, 2.5, 0, 3, OK},
      {CAST(scum_castF32ToI32), F32, I32, -2.5, 0, -3, OK},
      {CAST(scum_castF32ToI32), F32, I32, 0.4999999701976776, 0, 0, OK},  // 0.5 - 2^-25
      {CAST(scum_castF32ToI32), F32, I32, 1.5, 2, 150, OK},
      {CAST(scum_castF32ToI32), F32, I32, 2147483648.0, 0, 2147483647, OK},
      {CAST(scum_castF32ToI32), F32, I32, 4294967296.0, 0, 2147483647, OOR},
      {CAST(scum_castF32ToI32), F32, I32, -2147483648.0, 0, -2147483648ll, OK},
      {CAST(scum_castF32ToI32), F32, I32, -4294967296.0, 0, -2147483648ll, OOR},
      {CAST(scum_castF32ToI32), F32, I32, 2147483520.0, 0, 2147483520, OK},
      {CAST(scum_castF32ToI32), F32, I32, nan, 0, 0, OOR},
      {CAST(scum_castF32ToI64), F32, I64, 9223372036854775808.0, 0, kMax64, OK},
      {CAST(scum_castF32ToI64), F32, I64, 1e19, 0, kMax64, OOR},
      {CAST(scum_castF32ToI64), F32, I64, -9223372036854775808.0, 0, kMin64, OK},
      {CAST(scum_castF32ToI64), F32, I64, -2.5, 0, -3, OK},
      {CAST(scum_castF32ToI64), F32, I64, 1e30, 0, kMax64, OOR},
      {CAST(scum_castF32ToI64), F32, I64, nan, 0, 0, OOR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << "(" << c.in << ", oe " << c.oe << ")");
    Slot in(c.src), out(c.dst);
    if (c.src == F32)
      in.set(static_cast<float>(c.in));
    else
      in.set(c.in);
    EXPECT_EQ(c.fn(out.p(), in.p(), 0, c.oe), c.rc);
    EXPECT_EQ(getInt(out, c.dst), c.out);
    EXPECT_TRUE(out.guardIntact());
  }
}

struct IntToFloatCase {
  Scum_CastFn fn;
  const char* name;
  Kind src, dst;
  S64 in;
  std::int16_t ie;
  double out;
  std::int16_t rc;
};

TEST(Casts, IntegerToFloat) {
  const IntToFloatCase cases[] = {
      {CAST(scum_castU32ToF64), U32, F64, 4294967295ll, 0, 4294967295.0, OK},
      {CAST(scum_castU8ToF64), U8, F64, 200, 0, 200.0, OK},
      {CAST(scum_castU16ToF64), U16, F64, 65535, 0, 65535.0, OK},
      {CAST(scum_castI8ToF64), I8, F64, -128, 0, -128.0, OK},
      {CAST(scum_castI16ToF64), I16, F64, -32768, 2, -327.68, OK},
      {CAST(scum_castI32ToF64), I32, F64, 1234, 3, 1.234, OK},
      {CAST(scum_castI32ToF64), I32, F64, -5, -2, -500.0, OK},
      {CAST(scum_castI64ToF64), I64, F64, 9007199254740993ll, 0, 9007199254740994.0, OK},
      {CAST(scum_castI64ToF64), I64, F64, kMin64, 0, -9223372036854775808.0, OK},
      {CAST(scum_castI64ToF64), I64, F64, 5, -400, DBL_MAX, OOR},
      {CAST(scum_castI64ToF64), I64, F64, -5, -400, -DBL_MAX, OOR},
      {CAST(scum_castI64ToF64), I64, F64, 5, 400, 0.0, OK},
      {CAST(scum_castI32ToF32), I32, F32, 16777217, 0, 16777218.0, OK},  // tie: away from 0
      {CAST(scum_castI32ToF32), I32, F32, 15, 1, 1.5, OK},
      {CAST(scum_castI64ToF32), I64, F32, -16777217, 0, -16777218.0, OK},
      {CAST(scum_castI64ToF32), I64, F32, 1, -39, FLT_MAX, OOR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << "(" << c.in << ", ie " << c.ie << ")");
    Slot in(c.src), out(c.dst);
    setInt(in, c.src, c.in);
    EXPECT_EQ(c.fn(out.p(), in.p(), c.ie, 7), c.rc);  // the output exponent is ignored
    if (c.dst == F32) {
      EXPECT_FLOAT_EQ(out.get<float>(), static_cast<float>(c.out));
    } else {
      EXPECT_DOUBLE_EQ(out.get<double>(), c.out);
    }
    EXPECT_TRUE(out.guardIntact());
  }
}

TEST(Casts, FloatToFloat) {
  struct {
    double in;
    float out;
    std::int16_t rc;
  } const cases[] = {
      {1e39, FLT_MAX, OOR},
      {-1e39, -FLT_MAX, OOR},
      {3.40282347e38, FLT_MAX, OK},
      {1e-39, 0.0f, OK},
      {-1e-39, 0.0f, OK},
      {0.0, 0.0f, OK},
      {0.1, 0.1f, OK},
      {-2.5, -2.5f, OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Slot in(F64), out(F32);
    in.set(c.in);
    EXPECT_EQ(scum_castF64ToF32(out.p(), in.p(), 3, 3), c.rc);
    EXPECT_EQ(out.get<float>(), c.out);
    EXPECT_TRUE(out.guardIntact());
  }

  Slot f(F32), d(F64);
  f.set(0.1f);
  EXPECT_EQ(scum_castF32ToF64(d.p(), f.p(), 3, 5), OK);  // exponents ignored, exact
  EXPECT_EQ(d.get<double>(), static_cast<double>(0.1f));

  Slot d2(F64);
  d.set(-1.25e-300);
  EXPECT_EQ(scum_castF64ToF64(d2.p(), d.p(), 3, 5), OK);
  EXPECT_EQ(d2.get<double>(), -1.25e-300);
}

TEST(Casts, PlainCopiesMoveExactlyTheirSize) {
  unsigned char src[17], dst[17];
  for (int i = 0; i < 17; ++i) src[i] = static_cast<unsigned char>(i + 1);
  const struct {
    Scum_CastFn fn;
    int size;
  } cases[] = {{scum_castF32ToF32, 4}, {scum_castU64ToU64, 8}, {scum_castU128ToU128, 16}};
  for (const auto& c : cases) {
    std::memset(dst, 0xEE, sizeof dst);
    EXPECT_EQ(c.fn(dst, src, 1, 2), OK);
    EXPECT_EQ(std::memcmp(dst, src, c.size), 0) << c.size;
    EXPECT_EQ(dst[c.size], 0xEE) << c.size;
  }
}

Nox_Bcd B(const char* digits, int exponent, bool negative = false) {
  Nox_Bcd b{};
  for (int i = 0; i < kBcdDigits && digits[i] != '\0'; ++i)
    b.digits[i] = static_cast<std::uint8_t>(digits[i] - '0');
  b.exponent = static_cast<std::int16_t>(exponent);
  b.sign = negative ? 1 : 0;
  return b;
}

std::string Text(const Nox_Bcd& b) {
  std::string s = b.sign ? "-" : "+";
  for (int i = 0; i < kBcdDigits; ++i) s += static_cast<char>('0' + b.digits[i]);
  return s + "E" + std::to_string(b.exponent);
}

struct BcdToIntCase {
  Scum_CastFn fn;
  const char* name;
  Kind dst;
  Nox_Bcd in;
  std::int16_t oe;
  S64 out;
  std::int16_t rc;
};

TEST(Casts, BcdToInteger) {
  const BcdToIntCase cases[] = {
      {CAST(scum_castBcdToI32), I32, B("12345", -12), 0, 1235, OK},
      {CAST(scum_castBcdToI32), I32, B("12345", -12, true), 0, -1235, OK},
      {CAST(scum_castBcdToI32), I32, B("12345", -12), 2, 123450, OK},
      {CAST(scum_castBcdToI32), I32, B("12345", -12), -3, 1, OK},
      {CAST(scum_castBcdToI32), I32, B("2147483648", -6), 0, 2147483647, OOR},
      {CAST(scum_castBcdToI32), I32, B("2147483648", -6, true), 0, -2147483648ll, OK},
      {CAST(scum_castBcdToI32), I32, B("2147483649", -6, true), 0, -2147483648ll, OOR},
      {CAST(scum_castBcdToI32), I32, B("2147483647", -6), 0, 2147483647, OK},
      {CAST(scum_castBcdToI32), I32, B("3", -6), 0, 2147483647, OOR},
      {CAST(scum_castBcdToI32), I32, B("1", 5), 0, 2147483647, OOR},
      {CAST(scum_castBcdToI32), I32, B("5", -16), 0, 1, OK},
      {CAST(scum_castBcdToI32), I32, B("5", -16, true), 0, -1, OK},
      {CAST(scum_castBcdToI32), I32, B("4", -16), 0, 0, OK},
      {CAST(scum_castBcdToI32), I32, B("0000000000000005", 4), 0, 50000, OK},  // leading zeros
      {CAST(scum_castBcdToI32), I32, B("1", 0), 32767, 2147483647, OOR},
      {CAST(scum_castBcdToI32), I32, B("1", 0), -32768, 0, OK},
      {CAST(scum_castBcdToI64), I64, B("9223372036854775", 3), 0, 9223372036854775000ll, OK},
      {CAST(scum_castBcdToI64), I64, B("9223372036854776", 3), 0, kMax64, OOR},
      {CAST(scum_castBcdToI64), I64, B("9223372036854776", 3, true), 0, kMin64, OOR},
      {CAST(scum_castBcdToI64), I64, B("8999999999999999", 3), 0, 8999999999999999000ll, OK},
      {CAST(scum_castBcdToI64), I64, B("1234567890123456", 2), 0, 123456789012345600ll, OK},
      {CAST(scum_castBcdToI64), I64, B("1234567890123456", 4), 0, kMax64, OOR},
      {CAST(scum_castBcdToI64), I64, B("1", -15), 3, 1000, OK},
      {CAST(scum_castBcdToI64), I64, B("12345", -12), 0, 1235, OK},
      {CAST(scum_castBcdToI64), I64, B("12345", -12, true), 0, -1235, OK},
      {CAST(scum_castBcdToI64), I64, B("0000000000000001", 10), 0, 10000000000ll, OK},
      {CAST(scum_castBcdToI64), I64, B("1", 0), 32767, kMax64, OOR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << "(" << Text(c.in) << ", oe " << c.oe << ")");
    Slot in(BCD), out(c.dst);
    in.set(c.in);
    EXPECT_EQ(c.fn(out.p(), in.p(), 5, c.oe), c.rc);  // the input exponent is ignored
    EXPECT_EQ(getInt(out, c.dst), c.out);
    EXPECT_TRUE(out.guardIntact());
  }
}

TEST(Casts, IntegerToBcd) {
  struct {
    Scum_CastFn fn;
    const char* name;
    Kind src;
    S64 in;
    std::int16_t ie;
    Nox_Bcd out;
  } const cases[] = {
      {CAST(scum_castI32ToBcd), I32, 1234, 3, B("1234", -15)},  // 1.234
      {CAST(scum_castI32ToBcd), I32, -5, 0, B("5", -15, true)},
      {CAST(scum_castI32ToBcd), I32, -2147483648ll, 0, B("2147483648", -6, true)},
      {CAST(scum_castI32ToBcd), I32, 0, 5, B("", -16)},
      {CAST(scum_castI64ToBcd), I64, 12345678901234567ll, 0, B("1234567890123457", 1)},
      {CAST(scum_castI64ToBcd), I64, kMin64, 0, B("9223372036854776", 3, true)},
      {CAST(scum_castI64ToBcd), I64, 5, -2, B("5", -13)},  // 500
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << "(" << c.in << ", ie " << c.ie << ")");
    Slot in(c.src), out(BCD);
    setInt(in, c.src, c.in);
    EXPECT_EQ(c.fn(out.p(), in.p(), c.ie, 9), OK);
    EXPECT_EQ(Text(out.get<Nox_Bcd>()), Text(c.out));
    EXPECT_TRUE(out.guardIntact());
  }
}

TEST(Casts, BcdAndDouble) {
  struct {
    Nox_Bcd in;
    double out;
    std::int16_t rc;
  } const toF64[] = {
      {B("12345", -12), 1234.5, OK},
      {B("0000000000000001", 300), 1e300, OK},  // outside the direct range, scaled
      {B("1", 300), DBL_MAX, OOR},
      {B("1", 300, true), -DBL_MAX, OOR},
      {B("1", -308), 1e-293, OK},
      {B("1", -330), 0.0, OK},  // below the smallest normal: flushed
      {B("1", -320), 1e-305, OK},
  };
  for (const auto& c : toF64) {
    SCOPED_TRACE(Text(c.in));
    Slot in(BCD), out(F64);
    in.set(c.in);
    EXPECT_EQ(scum_castBcdToF64(out.p(), in.p(), 0, 0), c.rc);
    EXPECT_DOUBLE_EQ(out.get<double>(), c.out);
  }

  struct {
    double in;
    Nox_Bcd out;
    std::int16_t rc;
  } const fromF64[] = {
      {1234.5, B("12345", -12), OK},
      {0.0, B("", -16), OK},
      {-0.3, B("3", -16, true), OK},
      {std::numeric_limits<double>::quiet_NaN(), B("", -16), OOR},
      {std::numeric_limits<double>::infinity(), B("1797693134862315", 293), OOR},
  };
  for (const auto& c : fromF64) {
    SCOPED_TRACE(c.in);
    Slot in(F64), out(BCD);
    in.set(c.in);
    EXPECT_EQ(scum_castF64ToBcd(out.p(), in.p(), 0, 0), c.rc);
    EXPECT_EQ(Text(out.get<Nox_Bcd>()), Text(c.out));
    EXPECT_TRUE(out.guardIntact());
  }
}

}  // namespace
