#include "src/meas/quiggle_engine.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "framework/istate/isvector.h"
#include "generated/params/istate_params.h"
#include "platform/ticks.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"

namespace {

using Row = double[10];

// True when the generation goes on: the cancel flag is clear, and a cancellable one has yielded.
bool nextStep(unsigned char* cancel, bool cancellable) {
  if (!cancellable) return true;
  if (cancel != nullptr && *cancel != 0) return false;
  taskDelay(1);
  return true;
}

int32_t channelOf(const sensor* s) { return s != nullptr && s->channel != nullptr ? s->channel->channel : 0; }

float pathGain(const sensor* s) { return readState<float>(IST_quigglePathGain, channelOf(s), nox_F32, 2400.0f); }

float cubic(const float* c, float t) { return ((t * c[3] + c[2]) * t + c[1]) * t + c[0]; }

// A single-precision value as signed Q31: the magnitude times 2^31, truncated, with the sign;
// beyond +-1 it saturates.
int32_t toQ31(float v) {
  const double m = std::fabs(static_cast<double>(v)) * 2147483648.0;
  const int64_t q = m >= 2147483647.0 ? 2147483647 : static_cast<int64_t>(m);
  return static_cast<int32_t>(v < 0 ? -q : q);
}

float scaledPolynomial(const sensor* s, const Quiggle_area* area, int row, float t, float* beforeGain) {
  float v = cubic(area->dcData[row], t);
  if (beforeGain != nullptr) *beforeGain = v;
  v = v * pathGain(s);
  return std::ldexp(v, -14);
}

}  // namespace

uint32_t quiggleGridReading(int i) {
  if (i <= 0) return 0;
  if (i <= 64) return static_cast<uint32_t>(i) << 17;
  uint64_t g = 64u << 17;
  for (int j = 65; j <= i; ++j) {
    const int m = (j - 65) / 48 + 1;
    g += uint64_t{1} << (17 + 2 * m);
    if (j == 256) g -= 1;
  }
  return static_cast<uint32_t>(g);
}

int quiggleGridIndex(int s, int k) {
  static const int kLow[5][4] = {{1, 2, 3, 4}, {4, 8, 12, 16}, {16, 32, 48, 64}, {64, 80, 96, 112}, {112, 128, 144, 160}};
  if (k <= 0) return 0;
  if (s == 0) return k;
  if (k <= 4) return kLow[s][k - 1];
  if (k < 16) return 4 * (k - 4) + kLow[s][3];
  return 48 * s + k;
}

void quiggleEngine::initialise(int32_t channel) {
  Channel* c = channel >= 0 && channel < 2 ? channels[channel] : nullptr;
  if (c != nullptr) bind(c->permanent_sensor_inst);
}

void quiggleEngine::bind(sensor* s) {
  record = s;
  area = s != nullptr ? &s->tables.quiggle : nullptr;
  table = area != nullptr ? &area->spline : nullptr;
  coefficients = table != nullptr ? table->c : nullptr;
}

bool quiggleEngine::V2PSplineEvaluate(double frequency, float temperature, float gain, double* values,
                                      unsigned char* cancel, bool cancellable) {
  std::vector<long> grid(QUIGGLE_GRID_POINTS);
  std::vector<double> readings(QUIGGLE_GRID_POINTS), levels(QUIGGLE_GRID_POINTS), responsivity(QUIGGLE_GRID_POINTS);
  if (!nextStep(cancel, cancellable)) return false;
  generate_V2P_LHS(gain, grid.data(), readings.data(), levels.data());
  if (!nextStep(cancel, cancellable)) return false;
  if (!generate_V2P_RHS(frequency, temperature, levels.data(), responsivity.data(), cancel, cancellable)) return false;
  if (!nextStep(cancel, cancellable)) return false;
  for (int i = 0; i < QUIGGLE_GRID_POINTS; ++i) values[i] = readings[i] == 0.0 ? 0.0 : readings[i] / responsivity[i];
  return true;
}

