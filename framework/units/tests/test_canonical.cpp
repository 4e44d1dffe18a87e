// Canonical-form routines: decimal rescaling, the power family, the state-held modifiers.
#include <cfloat>
#include <cmath>

#include "framework/units/canonical.h"
#include "framework/units/tests/scum_fixture.h"

namespace {

// The routines take their impedance or reference from entry 0 of the list, so each list needs just
// one parameter.
const Scum_ParmRef kImpedance[] = {&IST_std_impedanceI32};
const Scum_ParmRef kReference[] = {&IST_std_reference_DbmF64};
const Scum_ParmRef kWrongType[] = {&IST_std_reference_DbmF64};  // F64 where an I32 is read

// The routine members are null because the tests call the routines directly; only the list and its
// count are used from these pairs.
const Scum_CanonicalPair kNoParms = {nullptr, nullptr, nullptr, 0};
const Scum_CanonicalPair kR = {nullptr, nullptr, kImpedance, 1};
const Scum_CanonicalPair kRef = {nullptr, nullptr, kReference, 1};
const Scum_CanonicalPair kRWrong = {nullptr, nullptr, kWrongType, 1};

}  // namespace

// Rescaling multiplies or divides by the power of ten between the two exponents. -1234500 at
// exponent 6 is -1234.5 thousandths and rounds away from zero to -1235, whereas -1499999
// millionths is nearer to -1. Going to tenths, 922337203685477581 times 10 exceeds INT64_MAX by 3,
// so the largest value is stored and hap_argOutOfRange returned.
TEST(CanonicalRescaling, DecimalCountsRoundHalfAwayAndSaturate) {
  struct {
    Scum_CanonicalFn fn;
    // The working exponent. The canonical exponent is fixed by the routine, so only the difference
    // between the two scales the value: 6 against 3 divides by 1000 on the way in.
    int16_t e;
    Value in;
    Value expected;
    HapCode rc;
  } cases[] = {
      {scum_AnyToI64e3, 6, i(nox_I64, 1234567), i(nox_I64, 1235), hap_OK},
      {scum_AnyToI64e3, 6, i(nox_I64, -1234500), i(nox_I64, -1235), hap_OK},
      {scum_AnyFromI64e3, 6, i(nox_I64, 1235), i(nox_I64, 1235000), hap_OK},
      {scum_AnyToI64e1, 0, i(nox_I64, 922337203685477581LL), i(nox_I64, INT64_MAX),
       hap_argOutOfRange},
      {scum_AnyFromI64e1, 3, i(nox_I64, 7), i(nox_I64, 700), hap_OK},
      {scum_AnyToI64e6, 6, i(nox_I64, -42), i(nox_I64, -42), hap_OK},
      {scum_AnyFromI64e6, 0, i(nox_I64, 2500000), i(nox_I64, 3), hap_OK},
      {scum_AnyToI32e6, 0, i(nox_I32, 2147), i(nox_I32, 2147000000), hap_OK},
      {scum_AnyToI32e6, 0, i(nox_I32, 2148), i(nox_I32, 2147483647), hap_argOutOfRange},
      {scum_AnyToI32e6, 0, i(nox_I32, -2148), i(nox_I32, -2147483647 - 1), hap_argOutOfRange},
      {scum_AnyFromI32e6, 0, i(nox_I32, 1500000), i(nox_I32, 2), hap_OK},
      {scum_AnyFromI32e6, 0, i(nox_I32, -1499999), i(nox_I32, -1), hap_OK},
      {scum_AnyToF64e0, 3, f(nox_F64, 1500.0), f(nox_F64, 1.5), hap_OK},
      {scum_AnyFromF64e0, 3, f(nox_F64, 1.5), f(nox_F64, 1500.0), hap_OK},
      {scum_AnyFromF64e0, 400, f(nox_F64, 1.0), f(nox_F64, DBL_MAX), hap_argOutOfRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "e " << c.e << " in " << c.in.i << "/" << c.in.f);
    // Eight bytes with eight-byte alignment hold any of the scalar types used in the table.
    alignas(8) unsigned char in[8], out[8];
    put(c.in, in);
    // Decimal rescaling needs neither state nor parameters, so the handle and the pair may be
    // null.
    EXPECT_EQ(c.fn(nullptr, out, in, nullptr, c.e), c.rc);
    const Value got = get(c.in.type, out);
    // Both fields are checked for every row. The one that does not belong to the type is 0 on
    // either side and so matches.
    EXPECT_EQ(got.i, c.expected.i);
    EXPECT_EQ(got.f, c.expected.f);
  }
}

