// Casts between value types, used by the unit descriptors' cast tables.
//
// Each cast moves one value from the type it is named after into another, applies a decimal
// exponent shift and saturates at the edges of the destination:
//   cast(out, in, input exponent, output exponent) -> hap_OK or hap_argOutOfRange (or the
//   code of the overflow-safe scaling it used).
// An integer v with exponent e stands for v * 10^-e base units; floats stand for themselves and
// a BCD number carries its own exponent, so float and BCD sides ignore their exponent argument.
// Integer to integer scales by 10^(output - input), integer to float by 10^-input, float to
// integer by 10^output before rounding, BCD to integer raises the BCD exponent by output,
// integer to BCD lowers it by input.
//
// Every cast writes a result, also when it reports an error: the saturated extreme of the
// destination, 0 for a negative value into an unsigned type (or for not a number into an
// integer), 0.0 for a float underflow. Rounding is to nearest with halves away from zero. No
// cast reads or writes beyond the size of its input and output types; in and out need no
// particular alignment. I64 values are Nox_Int64, BCD values Nox_Bcd.
#pragma once
#include <cstdint>

using Scum_CastFn = std::int16_t (*)(void* out, const void* in, std::int16_t inExp,
                                     std::int16_t outExp);

#define TESS_CAST(name) \
  std::int16_t name(void* out, const void* in, std::int16_t inExp, std::int16_t outExp)

// To and from I32.
TESS_CAST(scum_castI8ToI32);
TESS_CAST(scum_castI32ToI8);
TESS_CAST(scum_castI16ToI32);
TESS_CAST(scum_castI32ToI16);
TESS_CAST(scum_castI32ToI32);
TESS_CAST(scum_castI64ToI32);
TESS_CAST(scum_castI32ToI64);
TESS_CAST(scum_castU8ToI32);
TESS_CAST(scum_castI32ToU8);
TESS_CAST(scum_castU16ToI32);
TESS_CAST(scum_castI32ToU16);
TESS_CAST(scum_castU32ToI32);
TESS_CAST(scum_castI32ToU32);
TESS_CAST(scum_castF32ToI32);
TESS_CAST(scum_castI32ToF32);
TESS_CAST(scum_castF64ToI32);
TESS_CAST(scum_castI32ToF64);
TESS_CAST(scum_castBcdToI32);
TESS_CAST(scum_castI32ToBcd);

// To and from I64.
TESS_CAST(scum_castI8ToI64);
TESS_CAST(scum_castI64ToI8);
TESS_CAST(scum_castI16ToI64);
TESS_CAST(scum_castI64ToI16);
TESS_CAST(scum_castI64ToI64);
TESS_CAST(scum_castU8ToI64);
TESS_CAST(scum_castI64ToU8);
TESS_CAST(scum_castU16ToI64);
TESS_CAST(scum_castI64ToU16);
TESS_CAST(scum_castU32ToI64);
TESS_CAST(scum_castI64ToU32);
TESS_CAST(scum_castF32ToI64);
TESS_CAST(scum_castI64ToF32);
TESS_CAST(scum_castF64ToI64);
TESS_CAST(scum_castI64ToF64);
TESS_CAST(scum_castBcdToI64);
TESS_CAST(scum_castI64ToBcd);

// To and from F64.
TESS_CAST(scum_castI8ToF64);
TESS_CAST(scum_castF64ToI8);
TESS_CAST(scum_castI16ToF64);
TESS_CAST(scum_castF64ToI16);
TESS_CAST(scum_castF64ToI64);
TESS_CAST(scum_castU8ToF64);
TESS_CAST(scum_castF64ToU8);
TESS_CAST(scum_castU16ToF64);
TESS_CAST(scum_castF64ToU16);
TESS_CAST(scum_castU32ToF64);
TESS_CAST(scum_castF64ToU32);
TESS_CAST(scum_castF32ToF64);
TESS_CAST(scum_castF64ToF32);
TESS_CAST(scum_castF64ToF64);
TESS_CAST(scum_castBcdToF64);
TESS_CAST(scum_castF64ToBcd);

// Plain copies (no cast table refers to them): F32, 8 bytes, 16 bytes.
TESS_CAST(scum_castF32ToF32);
TESS_CAST(scum_castU64ToU64);
TESS_CAST(scum_castU128ToU128);

#undef TESS_CAST
