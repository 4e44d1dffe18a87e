// The input settings form's field couplings: which fields the channel's sensor family, sensor
// mode, acquisition mode and averaging leave usable, where the arrow keys go, where a focus on a
// field that becomes greyed goes, and which Range list is offered.
#include "framework/istate/isvector.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "src/display/tamselScreens/InputSettingsScreen.h"
#include "src/display/tamselScreens/inputSettingsSensor.h"
#include "src/meas/channel.h"
#include "src/meas/sensor.h"
#include "src/meas/trigger.h"

namespace inputsettings {

// Turns the state of one settings channel (sensor family, displayed and running sensor mode,
// acquisition mode, averaging) into colours, arrow-key links, focus and Range list of the form.
// checkDisplayCouplings reads that state and picks changes; updateDisplayCouplings applies one
// change and calls itself for changes that depend on it. Later changes overwrite links and colours
// set by earlier ones, so the order of calls decides the result: sensor layout, then acquisition,
// then averaging, except where a case below reverses it. The rescue methods take the focus off
// fields that become greyed. The form's fields, altRangeListShown and the global focus pointers
// are shared by these steps, and the collection enters updateDisplayCouplings under the screen
// manager's lock.
SensorView sensorOn(int ch) {
  SensorView v;
  if (ch < 0 || ch > 1 || channels[ch] == nullptr) return v;
  const sensor* s = static_cast<const sensor*>(channels[ch]->sensorRecord);
  if (s == nullptr) return v;
  v.kind = s->kind.load();
  v.type = s->type.load();
  // The table flag matters for a type-9 sensor only; the channel task rewrites the record's
  // other fields while it sets up another family.
  if (v.type == 9) v.variant = s->variant;
  return v;
}

// The mode the channel is really running, which can differ from inputSettingsSensorMode, the
// choice the form displays, until the channel has taken that choice over. A missing channel reads
// as 0.
int32_t runningSensorMode(int ch) {
  if (ch < 0 || ch > 1 || channels[ch] == nullptr) return 0;
  return channels[ch]->measMode.load();
}

bool averagingLocked(int ch) {
  if (ch < 0 || ch > 1 || channels[ch] == nullptr) return false;
  return channels[ch]->bufferedMode.load() != 0;
}

bool freeRun(int ch) {
  return trigger_getAcquisitionMode(ch) == 2;
}

// Needs all four conditions: a Pellin sensor in running mode 1 outside free run gives true, the
// same sensor in mode 0 gives false. The collection's updateValues makes its own version of this
// test to choose the range parameter, so a change here has to be made there too, or list and
// parameter disagree.
bool alternateRangeCondition(int ch) {
  const SensorView s = sensorOn(ch);
  return !s.none() && s.pellin() && !freeRun(ch) && runningSensorMode(ch) == 1;
}

}  // namespace inputsettings

namespace {

using namespace inputsettings;

constexpr INT16 kText = 1, kGreyText = 9, kUsable = 8, kGreyed = 16;

void debugChange(int c) { corvid1_printf(2, "input settings: field change %d\n", c); }

// A list counts as open only while it also holds the focus; a list pointer that is set while
// another item has the focus does not.
bool listOpen() { return pCurrentEnumPopup != nullptr && pCurrentFormDisplay == pCurrentEnumPopup; }

CFormKeyHandler* listOwner() { return listOpen() ? pCurrentEnumPopup->Parent() : nullptr; }

// False without a state handle. This is the plain get, not the lockedGet that the collection's
// helpers use.
bool plainGetBool(const Is_IdStruct* d, int ch) {
  uint8_t v = 0;
  if (istateHandle != nullptr) istateHandle->get(istateHandle, d, &v, ch, nox_BOOLEAN);
  return v != 0;
}

// A field's label (unless valueOnly), value and frame in the usable or the greyed colours.
template <class Field>
void styleAnyField(Field& f, bool usable, bool valueOnly) {
  if (!valueOnly) f.labelText.setTextColor(usable ? kText : kGreyText);
  f.valueText.setTextColor(usable ? kText : kGreyText);
  f.valueText.setBackground(usable ? kUsable : kGreyed);
  f.fieldFrame.setBackground(usable ? kUsable : kGreyed);
  f.setLoBackgroundPen(usable ? kUsable : kGreyed);
}

}  // namespace

void InputSettingsScreen::styleField(CTextualObjFormDisplay& f, bool usable, bool valueOnly) {
  styleAnyField(f, usable, valueOnly);
}
void InputSettingsScreen::styleField(CScrollingTextualObjFormDisplay& f, bool usable, bool valueOnly) {
  styleAnyField(f, usable, valueOnly);
}

