#include "src/display/traceForms/PowerMarker.h"

#include <cstddef>

#include "framework/logging.h"
#include "gui/widgets/tamsel_ds.h"
#include "src/display/sarvek/dsGraph.h"

namespace {

// The point buffer holds x, y pairs of shorts, handed to the polyline node as they are.
static_assert(sizeof(DsPoint) == 2 * sizeof(short) && offsetof(DsPoint, y) == sizeof(short));

constexpr int kDebugLevel = 3;
constexpr int kLinePoints = 4;

ISubject* subjectOf(CBaseAxis* axis) { return axis; }

}  // namespace

// ---- CPowerMarkerObj<T>

template <typename T>
void CPowerMarkerObj<T>::setpData(TwoDArray<double>* trace, ISubject* traceSubject, IScalar<T>* y,
                                  ISubject* ySubject) {
  pTrace = trace;
  pTraceSubject = traceSubject;
  pY = y;
  pYSubject = ySubject;
}

template <typename T>
void CPowerMarkerObj<T>::open() {
  attachTo(pTraceSubject);
  attachTo(pYSubject);
}

template <typename T>
void CPowerMarkerObj<T>::open(TwoDArray<double>* trace, ISubject* traceSubject, IScalar<T>* y,
                              ISubject* ySubject) {
  setpData(trace, traceSubject, y, ySubject);
  open();
}

template <typename T>
void CPowerMarkerObj<T>::close() {
  detachFrom(pTraceSubject);
  detachFrom(pYSubject);
}

template <typename T>
void CPowerMarkerObj<T>::update(ISubject*) {
  notify();
}

template <typename T>
bool CPowerMarkerObj<T>::indices(long* row, long* column) {
  if (pTrace == nullptr) return false;
  IScalar<int32_t>* r = pTrace->rowIndex();
  IScalar<int32_t>* c = pTrace->columnIndex();
  if (r == nullptr || c == nullptr) return false;
  *row = r->get();
  *column = c->get();
  return true;
}

template <typename T>
void CPowerMarkerObj<T>::trace(const char* what, long row, long column) {
  if (GetC1PrintfLogThresholdLevel() < kDebugLevel || pTrace == nullptr) return;
  corvid1_printf(kDebugLevel, "CPowerMarkerObj::%s row %ld column %ld: %g %g / %g %g\n", what, row, column,
                 pTrace->get(1, 0), pTrace->get(1, 1), pTrace->get(2, 0), pTrace->get(2, 1));
}

template <typename T>
void CPowerMarkerObj<T>::setX(double x) {
  long row = 0, column = 0;
  if (!indices(&row, &column)) return;
  pTrace->set(row, column, x);
  trace("setX", row, column);
}

template <typename T>
double CPowerMarkerObj<T>::getX() {
  long row = 0, column = 0;
  if (!indices(&row, &column)) return IMarker<T>::getX();
  trace("getX", row, column);
  return pTrace->get(row, column);
}

template <typename T>
void CPowerMarkerObj<T>::setY(T y) {
  if (pY != nullptr) pY->set(y);
}

template <typename T>
T CPowerMarkerObj<T>::getY() {
  return pY != nullptr ? pY->get() : IMarker<T>::getY();
}

// ---- CPowerMarkerDisplay<T>

template <typename T>
void CPowerMarkerDisplay<T>::setWindowPad(int left, int right, int top, int bottom) {
  padLeft = left;
  padRight = right;
  padTop = top;
  padBottom = bottom;
}

template <typename T>
void CPowerMarkerDisplay<T>::setpData(CPowerMarkerTraceObj<T>* marker, CBaseAxis* axis) {
  pMarker = marker;
  pAxis = axis;
}

template <typename T>
int CPowerMarkerDisplay<T>::open(CPowerMarkerTraceObj<T>* marker, CBaseAxis* axis) {
  setpData(marker, axis);
  return open();
}

template <typename T>
int CPowerMarkerDisplay<T>::open(int n) {
  markerNumber = n;
  if (n == 1) label.setText("1");
  if (n == 2) label.setText("2");
  label.setAnchors(LEFT_TOP, LEFT_TOP);
  label.setFont(2);
  label.setTextColor(1);
  label.setBackground(3);
  return 0;
}

template <typename T>
int CPowerMarkerDisplay<T>::open() {
  if (pMarker != nullptr) {
    pMarker->open();
    this->attachTo(pMarker);
  }
  if (pAxis != nullptr) this->attachTo(subjectOf(pAxis));
  label.setpParentWindow(this->getpParentWindow());
  return 0;
}

template <typename T>
int CPowerMarkerDisplay<T>::close() {
  if (pMarker != nullptr) {
    pMarker->close();
    this->detachFrom(pMarker);
  }
  if (pAxis != nullptr) this->detachFrom(subjectOf(pAxis));
  const int result = destroyObject(lineTag);
  lineTag = 0;
  return result;
}

template <typename T>
int CPowerMarkerDisplay<T>::draw() {
  // Without an axis there is no column to put the line in.
  if (!this->isParentValid() || pMarker == nullptr || pAxis == nullptr) return lineTag;
  const INT16 parent = this->getParentWindow();
  const short bottom = static_cast<short>(queryHeight(parent) - padBottom);
  const short x = static_cast<short>(pAxis->convert(pMarker->getX()) + padLeft);
  const short top = static_cast<short>(padTop);
  const short line[2 * kLinePoints] = {x, top, x, bottom, x, bottom, static_cast<short>(x + 1), bottom};
  points.setSize(2 * kLinePoints);
  short* p = points.getpData();
  for (int i = 0; i < 2 * kLinePoints; ++i) p[i] = line[i];
  destroyObject(lineTag);
  lineTag = drawLines(parent, reinterpret_cast<const DsPoint*>(p), kLinePoints);
  ds::pen(lineTag, penColour);
  label.setPos(x, bottom);
  label.draw();
  return lineTag;
}

template <typename T>
int CPowerMarkerDisplay<T>::reDraw() {
  return draw();
}

template <typename T>
int CPowerMarkerDisplay<T>::hide() {
  return lineTag != 0 ? ds::hide(lineTag) : 0;
}

template <typename T>
int CPowerMarkerDisplay<T>::show() {
  return lineTag != 0 ? tamsel::show(lineTag) : 0;
}

template <typename T>
int CPowerMarkerDisplay<T>::raise() {
  return lineTag != 0 ? dsRaise(lineTag) : 0;
}

template class CPowerMarkerObj<int32_t>;
template class CPowerMarkerObj<int64_t>;
template class CPowerMarkerObj<float>;
template class CPowerMarkerObj<double>;
template class CPowerMarkerDisplay<int32_t>;
template class CPowerMarkerDisplay<int64_t>;
template class CPowerMarkerDisplay<float>;
template class CPowerMarkerDisplay<double>;
