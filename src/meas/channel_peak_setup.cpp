// The acquisition set-up of the peak path: stopping the board, the area of interest, sample rate
// and decimation, the measurement windows, the free-run and peak-zero captures, the two-range
// sensor's auto-ranging thresholds, the DSP's filter and averaging, and the save and restore of
// the board's trigger and acquisition settings around the pulse search.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/istate_access.h"

namespace {

constexpr char kSource[] = "src/meas/channel_peak_setup";
// Start value of the running minimum in channel_determineAreaOfInterest. It doubles as the mark
// for "no gate or trace contributed", since a real start time is always smaller.
constexpr double kLargest = 1.7976931348623157e308;
// Start value of the running maximum of the window ends. It is a tiny positive number, not the
// most negative double, so the end found is never below about 0 even when the windows lie before
// the trigger.
constexpr double kSmallestNormal = 2.2250738585072014e-308;

bool isEeprom(const sensor* s) { return s->kind.load() == SENSOR_KIND_EEPROM; }
// The type is compared only for EEPROM sensors, so an analog sensor with the same type number does
// not match.
bool isFamily(const sensor* s, sensor_type_t t) { return isEeprom(s) && s->type.load() == t; }

// Maximum trace decimation by filter class: Pellin (20 MHz), other sensors (100 MHz).
constexpr uint16_t kMaxTraceDecimation[8][2] = {{1023, 1023}, {333, 1666}, {100, 500}, {33, 166},
                                                {6, 33},      {2, 10},     {0, 3},     {0, 1}};

// A class outside 1 to 7 takes row 0, limit 1023. The limit can be 0: Pellin with class 6 or 7.
// Callers must allow for that before dividing by it.
uint16_t maxTraceDecimation(int filterClass, bool pellin) {
  if (filterClass < 1 || filterClass > 7) filterClass = 0;
  return kMaxTraceDecimation[filterClass][pellin ? 0 : 1];
}

// Sample index of a time relative to the trigger, truncated as the board counts.
int64_t timeToSample(double t, int32_t rate) {
  // The small bias keeps rounding errors from losing a sample, and negative times get nearly a
  // whole sample more because the cast truncates towards 0. At 100 MHz, 25 ns gives 2.5 + 0.01, so
  // 2; -25 ns gives -2.5 - 0.99, so -3; -20 ns gives -2.99, so -2.
  const double r = static_cast<double>(rate);
  if (t < 0) return static_cast<int64_t>((t - 0.99 / r) * r);
  return static_cast<int64_t>((t + 0.01 / r) * r);
}

// The board's counts and the DSP's trigger words of an untriggered capture of `captureSize`
// samples, half of them before the (immediate) trigger.
void untriggeredCapture(Channel& c) {
  // captureSize must be final before this runs: the board counts and the DSP's trigger data are
  // both taken from it. Without a board only the DSP is written.
  const int32_t size = c.captureSize;
  c.channel_setSensorMeterRangeHoldoff(size);
  if (DAPAssemblyCtrl* dap = c.measPath->dap) {
    dap->acquisition.SetPreTrigCount(static_cast<unsigned long>(size / 2));
    dap->acquisition.SetPostTrigCount(static_cast<unsigned long>(size / 2));
    dap->acquisition.SetAcqSize(static_cast<unsigned long>(size), 0);
  }
  c.measPath->dsp->writeTriggerData(0, size, 0, 0, 0.0f, 0);
  c.measPath->dsp->writeTriggerMode(TRIG_MODE_FREE_RUN, TRIG_SRC_IMMEDIATE);
}

// Gate 0 covers the capture with the window given; gates 1 to 3 are off, windows (1, 1).
void captureGates(Channel& c, double length, uint32_t first, uint32_t last) {
  // This overwrites the gate times read from the settings. channel_determineAreaOfInterest has to
  // read them again before a triggered measurement uses them.
  c.gateTimes[0].length = length;
  c.gateTimes[0].startSample = first;
  c.gateTimes[0].endSample = last;
  c.measPath->dsp->writeMeasWindowData(0, first, last);
  for (int g = 1; g < 4; ++g) {
    c.gateTimes[g].length = 0;
    c.gateTimes[g].startSample = c.gateTimes[g].endSample = 1;
    c.measPath->dsp->writeMeasWindowData(g, 1, 1);
  }
}

}  // namespace

