/*
 * Checks 64-bit integer routines that work on a pair of 32-bit words by comparing them with native
 * 64-bit results. Operands are built from native integers through small conversion helpers, passed
 * by address, and converted back for the comparison. Add, subtract, shift and signed multiply or
 * divide write into their operands, so the tests reload those before the next call and check what
 * is left in them. Most tests walk a table in which every row holds its inputs and the expected
 * results.
 */
#include "framework/numeric/math64.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr std::uint64_t kMin = 0x8000000000000000ull;  // most negative, read signed
constexpr std::uint64_t kAllOnes = 0xFFFFFFFFFFFFFFFFull;

Nox_Int64 I(std::uint64_t v) { return nox_int64FromU64(v); }
Nox_Int64 S(std::int64_t v) { return nox_int64FromS64(v); }
std::uint64_t U(const Nox_Int64& v) { return nox_int64ToU64(v); }
std::int64_t V(const Nox_Int64& v) { return nox_int64ToS64(v); }

TEST(Math64, PairKeepsHighWordFirstInMemory) {
  const Nox_Int64 v = I(0x0123456789ABCDEFull);
  std::uint32_t words[2];
  // Copying the bytes out shows the real layout. A native 64-bit integer on a little-endian
  // machine would put 0x89ABCDEF first, so the pair cannot simply be overlaid on one there.
  std::memcpy(words, &v, sizeof words);
  EXPECT_EQ(words[0], 0x01234567u);
  EXPECT_EQ(words[1], 0x89ABCDEFu);
}

TEST(Math64, AddCarriesAndSubBorrowsAcrossWords) {
  Nox_Int64 a{0, 0xFFFFFFFF};
  const Nox_Int64 one{0, 1};
  // The low word goes from 0xFFFFFFFF to 0 and the carry makes the high word 1. The sum is stored
  // in the first operand and also returned, hence the comparison of r with a.
  const Nox_Int64 r = add64(&a, &one);
  EXPECT_EQ(a.hi, 1u);
  EXPECT_EQ(a.lo, 0u);
  EXPECT_EQ(U(r), U(a));

  Nox_Int64 b{1, 0};
  sub64(&b, &one);
  EXPECT_EQ(b.hi, 0u);
  EXPECT_EQ(b.lo, 0xFFFFFFFFu);

  Nox_Int64 c = I(kAllOnes);
  add64(&c, &one);  // wraps modulo 2^64
  EXPECT_EQ(U(c), 0u);
}

TEST(Math64, OperandsMayAlias) {
  Nox_Int64 a = S(21);
  add64(&a, &a);
  EXPECT_EQ(V(a), 42);
  Nox_Int64 m = S(-6);
  // Both pointers name one object, so the product must not be disturbed by the sign removal that
  // leaves 6 in m. The product 36 comes back only as the return value.
  EXPECT_EQ(V(mpy64(&m, &m)), 36);
  EXPECT_EQ(V(m), 6);
}

TEST(Math64, NegLogicAndComplement) {
  Nox_Int64 m = I(kMin);
  // The most negative value has no positive counterpart: inverting 0x8000000000000000 gives
  // 0x7FFFFFFFFFFFFFFF, and adding one returns to the start.
  neg64(&m);
  EXPECT_EQ(U(m), kMin);
  Nox_Int64 five = S(5);
  EXPECT_EQ(V(neg64(&five)), -5);

  Nox_Int64 a = I(0xF0F0F0F00F0F0F0Full);
  const Nox_Int64 b = I(0xFF00FF00FF00FF00ull);
  // Working on a copy, refilled before each operation, gives all of them the same left operand
  // even if a call stores its result there.
  Nox_Int64 x = a;
  EXPECT_EQ(U(and64(&x, &b)), 0xF000F0000F000F00ull);
  x = a;
  EXPECT_EQ(U(or64(&x, &b)), 0xFFF0FFF0FF0FFF0Full);
  x = a;
  EXPECT_EQ(U(xor64(&x, &b)), 0x0FF00FF0F00FF00Full);
  EXPECT_EQ(U(not64(&a)), 0x0F0F0F0FF0F0F0F0ull);
}

// One input and shift count with the results of three shifts: left, right with sign fill, and
// uright with zero fill.
struct ShiftCase {
  std::uint64_t in;
  int n;
  std::uint64_t left, right, uright;
};

