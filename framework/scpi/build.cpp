/*
 * Turns parsed program-data tokens into typed parameter values. Decimal tokens go through decimal,
 * which resolves the suffix and then converts either through the units manager or directly;
 * non-decimal ones go through nonD, and most character words through a table lookup. Strings point
 * at the token's text, while character copies, expressions and blocks take arena space, and the
 * last two read their body from the input themselves. Nothing is kept between calls, but several
 * builders change the token they are given.
 */
#include "framework/scpi/build.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "framework/numeric/decimal.h"
#include "framework/scpi/format.h"
#include "framework/units/scum.h"

namespace {
// Gives back the arena space behind the value's extra digits. The release drops whatever was
// allocated from that address on, and the conversion may still read the digits, so it has to come
// last. With the pointer cleared, a second call does nothing.
void releaseSurplus(Scpi_Token* t, Scpi_OpInfo* opInfo) {
  if (t->dec.value.extra != nullptr && opInfo != nullptr && opInfo->arena != nullptr)
    scpi_memRelease(const_cast<uint8_t*>(t->dec.value.extra), opInfo->arena);
  t->dec.value.extra = nullptr;
  t->dec.value.extraCount = 0;
}

void setNumber(Scpi_ParmValue* out, uint8_t type, int16_t unit) {
  out->kind = se_dtNumber;
  out->lead.valueType = type;
  out->data.number.unit = static_cast<uint16_t>(unit);
}

// Address of the value slot of `type` in a number record.
void* slotOf(Scpi_ParmValue* out, uint8_t type) {
  // The slot has to match the width that the converter writes for the same type, because the
  // result goes straight into it.
  switch (type) {
    case nox_I8: case nox_U8: case nox_I16: case nox_U16: return &out->data.number.narrow;
    case nox_I32: case nox_U32: case nox_F32: return &out->data.number.word;
    default: return &out->data.number.wide;
  }
}

// The SCPI markers among converted floats.
HapCode mapSpecials(double* v) {
  switch (nox_fpclassify(*v)) {
    case nox_fpPosInf:
      // This class also takes in finite values: 9.9E37 becomes a true infinity, while a result
      // that is already infinite or lies above 9.9001E37 is refused.
      if (std::isinf(*v) || *v > 9.9001E37) return hap_argOutOfRange;
      *v = std::numeric_limits<double>::infinity();
      return hap_OK;
    case nox_fpNegInf:
      if (std::isinf(*v) || *v < -9.9001E37) return hap_argOutOfRange;
      *v = -std::numeric_limits<double>::infinity();
      return hap_OK;
    case nox_fpSignallingNaN:
    case nox_fpQuietNaN:
      *v = std::numeric_limits<double>::quiet_NaN();
      return hap_OK;
    default:
      return hap_OK;
  }
}

void storeFloat(Scpi_ParmValue* out, uint8_t type, double v) {
  if (type == nox_F32) {
    // Magnitudes below the smallest normal float become zero, so 1E-40 is stored as 0 and not as a
    // subnormal.
    if (!std::isnan(v) && std::fabs(v) < 1.17549435E-38) v = 0.0;
    out->data.number.word.f32 = static_cast<float>(v);
  } else {
    out->data.number.wide.f64 = v;
  }
}

// Converts into the base unit, which is the table's first entry. The caller has already checked
// that this entry and its unit exist.
HapCode viaUnits(Scpi_Token* t, Scpi_OpInfo* opInfo, Scpi_ParmValue* out,
                 const Scpi_UnitEntry* units, uint8_t type) {
  // The suffix multiplier is folded into the exponent, since convert gets only the BCD value:
  // exponent -2 with multiplier -3 becomes -5. The 32-bit sum can be checked before it is
  // narrowed, and clearing multExponent keeps the multiplier from counting twice.
  int32_t e = t->dec.value.bcd.exponent + t->dec.multExponent;
  if (e < -32768 || e > 32767) return hap_argOutOfRange;
  t->dec.value.bcd.exponent = static_cast<int16_t>(e);
  t->dec.multExponent = 0;
  if (opInfo == nullptr || opInfo->scum == nullptr) return hap_systemError;
  const Scum_Sud* base = *units[0].unit;
  const Scum_Sud* src = base;
  // unitIndex counts from 1. With 0, or with an entry that has no unit, the number is taken to be
  // in the base unit already.
  if (t->dec.unitIndex > 0 && units[t->dec.unitIndex - 1].unit != nullptr)
    src = *units[t->dec.unitIndex - 1].unit;
  Scum_Handle* s = opInfo->scum;
  if (type == nox_I64 || type == nox_U64) {
    Nox_Int64 v{};
    HapCode r = s->convert(s, &v, &t->dec.value.bcd, type, base, nox_BCD, src);
    out->data.number.wide.u64 = nox_int64ToU64(v);
    return r;
  }
  if (type == nox_F32 || type == nox_F64) {
    // Both float types are converted as double first, so that mapSpecials can test the markers
    // before storeFloat narrows the value.
    double d = 0;
    HapCode r = s->convert(s, &d, &t->dec.value.bcd, nox_F64, base, nox_BCD, src);
    if (r != hap_OK) return r;
    r = mapSpecials(&d);
    if (r == hap_OK) storeFloat(out, type, d);
    return r;
  }
  return s->convert(s, slotOf(out, type), &t->dec.value.bcd, type, base, nox_BCD, src);
}

HapCode direct(Scpi_Token* t, Scpi_ParmValue* out, uint8_t type) {
  int16_t shift = t->dec.multExponent;
  auto& n = out->data.number;
  switch (type) {
    case nox_I8: {
      int16_t v = 0;
      // The value goes through 16 bits and is then held to the 8-bit range: 200 converts but is
      // refused here, while -128 passes.
      if (scpi_cvtAcdInt16(t, &v, shift) != hap_OK || v < -128 || v > 127) return hap_argOutOfRange;
      n.narrow.i8 = static_cast<int8_t>(v);
      return hap_OK;
    }
    case nox_U8: {
      uint16_t v = 0;
      if (scpi_cvtAcdUInt16(t, &v, shift) != hap_OK || v > 255) return hap_argOutOfRange;
      n.narrow.u8 = static_cast<uint8_t>(v);
      return hap_OK;
    }
    case nox_I16: return scpi_cvtAcdInt16(t, &n.narrow.i16, shift);
    case nox_U16: return scpi_cvtAcdUInt16(t, &n.narrow.u16, shift);
    case nox_I32: return scpi_cvtAcdInt32(t, &n.word.i32, shift);
    case nox_U32: return scpi_cvtAcdUInt32(t, &n.word.u32, shift);
    case nox_I64:
    case nox_U64: {
      // A copy takes the shifted exponent, so the token keeps its own. The 64-bit converters get
      // the whole extended value, whereas the float case below uses the BCD part alone.
      Nox_ExtBcd x = t->dec.value;
      int32_t e = x.bcd.exponent + shift;
      if (e < -32768 || e > 32767) return hap_argOutOfRange;
      x.bcd.exponent = static_cast<int16_t>(e);
      Nox_Int64 v{};
      int16_t r = type == nox_I64 ? ebcdtoint64(&v, &x) : ebcdtouint64(&v, &x);
      n.wide.u64 = nox_int64ToU64(v);
      return r;
    }
    default: {
      Nox_Bcd b = t->dec.value.bcd;
      double d = 0;
      if (cvt_BCD2Float64(&b, &d, shift) != 0) return hap_argOutOfRange;
      HapCode r = mapSpecials(&d);
      if (r == hap_OK) storeFloat(out, type, d);
      return r;
    }
  }
}

HapCode decimal(Scpi_Token* t, Scpi_OpInfo* opInfo, Scpi_ParmValue* out,
                const Scpi_UnitEntry* units, uint8_t type) {
  HapCode r = scpi_resolveSuffix(t, units);
  if (r == hap_OK) {
    // The suffix index is stored with the value even when the number itself has been converted to
    // the base unit.
    int16_t unit = t->dec.unitIndex;
    bool base = units != nullptr && units[0].name != nullptr && units[0].unit != nullptr &&
                *units[0].unit != nullptr;
    r = base ? viaUnits(t, opInfo, out, units, type) : direct(t, out, type);
    if (r == hap_OK) setNumber(out, type, unit);
  }
  // Runs on failure too, so a refused number does not keep its extra digits in the arena.
  releaseSurplus(t, opInfo);
  return r;
}

// True for a magnitude of 0.5 and more.
bool truth(const Scpi_Token* t) {
  const Nox_Bcd& b = t->dec.value.bcd;
  if (b.digits[0] == 0) return false;
  // k places the decimal point relative to the first digit, so the magnitude is 0.d1d2... times
  // ten to the k. 0.5 has k = 0 and first digit 5 and is true; 0.49 fails on its 4, and 0.05 has k
  // = -1. The sign is not looked at, so -1 is true as well.
  int k = b.exponent + kBcdDigits;
  if (k >= 1) return true;
  if (k == 0) return b.digits[0] >= 5;
  return false;
}
}  // namespace

