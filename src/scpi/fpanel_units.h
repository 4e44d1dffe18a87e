// The least of the front panel's unit keys that the measurement handlers need until the front
// panel is built: a window's display unit and the power or ratio unit that goes with it.
#pragma once
#include <cstdint>

// Display unit 0 dBm, 1 W, 2 dB, 3 percent for window 0..3: writes IST_fpUnits and the matching
// IST_meas_units (W and percent: 0; dBm and dB: the window's logarithmic unit, 1 unless it has
// another one) and redraws the window. dBm and W apply only to plain absolute readings, dB and
// percent only to relative or ratio readings; another request changes nothing. The
// active-function arguments are not used.
void fpanel_unitsKeyPressed(int32_t unit, void* activeFunction, const void* afunFpUnits,
                            const void* afunAnaMax, int window);
// After a measurement-type change of window 0..3: a change to or from the peak-to-average
// ratio moves the window between the ratio and the power units of the same kind.
void fpanel_checkForUnitsChange(int window, int32_t newType, int32_t oldType);