TEST(Math64, ShiftsAtEveryEdge) {
  const std::uint64_t a = 0x8000000000000001ull;
  const std::uint64_t p = 0x4000000000000001ull;
  // Counts of zero or less change nothing, 32 moves a whole word across, and 64 or more leaves
  // only fill bits. Shifting a right by 1 separates the two right shifts: the sign fill gives
  // 0xC000000000000000, the zero fill 0x4000000000000000.
  const ShiftCase cases[] = {
      {a, -1, a, a, a},
      {a, 0, a, a, a},
      {a, 1, 0x0000000000000002ull, 0xC000000000000000ull, 0x4000000000000000ull},
      {a, 31, 0x0000000080000000ull, 0xFFFFFFFF00000000ull, 0x0000000100000000ull},
      {a, 32, 0x0000000100000000ull, 0xFFFFFFFF80000000ull, 0x0000000080000000ull},
      {a, 63, 0x8000000000000000ull, kAllOnes, 1},
      {a, 64, 0, kAllOnes, 0},
      {a, 1000, 0, kAllOnes, 0},
      {p, 1, 0x8000000000000002ull, 0x2000000000000000ull, 0x2000000000000000ull},
      {p, 32, 0x0000000100000000ull, 0x0000000040000000ull, 0x0000000040000000ull},
      {p, 63, 0x8000000000000000ull, 0, 0},
      {p, 64, 0, 0, 0},
      {0x00000000DEADBEEFull, 32, 0xDEADBEEF00000000ull, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.in << " by " << std::dec << c.n);
    Nox_Int64 x = I(c.in);
    EXPECT_EQ(U(left64(&x, c.n)), c.left);
    EXPECT_EQ(U(x), c.left);
    x = I(c.in);
    EXPECT_EQ(U(right64(&x, c.n)), c.right);
    x = I(c.in);
    EXPECT_EQ(U(uright64(&x, c.n)), c.uright);
  }
}

TEST(Math64, ShiftsOfMinusEight) {
  Nox_Int64 x = S(-8);
  EXPECT_EQ(V(right64(&x, 1)), -4);
  x = S(-8);
  EXPECT_EQ(V(right64(&x, 64)), -1);
  x = S(-8);
  // -8 is 0xFFFFFFFFFFFFFFF8, so a zero-filled shift by 60 keeps just the top four bits, 1111,
  // which is 15.
  EXPECT_EQ(V(uright64(&x, 60)), 15);
}

