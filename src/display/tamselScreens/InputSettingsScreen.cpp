/*
 * Builds the input settings form and answers its keys. Binding ties the fields to the collection's
 * parameters and then registers the form there, layout places the fields and chains the arrow
 * keys, and registration adds them to the window and picks the field that starts with the focus. A
 * draw takes the channel from the front panel, writes it to the state, re-binds the collection and
 * applies the couplings before the window is painted. Select either starts a numeric entry here or
 * passes the event on to the focused field. The channel soft key pauses watching, switches the
 * stored channel and goes through the same draw.
 */
#include "src/display/tamselScreens/InputSettingsScreen.h"

#include "framework/fpanel/fp2.h"
#include "framework/fpanel/fp2modes.h"
#include "framework/logging.h"
#include "generated/catalogues/mcat.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/sarvek/dsGraph.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/OffsetScreen.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/tamselScreens/inputSettingsSensor.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/channel.h"
#include "generated/fpanel/fpanel.h"
#include "src/display/editing.h"

extern const Mcat_MessageNode* const MESS_AFUN_videoAvgCount;

// The choice lists are arrays of char*, so the cast drops the const of the literals; their
// characters must never be written.
#define S(text) const_cast<char*>(text)
// Every list has nine slots so that all share one array type, whose address setpData takes. The
// number of texts in use is passed there separately (2 here) and has to change together with the
// list.
char* InputSettingsScreen::sensorModeStrings[9] = {S("AVG only"), S("Normal")};
char* InputSettingsScreen::sensorRangeStrings[9] = {S("AUTO"), S("LOWER"), S("UPPER")};
char* InputSettingsScreen::sensorRangeAlternateStrings[9] = {S("LOWER"), S("UPPER")};
char* InputSettingsScreen::filterStrings[9] = {S("Auto"), S("Man"), S("Off")};
char* InputSettingsScreen::videoBWStrings[9] = {S("Off"), S("Low"), S("Med"), S("High")};
// Slot i must name the same count as InputSettingsParamCollection::videoAvgCounts[i]: slot 3 reads
// 8 and the count there is 8.
char* InputSettingsScreen::vidAvgStrings[9] = {S("1"), S("2"), S("4"), S("8"), S("16"),
                                               S("32"), S("64"), S("128"), S("256")};
#undef S
const char* const InputSettingsScreen::channelALabel = "Channel\\f7&\\f2\n \x1b&dBA\x1b&d@ B\\f7'\\f2";
const char* const InputSettingsScreen::channelBLabel = "Channel\\f7&\\f2\n A \x1b&dB" "B\x1b&d@\\f7'\\f2";

