// Markers: relaying bound values, snapping a trace-bound marker to the trace's points, and the
// bindings that keep it from placing itself.
#include <gtest/gtest.h>

#include <cstdint>

#include "gui/objects/marker.h"
#include "gui/objects/tests/spies.h"

namespace {

// An X value object that counts the writes it receives.
struct CountingX : SpiedObj<double> {
  void set(double value) override {
    ++writes;
    SpiedObj<double>::set(value);
  }
  int writes = 0;
};

// The screens' trace (0 to 240 over 234 points, Y of point i = 2i + 1) with one marker on it.
struct TraceMarker : ::testing::Test {
  TraceMarker() {
    trace.setStart(0);
    trace.setStop(240);
    trace.setSize(234);
    for (int i = 0; i < 234; ++i) trace.setY(i, 2.0 * i + 1);
    trace.notify();
    marker.open(&trace, &x, &x, &y, &y);
    marker.attach(&observer);
  }
  ~TraceMarker() override { marker.detach(&observer); }
  void moveTo(double value) {
    observer.count = 0;
    x.writes = 0;
    x.set(value);
  }
  CSimpleTraceData<double> trace;
  CountingX x;
  SpiedObj<double> y;
  CMarkerTraceObj<double> marker;
  CountingObserver observer;
};

TEST_F(TraceMarker, XInsideACellMovesToItsPoint) {
  moveTo(10.3);
  EXPECT_EQ(x.get(), trace.getX(10));
  EXPECT_NEAR(x.get(), 10.30043, 1e-5);
  EXPECT_EQ(y.get(), 21.0);
  EXPECT_EQ(marker.getX(), x.get());
  EXPECT_EQ(marker.getY(), 21.0);
  EXPECT_EQ(observer.count, 2) << "the move re-enters the placement once";
  EXPECT_EQ(observer.last, static_cast<ISubject*>(&marker));
}

TEST_F(TraceMarker, XAtOrBeyondTheEndsGoesToTheEndPoints) {
  const struct {
    double requested;
    double placed;
    double yValue;
  } cases[] = {{240, 240, 467}, {300, 240, 467}, {-5, 0, 1}};
  for (const auto& c : cases) {
    moveTo(c.requested);
    EXPECT_EQ(x.get(), c.placed) << c.requested;
    EXPECT_EQ(y.get(), c.yValue) << c.requested;
  }
}

TEST_F(TraceMarker, XAlreadyOnAPointIsNotWrittenAgain) {
  moveTo(trace.getX(20));
  EXPECT_EQ(x.writes, 1) << "only the caller's own write";
  EXPECT_EQ(y.get(), 41.0);
  EXPECT_EQ(observer.count, 1);
}

TEST_F(TraceMarker, TraceChangeUpdatesYWithoutMovingX) {
  moveTo(50.0);
  const double placed = x.get();
  x.writes = 0;
  observer.count = 0;
  const int point = trace.getIfromX(placed);
  trace.setY(point, -7.0);
  EXPECT_EQ(observer.count, 0);
  trace.notify();
  EXPECT_EQ(y.get(), -7.0);
  EXPECT_EQ(x.get(), placed);
  EXPECT_EQ(x.writes, 0);
  EXPECT_EQ(observer.count, 1);
}

TEST_F(TraceMarker, TheYValueIsWrittenNotObserved) {
  EXPECT_TRUE(y.members.empty());
  EXPECT_EQ(x.members.size(), 1u);
  observer.count = 0;
  y.set(99.0);
  EXPECT_EQ(observer.count, 0);
}

TEST_F(TraceMarker, ClosedMarkerNeitherMovesNorNotifies) {
  marker.close();
  EXPECT_TRUE(x.members.empty());
  moveTo(10.3);
  trace.notify();
  EXPECT_EQ(x.get(), 10.3);
  EXPECT_EQ(observer.count, 0);
  marker.open();
  trace.notify();
  EXPECT_EQ(x.get(), trace.getX(10));
}

TEST_F(TraceMarker, TraceWithoutPointsLeavesTheMarkerAlone) {
  moveTo(trace.getX(5));
  const double yBefore = y.get();
  observer.count = 0;
  x.writes = 0;
  trace.setSize(0);
  trace.notify();
  moveTo(100.0);
  EXPECT_EQ(x.get(), 100.0);
  EXPECT_EQ(x.writes, 1);
  EXPECT_EQ(y.get(), yBefore);
  EXPECT_EQ(observer.count, 0);
}

TEST(MarkerBinding, MissingYValueDoesNothing) {
  CSimpleTraceData<double> trace;
  trace.setStop(240);
  trace.setSize(234);
  CountingX x;
  CMarkerTraceObj<double> marker;
  CountingObserver observer;
  marker.open(&trace, &x, &x, nullptr, nullptr);
  marker.attach(&observer);
  x.set(10.3);
  trace.notify();
  EXPECT_EQ(x.get(), 10.3);
  EXPECT_EQ(x.writes, 1);
  EXPECT_EQ(observer.count, 0);
  EXPECT_EQ(marker.getY(), 0.0);
  marker.setY(3.0);  // ignored without a Y value object
  EXPECT_EQ(marker.getY(), 0.0);
  marker.detach(&observer);
}

TEST(MarkerBinding, SetTraceOnANeverOpenedMarkerAttachesIt) {
  CSimpleTraceData<int32_t> first;
  CSimpleTraceData<int32_t> second;
  for (auto* t : {&first, &second}) {
    t->setStop(100);
    t->setSize(10);
  }
  second.setY(3, 33);
  CSimpleObj<double> x;
  CSimpleObj<int32_t> y;
  x.set(35.0);
  CMarkerTraceObj<int32_t> marker;
  marker.setpData(&first, &x, &x, &y, &y);
  first.notify();
  EXPECT_EQ(y.get(), 0) << "bound only: not attached yet";

  marker.setptraceData(&second);
  second.notify();
  EXPECT_EQ(y.get(), 33);
  EXPECT_EQ(x.get(), second.getX(3));

  marker.setptraceData(&first);
  second.setY(3, 44);
  second.notify();
  EXPECT_EQ(y.get(), 33) << "the old trace is left";
  first.notify();
  EXPECT_EQ(y.get(), 0) << "the new trace places the marker";
  marker.close();
}

TEST(MarkerLifetime, DestroyedMarkersLeaveNoObserverBehind) {
  SpiedObj<double> x;
  SpiedObj<float> y;
  {
    CMarkerBaseObj<float> plain;
    plain.open(&x, &x, &y, &y);
    EXPECT_EQ(x.members.size(), 1u);
    EXPECT_EQ(y.members.size(), 1u);
  }
  EXPECT_TRUE(x.members.empty());
  EXPECT_TRUE(y.members.empty());

  CSimpleTraceData<float> trace;
  {
    CMarkerTraceObj<float> onTrace;
    onTrace.open(&trace, &x, &x, &y, &y);
    EXPECT_EQ(x.members.size(), 1u);
  }
  EXPECT_TRUE(x.members.empty());
  trace.notify();  // reaches no destroyed marker
}

TEST(MarkerBase, RelaysChangesOfXAndY) {
  CSimpleObj<double> x;
  CSimpleObj<int64_t> y;
  CMarkerBaseObj<int64_t> marker;
  CountingObserver observer;
  marker.open(&x, &x, &y, &y);
  marker.attach(&observer);
  marker.setX(2.5);
  marker.setY(int64_t{1} << 40);
  EXPECT_EQ(observer.count, 2);
  EXPECT_EQ(marker.getX(), 2.5);
  EXPECT_EQ(marker.getY(), int64_t{1} << 40);
  marker.setX(2.5);
  EXPECT_EQ(observer.count, 2) << "unchanged value";

  marker.close();
  x.set(3.0);
  EXPECT_EQ(observer.count, 2);
  marker.detach(&observer);
}

TEST(MarkerBase, UnboundMarkerAnswersZeroAndIgnoresWrites) {
  CMarkerBaseObj<double> marker;
  marker.setX(1.0);
  marker.setY(2.0);
  EXPECT_EQ(marker.getX(), 0.0);
  EXPECT_EQ(marker.getY(), 0.0);
  marker.open();
  marker.close();
}

}  // namespace
