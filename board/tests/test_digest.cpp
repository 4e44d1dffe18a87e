// The keyed digest that stands in for stored passwords (known-answer vectors) and the throttle
// on wrong passwords.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "board/secretDigest.h"

namespace {

std::string hex(const std::array<uint8_t, 32>& d) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

TEST(SecretDigest, Sha256KnownAnswers) {
  struct Case {
    std::string in;
    const char* out;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(nvSha256(c.in.data(), c.in.size())), c.out) << c.in.size();
}

TEST(SecretDigest, HmacSha256KnownAnswers) {
  const std::string data = "what do ya want for nothing?";
  EXPECT_EQ(hex(nvHmacSha256("Jefe", data.data(), data.size())),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  const std::string longKey(131, '\xaa');
  const std::string text = "Test Using Larger Than Block-Size Key - Hash Key First";
  EXPECT_EQ(hex(nvHmacSha256(longKey, text.data(), text.size())),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(SecretDigest, DigestDependsOnTheKey) {
  const std::string original = nvSecretKeyGet();
  std::string a = nvSecretDigestHex("password", 16);
  nvSecretKeySet("another key");
  std::string b = nvSecretDigestHex("password", 16);
  nvSecretKeySet(original);
  EXPECT_EQ(a.size(), 16u);
  EXPECT_NE(a, b);
  EXPECT_EQ(nvSecretDigestHex("password", 16), a);
}

TEST(SecretDigest, EqualityComparesWholeTexts) {
  EXPECT_TRUE(nvSecretEqual("abc", "abc"));
  EXPECT_FALSE(nvSecretEqual("abc", "abd"));
  EXPECT_FALSE(nvSecretEqual("abc", "abcd"));
  EXPECT_FALSE(nvSecretEqual("", "a"));
  EXPECT_TRUE(nvSecretEqual("", ""));
}

// Each failure in a row waits twice as long as the one before, up to the bound; a correct
// password ends the row and is not delayed itself.
TEST(SecretThrottle, DelayDoublesWithFailuresUpToTheBoundAndASuccessResetsIt) {
  SecretThrottle t(20, 70);
  using Clock = std::chrono::steady_clock;
  const int expected[] = {20, 40, 70, 70};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(expected[i], t.nextDelayMs()) << i;
    const auto start = Clock::now();
    t.failed();
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(expected[i])) << i;
  }
  EXPECT_EQ(4, t.failures());
  const auto start = Clock::now();
  t.passed();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(20));
  EXPECT_EQ(0, t.failures());
  EXPECT_EQ(20, t.nextDelayMs());
  t.limitsSet(0, -1);
  EXPECT_EQ(0, t.nextDelayMs());
}

}  // namespace
