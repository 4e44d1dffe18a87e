// The enumeration field with its pop-up list, and push buttons and keyboard keys, on the
// simulated LCD; the enumeration is a real parameter set through the evaluator.
#include <cstring>
#include <string>

#include "gui/graphics/fonts.h"
#include "gui/widgets/button.h"
#include "gui/widgets/popupEnum.h"
#include "gui/widgets/tests/widget_fixture.h"
#include "platform/ticks.h"

using namespace widgettest;
using namespace noxtest;

namespace {

// The enumeration's function code runs through countingWrapper, so wrapperLog.calls tells a value
// set by the evaluator from one written directly.
sefix::Ops modeOps(se_anySetEnum, se_queryEnum);
sefix::NodeCode modeCode(IST_inputSettingsChannel, modeOps, countingWrapper);
const Se_FcodeBodyS* const FCOD_mode = &modeCode.body;
const char* const modeTexts[] = {"Channel"};
const Mcat_MessageNode MESS_mode = {nullptr, 0, modeTexts};

char watt[] = "Watt", dbm[] = "dBm", dbuv[] = "dBuV";
// The table type has nine entries. Those past the third are null, so the count given to setpData()
// must not exceed the labels filled in.
char* labels[9] = {watt, dbm, dbuv};

class Popup : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // The evaluator needs the function table before a choice can be set through it, and the
    // parameter starts at 0 so that the dialog opens on "Watt".
    openEvaluator(&modeCode.table);
    put<int32_t>(IST_inputSettingsChannel, 0);
    mode.setNoxHandles(&handles);
    mode.setIstate(&IST_inputSettingsChannel);
    mode.setFcode(&FCOD_mode);
    mode.setNameMess(&MESS_mode);
    field.setpParentWindow(&screen);
    field.labelText.setAnchors(LEFT_TOP, LEFT_TOP);
    field.labelText.setPos(20, 30);
    field.valueText.setAnchors(LEFT_TOP, LEFT_TOP);
    field.valueText.setPos(120, 30);
    field.setpData(&mode, &labels, 3);
    field.setDialogData(screen, 2);
    // The automatic size is computed from the labels, the count and the dialog's font, so it comes
    // after setpData() and setDialogData().
    field.setAutoHeightWidth();
    field.open();
    field.setFocus();
    field.draw();
  }
  void TearDown() override {
    field.close();
    WidgetTest::TearDown();
  }
  CSarvekPopupEnumObjDialog& dialog() { return *field.dialog(); }
  // The topmost dialog row showing the highlight colour, -1 for none.
  int highlightRow() {
    // Rows are scanned from the top and the result is relative to the dialog, so values taken
    // before and after a key can be compared directly. Colour 5 must therefore appear in the
    // dialog for nothing but the highlight.
    const Frame f = render();
    const Box b = boxOf(dialog().getDialogTag());
    for (int y = b.y; y < b.y + b.h; ++y)
      for (int x = b.x; x < b.x + b.w; ++x)
        if (at(f, x, y) == 5) return y - b.y;
    return -1;
  }
  // Rows in the dialog are cell() + 2 pixels apart; the height and highlight checks build on this.
  int cell() { return queryFontCellHeightDC(2); }

  CNoxEnumObj mode;
  CSarvekPopupEnumObjFormDisplay field;
};

TEST_F(Popup, SelectOpensTheDialogOnTheCurrentChoice) {
  EXPECT_EQ(pCurrentFormDisplay, &field);
  EXPECT_EQ(dialog().getDialogTag(), 0);
  field.onSelectKeyPress();
  EXPECT_EQ(pCurrentFormDisplay, &dialog());
  EXPECT_EQ(pCurrentEnumPopup, &dialog());
  ASSERT_NE(dialog().getDialogTag(), 0);
  const Box b = boxOf(dialog().getDialogTag());
  EXPECT_EQ(b.w, dialog().getWidth());
  // Four rows, the title and three choices, plus 2 pixels: a cell height of 10 would give 50.
  EXPECT_EQ(b.h, (cell() + 2) * 4 + 2);
  EXPECT_EQ(b.h, dialog().getHeight());
  const Frame f = render();
  // The six counts must add up to the whole box, so a single pixel of another colour, such as
  // something showing through from below, fails the check.
  EXPECT_EQ(count(f, 8, b) + count(f, 21, b) + count(f, 5, b) + count(f, 1, b) +
                count(f, 10, b) + count(f, 16, b),
            b.w * b.h)
      << "the dialog covers its box in its own colours";
  EXPECT_GT(count(f, 21, b), 0) << "title bar";
  // The highlight lies on the first row, under the title bar.
  const int first = highlightRow();
  EXPECT_GT(first, cell());
  EXPECT_LT(first, 2 * cell() + 6);
}

