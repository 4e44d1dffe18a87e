// Stand-ins of the reset engine's channel steps around a recall: each records its call ("stop 2").
#include <mutex>
#include <string>
#include <vector>

#include "src/meas/tests/fake_reset.h"

namespace {
std::mutex lock;
std::vector<std::string> calls;
void record(const char* step, uint8_t channels) {
  std::lock_guard<std::mutex> g(lock);
  calls.push_back(std::string(step) + " " + std::to_string(channels));
}
void stop(uint8_t channels) { record("stop", channels); }
void restart(uint8_t channels) { record("restart", channels); }
void objects(uint8_t channels) { record("objects", channels); }
const SaveRecall::ChannelSteps steps = {stop, objects, restart};
}  // namespace

const SaveRecall::ChannelSteps& fakeReset_steps() { return steps; }

std::vector<std::string> fakeReset_takeCalls() {
  std::lock_guard<std::mutex> g(lock);
  std::vector<std::string> out;
  out.swap(calls);
  return out;
}
