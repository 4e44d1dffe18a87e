// Plain-flavour builders and formatters against their typed twins: the same happenings, the same
// values, the same response text, and a plain record left as it was when the builder fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "framework/scpi/extra/vorn.h"
#include "framework/scpi/tests/fake_drvr.h"

namespace {
constexpr unsigned char kFill = 0xA5;

// A parameter area pre-filled with a pattern, so that untouched bytes can be recognised.
struct Area {
  alignas(8) unsigned char bytes[sizeof(Scpi_ParmValue) + 8];
  Area() { std::memset(bytes, kFill, sizeof bytes); }
  Scpi_ParmValue* out() { return reinterpret_cast<Scpi_ParmValue*>(bytes); }
  template <class T>
  const T& as() const {
    return *reinterpret_cast<const T*>(bytes);
  }
  bool untouched() const {
    for (unsigned char b : bytes)
      if (b != kFill) return false;
    return true;
  }
};

// One token lexed from `text`; the stream stays open for block and expression bodies.
struct Lexed {
  alignas(8) unsigned char block[4096];
  Scpi_Arena* arena = nullptr;
  Scpi_OpInfo oi{};
  FakeDrvr in;
  Scpi_Token tok{};
  int16_t kind = 0;
  explicit Lexed(const std::string& text, bool lex = true) {
    scpi_memInit(block, sizeof block, &arena);
    oi.arena = arena;
    in.feedScript(text);
    if (lex) kind = scpi_lex(in.handle(), &tok, arena);
  }
};

std::string format(Scpi_Formatter f, const void* value, const void* arg, HapCode* result) {
  FakeDrvr out;
  *result = f(out.handle(), value, arg, nullptr, nullptr);
  return out.out;
}

const Scpi_UnitEntry kHertz[] = {
    {"HZ", nullptr, SCPI_UNIT_HDR_FIRST, 0},
    {"ZH", nullptr, SCPI_UNIT_MULTIPLIER, 0},
    {"MPR", nullptr, 0, 0},
    {nullptr, nullptr, 0, 0},
};

// ---- decimal numbers ----
enum class Num { i16, u16, i32, u32, f32, f64, boolNrf };

struct DecimalPair {
  Num type;
  Scpi_DecimalBuilder typed, plain;
  Scpi_Formatter typedForm, plainForm;
};

const DecimalPair kPairs[] = {
    {Num::i16, scpi_buildNoxInt16, scpi_buildVornInt16, scpi_formNoxInt16, scpi_formVornInt16},
    {Num::u16, scpi_buildNoxUInt16, scpi_buildVornUInt16, scpi_formNoxUInt16, scpi_formVornUInt16},
    {Num::i32, scpi_buildNoxInt32, scpi_buildVornInt32, scpi_formNoxInt32, scpi_formVornInt32},
    {Num::u32, scpi_buildNoxUInt32, scpi_buildVornUInt32, scpi_formNoxUInt32, scpi_formVornUInt32},
    {Num::f32, scpi_buildNoxFloat32, scpi_buildVornFloat32, scpi_formNoxFloat32NR3,
     scpi_formVornFloat32NR3},
    {Num::f64, scpi_buildNoxFloat64, scpi_buildVornFloat64, scpi_formNoxFloat64NR3,
     scpi_formVornFloat64NR3},
    {Num::boolNrf, scpi_buildNoxBoolNrf, scpi_buildVornBoolNrf, scpi_formNoxBoolean,
     scpi_formVornBoolean},
};

const DecimalPair& pair(Num t) {
  for (const DecimalPair& p : kPairs)
    if (p.type == t) return p;
  return kPairs[0];
}

// The plain record's value and unit next to the typed record's.
void expectSameValue(Num t, const Scpi_ParmValue& v, const Area& a, const std::string& where) {
  const auto& n = v.data.number;
  switch (t) {
    case Num::i16:
      EXPECT_EQ(a.as<Scpi_VornInt16>().value, n.narrow.i16) << where;
      EXPECT_EQ(a.as<Scpi_VornInt16>().unit, n.unit) << where;
      break;
    case Num::u16:
      EXPECT_EQ(a.as<Scpi_VornUInt16>().value, n.narrow.u16) << where;
      EXPECT_EQ(a.as<Scpi_VornUInt16>().unit, n.unit) << where;
      break;
    case Num::i32:
      EXPECT_EQ(a.as<Scpi_VornInt32>().value, n.word.i32) << where;
      EXPECT_EQ(a.as<Scpi_VornInt32>().unit, n.unit) << where;
      break;
    case Num::u32:
      EXPECT_EQ(a.as<Scpi_VornUInt32>().value, n.word.u32) << where;
      EXPECT_EQ(a.as<Scpi_VornUInt32>().unit, n.unit) << where;
      break;
    case Num::f32:
      EXPECT_EQ(std::memcmp(&a.as<Scpi_VornFloat32>().value, &n.word.f32, sizeof(float)), 0) << where;
      EXPECT_EQ(a.as<Scpi_VornFloat32>().unit, n.unit) << where;
      break;
    case Num::f64:
      EXPECT_EQ(std::memcmp(&a.as<Scpi_VornFloat64>().value, &n.wide.f64, sizeof(double)), 0) << where;
      EXPECT_EQ(a.as<Scpi_VornFloat64>().unit, n.unit) << where;
      break;
    case Num::boolNrf:
      EXPECT_EQ(a.as<Scpi_VornBool>().value, v.lead.boolValue) << where;
      break;
  }
}

TEST(VornDecimal, BuildersAndFormattersMatchTheirTypedTwins) {
  const struct {
    Num type;
    const char* text;
    const Scpi_UnitEntry* units;
    HapCode hap;
    const char* response;  // of a successful build
    uint16_t unit;
  } rows[] = {
      {Num::i16, "-32768", nullptr, hap_OK, "-32768", 0},
      {Num::i16, "32767.4", nullptr, hap_OK, "+32767", 0},
      {Num::i16, "32767.5", nullptr, hap_argOutOfRange, nullptr, 0},
      {Num::i16, "5V", nullptr, hap_suffixNotAllowed, nullptr, 0},
      {Num::u16, "65535", nullptr, hap_OK, "+65535", 0},
      {Num::u16, "-1", nullptr, hap_argOutOfRange, nullptr, 0},
      {Num::u16, "3RPM", kHertz, hap_OK, "+3", 3},
      {Num::i32, "-2147483648", nullptr, hap_OK, "-2147483648", 0},
      {Num::i32, "2147483648", nullptr, hap_argOutOfRange, nullptr, 0},
      {Num::i32, "5KHZ", kHertz, hap_OK, "+5000", 2},
      {Num::i32, "5", kHertz, hap_OK, "+5", 2},
      {Num::i32, "5XYZ", kHertz, hap_badSuffix, nullptr, 0},
      {Num::u32, "4294967295", nullptr, hap_OK, "+4294967295", 0},
      {Num::u32, "4294967296", nullptr, hap_argOutOfRange, nullptr, 0},
      {Num::f32, "12345", nullptr, hap_OK, "+1.23450000E+004", 0},
      {Num::f32, "50KHZ", kHertz, hap_OK, "+5.00000000E+004", 2},
      {Num::f32, "1E-40", nullptr, hap_OK, "+0.00000000E+000", 0},  // below the smallest normal
      {Num::f32, "9.9E37", nullptr, hap_OK, "9.9E37", 0},
      {Num::f32, "-9.9E37", nullptr, hap_OK, "-9.9E37", 0},
      {Num::f32, "9.91E37", nullptr, hap_OK, "9.91E37", 0},
      {Num::f32, "1E400", nullptr, hap_argOutOfRange, nullptr, 0},
      {Num::f64, "-1", nullptr, hap_OK, "-1.00000000E+000", 0},
      {Num::f64, "1E-40", nullptr, hap_OK, "+1.00000000E-040", 0},
      {Num::f64, "9.9E37", nullptr, hap_OK, "9.9E37", 0},
      {Num::f64, "1E400", nullptr, hap_argOutOfRange, nullptr, 0},
      {Num::f64, "2RPM", kHertz, hap_OK, "+2.00000000E+000", 3},
      {Num::boolNrf, "0.5", nullptr, hap_OK, "1", 0},
      {Num::boolNrf, "0.49", nullptr, hap_OK, "0", 0},
      {Num::boolNrf, "1HZ", kHertz, hap_suffixNotAllowed, nullptr, 0},
  };
  for (const auto& r : rows) {
    const DecimalPair& p = pair(r.type);
    std::string where = r.text;
    Lexed a(std::string(r.text) + ";"), b(std::string(r.text) + ";");
    ASSERT_EQ(a.kind, scpi_tkDecimal) << where;
    Scpi_ParmValue typed{};
    Area plain;
    HapCode typedHap = p.typed(&a.tok, &a.oi, &typed, r.units);
    HapCode plainHap = p.plain(&b.tok, &b.oi, plain.out(), r.units);
    EXPECT_EQ(typedHap, r.hap) << where;
    EXPECT_EQ(plainHap, typedHap) << where;
    if (plainHap != hap_OK) {
      EXPECT_TRUE(plain.untouched()) << where;
      continue;
    }
    expectSameValue(r.type, typed, plain, where);
    if (r.type != Num::boolNrf) {
      EXPECT_EQ(typed.data.number.unit, r.unit) << where;
    }
    HapCode h1 = hap_fail, h2 = hap_fail;
    std::string typedText = format(p.typedForm, &typed, nullptr, &h1);
    std::string plainText = format(p.plainForm, plain.bytes, nullptr, &h2);
    EXPECT_EQ(typedText, r.response) << where;
    EXPECT_EQ(plainText, typedText) << where;
    EXPECT_EQ(h2, h1) << where;
  }
}

TEST(VornDecimal, PlainIntegerFormattersAnswerTheExtremes) {
  const struct {
    Scpi_Formatter f;
    Scpi_VornInt32 i32;
    Scpi_VornUInt32 u32;
    Scpi_VornInt16 i16;
    Scpi_VornUInt16 u16;
    int which;
    const char* text;
  } rows[] = {
      {scpi_formVornInt16, {}, {}, {-32768, 0}, {}, 2, "-32768"},
      {scpi_formVornInt16, {}, {}, {0, 0}, {}, 2, "+0"},
      {scpi_formVornUInt16, {}, {}, {}, {65535, 0}, 3, "+65535"},
      {scpi_formVornInt32, {INT32_MIN, 0}, {}, {}, {}, 0, "-2147483648"},
      {scpi_formVornInt32, {-5, 0}, {}, {}, {}, 0, "-5"},
      {scpi_formVornUInt32, {}, {4294967295u, 0}, {}, {}, 1, "+4294967295"},
  };
  for (const auto& r : rows) {
    const void* v = r.which == 0   ? static_cast<const void*>(&r.i32)
                    : r.which == 1 ? static_cast<const void*>(&r.u32)
                    : r.which == 2 ? static_cast<const void*>(&r.i16)
                                   : static_cast<const void*>(&r.u16);
    HapCode h = hap_fail;
    EXPECT_EQ(format(r.f, v, nullptr, &h), r.text);
    EXPECT_EQ(h, hap_OK);
  }
}

// ---- character data ----
const char* const kModeMnemonics[] = {"HRES\0OLUTION", "NEG\0ATIVE", "NORM\0AL", nullptr};
const int16_t kModeValues[] = {1, -1, 0x7FFF};
const Scpi_CharTable kModes = {kModeMnemonics, kModeValues};

TEST(VornChar, EnumerationRoundTripKeepsNegativeValues) {
  const struct {
    const char* text;
    HapCode hap;
    int16_t value;
    const char* response;
  } rows[] = {
      {"HRESOLUTION", hap_OK, 1, "HRES"},
      {"NEG", hap_OK, -1, "NEG"},
      {"NORMAL", hap_OK, 0x7FFF, "NORM"},
      {"OTHER", hap_enumNotFound, 0, nullptr},
  };
  for (const auto& r : rows) {
    Lexed a(std::string(r.text) + ";"), b(std::string(r.text) + ";");
    ASSERT_EQ(a.kind, scpi_tkMnemonic) << r.text;
    Scpi_ParmValue typed{};
    Area plain;
    EXPECT_EQ(scpi_buildNoxEnum(&a.tok, &a.oi, &typed, a.arena, &kModes), r.hap) << r.text;
    EXPECT_EQ(scpi_buildVornEnum(&b.tok, &b.oi, plain.out(), b.arena, &kModes), r.hap) << r.text;
    if (r.hap != hap_OK) {
      EXPECT_TRUE(plain.untouched()) << r.text;
      continue;
    }
    EXPECT_EQ(plain.as<Scpi_VornEnum>().value, r.value) << r.text;
    HapCode h1 = hap_fail, h2 = hap_fail;
    std::string typedText = format(scpi_formNoxEnum, &typed, &kModes, &h1);
    EXPECT_EQ(format(scpi_formVornEnum, plain.bytes, &kModes, &h2), r.response) << r.text;
    EXPECT_EQ(typedText, r.response) << r.text;
    EXPECT_EQ(h2, h1);
  }
  // No mnemonic has the value, or there is no table: as the typed formatter.
  Scpi_VornEnum seven{7};
  HapCode h = hap_OK;
  EXPECT_EQ(format(scpi_formVornEnum, &seven, &kModes, &h), "");
  EXPECT_EQ(h, hap_formatterError);
  EXPECT_EQ(format(scpi_formVornEnum, &seven, nullptr, &h), "");
  EXPECT_EQ(h, hap_noCharTable);
}

TEST(VornChar, BooleansAsCharacterDataAndTheirResponse) {
  const struct {
    const char* text;
    HapCode hap;
    uint16_t value;
  } rows[] = {{"ON", hap_OK, 1}, {"OFF", hap_OK, 0}, {"MAYBE", hap_enumNotFound, 0}};
  for (const auto& r : rows) {
    Lexed a(std::string(r.text) + ";"), b(std::string(r.text) + ";");
    Scpi_ParmValue typed{};
    Area plain;
    EXPECT_EQ(scpi_buildNoxBoolChar(&a.tok, &a.oi, &typed, a.arena, nullptr), r.hap);
    EXPECT_EQ(scpi_buildVornBoolChar(&b.tok, &b.oi, plain.out(), b.arena, nullptr), r.hap);
    if (r.hap != hap_OK) {
      EXPECT_TRUE(plain.untouched()) << r.text;
      continue;
    }
    EXPECT_EQ(plain.as<Scpi_VornBool>().value, r.value) << r.text;
    HapCode h1 = hap_fail, h2 = hap_fail;
    EXPECT_EQ(format(scpi_formVornBoolean, plain.bytes, nullptr, &h2),
              format(scpi_formNoxBoolean, &typed, nullptr, &h1));
    EXPECT_EQ(h2, h1);
  }
  // Any non-zero 16-bit value is true, not only its low byte.
  Scpi_VornBool high{0x0100};
  HapCode h = hap_fail;
  EXPECT_EQ(format(scpi_formVornBoolean, &high, nullptr, &h), "1");
}

TEST(VornChar, MnemonicIsCopiedWithItsNulIntoTheCallersBuffer) {
  const char* rows[] = {"A", "HRESOLUTION", "ABCDEFGHIJKL"};  // up to the 12-character limit
  for (const char* text : rows) {
    Lexed l(std::string(text) + ";");
    ASSERT_EQ(l.kind, scpi_tkMnemonic) << text;
    Area buffer;
    void* mark = scpi_memMark(l.arena);
    EXPECT_EQ(scpi_buildVornChar(&l.tok, &l.oi, buffer.out(), l.arena, nullptr), hap_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer.bytes), text);
    EXPECT_EQ(buffer.bytes[SCPI_VORN_CHAR_SIZE], kFill) << "wrote past the 13-byte buffer";
    EXPECT_EQ(scpi_memMark(l.arena), mark) << "took arena memory";
  }
}

