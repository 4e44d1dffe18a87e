// The FPGA's CCDF histogram of one capture, drawn from the envelope's distribution of power.
#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/dap/dspEngine.h"

namespace sim {

double DspEngine::binomial(double n, double p) {
  if (n <= 0.0 || p <= 0.0) return 0.0;
  if (p >= 1.0) return n;
  auto poisson = [this](double lambda) {
    const double limit = std::exp(-lambda);
    double k = 0.0, product = rng_.uniform();
    while (product > limit) {
      k += 1.0;
      product *= rng_.uniform();
    }
    return k;
  };
  const double mean = n * p, variance = mean * (1.0 - p);
  double v;
  if (variance >= 20.0)
    v = std::round(mean + rng_.normal() * std::sqrt(variance));
  else if (p <= 0.5)
    v = poisson(mean);
  else
    v = n - poisson(n * (1.0 - p));
  return std::clamp(v, 0.0, n);
}

DspEngine::CcdfCapture DspEngine::ccdf(UINT32 samples, UINT32 range, const PeakSignal* signal, int hiGainThreshold) {
  CcdfCapture c;
  c.counts.assign(3072, 0);
  if (range > 4) return c;
  const world::EnvelopePtr e = signal && signal->envelope() ? signal->envelope() : world::makeCw(0.0);
  const DetectorPtr d = signal ? signal->detector() : nullptr;
  constexpr double kNever = std::numeric_limits<double>::infinity();
  // The detector's transfer tabulated on a logarithmic grid of powers (1e-13 W to 1e3 W), once
  // per capture and detector range: levels invert by interpolation between grid points.
  constexpr int kGrid = 8000;
  std::vector<double> gridPower(kGrid + 1), gridLevel[2];
  for (int i = 0; i <= kGrid; ++i) gridPower[size_t(i)] = 1e-13 * std::pow(10.0, 16.0 * i / kGrid);
  auto tabulate = [&](int r) {
    std::vector<double>& l = gridLevel[r];
    if (!l.empty() || !d) return;
    l.resize(kGrid + 1);
    for (int i = 0; i <= kGrid; ++i) l[size_t(i)] = std::max(d->level(gridPower[size_t(i)], r), i > 0 ? l[size_t(i - 1)] : -kNever);
  };
  // The least power whose detector level in range `r` reaches `level`.
  auto powerOfLevel = [&](double level, int r) {
    tabulate(r);
    const std::vector<double>& l = gridLevel[r];
    if (l.empty() || level > l.back()) return kNever;
    if (level <= l.front()) return 0.0;
    const size_t i = size_t(std::lower_bound(l.begin(), l.end(), level) - l.begin());
    const double f = l[i] > l[i - 1] ? (level - l[i - 1]) / (l[i] - l[i - 1]) : 1.0;
    return gridPower[i - 1] * std::pow(gridPower[i] / gridPower[i - 1], f);
  };
  // The sensor range a sample reads (the board's ranging): through the peak front end each
  // range's powers reach the ADC as that range's levels, so the powers split into a span per
  // range (range 1 from `rangeSplit` up), each mapped onto the codes on its own. Without the front
  // end the detector's per-range levels are the two paths (one span).
  const bool twoRanges = frontEnd_ != nullptr && d;
  double rangeSplit = kNever;
  if (twoRanges && sampleRange(0.0, d.get()) != kSensitiveRange) {
    rangeSplit = 0.0;
  } else if (twoRanges && sampleRange(gridPower[kGrid], d.get()) != kSensitiveRange) {
    int below = 0, above = kGrid;
    while (above - below > 1) {
      const int mid = (below + above) / 2;
      (sampleRange(gridPower[size_t(mid)], d.get()) == kSensitiveRange ? below : above) = mid;
    }
    double lo = gridPower[size_t(below)], hi = gridPower[size_t(above)];
    for (int k = 0; k < 60; ++k) {
      const double mid = std::sqrt(lo * hi);
      (sampleRange(mid, d.get()) == kSensitiveRange ? lo : hi) = mid;
    }
    rangeSplit = hi;
  }
  struct Span {
    double from, to;   // the powers the span holds
    int range;         // their sensor range
    double split;      // from here up the span's samples take the low-gain path
  };
  Span spans[2] = {{0.0, rangeSplit, kSensitiveRange, kNever}, {rangeSplit, kNever, kOtherRange, kNever}};
  const int spanCount = twoRanges ? 2 : 1;
  if (!twoRanges) spans[0].to = kNever;
  // The least power whose code on `path` (0 high gain, 1 low gain) reaches offset `o` in sensor
  // range `r`: through the peak front end (the detector's level of that range into the gain
  // stage), or without one the detector's per-range level at full scale 16383.
  auto powerAt = [&](UINT32 o, int path, int r) {
    if (!d) return kNever;
    if (frontEnd_ == nullptr) return powerOfLevel((o - 0.5) / 16383.0, path == 0 ? kSensitiveRange : kOtherRange);
    const int stage = path;  // the front end's meter range: 0 the high-gain stage
    if (frontEnd_->code(0.0, stage).code >= o) return 0.0;
    double hi = 1.0;
    for (int i = 0; i < 60 && frontEnd_->code(hi, stage).code < o; ++i) hi *= 2.0;
    if (frontEnd_->code(hi, stage).code < o) return kNever;
    double lo = 0.0;
    for (int k = 0; k < 60; ++k) {
      const double mid = 0.5 * (lo + hi);
      (frontEnd_->code(mid, stage).code < o ? lo : hi) = mid;
    }
    return powerOfLevel(hi, r);
  };
  // Above this power a span's samples take the low-gain path.
  const int switchOffset = hiGainThreshold + 0x2000 + 1;
  for (int g = 0; g < spanCount; ++g)
    if (spans[g].from < spans[g].to && switchOffset <= 16383) spans[g].split = powerAt(UINT32(switchOffset), 0, spans[g].range);
  // The least power of span g that reaches offset o on `path`, held inside the span.
  auto edge = [&](int path, UINT32 o, int g) {
    const Span& sp = spans[g];
    double w;
    if (path == 0) w = o >= 16384 ? sp.split : std::min(sp.split, o == 0 ? 0.0 : powerAt(o, 0, sp.range));
    else w = o >= 16384 ? kNever : std::max(sp.split, o == 0 ? 0.0 : powerAt(o, 1, sp.range));
    return std::clamp(w, sp.from, sp.to);
  };
  auto atLeast = [&](double w) {
    if (w <= 0.0) return 1.0;
    if (w == kNever) return 0.0;
    return e->fractionAbove(std::nextafter(w, 0.0));
  };
  // A multinomial draw bin by bin: each bin takes its share of the samples still undrawn, the
  // share of every span whose codes fall in it.
  double left = double(samples), mass = 1.0, counted = 0.0;
  for (int path = 0; path < 2; ++path) {
    int bin = ccdfBin(range, path, 0);
    double lower[2] = {0.0, 0.0};
    for (int g = 0; g < spanCount; ++g)
      if (spans[g].from < spans[g].to) lower[g] = atLeast(edge(path, 0, g));
    for (UINT32 o = 1; o <= 16384; ++o) {
      const int next = o < 16384 ? ccdfBin(range, path, o) : -2;
      if (next == bin) continue;
      double f = 0.0;
      for (int g = 0; g < spanCount; ++g) {
        if (spans[g].from >= spans[g].to) continue;
        const double upper = atLeast(edge(path, o, g));
        f += std::clamp(lower[g] - upper, 0.0, 1.0);
        lower[g] = upper;
      }
      if (bin >= 0) {
        f = std::min(f, 1.0);
        const double v = mass > 0.0 ? binomial(left, std::min(1.0, f / mass)) : 0.0;
        left -= v;
        mass -= f;
        counted += v;
        c.counts[size_t(bin)] = UINT32(std::min(v, 4294967295.0));
        if (v >= 4294967295.0) c.overflow = true;
      }
      bin = next;
    }
  }
  c.counted = UINT32(std::min(counted, 4294967295.0));
  return c;
}

}  // namespace sim
