// The Pellin voltage-to-power pipeline against the simulated Pellin sensor: its blocks go through
// the real parsers, the chain runs from the calibration stage, and every entry of the segmented
// tables must give the model's power at that entry's reading.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "generated/params/istate_params.h"
#include "sim/sensors/pellinSensor.h"
#include "sim/sensors/sensorModel.h"
#include "src/meas/tests/dsp_face_reading.h"
#include "src/meas/cftable_eeprom.h"
#include "src/meas/eeprom.h"
#include "src/meas/eeprom_parsers.h"
#include "src/meas/istate_access.h"
#include "src/meas/pellin_v2p_corrections.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/objects_env.h"
#include "src/meas/tests/sensor_record_fixture.h"

namespace {

uint16_t codeAt(double degC) { return static_cast<uint16_t>(9000 + 250 * (degC - 25.0)); }

class PellinV2PTest : public ::testing::Test {
 protected:
  void SetUp() override {
    objectsEnvironment();
    c = channelB;
    // The channel's sensor change is over: the offset stage may take its semaphore.
    semTake(c->sensorChangeDoneSem, NO_WAIT);
    semGive(c->sensorChangeDoneSem);
    const sensor_detect_t d{SENSOR_KIND_EEPROM, SENSOR_PELLIN, 0, 4};
    s = sensorInstantiate(c, &d, POS_FRONT);
    s->eeprom.tableFormat = 4;
    s->zeroLower = model.zero[0];
    s->zeroUpper = model.zero[1];
  }
  void TearDown() override {
    writeBool(IST_sense_corr_gain2_state, 1, false);
    writeState<double>(IST_sense_corr_gain2_mag, 1, nox_F64, 1.0);
    writeBool(IST_sense_corr_cset2_state, 1, false);
    writeState<double>(IST_sense_corr_gain4_mag, 1, nox_F64, 1.0);
    writeBool(IST_diag_ZTC_correction, 0, true);
  }

  // Parses the model's four blocks of a path into its table.
  Format4_V2P_table& load(int path) {
    Format4_V2P_table& t = s->tables.pellin[path];
    t.path = static_cast<uint32_t>(path);
    EXPECT_EQ(parseBlock(s, path == 0 ? EEPROMP_LN_F1 : EEPROMP_MODULATIONLN_F1,
                         path == 0 ? EEPROM_TYPE_LINEARITY : EEPROM_TYPE_MOD_LINEARITY, 1, model.linearityBlock(path)),
              0);
    EXPECT_EQ(parseBlock(s, path == 0 ? EEPROMP_TC_F3 : EEPROMP_MODULATIONTC_F3,
                         path == 0 ? EEPROM_TYPE_TEMP_COMP : EEPROM_TYPE_MOD_TEMP_COMP, 3, model.tempCompBlock(path)),
              0);
    EXPECT_EQ(parseBlock(s, path == 0 ? EEPROMP_CF_F3 : EEPROMP_MODULATIONCF_F3,
                         path == 0 ? EEPROM_TYPE_CAL_FACTOR : EEPROM_TYPE_MOD_CAL_FACTOR, 3, model.calFactorBlock(path)),
              0);
    EXPECT_EQ(parseBlock(s, path == 0 ? EEPROMP_CWFDLC_F1 : EEPROMP_MODULATIONFDLC_F1,
                         path == 0 ? EEPROM_TYPE_CW_FDLC : EEPROM_TYPE_MOD_FDLC, 1, model.fdlcBlock(path)),
              0);
    t.calGain[0] = t.calGain[1] = 65536;
    return t;
  }
  // The frequency and temperature the chain corrects for, then the chain from its first stage.
  void run(Format4_V2P_table& t, uint32_t kHz, uint16_t code) {
    t.cf.frequency = kHz;
    UpdateCurrent_CFTABLE_of(s, t.cf);
    t.fdlc.currentFrequency = kHz;
    for (int r = 0; r < 2; ++r) V2P_generateTCTable(s, &t, code, r, 0, t.no_of_array_points[r] - 1);
    V2P_generateZeroTCTable(s, &t, code);
    V2P_cal_correct(s, &t);
  }
  // Every entry whose reading lies within the range's calibrated points against the model.
  void expectModel(const Format4_V2P_table& t, int path, uint32_t kHz, uint16_t code, double gain, const char* what) {
    for (int r = 0; r < 2; ++r) {
      const int top = t.workingPoints[r] - (path == 1 ? 3 : 1);
      const double lo = static_cast<uint32_t>(t.voltagesAfterZero[r][1]);
      const double hi = static_cast<uint32_t>(t.voltagesAfterZero[r][top]);
      int checked = 0;
      for (int seg = 0; seg < V2P_SEGMENTS; ++seg)
        for (int k = 0; k < V2P_POINTS; ++k) {
          const double v = static_cast<double>(k) * (1u << (17 + 2 * seg));
          if (v < lo || v > hi) continue;
          const double expected = model.dbmForReading(path, r, v, kHz, code) + 10.0 * std::log10(gain);
          const double got = 10.0 * std::log10(t.segmented[r][seg][k] * 1000.0);
          ASSERT_NEAR(got, expected, 0.05) << what << " path " << path << " range " << r << " segment " << seg
                                           << " point " << k;
          ++checked;
        }
      EXPECT_GT(checked, 60) << what << " range " << r;
    }
  }

