/*
 * Turns one analytic detector curve into both power readings and the 8192-byte EEPROM image that
 * describes them. The constructor fixes the scale k_ and reading() applies it; the Linearity
 * points come from reading() too, so table and readings agree. blocks() gathers the byte strings
 * of the separate builders in directory order, then image() places them, sums them, applies the
 * faults and writes the directory. Nothing is cached: image() and blockPlace() rebuild from the
 * public fields, so a changed field or fault shows in the next call.
 */
#include "sim/sensors/wseriesSensor.h"

#include <cmath>

namespace sim {

namespace {

// Knee of the detector curve, 10 mW or +10 dBm: far below it a reading follows the power, far
// above it the square root of the power.
constexpr double kCornerMw = 10.0;
constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo47 = 140737488355328.0;

// The range-1 correction the firmware applies to formats 6 and 7 (factor i to point i when range 1
// does not start at 17 dBm): the image stores the points divided by it.
const double kLinCorrection[25] = {1.0,     1.0,     1.0,     1.00041, 1.00039, 1.00097, 1.00143, 1.0018, 1.00211,
                                   1.00239, 1.00263, 1.00284, 1.00304, 1.00321, 1.00338, 1.00353, 1.00367, 1.0038,
                                   1.00393, 1.00404, 1.00415, 1.00426, 1.00436, 1.0,     1.0};

// Keeps the low 8 bits of v; larger or negative values wrap.
void put8(std::vector<uint8_t>& b, int v) { b.push_back(static_cast<uint8_t>(v)); }
// High byte first. A negative value goes out in two's complement: -10 dBm at scale 256 is -2560,
// stored as F6 00.
void put16(std::vector<uint8_t>& b, int v) {
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  b.push_back(static_cast<uint8_t>(v & 0xFF));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, static_cast<int>(v >> 16));
  put16(b, static_cast<int>(v & 0xFFFF));
}
// Fixed-width field: short text is padded with zero bytes and long text is cut at width, with no
// terminator then.
void putText(std::vector<uint8_t>& b, const std::string& s, size_t width) {
  for (size_t i = 0; i < width; ++i) b.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}
// Fixed-point conversion, rounded to nearest with halves away from zero.
int q(double v, double scale) { return static_cast<int>(std::lround(v * scale)); }

// Temperature factor coefficients (x = code / 32768): lower range, upper range.
const double kTempA1[2] = {0.05, 0.08};
const double kTempA2[2] = {-0.02, 0.01};

// Writes 20 bytes: constant, linear and square coefficient, then two zero words. range indexes the
// coefficient arrays directly and so must be 0 or 1. These are the coefficients
// temperatureFactor() evaluates; change both together.
void putTcPolynomial(std::vector<uint8_t>& b, int range) {
  const double one = 8388608.0;   // 2^23: the table value 16384 after the 9-bit rounding
  put32(b, static_cast<uint32_t>(static_cast<int32_t>(one)));
  put32(b, static_cast<uint32_t>(static_cast<int32_t>(std::lround(kTempA1[range] * one))));
  // The int32_t step keeps the sign: -0.02 becomes -167772 and is stored in two's complement.
  // Converting a negative double straight to uint32_t would be undefined.
  put32(b, static_cast<uint32_t>(static_cast<int32_t>(std::lround(kTempA2[range] * one))));
  put32(b, 0);
  put32(b, 0);
}

}  // namespace

// Solves v(P) = k * w / sqrt(1 + w / corner) for k at one reference power. For a Vesk, w is 0.1 mW
// at -10 dBm and k_ comes out near 2.01 x 2^31; range 1 then reads about 0.61 of full scale at +20
// dBm. reading() must not be called before k_ is set.
WSeriesSensor::WSeriesSensor(WSeriesFamily family, uint8_t tableFormat) : family_(family), tableFormat_(tableFormat) {
  // Range 0 reads a fifth of full scale at the switch point, so that with the sensor's gain error
  // (sensors/sensorModel.h) range 1 stays below full scale up to the overload level. A Dorvin
  // calibrates its lower range on the 0 dBm reference as well: its range 0 reads half of full
  // scale there.
  const bool dorvin = family == WSeriesFamily::Dorvin;
  const double w = std::pow(10.0, (dorvin ? calDbm() : switchDbm()) / 10.0);
  k_ = (dorvin ? 0.5 : 0.2) * kTwo31 / (w / std::sqrt(1.0 + w / kCornerMw));
}

