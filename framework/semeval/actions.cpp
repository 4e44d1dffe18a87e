#include "framework/semeval/actions.h"

#include <cstring>

#include "framework/semeval/semeval.h"

namespace {

bool lockedAccess(const Se_SetPdb* pdb) { return pdb->se == nullptr || pdb->se->lockedAccess != 0; }

HapCode stGet(Se_SetPdb* pdb, const Is_IdStruct* d, void* out, int32_t element, uint8_t type) {
  Is_Handle* is = pdb->is;
  return lockedAccess(pdb) ? is->lockedGet(is, d, out, element, type)
                           : is->get(is, d, out, element, type);
}

HapCode stSet(Se_SetPdb* pdb, const Is_IdStruct* d, const void* value, int32_t element,
              uint8_t type) {
  Is_Handle* is = pdb->is;
  return lockedAccess(pdb) ? is->lockedSet(is, d, value, element, type)
                           : is->set(is, d, value, element, type);
}

HapCode stCopy(Se_SetPdb* pdb, const Is_IdStruct* dst, int32_t de, const Is_IdStruct* src,
               int32_t se) {
  Is_Handle* is = pdb->is;
  return lockedAccess(pdb) ? is->lockedCopy(is, dst, de, src, se) : is->copy(is, dst, de, src, se);
}

const Se_ParmOps* opsOf(const Se_SetPdb* pdb) {
  return pdb->binding ? pdb->binding->ops : nullptr;
}

// Where a result slot keeps the value of a type: the place fromParsed reads it from.
void* areaFor(Scpi_ParmValue* slot, uint8_t type) {
  switch (type) {
    case nox_I8:
    case nox_U8:
    case nox_I16:
    case nox_U16:
      return &slot->data.number.narrow;
    case nox_I32:
    case nox_U32:
    case nox_F32:
      return &slot->data.number.word;
    case nox_F64:
      return &slot->data.number.wide;
    case nox_ENUM:
      return &slot->lead.enumValue;
    default:  // boolean
      return &slot->lead.boolValue;
  }
}

HapCode typedQuery(Se_SetPdb* pdb, uint32_t kind, Scpi_ParmValue* result, const Se_TypeOps* ops) {
  if (result == nullptr) return hap_systemError;
  return se_doQuery(pdb, kind, areaFor(result, ops->type), ops);
}

// ---- text actions ----
enum TextMode { modeString, modeExpression };

bool isTextKind(uint32_t kind) {
  return kind == se_dtString || kind == se_dtExpression || kind == se_dtCharData;
}

HapCode textSet(Se_SetPdb* pdb, uint8_t code, TextMode mode) {
  const Scpi_ParmValue* v = pdb->value;
  // Only a text payload carries a text pointer; anything else would be read as garbage.
  if (v == nullptr || !isTextKind(v->kind) || v->data.text == nullptr || v->lead.length < 0)
    return hap_systemError;
  const Is_IdStruct* d = pdb->binding->parm;
  uint32_t capacity = pdb->is->size(pdb->is, d);
  HapCode remembered = hap_OK;
  if (capacity <= static_cast<uint32_t>(v->lead.length)) {
    if (mode == modeExpression) {
      se_writeHappening(pdb->se, hap_stringTooLong, "expression too long.");
      return hap_hapReported;
    }
    se_writeHappening(pdb->se, hap_stringTooLong, "string too long.");
    remembered = hap_hapReported;
  }
  HapCode rc = stSet(pdb, d, v->data.text, pdb->element, code);
  return rc != hap_OK ? rc : remembered;
}

HapCode textDefault(Se_SetPdb* pdb, uint8_t code, TextMode mode) {
  const Se_SdVal* valueSpec = pdb->valueSpec;
  if (valueSpec == nullptr) return hap_systemError;
  const Is_IdStruct* d = pdb->binding->parm;
  uint32_t capacity = pdb->is->size(pdb->is, d);
  bool tooSmall;
  HapCode rc;
  if (valueSpec->kind == se_sdConst) {
    const char* const* texts = static_cast<const char* const*>(valueSpec->src.table);
    const char* text = texts ? texts[pdb->element] : nullptr;
    if (text == nullptr) return hap_systemError;
    tooSmall = capacity < std::strlen(text) + 1;
    if (tooSmall && mode == modeExpression) {
      se_writeHappening(pdb->se, hap_stringTooLong, "expression too long");
      return hap_hapReported;
    }
    rc = stSet(pdb, d, text, pdb->element, code);
  } else if (valueSpec->kind == se_sdState) {
    tooSmall = capacity < pdb->is->size(pdb->is, valueSpec->src.parm);
    if (tooSmall && mode == modeExpression) {
      se_writeHappening(pdb->se, hap_stringTooLong, "expression too long");
      return hap_hapReported;
    }
    rc = stCopy(pdb, d, pdb->element, valueSpec->src.parm, pdb->element);
  } else {
    return hap_fail;
  }
  if (rc != hap_OK) return rc;
  if (tooSmall) {
    se_writeHappening(pdb->se, hap_stringTooLong, "string too long, truncated.");
    return hap_hapReported;
  }
  return hap_OK;
}

HapCode textQuery(Se_SetPdb* pdb, Scpi_ParmValue* result, uint8_t code) {
  if (result == nullptr || pdb->se == nullptr) return hap_systemError;
  Se_Handle* se = pdb->se;
  const Is_IdStruct* d = pdb->binding->parm;
  uint32_t capacity = pdb->is->size(pdb->is, d);
  if (capacity == 0) return hap_fail;
  if (se->responseSize < capacity) {
    void* grown = se->memMgr->reallocate(se->memMgr, se->response, capacity);
    if (grown == nullptr) return hap_systemError;
    se->response = static_cast<char*>(grown);
    se->responseSize = capacity;
  }
  result->kind = code;
  result->lead.length = static_cast<int16_t>(capacity);
  result->data.text = se->response;
  return stGet(pdb, d, se->response, pdb->element, code);
}

}  // namespace

