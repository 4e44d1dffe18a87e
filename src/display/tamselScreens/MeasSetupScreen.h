// The measurement set-up form of the active measurement line: the two feeds (channel, gate,
// measurement mode), the feed function and combination, offset, relative with its "Rel" button,
// limits, the recorder output with its scale, and the line's reading.
//
// A feed field that does not apply is greyed and the arrow links skip it; updateScreen (every
// display cycle while the form is current) recomputes that and moves the focus off a field that
// has become greyed. Select remembers the value a field had (for the collection's follow-up) and
// opens the numeric entries.
//
// Tasks: keys in the front-panel task, updateScreen in the display task, the collection's calls
// in the task that changed the state. No lock of its own.
#pragma once
#include <atomic>

#include "framework/fpanel/fp2.h"
#include "gui/widgets/button.h"
#include "gui/widgets/checkBox.h"
#include "gui/widgets/formWindow.h"
#include "gui/widgets/popupEnum.h"
#include "gui/widgets/textualObj.h"
#include "src/display/tamselScreens/MeasSetupParameters.h"

class MeasSetupScreen : public CNoxBaseObj, public CSarvekBaseFormWindow {
 public:
  static const char* const kLineNames[4];

  MeasSetupScreen();
  explicit MeasSetupScreen(MeasSetupParameters* params);
  // Detaches the fields from the collection's objects (the running system never destroys it).
  ~MeasSetupScreen() override;

  virtual void setpData(MeasSetupParameters* params);
  virtual void setpData() {}

  int layout() override;
  int registerDisplays() override;
  int setDefaultFormObject() override;
  int draw() override;
  int reDraw() override { return CSarvekBaseFormWindow::reDraw(); }
  // Select: 0 when consumed, else the event.
  int onEvent(int event) override;

  void setParentWindow(short id);
  INT16 getParentWindow() override { return windowId; }

  void updateScreen();
  // Set by the collection when it could not reach the form (another task held the screen
  // manager): the next updateScreen applies the offset, relative, limits and recorder contexts.
  std::atomic<bool> contextsPending{false};
  void synchronizeParameters();
  void updateFeedFunc(bool);
  void updateOffsetCheck(bool on) { ChangeOffetValueContext(on); }
  void updateRelativeCheck(bool on) { ChangeRelativeContext(on); }
  void updateLimitsCheck(bool on) { ChangeLimitsMinMaxContext(on); }
  void updateRecorderOutput(bool on) { ChangeRecorderMinMaxContext(on); }
  // 1 for the fields whose Select opens a numeric entry.
  bool isNumericField(const CFormKeyHandler* item) const;

  int32_t OldChannel() const { return oldChannel; }
  uint8_t OldGate() const { return oldGate; }
  int32_t OldMeasMode(int feed) const { return feed == 0 || feed == 1 ? oldMeasMode[feed] : 0; }
  int32_t OldFeedFunction() const { return oldFeedFunction; }
  int32_t OldFeedCombination() const { return oldFeedCombination; }
  int32_t FeedNum() const { return feedNum; }
  bool IsFrontPanelUpdate() const { return frontPanelUpdate != 0; }
  void ClearFrontPanelUpdate() { frontPanelUpdate = 0; }
  bool IsFpRecorderUpdate() const { return fpRecorderUpdate != 0; }
  void ClearFpRecorderUpdate() { fpRecorderUpdate = 0; }

  int32_t FeedChannel(unsigned short feed);
  bool GateIsValid(unsigned short feed);
  bool MeasIsValid(unsigned short feed);
  void UpdateFeedContext();
  void UpdateRelativeValue();
  static int relativeActionCallback(CSarvekButtonDisplay* button);

  MeasSetupParameters* params = nullptr;
  INT16 windowId = 0;
  INT16 dividerTag = 0;
  CTextDisplay lineTitle, columnHeader, feed1Caption, feed2Caption;
  CSarvekPopupEnumObjFormDisplay feed1ChannelField;
  CTextualObjFormDisplay feed1GateField;
  CSarvekPopupEnumObjFormDisplay feed1MeasField;
  CSarvekPopupEnumObjFormDisplay functionField;
  CSarvekPopupEnumObjFormDisplay feed2ChannelField;
  CTextualObjFormDisplay feed2GateField;
  CSarvekPopupEnumObjFormDisplay feed2MeasField;
  CSarvekPopupEnumObjFormDisplay combinationField;
  CScrollingCheckBoxFormDisplay offsetCheck;
  CTextualObjFormDisplay offsetValueField;
  CScrollingCheckBoxFormDisplay relativeCheck;
  CSarvekButtonDisplay relButton;
  CTextDisplay relativeValueText;
  CTextDisplay resultCaption;
  CTextualObjDisplay resultField;
  CTextDisplay limitsHeader;
  CScrollingCheckBoxFormDisplay limitsCheck;
  CTextualObjFormDisplay lowerLimitField, upperLimitField;
  CSarvekPopupEnumObjFormDisplay recorderOutputField;
  CTextualObjFormDisplay recorderMinField, recorderMaxField;

 private:
  void DoGateEvent(int feed);
  void SaveChannel(int feed);
  void SaveMeasMode(int feed);
  void unitEntry(const Is_IdStruct* parameter, const Fp2_AFPtr* afun, int language, int index, int suffix);
  void openEntry(const Fp2_AFPtr* afun, int count, int suffix1, int suffix2);
  void openMenu(const Fp2_MenuPtr* menu);
  static void SetNavLUDR(CFormKeyHandler* item, CFormKeyHandler* left, CFormKeyHandler* up, CFormKeyHandler* down,
                         CFormKeyHandler* right);
  void ChangeFormContextColor(CTextualObjFormDisplay* field, bool on);
  void ChangeFormColor(CTextualObjFormDisplay* field, INT16 text, INT16 background);
  void ChangeEnumObjFormDisplayColor(CTextualObjFormDisplay* field, bool on);
  void ChangeOffetValueContext(bool on);
  void ChangeRelativeContext(bool on);
  void ChangeLimitsMinMaxContext(bool on);
  void ChangeRecorderMinMaxContext(bool on);
  void TextDisplayLayout(CTextDisplay& text, const char* string, int x, int y);
  void TextualObjFormDisplayLayout(CTextualObjFormDisplay& field, int xLabel, int xValue, int y);
  void PopupEnumDisplayLayout(CSarvekPopupEnumObjFormDisplay& field, int xLabel, int xValue, int y);
  void CheckBoxFormDisplayLayout(CScrollingCheckBoxFormDisplay& box, int xLabel, int xBox, int y);
  int activeLine();
  void applyContexts();

  int32_t oldChannel = 0;
  uint8_t oldGate = 0;
  int32_t oldMeasMode[2] = {};
  int32_t fpRecorderUpdate = 0;
  int32_t frontPanelUpdate = 0;
  int32_t oldFeedFunction = 0;
  int32_t oldFeedCombination = 0;
  int32_t feedNum = 0;
};

// The mode feed 0 or 1 had when Select was last pressed on its measurement field (the
// measurement-mode callback's question); without the form, the active line's present mode.
int32_t measSetupScreen_oldMeasMode(int feed);
