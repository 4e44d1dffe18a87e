// The command layer to one channel's DSP: each operation turns one typed request into one or
// more messages over the board's link and, for a fetch, unpacks the reply into a host record.
//
// One-way commands (write..., set..., select_filter) create the message, fill it and hand it to
// the link, which consumes it; they report nothing. Fetches send a request and wait for the reply
// of the expected type; a request that cannot be created, a failed exchange or a reply shorter
// than its layout (an empty one above all) is a failure: the fetch logs its text, touches no
// output and, where it returns a result, returns false. No fetch copies more than its caller's
// buffer holds.
//
// The object takes no lock: the link serialises exchanges on the board lock. Without a board
// controller nothing is sent, every fetch fails and the processing state reads idle (2).
#pragma once
#include "src/meas/meastypes.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>

class DAPAssemblyCtrl;
class DAPMsg;

class dspInterface {
 public:
  // The results of one gate, as the DSP sends them.
  struct dsp_peak_meas_tag {
    float peak;
    float peakForHold;
    float minimum;
    float minimumForHold;
    float average;
    float value5;
    float peakToAverage;
    float value7;
  };
  // Raw statistics of both gain ranges.
  struct dsp_raw_meas_tag {
    float LRangeMean;
    float LRangeStdDev;
    int32_t LRangeOvrRange;
    float HRangeMean;
    float HRangeStdDev;
    int32_t HRangeOvrRange;
  };
  // One entry of the fast peak-measurement buffer.
  struct dsp_peak_fast_meas_tag {
    float value[3];
  };
  // One chunk request of a long trace.
  struct bigTraceParams_t {
    uint32_t first;  // 1 for the first chunk of a transfer
    uint32_t total;  // points of the whole transfer
    uint32_t count;  // points in this chunk, at most 256
  };
  // The transition record, 32-bit words: 0..7 levels and analysis values, 8 and 9 two times
  // (s), 10 and 11 the rising and falling counts, 12..61 and 62..111 ten entries of five words
  // each (duration s, begin, end, occurrence, occurrence time), 112 the position divisor,
  // 113..122 ten pulse durations (s). Floats are held as their bit patterns.
  struct trasitionTimes_t {
    uint32_t words[123];
    float value(int i) const;
    void setValue(int i, float v);
  };
  struct traceParams_t {
    int32_t start = 0;
    int32_t numberOfSamples = 0;
    uint8_t dBmScaled = 0;
    float top = 0.0f;
    float bottom = 0.0f;
    int32_t height = 0;
    int32_t length = 0;
    int16_t pixelTriggerOffset = 0;  // pixel column of the trigger, -1 left of the trace; not sent
    uint8_t toBeScaled = 0;
  };

  static constexpr int kDisplayTracePoints = 320;
  static constexpr int kBigTraceChunk = 256;
  static constexpr int kMaxCoefficients = 150;
  static constexpr int kTransitionEntries = 10;

  dspInterface(DAPAssemblyCtrl* controller, channel_t channel);
  dspInterface(const dspInterface&) = delete;
  dspInterface& operator=(const dspInterface&) = delete;

  uint32_t read_processingState();
  DAPAssemblyCtrl* board() const { return controller; }

  // Acquisition, trigger and correction commands.
  void write_dspCaptureContinuousOn(unsigned char on);
  void writeMeasWindowData(long gate, unsigned long start, unsigned long stop);
  void write_gainCorrections(float gain, unsigned long corr1, unsigned long corr2, unsigned long corr3,
                             unsigned long corr4, bool flag);
  void writeTriggerData(long a, long b, long c, long d, float e, long f);
  void writeTriggerMode(trig_mode_t mode, trigger_source_t source);
  void write_V2P_table(const float (*table)[2][5][65]);
  void write_dspV2PcorrectionOn(unsigned char on);
  void write_sensorFreqRange(sensor_range_t range);
  void setMeterRange(meter_range_t range);
  void write_fpgaDecimationRate(unsigned short rate);
  void writePeakFastMeasBuffSize(unsigned long size);
  void write_dspQuiggleZeroOn(bool on);
  void setSensorType(sensor_type_t type);
  void setSensorTypeOtherChan(sensor_type_t type);
  void write_dspLinearitySamples(unsigned long count);

  // Video-bandwidth filter commands.
  void write_filter_coefficients(videoBW_t bw, sensor_range_t range, unsigned long blockWord, unsigned long filterRate,
                                 bandwidth_settings_t* settings, unsigned long sampleRate);
  void select_filter(videoBW_t bw, unsigned char enable, unsigned short length);
  void setVideoAverage(unsigned short count);
  void write_combined_VBFR_table(videoBandwidthBlock_t* block, int rangeIndex);
  // Copies at most `count` and never more than 150 coefficients.
  void fetchMergedCoefficients(videoBW_t bw, sensor_range_t range, unsigned short count, long* coefficients);

  // Measurement fetches.
  void fetch_peak_measurement(short gate, dsp_peak_meas_tag* results, unsigned char flag);
  void fetchQuiggleZero(long* zero1, long* zero2);
  // False, with `raw` not (or only half) filled, when the DSP's reply did not come or was short.
  bool fetch_raw_measurement(dsp_raw_meas_tag* raw);
  // Copies at most `count` entries.
  void fetch_peak_fast_buffer(short count, dsp_peak_fast_meas_tag* buffer);

  // Trace commands and fetches.
  void write_dspGenerateTraceOn(unsigned char on);
  void write_trace_params();
  void write_trace_ref_values(double ref1, double ref2, double durRef);
  void write_trace_inst_values(float level);
  // Copies at most 320 points.
  void fetchDisplayTraceData(unsigned short width, unsigned short height, long* points, unsigned long* status,
                             unsigned char flag);
  bool fetchTraceTransitionTimes(trasitionTimes_t* times, float samplePeriod);
  // Copies at most the chunk's point count (at most 256).
  bool fetchBigTrace(bigTraceParams_t* params, unsigned long* points);
  bool fetchTraceInstant(float* instants, float samplePeriod);

  // Fields, in the order the host relies on.
  // Last sent with 0x1005 / 0x1006; the channel task, a reset and the service handlers send them.
  std::atomic<uint8_t> continuousCapture{0};
  uint8_t generateTrace = 0;                    // last sent with 0x100D / 0x100E
  std::atomic<uint8_t> traceTransferCancel{0};  // set by a device clear, read between chunks
  traceParams_t traceParams;
  uint8_t v2pCorrectionOn = 1;  // last sent with 0x1015 / 0x1016

 private:
  // A message of `words` data words; null (nothing to send) when it cannot be created.
  static DAPMsg* create(uint32_t type, unsigned long words);
  void send(DAPMsg* msg);
  // Sends `type` with `words`; false (nothing sent) when the message cannot be created.
  bool sendWords(uint32_t type, std::initializer_list<uint32_t> words);
  // The exchange of a fetch: sends request `type` with `words` and returns the reply of type
  // `expected` with at least `least` words, or null (reply freed), logged at level 1 with
  // `outOfMemory` when the request cannot be created, `failed` for a failed exchange and
  // `invalid` (or `failed`) for a short reply.
  DAPMsg* exchange(uint32_t type, std::initializer_list<uint32_t> words, uint32_t expected, unsigned long least,
                   const char* outOfMemory, const char* failed, const char* invalid = nullptr);

  DAPAssemblyCtrl* controller;
  channel_t channel;
};
