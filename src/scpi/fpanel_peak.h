// The least of the front panel's gating and CCDF routines that the peak and CCDF handlers need
// until the front panel is built.
#pragma once
#include <cstdint>

struct Is_Handle;

// True when the channel's IST_sense_sensorMode is 1 (NORMal, the peak path).
bool fpanel_isSensorOnPeakPath(int channel);
// Writes the perpetual-gating state of gate 0..3 of the channel; switching one on first
// switches the channel's three other gates off.
void fpanel_perpetualGatingSetGates(int channel, int gate, uint8_t on);
// The perpetual-gating parameter of gate 0..3 of channel 0 or 1 (null outside).
const struct Is_IdStruct* fpanel_perpetualGateState(int channel, int gate);
// Selects CCDF marker 0 or 1: IST_CCDFtraceCtrl_cursorNo and the marker window's selection.
void fpanel_CCDFtraceCtrlCursorChange(int marker);
// Stores IST_sampleRefresh_select and sets both channels' CCDF statistics continuous or not.
int16_t fpanel_sampleRefreshSelect(uint8_t on);
// Applies IST_sample_counts to both channels' CCDF statistics.
int16_t ccdf_sampleCounts_c(Is_Handle* is);
