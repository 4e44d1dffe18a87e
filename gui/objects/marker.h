// Markers: an observable point, X a double and Y of the element type T, whose values live in two
// bound value objects. CMarkerBaseObj relays changes of its X and Y to its observers.
// CMarkerTraceObj sits on a trace: on every change of its X or of the trace it moves X onto the
// point of the cell X falls in (clamped to the first and last point), writes that point's Y into
// its Y value and notifies. Moving X re-enters the placement once through the X value object, so
// a move reaches the marker's observers twice. On a trace of 0 points it stays where it is and
// notifies nobody.
//
// Element types: int32_t (the Parts' 32-bit long), int64_t, float and double. No locks.
#pragma once

#include <cstdint>

#include "gui/objects/obj.h"
#include "gui/objects/subject.h"
#include "gui/objects/trace.h"

template <typename T>
class IMarker {
 public:
  virtual double getX() { return 0; }
  virtual T getY() { return T{}; }

 protected:
  ~IMarker() = default;
};

template <typename T>
class CMarkerBaseObj : public CSimpleSubject, public CSimpleObserver, public IMarker<T> {
 public:
  CMarkerBaseObj() = default;
  // Detaches from every subject it still observes.
  ~CMarkerBaseObj() override { CMarkerBaseObj::close(); }

  // setpData, then open().
  virtual void open(IScalar<double>* x, ISubject* xSubject, IScalar<T>* y, ISubject* ySubject);
  // Attaches to the X subject, then the Y subject, skipping null ones.
  virtual void open();
  // Binds only: neither attaches nor detaches.
  virtual void setpData(IScalar<double>* x, ISubject* xSubject, IScalar<T>* y, ISubject* ySubject);
  // Detaches from the X subject, then the Y subject; the bindings stay.
  virtual void close();
  // Write through to the bound value objects; nothing when unbound.
  virtual void setX(double x);
  virtual void setY(T y);

  // Any source changed: notify the marker's observers.
  void update(ISubject* subject) override;

  // The bound values, or 0 when unbound.
  double getX() override;
  T getY() override;

 protected:
  IScalar<double>* pX = nullptr;
  ISubject* pXSubject = nullptr;
  IScalar<T>* pY = nullptr;
  ISubject* pYSubject = nullptr;
};

template <typename T>
class CMarkerTraceObj : public CMarkerBaseObj<T> {
 public:
  CMarkerTraceObj() = default;
  // Detaches from the trace and the X subject; the base then touches nothing.
  ~CMarkerTraceObj() override;

  using CMarkerBaseObj<T>::open;
  using CMarkerBaseObj<T>::setpData;

  // Attaches to the X subject, then the trace; the Y value is written, not observed.
  void open() override;
  // Detaches from the trace, then the X subject; the bindings stay.
  void close() override;
  // Places the marker on its trace (see above); nothing while trace, X or Y is unbound.
  void update(ISubject* subject) override;

  // setpData, then open().
  virtual void open(CBaseTraceData<T>* trace, IScalar<double>* x, ISubject* xSubject,
                    IScalar<T>* y, ISubject* ySubject);
  // Binds only.
  virtual void setpData(CBaseTraceData<T>* trace, IScalar<double>* x, ISubject* xSubject,
                        IScalar<T>* y, ISubject* ySubject);
  // Detaches from the trace bound so far, binds the new one and attaches to it (unless null),
  // whether or not the marker is open.
  virtual void setptraceData(CBaseTraceData<T>* trace);

 protected:
  CBaseTraceData<T>* ptraceData = nullptr;

 private:
  static ISubject* subjectOf(CBaseTraceData<T>* trace) {
    return trace != nullptr ? static_cast<ISubject*>(static_cast<CSimpleSubject*>(trace)) : nullptr;
  }
};

// ---- CMarkerBaseObj<T>

