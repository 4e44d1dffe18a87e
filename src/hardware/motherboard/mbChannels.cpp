#include "src/hardware/motherboard/mbChannels.h"

#include <atomic>

namespace mbChannels {
namespace {
constinit std::atomic<const Entries*> installed{nullptr};
}  // namespace

void install(const Entries* entries) { installed.store(entries); }

bool deliverChopData(int channel, uint32_t first, uint32_t second) {
  const Entries* e = installed.load();
  return e != nullptr && e->deliverChopData != nullptr && e->deliverChopData(channel, first, second);
}

bool sensorChange(int channel) {
  const Entries* e = installed.load();
  return e != nullptr && e->sensorChange != nullptr && e->sensorChange(channel);
}

bool overRange(int channel) {
  const Entries* e = installed.load();
  return e != nullptr && e->overRange != nullptr && e->overRange(channel);
}

}  // namespace mbChannels
