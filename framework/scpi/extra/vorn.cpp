#include "framework/scpi/extra/vorn.h"

#include <cstring>

#include "framework/istate/valuetypes.h"

namespace {
template <class Plain>
Plain* plain(Scpi_ParmValue* out) {
  return reinterpret_cast<Plain*>(out);
}
template <class Plain>
const Plain* plain(const void* value) {
  return static_cast<const Plain*>(value);
}

// Runs a typed decimal builder and hands its record to `copy` on success.
template <class Copy>
HapCode viaDecimal(Scpi_DecimalBuilder typed, Scpi_Token* token, Scpi_OpInfo* opInfo,
                   const Scpi_UnitEntry* units, Copy copy) {
  Scpi_ParmValue v{};
  HapCode r = typed(token, opInfo, &v, units);
  if (r == hap_OK) copy(v);
  return r;
}

template <class Copy>
HapCode viaChar(Scpi_CharBuilder typed, Scpi_Token* token, Scpi_OpInfo* opInfo, Scpi_Arena* arena,
                const Scpi_CharTable* table, Copy copy) {
  Scpi_ParmValue v{};
  HapCode r = typed(token, opInfo, &v, arena, table);
  if (r == hap_OK) copy(v);
  return r;
}
}  // namespace

// ---- builders ----
HapCode scpi_buildVornBlock(Scpi_Token* token, Scpi_OpInfo* opInfo, Scpi_ParmValue* out,
                            uint8_t flag, Drvr_Handle* input, Scpi_Arena* arena, uint32_t reserved) {
  Scpi_ParmValue v{};
  HapCode r = scpi_buildNoxBlock(token, opInfo, &v, flag, input, arena, reserved);
  if (r == hap_OK) *plain<Scpi_VornBlock>(out) = Scpi_VornBlock{v.lead.blockLength, v.data.bytes};
  return r;
}

SCPI_CHAR_BUILDER(scpi_buildVornBoolChar) {
  return viaChar(scpi_buildNoxBoolChar, token, opInfo, arena, table, [&](const Scpi_ParmValue& v) {
    plain<Scpi_VornBool>(out)->value = v.lead.boolValue;
  });
}

SCPI_DECIMAL_BUILDER(scpi_buildVornBoolNrf) {
  return viaDecimal(scpi_buildNoxBoolNrf, token, opInfo, units, [&](const Scpi_ParmValue& v) {
    plain<Scpi_VornBool>(out)->value = v.lead.boolValue;
  });
}

SCPI_CHAR_BUILDER(scpi_buildVornChar) {
  (void)opInfo, (void)arena, (void)table;
  char* buffer = reinterpret_cast<char*>(out);
  uint16_t n = token->mnem.length > SCPI_MNEMONIC_MAX ? SCPI_MNEMONIC_MAX : token->mnem.length;
  std::memcpy(buffer, token->mnem.text, n);
  buffer[n] = '\0';
  return hap_OK;
}

SCPI_CHAR_BUILDER(scpi_buildVornEnum) {
  return viaChar(scpi_buildNoxEnum, token, opInfo, arena, table, [&](const Scpi_ParmValue& v) {
    plain<Scpi_VornEnum>(out)->value = static_cast<int16_t>(v.lead.enumValue & 0xFFFF);
  });
}

HapCode scpi_buildVornExpr(Scpi_OpInfo* opInfo, Scpi_ParmValue* out, uint8_t flag,
                           Drvr_Handle* input, Scpi_Arena* arena) {
  Scpi_ParmValue v{};
  HapCode r = scpi_buildNoxExpr(opInfo, &v, flag, input, arena);
  if (r == hap_OK)
    *plain<Scpi_VornExpr>(out) = Scpi_VornExpr{static_cast<uint16_t>(v.lead.length), v.data.text};
  return r;
}

HapCode scpi_buildVornString(Scpi_Token* token, Scpi_OpInfo* opInfo, Scpi_ParmValue* out) {
  Scpi_ParmValue v{};
  HapCode r = scpi_buildNoxString(token, opInfo, &v);
  if (r == hap_OK) plain<Scpi_VornString>(out)->text = v.data.text;
  return r;
}

SCPI_DECIMAL_BUILDER(scpi_buildVornFloat32) {
  // The typed builder already stores subnormal magnitudes as zero.
  return viaDecimal(scpi_buildNoxFloat32, token, opInfo, units, [&](const Scpi_ParmValue& v) {
    *plain<Scpi_VornFloat32>(out) = Scpi_VornFloat32{v.data.number.word.f32, v.data.number.unit};
  });
}

SCPI_DECIMAL_BUILDER(scpi_buildVornFloat64) {
  return viaDecimal(scpi_buildNoxFloat64, token, opInfo, units, [&](const Scpi_ParmValue& v) {
    *plain<Scpi_VornFloat64>(out) = Scpi_VornFloat64{v.data.number.wide.f64, v.data.number.unit};
  });
}

SCPI_DECIMAL_BUILDER(scpi_buildVornInt16) {
  return viaDecimal(scpi_buildNoxInt16, token, opInfo, units, [&](const Scpi_ParmValue& v) {
    *plain<Scpi_VornInt16>(out) = Scpi_VornInt16{v.data.number.narrow.i16, v.data.number.unit};
  });
}

SCPI_DECIMAL_BUILDER(scpi_buildVornUInt16) {
  return viaDecimal(scpi_buildNoxUInt16, token, opInfo, units, [&](const Scpi_ParmValue& v) {
    *plain<Scpi_VornUInt16>(out) = Scpi_VornUInt16{v.data.number.narrow.u16, v.data.number.unit};
  });
}

