// The front-panel routines that menu actions, screens, the display and the SCPI handlers share:
// numeric entry limits, window feeds and measurement function, trigger and acquisition menu
// availability, gate selection and perpetual gating, trace feed, scale and cursors.
//
// They run in the task that calls them (the front-panel task "FPAN", an SCPI connection task or
// the evaluator's caller for the limit routines) and keep no state of their own: all state lies in
// the instrument state and in the front-panel window state `fpWindows`.
#pragma once
#include <cstdint>

#include "framework/fpanel/fp2records.h"
#include "framework/happenings.h"

struct Is_Handle;
struct Is_IdStruct;
struct Fp2_AFHandle;
struct Fp2_MenuHandle;

// ---- numeric entry limits ----
// Limit routines of the editing function codes (value-function sources of their limit records):
// the result (a double; an int32 for the measurement-mode pair), a context word, the state handle
// and the element. All return hap_OK.
HapCode fpanel_float64LowerLimit(void* out, void* context, Is_Handle* is, int16_t index);
HapCode fpanel_float64UpperLimit(void* out, void* context, Is_Handle* is, int16_t index);
HapCode fpanel_linearUpperLimit(void* out, void* context, Is_Handle* is, int16_t index);
// May the watt entry end with this multiplier (1e-3, 1e-6, 1e-9 or 1)? Clips a window-meter limit
// below its minimum to 0.001 (3.75 s pop-up) and accepts it.
bool fpanel_linearTerminationValid(double multiplier);
bool fpanel_linearTerminationValidIncrement();
bool fpanel_linearTerminationValidDecrement();
bool fpanel_linearTerminationValidIncDec();
// After one limit of a pair was entered, moves its partner when the two cross.
void fpanel_adjustMaxMin();
// Whether the entry's active function is the video averaging count (its knob then steps down).
bool fpanel_videoAvgCountActive();
// The routines' debug print: only above log threshold 1; 0, or 0x30011 when logging failed.
int fpanel_debugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- window feeds and measurement function ----
void fpanel_setFunctionFromFeeds(int window);
void fpanel_feedChannelChange(int feed, int window);
void fpanel_feedCombinationChange(int window);
void fpanel_feedFunctionChange(int window);
HapCode fpanel_measModeLimitUp(void* out, void* context, Is_Handle* is, int16_t index);
HapCode fpanel_measModeLimitLow(void* out, void* context, Is_Handle* is, int16_t index);
bool fpanel_isRatioMeasurement(int window);
int fpanel_selectedRecorderOutput(int window);
bool fpanel_isValidRecorderOutput(int window);
bool fpanel_windowIsAnalog(int w);
bool fpanel_windowIsTrace(int w);

// ---- measurement units keys ----
// Units 0 dBm, 1 W, 2 dB, 3 percent for window 0..3, applied only where it fits the measurement
// (dBm and W absolute, dB and percent relative). Null arguments stand for the global afHandle,
// AFUN_fpUnits and AFUN_anaMax, which every caller passes.
void fpanel_unitsKeyPressed(int units, Fp2_AFHandle* af, const Fp2_AFPtr* unitsAF,
                            const Fp2_AFPtr* meterLimitAF, int window);
// Feed 0 of the window changes its measurement mode from oldMode to newMode.
void fpanel_checkForUnitsChange(int window, int newMode, int oldMode);

// ---- sensor-dependent, frequency and recall keys ----
class Channel;
bool fpanel_tableOnOrVesk(int channel);
bool fpanel_freqEntryAllowed(Channel* ch);
int fpanel_labelColourFreqKey(Channel* ch);
void fpanel_freqKeyPressed(Fp2_MenuHandle* menu, Fp2_AFHandle* af, Channel* ch, const Fp2_AFPtr* freqAF,
                           const Is_IdStruct* ist, Fp2_MenuPtr termMenu);
// rule 0: acts unless the sensor calibrates itself; rule 1: acts for a sensor other than a
// table-variant one; op 0 opens the active function, 3 steps it down, 4 up.
void fpanel_sensorDependentKeyPressed(int rule, Fp2_MenuHandle* menu, Fp2_AFHandle* af, Channel* ch, int op,
                                      const Fp2_AFPtr* keyAF, const Is_IdStruct* ist, Fp2_MenuPtr nextMenu);
