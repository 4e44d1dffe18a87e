// The web interface's pure parts: escaping, dotted addresses, instrument names and the session
// tokens with their limits.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "web/interface/webPages.h"
#include "web/interface/webSession.h"
#include "web/interface/webSettings.h"

namespace {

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
  EXPECT_EQ("abcdefghij", getlcPasswd("ABCDEFGHIJKL"));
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
  std::string other = t;
  other[31] = other[31] == '0' ? '1' : '0';
  for (const std::string& bad : {std::string(), other, t.substr(0, 31), t + "0", std::string(32, '0')})
    EXPECT_FALSE(webSessionValid(bad)) << bad;
  EXPECT_TRUE(webSessionValid(t));
}

TEST_F(WebSessions, AFullTableDropsTheLeastRecentlyUsed) {
  webSessionLimitsSet(2, 600);
  const std::string a = webSessionIssue();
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
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ASSERT_TRUE(webSessionValid(used));
  }
  EXPECT_FALSE(webSessionValid(idle));
  EXPECT_EQ(1, webSessionCount());
}

}  // namespace