double Channel::sampleClock() const { return isFamily(sensorRecord, SENSOR_PELLIN) ? 20e6 : 100e6; }

long Channel::videoFilterDelay() const {
  if (videoBW < VIDEO_BW_LOW || videoBW > VIDEO_BW_HIGH) return 0;
  // Takes the value from the merged set of the lower range, so
  // channel_generateMergedFilterCoefficients must have run for the sensor. Filters are numbered
  // from 1, the array from 0; with the filter off the delay is 0.
  return mergedBandwidth[0].filters[videoBW - 1].second;
}

// Sources are shut off before the wait: the interrupt, then trigger and acquisition, then the
// DSP's continuous capture. Otherwise a new capture could begin while the state is polled. If the
// DSP never reports state 2, only a warning is logged and the caller is not told.
void Channel::channel_makeSureDSPandFPGAareStopped() {
  stopMeasInterrupt();
  dspInterface* dsp = measPath->dsp;
  if (DAPAssemblyCtrl* dap = measPath->dap) {
    dap->trigger.Stop();
    dap->acquisition.Stop();
  }
  dsp->write_dspCaptureContinuousOn(0);
  uint32_t state = dsp->read_processingState();
  // First a short wait of at most 100 polls, enough when the DSP is just finishing. Only after
  // that is the board aborted, followed by up to 40000 polls of 50 delay units each.
  for (int i = 0; state != 2 && i < 100; ++i) {
    micro_delay(1);
    state = dsp->read_processingState();
  }
  if (state != 2) {
    if (DAPAssemblyCtrl* dap = measPath->dap) dap->Abort();
    for (int i = 0; state != 2 && i < 40000; ++i) {
      micro_delay(50);
      state = dsp->read_processingState();
    }
    if (state != 2) corvid1_printf(2, "WARNING: DSP state is %d, should be 2!!!\n", int(state));
  }
  // A result of the stopped acquisition is not processed. Only the channel's own task can take
  // its event; another caller leaves it to the task.
  if (taskIdSelf() == taskId.load()) {
    UINT32 got = 0;
    // Does not block when no result is pending. EVENTS_KEEP_UNWANTED leaves the task's other
    // pending events in place; without it they would be cleared as well.
    eventReceive(MEAS_COMPLETE_EVENT, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, NO_WAIT, &got);
  }
}

// Finds the smallest time span that holds all enabled gates and the trace. A gate from 1 to 3 us
// with a trace from -1 to 4 us gives -1 to 4 us. It also refreshes gateTimes, traceStart and
// traceLength, which later set-up steps use.
void Channel::channel_determineAreaOfInterest(double* start, double* end) {
  const bool fast = speedState.load() == S_FAST_SPEED;
  const int gates = (fast || bufferedMode.load()) ? 1 : 4;
  // One sample period of the sensor's clock: 1 / 20 MHz = 50 ns for Pellin, 1 / 100 MHz = 10 ns
  // otherwise. A shorter gate counts as off and is zeroed.
  const double minimum = isFamily(sensorRecord, SENSOR_PELLIN) ? 5e-8 : 1e-8;
  double s = kLargest;
  double e = kSmallestNormal;
  for (int g = 0; g < gates; ++g) {
    gateTimes[g].start = readState<double>(IST_sense_timeGatingStart, channel * 4 + g, nox_F64, 0);
    gateTimes[g].length = readState<double>(IST_sense_timeGatingLength, channel * 4 + g, nox_F64, 0);
    if (gateTimes[g].length < minimum) {
      gateTimes[g].start = 0;
      gateTimes[g].length = 0;
      continue;
    }
    s = std::min(s, gateTimes[g].start);
    e = std::max(e, gateTimes[g].start + gateTimes[g].length);
  }
  // Fast mode reads gate 0 alone, so the other gates are cleared here to keep old times out of the
  // windows. Buffered mode also reads gate 0 alone but leaves gates 1 to 3 as they are.
  if (fast)
    for (int g = 1; g < 4; ++g) gateTimes[g].start = gateTimes[g].length = 0;
  if (traceActive || readBool(IST_trac_stat, channel)) {
    traceStart = readState<double>(IST_sense_traceStart, channel, nox_F64, 0);
    traceLength = readState<double>(IST_sense_traceLength, channel, nox_F64, 0);
    s = std::min(s, traceStart);
    e = std::max(e, traceStart + traceLength);
  }
  // With no gate and no trace an 80 ns span after the trigger is used, so that the capture is not
  // empty: 8 samples at 100 MHz.
  if (s == kLargest) {
    s = 0;
    e = 8e-8;
  }
  *start = s;
  *end = e;
}

