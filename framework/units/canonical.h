// Canonical-form routines of the units manager: decimal rescaling, the power family around dBm,
// and the multiplier and offset modifiers that read their factors from the instrument state.
//
// Canonical routines have the Scum_CanonicalFn shape, modifiers the Scum_ModifierFn shape
// (framework/units/scum.h). Values are the unit's working type: int32_t, Nox_Int64, float or
// double, read and written with memcpy (no alignment needed). Every routine writes *out, also
// on failure, and returns a happening code:
//   hap_OK;
//   hap_argOutOfRange    overflow (saturated), or an argument outside a function's domain;
//   hap_SCUMDivByZero    a zero multiplier (the dividend is passed on);
//   hap_SCUMISReadFail   a state parameter it needs is not listed, no state handle is
//                        registered, or the read failed: *out is the input unchanged.
//
// Power family (doubles, canonical form dBm): every step goes through the guarded routines of
// framework/numeric/safemath.h and the first failing step ends the routine with its code, *out
// holding the value reached so far: a power or voltage of zero or below has no logarithm and a
// power of ten beyond 10^+-308 has no value (hap_argOutOfRange, the argument kept).
#pragma once
#include <cstdint>

#include "framework/units/scum.h"

#define TESS_CANONICAL(name)                                                                 \
  HapCode name(Scum_Handle* h, void* out, const void* in, const Scum_CanonicalPair* pair,  \
               int16_t exponent)
#define TESS_MODIFIER(name)                                                                  \
  HapCode name(Scum_Handle* h, void* out, const void* in, int direction,                   \
               const Scum_Modifier* modifier, int16_t exponent)

// ---- decimal rescaling (no parameters; e = the exponent argument) ----
TESS_CANONICAL(scum_AnyToI32e6);    // in * 10^(6 - e)
TESS_CANONICAL(scum_AnyFromI32e6);  // in * 10^(e - 6)
TESS_CANONICAL(scum_AnyToI64e1);    // in * 10^(1 - e)
TESS_CANONICAL(scum_AnyFromI64e1);
TESS_CANONICAL(scum_AnyToI64e3);
TESS_CANONICAL(scum_AnyFromI64e3);
TESS_CANONICAL(scum_AnyToI64e6);
TESS_CANONICAL(scum_AnyFromI64e6);
TESS_CANONICAL(scum_AnyToF64e0);    // in * 10^-e
TESS_CANONICAL(scum_AnyFromF64e0);  // in * 10^e

// ---- power pairs (doubles, canonical dBm) ----
TESS_CANONICAL(scum_WattF64ToDbmF64);        // 10 log10 P + 30
TESS_CANONICAL(scum_WattF64FromDbmF64);      // 10^(dBm/10) / 1000
TESS_CANONICAL(scum_DbpwF64ToDbmF64);        // dBpW - 90
TESS_CANONICAL(scum_DbpwF64FromDbmF64);
// Parameter 0: impedance R in ohms (I32).
TESS_CANONICAL(scum_DbmvF64ToDbmF64);        // dBmV - (30 + 10 log10 R)
TESS_CANONICAL(scum_DbmvF64FromDbmF64);
TESS_CANONICAL(scum_DbuvF64ToDbmF64);        // dBuV - (90 + 10 log10 R)
TESS_CANONICAL(scum_DbuvF64FromDbmF64);
TESS_CANONICAL(scum_VoltF64ToDbmF64);        // 10 log10(V^2 / R) + 30; the sign of V is ignored
TESS_CANONICAL(scum_VoltF64FromDbmF64);
// Parameter 0: reference level in dBm (F64).
TESS_CANONICAL(scum_DbRefF64ToDbmF64);       // dB + reference
TESS_CANONICAL(scum_DbRefF64FromDbmF64);
TESS_CANONICAL(scum_WattRatRefF64ToDbmF64);  // 10 log10(ratio) + reference
TESS_CANONICAL(scum_WattRatRefF64FmDbmF64);
TESS_CANONICAL(scum_VoltRatRefF64ToDbmF64);  // 20 log10(ratio) + reference
TESS_CANONICAL(scum_VoltRatRefF64FmDbmF64);

// ---- modifiers: m = parameter 0 (multiplier), o = the offset (parameter 0 of an offset
// modifier, parameter 1 of a combined one), read in the working type ----
// Toward canonical in / m, from it in * m (integer quotients rounded, halves away from zero).
TESS_MODIFIER(scum_multI32WithI32);
TESS_MODIFIER(scum_multI64WithI64);
TESS_MODIFIER(scum_multF32WithF32);
TESS_MODIFIER(scum_multF64WithF64);
TESS_MODIFIER(scum_multF64WithI16);  // m read as I16
// Toward canonical in - o, from it in + o.
TESS_MODIFIER(scum_offsI32WithI32);
TESS_MODIFIER(scum_offsI64WithI64);
TESS_MODIFIER(scum_offsF32WithF32);
TESS_MODIFIER(scum_offsF64WithF64);
// Toward canonical (in - o) / m, from it in * m + o; a failing first operation ends it.
TESS_MODIFIER(scum_moffI32WithI32);
TESS_MODIFIER(scum_moffI64WithI64);
TESS_MODIFIER(scum_moffF32WithF32);
TESS_MODIFIER(scum_moffF64WithF64);

#undef TESS_CANONICAL
#undef TESS_MODIFIER

// out = a * log10(x) + b, stopping at the first failing step (its value stays in out).
HapCode scum_log10MulAddF64(double* out, double x, double a, double b);
// out = 10^((x + a) / b), stopping at the first failing step (its value stays in out).
HapCode scum_addDivPow10F64(double* out, double x, double a, double b);
