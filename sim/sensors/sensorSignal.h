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
// Noise: one sim::world::Rng per channel, seeded from the world's seed and the channel; a new
// world seed (or reseed) restarts the sequence, so the same seed replays the same noise.
// Thread-safe: the bench sets it while the FPGA reads it.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

#include "sim/motherboard/channelSignal.h"
#include "sim/sensors/sensorModel.h"
#include "sim/world/world.h"

namespace sim {

class SensorSignal : public ChannelSignal {
 public:
  SensorSignal(world::World& world, int channel);

  // The sensor on a connector (0 front, 1 rear); null: none.
  void setSensor(int connector, std::shared_ptr<const SensorModel> model);
  std::shared_ptr<const SensorModel> sensor(int connector) const;
  void setTemperature(double degC);
  double temperature() const;
  // Restarts the noise sequence from the world's seed.
  void reseed();
  // Detector noise off (tests that check a level exactly).
  void setNoise(bool on);
  // The measuring sensor's detector output now, without noise (0 without a sensor).
  double detectorNow();

  void setHardware(const ChannelHardware& hw) override;
  ChopPair chopPair() override;
  bool cwOverload() override;
  bool cwOverRange() override;
  double calAdcFraction() override;
  double tempAdcFraction() override;

 private:
  const SensorModel* measuring() const;   // under the lock
  double detectorLocked();
  bool lowerRange() const;

  mutable std::mutex mutex_;
  world::World& world_;
  int channel_;
  std::shared_ptr<const SensorModel> models_[2];
  ChannelHardware hw_;
  double degC_ = 25.0;
  bool noise_ = true;
  uint64_t seed_;
  world::Rng rng_;
};

}  // namespace sim