void InputSettingsScreen::styleBox(InputSettingsCheckBox& b, bool usable, int tick) {
  b.labelText.setTextColor(usable ? kText : kGreyText);
  b.setBoxBackground(usable ? kUsable : kGreyed);
  // A negative tick leaves the tick colour as it was.
  if (tick >= 0) b.setTickColour(static_cast<INT16>(tick));
}

// Compares addresses with the form's nine fields. Null gives false, and so does an open list,
// since the list is an item of its own: pass its owner instead.
bool InputSettingsScreen::ownsItem(const CFormKeyHandler* item) const {
  const CFormKeyHandler* fields[] = {&sensorModeField, &rangeField,        &frequencyField,
                                     &measAvgField,    &measAvgCountField, &stepDetectBox,
                                     &videoAvgBox,     &videoAvgCountField, &videoBWField};
  for (const CFormKeyHandler* f : fields)
    if (item != nullptr && item == f) return true;
  return false;
}

void InputSettingsScreen::reFocus() {
  // Remembered first, because setDefaultFormObject replaces the focus. If the default is the item
  // that already had it, onLoseFocus is skipped and the item just gets onGetFocus again.
  CFormKeyHandler* before = pCurrentFormDisplay;
  setDefaultFormObject();
  // The item that had the focus shows it no more.
  if (before != nullptr && before != pCurrentFormDisplay) before->onLoseFocus();
  if (pCurrentFormDisplay != nullptr) pCurrentFormDisplay->onGetFocus();
}

// Returns true if the focus was moved; avgOnlyLayout uses the result to decide whether it draws
// Mode itself. A list that belongs to a field outside the video group stays open and gives false.
bool InputSettingsScreen::rescueVideo() {
  if (listOpen()) {
    CFormKeyHandler* owner = listOwner();
    if (owner != &videoAvgCountField && owner != &videoBWField) return false;
    // The list is closed first; whichever item then has the focus is told to lose it before the
    // form's default takes over.
    pCurrentEnumPopup->onNavHomeKeyPress();
    if (pCurrentFormDisplay != nullptr) pCurrentFormDisplay->onLoseFocus();
    reFocus();
    return true;
  }
  if (pCurrentFormDisplay == &videoAvgBox || pCurrentFormDisplay == &videoBWField) {
    reFocus();
    return true;
  }
  return false;
}

// The counterpart for Mode, Range and Frequency. Call it after the fields have been drawn: a list
// of another field of this form stays open and is redrawn here, and a later field draw could paint
// over it.
void InputSettingsScreen::rescueSensor() {
  if (listOpen()) {
    CFormKeyHandler* owner = listOwner();
    if (owner == &sensorModeField || owner == &rangeField) {
      pCurrentEnumPopup->onNavHomeKeyPress();
      if (pCurrentFormDisplay != nullptr) pCurrentFormDisplay->onLoseFocus();
      reFocus();
    } else if (ownsItem(owner)) {
      // Stays open, above the fields just redrawn.
      pCurrentEnumPopup->draw();
    }
    return;
  }
  if (pCurrentFormDisplay == &sensorModeField || pCurrentFormDisplay == &rangeField ||
      pCurrentFormDisplay == &frequencyField)
    reFocus();
}

void InputSettingsScreen::acquisitionChanges(int ch) {
  // Free run settles the video group by itself, so the video averaging state is not applied on top
  // of it.
  if (freeRun(ch)) {
    updateDisplayCouplings(ISDC_freeRun);
    return;
  }
  // Has to come before the averaging change: it makes the whole video count usable, and
  // ISDC_videoAvgOff then greys its value again. In the other order the count would look usable
  // with averaging off.
  updateDisplayCouplings(ISDC_notFreeRun);
  const bool on = params != nullptr && params->videoAvgState.get(ch);
  updateDisplayCouplings(on ? ISDC_videoAvgOn : ISDC_videoAvgOff);
}

void InputSettingsScreen::checkForSensor() {
  // Field changes that the collection could not hand over while the form was busy: a full check.
  if (params != nullptr && params->takeMissedCouplings()) {
    checkDisplayCouplings();
    return;
  }
  if (sensorOn(settingsChannel()).none()) updateDisplayCouplings(ISDC_noSensor);
}

