// The measurement side of the simulated DSP application: keeps every setting the host sends
// and computes what the DSP reports for an acquisition from the channel's peak signal face:
// the gate results (peak, held peak, minimum, held minimum, average, the powers at the gate's
// first and last sample, peak-to-average), the raw statistics of each range, the fast buffer,
// the auto-zero values, the display trace, long-trace chunks, transition times and pulse
// durations, the instants at a reference level and the merged filter coefficients.
//
// Raw statistics, record 0 meter range 0 (the high-gain path, the sensitive detector range) and
// record 1 the low-gain path, are Q31 words on the host's scale of a peak code (the 14-bit
// two's-complement code shifted up by 17): the offset-binary code c reads (c - 8192) x 2^17, so
// the lower rail is -2^30, the scale the host converts held codes and CCDF bins on. With the peak
// path's correction set loaded they are corrected instead, on the tables' scale (correctedRaw).
// A record's variance is the signal's own plus the ADC noise (kAdcNoiseCodes) and the peak path's
// own noise (PeakFrontEnd::noiseCodes) squared; its mean scatters about the noiseless mean by
// those two noises over the square root of the capture size (trigger data word 1, at least 1):
// an acquisition averages that many samples. In the ideal world (PeakSignal::physical false) the
// ADC's part of that scatter is left out, as the gate results carry none.
//
// Detector levels become power through the host's voltage-to-power tables (segment s of a range
// spans levels 0 to 4^(s-4) in 64 steps, linear between points); without tables, or with the
// correction off, a reading is the detector level itself. With the peak path modelled and a
// correction set loaded, a reading is the corrected sample (correctedSample) divided by 2^31 on
// its table instead: what the path's offsets and gain do, the host's zeros and gain word undo. Everything is computed over the
// envelope's pieces or its distribution, never from sample streams. Noise draws from a
// generator seeded at construction. Not thread-safe: the DSP model calls it under its lock.
#pragma once
#include "platform/vxtypes.h"
#include "sim/dap/peakFrontEnd.h"
#include "sim/dap/peakSignal.h"
#include "sim/world/envelope.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <compare>
#include <deque>
#include <functional>
#include <vector>

namespace sim {

struct DspFilter {
  std::array<UINT32, 7> settings{};  // the 7-word settings message as received
  bool settingsReceived = false;
  UINT32 enabled = 0, length = 1;                  // the 2-word selection
  std::array<std::vector<INT32>, 2> coefficients;  // [0] sensor range 1, [1] the other range
};

// Everything the host has sent, as received (words where the meaning lies with the host).
struct DspSettings {
  bool captureContinuous = false;
  UINT32 captureWord = 0;  // word 0 of the last 0x1005 / 0x1006
  std::array<std::array<UINT32, 2>, 4> windows{};
  bool traceOn = false;
  UINT32 gainFlag = 0;
  float gain = 0.0f;
  std::array<UINT32, 4> corrections{};
  std::array<UINT32, 8> triggerData{};
  bool triggerDataReceived = false;
  UINT32 triggerMode = 4;
  std::vector<float> v2p;  // 650 values once loaded: [range][segment][point]
  bool v2pOn = true;
  UINT32 frequencyRange = 1;  // 1 lower (0x1017), 2 upper (0x1018)
  UINT32 meterRange = 0;
  std::array<DspFilter, 3> filters;  // low, medium, high
  float videoAverage = 0.0f;
  UINT32 decimation = 1;                   // word 0 of 0x1023: input samples per output sample
  std::array<std::vector<float>, 2> vbfr;  // the first and second table last sent
  std::array<UINT32, 9> traceParams{};
  std::array<float, 3> traceRefs{10.0f, 90.0f, 50.0f};
  float instantLevel = 0.5f;
  UINT32 fastBufferSize = 0;
  bool autoZeroOn = false;
  UINT32 sensorType = 10, otherSensorType = 10;
  UINT32 linearitySamples = 0;
};

class DspEngine {
 public:
  static constexpr double kAdcCodes = 16384.0;   // codes at a range's full scale
  static constexpr double kAdcNoiseCodes = 2.0;  // standard deviation of one sample

