// Graph, line, vector and bitmap nodes.
#include <gtest/gtest.h>

#include <vector>

#include "src/display/sarvek/dsGraph.h"
#include "src/display/sarvek/dsMoDli.h"
#include "src/display/sarvek/dsText.h"
#include "src/display/sarvek/tests/recording_driver.h"

namespace {

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureDisplayMutex();
    RecordingDriver::install();
    ASSERT_EQ(resetDisplay(320, 240), 1);
    win_ = createWindow(1, 0, 0, 320, 101);
    ASSERT_NE(win_, 0);
  }
  void TearDown() override { RecordingDriver::uninstall(); }
  static DsNode* node(INT16 tag) { return &dsNodePool[tag]; }
  static std::vector<UINT16> seg(INT16 tag) {
    return std::vector<UINT16>(node(tag)->seg, node(tag)->seg + node(tag)->segSize);
  }
  INT16 win_ = 0;
};

TEST_F(GraphTest, YGraphScalesClampsAndSteps) {
  setWindowScale(win_, 320, 100);
  ASSERT_EQ(node(win_)->sy, -(1 << 20));
  const INT32 v[] = {50, 150, -5};
  const INT16 g = drawGraphY(win_, v, 3);
  ASSERT_NE(g, 0);
  const DsNode* n = node(g);
  EXPECT_EQ(n->dsClass, DS_GRAPH_Y);
  EXPECT_EQ(n->segSize, 3 + 14);
  EXPECT_EQ(n->x, 0);
  EXPECT_EQ(n->y, node(win_)->y + 100);  // the parent's bottom row
  EXPECT_EQ(graphSample(n, 0), -50);
  EXPECT_EQ(graphSample(n, 1), -99);
  EXPECT_EQ(graphSample(n, 2), 0);

  std::vector<INT32> many(320, 0);
  EXPECT_EQ(graphStep(node(drawGraphY(win_, many.data(), 320))), 65536);
  EXPECT_EQ(graphStep(node(drawGraphY(win_, many.data(), 161))), 130662);
  const INT16 x = drawGraphX(win_, many.data(), 11);
  EXPECT_EQ(graphStep(node(x)), (-101 * 65536) / 10);
}

TEST_F(GraphTest, SubGraphRewritesOnlyInsideTheData) {
  setWindowScale(win_, 320, 100);
  const INT32 v[] = {1, 2, 3, 4};
  const INT16 g = drawGraphY(win_, v, 4);
  const std::vector<UINT16> before = seg(g);
  const INT32 w[] = {40, 60};
  EXPECT_EQ(reDrawSubGraph(g, w, 3, 2), 1);
  EXPECT_EQ(reDrawSubGraph(g, w, -1, 1), 1);
  EXPECT_EQ(reDrawSubGraph(win_, w, 0, 1), 1);
  EXPECT_EQ(seg(g), before);
  EXPECT_EQ(reDrawSubGraphY(g, w, 2, 2), 0);
  EXPECT_EQ(graphSample(node(g), 1), -2);
  EXPECT_EQ(graphSample(node(g), 2), -40);
  EXPECT_EQ(graphSample(node(g), 3), -60);
}

