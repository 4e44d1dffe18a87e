// The node store, window tree, placement, visibility, appearance and queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "src/display/sarvek/display.h"
#include "src/display/sarvek/dsMoDli.h"
#include "src/display/sarvek/tests/recording_driver.h"

namespace {

// The high word is widened to unsigned before the shift, so a set top bit cannot overflow a signed
// int. For example, 0x0032 and 0x4000 give 0x324000.
INT32 ds_internal_join(UINT16 h, UINT16 l) {
  return static_cast<INT32>((static_cast<UINT32>(h) << 16) | l);
}

// Starts each test from a fresh 320 by 240 root window with tag 1, drawn through the recording
// driver. The helpers read node records and segment words directly, so the tests check the stored
// display list as well as the query calls.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureDisplayMutex();
    RecordingDriver::install();
    ASSERT_EQ(resetDisplay(320, 240), 1);
  }
  void TearDown() override { RecordingDriver::uninstall(); }

  static DsNode* node(INT16 tag) { return &dsNodePool[tag]; }
  static UINT16 gate(INT16 tag) { return node(tag)->seg[SEG_GATE]; }
  // Returns only the words in use: segFree counts the unused ones at the end of the segment, so a
  // 61-word segment with 48 free yields 13.
  static std::vector<UINT16> words(INT16 tag) {
    const DsNode* n = node(tag);
    return std::vector<UINT16>(n->seg, n->seg + (n->segSize - n->segFree));
  }
  // The tags a window's call list names, in order.
  static std::vector<INT16> calledTags(INT16 tag) {
    std::vector<INT16> tags;
    const DsNode* n = node(tag);
    // An entry takes three words: DL_CALL, then the high and low halves of the child's segment
    // handle. The first word that is not DL_CALL ends the list.
    for (int i = SEG_CALL_LIST; n->seg[i] == DL_CALL; i += 3) {
      const UINT32 h = (static_cast<UINT32>(n->seg[i + 1]) << 16) | n->seg[i + 2];
      tags.push_back(ptrToTag(dsResolveSegmentHandle(h)));
    }
    return tags;
  }
  // A leaf node of a class under a window, with room for `wordsNeeded` words.
  static DsNode* leaf(INT16 parentTag, DsClass cls, int wordsNeeded) {
    // The lock is held from the request until the segment exists, so the half-built node is not
    // exposed to other tasks that take it.
    lockDisplay();
    DsNode* n = requestDsNode();
    *n = *node(parentTag);
    // The record was just copied from the parent and still points at the parent's segment. Pointer
    // and sizes must be cleared before allocateSeg, or the leaf would work on the parent's words.
    n->seg = nullptr;
    n->segSize = n->segFree = 0;
    // The copied links belong to the parent and would tie its children and siblings to the leaf.
    n->child = n->next = nullptr;
    n->dsClass = cls;
    linkChild(node(parentTag), n);
    allocateSeg(n, wordsNeeded);
    unlockDisplay();
    return n;
  }
};

// ---- node store ----

TEST_F(DisplayTest, PoolStartsWithTheRootAsTagOne) {
  destroyAllDescendants(dsRootNode());
  // Of the pool's records, number 0 is not handed out because tag 0 means no node; that leaves
  // tags 1 to 1999.
  initDsNodes(dsNodePool, MAX_DS_NODE);
  EXPECT_EQ(availDsNodes, 1999);
  lockDisplay();
  DsNode* first = requestDsNode();
  unlockDisplay();
  EXPECT_EQ(ptrToTag(first), 1);
  EXPECT_EQ(availDsNodes, 1998);
  releaseDsNode(first);
  EXPECT_EQ(resetDisplay(320, 240), 1);
  EXPECT_EQ(queryClass(1), DS_WINDOW);
  EXPECT_EQ(queryWidth(1), 320);
  EXPECT_EQ(queryHeight(1), 240);
}