// The expected values follow from the power in milliwatts. One volt across 50 ohms is 1 / 50 W =
// 20 mW, or 13.0103 dBm, and across 100 ohms 10 mW, or 10 dBm. For dBmV at 75 ohms, 0 dBm is
// sqrt(0.001 * 75) = 0.27386 V, or 48.75 dB above a millivolt. A ratio of 100 to a 10 dBm
// reference adds 20 dB and gives 30 dBm.
TEST_F(ScumFixture, PowerPairsAroundDbm) {
  struct {
    Scum_CanonicalFn fn;
    const Scum_CanonicalPair* pair;
    int32_t ohms;
    double reference;
    double in;
    // On failure this is the value reached before the failing step. For 3090 dBm that is the
    // exponent 3090 / 10 = 309, which is beyond the double range. The power is thus taken before
    // the step from milliwatts to watts; scaling first would have left an exponent of 306, which
    // fits.
    double expected;
    HapCode rc;
  } cases[] = {
      {scum_WattF64ToDbmF64, nullptr, 0, 0, 1.0, 30.0, hap_OK},
      {scum_WattF64ToDbmF64, nullptr, 0, 0, 0.001, 0.0, hap_OK},
      {scum_WattF64ToDbmF64, nullptr, 0, 0, 0.0, 0.0, hap_argOutOfRange},
      {scum_WattF64ToDbmF64, nullptr, 0, 0, -0.5, -0.5, hap_argOutOfRange},
      {scum_WattF64FromDbmF64, nullptr, 0, 0, 0.0, 0.001, hap_OK},
      {scum_WattF64FromDbmF64, nullptr, 0, 0, 30.0, 1.0, hap_OK},
      {scum_WattF64FromDbmF64, nullptr, 0, 0, 400.0, 1e37, hap_OK},
      {scum_WattF64FromDbmF64, nullptr, 0, 0, 3090.0, 309.0, hap_argOutOfRange},
      {scum_WattF64FromDbmF64, nullptr, 0, 0, -4000.0, -400.0, hap_argOutOfRange},
      {scum_DbpwF64FromDbmF64, nullptr, 0, 0, 0.0, 90.0, hap_OK},
      {scum_DbpwF64ToDbmF64, nullptr, 0, 0, 90.0, 0.0, hap_OK},
      {scum_VoltF64ToDbmF64, &kR, 50, 0, 1.0, 13.010299956639813, hap_OK},
      {scum_VoltF64ToDbmF64, &kR, 50, 0, -1.0, 13.010299956639813, hap_OK},
      {scum_VoltF64ToDbmF64, &kR, 50, 0, 0.0, 0.0, hap_argOutOfRange},
      {scum_VoltF64ToDbmF64, &kR, 100, 0, 1.0, 10.0, hap_OK},
      {scum_VoltF64ToDbmF64, &kR, 100, 0, 0.0, 0.0, hap_argOutOfRange},
      {scum_VoltF64ToDbmF64, &kR, 0, 0, 1.0, 1.0, hap_argOutOfRange},
      {scum_VoltF64FromDbmF64, &kR, 50, 0, 13.010299956639813, 1.0, hap_OK},
      {scum_VoltF64FromDbmF64, &kR, 100, 0, 10.0, 1.0, hap_OK},
      {scum_DbmvF64FromDbmF64, &kR, 75, 0, 0.0, 48.750612633917, hap_OK},
      {scum_DbmvF64ToDbmF64, &kR, 75, 0, 48.750612633917, 0.0, hap_OK},
      {scum_DbmvF64FromDbmF64, &kR, 600, 0, 0.0, 57.78151250383644, hap_OK},
      {scum_DbmvF64FromDbmF64, &kR, 100, 0, 0.0, 50.0, hap_OK},
      {scum_DbmvF64ToDbmF64, &kR, -5, 0, 7.0, 7.0, hap_argOutOfRange},
      {scum_DbuvF64FromDbmF64, &kR, 50, 0, 0.0, 106.98970004336019, hap_OK},
      {scum_DbuvF64ToDbmF64, &kR, 1000, 0, 120.0, 0.0, hap_OK},
      {scum_DbRefF64ToDbmF64, &kRef, 0, -10.0, 5.0, -5.0, hap_OK},
      {scum_DbRefF64FromDbmF64, &kRef, 0, -10.0, -5.0, 5.0, hap_OK},
      {scum_WattRatRefF64ToDbmF64, &kRef, 0, 10.0, 100.0, 30.0, hap_OK},
      {scum_WattRatRefF64ToDbmF64, &kRef, 0, 10.0, 0.0, 0.0, hap_argOutOfRange},
      {scum_WattRatRefF64FmDbmF64, &kRef, 0, 10.0, 30.0, 100.0, hap_OK},
      {scum_VoltRatRefF64ToDbmF64, &kRef, 0, 0.0, 10.0, 20.0, hap_OK},
      {scum_VoltRatRefF64FmDbmF64, &kRef, 0, 0.0, 20.0, 10.0, hap_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "R " << c.ohms << " ref " << c.reference << " in "
                                    << c.in);
    set(IST_std_impedanceI32, c.ohms);
    set(IST_std_reference_DbmF64, c.reference);
    // A start value that no row expects, so a routine that returned without writing its output
    // would be noticed, including in the failing rows.
    double out = 12345.0;
    EXPECT_EQ(c.fn(h, &out, &c.in, c.pair, 0), c.rc);
    // The tolerance is relative, so that 1e37 and 0.001 are judged alike. An expected 0 cannot be
    // a divisor and is compared by absolute difference.
    if (c.expected == 0.0 || c.expected == DBL_MAX)
      EXPECT_NEAR(out, c.expected, 1e-12);
    else
      EXPECT_NEAR(out / c.expected, 1.0, 1e-12) << out;
  }
}

