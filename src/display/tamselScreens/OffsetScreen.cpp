#include "src/display/tamselScreens/OffsetScreen.h"

#include <cstdio>
#include <cstring>

#include "framework/fpanel/fp2.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/sarvek/dsGraph.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/cftables.h"
#include "src/meas/channel.h"
#include "src/meas/fdotables.h"
#include "src/meas/sensor.h"
#include "generated/fpanel/fpanel.h"
#include "src/display/editing.h"
#include "src/nox/callbacks/FpKeyFilter.h"

int tempChannel = 0;

const char* const OffsetScreen::offsetOffOnStrings[10] = {"Off", "On"};

namespace {

const char* const kTitles[2] = {"Channel A Offset Setup", "Channel B Offset Setup"};

// The frame around the form, open at the top for the title.
const DsPoint offsetScreenBox[] = {{50, 10}, {2, 10}, {2, 155}, {234, 155}, {234, 10}, {190, 10}};

const sensor* sensorOf(int ch) {
  if (ch < 0 || ch > 1 || channels[ch] == nullptr) return nullptr;
  return static_cast<sensor*>(channels[ch]->sensorRecord);
}
// A channel without a sensor object counts as one without a sensor.
bool sensorConnectedOn(int ch) {
  const sensor* s = sensorOf(ch);
  return s != nullptr && s->kind.load() != SENSOR_KIND_NONE;
}

void frequencyText(char* out, size_t size, uint32_t kHz) {
  if (kHz >= 1000000u)
    std::snprintf(out, size, "%.3fGHz", kHz / 1e6);
  else if (kHz >= 1000u)
    std::snprintf(out, size, "%.3fMHz", kHz / 1000.0);
  else if (kHz != 0)
    std::snprintf(out, size, "%ldkHz", static_cast<long>(kHz));
  else
    std::snprintf(out, size, "--");
}

void tenthsPercentText(char* out, size_t size, unsigned short value) {
  if (value == 0)
    std::snprintf(out, size, "--");
  else
    std::snprintf(out, size, "%.1f%%", value / 10.0);
}

void textLayout(CTextDisplay& t, const char* text, int x, int y, INT16 font) {
  t.setText(text);
  t.setFont(font);
  t.setPos(static_cast<INT16>(x), static_cast<INT16>(y));
  t.setBackground(16);
  t.setTextColor(1);
  t.setAnchors(LEFT_TOP, LEFT_TOP);
}

void buttonLayout(CSarvekButtonDisplay& b, int x, int y, int textX, int textY) {
  b.setDimensions(30, 17);
  b.setPosition(static_cast<short>(x), static_cast<short>(y));
  b.setTextPosition(static_cast<short>(textX), static_cast<short>(textY));
  b.setAnchors(LEFT_TOP);
  b.setFont(2);
  b.setColors(9, 8, 1, 1);
  b.setButtonUse(CSarvekButtonDisplay::MOMENTARY_BUTTON);
  b.highlightEnable(true);
  b.setText(OffsetScreen::offsetOffOnStrings[0]);
}

void fieldLayout(CScrollingTextualObjFormDisplay& f, int nameX, int nameY, int valueX, int valueY, INT16 width) {
  f.labelText.setPos(static_cast<INT16>(nameX), static_cast<INT16>(nameY));
  f.labelText.setAnchors(LEFT_TOP, LEFT_TOP);
  f.labelText.setFont(2);
  f.labelText.setBackground(16);
  f.labelText.setTextColor(1);
  f.valueText.setPos(static_cast<INT16>(valueX), static_cast<INT16>(valueY));
  f.valueText.setAnchors(LEFT_TOP, LEFT_TOP);
  f.valueText.setFont(2);
  f.valueText.setTextColor(1);
  f.setW(width);
}

void boxLayout(OffsetCheckBox& b, int labelX, int labelY, int boxX, int boxY) {
  b.labelText.setPos(static_cast<INT16>(labelX), static_cast<INT16>(labelY));
  b.labelText.setAnchors(LEFT_TOP, LEFT_TOP);
  b.labelText.setFont(2);
  b.labelText.setBackground(16);
  b.labelText.setTextColor(1);
  b.checkBox.setPos(static_cast<INT16>(boxX), static_cast<INT16>(boxY));
}

void debugLine(const char* text) { corvid1_printf(2, "%s", text); }

}  // namespace

