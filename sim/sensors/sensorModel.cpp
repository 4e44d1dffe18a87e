/*
 * Turns incident power into the fraction of ADC full scale that the meter reads, by applying the
 * inverse of the meter's corrections and adding the sensor's zero offset. The chopped path asks
 * detector() with all conditions on each call. The peak path gets a DetectorTransfer from
 * peakDetector(), with frequency and temperature already fixed, so level() needs only power and
 * range. These objects share a const copy of the sensor data or hold plain numbers, so they may
 * outlive the model. makeSensorModel() chooses the class for a family.
 */
#include "sim/sensors/sensorModel.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// Counts divided by kTwo31 become the fraction of full scale; kTwo47 is the value at which the
// analog law's table ends.
constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo47 = 140737488355328.0;

struct FamilyName {
  SensorFamily family;
  const char* name;
};
// Both name lookups read this one table, so a family's name always leads back to that family.
constexpr FamilyName kFamilies[] = {
    {SensorFamily::WSeries, "w-series"}, {SensorFamily::AnalogA, "analog-a"}, {SensorFamily::AnalogB, "analog-b"},
    {SensorFamily::AnalogD, "analog-d"}, {SensorFamily::AnalogH, "analog-h"}, {SensorFamily::AnalogX, "analog-x"},
    {SensorFamily::Pellin, "pellin"},        {SensorFamily::Quiggle, "quiggle"},
};

// Telling entries of the two analog laws per segment: k = 1, 2, 3 and 64.
constexpr double kLawA[5][4] = {{4749, 9490, 14216, 288727},
                                {18938, 37720, 56364, 1098373},
                                {75029, 148098, 219441, 25097703},
                                {289066, 559346, 835321, 222314019},
                                {1098373, 9941696, 16920056, 4294967295.0}};
// Same layout as kLawA. Steps grow fourfold per segment, so the last column (k = 64) is also the k
// = 16 point of the next row, and entryAt() reuses it there.
constexpr double kLawD[5][4] = {{4956, 9915, 14877, 311237},
                                {19846, 39737, 59632, 1227990},
                                {79523, 158369, 235499, 25097703},
                                {311237, 614009, 921140, 222314019},
                                {1227990, 9941696, 16920056, 4294967295.0}};

// Monotone cubic (Fritsch-Carlson) through (xs, ys) at x, x inside the knots.
double pchip(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
  // Needs at least two knots in strictly ascending order, since the spacings are divisors;
  // entryAt() passes four or five.
  const size_t n = xs.size();
  std::vector<double> h(n - 1), d(n - 1), m(n);
  for (size_t i = 0; i + 1 < n; ++i) {
    h[i] = xs[i + 1] - xs[i];
    d[i] = (ys[i + 1] - ys[i]) / h[i];
  }
  // The end knots have only one neighbouring interval and take its slope.
  m[0] = d[0];
  m[n - 1] = d[n - 2];
  for (size_t i = 1; i + 1 < n; ++i) {
    // A flat or turning point gets slope zero, which prevents overshoot and also keeps zero out of
    // the divisions below.
    if (d[i - 1] * d[i] <= 0) {
      m[i] = 0;
    } else {
      // The weighted harmonic mean leans towards the flatter side. With equal spacing and slopes 1
      // and 3 it gives 1.5, not 2, and so keeps the curve monotone.
      const double w1 = 2 * h[i] + h[i - 1], w2 = h[i] + 2 * h[i - 1];
      m[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i]);
    }
  }
  // Stops at the last interval at the latest, so i + 1 stays a valid knot.
  size_t i = 0;
  while (i + 2 < n && x > xs[i + 1]) ++i;
  const double t = (x - xs[i]) / h[i];
  // Hermite weights: t = 0 returns ys[i] and t = 1 returns ys[i + 1] exactly, so neighbouring
  // intervals join.
  const double h00 = (1 + 2 * t) * (1 - t) * (1 - t), h10 = t * (1 - t) * (1 - t);
  const double h01 = t * t * (3 - 2 * t), h11 = t * t * (t - 1);
  return h00 * ys[i] + h10 * h[i] * m[i] + h01 * ys[i + 1] + h11 * h[i] * m[i + 1];
}

}  // namespace

