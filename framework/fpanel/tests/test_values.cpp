// Typed accessors and number formatting over the evaluator's state vector and the units module.
#include "framework/fpanel/fp2acc.h"
#include "framework/fpanel/tests/fp_fixture.h"

namespace fpfix {
namespace {

inline const Fp2_Discipline discF64 = {siOpen, nullptr, nullptr, nullptr,
                                       fp2acc_getFloat64, fp2acc_setFloat64,
                                       fp2acc_numFormatDouble, fp2acc_incrFloat64};
inline const Fp2_Discipline discRaw = {siOpen, nullptr, nullptr, nullptr,
                                       fp2acc_getRawFloat64, fp2acc_setRawFloat64,
                                       fp2acc_numFormatDouble, fp2acc_incrRawFloat64};
inline const Fp2_Discipline discEnum = {siOpen, nullptr, nullptr, nullptr,
                                        fp2acc_getEnum, fp2acc_setEnum,
                                        fp2acc_enumFormat, fp2acc_incrEnumNOP};
inline const Fp2_Discipline discBool = {siOpen, nullptr, nullptr, nullptr,
                                        fp2acc_getBoolean, fp2acc_setBoolean,
                                        fp2acc_booleanFormat, fp2acc_incrEnumNOP};
inline const Fp2_Discipline* const DISC_f64 = &discF64;
inline const Fp2_Discipline* const DISC_raw = &discRaw;
inline const Fp2_Discipline* const DISC_enum = &discEnum;
inline const Fp2_Discipline* const DISC_bool = &discBool;

Fp2_AFData withDisc(const Fp2_AFData& base, const Fp2_Discipline* const* d) {
  Fp2_AFData r = base;
  r.discipline = d;
  return r;
}
inline Fp2_AFData afWatts = withDisc(afPower, &DISC_f64);
inline Fp2_AFData afRaw = withDisc(afPower, &DISC_raw);
inline Fp2_AFData afModeE = withDisc(afMode, &DISC_enum);
inline Fp2_AFData afStateB = withDisc(afState, &DISC_bool);
inline const Fp2_AFPtr AFUN_watts = &afWatts;
inline const Fp2_AFPtr AFUN_raw = &afRaw;
inline const Fp2_AFPtr AFUN_modeE = &afModeE;
inline const Fp2_AFPtr AFUN_stateB = &afStateB;

class Values : public EngineFixture {
 protected:
  va_list* none() { return nullptr; }
  Fp2_Value number(double v) {
    Fp2_Value x{};
    x.v.kind = se_dtNumber;
    x.v.lead.valueType = nox_F64;
    x.v.data.number.wide.f64 = v;
    return x;
  }
  Fp2_Value choice(uint32_t kind, int v) {
    Fp2_Value x{};
    x.v.kind = kind;
    if (kind == se_dtEnum)
      x.v.lead.enumValue = v;
    else
      x.v.lead.boolValue = static_cast<uint8_t>(v);
    return x;
  }
};

TEST_F(Values, FloatReadAndSetInWattsAndInDbm) {
  // Channel 1 holds 1 mW: 0 dBm in the record's default suffix (dBm).
  Fp2_Value v = number(99);
  ASSERT_EQ(fp2acc_getFloat64(af, &AFUN_watts, &v, &tablesMode(), none()), hap_OK);
  EXPECT_NEAR(v.v.data.number.wide.f64, 0.0, 1e-9);
  Fp2_Value set = number(-10);
  ASSERT_EQ(fp2acc_setFloat64(af, &AFUN_watts, &set, nullptr, &tablesMode(), none()), hap_OK);
  EXPECT_NEAR(get<double>(IST_power, 0), 1e-4, 1e-12);
  Fp2_Value watts = number(0.25);
  ASSERT_EQ(fp2acc_setFloat64(af, &AFUN_watts, &watts, SUFF_watt, &tablesMode(), none()), hap_OK);
  EXPECT_DOUBLE_EQ(get<double>(IST_power, 0), 0.25);
  af->fpa_setAFDefaultSuff(af, &AFUN_watts, SUFF_watt);
  ASSERT_EQ(fp2acc_getFloat64(af, &AFUN_watts, &v, &tablesMode(), none()), hap_OK);
  EXPECT_NEAR(v.v.data.number.wide.f64, 0.25, 1e-12);
}

TEST_F(Values, IncrementAddsInTheDefaultSuffixUnit) {
  ASSERT_EQ(fp2acc_incrFloat64(af, &AFUN_watts, 3.0, &tablesMode(), none()), hap_OK);
  EXPECT_NEAR(get<double>(IST_power, 0), 1e-3 * std::pow(10.0, 0.3), 1e-9);  // +3 dB
  ASSERT_EQ(fp2acc_incrRawFloat64(af, &AFUN_raw, 0.5, &tablesMode(), none()), hap_OK);
  EXPECT_NEAR(get<double>(IST_power, 0), 1e-3 * std::pow(10.0, 0.3) + 0.5, 1e-9);
}

TEST_F(Values, EvaluatorClipsAndItsReportCountsAsSuccess) {
  Fp2_Value watts = number(5.0);
  EXPECT_EQ(fp2acc_setFloat64(af, &AFUN_watts, &watts, SUFF_watt, &tablesMode(), none()), hap_OK);
  EXPECT_DOUBLE_EQ(get<double>(IST_power, 0), 1.0);
  EXPECT_EQ(reportedCodes().size(), 1u);  // the evaluator's own clipping report
}

TEST_F(Values, WrongValueKindsReadAndWriteNothing) {
  Fp2_Value e = choice(se_dtEnum, 1);
  EXPECT_EQ(fp2acc_setFloat64(af, &AFUN_watts, &e, nullptr, &tablesMode(), none()),
            hap_FPInvalidDataType);
  Fp2_Value n = number(1);
  EXPECT_EQ(fp2acc_setEnum(af, &AFUN_modeE, &n, nullptr, &tablesMode(), none()),
            hap_FPInvalidDataType);
  EXPECT_DOUBLE_EQ(get<double>(IST_power, 0), 1e-3);
  EXPECT_EQ(get<int32_t>(IST_mode), 2);
}

TEST_F(Values, EnumerationsAndBooleansConvertBothWays) {
  struct Case {
    const Fp2_AFPtr* record;
    uint32_t kind;
    int given;
    int stored;
  } cases[] = {
      {&AFUN_stateB, se_dtEnum, 2, 1},     // boolean from enumeration: index not 0
      {&AFUN_stateB, se_dtEnum, 0, 0},
      {&AFUN_modeE, se_dtBoolean, 1, 1},   // enumeration from boolean: byte exactly 1
      {&AFUN_modeE, se_dtBoolean, 2, 0},
      {&AFUN_modeE, se_dtEnum, 7, 7},
  };
  for (const Case& c : cases) {
    Fp2_Value v = choice(c.kind, c.given);
    ASSERT_EQ(af->fpa_setValue(af, c.record, &v, nullptr, &tablesMode()), hap_OK);
    if (c.record == &AFUN_stateB)
      EXPECT_EQ(get<uint8_t>(IST_state), c.stored) << c.given;
    else
      EXPECT_EQ(get<int32_t>(IST_mode), c.stored) << c.given;
  }
  Fp2_Value asEnum = choice(se_dtEnum, 9);
  put<uint8_t>(IST_state, 1);
  ASSERT_EQ(af->fpa_getValue(af, &AFUN_stateB, &asEnum, &tablesMode()), hap_OK);
  EXPECT_EQ(asEnum.v.lead.enumValue, 1);
}

TEST_F(Values, EnumerationFormatShowsTheTextOrTheNumber) {
  char out[FP2_TEXT_MAX + 1];
  put<int32_t>(IST_mode, 1);
  EXPECT_EQ(fp2acc_enumFormat(af, &AFUN_modeE, nullptr, out, &tablesMode(), none()), hap_OK);
  EXPECT_STREQ(out, "On");
  put<int32_t>(IST_mode, 7);
  EXPECT_EQ(fp2acc_enumFormat(af, &AFUN_modeE, nullptr, out, &tablesMode(), none()),
            hap_FPInvalidEnumValue);
  EXPECT_STREQ(out, "7?");
  EXPECT_EQ(fp2acc_incrEnumNOP(af, &AFUN_modeE, 1.0, &tablesMode(), none()), hap_OK);
  EXPECT_EQ(get<int32_t>(IST_mode), 7);
}

// ---- formatting ----
using FormatFn = HapCode (*)(Fp2_AFHandle*, const Fp2_AFPtr*, const Fp2_NumberFormat*, char*,
                             const uint8_t*, va_list*);

struct FormatCase {
  const char* name;
  const Fp2_MessPtr* format;
  double value;
  char radix;
  const char* expected;
  HapCode result;
};

TEST_F(Values, FormatMembers) {
  put<double>(IST_power_max, 1e6);
  const Fp2_NumberFormat hz = {&MESS_fmtHz, 5, -127, -127, -127, ' ', '0'};
  auto fmt = [](const Fp2_MessPtr* m) { return Fp2_NumberFormat{m, 127, -127, -127, 0, 0, 0}; };
  const std::string wide = " 1.000000000000000 " + std::string(FP2_TEXT_MAX - 19, '-');
  const FormatCase cases[] = {
      {"engineering kHz", nullptr, 12345.678, '.', " 12.346kHz", hap_OK},
      {"engineering micro", nullptr, 0.0005, '.', " 500.00uHz", hap_OK},
      {"carry to the next prefix", nullptr, 999.996, '.', " 1.0000kHz", hap_OK},
      {"radix comma", &MESS_fmtF, 1.5, ',', "1,500000", hap_OK},
      {"short of 70000", &MESS_fmtHd, 70000, '.', "4464", hap_OK},
      {"binary width 5", &MESS_fmt5b, 5, '.', "<  101>", hap_OK},
      {"binary zero flag", &MESS_fmt05b, 5, '.', "00101", hap_OK},
      {"binary of zero", &MESS_fmtB, 0, '.', "0", hap_OK},
      {"no conversion", &MESS_fmtNone, 1, '.', "", hap_formatterError},
      {"l before a float", &MESS_fmtLf, 1, '.', "", hap_formatterError},
      {"too long", &MESS_fmtLong, 1, '.', nullptr, hap_OK},
      {"cut to 89", &MESS_fmtWide, 1, '.', wide.c_str(), hap_OK},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    put<double>(IST_power, c.value, 0);
    af->radix = c.radix;
    Fp2_NumberFormat f = c.format ? fmt(c.format) : hz;
    char out[FP2_TEXT_MAX + 1] = "x";
    FormatFn member = c.format == &MESS_fmtHd || c.format == &MESS_fmtNone ? fp2acc_decFormat
                                                                            : fp2acc_numFormatDouble;
    if (c.format == &MESS_fmt5b || c.format == &MESS_fmt05b || c.format == &MESS_fmtB)
      member = fp2acc_binFormat;
    EXPECT_EQ(member(af, &AFUN_raw, &f, out, &tablesMode(), none()), c.result);
    if (c.expected)
      EXPECT_STREQ(out, c.expected);
    else
      EXPECT_EQ(std::string(out), std::string(FP2_TEXT_MAX, '*'));
  }
  af->radix = '.';
}

TEST_F(Values, FixedFieldWithItsCursor) {
  const Fp2_NumberFormat edit = {&MESS_fmtS, 127, 2, -3, 0, ' ', '0'};
  struct Case {
    double value;
    int8_t cursorDigit;
    const char* text;
    int cursor;
  } cases[] = {
      {0.0, 0, "   0.000", 3},
      {12.5, -1, "  12.500", 5},
  };
  for (const Case& c : cases) {
    Nox_Bcd bcd;
    dtobcd(c.value, &bcd);
    char text[FP2_WORK_MAX + 1];
    char prefix = 'x';
    int cursor = -7;
    fp2acc_bcdLayout(af, &bcd, &edit, c.cursorDigit, text, &prefix, &cursor);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(cursor, c.cursor) << c.value;
    EXPECT_EQ(prefix, ' ');
  }
  // The same through a numeric entry's edit line, with the instance's cursor digit.
  put<double>(IST_power, 12.5, 0);
  put<double>(IST_power_max, 100.0);
  int16_t subops[10] = {1};
  Fp2_Instance inst = {nullptr, af, &AFUN_raw, subops, -1, 0};
  char out[FP2_TEXT_MAX + 1];
  EXPECT_EQ(fp2acc_numFmtForCursorMode(&inst, out, &edit), hap_OK);
  EXPECT_STREQ(out, "  12.500");
  EXPECT_EQ(inst.displayCursor, 5);
}

}  // namespace
}  // namespace fpfix
