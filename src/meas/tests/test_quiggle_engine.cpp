// The Quiggle engine against a responsivity that is itself a tensor B-spline: the level dimension
// evaluated independently by the Cox-de Boor basis, temperature and frequency as straight lines
// between their coefficients, and the spline's coefficients the product of the three.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "generated/params/istate_params.h"
#include "src/meas/istate_access.h"
#include "src/meas/quiggle_engine.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/objects_env.h"

namespace {

struct ResponsivityModel {
  std::vector<float> levelKnots{-150, -150, -150, -150, -100, -70, -50, -30, -15, 0, 8, 15, 30, 30, 30, 30};
  std::vector<double> level{900, 950, 1000, 1040, 1100, 1150, 1180, 1200, 1190, 1150, 1100, 1050};   // k0 = 4
  std::vector<float> tempKnots{0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f};   // coefficient j at knot j
  std::vector<double> temp{1.0, 1.02, 1.05, 1.1};
  std::vector<float> freqKnots{50e6f, 50e6f, 1e9f, 3e9f, 6e9f, 6e9f};   // coefficient j at knot j + 1
  std::vector<double> freq{1.0, 0.98, 0.93, 0.85};

  void fill(Spline3D_table& t) const {
    t.N0 = static_cast<int32_t>(level.size());
    t.N1 = static_cast<int32_t>(temp.size());
    t.N2 = static_cast<int32_t>(freq.size());
    t.k0 = 4;
    t.k1 = 2;
    t.k2 = 2;
    for (size_t i = 0; i < levelKnots.size(); ++i) t.levelKnots[i] = levelKnots[i];
    for (size_t i = 0; i < tempKnots.size(); ++i) t.temperatureKnots[i] = tempKnots[i];
    for (size_t i = 0; i < freqKnots.size(); ++i) t.frequencyKnots[i] = freqKnots[i];
    for (size_t a = 0; a < level.size(); ++a)
      for (size_t b = 0; b < temp.size(); ++b)
        for (size_t c = 0; c < freq.size(); ++c) t.c[a][b][c] = static_cast<float>(level[a] * temp[b] * freq[c]);
  }
  // B_{i,k}(x) by the Cox-de Boor recursion (the last knot span closed).
  double basis(int i, int k, double x) const {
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
  static double line(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
    if (x <= xs.front()) return ys.front();
    if (x >= xs.back()) return ys.back();
    size_t j = 1;
    while (xs[j] < x) ++j;
    return ys[j - 1] + (ys[j] - ys[j - 1]) * (x - xs[j - 1]) / (xs[j] - xs[j - 1]);
  }
  double responsivity(double dB, double t, double hz) const {
    double s = 0.0;
    for (size_t i = 0; i < level.size(); ++i) s += level[i] * basis(static_cast<int>(i), 4, dB);
    const std::vector<double> tx{tempKnots[0], tempKnots[1], tempKnots[2], tempKnots[3]};
    const std::vector<double> fx{freqKnots[1], freqKnots[2], freqKnots[3], freqKnots[4]};
    return s * line(tx, temp, t) * line(fx, freq, hz);
  }
};

class QuiggleEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    objectsEnvironment();
    const sensor_detect_t d{SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, 0, 5};
    s = sensorInstantiate(channelB, &d, POS_FRONT);
    s->engine->initialise(CHANNEL_B);
    model.fill(s->tables.quiggle.spline);
    q = &s->tables.quiggle;
  }
  void TearDown() override {
    writeBool(IST_sense_corr_gain2_state, 1, false);
    writeState<double>(IST_sense_corr_gain2_mag, 1, nox_F64, 1.0);
    q->cancel = 0;
  }
  // The reading of grid point i at a path gain, as the engine scales it.
  static double reading(int i, float gain) {
    return static_cast<double>(static_cast<float>(quiggleGridReading(i)) * static_cast<float>(std::ldexp(1.0, -17) / gain));
  }
  ResponsivityModel model;
  sensor* s = nullptr;
  Quiggle_area* q = nullptr;
};

TEST_F(QuiggleEngineTest, TheGridTakesTheModelsPowerAtEveryReading) {
  const double frequencies[] = {50e6, 2e9, 6e9};
  const float temperatures[] = {0.1f, 0.5f, 0.8f};   // below the first knot, between, the top knot
  const float gain = 2400.0f;
  for (double f : frequencies)
    for (float t : temperatures) {
      ASSERT_TRUE(s->engine->V2PSplineEvaluate(f, t, gain, q->gridValues, &q->cancel, false));
      EXPECT_EQ(q->gridValues[0], 0.0);
      for (int i = 1; i < QUIGGLE_GRID_POINTS; ++i) {
        const double r = reading(i, gain);
        const double expected = r / model.responsivity(20.0 * std::log10(r), t, f);
        ASSERT_NEAR(10.0 * std::log10(q->gridValues[i] / expected), 0.0, 0.001) << f << " " << t << " point " << i;
      }
    }
}

TEST_F(QuiggleEngineTest, TemperaturesOutsideTheKnotsAreHeldAtTheEndKnots) {
  double at[QUIGGLE_GRID_POINTS], outside[QUIGGLE_GRID_POINTS];
  for (const auto& [inside, beyond] : {std::pair{0.2f, 0.05f}, std::pair{0.8f, 0.95f}}) {
    ASSERT_TRUE(s->engine->V2PSplineEvaluate(1e9, inside, 2400.0f, at, nullptr, false));
    ASSERT_TRUE(s->engine->V2PSplineEvaluate(1e9, beyond, 2400.0f, outside, nullptr, false));
    for (int i = 0; i < QUIGGLE_GRID_POINTS; ++i) ASSERT_EQ(outside[i], at[i]) << beyond << " " << i;
  }
}

