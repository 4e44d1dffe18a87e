// Canonical-form routines: decimal rescaling, the power family, the state-held modifiers.
#include "framework/units/canonical.h"

#include <cmath>
#include <cstring>

#include "framework/happenings.h"
#include "framework/istate/valuetypes.h"
#include "framework/numeric/math64.h"
#include "framework/numeric/safemath.h"

namespace {

template <class T>
T load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void store(void* p, const T& v) {
  std::memcpy(p, &v, sizeof v);
}

// ---- decimal rescaling ----

HapCode scaleI32(void* out, const void* in, int e) {
  int32_t r;
  const HapCode rc = scum_safeScaleI32(&r, load<int32_t>(in), int16_t(e));
  store(out, r);
  return rc;
}
HapCode scaleI64(void* out, const void* in, int e) {
  const Nox_Int64 a = load<Nox_Int64>(in);
  Nox_Int64 r;
  const HapCode rc = scum_safeScaleI64(&r, &a, int16_t(e));
  store(out, r);
  return rc;
}
HapCode scaleF64(void* out, const void* in, int e) {
  double r;
  const HapCode rc = scum_safeScaleF64(&r, load<double>(in), int16_t(e));
  store(out, r);
  return rc;
}

// Reads parameter i of a record's list; hap_SCUMISReadFail when it is not listed.
HapCode readListed(Scum_Handle* h, const Scum_ParmRef* parms, int16_t count, int i, void* value,
                   uint8_t type) {
  if (!parms || count <= i) return hap_SCUMISReadFail;
  return scum_readParm(h, parms[i], value, type);
}
HapCode pairParm(Scum_Handle* h, const Scum_CanonicalPair* pair, void* value, uint8_t type) {
  if (!pair) return hap_SCUMISReadFail;
  return readListed(h, pair->parms, pair->parmCount, 0, value, type);
}

// The fixed impedance constants: 30 - 10 log10 R, 30 + 10 log10 R, 90 + 10 log10 R.
struct ImpedanceRow {
  int32_t r;
  double volt;
  double dbmv;
  double dbuv;
};
constexpr ImpedanceRow kImpedances[] = {
    {50, 13.010299956639813, 46.98970004336019, 106.98970004336019},
    {75, 11.249387366083003, 48.750612633917, 108.750612633917},
    {600, 2.2184874961635614, 57.78151250383644, 117.78151250383644},
};
const ImpedanceRow* fixedImpedance(int32_t r) {
  for (const auto& row : kImpedances)
    if (row.r == r) return &row;
  return nullptr;
}

// dBmV / dBuV: in -/+ k, with k the constant for R (base 30 or 90 + 10 log10 R).
HapCode shiftByImpedance(Scum_Handle* h, void* out, const void* in,
                         const Scum_CanonicalPair* pair, bool toDbm, bool microvolt) {
  const double x = load<double>(in);
  store(out, x);
  int32_t r = 0;
  if (pairParm(h, pair, &r, nox_I32) != hap_OK) return hap_SCUMISReadFail;
  double k;
  if (const ImpedanceRow* row = fixedImpedance(r)) {
    k = microvolt ? row->dbuv : row->dbmv;
  } else {
    // A setting of zero ohms or below has no level: the value passes unconverted.
    if (r <= 0) return hap_argOutOfRange;
    const HapCode rc = scum_log10MulAddF64(&k, double(r), 10.0, microvolt ? 90.0 : 30.0);
    if (rc != hap_OK) return rc;
  }
  double y;
  const HapCode rc = toDbm ? scum_safeSubF64(&y, x, k) : scum_safeAddF64(&y, x, k);
  store(out, y);
  return rc;
}

// dBm = a log10(ratio) + reference, and back.
HapCode ratioToDbm(Scum_Handle* h, void* out, const void* in, const Scum_CanonicalPair* pair,
                   double a) {
  const double x = load<double>(in);
  store(out, x);
  double ref = 0;
  if (pairParm(h, pair, &ref, nox_F64) != hap_OK) return hap_SCUMISReadFail;
  double y;
  const HapCode rc = scum_log10MulAddF64(&y, x, a, ref);
  store(out, y);
  return rc;
}
HapCode ratioFromDbm(Scum_Handle* h, void* out, const void* in, const Scum_CanonicalPair* pair,
                     double b) {
  const double x = load<double>(in);
  store(out, x);
  double ref = 0;
  if (pairParm(h, pair, &ref, nox_F64) != hap_OK) return hap_SCUMISReadFail;
  double y;
  const HapCode rc = scum_addDivPow10F64(&y, x, -ref, b);
  store(out, y);
  return rc;
}

// ---- modifiers ----

// The safe arithmetic of one working type, behind one shape.
struct OpsI32 {
  using T = int32_t;
  static constexpr uint8_t code = nox_I32;
  static HapCode add(T* o, T a, T b) { return scum_safeAddI32(o, a, b); }
  static HapCode sub(T* o, T a, T b) { return scum_safeSubI32(o, a, b); }
  static HapCode mul(T* o, T a, T b) { return scum_safeMulI32(o, a, b); }
  static HapCode div(T* o, T a, T b) { return scum_safeDivI32(o, a, b); }
};
struct OpsI64 {
  using T = Nox_Int64;
  static constexpr uint8_t code = nox_I64;
  static HapCode add(T* o, T a, T b) { return scum_safeAddI64(o, &a, &b); }
  static HapCode sub(T* o, T a, T b) { return scum_safeSubI64(o, &a, &b); }
  static HapCode mul(T* o, T a, T b) { return scum_safeMulI64(o, &a, &b); }
  static HapCode div(T* o, T a, T b) { return scum_safeDivI64(o, &a, &b); }
};
struct OpsF32 {
  using T = float;
  static constexpr uint8_t code = nox_F32;
  static HapCode add(T* o, T a, T b) { return scum_safeAddF32(o, a, b); }
  static HapCode sub(T* o, T a, T b) { return scum_safeSubF32(o, a, b); }
  static HapCode mul(T* o, T a, T b) { return scum_safeMulF32(o, a, b); }
  static HapCode div(T* o, T a, T b) { return scum_safeDivF32(o, a, b); }
};
struct OpsF64 {
  using T = double;
  static constexpr uint8_t code = nox_F64;
  static HapCode add(T* o, T a, T b) { return scum_safeAddF64(o, a, b); }
  static HapCode sub(T* o, T a, T b) { return scum_safeSubF64(o, a, b); }
  static HapCode mul(T* o, T a, T b) { return scum_safeMulF64(o, a, b); }
  static HapCode div(T* o, T a, T b) { return scum_safeDivF64(o, a, b); }
};

// Reads the modifier's parameters: `count` of them, in the working type (the multiplier of
// multF64WithI16 as I16). On failure out already holds the input.
template <class Ops>
HapCode readFactors(Scum_Handle* h, const Scum_Modifier* m, typename Ops::T* f, int count) {
  for (int i = 0; i < count; ++i) {
    if (!m || readListed(h, m->parms, m->parmCount, i, &f[i], Ops::code) != hap_OK)
      return hap_SCUMISReadFail;
  }
  return hap_OK;
}

template <class Ops>
HapCode modMult(Scum_Handle* h, void* out, const void* in, int direction,
                const Scum_Modifier* m) {
  using T = typename Ops::T;
  const T x = load<T>(in);
  store(out, x);
  T f[1];
  if (readFactors<Ops>(h, m, f, 1) != hap_OK) return hap_SCUMISReadFail;
  T y;
  const HapCode rc = direction == 0 ? Ops::div(&y, x, f[0]) : Ops::mul(&y, x, f[0]);
  store(out, y);
  return rc;
}

template <class Ops>
HapCode modOffs(Scum_Handle* h, void* out, const void* in, int direction,
                const Scum_Modifier* m) {
  using T = typename Ops::T;
  const T x = load<T>(in);
  store(out, x);
  T f[1];
  if (readFactors<Ops>(h, m, f, 1) != hap_OK) return hap_SCUMISReadFail;
  T y;
  const HapCode rc = direction == 0 ? Ops::sub(&y, x, f[0]) : Ops::add(&y, x, f[0]);
  store(out, y);
  return rc;
}

template <class Ops>
HapCode modMoff(Scum_Handle* h, void* out, const void* in, int direction,
                const Scum_Modifier* m) {
  using T = typename Ops::T;
  const T x = load<T>(in);
  store(out, x);
  T f[2];  // multiplier, offset
  if (readFactors<Ops>(h, m, f, 2) != hap_OK) return hap_SCUMISReadFail;
  T y;
  HapCode rc = direction == 0 ? Ops::sub(&y, x, f[1]) : Ops::mul(&y, x, f[0]);
  if (rc == hap_OK) rc = direction == 0 ? Ops::div(&y, y, f[0]) : Ops::add(&y, y, f[1]);
  store(out, y);
  return rc;
}

}  // namespace