OffsetScreen::OffsetScreen() = default;

OffsetScreen::OffsetScreen(OffsetParamCollection* c) {
  tempChannel = 0;
  setNoxHandles(noxManager != nullptr ? noxManager->getNoxHandles() : nullptr);
  setpData(c);
  boxTag = 0;
}

void OffsetScreen::setpData(OffsetParamCollection* c) {
  pData = c;
  if (c == nullptr) return;
  dutyCycleStateBox.setpData(static_cast<CBaseObj*>(&c->dutyCycleState), &c->dutyCycleState, &c->channel);
  dutyCycleValueField.setpData(&c->dutyCycleValue, &c->dutyCycleValue, static_cast<CBaseObj*>(&c->dutyCycleValue));
  offsetStateBox.setpData(static_cast<CBaseObj*>(&c->offsetState), &c->offsetState, &c->channel);
  offsetValueField.setpData(&c->offsetValue, &c->offsetValue, static_cast<CBaseObj*>(&c->offsetValue));
  calFactorField.setpData(&c->calFactor, &c->calFactor, static_cast<CBaseObj*>(&c->calFactor));
  for (CScrollingTextualObjFormDisplay* f : {&dutyCycleValueField, &offsetValueField, &calFactorField}) {
    f->setStartIndex(0);
    f->setLines(1);
  }
  fdoTableButton.setpData(offsetOffOnStrings[0], &fdoCallback);
  cfTableButton.setpData(offsetOffOnStrings[0], &calFacCallback);
}

void OffsetScreen::updateParameters(bool, inputSettingsChannel_t ch) {
  if (pData != nullptr) pData->updateValues(0, ch);
}

void OffsetScreen::setParentWindow(short tag) { parentWindow = tag; }

int OffsetScreen::layout() {
  CSarvekBaseFormWindow::layout();
  textLayout(titleText, kTitles[tempChannel != 0 ? 1 : 0], 120, 5, 2);
  titleText.setAnchors(LEFT_TOP, CENTER_TOP);
  boxLayout(offsetStateBox, 20, 31, 88, 25);
  fieldLayout(offsetValueField, 140, 30, 121, 28, 70);
  textLayout(fdoLabelText, "FDO Table", 20, 56, 2);
  buttonLayout(fdoTableButton, 85, 53, 92, 57);
  textLayout(fdoNameText, "", 125, 52, 2);
  textLayout(fdoValueText, "", 125, 64, 13);
  textLayout(fdoAtText, "", 159, 64, 13);
  textLayout(fdoFreqText, "", 170, 64, 13);
  textLayout(cfLabelText, "CF Table", 20, 84, 2);
  buttonLayout(cfTableButton, 85, 81, 92, 85);
  textLayout(cfNameText, "Cal Table 2", 125, 81, 2);
  textLayout(cfValueText, "22.7%", 125, 93, 13);
  textLayout(cfAtText, "at", 159, 93, 13);
  textLayout(cfFreqText, "100.00MHz", 170, 93, 13);
  fieldLayout(calFactorField, 20, 112, 88, 110, 40);
  boxLayout(dutyCycleStateBox, 20, 137, 88, 135);
  fieldLayout(dutyCycleValueField, 140, 137, 121, 135, 70);

  offsetStateBox.setUpDisplay(&calFactorField);
  offsetStateBox.setDownDisplay(&fdoTableButton);
  offsetStateBox.setLeftDisplay(&offsetValueField);
  offsetStateBox.setRightDisplay(&offsetValueField);
  offsetValueField.setUpDisplay(&offsetValueField);
  offsetValueField.setDownDisplay(&offsetValueField);
  offsetValueField.setLeftDisplay(&offsetStateBox);
  offsetValueField.setRightDisplay(&offsetStateBox);
  fdoTableButton.setUpDisplay(&offsetStateBox);
  fdoTableButton.setDownDisplay(&cfTableButton);
  fdoTableButton.setLeftDisplay(&fdoTableButton);
  fdoTableButton.setRightDisplay(&fdoTableButton);
  cfTableButton.setUpDisplay(&fdoTableButton);
  cfTableButton.setDownDisplay(&calFactorField);
  cfTableButton.setLeftDisplay(&cfTableButton);
  cfTableButton.setRightDisplay(&cfTableButton);
  calFactorField.setUpDisplay(&cfTableButton);
  calFactorField.setDownDisplay(&dutyCycleStateBox);
  calFactorField.setLeftDisplay(&calFactorField);
  calFactorField.setRightDisplay(&calFactorField);
  dutyCycleStateBox.setUpDisplay(&calFactorField);
  dutyCycleStateBox.setDownDisplay(&offsetStateBox);
  dutyCycleStateBox.setLeftDisplay(&dutyCycleValueField);
  dutyCycleStateBox.setRightDisplay(&dutyCycleValueField);
  dutyCycleValueField.setUpDisplay(&dutyCycleValueField);
  dutyCycleValueField.setDownDisplay(&dutyCycleValueField);
  dutyCycleValueField.setLeftDisplay(&dutyCycleStateBox);
  dutyCycleValueField.setRightDisplay(&dutyCycleStateBox);
  return 0;
}

