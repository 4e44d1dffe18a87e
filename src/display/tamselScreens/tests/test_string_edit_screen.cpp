// The on-screen keyboard on the simulated LCD, in a hidden full-screen window as the front-panel
// task makes it: the focus links of the grid and the soft keys, typing up to the string's limit
// with the cursor block following the text, Backspace through the published string, and the
// soft keys that only log.
#include <map>
#include <string>
#include <vector>

#include "framework/logging.h"
#include "gui/graphics/fonts.h"
#include "src/display/tamselScreens/StringEditScreen.h"
#include "src/hardware/tests/log_capture.h"
#include "src/display/tamselScreens/tests/tamsel_fixture.h"
#include "src/fpanel/fplp.h"

namespace {

class StringEditTest : public widgettest::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    stringEditWindow = sarvek_createWindow(screen, 0, 0, 320, 240);
    sarvek_hide(stringEditWindow);
    sarvek_background(stringEditWindow, 16);
    sarvek_setAnchor(stringEditWindow, 4);
    // Kept to the end of the program, as the front-panel task keeps its one screen.
    static auto* built = new std::vector<StringEditScreen*>;
    s = built->emplace_back(new StringEditScreen);
    s->open();
  }
  void TearDown() override {
    SetC1PrintfLogThresholdLevel(1);
    WidgetTest::TearDown();
  }
  // A key by its character, or soft-key button n by "Sn".
  CFormKeyHandler* item(const std::string& name) {
    if (name.size() == 2 && name[0] == 'S') return &s->softKeys[name[1] - '1'];
    return s->key(name[0]);
  }
  void press(char c) { s->key(c)->onEvent(EV_SELECT); }
  INT16 cursorX() { return dsNodePool[s->cursorBlock.getFrameTag()].x; }
  static int textWidth(const std::string& text) {
    int w = 0;
    for (char c : text) w += queryCharCellWidthDC(static_cast<unsigned char>(c), 2);
    return w;
  }

  StringEditScreen* s = nullptr;
};

TEST_F(StringEditTest, OpensHiddenWithItsStringPublishedAndQNamed) {
  EXPECT_EQ(pCurrentStringObj, s->stringObj());
  EXPECT_STREQ(s->stringObj()->getName(), "Name: ");
  EXPECT_STREQ(s->stringObj()->get(), "");
  EXPECT_EQ(pCurrentFormDisplay, s->key('Q'));
  EXPECT_EQ(pCurrentWindow, nullptr) << "opening does not make the screen current";
  s->draw();
  EXPECT_EQ(pCurrentFormDisplay, s->key('Q'));
  EXPECT_EQ(isVisible(stringEditWindow), 0);
  EXPECT_STREQ(s->textField.labelText.getText(), "Name: ");
  // Soft-key buttons 5 and 6 are never drawn.
  EXPECT_NE(s->softKeys[3].frame.getFrameTag(), 0);
  EXPECT_EQ(s->softKeys[4].frame.getFrameTag(), 0);
  EXPECT_EQ(s->softKeys[5].frame.getFrameTag(), 0);
}

struct Link {
  const char* from;
  int key;
  const char* to;
};
const Link links[] = {
    // Left and Right go round their row.
    {"0", EV_RIGHT, "1"}, {"1", EV_LEFT, "0"}, {"Q", EV_LEFT, "P"}, {"P", EV_RIGHT, "Q"},
    {"L", EV_RIGHT, "A"}, {"A", EV_LEFT, "L"}, {"Z", EV_LEFT, "-"}, {"-", EV_RIGHT, "Z"},
    {"5", EV_RIGHT, "6"}, {"G", EV_LEFT, "F"},
    // Down to the same place in the next row, or the last key of a shorter one.
    {"1", EV_DOWN, "Q"}, {"0", EV_DOWN, "P"}, {"Q", EV_DOWN, "A"}, {"I", EV_DOWN, "K"},
    {"O", EV_DOWN, "L"}, {"P", EV_DOWN, "L"}, {"A", EV_DOWN, "Z"}, {"J", EV_DOWN, "M"},
    {"K", EV_DOWN, "-"}, {"L", EV_DOWN, "-"},
    // Down from the bottom row wraps to the digits, one place on; the dash to soft key 1.
    {"Z", EV_DOWN, "2"}, {"X", EV_DOWN, "3"}, {"C", EV_DOWN, "4"}, {"V", EV_DOWN, "5"},
    {"B", EV_DOWN, "6"}, {"N", EV_DOWN, "7"}, {"M", EV_DOWN, "8"}, {"-", EV_DOWN, "S1"},
    // Up to the same place in the row above.
    {"Q", EV_UP, "1"}, {"P", EV_UP, "0"}, {"A", EV_UP, "Q"}, {"L", EV_UP, "O"},
    {"Z", EV_UP, "A"}, {"-", EV_UP, "K"},
    // Up from the digits wraps to the bottom row.
    {"1", EV_UP, "Z"}, {"2", EV_UP, "Z"}, {"3", EV_UP, "X"}, {"4", EV_UP, "C"}, {"5", EV_UP, "V"},
    {"6", EV_UP, "B"}, {"7", EV_UP, "N"}, {"8", EV_UP, "M"}, {"9", EV_UP, "-"}, {"0", EV_UP, "-"},
    // The soft-key buttons, down through all six and from the last back to the grid.
    {"S1", EV_RIGHT, "Z"}, {"S1", EV_LEFT, "M"}, {"S1", EV_UP, "K"}, {"S1", EV_DOWN, "S2"},
    {"S3", EV_RIGHT, "Z"}, {"S3", EV_LEFT, "M"}, {"S3", EV_UP, "K"}, {"S4", EV_DOWN, "S5"},
    {"S5", EV_DOWN, "S6"}, {"S6", EV_DOWN, "9"}, {"S6", EV_UP, "K"},
};

