/*
 * Checks the two directions of value conversion: program data into Scpi_ParmValue through the
 * converters and builders, and Scpi_ParmValue into response text through the formatters. Lexed
 * runs the real lexer over a text to get a token, Built passes such a token on to a decimal
 * builder, and Out runs a formatter against a fake driver and returns the bytes written. Most
 * tests walk a table of inputs and expected codes. The converter and builder tables look at the
 * resulting value only in rows that expect hap_OK, so they fix nothing about the output after an
 * error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "framework/scpi/build.h"
#include "framework/scpi/format.h"
#include "framework/scpi/tests/fake_drvr.h"

namespace {
// Holds a token together with the arena its surplus digits live in. `arena` points into this
// object's own `block`, so the object must stay where it was built and outlive any use of the
// token.
struct Lexed {
  alignas(8) unsigned char block[2048];
  Scpi_Arena* arena = nullptr;
  Scpi_Token tok{};
  int16_t kind = 0;
  explicit Lexed(const std::string& text) {
    scpi_memInit(block, sizeof block, &arena);
    // The added semicolon ends the token. Without it a number or word would run into the end of
    // the script, and the lexer would answer hap_EOF instead of a token. The driver may go out of
    // scope afterwards because the token has been read in full.
    FakeDrvr d(text + ";");
    kind = scpi_lex(d.handle(), &tok, arena);
  }
};

TEST(Convert, DecimalTokenToIntegers) {
  // Rounding is to the nearest integer with halves away from zero, and the range check applies to
  // the rounded value: 32767.4 gives 32767, while 32767.5 becomes 32768 and fits only the unsigned
  // type. The unsigned conversion also refuses a negative number that would round to zero: -0.3 is
  // out of range there although the signed result is 0, but -0 is accepted.
  const struct { const char* in; HapCode i16; int32_t v16; HapCode u16; int32_t vu16; } rows[] = {
      {"32767.4", hap_OK, 32767, hap_OK, 32767},
      {"32767.5", hap_argOutOfRange, 0, hap_OK, 32768},
      {"-32768.4", hap_OK, -32768, hap_argOutOfRange, 0},
      {"-32768.5", hap_argOutOfRange, 0, hap_argOutOfRange, 0},
      {"0.5", hap_OK, 1, hap_OK, 1},
      {"-0.5", hap_OK, -1, hap_argOutOfRange, 0},
      {"0.49", hap_OK, 0, hap_OK, 0},
      {"65535.4", hap_argOutOfRange, 0, hap_OK, 65535},
      {"65535.5", hap_argOutOfRange, 0, hap_argOutOfRange, 0},
      {"-0.3", hap_OK, 0, hap_argOutOfRange, 0},
      {"-0", hap_OK, 0, hap_OK, 0},
      {"1E5", hap_argOutOfRange, 0, hap_argOutOfRange, 0},
      {"0.000001", hap_OK, 0, hap_OK, 0},
  };
  for (const auto& r : rows) {
    Lexed l(r.in);
    ASSERT_EQ(l.kind, scpi_tkDecimal) << r.in;
    int16_t s = 0;
    uint16_t u = 0;
    EXPECT_EQ(scpi_cvtAcdInt16(&l.tok, &s, 0), r.i16) << r.in;
    if (r.i16 == hap_OK) {
      EXPECT_EQ(s, r.v16) << r.in;
    }
    EXPECT_EQ(scpi_cvtAcdUInt16(&l.tok, &u, 0), r.u16) << r.in;
    if (r.u16 == hap_OK) {
      EXPECT_EQ(u, r.vu16) << r.in;
    }
  }
  // `shift` is a power of ten added to the number's own, as a suffix multiplier would be: 2.5 with
  // shift 3 is 2500, and 1 with shift 10 is 10000000000, too large for 32 bits. The expected value
  // is 64 bits wide so that one column can hold both -2147483648 and 4294967295.
  const struct { const char* in; int16_t shift; HapCode hap; int64_t v; bool isSigned; } wide[] = {
      {"2147483647.4", 0, hap_OK, 2147483647, true},
      {"2147483647.5", 0, hap_argOutOfRange, 0, true},
      {"-2147483648", 0, hap_OK, -2147483648LL, true},
      {"4294967295.4", 0, hap_OK, 4294967295LL, false},
      {"4294967295.5", 0, hap_argOutOfRange, 0, false},
      {"2.5", 3, hap_OK, 2500, true},  // a kilo multiplier
      {"1", 10, hap_argOutOfRange, 0, true},
  };
  for (const auto& r : wide) {
    Lexed l(r.in);
    if (r.isSigned) {
      int32_t v = 0;
      EXPECT_EQ(scpi_cvtAcdInt32(&l.tok, &v, r.shift), r.hap) << r.in;
      if (r.hap == hap_OK) {
        EXPECT_EQ(v, r.v) << r.in;
      }
    } else {
      uint32_t v = 0;
      EXPECT_EQ(scpi_cvtAcdUInt32(&l.tok, &v, r.shift), r.hap) << r.in;
      if (r.hap == hap_OK) {
        EXPECT_EQ(v, static_cast<uint64_t>(r.v)) << r.in;
      }
    }
  }
}

TEST(Convert, IntToAscii) {
  // The digits are written backwards from the end of the buffer, and pos moves down to the first
  // one. Zero still produces one digit, so pos goes from 12 to 11. No terminator is added, which
  // is why the text below is built from a start and a length.
  char buf[12];
  int pos = 12;
  EXPECT_EQ(scpi_formIntToAscii(0, buf, &pos), hap_OK);
  EXPECT_EQ(pos, 11);
  EXPECT_EQ(buf[11], '0');
  pos = 12;
  EXPECT_EQ(scpi_formIntToAscii(4294967295u, buf, &pos), hap_OK);
  EXPECT_EQ(std::string(buf + pos, 12 - pos), "4294967295");
  // Room for three digits is too little for 1234; the call fails and pos keeps its value.
  pos = 3;
  EXPECT_EQ(scpi_formIntToAscii(1234, buf, &pos), hap_formatterError);
  EXPECT_EQ(pos, 3);
}

// Runs one formatter at a time on a cleared output. The text is returned on failure too, so an
// expected "" next to an error code proves that nothing was written before the error was found.
struct Out {
  FakeDrvr d;
  std::string run(Scpi_Formatter f, const Scpi_ParmValue& v, const void* arg = nullptr,
                  HapCode want = hap_OK) {
    d.out.clear();
    EXPECT_EQ(f(d.handle(), &v, arg, nullptr, nullptr), want);
    return d.out;
  }
};

// These helpers fill a single number field of a zeroed value and leave `kind` at zero, since the
// formatter called already fixes which field is read.
Scpi_ParmValue i32(int32_t x) { Scpi_ParmValue v{}; v.data.number.word.i32 = x; return v; }
Scpi_ParmValue u32(uint32_t x) { Scpi_ParmValue v{}; v.data.number.word.u32 = x; return v; }
Scpi_ParmValue i64(int64_t x) { Scpi_ParmValue v{}; v.data.number.wide.i64 = x; return v; }
Scpi_ParmValue f64(double x) { Scpi_ParmValue v{}; v.data.number.wide.f64 = x; return v; }

TEST(Formatters, Integers) {
  Out o;
  // NR1 output carries an explicit sign, even for zero. NR3 has nine significant digits and a
  // three-digit exponent, so 2147483647 is rounded to +2.14748365E+009. INT32_MIN and INT64_MIN
  // are there because their magnitude does not fit the signed type. The last row stores -1 through
  // the signed field and reads the same 64 bits as unsigned, giving 18446744073709551615.
  const struct { Scpi_Formatter f; Scpi_ParmValue v; const char* text; } rows[] = {
      {scpi_formNoxInt32, i32(0), "+0"},
      {scpi_formNoxInt32, i32(-5), "-5"},
      {scpi_formNoxInt32, i32(2147483647), "+2147483647"},
      {scpi_formNoxInt32, i32(INT32_MIN), "-2147483648"},
      {scpi_formNoxUInt32, u32(4294967295u), "+4294967295"},
      {scpi_formNoxInt32NR3, i32(12345), "+1.23450000E+004"},
      {scpi_formNoxInt32NR3, i32(-1), "-1.00000000E+000"},
      {scpi_formNoxInt32NR3, i32(2147483647), "+2.14748365E+009"},
      {scpi_formNoxInt32NR3, i32(0), "+0.00000000E+000"},
      {scpi_formNoxInt64, i64(INT64_MIN), "-9223372036854775808"},
      {scpi_formNoxInt64, i64(1000000000), "+1000000000"},
      {scpi_formNoxInt64, i64(1000000000000000000LL), "+1000000000000000000"},
      {scpi_formNoxInt64, i64(-4294967296LL), "-4294967296"},
      {scpi_formNoxUInt64, i64(-1), "+18446744073709551615"},
  };
  for (const auto& r : rows) EXPECT_EQ(o.run(r.f, r.v), r.text);
  Scpi_ParmValue narrow{};
  narrow.data.number.narrow.i8 = -128;
  EXPECT_EQ(o.run(scpi_formNoxInt8, narrow), "-128");
  narrow.data.number.narrow.u16 = 65535;
  EXPECT_EQ(o.run(scpi_formNoxUInt16NR1, narrow), "+65535");
}

TEST(Formatters, FloatsAndSpecialValues) {
  Out o;
  // Infinity and NaN are sent as the SCPI numbers 9.9E37 and 9.91E37, in that short form without a
  // plus sign, and not in the nine-digit layout of ordinary values.
  EXPECT_EQ(o.run(scpi_formNoxFloat64NR3, f64(std::numeric_limits<double>::infinity())), "9.9E37");
  EXPECT_EQ(o.run(scpi_formNoxFloat64NR3, f64(-std::numeric_limits<double>::infinity())), "-9.9E37");
  EXPECT_EQ(o.run(scpi_formNoxFloat64NR3, f64(std::nan(""))), "9.91E37");
  EXPECT_EQ(o.run(scpi_formNoxFloat64NR3, f64(9.91E37)), "9.91E37");  // a stored marker
  EXPECT_EQ(o.run(scpi_formNoxFloat64NR3, f64(-0.00123)), "-1.23000000E-003");
  Scpi_ParmValue s{};
  s.data.number.word.f32 = 0.1f;
  // Widened to double, 0.1f is about 0.10000000149, which would show as 1.00000001E-001 with nine
  // digits taken from it.
  EXPECT_EQ(o.run(scpi_formNoxFloat32NR3, s), "+1.00000000E-001");  // seven digits of a single
  // This formatter takes the address of the double itself and not of a Scpi_ParmValue, so Out::run
  // cannot be used and the output is cleared by hand.
  double bare = 1000.0;
  o.d.out.clear();
  EXPECT_EQ(scpi_formVornFloat64NR3(o.d.handle(), &bare, nullptr, nullptr, nullptr), hap_OK);
  EXPECT_EQ(o.d.out, "+1.00000000E+003");
}

TEST(Formatters, BooleansEnumerationsAndTexts) {
  Out o;
  Scpi_ParmValue v{};
  v.lead.boolValue = 7;
  // The stored byte is reduced to 0 or 1 and not printed as it is.
  EXPECT_EQ(o.run(scpi_formNoxBoolean, v), "1");
  v.lead.enumValue = 2;
  EXPECT_EQ(o.run(scpi_formNoxAuto, v, nullptr, hap_formatterError), "");
  // The NUL inside a name separates the short form from the rest of the long form, and an empty
  // name ends the list. values[] runs parallel to it without an entry for the end: value 2 is
  // found at index 1, whose short form HRES is printed.
  const char* const names[] = {"NORM\0AL", "HRES\0OLUTION", ""};
  const int16_t values[] = {0, 2};
  const Scpi_CharTable table = {names, values};
  EXPECT_EQ(o.run(scpi_formNoxEnum, v, &table), "HRES");
  // A value missing from the table is a formatter error, whereas a missing table has a code of its
  // own.
  v.lead.enumValue = 5;
  EXPECT_EQ(o.run(scpi_formNoxEnum, v, &table, hap_formatterError), "");
  EXPECT_EQ(o.run(scpi_formNoxEnum, v, nullptr, hap_noCharTable), "");
  v.data.text = "a\"b";
  // An embedded double quote is doubled in the quoted form, so a"b is sent as "a""b"; the unquoted
  // form sends it unchanged.
  EXPECT_EQ(o.run(scpi_formNoxStringQuoted, v), "\"a\"\"b\"");
  EXPECT_EQ(o.run(scpi_formNoxStringUnquoted, v), "a\"b");
  v.lead.length = 40;  // a query result: the capacity, the text ends at its NUL
  v.data.text = "CHAR";
  EXPECT_EQ(o.run(scpi_formNoxChar, v), "CHAR");
}

TEST(Formatters, Blocks) {
  Out o;
  std::string data(12, 'x');
  Scpi_ParmValue v{};
  v.lead.blockLength = 0;
  v.data.bytes = reinterpret_cast<const uint8_t*>(data.data());
  // The digit after # says how many digits the length has: length 0 gives #10, and length 12 gives
  // #212 followed by the data.
  EXPECT_EQ(o.run(scpi_formNoxDefBlock, v), "#10");
  v.lead.blockLength = 12;
  EXPECT_EQ(o.run(scpi_formNoxDefBlock, v), "#212" + data);
  EXPECT_EQ(o.run(scpi_formUnbuffNoxDefBlock, v), "#212" + data);
  // hap_impliedRMT is the successful result here. An indefinite block or bare ASCII data carries
  // no length, so the end of the response message is what ends it.
  EXPECT_EQ(o.run(scpi_formNoxIndefBlock, v, nullptr, hap_impliedRMT), "#0" + data);
  EXPECT_EQ(o.run(scpi_formNoxArbAscii, v, nullptr, hap_impliedRMT), data);
  std::string big(1000000, 'z');
  v.lead.blockLength = 1000000;
  v.data.bytes = reinterpret_cast<const uint8_t*>(big.data());
  EXPECT_EQ(o.run(scpi_formNoxDefBlock, v).substr(0, 9), "#71000000");
  // This length has ten digits, and the header can announce at most nine. The refusal must come
  // before any data is read, because the buffer holds just 1000000 bytes.
  v.lead.blockLength = 1000000000u;
  EXPECT_EQ(o.run(scpi_formNoxDefBlock, v, nullptr, hap_formatterError), "");
}

// ---- builders ----
struct Built {
  Lexed l;
  Scpi_OpInfo oi{};
  Scpi_ParmValue v{};
  HapCode hap;
  Built(const std::string& text, Scpi_DecimalBuilder b) : l(text) {
    // The builder hands surplus digits back through oi.arena, so this must be the arena the token
    // was lexed into.
    oi.arena = l.arena;
    hap = b(&l.tok, &oi, &v, nullptr);
  }
};

TEST(Builders, FloatSpecialValues) {
  // The double builder keeps to the SCPI range and not to that of the type. 9.9E37 means infinity
  // and 9.91E37 means NaN, while other magnitudes above 9.9E37, such as 9.95E37 or 1E300, are out
  // of range although a double could hold them.
  const struct { const char* in; HapCode hap; double v; } rows[] = {
      {"9.9E37", hap_OK, std::numeric_limits<double>::infinity()},
      {"-9.9E37", hap_OK, -std::numeric_limits<double>::infinity()},
      {"1E38", hap_argOutOfRange, 0},
      {"9.95E37", hap_argOutOfRange, 0},
      {"-1E38", hap_argOutOfRange, 0},
      {"1E-39", hap_OK, 1E-39},
      {"1E300", hap_argOutOfRange, 0},
  };
  for (const auto& r : rows) {
    Built b(r.in, scpi_buildNoxFloat64);
    EXPECT_EQ(b.hap, r.hap) << r.in;
    if (r.hap == hap_OK) {
      EXPECT_EQ(b.v.kind, se_dtNumber);
      EXPECT_EQ(b.v.lead.valueType, nox_F64);
      EXPECT_EQ(b.v.data.number.wide.f64, r.v) << r.in;
    }
  }
  // NaN compares unequal to everything, itself included, so it cannot be a row of the table.
  Built nan("9.91E37", scpi_buildNoxFloat64);
  EXPECT_TRUE(std::isnan(nan.v.data.number.wide.f64));
  // 1E-39 is below the smallest normal float; it becomes zero and is not reported as an error.
  Built tiny("1E-39", scpi_buildNoxFloat32);
  EXPECT_EQ(tiny.hap, hap_OK);
  EXPECT_EQ(tiny.v.data.number.word.f32, 0.0f);
}

TEST(Builders, IntegerRanges) {
  // Fractions are rounded before the range check, so 127.5 becomes 128 and is too large for int8.
  // The 20-digit row exceeds the 16 digits a token holds in place, so its last four come from the
  // arena. Its expected value is kept as the signed 64-bit pattern, matching the read through i64
  // below.
  const struct { const char* in; Scpi_DecimalBuilder b; HapCode hap; int64_t v; } rows[] = {
      {"127.5", scpi_buildNoxInt8, hap_argOutOfRange, 0},
      {"-128", scpi_buildNoxInt8, hap_OK, -128},
      {"255.4", scpi_buildNoxUInt8, hap_OK, 255},
      {"256", scpi_buildNoxUInt8, hap_argOutOfRange, 0},
      {"12345678901234567890", scpi_buildNoxUInt64, hap_OK, static_cast<int64_t>(12345678901234567890ULL)},
      {"-9223372036854775808", scpi_buildNoxInt64, hap_OK, INT64_MIN},
      {"9223372036854775808", scpi_buildNoxInt64, hap_argOutOfRange, 0},
  };
  for (const auto& r : rows) {
    Built b(r.in, r.b);
    EXPECT_EQ(b.hap, r.hap) << r.in;
    if (r.hap != hap_OK) continue;
    // Each width has its own field, so the value is read from the one that the row's builder
    // fills.
    int64_t got = r.b == scpi_buildNoxInt8    ? b.v.data.number.narrow.i8
                  : r.b == scpi_buildNoxUInt8 ? b.v.data.number.narrow.u8
                                              : b.v.data.number.wide.i64;
    EXPECT_EQ(got, r.v) << r.in;
  }
}

TEST(Builders, SurplusDigitsAreReturnedToTheArena) {
  // 24 digits: 16 are kept in the token and 8 go to the arena. The address is saved now because
  // the builder clears the pointer after it has released the memory, so nothing can use it later.
  Lexed l("123456789012345678901234");
  const void* before = l.tok.dec.value.extra;
  ASSERT_NE(before, nullptr);
  Scpi_OpInfo oi{};
  oi.arena = l.arena;
  Scpi_ParmValue v{};
  EXPECT_EQ(scpi_buildNoxFloat64(&l.tok, &oi, &v, nullptr), hap_OK);
  EXPECT_EQ(scpi_memMark(l.arena), before);
  EXPECT_EQ(l.tok.dec.value.extra, nullptr);
}

TEST(Builders, BooleanRule) {
  // The number is rounded to an integer first and counts as true when the result is not zero: 0.5
  // becomes 1, 0.49 and 0.05 become 0, and -2 is true.
  const struct { const char* in; HapCode hap; uint8_t v; } rows[] = {
      {"0.5", hap_OK, 1}, {"0.49", hap_OK, 0}, {"-2", hap_OK, 1}, {"0", hap_OK, 0},
      {"0.05", hap_OK, 0}, {"1V", hap_suffixNotAllowed, 0}};
  for (const auto& r : rows) {
    Built b(r.in, scpi_buildNoxBoolNrf);
    EXPECT_EQ(b.hap, r.hap) << r.in;
    if (r.hap == hap_OK) {
      EXPECT_EQ(b.v.lead.boolValue, r.v) << r.in;
    }
  }
  // A number given to an ON/OFF/AUTO parameter is delivered as an enumeration value, not as a
  // boolean.
  Built a("1", scpi_buildNoxAutoNrf);
  EXPECT_EQ(a.v.kind, se_dtEnum);
  EXPECT_EQ(a.v.lead.enumValue, 1);
}

TEST(Builders, NonDecimal) {
  // Non-decimal data is a bit pattern, so what counts is whether it fits the width: #HFF fills an
  // int8 and reads as -1, whereas #H100 needs nine bits and is refused.
  const struct { const char* in; Scpi_NonDecimalBuilder b; HapCode hap; int64_t v; } rows[] = {
      {"#HFF", scpi_buildNoxNonD2Int8, hap_OK, -1},
      {"#H100", scpi_buildNoxNonD2Int8, hap_argOutOfRange, 0},
      {"#Q377", scpi_buildNoxNonD2UInt8, hap_OK, 255},
      {"#HFFFF", scpi_buildNoxNonD2Int16, hap_OK, -1},
      {"#H100000000", scpi_buildNoxNonD2Int32, hap_argOutOfRange, 0},
      {"#HFFFFFFFF", scpi_buildNoxNonD2UInt32, hap_OK, 4294967295LL},
      {"#HFFFFFFFFFFFFFFFF", scpi_buildNoxNonD2Int64, hap_OK, -1},
      {"#H10000000000000000", scpi_buildNoxNonD2UInt64, hap_argOutOfRange, 0},
  };
  for (const auto& r : rows) {
    Lexed l(r.in);
    ASSERT_EQ(l.kind, scpi_tkNonDecimal) << r.in;
    Scpi_ParmValue v{};
    EXPECT_EQ(r.b(&l.tok, nullptr, &v), r.hap) << r.in;
    if (r.hap != hap_OK) continue;
    auto& n = v.data.number;
    int64_t got = r.b == scpi_buildNoxNonD2Int8    ? n.narrow.i8
                  : r.b == scpi_buildNoxNonD2UInt8 ? n.narrow.u8
                  : r.b == scpi_buildNoxNonD2Int16 ? n.narrow.i16
                  : r.b == scpi_buildNoxNonD2UInt32 ? static_cast<int64_t>(n.word.u32)
                                                    : n.wide.i64;
    EXPECT_EQ(got, r.v) << r.in;
  }
  // A double has no bit width to fill, so the pattern is taken as an unsigned number and not as
  // -1.
  Lexed d("#HFFFFFFFF");
  Scpi_ParmValue v{};
  EXPECT_EQ(scpi_buildNoxNonD2Float64(&d.tok, nullptr, &v), hap_OK);
  EXPECT_EQ(v.data.number.wide.f64, 4294967295.0);
}

// A number whose command has no character words at all (*ESE): NaN and the infinities are
// out of range for an integer, MIN, MAX and any other word an illegal value, never a system error.
TEST(Builders, CharacterDataWithoutTable) {
  // The last row differs from the integer ones: a double could hold NaN, but without a table the
  // word itself is unknown.
  const struct { const char* in; Scpi_CharBuilder b; HapCode hap; } rows[] = {
      {"NAN", scpi_buildNoxIntEnum, hap_argOutOfRange},
      {"INF", scpi_buildNoxIntEnum, hap_argOutOfRange},
      {"infinity", scpi_buildNoxIntEnum, hap_argOutOfRange},
      {"NINF", scpi_buildNoxIntEnum, hap_argOutOfRange},
      {"MAX", scpi_buildNoxIntEnum, hap_enumNotFound},
      {"MIN", scpi_buildNoxIntEnum, hap_enumNotFound},
      {"FOO", scpi_buildNoxIntEnum, hap_enumNotFound},
      {"NAN", scpi_buildNoxFloat64Enum, hap_enumNotFound},
  };
  for (const auto& r : rows) {
    Lexed l(r.in);
    Scpi_ParmValue v{};
    EXPECT_EQ(r.b(&l.tok, nullptr, &v, l.arena, nullptr), r.hap) << r.in;
  }
}

TEST(Builders, CharacterData) {
  // MAX matches its short form or the whole word MAXIMUM, in either case, but not MAXI. Words
  // without a longer form, such as UP, carry an explicit NUL so that the rest behind the first NUL
  // is an empty string still inside the literal.
  const char* const names[] = {"MIN\0IMUM", "MAX\0IMUM", "DEF\0AULT", "UP\0", "INF\0", "NAN\0", ""};
  const int16_t values[] = {1, 2, 5, 3, 7, 6};
  const Scpi_CharTable table = {names, values};
  const struct { const char* in; Scpi_CharBuilder b; HapCode hap; uint32_t kind; } rows[] = {
      {"MAX", scpi_buildNoxIntEnum, hap_OK, se_dtMax},
      {"MAXIMUM", scpi_buildNoxIntEnum, hap_OK, se_dtMax},
      {"maximum", scpi_buildNoxIntEnum, hap_OK, se_dtMax},
      {"MAXI", scpi_buildNoxIntEnum, hap_enumNotFound, 0},
      {"DEF", scpi_buildNoxIntEnum, hap_OK, se_dtDef},
      {"UP", scpi_buildNoxIntEnum, hap_OK, se_dtStep},
      {"INF", scpi_buildNoxIntEnum, hap_argOutOfRange, 0},  // an integer holds no infinity
      {"NAN", scpi_buildNoxIntEnum, hap_argOutOfRange, 0},
      {"INF", scpi_buildNoxFloat64Enum, hap_OK, se_dtNumber},
      {"ON", scpi_buildNoxBoolChar, hap_OK, se_dtBoolean},
      {"ONCE", scpi_buildNoxBoolChar, hap_enumNotFound, 0},
      {"FREE", scpi_buildNoxChar, hap_OK, se_dtCharData},
  };
  for (const auto& r : rows) {
    Lexed l(r.in);
    Scpi_ParmValue v{};
    EXPECT_EQ(r.b(&l.tok, nullptr, &v, l.arena, &table), r.hap) << r.in;
    if (r.hap == hap_OK) {
      EXPECT_EQ(v.kind, r.kind) << r.in;
    }
    // UP stands for one step upwards, hence the count of 1.
    if (r.hap == hap_OK && r.kind == se_dtStep) {
      EXPECT_EQ(v.lead.count, 1);
    }
    if (r.hap == hap_OK && r.kind == se_dtNumber) {
      EXPECT_TRUE(std::isinf(v.data.number.wide.f64));
    }
    // FREE is not in the table: this builder passes the word on as text and does not look it up.
    if (r.hap == hap_OK && r.kind == se_dtCharData) {
      EXPECT_STREQ(v.data.text, "FREE");
    }
  }
  Lexed l("ON");
  Scpi_ParmValue v{};
  // A plain enumeration cannot work without a table and says so, where the numeric builders above
  // answer hap_enumNotFound.
  EXPECT_EQ(scpi_buildNoxEnum(&l.tok, nullptr, &v, l.arena, nullptr), hap_noCharTable);
}

TEST(Builders, StringWithNulIsRefused) {
  // The length is given because the constructor from a plain literal would stop at the NUL. The
  // lexer accepts that byte; the builder refuses it.
  Lexed l(std::string("'a\0b'", 5));
  ASSERT_EQ(l.kind, scpi_tkString);
  Scpi_ParmValue v{};
  EXPECT_EQ(scpi_buildNoxString(&l.tok, nullptr, &v), hap_stringInvalid);
}

TEST(Builders, Blocks) {
  alignas(8) unsigned char block[2048];
  Scpi_Arena* arena;
  scpi_memInit(block, sizeof block, &arena);
  // A counted block may take the newline that arrives with END as its last data byte, so count 6
  // yields "hello\n", while count 7 runs out of data. An indefinite block must end with that
  // newline, which is not part of its data, and may hold at most 511 bytes here.
  const struct { std::string body; bool nlEnd; uint32_t count; bool indef; HapCode hap; std::string data; } rows[] = {
      {"hello", true, 5, false, hap_OK, "hello"},
      {"hello", true, 6, false, hap_OK, "hello\n"},
      {"hello", true, 7, false, hap_badBlock, ""},
      {"hello", false, 7, false, hap_badBlock, ""},
      {std::string(511, 'q'), true, 0, true, hap_OK, std::string(511, 'q')},
      {std::string(512, 'q'), true, 0, true, hap_tooMuchData, ""},
      {"ab", false, 0, true, hap_badBlock, ""},
  };
  for (const auto& r : rows) {
    // Goes back to the empty arena, whose first free byte lies behind the 8-byte record, so that
    // each row starts with the same room.
    scpi_memRelease(reinterpret_cast<unsigned char*>(block) + 8, arena);
    FakeDrvr d(r.body);
    if (r.nlEnd) d.feedPseudo(LEX_NL_END);
    else d.feedPseudo(LEX_END);
    // The token is made by hand and the stream starts at the data, just as the lexer leaves it
    // after a block header.
    Scpi_Token t{};
    t.block.count = r.count;
    t.block.indefinite = r.indef ? 1 : 0;
    Scpi_ParmValue v{};
    EXPECT_EQ(scpi_buildNoxBlock(&t, nullptr, &v, 0, d.handle(), arena, 0), r.hap) << r.body.size();
    if (r.hap == hap_OK) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.data.bytes), v.lead.blockLength), r.data);
    }
    if (r.nlEnd) {  // NL_END stays for the lexer
      // This holds even when the newline was counted as data, and also after an error.
      EXPECT_EQ(d.remaining(), 1u) << r.body.size();
    }
  }
  // A device clear in the middle of the data is reported as such and not as a bad block.
  FakeDrvr dcas("ab");
  dcas.feedPseudo(LEX_DCAS);
  Scpi_Token t{};
  t.block.count = 5;
  Scpi_ParmValue v{};
  EXPECT_EQ(scpi_buildNoxBlock(&t, nullptr, &v, 0, dcas.handle(), arena, 0), hap_DCAS);
}
}  // namespace