namespace {

// Six points each, the number draw() passes on. The path stops short of its start: the edge at y
// 20 stays open from x 18 to 60, where layout() puts the sensor label, and the channel box leaves
// 18 to 80 open at y 75 for its own label.
const DsPoint sensorBox[] = {{18, 20}, {14, 20}, {14, 65}, {227, 65}, {227, 20}, {60, 20}};
const DsPoint channelBox[] = {{18, 75}, {14, 75}, {14, 200}, {227, 200}, {227, 75}, {80, 75}};

void debugLine(const char* text) { corvid1_printf(2, "input settings: %s\n", text); }

// A null text leaves the present text alone, which fieldLayout and boxLayout rely on when they
// place a label.
void textLayout(CTextDisplay& t, const char* text, int x, int y) {
  if (text != nullptr) t.setText(text);
  t.setFont(2);
  t.setPos(static_cast<INT16>(x), static_cast<INT16>(y));
  t.setAnchors(LEFT_TOP, LEFT_TOP);
  t.setBackground(16);
  t.setTextColor(1);
}

// A template because it serves both the popup choice fields and the scrolling numeric fields; F
// needs labelText, valueText and fieldFrame members.
template <class F>
void fieldLayout(F& f, int labelX, int labelY, int valueX, int valueY) {
  textLayout(f.labelText, nullptr, labelX, labelY);
  f.valueText.setPos(static_cast<INT16>(valueX), static_cast<INT16>(valueY));
  f.valueText.setAnchors(LEFT_TOP, LEFT_TOP);
  f.valueText.setFont(2);
  f.valueText.setTextColor(1);
  f.fieldFrame.setFrameColors(8, 1);
}

void boxLayout(InputSettingsCheckBox& b, int labelX, int labelY, int boxX, int boxY) {
  textLayout(b.labelText, nullptr, labelX, labelY);
  b.checkBox.setPos(static_cast<INT16>(boxX), static_cast<INT16>(boxY));
}

// Right, left, up, down.
void links(CFormKeyHandler& f, CFormKeyHandler* right, CFormKeyHandler* left, CFormKeyHandler* up,
           CFormKeyHandler* down) {
  f.setRightDisplay(right);
  f.setLeftDisplay(left);
  f.setUpDisplay(up);
  f.setDownDisplay(down);
}

// Gives 0 when there is no state handle, which a caller cannot tell from a stored 0.
int32_t plainGetEnum(const Is_IdStruct* d, int ch) {
  int32_t v = 0;
  if (istateHandle != nullptr) istateHandle->get(istateHandle, d, &v, ch, nox_ENUM);
  return v;
}
void plainSetEnum(const Is_IdStruct* d, int ch, int32_t v) {
  if (istateHandle != nullptr) istateHandle->set(istateHandle, d, &v, ch, nox_ENUM);
}
// The state hands a boolean over as one byte, and any nonzero byte counts as true.
bool plainGetBool(const Is_IdStruct* d, int ch) {
  uint8_t v = 0;
  if (istateHandle != nullptr) istateHandle->get(istateHandle, d, &v, ch, nox_BOOLEAN);
  return v != 0;
}
int32_t istChannel() {
  int32_t ch = 0;
  if (istateHandle != nullptr) istateHandle->get(istateHandle, IST_ist_channel, &ch, 0, nox_I32);
  return ch;
}
// Goes through lockedSet, unlike plainSetEnum, which calls the plain set.
void lockedSetChannel(int32_t ch) {
  if (istateHandle == nullptr) return;
  istateHandle->lockedSet(istateHandle, IST_ist_channel, &ch, 0, nox_I32);
}

}  // namespace

InputSettingsScreen::InputSettingsScreen(InputSettingsParamCollection* c) {
  tempChannel = 0;
  setNoxHandles(noxManager != nullptr ? noxManager->getNoxHandles() : nullptr);
  setpData(c);
  sensorBoxTag = 0;
  channelBoxTag = 0;
}

InputSettingsScreen::~InputSettingsScreen() {
  // The collection must still exist here. It is only cleared of this form, so another form that
  // has registered since stays registered, and this happens before the fields close so that later
  // lookups no longer find them.
  if (params != nullptr && params->screen() == this) params->setScreen(nullptr);
  for (CSarvekBaseDisplay* d : std::initializer_list<CSarvekBaseDisplay*>{
           &sensorModeField, &rangeField, &frequencyField, &measAvgField, &measAvgCountField, &stepDetectBox,
           &videoAvgBox, &videoAvgCountField, &videoBWField})
    d->close();
}

void InputSettingsScreen::setpData(InputSettingsParamCollection* c) {
  params = c;
  // Without a collection nothing is bound; the methods below test params before they use it.
  if (c == nullptr) return;
  // The field works on the form's own copy of the sensor mode, not on sensorMode itself: the
  // collection applies a choice through the sensor-mode command, and draw() and onEvent() refresh
  // the copy.
  sensorModeField.setpData(&c->inputSettingsSensorMode, &sensorModeStrings, 2);
  sensorModeField.evaluateValue(false);
  rangeField.setpData(&c->range, &sensorRangeStrings, 3);
  rangeField.evaluateValue(true);
  frequencyField.setpData(&c->frequency, &c->frequency, static_cast<CBaseObj*>(&c->frequency));
  channelButton.setpData(channelALabel, &InputSettingsScreen::channelToggleCallback);
  gatesButton.setpData("Gate\nSetup", &InputSettingsScreen::gatesCallback);
  acqnTraceButton.setpData("Acq'n Trace\nSetup", &InputSettingsScreen::acqnTraceCallback);
  offsetsButton.setpData("Offsets", &InputSettingsScreen::offsetCallback);
  measAvgField.setpData(&c->measAvgMode, &filterStrings, 3);
  measAvgField.evaluateValue(true);
  // The popup deals in list positions, so it is bound to the index and not to the count; onEvent()
  // converts the count before the list is used.
  videoAvgCountField.setpData(&c->videoAvgCountIndex, &vidAvgStrings, 9);
  videoAvgCountField.evaluateValue(false);
  videoAvgBox.setpData(static_cast<CBaseObj*>(&c->videoAvgState), &c->videoAvgState, &c->channel);
  measAvgCountField.setpData(&c->averageCount, &c->averageCount, static_cast<CBaseObj*>(&c->averageCount));
  videoBWField.setpData(&c->videoBW, &videoBWStrings, 4);
  videoBWField.evaluateValue(true);
  stepDetectBox.setpData(static_cast<CBaseObj*>(&c->stepDetect), &c->stepDetect, &c->channel);
  for (CScrollingTextualObjFormDisplay* f : {&frequencyField, &measAvgCountField}) {
    f->setStartIndex(0);
    f->setLines(1);
  }
  // Registered last, so a follow-up from another task cannot reach the form through the collection
  // before its fields are bound.
  c->setScreen(this);
}