TEST_F(QuiggleEngineTest, TheGridAndTheSegmentedPoints) {
  EXPECT_EQ(quiggleGridReading(64), 1u << 23);
  EXPECT_EQ(quiggleGridReading(112), 1u << 25);
  EXPECT_EQ(quiggleGridReading(256), 0x7FFFFFFFu);
  for (int seg = 0; seg < V2P_SEGMENTS; ++seg)
    for (int k = 1; k < V2P_POINTS; ++k) {
      const uint64_t v = static_cast<uint64_t>(k) << (17 + 2 * seg);
      ASSERT_EQ(quiggleGridReading(quiggleGridIndex(seg, k)), v == (1ull << 31) ? 0x7FFFFFFFu : v) << seg << " " << k;
    }
}

TEST_F(QuiggleEngineTest, TheTablesTakeTheGridValuesWithTheOffset) {
  ASSERT_TRUE(s->engine->V2PSplineEvaluate(2e9, 0.5f, 2400.0f, q->gridValues, nullptr, false));
  for (const auto& [on, mag] : {std::pair{false, 2.0}, std::pair{true, 2.0}, std::pair{true, 0.5}}) {
    writeBool(IST_sense_corr_gain2_state, 1, on);
    writeState<double>(IST_sense_corr_gain2_mag, 1, nox_F64, mag);
    s->engine->generateV2PwithOffset(s);
    const double g = on ? mag : 1.0;
    for (int seg = 0; seg < V2P_SEGMENTS; ++seg) {
      EXPECT_EQ(q->table1[seg][0], 0.0f);
      for (int k = 1; k < V2P_POINTS; ++k) {
        const float expected = static_cast<float>(q->gridValues[quiggleGridIndex(seg, k)] * static_cast<float>(g));
        ASSERT_EQ(q->table1[seg][k], expected) << seg << " " << k;
        ASSERT_EQ(q->table2[seg][k], expected);
      }
    }
    EXPECT_EQ(q->table1[4][64], static_cast<float>(q->gridValues[256] * g));
  }
}

TEST_F(QuiggleEngineTest, AGenerationThatDoesNotRunKeepsTheOldValues) {
  double values[QUIGGLE_GRID_POINTS];
  // Cancelled before it starts.
  for (double& v : values) v = -1.0;
  q->cancel = 1;
  EXPECT_FALSE(s->engine->V2PSplineEvaluate(1e9, 0.5f, 2400.0f, values, &q->cancel, true));
  for (double v : values) ASSERT_EQ(v, -1.0);
  // Not cancellable: the flag is not looked at.
  EXPECT_TRUE(s->engine->V2PSplineEvaluate(1e9, 0.5f, 2400.0f, values, &q->cancel, false));
  EXPECT_GT(values[100], 0.0);
  // Cancellable with the flag clear runs to its end, yielding between its steps.
  q->cancel = 0;
  double again[QUIGGLE_GRID_POINTS];
  EXPECT_TRUE(s->engine->V2PSplineEvaluate(1e9, 0.5f, 2400.0f, again, &q->cancel, true));
  EXPECT_EQ(again[100], values[100]);
  // Level knots whose first coefficient row starts above -140 dB: not run.
  for (int i = 0; i < 4; ++i) q->spline.levelKnots[i] = -120.0f;
  for (double& v : values) v = -1.0;
  EXPECT_FALSE(s->engine->V2PSplineEvaluate(1e9, 0.5f, 2400.0f, values, nullptr, false));
  for (double v : values) ASSERT_EQ(v, -1.0);
}

TEST_F(QuiggleEngineTest, DcDataCorrections) {
  const float row0[4] = {0.5f, 0.1f, -0.02f, 0.001f};
  for (int j = 0; j < 4; ++j) q->dcData[0][j] = q->dcData[5][j] = row0[j];
  const float row6[4] = {-40.0f, 100.0f, 2.0f, 0.0f};
  for (int j = 0; j < 4; ++j) q->dcData[6][j] = row6[j];
  writeState<float>(IST_quigglePathGain, 1, nox_F32, 2400.0f);
  const float t = 1.5f;
  const float v = ((t * row0[3] + row0[2]) * t + row0[1]) * t + row0[0];
  const float scaled = std::ldexp(v * 2400.0f, -14);
  const int32_t expected = static_cast<int32_t>(static_cast<double>(scaled) * 2147483648.0);
  EXPECT_EQ(generateQuiggleZeroTCcorrection(s, q, t), expected);
  EXPECT_EQ(q->zeroTcCorrection, expected);
  EXPECT_EQ(generateQuiggleAutoZeroErrorcorrection(s, q, t), expected);
  EXPECT_EQ(q->autoZeroErrorCorrection, expected);
  // Beyond +-1 the Q31 value saturates.
  q->dcData[0][0] = 100.0f;
  EXPECT_EQ(generateQuiggleZeroTCcorrection(s, q, 0.0f), 2147483647);
  q->dcData[0][0] = -100.0f;
  EXPECT_EQ(generateQuiggleZeroTCcorrection(s, q, 0.0f), -2147483647);
  EXPECT_FLOAT_EQ(convertQuiggleTempToDegrees(q, 0.5f), -40.0f + 50.0f + 0.5f);
}

}  // namespace
