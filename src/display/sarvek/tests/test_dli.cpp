// Rendering: the first pass of a fresh list, each record's driver calls, and when nothing renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/display/sarvek/display.h"
#include "src/display/sarvek/dsMoDli.h"
#include "src/display/sarvek/tests/recording_driver.h"

namespace {

using Calls = std::vector<std::string>;

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureDisplayMutex();
    RecordingDriver::install();
    ASSERT_EQ(resetDisplay(320, 240), 1);
    RecordingDriver::clear();
  }
  void TearDown() override { RecordingDriver::uninstall(); }
};

TEST_F(RenderTest, FirstPassAfterResetClearsTheScreen) {
  EXPECT_EQ(flushSync(), 0);
  const Calls expected = {"isDisplayReady()", "selectPlane(0)",       "setDrawOrigin(0,0)",
                          "selectPen(1)",     "selectBackground(16)", "clearDisplay(16)",
                          "drawingComplete()"};
  EXPECT_EQ(RecordingDriver::calls(), expected);
}

TEST_F(RenderTest, ResetInitialisesTheDriver) {
  RecordingDriver::install();
  resetDisplay(320, 240);
  EXPECT_EQ(RecordingDriver::calls(), Calls{"initDisplayDriver()"});
}

TEST_F(RenderTest, NothingRendersWithoutAList) {
  powerOnDisplay();
  EXPECT_EQ(flushSync(), 0);
  EXPECT_TRUE(RecordingDriver::calls().empty());
  resetDisplay(320, 240);
  RecordingDriver::clear();
  flushSync();
  EXPECT_FALSE(RecordingDriver::calls().empty());
}

struct RecordCase {
  const char* name;
  std::vector<UINT16> words;  // interpreted from the first word; a DL_RETURN ends the pass
  std::vector<int> advances;
  Calls expected;  // after isDisplayReady()
};

UINT16 w(int v) { return static_cast<UINT16>(v); }

