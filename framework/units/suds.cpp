// The built-in unit descriptors, their type map, cast tables, canonical pairs and modifiers.
#include "framework/units/suds.h"

#include "framework/units/canonical.h"
#include "framework/units/scpiunits.h"
#include "generated/params/istate_params.h"

namespace {

// Type code -> cast slot: I8..U32 0..6, U64 7, BCD 11, F32 9, F64 10, codes 11 and 12 slots 12
// and 13, 13..17 none, 18 slot 8. Slots 7, 8, 12 and 13 are empty in every table.
const uint8_t kTypeSlots[19] = {0,  1,  2,  3,  4,   5,   6,   7,   11, 9,
                                10, 12, 13, 255, 255, 255, 255, 255, 8};

}  // namespace

// The count 19 must equal the length of kTypeSlots, since a type code is looked up by index. The
// slot it yields is a row number in every cast table: code 8 (BCD) gives slot 11, so the BCD casts
// stand in the twelfth row, while code 9 (F32) gives slot 9. Reordering the rows of one table
// without the others would send a type to another type's cast.
const Scum_TypeMap scum_typeMap = {19, kTypeSlots};

// Rows are positional: row n serves slot n, with the cast into the working type first and the cast
// out second. Both take untyped pointers in practice, so swapped entries would still compile. U64
// maps to slot 7, which is empty here, so a U64 value has no cast even in this fullest F64 table.
const Scum_CastTable scum_castsF64Complete = {{
    {scum_castI8ToF64, scum_castF64ToI8},
    {scum_castI16ToF64, scum_castF64ToI16},
    {scum_castI32ToF64, scum_castF64ToI32},
    {scum_castI64ToF64, scum_castF64ToI64},
    {scum_castU8ToF64, scum_castF64ToU8},
    {scum_castU16ToF64, scum_castF64ToU16},
    {scum_castU32ToF64, scum_castF64ToU32},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {scum_castF32ToF64, scum_castF64ToF32},
    {scum_castF64ToF64, scum_castF64ToF64},
    {scum_castBcdToF64, scum_castF64ToBcd},
    {nullptr, nullptr},
    {nullptr, nullptr},
}};

// The working value is an I64, so a modifier or canonical routine used with this table must read
// and write I64 as well. They receive void pointers, and nothing in the type system catches a
// mismatch.
const Scum_CastTable scum_castsI64 = {{
    {scum_castI8ToI64, scum_castI64ToI8},
    {scum_castI16ToI64, scum_castI64ToI16},
    {scum_castI32ToI64, scum_castI64ToI32},
    {scum_castI64ToI64, scum_castI64ToI64},
    {scum_castU8ToI64, scum_castI64ToU8},
    {scum_castU16ToI64, scum_castI64ToU16},
    {scum_castU32ToI64, scum_castI64ToU32},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {scum_castF32ToI64, scum_castI64ToF32},
    {scum_castF64ToI64, scum_castI64ToF64},
    {scum_castBcdToI64, scum_castI64ToBcd},
    {nullptr, nullptr},
    {nullptr, nullptr},
}};

// The working value is an I32, which bounds what a unit can hold: at working exponent 6 the
// largest value is 2147.483647 units. Of the descriptors below only sud_c1Time uses it, paired
// with the I32 canonical routines.
const Scum_CastTable scum_castsI32 = {{
    {scum_castI8ToI32, scum_castI32ToI8},
    {scum_castI16ToI32, scum_castI32ToI16},
    {scum_castI32ToI32, scum_castI32ToI32},
    {scum_castI64ToI32, scum_castI32ToI64},
    {scum_castU8ToI32, scum_castI32ToU8},
    {scum_castU16ToI32, scum_castI32ToU16},
    {scum_castU32ToI32, scum_castI32ToU32},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {scum_castF32ToI32, scum_castI32ToF32},
    {scum_castF64ToI32, scum_castI32ToF64},
    {scum_castBcdToI32, scum_castI32ToBcd},
    {nullptr, nullptr},
    {nullptr, nullptr},
}};