// Free records are reused last in, first out, and the pen and anchor set on the old window must
// not leak into the next owner.
TEST_F(DisplayTest, LastReleasedRecordComesBackFirstWithDefaultContents) {
  const INT16 a = createWindow(1, 0, 0, 10, 10);
  ds::pen(a, 7);
  setAnchor(a, CENTER_CENTER);
  destroyObject(a);
  lockDisplay();
  DsNode* n = requestDsNode();
  unlockDisplay();
  EXPECT_EQ(ptrToTag(n), a);
  EXPECT_EQ(n->pen, 1);
  EXPECT_EQ(n->background, TRANSPARENT_BG);
  EXPECT_EQ(n->anchor, LEFT_BOTTOM);
  EXPECT_EQ(n->refAnchor, LEFT_BOTTOM);
  EXPECT_EQ(n->seg, nullptr);
  EXPECT_EQ(n->dsClass, DS_NONE);
  releaseDsNode(n);
}

TEST_F(DisplayTest, TagsOutsideThePoolNameNoRecord) {
  EXPECT_EQ(tagToPtr(0), nullptr);
  EXPECT_EQ(tagToPtr(-5), nullptr);
  EXPECT_EQ(tagToPtr(2000), nullptr);
  // tagToPtr checks only the range: it returns record 1999 although no node was created there. The
  // queries below also look for a segment and so treat it as no node.
  EXPECT_EQ(tagToPtr(1999), &dsNodePool[1999]);
  EXPECT_EQ(ptrToTag(nullptr), 0);
  // A record without a segment is no node.
  EXPECT_EQ(queryClass(1999), 0);
  EXPECT_EQ(queryWidth(1999), -1);
  EXPECT_EQ(ds::move(1999, 1, 1), 0);
}

TEST_F(DisplayTest, TraceBufferNamesTheLastOperation) {
  const INT16 a = createWindow(1, 0, 0, 10, 10);
  EXPECT_STREQ(last_function, "U createWindow");
  ds::hide(a);
  EXPECT_STREQ(last_function, "U hide");
  // A query leaves no trace text of its own, so the buffer shows the tagToPtr call it made.
  queryPen(a);
  EXPECT_STREQ(last_function, "U tagToPtr");
}

TEST_F(DisplayTest, AllocateSegNeverShrinks) {
  const INT16 a = createWindow(1, 0, 0, 10, 10);
  DsNode* n = node(a);
  UINT16* seg = n->seg;
  lockDisplay();
  EXPECT_EQ(allocateSeg(n, 61), seg);
  EXPECT_EQ(allocateSeg(n, 3), seg);
  unlockDisplay();
  EXPECT_EQ(n->segSize, 61);
  // A childless window uses 13 words, twelve of header and one DL_RETURN, and a larger or smaller
  // request must not change that count.
  EXPECT_EQ(n->segFree, 61 - 13);
}

TEST_F(DisplayTest, ErrorQueueKeepsFourteenCodesThenMarksTheLoss) {
  // Reports 4, 5, 6, 7 in rotation, sixteen in all. The first fourteen are kept, and the last two,
  // 6 and 7, are replaced by a single code 1.
  for (int i = 0; i < 16; ++i) reportDsError(4 + i % 4, "text layout");
  std::vector<int> got;
  for (int code; (code = dsError()) != 0;) got.push_back(code);
  const std::vector<int> expected = {4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 1};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(dsError(), 0);
  reportDsError(5, "again");
  clearDsErrors();
  EXPECT_EQ(dsError(), 0);
}

TEST_F(DisplayTest, WindowGrowsByFortyEightWordsAtTheFifteenthChild) {
  const INT16 w = createWindow(1, 0, 0, 100, 100);
  std::vector<INT16> children;
  for (int i = 0; i < 14; ++i) children.push_back(createWindow(w, 0, 0, 5, 5));
  EXPECT_EQ(node(w)->segSize, 61);
  // Twelve header words, three per child and the closing DL_RETURN make 55, which leaves 6 of the
  // 61 free.
  EXPECT_EQ(node(w)->segFree, 61 - (12 + 14 * 3 + 1));
  children.push_back(createWindow(w, 0, 0, 5, 5));
  // Fifteen children need 58 words, which would still fit in 61, yet the segment grows here. The
  // growth step therefore comes before the room is used up, and leaves 51 words free.
  EXPECT_EQ(node(w)->segSize, 61 + 48);
  EXPECT_EQ(node(w)->segFree, 109 - (12 + 15 * 3 + 1));
  children.push_back(createWindow(w, 0, 0, 5, 5));
  EXPECT_EQ(calledTags(w), children);
}