TEST_F(ScumFixture, PowerPairsWithoutTheirParameterPassTheInputOn) {
  // The routines that depend on an impedance or a reference level. The plain watt and dBpW
  // conversions use fixed constants and are not affected by a missing parameter.
  const Scum_CanonicalFn needsParm[] = {
      scum_DbmvF64ToDbmF64,       scum_DbmvF64FromDbmF64,    scum_DbuvF64ToDbmF64,
      scum_DbuvF64FromDbmF64,     scum_VoltF64ToDbmF64,      scum_VoltF64FromDbmF64,
      scum_DbRefF64ToDbmF64,      scum_DbRefF64FromDbmF64,   scum_WattRatRefF64ToDbmF64,
      scum_WattRatRefF64FmDbmF64, scum_VoltRatRefF64ToDbmF64, scum_VoltRatRefF64FmDbmF64};
  // Not zero, so an output that was passed on can be told from one that was only cleared.
  const double in = 3.5;
  for (auto fn : needsParm) {
    double out = 0;
    EXPECT_EQ(fn(h, &out, &in, &kNoParms, 0), hap_SCUMISReadFail);
    EXPECT_EQ(out, in);
    out = 0;
    // A null pair must be handled like a pair with an empty list.
    EXPECT_EQ(fn(h, &out, &in, nullptr, 0), hap_SCUMISReadFail);
    EXPECT_EQ(out, in);
  }
  // A parameter of another type than the routine reads, or no state handle at all.
  double out = 0;
  EXPECT_EQ(scum_VoltF64ToDbmF64(h, &out, &in, &kRWrong, 0), hap_SCUMISReadFail);
  EXPECT_EQ(out, in);
  // Registering null takes the state handle away from the units manager for the rest of this test.
  // The fixture keeps its own pointer, so TearDown still closes the state handle.
  ASSERT_EQ(h->registerHandle(h, "istate", nullptr), hap_OK);
  out = 0;
  EXPECT_EQ(scum_DbRefF64ToDbmF64(h, &out, &in, &kRef, 0), hap_SCUMISReadFail);
  EXPECT_EQ(out, in);
}

