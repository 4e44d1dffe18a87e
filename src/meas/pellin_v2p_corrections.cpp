#include "src/meas/pellin_v2p_corrections.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/istate/isvector.h"
#include "generated/params/istate_params.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/cftable_eeprom.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/eeprom_parsers.h"
#include "src/meas/istate_access.h"
#include "src/meas/maths.h"
#include "src/meas/mp.h"
#include "src/meas/temperature_task.h"
#include "src/meas/sensor.h"
#include "src/meas/v2p_xlate.h"

namespace {

constexpr char kSource[] = "src/meas/pellin_v2p_corrections";
constexpr int kWork = PELLIN_V2P_MAX_PTS_IN_ARRAY + PELLIN_V2P_NUM_OVERLAP_POINTS_CW;

int points(const Format4_V2P_table* t, int r) {
  const int n = t->no_of_array_points[r];
  return n > PELLIN_V2P_MAX_PTS_IN_ARRAY ? PELLIN_V2P_MAX_PTS_IN_ARRAY : n;
}

int workingPoints(const Format4_V2P_table* t, int r) {
  const int n = t->workingPoints[r];
  return n > kWork ? kWork : n;
}

void waitForTick(sensor* s, bool yield) {
  if (yield) wait_for_timer_or_death(s);
}

// The Horner scheme of the temperature polynomials: c4 first, each step ((a x t) >> 15) + c.
int64_t tcPolynomial(const int32_t* c, uint16_t t) {
  int64_t a = c[4];
  for (int k = 3; k >= 0; --k) a = ((a * t) >> 15) + c[k];
  return a;
}

// The channel's offset gain, or 0 when neither the channel offset nor the CSET2 table applies.
bool offsetGain(const sensor* s, float* gain) {
  const int32_t ch = s->channel != nullptr ? s->channel->channel : 0;
  const bool gain2 = readBool(IST_sense_corr_gain2_state, ch);
  const bool cset2 = readBool(IST_sense_corr_cset2_state, ch);
  if (!gain2 && !cset2) return false;
  const double g1 = gain2 ? readState<double>(IST_sense_corr_gain2_mag, ch, nox_F64, 1.0) : 1.0;
  const double g2 = cset2 ? readState<double>(IST_sense_corr_gain4_mag, ch, nox_F64, 1.0) : 1.0;
  *gain = static_cast<float>((1.0 / g2) * g1);
  return true;
}

// The two points that continue range r's last interval (of its n points) in a straight line;
// returns how many were added. A reading the column cannot hold is clipped to its limit with its
// power on the same line, and a point that would not lie beyond its predecessor (the limit
// already reached) is left out: the spline needs distinct abscissae.
int extendLastInterval(Format4_V2P_table* t, int r, int n) {
  int32_t* v = t->voltagesAfterTc[r];
  float* w = t->workingPowers[r];
  const int64_t dv = int64_t{v[n - 1]} - v[n - 2];
  const float dp = t->powers[r][n - 1] - t->powers[r][n - 2];
  constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  int added = 0;
  for (int p = n; p < n + 2; ++p) {
    const int64_t want = v[p - 1] + dv;
    const int64_t held = std::clamp(want, lo, hi);
    if (held == want) {
      v[p] = static_cast<int32_t>(held);
      w[p] = w[p - 1] + dp;
      ++added;
      continue;
    }
    if (static_cast<float>(held) == static_cast<float>(v[p - 1])) break;
    v[p] = static_cast<int32_t>(held);
    w[p] = w[p - 1] + static_cast<float>(static_cast<double>(dp) * static_cast<double>(held - v[p - 1]) / static_cast<double>(dv));
    ++added;
    break;
  }
  return added;
}

}  // namespace

// ---------------------------------------------------------------- the image from the Linearity block

