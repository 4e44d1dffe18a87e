#include "sim/sensors/sensorSignal.h"

#include <cmath>

namespace sim {

namespace {

constexpr double kTwo31 = 2147483648.0;
constexpr double kHighGain = 100.0;

// An ADC word for a fraction of full scale, clipped at both ends.
uint32_t adcWord(double x, bool half) {
  double counts = std::floor(x * kTwo31 + 0.5);
  if (counts > kTwo31 - 1) counts = kTwo31 - 1;
  if (counts < -kTwo31) counts = -kTwo31;
  int32_t w = static_cast<int32_t>(counts);
  if (half) w >>= 1;
  return static_cast<uint32_t>(w);
}

uint64_t channelSeed(uint64_t seed, int channel) { return seed * 2 + static_cast<uint64_t>(channel & 1); }

}  // namespace

SensorSignal::SensorSignal(world::World& world, int channel)
    : world_(world), channel_(channel & 1), seed_(world.seed()), rng_(channelSeed(seed_, channel_)) {}

void SensorSignal::setSensor(int connector, std::shared_ptr<const SensorModel> model) {
  std::lock_guard<std::mutex> lock(mutex_);
  models_[connector & 1] = std::move(model);
  memo_ = {};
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

void SensorSignal::reseed() {
  std::lock_guard<std::mutex> lock(mutex_);
  seed_ = world_.seed();
  rng_ = world::Rng(channelSeed(seed_, channel_));
}

void SensorSignal::setNoise(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  noise_ = on;
}

void SensorSignal::setOffsetDrift(double counts) {
  std::lock_guard<std::mutex> lock(mutex_);
  drift_ = counts;
}

double SensorSignal::detectorNow() {
  std::lock_guard<std::mutex> lock(mutex_);
  return detectorLocked();
}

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
  if (d.model != m || d.watts != watts || d.hz != in.frequencyHz || d.lower != lower || d.degC != degC_)
    d = {m, watts, in.frequencyHz, degC_, lower, m->detector(watts, in.frequencyHz, lower, degC_)};
  return d.output + drift_ / kTwo31;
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
  double x = detectorLocked();
  if (noise_) x += rng_.normal() * m->noiseCounts() / kTwo31;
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
    probe = probe_;
  }
  return probe();
}

double SensorSignal::calAdcFraction() {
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

const SensorModel* SensorSignal::plugged() const {
  for (int k = 0; k < 2; ++k)
    if (models_[k]) return models_[k].get();
  return nullptr;
}

world::EnvelopePtr SensorSignal::envelope() const {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (plugged() == nullptr) return nullptr;
  }
  return world_.atSensor(channel_).envelope;
}

DetectorPtr SensorSignal::detector() const {
  const Controls c = controls();
  const double hz = world_.atSensor(channel_).frequencyHz;
  std::lock_guard<std::mutex> lock(mutex_);
  const SensorModel* m = plugged();
  return m != nullptr ? m->peakDetector(hz, degC_, c.latch, c.meterZeroed) : nullptr;
}

}  // namespace sim