// ---- strings and expressions ----
TEST(VornText, StringsRoundTripQuotedAndUnquoted) {
  const struct {
    const char* program;
    const char* quoted;
    const char* unquoted;
  } rows[] = {
      {"\"a\"\"b\";", "\"a\"\"b\"", "a\"b"},
      {"'it''s';", "\"it's\"", "it's"},
      {"\"\";", "\"\"", ""},
  };
  for (const auto& r : rows) {
    Lexed a(r.program), b(r.program);
    ASSERT_EQ(a.kind, scpi_tkString) << r.program;
    Scpi_ParmValue typed{};
    Area plain;
    ASSERT_EQ(scpi_buildNoxString(&a.tok, &a.oi, &typed), hap_OK);
    ASSERT_EQ(scpi_buildVornString(&b.tok, &b.oi, plain.out()), hap_OK);
    EXPECT_EQ(plain.as<Scpi_VornString>().text, b.tok.str.text);
    HapCode h1 = hap_fail, h2 = hap_fail;
    EXPECT_EQ(format(scpi_formVornStringQuoted, plain.bytes, nullptr, &h2), r.quoted);
    EXPECT_EQ(format(scpi_formNoxStringQuoted, &typed, nullptr, &h1), r.quoted);
    EXPECT_EQ(format(scpi_formVornStringUnquoted, plain.bytes, nullptr, &h2), r.unquoted);
    EXPECT_EQ(format(scpi_formNoxStringUnquoted, &typed, nullptr, &h1), r.unquoted);
  }
  // A string token whose text is not what its length says is refused.
  Lexed l("\"abc\";");
  l.tok.str.length = 2;
  Area plain;
  EXPECT_EQ(scpi_buildVornString(&l.tok, &l.oi, plain.out()), hap_stringInvalid);
  EXPECT_TRUE(plain.untouched());
}