const char* sensorFamilyName(SensorFamily family) {
  for (const FamilyName& f : kFamilies)
    if (f.family == family) return f.name;
  // Reached only by a value outside the table; callers never get a null pointer.
  return "?";
}

// The match is exact, including case. On false the caller's family is left unchanged.
bool sensorFamilyFromName(const std::string& name, SensorFamily& family) {
  for (const FamilyName& f : kFamilies)
    if (name == f.name) {
      family = f.family;
      return true;
    }
  return false;
}

uint16_t thermistorCode(double degC) {
  // 25 degC gives 9000 and 35 degC gives 11500. The limits are reached at -11 degC (0) and 109
  // degC (30000); clamping before the cast keeps the result within 16 bits.
  const double code = 9000.0 + 250.0 * (degC - 25.0);
  return static_cast<uint16_t>(std::lround(std::max(0.0, std::min(code, 30000.0))));
}

double thermistorFraction(double degC) {
  // Half a code above the code, so that the meter's truncation finds the code itself.
  return (thermistorCode(degC) + 0.5) / (1.2076 * 65536.0);
}

// ---------------------------------------------------------------- W-series

WSeriesModel::WSeriesModel(std::string serial) : WSeriesModel(WSeriesSensor{}, std::move(serial)) {}

WSeriesModel::WSeriesModel(const WSeriesSensor& sensor, std::string serial)
    : SensorModel(serial), sensor_(sensor) {
  // The serial goes into the sensor data too, so the EEPROM image is built from the same serial
  // that serial() returns.
  sensor_.serial = this->serial();
}

double WSeriesModel::calFactor(double hz, double measuredWatts) const {
  // The meter's cal-factor table: the points at two levels, interpolated over frequency in kHz
  // with a truncated 16-bit result, then linearly over power between the two levels.
  const std::vector<uint32_t> f = sensor_.calFrequencies();
  // Whole kHz, to compare with the table's integer frequencies.
  const double kHz = std::floor(hz / 1000.0);
  double cf[2];
  for (int level = 0; level < 2; ++level) {
    // Factors become integers with 16384 as 1.0 before interpolation, so the rounding happens at
    // the points as well as between them.
    auto q = [&](size_t i) { return std::lround(sensor_.calFactor(f[i], level) * 16384); };
    if (kHz <= f.front()) {
      cf[level] = q(0);
    } else if (kHz >= f.back()) {
      cf[level] = q(f.size() - 1);
    } else {
      // The tests above place kHz strictly between the first and last points, so this search ends
      // inside the table and i - 1 is valid.
      size_t i = 1;
      while (f[i] < kHz) ++i;
      const double y0 = q(i - 1), y1 = q(i);
      // Rounds down: halfway between 16384 and 16381 is 16382.5, which becomes 16382.
      cf[level] = std::floor(y0 + (y1 - y0) * (kHz - f[i - 1]) / (f[i] - f[i - 1]));
    }
  }
  // Level in dBm to watts: 0 dBm gives 10^-3, or 1 mW. The blend below is linear in watts, not in
  // dB, and holds the end value outside the two levels.
  const double low = std::pow(10.0, (sensor_.calLevelDbm(0) - 30.0) / 10.0);
  const double high = std::pow(10.0, (sensor_.calLevelDbm(1) - 30.0) / 10.0);
  double c;
  if (measuredWatts < low) c = cf[0];
  else if (measuredWatts > high) c = cf[1];
  else c = cf[0] + (measuredWatts - low) * (cf[1] - cf[0]) / (high - low);
  return c / 16384.0;
}

int32_t WSeriesModel::zero(bool lowerRange) const {
  if (sensor_.family() == WSeriesFamily::Vesk) return lowerRange ? kZeroLower : kZeroUpper;
  return lowerRange ? 113794 : 81324;
}

// The result is a divisor in detector(), so an own value of 0 must fall through to the family's
// default.
uint32_t WSeriesModel::calOffset(bool lowerRange) const {
  const uint32_t own = ownCalOffset[lowerRange ? 0 : 1];
  if (own != 0) return own;
  return sensor_.family() == WSeriesFamily::Vesk ? kCalOffset : 53003;
}

