// 64-bit integer arithmetic, computed on the host's native 64-bit integers. The stored pair
// keeps its word order; only the arithmetic is native.
#include "framework/numeric/math64.h"

// Joins each word pair into one unsigned 64-bit integer, computes on it and splits the result into
// a pair again. Unsigned arithmetic serves the signed operations too, because it wraps where
// signed overflow would be undefined. Signed multiplication and division work on magnitudes and
// put the sign back last. mod64 runs div64, mpy64 and sub64 on copies, because these overwrite
// operands.
const char math64_ident[] = "@(#)NOX Rev: 4.05.02; Math64 Rev 3.20";

namespace {

using U64 = std::uint64_t;
using S64 = std::int64_t;

constexpr U64 kSignBit = U64{1} << 63;

inline U64 u(const Nox_Int64* v) { return nox_int64ToU64(*v); }
inline bool isNeg(U64 v) { return (v & kSignBit) != 0; }
// For -2^63 the negation wraps to the same bits, which read unsigned are the correct magnitude
// 2^63.
inline U64 magnitude(U64 v) { return isNeg(v) ? U64{0} - v : v; }

inline Nox_Int64 store(Nox_Int64* a, U64 v) {
  *a = nox_int64FromU64(v);
  return *a;
}

}  // namespace

Nox_Int64 add64(Nox_Int64* a, const Nox_Int64* b) { return store(a, u(a) + u(b)); }
Nox_Int64 sub64(Nox_Int64* a, const Nox_Int64* b) { return store(a, u(a) - u(b)); }
Nox_Int64 neg64(Nox_Int64* a) { return store(a, U64{0} - u(a)); }
Nox_Int64 and64(Nox_Int64* a, const Nox_Int64* b) { return store(a, u(a) & u(b)); }
Nox_Int64 or64(Nox_Int64* a, const Nox_Int64* b) { return store(a, u(a) | u(b)); }
Nox_Int64 xor64(Nox_Int64* a, const Nox_Int64* b) { return store(a, u(a) ^ u(b)); }
Nox_Int64 not64(Nox_Int64* a) { return store(a, ~u(a)); }

Nox_Int64 left64(Nox_Int64* a, int n) {
  if (n <= 0) return *a;
  // A native shift by 64 or more is undefined, so such counts get their result without one.
  return store(a, n > 63 ? U64{0} : u(a) << n);
}

Nox_Int64 right64(Nox_Int64* a, int n) {
  if (n <= 0) return *a;
  const S64 v = static_cast<S64>(u(a));
  return store(a, static_cast<U64>(v >> (n > 63 ? 63 : n)));
}

Nox_Int64 uright64(Nox_Int64* a, int n) {
  if (n <= 0) return *a;
  return store(a, n > 63 ? U64{0} : u(a) >> n);
}

Nox_Int64 rotate64(Nox_Int64* a, int n) {
  // % keeps the sign of n, so 64 is added: -1 becomes 63. An r of 0 must leave early, as the shift
  // by 64 - r would be undefined.
  const int r = ((n % 64) + 64) % 64;
  if (r == 0) return *a;
  const U64 v = u(a);
  return store(a, (v << r) | (v >> (64 - r)));
}

std::uint32_t rotate32(std::uint32_t v, int n) {
  const int r = ((n % 32) + 32) % 32;
  if (r == 0) return v;
  return (v << r) | (v >> (32 - r));
}

Nox_Int64 umpy64(const Nox_Int64* a, const Nox_Int64* b) {
  return nox_int64FromU64(u(a) * u(b));
}

Nox_Int64 mpy64(Nox_Int64* a, Nox_Int64* b) {
  // Both values are read before any store, so the signs survive and a and b may be the same pair.
  const U64 va = u(a);
  const U64 vb = u(b);
  const U64 p = magnitude(va) * magnitude(vb);
  if (isNeg(va)) store(a, magnitude(va));
  if (isNeg(vb)) store(b, magnitude(vb));
  return nox_int64FromU64(isNeg(va) != isNeg(vb) ? U64{0} - p : p);
}

Nox_Int64 udiv64(const Nox_Int64* a, const Nox_Int64* b) {
  const U64 vb = u(b);
  return nox_int64FromU64(vb == 0 ? ~U64{0} : u(a) / vb);
}

Nox_Int64 div64(Nox_Int64* a, Nox_Int64* b) {
  const U64 va = u(a);
  const U64 vb = u(b);
  if (isNeg(va)) store(a, magnitude(va));
  if (vb == kSignBit) {
    // The magnitude of -2^63 is not representable: only -2^63 itself divides into it.
    return store(b, va == kSignBit ? U64{1} : U64{0});
  }
  if (isNeg(vb)) store(b, magnitude(vb));
  if (vb == 0) {
    if (va == 0) return nox_int64FromU64(0);
    return nox_int64FromU64(isNeg(va) ? kSignBit : kSignBit - 1);
  }
  // -2^63 divided by -1 wraps: q is 2^63, which reads as -2^63 again.
  const U64 q = magnitude(va) / magnitude(vb);
  return nox_int64FromU64(isNeg(va) != isNeg(vb) ? U64{0} - q : q);
}

Nox_Int64 umod64(const Nox_Int64* a, const Nox_Int64* b) {
  const U64 vb = u(b);
  return nox_int64FromU64(vb == 0 ? u(a) : u(a) % vb);
}

Nox_Int64 mod64(const Nox_Int64* a, const Nox_Int64* b) {
  Nox_Int64 ca = *a;
  Nox_Int64 cb = *b;
  if (u(&cb) == 0) return ca;
  Nox_Int64 q = div64(&ca, &cb);
  // The divisor is copied from b again, since div64 may have changed cb. For -7 and 2, q is -3, p
  // is -6 and the remainder is -1.
  Nox_Int64 bb = *b;
  Nox_Int64 p = mpy64(&q, &bb);
  Nox_Int64 r = *a;
  return sub64(&r, &p);
}

int cmpr64(const Nox_Int64* a, const Nox_Int64* b) {
  const S64 x = static_cast<S64>(u(a));
  const S64 y = static_cast<S64>(u(b));
  return x < y ? -1 : (x > y ? 1 : 0);
}

int ucmpr64(const Nox_Int64* a, const Nox_Int64* b) {
  const U64 x = u(a);
  const U64 y = u(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

Nox_Int64 ltoint64(std::int32_t v) { return nox_int64FromS64(v); }
Nox_Int64 ultoint64(std::uint32_t v) { return nox_int64FromU64(v); }
