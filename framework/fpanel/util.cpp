// Front-panel utilities: function-operation records and their sub-ops, enumeration texts, typed
// values, and the scratch pools of the data-entry disciplines.
#include <cstdio>
#include <cstring>

#include "framework/fpanel/fp2.h"

namespace {

const Fp2_AFData* recordOf(const Fp2_AFPtr* record) { return record ? *record : nullptr; }

}  // namespace

const char* fp2u_text(Mcat_Handle* mcat, const Fp2_MessPtr* message) {
  if (mcat == nullptr || message == nullptr) return "";
  const char* t = mcat->getMessage(mcat, *message);
  return t ? t : "";
}

HapCode fp2u_genericGetSubops(const int16_t** array, int16_t* count, const Fp2_SubOpNode* list,
                              uint16_t required, Fp2_AFHandle* af, int16_t* buffer,
                              const uint8_t* mode, va_list* args) {
  *count = 0;
  if (list == nullptr) return required > 0 ? hap_FPTooFewSubOpCodes : hap_OK;
  HapCode rc = hap_OK;
  switch (mode ? *mode : 0) {
    case FP2_USE_TABLES:
      for (const Fp2_SubOpNode* n = list; n; n = n->next) {
        if (++*count > static_cast<int16_t>(required)) {
          --*count;
          return hap_FPTooManySubOpCodes;
        }
        int32_t value = 0;
        switch (n->kind) {
          case fp2_subConst:
            value = n->value.constant;
            break;
          case fp2_subAF: {
            const uint8_t tables = FP2_USE_TABLES;
            if (fp2u_isEnumAF(af, n->value.af)) {
              HapCode got = hap_OK;
              // An enumeration read through the common value reads 0 only when it fails.
              value = static_cast<int32_t>(af->fpa_getUInt32(af, n->value.af, &tables));
              if (value == 0) {
                value = 1;
                got = hap_fail;
              }
              if (got != hap_OK) rc = got;
            } else {
              Fp2_Value v{};
              v.v.kind = se_dtNumber;
              v.v.lead.valueType = nox_I32;
              HapCode got = af->fpa_getValue(af, n->value.af, &v, &tables);
              value = got == hap_OK ? v.v.data.number.word.i32 : 0;
              if (got != hap_OK) rc = got;
            }
            break;
          }
          case fp2_subRoutine:
            value = af && af->fp2 && af->fp2->execRet
                        ? static_cast<int32_t>(af->fp2->execRet(af->fp2, nullptr, n->value.routine))
                        : 0;
            break;
          default:
            value = 0;
        }
        buffer[*count - 1] = static_cast<int16_t>(value);
      }
      *array = buffer;
      break;
    case FP2_USE_ARRAY_PTR:
      *array = va_arg(*args, const int16_t*);
      for (const Fp2_SubOpNode* n = list; n; n = n->next)
        if (++*count > static_cast<int16_t>(required)) return hap_FPTooManySubOpCodes;
      break;
    case FP2_USE_SOPC: {
      int n = va_arg(*args, int);
      if (n > required) return hap_FPTooManySubOpCodes;
      if (n < required) return hap_FPTooFewSubOpCodes;
      for (const Fp2_SubOpNode* node = list; node && *count < n; node = node->next)
        buffer[(*count)++] = static_cast<int16_t>(va_arg(*args, int));
      *array = buffer;
      break;
    }
    default:
      return hap_FPInvalidDataType;
  }
  if (*count < static_cast<int16_t>(required)) return hap_FPTooFewSubOpCodes;
  return rc;
}

HapCode fp2u_buildAFFOP(Fp2_FunctionOp* fop, const Fp2_AFPtr* record, Fp2_AFHandle* af,
                        uint32_t query, Fp2_Value* value, int16_t* buffer, const uint8_t* mode,
                        va_list* args) {
  const Fp2_AFData* r = recordOf(record);
  *fop = Fp2_FunctionOp{};
  if (r == nullptr || r->fcode == nullptr) return hap_FPInvalidHandle;
  fop->fcode = *r->fcode;
  fop->query = query;
  if (value) {
    fop->valuePresent = 1;
    fop->value = value;
  }
  if (r->subops == nullptr) return hap_OK;
  int16_t count = 0;
  HapCode rc = fp2u_genericGetSubops(&fop->subops, &count, r->subops,
                                     static_cast<uint16_t>(r->subopCount), af, buffer, mode, args);
  fop->subopCount = static_cast<uint16_t>(count);
  return rc;
}

HapCode fp2u_vBuildSfunFOP(Fp2_FunctionOp* fop, const Fp2_SpecialData* record, Fp2_AFHandle* af,
                           int16_t* buffer, const uint8_t* mode, va_list* args) {
  *fop = Fp2_FunctionOp{};
  if (record == nullptr || record->fcode == nullptr) return hap_FPInvalidHandle;
  fop->fcode = *record->fcode;
  if (record->subops == nullptr) return hap_OK;
  int16_t count = 0;
  HapCode rc = fp2u_genericGetSubops(&fop->subops, &count, record->subops,
                                     static_cast<uint16_t>(record->subopCount), af, buffer, mode,
                                     args);
  fop->subopCount = static_cast<uint16_t>(count);
  return rc;
}

HapCode fp2u_buildSfunFOP(Fp2_FunctionOp* fop, const Fp2_SpecialData* record, Fp2_AFHandle* af,
                          int16_t* buffer, const uint8_t* mode, ...) {
  va_list args;
  va_start(args, mode);
  HapCode rc = fp2u_vBuildSfunFOP(fop, record, af, buffer, mode, &args);
  va_end(args);
  return rc;
}