// Returns the filter class that indexes kMaxTraceDecimation, not a frequency. Class 0 means no
// filter or no class for this sensor.
int Channel::getBWFilterFreq() {
  if (videoBW < 0 || videoBW > 3) return 0;
  const sensor* s = sensorRecord;
  if (isFamily(s, SENSOR_QUIGGLE)) {
    static constexpr int quiggle[4] = {0, 5, 6, 7};
    return quiggle[videoBW];
  }
  static constexpr int byModel[3][4] = {{0, 1, 2, 3}, {0, 2, 3, 4}, {0, 3, 4, 5}};
  const int32_t model = s->pellinModel;
  if (!isFamily(s, SENSOR_PELLIN) || model < 0 || model > 5) return 0;
  // Models 0 to 5 share three rows, model and model + 3 using the same one. Model 4 with bandwidth
  // 3 takes row 1 and gives class 4, which limits a Pellin trace decimation to 6.
  return byModel[model % 3][videoBW];
}

// Takes the span from channel_determineAreaOfInterest and sets sampleRate, fpgaDecimation and
// traceDecimation. channel_setUpMeasurentWindows converts times with these, so it must run
// afterwards.
void Channel::channel_setSampleRateAndDecimation(double start, double end) {
  const double clock = sampleClock();
  DAPAssemblyCtrl* dap = measPath->dap;
  dspInterface* dsp = measPath->dsp;
  const bool filter = videoBW != VIDEO_BW_OFF;
  if (traceStatus && !traceDecimationState) {
    fpgaDecimation = 0;
    sampleRate = static_cast<int32_t>(clock);
    if (dap != nullptr) dap->acquisition.SetDecimation(0, false);
    traceDecimation = 1;
    if (filter) dsp->select_filter(static_cast<videoBW_t>(videoBW), 1, 1);
  } else {
    const uint32_t wanted = speedState.load() == S_FAST_SPEED ? 240 : 100000;
    start += trigDelay;
    end += trigDelay;
    double span = end - start;
    // An area that begins soon after the trigger is counted from the trigger: 1 to 5 ms becomes a
    // span of 5 ms. One that begins later than its own length, such as 10 to 12 ms, keeps its span
    // of 2 ms.
    if (start > 0 && span > start) {
      start = 0;
      span = end;
    }
    // An area wholly before the trigger is counted from its start up to the trigger.
    if (end < 0) span = -start;
    const auto samples = static_cast<uint32_t>(static_cast<int64_t>(span * clock));
    // The board divides the clock by decimation + 1, so the capture ends up below the wanted size.
    // 5 ms at 100 MHz is 500000 samples; against 100000 that gives 5, a rate of 100 MHz / 6 and
    // about 83333 samples.
    const uint16_t decimation = samples > wanted ? static_cast<uint16_t>(samples / wanted) : 0;
    if (!filter) {
      fpgaDecimation = std::min<uint16_t>(decimation, 1023);
      traceDecimation = 1;
      sampleRate = static_cast<int32_t>(clock / (fpgaDecimation + 1));
      if (dap != nullptr) dap->acquisition.SetDecimation(fpgaDecimation, false);
    } else {
      // The filter coefficients are made for the full sample clock, so the board must not decimate
      // ahead of the filter. The DSP reduces the filtered data instead, by decimation + 1 up to
      // the limit of the filter class.
      const uint16_t limit = maxTraceDecimation(getBWFilterFreq(), isFamily(sensorRecord, SENSOR_PELLIN));
      traceDecimation = static_cast<uint16_t>(std::min<uint32_t>(decimation + 1u, limit));
      fpgaDecimation = 0;
      sampleRate = static_cast<int32_t>(clock);
      if (dap != nullptr) dap->acquisition.SetDecimation(0, false);
      dsp->select_filter(static_cast<videoBW_t>(videoBW), 1, traceDecimation);
    }
  }
  dsp->write_fpgaDecimationRate(fpgaDecimation);
}