HapCode se_getSdVal(Se_SetPdb* pdb, void** buffer, const Se_SdVal* valueSpec, uint8_t perElement,
                    const Se_TypeOps* ops) {
  if (valueSpec == nullptr) return hap_systemError;
  int16_t element = perElement ? pdb->element : 0;
  switch (valueSpec->kind) {
    case se_sdState:
      return stGet(pdb, valueSpec->src.parm, *buffer, element, ops->type);
    case se_sdConst:
      if (valueSpec->src.table == nullptr) return hap_systemError;
      return ops->fromTable(buffer, element, valueSpec);
    case se_sdValueFn:
      if (valueSpec->src.valueFn == nullptr) return hap_systemError;
      return valueSpec->src.valueFn(*buffer, pdb->buf[se_bufCurrent], pdb->is, element);
    case se_sdBlockFn:
      if (valueSpec->src.blockFn == nullptr) return hap_systemError;
      return valueSpec->src.blockFn(pdb, buffer);
    default:
      return hap_fail;
  }
}

HapCode se_doSet(Se_SetPdb* pdb, const Se_TypeOps* ops) {
  uint8_t direction = 1;
  pdb->ops = ops;
  const Is_IdStruct* d = pdb->binding->parm;
  HapCode rc = stGet(pdb, d, pdb->buf[se_bufCurrent], pdb->element, ops->type);
  if (rc != hap_OK) return rc;
  void** nw = &pdb->buf[se_bufNew];
  if (pdb->hook) {
    rc = pdb->hook(pdb, &direction, pdb->hookArgument);
    if (rc != hap_OK) return rc;
  } else {
    switch (se_kindOf(pdb->value)) {
      case se_dtKnob:
      case se_dtStep:
        rc = se_getSdVal(pdb, &pdb->buf[se_bufScratch], pdb->valueSpec, pdb->perElement, ops);
        if (rc != hap_OK) return rc;
        direction = ops->step(nw, &pdb->buf[se_bufCurrent], &pdb->buf[se_bufScratch],
                              pdb->stepCount, pdb->wrap);
        break;
      case se_dtMin:
      case se_dtMax:
      case se_dtDef:
        rc = se_getSdVal(pdb, nw, pdb->valueSpec, pdb->perElement, ops);
        if (rc != hap_OK) return rc;
        break;
      case se_dtNumber:
      case se_dtEnum:
      case se_dtBoolean:
        ops->fromParsed(nw, pdb->value);
        break;
      default:
        return hap_systemError;
    }
  }
  rc = ops->check(nw);
  if (rc != hap_OK) return rc;
  const Se_ParmOps* po = opsOf(pdb);
  if (po && po->resolution) {
    rc = se_getSdVal(pdb, &pdb->buf[se_bufScratch], po->resolution->valueSpec,
                     po->resolution->perElement, ops);
    if (rc != hap_OK) return rc;
    if (ops->isZero(&pdb->buf[se_bufScratch])) {
      se_writeHappening(pdb->se, hap_fail, "invalid parameter resolution (0) specified");
      return hap_hapReported;
    }
    ops->round(nw, &pdb->buf[se_bufScratch]);
  }
  if (po && po->limit && po->limit->action) {
    rc = po->limit->action(pdb, direction);
    if (rc != hap_OK) return rc;
  }
  if (pdb->validate && po && po->validity) {
    std::memset(pdb->buf[se_bufScratch], 0, SE_VALUE_AREA);
    *static_cast<uint8_t*>(pdb->buf[se_bufScratch]) = 1;
    rc = se_getSdVal(pdb, &pdb->buf[se_bufScratch], po->validity->valueSpec, po->validity->perElement,
                     se_parBool);
    if (rc != hap_OK) return rc;
    if (*static_cast<uint8_t*>(pdb->buf[se_bufScratch]) == 0) return hap_validReturnedFalse;
  }
  return stSet(pdb, d, *nw, pdb->element, ops->type);
}

