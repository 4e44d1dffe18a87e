/*
 * Checks the moving-average filter: how it is sized, how it rounds, and what resizing and
 * restarting do to the samples it holds. A sample goes in through a union of a 64-bit integer and
 * a double, and kind decides which of the two is averaged. The helpers i and step wrap and unwrap
 * the integer form, while the filter's own function pointers are used for the double form and for
 * changeLength, clear and zero.
 */
#include <gtest/gtest.h>

#include <vector>

#include "src/meas/filter.h"

namespace {

f64_i64_t i(int64_t v) {
  f64_i64_t s;
  s.i64 = nox_int64FromS64(v);
  return s;
}

// Filters live for the life of the system; the tests free theirs.
struct Owned {
  // The history is reached through the filter, so it has to be freed first.
  filter* f;
  explicit Owned(filter* p) : f(p) {}
  ~Owned() {
    delete[] f->history;
    delete f;
  }
  filter* operator->() const { return f; }
  operator filter*() const { return f; }
};

int64_t step(filter* f, int64_t v) { return nox_int64ToS64(filter_MA64(f, i(v)).i64); }

TEST(Filter, CreationSizesAndLength) {
  // Capacity is rounded up to a power of two and is at least 2 (5 gives 8, 0 gives 2). A length of
  // 0 becomes 1, and log2Length is rounded down, so 3 gives 1.
  struct Case { uint16_t history, length, capacity, log2; uint8_t pow2; } cases[] = {
      {1024, 4, 1024, 2, 1}, {5, 4, 8, 2, 1}, {0, 1, 2, 0, 1}, {4, 3, 4, 1, 0}, {1, 0, 2, 0, 1}};
  for (const Case& c : cases) {
    Owned f(filter_create_MA64(c.history, c.length));
    EXPECT_EQ(f->capacity, c.capacity) << c.history;
    EXPECT_EQ(f->length, c.length == 0 ? 1 : c.length);
    EXPECT_EQ(f->log2Length, c.log2);
    EXPECT_EQ(f->lengthIsPowerOfTwo, c.pow2);
    EXPECT_EQ(f->count, 0);
    EXPECT_EQ(f->kind, 0u);
  }
}

// While filling, the sum is divided by the count and truncated towards zero: -3 / 2 gives -1. Once
// a power-of-two length is full, a shift rounds down instead: -10 >> 2 gives -3.
TEST(Filter, IntegerAveragesWhileFillingAndFull) {
  struct Case { uint16_t length; std::vector<int64_t> in, out; } cases[] = {
      {4, {1, 2, 3, 4, 5}, {1, 1, 2, 2, 3}},
      {4, {-1, -2}, {-1, -1}},
      {4, {-1, -2, -3, -4}, {-1, -1, -2, -3}},
      {3, {3, 4, 8, 1, -3}, {3, 3, 5, 4, 2}},
      {1, {7, -9, 11}, {7, -9, 11}},
  };
  for (const Case& c : cases) {
    Owned f(filter_create_MA64(1024, c.length));
    for (size_t k = 0; k < c.in.size(); ++k)
      EXPECT_EQ(step(f, c.in[k]), c.out[k]) << "length " << c.length << " step " << k;
  }
}

TEST(Filter, DoubleKindDividesByCount) {
  Owned f(filter_create_MA64(8, 2));
  f->kind = 1;
  f->zero(f);
  f64_i64_t s;
  s.f64 = 1.0;
  EXPECT_DOUBLE_EQ(f->step(f, s).f64, 1.0);
  s.f64 = 2.0;
  EXPECT_DOUBLE_EQ(f->step(f, s).f64, 1.5);
  s.f64 = 4.0;
  EXPECT_DOUBLE_EQ(f->step(f, s).f64, 3.0);
}

// Of 10 to 80 only the last four stay, with a sum of 260. The next result is 300 >> 2 = 75.
TEST(Filter, ShrinkKeepsTheNewestSamples) {
  Owned f(filter_create_MA64(1024, 8));
  for (int v = 1; v <= 8; ++v) step(f, v * 10);
  f->changeLength(f, 4);
  EXPECT_EQ(f->count, 4);
  EXPECT_EQ(nox_int64ToS64(f->sum.i64), 50 + 60 + 70 + 80);
  // The new sample replaces the oldest of the kept four (50).
  EXPECT_EQ(step(f, 90), (60 + 70 + 80 + 90) >> 2);
}

// Growing drops nothing. Only the ninth sample pushes out an 8, leaving 24 >> 3 = 3.
TEST(Filter, GrowKeepsSamplesAndFillsUp) {
  Owned f(filter_create_MA64(1024, 4));
  for (int v = 1; v <= 4; ++v) step(f, 8);
  f->changeLength(f, 8);
  for (int n = 5; n <= 8; ++n) {
    step(f, 0);
    EXPECT_EQ(f->count, n);
  }
  EXPECT_EQ(step(f, 0), (8 * 3) >> 3);
}

TEST(Filter, ShrinkWithFewerSamplesThanTheNewLengthKeepsThemAll) {
  Owned f(filter_create_MA64(16, 8));
  step(f, 1);
  step(f, 2);
  f->changeLength(f, 4);
  EXPECT_EQ(f->count, 2);
  EXPECT_EQ(step(f, 3), 2);
}

TEST(Filter, ClearRestartsButKeepsHistoryZeroWipesIt) {
  Owned f(filter_create_MA64(4, 4));
  for (int v = 1; v <= 4; ++v) step(f, 100);
  f->clear(f);
  EXPECT_EQ(step(f, 5), 5);
  // Slot 1 still holds its old sample after clear and one step, yet that sample no longer counts
  // in the average.
  EXPECT_EQ(nox_int64ToS64(f->history[1].i64), 100);
  f->zero(f);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(nox_int64ToS64(f->history[k].i64), 0);
  EXPECT_EQ(step(f, 9), 9);
}

TEST(Filter, WrapsAroundTheRing) {
  Owned f(filter_create_MA64(4, 4));
  int64_t last = 0;
  for (int v = 1; v <= 11; ++v) last = step(f, v);
  EXPECT_EQ(last, (8 + 9 + 10 + 11) >> 2);
}

}  // namespace
