// Text layout and text nodes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gui/graphics/fonts.h"
#include "src/display/sarvek/dsMoDli.h"
#include "src/display/sarvek/dsText.h"
#include "src/display/sarvek/tests/recording_driver.h"

namespace {

// Each test starts with a fresh 320 by 240 display, one 200 by 100 window as the parent of its
// texts and an empty error queue, so tags and error codes never carry over from the test before.
class TextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Fonts are loaded once for the whole suite, and not at all when slot 0 is already filled.
    if (fontTable[0] == nullptr) display_cacheFonts(0);
  }
  void SetUp() override {
    ensureDisplayMutex();
    RecordingDriver::install();
    ASSERT_EQ(resetDisplay(320, 240), 1);
    win_ = createWindow(1, 0, 0, 200, 100);
    ASSERT_NE(win_, 0);
    // Codes queued by the setup itself are dropped here, because the tests compare the whole queue
    // with an expected list.
    clearDsErrors();
  }
  void TearDown() override {
    RecordingDriver::uninstall();
  }
  static DsNode* node(INT16 tag) { return &dsNodePool[tag]; }
  static int w(const char* s, INT16 font) {
    int n = 0;
    // The cast keeps bytes above 127 from turning into negative character codes.
    for (; *s; ++s) n += queryCharCellWidthDC(static_cast<UINT8>(*s), font);
    return n;
  }
  static int cell(INT16 font) { return queryFontCellHeightDC(font); }
  // Every code dsError has queued, in order.
  static std::vector<int> errors() {
    std::vector<int> v;
    // Reading a code takes it off the queue and 0 marks the end, so a call to errors() also
    // empties the queue and the next call sees only newer codes.
    for (int c = dsError(); c != 0; c = dsError()) v.push_back(c);
    return v;
  }
  INT16 win_ = 0;
};

TEST_F(TextTest, EmptyTextIsSeventeenWordsWithTheNodesFont) {
  const INT16 t = drawTextFont(win_, 10, 10, "", LEFT_TOP, LEFT_TOP, 2);
  ASSERT_NE(t, 0);
  const DsNode* n = node(t);
  EXPECT_EQ(n->dsClass, DS_TEXT);
  EXPECT_EQ(n->dx, 0);
  EXPECT_EQ(n->dy, 0);
  // The size is 9 header words, one record of 3 offset, 2 font and 2 text words with no characters
  // after it, and the closing return: 9 + 7 + 1 = 17. Later sizes follow the same sum, 10 + 7 per
  // record + 1 per character.
  EXPECT_EQ(n->segSize, 17);
  const std::vector<UINT16> body(n->seg + 9, n->seg + 17);
  EXPECT_EQ(body, (std::vector<UINT16>{DL_OFFSET, 0, 0, DL_FONT, 2, DL_TEXT, 0, DL_RETURN}));
  // A font that is not installed lays out as an empty text.
  const INT16 u = drawTextFont(win_, 0, 0, "abc", LEFT_TOP, LEFT_TOP, 14);
  // The caller still gets a node, so a missing font does not look like a failed draw.
  ASSERT_NE(u, 0);
  EXPECT_EQ(node(u)->segSize, 17);
  EXPECT_EQ(node(u)->dx, 0);
}

