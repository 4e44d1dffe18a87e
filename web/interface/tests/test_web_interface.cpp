// The web interface's pure parts: escaping, dotted addresses, instrument names and the session
// tokens with their limits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "web/interface/webPages.h"
#include "web/interface/webSession.h"
#include "web/interface/webSettings.h"

namespace {

// Checks the escaping, the address conversions, the instrument texts and the session table through
// their public functions. Settings and sessions outlive a single test, so tests that change them
// put them back: the description is rewritten, istateHandle is saved and restored, and the
// WebSessions fixture clears the table and resets its limits on both sides of each test. The
// eviction and expiry tests order events with real sleeps.
TEST(WebEscape, MarkupQuotesAndFormatsAreText) {
  const std::pair<std::string, std::string> cases[] = {
      {"<b>x</b>%s", "&lt;b&gt;x&lt;/b&gt;%s"},
      {"a & \"b\"", "a &amp; &quot;b&quot;"},
      {"<!--#include file=\"x\"-->", "&lt;!--#include file=&quot;x&quot;--&gt;"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(out, webEscape(in)) << in;
}

TEST(WebAddresses, DottedQuadsAreKeptModulo256AndNeedThreeDots) {
  struct Case {
    const char* text;
    bool valid;
    uint32_t address;
  };
  // The first number is the most significant byte. 300 modulo 256 is 44, hence 0x2C at the front
  // of the second case.
  const Case cases[] = {
      {"10.1.2.3", true, 0x0A010203},
      {"300.1.2.3", true, 0x2C010203},
      {"192.168.1.18", true, 0xC0A80112},
      {"1.2.3", false, 0},
      {"", false, 0},
      {"abc", false, 0},
  };
  for (const Case& c : cases) {
    const auto quad = ipStringToQuad(c.text);
    ASSERT_EQ(c.valid, quad.has_value()) << c.text;
    if (quad) {
      EXPECT_EQ(c.address, ipStringToInteger(*quad)) << c.text;
    }
  }
  EXPECT_EQ("192.168.1.18", ipIntegerToString(0xC0A80112));
  EXPECT_EQ("0.0.0.0", ipIntegerToString(0));
}

TEST(WebInstrument, NamesAndStatus) {
  EXPECT_EQ("Q7732A Power Meter", getInstName());
  EXPECT_EQ("Q7732A", getWebNvFriendlyName());
  EXPECT_EQ(" K Line Power Meter", getInstDescriptionTitle());
  EXPECT_EQ("Normal", getInstLxiStatus());
  // Twelve capitals come back as ten small letters: the text is both cut and lowered.
  EXPECT_EQ("abcdefghij", getlcPasswd("ABCDEFGHIJKL"));
}

TEST(WebInstrument, DescriptionIsTheTitleUntilOneIsSet) {
  EXPECT_EQ(" K Line Power Meter", getInstDescription());
  EXPECT_EQ("Bench 7 (rack 3)", setInstDescription("Bench %d (%s)", 7, "rack 3"));
  EXPECT_EQ("Bench 7 (rack 3)", getInstDescription());
  // The buffer holds 40 characters.
  EXPECT_EQ(std::string(40, 'x'), setInstDescription("%s", std::string(60, 'x').c_str()));
  // Puts back the text that the first expectation needs, so the test can be repeated in one
  // process.
  setInstDescription("%s", " K Line Power Meter");
}

TEST(WebInstrument, ShowStringPrintsTheTextOnTheConsole) {
  testing::internal::CaptureStdout();
  showString(getInstName);
  // A null function must print nothing; the output below holds one line.
  showString(nullptr);
  EXPECT_EQ("Q7732A Power Meter\n", testing::internal::GetCapturedStdout());
}

// The alternate-manufacturer switch and text as the instrument state holds them.
struct MakerState {
  uint8_t on = 0;
  std::string text;
  HapCode textResult = hap_OK;
} maker;

// Answers the two items the manufacturer lookup needs and fails for others. The text is copied
// even when textResult reports an error, so the third case shows that the result code decides, not
// the buffer.
HapCode makerGet(Is_Handle*, const Is_IdStruct* d, void* out, int32_t, uint8_t type) {
  if (d == IST_using_alternate_manufacString && type == nox_BOOLEAN) {
    *static_cast<uint8_t*>(out) = maker.on;
    return hap_OK;
  }
  if (d == IST_alternate_manufacString && type == nox_STRING) {
    std::memcpy(out, maker.text.c_str(), maker.text.size() + 1);
    return maker.textResult;
  }
  return hap_systemError;
}

TEST(WebInstrument, ManufacturerFollowsTheAlternateSwitch) {
  Is_Handle fake{};
  fake.lockedGet = makerGet;
  Is_Handle* const saved = istateHandle;
  istateHandle = &fake;
  struct Case {
    uint8_t on;
    std::string text;
    HapCode result;
    std::string shown;
  };
  // The last case expects a name of 50 characters to be cut to 49.
  const Case cases[] = {
      {0, "Morvane Technologies", hap_OK, "Quantrel Technologies"},
      {1, "Morvane Technologies", hap_OK, "Morvane Technologies"},
      {1, "Morvane Technologies", hap_systemError, "Quantrel Technologies"},
      {1, std::string(50, 'm'), hap_OK, std::string(49, 'm')},
  };
  for (const Case& c : cases) {
    maker = {c.on, c.text, c.result};
    EXPECT_EQ(c.shown, getManufacturerString()) << int(c.on) << " " << c.text;
  }
  // Without a state handle the default name is still expected.
  istateHandle = nullptr;
  EXPECT_EQ("Quantrel Technologies", getManufacturerString());
  istateHandle = saved;
}

class WebSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    webSessionClear();
    webSessionLimitsSet(8, 600);
  }
  void TearDown() override {
    webSessionClear();
    webSessionLimitsSet(8, 600);
  }
};

TEST_F(WebSessions, TokensAre128RandomBitsInHex) {
  std::set<std::string> seen;
  // Eight is also the fixture's limit, so no token is pushed out before the checks after the loop.
  // 32 hex digits carry 128 bits.
  for (int i = 0; i < 8; ++i) {
    const std::string t = webSessionIssue();
    ASSERT_EQ(32u, t.size());
    EXPECT_EQ(std::string::npos, t.find_first_not_of("0123456789abcdef"));
    seen.insert(t);
  }
  EXPECT_EQ(8u, seen.size());
  for (const std::string& t : seen) EXPECT_TRUE(webSessionValid(t));
}

TEST_F(WebSessions, UnknownOrMalformedTokensAreRefused) {
  const std::string t = webSessionIssue();
  // Differs from the live token in its last digit alone.
  std::string other = t;
  other[31] = other[31] == '0' ? '1' : '0';
  for (const std::string& bad : {std::string(), other, t.substr(0, 31), t + "0", std::string(32, '0')})
    EXPECT_FALSE(webSessionValid(bad)) << bad;
  EXPECT_TRUE(webSessionValid(t));
}

TEST_F(WebSessions, AFullTableDropsTheLeastRecentlyUsed) {
  webSessionLimitsSet(2, 600);
  const std::string a = webSessionIssue();
  // The short pauses keep the uses apart in time, as the outcome depends on which token is older.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const std::string b = webSessionIssue();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(webSessionValid(a));  // a is now the more recently used
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const std::string c = webSessionIssue();
  EXPECT_EQ(2, webSessionCount());
  EXPECT_TRUE(webSessionValid(a));
  EXPECT_FALSE(webSessionValid(b));
  EXPECT_TRUE(webSessionValid(c));
}

TEST_F(WebSessions, AnIdleTokenExpiresAndUseKeepsItAlive) {
  webSessionLimitsSet(8, 1);
  const std::string idle = webSessionIssue();
  const std::string used = webSessionIssue();
  // Six pauses of 250 ms make 1.5 s, past the limit of 1 s, while used is never idle for much more
  // than a quarter of it. idle must not be checked in the loop, as that would renew it.
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ASSERT_TRUE(webSessionValid(used));
  }
  EXPECT_FALSE(webSessionValid(idle));
  // The expired token has also left the table.
  EXPECT_EQ(1, webSessionCount());
}

}  // namespace