// The parameter names used in the body come from SCPI_DECIMAL_BUILDER in build.h, so the two have
// to be changed together.
#define DECIMAL(name, type) \
  SCPI_DECIMAL_BUILDER(name) { return decimal(token, opInfo, out, units, type); }
DECIMAL(scpi_buildNoxInt8, nox_I8)
DECIMAL(scpi_buildNoxUInt8, nox_U8)
DECIMAL(scpi_buildNoxInt16, nox_I16)
DECIMAL(scpi_buildNoxUInt16, nox_U16)
DECIMAL(scpi_buildNoxInt32, nox_I32)
DECIMAL(scpi_buildNoxUInt32, nox_U32)
DECIMAL(scpi_buildNoxInt64, nox_I64)
DECIMAL(scpi_buildNoxUInt64, nox_U64)
DECIMAL(scpi_buildNoxFloat32, nox_F32)
DECIMAL(scpi_buildNoxFloat64, nox_F64)

SCPI_DECIMAL_BUILDER(scpi_buildNoxBoolNrf) {
  (void)units;
  // A suffix refuses the value before its size is looked at, but the function still runs on to
  // release the extra digits.
  HapCode r = token->dec.suffixLength > 0 ? hap_suffixNotAllowed : hap_OK;
  if (r == hap_OK) {
    out->kind = se_dtBoolean;
    out->lead.boolValue = truth(token) ? 1 : 0;
  }
  releaseSurplus(token, opInfo);
  return r;
}