// A call list stores handles and not addresses, so a parent's list stays valid when a child's
// segment is reallocated elsewhere.
TEST_F(DisplayTest, CallListFollowsAChildWhoseSegmentMoved) {
  setAnchor(1, LEFT_TOP);
  const INT16 w = createWindow(1, 0, 0, 100, 100);
  const INT16 c = createWindow(w, 3, 4, 5, 5);
  const INT16 d = createWindow(w, 0, 0, 5, 5);
  // An opaque background makes the child draw a box, which gives the flush below something to find
  // in the log.
  ds::background(c, 9);
  UINT16* old = node(c)->seg;
  lockDisplay();
  UINT16* moved = allocateSeg(node(c), 4000);
  unlockDisplay();
  ASSERT_NE(moved, nullptr);
  ASSERT_NE(moved, old) << "the heap grew the block in place; the test needs a move";
  EXPECT_EQ(calledTags(w), (std::vector<INT16>{c, d}));
  RecordingDriver::clear();
  flushSync();
  const auto calls = RecordingDriver::calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "setDrawOrigin(3,4)"), calls.end());
  // The box is given by inclusive corners, so a 5 by 5 window fills from 0,0 to 4,4.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "fillBox(0,0,4,4,1)"), calls.end());
}

TEST_F(DisplayTest, DestroyedNodesHandleNoLongerResolves) {
  const INT16 a = createWindow(1, 0, 0, 10, 10);
  // A handle belongs to one use of a record. When the tag is reused, the old handle must resolve
  // to nothing and not to the new window.
  const UINT32 h = dsSegmentHandle(node(a));
  EXPECT_EQ(dsResolveSegmentHandle(h), node(a));
  destroyObject(a);
  const INT16 b = createWindow(1, 0, 0, 10, 10);
  ASSERT_EQ(b, a);                                // the record is reused ...
  EXPECT_EQ(dsResolveSegmentHandle(h), nullptr);  // ... under a new handle
  EXPECT_EQ(calledTags(1), std::vector<INT16>{b});
}

// ---- window tree and placement ----

TEST_F(DisplayTest, AnchorPointsOfANode) {
  // The far edges are inclusive: right is 10 + 5 - 1 = 14 and bottom is 20 + 4 - 1 = 23. Centres
  // halve the extent less one and round down, so y is 20 + 3 / 2 = 21. Anchors outside 1 to 9 give
  // the top-left corner.
  DsNode n{};
  n.x = 10;
  n.y = 20;
  n.dx = 5;
  n.dy = 4;
  const struct {
    INT32 anchor;
    INT16 x, y;
  } cases[] = {{LEFT_BOTTOM, 10, 23},
               {CENTER_BOTTOM, 12, 23},
               {RIGHT_BOTTOM, 14, 23},
               {LEFT_TOP, 10, 20},
               {CENTER_TOP, 12, 20},
               {RIGHT_TOP, 14, 20},
               {LEFT_CENTER, 10, 21},
               {CENTER_CENTER, 12, 21},
               {RIGHT_CENTER, 14, 21},
               {0, 10, 20},
               {10, 10, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.anchor);
    const DsPoint p = anchorPoint(&n, c.anchor);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
  }
  // With an empty extent nothing is subtracted, so all nine anchors fall on x, y and not one pixel
  // before it.
  n.dx = n.dy = 0;
  for (INT32 a = 1; a <= 9; ++a) {
    const DsPoint p = anchorPoint(&n, a);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 20);
  }
}

