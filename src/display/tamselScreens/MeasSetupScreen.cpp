#include "src/display/tamselScreens/MeasSetupScreen.h"

#include <cstring>

#include "framework/fpanel/fp2.h"
#include "framework/fpanel/fp2modes.h"
#include "framework/logging.h"
#include "framework/mcat.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/disp.h"
#include "src/display/editing.h"
#include "src/display/sarvek/dsGraph.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/tamselScreens/measSetupLinks.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/nox/fpengine_slots.h"
#include "generated/fpanel/fpanel.h"

// The single-reference relative request of the calculate commands (no header declares it).
HapCode calc_rel_mag_auto_c(int32_t choice, Is_Handle* is, double preRel, int32_t function,
                            const Nox_IntAlignStruct* sfx);

const char* const MeasSetupScreen::kLineNames[4] = {
    "Upper Window / Upper Measurement", "Lower Window / Upper Measurement", "Upper Window / Lower Measurement",
    "Lower Window / Lower Measurement"};

namespace {

char* kChannelLabels[9] = {const_cast<char*>("A"), const_cast<char*>("B")};
char* kMeasLabels[9] = {const_cast<char*>("Avg"), const_cast<char*>("Peak"), const_cast<char*>("Pk-Avg"),
                        const_cast<char*>("Min")};
char* kFunctionLabels[9] = {const_cast<char*>("Single"), const_cast<char*>("Combined")};
char* kCombinationLabels[9] = {const_cast<char*>("Feed1/Feed2"), const_cast<char*>("Feed1-Feed2")};
char* kRecorderLabels[9] = {const_cast<char*>("1"), const_cast<char*>("2"), const_cast<char*>("Off")};

// The relative value's text, at most 60 characters.
char relativeText[61] = "";

void saveState(const Is_IdStruct* parameter, const Is_IdStruct* companion, int index) {
  display_saveCurrentIState(parameter, companion, static_cast<uint16_t>(index));
}

}  // namespace

MeasSetupScreen::MeasSetupScreen() {
  relButton.setButtonUse(CSarvekButtonDisplay::MOMENTARY_BUTTON);
}

MeasSetupScreen::MeasSetupScreen(MeasSetupParameters* p) : MeasSetupScreen() {
  setNoxHandles(noxManager != nullptr ? noxManager->getNoxHandles() : nullptr);
  setpData(p);
}

MeasSetupScreen::~MeasSetupScreen() {
  for (CSarvekBaseDisplay* d : std::initializer_list<CSarvekBaseDisplay*>{
           &feed1ChannelField, &feed1GateField, &feed1MeasField, &functionField, &feed2ChannelField, &feed2GateField,
           &feed2MeasField, &combinationField, &offsetCheck, &offsetValueField, &relativeCheck, &resultField,
           &limitsCheck, &lowerLimitField, &upperLimitField, &recorderOutputField, &recorderMinField,
           &recorderMaxField})
    d->close();
}

void MeasSetupScreen::setpData(MeasSetupParameters* p) {
  params = p;
  if (p == nullptr) return;
  feed1ChannelField.setpData(&p->feed1Channel, &kChannelLabels, 2);
  feed1GateField.setpData(&p->feed1Gate);
  feed1MeasField.setpData(&p->feed1MeasMode, &kMeasLabels, 4);
  functionField.setpData(&p->feedFunction, &kFunctionLabels, 2);
  feed2ChannelField.setpData(&p->feed2Channel, &kChannelLabels, 2);
  feed2GateField.setpData(&p->feed2Gate);
  feed2MeasField.setpData(&p->feed2MeasMode, &kMeasLabels, 4);
  combinationField.setpData(&p->feedCombination, &kCombinationLabels, 2, 2);
  offsetCheck.setpData(&p->offsetOnOff, &p->offsetOnOff, &p->lineIndex);
  offsetValueField.setpData(&p->offsetValue);
  relativeCheck.setpData(&p->relativeOnOff, &p->relativeOnOff, &p->lineIndex);
  resultField.setpData(static_cast<IObj*>(&p->readingText), static_cast<ISubject*>(&p->readingText));
  relButton.setpData("Rel", &MeasSetupScreen::relativeActionCallback);
  limitsCheck.setpData(&p->limitsOnOff, &p->limitsOnOff, &p->lineIndex);
  lowerLimitField.setpData(&p->lowerLimit);
  upperLimitField.setpData(&p->upperLimit);
  recorderOutputField.setpData(&p->recorderOutput, &kRecorderLabels, 3);
  recorderMinField.setpData(&p->recorderMin);
  recorderMaxField.setpData(&p->recorderMax);
}

