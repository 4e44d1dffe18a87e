// The reductions of the CW-path tests, kept apart from the hardware so they can be driven with
// tables of readings: the sweep codes and averaging counts of the linearity test, its weighted
// straight-line fit, and the settling-time search of the settling test.
#pragma once
#include <cstdint>

namespace path_cw {

constexpr int kInSweeps = 8;
constexpr int kInPoints = 19;     // per attenuator-in sweep, the base point first
constexpr int kOutPoints = 22;    // the attenuator-out sweep
constexpr int kTracePoints = 100;
constexpr int kSwitchPoint = 33;  // the sample after which the attenuator is switched in
constexpr double kSampleRate = 436.0;

// Entry 0 of each is unused (999); so is entry 1 of the step tables (the first step is 100).
extern const uint16_t cwAttenInDacSteps[kInPoints];
extern const uint16_t cwAttenInCwCounts[kInPoints];
extern const uint16_t cwAttenInAdcCounts[kInPoints];
extern const uint16_t cwAttenOutDacSteps[kOutPoints];

// The calibration-DAC codes of a sweep starting at `start`: start, start + 100, then each code
// the previous one plus steps[k].
void sweepCodes(uint16_t start, const uint16_t* steps, int points, uint32_t* codes);

struct Fit {
  bool ok;           // false: the slope is zero or undefined (no percent errors formed)
  double slope;
  double intercept;
};

// The weighted fit of one sweep of m + 1 points: x calibration volts, y CW counts, point 0
// absolute and points 1 .. m relative to it. The base point weighs nothing; the others weigh
// (x[m] / x[k])² rounded up, at most 500000000. On success perr[0 .. m-1] holds the percent
// errors of points 1 .. m and *maxErr / *minErr take the largest / smallest of them when they
// go beyond; otherwise perr is filled with NaN and the extremes are left alone.
Fit fitSweep(const double* x, const double* y, int m, double* perr, double* maxErr, double* minErr);

struct Settling {
  double seconds;    // from the midpoint between samples 34 and 35
  int base;          // the latest sample from 34 on outside the band, 0 when none
  int breach;        // +1 above the band, -1 below, 0 none
  double top, bottom, upper, lower;   // the levels before and after the step, the band
};

// The settling time of a trace of kTracePoints samples whose step follows sample kSwitchPoint.
// The band is ±1 % of the step around the level after it. No sample outside the band, or only
// sample 34: half a sample period. The last sample outside: no later one to interpolate with,
// so the time up to the end of that sample.
Settling settlingTime(const double* samples);

}  // namespace path_cw