  sim::PellinSensor model;
  Channel* c = nullptr;
  sensor* s = nullptr;
};

TEST_F(PellinV2PTest, EveryEntryGivesTheModelsPowerAcrossPathsTemperaturesAndFrequencies) {
  // At FDLC and cal-factor frequencies, between them, below the first and above the last.
  const uint32_t frequencies[] = {50000, 1000000, 1500000, 3000000, 20000, 8000000};
  const double temperatures[] = {10.0, 25.0, 50.0};
  for (int path = 0; path < 2; ++path) {
    Format4_V2P_table& t = load(path);
    for (uint32_t f : frequencies)
      for (double degC : temperatures) {
        run(t, f, codeAt(degC));
        expectModel(t, path, f, codeAt(degC), 1.0, "plain");
      }
  }
}

// The bench's peak face of a Pellin sensor against the modulation tables the host sends the DSP:
// the simulated DSP reads the power back at temperatures and frequencies, across both sensor
// ranges, with the board switching ranges at the sensor's switch point (range 0's two's-complement
// code there, the threshold the meter writes), so every power lies in its range's calibrated span.
TEST_F(PellinV2PTest, ThePeakFaceReadsBackThroughTheModulationTables) {
  const sim::PellinModel bench(model, "SIMP000001");
  Format4_V2P_table& t = load(1);
  for (uint32_t kHz : {50000u, 1500000u, 3000000u})
    for (double degC : {10.0, 25.0, 50.0}) {
      run(t, kHz, codeAt(degC));
      const double atSwitch = bench.peakDetector(kHz * 1000.0, degC, 0xFC, false)
                                  ->level(1e-3 * std::pow(10.0, (model.modSwitchDbm + model.hysteresisDb) / 10.0), 0);
      const int switchUp = static_cast<int>(std::lround(atSwitch * 16383.0)) - 8192;
      for (double dbm = -40.0; dbm <= 16.0; dbm += 2.0) {
        const double got = dspface::averageDbm(&t.segmented[0][0][0], bench, 1e-3 * std::pow(10.0, dbm / 10.0),
                                               kHz * 1000.0, degC, 0xFC, switchUp);
        ASSERT_NEAR(got, dbm, 0.05) << dbm << " dBm, " << kHz << " kHz " << degC << " degC";
      }
    }
}

TEST_F(PellinV2PTest, TheOffsetStageScalesEveryEntryByTheChannelOffsetOverTheTableGain) {
  struct Case {
    bool gain2;
    double mag;
    bool cset2;
    double gain4;
    double expected;
  } cases[] = {{true, 2.0, false, 1.0, 2.0}, {false, 2.0, true, 4.0, 0.25}, {true, 3.0, true, 1.5, 2.0},
               {false, 5.0, false, 5.0, 1.0}};
  for (int path = 0; path < 2; ++path) {
    Format4_V2P_table& t = load(path);
    run(t, 1500000, codeAt(25.0));
    float plain[2][V2P_SEGMENTS][V2P_POINTS];
    std::memcpy(plain, t.segmented, sizeof plain);
    for (const Case& k : cases) {
      writeBool(IST_sense_corr_gain2_state, 1, k.gain2);
      writeState<double>(IST_sense_corr_gain2_mag, 1, nox_F64, k.mag);
      writeBool(IST_sense_corr_cset2_state, 1, k.cset2);
      writeState<double>(IST_sense_corr_gain4_mag, 1, nox_F64, k.gain4);
      V2P_offset_correct(s, &t, false);
      for (int r = 0; r < 2; ++r)
        for (int seg = 0; seg < V2P_SEGMENTS; ++seg)
          for (int i = 1; i < V2P_POINTS; ++i)
            ASSERT_NEAR(t.segmented[r][seg][i], plain[r][seg][i] * k.expected, 1e-5 * std::fabs(plain[r][seg][i]))
                << k.mag << " " << k.gain4 << " range " << r << " segment " << seg << " point " << i;
      expectModel(t, path, 1500000, codeAt(25.0), k.expected, "offset");
    }
  }
}

TEST_F(PellinV2PTest, FdlcBelowTheFirstAndAboveTheLastFrequencyTakesThatTable) {
  Format4_V2P_table& t = load(0);
  const struct {
    uint32_t kHz;
    int table;
  } cases[] = {{1000, 0}, {50000, 0}, {6000000, 4}, {9000000, 4}};
  for (const auto& k : cases) {
    run(t, k.kHz, codeAt(25.0));
    for (int r = 0; r < 2; ++r)
      for (int p = 0; p < t.no_of_array_points[r]; ++p)
        ASSERT_EQ(t.fdlcUsed[r][p], t.fdlc.tables[k.table].values[r][p]) << k.kHz << " " << r << " " << p;
  }
  // Between two tables the value is the straight line between them.
  run(t, 1500000, codeAt(25.0));
  EXPECT_EQ(t.fdlcUsed[0][10], (t.fdlc.tables[1].values[0][10] + t.fdlc.tables[2].values[0][10]) / 2);
}

TEST_F(PellinV2PTest, OneCalFactorTableServesBothRanges) {
  Format4_V2P_table& t = load(0);
  run(t, 1000000, codeAt(25.0));
  t.cf.numTables = 1;
  t.cf.current[0].cfA = 18022;   // 1.1
  t.cf.current[1].cfA = 8192;
  V2P_CF_correct(s, &t);
  for (int r = 0; r < 2; ++r)
    for (int p = 1; p < t.no_of_array_points[r]; ++p)
      ASSERT_EQ(t.voltagesAfterCf[r][p], static_cast<int32_t>((int64_t{t.voltagesAfterFdlc[r][p]} * 18022) >> 14));
}

TEST_F(PellinV2PTest, TheModulationPathGainsTwoPointsSpacedLikeItsLastInterval) {
  Format4_V2P_table& t = load(1);
  run(t, 1000000, codeAt(25.0));
  for (int r = 0; r < 2; ++r) {
    const int n = t.no_of_array_points[r];
    ASSERT_EQ(t.workingPoints[r], n + 2);
    const int32_t dv = t.voltagesAfterTc[r][n - 1] - t.voltagesAfterTc[r][n - 2];
    const float dp = t.powers[r][n - 1] - t.powers[r][n - 2];
    for (int p = n; p < n + 2; ++p) {
      EXPECT_EQ(t.voltagesAfterTc[r][p] - t.voltagesAfterTc[r][p - 1], dv);
      EXPECT_FLOAT_EQ(t.workingPowers[r][p] - t.workingPowers[r][p - 1], dp);
      EXPECT_EQ(t.voltagesAfterZero[r][p], t.voltagesAfterTc[r][p]);   // no zero on this path
    }
  }
}

TEST_F(PellinV2PTest, AModulationRangeEndingNearFullScaleClipsItsAddedPoints) {
  constexpr int32_t kFull = std::numeric_limits<int32_t>::max();
  // The lower range's grid from -60 dBm up to +3, +2 or +1 dBm: the top reading nears full scale,
  // and the line through the last interval leaves the 32-bit column within one step, within two
  // steps, or not at all. A point beyond full scale is held at it, on the same line.
  const struct {
    int grid;
    int added;
    int clipped;  // the added point held at full scale, -1 none
  } cases[] = {{64, 1, 0}, {63, 2, 1}, {62, 2, -1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.grid);
    model.modPoints[0] = k.grid;
    Format4_V2P_table& t = load(1);
    run(t, 1000000, codeAt(25.0));
    const int n = t.no_of_array_points[0];
    ASSERT_EQ(n, k.grid + 1);
    ASSERT_EQ(t.workingPoints[0], n + k.added);
    const int32_t* v = t.voltagesAfterTc[0];
    const float* w = t.workingPowers[0];
    const double dv = double(v[n - 1]) - v[n - 2];
    const double dp = double(t.powers[0][n - 1]) - t.powers[0][n - 2];
    for (int a = 0; a < k.added; ++a) {
      const int p = n + a;
      if (a == k.clipped) {
        EXPECT_EQ(v[p], kFull);
        EXPECT_NEAR((double(w[p]) - w[p - 1]) / (double(v[p]) - v[p - 1]), dp / dv, 1e-3 * dp / dv);
      } else {
        EXPECT_EQ(double(v[p]) - v[p - 1], dv);
        EXPECT_FLOAT_EQ(w[p] - w[p - 1], static_cast<float>(dp));
      }
    }
    // The spline over the working points stays finite up to full scale and follows the model.
    for (int seg = 0; seg < V2P_SEGMENTS; ++seg)
      for (int e = 0; e < V2P_POINTS; ++e) ASSERT_TRUE(std::isfinite(t.segmented[0][seg][e])) << seg << " " << e;
    float previous = 0.0f;
    for (int e = 0; e < V2P_POINTS; ++e) {
      EXPECT_GE(t.segmented[0][V2P_SEGMENTS - 1][e], previous) << e;
      previous = t.segmented[0][V2P_SEGMENTS - 1][e];
    }
    expectModel(t, 1, 1000000, codeAt(25.0), 1.0, "near full scale");
  }
}

TEST_F(PellinV2PTest, CwOverlapWithFortyLowerPoints) {
  model.points[0] = 39;   // N0 = 40: -60 .. -22 dBm
  model.startDbm[1] = -22.0;
  Format4_V2P_table& t = load(0);
  ASSERT_EQ(t.no_of_array_points[0], 40);
  run(t, 1000000, codeAt(25.0));
  const double g = t.gainRatio;
  // The stage has run; the overlap slots of range 1 come from range-0 points 32 to 38.
  for (int k = 1; k <= 7; ++k) {
    EXPECT_EQ(t.voltagesAfterTc[1][k], static_cast<int32_t>(t.voltagesAfterTc[0][31 + k] / g + 0.5)) << k;
    EXPECT_EQ(t.workingPowers[1][k], t.powers[0][31 + k]) << k;
  }
  EXPECT_EQ(t.workingPoints[1], t.no_of_array_points[1] + 7);
  // Range 0 grows with range 1's points from its second on until a scaled value would reach 2^31.
  const int added = t.workingPoints[0] - 40;
  ASSERT_GT(added, 0);
  EXPECT_LT(static_cast<uint32_t>(t.voltagesAfterTc[0][40 + added - 1]), 1u << 31);
  EXPECT_GE(static_cast<double>(t.voltagesAfterTc[1][9 + added]) * g + 0.5, 2147483648.0);
  EXPECT_EQ(t.workingPowers[0][40], t.workingPowers[1][9]);
  expectModel(t, 0, 1000000, codeAt(25.0), 1.0, "N0 40");
}

TEST_F(PellinV2PTest, ZeroTcFollowsItsSwitch) {
  Format4_V2P_table& t = load(0);
  writeBool(IST_diag_ZTC_correction, 0, true);
  V2P_generateZeroTCTable(s, &t, codeAt(50.0));
  EXPECT_EQ(t.zeroTc[0], model.zeroTc(0, codeAt(50.0)));
  EXPECT_EQ(t.zeroTc[1], model.zeroTc(1, codeAt(50.0)));
  writeBool(IST_diag_ZTC_correction, 0, false);
  V2P_generateZeroTCTable(s, &t, codeAt(50.0));
  EXPECT_EQ(t.zeroTc[0], 0);
  EXPECT_EQ(t.zeroTc[1], 0);
}

TEST_F(PellinV2PTest, TheFirstIntervalOfEverySegmentIsLinear) {
  Format4_V2P_table& t = load(1);   // no zero: voltages after zero start at 0
  run(t, 1000000, codeAt(25.0));
  const float* y = t.workingPowers[0];
  const int32_t* x = t.voltagesAfterZero[0];
  ASSERT_EQ(x[0], 0);
  EXPECT_EQ(t.segmented[0][0][0], y[0]);
  for (int seg = 0; seg < V2P_SEGMENTS; ++seg)
    for (int k = 0; k < V2P_POINTS; ++k) {
      const uint32_t v = static_cast<uint32_t>(k) << (17 + 2 * seg);
      if (v >= static_cast<uint32_t>(x[1])) break;
      EXPECT_FLOAT_EQ(t.segmented[0][seg][k], V2P_linear(v, x[0], x[1], y[0], y[1]));
    }
}

TEST_F(PellinV2PTest, ZeroFdlcValuesAndTcDivisorsLeaveTheirPointUncorrected) {
  Format4_V2P_table& t = load(0);
  for (auto& table : t.fdlc.tables) table.values[0][5] = 0;
  t.fdlc.tables[0].values[1][6] = 0;
  run(t, 50000, codeAt(25.0));
  EXPECT_EQ(t.fdlcUsed[0][5], 16384);
  EXPECT_EQ(t.voltagesAfterFdlc[0][5], t.voltagesAfterCal[0][5]);
  EXPECT_EQ(t.voltagesAfterFdlc[1][6], t.voltagesAfterCal[1][6]);
  t.tcDivisor[0][7] = 0;
  V2P_TC_correct(s, &t, false);
  EXPECT_EQ(t.voltagesAfterTc[0][7], t.voltagesAfterCf[0][7]);
  // Without FDLC tables the path is not FDLC-corrected.
  t.fdlc.tableCount = 0;
  V2P_cal_correct(s, &t);
  for (int p = 1; p < t.no_of_array_points[0]; ++p) ASSERT_EQ(t.voltagesAfterFdlc[0][p], t.voltagesAfterCal[0][p]);
}

TEST_F(PellinV2PTest, SixtyFivePointsPerRangeBuildTheirTables) {
  model.points[0] = 64;
  model.startDbm[0] = -74.0;   // -74 .. -11 dBm
  model.points[1] = 64;
  model.stepDb[1] = 0.5;       // -11 .. +20.5 dBm
  Format4_V2P_table& t = load(0);
  ASSERT_EQ(t.no_of_array_points[0], 65);
  ASSERT_EQ(t.no_of_array_points[1], 65);
  run(t, 1000000, codeAt(25.0));
  EXPECT_LE(t.workingPoints[0], 72);
  EXPECT_EQ(t.workingPoints[1], 72);
  EXPECT_EQ(t.tcDivisor[1][64], static_cast<uint32_t>(std::lround(16384.0 * model.tc(codeAt(25.0), 20.5))));
  expectModel(t, 0, 1000000, codeAt(25.0), 1.0, "65 points");
}

TEST_F(PellinV2PTest, CalCharacteristicUsesTheTablesOwnCalFactorsAtFiftyMegahertz) {
  s->misc.zeroLevel = 0;          // 0 dBm: range 1
  s->misc.cwCalReading = 123456;
  Format4_V2P_table& mod = load(1);
  run(mod, 3000000, codeAt(25.0));
  mod.calGain[0] = 60000;
  mod.calGain[1] = 70000;
  // The channel measures in average mode: the CW table is the one in use, yet the modulation table
  // is characterised with its own cal factors.
  s->tables.pellin[0].cf.numTables = 0;
  V2P_calc_cal_char(s, &mod);
  EXPECT_EQ(mod.cf.frequency, 3000000u);
  EXPECT_EQ(mod.fdlc.currentFrequency, 3000000u);
  EXPECT_EQ(mod.calGain[0], 60000u);
  EXPECT_EQ(mod.calGain[1], 70000u);
  EXPECT_EQ(mod.cf.current[1].cfA, static_cast<uint16_t>(std::lround(16384.0 * model.cf(3000000))));
  const double expected = model.reading(1, 1, 0.0, 50000, codeAt(25.0));
  EXPECT_NEAR(mod.calVoltage[1], expected, expected * 0.002);
  Format4_V2P_table& cw = load(0);
  run(cw, 1000000, codeAt(25.0));
  V2P_calc_cal_char(s, &cw);
  EXPECT_EQ(cw.calVoltage[0], 123456u);
}

}  // namespace
