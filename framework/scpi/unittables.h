// The instrument's unit tables: which suffixes a numeric parameter or response accepts and the
// unit descriptor behind each (layout and matching rules in suffix.h). Each table ends with a
// null-named entry; entries after the header hold their text written backwards.
//
// Tables headed "DUMMY_DEFAULT" end with an entry of that text whose descriptor follows a unit
// chosen at run time (the unit a window or channel currently uses): a number without suffix is
// taken in that unit, a typed suffix picks a fixed one.
#pragma once
#include "framework/scpi/suffix.h"

// Frequency: GHZ, MHZ, kHZ, HZ with multipliers (KHZ is HZ with K: suffixes arrive upper case).
extern const Scpi_UnitEntry scpi_unitsFrequency[];
// Sample counts: G and M (mega: an exact entry wins over the multiplier rule).
extern const Scpi_UnitEntry scpi_unitsSamples[];
// Display resolution: DUMMY and DB.
extern const Scpi_UnitEntry scpi_unitsResolution[];

// Power: W with multipliers, DBM, the decibel-power units DBEXW to DBAW, and the run-time power
// unit of the trigger channel or of window 1 to 4.
extern const Scpi_UnitEntry scpi_unitsPowerChT[];
extern const Scpi_UnitEntry scpi_unitsPowerWindow1[];
extern const Scpi_UnitEntry scpi_unitsPowerWindow2[];
extern const Scpi_UnitEntry scpi_unitsPowerWindow3[];
extern const Scpi_UnitEntry scpi_unitsPowerWindow4[];

// Ratio: PCT with multipliers, DB, and the run-time ratio unit of window 1 to 4.
extern const Scpi_UnitEntry scpi_unitsRatioWindow1[];
extern const Scpi_UnitEntry scpi_unitsRatioWindow2[];
extern const Scpi_UnitEntry scpi_unitsRatioWindow3[];
extern const Scpi_UnitEntry scpi_unitsRatioWindow4[];

// Fixed ratio: PCT and DB with no suffix meaning DB or PCT; DB alone; PCT alone.
extern const Scpi_UnitEntry scpi_unitsRatioDefaultDb[];
extern const Scpi_UnitEntry scpi_unitsRatioDefaultPct[];
extern const Scpi_UnitEntry scpi_unitsDbOnly[];
extern const Scpi_UnitEntry scpi_unitsPctOnly[];

// Fixed power: DBM alone.
extern const Scpi_UnitEntry scpi_unitsDbmOnly[];

// Run-time unit only: the unitless SCPI value converted to the display unit of a window,
// recorder or trace; no fixed suffix.
extern const Scpi_UnitEntry scpi_unitsDisplayWindow1[];
extern const Scpi_UnitEntry scpi_unitsDisplayWindow2[];
extern const Scpi_UnitEntry scpi_unitsDisplayWindow3[];
extern const Scpi_UnitEntry scpi_unitsDisplayWindow4[];
extern const Scpi_UnitEntry scpi_unitsDisplayUpperWindow[];
extern const Scpi_UnitEntry scpi_unitsDisplayLowerWindow[];
extern const Scpi_UnitEntry scpi_unitsDisplayRecorder1[];
extern const Scpi_UnitEntry scpi_unitsDisplayRecorder2[];
extern const Scpi_UnitEntry scpi_unitsDisplayTrace1[];
extern const Scpi_UnitEntry scpi_unitsDisplayTrace2[];
