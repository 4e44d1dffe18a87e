#include "gui/widgets/graphAxis.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "gui/widgets/tamsel_ds.h"
#include "src/display/sarvek/dsGraph.h"

char axisAnnotationBuffer[CRefScaleLinearXAxis::kAnnotationSize] = {};

namespace {

INT16 polyline(INT16 parent, const DsPoint* points, INT16 n, INT16 colour) {
  const INT16 tag = drawLines(parent, points, n);
  ds::pen(tag, colour);
  return tag;
}

INT16 s16(int v) { return static_cast<INT16>(v); }

}  // namespace

// ---- CBaseAxis

void CBaseAxis::setWindowPad(int left, int right, int top, int bottom) {
  padLeft = left;
  padRight = right;
  padTop = top;
  padBottom = bottom;
}

void CBaseAxis::setAxisColor(short colour) { axisColor = colour; }

// ---- CRefScaleLinearAxis

void CRefScaleLinearAxis::setpData(IScalar<double>* ref, CBaseObj* refSubj,
                                   IScalar<double>* scale, CBaseObj* scaleSubj,
                                   IScalar<int>* pos, CBaseObj* positionSubj) {
  refValue = ref;
  refSubject = refSubj;
  scaleValue = scale;
  scaleSubject = scaleSubj;
  refPosition = pos;
  refPositionSubject = positionSubj;
}

int CRefScaleLinearAxis::open(IScalar<double>* ref, CBaseObj* refSubj, IScalar<double>* scale,
                              CBaseObj* scaleSubj, IScalar<int>* pos, CBaseObj* positionSubj) {
  setpData(ref, refSubj, scale, scaleSubj, pos, positionSubj);
  return open();
}

int CRefScaleLinearAxis::open() {
  attachTo(refSubject);
  attachTo(scaleSubject);
  attachTo(refPositionSubject);
  openAnnotation();
  return 0;
}

void CRefScaleLinearAxis::destroyGrid() {
  for (INT16& t : gridLineTags) {
    destroyObject(t);
    t = 0;
  }
}

int CRefScaleLinearAxis::close() {
  destroyGrid();
  for (INT16& t : refMarkTags) {
    destroyObject(t);
    t = 0;
  }
  detachFrom(refSubject);
  detachFrom(scaleSubject);
  detachFrom(refPositionSubject);
  return 0;
}

int CRefScaleLinearAxis::hide() {
  int result = 0;
  for (INT16 t : gridLineTags) result = ds::hide(t);
  return result;
}

int CRefScaleLinearAxis::show() {
  int result = 0;
  for (INT16 t : gridLineTags) result = tamsel::show(t);
  return result;
}

int CRefScaleLinearAxis::raise() { return 0; }

int CRefScaleLinearAxis::position() { return refPosition != nullptr ? refPosition->get() : 0; }

double CRefScaleLinearAxis::getMin() {
  const double r = refValue != nullptr ? refValue->get() : 0;
  const double s = scaleValue != nullptr ? scaleValue->get() : 0;
  switch (position()) {
    case 1: return r - 10 * s;
    case 2: return r - 5 * s;
    case 3: return r;
    default: return 0;
  }
}

double CRefScaleLinearAxis::getMax() {
  const double r = refValue != nullptr ? refValue->get() : 0;
  const double s = scaleValue != nullptr ? scaleValue->get() : 0;
  switch (position()) {
    case 1: return r;
    case 2: return r + 5 * s;
    case 3: return r + 10 * s;
    default: return 0;
  }
}

int CRefScaleLinearAxis::plotWidth() { return queryWidth(getParentWindow()) - padLeft - padRight; }

int CRefScaleLinearAxis::plotHeight() {
  return queryHeight(getParentWindow()) - padTop - padBottom;
}

short CRefScaleLinearAxis::convertOver(double v, int extent, bool fromMax) {
  if (!isParentValid()) return 0;
  const double lo = getMin(), hi = getMax();
  if (lo == hi) return 0;
  const double fraction = (v - lo) / (hi - lo);
  double p = (fromMax ? 1 - fraction : fraction) * extent;
  if (p < 0) p = 0;
  if (p > extent) p = extent;
  return static_cast<short>(p);
}

