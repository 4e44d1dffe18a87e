#include "gui/widgets/checkBox.h"

#include <cstdio>

#include "gui/widgets/tamsel_ds.h"
#include "src/display/sarvek/display_internal.h"
#include "src/display/sarvek/dsGraph.h"

using ds_internal::EngineEntry;

namespace {

constexpr INT16 kDisabledBackground = 16;

// Seven vertical strokes of 3 pixels at x = 3 to 9, from y = 5, 6, 7, 6, 5, 4 and 3. Flag 1
// lifts the pen, flag 2 makes the step relative.
const DsVector kTick[15] = {
    {3, 5, 3}, {0, 3, 2}, {1, -2, 3}, {0, 3, 2}, {1, -2, 3}, {0, 3, 2}, {1, -4, 3}, {0, 3, 2},
    {1, -4, 3}, {0, 3, 2}, {1, -4, 3}, {0, 3, 2}, {1, -4, 3}, {0, 3, 2}, {1, -4, 3},
};

const DsPoint kDiscFill[16] = {{5, 2}, {6, 2}, {8, 3}, {3, 3}, {3, 4}, {8, 4}, {9, 5}, {2, 5},
                               {2, 6}, {9, 6}, {8, 7}, {3, 7}, {3, 8}, {8, 8}, {6, 9}, {5, 9}};
const DsPoint kDiscRing[24] = {{1, 6}, {1, 5}, {2, 4},  {2, 3},  {3, 2}, {4, 2}, {5, 1}, {6, 1},
                               {7, 2}, {8, 2}, {9, 3},  {9, 4},  {10, 5}, {10, 6}, {9, 7}, {9, 8},
                               {8, 9}, {7, 9}, {6, 10}, {5, 10}, {4, 9}, {3, 9}, {2, 8}, {2, 7}};
const DsPoint kDiscDot[8] = {{5, 4}, {6, 4}, {4, 5}, {7, 5}, {7, 6}, {4, 6}, {5, 7}, {6, 7}};

// A line node through the points moved by (dx, dy), in the pen; its tag.
template <int N>
INT16 drawShape(INT16 parent, const DsPoint (&points)[N], INT16 dx, INT16 dy, INT16 pen) {
  DsPoint moved[N];
  for (int i = 0; i < N; ++i)
    moved[i] = {static_cast<INT16>(points[i].x + dx), static_cast<INT16>(points[i].y + dy)};
  const INT16 tag = drawLines(parent, moved, N);
  ds::pen(tag, pen);
  return tag;
}

}  // namespace

// ---- CSarvekCheckBoxDisplay

CSarvekCheckBoxDisplay::CSarvekCheckBoxDisplay() {
  w = 12;
  h = 12;
}

int CSarvekCheckBoxDisplay::draw() {
  EngineEntry entry("draw");
  if (!isParentValid()) return frameTag;
  drawFrameNodes();
  if (state != 0) ds::pen(drawVectors(frameTag, kTick, 15), tickColor);
  return frameTag;
}

void CSarvekCheckBoxDisplay::setState(bool on) {
  state = on ? 1 : 0;
  draw();
}

void CSarvekCheckBoxDisplay::setColour(INT16 colour) { tickColor = colour; }

// ---- CSarvekRadioButtonDisplay

int CSarvekRadioButtonDisplay::draw() {
  const INT16 parent = getParentWindow();
  destroyObject(fillTag);
  fillTag = drawShape(parent, kDiscFill, x, y, backgroundColor);
  destroyObject(ringTag);
  ringTag = drawShape(parent, kDiscRing, x, y, 1);
  destroyObject(dotTag);
  dotTag = 0;
  if (state != 0) dotTag = drawShape(parent, kDiscDot, x, y, 1);
  return dotTag;
}

int CSarvekRadioButtonDisplay::reDraw() { return draw(); }
int CSarvekRadioButtonDisplay::open() { return 0; }

int CSarvekRadioButtonDisplay::close() {
  for (INT16* tag : {&fillTag, &ringTag, &dotTag}) {
    destroyObject(*tag);
    *tag = 0;
  }
  return 0;
}

int CSarvekRadioButtonDisplay::hide() {
  for (INT16 tag : {fillTag, ringTag, dotTag}) ds::hide(tag);
  return 0;
}

int CSarvekRadioButtonDisplay::show() {
  for (INT16 tag : {fillTag, ringTag, dotTag}) tamsel::show(tag);
  return 0;
}

int CSarvekRadioButtonDisplay::raise() {
  for (INT16 tag : {fillTag, ringTag, dotTag}) dsRaise(tag);
  return 0;
}

void CSarvekRadioButtonDisplay::setState(bool on) {
  state = on ? 1 : 0;
  draw();
}

// ---- CBoxFormItem

template <class Box>
CBoxFormItem<Box>::CBoxFormItem(bool labelFromObject) : labelFromObject_(labelFromObject) {
  labelText.setTextColor(1);
  box.setBackground(loBackgroundPen);
}

template <class Box>
void CBoxFormItem<Box>::bind(CBaseObj* obj) {
  pObj = obj;
  attachTo(obj);
}

