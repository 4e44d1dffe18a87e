/*
 * Turns query results into SCPI response text and converts decimal tokens to integers.
 * scpi_respFormatter walks the response descriptors, takes the value with the same index from the
 * opInfo and calls the descriptor's formatter, once for a plain value or once for each element
 * that a list handler supplies. Except for the unsigned 64-bit one, the number formatters look up
 * an output unit, convert through the scum handle when there is one, and then share one NR1 and
 * one NR3 writer. No state is kept between calls: input comes through the arguments and text goes
 * straight to the driver.
 */
#include "framework/scpi/format.h"

#include <cstring>

#include "framework/numeric/decimal.h"
#include "framework/units/scum.h"

namespace {
inline void putBlock(Drvr_Handle* out, const char* text, int32_t n) {
  out->vectors->putBlock(out, reinterpret_cast<const uint8_t*>(text), n);
}
inline void putChar(Drvr_Handle* out, char c) {
  // The cast through unsigned char keeps characters from 0x80 up positive where char is signed:
  // 0xE9 goes out as 233, not -23.
  out->vectors->putChar(out, static_cast<int16_t>(static_cast<unsigned char>(c)));
}
inline const Scpi_ParmValue* rec(const void* v) { return static_cast<const Scpi_ParmValue*>(v); }

// Magnitude of the token rounded to an integer with at most maxDigits digits before the point.
HapCode acdMagnitude(const Scpi_Token* t, int16_t extra, int maxDigits, uint64_t* out) {
  const Nox_Bcd& b = t->dec.value.bcd;
  *out = 0;
  // The lexer drops leading zeros, so a non-zero number has a non-zero first digit and this one
  // digit decides whether the value is zero.
  if (b.digits[0] == 0) return hap_OK;
  // The digits form one integer scaled by 10^exponent, so k is the number of digits before the
  // decimal point. 12.5 gives k = 2, since the lexer's zero padding lowers the exponent to match.
  int k = static_cast<int>(b.exponent) + extra + kBcdDigits;
  // Refusing a large k first bounds the loop. The callers ask for at most 10 digits, so acc stays
  // far below 2^64.
  if (k > maxDigits) return hap_argOutOfRange;
  uint64_t acc = 0;
  for (int i = 0; i < k; ++i) acc = acc * 10 + b.digits[i];
  // The first dropped digit alone decides the rounding: 12.5 has digits[2] = 5 and gives 13. With
  // k = 0, 0.5 gives 1; a negative k means a magnitude below 0.1, which stays 0.
  if (k >= 0 && k < kBcdDigits && b.digits[k] >= 5) ++acc;
  *out = acc;
  return hap_OK;
}

// The negative side reaches one further than the positive, as in two's complement: with maxPos
// 32767, -32768 is accepted and 32768 refused. The limit is tested after rounding, so 32767.5 is
// refused and -32768.4 accepted. *out is written only on success.
template <class T>
HapCode acdSigned(const Scpi_Token* t, T* out, int16_t extra, int maxDigits, uint64_t maxPos) {
  uint64_t m = 0;
  if (acdMagnitude(t, extra, maxDigits, &m) != hap_OK) return hap_argOutOfRange;
  bool negative = t->dec.value.bcd.sign != 0;
  if (m > (negative ? maxPos + 1 : maxPos)) return hap_argOutOfRange;
  *out = negative ? static_cast<T>(-static_cast<int64_t>(m)) : static_cast<T>(m);
  return hap_OK;
}

template <class T>
HapCode acdUnsigned(const Scpi_Token* t, T* out, int16_t extra, int maxDigits, uint64_t max) {
  uint64_t m = 0;
  if (acdMagnitude(t, extra, maxDigits, &m) != hap_OK) return hap_argOutOfRange;
  if (m > max) return hap_argOutOfRange;
  // A minus sign is accepted on zero only. -0.2 is refused although its magnitude rounds to 0,
  // because its first digit is not zero.
  if (t->dec.value.bcd.sign != 0 && t->dec.value.bcd.digits[0] != 0) return hap_argOutOfRange;
  *out = static_cast<T>(m);
  return hap_OK;
}
}  // namespace