void MeasSetupScreen::setParentWindow(short id) {
  windowId = id;
  setpParentWindow(&windowId);
}

// The state's copy of the display's active line (the display writes both together).
int MeasSetupScreen::activeLine() { return params != nullptr ? params->ActiveLine() : 0; }

// ---- placement ----

void MeasSetupScreen::TextDisplayLayout(CTextDisplay& t, const char* string, int x, int y) {
  if (string != nullptr) t.setText(string);
  t.setFont(2);
  t.setPos(static_cast<INT16>(x), static_cast<INT16>(y));
  t.setAnchors(LEFT_TOP, LEFT_TOP);
  t.setBackground(16);
  t.setTextColor(1);
}

void MeasSetupScreen::TextualObjFormDisplayLayout(CTextualObjFormDisplay& f, int xLabel, int xValue, int y) {
  TextDisplayLayout(f.labelText, nullptr, xLabel, y);
  TextDisplayLayout(f.valueText, nullptr, xValue, y);
  f.valueText.setBackground(8);
}

void MeasSetupScreen::PopupEnumDisplayLayout(CSarvekPopupEnumObjFormDisplay& f, int xLabel, int xValue, int y) {
  TextualObjFormDisplayLayout(f, xLabel, xValue, y);
  f.fieldFrame.setFrameColors(8, 1);
  f.setDialogData(windowId, 2);
}

void MeasSetupScreen::CheckBoxFormDisplayLayout(CScrollingCheckBoxFormDisplay& b, int xLabel, int xBox, int y) {
  TextDisplayLayout(b.labelText, nullptr, xLabel, y);
  b.checkBox.setPos(static_cast<INT16>(xBox), static_cast<INT16>(y));
}

void MeasSetupScreen::SetNavLUDR(CFormKeyHandler* item, CFormKeyHandler* left, CFormKeyHandler* up,
                                 CFormKeyHandler* down, CFormKeyHandler* right) {
  item->setLeftDisplay(left);
  item->setUpDisplay(up);
  item->setDownDisplay(down);
  item->setRightDisplay(right);
}

