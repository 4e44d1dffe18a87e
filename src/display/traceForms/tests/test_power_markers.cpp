// Power markers over the real gate-start table (2 x 4, row numbers from 1, column positions from
// 0) with plain index and Y objects, and their displays against an X axis in a 320 x 110 graph
// window with the pads the trace forms use (5, 5, 5, 14): the axis maps 0 .. 10 onto columns
// 0 .. 310 of the plot area, so X 2.5 is pixel column 5 + 77 = 82 and the foot row 110 - 14 = 96.
// Every test runs for the four element types of Y.
#include <cstdint>
#include <string>

#include "framework/logging.h"
#include "gui/widgets/tests/widget_fixture.h"
#include "src/display/traceForms/PowerMarker.h"
#include "src/hardware/tests/log_capture.h"

using namespace widgettest;

namespace {

constexpr int kPen = 3;
constexpr int kBackground = 16;
constexpr int kBottom = 96;

// The fixture wires the whole chain: the row and column objects select a table element, the marker
// takes that element as its X, and the display turns X into a pixel column through the axis. A
// test changes one link and checks what comes out at the far end.
template <typename T>
class PowerMarkerTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    graph = sarvek_createWindow(screen, 0, 110, 320, 110);
    ASSERT_NE(graph, 0);
    sarvek_setAnchor(graph, LEFT_TOP);
    sarvek_background(graph, kBackground);
    // The window's place on the screen is taken once, so that the tests can give their pixels in
    // window coordinates.
    origin = boxOf(graph);
    // Reference 0, scale 1 and position 3 put the reference at the left edge with a span of ten
    // units, 0 .. 10. Moving the reference to -2.5 therefore shifts the span to -2.5 .. 7.5.
    xRef.set(0);
    xScale.set(1);
    xPos.set(3);
    xAxis.setWindowPad(5, 5, 5, 14);
    xAxis.setpParentWindow(&graph);
    xAxis.open(&xRef, &xRef, &xScale, &xScale, &xPos, &xPos);
    table.setNoxHandles(&this->handles);
    table.setIstate(&IST_sense_timeGatingStart, 2, 4);
    row.set(1);
    column.set(0);
    table.setpIndices(&row, &row, &row, &column, &column, &column);
    // The table goes in twice, once as the source of X and once as the subject to observe; y
    // likewise serves as value and as subject.
    marker.setpData(&table, tableSubject(), &y, &y);
    display.setpParentWindow(&graph);
    display.open(1);
    display.setWindowPad(5, 5, 5, 14);
  }
  // The display goes first, as it depends on the marker and the axis. Tests that have already
  // closed the display or the marker run that close a second time here, so both must tolerate it.
  void TearDown() override {
    display.close();
    marker.close();
    // The row and column objects are declared after the table and so destroyed before it;
    // detaching here leaves no link to them.
    table.detachFrom(&row);
    table.detachFrom(&column);
    xAxis.close();
    WidgetTest::TearDown();
  }
  ISubject* tableSubject() { return static_cast<CNoxBaseObj*>(&table); }
  // The element (row number, column position) of the gate-start table in the state.
  double element(int r, int c) { return this->template read<double>(IST_sense_timeGatingStart, (r - 1) * 4 + c); }
  // The flat index runs row by row: row 2, column 3 is (2 - 1) * 4 + 3 = 7, the last of the eight
  // elements. The write goes to the state without passing through the marker.
  void putElement(int r, int c, double v) { this->put(IST_sense_timeGatingStart, v, (r - 1) * 4 + c); }
  UINT8 px(const Frame& f, int x, int yPos) { return at(f, origin.x + x, origin.y + yPos); }
  // The marker's line is at column x: pen 3 from the top pad to just above the label, not beside.
  void expectLineAt(int x) {
    const Frame f = this->render();
    // Rows 5 and 95 are the first and last rows of the line; the label begins at row 96, so a line
    // that ran on into it is not what this measures.
    for (int yPos : {5, 40, kBottom - 1}) EXPECT_EQ(px(f, x, yPos), kPen) << "column " << x << " row " << yPos;
    EXPECT_EQ(px(f, x, 4), kBackground) << "nothing above the top pad";
    EXPECT_EQ(px(f, x - 1, 40), kBackground);
    EXPECT_EQ(px(f, x + 1, 40), kBackground);
  }

  INT16 graph = 0;
  Box origin{};
  CSimpleObj<double> xRef, xScale;
  CSimpleObj<int32_t> xPos;
  CRefScaleLinearXAxis xAxis;
  CNoxFloat64TwoDArrayObj table;
  // Row number and column position of the element that is the marker's X. Setting either notifies
  // the table, and an open marker passes that on.
  CSimpleObj<int32_t> row, column;
  CSimpleObj<T> y;
  CPowerMarkerObj<T> marker;
  CPowerMarkerDisplay<T> display;
};