template <typename T>
void CMarkerBaseObj<T>::open(IScalar<double>* x, ISubject* xSubject, IScalar<T>* y,
                             ISubject* ySubject) {
  setpData(x, xSubject, y, ySubject);
  open();
}

template <typename T>
void CMarkerBaseObj<T>::open() {
  attachTo(pXSubject);
  attachTo(pYSubject);
}

template <typename T>
void CMarkerBaseObj<T>::setpData(IScalar<double>* x, ISubject* xSubject, IScalar<T>* y,
                                 ISubject* ySubject) {
  pX = x;
  pXSubject = xSubject;
  pY = y;
  pYSubject = ySubject;
}

template <typename T>
void CMarkerBaseObj<T>::close() {
  detachFrom(pXSubject);
  detachFrom(pYSubject);
}

template <typename T>
void CMarkerBaseObj<T>::setX(double x) {
  if (pX != nullptr) pX->set(x);
}

template <typename T>
void CMarkerBaseObj<T>::setY(T y) {
  if (pY != nullptr) pY->set(y);
}

template <typename T>
void CMarkerBaseObj<T>::update(ISubject*) {
  notify();
}

template <typename T>
double CMarkerBaseObj<T>::getX() {
  return pX != nullptr ? pX->get() : IMarker<T>::getX();
}

template <typename T>
T CMarkerBaseObj<T>::getY() {
  return pY != nullptr ? pY->get() : IMarker<T>::getY();
}

// ---- CMarkerTraceObj<T>

template <typename T>
CMarkerTraceObj<T>::~CMarkerTraceObj() {
  CMarkerTraceObj::close();
  ptraceData = nullptr;
  this->pX = nullptr;
  this->pXSubject = nullptr;
  this->pY = nullptr;
  this->pYSubject = nullptr;
}

template <typename T>
void CMarkerTraceObj<T>::open() {
  this->attachTo(this->pXSubject);
  this->attachTo(subjectOf(ptraceData));
}

template <typename T>
void CMarkerTraceObj<T>::close() {
  this->detachFrom(subjectOf(ptraceData));
  this->detachFrom(this->pXSubject);
}

template <typename T>
void CMarkerTraceObj<T>::open(CBaseTraceData<T>* trace, IScalar<double>* x, ISubject* xSubject,
                              IScalar<T>* y, ISubject* ySubject) {
  setpData(trace, x, xSubject, y, ySubject);
  open();
}

template <typename T>
void CMarkerTraceObj<T>::setpData(CBaseTraceData<T>* trace, IScalar<double>* x,
                                  ISubject* xSubject, IScalar<T>* y, ISubject* ySubject) {
  CMarkerBaseObj<T>::setpData(x, xSubject, y, ySubject);
  ptraceData = trace;
}

template <typename T>
void CMarkerTraceObj<T>::setptraceData(CBaseTraceData<T>* trace) {
  this->detachFrom(subjectOf(ptraceData));
  ptraceData = trace;
  this->attachTo(subjectOf(ptraceData));
}

template <typename T>
void CMarkerTraceObj<T>::update(ISubject*) {
  if (this->pX == nullptr || this->pY == nullptr || ptraceData == nullptr) return;
  const int size = ptraceData->getSize();
  if (size <= 0) return;  // no point to sit on
  const double x = this->getX();
  int i = ptraceData->getIfromX(x);
  if (i < 0) i = 0;
  if (i > size - 1) i = size - 1;
  const double xi = ptraceData->getX(i);
  if (xi != x) this->setX(xi);  // re-enters update once through the X value object
  this->setY(ptraceData->getY(i));
  this->notify();
}

extern template class CMarkerBaseObj<int32_t>;
extern template class CMarkerBaseObj<int64_t>;
extern template class CMarkerBaseObj<float>;
extern template class CMarkerBaseObj<double>;
extern template class CMarkerTraceObj<int32_t>;
extern template class CMarkerTraceObj<int64_t>;
extern template class CMarkerTraceObj<float>;
extern template class CMarkerTraceObj<double>;