SCPI_DECIMAL_BUILDER(scpi_buildNoxAutoNrf) {
  (void)units;
  HapCode r = token->dec.suffixLength > 0 ? hap_suffixNotAllowed : hap_OK;
  if (r == hap_OK) {
    out->kind = se_dtEnum;
    out->lead.enumValue = truth(token) ? 1 : 0;
  }
  releaseSurplus(token, opInfo);
  return r;
}

namespace {
// Expects a valid digit with letters in upper case, as nothing is checked here: 'F' gives 15.
int nonDDigit(char c) { return (c >= '0' && c <= '9') ? c - '0' : c - 'A' + 10; }
}  // namespace

// Builds the value by shifting, for radixes that are powers of two. Zero bits per digit is refused
// because the mask below would then need a shift by 32, which is undefined. An empty digit string
// gives 0.
HapCode convertNonD(Scpi_Token* t, uint8_t type, uint32_t* out) {
  uint32_t bits = t->nond.bitsPerDigit;
  if (bits == 0 || bits > 4 || t->nond.digits == nullptr) return hap_systemError;
  // The mask covers the topmost digit, 0xF0000000 for hexadecimal. If a bit is set there, the next
  // shift would push it out, so 123456789 is refused at its ninth digit, while leading zeros do
  // not count against the limit.
  t->nond.mask32 = static_cast<uint32_t>(t->nond.radix - 1) << (32 - bits);
  uint32_t acc = 0;
  for (const char* p = t->nond.digits; *p != '\0'; ++p) {
    if (acc & t->nond.mask32) return hap_argOutOfRange;
    acc = (acc << bits) + static_cast<uint32_t>(nonDDigit(*p));
  }
  // The limit is on the pattern's width and not on the signed range: #HFF is accepted for a signed
  // 8-bit value, and nonD stores it as -1.
  if ((type == nox_I8 || type == nox_U8) && acc > 0xFFu) return hap_argOutOfRange;
  if ((type == nox_I16 || type == nox_U16) && acc > 0xFFFFu) return hap_argOutOfRange;
  *out = acc;
  return hap_OK;
}

