// The settable path model of a channel: the peak path's law and its noise as the DSP's raw
// statistics report it, the CW law on the chop pairs, the seeded generators, the calibration
// ADC reading channel A's DAC while it drives the range calibrator, and the attenuator's lag.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/bus.h"
#include "sim/dap/dspEngine.h"
#include "sim/motherboard/motherboardFpga.h"
#include "sim/motherboard/peakPath.h"

namespace {

using Clock = std::chrono::steady_clock;
using sim::MotherboardFpga;

constexpr UINT32 B = sim::kMotherboardFpgaBase;
constexpr double kTwo31 = 2147483648.0;
constexpr double kQ31PerCode = 131072.0;
constexpr double kRest = 562.60546875;  // each stage's code at no input with the default DACs

class PathModel : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fpga.windowsMapped()); }
  static UINT16 rd(UINT32 off) { return busRead16(B + off); }
  static void wr(UINT32 off, UINT16 v) { busWrite16(B + off, v); }
  // The range calibrator on channel A, driven by channel A's calibration DAC at `dac`.
  void rangeCalFromDac(UINT16 dac, bool attenuatorIn) {
    wr(0x84, dac);
    wr(0x98, 0x02);                       // calibration DAC connected (bit 0x08 clear)
    wr(0xBE, 0x0010);                     // the DAC drives the range calibrator
    wr(0x4C, 0x0000);                     // channel A's CW input switch closed
    wr(0xD0, attenuatorIn ? 0x11 : 0x01);  // enabled, not zeroed, source A
  }
  // The next chop pair channel A latches, as fractions of full scale (word 1, word 2).
  std::pair<double, double> nextPair() {
    const unsigned before = fpga.chopPairs(0);
    wr(0x48, 0x0001);
    for (int i = 0; i < 10000 && fpga.chopPairs(0) == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_NE(fpga.chopPairs(0), before) << "a chop pair latched";
    const UINT32 first = busRead32(B + 0x54), second = busRead32(B + 0x58);
    return {INT32(first) / kTwo31, INT32(second) / kTwo31};
  }
  MotherboardFpga fpga;
};

float real(UINT32 w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}
UINT32 bitsOf(float f) {
  UINT32 w;
  std::memcpy(&w, &f, 4);
  return w;
}

// ---- the peak law ----

TEST_F(PathModel, PeakLawActsOnTheInputNodeThenTheStages) {
  struct Case {
    const char* what;
    MotherboardFpga::PeakPathModel m;
    UINT16 cal, control;
    double low, high;  // unclamped codes at level 0.01, above the stages' rest
  } cases[] = {
      // x = 0.01: low 163.84, high 0.01 x 31.13 x 16384 = 5100.3392
      {"ideal", {}, 0x8000, 0x08, 163.84, 5100.3392},
      {"offset in codes on both stages", {7.0, 1.0, 0.0, 0.0}, 0x8000, 0x08, 170.84, 5107.3392},
      {"gain on the input level", {0.0, 2.0, 0.0, 0.0}, 0x8000, 0x08, 327.68, 10200.6784},
      // x' = 0.01 + 10 x 0.0001 = 0.011
      {"bow on the input level", {0.0, 1.0, 0.0, 10.0}, 0x8000, 0x08, 180.224, 5610.37312},
      // u = 0.02, x' = 0.02 + 10 x 0.0004 = 0.024, then the offset
      {"gain, bow and offset together", {-3.0, 2.0, 0.0, 10.0}, 0x8000, 0x08, 390.216, 12237.81408},
      // the calibration DAC's 64 codes add 64 / 65536 x 0.45 = 0.000439453125 before the gain
      {"the calibration DAC is part of the input", {0.0, 2.0, 0.0, 0.0}, 0x8040, 0x00, 342.08, 10648.9504},
  };
  sim::MotherboardPeakPath path(fpga, 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fpga.setPathModel(0, {k.m, {}});
    wr(0x84, k.cal);
    wr(0x86, 32500);
    wr(0x88, 900);
    wr(0x8A, 2100);
    wr(0x98, k.control);
    EXPECT_NEAR(path.rawCode(0.01, 1) - kRest, k.low, 1e-6);
    EXPECT_NEAR(path.rawCode(0.01, 0) - kRest, k.high, 1e-5);
  }
  // Channel B's path keeps its own (ideal) model.
  sim::MotherboardPeakPath b(fpga, 1);
  wr(0x8E, 0x8000);
  wr(0x90, 32500);
  wr(0x92, 900);
  wr(0x94, 2100);
  wr(0x9A, 0x08);
  EXPECT_NEAR(b.rawCode(0.01, 1) - kRest, 163.84, 1e-6);
  // The noise the DSP adds, none while the path is broken (it then reads mid-scale exactly).
  fpga.setPathModel(0, {{0.0, 1.0, 5.0, 0.0}, {}});
  EXPECT_EQ(path.noiseCodes(), 5.0);
  EXPECT_EQ(b.noiseCodes(), 0.0);
  fpga.setPeakPathBroken(0, true);
  EXPECT_EQ(path.noiseCodes(), 0.0);
  EXPECT_EQ(path.rawCode(0.01, 1), 8192.0);
}