void setFormat4EepromRamImage_From_EepromBLin1(EEPROMB_LN_F1* record, sensor* s, Format4_V2P_table* t) {
  t->rangeCount = record->rangeCount;
  t->gainRatio = calculateGainRatio(record);
  s->rangeGainRatio64 = static_cast<int32_t>(t->gainRatio * 64.0);
  if (s->eepromFormat != 4 && s->setPowerLimit != nullptr)
    s->setPowerLimit(s, &t->switchLimit, static_cast<float>(record->range[1].startPower / 256.0f), 0.5f);
  for (int r = 0; r < 2; ++r) {
    const int n = r < record->rangeCount ? record->range[r].points + 1 : 0;
    t->no_of_array_points[r] = static_cast<uint8_t>(n > PELLIN_V2P_MAX_PTS_IN_ARRAY ? PELLIN_V2P_MAX_PTS_IN_ARRAY : n);
    t->voltages[r][0] = 0;
    t->powers[r][0] = 0.0f;
    for (int p = 1; p < t->no_of_array_points[r]; ++p) {
      t->voltages[r][p] = EEPROMB_LN_F1_GetPt(record, r, p - 1);
      double d = static_cast<double>(static_cast<float>(record->range[r].startPower / 256.0f)) +
                 record->range[r].powerStep * static_cast<double>(p - 1) / 4096.0;
      d = static_cast<double>(static_cast<float>(d));
      d = static_cast<double>(static_cast<float>(d / 10.0));
      t->powers[r][p] = static_cast<float>(std::pow(10.0, d) / 1000.0);
    }
  }
}

// ---------------------------------------------------------------- calibration characteristic

uint32_t V2P_calPowerVoltage(sensor* s, Format4_V2P_table* t, int r) {
  const float dbm = static_cast<float>(s->misc.zeroLevel) / 256.0f / 10.0f;
  const float p = std::pow(10.0f, dbm) / 1000.0f;
  const int n = workingPoints(t, r);
  if (n < 2) return 0;
  int i = 0;
  while (i < n - 2 && t->workingPowers[r][i + 1] < p) ++i;
  return static_cast<uint32_t>(interpolate_float32_int32(p, t->workingPowers[r][i], t->workingPowers[r][i + 1],
                                                         t->voltagesAfterTc[r][i], t->voltagesAfterTc[r][i + 1]));
}

void V2P_calc_cal_char(sensor* s, Format4_V2P_table* t) {
  const uint32_t cfFrequency = t->cf.frequency;
  const uint32_t fdlcFrequency = t->fdlc.currentFrequency;
  const uint32_t gains[2] = {t->calGain[0], t->calGain[1]};
  t->cf.frequency = 50000;
  t->fdlc.currentFrequency = 50000;
  UpdateCurrent_CFTABLE_of(s, t->cf);
  t->calGain[0] = t->calGain[1] = 65536;
  V2P_cal_correct(s, t);
  t->calVoltage[0] = t->path == 1 ? V2P_calPowerVoltage(s, t, 0) : s->misc.cwCalReading;
  t->calVoltage[1] = V2P_calPowerVoltage(s, t, 1);
  t->cf.frequency = cfFrequency;
  t->fdlc.currentFrequency = fdlcFrequency;
  t->calGain[0] = gains[0];
  t->calGain[1] = gains[1];
  UpdateCurrent_CFTABLE_of(s, t->cf);
}

// ---------------------------------------------------------------- the voltage stages

void V2P_cal_correct(sensor* s, Format4_V2P_table* t) {
  for (int r = 0; r < 2; ++r)
    for (int p = 0; p < points(t, r); ++p)
      t->voltagesAfterCal[r][p] = static_cast<int32_t>(
          (static_cast<int64_t>(static_cast<int32_t>(t->voltages[r][p])) * static_cast<int64_t>(t->calGain[r])) >> 16);
  V2P_FDLC_correct(s, t);
}

void V2P_FDLC_correct(sensor* s, Format4_V2P_table* t) {
  const FdlcTable& fd = t->fdlc;
  const int count = fd.tableCount > 10 ? 10 : fd.tableCount;
  const uint32_t f = fd.currentFrequency;
  if (count == 0) meas_debugPrint("V2P_FDLC_correct: path %u has no FDLC tables, left uncorrected\n", t->path);
  for (int r = 0; r < 2; ++r) {
    for (int p = 0; p < points(t, r); ++p) {
      int32_t value = 16384;
      if (count > 0) {
        if (f <= fd.tables[0].frequency) {
          value = fd.tables[0].values[r][p];
        } else if (f >= fd.tables[count - 1].frequency) {
          value = fd.tables[count - 1].values[r][p];
        } else {
          int k = 0;
          while (k < count - 2 && f > fd.tables[k + 1].frequency) ++k;
          value = interpolate_int32_int32(static_cast<int32_t>(f), static_cast<int32_t>(fd.tables[k].frequency),
                                          static_cast<int32_t>(fd.tables[k + 1].frequency), fd.tables[k].values[r][p],
                                          fd.tables[k + 1].values[r][p]);
        }
        if (value == 0) {
          meas_debugPrint("V2P_FDLC_correct: zero FDLC value at range %d point %d, left uncorrected\n", r, p);
          value = 16384;
        }
      }
      t->fdlcUsed[r][p] = static_cast<uint16_t>(value);
      t->voltagesAfterFdlc[r][p] =
          static_cast<int32_t>(static_cast<int64_t>(t->voltagesAfterCal[r][p]) * 16384 / static_cast<int64_t>(value));
    }
  }
  V2P_CF_correct(s, t);
}

