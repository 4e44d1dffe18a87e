// Typed parameter accessors: the get, set, increment and enumeration/text format entries of the
// discipline records. Every read is a query and every write a set of the record's function code
// through the semantic evaluator; numbers are converted between the parameter's type and unit and
// the caller's type in the record's current default suffix by the units module.
#include <cstdio>
#include <cstring>

#include "framework/fpanel/fp2acc.h"
#include "framework/numeric/math64.h"
#include "framework/units/suds.h"

namespace {

const Fp2_AFData* rec(const Fp2_AFPtr* r) { return r ? *r : nullptr; }

const Scum_Sud* sudOf(const Scum_Sud* const* ref) { return ref ? *ref : nullptr; }

// The parameter's own unit descriptor, or null.
const Scum_Sud* parameterUnit(const Fp2_AFPtr* record) {
  const Fp2_AFData* r = rec(record);
  if (r == nullptr || r->kind != fp2_afNumber || r->units == nullptr || r->units->unit == nullptr)
    return nullptr;
  return sudOf(r->units->unit->unit);
}

HapCode convert(Fp2_AFHandle* af, Fp2_Value* out, const Scum_Sud* outSud, Fp2_Value* in,
                const Scum_Sud* inSud) {
  if (af->scum == nullptr) return hap_fail;
  if (outSud == nullptr || inSud == nullptr) outSud = inSud = sud_std_float64;
  void* o = fp2u_getValuePtr(out);
  void* i = fp2u_getValuePtr(in);
  if (o == nullptr || i == nullptr) return hap_FPInvalidNumType;
  return af->scum->convert(af->scum, o, i, static_cast<uint8_t>(out->v.lead.valueType), outSud,
                           static_cast<uint8_t>(in->v.lead.valueType), inSud);
}

Fp2_Value typedNumber(uint8_t type) {
  Fp2_Value v{};
  v.v.kind = se_dtNumber;
  v.v.lead.valueType = type;
  return v;
}

HapCode numGet(Fp2_AFHandle* af, const Fp2_AFPtr* record, Fp2_Value* value, const uint8_t* mode,
               va_list* args, uint8_t type, bool raw) {
  if (value == nullptr || value->v.kind != se_dtNumber) return hap_FPInvalidDataType;
  Fp2_Value parm = typedNumber(type);
  Fp2_Value* p = &parm;
  HapCode rc = fp2u_semEvaluate(af, record, 1, &p, mode, args);
  if (rc != hap_OK) return rc;
  const Scum_Sud* dst = nullptr;
  const Scum_Sud* src = nullptr;
  if (!raw) {
    const Fp2_SuffixData* s = af->fpa_getAFDefaultSuff(af, record);
    dst = s ? sudOf(s->unit) : nullptr;
    src = parameterUnit(record);
  }
  return convert(af, value, dst, &parm, src);
}

HapCode numSet(Fp2_AFHandle* af, const Fp2_AFPtr* record, Fp2_Value* value,
               const Fp2_SuffixData* suffix, const uint8_t* mode, va_list* args, uint8_t type,
               bool raw) {
  if (value == nullptr || value->v.kind != se_dtNumber) return hap_FPInvalidDataType;
  const Scum_Sud* src = nullptr;
  const Scum_Sud* dst = nullptr;
  if (!raw) {
    const Fp2_SuffixData* s = suffix ? suffix : af->fpa_getAFDefaultSuff(af, record);
    src = s ? sudOf(s->unit) : nullptr;
    dst = parameterUnit(record);
  }
  if (af->fp2) af->fp2->setServiceBits(af->fp2, FP2_SERVICE_MENUS);
  Fp2_Value parm = typedNumber(type);
  HapCode rc = convert(af, &parm, dst, value, src);
  if (rc != hap_OK) return rc;
  Fp2_Value* p = &parm;
  return fp2u_semEvaluate(af, record, 0, &p, mode, args);
}

HapCode numIncr(Fp2_AFHandle* af, const Fp2_AFPtr* record, double delta, const uint8_t* mode,
                va_list* args, uint8_t type, bool raw) {
  // The read and the write take the same sub-op arguments.
  // (No argument list: the mode takes no arguments.)
  Fp2_Value v = typedNumber(nox_F64);
  HapCode rc;
  if (args != nullptr) {
    va_list readArgs;
    va_copy(readArgs, *args);
    rc = numGet(af, record, &v, mode, &readArgs, type, raw);
    va_end(readArgs);
  } else {
    rc = numGet(af, record, &v, mode, nullptr, type, raw);
  }
  if (rc != hap_OK) return rc;
  v.v.data.number.wide.f64 += delta;
  return numSet(af, record, &v, nullptr, mode, args, type, raw);
}

// ---- enumerations and booleans ----
bool enumOrBool(const Fp2_Value* v) {
  return v != nullptr && (v->v.kind == se_dtEnum || v->v.kind == se_dtBoolean);
}

// Copies src into dst by the kinds of both.
void convertChoice(Fp2_Value* dst, const Fp2_Value* src) {
  if (dst->v.kind == se_dtEnum) {
    dst->v.lead.enumValue = src->v.kind == se_dtEnum ? src->v.lead.enumValue
                                                     : (src->v.lead.boolValue == 1 ? 1 : 0);
  } else {
    dst->v.lead.boolValue = src->v.kind == se_dtEnum ? (src->v.lead.enumValue != 0 ? 1 : 0)
                                                     : src->v.lead.boolValue;
  }
}

HapCode choiceGet(Fp2_AFHandle* af, const Fp2_AFPtr* record, Fp2_Value* value,
                  const uint8_t* mode, va_list* args, uint32_t kind) {
  if (!enumOrBool(value)) return hap_FPInvalidDataType;
  Fp2_Value parm{};
  parm.v.kind = kind;
  Fp2_FunctionOp fop;
  int16_t buffer[16] = {};
  HapCode rc = fp2u_buildAFFOP(&fop, record, af, 1, nullptr, buffer, mode, args);
  if (rc == hap_OK) rc = af->fpa_evaluate(af, &fop, &parm.v);
  parm.v.kind = kind;  // the evaluator writes the payload only
  if (rc == hap_OK) convertChoice(value, &parm);
  return rc;
}

HapCode choiceSet(Fp2_AFHandle* af, const Fp2_AFPtr* record, Fp2_Value* value,
                  const uint8_t* mode, va_list* args, uint32_t kind) {
  if (!enumOrBool(value)) return hap_FPInvalidDataType;
  Fp2_Value parm{};
  parm.v.kind = kind;
  convertChoice(&parm, value);
  Fp2_FunctionOp fop;
  int16_t buffer[16] = {};
  HapCode rc = fp2u_buildAFFOP(&fop, record, af, 0, &parm, buffer, mode, args);
  if (rc != hap_OK) return rc;
  if (af->fp2) af->fp2->setServiceBits(af->fp2, FP2_SERVICE_MENUS);
  return af->fpa_evaluate(af, &fop, nullptr);
}

HapCode choiceFormat(Fp2_AFHandle* af, const Fp2_AFPtr* record, char* out, const uint8_t* mode,
                     va_list* args, uint32_t kind) {
  out[0] = '\0';
  Fp2_Value index{};
  index.v.kind = se_dtEnum;
  HapCode rc = choiceGet(af, record, &index, mode, args, kind);
  uint32_t value = rc == hap_OK ? static_cast<uint32_t>(index.v.lead.enumValue) : 0;
  if (!fp2u_isEnumAF(af, record)) return rc;
  HapCode text = fp2u_enumValToStr(af->mcat, value, record, out);
  // A failed read shows the text of value 0 but is not reported as success.
  return rc != hap_OK ? rc : text;
}

}  // namespace