// A new window uses its parent's anchor both as reference point and as its own point. In the first
// case the root's bottom-left is (0,239); the offsets 1 right and 16 up give (1,223), and 103 rows
// ending there start at y = 121. For the centre case, (159,119) moved up 10 and back by 5 each way
// gives (154,104).
TEST_F(DisplayTest, WindowsArePlacedAgainstTheirParent) {
  struct Case {
    const char* name;
    INT32 parentAnchor;
    INT16 ox, oy, w, h;
    INT16 x, y;
  } cases[] = {
      {"bottom-left: offsets point right and up", LEFT_BOTTOM, 1, 16, 236, 103, 1, 121},
      {"top-left: offsets point right and down", LEFT_TOP, 5, 5, 10, 10, 5, 5},
      {"right-top: offsets point left and down", RIGHT_TOP, 5, 5, 10, 10, 305, 5},
      {"centre: offsets point right and up", CENTER_CENTER, 0, 10, 11, 11, 154, 104},
      {"right-bottom", RIGHT_BOTTOM, 0, 0, 20, 20, 300, 220},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setAnchor(1, c.parentAnchor);
    const INT16 t = createWindow(1, c.ox, c.oy, c.w, c.h);
    ASSERT_GT(t, 0);
    EXPECT_EQ(node(t)->x, c.x);
    EXPECT_EQ(node(t)->y, c.y);
    EXPECT_EQ(queryRefAnchor(t), c.parentAnchor);
    // Segment words 4 and 5 hold the drawing origin in display coordinates and must follow the
    // node's x and y.
    EXPECT_EQ(node(t)->seg[4], static_cast<UINT16>(c.x));
    EXPECT_EQ(node(t)->seg[5], static_cast<UINT16>(c.y));
    destroyObject(t);
  }
  setAnchor(1, LEFT_BOTTOM);
  const INT16 t = createWindow(1, 1, 16, 236, 103);
  EXPECT_EQ(node(t)->y + node(t)->dy - 1, 223);
}

// The cases run in order on the same window: the third expects the position the second left. An
// invalid own anchor is still stored, although the node stays put. In the last case the offset -6
// is measured upwards from the parent's top row, which gives y = 6.
TEST_F(DisplayTest, PlaceMovesTheSubtreeWithTheNode) {
  const struct {
    const char* name;
    INT16 ox, oy;
    INT32 ref, anchor;
    INT16 x, y;
  } cases[] = {
      {"right-top reference, own right-top", 5, 5, RIGHT_TOP, RIGHT_TOP, 305, 5},
      {"centre on centre", 0, 0, CENTER_CENTER, CENTER_CENTER, 155, 115},
      {"invalid own anchor leaves the node where it is", 7, 7, LEFT_TOP, 0, 155, 115},
      {"invalid reference: parent's top-left, offsets as from a bottom point", 4, -6, 0, LEFT_TOP,
       4, 6},
  };
  const INT16 w = createWindow(1, 0, 0, 10, 10);
  const INT16 c = createWindow(w, 0, 0, 2, 2);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The child's offset from its parent is taken before the move, since place has to shift both
    // by the same amount.
    const INT16 cx = node(c)->x - node(w)->x, cy = node(c)->y - node(w)->y;
    ds::place(w, k.ox, k.oy, k.ref, k.anchor);
    EXPECT_EQ(node(w)->x, k.x);
    EXPECT_EQ(node(w)->y, k.y);
    EXPECT_EQ(queryAnchor(w), k.anchor);
    EXPECT_EQ(node(c)->x - node(w)->x, cx);
    EXPECT_EQ(node(c)->y - node(w)->y, cy);
    EXPECT_EQ(node(c)->seg[4], static_cast<UINT16>(node(c)->x));
  }
}

// A positive dy means up, and therefore a smaller y. The grandchild is checked because a shift
// that stopped at direct children would leave it behind.
TEST_F(DisplayTest, MoveShiftsEveryDescendantRightAndUp) {
  const INT16 a = createWindow(1, 10, 10, 50, 50);
  const INT16 b = createWindow(a, 1, 1, 20, 20);
  const INT16 c = createWindow(b, 1, 1, 5, 5);
  const INT16 ax = node(a)->x, ay = node(a)->y, cx = node(c)->x, cy = node(c)->y;
  ds::move(a, 3, 2);
  EXPECT_EQ(node(a)->x, ax + 3);
  EXPECT_EQ(node(a)->y, ay - 2);
  EXPECT_EQ(node(c)->x, cx + 3);
  EXPECT_EQ(node(c)->y, cy - 2);
  for (INT16 t : {a, b, c}) {
    EXPECT_EQ(node(t)->seg[4], static_cast<UINT16>(node(t)->x));
    EXPECT_EQ(node(t)->seg[5], static_cast<UINT16>(node(t)->y));
  }
}