// The same accumulation in 64 bits: sixteen hexadecimal digits fit, and a seventeenth is refused
// when the first one is not zero.
HapCode convertNonDUInt64(Scpi_Token* t, uint8_t type, uint64_t* out) {
  uint32_t bits = t->nond.bitsPerDigit;
  if (bits == 0 || bits > 4 || t->nond.digits == nullptr) return hap_systemError;
  t->nond.mask64 = static_cast<uint64_t>(t->nond.radix - 1) << (64 - bits);
  uint64_t acc = 0;
  for (const char* p = t->nond.digits; *p != '\0'; ++p) {
    if (acc & t->nond.mask64) return hap_argOutOfRange;
    acc = (acc << bits) + static_cast<uint64_t>(nonDDigit(*p));
  }
  if (type == nox_I64 || type == nox_U64) *out = acc;
  return hap_OK;
}

namespace {
HapCode nonD(Scpi_Token* t, Scpi_ParmValue* out, uint8_t type) {
  auto& n = out->data.number;
  if (type == nox_I64 || type == nox_U64) {
    uint64_t v = 0;
    HapCode r = convertNonDUInt64(t, type, &v);
    if (r != hap_OK) return r;
    n.wide.u64 = v;
  } else {
    // Floats take the 32-bit path as well, so they hold the pattern's unsigned value and cannot be
    // given more than 32 bits: #HFFFFFFFF becomes 4294967295 as a double.
    uint32_t v = 0;
    HapCode r = convertNonD(t, type, &v);
    if (r != hap_OK) return r;
    switch (type) {
      case nox_I8: n.narrow.i8 = static_cast<int8_t>(v & 0xFF); break;
      case nox_U8: n.narrow.u8 = static_cast<uint8_t>(v); break;
      case nox_I16: n.narrow.i16 = static_cast<int16_t>(v & 0xFFFF); break;
      case nox_U16: n.narrow.u16 = static_cast<uint16_t>(v); break;
      case nox_I32: n.word.i32 = static_cast<int32_t>(v); break;
      case nox_U32: n.word.u32 = v; break;
      case nox_F32: n.word.f32 = static_cast<float>(v); break;
      default: n.wide.f64 = static_cast<double>(v); break;
    }
  }
  // Kind and type are set only after the conversion has worked, with unit 0 because these numbers
  // carry no suffix.
  setNumber(out, type, 0);
  return hap_OK;
}
}  // namespace

#define NOND(name, type) \
  SCPI_NOND_BUILDER(name) { (void)opInfo; return nonD(token, out, type); }
