// The Quiggle engine against the simulated Quiggle sensor, whose responsivity is itself a tensor
// B-spline: its Tensor Spline 3D and DC Data blocks go through the real parsers, and the grid must
// give the model's own evaluation (Cox-de Boor in level, straight lines in temperature and
// frequency).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "generated/params/istate_params.h"
#include "sim/sensors/quiggleSensor.h"
#include "sim/sensors/sensorModel.h"
#include "src/meas/tests/dsp_face_reading.h"
#include "src/meas/eeprom.h"
#include "src/meas/eeprom_parsers.h"
#include "src/meas/istate_access.h"
#include "src/meas/quiggle_engine.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/objects_env.h"
#include "src/meas/tests/sensor_record_fixture.h"

namespace {

class QuiggleEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    objectsEnvironment();
    const sensor_detect_t d{SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, 0, 5};
    s = sensorInstantiate(channelB, &d, POS_FRONT);
    s->eeprom.tableFormat = 5;
    s->engine->initialise(CHANNEL_B);
    ASSERT_EQ(parseBlock(s, EEPROMP_3DSPLINE_F1, EEPROM_TYPE_SPLINE_3D, 1, model.splineBlock()), 0);
    ASSERT_EQ(parseBlock(s, EEPROMP_DC_DATA_F1, EEPROM_TYPE_DC_DATA, 1, model.dcDataBlock()), 0);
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
  sim::QuiggleSensor model;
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

// The bench's peak face of a Quiggle sensor against the tables generated at the meter's path gain:
// the simulated DSP reads the power back over the sensor's rated range at frequencies and
// temperatures (the grid's first point above zero lies near -31 dBm, and the rated top, +20 dBm,
// below full scale), on the path the above-500-MHz bit selects. The face carries no zero offset
// here: on the meter the zero takes it off.
TEST_F(QuiggleEngineTest, ThePeakFaceReadsBackThroughTheGeneratedTables) {
  sim::QuiggleSensor unbiased = model;
  for (double& c : unbiased.dc[0]) c = 0.0;
  const sim::QuiggleModel bench(unbiased, "SIMQ000001");
  for (double f : {50e6, 2e9, 6e9})
    for (double degC : {0.0, 25.0, 60.0}) {
      const float volts = static_cast<float>(model.thermistorVolts(degC));
      ASSERT_TRUE(s->engine->V2PSplineEvaluate(f, volts, static_cast<float>(sim::QuiggleModel::kPathGain),
                                               q->gridValues, &q->cancel, false));
      s->engine->generateV2PwithOffset(s);
      const uint8_t latch = f >= 500e6 ? 0xA9 : 0x89;
      for (double dbm = sim::QuiggleSensor::kRatedLowDbm; dbm <= sim::QuiggleSensor::kRatedHighDbm; dbm += 2.5) {
        const double got = dspface::averageDbm(&q->table1[0][0], bench, 1e-3 * std::pow(10.0, dbm / 10.0), f, degC, latch);
        ASSERT_NEAR(got, dbm, 0.05) << f << " Hz " << degC << " degC";
      }
      // On the other path the detector sees the carrier kOffPathLossDb down.
      const double off = dspface::averageDbm(&q->table1[0][0], bench, 1e-3, f, degC, latch ^ 0x20);
      EXPECT_NEAR(off, -sim::QuiggleModel::kOffPathLossDb, 0.05) << f;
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

TEST_F(QuiggleEngineTest, DcDataCorrectionsFromTheBlocksRows) {
  writeState<float>(IST_quigglePathGain, 1, nox_F32, 2400.0f);
  const float t = 1.5f;
  auto polynomial = [&](int row) {
    float c[4];
    for (int j = 0; j < 4; ++j) c[j] = static_cast<float>(model.dc[row][j]);
    return ((t * c[3] + c[2]) * t + c[1]) * t + c[0];
  };
  auto q31 = [](float v) { return static_cast<int32_t>(static_cast<double>(std::ldexp(v * 2400.0f, -14)) * 2147483648.0); };
  EXPECT_EQ(generateQuiggleZeroTCcorrection(s, q, t), q31(polynomial(0)));
  EXPECT_EQ(q->zeroTcCorrection, q31(polynomial(0)));
  EXPECT_EQ(generateQuiggleAutoZeroErrorcorrection(s, q, t), q31(polynomial(5)));
  EXPECT_EQ(q->autoZeroErrorCorrection, q31(polynomial(5)));
  EXPECT_NE(q->zeroTcCorrection, 0);
  EXPECT_LT(q->autoZeroErrorCorrection, 0);
  EXPECT_FLOAT_EQ(convertQuiggleTempToDegrees(q, 0.5f), -40.0f + 100.0f * 0.5f + 2.0f * 0.25f);
  // Beyond +-1 the Q31 value saturates.
  q->dcData[0][0] = 100.0f;
  EXPECT_EQ(generateQuiggleZeroTCcorrection(s, q, 0.0f), 2147483647);
  q->dcData[0][0] = -100.0f;
  EXPECT_EQ(generateQuiggleZeroTCcorrection(s, q, 0.0f), -2147483647);
}

}  // namespace
