// Visibility, colours, planes, fonts, text enhancement and the queries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/logging.h"
#include "gui/graphics/fonts.h"
#include "platform/logger.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/dsMoDli.h"
#include "src/display/sarvek/tests/recording_driver.h"

namespace {

// Builds a chain of nested windows, with b_ inside a_ and c_ inside b_, so that a change on one
// can be followed down to its descendants and checked not to reach its ancestors.
class LookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureDisplayMutex();
    RecordingDriver::install();
    ASSERT_EQ(resetDisplay(320, 240), 1);
    a_ = createWindow(1, 0, 0, 100, 100);
    b_ = createWindow(a_, 0, 0, 50, 50);
    c_ = createWindow(b_, 0, 0, 20, 20);
  }
  void TearDown() override { RecordingDriver::uninstall(); }
  static DsNode* node(INT16 tag) { return &dsNodePool[tag]; }
  static bool open(INT16 tag) { return node(tag)->seg[SEG_GATE] == DL_NOP; }
  // A text node under a window with three records of 2, 1 and 3 characters.
  static INT16 threeLineText(INT16 parent) {
    lockDisplay();
    DsNode* t = requestDsNode();
    *t = *node(parent);
    // The record is a copy of the parent's, so its segment pointer has to go before allocateSeg
    // gives the node words of its own.
    t->seg = nullptr;
    t->segSize = t->segFree = 0;
    t->child = t->next = nullptr;
    t->dsClass = DS_TEXT;
    linkChild(node(parent), t);
    allocateSeg(t, 64);
    const std::vector<UINT16> body = {
        DL_OFFSET, 0,  0,       DL_FONT, 1,       DL_TEXT, 2,      0x0141,    0x1042, DL_OFFSET,
        0,         12, DL_FONT, 1,       DL_TEXT, 1,       0x4043, DL_OFFSET, 0,      24,
        DL_FONT,   1,  DL_TEXT, 3,       0x0044,  0x2045,  0x0346, DL_RETURN};
    // The encoders fill the header words, and the hand-written records then start at SEG_BODY.
    // This puts text in the node without going through the text layout.
    encodeShown(t);
    encodePlane(t);
    encodeOrigin(t);
    encodePenBackground(t);
    for (size_t i = 0; i < body.size(); ++i) t->seg[SEG_BODY + i] = body[i];
    // Keeps the free count true for the words written by hand: 64 - (9 + 28) = 27.
    t->segFree = static_cast<INT16>(t->segSize - (SEG_BODY + body.size()));
    unlockDisplay();
    return ptrToTag(t);
  }
  INT16 a_ = 0, b_ = 0, c_ = 0;
};

TEST_F(LookTest, HideAndShowSequences) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;  // "hA" hides A, "sB" shows B
    bool a, b, c;                    // gates open afterwards
    INT16 visibleC, showB;
  } cases[] = {
      {"hiding twice and showing once leaves it shown",
       {"hA", "hA", "sA"},
       true,
       true,
       true,
       -1,
       -1},
      {"showing a shown node changes nothing", {"sA", "sB"}, true, true, true, -1, -1},
      {"a node shown under a hidden ancestor stays closed",
       {"hB", "hA", "sB"},
       false,
       false,
       false,
       0,
       -1},
      {"showing the ancestor then opens the whole chain",
       {"hB", "hA", "sB", "sA"},
       true,
       true,
       true,
       -1,
       -1},
      {"a node hidden itself stays closed when its ancestor shows",
       {"hA", "hB", "sA"},
       true,
       false,
       false,
       0,
       0},
      {"and opens its subtree when shown", {"hA", "hB", "sA", "sB"}, true, true, true, -1, -1},
      {"hiding a leaf closes only the leaf", {"hC"}, true, true, false, 0, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Builds fresh windows with open gates for this case; otherwise the hides of the case before
    // would carry over.
    SetUp();
    for (const std::string& s : k.steps) {
      const INT16 t = s[1] == 'A' ? a_ : s[1] == 'B' ? b_ : c_;
      if (s[0] == 'h')
        ds::hide(t);
      else
        dsshow(t);
    }
    EXPECT_EQ(open(a_), k.a);
    EXPECT_EQ(open(b_), k.b);
    EXPECT_EQ(open(c_), k.c);
    // isVisible reports the effective state and isShow the node's own. In the third case b_ has a
    // closed gate because of a_, yet isShow still says shown.
    EXPECT_EQ(isVisible(c_), k.visibleC);
    EXPECT_EQ(isShow(b_), k.showB);
    // The mark on c_ depends on its ancestors alone: hiding c_ itself closes its gate without
    // setting it.
    const bool cMarked = (node(c_)->flags & DsFlag::hiddenByAncestor) != 0;
    EXPECT_EQ(cMarked, !k.a || !k.b);
  }
}

