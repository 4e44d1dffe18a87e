#include "gui/widgets/button.h"

#include "gui/graphics/fonts.h"
#include "gui/widgets/tamsel_ds.h"
#include "platform/ticks.h"
#include "src/display/sarvek/sarvek.h"

// ---- CSarvekButtonDisplay

CSarvekButtonDisplay::CSarvekButtonDisplay() {
  frame.setBackground(8);
  labelText.setTextColor(1);
  labelText.setBackground(8);
}

CSarvekButtonDisplay::CSarvekButtonDisplay(Callback cb, const char* text, ButtonType type, short w,
                                           short h, short x, short y)
    : CSarvekButtonDisplay() {
  callback = cb;
  label = text;
  buttonType = type;
  width = w;
  height = h;
  posX = x;
  posY = y;
}

CSarvekButtonDisplay::CSarvekButtonDisplay(Callback cb, const char* text, ButtonType type, short w,
                                           short h, short x, short y, short background, short c1,
                                           short c2, short text_colour)
    : CSarvekButtonDisplay(cb, text, type, w, h, x, y) {
  backgroundColor = background;
  frameColor1 = c1;
  frameColor2 = c2;
  textColor = text_colour;
}

int CSarvekButtonDisplay::draw() {
  frame.draw();
  labelText.draw();
  return dsRaise(labelText.getTextTag());
}

int CSarvekButtonDisplay::reDraw() { return draw(); }
int CSarvekButtonDisplay::open() { return 0; }

int CSarvekButtonDisplay::close() {
  frame.close();
  return labelText.close();
}

int CSarvekButtonDisplay::hide() {
  frame.hide();
  return labelText.hide();
}

int CSarvekButtonDisplay::show() {
  frame.show();
  return labelText.show();
}

int CSarvekButtonDisplay::raise() {
  frame.raise();
  return labelText.raise();
}

void CSarvekButtonDisplay::setpParentWindow(INT16* parent) {
  CSarvekBaseDisplay::setpParentWindow(parent);
  frame.setpParentWindow(parent);
  labelText.setpParentWindow(parent);
}

const char* CSarvekButtonDisplay::getLabel() { return label; }

void CSarvekButtonDisplay::setDimensions(short w, short h) {
  width = w;
  height = h;
  frame.setW(w);
  frame.setH(h);
}

void CSarvekButtonDisplay::setPosition(short x, short y) {
  posX = x;
  posY = y;
  frame.setPos(x, y);
}

void CSarvekButtonDisplay::setTextPosition(short x, short y) {
  textX = x;
  textY = y;
  labelText.setPos(x, y);
}

void CSarvekButtonDisplay::setText(const char* text) {
  label = text;
  labelText.setText(text);
}

void CSarvekButtonDisplay::setTextColor(short colour) {
  textColor = colour;
  labelText.setTextColor(colour);
}

void CSarvekButtonDisplay::setBackgrounds(short colour) {
  frame.setBackground(colour);
  labelText.setBackground(colour);
}

void CSarvekButtonDisplay::setBackgroundColor(short colour) {
  backgroundColor = colour;
  setBackgrounds(colour);
}

void CSarvekButtonDisplay::setColors(short background, short c1, short c2, short text) {
  frameColor1 = c1;
  frameColor2 = c2;
  textColor = text;
  setBackgroundColor(background);
  frame.setFrameColors(c2, c1);
  setTextColor(text);
}

void CSarvekButtonDisplay::setHighlightColors(short on, short off) {
  highlightColor = on;
  highlightOffColor = off;
}

void CSarvekButtonDisplay::highlightEnable(bool enable) { highlightEnabled = enable ? 1 : 0; }

void CSarvekButtonDisplay::setpData(const char* text, Callback cb) {
  label = text;
  labelText.setText(text);
  callback = cb;
}

void CSarvekButtonDisplay::setpData(const char* text, Callback cb, const Fp2_AFPtr* afun) {
  setpData(text, cb);
  formatAfun = afun;
  editAfun = afun;
}

void CSarvekButtonDisplay::setAnchors(anchorPt anchor) { labelText.setAnchors(anchor, anchor); }

void CSarvekButtonDisplay::setFont(short fontId) {
  font = fontId;
  labelText.setFont(fontId);
}

void CSarvekButtonDisplay::setButtonUse(ButtonType type) { buttonType = type; }
const Fp2_AFPtr* CSarvekButtonDisplay::getEditAFUN() { return editAfun; }
const Fp2_AFPtr* CSarvekButtonDisplay::getFormatAFUN() { return formatAfun; }

int CSarvekButtonDisplay::showFocus(bool focused, const short* colour) {
  hasFocus = focused ? 1 : 0;
  if (colour != nullptr) setBackgrounds(*colour);
  draw();
  labelText.raise();
  return focused ? 1 : 0;
}

int CSarvekButtonDisplay::onGetFocus() {
  return showFocus(true, highlightEnabled ? &highlightColor : nullptr);
}

int CSarvekButtonDisplay::onLoseFocus() { return showFocus(false, &backgroundColor); }

int CSarvekButtonDisplay::onSelectKeyPress() {
  frame.setFrameColors(frameColor1, frameColor2);
  frame.draw();
  labelText.draw();
  if (buttonType != MOMENTARY_BUTTON) return callback != nullptr ? callback(this) : 0;
  sarvek_flushSync();
  taskDelay(kPressedTicks);
  const int result = callback != nullptr ? callback(this) : 0;
  frame.setFrameColors(frameColor2, frameColor1);
  frame.draw();
  labelText.draw();
  return result;
}

// ---- CSarvekAlphaButtonDisplay

CSarvekAlphaButtonDisplay::CSarvekAlphaButtonDisplay(CSimpleStringObj* string, const char* text,
                                                     short w, short h, short x, short y)
    : CSarvekButtonDisplay(nullptr, text, MOMENTARY_BUTTON, w, h, x, y) {
  pString = string;
}

CSarvekAlphaButtonDisplay::CSarvekAlphaButtonDisplay(CSimpleStringObj* string, const char* text,
                                                     short w, short h, short x, short y,
                                                     short background, short c1, short c2,
                                                     short text_colour)
    : CSarvekButtonDisplay(nullptr, text, MOMENTARY_BUTTON, w, h, x, y, background, c1, c2,
                           text_colour) {
  pString = string;
}

void CSarvekAlphaButtonDisplay::setPosition(short x, short y) {
  CSarvekButtonDisplay::setPosition(x, y);
  UINT16 cw = 0, ch = 0;
  queryCharCellDC(&cw, &ch, label != nullptr ? static_cast<unsigned char>(label[0]) : 0, font);
  labelText.setPos(static_cast<INT16>(x + (width - cw) / 2),
                   static_cast<INT16>(y + (height - ch - 1) / 2));
}

void CSarvekAlphaButtonDisplay::setpData(const char* text, CSimpleStringObj* string) {
  label = text;
  labelText.setText(text);
  pString = string;
}

int CSarvekAlphaButtonDisplay::onGetFocus() { return showFocus(true, &highlightColor); }
int CSarvekAlphaButtonDisplay::onLoseFocus() { return showFocus(false, &highlightOffColor); }

int CSarvekAlphaButtonDisplay::onSelectKeyPress() {
  if (pString != nullptr && label != nullptr) pString->append(label);
  return 0;
}