// The 16-bit limits have 5 digits and the 32-bit ones 10. The digit count refuses longer numbers
// early; the limit catches the rest, such as 99999.
HapCode scpi_cvtAcdInt16(const Scpi_Token* t, int16_t* out, int16_t extra) {
  return acdSigned(t, out, extra, 5, 32767);
}
HapCode scpi_cvtAcdUInt16(const Scpi_Token* t, uint16_t* out, int16_t extra) {
  return acdUnsigned(t, out, extra, 5, 65535);
}
HapCode scpi_cvtAcdInt32(const Scpi_Token* t, int32_t* out, int16_t extra) {
  return acdSigned(t, out, extra, 10, 2147483647u);
}
HapCode scpi_cvtAcdUInt32(const Scpi_Token* t, uint32_t* out, int16_t extra) {
  return acdUnsigned(t, out, extra, 10, 4294967295u);
}

int scpi_check754Specials(Drvr_Handle* out, double value) {
  // The caller must stop on 1, since the response element is then complete.
  switch (nox_fpclassify(value)) {
    case nox_fpPosInf: putBlock(out, "9.9E37", 6); return 1;
    case nox_fpNegInf: putBlock(out, "-9.9E37", 7); return 1;
    case nox_fpSignallingNaN:
    case nox_fpQuietNaN: putBlock(out, "9.91E37", 7); return 1;
    default: return 0;
  }
}

HapCode scpi_formIntToAscii(uint32_t value, char* buffer, int* position) {
  // Ten digits hold the largest uint32_t, 4294967295. They are collected lowest first, and the do
  // loop runs once even for 0, which gives "0".
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  // Checked before the copy, so a failure leaves buffer and *position as they were. With 305 and
  // *position 12 the digits land in 9 to 11 and *position becomes 9.
  if (n > *position) return hap_formatterError;
  for (int i = 0; i < n; ++i) buffer[*position - 1 - i] = digits[i];
  *position -= n;
  return hap_OK;
}

HapCode scpi_getSubopsFromInfo(Scpi_OpInfo* opInfo, const Nox_IntAlignStruct** out) {
  if (opInfo == nullptr || opInfo->operation == nullptr || out == nullptr) return hap_fail;
  *out = opInfo->operation->suffixes;
  return hap_OK;
}