TEST_F(DisplayTest, RaiseAndLowerReorderTheCallList) {
  const INT16 a = createWindow(1, 0, 0, 5, 5);
  const INT16 b = createWindow(1, 0, 0, 5, 5);
  const INT16 c = createWindow(1, 0, 0, 5, 5);
  const auto before = words(1);
  // c is already last and a already first, so neither call may alter the list.
  dsraise(c);
  ds::lower(a);
  EXPECT_EQ(words(1), before);
  dsraise(a);
  // Raising moves an entry to the end of the list and lowering moves it to the front, while the
  // others keep their order: a, b, c becomes b, c, a and then c, b, a.
  EXPECT_EQ(calledTags(1), (std::vector<INT16>{b, c, a}));
  ds::lower(c);
  EXPECT_EQ(calledTags(1), (std::vector<INT16>{c, b, a}));
}

TEST_F(DisplayTest, RootIsNeverDestroyedLoweredOrPlaced) {
  const INT16 a = createWindow(1, 0, 0, 5, 5);
  // Taken after the child exists, because creating it adds an entry to the root's list.
  const auto before = words(1);
  destroyObject(1);
  ds::lower(1);
  ds::place(1, 10, 10, CENTER_CENTER, CENTER_CENTER);
  EXPECT_EQ(queryClass(1), DS_WINDOW);
  EXPECT_EQ(node(1)->x, 0);
  EXPECT_EQ(words(1), before);
  EXPECT_EQ(queryClass(a), DS_WINDOW);
}

TEST_F(DisplayTest, DestroyObjectFreesTheSubtree) {
  const INT16 a = createWindow(1, 0, 0, 50, 50);
  const INT16 b = createWindow(a, 0, 0, 5, 5);
  const INT16 c = createWindow(b, 0, 0, 2, 2);
  const INT16 d = createWindow(1, 0, 0, 5, 5);
  const int avail = availDsNodes;
  destroyObject(a);
  // Three records come back, for a and the two levels below it; the sibling d keeps its place in
  // the root's list.
  EXPECT_EQ(availDsNodes, avail + 3);
  for (INT16 t : {a, b, c}) EXPECT_EQ(queryClass(t), 0);
  EXPECT_EQ(calledTags(1), std::vector<INT16>{d});
}

TEST_F(DisplayTest, SetAnchorAcceptsZeroToNine) {
  const INT16 a = createWindow(1, 0, 0, 5, 5);
  // Values outside 0 to 9 leave the earlier anchor in place, while 0 is accepted although it names
  // no point.
  for (INT32 v : {10, -1}) {
    setAnchor(a, v);
    EXPECT_EQ(queryAnchor(a), LEFT_BOTTOM);
  }
  setAnchor(a, 0);
  EXPECT_EQ(queryAnchor(a), 0);
  EXPECT_STREQ(anchorName(0), "INVALID POINT");
  EXPECT_STREQ(anchorName(RIGHT_CENTER), "RIGHT_CENTER");
  // As a node's own anchor in placementPoint, 0 puts the top-left on the computed point.
  const DsPoint p = placementPoint(2, 3, node(1), node(a), LEFT_TOP, 0);
  EXPECT_EQ(p.x, 2);
  EXPECT_EQ(p.y, 3);
}

