// The small CCDF panel in the corner of the expanded CCDF table window: a probability field (in
// percent) with the power level exceeded that often, a power-level field (in dB above the
// average) with the probability of exceeding it, and the sample counts requested and collected
// in millions, for the channel IST_ist_traceChannel selects. Select on a field opens its entry.
//
// Tasks: creation, keys, show and hide in the front-panel task; the refresh after the table's
// drawing (updatescreen) in the display task. Always under the screen manager's lock.
#pragma once
#include "gui/widgets/formWindow.h"
#include "gui/widgets/textDisplay.h"
#include "gui/widgets/textualObj.h"
#include "src/display/tamselScreens/SmallCCDFParamCollection.h"
#include "src/display/tamselScreens/smallCCDFTexts.h"
#include "src/hardware/motherboard/mbTypes.h"

class SmallCCDFScreen : public CNoxBaseObj, public CSarvekBaseFormWindow {
 public:
  explicit SmallCCDFScreen(SmallCCDFParamCollection* params);
  ~SmallCCDFScreen() override = default;

  virtual void setpData(SmallCCDFParamCollection* params);
  virtual void setpData() {}

  int registerDisplays() override;
  int layout() override;
  int setDefaultFormObject() override;
  // The collection's synch, then the form's draw.
  int draw() override;
  INT16 getParentWindow() override { return parentWindow; }
  // Opens the entry of the focused level field, whatever the code (0, consumed); any other
  // focus returns the code.
  int onEvent(int code) override;

  void setParentWindow(short tag) { parentWindow = tag; }
  // The four result texts, then the form.
  void synchronizeParameters();
  void updateParameters(bool, int) {}
  // The texts of channel ch from its CCDF engine (waiting for a valid measurement); any channel
  // other than A or B changes nothing.
  void updatescreen(channel_t ch);
  // Shows results built beforehand (smallCCDF::resultsOf) for channel 0 or 1.
  void showResults(int ch, const smallCCDF::Results& results);
  // Stored only.
  void settracestatus(bool running) { traceStatus = running; }
  // The two level fields.
  bool isNumericField(const CFormKeyHandler* item) const { return item == &dBField || item == &percentField; }

  CScrollingTextualObjFormDisplay dBField{0, 1};
  CScrollingTextualObjFormDisplay percentField{0, 1};
  SmallCCDFParamCollection* pParams = nullptr;
  INT16 parentWindow = 0;
  CTextualObjDisplay probText;
  CTextualObjDisplay powerText;
  CTextualObjDisplay sampleCountText;
  CTextualObjDisplay elapsedCountText;
  CTextDisplay sampleCountLabel;
  CTextDisplay elapsedCountLabel;
  bool traceStatus = true;
};
