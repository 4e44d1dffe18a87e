#include "gui/widgets/traceDisplay.h"

#include <cstddef>

#include "gui/widgets/tamsel_ds.h"
#include "src/display/sarvek/dsGraph.h"

namespace {

// The point buffers hold x, y pairs of shorts, handed to the polyline node as they are.
static_assert(sizeof(DsPoint) == 2 * sizeof(short) && offsetof(DsPoint, y) == sizeof(short));

ISubject* subjectOf(CBaseAxis* axis) { return axis; }

short placed(short offset, int pad) { return static_cast<short>(offset + pad); }

}  // namespace

// ---- CAxisPlotDisplay

void CAxisPlotDisplay::setWindowPad(int left, int right, int top, int bottom) {
  padLeft = left;
  padRight = right;
  padTop = top;
  padBottom = bottom;
}

int CAxisPlotDisplay::hide() { return nodeTag != 0 ? ds::hide(nodeTag) : 0; }
int CAxisPlotDisplay::show() { return nodeTag != 0 ? tamsel::show(nodeTag) : 0; }
int CAxisPlotDisplay::raise() { return nodeTag != 0 ? dsRaise(nodeTag) : 0; }

void CAxisPlotDisplay::attachAxes() {
  if (xAxis != nullptr) attachTo(subjectOf(xAxis));
  if (yAxis != nullptr) attachTo(subjectOf(yAxis));
}

void CAxisPlotDisplay::detachAxes() {
  if (xAxis != nullptr) detachFrom(subjectOf(xAxis));
  if (yAxis != nullptr) detachFrom(subjectOf(yAxis));
}

void CAxisPlotDisplay::remakePolyline(int n) {
  destroyObject(nodeTag);
  nodeTag = 0;
  if (n < 1) return;
  nodeTag = drawLines(getParentWindow(), reinterpret_cast<const DsPoint*>(points.getpData()),
                      static_cast<INT16>(n));
  ds::pen(nodeTag, penColor);
}

int CAxisPlotDisplay::closePlot() {
  detachAxes();
  const int result = destroyObject(nodeTag);
  nodeTag = 0;
  return result;
}

// ---- CTraceDisplay

void CTraceDisplay::setpData(CBaseTraceData<double>* trace, CBaseAxis* x, CBaseAxis* y) {
  traceData = trace;
  xAxis = x;
  yAxis = y;
}

int CTraceDisplay::open(CBaseTraceData<double>* trace, CBaseAxis* x, CBaseAxis* y) {
  setpData(trace, x, y);
  return open();
}

int CTraceDisplay::open() {
  attachTo(traceData);
  attachAxes();
  return 0;
}

int CTraceDisplay::close() {
  detachFrom(traceData);
  return closePlot();
}

int CTraceDisplay::draw() {
  if (traceData == nullptr || !axesSet() || !isParentValid()) return nodeTag;
  const int n = traceData->getSize();
  points.setSize(2 * n);
  short* p = points.getpData();
  for (int i = 0; i < n; ++i) {
    p[2 * i] = placed(xAxis->convert(traceData->getX(i)), padLeft);
    p[2 * i + 1] = placed(yAxis->convert(traceData->getY(i)), padTop);
  }
  remakePolyline(n);
  return nodeTag;
}

int CTraceDisplay::reDraw() { return draw(); }

void CTraceDisplay::setPen(short colour) { penColor = colour; }

// ---- CMarkerDisplay

template <typename T>
void CMarkerDisplay<T>::setpData(CMarkerBaseObj<T>* marker, CBaseAxis* x, CBaseAxis* y) {
  markerData = marker;
  this->xAxis = x;
  this->yAxis = y;
}

template <typename T>
int CMarkerDisplay<T>::open(CMarkerBaseObj<T>* marker, CBaseAxis* x, CBaseAxis* y) {
  setpData(marker, x, y);
  return open();
}

template <typename T>
int CMarkerDisplay<T>::open() {
  if (markerData != nullptr) {
    markerData->open();
    this->attachTo(markerData);
  }
  this->attachAxes();
  return 0;
}

template <typename T>
int CMarkerDisplay<T>::close() {
  if (markerData != nullptr) {
    markerData->close();
    this->detachFrom(markerData);
  }
  return this->closePlot();
}

template <typename T>
int CMarkerDisplay<T>::draw() {
  if (!this->isParentValid() || markerData == nullptr || !this->axesSet()) return this->nodeTag;
  this->points.setSize(10);
  const short x = placed(this->xAxis->convert(markerData->getX()), this->padLeft);
  const short y =
      placed(this->yAxis->convert(static_cast<double>(markerData->getY())), this->padTop);
  const short diamond[10] = {x,     y,     static_cast<short>(x - 3), static_cast<short>(y - 3),
                             x,     static_cast<short>(y - 6),       static_cast<short>(x + 3),
                             static_cast<short>(y - 3),              x, y};
  short* p = this->points.getpData();
  for (int i = 0; i < 10; ++i) p[i] = diamond[i];
  this->remakePolyline(5);
  return this->nodeTag;
}

template <typename T>
int CMarkerDisplay<T>::reDraw() {
  return draw();
}

template class CMarkerDisplay<int32_t>;
template class CMarkerDisplay<int64_t>;
template class CMarkerDisplay<float>;
template class CMarkerDisplay<double>;
