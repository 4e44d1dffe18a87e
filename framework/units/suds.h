// The built-in unit descriptors: read-only records that the command tree, the suffix tables and
// the front-panel unit records name. Each name refers to its record.
//
// Families (which canonical form a unit's routines produce and accept):
//   watts           the instrument's power units (sud_plend_*_wattsF64 and the window units)
//   plain ratio     the ratio units (sud_plend_*_unitlessF64)
//   dBm             sud_sud_dbm, sud_sud_watt, sud_c1dBm, sud_c1Watt
//   decimal counts  the test set sud_c1*: thousandths, tenths or millionths of the base unit
// A conversion is meaningful only within one family; `convert` does not check this.
#pragma once
#include "framework/units/scum.h"

// The type map every descriptor shares (19 entries) and the five cast tables.
extern const Scum_TypeMap scum_typeMap;
extern const Scum_CastTable scum_castsF64Complete;
extern const Scum_CastTable scum_castsI64;
extern const Scum_CastTable scum_castsI32;
extern const Scum_CastTable scum_castsF64WithI64;
extern const Scum_CastTable scum_castsF64Only;

#define TESS_SUD(name) extern const Scum_Sud* const name
TESS_SUD(sud_std_float64);
TESS_SUD(sud_freq64);
TESS_SUD(sud_samp64);
TESS_SUD(sud_sec64);
TESS_SUD(sud_sud_dbm);
TESS_SUD(sud_sud_watt);
TESS_SUD(sud_sud_resolution);
TESS_SUD(sud_sud_FP_wattsMultiplier_watts);
TESS_SUD(sud_sud_FP_percentMultiplier_percent);
TESS_SUD(sud_plend_wattsF64_wattsF64);
TESS_SUD(sud_plend_unitlessF64_unitlessF64);
TESS_SUD(sud_plend_dbmF64_dbmF64);
TESS_SUD(sud_plend_dbmF64_wattsF64);
TESS_SUD(sud_plend_dbexwF64_wattsF64);
TESS_SUD(sud_plend_dbpewF64_wattsF64);
TESS_SUD(sud_plend_dbtwF64_wattsF64);
TESS_SUD(sud_plend_dbgwF64_wattsF64);
TESS_SUD(sud_plend_dbmawF64_wattsF64);
TESS_SUD(sud_plend_dbkwF64_wattsF64);
TESS_SUD(sud_plend_dbwF64_wattsF64);
TESS_SUD(sud_plend_dbmwF64_wattsF64);
TESS_SUD(sud_plend_dbuwF64_wattsF64);
TESS_SUD(sud_plend_dbnwF64_wattsF64);
TESS_SUD(sud_plend_dbpwF64_wattsF64);
TESS_SUD(sud_plend_dbfwF64_wattsF64);
TESS_SUD(sud_plend_dbawF64_wattsF64);
TESS_SUD(sud_plend_wattsF64_dbmF64);
TESS_SUD(sud_plend_chT_scpiPowerUnitF64_WattsF64);
TESS_SUD(sud_plend_window1_scpiPowerUnitF64_WattsF64);
TESS_SUD(sud_plend_window2_scpiPowerUnitF64_WattsF64);
TESS_SUD(sud_plend_window3_scpiPowerUnitF64_WattsF64);
TESS_SUD(sud_plend_window4_scpiPowerUnitF64_WattsF64);
TESS_SUD(sud_plend_dbF64_unitlessF64);
TESS_SUD(sud_plend_percentF64_unitlessF64);
TESS_SUD(sud_plend_window1_scpiRatioUnitF64_unitlessF64);
TESS_SUD(sud_plend_window2_scpiRatioUnitF64_unitlessF64);
TESS_SUD(sud_plend_window3_scpiRatioUnitF64_unitlessF64);
TESS_SUD(sud_plend_window4_scpiRatioUnitF64_unitlessF64);
TESS_SUD(sud_plend_scpiunitlessF64_window1_F64);
TESS_SUD(sud_plend_scpiunitlessF64_window2_F64);
TESS_SUD(sud_plend_scpiunitlessF64_window3_F64);
TESS_SUD(sud_plend_scpiunitlessF64_window4_F64);
TESS_SUD(sud_plend_scpiunitlessF64_recorder1_F64);
TESS_SUD(sud_plend_scpiunitlessF64_recorder2_F64);
TESS_SUD(sud_plend_scpiunitlessF64_upperWindow_F64);
TESS_SUD(sud_plend_scpiunitlessF64_lowerWindow_F64);
TESS_SUD(sud_plend_scpiunitlessF64_trace1_dBmW_F64);
TESS_SUD(sud_plend_scpiunitlessF64_trace2_dBmW_F64);
TESS_SUD(sud_plend_scpiunitlessF64_traceUppWnd_dBmW_F64);
TESS_SUD(sud_plend_scpiunitlessF64_traceLowWnd_dBmW_F64);
// The test set: integer working types, exponents and the modifiers of
// IST_std_freqMult64 / IST_std_freqOffs64.
TESS_SUD(sud_c1Hz);
TESS_SUD(sud_c1Scalare3);
TESS_SUD(sud_c1Scalare1);
TESS_SUD(sud_c1MultHz);
TESS_SUD(sud_c1OffsHz);
TESS_SUD(sud_c1MoffHz);
TESS_SUD(sud_c1Time);
TESS_SUD(sud_c1dBm);
TESS_SUD(sud_c1Watt);
#undef TESS_SUD
