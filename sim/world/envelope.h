// The power envelope of an RF signal at a sensor, in watts over time in seconds. Time 0 is the
// world's origin; a pulsed envelope starts a pulse at every multiple of its period.
//
// Envelopes answer analytic questions (average, peak and minimum over an interval, the fraction
// of time above a level, the linear pieces of the deterministic shapes) so that models compute
// what an instrument would report without producing sample streams. A noise-like envelope's
// interval answers draw from a seeded generator: the same seed gives the same sequence.
// Envelopes are immutable once built and may be shared between threads; a generator is not.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sim::world {

// A seeded generator (64-bit linear congruential with a xorshift output); copies replay.
class Rng {
 public:
  explicit Rng(uint64_t seed = 1) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next();
  // Uniform in (0, 1): never 0, never 1.
  double uniform();
  // Standard normal.
  double normal();
  // Near-normal (mean 0, variance 1, within +-3.46): the sum of four 16-bit uniforms of one draw,
  // for noise on every sample where a logarithm per value would cost too much.
  double fastNormal();

 private:
  uint64_t state_;
};

// Average, peak and minimum power over an interval, watts.
struct IntervalPower {
  double average = 0.0;
  double peak = 0.0;
  double minimum = 0.0;
};

// A piece of an envelope on which the power runs linearly from `p0` at `t0` to `p1` at `t1`.
struct Piece {
  double t0, t1, p0, p1;
};

class Envelope {
 public:
  virtual ~Envelope() = default;
  // Long-term average power.
  virtual double averagePower() const = 0;
  // Highest instantaneous power the envelope reaches.
  virtual double peakPower() const = 0;
  // Power at time t (a noise-like envelope answers its average).
  virtual double power(double t) const = 0;
  // Average, peak and minimum over [t0, t1] (t1 > t0); `rng` feeds the noise-like envelope.
  IntervalPower over(double t0, double t1, Rng& rng) const;
  // Peak and minimum over [t0, t1] alone.
  virtual void extremes(double t0, double t1, Rng& rng, double& peak, double& minimum) const = 0;
  // Time average of g(power) over [t0, t1] (t1 > t0): how a reading through a non-linear
  // detector and its inverse averages. Exact on flat pieces, Simpson's rule on edges; the
  // noise-like envelope integrates over its distribution and adds the seeded fluctuation of
  // the number of independent values in the interval.
  virtual double meanOf(double t0, double t1, const std::function<double(double)>& g, Rng& rng) const = 0;
  // Fraction of time the instantaneous power exceeds `watts` (the CCDF).
  virtual double fractionAbove(double watts) const = 0;
  // The linear pieces covering [t0, t1] in time order; a noise-like envelope gives none.
  virtual void pieces(double t0, double t1, std::vector<Piece>& out) const = 0;
  // The first time at or after `t` at which the power rises through `watts`; negative when it
  // never does.
  virtual double nextRise(double t, double watts) const = 0;
  // Instantaneous power at `count` instants from `t0`, `dt` apart (noise drawn from `rng`).
  virtual void sample(double t0, double dt, int count, Rng& rng, std::vector<double>& out) const;
  // True for the noise-like envelope and a sensed one with noise, whose instantaneous power is
  // random.
  virtual bool random() const { return false; }
  // The envelope after a detector whose own 10-90 % rise time is `rise` seconds: pulse edges
  // lengthen to sqrt(edge^2 + rise^2), a noise-like envelope's bandwidth narrows to 0.35 / rise.
  // Null when the envelope is unchanged (CW, or `rise` 0).
  virtual std::shared_ptr<const Envelope> limited(double /*rise*/) const { return nullptr; }
};

using EnvelopePtr = std::shared_ptr<const Envelope>;

// Constant power.
EnvelopePtr makeCw(double watts);
// Pulses of `peakWatts` every `period` seconds, `width` long between the half-way points of
// their edges; each edge runs linearly over `rise` seconds. Between pulses the power is
// `offWatts`. The average is offWatts + (peak - off) x width / period.
EnvelopePtr makePulse(double peakWatts, double period, double width, double rise = 0.0, double offWatts = 0.0);
// A noise-like envelope of average `averageWatts` whose instantaneous power, relative to the
// average, is exponentially distributed and clipped so that peak / average is the crest factor
// (in dB, above 0). Independent values follow each other every 1 / `bandwidthHz` seconds.
EnvelopePtr makeNoise(double averageWatts, double crestDb, double bandwidthHz = 10e6);

// The envelope as a physical sensor's detector reports it: `inner` times `gain`, plus a detector
// noise whose independent values, one every 1 / (2 x bandwidthHz) s, each have an rms of
// `noiseWatts`; the mean over an interval T carries noiseWatts / sqrt(max(1, 2 x bandwidthHz x T)),
// drawn from the caller's generator, and so do its extremes and samples; with noise it is random().
// Linear pieces, rises and the fraction above a level are the noiseless ones.
EnvelopePtr makeSensed(EnvelopePtr inner, double gain, double noiseWatts, double bandwidthHz);

double dbmToWatts(double dbm);
double wattsToDbm(double watts);

}  // namespace sim::world
