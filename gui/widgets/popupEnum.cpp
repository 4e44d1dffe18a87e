#include "gui/widgets/popupEnum.h"

#include <algorithm>

#include "gui/graphics/fonts.h"
#include "src/display/sarvek/sarvek.h"

namespace {
INT16 s16(int v) { return static_cast<INT16>(v); }
}  // namespace

// ---- CSarvekPopupEnumObjDialog

CSarvekPopupEnumObjDialog::CSarvekPopupEnumObjDialog(CSarvekPopupEnumObjFormDisplay* parentField)
    : pParentField(parentField) {}

CSarvekPopupEnumObjDialog::~CSarvekPopupEnumObjDialog() {
  if (pCurrentEnumPopup == this) pCurrentEnumPopup = nullptr;
  if (pCurrentFormDisplay == this) pCurrentFormDisplay = nullptr;
  if (pCurrentEventHandler == this) pCurrentEventHandler = nullptr;
}

int CSarvekPopupEnumObjDialog::setpData(CNoxBaseObj* obj, char* (*labels)[9], int count) {
  numChoices = std::clamp(count, 0, kMaxChoices);
  pEnumObj = dynamic_cast<CNoxEnumObj*>(obj);
  for (int i = 0; i < kMaxChoices; ++i) choiceLabels[i] = labels != nullptr ? (*labels)[i] : nullptr;
  selectedValue = pEnumObj != nullptr ? pEnumObj->get() : 0;
  return selectedValue;
}

int CSarvekPopupEnumObjDialog::setpData(CNoxBaseObj* obj, char* (*labels)[9], int count,
                                        int first) {
  const int result = setpData(obj, labels, count);
  firstValue = first;
  return result;
}

void CSarvekPopupEnumObjDialog::setData(short parent, short fontId) {
  parentTag = parent;
  font = fontId;
  cellHeight = queryFontCellHeightDC(fontId);
}

void CSarvekPopupEnumObjDialog::setWidth(int w) { width = w; }
void CSarvekPopupEnumObjDialog::setHeight(int h) { height = h; }

void CSarvekPopupEnumObjDialog::setHeightWidth(int h, int w) {
  setWidth(w);
  setHeight(h);
  setBoxLines();
}

void CSarvekPopupEnumObjDialog::setBoxLines() {
  const INT16 W = s16(width), H = s16(height);
  const DsPoint outerTL[3] = {{W, 0}, {0, 0}, {0, H}};
  const DsPoint innerTL[6] = {{s16(W - 1), 1}, {1, 1},           {1, s16(H - 1)},
                              {2, s16(H - 2)}, {2, 2},           {s16(W - 2), 2}};
  const DsPoint outerBR[3] = {{0, H}, {W, H}, {W, 0}};
  const DsPoint innerBR[6] = {{1, s16(H - 1)},          {s16(W - 1), s16(H - 1)},
                              {s16(W - 1), 1},          {s16(W - 2), 2},
                              {s16(W - 2), s16(H - 2)}, {2, s16(H - 2)}};
  std::copy(outerTL, outerTL + 3, outerTopLeftLine);
  std::copy(innerTL, innerTL + 6, innerTopLeftLine);
  std::copy(outerBR, outerBR + 3, outerBottomRightLine);
  std::copy(innerBR, innerBR + 6, innerBottomRightLine);
}

int CSarvekPopupEnumObjDialog::StrWidth(const char* s) {
  int w = 0;
  for (; s != nullptr && *s != '\0'; ++s)
    w += queryCharCellWidthDC(static_cast<unsigned char>(*s), font);
  return w;
}

void CSarvekPopupEnumObjDialog::setAutoWidth() {
  if (pEnumObj != nullptr) width = std::max(width, StrWidth(pEnumObj->getName()));
  for (int i = 0; i < numChoices; ++i) width = std::max(width, StrWidth(choiceLabels[i]));
}

void CSarvekPopupEnumObjDialog::setAutoHeight() { height = (cellHeight + 2) * (numChoices + 1) + 2; }

void CSarvekPopupEnumObjDialog::setAutoHeightWidth() {
  setAutoWidth();
  setAutoHeight();
  setBoxLines();
}

void CSarvekPopupEnumObjDialog::evaluateValue(bool evaluate) {
  if (pEnumObj != nullptr) pEnumObj->evaluateValue(evaluate);
}

