// Feeds the web server's fuzz entry a bounded set of seeded random and mutated inputs; under the
// sanitizers any overrun, leak or undefined behaviour fails the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_smoke.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
const char* const kSeeds[] = {
    "\0GET / HTTP/1.0\r\n\r\n",
    "\0GET /\r\n",
    "\0HEAD /daemonDebug HTTP/1.0\r\n\r\n",
    "\0POST /echo HTTP/1.0\r\nContent-length: 7\r\n\r\na=1&b=2",
    "\0POST /object?v=1 HTTP/1.0\r\nContent-Length: 5\r\nAuthorization: Basic dXNlcjpwYXNz\r\n\r\nv=%41",
    "\0GET /w/x.cgi?q=%zz+%4 HTTP/1.1\r\nAuthorization: Digest a\r\n\r\n",
    "\0GET /help HTTP/1.0\r\n\r\n",
    "\0GET /catalog?debug=2 HTTP/1.0\r\n\r\n",
    "\0PUT /image/filltrans.gif HTTP/1.0\r\n\r\n",
    "\x01\x03<<!--#httpVersion-->x<!-- c --><!--#echo var=\"DOCUMENT_DIR\" -->",
    "\x01\x00<!--#include file=/daemonDebug--><!--#include virtual=/../x--><!--#part-->",
    "\x01\x05<!--#echo var=part--><!--#nosuch a=b--><!--#",
    // A page function printing its URL, which holds an SSI function's tag.
    "\0GET /w/<!--#part-->e=/daemonDebug--><!x.cgi?qt`a\n",
    // ... several of them: each run would run it several times again.
    "\0GET /w/\x01hissih.v--><!--#part-->><!--#part-->r=par<!--#--><!--#part-->..cr=par<!--#--><!--#part-->..cgi\x3foq`a\n",
};

TEST(WebFuzzSmoke, RandomAndMutatedInputs) {
  std::vector<std::string> seeds;
  // Seeds start with their selector byte, which may be zero.
  for (const char* s : kSeeds) seeds.push_back(std::string(s, 1) + std::string(s + 1));
  tess::fuzz::SmokeOptions o;
  o.bound = std::chrono::seconds(3);
  o.seed = 7732;
  o.keepPrefix = 1;
  o.dictionary = "<!-#>%\r\n: ?&=";
  const int runs = tess::fuzz::smokeRun(LLVMFuzzerTestOneInput, seeds, o);
  RecordProperty("runs", runs);
  EXPECT_GT(runs, 100);
}
}  // namespace