  explicit DspEngine(uint64_t seed = 1);

  // A configuration message of the measurement set: kept; false for any other type.
  bool configure(UINT32 type, const std::vector<UINT32>& data);
  // A request of the measurement set: the reply; false for any other type.
  bool request(UINT32 type, const std::vector<UINT32>& data, UINT32& replyType, std::vector<UINT32>& reply);

  // True once trigger data with a capture size has arrived: a run then acquires.
  bool armable() const;
  // Seconds from the trigger to the end of the capture.
  double postTriggerSeconds() const;
  // The DSP trigger modes of 0x1013 word 0: 3 the board's trigger input (the external trigger),
  // 4 free run; the others trigger on the signal.
  static constexpr UINT32 kExternalTrigger = 3, kFreeRun = 4;
  // The trigger of an acquisition armed at `armed`, looked for at world time `t`: with the pulse
  // trigger on, the signal's next rise; else `t` itself in free run; in external mode the first edge of the board's trigger input since `armed`, whatever
  // the signal does; else the next rise of the envelope through half its peak. Negative while
  // none has come.
  double triggerTime(double t, const PeakSignal* signal, std::chrono::steady_clock::time_point armed) const;
  // The FPGA's decimation factor (0 to 1023): each sample the DSP captures spans factor + 1
  // input samples. It sets the capture's timing; 0x1023 is only kept.
  void setFpgaDecimation(UINT32 factor) { fpgaDecimation_ = std::min<UINT32>(factor, 1023); }
  // The FPGA's pulse trigger (`trig_pulse`): while on, a capture triggers on the signal's next rise
  // whatever the DSP's trigger mode, and the pulse-width counter follows the pulse past the
  // capture, for up to the largest acquisition the FPGA fills (kPulseSpanSamples).
  static constexpr double kPulseSpanSamples = 2097152.0;
  void setPulseTrigger(bool on) { pulseTrigger_ = on; }
  // Computes the results of the acquisition triggered at world time `trigger`.
  void acquire(double trigger, const PeakSignal* signal);

  // The FPGA's CCDF capture of `samples` samples at histogram range `range` (0..4): 3072 counts
  // in segment order (6 segments of 512 bins; see ccdfBin), the samples counted and whether a
  // count saturated. A sample takes the high-gain path while its high-gain code (two's
  // complement) is at most `hiGainThreshold`, else the low-gain path; samples beyond the range's
  // top low-gain bin are not counted. Counts are a seeded multinomial draw from the envelope's
  // distribution through the detector and the peak front end (or, without one, the detector's
  // per-range levels), so they add up to the samples counted.
  struct CcdfCapture {
    std::vector<UINT32> counts;
    UINT32 counted = 0;
    bool overflow = false;
  };
  CcdfCapture ccdf(UINT32 samples, UINT32 range, const PeakSignal* signal, int hiGainThreshold = 0x1FDF);
  // The ADC's sample rate: the CCDF counts every ADC sample, whatever the DSP's filters and the
  // FPGA's decimation.
  static constexpr double kAdcRate = 100e6;
  // The histogram bin of a sample: ADC offset `offset` (0 at no signal, 16383 at full scale)
  // in `path` (0 the sensitive range, 1 the other); -1 where the range has no bin for it.
  static int ccdfBin(UINT32 range, int path, UINT32 offset);
  // The FPGA's min/max hold word (minimum in bits 31..16, peak in 15..0; each the 14-bit code in
  // two's complement, bit 14 set for the low-gain stage, or without the analog path for the other
  // sensor range) since the last reset. Through the analog path each code is that of the level in
  // the sensor range the sample read (the board's ranging), bit 15 set for range 1.
  UINT32 minMaxWord() const { return minMax_; }
  void resetMinMax() { minMaxHeld_ = false; }
  // ADC samples (10 ns) the last acquisition's first pulse stayed above half its peak (0 without pulses; with
  // the pulse trigger on, the pulse that triggered, though it end after the capture).
  UINT32 pulseWidthCount() const { return pulseWidth_; }

