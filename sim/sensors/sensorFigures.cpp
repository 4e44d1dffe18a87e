#include "sim/sensors/sensorFigures.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// An unaveraged reading (the chop engine's fast filter, 50 ms a reading) carries the noise of the
// pairs of about 15 ms: its rms is a pair's over sqrt(pairs a second x 15 ms).
constexpr double kFastFilterSeconds = 0.015;

// Video bandwidth: where the steeper range of the EEPROM's Video Bandwidth block, on along the
// line through its points, falls to 1 / sqrt(2) (Pellin 2e-8 per Hz, Quiggle 8e-10 per Hz).
struct Row {
  SensorFamily family;
  SensorFigures figures;
};
constexpr Row kRows[] = {
    //                       rated dBm      relative  gain dB/degC  video bandwidth Hz
    {SensorFamily::WSeries, {-60.0, 20.0, 1e-4, 0.002, 0.0}},
    {SensorFamily::AnalogD, {-70.0, -20.0, 1e-4, 0.002, 0.0}},
    {SensorFamily::AnalogA, {-30.0, 20.0, 1e-4, 0.001, 0.0}},
    {SensorFamily::AnalogX, {-20.0, 30.0, 1e-4, 0.001, 0.0}},
    {SensorFamily::AnalogH, {-10.0, 40.0, 1e-4, 0.001, 0.0}},
    {SensorFamily::AnalogB, {0.0, 50.0, 1e-4, 0.001, 0.0}},
    {SensorFamily::Pellin, {-60.0, 20.0, 1e-4, 0.002, 14.6e6}},
    {SensorFamily::Quiggle, {-35.0, 20.0, 1e-4, 0.002, 366e6}},
};

}  // namespace

const SensorFigures& sensorFigures(SensorFamily family) {
  for (const Row& r : kRows)
    if (r.family == family) return r.figures;
  return kRows[0].figures;
}

double SensorFigures::lowWatts() const { return 1e-3 * std::pow(10.0, lowDbm / 10.0); }

double readingNoiseWatts(const SensorFigures& f, double watts) {
  const double floor = f.noiseWatts(), relative = f.relativeNoise * watts;
  return std::sqrt(floor * floor + relative * relative);
}

double chopPairNoiseWatts(const SensorFigures& f, double watts, double pairsPerSecond) {
  return readingNoiseWatts(f, watts) * std::sqrt(std::max(1.0, pairsPerSecond * kFastFilterSeconds));
}

double riseSeconds(const SensorFigures& f) { return f.videoBandwidthHz > 0.0 ? 0.35 / f.videoBandwidthHz : 0.0; }

}  // namespace sim