namespace {
// The header unit of a table: the descriptor numbers are held in before conversion.
const Scum_Sud* baseUnit(const Scpi_UnitEntry* units) {
  // An entry's unit is a pointer to a descriptor pointer, hence the second dereference. A missing
  // table or first unit gives null, which convertTo passes on as the source unit.
  return (units && units[0].unit) ? *units[0].unit : nullptr;
}

// Converts src from the table's first unit to outSud. dst and src must point to objects of exactly
// the types that dstType and srcType name, since only void pointers are handed over.
HapCode convertTo(Scpi_OpInfo* opInfo, void* dst, uint8_t dstType, const Scum_Sud* outSud,
                  const void* src, uint8_t srcType, const Scpi_UnitEntry* units) {
  if (opInfo == nullptr || opInfo->scum == nullptr) return hap_systemError;
  Scum_Handle* s = opInfo->scum;
  return s->convert(s, dst, src, dstType, outSud, srcType, baseUnit(units));
}

HapCode writeNR3(Drvr_Handle* out, double v, int maxSig) {
  char text[32];
  if (cvt_Float642String(v, text, 9, 3, -308, maxSig) != 0) return hap_formatterError;
  // Exactly 16 characters are sent below: sign, digit, point, eight decimals, E, exponent sign and
  // three digits. A shorter text is refused rather than read past its end.
  if (std::strlen(text) < 16) return hap_formatterError;
  putBlock(out, text, 16);
  return hap_OK;
}

// v is a by-value copy that the conversion overwrites, while src still points to the caller's
// value in its own type. A float is thus converted from nox_F32, not from its widened double.
HapCode floatNR3(Drvr_Handle* out, double v, const void* src, uint8_t srcType, int maxSig,
                 Scpi_OpInfo* opInfo, const Scpi_UnitEntry* units) {
  // Infinities and NaN are answered before the unit lookup, so they are sent unconverted, even
  // when that lookup would fail.
  if (scpi_check754Specials(out, v)) return hap_OK;
  const Scum_Sud* outSud = nullptr;
  HapCode r = scpi_findOutputSud(units, &outSud);
  if (r != hap_OK) return r;
  if (outSud != nullptr) {
    r = convertTo(opInfo, &v, nox_F64, outSud, src, srcType, units);
    if (r != hap_OK) return r;
  }
  return writeNR3(out, v, maxSig);
}

// Sign and digits of a magnitude below 2^64, in one put block.
void writeNR1(Drvr_Handle* out, bool negative, uint64_t magnitude) {
  // A sign and the 20 digits of 18446744073709551615 fill the area exactly. The text is built from
  // the end backwards.
  char area[21];
  int pos = 21;
  if (magnitude >> 32 == 0) {
    scpi_formIntToAscii(static_cast<uint32_t>(magnitude), area, &pos);
  } else {
    // scpi_formIntToAscii takes 32 bits, so larger values are cut into groups of nine digits,
    // lowest first: 5000000000 gives the group 0 and the rest 5. Dividing a value of 2^32 or more
    // by 10^9 leaves at least 4, so the rest is not 0 and no leading zero appears.
    while (magnitude >> 32 != 0) {
      uint32_t group = static_cast<uint32_t>(magnitude % 1000000000u);
      magnitude /= 1000000000u;
      // The start of the group is kept so that it can be filled up to nine places. Without the
      // fill the inner zeros would be lost and 5000000000 would come out as +50.
      int end = pos;
      scpi_formIntToAscii(group, area, &pos);
      while (pos > end - 9) area[--pos] = '0';
    }
    scpi_formIntToAscii(static_cast<uint32_t>(magnitude), area, &pos);
  }
  area[--pos] = negative ? '-' : '+';
  putBlock(out, area + pos, 21 - pos);
}

// nr1 and nr3 fix only the text form; a selected output unit is still converted under either.
enum class Form { autoForm, nr1, nr3 };

// Signed and unsigned integers up to 32 bits, widened.
HapCode int32Form(Drvr_Handle* out, int64_t value, bool isSigned, Form form, Scpi_OpInfo* opInfo,
                  const Scpi_UnitEntry* units) {
  const Scum_Sud* outSud = nullptr;
  HapCode r = scpi_findOutputSud(units, &outSud);
  if (r != hap_OK) return r;
  uint8_t type = isSigned ? nox_I32 : nox_U32;
  if (form == Form::nr3 || (form == Form::autoForm && outSud != nullptr)) {
    double d = static_cast<double>(value);
    if (outSud != nullptr) {
      // convertTo reads its source through a void pointer, so the widened value is first narrowed
      // to a real 32-bit object that matches the type code. 8-bit and 16-bit values are converted
      // as 32-bit ones too.
      int32_t s = static_cast<int32_t>(value);
      uint32_t u = static_cast<uint32_t>(value);
      r = convertTo(opInfo, &d, nox_F64, outSud, isSigned ? static_cast<void*>(&s) : &u, type, units);
      if (r != hap_OK) return r;
    }
    return writeNR3(out, d, 15);
  }
  // NR1 with an output unit converts integer to integer in the same type, so no double is
  // involved.
  if (outSud != nullptr) {
    if (isSigned) {
      int32_t s = static_cast<int32_t>(value), o = 0;
      r = convertTo(opInfo, &o, type, outSud, &s, type, units);
      value = o;
    } else {
      uint32_t u = static_cast<uint32_t>(value), o = 0;
      r = convertTo(opInfo, &o, type, outSud, &u, type, units);
      value = o;
    }
    if (r != hap_OK) return r;
  }
  // Negating in 64 bits is exact for the whole 32-bit range: -2147483648 becomes 2147483648.
  bool negative = value < 0;
  writeNR1(out, negative, negative ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value));
  return hap_OK;
}

HapCode int64Form(Drvr_Handle* out, int64_t value, Form form, Scpi_OpInfo* opInfo,
                  const Scpi_UnitEntry* units) {
  const Scum_Sud* outSud = nullptr;
  HapCode r = scpi_findOutputSud(units, &outSud);
  if (r != hap_OK) return r;
  Nox_Int64 v = nox_int64FromS64(value);
  if (form == Form::nr3 || (form == Form::autoForm && outSud != nullptr)) {
    // With 53 bits a double cannot hold every 64-bit integer exactly, but the NR3 text carries
    // only nine significant digits. A unit conversion starts from the integer v again, not from
    // this rounded d.
    double d = int64tod(&v);
    if (outSud != nullptr) {
      r = convertTo(opInfo, &d, nox_F64, outSud, &v, nox_I64, units);
      if (r != hap_OK) return r;
    }
    return writeNR3(out, d, 15);
  }
  if (outSud != nullptr) {
    Nox_Int64 o{};
    r = convertTo(opInfo, &o, nox_I64, outSud, &v, nox_I64, units);
    if (r != hap_OK) return r;
    value = nox_int64ToS64(o);
  }
  // Negating INT64_MIN would overflow int64_t, so its text is sent as a constant. The test stands
  // after the conversion because a converted value can be this one too.
  if (value == INT64_MIN) {
    putBlock(out, "-9223372036854775808", 20);
    return hap_OK;
  }
  writeNR1(out, value < 0, value < 0 ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value));
  return hap_OK;
}

