// Channel lists and measurement number formats, written to a scripted output stream.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/scpi/arena.h"
#include "framework/scpi/tests/fake_drvr.h"
#include "framework/semeval/fcode.h"
#include "generated/params/istate_params.h"
#include "src/meas/tests/meas_env.h"
#include "src/scpi/scpi_utils.h"

namespace {

// Runs the channel-list parser and the measurement formatters against a fake output stream that
// collects what they write in a string. A formatter is driven through form, which wraps a double
// in a parameter value and returns the result code together with the text, so that one comparison
// with answer covers both. The formatters take no settings as arguments: they read format, byte
// order, function and relative state from the instrument state, and a suppression flag from the
// calling thread. FormatTest therefore puts format, byte order and flag back before each test,
// while tests that change other settings tidy up themselves.
Scpi_ParmValue number(double v) {
  Scpi_ParmValue p{};
  p.kind = se_dtNumber;
  p.data.number.wide.f64 = v;
  return p;
}

// A formatter's expected outcome: hap_OK and the text.
std::pair<HapCode, std::string> answer(const std::string& text) { return {static_cast<HapCode>(hap_OK), text}; }

// Builds the string byte by byte because the expected binary answers contain zeros, at which a
// string made from a plain literal would end.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

class FormatTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { measTestEnvironment(false); }
  // The instrument state outlives a test, so a format or byte order left by one test would change
  // what the next one's formatters write.
  void SetUp() override {
    setEnum(IST_format_main, 0);
    setEnum(IST_form_bord, 0);
    scpi_setResponseSuppressed(false);
  }
  // ASSERT_EQ returns from the function it stands in, which is why this helper is void. A refused
  // write ends the helper only, and the calling test goes on.
  static void setEnum(const Is_IdStruct* d, int32_t v, int32_t element = 0) {
    ASSERT_EQ(scpi_setIstateEnum(d, v, element), hap_OK);
  }
  // What the formatter writes for v, and its result.
  static std::pair<HapCode, std::string> form(Scpi_Formatter f, double v) {
    // A new stream for each call, so the text returned holds nothing of an earlier call.
    FakeDrvr d;
    const Scpi_ParmValue p = number(v);
    const HapCode r = f(d.handle(), &p, nullptr, nullptr, nullptr);
    return {r, d.out};
  }
};

// With no list given, a one-channel meter answers channel 1 and a two-channel meter answers 0. A
// list has to name a single channel the meter has: "@2" is good with two channels and refused with
// one, and "@1,2" is refused even with two.
TEST(ChannelList, ParsesByTheMetersChannelCount) {
  struct Case {
    const char* text;
    int32_t kind;
    int channels;
    HapCode result;
    uint8_t channel;   // 99: left unchanged
  } cases[] = {
      {nullptr, se_dtDef, 1, hap_OK, 1},          {nullptr, se_dtDef, 2, hap_OK, 0},
      {"@1", se_dtExpression, 1, hap_OK, 1},      {"@1", se_dtExpression, 2, hap_OK, 1},
      {"@2", se_dtExpression, 2, hap_OK, 2},      {"@2", se_dtExpression, 1, hap_illegalParmValue, 99},
      {"@3", se_dtExpression, 2, hap_illegalParmValue, 99}, {"@1,2", se_dtExpression, 2, hap_illegalParmValue, 99},
      {"", se_dtExpression, 2, hap_illegalParmValue, 99},   {"1", se_dtExpression, 1, hap_illegalParmValue, 99},
  };
  for (const Case& k : cases) {
    // Set again for each row, so a refused list that wrote to the result, or a value left by the
    // row before, shows up.
    uint8_t channel = 99;
    // A null text cannot be streamed as a C string, hence the substitute word.
    EXPECT_EQ(Parse_ChannelList(k.text, k.kind, &channel, k.channels), k.result) << (k.text ? k.text : "none");
    EXPECT_EQ(channel, k.channel) << (k.text ? k.text : "none") << " on " << k.channels;
  }
}

