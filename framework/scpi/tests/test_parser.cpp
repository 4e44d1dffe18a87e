#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "framework/scpi/tests/parser_fixture.h"

namespace {
// '^' is a newline sent with END, '!' a GET; '$' in the output is the end-of-response value.
struct Case {
  const char* name;
  const char* input;
  const char* output;
  std::vector<int> errors;
};

const Case kCases[] = {
    // Headers.
    {"long form", "SENSE:FREQUENCY:CW 5^SENS:FREQ:CW?^", "+5.00000000E+000$", {}},
    {"default nodes", "FREQ 2.5^FREQ?^", "+2.50000000E+000$", {}},
    {"lower case", "sens:freq 7^freq?^", "+7.00000000E+000$", {}},
    {"partial long form", "MEASU?^", "", {-113}},
    {"numeric suffix star", "DIAG:VAL?;:DIAG7:VAL?^", "+1;+7$", {}},
    {"suffix too large", "DIAG65536:VAL?^", "", {-113}},
    {"listed suffix forms", "CALC2:FEED1?;:CALC:FEED2?^", "+1;+2$", {}},
    {"missing suffix form", "CALC2:FEED3?^", "", {-113}},
    {"suffix one falls back", "MEAS01?^", "-1.25000000E+001$", {}},
    {"colon after leaf", "LEAF:X^", "", {-113}},
    {"path kept in message", "SENS:SWIT ON;FREQ 3;:REG?^", "+0$", {}},
    {"leading colon resets", "SENS:SWIT 1;:SWIT?^", "1$", {}},
    {"common commands", "*IDN?;*ESR?^", "Quantrel Technologies,TEST,0,1.0;+32$", {}},
    {"common query without form", "*RST?^", "", {-113}},
    {"unknown common", "*XYZ^", "", {-113}},
    {"trg substitution", "*TRG^", "+42$", {}},
    {"get at unit start", "!", "+42$", {}},
    {"get after white space", " !^", "", {-105}},
    // Parameters.
    {"number with multiplier", "FREQ 50MHZ;FREQ?^", "+5.00000000E+007$", {}},
    {"kilo on hz", "FREQ 2.5 kHz;FREQ?^", "+2.50000000E+003$", {}},
    {"bad suffix", "FREQ 5 XV^", "", {-131}},
    {"suffix not allowed", "REG 5V^", "", {-138}},
    {"max keyword", "FREQ MAXIMUM;FREQ?^", "+1.00000000E+009$", {}},
    {"min short", "FREQ MIN;FREQ?^", "+1.00000000E+006$", {}},
    {"partial keyword", "FREQ MAXI^", "", {-224}},
    {"boolean number", "SWIT 0.49;SWIT?;SWIT 0.5;SWIT?^", "0;1$", {}},
    {"boolean words", "SWIT ON;SWIT?;SWIT OFF;SWIT?^", "1;0$", {}},
    {"boolean refuses once", "SWIT ONCE^", "", {-224}},
    {"enumeration", "MODE HRESOLUTION;MODE?^", "HRES$", {}},
    {"string doubled quotes", "LAB 'it''s';LAB?^", "\"it's\"$", {}},
    {"string with quote", "LAB \"a\"\"b\";LAB?^", "\"a\"\"b\"$", {}},
    {"empty string", "LAB '';LAB?^", "\"\"$", {}},
    {"definite block", "DATA #15hello;DATA?^", "#15hello$", {}},
    {"block ended by newline", "DATA #16hello^DATA?^", "#16hello\n$", {}},
    {"block too short", "DATA #17hello^", "", {-161}},
    {"indefinite block", "DATA #0abc^DATA?^", "#13abc$", {}},
    {"expression", "EXPR (1+(2*3))^", "", {}},
    {"non-decimal", "REG #HFF;REG?^", "+255$", {}},
    {"too large for int32", "REG 3E9^", "", {-222}},
    {"optional first parameter", "OPT 'x'^", "", {}},
    {"trailing comma then missing", "PAIR 1,^", "", {-109}},
    {"too many parameters", "PAIR 1,2,3^", "", {-108}},
    {"white space only separator", "PAIR 1 2^", "", {-103}},
    {"comma after header", "PAIR,1^", "", {-103}},
    {"string not allowed", "REG 'x'^", "", {-158}},
    {"numeric not allowed", "MODE 5^", "", {-128}},
    {"macro parameter", "REG $1^", "", {-181}},
    {"three responses", "PAIR?^", "+1,-2,+3$", {}},
    {"empty units", " ;;^", "", {}},
    // Errors and recovery.
    {"command error skips rest", "BOGUS;*ESR?^*ESR?^", "+32$", {-113}},
    {"execution error runs next unit", "EXEC;*ESR?^", "+32$", {-221}},
    {"evaluation command error skips", "CMDERR;*ESR?^*ESR?^", "+32$", {-102}},
    {"invalid character", "REG 5 & 6^*ESR?^", "+32$", {-101}},
    {"mnemonic too long", "ABCDEFGHIJKLM^", "", {-112}},
    {"implied end refuses more", "ARB?;*ESR?^", "ab;cd$", {-440}},
    {"indefinite response ends", "INDEF?;*ESR?^", "#0xyz$", {-440}},
    {"response kept after command error", "*ESR?;BOGUS^*ESR?^", "+32$+32$", {-113}},
    {"response ended when a relative header fails", "SENS:SWIT?;SENS:SWIT?^*ESR?^", "0$+32$",
     {-113}},
    {"response ended when a later unit fails", "SWIT?;BOGUS;SWIT?^*ESR?^", "0$+32$", {-113}},
    {"responses ended when an evaluation fails", "SWIT?;CMDERR;SWIT?^*ESR?^", "0$+32$", {-102}},
    {"implied end ended when a later unit fails", "ARB?;BOGUS^*ESR?^", "ab;cd$+32$", {-113}},
};

class ParserTable : public ParserFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(ParserTable, ResponsesAndErrors) {
  const Case& c = GetParam();
  EXPECT_EQ(run(c.input), -1);
  EXPECT_EQ(drv.out, c.output);
  EXPECT_EQ(errors(), c.errors);
}

INSTANTIATE_TEST_SUITE_P(Messages, ParserTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST_F(ParserFixture, TwoQueriesGiveOneResponseMessage) {
  run("*IDN?;*ESR?^");
  EXPECT_EQ(drv.validQueries, 1);
  EXPECT_EQ(drv.out.back(), '$');
  EXPECT_EQ(std::count(drv.out.begin(), drv.out.end(), '$'), 1);
}

TEST_F(ParserFixture, CommandMessageWritesNothing) {
  run("SENS:FREQ 5;SWIT ON^");
  EXPECT_EQ(drv.out, "");
  EXPECT_EQ(drv.validQueries, 0);
  EXPECT_EQ(drv.eomParsed, 1);
  ASSERT_EQ(eval.calls.size(), 2u);
  EXPECT_FALSE(eval.calls[0].eom);
  EXPECT_TRUE(eval.calls[1].eom);  // the last unit carries the end of the message
  EXPECT_EQ(pmtStatuses, std::vector<HapCode>{hap_OK});
}

// Runs one input on a parser of its own and hands the fixture to `check`.
template <class Check>
void runFresh(const char* input, Check check) {
  struct Run : ParserFixture {
    void TestBody() override {}
  } f;
  f.SetUp();
  f.run(input);
  check(f);
  f.TearDown();
}

// The end of every program message reaches PMTNotify once: with hap_OK when the message was
// parsed to its end (a unit whose evaluation failed included), with the failure when a unit
// that failed to parse ended it.
TEST(ParserEndOfMessage, PmtNotifyHearsHowEachMessageEnded) {
  struct Row {
    const char* input;
    std::vector<HapCode> statuses;
  };
  const Row rows[] = {
      {"*ESR?;SWIT?^", {hap_OK}},
      {"EXEC^", {hap_OK}},
      {"ARB?;*ESR?^", {hap_OK}},
      {"BOGUS^", {hap_headerNotFound}},
      {"*ESR?;BOGUS;SWIT ON^", {hap_headerNotFound}},
      {"FREQ MAXI^", {hap_enumNotFound}},
      {"FREQ MAXI;SWIT ON^", {hap_OK}},
      {"BOGUS^SWIT?^", {hap_headerNotFound, hap_OK}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.input);
    runFresh(r.input, [&](ParserFixture& f) { EXPECT_EQ(f.pmtStatuses, r.statuses); });
  }
}

TEST_F(ParserFixture, SuffixesReachTheRequest) {
  run("CALC2:FEED1?;:FREQ 1^");
  auto u = eval.units();
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[0].suffixes, (std::vector<uint16_t>{2, 1}));
  EXPECT_EQ(u[1].suffixes, (std::vector<uint16_t>{1}));  // FREQ gains SENSE's suffix 1
}

TEST_F(ParserFixture, LeftOutParameterPointsAtTheAbsentMarker) {
  run("OPT 'abc'^");
  auto u = eval.units();
  ASSERT_EQ(u.size(), 1u);
  ASSERT_EQ(u[0].parms.size(), 2u);
  EXPECT_EQ(u[0].parms[0].kind, se_dtDef);
  EXPECT_EQ(u[0].parms[1].kind, se_dtString);
  EXPECT_EQ(u[0].texts[1], "abc");
}

TEST_F(ParserFixture, NumbersAreConvertedToTheBaseUnit) {
  run("FREQ 2.5GHZ^");
  EXPECT_DOUBLE_EQ(eval.freq, 2.5e9);
  auto u = eval.units();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].parms[0].kind, se_dtNumber);
  EXPECT_EQ(u[0].parms[0].data.number.unit, 2);  // GHZ
}