HapCode defBlock(Drvr_Handle* out, const void* value, bool unbuffered) {
  const Scpi_ParmValue* v = rec(value);
  uint32_t length = v->lead.blockLength;
  // Nine length digits are the most that the single count digit can announce. The limit also keeps
  // the header to 11 of its 12 characters.
  if (length >= 1000000000u) return hap_formatterError;
  char header[12];
  int pos = 12;
  scpi_formIntToAscii(length, header, &pos);
  int digits = 12 - pos;
  // The header is built backwards because the count is known only once the length has been
  // written. 1500 gives #41500, and an empty block gives #10.
  header[--pos] = static_cast<char>('0' + digits);
  header[--pos] = '#';
  putBlock(out, header + pos, 12 - pos);
  if (length > 0) {
    // unbuffered changes only how the data go out; the header uses putBlock in both cases.
    if (unbuffered) out->vectors->putBlockUnbuff(out, v->data.bytes, static_cast<int32_t>(length));
    else out->vectors->putBlock(out, v->data.bytes, static_cast<int32_t>(length));
  }
  return hap_OK;
}
}  // namespace

HapCode scpi_formNoxFloat64NR3(Drvr_Handle* out, const void* value, const void*, Scpi_OpInfo* opInfo,
                               const Scpi_UnitEntry* units) {
  double v = rec(value)->data.number.wide.f64;
  return floatNR3(out, v, &v, nox_F64, 15, opInfo, units);
}

HapCode scpi_formNoxFloat32NR3(Drvr_Handle* out, const void* value, const void*, Scpi_OpInfo* opInfo,
                               const Scpi_UnitEntry* units) {
  float f = rec(value)->data.number.word.f32;
  return floatNR3(out, static_cast<double>(f), &f, nox_F32, 7, opInfo, units);
}

HapCode scpi_formVornFloat64NR3(Drvr_Handle* out, const void* value, const void* arg,
                                Scpi_OpInfo* opInfo, const Scpi_UnitEntry* units) {
  // The bare value is copied into a temporary number record, so that both kinds of input share one
  // formatter. memcpy puts no alignment demand on value.
  Scpi_ParmValue v{};
  v.kind = se_dtNumber;
  v.lead.valueType = nox_F64;
  std::memcpy(&v.data.number.wide.f64, value, sizeof(double));
  return scpi_formNoxFloat64NR3(out, &v, arg, opInfo, units);
}

HapCode scpi_formVornFloat32NR3(Drvr_Handle* out, const void* value, const void* arg,
                                Scpi_OpInfo* opInfo, const Scpi_UnitEntry* units) {
  Scpi_ParmValue v{};
  v.kind = se_dtNumber;
  v.lead.valueType = nox_F32;
  std::memcpy(&v.data.number.word.f32, value, sizeof(float));
  return scpi_formNoxFloat32NR3(out, &v, arg, opInfo, units);
}

// expr names the record member to read. The cast to int64_t widens it by that member's own
// signedness, so a u8 of 200 stays 200. isSigned has to agree with the member, because int32Form
// picks the conversion type from it.
#define INT_FORMATTER(name, expr, isSigned, form)                                   \
  SCPI_FORMATTER(name) {                                                            \
    (void)arg;                                                                      \
    return int32Form(out, static_cast<int64_t>(rec(value)->data.number.expr), isSigned, \
                     form, opInfo, units);                                          \
  }
