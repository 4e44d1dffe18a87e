/*
 * Loads seeds and drives an entry with them. After the unchanged seeds, smokeRun copies a randomly
 * picked seed into one reused buffer for each run, and mutate edits it in place. One generator
 * supplies both picks and edits, so the inputs depend on seed order too.
 */
#include "tests/fuzz/fuzz_smoke.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace tess::fuzz {

std::vector<std::string> seedList(std::initializer_list<std::string> seeds) { return seeds; }

std::vector<std::string> corpusSeeds(const std::string& dir) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file()) files.push_back(e.path());
  // Directory order is unspecified and smokeRun picks seeds by index, so unsorted files could
  // change the inputs between machines.
  std::sort(files.begin(), files.end());
  std::vector<std::string> seeds;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return seeds;
}

namespace {

void mutate(std::vector<uint8_t>& buf, std::mt19937& rng, const SmokeOptions& o) {
  const size_t keep = std::min(o.keepPrefix, buf.size());
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int e = 0; e < edits; ++e) {
    // Edits land at keep or later, so the buffer never shrinks below keep and this cannot wrap.
    // With keep 2 and 5 bytes, at is 2 to 4; with no span, at is the end, where only insertions
    // act.
    const size_t span = buf.size() - keep;
    const size_t at = keep + (span == 0 ? 0 : rng() % span);
    const auto pos = buf.begin() + static_cast<long>(at);
    switch (rng() % 4) {
      case 0:
        if (at < buf.size()) buf[at] = static_cast<uint8_t>(rng());
        break;
      case 1: buf.insert(pos, static_cast<uint8_t>(rng())); break;
      case 2:
        if (at < buf.size()) buf.erase(pos);
        break;
      default: {
        const uint8_t b = o.dictionary.empty()
                              ? static_cast<uint8_t>(rng())
                              : static_cast<uint8_t>(o.dictionary[rng() % o.dictionary.size()]);
        buf.insert(pos, rng() % (o.maxRun + 1), b);
      }
    }
  }
}

}  // namespace

int smokeRun(Entry entry, const std::vector<std::string>& seeds, const SmokeOptions& o) {
  std::vector<uint8_t> buf;
  for (const std::string& s : seeds) {
    buf.assign(s.begin(), s.end());
    entry(buf.data(), buf.size());
  }
  // Without seeds, the modulo in the loop would divide by zero.
  if (seeds.empty()) return 0;
  std::mt19937 rng(o.seed);
  // The time bound starts after the unchanged seeds, which therefore all run.
  const auto deadline = std::chrono::steady_clock::now() + o.bound;
  int runs = 0;
  while (runs < o.maxRuns && std::chrono::steady_clock::now() < deadline) {
    ++runs;
    const std::string& s = seeds[rng() % seeds.size()];
    buf.assign(s.begin(), s.end());
    mutate(buf, rng, o);
    entry(buf.data(), buf.size());
  }
  return runs;
}

}  // namespace tess::fuzz