int OffsetScreen::registerDisplays() {
  CSarvekBaseDisplay::setpParentWindow(&parentWindow);
  registerDisplay(&titleText);
  registerDisplay(&dutyCycleStateBox, &dutyCycleStateBox);
  registerDisplay(&dutyCycleValueField, &dutyCycleValueField);
  registerDisplay(&offsetStateBox, &offsetStateBox);
  registerDisplay(&offsetValueField, &offsetValueField);
  registerDisplay(&fdoLabelText);
  registerDisplay(&fdoNameText);
  registerDisplay(&fdoTableButton, &fdoTableButton);
  registerDisplay(&fdoFreqText);
  registerDisplay(&fdoAtText);
  registerDisplay(&fdoValueText);
  registerDisplay(&cfLabelText);
  registerDisplay(&cfTableButton, &cfTableButton);
  registerDisplay(&cfNameText);
  registerDisplay(&cfFreqText);
  registerDisplay(&cfAtText);
  registerDisplay(&cfValueText);
  registerDisplay(&calFactorField, &calFactorField);
  return setDefaultFormObject();
}

int OffsetScreen::setDefaultFormObject() {
  pCurrentFormDisplay = &offsetStateBox;
  return 1;
}

int OffsetScreen::draw() {
  if (boxTag == 0 && parentWindow != 0) {
    boxTag = drawLines(parentWindow, offsetScreenBox, 6);
    sarvek_pen(boxTag, 9);
  }
  titleText.setText(kTitles[istChannel() != 0 ? 1 : 0]);
  synchronizeParameters();
  return 0;
}

void OffsetScreen::synchronizeParameters() {
  updateFDOTableInfo();
  updateCalFacTableInfo();
  checkDisplayCouplings();
  checkOffsetDisplayCouplings();
  checkDutyCycleDisplayCouplings();
  CSarvekBaseFormWindow::draw();
}

int OffsetScreen::istChannel() const {
  int32_t ch = 0;
  if (Is_Handle* is = stateHandle()) is->get(is, IST_ist_channel, &ch, 0, nox_I32);
  return ch;
}

int OffsetScreen::channelOf() const {
  return fpanel_inputSettingsCh() != 0 ? 1 : 0;
}

bool OffsetScreen::selfCalibrating(int ch) const { return fpanel_tableOnOrVesk(ch); }

bool OffsetScreen::averageMode(int ch) const {
  return channels[ch] == nullptr || channels[ch]->measMode.load() == AVERAGE_MODE;
}

bool OffsetScreen::quiggle(int ch) const {
  const sensor* s = sensorOf(ch);
  return s != nullptr && s->kind.load() == SENSOR_KIND_EEPROM && s->type.load() == SENSOR_QUIGGLE;
}

bool OffsetScreen::calFactorEditable(int ch) const { return sensorConnectedOn(ch) && !selfCalibrating(ch); }

void OffsetScreen::fieldColours(CScrollingTextualObjFormDisplay& f, INT16 text, INT16 background) {
  f.labelText.setTextColor(text);
  f.valueText.setTextColor(text);
  f.valueText.setBackground(background);
  f.fieldFrame.setBackground(background);
  f.setLoBackgroundPen(background);
}

