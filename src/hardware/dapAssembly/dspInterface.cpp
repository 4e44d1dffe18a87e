#include "src/hardware/dapAssembly/dspInterface.h"

#include "framework/logging.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/DAPMsg.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <new>

namespace {

constexpr unsigned long kPeakWords = 8, kRawWords = 3, kZeroWords = 2, kTransitionWords = 103, kInstantWords = 11;
constexpr uint32_t kInvalidWord = 0xFFFFFFFF;

uint32_t floatBits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}

float bitsFloat(uint32_t w) {
  float f;
  std::memcpy(&f, &w, sizeof f);
  return f;
}

// A NaN (exponent all ones, fraction non-zero) or the word 0xFFFFFFFF, told by the bits.
bool invalidWord(uint32_t w) {
  return w == kInvalidWord || ((w & 0x7F800000u) == 0x7F800000u && (w & 0x007FFFFFu) != 0);
}

// The trigger commands' debug output: printed only above threshold 1.
void triggerDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void triggerDebug(const char* format, ...) {
  if (GetC1PrintfLogThresholdLevel() <= 1) return;
  va_list args;
  va_start(args, format);
  LoggingPrintf(0, format, args);
  va_end(args);
}

}  // namespace

float dspInterface::trasitionTimes_t::value(int i) const { return bitsFloat(words[i]); }
void dspInterface::trasitionTimes_t::setValue(int i, float v) { words[i] = floatBits(v); }

dspInterface::dspInterface(DAPAssemblyCtrl* c, channel_t ch) : controller(c), channel(ch) {}

uint32_t dspInterface::read_processingState() {
  if (controller == nullptr) return 2;
  return controller->link.GetDSPProcessingState();
}

DAPMsg* dspInterface::create(uint32_t type, unsigned long words) {
  DAPMsg* m = new (std::nothrow) DAPMsg(type, words);
  if (m != nullptr && !m->Created()) {
    delete m;
    m = nullptr;
  }
  return m;
}

void dspInterface::send(DAPMsg* msg) {
  if (controller == nullptr) {
    delete msg;
    return;
  }
  controller->link.SendMessage(msg);
}

bool dspInterface::sendWords(uint32_t type, std::initializer_list<uint32_t> words) {
  DAPMsg* m = create(type, words.size());
  if (m == nullptr) return false;
  unsigned long i = 0;
  for (uint32_t w : words) m->data[i++] = w;
  send(m);
  return true;
}

DAPMsg* dspInterface::exchange(uint32_t type, std::initializer_list<uint32_t> words, uint32_t expected,
                               unsigned long least, const char* outOfMemory, const char* failed, const char* invalid) {
  DAPMsg* m = create(type, words.size());
  if (m == nullptr) {
    corvid1_printf(1, "%s", outOfMemory);
    return nullptr;
  }
  unsigned long i = 0;
  for (uint32_t w : words) m->data[i++] = w;
  if (controller == nullptr) {
    delete m;
    corvid1_printf(1, "%s", failed);
    return nullptr;
  }
  if (!controller->link.RPCSendMessage(m, expected)) {
    corvid1_printf(1, "%s", failed);
    return nullptr;
  }
  if (m->size == 0 || m->size < least) {
    corvid1_printf(1, "%s", invalid != nullptr ? invalid : failed);
    delete m;
    return nullptr;
  }
  return m;
}

// ---- acquisition, trigger and correction commands ----

void dspInterface::write_dspCaptureContinuousOn(unsigned char on) {
  DAPMsg* m = create(on ? 0x1005 : 0x1006, 1);
  if (m == nullptr) return;
  m->data[0] = (controller != nullptr && controller->trigger.GetContinuous()) ? 1 : 0;
  send(m);
  continuousCapture = on;
}

void dspInterface::writeMeasWindowData(long gate, unsigned long start, unsigned long stop) {
  if (gate < 0 || gate > 3) return;
  DAPMsg* m = create(0x1009 + uint32_t(gate), 2);
  if (m == nullptr) return;
  m->data[0] = uint32_t(start);
  m->data[1] = uint32_t(stop);
  corvid1_printf(4, "measGateData, start %d, stop %d\n", int(start), int(stop));
  send(m);
}

void dspInterface::write_gainCorrections(float gain, unsigned long corr1, unsigned long corr2, unsigned long corr3,
                                         unsigned long corr4, bool flag) {
  if (!sendWords(0x100F,
                 {flag ? 1u : 0u, floatBits(gain), uint32_t(corr1), uint32_t(corr2), uint32_t(corr3), uint32_t(corr4)}))
    return;
  corvid1_printf(4, "write_gainCorrections (%d), %f, %X, %X, %X, %X,\n", flag ? 1 : 0, double(gain), unsigned(corr1),
                 unsigned(corr2), unsigned(corr3), unsigned(corr4));
}

