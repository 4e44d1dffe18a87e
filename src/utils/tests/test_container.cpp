// Vectors and circular buffers: growth, wrap-around, refusals and unsupported slots.
#include <gtest/gtest.h>

#include <vector>

#include "src/utils/container.h"

namespace {

containerElement el(int64_t v) {
  containerElement e;
  e.i64 = v;
  return e;
}

std::vector<int64_t> all(container* c) {
  std::vector<int64_t> out;
  for (int i = 0; i < c->size(c); ++i) {
    containerElement e;
    EXPECT_EQ(c->getAt(c, static_cast<uint16_t>(i), &e), 1);
    out.push_back(e.i64);
  }
  return out;
}

struct CircBuff {
  explicit CircBuff(uint16_t n) : c(containerFactory_createCircBuff(n)) {}
  ~CircBuff() { containerFactory_deleteCircBuff(c); }
  container* c;
};
struct Vector {
  Vector(int16_t pre, uint16_t inc) : c(containerFactory_createVector(pre, inc)) {}
  ~Vector() { containerFactory_deleteVector(c); }
  container* c;
};

TEST(CircBuff, OverwritesOldestAndReadsFromOldest) {
  CircBuff b(3);
  for (int v : {1, 2, 3, 4}) ASSERT_EQ(b.c->push(b.c, el(v)), 1);
  EXPECT_EQ(all(b.c), (std::vector<int64_t>{2, 3, 4}));
  EXPECT_EQ(b.c->size(b.c), 3);
  EXPECT_EQ(b.c->isFull(b.c), 1);
  containerElement last[2];
  ASSERT_EQ(b.c->getLast(b.c, 2, last), 1);
  EXPECT_EQ(last[0].i64, 3);
  EXPECT_EQ(last[1].i64, 4);
  ASSERT_EQ(b.c->pop(b.c), 1);
  EXPECT_EQ(all(b.c), (std::vector<int64_t>{2, 3}));
  // The next push lands where the popped element was.
  b.c->push(b.c, el(9));
  EXPECT_EQ(all(b.c), (std::vector<int64_t>{2, 3, 9}));
}

TEST(CircBuff, PushManyWrapsAndRefusesMoreThanCapacity) {
  CircBuff b(4);
  containerElement five[5] = {el(1), el(2), el(3), el(4), el(5)};
  EXPECT_EQ(b.c->pushMany(b.c, 5, five), 0);
  EXPECT_EQ(b.c->size(b.c), 0);
  b.c->push(b.c, el(0));
  b.c->push(b.c, el(0));
  b.c->push(b.c, el(0));
  ASSERT_EQ(b.c->pushMany(b.c, 3, five), 1);   // two pieces around the end
  EXPECT_EQ(all(b.c), (std::vector<int64_t>{0, 1, 2, 3}));
  containerElement last[4];
  ASSERT_EQ(b.c->getLast(b.c, 4, last), 1);
  EXPECT_EQ(last[0].i64, 0);
  EXPECT_EQ(last[3].i64, 3);
  EXPECT_EQ(b.c->getLast(b.c, 5, last), 0);
}

TEST(CircBuff, IndexBeyondCountAndEmptyPopFail) {
  CircBuff b(5);
  containerElement e;
  EXPECT_EQ(b.c->isEmpty(b.c), 1);
  EXPECT_EQ(b.c->pop(b.c), 0);
  b.c->push(b.c, el(7));
  EXPECT_EQ(b.c->getAt(b.c, 1, &e), 0);
  ASSERT_EQ(b.c->getAt(b.c, 0, &e), 1);
  EXPECT_EQ(e.i64, 7);
  EXPECT_EQ(b.c->clear(b.c), 1);
  EXPECT_EQ(b.c->isEmpty(b.c), 1);
  EXPECT_EQ(b.c->capacity(b.c), 5);
}

TEST(CircBuff, UnsupportedSlotsReturnZeroAndChangeNothing) {
  CircBuff b(3);
  b.c->push(b.c, el(1));
  b.c->push(b.c, el(2));
  EXPECT_EQ(b.c->shrink(b.c), 0);
  EXPECT_EQ(b.c->insertAt(b.c, 0, el(5)), 0);
  EXPECT_EQ(b.c->removeAt(b.c, 0), 0);
  EXPECT_EQ(all(b.c), (std::vector<int64_t>{1, 2}));
}

TEST(CircBuff, CapacityZeroIsRefused) { EXPECT_EQ(containerFactory_createCircBuff(0), nullptr); }

TEST(Vector, GrowsInStepsOfTenWhenIncrementIsZero) {
  Vector v(0, 0);
  EXPECT_EQ(v.c->capacity(v.c), 0);
  v.c->push(v.c, el(1));
  EXPECT_EQ(v.c->capacity(v.c), 10);
  for (int i = 2; i <= 11; ++i) v.c->push(v.c, el(i));
  EXPECT_EQ(v.c->capacity(v.c), 20);
  EXPECT_EQ(v.c->size(v.c), 11);
  ASSERT_EQ(v.c->shrink(v.c), 1);
  EXPECT_EQ(v.c->capacity(v.c), 11);
  EXPECT_EQ(v.c->isFull(v.c), 1);
}

TEST(Vector, PreallocateTakesTheFirstIncrement) {
  Vector v(1, 4);
  EXPECT_EQ(v.c->capacity(v.c), 4);
  containerElement many[9];
  for (int i = 0; i < 9; ++i) many[i] = el(i);
  ASSERT_EQ(v.c->pushMany(v.c, 9, many), 1);   // grows twice
  EXPECT_EQ(v.c->capacity(v.c), 12);
  containerElement last[3];
  ASSERT_EQ(v.c->getLast(v.c, 3, last), 1);
  EXPECT_EQ(last[0].i64, 6);
  EXPECT_EQ(last[2].i64, 8);
}

TEST(Vector, InsertAndRemoveKeepOrder) {
  Vector v(0, 2);
  v.c->push(v.c, el(1));
  v.c->push(v.c, el(3));
  ASSERT_EQ(v.c->insertAt(v.c, 1, el(2)), 1);    // grows while full
  ASSERT_EQ(v.c->insertAt(v.c, 3, el(4)), 1);    // at the count: appends
  EXPECT_EQ(v.c->insertAt(v.c, 5, el(9)), 0);
  EXPECT_EQ(all(v.c), (std::vector<int64_t>{1, 2, 3, 4}));
  ASSERT_EQ(v.c->removeAt(v.c, 0), 1);
  EXPECT_EQ(v.c->removeAt(v.c, 3), 0);
  // Removing the last element is the same as pop.
  ASSERT_EQ(v.c->removeAt(v.c, 2), 1);
  EXPECT_EQ(all(v.c), (std::vector<int64_t>{2, 3}));
  ASSERT_EQ(v.c->pop(v.c), 1);
  EXPECT_EQ(all(v.c), (std::vector<int64_t>{2}));
}

TEST(Vector, GrowthStopsAtMaximumCapacity) {
  Vector v(0, 40000);
  containerElement e = el(1);
  ASSERT_EQ(v.c->push(v.c, e), 1);
  EXPECT_EQ(v.c->capacity(v.c), 40000);
  // A second increment would pass 65535.
  std::vector<containerElement> fill(39999, e);
  ASSERT_EQ(v.c->pushMany(v.c, 39999, fill.data()), 1);
  EXPECT_EQ(v.c->push(v.c, e), 0);
  EXPECT_EQ(v.c->size(v.c), 40000);
}

TEST(Vector, ElementsKeepAllEightBytes) {
  Vector v(0, 0);
  containerElement e;
  e.f64 = -1.25e-300;
  v.c->push(v.c, e);
  containerElement back;
  ASSERT_EQ(v.c->getAt(v.c, 0, &back), 1);
  EXPECT_EQ(back.f64, -1.25e-300);
}

}  // namespace