using Types = ::testing::Types<int32_t, int64_t, float, double>;
// Only Y takes the element type; X is a double in every case, because the table holds doubles.
TYPED_TEST_SUITE(PowerMarkerTest, Types);

TYPED_TEST(PowerMarkerTest, GetXReadsTheElementSetXWrote) {
  struct Case {
    int row, column;
    double x;
  } cases[] = {{1, 0, 2.5}, {2, 3, 7.25}, {2, 1, -0.5}, {1, 2, 0.0}};
  // A value no case uses, put in the first element: a setX() that ignored the indices would
  // overwrite it.
  this->putElement(1, 0, 9.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.row << "," << c.column);
    this->row.set(c.row);
    this->column.set(c.column);
    this->marker.setX(c.x);
    EXPECT_EQ(this->marker.getX(), c.x);
    EXPECT_EQ(this->element(c.row, c.column), c.x) << "written into the selected element";
    if (c.row != 1 || c.column != 0) {
      EXPECT_EQ(this->element(1, 0), 9.0) << "the first element untouched";
    }
    // The first case writes this very element, so the 9.0 has to be put back before the next case
    // relies on it.
    this->putElement(1, 0, 9.0);
  }
  this->marker.setY(static_cast<TypeParam>(-3));
  EXPECT_EQ(this->marker.getY(), static_cast<TypeParam>(-3));
  EXPECT_EQ(this->y.get(), static_cast<TypeParam>(-3));
}

TYPED_TEST(PowerMarkerTest, TheDebugTraceOfSetXAndGetXFollowsTheLoggingThreshold) {
  // The threshold outlives the test, so it is kept here and restored at the end.
  const int threshold = GetC1PrintfLogThresholdLevel();
  this->row.set(2);
  this->column.set(3);
  for (int level : {2, 3}) {
    SCOPED_TRACE(level);
    SetC1PrintfLogThresholdLevel(level);
    // A new capture for each level, so that text logged at one level cannot satisfy the check at
    // the other.
    LogCapture log;
    this->marker.setX(4.0);
    this->marker.getX();
    const std::string text = log.text();
    const bool shown = level >= 3;
    EXPECT_EQ(text.find("setX row 2 column 3") != std::string::npos, shown) << text;
    EXPECT_EQ(text.find("getX row 2 column 3") != std::string::npos, shown) << text;
  }
  SetC1PrintfLogThresholdLevel(threshold);
}

TYPED_TEST(PowerMarkerTest, WithoutATableOrAnIndexObjectSetXChangesNothingAndGetXIsZero) {
  CNoxFloat64TwoDArrayObj rowOnly;
  rowOnly.setNoxHandles(&this->handles);
  rowOnly.setIstate(&IST_sense_timeGatingStart, 2, 4);
  rowOnly.setpIndices(&this->row, &this->row, &this->row, nullptr, nullptr, nullptr);
  CPowerMarkerObj<TypeParam> halfBound, unbound;
  halfBound.setpData(&rowOnly, nullptr, nullptr, nullptr);
  this->putElement(1, 0, 1.5);
  // Both columns hold 1.5, so a missing column index taken as 0 or as 1 would show as a changed
  // element.
  this->putElement(1, 1, 1.5);
  halfBound.setX(6.0);
  EXPECT_EQ(halfBound.getX(), 0.0);
  EXPECT_EQ(this->element(1, 0), 1.5) << "no element written with a missing index";
  EXPECT_EQ(this->element(1, 1), 1.5);
  unbound.setX(6.0);
  unbound.setY(static_cast<TypeParam>(2));
  EXPECT_EQ(unbound.getX(), 0.0);
  EXPECT_EQ(unbound.getY(), static_cast<TypeParam>(0));
  // The table is local while the row object belongs to the fixture, so the link must be cut before
  // the table goes out of scope.
  rowOnly.detachFrom(&this->row);
}

