/*
 * Turns the power reaching a channel's sensor into the two ADC words of a chop pair, and answers
 * the overload, temperature, calibration and peak queries beside it. setHardware stores the latch
 * and connector state that choose the sensor and range; detectorLocked then computes the
 * noise-free output that chopPair, detectorNow and the overload checks share. One non-recursive
 * mutex guards this state, so the private helpers that read it expect the caller to hold it,
 * except controls, which takes it itself.
 */
#include "sim/sensors/sensorSignal.h"

#include <cmath>

#include "sim/sensors/sensorFigures.h"

namespace sim {

namespace {

constexpr double kTwo31 = 2147483648.0;
constexpr double kHighGain = 100.0;

// An ADC word for a fraction of full scale, clipped at both ends.
uint32_t adcWord(double x, bool half) {
  double counts = std::floor(x * kTwo31 + 0.5);
  // Full scale, x = 1.0, gives 2147483648, one more than int32_t holds, so the clip must come
  // before the cast.
  if (counts > kTwo31 - 1) counts = kTwo31 - 1;
  if (counts < -kTwo31) counts = -kTwo31;
  int32_t w = static_cast<int32_t>(counts);
  // Halving follows the clip: a full-scale word becomes 1073741823, which a reader can double
  // without overflow.
  if (half) w >>= 1;
  return static_cast<uint32_t>(w);
}

// Seed 7 gives 14 and 15 for the two channels and seed 8 gives 16 and 17, so neighbouring seeds
// share no sequence.
uint64_t channelSeed(uint64_t seed, int channel) { return seed * 2 + static_cast<uint64_t>(channel & 1); }

}  // namespace

SensorSignal::SensorSignal(world::World& world, int channel)
    : world_(world), channel_(channel & 1), seed_(world.seed()), rng_(channelSeed(seed_, channel_)) {}

void SensorSignal::setSensor(int connector, std::shared_ptr<const SensorModel> model) {
  std::lock_guard<std::mutex> lock(mutex_);
  models_[connector & 1] = std::move(model);
  // The memo keys on a raw model pointer. A new model could reuse the freed one's address and
  // match a stale answer, so it is cleared here.
  memo_ = {};
  envelopeMemo_ = {};
}

std::shared_ptr<const SensorModel> SensorSignal::sensor(int connector) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return models_[connector & 1];
}

void SensorSignal::setTemperature(double degC) {
  std::lock_guard<std::mutex> lock(mutex_);
  degC_ = degC;
}

double SensorSignal::temperature() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return degC_;
}

// Restarts the sequence even when the world's seed is unchanged; chopPair by itself notices only a
// different seed.
void SensorSignal::reseed() {
  std::lock_guard<std::mutex> lock(mutex_);
  seed_ = world_.seed();
  rng_ = world::Rng(channelSeed(seed_, channel_));
}

void SensorSignal::setNoise(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  noise_ = on;
}

void SensorSignal::setPhysical(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  physical_ = on;
  memo_ = {};
  envelopeMemo_ = {};
}

bool SensorSignal::physical() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return physical_;
}

void SensorSignal::setOffsetDrift(double counts) {
  std::lock_guard<std::mutex> lock(mutex_);
  drift_ = counts;
}

double SensorSignal::detectorNow() {
  std::lock_guard<std::mutex> lock(mutex_);
  return detectorLocked();
}

// The raw pointer is kept alive by models_, so it must not be used after the lock is released.
const SensorModel* SensorSignal::measuring() const {
  for (int k = 0; k < 2; ++k)
    if (hw_.present[k] && models_[k]) return models_[k].get();
  return nullptr;
}

bool SensorSignal::lowerRange() const { return (hw_.latch & 0x04) != 0; }

double SensorSignal::detectorLocked() {
  const SensorModel* m = measuring();
  if (m == nullptr) return 0.0;
  const world::Input in = world_.atSensor(channel_);
  const double watts = in.envelope ? in.envelope->averagePower() : 0.0;
  const bool lower = m->twoRanges() && lowerRange();
  DetectorMemo& d = memo_;
  if (d.model != m || d.watts != watts || d.hz != in.frequencyHz || d.lower != lower || d.degC != degC_ ||
      d.physical != physical_) {
    // Slope and zero drift restart at 0, so on the ideal signal the sum at the end adds no
    // temperature drift.
    d = {m, watts, in.frequencyHz, degC_, lower, physical_, 0.0, 0.0, 0.0};
    if (!physical_) {
      d.output = m->detector(watts, in.frequencyHz, lower, degC_);
    } else {
      // The gain drift scales the power the detector reads; the zero drift is a power at its
      // input, in output units through the slope at no power (where a zero measures it).
      const SensorFigures& f = sensorFigures(m->family());
      const double warm = degC_ - 25.0;
      // At 25 degC the factor is 1. With 0.002 dB per degree, 45 degC gives 0.04 dB, a factor of
      // about 1.0093.
      const double seen = watts * std::pow(10.0, f.gainDriftDbPerDeg * warm / 10.0);
      auto at = [&](double w) { return m->detector(w, in.frequencyHz, lower, degC_); };
      d.output = at(seen);
      // The noise floor keeps the step above zero when no power arrives; at higher powers the step
      // grows with the power.
      const double h = std::max(f.noiseWatts(), 1e-3 * seen);
      d.slope = (at(seen + h) - d.output) / h;
      const double zero = seen > 0.0 ? at(0.0) : d.output;
      const double slope0 = (at(f.noiseWatts()) - zero) / f.noiseWatts();
      d.zeroDrift = slope0 * f.zeroDriftWattsPerDeg() * warm;
    }
  }
  // The offset drift stays outside the memo, so setOffsetDrift takes effect without clearing it.
  return d.output + d.zeroDrift + drift_ / kTwo31;
}

