#include "sim/world/envelope.h"
#include "sim/world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace sim::world {
namespace {

TEST(Envelope, PulseAnswersAverageOverWholePeriodsAsDutyCycleWhateverTheEdges) {
  struct Case {
    double rise, t0, periods;
  } cases[] = {{0.0, 0.0, 1}, {2e-6, 0.0, 3}, {2e-6, 3.7e-5, 5}, {1e-5, 1.234e-3, 2}};
  for (const Case& c : cases) {
    const EnvelopePtr e = makePulse(2.0, 1e-4, 2.5e-5, c.rise, 0.1);
    Rng rng;
    const IntervalPower p = e->over(c.t0, c.t0 + c.periods * 1e-4, rng);
    EXPECT_NEAR(0.1 + 1.9 * 0.25, p.average, 1e-12) << c.rise;
    EXPECT_DOUBLE_EQ(e->averagePower(), 0.1 + 1.9 * 0.25);
    EXPECT_DOUBLE_EQ(2.0, p.peak);
    EXPECT_DOUBLE_EQ(0.1, p.minimum);
  }
}

TEST(Envelope, PulsePartialIntervalsFollowTheShape) {
  const EnvelopePtr e = makePulse(1.0, 1e-3, 1e-4, 1e-5);
  Rng rng;
  // Inside the top only.
  IntervalPower top = e->over(2e-5, 8e-5, rng);
  EXPECT_DOUBLE_EQ(1.0, top.peak);
  EXPECT_DOUBLE_EQ(1.0, top.minimum);
  EXPECT_NEAR(1.0, top.average, 1e-12);
  // The rising edge alone: linear from 0 to 1.
  IntervalPower edge = e->over(0.0, 1e-5, rng);
  EXPECT_NEAR(0.5, edge.average, 1e-12);
  EXPECT_NEAR(0.0, edge.minimum, 1e-12);
  EXPECT_NEAR(1.0, edge.peak, 1e-12);
  // Between pulses.
  IntervalPower off = e->over(3e-4, 9e-4, rng);
  EXPECT_DOUBLE_EQ(0.0, off.peak);
  EXPECT_NEAR(0.5, e->power(1e-3 + 5e-6), 1e-9);
}

TEST(Envelope, MeanOfANonLinearFunctionIntegratesTheEdges) {
  // The square of a linear edge from 0 to 1 averages 1/3.
  const EnvelopePtr e = makePulse(1.0, 1e-3, 1e-4, 1e-5);
  Rng rng;
  EXPECT_NEAR(1.0 / 3.0,
              e->meanOf(
                  0.0, 1e-5, [](double p) { return p * p; }, rng),
              1e-12);
  // Over whole periods: top (w - r) plus two edges of r/3 each.
  EXPECT_NEAR((1e-4 - 1e-5 + 2e-5 / 3) / 1e-3,
              e->meanOf(
                  5e-3, 7e-3, [](double p) { return p * p; }, rng),
              1e-12);
}

TEST(Envelope, PulseRisesThroughALevelOnEachEdge) {
  const EnvelopePtr e = makePulse(1.0, 1e-3, 1e-4, 1e-5);
  EXPECT_NEAR(1e-3 + 5e-6, e->nextRise(1e-4, 0.5), 1e-15);
  EXPECT_NEAR(5e-6, e->nextRise(0.0, 0.5), 1e-15);
  EXPECT_LT(e->nextRise(0.0, 1.5), 0.0);
  EXPECT_LT(makeCw(1.0)->nextRise(0.0, 0.5), 0.0);
  // Fraction above half power: the top plus half of each edge.
  EXPECT_NEAR(1e-4 / 1e-3, e->fractionAbove(0.5), 1e-12);
}

TEST(Envelope, PiecesCoverTheIntervalContinuously) {
  const EnvelopePtr e = makePulse(1.0, 1e-4, 3e-5, 5e-6);
  std::vector<Piece> qs;
  e->pieces(1.5e-5, 2.6e-4, qs);
  ASSERT_FALSE(qs.empty());
  EXPECT_DOUBLE_EQ(1.5e-5, qs.front().t0);
  EXPECT_DOUBLE_EQ(2.6e-4, qs.back().t1);
  for (size_t i = 1; i < qs.size(); ++i) {
    EXPECT_NEAR(qs[i - 1].t1, qs[i].t0, 1e-15);
    EXPECT_NEAR(qs[i - 1].p1, qs[i].p0, 1e-9);
  }
}

TEST(Envelope, NoiseHasItsCrestFactorAndAverageAndIsSeeded) {
  const EnvelopePtr e = makeNoise(1e-3, 10.0);
  EXPECT_NEAR(10.0, 10.0 * std::log10(e->peakPower() / e->averagePower()), 1e-9);
  // The distribution averages to the average power.
  double mean = 0.0;
  const int steps = 20000;
  for (int i = 0; i < steps; ++i) mean += e->fractionAbove(e->peakPower() * (i + 0.5) / steps);
  EXPECT_NEAR(1e-3, mean * e->peakPower() / steps, 1e-6);
  EXPECT_DOUBLE_EQ(0.0, e->fractionAbove(e->peakPower()));
  EXPECT_DOUBLE_EQ(1.0, e->fractionAbove(-1.0));
  Rng a(7), b(7), c(8);
  const IntervalPower pa = e->over(0.0, 1e-3, a), pb = e->over(0.0, 1e-3, b), pc = e->over(0.0, 1e-3, c);
  EXPECT_EQ(pa.average, pb.average);
  EXPECT_EQ(pa.peak, pb.peak);
  EXPECT_NE(pa.average, pc.average);
  EXPECT_NEAR(1e-3, pa.average, 1e-4);
  EXPECT_LE(pa.peak, e->peakPower());
  EXPECT_GT(pa.peak, 5e-3);  // ten thousand independent values reach near the crest
  EXPECT_LT(pa.minimum, 1e-6);
}

TEST(Rng, TheFastNormalHasUnitVarianceAndReplays) {
  Rng a(3), b(3);
  double sum = 0.0, square = 0.0, largest = 0.0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    const double x = a.fastNormal();
    ASSERT_EQ(x, b.fastNormal());
    sum += x;
    square += x * x;
    largest = std::max(largest, std::fabs(x));
  }
  EXPECT_NEAR(0.0, sum / n, 0.01);
  EXPECT_NEAR(1.0, square / n, 0.01);
  EXPECT_GT(largest, 3.0);
  EXPECT_LE(largest, std::sqrt(12.0));
}