void dspInterface::writeTriggerData(long a, long b, long c, long d, float e, long f) {
  DAPMsg* m = create(0x1010, 8);
  if (m == nullptr) return;
  const long words[6] = {a, b, c, d, 0, f};
  for (int i = 0; i < 6; ++i) m->data[i] = uint32_t(words[i]);
  m->data[4] = floatBits(e);
  m->data[6] = 0;
  m->data[7] = 4;
  triggerDebug("writeTriggerData %d, %d, %X(%f), %X(%f)\n", int(a), int(b), unsigned(c),
               double(int32_t(c)) / 2147483648.0, unsigned(d), double(int32_t(d)) / 2147483648.0);
  triggerDebug("writeTriggerData %g, %d\n", double(e), int(f));
  send(m);
}

void dspInterface::writeTriggerMode(trig_mode_t mode, trigger_source_t source) {
  DAPMsg* m = create(0x1013, 1);
  if (m == nullptr) return;
  uint32_t dspMode;
  if (mode == TRIG_MODE_INTERNAL)
    dspMode = (controller != nullptr && controller->trigger.GetTriggerMaster()) ? 1 : 0;
  else if (mode == TRIG_MODE_EXTERNAL)
    dspMode = 3;
  else if (mode == TRIG_MODE_SLAVE)
    dspMode = source == TRIG_SRC_EXTERNAL ? 3 : 2;
  else
    dspMode = 4;
  m->data[0] = dspMode;
  triggerDebug("writeTriggerMode Chan %d mode %d, dspMode %d\n", int(channel), int(mode), int(dspMode));
  send(m);
}

void dspInterface::write_V2P_table(const float (*table)[2][5][65]) {
  DAPMsg* m = create(0x1014, 650);
  if (m == nullptr) return;
  const float* values = &(*table)[0][0][0];
  for (int i = 0; i < 650; ++i) m->data[i] = floatBits(values[i]);
  send(m);
  corvid1_printf(4, "DSP CW_COMMAND_WRITE_V2P_TABLES\n");
}

void dspInterface::write_dspV2PcorrectionOn(unsigned char on) {
  DAPMsg* m = create(on ? 0x1015 : 0x1016, 0);
  if (m == nullptr) return;
  corvid1_printf(4, "write_dspV2PcorrectionOn %d\n", int(on));
  send(m);
  v2pCorrectionOn = on;
}

void dspInterface::write_sensorFreqRange(sensor_range_t range) {
  DAPMsg* m = create(range == RANGE_LOWER ? 0x1017 : 0x1018, 0);
  if (m == nullptr) return;
  corvid1_printf(4, "write_sensorFreqRange %d\n", int(range));
  send(m);
}

void dspInterface::setMeterRange(meter_range_t range) { sendWords(0x1019, {uint32_t(range)}); }

void dspInterface::write_fpgaDecimationRate(unsigned short rate) {
  // The factor is limited as the acquisition control limits it, so the word is at most 1024.
  if (!sendWords(0x1023, {uint32_t(rate > 1023 ? 1023 : rate) + 1}))
    corvid1_printf(1, "write_fpgaDecimationRate: Write failed.\n");
}

void dspInterface::writePeakFastMeasBuffSize(unsigned long size) {
  corvid1_printf(4, "writePeakFastMeasBuffSize\n");
  sendWords(0x1026, {uint32_t(size)});
}

void dspInterface::write_dspQuiggleZeroOn(bool on) {
  DAPMsg* m = create(on ? 0x1040 : 0x1041, 0);
  if (m == nullptr) return;
  corvid1_printf(3, "write_dspQuiggleZeroOn %d\n", on ? 1 : 0);
  send(m);
}

void dspInterface::setSensorType(sensor_type_t type) { sendWords(0x1044, {uint32_t(type)}); }

void dspInterface::setSensorTypeOtherChan(sensor_type_t type) { sendWords(0x1045, {uint32_t(type)}); }

void dspInterface::write_dspLinearitySamples(unsigned long count) {
  if (!sendWords(0x1048, {uint32_t(count)})) corvid1_printf(1, "write_dspLinearitySamples: Write failed.\n");
}

// ---- video-bandwidth filter commands ----