NOND(scpi_buildNoxNonD2Int8, nox_I8)
NOND(scpi_buildNoxNonD2UInt8, nox_U8)
NOND(scpi_buildNoxNonD2Int16, nox_I16)
NOND(scpi_buildNoxNonD2UInt16, nox_U16)
NOND(scpi_buildNoxNonD2Int32, nox_I32)
NOND(scpi_buildNoxNonD2UInt32, nox_U32)
NOND(scpi_buildNoxNonD2Int64, nox_I64)
NOND(scpi_buildNoxNonD2UInt64, nox_U64)
NOND(scpi_buildNoxNonD2Float32, nox_F32)
NOND(scpi_buildNoxNonD2Float64, nox_F64)

int scpi_compare(const char* text, int length, const char* mnemonic) {
  return scpi_compareKeyword(text, length, mnemonic);
}

namespace {
// Value of the first table entry matching the mnemonic token.
HapCode findInTable(const Scpi_Token* t, const Scpi_CharTable* table, int16_t* value) {
  if (table == nullptr || table->mnemonics == nullptr || table->values == nullptr)
    return hap_noCharTable;
  // The list ends at a null pointer or an empty string, and values runs parallel to it. The first
  // match wins, so the order decides between duplicates.
  for (int i = 0; table->mnemonics[i] != nullptr && table->mnemonics[i][0] != '\0'; ++i) {
    if (scpi_compare(t->mnem.text, t->mnem.length, table->mnemonics[i]) == 0) {
      *value = table->values[i];
      return hap_OK;
    }
  }
  return hap_enumNotFound;
}

// The SCPI words for the numbers not-a-number, +infinity and -infinity.
bool specialNumberWord(const Scpi_Token* t) {
  // Each entry holds the short form, a NUL and the rest of the long form, so INF and INFINITY both
  // match. NAN has no longer form; its explicit NUL provides the empty rest.
  static const char* const words[] = {"NAN\0", "INF\0INITY", "NINF\0INITY"};
  for (const char* w : words)
    if (scpi_compare(t->mnem.text, t->mnem.length, w) == 0) return true;
  return false;
}

// floatType is the float type to store, or 0 for an integer parameter, which then refuses the
// table's NaN and infinity codes too.
HapCode numericChar(const Scpi_Token* t, Scpi_ParmValue* out, const Scpi_CharTable* table,
                    uint8_t floatType) {
  // An integer cannot hold NaN or an infinity: out of range, as the same value written as a
  // number (9.91E37, 9.9E37) is.
  if (floatType == 0 && specialNumberWord(t)) return hap_argOutOfRange;
  // A number without character words (no MIN, MAX, DEF) takes none: an illegal value.
  if (table == nullptr) return hap_enumNotFound;
  int16_t code = 0;
  HapCode r = findInTable(t, table, &code);
  if (r != hap_OK) return r;
  switch (code) {
    case scpi_ceMin: out->kind = se_dtMin; return hap_OK;
    case scpi_ceMax: out->kind = se_dtMax; return hap_OK;
    case scpi_ceDef: out->kind = se_dtDef; return hap_OK;
    case scpi_ceUp:
    case scpi_ceDown:
      // Only the direction is recorded, +1 for up and -1 for down; the size of the step is not
      // decided here.
      out->kind = se_dtStep;
      out->lead.count = code == scpi_ceUp ? 1 : -1;
      out->data.stepZero = 0;
      return hap_OK;
    case scpi_ceNan:
    case scpi_cePlusInf:
    case scpi_ceMinusInf: {
      if (floatType == 0) return hap_enumNotFound;
      double v = code == scpi_ceNan        ? std::numeric_limits<double>::quiet_NaN()
                 : code == scpi_cePlusInf ? std::numeric_limits<double>::infinity()
                                          : -std::numeric_limits<double>::infinity();
      setNumber(out, floatType, 0);
      if (floatType == nox_F32) out->data.number.word.f32 = static_cast<float>(v);
      else out->data.number.wide.f64 = v;
      return hap_OK;
    }
    default:
      return hap_enumNotFound;
  }
}
}  // namespace

