#include "src/display/tamselScreens/StringEditScreen.h"

#include <cstring>

#include "framework/logging.h"
#include "gui/graphics/fonts.h"
#include "src/fpanel/fplp.h"

namespace {

constexpr INT16 kFont = 2;
constexpr short kKeySize = 15;
constexpr short kCursorX = 59;
constexpr short kCursorY = 49;

// The rows of the grid, top to bottom, and the x of their keys.
const char* const kRows[4] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM-"};
constexpr short kRowY[4] = {90, 110, 130, 150};
constexpr short kRowX[4][10] = {
    {7, 30, 53, 76, 99, 122, 145, 168, 191, 214},
    {7, 30, 53, 76, 99, 122, 145, 168, 191, 214},
    {19, 42, 65, 88, 111, 134, 157, 180, 203},
    {31, 54, 77, 100, 123, 146, 169, 192},
};

const char* const kSoftKeyLabels[StringEditScreen::kSoftKeys] = {"Softkey 1", "Softkey 2", "Softkey 3",
                                                                 "Softkey 4", "Softkey 5", "Softkey 6"};
constexpr short kSoftKeyY[4] = {45, 87, 129, 171};
constexpr short kSoftKeyHeight[StringEditScreen::kSoftKeys] = {35, 35, 35, 35, 25, 30};

// The one-character label of each key, in the order of kKeyChars.
char keyLabels[StringEditScreen::kKeys][2];

int callbackCount = 0;

int rowLength(int row) { return static_cast<int>(std::strlen(kRows[row])); }

}  // namespace

StringEditScreen::StringEditScreen() {
  text = new CSimpleStringObj;
  text->setName("Name: ");
  pCurrentStringObj = text;
  setpData();
}

StringEditScreen::~StringEditScreen() {
  detachFrom(text);
  textField.close();
}

CSarvekAlphaButtonDisplay* StringEditScreen::key(char c) {
  const char* at = c != '\0' ? std::strchr(kKeyChars, c) : nullptr;
  return at != nullptr ? &keys[at - kKeyChars] : nullptr;
}

void StringEditScreen::setpData() {
  attachTo(text);
  textField.setpData(text);
  for (int i = 0; i < kSoftKeys; ++i) softKeys[i].setpData(kSoftKeyLabels[i], &StringEditScreen::callback);
  for (int i = 0; i < kKeys; ++i) {
    keyLabels[i][0] = kKeyChars[i];
    keyLabels[i][1] = '\0';
    keys[i].setpData(keyLabels[i], text);
  }
  textField.open();
}

int StringEditScreen::layout() {
  CSarvekBaseFormWindow::layout();
  textField.labelText.setPos(7, 50);
  textField.labelText.setAnchors(LEFT_TOP, LEFT_TOP);
  textField.labelText.setFont(kFont);
  textField.labelText.setBackground(16);
  textField.labelText.setTextColor(1);
  textField.valueText.setPos(57, 50);
  textField.valueText.setAnchors(LEFT_TOP, LEFT_TOP);
  textField.valueText.setFont(kFont);
  textField.valueText.setBackground(8);
  textField.valueText.setTextColor(1);

  entryFrame.setPos(56, 49);
  entryFrame.setW(180);
  entryFrame.setH(18);
  entryFrame.setFrameColors(1, 8);
  entryFrame.setBackground(8);
  cursorBlock.setPos(56, 49);
  cursorBlock.setW(kKeySize);
  cursorBlock.setH(kKeySize);
  cursorBlock.setFrameColors(1, 8);
  cursorBlock.setBackground(1);

  for (int row = 0; row < 4; ++row) {
    for (int n = 0; n < rowLength(row); ++n) {
      CSarvekAlphaButtonDisplay* k = key(kRows[row][n]);
      k->setDimensions(kKeySize, kKeySize);
      k->setFont(kFont);
      k->setAnchors(LEFT_TOP);
      k->setHighlightColors(13, 8);
      k->setPosition(kRowX[row][n], kRowY[row]);
    }
  }
  for (int i = 0; i < kSoftKeys; ++i) {
    CSarvekButtonDisplay& b = softKeys[i];
    b.setDimensions(74, kSoftKeyHeight[i]);
    b.setFont(kFont);
    b.setAnchors(LEFT_TOP);
    b.setColors(9, 8, 1, 1);
    // Buttons 5 and 6 are never placed.
    if (i < 4) {
      b.setPosition(240, kSoftKeyY[i]);
      b.setTextPosition(246, static_cast<short>(kSoftKeyY[i] + 12));
    }
  }
  linkKeys();
  return 0;
}