// ---- the peak noise in the raw statistics ----

struct Face : sim::PeakSignal {
  sim::world::EnvelopePtr envelope() const override { return sim::world::makeCw(0.0); }
  sim::DetectorPtr detector() const override { return std::make_shared<sim::LinearDetector>(1.0, 1.0); }
};

struct RawRun {
  std::vector<double> means[2], sds[2];
};

// `runs` acquisitions of `size` samples at no signal, the input offset DAC lifting both stages
// above their rest (x = 655 / 65536: low code 726.4, high 5660.1).
RawRun acquireRaw(MotherboardFpga& fpga, int runs, UINT32 size, float gainWord = 0.0f) {
  busWrite16(B + 0x86, 32500 + 655);
  busWrite16(B + 0x88, 900);
  busWrite16(B + 0x8A, 2100);
  busWrite16(B + 0x98, 0x08);
  sim::MotherboardPeakPath path(fpga, 0);
  sim::DspEngine engine(3);
  engine.setFrontEnd(&path);
  engine.configure(0x1010, {0, size, 0, 0, 0, 0, 0, 4});
  if (gainWord != 0.0f) engine.configure(0x100F, {1, bitsOf(gainWord), 0, 0, 0, 0});
  Face face;
  RawRun out;
  for (int i = 0; i < runs; ++i) {
    engine.acquire(1e-3 * i, &face);
    for (int r = 0; r < 2; ++r) {
      UINT32 type = 0;
      std::vector<UINT32> reply;
      EXPECT_TRUE(engine.request(0x1034 + UINT32(r), {}, type, reply));
      out.means[r].push_back(real(reply.at(0)));
      out.sds[r].push_back(std::sqrt(double(real(reply.at(1)))));
    }
  }
  return out;
}

double stanDev(const std::vector<double>& x) {
  double s = 0, ss = 0;
  for (double v : x) {
    s += v;
    ss += v * v;
  }
  const double n = double(x.size());
  return std::sqrt((ss - s * s / n) / (n - 1));
}

double rss(const std::vector<double>& x) {
  double ss = 0;
  for (double v : x) ss += v * v;
  return std::sqrt(ss / double(x.size()));
}

TEST_F(PathModel, PeakNoiseShowsInTheMeansSpreadAndTheStandardDeviations) {
  struct Case {
    double noise;
    UINT32 size;
    float gainWord;  // 0: raw codes; else a correction set whose high-gain stage scales by it
  } cases[] = {{0.0, 10000, 0.0f}, {40.0, 10000, 0.0f}, {40.0, 2500, 0.0f}, {25.0, 10000, 2.0f}};
  constexpr int kRuns = 400;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "noise " << k.noise << " size " << k.size << " gain " << k.gainWord);
    fpga.setPathModel(0, {{0.0, 1.0, k.noise, 0.0}, {}});
    const RawRun run = acquireRaw(fpga, kRuns, k.size, k.gainWord);
    const double perSample = std::sqrt(sim::DspEngine::kAdcNoiseCodes * sim::DspEngine::kAdcNoiseCodes + k.noise * k.noise);
    for (int r = 0; r < 2; ++r) {
      const double scale = kQ31PerCode * (r == 0 && k.gainWord != 0.0f ? double(k.gainWord) : 1.0);
      EXPECT_NEAR(rss(run.sds[r]), perSample * scale, 1e-3 * perSample * scale) << "record " << r;
      // 400 means: their standard deviation is known to about 3.5 %.
      const double spread = perSample / std::sqrt(double(k.size)) * scale;
      EXPECT_NEAR(stanDev(run.means[r]), spread, 0.15 * spread) << "record " << r;
    }
  }
}

