// The units manager module and `convert` across value types, exponents and state modifiers.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "framework/units/suds.h"
#include "framework/units/tests/scum_fixture.h"

namespace {

int infoVersion310(const void*) { return 310; }
int infoVersion405(const void*) { return 405; }
int infoVersion500(const void*) { return 500; }

}  // namespace

TEST(ScumModule, OpenAcceptsOnlyMajorVersionFour) {
  MemMgr* mm = os_memMgrOpen();
  ASSERT_NE(mm, nullptr);
  const struct {
    int (*version)(const void*);
    bool opens;
  } cases[] = {{infoVersion310, false}, {infoVersion500, false}, {infoVersion405, true}};
  for (const auto& c : cases) {
    const Scum_InfoData info = {{c.version, nox_infoFail}, {}, 0, 0};
    Scum_Handle* h = scum_open(mm, &info);
    EXPECT_EQ(h != nullptr, c.opens) << c.version(nullptr);
    if (h) h->head.close(h);
  }
  EXPECT_EQ(scum_open(nullptr, &inst_scum), nullptr);
  EXPECT_EQ(scum_open(mm, nullptr), nullptr);
  mm->close(mm);
}

TEST_F(ScumFixture, VersionAndUnusedSlots) {
  EXPECT_EQ(h->head.version(h), 400);
  EXPECT_EQ(inst_scum.head.version(&inst_scum), 400);
  EXPECT_EQ(inst_scum.head.fail(&inst_scum), hap_fail);
  for (auto op : h->head.reserved) EXPECT_EQ(op(h), hap_systemError);
  for (auto op : h->unused9to16) EXPECT_EQ(op(h, 1, 2), hap_systemError);
  EXPECT_STREQ(scum_ident, "@(#)NOX Rev: 4.05.02; scum Rev 4.00");
}

TEST_F(ScumFixture, HandlesByName) {
  EXPECT_EQ(h->getHandle(h, "istate"), is);
  EXPECT_EQ(h->getHandle(h, "memmgr"), mm);
  EXPECT_EQ(h->registerHandle(h, "rlock", mm), hap_systemError);
  EXPECT_EQ(h->getHandle(h, "rlock"), nullptr);
  EXPECT_EQ(h->getHandle(h, nullptr), nullptr);
  EXPECT_EQ(h->registerHandle(h, nullptr, mm), hap_SCUMInvalidHandle);
  EXPECT_EQ(h->getHandle(h, "istate"), is);  // unchanged by the refused names
  EXPECT_EQ(h->registerHandle(h, "istate", nullptr), hap_OK);
  EXPECT_EQ(h->getHandle(h, "istate"), nullptr);
}

// ---- type pairs through the complete F64 table ----

struct TypeCase {
  Value in;
  uint8_t outType;
  Value expected;
  HapCode rc;
};