TEST_F(StringEditTest, ArrowKeysFollowTheGridLinks) {
  const std::map<int, const char*> keyNames = {
      {EV_RIGHT, "Right"}, {EV_LEFT, "Left"}, {EV_UP, "Up"}, {EV_DOWN, "Down"}};
  for (const Link& l : links) {
    SCOPED_TRACE(std::string(keyNames.at(l.key)) + " from " + l.from);
    CFormKeyHandler* from = item(l.from);
    ASSERT_NE(from, nullptr);
    from->setFocus();
    ASSERT_EQ(pCurrentFormDisplay, from);
    EXPECT_EQ(from->onEvent(l.key), 0);
    EXPECT_EQ(pCurrentFormDisplay, item(l.to)) << "expected " << l.to;
  }
}

TEST_F(StringEditTest, RightAndLeftGoRoundEachRowOnce) {
  for (const char* row : {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM-"}) {
    SCOPED_TRACE(row);
    const std::string keys = row;
    for (int key : {int(EV_RIGHT), int(EV_LEFT)}) {
      s->key(keys[0])->setFocus();
      std::string visited;
      for (size_t i = 0; i < keys.size(); ++i) {
        visited += static_cast<CSarvekAlphaButtonDisplay*>(pCurrentFormDisplay)->getLabel();
        pCurrentFormDisplay->onEvent(key);
      }
      EXPECT_EQ(pCurrentFormDisplay, s->key(keys[0])) << "back at the row's first key";
      const std::string expected =
          key == EV_RIGHT ? keys : keys.substr(0, 1) + std::string(keys.rbegin(), keys.rend() - 1);
      EXPECT_EQ(visited, expected);
    }
  }
}

TEST_F(StringEditTest, SelectIsAlwaysPassedOnToTheFocusedKey) {
  for (int event : {0, 3, 4, 5, 6, 7, 99}) EXPECT_EQ(s->onEvent(event), 1) << event;
}

TEST_F(StringEditTest, TypesFifteenCharactersAndRefusesTheSixteenth) {
  s->draw();
  const std::string typed = "Q1W2E3R4T5Y6U7-";
  std::string expected;
  for (char c : typed) {
    press(c);
    expected += c;
    EXPECT_STREQ(s->stringObj()->get(), expected.c_str());
    EXPECT_STREQ(s->textField.valueText.getText(), expected.c_str()) << "the field shows the text";
    EXPECT_EQ(cursorX(), 59 + textWidth(expected)) << "the cursor block sits behind the text";
  }
  const INT16 fullX = cursorX();
  press('Z');
  EXPECT_STREQ(s->stringObj()->get(), typed.c_str()) << "the 16th character is refused";
  EXPECT_STREQ(s->textField.valueText.getText(), typed.c_str());
  EXPECT_EQ(cursorX(), fullX) << "the cursor stays where it was";
}

TEST_F(StringEditTest, BackspaceThroughThePublishedStringMovesTheCursorBack) {
  s->draw();
  for (char c : std::string("ABCDEFGHIJKLMNO")) press(c);
  ASSERT_EQ(std::string(s->stringObj()->get()).size(), 15u);
  pCurrentStringObj->backSpace();
  EXPECT_STREQ(s->stringObj()->get(), "ABCDEFGHIJKLMN");
  EXPECT_EQ(cursorX(), 59 + textWidth("ABCDEFGHIJKLMN"));
  press('9');
  EXPECT_STREQ(s->stringObj()->get(), "ABCDEFGHIJKLMN9") << "room for one again";
  for (int i = 0; i < 15; ++i) pCurrentStringObj->backSpace();
  EXPECT_STREQ(s->stringObj()->get(), "");
  EXPECT_EQ(cursorX(), 59) << "an empty string puts the block at the field's start";
  EXPECT_STREQ(s->textField.valueText.getText(), "");
}

TEST_F(StringEditTest, ASoftKeyPressOnlyLogsAtLevelTwo) {
  s->draw();
  press('K');
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    SetC1PrintfLogThresholdLevel(level);
    std::string text;
    {
      LogCapture log;
      s->softKeys[0].setFocus();
      s->softKeys[0].onEvent(EV_SELECT);
      text = log.text();
    }
    EXPECT_EQ(text.find("inside callback function ") != std::string::npos, level == 2) << text;
    EXPECT_STREQ(s->stringObj()->get(), "K") << "the string is untouched";
  }
}

}  // namespace
