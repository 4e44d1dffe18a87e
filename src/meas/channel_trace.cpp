// The channel's side of the DSP's display trace (whether a trace is made, its window, vertical
// range, pixel size and trigger pixel), the display's size and cursor changes, the conversion of
// the DSP's transition records into pixels and times, and the one-shot raw measurement.
#include <cmath>
#include <cstdint>

#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"

namespace {

// Word offsets of the transition record.
constexpr int kRisingCount = 10, kFallingCount = 11, kRising = 12, kFalling = 62, kSampleCount = 112;
// A record takes five words, so the rising block from word 12 to 61 and the falling block from 62
// to 111 have room for ten records apiece. The counts in words 10 and 11 are cut to this limit
// before they drive a loop.
constexpr int kRecords = dspInterface::kTransitionEntries;
// Fields of a transition: edge time, low, high and mid crossings, mid-crossing time.
enum { LOW = 1, HIGH = 2, MID = 3, MID_TIME = 4 };

}  // namespace

// The size is stored whether or not a trace is being made, because channel_setupTraceParams reads
// the same two parameters at the next set-up. The return value tells the caller whether the
// channel task was woken: 0 means the size just waits for that set-up.
uint8_t Channel::displayTraceParamsChange(long width, long height) {
  writeState<int32_t>(IST_sense_traceDispWidthPix, channel, nox_I32, static_cast<int32_t>(width));
  writeState<int32_t>(IST_sense_traceDispHeightPix, channel, nox_I32, static_cast<int32_t>(height));
  if (!traceActive) return 0;
  eventSend(taskId.load(), TRACE_EVENT);
  return 1;
}

void Channel::DisplayTraceCursorMove(short gate, short cursor) {
  writeState<int16_t>(IST_sense_traceCurrentGate, channel, nox_I16, gate);
  writeState<int16_t>(IST_sense_traceCurrentCursor, channel, nox_I16, cursor);
  eventSend(taskId.load(), GATE_EVENT);
}

// The speed alone decides traceActive, so super-fast measurement makes no trace even while the
// user's trace state is on. The two flags can therefore differ, and channel_setupTraceParams
// handles that case.
void Channel::channel_determineTraceStatus() {
  traceActive = speedState.load() != S_FAST_SPEED ? 1 : 0;
  traceStatus = readBool(IST_trac_stat, channel) ? 1 : 0;
  traceDecimationState = readBool(IST_trac_decimation_state, channel) ? 1 : 0;
}

// Call this after the sample rate, the decimation and triggerSampleIndex have been settled, since
// the window is worked out from them. triggerOffset and filterLength are in undecimated samples.
void Channel::channel_setupTraceParams(long triggerOffset, long filterLength) {
  dspInterface* dsp = measPath->dsp;
  if (!traceActive && !traceStatus) {
    dsp->write_dspGenerateTraceOn(0);
    return;
  }
  traceLimLower = readState<double>(IST_sens_trac_lim_low, channel, nox_F64, 0);
  traceLimUpper = readState<double>(IST_sens_trac_lim_upp, channel, nox_F64, 0);
  traceUnit = readEnum(IST_trac_unit, channel);
  dspInterface::traceParams_t& p = dsp->traceParams;
  double upper = traceLimUpper, lower = traceLimLower;
  if (traceUnit == 1) {
    // The floor keeps the logarithm finite for a zero or negative limit: 1e-50 W becomes -470 dBm,
    // while 0.001 W becomes 0 dBm.
    if (upper < 1e-50) upper = 1e-50;
    if (lower < 1e-50) lower = 1e-50;
    upper = 10.0 * std::log10(upper) + 30.0;
    lower = 10.0 * std::log10(lower) + 30.0;
    p.dBmScaled = 1;
  } else {
    p.dBmScaled = 0;
  }
  p.top = static_cast<float>(upper);
  p.bottom = static_cast<float>(lower);
  const double rate = sampleRate;
  // The window start is relative to the trigger, so the trigger's index is added to make it an
  // index into the capture. At 1000 samples per second, a start of -0.5 s and a trigger index of
  // 600 give 100, and a decimation of 4 then makes it 25.
  int32_t start = static_cast<int32_t>(rate * traceStart) + triggerSampleIndex;
  uint32_t length = static_cast<uint32_t>(static_cast<int64_t>(rate * traceLength));
  const int32_t decimation = traceDecimation > 1 ? traceDecimation : 1;
  if (decimation > 1) {
    start /= decimation;
    length /= static_cast<uint32_t>(decimation);
  }
  p.start = start;
  p.numberOfSamples = static_cast<int32_t>(length);
  const int32_t gain = measPath->dap != nullptr ? static_cast<int32_t>(measPath->dap->acquisition.GetDSPSampleGain()) : 0;
  p.length = readState<int32_t>(IST_sense_traceDispWidthPix, channel, nox_I32, 0);
  p.height = readState<int32_t>(IST_sense_traceDispHeightPix, channel, nox_I32, 0);
  p.toBeScaled = 1;
  // A window shorter than one sample has no pixel scale.
  traceScale = length != 0 ? static_cast<float>(p.length) / static_cast<float>(length) : 0.0f;
  // This is the trigger's distance from the window start in decimated samples. With gain 0, a
  // trigger offset of 600, filter length 40, decimation 4 and start 25 it is 620 / 4 - 25 = 130,
  // which at half a pixel per sample is pixel 65.
  const int32_t offset =
      (gain + static_cast<int32_t>(triggerOffset) + (static_cast<int32_t>(filterLength) >> 1)) / decimation - start;
  const double x = static_cast<double>(offset) * traceScale;
  const double rounded = x >= 0 ? std::floor(x + 0.5) : std::floor(x - 0.5);
  // A trigger left of the window ends up as -1 however small the distance, because -0.1 is already
  // rounded to -1 and not to 0. Positions beyond 1000 are held at 1000.
  p.pixelTriggerOffset = static_cast<int16_t>(rounded < 0 ? -1 : (rounded > 1000 ? 1000 : rounded));
  corvid1_printf(2, "traceParams->pixelTriggerOffset %d soffset %d ratio %f \n", int(p.pixelTriggerOffset),
                 int(offset), double(traceScale));
  dsp->write_dspGenerateTraceOn(traceActive ? 1 : 0);
  dsp->write_trace_params();
}