void InputSettingsScreen::checkDisplayCouplings() {
  const int ch = settingsChannel();
  // The displayed choice selects the layout, whereas the lock test further down uses the running
  // mode. Without a collection both values are 0, which leads to an average-only layout if there
  // is a sensor.
  const int32_t mode = params != nullptr ? params->inputSettingsSensorMode.get(ch) : 0;
  const int32_t avg = params != nullptr ? params->measAvgMode.get(ch) : 0;
  const SensorView s = sensorOn(ch);
  if (s.none())
    updateDisplayCouplings(ISDC_noSensor);
  else if (mode == 0)
    updateDisplayCouplings(s.legacyLike() ? ISDC_legacyAvgOnly
                           : s.pellin()   ? ISDC_pellinAvgOnly
                           : s.quiggle()  ? ISDC_quiggleAvgOnly
                                          : ISDC_wSeriesAvgOnly);
  else
    updateDisplayCouplings(s.quiggle() ? ISDC_quiggleNormal : ISDC_normal);

  const bool pellinOrQuiggle = s.pellin() || s.quiggle();
  // Returns early because both the manual and the auto/off change style Meas Avg as usable and
  // would undo the lock.
  if (pellinOrQuiggle && averagingLocked(ch) && runningSensorMode(ch) == 1) {
    updateDisplayCouplings(ISDC_measAvgLocked);
    return;
  }
  // Takes back the links between Frequency and Step Detect that an earlier lock made around Meas
  // Avg. Then avg 1 links Meas Avg to its count on the right, and another value links it to
  // itself.
  if (pellinOrQuiggle) updateDisplayCouplings(ISDC_measAvgNotLocked);
  updateDisplayCouplings(avg == 1 ? ISDC_measAvgManual : ISDC_measAvgAutoOrOff);
}

// Switches the list between three standard entries (height 70) and two alternate ones (height 52),
// and records which is shown. The argument standard decides only the list; the parameter behind it
// is chosen by updateValues from the state of ch.
void InputSettingsScreen::updateAutoRangeDisplay(bool standard, inputSettingsChannel_t ch) {
  altRangeListShown = standard ? 0 : 1;
  rangeField.setDialogData(parentWindow, 2);
  rangeField.setHeightWidth(standard ? 70 : 52, 50);
  if (params != nullptr) {
    rangeField.setpData(&params->range, standard ? &sensorRangeStrings : &sensorRangeAlternateStrings,
                        standard ? 3 : 2);
    rangeField.evaluateValue(true);
    params->updateValues(2, ch);
  }
  // Drawn once bound, so that it shows the value of the parameter it now edits.
  rangeField.draw();
}

// An average-only sensor: the video group greyed, Step Detect wrapping to the first usable sensor
// field (Mode, else Range) and the column from there down to Meas Avg. A sensor with a sensor mode
// (Pellin, Quiggle) also greys the video count and the video box's tick.
void InputSettingsScreen::avgOnlyLayout(bool modeUsable, bool rangeUsable, bool focusMoved) {
  // The first usable field below Step Detect. With Mode and Range usable the column runs Step
  // Detect, Mode, Range, Frequency; with Range greyed, Frequency goes up to Mode; with Mode
  // greyed, Range goes up to Step Detect.
  CFormKeyHandler* first = modeUsable ? static_cast<CFormKeyHandler*>(&sensorModeField) : &rangeField;
  stepDetectBox.setRightDisplay(first);
  stepDetectBox.setDownDisplay(first);
  sensorModeField.setLeftDisplay(&stepDetectBox);
  sensorModeField.setUpDisplay(&stepDetectBox);
  if (rangeUsable) rangeField.setUpDisplay(modeUsable ? static_cast<CFormKeyHandler*>(&sensorModeField) : &stepDetectBox);
  frequencyField.setUpDisplay(rangeUsable ? static_cast<CFormKeyHandler*>(&rangeField) : &sensorModeField);
  videoBWField.setDownDisplay(&frequencyField);
  measAvgField.setUpDisplay(&frequencyField);
  // Without a usable Mode, -1 keeps the tick colour and the video count is left alone, because the
  // W-series case has already set both through acquisitionChanges.
  styleBox(videoAvgBox, false, modeUsable ? kGreyed : -1);
  if (modeUsable) styleField(videoAvgCountField, false);
  styleField(videoBWField, false);
  styleField(sensorModeField, modeUsable);
  styleField(rangeField, rangeUsable);
  styleField(frequencyField, true);
  videoAvgBox.draw();
  if (modeUsable) videoAvgCountField.draw();
  videoBWField.draw();
  rangeField.draw();
  frequencyField.draw();
  if (!focusMoved) sensorModeField.draw();
}