TEST(VornText, ExpressionsMatchTheTypedBuilder) {
  const struct {
    const char* body;  // after the opening parenthesis
    HapCode hap;
    const char* text;
  } rows[] = {
      {"1+(2*3));", hap_OK, "1+(2*3)"},
      {");", hap_OK, ""},
  };
  for (const auto& r : rows) {
    Lexed a(r.body, false), b(r.body, false);
    Scpi_ParmValue typed{};
    Area plain;
    EXPECT_EQ(scpi_buildNoxExpr(&a.oi, &typed, 0, a.in.handle(), a.arena), r.hap) << r.body;
    EXPECT_EQ(scpi_buildVornExpr(&b.oi, plain.out(), 0, b.in.handle(), b.arena), r.hap) << r.body;
    EXPECT_EQ(plain.as<Scpi_VornExpr>().length, std::strlen(r.text));
    EXPECT_STREQ(plain.as<Scpi_VornExpr>().text, r.text);
    EXPECT_STREQ(typed.data.text, r.text);
  }
  // Unterminated: the stream ends inside the expression.
  Lexed a("1+2", false), b("1+2", false);
  Scpi_ParmValue typed{};
  Area plain;
  HapCode h = scpi_buildNoxExpr(&a.oi, &typed, 0, a.in.handle(), a.arena);
  EXPECT_NE(h, hap_OK);
  EXPECT_EQ(scpi_buildVornExpr(&b.oi, plain.out(), 0, b.in.handle(), b.arena), h);
  EXPECT_TRUE(plain.untouched());
}