// The rms of `draws` interval means of a sensed envelope about their noiseless value.
double meanSpread(const EnvelopePtr& e, double t0, double t1, double noiseless, int draws, Rng& rng) {
  double square = 0.0;
  for (int i = 0; i < draws; ++i) {
    const double d = e->meanOf(t0, t1, [](double p) { return p; }, rng) - noiseless;
    square += d * d;
  }
  return std::sqrt(square / draws);
}

TEST(Sensed, AnIntervalsMeanCarriesTheNoiseOfItsIndependentValues) {
  // 1 nW on each value, 10 MHz: 2e7 independent values a second.
  struct Case {
    double t0, t1;
  } cases[] = {{0.0, 1e-6}, {3e-4, 3.5e-4}, {0.0, 1e-3}, {0.1, 0.15}};
  const EnvelopePtr pulse = makePulse(1e-6, 1e-3, 1e-4, 1e-6);
  const EnvelopePtr sensed = makeSensed(pulse, 1.0, 1e-9, 10e6);
  for (const Case& c : cases) {
    Rng rng(5), plain(5);
    const double noiseless = pulse->meanOf(c.t0, c.t1, [](double p) { return p; }, plain);
    const double expected = 1e-9 / std::sqrt(2.0 * 10e6 * (c.t1 - c.t0));
    EXPECT_NEAR(expected, meanSpread(sensed, c.t0, c.t1, noiseless, 4000, rng), 0.05 * expected) << c.t1 - c.t0;
  }
}

TEST(Sensed, ItReplaysFromItsSeedScalesByItsGainAndWithoutNoiseIsTheEnvelope) {
  const EnvelopePtr pulse = makePulse(2e-3, 1e-3, 1e-4, 2e-6, 1e-5);
  const EnvelopePtr sensed = makeSensed(pulse, 1.5, 1e-7, 14.6e6);
  Rng a(9), b(9), c(10);
  std::vector<double> sa, sb, sc;
  sensed->sample(0.0, 1e-8, 500, a, sa);
  sensed->sample(0.0, 1e-8, 500, b, sb);
  sensed->sample(0.0, 1e-8, 500, c, sc);
  EXPECT_EQ(sa, sb);
  EXPECT_NE(sa, sc);
  EXPECT_DOUBLE_EQ(3e-3 * 0.1 + 1.5e-5 * 0.9, sensed->averagePower());
  EXPECT_DOUBLE_EQ(3e-3, sensed->peakPower());
  EXPECT_DOUBLE_EQ(pulse->fractionAbove(1e-3), sensed->fractionAbove(1.5e-3));
  EXPECT_DOUBLE_EQ(pulse->nextRise(2e-4, 1e-3), sensed->nextRise(2e-4, 1.5e-3));
  EXPECT_TRUE(sensed->random());
  EXPECT_FALSE(makeSensed(pulse, 1.0, 0.0, 14.6e6)->random());
  // The samples' spread about the shape: one value every 1 / (2 x 14.6 MHz), 0.29 of a sample apart.
  double square = 0.0;
  for (int i = 0; i < 500; ++i) {
    const double d = sa[size_t(i)] - 1.5 * pulse->power(1e-8 * i);
    square += d * d;
  }
  EXPECT_NEAR(1e-7, std::sqrt(square / 500), 0.15e-7);
  // No noise: every answer is the scaled envelope's, the generator untouched.
  const EnvelopePtr quiet = makeSensed(pulse, 1.0, 0.0, 14.6e6);
  Rng r(1), s(1);
  std::vector<double> q, plain;
  quiet->sample(0.0, 1e-8, 300, r, q);
  pulse->sample(0.0, 1e-8, 300, s, plain);
  EXPECT_EQ(plain, q);
  const auto square2 = [](double p) { return p * p; };
  EXPECT_EQ(pulse->meanOf(1e-5, 2e-4, square2, s), quiet->meanOf(1e-5, 2e-4, square2, r));
  EXPECT_EQ(r.next(), s.next());
}