void Channel::channel_setUpMeasurentWindows(long triggerIndex, long acqSize, uint8_t, uint8_t) {
  // A trace decimation of 0 (a filter class without a limit) divides like 1.
  const uint32_t divisor = traceDecimation > 1 ? traceDecimation : 1;
  for (int g = 0; g < 4; ++g) {
    // Example at 100 MHz with triggerIndex 1000 and divisor 4: a gate from 1 to 3 us gives samples
    // 1101 and 1301, then 275 and 325 after the division. A gate that is off has length 0 and gets
    // equal start and end samples.
    const int64_t first = timeToSample(gateTimes[g].start, sampleRate) + triggerIndex + 1;
    const int64_t last = timeToSample(gateTimes[g].start + gateTimes[g].length, sampleRate) + triggerIndex + 1;
    uint32_t startSample = static_cast<uint32_t>(first);
    uint32_t endSample = static_cast<uint32_t>(last);
    if (endSample < startSample) endSample = startSample;
    // The end is limited before the division because acqSize counts board samples, not decimated
    // ones. An acqSize of 2000 allows an end of 1999 at most, and acqSize must be above 0.
    if (endSample >= static_cast<uint32_t>(acqSize)) endSample = static_cast<uint32_t>(acqSize) - 1;
    startSample /= divisor;
    endSample /= divisor;
    gateTimes[g].startSample = startSample;
    gateTimes[g].endSample = endSample;
    measPath->dsp->writeMeasWindowData(g, startSample, endSample);
  }
}

void Channel::channel_setUpFreeRunAcq(long filterLength) {
  DAPAssemblyCtrl* dap = measPath->dap;
  dspInterface* dsp = measPath->dsp;
  peakTriggerMode = TRIG_MODE_FREE_RUN;
  channel_setUpTrigger(1);
  const int32_t speed = speedState.load();
  // The speed indexes the size table below, so another value must not get past this point. By then
  // the trigger mode has already been changed to free run, while the capture size is still the
  // former one.
  if (speed < NORMAL_SPEED || speed > S_FAST_SPEED) {
    handle_assert_error("0", kSource, __LINE__);
    return;
  }
  static constexpr int32_t sizes[3] = {16000, 8000, 200};
  bool randomised = true;
  const int32_t diagnosticSize = readState<int32_t>(IST_diagPeakSampleSize, 0, nox_I32, 0);
  if (diagnosticSize != 0) {
    fpgaDecimation = 0;
    traceDecimation = 1;
    captureSize = diagnosticSize;
    corvid1_printf(2, "   ^^^ channel_setUpFreeRunAcq: sample Size changed = %d \n", int(diagnosticSize));
  } else if (videoBW == VIDEO_BW_OFF) {
    // Without a filter the clock is divided by 256: 100 MHz becomes 390625 samples per second, so
    // 16000 samples last about 41 ms.
    fpgaDecimation = 255;
    captureSize = sizes[speed];
  } else {
    captureSize = sizes[speed];
    fpgaDecimation = 0;
    traceDecimation = 1;
    // The filter relies on evenly spaced samples, so the randomised decimation is switched off
    // along with the decimation itself.
    randomised = false;
  }
  if (dap != nullptr) dap->acquisition.SetDecimation(fpgaDecimation, randomised);
  sampleRate = static_cast<int32_t>(sampleClock() / (fpgaDecimation + 1));
  // The trigger count runs from 1; a count of 0 (a foreign saved state) counts as 1.
  const int32_t count = trigCount == 0 ? 1 : trigCount;
  // Few triggers in fast mode get a longer capture each. At 390625 samples per second a count of
  // 10 adds 390625 / 4000 = 97 samples; from 40 on nothing is added.
  fastExtraSamples =
      (speed == S_FAST_SPEED && count < 40) ? static_cast<int16_t>(sampleRate / (count * 400)) : int16_t{0};
  // Samples the board loses are added to the capture and skipped again at the start of gate 0, so
  // the measured part does not shrink by them.
  const uint32_t loss = dap != nullptr ? dap->acquisition.GetFPGASampleLoss() : 0;
  captureSize += fastExtraSamples + static_cast<int32_t>(loss);
  acquisitionSize = captureSize;
  untriggeredCapture(*this);
  corvid1_printf(2, "FREE_RUN setup: dsp_filter_offset=%d, cap size=%d\n", int(filterLength), int(acquisitionSize));
  // A length that is not 0 marks gate 0 enabled.
  captureGates(*this, captureSize, loss + static_cast<uint32_t>(filterLength),
               static_cast<uint32_t>(captureSize - filterLength / 2 - 1));
  traceActive = 0;
  dsp->write_dspGenerateTraceOn(0);
}