HapCode fp2u_semEvaluate(Fp2_AFHandle* af, const Fp2_AFPtr* record, uint32_t query,
                         Fp2_Value** value, const uint8_t* mode, va_list* args) {
  Fp2_FunctionOp fop;
  int16_t buffer[16] = {};
  HapCode rc = fp2u_buildAFFOP(&fop, record, af, query, query ? nullptr : *value, buffer, mode,
                               args);
  if (rc != hap_OK) return rc;
  Scpi_ParmValue* result = nullptr;
  if (!query) {
    if (af->fp2) af->fp2->setServiceBits(af->fp2, FP2_SERVICE_MENUS);
  } else {
    result = &(*value)->v;
  }
  return af->fpa_evaluate(af, &fop, result);
}

uint8_t fp2u_isEnumAF(Fp2_AFHandle* af, const Fp2_AFPtr* record) {
  uint32_t kind = af ? af->fpa_getAFKind(af, record) : (recordOf(record) ? (*record)->kind : 0);
  return kind == fp2_afEnum || kind == fp2_afNumberEnum ? 1 : 0;
}

HapCode fp2u_enumValToStr(Mcat_Handle* mcat, uint32_t value, const Fp2_AFPtr* record,
                          char* out) {
  const Fp2_AFData* r = recordOf(record);
  const Fp2_EnumTable* t = r ? r->enumeration : nullptr;
  for (int16_t i = 0; t && i < t->count; ++i) {
    const Fp2_EnumEntry* e = t->entries[i];
    if (e && e->value == value) {
      std::snprintf(out, FP2_TEXT_MAX + 1, "%s", fp2u_text(mcat, e->text));
      return hap_OK;
    }
  }
  std::snprintf(out, FP2_TEXT_MAX + 1, "%d?", static_cast<int>(value));
  return hap_FPInvalidEnumValue;
}

void* fp2u_getValuePtr(Fp2_Value* value) {
  if (value == nullptr) return nullptr;
  switch (value->v.lead.valueType) {
    case nox_I8:
    case nox_U8:
    case nox_I16:
    case nox_U16:
      return &value->v.data.number.narrow;
    case nox_I32:
    case nox_U32:
    case nox_F32:
      return &value->v.data.number.word;
    case nox_I64:
    case nox_U64:
    case nox_F64:
      return &value->v.data.number.wide;
    case nox_BCD:
      return &value->bcd;
    default:
      return nullptr;
  }
}

HapCode fp2u_iFormat(Fp2_AFHandle* af, const Fp2_AFPtr* record, char* out, int length,
                     const uint8_t* mode, ...) {
  const Fp2_AFData* r = recordOf(record);
  if (r == nullptr || r->discipline == nullptr || *r->discipline == nullptr ||
      (*r->discipline)->format == nullptr)
    return hap_fail;
  char text[FP2_WORK_MAX + 1] = "";
  va_list args;
  va_start(args, mode);
  HapCode rc = (*r->discipline)->format(af, record, nullptr, text, mode, &args);
  va_end(args);
  if (length > 0) std::snprintf(out, static_cast<size_t>(length), "%s", text);
  return rc;
}

// ---- pools ----

HapCode fpa_memInitPools(Fp2_AFHandle* af, int8_t count, int16_t size) {
  af->pools = nullptr;
  if (size < 1) size = 1;
  for (int8_t i = 0; i < count; ++i) {
    auto* p = static_cast<Fp2_Pool*>(
        af->memMgr->allocate(af->memMgr, sizeof(Fp2_Pool) + static_cast<size_t>(size) + 1));
    if (p == nullptr) {
      fpa_memClosePools(af);
      return hap_FPOutOfMemory;
    }
    uint8_t* data = reinterpret_cast<uint8_t*>(p + 1);
    p->free = 1;
    p->cursor = data;
    p->end = data + size - 1;
    p->next = af->pools;
    af->pools = p;
  }
  return hap_OK;
}

Fp2_Pool* fpa_memGetPool(Fp2_AFHandle* af) {
  for (Fp2_Pool* p = af->pools; p; p = p->next) {
    if (p->free) {
      p->free = 0;
      return p;
    }
  }
  return nullptr;
}

void fpa_memReturnPool(Fp2_AFHandle*, Fp2_Pool* pool) {
  if (pool == nullptr) return;
  pool->free = 1;
  pool->cursor = reinterpret_cast<uint8_t*>(pool + 1);
}

void* fpa_memAlloc(Fp2_Pool* pool, int32_t size) {
  if (pool == nullptr || size < 0) return nullptr;
  int32_t rounded = (size + 3) & ~3;
  // The last usable byte is end; an allocation may reach it but not pass it.
  if (rounded > pool->end - pool->cursor + 1) return nullptr;
  void* p = pool->cursor;
  pool->cursor += rounded;
  return p;
}

uint8_t* fpa_memMark(Fp2_Pool* pool) { return pool ? pool->cursor : nullptr; }

void fpa_memRelease(uint8_t* mark, Fp2_Pool* pool) {
  if (pool && mark) pool->cursor = mark;
}

void fpa_memClosePools(Fp2_AFHandle* af) {
  Fp2_Pool* p = af->pools;
  while (p) {
    Fp2_Pool* next = p->next;
    af->memMgr->release(af->memMgr, p);
    p = next;
  }
  af->pools = nullptr;
}