TEST(Sensed, ExtremesSpreadAboutTheEnvelopesByTheLargestOfTheValues) {
  // 1 ms of a 1 uW CW at 10 MHz: 2e4 values, whose largest lies about 3.9 sigma out.
  const EnvelopePtr sensed = makeSensed(makeCw(1e-6), 1.0, 1e-8, 10e6);
  Rng rng(4);
  double peak = 0.0, low = 0.0;
  const int draws = 400;
  for (int i = 0; i < draws; ++i) {
    double p, m;
    sensed->extremes(0.0, 1e-3, rng, p, m);
    peak += p;
    low += m;
  }
  EXPECT_NEAR(1e-6 + 3.9e-8, peak / draws, 0.2e-8);
  EXPECT_NEAR(1e-6 - 3.9e-8, low / draws, 0.2e-8);
}

TEST(Envelope, ADetectorsRiseTimeLengthensEdgesAndNarrowsNoise) {
  const EnvelopePtr sharp = makePulse(1.0, 1e-3, 1e-4, 0.0);
  const EnvelopePtr limited = sharp->limited(24e-9);
  ASSERT_NE(limited, nullptr);
  std::vector<Piece> qs;
  limited->pieces(0.0, 1e-4, qs);
  ASSERT_FALSE(qs.empty());
  EXPECT_NEAR(24e-9, qs[0].t1 - qs[0].t0, 1e-15);   // the rising edge
  EXPECT_DOUBLE_EQ(sharp->averagePower(), limited->averagePower());
  // An edge of its own combines with the detector's in quadrature.
  std::vector<Piece> slow;
  makePulse(1.0, 1e-3, 1e-4, 32e-9)->limited(24e-9)->pieces(0.0, 1e-4, slow);
  EXPECT_NEAR(40e-9, slow[0].t1 - slow[0].t0, 1e-15);
  EXPECT_EQ(makeCw(1.0)->limited(24e-9), nullptr);
  EXPECT_EQ(sharp->limited(0.0), nullptr);
  // A 10 MHz noise-like envelope behind a 350 ns rise: 1 MHz, ten times fewer values per interval.
  const EnvelopePtr noise = makeNoise(1e-3, 10.0, 10e6);
  const EnvelopePtr narrowed = noise->limited(350e-9);
  ASSERT_NE(narrowed, nullptr);
  EXPECT_EQ(noise->limited(10e-9), nullptr);   // wider than its own bandwidth: unchanged
  Rng a(2), b(2);
  std::vector<double> wide, narrow;
  noise->sample(0.0, 1e-7, 100, a, wide);
  narrowed->sample(0.0, 1e-7, 100, b, narrow);
  for (int i = 1; i < 10; ++i) EXPECT_EQ(narrow[0], narrow[size_t(i)]) << "one value a microsecond";
  EXPECT_NE(wide[0], wide[1]);
}

TEST(World, TheReferenceFeedsOnlyTheChannelItIsRoutedTo) {
  World w;
  w.setInput(0, Input{2e9, makeCw(1e-2)});
  w.setReference(true);
  EXPECT_DOUBLE_EQ(2e9, w.atSensor(0).frequencyHz);
  w.routeReference(0, true);
  EXPECT_DOUBLE_EQ(kReferenceFrequencyHz, w.atSensor(0).frequencyHz);
  EXPECT_DOUBLE_EQ(1e-3, w.atSensor(0).envelope->averagePower());
  EXPECT_EQ(nullptr, w.atSensor(1).envelope);
  // A sensor on the reference output sees nothing while the output is off.
  w.setReference(false);
  EXPECT_EQ(nullptr, w.atSensor(0).envelope);
  w.routeReference(0, false);
  EXPECT_DOUBLE_EQ(1e-2, w.atSensor(0).envelope->averagePower());
}

}  // namespace
}  // namespace sim::world