TEST_F(LookTest, WindowCreatedUnderAHiddenWindowStartsClosed) {
  ds::hide(a_);
  const INT16 d = createWindow(a_, 0, 0, 5, 5);
  ASSERT_GT(d, 0);
  // The new window is closed by its hidden parent but not hidden itself, so showing the parent is
  // enough to open it.
  EXPECT_FALSE(open(d));
  EXPECT_EQ(isVisible(d), 0);
  EXPECT_EQ(isShow(d), -1);
  dsshow(a_);
  EXPECT_TRUE(open(d));
  EXPECT_EQ(isVisible(d), -1);
  EXPECT_EQ(isShow(0), -2);
  EXPECT_EQ(isVisible(0), -2);
}

TEST_F(LookTest, BackgroundSwitchesTheFillSlot) {
  ds::background(a_, 5);
  for (INT16 t : {a_, b_, c_}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(queryBackground(t), 5);
    EXPECT_EQ(node(t)->seg[8], 5);
    EXPECT_EQ(node(t)->seg[9], DL_FILL);
    EXPECT_EQ(node(t)->seg[10], static_cast<UINT16>(node(t)->dx));
    EXPECT_EQ(node(t)->seg[11], static_cast<UINT16>(node(t)->dy));
  }
  ds::background(b_, TRANSPARENT_BG);
  for (INT16 t : {b_, c_}) {
    // The three fill words become DL_NOP and are not removed, so the words after them keep their
    // positions.
    EXPECT_EQ(node(t)->seg[9], DL_NOP);
    EXPECT_EQ(node(t)->seg[10], DL_NOP);
    EXPECT_EQ(node(t)->seg[11], DL_NOP);
    EXPECT_EQ(node(t)->flags & DsFlag::fill, 0);
  }
  EXPECT_EQ(node(a_)->seg[9], DL_FILL);
  // The root's clear slot is replaced the same way.
  EXPECT_EQ(node(1)->seg[9], DL_CLEAR);
  ds::background(1, 3);
  EXPECT_EQ(node(1)->seg[9], DL_FILL);
  EXPECT_EQ(node(1)->seg[10], 320);
  ds::background(1, TRANSPARENT_BG);
  EXPECT_EQ(node(1)->seg[9], DL_NOP);
}

TEST_F(LookTest, PenReachesEveryDescendantEvenWhenTheWindowHasIt) {
  ds::pen(c_, 7);
  // The call must go on to the children although a_ itself does not change, or c_ would keep pen
  // 7.
  ds::pen(a_, 1);  // a already has pen 1
  for (INT16 t : {a_, b_, c_}) {
    EXPECT_EQ(queryPen(t), 1);
    EXPECT_EQ(node(t)->seg[7], 1);
  }
  ds::pen(b_, 4);
  EXPECT_EQ(queryPen(a_), 1);
  EXPECT_EQ(queryPen(c_), 4);
}

