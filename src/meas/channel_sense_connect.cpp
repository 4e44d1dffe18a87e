// The channel's video-bandwidth filter tables: the combined response of the acquisition path
// (board) and the sensor, and the three filters merged with it by the DSP for each sensor range.
#include <algorithm>
#include <cstring>
#include <vector>

#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/maths.h"

namespace {

constexpr char kSource[] = "src/meas/channel_sense_connect";
constexpr int kOutPoints = 30;
// Half the distance between two board points: point 0 lies at 927734.375, point 1 at 3 x that =
// 2783203.125.
constexpr double kBoardSpacing = 927734.375;   // board point i lies at (2i + 1) x this

bool isPellin(const sensor* s) { return s->kind == SENSOR_KIND_EEPROM && s->type == SENSOR_PELLIN; }

// PCHIP of (x, y) onto u, 0-based arrays; fewer than two points give their value (or `flat`).
void resample(const double* x, const double* y, int n, const double* u, int m, double* v, double flat) {
  // An interpolation needs at least one interval, so too few points are answered here with a
  // constant instead of being passed on.
  if (n < 2) {
    for (int k = 0; k < m; ++k) v[k] = n == 1 ? y[0] : flat;
    return;
  }
  // The resampler counts from 1: its element 0 is unused.
  std::vector<double> x1(x, x + n), y1(y, y + n), u1(u, u + m), v1(static_cast<size_t>(m) + 1);
  // One unused element is put in front of each input so that element 1 is the first point. The
  // result has the same shift, which is why the copy below skips its first element.
  x1.insert(x1.begin(), 0.0);
  y1.insert(y1.begin(), 0.0);
  u1.insert(u1.begin(), 0.0);
  pchip.pchip(x1.data(), y1.data(), n, u1.data(), m, v1.data());
  std::copy(v1.begin() + 1, v1.end(), v);
}

// The board's response (8192 = 1.0, phase in 2^-6 units) on the output frequencies; equal
// neighbours are spread by 0.1, down at even and up at odd indices, before the interpolation.
void boardResponse(const mbEepromData_t& board, const double* out, double* magnitude, double* phase) {
  // The count comes from the board's stored data, so it is limited to the size of the local
  // arrays. A count of 0 yields the flat response: magnitude 8192, phase 0.
  const int n = board.nPoints > MB_EEPROM_MAX_POINTS ? MB_EEPROM_MAX_POINTS : board.nPoints;
  double x[MB_EEPROM_MAX_POINTS], ym[MB_EEPROM_MAX_POINTS], yp[MB_EEPROM_MAX_POINTS];
  for (int i = 0; i < n; ++i) {
    x[i] = (2 * i + 1) * kBoardSpacing;
    ym[i] = board.magnitude[i];
    yp[i] = board.phase[i];
    if (i > 0) {
      const double spread = i % 2 == 0 ? -0.1 : 0.1;
      // Neighbours are compared by their stored values, not the spread ones, so the spread does
      // not add up: 8192, 8192, 8192 becomes 8192, 8192.1, 8191.9.
      if (board.magnitude[i] == board.magnitude[i - 1]) ym[i] += spread;
      if (board.phase[i] == board.phase[i - 1]) yp[i] += spread;
    }
  }
  resample(x, ym, n, out, kOutPoints, magnitude, 8192.0);
  resample(x, yp, n, out, kOutPoints, phase, 0.0);
}

}  // namespace

// Stands in when no sensor is present. Only the first range is filled with 1.0, which suffices
// because channel_generateCombinedVBFRTables then uses 1.0 for both ranges without reading the
// interpolated values.
const videoBandwidthBlock_t defaultSensorVideoResponse = [] {
  videoBandwidthBlock_t b{};
  b.header = 6250000;
  b.points = 32;
  for (float& m : b.magnitude[0]) m = 1.0f;
  return b;
}();