// ---- blocks ----
TEST(VornBlock, BlocksRoundTripThroughEveryBlockFormatter) {
  const struct {
    std::string program;
    HapCode hap;
    std::string data;
  } rows[] = {
      {"#15hello;", hap_OK, "hello"},
      {"#10;", hap_OK, ""},
      {"#0abc^", hap_OK, "abc"},
      {"#15hel^", hap_badBlock, ""},
  };
  for (const auto& r : rows) {
    Lexed a(r.program), b(r.program);
    ASSERT_EQ(a.kind, scpi_tkBlock) << r.program;
    Scpi_ParmValue typed{};
    Area plain;
    HapCode typedHap = scpi_buildNoxBlock(&a.tok, &a.oi, &typed, 0, a.in.handle(), a.arena, 0);
    EXPECT_EQ(typedHap, r.hap) << r.program;
    EXPECT_EQ(scpi_buildVornBlock(&b.tok, &b.oi, plain.out(), 0, b.in.handle(), b.arena, 0), r.hap);
    if (r.hap != hap_OK) {
      EXPECT_TRUE(plain.untouched()) << r.program;
      continue;
    }
    const Scpi_VornBlock& pb = plain.as<Scpi_VornBlock>();
    ASSERT_EQ(pb.length, r.data.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pb.data), pb.length), r.data);
    const struct {
      Scpi_Formatter typed, plain;
    } forms[] = {{scpi_formNoxDefBlock, scpi_formVornDefBlock},
                 {scpi_formUnbuffNoxDefBlock, scpi_formUnbuffVornDefBlock},
                 {scpi_formNoxIndefBlock, scpi_formVornIndefBlock}};
    for (const auto& f : forms) {
      HapCode h1 = hap_fail, h2 = hap_fail;
      std::string t = format(f.typed, &typed, nullptr, &h1);
      EXPECT_EQ(format(f.plain, plain.bytes, nullptr, &h2), t) << r.program;
      EXPECT_EQ(h2, h1) << r.program;
    }
  }
  // The framing itself.
  const uint8_t twelve[] = "abcdefghijkl";
  Scpi_VornBlock b12{12, twelve};
  HapCode h = hap_fail;
  EXPECT_EQ(format(scpi_formVornDefBlock, &b12, nullptr, &h), "#212abcdefghijkl");
  EXPECT_EQ(h, hap_OK);
  Scpi_VornBlock empty{0, nullptr};
  EXPECT_EQ(format(scpi_formVornDefBlock, &empty, nullptr, &h), "#10");
  EXPECT_EQ(format(scpi_formVornIndefBlock, &b12, nullptr, &h), "#0abcdefghijkl");
  EXPECT_EQ(h, hap_impliedRMT);
}