TEST_F(ParserFixture, ExpressionTextReachesTheRequest) {
  run("EXPR (@1,2:3)^");
  auto u = eval.units();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].parms[0].kind, se_dtExpression);
  EXPECT_EQ(u[0].texts[0], "@1,2:3");
}

TEST_F(ParserFixture, ExecutionErrorInFirstUnitStillRunsTheSecond) {
  run("EXEC;SWIT ON^");
  EXPECT_EQ(eval.sw, 1);
  EXPECT_EQ(errors(), std::vector<int>{-221});
}

TEST_F(ParserFixture, CommandErrorDiscardsTheRestOfTheMessageOnly) {
  run("BOGUS;SWIT ON^SWIT?^");
  EXPECT_EQ(drv.out, "0$");  // the skipped SWIT ON never ran; the next message did
  EXPECT_EQ(errors(), std::vector<int>{-113});
}

// The skip after a command error raised by an evaluation stops at the line feed of its own
// message: the next message is parsed on its own, from the root, with its own end.
TEST_F(ParserFixture, SkipAfterEvaluationErrorDoesNotMergeMessages) {
  run("*ESR?;:CMDERR;SWIT 1\nSWIT?\n");
  EXPECT_EQ(drv.out, "+32$0$");  // merged, SWIT? would have answered ";0" inside the first
  EXPECT_EQ(errors(), std::vector<int>{-102});
  EXPECT_EQ(drv.eomParsed, 2);
}