TEST_F(ScumFixture, EveryScalarTypeThroughTheCompleteTable) {
  constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
  constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
  const TypeCase cases[] = {
      // F64 into every integer width: rounding halves away from zero, saturation only when the
      // rounded value lies outside the type.
      {f(nox_F64, 127.4), nox_I8, i(nox_I8, 127), hap_OK},
      {f(nox_F64, 127.5), nox_I8, i(nox_I8, 127), hap_argOutOfRange},
      {f(nox_F64, -128.4), nox_I8, i(nox_I8, -128), hap_OK},
      {f(nox_F64, -128.5), nox_I8, i(nox_I8, -128), hap_argOutOfRange},
      {f(nox_F64, 2.5), nox_I8, i(nox_I8, 3), hap_OK},
      {f(nox_F64, -2.5), nox_I8, i(nox_I8, -3), hap_OK},
      {f(nox_F64, 300000.0), nox_I16, i(nox_I16, 32767), hap_argOutOfRange},
      {f(nox_F64, -32768.4), nox_I16, i(nox_I16, -32768), hap_OK},
      {f(nox_F64, 2147483647.4), nox_I32, i(nox_I32, 2147483647), hap_OK},
      {f(nox_F64, 3e9), nox_I32, i(nox_I32, 2147483647), hap_argOutOfRange},
      {f(nox_F64, -3e9), nox_I32, i(nox_I32, -2147483647 - 1), hap_argOutOfRange},
      {f(nox_F64, -0.4), nox_U8, i(nox_U8, 0), hap_OK},
      {f(nox_F64, -0.5), nox_U8, i(nox_U8, 0), hap_argOutOfRange},
      {f(nox_F64, 255.4), nox_U8, i(nox_U8, 255), hap_OK},
      {f(nox_F64, 256.0), nox_U8, i(nox_U8, 255), hap_argOutOfRange},
      {f(nox_F64, 65535.49), nox_U16, i(nox_U16, 65535), hap_OK},
      {f(nox_F64, 70000.0), nox_U16, i(nox_U16, 65535), hap_argOutOfRange},
      {f(nox_F64, 4294967295.0), nox_U32, i(nox_U32, 4294967295), hap_OK},
      {f(nox_F64, 5e9), nox_U32, i(nox_U32, 4294967295), hap_argOutOfRange},
      {f(nox_F64, -1.0), nox_U32, i(nox_U32, 0), hap_argOutOfRange},
      {f(nox_F64, 2.5), nox_I64, i(nox_I64, 3), hap_OK},
      {f(nox_F64, 9.3e18), nox_I64, i(nox_I64, kI64Max), hap_argOutOfRange},
      {f(nox_F64, -9223372036854775808.0), nox_I64, i(nox_I64, kI64Min), hap_OK},
      {f(nox_F64, 1e39), nox_F32, f(nox_F32, FLT_MAX), hap_argOutOfRange},
      {f(nox_F64, 1e-39), nox_F32, f(nox_F32, 0.0), hap_OK},
      {f(nox_F64, DBL_MAX), nox_F64, f(nox_F64, DBL_MAX), hap_OK},
      // Every type into F64, exactly.
      {i(nox_I8, -128), nox_F64, f(nox_F64, -128.0), hap_OK},
      {i(nox_I16, -32768), nox_F64, f(nox_F64, -32768.0), hap_OK},
      {i(nox_I32, -2147483647 - 1), nox_F64, f(nox_F64, -2147483648.0), hap_OK},
      {i(nox_I64, kI64Min), nox_F64, f(nox_F64, -9223372036854775808.0), hap_OK},
      {i(nox_U8, 200), nox_F64, f(nox_F64, 200.0), hap_OK},
      {i(nox_U16, 65535), nox_F64, f(nox_F64, 65535.0), hap_OK},
      {i(nox_U32, 4294967295), nox_F64, f(nox_F64, 4294967295.0), hap_OK},
      {f(nox_F32, FLT_MAX), nox_F64, f(nox_F64, double(FLT_MAX)), hap_OK},
      // Integer to integer through the working double.
      {i(nox_I32, 128), nox_I8, i(nox_I8, 127), hap_argOutOfRange},
      {i(nox_I16, -1), nox_U16, i(nox_U16, 0), hap_argOutOfRange},
      {i(nox_U32, 4294967295), nox_I32, i(nox_I32, 2147483647), hap_argOutOfRange},
      {i(nox_I64, 1234567), nox_U32, i(nox_U32, 1234567), hap_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "in type " << int(c.in.type) << " " << c.in.f << "/"
                                    << c.in.i << " out type " << int(c.outType));
    alignas(8) unsigned char in[8] = {}, out[8] = {};
    put(c.in, in);
    EXPECT_EQ(h->convert(h, out, in, c.outType, sud_std_float64, c.in.type, sud_std_float64),
              c.rc);
    const Value got = get(c.outType, out);
    EXPECT_EQ(got.i, c.expected.i);
    EXPECT_EQ(got.f, c.expected.f);
  }
}

TEST_F(ScumFixture, BcdInAndOutThroughTheCompleteTable) {
  struct {
    const char* text;
    uint8_t outType;
    Value expected;
    HapCode rc;
  } cases[] = {
      {"2.5", nox_I32, i(nox_I32, 3), hap_OK},
      {"-2.5", nox_I8, i(nox_I8, -3), hap_OK},
      {"1.5E3", nox_I16, i(nox_I16, 1500), hap_OK},
      {"-0.125", nox_F64, f(nox_F64, -0.125), hap_OK},
      {"1E300", nox_F64, f(nox_F64, 1e300), hap_OK},
      {"1E400", nox_F64, f(nox_F64, DBL_MAX), hap_argOutOfRange},
      {"1E400", nox_I32, i(nox_I32, 2147483647), hap_argOutOfRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Nox_Bcd in = bcd(c.text);
    alignas(8) unsigned char out[8] = {};
    EXPECT_EQ(h->convert(h, out, &in, c.outType, sud_std_float64, nox_BCD, sud_std_float64),
              c.rc);
    const Value got = get(c.outType, out);
    EXPECT_EQ(got.i, c.expected.i);
    EXPECT_EQ(got.f, c.expected.f);
  }
  // Out to BCD: the double's value in decimal.
  const double x = -1234.5;
  Nox_Bcd out{};
  EXPECT_EQ(h->convert(h, &out, &x, nox_BCD, sud_std_float64, nox_F64, sud_std_float64), hap_OK);
  EXPECT_EQ(bcdtod(&out), -1234.5);
}

TEST_F(ScumFixture, TypesWithoutACastLeaveTheOutputUntouched) {
  const double in = 1.0;
  struct {
    uint8_t outType;
    const Scum_Sud* outSud;
    uint8_t inType;
    const Scum_Sud* inSud;
  } cases[] = {
      {nox_U64, sud_std_float64, nox_F64, sud_std_float64},
      {nox_BOOLEAN, sud_std_float64, nox_F64, sud_std_float64},
      {nox_ENUM, sud_std_float64, nox_F64, sud_std_float64},
      {11, sud_std_float64, nox_F64, sud_std_float64},
      {12, sud_std_float64, nox_F64, sud_std_float64},
      {18, sud_std_float64, nox_F64, sud_std_float64},
      {19, sud_std_float64, nox_F64, sud_std_float64},
      {200, sud_std_float64, nox_F64, sud_std_float64},
      {nox_F64, sud_std_float64, nox_U64, sud_std_float64},
      {nox_I32, sud_freq64, nox_F64, sud_std_float64},   // F64-only table: no I32 slot
      {nox_F64, sud_std_float64, nox_F32, sud_sud_dbm},  // nor an F32 slot
      {nox_F64, nullptr, nox_F64, sud_std_float64},
      {nox_F64, sud_std_float64, nox_F64, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.outType) << " <- " << int(c.inType));
    unsigned char out[32];
    std::memset(out, 0xA5, sizeof out);
    EXPECT_EQ(h->convert(h, out, &in, c.outType, c.outSud, c.inType, c.inSud),
              hap_SCUMSystemError);
    for (unsigned char b : out) ASSERT_EQ(b, 0xA5);
  }
}

