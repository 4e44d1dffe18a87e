// Typed parameter arithmetic: stepping and its overflow detection, rounding, tolerance compare.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/happenings.h"
#include "framework/semeval/typeops.h"

namespace {

// Checks the type tables that step, round, compare and validate typed parameter values. The
// operations reach a value through a pointer to a pointer, so Cell bundles a value with the
// pointer to it and ref() hands out that pointer's address. Expected results are written out as
// numbers, mostly in case tables that a loop runs through, and many of them sit at the edge of a
// type's range.
template <class T>
struct Cell {
  T v;
  // Points into this same object. A copied Cell would still point at the source's value, so cells
  // are built in place.
  void* p = &v;
  explicit Cell(T x) : v(x) {}
  Se_ValueRef ref() { return &p; }
};

struct IntStep {
  const char* name;
  // The address of the table pointer, so it is followed twice to reach the operations.
  const Se_TypeOps* const* ops;
  // 64 bits hold the full range of both int32 and uint32, so one struct serves the integer types.
  int64_t current, size;
  int16_t count;
  int64_t expected;
  uint8_t direction;
  uint8_t up, down;
};

template <class T>
void runIntStep(const IntStep& c) {
  const Se_TypeOps* o = *c.ops;
  Cell<T> nw(0), cur(static_cast<T>(c.current)), size(static_cast<T>(c.size));
  uint8_t dir = o->step(nw.ref(), cur.ref(), size.ref(), c.count, 0);
  EXPECT_EQ(static_cast<int64_t>(nw.v), c.expected);
  EXPECT_EQ(dir, c.direction);
  // Starting at 9 shows that overflows writes both flags, including the one that is 0.
  uint8_t up = 9, down = 9;
  o->overflows(&up, &down, dir, nw.ref(), cur.ref());
  EXPECT_EQ(up, c.up);
  EXPECT_EQ(down, c.down);
}

// The new value is current plus count times size, cut to the type's width: for i8, 120 + 10 = 130
// becomes 130 - 256 = -126. Direction is 2 for up and 0 for down; overflows needs it together with
// the old and new values to see the wrap.
TEST(TypeOps, IntegerStepsWrapInTheirWidthAndReportTheOverflow) {
  const IntStep cases[] = {
      {"u8 250 + 10", &se_parU8, 250, 10, 1, 4, 2, 1, 0},
      {"i8 120 + 10", &se_parI8, 120, 10, 1, -126, 2, 1, 0},
      {"i8 -120 - 10", &se_parI8, -120, 10, -1, 126, 0, 0, 1},
      {"i8 negative size up count", &se_parI8, 5, -2, 3, -1, 0, 0, 0},
      {"u16 65535 + 1", &se_parU16, 65535, 1, 1, 0, 2, 1, 0},
      {"u16 0 - 1", &se_parU16, 0, 1, -1, 65535, 0, 0, 1},
      {"i16 inside", &se_parI16, -3, 4, 2, 5, 2, 0, 0},
      {"i32 max + 1", &se_parI32, 2147483647, 1, 1, -2147483648LL, 2, 1, 0},
      {"u32 1 - 2", &se_parU32, 1, 2, -1, 4294967295LL, 0, 0, 1},
      {"enum step like i32", &se_parEnum, 3, 1, -2, 1, 0, 0, 0},
      {"zero count counts as up", &se_parI32, 7, -5, 0, 7, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    switch ((*c.ops)->type) {
      case nox_U8: runIntStep<uint8_t>(c); break;
      case nox_I8: runIntStep<int8_t>(c); break;
      case nox_U16: runIntStep<uint16_t>(c); break;
      case nox_I16: runIntStep<int16_t>(c); break;
      case nox_U32: runIntStep<uint32_t>(c); break;
      // Takes int32 and also the enum type, which steps like int32.
      default: runIntStep<int32_t>(c); break;
    }
  }
}

TEST(TypeOps, ZeroCountWithNegativeSizeGoesDownForSignedTypes) {
  // A zero count counts as positive, so a negative size with zero count means "down".
  Cell<int32_t> nw(0), cur(7), size(-5);
  EXPECT_EQ(se_parI32->step(nw.ref(), cur.ref(), size.ref(), 0, 0), 0);
  Cell<int32_t> size2(0);
  // With a size of zero the sign of the count alone decides: -1 gives down, 1 gives up.
  EXPECT_EQ(se_parI32->step(nw.ref(), cur.ref(), size2.ref(), -1, 0), 0);
  EXPECT_EQ(se_parI32->step(nw.ref(), cur.ref(), size2.ref(), 1, 0), 2);
}

// 1e308 + 1e308 is beyond the largest double and becomes infinity, yet no overflow is flagged. A
// boolean stepped from 1 turns to 0, also without a flag.
TEST(TypeOps, FloatsAndBooleansNeverReportAnOverflow) {
  Cell<double> nw(0), cur(1e308), size(1e308);
  uint8_t dir = se_parF64->step(nw.ref(), cur.ref(), size.ref(), 1, 0);
  EXPECT_EQ(dir, 2);
  uint8_t up = 9, down = 9;
  se_parF64->overflows(&up, &down, dir, nw.ref(), cur.ref());
  EXPECT_EQ(up, 0);
  EXPECT_EQ(down, 0);
  Cell<uint8_t> b(1), bc(1), one(1);
  dir = se_parBool->step(b.ref(), bc.ref(), one.ref(), 1, 1);
  EXPECT_EQ(b.v, 0);
  se_parBool->overflows(&up, &down, dir, b.ref(), bc.ref());
  EXPECT_EQ(up, 0);
}

struct RoundCase {
  int64_t v, r, expected;
};

// 7 lies halfway between 6 and 8 and goes to 8; -7 goes to -8. The sign of the rounding step does
// not matter: 15 to -10 gives 20.
TEST(TypeOps, SignedAndUnsignedRoundingTakeHalvesAwayFromZero) {
  const RoundCase i32[] = {{7, 2, 8}, {-7, 2, -8}, {5, 10, 10}, {4, 10, 0}, {15, 10, 20},
                           {-15, 10, -20}, {15, -10, 20}, {9, 1, 9}};
  for (const auto& c : i32) {
    Cell<int32_t> v(static_cast<int32_t>(c.v)), r(static_cast<int32_t>(c.r));
    EXPECT_EQ(se_parI32->round(v.ref(), r.ref()), hap_OK);
    EXPECT_EQ(v.v, c.expected) << c.v << " to " << c.r;
  }
  const RoundCase u16[] = {{7, 2, 8}, {14, 10, 10}, {15, 10, 20}};
  for (const auto& c : u16) {
    Cell<uint16_t> v(static_cast<uint16_t>(c.v)), r(static_cast<uint16_t>(c.r));
    se_parU16->round(v.ref(), r.ref());
    EXPECT_EQ(v.v, c.expected) << c.v << " to " << c.r;
  }
}

// For int8, 125 would round to 130, above 127, so it becomes 120. For uint8, 255 would become 260
// and gives 250.
TEST(TypeOps, RoundingNeverLeavesTheType) {
  // The multiple above does not fit: the multiple below is taken instead of wrapping.
  Cell<int8_t> v(125), r(10);
  se_parI8->round(v.ref(), r.ref());
  EXPECT_EQ(v.v, 120);
  Cell<int32_t> w(2147483647), rw(10);
  se_parI32->round(w.ref(), rw.ref());
  EXPECT_EQ(w.v, 2147483640);
  Cell<uint8_t> u(255), ru(10);
  se_parU8->round(u.ref(), ru.ref());
  EXPECT_EQ(u.v, 250);
}

// 0.25 to 0.1 looks like a tie, but the double nearest 0.1 is slightly larger, so 0.25 falls just
// short of the half and gives 0.2.
TEST(TypeOps, FloatingRoundingFollowsTheBinaryRemainder) {
  struct Case {
    double v, r, expected;
  } cases[] = {{2.5, 1.0, 3.0},  {-2.5, 1.0, -3.0}, {1.25, 0.5, 1.5},
               {0.75, 0.5, 1.0}, {0.25, 0.1, 0.2},  {9.9e37, 1.0, 9.9e37}};
  for (const auto& c : cases) {
    Cell<double> v(c.v), r(c.r);
    se_parF64->round(v.ref(), r.ref());
    EXPECT_DOUBLE_EQ(v.v, c.expected) << c.v << " to " << c.r;
  }
  // The remainder of infinity is not a number, so infinity has to be left as it is.
  Cell<double> inf(std::numeric_limits<double>::infinity()), one(1.0);
  se_parF64->round(inf.ref(), one.ref());
  EXPECT_TRUE(std::isinf(inf.v));
  Cell<float> f(2.5f), rf(1.0f);
  se_parF32->round(f.ref(), rf.ref());
  EXPECT_EQ(f.v, 3.0f);
}

// Neighbouring values count as equal: 3.0000000000000004 is one representable step above 3, while
// 3.000000000000001 is two steps and differs. Numbers too small for normal form, such as 1e-310,
// equal zero; 1e-300 does not.
TEST(TypeOps, ToleranceCompare) {
  EXPECT_EQ(se_compareF64(3.0000000000000004, 3.0), 0);
  EXPECT_EQ(se_compareF64(3.0, 3.0000000000000004), 0);
  EXPECT_EQ(se_compareF64(3.000000000000001, 3.0), 1);
  EXPECT_EQ(se_compareF64(1e-310, 0.0), 0);
  EXPECT_EQ(se_compareF64(0.0, -0.0), 0);
  EXPECT_NE(se_compareF64(1e-300, 0.0), 0);
  EXPECT_EQ(se_compareF64(-1.0, 1.0), -1);
  EXPECT_EQ(se_compareF32(1.0f, 1.0000001f), 0);
  EXPECT_EQ(se_compareF32(1.0f, 1.0000003f), -1);
  EXPECT_EQ(se_compareF32(1e-39f, 0.0f), 0);
}

// Not-a-number is refused, infinity passes. The boolean check also changes its argument: a 5
// becomes 1.
TEST(TypeOps, NumberChecks) {
  Cell<double> nan(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(se_parF64->check(nan.ref()), hap_illegalParmValue);
  Cell<float> nanf(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(se_parF32->check(nanf.ref()), hap_illegalParmValue);
  Cell<double> inf(std::numeric_limits<double>::infinity());
  EXPECT_EQ(se_parF64->check(inf.ref()), hap_OK);
  Cell<uint8_t> five(5);
  EXPECT_EQ(se_parBool->check(five.ref()), hap_OK);
  EXPECT_EQ(five.v, 1);
}

TEST(TypeOps, TablesCarryTheirStateAccessTypeCodes) {
  const struct {
    const Se_TypeOps* const* ops;
    uint8_t type;
  } cases[] = {{&se_parI8, 0},  {&se_parI16, 1}, {&se_parI32, 2},  {&se_parU8, 4},
               {&se_parU16, 5}, {&se_parU32, 6}, {&se_parF32, 9},  {&se_parF64, 10},
               {&se_parEnum, 14}, {&se_parBool, 13}};
  for (const auto& c : cases) {
    EXPECT_EQ((*c.ops)->type, c.type);
    EXPECT_EQ((*c.ops)->format, 1u);
  }
}

}  // namespace