SCPI_CHAR_BUILDER(scpi_buildNoxEnum) {
  (void)opInfo, (void)arena;
  int16_t v = 0;
  HapCode r = findInTable(token, table, &v);
  if (r != hap_OK) return r;
  out->kind = se_dtEnum;
  out->lead.enumValue = v;
  return hap_OK;
}
SCPI_CHAR_BUILDER(scpi_buildNoxIntEnum) {
  (void)opInfo, (void)arena;
  return numericChar(token, out, table, 0);
}
SCPI_CHAR_BUILDER(scpi_buildNoxFloat32Enum) {
  (void)opInfo, (void)arena;
  return numericChar(token, out, table, nox_F32);
}
SCPI_CHAR_BUILDER(scpi_buildNoxFloat64Enum) {
  (void)opInfo, (void)arena;
  return numericChar(token, out, table, nox_F64);
}

SCPI_CHAR_BUILDER(scpi_buildNoxBoolChar) {
  (void)opInfo, (void)arena, (void)table;
  uint16_t n = token->mnem.length > SCPI_MNEMONIC_MAX ? SCPI_MNEMONIC_MAX : token->mnem.length;
  // The token's text is ended in place so that strcmp can be used. The whole word has to match in
  // upper case, and the table plays no part.
  token->mnem.text[n] = '\0';
  if (std::strcmp(token->mnem.text, "ON") == 0) out->lead.boolValue = 1;
  else if (std::strcmp(token->mnem.text, "OFF") == 0) out->lead.boolValue = 0;
  else return hap_enumNotFound;
  out->kind = se_dtBoolean;
  return hap_OK;
}

SCPI_CHAR_BUILDER(scpi_buildNoxChar) {
  (void)opInfo, (void)table;
  // The room is set by the longest mnemonic and not by this one. Once copied, the text no longer
  // depends on the token's buffer.
  char* copy = static_cast<char*>(scpi_memAlloc(SCPI_MNEMONIC_MAX + 2, arena));
  if (copy == nullptr) return hap_tooMuchData;
  uint16_t n = token->mnem.length > SCPI_MNEMONIC_MAX ? SCPI_MNEMONIC_MAX : token->mnem.length;
  std::memcpy(copy, token->mnem.text, n);
  copy[n] = '\0';
  out->kind = se_dtCharData;
  out->lead.length = static_cast<int16_t>(n);
  out->data.text = copy;
  return hap_OK;
}

HapCode scpi_buildNoxString(Scpi_Token* token, Scpi_OpInfo* opInfo, Scpi_ParmValue* out) {
  (void)opInfo;
  // A length that differs from strlen points to a NUL inside the string, which a reader of C text
  // would take for its end. The value refers to the token's text without copying it, so that text
  // has to last as long as the value.
  if (token->str.text == nullptr || std::strlen(token->str.text) != token->str.length)
    return hap_stringInvalid;
  out->kind = se_dtString;
  out->lead.length = static_cast<int16_t>(token->str.length);
  out->data.text = token->str.text;
  return hap_OK;
}

HapCode scpi_buildNoxExpr(Scpi_OpInfo* opInfo, Scpi_ParmValue* out, uint8_t, Drvr_Handle* input,
                          Scpi_Arena* arena) {
  (void)opInfo;
  // The length is unknown before reading, so 256 bytes are taken, 255 for text and one for the
  // NUL, and the surplus is given back. Ten characters bring room down to 245, so length is 10 and
  // 11 bytes are kept, rounded up to 12.
  char* buf = static_cast<char*>(scpi_memAlloc(256, arena));
  if (buf == nullptr) return hap_tooMuchData;
  char* w = buf;
  int32_t room = 255;
  HapCode r = scpi_lexExpression(input, &w, &room);
  if (r != hap_OK) return r;
  *w = '\0';
  int32_t length = 255 - room;
  scpi_memReAlloc(buf, static_cast<uint32_t>(length + 1), arena);
  out->kind = se_dtExpression;
  out->lead.length = static_cast<int16_t>(length);
  out->data.text = buf;
  return hap_OK;
}

