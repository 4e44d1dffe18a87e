// The CW-path tests' reductions: the sweep codes, the weighted fit of a sweep and the settling-time
// search, driven with made-up readings whose answer is known.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "src/diag/path_cw.h"

using namespace path_cw;

namespace {

TEST(CwSweepCodes, AttenuatorInAndOutSweeps) {
  uint32_t in[kInPoints];
  sweepCodes(35000, cwAttenInDacSteps, kInPoints, in);
  EXPECT_EQ(35000u, in[0]);
  EXPECT_EQ(35100u, in[1]);
  EXPECT_EQ(35113u, in[2]);
  EXPECT_EQ(35130u, in[3]);
  EXPECT_EQ(37600u, in[kInPoints - 1]);
  sweepCodes(35000 - 7 * 500, cwAttenInDacSteps, kInPoints, in);
  EXPECT_EQ(31500u, in[0]);
  EXPECT_EQ(34100u, in[kInPoints - 1]);

  uint32_t out[kOutPoints];
  sweepCodes(32800, cwAttenOutDacSteps, kOutPoints, out);
  const uint32_t head[] = {32800, 32900, 32978, 33065};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(head[k], out[k]) << k;
  EXPECT_EQ(38622u, out[kOutPoints - 1]);
}

// A sweep as the test gathers it: point 0 absolute, the others relative to it, y = a·x + b·x².
struct Sweep {
  std::vector<double> x, y;
};
Sweep sweep(int m, double base, double gain, double bow, double offset) {
  Sweep s;
  s.x.push_back(base);
  s.y.push_back(gain * base);
  for (int k = 1; k <= m; ++k) {
    const double x = 0.01 * k * k;
    s.x.push_back(x);
    s.y.push_back(gain * x + bow * x * x + offset);
  }
  return s;
}

TEST(CwSweepFit, LinearSweepsFitExactly) {
  struct Case {
    int m;
    double gain, offset;
  } cases[] = {{18, 2.0e6, 0.0}, {18, 5.0e5, 120.0}, {21, 3.0e6, -40.0}, {21, -1.0e6, 7.0}};
  for (const Case& c : cases) {
    const Sweep s = sweep(c.m, 0.3, c.gain, 0.0, c.offset);
    std::vector<double> perr(c.m, 99.0);
    double maxErr = 0.0, minErr = 0.0;
    const Fit f = fitSweep(s.x.data(), s.y.data(), c.m, perr.data(), &maxErr, &minErr);
    ASSERT_TRUE(f.ok);
    EXPECT_NEAR(c.gain, f.slope, std::fabs(c.gain) * 1e-9);
    EXPECT_NEAR(c.offset, f.intercept, 1e-3);
    for (double e : perr) EXPECT_NEAR(0.0, e, 1e-6);
    EXPECT_NEAR(0.0, maxErr, 1e-6);
    EXPECT_NEAR(0.0, minErr, 1e-6);
  }
}

// With a bow the line is the weighted least-squares line of points 1 .. m, the weights
// (x[m]/x[k])² rounded up: its weighted residuals and their moment vanish, and the top points,
// which weigh least, bend away above it.
TEST(CwSweepFit, BowedSweepIsTheWeightedLeastSquaresLine) {
  for (int m : {18, 21}) {
    const Sweep s = sweep(m, 0.3, 1.0e6, 2.0e4, 0.0);
    std::vector<double> perr(m);
    double maxErr = 0.0, minErr = 0.0;
    const Fit f = fitSweep(s.x.data(), s.y.data(), m, perr.data(), &maxErr, &minErr);
    ASSERT_TRUE(f.ok);
    double sum = 0.0, moment = 0.0, scale = 0.0;
    for (int k = 1; k <= m; ++k) {
      const double w = std::ceil((s.x[m] / s.x[k]) * (s.x[m] / s.x[k]));
      const double r = s.y[k] - (f.slope * s.x[k] + f.intercept);
      sum += w * r;
      moment += w * s.x[k] * r;
      scale += w * std::fabs(s.y[k]);
    }
    EXPECT_NEAR(0.0, sum / scale, 1e-9) << m;
    EXPECT_NEAR(0.0, moment / scale, 1e-9) << m;
    EXPECT_GT(perr[m - 1], 1.0) << m;
    EXPECT_GT(perr[m - 1], perr[m - 2]) << m;
    EXPECT_DOUBLE_EQ(perr[m - 1], maxErr) << m;
    EXPECT_LE(minErr, 0.0) << m;
  }
}

TEST(CwSweepFit, ExtremesCarryOverBetweenSweeps) {
  const int m = 18;
  double maxErr = 50.0, minErr = -50.0;   // from earlier sweeps
  const Sweep s = sweep(m, 0.3, 1.0e6, 2.0e4, 0.0);
  std::vector<double> perr(m);
  ASSERT_TRUE(fitSweep(s.x.data(), s.y.data(), m, perr.data(), &maxErr, &minErr).ok);
  EXPECT_EQ(50.0, maxErr);
  EXPECT_EQ(-50.0, minErr);
}

TEST(CwSweepFit, NoUsableSlopeFailsAndLeavesTheExtremes) {
  const int m = 18;
  struct Case {
    const char* what;
    Sweep s;
  } cases[] = {
      {"CW readings that do not move", sweep(m, 0.3, 0.0, 0.0, 0.0)},
      {"calibration volts all equal", [] {
         Sweep s = sweep(m, 0.3, 1.0e6, 0.0, 0.0);
         for (int k = 1; k <= m; ++k) s.x[k] = 0.25;
         return s;
       }()},
      {"a NaN reading", [] {
         Sweep s = sweep(m, 0.3, 1.0e6, 0.0, 0.0);
         s.y[5] = std::nan("");
         return s;
       }()},
  };
  for (Case& c : cases) {
    std::vector<double> perr(m, 1.0);
    double maxErr = 3.0, minErr = -4.0;
    const Fit f = fitSweep(c.s.x.data(), c.s.y.data(), m, perr.data(), &maxErr, &minErr);
    EXPECT_FALSE(f.ok) << c.what;
    for (double e : perr) EXPECT_TRUE(std::isnan(e)) << c.what;
    EXPECT_EQ(3.0, maxErr) << c.what;
    EXPECT_EQ(-4.0, minErr) << c.what;
  }
}

// A point at 0 V has an infinite weight quotient: it takes the cap and the fit still stands.
TEST(CwSweepFit, ZeroVoltPointTakesTheWeightCap) {
  const int m = 18;
  Sweep s = sweep(m, 0.3, 1.0e6, 0.0, 0.0);
  s.x[1] = 0.0;
  s.y[1] = 0.0;
  std::vector<double> perr(m);
  double maxErr = 0.0, minErr = 0.0;
  const Fit f = fitSweep(s.x.data(), s.y.data(), m, perr.data(), &maxErr, &minErr);
  ASSERT_TRUE(f.ok);
  EXPECT_NEAR(1.0e6, f.slope, 1.0);
  for (int k = 1; k < m; ++k) EXPECT_NEAR(0.0, perr[k], 1e-6) << k;
}

// ---- Settling ----

constexpr double kTop = 100000.0, kBase = 10000.0;

std::vector<double> stepTrace() {
  std::vector<double> t(kTracePoints, kBase);
  for (int i = 0; i <= kSwitchPoint; ++i) t[i] = kTop;
  return t;
}

// The band of a trace: ±1 % of the step around the mean of samples 40 .. 99.
void band(const std::vector<double>& t, double* upper, double* lower) {
  double top = 0.0, base = 0.0;
  for (int i = 0; i < 34; ++i) top += t[i] / 34;
  for (int i = 40; i < 100; ++i) base += t[i] / 60;
  *upper = base + (top - base) / 100;
  *lower = base - (top - base) / 100;
}

TEST(CwSettling, SearchAndInterpolation) {
  // Breach at b above (+1) or below (-1): (b − 34.5 + beyond / step) / 436.
  struct Case {
    const char* what;
    std::vector<std::pair<int, double>> samples;   // changed samples of the step trace
    int base, breach;
  } cases[] = {
      {"none outside the band", {}, 0, 0},
      {"sample 34 alone above", {{34, 50000.0}}, 34, 1},
      {"sample 34 alone below", {{34, 5000.0}}, 34, -1},
      {"sample 50 above", {{50, 12000.0}}, 50, 1},
      {"sample 50 below", {{50, 8000.0}}, 50, -1},
      {"a decay through 40 (the latest breach counts)",
       {{34, 60000.0}, {35, 30000.0}, {36, 16000.0}, {37, 12500.0}, {38, 11200.0}, {39, 10600.0}}, 38, 1},
      {"an earlier sample below, a later above", {{45, 8000.0}, {60, 11000.0}}, 60, 1},
      {"outside before the step does not count", {{20, 0.0}, {33, 0.0}}, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<double> t = stepTrace();
    for (auto [i, v] : c.samples) t[i] = v;
    double upper = 0.0, lower = 0.0;
    band(t, &upper, &lower);
    const int b = c.base;
    double expected = 0.5 / 436;
    if (b > 34)
      expected = c.breach > 0 ? (b - 34.5 + (t[b] - upper) / (t[b] - t[b + 1])) / 436
                              : (b - 34.5 + (lower - t[b]) / (t[b + 1] - t[b])) / 436;
    const Settling s = settlingTime(t.data());
    EXPECT_EQ(c.base, s.base) << c.what;
    EXPECT_EQ(c.breach, s.breach) << c.what;
    EXPECT_NEAR(upper, s.upper, 1e-9) << c.what;
    EXPECT_NEAR(lower, s.lower, 1e-9) << c.what;
    EXPECT_NEAR(expected, s.seconds, 1e-12) << c.what;
  }
}

TEST(CwSettling, LevelsAndBandFromTheTrace) {
  std::vector<double> t = stepTrace();
  t[0] = kTop + 3400.0;   // top = mean of 0..33
  t[99] = kBase + 60.0;   // base = mean of 40..99 (still inside the band)
  t[37] = 0.0;            // 34..39 are left out of the base
  const Settling s = settlingTime(t.data());
  EXPECT_DOUBLE_EQ(kTop + 100.0, s.top);
  EXPECT_DOUBLE_EQ(kBase + 1.0, s.bottom);
  EXPECT_DOUBLE_EQ(s.bottom + (s.top - s.bottom) / 100, s.upper);
  EXPECT_DOUBLE_EQ(s.bottom - (s.top - s.bottom) / 100, s.lower);
  EXPECT_EQ(37, s.base);
  EXPECT_EQ(-1, s.breach);
}

// The last sample outside the band has no later one: the answer runs to its end, and nothing past
// the trace is read.
TEST(CwSettling, NotSettledAtTheEndOfTheTrace) {
  std::vector<double> t = stepTrace();
  t[99] = 20000.0;
  const Settling s = settlingTime(t.data());
  EXPECT_EQ(99, s.base);
  EXPECT_EQ(1, s.breach);
  EXPECT_NEAR((100 - 34.5) / 436, s.seconds, 1e-12);
}

// A step up (the level after the switch above the one before) gets the same band about the base.
TEST(CwSettling, StepUpKeepsTheBandOrdered) {
  std::vector<double> t(kTracePoints, kTop);
  for (int i = 0; i <= kSwitchPoint; ++i) t[i] = kBase;
  t[45] = kTop - 2000.0;
  const Settling s = settlingTime(t.data());
  EXPECT_GT(s.upper, s.lower);
  EXPECT_EQ(45, s.base);
  EXPECT_EQ(-1, s.breach);
  EXPECT_NEAR((45 - 34.5 + (s.lower - t[45]) / (kTop - t[45])) / 436, s.seconds, 1e-12);
}

}  // namespace
