#include "sim/dap/dspEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numeric>

namespace sim {
namespace {

TEST(DspEngine, CcdfBinsFollowTheRangeLayout) {
  struct Case {
    UINT32 range;
    int path;
    UINT32 offset;
    int bin;
  } cases[] = {
      {0, 0, 0, 0},        {0, 0, 16383, 511}, {0, 1, 0, 512},    {0, 1, 1023, 1023},  {0, 1, 1024, 1024},
      {0, 1, 16383, 3071}, {1, 0, 8191, 511},  {1, 0, 8192, 512}, {1, 0, 16383, 1023}, {1, 1, 0, 1024},
      {1, 1, 8191, 3071},  {1, 1, 8192, -1},   {2, 0, 4095, 511}, {2, 0, 4096, 512},   {2, 0, 8192, 1024},
      {2, 1, 4095, 3071},  {4, 0, 1023, 511},  {4, 0, 1024, 512}, {4, 0, 2048, 1024},  {4, 0, 16383, 2559},
      {4, 1, 0, 2560},     {4, 1, 1023, 3071}, {4, 1, 1024, -1},  {5, 0, 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.bin, DspEngine::ccdfBin(c.range, c.path, c.offset)) << c.range << " " << c.path << " " << c.offset;
}

class Face : public PeakSignal {
 public:
  world::EnvelopePtr e;
  DetectorPtr d = std::make_shared<LinearDetector>(0.1 / 32, 0.1);   // range 0 the sensitive one
  world::EnvelopePtr envelope() const override { return e; }
  DetectorPtr detector() const override { return d; }
};

TEST(DspEngine, CcdfOfCwAndPulseFallInTheirBins) {
  DspEngine engine(5);
  Face face;
  // 1 mW: level 0.32 in the sensitive range, offset 5243.
  face.e = world::makeCw(1e-3);
  DspEngine::CcdfCapture c = engine.ccdf(100000000, 2, &face);
  EXPECT_EQ(100000000u, c.counted);
  EXPECT_FALSE(c.overflow);
  EXPECT_EQ(100000000u, c.counts[size_t(DspEngine::ccdfBin(2, 0, 5243))]);
  // A pulse of 10 mW (beyond the sensitive range: level 0.1 in the other, offset 1638) at duty
  // cycle 0.25: a quarter in the other path, the rest at zero.
  face.e = world::makePulse(1e-2, 1e-3, 2.5e-4);
  c = engine.ccdf(100000000, 0, &face);
  EXPECT_NEAR(25000000.0, c.counts[size_t(DspEngine::ccdfBin(0, 1, 1638))], 25000.0);  // binomial spread: 4330
  EXPECT_NEAR(75000000.0, c.counts[0], 25000.0);                                       // binomial spread: 4330
  EXPECT_EQ(std::accumulate(c.counts.begin(), c.counts.end(), 0.0), double(c.counted));
  // Range 4 has no bin for that level of the other path: those samples are not counted.
  c = engine.ccdf(100000000, 4, &face);
  EXPECT_NEAR(75000000.0, double(c.counted), 25000.0);  // binomial spread: 4330
}

TEST(DspEngine, CcdfOfNoiseFollowsItsDistributionAndIsSeeded) {
  Face face;
  face.e = world::makeNoise(1e-4, 8.0);
  DspEngine a(9), b(9);
  const DspEngine::CcdfCapture ca = a.ccdf(100000000, 2, &face), cb = b.ccdf(100000000, 2, &face);
  EXPECT_EQ(ca.counts, cb.counts);
  // Share of samples at or above offset 1056 (a bin edge; level 0.0644, 2 x 10^-4 W): the
  // envelope's own.
  double above = 0.0;
  for (int bin = DspEngine::ccdfBin(2, 0, 1056); bin <= DspEngine::ccdfBin(2, 0, 16383); ++bin)
    above += ca.counts[size_t(bin)];
  EXPECT_NEAR(face.e->fractionAbove(1055.5 / 16383.0 * (0.1 / 32)) * 1e8, above, 1e8 * 2e-3);
  EXPECT_GT(above, 1e6);
}

// Counts add up to the samples counted: all of them where the range covers every code, fewer
// where the low-gain path runs past the range's top bin. The high-gain threshold splits the paths.
TEST(DspEngine, CcdfCountsAddUpAndTheThresholdSplitsThePaths) {
  Face face;
  face.e = world::makeNoise(1e-3, 10.0);  // peaks of 10 mW: past the sensitive range's full scale
  struct Case {
    UINT32 range;
    int threshold;
    bool all;
  } cases[] = {{0, 0x1FDF, true}, {4, 0x1FDF, false}, {0, 0, true}};
  double lowGainShare[3] = {};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    DspEngine engine(3);
    const DspEngine::CcdfCapture c = engine.ccdf(100000000, cases[k].range, &face, cases[k].threshold);
    const double sum = std::accumulate(c.counts.begin(), c.counts.end(), 0.0);
    EXPECT_EQ(sum, double(c.counted));
    if (cases[k].all) {
      EXPECT_EQ(c.counted, 100000000u);
    } else {
      EXPECT_LT(c.counted, 100000000u);
    }
    EXPECT_FALSE(c.overflow);
    const int firstLow = (int(cases[k].range) + 1) * 512;
    lowGainShare[k] = std::accumulate(c.counts.begin() + firstLow, c.counts.end(), 0.0) / 1e8;
  }
  // The board's threshold 0x1FDF (offset 16351): samples whose high-gain code lies above it take
  // the low-gain path.
  EXPECT_NEAR(lowGainShare[0], face.e->fractionAbove(16351.5 / 16383.0 * (0.1 / 32)), 2e-3);
  // A threshold at mid-scale sends every sample above half the sensitive full scale there.
  EXPECT_NEAR(lowGainShare[2], face.e->fractionAbove(8192.5 / 16383.0 * (0.1 / 32)), 2e-3);
}

// A peak path whose high-gain stage is four times the low-gain one, without offsets.
class FourToOnePath : public PeakFrontEnd {
 public:
  Code code(double level, int range) const override {
    const double c = level * (range == 0 ? 4.0 : 1.0) * kTopCode;
    return Code{UINT32(std::clamp(c, 0.0, double(kTopCode))), c > kTopCode};
  }
};

// Through the analog path the histogram counts each sample's code in the sensor range the board
// reads it in, as the hold words do: a level past the sensitive range's full scale lands in the
// other range's code, not at the rails, and a pulse across the switch fills a bin of each range.
TEST(DspEngine, CcdfThroughTheAnalogPathCountsEachSampleInItsSensorRange) {
  FourToOnePath path;
  Face face;   // sensitive range full scale 0.1 / 32 W, the other 0.1 W
  DspEngine engine(7);
  engine.setFrontEnd(&path);
  // 10 mW: the other range at level 0.1, high-gain offset 6553 (0.4 of the stage).
  const int otherBin = DspEngine::ccdfBin(0, 0, 6553);
  face.e = world::makeCw(1e-2);
  DspEngine::CcdfCapture c = engine.ccdf(100000000, 0, &face);
  EXPECT_EQ(100000000u, c.counted);
  EXPECT_EQ(100000000u, c.counts[size_t(otherBin)]);
  // A pulse between 0.1 mW (the sensitive range at level 0.032, high-gain offset 2097) and 10 mW
  // at duty cycle 0.25.
  face.e = world::makePulse(1e-2, 1e-3, 2.5e-4, 0.0, 1e-4);
  c = engine.ccdf(100000000, 0, &face);
  EXPECT_EQ(100000000u, c.counted);
  EXPECT_NEAR(25000000.0, c.counts[size_t(otherBin)], 25000.0);                          // binomial spread: 4330
  EXPECT_NEAR(75000000.0, c.counts[size_t(DspEngine::ccdfBin(0, 0, 2097))], 25000.0);  // binomial spread: 4330
  // Forced to the sensitive range, the 10 mW top stays there: at the low-gain stage's rail.
  engine.setSensorRanging(false, 0);
  c = engine.ccdf(100000000, 0, &face);
  EXPECT_EQ(0u, c.counts[size_t(otherBin)]);
  EXPECT_NEAR(25000000.0, c.counts[size_t(DspEngine::ccdfBin(0, 1, 16383))], 25000.0);
}

TEST(DspEngine, NoiseOfTheSameSeedReplaysItsGateResults) {
  Face face;
  face.e = world::makeNoise(1e-4, 8.0);
  auto gate0 = [&](uint64_t seed) {
    DspEngine engine(seed);
    engine.configure(0x1010, {0, 100000, 0, 0, 0, 0, 0, 4});
    engine.configure(0x1009, {0, 99999});
    std::vector<std::vector<UINT32>> replies;
    for (int i = 0; i < 3; ++i) {
      engine.acquire(1e-3 * i, &face);
      UINT32 type = 0;
      std::vector<UINT32> reply;
      EXPECT_TRUE(engine.request(0x1030, {0}, type, reply));
      EXPECT_EQ(0x2002u, type);
      EXPECT_EQ(8u, reply.size());
      replies.push_back(reply);
    }
    return replies;
  };
  const auto a = gate0(4), b = gate0(4), c = gate0(5);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a[0], a[1]);  // each acquisition draws afresh
}

// The raw mean of a range scatters by the ADC's noise over the capture in the physical world; in
// the ideal one it is the noiseless mean, as the gate results are. The variance carries the ADC's
// noise in both.
TEST(DspEngine, RawMeansScatterByTheAdcNoiseInThePhysicalWorldOnly) {
  class WorldFace final : public Face {
   public:
    bool physicalWorld = true;
    bool physical() const override { return physicalWorld; }
  };
  const auto words = [](const std::vector<UINT32>& r) {
    std::array<float, 2> f{};
    std::memcpy(f.data(), r.data(), sizeof(f));
    return f;
  };
  for (bool physical : {true, false}) {
    SCOPED_TRACE(physical ? "physical" : "ideal");
    DspEngine engine(7);
    engine.configure(0x1010, {0, 1000, 0, 0, 0, 0, 0, 4});
    engine.configure(0x1009, {0, 999});
    WorldFace face;
    face.physicalWorld = physical;
    face.e = world::makeCw(1e-4);
    std::vector<std::array<float, 2>> raw;
    for (int i = 0; i < 4; ++i) {
      engine.acquire(1e-3 * i, &face);
      UINT32 type = 0;
      std::vector<UINT32> reply;
      ASSERT_TRUE(engine.request(0x1034, {}, type, reply));
      ASSERT_GE(reply.size(), 2u);
      raw.push_back(words(reply));
    }
    // Level 1e-4 / (0.1 / 32) = 0.032 of the sensitive range: code 524.3, 7667.7 below mid-scale.
    const double noiseless = (0.032 * DspEngine::kAdcCodes - DspEngine::kAdcCodes / 2.0) * 131072.0;
    const double adcVariance = DspEngine::kAdcNoiseCodes * DspEngine::kAdcNoiseCodes * 131072.0 * 131072.0;
    for (const auto& r : raw) EXPECT_NEAR(r[1], adcVariance, adcVariance * 1e-3) << "the variance";
    if (physical) {
      EXPECT_NE(raw[0][0], raw[1][0]);
      for (const auto& r : raw)
        EXPECT_NEAR(r[0], noiseless, 5 * DspEngine::kAdcNoiseCodes / std::sqrt(1000.0) * 131072.0);
    } else {
      for (const auto& r : raw) EXPECT_FLOAT_EQ(r[0], float(noiseless));
    }
  }
}

// The values a gate gives for the host's holds are the acquisition's own extremes: a strong
// acquisition leaves nothing behind in the next, weaker one.
TEST(DspEngine, GateHoldValuesAreEachAcquisitionsOwn) {
  DspEngine engine(3);
  engine.configure(0x1010, {0, 100000, 0, 0, 0, 0, 0, 4});
  engine.configure(0x1009, {0, 99999});
  Face face;
  auto gate0 = [&](const world::EnvelopePtr& e, double at) {
    face.e = e;
    engine.acquire(at, &face);
    UINT32 type = 0;
    std::vector<UINT32> reply;
    EXPECT_TRUE(engine.request(0x1030, {0}, type, reply));
    std::array<float, 8> r{};
    for (size_t i = 0; i < r.size() && i < reply.size(); ++i) std::memcpy(&r[i], &reply[i], sizeof(float));
    return r;
  };
  // Pulses whose top the capture sees, then a CW input 23 dB below that top (both within the
  // sensitive range).
  const auto strong = gate0(world::makePulse(2e-3, 1e-4, 5e-5), 0.0);
  const auto weak = gate0(world::makeCw(1e-5), 1e-3);
  EXPECT_GT(strong[0], 100.0f * weak[0]);
  for (const auto& r : {strong, weak}) {
    EXPECT_EQ(r[0], r[1]);   // peak for the held maximum
    EXPECT_EQ(r[2], r[3]);   // minimum for the held minimum
  }
  EXPECT_LT(strong[2], weak[2]);   // the pulses' off time, below the CW level
}

// A trigger input whose edges the test fires.
class EdgeInput : public PeakFrontEnd {
 public:
  std::vector<std::chrono::steady_clock::time_point> edges;
  Code code(double level, int) const override { return Code{UINT32(std::clamp(level, 0.0, 1.0) * kTopCode), false}; }
  bool triggerEdgeAfter(std::chrono::steady_clock::time_point since,
                        std::chrono::steady_clock::time_point& edge) const override {
    for (const auto& e : edges)
      if (e >= since) {
        edge = e;
        return true;
      }
    return false;
  }
};

TEST(DspEngine, ExternalModeTriggersOnTheInputsEdgesOnlyAndOtherModesOnTheSignal) {
  using Clock = std::chrono::steady_clock;
  Face face;
  face.e = world::makePulse(1e-2, 1e-3, 1e-4);  // rises every millisecond
  EdgeInput input;
  DspEngine engine(3);
  engine.setFrontEnd(&input);
  const Clock::time_point armed = Clock::now();
  const double t = 5.0;
  struct Case {
    UINT32 mode;
    bool onRise;  // triggers on the pulse's next rise, edges or not
  } cases[] = {{0, true}, {1, true}, {2, true}};
  for (const Case& c : cases) {
    engine.configure(0x1013, {c.mode});
    EXPECT_NEAR(face.e->nextRise(t, 0.5e-2), engine.triggerTime(t, &face, armed), 1e-12) << c.mode;
  }
  engine.configure(0x1013, {DspEngine::kFreeRun});
  EXPECT_EQ(t, engine.triggerTime(t, &face, armed));

  // External: the pulse's rises never trigger; an edge before the arming does not either.
  engine.configure(0x1013, {DspEngine::kExternalTrigger});
  input.edges.push_back(armed - std::chrono::milliseconds(3));
  EXPECT_LT(engine.triggerTime(t, &face, armed), 0.0);
  // The first edge since the arming triggers at the moment it came (world time): the edge's age at
  // the call lies between its ages just before and just after it.
  const auto edgeTime = [&](Clock::time_point armedAt, Clock::time_point edge) {
    const Clock::time_point before = Clock::now();
    const double v = engine.triggerTime(t, &face, armedAt);
    const Clock::time_point after = Clock::now();
    EXPECT_GE(v, t - std::chrono::duration<double>(after - edge).count() - 1e-9);
    EXPECT_LE(v, t - std::chrono::duration<double>(before - edge).count() + 1e-9);
  };
  input.edges.push_back(armed + std::chrono::milliseconds(2));
  input.edges.push_back(armed + std::chrono::milliseconds(7));
  edgeTime(armed, armed + std::chrono::milliseconds(2));
  // A later arming takes the later edge; a CW signal changes nothing.
  face.e = world::makeCw(1e-3);
  edgeTime(armed + std::chrono::milliseconds(3), armed + std::chrono::milliseconds(7));
  // Without a trigger input the external mode never triggers.
  engine.setFrontEnd(nullptr);
  EXPECT_LT(engine.triggerTime(t, &face, armed), 0.0);
  // The FPGA's pulse trigger takes the signal's rise whatever the DSP's mode.
  face.e = world::makePulse(1e-2, 1e-3, 1e-4);
  engine.setPulseTrigger(true);
  for (UINT32 mode : {DspEngine::kExternalTrigger, DspEngine::kFreeRun}) {
    engine.configure(0x1013, {mode});
    EXPECT_NEAR(face.e->nextRise(t, 0.5e-2), engine.triggerTime(t, &face, armed), 1e-12) << mode;
  }
}

// Through the analog path the hold word carries each held code in two's complement with its
// gain stage (bit 14) and its sensor range (bit 15): a sample above the sensitive range's full
// scale reads the other range's level, as the host splits and converts it.
TEST(DspEngine, HoldWordsCarryTheCodeGainStageAndSensorRange) {
  FourToOnePath path;
  Face face;   // sensitive range full scale 0.1 / 32 W, the other 0.1 W
  DspEngine engine(6);
  engine.setFrontEnd(&path);
  engine.configure(0x1010, {0, 100, 0, 0, 0, 0, 0, 4});
  struct Case {
    double watts;  // CW: the held minimum and peak alike
    bool automatic;
    int range;     // the forced range
    UINT32 word;
  } cases[] = {
      {0.0, true, 0, 0x2000},                                              // code 0: -8192
      {0.1 / 32 * 0.2, true, 0, 0x2000 ^ UINT32(0.8 * 16383)},             // sensitive range, high gain
      {0.1 / 32 * 0.5, true, 0, 0x4000 | (0x2000 ^ UINT32(0.5 * 16383))},  // its high-gain stage at the rail
      {0.01, true, 0, 0x8000 | (0x2000 ^ UINT32(0.4 * 16383))},            // the other range, high gain
      {0.05, true, 0, 0xC000 | (0x2000 ^ UINT32(0.5 * 16383))},            // the other range, low gain
      {0.2, true, 0, 0xC000 | (0x2000 ^ 16383u)},                          // its low-gain stage at the rail
      {0.1 / 32 * 0.2, false, 1, 0x8000 | (0x2000 ^ UINT32(0.025 * 16383))},  // forced to the other range
      {0.01, false, 0, 0x4000 | (0x2000 ^ 16383u)},                        // forced to the sensitive range
  };
  for (const Case& c : cases) {
    face.e = world::makeCw(c.watts);
    engine.setSensorRanging(c.automatic, c.range);
    engine.resetMinMax();
    engine.acquire(1.0, &face);
    EXPECT_EQ(c.word, engine.minMaxWord() & 0xFFFF) << c.watts;
    EXPECT_EQ(c.word, engine.minMaxWord() >> 16) << c.watts;
  }
  // The hold keeps the lowest minimum and the highest peak across acquisitions (the last case held
  // the sensitive range's low-gain rail): any sample of the other range lies above every sample of
  // the sensitive one, whatever its code.
  engine.setSensorRanging(true, 0);
  face.e = world::makeCw(0.1 / 32 * 0.2);
  engine.acquire(1.0, &face);
  EXPECT_EQ(0x2000u ^ UINT32(0.8 * 16383), engine.minMaxWord() >> 16);
  EXPECT_EQ(0x4000u | (0x2000 ^ 16383u), engine.minMaxWord() & 0xFFFF);
  engine.resetMinMax();
  face.e = world::makeCw(0.01);
  engine.acquire(1.0, &face);
  face.e = world::makeCw(0.1 / 32 * 0.9);
  engine.acquire(1.0, &face);
  EXPECT_EQ(0x4000u | (0x2000 ^ UINT32(0.9 * 16383)), engine.minMaxWord() >> 16);
  EXPECT_EQ(0x8000u | (0x2000 ^ UINT32(0.4 * 16383)), engine.minMaxWord() & 0xFFFF);
}

// The long trace in 256-point chunks: the first request restarts at point 0.
std::vector<UINT32> longTrace(DspEngine& engine, UINT32 total) {
  std::vector<UINT32> points;
  for (UINT32 first = 1; points.size() < total; first = 0) {
    UINT32 type = 0;
    std::vector<UINT32> chunk;
    EXPECT_TRUE(engine.request(0x103E, {first, total, 256}, type, chunk));
    EXPECT_EQ(0x200Eu, type);
    EXPECT_EQ(std::min<size_t>(256, total - points.size()), chunk.size());
    if (chunk.empty()) break;
    points.insert(points.end(), chunk.begin(), chunk.end());
  }
  return points;
}

TEST(DspEngine, LongTraceReadsBackTheSameCaptureUntilTheNextAcquisition) {
  Face face;
  face.e = world::makeNoise(1e-4, 8.0);
  DspEngine engine(3);
  engine.configure(0x1010, {0, 100000, 0, 0, 0, 0, 0, 4});
  engine.acquire(1e-3, &face);
  const std::vector<UINT32> a = longTrace(engine, 1000);
  ASSERT_EQ(1000u, a.size());
  EXPECT_NE(a[0], a[1]);  // noise: the points differ
  // A second read of the same capture, whole or cut short and started again, is the same data.
  EXPECT_EQ(a, longTrace(engine, 1000));
  UINT32 type = 0;
  std::vector<UINT32> part;
  ASSERT_TRUE(engine.request(0x103E, {1, 1000, 100}, type, part));
  EXPECT_EQ(std::vector<UINT32>(a.begin(), a.begin() + 100), part);
  EXPECT_EQ(a, longTrace(engine, 1000));
  // Another length spans the capture with other points.
  const std::vector<UINT32> b = longTrace(engine, 500);
  ASSERT_EQ(500u, b.size());
  EXPECT_NE(std::vector<UINT32>(a.begin(), a.begin() + 500), b);
  // A new acquisition, though at the same instant, is a new capture.
  engine.acquire(1e-3, &face);
  EXPECT_NE(a, longTrace(engine, 1000));
}

float wordValue(UINT32 w) { return std::bit_cast<float>(w); }

UINT32 floatWord(float f) { return std::bit_cast<UINT32>(f); }

// Trace parameters of 0x1011 over the whole capture, in dBm or in watts.
void traceUnit(DspEngine& engine, bool dbm) { engine.configure(0x1011, {0, 0, dbm ? 1u : 0u, 0, 0, 100, 320, 1, 0}); }

TEST(DspEngine, LongTraceFollowsTheTraceUnit) {
  Face face;
  face.e = world::makePulse(1e-3, 4e-6, 2e-6);  // half the capture at 1 mW, half at none
  DspEngine engine(4);
  engine.configure(0x1010, {200, 1000, 0, 0, 0, 0, 0, 0});
  engine.acquire(face.e->nextRise(1.0, 0.5e-3), &face);
  traceUnit(engine, false);
  const std::vector<UINT32> watts = longTrace(engine, 1000);
  traceUnit(engine, true);
  const std::vector<UINT32> dbm = longTrace(engine, 1000);
  ASSERT_EQ(1000u, watts.size());
  ASSERT_EQ(1000u, dbm.size());
  int on = 0, off = 0;
  for (size_t i = 0; i < watts.size(); ++i) {
    const double w = wordValue(watts[i]), l = wordValue(dbm[i]);
    if (w > 0.0) {
      ++on;
      EXPECT_NEAR(10.0 * std::log10(w / 1e-3), l, 1e-4) << i;
    } else {
      ++off;
      EXPECT_NEAR(-470.0, l, 1e-3) << i;  // no power: 1e-50 W
    }
  }
  EXPECT_GT(on, 100);
  EXPECT_GT(off, 100);
  // Back to watts: the same capture's linear points again.
  traceUnit(engine, false);
  EXPECT_EQ(watts, longTrace(engine, 1000));
}

TEST(DspEngine, SelectedVideoFilterSmoothsTheTraceAtUnitGain) {
  Face face;
  face.e = world::makePulse(2e-3, 4e-6, 2e-6);
  DspEngine engine(4);
  engine.configure(0x1010, {200, 1000, 0, 0, 0, 0, 0, 0});  // 10 ns samples: a point a sample
  traceUnit(engine, false);
  // The medium filter: a 16-tap running mean at 100 MSa/s for both ranges.
  engine.configure(0x101B, {0, 0, 16, 0, 31250000, 100000000, 0});
  engine.configure(0x101F, std::vector<UINT32>(16, 134217728u));
  engine.configure(0x1020, std::vector<UINT32>(16, 134217728u));
  // Half a sample after the rise, so that no sample falls on an edge: the capture starts 200
  // samples before, as the pulse before it ends, and point 199 holds the rise.
  engine.acquire(face.e->nextRise(1.0, 1e-3) + 5e-9, &face);
  const std::vector<UINT32> plain = longTrace(engine, 1000);
  ASSERT_EQ(1000u, plain.size());
  const double top = wordValue(plain[300]);
  ASSERT_GT(top, 0.0);
  EXPECT_EQ(0.0f, wordValue(plain[198]));
  EXPECT_NEAR(top / 2, wordValue(plain[199]), 1e-6 * top);
  EXPECT_EQ(top, wordValue(plain[200]));

  engine.configure(0x101B, {1, 1});  // selected
  const std::vector<UINT32> smooth = longTrace(engine, 1000);
  ASSERT_EQ(1000u, smooth.size());
  // The rise becomes the running mean's ramp over its 16 taps, and the top keeps its level.
  EXPECT_EQ(0.0f, wordValue(smooth[199]));
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(top * (k + 1) / 16.0, wordValue(smooth[size_t(200 + k)]), 1e-6 * top) << k;
  EXPECT_NEAR(top, wordValue(smooth[300]), 1e-6 * top);
  // The fall likewise, after the pulse.
  EXPECT_NEAR(top * 15.0 / 16.0, wordValue(smooth[400]), 1e-6 * top);
  EXPECT_EQ(0.0f, wordValue(plain[401]));
  // The display trace (scaled to a window of 100 pixels from no power to the top) follows the
  // same filter: its edges take several pixel columns.
  auto display = [&] {
    UINT32 type = 0;
    std::vector<UINT32> shown;
    EXPECT_TRUE(engine.request(0x1036, {0, 320, 100}, type, shown));
    int between = 0;
    for (size_t i = 1; i < shown.size(); ++i) between += shown[i] > 5 && shown[i] < 95;
    return between;
  };
  engine.configure(0x1011, {0, 0, 0, floatWord(float(top)), floatWord(0.0f), 100, 320, 1, 0});
  EXPECT_GE(display(), 6);

  engine.configure(0x101B, {0, 1});  // off again
  EXPECT_EQ(plain, longTrace(engine, 1000));
  EXPECT_LE(display(), 3);
}

TEST(DspEngine, DisplayTraceIsScaledByWordSevenOfTheTraceParameters) {
  Face face;
  face.e = world::makeCw(1e-3);
  DspEngine engine(4);
  engine.configure(0x1010, {0, 1000, 0, 0, 0, 0, 0, 0});
  engine.acquire(1e-3, &face);
  auto shown = [&](UINT32 word7, UINT32 word8, float top) {
    engine.configure(0x1011, {0, 1000, 0, floatWord(top), floatWord(0.0f), 100, 320, word7, word8});
    UINT32 type = 0;
    std::vector<UINT32> points;
    EXPECT_TRUE(engine.request(0x1036, {0, 320, 100}, type, points));
    EXPECT_EQ(321u, points.size());
    return points;
  };
  // The CW level as the DSP reads it, unscaled; a window from no power to twice that level.
  const float level = wordValue(shown(0, 0, 1.0f).at(1));
  ASSERT_GT(level, 0.0f);
  struct Case {
    UINT32 word7, word8;
    bool scaled;
  };
  // Word 8 is no flag: a record with only word 8 set is not scaled.
  const Case cases[] = {{1, 0, true}, {0, 0, false}, {0, 1, false}, {1, 1, true}};
  for (const Case& c : cases) {
    const std::vector<UINT32> points = shown(c.word7, c.word8, 2 * level);
    for (size_t i = 1; i < points.size(); ++i) {
      if (c.scaled)
        ASSERT_EQ(50, INT32(points[i])) << c.word7 << c.word8 << " point " << i;
      else
        ASSERT_NEAR(level, wordValue(points[i]), 1e-6 * level) << c.word7 << c.word8 << " point " << i;
    }
  }
}

TEST(DspEngine, PulseTriggerCountsTheWholePulseThoughItOutlastsTheCapture) {
  Face face;
  face.e = world::makePulse(1e-2, 1e-3, 1.35e-6);  // 135 samples of 10 ns above half the peak
  DspEngine engine(2);
  engine.configure(0x1010, {12, 40, 0, 0, 0, 0, 0, 0});  // a capture of 40 samples only
  const double rise = face.e->nextRise(2.0, 0.5e-2);
  engine.acquire(rise, &face);
  EXPECT_EQ(0u, engine.pulseWidthCount()) << "the pulse ends after the capture";
  engine.setPulseTrigger(true);
  engine.acquire(rise, &face);
  EXPECT_NEAR(135.0, double(engine.pulseWidthCount()), 1.0);
}

}  // namespace
}  // namespace sim
