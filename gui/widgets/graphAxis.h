// Graph axes: map measurement values to pixel offsets inside the plot area of a graph window,
// draw the area's eleven grid lines with an annotation, and tell the trace and marker displays
// drawn against them (their observers) when the scaling changes.
//
// An axis spans ten divisions. Its reference value r, scale s (value units per division) and the
// position of the reference (1 top / right end, 2 centre, 3 bottom / left end) are observable
// values it watches; any change redraws the annotation and the reference marks and notifies.
// The parent window is the graph's display-list window; all geometry is relative to its top-left
// corner, y downwards, and the plot area lies inside the four pads.
//
// No lock of its own: each node operation takes the display-list lock for that call.
#pragma once
#include "gui/objects/obj.h"
#include "gui/objects/subject.h"
#include "gui/widgets/sarvekDisplay.h"
#include "gui/widgets/textDisplay.h"
#include "gui/widgets/textualObj.h"

template <typename T>
class IGraphAxis {
 public:
  // The pixel offset of a value from the plot area's top (Y) or left (X) edge.
  virtual T convert(double value) = 0;
  virtual double getMin() = 0;
  virtual double getMax() = 0;

 protected:
  ~IGraphAxis() = default;
};

class CBaseAxis : public CSarvekBaseDisplay, public IGraphAxis<short>, public CSimpleSubject {
 public:
  virtual void setWindowPad(int left, int right, int top, int bottom);
  virtual void setAxisColor(short colour);
  ~CBaseAxis() override = default;

 protected:
  int padLeft = 40;
  int padRight = 10;
  int padTop = 10;
  int padBottom = 10;
  short axisColor = 9;
};

class CRefScaleLinearAxis : public CBaseAxis {
 public:
  static constexpr int kGridLines = 11;

  // setpData, then open().
  virtual int open(IScalar<double>* ref, CBaseObj* refSubj, IScalar<double>* scale,
                   CBaseObj* scaleSubj, IScalar<int>* position, CBaseObj* positionSubj);
  virtual void setpData(IScalar<double>* ref, CBaseObj* refSubj, IScalar<double>* scale,
                        CBaseObj* scaleSubj, IScalar<int>* position, CBaseObj* positionSubj);
  virtual void openAnnotation() = 0;
  virtual void drawAnnotation() = 0;
  virtual void reDrawAnnotation() = 0;

  // Attaches to the three subjects (null ones skipped), then openAnnotation().
  int open() override;
  // Destroys the grid and the reference marks, then detaches; the annotation stays.
  int close() override;
  // The grid lines only.
  int hide() override;
  int show() override;
  // Does nothing.
  int raise() override;
  // The values at the two ends; 0 and 0 for a position other than 1, 2 and 3.
  double getMin() override;
  double getMax() override;

  INT16 gridLineTag(int i) const { return gridLineTags[i]; }
  INT16 refMarkTag(int i) const { return refMarkTags[i]; }
  ~CRefScaleLinearAxis() override = default;

 protected:
  int position();
  // Destroys the grid-line nodes still held.
  void destroyGrid();
  // plotW / plotH of the parent window.
  int plotWidth();
  int plotHeight();
  // The offset of v over `extent` pixels, from the min end (X) or from the max end (Y),
  // clamped to 0 .. extent and truncated; 0 without a valid parent or with equal ends.
  short convertOver(double v, int extent, bool fromMax);
  // The eleven grid lines afresh: horizontal (Y) or vertical (X) across the plot area.
  void drawGrid(bool horizontal);

  IScalar<double>* refValue = nullptr;
  CBaseObj* refSubject = nullptr;
  IScalar<double>* scaleValue = nullptr;
  CBaseObj* scaleSubject = nullptr;
  IScalar<int>* refPosition = nullptr;
  CBaseObj* refPositionSubject = nullptr;
  INT16 gridLineTags[kGridLines] = {};
  INT16 refMarkTags[2] = {};
};

// Horizontal grid lines, values from the top (max) down; reference marks beside the plot area.
class CRefScaleLinearYAxis : public CRefScaleLinearAxis {
 public:
  using CRefScaleLinearAxis::open;
  int draw() override;
  // Annotation, the two reference marks (pen 5), then notify().
  int reDraw() override;
  int open() override;
  short convert(double value) override;
  // Reference and scale label and value in font 14 (not installed: the texts stay empty).
  void openAnnotation() override;
  void drawAnnotation() override;
  void reDrawAnnotation() override;

  CTextualObjDisplay refAnnotation;
  CTextualObjDisplay scaleAnnotation;
  ~CRefScaleLinearYAxis() override = default;
};

// Vertical grid lines, values from the left (min); "reference (scale)" below the plot area.
class CRefScaleLinearXAxis : public CRefScaleLinearAxis {
 public:
  static constexpr int kAnnotationSize = 128;

  using CRefScaleLinearAxis::open;
  int draw() override;
  // Annotation, then notify().
  int reDraw() override;
  int open() override;
  short convert(double value) override;
  void openAnnotation() override;
  void drawAnnotation() override;
  // "%s (%s)" of the reference and scale texts into axisAnnotationBuffer, cut to fit.
  void reDrawAnnotation() override;

  CTextDisplay annotationText;
  ~CRefScaleLinearXAxis() override = default;
};

// The text every X axis annotation shows (the text display keeps a pointer to it).
extern char axisAnnotationBuffer[CRefScaleLinearXAxis::kAnnotationSize];
