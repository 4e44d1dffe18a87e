// The predefined measurement set-ups: 22 constant entries for communication and pulse formats
// that the reset engine applies on top of a freshly preset state. Each entry sets, per channel
// with a Pellin or Quiggle sensor (or none), the frequency, sensor mode, video bandwidth, gates,
// averaging, trigger and trace, then the four measurement windows and the two display windows'
// formats by the layout the other channel's sensor selects.
#pragma once
#include <cstdint>

constexpr int32_t g_numPresets = 22;

// Feed and function codes of a window entry.
constexpr int32_t SETUP_KEEP = 100;
constexpr int32_t SETUP_PRIMARY = 101;
constexpr int32_t SETUP_OTHER = 102;
// A reference level of 105 keeps the current value.
constexpr double SETUP_KEEP_LEVEL = 105.0;

struct PredefinedWindow {
  int32_t feed;       // line 1's feed: 101 primary, 102 other, 100 keep
  int32_t function;   // the same codes; the function written is the resolved channel number
  uint8_t gate;
  int32_t measType;   // IST_calc_measMode: 0 AVER, 1 PEAK, 2 PTAV, 3 MIN
};

struct PredefinedLayout {
  PredefinedWindow window[4];
  int32_t upperFormat, lowerFormat;   // IST_disp_wind_form
};

struct PredefinedSetup {
  int32_t preset;
  double frequency;                 // Hz
  int32_t sensorMode;               // IST_sense_sensorMode
  int32_t videoBW[3];               // Pellin classes 0/3, 1/4, 2/5
  int32_t videoBWQuiggle;
  double gateStart[4], gateLength[4];   // s
  int32_t rangeSetting;
  uint8_t averageOn, averageCountAuto;
  int32_t filterMode;
  int32_t averageCount;
  uint8_t videoAvgOn, stepDetect, videoAvgCount;
  int32_t trigSource;               // a source code, or 101 the primary channel's internal trigger
  uint8_t initContinuous;
  int32_t levelAuto;                // 0 OFF, 1 ON, 2 ONCE
  double level;                     // W
  int32_t slope;
  double delay, holdoff, hysteresis;
  uint8_t trigOutput;
  double traceUpper, traceLower, traceStart, traceLength;
  PredefinedLayout layout[3];       // layouts 1, 2, 3
  uint8_t supported[3];             // Pellin classes 0/3, 1/4, 2/5
  double ref1, ref2, durRef;        // 105 keeps the current value
};

// Records 0 to 22 by set-up number; record 0 stays empty. Filled before the application starts.
extern PredefinedSetup predefinedSetups[g_numPresets + 1];

// The two per-channel "sensor too slow" flags of the last apply (a Pellin sensor whose class
// the set-up does not support).
extern uint8_t predefinedSetups_sensorTooSlow[2];

// Applies set-up `commsPreset` (0 to 22) to both channels and the four windows; 0 only re-sends
// both channels' pulse reference levels to their DSPs. `frontPanel` non-zero allows the 2.5 s
// bandwidth warning pop-up. Runs in the resetting task.
void predefinedSetups_preset(int32_t commsPreset, uint8_t frontPanel);

// The primary channel (A when A carries a Pellin or Quiggle EEPROM sensor, else B) and the
// layout (1 to 3) the other channel's sensor selects.
int predefinedSetups_primaryChannel();
int predefinedSetups_layout(int primary);

// The pop-up's wait in ticks; -1 (the default) waits ten times the ticks of 250 ms. A setting, so
// tests keep it short.
extern int predefinedSetupsPopUpTicks;