double WSeriesModel::detector(double watts, double hz, bool lowerRange, double degC) const {
  // Written as a negated test so that NaN is caught along with negative power.
  if (!(watts > 0)) watts = 0;
  // The power the detector reads: the true power times the cal factor at the power it reads.
  double measured = watts;
  // The factor depends on the power it yields, so the equation is solved by repeated substitution,
  // starting from the true power.
  for (int i = 0; i < 6; ++i) measured = watts * calFactor(hz, measured);
  const int range = lowerRange ? 0 : 1;
  // -300 dBm stands for no power, because log10(0) has no finite value.
  const double dbm = measured > 0 ? 10.0 * std::log10(measured * 1000.0) : -300.0;
  // Dividing by the temperature factor and by the cal offset is the inverse of the meter's
  // multiplications. A cal offset of 53640 raises the counts by 65536 / 53640, about 1.22.
  const double v = sensor_.reading(dbm, range) / sensor_.temperatureFactor(range, thermistorCode(degC));
  const double counts = zero(lowerRange) + v * 65536.0 / calOffset(lowerRange);
  return counts / kTwo31;
}

// ---------------------------------------------------------------- analog-ID

AnalogModel::AnalogModel(SensorFamily type, std::string serial, bool attenuatorOn)
    : SensorModel(std::move(serial)), type_(type), attenuatorOn_(attenuatorOn) {
  // WSeries is not an analog type and is taken as type D, so family() then reports AnalogD.
  if (type_ == SensorFamily::WSeries) type_ = SensorFamily::AnalogD;
}

SensorIdKind AnalogModel::idKind() const {
  switch (type_) {
    case SensorFamily::AnalogA: return SensorIdKind::A;
    case SensorFamily::AnalogB: return SensorIdKind::B;
    case SensorFamily::AnalogH: return SensorIdKind::H;
    case SensorFamily::AnalogX: return SensorIdKind::X;
    default: return SensorIdKind::D;
  }
}

double AnalogModel::typeOffsetDb() const {
  switch (type_) {
    case SensorFamily::AnalogA: return 40.0;
    // With the attenuator off, 70 - 30 = 40 dB, the same as type A.
    case SensorFamily::AnalogB: return attenuatorOn_ ? 70.0 : 70.0 - kDetachableDb;
    case SensorFamily::AnalogH: return 60.0;
    case SensorFamily::AnalogX: return 50.0;
    default: return 0.0;
  }
}

// Maps a value to its table entry in three parts: a line through zero, the five curved segments,
// and a line past the table. The parts meet at their ends and the result rises throughout, which
// valueFor() needs for its bisection.
double AnalogModel::entryAt(double g) const {
  const auto& law = type_ == SensorFamily::AnalogD ? kLawD : kLawA;
  if (!(g > 0)) return 0.0;
  if (g >= kTwo47) return law[4][3] * g / kTwo47;   // beyond the table: on along the last line
  int s = 0;
  // Segment s above 0 covers 2^(37 + 2s) up to 2^(39 + 2s). For g = 2^42, (42 - 37) / 2 = 2.5
  // gives s = 2, and k below is 2^42 / 2^37 = 32. The min guards against log2 rounding up to 47
  // just below the table's end.
  if (g >= std::ldexp(1.0, 39)) s = std::min(4, static_cast<int>((std::log2(g) - 37.0) / 2.0));
  const double k = g / std::ldexp(1.0, 33 + 2 * s);
  // Only segment 0 can have k below 1, as the later ones begin at k = 16. The line reaches
  // law[0][0] at k = 1, where the curve takes over.
  if (s == 0 && k < 1.0) return k * law[0][0];
  std::vector<double> xs{0.0, std::log(2.0), std::log(3.0)}, ys{std::log(law[s][0]), std::log(law[s][1]), std::log(law[s][2])};
  if (s > 0) {
    // Pushed before the k = 64 knot to keep xs ascending; it makes the curve start at the entry
    // where the previous segment ended.
    xs.push_back(std::log(16.0));
    ys.push_back(std::log(law[s - 1][3]));
  }
  xs.push_back(std::log(64.0));
  ys.push_back(std::log(law[s][3]));
  return std::exp(pchip(xs, ys, std::log(k)));
}