TEST_F(PathModel, TheSameSeedReplaysThePeakNoiseAndAnotherDoesNot) {
  fpga.setPathModel(0, {{0.0, 1.0, 30.0, 0.0}, {}});
  auto means = [&](uint64_t seed) {
    fpga.setPathSeed(seed);
    return acquireRaw(fpga, 5, 10000).means[1];
  };
  const std::vector<double> a = means(7), b = means(7), c = means(8);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a[0], a[1]) << "each acquisition draws afresh";
}

// ---- the calibration ADC and the CW law ----

TEST_F(PathModel, ChannelAsCalAdcReadsItsDacWhileTheDacDrivesTheRangeCalibrator) {
  fpga.setAdcConversionTime(std::chrono::milliseconds(1));
  fpga.settableSignal(0).setCalAdcFraction(0.5);
  fpga.settableSignal(1).setCalAdcFraction(0.5);
  wr(0x84, 0xA000);  // 0.125 of full scale, 0.025 through the divider: high word 0x20CC
  wr(0x8E, 0xA000);
  struct Case {
    const char* what;
    int ch;
    UINT16 latch, drive;  // the channel's meter latch, 0x00BE
    UINT16 high;
  } cases[] = {
      {"connected, driving the range calibrator", 0, 0x02, 0x0010, 0x20CC},
      {"connected, the other drive selection", 0, 0x02, 0x0030, 0x3000},
      {"disconnected", 0, 0x0A, 0x0010, 0x3000},
      {"channel B's converter reads its signal", 1, 0x02, 0x0010, 0x3000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    wr(0xBE, k.drive);
    wr(k.ch == 0 ? 0x98 : 0x9A, k.latch);
    wr(k.ch == 0 ? 0x68 : 0x78, 0x0001);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(rd(k.ch == 0 ? 0x64 : 0x74), k.high);
  }
}

TEST_F(PathModel, CwLawActsOnTheRangeCalibratorsLevel) {
  fpga.setRangeCalRatio(0, 1.02);
  struct Case {
    const char* what;
    MotherboardFpga::CwPathModel m;
    bool attenuatorIn;
    double level;  // DAC 33400: 0.004 in, 0.04 out
  } cases[] = {
      {"ideal", {}, true, 0.004},
      {"offset", {0.001, 1.0, 0.0, 0.0, 0.0}, true, 0.005},
      {"gain", {0.0, 1.5, 0.0, 0.0, 0.0}, true, 0.006},
      {"bow", {0.0, 1.0, 0.0, 10.0, 0.0}, true, 0.00416},
      {"gain, bow and offset", {-0.001, 2.0, 0.0, 10.0, 0.0}, true, 0.00764},
      {"bow with the attenuator out", {0.0, 1.0, 0.0, 10.0, 0.0}, false, 0.056},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fpga.setPathModel(0, {{}, k.m});
    rangeCalFromDac(33400, k.attenuatorIn);
    ASSERT_TRUE(fpga.rangeCalDriving(0));
    nextPair();  // a pair latched before the set-up was complete
    const auto [low, high] = nextPair();
    wr(0x48, 0x0000);
    EXPECT_NEAR(low, k.level, 2e-9);
    EXPECT_NEAR(high, std::min(100.0 * k.level * 1.02, 1.0), 2e-8) << "clipped at full scale";
  }
}

TEST_F(PathModel, CwLawActsOnASensorsPairAndIdealLeavesItUntouched) {
  fpga.settableSignal(0).setChopPair(UINT32(0.25 * kTwo31), UINT32(0.1 * kTwo31));
  fpga.setPathModel(0, {{}, {0.001, 1.0, 0.0, 0.0, 0.0}});
  auto [low, high] = nextPair();
  EXPECT_NEAR(low, 0.251, 2e-9);
  EXPECT_NEAR(high, 0.2, 2e-9) << "the high-gain word moves by 100 times the level's change";
  fpga.setPathModel(0, {});
  nextPair();
  wr(0x48, 0x0000);
  EXPECT_EQ(busRead32(B + 0x54), UINT32(0.25 * kTwo31));
  EXPECT_EQ(busRead32(B + 0x58), UINT32(0.1 * kTwo31));
}

TEST_F(PathModel, CwNoiseScattersEachPairAndTheSeedReplaysIt) {
  fpga.setPathModel(0, {{}, {0.0, 1.0, 0.0002, 0.0, 0.0}});
  rangeCalFromDac(33400, true);
  nextPair();
  std::vector<double> levels;
  for (int i = 0; i < 300; ++i) levels.push_back(nextPair().first);
  wr(0x48, 0x0000);
  double sum = 0;
  for (double v : levels) sum += v;
  EXPECT_NEAR(sum / 300.0, 0.004, 4.0 * 0.0002 / std::sqrt(300.0));
  EXPECT_NEAR(stanDev(levels), 0.0002, 0.15 * 0.0002);
  // The first pair after a reseed: the chopper runs for exactly one pair (a loaded machine may
  // latch two, and that attempt is taken again).
  auto firstAfterSeed = [&](uint64_t seed) {
    for (int attempt = 0; attempt < 50; ++attempt) {
      wr(0x48, 0x0000);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      fpga.setPathSeed(seed);
      const unsigned before = fpga.chopPairs(0);
      wr(0x48, 0x0001);  // 218 pairs a second
      for (int i = 0; i < 50000 && fpga.chopPairs(0) == before; ++i) std::this_thread::sleep_for(std::chrono::microseconds(200));
      wr(0x48, 0x0000);
      if (fpga.chopPairs(0) == before + 1) return busRead32(B + 0x54);
    }
    ADD_FAILURE() << "the chopper never stopped after one pair";
    return 0u;
  };
  const UINT32 a = firstAfterSeed(11), b = firstAfterSeed(11), c = firstAfterSeed(12);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

// ---- the attenuator's settling lag ----

TEST_F(PathModel, AttenuatorStepSettlesAsAFirstOrderLag) {
  constexpr double kTau = 0.05;
  rangeCalFromDac(33400, true);
  fpga.setPathModel(0, {{}, {0.0, 1.0, 0.0, 0.0, kTau}});
  EXPECT_DOUBLE_EQ(fpga.rangeCalAttenuation(0, Clock::now()), 1.0) << "no step yet: the factor in force";
  const Clock::time_point before = Clock::now();
  wr(0xD0, 0x01);  // attenuator out: toward 10
  const Clock::time_point after = Clock::now();
  auto lag = [&](double start, double target, double dt) { return target + (start - target) * std::exp(-dt / kTau); };
  auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  // At a few instants after the step; the step itself lies between `before` and `after`.
  for (double dt : {0.0, kTau, 3.0 * kTau, 10.0 * kTau}) {
    SCOPED_TRACE(dt);
    const Clock::time_point t = after + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dt));
    const double a = fpga.rangeCalAttenuation(0, t);
    EXPECT_GE(a, lag(1.0, 10.0, dt) - 1e-9);
    EXPECT_LE(a, lag(1.0, 10.0, dt + seconds(after - before)) + 1e-9);
  }
  // Back in after about one tau: the lag starts from where the factor stood then.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const Clock::time_point t1 = Clock::now();
  const double reached = fpga.rangeCalAttenuation(0, t1);
  wr(0xD0, 0x11);
  const Clock::time_point t2 = Clock::now();
  const double atStep = fpga.rangeCalAttenuation(0, t2);
  EXPECT_GT(reached, 1.5);
  EXPECT_LT(reached, 10.0);
  // It started from a factor between `reached` and where the rise stood at t2.
  EXPECT_LE(atStep, lag(1.0, 10.0, seconds(t2 - before)) + 1e-9);
  EXPECT_GE(atStep, lag(reached, 1.0, seconds(t2 - t1)) - 1e-9);
  EXPECT_NEAR(fpga.rangeCalAttenuation(0, t2 + std::chrono::seconds(1)), 1.0, 1e-6);
  // Channel B's tau (0) makes its factor step at once.
  EXPECT_DOUBLE_EQ(fpga.rangeCalAttenuation(1, t2), 1.0);
  wr(0xD0, 0x01);
  EXPECT_DOUBLE_EQ(fpga.rangeCalAttenuation(1, Clock::now()), 10.0);
}