#define FP2ACC_NUMERIC(Name, type)                                                             \
  HapCode fp2acc_get##Name(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v,                \
                           const uint8_t* mode, va_list* args) {                              \
    return numGet(af, r, v, mode, args, type, false);                                         \
  }                                                                                            \
  HapCode fp2acc_set##Name(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v,                \
                           const Fp2_SuffixData* s, const uint8_t* mode, va_list* args) {     \
    return numSet(af, r, v, s, mode, args, type, false);                                      \
  }
#define FP2ACC_INCR(Name, type, raw)                                                           \
  HapCode fp2acc_incr##Name(Fp2_AFHandle* af, const Fp2_AFPtr* r, double delta,               \
                            const uint8_t* mode, va_list* args) {                             \
    return numIncr(af, r, delta, mode, args, type, raw);                                      \
  }

FP2ACC_NUMERIC(Int8, nox_I8)
FP2ACC_NUMERIC(UInt8, nox_U8)
FP2ACC_NUMERIC(Int16, nox_I16)
FP2ACC_NUMERIC(UInt16, nox_U16)
FP2ACC_NUMERIC(Int32, nox_I32)
FP2ACC_NUMERIC(UInt32, nox_U32)
FP2ACC_NUMERIC(Int64, nox_I64)
FP2ACC_NUMERIC(UInt64, nox_U64)
FP2ACC_NUMERIC(Float32, nox_F32)
FP2ACC_NUMERIC(Float64, nox_F64)
FP2ACC_INCR(Int8, nox_I8, false)
FP2ACC_INCR(UInt8, nox_U8, false)
FP2ACC_INCR(Int16, nox_I16, false)
FP2ACC_INCR(UInt16, nox_U16, false)
FP2ACC_INCR(Int32, nox_I32, false)
FP2ACC_INCR(UInt32, nox_U32, false)
FP2ACC_INCR(Int64, nox_I64, false)
FP2ACC_INCR(Float32, nox_F32, false)
FP2ACC_INCR(Float64, nox_F64, false)
FP2ACC_INCR(RawFloat64, nox_F64, true)
#undef FP2ACC_NUMERIC
#undef FP2ACC_INCR

