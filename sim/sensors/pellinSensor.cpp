#include "sim/sensors/pellinSensor.h"

#include <cmath>

namespace sim {

namespace {

struct Bytes {
  std::vector<uint8_t> b;
  void u8(int v) { b.push_back(static_cast<uint8_t>(v)); }
  void u16(int v) {
    u8(v >> 8);
    u8(v);
  }
  void u32(int64_t v) {
    u16(static_cast<int>((v >> 16) & 0xFFFF));
    u16(static_cast<int>(v & 0xFFFF));
  }
};

}  // namespace

PellinSensor::PellinSensor() = default;

double PellinSensor::linear(int path, int range, double dbm) const {
  const double k = path == 0 ? 1.265e10 : 1.0e10;
  const double w = std::pow(10.0, dbm / 10.0);
  const double v = k * w / std::sqrt(1.0 + w / 10.0);
  return range == 1 ? v / gainRatio : v;
}

double PellinSensor::tc(uint16_t code, double dbm) const {
  const double u = code / 32768.0;
  return 1.0 + a1(dbm) * u + kA2 * u * u;
}

// Linear in frequency (GHz) at every power; flat outside the table's span.
double PellinSensor::fdlcAt(double kHz, double dbm) const { return 1.0 + 0.01 * (kHz / 1e6) * (1.0 + (dbm + 30.0) / 60.0); }
double PellinSensor::cfAt(double kHz, double) const { return 1.0 + 0.02 * (kHz / 1e6); }

double PellinSensor::interpolate(const std::vector<uint32_t>& kHz, double f,
                                 double (PellinSensor::*at)(double, double) const, double dbm) const {
  if (f < kHz.front()) f = kHz.front();
  if (f > kHz.back()) f = kHz.back();
  return (this->*at)(f, dbm);
}

double PellinSensor::fdlc(double kHz, double dbm) const { return interpolate(fdlcKHz, kHz, &PellinSensor::fdlcAt, dbm); }
double PellinSensor::cf(double kHz) const { return interpolate(cfKHz, kHz, &PellinSensor::cfAt, 0.0); }

int32_t PellinSensor::zeroTc(int range, uint16_t code) const {
  return static_cast<int32_t>((static_cast<int64_t>(zeroTcSlope[range]) * code) >> 15);
}

double PellinSensor::reading(int path, int range, double dbm, double kHz, uint16_t code) const {
  double x = linear(path, range, dbm) * cf(kHz) / (fdlc(kHz, dbm) * tc(code, dbm));
  if (path == 0) x += zero[range] + zeroTc(range, code);
  return x;
}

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
    o.u16(static_cast<int>(std::lround(startDbm[r] * 256)) & 0xFFFF);
    o.u16(static_cast<int>(std::lround(stepDb[r] * 4096)) & 0xFFFF);
    o.u8(points[r]);
    o.u8(4);
    for (int p = 0; p < points[r]; ++p) o.u32(std::llround(linear(path, r, gridDbm(r, p))));
  }
  return o.b;
}

// Range 1's table first; points from the top down, each with c0 to c4 (2^23 = 1.0); then the
// zero-TC polynomials, range 1 first. The zero polynomials of the modulation path are 0.
std::vector<uint8_t> PellinSensor::tempCompBlock(int path) const {
  Bytes o;
  o.u8(2);
  for (int r = 1; r >= 0; --r) {
    for (int p = points[r]; p >= 1; --p) {
      const double dbm = gridDbm(r, p - 1);
      o.u32(1 << 23);
      o.u32(std::llround(a1(dbm) * (1 << 23)));
      o.u32(std::llround(kA2 * (1 << 23)));
      o.u32(0);
      o.u32(0);
    }
  }
  o.u8(2);
  for (int r = 1; r >= 0; --r) {
    o.u32(0);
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
  for (int t = 0; t < 2; ++t)
    for (uint32_t f : cfKHz) {
      o.u32(f);
      o.u16(static_cast<int>(std::lround(16384.0 * cf(f))));
    }
  return o.b;
}

std::vector<uint8_t> PellinSensor::fdlcBlock(int) const {
  Bytes o;
  o.u8(static_cast<int>(fdlcKHz.size()));
  for (uint32_t f : fdlcKHz) {
    o.u32(f);
    for (int r = 0; r < 2; ++r)
      for (int p = 1; p <= points[r]; ++p) o.u16(static_cast<int>(std::lround(16384.0 * fdlc(f, gridDbm(r, p - 1)))));
  }
  return o.b;
}

}  // namespace sim
