#include "src/display/tamselScreens/MeasConfigScreen.h"

#include "framework/fpanel/fp2.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/sarvek/dsGraph.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "generated/fpanel/fpanel.h"
#include "src/display/editing.h"

const char* const MeasConfigScreen::kChannelLabels[2] = {
    "Channel\\f7&\n\\f2\x1b&dBA\x1b&d@ B\\f7'",
    "Channel\\f7&\n\\f2A \x1b&dBB\x1b&d@\\f7'",
};

namespace {
const char* const kChannelTitles[2] = {"Channel A", "Channel B"};
}  // namespace

MeasConfigScreen::MeasConfigScreen() {
  channelButton.setButtonUse(CSarvekButtonDisplay::LATCHED_BUTTON);
  setNoxHandles(noxManager != nullptr ? noxManager->getNoxHandles() : nullptr);
}

MeasConfigScreen::MeasConfigScreen(MeasConfigParameters* p) : MeasConfigScreen() {
  setpData(p);
  boxTag = 0;
}

void MeasConfigScreen::setpData(MeasConfigParameters* p) {
  params = p;
  if (p == nullptr) return;
  struct {
    CScrollingTextualObjFormDisplay* field;
    CNoxFloat64ArrayObj* array;
  } rows[] = {{&ref1Field, &p->ref1Values}, {&ref2Field, &p->ref2Values}, {&durRefField, &p->durRefValues}};
  for (auto& r : rows) {
    r.field->setpData(r.array, &p->measChannel, static_cast<CBaseObj*>(r.array));
    r.field->setStartIndex(0);
    r.field->setLines(1);
  }
  channelButton.setpData(kChannelLabels[0], &MeasConfigScreen::meas_channelToggleCallback);
  setChannelState();
  storeCurrentRefPoints();
}

void MeasConfigScreen::setParentWindow(short id) {
  windowId = id;
  setpParentWindow(&windowId);
}

void MeasConfigScreen::TextualDisplayLayout(CTextDisplay& t, const char* text, int x, int y) {
  t.setText(text);
  t.setFont(2);
  t.setPos(static_cast<INT16>(x), static_cast<INT16>(y));
  t.setBackground(16);
  t.setTextColor(1);
  t.setAnchors(LEFT_TOP, LEFT_TOP);
}

int MeasConfigScreen::layout() {
  CSarvekBaseFormWindow::layout();
  TextualDisplayLayout(titleText, "Measurement Configuration", 45, 6);
  TextualDisplayLayout(channelText, kChannelTitles[channel], 18, 22);
  struct {
    CScrollingTextualObjFormDisplay* field;
    int y, valueX;
    CTextDisplay* unit;
    int unitX;
  } rows[] = {{&ref1Field, 50, 120, &ref1Unit, 170},
              {&ref2Field, 70, 120, &ref2Unit, 170},
              {&durRefField, 90, 155, &durRefUnit, 205}};
  for (auto& r : rows) {
    CScrollingTextualObjFormDisplay* f = r.field;
    f->labelText.setPos(20, static_cast<INT16>(r.y));
    f->labelText.setAnchors(LEFT_TOP, LEFT_TOP);
    f->labelText.setFont(2);
    f->labelText.setBackground(16);
    f->labelText.setTextColor(1);
    f->valueText.setPos(static_cast<INT16>(r.valueX), static_cast<INT16>(r.y));
    f->valueText.setAnchors(LEFT_TOP, LEFT_TOP);
    f->valueText.setFont(2);
    f->valueText.setTextColor(1);
    f->setW(50);
    f->setRightDisplay(f);
    f->setLeftDisplay(f);
    TextualDisplayLayout(*r.unit, "%", r.unitX, r.y);
  }
  ref1Field.setDownDisplay(&ref2Field);
  ref2Field.setDownDisplay(&durRefField);
  durRefField.setDownDisplay(&ref1Field);
  ref1Field.setUpDisplay(&durRefField);
  ref2Field.setUpDisplay(&ref1Field);
  durRefField.setUpDisplay(&ref2Field);
  return 0;
}

int MeasConfigScreen::registerDisplays() {
  CSarvekBaseDisplay::setpParentWindow(&windowId);
  registerDisplay(&titleText);
  registerDisplay(&channelText);
  registerDisplay(&ref1Field, &ref1Field);
  registerDisplay(&ref2Field, &ref2Field);
  registerDisplay(&durRefField, &durRefField);
  registerDisplay(&ref1Unit);
  registerDisplay(&ref2Unit);
  registerDisplay(&durRefUnit);
  return setDefaultFormObject();
}

int MeasConfigScreen::setDefaultFormObject() {
  pCurrentFormDisplay = &ref1Field;
  return 1;
}

int MeasConfigScreen::draw() {
  if (boxTag == 0 && windowId != 0) {
    const DsPoint box[] = {{18, 26}, {14, 26}, {14, 120}, {227, 120}, {227, 26}, {76, 26}};
    boxTag = drawLines(windowId, box, 6);
    sarvek_pen(boxTag, 9);
  }
  return CSarvekBaseFormWindow::draw();
}