// Steps build on each other, starting from 0: Up wraps to 2, Down wraps back to 0, and Left and
// Right leave the choice alone. The highlight is checked with the value, since one could move
// without the other.
TEST_F(Popup, UpAndDownWrapAround) {
  field.onSelectKeyPress();
  const int row0 = highlightRow();
  struct Step {
    int (CSarvekPopupEnumObjDialog::*key)();
    int value;
  } steps[] = {{&CSarvekPopupEnumObjDialog::onNavUpKeyPress, 2},
               {&CSarvekPopupEnumObjDialog::onNavDownKeyPress, 0},
               {&CSarvekPopupEnumObjDialog::onNavDownKeyPress, 1},
               {&CSarvekPopupEnumObjDialog::onNavDownKeyPress, 2},
               {&CSarvekPopupEnumObjDialog::onNavUpKeyPress, 1},
               {&CSarvekPopupEnumObjDialog::onNavLeftKeyPress, 1},
               {&CSarvekPopupEnumObjDialog::onNavRightKeyPress, 1}};
  for (const Step& s : steps) {
    (dialog().*s.key)();
    EXPECT_EQ(dialog().getSelectedValue(), s.value);
    EXPECT_EQ(highlightRow(), row0 + s.value * (cell() + 2)) << s.value;
  }
  EXPECT_EQ(read<int32_t>(IST_inputSettingsChannel), 0) << "moving sets nothing";
}

TEST_F(Popup, SelectSetsTheParameterThroughTheEvaluatorAndCloses) {
  field.onSelectKeyPress();
  const int nodesOpen = nodesInUse();
  dialog().onNavDownKeyPress();
  EXPECT_EQ(nodesInUse(), nodesOpen) << "a key rebuilds the dialog, it adds nothing";
  dialog().onNavDownKeyPress();
  // The count is taken after the navigation keys, so the one extra call belongs to Select.
  const int calls = wrapperLog.calls;
  dialog().onSelectKeyPress();
  EXPECT_EQ(read<int32_t>(IST_inputSettingsChannel), 2);
  EXPECT_EQ(wrapperLog.calls, calls + 1) << "through the function code";
  EXPECT_EQ(dialog().getDialogTag(), 0);
  EXPECT_EQ(pCurrentEnumPopup, nullptr);
  EXPECT_EQ(pCurrentFormDisplay, &field);
  // The nodes of the dialog are released and the focus goes back to the field that opened it.
  EXPECT_LT(nodesInUse(), nodesOpen);

  // Opened again, the dialog starts on the new value.
  field.onSelectKeyPress();
  EXPECT_EQ(dialog().getSelectedValue(), 2);
  // Select with the highlight unchanged sets the same value again.
  dialog().onSelectKeyPress();
  EXPECT_EQ(read<int32_t>(IST_inputSettingsChannel), 2);
  EXPECT_EQ(dialog().getDialogTag(), 0);
}

// Up from 0 wraps to 2, so a single key gives a value that differs from the stored one. The
// parameter must change while the wrapper's count stays put.
TEST_F(Popup, DirectWriteWhenNotEvaluated) {
  field.evaluateValue(false);
  field.onSelectKeyPress();
  dialog().onNavUpKeyPress();
  const int calls = wrapperLog.calls;
  dialog().onSelectKeyPress();
  EXPECT_EQ(read<int32_t>(IST_inputSettingsChannel), 2);
  EXPECT_EQ(wrapperLog.calls, calls) << "written, not evaluated";
}