// Works on a copy, so rawTransitionTimes can be converted again for another type. Type 0 returns
// the sample positions unchanged, type 1 scales the window to 1000 and type 2 to the trace's pixel
// width.
uint8_t Channel::CalculateTraceTransitionPoints(int type, dspInterface::trasitionTimes_t* out) {
  *out = rawTransitionTimes;
  double scale = 1.0;
  if (type == 0) return 1;
  if (type == 1) scale = 1000.0;
  if (type == 2) scale = static_cast<double>(measPath->dsp->traceParams.length);
  const double n = out->value(kSampleCount);
  auto convert = [&](int base, uint32_t count, int early, int late) {
    if (count > kRecords) count = kRecords;
    for (uint32_t i = 0; i < count; ++i) {
      const int r = base + 5 * static_cast<int>(i);
      const double first = out->value(r + early), second = out->value(r + late), mid = out->value(r + MID);
      // The earlier crossing is rounded down and the later one nearly up, so the edge is not drawn
      // too narrow. With 2000 samples on 500 pixels, crossings at 101 and 109 give 25.25 and
      // 27.25, stored as 25 and 28.
      out->setValue(r + early, static_cast<float>(std::trunc(first / n * scale)));
      out->setValue(r + late, static_cast<float>(std::trunc(second / n * scale + 0.99)));
      out->setValue(r + MID_TIME, static_cast<float>(mid / n * traceLength + traceStart));
      out->setValue(r + MID, static_cast<float>(std::trunc(mid / n * scale + 0.5)));
    }
  };
  convert(kRising, static_cast<uint32_t>(static_cast<int32_t>(out->words[kRisingCount])), LOW, HIGH);
  // A falling edge crosses the high level first, so the roles of the two fields are swapped
  // against the rising call.
  convert(kFalling, static_cast<uint32_t>(static_cast<int32_t>(out->words[kFallingCount])), HIGH, LOW);
  return 1;
}

uint8_t Channel::InitAndFetchRawMeasurement(dspInterface::dsp_raw_meas_tag* out) {
  UINT32 got = 0;
  // Takes away a completion event left from an earlier measurement without waiting. Otherwise the
  // wait further down would return at once with an old result.
  eventReceive(MEAS_COMPLETE_EVENT, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, NO_WAIT, &got);
  dspInterface* dsp = measPath->dsp;
  if (dsp->continuousCapture) {
    corvid1_printf(2, "InitAndFetchRawMeasurement(%d): Error - DSP is in continuous mode\n", int(channel));
    return 0;
  }
  semTake(semTriggerSetupLock, WAIT_FOREVER);
  channel_makeSureDSPisReadyForNewInit();
  // The completion must be directed to the calling task before the interrupt is enabled, or a
  // quick result could be signalled elsewhere.
  measCompleteTask = taskIdSelf();
  measPath->EnableMeasInterrupt();
  DAPAssemblyCtrl* dap = measPath->dap;
  if (dap == nullptr || !dap->Run()) {
    measPath->DisableMeasInterrupt();
    measCompleteTask = taskId.load();
    corvid1_printf(1, "Channel::InitAndFetchRawMeasurement: Run Failed.\n");
    semGive(semTriggerSetupLock);
    return 0;
  }
  // The result comes within the result period; 2 s beyond it the DSP is taken as lost.
  const int ticks = static_cast<int>((static_cast<uint64_t>(measPeriod) + 2000000u) * sysClkRateGet() / 1000000u) + 1;
  got = 0;
  // With a measPeriod of 50000 microseconds and 100 ticks per second the wait is 205 + 1 = 206
  // ticks.
  const STATUS s = eventReceive(MEAS_COMPLETE_EVENT, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, ticks, &got);
  if (s != OK || (got & MEAS_COMPLETE_EVENT) == 0) {
    measPath->DisableMeasInterrupt();
    measCompleteTask = taskId.load();
    corvid1_printf(1, "Channel::InitAndFetchRawMeasurement: no result within %d ticks.\n", ticks);
    semGive(semTriggerSetupLock);
    return 0;
  }
  // A result whose statistics the DSP does not send is no result: a caller that went on with it
  // would spend the reply time-out on every reading of a sweep.
  const bool fetched = dsp->fetch_raw_measurement(out);
  semGive(semTriggerSetupLock);
  if (!fetched) {
    corvid1_printf(1, "Channel::InitAndFetchRawMeasurement: the statistics did not come.\n");
    return 0;
  }
  return 1;
}