TEST_F(RenderTest, RecordsBecomeTheirDriverCalls) {
  const RecordCase cases[] = {
      {"text advances by each character's width",
       {DL_TEXT, 3, 'a', 'b', 'c', DL_RETURN},
       {6, 7, 5},
       {"drawChar(0,0,0x0061)", "drawChar(6,0,0x0062)", "drawChar(13,0,0x0063)"}},
      {"a one-point polyline draws nothing and takes four words",
       {DL_POLYLINE, 1, DL_FONT, 9, DL_RETURN},
       {},
       {}},
      {"a polyline joins consecutive points",
       {DL_POLYLINE, 3, 0, 0, 4, 0, 4, w(-3), DL_RETURN},
       {},
       {"drawSegment(0,0,4,0)", "drawSegment(4,0,4,-3)"}},
      {"vertical histogram bars in the pen colour",
       {DL_HISTOGRAM_Y, 0x0002, 0x0000, 2, 1, 3, w(-2), DL_RETURN},
       {},
       {"fillBox(0,0,1,3,0)", "fillBox(2,-2,3,0,0)"}},
      {"horizontal histogram bars",
       {DL_HISTOGRAM_X, 0x0001, 0x8000, 2, 2, 4, w(-1), DL_RETURN},
       {},
       {"fillBox(0,2,4,0,0)", "fillBox(-1,3,0,1,0)"}},
      {"bitmaps are placed by the origin alone",
       {DL_ORIGIN,      10, 20, DL_OFFSET, 5, 5,      DL_DRAW_BITMAP, 2,        1, 8, 1, 0xABCD,
        DL_READ_BITMAP, 2,  1,  8,         1, 0x0100, 0x0040,         DL_RETURN},
       {},
       {"setDrawOrigin(10,20)", "setDrawOffset(5,5)", "drawImage(2,1,8,1,first=0xABCD)",
        "readImage(0x01000040,2,1,8,1)"}},
      {"words that are no opcode are passed over one at a time",
       {0x8000, 0x801C, 0x1234, DL_PLANE, 3, DL_RETURN},
       {},
       {"selectPlane(3)"}},
      {"vector runs end at the first word with bit 15 set",
       {DL_VECTORS, 0x0005, 0x2003, 0x1FFF, 0x3002, 0x6800, DL_PLANE, 2, DL_RETURN},
       {},
       {"drawSegment(0,0,5,3)", "drawSegment(5,3,4,5)", "selectPlane(2)"}},
      {"graph samples go to the driver in one call",
       {DL_GRAPH_Y, 0x0001, 0x0000, 3, 1, w(-2), 3, DL_RETURN},
       {},
       {"drawGraphSamples(3,0x10000,[1,-2,3])"}},
      {"x graphs are passed over whole", {DL_GRAPH_X, 0, 0, 2, DL_PLANE, 5, DL_RETURN}, {}, {}},
      {"a negative step keeps its value",
       {DL_GRAPH_Y, 0xFFFF, 0x8000, 2, 0, 0, DL_RETURN},
       {},
       {"drawGraphSamples(2,0xFFFF8000,[0,0])"}},
      {"points take screen coordinates from the origin",
       {DL_ORIGIN, 10, 20, DL_OFFSET, 1, 1, DL_POINTS, 1, 2, w(-3), DL_RETURN},
       {},
       {"setDrawOrigin(10,20)", "setDrawOffset(1,1)", "drawDot(13,18,0)"}},
      {"a scatter record without points draws nothing",
       {DL_GRAPH_SCATTER_Y, 0, 5, DL_PLANE, 4, DL_RETURN},
       {},
       {"selectPlane(4)"}},
      {"scatter dots advance one column per b samples",
       {DL_GRAPH_SCATTER_Y, 2, 2, 1, 2, 3, 4, DL_RETURN},
       {},
       {"drawDot(0,1,0)", "drawDot(0,2,0)", "drawDot(1,3,0)", "drawDot(1,4,0)"}},
      {"x scatter samples pass as fillers",
       {DL_GRAPH_SCATTER_X, 1, 2, 7, 8, DL_PLANE, 6, DL_RETURN},
       {},
       {"selectPlane(6)"}},
      {"colours, fonts and planes use their low eight bits",
       {DL_PEN_BG, 0x0F05, 0x0F10, DL_FONT, 0x0102, DL_PLANE, 0x0201, DL_RETURN},
       {},
       {"selectPen(5)", "selectBackground(16)", "selectFont(2)", "selectPlane(1)"}},
      {"fills cover the node's rectangle in the background colour",
       {DL_FILL, 20, 10, DL_CLEAR, DL_RETURN},
       {},
       {"fillBox(0,0,19,9,1)", "clearDisplay(16)"}},
      {"skips and fillers draw nothing",
       {DL_SKIP2, DL_PLANE, 1, DL_SKIP1, DL_FONT, DL_IGNORE, DL_NOP, DL_RETURN},
       {},
       {}},
      {"a call of a handle that names no segment ends the pass",
       {DL_CALL, 0x0000, 0x07CF, DL_PLANE, 1, DL_RETURN},
       {},
       {}},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDriver::clear();
    RecordingDriver::setAdvances(c.advances);
    lockDisplay();
    dli(c.words.data());
    unlockDisplay();
    Calls expected = {"isDisplayReady()"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(RecordingDriver::calls(), expected);
  }
}

TEST_F(RenderTest, WindowsAreCalledInChildOrderAndHiddenOnesCostNothing) {
  setAnchor(1, LEFT_TOP);
  const INT16 a = createWindow(1, 10, 20, 30, 40);
  const INT16 b = createWindow(1, 50, 60, 5, 5);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ds::background(a, 5);
  ds::hide(b);
  RecordingDriver::clear();
  flushSync();
  const Calls expected = {"isDisplayReady()", "selectPlane(0)", "setDrawOrigin(0,0)",
                          "selectPen(1)", "selectBackground(16)", "clearDisplay(16)",
                          // a
                          "selectPlane(0)", "setDrawOrigin(10,20)", "selectPen(1)",
                          "selectBackground(5)", "fillBox(0,0,29,39,1)",
                          // b is hidden: its gate returns at once
                          "drawingComplete()"};
  EXPECT_EQ(RecordingDriver::calls(), expected);
}

TEST_F(RenderTest, CallsNestedDeeperThanTheStackReturnFurtherOut) {
  // w1 .. w40 each the only child of the one before (w1 under the root); w32 has a second
  // child after w33, and the root a second child after w1.
  setAnchor(1, LEFT_TOP);
  std::vector<INT16> w = {1};
  for (int i = 1; i <= 40; ++i) w.push_back(createWindow(w.back(), 0, 0, 100, 100));
  const INT16 late = createWindow(w[32], 0, 0, 5, 5);
  ds::place(late, 99, 98, LEFT_TOP, LEFT_TOP);
  const INT16 sibling = createWindow(1, 0, 0, 7, 7);
  ds::place(sibling, 77, 76, LEFT_TOP, LEFT_TOP);
  RecordingDriver::clear();
  flushSync();
  const auto calls = RecordingDriver::calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "drawingComplete()");
  size_t origins = 0;
  for (const auto& c : calls) origins += c.rfind("setDrawOrigin(", 0) == 0;
  // Every header down to w40 is drawn; the calls below the 32nd level kept no return, so the
  // return from w40 goes straight back to w31 and w32's later child is never called. The pass
  // goes on at the outer levels and reaches the root's second child.
  EXPECT_EQ(origins, 42u);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "setDrawOrigin(99,98)"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "setDrawOrigin(77,76)"), 1);
}

TEST_F(RenderTest, AutoFlushRendersEachVisibleChange) {
  display_flags |= DS_AUTO_FLUSH;
  const INT16 a = createWindow(1, 0, 0, 10, 10);
  EXPECT_EQ(RecordingDriver::calls().back(), "drawingComplete()");
  RecordingDriver::clear();
  ds::font(a, 3);  // not a visible change
  EXPECT_TRUE(RecordingDriver::calls().empty());
  ds::pen(a, 4);
  EXPECT_EQ(RecordingDriver::calls().back(), "drawingComplete()");
  display_flags &= ~DS_AUTO_FLUSH;
}

}  // namespace
