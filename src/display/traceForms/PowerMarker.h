// Power markers: a vertical line across a trace graph at a chosen X position, with the marker's
// number written at its foot.
//
// CPowerMarkerObj keeps X in one element of a two-dimensional table, the element its row and
// column index objects select, and Y in a scalar value object. It relays every change of the table
// (an element or an index) and of Y to its own observers while it is open. Without a table or with
// either index object unbound setX changes nothing and getX gives 0.
//
// CPowerMarkerDisplay observes one marker and the graph's X axis and rebuilds its line on every
// notification of either: from the top pad down to the bottom pad at the axis's pixel column for
// X, with a one-pixel foot to the right and the number just below it. The pads must equal the
// axis's. It owns the line node and the label's text node, never the marker or the axis.
//
// Element types of Y: int32_t (32-bit long), int64_t, float and double. No locks: everything runs
// in the task that owns the screen; node operations take the display-list lock themselves.
#pragma once
#include <cstdint>

#include "gui/objects/array.h"
#include "gui/objects/marker.h"
#include "gui/objects/noxarray.h"
#include "gui/widgets/graphAxis.h"
#include "gui/widgets/textDisplay.h"

template <typename T>
class CPowerMarkerObj : public CSimpleSubject, public CSimpleObserver, public IMarker<T> {
 public:
  CPowerMarkerObj() = default;
  // Detaches from the subjects it still observes.
  ~CPowerMarkerObj() override { CPowerMarkerObj::close(); }

  // setpData, then open().
  virtual void open(TwoDArray<double>* trace, ISubject* traceSubject, IScalar<T>* y, ISubject* ySubject);
  // Attaches to the table's subject, then Y's, skipping null ones.
  virtual void open();
  // Binds only: neither attaches nor detaches.
  virtual void setpData(TwoDArray<double>* trace, ISubject* traceSubject, IScalar<T>* y, ISubject* ySubject);
  // Detaches from the same subjects; the bindings stay.
  virtual void close();
  // Writes x into the element the index objects select (nothing without table or indices).
  virtual void setX(double x);
  // set(y) on the Y object; nothing when unbound.
  virtual void setY(T y);

  // The element setX writes; 0 without table or indices.
  double getX() override;
  // The Y object's value; 0 when unbound.
  T getY() override;

  // The table or Y changed: tell the marker's observers.
  void update(ISubject* subject) override;

 protected:
  TwoDArray<double>* pTrace = nullptr;
  ISubject* pTraceSubject = nullptr;
  IScalar<T>* pY = nullptr;
  ISubject* pYSubject = nullptr;

 private:
  // The current row and column; false when an index object is missing.
  bool indices(long* row, long* column);
  // The indices and the table's first four elements, at the debug level of the log.
  void trace(const char* what, long row, long column);
};

// The marker a display shows: any power marker object serves.
template <typename T>
using CPowerMarkerTraceObj = CPowerMarkerObj<T>;

template <typename T>
class CPowerMarkerDisplay : public CSarvekBaseDisplay {
 public:
  CPowerMarkerDisplay() = default;
  ~CPowerMarkerDisplay() override = default;

  // ---- IDisplay ----
  // Rebuilds the line and places and draws the label. Nothing without a valid parent, a marker
  // or an axis.
  int draw() override;
  int reDraw() override;
  // Opens the marker and observes it, observes the axis (each when set) and gives the label the
  // display's parent window.
  int open() override;
  // Closes the marker and stops observing it and the axis; destroys the line, keeps the label.
  int close() override;
  // The line only, when it exists; the label is not touched.
  int hide() override;
  int show() override;
  int raise() override;

  virtual void setWindowPad(int left, int right, int top, int bottom);
  // setpData, then open().
  virtual int open(CPowerMarkerTraceObj<T>* marker, CBaseAxis* axis);
  // Binds only.
  virtual void setpData(CPowerMarkerTraceObj<T>* marker, CBaseAxis* axis);
  // The marker's number: the label shows "1" or "2" (another number keeps the label's text) in
  // font 2, colour 1 on 3, its top-left corner at the place given.
  virtual int open(int n);

  INT16 getLineTag() const { return lineTag; }
  int getMarkerNumber() const { return markerNumber; }

  CTextDisplay label;

 protected:
  CPowerMarkerTraceObj<T>* pMarker = nullptr;
  CBaseAxis* pAxis = nullptr;
  int padLeft = 0, padRight = 0, padTop = 0, padBottom = 0;
  int markerNumber = 0;
  short lineTag = 0;
  short penColour = 3;
  CSimpleArray<short> points;
};

extern template class CPowerMarkerObj<int32_t>;
extern template class CPowerMarkerObj<int64_t>;
extern template class CPowerMarkerObj<float>;
extern template class CPowerMarkerObj<double>;
extern template class CPowerMarkerDisplay<int32_t>;
extern template class CPowerMarkerDisplay<int64_t>;
extern template class CPowerMarkerDisplay<float>;
extern template class CPowerMarkerDisplay<double>;