// Every program message, failed or not, tells the driver that it has ended (a telnet driver
// writes its prompt then) and runs the evaluator's end-of-message step once; a failed one ends
// the response it had started.
TEST(ParserEndOfMessage, EveryMessageReportsItsEndOnce) {
  struct Row {
    const char* input;
    int eoms;
    const char* output;
  };
  const Row rows[] = {
      {"*CLS^", 1, ""},
      {"BOGUS^", 1, ""},
      {"BOGUS;SWIT ON^SWIT?^", 2, "0$"},
      {"FREQ MAXI^", 1, ""},
      {"SWIT?;FREQ MAXI^", 1, "0$"},
      {"PAIR 1,2,3^*ESR?^", 2, "+32$"},
      {"SWIT?;PAIR,1^", 1, "0$"},
      {"*ESR?;CMDERR;SWIT 1^", 1, "+32$"},
      // Plain line feeds: the skip takes the failed message's own line end.
      {"BOGUS\nSWIT?\n", 2, "0$"},
      {"SWIT?;BOGUS\n\n", 2, "0$"},
      {"SWIT?;FREQ MAXI\nSWIT?\n", 2, "0$0$"},
      {"PAIR 1,\n*ESR?\n", 2, "+32$"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.input);
    runFresh(r.input, [&](ParserFixture& f) {
      EXPECT_EQ(f.drv.eomParsed, r.eoms);
      EXPECT_EQ(std::count_if(f.eval.calls.begin(), f.eval.calls.end(),
                              [](const TestCall& c) { return c.eom; }),
                r.eoms);
      EXPECT_EQ(f.drv.out, r.output);
    });
  }
}

