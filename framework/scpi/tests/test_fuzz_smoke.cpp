// Feeds the fuzz entry a bounded set of seeded random and mutated inputs; under the sanitizers
// any overrun, misaligned access or bad unget fails the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_smoke.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
const char* const kSeeds[] = {
    "SENS:FREQ:CW 50MHZ;FREQ?\n", "*IDN?;*ESR?\n", "DATA #15hello;DATA?\n", "DATA #0abc\xF9",
    "LAB 'it''s';LAB?\n", "EXPR (1+(2*(3)))\n", "REG #HFF;REG?\n", "CALC2:FEED1?\n",
    "FREQ MAXIMUM\n", "PAIR 1,2,\n", "1.5 E 3 kHz\n", "#Q377 #B101 $1\n", "\xFA", "\xFB\xFC\xFD",
};

TEST(FuzzSmoke, RandomAndMutatedInputs) {
  tess::fuzz::SmokeOptions o;
  o.bound = std::chrono::seconds(3);
  o.maxRuns = 20000;
  o.seed = 12345;
  o.dictionary = "'\"#(9A;";
  std::vector<std::string> seeds(std::begin(kSeeds), std::end(kSeeds));
  EXPECT_GT(tess::fuzz::smokeRun(LLVMFuzzerTestOneInput, seeds, o), 100);
}
}  // namespace