void dspInterface::write_filter_coefficients(videoBW_t bw, sensor_range_t range, unsigned long blockWord,
                                             unsigned long filterRate, bandwidth_settings_t* settings,
                                             unsigned long sampleRate) {
  if (bw < VIDEO_BW_LOW || bw > VIDEO_BW_HIGH || settings == nullptr) return;
  const uint32_t index = uint32_t(bw) - 1;
  DAPMsg* m = create(0x101A + index, 7);
  if (m != nullptr) {
    m->data[0] = 0;
    m->data[1] = settings->setting1;
    m->data[2] = settings->taps;
    m->data[3] = settings->setting0;
    m->data[4] = uint32_t(filterRate);
    m->data[5] = uint32_t(sampleRate);
    m->data[6] = uint32_t(blockWord);
    send(m);
  }
  if (settings->taps > 90) {
    corvid1_printf(1, "write_filter_coefficients: Too many coeffs\n");
    return;
  }
  DAPMsg* c = create(0x101D + 2 * index + (range == RANGE_LOWER ? 0 : 1), settings->taps);
  if (c == nullptr) return;
  for (unsigned i = 0; i < settings->taps; ++i) c->data[i] = uint32_t(settings->coefficients[i]);
  send(c);
}

void dspInterface::select_filter(videoBW_t bw, unsigned char enable, unsigned short length) {
  if (bw < VIDEO_BW_LOW || bw > VIDEO_BW_HIGH) return;
  DAPMsg* m = create(0x101A + uint32_t(bw) - 1, 7);
  if (m == nullptr) return;
  m->size = 2;
  m->data[0] = enable ? 1 : 0;
  m->data[1] = length == 0 ? 1 : (length > 1024 ? 1024 : length);
  send(m);
}

void dspInterface::setVideoAverage(unsigned short count) {
  const double factor = count <= 1 ? 0.0 : 1.0 / double(count);
  sendWords(0x1012, {floatBits(float(factor))});
}

void dspInterface::write_combined_VBFR_table(videoBandwidthBlock_t* block, int rangeIndex) {
  if (block == nullptr || rangeIndex < 0 || rangeIndex > 1) return;
  const unsigned n = block->points > 32 ? 32 : block->points;
  DAPMsg* first = create(0x1024, n);
  if (first == nullptr) return;
  for (unsigned i = 0; i < n; ++i) first->data[i] = floatBits(block->magnitude[rangeIndex][i]);
  send(first);
  DAPMsg* second = create(0x1025, n);
  if (second == nullptr) return;
  for (unsigned i = 0; i < n; ++i) second->data[i] = floatBits(block->phase[rangeIndex][i]);
  send(second);
}

void dspInterface::fetchMergedCoefficients(videoBW_t bw, sensor_range_t range, unsigned short /*count*/,
                                           long* coefficients) {
  static const char* const kInvalidText = "fetchMergedCoefficients: Returned results invalid.\n";
  if (bw < VIDEO_BW_OFF || bw > VIDEO_BW_HIGH) return;
  const uint32_t type = bw == VIDEO_BW_OFF ? 0x102F : 0x1029 + 2 * (uint32_t(bw) - 1) + (range == RANGE_LOWER ? 0 : 1);
  DAPMsg* r = exchange(type, {}, 0x2001, 1, kInvalidText, kInvalidText);
  if (r == nullptr) return;
  // The whole reply, up to the record's room for coefficients.
  const unsigned long n = r->size > unsigned(kMaxCoefficients) ? kMaxCoefficients : r->size;
  for (unsigned long i = 0; i < n; ++i) coefficients[i] = int32_t(r->data[i]);
  delete r;
}

// ---- measurement fetches ----

void dspInterface::fetch_peak_measurement(short gate, dsp_peak_meas_tag* results, unsigned char flag) {
  static const char* const kInvalidText = "fetch_peak_measurement: Returned results invalid.\n";
  if (gate < 0 || gate > 3) return;
  DAPMsg* r = exchange(0x1030 + uint32_t(gate), {uint32_t(flag ? 1 : 0)}, 0x2002 + uint32_t(gate), kPeakWords,
                       kInvalidText, kInvalidText);
  if (r == nullptr) return;
  float v[kPeakWords];
  for (unsigned long i = 0; i < kPeakWords; ++i) v[i] = bitsFloat(r->data[i]);
  *results = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
  delete r;
}

