// Trace data: evenly spaced X over start and stop, the cell index of an X, saturation, the X-array
// binding, and which writes reach the trace's observers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "gui/objects/tests/spies.h"
#include "gui/objects/trace.h"

namespace {

// A trace as the screens build it: 0 to 240 over 234 points.
struct ScreenTrace : ::testing::Test {
  ScreenTrace() {
    trace.setStart(0);
    trace.setStop(240);
    trace.setSize(234);
    trace.attach(&observer);
    observer.count = 0;
  }
  ~ScreenTrace() override { trace.detach(&observer); }
  CSimpleTraceData<double> trace;
  CountingObserver observer;
};

TEST_F(ScreenTrace, XIsEvenlySpacedFromStartToStop) {
  ASSERT_EQ(trace.getSize(), 234);
  for (int i : {0, 1, 10, 116, 232}) EXPECT_DOUBLE_EQ(trace.getX(i), i * 240.0 / 233) << i;
  EXPECT_EQ(trace.getX(0), 0.0);
  EXPECT_EQ(trace.getX(233), 240.0);
  EXPECT_DOUBLE_EQ(trace.getX(466), 480.0) << "an index past the end extrapolates";
}

TEST_F(ScreenTrace, IndexOfXNamesTheCell) {
  EXPECT_EQ(trace.getIfromX(240), 234) << "the stop is one past the last point";
  for (int i = 0; i <= 232; ++i) EXPECT_EQ(trace.getIfromX(trace.getX(i)), i) << i;
  EXPECT_EQ(trace.getIfromX(trace.getX(233)), 234);
  const double cell = 240.0 / 234;
  EXPECT_EQ(trace.getIfromX(-0.5 * cell), 0) << "less than one cell below the start";
  EXPECT_EQ(trace.getIfromX(-1.5 * cell), -1);
  EXPECT_EQ(trace.getIfromX(-5), -4);
}

TEST_F(ScreenTrace, YWritesReachObserversOnlyThroughNotify) {
  trace.setY(10, 3.5);
  trace.setSize(234);
  trace.setSize(100);
  EXPECT_EQ(observer.count, 0);
  trace.notify();
  EXPECT_EQ(observer.count, 1);
  EXPECT_EQ(observer.last, static_cast<ISubject*>(&trace));

  trace.setSize(234);
  trace.setY(10, 3.5);
  trace.setY(500, -1.0);  // clamps to the last point
  EXPECT_EQ(trace.getY(10), 3.5);
  EXPECT_EQ(trace.getY(233), -1.0);
}

TEST_F(ScreenTrace, StartChangeReachesObserversAtOnceOnlyWhenChanged) {
  trace.setStart(0);
  EXPECT_EQ(observer.count, 0);
  trace.setStart(10);
  EXPECT_EQ(observer.count, 1);
  EXPECT_EQ(trace.getStart(), 10.0);
  trace.setStop(250);
  EXPECT_EQ(observer.count, 2);
  EXPECT_EQ(trace.getStop(), 250.0);
}

TEST_F(ScreenTrace, ArrayObjectWriteIsRelayed) {
  trace.yArray.set(3, 1.0);  // the array object's own, notifying set
  EXPECT_EQ(observer.count, 1);
}

TEST_F(ScreenTrace, ClosedTraceRelaysNothingUntilOpenedAgain) {
  trace.close();
  trace.setStart(5);
  trace.yArray.set(1, 2.0);
  EXPECT_EQ(observer.count, 0);
  EXPECT_EQ(trace.getStart(), 5.0) << "the bindings stay";
  trace.open();
  trace.setStart(6);
  EXPECT_EQ(observer.count, 1);
}

TEST_F(ScreenTrace, OpenWithValuesTakesThemSilently) {
  CSimpleObj<double> start;
  CSimpleObj<double> stop;
  start.set(0);
  stop.set(260);
  trace.open(start, stop, 260);
  EXPECT_EQ(observer.count, 0);
  EXPECT_EQ(trace.getSize(), 260);
  EXPECT_EQ(trace.getX(259), 260.0);
  trace.setStop(300);
  EXPECT_EQ(observer.count, 1) << "still observing its own objects, once";
}

TEST(TraceStartEqualsStop, XIsZeroAndTheIndexSaturates) {
  CSimpleTraceData<double> trace;
  trace.setStart(5);
  trace.setStop(5);
  trace.setSize(10);
  for (int i : {0, 3, 9}) EXPECT_EQ(trace.getX(i), 0.0) << i;
  const struct {
    double x;
    int expected;
  } cases[] = {{6, INT32_MAX}, {4, INT32_MIN}, {5, INT32_MIN}};
  for (const auto& c : cases) EXPECT_EQ(trace.getIfromX(c.x), c.expected) << c.x;
}

TEST(TraceIndex, HugeQuotientsSaturate) {
  CSimpleTraceData<float> trace;
  trace.setStop(1);
  trace.setSize(100);
  EXPECT_EQ(trace.getIfromX(1e300), INT32_MAX);
  EXPECT_EQ(trace.getIfromX(-1e300), INT32_MIN);
  EXPECT_EQ(trace.getIfromX(std::numeric_limits<double>::quiet_NaN()), INT32_MIN);
  EXPECT_EQ(trace.getIfromX(21474836.47), 2147483647);
}

TEST(TraceOnePoint, EveryXIsTheStart) {
  CSimpleTraceData<int32_t> trace;
  trace.setStart(2);
  trace.setStop(8);
  trace.setSize(1);
  EXPECT_EQ(trace.getX(0), 2.0);
  EXPECT_EQ(trace.getX(5), 2.0);
  EXPECT_EQ(trace.getIfromX(8), 1);
}

TEST(TraceUnbound, AnswersNeutrally) {
  CBaseTraceData<int64_t> trace;
  EXPECT_EQ(trace.getSize(), 0);
  EXPECT_EQ(trace.getStart(), 0.0);
  EXPECT_EQ(trace.getStop(), 0.0);
  EXPECT_EQ(trace.getY(3), 0);
  trace.setY(3, 5);
  trace.setStart(1);
  trace.setSize(4);
  EXPECT_EQ(trace.getStart(), 0.0);
  EXPECT_EQ(trace.getX(2), 0.0);
}

// ---- X-array binding

struct XArrayTrace : ::testing::Test {
  XArrayTrace() {
    x.setSize(5);
    y.setSize(5);
    const double xs[] = {1.0, 2.0, 4.0, 8.0, 16.0};
    for (int i = 0; i < 5; ++i) {
      x.set(i, xs[i]);
      y.set(i, 10.0 * i);
    }
    trace.open(&x, &x, &y, &y);
    trace.attach(&observer);
  }
  ~XArrayTrace() override { trace.detach(&observer); }
  CSimpleArrayObj<double> x;
  CSimpleArrayObj<double> y;
  CBaseTraceData<double> trace;
  CountingObserver observer;
};

TEST_F(XArrayTrace, XComesFromTheArrayAndStartStopAreZero) {
  EXPECT_EQ(trace.getX(2), 4.0);
  EXPECT_EQ(trace.getX(9), 16.0) << "the array's own index rule";
  EXPECT_EQ(trace.getY(3), 30.0);
  EXPECT_EQ(trace.getStart(), 0.0);
  EXPECT_EQ(trace.getStop(), 0.0);
}

TEST_F(XArrayTrace, IndexIsTheNearestPoint) {
  const struct {
    double x;
    int expected;
  } cases[] = {{-10, 0}, {1.0, 0}, {1.4, 0}, {1.5, 0}, {1.6, 1}, {3.1, 2}, {4.0, 2},
               {11.9, 3}, {12.1, 4}, {16.0, 4}, {100, 4}};
  for (const auto& c : cases) EXPECT_EQ(trace.getIfromX(c.x), c.expected) << c.x;
  EXPECT_EQ(trace.getIfromX(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST_F(XArrayTrace, SetSizeResizesBothArraysAndChangesAreRelayed) {
  trace.setSize(3);
  EXPECT_EQ(x.getSize(), 3);
  EXPECT_EQ(y.getSize(), 3);
  EXPECT_EQ(observer.count, 0);
  x.set(0, 0.5);
  y.set(0, 1.0);
  EXPECT_EQ(observer.count, 2);
}

TEST(TraceXArrayEmpty, IndexOfAnyXIsZero) {
  CSimpleArrayObj<double> x;
  CSimpleArrayObj<double> y;
  CBaseTraceData<double> trace;
  trace.open(&x, &x, &y, &y);
  EXPECT_EQ(trace.getIfromX(3.0), 0);
  trace.close();
}

TEST(TraceLifetime, BaseTraceDetachesFromItsSourcesWhenDestroyed) {
  CSimpleArrayObj<double> y;
  SpiedObj<double> start;
  SpiedObj<double> stop;
  {
    CBaseTraceData<double> trace;
    trace.open(&y, &y, &start, &start, &stop, &stop);
    EXPECT_EQ(start.members.size(), 1u);
    EXPECT_EQ(stop.members.size(), 1u);
  }
  EXPECT_TRUE(start.members.empty());
  EXPECT_TRUE(stop.members.empty());
}

}  // namespace