TEST_F(ScumFixture, WattAndDbmUnits) {
  double out = -1;
  EXPECT_EQ(f64(1.0, sud_sud_watt, sud_sud_dbm, &out), hap_OK);
  EXPECT_NEAR(out, 30.0, 1e-12);
  EXPECT_EQ(f64(0.0, sud_sud_dbm, sud_sud_watt, &out), hap_OK);
  EXPECT_NEAR(out, 0.001, 1e-15);
  EXPECT_EQ(f64(1.0, sud_c1Watt, sud_c1dBm, &out), hap_OK);
  EXPECT_NEAR(out, 30.0, 1e-12);
  // No power has no level: reported, the value reached when the logarithm failed written.
  EXPECT_EQ(f64(0.0, sud_sud_watt, sud_sud_dbm, &out), hap_argOutOfRange);
  EXPECT_EQ(out, 0.0);
  EXPECT_EQ(f64(-1.0, sud_sud_watt, sud_sud_dbm, &out), hap_argOutOfRange);
  EXPECT_EQ(out, -1.0);
  // A level whose power of ten lies beyond 10^308 has no watt value.
  EXPECT_EQ(f64(3090.0, sud_sud_dbm, sud_sud_watt, &out), hap_argOutOfRange);
  EXPECT_EQ(out, 309.0);
  // Through the double's integer side: 1 W as an I16 count of dBm.
  const double watts = 1.0;
  int16_t dbm = 0;
  EXPECT_EQ(h->convert(h, &dbm, &watts, nox_I16, sud_c1dBm, nox_F64, sud_c1Watt), hap_OK);
  EXPECT_EQ(dbm, 30);
}

// ---- the integer working types and exponents ----

TEST_F(ScumFixture, I64CountsKeepTheQuantityAndRoundOnce) {
  // 1.2345 as thousandths is 1234.5, rounded to 1235; back out as decimal 1.235.
  const Nox_Bcd in = bcd("1.2345");
  Nox_Bcd out{};
  EXPECT_EQ(h->convert(h, &out, &in, nox_BCD, sud_c1Scalare3, nox_BCD, sud_c1Hz), hap_OK);
  EXPECT_EQ(bcdtod(&out), 1.235);

  int32_t five = 5, got = 0;
  EXPECT_EQ(h->convert(h, &got, &five, nox_I32, sud_c1Scalare3, nox_I32, sud_c1Hz), hap_OK);
  EXPECT_EQ(got, 5);

  // A saturated working value still reaches the output, scaled by the cast out.
  const Nox_Bcd big = bcd("9.3E18");
  Nox_Int64 sat{};
  EXPECT_EQ(h->convert(h, &sat, &big, nox_I64, sud_c1Scalare3, nox_BCD, sud_c1Hz),
            hap_argOutOfRange);
  EXPECT_EQ(nox_int64ToS64(sat), 9223372036854776LL);

  double d = 0;
  const float fin = 2.0f;
  EXPECT_EQ(h->convert(h, &d, &fin, nox_F64, sud_c1Scalare3, nox_F32, sud_c1Hz), hap_OK);
  EXPECT_EQ(d, 2.0);
}