HapCode fp2acc_getRawFloat64(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v,
                             const uint8_t* mode, va_list* args) {
  return numGet(af, r, v, mode, args, nox_F64, true);
}
HapCode fp2acc_setRawFloat64(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v,
                             const Fp2_SuffixData*, const uint8_t* mode, va_list* args) {
  return numSet(af, r, v, nullptr, mode, args, nox_F64, true);
}

HapCode fp2acc_incrUInt64(Fp2_AFHandle* af, const Fp2_AFPtr* r, const uint64_t* magnitude,
                          int32_t direction, const uint8_t* mode, ...) {
  va_list args, readArgs;
  va_start(args, mode);
  va_copy(readArgs, args);
  Fp2_Value v = typedNumber(nox_U64);
  HapCode rc = numGet(af, r, &v, mode, &readArgs, nox_U64, false);
  va_end(readArgs);
  if (rc == hap_OK) {
    // A 64-bit value is held as two words, the high word first.
    const uint64_t m = magnitude ? *magnitude : 0;
    Nox_Int64 value;
    std::memcpy(&value, fp2u_getValuePtr(&v), sizeof value);
    Nox_Int64 operand = {static_cast<uint32_t>(m >> 32), static_cast<uint32_t>(m)};
    if (direction == 1)
      add64(&value, &operand);
    else
      sub64(&value, &operand);
    std::memcpy(fp2u_getValuePtr(&v), &value, sizeof value);
    rc = numSet(af, r, &v, nullptr, mode, &args, nox_U64, false);
  }
  va_end(args);
  return rc;
}

HapCode fp2acc_getEnum(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v, const uint8_t* mode,
                       va_list* args) {
  return choiceGet(af, r, v, mode, args, se_dtEnum);
}
HapCode fp2acc_setEnum(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v,
                       const Fp2_SuffixData*, const uint8_t* mode, va_list* args) {
  return choiceSet(af, r, v, mode, args, se_dtEnum);
}
HapCode fp2acc_enumFormat(Fp2_AFHandle* af, const Fp2_AFPtr* r, const Fp2_NumberFormat*,
                          char* out, const uint8_t* mode, va_list* args) {
  return choiceFormat(af, r, out, mode, args, se_dtEnum);
}
HapCode fp2acc_getBoolean(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v,
                          const uint8_t* mode, va_list* args) {
  return choiceGet(af, r, v, mode, args, se_dtBoolean);
}
HapCode fp2acc_setBoolean(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v,
                          const Fp2_SuffixData*, const uint8_t* mode, va_list* args) {
  return choiceSet(af, r, v, mode, args, se_dtBoolean);
}
HapCode fp2acc_booleanFormat(Fp2_AFHandle* af, const Fp2_AFPtr* r, const Fp2_NumberFormat*,
                             char* out, const uint8_t* mode, va_list* args) {
  return choiceFormat(af, r, out, mode, args, se_dtBoolean);
}