void dspInterface::fetchQuiggleZero(long* zero1, long* zero2) {
  static const char* const kInvalidText = "fetchQuiggleZero: Returned results invalid.\n";
  DAPMsg* r = exchange(0x1042, {}, 0x200F, kZeroWords, kInvalidText, kInvalidText);
  if (r == nullptr) return;
  *zero1 = int32_t(r->data[0]);
  *zero2 = int32_t(r->data[1]);
  delete r;
}

bool dspInterface::fetch_raw_measurement(dsp_raw_meas_tag* raw) {
  static const char* const kInvalidText = "fetch_raw_measurement: Returned results invalid.\n";
  struct Range {
    float mean, stdDev;
    int32_t over;
  };
  auto unpack = [](const DAPMsg* r, const char* text) {
    Range out;
    out.mean = bitsFloat(r->data[0]);
    const float variance = bitsFloat(r->data[1]);
    out.over = int32_t(r->data[2]);
    if (variance < 0.0f) {
      corvid1_printf(3, text, double(variance), int(out.over));
      out.stdDev = 0.0f;
    } else {
      out.stdDev = std::sqrt(variance);
    }
    return out;
  };
  DAPMsg* r = exchange(0x1034, {}, 0x2006, kRawWords, kInvalidText, kInvalidText);
  if (r == nullptr) return false;
  const Range low = unpack(r, "fetch_raw_measurement: LRange variance < 0 (%e), ovrRange=%d.\n");
  delete r;
  raw->LRangeMean = low.mean;
  raw->LRangeStdDev = low.stdDev;
  raw->LRangeOvrRange = low.over;
  r = exchange(0x1035, {}, 0x2007, kRawWords, "dsp_fetch_raw_measurement: Returned results invalid.\n", kInvalidText);
  if (r == nullptr) return false;
  const Range high = unpack(r, "fetch_raw_measurement: HRange variance < 0 (%e), ovrRange=%d.\n");
  delete r;
  raw->HRangeMean = high.mean;
  raw->HRangeStdDev = high.stdDev;
  raw->HRangeOvrRange = high.over;
  return true;
}

void dspInterface::fetch_peak_fast_buffer(short count, dsp_peak_fast_meas_tag* buffer) {
  DAPMsg* r = exchange(0x103F, {}, 0x2010, 1, "fetch_peak_fast_buffer: Failed to create buffer.\n",
                       "fetch_peak_fast_buffer: Failed in RPCSendMessage.\n",
                       "fetch_peak_fast_buffer: Returned msg->size is zero.\n");
  if (r == nullptr) return;
  const unsigned long entries = r->size / 3;
  const unsigned long room = count > 0 ? unsigned(count) : 0;
  const unsigned long n = entries < room ? entries : room;
  for (unsigned long i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) buffer[i].value[k] = bitsFloat(r->data[3 * i + k]);
  if (r->size != room * 3)
    corvid1_printf(1, "fetch_peak_fast_buffer: expected %d measurements, got %d\n", int(count), int(entries));
  delete r;
}

// ---- trace commands and fetches ----

void dspInterface::write_dspGenerateTraceOn(unsigned char on) {
  DAPMsg* m = create(on ? 0x100D : 0x100E, 0);
  if (m == nullptr) return;
  send(m);
  generateTrace = on;
}

void dspInterface::write_trace_params() {
  const traceParams_t& t = traceParams;
  corvid1_printf(4, "write_trace_params:\n");
  corvid1_printf(4, "  start: %d; numberOfSamples: %d\n", int(t.start), int(t.numberOfSamples));
  corvid1_printf(4, "  top: %f; bottom: %f\n", double(t.top), double(t.bottom));
  corvid1_printf(4, "  height: %d; length: %d\n", int(t.height), int(t.length));
  corvid1_printf(4, "  dBmScaled: %d; toBeScaled: %d\n", int(t.dBmScaled), int(t.toBeScaled));
  DAPMsg* m = create(0x1011, 9);
  if (m == nullptr) return;
  m->data[0] = uint32_t(t.start);
  m->data[1] = uint32_t(t.numberOfSamples);
  m->data[2] = t.dBmScaled ? 1 : 0;
  m->data[3] = floatBits(t.top);
  m->data[4] = floatBits(t.bottom);
  m->data[5] = uint32_t(t.height);
  m->data[6] = uint32_t(t.length);
  m->data[7] = t.toBeScaled ? 1 : 0;
  m->data[8] = 0;
  send(m);
}

void dspInterface::write_trace_ref_values(double ref1, double ref2, double durRef) {
  if (!sendWords(0x1027, {floatBits(float(ref1)), floatBits(float(ref2)), floatBits(float(durRef))})) return;
  corvid1_printf(4, "write_trace_ref_values %f, %f,%f\n", ref1, ref2, durRef);
}

