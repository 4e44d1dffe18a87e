// Small numeric routines of the measurement chain: highest-bit search, rounding shifts, the
// two-point interpolation of the V2P tables, a table-driven 10*log10 of a 64-bit power count,
// watts/dBm conversions and the shape-preserving cubic resampler `pchip`.
// All free functions are stateless and callable from any task.
#pragma once
#include <cstdint>

#include "framework/numeric/math64.h"
#include "platform/semaphores.h"

// Index of the highest set bit found by halving steps from `step` (16 is exact for every
// 32-bit value; 8 is exact below 2^16 and gives 15 from 2^15 upward). -1 for 0.
int8_t findHighestBit(uint32_t value, uint8_t step);
// value >> n rounded half up (halves go towards plus infinity for either sign).
int32_t round32(int32_t value, uint8_t n);
Nox_Int64 round64(Nox_Int64 value, uint8_t n);
// The low word, unchecked.
uint32_t conv64to32(const Nox_Int64* value);
// (y0 << outShift) + ((fraction * (y1 - y0)) >> fractionShift); y1 - y0 is a signed 32-bit
// difference, so falling pairs interpolate downwards.
Nox_Int64 linear_interpolation(const Nox_Int64* fraction, uint32_t y0, uint32_t y1,
                               uint8_t fractionShift, uint8_t outShift);
// reference + 10*log10(value / 2^47) for value 1 .. 2^47 - 1, within about 1e-4 dB.
double log_lookup(const Nox_Int64* value, float reference);
// 0 W reads as 1e-30 W (-270 dBm); negative watts read as their magnitude.
double cvtWattsToDbm(double watts);
double cvtDbmToWatts(double dbm);
// Y scale per division of the ten-division trace graph from its limits (in watts): linear for
// unit 0 (W); for the logarithmic units the dB-per-division figure, kept through the
// dBm-to-watts conversion as the trace state stores it.
double traceYScaleDiv(int unit, double upper, double lower);
// Power of two nearest to n; exact halves give the lower one; n <= 1 gives 1.
uint32_t nearestPowerOfTwo(int32_t n);

// The 513-entry table of log_lookup: T[i] = floor(100000 * log10(2 / (1 + i / 512))).
const uint32_t* log_lookup_tablePtr();

// Piecewise cubic Hermite resampling (Fritsch-Carlson slopes with Brodlie's weighted harmonic
// mean, non-centred three-point end slopes). Arrays are 1-based: callers pass each array's
// address less one element. Preconditions: x strictly increasing, n >= 2, u ascending, n and m
// below the point capacity (3000 for pchip32, m + 30 for pchip). A whole call holds the object's
// mutex, so any task may use the global instance; a call blocks until the lock is free.
class PCHIP {
 public:
  PCHIP();
  PCHIP(const PCHIP&) = delete;
  PCHIP& operator=(const PCHIP&) = delete;

  void pchip(const double* x, const double* y, int32_t n, const double* u, int32_t m, double* v);
  void pchip32(const float* x, const float* y, int32_t n, const float* u, int32_t m, float* v);
  // The slope step: d[1..n] from the secants delta[1..n-1]; scratch holds the interior points.
  void pchipslopes(const double* x, const double* y, int32_t n, const double* delta, int32_t m,
                   double* d, int32_t* scratch);
  void pchipslopes32(const float* x, const float* y, int32_t n, const float* delta, int32_t m,
                     float* d, int32_t* scratch);

 private:
  int32_t workLength_ = 0;
  int32_t pointCapacity_ = 0;
  SEM_ID lock_;
};

extern PCHIP pchip;