void quiggleEngine::generate_V2P_LHS(float gain, long* grid, double* readings, double* levels) {
  const float scale = static_cast<float>(std::ldexp(1.0, -17) / gain);
  grid[0] = 0;
  readings[0] = 0.0;
  levels[0] = -140.0;
  for (int i = 1; i < QUIGGLE_GRID_POINTS; ++i) {
    grid[i] = static_cast<long>(quiggleGridReading(i));
    readings[i] = static_cast<double>(static_cast<float>(grid[i]) * scale);
    levels[i] = 20.0 * std::log10(readings[i]);
  }
}

long quiggleEngine::sorted(long* intervals, const float* knots, const double* values, int knotCount, int valueCount) {
  for (int v = 0; v < valueCount; ++v)
    for (int i = knotCount - 1; i >= 0; --i)
      if (values[v] >= knots[i]) {
        intervals[v] = i;
        break;
      }
  return intervals[0];
}

void quiggleEngine::Cspval1(double* out, const float* knots, Row* rows, Bformed b, const double* x,
                            const long* intervals, int count) {
  const int k = b.k;
  std::vector<std::array<double, 10>> dl(count), d(count);
  for (int p = 0; p < count; ++p) {
    const long l = b.m == 1 ? intervals[p] : intervals[0];
    const double xp = b.m == 1 ? x[p] : x[0];
    for (int i = 0; i <= 2 * k - 3; ++i) dl[p][i] = knots[l + i + 2 - k] - xp;
    for (int i = 0; i < k; ++i) d[p][i] = b.m == 1 ? rows[l + i - k + 1][0] : rows[p][i];
  }
  for (int r = 0; r <= k - 2; ++r)
    for (int i = 0; i <= k - r - 2; ++i)
      for (int p = 0; p < count; ++p)
        d[p][i] = (dl[p][i + k - 1] * d[p][i] - dl[p][i + r] * d[p][i + 1]) / (dl[p][i + k - 1] - dl[p][i + r]);
  for (int p = 0; p < count; ++p) out[p] = d[p][0];
}

bool quiggleEngine::generate_V2P_RHS(double frequency, double temperature, double* levels, double* responsivity,
                                     unsigned char* cancel, bool cancellable) {
  const Spline3D_table& t = *table;
  const int n0 = t.N0, n1 = t.N1, n2 = t.N2;
  const int k0 = t.k0, k1 = t.k1, k2 = t.k2;
  if (n0 < 1 || n1 < 1 || n2 < 1 || k0 < 1 || k0 > 6 || k1 != 2 || k2 != 2 || n0 > 30 || n1 > 30 || n2 > 30) {
    meas_debugPrint("generate_V2P_RHS: spline orders %d %d %d not evaluated\n", k0, k1, k2);
    return false;
  }
  // Frequency: the first two indices of the window i2 - 2 k2 + 3 .. i2.
  long i2 = 0;
  sorted(&i2, t.frequencyKnots, &frequency, n2, 1);
  if (i2 < k2 - 1) i2 = k2 - 1;
  const int f0 = static_cast<int>(i2) - 2 * k2 + 3;
  // Temperature: held at the first knot below it and at the last knot above it.
  if (temperature < t.temperatureKnots[0]) temperature = t.temperatureKnots[0];
  if (temperature > t.temperatureKnots[n1 - 1]) temperature = t.temperatureKnots[n1 - 1];
  long i1 = 0;
  sorted(&i1, t.temperatureKnots, &temperature, n1, 1);
  const int top = t.temperatureKnots[i1] >= t.temperatureKnots[n1 - 1] ? 1 : 0;
  std::vector<int> temps;
  for (int j = top - k1 + 2; j <= k1 - 1; ++j) temps.push_back(j + static_cast<int>(i1) - k1 + 2 - top);
  const int tw = static_cast<int>(temps.size());
  // Level: every grid level needs its k0 coefficient rows.
  std::vector<long> intervals(QUIGGLE_GRID_POINTS, 0);
  sorted(intervals.data(), t.levelKnots, levels, n0, QUIGGLE_GRID_POINTS);
  for (int p = 0; p < QUIGGLE_GRID_POINTS; ++p)
    if (intervals[p] - k0 + 1 < 0) {
      meas_debugPrint("generate_V2P_RHS: level %g lies before the first coefficient row, tables kept\n", levels[p]);
      return false;
    }

  const size_t rowCount = static_cast<size_t>(n0 * 2 > QUIGGLE_GRID_POINTS ? n0 * 2 : QUIGGLE_GRID_POINTS);
  std::unique_ptr<Row[]> rows(new Row[rowCount]());
  for (int j = 0; j < tw; ++j)
    for (int i0 = 0; i0 < n0; ++i0)
      for (int f = 0; f < 2; ++f) rows[n0 * j + i0][f] = coefficients[i0][temps[j]][f0 + f];
  std::vector<double> out(rowCount);
  Row* r = rows.get();
  if (!nextStep(cancel, cancellable)) return false;
  Cspval1(out.data(), t.frequencyKnots, r, Bformed{n2, k2, n0 * tw}, &frequency, &i2, n0 * tw);
  for (int i0 = 0; i0 < n0; ++i0)
    for (int j = 0; j < tw; ++j) rows[i0][j] = out[n0 * j + i0];
  if (!nextStep(cancel, cancellable)) return false;
  Cspval1(out.data(), t.temperatureKnots, r, Bformed{n1, k1, n0}, &temperature, &i1, n0);
  for (int i0 = 0; i0 < n0; ++i0) rows[i0][0] = out[i0];
  if (!nextStep(cancel, cancellable)) return false;
  Cspval1(responsivity, t.levelKnots, r, Bformed{n0, k0, 1}, levels, intervals.data(), QUIGGLE_GRID_POINTS);
  return true;
}

