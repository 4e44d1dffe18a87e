/*
 * Exercises in-place name helpers and the *DDT trigger definition, which is held in the instrument
 * state shared through istateHandle. A text goes in through ddt, ddt_c or the generated wrapper
 * W_ddt_c. It comes back as canonical text through the query and as trigger and fetch flags read
 * from the state. The fixture stores *TRG before each of its tests, so a test starts from a known
 * definition, while steps inside a test build on each other. Refused inputs are followed by a
 * query showing that the last accepted definition survived.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "src/meas/tests/meas_env.h"
#include "generated/wrappers/wrappers.h"
#include "src/scpi/ddt.h"
#include "src/scpi/name_helpers.h"

namespace {

// ---- name helpers -----------------------------------------------------------------------------

TEST(NameHelpers, RemoveSpaces) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"A + B", "A+B"}, {"A+B", "A+B"}, {"  ", ""}, {"a\tb c", "a\tbc"}, {"", ""}};
  for (const Case& k : cases) {
    // The helpers edit their argument in place, so the literal is copied into a writable array
    // first. strcpy checks no bounds: a new case must fit in 32 characters with its terminator.
    char t[32];
    std::strcpy(t, k.in);
    removeSpaces(t);
    EXPECT_STREQ(t, k.out) << k.in;
  }
}

TEST(NameHelpers, AddLeadingAndTrailingSpaces) {
  // An empty text becomes one blank, not two: that blank counts as both the leading and the
  // trailing one.
  struct Case { const char* in; const char* out; } cases[] = {
      {"Std", " Std "}, {" Std ", " Std "}, {" Std", " Std "}, {"Std ", " Std "}, {"", " "}, {" ", " "}};
  for (const Case& k : cases) {
    char t[32] = {};
    std::strcpy(t, k.in);
    addLeadingAndTrailingSpaces(t);
    EXPECT_STREQ(t, k.out) << "'" << k.in << "'";
  }
}

TEST(NameHelpers, ValidName) {
  // Twelve characters is the longest valid name: "abcdefghijk_" has 12 and passes, "abcdefghijklm"
  // has 13 and fails. An empty name is valid.
  struct Case { const char* name; bool valid; } cases[] = {
      {"Table_1", true}, {"abcdefghijk_", true}, {"ABC123xyz_09", true}, {"abcdefghijklm", false},
      {"Table 1", false}, {"Table-1", false}, {"", true}, {"T\xe9", false}};
  for (const Case& k : cases) EXPECT_EQ(validName(k.name), k.valid) << k.name;
}

TEST(NameHelpers, CaseChangesTouchOnlyTheFirstN) {
  char t[8] = "ABC";
  downCase(t, 2);
  EXPECT_STREQ(t, "abC");
  upCase(t, 3);
  EXPECT_STREQ(t, "ABC");
  char u[8] = "xY1z";
  upCase(u, 4);
  EXPECT_STREQ(u, "XY1Z");
}

// ---- *DDT -------------------------------------------------------------------------------------

TEST(DdtClassify, Pieces) {
  // A long fetch form takes a digit or a question mark but not both: "fetch2" and "fetch?" pass,
  // "fetch2?" fails, while the short "fetc2?" passes. Blanks are skipped before a piece but
  // refused after it.
  struct Case { const char* piece; ddt_token token; } cases[] = {
      {"*trg", DDT_TRG}, {"*trg2", DDT_FAIL}, {"*cls", DDT_FAIL},
      {"trig", DDT_TRIGGER}, {"trigger", DDT_TRIGGER}, {"trigg", DDT_FAIL}, {"trig1", DDT_TRIGGER},
      {"trig2", DDT_TRIGGER2}, {"trigger2", DDT_TRIGGER2}, {"trig3", DDT_FAIL}, {"trig4", DDT_FAIL},
      {"fetc", DDT_FETCH}, {"fetch", DDT_FETCH}, {"fetc?", DDT_FETCH}, {"fetch?", DDT_FETCH},
      {"fetc2?", DDT_FETCH2}, {"fetch2", DDT_FETCH2}, {"fetch2?", DDT_FAIL}, {"fetc3?", DDT_FETCH3},
      {"fetc4?", DDT_FETCH4}, {"   fetc?", DDT_FETCH}, {"trig ", DDT_FAIL}, {"meas?", DDT_FAIL}, {"", DDT_FAIL}};
  for (const Case& k : cases) EXPECT_EQ(ddt_classify(k.piece), k.token) << "'" << k.piece << "'";
}

class DdtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    measTestEnvironment(false);
    ASSERT_EQ(ddt("*TRG", istateHandle), hap_OK);
  }
  static std::string query() {
    Nox_Block b{0, nullptr};
    EXPECT_EQ(ddt_q(istateHandle, &b), hap_OK);
    // Built from pointer and length, so the answer needs no terminator.
    return std::string(reinterpret_cast<const char*>(b.data), b.length);
  }
  static bool flag(const Is_IdStruct* d, int e) {
    // Starts at 0, so a read that stores nothing counts as a cleared flag.
    uint8_t v = 0;
    istateHandle->lockedGet(istateHandle, d, &v, e, nox_BOOLEAN);
    return v != 0;
  }
};

TEST_F(DdtTest, StoresTokensAndFlags) {
  // fetch is the zero-based index of the one flag expected set, so FETC2? gives 1; -1 matches no
  // index and expects all four clear. In the last row the seventh piece, "garbage", is not
  // refused: six pieces are stored and the rest is dropped.
  struct Case { const char* text; const char* answer; bool trg, trigA, trigB; int fetch; } cases[] = {
      {"TRIG;FETC2?", "TRIGger;FETCh2?", false, true, false, 1},
      {"*trg", "*TRG", true, false, false, -1},
      {"*Trg;trigger2;FETC4?", "*TRG;TRIGger2;FETCh4?", true, false, true, 3},
      {"TRIG; FETC?", "TRIGger;FETCh?", false, true, false, 0},
      {"trig;trig;trig;trig;trig;trig;garbage", "TRIGger;TRIGger;TRIGger;TRIGger;TRIGger;TRIGger", false, true, false, -1},
  };
  // Nothing is reset between rows, so each definition must also clear the flags the row before it
  // set.
  for (const Case& k : cases) {
    ASSERT_EQ(ddt(k.text, istateHandle), hap_OK) << k.text;
    EXPECT_EQ(query(), k.answer);
    EXPECT_EQ(flag(IST_getDoTrg, 0), k.trg) << k.text;
    EXPECT_EQ(flag(IST_getDoTrigger, 0), k.trigA) << k.text;
    EXPECT_EQ(flag(IST_getDoTrigger, 1), k.trigB) << k.text;
    for (int w = 0; w < 4; ++w) EXPECT_EQ(flag(IST_getDoFetch, w), w == k.fetch) << k.text << " " << w;
  }
}

TEST_F(DdtTest, RefusalsKeepTheDefinition) {
  ASSERT_EQ(ddt("TRIG;FETC2?", istateHandle), hap_OK);
  // Covers two fetches in one definition, unknown pieces, a blank before a separator, and texts
  // with no piece at all.
  for (const char* text : {"FETC?;FETC2?", "FETCH2?", "TRIG3", "*CLS", "TRIG ;FETC?", "", ";;", "*TRG2"}) {
    EXPECT_EQ(ddt(text, istateHandle), hap_illegalParmValue) << text;
    EXPECT_EQ(query(), "TRIGger;FETCh2?") << text;
    EXPECT_TRUE(flag(IST_getDoFetch, 1)) << text;
  }
}

// The record points into t and copies nothing, so the caller's string must outlive it; a temporary
// would leave the pointer dangling.
Scpi_ParmValue stringRecord(const std::string& t) {
  Scpi_ParmValue v{};
  v.kind = se_dtString;
  v.lead.length = static_cast<int16_t>(t.size());
  v.data.text = t.c_str();
  return v;
}

Scpi_ParmValue blockRecord(const std::string& t) {   // a block carries no terminator
  Scpi_ParmValue v{};
  v.kind = se_dtBlock;
  v.lead.blockLength = static_cast<uint32_t>(t.size());
  v.data.bytes = reinterpret_cast<const uint8_t*>(t.data());
  return v;
}

TEST_F(DdtTest, CommandTakesABlockOrAStringOfAtMost80) {
  std::string ok80 = "TRIG;FETC?";
  // "TRIG;" fills positions 0 to 4, so the 70 blanks land just before "FETC?" and bring the 10
  // characters to exactly 80.
  ok80.insert(5, 70, ' ');                                         // leading blanks of a piece are skipped
  ASSERT_EQ(ok80.size(), 80u);
  Scpi_ParmValue s80 = stringRecord(ok80);
  EXPECT_EQ(ddt_c(se_dtString, &s80, &s80, istateHandle), hap_OK);
  EXPECT_EQ(query(), "TRIGger;FETCh?");
  const std::string over = ok80 + " ";
  Scpi_ParmValue s81 = stringRecord(over);
  EXPECT_EQ(ddt_c(se_dtString, &s81, &s81, istateHandle), hap_illegalParmValue);
  const std::string inner = "TRIG2;FETC3?xyz";
  Scpi_ParmValue block = blockRecord(inner);
  // "TRIG2;FETC3?" is 12 characters, so the length cuts off "xyz", which would otherwise spoil the
  // last piece.
  block.lead.blockLength = 12;                                    // bytes past the length are not read
  EXPECT_EQ(ddt_c(se_dtBlock, &block, &block, istateHandle), hap_OK);
  EXPECT_EQ(query(), "TRIGger2;FETCh3?");
  Scpi_ParmValue big = blockRecord(over);
  EXPECT_EQ(ddt_c(se_dtBlock, &big, &big, istateHandle), hap_illegalParmValue);
  EXPECT_EQ(ddt_c(se_dtDef, nullptr, nullptr, istateHandle), hap_illegalParmValue);   // no parameter
  EXPECT_EQ(query(), "TRIGger2;FETCh3?");
}

// The generated wrappers: the record's kind picks its view; without a parameter the kind is 9.
TEST_F(DdtTest, WrappersHandTheRecordToTheHandler) {
  const std::string text = "TRIG;FETC4?";
  Scpi_ParmValue str = stringRecord(text);
  // cmd keeps a pointer to this array, so replacing parms[0] further down changes what the same
  // cmd passes.
  Scpi_ParmValue* parms[] = {&str};
  Se_Fop cmd{nullptr, 0, nullptr, 1, parms};
  EXPECT_EQ(W_ddt_c(istateHandle, nullptr, &cmd, nullptr), hap_OK);

  Scpi_ParmValue answer{};
  Scpi_ParmValue* results[] = {&answer};
  Se_Fop qry{nullptr, 1, nullptr, 0, nullptr, 1};
  ASSERT_EQ(W_ddt_q(istateHandle, nullptr, &qry, results), hap_OK);
  // The query answers with a block record, so its length is in blockLength, not in the string
  // length field.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.data.bytes), answer.lead.blockLength),
            "TRIGger;FETCh4?");

  const std::string trig2 = "TRIG2";
  Scpi_ParmValue blk = blockRecord(trig2);
  parms[0] = &blk;
  EXPECT_EQ(W_ddt_c(istateHandle, nullptr, &cmd, nullptr), hap_OK);
  EXPECT_EQ(query(), "TRIGger2");

  Se_Fop none{nullptr, 0, nullptr, 0, nullptr};
  EXPECT_EQ(W_ddt_c(istateHandle, nullptr, &none, nullptr), hap_illegalParmValue);
  Scpi_ParmValue number{};
  number.kind = se_dtNumber;
  parms[0] = &number;
  EXPECT_EQ(W_ddt_c(istateHandle, nullptr, &cmd, nullptr), hap_illegalParmValue);
  // Neither the missing parameter nor the number record has replaced the definition stored from
  // the block.
  EXPECT_EQ(query(), "TRIGger2");
}

}  // namespace
