/*
 * Turns a detector level into ADC codes for one channel from the words last written to the FPGA.
 * One unclamped law feeds both results: the mean is clamped but keeps its fraction, the code is
 * rounded and flags the rails.
 */
#include "sim/motherboard/peakPath.h"

#include <cmath>

namespace sim {

namespace {
constexpr uint32_t kDacBase[2] = {0x84, 0x8E};
constexpr uint32_t kControl[2] = {0x98, 0x9A};
constexpr uint16_t kCalDisconnected = 0x08;
}  // namespace

double MotherboardPeakPath::rawCode(double level, int range) const {
  if (fpga_.peakPathBroken(channel_)) return 8192.0;
  const uint32_t base = kDacBase[channel_];
  const double cal = fpga_.written(base);
  const double input = fpga_.written(base + 2);
  const double lowGain = fpga_.written(base + 4);
  const double highGain = fpga_.written(base + 6);
  const bool calConnected = (fpga_.written(kControl[channel_]) & kCalDisconnected) == 0;
  double atInput = (input - 32500.0) / 65536.0;
  if (calConnected) atInput += (cal - 32768.0) / 65536.0 * kCalCoupling;
  const MotherboardFpga::PeakPathModel m = fpga_.pathModel(channel_).peak;
  // Gain and bow act on the DAC terms too, while the stage offsets below are added unscaled.
  const double u = m.gain * (level + atInput);
  const double x = u + m.bow * u * u;
  // With default DACs, no calibration term and an ideal model, level 0.01 gives about 5663 here
  // and 726 in low gain.
  if (range == 0) return x * kGainRatio * 16384.0 + kRestCode + (highGain - 2100.0) / 4.0 + m.offset;
  return x * 16384.0 + kRestCode + (lowGain - 900.0) / 4.0 + m.offset;
}

double MotherboardPeakPath::meanCode(double level, int range) const {
  const double raw = rawCode(level, range);
  return raw < 0.0 ? 0.0 : raw > double(kTopCode) ? double(kTopCode) : raw;
}

PeakFrontEnd::Code MotherboardPeakPath::code(double level, int range) const {
  const double raw = std::round(rawCode(level, range));
  Code c;
  // Rounding came first, so a raw 0.4 counts as over-range.
  if (raw <= 0.0) {
    c.code = 0;
    c.overRange = true;
  } else if (raw >= double(kTopCode)) {
    c.code = kTopCode;
    c.overRange = true;
  } else {
    c.code = static_cast<UINT32>(raw);
  }
  return c;
}

}  // namespace sim
