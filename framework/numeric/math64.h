// 64-bit integer arithmetic on a pair of 32-bit words.
//
// Nox_Int64 holds the high word first, then the low word. Read signed, the high word carries the
// sign (two's complement across both words); unsigned operations read the same pair as an
// unsigned 64-bit value. Unless a function says otherwise the arithmetic wraps modulo 2^64.
//
// Operands are passed by address. The operations of the first group change their first operand
// in place and also return the new value; the others return their result and touch their
// operands only where stated. Operands may alias.
//
// Nothing here allocates, locks or keeps state; any task may call it at any time.
#pragma once
#include <cstdint>

struct Nox_Int64 {
  std::uint32_t hi;  // high word (carries the sign)
  std::uint32_t lo;  // low word
};
static_assert(sizeof(Nox_Int64) == 8, "Nox_Int64 is two 32-bit words");

// Native views of the pair, for code that computes on host integers.
inline constexpr std::uint64_t nox_int64ToU64(const Nox_Int64& v) {
  return (static_cast<std::uint64_t>(v.hi) << 32) | v.lo;
}
inline constexpr std::int64_t nox_int64ToS64(const Nox_Int64& v) {
  return static_cast<std::int64_t>(nox_int64ToU64(v));
}
inline constexpr Nox_Int64 nox_int64FromU64(std::uint64_t v) {
  return Nox_Int64{static_cast<std::uint32_t>(v >> 32), static_cast<std::uint32_t>(v)};
}
inline constexpr Nox_Int64 nox_int64FromS64(std::int64_t v) {
  return nox_int64FromU64(static_cast<std::uint64_t>(v));
}

// In place: a = a op b (or op a). Each returns the new value of a.
Nox_Int64 add64(Nox_Int64* a, const Nox_Int64* b);
Nox_Int64 sub64(Nox_Int64* a, const Nox_Int64* b);
Nox_Int64 neg64(Nox_Int64* a);  // the most negative value stays unchanged
Nox_Int64 and64(Nox_Int64* a, const Nox_Int64* b);
Nox_Int64 or64(Nox_Int64* a, const Nox_Int64* b);
Nox_Int64 xor64(Nox_Int64* a, const Nox_Int64* b);
Nox_Int64 not64(Nox_Int64* a);

// Shifts: n of 0 or below leaves a unchanged. Above 63, left64 and uright64 give 0 and right64
// fills with the sign.
Nox_Int64 left64(Nox_Int64* a, int n);
Nox_Int64 right64(Nox_Int64* a, int n);   // arithmetic
Nox_Int64 uright64(Nox_Int64* a, int n);  // logical
// Rotates left by n modulo 64 (a negative n rotates right).
Nox_Int64 rotate64(Nox_Int64* a, int n);

// v rotated left by n modulo 32.
std::uint32_t rotate32(std::uint32_t v, int n);

// Low 64 bits of the product. umpy64 leaves its operands unchanged; mpy64 leaves each operand
// that was negative replaced by its magnitude.
Nox_Int64 umpy64(const Nox_Int64* a, const Nox_Int64* b);
Nox_Int64 mpy64(Nox_Int64* a, Nox_Int64* b);

// Quotients truncated toward zero.
// udiv64 leaves its operands unchanged. div64 leaves each operand that was negative replaced by
// its magnitude; a divisor of -2^63 gives 1 for a dividend of -2^63 and 0 otherwise, and that
// result is also stored into the divisor.
// Division by zero does not trap: udiv64 gives 2^64 - 1; div64 gives the largest positive value
// for a positive dividend, the most negative for a negative one and 0 for 0.
Nox_Int64 udiv64(const Nox_Int64* a, const Nox_Int64* b);
Nox_Int64 div64(Nox_Int64* a, Nox_Int64* b);

// Remainders a - q * b of the truncated quotient q (mod64: the sign of a); operands unchanged.
// A zero divisor gives a.
Nox_Int64 umod64(const Nox_Int64* a, const Nox_Int64* b);
Nox_Int64 mod64(const Nox_Int64* a, const Nox_Int64* b);

// -1, 0 or 1 as a is below, equal to or above b (signed, respectively unsigned).
int cmpr64(const Nox_Int64* a, const Nox_Int64* b);
int ucmpr64(const Nox_Int64* a, const Nox_Int64* b);

// Sign- and zero-extension of a 32-bit value.
Nox_Int64 ltoint64(std::int32_t v);
Nox_Int64 ultoint64(std::uint32_t v);

// The identification text, "@(#)NOX Rev: 4.05.02; Math64 Rev 3.20".
extern const char math64_ident[];
