// The CCDF engine's statistics: average and peak, the percentage above a power, the power
// exceeded by a share of the samples, the results record and the CCDF trace.
#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/logging.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/ccdf.h"
#include "src/meas/channel.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/debug.h"
#include "src/meas/maths.h"
#include "src/meas/mp.h"

namespace {

// 3e-8 W is about -45.2 dBm. Keeping the average at or above this positive value lets the other
// methods divide by averagePower and take logarithms of the ratio without meeting zero.
constexpr float kAverageFloor = 3e-8f;

// Holds a semaphore for the length of a scope, so every return path of the methods below gives it
// back. The constructor waits without a time limit.
struct Held {
  explicit Held(SEM_ID m) : m_(m) { semTake(m_, WAIT_FOREVER); }
  ~Held() { semGive(m_); }
  SEM_ID m_;
};

}  // namespace

// Scans the bins upwards and leaves the index of the last one with a count in maxBinOut. With an
// empty histogram maxBinOut is never written, so the caller's earlier value stays.
float CCDFCtrl::findCCDFAvePowerAndMax(int& maxBinOut) {
  const int bank = bankInUse.load();
  // At least 1, because the count of finished blocks is a divisor below and may still be 0.
  const uint32_t blocks = std::max<uint32_t>(1, blocksDone.load());
  double sum = 0.0;
  for (int b = 0; b < CCDF_BINS; ++b) {
    if (histogram[b] == 0) continue;
    maxBinOut = b;
    sum += static_cast<double>(histogram[b] / blocks) * binStartPower[bank][b];
  }
  // With no capture counted there is nothing to divide by: the floor.
  if (samplesCounted == 0) return kAverageFloor;
  return std::max(static_cast<float>(sum / static_cast<double>(samplesCounted)), kAverageFloor);
}

// Returns the percentage of all samples above a power, with 0 when nothing was counted. For
// example, a bin of 100 samples with its middle at 1.0 W and the next middle at 2.0 W gives, for
// 1.25 W, a share of (2.0 - 1.25) / 1.0 = 0.75, so 75 samples are added.
float CCDFCtrl::findPowerPct(float watts) {
  if (totalSamples == 0) return 0.0f;
  const int bank = bankInUse.load();
  const float* mid = binMidPower[bank];
  const int range = std::clamp(accRange.load(), 0, CCDF_RANGES - 1);
  // Index order is power order only within a gain path: the low-gain bins follow the high-gain
  // ones, and those below the stage switch are empty with low powers. So every bin is weighed on
  // its own: whole when its middle lies at or above the power, otherwise the share of it between
  // the power and the middle of the next bin up of its path.
  unsigned long long cumulative = 0;
  for (int b = 0; b < CCDF_BINS; ++b) {
    const unsigned long long count = histogram[b];
    if (count == 0) continue;
    if (mid[b] >= watts) {
      cumulative += count;
      continue;
    }
    // The last bin of a gain path has no neighbour to interpolate towards, as the next index
    // belongs to another path with unrelated powers. Such a bin counts whole or not at all.
    if (b == CCDF_BINS - 1 || segmentOf(range, b + 1).path != segmentOf(range, b).path) continue;
    const float span = mid[b + 1] - mid[b];
    // Written as a negated comparison so that a NaN span is skipped as well as a zero or negative
    // one.
    if (!(span > 0.0f) || mid[b + 1] <= watts) continue;
    const float fraction = std::clamp((mid[b + 1] - watts) / span, 0.0f, 1.0f);
    cumulative += static_cast<unsigned long long>(fraction * static_cast<float>(count));
  }
  return static_cast<float>(100.0 * static_cast<double>(cumulative) / static_cast<double>(totalSamples));
}

// Walks down from bin, adding counts until cumulative reaches goal. On entry cumulative must
// already include the count of bin. Both are updated in place, so a caller with rising goals
// continues where the last call stopped. For example, with goal 100, 80 counted at bin 10 and 40
// samples in bin 9, the walk stops at bin 9 with 120; the excess of 20 gives a fraction of 0.5, a
// power halfway between the middles of bins 9 and 10.
float CCDFCtrl::findPctPower(int& bin, unsigned long long& cumulative, unsigned long long goal) {
  const float* mid = binMidPower[bankInUse.load()];
  while (cumulative < goal && bin > 0) {
    --bin;
    cumulative += histogram[bin];
  }
  float p = mid[bin];
  if (bin < CCDF_BINS - 1) {
    // The counts are unsigned, so a walk that ends at bin 0 short of the goal must not be
    // subtracted directly; it would wrap to a huge excess.
    const unsigned long long excess = cumulative > goal ? cumulative - goal : 0;
    // A bin with no count adds nothing to interpolate.
    const float fraction =
        histogram[bin] != 0 ? static_cast<float>(static_cast<double>(excess) / static_cast<double>(histogram[bin])) : 0.0f;
    p = mid[bin] + fraction * (mid[bin + 1] - mid[bin]);
  }
  // The result is in dB relative to averagePower, which must therefore be set before the call.
  return static_cast<float>(10.0 * std::log10(static_cast<double>(p) / static_cast<double>(averagePower)));
}

