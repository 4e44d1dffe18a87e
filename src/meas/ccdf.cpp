// The CCDF engine's control: construction and lookup task, lookups, range choice, board capture
// set-up, fetch and merge, sample count, continuous mode and the processing states.
#include "src/meas/ccdf.h"

#include <algorithm>
#include <cstring>

#include "framework/logging.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/meas/channel.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/mp.h"

const ccdfRangeSegment_t ccdfRangeTable[CCDF_RANGES][6] = {
    {{0x1FFF, 0x2000, 32, 0}, {0x23FF, 0x2000, 2, 1}, {0x27FF, 0x2400, 2, 1},
     {0x2FFF, 0x2800, 4, 1}, {0x3FFF, 0x3000, 8, 1}, {0x1FFF, 0x0000, 16, 1}},
    {{0x3FFF, 0x2000, 16, 0}, {0x1FFF, 0x0000, 16, 0}, {0x23FF, 0x2000, 2, 1},
     {0x27FF, 0x2400, 2, 1}, {0x2FFF, 0x2800, 4, 1}, {0x3FFF, 0x3000, 8, 1}},
    {{0x2FFF, 0x2000, 8, 0}, {0x3FFF, 0x3000, 8, 0}, {0x1FFF, 0x0000, 16, 0},
     {0x23FF, 0x2000, 2, 1}, {0x27FF, 0x2400, 2, 1}, {0x2FFF, 0x2800, 4, 1}},
    {{0x27FF, 0x2000, 4, 0}, {0x2FFF, 0x2800, 4, 0}, {0x3FFF, 0x3000, 8, 0},
     {0x1FFF, 0x0000, 16, 0}, {0x23FF, 0x2000, 2, 1}, {0x27FF, 0x2400, 2, 1}},
    {{0x23FF, 0x2000, 2, 0}, {0x27FF, 0x2400, 2, 0}, {0x2FFF, 0x2800, 4, 0},
     {0x3FFF, 0x3000, 8, 0}, {0x1FFF, 0x0000, 16, 0}, {0x23FF, 0x2000, 2, 1}},
};

namespace {

constexpr uint32_t kMaxBlocks = 100;
constexpr uint64_t kRangeHoldoff = 37500000;  // 1.5 s of the 25 MHz time base
constexpr int kRangeMargin = 64;
constexpr int kPolls = 20;
constexpr int kPollTicks = 10;
constexpr uint32_t kLookupEvent = 0x1;

// A code in the order of its 14-bit two's-complement value: 0x2000 lowest, 0x1FFF highest.
int offsetOf(unsigned code) { return static_cast<int>((code + 0x2000u) & 0x3FFFu); }

struct Held {
  explicit Held(SEM_ID m) : m_(m) { semTake(m_, WAIT_FOREVER); }
  ~Held() { semGive(m_); }
  SEM_ID m_;
};

}  // namespace