HapCode se_doLimit(Se_SetPdb* pdb, uint8_t direction) {
  const Se_ParmOps* po = opsOf(pdb);
  if (po == nullptr || po->limit == nullptr || pdb->ops == nullptr) return hap_systemError;
  const Se_LimitRec* lim = po->limit;
  const Se_TypeOps* ops = pdb->ops;
  HapCode rc = se_getSdVal(pdb, &pdb->buf[se_bufUpper], lim->upper, lim->perElement, ops);
  if (rc != hap_OK) return rc;
  rc = se_getSdVal(pdb, &pdb->buf[se_bufLower], lim->lower, lim->perElement, ops);
  if (rc != hap_OK) return rc;
  uint8_t up = 0, down = 0;
  ops->overflows(&up, &down, direction, &pdb->buf[se_bufNew], &pdb->buf[se_bufCurrent]);
  if (down) return se_doClip(pdb, 0);
  if (up) return se_doClip(pdb, 1);
  if (ops->compare(&pdb->buf[se_bufNew], &pdb->buf[se_bufLower]) < 0) return se_doClip(pdb, 0);
  if (ops->compare(&pdb->buf[se_bufNew], &pdb->buf[se_bufUpper]) > 0) return se_doClip(pdb, 1);
  return hap_OK;
}

HapCode se_limActionNothing(Se_SetPdb*, uint8_t) { return hap_OK; }

HapCode se_doClip(Se_SetPdb* pdb, int side) {
  const Se_TypeOps* ops = pdb->ops;
  void** nw = &pdb->buf[se_bufNew];
  const char* text;
  if (side == 0) {
    if (pdb->clip) {
      ops->copy(nw, &pdb->buf[se_bufLower]);
      text = "value clipped to lower limit.";
    } else if (pdb->wrap) {
      ops->copy(nw, &pdb->buf[se_bufUpper]);
      text = "value wrapped to upper limit.";
    } else {
      ops->copy(nw, &pdb->buf[se_bufCurrent]);
      text = "lower limit exceeded; no change.";
    }
  } else {
    if (pdb->clip) {
      ops->copy(nw, &pdb->buf[se_bufUpper]);
      text = "value clipped to upper limit.";
    } else if (pdb->wrap) {
      ops->copy(nw, &pdb->buf[se_bufLower]);
      text = "value wrapped to lower limit.";
    } else {
      ops->copy(nw, &pdb->buf[se_bufCurrent]);
      text = "upper limit exceeded; no change.";
    }
  }
  if (pdb->report) se_writeHappening(pdb->se, side == 0 ? pdb->lowerHap : pdb->upperHap, text);
  return hap_OK;
}

HapCode se_doQuery(Se_SetPdb* pdb, uint32_t kind, void* area, const Se_TypeOps* ops) {
  pdb->ops = ops;
  HapCode rc = stGet(pdb, pdb->binding->parm, pdb->buf[se_bufCurrent], pdb->element, ops->type);
  if (rc != hap_OK) return rc;
  if (kind == se_dtDef) {
    ops->copy(&area, &pdb->buf[se_bufCurrent]);
    return hap_OK;
  }
  return se_getSdVal(pdb, &area, pdb->valueSpec, pdb->perElement, ops);
}

#define SE_TYPED_ACTIONS(T)                                                       \
  HapCode se_anySet##T(Se_SetPdb* pdb) { return se_doSet(pdb, se_par##T); }      \
  HapCode se_query##T(Se_SetPdb* pdb, uint32_t kind, Scpi_ParmValue* result) {   \
    return typedQuery(pdb, kind, result, se_par##T);                             \
  }
SE_TYPED_ACTIONS(I8)
SE_TYPED_ACTIONS(I16)
SE_TYPED_ACTIONS(I32)
SE_TYPED_ACTIONS(U8)
SE_TYPED_ACTIONS(U16)
SE_TYPED_ACTIONS(U32)
SE_TYPED_ACTIONS(F32)
SE_TYPED_ACTIONS(F64)
SE_TYPED_ACTIONS(Enum)
SE_TYPED_ACTIONS(Bool)
#undef SE_TYPED_ACTIONS

HapCode se_actSetStringPtr(Se_SetPdb* pdb) { return textSet(pdb, nox_STRING, modeString); }
HapCode se_actSetCharPtr(Se_SetPdb* pdb) { return textSet(pdb, nox_CHARTEXT, modeString); }
HapCode se_actSetExprPtr(Se_SetPdb* pdb) { return textSet(pdb, nox_STRING, modeExpression); }
HapCode se_actDefStringPtr(Se_SetPdb* pdb) { return textDefault(pdb, nox_STRING, modeString); }
HapCode se_actDefCharPtr(Se_SetPdb* pdb) { return textDefault(pdb, nox_CHARTEXT, modeString); }
HapCode se_actDefExprPtr(Se_SetPdb* pdb) { return textDefault(pdb, nox_STRING, modeExpression); }
HapCode se_queryStringPtr(Se_SetPdb* pdb, uint32_t, Scpi_ParmValue* result) {
  return textQuery(pdb, result, nox_STRING);
}
HapCode se_queryCharPtr(Se_SetPdb* pdb, uint32_t, Scpi_ParmValue* result) {
  return textQuery(pdb, result, nox_CHARTEXT);
}
HapCode se_queryExprPtr(Se_SetPdb* pdb, uint32_t, Scpi_ParmValue* result) {
  return textQuery(pdb, result, nox_STRING);
}