// Reads the data, then takes one more character to judge how the block ended. That character is
// put back for the next reader, except on an abort, which returns before that.
HapCode scpi_lexBlock(Drvr_Handle* in, uint8_t indefinite, uint8_t* buffer, int32_t max,
                      int32_t* count) {
  int32_t n = max > 0 ? in->vectors->getBlock(in, buffer, max) : 0;
  if (n < 0) n = 0;
  *count = n;
  int16_t c = in->getChar(in);
  HapCode abort = scpi_lexAbortHap(c);
  if (abort != hap_OK) return abort;
  in->vectors->ungetChar(in);
  // A full definite block is complete whatever follows it. An indefinite one is complete only if
  // the message ends here; otherwise there is more data than the buffer takes.
  if (n >= max) {
    if (!indefinite || c == LEX_NL_END) return hap_OK;
    return hap_tooMuchData;
  }
  if (c != LEX_NL_END) return hap_badBlock;
  // With a length of 5 and the data abcd plus the final newline, getBlock delivers 4 bytes and the
  // newline arrives as LEX_NL_END, so it is counted as the fifth byte. Two or more missing bytes
  // remain a bad block.
  if (!indefinite && n == max - 1) {
    // The missing last byte is the newline that ended the message with END.
    buffer[n] = '\n';
    *count = max;
  }
  return (indefinite || *count == max) ? hap_OK : hap_badBlock;
}

namespace {
// Reads and drops up to `count` block bytes (all when count is negative: up to the next
// pseudo-character).
void dropBlock(Drvr_Handle* in, int64_t count) {
  uint8_t scratch[256];
  // A negative count never reaches 0, so in that case only a short or failed read ends the loop.
  while (count != 0) {
    int32_t want = (count < 0 || count > 256) ? 256 : static_cast<int32_t>(count);
    int32_t got = in->vectors->getBlock(in, scratch, want);
    if (got <= 0) return;
    if (count > 0) count -= got;
    if (got < want) return;
  }
}
}  // namespace

HapCode scpi_buildNoxBlock(Scpi_Token* token, Scpi_OpInfo* opInfo, Scpi_ParmValue* out, uint8_t,
                           Drvr_Handle* input, Scpi_Arena* arena, uint32_t) {
  (void)opInfo;
  uint8_t* buf = nullptr;
  int32_t count = 0;
  HapCode r;
  if (!token->block.indefinite) {
    uint32_t length = token->block.count;
    // scpi_lexBlock takes a signed 32-bit size, so a longer length is handled as if the arena were
    // full.
    buf = length <= 0x7FFFFFFFu ? static_cast<uint8_t*>(scpi_memAlloc(length, arena)) : nullptr;
    if (buf == nullptr) {
      dropBlock(input, length);
      return hap_tooMuchData;
    }
    r = scpi_lexBlock(input, 0, buf, static_cast<int32_t>(length), &count);
  } else {
    buf = static_cast<uint8_t*>(scpi_memAlloc(511, arena));
    if (buf == nullptr) {
      dropBlock(input, -1);
      return hap_tooMuchData;
    }
    r = scpi_lexBlock(input, 1, buf, 511, &count);
    // Data beyond the buffer are read away up to the end of the block. Otherwise the unused tail
    // goes back to the arena, which works because buf is still the last allocation.
    if (r == hap_tooMuchData) dropBlock(input, -1);
    else scpi_memReAlloc(buf, static_cast<uint32_t>(count), arena);
  }
  if (r != hap_OK) return r;
  out->kind = se_dtBlock;
  out->lead.blockLength = static_cast<uint32_t>(count);
  out->data.bytes = buf;
  return hap_OK;
}