void CCDFCtrl::genCCDFPowerTable() {
  const int bank = bankInUse.load();
  // Has to come first: everything below uses averagePower or maxBin, directly or through
  // findPctPower.
  averagePower = findCCDFAvePowerAndMax(maxBin);
  results.probAtAverage = findPowerPct(averagePower);
  results.average = static_cast<float>(cvtWattsToDbm(averagePower));
  results.samplesCounted = totalSamples;
  const float peakWatts = binStartPower[bank][maxBin];
  results.peak = static_cast<float>(cvtWattsToDbm(peakWatts));
  results.peakToAverage = static_cast<float>(10.0 * std::log10(static_cast<double>(peakWatts) / averagePower));
  int bin = maxBin;
  unsigned long long cumulative = histogram[maxBin];
  // Ordered from the rarest share to the most common, because bin and cumulative carry over
  // between the calls and the walk only goes down.
  float* const fields[6] = {&results.pwrAt00001pct, &results.pwrAt0001pct, &results.pwrAt001pct,
                            &results.pwrAt01pct, &results.pwrAt1pct, &results.pwrAt10pct};
  // Total / 1000000 is 0.0001 percent, and each step multiplies the goal by ten up to total / 10,
  // which is 10 percent. With 50 million samples the goals run 50, 500 and so on to 5 million.
  // Below one million samples the first goal is 0 and the walk does not move.
  unsigned long long divisor = 1000000;
  for (float* f : fields) {
    *f = findPctPower(bin, cumulative, totalSamples / divisor);
    divisor /= 10;
  }
  meas_debugPrint("CCDF average power is %gW(%gdBm)\n", static_cast<double>(averagePower),
                  static_cast<double>(results.average));
  meas_debugPrint("CCDF Max ADC %X, Max Pwr %gW(%gdBm)\n", static_cast<unsigned>(binMidCode[bank][maxBin]),
                  static_cast<double>(peakWatts), static_cast<double>(results.peak));
  // The held ADC code and its power only go to the debug output; the results record takes its peak
  // from the histogram.
  const uint16_t held = maxAdc.load();
  const float heldWatts = channel->measPath->convertRADCtoPower(held, maxAdcValid.load() != 0, false, false);
  meas_debugPrint("Actual MAx ADC %X, Max Pwr %gW(%gdBm)\n", static_cast<unsigned>(held),
                  static_cast<double>(heldWatts), cvtWattsToDbm(heldWatts));
  meas_debugPrint("Total samples counted = %ld\n", static_cast<long>(totalSamples));
}

// Percentage of samples above a level given in dB relative to the average: 3 dB asks for about
// 1.995 times averagePower. Without data it returns false and leaves *percent alone. The data is
// waited for before the mutex is taken, so a long wait does not hold it.
bool CCDFCtrl::getProbabiltyMeasurement(bool wait, float dB, float* percent) {
  if (!dataAvailable(wait)) return false;
  Held h(mutex);
  const float watts = static_cast<float>(std::pow(10.0, dB / 10.0) * averagePower);
  *percent = findPowerPct(watts);
  meas_debugPrint("getProbabiltyMeasurement %fdB, %gwatts, %fpct*\n", static_cast<double>(dB),
                  static_cast<double>(watts), static_cast<double>(*percent));
  return true;
}

// The inverse of getProbabiltyMeasurement: the level in dB above the average that the given
// percentage of samples exceeds.
bool CCDFCtrl::getPowerMeasurement(bool wait, float percent, float* dB) {
  if (!dataAvailable(wait)) return false;
  Held h(mutex);
  // The integer division by 100 comes first, so 1000050 samples at 10 percent give a goal of 10000
  // x 10 = 100000.
  const unsigned long long goal =
      static_cast<unsigned long long>(static_cast<float>(totalSamples / 100) * percent);
  int bin = maxBin;
  unsigned long long cumulative = histogram[maxBin];
  *dB = findPctPower(bin, cumulative, goal);
  return true;
}

