#include "sim/world/envelope.h"
#include "sim/world/world.h"

#include <gtest/gtest.h>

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
