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

#pragma weak trigger_getAcquisitionMode

namespace inputsettings {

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

int32_t runningSensorMode(int ch) {
  if (ch < 0 || ch > 1 || channels[ch] == nullptr) return 0;
  return channels[ch]->measMode.load();
}

bool averagingLocked(int ch) {
  if (ch < 0 || ch > 1 || channels[ch] == nullptr) return false;
  return channels[ch]->bufferedMode.load() != 0;
}

bool freeRun(int ch) {
  if (&trigger_getAcquisitionMode != nullptr) return trigger_getAcquisitionMode(ch) == 2;
  int32_t mode = 0;
  if (istateHandle != nullptr) istateHandle->get(istateHandle, IST_acquisitionMode, &mode, ch, nox_ENUM);
  return mode == 2;
}

bool alternateRangeCondition(int ch) {
  const SensorView s = sensorOn(ch);
  return !s.none() && s.pellin() && !freeRun(ch) && runningSensorMode(ch) == 1;
}

}  // namespace inputsettings

namespace {

using namespace inputsettings;

constexpr INT16 kText = 1, kGreyText = 9, kUsable = 8, kGreyed = 16;

void debugChange(int c) { corvid1_printf(2, "input settings: field change %d\n", c); }

bool listOpen() { return pCurrentEnumPopup != nullptr && pCurrentFormDisplay == pCurrentEnumPopup; }

CFormKeyHandler* listOwner() { return listOpen() ? pCurrentEnumPopup->Parent() : nullptr; }

bool plainGetBool(const Is_IdStruct* d, int ch) {
  uint8_t v = 0;
  if (istateHandle != nullptr) istateHandle->get(istateHandle, d, &v, ch, nox_BOOLEAN);
  return v != 0;
}

}  // namespace

void InputSettingsScreen::styleField(CTextualObjFormDisplay& f, bool usable, bool valueOnly) {
  if (!valueOnly) f.labelText.setTextColor(usable ? kText : kGreyText);
  f.valueText.setTextColor(usable ? kText : kGreyText);
  f.valueText.setBackground(usable ? kUsable : kGreyed);
  f.fieldFrame.setBackground(usable ? kUsable : kGreyed);
  f.setLoBackgroundPen(usable ? kUsable : kGreyed);
}

void InputSettingsScreen::styleField(CScrollingTextualObjFormDisplay& f, bool usable, bool valueOnly) {
  if (!valueOnly) f.labelText.setTextColor(usable ? kText : kGreyText);
  f.valueText.setTextColor(usable ? kText : kGreyText);
  f.valueText.setBackground(usable ? kUsable : kGreyed);
  f.fieldFrame.setBackground(usable ? kUsable : kGreyed);
  f.setLoBackgroundPen(usable ? kUsable : kGreyed);
}

void InputSettingsScreen::styleBox(InputSettingsCheckBox& b, bool usable, int tick) {
  b.labelText.setTextColor(usable ? kText : kGreyText);
  b.setBoxBackground(usable ? kUsable : kGreyed);
  if (tick >= 0) b.setTickColour(static_cast<INT16>(tick));
}

bool InputSettingsScreen::ownsItem(const CFormKeyHandler* item) const {
  const CFormKeyHandler* fields[] = {&sensorModeField, &rangeField,        &frequencyField,
                                     &measAvgField,    &measAvgCountField, &stepDetectBox,
                                     &videoAvgBox,     &videoAvgCountField, &videoBWField};
  for (const CFormKeyHandler* f : fields)
    if (item != nullptr && item == f) return true;
  return false;
}

void InputSettingsScreen::reFocus() {
  CFormKeyHandler* before = pCurrentFormDisplay;
  setDefaultFormObject();
  // The item that had the focus shows it no more.
  if (before != nullptr && before != pCurrentFormDisplay) before->onLoseFocus();
  if (pCurrentFormDisplay != nullptr) pCurrentFormDisplay->onGetFocus();
}

