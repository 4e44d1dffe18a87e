// The one signal world of the simulated bench: what each channel's input carries, the meter's
// 50 MHz, 0 dBm power reference, the world clock that sets the phase of every envelope, and the
// seed of its noise. Thread-safe: the bench changes it while the device models read it.
#pragma once
#include "sim/world/envelope.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace sim::world {

constexpr double kReferenceFrequencyHz = 50e6;
constexpr double kReferenceDbm = 0.0;

// Seconds since the world began (the process's first call); envelopes are read at this time.
double now();

// The power reference's envelope: CW at 0 dBm.
EnvelopePtr referenceEnvelope();

struct Input {
  double frequencyHz = 1e9;
  EnvelopePtr envelope;  // null: nothing connected
};

class World {
 public:
  World();
  Input input(int channel) const;
  void setInput(int channel, const Input& input);
  // The reference output is on or off (as the firmware drives the meter's reference register).
  void setReference(bool on);
  bool referenceOn() const;
  // Places a channel's sensor on the reference output (routed) or back on its input.
  void routeReference(int channel, bool routed);
  bool referenceRouted(int channel) const;
  // What reaches the sensor of a channel: on the reference output, the reference while it is on
  // and nothing while it is off; else the channel's input.
  Input atSensor(int channel) const;
  void setSeed(uint64_t seed);
  uint64_t seed() const;

 private:
  mutable std::mutex mutex_;
  std::array<Input, 2> inputs_;
  bool referenceOn_ = false;
  std::array<bool, 2> routed_{};
  uint64_t seed_ = 1;
};

}  // namespace sim::world