void Channel::channel_setUpDSPcaptureSizeForPeakZero(long startSample, unsigned long size) {
  DAPAssemblyCtrl* dap = measPath->dap;
  peakTriggerMode = TRIG_MODE_FREE_RUN;
  channel_setUpTrigger(1);
  // The peak-zero capture runs at the full sample clock, unlike an unfiltered free run. The rate
  // and size are stored before untriggeredCapture and captureGates, which build on them.
  fpgaDecimation = 0;
  captureSize = static_cast<int32_t>(size);
  if (dap != nullptr) dap->acquisition.SetDecimation(0, false);
  sampleRate = static_cast<int32_t>(sampleClock());
  untriggeredCapture(*this);
  captureGates(*this, static_cast<double>(static_cast<uint32_t>(captureSize - 1)), static_cast<uint32_t>(startSample),
               static_cast<uint32_t>(captureSize - 1));
}

void Channel::channel_setSensorMeterRangeHoldoff(long) { corvid1_printf(2, "TODO setSenseRangeHoldoffTime\n"); }

void Channel::channel_setAutoRangingLevels() {
  sensor* s = sensorRecord;
  int32_t qa = 0, qb = 0;
  int16_t c[4] = {0, 0, 0, 0};
  int16_t up = 0, down = 0;
  if (s->getVForPowerByRange != nullptr) {
    // Both calls fill the same four counts, so the one needed from the switch-down power must be
    // copied out before the second call overwrites it. A sensor without the conversion gets 0 for
    // both thresholds, and these are still written to the board.
    s->getVForPowerByRange(s, pellinSwitchDownLevel, measPath->gainRatio, &qa, &qb, &c[0], &c[1], &c[2], &c[3]);
    down = c[2];
    s->getVForPowerByRange(s, pellinSwitchUpLevel, measPath->gainRatio, &qa, &qb, &c[0], &c[1], &c[2], &c[3]);
    up = c[1];
  }
  if (up == 8191) up = 8190;
  if (down <= -8191) down = -8190;
  peakSwitchDownLevel = down;
  peakSwitchUpLevel = up;
  corvid1_printf(2,
                 "channel_setAutoRangingLevels chngDownLevel(su_ml) %fWatts %d, chngUpLevel(sl_mu) %fWatts %d\n",
                 pellinSwitchDownLevel, int(down), pellinSwitchUpLevel, int(up));
  if (measPath->dap != nullptr) measPath->dap->trigger.setPellinSensorRangeThresholds(up, down);
}