void InputSettingsScreen::updateParameters(bool, inputSettingsChannel_t ch) {
  if (params != nullptr) params->updateValues(0, ch);
}

void InputSettingsScreen::watchParameters() {
  if (params != nullptr) params->watchParameters();
}

void InputSettingsScreen::dontWatchParameters() {
  if (params != nullptr) params->dontWatchParameters();
}

int InputSettingsScreen::settingsChannel() const {
  // Folds any nonzero value to 1, so the result can index the per-channel tables.
  return fpanel_inputSettingsCh() != 0 ? 1 : 0;
}

int InputSettingsScreen::layout() {
  CSarvekBaseFormWindow::layout();
  if (params != nullptr) params->synch();
  // These texts follow tempChannel only until draw() sets them again from the settings channel.
  const bool b = tempChannel != 0;
  textLayout(titleText, b ? "Channel B Setup" : "Channel A Setup", 120, 5);
  // Has to follow textLayout, which sets left anchors. With the centre anchor, x 120 is about the
  // middle of the boxes, which span 14 to 227.
  titleText.setAnchors(LEFT_TOP, CENTER_TOP);
  textLayout(sensorLabel, "Sensor", 18, 15);
  fieldLayout(sensorModeField, 18, 30, 70, 28);
  fieldLayout(rangeField, 18, 45, 70, 46);
  textLayout(channelLabel, b ? "Channel B" : "Channel A", 18, 70);
  fieldLayout(frequencyField, 18, 90, 90, 88);
  fieldLayout(measAvgField, 18, 110, 90, 108);
  fieldLayout(measAvgCountField, 140, 110, 140, 108);
  measAvgCountField.setW(30);
  boxLayout(stepDetectBox, 18, 130, 88, 128);
  boxLayout(videoAvgBox, 18, 150, 88, 148);
  videoAvgBox.checkBox.setFrameColors(8, 1);
  fieldLayout(videoAvgCountField, 140, 150, 140, 148);
  fieldLayout(videoBWField, 18, 170, 90, 168);

  // A field linked to itself keeps the focus on that key. Down runs in a ring: sensor mode, range,
  // frequency, averaging mode, step detection, video averaging, bandwidth and back to sensor mode.
  // The two count fields lie off the ring and are reached with Right from the field beside them.
  links(sensorModeField, &sensorModeField, &sensorModeField, &videoBWField, &rangeField);
  links(rangeField, &rangeField, &rangeField, &sensorModeField, &frequencyField);
  links(frequencyField, &frequencyField, &frequencyField, &rangeField, &measAvgField);
  links(measAvgField, &measAvgCountField, &frequencyField, &frequencyField, &stepDetectBox);
  links(measAvgCountField, &measAvgField, &measAvgField, &frequencyField, &stepDetectBox);
  links(stepDetectBox, &stepDetectBox, &stepDetectBox, &measAvgField, &videoAvgBox);
  links(videoAvgBox, &videoAvgCountField, &stepDetectBox, &stepDetectBox, &videoBWField);
  links(videoAvgCountField, &videoAvgBox, &videoAvgBox, &stepDetectBox, &videoBWField);
  links(videoBWField, &videoBWField, &videoBWField, &videoAvgBox, &sensorModeField);
  return 0;
}