void quiggleEngine::generateV2PwithOffset(sensor* s) {
  const int32_t ch = channelOf(s);
  const bool gain2 = readBool(IST_sense_corr_gain2_state, ch);
  const bool cset2 = readBool(IST_sense_corr_cset2_state, ch);
  const double g1 = gain2 ? readState<double>(IST_sense_corr_gain2_mag, ch, nox_F64, 1.0) : 1.0;
  const double g2 = cset2 ? readState<double>(IST_sense_corr_gain4_mag, ch, nox_F64, 1.0) : 1.0;
  if (s->mutex != nullptr) semTake(s->mutex, WAIT_FOREVER);
  Quiggle_area& q = s->tables.quiggle;
  double source[QUIGGLE_GRID_POINTS];
  const bool offset = gain2 || cset2;
  const float gain = static_cast<float>((1.0 / g2) * g1);
  source[0] = q.gridValues[0];
  for (int i = 1; i < QUIGGLE_GRID_POINTS; ++i) source[i] = offset ? q.gridValues[i] * gain : q.gridValues[i];
  for (int seg = 0; seg < V2P_SEGMENTS; ++seg) {
    q.table1[seg][0] = 0.0f;
    for (int k = 1; k < V2P_POINTS; ++k)
      q.table1[seg][k] = q.table2[seg][k] = static_cast<float>(source[quiggleGridIndex(seg, k)]);
  }
  if (s->mutex != nullptr) semGive(s->mutex);
}

int32_t generateQuiggleZeroTCcorrection(sensor* s, Quiggle_area* area, float temperature) {
  const int32_t correction = toQ31(scaledPolynomial(s, area, 0, temperature, nullptr));
  SensorTablesHold hold(s);
  area->zeroTcCorrection = correction;
  return correction;
}

int32_t generateQuiggleAutoZeroErrorcorrection(sensor* s, Quiggle_area* area, float temperature) {
  float volts = 0.0f;
  const int32_t q = toQ31(scaledPolynomial(s, area, 5, temperature, &volts));
  meas_debugPrint("correction_volts %f ", static_cast<double>(volts));
  meas_debugPrint("fixed point 0x%X \n ", static_cast<unsigned>(q));
  area->autoZeroErrorCorrection = q;
  return q;
}

float convertQuiggleTempToDegrees(Quiggle_area* area, float reading) { return cubic(area->dcData[6], reading); }