int MeasSetupScreen::layout() {
  CSarvekBaseFormWindow::layout();
  const int line = params != nullptr ? params->ActiveLine() : 0;
  TextDisplayLayout(titleText, "Measurement Setup", 60, 3);
  TextDisplayLayout(lineTitle, kLineNames[line], 15, 16);
  TextDisplayLayout(columnHeader, "Chan Gate Meas      Combination", 45, 40);
  TextDisplayLayout(feed1Caption, "Feed1:", 5, 55);
  PopupEnumDisplayLayout(feed1ChannelField, 5, 55, 55);
  feed1ChannelField.setHeightWidth(51, 74);
  TextualObjFormDisplayLayout(feed1GateField, 85, 85, 55);
  PopupEnumDisplayLayout(feed1MeasField, 105, 105, 55);
  feed1MeasField.setW(45);
  feed1MeasField.setHeightWidth(85, 74);
  PopupEnumDisplayLayout(functionField, 155, 155, 55);
  functionField.setW(44);
  functionField.setHeightWidth(51, 70);
  TextDisplayLayout(feed2Caption, "Feed2:", 5, 72);
  PopupEnumDisplayLayout(feed2ChannelField, 5, 55, 72);
  feed2ChannelField.setHeightWidth(51, 74);
  TextualObjFormDisplayLayout(feed2GateField, 85, 85, 72);
  PopupEnumDisplayLayout(feed2MeasField, 105, 105, 72);
  feed2MeasField.setW(45);
  feed2MeasField.setHeightWidth(85, 74);
  PopupEnumDisplayLayout(combinationField, 155, 155, 72);
  combinationField.setW(76);
  combinationField.setHeightWidth(51, 80);
  CheckBoxFormDisplayLayout(offsetCheck, 5, 55, 99);
  TextualObjFormDisplayLayout(offsetValueField, 75, 75, 100);
  offsetValueField.setW(62);
  CheckBoxFormDisplayLayout(relativeCheck, 5, 55, 118);
  relButton.setAnchors(LEFT_TOP);
  relButton.setPosition(72, 117);
  relButton.setTextPosition(74, 119);
  relButton.setDimensions(22, 14);
  relButton.setFont(2);
  relButton.setText("Rel");
  relButton.setColors(9, 1, 8, 1);
  relButton.highlightEnable(true);
  TextDisplayLayout(relativeValueText, relativeText, 97, 119);
  TextDisplayLayout(resultCaption, "Result", 170, 102);
  TextDisplayLayout(resultField.labelText, nullptr, 170, 117);
  TextDisplayLayout(resultField.valueText, nullptr, 170, 117);
  TextDisplayLayout(limitsHeader, "Min Power      Max Power", 85, 140);
  CheckBoxFormDisplayLayout(limitsCheck, 5, 55, 154);
  TextualObjFormDisplayLayout(lowerLimitField, 85, 85, 155);
  lowerLimitField.setW(74);
  TextualObjFormDisplayLayout(upperLimitField, 163, 163, 155);
  upperLimitField.setW(74);
  PopupEnumDisplayLayout(recorderOutputField, 5, 55, 175);
  recorderOutputField.setW(28);
  recorderOutputField.setHeightWidth(68, 60);
  TextualObjFormDisplayLayout(recorderMinField, 85, 85, 175);
  recorderMinField.setW(74);
  TextualObjFormDisplayLayout(recorderMaxField, 163, 163, 175);
  recorderMaxField.setW(74);

  // The links the contexts leave alone; the others are set here first and again by the contexts.
  SetNavLUDR(&feed1ChannelField, &functionField, &recorderOutputField, &offsetCheck, &feed1GateField);
  SetNavLUDR(&feed1GateField, &feed1ChannelField, &recorderOutputField, &offsetCheck, &feed1MeasField);
  SetNavLUDR(&feed1MeasField, &feed1GateField, &recorderOutputField, &offsetCheck, &functionField);
  SetNavLUDR(&functionField, &feed1MeasField, &recorderOutputField, &offsetCheck, &feed1ChannelField);
  SetNavLUDR(&feed2ChannelField, &combinationField, &feed1ChannelField, &offsetCheck, &feed2GateField);
  SetNavLUDR(&feed2GateField, &feed2ChannelField, &feed1GateField, &offsetCheck, &feed2MeasField);
  SetNavLUDR(&feed2MeasField, &feed2GateField, &feed1MeasField, &offsetCheck, &combinationField);
  SetNavLUDR(&combinationField, &feed2MeasField, &functionField, &offsetCheck, &feed2ChannelField);
  SetNavLUDR(&offsetCheck, &offsetValueField, &functionField, &relativeCheck, &offsetValueField);
  SetNavLUDR(&offsetValueField, &offsetCheck, &functionField, &relativeCheck, &offsetCheck);
  SetNavLUDR(&relativeCheck, &relButton, &offsetCheck, &limitsCheck, &relButton);
  SetNavLUDR(&relButton, &relativeCheck, &offsetCheck, &limitsCheck, &relativeCheck);
  SetNavLUDR(&limitsCheck, &upperLimitField, &relativeCheck, &recorderOutputField, &lowerLimitField);
  SetNavLUDR(&lowerLimitField, &limitsCheck, &relativeCheck, &recorderOutputField, &upperLimitField);
  SetNavLUDR(&upperLimitField, &lowerLimitField, &relativeCheck, &recorderOutputField, &limitsCheck);
  SetNavLUDR(&recorderOutputField, &recorderMaxField, &limitsCheck, &feed1MeasField, &recorderMinField);
  SetNavLUDR(&recorderMinField, &recorderOutputField, &limitsCheck, &feed1MeasField, &recorderMaxField);
  SetNavLUDR(&recorderMaxField, &recorderMinField, &limitsCheck, &feed1MeasField, &recorderOutputField);

  if (params != nullptr) {
    ChangeOffetValueContext(params->OffsetCheckIsSet());
    ChangeRelativeContext(params->RelativeCheckIsSet());
    ChangeLimitsMinMaxContext(params->LimitsCheckIsSet());
    UpdateFeedContext();
    ChangeRecorderMinMaxContext(params->RecorderOutputIsSet());
  }
  return 0;
}

