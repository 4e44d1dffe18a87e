// Lists of array elements around the current element, and the check box on one element of a
// boolean array.
#include <string>
#include <vector>

#include "gui/widgets/checkBox.h"
#include "gui/widgets/tests/widget_fixture.h"
#include "gui/widgets/textualObj.h"

using namespace widgettest;

namespace {

// A minimal array whose current index is set directly through cur, without any notification, so
// the lists under test must read it afresh on each build. An index outside the rows yields an
// empty string; the pointers returned stay valid only until the rows change.
struct Rows : IArrayObj {
  std::vector<std::string> rows;
  long cur = 0;
  void setState(long, tState) override {}
  tState getState(long) override { return tState(0); }
  const char* getName() override { return "rows"; }
  const char* getLabel() override { return "Rows"; }
  const char* getString() override { return getString(cur); }
  const char* getString(long i) override {
    return i >= 0 && i < static_cast<long>(rows.size()) ? rows[i].c_str() : "";
  }
  void setpIndex(IObj*, ISubject*, IScalar<int32_t>*) override {}
  long getCurIndex() override { return cur; }
  void setCurIndex(long i) override { cur = i; }
};

Rows numbered(int n) {
  Rows r;
  for (int i = 0; i < n; ++i) r.rows.push_back(std::to_string(i));
  return r;
}

// The start index carries over from step to step and moves just far enough to show the current
// row. Going to 5 with three lines gives start 3; going back to 4 keeps 3, as 4 is still visible;
// 1 lies above the window and becomes the start itself.
TEST(ScrollingList, CurrentRowIsAlwaysShown) {
  Rows rows = numbered(10);
  CScrollingTextualObjDisplay list;
  list.setpData(&rows, nullptr, nullptr);
  list.setLines(3);
  // Row cur ends without a line end, so a row after it continues its line.
  const struct {
    long cur;
    int start;
    const char* text;
  } steps[] = {{0, 0, "01\n2\n"}, {2, 0, "0\n1\n2"}, {5, 3, "3\n4\n5"},
               {4, 3, "3\n45\n"}, {1, 1, "12\n3\n"}, {9, 7, "7\n8\n9"}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.cur);
    rows.cur = s.cur;
    EXPECT_STREQ(list.buildString(), s.text);
    EXPECT_EQ(list.getStartIndex(), s.start);
  }
  EXPECT_STREQ(list.buildLabelString(), "Rows");
  EXPECT_STREQ(list.buildNameString(), "rows");
}

TEST(ScrollingList, RowsThatDoNotFitAreLeftOutInOrder) {
  Rows rows;
  rows.rows = {std::string(1500, 'a'), std::string(1600, 'b'), std::string(10, 'c'),
               std::string(1000, 'd')};
  CScrollingTextualObjDisplay list;
  list.setpData(&rows, nullptr, nullptr);
  list.setLines(4);
  const std::string text = list.buildString();
  // After the 1500 characters of the first row the 1600 of the second would pass the limit, so
  // that row is skipped whole. The shorter ones behind it still fit: 1500 + 11 + 1001 = 2512
  // characters.
  EXPECT_EQ(text, rows.rows[0] + rows.rows[2] + "\n" + rows.rows[3] + "\n");
  EXPECT_LT(text.size(), 3000u);
}

TEST(ScrollingList, OutOfRangeLinesAndStartChangeNothing) {
  Rows rows = numbered(30);
  CScrollingTextualObjDisplay list;
  list.setpData(&rows, nullptr, nullptr);
  // None of these counts is accepted, so the default of 10 lines remains and row 9 is just visible
  // from start 0. The 25 set further down is accepted, which puts the upper limit between 25 and
  // 26.
  for (int n : {0, 26, -1}) list.setLines(n);
  list.setStartIndex(-1);
  rows.cur = 9;
  EXPECT_EQ(std::string(list.buildString()), "0\n1\n2\n3\n4\n5\n6\n7\n8\n9");  // 10 lines
  EXPECT_EQ(list.getStartIndex(), 0);
  list.setLines(25);
  rows.cur = 24;
  list.buildString();
  EXPECT_EQ(list.getStartIndex(), 0);
  CScrollingTextualObjDisplay empty;
  EXPECT_STREQ(empty.buildString(), "");
}

using ScrollingForm = WidgetTest;

TEST_F(ScrollingForm, BeforeItsIndexObjectIsBoundItDrawsNothingAndRefusesTheFocus) {
  Rows rows = numbered(5);
  CScrollingTextualObjFormDisplay list;
  list.setpParentWindow(&screen);
  list.setpData(&rows, nullptr, nullptr);  // no index object
  const int nodes = nodesInUse();
  list.draw();
  EXPECT_EQ(nodesInUse(), nodes);
  EXPECT_EQ(list.setFocus(), 0);
  list.onSelectKeyPress();
  list.onLoseFocus();
  EXPECT_EQ(nodesInUse(), nodes);
  // This pointer is global and the list is local, so it must not be left pointing at the list
  // after the test.
  pCurrentFormDisplay = nullptr;
}