TEST_F(DisplayTest, ResizeKeepsTheAnchorPointFixed) {
  setAnchor(1, LEFT_TOP);
  const INT16 a = createWindow(1, 100, 100, 21, 11);
  ds::background(a, 5);
  // The centre of the 21 by 11 window is (110,105). A 41 by 21 window around it starts 20 to the
  // left and 10 above, at (90,95).
  reSizeWindow(a, 41, 21, CENTER_CENTER);
  EXPECT_EQ(node(a)->x, 90);
  EXPECT_EQ(node(a)->y, 95);
  // The fill record carries its own width and height, so a resize has to rewrite words 10 and 11
  // along with the node's extents.
  EXPECT_EQ(node(a)->seg[9], DL_FILL);
  EXPECT_EQ(node(a)->seg[10], 41);
  EXPECT_EQ(node(a)->seg[11], 21);
  // The right-bottom pixel is now 90 + 40 = 130 and 95 + 20 = 115, and it has to stay there as the
  // window shrinks.
  reSizeWindow(a, 11, 11, RIGHT_BOTTOM);
  EXPECT_EQ(node(a)->x + node(a)->dx - 1, 130);
  EXPECT_EQ(node(a)->y + node(a)->dy - 1, 115);
}

TEST_F(DisplayTest, UserCoordinatesAreClampedToTheWindow) {
  setAnchor(1, LEFT_TOP);
  const INT16 a = createWindow(1, 0, 0, 101, 51);
  // 1000 by 500 user units spread over 100 by 50 pixel steps make ten units per pixel. With the
  // left edge at -500, the user x value 0 lands on column 50. User y grows upwards, so 250 lands
  // on row 50 - 25 = 25.
  setWindowScale(a, 1000, 500);
  setWindowLeftBottom(a, -500, 0);
  const struct {
    INT32 u;
    INT16 dcx;
  } xs[] = {{-500, 0}, {-10000, 0}, {0, 50}, {500, 100}, {99999, 100}};
  for (const auto& c : xs) EXPECT_EQ(userToClippedDcX(a, c.u), c.dcx) << c.u;
  const struct {
    INT32 u;
    INT16 dcy;
  } ys[] = {{500, 0}, {9999, 0}, {250, 25}, {0, 50}, {-9, 50}};
  for (const auto& c : ys) EXPECT_EQ(userToClippedDcY(a, c.u), c.dcy) << c.u;
  EXPECT_EQ(userToClippedDcX(0, 5), 0);
}

TEST_F(DisplayTest, ZeroExtentsAndOnePixelParentsAreRefused) {
  const INT16 a = createWindow(1, 0, 0, 101, 51);
  const INT32 sx = node(a)->sx, sy = node(a)->sy;
  // A zero extent in either direction rejects the whole call, so neither scale changes.
  setWindowScale(a, 0, 10);
  setWindowScale(a, 10, 0);
  EXPECT_EQ(node(a)->sx, sx);
  EXPECT_EQ(node(a)->sy, sy);
  const INT16 thin = createWindow(1, 0, 0, 1, 10);
  ASSERT_GT(thin, 0);
  setWindowScale(thin, 10, 10);  // one pixel wide: no x scale
  // A window one pixel wide has no pixel step to divide among user units, which leaves its x scale
  // at zero.
  ASSERT_EQ(node(thin)->sx, 0);
  const int avail = availDsNodes;
  // Creation fails under a parent with no x scale, and it has to undo its work: the record count
  // is as before and no child stays linked.
  EXPECT_EQ(createWindow(thin, 0, 0, 5, 5), 0);
  EXPECT_EQ(availDsNodes, avail);
  EXPECT_EQ(node(thin)->child, nullptr);
}

