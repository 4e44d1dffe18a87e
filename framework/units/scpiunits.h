// The instrument's unit conversions between what a client or the front panel types or is shown
// and the internal values: powers in linear watts, ratios as plain factors, both doubles.
//
// Every routine has the canonical shape of framework/units/scum.h (handle, out double, in
// double, pair record, exponent); the exponent is not interpreted. The record's first listed
// parameter is an offset (F64) or a window, output, position or trace index (enumeration).
// Results: hap_OK; hap_SCUMISReadFail when a state value cannot be read (*out = the input);
// hap_argOutOfRange for a zero ratio in dB (*out = 0), an unknown resolution, or a power of ten
// beyond the double range (*out = the largest double); hap_SCUMSystemError for a unit code
// outside its enumeration (*out = the input). A routine that ends with another code than
// hap_OK logs "<name>: hap <code>" at level 2 (the offset reads of the dBm pair excepted).
//
// A power of 0 W shown as a level has no logarithm: it is shown as the level of 1e-30 W (the
// instrument's floor, -270 dBm), never as -inf. A negative power is shown as the level of its
// magnitude.
#pragma once
#include <cstdint>

#include "framework/units/scum.h"

// What the conversions need of the front panel. It is installed once at start-up (before any
// conversion runs); a null view or a null member means "not available": the prefix code is then
// 13 (no prefix) and the position-based routines fail with hap_SCUMISReadFail.
struct Scum_InstrumentView {
  // Engineering-prefix code (0..13) of the value being entered on the front panel.
  int (*entryPrefixCode)();
  // Window (0..3) shown at front-panel position 0 (upper) or 1 (lower); below 0 when unknown.
  int (*windowAtPosition)(int position);
  // Trace selection of a front-panel position (non-zero: the second trace); below 0 unknown.
  int (*traceSelectionAtPosition)(int position);
};
void scum_setInstrumentView(const Scum_InstrumentView* view);

// Factor of a watt multiplier (engineering-prefix) code: 0 1e-18, 1 1e-15, ... 6 1, ...
// 12 1e18, 13 1. Any other code is a programming error: it is logged and gives 1.
double getLinearMultFromSuffix(int code);
// dB offset of a SCPI power-unit code: 1 and 9 the milliwatt offset, 2..14 the offsets from
// 1 EW down to 1 aW (IST_offset_db*), read from the state; 0 for any other code or a failed read.
double getOffsetFromSCPIPowerUnit(Scum_Handle* h, int unit);

#define TESS_UNIT(name)                                                                      \
  HapCode name(Scum_Handle* h, void* out, const void* in, const Scum_CanonicalPair* pair,  \
               int16_t flags)

// dB-referenced power and watts; offset = parameter 0 (dB), 0 without a record.
TESS_UNIT(scum_dbmF64_to_WattsF64);    // 10^((x + offset)/10)
TESS_UNIT(scum_dbmF64_from_WattsF64);  // 10 log10|x| - offset
// dB and percent against plain ratios.
TESS_UNIT(scum_dbF64_to_unitlessF64);       // 10^(x/10)
TESS_UNIT(scum_dbF64_from_unitlessF64);     // 10 log10|x|; 0 gives 0 and hap_argOutOfRange
TESS_UNIT(scum_percentF64_to_unitlessF64);  // x / 100
TESS_UNIT(scum_percentF64_from_unitlessF64);  // 100 x
// Front-panel entries with an engineering prefix (m = its factor).
TESS_UNIT(scum_wattsMultiplier_to_watts);         // x m
TESS_UNIT(scum_wattsMultiplier_from_watts);       // x / m
TESS_UNIT(scum_percentMultiplier_to_percent);     // x / 100 m
TESS_UNIT(scum_percentMultiplier_from_percent);   // 100 x / m
// Display resolution: 1 -> 0; 0.1 or 2 -> 1; 0.01 or 3 -> 2; 0.001 or 4 -> 3; else 4 and
// hap_argOutOfRange. The reverse copies.
TESS_UNIT(scum_cvtFloatResToEnumRes);
TESS_UNIT(scum_cvtEnumResToFloatRes);
// A power in the unit a window selects (IST_meas_units, and percent or dB when the window shows
// a ratio: its upper line measures one, its function divides two readings, or its reading is
// relative); parameter 0 names the window. The window's settings (limits, expected value) are
// shown in that unit whether or not its sensor is fitted, so an answer written back sets the
// same value; the invalid-result marker is shown as it is.
TESS_UNIT(scum_scpiPowerUnitsF64_to_WattsF64);
TESS_UNIT(scum_scpiPowerUnitsF64_from_WattsF64);
// A ratio in the window's ratio unit (code 0 percent, else dB).
TESS_UNIT(scum_scpiRatioUnitsF64_to_unitlessF64);
TESS_UNIT(scum_scpiRatioUnitsF64_from_unitlessF64);
// A value in the display unit (IST_fpUnits: 0 dBm, 1 W, 2 dB, 3 percent) of the window named by
// parameter 0, of the window feeding recorder output parameter 0, or of the window shown at
// front-panel position parameter 0.
TESS_UNIT(scum_scpiunitlessF64_to_windowF64);
TESS_UNIT(scum_scpiunitlessF64_from_windowF64);
TESS_UNIT(scum_scpiunitlessF64_to_recorderF64);
TESS_UNIT(scum_scpiunitlessF64_from_recorderF64);
TESS_UNIT(scum_scpiunitlessF64_to_uppLowWindowF64);
TESS_UNIT(scum_scpiunitlessF64_from_uppLowWindowF64);
// A trace value in its trace's unit (IST_trac_unit: 0 unconverted, 1 dBm against watts), for
// trace parameter 0 or for the trace selected at front-panel position parameter 0.
TESS_UNIT(scum_scpiunitlessF64_to_trace12_dBmW_F64);
TESS_UNIT(scum_scpiunitlessF64_from_trace12_dBmW_F64);
TESS_UNIT(scum_scpiunitlessF64_to_traceUppLowWnd_dBmW_F64);
TESS_UNIT(scum_scpiunitlessF64_from_traceUppLowWnd_dBmW_F64);
#undef TESS_UNIT

// The shared cores: window w (0..3) and trace t (0..1) given directly.
HapCode scpi_scpiunitlessF64_to_windowF64(Scum_Handle* h, void* out, const void* in,
                                          const Scum_CanonicalPair* pair, int16_t flags, int w);
HapCode scpi_scpiunitlessF64_from_windowF64(Scum_Handle* h, void* out, const void* in,
                                            const Scum_CanonicalPair* pair, int16_t flags, int w);
HapCode scpi_scpiunitlessF64_to_trace_dBmW_F64(Scum_Handle* h, void* out, const void* in,
                                               const Scum_CanonicalPair* pair, int16_t flags,
                                               int t);
HapCode scpi_scpiunitlessF64_from_trace_dBmW_F64(Scum_Handle* h, void* out, const void* in,
                                                 const Scum_CanonicalPair* pair, int16_t flags,
                                                 int t);