bool InputSettingsScreen::rescueVideo() {
  if (listOpen()) {
    CFormKeyHandler* owner = listOwner();
    if (owner != &videoAvgCountField && owner != &videoBWField) return false;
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
  if (freeRun(ch)) {
    updateDisplayCouplings(ISDC_freeRun);
    return;
  }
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
  if (pellinOrQuiggle && averagingLocked(ch) && runningSensorMode(ch) == 1) {
    updateDisplayCouplings(ISDC_measAvgLocked);
    return;
  }
  if (pellinOrQuiggle) updateDisplayCouplings(ISDC_measAvgNotLocked);
  updateDisplayCouplings(avg == 1 ? ISDC_measAvgManual : ISDC_measAvgAutoOrOff);
}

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

void InputSettingsScreen::updateDisplayCouplings(InputSettingsDisplayChange c) {
  const int ch = settingsChannel();
  switch (c) {
    case ISDC_pellinAvgOnly: {
      debugChange(c);
      if (altRangeListShown != 0) updateAutoRangeDisplay(true, ch);
      const bool moved = rescueVideo();
      stepDetectBox.setRightDisplay(&sensorModeField);
      stepDetectBox.setDownDisplay(&sensorModeField);
      sensorModeField.setLeftDisplay(&stepDetectBox);
      sensorModeField.setUpDisplay(&stepDetectBox);
      rangeField.setUpDisplay(&sensorModeField);
      frequencyField.setUpDisplay(&rangeField);
      videoBWField.setDownDisplay(&frequencyField);
      measAvgField.setUpDisplay(&frequencyField);
      styleBox(videoAvgBox, false, kGreyed);
      styleField(videoAvgCountField, false);
      styleField(videoBWField, false);
      styleField(sensorModeField, true);
      styleField(rangeField, true);
      styleField(frequencyField, true);
      videoAvgBox.draw();
      videoAvgCountField.draw();
      videoBWField.draw();
      rangeField.draw();
      frequencyField.draw();
      if (!moved) sensorModeField.draw();
      break;
    }
    case ISDC_normal:
      debugChange(c);
      stepDetectBox.setRightDisplay(&stepDetectBox);
      stepDetectBox.setDownDisplay(&videoAvgBox);
      sensorModeField.setLeftDisplay(&videoBWField);
      sensorModeField.setUpDisplay(&videoBWField);
      rangeField.setUpDisplay(&sensorModeField);
      videoBWField.setDownDisplay(&sensorModeField);
      frequencyField.setUpDisplay(&rangeField);
      measAvgField.setUpDisplay(&frequencyField);
      styleBox(videoAvgBox, true);
      styleField(videoBWField, true);
      styleField(sensorModeField, true);
      styleField(rangeField, true);
      styleField(frequencyField, true);
      videoAvgBox.draw();
      videoBWField.draw();
      sensorModeField.draw();
      rangeField.draw();
      frequencyField.draw();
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
    case ISDC_measAvgManual:
      debugChange(c);
      measAvgField.setRightDisplay(&measAvgCountField);
      styleField(measAvgField, true);
      styleField(measAvgCountField, true, true);
      measAvgField.draw();
      measAvgCountField.draw();
      break;
    case ISDC_measAvgAutoOrOff:
      debugChange(c);
      measAvgField.setRightDisplay(&measAvgField);
      styleField(measAvgField, true);
      styleField(measAvgCountField, false, true);
      measAvgField.draw();
      measAvgCountField.draw();
      break;
    case ISDC_videoAvgOn:
      debugChange(c);
      videoAvgBox.setRightDisplay(&videoAvgCountField);
      styleField(videoAvgCountField, true, true);
      videoAvgCountField.draw();
      break;
    case ISDC_videoAvgOff: {
      debugChange(c);
      videoAvgBox.setRightDisplay(&videoAvgBox);
      styleField(videoAvgCountField, false, true);
      const bool avgOnly = params != nullptr && params->inputSettingsSensorMode.get(ch) == 0;
      if (avgOnly || freeRun(ch)) {
        styleBox(videoAvgBox, false);
        // Only a focus on this form moves: another screen's focus is not this form's to take.
        if (!listOpen() && ownsItem(pCurrentFormDisplay)) reFocus();
      }
      videoAvgBox.draw();
      videoAvgCountField.draw();
      break;
    }
    case ISDC_quiggleNormal:
      debugChange(c);
      stepDetectBox.setRightDisplay(&stepDetectBox);
      stepDetectBox.setDownDisplay(&videoBWField);
      sensorModeField.setLeftDisplay(&videoBWField);
      sensorModeField.setUpDisplay(&videoBWField);
      sensorModeField.setDownDisplay(&frequencyField);
      videoBWField.setDownDisplay(&sensorModeField);
      frequencyField.setUpDisplay(&sensorModeField);
      frequencyField.setDownDisplay(&measAvgField);
      measAvgField.setUpDisplay(&frequencyField);
      measAvgField.setDownDisplay(&stepDetectBox);
      styleBox(videoAvgBox, true);
      styleField(videoBWField, true);
      styleField(sensorModeField, true);
      styleField(frequencyField, true);
      styleField(rangeField, false);
      videoAvgBox.draw();
      videoBWField.draw();
      sensorModeField.draw();
      rangeField.draw();
      frequencyField.draw();
      acquisitionChanges(ch);
      break;
    case ISDC_quiggleAvgOnly: {
      debugChange(c);
      const bool moved = rescueVideo();
      stepDetectBox.setRightDisplay(&sensorModeField);
      stepDetectBox.setDownDisplay(&sensorModeField);
      sensorModeField.setLeftDisplay(&stepDetectBox);
      sensorModeField.setUpDisplay(&stepDetectBox);
      frequencyField.setUpDisplay(&sensorModeField);
      videoBWField.setDownDisplay(&frequencyField);
      measAvgField.setUpDisplay(&frequencyField);
      styleBox(videoAvgBox, false, kGreyed);
      styleField(videoAvgCountField, false);
      styleField(videoBWField, false);
      styleField(sensorModeField, true);
      styleField(rangeField, false);
      styleField(frequencyField, true);
      videoAvgBox.draw();
      videoAvgCountField.draw();
      videoBWField.draw();
      rangeField.draw();
      frequencyField.draw();
      if (!moved) sensorModeField.draw();
      break;
    }
    case ISDC_noSensor:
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
      debugChange(c);
      stepDetectBox.setDownDisplay(&videoBWField);
      videoBWField.setUpDisplay(&stepDetectBox);
      styleBox(videoAvgBox, false, kGreyed);
      styleField(videoAvgCountField, false);
      videoAvgBox.draw();
      videoAvgCountField.draw();
      break;
    case ISDC_notFreeRun:
      debugChange(c);
      stepDetectBox.setDownDisplay(&videoAvgBox);
      videoBWField.setUpDisplay(&videoAvgBox);
      styleBox(videoAvgBox, true, kText);
      styleField(videoAvgCountField, true);
      videoAvgBox.draw();
      videoAvgCountField.draw();
      break;
    case ISDC_wSeriesAvgOnly: {
      debugChange(c);
      if (altRangeListShown != 0) updateAutoRangeDisplay(true, ch);
      const bool moved = rescueVideo();
      if (freeRun(ch))
        updateDisplayCouplings(ISDC_freeRun);
      else
        acquisitionChanges(ch);
      stepDetectBox.setRightDisplay(&rangeField);
      stepDetectBox.setDownDisplay(&rangeField);
      sensorModeField.setLeftDisplay(&stepDetectBox);
      sensorModeField.setUpDisplay(&stepDetectBox);
      rangeField.setUpDisplay(&stepDetectBox);
      frequencyField.setUpDisplay(&rangeField);
      videoBWField.setDownDisplay(&frequencyField);
      measAvgField.setUpDisplay(&frequencyField);
      styleBox(videoAvgBox, false);
      styleField(videoBWField, false);
      styleField(sensorModeField, false);
      styleField(rangeField, true);
      styleField(frequencyField, true);
      videoAvgBox.draw();
      videoBWField.draw();
      rangeField.draw();
      frequencyField.draw();
      if (!moved) sensorModeField.draw();
      break;
    }
    case ISDC_measAvgLocked:
      debugChange(c);
      frequencyField.setDownDisplay(&stepDetectBox);
      stepDetectBox.setUpDisplay(&frequencyField);
      styleField(measAvgCountField, false, true);
      styleField(measAvgField, false);
      measAvgCountField.draw();
      measAvgField.draw();
      break;
    case ISDC_measAvgNotLocked:
      debugChange(c);
      frequencyField.setDownDisplay(&measAvgField);
      stepDetectBox.setUpDisplay(&measAvgField);
      styleField(measAvgField, true);
      measAvgField.draw();
      break;
    default:
      break;
  }
}
