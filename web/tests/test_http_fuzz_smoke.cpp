// Feeds the web server's fuzz entry a bounded set of seeded random and mutated inputs; under the
// sanitizers any overrun, leak or undefined behaviour fails the test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
const char* const kSeeds[] = {
    "\0GET / HTTP/1.0\r\n\r\n",
    "\0GET /\r\n",
    "\0HEAD /ssi.html HTTP/1.0\r\n\r\n",
    "\0POST /echo HTTP/1.0\r\nContent-length: 7\r\n\r\na=1&b=2",
    "\0POST /object?v=1 HTTP/1.0\r\nContent-Length: 5\r\nAuthorization: Basic dXNlcjpwYXNz\r\n\r\nv=%41",
    "\0GET /w/x.cgi?q=%zz+%4 HTTP/1.1\r\nAuthorization: Digest a\r\n\r\n",
    "\0GET /help HTTP/1.0\r\n\r\n",
    "\0GET /catalog?debug=2 HTTP/1.0\r\n\r\n",
    "\0PUT /image/dot.gif HTTP/1.0\r\n\r\n",
    "\x01\x03<<!--#httpVersion-->x<!-- c --><!--#echo var=\"DOCUMENT_DIR\" -->",
    "\x01\x00<!--#include file=/ssi.html--><!--#include virtual=/../x--><!--#part-->",
    "\x01\x05<!--#echo var=part--><!--#nosuch a=b--><!--#",
};

TEST(WebFuzzSmoke, RandomAndMutatedInputs) {
  std::mt19937 rng(7732);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::vector<uint8_t> buf;
  auto seed = [](size_t i) {
    const char* s = kSeeds[i];
    // Seeds start with their selector byte, which may be zero.
    return std::string(s, 1) + std::string(s + 1);
  };
  for (size_t i = 0; i < sizeof kSeeds / sizeof kSeeds[0]; ++i) {
    std::string t = seed(i);
    buf.assign(t.begin(), t.end());
    LLVMFuzzerTestOneInput(buf.data(), buf.size());
  }
  int runs = 0;
  while (std::chrono::steady_clock::now() < deadline && runs < 5000) {
    ++runs;
    std::string t = seed(rng() % (sizeof kSeeds / sizeof kSeeds[0]));
    buf.assign(t.begin(), t.end());
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      size_t at = buf.size() > 1 ? 1 + rng() % (buf.size() - 1) : 0;
      switch (rng() % 4) {
        case 0: if (at < buf.size()) buf[at] = static_cast<uint8_t>(rng()); break;
        case 1: buf.insert(buf.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
        case 2: if (at < buf.size() && at > 0) buf.erase(buf.begin() + static_cast<long>(at)); break;
        default:
          buf.insert(buf.begin() + static_cast<long>(at), rng() % 300,
                     static_cast<uint8_t>("<!-#>%\r\n: ?&="[rng() % 14]));
      }
    }
    LLVMFuzzerTestOneInput(buf.data(), buf.size());
  }
  RecordProperty("runs", runs);
  EXPECT_GT(runs, 100);
}
}  // namespace