  // The sensor ranging of the board: automatic (a sample reads sensor range 0, the sensitive
  // one, while it is below that range's full scale, else range 1) or forced to `range`.
  void setSensorRanging(bool automatic, int range) {
    rangingAuto_ = automatic;
    rangingRange_ = range & 1;
  }
  // The board's switch-up threshold (the two's-complement low-gain code of sensor range 0 above
  // which a sample reads range 1; without the analog path the code of range 0's own level); with
  // one set, automatic ranging switches there instead of at range 0's full scale.
  void setSwitchUpThreshold(bool set, int code) {
    switchUpSet_ = set;
    switchUpCode_ = code;
  }

  // The channel's analog peak path (not owned; null: the detector's own per-range levels). With
  // one, the raw statistics and the hold words are its codes for the detector's range-0 level.
  void setFrontEnd(const PeakFrontEnd* frontEnd) { frontEnd_ = frontEnd; }

  // The fast buffer: with a size set (0x1026), every acquisition queues its reading (peak,
  // average, peak-to-average of gate 0) for the host, oldest first; a fetch (0x103F) takes the
  // oldest `size` of them. The queue keeps kFastQueue readings; beyond that the oldest are lost
  // (counted). A new size starts an empty queue.
  static constexpr size_t kFastQueue = 4096;
  size_t fastQueued() const { return fast_.size(); }
  // A whole transfer of the configured size is waiting.
  bool fastTransferReady() const { return s_.fastBufferSize > 0 && fast_.size() >= s_.fastBufferSize; }
  unsigned long fastLost() const { return fastLost_; }

  const DspSettings& settings() const { return s_; }
  unsigned long acquisitions() const { return acquisitions_; }
  // Processor seconds spent in acquire(), the capture time the acquisitions spanned and the
  // processor seconds spent answering requests.
  double computeSeconds() const { return computeSeconds_; }
  double answerSeconds() const { return answerSeconds_; }
  double simulatedSeconds() const { return simulatedSeconds_; }
  void setSeed(uint64_t seed) { rng_ = world::Rng(seed); }