SCPI_DECIMAL_BUILDER(scpi_buildVornInt32) {
  return viaDecimal(scpi_buildNoxInt32, token, opInfo, units, [&](const Scpi_ParmValue& v) {
    *plain<Scpi_VornInt32>(out) = Scpi_VornInt32{v.data.number.word.i32, v.data.number.unit};
  });
}

SCPI_DECIMAL_BUILDER(scpi_buildVornUInt32) {
  return viaDecimal(scpi_buildNoxUInt32, token, opInfo, units, [&](const Scpi_ParmValue& v) {
    *plain<Scpi_VornUInt32>(out) = Scpi_VornUInt32{v.data.number.word.u32, v.data.number.unit};
  });
}

SCPI_NOND_BUILDER(scpi_buildVornNonD) {
  (void)opInfo;
  uint32_t value = 0;
  HapCode r = convertNonD(token, nox_U32, &value);
  if (r == hap_OK) *plain<Scpi_VornNonD>(out) = Scpi_VornNonD{value, token->nond.radix};
  return r;
}

// ---- formatters: each fills the typed record its twin reads ----
namespace {
Scpi_ParmValue blockRecord(const Scpi_VornBlock* b) {
  Scpi_ParmValue v{};
  v.kind = se_dtBlock;
  v.lead.blockLength = b->length;
  v.data.bytes = b->data;
  return v;
}

Scpi_ParmValue textRecord(const Scpi_VornString* s) {
  Scpi_ParmValue v{};
  v.kind = se_dtString;
  v.data.text = s->text;
  return v;
}

Scpi_ParmValue numberRecord(uint8_t type, uint16_t unit) {
  Scpi_ParmValue v{};
  v.kind = se_dtNumber;
  v.lead.valueType = type;
  v.data.number.unit = unit;
  return v;
}
}  // namespace

SCPI_FORMATTER(scpi_formVornArbAscii) {
  const auto* a = plain<Scpi_VornArbAscii>(value);
  if (a->length < 0) return hap_formatterError;
  Scpi_ParmValue v{};
  v.kind = se_dtBlock;
  v.lead.blockLength = static_cast<uint32_t>(a->length);
  v.data.bytes = a->data;
  return scpi_formNoxArbAscii(out, &v, arg, opInfo, units);
}

SCPI_FORMATTER(scpi_formVornBoolean) {
  Scpi_ParmValue v{};
  v.kind = se_dtBoolean;
  v.lead.boolValue = plain<Scpi_VornBool>(value)->value != 0 ? 1 : 0;
  return scpi_formNoxBoolean(out, &v, arg, opInfo, units);
}

SCPI_FORMATTER(scpi_formVornEnum) {
  Scpi_ParmValue v{};
  v.kind = se_dtEnum;
  v.lead.enumValue = plain<Scpi_VornEnum>(value)->value;  // sign-extended: -1 stays -1
  return scpi_formNoxEnum(out, &v, arg, opInfo, units);
}

SCPI_FORMATTER(scpi_formVornDefBlock) {
  Scpi_ParmValue v = blockRecord(plain<Scpi_VornBlock>(value));
  return scpi_formNoxDefBlock(out, &v, arg, opInfo, units);
}

SCPI_FORMATTER(scpi_formUnbuffVornDefBlock) {
  Scpi_ParmValue v = blockRecord(plain<Scpi_VornBlock>(value));
  return scpi_formUnbuffNoxDefBlock(out, &v, arg, opInfo, units);
}

SCPI_FORMATTER(scpi_formVornIndefBlock) {
  Scpi_ParmValue v = blockRecord(plain<Scpi_VornBlock>(value));
  return scpi_formNoxIndefBlock(out, &v, arg, opInfo, units);
}

SCPI_FORMATTER(scpi_formVornInt16) {
  const auto* p = plain<Scpi_VornInt16>(value);
  Scpi_ParmValue v = numberRecord(nox_I16, p->unit);
  v.data.number.narrow.i16 = p->value;
  return scpi_formNoxInt16(out, &v, arg, opInfo, units);
}

SCPI_FORMATTER(scpi_formVornUInt16) {
  const auto* p = plain<Scpi_VornUInt16>(value);
  Scpi_ParmValue v = numberRecord(nox_U16, p->unit);
  v.data.number.narrow.u16 = p->value;
  return scpi_formNoxUInt16(out, &v, arg, opInfo, units);
}

SCPI_FORMATTER(scpi_formVornInt32) {
  const auto* p = plain<Scpi_VornInt32>(value);
  Scpi_ParmValue v = numberRecord(nox_I32, p->unit);
  v.data.number.word.i32 = p->value;
  return scpi_formNoxInt32(out, &v, arg, opInfo, units);
}

SCPI_FORMATTER(scpi_formVornUInt32) {
  const auto* p = plain<Scpi_VornUInt32>(value);
  Scpi_ParmValue v = numberRecord(nox_U32, p->unit);
  v.data.number.word.u32 = p->value;
  return scpi_formNoxUInt32(out, &v, arg, opInfo, units);
}

SCPI_FORMATTER(scpi_formVornStringQuoted) {
  Scpi_ParmValue v = textRecord(plain<Scpi_VornString>(value));
  return scpi_formNoxStringQuoted(out, &v, arg, opInfo, units);
}

SCPI_FORMATTER(scpi_formVornStringUnquoted) {
  Scpi_ParmValue v = textRecord(plain<Scpi_VornString>(value));
  return scpi_formNoxStringUnquoted(out, &v, arg, opInfo, units);
}
