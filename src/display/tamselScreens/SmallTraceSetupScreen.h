// The small trace set-up panel in the corner of the trace control window: the X start, the X
// scale per division, one Y limit (Y Max with dBm trace units, Y Min with watts; the two share a
// place and only the shown one is in the Up/Down ring) and the Y scale per division of the
// channel the trace control window shows. Select on a field opens its entry with its
// termination menu.
//
// Tasks: creation, keys, show and hide in the front-panel task, redraws also in the display
// task, always under the screen manager's lock. No lock of its own.
#pragma once
#include "gui/widgets/formWindow.h"
#include "gui/widgets/textualObj.h"
#include "src/display/tamselScreens/SmallTraceSetupParamCollection.h"

class SmallTraceSetupScreen : public CNoxBaseObj, public CSarvekBaseFormWindow {
 public:
  explicit SmallTraceSetupScreen(SmallTraceSetupParamCollection* params);
  ~SmallTraceSetupScreen() override = default;

  virtual void setpData(SmallTraceSetupParamCollection* params);
  virtual void setpData() {}

  int registerDisplays() override;
  int layout() override;
  int setDefaultFormObject() override;
  // The collection's synch, the form's draw, then the Y limit of the input-settings channel's units.
  int draw() override;
  INT16 getParentWindow() override { return parentWindow; }
  // Opens the entry of the focused field: the event for the X fields (unconsumed), 0 for the
  // Y fields; any other focus returns the event.
  int onEvent(int code) override;

  void setParentWindow(short tag) { parentWindow = tag; }
  // Units not 0 (dBm): Y Max shown and linked; 0 (watts): Y Min. A focused limit that goes
  // hands the focus to its twin.
  void changeReference(long unit);
  void synchronizeParameters() { CSarvekBaseFormWindow::draw(); }
  void updateParameters(bool, int) {}
  // The five fields.
  bool isNumericField(const CFormKeyHandler* item) const;

  CScrollingTextualObjFormDisplay startField{0, 1};
  CScrollingTextualObjFormDisplay xScaleField{0, 1};
  CScrollingTextualObjFormDisplay maxField{0, 1};
  CScrollingTextualObjFormDisplay minField{0, 1};
  CScrollingTextualObjFormDisplay yScaleField{0, 1};
  SmallTraceSetupParamCollection* pParams = nullptr;
  INT16 parentWindow = 0;
};

// For the other front-panel modules: whether the panel is the current window, its choice of the
// shown Y limit, and the default field focused again (after a list covering it went). Nothing
// while the panel does not exist.
bool tamsel_smallTraceSetupIsCurrent();
void tamsel_smallTraceSetupChangeReference(long units);
void tamsel_smallTraceSetupHome();
// The panel names its default field as the focused form field, shown or not (no focus drawn).
void tamsel_smallTraceSetupDefaultField();
// The panel redrawn after a change of the trace units, from any task: the screen manager is only
// tried for a short while, and a busy manager leaves the redraw to the panel's next draw.
void tamsel_synchronizeSmallTraceSetupWindow();
