// The physical figures of each simulated sensor family: the rated range its EEPROM or type gives,
// its detector noise, its temperature drift and its video bandwidth. One table (sensorFigures.cpp);
// sim/README.md states the laws the rows follow.
//
// Noise: white at the detector. An unaveraged CW reading (the chop engine's 50 ms output through
// its fast filter) carries an rms of
//   sqrt(noiseWatts()^2 + (relativeNoise x P)^2);
// a peak family's detector output, one independent value every 1 / (2 x videoBandwidthHz), carries
// peakNoiseWatts() rms on each.
// Drift against 25 degC, beyond what the EEPROM's temperature compensation describes: a zero drift
// (watts per degC at the sensor's input, which a zero at that temperature removes) and a gain drift
// (dB per degC, which a calibration at that temperature removes).
#pragma once
#include "sim/sensors/sensorModel.h"

namespace sim {

struct SensorFigures {
  double lowDbm, highDbm;       // rated range
  double relativeNoise;         // rms of an unaveraged CW reading, relative to the power
  double gainDriftDbPerDeg;
  double videoBandwidthHz;      // the detector's own (0: the family has no peak path)

  // From the rated minimum: an unaveraged CW reading at no power has a tenth of it as rms noise,
  // the zero drifts by a hundredth of it per degC, and one peak-path value there has it as rms.
  double lowWatts() const;
  double noiseWatts() const { return 0.1 * lowWatts(); }
  double zeroDriftWattsPerDeg() const { return 0.01 * lowWatts(); }
  double peakNoiseWatts() const { return videoBandwidthHz > 0.0 ? lowWatts() : 0.0; }
};

const SensorFigures& sensorFigures(SensorFamily family);

// The CW reading's rms noise in watts at a power, and the per-chop-pair rms that gives it at a chop
// rate (pairs per second) through the chop engine's fast filter.
double readingNoiseWatts(const SensorFigures& f, double watts);
double chopPairNoiseWatts(const SensorFigures& f, double watts, double pairsPerSecond);

// 10-90 % rise time of the peak path's detector (0: none).
double riseSeconds(const SensorFigures& f);

}  // namespace sim