TEST_F(Popup, HomeCancels) {
  field.onSelectKeyPress();
  dialog().onNavDownKeyPress();
  const int calls = wrapperLog.calls;
  dialog().onNavHomeKeyPress();
  EXPECT_EQ(read<int32_t>(IST_inputSettingsChannel), 0);
  EXPECT_EQ(wrapperLog.calls, calls);
  EXPECT_EQ(dialog().getDialogTag(), 0);
  EXPECT_EQ(pCurrentEnumPopup, nullptr);
  EXPECT_EQ(pCurrentFormDisplay, &field);
  // Losing the focus of a closed dialog destroys nothing.
  pCurrentEnumPopup = &dialog();
  const int nodes = nodesInUse();
  dialog().onLoseFocus();
  EXPECT_EQ(nodesInUse(), nodes);
  EXPECT_EQ(pCurrentEnumPopup, nullptr);
}

TEST_F(Popup, FirstValueAndValuesOutsideTheChoices) {
  put<int32_t>(IST_inputSettingsChannel, 2);
  // Two choices starting at 1 stand for the values 1 and 2, labelled by the first two entries of
  // the table. The stored 2 therefore highlights the second row, and Up from 1 wraps to 2.
  field.setpData(&mode, &labels, 2, 1);
  field.setAutoHeightWidth();
  field.onSelectKeyPress();
  const int row = highlightRow();
  dialog().onNavUpKeyPress();  // 2 -> 1, the first choice
  EXPECT_EQ(dialog().getSelectedValue(), 1);
  EXPECT_EQ(highlightRow(), row - (cell() + 2)) << "choice value - firstValue selects the row";
  dialog().onNavUpKeyPress();
  EXPECT_EQ(dialog().getSelectedValue(), 2) << "wraps to the last";
  dialog().onNavHomeKeyPress();

  // A stored value outside the choices is kept, not pulled into range: the keys step it by one
  // without wrapping, from 7 to 8, then back over 7 to 6.
  put<int32_t>(IST_inputSettingsChannel, 7);
  field.onSelectKeyPress();
  EXPECT_EQ(highlightRow(), -1) << "no choice has the value";
  dialog().onNavDownKeyPress();
  EXPECT_EQ(dialog().getSelectedValue(), 8);
  dialog().onNavUpKeyPress();
  dialog().onNavUpKeyPress();
  EXPECT_EQ(dialog().getSelectedValue(), 6);
}

TEST_F(Popup, AtMostNineChoicesFromTheTable) {
  char* nine[9] = {watt, dbm, dbuv, watt, dbm, dbuv, watt, dbm, dbuv};
  // A count of 12 is cut to the nine entries the table holds, which avoids reading past its end.
  // The height confirms it with ten rows, nine choices and the title.
  field.setpData(&mode, &nine, 12);
  field.setAutoHeightWidth();
  EXPECT_EQ(dialog().getHeight(), (cell() + 2) * 10 + 2);
  field.onSelectKeyPress();
  dialog().onNavUpKeyPress();
  EXPECT_EQ(dialog().getSelectedValue(), 8) << "the last of nine";
  dialog().onNavDownKeyPress();
  EXPECT_EQ(dialog().getSelectedValue(), 0);
}

TEST_F(Popup, AutomaticSize) {
  CSarvekPopupEnumObjDialog& d = dialog();
  d.setAutoHeight();
  EXPECT_EQ(d.getHeight(), (cell() + 2) * 4 + 2);
  d.setpData(&mode, &labels, 2);
  d.setAutoHeight();
  EXPECT_EQ(d.getHeight(), (cell() + 2) * 3 + 2);
  // setAutoWidth() only widens, and SetUp has already sized the dialog for three labels. Starting
  // from 1 makes the result depend on the current title and two labels alone, so "dBuV" no longer
  // counts.
  d.setWidth(1);
  d.setAutoWidth();
  const int widest = std::max({d.StrWidth("Channel"), d.StrWidth("Watt"), d.StrWidth("dBm")});
  EXPECT_EQ(d.getWidth(), widest);
  EXPECT_GT(widest, 0);
  d.setWidth(500);
  d.setAutoWidth();
  EXPECT_EQ(d.getWidth(), 500) << "never narrower";
  EXPECT_EQ(d.StrWidth("AB"), queryCharCellWidthDC('A', 2) + queryCharCellWidthDC('B', 2));
}

// ---- buttons

