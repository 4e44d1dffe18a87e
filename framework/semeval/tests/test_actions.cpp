// Parameter actions through the evaluator: set, step and limit per value type with the clip,
// report and wrap flags, MIN/MAX/DEF commands and queries, resolution, text actions.
#include <cmath>
#include <limits>

#include "framework/semeval/tests/se_fixture.h"
#include "framework/semeval/tests/se_records.h"

using namespace sefix;

namespace {

class ActionsTest : public SeFixture {
 protected:
  // Evaluates one command with one parsed parameter; returns its result.
  HapCode command(NodeCode& code, Scpi_ParmValue value, const Nox_IntAlignStruct* sfx = nullptr) {
    // Closing the previous evaluator lets one test send several commands or queries, each through
    // an evaluator opened on the table of the given code.
    if (se) se->head.close(se);
    se = nullptr;
    openEvaluator(&code.table);
    // Points at the by-value parameter, which lives until evaluate() has returned.
    Scpi_ParmValue* parms[] = {&value};
    Se_Fop r = request(&code.body, 0, parms, 1, sfx);
    return se->evaluate(se, &r, nullptr, nullptr, 1);
  }
  // A null parm asks the plain query: the request then counts zero parameters, and the null entry
  // in parms is not announced. The answer goes to *out.
  HapCode queryOf(NodeCode& code, Scpi_ParmValue* parm, Scpi_ParmValue* out) {
    if (se) se->head.close(se);
    se = nullptr;
    openEvaluator(&code.table);
    Scpi_ParmValue* parms[] = {parm};
    Scpi_ParmValue* results[] = {out};
    Se_Fop r = request(&code.body, 1, parms, parm ? 1 : 0);
    r.resultCount = 1;
    return se->evaluate(se, &r, results, nullptr, 1);
  }
  std::string lastText() {
    auto r = reports();
    return r.empty() ? std::string("<none>") : r.back().text;
  }
};

// ---- an unsigned 16-bit parameter limited to 0..3 ----
const uint16_t u16Upper[] = {3};
const uint16_t u16Lower[] = {0};
const uint16_t u16Step[] = {1};

struct LimitCase {
  const char* name;
  // As the rows show, 0x80 clips, 0x40 reports and 0x20 wraps. With neither clip nor wrap the old
  // value is kept.
  uint8_t flags;
  int value;       // parsed number
  uint16_t stored;
  const char* text;  // reported text, or "<none>"
};

// The start value 1 is neither limit, so each reaction to a typed 5 leaves a different number: 3
// when clipped, 0 when wrapped, 1 when kept. Every row expects hap_OK, because leaving the limits
// shows up in the report and not in the result.
TEST_F(ActionsTest, OutOfLimitU16IsClippedWrappedOrKeptByItsFlags) {
  const LimitCase cases[] = {
      {"clip and report", 0xC0, 5, 3, "value clipped to upper limit."},
      {"report only keeps", 0x40, 5, 1, "upper limit exceeded; no change."},
      {"no flags keeps silently", 0x00, 5, 1, "<none>"},
      {"wrap stores the other end", 0x20, 5, 0, "<none>"},
      {"wrap and report", 0x60, 5, 0, "value wrapped to lower limit."},
      {"clip silently", 0x80, 5, 3, "<none>"},
      {"inside the limits", 0xC0, 2, 2, "<none>"},
      {"on the limit", 0xC0, 3, 3, "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put<uint16_t>(IST_count, 1);
    // Without this a silent row would read the message of the row before it.
    clearReports();
    Ops ops(se_anySetU16, se_queryU16);
    ops.setFlags = c.flags;
    ops.limits(u16Upper, u16Lower);
    NodeCode code(&IST_count, ops, storeOnly);
    EXPECT_EQ(command(code, numberNarrow(c.value, nox_U16)), hap_OK);
    EXPECT_EQ(get<uint16_t>(IST_count), c.stored);
    EXPECT_EQ(lastText(), c.text);
    // Guards back(), which must not be called on an empty report list.
    if (std::string(c.text) != "<none>") {
      EXPECT_EQ(reports().back().code, hap_argOutOfRange);
    }
  }
}

// Steps computed in the type's width wrap; the overflow test turns the wrap into a limit
// reaction on the side the step was heading.
struct StepCase {
  const char* name;
  const Is_IdStruct* parm;
  Se_ActionFn set;
  Se_QueryFn query;
  const void* upper;
  const void* lower;
  const void* size;
  // A double holds every value of the integer types used here exactly, up to 4294967295, so one
  // table serves all types.
  double start;
  int16_t count;
  uint8_t flags;
  double stored;
  const char* text;
};

// With limits as wide as the type, a plain comparison cannot notice an overrun: 65535 + 1 becomes
// 0 in 16 bits, which lies inside 0..65535.
const uint16_t u16Max[] = {65535};
// Here 250 + 10 = 260 becomes 4 in 8 bits, which is below the lower limit 5. Judged by that number
// alone the step would clip to 5, while the row expects the upper limit 250.
const uint8_t u8Upper[] = {250}, u8Lower[] = {5}, u8Step[] = {10};
// For the signed type 120 + 10 = 130 becomes -126, and -120 - 10 = -130 becomes 126. Both lie
// inside the limits, so again only the overflow test can tell the side.
const int8_t i8Upper[] = {127}, i8Lower[] = {-128}, i8Step[] = {10};
const int32_t i32Upper[] = {10}, i32Lower[] = {-10}, i32Step[] = {3};
const uint32_t u32Upper[] = {4294967295u}, u32Lower[] = {0}, u32Step[] = {2};
const float f32Upper[] = {2.0f}, f32Lower[] = {0.5f}, f32Step[] = {0.25f};
const double f64Upper[] = {1.0}, f64Lower[] = {-1.0}, f64Step[] = {0.5};

// Reads the raw bytes in the parameter's own type and widens them to double. Types not listed,
// such as nox_BOOLEAN, are taken as one unsigned byte. EXPECT is used because ASSERT needs a
// function returning void.
double readAs(Is_Handle* is, const Is_IdStruct* d) {
  unsigned char buf[16] = {};
  EXPECT_EQ(is->get(is, d, buf, 0, d->type), hap_OK);
  switch (d->type) {
    case nox_U16: { uint16_t v; std::memcpy(&v, buf, 2); return v; }
    case nox_U8: return buf[0];
    // The cast brings back the sign: the byte 136 is read as -120.
    case nox_I8: return static_cast<int8_t>(buf[0]);
    case nox_I32: case nox_ENUM: { int32_t v; std::memcpy(&v, buf, 4); return v; }
    case nox_U32: { uint32_t v; std::memcpy(&v, buf, 4); return v; }
    case nox_F32: { float v; std::memcpy(&v, buf, 4); return v; }
    case nox_F64: { double v; std::memcpy(&v, buf, 8); return v; }
    default: return buf[0];
  }
}

// Counterpart of readAs(). The number must fit the parameter's type, since converting an
// out-of-range double to an integer is undefined.
void writeAs(Is_Handle* is, const Is_IdStruct* d, double x) {
  unsigned char buf[16] = {};
  switch (d->type) {
    case nox_U16: { uint16_t v = static_cast<uint16_t>(x); std::memcpy(buf, &v, 2); break; }
    case nox_U8: buf[0] = static_cast<uint8_t>(x); break;
    // Goes through int8_t first, because converting a negative double straight to an unsigned type
    // is undefined; -120 ends up as the byte 136.
    case nox_I8: buf[0] = static_cast<uint8_t>(static_cast<int8_t>(x)); break;
    case nox_I32: case nox_ENUM: { int32_t v = static_cast<int32_t>(x); std::memcpy(buf, &v, 4); break; }
    case nox_U32: { uint32_t v = static_cast<uint32_t>(x); std::memcpy(buf, &v, 4); break; }
    case nox_F32: { float v = static_cast<float>(x); std::memcpy(buf, &v, 4); break; }
    case nox_F64: std::memcpy(buf, &x, 8); break;
    default: buf[0] = static_cast<uint8_t>(x);
  }
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(is->set(is, d, buf, 0, d->type), hap_OK);
}

// The count multiplies the step size before the limits are applied: two i32 steps of 3 from 0
// store 6, and three f64 steps of 0.5 down from 0 reach -1.5 and clip to -1. Wrapping goes to the
// opposite limit and does not carry the excess over: -9 - 3 = -12 stores 10.
TEST_F(ActionsTest, StepsPerValueTypeClipWrapAndKeepAtTheLimits) {
  const StepCase cases[] = {
      {"u16 at 65535 up wraps, overflow clips to upper", &IST_count, se_anySetU16, se_queryU16,
       u16Max, u16Lower, u16Step, 65535, 1, 0xC0, 65535, "value clipped to upper limit."},
      {"u16 at 0 down wraps, overflow keeps", &IST_count, se_anySetU16, se_queryU16, u16Max,
       u16Lower, u16Step, 0, -1, 0x40, 0, "lower limit exceeded; no change."},
      {"u8 250 up by 10 overflows up", &IST_small, se_anySetU8, se_queryU8, u8Upper, u8Lower,
       u8Step, 250, 1, 0xC0, 250, "value clipped to upper limit."},
      {"u8 up past the limit wraps to lower", &IST_small, se_anySetU8, se_queryU8, u8Upper,
       u8Lower, u8Step, 245, 1, 0x20, 5, "<none>"},
      {"i8 120 up by 10 overflows up", &IST_tiny, se_anySetI8, se_queryI8, i8Upper, i8Lower,
       i8Step, 120, 1, 0xC0, 127, "value clipped to upper limit."},
      {"i8 -120 down by 10 overflows down", &IST_tiny, se_anySetI8, se_queryI8, i8Upper, i8Lower,
       i8Step, -120, -1, 0xC0, -128, "value clipped to lower limit."},
      {"i32 two steps inside", &IST_level, se_anySetI32, se_queryI32, i32Upper, i32Lower,
       i32Step, 0, 2, 0xC0, 6, "<none>"},
      {"i32 below lower wraps to upper", &IST_level, se_anySetI32, se_queryI32, i32Upper,
       i32Lower, i32Step, -9, -1, 0x60, 10, "value wrapped to upper limit."},
      {"u32 at max up overflows", &IST_big, se_anySetU32, se_queryU32, u32Upper, u32Lower,
       u32Step, 4294967295.0, 1, 0x40, 4294967295.0, "upper limit exceeded; no change."},
      {"f32 up beyond the limit clips", &IST_gain, se_anySetF32, se_queryF32, f32Upper, f32Lower,
       f32Step, 1.9, 1, 0xC0, 2.0, "value clipped to upper limit."},
      {"f64 three steps down clips", &IST_scale, se_anySetF64, se_queryF64, f64Upper, f64Lower,
       f64Step, 0.0, -3, 0xC0, -1.0, "value clipped to lower limit."},
      {"f64 one step inside", &IST_scale, se_anySetF64, se_queryF64, f64Upper, f64Lower, f64Step,
       0.0, 1, 0xC0, 0.5, "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeAs(is, c.parm, c.start);
    clearReports();
    Ops ops(c.set, c.query);
    // The row's flags go to the step record alone. The set keeps its default of clip and report,
    // so the rows that wrap or keep the value prove that a step follows its own flags.
    ops.stepFlags = c.flags;
    ops.limits(c.upper, c.lower).steps(c.size, c.set);
    NodeCode code(c.parm, ops, storeOnly);
    EXPECT_EQ(command(code, step(c.count)), hap_OK);
    // The f32 result is compared at float precision, with the expected double narrowed first. The
    // other types must match exactly.
    if (c.parm->type == nox_F32)
      EXPECT_FLOAT_EQ(static_cast<float>(readAs(is, c.parm)), static_cast<float>(c.stored));
    else
      EXPECT_EQ(readAs(is, c.parm), c.stored);
    EXPECT_EQ(lastText(), c.text);
  }
}

// No limit record is attached, so the ends 0 and 1 come from the boolean action itself. With the
// wrap flag a step from 1 up gives 0 and from 0 down gives 1; without it both stay where they are.
TEST_F(ActionsTest, BooleanStepTogglesWithWrapAndClampsWithout) {
  const uint8_t one[] = {1};
  struct Case {
    uint8_t start;
    int16_t count;
    uint8_t flags;
    uint8_t stored;
  } cases[] = {{1, 1, 0x20, 0}, {0, 1, 0x20, 1}, {0, -1, 0x20, 1}, {1, 1, 0x00, 1},
               {1, -1, 0x00, 0}, {0, -1, 0x00, 0}};
  for (const auto& c : cases) {
    // The cast makes the trace show a number; a uint8_t would be printed as a character.
    SCOPED_TRACE(testing::Message() << int(c.start) << " by " << c.count);
    put<uint8_t>(IST_state, c.start);
    Ops ops(se_anySetBool, se_queryBool);
    ops.stepFlags = c.flags;
    ops.steps(one, se_anySetBool);
    NodeCode code(&IST_state, ops, storeOnly);
    EXPECT_EQ(command(code, step(c.count)), hap_OK);
    EXPECT_EQ(get<uint8_t>(IST_state), c.stored);
  }
}

TEST_F(ActionsTest, BooleanNumberCheckStoresOneForAnyNonZero) {
  Ops ops(se_anySetBool, se_queryBool);
  NodeCode code(&IST_state, ops, storeOnly);
  put<uint8_t>(IST_state, 0);
  Scpi_ParmValue v = kindOnly(se_dtBoolean);
  // Any non-zero number must be normalized: 5 is stored as 1. The parameter was set to 0 above, so
  // the 1 can only come from this command.
  v.lead.boolValue = 5;
  EXPECT_EQ(command(code, v), hap_OK);
  EXPECT_EQ(get<uint8_t>(IST_state), 1);
}

// MIN, MAX and DEF commands take their value from the companions and always clip and report.
TEST_F(ActionsTest, MinMaxDefCommandsStoreTheCompanionValueClippedToTheLimits) {
  struct Case {
    uint32_t kind;
    double companionMax;
    double stored;
    bool reported;
  } cases[] = {{se_dtMin, 1.0, 1e-9, false},
               {se_dtMax, 1.0, 1.0, false},
               {se_dtDef, 1.0, 1e-3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // 0.5 differs from all three companion values, so a command that stored nothing would not pass
    // unnoticed.
    put<double>(IST_power, 0.5, 1);
    clearReports();
    Ops ops(se_anySetF64, se_queryF64);
    ops.setFlags = 0x00;  // the set's own flags do not apply to MIN/MAX/DEF
    ops.stateLimits(&IST_power_max, &IST_power_min)
        .minMaxDef(se_anySetF64, &IST_power_min, &IST_power_max, &IST_power_def);
    NodeCode code(&IST_power, ops, storeOnly);
    // Suffixes count from 1 and instances from 0, so suffix 2 addresses instance 1. That is why
    // the result is read there and instance 0 must keep its value.
    Nox_IntAlignStruct sfx{{2, 0, 0, 0}};
    EXPECT_EQ(command(code, kindOnly(c.kind), &sfx), hap_OK);
    EXPECT_EQ(get<double>(IST_power, 1), c.stored);
    EXPECT_EQ(get<double>(IST_power, 0), 1e-3);  // the other channel is untouched
    EXPECT_TRUE(reports().empty());
  }
  // A MAX companion above the limit is clipped and reported even though the set has no flags.
  Ops ops(se_anySetF64, se_queryF64);
  ops.setFlags = 0x00;
  // The MAX companion holds 1.0, above this upper limit of 0.25, so the limit wins and 0.25 is
  // stored. No suffix is passed this time, which selects instance 0.
  const double lowUpper[] = {0.25}, lowLower[] = {0.0};
  ops.limits(lowUpper, lowLower).minMaxDef(se_anySetF64, &IST_power_min, &IST_power_max,
                                           &IST_power_def);
  NodeCode code(&IST_power, ops, storeOnly);
  EXPECT_EQ(command(code, kindOnly(se_dtMax)), hap_OK);
  EXPECT_EQ(get<double>(IST_power, 0), 0.25);
  EXPECT_EQ(lastText(), "value clipped to upper limit.");
}

TEST_F(ActionsTest, QueriesReturnCurrentMinOrMaxAndRefuseDef) {
  Ops ops(se_anySetF64, se_queryF64);
  ops.stateLimits(&IST_power_max, &IST_power_min)
      .minMaxDef(se_anySetF64, &IST_power_min, &IST_power_max, &IST_power_def);
  NodeCode code(&IST_power, ops, storeOnly);
  // 0.125 has an exact binary form and differs from the MIN, MAX and DEF companions, so the checks
  // below can tell the current value from each of them.
  put<double>(IST_power, 0.125, 0);
  Scpi_ParmValue out{};
  EXPECT_EQ(queryOf(code, nullptr, &out), hap_OK);
  EXPECT_EQ(out.data.number.wide.f64, 0.125);
  Scpi_ParmValue mx = kindOnly(se_dtMax), mn = kindOnly(se_dtMin), df = kindOnly(se_dtDef);
  EXPECT_EQ(queryOf(code, &mx, &out), hap_OK);
  EXPECT_EQ(out.data.number.wide.f64, 1.0);
  EXPECT_EQ(queryOf(code, &mn, &out), hap_OK);
  EXPECT_EQ(out.data.number.wide.f64, 1e-9);
  // A left-out query position arrives as DEF: the current value.
  out = {};
  EXPECT_EQ(queryOf(code, &df, &out), hap_OK);
  EXPECT_EQ(out.data.number.wide.f64, 0.125);
  Scpi_ParmValue step = kindOnly(se_dtStep);
  EXPECT_EQ(queryOf(code, &step, &out), hap_queryGenError);
}

// Guards the round trip: a query must leave its number in the same place of Scpi_ParmValue where
// the set action of that type looks for it. The values are telling ones: 513 has two different
// non-zero bytes, -77 needs its sign, and 200 does not fit a signed byte.
TEST_F(ActionsTest, NumericQueriesStoreWhereTheParsedValueOfTheirTypeLies) {
  struct Case {
    const Is_IdStruct* parm;
    Se_ActionFn set;
    Se_QueryFn query;
    double value;
  } cases[] = {{&IST_count, se_anySetU16, se_queryU16, 513},
               {&IST_level, se_anySetI32, se_queryI32, -77},
               {&IST_small, se_anySetU8, se_queryU8, 200},
               {&IST_gain, se_anySetF32, se_queryF32, 0.75},
               {&IST_mode, se_anySetEnum, se_queryEnum, 4},
               {&IST_state, se_anySetBool, se_queryBool, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parm->id);
    writeAs(is, c.parm, c.value);
    Ops ops(c.set, c.query);
    NodeCode code(c.parm, ops, storeOnly);
    Scpi_ParmValue out{};
    ASSERT_EQ(queryOf(code, nullptr, &out), hap_OK);
    // Setting the result back through the set action stores the same value.
    writeAs(is, c.parm, 0);
    // The evaluator picks the action by the kind, so the result needs the kind a parsed parameter
    // of its type would carry before it can be sent back as a command.
    out.kind = c.parm->type == nox_ENUM ? se_dtEnum
               : c.parm->type == nox_BOOLEAN ? se_dtBoolean
                                            : se_dtNumber;
    ASSERT_EQ(command(code, out), hap_OK);
    EXPECT_EQ(readAs(is, c.parm), c.value);
  }
}

// NaN compares false with everything, so range comparisons alone would not stop it. No limits are
// attached here, and the set still refuses it and leaves the 2.0 in place.
TEST_F(ActionsTest, NanIsRefusedAndNothingIsWritten) {
  Ops ops(se_anySetF64, se_queryF64);
  NodeCode code(&IST_scale, ops, storeOnly);
  EXPECT_EQ(command(code, number(std::numeric_limits<double>::quiet_NaN())),
            hap_illegalParmValue);
  EXPECT_EQ(get<double>(IST_scale), 2.0);
}

TEST_F(ActionsTest, ZeroResolutionRefusesEverySetWithItsText) {
  const int32_t zero[] = {0};
  Ops ops(se_anySetI32, se_queryI32);
  ops.resolutionOf(zero);
  NodeCode code(&IST_level, ops, storeOnly);
  // The result says only that the error has already been reported; the cause, hap_fail with its
  // text, is in the report list.
  EXPECT_EQ(command(code, numberI32(5)), hap_hapReported);
  EXPECT_EQ(get<int32_t>(IST_level), 0);
  ASSERT_FALSE(reports().empty());
  EXPECT_EQ(reports().back().code, hap_fail);
  EXPECT_EQ(reports().back().text, "invalid parameter resolution (0) specified");
}

// The value is rounded to a multiple of the resolution: -15 / 10 = -1.5 goes to -2 and stores -20,
// where rounding halves up would give -10. 14 / 10 = 1.4 goes to 1 and stores 10.
TEST_F(ActionsTest, ResolutionRoundsHalvesAwayFromZero) {
  const int32_t ten[] = {10};
  Ops ops(se_anySetI32, se_queryI32);
  ops.resolutionOf(ten);
  NodeCode code(&IST_level, ops, storeOnly);
  EXPECT_EQ(command(code, numberI32(-15)), hap_OK);
  EXPECT_EQ(get<int32_t>(IST_level), -20);
  EXPECT_EQ(command(code, numberI32(14)), hap_OK);
  EXPECT_EQ(get<int32_t>(IST_level), 10);
}

// The parameter holds 15 bytes with the terminator, so 14 of the 15 characters are kept. The
// command reports an error although it has stored something.
TEST_F(ActionsTest, StringTooLongIsStoredTruncatedAndReported) {
  Ops ops(se_actSetStringPtr, se_queryStringPtr);
  NodeCode code(&IST_name, ops, storeOnly);
  EXPECT_EQ(command(code, text("ABCDEFGHIJKLMNO")), hap_hapReported);  // 15 characters
  char stored[15] = {};
  ASSERT_EQ(is->get(is, &IST_name, stored, 0, nox_STRING), hap_OK);
  EXPECT_STREQ(stored, "ABCDEFGHIJKLMN");
  EXPECT_EQ(reports().back().code, hap_stringTooLong);
  EXPECT_EQ(reports().back().text, "string too long.");
  EXPECT_EQ(command(code, text("short")), hap_OK);
  ASSERT_EQ(is->get(is, &IST_name, stored, 0, nox_STRING), hap_OK);
  EXPECT_STREQ(stored, "short");
}

// Unlike a string, an expression is not cut: the 15 characters do not fit, and the old "abc"
// stays.
TEST_F(ActionsTest, ExpressionTooLongIsRefused) {
  Ops ops(se_actSetExprPtr, se_queryExprPtr);
  NodeCode code(&IST_name, ops, storeOnly);
  EXPECT_EQ(command(code, text("(SENS1/SENS2)++", se_dtExpression)), hap_hapReported);
  char stored[15] = {};
  ASSERT_EQ(is->get(is, &IST_name, stored, 0, nox_STRING), hap_OK);
  EXPECT_STREQ(stored, "abc");
  EXPECT_EQ(reports().back().text, "expression too long.");
}

// A kind that carries no text is answered with hap_systemError before anything is stored.
TEST_F(ActionsTest, TextSetRefusesANonTextPayload) {
  Ops ops(se_actSetStringPtr, se_queryStringPtr);
  NodeCode code(&IST_name, ops, storeOnly);
  EXPECT_EQ(command(code, number(1.0)), hap_systemError);
  char stored[15] = {};
  ASSERT_EQ(is->get(is, &IST_name, stored, 0, nox_STRING), hap_OK);
  EXPECT_STREQ(stored, "abc");
}

TEST_F(ActionsTest, TextDefaultFromConstantsAndTextQueryIgnoresMax) {
  const char* const defaults[] = {"preset"};
  const char* const tooLong[] = {"a text of twenty chars"};
  Ops ops(se_actSetStringPtr, se_queryStringPtr);
  ops.constDef(se_actDefStringPtr, defaults);
  NodeCode code(&IST_name, ops, storeOnly);
  EXPECT_EQ(command(code, kindOnly(se_dtDef)), hap_OK);
  Scpi_ParmValue out{};
  Scpi_ParmValue mx = kindOnly(se_dtMax);
  // Attaching the MAX action after the NodeCode was built still takes effect, because the code
  // holds a pointer to ops.ops.
  ops.max = {se_actDefStringPtr, &ops.defSpec, 0};
  ops.ops.max = &ops.max;
  EXPECT_EQ(queryOf(code, &mx, &out), hap_OK);
  EXPECT_EQ(out.kind, uint32_t(nox_STRING));
  // The length is the size of the parameter with its terminator, not the 6 characters of "preset".
  EXPECT_EQ(out.lead.length, 15);
  EXPECT_STREQ(out.data.text, "preset");

  // DEF has message texts of its own: here the string adds ", truncated", and the expression's
  // lacks the full stop that the set action's text ends with.
  Ops longOps(se_actSetStringPtr, se_queryStringPtr);
  longOps.constDef(se_actDefStringPtr, tooLong);
  NodeCode longCode(&IST_name, longOps, storeOnly);
  EXPECT_EQ(command(longCode, kindOnly(se_dtDef)), hap_hapReported);
  EXPECT_EQ(reports().back().text, "string too long, truncated.");
  Ops exprOps(se_actSetExprPtr, se_queryExprPtr);
  exprOps.constDef(se_actDefExprPtr, tooLong);
  NodeCode exprCode(&IST_name, exprOps, storeOnly);
  EXPECT_EQ(command(exprCode, kindOnly(se_dtDef)), hap_hapReported);
  EXPECT_EQ(reports().back().text, "expression too long");
}

// Two failures are told apart: a step or MIN whose action pointer is null gives hap_fail, while a
// kind for which no action exists gives hap_systemError. Neither writes the parameter.
TEST_F(ActionsTest, MissingActionAndKindsWithoutActionFail) {
  Ops ops(se_anySetF64, se_queryF64);
  NodeCode code(&IST_scale, ops, storeOnly);
  EXPECT_EQ(command(code, step(1)), hap_fail);                 // no step action
  EXPECT_EQ(command(code, kindOnly(se_dtMin)), hap_fail);      // no MIN action
  EXPECT_EQ(command(code, kindOnly(se_dtBlock)), hap_systemError);
  EXPECT_EQ(command(code, kindOnly(4)), hap_systemError);
  EXPECT_EQ(command(code, kindOnly(10)), hap_systemError);
  EXPECT_EQ(get<double>(IST_scale), 2.0);
}

}  // namespace