void V2P_CF_correct(sensor* s, Format4_V2P_table* t) {
  for (int r = 0; r < 2; ++r) {
    const int table = t->cf.numTables >= 2 ? r : 0;
    // Without a cal-factor table there is nothing to correct by (a factor of 0 would empty the column).
    const int64_t factor = t->cf.numTables == 0 ? 16384 : t->cf.current[table].cfA;
    for (int p = 0; p < points(t, r); ++p)
      t->voltagesAfterCf[r][p] = static_cast<int32_t>((static_cast<int64_t>(t->voltagesAfterFdlc[r][p]) * factor) >> 14);
  }
  V2P_TC_correct(s, t, false);
}

void V2P_TC_correct(sensor* s, Format4_V2P_table* t, bool yield) {
  for (int r = 0; r < 2; ++r) {
    waitForTick(s, yield);
    for (int p = 0; p < points(t, r); ++p) {
      const int64_t divisor = t->tcDivisor[r][p];
      if (divisor == 0) {
        meas_debugPrint("V2P_TC_correct: zero TC divisor at range %d point %d, left uncorrected\n", r, p);
        t->voltagesAfterTc[r][p] = t->voltagesAfterCf[r][p];
        continue;
      }
      t->voltagesAfterTc[r][p] =
          static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(t->voltagesAfterCf[r][p]) * 16384 / divisor));
    }
  }
  if (t->path == 1) {
    for (int r = 0; r < 2; ++r) {
      const int n = points(t, r);
      if (n < 2) {
        t->workingPoints[r] = static_cast<uint8_t>(n);
        if (n == 1) t->workingPowers[r][0] = t->powers[r][0];
        continue;
      }
      for (int p = 0; p < n; ++p) t->workingPowers[r][p] = t->powers[r][p];
      t->workingPoints[r] = static_cast<uint8_t>(n + extendLastInterval(t, r, n));
    }
  } else {
    uint8_t lower = 0, upper = 0;
    V2P_expandTCData(s, t, &lower, &upper);
    const int n0 = points(t, 0) + lower;
    const int n1 = points(t, 1) + upper;
    if (!(n0 < kWork + 1))
      handle_assert_error(
          "V2P_table->no_of_array_points[0]+extraPointsLower < PELLIN_V2P_MAX_PTS_IN_ARRAY+PELLIN_V2P_NUM_OVERLAP_POINTS_CW",
          kSource, __LINE__);
    if (!(n1 < kWork + 1))
      handle_assert_error(
          "V2P_table->no_of_array_points[1]+extraPointsUpper < PELLIN_V2P_MAX_PTS_IN_ARRAY+PELLIN_V2P_NUM_OVERLAP_POINTS_CW",
          kSource, __LINE__);
    t->workingPoints[0] = static_cast<uint8_t>(n0);
    t->workingPoints[1] = static_cast<uint8_t>(n1);
  }
  V2P_zero_correct(s, t, yield);
}