// Accepts I64, F64 and BCD only. An I32 or F32 value finds an empty row, and the conversion ends
// with hap_SCUMSystemError before anything is written to the output.
const Scum_CastTable scum_castsF64WithI64 = {{
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {scum_castI64ToF64, scum_castF64ToI64},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {scum_castF64ToF64, scum_castF64ToF64},
    {scum_castBcdToF64, scum_castF64ToBcd},
    {nullptr, nullptr},
    {nullptr, nullptr},
}};

// Accepts F64 and BCD only, so callers of the units that use it must hold their value in one of
// these two types. The integer and F32 rows are empty on purpose of the lookup: the slot numbers
// stay the same in all tables.
const Scum_CastTable scum_castsF64Only = {{
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {scum_castF64ToF64, scum_castF64ToF64},
    {scum_castBcdToF64, scum_castF64ToBcd},
    {nullptr, nullptr},
    {nullptr, nullptr},
}};

namespace {

// ---- parameter lists ----
#define TESS_PARMS(name, ...) const Scum_ParmRef name[] = {__VA_ARGS__}
// Each list stores the address of an IST_ pointer, not the pointer's value. An address is a
// constant, so the lists need no start-up code and do not depend on the order in which source
// files are initialised; the pointer itself is fetched when a parameter is read.
TESS_PARMS(pResolution, &IST_resolution);
TESS_PARMS(pChannelWindow, &IST_trg_channelWindow);
// These four lists are shared by several unit groups. The first two serve the power, ratio,
// window, recorder, upper/lower window and trace pairs, and the last two only the power, ratio and
// window pairs, so changing one list affects every group that names it.
TESS_PARMS(pSubOp1, &IST_subOp1);
TESS_PARMS(pSubOp2, &IST_subOp2);
TESS_PARMS(pSubOp3, &IST_subOp3);
TESS_PARMS(pSubOp4, &IST_subOp4);
// One offset parameter for each decibel power unit. The units share their two conversion routines,
// so this list is the only thing that tells one unit from another.
TESS_PARMS(pDbexw, &IST_offset_dbexw);
TESS_PARMS(pDbpew, &IST_offset_dbpew);
TESS_PARMS(pDbtw, &IST_offset_dbtw);
TESS_PARMS(pDbgw, &IST_offset_dbgw);
TESS_PARMS(pDbmaw, &IST_offset_dbmaw);
TESS_PARMS(pDbkw, &IST_offset_dbkw);
TESS_PARMS(pDbw, &IST_offset_dbw);
TESS_PARMS(pDbmw, &IST_offset_dbmw);
TESS_PARMS(pDbuw, &IST_offset_dbuw);
TESS_PARMS(pDbnw, &IST_offset_dbnw);
TESS_PARMS(pDbpw, &IST_offset_dbpw);
TESS_PARMS(pDbfw, &IST_offset_dbfw);
TESS_PARMS(pDbaw, &IST_offset_dbaw);
TESS_PARMS(pFreqMult64, &IST_std_freqMult64);
TESS_PARMS(pFreqOffs64, &IST_std_freqOffs64);
// The order is fixed: multiplier first, then offset. Both are I64 parameters, so exchanging them
// would raise no read error and would only give wrong results.
TESS_PARMS(pFreqMoff64, &IST_std_freqMult64, &IST_std_freqOffs64);
#undef TESS_PARMS

// Arguments are the routine into the canonical form, then the one out of it. A null list goes with
// a count of 0.
#define TESS_PAIR(name, to, from) const Scum_CanonicalPair name = {to, from, nullptr, 0}
// The count is fixed at 1, so a longer list passed here would have its further entries ignored.
#define TESS_PAIR1(name, to, from, parms) const Scum_CanonicalPair name = {to, from, parms, 1}

// ---- canonical pairs ----
TESS_PAIR(cF64e0, scum_AnyToF64e0, scum_AnyFromF64e0);
// The canonical value is a count of tenths. With working exponent 3, a canonical 7 becomes 700 on
// the way out, because the two exponents differ by 2. With working exponent 1, as in
// sud_c1Scalare1, the count passes unchanged.
TESS_PAIR(cI64e1, scum_AnyToI64e1, scum_AnyFromI64e1);
// Canonical thousandths. At working exponent 6 the value 1234567 is divided by 1000 and rounded to
// 1235, so digits finer than a thousandth are lost; at exponent 3 nothing changes.
TESS_PAIR(cI64e3, scum_AnyToI64e3, scum_AnyFromI64e3);
TESS_PAIR(cI64e6, scum_AnyToI64e6, scum_AnyFromI64e6);
// Same scale as cI64e6 but in I32, so the two are not interchangeable: the routines read a
// different number of bytes through the void pointer.
TESS_PAIR(cI32e6, scum_AnyToI32e6, scum_AnyFromI32e6);
// The canonical form is dBm, so 1 W goes in as 30 and 0 dBm comes out as 0.001 W. Zero and
// negative watts have no logarithm: the routine returns hap_argOutOfRange and passes the input on.
TESS_PAIR(cWattDbm, scum_WattF64ToDbmF64, scum_WattF64FromDbmF64);
TESS_PAIR1(cResolution, scum_cvtFloatResToEnumRes, scum_cvtEnumResToFloatRes, pResolution);
TESS_PAIR(cWattsMult, scum_wattsMultiplier_to_watts, scum_wattsMultiplier_from_watts);
TESS_PAIR(cPercentMult, scum_percentMultiplier_to_percent, scum_percentMultiplier_from_percent);

// Watts are the canonical form for all these units, so any two of them can be converted into each
// other. A further decibel unit needs its own offset parameter and list but no new routine.
#define TESS_DBPAIR(name, parms) \
  TESS_PAIR1(name, scum_dbmF64_to_WattsF64, scum_dbmF64_from_WattsF64, parms)
TESS_DBPAIR(cDbexw, pDbexw);
TESS_DBPAIR(cDbpew, pDbpew);
TESS_DBPAIR(cDbtw, pDbtw);
TESS_DBPAIR(cDbgw, pDbgw);
TESS_DBPAIR(cDbmaw, pDbmaw);
TESS_DBPAIR(cDbkw, pDbkw);
TESS_DBPAIR(cDbw, pDbw);
// Two descriptors use this pair, sud_plend_dbmF64_wattsF64 and sud_plend_dbmwF64_wattsF64, so they
// convert identically.
TESS_DBPAIR(cDbmw, pDbmw);
TESS_DBPAIR(cDbuw, pDbuw);
TESS_DBPAIR(cDbnw, pDbnw);
TESS_DBPAIR(cDbpw, pDbpw);
TESS_DBPAIR(cDbfw, pDbfw);
TESS_DBPAIR(cDbaw, pDbaw);
#undef TESS_DBPAIR
// A watt value for a parameter held in dBm: the dBm pair reversed.
TESS_PAIR1(cWattsToDbm, scum_dbmF64_from_WattsF64, scum_dbmF64_to_WattsF64, pDbmw);

// Channel T and the four windows run the same two routines and differ only in the list. A wrong
// list still compiles but makes the unit follow another state parameter.
#define TESS_POWERPAIR(name, parms)                                                          \
  TESS_PAIR1(name, scum_scpiPowerUnitsF64_to_WattsF64, scum_scpiPowerUnitsF64_from_WattsF64, \
             parms)
TESS_POWERPAIR(cPowerChT, pChannelWindow);
TESS_POWERPAIR(cPowerW1, pSubOp1);
TESS_POWERPAIR(cPowerW2, pSubOp2);
TESS_POWERPAIR(cPowerW3, pSubOp3);
TESS_POWERPAIR(cPowerW4, pSubOp4);
#undef TESS_POWERPAIR

// This pair and cPercentRatio need no state parameter. Both meet in the plain ratio, which is what
// lets a decibel value be converted to percent and back.
TESS_PAIR(cDbRatio, scum_dbF64_to_unitlessF64, scum_dbF64_from_unitlessF64);
TESS_PAIR(cPercentRatio, scum_percentF64_to_unitlessF64, scum_percentF64_from_unitlessF64);

// Window n reads the same list here as in the power pairs, so one state parameter governs both the
// power and the ratio unit of that window.
#define TESS_RATIOPAIR(name, parms)                                 \
  TESS_PAIR1(name, scum_scpiRatioUnitsF64_to_unitlessF64,          \
             scum_scpiRatioUnitsF64_from_unitlessF64, parms)
TESS_RATIOPAIR(cRatioW1, pSubOp1);
TESS_RATIOPAIR(cRatioW2, pSubOp2);
TESS_RATIOPAIR(cRatioW3, pSubOp3);
TESS_RATIOPAIR(cRatioW4, pSubOp4);
#undef TESS_RATIOPAIR

TESS_PAIR1(cWindow1, scum_scpiunitlessF64_to_windowF64, scum_scpiunitlessF64_from_windowF64,
           pSubOp1);
TESS_PAIR1(cWindow2, scum_scpiunitlessF64_to_windowF64, scum_scpiunitlessF64_from_windowF64,
           pSubOp2);
TESS_PAIR1(cWindow3, scum_scpiunitlessF64_to_windowF64, scum_scpiunitlessF64_from_windowF64,
           pSubOp3);
TESS_PAIR1(cWindow4, scum_scpiunitlessF64_to_windowF64, scum_scpiunitlessF64_from_windowF64,
           pSubOp4);
TESS_PAIR1(cRecorder1, scum_scpiunitlessF64_to_recorderF64,
           scum_scpiunitlessF64_from_recorderF64, pSubOp1);
TESS_PAIR1(cRecorder2, scum_scpiunitlessF64_to_recorderF64,
           scum_scpiunitlessF64_from_recorderF64, pSubOp2);
// The upper and lower windows read the same parameters as windows 1 and 2 but through routines of
// their own, so these pairs cannot be replaced by cWindow1 and cWindow2.
TESS_PAIR1(cUpperWindow, scum_scpiunitlessF64_to_uppLowWindowF64,
           scum_scpiunitlessF64_from_uppLowWindowF64, pSubOp1);
TESS_PAIR1(cLowerWindow, scum_scpiunitlessF64_to_uppLowWindowF64,
           scum_scpiunitlessF64_from_uppLowWindowF64, pSubOp2);
TESS_PAIR1(cTrace1, scum_scpiunitlessF64_to_trace12_dBmW_F64,
           scum_scpiunitlessF64_from_trace12_dBmW_F64, pSubOp1);
TESS_PAIR1(cTrace2, scum_scpiunitlessF64_to_trace12_dBmW_F64,
           scum_scpiunitlessF64_from_trace12_dBmW_F64, pSubOp2);
// Shares pSubOp1 with cTrace1, and cTraceLow shares pSubOp2 with cTrace2; the routines are what
// differ.
TESS_PAIR1(cTraceUpp, scum_scpiunitlessF64_to_traceUppLowWnd_dBmW_F64,
           scum_scpiunitlessF64_from_traceUppLowWnd_dBmW_F64, pSubOp1);
TESS_PAIR1(cTraceLow, scum_scpiunitlessF64_to_traceUppLowWnd_dBmW_F64,
           scum_scpiunitlessF64_from_traceUppLowWnd_dBmW_F64, pSubOp2);
#undef TESS_PAIR
#undef TESS_PAIR1

// ---- modifiers ----
const Scum_Modifier mMult64 = {scum_multI64WithI64, pFreqMult64, 1};
// Toward the canonical form the offset is subtracted, and from it added: with an offset of -4 the
// value 1 becomes 5 on the way in.
const Scum_Modifier mOffs64 = {scum_offsI64WithI64, pFreqOffs64, 1};
// The count must be 2, because the routine fails with hap_SCUMISReadFail when it may not read the
// offset. With multiplier 2 and offset 10, the value 30 becomes (30 - 10) / 2 = 10 toward the
// canonical form, and 10 becomes 10 * 2 + 10 = 30 from it.
const Scum_Modifier mMoff64 = {scum_moffI64WithI64, pFreqMoff64, 2};

}  // namespace

