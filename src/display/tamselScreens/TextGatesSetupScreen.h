// The gate set-up form: start and length of the four time gates of one channel, eight numeric
// fields in four rows. Select on a field opens that gate's own entry with the expanded-time
// termination menu.
//
// While perpetual gating holds a gate on a triggered acquisition (any acquisition mode but free
// run), that gate's row is greyed and left out of the focus walk; the focus starts on gate 1
// start, or gate 2 start when gate 1 is the perpetual gate. Nothing observes the perpetual
// states: a change shows with the next draw. The perpetual states, the acquisition mode and the
// title are read for the settings channel.
//
// Tasks: keys and Select run in the front-panel task; draws in the task that asks the screen
// manager for them. No lock of its own.
#pragma once
#include "gui/widgets/formWindow.h"
#include "gui/widgets/textualObj.h"
#include "src/display/tamselScreens/TextGatesParamCollection.h"

// The channel the screen titles name (the channel soft key sets it).
extern int tempChannel;

// 0 channel A, 1 channel B.
using inputSettingsChannel_t = int;

class TextGatesSetupScreen : public CNoxBaseObj, public CSarvekBaseFormWindow {
 public:
  explicit TextGatesSetupScreen(TextGatesParamCollection* c);
  ~TextGatesSetupScreen() override = default;

  // Binds field g of each column to gate g's start and length.
  virtual void setpData(TextGatesParamCollection* c);
  virtual void setpData() {}
  virtual void updateParameters(bool, inputSettingsChannel_t) {}

  // Places every field; styles and links them for the normal form or for perpetual gating.
  int layout() override;
  int registerDisplays() override;
  int setDefaultFormObject() override;
  int draw() override;
  // Select on a gate field opens its entry (0); any other field: the event unchanged.
  int onEvent(int event) override;
  void setParentWindow(short tag) { parentWindow = tag; }
  INT16 getParentWindow() override { return parentWindow; }

  void synchronizeParameters();
  void setPerpetualGateDefFormObj();
  void updateForPerpetualGating();
  // True when perpetual gating holds a gate on a triggered acquisition of the settings channel.
  bool perpetualCondition() const;
  // 1 when the item is one of the eight gate fields.
  bool isNumericField(const CFormKeyHandler* item) const;

  // Gate g (0 to 3): start and length.
  CTextualObjFormDisplay startField[4];
  CTextualObjFormDisplay lengthField[4];
  CTextDisplay titleText;
  TextGatesParamCollection* pData = nullptr;
  INT16 parentWindow = 0;
  INT16 boxTag = 0;

 private:
  // The channel whose gates the fields show (IST_ist_channel).
  int istChannel() const;
  void placeFields();
  void styleRow(int gate, bool greyed);
  // The reading-order and column links over the rows not left out (skip: -1 for none).
  void linkRows(int skip);
};
