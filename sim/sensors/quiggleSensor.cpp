#include "sim/sensors/quiggleSensor.h"

#include <cmath>

#include "sim/sensors/eepromImage.h"

namespace sim {

namespace {

double quantise(double v, double step) { return std::round(v / step) * step; }

void put8(std::vector<uint8_t>& b, int v) { b.push_back(static_cast<uint8_t>(v)); }
void put16(std::vector<uint8_t>& b, int v) {
  put8(b, v >> 8);
  put8(b, v);
}
void put32(std::vector<uint8_t>& b, int64_t v) {
  put16(b, static_cast<int>((v >> 16) & 0xFFFF));
  put16(b, static_cast<int>(v & 0xFFFF));
}

double line(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
  if (x <= xs.front()) return ys.front();
  if (x >= xs.back()) return ys.back();
  size_t j = 1;
  while (xs[j] < x) ++j;
  return ys[j - 1] + (ys[j] - ys[j - 1]) * (x - xs[j - 1]) / (xs[j] - xs[j - 1]);
}

const int kDcScale[7] = {23, 23, 23, 23, 23, 31, 21};

}  // namespace

QuiggleSensor::QuiggleSensor() {
  for (double k : {-150, -150, -150, -150, -100, -70, -50, -30, -20, -10, -3, 3, 8, 13, 30, 30, 30, 30})
    levelKnots.push_back(quantise(k, 1.0 / 64));
  // The level coefficients: a square-law detector that compresses towards full scale, the
  // responsivity kLowResponsivity / (1 + r / kCompression) at output r, taken at each coefficient's
  // knot average (a shape-preserving cubic: r / responsivity keeps rising with r).
  const size_t n = levelKnots.size() - 4;
  for (size_t i = 0; i < n; ++i) {
    const double at = (levelKnots[i + 1] + levelKnots[i + 2] + levelKnots[i + 3]) / 3.0;
    level.push_back(kLowResponsivity / (1.0 + std::pow(10.0, at / 20.0) / kCompression));
  }
  for (double k : {0.2, 0.4, 0.6, 0.8, 1.0, 1.0}) tempKnots.push_back(quantise(k, 1.0 / 16384));
  temp = {1.0, 1.02, 1.05, 1.1};
  freqKnots = {50e6, 50e6, 1e9, 3e9, 6e9, 6e9};
  freq = {1.0, 0.98, 0.93, 0.85};
  // Row 0, the output's zero offset (about a fifth of a high-gain code at the default path
  // gain); row 1, the DC calibration level, about 3700 high-gain codes above the zero; row 5, the
  // auto-zero error, a few codes: 0.2 % of the calibration level, so a calibration against a zero
  // taken without the switch correction is still good.
  const double rows[7][4] = {{2e-6, 1e-6, 0, 0},  {5e-2, 2e-4, -1e-5, 0}, {}, {}, {},
                             {-1e-4, 5e-6, 0, 0}, {-40.0, 100.0, 2.0, 0}};
  for (int r = 0; r < 7; ++r)
    for (int i = 0; i < 4; ++i) dc[r][i] = std::ldexp(std::round(std::ldexp(rows[r][i], kDcScale[r])), -kDcScale[r]);
}

double QuiggleSensor::coefficient(int i, int j, int m) const { return quantise(level[i] * temp[j] * freq[m], 1.0 / 8192); }

double QuiggleSensor::basis(int i, int k, double x) const {
  const auto& t = levelKnots;
  if (k == 1) {
    const bool last = x == t.back() && t[i] < t[i + 1] && t[i + 1] == t.back();
    return (t[i] <= x && (x < t[i + 1] || last)) ? 1.0 : 0.0;
  }
  double v = 0.0;
  if (t[i + k - 1] > t[i]) v += (x - t[i]) / (t[i + k - 1] - t[i]) * basis(i, k - 1, x);
  if (t[i + k] > t[i + 1]) v += (t[i + k] - x) / (t[i + k] - t[i + 1]) * basis(i + 1, k - 1, x);
  return v;
}

double QuiggleSensor::responsivity(double dB, double temperature, double hz) const {
  double s = 0.0;
  for (size_t i = 0; i < level.size(); ++i) s += level[i] * basis(static_cast<int>(i), 4, dB);
  const std::vector<double> tx(tempKnots.begin(), tempKnots.begin() + static_cast<long>(temp.size()));
  const std::vector<double> fx(freqKnots.begin() + 1, freqKnots.begin() + 1 + static_cast<long>(freq.size()));
  return s * line(tx, temp, temperature) * line(fx, freq, hz);
}

std::vector<uint8_t> QuiggleSensor::splineBlock() const {
  std::vector<uint8_t> b;
  put8(b, 1);
  put8(b, static_cast<int>(level.size()));
  put8(b, static_cast<int>(temp.size()));
  put8(b, static_cast<int>(freq.size()));
  put8(b, 4);
  put8(b, 2);
  put8(b, 2);
  for (double k : levelKnots) put16(b, static_cast<int>(std::lround(k * 64)) & 0xFFFF);
  for (double k : tempKnots) put16(b, static_cast<int>(std::lround(k * 16384)));
  for (double k : freqKnots) put32(b, std::llround(k / 1000));
  for (size_t m = 0; m < freq.size(); ++m)
    for (size_t j = 0; j < temp.size(); ++j)
      for (size_t i = 0; i < level.size(); ++i) {
        const int32_t v = static_cast<int32_t>(std::lround(coefficient(int(i), int(j), int(m)) * 8192));
        put8(b, (v >> 16) & 0xFF);
        put8(b, (v >> 8) & 0xFF);
        put8(b, v & 0xFF);
      }
  return b;
}

double QuiggleSensor::dcRow(int row, double volts) const {
  const double* c = dc[row];
  return c[0] + volts * (c[1] + volts * (c[2] + volts * c[3]));
}

double QuiggleSensor::degreesFor(double volts) const { return dcRow(6, volts); }

double QuiggleSensor::thermistorVolts(double degC) const {
  double lo = 0.0, hi = 2.0;
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (lo + hi);
    (degreesFor(mid) < degC ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

std::vector<uint8_t> QuiggleSensor::headerBlock() const {
  std::vector<uint8_t> b;
  auto text = [&b](const std::string& t, size_t width) {
    for (size_t i = 0; i < width; ++i) put8(b, i < t.size() ? t[i] : 0);
  };
  text(model, 16);
  text(serial, 10);
  text(calDate, 8);
  text("SIMLAB", 8);
  put8(b, 3);   // the Quiggle family
  put8(b, 0);
  text("TRK-SIMQ-0001", 16);
  return b;
}

std::vector<uint8_t> QuiggleSensor::image() const {
  return directoryEepromImage(5, {{4, 1, headerBlock()},
                                  {16, 1, splineBlock()},
                                  {17, 1, dcDataBlock()},
                                  {12, 1, bandwidthBlock()},
                                  {13, 1, videoBandwidthBlock()}});
}

std::vector<uint8_t> QuiggleSensor::dcDataBlock() const {
  std::vector<uint8_t> b;
  for (int r = 0; r < 7; ++r)
    for (int i = 0; i < 4; ++i) put32(b, std::llround(std::ldexp(dc[r][i], kDcScale[r])));
  return b;
}

// Three low-pass filters of the sensor's own, unity gain at DC in Q31.
std::vector<uint8_t> QuiggleSensor::bandwidthBlock() const {
  std::vector<uint8_t> b;
  put8(b, 0);
  for (int f = 0; f < 3; ++f) {
    const int taps = 32 - 8 * f;
    put16(b, taps);
    put16(b, 0);
    for (int i = 0; i < taps; ++i) put32(b, (int64_t{1} << 31) / taps);
  }
  return b;
}

// A video response flat in range 0 and falling gently in range 1, without phase.
std::vector<uint8_t> QuiggleSensor::videoBandwidthBlock() const {
  std::vector<uint8_t> b;
  const int n = 16;
  put32(b, 6250000);
  put16(b, n);
  for (int r = 0; r < 2; ++r) {
    for (int i = 0; i < n; ++i) put16(b, static_cast<int>(std::lround((1.0 - 0.005 * r * i) * 8192)));
    for (int i = 0; i < n; ++i) put16(b, 0);
  }
  return b;
}

}  // namespace sim
