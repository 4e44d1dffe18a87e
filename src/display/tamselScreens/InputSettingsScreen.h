// The input settings form: for the channel the input-settings screens show, the sensor mode and
// range, the frequency, the measurement averaging (mode, count, step detection) and the video
// averaging and bandwidth.
//
// The fields follow the channel's sensor family, its sensor mode, the acquisition mode and the
// averaging settings (InputSettingsCouplings.cpp): a field that does not apply is greyed and the
// arrow keys skip it, and a focused field that becomes greyed hands the focus to the default
// field. A Pellin sensor on the normal path outside free run offers LOWER/UPPER only and binds
// the alternate range parameter. A channel without a sensor object counts as one without a sensor.
//
// Tasks: keys, Select and the channel soft key run in the front-panel task; checkForSensor in the
// display task (every cycle while the form is current) and in a channel task that handles a
// sensor's removal; the collection's follow-ups in the task that changed a parameter. No lock of
// its own: the screen manager's lock and the display-list lock serialise them.
#pragma once
#include <atomic>

#include "gui/widgets/button.h"
#include "gui/widgets/checkBox.h"
#include "gui/widgets/formWindow.h"
#include "gui/widgets/popupEnum.h"
#include "gui/widgets/textualObj.h"
#include "src/display/tamselScreens/InputSettingsDisplayChange.h"
#include "src/display/tamselScreens/InputSettingsParamCollection.h"

// The channel the screen titles name (the channel soft key sets it).
extern int tempChannel;

// A check box whose box background (8 usable, 16 greyed) and tick colour the form sets.
class InputSettingsCheckBox : public CScrollingCheckBoxFormDisplay {
 public:
  void setBoxBackground(INT16 colour) {
    loBackgroundPen = colour;
    box.setBackground(colour);
  }
  INT16 boxBackground() const { return loBackgroundPen; }
  void setTickColour(INT16 colour) { box.setColour(colour); }
};

class InputSettingsScreen : public CNoxBaseObj, public CSarvekBaseFormWindow, public InputSettingsScreenLink {
 public:
  // The choice lists, in value order; the slots after the texts are empty.
  static char* sensorModeStrings[9];
  static char* sensorRangeStrings[9];
  static char* sensorRangeAlternateStrings[9];
  static char* filterStrings[9];
  static char* videoBWStrings[9];
  static char* vidAvgStrings[9];
  // The channel soft key's labels: channel A or B current.
  static const char* const channelALabel;
  static const char* const channelBLabel;

  explicit InputSettingsScreen(InputSettingsParamCollection* c);
  ~InputSettingsScreen() override;

  virtual void setpData(InputSettingsParamCollection* c);
  virtual void setpData() {}
  // Re-binds the frequency active functions for channel ch; the flag is not used.
  virtual void updateParameters(bool, inputSettingsChannel_t ch);

  int layout() override;
  int registerDisplays() override;
  int setDefaultFormObject() override;
  int draw() override;
  // The Select hook: 0 when the form consumed the key (frequency and count entries, Video Avg
  // without a sensor), else the event for the focused field.
  int onEvent(int event) override;
  void setParentWindow(short tag) { parentWindow = tag; }
  INT16 getParentWindow() override { return parentWindow; }

  void synchronizeParameters();
  void watchParameters();
  void dontWatchParameters();

  // The field couplings (InputSettingsCouplings.cpp).
  void checkForSensor();
  void checkDisplayCouplings();
  void updateDisplayCouplings(InputSettingsDisplayChange c) override;
  // false: the Range field offers LOWER/UPPER and binds the alternate range; true: AUTO/LOWER/UPPER.
  void updateAutoRangeDisplay(bool standard, inputSettingsChannel_t ch);

  // The collection's side.
  uint32_t getLowerRangeChosen(int ch) override;
  uint32_t getLowerRangeChosenToo(int ch) override;
  void setLowerRangeChosen(int ch, uint32_t value) override;
  bool isCurrentScreen() override;
  void redrawMeasAvgField() override;

  // 1 when the item is the frequency or the averaging count field.
  bool isNumericField(const CFormKeyHandler* item) const;

  // The soft keys of the input settings menu press these.
  static int channelToggleCallback(CSarvekButtonDisplay* button);
  static int gatesCallback(CSarvekButtonDisplay*) { return 0; }
  static int acqnTraceCallback(CSarvekButtonDisplay*) { return 0; }
  static int offsetCallback(CSarvekButtonDisplay*) { return 0; }

  CSarvekButtonDisplay channelButton;
  CSarvekButtonDisplay gatesButton;
  CSarvekButtonDisplay acqnTraceButton;
  CSarvekButtonDisplay offsetsButton;
  CSarvekPopupEnumObjFormDisplay sensorModeField;
  CSarvekPopupEnumObjFormDisplay measAvgField;
  CScrollingTextualObjFormDisplay frequencyField{0, 1};
  CScrollingTextualObjFormDisplay measAvgCountField{0, 1};
  // Read and written by the collection from any task.
  std::atomic<uint32_t> lowerRangeChosenToo[2] = {0, 0};
  std::atomic<uint32_t> lowerRangeChosen[2] = {0, 0};
  InputSettingsParamCollection* params = nullptr;
  INT16 parentWindow = 0;
  INT16 sensorBoxTag = 0;
  INT16 channelBoxTag = 0;
  CTextDisplay titleText;
  CTextDisplay sensorLabel;
  CTextDisplay channelLabel;
  CSarvekPopupEnumObjFormDisplay rangeField;
  CSarvekPopupEnumObjFormDisplay videoBWField;
  CSarvekPopupEnumObjFormDisplay videoAvgCountField;
  InputSettingsCheckBox videoAvgBox;
  InputSettingsCheckBox stepDetectBox;
  uint32_t altRangeListShown = 0;

 private:
  // The settings channel (0 A, 1 B).
  int settingsChannel() const;
  // Whether item is one of this form's fields.
  bool ownsItem(const CFormKeyHandler* item) const;
  // Make the default field current and give it the focus; the item that had it loses it.
  void reFocus();
  // The video group greyed (changes 0, 7, 9, 12); true when the focus was moved.
  bool rescueVideo();
  // The sensor fields greyed (change 8).
  void rescueSensor();
  // Change 4 or 5 by the video averaging state, and 10 or 11 by the acquisition mode.
  void acquisitionChanges(int ch);
  // The layouts of the average-only sensors (changes 0, 7, 12; focusMoved: the video group's
  // rescue moved the focus) and of the normal sensor mode (changes 1, 6).
  void avgOnlyLayout(bool modeUsable, bool rangeUsable, bool focusMoved);
  void normalLayout(bool rangeUsable);
  void styleField(CTextualObjFormDisplay& f, bool usable, bool valueOnly = false);
  void styleField(CScrollingTextualObjFormDisplay& f, bool usable, bool valueOnly = false);
  // tick < 0 leaves the check mark's colour.
  void styleBox(InputSettingsCheckBox& b, bool usable, int tick = -1);
};
