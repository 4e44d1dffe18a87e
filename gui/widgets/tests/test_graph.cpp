// Graph axes, trace and marker displays on the simulated LCD: a 250 x 200 graph window with the
// default pads (plot area 200 x 180 at (40, 10)), read back as pixels of the shown frame.
#include <cstdint>
#include <cstring>

#include "gui/graphics/fonts.h"
#include "gui/objects/array.h"
#include "gui/widgets/graphAxis.h"
#include "gui/widgets/tests/widget_fixture.h"
#include "gui/widgets/traceDisplay.h"

using namespace widgettest;

namespace {

// A display that counts the axis notifications it receives.
struct Listener : CSimpleObserver {
  // The subject passed to update() is ignored, so one listener attached to two subjects gives only
  // their total.
  int updates = 0;
  void update(ISubject*) override { ++updates; }
};

// The axes are opened on values held in the fixture, so a test changes a range just by calling
// set() on a reference, scale or position. SetUp leaves Y spanning -100 to 0 (reference 0 at the
// top, ten divisions of 10) and X spanning 0 to 10 (reference 0 at the left, ten divisions of 1).
class Graph : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    graph = sarvek_createWindow(screen, 30, 20, 250, 200);
    ASSERT_NE(graph, 0);
    sarvek_setAnchor(graph, LEFT_TOP);
    // Colour 16 stands for untouched window in the pixel checks. Against it the tests look for 9
    // in grid lines, 5 in reference marks and the trace's default pen, 8 in markers and 1 in text.
    sarvek_background(graph, 16);
    origin = boxOf(graph);
    // The expected pixels are worked out for exactly this size. A fatal failure in SetUp keeps the
    // test body from running, so a wrong size is reported once and not as a string of pixel
    // mismatches.
    ASSERT_EQ(origin.w, 250);
    ASSERT_EQ(origin.h, 200);
    yRef.set(0);
    yScale.set(10);
    yPos.set(1);
    xRef.set(0);
    xScale.set(1);
    xPos.set(3);
    yAxis.setpParentWindow(&graph);
    xAxis.setpParentWindow(&graph);
    // Each value is passed twice because a CSimpleObj serves both as the value to read and as the
    // subject that reports its changes. The range must not be set through anything else, or the
    // axis would not hear of it.
    yAxis.open(&yRef, &yRef, &yScale, &yScale, &yPos, &yPos);
    xAxis.open(&xRef, &xRef, &xScale, &xScale, &xPos, &xPos);
  }
  void TearDown() override {
    yAxis.close();
    xAxis.close();
    WidgetTest::TearDown();
  }
  // Pixel (x, y) of the graph window.
  UINT8 px(const Frame& f, int x, int y) { return at(f, origin.x + x, origin.y + y); }

  INT16 graph = 0;
  Box origin{};
  CSimpleObj<double> yRef, yScale, xRef, xScale;
  CSimpleObj<int32_t> yPos, xPos;
  CRefScaleLinearYAxis yAxis;
  CRefScaleLinearXAxis xAxis;
};

TEST_F(Graph, ConversionsClampAndTruncate) {
  struct Case {
    bool yAxisCase;
    double ref, scale;
    int position;
    double value;
    short pixel;
  } cases[] = {
      {true, 0, 10, 1, 0, 0},     {true, 0, 10, 1, -100, 180}, {true, 0, 10, 1, -50, 90},
      {true, 0, 10, 1, 20, 0},    {true, 0, 10, 1, -10, 17},   {true, 0, 1, 2, -6, 180},
      {true, 0, 1, 2, 0, 90},     {false, 0, 1, 3, 2.5, 50},   {false, 0, 1, 3, 12, 200},
      {false, 0, 1, 3, -1, 0},    {false, 10, 1, 1, 5, 100},   {true, 0, 10, 4, -50, 0},
      {false, 0, 1, 0, 5, 0},     {true, 0, 0, 1, -50, 0},
  };
  for (const Case& c : cases) {
    CSimpleObj<double>& ref = c.yAxisCase ? yRef : xRef;
    CSimpleObj<double>& scale = c.yAxisCase ? yScale : xScale;
    CSimpleObj<int32_t>& pos = c.yAxisCase ? yPos : xPos;
    ref.set(c.ref);
    scale.set(c.scale);
    pos.set(c.position);
    // Both arms of the conditional must share one type, so casting one to the base reference lets
    // the other convert to it.
    CRefScaleLinearAxis& axis = c.yAxisCase ? static_cast<CRefScaleLinearAxis&>(yAxis) : xAxis;
    EXPECT_EQ(axis.convert(c.value), c.pixel)
        << (c.yAxisCase ? "Y" : "X") << " ref " << c.ref << " scale " << c.scale << " position "
        << c.position << " value " << c.value;
  }
  INT16 none = 0;
  yAxis.setpParentWindow(&none);
  EXPECT_EQ(yAxis.convert(-50), 0) << "no valid parent";
}

