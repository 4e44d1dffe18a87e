// Value objects: change-only notification of scalars, the three formats and their order, display
// states, the enabled flag, and the bounded editable text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "gui/objects/obj.h"
#include "gui/objects/tests/spies.h"

namespace {

template <typename T>
struct Watched {
  Watched() { obj.attach(&observer); }
  ~Watched() { obj.detach(&observer); }
  CSimpleObj<T> obj;
  CountingObserver observer;
};

TEST(SimpleObj, SetNotifiesOnlyOnChange) {
  Watched<double> w;
  w.obj.set(0.0);  // the default value
  EXPECT_EQ(w.observer.count, 0);
  w.obj.set(1.5);
  EXPECT_EQ(w.observer.count, 1);
  EXPECT_EQ(w.observer.last, static_cast<ISubject*>(&w.obj));
  w.obj.set(1.5);
  EXPECT_EQ(w.observer.count, 1);
  EXPECT_EQ(w.obj.get(), 1.5);
}

TEST(SimpleObj, NanNeverEqualsSoEverySetNotifies) {
  Watched<double> w;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  w.obj.set(nan);
  w.obj.set(nan);
  EXPECT_EQ(w.observer.count, 2);
}

TEST(SimpleObj, TextValueComparesByContent) {
  Watched<std::string> w;
  w.obj.set(std::string("abc"));
  w.obj.set(std::string("abc"));
  EXPECT_EQ(w.observer.count, 1);
}

TEST(SimpleObj, DefaultValueIsZero) {
  CSimpleObj<int32_t> i;
  CSimpleObj<double> d;
  EXPECT_EQ(i.get(), 0);
  EXPECT_EQ(d.get(), 0.0);
}

TEST(SimpleObj, FormatWinsOverUnitWhichWinsOverDefault) {
  CSimpleObj<double> obj;
  obj.set(1234.5);
  EXPECT_STREQ(obj.getString(), "      1234.5");
  obj.setStringFormat(12, 5, "W");
  EXPECT_STREQ(obj.getString(), "      1.2345 kW");
  obj.setStringFormat("%.1f");
  EXPECT_STREQ(obj.getString(), "1234.5");
  obj.setStringFormat(static_cast<const char*>(nullptr));
  EXPECT_STREQ(obj.getString(), "      1.2345 kW");
  obj.setStringFormat(8, 2, nullptr);
  EXPECT_STREQ(obj.getString(), " 1.2e+03");
}

TEST(SimpleObj, FormatIsKeptByPointer) {
  char format[] = "%.1f";
  CSimpleObj<double> obj;
  obj.set(2.25);
  obj.setStringFormat(format);
  format[2] = '2';
  EXPECT_STREQ(obj.getString(), "2.25");
}

TEST(SimpleObj, CallerFormatSeesTheOriginalArgumentTypes) {
  CSimpleObj<bool> b;
  b.set(true);
  b.setStringFormat("%d");
  EXPECT_STREQ(b.getString(), "1");

  CSimpleObj<int32_t> l;
  l.set(-42);
  l.setStringFormat("%ld");
  EXPECT_STREQ(l.getString(), "-42");

  CSimpleObj<int64_t> ll;
  ll.set(int64_t{1} << 40);
  ll.setStringFormat("%lld");
  EXPECT_STREQ(ll.getString(), "1099511627776");

  CSimpleObj<float> f;
  f.set(0.5f);
  f.setStringFormat("%.3f");
  EXPECT_STREQ(f.getString(), "0.500");
}

TEST(SimpleObj, IntegersAndBoolsUseTheDoubleFormats) {
  CSimpleObj<int32_t> l;
  l.set(2500);
  EXPECT_STREQ(l.getString(), "        2500");
  l.setStringFormat(12, 5, "Hz");
  EXPECT_STREQ(l.getString(), "      2.5000 kHz");

  CSimpleObj<bool> b;
  b.set(true);
  EXPECT_STREQ(b.getString(), "           1");
}

TEST(SimpleObj, TextIgnoresEveryFormat) {
  CSimpleObj<std::string> obj;
  obj.set(std::string("hello"));
  obj.setStringFormat(3, 1, "W");
  obj.setStringFormat("%f");
  EXPECT_STREQ(obj.getString(), "hello");
}

struct StateCase {
  int32_t state;
  const char* expected;
};

class SimpleObjStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(SimpleObjStates, RendersTheState) {
  CSimpleObj<double> obj;
  obj.set(2.0);
  obj.setState(tState(GetParam().state));
  EXPECT_STREQ(obj.getString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(AllStates, SimpleObjStates,
                         ::testing::Values(StateCase{0, "           2"},
                                           StateCase{1, "           2\xC0"},
                                           StateCase{2, "           2\xC1"},
                                           StateCase{3, "----"},
                                           StateCase{4, "           2*"},
                                           StateCase{5, ""},
                                           StateCase{9, "????"},
                                           StateCase{-1, "????"}));

TEST(SimpleObj, StateChangesAndResetDoNotNotifyAndKeepTheValue) {
  Watched<double> w;
  w.obj.set(4.0);
  w.observer.count = 0;
  w.obj.setState(tState(4));
  w.obj.reset();
  EXPECT_EQ(w.observer.count, 0);
  EXPECT_EQ(w.obj.getState(), 3);
  EXPECT_EQ(w.obj.get(), 4.0);
  w.obj.set(5.0);
  EXPECT_STREQ(w.obj.getString(), "----") << "a new value never changes the state";
}

// A class that replaces setState sees reset() go through its own version.
struct OwnState : CSimpleObj<double> {
  void setState(tState state) override {
    ++calls;
    CSimpleObj<double>::setState(state);
  }
  int calls = 0;
};

TEST(SimpleObj, ResetGoesThroughTheStateSlot) {
  OwnState obj;
  obj.reset();
  EXPECT_EQ(obj.calls, 1);
  EXPECT_EQ(obj.getState(), 3);
}

TEST(SimpleObj, SetEnabledNotifiesEvenWithoutChange) {
  Watched<double> w;
  EXPECT_TRUE(w.obj.getEnabled());
  w.obj.setEnabled(true);
  EXPECT_EQ(w.observer.count, 1);
  w.obj.setEnabled(false);
  EXPECT_EQ(w.observer.count, 2);
  EXPECT_FALSE(w.obj.getEnabled());
}

TEST(SimpleObj, NameIsACopyAndLabelIsFixed) {
  CSimpleObj<double> obj;
  EXPECT_EQ(obj.getName(), nullptr);
  char name[] = "Start";
  obj.setName(name);
  name[0] = 'X';
  EXPECT_STREQ(obj.getName(), "Start");
  obj.setName(nullptr);
  EXPECT_EQ(obj.getName(), nullptr);
  EXPECT_STREQ(obj.getLabel(), "nothing yet");
}

TEST(SimpleObj, CopyTakesOnlyTheValue) {
  CSimpleObj<double> original;
  CountingObserver observer;
  original.attach(&observer);
  original.set(7.0);
  original.setStringFormat(12, 5, "W");
  original.setState(tState(4));
  original.setName("orig");

  CSimpleObj<double> copy(original);
  EXPECT_EQ(copy.get(), 7.0);
  EXPECT_EQ(copy.getName(), nullptr);
  EXPECT_EQ(copy.getState(), 0);
  EXPECT_STREQ(copy.getString(), "           7");
  copy.set(8.0);
  EXPECT_EQ(observer.count, 1) << "the copy has no observers";
  original.detach(&observer);
}

TEST(SimpleObj, AllObjectsOfOneTypeShareTheBuffer) {
  CSimpleObj<double> a;
  CSimpleObj<double> b;
  a.set(1.0);
  b.set(2.0);
  const char* first = a.getString();
  const char* second = b.getString();
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "           2");
}

TEST(SimpleObj, OverlongTextIsCutAndTheMarkDropped) {
  const std::string text(kObjTextSize + 20, 'a');
  CSimpleObj<std::string> obj;
  obj.set(text);
  obj.setState(tState(4));
  EXPECT_EQ(std::strlen(obj.getString()), kObjTextSize - 1);

  std::string room(kObjTextSize - 2, 'b');
  obj.set(room);
  EXPECT_EQ(std::string(obj.getString()), room + "*") << "the mark still fits";
}

TEST(SimpleObj, WidthAndPrecisionOutOfRangeAreClamped) {
  CSimpleObj<double> obj;
  obj.set(1.5);
  obj.setStringFormat(100000, -3, nullptr);
  EXPECT_EQ(std::string(obj.getString()), std::string(40 - 1, ' ') + "2");
}

// ---- CSimpleStringObj

struct StringObjTest : ::testing::Test {
  StringObjTest() { text.attach(&observer); }
  ~StringObjTest() override { text.detach(&observer); }
  CSimpleStringObj text;
  CountingObserver observer;
};

TEST_F(StringObjTest, TakesFifteenAppendsThenRefusesUntilBackSpace) {
  for (int i = 0; i < 15; ++i) text.append("a");
  EXPECT_EQ(observer.count, 15);
  text.append("b");
  EXPECT_EQ(observer.count, 15);
  EXPECT_EQ(std::string(text.get()), std::string(15, 'a'));

  text.backSpace();
  EXPECT_EQ(observer.count, 16);
  EXPECT_EQ(std::string(text.get()), std::string(14, 'a'));
  text.append("c");
  EXPECT_EQ(std::string(text.getString()), std::string(14, 'a') + "c");
}

TEST_F(StringObjTest, BackSpaceOnEmptyTextNotifiesAndLeavesItEmpty) {
  text.backSpace();
  EXPECT_EQ(observer.count, 1);
  EXPECT_STREQ(text.get(), "");
  text.append("x");
  text.backSpace();
  text.backSpace();
  EXPECT_STREQ(text.getString(), "");
  EXPECT_EQ(observer.count, 4);
}

TEST_F(StringObjTest, SetCopiesWithoutNotifyingAndCountsCharacters) {
  char source[] = "1234567890123";
  text.set(source);
  source[0] = 'X';
  EXPECT_EQ(observer.count, 0);
  EXPECT_STREQ(text.get(), "1234567890123");
  text.append("4");
  text.append("5");
  text.append("6");  // 13 set + 2 appended = 15
  EXPECT_STREQ(text.get(), "123456789012345");
  text.set(nullptr);
  EXPECT_STREQ(text.get(), "");
}

TEST_F(StringObjTest, MaxCharsDoesNotShortenTheText) {
  text.set("abcdef");
  text.setMaxChars(3);
  EXPECT_STREQ(text.get(), "abcdef");
  text.append("g");
  EXPECT_EQ(observer.count, 0);
  EXPECT_STREQ(text.get(), "abcdef");
}

TEST_F(StringObjTest, NameIsEmptyTextWhenUnsetAndLabelIsFixed) {
  EXPECT_STREQ(text.getName(), "");
  text.setName("Host");
  EXPECT_STREQ(text.getName(), "Host");
  EXPECT_STREQ(text.getLabel(), "nothing yet");
}

}  // namespace