TEST_F(ParserFixture, DeviceClearReleasesTheDriverAndRestarts) {
  drv.feedScript("SWIT ");
  drv.feedPseudo(LEX_DCAS);
  run("*ESR?^");
  EXPECT_EQ(dcasCalls, 1);
  EXPECT_EQ(drv.releaseErrors, 1);
  EXPECT_EQ(drv.out, "+32$");
  EXPECT_EQ(errors(), std::vector<int>{});
}

TEST_F(ParserFixture, UnterminatedReleasesTheDriver) {
  drv.feedScript("*ESR");
  drv.feedPseudo(LEX_UNTERM);
  run("*ESR?^");
  EXPECT_EQ(drv.releaseErrors, 1);
  EXPECT_EQ(drv.out, "+32$");
  EXPECT_EQ(errors(), std::vector<int>{-420});
}

TEST_F(ParserFixture, DeadlockAtEndOfMessageIsSilent) {
  drv.eomResult = hap_deadlocked;
  run("*ESR?^");
  EXPECT_EQ(drv.out, "+32");
  EXPECT_EQ(errors(), std::vector<int>{});
}

TEST_F(ParserFixture, ArenaIsReleasedAfterEveryUnit) {
  // Far more string data than one arena holds, spread over many units of one message.
  std::string msg;
  for (int i = 0; i < 100; ++i) msg += "LAB '" + std::string(200, 'a' + i % 26) + "';";
  msg += "LAB?^";
  run(msg);
  EXPECT_EQ(drv.out, "\"" + std::string(200, 'a' + 99 % 26) + "\"$");
  EXPECT_EQ(errors(), std::vector<int>{});
}

TEST_F(ParserFixture, BlockLargerThanTheArenaIsRefusedAndItsDataSkipped) {
  std::string payload(6000, ';');  // would parse as thousands of empty units if not dropped
  run("DATA #46000" + payload + "^*ESR?^");
  EXPECT_EQ(drv.out, "+32$");
  EXPECT_EQ(errors(), std::vector<int>{-223});
  EXPECT_TRUE(eval.data.empty());
}

TEST_F(ParserFixture, ParseNeedsItsPartners) {
  Scpi_Handle* bare = scpi_open(mm, 100);
  ASSERT_NE(bare, nullptr);
  int32_t result = 0;
  EXPECT_EQ(bare->parse(bare, &result), hap_systemError);
  EXPECT_EQ(bare->head.version(bare), 311);
  EXPECT_EQ(bare->registerHandle(bare, "nothing", nullptr), hap_systemError);
  EXPECT_EQ(bare->registerCallback(bare, "other", nullptr, nullptr), hap_systemError);
  EXPECT_EQ(bare->arenaSize(bare), 100u);
  EXPECT_EQ(bare->resizeArena(bare, 256), hap_OK);
  EXPECT_EQ(bare->arenaSize(bare), 256u);
  EXPECT_EQ(bare->arenaAlloc(bare, 4), nullptr);  // only during a parse
  bare->head.close(bare);
}

TEST(LanguageOpen, RefusesAnotherMajorVersion) {
  MemMgr* mm = os_memMgrOpen();
  Scpi_LanguageInfo other = testInstTable;
  other.head.version = [](const void*) { return 411; };
  EXPECT_EQ(scpi_languageOpen(mm, &other, nullptr, nullptr), nullptr);
  Scpi_LanguageHandle* h = scpi_languageOpen(mm, &testInstTable, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->head.version(h), 311);
  EXPECT_EQ(h->registerHandle(h, scpi_langBoth, "x", nullptr), hap_systemError);
  h->head.close(h);
  mm->close(mm);
}
}  // namespace