int InputSettingsScreen::registerDisplays() {
  CSarvekBaseDisplay::setpParentWindow(&parentWindow);
  registerDisplay(&titleText);
  registerDisplay(&sensorLabel);
  registerDisplay(&sensorModeField);
  registerDisplay(&rangeField);
  registerDisplay(&channelLabel);
  registerDisplay(&measAvgField);
  registerDisplay(&measAvgCountField, &measAvgCountField);
  registerDisplay(&frequencyField, &frequencyField);
  registerDisplay(&videoAvgBox, &videoAvgBox);
  registerDisplay(&videoBWField);
  registerDisplay(&stepDetectBox, &stepDetectBox);
  registerDisplay(&videoAvgCountField);
  const struct {
    CSarvekPopupEnumObjFormDisplay* field;
    int height, width;
  } lists[] = {{&measAvgField, 70, 60},
               {&sensorModeField, 50, 60},
               {&rangeField, 70, 50},
               {&videoBWField, 80, 65},
               {&videoAvgCountField, 165, 100}};
  // The heights grow with the lists: 50 for two texts, 70 for three, 80 for four and 165 for nine,
  // so a longer list needs a new height here.
  for (const auto& l : lists) {
    l.field->setDialogData(parentWindow, 2);
    l.field->setHeightWidth(l.height, l.width);
  }
  return setDefaultFormObject();
}

// Only chooses the current field; giving it the focus is left to the caller. The test for no
// sensor comes first, and a sensor that matches none of the named families starts on the range
// field.
int InputSettingsScreen::setDefaultFormObject() {
  const inputsettings::SensorView s = inputsettings::sensorOn(settingsChannel());
  if (s.none()) {
    pCurrentFormDisplay = &measAvgField;
  } else if (s.quiggle()) {
    pCurrentFormDisplay = &frequencyField;
  } else if (s.legacyLike()) {
    const int c = istChannel();
    // Either correction table being on is enough to start on the frequency field.
    const bool tableOn = plainGetBool(IST_sense_corr_cset_state, c) || plainGetBool(IST_sense_corr_cset2_state, c);
    pCurrentFormDisplay = tableOn ? static_cast<CFormKeyHandler*>(&frequencyField) : &measAvgField;
  } else if (s.pellin()) {
    pCurrentFormDisplay = &sensorModeField;
  } else {
    pCurrentFormDisplay = &rangeField;
  }
  return 1;
}

int InputSettingsScreen::draw() {
  if (parentWindow != 0) {
    // A tag of 0 means the box has not been drawn yet, so repeated draws do not add its lines
    // again.
    if (sensorBoxTag == 0) {
      sensorBoxTag = drawLines(parentWindow, sensorBox, 6);
      sarvek_pen(sensorBoxTag, 9);
    }
    if (channelBoxTag == 0) {
      channelBoxTag = drawLines(parentWindow, channelBox, 6);
      sarvek_pen(channelBoxTag, 9);
    }
  }
  const int ch = settingsChannel();
  // Watching stops while the channel and the bindings change, so the collection does not follow a
  // half-made switch.
  dontWatchParameters();
  channelLabel.setText(ch == 0 ? "Channel A" : "Channel B");
  titleText.setText(ch == 0 ? "Channel A Setup" : "Channel B Setup");
  channelButton.setText(ch == 0 ? channelALabel : channelBLabel);
  lockedSetChannel(ch);
  if (params != nullptr) params->updateValues(0, ch);
  watchParameters();
  // Brings the form's copy up to date, since the sensor mode may have changed elsewhere since the
  // last draw.
  plainSetEnum(IST_inputSettingsSensorMode, ch, plainGetEnum(IST_sense_sensorMode, ch));
  // Comes before the window is painted, so the fields appear with their current greying.
  checkDisplayCouplings();
  return CSarvekBaseFormWindow::draw();
}

void InputSettingsScreen::synchronizeParameters() {
  // Lighter than draw(): the channel, the bindings and the watching stay as they are.
  checkDisplayCouplings();
  CSarvekBaseFormWindow::draw();
}

bool InputSettingsScreen::isNumericField(const CFormKeyHandler* item) const {
  return item != nullptr && (item == &frequencyField || item == &measAvgCountField);
}

