// Trace data: an observable sequence of points, Y of the element type T and X a double.
//
// CBaseTraceData binds, without owning them, to an array of Y values and either to a start and a
// stop value (start-stop binding: X spaced evenly over the points, the first at start, the last at
// stop) or to an array of X values (X-array binding, ascending). It observes the subjects of its
// sources and relays every change to its own observers. setY and setSize do not notify: owners
// write the points and then call notify() once. Nothing is cached.
//
// Element types: int32_t (the Parts' 32-bit long), int64_t, float and double. No locks.
#pragma once

#include <cmath>
#include <cstdint>

#include "gui/objects/array.h"
#include "gui/objects/obj.h"
#include "gui/objects/subject.h"

template <typename T>
class ITrace {
 public:
  virtual double getX(int i) = 0;
  virtual T getY(int i) = 0;
  // Index of the point at X position x.
  virtual int getIfromX(double x) = 0;
  virtual int getSize() = 0;

 protected:
  ~ITrace() = default;
};

template <typename T>
class CBaseTraceData : public CSimpleSubject, public CSimpleObserver, public ITrace<T> {
 public:
  CBaseTraceData() = default;
  // Detaches from the sources still bound.
  ~CBaseTraceData() override { CBaseTraceData::close(); }

  // Start-stop binding: stores the six references and attaches through this class's own open().
  virtual void open(IArray<T>* y, ISubject* ySubject, IScalar<double>* start,
                    ISubject* startSubject, IScalar<double>* stop, ISubject* stopSubject);
  // X-array binding: stores the four references, then open().
  virtual void open(IArray<double>* x, ISubject* xSubject, IArray<T>* y, ISubject* ySubject);
  // Attaches to the X, Y, start and stop subjects in that order, skipping null ones.
  virtual void open();
  // Detaches from the same subjects in the same order; the bindings stay.
  virtual void close();
  // Write through to the bound start and stop values; nothing when none is bound.
  virtual void setStart(double value);
  virtual void setStop(double value);
  // The bound start and stop values, or 0.
  virtual double getStart();
  virtual double getStop();
  // Writes point i of the Y array (its own index rule); no notification, nothing without Y array.
  virtual void setY(int i, T value);
  // Resizes the Y array, then the X array, where bound; no notification.
  virtual void setSize(int n);

  // Any source changed: notify the trace's observers.
  void update(ISubject* subject) override;

  // Start-stop binding: start + (i / (n - 1)) * (stop - start), unbounded in i; 0 when start
  // equals stop; start for a one-point trace. X-array binding: element i of the X array.
  double getX(int i) override;
  // Point i of the Y array, or zero without one.
  T getY(int i) override;
  // Start-stop binding: the cell ((x - start) / (stop - start)) * n truncated toward zero,
  // saturating at the 32-bit limits (a non-number gives the lowest); neither limited nor clamped.
  // X-array binding: the point nearest to x (the lower one on a tie), by binary search on
  // ascending X; 0 for a trace without points or a non-number x.
  int getIfromX(double x) override;
  // Size of the Y array, or 0 without one.
  int getSize() override;

 protected:
  IArray<double>* pX = nullptr;
  IArray<T>* pY = nullptr;
  IScalar<double>* pStart = nullptr;
  IScalar<double>* pStop = nullptr;
  ISubject* pXSubject = nullptr;
  ISubject* pYSubject = nullptr;
  ISubject* pStartSubject = nullptr;
  ISubject* pStopSubject = nullptr;
};

// The self-contained trace: owns its Y array and its start and stop objects, and is open from
// construction on.
template <typename T>
class CSimpleTraceData : public CBaseTraceData<T> {
 public:
  CSimpleTraceData() { open(); }
  // Detaches from its own objects before they go; the base then touches none of them.
  ~CSimpleTraceData() override;

  using CBaseTraceData<T>::open;
  // Binds to and attaches to yArray, startObj and stopObj.
  void open() override;
  // Start and stop take the given objects' values without notifying anyone, yArray takes n
  // points through its own setSize, then open().
  virtual void open(CSimpleObj<double> start, CSimpleObj<double> stop, int n);

  CSimpleArrayObj<T> yArray;
  CSimpleObj<double> startObj;
  CSimpleObj<double> stopObj;
};

// ---- CBaseTraceData<T>

template <typename T>
void CBaseTraceData<T>::open(IArray<T>* y, ISubject* ySubject, IScalar<double>* start,
                             ISubject* startSubject, IScalar<double>* stop,
                             ISubject* stopSubject) {
  pX = nullptr;
  pXSubject = nullptr;
  pY = y;
  pYSubject = ySubject;
  pStart = start;
  pStartSubject = startSubject;
  pStop = stop;
  pStopSubject = stopSubject;
  // Never an overriding open(): CSimpleTraceData::open() calls this operation.
  CBaseTraceData::open();
}