// ---- helpers ----

HapCode scum_log10MulAddF64(double* out, double x, double a, double b) {
  HapCode rc = scum_safeLog10F64(out, x);
  if (rc != hap_OK) return rc;
  rc = scum_safeMulF64(out, *out, a);
  if (rc != hap_OK) return rc;
  return scum_safeAddF64(out, *out, b);
}

HapCode scum_addDivPow10F64(double* out, double x, double a, double b) {
  HapCode rc = scum_safeAddF64(out, x, a);
  if (rc != hap_OK) return rc;
  rc = scum_safeDivF64(out, *out, b);
  if (rc != hap_OK) return rc;
  return scum_safePow10F64(out, *out);
}

// ---- decimal rescaling ----

HapCode scum_AnyToI32e6(Scum_Handle*, void* out, const void* in, const Scum_CanonicalPair*,
                        int16_t e) {
  return scaleI32(out, in, 6 - e);
}
HapCode scum_AnyFromI32e6(Scum_Handle*, void* out, const void* in, const Scum_CanonicalPair*,
                          int16_t e) {
  return scaleI32(out, in, e - 6);
}
HapCode scum_AnyToI64e1(Scum_Handle*, void* out, const void* in, const Scum_CanonicalPair*,
                        int16_t e) {
  return scaleI64(out, in, 1 - e);
}
HapCode scum_AnyFromI64e1(Scum_Handle*, void* out, const void* in, const Scum_CanonicalPair*,
                          int16_t e) {
  return scaleI64(out, in, e - 1);
}
HapCode scum_AnyToI64e3(Scum_Handle*, void* out, const void* in, const Scum_CanonicalPair*,
                        int16_t e) {
  return scaleI64(out, in, 3 - e);
}
HapCode scum_AnyFromI64e3(Scum_Handle*, void* out, const void* in, const Scum_CanonicalPair*,
                          int16_t e) {
  return scaleI64(out, in, e - 3);
}
HapCode scum_AnyToI64e6(Scum_Handle*, void* out, const void* in, const Scum_CanonicalPair*,
                        int16_t e) {
  return scaleI64(out, in, 6 - e);
}
HapCode scum_AnyFromI64e6(Scum_Handle*, void* out, const void* in, const Scum_CanonicalPair*,
                          int16_t e) {
  return scaleI64(out, in, e - 6);
}
HapCode scum_AnyToF64e0(Scum_Handle*, void* out, const void* in, const Scum_CanonicalPair*,
                        int16_t e) {
  return scaleF64(out, in, -e);
}
HapCode scum_AnyFromF64e0(Scum_Handle*, void* out, const void* in, const Scum_CanonicalPair*,
                          int16_t e) {
  return scaleF64(out, in, e);
}