int MeasSetupScreen::registerDisplays() {
  CSarvekBaseDisplay::setpParentWindow(&windowId);
  registerDisplay(&titleText);
  registerDisplay(&lineTitle);
  registerDisplay(&columnHeader);
  registerDisplay(&feed1Caption);
  registerDisplay(&feed1ChannelField);
  registerDisplay(&feed1GateField);
  registerDisplay(&feed1MeasField);
  registerDisplay(&functionField);
  registerDisplay(&feed2Caption);
  registerDisplay(&feed2ChannelField);
  registerDisplay(&feed2GateField);
  registerDisplay(&feed2MeasField);
  registerDisplay(&combinationField);
  registerDisplay(static_cast<CSarvekBaseDisplay*>(&offsetCheck));
  registerDisplay(&offsetValueField);
  registerDisplay(static_cast<CSarvekBaseDisplay*>(&relativeCheck));
  registerDisplay(&relativeValueText);
  registerDisplay(static_cast<CSarvekBaseDisplay*>(&relButton));
  registerDisplay(&resultCaption);
  registerDisplay(&resultField);
  registerDisplay(&limitsHeader);
  registerDisplay(static_cast<CSarvekBaseDisplay*>(&limitsCheck));
  registerDisplay(&lowerLimitField);
  registerDisplay(&upperLimitField);
  registerDisplay(&recorderOutputField);
  registerDisplay(&recorderMinField);
  registerDisplay(&recorderMaxField);
  return setDefaultFormObject();
}

int MeasSetupScreen::setDefaultFormObject() {
  pCurrentFormDisplay = &functionField;
  return 1;
}

int MeasSetupScreen::draw() {
  if (dividerTag == 0 && windowId != 0) {
    const DsPoint divider[] = {{163, 100}, {163, 130}, {164, 130}, {164, 100}};
    dividerTag = drawLines(windowId, divider, 4);
    sarvek_pen(dividerTag, 9);
  }
  return CSarvekBaseFormWindow::draw();
}

// ---- validity and contexts ----

int32_t MeasSetupScreen::FeedChannel(unsigned short feed) {
  return readEnum(IST_calc_feedChannel, 2 * activeLine() + (feed != 0 ? 1 : 0));
}

bool MeasSetupScreen::MeasIsValid(unsigned short feed) {
  const int32_t ch = FeedChannel(feed);
  const Channel* c = ch == 0 || ch == 1 ? channels[ch] : nullptr;
  if (c == nullptr || c->sensorRecord == nullptr) return false;
  return c->sensorRecord->kind.load() != 2 && c->measMode.load() == 1;
}

bool MeasSetupScreen::GateIsValid(unsigned short feed) {
  return MeasIsValid(feed) && scpi_isRealTrigSource(FeedChannel(feed));
}

void MeasSetupScreen::ChangeFormColor(CTextualObjFormDisplay* f, INT16 text, INT16 background) {
  f->labelText.setTextColor(text);
  f->valueText.setTextColor(text);
  f->setLoBackgroundPen(background);
  f->valueText.setBackground(background);
  f->fieldFrame.setBackground(background);
}

void MeasSetupScreen::ChangeFormContextColor(CTextualObjFormDisplay* f, bool on) {
  if (on)
    ChangeFormColor(f, 1, 8);
  else
    ChangeFormColor(f, 9, 16);
  f->reDraw();
}

