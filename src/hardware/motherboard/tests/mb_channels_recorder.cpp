/*
 * Gives the interrupt dispatch a table of three entries that append a line to a shared list, so a
 * test can check which sources were delivered and in what order. One mutex guards both the list
 * and the presence flags. An absent or unknown channel records nothing and reports false.
 */
#include "src/hardware/motherboard/tests/mb_channels_recorder.h"

#include <mutex>

#include "src/hardware/motherboard/mbChannels.h"

namespace {
std::mutex m;
std::vector<std::string> calls;
bool present[2] = {true, true};

bool record(int channel, const std::string& what) {
  std::lock_guard<std::mutex> g(m);
  const bool there = (channel == 0 || channel == 1) && present[channel];
  if (there) calls.push_back(what + (channel == 0 ? " A" : " B"));
  return there;
}
constexpr mbChannels::Entries kRecorder{[](int channel, uint32_t, uint32_t) { return record(channel, "chop"); },
                                        [](int channel) { return record(channel, "sensor"); },
                                        [](int channel) { return record(channel, "over-range"); }};
// Installed before any case runs, as a channel installs its entries when it is made.
const bool installed = (mbChannels::install(&kRecorder), true);
}  // namespace

namespace mbChannelsRecorder {
void reset() {
  mbChannels::install(&kRecorder);
  std::lock_guard<std::mutex> g(m);
  calls.clear();
  present[0] = present[1] = true;
}
void setPresent(int channel, bool p) {
  std::lock_guard<std::mutex> g(m);
  // Only the lowest bit counts, so 2 sets channel 0 and 3 sets channel 1.
  present[channel & 1] = p;
}
std::vector<std::string> take() {
  std::lock_guard<std::mutex> g(m);
  auto out = calls;
  calls.clear();
  return out;
}
}  // namespace mbChannelsRecorder