int MeasConfigScreen::onEvent(int event) {
  int32_t ch = 0;
  Is_Handle* is = handles_ != nullptr ? handles_->Istate() : nullptr;
  if (is != nullptr) is->get(is, IST_ist_meas_channel, &ch, 0, nox_I32);
  struct {
    CFormKeyHandler* field;
    const Is_IdStruct* parameter;
    const Fp2_AFPtr* afun;
  } rows[] = {{&ref1Field, IST_meas_config_ref1_val, &AFUN_afun_meascfg_instref1},
              {&ref2Field, IST_meas_config_ref2_val, &AFUN_afun_meascfg_instref2},
              {&durRefField, IST_meas_config_durref_val, &AFUN_afun_meascfg_durref}};
  for (const auto& r : rows) {
    if (pCurrentFormDisplay != r.field) continue;
    display_saveCurrentIState(r.parameter, nullptr, static_cast<uint16_t>(channel));
    if (handles_ == nullptr) return 0;
    if (Fp2_MenuHandle* m = handles_->Fp2Menu())
      if (Fp2_MenuOps* ops = fp2_menuOps(m)) ops->openMenu(m, MENU_percentTerminationMenu);
    Fp2_AFHandle* af = handles_->Fp2AF();
    Fp2_AFOps* ops = r.afun != nullptr ? fp2_afOps(af) : nullptr;
    if (ops != nullptr) {
      // The engine keeps the record's address: the record itself, never a copy.
      const uint8_t mode = FP2_USE_SOPC;
      ops->fpa_selectAF(af, r.afun, FP2_ROLES_ALL, &mode, 1, static_cast<int>(ch + 1));
    }
    return 0;
  }
  return event;
}

int MeasConfigScreen::meas_channelToggleCallback(CSarvekButtonDisplay* b) {
  if (TamselDisplays* t = tamselDisplays)
    if (MeasConfigScreen* s = t->measConfigScreen) s->ChannelSelectChanged(b);
  return 0;
}

void MeasConfigScreen::showChannel() {
  const char* label = kChannelLabels[channel != 0 ? 1 : 0];
  channelButton.setText(label);
  channelButton.setpData(label, &MeasConfigScreen::meas_channelToggleCallback);
  channelText.setText(kChannelTitles[channel != 0 ? 1 : 0]);
}

void MeasConfigScreen::setChannelState() {
  Is_Handle* is = handles_ != nullptr ? handles_->Istate() : nullptr;
  int32_t v = channel;
  if (is != nullptr) is->lockedSet(is, IST_ist_meas_channel, &v, 0, nox_I32);
}

void MeasConfigScreen::refocusFirstField() {
  if (pCurrentFormDisplay != nullptr) pCurrentFormDisplay->onLoseFocus();
  pCurrentFormDisplay = &ref1Field;
  draw();
  ref1Field.onGetFocus();
}

void MeasConfigScreen::ChannelSelectChanged(CSarvekButtonDisplay* b) {
  if (synchronizing != 0) {
    UpdateChannelButtonInterface(b);
    synchronizing = 0;
    return;
  }
  if (params != nullptr) params->dontWatchParameters();
  channel = channel == 0 ? 1 : 0;
  if (b != nullptr && b != &channelButton) b->setText(kChannelLabels[channel]);
  showChannel();
  if (params != nullptr) params->watchParameters();
  storeCurrentRefPoints();
  setChannelState();
  refocusFirstField();
}

void MeasConfigScreen::UpdateChannelButtonInterface(CSarvekButtonDisplay* b) {
  channel = channel == 0 ? 1 : 0;
  if (b != nullptr && b != &channelButton) b->setText(kChannelLabels[channel]);
  showChannel();
  setChannelState();
  draw();
}

void MeasConfigScreen::synchronizeParameters() {
  Is_Handle* is = handles_ != nullptr ? handles_->Istate() : nullptr;
  int32_t ch = channel;
  if (is != nullptr) is->get(is, IST_ist_meas_channel, &ch, 0, nox_I32);
  if ((ch == 0 && channel == 1) || (ch == 1 && channel == 0)) {
    synchronizing = 1;
    channelButton.onSelectKeyPress();
  }
}

void MeasConfigScreen::storeCurrentRefPoints() {
  if (params != nullptr) params->storeCurrentRefPoints(channel);
}

void MeasConfigScreen::setValueWithinRange() {
  const int which = pCurrentFormDisplay == &ref1Field ? 1 : pCurrentFormDisplay == &ref2Field ? 2 : 0;
  if (params != nullptr) params->setValuesWithinRange(channel, which);
}

void MeasConfigScreen::setDefaultValues() {
  if (params != nullptr) params->setDefaultValues(channel);
  refocusFirstField();
}

void MeasConfigScreen::updateScreenPar() {
  if (params != nullptr) params->refreshParameters();
}

bool MeasConfigScreen::isNumericField(const CFormKeyHandler* item) const {
  return item != nullptr && (item == &ref1Field || item == &ref2Field || item == &durRefField);
}

void MeasConfigScreen::ChangeFormContextColor(CScrollingTextualObjFormDisplay* f, bool enabled) {
  if (enabled)
    ChangeFormColor(f, 1, 8);
  else
    ChangeFormColor(f, 9, 16);
}

void MeasConfigScreen::ChangeFormColor(CScrollingTextualObjFormDisplay* f, INT16 textColour, INT16 background) {
  if (f == nullptr) return;
  f->labelText.setTextColor(textColour);
  f->valueText.setTextColor(textColour);
  f->setLoBackgroundPen(background);
}