TYPED_TEST(PowerMarkerTest, AnOpenMarkerTellsItsObserversOfTableAndYChanges) {
  struct Counter : CSimpleObserver {
    int updates = 0;
    void update(ISubject*) override { ++updates; }
  } counter;
  // Attached before open(), so the count covers whatever the marker relays from then on; it must
  // be detached again before this local observer is destroyed.
  counter.attachTo(&this->marker);
  this->marker.open();
  this->column.set(2);  // an index change notifies the table
  EXPECT_EQ(counter.updates, 1);
  this->y.set(static_cast<TypeParam>(5));
  EXPECT_EQ(counter.updates, 2);
  this->marker.close();
  this->column.set(3);
  this->y.set(static_cast<TypeParam>(6));
  EXPECT_EQ(counter.updates, 2) << "closed: nothing relayed";
  counter.detachFrom(&this->marker);
}

TYPED_TEST(PowerMarkerTest, DrawsItsLineAtTheAxisPositionOfXWithItsNumberAtTheFoot) {
  // X 2.5 of 10 over 310 columns gives 77.5, cut to 77; with the left pad of 5 the line stands in
  // column 82.
  this->marker.setX(2.5);
  this->display.open(&this->marker, &this->xAxis);
  EXPECT_EQ(this->display.getLineTag(), 0) << "drawn only by draw() or a notification";
  this->display.draw();
  ASSERT_NE(this->display.getLineTag(), 0);
  EXPECT_EQ(dsNodePool[this->display.getLineTag()].pen, kPen);
  this->expectLineAt(82);
  // The number's text node: "1", its top-left corner at the foot of the line.
  const INT16 text = this->display.label.getTextTag();
  ASSERT_NE(text, 0);
  EXPECT_STREQ(this->display.label.getText(), "1");
  // A text node drawn directly at the expected corner supplies the node coordinates to compare
  // with. It is destroyed before the nodes are counted.
  const INT16 reference = sarvek_drawTextFont(this->graph, 82, kBottom, "1", LEFT_TOP, LEFT_TOP, 2);
  EXPECT_EQ(dsNodePool[text].x, dsNodePool[reference].x);
  EXPECT_EQ(dsNodePool[text].y, dsNodePool[reference].y);
  EXPECT_EQ(dsNodePool[text].parent, &dsNodePool[this->graph]);
  EXPECT_EQ(dsNodePool[text].background, 3);
  sarvek_destroyObject(reference);
  const int nodes = this->nodesInUse();
  this->display.draw();
  EXPECT_EQ(this->nodesInUse(), nodes) << "a second draw replaces the line and the label";
}

TYPED_TEST(PowerMarkerTest, RedrawsWhenTheMarkerOrTheAxisChanges) {
  this->putElement(1, 0, 2.5);
  this->putElement(1, 1, 5.0);
  this->display.open(&this->marker, &this->xAxis);
  this->display.draw();
  this->expectLineAt(82);
  this->column.set(1);  // the marker's element: X 5 at 5 + 155
  this->expectLineAt(160);
  this->xRef.set(-2.5);  // the axis spans -2.5 .. 7.5: X 5 at 5 + 232
  this->expectLineAt(237);
  this->marker.setX(0.0);  // the element's change signal reaches the table's observers
  this->expectLineAt(82);
  // X is unchanged by the Y notification, so the line must come back visible in the same column.
  this->display.hide();
  this->y.set(static_cast<TypeParam>(7));
  EXPECT_NE(isShow(this->display.getLineTag()), 0) << "a Y change rebuilt the line";
  this->expectLineAt(82);
}