TEST(ChannelList, BuilderKeepsTheTextAndRefusesWhenTheArenaIsShort) {
  // Two full reservations of 256 bytes would already use up the whole block, so the second list
  // below depends on the first one giving back what it did not need.
  alignas(8) uint8_t block[512];
  Scpi_Arena* arena = nullptr;
  ASSERT_EQ(scpi_memInit(block, sizeof block, &arena), 0);
  // The input starts behind the opening parenthesis. The closing one ends the list and is not
  // kept, which leaves "@2" with length 2.
  FakeDrvr in("@2)");
  Scpi_ParmValue p{};
  ASSERT_EQ(scpi_buildPlendChannelListEntry(nullptr, &p, 0, in.handle(), arena), hap_OK);
  EXPECT_EQ(p.kind, static_cast<uint32_t>(se_dtExpression));
  EXPECT_EQ(p.lead.length, 2);
  EXPECT_STREQ(p.data.text, "@2");
  // The unused part of the 256 bytes went back: another list still fits.
  FakeDrvr again("@1)");
  Scpi_ParmValue q{};
  EXPECT_EQ(scpi_buildPlendChannelListEntry(nullptr, &q, 0, again.handle(), arena), hap_OK);
  EXPECT_STREQ(q.data.text, "@1");

  // Less than the 256 bytes reserved up front, so even a list of two characters is refused.
  alignas(8) uint8_t small[128];
  ASSERT_EQ(scpi_memInit(small, sizeof small, &arena), 0);
  FakeDrvr short_("@1)");
  EXPECT_EQ(scpi_buildPlendChannelListEntry(nullptr, &q, 0, short_.handle(), arena), hap_tooMuchData);
}

TEST_F(FormatTest, RealWritesTheDoubleInEitherByteOrder) {
  EXPECT_EQ(form(scpi_formNoxFloat64Real, 1.0), answer(bytes({0x3F, 0xF0, 0, 0, 0, 0, 0, 0})));
  setEnum(IST_form_bord, 1);
  EXPECT_EQ(form(scpi_formNoxFloat64Real, 1.0), answer(bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F})));
  // -2.5 is -1.25 times 2, which is C0 04 followed by six zero bytes; with the low byte first, the
  // two non-zero bytes come last.
  EXPECT_EQ(form(scpi_formNoxFloat64Real, -2.5).second, bytes({0, 0, 0, 0, 0, 0, 0x04, 0xC0}));
}

TEST_F(FormatTest, InvalidAndInfiniteValuesAreTextInEveryFormat) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    int32_t format;
    double value;
    const char* text;
  } cases[] = {{1, nan, "9.91E37"}, {1, inf, "9.9E37"}, {1, -inf, "-9.9E37"},
               {0, nan, "9.91E37"}, {0, inf, "9.9E37"}, {0, -inf, "-9.9E37"}};
  for (const Case& k : cases) {
    setEnum(IST_format_main, k.format);
    EXPECT_EQ(form(scpi_formNoxFloat64ScpiFormat, k.value), answer(std::string(k.text)))
        << k.format << " " << k.text;
  }
  // The invalid-reading mark counts as not-a-number; a large finite reading is written as one.
  setEnum(IST_format_main, 1);
  EXPECT_EQ(form(scpi_formNoxFloat64ScpiFormat, 9.91e37), answer("9.91E37"));
  FakeDrvr d;
  // A result of 0 with nothing written tells the caller that the value is an ordinary one and
  // still has to be formatted.
  EXPECT_EQ(scpi_formSpecialFloat64(d.handle(), 1e30), 0);
  EXPECT_EQ(d.out, "");
  EXPECT_EQ(form(scpi_formNoxFloat64Real, 1e30).second.size(), 8u);
}