struct Pressed {
  int calls = 0;
  ULONG elapsed = 0;
  Frame shownInCallback;
};
// The callback receives nothing but the button, so what it records and what it needs, the start
// tick and the display, pass through these globals.
Pressed pressed;
ULONG pressStart = 0;
sim::LcdController* lcdForCallback = nullptr;

int recordPress(CSarvekButtonDisplay*) {
  ++pressed.calls;
  pressed.elapsed = tickGet() - pressStart;
  // Waiting for a refresh makes sure that the frame copied next holds what was drawn before the
  // callback ran.
  lcdForCallback->waitRefresh();
  pressed.shownInCallback = lcdForCallback->shownIndices();
  // An unusual value, so that the tests can see onSelectKeyPress() hand back the callback's own
  // result.
  return 42;
}

class Buttons : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // The record is global and would carry over the calls of an earlier test. The display pointer
    // is renewed too, because it belongs to the current fixture.
    pressed = Pressed{};
    lcdForCallback = lcd_.get();
    button.setpParentWindow(&screen);
    button.setDimensions(60, 20);
    button.setPosition(100, 100);
    button.setFont(2);
    button.setAnchors(LEFT_TOP);
    button.setTextPosition(110, 104);
    // The order is body, left and top bevel, right and bottom bevel, label. A pressed button swaps
    // the middle two, which turns bevel() from {10, 12} into {12, 10}.
    button.setColors(8, 10, 12, 1);
    button.setpData("Go", recordPress);
    button.draw();
  }
  // The colours of the left and the right bevel: column 0 and column W of the frame's node.
  std::pair<UINT8, UINT8> bevel(const Frame& f) {
    // The right bevel is drawn on column x + w, one past the node's box, and the middle row keeps
    // clear of the corners where the two colours meet.
    const Box b = boxOf(button.frame.getFrameTag());
    return {at(f, b.x, b.y + b.h / 2), at(f, b.x + b.w, b.y + b.h / 2)};
  }
  CSarvekButtonDisplay button;
};

TEST_F(Buttons, NormalLookFromSetColors) {
  const Frame f = render();
  EXPECT_EQ(bevel(f), (std::pair<UINT8, UINT8>{10, 12}));
  const Box b = boxOf(button.frame.getFrameTag());
  EXPECT_EQ(at(f, b.x + b.w / 2, b.y), 10) << "top edge";
  EXPECT_EQ(at(f, b.x + b.w / 2, b.y + b.h), 12) << "bottom edge, on row H";
  EXPECT_EQ(at(f, b.x + b.w - 1, b.y + b.h - 1), 8) << "the body's last column and row are fill";
  EXPECT_GT(count(f, 1, b), 5) << "the label above the body";
}

TEST_F(Buttons, MomentaryShowsThePressedBevelForSeventeenTicksBeforeTheCallback) {
  button.setButtonUse(CSarvekButtonDisplay::MOMENTARY_BUTTON);
  pressStart = tickGet();
  EXPECT_EQ(button.onSelectKeyPress(), 42);
  ASSERT_EQ(pressed.calls, 1);
  EXPECT_GE(pressed.elapsed, 17u);
  // The pressed look is gone by the time onSelectKeyPress() returns, so it can be seen only in the
  // frame saved by the callback.
  EXPECT_EQ(bevel(pressed.shownInCallback), (std::pair<UINT8, UINT8>{12, 10})) << "pressed";
  EXPECT_EQ(bevel(render()), (std::pair<UINT8, UINT8>{10, 12})) << "restored after the callback";
}

TEST_F(Buttons, LatchedKeepsThePressedBevel) {
  button.setButtonUse(CSarvekButtonDisplay::LATCHED_BUTTON);
  pressStart = tickGet();
  EXPECT_EQ(button.onSelectKeyPress(), 42);
  EXPECT_EQ(pressed.calls, 1);
  EXPECT_LT(pressed.elapsed, 17u) << "no pause";
  EXPECT_EQ(bevel(render()), (std::pair<UINT8, UINT8>{12, 10}));
}