void MeasSetupScreen::ChangeEnumObjFormDisplayColor(CTextualObjFormDisplay* f, bool on) {
  const INT16 text = on ? 1 : 9, background = on ? 8 : 16;
  f->valueText.setTextColor(text);
  f->setLoBackgroundPen(background);
  f->valueText.setBackground(background);
  f->fieldFrame.setBackground(background);
  f->reDraw();
  CSarvekBaseWindow::reDraw();
}

void MeasSetupScreen::UpdateFeedContext() {
  if (params == nullptr) return;
  const bool F = params->FeedFuncIsSet();
  const bool G1 = GateIsValid(0), M1 = MeasIsValid(0);
  const bool G2 = F && GateIsValid(1), M2 = F && MeasIsValid(1);

  ChangeFormContextColor(&feed1ChannelField, true);
  ChangeFormContextColor(&feed1GateField, G1);
  ChangeFormContextColor(&feed1MeasField, M1);
  ChangeFormContextColor(&feed2ChannelField, F);
  ChangeFormContextColor(&feed2GateField, G2);
  ChangeFormContextColor(&feed2MeasField, M2);
  ChangeEnumObjFormDisplayColor(&combinationField, F);

  CFormKeyHandler* offset = &offsetCheck;
  feed1ChannelField.setDownDisplay(F ? static_cast<CFormKeyHandler*>(&feed2ChannelField) : offset);
  feed1GateField.setDownDisplay(G2 ? static_cast<CFormKeyHandler*>(&feed2GateField) : offset);
  feed1MeasField.setDownDisplay(M2 ? static_cast<CFormKeyHandler*>(&feed2MeasField) : offset);
  functionField.setDownDisplay(F ? static_cast<CFormKeyHandler*>(&combinationField) : offset);
  CFormKeyHandler* up = F ? static_cast<CFormKeyHandler*>(&combinationField) : &functionField;
  offsetCheck.setUpDisplay(up);
  offsetValueField.setUpDisplay(up);

  auto first = [](std::initializer_list<std::pair<bool, CFormKeyHandler*>> choices, CFormKeyHandler* otherwise) {
    for (const auto& c : choices)
      if (c.first) return c.second;
    return otherwise;
  };
  feed1ChannelField.setRightDisplay(first({{G1, &feed1GateField}, {M1, &feed1MeasField}}, &functionField));
  feed1GateField.setRightDisplay(first({{M1, &feed1MeasField}}, &functionField));
  feed1GateField.setLeftDisplay(&feed1ChannelField);
  feed1MeasField.setLeftDisplay(first({{G1, &feed1GateField}}, &feed1ChannelField));
  functionField.setRightDisplay(&feed1ChannelField);
  functionField.setLeftDisplay(first({{M1, &feed1MeasField}, {G1, &feed1GateField}}, &feed1ChannelField));
  feed2ChannelField.setRightDisplay(
      first({{G2, &feed2GateField}, {M2, &feed2MeasField}, {F, &combinationField}}, &feed2ChannelField));
  feed2ChannelField.setLeftDisplay(
      first({{F, &combinationField}, {M2, &feed2MeasField}, {G2, &feed2GateField}}, &feed2ChannelField));
  feed2GateField.setRightDisplay(first({{M2, &feed2MeasField}}, &combinationField));
  feed2GateField.setLeftDisplay(first({{F, &feed2ChannelField}}, &combinationField));
  feed2MeasField.setLeftDisplay(first({{G2, &feed2GateField}, {F, &feed2ChannelField}}, &combinationField));
  combinationField.setRightDisplay(
      first({{F, &feed2ChannelField}, {G2, &feed2GateField}, {M2, &feed2MeasField}}, &combinationField));
  combinationField.setLeftDisplay(
      first({{M2, &feed2MeasField}, {G2, &feed2GateField}, {F, &feed2ChannelField}}, &combinationField));

  UpdateRelativeValue();

  if (!isCurrentWindow(this)) return;
  CFormKeyHandler* current = pCurrentFormDisplay;
  CSarvekPopupEnumObjDialog* list = pCurrentEnumPopup;
  if (list != nullptr && current == list) current = list->Parent();
  const bool invalid = (current == &feed1GateField && !G1) || (current == &feed1MeasField && !M1) ||
                       (current == &feed2ChannelField && !F) || (current == &feed2GateField && !G2) ||
                       (current == &feed2MeasField && !M2);
  if (invalid) {
    if (list != nullptr) list->onNavHomeKeyPress();
    if (pCurrentFormDisplay != nullptr) pCurrentFormDisplay->onLoseFocus();
    setDefaultFormObject();
    pCurrentFormDisplay->onGetFocus();
  } else if (list != nullptr) {
    list->draw();
  }
}

