// Feeds the fuzz entry a bounded set of seeded random and mutated inputs; under the sanitizers
// any overrun, misaligned access or bad unget fails the test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
const char* const kSeeds[] = {
    "SENS:FREQ:CW 50MHZ;FREQ?\n", "*IDN?;*ESR?\n", "DATA #15hello;DATA?\n", "DATA #0abc\xF9",
    "LAB 'it''s';LAB?\n", "EXPR (1+(2*(3)))\n", "REG #HFF;REG?\n", "CALC2:FEED1?\n",
    "FREQ MAXIMUM\n", "PAIR 1,2,\n", "1.5 E 3 kHz\n", "#Q377 #B101 $1\n", "\xFA", "\xFB\xFC\xFD",
};

TEST(FuzzSmoke, RandomAndMutatedInputs) {
  std::mt19937 rng(12345);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::vector<uint8_t> buf;
  for (const char* s : kSeeds) {
    std::string t(s);
    buf.assign(t.begin(), t.end());
    LLVMFuzzerTestOneInput(buf.data(), buf.size());
  }
  int runs = 0;
  while (std::chrono::steady_clock::now() < deadline && runs < 20000) {
    ++runs;
    std::string seed = kSeeds[rng() % (sizeof kSeeds / sizeof kSeeds[0])];
    buf.assign(seed.begin(), seed.end());
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      size_t at = buf.empty() ? 0 : rng() % buf.size();
      switch (rng() % 4) {
        case 0: if (!buf.empty()) buf[at] = static_cast<uint8_t>(rng()); break;
        case 1: buf.insert(buf.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
        case 2: if (!buf.empty()) buf.erase(buf.begin() + static_cast<long>(at)); break;
        default: buf.insert(buf.begin() + static_cast<long>(at), rng() % 300, static_cast<uint8_t>("'\"#(9A;"[rng() % 7]));
      }
    }
    LLVMFuzzerTestOneInput(buf.data(), buf.size());
  }
  EXPECT_GT(runs, 100);
}
}  // namespace
