// The display's editing helpers that the menu actions, set-up screens and front-panel routines
// call around an entry, all in the caller's task (the front-panel task for the keys):
// - the saved editing state of fp_windows: save the edited parameter's value before the entry,
//   apply the edited value through its handler, or put the saved value back (cancel);
// - time, frequency and sample-count normalisation: the value is shown and edited as a short
//   number in the unit its terminator key picks, and converted back, clipped, when it ends;
// - units scaling of linear (watt) entries, the status-strip indicators and the legacy
//   language's averaging-filter limit.
// Clipping pop-ups are timed: the keyboard stays locked (and marked busy) for a fixed count of
// 250 ms or 150 ms waits, then the keys typed meanwhile are discarded and it is released.
#pragma once
#include <cstdint>

#include "manager/NoxHandles.h"

struct Is_IdStruct;

// ---- saved editing state ----
// Remembers the parameter, its on/off companion (or null) and the element, and saves the
// present value. A null or unknown parameter is a programming error (assertion).
void display_saveCurrentIState(const Is_IdStruct* parameter, const Is_IdStruct* companion,
                               uint16_t index);
// Applies the edited value through the parameter's handler; nothing for other parameters.
void display_actOnCurrentIState();
// Puts the saved value back through its active function, or straight into the state.
void display_restoreCurrentIState();

// ---- normalisation ----
// Time units 0 s, 1 ms, 2 us, 3 ns; frequency units 0 kHz, 1 MHz, 2 GHz; count units 0 G, 1 M.
void display_normalizeTime(uint16_t index, const Is_IdStruct* parameter);
void display_deNormalizeTime(int unit, uint16_t index, const Is_IdStruct* parameter);
void display_setUpNormalisedFrequency(int channel);
void display_setFrequency(int unit);
void display_normalizedSampleCounts(const Is_IdStruct* parameter);
void display_deNormalizedSampleCounts(int unit, const Is_IdStruct* parameter);
void display_markerRefPercentage(uint16_t index, const Is_IdStruct* parameter);
void display_setAutoGate(int channel, int gate);
void display_perpetualGatingToggle(int channel, int gate, int on);

// ---- units scaling and indicators ----
// IST_fpUnits of the active window (0 dBm, 1 W, 2 dB, 3 %).
int32_t windowUnits();
// At the start of a power entry: the record's default suffix (units 0 dBm, 2 dB) or the starting
// watt multiplier of the value at the element (units 1 W, 3 %).
void display_setAFunSuffix(const Fp2_AFPtr* record, int units, const Is_IdStruct* parameter,
                           uint16_t index);
// Rescales the linear entry to the terminator key's multiplier and applies it.
void display_unitsScaling();
// Status-strip indicator 0 local, 1 remote, 2 listen, 3 talk, 4 SRQ, 5 error, 6 long cable.
void update_fpIndicators(int indicator, int state);
// 1 when the legacy language's filter length above 512 was limited (after a 6 s notice).
int FP_filterAvgTest();

// ---- shared by the helpers ----
// False for a record or suffix the front-panel description does not define yet, said once in
// the log per name ("display: <name> is not defined; nothing set"); the caller then sets nothing.
bool display_recordDefined(const void* record, const char* name);
// Locks the display's keyboard and marks it busy.
void display_lockKeyboard();
// Discards the keys typed meanwhile, unlocks (not while remote) and clears the busy mark.
void display_releaseKeyboard();
// `count` waits of `microseconds` each on the interval timer's tick count.
void display_waitIntervals(int count, uint32_t microseconds);