TYPED_TEST(PowerMarkerTest, EveryOpenDisplayOfAMarkerFollowsIt) {
  this->putElement(1, 0, 2.5);
  this->putElement(1, 1, 5.0);
  CPowerMarkerDisplay<TypeParam> second;
  second.setpParentWindow(&this->graph);
  second.open(2);
  second.setWindowPad(5, 5, 5, 14);
  this->display.open(&this->marker, &this->xAxis);
  second.open(&this->marker, &this->xAxis);
  this->column.set(1);
  // Both lines fall on column 160, so pixels cannot tell them apart; the node tags show that each
  // display has its own.
  ASSERT_NE(this->display.getLineTag(), 0);
  ASSERT_NE(second.getLineTag(), 0);
  EXPECT_NE(this->display.getLineTag(), second.getLineTag()) << "a line each";
  EXPECT_STREQ(second.label.getText(), "2");
  this->expectLineAt(160);
  second.close();
}

TYPED_TEST(PowerMarkerTest, NothingIsDrawnWithoutAMarkerOrAValidParent) {
  INT16 noWindow = 0;
  struct Case {
    const char* what;
    bool withMarker;
    INT16* parent;
  } cases[] = {{"no marker", false, &this->graph}, {"parent tag 0", true, &noWindow}, {"no parent", true, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPowerMarkerDisplay<TypeParam> d;
    d.setpParentWindow(c.parent);
    d.open(2);
    d.setWindowPad(5, 5, 5, 14);
    d.setpData(c.withMarker ? &this->marker : nullptr, &this->xAxis);
    d.open();
    // Counted after open(), so that the comparison covers only what draw() and the notification
    // do.
    const int nodes = this->nodesInUse();
    d.draw();
    this->xRef.set(this->xRef.get() + 1);  // a notification draws nothing either
    EXPECT_EQ(d.getLineTag(), 0);
    EXPECT_EQ(d.label.getTextTag(), 0);
    EXPECT_EQ(this->nodesInUse(), nodes);
    d.close();
  }
}

TYPED_TEST(PowerMarkerTest, CloseDestroysTheLineAndKeepsTheLabel) {
  this->display.open(&this->marker, &this->xAxis);
  this->display.draw();
  const INT16 text = this->display.label.getTextTag();
  ASSERT_NE(text, 0);
  const int nodes = this->nodesInUse();
  // The label keeps its node and stays visible; only the line is given back to the pool.
  this->display.close();
  EXPECT_EQ(this->display.getLineTag(), 0);
  EXPECT_EQ(this->nodesInUse(), nodes - 1) << "only the line node is gone";
  EXPECT_EQ(this->display.label.getTextTag(), text);
  EXPECT_NE(isShow(text), 0);
  // Closed: neither the axis nor the marker redraws it.
  this->xRef.set(1);
  this->y.set(static_cast<TypeParam>(9));
  EXPECT_EQ(this->display.getLineTag(), 0);
}

TYPED_TEST(PowerMarkerTest, HideLeavesTheLabelAndTheNextDrawShowsTheLineAgain) {
  this->display.open(&this->marker, &this->xAxis);
  this->marker.setX(2.5);
  this->display.draw();
  this->display.hide();
  EXPECT_EQ(isShow(this->display.getLineTag()), 0);
  EXPECT_NE(isShow(this->display.label.getTextTag()), 0);
  this->display.draw();
  EXPECT_NE(isShow(this->display.getLineTag()), 0);
  this->expectLineAt(82);
}

TYPED_TEST(PowerMarkerTest, TheNumberNamesTheLabelOnlyForOneAndTwo) {
  struct Case {
    int number;
    const char* text;
  } cases[] = {{2, "2"}, {3, "2"}, {1, "1"}, {0, "1"}};
  // The set-up opened the display as number 1, so starting with 2 proves that the text changes,
  // and ending with 1 and 0 that it changes back. Number 3 shows "2" and number 0 shows "1", while
  // getMarkerNumber() returns the number as given.
  for (const Case& c : cases) {
    this->display.open(c.number);
    EXPECT_EQ(this->display.getMarkerNumber(), c.number);
    EXPECT_STREQ(this->display.label.getText(), c.text) << c.number;
  }
}

}  // namespace