// Brings board and sensor onto the same 30 frequencies, then multiplies magnitudes and adds
// phases. The result goes to the DSP in channel_generateMergedFilterCoefficients, so this must run
// first.
void Channel::channel_generateCombinedVBFRTables() {
  videoBandwidthBlock_t& c = combinedVBFR;
  c.points = kOutPoints;
  c.header = measPath->board.freqStep;
  const sensor* s = sensorRecord;
  const bool none = s == nullptr || s->kind == SENSOR_KIND_NONE;
  double out[kOutPoints], boardMag[kOutPoints], boardPhase[kOutPoints], sensorMag[kOutPoints], sensorPhase[kOutPoints];
  if (none || s->type == SENSOR_QUIGGLE) {
    const videoBandwidthBlock_t& block = none ? defaultSensorVideoResponse : s->videoResponse;
    // The grid ends at 31.25 MHz here and at 5 MHz for Pellin, the same limits that
    // channel_mergeFilterCoefficients hands to the DSP.
    for (int k = 0; k < kOutPoints; ++k) out[k] = (k + 1) * 31250000.0 / 30.0;
    boardResponse(measPath->board, out, boardMag, boardPhase);
    for (int r = 0; r < 2; ++r) {
      const int n = r == 0 ? 15 : 5;
      double f[15], y[15];
      for (int i = 0; i < n; ++i) {
        // Range 0 has 15 points a third of a step apart, range 1 has 5 points a full step apart,
        // so both reach 5 steps. With a step of 6250000 the last point is 15 x 6250000 / 3 =
        // 31250000; multiplying first keeps it exact.
        f[i] = r == 0 ? static_cast<double>(((i + 1) * block.header) / 3) : static_cast<double>((i + 1) * block.header);
        y[i] = block.magnitude[r][i];
      }
      resample(f, y, n, out, kOutPoints, sensorMag, 1.0);
      for (int k = 0; k < kOutPoints; ++k) {
        const float m = none ? 1.0f : static_cast<float>(sensorMag[k]);
        // The factor 2^-13 turns the board's 8192 into 1.0, so a board value of 4096 with a sensor
        // value of 0.5 gives 0.25. The phase here is the board's alone; only the Pellin branch
        // adds a sensor phase.
        c.magnitude[r][k] = static_cast<float>(scaleByPowerOfTwo(m, -13) * boardMag[k]);
        c.phase[r][k] = scaleByPowerOfTwo(static_cast<float>(boardPhase[k]), -6);
      }
    }
    return;
  }
  if (!isPellin(s)) {
    // For another sensor type the magnitudes and phases stay as they were, though the point count
    // and step have already been set.
    handle_assert_error("SENSOR_IS_PELLIN(sensor)", kSource, __LINE__);
    return;
  }
  for (int k = 0; k < kOutPoints; ++k) out[k] = (k + 1) * 5000000.0 / 30.0;
  boardResponse(measPath->board, out, boardMag, boardPhase);
  const videoBandwidthBlock_t& block = s->videoResponse;
  for (int r = 0; r < 2; ++r) {
    double f[16], ym[16], yp[16];
    for (int i = 0; i < 16; ++i) {
      f[i] = static_cast<double>((i + 1) * block.header);
      ym[i] = block.magnitude[r][i];
      yp[i] = block.phase[r][i];
    }
    resample(f, ym, 16, out, kOutPoints, sensorMag, 1.0);
    resample(f, yp, 16, out, kOutPoints, sensorPhase, 0.0);
    for (int k = 0; k < kOutPoints; ++k) {
      c.magnitude[r][k] = static_cast<float>(scaleByPowerOfTwo(static_cast<float>(boardMag[k]), -13) * sensorMag[k]);
      c.phase[r][k] = static_cast<float>(scaleByPowerOfTwo(static_cast<float>(boardPhase[k]), -6) + sensorPhase[k]);
    }
  }
}

void Channel::channel_generateMergedFilterCoefficients() {
  sensor* s = sensorRecord;
  const bool own = s != nullptr && s->kind == SENSOR_KIND_EEPROM && (s->eepromFormat == 4 || s->eepromFormat == 5);
  // The const is removed only to fit the parameter type. The standard block is shared and
  // constant, so nothing may write through this pointer.
  bandwidthBlock_t* set = own ? &s->bandwidth : const_cast<bandwidthBlock_t*>(&standardBandwidthBlock);
  for (sensor_range_t range : {RANGE_LOWER, RANGE_UPPER}) {
    // The DSP needs the combined response of a range before the three filters of that range are
    // merged with it.
    measPath->dsp->write_combined_VBFR_table(&combinedVBFR, range - 1);
    for (videoBW_t filter : {VIDEO_BW_LOW, VIDEO_BW_MEDIUM, VIDEO_BW_HIGH}) channel_mergeFilterCoefficients(filter, set, range);
  }
}

void Channel::channel_mergeFilterCoefficients(videoBW_t filter, bandwidthBlock_t* set, sensor_range_t range) {
  const sensor* s = sensorRecord;
  const bool pellin = s != nullptr && isPellin(s);
  const unsigned long limit = pellin ? 5000000 : 31250000;
  const unsigned long clock = pellin ? 20000000 : 100000000;
  bandwidth_settings_t& source = set->filters[filter - 1];
  bandwidthBlock_t& merged = mergedBandwidth[range == RANGE_LOWER ? 0 : 1];
  bandwidth_settings_t& target = merged.filters[filter - 1];
  measPath->dsp->write_filter_coefficients(filter, range, set->header, limit, &source, clock);
  // A failed exchange leaves the merged coefficients as they were.
  long coefficients[150];
  // The buffer is a separate array of long because the stored coefficients are 32-bit. Each value
  // is converted on the way in and on the way out.
  for (int i = 0; i < 150; ++i) coefficients[i] = target.coefficients[i];
  measPath->dsp->fetchMergedCoefficients(filter, range, source.taps, coefficients);
  for (int i = 0; i < 150; ++i) target.coefficients[i] = static_cast<int32_t>(coefficients[i]);
  merged.header = set->header;
  target.taps = source.taps;
  // Copied from the source set, not computed by the merge. Channel::videoFilterDelay returns this
  // field from the lower range's set.
  target.second = source.second;
  target.setting0 = source.setting0;
  target.setting1 = source.setting1;
}