// No setpData() and no setButtonUse(): the button behaves as a momentary one, with the pause and
// the restored bevel, and returns 0 in place of a callback's result.
TEST_F(Buttons, WithoutCallbackTheLookStillChanges) {
  CSarvekButtonDisplay plain;
  EXPECT_EQ(plain.getLabel(), nullptr);
  EXPECT_EQ(plain.getEditAFUN(), nullptr);
  plain.setpParentWindow(&screen);
  plain.setDimensions(40, 20);
  plain.setPosition(10, 10);
  plain.setColors(8, 10, 12, 1);
  plain.draw();
  const ULONG start = tickGet();
  EXPECT_EQ(plain.onSelectKeyPress(), 0);
  EXPECT_GE(tickGet() - start, 17u);
  const Box b = boxOf(plain.frame.getFrameTag());
  const Frame f = render();
  EXPECT_EQ(at(f, b.x, b.y + 10), 10);
  plain.close();
}

TEST_F(Buttons, FocusColours) {
  struct Case {
    bool highlight;
    UINT8 focused;
  } cases[] = {{true, 5}, {false, 8}};
  for (const Case& c : cases) {
    button.highlightEnable(c.highlight);
    // The previous case leaves 21 behind, so the colour is set back to 8 first. With highlighting
    // off the focused button keeps this 8; with it on the body turns to 5.
    button.setBackgroundColor(8);
    EXPECT_EQ(button.setFocus(), 1);
    const Box b = boxOf(button.frame.getFrameTag());
    EXPECT_EQ(at(render(), b.x + 3, b.y + 3), c.focused) << c.highlight;
    button.setBackgroundColor(21);  // the lost focus returns to the background colour
    button.onLoseFocus();
    EXPECT_EQ(at(render(), b.x + 3, b.y + 3), 21) << c.highlight;
  }
}

TEST_F(Buttons, ActiveFunctionsAreKept) {
  const Fp2_AFData record = {"AFUN_x"};
  const Fp2_AFPtr afun = &record;
  // One argument serves as both the edit and the format function, and the getters return the very
  // address that was passed in.
  button.setpData("Go", recordPress, &afun);
  EXPECT_EQ(button.getEditAFUN(), &afun);
  EXPECT_EQ(button.getFormatAFUN(), &afun);
  EXPECT_STREQ(button.getLabel(), "Go");
}

TEST_F(Buttons, KeyAppendsItsLabelUntilTheStringIsFull) {
  CSimpleStringObj text;
  text.setMaxChars(3);
  Counter observer;
  text.attach(&observer);
  CSarvekAlphaButtonDisplay key;
  key.setpParentWindow(&screen);
  key.setpData("A", &text);
  // Five presses on a string of at most three characters: the last two are dropped without a
  // notification, and the return value is 0 either way.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(key.onSelectKeyPress(), 0);
  EXPECT_STREQ(text.get(), "AAA");
  EXPECT_EQ(observer.seen.size(), 3u);
  text.detach(&observer);
}

TEST_F(Buttons, KeyCentresItsLabelAndAlwaysHighlights) {
  CSimpleStringObj text;
  CSarvekAlphaButtonDisplay key;
  key.setpParentWindow(&screen);
  key.setpData("W", &text);
  key.setDimensions(20, 16);
  key.setFont(2);
  key.setColors(8, 10, 12, 1);
  key.setHighlightColors(5, 16);
  key.setPosition(200, 40);
  UINT16 cw = 0, ch = 0;
  queryCharCellDC(&cw, &ch, 'W', 2);
  ASSERT_GT(cw, 0);
  // The cell of 'W' is centred with integer division, and one more pixel is taken off the height.
  // A cell of 8 by 10 would put the label at 200 + 6 = 206 and 40 + 5 / 2 = 42.
  EXPECT_EQ(key.labelText.getX(), 200 + (20 - cw) / 2);
  EXPECT_EQ(key.labelText.getY(), 40 + (16 - ch - 1) / 2);
  key.setAnchors(LEFT_TOP);
  key.draw();
  EXPECT_EQ(key.setFocus(), 1);
  const Box b = boxOf(key.frame.getFrameTag());
  EXPECT_EQ(at(render(), b.x + 2, b.y + 2), 5) << "highlighted with the switch off";
  key.onLoseFocus();
  // Unlike a plain button, which returns to its background colour, the key takes the second
  // highlight colour, not the body's 8.
  EXPECT_EQ(at(render(), b.x + 2, b.y + 2), 16) << "the highlight-off colour";
  key.close();
}

}  // namespace