void dspInterface::write_trace_inst_values(float level) { sendWords(0x1028, {floatBits(level)}); }

void dspInterface::fetchDisplayTraceData(unsigned short width, unsigned short height, long* points,
                                         unsigned long* status, unsigned char flag) {
  DAPMsg* r = exchange(0x1036, {uint32_t(flag), uint32_t(width), uint32_t(height)}, 0x2008, 1,
                       "dsp_fetchDisplayTraceData: Returned trace failed.\n",
                       "fetchDisplayTraceData: Returned trace failed.\n");
  if (r == nullptr) return;
  *status = r->data[0];
  unsigned long n = r->size - 1;
  if (n > unsigned(kDisplayTracePoints)) n = kDisplayTracePoints;
  for (unsigned long i = 0; i < n; ++i) points[i] = int32_t(r->data[1 + i]);
  delete r;
}

bool dspInterface::fetchTraceTransitionTimes(trasitionTimes_t* times, float samplePeriod) {
  DAPMsg* r = exchange(0x103D, {}, 0x200D, kTransitionWords, "fetchTraceTransitionTimes(): out of memory.\n",
                       "fetchTraceTransitionTimes: RPCSendMessage() failed.\n",
                       "fetchTraceTransitionTimes: Returned data invalid.\n");
  if (r == nullptr) return false;
  const uint32_t* w = r->data;
  uint32_t* out = times->words;
  for (int i = 0; i < 8; ++i) out[i] = w[i];
  times->setValue(8, bitsFloat(w[8]) * samplePeriod);
  times->setValue(9, bitsFloat(w[9]) * samplePeriod);
  out[10] = w[10];
  out[11] = w[11];
  out[112] = w[92];
  // Valid entries are packed from host entry 0; at most ten of each kind are looked at.
  auto take = [&](uint32_t count, int from, int to, const char* text) {
    uint32_t k = 0;
    const uint32_t n = count > uint32_t(kTransitionEntries) ? uint32_t(kTransitionEntries) : count;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t* e = w + from + 4 * i;
      if (invalidWord(e[0])) {
        corvid1_printf(2, text, unsigned(e[0]));
        continue;
      }
      uint32_t* h = out + to + 5 * k;
      for (int j = 0; j < 4; ++j) h[j] = e[j];
      times->setValue(to + 5 * int(k), bitsFloat(e[0]) * samplePeriod);
      ++k;
    }
    return k;
  };
  out[10] = take(w[10], 12, 12, "riseTrans=0x%08X\n");
  out[11] = take(w[11], 52, 62, "fallTrans=0x%08X\n");
  for (int i = 0; i < 10; ++i) {
    const uint32_t v = w[93 + i];
    if (invalidWord(v)) {
      corvid1_printf(2, "PulseDuration=0x%08X\n", unsigned(v));
      continue;
    }
    times->setValue(113 + i, bitsFloat(v) * samplePeriod);
  }
  delete r;
  return true;
}

bool dspInterface::fetchBigTrace(bigTraceParams_t* params, unsigned long* points) {
  DAPMsg* r = exchange(0x103E, {uint32_t(params->first), uint32_t(params->total), uint32_t(params->count)}, 0x200E, 1,
                       "fetchBigTrace(): out of memory.\n", "fetchBigTrace: RPCSendMessage() failed.\n",
                       "fetchBigTrace: Returned data invalid.\n");
  if (r == nullptr) return false;
  unsigned long n = r->size;
  const unsigned long room = params->count > unsigned(kBigTraceChunk) ? unsigned(kBigTraceChunk) : params->count;
  if (n > room) n = room;
  for (unsigned long i = 0; i < n; ++i) points[i] = r->data[i];
  delete r;
  return true;
}

bool dspInterface::fetchTraceInstant(float* instants, float samplePeriod) {
  DAPMsg* r = exchange(0x1043, {}, 0x2011, kInstantWords, "fetchTraceInstant(): out of memory.\n",
                       "fetchTraceInstant: RPCSendMessage() failed.\n", "fetchTraceInstant: Returned data invalid.\n");
  if (r == nullptr) return false;
  for (int i = 0; i < 10; ++i) {
    const uint32_t v = r->data[1 + i];
    if (invalidWord(v)) {
      corvid1_printf(2, "transitionPoints=0x%08X\n", unsigned(v));
      continue;
    }
    instants[i] = bitsFloat(v) * samplePeriod;
  }
  delete r;
  return true;
}
