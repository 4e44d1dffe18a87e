// The bounded smoke run of a fuzz entry, for the default build's GoogleTest cases: the entry gets
// each seed as it is, then mutated copies of the seeds (bytes changed, inserted, removed, runs of
// dictionary bytes inserted) until the time bound or the run count is reached. The mutations are
// seeded, so a run is the same every time up to where the time bound cuts it.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tess::fuzz {

using Entry = int (*)(const uint8_t* data, size_t size);

struct SmokeOptions {
  std::chrono::milliseconds bound{1500};
  int maxRuns = 5000;
  uint32_t seed = 1;
  // Leading bytes of a seed the mutations leave alone (a selector byte of the entry).
  size_t keepPrefix = 0;
  // Bytes that the run insertions repeat (any byte when empty), and the longest such run.
  std::string dictionary;
  size_t maxRun = 300;
};

// Seeds written in the source: a string literal per seed, which may hold NULs when its length
// is given.
std::vector<std::string> seedList(std::initializer_list<std::string> seeds);

// Every regular file of `dir` (sorted by name), one seed each; none when the folder is missing.
std::vector<std::string> corpusSeeds(const std::string& dir);

// Runs the entry as above; returns the number of mutated runs made.
int smokeRun(Entry entry, const std::vector<std::string>& seeds, const SmokeOptions& options = {});

}  // namespace tess::fuzz
