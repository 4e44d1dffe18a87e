// The trace forms of the lower band (gate, trace and trigger control) and the two sample graphs
// (short and full width). Each is built once by the front-panel task from its parameter set and
// lives for the life of the program; the trace-examples and trace-system menus show and hide
// them.
//
// Positions are given in screen rows as the band is laid out (the band window starts at row
// 110); every display is placed relative to its band window.
//
// The three forms share one selector strip design (three label windows at the right edge, the
// form's own label highlighted). Each form creates its strip on the first open() and shows the
// same nodes again on every later one, so switching forms any number of times uses no further
// display-list nodes; close() leaves the strip in the (then hidden) band window.
//
// Trace data are fixed set-ups, never fed from measurements. The full-width graph's pulse noise
// comes from rand(), which the program seeds at start.
//
// Tasks: construction, open, draw and keys in the front-panel task; observer redraws in the task
// that changes the bound state. The trigger form's update() (source or mode changed, also from a
// remote command) relinks and recolours under the form's own lock.
#pragma once
#include <mutex>

#include "gui/objects/marker.h"
#include "gui/objects/noxbase.h"
#include "gui/objects/trace.h"
#include "gui/widgets/formWindow.h"
#include "gui/widgets/graphAxis.h"
#include "gui/widgets/traceDisplay.h"
#include "src/display/traceForms/PowerMarker.h"
#include "src/display/traceForms/TraceFormParams.h"

// A readout of a sample reading: its name as the label, then its value.
class CSampleReadout : public CTextualObjDisplay {
 public:
  const char* buildLabelString() override;
};

// The gate form's start and length fields: select opens the entry of the gate the radio buttons
// chose, on the input-settings channel.
class CGateTimeField : public CTextualObjFormDisplay {
 public:
  int onSelectKeyPress() override;
  CNoxEnumObj* gateNumber = nullptr;
};

// The strip of three labels at the right edge of a trace form's window.
class CTraceFormSelector {
 public:
  static constexpr int kLabels = 3;
  // Makes the strip in `window` with label `highlighted` (0 gate, 1 trace, 2 trigger) on 16 in
  // pen 1, the others on 1 in pen 8; a strip already made is only shown again.
  void open(INT16 window, int highlighted);

  INT16 labelWindow(int i) const { return windows_[i]; }
  INT16 labelText(int i) const { return texts_[i]; }

 private:
  INT16 windows_[kLabels] = {};
  INT16 texts_[kLabels] = {};
};

// What the three forms share: the two axes, the trace display, the markers and the strip.
class CTraceFormScreen : public CNoxBaseObj, public CSarvekBaseFormWindow {
 public:
  ~CTraceFormScreen() override = default;
  // Every code goes to the focused field's own handling.
  int onEvent(int) override { return 1; }

  CRefScaleLinearYAxis yAxis;
  CRefScaleLinearXAxis xAxis;
  CSimpleTraceData<double> traceData;
  CMarkerTraceObj<double> marker1, marker2;
  CPowerMarkerDisplay<double> markerDisplay1;
  CPowerMarkerObj<double> markerObj1;
  CPowerMarkerDisplay<double> markerDisplay2;
  CPowerMarkerObj<double> markerObj2;
  CTraceDisplay traceDisplay;
  CTraceFormSelector selector;

 protected:
  CTraceFormScreen();
  // The axes on the set's scales, the trace display on the trace data and axes.
  void bindGraph(CTraceFormParams* params);
  // Pads 5 on every side for the axes and the trace, 14 at the bottom for the markers.
  void padGraph();
};

class GateControlScreen : public CTraceFormScreen {
 public:
  explicit GateControlScreen(gateParams* params);
  ~GateControlScreen() override = default;

  virtual void setpData(gateParams* params);
  int layout() override;
  int registerDisplays() override;
  // Radio button "1".
  int setDefaultFormObject() override;

  CSarvek3DFrame frame1, frame2, frame3;
  CGateTimeField gateStartField;
  CSampleReadout power1Readout;
  CGateTimeField gateLengthField;
  CSampleReadout power2Readout;
  CTextDisplay gatesCaption;
  CRadioButtonFormDisplay gate1, gate2, gate3, gate4, capture;
  CTextDisplay mkrCaption, caption1, caption2;
  CSampleReadout deltaTimeReadout, averageReadout, peakReadout, peakToAverageReadout;
  gateParams* pParams = nullptr;
};