void V2P_expandTCData(sensor*, Format4_V2P_table* t, uint8_t* extraLower, uint8_t* extraUpper) {
  *extraLower = 0;
  *extraUpper = 0;
  const int n0 = points(t, 0);
  const int n1 = points(t, 1);
  // Range 1's seven new slots take range 0's points n0 - 8 to n0 - 2; with fewer points (or one
  // range) there is no overlap to build and each range keeps its own points.
  if (t->rangeCount < 2 || n0 < 9 || n1 < 2) {
    for (int r = 0; r < 2; ++r)
      for (int p = 0; p < points(t, r); ++p) t->workingPowers[r][p] = t->powers[r][p];
    return;
  }
  const double g = t->gainRatio;
  constexpr int kMove = PELLIN_V2P_NUM_OVERLAP_POINTS_CW;
  for (int k = n1 - 1; k >= 1; --k) {
    t->voltagesAfterTc[1][k + kMove] = t->voltagesAfterTc[1][k];
    t->workingPowers[1][k + kMove] = t->powers[1][k];
  }
  t->workingPowers[1][0] = t->powers[1][0];
  for (int p = 0; p < n0; ++p) t->workingPowers[0][p] = t->powers[0][p];
  int added = 0;
  for (int i = 0; i + 2 < n1 && n0 + i < kWork; ++i) {
    const double d = static_cast<double>(t->voltagesAfterTc[1][i + kMove + 2]) * g + 0.5;
    if (d < 1.0 || d >= 2147483648.0) break;
    t->voltagesAfterTc[0][n0 + i] = static_cast<int32_t>(static_cast<uint32_t>(d));
    t->workingPowers[0][n0 + i] = t->workingPowers[1][i + kMove + 2];
    ++added;
  }
  for (int k = 1; k <= kMove; ++k) {
    t->voltagesAfterTc[1][k] = static_cast<int32_t>(t->voltagesAfterTc[0][n0 - 9 + k] / g + 0.5);
    t->workingPowers[1][k] = t->workingPowers[0][n0 - 9 + k];
  }
  *extraLower = static_cast<uint8_t>(added);
  *extraUpper = kMove;
}

void V2P_zero_correct(sensor* s, Format4_V2P_table* t, bool yield) {
  waitForTick(s, yield);
  for (int r = 0; r < 2; ++r) {
    const int32_t zero = t->path == 1 ? 0 : (r == 0 ? s->zeroLower : s->zeroUpper);
    const int32_t drift = t->path == 1 ? 0 : t->zeroTc[r];
    for (int p = 0; p < workingPoints(t, r); ++p)
      t->voltagesAfterZero[r][p] = static_cast<int32_t>(static_cast<uint32_t>(t->voltagesAfterTc[r][p]) +
                                                        static_cast<uint32_t>(zero) + static_cast<uint32_t>(drift));
  }
  V2P_offset_correct(s, t, yield);
}

void V2P_offset_correct(sensor* s, Format4_V2P_table* t, bool yield) {
  Channel* ch = s->channel;
  if (ch != nullptr) semTake(ch->sensorChangeDoneSem, WAIT_FOREVER);
  float gain = 1.0f;
  const bool applied = offsetGain(s, &gain);
  if (applied)
    for (int r = 0; r < 2; ++r)
      for (int p = 0; p < workingPoints(t, r); ++p) t->offsetPowers[r][p] = t->workingPowers[r][p] * gain;
  V2P_convert(s, t, applied, yield);
  if (ch != nullptr) semGive(ch->sensorChangeDoneSem);
}

// ---------------------------------------------------------------- resampling

void V2P_convert(sensor* s, Format4_V2P_table* t, bool offsetApplied, bool) {
  {
    SensorTablesHold hold(s);  // the CCDF lookup reads the tables from its own task
    for (int r = 0; r < 2; ++r) {
      const int n = workingPoints(t, r);
      if (n < 2) continue;
      float x[kWork];
      float y2[kWork];
      const float* y = offsetApplied ? t->offsetPowers[r] : t->workingPowers[r];
      const int32_t* v0 = t->voltagesAfterZero[r];
      for (int p = 0; p < n; ++p) x[p] = static_cast<float>(v0[p]);
      V2P_spline(x, y, n, y2);
      for (int seg = 0; seg < V2P_SEGMENTS; ++seg) {
        const uint32_t step = 1u << (17 + 2 * seg);
        int j = 0;
        for (int k = 0; k < V2P_POINTS; ++k) {
          const uint32_t v = step * static_cast<uint32_t>(k);
          while (static_cast<uint32_t>(v0[j + 1]) <= v && j < n - 2) ++j;
          t->segmented[r][seg][k] =
              j == 0 ? V2P_linear(v, v0[0], v0[1], y[0], y[1]) : V2P_splint(x, y, y2, j, static_cast<float>(v));
        }
      }
    }
  }
  // The CW engine converts with its own copy of the tables it follows: hand it the new ones.
  const Channel* ch = s != nullptr ? s->channel : nullptr;
  if (ch != nullptr && ch->measPath != nullptr && ch->measPath->cwChannel != nullptr)
    ch->measPath->cwChannel->refreshPellinV2PTable(t->segmented);
}

