/*
 * Drives scpi_lex, and its helpers for character classes, expressions and cleanup, with scripted
 * input from FakeDrvr. Besides the token or error code, the tests check what is left in the
 * stream, because the lexer has one value of put-back and the parser relies on a terminator still
 * being there. LexTest keeps one token and one arena per test: each call to lex() overwrites the
 * token, so its fields are checked before the next call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/scpi/lexer.h"
#include "framework/scpi/tests/fake_drvr.h"

namespace {
struct LexTest : ::testing::Test {
  alignas(8) unsigned char block[5000];
  Scpi_Arena* arena = nullptr;
  Scpi_Token tok{};
  void SetUp() override { ASSERT_EQ(scpi_memInit(block, sizeof block, &arena), 0); }
  int16_t lex(FakeDrvr& d) { return scpi_lex(d.handle(), &tok, arena); }
  std::string digits() const {
    std::string s;
    // The digits are stored as values 0 to 9, one per element, and not as characters.
    for (int i = 0; i < 16; ++i) s += static_cast<char>('0' + tok.dec.value.bcd.digits[i]);
    return s;
  }
  std::string suffix() const { return std::string(tok.dec.suffix, tok.dec.suffixLength); }
};

TEST_F(LexTest, ClassTableMatchesTheCharacterSet) {
  // Pseudo-characters above 255 are classified along with the data bytes. Values outside the known
  // set, such as -1, fall into class 6 together with invalid characters like '!'. NUL and carriage
  // return count as white space, but newline has a class of its own.
  struct Row { int16_t c; uint8_t cls; } rows[] = {
      {'a', 0}, {'Z', 0}, {'7', 1}, {'_', 2}, {' ', 3}, {0, 3}, {9, 3}, {13, 3}, {'#', 4},
      {'"', 5}, {'\'', 5}, {'!', 6}, {'`', 6}, {'|', 6}, {127, 6}, {255, 6}, {':', 7}, {';', 8},
      {'?', 9}, {'(', 10}, {')', 11}, {'*', 15}, {'+', 16}, {'-', 17}, {'.', 18}, {'/', 19},
      {',', 20}, {10, 25}, {LEX_END, 26}, {LEX_NL_END, 26}, {LEX_DCAS, 27}, {LEX_EOF, 27},
      {LEX_GET, 28}, {'$', 30}, {'@', 31}, {LEX_PROCINTR, 6}, {-1, 6}};
  for (const Row& r : rows) EXPECT_EQ(scpi_lexClass(r.c), r.cls) << r.c;
}

TEST_F(LexTest, SingleCharacterTokensAndSeparators) {
  FakeDrvr d;
  d.feed(";\n,*?:()@");
  d.feedPseudo(LEX_END);
  d.feedPseudo(LEX_NL_END);
  d.feedPseudo(LEX_GET);
  d.feed("   \t x;");
  // Newline, END and NL_END all give token 2, and the run of five blanks and tabs gives a single
  // token 4.
  const int16_t want[] = {1, 2, 9, 10, 11, 12, 16, 5, 6, 2, 2, 3, 4, 19};
  for (int16_t w : want) EXPECT_EQ(lex(d), w);
  // The semicolon that ended x was put back, so it is read again as a token.
  EXPECT_EQ(lex(d), scpi_tkSemicolon);
  EXPECT_EQ(lex(d), hap_EOF);
}

TEST_F(LexTest, PseudoCharactersGiveTheirHappenings) {
  const struct { int16_t c; HapCode hap; } rows[] = {{LEX_DCAS, hap_DCAS},
                                                    {LEX_UNTERM, hap_unterminated},
                                                    {LEX_INTERRUPT, hap_interrupted},
                                                    {LEX_EOF, hap_EOF}};
  for (const auto& r : rows) {
    // The leads stop inside a mnemonic, a number, a string, a non-decimal number and a block
    // header. The happening must win over the unfinished token, even where that token would be
    // complete, as with 12.
    for (const char* lead : {"", "MEAS", "12", "\"ab", "#H1", "#2"}) {
      FakeDrvr d(lead);
      d.feedPseudo(r.c);
      EXPECT_EQ(lex(d), r.hap) << lead << " " << r.c;
    }
  }
}

TEST_F(LexTest, Mnemonics) {
  // A colon or question mark directly behind the word is consumed and shows in the token kind (21
  // or 20); any other terminator is put back and must still be in `next`. The text is converted to
  // upper case.
  const struct { const char* in; int16_t kind; const char* text; const char* next; } rows[] = {
      {"meas:", 21, "MEAS", ""},
      {"Freq?", 20, "FREQ", ""},
      {"SENS1 ", 19, "SENS1", " "},
      {"a_b9;", 19, "A_B9", ";"},
      {"ABCDEFGHIJKL;", 19, "ABCDEFGHIJKL", ";"},  // 12 characters
  };
  for (const auto& r : rows) {
    FakeDrvr d(r.in);
    ASSERT_EQ(lex(d), r.kind) << r.in;
    EXPECT_EQ(std::string(tok.mnem.text, tok.mnem.length), r.text);
    EXPECT_EQ(d.remaining(), std::strlen(r.next)) << r.in;
    EXPECT_FALSE(d.badUnget);
  }
  // The thirteenth character is one too many.
  FakeDrvr longOne("ABCDEFGHIJKLM");
  EXPECT_EQ(lex(longOne), hap_IDTooLong);
}

TEST_F(LexTest, DecimalNumbers) {
  // The value is the 16 digits read as an integer times ten to the exponent: 12 is
  // 1200000000000000 with exponent -14. An E without digits belongs to the suffix, as in 5E and
  // 5EV. Digits beyond the sixteenth are counted in `extra`, and the exponent still allows for
  // them: the 20-digit number has exponent 4.
  const struct {
    const char* in;
    int16_t sign;
    const char* digits;
    int16_t exponent;
    const char* suffix;
    uint8_t extra;
  } rows[] = {
      {"12;", 0, "1200000000000000", -14, "", 0},
      {"1.5 E 3;", 0, "1500000000000000", -12, "", 0},  // 1500
      {"-0.25;", 1, "2500000000000000", -16, "", 0},
      {"+.5e-2;", 0, "5000000000000000", -18, "", 0},
      {"0.000;", 0, "0000000000000000", -19, "", 0},
      {"0;", 0, "0000000000000000", -16, "", 0},
      {"5E;", 0, "5000000000000000", -15, "E", 0},
      {"50MHZ;", 0, "5000000000000000", -14, "MHZ", 0},
      {"-30 dBm,", 1, "3000000000000000", -14, "DBM", 0},
      {"10 /s;", 0, "1000000000000000", -14, "/S", 0},
      {"5EV;", 0, "5000000000000000", -15, "EV", 0},
      {"12345678901234567890;", 0, "1234567890123456", 4, "", 4},
      {"1234567890123456.789;", 0, "1234567890123456", 0, "", 3},
      {"1e32759;", 0, "1000000000000000", 32744, "", 0},
  };
  for (const auto& r : rows) {
    FakeDrvr d(r.in);
    ASSERT_EQ(lex(d), scpi_tkDecimal) << r.in;
    EXPECT_EQ(tok.dec.value.bcd.sign, r.sign) << r.in;
    EXPECT_EQ(digits(), r.digits) << r.in;
    EXPECT_EQ(tok.dec.value.bcd.exponent, r.exponent) << r.in;
    EXPECT_EQ(suffix(), r.suffix) << r.in;
    EXPECT_EQ(tok.dec.value.extraCount, r.extra) << r.in;
    EXPECT_FALSE(d.badUnget) << r.in;
  }
}

TEST_F(LexTest, SurplusDigitsLiveInTheArenaShrunkToSize) {
  FakeDrvr d("12345678901234567890;");
  void* before = scpi_memMark(arena);
  ASSERT_EQ(lex(d), scpi_tkDecimal);
  ASSERT_NE(tok.dec.value.extra, nullptr);
  EXPECT_EQ(tok.dec.value.extra, before);
  const uint8_t want[] = {7, 8, 9, 0};
  EXPECT_EQ(std::memcmp(tok.dec.value.extra, want, 4), 0);
  // The four surplus digits take one byte each, and the unused rest of the allocation has been
  // given back.
  EXPECT_EQ(static_cast<unsigned char*>(scpi_memMark(arena)),
            static_cast<unsigned char*>(before) + 4);
}

TEST_F(LexTest, MalformedNumbers) {
  // A blank after E commits the lexer to an exponent, so "5E V" is bad although 5EV is a number
  // with a suffix. 1E32760 is one above the largest exponent accepted. 0.5E-32767 equals 5E-32768,
  // which would need a stored exponent of -32783 once the digits are scaled to 16 places.
  const struct { const char* in; HapCode hap; } rows[] = {
      {"+;", hap_badDecimal},        {"-x", hap_badDecimal},     {".;", hap_badDecimal},
      {"1.2.3", hap_badDecimal},     {"5E V", hap_badDecimal},   {"5E+;", hap_badDecimal},
      {"1E32760", hap_exponentTooLarge}, {"1E99999", hap_exponentTooLarge},
      {"1ABCDEFGHIJKLMN", hap_suffixTooLong},
      {"0.5E-32767", hap_exponentTooLarge},
  };
  for (const auto& r : rows) {
    FakeDrvr d(r.in);
    EXPECT_EQ(lex(d), r.hap) << r.in;
  }
  FakeDrvr okSuffix("1ABCDEFGHIJKLM;");  // 13 suffix characters
  EXPECT_EQ(lex(okSuffix), scpi_tkDecimal);
}

TEST_F(LexTest, TooManyFractionDigitsAreRefused) {
  FakeDrvr d("0.");
  // With the final 1 this makes 32768 fraction digits, one more than a signed 16-bit count can
  // hold.
  d.feed(std::string(32767, '0'));
  d.feed("1");
  EXPECT_EQ(lex(d), hap_decimalTooLong);
}

TEST_F(LexTest, Strings) {
  // A doubled delimiter stands for one character, the other kind of quote is ordinary text, and so
  // is a newline sent without END. The lexer has to read one value past a closing quote to tell it
  // from a doubled one, and puts that value back.
  const struct { const char* in; const char* text; const char* rest; } rows[] = {
      {"'abc';", "abc", ";"},
      {"\"a\"\"b\"", "a\"b", ""},
      {"'it''s'", "it's", ""},
      {"\"x'y\"", "x'y", ""},
      {"''", "", ""},
      {"'a\nb'", "a\nb", ""},
  };
  for (const auto& r : rows) {
    FakeDrvr d(r.in);
    ASSERT_EQ(lex(d), scpi_tkString) << r.in;
    EXPECT_EQ(std::string(tok.str.text), r.text);
    EXPECT_EQ(tok.str.length, std::strlen(r.text));
    EXPECT_EQ(d.remaining(), std::strlen(r.rest));
  }
}

TEST_F(LexTest, StringLimitsAndPseudoCharacters) {
  FakeDrvr ok("'" + std::string(254, 'x') + "'");
  ASSERT_EQ(lex(ok), scpi_tkString);
  EXPECT_EQ(tok.str.length, 254);

  // While the excess is skipped, the doubled quote must still not be taken for the end of the
  // string.
  FakeDrvr tooLong("'" + std::string(255, 'x') + "y''z';");
  EXPECT_EQ(lex(tooLong), hap_tooMuchData);
  EXPECT_EQ(tooLong.remaining(), 1u);  // the rest of the string was dropped, ';' put back

  for (int16_t p : {LEX_END, LEX_NL_END, LEX_GET}) {
    FakeDrvr d("'ab");
    d.feedPseudo(p);
    EXPECT_EQ(lex(d), hap_stringInvalid);
    EXPECT_EQ(d.remaining(), 1u);  // the pseudo-character stays for the parser
  }
}

TEST_F(LexTest, NonDecimalNumbers) {
  // Leading zeros are dropped, but a number made of zeros keeps one: #B000 gives "0". Letters
  // become upper case.
  const struct { const char* in; uint16_t radix; uint16_t bits; const char* digits; } rows[] = {
      {"#H00FF;", 16, 4, "FF"}, {"#hff;", 16, 4, "FF"}, {"#B000,", 2, 1, "0"},
      {"#Q377 ", 8, 3, "377"},   {"#b101;", 2, 1, "101"},
  };
  for (const auto& r : rows) {
    FakeDrvr d(r.in);
    ASSERT_EQ(lex(d), scpi_tkNonDecimal) << r.in;
    EXPECT_EQ(tok.nond.radix, r.radix);
    EXPECT_EQ(tok.nond.bitsPerDigit, r.bits);
    EXPECT_STREQ(tok.nond.digits, r.digits);
  }
  const struct { const char* in; HapCode hap; } bad[] = {
      {"#Q8", hap_badNonDDigit}, {"#H;", hap_badNonDDigit}, {"#B12", hap_badNonDDigit},
      {"#X1", hap_badNonDType},  {"#HG", hap_badNonDDigit},
  };
  for (const auto& r : bad) {
    FakeDrvr d(r.in);
    EXPECT_EQ(lex(d), r.hap) << r.in;
  }
  FakeDrvr most("#H" + std::string(255, 'F') + ";");
  EXPECT_EQ(lex(most), scpi_tkNonDecimal);
  // Leading zeros do not count towards the limit of 255 digits; the 256 digits behind them exceed
  // it.
  FakeDrvr tooMany("#H00" + std::string(256, 'F'));
  EXPECT_EQ(lex(tooMany), hap_argOutOfRange);
}

TEST_F(LexTest, BlockHeadersLeaveTheDataUnread) {
  FakeDrvr d("#15hello");
  ASSERT_EQ(lex(d), scpi_tkBlock);
  EXPECT_EQ(tok.block.count, 5u);
  EXPECT_EQ(tok.block.indefinite, 0);
  // The five data bytes stay in the stream for the block builder to fetch.
  EXPECT_EQ(d.remaining(), 5u);

  FakeDrvr indef("#0abc");
  ASSERT_EQ(lex(indef), scpi_tkBlock);
  EXPECT_EQ(tok.block.indefinite, 1);
  EXPECT_EQ(indef.remaining(), 3u);

  // The header announces three length digits, but x follows the first. It is put back.
  FakeDrvr shortCount("#31x");
  EXPECT_EQ(lex(shortCount), hap_badBlock);
  EXPECT_EQ(shortCount.remaining(), 1u);
}

TEST_F(LexTest, MacroParametersAndInvalidCharacters) {
  FakeDrvr d("$7;");
  ASSERT_EQ(lex(d), scpi_tkMacroParm);
  EXPECT_EQ(tok.macro.number, 7);
  // An underscore or a slash is valid inside a mnemonic or a suffix, but cannot start a token.
  for (const char* in : {"$0", "$a", "_TRG", "/", "!", "\x80"}) {
    FakeDrvr bad(in);
    EXPECT_EQ(lex(bad), hap_invalidChar) << in;
  }
}

TEST_F(LexTest, Expressions) {
  // The opening parenthesis has already been consumed when scpi_lexExpression is called, so it
  // counts as the first of six allowed levels, and the final one in the input closes it without
  // being copied. Parentheses inside strings and counted blocks are plain data: in #13a)b) the
  // three bytes a)b belong to the block. An indefinite block is refused.
  const struct { const char* in; HapCode hap; const char* text; } rows[] = {
      {"1,2)", hap_OK, "1,2"},
      {"(((((x)))))) ", hap_OK, "(((((x)))))"},  // six levels in all
      {"((((((x))))))) ", hap_exprInvalid, ""},  // seven
      {"'a)b')", hap_OK, "'a)b'"},
      {"#13a)b)", hap_OK, "#13a)b"},
      {"#H1F)", hap_OK, "#H1F"},
      {"#0)", hap_exprInvalid, ""},
      {"#Z)", hap_exprInvalid, ""},
      {"a\x01)", hap_exprCharInvalid, ""},
  };
  for (const auto& r : rows) {
    FakeDrvr d(r.in);
    char buf[256] = {};
    char* w = buf;
    // The function moves w and lowers room but writes no terminator; one byte of the buffer is
    // held back for the one added below.
    int32_t room = 255;
    EXPECT_EQ(scpi_lexExpression(d.handle(), &w, &room), r.hap) << r.in;
    if (r.hap == hap_OK) {
      *w = '\0';
      EXPECT_STREQ(buf, r.text);
      EXPECT_EQ(room, 255 - static_cast<int32_t>(std::strlen(r.text)));
    }
  }
  FakeDrvr nl("ab");
  nl.feedPseudo(LEX_NL_END);
  char buf[8];
  char* w = buf;
  int32_t room = 8;
  EXPECT_EQ(scpi_lexExpression(nl.handle(), &w, &room), hap_exprCharInvalid);
  EXPECT_EQ(nl.remaining(), 1u);

  FakeDrvr full("abcd)");
  w = buf;
  room = 3;
  EXPECT_EQ(scpi_lexExpression(full.handle(), &w, &room), hap_exprTooLong);
  EXPECT_EQ(w, buf + 3);  // nothing written past the room
}

TEST_F(LexTest, CleanupStopsAtTheMessageEnd) {
  FakeDrvr d("abc;def\nnext");
  // A semicolon does not stop the cleanup. The newline does and is consumed, which is reported as
  // 1.
  EXPECT_EQ(scpi_lexCleanup(d.handle()), 1);
  EXPECT_EQ(d.remaining(), 4u);

  FakeDrvr p("ab");
  p.feedPseudo(LEX_GET);
  p.feed("c");
  p.feedPseudo(LEX_NL_END);
  // The result is 0 because the message end was left in the stream.
  EXPECT_EQ(scpi_lexCleanup(p.handle()), 0);
  EXPECT_EQ(p.remaining(), 1u);  // NL_END put back, GET dropped
}
}  // namespace