TEST_F(DisplayTest, PlaceOnPutsTheNodeOnASampleOrPoint) {
  setAnchor(1, LEFT_TOP);
  const INT16 w = createWindow(1, 10, 10, 101, 101);
  // 100 units over 100 pixel steps make one unit equal one pixel, so the expected offsets below
  // can be read straight from the data.
  setWindowScale(w, 100, 100);
  DsNode* g = leaf(w, DS_GRAPH_Y, 40);
  const INT32 samples[] = {0, 50, 100};
  lockDisplay();
  encodeGraphY(g, samples, 3, 100);
  unlockDisplay();
  DsNode* lines = leaf(w, DS_LINES, 20);
  const DsPoint pts[] = {{0, 0}, {3, 3}};
  lockDisplay();
  encodeLines(lines, pts, 2);
  unlockDisplay();
  DsNode* scatter = leaf(w, DS_SCATTER, 20);
  const INT32 pairs[] = {0, 0, 20, 30};
  lockDisplay();
  encodePoints(scatter, pairs, 2);
  unlockDisplay();
  const INT16 m = createWindow(w, 0, 0, 3, 3);
  EXPECT_EQ(placeOn(m, ptrToTag(g), 1), 0);
  // Sample 1 of 3 lies halfway along the 100-pixel width, and its value 50 lies 50 rows up.
  EXPECT_EQ(node(m)->x, g->x + 50);
  EXPECT_EQ(node(m)->y, g->y - 50);
  EXPECT_EQ(placeOn(m, ptrToTag(scatter), 1), 0);
  EXPECT_EQ(node(m)->x, scatter->x + 20);
  EXPECT_EQ(node(m)->y, scatter->y - 30);
  EXPECT_EQ(node(m)->seg[4], static_cast<UINT16>(node(m)->x));
  // Index 0 is a valid point of the line node, so code 11 comes from the node's class. Code 10
  // stands for an index outside the data and code 9 for a missing node.
  EXPECT_EQ(placeOn(m, ptrToTag(lines), 0), 11);
  EXPECT_EQ(placeOn(m, ptrToTag(g), 3), 10);
  EXPECT_EQ(placeOn(m, ptrToTag(g), -1), 10);
  EXPECT_EQ(placeOn(m, 0, 0), 9);
  EXPECT_EQ(placeOn(0, ptrToTag(g), 0), 9);
}

// ---- encoders ----

TEST_F(DisplayTest, GraphAndHistogramEncodersConvertUserUnits) {
  setAnchor(1, LEFT_TOP);
  const INT16 w = createWindow(1, 0, 0, 101, 51);
  setWindowScale(w, 100, 50);
  DsNode* g = leaf(w, DS_GRAPH_Y, 40);
  const INT32 ys[] = {0, 25, 49, 1000};
  lockDisplay();
  encodeGraphY(g, ys, 4, 100);
  unlockDisplay();
  EXPECT_EQ(g->seg[SEG_BODY], DL_GRAPH_Y);
  // The x step is a 16.16 fixed-point number: four samples span three intervals, so 100 pixels
  // give 33.33 each.
  EXPECT_EQ(graphStep(g), 100 * 65536 / 3);
  EXPECT_EQ(g->seg[12], 4);
  EXPECT_EQ(graphSample(g, 0), 0);
  // Values are stored as offsets from the origin, negative because they go up while y grows
  // downwards.
  EXPECT_EQ(graphSample(g, 1), -25);
  EXPECT_EQ(graphSample(g, 2), -49);
  EXPECT_EQ(graphSample(g, 3), -49);  // clamped to the top of the range
  EXPECT_EQ(g->seg[17], DL_RETURN);
  // The last word used is the DL_RETURN at index 17, so 18 of the 40 words are taken.
  EXPECT_EQ(g->segFree, 40 - 18);

  DsNode* h = leaf(w, DS_HISTOGRAM_Y, 40);
  const INT32 hv[] = {10, 20};
  lockDisplay();
  encodeHistogramY(h, hv, 2, 100, 3, 5);
  unlockDisplay();
  EXPECT_EQ(h->seg[SEG_BODY], DL_HISTOGRAM_Y);
  // Bars divide the width by their number, not by the number less one, and half a pixel is added
  // first: 100.5 / 2 is 50.25 pixels.
  EXPECT_EQ(ds_internal_join(h->seg[10], h->seg[11]), (100 * 65536 + 0x8000) / 2);
  EXPECT_EQ(h->seg[12], 2);
  EXPECT_EQ(h->seg[13], 3);
  EXPECT_EQ(static_cast<INT16>(h->seg[14]), -15);  // (10 + base 5) units up
  EXPECT_EQ(static_cast<INT16>(h->seg[15]), -25);

  // Too few samples for a step: no record at all.
  DsNode* one = leaf(w, DS_GRAPH_Y, 20);
  DsNode* none = leaf(w, DS_LINES, 20);
  lockDisplay();
  // A single sample has no interval, and the step would need a division by zero. An empty line
  // list likewise writes just the closing DL_RETURN, and its null pointer is not read.
  encodeGraphY(one, ys, 1, 100);
  encodeLines(none, nullptr, 0);
  unlockDisplay();
  EXPECT_EQ(one->seg[SEG_BODY], DL_RETURN);
  EXPECT_EQ(none->seg[SEG_BODY], DL_RETURN);
}

