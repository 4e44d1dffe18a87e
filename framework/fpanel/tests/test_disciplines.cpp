// The entry disciplines on the engine fixture: typed numbers set through the evaluator, the edit
// line's rules, digit and knob modes, radix numbers, enumerations, booleans, texts and names.
#include <cmath>
#include <cstring>

#include "framework/fpanel/tests/fp_fixture.h"

namespace fpfix {
namespace {

// A 64-bit unsigned number typed in hexadecimal (no record of the instrument names this open).
const Fp2_Discipline discHex64 = {fp2d_uint64hexOpenDisc, fp2d_numExternalFormat,
                                  fp2d_uint64GetCommonValue, fp2d_uint64SetCommonValue,
                                  fp2acc_getUInt64,      fp2acc_setUInt64,
                                  fp2acc_uint64hexFormat, nullptr};
const Fp2_Discipline* const DISC_hex64 = &discHex64;
const Fp2_Discipline discHex = {fp2d_hexOpenDisc, fp2d_numExternalFormat, fp2d_numGetCommonValue,
                                fp2d_numSetCommonValue, fp2acc_getInt32, fp2acc_setInt32,
                                fp2acc_hexFormat, fp2acc_incrInt32};
const Fp2_Discipline* const DISC_hex = &discHex;
Fp2_AFData afHex64 = {&FCOD_level, &DISC_hex64, &MESS_other, nullptr, 0, 0, 0, 0, 0,
                      fp2_afNumber, nullptr, nullptr, nullptr, nullptr, nullptr};
Fp2_AFData afHex = {&FCOD_level, &DISC_hex, &MESS_other, nullptr, 0, 0, 0, 0, 0,
                    fp2_afNumber, nullptr, nullptr, nullptr, nullptr, nullptr};
const Fp2_AFPtr AFUN_hex64 = &afHex64;
const Fp2_AFPtr AFUN_hex = &afHex;

double bcdValue(const Nox_Bcd& b) {
  double v = 0;
  for (uint8_t d : b.digits) v = v * 10 + d;
  v *= std::pow(10.0, b.exponent);
  return b.sign ? -v : v;
}

class DisciplineTest : public EngineFixture {
 protected:
  void select(const Fp2_AFPtr& r) {
    ASSERT_EQ(af->fpa_selectAF(af, &r, FP2_ROLES_ALL, &tablesMode()), hap_OK);
    ASSERT_NE(af->entry, nullptr);
  }
  Fp2_DiscHandle* d() { return reinterpret_cast<Fp2_DiscHandle*>(af->entry); }
  Fp2_DiscState* st() { return d()->state; }
  HapCode key(int16_t code) { return af->entry->ops->key(af->entry, code, 0); }
  HapCode ch(char c) { return af->entry->ops->key(af->entry, static_cast<unsigned char>(c), 2); }
  // Keys written as text: digits, '.', 'E' as keypad codes, '-' the minus-or-backspace key,
  // '+' plus, '~' change sign, '<' left, '>' right, '#' backspace, 'x' delete, 'c' clear.
  HapCode keys(const char* text) {
    HapCode rc = hap_OK;
    for (const char* p = text; *p; ++p) {
      int16_t code;
      switch (*p) {
        case '.': code = 16; break;
        case 'E': code = 19; break;
        case '-': code = 24; break;
        case 'm': code = 18; break;
        case '+': code = 17; break;
        case '~': code = 20; break;
        case '<': code = 21; break;
        case '>': code = 22; break;
        case '#': code = 23; break;
        case 'x': code = 25; break;
        case 'c': code = 30; break;
        case 'A': code = 10; break;
        default: code = static_cast<int16_t>(*p - '0');
      }
      rc = key(code);
    }
    return rc;
  }
  std::string line() { return st()->line ? st()->line : ""; }
  std::string readout(const Fp2_AFPtr& r) {
    char out[FP2_TEXT_MAX + 1];
    af->fpa_formatAF(af, &r, out, FP2_FORMAT_DISPLAY, &tablesMode());
    return out;
  }
  void setName(const char* text) {
    Scpi_ParmValue v{};
    v.kind = se_dtString;
    v.lead.length = static_cast<int16_t>(std::strlen(text));
    v.data.text = text;
    Scpi_ParmValue* parms[1] = {&v};
    Se_Fop req = request(&codes.textCode.body, 0, parms, 1);
    uint32_t status = 0;
    ASSERT_EQ(se->evaluate(se, &req, nullptr, &status, 1), hap_OK);
  }
  std::string name() {
    char text[16] = {};
    EXPECT_EQ(is->get(is, &IST_name, text, 0, IST_name.type), hap_OK);
    return text;
  }
};

TEST_F(DisciplineTest, TypedDigitsAndMegahertzTerminatorSetThroughTheEvaluator) {
  select(AFUN_freq);
  EXPECT_EQ(st()->mode, FP2D_DIGIT);
  // Typing starts an edit and shows the suffix's terminator menu.
  for (int16_t k : {1, 2, 16, 5}) af->fpa_key(af, k, 0);
  EXPECT_EQ(line(), "12.5");
  EXPECT_EQ(readout(AFUN_freq), "12.5");
  EXPECT_EQ(menu->currentMenu(menu), MENU_other);
  EXPECT_EQ(af->entry->ops->terminator(af->entry, 6, nullptr), hap_FPDisciplineDone);
  EXPECT_DOUBLE_EQ(get<double>(IST_scale), 12.5e6);
  // The edit is over: the line is empty, the home mode is back and the menu is gone.
  EXPECT_EQ(line(), "");
  EXPECT_EQ(st()->mode, FP2D_DIGIT);
  EXPECT_EQ(menu->currentMenu(menu), MENU_root);
  EXPECT_TRUE(reports().empty());
}

TEST_F(DisciplineTest, EditLineCases) {
  struct Case {
    const char* keys;
    const char* line;
    HapCode last;
  } cases[] = {
      {".", "0.", hap_OK},
      {"E", "1E", hap_OK},
      {"-.", "-0.", hap_OK},
      {"-E", "-1E", hap_OK},
      {"1.2.", "12.", hap_OK},           // a second point moves it to the cursor
      {"2E3.", "2E3", hap_keyIgnored},   // no point in the exponent
      {"2E3<<E", "2E3", hap_keyIgnored},  // the cursor on the 'E'
      {"2E34<E", "23E4", hap_OK},         // 'E' typed again moves the exponent marker
      {"12Em5<<<<E", "1E25", hap_OK},     // the old marker goes with its '-'
      {"123456789012", "123456789012", hap_OK},
      {"1234567890123", "123456789012", hap_keyIgnored},  // the 13th character
      {"12-", "1", hap_OK},              // minus-or-backspace removes
      {"-", "-", hap_OK},                // and starts a negative number
      {"+", "", hap_OK},                 // plus on an empty line changes nothing
      {"m", "-", hap_OK},
      {"5m", "-5", hap_OK},
      {"5mm", "-5", hap_OK},
      {"-5+", "5", hap_OK},
      {"2E3m", "2E-3", hap_OK},
      {"2Em3~", "2E3", hap_OK},          // change sign in the exponent
      {"2E3~", "2E-3", hap_OK},
      {"A", "", hap_keyIgnored},         // letters are not digits of a decimal number
      {"2Em3<<<x", "23", hap_OK},        // delete on 'E' takes its '-' along
      {"12<<#", "12", hap_keyIgnored},   // backspace at the start
      {"12c", "", hap_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    select(AFUN_freq);
    EXPECT_EQ(keys(c.keys), c.last);
    EXPECT_EQ(line(), c.line);
    af->fpa_clearAF(af);
  }
}

TEST_F(DisciplineTest, TypedCharactersFollowTheKeyRules) {
  select(AFUN_freq);
  EXPECT_EQ(ch('1'), hap_OK);
  EXPECT_EQ(ch('e'), hap_OK);
  EXPECT_EQ(ch('-'), hap_OK);
  EXPECT_EQ(ch('3'), hap_OK);
  EXPECT_EQ(line(), "1E-3");
  EXPECT_EQ(ch('x'), hap_FPUnknownKey);
  EXPECT_EQ(ch(8), hap_OK);
  EXPECT_EQ(line(), "1E-");
  EXPECT_EQ(af->entry->ops->key(af->entry, 1, 1), hap_FPUnknownKey);
}

TEST_F(DisciplineTest, DecimalTextToDigitBlock) {
  struct Case {
    const char* text;
    int8_t t;
    int16_t sign;
    const char* digits;  // significant digits
    int16_t exponent;
  } cases[] = {
      {"12.5", 0, 0, "125", -14},
      {"E3", 0, 0, "1", -12},
      {".E2", 0, 0, "1", -13},
      {"-0.05", 0, 1, "5", -17},
      {"12.5", 6, 0, "125", -8},
      {"2E1234", 0, 0, "2", 9999 - 15},
      {"2E-1234", 0, 0, "2", -9999 - 15},
      {"2E123", 0, 0, "2", 123 - 15},
      {"2E-123", 0, 0, "2", -123 - 15},
      // 17 significant digits: the 17th is dropped and the exponent corrected.
      {"12345678901234567", 0, 0, "1234567890123456", 1},
      {"1234567890.1234567", 0, 0, "1234567890123456", -6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Nox_Bcd b;
    fp2d_textToBCD(c.text, '.', c.t, &b);
    EXPECT_EQ(b.sign, c.sign);
    EXPECT_EQ(b.exponent, c.exponent);
    std::string digits;
    for (uint8_t v : b.digits) digits += static_cast<char>('0' + v);
    std::string want = std::string(c.digits) + std::string(16 - std::strlen(c.digits), '0');
    EXPECT_EQ(digits, want);
  }
  Nox_Bcd b;
  fp2d_textToBCD("12345678901234567", '.', 0, &b);
  EXPECT_NEAR(bcdValue(b), 12345678901234567.0, 10.0);
}

TEST_F(DisciplineTest, RadixTextConversions) {
  uint64_t u = 7;
  EXPECT_EQ(fp2d_baseStrToUInt64("ff", 16, &u), hap_OK);
  EXPECT_EQ(u, 255u);
  EXPECT_EQ(fp2d_baseStrToUInt64("FFFFFFFFFFFFFFFF", 16, &u), hap_OK);
  EXPECT_EQ(u, ~uint64_t{0});
  EXPECT_EQ(fp2d_baseStrToUInt64("-5", 16, &u), hap_fail);
  EXPECT_EQ(fp2d_baseStrToUInt64("12", 2, &u), hap_fail);
  double x = 0;
  EXPECT_EQ(fp2d_baseStrToFloat64("-101", 2, 2, &x), hap_OK);
  EXPECT_DOUBLE_EQ(x, -20.0);
  EXPECT_EQ(fp2d_baseStrToFloat64("19", 8, 0, &x), hap_fail);
}

TEST_F(DisciplineTest, UnsignedValueTypedNegativeIsRefusedAndStaysInTheLine) {
  select(AFUN_hex64);
  EXPECT_EQ(keys("-5"), hap_OK);
  EXPECT_EQ(line(), "-5");
  EXPECT_EQ(af->entry->ops->terminator(af->entry, 0, nullptr), hap_keyIgnored);
  EXPECT_EQ(line(), "-5");
  EXPECT_EQ(st()->mode, FP2D_INSERT);
}

TEST_F(DisciplineTest, HexadecimalEntryTakesLettersDecimalRefusesThem) {
  select(AFUN_hex);
  EXPECT_EQ(ch('f'), hap_OK);
  EXPECT_EQ(ch('F'), hap_OK);
  EXPECT_EQ(ch('g'), hap_FPUnknownKey);
  EXPECT_EQ(key(16), hap_keyIgnored);  // no point in a radix number
  EXPECT_EQ(line(), "fF");
  EXPECT_EQ(af->entry->ops->terminator(af->entry, 0, nullptr), hap_FPDisciplineDone);
  EXPECT_EQ(get<int32_t>(IST_level), 255);
  af->fpa_clearAF(af);
  select(AFUN_level);
  EXPECT_EQ(ch('A'), hap_FPUnknownKey);
  EXPECT_EQ(key(10), hap_FPUnknownKey);
  EXPECT_EQ(keys("-42"), hap_OK);
  EXPECT_EQ(af->entry->ops->terminator(af->entry, 0, nullptr), hap_FPDisciplineDone);
  EXPECT_EQ(get<int32_t>(IST_level), -42);
}

TEST_F(DisciplineTest, EmptyTerminatorEndsOnlyAnOpenEdit) {
  select(AFUN_freq);
  EXPECT_EQ(af->entry->ops->terminator(af->entry, 0, nullptr), hap_OK);
  EXPECT_EQ(keys("1c"), hap_OK);
  EXPECT_EQ(st()->mode, FP2D_DIGIT);
  EXPECT_EQ(keys("3#"), hap_OK);  // back to an empty line, still editing
  EXPECT_EQ(st()->mode, FP2D_INSERT);
  EXPECT_EQ(af->entry->ops->terminator(af->entry, 0, nullptr), hap_FPDisciplineDone);
  EXPECT_DOUBLE_EQ(get<double>(IST_scale), 2.0);  // the value it had
}

TEST_F(DisciplineTest, DigitModeStepsTheDigitUnderTheCursor) {
  select(AFUN_freq);
  ASSERT_EQ(st()->mode, FP2D_DIGIT);
  EXPECT_EQ(*st()->digit, 0);
  EXPECT_EQ(af->entry->ops->knob(af->entry, 3), hap_OK);
  EXPECT_DOUBLE_EQ(get<double>(IST_scale), 2.0 + 3.0);
  EXPECT_EQ(keys("<<"), hap_OK);  // up to the hundreds
  EXPECT_EQ(*st()->digit, 2);
  EXPECT_EQ(af->entry->ops->step(af->entry, 1), hap_OK);
  EXPECT_DOUBLE_EQ(get<double>(IST_scale), 105.0);
  EXPECT_EQ(af->entry->ops->step(af->entry, 5), hap_OK);  // any count but 1 steps down
  EXPECT_DOUBLE_EQ(get<double>(IST_scale), 5.0);
  EXPECT_EQ(af->entry->ops->knob(af->entry, 2), hap_OK);
  EXPECT_DOUBLE_EQ(get<double>(IST_scale), 205.0);
  // The readout marks the digit: its cursor is inside the readout.
  std::string text = readout(AFUN_freq);
  int8_t c = af->fpa_getDiscCursor(af, FP2_ROLE_ENTRY);
  ASSERT_GE(c, 0);
  ASSERT_LT(static_cast<size_t>(c), text.size());
  EXPECT_EQ(text[static_cast<size_t>(c)], '2');
}

TEST_F(DisciplineTest, DigitRingGoesThroughKnobModeWhenTheRecordAllowsIt) {
  struct Case {
    const Fp2_AFPtr* record;
    const char* moves;
    int32_t mode;
    int8_t digit;
  } cases[] = {
      {&AFUN_freq, "<<<", FP2D_KNOB, FP2D_WHOLE_VALUE},
      {&AFUN_freqNoKnob, "<<<", FP2D_DIGIT, -3},
      {&AFUN_freq, ">>>>", FP2D_KNOB, FP2D_WHOLE_VALUE},
      {&AFUN_freqNoKnob, ">>>>", FP2D_DIGIT, 2},
      {&AFUN_freq, "<<<<", FP2D_DIGIT, -3},   // from the whole value left to the lowest
      {&AFUN_freq, ">>>>>", FP2D_DIGIT, 2},   // and right to the highest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moves);
    select(*c.record);
    keys(c.moves);
    EXPECT_EQ(st()->mode, c.mode);
    EXPECT_EQ(*st()->digit, c.digit);
    af->fpa_clearAF(af);
  }
}

TEST_F(DisciplineTest, KnobModeAsksTheEvaluatorsRule) {
  select(AFUN_freq);
  keys("<<<");
  ASSERT_EQ(st()->mode, FP2D_KNOB);
  EXPECT_EQ(af->entry->ops->knob(af->entry, 2), hap_OK);
  EXPECT_DOUBLE_EQ(get<double>(IST_scale), 2002.0);  // two steps of the parameter's 1000
  EXPECT_EQ(af->entry->ops->step(af->entry, -1), hap_OK);
  EXPECT_DOUBLE_EQ(get<double>(IST_scale), 1002.0);
  // Typing leaves knob mode; the knob while editing goes back to it.
  EXPECT_EQ(keys("7"), hap_OK);
  EXPECT_EQ(st()->mode, FP2D_INSERT);
  EXPECT_EQ(af->entry->ops->knob(af->entry, 1), hap_OK);
  EXPECT_EQ(st()->mode, FP2D_KNOB);
  EXPECT_DOUBLE_EQ(get<double>(IST_scale), 2002.0);
}

TEST_F(DisciplineTest, EnumerationStepsThroughTheEvaluator) {
  struct Case {
    int16_t code;
    uint32_t source;
    int32_t after;
    HapCode rc;
  } cases[] = {
      {17, 0, 1, hap_OK}, {22, 0, 2, hap_OK}, {'+', 2, 2, hap_OK},  // clipped at the top
      {18, 0, 1, hap_OK}, {21, 0, 0, hap_OK}, {'-', 2, 0, hap_OK},
      {'x', 2, 0, hap_FPUnknownKey}, {5, 0, 0, hap_keyIgnored}, {29, 0, 0, hap_FPDisciplineCancel},
  };
  ASSERT_EQ(af->fpa_setUInt32(af, &AFUN_choice, 0, &tablesMode()), hap_OK);
  select(AFUN_choice);
  EXPECT_EQ(st()->mode, FP2D_INSERT);
  EXPECT_EQ(st()->line, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(af->entry->ops->key(af->entry, c.code, c.source), c.rc);
    EXPECT_EQ(get<int32_t>(IST_mode), c.after);
  }
  EXPECT_EQ(af->entry->ops->terminator(af->entry, 0, nullptr), hap_keyIgnored);
  EXPECT_EQ(af->entry->ops->knob(af->entry, 1), hap_OK);
  EXPECT_EQ(get<int32_t>(IST_mode), 1);
  EXPECT_EQ(readout(AFUN_choice), "On");
  EXPECT_EQ(af->fpa_getDiscCursor(af, FP2_ROLE_ENTRY), FP2D_NO_CURSOR);
}

TEST_F(DisciplineTest, EnumerationAndBooleanCommonValues) {
  char text[FP2_TEXT_MAX + 1];
  EXPECT_EQ(af->fpa_setUInt32(af, &AFUN_choice, 2, &tablesMode()), hap_OK);
  EXPECT_EQ(af->fpa_getText(af, &AFUN_choice, text, &tablesMode()), hap_OK);
  EXPECT_STREQ(text, "Other");
  EXPECT_DOUBLE_EQ(af->fpa_getFloat64(af, &AFUN_choice, &tablesMode()), 2.0);
  EXPECT_EQ(af->fpa_setFloat64(af, &AFUN_choice, 1.9, nullptr, &tablesMode()), hap_OK);
  EXPECT_EQ(get<int32_t>(IST_mode), 1);  // truncated towards zero
  EXPECT_EQ(af->fpa_setText(af, &AFUN_choice, "On", &tablesMode()), hap_FPInvalidCommonType);
  EXPECT_EQ(af->fpa_setUInt32(af, &AFUN_flag, 0x101, &tablesMode()), hap_OK);  // low byte
  EXPECT_EQ(get<uint8_t>(IST_state), 1);
  EXPECT_DOUBLE_EQ(af->fpa_getFloat64(af, &AFUN_flag, &tablesMode()), 1.0);
  EXPECT_EQ(af->fpa_getText(af, &AFUN_flag, text, &tablesMode()), hap_OK);
  EXPECT_STREQ(text, "On");
  // Records that are not enumerations: "?" for an enumeration, "" for a boolean.
  Fp2_AFData bare = afChoice;
  bare.kind = fp2_afText;
  Fp2_AFData bareFlag = afFlag;
  bareFlag.kind = fp2_afText;
  const Fp2_AFPtr bareRec = &bare, bareFlagRec = &bareFlag;
  EXPECT_EQ(af->fpa_getText(af, &bareRec, text, &tablesMode()), hap_OK);
  EXPECT_STREQ(text, "?");
  EXPECT_EQ(af->fpa_getText(af, &bareFlagRec, text, &tablesMode()), hap_OK);
  EXPECT_STREQ(text, "");
}

TEST_F(DisciplineTest, TextKnobWalksTheCharacterSet) {
  struct Case {
    const char* start;  // typed before the knob; the cursor is then moved onto its last char
    int16_t count;
    const char* line;
  } cases[] = {
      {"z", 1, "A"}, {"`", 1, "0"}, {"0", -1, "`"}, {"a", 81, "b"}, {"a", -81, "9"},
      {"", 1, "0"}, {"", -1, "`"},  // at the end of the text: appended
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " " + std::to_string(c.count));
    select(AFUN_text);
    for (const char* p = c.start; *p; ++p) ch(*p);
    if (*c.start) key(21);
    EXPECT_EQ(af->entry->ops->knob(af->entry, c.count), hap_OK);
    EXPECT_EQ(line(), c.line);
    EXPECT_EQ(af->fpa_getDiscCursor(af, FP2_ROLE_ENTRY), 0);  // on the chosen character
    af->fpa_clearAF(af);
  }
  // Turning on keeps walking from the remembered choice.
  select(AFUN_text);
  af->entry->ops->knob(af->entry, 10);  // from outside the set: the first character
  EXPECT_EQ(line(), "0");
  af->entry->ops->knob(af->entry, 36);
  EXPECT_EQ(line(), "A");
  af->entry->ops->step(af->entry, 1);
  EXPECT_EQ(line(), "B");
}

TEST_F(DisciplineTest, TextEntryKeysAndTerminator) {
  select(AFUN_text);
  EXPECT_EQ(key(16), hap_keyIgnored);     // the point is not in the set
  EXPECT_EQ(ch('.'), hap_FPUnknownKey);
  EXPECT_EQ(key(20), hap_keyIgnored);
  EXPECT_EQ(keys("12"), hap_OK);
  EXPECT_EQ(ch('a'), hap_OK);
  key(27);                                // overwrite
  key(21);
  EXPECT_EQ(ch('Z'), hap_OK);
  EXPECT_EQ(line(), "12Z");
  EXPECT_EQ(af->entry->ops->terminator(af->entry, 0, nullptr), hap_FPDisciplineDone);
  EXPECT_EQ(name(), "12Z");
  EXPECT_EQ(line(), "12Z");               // the line stays as typed
  EXPECT_EQ(key(30), hap_OK);             // clear of a plain text: empty
  EXPECT_EQ(line(), "");
  for (int i = 0; i < 79; ++i) ch('q');
  EXPECT_EQ(ch('q'), hap_keyIgnored);     // 79 characters at most
  EXPECT_EQ(line().size(), 79u);
}

TEST_F(DisciplineTest, NameEntryCases) {
  struct Case {
    const char* name;
    int16_t mode;  // 26 insert, 27 overwrite
    int cursor;
    char typed;
    const char* line;
    int cursorAfter;
  } cases[] = {
      {"AB", 26, 0, 'x', "AxB", 1},
      {"AB", 27, 0, 'x', "Ax", 1},
      {"AB", 26, 1, 'x', "ABx", 2},
      {"AB", 27, 1, 'x', "ABx", 2},
      {"ABCDEFGHIJKL", 26, 0, 'x', "ABCDEFGHIJKL", 0},  // 12 characters: ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.typed);
    setName(c.name);
    select(AFUN_name);
    EXPECT_EQ(line(), c.name);  // the name entry starts from the current name
    key(c.mode);
    for (int i = 0; i < c.cursor; ++i) key(22);
    EXPECT_EQ(ch(c.typed), hap_OK);
    EXPECT_EQ(line(), c.line);
    EXPECT_EQ(af->fpa_getDiscCursor(af, FP2_ROLE_ENTRY), c.cursorAfter);
    af->fpa_clearAF(af);
  }
}

TEST_F(DisciplineTest, NameEntryKeepsItsCursorOnACharacter) {
  setName("ABCDEFGHIJKL");
  select(AFUN_name);
  EXPECT_EQ(keys("7"), hap_OK);  // a keypad digit has no 12-character limit
  EXPECT_EQ(line(), "7ABCDEFGHIJKL");
  for (int i = 0; i < 20; ++i) key(22);
  EXPECT_EQ(af->fpa_getDiscCursor(af, FP2_ROLE_ENTRY), 12);  // on the last character
  EXPECT_EQ(key(25), hap_OK);  // deleting the last one leaves the cursor on the new last
  EXPECT_EQ(line(), "7ABCDEFGHIJK");
  EXPECT_EQ(af->fpa_getDiscCursor(af, FP2_ROLE_ENTRY), 11);
  // Clear restores the recalled name.
  EXPECT_EQ(key(30), hap_OK);
  EXPECT_EQ(line(), "ABCDEFGHIJKL");
  af->fpa_clearAF(af);
  setName("Q");
  select(AFUN_name);
  EXPECT_EQ(key(25), hap_OK);  // the only character stays
  EXPECT_EQ(line(), "Q");
  // The knob never enters whole-value mode on a name: it picks the character.
  EXPECT_EQ(af->entry->ops->knob(af->entry, 1), hap_OK);
  EXPECT_EQ(line(), "R");
  EXPECT_EQ(af->entry->ops->terminator(af->entry, 0, nullptr), hap_FPDisciplineDone);
  EXPECT_EQ(name(), "R");
}

TEST_F(DisciplineTest, InstancesComeFromThePoolsAndGoBack) {
  // Three pools: each selection takes one and gives it back at close.
  for (int i = 0; i < 10; ++i) {
    select(i % 2 ? AFUN_text : AFUN_freq);
    af->fpa_clearAF(af);
  }
  int free = 0;
  for (Fp2_Pool* p = af->pools; p; p = p->next) free += p->free;
  EXPECT_EQ(free, 3);
}

// The feed-gate discipline's set is the front-panel routines' clamping byte set.
TEST_F(DisciplineTest, FeedGateRecordSetsThroughTheClampingByteSet) {
  Fp2_AFData gate = afLevel;
  gate.discipline = &DISC_uint8Decimal_feedGate;
  const Fp2_AFPtr gateRec = &gate;
  Fp2_Value v{};
  v.v.kind = se_dtNumber;
  v.v.lead.valueType = nox_F64;
  v.v.data.number.wide.f64 = 300.0;
  EXPECT_EQ(af->fpa_setValue(af, &gateRec, &v, nullptr, &tablesMode()), hap_OK);
  EXPECT_DOUBLE_EQ(v.v.data.number.wide.f64, 255.0);
}

}  // namespace
}  // namespace fpfix