 private:
  bool answer(UINT32 type, const std::vector<UINT32>& data, UINT32& replyType, std::vector<UINT32>& reply);
  double samplePeriod() const;
  // The reading of a power: detector, range choice, table. With a correction set loaded the
  // corrected sample of the meter range in force (0 auto-ranged, 1 low gain, 2 high gain) through
  // the table of its sensor range.
  double reading(double watts) const;
  double tableLookup(double level, int range) const;
  // True while a correction set is loaded (a non-zero gain word: the peak set-up's; the zero and
  // the offset adjustment load 0 to read the paths as they are) and the analog path is modelled.
  bool correctionsApply() const;
  // The sensor range a sample of `watts` reads through detector `d` (the acquisition's by
  // default): under automatic ranging the sensitive one below its full scale or the switch-up
  // threshold, else the forced one.
  int sampleRange(double watts, const DetectorTransfer* d) const;
  int sampleRange(double watts) const { return sampleRange(watts, detector_.get()); }
  // One sample of power `watts` as the DSP corrects it: its sensor range (automatic or forced)
  // picks the offset pair (words 2r and 2r + 1 for high and low gain), the offset comes off the
  // path's Q31 value and the high-gain path is scaled by the gain word, so both read on the
  // tables' scale, where the low-gain stage's full scale is 2^31. `path` 0 is the high-gain stage,
  // 1 the low-gain stage, kAutoPath the auto-ranged one (high gain while it is in range, else low
  // gain). `scale` is the factor the path's Q31 value took, `over` the stage at a rail.
  static constexpr int kAutoPath = -1;
  struct CorrectedSample {
    double value = 0.0, scale = 0.0;
    bool over = false;
    int range = 0;
  };
  CorrectedSample correctedSample(double watts, int path) const;
  // Raw record `record` (0 high gain, 1 low gain) from the corrected samples. Under meter
  // auto-range record 0 is the auto-ranged path.
  std::array<UINT32, 3> correctedRaw(int record, const world::Envelope& e, double c0, double c1,
                                     const world::IntervalPower& whole, INT32 size);
  void captureSpan(double& t0, double& t1) const;  // the trace span of the last acquisition
  // The video filter switched on (the last one selected of low, medium, high): its taps of the
  // lower sensor range (the other range's where those are missing) scaled to unit gain at DC, and
  // the time between taps; no taps while every filter is off.
  struct VideoFilter {
    int index = -1;
    std::vector<double> taps;
    double period = 0.0;
  };
  VideoFilter videoFilter() const;
  // The readings of the last acquisition through `f` on a regular grid from `t0` (the first
  // point) over [t0, t1): the filter's own taps apart, or coarser when that would take more than
  // kMaxFilteredSamples (the taps then summed per grid step). `step` is the grid's spacing.
  static constexpr size_t kMaxFilteredSamples = 65536;
  std::vector<double> filteredReadings(const VideoFilter& f, double t0, double t1, double& step);
  std::vector<UINT32> displayTrace(UINT32 width, UINT32 height);
  std::vector<UINT32> longTraceChunk(UINT32 first, UINT32 total, UINT32 count);
  std::vector<UINT32> transitions();
  std::vector<UINT32> instants();
  std::vector<UINT32> merged(UINT32 type) const;
  // A binomial draw of `n` trials of probability `p` (normal or Poisson approximations).
  double binomial(double n, double p);
  // The readings along the trace span as a polyline of (time, reading), with the span and the
  // highest and lowest reading.
  struct Polyline {
    std::vector<std::pair<double, double>> line;
    double t0 = 0.0, t1 = 0.0, top = 0.0, bottom = 0.0;
  };
  Polyline polyline();

  DspSettings s_;
  UINT32 fpgaDecimation_ = 0;
  bool pulseTrigger_ = false;
  bool rangingAuto_ = true;
  int rangingRange_ = 0;
  bool switchUpSet_ = false;
  int switchUpCode_ = 0;
  const PeakFrontEnd* frontEnd_ = nullptr;
  world::Rng rng_;
  // The acquisition the fetches answer from.
  world::EnvelopePtr envelope_;
  DetectorPtr detector_;
  // The ADC noise that scatters the raw means (the acquired signal's world: none in the ideal one).
  double meanNoise_ = kAdcNoiseCodes;
  double captureStart_ = 0.0;
  bool acquired_ = false;
  std::array<std::array<float, 8>, 4> gates_{};
  std::array<std::array<UINT32, 3>, 2> raw_{};
  std::deque<std::array<float, 3>> fast_;
  UINT32 longTotal_ = 0, longCursor_ = 0;
  // The long trace of one acquisition as the DSP holds it once processed: later fetches of the
  // same acquisition, span and length read these points back instead of working them out again.
  struct LongTraceKey {
    unsigned long acquisition = 0;
    UINT32 total = 0;
    double t0 = 0.0, t1 = 0.0;
    bool dbm = false;
    int filter = -1;
    bool operator==(const LongTraceKey&) const = default;
  };
  LongTraceKey longKey_;
  std::vector<UINT32> longPoints_;
  UINT32 minMax_ = 0, pulseWidth_ = 0;
  // A held sample: its sensor range, its gain stage (1 low gain) and its offset-binary code, in
  // the order of rising power.
  struct HeldCode {
    int range = 0, stage = 0;
    UINT32 code = 0;
    auto operator<=>(const HeldCode&) const = default;
  };
  bool minMaxHeld_ = false;
  HeldCode heldMinCode_{}, heldPeakCode_{};
  unsigned long acquisitions_ = 0, fastLost_ = 0;
  double computeSeconds_ = 0.0, simulatedSeconds_ = 0.0, answerSeconds_ = 0.0;
};

}  // namespace sim