// ---- descriptors ----
#define TESS_SUD(name, casts, modifier, canonical, work, value)                            \
  namespace {                                                                              \
  const Scum_Sud rec_##name = {&scum_typeMap, &casts, modifier, canonical, work, value};  \
  }                                                                                        \
  const Scum_Sud* const name = &rec_##name;

// The macro keeps the record private and defines only the pointer. That pointer is const, so it
// has external linkage only because suds.h has already declared it extern. In every line the cast
// table, modifier and canonical pair must agree on one working type. The last two arguments are
// the working exponent and the exponent of the caller's integers: 3 and 0 for sud_c1Hz mean
// thousandths inside and whole units outside. With no modifier and no canonical pair, as here,
// only the casts run.
TESS_SUD(sud_std_float64, scum_castsF64Complete, nullptr, nullptr, 0, 0)
TESS_SUD(sud_freq64, scum_castsF64Only, nullptr, nullptr, 0, 0)
TESS_SUD(sud_samp64, scum_castsF64Only, nullptr, nullptr, 0, 0)
TESS_SUD(sud_sec64, scum_castsF64Only, nullptr, nullptr, 0, 0)
TESS_SUD(sud_sud_dbm, scum_castsF64Only, nullptr, &cF64e0, 0, 0)
TESS_SUD(sud_sud_watt, scum_castsF64Only, nullptr, &cWattDbm, 0, 0)
TESS_SUD(sud_sud_resolution, scum_castsF64WithI64, nullptr, &cResolution, 0, 0)
TESS_SUD(sud_sud_FP_wattsMultiplier_watts, scum_castsF64Only, nullptr, &cWattsMult, 0, 0)
TESS_SUD(sud_sud_FP_percentMultiplier_percent, scum_castsF64Only, nullptr, &cPercentMult, 0, 0)
TESS_SUD(sud_plend_wattsF64_wattsF64, scum_castsF64Only, nullptr, &cF64e0, 0, 0)
TESS_SUD(sud_plend_unitlessF64_unitlessF64, scum_castsF64Only, nullptr, &cF64e0, 0, 0)
TESS_SUD(sud_plend_dbmF64_dbmF64, scum_castsF64Only, nullptr, &cF64e0, 0, 0)
TESS_SUD(sud_plend_dbmF64_wattsF64, scum_castsF64Only, nullptr, &cDbmw, 0, 0)
TESS_SUD(sud_plend_dbexwF64_wattsF64, scum_castsF64Only, nullptr, &cDbexw, 0, 0)
TESS_SUD(sud_plend_dbpewF64_wattsF64, scum_castsF64Only, nullptr, &cDbpew, 0, 0)
TESS_SUD(sud_plend_dbtwF64_wattsF64, scum_castsF64Only, nullptr, &cDbtw, 0, 0)
TESS_SUD(sud_plend_dbgwF64_wattsF64, scum_castsF64Only, nullptr, &cDbgw, 0, 0)
TESS_SUD(sud_plend_dbmawF64_wattsF64, scum_castsF64Only, nullptr, &cDbmaw, 0, 0)
TESS_SUD(sud_plend_dbkwF64_wattsF64, scum_castsF64Only, nullptr, &cDbkw, 0, 0)
TESS_SUD(sud_plend_dbwF64_wattsF64, scum_castsF64Only, nullptr, &cDbw, 0, 0)
TESS_SUD(sud_plend_dbmwF64_wattsF64, scum_castsF64Only, nullptr, &cDbmw, 0, 0)
TESS_SUD(sud_plend_dbuwF64_wattsF64, scum_castsF64Only, nullptr, &cDbuw, 0, 0)
TESS_SUD(sud_plend_dbnwF64_wattsF64, scum_castsF64Only, nullptr, &cDbnw, 0, 0)
TESS_SUD(sud_plend_dbpwF64_wattsF64, scum_castsF64Only, nullptr, &cDbpw, 0, 0)
TESS_SUD(sud_plend_dbfwF64_wattsF64, scum_castsF64Only, nullptr, &cDbfw, 0, 0)
TESS_SUD(sud_plend_dbawF64_wattsF64, scum_castsF64Only, nullptr, &cDbaw, 0, 0)
TESS_SUD(sud_plend_wattsF64_dbmF64, scum_castsF64Only, nullptr, &cWattsToDbm, 0, 0)
TESS_SUD(sud_plend_chT_scpiPowerUnitF64_WattsF64, scum_castsF64Only, nullptr, &cPowerChT, 0, 0)
TESS_SUD(sud_plend_window1_scpiPowerUnitF64_WattsF64, scum_castsF64Only, nullptr, &cPowerW1, 0, 0)
TESS_SUD(sud_plend_window2_scpiPowerUnitF64_WattsF64, scum_castsF64Only, nullptr, &cPowerW2, 0, 0)
TESS_SUD(sud_plend_window3_scpiPowerUnitF64_WattsF64, scum_castsF64Only, nullptr, &cPowerW3, 0, 0)
TESS_SUD(sud_plend_window4_scpiPowerUnitF64_WattsF64, scum_castsF64Only, nullptr, &cPowerW4, 0, 0)
TESS_SUD(sud_plend_dbF64_unitlessF64, scum_castsF64Only, nullptr, &cDbRatio, 0, 0)
TESS_SUD(sud_plend_percentF64_unitlessF64, scum_castsF64Only, nullptr, &cPercentRatio, 0, 0)
TESS_SUD(sud_plend_window1_scpiRatioUnitF64_unitlessF64, scum_castsF64Only, nullptr, &cRatioW1, 0, 0)
TESS_SUD(sud_plend_window2_scpiRatioUnitF64_unitlessF64, scum_castsF64Only, nullptr, &cRatioW2, 0, 0)
TESS_SUD(sud_plend_window3_scpiRatioUnitF64_unitlessF64, scum_castsF64Only, nullptr, &cRatioW3, 0, 0)
TESS_SUD(sud_plend_window4_scpiRatioUnitF64_unitlessF64, scum_castsF64Only, nullptr, &cRatioW4, 0, 0)
TESS_SUD(sud_plend_scpiunitlessF64_window1_F64, scum_castsF64Only, nullptr, &cWindow1, 0, 0)
TESS_SUD(sud_plend_scpiunitlessF64_window2_F64, scum_castsF64Only, nullptr, &cWindow2, 0, 0)
TESS_SUD(sud_plend_scpiunitlessF64_window3_F64, scum_castsF64Only, nullptr, &cWindow3, 0, 0)
TESS_SUD(sud_plend_scpiunitlessF64_window4_F64, scum_castsF64Only, nullptr, &cWindow4, 0, 0)
TESS_SUD(sud_plend_scpiunitlessF64_recorder1_F64, scum_castsF64Only, nullptr, &cRecorder1, 0, 0)
TESS_SUD(sud_plend_scpiunitlessF64_recorder2_F64, scum_castsF64Only, nullptr, &cRecorder2, 0, 0)
TESS_SUD(sud_plend_scpiunitlessF64_upperWindow_F64, scum_castsF64Only, nullptr, &cUpperWindow, 0, 0)
TESS_SUD(sud_plend_scpiunitlessF64_lowerWindow_F64, scum_castsF64Only, nullptr, &cLowerWindow, 0, 0)
TESS_SUD(sud_plend_scpiunitlessF64_trace1_dBmW_F64, scum_castsF64Only, nullptr, &cTrace1, 0, 0)
TESS_SUD(sud_plend_scpiunitlessF64_trace2_dBmW_F64, scum_castsF64Only, nullptr, &cTrace2, 0, 0)
TESS_SUD(sud_plend_scpiunitlessF64_traceUppWnd_dBmW_F64, scum_castsF64Only, nullptr, &cTraceUpp, 0, 0)
TESS_SUD(sud_plend_scpiunitlessF64_traceLowWnd_dBmW_F64, scum_castsF64Only, nullptr, &cTraceLow, 0, 0)

TESS_SUD(sud_c1Hz, scum_castsI64, nullptr, &cI64e3, 3, 0)
TESS_SUD(sud_c1Scalare3, scum_castsI64, nullptr, &cI64e3, 3, 0)
TESS_SUD(sud_c1Scalare1, scum_castsI64, nullptr, &cI64e1, 1, 0)
TESS_SUD(sud_c1MultHz, scum_castsI64, &mMult64, &cI64e6, 6, 0)
TESS_SUD(sud_c1OffsHz, scum_castsI64, &mOffs64, &cI64e6, 6, 0)
TESS_SUD(sud_c1MoffHz, scum_castsI64, &mMoff64, &cI64e6, 6, 0)
TESS_SUD(sud_c1Time, scum_castsI32, nullptr, &cI32e6, 6, 6)
TESS_SUD(sud_c1dBm, scum_castsF64Complete, nullptr, &cF64e0, 0, 0)
TESS_SUD(sud_c1Watt, scum_castsF64Complete, nullptr, &cWattDbm, 0, 0)
#undef TESS_SUD