TEST_F(LookTest, PlaneOfAWindowThatHasItLeavesItsDescendants) {
  ds::plane(c_, 2);
  // Unlike pen, plane stops at a window that already has the value, so c_ keeps plane 2.
  ds::plane(a_, 0);  // a is already on plane 0
  EXPECT_EQ(queryPlane(c_), 2);
  ds::plane(a_, 3);
  for (INT16 t : {a_, b_, c_}) {
    EXPECT_EQ(queryPlane(t), 3);
    EXPECT_EQ(node(t)->seg[2], 3);
  }
  EXPECT_TRUE(isDynamicPlane(1));
  EXPECT_FALSE(isDynamicPlane(0));
}

TEST_F(LookTest, FontChangesOnlyTheNodeItself) {
  ds::font(a_, 5);
  EXPECT_EQ(queryFont(a_), 5);
  EXPECT_EQ(queryFont(b_), 0);
  // A window created afterwards inherits it.
  EXPECT_EQ(queryFont(createWindow(a_, 0, 0, 3, 3)), 5);
  EXPECT_EQ(queryFont(0), -1);
}

TEST_F(LookTest, EnhanceTextRewritesOnlyTheAttributeBits) {
  const INT16 t = threeLineText(b_);
  // Segment positions of the character words: the body starts at 9, so the first character, at
  // index 7 of the body, is word 16.
  const std::vector<int> charWords = {16, 17, 25, 33, 34, 35};
  auto snapshot = [&] { return std::vector<UINT16>(node(t)->seg, node(t)->seg + SEG_BODY + 28); };
  const auto original = snapshot();
  const struct {
    int mode;
    UINT16 set, cleared;
  } cases[] = {{3, CHAR_UNDERLINE, 0},
               {4, CHAR_INVERSE, 0},
               {5, CHAR_INVERSE | CHAR_UNDERLINE, 0},
               {1, 0, CHAR_UNDERLINE},
               {2, 0, CHAR_INVERSE},
               {0, 0, CHAR_INVERSE | CHAR_UNDERLINE | CHAR_COMPANION_FONT}};
  // The modes build on one another because the text is not reset between cases; each result is
  // compared with the words just before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const auto before = snapshot();
    // a_ is two levels above the text node, so the call has to descend through b_ to reach it.
    enhanceText(c.mode == 3 ? t : a_, c.mode);  // through the window as well as directly
    const auto after = snapshot();
    for (size_t i = 0; i < after.size(); ++i) {
      const bool isChar =
          std::find(charWords.begin(), charWords.end(), static_cast<int>(i)) != charWords.end();
      // Offsets, fonts and counts are plain numbers in the same segment, and setting a bit in one
      // of them would corrupt the record.
      if (!isChar) {
        EXPECT_EQ(after[i], before[i]) << "word " << i;
        continue;
      }
      EXPECT_EQ(after[i], static_cast<UINT16>((before[i] | c.set) & ~c.cleared)) << "word " << i;
    }
  }
  // Pen attributes (bits 8-11) survive every mode.
  EXPECT_EQ(node(t)->seg[35] & PEN_ATTR_MASK, 0x0300);
  const auto beforeSix = snapshot();
  enhanceText(t, 6);
  // A mode outside 0 to 5 changes nothing.
  EXPECT_EQ(snapshot(), beforeSix);
  EXPECT_NE(original, beforeSix);
}

TEST_F(LookTest, QueriesOfNoNode) {
  EXPECT_EQ(queryHeight(0), -1);
  EXPECT_EQ(queryWidth(0), -1);
  EXPECT_EQ(queryPen(-3), -1);
  EXPECT_EQ(queryBackground(2000), -1);
  EXPECT_EQ(queryPlane(0), -1);
  EXPECT_EQ(queryAnchor(0), -1);
  EXPECT_EQ(queryRefAnchor(0), -1);
  EXPECT_EQ(queryClass(0), 0);
  EXPECT_EQ(queryWidth(b_), 50);
  EXPECT_EQ(queryHeight(c_), 20);
  EXPECT_EQ(getDisplayListHead(), node(1)->seg);
}