// ---- power pairs ----

HapCode scum_WattF64ToDbmF64(Scum_Handle*, void* out, const void* in, const Scum_CanonicalPair*,
                             int16_t) {
  double y;
  const HapCode rc = scum_log10MulAddF64(&y, load<double>(in), 10.0, 30.0);
  store(out, y);
  return rc;
}

HapCode scum_WattF64FromDbmF64(Scum_Handle*, void* out, const void* in,
                               const Scum_CanonicalPair*, int16_t) {
  double y;
  HapCode rc = scum_safeScaleF64(&y, load<double>(in), -1);
  if (rc == hap_OK) rc = scum_safePow10F64(&y, y);
  if (rc == hap_OK) rc = scum_safeScaleF64(&y, y, -3);
  store(out, y);
  return rc;
}

HapCode scum_DbpwF64ToDbmF64(Scum_Handle*, void* out, const void* in, const Scum_CanonicalPair*,
                             int16_t) {
  double y;
  const HapCode rc = scum_safeSubF64(&y, load<double>(in), 90.0);
  store(out, y);
  return rc;
}
HapCode scum_DbpwF64FromDbmF64(Scum_Handle*, void* out, const void* in,
                               const Scum_CanonicalPair*, int16_t) {
  double y;
  const HapCode rc = scum_safeAddF64(&y, load<double>(in), 90.0);
  store(out, y);
  return rc;
}

