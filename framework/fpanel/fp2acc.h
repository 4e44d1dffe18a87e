// Typed parameter accessors and the number formatter: the get, set, format and increment entries
// that discipline records name. A record argument is the address of an AFUN_ pointer variable;
// mode and args are the sub-op mode byte's address and its arguments (framework/fpanel/fp2modes.h).
// Results are happening codes; a format entry's out text holds at least FP2_TEXT_MAX + 1 bytes and
// is empty after any failure.
#pragma once
#include "framework/fpanel/fp2.h"

// ---- numeric members: the parameter is read and written as the member's type, converted to and
// from the caller's typed number in the unit of the record's current default suffix ----
#define FP2ACC_DECLARE(Name)                                                                   \
  HapCode fp2acc_get##Name(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v,                \
                           const uint8_t* mode, va_list* args);                               \
  HapCode fp2acc_set##Name(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v,                \
                           const Fp2_SuffixData* suffix, const uint8_t* mode, va_list* args); \
  HapCode fp2acc_incr##Name(Fp2_AFHandle* af, const Fp2_AFPtr* r, double delta,               \
                            const uint8_t* mode, va_list* args);
FP2ACC_DECLARE(Int8)
FP2ACC_DECLARE(UInt8)
FP2ACC_DECLARE(Int16)
FP2ACC_DECLARE(UInt16)
FP2ACC_DECLARE(Int32)
FP2ACC_DECLARE(UInt32)
FP2ACC_DECLARE(Int64)
FP2ACC_DECLARE(Float32)
FP2ACC_DECLARE(Float64)
FP2ACC_DECLARE(RawFloat64)  // no unit conversion, no suffix
#undef FP2ACC_DECLARE
HapCode fp2acc_getUInt64(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v, const uint8_t* mode,
                         va_list* args);
HapCode fp2acc_setUInt64(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v,
                         const Fp2_SuffixData* suffix, const uint8_t* mode, va_list* args);
// current + magnitude (direction 1) or current - magnitude, modulo 2^64.
HapCode fp2acc_incrUInt64(Fp2_AFHandle* af, const Fp2_AFPtr* r, const uint64_t* magnitude,
                          int32_t direction, const uint8_t* mode, ...);

// ---- enumerations, booleans and texts ----
HapCode fp2acc_getEnum(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v, const uint8_t* mode,
                       va_list* args);
HapCode fp2acc_setEnum(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v,
                       const Fp2_SuffixData* suffix, const uint8_t* mode, va_list* args);
HapCode fp2acc_enumFormat(Fp2_AFHandle* af, const Fp2_AFPtr* r, const Fp2_NumberFormat* f,
                          char* out, const uint8_t* mode, va_list* args);
HapCode fp2acc_getBoolean(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v,
                          const uint8_t* mode, va_list* args);
HapCode fp2acc_setBoolean(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v,
                          const Fp2_SuffixData* suffix, const uint8_t* mode, va_list* args);
HapCode fp2acc_booleanFormat(Fp2_AFHandle* af, const Fp2_AFPtr* r, const Fp2_NumberFormat* f,
                             char* out, const uint8_t* mode, va_list* args);
HapCode fp2acc_getString(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v, const uint8_t* mode,
                         va_list* args);
HapCode fp2acc_setString(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v,
                         const Fp2_SuffixData* suffix, const uint8_t* mode, va_list* args);
HapCode fp2acc_stringFormat(Fp2_AFHandle* af, const Fp2_AFPtr* r, const Fp2_NumberFormat* f,
                            char* out, const uint8_t* mode, va_list* args);
HapCode fp2acc_incrEnumNOP(Fp2_AFHandle* af, const Fp2_AFPtr* r, double delta,
                           const uint8_t* mode, va_list* args);
HapCode fp2acc_incrStrNOP(Fp2_AFHandle* af, const Fp2_AFPtr* r, double delta,
                          const uint8_t* mode, va_list* args);

// ---- the 64-bit common values (only common-value mode 1) ----
HapCode fp2d_uint64GetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, void* out,
                                  int32_t common, const uint8_t* mode, va_list* args);
HapCode fp2d_uint64SetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, const void* value,
                                  int32_t common, const Fp2_SuffixData* suffix,
                                  const uint8_t* mode, va_list* args);

// ---- number formatting ----
#define FP2ACC_FORMAT(Name)                                                                  \
  HapCode fp2acc_##Name(Fp2_AFHandle* af, const Fp2_AFPtr* r, const Fp2_NumberFormat* f,    \
                        char* out, const uint8_t* mode, va_list* args);
FP2ACC_FORMAT(numFormatLong)
FP2ACC_FORMAT(numFormatULong)
FP2ACC_FORMAT(numFormatDouble)
FP2ACC_FORMAT(binFormat)
FP2ACC_FORMAT(octFormat)
FP2ACC_FORMAT(decFormat)
FP2ACC_FORMAT(hexFormat)
FP2ACC_FORMAT(intFormat)
FP2ACC_FORMAT(uint64hexFormat)
#undef FP2ACC_FORMAT
// The edit line of a numeric entry: sets the instance's display cursor. The format is required.
HapCode fp2acc_numFmtForCursorMode(Fp2_Instance* d, char* out, const Fp2_NumberFormat* f);

// The BCD layout of a number (exposed for its tests): the number text without the prefix into
// text (FP2_WORK_MAX + 1 bytes), the prefix character, and the cursor position when cursor is
// not null.
void fp2acc_bcdLayout(Fp2_AFHandle* af, const Nox_Bcd* bcd, const Fp2_NumberFormat* f,
                      int8_t cursorDigit, char* text, char* prefix, int* cursor);
