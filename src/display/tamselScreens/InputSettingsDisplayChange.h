// The field changes of the input settings form, and the side of the form that its parameter
// collection reaches.
//
// Each change restyles and relinks a group of the form's fields for one situation of the settings
// channel (sensor family and mode, averaging, acquisition). The form applies them in
// updateDisplayCouplings; values outside 0 to 14 do nothing there.
#pragma once
#include <cstdint>

enum InputSettingsDisplayChange : int {
  ISDC_pellinAvgOnly = 0,        // sensor mode AVG only, Pellin sensor
  ISDC_normal = 1,               // sensor mode Normal, any sensor but a Quiggle one
  ISDC_measAvgManual = 2,        // measurement averaging MAN
  ISDC_measAvgAutoOrOff = 3,     // measurement averaging AUTO or OFF
  ISDC_videoAvgOn = 4,           // video averaging on
  ISDC_videoAvgOff = 5,          // video averaging off
  ISDC_quiggleNormal = 6,        // sensor mode Normal, Quiggle sensor
  ISDC_quiggleAvgOnly = 7,       // sensor mode AVG only, Quiggle sensor
  ISDC_noSensor = 8,             // no sensor
  ISDC_legacyAvgOnly = 9,        // sensor mode AVG only, legacy-like sensor
  ISDC_freeRun = 10,             // acquisition in free run
  ISDC_notFreeRun = 11,          // acquisition not in free run
  ISDC_wSeriesAvgOnly = 12,      // sensor mode AVG only, another W-series sensor
  ISDC_measAvgLocked = 13,       // averaging locked by the channel (Pellin/Quiggle, normal path)
  ISDC_measAvgNotLocked = 14,    // averaging not locked (Pellin/Quiggle otherwise)
};

// What the input settings collection asks of its form. The form registers itself with the
// collection (InputSettingsParamCollection::setScreen); until it does, the collection's follow-ups
// that need the form are skipped. The collection calls updateDisplayCouplings, isCurrentScreen
// and redrawMeasAvgField holding the screen manager's lock; the range flags it reads and writes
// from any task without it (keep them atomic).
class InputSettingsScreenLink {
 public:
  virtual ~InputSettingsScreenLink() = default;
  // Applies change c to the form's fields.
  virtual void updateDisplayCouplings(InputSettingsDisplayChange c) = 0;
  // The form's two per-channel flags (ch 0 or 1): LOWER was last chosen in the three-entry range
  // list. setLowerRangeChosen sets both.
  virtual uint32_t getLowerRangeChosen(int ch) = 0;
  virtual uint32_t getLowerRangeChosenToo(int ch) = 0;
  virtual void setLowerRangeChosen(int ch, uint32_t value) = 0;
  // True while the form is the current window (pCurrentWindow).
  virtual bool isCurrentScreen() = 0;
  // Redraws the Meas Avg field.
  virtual void redrawMeasAvgField() = 0;
};
