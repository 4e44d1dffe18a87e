/*
 * Checks the piecewise cubic interpolation for exact hits on the data, preserved monotonicity,
 * slopes at interior and end points, extrapolation and the float variant. The helpers turn
 * zero-based vectors into the 1-based arrays the interface expects: resample returns interpolated
 * values, slopes the derivative at each data point. Tests with hand-computed expectations use
 * slopes first, then rebuild the curve from them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "src/meas/maths.h"

namespace {

// Resamples through the 1-based interface from ordinary vectors.
std::vector<double> resample(const std::vector<double>& x, const std::vector<double>& y,
                             const std::vector<double>& u) {
  std::vector<double> v(u.size());
  // Each pointer is moved back by one so that index 1 in the callee is element 0 of the vector.
  pchip.pchip(x.data() - 1, y.data() - 1, static_cast<int32_t>(x.size()), u.data() - 1,
              static_cast<int32_t>(u.size()), v.data() - 1);
  return v;
}

std::vector<double> slopes(const std::vector<double>& x, const std::vector<double>& y) {
  const int n = static_cast<int>(x.size());
  std::vector<double> delta(n), d(n + 1);
  std::vector<int32_t> scratch(n + 1);
  // delta[j] is the secant between 1-based points j and j + 1. Index 0 stays unused, so delta and
  // d are passed without the shift, and d[0] is dropped from the result.
  for (int j = 1; j < n; ++j) delta[j] = (y[j] - y[j - 1]) / (x[j] - x[j - 1]);
  PCHIP local;
  // Sizes of a call with m = n.
  std::vector<double> v(n);
  local.pchip(x.data() - 1, y.data() - 1, n, x.data() - 1, n, v.data() - 1);
  local.pchipslopes(x.data() - 1, y.data() - 1, n, delta.data(), n, d.data(), scratch.data());
  return std::vector<double>(d.begin() + 1, d.end());
}

std::vector<double> grid(double a, double b, int m) {
  std::vector<double> u(m);
  // Needs m of at least 2, because of the division by m - 1; grid(0, 5, 501) steps by 0.01.
  for (int i = 0; i < m; ++i) u[i] = a + (b - a) * i / (m - 1);
  return u;
}

TEST(Pchip, PassesThroughTheGivenPoints) {
  const std::vector<double> x{0, 1, 2.5, 4, 7}, y{1, 3, 2, 5, 5.5};
  const std::vector<double> v = resample(x, y, x);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(v[i], y[i], 1e-12) << i;
}

TEST(Pchip, MonotoneDataStayMonotoneAndFlatStaysFlat) {
  // The equal values at x = 2 and 3 give a zero secant, so the curve must stay at 5 between them.
  const std::vector<double> x{0, 1, 2, 3, 4, 5}, y{0, 0.1, 5, 5, 5.2, 10};
  const std::vector<double> u = grid(0, 5, 501);
  const std::vector<double> v = resample(x, y, u);
  for (size_t i = 1; i < v.size(); ++i) EXPECT_GE(v[i], v[i - 1] - 1e-12) << u[i];
  for (size_t i = 0; i < u.size(); ++i)
    if (u[i] >= 2 && u[i] <= 3) { EXPECT_NEAR(v[i], 5.0, 1e-12) << u[i]; }
}

TEST(Pchip, ExtremumGetsZeroSlopeAndNoOvershoot) {
  // The secants are 4, -3 and -1. The sign change at x = 1 forces slope 0 there, which keeps the
  // curve from rising above 4.
  const std::vector<double> x{0, 1, 2, 3}, y{0, 4, 1, 0};
  const std::vector<double> d = slopes(x, y);
  EXPECT_DOUBLE_EQ(d[1], 0.0);
  const std::vector<double> v = resample(x, y, grid(0, 2, 201));
  for (double value : v) EXPECT_LE(value, 4.0 + 1e-12);
}

TEST(Pchip, TwoPointsGiveTheStraightLine) {
  const std::vector<double> x{1, 3}, y{2, 6};
  const std::vector<double> d = slopes(x, y);
  EXPECT_DOUBLE_EQ(d[0], 2.0);
  EXPECT_DOUBLE_EQ(d[1], 2.0);
  // 0 and 5 lie outside the data and must continue the same line, y = 2x.
  const std::vector<double> v = resample(x, y, {0, 1, 2, 3, 5});
  const double expected[] = {0, 2, 4, 6, 10};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(v[i], expected[i], 1e-12);
}

TEST(Pchip, ThreePointsUseBothSecantsAndTheEndRule) {
  const std::vector<double> x{0, 1, 3}, y{0, 1, 5};
  const std::vector<double> d = slopes(x, y);
  // delta = 1, 2; h = 1, 2. Interior: hs 3, w1 4/9, w2 5/9, d = 1 / (w1 / 2 + w2) = 18/14.
  EXPECT_NEAR(d[1], 1.0 / ((4.0 / 9.0) * 0.5 + (5.0 / 9.0)), 1e-12);
  // End rules: ((2h1 + h2) delta1 - h1 delta2) / (h1 + h2).
  EXPECT_NEAR(d[0], ((2 * 1 + 2) * 1.0 - 1 * 2.0) / 3.0, 1e-12);
  // The same rule mirrored, with the last interval first: (5 * 2 - 2 * 1) / 3 = 8/3.
  EXPECT_NEAR(d[2], ((2 * 2 + 1) * 2.0 - 2 * 1.0) / 3.0, 1e-12);
}

TEST(Pchip, ExtrapolatesWithTheEndCubics) {
  const std::vector<double> x{0, 1, 2, 3}, y{0, 1, 4, 9};
  const std::vector<double> d = slopes(x, y);
  const std::vector<double> v = resample(x, y, {-1, 4});
  // The first interval's cubic at t = -1, the last interval's at t = 2.
  auto cubic = [](double y0, double y1, double d0, double d1, double h, double t) {
    const double delta = (y1 - y0) / h;
    // c and b are chosen so that the cubic meets y1 with slope d1 at t = h.
    const double c = (3 * delta - 2 * d0 - d1) / h;
    const double b = (d0 - 2 * delta + d1) / (h * h);
    return y0 + t * (d0 + t * (c + t * b));
  };
  EXPECT_NEAR(v[0], cubic(0, 1, d[0], d[1], 1, -1), 1e-12);
  // t counts from the left end of the last interval, x = 2, so u = 4 is t = 2.
  EXPECT_NEAR(v[1], cubic(4, 9, d[2], d[3], 1, 2), 1e-12);
}

TEST(Pchip, SinglePrecisionFormAgreesWithDouble) {
  const std::vector<float> x{0, 1, 2.5f, 4, 7}, y{1, 3, 2, 5, 5.5f};
  std::vector<float> u(101), v(101);
  for (int i = 0; i < 101; ++i) u[i] = 7.0f * i / 100;
  pchip.pchip32(x.data() - 1, y.data() - 1, 5, u.data() - 1, 101, v.data() - 1);
  // The double run starts from the already rounded float points, so only the arithmetic differs
  // between the two results.
  const std::vector<double> xd(x.begin(), x.end()), yd(y.begin(), y.end()), ud(u.begin(), u.end());
  const std::vector<double> vd = resample(xd, yd, ud);
  for (int i = 0; i < 101; ++i) EXPECT_NEAR(v[i], vd[i], 1e-4) << u[i];
}

}  // namespace
