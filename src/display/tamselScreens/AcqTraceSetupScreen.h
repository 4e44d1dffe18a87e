// The acquisition and trace set-up form: for the channel the input-settings screens show, the
// trace start (X Start), the time per division, the reference limit, the level per division and
// the trace units (a pop-up list of "Watt" and "dBm"). The reference limit is Y Max with dBm
// units and Y Min with Watt units: the two share one place and only the reference is shown and
// in the Up/Down ring. Select on a numeric field opens its entry with its termination menu.
//
// Tasks: Select, the pop-up and the draw after a show run in the front-panel task; the
// collection's update (any task that changed a value) redraws fields under the screen manager's
// lock. No lock of its own.
#pragma once
#include "gui/widgets/formWindow.h"
#include "gui/widgets/popupEnum.h"
#include "gui/widgets/textualObj.h"
#include "src/display/tamselScreens/AcqTraceSetupParamCollection.h"

class AcqTraceSetupScreen : public CNoxBaseObj, public CSarvekBaseFormWindow {
 public:
  // "Watt", "dBm", then eight null entries; the pop-up offers the first two.
  static char* traceUnitsStrings[10];

  AcqTraceSetupScreen();
  explicit AcqTraceSetupScreen(AcqTraceSetupParamCollection* c);
  ~AcqTraceSetupScreen() override = default;

  virtual void setpData(AcqTraceSetupParamCollection* c);
  virtual void setpData() {}

  int layout() override;
  int registerDisplays() override;
  int setDefaultFormObject() override;
  int draw() override;
  // Opens the entry of the focused numeric field: 0 for the limits (consumed), the event for the
  // others (the field's own Select handling follows; the units field opens its pop-up).
  int onEvent(int event) override;
  void setParentWindow(short tag) { parentWindow = tag; }
  INT16 getParentWindow() override { return parentWindow; }

  // Element ch of the trace units: 0 Watt, 1 dBm.
  int getUnits(int ch);
  // Units not 0 (dBm): Y Max shown and linked, Y Min hidden; 0 (Watt): the other way round.
  void changeReference(long units);
  void updateYScaleDiv();
  void synchronizeParameters();
  // 1 for the five numeric fields (the hidden limit included).
  bool isNumericField(const CFormKeyHandler* item) const;

  CScrollingTextualObjFormDisplay traceStartField{0, 1};
  CScrollingTextualObjFormDisplay traceMaxField{0, 1};
  CScrollingTextualObjFormDisplay traceMinField{0, 1};
  CScrollingTextualObjFormDisplay xScaleDivField{0, 1};
  CScrollingTextualObjFormDisplay yScaleDivField{0, 1};
  AcqTraceSetupParamCollection* pData = nullptr;
  INT16 parentWindow = 0;
  INT16 boxTag = 0;
  CTextDisplay titleText, xDivText, yDivText;
  CSarvekPopupEnumObjFormDisplay unitsField;

 private:
  int istChannel() const;
};

// The trace set-up fields the front-panel routines redraw after they rescaled a channel's
// trace: 0 Y Max, 1 Y Min, 2 Y Scale Div. Nothing while the form does not exist.
void acqTraceSetup_drawField(int field);
// Whether the form is the current window.
bool tamsel_acqTraceSetupIsCurrent();
// The form's trace units of channel ch (0 Watt, 1 dBm); -1 while the form does not exist.
int tamsel_acqTraceSetupGetUnits(int ch);