void V2P_spline(const float* x, const float* y, int n, float* y2) {
  if (n > kWork) {
    handle_assert_error("n<=PELLIN_V2P_MAX_PTS_IN_ARRAY+PELLIN_V2P_NUM_OVERLAP_POINTS_CW", kSource, __LINE__);
    return;
  }
  if (n < 2) return;
  float u[kWork];
  y2[0] = u[0] = 0.0f;
  for (int i = 1; i <= n - 2; ++i) {
    const float sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    const float p = static_cast<float>(static_cast<double>(sig * y2[i - 1]) + 2.0);
    y2[i] = static_cast<float>(static_cast<double>(sig) - 1.0) / p;
    u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
    u[i] = static_cast<float>((6.0 * u[i] / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p);
  }
  y2[n - 1] = 0.0f;
  for (int k = n - 2; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

float V2P_splint(const float* x, const float* y, const float* y2, int j, float v) {
  const float h = x[j + 1] - x[j];
  const float a = (x[j + 1] - v) / h;
  const float b = (v - x[j]) / h;
  const float cubic = ((a * a * a - a) * y2[j] + (b * b * b - b) * y2[j + 1]) * (h * h);
  return static_cast<float>(static_cast<double>(a * y[j] + b * y[j + 1]) + cubic / 6.0);
}

float V2P_linear(uint32_t v, int32_t x0, int32_t x1, float y0, float y1) {
  const float dv = static_cast<float>(static_cast<int64_t>(v) - x0);
  const float dx = static_cast<float>(static_cast<int64_t>(x1) - x0);
  return y0 + dv / dx * (y1 - y0);
}

int32_t interpolate_int32_int32(int32_t x, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  if (x1 == x0) return y0;
  const int64_t q = static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(x) - x0) << 32) /
                    (static_cast<int64_t>(x1) - x0);
  return y0 + static_cast<int32_t>((q * (static_cast<int64_t>(y1) - y0)) >> 32);
}

int32_t interpolate_float32_int32(float x, float x0, float x1, int32_t y0, int32_t y1) {
  if (x1 == x0) return y0;
  return y0 + static_cast<int32_t>((x - x0) / (x1 - x0) * static_cast<float>(static_cast<int64_t>(y1) - y0));
}

// ---------------------------------------------------------------- temperature polynomials

void V2P_generateTCTable(sensor*, Format4_V2P_table* t, uint16_t temperature, int r, int first, int last) {
  if (r < 0 || r > 1) return;
  for (int p = first < 0 ? 0 : first; p <= last && p < PELLIN_V2P_MAX_PTS_IN_ARRAY; ++p) {
    const int64_t a = tcPolynomial(t->tcCoefficients[r][p], temperature);
    t->tcDivisor[r][p] = static_cast<uint16_t>(round32(static_cast<int32_t>(static_cast<uint32_t>(a)), 9));
  }
}

void V2P_generateZeroTCTable(sensor* s, Format4_V2P_table* t, uint16_t temperature) {
  const bool on = readState<uint8_t>(IST_diag_ZTC_correction, 0, nox_BOOLEAN, 1) != 0;
  SensorTablesHold hold(s);  // the CCDF lookup reads the terms from its own task
  for (int r = 0; r < 2; ++r) {
    const int64_t a = tcPolynomial(t->zeroTcCoefficients[r], temperature);
    t->zeroTc[r] = on ? static_cast<int32_t>(static_cast<uint32_t>(a)) : 0;
  }
}

void V2P_updatePellinTC(sensor* s) {
  Format4_V2P_table* t = &s->tables.pellin[s->mode == PEAK_MODE ? 1 : 0];
  for (int r = 0; r < 2; ++r)
    if (points(t, r) > 0) V2P_generateTCTable(s, t, s->tcTemperature, r, 0, points(t, r) - 1);
  V2P_generateZeroTCTable(s, t, s->tcTemperature);
  V2P_TC_correct(s, t, false);
}
