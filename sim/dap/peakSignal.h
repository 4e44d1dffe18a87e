// What one channel's peak path gives the simulated DSP: the envelope of the power at the sensor
// and the detector transfer of what is plugged in, for the two sensor ranges (range 0 the more
// sensitive, a Pellin's lower range: under automatic ranging the DSP reads it while its level is
// below full scale, else range 1; each range through its own voltage-to-power table). A level
// is a fraction of the range's full-scale detector voltage, the normalised voltage of the
// voltage-to-power tables divided by 2^47. The sensor models implement this face; tests set it.
#pragma once
#include "sim/world/envelope.h"

#include <memory>
#include <mutex>

namespace sim {

class DetectorTransfer {
 public:
  virtual ~DetectorTransfer() = default;
  // Detector level of `watts` in range 0 or 1.
  virtual double level(double watts, int range) const = 0;
  // The level while the sensor's own auto-zero switch holds its output at zero (the board drives
  // it during a measurement): by default the level of no power.
  virtual double autoZeroLevel(int range) const { return level(0.0, range); }
};
using DetectorPtr = std::shared_ptr<const DetectorTransfer>;
constexpr int kSensitiveRange = 0, kOtherRange = 1;

// A detector whose level is proportional to power: `fullScale` watts give level 1 in each range.
class LinearDetector final : public DetectorTransfer {
 public:
  LinearDetector(double fullScaleRange0, double fullScaleRange1) : fs_{fullScaleRange0, fullScaleRange1} {}
  double level(double watts, int range) const override { return watts / fs_[range & 1]; }
  double fullScale(int range) const { return fs_[range & 1]; }

 private:
  double fs_[2];
};

class PeakSignal {
 public:
  virtual ~PeakSignal() = default;
  // The power at the sensor; null when nothing is connected.
  virtual world::EnvelopePtr envelope() const = 0;
  // The detector of the sensor; null when none is plugged in.
  virtual DetectorPtr detector() const = 0;
  // The physical world: the ADC's noise scatters the raw means. The ideal world keeps the
  // sensor's fixed detector noise and nothing else.
  virtual bool physical() const { return true; }
};

// A face whose envelope and detector a test or the bench sets. Thread-safe.
class SettablePeakSignal final : public PeakSignal {
 public:
  void setEnvelope(world::EnvelopePtr e) {
    std::lock_guard<std::mutex> g(mutex_);
    envelope_ = std::move(e);
  }
  void setDetector(DetectorPtr d) {
    std::lock_guard<std::mutex> g(mutex_);
    detector_ = std::move(d);
  }
  world::EnvelopePtr envelope() const override {
    std::lock_guard<std::mutex> g(mutex_);
    return envelope_;
  }
  DetectorPtr detector() const override {
    std::lock_guard<std::mutex> g(mutex_);
    return detector_;
  }

 private:
  mutable std::mutex mutex_;
  world::EnvelopePtr envelope_;
  DetectorPtr detector_;
};

}  // namespace sim