CCDFCtrl::CCDFCtrl(Channel* c) : channel(c) {
  dap = DAPAssemblyCtrl::ForChannel(c->channel);
  if (dap == nullptr) {
    corvid1_printf(1, "NO DAP HELP!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
    return;
  }
  acq = &dap->acquisition;
  mutex = semMCreate(SEM_Q_FIFO);
  results.requestedSamples = ccdfCaptureSize;
  tid = taskSpawnFn(c->channel == 0 ? "tCCDF_A" : "tCCDF_B", 165, 0, 3000, [this] { ccdfProcessStart(this); });
  if (tid == ERROR) {
    tid = 0;
    corvid1_printf(1, "CCDFCtrl::CCDFCtrl(): Failed to create CCDFCtrl processing thread.\n");
  }
}

void CCDFCtrl::ccdfProcessStart(CCDFCtrl* self) { self->CCDFCtrlProcess(); }

void CCDFCtrl::CCDFCtrlProcess() {
  for (;;) {
    loopTime = cw_timeBase();
    UINT32 got = 0;
    eventReceive(kLookupEvent, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, WAIT_FOREVER, &got);
    generateLookup();
  }
}

void CCDFCtrl::generateLookup() {
  if (acq == nullptr) return;
  const uint64_t start = cw_timeBase();
  int bank, range;
  uint32_t request;
  {
    // The bank is chosen and the lookup marked as building under the mutex, so no fetch can
    // switch to the bank while it is being written.
    Held h(mutex);
    request = lookupRequests.load();
    bank = bankInUse.load() == 0 ? 1 : 0;
    lookUpValid = 0;
    range = freshRange.load() >= 0 ? freshRange.load() : std::min(currentRange.load(), accRange.load());
  }
  range = std::clamp(range, 0, CCDF_RANGES - 1);
  const int16_t threshold = dap->trigger.GetHiGainSwitchThreshold();
  hiGainThresholdCode = threshold;
  // The sensor's zeros and tables stay as they are while the lookup is built from them.
  SensorTablesHold hold(channel->sensorRecord);
  // The board reads every sample in the sensor's present range, so the bins convert in it.
  const bool upper = channel->sensorRecord->sensorRange == RANGE_UPPER;
  hiGainThresholdPower = channel->measPath->convertRADCtoPower(static_cast<uint16_t>(threshold) & 0x3FFF, false, false, upper);
  for (int s = 0; s < 6; ++s) {
    taskDelay(0);
    const ccdfRangeSegment_t& seg = ccdfRangeTable[range][s];
    unsigned c = seg.firstCode, m = seg.firstCode + seg.step / 2 - 1;
    for (int i = 0; i < CCDF_SEGMENT_BINS; ++i) {
      const int b = s * CCDF_SEGMENT_BINS + i;
      binMidPower[bank][b] = channel->measPath->convertRADCtoPower(static_cast<uint16_t>(m & 0x3FFF), seg.path == 1, true, upper);
      binStartPower[bank][b] = channel->measPath->convertRADCtoPower(static_cast<uint16_t>(c & 0x3FFF), seg.path == 1, true, upper);
      binMidCode[bank][b] = static_cast<uint16_t>(m & 0x3FFF);
      c += seg.step;
      m += seg.step;
    }
  }
  {
    Held h(mutex);
    lookupRange[bank] = range;
    // A request that came while this one was built wants another build; it is pending.
    if (lookupRequests.load() == request) lookUpValid = 2;
  }
  corvid1_printf(3, "CCDFCtrl::generateLookup(): %lu ms\n",
                 static_cast<unsigned long>((cw_timeBase() - start) / 25000));
}

void CCDFCtrl::reGenenerateLookup() {
  if (acq == nullptr) return;
  {
    Held h(mutex);
    ++lookupRequests;
    lookUpValid = 0;
  }
  if (tid != 0) eventSend(tid, kLookupEvent);
}

void CCDFCtrl::setMaxAdc(unsigned short code, unsigned char lowGain) {
  if (acq == nullptr) return;
  code &= 0x3FFF;
  if (lowGain == 1) {
    if (maxAdcValid == 0) {
      maxAdcValid = 1;
      maxAdc = code;
    } else if (offsetOf(code) > offsetOf(maxAdc)) {
      maxAdc = code;
    }
  } else if (maxAdcValid == 0 && offsetOf(code) > offsetOf(maxAdc)) {
    maxAdc = code;
  }
  int proposal = 4;
  if (maxAdcValid != 0) {
    proposal = 3;
    while (proposal > 0 && offsetOf(maxAdc) > offsetOf(ccdfRangeTable[proposal][5].lastCode) - kRangeMargin) --proposal;
  }
  if (proposal < currentRange) {
    currentRange = proposal;
    rangeHoldoffStart = 0;
    reGenenerateLookup();
    setUpCCDF();
  } else if (proposal > currentRange) {
    const uint64_t now = cw_timeBase();
    if (rangeHoldoffStart == 0) {
      rangeHoldoffStart = now;
    } else if (now - rangeHoldoffStart > kRangeHoldoff) {
      currentRange = proposal;
      rangeHoldoffStart = 0;
      setUpCCDF();
    }
  } else {
    rangeHoldoffStart = 0;
  }
}

void CCDFCtrl::setUpCCDF() {
  if (acq == nullptr) return;
  Held h(mutex);
  acq->SetCCDFEnable(false);
  acq->SetCCDFCaptureSize(ccdfCaptureSize);
  acq->SetCCDFRange(static_cast<unsigned long>(currentRange.load()));
  acq->SetCCDFEnable(true);
  ++captureCycle;
}

void CCDFCtrl::enableCCDF(bool continuous) {
  if (acq == nullptr) return;
  Held h(mutex);
  procState = continuous ? CCDF_CONTINUOUS_RUNNING : CCDF_SINGLE_RUNNING;
  acq->SetCCDFContinuous(continuous);
  setUpCCDF();
  // The conversion may have changed while no capture ran (a zero or calibration moves the peak
  // zeros and the gain ratio, a sensor's connection asks for a lookup only in some families), so
  // every start of the capture asks for a lookup of its own.
  reGenenerateLookup();
}

void CCDFCtrl::disableCCDF() {
  if (acq == nullptr) return;
  Held h(mutex);
  acq->SetCCDFContinuous(false);
  acq->SetCCDFEnable(false);
  ++captureCycle;
  procState = CCDF_STOPPED;
}

void CCDFCtrl::pauseCCDF() {
  if (acq == nullptr) return;
  Held h(mutex);
  acq->SetCCDFContinuous(false);
  acq->SetCCDFEnable(false);
  ++captureCycle;
  procState = CCDF_PAUSED;
}

void CCDFCtrl::reset() {
  if (acq == nullptr) return;
  Held h(mutex);
  acq->SetCCDFContinuous(false);
  acq->SetCCDFEnable(false);
  ++captureCycle;
  blocksNeeded = 1;
  blocksDone = 0;
  continuousOn = 1;
  procState = CCDF_IDLE;
  lookUpValid = 0;
}

void CCDFCtrl::restartCCDF(bool continuous) {
  if (acq == nullptr) return;
  Held h(mutex);
  disableCCDF();
  blocksDone = 0;
  enableCCDF(continuous);
}

bool CCDFCtrl::isCCDFContinuousOn() const {
  const int s = procState.load();
  return s == CCDF_CONTINUOUS_RUNNING || s == CCDF_CONTINUOUS_READY;
}

bool CCDFCtrl::isCCDFComplete() {
  if (acq == nullptr) return false;
  bool overflow = false, complete = false;
  acq->GetCCDFStatus(overflow, complete);
  if (overflow) corvid1_printf(1, "FAULT - CCDF overflow set!!!!!!!!!!!!!!!!!\n");
  return complete;
}

void CCDFCtrl::convertToRange(unsigned long long* counts, int from, int to) {
  if (from <= to) return;
  const int d = from - to;
  unsigned long long out[CCDF_BINS] = {};
  const unsigned step0 = ccdfRangeTable[to][0].step;
  for (int b = 0; b < CCDF_BINS; ++b) {
    if (counts[b] == 0) continue;
    const int s = b / CCDF_SEGMENT_BINS;
    if (s <= d) {
      const ccdfRangeSegment_t& seg = ccdfRangeTable[from][s];
      const unsigned first = seg.firstCode + static_cast<unsigned>(b % CCDF_SEGMENT_BINS) * seg.step;
      out[static_cast<unsigned>(offsetOf(first)) / step0] += counts[b];
    } else {
      out[b - d * CCDF_SEGMENT_BINS] += counts[b];
    }
  }
  std::memcpy(counts, out, sizeof out);
}

void CCDFCtrl::retrieveAndProcessCDDFData(bool wait) {
  if (acq == nullptr) return;
  // The capture cycle is noted before the complete flag is read: a completion seen from here on
  // belongs to this cycle or to one that a control change started later.
  const uint32_t cycle = captureCycle.load();
  // 1
  const int state = procState.load();
  if (state == CCDF_IDLE || state == CCDF_STOPPED || state == CCDF_SINGLE_READY || state == CCDF_PAUSED) return;
  auto dropMax = [this] {
    maxAdc = 0x2000;
    maxAdcValid = 0;
  };
  // 2
  if (!wait) {
    if (!isCCDFComplete()) return;
  } else {
    bool complete = false;
    for (int i = 0; i < kPolls && !complete; ++i) {
      complete = isCCDFComplete();
      if (!complete) taskDelay(kPollTicks);
    }
    if (!complete) {
      corvid1_printf(1, "CCDFCtrl::retrieveAndProcessCDDFData(): isCCDFComplete timeout.\n");
      dropMax();
      return;
    }
  }
  // 3
  auto awaitLookup = [this] {
    for (int polls = 0; lookUpValid.load() == 0 && polls < kPolls; ++polls) {
      corvid1_printf(3, "CCDFCtrl::retrieveAndProcessCDDFData(): LookUpValid not valid.\n");
      taskDelay(kPollTicks);
    }
    return lookUpValid.load() != 0;
  };
  bool valid = awaitLookup();
  // A new accumulation takes the board's range: its bins are never converted with a lookup
  // built for another range. Checked once the lookup to be used is built, as a build under way
  // may have started before the range changed.
  if (valid && (blocksDone == 0 || blocksDone >= blocksNeeded)) {
    int built;
    {
      Held h(mutex);
      built = lookupRange[lookUpValid.load() == 2 ? 1 - bankInUse.load() : bankInUse.load()];
    }
    if (built != currentRange.load()) {
      freshRange = currentRange.load();
      reGenenerateLookup();
      valid = awaitLookup();
    }
  }
  if (!valid) {
    corvid1_printf(1, "CCDFCtrl::retrieveAndProcessCDDFData(): Failed to set lookUpValid.\n");
    dropMax();
    return;
  }
  {
    Held h(mutex);
    // A stop, restart or range change since the completion was read discarded that capture: its
    // counts are not taken, and the state stays as the change left it.
    if (captureCycle.load() != cycle) {
      dropMax();
      return;
    }
    // 4
    if (lookUpValid.load() == 2) {
      lookUpValid = 1;
      bankInUse = 1 - bankInUse.load();
    }
    // 5
    samplesCounted = static_cast<uint32_t>(acq->GetCCDFSamplesCounted());
    if (samplesCounted != ccdfCaptureSize) {
      corvid1_printf(1, "FAULT - CCDF samplesCounted(%d) != ccdfCaptureSize(%d) (range %d)(maxAdc %X)!!!!!!!!!!!!!!!!!\n",
                     static_cast<int>(samplesCounted), static_cast<int>(ccdfCaptureSize), currentRange.load(),
                     static_cast<unsigned>(maxAdc.load()));
    } else {
      // 6
      captureRange = currentRange.load();
      unsigned long words[CCDF_BINS];
      acq->GetCCDFHistogramData(words, sizeof(uint32_t) * CCDF_BINS);
      for (int b = 0; b < CCDF_BINS; ++b) rawHistogram[b] = static_cast<uint32_t>(words[b]);
      if (captureRange == 0)
        for (int b = 0; b < 256; ++b) std::swap(rawHistogram[b], rawHistogram[b + 256]);
      // 7
      const uint32_t done = blocksDone.load();
      if (done != 0 && done < blocksNeeded.load()) {
        const int ar = accRange.load(), cr = captureRange.load();
        unsigned long long capture[CCDF_BINS];
        for (int b = 0; b < CCDF_BINS; ++b) capture[b] = rawHistogram[b];
        if (ar < cr) {
          convertToRange(capture, cr, ar);
        } else if (ar > cr) {
          convertToRange(histogram, ar, cr);
          accRange = cr;
        }
        for (int b = 0; b < CCDF_BINS; ++b) histogram[b] += capture[b];
        totalSamples += samplesCounted;
        ++blocksDone;
      } else {
        for (int b = 0; b < CCDF_BINS; ++b) histogram[b] = rawHistogram[b];
        totalSamples = samplesCounted;
        blocksDone = 1;
        accRange = captureRange.load();
        freshRange = -1;
      }
      // 8
      genCCDFPowerTable();
    }
    // 9
    dropMax();
    // 10, 11: still under the mutex, so no control change comes between the merge and the move
    // to the ready state.
    if (blocksDone >= blocksNeeded && continuousOn == 0) disableCCDF();
    int expected = CCDF_CONTINUOUS_RUNNING;
    if (!procState.compare_exchange_strong(expected, CCDF_CONTINUOUS_READY)) {
      expected = CCDF_SINGLE_RUNNING;
      procState.compare_exchange_strong(expected, CCDF_SINGLE_READY);
    }
  }
}

bool CCDFCtrl::waitForValidMeasurement() {
  switch (procState.load()) {
    case CCDF_SINGLE_RUNNING:
      for (int i = 0; i < kPolls && channel->triggerInProgress.load() != 0; ++i) taskDelay(kPollTicks);
      if (procState.load() == CCDF_SINGLE_RUNNING) retrieveAndProcessCDDFData(true);
      return true;
    case CCDF_CONTINUOUS_RUNNING:
      for (int i = 0; i < kPolls && procState.load() == CCDF_CONTINUOUS_RUNNING; ++i) taskDelay(kPollTicks);
      if (procState.load() == CCDF_CONTINUOUS_RUNNING) retrieveAndProcessCDDFData(true);
      return true;
    case CCDF_IDLE:
      return false;
    default:
      return true;
  }
}

bool CCDFCtrl::dataAvailable(bool wait) {
  if (acq == nullptr) return false;
  if (wait) return waitForValidMeasurement();
  const int s = procState.load();
  return s == CCDF_SINGLE_READY || s == CCDF_CONTINUOUS_READY || s == CCDF_STOPPED || s == CCDF_PAUSED;
}

bool CCDFCtrl::setSampleSize(unsigned long long count) {
  if (acq == nullptr) return false;
  Held h(mutex);
  if (procState.load() == CCDF_IDLE) return false;
  disableCCDF();
  blocksDone = 0;
  results.requestedSamples = count;
  // Below one capture counts as one: an accumulation of none would stop a single accumulation
  // at a capture discarded for a wrong count, with nothing merged.
  const unsigned long long blocks = std::max(count / ccdfCaptureSize, 1ull);
  if (blocks <= kMaxBlocks) {
    blocksNeeded = static_cast<uint32_t>(blocks);
    enableCCDF(true);
    return true;
  }
  blocksNeeded = 1;
  enableCCDF(true);
  return false;
}

void CCDFCtrl::setContinuous(bool on) {
  if (acq == nullptr) return;
  Held h(mutex);
  if ((on ? 1 : 0) == continuousOn.load() || procState.load() == CCDF_IDLE) return;
  disableCCDF();
  continuousOn = on ? 1 : 0;
  blocksDone = 0;
  enableCCDF(true);
}

bool CCDFCtrl::getCDDFTableData(bool wait, resultsTable_t* out) {
  if (!dataAvailable(wait)) return false;
  Held h(mutex);
  *out = results;
  return true;
}