INT_FORMATTER(scpi_formNoxInt8, narrow.i8, true, Form::autoForm)
INT_FORMATTER(scpi_formNoxInt16, narrow.i16, true, Form::autoForm)
INT_FORMATTER(scpi_formNoxInt32, word.i32, true, Form::autoForm)
INT_FORMATTER(scpi_formNoxInt8NR1, narrow.i8, true, Form::nr1)
INT_FORMATTER(scpi_formNoxInt16NR1, narrow.i16, true, Form::nr1)
INT_FORMATTER(scpi_formNoxInt32NR1, word.i32, true, Form::nr1)
INT_FORMATTER(scpi_formNoxInt8NR3, narrow.i8, true, Form::nr3)
INT_FORMATTER(scpi_formNoxInt16NR3, narrow.i16, true, Form::nr3)
INT_FORMATTER(scpi_formNoxInt32NR3, word.i32, true, Form::nr3)
INT_FORMATTER(scpi_formNoxUInt8, narrow.u8, false, Form::autoForm)
INT_FORMATTER(scpi_formNoxUInt16, narrow.u16, false, Form::autoForm)
INT_FORMATTER(scpi_formNoxUInt32, word.u32, false, Form::autoForm)
INT_FORMATTER(scpi_formNoxUInt8NR1, narrow.u8, false, Form::nr1)
INT_FORMATTER(scpi_formNoxUInt16NR1, narrow.u16, false, Form::nr1)
INT_FORMATTER(scpi_formNoxUInt32NR1, word.u32, false, Form::nr1)
INT_FORMATTER(scpi_formNoxUInt8NR3, narrow.u8, false, Form::nr3)
INT_FORMATTER(scpi_formNoxUInt16NR3, narrow.u16, false, Form::nr3)
INT_FORMATTER(scpi_formNoxUInt32NR3, word.u32, false, Form::nr3)

SCPI_FORMATTER(scpi_formNoxInt64) {
  (void)arg;
  return int64Form(out, rec(value)->data.number.wide.i64, Form::autoForm, opInfo, units);
}
SCPI_FORMATTER(scpi_formNoxInt64NR1) {
  (void)arg;
  return int64Form(out, rec(value)->data.number.wide.i64, Form::nr1, opInfo, units);
}
SCPI_FORMATTER(scpi_formNoxInt64NR3) {
  (void)arg;
  return int64Form(out, rec(value)->data.number.wide.i64, Form::nr3, opInfo, units);
}
SCPI_FORMATTER(scpi_formNoxUInt64) {
  (void)arg, (void)opInfo, (void)units;
  // The unit table is ignored: the value is sent as stored, over the full unsigned range.
  writeNR1(out, false, rec(value)->data.number.wide.u64);
  return hap_OK;
}

SCPI_FORMATTER(scpi_formNoxBoolean) {
  (void)arg, (void)opInfo, (void)units;
  putChar(out, rec(value)->lead.boolValue ? '1' : '0');
  return hap_OK;
}

SCPI_FORMATTER(scpi_formNoxAuto) {
  (void)arg, (void)opInfo, (void)units;
  int32_t v = rec(value)->lead.enumValue;
  if (v != 0 && v != 1) return hap_formatterError;
  putChar(out, v ? '1' : '0');
  return hap_OK;
}

SCPI_FORMATTER(scpi_formNoxEnum) {
  (void)opInfo, (void)units;
  // arg must point to a table whose two arrays run in parallel. The list ends at a null mnemonic
  // or at one that starts with NUL, and of duplicate values the first entry wins.
  const auto* table = static_cast<const Scpi_CharTable*>(arg);
  if (table == nullptr || table->mnemonics == nullptr || table->values == nullptr)
    return hap_noCharTable;
  int32_t v = rec(value)->lead.enumValue;
  for (int i = 0; table->mnemonics[i] != nullptr && table->mnemonics[i][0] != '\0'; ++i) {
    if (table->values[i] == v) {
      putBlock(out, table->mnemonics[i], static_cast<int32_t>(std::strlen(table->mnemonics[i])));
      return hap_OK;
    }
  }
  return hap_formatterError;
}

SCPI_FORMATTER(scpi_formNoxChar) {
  (void)arg, (void)opInfo, (void)units;
  const Scpi_ParmValue* v = rec(value);
  // A null text or a zero length writes nothing and still gives hap_OK, so the element is then
  // empty in the response.
  if (v->lead.length > 0 && v->data.text != nullptr) {
    // A query result carries its capacity in the length: the text ends at its NUL.
    size_t n = strnlen(v->data.text, static_cast<size_t>(v->lead.length));
    if (n > 0) putBlock(out, v->data.text, static_cast<int32_t>(n));
  }
  return hap_OK;
}

SCPI_FORMATTER(scpi_formNoxStringUnquoted) {
  (void)arg, (void)opInfo, (void)units;
  const char* text = rec(value)->data.text;
  if (text != nullptr && *text != '\0') putBlock(out, text, static_cast<int32_t>(std::strlen(text)));
  return hap_OK;
}