// A carriage return and a line feed next to each other, in either order, make one break, while the
// same byte twice makes two. A break at the end opens no further entry, but one at the start
// leaves an empty first line.
TEST_F(TextTest, LineBreaks) {
  struct Case {
    const char* text;
    int entries;
    std::vector<int> counts;
  };
  const Case cases[] = {
      {"abc\n", 1, {3}},       {"\nabc", 2, {0, 3}},    {"a\r\nb", 2, {1, 1}},
      {"a\n\rb", 2, {1, 1}},   {"a\n\nb", 3, {1, 0, 1}}, {"a\r\rb", 3, {1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const LineList* l = buildLineList(2, c.text);
    ASSERT_EQ(l->count, c.entries);
    for (int i = 0; i < c.entries; ++i) {
      EXPECT_EQ(l->entries[i].count, c.counts[i]) << i;
      EXPECT_EQ(l->entries[i].height, cell(2)) << i;
      EXPECT_EQ(l->entries[i].newLine, 1u);
      EXPECT_EQ(l->entries[i].lineNumber, static_cast<UINT32>(i + 1));
    }
    EXPECT_EQ(l->totalHeight, c.entries * cell(2));
  }
}

// The doubled backslash puts a real backslash and an f into the text, not a form feed. Starting in
// font 1 shows that a switch before any character leaves no empty record behind.
TEST_F(TextTest, FontChangesWithinALine) {
  const INT16 t = drawTextFont(win_, 0, 0, "\\f7)\\f2T:", LEFT_TOP, LEFT_TOP, 1);
  ASSERT_NE(t, 0);
  const DsNode* n = node(t);
  // Two records: ")" in font 7 at 0, "T:" in font 2 right after it.
  const int w7 = queryCharCellWidthDC(')', 7);
  // 10 + 14 + 3 = 27 words.
  EXPECT_EQ(n->segSize, 10 + 7 * 2 + 3);
  const std::vector<UINT16> first(n->seg + 9, n->seg + 17);
  EXPECT_EQ(first, (std::vector<UINT16>{DL_OFFSET, 0, 0, DL_FONT, 7, DL_TEXT, 1, ')'}));
  const std::vector<UINT16> second(n->seg + 17, n->seg + 26);
  EXPECT_EQ(second, (std::vector<UINT16>{DL_OFFSET, static_cast<UINT16>(w7), 0, DL_FONT, 2,
                                         DL_TEXT, 2, 'T', ':'}));
  EXPECT_EQ(n->dx, w7 + w("T:", 2));
  EXPECT_EQ(n->dy, cell(2));

  // The line of "Channel\f7&\f2" ends with an empty entry in font 2 that carries its height.
  const LineList* l = buildLineList(2, "Channel\\f7&\\f2\n A");
  // The entries are "Channel", "&", the empty one and " A". Only the last entry of a line carries
  // its height and the new-line mark, which is why the first two have height 0.
  ASSERT_EQ(l->count, 4);
  EXPECT_EQ(l->entries[0].height, 0);
  EXPECT_EQ(l->entries[1].font, 7);
  EXPECT_EQ(l->entries[1].height, 0);
  EXPECT_EQ(l->entries[1].newLine, 0u);
  EXPECT_EQ(l->entries[2].font, 2);
  EXPECT_EQ(l->entries[2].count, 0);
  EXPECT_EQ(l->entries[2].height, cell(2));
  EXPECT_EQ(l->entries[2].lineNumber, 1u);
  EXPECT_EQ(l->entries[3].count, 2);
  EXPECT_EQ(l->entries[3].lineNumber, 2u);
  EXPECT_EQ(l->widest, w("Channel", 2) + queryCharCellWidthDC('&', 7));

  // "\f" with no digit leaves the font as it was.
  const LineList* m = buildLineList(2, "a\\fb");
  ASSERT_EQ(m->count, 1);
  EXPECT_EQ(m->entries[0].count, 2);
  EXPECT_EQ(m->entries[0].font, 2);
}

// The first line is the shorter one and is built from two fonts, so a shift has to move both of
// its records together while the widest line stays at 0.
TEST_F(TextTest, LinesAlignByTheAnchorColumn) {
  const char* text = "\\f1ab\\f2cd\nWWWWWW";
  const int l1 = w("ab", 1) + w("cd", 2), l2 = w("WWWWWW", 2);
  ASSERT_GT(l2, l1);
  struct Case {
    INT32 anchor;
    int start1, start2;
  };
  // Centring rounds down after taking one off: a difference of 10 gives a start of 4, and 11 gives
  // 5.
  const Case cases[] = {{LEFT_TOP, 0, 0},
                        {CENTER_CENTER, (l2 - l1 - 1) / 2, 0},
                        {RIGHT_BOTTOM, l2 - l1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.anchor);
    const INT16 t = drawTextFont(win_, 100, 50, text, LEFT_TOP, c.anchor, 2);
    ASSERT_NE(t, 0);
    const UINT16* s = node(t)->seg;
    EXPECT_EQ(node(t)->dx, l2);
    EXPECT_EQ(static_cast<INT16>(s[10]), c.start1);
    // 9 header words, 7 fixed words and the 2 characters of "ab" put the second record at 18. The
    // third then starts at 27.
    const int second = 9 + 7 + 2;  // after the first record
    EXPECT_EQ(static_cast<INT16>(s[second + 1]), c.start1 + w("ab", 1));
    EXPECT_EQ(static_cast<INT16>(s[second + 2]), 0);
    const int third = second + 7 + 2;
    EXPECT_EQ(static_cast<INT16>(s[third + 1]), c.start2);
    EXPECT_EQ(static_cast<INT16>(s[third + 2]), cell(2));
  }
}

// At a limit the list keeps what fitted and queues one code: 4 for characters, 7 for lines or
// words.
TEST_F(TextTest, TablesStopAtTheirLimits) {
  const std::string many(500, 'x');
  const LineList* l = buildLineList(2, many.c_str());
  EXPECT_EQ(l->count, 1);
  EXPECT_EQ(l->entries[0].count, 499);
  EXPECT_EQ(errors(), std::vector<int>{4});

  std::string lines;
  for (int i = 0; i < 25; ++i) lines += "a\n";
  // Twenty-five lines that each end in a break just fit, because the last break opens no new
  // entry. The "b" added below needs a 26th.
  l = buildLineList(2, lines.c_str());
  EXPECT_EQ(l->count, 25);
  EXPECT_TRUE(errors().empty());
  l = buildLineList(2, (lines + "b").c_str());
  EXPECT_EQ(l->count, 25);
  EXPECT_EQ(errors(), std::vector<int>{7});
  l = buildLineList(2, std::string(40, '\n').c_str());
  EXPECT_EQ(l->count, 25);
  EXPECT_EQ(errors(), std::vector<int>{7});

  std::string words;
  for (int i = 0; i < 21; ++i) words += "w ";
  WordList* wl = buildWordList(2, words.c_str(), ' ');
  ASSERT_NE(wl, nullptr);
  EXPECT_EQ(wl->count, 20);
  EXPECT_EQ(errors(), std::vector<int>{7});
  // The word list belongs to the caller and has to be freed before the pointer is used for the
  // next one.
  free(wl);
  wl = buildWordList(2, std::string(30, ',').c_str(), ',');
  EXPECT_EQ(wl->count, 20);
  free(wl);
  clearDsErrors();
}

// Attributes are or-ed into each character word and stay on until changed, and the control bytes
// themselves take no place in the list.
TEST_F(TextTest, EscapesAndControlBytes) {
  struct Case {
    const char* text;
    std::vector<UINT16> words;
    std::vector<int> errs;
  };
  // Some literals are split because a hex escape swallows every hex digit after it: "\x0e"
  // followed directly by "a" would be read as one number. A bad escape loses only its escape bytes
  // and queues 5. A text that stops after "&d" or inside a number is accepted without a code.
  const Case cases[] = {
      {"a\x1b&dBb\x1b&d@c", {'a', 'b' | CHAR_INVERSE, 'c'}, {}},
      {"\x1b&d\x06x", {'x' | CHAR_INVERSE | CHAR_UNDERLINE}, {}},
      {"\x1b&v3sa\x1b&v18Sb", {'a' | 0x0300, 'b' | 0x0200}, {}},
      {"\x1b&v1x2sa", {'a' | 0x0C00}, {}},
      {"\x0e" "a\x10" "b\x0f" "c", {'a' | CHAR_INVERSE, 'b' | CHAR_INVERSE | CHAR_UNDERLINE, 'c'},
       {}},
      {"a\tb", {'a', 'b'}, {6}},
      {"a\x1bxb", {'a', 'x', 'b'}, {5}},
      {"a\x1b&qb", {'a', 'q', 'b'}, {5}},
      {"a\x1b&", {'a'}, {5}},
      {"a\x1b&d", {'a'}, {}},
      {"a\x1b&v12", {'a'}, {}},
      {"a\x1b", {'a'}, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    const LineList* l = buildLineList(3, c.text);
    ASSERT_EQ(l->count, 1);
    // The characters are bounded by count, so the copy does not look for a terminator.
    const std::vector<UINT16> got(l->entries[0].chars, l->entries[0].chars + l->entries[0].count);
    EXPECT_EQ(got, c.words);
    EXPECT_EQ(errors(), c.errs);
  }
  // The companion-font bit needs an odd starting font with the next one installed.
  EXPECT_EQ(buildLineList(3, "\x1b&dHa")->entries[0].chars[0], 'a' | CHAR_COMPANION_FONT);
  EXPECT_EQ(buildLineList(2, "\x1b&dHa")->entries[0].chars[0], 'a');
  // The width comes from font 4, so the bit changes the measured layout as well as the character
  // word.
  EXPECT_EQ(buildLineList(3, "\x1b&dHa")->entries[0].width, queryCharCellWidthDC('a', 4));
}

TEST_F(TextTest, WordsJustifiedAndInColumns) {
  WordList* wl = buildWordList(2, ",ab,c", ',');
  ASSERT_NE(wl, nullptr);
  EXPECT_EQ(wl->count, 3);  // a leading separator makes an empty first word
  EXPECT_EQ(wl->entries[0].count, 0);
  EXPECT_EQ(wl->entries[1].count, 2);
  EXPECT_EQ(wl->cellHeight, cell(2));
  free(wl);

  const INT16 t = drawTextFont(win_, 0, 0, "x", LEFT_TOP, LEFT_TOP, 2);
  DsNode* n = node(t);
  // The encoders are called directly here, so the segment must first be given room for three
  // records.
  ASSERT_NE(allocateSeg(n, 64), nullptr);
  // The words have widths but no characters, which makes every record 7 words long and the offsets
  // below easy to find.
  WordList words{};
  words.count = 3;
  const INT16 widths[] = {10, 20, 10};
  for (int i = 0; i < 3; ++i) words.entries[i] = {0, widths[i], words.store};
  words.totalWidth = 40;
  n->dx = 45;
  // The 5 spare units go into two gaps, the larger first: 10 + 3 = 13, then 13 + 20 + 2 = 35, and
  // the last word ends at 45.
  encodeFixedText(n, &words);
  EXPECT_EQ(n->seg[9 + 1], 0);
  EXPECT_EQ(n->seg[9 + 7 + 1], 13);
  EXPECT_EQ(n->seg[9 + 14 + 1], 35);
  EXPECT_EQ(n->seg[9 + 14 + 4], static_cast<UINT16>(n->font));

  WordList two{};
  two.count = 3;
  two.entries[0] = {0, 12, two.store};
  two.entries[1] = {0, 10, two.store};
  two.entries[2] = {0, 7, two.store};
  const ColumnRecord columns[] = {{'R', 0, 40}, {'c', 0, 30}};
  // The right-aligned word of width 12 starts at 23, which leaves 5 units free at the end of the
  // 40-wide column. The centred one starts at 40 + (30 - 10) / 2 = 50.
  encodeFormatText(n, &two, columns, 2);
  EXPECT_EQ(n->seg[9 + 1], 23);
  EXPECT_EQ(n->seg[9 + 7 + 1], 50);
  EXPECT_EQ(n->seg[9 + 14 + 1], 70);  // beyond the table: at the column start
}

// With a right anchor the text grows to the left, so x + dx has to stay the same while dx changes.
TEST_F(TextTest, RedrawKeepsTheAnchorPointAndModes) {
  const INT16 t = drawTextFont(win_, 150, 20, "abc", LEFT_TOP, RIGHT_TOP, 2);
  ASSERT_NE(t, 0);
  const int right = node(t)->x + node(t)->dx;
  EXPECT_EQ(reDrawText(t, "abcdefgh"), 0);
  EXPECT_EQ(node(t)->x + node(t)->dx, right);
  EXPECT_EQ(node(t)->dx, w("abcdefgh", 2));
  EXPECT_EQ(node(t)->segSize, 10 + 7 + 8);
  // A return of 1 is a refusal: the window is not a text node.
  EXPECT_EQ(reDrawText(win_, "x"), 1);
  EXPECT_EQ(reDrawFormatText(t, "a b", nullptr, 0, ' '), 1);  // auto width

  EXPECT_EQ(setTextFixedWidth(t, 100), 0);
  EXPECT_EQ(node(t)->dx, 100);
  EXPECT_EQ(node(t)->x + node(t)->dx, right);
  EXPECT_EQ(reDrawText(t, "a b c"), 0);
  EXPECT_EQ(node(t)->dx, 100);
  // In fixed-width mode the text is split at its spaces into three one-character records, 34 words
  // in all.
  EXPECT_EQ(node(t)->segSize, 10 + 3 * 7 + 3);
  const ColumnRecord col[] = {{'L', 0, 50}};
  // Hiding the node first lets the checks below prove that a redraw shows it again, both in its
  // flag and in its gate word.
  ds::hide(t);
  EXPECT_EQ(reDrawFormatText(t, "p|q", col, 1, '|'), 0);
  EXPECT_EQ(node(t)->flags & DsFlag::hidden, 0);
  EXPECT_EQ(node(t)->seg[SEG_GATE], DL_NOP);
  EXPECT_EQ(node(t)->seg[9 + 7 + 1 + 1], 50);
  // "p|q" needs only 10 + 14 + 2 = 26 words, yet the size stays 34.
  EXPECT_EQ(node(t)->segSize, 34);  // a shorter text reuses the segment

  EXPECT_EQ(setTextAutoWidth(t), 0);
  EXPECT_EQ(reDrawText(t, "zz"), 0);
  EXPECT_EQ(node(t)->dx, w("zz", 2));
}

TEST_F(TextTest, DrawTextUsesTheParentsFontAndRefusesNonWindows) {
  ds::font(win_, 10);
  const INT16 t = drawText(win_, 0, 0, "ab", LEFT_TOP, LEFT_TOP);
  ASSERT_NE(t, 0);
  EXPECT_EQ(node(t)->font, 10);
  // Both a text node and a tag that was never drawn are refused as parents with 0.
  EXPECT_EQ(drawText(t, 0, 0, "ab", LEFT_TOP, LEFT_TOP), 0);
  EXPECT_EQ(drawText(1999, 0, 0, "ab", LEFT_TOP, LEFT_TOP), 0);
  ds::hide(win_);
  // Drawing under a hidden window still yields a node. Its gate word is a return, which ends its
  // list before the text.
  const INT16 h = drawTextFont(win_, 0, 0, "q", LEFT_TOP, LEFT_TOP, 2);
  EXPECT_NE(node(h)->flags & DsFlag::hiddenByAncestor, 0);
  EXPECT_EQ(node(h)->seg[SEG_GATE], DL_RETURN);
}

// The result is the number of digits consumed, while the id takes only the first two: "1234x"
// consumes 4 and stores 12. Without a digit the id is left alone.
TEST(TextFontId, Digits) {
  INT16 f = -1;
  EXPECT_EQ(getFontId("7)", &f), 1);
  EXPECT_EQ(f, 7);
  EXPECT_EQ(getFontId("1234x", &f), 4);
  EXPECT_EQ(f, 12);
  f = 3;
  EXPECT_EQ(getFontId("x", &f), 0);
  EXPECT_EQ(f, 3);
}

}  // namespace