HapCode scum_DbmvF64ToDbmF64(Scum_Handle* h, void* out, const void* in,
                             const Scum_CanonicalPair* pair, int16_t) {
  return shiftByImpedance(h, out, in, pair, true, false);
}
HapCode scum_DbmvF64FromDbmF64(Scum_Handle* h, void* out, const void* in,
                               const Scum_CanonicalPair* pair, int16_t) {
  return shiftByImpedance(h, out, in, pair, false, false);
}
HapCode scum_DbuvF64ToDbmF64(Scum_Handle* h, void* out, const void* in,
                             const Scum_CanonicalPair* pair, int16_t) {
  return shiftByImpedance(h, out, in, pair, true, true);
}
HapCode scum_DbuvF64FromDbmF64(Scum_Handle* h, void* out, const void* in,
                               const Scum_CanonicalPair* pair, int16_t) {
  return shiftByImpedance(h, out, in, pair, false, true);
}

HapCode scum_VoltF64ToDbmF64(Scum_Handle* h, void* out, const void* in,
                             const Scum_CanonicalPair* pair, int16_t) {
  const double x = load<double>(in);
  store(out, x);
  int32_t r = 0;
  if (pairParm(h, pair, &r, nox_I32) != hap_OK) return hap_SCUMISReadFail;
  const double v = std::fabs(x);
  double y = v;
  HapCode rc;
  if (const ImpedanceRow* row = fixedImpedance(r)) {
    rc = scum_log10MulAddF64(&y, v, 20.0, row->volt);
  } else if (r <= 0) {
    rc = hap_argOutOfRange;  // no level at zero ohms or below: the value passes unconverted
    y = x;
  } else {
    rc = scum_safeMulF64(&y, v, v);
    if (rc == hap_OK) rc = scum_safeDivF64(&y, y, double(r));
    if (rc == hap_OK) rc = scum_log10MulAddF64(&y, y, 10.0, 30.0);
  }
  store(out, y);
  return rc;
}

HapCode scum_VoltF64FromDbmF64(Scum_Handle* h, void* out, const void* in,
                               const Scum_CanonicalPair* pair, int16_t) {
  const double x = load<double>(in);
  store(out, x);
  int32_t r = 0;
  if (pairParm(h, pair, &r, nox_I32) != hap_OK) return hap_SCUMISReadFail;
  double y = x;
  HapCode rc;
  if (const ImpedanceRow* row = fixedImpedance(r)) {
    rc = scum_addDivPow10F64(&y, x, -row->volt, 20.0);
  } else if (r <= 0) {
    rc = hap_argOutOfRange;
  } else {
    rc = scum_addDivPow10F64(&y, x, -30.0, 10.0);
    if (rc == hap_OK) rc = scum_safeMulF64(&y, y, double(r));
    if (rc == hap_OK) rc = scum_safeSqrtF64(&y, y);
  }
  store(out, y);
  return rc;
}