int InputSettingsScreen::onEvent(int event) {
  const int ch = settingsChannel();
  CFormKeyHandler* item = pCurrentFormDisplay;
  if (item == &sensorModeField) {
    // The copy is refreshed before the event reaches the field, so the choice starts from the mode
    // in force.
    plainSetEnum(IST_inputSettingsSensorMode, ch, plainGetEnum(IST_sense_sensorMode, ch));
    return event;
  }
  if (item == &frequencyField) {
    debugLine("frequency entry");
    const Fp2_AFPtr* afun = ch == 0 ? &AFUN_freqChA_CED : &AFUN_freqChB_CED;
    fpanel_freqKeyPressed(menuHandle, afHandle, channels[ch], afun, IST_display_freq, MENU_frequencyTerminationMenu);
    frequencyField.draw();
    return 0;
  }
  if (item == &measAvgCountField) {
    // The count can be entered only while it is not automatic; in both cases the key is used up.
    if (!plainGetBool(IST_sense_average_count_auto, ch)) {
      debugLine("averaging count entry");
      display_saveCurrentIState(IST_sense_average_count, nullptr, static_cast<uint16_t>(ch));
      if (menuHandle != nullptr) menuHandle->openMenu(menuHandle, MENU_PopUpMenu2);
      if (afHandle != nullptr) {
        // The engine keeps the record's address: the record itself, never a copy.
        const uint8_t mode = FP2_USE_SOPC;
        // The last argument is 1 for channel A and 2 for channel B, while the state calls take 0
        // and 1.
        afHandle->fpa_selectAF(afHandle, &AFUN_setFilter, FP2_ROLES_ALL, &mode, 1, ch + 1);
      }
    }
    return 0;
  }
  if (item == &videoAvgBox) {
    // Using up the key keeps the box from toggling on a channel without a sensor.
    if (inputsettings::sensorOn(ch).none()) return 0;
    return event;
  }
  if (item == &videoAvgCountField && params != nullptr) {
    uint16_t count = 0;
    if (istateHandle != nullptr) istateHandle->get(istateHandle, IST_sense_videoAvgCount, &count, ch, nox_U16);
    // Turns the stored count into its list position: 16 is found at i = 4, so index 4 is set. A
    // count outside the table, such as the 0 left when there is no state handle, leaves the index
    // unchanged.
    for (int i = 0; i < 9; ++i) {
      if (InputSettingsParamCollection::videoAvgCounts[i] != count) continue;
      params->videoAvgCountIndex.set(ch, i);
      break;
    }
    params->videoAvgCountIndex.setNameMess(MESS_AFUN_videoAvgCount);
    return event;
  }
  return event;
}

int InputSettingsScreen::channelToggleCallback(CSarvekButtonDisplay* button) {
  TamselDisplays* t = tamselDisplays;
  // A static callback has no form of its own, so it finds it through the global displays and does
  // nothing when there is none.
  InputSettingsScreen* s = t != nullptr ? t->inputSettingsScreen : nullptr;
  if (s == nullptr) return 0;
  s->dontWatchParameters();
  // Channel 1 goes to 0, and any other value goes to 1.
  const int n = istChannel() == 1 ? 0 : 1;
  tempChannel = n;
  lockedSetChannel(n);
  if (istateHandle != nullptr) {
    int32_t e = n;
    // Both channel parameters are written before draw() below, which asks the front panel for the
    // channel instead of taking n.
    istateHandle->lockedSet(istateHandle, IST_inputSettingsChannel, &e, 0, nox_ENUM);
  }
  s->updateParameters(true, n);
  if (t->offsetScreen != nullptr) t->offsetScreen->updateParameters(true, n);
  if (button != nullptr) button->setText(n == 0 ? channelALabel : channelBLabel);
  s->watchParameters();
  // The old field gives up the focus before the pointer moves. The new one receives it only after
  // draw(), whose couplings may hand the focus to another field when sensor mode is greyed, so the
  // pointer is read again.
  if (pCurrentFormDisplay != nullptr) pCurrentFormDisplay->onLoseFocus();
  pCurrentFormDisplay = &s->sensorModeField;
  s->draw();
  if (pCurrentFormDisplay != nullptr) pCurrentFormDisplay->onGetFocus();
  return 0;
}

uint32_t InputSettingsScreen::getLowerRangeChosen(int ch) { return lowerRangeChosen[ch != 0 ? 1 : 0]; }
uint32_t InputSettingsScreen::getLowerRangeChosenToo(int ch) { return lowerRangeChosenToo[ch != 0 ? 1 : 0]; }
// Writes both arrays, so the two getters agree after a call; any nonzero channel means B.
void InputSettingsScreen::setLowerRangeChosen(int ch, uint32_t value) {
  lowerRangeChosen[ch != 0 ? 1 : 0] = value;
  lowerRangeChosenToo[ch != 0 ? 1 : 0] = value;
}
bool InputSettingsScreen::isCurrentScreen() { return isCurrentWindow(this); }
// Paints this one field, without the channel and coupling work of draw().
void InputSettingsScreen::redrawMeasAvgField() { measAvgField.draw(); }
