// Static texts and 3-D frames: what a draw makes, keeps and destroys, and the bevels on the LCD.
#include "gui/widgets/tests/widget_fixture.h"
#include "gui/widgets/textDisplay.h"

using namespace widgettest;

namespace {

using TextAndFrame = WidgetTest;

TEST_F(TextAndFrame, TextDrawWithParentTagZeroKeepsTheNodeItHad) {
  INT16 parent = screen;
  CTextDisplay t;
  t.setpParentWindow(&parent);
  t.setText("abc");
  t.setPos(20, 30);
  t.setAnchors(LEFT_TOP, LEFT_TOP);
  ASSERT_NE(t.draw(), 0);
  const INT16 tag = t.getTextTag();
  EXPECT_EQ(queryClass(tag), DS_TEXT);
  EXPECT_EQ(boxOf(tag).x, 20);
  EXPECT_EQ(boxOf(tag).y, 30);
  parent = 0;
  const int nodes = nodesInUse();
  t.setText("other");
  t.draw();
  EXPECT_EQ(t.getTextTag(), tag);
  EXPECT_EQ(queryClass(tag), DS_TEXT);
  EXPECT_EQ(nodesInUse(), nodes);
}

TEST_F(TextAndFrame, TextDrawWithNullTextLeavesNoNode) {
  CTextDisplay t;
  t.setpParentWindow(&screen);
  t.setText("abc");
  t.draw();
  const INT16 tag = t.getTextTag();
  ASSERT_NE(tag, 0);
  t.setText(nullptr);
  t.draw();
  EXPECT_EQ(t.getTextTag(), 0);
  EXPECT_EQ(queryClass(tag), DS_NONE);
}

TEST_F(TextAndFrame, NowSettersApplyToAnExistingNodeOnly) {
  CTextDisplay t;
  t.setpParentWindow(&screen);
  t.setText("abc");
  t.setFontNow(5);
  t.setTextColorNow(4);
  EXPECT_EQ(t.getTextTag(), 0);  // stored, nothing made
  EXPECT_EQ(t.getFont(), 5);
  t.draw();
  EXPECT_EQ(queryFont(t.getTextTag()), 5);
  EXPECT_EQ(queryPen(t.getTextTag()), 4);
  t.setFontNow(3);
  t.setTextColorNow(6);
  EXPECT_EQ(queryFont(t.getTextTag()), 3);
  EXPECT_EQ(queryPen(t.getTextTag()), 6);
  // Plain setters wait for the next draw.
  t.setTextColor(7);
  t.setBackground(9);
  EXPECT_EQ(queryPen(t.getTextTag()), 6);
  t.draw();
  EXPECT_EQ(queryPen(t.getTextTag()), 7);
  EXPECT_EQ(queryBackground(t.getTextTag()), 9);
}

TEST_F(TextAndFrame, TextReDrawChangesOnlyTheCharacters) {
  CTextDisplay t;
  t.setpParentWindow(&screen);
  t.setText("1.00");
  t.setAnchors(LEFT_TOP, LEFT_TOP);
  t.setPos(40, 40);
  t.setTextColor(4);
  t.draw();
  const INT16 tag = t.getTextTag();
  const Box area{30, 30, 120, 40};
  const int before = count(render(), 4, area);
  EXPECT_GT(before, 0);
  t.setText("1.00 8888");
  t.reDraw();
  EXPECT_EQ(t.getTextTag(), tag);
  EXPECT_EQ(queryPen(tag), 4);
  EXPECT_GT(count(render(), 4, area), before);
}

TEST_F(TextAndFrame, FrameAtMinusOneCoversItsParentWhateverItsSize) {
  INT16 parent = sarvek_createWindow(screen, 40, 50, 120, 80);
  sarvek_setAnchor(parent, LEFT_TOP);
  CSarvek3DFrame f;
  f.setpParentWindow(&parent);
  f.setX(-1);
  f.setW(10);
  f.setH(10);
  f.setBackground(17);
  f.draw();
  ASSERT_NE(f.getFrameTag(), 0);
  const Box b = boxOf(f.getFrameTag());
  EXPECT_EQ(b.x, 40);
  EXPECT_EQ(b.y, 50);
  EXPECT_EQ(b.w, 120);
  EXPECT_EQ(b.h, 80);
  const Frame fr = render();
  // Light bevel along the left and top edges, dark along the bottom and right, fill inside.
  // The bottom and right bevels lie on row H and column W, just outside the W x H fill (windows
  // do not clip their children).
  EXPECT_EQ(at(fr, 40, 90), 10);
  EXPECT_EQ(at(fr, 100, 50), 10);
  EXPECT_EQ(at(fr, 100, 50 + 80), 8);
  EXPECT_EQ(at(fr, 40 + 120, 90), 8);
  EXPECT_EQ(at(fr, 40 + 120, 50), 8) << "the corner (W, 0) ends the dark bevel, drawn last";
  EXPECT_EQ(at(fr, 100, 90), 17);
  EXPECT_EQ(at(fr, 40 + 119, 50 + 79), 17) << "the fill's last column and row";
  // Two line nodes under the frame's window node.
  const DsNode* w = &dsNodePool[f.getFrameTag()];
  ASSERT_NE(w->child, nullptr);
  ASSERT_NE(w->child->next, nullptr);
  EXPECT_EQ(w->child->next->next, nullptr);
  // Swapped colours: sunken.
  f.setFrameColors(10, 8);
  f.draw();
  const Frame sunk = render();
  EXPECT_EQ(at(sunk, 40, 90), 8);
  EXPECT_EQ(at(sunk, 40 + 120, 90), 10);
}

TEST_F(TextAndFrame, FramePlacedAtItsPositionAndSize) {
  CSarvek3DFrame f;
  f.setpParentWindow(&screen);
  f.setPos(30, 20);
  f.setW(50);
  f.setH(25);
  f.draw();
  const Box b = boxOf(f.getFrameTag());
  EXPECT_EQ(b.x, 30);
  EXPECT_EQ(b.y, 20);
  EXPECT_EQ(b.w, 50);
  EXPECT_EQ(b.h, 25);
  EXPECT_EQ(queryAnchor(f.getFrameTag()), LEFT_TOP);
}

TEST_F(TextAndFrame, FrameWithParentTagZeroDrawsNothingAndKeepsItsNode) {
  INT16 parent = screen;
  CSarvek3DFrame f;
  f.setpParentWindow(&parent);
  f.draw();
  const INT16 tag = f.getFrameTag();
  ASSERT_NE(tag, 0);
  parent = 0;
  const int nodes = nodesInUse();
  f.draw();
  EXPECT_EQ(f.getFrameTag(), tag);
  EXPECT_EQ(nodesInUse(), nodes);
  // A redraw with a valid parent replaces the node; close leaves none.
  parent = screen;
  f.reDraw();
  EXPECT_EQ(nodesInUse(), nodes);
  f.close();
  EXPECT_EQ(f.getFrameTag(), 0);
  EXPECT_EQ(nodesInUse(), nodes - 3);
}

}  // namespace