class TraceControlScreen : public CTraceFormScreen {
 public:
  explicit TraceControlScreen(TraceParams* params);
  ~TraceControlScreen() override = default;

  virtual void setpData(TraceParams* params);
  int layout() override;
  int registerDisplays() override;
  // Field 1 (Y scale per division).
  int setDefaultFormObject() override;

  CTextualObjFormDisplay yScaleField, yReferenceField, xScaleField, xReferenceField;
  TraceParams* pParams = nullptr;
};

class TriggerControlScreen : public CTraceFormScreen {
 public:
  explicit TriggerControlScreen(TriggerParams* params);
  ~TriggerControlScreen() override;

  virtual void setpData(TriggerParams* params);
  int layout() override;
  int registerDisplays() override;
  // The mode field; the "Ext" button while the mode is out of reach.
  int setDefaultFormObject() override;

  // The trigger-source or trigger-mode object changed.
  void update(ISubject* subject) override;
  void modeAccess();
  void noModeAccess();
  void modeNav();
  void noModeNav();
  void redrawFields();

  // Whether channel A's trigger source is the external input, and whether the mode field is in
  // reach.
  bool externalSource();
  bool modeReachable();
  // The lock update() relinks under; a reader of the links from another task takes it too.
  std::recursive_mutex& linksLock() { return linksLock_; }

  // Values of the source object the two buttons stand for.
  static constexpr int32_t kInternal = 0;
  static constexpr int32_t kExternal = 2;

  // Channel A's trigger source as the source's function code leaves it, from the panel or a
  // remote command: the navigation follows it.
  CNoxEnumObj channelSource;

  CTextDisplay sourceCaption;
  CRadioButtonFormDisplay intButton, extButton;
  CTextualObjFormDisplay modeField, levelField, delayField, slopeField, holdoffField, hysteresisField, outputField;
  TriggerParams* pParams = nullptr;

 private:
  // A focused item that went out of reach hands the focus on.
  void keepFocusInReach();
  bool modeAccess_ = true;
  bool levelReachable_ = false;
  std::recursive_mutex linksLock_;
};

class CTamselSampleGraph : public CNoxBaseObj, public CSarvekBaseWindow {
 public:
  CTamselSampleGraph();
  ~CTamselSampleGraph() override = default;
  int layout() override;
  int registerDisplays() override;
  int onEvent(int) override { return 1; }

  CRefScaleLinearYAxis yAxis;
  CRefScaleLinearXAxis xAxis;
  CSimpleTraceData<double> traceData;
  CTraceDisplay traceDisplay;
};

class CFullWidthTamselSampleGraph : public CNoxBaseObj, public CSarvekBaseFormWindow {
 public:
  static constexpr int kPoints = 234;
  // The pulse the sample trace follows, one value per point.
  static const short kProfile[kPoints];

  explicit CFullWidthTamselSampleGraph(fullWidthTraceParams* params);
  ~CFullWidthTamselSampleGraph() override = default;

  virtual void setpData(fullWidthTraceParams* params);
  int layout() override;
  int registerDisplays() override;
  // The gate-number field.
  int setDefaultFormObject() override;

  CRefScaleLinearYAxis yAxis;
  CRefScaleLinearXAxis xAxis;
  CSimpleTraceData<double> traceData;
  CTraceDisplay traceDisplay;
  CSarvek3DFrame frame1, frame2, frame3;
  CTextualObjFormDisplay gateNumberField, gateStartField;
  CSampleReadout power1Readout;
  CTextualObjFormDisplay gateLengthField;
  CSampleReadout power2Readout;
  CTextDisplay caption1, caption2, zoomCaption;
  CTextualObjFormDisplay yScaleField, yReferenceField, xScaleField, xReferenceField;
  CSampleReadout deltaTimeReadout, averageReadout, peakReadout, peakToAverageReadout;
  fullWidthTraceParams* pParams = nullptr;
};

// Built by the front-panel task at start-up; null before.
extern CTamselSampleGraph* tamselGraph;
extern CFullWidthTamselSampleGraph* fullWidthTrace;
extern GateControlScreen* gateControlForm;
extern TraceControlScreen* traceControlForm;
extern TriggerControlScreen* triggerControlForm;

// Builds the sample graphs and the trace forms, each form after its parameter set (opened at
// once), in the front-panel task's start-up order.
void traceForms_create();
