/*
 * Stores what the host configures and answers its requests from the last acquisition. configure()
 * files each message in s_, and acquire() turns one triggered stretch of the signal's envelope
 * into gate results, raw statistics, hold codes and a pulse width. request() sends those back as
 * computed, while traces, transitions and instants are worked out on demand from the envelope and
 * detector that acquire() kept. Such replies therefore follow the settings in force when they are
 * requested, but the gates and raw records keep those of the acquisition. Noise and random
 * envelopes draw from the one generator rng_, so the order of calls and draws decides the values a
 * given seed yields.
 */
#include "sim/dap/dspEngine.h"

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstring>
#include <limits>

namespace sim {

namespace {

// Fills reply words that have no value, such as unused edge slots in transitions() and unused
// instants.
constexpr UINT32 kInvalid = 0xFFFFFFFF;
constexpr double kDefaultSampleRate = 100e6;
constexpr int kTransitionEntries = 10;
constexpr UINT32 kMaxTracePoints = 1024, kMaxChunk = 256;
constexpr int kNoiseTraceSamples = 1000;
constexpr double kQ31PerCode = 131072.0;  // 2^17, a code on the raw means' Q31 scale
constexpr double kTableFullScale = 2147483648.0;  // 2^31, level 1 of the tables on the corrected scale

// Copies the bit pattern instead of converting the value, since float results travel in 32-bit
// reply words; memcpy does this without breaking the aliasing rules.
UINT32 bits(float f) {
  UINT32 w;
  std::memcpy(&w, &f, 4);
  return w;
}

float real(UINT32 w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// Rounded and saturated to a signed word; NaN reads 0.
INT32 toCode(double v) {
  // Only NaN compares unequal to itself. It has to be caught here because clamp would pass it on
  // to lround, whose result would then be unspecified.
  if (!(v == v)) return 0;
  return INT32(
      std::lround(std::clamp(v, double(std::numeric_limits<INT32>::min()), double(std::numeric_limits<INT32>::max()))));
}

// Processor time of the calling thread: what a computation costs, whatever else the machine runs.
double threadSeconds() {
  // The zero initialisation makes the function return 0 if the clock call fails.
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

}  // namespace

DspEngine::DspEngine(uint64_t seed) : rng_(seed) {}

// Words missing from a short message read as 0, so most types accept any length. A stored setting
// changes later replies that go through reading() at once, but results already held in gates_ and
// raw_ stay as they are.
bool DspEngine::configure(UINT32 type, const std::vector<UINT32>& d) {
  auto word = [&](size_t i) { return i < d.size() ? d[i] : 0u; };
  switch (type) {
    case 0x1005:
    case 0x1006:
      s_.captureContinuous = type == 0x1005;
      s_.captureWord = word(0);
      return true;
    case 0x1009:
    case 0x100A:
    case 0x100B:
    case 0x100C:
      // First and last sample of the gate, counted from the start of the capture, the last one
      // included.
      s_.windows[type - 0x1009] = {word(0), word(1)};
      return true;
    case 0x100D:
      s_.traceOn = true;
      return true;
    case 0x100E:
      s_.traceOn = false;
      return true;
    case 0x100F:
      s_.gainFlag = word(0);
      // The gain arrives as float bits. A value of zero also switches the whole correction path
      // off, see correctionsApply().
      s_.gain = real(word(1));
      for (size_t i = 0; i < 4; ++i) s_.corrections[i] = word(2 + i);
      return true;
    case 0x1010:
      // Word 0 is the number of samples before the trigger and word 1 the capture size, both read
      // as signed wherever they are used.
      for (size_t i = 0; i < 8; ++i) s_.triggerData[i] = word(i);
      s_.triggerDataReceived = true;
      return true;
    case 0x1011:
      for (size_t i = 0; i < 9; ++i) s_.traceParams[i] = word(i);
      return true;
    case 0x1012:
      s_.videoAverage = real(word(0));
      return true;
    case 0x1013:
      s_.triggerMode = word(0);
      return true;
    case 0x1014:
      // The table gets 650 entries whatever the message length, with zeros for missing words, so
      // the size test in tableLookup() passes after any such message.
      s_.v2p.assign(650, 0.0f);
      for (size_t i = 0; i < 650; ++i) s_.v2p[i] = real(word(i));
      return true;
    case 0x1015:
      s_.v2pOn = true;
      return true;
    case 0x1016:
      s_.v2pOn = false;
      return true;
    case 0x1017:
      s_.frequencyRange = 1;
      return true;
    case 0x1018:
      s_.frequencyRange = 2;
      return true;
    case 0x1019:
      s_.meterRange = word(0);
      return true;
    case 0x101A:
    case 0x101B:
    case 0x101C: {
      DspFilter& f = s_.filters[type - 0x101A];
      // One message type carries two forms told apart by length: seven words or more are filter
      // settings, anything shorter is the on/off selection with its length.
      if (d.size() >= 7) {
        for (size_t i = 0; i < 7; ++i) f.settings[i] = d[i];
        f.settingsReceived = true;
      } else {
        f.enabled = word(0);
        f.length = word(1);
      }
      return true;
    }
    case 0x101D:
    case 0x101E:
    case 0x101F:
    case 0x1020:
    case 0x1021:
    case 0x1022: {
      // The six types run through filter and sensor range in pairs: 0x1020 gives i = 3, hence
      // filter 1, coefficient set 1.
      const UINT32 i = type - 0x101D;
      std::vector<INT32>& c = s_.filters[i / 2].coefficients[i % 2];
      // The taps take the length of the message, so an empty message clears the set and
      // videoFilter() then falls back to the other one or skips the filter.
      c.assign(d.begin(), d.end());
      return true;
    }
    case 0x1023:
      s_.decimation = std::max<UINT32>(1, word(0));
      return true;
    case 0x1024:
    case 0x1025: {
      std::vector<float>& t = s_.vbfr[type - 0x1024];
      t.resize(d.size());
      for (size_t i = 0; i < d.size(); ++i) t[i] = real(d[i]);
      return true;
    }
    case 0x1026:
      s_.fastBufferSize = word(0);
      // Readings queued under the old size are dropped without being counted in fastLost_.
      fast_.clear();
      return true;
    case 0x1027:
      for (size_t i = 0; i < 3; ++i) s_.traceRefs[i] = real(word(i));
      return true;
    case 0x1028:
      s_.instantLevel = real(word(0));
      return true;
    case 0x1040:
      s_.autoZeroOn = true;
      return true;
    case 0x1041:
      s_.autoZeroOn = false;
      return true;
    case 0x1044:
      s_.sensorType = word(0);
      return true;
    case 0x1045:
      s_.otherSensorType = word(0);
      return true;
    case 0x1048:
      s_.linearitySamples = word(0);
      return true;
    default:
      return false;
  }
}

// Adds the processor time of every request to answerSeconds_, including those that are not served.
bool DspEngine::request(UINT32 type, const std::vector<UINT32>& d, UINT32& replyType, std::vector<UINT32>& reply) {
  const double began = threadSeconds();
  const bool served = answer(type, d, replyType, reply);
  answerSeconds_ += threadSeconds() - began;
  return served;
}

// The reply is cleared before the type is examined, so an unknown type leaves it empty and
// replyType untouched.
bool DspEngine::answer(UINT32 type, const std::vector<UINT32>& d, UINT32& replyType, std::vector<UINT32>& reply) {
  auto word = [&](size_t i) { return i < d.size() ? d[i] : 0u; };
  reply.clear();
  if (type >= 0x1029 && type <= 0x102F) {
    replyType = 0x2001;
    reply = merged(type);
    return true;
  }
  switch (type) {
    case 0x1030:
    case 0x1031:
    case 0x1032:
    case 0x1033: {
      const size_t g = type - 0x1030;
      replyType = 0x2002 + UINT32(g);
      for (float v : gates_[g]) reply.push_back(bits(v));
      return true;
    }
    case 0x1034:
    case 0x1035:
      replyType = type == 0x1034 ? 0x2006 : 0x2007;
      reply.assign(raw_[type - 0x1034].begin(), raw_[type - 0x1034].end());
      return true;
    case 0x1036:
      replyType = 0x2008;
      reply = displayTrace(word(1), word(2));
      return true;
    case 0x103D:
      replyType = 0x200D;
      reply = transitions();
      return true;
    case 0x103E:
      replyType = 0x200E;
      reply = longTraceChunk(word(0), word(1), word(2));
      return true;
    case 0x103F:
      replyType = 0x2010;
      // The count is fixed before the loop because pop_front shrinks the queue. With a size of 10
      // and 7 readings queued, 7 are sent, as 21 words.
      for (size_t n = std::min<size_t>(s_.fastBufferSize, fast_.size()); n > 0; --n) {
        for (float v : fast_.front()) reply.push_back(bits(v));
        fast_.pop_front();
      }
      return true;
    case 0x1042: {
      // Each meter range's raw mean (uncorrected) while the sensor's auto-zero switch holds its
      // output, at a sixteenth of the raw means' scale, averaged over the capture.
      replyType = 0x200F;
      // At least one sample, so the square root below never divides by zero before trigger data
      // arrives.
      const double samples = std::max(1.0, double(INT32(s_.triggerData[1])));
      for (int path = 0; path < 2; ++path) {
        const double level = detector_ ? detector_->autoZeroLevel(kSensitiveRange) : 0.0;
        const double code = frontEnd_ != nullptr ? frontEnd_->meanCode(level, path) : level * kAdcCodes;
        const double noisy = code + rng_.normal() * meanNoise_ / std::sqrt(samples);
        // Mid-scale reads 0 and one code is worth 131072 / 16 = 8192, so code 0 gives -8192 x 8192
        // = -2^26.
        reply.push_back(UINT32(toCode((noisy - kAdcCodes / 2.0) * kQ31PerCode / 16.0)));
      }
      return true;
    }
    case 0x1043:
      replyType = 0x2011;
      reply = instants();
      return true;
    default:
      return false;
  }
}

// The size is read as signed, so a word with the top bit set does not arm.
bool DspEngine::armable() const { return s_.triggerDataReceived && INT32(s_.triggerData[1]) > 0; }

double DspEngine::samplePeriod() const {
  // The sample rate is the one the last filter settings named, 100 MSa/s until then, divided
  // by the FPGA's decimation.
  double rate = 0.0;
  // The loop does not stop at a match: when several filters name a rate, the one with the highest
  // index decides.
  for (const DspFilter& f : s_.filters)
    if (f.settingsReceived && f.settings[5] != 0) rate = f.settings[5];
  if (rate <= 0.0) rate = kDefaultSampleRate;
  // Factor 0 keeps every input sample. At 100 MSa/s a factor of 3 gives (3 + 1) / 100e6 = 40 ns.
  return double(fpgaDecimation_ + 1) / rate;
}

double DspEngine::postTriggerSeconds() const {
  const INT32 pre = std::max<INT32>(0, INT32(s_.triggerData[0]));
  const INT32 size = INT32(s_.triggerData[1]);
  // A capture of 1000 samples with 200 before the trigger lasts 800 periods after it; with more
  // pre-trigger samples than the capture holds the result is 0.
  return std::max(0, size - pre) * samplePeriod();
}

// The pulse trigger is tested first in both mode checks, so it overrides free run and the external
// input and falls through to the envelope search.
double DspEngine::triggerTime(double t, const PeakSignal* signal, std::chrono::steady_clock::time_point armed) const {
  if (!pulseTrigger_ && s_.triggerMode == kFreeRun) return t;
  if (!pulseTrigger_ && s_.triggerMode == kExternalTrigger) {
    std::chrono::steady_clock::time_point edge;
    if (frontEnd_ == nullptr || !frontEnd_->triggerEdgeAfter(armed, edge)) return -1.0;
    // The edge is known on the steady clock and the caller wants world time, so the edge's age is
    // taken off t: an edge 2 ms old gives t - 0.002.
    return t - std::chrono::duration<double>(std::chrono::steady_clock::now() - edge).count();
  }
  const world::EnvelopePtr e = signal ? signal->envelope() : nullptr;
  if (!e) return -1.0;
  return e->nextRise(t, 0.5 * e->peakPower());
}

// Interpolates in the host's table. A segment's 64 steps start at level 0, not at the top of the
// segment below. Level 0.1 falls in segment 3 (top 1/4), whose step is 1/256, so x = 25.6 and the
// result lies 0.6 of the way from point 25 to point 26.
double DspEngine::tableLookup(double level, int range) const {
  if (!s_.v2pOn || s_.v2p.size() != 650) return level;
  // Written as a negated test so that NaN becomes 0 along with negative levels; a NaN would
  // otherwise reach the integer cast below.
  if (!(level > 0.0)) level = 0.0;
  // Segment tops 2^(2 seg - 8): each of the five segments spans a factor of four.
  static constexpr double kTop[5] = {1.0 / 256, 1.0 / 64, 1.0 / 16, 1.0 / 4, 1.0};
  int seg = 0;
  while (seg < 4 && level >= kTop[seg]) ++seg;
  const double step = kTop[seg] / 64.0;
  const double x = level / step;
  // Two ranges of 5 segments with 65 points each make the 650 entries, so range must be 0 or 1.
  const float* t = &s_.v2p[size_t(range) * 325 + size_t(seg) * 65];
  // Levels of 1 and above hold the last point, which also keeps t[k + 1] inside the segment.
  if (x >= 64.0) return t[64];
  const int k = int(x);
  return t[k] + (x - k) * (double(t[k + 1]) - t[k]);
}

double DspEngine::reading(double watts) const {
  if (correctionsApply()) {
    // Through the analog path and the loaded corrections: the table of the sample's sensor range
    // reads the corrected value, the low-gain stage's full scale at level 1.
    const int path = s_.meterRange == 0 ? kAutoPath : s_.meterRange == 2 ? 0 : 1;
    const CorrectedSample c = correctedSample(watts, path);
    return tableLookup(c.value / kTableFullScale, c.range);
  }
  if (!detector_) return tableLookup(0.0, 0);
  const int range = sampleRange(watts);
  return tableLookup(detector_->level(watts, range), range);
}

// Computes everything that must be fixed at capture time and keeps the envelope and detector for
// the requests that follow. Gates, raw records and hold codes each use random draws in sequence,
// so moving a block changes the results of seeded runs.
void DspEngine::acquire(double trigger, const PeakSignal* signal) {
  const double began = threadSeconds();
  envelope_ = signal ? signal->envelope() : nullptr;
  detector_ = signal ? signal->detector() : nullptr;
  meanNoise_ = signal == nullptr || signal->physical() ? kAdcNoiseCodes : 0.0;
  // Without a signal the capture runs on a constant envelope of zero power, so every result is
  // still filled in.
  const world::EnvelopePtr e = envelope_ ? envelope_ : world::makeCw(0.0);
  const double ts = samplePeriod();
  const INT32 pre = std::max<INT32>(0, INT32(s_.triggerData[0]));
  const INT32 size = std::max<INT32>(1, INT32(s_.triggerData[1]));
  // Sample 0 lies ahead of the trigger: 100 pre-trigger samples of 10 ns and a trigger at 5 us
  // start the capture at 4 us.
  captureStart_ = trigger - pre * ts;
  // Gate averages are taken over readings, not over power, so a table that is not linear shapes
  // the average as well.
  const std::function<double(double)> g = [this](double p) { return reading(p); };
  for (size_t i = 0; i < 4; ++i) {
    const double a = captureStart_ + double(s_.windows[i][0]) * ts;
    // The last sample counts in full, so a window of 10 to 19 spans ten periods. A window whose
    // end lies before its start is widened to one sample.
    const double b = std::max(a + ts, captureStart_ + (double(s_.windows[i][1]) + 1.0) * ts);
    double high = 0.0, low = 0.0;
    e->extremes(a, b, rng_, high, low);
    const float peak = float(reading(high)), minimum = float(reading(low));
    // A zero average is possible without a signal or with a zeroed table; the peak-to-average
    // entry below is then 0 instead of a division by zero.
    const float average = float(e->meanOf(a, b, g, rng_));
    // The values for the holds are this acquisition's own: the host keeps the held extremes.
    gates_[i] = {peak,
                 peak,
                 minimum,
                 minimum,
                 average,
                 float(reading(e->power(a))),
                 average > 0.0f ? peak / average : 0.0f,
                 float(reading(e->power(b - ts)))};
  }
  // Raw statistics of each range over the whole capture.
  const double c0 = captureStart_, c1 = captureStart_ + size * ts;
  world::IntervalPower whole;
  // Drawn once and shared by both raw records and the hold codes, so that they agree on the
  // extremes of a random envelope.
  e->extremes(c0, c1, rng_, whole.peak, whole.minimum);
  for (int r = 0; r < 2; ++r) {
    if (correctionsApply()) {
      raw_[size_t(r)] = correctedRaw(r, *e, c0, c1, whole, size);
      continue;
    }
    // Record 0 is meter range 0, the high-gain path (the sensitive detector range), record 1 the
    // low-gain path.
    const int range = r == 0 ? kSensitiveRange : kOtherRange;
    auto code = [&](double p) {
      // With a front end both records start from the level of detector range 0 and differ only in
      // the gain path r; without one they differ in the detector range.
      if (frontEnd_ != nullptr) return frontEnd_->meanCode(detector_ ? detector_->level(p, 0) : 0.0, r);
      return std::min(detector_ ? detector_->level(p, range) : 0.0, 1.0) * kAdcCodes;
    };
    // The spread is the signal's own about its noiseless mean plus the ADC noise; the noise of the
    // mean estimate goes into the reported mean only.
    const double signalMean = e->meanOf(c0, c1, code, rng_);
    double mean = signalMean + rng_.normal() * meanNoise_ / std::sqrt(double(size));
    const double pathNoise = frontEnd_ != nullptr ? frontEnd_->noiseCodes() : 0.0;
    if (pathNoise > 0.0) mean += frontEnd_->noiseDraw() * pathNoise / std::sqrt(double(size));
    const double square = e->meanOf(
        c0, c1, [&](double p) { return code(p) * code(p); }, rng_);
    // The difference of the two means can come out slightly negative through rounding, hence the
    // floor at 0 before the noise terms are added.
    const double variance = std::max(0.0, square - signalMean * signalMean) + kAdcNoiseCodes * kAdcNoiseCodes +
                            pathNoise * pathNoise;
    bool over = detector_ && detector_->level(whole.peak, range) >= 1.0;
    if (frontEnd_ != nullptr) {
      const double top = detector_ ? detector_->level(whole.peak, 0) : 0.0;
      const double bottom = detector_ ? detector_->level(whole.minimum, 0) : 0.0;
      // Both extremes are tested, because a path can leave its range at either end.
      over = frontEnd_->code(top, r).overRange || frontEnd_->code(bottom, r).overRange;
    }
    // Code 8192 maps to 0 and one code to 2^17. The variance takes that factor squared: the ADC
    // noise of 2 codes alone contributes 4 x 2^34 = 2^36.
    const double q31Mean = (mean - kAdcCodes / 2.0) * kQ31PerCode;
    const double q31Variance = variance * kQ31PerCode * kQ31PerCode;
    raw_[size_t(r)] = {bits(float(q31Mean)), bits(float(q31Variance)), over ? 1u : 0u};
  }
  // The FPGA's hold words and pulse width from the same capture.
  auto held = [&](double watts) {
    if (frontEnd_ != nullptr) {
      const int range = sampleRange(watts);
      const double level = detector_ ? detector_->level(watts, range) : 0.0;
      const PeakFrontEnd::Code high = frontEnd_->code(level, 0);
      // The high-gain code is kept as long as it is in range, since it resolves small levels more
      // finely; the low-gain stage takes over past that.
      if (!high.overRange) return HeldCode{range, 0, high.code};
      return HeldCode{range, 1, frontEnd_->code(level, 1).code};
    }
    const double high = detector_ ? detector_->level(watts, kSensitiveRange) : 0.0;
    // Without the front end the stage field stands for the detector range instead, and the range
    // field stays 0, which keeps bit 15 clear.
    const bool sensitive = high < 1.0;
    const double level = sensitive ? high : (detector_ ? detector_->level(watts, kOtherRange) : 0.0);
    // Level 0.5 gives 8191.5, rounded to 8192; levels above 1 stay at 16383, so the code fits its
    // 14 bits.
    const UINT32 offset = UINT32(std::clamp(std::lround(level * 16383.0), 0L, 16383L));
    return HeldCode{0, sensitive ? 0 : 1, offset};
  };
  const HeldCode lo = held(whole.minimum), hi = held(whole.peak);
  // HeldCode compares range first, then stage, then code, so a small low-gain code still ranks
  // above a large high-gain one. The first acquisition after a reset seeds both ends without
  // comparing.
  if (!minMaxHeld_ || lo < heldMinCode_) heldMinCode_ = lo;
  if (!minMaxHeld_ || heldPeakCode_ < hi) heldPeakCode_ = hi;
  // Set only after both tests, as the peak would otherwise be compared with a code from before the
  // reset.
  minMaxHeld_ = true;
  // Bits 13..0 the code in two's complement (the offset-binary code with bit 13 flipped), bit 14
  // set when the low-gain stage held it, bit 15 when sensor range 1 did.
  auto word = [](const HeldCode& c) {
    // Offset code 0x2001 held by the low-gain stage in range 0 becomes 0x0001 | 0x4000 = 0x4001.
    return (c.code ^ 0x2000u) | (c.stage != 0 ? 0x4000u : 0u) | (c.range != 0 ? 0x8000u : 0u);
  };
  minMax_ = word(heldMinCode_) << 16 | word(heldPeakCode_);
  pulseWidth_ = 0;
  {
    std::vector<world::Piece> qs;
    // With the pulse trigger on, the search may run past the capture so that a pulse longer than
    // the capture still finds its falling edge.
    e->pieces(c0, pulseTrigger_ ? std::max(c1, trigger + kPulseSpanSamples * ts) : c1, qs);
    const double half = 0.5 * e->peakPower();
    double rise = -1.0;
    bool wasBelow = false;  // the envelope was seen below half its peak (a step between pieces counts)
    for (const world::Piece& q : qs) {
      // Instant at which a piece, taken as a straight line, reaches power l; a flat piece answers
      // with its start to avoid dividing by zero.
      auto at = [&](double l) { return q.p1 == q.p0 ? q.t0 : q.t0 + (q.t1 - q.t0) * (l - q.p0) / (q.p1 - q.p0); };
      if (rise < 0.0) {
        // A jump upward between two pieces counts as a rise at the start of the second. An
        // envelope already above half when the capture starts is no rise, because wasBelow is
        // still false.
        if (wasBelow && q.p0 >= half) {
          rise = q.t0;
        } else if (q.p0 < half && q.p1 >= half) {
          rise = at(half);
        }
      }
      if (rise >= 0.0 && q.p0 >= half && q.p1 < half) {
        // Counted at the fixed ADC rate, independent of filters and decimation: a 1 us pulse gives
        // 100.
        pulseWidth_ = UINT32(std::lround((at(half) - rise) * kAdcRate));
        break;
      }
      // A jump downward between pieces ends the pulse where the lower piece starts. The test q.t0
      // > rise keeps the piece that holds the rise itself, which also starts below half, from
      // ending it.
      if (rise >= 0.0 && q.p0 < half && q.t0 > rise) {
        pulseWidth_ = UINT32(std::lround((q.t0 - rise) * kAdcRate));
        break;
      }
      wasBelow = q.p1 < half;
    }
  }
  if (s_.fastBufferSize > 0) {
    fast_.push_back({gates_[0][0], gates_[0][4], gates_[0][6]});
    // Drops from the old end and counts each loss, so the newest kFastQueue readings remain.
    for (; fast_.size() > kFastQueue; ++fastLost_) fast_.pop_front();
  }
  acquired_ = true;
  // Also part of the long-trace key, so points held from an earlier acquisition are never reused.
  ++acquisitions_;
  simulatedSeconds_ += size * ts;
  computeSeconds_ += threadSeconds() - began;
}

// Decides by the level in the sensitive range, whichever range results. A forced range comes
// before everything, and without a detector the sensitive range is assumed.
int DspEngine::sampleRange(double watts, const DetectorTransfer* d) const {
  if (!rangingAuto_) return rangingRange_;
  if (d == nullptr) return kSensitiveRange;
  const double level = d->level(watts, kSensitiveRange);
  if (!switchUpSet_) return level < 1.0 ? kSensitiveRange : kOtherRange;
  // The low-gain code (without the analog path, the range's own level on the ADC's scale).
  const double code = frontEnd_ != nullptr ? frontEnd_->meanCode(level, 1) : std::min(level, 1.0) * (kAdcCodes - 1.0);
  // Subtracting 8192 brings the code to the signed form of the threshold. A code equal to it stays
  // in the sensitive range: with 4000 set, 12192 stays and 12193 switches.
  return code - kAdcCodes / 2.0 <= double(switchUpCode_) ? kSensitiveRange : kOtherRange;
}

bool DspEngine::correctionsApply() const { return frontEnd_ != nullptr && s_.gain != 0.0f; }

DspEngine::CorrectedSample DspEngine::correctedSample(double watts, int path) const {
  CorrectedSample out;
  out.range = sampleRange(watts);
  const double level = detector_ ? detector_->level(watts, out.range) : 0.0;
  const bool autoRanged = path == kAutoPath;
  if (autoRanged) path = 0;
  PeakFrontEnd::Code c = frontEnd_->code(level, path);
  // The assignment inside the call matters: scale, offset and value below must all follow the path
  // that was finally chosen.
  if (autoRanged && c.overRange) c = frontEnd_->code(level, path = 1);
  out.scale = path == 0 ? double(s_.gain) : 1.0;
  const double offset = double(INT32(s_.corrections[size_t(2 * out.range + path)]));
  // The offset comes off before the gain, since it is given on the path's own scale. The value
  // uses the unrounded mean code; the quantised one serves only for the over-range flag. For range
  // 1 on the low-gain path the offset is corrections[3].
  out.value = ((frontEnd_->meanCode(level, path) - kAdcCodes / 2.0) * kQ31PerCode - offset) * out.scale;
  out.over = c.overRange;
  return out;
}

std::array<UINT32, 3> DspEngine::correctedRaw(int record, const world::Envelope& e, double c0, double c1,
                                              const world::IntervalPower& whole, INT32 size) {
  const int path = record == 0 && s_.meterRange == 0 ? kAutoPath : record == 0 ? 0 : 1;
  auto sample = [&](double watts) { return correctedSample(watts, path); };
  const double signalMean = e.meanOf(c0, c1, [&](double p) { return sample(p).value; }, rng_);
  const double square = e.meanOf(
      c0, c1,
      [&](double p) {
        const double v = sample(p).value;
        return v * v;
      },
      rng_);
  // The ADC noise on the scale of the path the signal's mean lies in.
  const double scale = kQ31PerCode * sample(whole.peak).scale;
  const double noise = kAdcNoiseCodes * scale;
  double mean = signalMean + rng_.normal() * meanNoise_ * scale / std::sqrt(double(size));
  // The path's own noise, on the same scale.
  const double pathNoise = frontEnd_->noiseCodes() * scale;
  if (pathNoise > 0.0) mean += frontEnd_->noiseDraw() * pathNoise / std::sqrt(double(size));
  const double variance = std::max(0.0, square - signalMean * signalMean) + noise * noise + pathNoise * pathNoise;
  // One extreme at a rail marks the whole record, even if the mean is well inside the range.
  const bool over = sample(whole.peak).over || sample(whole.minimum).over;
  return {bits(float(mean)), bits(float(variance)), over ? 1u : 0u};
}

int DspEngine::ccdfBin(UINT32 range, int path, UINT32 offset) {
  // Offsets in rising order fall into five spans: [0, 1023] in steps of 2, [1024, 2047] by 2,
  // [2048, 4095] by 4, [4096, 8191] by 8, [8192, 16383] by 16. In range r the sensitive path
  // takes segment 0 for its spans 0..4-r merged (step 2^(5-r)) and segments 1..r for the spans
  // above; the other path takes its spans 0..4-r as segments r+1..5.
  static const UINT32 first[5] = {0, 1024, 2048, 4096, 8192}, step[5] = {2, 2, 4, 8, 16};
  // Offsets beyond 14 bits and ranges above 4 have no bin and return -1 like the uncovered spans
  // below.
  if (range > 4 || offset > 16383) return -1;
  const int r = int(range);
  int span = 4;
  while (span > 0 && offset < first[span]) --span;
  if (path == 0) {
    // In range 2 offset 3000 lies in span 2 and gives 3000 >> 3 = 375, while offset 5000 in span 3
    // gives 512 + (5000 - 4096) / 8 = 625.
    if (span <= 4 - r) return int(offset >> (5 - r));
    return 512 * (span - (4 - r)) + int((offset - first[span]) / step[span]);
  }
  if (span > 4 - r) return -1;
  // The same offset 3000 on the other path lands in segment 2 + 1 + 2 = 5, at 2560 + (3000 - 2048)
  // / 4 = 2798, so the two paths never share a bin.
  return 512 * (r + 1 + span) + int((offset - first[span]) / step[span]);
}

void DspEngine::captureSpan(double& t0, double& t1) const {
  const double ts = samplePeriod();
  // Both words are signed: a negative start reaches back before the capture, and a count of 0 or
  // less selects the whole capture.
  const INT32 start = INT32(s_.traceParams[0]), count = INT32(s_.traceParams[1]);
  if (count > 0) {
    t0 = captureStart_ + start * ts;
    t1 = t0 + count * ts;
  } else {
    t0 = captureStart_;
    t1 = captureStart_ + std::max<INT32>(1, INT32(s_.triggerData[1])) * ts;
  }
}

namespace {

// The grid points (spaced `step` from 0, `size` of them) in [a, b): at least the one nearest a.
std::pair<size_t, size_t> gridSpan(size_t size, double a, double b, double step) {
  constexpr double kSlack = 1e-6;  // of a step: bounds that land on a grid point take it
  // The grid must not be empty, or size - 1 wraps around. Negative positions are raised to 0
  // before the cast, because converting them to an unsigned type is undefined.
  const size_t begin = std::min(size - 1, size_t(std::max(0.0, std::ceil(a / step - kSlack))));
  const size_t end = std::min(size, size_t(std::max(0.0, std::ceil(b / step - kSlack))));
  // A span between two grid points still yields one: [2.2, 2.8) with step 1 takes point 3.
  return {begin, std::max(end, begin + 1)};
}

}  // namespace

DspEngine::VideoFilter DspEngine::videoFilter() const {
  VideoFilter out;
  for (int i = 0; i < 3; ++i) {
    const DspFilter& f = s_.filters[size_t(i)];
    // Skipping goes on to the next filter, and a later usable one replaces an earlier one, so the
    // highest index that is on and has taps wins.
    if (f.enabled == 0) continue;
    const std::vector<INT32>& c = !f.coefficients[0].empty() ? f.coefficients[0] : f.coefficients[1];
    double sum = 0.0;
    for (INT32 v : c) sum += v;
    // Taps that add up to 0 cannot be scaled to unit gain, so such a filter counts as off.
    if (c.empty() || sum == 0.0) continue;
    out.index = i;
    out.taps.clear();
    // Taps 1, 2, 1 become 0.25, 0.5, 0.25, which leaves a constant reading unchanged.
    for (INT32 v : c) out.taps.push_back(v / sum);
    const double rate = f.settingsReceived && f.settings[5] != 0 ? double(f.settings[5]) : kDefaultSampleRate;
    out.period = 1.0 / rate;
  }
  return out;
}

// Samples the envelope, converts to readings and convolves. The filter must have taps: with none,
// h stays empty and h.size() - 1 below wraps around. Callers check this first.
std::vector<double> DspEngine::filteredReadings(const VideoFilter& f, double t0, double t1, double& step) {
  const double span = std::max(t1 - t0, f.period);
  size_t count = size_t(std::ceil(span / f.period));
  step = f.period;
  // Bounds the work for long spans: 0.1 s at 10 ns would take 10 million points, so 65536 are
  // used, about 1.5 us apart, with some 152 taps summed into each step.
  if (count > kMaxFilteredSamples) {
    count = kMaxFilteredSamples;
    step = span / double(count);
  }
  // The taps on the grid: each grid step takes the taps that fall in it.
  std::vector<double> h;
  for (size_t k = 0; k < f.taps.size(); ++k) {
    const size_t j = size_t(double(k) * f.period / step + 1e-6);  // a tap on a grid point takes it
    if (j >= h.size()) h.resize(j + 1, 0.0);
    h[j] += f.taps[k];
  }
  // The filter's memory: the samples before t0 that its taps reach.
  const size_t before = h.size() - 1, total = count + before;
  const double first = t0 - double(before) * step;
  const world::EnvelopePtr e = envelope_ ? envelope_ : world::makeCw(0.0);
  std::vector<double> x;
  // A random envelope is drawn as one run over the whole grid, because the filter reuses each
  // sample in several outputs.
  if (e->random()) {
    e->sample(first, step, int(total), rng_, x);
  } else {
    x.resize(total);
    for (size_t j = 0; j < total; ++j) x[j] = e->power(first + step * double(j));
  }
  // The filter works on readings rather than on power, so detector and table act before it.
  for (double& v : x) v = reading(v);
  std::vector<double> y(count, 0.0);
  // x starts `before` samples ahead of t0, so the first output already has its full history: with
  // three taps y[0] uses x[2], x[1] and x[0].
  for (size_t j = 0; j < count; ++j)
    for (size_t m = 0; m < h.size(); ++m) y[j] += h[m] * x[j + before - m];
  return y;
}

std::vector<UINT32> DspEngine::displayTrace(UINT32 width, UINT32 height) {
  std::vector<UINT32> out;
  if (!acquired_) return out;
  // The first reply word is the number of points that follow, which may be fewer than the width
  // asked for; width 0 yields that word alone.
  const UINT32 n = std::min(width, kMaxTracePoints);
  out.reserve(n + 1);
  out.push_back(n);
  const world::EnvelopePtr e = envelope_ ? envelope_ : world::makeCw(0.0);
  double t0, t1;
  captureSpan(t0, t1);
  const bool scaled = s_.traceParams[7] != 0, dbm = s_.traceParams[2] != 0;
  const double top = real(s_.traceParams[3]), bottom = real(s_.traceParams[4]);
  // Through a video filter each pixel shows the highest filtered reading in its span.
  const VideoFilter filter = videoFilter();
  double step = 0.0;
  const std::vector<double> filtered =
      filter.taps.empty() ? std::vector<double>() : filteredReadings(filter, t0, t1, step);
  for (UINT32 i = 0; i < n; ++i) {
    const double a = t0 + (t1 - t0) * i / n, b = t0 + (t1 - t0) * (i + 1) / n;
    double v = 0.0;
    if (!filtered.empty()) {
      const auto [begin, end] = gridSpan(filtered.size(), a - t0, b - t0, step);
      v = filtered[begin];
      for (size_t j = begin + 1; j < end; ++j) v = std::max(v, filtered[j]);
    } else {
      double high = 0.0, low = 0.0;
      e->extremes(a, b, rng_, high, low);
      v = reading(high);
    }
    if (!scaled) {
      out.push_back(bits(float(v)));
      continue;
    }
    const double x = dbm ? (v > 0.0 ? 10.0 * std::log10(v / 1e-3) : -1e9) : v;
    // With bottom -40, top 20 and height 240, a reading of 1 mW is 0 dBm and lands at 40 / 60 x
    // 240 = 160. Equal limits give 0 instead of a division by zero.
    const double y = top != bottom ? (x - bottom) / (top - bottom) * double(height) : 0.0;
    out.push_back(UINT32(toCode(std::clamp(y, 0.0, double(height)))));
  }
  return out;
}

std::vector<UINT32> DspEngine::longTraceChunk(UINT32 first, UINT32 total, UINT32 count) {
  std::vector<UINT32> out;
  // A non-zero first word starts the trace over with a new length; zero continues at the cursor.
  // This happens even before any acquisition exists.
  if (first != 0) {
    longTotal_ = total;
    longCursor_ = 0;
  }
  if (!acquired_ || longCursor_ >= longTotal_) return out;
  // A trace of 600 points fetched 256 at a time arrives as 256, 256 and 88, then as empty replies.
  // The test above guarantees the subtraction cannot wrap.
  const UINT32 n = std::min({count, kMaxChunk, longTotal_ - longCursor_});
  const world::EnvelopePtr e = envelope_ ? envelope_ : world::makeCw(0.0);
  const std::function<double(double)> g = [this](double p) { return reading(p); };
  double t0, t1;
  captureSpan(t0, t1);
  // Points in dBm when the trace unit is logarithmic (a reading of no power as 1e-50 W).
  const bool dbm = s_.traceParams[2] != 0;
  auto point = [dbm](double watts) {
    return bits(float(dbm ? 10.0 * std::log10(std::max(watts, 1e-50) / 1e-3) : watts));
  };
  const VideoFilter filter = videoFilter();
  const LongTraceKey key{acquisitions_, longTotal_, t0, t1, dbm, filter.index};
  // An unchanged key keeps the points, so reading a trace of a random envelope again returns the
  // same values instead of new draws.
  if (!(key == longKey_)) {
    longKey_ = key;
    longPoints_.clear();
  }
  const double d = (t1 - t0) / longTotal_;
  // The filtered trace is worked out in full on the first fetch, since separate runs per chunk
  // would draw a random envelope anew and break it at the chunk borders.
  if (!filter.taps.empty() && longPoints_.empty()) {
    // Through a video filter: each point the mean of the filtered readings in its span (the
    // nearest one where the span holds none).
    double step = 0.0;
    const std::vector<double> y = filteredReadings(filter, t0, t1, step);
    for (UINT32 i = 0; i < longTotal_; ++i) {
      const auto [begin, end] = gridSpan(y.size(), d * double(i), d * double(i + 1), step);
      double sum = 0.0;
      for (size_t j = begin; j < end; ++j) sum += y[j];
      // Averages in watts and converts to dBm afterwards; averaging dBm values would give a
      // different result.
      longPoints_.push_back(point(sum / double(end - begin)));
    }
  }
  // Points are worked out in order, so the held ones are always a leading run of the trace.
  while (longPoints_.size() < size_t(longCursor_) + n) {
    const size_t i = longPoints_.size();
    longPoints_.push_back(point(e->meanOf(t0 + d * double(i), t0 + d * double(i + 1), g, rng_)));
  }
  out.assign(longPoints_.begin() + longCursor_, longPoints_.begin() + longCursor_ + n);
  longCursor_ += n;
  return out;
}

// Reduces the trace span to vertices joined by straight lines, which transitions() and instants()
// search for crossings. For a random envelope each call draws new samples, so two requests may see
// different lines.
DspEngine::Polyline DspEngine::polyline() {
  Polyline p;
  std::vector<std::pair<double, double>>& out = p.line;
  const world::EnvelopePtr e = envelope_ ? envelope_ : world::makeCw(0.0);
  captureSpan(p.t0, p.t1);
  if (e->random()) {
    std::vector<double> v;
    const double dt = (p.t1 - p.t0) / kNoiseTraceSamples;
    e->sample(p.t0, dt, kNoiseTraceSamples, rng_, v);
    for (int i = 0; i < kNoiseTraceSamples; ++i) out.emplace_back(p.t0 + dt * i, reading(v[size_t(i)]));
  } else {
    std::vector<world::Piece> qs;
    e->pieces(p.t0, p.t1, qs);
    // Each piece gives both its ends, so a jump between pieces appears as two vertices at the same
    // instant, a vertical segment.
    for (const world::Piece& q : qs) {
      out.emplace_back(q.t0, reading(q.p0));
      out.emplace_back(q.t1, reading(q.p1));
    }
  }
  // Starts from a real reading, because starting from 0 would drag the bottom down to 0.
  if (!out.empty()) p.top = p.bottom = out.front().second;
  for (const auto& [t, v] : out) {
    p.top = std::max(p.top, v);
    p.bottom = std::min(p.bottom, v);
  }
  return p;
}

std::vector<UINT32> DspEngine::transitions() {
  std::vector<UINT32> out;
  if (!acquired_) return out;
  // Layout: 12 summary words, ten rising edges of four words from 12, ten falling ones from 52,
  // the length at 92 and ten pulse widths from 93. Slots not written stay kInvalid.
  out.assign(103, kInvalid);
  const Polyline p = polyline();
  const auto& line = p.line;
  const double t0 = p.t0, t1 = p.t1, top = p.top, bottom = p.bottom;
  const double ts = samplePeriod();
  double sum = 0.0;
  for (size_t i = 1; i < line.size(); ++i)
    sum += 0.5 * (line[i].second + line[i - 1].second) * (line[i].first - line[i - 1].first);
  auto level = [&](float percent) { return bottom + (top - bottom) * percent / 100.0; };
  // Taking the smaller and the larger makes the order in which the host sent the two percentages
  // irrelevant.
  const double lowRef = level(std::min(s_.traceRefs[0], s_.traceRefs[1]));
  const double highRef = level(std::max(s_.traceRefs[0], s_.traceRefs[1]));
  const double durRef = level(s_.traceRefs[2]);
  auto pos = [&](double t) { return (t - t0) / ts; };
  // The instant a segment crosses `l`, in trace samples.
  auto cross = [&](size_t i, double l) {
    const auto& [ta, va] = line[i - 1];
    const auto& [tb, vb] = line[i];
    return pos(vb == va ? ta : ta + (tb - ta) * (l - va) / (vb - va));
  };
  struct Edge {
    double occurrence, begin, end;
  };
  std::vector<Edge> rising, falling;
  for (size_t i = 1; i < line.size() && top > bottom; ++i) {
    const double va = line[i - 1].second, vb = line[i].second;
    // One side is strict and the other not, so a vertex exactly on the reference counts for one of
    // its two segments only.
    if (va < durRef && vb >= durRef) {
      // Only the segment that crosses the duration reference is examined. If it does not cross the
      // low or high reference as well, its own end stands in for that instant.
      const double b = va < lowRef && vb >= lowRef ? cross(i, lowRef) : pos(line[i - 1].first);
      const double f = va < highRef && vb >= highRef ? cross(i, highRef) : pos(line[i].first);
      rising.push_back({cross(i, durRef), b, f});
    } else if (va >= durRef && vb < durRef) {
      const double b = va >= highRef && vb < highRef ? cross(i, highRef) : pos(line[i - 1].first);
      const double f = va >= lowRef && vb < lowRef ? cross(i, lowRef) : pos(line[i].first);
      falling.push_back({cross(i, durRef), b, f});
    }
  }
  out[0] = bits(float(top));
  out[1] = bits(float(bottom));
  out[2] = bits(float(lowRef));
  out[3] = bits(float(highRef));
  out[4] = bits(float(durRef));
  out[5] = bits(float(t1 > t0 ? sum / (t1 - t0) : 0.0));
  out[6] = bits(0.0f);
  out[7] = bits(0.0f);
  // Period and width of the first pulse, in samples (0 where there is none).
  out[8] = bits(rising.size() >= 2 ? float(rising[1].occurrence - rising[0].occurrence) : 0.0f);
  float width = 0.0f;
  if (!rising.empty())
    for (const Edge& f : falling)
      if (f.occurrence > rising[0].occurrence) {
        width = float(f.occurrence - rising[0].occurrence);
        break;
      }
  out[9] = bits(width);
  // Only the reported edges are capped; the full lists still serve the period and the widths.
  const size_t nr = std::min<size_t>(rising.size(), kTransitionEntries),
               nf = std::min<size_t>(falling.size(), kTransitionEntries);
  out[10] = UINT32(nr);
  out[11] = UINT32(nf);
  // Four words per edge: duration, begin, end and the crossing of the duration reference, all in
  // trace samples.
  auto put = [&](size_t at, const Edge& e) {
    out[at] = bits(float(e.end - e.begin));
    out[at + 1] = bits(float(e.begin));
    out[at + 2] = bits(float(e.end));
    out[at + 3] = bits(float(e.occurrence));
  };
  for (size_t i = 0; i < nr; ++i) put(12 + 4 * i, rising[i]);
  for (size_t i = 0; i < nf; ++i) put(52 + 4 * i, falling[i]);
  // The trace's length in samples: the host places each edge at its share of the trace time.
  out[92] = bits(float((t1 - t0) / ts));
  // Pairs each reported rise with the first fall after it, searching the whole list, so the fall
  // may be one beyond the ten reported. A rise without a later fall keeps kInvalid.
  for (size_t i = 0; i < nr; ++i)
    for (const Edge& f : falling)
      if (f.occurrence > rising[i].occurrence) {
        out[93 + i] = bits(float(f.occurrence - rising[i].occurrence));
        break;
      }
  return out;
}

std::vector<UINT32> DspEngine::instants() {
  std::vector<UINT32> out;
  if (!acquired_) return out;
  out.assign(11, kInvalid);
  const Polyline p = polyline();
  const auto& line = p.line;
  const double t0 = p.t0, top = p.top, bottom = p.bottom;
  // Here the level is a fraction of the span between bottom and top, whereas transitions() takes
  // percentages.
  const double l = bottom + (top - bottom) * s_.instantLevel;
  UINT32 found = 0;
  for (size_t i = 1; i < line.size() && found < 10 && top > bottom; ++i) {
    const auto& [ta, va] = line[i - 1];
    const auto& [tb, vb] = line[i];
    // Crossings in both directions are kept in order of time, and the search stops at ten, the
    // space left after the count word.
    if ((va < l && vb >= l) || (va >= l && vb < l)) {
      const double t = vb == va ? ta : ta + (tb - ta) * (l - va) / (vb - va);
      out[1 + found++] = bits(float((t - t0) / samplePeriod()));
    }
  }
  out[0] = found;
  return out;
}

std::vector<UINT32> DspEngine::merged(UINT32 type) const {
  // The filter scaled by the mean of the first VBFR table last sent; off is one unit tap.
  if (type == 0x102F) return {0x40000000u};
  const UINT32 i = type - 0x1029;
  // Types 0x1029 to 0x102E address the same filter and range pairs as the coefficient messages
  // 0x101D to 0x1022.
  const std::vector<INT32>& c = s_.filters[i / 2].coefficients[i % 2];
  double gain = 1.0;
  if (!s_.vbfr[0].empty()) {
    gain = 0.0;
    for (float v : s_.vbfr[0]) gain += v;
    gain /= double(s_.vbfr[0].size());
  }
  std::vector<UINT32> out;
  // A tap of 1000 with a table mean of 0.5 is reported as 500; products beyond 32 bits stop at the
  // limits. Without a table the taps go back unchanged.
  for (INT32 v : c) out.push_back(UINT32(toCode(v * gain)));
  return out;
}

}  // namespace sim
