/*
 * Holds the bench state behind one mutex and hands it out by value, so that atSensor chooses
 * between input and reference from one consistent state and a caller's envelope stays alive after
 * the input is replaced.
 */
#include "sim/world/world.h"

#include <chrono>

namespace sim::world {

double now() {
  using Clock = std::chrono::steady_clock;
  static const Clock::time_point origin = Clock::now();
  return std::chrono::duration<double>(Clock::now() - origin).count();
}

EnvelopePtr referenceEnvelope() {
  static const EnvelopePtr reference = makeCw(dbmToWatts(kReferenceDbm));
  return reference;
}

// Starts the clock, so that time 0 is no later than the world's construction.
World::World() { (void)now(); }

Input World::input(int channel) const {
  std::lock_guard<std::mutex> g(mutex_);
  // The mask keeps the index within the two inputs: channel 2 reads input 0, channel 3 input 1.
  return inputs_[size_t(channel & 1)];
}

void World::setInput(int channel, const Input& in) {
  std::lock_guard<std::mutex> g(mutex_);
  inputs_[size_t(channel & 1)] = in;
}

void World::setReference(bool on) {
  std::lock_guard<std::mutex> g(mutex_);
  referenceOn_ = on;
}

bool World::referenceOn() const {
  std::lock_guard<std::mutex> g(mutex_);
  return referenceOn_;
}

void World::routeReference(int channel, bool routed) {
  std::lock_guard<std::mutex> g(mutex_);
  routed_[size_t(channel & 1)] = routed;
}

bool World::referenceRouted(int channel) const {
  std::lock_guard<std::mutex> g(mutex_);
  return routed_[size_t(channel & 1)];
}

Input World::atSensor(int channel) const {
  std::lock_guard<std::mutex> g(mutex_);
  const size_t c = size_t(channel & 1);
  // With the output off the frequency still reads 50 MHz; only the null envelope tells that
  // nothing arrives.
  if (routed_[c]) return Input{kReferenceFrequencyHz, referenceOn_ ? referenceEnvelope() : nullptr};
  return inputs_[c];
}

void World::setSeed(uint64_t s) {
  std::lock_guard<std::mutex> g(mutex_);
  seed_ = s;
}

uint64_t World::seed() const {
  std::lock_guard<std::mutex> g(mutex_);
  return seed_;
}

}  // namespace sim::world