// Duty-cycle warning for channel A or B (3.75 s pop-up and an error report).
void dtyCycWSeriesChA();
void dtyCycWSeriesChB();
int fpanel_labelColourRecallKey(uint16_t reg);
void fpanel_recallKeyPressed(uint16_t reg, Fp2_MenuHandle* menu, Fp2_MenuPtr termMenu);

// ---- cal-factor and offset table point entry ----
// The unit key's text ("GHz", "MHz") ends a point's frequency: an inserted point goes on to its
// value, a changed one back to the editor menu; a duplicate is reported and the entry restarts.
void fpanel_insertCfPoint(const char* unit, Fp2_AFHandle* af, const Fp2_AFPtr* valueAF, Fp2_MenuHandle* menu,
                          Fp2_MenuPtr valueMenu, Fp2_MenuPtr editMenu);
void fpanel_insertOffsetPoint(const char* unit, Fp2_AFHandle* af, const Fp2_AFPtr* valueAF, Fp2_MenuHandle* menu,
                              Fp2_MenuPtr valueMenu, Fp2_MenuPtr editMenu);
void fpanel_cfInsertionMenu(Fp2_AFHandle* af, const Fp2_AFPtr* valueAF, Fp2_MenuHandle* menu, Fp2_MenuPtr valueMenu);
void fpanel_offsetInsertionMenu(Fp2_AFHandle* af, const Fp2_AFPtr* valueAF, Fp2_MenuHandle* menu,
                                Fp2_MenuPtr valueMenu);
void fpanel_changeCfFreqPoint(const char* unit, Fp2_AFHandle* af, Fp2_MenuHandle* menu, Fp2_MenuPtr editMenu);
void fpanel_changeFdoFreqPoint(const char* unit, Fp2_AFHandle* af, Fp2_MenuHandle* menu, Fp2_MenuPtr editMenu);
// "Duplicate frequency" for 2.5 s with the keyboard locked, then soft key `key` of editMenu.
void duplicateFreq_fp(Fp2_AFHandle* af, Fp2_MenuHandle* menu, Fp2_MenuPtr editMenu, int16_t key);
// The table-full message for 3 s.
void fpanel_tableFull();
// Steps the highlighted offset table's on/off function when the table has consistent points.
void fpanel_fdoTable_TableOnOff(Fp2_MenuHandle* menu, Fp2_AFHandle* af, const Fp2_AFPtr* onOffAF,
                                Fp2_MenuPtr nextMenu);

// A digit key: starts numeric entry in the focused table field or numeric form field.
void activateNumericField();

// ---- trigger and acquisition menu availability ----
int fpanel_getTriggeredChannel();
int fpanel_triggerSettingsChannel();
int fpanel_selectedTriggerSource();
bool fpanel_isRealTriggerSource();
bool fpanel_isTriggerSettingsValid();
bool fpanel_checkTriggerSource(int source, int channel);
bool fpanel_isSensorOnPeakPath(int channel);
bool fpanel_isStatSettTriggerSettingsValid();
bool fpanel_isFreeRunSensorConn(int channel);
bool fpanel_showAcqnMenu(int channel);

// ---- gate selection and perpetual gating ----
int fpanel_inputSettingsCh();
int fpanel_gateSel();
bool fpanel_isAnyPerpetualGateStateActive();
int fpanel_activePerpetualGateState();
// Gate 0..3 of channel 0 (A) or any other (B); a gate outside changes nothing. Switching one on
// first switches the channel's three other gates off, in ascending order.
void fpanel_perpetualGatingSetGates(int channel, int gate, int state);
void fpanel_perpetualGatingToggle(int channel, int gate, int state);
// The perpetual-gating parameter of gate 0..3 of channel 0 or 1 (null outside).
const Is_IdStruct* fpanel_perpetualGateState(int channel, int gate);

// ---- trace feed, scale and cursors ----
int fpanel_traceUnits(int channel);
int fpanel_traceFeedSelection();
// Window 0 (upper) or 1 (lower) shows the trace of channel `feed`; the same feed changes nothing.
void fpanel_traceFeedChange(int window, int feed);
void fpanel_synchronizeTraceScaleFields(int channel);
// Cursor 0 or 1 of the trace-control or the CCDF trace window, set through the evaluator: its
// function code stores the cursor and its callback selects it on the windows. The evaluator's
// code.
int16_t fpanel_traceCtrlCursorChange(int cursor);
int16_t fpanel_CCDFtraceCtrlCursorChange(int cursor);
int16_t fpanel_sampleRefreshSelect(int mode);
