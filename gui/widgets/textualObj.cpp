#include "gui/widgets/textualObj.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr INT16 kDisabledBackground = 16;
constexpr INT16 kBoxMargin = 3;

// Bounded copy; a null text copies as "".
void copyText(char* dest, int size, const char* text) {
  std::snprintf(dest, static_cast<size_t>(size), "%s", text != nullptr ? text : "");
}

// Places the box around the value node and draws it, then raises the value above it. The box
// starts `above` pixels over the value, is 2 margins wider than it (never narrower than
// `width`, which keeps the widest box drawn) and `extraHeight` higher. Its x follows the value's
// anchored side; for a centred value it stays where it was.
void drawBox(CSarvek3DFrame& box, CTextDisplay& value, INT16& width, INT16 above,
             INT16 extraHeight) {
  const INT16 tag = value.getTextTag();
  box.setY(static_cast<INT16>(value.getY() - above));
  width = std::max<INT16>(width, static_cast<INT16>(queryWidth(tag) + 2 * kBoxMargin));
  switch (value.getObjAnchor()) {
    case RIGHT_TOP:
    case RIGHT_BOTTOM: box.setX(static_cast<INT16>(value.getX() - width + kBoxMargin)); break;
    case LEFT_TOP:
    case LEFT_BOTTOM: box.setX(static_cast<INT16>(value.getX() - kBoxMargin)); break;
    default: break;
  }
  box.setW(width);
  box.setH(static_cast<INT16>(queryHeight(tag) + extraHeight));
  box.draw();
  value.raise();
}

}  // namespace

// ---- CTextualObjDisplay

CTextualObjDisplay::CTextualObjDisplay() {
  labelText.setFont(2);
  valueText.setFont(2);
}

const char* CTextualObjDisplay::buildString() { return pObj != nullptr ? pObj->getString() : ""; }
const char* CTextualObjDisplay::buildNameString() { return pObj != nullptr ? pObj->getName() : ""; }
const char* CTextualObjDisplay::buildLabelString() {
  return pObj != nullptr ? pObj->getLabel() : "";
}

void CTextualObjDisplay::setpData(IObj* obj, ISubject* subject) {
  pObj = obj;
  pSubject = subject;
}

void CTextualObjDisplay::setpData(CBaseObj* obj) {
  if (obj == nullptr)
    setpData(static_cast<IObj*>(nullptr), nullptr);
  else
    setpData(static_cast<IObj*>(obj), static_cast<ISubject*>(obj));
}

int CTextualObjDisplay::open() {
  attachTo(pSubject);
  return 0;
}

int CTextualObjDisplay::open(CBaseObj* obj) {
  setpData(obj);
  return open();
}

int CTextualObjDisplay::open(IObj* obj, ISubject* subject) {
  setpData(obj, subject);
  return open();
}

int CTextualObjDisplay::close() {
  detachFrom(pSubject);
  labelText.close();
  return valueText.close();
}

int CTextualObjDisplay::draw() {
  if (const char* label = buildLabelString()) {
    copyText(labelCopy_, kLabelSize, label);
    labelText.setText(labelCopy_);
    labelText.draw();
  }
  copyText(valueCopy_, kValueSize, buildString());
  valueText.setText(valueCopy_);
  return valueText.draw();
}

int CTextualObjDisplay::reDraw() {
  copyText(valueCopy_, kValueSize, buildString());
  valueText.setText(valueCopy_);
  return valueText.reDraw();
}

int CTextualObjDisplay::hide() {
  labelText.hide();
  return valueText.hide();
}

int CTextualObjDisplay::show() {
  labelText.show();
  return valueText.show();
}

int CTextualObjDisplay::raise() {
  labelText.raise();
  return valueText.raise();
}

void CTextualObjDisplay::setpParentWindow(INT16* parent) {
  labelText.setpParentWindow(parent);
  valueText.setpParentWindow(parent);
}

// ---- CTextualObjFormDisplay

CTextualObjFormDisplay::CTextualObjFormDisplay() {
  labelText.setTextColor(1);
  labelText.setBackground(16);
  valueText.setTextColor(1);
  valueText.setBackground(loBackgroundPen);
  fieldFrame.setBackground(8);
  hasFocus = 0;
}

void CTextualObjFormDisplay::setpData(CNoxBaseObj* obj) {
  if (obj == nullptr)
    setpData(nullptr, nullptr, nullptr);
  else
    setpData(obj, static_cast<IObj*>(obj), static_cast<ISubject*>(obj));
}

