#include "gui/widgets/textDisplay.h"

#include "gui/widgets/tamsel_ds.h"
#include "src/display/sarvek/display_internal.h"
#include "src/display/sarvek/dsGraph.h"
#include "src/display/sarvek/dsText.h"

using ds_internal::EngineEntry;

// ---- CTextDisplay

int CTextDisplay::draw() {
  EngineEntry entry("draw");
  if (!isParentValid()) return textTag;
  destroyObject(textTag);
  textTag = 0;
  if (text == nullptr) return 0;
  textTag = drawTextFont(getParentWindow(), x, y, text, parentAnchor, objAnchor, font);
  enhanceText(textTag, enhancement);
  ds::background(textTag, backgroundColor);
  ds::pen(textTag, textColor);
  return textTag;
}

int CTextDisplay::reDraw() { return reDrawText(textTag, text != nullptr ? text : ""); }

int CTextDisplay::open() { return 0; }

int CTextDisplay::close() {
  const int result = destroyObject(textTag);
  textTag = 0;
  return result;
}

int CTextDisplay::hide() { return ds::hide(textTag); }
int CTextDisplay::show() { return tamsel::show(textTag); }
int CTextDisplay::raise() { return dsRaise(textTag); }

void CTextDisplay::setX(INT16 value) { x = value; }
void CTextDisplay::setY(INT16 value) { y = value; }
INT16 CTextDisplay::getX() { return x; }
INT16 CTextDisplay::getY() { return y; }
void CTextDisplay::setPos(INT16 xPos, INT16 yPos) {
  setX(xPos);
  setY(yPos);
}
void CTextDisplay::setText(const char* value) { text = value; }
void CTextDisplay::setParentAnchor(anchorPt anchor) { parentAnchor = anchor; }
void CTextDisplay::setObjAnchor(anchorPt anchor) { objAnchor = anchor; }
void CTextDisplay::setAnchors(anchorPt parent, anchorPt obj) {
  parentAnchor = parent;
  objAnchor = obj;
}
void CTextDisplay::setFont(INT16 value) { font = value; }
INT16 CTextDisplay::getFont() { return font; }
void CTextDisplay::setFontNow(INT16 value) {
  font = value;
  if (textTag != 0) ds::font(textTag, value);
}
void CTextDisplay::setBackground(INT16 colour) { backgroundColor = colour; }
void CTextDisplay::setTextColor(INT16 colour) { textColor = colour; }
void CTextDisplay::setTextColorNow(INT16 colour) {
  textColor = colour;
  if (textTag != 0) ds::pen(textTag, colour);
}
INT16 CTextDisplay::getTextTag() { return textTag; }

// ---- CSarvek3DFrame

void CSarvek3DFrame::drawFrameNodes() {
  destroyObject(frameTag);
  frameTag = 0;
  const INT16 parent = getParentWindow();
  if (x == -1)
    frameTag = createWindow(parent, 0, 0, queryWidth(parent), queryHeight(parent));
  else
    frameTag = createWindow(parent, x, y, w, h);
  if (frameTag == 0) return;
  ds::background(frameTag, backgroundColor);
  setAnchor(frameTag, LEFT_TOP);
  // Windows do not clip their children: the right and bottom bevels lie on column W and row H,
  // just outside the filled W x H area.
  const INT16 r = queryWidth(frameTag);
  const INT16 b = queryHeight(frameTag);
  const DsPoint topLeft[3] = {{0, b}, {0, 0}, {r, 0}};
  const DsPoint bottomRight[3] = {{0, b}, {r, b}, {r, 0}};
  ds::pen(drawLines(frameTag, topLeft, 3), topLeftColor);
  ds::pen(drawLines(frameTag, bottomRight, 3), bottomRightColor);
}

int CSarvek3DFrame::draw() {
  EngineEntry entry("draw");
  if (isParentValid()) drawFrameNodes();
  return frameTag;
}

int CSarvek3DFrame::reDraw() { return draw(); }
int CSarvek3DFrame::open() { return 0; }

int CSarvek3DFrame::close() {
  const int result = destroyObject(frameTag);
  frameTag = 0;
  return result;
}

int CSarvek3DFrame::hide() { return ds::hide(frameTag); }
int CSarvek3DFrame::show() { return tamsel::show(frameTag); }
int CSarvek3DFrame::raise() { return dsRaise(frameTag); }

// ---- CSarvekBoxDisplay

void CSarvekBoxDisplay::setX(INT16 value) { x = value; }
void CSarvekBoxDisplay::setY(INT16 value) { y = value; }
void CSarvekBoxDisplay::setW(INT16 value) { w = value; }
void CSarvekBoxDisplay::setH(INT16 value) { h = value; }
void CSarvekBoxDisplay::setPos(INT16 xPos, INT16 yPos) {
  setX(xPos);
  setY(yPos);
}
void CSarvekBoxDisplay::setBackground(INT16 colour) { backgroundColor = colour; }
void CSarvekBoxDisplay::setFrameColors(INT16 a, INT16 b) {
  bottomRightColor = a;
  topLeftColor = b;
}
