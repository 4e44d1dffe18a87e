/*
 * Models power over time as envelopes: constant, pulsed, noise-like, or another envelope seen
 * through a gain with added noise. Callers build them with the make functions and use them through
 * the Envelope interface, with powers in watts and times in seconds. Deterministic shapes are
 * described by linear pieces and integrated exactly or by Simpson's rule; random ones draw their
 * results from the Rng passed in. The Rng is the only state that changes during queries, so the
 * order and number of draws decide whether a run repeats.
 */
#include "sim/world/envelope.h"

#include <algorithm>
#include <cmath>

namespace sim::world {

// Steps a linear congruential state modulo 2^64, then mixes a copy. The mixing folds high bits
// into the low ones, which repeat quickly in the raw state and which fastNormal() uses.
uint64_t Rng::next() {
  state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
  uint64_t x = state_;
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  return x;
}

// Uses the top 53 bits. The added half keeps the result above 0, so callers may take its
// logarithm.
double Rng::uniform() { return (double(next() >> 11) + 0.5) / 9007199254740992.0; }

// Box-Muller transform. It spends two uniforms per value and drops the sine partner, so no spare
// value is carried between calls.
double Rng::normal() {
  const double u1 = uniform(), u2 = uniform();
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

// Sums the four 16-bit parts of one draw, avoiding logarithm and cosine. The tails are bounded: no
// result lies beyond about 3.46 either way.
double Rng::fastNormal() {
  const uint64_t x = next();
  const double sum = double(x & 0xFFFF) + double((x >> 16) & 0xFFFF) + double((x >> 32) & 0xFFFF) + double(x >> 48);
  // Four uniforms on [0, 65535]: mean 2 x 65535, variance 4 x (65536^2 - 1) / 12.
  return (sum - 131070.0) * (1.7320508075688772 / 65536.0);
}

double dbmToWatts(double dbm) { return 1e-3 * std::pow(10.0, dbm / 10.0); }
// Zero watts gives minus infinity and a negative power NaN.
double wattsToDbm(double watts) { return 10.0 * std::log10(watts / 1e-3); }

// The extremes are drawn before the average; swapping them would change the results of a random
// envelope for the same seed. The draws are separate, so the average is not computed from the peak
// and minimum.
IntervalPower Envelope::over(double t0, double t1, Rng& rng) const {
  IntervalPower r;
  extremes(t0, t1, rng, r.peak, r.minimum);
  r.average = meanOf(
      t0, t1, [](double p) { return p; }, rng);
  return r;
}

// Default for envelopes whose power(t) is the whole truth; random ones override it. A negative
// count gives an empty result.
void Envelope::sample(double t0, double dt, int count, Rng&, std::vector<double>& out) const {
  out.resize(size_t(std::max(count, 0)));
  for (int i = 0; i < count; ++i) out[size_t(i)] = power(t0 + dt * i);
}

namespace {

constexpr int kSimpsonSteps = 8;  // exact up to cubics: detector laws are smooth over an edge

// Integral of g over a linear piece.
double integratePiece(const Piece& q, const std::function<double(double)>& g) {
  const double len = q.t1 - q.t0;
  if (len <= 0.0) return 0.0;
  // A flat piece needs one call of g and no rounding from the sum.
  if (q.p0 == q.p1) return g(q.p0) * len;
  double sum = g(q.p0) + g(q.p1);
  // Simpson weights 1, 4, 2, ... 4, 1 add up to 24 for 8 steps, matching the divisor 3 * 8. The
  // step count must stay even.
  for (int i = 1; i < kSimpsonSteps; ++i) sum += (i % 2 ? 4.0 : 2.0) * g(q.p0 + (q.p1 - q.p0) * i / kSimpsonSteps);
  return sum * len / (3.0 * kSimpsonSteps);
}

// Constant power, negative input taken as 0. The interval never matters, and nextRise() answers -1
// because a constant crosses no level.
class Cw final : public Envelope {
 public:
  explicit Cw(double w) : w_(std::max(0.0, w)) {}
  double averagePower() const override { return w_; }
  double peakPower() const override { return w_; }
  double power(double) const override { return w_; }
  void extremes(double, double, Rng&, double& peak, double& minimum) const override { peak = minimum = w_; }
  double meanOf(double, double, const std::function<double(double)>& g, Rng&) const override { return g(w_); }
  double fractionAbove(double watts) const override { return w_ > watts ? 1.0 : 0.0; }
  void pieces(double t0, double t1, std::vector<Piece>& out) const override {
    out.clear();
    out.push_back({t0, t1, w_, w_});
  }
  double nextRise(double, double) const override { return -1.0; }

 private:
  double w_;
};

class Pulse final : public Envelope {
 public:
  Pulse(double peak, double period, double width, double rise, double off)
      : peak_(std::max(0.0, peak)),
        off_(std::clamp(off, 0.0, std::max(0.0, peak))),
        period_(period > 0.0 ? period : 1e-3) {
    width_ = std::clamp(width, 0.0, period_);
    // Limits the edge so that the top cannot have negative length and the falling edge ends within
    // the period.
    rise_ = std::clamp(rise, 0.0, std::min(width_, period_ - width_));
    // One period: rising edge [0, r], top [r, w], falling edge [w, w + r], off to the period.
    shape_ = {{0.0, rise_, off_, peak_},
              {rise_, width_, peak_, peak_},
              {width_, width_ + rise_, peak_, off_},
              {width_ + rise_, period_, off_, off_}};
  }
  double averagePower() const override { return off_ + (peak_ - off_) * width_ / period_; }
  double peakPower() const override { return width_ > 0.0 ? peak_ : off_; }
  double power(double t) const override {
    // Pieces of zero length match no u, so an ideal edge never reaches the division by q.t1 -
    // q.t0.
    const double u = phase(t);
    for (const Piece& q : shape_)
      if (u >= q.t0 && u < q.t1) return q.p0 + (q.p1 - q.p0) * (u - q.t0) / (q.t1 - q.t0);
    return off_;
  }
  void extremes(double t0, double t1, Rng&, double& peak, double& minimum) const override {
    // A window of at least one period sees every level, so no pieces need to be built.
    if (t1 - t0 >= period_) {
      peak = peakPower();
      minimum = width_ >= period_ ? peak_ : off_;
      return;
    }
    std::vector<Piece> qs;
    pieces(t0, t1, qs);
    peak = 0.0;
    minimum = peak_;
    for (const Piece& q : qs) {
      peak = std::max({peak, q.p0, q.p1});
      minimum = std::min({minimum, q.p0, q.p1});
    }
  }
  // Applies g before averaging, which matters when g is not linear. Whole periods are multiplied,
  // not walked: with period 10, the span 8 to 23 is two full periods plus the first 3 of the last
  // one, less the first 8 of the first one. An empty span gives g at t0.
  double meanOf(double t0, double t1, const std::function<double(double)>& g, Rng&) const override {
    if (t1 <= t0) return g(power(t0));
    const double k0 = std::floor(t0 / period_), k1 = std::floor(t1 / period_);
    const double whole = k1 > k0 ? (k1 - k0) * cumulative(period_, g) : 0.0;
    return (whole + cumulative(t1 - k1 * period_, g) - cumulative(t0 - k0 * period_, g)) / (t1 - t0);
  }
  double fractionAbove(double watts) const override {
    if (watts >= peak_) return 0.0;
    if (watts < off_) return 1.0;
    // Above the level: the top and the part of each edge above it.
    const double edge = peak_ > off_ ? rise_ * (peak_ - watts) / (peak_ - off_) : 0.0;
    // Both edges spend the same time above the level. With period 10, width 4, rise 1 and a level
    // halfway up, this is (3 + 2 * 0.5) / 10 = 0.4.
    return (width_ - rise_ + 2.0 * edge) / period_;
  }
  void pieces(double t0, double t1, std::vector<Piece>& out) const override {
    out.clear();
    if (t1 <= t0) return;
    const double k0 = std::floor(t0 / period_);
    for (double k = k0; k * period_ < t1; k += 1.0) {
      const double base = k * period_;
      for (const Piece& q : shape_) {
        // Clips the piece to the window; the levels pushed below are those at the cut points, not
        // at the ends of the edge. Skipping empty overlaps also keeps zero-length pieces out of
        // the slope division.
        const double a = std::max(t0, base + q.t0), b = std::min(t1, base + q.t1);
        if (b <= a) continue;
        const double slope = (q.p1 - q.p0) / (q.t1 - q.t0);
        out.push_back({a, b, q.p0 + slope * (a - base - q.t0), q.p0 + slope * (b - base - q.t0)});
      }
    }
  }
  // Edge times add as root sum of squares: 3 and 4 give 5. The constructor then limits the result
  // to what the pulse can hold. Null means no limited copy was made; the negated test also catches
  // NaN.
  EnvelopePtr limited(double rise) const override {
    if (!(rise > 0.0)) return nullptr;
    return std::make_shared<Pulse>(peak_, period_, width_, std::sqrt(rise_ * rise_ + rise * rise), off_);
  }
  double nextRise(double t, double watts) const override {
    if (width_ <= 0.0 || watts >= peak_ || watts < off_) return -1.0;
    // Offset into the rising edge at which the level is crossed. With period 10, rise 1 and a
    // level halfway up, a search from t = 3 gives 10.5.
    const double u = peak_ > off_ ? rise_ * (watts - off_) / (peak_ - off_) : 0.0;
    double k = std::ceil((t - u) / period_);
    return k * period_ + u;
  }

 private:
  double phase(double t) const {
    const double u = t - std::floor(t / period_) * period_;
    // Rounding can leave u equal to the period, which no piece covers; it is treated as the start
    // of the next one.
    return u < period_ ? u : 0.0;
  }
  // Integral of g over [0, u] of one period.
  double cumulative(double u, const std::function<double(double)>& g) const {
    double sum = 0.0;
    for (const Piece& q : shape_) {
      // Relies on shape_ being in time order. The piece that contains u is cut there, with its end
      // level interpolated.
      if (u <= q.t0) break;
      Piece part = q;
      if (u < q.t1) {
        part.t1 = u;
        part.p1 = q.p0 + (q.p1 - q.p0) * (u - q.t0) / (q.t1 - q.t0);
      }
      sum += integratePiece(part, g);
    }
    return sum;
  }

  double peak_, off_, period_, width_ = 0.0, rise_ = 0.0;
  std::vector<Piece> shape_;
};

// Instantaneous power / average = min(X, c) / m with X exponential of mean 1 and
// m = 1 - e^-c its mean; the crest factor is c / m.
class Noise final : public Envelope {
 public:
  // Finds the clip point c from c / (1 - e^-c) = crest by bisection. The left side approaches 1 as
  // c goes to 0, hence the floor of 0.01 dB; c is never above the crest factor, so the upper bound
  // is always enough. A 10 dB crest gives c just under 10.
  Noise(double avg, double crestDb, double bandwidth)
      : avg_(std::max(0.0, avg)), crestDb_(crestDb), bandwidth_(bandwidth > 0.0 ? bandwidth : 10e6) {
    const double crest = std::pow(10.0, std::max(crestDb, 0.01) / 10.0);
    double lo = 1e-9, hi = 2.0 * crest + 10.0;
    for (int i = 0; i < 200; ++i) {
      const double mid = 0.5 * (lo + hi);
      (mid / -std::expm1(-mid) < crest ? lo : hi) = mid;
    }
    clip_ = 0.5 * (lo + hi);
    mean_ = -std::expm1(-clip_);
  }
  double averagePower() const override { return avg_; }
  double peakPower() const override { return avg_ * clip_ / mean_; }
  // The average stands in for a value that cannot be predicted; random() tells callers so.
  double power(double) const override { return avg_; }
  bool random() const override { return true; }
  // Converts a rise time to a bandwidth as 0.35 / rise: 100 ns gives 3.5 MHz. A copy is made only
  // if that is narrower than the present bandwidth; the crest factor is kept.
  EnvelopePtr limited(double rise) const override {
    if (!(rise > 0.0) || 0.35 / rise >= bandwidth_) return nullptr;
    return std::make_shared<Noise>(avg_, crestDb_, 0.35 / rise);
  }
  void extremes(double t0, double t1, Rng& rng, double& peak, double& minimum) const override {
    // The largest and smallest of n independent values, drawn by inverting their distributions.
    const double n = count(t0, t1);
    // The largest of n has distribution F^n, so F = u^(1/n) and x = -ln(1 - F). expm1 keeps the
    // digits of 1 - F when n is large and F is close to 1. The smallest of n has survival e^(-n
    // x), which gives -ln(u) / n below.
    peak = value(std::min(clip_, -std::log(-std::expm1(std::log(rng.uniform()) / n))));
    minimum = value(std::min(clip_, -std::log(rng.uniform()) / n));
  }
  double meanOf(double t0, double t1, const std::function<double(double)>& g, Rng& rng) const override {
    // E[g] and E[g^2] over the distribution: the continuous part on [0, c) by Simpson's rule,
    // the clipped part as an atom of weight e^-c at c.
    constexpr int steps = 32;
    // The second moment is gathered in the same pass, since the scatter of the average needs the
    // standard deviation of g.
    double e = 0.0, e2 = 0.0;
    for (int i = 0; i <= steps; ++i) {
      const double x = clip_ * i / steps;
      const double w = (i == 0 || i == steps ? 1.0 : (i % 2 ? 4.0 : 2.0)) * std::exp(-x) * clip_ / (3.0 * steps);
      const double v = g(value(x));
      e += w * v;
      e2 += w * v * v;
    }
    const double atom = std::exp(-clip_), gc = g(value(clip_));
    e += atom * gc;
    e2 += atom * gc * gc;
    const double sd = std::sqrt(std::max(0.0, e2 - e * e));
    // An average over n independent values scatters by sd / sqrt(n), so longer intervals return
    // steadier results.
    return e + rng.normal() * sd / std::sqrt(count(t0, t1));
  }
  // Exponential tail: at the average power with a high crest factor about e^-1, or 37 %, of the
  // time is above. Zero average is answered first to avoid dividing by it.
  double fractionAbove(double watts) const override {
    if (avg_ <= 0.0) return 0.0;
    const double x = watts / avg_ * mean_;
    if (x < 0.0) return 1.0;
    return x >= clip_ ? 0.0 : std::exp(-x);
  }
  void pieces(double, double, std::vector<Piece>& out) const override { out.clear(); }
  // Treats a random signal as reaching any level below its peak at once.
  double nextRise(double t, double watts) const override { return watts < peakPower() ? t : -1.0; }
  void sample(double t0, double dt, int n, Rng& rng, std::vector<double>& out) const override {
    (void)t0;
    out.resize(size_t(std::max(n, 0)));
    // Samples closer than 1 / bandwidth repeat one value: at 10 MHz and 25 ns spacing, four in a
    // row. Wider spacing draws a new value for each sample.
    const int hold = std::max(1, int(std::lround(1.0 / (bandwidth_ * dt))));
    double v = 0.0;
    for (int i = 0; i < n; ++i) {
      if (i % hold == 0) v = value(std::min(clip_, -std::log(rng.uniform())));
      out[size_t(i)] = v;
    }
  }

 private:
  double value(double x) const { return avg_ * x / mean_; }
  // At least 1, so the divisions by n and its root stay finite; 1.25 us at 10 MHz counts 12.
  double count(double t0, double t1) const { return std::max(1.0, std::floor((t1 - t0) * bandwidth_)); }

  double avg_, crestDb_, bandwidth_, clip_ = 1.0, mean_ = 1.0;
};

// Scales another envelope and adds zero-mean noise of the given rms in watts at the output, after
// the gain. Levels passed in are divided by the gain before they reach inner_, and powers coming
// back are multiplied by it. averagePower(), peakPower(), power(), fractionAbove(), pieces() and
// nextRise() leave the noise out.
class Sensed final : public Envelope {
 public:
  Sensed(EnvelopePtr inner, double gain, double noise, double bandwidth)
      : inner_(std::move(inner)), gain_(gain > 0.0 ? gain : 1.0), noise_(std::max(0.0, noise)),
        bandwidth_(bandwidth > 0.0 ? bandwidth : 10e6) {}
  double averagePower() const override { return gain_ * inner_->averagePower(); }
  double peakPower() const override { return gain_ * inner_->peakPower(); }
  double power(double t) const override { return gain_ * inner_->power(t); }
  // With noise its instantaneous power is random: samples, not pieces, show it.
  bool random() const override { return noise_ > 0.0 || inner_->random(); }
  void extremes(double t0, double t1, Rng& rng, double& peak, double& minimum) const override {
    inner_->extremes(t0, t1, rng, peak, minimum);
    const double n = count(t0, t1);
    // Adds the noise extreme to the signal extreme as if the two coincided. The minimum can
    // therefore fall below zero.
    peak = gain_ * peak + noise_ * largestOf(n, rng);
    minimum = gain_ * minimum - noise_ * largestOf(n, rng);
  }
  double meanOf(double t0, double t1, const std::function<double(double)>& g, Rng& rng) const override {
    const double k = gain_;
    const double base = inner_->meanOf(t0, t1, [&](double p) { return g(k * p); }, rng);
    // Returns before drawing, so without noise this function takes nothing from rng beyond what
    // inner_ uses.
    if (noise_ <= 0.0) return base;
    // The noise moves the mean power; a smooth g follows it by its slope there.
    const double mean =
        inner_->random() ? averagePower() : k * inner_->meanOf(t0, t1, [](double p) { return p; }, rng);
    const double shift = rng.normal() * noise_ / std::sqrt(count(t0, t1));
    // Only the change in g is added, so base keeps the exact average over the shape. For a random
    // inner_ the fixed average is used as the working point, as asking again would draw a
    // different mean.
    return base + g(mean + shift) - g(mean);
  }
  double fractionAbove(double watts) const override { return inner_->fractionAbove(watts / gain_); }
  void pieces(double t0, double t1, std::vector<Piece>& out) const override {
    inner_->pieces(t0, t1, out);
    for (Piece& q : out) {
      q.p0 *= gain_;
      q.p1 *= gain_;
    }
  }
  double nextRise(double t, double watts) const override { return inner_->nextRise(t, watts / gain_); }
  void sample(double t0, double dt, int n, Rng& rng, std::vector<double>& out) const override {
    inner_->sample(t0, dt, n, rng, out);
    // Samples closer than the noise's own spacing share a value; wider ones average several.
    const double perSample = dt > 0.0 ? 2.0 * bandwidth_ * dt : 1.0;
    // Independent noise values come every 1 / (2 * bandwidth): at 10 MHz and 10 ns spacing
    // perSample is 0.2, so five samples share a value.
    const int hold = perSample < 1.0 ? int(std::lround(1.0 / perSample)) : 1;
    // At 200 ns spacing four values fall into one sample, which halves the rms.
    const double rms = noise_ / std::sqrt(std::max(1.0, perSample));
    double v = 0.0;
    for (int i = 0; i < n; ++i) {
      if (i % hold == 0) v = noise_ > 0.0 ? rms * rng.fastNormal() : 0.0;
      out[size_t(i)] = gain_ * out[size_t(i)] + v;
    }
  }
  // Only the signal inside is slowed; the noise and its bandwidth stay. Null from inner_ is passed
  // on.
  EnvelopePtr limited(double rise) const override {
    EnvelopePtr inner = inner_->limited(rise);
    return inner ? std::make_shared<Sensed>(std::move(inner), gain_, noise_, bandwidth_) : nullptr;
  }

 private:
  // Independent noise values in [t0, t1].
  double count(double t0, double t1) const { return std::max(1.0, 2.0 * bandwidth_ * (t1 - t0)); }
  // The largest of n standard normal values: its mode sqrt(2 ln n) less the usual correction, with
  // the Gumbel spread 1.28 / sqrt(2 ln n) about it.
  static double largestOf(double n, Rng& rng) {
    // Below 3 the formula breaks down: at n = 1 the logarithm is 0 and m would divide by zero. For
    // n = 1000, m is 3.72 and the centre of the result about 3.12.
    if (n < 3.0) return rng.fastNormal();
    const double m = std::sqrt(2.0 * std::log(n));
    return m - (std::log(std::log(n)) + std::log(4.0 * 3.141592653589793)) / (2.0 * m) + rng.fastNormal() * 1.2825 / m;
  }

  EnvelopePtr inner_;
  double gain_, noise_, bandwidth_;
};

}  // namespace

EnvelopePtr makeCw(double watts) { return std::make_shared<Cw>(watts); }
EnvelopePtr makePulse(double peakWatts, double period, double width, double rise, double offWatts) {
  return std::make_shared<Pulse>(peakWatts, period, width, rise, offWatts);
}
EnvelopePtr makeNoise(double averageWatts, double crestDb, double bandwidthHz) {
  return std::make_shared<Noise>(averageWatts, crestDb, bandwidthHz);
}
EnvelopePtr makeSensed(EnvelopePtr inner, double gain, double noiseWatts, double bandwidthHz) {
  // Sensed calls inner_ without checking it, so a missing envelope is turned away here and null is
  // returned.
  if (inner == nullptr) return nullptr;
  return std::make_shared<Sensed>(std::move(inner), gain, noiseWatts, bandwidthHz);
}

}  // namespace sim::world
