// Plain arrays and array objects: clamped indexes, sizing, per-element states, the bound current
// index, element texts and notification.
#include <gtest/gtest.h>

#include <string>

#include "gui/objects/array.h"
#include "gui/objects/tests/spies.h"

namespace {

TEST(SimpleArray, SafeIndexClampsIntoTheArray) {
  CSimpleArray<double> a;
  a.setSize(5);
  const struct {
    long in;
    long out;
  } cases[] = {{-3, 0}, {0, 0}, {3, 3}, {4, 4}, {9, 4}};
  for (const auto& c : cases) EXPECT_EQ(a.safeIndex(c.in), c.out) << c.in;
  a.set(9, 2.5);
  EXPECT_EQ(a.get(4), 2.5);
  a.set(-1, 1.5);
  EXPECT_EQ(a.get(0), 1.5);
}

TEST(SimpleArray, SameSizeKeepsContentsNewSizeZeroes) {
  CSimpleArray<int32_t> a;
  a.setSize(5);
  a.set(2, 7);
  a.setSize(5);
  EXPECT_EQ(a.get(2), 7);
  a.setSize(6);
  ASSERT_EQ(a.getSize(), 6);
  for (long i = 0; i < 6; ++i) EXPECT_EQ(a.get(i), 0) << i;
}

TEST(SimpleArray, EmptyArrayReadsZeroAndIgnoresWrites) {
  CSimpleArray<double> d;
  d.set(0, 1.0);
  d.set(3, 1.0);
  EXPECT_EQ(d.get(0), 0.0);
  EXPECT_EQ(d.get(3), 0.0);
  EXPECT_EQ(d.getpData(), nullptr);

  CSimpleArray<std::string> s;
  s.set(0, "x");
  EXPECT_EQ(s.get(0), "");
}

TEST(SimpleArray, NegativeOrTooLargeSizeIsRefused) {
  CSimpleArray<short> a;
  a.setSize(3);
  a.set(1, 11);
  a.setSize(-1);
  EXPECT_EQ(a.getSize(), 3);
  EXPECT_EQ(a.get(1), 11);
  a.setSize(static_cast<long>(INT32_MAX) + 1);
  EXPECT_EQ(a.getSize(), 3);
}

TEST(SimpleArray, CleanupAndSizeZeroLeaveNoStorage) {
  CSimpleArray<std::string> a;
  a.setSize(2);
  a.set(1, "text");
  ASSERT_NE(a.getpData(), nullptr);
  EXPECT_EQ(a.getpData()[1], "text");
  a.cleanup();
  EXPECT_EQ(a.getSize(), 0);
  EXPECT_EQ(a.getpData(), nullptr);
  a.setSize(2);
  a.setSize(0);
  EXPECT_EQ(a.getpData(), nullptr);
}

// ---- array objects

struct ArrayObjTest : ::testing::Test {
  ArrayObjTest() {
    values.setSize(3);
    values.attach(&observer);
  }
  ~ArrayObjTest() override {
    values.close();
    values.detach(&observer);
  }
  void bindIndex() {
    values.setpIndex(&index, &index, &index);
    observer.count = 0;
  }
  CSimpleArrayObj<double> values;
  CSimpleObj<int32_t> index;
  CountingObserver observer;
};

TEST_F(ArrayObjTest, SetNotifiesEveryTimeSetSizeNever) {
  values.set(1, 0.5);
  values.set(1, 0.5);
  EXPECT_EQ(observer.count, 2);
  EXPECT_EQ(observer.last, static_cast<ISubject*>(static_cast<CSimpleBaseObj*>(&values)));
  values.setSize(4);
  EXPECT_EQ(observer.count, 2);
  EXPECT_EQ(values.getSize(), 4);
}

TEST_F(ArrayObjTest, WritesThroughTheArrayInterfaceAreSilent) {
  IArray<double>& plain = values;
  plain.set(2, 9.0);
  plain.setSize(5);
  EXPECT_EQ(observer.count, 0);
  EXPECT_EQ(values.getSize(), 5);
}

TEST_F(ArrayObjTest, ElementTextUsesTheObjectFormatButNotTheElementState) {
  values.setStringFormat(12, 5, "W");
  values.set(1, 0.0025);
  values.setState(1, tState(3));
  EXPECT_STREQ(values.getString(1), "      2.5000 mW");
  EXPECT_EQ(values.getState(1), 3);
  values.setStringFormat("%.4f");
  EXPECT_STREQ(values.getString(7), "0.0000") << "index clamps to element 2";
}

TEST_F(ArrayObjTest, ObjectTextIsFixed) {
  values.set(0, 1.0);
  EXPECT_STREQ(values.getString(), "SIMP GS");
  IArrayObj& asArray = values;
  IObj& asObj = values;
  EXPECT_STREQ(asArray.getString(), "SIMP GS");
  EXPECT_STREQ(asObj.getString(), "SIMP GS");
}

TEST_F(ArrayObjTest, NameAndLabelAreTheArraysOwn) {
  values.setName(std::string("Gates"));
  values.setLabel(std::string("dBm"));
  static_cast<CSimpleBaseObj&>(values).setName("base");
  IObj& asObj = values;
  EXPECT_STREQ(values.getName(), "Gates");
  EXPECT_STREQ(asObj.getName(), "Gates");
  EXPECT_STREQ(asObj.getLabel(), "dBm");
}

TEST_F(ArrayObjTest, PerElementStatesAreClampedAndResetBySizeChange) {
  values.setState(0, tState(4));
  values.setState(9, tState(2));
  EXPECT_EQ(values.getState(0), 4);
  EXPECT_EQ(values.getState(2), 2);
  EXPECT_EQ(values.getState(-4), 4);
  values.setSize(3);
  EXPECT_EQ(values.getState(0), 4) << "same size keeps the states";
  values.setSize(2);
  EXPECT_EQ(values.getState(0), 0);
  EXPECT_EQ(values.getState(1), 0);
}

TEST(ArrayObj, StatesOfAnArrayWithoutElements) {
  CSimpleArrayObj<int32_t> empty;
  empty.setState(0, tState(4));
  EXPECT_EQ(empty.getState(0), 0);
  EXPECT_EQ(empty.getState(5), 0);
  empty.setSize(-2);
  EXPECT_EQ(empty.getSize(), 0);
}

TEST(ArrayObj, CurrentIndexWithoutBindingIsZeroAndIgnored) {
  CSimpleArrayObj<double> values;
  values.setSize(3);
  values.setCurIndex(2);
  EXPECT_EQ(values.getCurIndex(), 0);
  EXPECT_STREQ(values.getIndexName(), "");
}

TEST_F(ArrayObjTest, CurrentIndexOutsideZeroThroughCountIsIgnored) {
  bindIndex();
  const struct {
    long requested;
    long expected;
  } cases[] = {{2, 2}, {3, 3}, {4, 3}, {-1, 3}, {0, 0}};
  for (const auto& c : cases) {
    values.setCurIndex(c.requested);
    EXPECT_EQ(values.getCurIndex(), c.expected) << c.requested;
  }
}

TEST_F(ArrayObjTest, IndexChangeReachesTheArraysObservers) {
  index.setName("Gate");
  bindIndex();
  values.setCurIndex(2);
  EXPECT_EQ(observer.count, 1);
  EXPECT_EQ(index.get(), 2);
  EXPECT_STREQ(values.getIndexName(), "Gate");
  values.setCurIndex(2);
  EXPECT_EQ(observer.count, 1) << "unchanged index value";

  values.close();
  index.set(1);
  EXPECT_EQ(observer.count, 1);
  values.open();
  index.set(0);
  EXPECT_EQ(observer.count, 2);
}

TEST_F(ArrayObjTest, BaseTextOfTheCurrentElementFollowsTheIndex) {
  // CBaseArrayObj's getString() formats the current element through getString(long).
  struct Listed : CSimpleArrayObj<int32_t> {
    const char* getString() override { return CBaseArrayObj::getString(); }
  } listed;
  CSimpleObj<int32_t> at;
  listed.setSize(3);
  listed.set(0, 10);
  listed.set(2, 30);
  listed.setpIndex(&at, &at, &at);
  EXPECT_STREQ(listed.getString(), "          10");
  at.set(2);
  EXPECT_STREQ(listed.getString(), "          30");
  listed.close();
}

TEST(ArrayObj, TextElements) {
  CSimpleArrayObj<std::string> names;
  names.setSize(2);
  names.set(1, "Channel B");
  names.setStringFormat(3, 1, "W");
  EXPECT_STREQ(names.getString(1), "Channel B");
  EXPECT_STREQ(names.getString(0), "");
}

}  // namespace