template <class Box>
int CBoxFormItem<Box>::draw() {
  if (disabled()) box.setBackground(kDisabledBackground);
  labelText.setBackground(labelBackground);
  if (labelFromObject_) {
    const char* label = pObj != nullptr ? static_cast<IObj*>(pObj)->getLabel() : nullptr;
    if (label != nullptr) {
      std::snprintf(labelCopy_, sizeof labelCopy_, "%s", label);
      labelText.setText(labelCopy_);
      labelText.draw();
    }
  } else if (labelText.getText() != nullptr) {
    labelText.draw();
  }
  box.setState(shownState());
  return 0;
}

template <class Box>
int CBoxFormItem<Box>::reDraw() {
  INT16 colour = hasFocus == 1 ? hiBackgroundPen : loBackgroundPen;
  if (disabled()) colour = kDisabledBackground;
  box.setBackground(colour);
  box.setState(shownState());
  return 0;
}

template <class Box>
int CBoxFormItem<Box>::open() {
  attachTo(pObj);
  hasFocus = 0;
  box.setBackground(loBackgroundPen);
  if (labelFromObject_) labelText.setTextColor(1);
  return 0;
}

template <class Box>
int CBoxFormItem<Box>::close() {
  detachFrom(pObj);
  labelText.close();
  return box.close();
}

template <class Box>
int CBoxFormItem<Box>::hide() {
  labelText.hide();
  return box.hide();
}

template <class Box>
int CBoxFormItem<Box>::show() {
  labelText.show();
  return box.show();
}

template <class Box>
int CBoxFormItem<Box>::raise() {
  labelText.raise();
  return box.raise();
}

template <class Box>
void CBoxFormItem<Box>::setpParentWindow(INT16* parent) {
  CSarvekBaseDisplay::setpParentWindow(parent);
  labelText.setpParentWindow(parent);
  box.setpParentWindow(parent);
}

template <class Box>
int CBoxFormItem<Box>::onGetFocus() {
  if (disabled()) return 0;
  hasFocus = 1;
  box.setBackground(hiBackgroundPen);
  draw();
  if (pObj != nullptr) static_cast<IObj*>(pObj)->activate();
  return 1;
}

template <class Box>
int CBoxFormItem<Box>::onLoseFocus() {
  hasFocus = 0;
  box.setBackground(loBackgroundPen);
  draw();
  if (pObj != nullptr) static_cast<IObj*>(pObj)->deactivate();
  return 0;
}

template class CBoxFormItem<CSarvekCheckBoxDisplay>;
template class CBoxFormItem<CSarvekRadioButtonDisplay>;

// ---- CCheckBoxFormDisplay

CCheckBoxFormDisplay::CCheckBoxFormDisplay() : CBoxFormItem(true) {}

void CCheckBoxFormDisplay::setpData(CBaseObj* obj, IScalar<bool>* value) {
  pValue = value;
  bind(obj);
}

int CCheckBoxFormDisplay::open(CBaseObj* obj, IScalar<bool>* value) {
  setpData(obj, value);
  return open();
}

bool CCheckBoxFormDisplay::shownState() { return pValue != nullptr && pValue->get(); }

int CCheckBoxFormDisplay::onSelectKeyPress() {
  if (pValue != nullptr) pValue->set(!pValue->get());
  return 0;
}

// ---- CRadioButtonFormDisplay

CRadioButtonFormDisplay::CRadioButtonFormDisplay() : CBoxFormItem(false) {}

void CRadioButtonFormDisplay::setpData(CBaseObj* obj, IScalar<int32_t>* value,
                                       int32_t buttonValue_) {
  pValue = value;
  buttonValue = buttonValue_;
  bind(obj);
}

int CRadioButtonFormDisplay::open(CBaseObj* obj, IScalar<int32_t>* value, int32_t buttonValue_) {
  setpData(obj, value, buttonValue_);
  return open();
}

bool CRadioButtonFormDisplay::shownState() {
  return pValue != nullptr && pValue->get() == buttonValue;
}

int CRadioButtonFormDisplay::onSelectKeyPress() {
  if (pValue != nullptr) pValue->set(buttonValue);
  return 0;
}

// ---- CScrollingCheckBoxFormDisplay

CScrollingCheckBoxFormDisplay::CScrollingCheckBoxFormDisplay() : CBoxFormItem(true) {}

void CScrollingCheckBoxFormDisplay::setpData(CBaseObj* obj, IArray<bool>* array,
                                             CNoxInt32Obj* indexObj) {
  pArray = array;
  pIndexObj = indexObj;
  bind(obj);
}

int CScrollingCheckBoxFormDisplay::open(CBaseObj* obj, IArray<bool>* array,
                                        CNoxInt32Obj* indexObj) {
  setpData(obj, array, indexObj);
  return open();
}

int32_t CScrollingCheckBoxFormDisplay::IndexValue() {
  return pIndexObj != nullptr ? pIndexObj->get() : 0;
}

bool CScrollingCheckBoxFormDisplay::shownState() {
  return pArray != nullptr && pArray->get(IndexValue());
}

int CScrollingCheckBoxFormDisplay::onSelectKeyPress() {
  if (pArray != nullptr) {
    const int32_t index = IndexValue();
    pArray->set(index, !pArray->get(index));
  }
  return 0;
}
