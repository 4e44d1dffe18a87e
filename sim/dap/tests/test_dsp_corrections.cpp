// The DSP model's raw statistics with and without the peak path's correction set: the offsets of
// the sensor range in force come off each path, the high-gain path is scaled by the gain word and
// meter auto-range reads the high-gain path while it is in range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sim/dap/dspEngine.h"

namespace sim {
namespace {

constexpr double kQ31PerCode = 131072.0;   // 2^17, the raw means' scale of a code
constexpr double kGain = 31.0;
constexpr double kBase = 1000.0;   // both stages' code at no signal

// Stages of unit and kGain gain on the same input, each kBase codes above the lower rail.
class LinearFrontEnd final : public PeakFrontEnd {
 public:
  double raw(double level, int range) const { return kBase + level * (range == 0 ? kGain : 1.0) * 16384.0; }
  Code code(double level, int range) const override {
    const double r = std::round(raw(level, range));
    Code c;
    c.overRange = r >= kTopCode;
    c.code = c.overRange ? kTopCode : UINT32(r);
    return c;
  }
  double meanCode(double level, int range) const override { return std::min(raw(level, range), double(kTopCode)); }
};

class Face final : public PeakSignal {
 public:
  world::EnvelopePtr e;
  DetectorPtr d = std::make_shared<LinearDetector>(1e-3, 1e-1);
  world::EnvelopePtr envelope() const override { return e; }
  DetectorPtr detector() const override { return d; }
};

float real(UINT32 w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}
UINT32 word(float f) {
  UINT32 w;
  std::memcpy(&w, &f, 4);
  return w;
}

double q31(double code) { return (code - 8192.0) * kQ31PerCode; }

struct Record {
  double mean = 0;
  UINT32 over = 0;
};

class DspCorrections : public ::testing::Test {
 protected:
  DspCorrections() {
    engine.setFrontEnd(&frontEnd);
    engine.configure(0x1010, {0, 10000, 0, 0, 0, 0, 0, 4});
  }
  // A correction set: the gain word and the zero of each path (high, low) per sensor range.
  void load(float gain, double zero0Hi, double zero0Lo, double zero1Hi, double zero1Lo) {
    engine.configure(0x100F, {1, word(gain), UINT32(INT32(zero0Hi)), UINT32(INT32(zero0Lo)), UINT32(INT32(zero1Hi)),
                              UINT32(INT32(zero1Lo))});
  }
  Record record(int r, double watts) {
    face.e = world::makeCw(watts);
    engine.acquire(0.0, &face);
    UINT32 type = 0;
    std::vector<UINT32> reply;
    EXPECT_TRUE(engine.request(0x1034 + UINT32(r), {}, type, reply));
    EXPECT_EQ(reply.size(), 3u);
    Record out;
    if (reply.size() == 3) {
      out.mean = real(reply[0]);
      out.over = reply[2];
    }
    return out;
  }
  DspEngine engine{3};
  LinearFrontEnd frontEnd;
  Face face;
};

// Gain word 0 (the zero's and the offset adjustment's set): the paths as they are.
TEST_F(DspCorrections, WithoutACorrectionSetThePathsReadTheirCodes) {
  engine.setSensorRanging(false, 0);
  engine.configure(0x100F, {1, 0, 0xC0000000, 0xC0000000, 0xC0000000, 0xC0000000});
  const double level = 2e-4;   // 2e-7 W in sensor range 0
  EXPECT_NEAR(record(0, 2e-7).mean, q31(frontEnd.raw(level, 0)), 0.5 * kQ31PerCode);
  EXPECT_NEAR(record(1, 2e-7).mean, q31(frontEnd.raw(level, 1)), 0.5 * kQ31PerCode);
}

// With a correction set each path reads level x 2^31 (the low-gain stage's full scale at 2^31)
// once its zero is off; the offsets are those of the sensor range in force; under meter auto-range
// record 0 follows the high-gain path while it is in range, else the low-gain path.
TEST_F(DspCorrections, ACorrectionSetPutsBothPathsOnTheTablesScale) {
  const double zeroHi = q31(kBase), zeroLo = q31(kBase);
  struct Case {
    int sensorRange;
    UINT32 meterRange;
    double watts;
    double level;     // in the sensor range in force
    bool highOver;    // the high-gain stage at its rail
  } cases[] = {
      {0, 1, 2e-7, 2e-4, false}, {0, 0, 2e-7, 2e-4, false}, {0, 0, 1e-4, 0.1, true},
      {1, 0, 5e-4, 5e-3, false}, {1, 0, 5e-2, 0.5, true},   {1, 1, 5e-2, 0.5, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "sensor range " << k.sensorRange << ", meter range " << k.meterRange << ", "
                                    << k.watts << " W");
    engine.setSensorRanging(false, k.sensorRange);
    engine.configure(0x1019, {k.meterRange});
    // The other sensor range's offsets are off by 1000 codes: only the range in force counts.
    if (k.sensorRange == 0)
      load(float(1.0 / kGain), zeroHi, zeroLo, zeroHi + 1000 * kQ31PerCode, zeroLo + 1000 * kQ31PerCode);
    else
      load(float(1.0 / kGain), zeroHi + 1000 * kQ31PerCode, zeroLo + 1000 * kQ31PerCode, zeroHi, zeroLo);
    const double expected = k.level * 2147483648.0;
    const Record high = record(0, k.watts), low = record(1, k.watts);
    EXPECT_NEAR(low.mean, expected, 0.001 * expected + 2 * kQ31PerCode);
    EXPECT_EQ(low.over, 0u);
    if (k.meterRange == 0 || !k.highOver) {
      EXPECT_NEAR(high.mean, expected, 0.001 * expected + 2 * kQ31PerCode);
      EXPECT_EQ(high.over, 0u);
    } else {
      EXPECT_LT(high.mean, 0.5 * expected) << "the high-gain path at its rail";
      EXPECT_EQ(high.over, 1u);
    }
  }
}

// A path past its rail under auto-range reports the over-range the calibration refuses.
TEST_F(DspCorrections, AutoRangeBeyondTheLowGainRailIsOverRange) {
  engine.setSensorRanging(false, 0);
  engine.configure(0x1019, {0});
  load(float(1.0 / kGain), q31(kBase), q31(kBase), q31(kBase), q31(kBase));
  const Record r = record(0, 4e-3);   // level 4
  EXPECT_EQ(r.over, 1u);
  EXPECT_LT(r.mean, 2147483648.0);
}

// A linear voltage-to-power table per sensor range: level l reads l x the range's full scale.
std::vector<UINT32> linearTables(double fs0, double fs1) {
  static constexpr double kTop[5] = {1.0 / 256, 1.0 / 64, 1.0 / 16, 1.0 / 4, 1.0};
  std::vector<UINT32> t;
  for (double fs : {fs0, fs1})
    for (double top : kTop)
      for (int k = 0; k <= 64; ++k) t.push_back(word(float(fs * top * k / 64.0)));
  return t;
}

// Gate results go through the path and the loaded corrections: with the path's own zeros and
// gain the tables read the world's power, in either sensor range and on either stage; zeros off
// the path move the reading; gain word 0 reads the detector level through the tables as before.
TEST_F(DspCorrections, GateReadingsFollowThePathAndTheLoadedCorrections) {
  engine.configure(0x1014, linearTables(1e-3, 1e-1));
  struct Case {
    const char* what;
    int sensorRange;
    double watts;
    float gain;
    double zeroShiftHi;  // codes the loaded high-gain zero is off the path's
    double expected;
  } cases[] = {
      {"high-gain stage", 0, 2e-7, float(1.0 / kGain), 0, 2e-7},
      {"low-gain stage past the high-gain rail", 0, 5e-5, float(1.0 / kGain), 0, 5e-5},
      {"upper sensor range", 1, 5e-3, float(1.0 / kGain), 0, 5e-3},
      // 100 codes of zero error on the high-gain stage: 100 / (31 x 16384) of range 0's full scale.
      {"high-gain zero off the path", 0, 2e-7, float(1.0 / kGain), 100, 2e-7 - 100.0 / (kGain * 16384.0) * 1e-3},
      // Gain word twice the path's: the high-gain reading doubles.
      {"gain word off the path", 0, 2e-7, float(2.0 / kGain), 0, 4e-7},
      {"no correction set", 0, 2e-7, 0.0f, 0, 2e-7},
  };
  engine.configure(0x1019, {0});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    engine.setSensorRanging(false, k.sensorRange);
    const double hi = q31(kBase) + k.zeroShiftHi * kQ31PerCode, lo = q31(kBase);
    // Zeros that would read 3 dB off in the other sensor range: only the range in force counts.
    if (k.sensorRange == 0)
      load(k.gain, hi, lo, hi + 4000 * kQ31PerCode, lo + 4000 * kQ31PerCode);
    else
      load(k.gain, hi + 4000 * kQ31PerCode, lo + 4000 * kQ31PerCode, hi, lo);
    face.e = world::makeCw(k.watts);
    engine.acquire(0.0, &face);
    UINT32 type = 0;
    std::vector<UINT32> reply;
    ASSERT_TRUE(engine.request(0x1030, {}, type, reply));
    ASSERT_EQ(reply.size(), 8u);
    for (int slot : {0, 2, 4}) EXPECT_NEAR(real(reply[size_t(slot)]), k.expected, 2e-3 * k.expected) << "slot " << slot;
  }
  // Without the analog path the correction set changes nothing.
  engine.setFrontEnd(nullptr);
  engine.setSensorRanging(false, 0);
  load(float(2.0 / kGain), q31(kBase) + 500 * kQ31PerCode, q31(kBase), q31(kBase), q31(kBase));
  face.e = world::makeCw(2e-7);
  engine.acquire(0.0, &face);
  UINT32 type = 0;
  std::vector<UINT32> reply;
  ASSERT_TRUE(engine.request(0x1030, {}, type, reply));
  ASSERT_EQ(reply.size(), 8u);
  EXPECT_NEAR(real(reply[4]), 2e-7, 2e-3 * 2e-7);
}

// Automatic sensor ranging switches at the board's threshold when one is set: a sample whose
// sensitive-range low-gain code lies above it reads the other range's table, though it is inside
// the sensitive range's full scale; without a threshold it switches at that full scale.
TEST_F(DspCorrections, AutomaticRangingSwitchesAtTheBoardsThreshold) {
  // Range 1's table reads twice its detector's power, so a reading tells the range it took.
  engine.configure(0x1014, linearTables(1e-3, 2e-1));
  engine.setSensorRanging(true, 0);
  const int threshold = int(std::lround(frontEnd.raw(0.1, 1))) - 8192;   // at range-0 level 0.1
  struct Case {
    bool thresholdSet;
    double level;   // in sensor range 0
    double readsAs; // the reading over the power
  } cases[] = {{false, 0.05, 1.0}, {false, 0.2, 1.0}, {false, 2.0, 2.0},
               {true, 0.05, 1.0},  {true, 0.2, 2.0},  {true, 2.0, 2.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "threshold " << (k.thresholdSet ? "set" : "not set") << ", level " << k.level);
    engine.setSwitchUpThreshold(k.thresholdSet, threshold);
    const double watts = k.level * 1e-3;
    face.e = world::makeCw(watts);
    engine.acquire(0.0, &face);
    UINT32 type = 0;
    std::vector<UINT32> reply;
    ASSERT_TRUE(engine.request(0x1030, {}, type, reply));
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_NEAR(real(reply[4]), k.readsAs * watts, 2e-3 * k.readsAs * watts);
  }
}

}  // namespace
}  // namespace sim
