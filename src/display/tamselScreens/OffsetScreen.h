// The offset form: for the channel the input-settings screens show, the offset (on/off and dB),
// the offset and cal-factor table states with the table value at the measurement frequency, the
// cal factor and the duty cycle (on/off and percent).
//
// Fields follow the channel's sensor: the cal factor is read-only (greyed, the CF table "NA")
// without a sensor or with a self-calibrating W-series sensor, and duty-cycle correction is only
// there in average sensor mode with a sensor other than a Quiggle. Up and Down go round the
// usable fields; a check box reaches its value with Left/Right only while it is on. Select on a
// value field opens its entry with the matching termination menu.
//
// Tasks: keys, Select and the table buttons run in the front-panel task; checkForSensor in the
// display task and in a channel task that handles a sensor's removal. No lock of its own.
#pragma once
#include "gui/widgets/button.h"
#include "gui/widgets/checkBox.h"
#include "gui/widgets/formWindow.h"
#include "gui/widgets/textualObj.h"
#include "src/display/tamselScreens/OffsetParamCollection.h"

// The channel the screen titles name (the channel soft key sets it).
extern int tempChannel;

// A check box whose box background the form sets (8 usable, 16 greyed).
class OffsetCheckBox : public CScrollingCheckBoxFormDisplay {
 public:
  void setBoxBackground(INT16 colour) {
    loBackgroundPen = colour;
    box.setBackground(colour);
  }
  INT16 boxBackground() const { return loBackgroundPen; }
};

class OffsetScreen : public CNoxBaseObj, public CSarvekBaseFormWindow {
 public:
  // "Off", "On", then eight empty entries.
  static const char* const offsetOffOnStrings[10];

  OffsetScreen();
  explicit OffsetScreen(OffsetParamCollection* c);
  ~OffsetScreen() override = default;

  virtual void setpData(OffsetParamCollection* c);
  virtual void setpData() {}
  // Re-binds the cal factor's active function for channel ch; the flag is not used.
  virtual void updateParameters(bool, inputSettingsChannel_t ch);

  int layout() override;
  int registerDisplays() override;
  int setDefaultFormObject() override;
  int draw() override;
  // With the offsets menu current: opens the entry of the focused value field (0). Under another
  // menu: 0 while that field's entry is open, else the event unchanged; any other item: the
  // event unchanged.
  int onEvent(int event) override;
  void setParentWindow(short tag);
  INT16 getParentWindow() override { return parentWindow; }

  void synchronizeParameters();
  void checkForSensor();
  void sensorConnected();
  void sensorDisconnected();
  void updateFDOTableInfo();
  void updateCalFacTableInfo();
  void checkDisplayCouplings();
  void checkOffsetDisplayCouplings();
  void checkDutyCycleDisplayCouplings();
  // 1 when the item is the offset, duty-cycle or cal-factor value field.
  bool isNumericField(const CFormKeyHandler* item) const;

  CScrollingTextualObjFormDisplay offsetValueField{0, 1};
  CScrollingTextualObjFormDisplay dutyCycleValueField{0, 1};
  CScrollingTextualObjFormDisplay calFactorField{0, 1};
  OffsetParamCollection* pData = nullptr;
  int32_t sensorPresent = 0;
  INT16 parentWindow = 0;
  INT16 boxTag = 0;
  CTextDisplay titleText;
  CTextDisplay fdoNameText, fdoLabelText, fdoAtText, fdoValueText, fdoFreqText;
  CTextDisplay cfNameText, cfLabelText, cfAtText, cfValueText, cfFreqText;
  CSarvekButtonDisplay fdoTableButton, cfTableButton;
  OffsetCheckBox dutyCycleStateBox, offsetStateBox;
  char fdoValueString[11] = {};
  char fdoFreqString[11] = {};
  char fdoNameString[19] = {};
  char cfValueString[11] = {};
  char cfFreqString[11] = {};
  char cfNameString[21] = {};

 private:
  // The sensor-dependent state of the input-settings channel.
  int channelOf() const;
  bool averageMode(int ch) const;
  bool quiggle(int ch) const;
  bool calFactorEditable(int ch) const;
  // A W-series sensor that calibrates itself (no table flag).
  bool selfCalibrating(int ch) const;
  int istChannel() const;
  // Whether the entry that Select opens for the item is the open entry.
  bool entryOpenFor(const CFormKeyHandler* item) const;
  void fieldColours(CScrollingTextualObjFormDisplay& f, INT16 text, INT16 background);
};

int fdoCallback(CSarvekButtonDisplay* b);
int calFacCallback(CSarvekButtonDisplay* b);