TEST_F(ScrollingForm, RangeObjectGivesFirstRowAndRowCountWithinTheLimits) {
  CNoxInt32Obj range;
  range.setNoxHandles(&handles);
  range.setMinMaxIstate(&IST_ist_channel_min, &IST_ist_channel_max);
  Rows rows = numbered(10);
  CSimpleObj<int32_t> index;
  const struct {
    int32_t min, max;
    int start;
    const char* text;
  } cases[] = {{2, 3, 2, "23\n4\n"}, {-1, 2, 2, "23\n"}, {4, 30, 4, "45\n"}};
  CScrollingTextualObjFormDisplay list;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.min);
    put<int32_t>(IST_ist_channel_min, c.min);
    put<int32_t>(IST_ist_channel_max, c.max);
    list.setpData(&rows, &index, &index, &range);
    EXPECT_EQ(list.getStartIndex(), c.start);
    rows.cur = c.start;
    EXPECT_STREQ(list.buildString(), c.text);
  }
}

TEST_F(ScrollingForm, BoxedListTakesTheFocusAndActivatesItsIndexObject) {
  Rows rows = numbered(6);
  rows.cur = 1;
  CSimpleObj<int32_t> index;
  CScrollingTextualObjFormDisplay list;
  list.setpParentWindow(&screen);
  list.valueText.setAnchors(LEFT_TOP, LEFT_TOP);
  list.valueText.setPos(60, 40);
  list.setLines(3);
  list.setpData(&rows, &index, &index);
  list.open();
  list.draw();
  const DsNode* value = &dsNodePool[list.valueText.getTextTag()];
  const Box box = boxOf(list.fieldFrame.getFrameTag());
  // The frame leaves 3 pixels on either side of the value and starts one row above it: a value 20
  // wide gets a box 26 wide, at the same height.
  EXPECT_EQ(box.x, value->x - 3);
  EXPECT_EQ(box.y, value->y - 1);
  EXPECT_EQ(box.w, value->dx + 6);
  EXPECT_EQ(box.h, value->dy);
  // The background tells the state: 8 for a boxed field without the focus, 5 with it, 16 once the
  // index object is disabled.
  EXPECT_EQ(queryBackground(list.valueText.getTextTag()), 8);
  EXPECT_EQ(list.setFocus(), 1);
  EXPECT_EQ(queryBackground(list.valueText.getTextTag()), 5);
  index.setEnabled(false);  // notifies: the value is redrawn in place, the list refuses now
  EXPECT_EQ(list.setFocus(), 0);
  list.draw();
  EXPECT_EQ(queryBackground(list.valueText.getTextTag()), 16);
  list.close();
  pCurrentFormDisplay = nullptr;
  pCurrentEventHandler = nullptr;
}

struct Flags : IArray<bool> {
  // The vector has a fixed start of four elements, and get() and set() do not check the index, so
  // it must lie between 0 and 3 until setSize() is called.
  std::vector<bool> v = std::vector<bool>(4, false);
  void set(long i, bool b) override { v[i] = b; }
  bool get(long i) override { return v[i]; }
  void setSize(long n) override { v.resize(n); }
  long getSize() override { return static_cast<long>(v.size()); }
};

TEST_F(ScrollingForm, CheckBoxOnAnArrayElementWithoutIndexUsesElementZero) {
  Flags flags;
  CSimpleObj<bool> owner;
  CScrollingCheckBoxFormDisplay item;
  item.setpParentWindow(&screen);
  item.checkBox.setPos(40, 40);
  item.open(&owner, &flags, nullptr);
  EXPECT_EQ(item.IndexValue(), 0);
  item.draw();
  const INT16 frame = item.checkBox.getFrameTag();
  ASSERT_NE(frame, 0);
  // The tick is the third child of the frame's node, so a null pointer here means unticked. The
  // assertion before it matters, since tag 0 would make this read a node that is not the frame.
  EXPECT_EQ(dsNodePool[frame].child->next->next, nullptr);  // no tick
  item.onSelectKeyPress();
  EXPECT_TRUE(flags.v[0]);
  EXPECT_FALSE(flags.v[1]);
  // Flags notifies nobody, so the box is drawn again by hand, and the tag is read anew because the
  // frame may have a different node afterwards.
  item.draw();
  const INT16 ticked = item.checkBox.getFrameTag();
  EXPECT_NE(dsNodePool[ticked].child->next->next, nullptr);
  EXPECT_EQ(dsNodePool[ticked].child->next->next->dsClass, DS_VECTORS);
  item.close();
}

}  // namespace