TEST_F(Graph, RangeFollowsThePositionOfTheReference) {
  struct Case {
    // The span is ten divisions, here 25, and the position says where the reference 5 lies in it:
    // 1 puts it at the maximum (-20 to 5), 2 in the middle (-7.5 to 17.5), 3 at the minimum (5 to
    // 30). Positions 0 and 4 give an empty range of 0 to 0.
    int position;
    double min, max;
  } cases[] = {{1, -20, 5}, {2, -7.5, 17.5}, {3, 5, 30}, {0, 0, 0}, {4, 0, 0}};
  yRef.set(5);
  yScale.set(2.5);
  for (const Case& c : cases) {
    yPos.set(c.position);
    EXPECT_EQ(yAxis.getMin(), c.min) << c.position;
    EXPECT_EQ(yAxis.getMax(), c.max) << c.position;
  }
}

TEST_F(Graph, GridLinesOnTheLcdAndElevenAfterTwoDraws) {
  const int before = nodesInUse();
  yAxis.draw();
  const int once = nodesInUse();
  yAxis.draw();
  EXPECT_EQ(nodesInUse(), once) << "a second draw replaces the grid";
  // Eleven lines bound ten divisions; the axis must add at least two nodes besides them.
  EXPECT_GE(once - before, 11 + 2);
  for (int i = 0; i < 11; ++i) EXPECT_NE(yAxis.gridLineTag(i), 0) << i;
  const Frame f = render();
  // Line i lies on row 10 + 18 * i, since 180 rows hold ten divisions: i = 4 gives 82 and i = 10
  // gives 190.
  const int rows[] = {10, 28, 46, 64, 82, 100, 118, 136, 154, 172, 190};
  for (int y : rows) {
    // Columns 41 and 239 lie just inside the plot area. On column 40 the tip of the reference
    // mark, in another colour, covers the top line.
    EXPECT_EQ(px(f, 41, y), 9) << y;
    EXPECT_EQ(px(f, 150, y), 9) << y;
    EXPECT_EQ(px(f, 239, y), 9) << y;
    EXPECT_EQ(px(f, 150, y + 1), 16) << y + 1;
  }
  EXPECT_EQ(px(f, 39, 28), 16) << "left of the plot area";
  EXPECT_EQ(px(f, 241, 28), 16) << "right of the plot area";

  xAxis.draw();
  const Frame g = render();
  // Ten divisions over 200 columns put a vertical line on every twentieth. Row 15 lies between the
  // horizontal lines at 10 and 28, so colour 9 there can come only from the X axis.
  for (int x = 40; x <= 240; x += 20) {
    EXPECT_EQ(px(g, x, 15), 9) << x;
    EXPECT_EQ(px(g, x, 190), 9) << x;
  }
  EXPECT_EQ(px(g, 41, 15), 16);

  // Column 150 lies between the vertical lines at 140 and 160, so pixel (150, 28) shows the Y
  // axis's grid alone although the X axis stays drawn.
  yAxis.hide();
  const Frame hidden = render();
  EXPECT_EQ(px(hidden, 150, 28), 16) << "grid hidden";
  yAxis.show();
  EXPECT_EQ(px(render(), 150, 28), 9);
}

TEST_F(Graph, ReferenceMarksFollowThePosition) {
  yPos.set(3);
  yAxis.draw();
  Frame f = render();
  // Arrowheads into the plot area at y 190: (36, 186) (40, 190) (36, 194), and mirrored at 240.
  for (auto [x, y] : {std::pair{36, 186}, {40, 190}, {36, 194}, {244, 186}, {240, 190}, {244, 194}})
    EXPECT_EQ(px(f, x, y), 5) << x << "," << y;
  Listener listener;
  yAxis.attach(&listener);
  yPos.set(1);  // the axis observes the position: marks move, observers hear of it
  EXPECT_EQ(listener.updates, 1);
  f = render();
  EXPECT_EQ(px(f, 40, 10), 5);
  EXPECT_EQ(px(f, 36, 6), 5);
  EXPECT_NE(px(f, 36, 186), 5);
  // The listener is local and the axis is a fixture member that lives on into TearDown, so it must
  // not keep the listener's address.
  yAxis.detach(&listener);
}

// The names are set so that there would be something to print. The second count shows that grid,
// marks and background together fill the whole window, which leaves no room for text in some other
// colour.
TEST_F(Graph, YAnnotationStaysEmptyWithoutFont14) {
  ASSERT_EQ(isFontInstalled(14), 0);
  yRef.setName("Ref");
  yScale.setName("Scale");
  yAxis.draw();
  const Frame f = render();
  Box b = origin;
  EXPECT_EQ(count(f, 1, b), 0) << "no text ink in the graph";
  EXPECT_EQ(count(f, 9, b) + count(f, 5, b) + count(f, 16, b), b.w * b.h);
}