TEST(VornBlock, BlockLargerThanTheArenaLeavesThePlainRecord) {
  std::string program = "#42000" + std::string(2000, 'x') + ";";
  alignas(8) unsigned char small[256];
  Scpi_Arena* arena = nullptr;
  ASSERT_EQ(scpi_memInit(small, sizeof small, &arena), 0);
  FakeDrvr in;
  in.feed(program);
  Scpi_Token tok{};
  ASSERT_EQ(scpi_lex(in.handle(), &tok, arena), scpi_tkBlock);
  Area plain;
  EXPECT_EQ(scpi_buildVornBlock(&tok, nullptr, plain.out(), 0, in.handle(), arena, 0), hap_tooMuchData);
  EXPECT_TRUE(plain.untouched());
}

TEST(VornBlock, ArbitraryAsciiEndsTheMessageAndRefusesNegativeLengths) {
  const uint8_t data[] = "hello";
  const struct {
    int16_t length;
    const uint8_t* data;
    HapCode hap;
    const char* text;
  } rows[] = {
      {5, data, hap_impliedRMT, "hello"},
      {0, data, hap_impliedRMT, ""},
      {-1, data, hap_formatterError, ""},
  };
  for (const auto& r : rows) {
    Scpi_VornArbAscii v{r.length, r.data};
    HapCode h = hap_fail;
    EXPECT_EQ(format(scpi_formVornArbAscii, &v, nullptr, &h), r.text) << r.length;
    EXPECT_EQ(h, r.hap) << r.length;
    if (r.length >= 0) {
      Scpi_ParmValue typed{};
      typed.lead.blockLength = static_cast<uint32_t>(r.length);
      typed.data.bytes = r.data;
      HapCode t = hap_fail;
      EXPECT_EQ(format(scpi_formNoxArbAscii, &typed, nullptr, &t), r.text);
      EXPECT_EQ(t, h);
    }
  }
}