// Any range other than 0 counts as range 1. At -10 dBm a Vesk reads about 429496730 in range 0 and
// a hundredth of that in range 1.
double WSeriesSensor::reading(double dbm, int range) const {
  const double w = std::pow(10.0, dbm / 10.0);
  const double v = k_ * w / std::sqrt(1.0 + w / kCornerMw);
  return range == 0 ? v : v / gainRatio_;
}

uint32_t WSeriesSensor::cwCalReading() const {
  return family_ == WSeriesFamily::Dorvin ? static_cast<uint32_t>(std::lround(reading(calDbm(), 0))) : 0;
}

// A ratio of two range-0 readings, so k_ cancels and the result is the same for each family.
double WSeriesSensor::normalised(double dbm) const { return reading(dbm, 0) / reading(fullScaleDbm(), 0) * kTwo47; }

// Inverts normalised() by bisection, which works because the curve rises steadily with power. A
// hundred halvings of the 160 dB span go down to double precision; values outside it settle at
// -120 or +40 dBm.
double WSeriesSensor::dbmForNormalised(double v) const {
  double lo = -120.0, hi = 40.0;
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (lo + hi);
    (normalised(mid) < v ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// x runs from 0 to just under 2. At code 32768 range 0 gives 1 + 0.05 - 0.02 = 1.03 and range 1
// gives 1.09.
double WSeriesSensor::temperatureFactor(int range, uint16_t code) const {
  const double x = code / 32768.0;
  const int r = range == 0 ? 0 : 1;
  return 1.0 + kTempA1[r] * x + kTempA2[r] * x * x;
}

// Falls with frequency: at 18 GHz it is 0.97 at the low level and 0.964 at the high one.
double WSeriesSensor::calFactor(uint32_t kHz, int level) const {
  const double f = kHz / 18.0e6;
  return 1.0 - 0.03 * std::pow(f, 0.7) - (level == 0 ? 0.0 : 0.006 * f);
}

// In kHz and ascending; the first and last entries equal the frequency limits basicParamsBlock()
// writes.
std::vector<uint32_t> WSeriesSensor::calFrequencies() const {
  return {10000, 50000, 100000, 500000, 1000000, 2000000, 4000000, 6000000, 8000000, 10000000, 12000000, 15000000,
          18000000};
}

// The field widths add up to 60 bytes whatever the length of the strings.
std::vector<uint8_t> WSeriesSensor::header() const {
  std::vector<uint8_t> b;
  putText(b, model, 16);
  putText(b, serial, 10);
  putText(b, calDate, 8);
  putText(b, "SIMLAB", 8);
  put8(b, static_cast<int>(family_));
  put8(b, minorRevision);
  putText(b, "TRK-SIM-0001", 16);
  return b;
}

std::vector<uint8_t> WSeriesSensor::linearity() const {
  std::vector<uint8_t> b;
  const double step = powerStepDb();
  // The +1 counts both ends of the grid: -74 to -10 dBm gives 65 points at 1 dB or 33 at 2 dB. The
  // switch power is the last point of range 0 and the first of range 1, so it is stored once for
  // each range.
  const int n0 = static_cast<int>(std::lround((switchDbm() - gridLowDbm()) / step)) + 1;
  const int n1 = static_cast<int>(std::lround((fullScaleDbm() - switchDbm()) / step)) + 1;
  put8(b, 2);
  put16(b, q(fullScaleDbm(), 256));
  put16(b, q(gridLowDbm(), 256));
  put16(b, q(step, 4096));
  put8(b, n0);
  put8(b, 4);
  for (int i = 0; i < n0; ++i) put32(b, static_cast<uint32_t>(std::lround(reading(gridLowDbm() + i * step, 0))));
  put16(b, q(switchDbm(), 256));
  put16(b, q(step, 4096));
  put8(b, n1);
  put8(b, 4);
  const bool corrected = tableFormat_ == 6 || tableFormat_ == 7;
  for (int i = 0; i < n1; ++i) {
    double v = reading(switchDbm() + i * step, 1);
    // Divided here so that the firmware's multiplication restores the plain reading. The bound
    // keeps i inside the 25-entry table; the 2 dB grid of formats 6 and 7 uses 16 of them.
    if (corrected && i < 25) v /= kLinCorrection[i];
    put32(b, static_cast<uint32_t>(std::lround(v)));
  }
  return b;
}

std::vector<uint8_t> WSeriesSensor::tempComp(int format) const {
  std::vector<uint8_t> b;
  if (format == 1) {
    put8(b, 32);
    for (int i = 0; i < 32; ++i) putTcPolynomial(b, 0);
  } else if (format == 2) {
    // Table 0 the high octaves (upper range), table 1 the low ones (lower range).
    put8(b, 2);
    put8(b, 0);
    put8(b, 11);
    // The number of polynomials must match the count byte written just before; 11 and 21 together
    // make the 32 that format 1 holds in one table.
    for (int i = 0; i < 11; ++i) putTcPolynomial(b, 1);
    put8(b, 11);
    put8(b, 21);
    for (int i = 0; i < 21; ++i) putTcPolynomial(b, 0);
    put8(b, 2);
    for (int i = 0; i < 10; ++i) put32(b, 0);
  } else {
    // Taken for any format other than 1 and 2; four polynomials make the block 82 bytes long.
    put8(b, 2);
    for (int i = 0; i < 4; ++i) putTcPolynomial(b, 0);
    put8(b, 2);
  }
  return b;
}

std::vector<uint8_t> WSeriesSensor::calFactors(int format) const {
  std::vector<uint8_t> b;
  const std::vector<uint32_t> f = calFrequencies();
  // Appends 8 bytes for each frequency: the kHz value, then the low-level and high-level factor
  // with 16384 standing for 1.0, so 0.97 is stored as 15892.
  auto points = [&] {
    for (uint32_t k : f) {
      put32(b, k);
      put16(b, q(calFactor(k, 0), 16384));
      put16(b, q(calFactor(k, 1), 16384));
    }
  };
  if (format == 1) {
    put16(b, q(calLevelDbm(0), 256));
    put16(b, q(calLevelDbm(1), 256));
    put16(b, static_cast<int>(f.size()));
    put8(b, 0);
    put16(b, 8);
    points();
  } else {
    put8(b, 2);
    put16(b, static_cast<int>(f.size()));
    put8(b, 0);
    put16(b, 8);
    // Both tables carry the same levels and points; in this layout the levels stand before each
    // table, not once at the front.
    for (int t = 0; t < 2; ++t) {
      put16(b, q(calLevelDbm(0), 256));
      put16(b, q(calLevelDbm(1), 256));
      points();
    }
  }
  return b;
}

// Each later format extends the field list, so the order of the writes is the layout. The block is
// 19 or 21 bytes in format 1, 31 in format 2 and 47 from format 3 on.
std::vector<uint8_t> WSeriesSensor::misc(int format) const {
  std::vector<uint8_t> b;
  put16(b, 0);
  put16(b, q(switchDbm(), 256));
  put8(b, 8);   // 0.5 dB hysteresis
  put16(b, q(calDbm(), 256));  // zero level: the calibration power (the power reference's level)
  if (format == 1) {
    put32(b, 262144);
    put8(b, 7);
    put8(b, 35);
    put16(b, 1638);
    put16(b, 0);
    put16(b, 0);
    // Table format 1 has no overload field here, which makes its block two bytes shorter.
    if (tableFormat_ > 1) put16(b, q(overloadDbm(), 256));
    return b;
  }
  put32(b, 262144);
  put32(b, 262144);
  put32(b, cwCalReading());
  put8(b, 7);
  put8(b, 35);
  put8(b, 7);
  put8(b, 35);
  put16(b, 1638);
  put16(b, 0);
  put16(b, 0);
  put16(b, q(overloadDbm(), 256));
  if (format >= 3) {
    put16(b, 0);   // type offset 0 dB
    put8(b, 5);
    put8(b, 5);
    put8(b, 7);
    put8(b, 7);
    put16(b, q(-60.0, 256));
    put16(b, q(-20.0, 256));
    put8(b, 3);
    put8(b, 4);
    put16(b, 1000);
    put16(b, q(3.0, 256));
  }
  return b;
}

std::vector<uint8_t> WSeriesSensor::basicParamsBlock() const {
  std::vector<uint8_t> b;
  put16(b, q(lowestDbm(), 256));
  put16(b, q(fullScaleDbm(), 256));
  put16(b, q(overloadDbm(), 256));
  put16(b, q(overloadDbm(), 256));
  put32(b, 10000);
  put32(b, 18000000);
  put32(b, 0);
  return b;
}

std::vector<uint8_t> WSeriesSensor::autoFilterBlock() const {
  std::vector<uint8_t> b;
  const int n = 4;
  put8(b, n);
  for (int set = 0; set < 2; ++set) {
    // Set 0 holds -60, -50, -40 and -30 dBm; set 1 lies 5 dB higher.
    for (int i = 0; i < n; ++i) put16(b, q(-60.0 + 10 * i + set * 5, 256));
    // One row more than there are powers. In set 0 the first row is 16, 32, 48, 64 and the last 1,
    // 2, 3, 4; set 1 adds 1 to each value, so the sets can be told apart.
    for (int e = 0; e <= n; ++e)
      for (int k = 0; k < 4; ++k) put16(b, (1 << (n - e)) * (k + 1) + set);
  }
  return b;
}

// The order here is the directory order, and its last block is the one that blockAtEnd and
// blockPastEnd act on.
std::vector<WSeriesSensor::Block> WSeriesSensor::blocks() const {
  std::vector<Block> out;
  if (!faults.noHeader) out.push_back({4, 1, header()});
  out.push_back({1, 1, linearity()});
  // Listed ahead of the regular Temp-Comp block, so a type-only search with blockPlace() finds
  // format 3 first.
  if (tempCompFormat3Too) out.push_back({2, 3, tempComp(3)});
  if (tempCompFormat != 0) out.push_back({2, static_cast<uint8_t>(tempCompFormat), tempComp(tempCompFormat)});
  if (calFactorFormat != 0) out.push_back({3, static_cast<uint8_t>(calFactorFormat), calFactors(calFactorFormat)});
  if (miscFormat != 0) out.push_back({5, static_cast<uint8_t>(miscFormat), misc(miscFormat)});
  if (basicParams) out.push_back({6, 2, basicParamsBlock()});
  if (autoFilter) out.push_back({8, 1, autoFilterBlock()});
  return out;
}

std::vector<uint8_t> WSeriesSensor::image() const {
  std::vector<Block> list = blocks();
  struct Entry {
    uint16_t address;
    uint8_t type, format;
    uint16_t length;
    uint8_t checksum;
  };
  std::vector<Entry> entries;
  std::vector<uint8_t> img(8192, 0xFF);
  // Added entries must be counted before the first block is placed, or the longer directory would
  // overwrite it. Seven blocks and no extras put the first block at 5 + 7 * 7 = 54.
  const size_t extra = (faults.duplicateType ? 1 : 0) + (faults.extraEntryType || faults.extraEntryFormat ? 1 : 0);
  uint32_t at = static_cast<uint32_t>(5 + 7 * (list.size() + extra));
  for (size_t i = 0; i < list.size(); ++i) {
    Block& b = list[i];
    if (faults.blockAtEnd && i + 1 == list.size()) at = static_cast<uint32_t>(8192 - b.bytes.size());
    uint8_t sum = 0;
    // Summed from the intact bytes, before a flip or a shortened length, so those faults leave the
    // stored checksum as it was.
    for (uint8_t v : b.bytes) sum = static_cast<uint8_t>(sum + v);
    uint16_t length = static_cast<uint16_t>(b.bytes.size());
    if (faults.cutBlockType == b.type) --length;
    uint16_t address = static_cast<uint16_t>(at);
    if (faults.blockPastEnd && i + 1 == list.size()) address = static_cast<uint16_t>(8193 - length);
    // The bound matters for blockPastEnd, whose last byte would land at 8192, one past the image.
    for (size_t k = 0; k < b.bytes.size() && address + k < 8192; ++k) img[address + k] = b.bytes[k];
    if (faults.flipBlockType == b.type && (faults.flipBlockFormat == 0 || faults.flipBlockFormat == b.format))
      img[address + b.bytes.size() / 2] ^= 0x5A;
    entries.push_back({address, b.type, b.format, length, sum});
    // Advances by the real size, not the listed one, so a cut length does not move the blocks
    // after it.
    at += static_cast<uint32_t>(b.bytes.size());
  }
  if (faults.duplicateType) {
    for (const Entry& e : entries)
      if (e.type == faults.duplicateType) {
        Entry copy = e;
        copy.address = static_cast<uint16_t>(at);   // erased bytes: fails its checksum
        entries.push_back(copy);
        // Leaving the loop at once is required: push_back may reallocate entries and invalidate
        // the iterators.
        break;
      }
  }
  if (faults.extraEntryType || faults.extraEntryFormat) {
    const uint8_t type = static_cast<uint8_t>(faults.extraEntryType ? faults.extraEntryType : 5);
    const uint8_t format = static_cast<uint8_t>(faults.extraEntryFormat ? faults.extraEntryFormat : 1);
    // Four erased bytes sum to 4 * 255 = 1020, whose low byte is 0xFC, so over erased memory this
    // entry passes its checksum.
    entries.push_back({static_cast<uint16_t>(at), type, format, 4, 0xFC});
  }
  img[0] = static_cast<uint8_t>(faults.tableFormatOverride >= 0 ? faults.tableFormatOverride : tableFormat_);
  img[1] = 0;
  img[2] = 0x12;
  img[3] = 0x34;
  // noDirectory zeroes only the count; the entries are still written below.
  img[4] = static_cast<uint8_t>(faults.noDirectory ? 0 : entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* p = &img[5 + 7 * i];
    const Entry& e = entries[i];
    p[0] = static_cast<uint8_t>(e.address >> 8);
    p[1] = static_cast<uint8_t>(e.address);
    p[2] = e.type;
    p[3] = e.format;
    p[4] = static_cast<uint8_t>(e.length >> 8);
    p[5] = static_cast<uint8_t>(e.length);
    p[6] = e.checksum;
  }
  return img;
}

// Searches a freshly built image, so it reports what the directory lists, faults included. The
// first match wins; without one the outputs stay untouched.
bool WSeriesSensor::blockPlace(int type, int format, uint16_t& address, uint16_t& length) const {
  const std::vector<uint8_t> img = image();
  for (int i = 0; i < img[4]; ++i) {
    const uint8_t* p = &img[5 + 7 * i];
    if (p[2] == type && (format == 0 || p[3] == format)) {
      address = static_cast<uint16_t>((p[0] << 8) | p[1]);
      length = static_cast<uint16_t>((p[4] << 8) | p[5]);
      return true;
    }
  }
  return false;
}

}  // namespace sim