TEST_F(Graph, XAnnotationShowsReferenceAndScaleTexts) {
  xRef.setStringFormat("%.1f MHz");
  xScale.setStringFormat("%.2f/div");
  xRef.set(2);
  xScale.set(0.5);
  xAxis.draw();
  EXPECT_STREQ(axisAnnotationBuffer, "2.0 MHz (0.50/div)");
  // This compares addresses, not characters: the text object must point at the shared annotation
  // buffer itself.
  EXPECT_EQ(xAxis.annotationText.getText(), axisAnnotationBuffer);
  EXPECT_NE(xAxis.annotationText.getTextTag(), 0);
}

// The trace (2, -50), (4, -25), (10, -30) on an X axis 0 to 10 and a Y axis -100 to 0.
class TraceGraph : public Graph {
 protected:
  void SetUp() override {
    Graph::SetUp();
    const double xs[] = {2, 4, 10}, ys[] = {-50, -25, -30};
    xArray.setSize(3);
    yArray.setSize(3);
    for (int i = 0; i < 3; ++i) {
      xArray.set(i, xs[i]);
      yArray.set(i, ys[i]);
    }
    xScale.set(1);
    xPos.set(3);
    trace.open(&xArray, &xChanged, &yArray, &yChanged);
    traceDisplay.setpParentWindow(&graph);
    traceDisplay.setWindowPad(40, 10, 10, 10);
    traceDisplay.open(&trace, &xAxis, &yAxis);
  }
  // Closing runs in the reverse order of opening, so the display is closed while the trace and the
  // axes it was opened on are still open.
  void TearDown() override {
    traceDisplay.close();
    trace.close();
    Graph::TearDown();
  }
  CSimpleArray<double> xArray, yArray;
  // Writing to the arrays announces nothing by itself. The trace listens to these two subjects, so
  // a test changes an element first and then calls notify() on the matching one.
  CSimpleSubject xChanged, yChanged;
  CBaseTraceData<double> trace;
  CTraceDisplay traceDisplay;
};

TEST_F(TraceGraph, PolylineThroughTheConvertedPoints) {
  traceDisplay.draw();
  const Frame f = render();
  // The point (4, -25) lands on x 40 + 80 = 120 and y 10 + 45 = 55. The last two pairs are
  // midpoints of the segments: halfway from (80, 100) to (120, 55) is row 77.5, drawn on 78.
  for (auto [x, y] : {std::pair{80, 100}, {120, 55}, {240, 64}, {100, 78}, {180, 60}})
    EXPECT_EQ(px(f, x, y), 5) << x << "," << y;
  int ink = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 250; ++x) ink += px(f, x, y) == 5;
  // The first segment is steeper than 45 degrees and takes about 46 pixels for its rows, the
  // second about 120 for its columns. That makes some 166, while a line two pixels thick would
  // exceed 200.
  EXPECT_GE(ink, 160);
  EXPECT_LE(ink, 200) << "one line of pixels from x 80 to 240";
  EXPECT_EQ(px(f, 79, 100), 16) << "nothing before the first point";
}

TEST_F(TraceGraph, RedrawnWhenTheTraceOrAnAxisNotifies) {
  traceDisplay.draw();
  yArray.set(1, 20);  // above the top: drawn on the top edge
  yChanged.notify();
  Frame f = render();
  EXPECT_EQ(px(f, 120, 10), 5);
  EXPECT_NE(px(f, 120, 55), 5);
  // The trace display was never given yRef. The change reaches it through yAxis, which passes on
  // the notification to its own observers.
  yRef.set(50);  // the Y axis now spans -50 to 50
  f = render();
  EXPECT_EQ(px(f, 80, 190), 5) << "-50 at the bottom edge";
  EXPECT_EQ(px(f, 120, 64), 5) << "20 at 30 below the top";
}

TEST_F(TraceGraph, PenHideAndTheEmptyTrace) {
  traceDisplay.hide();
  traceDisplay.show();
  traceDisplay.raise();
  EXPECT_EQ(traceDisplay.getNodeTag(), 0) << "nothing before the first draw";
  traceDisplay.setPen(3);
  // No polyline exists yet, so reDraw() has to create the first one, already in the new pen.
  traceDisplay.reDraw();
  Frame f = render();
  EXPECT_EQ(px(f, 120, 55), 3);
  traceDisplay.hide();
  EXPECT_NE(px(render(), 120, 55), 3);
  traceDisplay.show();
  EXPECT_EQ(px(render(), 120, 55), 3);

  const int withTrace = nodesInUse();
  xArray.setSize(0);
  yArray.setSize(0);
  // Drawing an empty trace still removes the old polyline, hence exactly one node fewer.
  traceDisplay.draw();
  EXPECT_EQ(traceDisplay.getNodeTag(), 0) << "no polyline of 0 points";
  EXPECT_EQ(nodesInUse(), withTrace - 1);
  EXPECT_NE(px(render(), 120, 55), 3);
}