TEST_F(GraphTest, ArgumentsThatMakeNoDrawingMakeNoNode) {
  const INT32 v[] = {1, 2};
  const DsPoint p[] = {{0, 0}};
  const DsVector vec[] = {{0, 0, 1}};
  const int before = availDsNodes;
  EXPECT_EQ(drawGraphY(win_, v, 1), 0);
  EXPECT_EQ(drawGraphX(win_, v, 0), 0);
  EXPECT_EQ(drawGraphY(win_, nullptr, -3), 0);
  EXPECT_EQ(drawLines(win_, p, 0), 0);
  EXPECT_EQ(drawVectors(win_, vec, 0), 0);
  EXPECT_EQ(drawScatter(win_, v, 0), 0);
  EXPECT_EQ(drawHistogramY(win_, v, 0, 1), 0);
  EXPECT_EQ(drawHistogramX(win_, v, -1, 1), 0);
  EXPECT_EQ(graphScatterY(win_, v, 0, 2), 0);
  EXPECT_EQ(graphScatterX(win_, v, 2, 0), 0);
  INT16 h = 5, vt = 5;
  EXPECT_EQ(drawGrid(win_, 0, 4, &h, &vt), 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(vt, 0);
  EXPECT_EQ(drawGrid(win_, 4, 12, &h, &vt), 0);
  EXPECT_EQ(drawVarFrame(win_, 0), 0);
  EXPECT_EQ(drawVarFrame(win_, 5), 0);
  // A text or graph node is no parent.
  const INT16 g = drawGraphY(win_, v, 2);
  ASSERT_NE(g, 0);
  EXPECT_EQ(drawLines(g, p, 1), 0);
  const INT16 t = drawTextFont(win_, 0, 0, "", LEFT_TOP, LEFT_TOP, 2);
  EXPECT_EQ(drawGraphY(t, v, 2), 0);
  EXPECT_EQ(availDsNodes, before - 2);
}

TEST_F(GraphTest, FramesGridsAndBitmaps) {
  const INT16 f = drawVarFrame(win_, 3);
  ASSERT_NE(f, 0);
  EXPECT_EQ(node(f)->seg[SEG_BODY], DL_POLYLINE);
  EXPECT_EQ(node(f)->seg[SEG_BODY + 1], 15);
  EXPECT_EQ(node(f)->segSize, 2 * 15 + 12);
  EXPECT_EQ(node(win_)->anchor, LEFT_BOTTOM);  // put back
  // Ring 2 starts at (2, 2) and its far corner is (W - 3, H - 3).
  EXPECT_EQ(node(f)->seg[SEG_BODY + 2 + 20], 2);
  EXPECT_EQ(node(f)->seg[SEG_BODY + 2 + 22], 317);
  EXPECT_EQ(node(f)->seg[SEG_BODY + 2 + 25], 98);
  EXPECT_EQ(node(drawFrame(win_))->seg[SEG_BODY + 1], 5);

  INT16 h = 0, v = 0;
  const INT16 grid = drawGrid(win_, 4, 1, &h, &v);
  ASSERT_NE(grid, 0);
  EXPECT_EQ(node(grid)->dx, 320);
  EXPECT_EQ(queryAnchor(grid), LEFT_TOP);
  EXPECT_NE(v, 0);
  EXPECT_EQ(h, 0);  // one y division draws no horizontal line
  EXPECT_EQ(queryClass(v), DS_VECTORS);

  const UINT16 pix[50] = {};
  DsBitmap b{1, 10, 10, pix, 50, 8, 0};
  const INT16 bm = drawBitmap(win_, 100, 50, LEFT_BOTTOM, CENTER_CENTER, &b);
  ASSERT_NE(bm, 0);
  EXPECT_EQ(node(bm)->dx, 10);
  EXPECT_EQ(node(bm)->dy, 10);
  const INT16 plain = drawBitmap(win_, 100, 50, LEFT_BOTTOM, LEFT_BOTTOM, &b);
  EXPECT_EQ(node(bm)->x, node(plain)->x);
  EXPECT_EQ(node(bm)->y, node(plain)->y);
  EXPECT_EQ(node(bm)->segSize, 50 + 15);
  EXPECT_EQ(node(readBitmap(win_, 0, 0, LEFT_BOTTOM, LEFT_BOTTOM, &b))->segSize, 17);
}

TEST_F(GraphTest, GraphScatterPointsPerColumn) {
  const INT32 v[6] = {1, 2, 3, 4, 5, 6};
  const INT16 s = graphScatterY(win_, v, 3, 2);
  ASSERT_NE(s, 0);
  EXPECT_EQ(node(s)->segSize, 3 * 2 + 13);
  const std::vector<UINT16> before = seg(s);
  const INT16 freeBefore = node(s)->segFree;
  EXPECT_EQ(pointsPerGraphScatter(s, 9), 1);
  EXPECT_EQ(seg(s), before);
  EXPECT_EQ(node(s)->segFree, freeBefore);
  EXPECT_EQ(pointsPerGraphScatter(s, 1), 0);
  EXPECT_EQ(node(s)->seg[11], 1);
  EXPECT_EQ(node(s)->seg[12 + 3], DL_RETURN);
  EXPECT_EQ(node(s)->segFree, freeBefore + 3);
  EXPECT_EQ(reDrawSubGraphScatter(s, v, 2, 2), 1);
  EXPECT_EQ(reDrawSubGraphScatter(s, v, 1, 2), 0);
}

TEST_F(GraphTest, HistogramsGrowFromZero) {
  setWindowScale(win_, 320, 100);
  setWindowLeftBottom(win_, 0, -50);
  const INT32 v[] = {10, -10};
  const INT16 hy = drawHistogramY(win_, v, 2, 4);
  ASSERT_NE(hy, 0);
  EXPECT_EQ(node(hy)->x, 4);
  EXPECT_EQ(node(hy)->y, node(win_)->y + 100 - 50);  // the row of user value 0
  EXPECT_EQ(node(hy)->segSize, 2 + 15);
  EXPECT_EQ(reSubHistogram(hy, v, 1, 2), 1);
  EXPECT_EQ(reSubHistogram(hy, v, 0, 2), 0);
  setWindowLeftBottom(win_, 0, 10);
  EXPECT_EQ(reSubHistogram(hy, v, 0, 1), 0);
  EXPECT_EQ(node(hy)->y, node(win_)->y + 100);  // zero below the axis: the bottom edge
  const INT32 pts[] = {1, 20, 2, 30};
  const INT16 sc = drawScatter(win_, pts, 2);
  ASSERT_NE(sc, 0);
  EXPECT_EQ(reDrawScatter(sc, pts, 1, 2), 1);
  EXPECT_EQ(reDrawScatter(sc, pts, 2, 1), 0);
}

// A scatter redrawn keeps its origin on the parent's bottom row, where it was made: its points
// do not move unless their values do.
TEST_F(GraphTest, RedrawnScatterKeepsItsOrigin) {
  setWindowScale(win_, 320, 100);
  const INT32 pts[] = {1, 20, 2, 30};
  const INT16 sc = drawScatter(win_, pts, 2);
  ASSERT_NE(sc, 0);
  const std::vector<UINT16> made = seg(sc);
  EXPECT_EQ(made[5], static_cast<UINT16>(node(win_)->y + node(win_)->dy - 1));
  const INT32 same[] = {2, 30};
  EXPECT_EQ(reDrawScatter(sc, same, 2, 1), 0);
  EXPECT_EQ(seg(sc), made);
  const INT32 moved[] = {5, 40};
  EXPECT_EQ(reDrawScatter(sc, moved, 0, 1), 0);
  EXPECT_EQ(seg(sc)[4], made[4]);
  EXPECT_EQ(seg(sc)[5], made[5]);
  EXPECT_EQ(static_cast<INT16>(seg(sc)[12]), -40);
}

// The words a histogram record carries: step (16.16), n, bar thickness and the first values.
TEST_F(GraphTest, HistogramRecordsCarryStepThicknessAndBase) {
  setWindowScale(win_, 320, 100);
  setWindowLeftBottom(win_, 0, -50);
  const std::vector<INT32> v = {10, -10};
  const std::vector<INT32> many(50, 10);
  const struct {
    const char* name;
    int yFlag;
    const std::vector<INT32>* values;
    INT16 gap;
    INT32 step;
    INT16 thickness;
    INT16 first, second;
  } cases[] = {
      // Y: extent W - gap, thickness (W - (n + 1) gap) / n; values from the row of user 0.
      {"y bars", 1, &v, 4, (316 * 65536 + 32768) / 2, 154, -10, 10},
      // Bars thinner than a pixel: the thickness is kept as computed, the values are zeros.
      {"y bars too thin", 1, &many, 10, (310 * 65536 + 32768) / 50, (320 - 51 * 10) / 50, 0, 0},
      // X: extent gap - H, thickness ((n + 1) gap - H) / n; x values clamped at the left edge.
      {"x bars", 0, &v, 2, (-99 * 65536 + 32768) / 2, (3 * 2 - 101) / 2, 10, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const INT16 n = static_cast<INT16>(c.values->size());
    const INT16 h = drawHistogram(win_, c.values->data(), n, c.gap, c.yFlag);
    ASSERT_NE(h, 0);
    const UINT16* s = node(h)->seg;
    EXPECT_EQ(s[SEG_BODY], c.yFlag ? DL_HISTOGRAM_Y : DL_HISTOGRAM_X);
    EXPECT_EQ(graphStep(node(h)), c.step);
    EXPECT_EQ(static_cast<INT16>(s[12]), n);
    EXPECT_EQ(static_cast<INT16>(s[13]), c.thickness);
    EXPECT_EQ(static_cast<INT16>(s[14]), c.first);
    EXPECT_EQ(static_cast<INT16>(s[15]), c.second);
    EXPECT_EQ(s[14 + n], DL_RETURN);
  }
}

}  // namespace