// The normal sensor mode: the video group and Mode usable, Range only where the sensor has one.
// Without Range, Mode and Frequency link to each other and Step Detect goes down to Video B/W.
void InputSettingsScreen::normalLayout(bool rangeUsable) {
  // A link to the item itself makes the arrow key stay put; it replaces the link to Mode or Range
  // that avgOnlyLayout set.
  stepDetectBox.setRightDisplay(&stepDetectBox);
  sensorModeField.setLeftDisplay(&videoBWField);
  sensorModeField.setUpDisplay(&videoBWField);
  videoBWField.setDownDisplay(&sensorModeField);
  measAvgField.setUpDisplay(&frequencyField);
  if (rangeUsable) {
    stepDetectBox.setDownDisplay(&videoAvgBox);
    rangeField.setUpDisplay(&sensorModeField);
    frequencyField.setUpDisplay(&rangeField);
  } else {
    stepDetectBox.setDownDisplay(&videoBWField);
    sensorModeField.setDownDisplay(&frequencyField);
    frequencyField.setUpDisplay(&sensorModeField);
    frequencyField.setDownDisplay(&measAvgField);
    measAvgField.setDownDisplay(&stepDetectBox);
  }
  styleBox(videoAvgBox, true);
  styleField(videoBWField, true);
  styleField(sensorModeField, true);
  styleField(rangeField, rangeUsable);
  styleField(frequencyField, true);
  videoAvgBox.draw();
  videoBWField.draw();
  sensorModeField.draw();
  rangeField.draw();
  frequencyField.draw();
}