template <typename T>
void CBaseTraceData<T>::open(IArray<double>* x, ISubject* xSubject, IArray<T>* y,
                             ISubject* ySubject) {
  pX = x;
  pXSubject = xSubject;
  pY = y;
  pYSubject = ySubject;
  pStart = nullptr;
  pStop = nullptr;
  pStartSubject = nullptr;
  pStopSubject = nullptr;
  open();
}

template <typename T>
void CBaseTraceData<T>::open() {
  attachTo(pXSubject);
  attachTo(pYSubject);
  attachTo(pStartSubject);
  attachTo(pStopSubject);
}

template <typename T>
void CBaseTraceData<T>::close() {
  detachFrom(pXSubject);
  detachFrom(pYSubject);
  detachFrom(pStartSubject);
  detachFrom(pStopSubject);
}

template <typename T>
void CBaseTraceData<T>::setStart(double value) {
  if (pStart != nullptr) pStart->set(value);
}

template <typename T>
void CBaseTraceData<T>::setStop(double value) {
  if (pStop != nullptr) pStop->set(value);
}

template <typename T>
double CBaseTraceData<T>::getStart() {
  return pStart != nullptr ? pStart->get() : 0.0;
}

template <typename T>
double CBaseTraceData<T>::getStop() {
  return pStop != nullptr ? pStop->get() : 0.0;
}

template <typename T>
void CBaseTraceData<T>::setY(int i, T value) {
  if (pY != nullptr) pY->set(i, value);
}

template <typename T>
void CBaseTraceData<T>::setSize(int n) {
  if (pY != nullptr) pY->setSize(n);
  if (pX != nullptr) pX->setSize(n);
}

template <typename T>
void CBaseTraceData<T>::update(ISubject*) {
  notify();
}

template <typename T>
double CBaseTraceData<T>::getX(int i) {
  if (pX != nullptr) return pX->get(i);
  const double s = getStart();
  const double e = getStop();
  if (s == e) return 0;
  const int n = getSize();
  if (n == 1) return s;  // no step to divide by
  return s + (static_cast<double>(i) / static_cast<double>(n - 1)) * (e - s);
}

template <typename T>
T CBaseTraceData<T>::getY(int i) {
  return pY != nullptr ? pY->get(i) : T{};
}

template <typename T>
int CBaseTraceData<T>::getIfromX(double x) {
  if (pX != nullptr) {
    const int n = getSize();
    if (n <= 0 || std::isnan(x)) return 0;
    // First point with X >= x, then the nearer of it and the point before it.
    int low = 0;
    int high = n;
    while (low < high) {
      const int mid = low + (high - low) / 2;
      if (getX(mid) < x) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    if (low == n) return n - 1;
    if (low == 0) return 0;
    return (x - getX(low - 1) <= getX(low) - x) ? low - 1 : low;
  }
  const double s = getStart();
  const double e = getStop();
  const int n = getSize();
  const double q = ((x - s) / (e - s)) * n;
  if (std::isnan(q) || q <= -2147483648.0) return INT32_MIN;
  if (q >= 2147483648.0) return INT32_MAX;
  return static_cast<int>(q);
}

template <typename T>
int CBaseTraceData<T>::getSize() {
  return pY != nullptr ? static_cast<int>(pY->getSize()) : 0;
}

// ---- CSimpleTraceData<T>

template <typename T>
CSimpleTraceData<T>::~CSimpleTraceData() {
  CSimpleTraceData::close();
  this->pY = nullptr;
  this->pYSubject = nullptr;
  this->pStart = nullptr;
  this->pStartSubject = nullptr;
  this->pStop = nullptr;
  this->pStopSubject = nullptr;
}

template <typename T>
void CSimpleTraceData<T>::open() {
  CBaseTraceData<T>::open(static_cast<IArray<T>*>(&yArray),
                          static_cast<ISubject*>(static_cast<CSimpleBaseObj*>(&yArray)),
                          static_cast<IScalar<double>*>(&startObj), static_cast<ISubject*>(&startObj),
                          static_cast<IScalar<double>*>(&stopObj), static_cast<ISubject*>(&stopObj));
}

template <typename T>
void CSimpleTraceData<T>::open(CSimpleObj<double> start, CSimpleObj<double> stop, int n) {
  startObj.CSimpleScalar<double>::set(start.get());
  stopObj.CSimpleScalar<double>::set(stop.get());
  yArray.setSize(n);
  open();
}

extern template class CBaseTraceData<int32_t>;
extern template class CBaseTraceData<int64_t>;
extern template class CBaseTraceData<float>;
extern template class CBaseTraceData<double>;
extern template class CSimpleTraceData<int32_t>;
extern template class CSimpleTraceData<int64_t>;
extern template class CSimpleTraceData<float>;
extern template class CSimpleTraceData<double>;