TEST_F(LookTest, FontQueriesGoToTheFontTable) {
  // Loads the font table that the size queries read; an unknown font such as 14 then gives a
  // height of 0.
  display_cacheFonts(0);
  EXPECT_EQ(queryCellHeight(1), 17);
  EXPECT_EQ(queryCellWidth(8), 45);
  EXPECT_EQ(queryCharCellWidth('!', 1), 4);
  EXPECT_EQ(queryCharCellWidth(0x120, 0), 16);
  EXPECT_EQ(queryCellHeight(14), 0);
}

TEST_F(LookTest, HideRendersOnlyWhenTheGateChangedUnderAutoFlush) {
  display_flags |= DS_AUTO_FLUSH;
  // Forgets the calls made while the windows were built, so that a line found below comes from the
  // hide.
  RecordingDriver::clear();
  ds::hide(b_);
  EXPECT_FALSE(RecordingDriver::calls().empty());
  ds::hide(a_);
  RecordingDriver::clear();
  dsshow(b_);  // still hidden by a: nothing to render
  EXPECT_TRUE(RecordingDriver::calls().empty());
  // The flag is global and would make later tests render on their own.
  display_flags &= ~DS_AUTO_FLUSH;
}

// The debug log, read back from a temporary file.
class LogCapture {
 public:
  LogCapture() {
    char path[] = "/tmp/tess_dslog_XXXXXX";
    fd_ = mkstemp(path);
    // The name is removed at once, but the file lives until the descriptor is closed, so nothing
    // is left behind even if a test aborts.
    unlink(path);
    saved_ = GetC1PrintfLogThresholdLevel();
    SetLogFd(fd_);
  }
  ~LogCapture() {
    // Pending output must reach the temporary file before the log is switched back to descriptor
    // 1; otherwise it would appear on standard output.
    logFlush();
    logFdSet(1);
    close(fd_);
    SetC1PrintfLogThresholdLevel(saved_);
  }
  std::string text() {
    logFlush();
    std::string all;
    char buf[4096];
    ssize_t n;
    // Reading to the end also puts the shared file offset back at the end, so later log lines are
    // appended and do not overwrite earlier ones.
    lseek(fd_, 0, SEEK_SET);
    while ((n = read(fd_, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
    return all;
  }

 private:
  int fd_ = -1;
  int saved_ = 1;
};

// Lines of the calling task (each starts with its name).
size_t lineCount(const std::string& s) {
  size_t n = 0;
  // Counts occurrences of the task name, which equals the number of lines as long as no message
  // contains that name itself.
  for (size_t at = s.find("tMain"); at != std::string::npos; at = s.find("tMain", at + 1)) ++n;
  return n;
}

TEST_F(LookTest, ShowObjectStateLogsTheNodeAtLevelTwo) {
  LogCapture log;
  // The state is logged at level 2, so a threshold of 1 must keep it out.
  SetC1PrintfLogThresholdLevel(1);
  showObjectState("quiet", a_);
  EXPECT_EQ(log.text().find("quiet"), std::string::npos);
  SetC1PrintfLogThresholdLevel(2);
  setAnchor(b_, RIGHT_CENTER);
  showObjectState("panel", b_);
  const std::string state = log.text();
  EXPECT_EQ(lineCount(state), 13u) << state;
  EXPECT_NE(state.find("panel:\r\n"), std::string::npos);
  EXPECT_NE(state.find("  dx:   50\t\t\t  width:   "), std::string::npos);
  EXPECT_NE(state.find("  point:   RIGHT_CENTER   \t  sx: "), std::string::npos);
  EXPECT_NE(state.find("  ref:     LEFT_BOTTOM    \r\n"), std::string::npos);
  EXPECT_NE(state.find("  bg:  3856\r\n"), std::string::npos);
  showObjectState("gone", 0);
  // text() returns the whole file, so the part already checked is cut off by its length.
  const std::string more = log.text().substr(state.size());
  EXPECT_EQ(lineCount(more), 1u) << more;
  EXPECT_NE(more.find("gone: tag 0 names no node"), std::string::npos);
}

}  // namespace
