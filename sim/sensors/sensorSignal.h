// One channel's analog side driven by the sensors on its connectors and the signal world: the
// sim::ChannelSignal the motherboard FPGA reads.
//
// The sensor that measures is the one on the front connector, else the one on the rear (as the
// FPGA's connectors hold them: a sensor the FPGA lost mid-EEPROM-read measures nothing). Per chop
// pair it reads the average power reaching the sensor (sim::world::World::atSensor, with the
// reference output as the firmware drives it), the sensor's detector output x on the range the
// control latch selects (bit 2: 1 lower), adds seeded normal noise, and gives the two CW gain
// paths: word 1 the low-gain path x, word 2 the high-gain path 100 x, each clipped at the ADC's
// full scale, halved at the W-series chop rate (the firmware doubles them back). ADC overload:
// x at or above full scale; over range: the same on the lower range of a two-range sensor. The
// temperature ADC reads the sensor's thermistor; the calibration ADC reads 0.
//
// A Quiggle sensor's temperature and calibration ADC readings follow its latch and the meter's
// temperature-input zero (sensorModel.h), which the probe gives when one is set.
//
// It is also the channel's peak face for the DSP model (sim::PeakSignal): the envelope reaching the
// plugged sensor (its input, or the reference as the firmware drives it when it sits on the
// reference output) and the plugged model's peak detector at the input's frequency, the sensor's
// temperature, the latch and the meter's zero switch the probe reads now; both null without a
// sensor.
//
// Noise: one sim::world::Rng per channel, seeded from the world's seed and the channel; a new
// world seed (or reseed) restarts the sequence, so the same seed replays the same noise.
//
// Ideal (the default) or physical: the ideal signal adds a fixed small detector noise per chop
// pair (the model's noiseCounts) and nothing else. The physical one gives the family's figures
// (sensorFigures.h): per chop pair the noise that leaves an unaveraged reading with the family's
// rms, converted to detector units through the detector's slope at the power; the zero drift and
// the gain drift at the sensor's temperature; and on the peak face the envelope through the
// detector's rise time, drift and noise (sim::world::makeSensed).
// Thread-safe: the bench sets it while the FPGA reads it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "sim/dap/peakSignal.h"
#include "sim/motherboard/channelSignal.h"
#include "sim/sensors/sensorModel.h"
#include "sim/world/world.h"

namespace sim {

class SensorSignal : public ChannelSignal, public PeakSignal {
 public:
  // What the firmware has set now on the channel's motherboard side: the sensor control latch
  // byte, the meter's temperature-input zero and the meter's zero switch.
  struct Controls {
    uint8_t latch = 0;
    bool tempInputZero = false;
    bool meterZeroed = false;
  };
  using Probe = std::function<Controls()>;

  SensorSignal(world::World& world, int channel);

  // The probe of the channel's controls (called outside the signal's lock; it may lock the FPGA).
  // Without one the latch is the one the FPGA last handed over and the zero is off.
  void setProbe(Probe probe);

  // The sensor on a connector (0 front, 1 rear); null: none.
  void setSensor(int connector, std::shared_ptr<const SensorModel> model);
  std::shared_ptr<const SensorModel> sensor(int connector) const;
  void setTemperature(double degC);
  double temperature() const;
  // Restarts the noise sequence from the world's seed.
  void reseed();
  // Detector noise off (tests that check a level exactly).
  void setNoise(bool on);
  // The physical world (true) or the ideal one (false, the default).
  void setPhysical(bool on);
  bool physical() const override;
  // A drift of the sensor's offset away from its type's default zero, in 2^-31 units of full
  // scale (a zero that has moved since the last zeroing).
  void setOffsetDrift(double counts);
  // The measuring sensor's detector output now, without noise (0 without a sensor).
  double detectorNow();

  void setHardware(const ChannelHardware& hw) override;
  ChopPair chopPair() override;
  bool cwOverload() override;
  bool cwOverRange() override;
  double calAdcFraction() override;
  double tempAdcFraction() override;

  // ---- peak face ----
  world::EnvelopePtr envelope() const override;
  DetectorPtr detector() const override;

 private:
  Controls controls() const;
  const SensorModel* plugged() const;      // under the lock
  const SensorModel* measuring() const;   // under the lock
  double detectorLocked();
  bool lowerRange() const;

  // The measuring model's last detector answer and what it was asked: a chop pair on a steady
  // input asks the same again (the W-series cal-factor iteration and the analog-ID inverse law
  // are costly per pair). Cleared when a sensor is set.
  // On the physical signal it also holds the detector's slope (output per watt) at the power and
  // at no power, and the drifts at the temperature in output units.
  struct DetectorMemo {
    const SensorModel* model = nullptr;
    double watts = 0.0, hz = 0.0, degC = 0.0;
    bool lower = false;
    bool physical = false;
    double output = 0.0;
    double slope = 0.0;
    double zeroDrift = 0.0;
  };
  DetectorMemo memo_;
  // The peak face's envelope as the physical sensor reports it, kept while its input stays.
  struct EnvelopeMemo {
    world::EnvelopePtr in;
    std::shared_ptr<const SensorModel> model;
    double degC = 0.0;
    world::EnvelopePtr out;
  };
  mutable EnvelopeMemo envelopeMemo_;
  bool physical_ = false;

  mutable std::mutex mutex_;
  world::World& world_;
  int channel_;
  std::shared_ptr<const SensorModel> models_[2];
  ChannelHardware hw_;
  double degC_ = 25.0;
  bool noise_ = true;
  double drift_ = 0.0;
  uint64_t seed_;
  world::Rng rng_;
  Probe probe_;
};

}  // namespace sim