TEST_F(ScumFixture, I32MillionthsWithValueExponent) {
  struct {
    Value in;           // or BCD when text is set
    const char* text;
    uint8_t outType;
    int64_t expected;
    HapCode rc;
  } cases[] = {
      {f(nox_F64, 1.2345678), nullptr, nox_I32, 1234568, hap_OK},
      {{nox_BCD, 0, 0}, "0.0000015", nox_I32, 2, hap_OK},
      {{nox_BCD, 0, 0}, "-0.0000025", nox_I32, -3, hap_OK},
      {i(nox_I32, 1500000), nullptr, nox_I16, 32767, hap_argOutOfRange},
      {i(nox_I64, 5000000000LL), nullptr, nox_I32, 2147483647, hap_argOutOfRange},
      {i(nox_U16, 65535), nullptr, nox_U8, 255, hap_argOutOfRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.text ? c.text : "") << c.in.f << "/" << c.in.i);
    alignas(8) unsigned char in[32] = {}, out[8] = {};
    if (c.text) {
      const Nox_Bcd b = bcd(c.text);
      std::memcpy(in, &b, sizeof b);
    } else {
      put(c.in, in);
    }
    EXPECT_EQ(h->convert(h, out, in, c.outType, sud_c1Time, c.in.type, sud_c1Time), c.rc);
    EXPECT_EQ(get(c.outType, out).i, c.expected);
  }
  // Counts of millionths in, a double in base units out.
  const int32_t micro = 2500000;
  double sec = 0;
  EXPECT_EQ(h->convert(h, &sec, &micro, nox_F64, sud_c1Time, nox_I32, sud_c1Time), hap_OK);
  EXPECT_EQ(sec, 2.5);
}

// ---- modifiers from the state ----

TEST_F(ScumFixture, ModifiersApplyTheStateMultiplierAndOffset) {
  setI64(IST_std_freqMult64, 2);
  setI64(IST_std_freqOffs64, 1000000);  // 1 Hz in millionths
  struct {
    const Scum_Sud* in;
    const Scum_Sud* out;
    int32_t value;
    int32_t expected;
  } cases[] = {
      {sud_c1OffsHz, sud_c1MultHz, 5, 8},   // (5 - 1) * 2
      {sud_c1MultHz, sud_c1OffsHz, 5, 4},   // 5 / 2 + 1, 3.5 rounded away from zero
      {sud_c1MoffHz, sud_c1MoffHz, 7, 7},   // inverse operations
      {sud_c1MoffHz, sud_c1OffsHz, 5, 3},   // (5 - 1) / 2 + 1
      {sud_c1OffsHz, sud_c1MoffHz, 5, 9},   // (5 - 1) * 2 + 1
  };
  for (const auto& c : cases) {
    int32_t out = 0;
    EXPECT_EQ(h->convert(h, &out, &c.value, nox_I32, c.out, nox_I32, c.in), hap_OK);
    EXPECT_EQ(out, c.expected) << c.value;
  }
  // A changed multiplier is read at every conversion.
  setI64(IST_std_freqMult64, 10);
  int32_t five = 5, out = 0;
  EXPECT_EQ(h->convert(h, &out, &five, nox_I32, sud_c1MultHz, nox_I32, sud_c1OffsHz), hap_OK);
  EXPECT_EQ(out, 40);
}

TEST_F(ScumFixture, FailedModifierEndsTheChainButTheCastOutRuns) {
  int32_t five = 5, out = 0;
  // Multiplier 0: division by zero passes the dividend on.
  EXPECT_EQ(h->convert(h, &out, &five, nox_I32, sud_c1OffsHz, nox_I32, sud_c1MultHz),
            hap_SCUMDivByZero);
  EXPECT_EQ(out, 5);
  // No state handle: the modifier cannot read, the input passes unchanged.
  setI64(IST_std_freqMult64, 2);
  ASSERT_EQ(h->registerHandle(h, "istate", nullptr), hap_OK);
  out = 0;
  EXPECT_EQ(h->convert(h, &out, &five, nox_I32, sud_c1MultHz, nox_I32, sud_c1OffsHz),
            hap_SCUMISReadFail);
  EXPECT_EQ(out, 5);
  // A saturated multiplication is reported and kept.
  ASSERT_EQ(h->registerHandle(h, "istate", is), hap_OK);
  setI64(IST_std_freqMult64, 4000000000000LL);
  Nox_Int64 big{};
  EXPECT_EQ(h->convert(h, &big, &five, nox_I64, sud_c1MultHz, nox_I32, sud_c1OffsHz),
            hap_argOutOfRange);
  EXPECT_EQ(nox_int64ToS64(big), 9223372036855LL);  // largest count of millionths, in units
}