SCPI_FORMATTER(scpi_formNoxStringQuoted) {
  (void)arg, (void)opInfo, (void)units;
  const char* text = rec(value)->data.text;
  putChar(out, '"');
  // Sent one character at a time so that quotes can be doubled: a"b goes out as "a""b". A null
  // text gives an empty pair of quotes.
  for (const char* p = text ? text : ""; *p != '\0'; ++p) {
    putChar(out, *p);
    if (*p == '"') putChar(out, '"');
  }
  putChar(out, '"');
  return hap_OK;
}

SCPI_FORMATTER(scpi_formNoxArbAscii) {
  (void)arg, (void)opInfo, (void)units;
  const Scpi_ParmValue* v = rec(value);
  if (v->lead.blockLength > 0 && v->data.bytes != nullptr)
    out->vectors->putBlock(out, v->data.bytes, static_cast<int32_t>(v->lead.blockLength));
  // This is not a failure, but scpi_respFormatter returns on everything except hap_OK, so
  // descriptors after this one are not reached.
  return hap_impliedRMT;
}

SCPI_FORMATTER(scpi_formNoxDefBlock) {
  (void)arg, (void)opInfo, (void)units;
  return defBlock(out, value, false);
}

SCPI_FORMATTER(scpi_formUnbuffNoxDefBlock) {
  (void)arg, (void)opInfo, (void)units;
  return defBlock(out, value, true);
}

SCPI_FORMATTER(scpi_formNoxIndefBlock) {
  (void)arg, (void)opInfo, (void)units;
  const Scpi_ParmValue* v = rec(value);
  // No length is announced, so the receiver can find the end of the data only by the end of the
  // message.
  putBlock(out, "#0", 2);
  if (v->lead.blockLength > 0 && v->data.bytes != nullptr)
    out->vectors->putBlock(out, v->data.bytes, static_cast<int32_t>(v->lead.blockLength));
  return hap_impliedRMT;
}

HapCode scpi_respFormatter(Drvr_Handle* out, const Scpi_RespDesc* first, Scpi_OpInfo* opInfo,
                           void* const* handleTable) {
  if (first == nullptr) return hap_OK;
  for (int i = 0; first[i].formatter != nullptr; ++i) {
    const Scpi_RespDesc* d = &first[i];
    if (i > 0) putChar(out, ',');
    // Results are matched to descriptors by index, so both must be in the same order. The comma
    // before a missing value is already out when the response ends here.
    const void* value = (opInfo && opInfo->results) ? opInfo->results[i] : nullptr;
    if (value == nullptr) return hap_systemError;
    if (!d->list) {
      HapCode r = d->formatter(out, value, d->argument, opInfo, d->units);
      if (r != hap_OK) return r;
      continue;
    }
    // listHandler is an index into handleTable. A negative index, a missing table or an empty slot
    // leaves h null and ends the response.
    auto* h = (handleTable && d->listHandler >= 0)
                  ? static_cast<Scpi_ListHandler*>(handleTable[d->listHandler])
                  : nullptr;
    if (h == nullptr) return hap_systemError;
    uint8_t last = 0;
    // A handler sees beginOutput, then nextElement for each element, then endOutput. A failure in
    // the loop leads to abortOutput instead of endOutput, while a failing beginOutput or endOutput
    // is returned without an abort.
    HapCode r = h->beginOutput(h, opInfo, d, value, &last);
    if (r != hap_OK) return r;
    // last set at this point means that there is no element at all, which is answered with an
    // error.
    if (last) {
      h->abortOutput(h, opInfo, value, hap_systemError);
      return hap_systemError;
    }
    for (;;) {
      // A fresh zeroed buffer in each pass keeps one element's bytes out of the next. It is
      // aligned to 8 because the formatter reads it as a value record.
      alignas(8) unsigned char element[SCPI_LIST_ITEM_SIZE] = {};
      r = h->nextElement(h, opInfo, d, value, element, &last);
      // last belongs to the element just delivered, so that element is formatted before last is
      // tested. Three elements give two commas.
      if (r == hap_OK) r = d->formatter(out, element, d->argument, opInfo, d->units);
      if (r != hap_OK) {
        h->abortOutput(h, opInfo, value, r);
        return r;
      }
      if (last) break;
      putChar(out, ',');
    }
    r = h->endOutput(h, opInfo, d, value);
    if (r != hap_OK) return r;
  }
  return hap_OK;
}