HapCode fp2acc_getString(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v, const uint8_t* mode,
                         va_list* args) {
  if (v == nullptr || v->v.kind != se_dtString) return hap_FPInvalidDataType;
  Fp2_FunctionOp fop;
  int16_t buffer[16] = {};
  HapCode rc = fp2u_buildAFFOP(&fop, r, af, 1, nullptr, buffer, mode, args);
  return rc == hap_OK ? af->fpa_evaluate(af, &fop, &v->v) : rc;
}
HapCode fp2acc_setString(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v,
                         const Fp2_SuffixData*, const uint8_t* mode, va_list* args) {
  if (v == nullptr || v->v.kind != se_dtString) return hap_FPInvalidDataType;
  Fp2_FunctionOp fop;
  int16_t buffer[16] = {};
  HapCode rc = fp2u_buildAFFOP(&fop, r, af, 0, v, buffer, mode, args);
  if (rc != hap_OK) return rc;
  if (af->fp2) af->fp2->setServiceBits(af->fp2, FP2_SERVICE_MENUS);
  return af->fpa_evaluate(af, &fop, nullptr);
}
HapCode fp2acc_stringFormat(Fp2_AFHandle* af, const Fp2_AFPtr* r, const Fp2_NumberFormat*,
                            char* out, const uint8_t* mode, va_list* args) {
  out[0] = '\0';
  Fp2_Value v{};
  v.v.kind = se_dtString;
  HapCode rc = fp2acc_getString(af, r, &v, mode, args);
  if (rc != hap_OK) return rc;
  std::snprintf(out, FP2_TEXT_MAX + 1, "%s", v.v.data.text ? v.v.data.text : "");
  return hap_OK;
}

HapCode fp2acc_incrEnumNOP(Fp2_AFHandle*, const Fp2_AFPtr*, double, const uint8_t*, va_list*) {
  return hap_OK;
}
HapCode fp2acc_incrStrNOP(Fp2_AFHandle*, const Fp2_AFPtr*, double, const uint8_t*, va_list*) {
  return hap_OK;
}

HapCode fp2d_uint64GetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, void* out,
                                  int32_t common, const uint8_t* mode, va_list* args) {
  if (common != fp2_commonDouble) return hap_FPInvalidCommonType;
  const Fp2_AFData* d = rec(r);
  const Fp2_Discipline* disc = d && d->discipline ? *d->discipline : nullptr;
  Fp2_Value v = typedNumber(nox_U64);
  HapCode rc = disc && disc->get ? disc->get(af, r, &v, mode, args) : static_cast<HapCode>(hap_fail);
  uint64_t value = rc == hap_OK ? v.v.data.number.wide.u64 : 0;
  std::memcpy(out, &value, sizeof value);
  return rc;
}

HapCode fp2d_uint64SetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, const void* value,
                                  int32_t common, const Fp2_SuffixData* suffix,
                                  const uint8_t* mode, va_list* args) {
  if (common != fp2_commonDouble) return hap_FPInvalidCommonType;
  const Fp2_AFData* d = rec(r);
  const Fp2_Discipline* disc = d && d->discipline ? *d->discipline : nullptr;
  Fp2_Value v = typedNumber(nox_U64);
  std::memcpy(&v.v.data.number.wide.u64, value, sizeof(uint64_t));
  return disc && disc->set ? disc->set(af, r, &v, suffix, mode, args) : static_cast<HapCode>(hap_fail);
}