void MeasSetupScreen::ChangeOffetValueContext(bool on) {
  ChangeFormContextColor(&offsetValueField, on);
  CFormKeyHandler* side = on ? static_cast<CFormKeyHandler*>(&offsetValueField) : &offsetCheck;
  offsetCheck.setLeftDisplay(side);
  offsetCheck.setRightDisplay(side);
  CSarvekBaseWindow::reDraw();
}

void MeasSetupScreen::ChangeRelativeContext(bool on) {
  relativeValueText.setTextColor(on ? 1 : 9);
  relButton.setBackgroundColor(on ? 8 : 16);
  relButton.setTextColor(on ? 1 : 9);
  CFormKeyHandler* side = on ? static_cast<CFormKeyHandler*>(&relButton) : &relativeCheck;
  relativeCheck.setLeftDisplay(side);
  relativeCheck.setRightDisplay(side);
  relButton.reDraw();
  relativeValueText.reDraw();
  CSarvekBaseWindow::reDraw();
}

void MeasSetupScreen::ChangeLimitsMinMaxContext(bool on) {
  ChangeFormContextColor(&lowerLimitField, on);
  ChangeFormContextColor(&upperLimitField, on);
  limitsCheck.setLeftDisplay(on ? static_cast<CFormKeyHandler*>(&upperLimitField) : &limitsCheck);
  limitsCheck.setRightDisplay(on ? static_cast<CFormKeyHandler*>(&lowerLimitField) : &limitsCheck);
  CSarvekBaseWindow::reDraw();
}

void MeasSetupScreen::ChangeRecorderMinMaxContext(bool on) {
  ChangeFormContextColor(&recorderMinField, on);
  ChangeFormContextColor(&recorderMaxField, on);
  recorderOutputField.setLeftDisplay(on ? static_cast<CFormKeyHandler*>(&recorderMaxField) : &recorderOutputField);
  recorderOutputField.setRightDisplay(on ? static_cast<CFormKeyHandler*>(&recorderMinField) : &recorderOutputField);
  CSarvekBaseWindow::reDraw();
}

void MeasSetupScreen::updateFeedFunc(bool) { UpdateFeedContext(); }

void MeasSetupScreen::applyContexts() {
  if (params == nullptr) return;
  ChangeOffetValueContext(params->OffsetCheckIsSet());
  ChangeRelativeContext(params->RelativeCheckIsSet());
  ChangeLimitsMinMaxContext(params->LimitsCheckIsSet());
  ChangeRecorderMinMaxContext(params->RecorderOutputIsSet());
}

void MeasSetupScreen::updateScreen() {
  if (contextsPending.exchange(false)) applyContexts();
  UpdateFeedContext();
  resultField.reDraw();
}

void MeasSetupScreen::synchronizeParameters() {
  UpdateFeedContext();
  resultField.reDraw();
  draw();
}

// ---- relative ----