void CTextualObjFormDisplay::setpData(CNoxBaseObj* nox, IObj* obj, ISubject* subject) {
  pNoxObj = nox;
  pObj = obj;
  pSubject = subject;
}

void CTextualObjFormDisplay::setFieldBackground(INT16 colour) {
  fieldFrame.setBackground(colour);
  valueText.setBackground(colour);
}

int CTextualObjFormDisplay::open() {
  const int result = CTextualObjDisplay::open();
  setFieldBackground(loBackgroundPen);
  hasFocus = 0;
  return result;
}

int CTextualObjFormDisplay::close() {
  CTextualObjDisplay::close();
  return fieldFrame.close();
}

int CTextualObjFormDisplay::hide() {
  CTextualObjDisplay::hide();
  return fieldFrame.hide();
}

int CTextualObjFormDisplay::show() {
  CTextualObjDisplay::show();
  return fieldFrame.show();
}

void CTextualObjFormDisplay::setpParentWindow(INT16* parent) {
  CTextualObjDisplay::setpParentWindow(parent);
  fieldFrame.setpParentWindow(parent);
}

void CTextualObjFormDisplay::setW(INT16 value) { width = value; }
INT16 CTextualObjFormDisplay::getW() { return width; }
void CTextualObjFormDisplay::setHiBackgroundPen(INT16 colour) { hiBackgroundPen = colour; }
void CTextualObjFormDisplay::setLoBackgroundPen(INT16 colour) { loBackgroundPen = colour; }

int CTextualObjFormDisplay::draw() {
  if (pObj != nullptr && !pObj->getEnabled()) setFieldBackground(kDisabledBackground);
  CTextualObjDisplay::draw();
  drawBox(fieldFrame, valueText, width, kBoxMargin, 2);
  return valueText.getTextTag();
}

int CTextualObjFormDisplay::reDraw() {
  INT16 colour = hasFocus == 1 ? hiBackgroundPen : loBackgroundPen;
  if (pObj != nullptr && !pObj->getEnabled()) colour = kDisabledBackground;
  ds::background(valueText.getTextTag(), colour);
  fieldFrame.setBackground(colour);
  const int result = CTextualObjDisplay::reDraw();
  fieldFrame.draw();
  valueText.raise();
  return result;
}

int CTextualObjFormDisplay::onGetFocus() {
  if (pObj == nullptr || !pObj->getEnabled()) return 0;
  hasFocus = 1;
  setFieldBackground(hiBackgroundPen);
  draw();
  valueText.raise();
  return 1;
}

int CTextualObjFormDisplay::onLoseFocus() {
  hasFocus = 0;
  setFieldBackground(loBackgroundPen);
  draw();
  valueText.raise();
  if (pObj != nullptr) pObj->deactivate();
  return 0;
}

int CTextualObjFormDisplay::onSelectKeyPress() {
  if (pObj != nullptr) pObj->activate();
  return 0;
}

// ---- CScrollingTextualObjDisplay

CScrollingTextualObjDisplay::CScrollingTextualObjDisplay() {
  labelText.setFont(2);
  valueText.setFont(2);
}

CScrollingTextualObjDisplay::CScrollingTextualObjDisplay(int firstRow, int rows)
    : CScrollingTextualObjDisplay() {
  startIndex = firstRow;
  lines = rows;
}

void CScrollingTextualObjDisplay::setpData(IArrayObj* array, IObj* indexObj, ISubject* subject) {
  pArrayObj = array;
  pIndexObj = indexObj;
  pSubject = subject;
}

void CScrollingTextualObjDisplay::setStartIndex(int index) {
  if (index >= 0) startIndex = index;
}

void CScrollingTextualObjDisplay::setLines(int count) {
  if (count >= 1 && count <= 25) lines = count;
}

const char* CScrollingTextualObjDisplay::buildNameString() {
  return pArrayObj != nullptr ? pArrayObj->getName() : "";
}

const char* CScrollingTextualObjDisplay::buildLabelString() {
  return pArrayObj != nullptr ? pArrayObj->getLabel() : "";
}