void SensorSignal::setHardware(const ChannelHardware& hw) {
  std::lock_guard<std::mutex> lock(mutex_);
  hw_ = hw;
  world_.setReference(hw.referenceOn);
}

ChopPair SensorSignal::chopPair() {
  std::lock_guard<std::mutex> lock(mutex_);
  const SensorModel* m = measuring();
  if (m == nullptr) return {};
  if (world_.seed() != seed_) {
    seed_ = world_.seed();
    rng_ = world::Rng(channelSeed(seed_, channel_));
  }
  // Must run before the noise is added: it refreshes the slope and watts that the physical branch
  // reads from the memo.
  double x = detectorLocked();
  if (noise_ && physical_) {
    const double rate = hw_.wSeriesRate ? 436.0 : 218.0;
    x += rng_.normal() * memo_.slope * chopPairNoiseWatts(sensorFigures(m->family()), memo_.watts, rate);
  } else if (noise_) {
    x += rng_.normal() * m->noiseCounts() / kTwo31;
  }
  // Both words carry the same noise sample. At x = 0.02 the high-gain path would be 2.0 and clips,
  // while the low-gain word still holds the level.
  return {adcWord(x, hw_.wSeriesRate), adcWord(kHighGain * x, hw_.wSeriesRate)};
}

bool SensorSignal::cwOverload() {
  std::lock_guard<std::mutex> lock(mutex_);
  return detectorLocked() >= 1.0;
}

bool SensorSignal::cwOverRange() {
  std::lock_guard<std::mutex> lock(mutex_);
  const SensorModel* m = measuring();
  return m != nullptr && m->twoRanges() && lowerRange() && detectorLocked() >= 1.0;
}

void SensorSignal::setProbe(Probe probe) {
  std::lock_guard<std::mutex> lock(mutex_);
  probe_ = std::move(probe);
}

SensorSignal::Controls SensorSignal::controls() const {
  Probe probe;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!probe_) return Controls{hw_.latch, false};
    // The probe is copied so that it runs unlocked; calling it under the mutex could deadlock with
    // a thread that holds the FPGA's lock and waits for this one.
    probe = probe_;
  }
  return probe();
}

double SensorSignal::calAdcFraction() {
  // Comes before the lock because controls() takes the same mutex.
  const Controls c = controls();
  std::lock_guard<std::mutex> lock(mutex_);
  const SensorModel* m = measuring();
  return m != nullptr ? m->calibrationFraction(c.latch) : 0.0;
}

double SensorSignal::tempAdcFraction() {
  const Controls c = controls();
  std::lock_guard<std::mutex> lock(mutex_);
  const SensorModel* m = measuring();
  return m != nullptr ? m->temperatureFraction(degC_, c.latch, c.tempInputZero) : 0.0;
}

// Unlike measuring(), this ignores the hardware's present flags, so the peak face follows what is
// plugged.
const SensorModel* SensorSignal::plugged() const {
  for (int k = 0; k < 2; ++k)
    if (models_[k]) return models_[k].get();
  return nullptr;
}

world::EnvelopePtr SensorSignal::envelope() const {
  std::shared_ptr<const SensorModel> m;
  double degC;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A shared copy keeps the model alive after this lock is released.
    for (int k = 0; k < 2 && !m; ++k) m = models_[k];
    if (m == nullptr) return nullptr;
    if (!physical_) return world_.atSensor(channel_).envelope;
    degC = degC_;
  }
  const SensorFigures& f = sensorFigures(m->family());
  world::EnvelopePtr in = world_.atSensor(channel_).envelope;
  if (in == nullptr || f.videoBandwidthHz <= 0.0) return in;
  std::lock_guard<std::mutex> lock(mutex_);
  EnvelopeMemo& e = envelopeMemo_;
  // Envelopes compare by identity, not content. The memo's shared pointers hold the old input and
  // model, so their addresses cannot be reused while it is kept.
  if (e.in != in || e.model != m || e.degC != degC) {
    world::EnvelopePtr limited = in->limited(riseSeconds(f));
    const double gain = std::pow(10.0, f.gainDriftDbPerDeg * (degC - 25.0) / 10.0);
    e = {in, m, degC, world::makeSensed(limited ? limited : in, gain, f.peakNoiseWatts(), f.videoBandwidthHz)};
  }
  return e.out;
}

DetectorPtr SensorSignal::detector() const {
  const Controls c = controls();
  const double hz = world_.atSensor(channel_).frequencyHz;
  std::lock_guard<std::mutex> lock(mutex_);
  const SensorModel* m = plugged();
  // Latch, temperature and zero switch are sampled at this call, so a caller asks again to see a
  // change.
  return m != nullptr ? m->peakDetector(hz, degC_, c.latch, c.meterZeroed) : nullptr;
}

}  // namespace sim