TEST(CanonicalHelpers, StopAtTheFirstFailingStep) {
  double out = 0;
  // log10(100) * 10 + 30 = 50.
  EXPECT_EQ(scum_log10MulAddF64(&out, 100.0, 10.0, 30.0), hap_OK);
  EXPECT_DOUBLE_EQ(out, 50.0);
  // A negative number has no logarithm, so the first step fails and the input itself is the
  // output.
  EXPECT_EQ(scum_log10MulAddF64(&out, -1.0, 10.0, 30.0), hap_argOutOfRange);
  EXPECT_EQ(out, -1.0);
  // (20 + -10) / 10 = 1, and ten to that power is 10.
  EXPECT_EQ(scum_addDivPow10F64(&out, 20.0, -10.0, 10.0), hap_OK);
  EXPECT_NEAR(out, 10.0, 1e-12);
  // The sum 1 + 0 is already done when the division fails, so the sum is what the output holds.
  EXPECT_EQ(scum_addDivPow10F64(&out, 1.0, 0.0, 0.0), hap_SCUMDivByZero);
  EXPECT_EQ(out, 1.0);
  // A power of ten beyond 10^+-308 keeps its exponent: no saturated or flushed value.
  EXPECT_EQ(scum_addDivPow10F64(&out, 3100.0, 0.0, 10.0), hap_argOutOfRange);
  // The quotient 3100 / 10 is kept rather than DBL_MAX, so a caller that ignored the code would
  // see an exponent and not a power.
  EXPECT_EQ(out, 310.0);
  EXPECT_EQ(scum_addDivPow10F64(&out, -3100.0, 0.0, 10.0), hap_argOutOfRange);
  EXPECT_EQ(out, -310.0);
  // The exponent 308 is the upper edge that still succeeds.
  EXPECT_EQ(scum_addDivPow10F64(&out, 3080.0, 0.0, 10.0), hap_OK);
  EXPECT_NEAR(out / 1e308, 1.0, 1e-12);
}

// ---- modifiers ----

namespace {

// The combined lists put the multiplier first. The same list therefore serves a multiplier routine
// with a count of 1 and a combined routine with a count of 2.
const Scum_ParmRef kI32[] = {&IST_std_freqMult32, &IST_std_freqOffs32};
const Scum_ParmRef kI64[] = {&IST_std_freqMult64, &IST_std_freqOffs64};
const Scum_ParmRef kF64[] = {&IST_std_freqMultF64, &IST_std_freqOffsF64};
// The F32 factors are held in two unrelated F32 parameters; the first acts as multiplier, the
// second as offset.
const Scum_ParmRef kF32[] = {&IST_systemHKeyComms_Dummy, &IST_BrenlowChannel_Dummy};
const Scum_ParmRef kI16[] = {&IST_std_xDivisionsInt16};
// An offset routine reads entry 0, so it needs a list that starts with the offset and cannot use
// the combined lists above.
const Scum_ParmRef kOffsI32[] = {&IST_std_freqOffs32};
const Scum_ParmRef kOffsI64[] = {&IST_std_freqOffs64};
const Scum_ParmRef kOffsF64[] = {&IST_std_freqOffsF64};
const Scum_ParmRef kOffsF32[] = {&IST_BrenlowChannel_Dummy};

}  // namespace

