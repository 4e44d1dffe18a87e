// The analog peak path of one motherboard channel as the acquisition board's ADC sees it (and
// the board's trigger input, the rear-panel edges the motherboard routes to it): the
// detector level with the input offset DAC (and the calibration DAC while it is connected) added
// at the input, then two gain stages, high gain (meter range 0) at the board's gain ratio over
// low gain (meter range 1), each with its own offset DAC, into 14-bit offset-binary codes that
// stop at the rails.
//
// The DACs are read from what the firmware last wrote to the FPGA (channel A: calibration,
// input, low-gain and high-gain DACs at 0x84, 0x86, 0x88, 0x8A, control word 0x98; channel B at
// 0x8E.. and 0x9A). The level is what the sensor's detector gives, the meter's zero switch (latch
// bit 0x80) included (sim/sensors/sensorModel.h). Laws, one source for the tests:
//   input offset  (input - 32500) / 65536 of full scale;
//   calibration   (cal - 0x8000) / 65536 x kCalCoupling of full scale, while control bit 0x08 is
//                 clear (the calibration ADC reads the same DAC through its divider,
//                 kCalAdcDacScale);
//   stage offsets (lowGain - 900) / 4 and (highGain - 2100) / 4 codes;
//   code = (level + input terms) x gain x 16384 + kRestCode + stage offset, gain 1 (low) or the
//          ratio (high).
// With no input and the default DACs (32500, 900, 2100) both stages rest at kRestCode, 7629.4
// codes below mid-scale: inside the window the firmware's offset adjustment accepts, so the DACs
// stay, and at the stored peak zero of a meter never zeroed. The calibration DAC's zero and
// full-scale points then keep each stage they measure off the rails. A broken path (MotherboardFpga::
// setPeakPathBroken) reads mid-scale, 8192, in both stages whatever the input, without noise.
// Thread-safe (the FPGA's lock).
//
// With the channel's peak path model (MotherboardFpga::setPathModel, the bench's `path`), the
// input x = level + input terms, a fraction of the low-gain full scale, becomes
//   u = gain * x;   x' = u + bow * u^2;
//   code = x' * stage gain * 16384 + kRestCode + stage offset + offset   (offset in codes, both
//          stages).
// The model's noise (rms in codes) is the path's own noise on every sample, independent of the
// ADC's (DspEngine::kAdcNoiseCodes, 2 codes) and between the two stages. The raw statistics of an
// acquisition of N samples (N the capture size the host set) report, per stage,
//   variance = the signal's own + kAdcNoiseCodes^2 + noise^2            (codes^2)
//   mean     = the noiseless mean + a normal draw of rms sqrt((kAdcNoiseCodes^2 + noise^2) / N)
// on the raw words' scale, 2^17 per code (with a correction set loaded, the corrected scale: the
// high-gain stage times the gain word). The codes, the rails and the hold words carry no noise.
#pragma once
#include "sim/dap/peakFrontEnd.h"
#include "sim/motherboard/motherboardFpga.h"

namespace sim {

class MotherboardPeakPath final : public PeakFrontEnd {
 public:
  static constexpr double kGainRatio = 31.13;   // high gain over low gain
  static constexpr double kCalCoupling = 0.45;  // the calibration DAC at the path's input
  // Where each stage rests with no input and the default DACs: a little above the lower rail, so
  // that a zero's noise is not clipped (8192 - 10^9 / 2^17: the stored peak zero of a new meter).
  static constexpr double kRestCode = 8192.0 - 1e9 / 131072.0;

  MotherboardPeakPath(MotherboardFpga& fpga, int channel) : fpga_(fpga), channel_(channel & 1) {}
  Code code(double level, int range) const override;
  double meanCode(double level, int range) const override;
  // The rear-panel trigger edges the motherboard routed to the acquisition boards.
  bool triggerEdgeAfter(std::chrono::steady_clock::time_point since,
                        std::chrono::steady_clock::time_point& edge) const override {
    return fpga_.acquisitionTriggerAfter(since, edge);
  }
  // The path model's noise: its rms in codes and one standard normal draw of the channel's
  // seeded peak generator.
  double noiseCodes() const override {
    return fpga_.peakPathBroken(channel_) ? 0.0 : fpga_.pathModel(channel_).peak.noise;
  }
  double noiseDraw() const override { return fpga_.peakNoiseDraw(channel_); }
  // The unclamped code (tests and the rails).
  double rawCode(double level, int range) const;

 private:
  MotherboardFpga& fpga_;
  int channel_;
};

}  // namespace sim