// Left and Right go round a row; Up and Down take the key at the same place in the next row (the
// last key of a shorter row), the grid wrapping between the digit row and the bottom row, where
// the dash leads down to the soft keys.
void StringEditScreen::linkKeys() {
  for (int row = 0; row < 4; ++row) {
    const int len = rowLength(row);
    const int above = (row + 3) % 4, below = (row + 1) % 4;
    for (int n = 0; n < len; ++n) {
      CSarvekAlphaButtonDisplay* k = key(kRows[row][n]);
      k->setRightDisplay(key(kRows[row][(n + 1) % len]));
      k->setLeftDisplay(key(kRows[row][(n + len - 1) % len]));
      if (row == 0) {
        // Up from the digits: "1" and "2" to "Z", then one place to the left, "9" and "0" to "-".
        const int up = n == 0 ? 0 : n - 1;
        k->setUpDisplay(key(kRows[above][up < rowLength(above) ? up : rowLength(above) - 1]));
      } else {
        k->setUpDisplay(key(kRows[above][n]));
      }
      if (row == 3) {
        // Down from the bottom row: one place to the right in the digits; the dash to soft key 1.
        if (n + 1 < len)
          k->setDownDisplay(key(kRows[below][n + 1]));
        else
          k->setDownDisplay(&softKeys[0]);
      } else {
        const int lenBelow = rowLength(below);
        k->setDownDisplay(key(kRows[below][n < lenBelow ? n : lenBelow - 1]));
      }
    }
  }
  for (int i = 0; i < kSoftKeys; ++i) {
    softKeys[i].setRightDisplay(key('Z'));
    softKeys[i].setLeftDisplay(key('M'));
    softKeys[i].setUpDisplay(key('K'));
    softKeys[i].setDownDisplay(i + 1 < kSoftKeys ? static_cast<CFormKeyHandler*>(&softKeys[i + 1]) : key('9'));
  }
}

int StringEditScreen::registerDisplays() {
  setpParentWindow(&stringEditWindow);
  for (int i = 0; i < 4; ++i) registerDisplay(&softKeys[i], &softKeys[i]);
  registerDisplay(&entryFrame);
  registerDisplay(&cursorBlock);
  registerDisplay(&textField);
  for (const char* c = "ABCDEFGHIJKLMNOPQRSTUVWXYZ-"; *c != '\0'; ++c) registerDisplay(key(*c), key(*c));
  for (const char* c = "0123456789"; *c != '\0'; ++c) registerDisplay(key(*c), key(*c));
  return setDefaultFormObject();
}

int StringEditScreen::draw() { return CSarvekBaseFormWindow::draw(); }

int StringEditScreen::setDefaultFormObject() {
  pCurrentFormDisplay = key('Q');
  return 0;
}

int StringEditScreen::onEvent(int) { return 1; }

void StringEditScreen::update(ISubject*) {
  int width = 0;
  for (const char* c = text->get(); *c != '\0'; ++c)
    width += queryCharCellWidthDC(static_cast<unsigned char>(*c), kFont);
  cursorBlock.setPos(static_cast<INT16>(kCursorX + width), kCursorY);
  cursorBlock.reDraw();
}

int StringEditScreen::callback(CSarvekButtonDisplay*) {
  ++callbackCount;
  corvid1_printf(2, "inside callback function %i \n", callbackCount);
  return 0;
}