class ModifierTest : public ScumFixture {
 protected:
  // Multiplier and offset of every working type.
  void setFactors(double m, double o) {
    set(IST_std_freqMult32, int32_t(m));
    set(IST_std_freqOffs32, int32_t(o));
    setI64(IST_std_freqMult64, int64_t(m));
    setI64(IST_std_freqOffs64, int64_t(o));
    set(IST_std_freqMultF64, m);
    set(IST_std_freqOffsF64, o);
    set(IST_systemHKeyComms_Dummy, float(m));
    set(IST_BrenlowChannel_Dummy, float(o));
    set(IST_std_xDivisionsInt16, int16_t(m));
  }
};

// Integer division rounds half away from zero: 11 / 3 gives 4 and -7 / 2 gives -4. A failing step
// leaves the value reached so far. With multiplier 0 and offset 3, the value 10 first becomes 7,
// then the division fails and 7 stays. In the other direction 2^30 times 2 is one more than the
// I32 maximum and saturates.
TEST_F(ModifierTest, MultiplierAndOffsetInEveryWorkingType) {
  struct {
    Scum_ModifierFn fn;
    const Scum_ParmRef* parms;
    int16_t count;
    double m, o;
    // 0 subtracts the offset and then divides; 1 multiplies and then adds, which undoes it in
    // reverse order.
    int direction;
    Value in;
    Value expected;
    HapCode rc;
  } cases[] = {
      {scum_moffI64WithI64, kI64, 2, 2, 10, 0, i(nox_I64, 30), i(nox_I64, 10), hap_OK},
      {scum_moffI64WithI64, kI64, 2, 2, 10, 1, i(nox_I64, 10), i(nox_I64, 30), hap_OK},
      {scum_multI64WithI64, kI64, 1, 3, 0, 0, i(nox_I64, 11), i(nox_I64, 4), hap_OK},
      {scum_multI64WithI64, kI64, 1, 3, 0, 1, i(nox_I64, 11), i(nox_I64, 33), hap_OK},
      {scum_offsI64WithI64, kOffsI64, 1, 0, -4, 0, i(nox_I64, 1), i(nox_I64, 5), hap_OK},
      {scum_multI32WithI32, kI32, 1, 3, 0, 0, i(nox_I32, 10), i(nox_I32, 3), hap_OK},
      {scum_multI32WithI32, kI32, 1, 2, 0, 0, i(nox_I32, -7), i(nox_I32, -4), hap_OK},
      {scum_multI32WithI32, kI32, 1, 2, 0, 1, i(nox_I32, 1 << 30), i(nox_I32, 2147483647),
       hap_argOutOfRange},
      {scum_multI32WithI32, kI32, 1, 0, 0, 0, i(nox_I32, 9), i(nox_I32, 9), hap_SCUMDivByZero},
      {scum_offsI32WithI32, kOffsI32, 1, 0, 5, 1, i(nox_I32, 2147483645), i(nox_I32, 2147483647),
       hap_argOutOfRange},
      {scum_moffI32WithI32, kI32, 2, 4, -5, 1, i(nox_I32, 1 << 30), i(nox_I32, 2147483647),
       hap_argOutOfRange},  // the product saturates; the offset is not added
      {scum_moffI32WithI32, kI32, 2, 0, 3, 0, i(nox_I32, 10), i(nox_I32, 7), hap_SCUMDivByZero},
      {scum_multF64WithF64, kF64, 1, 4, 0, 0, f(nox_F64, 10), f(nox_F64, 2.5), hap_OK},
      {scum_offsF64WithF64, kOffsF64, 1, 0, 0.5, 1, f(nox_F64, 1), f(nox_F64, 1.5), hap_OK},
      {scum_moffF64WithF64, kF64, 2, 2, 1, 0, f(nox_F64, 5), f(nox_F64, 2), hap_OK},
      {scum_moffF64WithF64, kF64, 2, 1e300, 0, 1, f(nox_F64, 1e10), f(nox_F64, DBL_MAX),
       hap_argOutOfRange},
      {scum_multF32WithF32, kF32, 1, 4, 0, 0, f(nox_F32, 10), f(nox_F32, 2.5), hap_OK},
      {scum_offsF32WithF32, kOffsF32, 1, 0, 0.25, 0, f(nox_F32, 1), f(nox_F32, 0.75), hap_OK},
      {scum_moffF32WithF32, kF32, 2, 2, 1, 1, f(nox_F32, 3), f(nox_F32, 7), hap_OK},
      {scum_multF64WithI16, kI16, 1, -4, 0, 0, f(nox_F64, 10), f(nox_F64, -2.5), hap_OK},
      {scum_multF64WithI16, kI16, 1, -4, 0, 1, f(nox_F64, 10), f(nox_F64, -40), hap_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "m " << c.m << " o " << c.o << " dir " << c.direction
                                    << " in " << c.in.i << "/" << c.in.f);
    setFactors(c.m, c.o);
    // The routine is called directly, so from this record it needs only the list and the count.
    const Scum_Modifier rec = {c.fn, c.parms, c.count};
    alignas(8) unsigned char in[8], out[8];
    put(c.in, in);
    EXPECT_EQ(c.fn(h, out, in, c.direction, &rec, 0), c.rc);
    const Value got = get(c.in.type, out);
    // Exact comparison also works for the floating-point rows, because their results, such as 2.5
    // and 0.75, have exact binary forms.
    EXPECT_EQ(got.i, c.expected.i);
    EXPECT_EQ(got.f, c.expected.f);
  }
}