// The value 1 applies the channel's own bandwidth and averaging settings. Any other value turns
// all filters and the averaging off.
void Channel::channel_setup_DSP_PEAK_params(long acquisitionMode, doingPeakZero_t doingPeakZero) {
  dspInterface* dsp = measPath->dsp;
  corvid1_printf(2, "channel_setup_DSP_PEAK_params\n");
  if (doingPeakZero == 1) {
    const int32_t wanted = readEnum(IST_sense_videoBW, channel);
    if (wanted == videoBW) {
      // The filter is selected again even when unchanged, because traceDecimation may differ from
      // the last time.
      if (videoBW != VIDEO_BW_OFF) dsp->select_filter(static_cast<videoBW_t>(videoBW), 1, traceDecimation);
    } else {
      // The old filter is switched off before videoBW is overwritten, as videoBW is the record of
      // which one was on.
      if (videoBW != VIDEO_BW_OFF) dsp->select_filter(static_cast<videoBW_t>(videoBW), 0, 1);
      videoBW = wanted;
      if (videoBW != VIDEO_BW_OFF) dsp->select_filter(static_cast<videoBW_t>(videoBW), 1, traceDecimation);
    }
  } else {
    videoBW = VIDEO_BW_OFF;
    for (videoBW_t f : {VIDEO_BW_LOW, VIDEO_BW_MEDIUM, VIDEO_BW_HIGH}) dsp->select_filter(f, 0, 1);
  }
  // Other tasks read the count (the SCPI handlers step from it): it is stored once, never passing
  // through 0 on the way to an unchanged count.
  uint16_t count = 0;
  if (doingPeakZero == 1) {
    videoAvgState = readBool(IST_sense_videoAvgState, channel) ? 1 : 0;
    // Acquisition mode 2 runs without averaging even if the user has it on. The stored count is
    // then 0 too.
    if (acquisitionMode == 2 || !videoAvgState) {
      dsp->setVideoAverage(0);
    } else {
      count = readState<uint16_t>(IST_sense_videoAvgCount, channel, nox_U16, 0);
      dsp->setVideoAverage(count);
    }
  } else {
    dsp->setVideoAverage(0);
  }
  videoAvgCount.store(count);
}

// There is one saved set, so a second push before the pop replaces the first. The channel's own
// fpgaDecimation and sampleRate are not part of it.
void Channel::channel_pushTrigAcqSettings() {
  DAPAssemblyCtrl* dap = measPath->dap;
  if (dap == nullptr) return;
  savedTrigAcqSettings.triggerType = dap->trigger.GetType();
  savedTrigAcqSettings.fpgaDecimation = dap->acquisition.GetDecimation();
  savedTrigAcqSettings.meterAutoRange = dap->acquisition.GetMeterAutoRange() ? 1 : 0;
  savedTrigAcqSettings.holdoff = static_cast<float>(dap->trigger.GetHoldoffDuration());
  savedTrigAcqSettings.gainOffsetCorr = dap->acquisition.GetGainOffsetCorrEnable() ? 1 : 0;
  // The continuous flag comes from the DSP interface's own field but is restored through the
  // board's trigger.
  savedTrigAcqSettings.continuous = measPath->dsp->continuousCapture;
  savedTrigAcqSettings.master = dap->trigger.GetTriggerMaster() ? 1 : 0;
  savedTrigAcqSettings.qualCount = static_cast<uint32_t>(dap->acquisition.GetQualCount());
}

void Channel::channel_popTrigAcqSettings() {
  DAPAssemblyCtrl* dap = measPath->dap;
  if (dap == nullptr) return;
  dap->trigger.SetType(savedTrigAcqSettings.triggerType);
  dap->acquisition.SetDecimation(savedTrigAcqSettings.fpgaDecimation, false);
  dap->acquisition.SetMeterAutoRange(savedTrigAcqSettings.meterAutoRange != 0);
  dap->trigger.SetHoldoffDuration(savedTrigAcqSettings.holdoff);
  dap->acquisition.EnableGainOffsetCorr(savedTrigAcqSettings.gainOffsetCorr != 0);
  dap->trigger.SetContinuous(savedTrigAcqSettings.continuous != 0);
  dap->trigger.SetTriggerMaster(savedTrigAcqSettings.master != 0);
  // The count is written back only while the user's qualification count is on; otherwise the board
  // keeps what it has.
  if (readBool(IST_trig_qualCountState, channel)) dap->acquisition.SetQualCount(savedTrigAcqSettings.qualCount);
}