// ---- non-decimal numbers ----
TEST(VornNonD, DigitsAccumulateToThirtyTwoBitsWithTheirRadix) {
  const struct {
    const char* text;
    HapCode hap;
    uint32_t value;
    uint16_t radix;
  } rows[] = {
      {"#HFF", hap_OK, 255, 16},
      {"#HFFFFFFFF", hap_OK, 4294967295u, 16},
      {"#H1FFFFFFFF", hap_argOutOfRange, 0, 0},
      {"#Q37777777777", hap_OK, 4294967295u, 8},
      {"#Q47777777777", hap_argOutOfRange, 0, 0},
      {"#B101", hap_OK, 5, 2},
      {"#B" "11111111111111111111111111111111", hap_OK, 4294967295u, 2},
      {"#B" "111111111111111111111111111111111", hap_argOutOfRange, 0, 0},
  };
  for (const auto& r : rows) {
    Lexed a(std::string(r.text) + ";"), b(std::string(r.text) + ";");
    ASSERT_EQ(a.kind, scpi_tkNonDecimal) << r.text;
    Scpi_ParmValue typed{};
    Area plain;
    HapCode typedHap = scpi_buildNoxNonD2UInt32(&a.tok, &a.oi, &typed);
    EXPECT_EQ(scpi_buildVornNonD(&b.tok, &b.oi, plain.out()), r.hap) << r.text;
    EXPECT_EQ(typedHap, r.hap) << r.text;
    if (r.hap != hap_OK) {
      EXPECT_TRUE(plain.untouched()) << r.text;
      continue;
    }
    EXPECT_EQ(plain.as<Scpi_VornNonD>().value, r.value) << r.text;
    EXPECT_EQ(plain.as<Scpi_VornNonD>().value, typed.data.number.word.u32) << r.text;
    EXPECT_EQ(plain.as<Scpi_VornNonD>().radix, r.radix) << r.text;
  }
}
}  // namespace