int CSarvekPopupEnumObjDialog::draw() {
  if (dialogTag != 0) sarvek_destroyObject(dialogTag);
  dialogTag = sarvek_createWindow(parentTag, 90, 50, s16(width), s16(height));
  if (dialogTag == 0) return 0;
  sarvek_setAnchor(dialogTag, LEFT_TOP);
  sarvek_background(dialogTag, 8);

  innerTopLeftTag = sarvek_drawLines(dialogTag, innerTopLeftLine, 6);
  innerBottomRightTag = sarvek_drawLines(dialogTag, innerBottomRightLine, 6);
  outerTopLeftTag = sarvek_drawLines(dialogTag, outerTopLeftLine, 3);
  outerBottomRightTag = sarvek_drawLines(dialogTag, outerBottomRightLine, 3);
  sarvek_pen(innerTopLeftTag, 21);
  sarvek_pen(innerBottomRightTag, 21);
  sarvek_pen(outerTopLeftTag, 8);
  sarvek_pen(outerBottomRightTag, 10);

  const INT16 titleBar = sarvek_createWindow(dialogTag, 2, 3, s16(width - 2), s16(cellHeight));
  sarvek_background(titleBar, 21);
  titleTag = sarvek_drawTextFont(dialogTag, 0, 3, title != nullptr ? title : "", CENTER_TOP,
                                 CENTER_TOP, font);
  sarvek_pen(titleTag, 1);
  sarvek_background(titleTag, 21);

  int y = 2;
  for (int i = numChoices - 1; i >= 0; --i) {
    const INT16 text =
        sarvek_drawTextFont(dialogTag, 1, s16(y), choiceLabels[i] != nullptr ? choiceLabels[i] : "",
                            CENTER_BOTTOM, CENTER_BOTTOM, font);
    if (selectedValue - firstValue == i) {
      const INT16 highlight = sarvek_createWindow(dialogTag, 3, s16(height - y - cellHeight - 2),
                                                  s16(width - 5), s16(cellHeight));
      sarvek_background(highlight, 5);
      sarvek_pen(text, 1);
      sarvek_background(text, 5);
      sarvek_raise(text);
      const INT16 w6 = s16(width - 6), h1 = s16(cellHeight + 1);
      const DsPoint outline[5] = {{0, 0}, {w6, 0}, {w6, h1}, {0, h1}, {0, 0}};
      sarvek_pen(sarvek_drawLines(highlight, outline, 5), 16);
    }
    y += cellHeight + 2;
  }
  return dialogTag;
}

int CSarvekPopupEnumObjDialog::onGetFocus() {
  hasFocus = 1;
  if (pEnumObj != nullptr) {
    title = pEnumObj->getName();
    selectedValue = pEnumObj->get();
  }
  pCurrentEnumPopup = this;
  return draw();
}

int CSarvekPopupEnumObjDialog::onLoseFocus() {
  hasFocus = 0;
  pCurrentEnumPopup = nullptr;
  if (dialogTag != 0) sarvek_destroyObject(dialogTag);
  dialogTag = 0;
  return 0;
}

int CSarvekPopupEnumObjDialog::onNavRightKeyPress() { return 0; }
int CSarvekPopupEnumObjDialog::onNavLeftKeyPress() { return 0; }

int CSarvekPopupEnumObjDialog::onNavUpKeyPress() {
  selectedValue = selectedValue == firstValue ? firstValue + numChoices - 1 : selectedValue - 1;
  return draw();
}

int CSarvekPopupEnumObjDialog::onNavDownKeyPress() {
  selectedValue = selectedValue == firstValue + numChoices - 1 ? firstValue : selectedValue + 1;
  return draw();
}

int CSarvekPopupEnumObjDialog::onNavHomeKeyPress() {
  return pParentField != nullptr ? pParentField->setFocus() : 0;
}

int CSarvekPopupEnumObjDialog::onSelectKeyPress() {
  if (pEnumObj != nullptr) pEnumObj->set(selectedValue);
  return pParentField != nullptr ? pParentField->setFocus() : 0;
}

CSarvekPopupEnumObjFormDisplay* CSarvekPopupEnumObjDialog::Parent() { return pParentField; }

// ---- CSarvekPopupEnumObjFormDisplay

CSarvekPopupEnumObjFormDisplay::CSarvekPopupEnumObjFormDisplay()
    : pDialog(new CSarvekPopupEnumObjDialog(this)) {}

CSarvekPopupEnumObjFormDisplay::~CSarvekPopupEnumObjFormDisplay() { delete pDialog; }

void CSarvekPopupEnumObjFormDisplay::setpData(CNoxBaseObj* obj, char* (*labels)[9], int count) {
  CTextualObjFormDisplay::setpData(obj);
  numChoices = count;
  pEnumObj = dynamic_cast<CNoxEnumObj*>(obj);
  pDialog->setpData(obj, labels, count);
}

void CSarvekPopupEnumObjFormDisplay::setpData(CNoxBaseObj* obj, char* (*labels)[9], int count,
                                              int first) {
  CTextualObjFormDisplay::setpData(obj);
  numChoices = count;
  pEnumObj = dynamic_cast<CNoxEnumObj*>(obj);
  pDialog->setpData(obj, labels, count, first);
}

void CSarvekPopupEnumObjFormDisplay::setDialogData(short parent, short fontId) {
  pDialog->setData(parent, fontId);
}

void CSarvekPopupEnumObjFormDisplay::setHeightWidth(int h, int w) { pDialog->setHeightWidth(h, w); }
void CSarvekPopupEnumObjFormDisplay::setAutoHeightWidth() { pDialog->setAutoHeightWidth(); }
void CSarvekPopupEnumObjFormDisplay::evaluateValue(bool evaluate) {
  pDialog->evaluateValue(evaluate);
}

int CSarvekPopupEnumObjFormDisplay::onSelectKeyPress() { return pDialog->setFocus(); }