// The pairs latched while the level settles follow the lag on the chopper's own clock, one
// period of it per pair, however late the host runs the chopper or reads the pairs: between two
// pairs n latches apart the excess over the new level shrinks by exactly exp(-n T / tau). The
// step lies between the last pair latched before the write and the next one.
TEST_F(PathModel, PairsAfterTheStepFollowTheLagOnTheChopperClock) {
  constexpr double kTau = 0.02;
  constexpr double kPeriod = 1e-6 * (1000000 / 436);
  rangeCalFromDac(33400, true);  // 0.004 of full scale times the factor
  fpga.setPathModel(0, {{}, {0.0, 1.0, 0.0, 0.0, kTau}});
  struct Pair {
    unsigned count;  // the pair's number since start
    double excess;   // of the factor over its new value, 10
  };
  // The latest pair and its number (a pair latched while reading is read again).
  auto latest = [&](unsigned after) {
    for (int i = 0; i < 50000; ++i) {
      const unsigned count = fpga.chopPairs(0);
      if (count > after) {
        const double level = INT32(busRead32(B + 0x54)) * 2.0 / kTwo31;  // halved at the W-series rate
        busRead32(B + 0x58);
        if (fpga.chopPairs(0) == count) return Pair{count, 10.0 - level / 0.004};
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ADD_FAILURE() << "no chop pair after " << after;
    return Pair{after, 0.0};
  };
  wr(0x48, 0x0005);  // 436 pairs a second
  const Pair running = latest(0);
  EXPECT_NEAR(running.excess, 9.0, 1e-5) << "attenuator in, settled";
  const unsigned before = fpga.chopPairs(0);
  wr(0xD0, 0x01);  // out: toward 10
  const unsigned after = fpga.chopPairs(0);
  // Read at uneven spacings, some pairs apart (the pairs in between are replaced unread).
  std::vector<Pair> pairs;
  unsigned last = after;
  for (unsigned skip : {1u, 3u, 1u, 2u, 5u, 1u, 4u, 2u}) {
    for (int i = 0; i < 50000 && fpga.chopPairs(0) < last + skip; ++i) std::this_thread::sleep_for(std::chrono::microseconds(200));
    pairs.push_back(latest(last + skip - 1));
    last = pairs.back().count;
  }
  wr(0x48, 0x0000);
  auto decay = [&](double pairsApart) { return std::exp(-pairsApart * kPeriod / kTau); };
  const Pair& first = pairs.front();
  EXPECT_GE(first.excess, 9.0 * decay(first.count - before) * (1 - 1e-5));
  EXPECT_LE(first.excess, 9.0 * decay(first.count - after - 1.0) * (1 + 1e-5));
  for (size_t k = 1; k < pairs.size(); ++k) {
    SCOPED_TRACE(k);
    const double apart = pairs[k].count - first.count;
    EXPECT_NEAR(pairs[k].excess / first.excess, decay(apart), 2e-5 * decay(apart)) << apart << " pairs apart";
  }
  EXPECT_GE(pairs.back().count - first.count, 18u) << "the reads spread over many periods";
}

// A host that serves the chop interrupt loses no pair however late it reads: the next pair waits
// for its read, and on the chopper clock it still comes one period after the last. With the
// interrupt not enabled the chopper runs on and a late reader finds pairs replaced.
TEST_F(PathModel, ALateHostServingTheChopInterruptLosesNoPair) {
  constexpr double kTau = 0.02;
  constexpr double kPeriod = 1e-6 * (1000000 / 436);
  rangeCalFromDac(33400, true);
  fpga.setPathModel(0, {{}, {0.0, 1.0, 0.0, 0.0, kTau}});
  auto excess = [] { return 10.0 - INT32(busRead32(B + 0x54)) * 2.0 / kTwo31 / 0.004; };
  auto waitPair = [&](unsigned after) {
    for (int i = 0; i < 50000 && fpga.chopPairs(0) <= after; ++i) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return fpga.chopPairs(0);
  };
  busWrite16(0x40800006, 0x0004);  // the host block passes the motherboard's interrupt
  wr(0xCC, 0x0002);                // channel A's chop data
  wr(0x48, 0x0005);
  unsigned count = waitPair(0);
  excess();
  busRead32(B + 0x58);
  wr(0xD0, 0x01);  // out: toward 10
  count = waitPair(count);
  const unsigned overruns = fpga.chopOverruns(0);
  double previous = excess();
  busRead32(B + 0x58);
  for (int delayUs : {7000, 0, 12000, 3000, 9000}) {
    SCOPED_TRACE(delayUs);
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    EXPECT_EQ(count + 1, waitPair(count)) << "one pair, held for the read";
    std::this_thread::sleep_for(std::chrono::microseconds(3000));
    EXPECT_EQ(count + 1, fpga.chopPairs(0)) << "no further pair before the read";
    ++count;
    const double e = excess();
    busRead32(B + 0x58);
    EXPECT_NEAR(e / previous, std::exp(-kPeriod / kTau), 2e-5) << "one period on the chopper clock";
    previous = e;
  }
  EXPECT_EQ(overruns, fpga.chopOverruns(0));
  // Not enabled: the pairs go on without the reader.
  wr(0xCC, 0x0000);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));   // 13 periods on an idle host
  waitPair(count + 5);
  EXPECT_GT(fpga.chopPairs(0), count + 5);
  EXPECT_GT(fpga.chopOverruns(0), overruns);
  wr(0x48, 0x0000);
}

}  // namespace