// Inverse of entryAt(): the two straight parts are solved directly, the curved part by bisection.
double AnalogModel::valueFor(double entry) const {
  const auto& law = type_ == SensorFamily::AnalogD ? kLawD : kLawA;
  if (!(entry > 0)) return 0.0;
  if (entry <= law[0][0]) return std::ldexp(entry / law[0][0], 33);
  // Taken just below 2^47, so it comes from the last segment's curve and not from the line beyond
  // it.
  const double top = entryAt(kTwo47 * (1 - 1e-15));
  if (entry >= top) return kTwo47 * entry / top;
  // The search runs on the exponent because the values span 14 octaves; 60 halvings of that span
  // go beyond the precision of a double.
  double lo = 33.0, hi = 47.0;   // log2 of the value
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (lo + hi);
    (entryAt(std::exp2(mid)) < entry ? lo : hi) = mid;
  }
  return std::exp2(0.5 * (lo + hi));
}

double AnalogModel::detector(double watts, double, bool, double) const {
  if (!(watts > 0)) return kZero / kTwo31;
  // Example for type A at 1 mW: 40 dB leaves 1e-7 W, whose entry is about 4395. That is below the
  // first entry 4749, so g is about 0.925 x 2^33 and the output about 0.0027 of full scale.
  const double atDetector = watts / std::pow(10.0, typeOffsetDb() / 10.0);
  const double g = valueFor(4294967296.0 * atDetector / kRefWatts);
  return (kZero + g * 524288.0 / kCalOffset) / kTwo31;
}

PellinModel::PellinModel(std::string serial) : PellinModel(PellinSensor{}, std::move(serial)) {}

PellinModel::PellinModel(const PellinSensor& sensor, std::string serial)
    : SensorModel(serial), sensor_(sensor) {
  // The serial must be set before the shared copy is made, or the copy would lack it. shared_ is
  // declared ahead of sensor_, so it is filled here and not in the initialiser list.
  sensor_.serial = serial;
  shared_ = std::make_shared<const PellinSensor>(sensor_);
}

namespace {

// The Pellin modulation path as the DSP reads it.
class PellinPeakDetector final : public DetectorTransfer {
 public:
  // Keeps shared ownership of the sensor data, so the detector stays valid after its model is
  // unplugged and released.
  PellinPeakDetector(std::shared_ptr<const PellinSensor> sensor, double kHz, uint16_t code)
      : sensor_(std::move(sensor)), kHz_(kHz), code_(code) {}
  double level(double watts, int range) const override {
    if (!(watts > 0)) return 0.0;
    // First argument 1 selects the modulation path, where PellinModel::detector() passes 0 for the
    // CW path. The mask confines range to the two that exist.
    return sensor_->reading(1, range & 1, 10.0 * std::log10(watts * 1000.0), kHz_, code_) / kTwo31;
  }

 private:
  std::shared_ptr<const PellinSensor> sensor_;
  double kHz_;
  uint16_t code_;
};

// The sensor's output shorted by the meter's zero switch.
class ShortedOutput final : public DetectorTransfer {
 public:
  double level(double, int) const override { return 0.0; }
};

}  // namespace

DetectorPtr PellinModel::peakDetector(double hz, double degC, uint8_t, bool meterZeroed) const {
  // The zero switch is tested first, so power, frequency and temperature have no effect while it
  // is on.
  if (meterZeroed) return std::make_shared<ShortedOutput>();
  return std::make_shared<PellinPeakDetector>(shared_, hz / 1000.0, thermistorCode(degC));
}

// ---------------------------------------------------------------- Quiggle

