// Trace and marker displays: a trace drawn as one polyline in a graph window and a marker as a
// small diamond above its point, each placed with an X and a Y axis. Both observe their data and
// both axes and rebuild their node on every notification; the axes clamp every point into the
// plot area. The pads must equal the axes' (only left and top are used).
//
// A display owns its polyline node and point buffer, never the trace, marker or axes. No lock
// of its own: each node operation takes the display-list lock for that call.
#pragma once
#include <cstdint>

#include "gui/objects/array.h"
#include "gui/objects/marker.h"
#include "gui/objects/trace.h"
#include "gui/widgets/graphAxis.h"

// What a trace and a marker display share: the two axes, the pads, the one polyline node with
// its pen and point buffer.
class CAxisPlotDisplay : public CSarvekBaseDisplay {
 public:
  // Nothing without a node.
  int hide() override;
  int show() override;
  int raise() override;
  virtual void setWindowPad(int left, int right, int top, int bottom);

  INT16 getNodeTag() const { return nodeTag; }
  ~CAxisPlotDisplay() override = default;

 protected:
  explicit CAxisPlotDisplay(INT16 pen) : penColor(pen) {}
  bool axesSet() const { return xAxis != nullptr && yAxis != nullptr; }
  void attachAxes();
  void detachAxes();
  // Replaces the node with a polyline of the first n points of the buffer (none for n = 0).
  void remakePolyline(int n);
  // Detaches from the axes and destroys the node.
  int closePlot();

  CBaseAxis* xAxis = nullptr;
  CBaseAxis* yAxis = nullptr;
  int padLeft = 0, padRight = 0, padTop = 0, padBottom = 0;
  INT16 nodeTag = 0;
  INT16 penColor;
  CSimpleArray<short> points;
};

class CTraceDisplay : public CAxisPlotDisplay {
 public:
  CTraceDisplay() : CAxisPlotDisplay(5) {}

  // Rebuilds the polyline: one point per trace point; a trace of 0 points leaves no node.
  // Nothing without a trace, both axes and a valid parent (the old polyline stays).
  int draw() override;
  int reDraw() override;
  // Attaches to the trace and to each axis that is set.
  int open() override;
  // Detaches, destroys the polyline.
  int close() override;

  virtual int open(CBaseTraceData<double>* trace, CBaseAxis* x, CBaseAxis* y);
  virtual void setpData(CBaseTraceData<double>* trace, CBaseAxis* x, CBaseAxis* y);
  // Takes effect at the next draw().
  void setPen(short colour);

  ~CTraceDisplay() override = default;

 protected:
  CBaseTraceData<double>* traceData = nullptr;
};

// Element types of the marker's y value: int32_t (32-bit long), int64_t, float and double.
template <typename T>
class CMarkerDisplay : public CAxisPlotDisplay {
 public:
  CMarkerDisplay() : CAxisPlotDisplay(8) {}

  // The closed diamond (x, y), (x - 3, y - 3), (x, y - 6), (x + 3, y - 3), (x, y) in pen 8,
  // its lowest corner on the marker's point. Nothing without a marker, both axes and a valid
  // parent (the old symbol stays).
  int draw() override;
  int reDraw() override;
  // Opens the marker and attaches to it, then to each axis that is set.
  int open() override;
  // Closes the marker and detaches from it and the axes; destroys the symbol.
  int close() override;

  virtual int open(CMarkerBaseObj<T>* marker, CBaseAxis* x, CBaseAxis* y);
  virtual void setpData(CMarkerBaseObj<T>* marker, CBaseAxis* x, CBaseAxis* y);

  ~CMarkerDisplay() override = default;

 protected:
  CMarkerBaseObj<T>* markerData = nullptr;
};

extern template class CMarkerDisplay<int32_t>;
extern template class CMarkerDisplay<int64_t>;
extern template class CMarkerDisplay<float>;
extern template class CMarkerDisplay<double>;
