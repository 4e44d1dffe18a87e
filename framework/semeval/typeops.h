// Typed parameter arithmetic: one table of type operations per data type, so that the parameter
// actions are written once. Every operation takes its values by reference to a value buffer (a
// pointer to the pointer to the value), so one table form serves every width.
//
// Arithmetic never overflows silently: a step is computed in the type's own width and may wrap,
// and the step-overflow operation tells the limit check that it did; rounding to a resolution
// that would leave the type takes the nearest multiple that fits.
#pragma once
#include <cstdint>

#include "framework/semeval/fcode.h"

using Se_ValueRef = void* const*;

struct Se_TypeOps {
  uint32_t format;   // 1
  uint8_t type;      // data-type code for state access (Nox_ValueType)
  uint8_t pad[3];
  void (*copy)(Se_ValueRef dst, Se_ValueRef src);
  uint8_t (*isZero)(Se_ValueRef v);
  // -1 when a is below b, 1 when above, 0 when equal (floats: within the tolerance).
  int (*compare)(Se_ValueRef a, Se_ValueRef b);
  // May normalise the value (booleans); floats: NaN gives hap_illegalParmValue.
  HapCode (*check)(Se_ValueRef v);
  void (*fromParsed)(Se_ValueRef dst, const Scpi_ParmValue* parsed);
  HapCode (*fromTable)(Se_ValueRef dst, int16_t element, const Se_SdVal* valueSpec);
  HapCode (*round)(Se_ValueRef v, Se_ValueRef resolution);
  // new = current + count * size in the type's width; returns the direction, 0 down or 2 up.
  uint8_t (*step)(Se_ValueRef nw, Se_ValueRef current, Se_ValueRef size, int16_t count,
                  uint8_t wrap);
  // Sets *up when an upward step gave a smaller value, *down when a downward step gave a larger
  // one; a plain set (direction 1) never overflows.
  void (*overflows)(uint8_t* up, uint8_t* down, uint8_t direction, Se_ValueRef nw,
                    Se_ValueRef current);
};

extern const Se_TypeOps* const se_parI8;
extern const Se_TypeOps* const se_parI16;
extern const Se_TypeOps* const se_parI32;
extern const Se_TypeOps* const se_parU8;
extern const Se_TypeOps* const se_parU16;
extern const Se_TypeOps* const se_parU32;
extern const Se_TypeOps* const se_parF32;
extern const Se_TypeOps* const se_parF64;
extern const Se_TypeOps* const se_parEnum;
extern const Se_TypeOps* const se_parBool;

// The tolerance comparisons of the floating tables, exposed for their tests.
int se_compareF64(double a, double b);
int se_compareF32(float a, float b);