HapCode scum_DbRefF64ToDbmF64(Scum_Handle* h, void* out, const void* in,
                              const Scum_CanonicalPair* pair, int16_t) {
  const double x = load<double>(in);
  store(out, x);
  double ref = 0;
  if (pairParm(h, pair, &ref, nox_F64) != hap_OK) return hap_SCUMISReadFail;
  double y;
  const HapCode rc = scum_safeAddF64(&y, x, ref);
  store(out, y);
  return rc;
}
HapCode scum_DbRefF64FromDbmF64(Scum_Handle* h, void* out, const void* in,
                                const Scum_CanonicalPair* pair, int16_t) {
  const double x = load<double>(in);
  store(out, x);
  double ref = 0;
  if (pairParm(h, pair, &ref, nox_F64) != hap_OK) return hap_SCUMISReadFail;
  double y;
  const HapCode rc = scum_safeSubF64(&y, x, ref);
  store(out, y);
  return rc;
}

HapCode scum_WattRatRefF64ToDbmF64(Scum_Handle* h, void* out, const void* in,
                                   const Scum_CanonicalPair* pair, int16_t) {
  return ratioToDbm(h, out, in, pair, 10.0);
}
HapCode scum_WattRatRefF64FmDbmF64(Scum_Handle* h, void* out, const void* in,
                                   const Scum_CanonicalPair* pair, int16_t) {
  return ratioFromDbm(h, out, in, pair, 10.0);
}
HapCode scum_VoltRatRefF64ToDbmF64(Scum_Handle* h, void* out, const void* in,
                                   const Scum_CanonicalPair* pair, int16_t) {
  return ratioToDbm(h, out, in, pair, 20.0);
}
HapCode scum_VoltRatRefF64FmDbmF64(Scum_Handle* h, void* out, const void* in,
                                   const Scum_CanonicalPair* pair, int16_t) {
  return ratioFromDbm(h, out, in, pair, 20.0);
}

// ---- modifiers ----

#define TESS_MODIFIER_BODY(name, kind, Ops)                                                 \
  HapCode name(Scum_Handle* h, void* out, const void* in, int direction,                   \
               const Scum_Modifier* modifier, int16_t) {                                   \
    return kind<Ops>(h, out, in, direction, modifier);                                      \
  }
TESS_MODIFIER_BODY(scum_multI32WithI32, modMult, OpsI32)
TESS_MODIFIER_BODY(scum_multI64WithI64, modMult, OpsI64)
TESS_MODIFIER_BODY(scum_multF32WithF32, modMult, OpsF32)
TESS_MODIFIER_BODY(scum_multF64WithF64, modMult, OpsF64)
TESS_MODIFIER_BODY(scum_offsI32WithI32, modOffs, OpsI32)
TESS_MODIFIER_BODY(scum_offsI64WithI64, modOffs, OpsI64)
TESS_MODIFIER_BODY(scum_offsF32WithF32, modOffs, OpsF32)
TESS_MODIFIER_BODY(scum_offsF64WithF64, modOffs, OpsF64)
TESS_MODIFIER_BODY(scum_moffI32WithI32, modMoff, OpsI32)
TESS_MODIFIER_BODY(scum_moffI64WithI64, modMoff, OpsI64)
TESS_MODIFIER_BODY(scum_moffF32WithF32, modMoff, OpsF32)
TESS_MODIFIER_BODY(scum_moffF64WithF64, modMoff, OpsF64)
#undef TESS_MODIFIER_BODY

HapCode scum_multF64WithI16(Scum_Handle* h, void* out, const void* in, int direction,
                            const Scum_Modifier* modifier, int16_t) {
  const double x = load<double>(in);
  store(out, x);
  int16_t m = 0;
  if (!modifier ||
      readListed(h, modifier->parms, modifier->parmCount, 0, &m, nox_I16) != hap_OK)
    return hap_SCUMISReadFail;
  double y;
  const HapCode rc =
      direction == 0 ? scum_safeDivF64(&y, x, double(m)) : scum_safeMulF64(&y, x, double(m));
  store(out, y);
  return rc;
}
