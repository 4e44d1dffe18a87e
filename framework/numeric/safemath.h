// Overflow-safe arithmetic for the units and cast manager.
//
// Every routine writes its result through out (also on failure) and returns a happening code:
//   hap_OK             exact, rounded as described, or a float flushed to +0.0;
//   hap_argOutOfRange  overflow: out holds the extreme of the type on the side of the exact
//                      result; also an exponent beyond the power-of-ten tables or an argument
//                      outside a function's domain;
//   hap_SCUMDivByZero  divisor zero: out holds the dividend.
// Nothing wraps or traps. Integer quotients and negative decimal scalings round to nearest
// with halves away from zero. Float quotients below the smallest normal value become +0.0.
//
// Nothing here allocates, locks or keeps state; any task may call it at any time. out may be
// the same object as an operand.
#pragma once
#include <cstdint>

#include "framework/numeric/math64.h"

// Signed 32-bit integers.
std::int16_t scum_safeAddI32(std::int32_t* out, std::int32_t a, std::int32_t b);
std::int16_t scum_safeSubI32(std::int32_t* out, std::int32_t a, std::int32_t b);
std::int16_t scum_safeMulI32(std::int32_t* out, std::int32_t a, std::int32_t b);
std::int16_t scum_safeDivI32(std::int32_t* out, std::int32_t a, std::int32_t b);
// a * 10^e.
std::int16_t scum_safeScaleI32(std::int32_t* out, std::int32_t a, std::int16_t e);

// Signed 64-bit integers.
std::int16_t scum_safeAddI64(Nox_Int64* out, const Nox_Int64* a, const Nox_Int64* b);
std::int16_t scum_safeSubI64(Nox_Int64* out, const Nox_Int64* a, const Nox_Int64* b);
std::int16_t scum_safeMulI64(Nox_Int64* out, const Nox_Int64* a, const Nox_Int64* b);
std::int16_t scum_safeDivI64(Nox_Int64* out, const Nox_Int64* a, const Nox_Int64* b);
std::int16_t scum_safeScaleI64(Nox_Int64* out, const Nox_Int64* a, std::int16_t e);

// Single precision (computed in single precision). Products with -1 < b < 1 are formed as
// a / (1 / b) and quotients with -1 < b < 1 as a * (1 / b).
std::int16_t scum_safeAddF32(float* out, float a, float b);
std::int16_t scum_safeSubF32(float* out, float a, float b);
std::int16_t scum_safeMulF32(float* out, float a, float b);
std::int16_t scum_safeDivF32(float* out, float a, float b);
std::int16_t scum_safeScaleF32(float* out, float a, std::int16_t e);

// Double precision, as the single-precision set.
std::int16_t scum_safeAddF64(double* out, double a, double b);
std::int16_t scum_safeSubF64(double* out, double a, double b);
std::int16_t scum_safeMulF64(double* out, double a, double b);
std::int16_t scum_safeDivF64(double* out, double a, double b);
std::int16_t scum_safeScaleF64(double* out, double a, std::int16_t e);

// 10^e from the tables (I32 up to 10^9, I64 up to 10^18, F32 up to 1e38, F64 up to 1e308).
// Beyond the table: the largest value of the type and hap_argOutOfRange. A negative e is
// refused with 0 and hap_argOutOfRange.
std::int16_t scum_pow10I32(std::int32_t* out, std::int16_t e);
std::int16_t scum_pow10I64(Nox_Int64* out, std::int16_t e);
std::int16_t scum_pow10F32(float* out, std::int16_t e);
std::int16_t scum_pow10F64(double* out, std::int16_t e);

// Guarded functions: outside the domain out holds x unchanged and hap_argOutOfRange is
// returned. Domains: log10 x > 0; pow10 |x| <= 308 (computed as exp(x * ln 10)); sqrt x >= 0.
std::int16_t scum_safeLog10F64(double* out, double x);
std::int16_t scum_safePow10F64(double* out, double x);
std::int16_t scum_safeSqrtF64(double* out, double x);
