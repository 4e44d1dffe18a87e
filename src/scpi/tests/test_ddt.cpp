#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "src/meas/tests/meas_env.h"
#include "src/scpi/ddt.h"
#include "src/scpi/name_helpers.h"

namespace {

// ---- name helpers -----------------------------------------------------------------------------

TEST(NameHelpers, RemoveSpaces) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"A + B", "A+B"}, {"A+B", "A+B"}, {"  ", ""}, {"a\tb c", "a\tbc"}, {"", ""}};
  for (const Case& k : cases) {
    char t[32];
    std::strcpy(t, k.in);
    removeSpaces(t);
    EXPECT_STREQ(t, k.out) << k.in;
  }
}

TEST(NameHelpers, AddLeadingAndTrailingSpaces) {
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
    return std::string(reinterpret_cast<const char*>(b.data), b.length);
  }
  static bool flag(const Is_IdStruct* d, int e) {
    uint8_t v = 0;
    istateHandle->lockedGet(istateHandle, d, &v, e, nox_BOOLEAN);
    return v != 0;
  }
};

TEST_F(DdtTest, StoresTokensAndFlags) {
  struct Case { const char* text; const char* answer; bool trg, trigA, trigB; int fetch; } cases[] = {
      {"TRIG;FETC2?", "TRIGger;FETCh2?", false, true, false, 1},
      {"*trg", "*TRG", true, false, false, -1},
      {"*Trg;trigger2;FETC4?", "*TRG;TRIGger2;FETCh4?", true, false, true, 3},
      {"TRIG; FETC?", "TRIGger;FETCh?", false, true, false, 0},
      {"trig;trig;trig;trig;trig;trig;garbage", "TRIGger;TRIGger;TRIGger;TRIGger;TRIGger;TRIGger", false, true, false, -1},
  };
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
  for (const char* text : {"FETC?;FETC2?", "FETCH2?", "TRIG3", "*CLS", "TRIG ;FETC?", "", ";;", "*TRG2"}) {
    EXPECT_EQ(ddt(text, istateHandle), hap_illegalParmValue) << text;
    EXPECT_EQ(query(), "TRIGger;FETCh2?") << text;
    EXPECT_TRUE(flag(IST_getDoFetch, 1)) << text;
  }
}

TEST_F(DdtTest, CommandTakesABlockOrAStringOfAtMost80) {
  std::string ok80 = "TRIG;FETC?";
  ok80.insert(5, 70, ' ');                                         // leading blanks of a piece are skipped
  ASSERT_EQ(ok80.size(), 80u);
  EXPECT_EQ(ddt_c(1, nullptr, ok80.c_str(), istateHandle), hap_OK);
  EXPECT_EQ(query(), "TRIGger;FETCh?");
  const std::string over = ok80 + " ";
  EXPECT_EQ(ddt_c(1, nullptr, over.c_str(), istateHandle), hap_illegalParmValue);
  const Nox_Block block{static_cast<uint32_t>(std::strlen("TRIG2;FETC3?")),
                        reinterpret_cast<const uint8_t*>("TRIG2;FETC3?")};
  EXPECT_EQ(ddt_c(0, &block, nullptr, istateHandle), hap_OK);
  EXPECT_EQ(query(), "TRIGger2;FETCh3?");
  const Nox_Block big{static_cast<uint32_t>(over.size()), reinterpret_cast<const uint8_t*>(over.data())};
  EXPECT_EQ(ddt_c(0, &big, nullptr, istateHandle), hap_illegalParmValue);
  EXPECT_EQ(ddt_c(9, nullptr, nullptr, istateHandle), hap_illegalParmValue);   // no parameter
  EXPECT_EQ(query(), "TRIGger2;FETCh3?");
}

}  // namespace