TEST_F(DisplayTest, RewritersChangeOnlyTheSamplesAsked) {
  setAnchor(1, LEFT_TOP);
  const INT16 w = createWindow(1, 0, 0, 101, 51);
  setWindowScale(w, 100, 50);
  DsNode* g = leaf(w, DS_GRAPH_Y, 40);
  const INT32 ys[] = {1, 2, 3, 4};
  lockDisplay();
  // The width 50 given here differs from the parent's 100 on purpose: the step checked later shows
  // that the rewrite computes it again from the parent.
  encodeGraphY(g, ys, 4, 50);
  const INT32 fresh[] = {10, 20};
  // Changed after encoding, so that the origin word proves it is refreshed by the rewrite.
  g->x = 7;
  reEncodeGraph(g, fresh, 1, 2);
  unlockDisplay();
  EXPECT_EQ(graphSample(g, 0), -1);
  EXPECT_EQ(graphSample(g, 1), -10);
  EXPECT_EQ(graphSample(g, 2), -20);
  EXPECT_EQ(graphSample(g, 3), -4);
  EXPECT_EQ(g->seg[4], 7);                   // origin from the node
  EXPECT_EQ(graphStep(g), 100 * 65536 / 3);  // (parent width - 1) over n - 1

  DsNode* p = leaf(w, DS_SCATTER, 20);
  const INT32 pairs[] = {1, 1, 2, 2};
  lockDisplay();
  encodePoints(p, pairs, 2);
  const INT32 moved[] = {30, 40};
  // The third argument counts words and the fourth counts points. The first x is word 11, so an
  // offset of 2 reaches word 13, the second point's x.
  reEncodePoints(p, moved, 2, 1);  // the second point: two words after the first x
  unlockDisplay();
  EXPECT_EQ(static_cast<INT16>(p->seg[11]), 1);
  EXPECT_EQ(static_cast<INT16>(p->seg[13]), 30);
  EXPECT_EQ(static_cast<INT16>(p->seg[14]), -40);
  EXPECT_EQ(p->seg[5], static_cast<UINT16>(p->y + p->dy - 1));  // bottom row
}

TEST_F(DisplayTest, VectorAndBitmapEncodersWriteTheirWords) {
  const INT16 w = createWindow(1, 0, 0, 50, 50);
  DsNode* v = leaf(w, DS_VECTORS, 20);
  // Coordinates take the low twelve bits in two's complement, so -1 becomes 0xFFF, and -2048 and
  // 2047 are the extremes that fit.
  const DsVector vectors[] = {{5, -1, 0}, {-2048, 2047, 3}};
  lockDisplay();
  encodeVectors(v, vectors, 2);
  unlockDisplay();
  const std::vector<UINT16> body(v->seg + SEG_BODY, v->seg + SEG_BODY + 7);
  EXPECT_EQ(body,
            (std::vector<UINT16>{DL_NOP, DL_VECTORS, 0x0005, 0x2FFF, 0x1800, 0x77FF, DL_RETURN}));
  DsNode* b = leaf(w, DS_BITMAP, 20);
  // The encoder takes the bitmap's size from the node, so both extents must be set before the
  // call.
  b->dx = 4;
  b->dy = 2;
  lockDisplay();
  encodeReadBitmap(b, 8, 0x01234568u, 2);
  unlockDisplay();
  const std::vector<UINT16> rb(b->seg + SEG_BODY, b->seg + SEG_BODY + 8);
  // The 32-bit address is split with its high half first: 0x01234568 becomes 0x0123 and 0x4568.
  EXPECT_EQ(rb, (std::vector<UINT16>{DL_READ_BITMAP, 4, 2, 8, 2, 0x0123, 0x4568, DL_RETURN}));
}

}  // namespace