TEST_F(ModifierTest, MissingParametersPassTheInputOn) {
  // Factors that would change the input in either direction: 30 would become 15 or 60 by the
  // multiplier and 29 or 31 by the offset. An output of 30 can therefore only be the input passed
  // on.
  setFactors(2, 1);
  const Nox_Int64 in = nox_int64FromS64(30);
  struct {
    Scum_ModifierFn fn;
    int16_t count;
  } cases[] = {
      {scum_multI64WithI64, 0}, {scum_offsI64WithI64, 0}, {scum_moffI64WithI64, 1},
      {scum_moffI64WithI64, 0},
  };
  for (const auto& c : cases) {
    // The list has two entries, but the count decides. The combined routine with a count of 1
    // fails although an offset stands behind the multiplier.
    const Scum_Modifier rec = {c.fn, kI64, c.count};
    for (int direction : {0, 1}) {
      Nox_Int64 out{};
      EXPECT_EQ(c.fn(h, &out, &in, direction, &rec, 0), hap_SCUMISReadFail) << c.count;
      EXPECT_EQ(nox_int64ToS64(out), 30);
    }
  }
  // Parameters of another type than the working type cannot be read as it.
  const Scum_Modifier wrong = {scum_multI32WithI32, kI64, 1};
  int32_t i32 = 8, out = 0;
  EXPECT_EQ(scum_multI32WithI32(h, &out, &i32, 0, &wrong, 0), hap_SCUMISReadFail);
  EXPECT_EQ(out, 8);
  const Scum_Modifier rec = {scum_multI64WithI64, kI64, 1};
  // From here on the list and types are right and only the state handle is absent, which must give
  // the same code and the same untouched value.
  ASSERT_EQ(h->registerHandle(h, "istate", nullptr), hap_OK);
  Nox_Int64 o64{};
  EXPECT_EQ(scum_multI64WithI64(h, &o64, &in, 1, &rec, 0), hap_SCUMISReadFail);
  EXPECT_EQ(nox_int64ToS64(o64), 30);
}