const char* CScrollingTextualObjDisplay::buildString() {
  textBuffer[0] = '\0';
  if (pArrayObj == nullptr || lines <= 0) return textBuffer;
  const long cur = pArrayObj->getCurIndex();
  if (cur >= startIndex + lines) {
    startIndex = static_cast<int>(cur + 1 - lines);
    if (startIndex < 1) startIndex = 1;
  } else if (cur < startIndex) {
    startIndex = static_cast<int>(cur);
  }
  size_t used = 0;
  for (long i = startIndex; i < static_cast<long>(startIndex) + lines; ++i) {
    const char* row = pArrayObj->getString(i);
    if (row == nullptr) row = "";
    const char* end = i == cur ? "" : "\n";
    const size_t rowLength = std::strlen(row), endLength = std::strlen(end);
    // A row that does not fit is left out; a shorter later row may still fit.
    if (used + rowLength + endLength >= static_cast<size_t>(kTextBufferSize)) continue;
    std::memcpy(textBuffer + used, row, rowLength);
    std::memcpy(textBuffer + used + rowLength, end, endLength);
    used += rowLength + endLength;
    textBuffer[used] = '\0';
  }
  return textBuffer;
}

// ---- CScrollingTextualObjFormDisplay

CScrollingTextualObjFormDisplay::CScrollingTextualObjFormDisplay() {
  labelText.setTextColor(1);
  labelText.setBackground(16);
  valueText.setTextColor(1);
  valueText.setBackground(8);
  fieldFrame.setBackground(8);
  hasFocus = 0;
}

CScrollingTextualObjFormDisplay::CScrollingTextualObjFormDisplay(int firstRow, int rows)
    : CScrollingTextualObjFormDisplay() {
  startIndex = firstRow;
  lines = rows;
}

void CScrollingTextualObjFormDisplay::setpData(IArrayObj* array, IObj* indexObj,
                                               ISubject* subject, CNoxInt32Obj* range) {
  CScrollingTextualObjDisplay::setpData(array, indexObj, subject);
  pRangeObj = range;
  if (range != nullptr) {
    setStartIndex(range->getMin());
    setLines(range->getMax());
  }
}

void CScrollingTextualObjFormDisplay::setFieldBackground(INT16 colour) {
  fieldFrame.setBackground(colour);
  valueText.setBackground(colour);
}

int CScrollingTextualObjFormDisplay::open() {
  const int result = CTextualObjDisplay::open();
  setFieldBackground(loBackgroundPen);
  return result;
}

int CScrollingTextualObjFormDisplay::close() {
  CTextualObjDisplay::close();
  return fieldFrame.close();
}

int CScrollingTextualObjFormDisplay::hide() {
  CTextualObjDisplay::hide();
  return fieldFrame.hide();
}

int CScrollingTextualObjFormDisplay::show() {
  CTextualObjDisplay::show();
  return fieldFrame.show();
}

void CScrollingTextualObjFormDisplay::setpParentWindow(INT16* parent) {
  CTextualObjDisplay::setpParentWindow(parent);
  fieldFrame.setpParentWindow(parent);
}

void CScrollingTextualObjFormDisplay::setW(INT16 value) { width = value; }
INT16 CScrollingTextualObjFormDisplay::getW() { return width; }
void CScrollingTextualObjFormDisplay::setHiBackgroundPen(INT16 colour) { hiBackgroundPen = colour; }
void CScrollingTextualObjFormDisplay::setLoBackgroundPen(INT16 colour) { loBackgroundPen = colour; }

int CScrollingTextualObjFormDisplay::draw() {
  if (pIndexObj == nullptr) return 0;
  if (!pIndexObj->getEnabled()) valueText.setBackground(kDisabledBackground);
  CTextualObjDisplay::draw();
  drawBox(fieldFrame, valueText, width, 1, 0);
  return valueText.getTextTag();
}

int CScrollingTextualObjFormDisplay::onGetFocus() {
  if (pIndexObj == nullptr || !pIndexObj->getEnabled()) return 0;
  hasFocus = 1;
  setFieldBackground(hiBackgroundPen);
  draw();
  valueText.raise();
  return 1;
}

int CScrollingTextualObjFormDisplay::onLoseFocus() {
  hasFocus = 0;
  setFieldBackground(loBackgroundPen);
  draw();
  valueText.raise();
  if (pIndexObj != nullptr) pIndexObj->deactivate();
  return 0;
}

int CScrollingTextualObjFormDisplay::onSelectKeyPress() {
  if (pIndexObj != nullptr) pIndexObj->activate();
  return 0;
}