// Cases may call this method again for a dependent change, and what follows such a call overrides
// it. Keep the order of statements within a case when editing.
void InputSettingsScreen::updateDisplayCouplings(InputSettingsDisplayChange c) {
  const int ch = settingsChannel();
  switch (c) {
    case ISDC_pellinAvgOnly: {
      debugChange(c);
      if (altRangeListShown != 0) updateAutoRangeDisplay(true, ch);
      // rescueVideo runs while the arguments are evaluated, so the focus has left the video group
      // before links and colours change.
      avgOnlyLayout(true, true, rescueVideo());
      break;
    }
    case ISDC_quiggleAvgOnly:
      debugChange(c);
      avgOnlyLayout(true, false, rescueVideo());
      break;
    case ISDC_wSeriesAvgOnly: {
      debugChange(c);
      if (altRangeListShown != 0) updateAutoRangeDisplay(true, ch);
      // The acquisition change runs before the layout here: outside free run it makes the video
      // box usable and links Step Detect down to it, and avgOnlyLayout then greys the box and
      // sends Step Detect to Range.
      const bool moved = rescueVideo();
      if (freeRun(ch))
        updateDisplayCouplings(ISDC_freeRun);
      else
        acquisitionChanges(ch);
      avgOnlyLayout(false, true, moved);
      break;
    }
    case ISDC_normal:
      debugChange(c);
      // The layout links Step Detect down to the video box; the free-run change must follow so
      // that it can redirect that link to Video B/W.
      normalLayout(true);
      if (freeRun(ch)) {
        updateDisplayCouplings(ISDC_freeRun);
        if (altRangeListShown != 0) updateAutoRangeDisplay(true, ch);
      } else {
        acquisitionChanges(ch);
        // A sensor without alternate ranges (or another channel's) gets the standard list back.
        if (alternateRangeCondition(ch))
          updateAutoRangeDisplay(false, ch);
        else if (altRangeListShown != 0)
          updateAutoRangeDisplay(true, ch);
      }
      break;
    case ISDC_quiggleNormal:
      debugChange(c);
      normalLayout(false);
      acquisitionChanges(ch);
      break;
    case ISDC_measAvgManual:
    case ISDC_measAvgAutoOrOff: {
      debugChange(c);
      const bool manual = c == ISDC_measAvgManual;
      measAvgField.setRightDisplay(manual ? static_cast<CFormKeyHandler*>(&measAvgCountField) : &measAvgField);
      styleField(measAvgField, true);
      styleField(measAvgCountField, manual, true);
      measAvgField.draw();
      measAvgCountField.draw();
      break;
    }
    case ISDC_videoAvgOn:
    case ISDC_videoAvgOff: {
      debugChange(c);
      const bool on = c == ISDC_videoAvgOn;
      videoAvgBox.setRightDisplay(on ? static_cast<CFormKeyHandler*>(&videoAvgCountField) : &videoAvgBox);
      styleField(videoAvgCountField, on, true);
      if (!on) {
        // Displayed mode 0 is average only. There, and in free run, the box itself is greyed as
        // well as the count, so it may not keep the focus.
        const bool avgOnly = params != nullptr && params->inputSettingsSensorMode.get(ch) == 0;
        if (avgOnly || freeRun(ch)) {
          styleBox(videoAvgBox, false);
          // Only a focus on this form moves: another screen's focus is not this form's to take.
          if (!listOpen() && ownsItem(pCurrentFormDisplay)) reFocus();
        }
        videoAvgBox.draw();
      }
      videoAvgCountField.draw();
      break;
    }
    case ISDC_noSensor:
      // Video B/W and Meas Avg are linked directly, skipping the greyed Mode, Range and Frequency
      // between them. Meas Avg itself is not greyed.
      videoBWField.setDownDisplay(&measAvgField);
      measAvgField.setUpDisplay(&videoBWField);
      styleField(sensorModeField, false);
      styleField(rangeField, false);
      styleField(frequencyField, false);
      styleBox(videoAvgBox, false, kGreyed);
      styleField(videoAvgCountField, false);
      styleField(videoBWField, false);
      sensorModeField.draw();
      rangeField.draw();
      frequencyField.draw();
      videoAvgBox.draw();
      videoAvgCountField.draw();
      videoBWField.draw();
      rescueSensor();
      break;
    case ISDC_legacyAvgOnly: {
      debugChange(c);
      rescueVideo();
      if (freeRun(ch))
        updateDisplayCouplings(ISDC_freeRun);
      else
        acquisitionChanges(ch);
      styleBox(videoAvgBox, false);
      styleField(videoBWField, false);
      styleField(sensorModeField, false);
      styleField(rangeField, false);
      frequencyField.setUpDisplay(&stepDetectBox);
      stepDetectBox.setUpDisplay(&measAvgField);
      int32_t c2 = 0;
      if (istateHandle != nullptr) istateHandle->get(istateHandle, IST_ist_channel, &c2, 0, nox_I32);
      // Frequency is usable if either state is on for the channel read from IST_ist_channel. The
      // column is then Step Detect, Frequency, Meas Avg; otherwise Frequency is greyed and Step
      // Detect and Meas Avg link to each other.
      if (plainGetBool(IST_sense_corr_cset_state, c2) || plainGetBool(IST_sense_corr_cset2_state, c2)) {
        styleField(frequencyField, true);
        measAvgField.setUpDisplay(&frequencyField);
        stepDetectBox.setDownDisplay(&frequencyField);
      } else {
        styleField(frequencyField, false);
        measAvgField.setUpDisplay(&stepDetectBox);
        stepDetectBox.setDownDisplay(&measAvgField);
      }
      videoAvgBox.draw();
      videoBWField.draw();
      sensorModeField.draw();
      rangeField.draw();
      frequencyField.draw();
      break;
    }
    case ISDC_freeRun:
    case ISDC_notFreeRun: {
      debugChange(c);
      const bool free = c == ISDC_freeRun;
      // In free run the greyed video box is bypassed both ways: Step Detect goes down to Video
      // B/W, and Video B/W goes up to Step Detect.
      stepDetectBox.setDownDisplay(free ? static_cast<CFormKeyHandler*>(&videoBWField) : &videoAvgBox);
      videoBWField.setUpDisplay(free ? static_cast<CFormKeyHandler*>(&stepDetectBox) : &videoAvgBox);
      styleBox(videoAvgBox, !free, free ? kGreyed : kText);
      styleField(videoAvgCountField, !free);
      videoAvgBox.draw();
      videoAvgCountField.draw();
      break;
    }
    case ISDC_measAvgLocked:
    case ISDC_measAvgNotLocked: {
      debugChange(c);
      const bool locked = c == ISDC_measAvgLocked;
      // When locked, Frequency and Step Detect link to each other so that the arrow keys pass over
      // Meas Avg.
      frequencyField.setDownDisplay(locked ? static_cast<CFormKeyHandler*>(&stepDetectBox) : &measAvgField);
      stepDetectBox.setUpDisplay(locked ? static_cast<CFormKeyHandler*>(&frequencyField) : &measAvgField);
      // Only the lock touches the count; after an unlock, checkDisplayCouplings styles it through
      // the manual or auto/off change.
      if (locked) styleField(measAvgCountField, false, true);
      styleField(measAvgField, !locked);
      if (locked) measAvgCountField.draw();
      measAvgField.draw();
      break;
    }
    default:
      break;
  }
}