namespace {

constexpr double kQuiggleLowDb = -150.0, kQuiggleHighDb = 30.0, kQuiggleStepDb = 0.25;

bool abovePath(uint8_t latch) { return (latch & 0x20) != 0; }

double pathLoss(double hz, uint8_t latch) {
  // No loss when carrier and path agree: 1 GHz with bit 0x20 set gives 1.0, 100 MHz with it set
  // gives 0.1.
  return (hz >= 500e6) == abovePath(latch) ? 1.0 : std::pow(10.0, -QuiggleModel::kOffPathLossDb / 10.0);
}

// The output over power at one frequency, temperature and path: the power of each output level
// on a 0.25 dB grid, interpolated in log power; outside the grid the responsivity of its end.
class QuiggleDetector final : public DetectorTransfer {
 public:
  QuiggleDetector(const QuiggleSensor& s, double hz, double volts, double loss, double gain)
      : gain_(gain), offset_(s.dcRow(0, volts)), autoZero_(s.dcRow(0, volts) - s.dcRow(5, volts)) {
    // 180 dB in steps of 0.25 dB, both ends included, makes 721 points.
    const int n = static_cast<int>((kQuiggleHighDb - kQuiggleLowDb) / kQuiggleStepDb) + 1;
    db_.resize(size_t(n));
    logP_.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
      const double d = kQuiggleLowDb + kQuiggleStepDb * i;
      db_[size_t(i)] = d;
      // Works backwards from output level to the power that causes it, so no equation has to be
      // solved per sample. The powers must rise with the level for the binary search in output().
      logP_[size_t(i)] = std::log10(std::pow(10.0, d / 20.0) / (s.responsivity(d, volts, hz) * loss));
    }
    lowResp_ = s.responsivity(kQuiggleLowDb, volts, hz) * loss;
    highResp_ = s.responsivity(kQuiggleHighDb, volts, hz) * loss;
  }
  double output(double watts) const {
    if (!(watts > 0)) return 0.0;
    const double lp = std::log10(watts);
    // Multiplying by the end's responsivity meets the grid exactly at its first point, and
    // likewise at the last.
    if (lp <= logP_.front()) return watts * lowResp_;
    if (lp >= logP_.back()) return watts * highResp_;
    // The two returns above leave lp strictly inside the grid, so both j - 1 and j are valid.
    const size_t j = size_t(std::upper_bound(logP_.begin(), logP_.end(), lp) - logP_.begin());
    const double t = (lp - logP_[j - 1]) / (logP_[j] - logP_[j - 1]);
    return std::pow(10.0, (db_[j - 1] + t * (db_[j] - db_[j - 1])) / 20.0);
  }
  // The offset is added after output(), so a detector without input still shows it.
  double level(double watts, int) const override { return (output(watts) + offset_) * gain_ / 16384.0; }
  double autoZeroLevel(int) const override { return autoZero_ * gain_ / 16384.0; }

 private:
  std::vector<double> db_, logP_;
  double lowResp_ = 0.0, highResp_ = 0.0;
  double gain_;
  double offset_;     // the output's zero offset (DC Data row 0)
  double autoZero_;   // the output while the auto-zero switch holds it
};

// The calibration output or the zero switch's error: one level whatever the input.
class QuiggleCalOutput final : public DetectorTransfer {
 public:
  explicit QuiggleCalOutput(double level) : level_(level) {}
  double level(double, int) const override { return level_; }

 private:
  double level_;
};

}  // namespace

QuiggleModel::QuiggleModel(std::string serial) : QuiggleModel(QuiggleSensor{}, std::move(serial)) {}

QuiggleModel::QuiggleModel(const QuiggleSensor& sensor, std::string serial, double pathGain)
    : SensorModel(serial), sensor_(sensor), pathGain_(pathGain) {
  sensor_.serial = this->serial();
  // Copied once the serial is in place; the detectors are built from this copy.
  shared_ = std::make_shared<const QuiggleSensor>(sensor_);
}

// Solves directly, for one power, the relation that QuiggleDetector tabulates, without the grid's
// interpolation.
double QuiggleModel::output(double watts, double hz, double degC, uint8_t latch) const {
  if (!(watts > 0)) return 0.0;
  const double volts = sensor_.thermistorVolts(degC);
  const double p = watts * pathLoss(hz, latch);
  auto clamped = [](double d) { return std::clamp(d, kQuiggleLowDb, kQuiggleHighDb); };
  // r / responsivity(20 log10 r) rises with r: bisection over r in dB.
  double lo = -400.0, hi = 200.0;
  // 100 halvings of a 600 dB span end at the limit of double precision.
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (lo + hi);
    const double r = std::pow(10.0, mid / 20.0);
    (r / sensor_.responsivity(clamped(mid), volts, hz) < p ? lo : hi) = mid;
  }
  return std::pow(10.0, 0.5 * (lo + hi) / 20.0);
}

