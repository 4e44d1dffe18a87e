// The toolkit facade and its text cache.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "gui/graphics/fonts.h"
#include "src/display/sarvek/dsMoDli.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/sarvek/tests/recording_driver.h"

namespace {

class FacadeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (fontTable[0] == nullptr) display_cacheFonts(0);
  }
  void SetUp() override {
    ensureDisplayMutex();
    RecordingDriver::install();
    ASSERT_EQ(sarvek_resetDisplay(), 1);
    win_ = sarvek_createWindow(1, 0, 0, 200, 100);
    ASSERT_NE(win_, 0);
  }
  void TearDown() override { RecordingDriver::uninstall(); }
  static DsNode* node(INT16 tag) { return &dsNodePool[tag]; }
  static std::vector<UINT16> seg(INT16 tag) {
    return std::vector<UINT16>(node(tag)->seg, node(tag)->seg + node(tag)->segSize);
  }
  INT16 win_ = 0;
};

TEST(Crc, CcittFalse) {
  EXPECT_EQ(crc_update(0xFFFF, "123456789", 9), 0x29B1);
  EXPECT_EQ(crc_update(0xFFFF, "123456789", 0), 0xFFFF);
  EXPECT_EQ(crc_update(0xFFFF, "123456789", -4), 0xFFFF);
  EXPECT_EQ(crc_update_bitwise(0xFFFF, "123456789", 72), 0x29B1);
  // Whole bytes through the table, the rest bit by bit: 8 bits one at a time agree with both.
  const UINT16 head = crc_update(0xFFFF, "12345678", 8);
  EXPECT_EQ(crc_update_bitwise(crc_update_bitwise(head, "9", 4), "\x90", 4), 0x29B1);
}

TEST_F(FacadeTest, TextIsRebuiltOnlyWhenSomethingChanged) {
  ds::font(win_, 2);
  const INT16 t = sarvek_drawText(win_, 0, 0, "12.5 dBm", LEFT_TOP, LEFT_TOP);
  ASSERT_NE(t, 0);
  EXPECT_EQ(node(t)->font, 2);  // the parent's font
  EXPECT_EQ(textCache[t].font, 2);
  EXPECT_EQ(textCache[t].pen, 1);
  EXPECT_EQ(textCache[t].length, 8);
  const std::vector<UINT16> before = seg(t);
  EXPECT_EQ(sarvek_reDrawText(t, "12.5 dBm"), 0);
  EXPECT_EQ(seg(t), before);
  EXPECT_EQ(sarvek_reDrawText(t, nullptr), 0);
  EXPECT_EQ(seg(t), before);
  EXPECT_EQ(sarvek_reDrawText(t, "12.6 dBm"), 1);
  EXPECT_NE(seg(t), before);
  EXPECT_EQ(sarvek_reDrawText(t, "12.6 dBm"), 0);

  // A font set through the facade is applied at the next redraw, once.
  EXPECT_EQ(sarvek_font(t, 10), 0);
  EXPECT_EQ(node(t)->font, 2);
  EXPECT_EQ(sarvek_reDrawText(t, "12.6 dBm"), 1);
  EXPECT_EQ(node(t)->font, 10);
  EXPECT_EQ(sarvek_reDrawText(t, "12.6 dBm"), 0);

  // The cached pen stays 1: a text of another pen is rebuilt every time.
  sarvek_pen(t, 3);
  EXPECT_EQ(sarvek_reDrawText(t, "12.6 dBm"), 1);
  EXPECT_EQ(sarvek_reDrawText(t, "12.6 dBm"), 1);
}

TEST_F(FacadeTest, SameLengthAndCrcCountAsUnchanged) {
  // Two different three-letter texts with the same CRC.
  std::map<UINT16, std::string> seen;
  std::string a, b;
  for (char x = 'a'; x <= 'z' && a.empty(); ++x)
    for (char y = 'a'; y <= 'z' && a.empty(); ++y)
      for (char z = 'a'; z <= 'z' && a.empty(); ++z) {
        const std::string s{x, y, z};
        const UINT16 c = crc_update(0xFFFF, s.data(), 3);
        auto it = seen.find(c);
        if (it != seen.end()) {
          a = it->second;
          b = s;
        } else {
          seen[c] = s;
        }
      }
  ASSERT_FALSE(a.empty());
  const INT16 t = sarvek_drawTextFont(win_, 0, 0, a.c_str(), LEFT_TOP, LEFT_TOP, 2);
  EXPECT_EQ(sarvek_reDrawText(t, b.c_str()), 0);
}

TEST_F(FacadeTest, ForwardedCalls) {
  EXPECT_EQ(sarvek_obscuring(win_, 1), 0);
  EXPECT_EQ(sarvek_obscuring(0, 0), 0);
  const INT32 v[] = {1, 2, 3};
  const INT16 g = sarvek_drawGraphY(win_, v, 3);
  EXPECT_EQ(queryClass(g), DS_GRAPH_Y);
  EXPECT_EQ(queryClass(sarvek_drawGraphX(win_, v, 3, 77)), DS_GRAPH_X);
  EXPECT_EQ(sarvek_reDrawSubGraph(g, v, 2, 2), 1);
  EXPECT_EQ(sarvek_reDrawSubGraph(g, v, 1, 2), 0);
  EXPECT_EQ(queryClass(sarvek_drawFrame(win_)), DS_LINES);
  const DsPoint p[] = {{0, 0}, {5, 5}};
  EXPECT_EQ(queryClass(sarvek_drawLines(win_, p, 2)), DS_LINES);
  sarvek_hide(g);
  EXPECT_EQ(isShow(g), 0);
  sarvek_show(g);
  EXPECT_NE(isShow(g), 0);
  sarvek_background(g, 9);
  EXPECT_EQ(queryBackground(g), 9);
  sarvek_plane(g, 2);
  EXPECT_EQ(queryPlane(g), 2);
  sarvek_setAnchor(win_, RIGHT_TOP);
  EXPECT_EQ(queryAnchor(win_), RIGHT_TOP);
  const INT16 t = sarvek_drawTextFont(win_, 0, 0, "ab", LEFT_TOP, LEFT_TOP, 2);
  sarvek_inverseText(t);
  EXPECT_NE(node(t)->seg[16] & CHAR_INVERSE, 0);
  sarvek_normText(t);
  EXPECT_EQ(node(t)->seg[16] & CHAR_INVERSE, 0);
  EXPECT_EQ(sarvek_flushSync(), 0);
  EXPECT_EQ(sarvek_destroyObject(t), 0);
  EXPECT_EQ(queryClass(t), DS_NONE);
}

}  // namespace
