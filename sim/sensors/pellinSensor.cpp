/*
 * Evaluates one analytic detector model and writes the calibration blocks from that same model, so
 * a meter decoding the EEPROM should arrive at the readings simulated here. The linear law,
 * temperature, frequency and zero terms combine into the described reading, and the sensor's own
 * gain is applied only on top of that. The block writers sample these functions on the power grids
 * and frequency tables, round to fixed point and append big-endian bytes. Everything is computed
 * from the public fields at call time, so change those before taking an image.
 */
#include "sim/sensors/pellinSensor.h"

#include <cmath>

#include "sim/sensors/eepromImage.h"

namespace sim {

namespace {

struct Bytes {
  std::vector<uint8_t> b;
  void u8(int v) { b.push_back(static_cast<uint8_t>(v)); }
  void u16(int v) {
    u8(v >> 8);
    u8(v);
  }
  // Keeps the low 32 bits; the 64-bit parameter lets callers pass rounded values without narrowing
  // them first.
  void u32(int64_t v) {
    u16(static_cast<int>((v >> 16) & 0xFFFF));
    u16(static_cast<int>(v & 0xFFFF));
  }
  void text(const std::string& s, size_t width) {
    for (size_t i = 0; i < width; ++i) u8(i < s.size() ? s[i] : 0);
  }
};

// Signed 16-bit fixed point in two's complement: q(-14.0, 256) is -3584, stored as 0xF200.
int q(double v, double scale) { return static_cast<int>(std::lround(v * scale)) & 0xFFFF; }

}  // namespace

PellinSensor::PellinSensor() = default;

// The modulation path's upper range reads 1e10 / 256 per mW at low power, its lower range the
// path's gain ratio times that.
double PellinSensor::linear(int path, int range, double dbm) const {
  const double k = path == 0 ? 1.265e10 : 1.0e10 / 256.0 * modGainRatio;
  const double w = std::pow(10.0, dbm / 10.0);
  const double v = k * w / std::sqrt(1.0 + w / 10.0);
  return range == 1 ? v / rangeRatio(path) : v;
}

double PellinSensor::tc(uint16_t code, double dbm) const {
  // Code 32768 gives u = 1, so at -30 dBm, where a1 is 0.05, the factor is 1 + 0.05 + 0.01 = 1.06.
  const double u = code / 32768.0;
  return 1.0 + a1(dbm) * u + kA2 * u * u;
}

// Linear in frequency (GHz) at every power; flat outside the table's span.
double PellinSensor::fdlcAt(double kHz, double dbm) const { return 1.0 + 0.01 * (kHz / 1e6) * (1.0 + (dbm + 30.0) / 60.0); }
// The unused power parameter gives this the same signature as fdlcAt, which the member pointer in
// interpolate requires.
double PellinSensor::cfAt(double kHz, double) const { return 1.0 + 0.02 * (kHz / 1e6); }

// Only clamps the frequency and evaluates the formula directly: the formulas are straight lines in
// frequency, so interpolating between table points would give the same value. The table must be
// non-empty and ascending. At 10 GHz, cf is held at its 6 GHz value, 1.12.
double PellinSensor::interpolate(const std::vector<uint32_t>& kHz, double f,
                                 double (PellinSensor::*at)(double, double) const, double dbm) const {
  if (f < kHz.front()) f = kHz.front();
  if (f > kHz.back()) f = kHz.back();
  return (this->*at)(f, dbm);
}

double PellinSensor::fdlc(double kHz, double dbm) const { return interpolate(fdlcKHz, kHz, &PellinSensor::fdlcAt, dbm); }
double PellinSensor::cf(double kHz) const { return interpolate(cfKHz, kHz, &PellinSensor::cfAt, 0.0); }

int32_t PellinSensor::zeroTc(int range, uint16_t code) const {
  // The product is formed in 64 bits before the shift: slope 3000 at code 9000 gives 27000000 >>
  // 15 = 823.
  return static_cast<int32_t>((static_cast<int64_t>(zeroTcSlope[range]) * code) >> 15);
}

double PellinSensor::described(int path, int range, double dbm, double kHz, uint16_t code) const {
  double x = linear(path, range, dbm) * cf(kHz) / (fdlc(kHz, dbm) * tc(code, dbm));
  if (path == 0) x += zero[range] + zeroTc(range, code);
  return x;
}

double PellinSensor::reading(int path, int range, double dbm, double kHz, uint16_t code) const {
  const double zeros = path == 0 ? zero[range] + zeroTc(range, code) : 0.0;
  // The zeros are taken off before scaling and put back after, because the gain acts on the signal
  // and not on the offset.
  return gain * (described(path, range, dbm, kHz, code) - zeros) + zeros;
}

// Bisection relies on the reading rising with power, which needs a positive gain. A reading beyond
// the span converges to the nearer end, -80 or 25 dBm.
double PellinSensor::dbmForReading(int path, int range, double x, double kHz, uint16_t code) const {
  double lo = -80.0, hi = 25.0;
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (lo + hi);
    (reading(path, range, mid, kHz, code) < x ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

std::vector<uint8_t> PellinSensor::linearityBlock(int path) const {
  Bytes o;
  o.u8(2);
  o.u16(static_cast<int>(std::lround(20.0 * 256)));
  for (int r = 0; r < 2; ++r) {
    const int n = pointCount(path, r);
    o.u16(static_cast<int>(std::lround(gridDbm(path, r, 0) * 256)) & 0xFFFF);
    o.u16(static_cast<int>(std::lround((path == 0 ? stepDb[r] : modStepDb[r]) * 4096)) & 0xFFFF);
    o.u8(n);
    o.u8(4);
    // Stores the uncorrected law without the sensor's own gain, so a changed gain shows up as a
    // difference from the EEPROM.
    for (int p = 0; p < n; ++p) o.u32(std::llround(linear(path, r, gridDbm(path, r, p))));
  }
  return o.b;
}

// Range 1's table first; points from the top down, each with c0 to c4 (2^23 = 1.0); then the
// zero-TC polynomials, range 1 first. The zero polynomials of the modulation path are 0.
std::vector<uint8_t> PellinSensor::tempCompBlock(int path) const {
  Bytes o;
  o.u8(2);
  for (int r = 1; r >= 0; --r) {
    for (int p = pointCount(path, r); p >= 1; --p) {
      const double dbm = gridDbm(path, r, p - 1);
      o.u32(1 << 23);
      // These coefficients must stay in step with tc(): c1 is a1 at this grid power, c2 is kA2,
      // and c3 and c4 are zero.
      o.u32(std::llround(a1(dbm) * (1 << 23)));
      o.u32(std::llround(kA2 * (1 << 23)));
      o.u32(0);
      o.u32(0);
    }
  }
  o.u8(2);
  for (int r = 1; r >= 0; --r) {
    o.u32(0);
    // The slope sits in the linear term, matching zeroTc(), where the code is also scaled by 2^15.
    o.u32(path == 0 ? zeroTcSlope[r] : 0);
    o.u32(0);
    o.u32(0);
    o.u32(0);
  }
  return o.b;
}

std::vector<uint8_t> PellinSensor::calFactorBlock(int) const {
  Bytes o;
  o.u8(2);
  o.u16(static_cast<int>(cfKHz.size()));
  o.u8(0);
  o.u16(6);
  // The same table is written twice, and both paths get identical blocks. Factors are scaled by
  // 2^14, so 1.12 is stored as 18350.
  for (int t = 0; t < 2; ++t)
    for (uint32_t f : cfKHz) {
      o.u32(f);
      o.u16(static_cast<int>(std::lround(16384.0 * cf(f))));
    }
  return o.b;
}

std::vector<uint8_t> PellinSensor::fdlcBlock(int path) const {
  Bytes o;
  o.u8(static_cast<int>(fdlcKHz.size()));
  for (uint32_t f : fdlcKHz) {
    o.u32(f);
    // Each frequency carries range 0's points and then range 1's, from the lowest power up, unlike
    // the Temp-Comp order. The default CW path has 50 + 32 = 82 values per frequency.
    for (int r = 0; r < 2; ++r)
      for (int p = 1; p <= pointCount(path, r); ++p)
        o.u16(static_cast<int>(std::lround(16384.0 * fdlc(f, gridDbm(path, r, p - 1)))));
  }
  return o.b;
}

std::vector<uint8_t> PellinSensor::headerBlock() const {
  Bytes o;
  o.text(model, 16);
  o.text(serial, 10);
  o.text(calDate, 8);
  o.text("SIMLAB", 8);
  o.u8(2);   // the Pellin family
  o.u8(0);
  o.text("TRK-SIMP-0001", 16);
  return o.b;
}

std::vector<uint8_t> PellinSensor::miscBlock() const {
  Bytes o;
  o.u16(0);
  o.u16(q(cwSwitchDbm, 256));
  o.u8(static_cast<int>(std::lround(hysteresisDb * 16)));
  o.u16(0);
  o.u16(q(modSwitchDbm, 256));
  o.u8(static_cast<int>(std::lround(hysteresisDb * 16)));
  o.u16(0);
  o.u16(q(calDbm, 256));
  o.u32(262144);
  o.u32(262144);
  // The fixed cal reading uses described() and not reading(), so it leaves out the sensor's own
  // gain but includes the CW lower range's zero terms.
  o.u32(std::llround(described(0, 0, calDbm, cfKHz.front(), 9000)));
  o.u8(7);
  o.u8(35);
  o.u8(7);
  o.u8(35);
  o.u16(1638);
  o.u16(0);
  o.u16(0);
  o.u16(q(overloadDbm, 256));
  o.u16(0);   // type offset 0 dB
  o.u8(5);
  o.u8(5);
  o.u8(7);
  o.u8(7);
  o.u16(q(-60.0, 256));
  o.u16(q(-20.0, 256));
  o.u8(3);
  o.u8(4);
  o.u16(1000);
  o.u16(q(3.0, 256));
  while (o.b.size() < 54) o.u8(0);
  return o.b;
}

// Three short low-pass filters of the sensor's own (unity gain at DC in Q31).
std::vector<uint8_t> PellinSensor::bandwidthBlock() const {
  Bytes o;
  o.u8(0);
  for (int f = 0; f < 3; ++f) {
    const int taps = 16 + 8 * f;
    o.u16(taps);
    o.u16(0);
    // Equal taps make a moving average. The 64-bit constant is needed because 2^31 does not fit a
    // signed 32-bit int; with 24 taps the truncated sum falls 8 short of it.
    for (int i = 0; i < taps; ++i) o.u32((int64_t{1} << 31) / taps);
  }
  return o.b;
}

// A response that falls gently over the 5 MHz band, with a phase lag.
std::vector<uint8_t> PellinSensor::videoBandwidthBlock() const {
  Bytes o;
  const int n = 32;
  o.u32(312500);
  o.u16(n);
  for (int r = 0; r < 2; ++r) {
    // Range 1 falls twice as fast as range 0: at the last point the amplitudes are 0.8 and 0.9,
    // while the phase values are the same for both.
    for (int i = 0; i < n; ++i) o.u16(q(1.0 - 0.01 * (r + 1) * (i + 1) * 0.3125, 8192));
    for (int i = 0; i < n; ++i) o.u16(q(-2.0 * (i + 1) * 0.3125, 64));
  }
  return o.b;
}

std::vector<uint8_t> PellinSensor::image() const {
  // Each brace holds a block's type, format and body. The list order fixes both directory order
  // and body offsets, so inserting a block moves those after it.
  return directoryEepromImage(4, {
      {4, 1, headerBlock()},    {1, 1, linearityBlock(0)},  {9, 1, linearityBlock(1)},   {2, 3, tempCompBlock(0)},
      {10, 3, tempCompBlock(1)}, {3, 3, calFactorBlock(0)}, {11, 3, calFactorBlock(1)}, {14, 1, fdlcBlock(0)},
      {15, 1, fdlcBlock(1)},     {5, 4, miscBlock()},       {12, 1, bandwidthBlock()},  {13, 1, videoBandwidthBlock()}});
}

}  // namespace sim