void CRefScaleLinearAxis::drawGrid(bool horizontal) {
  destroyGrid();
  const INT16 parent = getParentWindow();
  const int extent = horizontal ? plotHeight() : plotWidth();
  const int pad = horizontal ? padTop : padLeft;
  const int right = queryWidth(parent) - padRight, bottom = queryHeight(parent) - padBottom;
  for (int i = 0; i < kGridLines; ++i) {
    const INT16 at = s16(static_cast<int>((i / 10.0) * extent + pad));
    const DsPoint across[2] = {{s16(padLeft), at}, {s16(right), at}};
    const DsPoint down[2] = {{at, s16(padTop)}, {at, s16(bottom)}};
    gridLineTags[i] = polyline(parent, horizontal ? across : down, 2, axisColor);
  }
}

// ---- CRefScaleLinearYAxis

short CRefScaleLinearYAxis::convert(double v) {
  return convertOver(v, plotHeight(), true);
}

int CRefScaleLinearYAxis::draw() {
  if (!isParentValid()) return 0;
  drawGrid(true);
  drawAnnotation();
  return reDraw();
}

int CRefScaleLinearYAxis::reDraw() {
  reDrawAnnotation();
  if (isParentValid()) {
    const INT16 parent = getParentWindow();
    const int plotH = plotHeight(), plotW = plotWidth();
    const int y = padTop + ((position() - 1) * plotH) / 2;
    const int sides[2] = {padLeft, padLeft + plotW};
    const int outward[2] = {-4, 4};
    for (int k = 0; k < 2; ++k) {
      destroyObject(refMarkTags[k]);
      const DsPoint mark[3] = {{s16(sides[k] + outward[k]), s16(y - 4)},
                               {s16(sides[k]), s16(y)},
                               {s16(sides[k] + outward[k]), s16(y + 4)}};
      refMarkTags[k] = polyline(parent, mark, 3, 5);
    }
  }
  notify();
  return 0;
}

int CRefScaleLinearYAxis::open() { return CRefScaleLinearAxis::open(); }

void CRefScaleLinearYAxis::openAnnotation() {
  struct Place {
    CTextDisplay& text;
    INT16 x;
  } places[] = {{refAnnotation.labelText, 3},
                {refAnnotation.valueText, 30},
                {scaleAnnotation.labelText, 158},
                {scaleAnnotation.valueText, 225}};
  refAnnotation.setpParentWindow(getpParentWindow());
  scaleAnnotation.setpParentWindow(getpParentWindow());
  refAnnotation.setpData(refSubject);
  scaleAnnotation.setpData(scaleSubject);
  for (Place& p : places) {
    p.text.setAnchors(LEFT_TOP, LEFT_TOP);
    p.text.setPos(p.x, 22);
    p.text.setFont(14);
  }
}

void CRefScaleLinearYAxis::drawAnnotation() {
  refAnnotation.draw();
  scaleAnnotation.draw();
}

void CRefScaleLinearYAxis::reDrawAnnotation() {
  refAnnotation.reDraw();
  scaleAnnotation.reDraw();
}

// ---- CRefScaleLinearXAxis

short CRefScaleLinearXAxis::convert(double v) {
  return convertOver(v, plotWidth(), false);
}

int CRefScaleLinearXAxis::draw() {
  if (!isParentValid()) return 0;
  drawGrid(false);
  drawAnnotation();
  return reDraw();
}

int CRefScaleLinearXAxis::reDraw() {
  reDrawAnnotation();
  notify();
  return 0;
}

int CRefScaleLinearXAxis::open() { return CRefScaleLinearAxis::open(); }

void CRefScaleLinearXAxis::openAnnotation() {
  annotationText.setpParentWindow(getpParentWindow());
  annotationText.setAnchors(LEFT_BOTTOM, LEFT_TOP);
  annotationText.setPos(s16(padLeft), s16(padBottom - 3));
  annotationText.setFont(12);
}

void CRefScaleLinearXAxis::drawAnnotation() {
  annotationText.setText(" ");
  annotationText.draw();
}

void CRefScaleLinearXAxis::reDrawAnnotation() {
  // The reference text is copied first: value objects of one type format into one shared
  // buffer, so the scale's text would otherwise overwrite it.
  std::string text = refSubject != nullptr ? refSubject->getString() : "";
  text += " (";
  text += scaleSubject != nullptr ? scaleSubject->getString() : "";
  text += ")";
  std::snprintf(axisAnnotationBuffer, sizeof axisAnnotationBuffer, "%s", text.c_str());
  annotationText.setText(axisAnnotationBuffer);
  annotationText.reDraw();
}