void OffsetScreen::updateFDOTableInfo() {
  debugLine("Updating FDO table info");
  const int ch = istChannel() != 0 ? 1 : 0;
  uint16_t table = 0;
  uint8_t state = 0;
  uint32_t kHz = 0;
  if (Is_Handle* is = stateHandle()) {
    is->get(is, IST_sense_corr_cset2_sel, &table, ch, nox_U16);
    is->get(is, IST_sense_corr_cset2_state, &state, ch, nox_BOOLEAN);
    is->get(is, IST_meas_freq, &kHz, ch, nox_I32);
  }
  if (state == 1 && fdoTable != nullptr) {
    unsigned char name[USER_TABLE_NAME_BYTES + 1] = {};
    fdoTable->getName(table, name);
    std::snprintf(fdoNameString, sizeof fdoNameString, "%s", reinterpret_cast<const char*>(name));
    unsigned short value = 0;
    fdoTable->getOffset(table, kHz, &value);
    frequencyText(fdoFreqString, sizeof fdoFreqString, kHz);
    tenthsPercentText(fdoValueString, sizeof fdoValueString, value);
    corvid1_printf(2, "Setting text for FDO Value: %s, title: %s, frequency string: %s\n", fdoValueString,
                   fdoNameString, fdoFreqString);
    fdoFreqText.setText(fdoFreqString);
    fdoValueText.setText(fdoValueString);
    fdoNameText.setText(fdoNameString);
    fdoAtText.setText("at");
    fdoTableButton.setText(offsetOffOnStrings[1]);
  } else {
    fdoFreqText.setText("");
    fdoValueText.setText("");
    fdoNameText.setText("");
    fdoAtText.setText("");
    fdoTableButton.setText(offsetOffOnStrings[0]);
  }
}

void OffsetScreen::updateCalFacTableInfo() {
  debugLine("Updating cal fac table info");
  const int ch = istChannel() != 0 ? 1 : 0;
  uint16_t table = 0;
  uint8_t state = 0;
  uint32_t kHz = 0;
  if (Is_Handle* is = stateHandle()) {
    is->get(is, IST_sense_corr_cset_sel, &table, ch, nox_U16);
    is->get(is, IST_sense_corr_cset_state, &state, ch, nox_BOOLEAN);
    is->get(is, IST_meas_freq, &kHz, ch, nox_I32);
  }
  if (state == 1 && cfTable != nullptr) {
    unsigned char name[USER_TABLE_NAME_BYTES + 1] = {};
    cfTable->getName(table, name);
    std::snprintf(cfNameString, sizeof cfNameString, "%s", reinterpret_cast<const char*>(name));
    unsigned short value = 0;
    cfTable->getCf(table, kHz, &value);
    tenthsPercentText(cfValueString, sizeof cfValueString, value);
    frequencyText(cfFreqString, sizeof cfFreqString, kHz);
    cfFreqText.setText(cfFreqString);
    cfValueText.setText(cfValueString);
    cfNameText.setText(cfNameString);
    cfTableButton.setBackgroundColor(9);
    cfTableButton.setTextColor(1);
    cfTableButton.setText(offsetOffOnStrings[1]);
    cfAtText.setText("at");
  } else {
    cfFreqText.setText("");
    cfValueText.setText("");
    cfNameText.setText("");
    cfAtText.setText("");
    cfTableButton.setText(offsetOffOnStrings[0]);
  }
}

