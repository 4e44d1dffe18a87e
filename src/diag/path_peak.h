// The reductions of the peak-path tests, apart from the hardware so that they can be checked on
// their own: the zero-set figures, the DAC offset of the linearity sweep, the sweep's weights,
// its weighted straight line and its percent errors.
#pragma once
#include <cstdint>

namespace path_peak {

constexpr int kLinPoints = 100;
// Calibration-DAC codes of the sweep, rising from just above mid-scale.
extern const uint16_t peakLinDacTable[kLinPoints];
// The zero-crossing search: codes kSearchFirst, kSearchFirst + 2, ... up to kSearchLast.
constexpr int kSearchFirst = 32710, kSearchLast = 33099, kSearchStep = 2;
constexpr int32_t kWeightCap = 500000000;
// Adjusted calibration volts of point 0.
constexpr double kFirstPointVolts = 0.0045;

// A signed count as the zero-set test keeps it: to single precision, then widened.
double countValue(int32_t count);

// The seven figures of a zero-set run of n zeros (each × 100): the spreads of the low-gain,
// high-gain and CW zeros, the noise (rss) of their standard deviations, and the larger of the
// two peak spreads.
struct ZeroSetFigures {
  double meterLo, meterHi, meterCW, noiseLo, noiseHi, noiseCW, number;
};
ZeroSetFigures zeroSetFigures(const double* lowMeans, const double* highMeans, const double* cwZeros,
                              const double* lowSds, const double* highSds, const double* cwSds, int n);

// The DAC offset of the sweep from the high-gain mean zero (a fraction of the ADC's full scale,
// so that (zeroHigh + 0.5) × 16384 is its ADC code) and the crossing code:
// trunc((1000 − (zeroHigh + 0.5) × 16384) / 18.1 + (crossing − peakLinDacTable[0])), saturating at the
// 32-bit range.
int32_t calDacOffset(double zeroHigh, int32_t crossingCode);

// w[i] = min(|trunc((fadc[n−1] / fadc[i])²)|, kWeightCap), the truncation saturating at the
// 32-bit range (an infinite or undefined quotient takes the cap).
void weights(const double* fadc, int n, int32_t* w);

// Calibration volts shifted so that point 0 reads kFirstPointVolts.
void adjustVolts(const double* volts, int n, double* out);

// Weighted least squares of y on x. ok is false when the slope is zero or undefined (every
// weight on one x, no weight at all, non-finite sums).
struct Line {
  double slope = 0.0, intercept = 0.0;
  bool ok = false;
};
Line weightedFit(const double* x, const double* y, const int32_t* w, int n);
// The same with every weight 1.
Line plainFit(const double* x, const double* y, int n);

// perr[i] = ((y[i] − intercept) / slope − x[i]) × 100 / x[i]; answers the larger of the highest
// error and the magnitude of the lowest, both starting at 0.
double percentErrors(const double* x, const double* y, int n, const Line& line, double* perr);

}  // namespace path_peak