void MeasSetupScreen::UpdateRelativeValue() {
  if (!isCurrentWindow(this)) return;
  const int line = activeLine();
  const double v = readState<double>(IST_calc_rel_mag_watts, line, nox_F64, 0.0);
  const bool ratio = fpanel_isRatioMeasurement(line);
  if (v == 0.0) {
    // The formatter would divide by the zero reference.
    const bool linear = readEnum(IST_meas_units, line) == 0;
    std::strcpy(relativeText, ratio ? (linear ? "0.00 %" : "inf dB") : (linear ? "0.00 W" : "inf dBm"));
  } else {
    const Fp2_AFPtr* record = ratio ? &AFUN_relLevelMagPower : &AFUN_relLevelMagDbmW;
    Fp2_AFHandle* af = handles_ != nullptr ? handles_->Fp2AF() : nullptr;
    Fp2_AFOps* ops = af != nullptr ? fp2_afOps(af) : nullptr;
    char text[FP2_WORK_MAX + 1] = "";
    if (record != nullptr && ops != nullptr && ops->fpa_formatAF != nullptr) {
      const Fp2_AFPtr r = *record;
      const uint8_t mode = FP2_USE_SOPC;
      ops->fpa_formatAF(af, &r, text, FP2_FORMAT_EXTERNAL, &mode, 1, line + 1);
    }
    text[60] = '\0';
    std::strcpy(relativeText, text[0] != '\0' ? text : " ");
  }
  relativeValueText.setText(relativeText);
}

int MeasSetupScreen::relativeActionCallback(CSarvekButtonDisplay*) {
  TamselDisplays* t = tamselDisplays;
  MeasSetupScreen* s = t != nullptr ? t->measSetupScreen : nullptr;
  if (s == nullptr) return 0;
  const int line = s->activeLine();
  const double reading = readState<double>(IST_preRel_measurement, line, nox_F64, 0.0);
  const int32_t function = readEnum(IST_function, line);
  Is_Handle* is = s->handles_ != nullptr ? s->handles_->Istate() : nullptr;
  Nox_IntAlignStruct sfx{};
  sfx.suffix[0] = static_cast<uint16_t>(line + 1);
  calc_rel_mag_auto_c(2, is, reading, function, &sfx);
  return 0;
}

// ---- Select ----

void MeasSetupScreen::openMenu(const Fp2_MenuPtr* menu) {
  if (menu == nullptr || handles_ == nullptr) return;
  if (Fp2_MenuHandle* m = handles_->Fp2Menu())
    if (Fp2_MenuOps* ops = fp2_menuOps(m)) ops->openMenu(m, *menu);
}

void MeasSetupScreen::openEntry(const Fp2_AFPtr* afun, int count, int suffix1, int suffix2) {
  if (afun == nullptr || handles_ == nullptr) return;
  Fp2_AFHandle* af = handles_->Fp2AF();
  Fp2_AFOps* ops = af != nullptr ? fp2_afOps(af) : nullptr;
  if (ops == nullptr) return;
  // The engine keeps the record's address: the record itself, never a copy.
  const uint8_t mode = FP2_USE_SOPC;
  if (count == 2)
    ops->fpa_selectAF(af, afun, FP2_ROLES_ALL, &mode, 2, suffix1, suffix2);
  else
    ops->fpa_selectAF(af, afun, FP2_ROLES_ALL, &mode, 1, suffix1);
}

void MeasSetupScreen::unitEntry(const Is_IdStruct* parameter, const Fp2_AFPtr* afun, int language, int index,
                                int suffix) {
  saveState(parameter, nullptr, index);
  const int32_t u = readEnum(IST_fpUnits, activeLine());
  display_setAFunSuffix(afun, u, parameter, static_cast<uint16_t>(index));
  if (u < 0 || u > 3) return;
  // The hidden units menu's key u + 1 opens the termination menu of the units.
  if (handles_ != nullptr)
    if (Fp2_MenuHandle* m = handles_->Fp2Menu()) {
      openMenu(&MENU_hiddenUnitsMenu);
      if (m->pressKey != nullptr) m->pressKey(m, static_cast<int16_t>(u + 1), 0);
    }
  if (u == 0 || u == 2) {
    openEntry(afun, 1, suffix, 0);
    return;
  }
  if (handles_ != nullptr)
    if (Fp2_AFHandle* af = handles_->Fp2AF())
      if (af->mcat != nullptr && af->mcat->setLanguage != nullptr)
        af->mcat->setLanguage(af->mcat, static_cast<int8_t>(language));
  openEntry(&AFUN_afun_linear_editing, 1, suffix, 0);
}