void OffsetScreen::checkDisplayCouplings() {
  const int ch = channelOf();
  const bool average = averageMode(ch);
  const bool noDutyCycleSensor = quiggle(ch);
  const bool editable = calFactorEditable(ch);
  if (!editable) {
    fieldColours(calFactorField, 9, 16);
    updateCalFacTableInfo();
    cfLabelText.setTextColor(9);
    cfTableButton.setBackgroundColor(16);
    cfTableButton.setTextColor(9);
    cfTableButton.setText("NA");
    if (average && !noDutyCycleSensor) {
      fdoTableButton.setDownDisplay(&dutyCycleStateBox);
      dutyCycleStateBox.setUpDisplay(&fdoTableButton);
    } else {
      fdoTableButton.setDownDisplay(&offsetStateBox);
      offsetStateBox.setUpDisplay(&fdoTableButton);
    }
  } else {
    fieldColours(calFactorField, 1, 8);
    cfLabelText.setTextColor(1);
    cfTableButton.setBackgroundColor(9);
    cfTableButton.setTextColor(1);
    cfTableButton.setText(offsetOffOnStrings[0]);
    cfTableButton.setDownDisplay(&calFactorField);
    calFactorField.setUpDisplay(&cfTableButton);
    fdoTableButton.setDownDisplay(&cfTableButton);
    updateCalFacTableInfo();
    calFactorField.setDownDisplay(average ? static_cast<CFormKeyHandler*>(&dutyCycleStateBox) : &offsetStateBox);
  }
  if (!average || noDutyCycleSensor) {
    dutyCycleStateBox.labelText.setTextColor(9);
    dutyCycleStateBox.setBoxBackground(16);
    fieldColours(dutyCycleValueField, 9, 16);
    if (editable) {
      offsetStateBox.setUpDisplay(&calFactorField);
      calFactorField.setDownDisplay(&offsetStateBox);
    } else {
      offsetStateBox.setUpDisplay(&fdoTableButton);
    }
  } else {
    offsetStateBox.setUpDisplay(&dutyCycleStateBox);
    dutyCycleStateBox.labelText.setTextColor(1);
    dutyCycleStateBox.setBoxBackground(8);
    fieldColours(dutyCycleValueField, 1, 8);
    dutyCycleStateBox.setUpDisplay(editable ? static_cast<CFormKeyHandler*>(&calFactorField) : &fdoTableButton);
    dutyCycleStateBox.setDownDisplay(&offsetStateBox);
  }
}

void OffsetScreen::checkOffsetDisplayCouplings() {
  const int ch = channelOf();
  if (pData != nullptr && pData->offsetState.get(ch)) {
    offsetStateBox.setLeftDisplay(&offsetValueField);
    offsetStateBox.setRightDisplay(&offsetValueField);
    fieldColours(offsetValueField, 1, 8);
  } else {
    offsetStateBox.setLeftDisplay(&offsetStateBox);
    offsetStateBox.setRightDisplay(&offsetStateBox);
    fieldColours(offsetValueField, 9, 16);
  }
  offsetValueField.draw();
}

void OffsetScreen::checkDutyCycleDisplayCouplings() {
  const int ch = channelOf();
  if (pData != nullptr && pData->dutyCycleState.get(ch)) {
    dutyCycleStateBox.setLeftDisplay(&dutyCycleValueField);
    dutyCycleStateBox.setRightDisplay(&dutyCycleValueField);
    dutyCycleStateBox.setBoxBackground(8);
    fieldColours(dutyCycleValueField, 1, 8);
  } else {
    dutyCycleStateBox.setLeftDisplay(&dutyCycleStateBox);
    dutyCycleStateBox.setRightDisplay(&dutyCycleStateBox);
    dutyCycleStateBox.setBoxBackground(!averageMode(ch) || quiggle(ch) ? 16 : 8);
    fieldColours(dutyCycleValueField, 9, 16);
  }
  dutyCycleStateBox.draw();
  dutyCycleValueField.draw();
}

void OffsetScreen::checkForSensor() {
  const bool present = sensorConnectedOn(channelOf());
  if (!present && sensorPresent != 0) {
    sensorPresent = 0;
    sensorDisconnected();
  } else if (present && sensorPresent == 0) {
    sensorPresent = 1;
    sensorConnected();
  }
}

void OffsetScreen::sensorDisconnected() {
  fieldColours(calFactorField, 9, 16);
  if (averageMode(channelOf())) {
    cfTableButton.setDownDisplay(&dutyCycleStateBox);
    dutyCycleStateBox.setUpDisplay(&cfTableButton);
  } else {
    offsetStateBox.setUpDisplay(&cfTableButton);
    cfTableButton.setDownDisplay(&offsetStateBox);
  }
  if (pCurrentFormDisplay == &calFactorField) setDefaultFormObject();
  calFactorField.draw();
  cfTableButton.draw();
  cfLabelText.draw();
  if (pCurrentFormDisplay != nullptr) pCurrentFormDisplay->onGetFocus();
}