TEST_F(TraceGraph, NothingWithoutTraceOrParent) {
  CTraceDisplay unbound;
  unbound.setpParentWindow(&graph);
  EXPECT_EQ(unbound.draw(), 0);
  INT16 none = 0;
  traceDisplay.draw();
  const INT16 tag = traceDisplay.getNodeTag();
  // With no window to draw in, draw() must give up before it deletes anything, so the node tag
  // stays the same.
  traceDisplay.setpParentWindow(&none);
  traceDisplay.draw();
  EXPECT_EQ(traceDisplay.getNodeTag(), tag) << "the old polyline stays";
  traceDisplay.setpParentWindow(&graph);
}

template <typename T>
class MarkerGraph : public Graph {};
using MarkerTypes = ::testing::Types<int32_t, int64_t, float, double>;
TYPED_TEST_SUITE(MarkerGraph, MarkerTypes);

// The body compiles as a template for each value type, so fixture members need this-> to be found
// in the dependent base. The marker at (5, -50) maps to (140, 100), and that is the diamond's
// lowest corner; the others lie 3 pixels to each side and 6 above.
TYPED_TEST(MarkerGraph, DiamondAboveTheMarkersPoint) {
  CSimpleObj<double> mx;
  CSimpleObj<TypeParam> my;
  mx.set(5);
  my.set(static_cast<TypeParam>(-50));
  CMarkerBaseObj<TypeParam> marker;
  marker.setpData(&mx, &mx, &my, &my);
  CMarkerDisplay<TypeParam> display;
  display.setpParentWindow(&this->graph);
  display.setWindowPad(40, 10, 10, 10);
  display.open(&marker, &this->xAxis, &this->yAxis);
  Frame f = this->render();
  EXPECT_EQ(display.getNodeTag(), 0) << "drawn only by draw() or a notification";
  display.draw();
  f = this->render();
  for (auto [x, y] : {std::pair{140, 100}, {137, 97}, {140, 94}, {143, 97}, {139, 99}, {141, 95}})
    EXPECT_EQ(this->px(f, x, y), 8) << x << "," << y;
  EXPECT_EQ(this->px(f, 140, 97), 16) << "the diamond is an outline";
  EXPECT_EQ(this->px(f, 140, 101), 16);

  // Above the Y axis's maximum: the lowest corner on the top edge, the top 6 pixels above it.
  my.set(static_cast<TypeParam>(40));
  f = this->render();
  EXPECT_EQ(this->px(f, 140, 10), 8);
  EXPECT_EQ(this->px(f, 140, 4), 8);
  display.close();
  EXPECT_EQ(display.getNodeTag(), 0);
  my.set(static_cast<TypeParam>(-50));
  EXPECT_EQ(display.getNodeTag(), 0) << "closed: no longer observing";
}

TEST_F(TraceGraph, MarkerFollowsItsTraceWhenAnAxisReferenceChanges) {
  CSimpleObj<double> mx, my;
  CMarkerTraceObj<double> marker;
  marker.setpData(&trace, &mx, &mx, &my, &my);
  CMarkerDisplay<double> display;
  display.setpParentWindow(&graph);
  display.setWindowPad(40, 10, 10, 10);
  display.open(&marker, &xAxis, &yAxis);
  traceDisplay.draw();
  mx.set(4);  // onto the trace's point (4, -25)
  EXPECT_EQ(my.get(), -25);
  Frame f = render();
  EXPECT_EQ(px(f, 117, 52), 8);
  EXPECT_EQ(px(f, 123, 52), 8);
  // -90 to 10: the point moves from y 55 to 72 (1 - 0.65 lies just below 0.35, truncated),
  // trace and marker together.
  yRef.set(10);
  f = render();
  // The trace also runs through (120, 72) in colour 5, so an 8 here shows that the marker still
  // lies on top after both were redrawn.
  EXPECT_EQ(px(f, 120, 72), 8);
  EXPECT_EQ(px(f, 117, 69), 8);
  EXPECT_EQ(px(f, 123, 69), 8);
  EXPECT_EQ(px(f, 120, 66), 8);
  EXPECT_NE(px(f, 117, 52), 8);
  EXPECT_EQ(px(f, 80, 118), 5) << "the trace's first point moved as well";
  EXPECT_NE(px(f, 80, 100), 5);
  display.close();
}

}  // namespace