void MeasSetupScreen::SaveChannel(int feed) {
  feedNum = feed;
  oldChannel = readEnum(IST_calc_feedChannel, 2 * activeLine() + feed);
}

void MeasSetupScreen::SaveMeasMode(int feed) {
  feedNum = feed;
  oldMeasMode[feed] = readEnum(IST_calc_measMode, 2 * activeLine() + feed);
}

void MeasSetupScreen::DoGateEvent(int feed) {
  const int line = activeLine();
  feedNum = feed;
  saveState(IST_calc_feedChannel, nullptr, 2 * line + feed);
  oldGate = readState<uint8_t>(IST_calc_gateNumber, 2 * line + feed, nox_U8, 0);
  openMenu(&MENU_enterCancelTerminationMenu);
  openEntry(feed == 0 ? &AFUN_feed1_gate : &AFUN_feed2_gate, 2, line + 1, feed + 1);
}

int MeasSetupScreen::onEvent(int event) {
  frontPanelUpdate = 1;
  const int line = activeLine();
  CFormKeyHandler* f = pCurrentFormDisplay;
  if (f == &feed1ChannelField || f == &feed2ChannelField) {
    SaveChannel(f == &feed1ChannelField ? 0 : 1);
    return event;
  }
  if (f == &feed1GateField || f == &feed2GateField) {
    DoGateEvent(f == &feed1GateField ? 0 : 1);
    return 0;
  }
  if (f == &feed1MeasField || f == &feed2MeasField) {
    SaveMeasMode(f == &feed1MeasField ? 0 : 1);
    return event;
  }
  if (f == &functionField) {
    oldFeedFunction = readEnum(IST_feedFunction, line);
    return event;
  }
  if (f == &combinationField) {
    oldFeedCombination = readEnum(IST_feedCombination, line);
    return event;
  }
  if (f == &offsetValueField) {
    saveState(IST_calc_gain_mag, IST_calc_gain_state, line);
    openMenu(&MENU_dbTerminationMenu);
    openEntry(&AFUN_displayOffset, 1, line + 1, 0);
    return 0;
  }
  if (f == &lowerLimitField || f == &upperLimitField) {
    const bool lower = f == &lowerLimitField;
    unitEntry(lower ? IST_calc_lim_low : IST_calc_lim_upp, lower ? &AFUN_calcLimMin : &AFUN_calcLimMax,
              lower ? mcat_language2 : mcat_language1, line, line + 1);
    return 0;
  }
  if (f == &recorderOutputField) {
    saveState(IST_calc_recorderOutput, nullptr, line);
    fpRecorderUpdate = 1;
    return event;
  }
  if (f == &recorderMinField || f == &recorderMaxField) {
    if (!fpanel_isValidRecorderOutput(line)) return 0;
    const int o = fpanel_selectedRecorderOutput(line);
    const bool min = f == &recorderMinField;
    unitEntry(min ? IST_recorderMin : IST_recorderMax, min ? &AFUN_recorderMin : &AFUN_recorderMax, mcat_language3, o,
              o + 1);
    return 0;
  }
  return event;
}

bool MeasSetupScreen::isNumericField(const CFormKeyHandler* item) const {
  // The gate fields open their entry on Select only.
  return item != nullptr && (item == &offsetValueField || item == &lowerLimitField || item == &upperLimitField ||
                             item == &recorderMinField || item == &recorderMaxField);
}

// The measurement-mode callback's question: the mode feed 0 or 1 had when Select was last pressed
// on its field; without the form, the mode the active line's feed has now (no change).
int32_t measSetupScreen_oldMeasMode(int feed) {
  TamselDisplays* t = tamselDisplays;
  if (t != nullptr && t->measSetupScreen != nullptr) return t->measSetupScreen->OldMeasMode(feed);
  const int32_t line = readEnum(IST_active_window, 0);
  return readEnum(IST_calc_measMode, 2 * (line >= 0 && line <= 3 ? line : 0) + (feed != 0 ? 1 : 0));
}