// The order of the tests sets the priority. Latch 0x14 gives the reference because bit 2 is tested
// before the pad, and latch 0x10 gives the pad voltage, about 0.988 V, although bit 7 is clear.
double QuiggleModel::temperatureInput(double degC, uint8_t latch, bool inputZero) const {
  if (inputZero) return 0.0;
  if (latch & 0x04) return kRefVolts;
  if ((latch & 0x12) == 0x10) return kPadVolts / kPadDivider;
  if ((latch & 0x80) == 0) return 0.0;
  return sensor_.thermistorVolts(degC);
}

double QuiggleModel::temperatureFraction(double degC, uint8_t latch, bool inputZero) const {
  // An input of 0 V reads 0.02 / 5 = 0.004, the reference (0.02 + 0.985 x 2.048) / 5, about 0.407.
  return (kTempOffsetVolts + kTempGain * temperatureInput(degC, latch, inputZero)) / 5.0;
}

double QuiggleModel::calibrationFraction(uint8_t latch) const {
  // Bit 2 must be clear as well, matching the reference's priority in temperatureInput(). The pad
  // reads about 0.198, without the temperature path's offset and gain.
  return (latch & 0x16) == 0x10 ? kPadVolts / kPadDivider / 5.0 : 0.0;
}

double QuiggleModel::calibrationOutput(double degC) const {
  const double v = sensor_.thermistorVolts(degC);
  return sensor_.dcRow(0, v) + sensor_.dcRow(1, v);
}

double QuiggleModel::zeroSwitchOutput(double degC) const {
  const double v = sensor_.thermistorVolts(degC);
  return sensor_.dcRow(0, v) - sensor_.dcRow(5, v);
}

DetectorPtr QuiggleModel::peakDetector(double hz, double degC, uint8_t latch, bool meterZeroed) const {
  // All four bits must be set, as in 0xFB & 0x53 = 0x53. Tested before meterZeroed, so calibration
  // wins when both are on.
  if ((latch & kCalibrationLatch) == kCalibrationLatch)
    return std::make_shared<QuiggleCalOutput>(calibrationOutput(degC) * pathGain_ / 16384.0);
  if (meterZeroed) return std::make_shared<QuiggleCalOutput>(zeroSwitchOutput(degC) * pathGain_ / 16384.0);
  const double volts = shared_->thermistorVolts(degC), loss = pathLoss(hz, latch);
  // The method is const but writes the cache, so the lock is held from the comparison until the
  // pointer has been copied for the caller.
  std::lock_guard<std::mutex> hold(cache_->lock);
  DetectorCache& c = *cache_;
  // The key is volts and loss, not temperature and latch, so a latch change that leaves the path
  // alone reuses the detector.
  if (c.detector == nullptr || c.hz != hz || c.volts != volts || c.loss != loss || c.gain != pathGain_) {
    // Replaces only the cache's reference; a caller still holding the earlier detector keeps it.
    c.detector = std::make_shared<QuiggleDetector>(*shared_, hz, volts, loss, pathGain_);
    c.hz = hz;
    c.volts = volts;
    c.loss = loss;
    c.gain = pathGain_;
  }
  return c.detector;
}

double PellinModel::detector(double watts, double hz, bool lowerRange, double degC) const {
  const int range = lowerRange ? 0 : 1;
  // Without power there is no dBm value, so the range's stored zero and its temperature term are
  // given directly.
  if (!(watts > 0)) return (sensor_.zero[range] + sensor_.zeroTc(range, thermistorCode(degC))) / kTwo31;
  const double dbm = 10.0 * std::log10(watts * 1000.0);
  return sensor_.reading(0, range, dbm, hz / 1000.0, thermistorCode(degC)) / kTwo31;
}

std::shared_ptr<const SensorModel> makeSensorModel(SensorFamily family, const std::string& serial) {
  if (family == SensorFamily::WSeries) return std::make_shared<WSeriesModel>(serial.empty() ? "SIM0000001" : serial);
  if (family == SensorFamily::Pellin) return std::make_shared<PellinModel>(serial.empty() ? "SIMP000001" : serial);
  if (family == SensorFamily::Quiggle) return std::make_shared<QuiggleModel>(serial.empty() ? "SIMQ000001" : serial);
  // Every other family becomes an AnalogModel, with the serial passed on unchanged.
  return std::make_shared<AnalogModel>(family, serial);
}

}  // namespace sim