// Fills out with percentages at powers spaced evenly in dB from the average to maxDb above it, by
// interpolating between the histogram's bins. A false return leaves out untouched.
bool CCDFCtrl::genCCDFTraceData(bool wait, float* out, int numOfPoints, float maxDb) {
  // 1
  if (numOfPoints > CCDF_TRACEMAX_NUM_POINTS) {
    handle_assert_error("numOfPoints <= CCDF_TRACEMAX_NUM_POINTS", __FILE__, __LINE__);
    return false;
  }
  if (numOfPoints < 1) return false;
  // Allocated ahead of the lock. The node walk adds at most one node per bin, so the reserved
  // space is enough and nothing is reallocated while the mutex is held.
  std::vector<float> x(CCDF_TRACEMAX_NUM_POINTS), nodePower, nodeProb;
  nodePower.reserve(CCDF_BINS);
  nodeProb.reserve(CCDF_BINS);
  // 2
  if (!dataAvailable(wait)) return false;
  const uint64_t start = cw_timeBase();
  {
    Held h(mutex);
    const int bank = bankInUse.load();
    const int range = std::clamp(accRange.load(), 0, CCDF_RANGES - 1);
    const float* startPower = binStartPower[bank];
    // 3
    const double step = numOfPoints > 1 ? static_cast<double>(maxDb) / (numOfPoints - 1) : 0.0;
    // With 501 points and a maxDb of 50 the step is 50 / 500 = 0.1 dB; a single point sits at the
    // average itself.
    double dbAt = 0.0;
    for (int k = 0; k < numOfPoints; ++k) {
      x[size_t(k)] = static_cast<float>(std::pow(10.0, dbAt / 10.0) * averagePower);
      dbAt += step;
    }
    // 4: nodes from the peak down to the average, leaving the low-gain path at the threshold.
    const float thresholdPower = hiGainThresholdPower.load();
    const int thresholdCode = hiGainThresholdCode.load();
    // PCHIP takes fewer than 3000 strictly rising nodes.
    constexpr size_t kMaxNodes = 2999;
    int j = maxBin;
    int path = segmentOf(range, maxBin).path;
    unsigned long long cumulative = 0;
    const double total = totalSamples != 0 ? static_cast<double>(totalSamples) : 1.0;
    while (startPower[j] > averagePower && j > 0) {
      cumulative += histogram[j];
      const float probability = static_cast<float>(static_cast<double>(cumulative) / total);
      // The powers must fall strictly here to rise strictly after the reversal. A bin that is not
      // below the last node only updates that node's probability.
      if (!nodePower.empty() && startPower[j] >= nodePower.back()) {
        nodeProb.back() = probability;  // equal powers make one node
      } else if (nodePower.size() < kMaxNodes) {
        nodePower.push_back(startPower[j]);
        nodeProb.push_back(probability);
      }
      --j;
      // Once the low-gain powers drop under the threshold, the walk jumps to the high-gain bins
      // around the threshold code: q stops at the first bin whose lower code edge is not above it,
      // and j goes two bins further down. Clearing path makes this happen once.
      if (path == 1 && startPower[j] < thresholdPower) {
        const int half = segmentOf(range, j).step / 2;
        int q = j;
        while (q > 0 && static_cast<int>(binMidCode[bank][q]) - half > thresholdCode) --q;
        j = std::max(0, q - 2);
        path = 0;
      }
    }
    // 5
    std::reverse(nodePower.begin(), nodePower.end());
    // Both lists are reversed together so that each probability stays with its power.
    std::reverse(nodeProb.begin(), nodeProb.end());
    // 6
    int lastValid = -1;
    // No sample lies above the peak bin, so points at or beyond its start power are 0 and only the
    // points up to lastValid are interpolated.
    for (int k = 0; k < numOfPoints; ++k) {
      if (x[size_t(k)] < startPower[maxBin])
        lastValid = k;
      else
        out[k] = 0.0f;
    }
    // 7
    if (nodePower.size() < 3 || lastValid <= 0) {
      // probAtAverage is already a percentage, so it is not multiplied by 100 as the interpolated
      // values are.
      out[0] = results.probAtAverage;
    } else {
      // The routine indexes its arrays from 1, hence each pointer moved back by one element.
      // lastValid is an index, so the number of points is one more.
      pchip.pchip32(nodePower.data() - 1, nodeProb.data() - 1, static_cast<int32_t>(nodePower.size()), x.data() - 1,
                    lastValid + 1, out - 1);
      // The nodes hold fractions of the total, from 0 to 1. Scaling every point does no harm to
      // the zeros already set beyond the peak.
      for (int k = 0; k < numOfPoints; ++k) out[k] *= 100.0f;
    }
  }
  // 8
  corvid1_printf(3, "CCDFCtrl::genCCDFTraceData(): %lu ms\n", static_cast<unsigned long>((cw_timeBase() - start) / 25000));
  return true;
}