void OffsetScreen::sensorConnected() {
  fieldColours(calFactorField, 1, 8);
  checkDisplayCouplings();
  calFactorField.draw();
  cfTableButton.draw();
  cfLabelText.draw();
}

bool OffsetScreen::isNumericField(const CFormKeyHandler* item) const {
  return item != nullptr && (item == &offsetValueField || item == &dutyCycleValueField || item == &calFactorField);
}

bool OffsetScreen::entryOpenFor(const CFormKeyHandler* item) const {
  const Fp2_AFPtr* record = nullptr;
  if (item == &offsetValueField)
    record = &AFUN_Offset;
  else if (item == &dutyCycleValueField)
    record = &AFUN_dutyCycle;
  else if (item == &calFactorField)
    record = channelOf() == 0 ? &AFUN_calFacChA : &AFUN_calFacChB;
  return record != nullptr && afHandle != nullptr && afHandle->fpa_isAF(afHandle, record, FP2_ROLE_ENTRY) == 1;
}

int OffsetScreen::onEvent(int event) {
  if (menuHandle == nullptr || menuHandle->currentMenu(menuHandle) != MENU_tamselOffsetsMenu) {
    // A digit typed into a field whose entry is open: the entry stays as Select opened it (the
    // field's own activation would open it again for channel A).
    if (entryOpenFor(pCurrentFormDisplay)) return 0;
    return event;
  }
  const auto openEntry = [this](const Is_IdStruct* value, const Is_IdStruct* state, const Fp2_MenuPtr* menu,
                            const Fp2_AFPtr* afun, int instance) {
    display_saveCurrentIState(value, state, static_cast<uint16_t>(channelOf()));
    if (menu != nullptr) menuHandle->openMenu(menuHandle, *menu);
    if (afun != nullptr && afHandle != nullptr) {
      // The engine keeps the record's address: the record itself, never a copy.
      const uint8_t mode = FP2_USE_SOPC;
      afHandle->fpa_selectAF(afHandle, afun, FP2_ROLES_ALL, &mode, 1, instance);
    }
  };
  if (pCurrentFormDisplay == &dutyCycleValueField) {
    openEntry(IST_sense_corr_dcycle_mag, IST_sense_corr_dcycle_state,
              &MENU_percentTerminationMenu,
              &AFUN_dutyCycle, istChannel() + 1);
    return 0;
  }
  if (pCurrentFormDisplay == &offsetValueField) {
    openEntry(IST_sense_corr_gain2_mag, IST_sense_corr_gain2_state,
              &MENU_dbTerminationMenu,
              &AFUN_Offset, istChannel() + 1);
    return 0;
  }
  if (pCurrentFormDisplay == &calFactorField) {
    const int ch = channelOf();
    if (calFactorEditable(ch)) {
      const Fp2_AFPtr* afun = ch == 0 ? &AFUN_calFacChA : &AFUN_calFacChB;
      fpanel_sensorDependentKeyPressed(0, menuHandle, afHandle, channels[ch], 0, afun, IST_sense_corr_gain1_mag,
                                       MENU_percentTerminationMenu);
      debugLine("Passed cal factor test\n");
    } else {
      debugLine("Failed cal factor test\n");
    }
    return 0;
  }
  return event;
}

namespace {

// Leaves the form for a table menu, which returns to the offsets menu.
void openTableMenu(const Fp2_MenuPtr* tablesMenu, void (*edit)()) {
  if (menuHandle != nullptr)
    menuHandle->setRecordWord(menuHandle, *tablesMenu, keyFilter_menuWord(MENU_tamselOffsetsMenu));
  if (tamselDisplays != nullptr) tamselDisplays->hideOffsetWindow();
  edit();
  if (menuHandle == nullptr) return;
  menuHandle->previousMenu(menuHandle);
  menuHandle->openMenu(menuHandle, *tablesMenu);
}

}  // namespace

int fdoCallback(CSarvekButtonDisplay*) {
  openTableMenu(&MENU_FDOTablesMenu, [] {
    if (fdoTable != nullptr) fdoTable->edit();
  });
  return 0;
}

int calFacCallback(CSarvekButtonDisplay*) {
  openTableMenu(&MENU_SensorCalTablesMenu, [] {
    if (cfTable != nullptr) cfTable->editCalTables();
  });
  return 0;
}