TEST_F(FormatTest, ScpiFormatFollowsTheFormatAndTheSuppression) {
  // Sixteen characters: the sign, ten for the mantissa, the E and a signed exponent of three
  // digits. The size checks below rely on this length.
  EXPECT_EQ(form(scpi_formNoxFloat64ScpiFormat, 10.0), answer(std::string("+1.00000000E+001")));
  setEnum(IST_format_main, 1);
  EXPECT_EQ(form(scpi_formNoxFloat64ScpiFormat, 1.0).second, bytes({0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
  setEnum(IST_format_main, 2);
  // Format 2 writes nothing and still reports success.
  EXPECT_EQ(form(scpi_formNoxFloat64ScpiFormat, 1.0), answer(std::string()));
  setEnum(IST_format_main, 0);
  scpi_setResponseSuppressed(true);
  EXPECT_EQ(form(scpi_formNoxFloat64ScpiFormat, 1.0), answer(std::string()));
  // Suppression covers one answer: the formatter that obeys it also clears it, so the next call
  // writes its 16 characters again.
  EXPECT_FALSE(scpi_responseSuppressed());
  EXPECT_EQ(form(scpi_formNoxFloat64ScpiFormat, 1.0).second.size(), 16u);
}

TEST_F(FormatTest, SuppressionBelongsToTheConnectionThatSetIt) {
  scpi_setResponseSuppressed(true);
  std::string other;
  // The flag is kept per thread. The second thread writes its full answer and does not use up the
  // flag set here.
  std::thread connection([&] { other = form(scpi_formNoxFloat64ScpiFormat, 1.0).second; });
  connection.join();
  EXPECT_EQ(other.size(), 16u);
  EXPECT_TRUE(scpi_responseSuppressed());
  scpi_setResponseSuppressed(false);
}

// Each window has its own formatter, which reads the function and relative state of that window's
// element. The head opens a quote that it does not close; the channel-list formatter tested below
// writes the closing one.
TEST_F(FormatTest, ConfigureHeadNamesTheFunctionAndTheRelativeState) {
  struct Case {
    int window;
    int32_t function;
    uint8_t relative;
    const char* head;
  } cases[] = {{0, 0, 0, "\"POW:AC "},         {1, 3, 0, "\"POW:AC:RAT "},   {2, 9, 1, "\"POW:AC:RAT:REL "},
               {3, 10, 1, "\"POW:AC:DIFF:REL "}, {0, 5, 0, "\"POW:AC:DIFF "},  {1, 7, 1, "\"POW:AC:REL "}};
  const Scpi_Formatter heads[4] = {scpi_formNoxFloat64NR3_ConfWin1, scpi_formNoxFloat64NR3_ConfWin2,
                                   scpi_formNoxFloat64NR3_ConfWin3, scpi_formNoxFloat64NR3_ConfWin4};
  for (const Case& k : cases) {
    setEnum(IST_function, k.function, k.window);
    ASSERT_EQ(scpi_setIstateBool(IST_calc_rel_state, k.relative, k.window), hap_OK);
    EXPECT_EQ(form(heads[k.window], 10.0), answer(std::string(k.head) + "+1.00000000E+001"))
        << k.window;
    // Switched off again because SetUp does not reset the relative state.
    scpi_setIstateBool(IST_calc_rel_state, 0, k.window);
  }
  for (int w = 0; w < 4; ++w) setEnum(IST_function, w & 1, w);
  // A special value is written alone, without the head and its opening quote.
  EXPECT_EQ(form(scpi_formNoxFloat64NR3_ConfWin2, -std::numeric_limits<double>::infinity()).second, "-9.9E37");
}

// The code picks one of the fixed endings: 0 closes the quote without a list, 5 gives (@1),(@2)
// and 7 writes nothing at all.
TEST_F(FormatTest, ChannelListPairClosesTheQuotedAnswer) {
  const char* expected[] = {"\"", "(@1)\"", "(@2)\"", "(@1),(@1)\"", "(@2),(@2)\"", "(@1),(@2)\"", "(@2),(@1)\"", ""};
  for (uint8_t code = 0; code < 8; ++code) {
    FakeDrvr d;
    Scpi_ParmValue p{};
    p.data.number.narrow.u8 = code;
    EXPECT_EQ(scpi_formNoxInt8_ChannelListPair(d.handle(), &p, nullptr, nullptr, nullptr), hap_OK);
    EXPECT_EQ(d.out, expected[code]) << int(code);
  }
}

TEST_F(FormatTest, SettersUseTheirTypeCodes) {
  EXPECT_EQ(scpi_setIstateEnum(IST_format_main, 1, 0), hap_OK);
  int32_t format = 0;
  istateHandle->lockedGet(istateHandle, IST_format_main, &format, 0, nox_ENUM);
  EXPECT_EQ(format, 1);
  // A setter of another type is refused by the state and changes nothing.
  EXPECT_NE(scpi_setIstateBool(IST_format_main, 0, 0), hap_OK);
  EXPECT_NE(scpi_setIstateUInt16(IST_format_main, 0, 0), hap_OK);
  istateHandle->lockedGet(istateHandle, IST_format_main, &format, 0, nox_ENUM);
  EXPECT_EQ(format, 1);
  // 513 is 0x0201, so a write or read of only one byte would give 1 or 2 instead.
  EXPECT_EQ(scpi_setIstateUInt16(IST_dummy_16_bit_register, 513, 0), hap_OK);
  uint16_t scratch = 0;
  istateHandle->lockedGet(istateHandle, IST_dummy_16_bit_register, &scratch, 0, nox_U16);
  EXPECT_EQ(scratch, 513);
}

// The odd length includes a middle byte that has to keep its place.
TEST(ReverseBytes, CopiesInReverseOrder) {
  const uint8_t in[5] = {1, 2, 3, 4, 5};
  uint8_t out[5] = {};
  scpi_reverseBytes(in, out, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), bytes({5, 4, 3, 2, 1}));
}

}  // namespace
