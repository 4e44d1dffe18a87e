#include "framework/semeval/typeops.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "framework/numeric/decimal.h"

namespace {

template <class T>
T& val(Se_ValueRef r) {
  return *static_cast<T*>(*r);
}

template <class T>
void copyT(Se_ValueRef dst, Se_ValueRef src) {
  val<T>(dst) = val<T>(src);
}

template <class T>
uint8_t isZeroT(Se_ValueRef v) {
  return val<T>(v) == T(0) ? 1 : 0;
}

template <class T>
int compareT(Se_ValueRef a, Se_ValueRef b) {
  T x = val<T>(a), y = val<T>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

HapCode checkNone(Se_ValueRef) { return hap_OK; }

template <class T>
HapCode checkFloat(Se_ValueRef v) {
  return std::isnan(val<T>(v)) ? hap_illegalParmValue : hap_OK;
}

HapCode checkBool(Se_ValueRef v) {
  uint8_t& b = val<uint8_t>(v);
  if (b != 0) b = 1;
  return hap_OK;
}

// ---- values in parsed parameters and result slots ----
void parsedI8(Se_ValueRef d, const Scpi_ParmValue* p) { val<int8_t>(d) = p->data.number.narrow.i8; }
void parsedU8(Se_ValueRef d, const Scpi_ParmValue* p) { val<uint8_t>(d) = p->data.number.narrow.u8; }
void parsedI16(Se_ValueRef d, const Scpi_ParmValue* p) { val<int16_t>(d) = p->data.number.narrow.i16; }
void parsedU16(Se_ValueRef d, const Scpi_ParmValue* p) { val<uint16_t>(d) = p->data.number.narrow.u16; }
void parsedI32(Se_ValueRef d, const Scpi_ParmValue* p) { val<int32_t>(d) = p->data.number.word.i32; }
void parsedU32(Se_ValueRef d, const Scpi_ParmValue* p) { val<uint32_t>(d) = p->data.number.word.u32; }
void parsedF32(Se_ValueRef d, const Scpi_ParmValue* p) { val<float>(d) = p->data.number.word.f32; }
void parsedF64(Se_ValueRef d, const Scpi_ParmValue* p) { val<double>(d) = p->data.number.wide.f64; }
void parsedEnum(Se_ValueRef d, const Scpi_ParmValue* p) { val<int32_t>(d) = p->lead.enumValue; }
void parsedBool(Se_ValueRef d, const Scpi_ParmValue* p) { val<uint8_t>(d) = p->lead.boolValue; }


template <class T>
HapCode fromTableT(Se_ValueRef dst, int16_t element, const Se_SdVal* valueSpec) {
  const T* table = static_cast<const T*>(valueSpec->src.table);
  val<T>(dst) = table[element];
  return hap_OK;
}

// ---- rounding ----
// Halves round away from zero. When the multiple above does not fit the type, the multiple
// below is taken, so rounding never wraps.
template <class T>
HapCode roundSigned(Se_ValueRef v, Se_ValueRef res) {
  int64_t x = val<T>(v), r = val<T>(res);
  if (r == 1) return hap_OK;
  int64_t a = r < 0 ? -r : r;
  if (a == 0) return hap_OK;
  int64_t m = x < 0 ? -x : x;
  int64_t rem = m % a;
  int64_t down = m - rem;
  int64_t up = down + a;
  int64_t mag = (rem + rem >= a) ? up : down;
  int64_t out = x < 0 ? -mag : mag;
  if (out > std::numeric_limits<T>::max() || out < std::numeric_limits<T>::min())
    out = x < 0 ? -down : down;
  val<T>(v) = static_cast<T>(out);
  return hap_OK;
}

template <class T>
HapCode roundUnsigned(Se_ValueRef v, Se_ValueRef res) {
  uint64_t x = val<T>(v), r = val<T>(res);
  if (r == 1 || r == 0) return hap_OK;
  uint64_t rem = x % r;
  uint64_t down = x - rem;
  uint64_t out = (rem + rem >= r) ? down + r : down;
  if (out > std::numeric_limits<T>::max()) out = down;
  val<T>(v) = static_cast<T>(out);
  return hap_OK;
}

// Only normal and subnormal values are rounded: zeros, infinities, NaNs and the SCPI special
// values (which the classification counts as infinities or NaN) stay as they are.
double roundDouble(double v, double r, double largest) {
  int c = nox_fpclassify(v);
  if (c != nox_fpPosNormal && c != nox_fpNegNormal && c != nox_fpPosSubnormal &&
      c != nox_fpNegSubnormal)
    return v;
  double a = std::fabs(r);
  double m = std::fabs(v);
  double rem = std::fmod(m, a);
  m = m - rem;
  if (!(rem + rem < a) && m + a <= largest) m = m + a;
  return v < 0 ? -m : m;
}

HapCode roundF64(Se_ValueRef v, Se_ValueRef res) {
  val<double>(v) = roundDouble(val<double>(v), val<double>(res), DBL_MAX);
  return hap_OK;
}
HapCode roundF32(Se_ValueRef v, Se_ValueRef res) {
  val<float>(v) =
      static_cast<float>(roundDouble(val<float>(v), static_cast<double>(val<float>(res)), FLT_MAX));
  return hap_OK;
}
HapCode roundBool(Se_ValueRef v, Se_ValueRef) { return checkBool(v); }

// ---- stepping ----
// The sum is formed in unsigned arithmetic of the type's width, so integers wrap without
// undefined behaviour; the direction says which way the step meant to go.
template <class T>
uint8_t stepSigned(Se_ValueRef nw, Se_ValueRef cur, Se_ValueRef size, int16_t count, uint8_t) {
  using U = std::make_unsigned_t<T>;
  T s = val<T>(size);
  U prod = static_cast<U>(static_cast<U>(s) * static_cast<U>(static_cast<T>(count)));
  val<T>(nw) = static_cast<T>(static_cast<U>(static_cast<U>(val<T>(cur)) + prod));
  return ((s >= 0) == (count >= 0)) ? 2 : 0;
}

template <class T>
uint8_t stepUnsigned(Se_ValueRef nw, Se_ValueRef cur, Se_ValueRef size, int16_t count, uint8_t) {
  T s = val<T>(size);
  T prod = static_cast<T>(s * static_cast<T>(count));
  val<T>(nw) = static_cast<T>(val<T>(cur) + prod);
  return count >= 0 ? 2 : 0;
}

template <class T>
uint8_t stepFloat(Se_ValueRef nw, Se_ValueRef cur, Se_ValueRef size, int16_t count, uint8_t) {
  T s = val<T>(size);
  T prod = static_cast<T>(count) * s;
  val<T>(nw) = val<T>(cur) + prod;
  return ((s >= T(0)) == (count >= 0)) ? 2 : 0;
}

// Boolean: with wrap a step toggles (remainder of division by 2), without it clamps to 0 or 1.
uint8_t stepBool(Se_ValueRef nw, Se_ValueRef cur, Se_ValueRef size, int16_t count, uint8_t wrap) {
  int8_t sum = static_cast<int8_t>(static_cast<uint8_t>(
      val<uint8_t>(cur) + static_cast<uint8_t>(val<uint8_t>(size) * static_cast<uint8_t>(count))));
  int8_t out = wrap ? static_cast<int8_t>(sum % 2) : static_cast<int8_t>(sum > 0 ? 1 : 0);
  val<uint8_t>(nw) = static_cast<uint8_t>(out);
  return count >= 0 ? 2 : 0;
}

template <class T>
void overflowsT(uint8_t* up, uint8_t* down, uint8_t dir, Se_ValueRef nw, Se_ValueRef cur) {
  *up = 0;
  *down = 0;
  if (dir == 0 && val<T>(cur) < val<T>(nw)) *down = 1;
  if (dir == 2 && val<T>(nw) < val<T>(cur)) *up = 1;
}

void overflowsNever(uint8_t* up, uint8_t* down, uint8_t, Se_ValueRef, Se_ValueRef) {
  *up = 0;
  *down = 0;
}

int compareF64Ref(Se_ValueRef a, Se_ValueRef b) { return se_compareF64(val<double>(a), val<double>(b)); }
int compareF32Ref(Se_ValueRef a, Se_ValueRef b) { return se_compareF32(val<float>(a), val<float>(b)); }

const Se_TypeOps parI8 = {1, nox_I8, {0, 0, 0}, copyT<int8_t>, isZeroT<int8_t>,
                          compareT<int8_t>, checkNone, parsedI8, fromTableT<int8_t>,
                          roundSigned<int8_t>, stepSigned<int8_t>, overflowsT<int8_t>};
const Se_TypeOps parI16 = {1, nox_I16, {0, 0, 0}, copyT<int16_t>, isZeroT<int16_t>,
                           compareT<int16_t>, checkNone, parsedI16, fromTableT<int16_t>,
                           roundSigned<int16_t>, stepSigned<int16_t>, overflowsT<int16_t>};
const Se_TypeOps parI32 = {1, nox_I32, {0, 0, 0}, copyT<int32_t>, isZeroT<int32_t>,
                           compareT<int32_t>, checkNone, parsedI32, fromTableT<int32_t>,
                           roundSigned<int32_t>, stepSigned<int32_t>, overflowsT<int32_t>};
const Se_TypeOps parU8 = {1, nox_U8, {0, 0, 0}, copyT<uint8_t>, isZeroT<uint8_t>,
                          compareT<uint8_t>, checkNone, parsedU8, fromTableT<uint8_t>,
                          roundUnsigned<uint8_t>, stepUnsigned<uint8_t>, overflowsT<uint8_t>};
const Se_TypeOps parU16 = {1, nox_U16, {0, 0, 0}, copyT<uint16_t>, isZeroT<uint16_t>,
                           compareT<uint16_t>, checkNone, parsedU16, fromTableT<uint16_t>,
                           roundUnsigned<uint16_t>, stepUnsigned<uint16_t>, overflowsT<uint16_t>};
const Se_TypeOps parU32 = {1, nox_U32, {0, 0, 0}, copyT<uint32_t>, isZeroT<uint32_t>,
                           compareT<uint32_t>, checkNone, parsedU32, fromTableT<uint32_t>,
                           roundUnsigned<uint32_t>, stepUnsigned<uint32_t>, overflowsT<uint32_t>};
const Se_TypeOps parF32 = {1, nox_F32, {0, 0, 0}, copyT<float>, isZeroT<float>, compareF32Ref,
                           checkFloat<float>, parsedF32, fromTableT<float>, roundF32,
                           stepFloat<float>, overflowsNever};
const Se_TypeOps parF64 = {1, nox_F64, {0, 0, 0}, copyT<double>, isZeroT<double>, compareF64Ref,
                           checkFloat<double>, parsedF64, fromTableT<double>, roundF64,
                           stepFloat<double>, overflowsNever};
const Se_TypeOps parEnum = {1, nox_ENUM, {0, 0, 0}, copyT<int32_t>, isZeroT<int32_t>,
                            compareT<int32_t>, checkNone, parsedEnum, fromTableT<int32_t>,
                            roundSigned<int32_t>, stepSigned<int32_t>, overflowsT<int32_t>};
const Se_TypeOps parBool = {1, nox_BOOLEAN, {0, 0, 0}, copyT<uint8_t>, isZeroT<uint8_t>,
                            compareT<uint8_t>, checkBool, parsedBool, fromTableT<uint8_t>,
                            roundBool, stepBool, overflowsNever};

}  // namespace

const Se_TypeOps* const se_parI8 = &parI8;
const Se_TypeOps* const se_parI16 = &parI16;
const Se_TypeOps* const se_parI32 = &parI32;
const Se_TypeOps* const se_parU8 = &parU8;
const Se_TypeOps* const se_parU16 = &parU16;
const Se_TypeOps* const se_parU32 = &parU32;
const Se_TypeOps* const se_parF32 = &parF32;
const Se_TypeOps* const se_parF64 = &parF64;
const Se_TypeOps* const se_parEnum = &parEnum;
const Se_TypeOps* const se_parBool = &parBool;

// Values whose ratio lies within one unit of the last place of 1.0 count as equal, and every
// zero or denormal counts as equal to every other.
int se_compareF64(double a, double b) {
  if (a == b) return 0;
  const double band = 2.2250738585072014e-308;
  if (a >= -band && a <= band) {
    if (b >= -band && b <= band) return 0;
  } else {
    double q = b / a;
    if (q >= 0.9999999999999998 && q <= 1.0000000000000002) return 0;
  }
  return a < b ? -1 : (a > b ? 1 : 0);
}

int se_compareF32(float a, float b) {
  if (a == b) return 0;
  const float band = 1.17549435e-38f;
  if (a >= -band && a <= band) {
    if (b >= -band && b <= band) return 0;
  } else {
    float q = b / a;
    if (q >= 0.99999988f && q <= 1.0000001f) return 0;
  }
  return a < b ? -1 : (a > b ? 1 : 0);
}