TEST(Math64, RotatesModuloWidth) {
  // The count is reduced by each width separately. At 33 the 32-bit rotation moves by 1, while the
  // 64-bit one moves bit 0 to bit 33 and bit 63 round to bit 32. A count of -1 is one step to the
  // right.
  struct {
    int n;
    std::uint64_t r64;
    std::uint32_t r32;
  } const cases[] = {
      {0, 0x8000000000000001ull, 0x80000001u},
      {1, 0x0000000000000003ull, 0x00000003u},
      {32, 0x0000000180000000ull, 0x80000001u},
      {33, 0x0000000300000000ull, 0x00000003u},
      {64, 0x8000000000000001ull, 0x80000001u},
      {65, 0x0000000000000003ull, 0x00000003u},
      {-1, 0xC000000000000000ull, 0xC0000000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    Nox_Int64 x = I(0x8000000000000001ull);
    EXPECT_EQ(U(rotate64(&x, c.n)), c.r64);
    EXPECT_EQ(rotate32(0x80000001u, c.n), c.r32);
  }
}

TEST(Math64, MultiplyKeepsLow64BitsAndLeavesMagnitudes) {
  Nox_Int64 a = S(-3);
  Nox_Int64 b = S(4);
  // Signed multiplication replaces negative operands with their magnitudes, so a holds 3
  // afterwards. Callers that need the original must copy it first.
  EXPECT_EQ(V(mpy64(&a, &b)), -12);
  EXPECT_EQ(V(a), 3);
  EXPECT_EQ(V(b), 4);

  a = S(-3);
  b = S(-4);
  EXPECT_EQ(V(mpy64(&a, &b)), 12);
  EXPECT_EQ(V(a), 3);
  EXPECT_EQ(V(b), 4);

  // Products are kept modulo 2^64. The first row is 2^64 + 2^33 + 1, of which 0x0000000200000001
  // remains.
  struct {
    std::uint64_t a, b, product;
  } const cases[] = {
      {0x100000001ull, 0x100000001ull, 0x0000000200000001ull},  // cross products, high part lost
      {kAllOnes, 2, 0xFFFFFFFFFFFFFFFEull},
      {0x100000000ull, 0x100000000ull, 0},
      {0xFFFFFFFFull, 0xFFFFFFFFull, 0xFFFFFFFE00000001ull},
  };
  for (const auto& c : cases) {
    const Nox_Int64 x = I(c.a);
    const Nox_Int64 y = I(c.b);
    EXPECT_EQ(U(umpy64(&x, &y)), c.product);
    EXPECT_EQ(U(x), c.a);
  }
}

TEST(Math64, UnsignedDivisionOnEveryPath) {
  // Each row satisfies a = q * b + r with r below b, for example 100 = 14 * 7 + 2. The divisors
  // vary in width to reach different ways of dividing.
  struct {
    std::uint64_t a, b, q, r;
  } const cases[] = {
      {0, 7, 0, 0},
      {100, 7, 14, 2},                                          // both high words zero
      {5, 0x100000000ull, 0, 5},                                // dividend below divisor
      {kAllOnes, 0xFFFFull, 0x0001000100010001ull, 0},          // 16-bit divisor
      {kAllOnes, 0xFFFFFFull, 0x0000010000010000ull, 0xFFFF},   // 24-bit divisor
      {kAllOnes, 0x10000000ull, 0x0000000FFFFFFFFFull, 0x0FFFFFFF},  // power of two
      {kAllOnes, 3, 0x5555555555555555ull, 0},
      {kAllOnes, 10, 1844674407370955161ull, 5},
      {kAllOnes, 0xFFFFFFFFull, 0x100000001ull, 0},
      {kAllOnes, 0x123456789ull, 0xE1000000ull, 0x96FFFFFFull},
      {kMin, kMin, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    const Nox_Int64 a = I(c.a);
    const Nox_Int64 b = I(c.b);
    EXPECT_EQ(U(udiv64(&a, &b)), c.q);
    EXPECT_EQ(U(umod64(&a, &b)), c.r);
    EXPECT_EQ(U(a), c.a);
    EXPECT_EQ(U(b), c.b);
  }
}

TEST(Math64, SignedDivisionTruncatesAndLeavesMagnitudes) {
  const std::int64_t min = static_cast<std::int64_t>(kMin);
  // The quotient truncates toward zero and the remainder takes the sign of the dividend: -7 / 2
  // gives -3 and -1. aAfter and bAfter are what div64 leaves behind, normally magnitudes; min
  // stays min because its negation wraps.
  struct {
    std::int64_t a, b, q, aAfter, bAfter, rem;
  } const cases[] = {
      {-7, 2, -3, 7, 2, -1},
      {7, -2, -3, 7, 2, 1},
      {-7, -2, 3, 7, 2, -1},
      {7, 2, 3, 7, 2, 1},
      {min, 3, -3074457345618258602, min, 3, -2},
      {min, -1, min, min, 1, 0},  // the quotient wraps
      {min, min, 1, min, 1, 0},   // divisor -2^63: result stored into it
      {5, min, 0, 5, 0, 5},
      {-5, min, 0, 5, 0, -5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    Nox_Int64 a = S(c.a);
    Nox_Int64 b = S(c.b);
    // mod64 gets const copies that must come back unchanged, while div64 gets a and b, which it
    // overwrites.
    const Nox_Int64 ca = a;
    const Nox_Int64 cb = b;
    EXPECT_EQ(V(mod64(&ca, &cb)), c.rem);
    EXPECT_EQ(V(ca), c.a);
    EXPECT_EQ(V(cb), c.b);
    EXPECT_EQ(V(div64(&a, &b)), c.q);
    EXPECT_EQ(V(a), c.aAfter);
    EXPECT_EQ(V(b), c.bAfter);
  }
}

TEST(Math64, DivisionByZeroDoesNotTrap) {
  const std::int64_t max = 0x7FFFFFFFFFFFFFFFll;
  const std::int64_t min = static_cast<std::int64_t>(kMin);
  const Nox_Int64 zero = S(0);
  const Nox_Int64 nine = S(9);
  // Unsigned division by zero yields all ones, and the remainder is the dividend itself.
  EXPECT_EQ(U(udiv64(&nine, &zero)), kAllOnes);
  EXPECT_EQ(V(umod64(&nine, &zero)), 9);
  const Nox_Int64 minusNine = S(-9);
  EXPECT_EQ(V(mod64(&minusNine, &zero)), -9);

  // Signed division by zero saturates by the sign of the dividend, and 0 / 0 gives 0.
  struct {
    std::int64_t a, q;
  } const cases[] = {{9, max}, {-9, min}, {0, 0}};
  for (const auto& c : cases) {
    Nox_Int64 a = S(c.a);
    Nox_Int64 b = S(0);
    EXPECT_EQ(V(div64(&a, &b)), c.q) << c.a;
  }
}

TEST(Math64, ComparisonsSignedAndUnsigned) {
  struct {
    std::uint64_t a, b;
    int s, u;
  } const cases[] = {
      {kAllOnes, 1, -1, 1},                    // -1 against 1
      {0x0000000080000000ull, 1, 1, 1},        // low words compared unsigned
      {kMin, 0x7FFFFFFFFFFFFFFFull, -1, 1},    // high words compared signed
      {0x0000000500000001ull, 0x0000000500000001ull, 0, 0},
      {0x00000005FFFFFFFFull, 0x0000000600000000ull, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.a << " vs " << c.b);
    const Nox_Int64 a = I(c.a);
    const Nox_Int64 b = I(c.b);
    EXPECT_EQ(cmpr64(&a, &b), c.s);
    // Swapping the operands must flip the sign exactly, so the result is -1, 0 or 1 and not just
    // some negative or positive number.
    EXPECT_EQ(cmpr64(&b, &a), -c.s);
    EXPECT_EQ(ucmpr64(&a, &b), c.u);
  }
}

TEST(Math64, ExtendsThirtyTwoBitValues) {
  const Nox_Int64 s = ltoint64(-1);
  EXPECT_EQ(s.hi, 0xFFFFFFFFu);
  EXPECT_EQ(s.lo, 0xFFFFFFFFu);
  const Nox_Int64 z = ultoint64(0xFFFFFFFFu);
  EXPECT_EQ(z.hi, 0u);
  EXPECT_EQ(z.lo, 0xFFFFFFFFu);
  // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit a 32-bit
  // int, so negating that literal would have a wider type.
  EXPECT_EQ(V(ltoint64(-2147483647 - 1)), -2147483648ll);
}

}  // namespace
