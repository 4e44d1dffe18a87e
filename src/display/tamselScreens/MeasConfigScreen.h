// The measurement configuration form: the two instantaneous reference levels and the duration
// reference level of the channel it shows, a channel title, and a channel toggle whose label the
// channel soft key shows (the toggle itself is never drawn).
//
// Select on a field opens its entry: the value is saved for Cancel, the percent termination menu
// comes up and the field's active function opens for the channel. The percent key then runs
// setValueWithinRange, which refuses a reference out of 0 to 1 or out of order.
#pragma once
#include "gui/widgets/button.h"
#include "gui/widgets/formWindow.h"
#include "gui/widgets/textualObj.h"
#include "src/display/tamselScreens/MeasConfigParameters.h"

class MeasConfigScreen : public CNoxBaseObj, public CSarvekBaseFormWindow {
 public:
  // "Channel" and the letters A and B, the shown one highlighted, in the toolkit's in-text codes.
  static const char* const kChannelLabels[2];

  MeasConfigScreen();
  explicit MeasConfigScreen(MeasConfigParameters* p);
  ~MeasConfigScreen() override = default;

  virtual void setpData(MeasConfigParameters* p);
  virtual void setpData() {}

  int layout() override;
  int registerDisplays() override;
  int setDefaultFormObject() override;
  int draw() override;
  // Opens the entry of the focused field (0, consumed); any other field: the event unchanged.
  int onEvent(int event) override;

  void setParentWindow(short id);
  INT16 getParentWindow() override { return windowId; }

  static int meas_channelToggleCallback(CSarvekButtonDisplay* b);
  void ChannelSelectChanged(CSarvekButtonDisplay* b);
  void UpdateChannelButtonInterface(CSarvekButtonDisplay* b);
  // Follows IST_ist_meas_channel when it names the other channel.
  void synchronizeParameters();
  void storeCurrentRefPoints();
  void setValueWithinRange();
  void setDefaultValues();
  void updateScreenPar();
  void updateScreen() {}
  // 1 when the item is one of the three numeric fields.
  bool isNumericField(const CFormKeyHandler* item) const;

  void TextualDisplayLayout(CTextDisplay& t, const char* text, int x, int y);
  void ChangeFormContextColor(CScrollingTextualObjFormDisplay* f, bool enabled);
  void ChangeFormColor(CScrollingTextualObjFormDisplay* f, INT16 textColour, INT16 background);

  MeasConfigParameters* params = nullptr;
  CSarvekButtonDisplay channelButton;
  CScrollingTextualObjFormDisplay ref1Field{0, 1};
  CScrollingTextualObjFormDisplay ref2Field{0, 1};
  CScrollingTextualObjFormDisplay durRefField{0, 1};
  CTextDisplay ref1Unit, ref2Unit, durRefUnit;
  CTextDisplay channelText;
  int32_t channel = 0;
  int32_t synchronizing = 0;
  INT16 boxTag = 0;
  INT16 windowId = 0;

 private:
  void showChannel();
  void setChannelState();
  void refocusFirstField();
};
