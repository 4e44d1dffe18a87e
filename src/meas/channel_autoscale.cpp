// Auto-scale: watches the signal for a second, captures one pulse with the board's pulse-width
// counter, and from its width sets the trace time base, gate 1, the trigger level and hold-off
// and the vertical scale. Runs on the channel task (event 0x10000); a failed search leaves the
// settings as they were, shows condition 34 and still completes a pending *OPC.
#include <cmath>

#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/maths.h"
#include "src/meas/trigger.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/status_init.h"

namespace {

// Stands in for a negative maximum, so the scale calculations that take a logarithm get a positive
// argument.
constexpr float kNoMaximum = 1.0000000031710769e-30f;
constexpr int kAutoScaling = 33;
constexpr int kAutoScaleFailed = 34;

// May be null; callers test the result before they use it.
Channel* otherOf(const Channel* c) { return channels[c->channel == CHANNEL_A ? 1 : 0]; }
bool sensorOn(const Channel* c) {
  const sensor* s = c != nullptr ? static_cast<sensor*>(c->sensorRecord) : nullptr;
  return s != nullptr && s->kind.load() != SENSOR_KIND_NONE;
}
bool isPeakFamily(const Channel* c) {
  const sensor* s = c != nullptr ? static_cast<sensor*>(c->sensorRecord) : nullptr;
  return s != nullptr && s->kind.load() == SENSOR_KIND_EEPROM &&
         (s->type.load() == SENSOR_PELLIN || s->type.load() == SENSOR_QUIGGLE);
}
bool inPeakMode(const Channel* c) { return c != nullptr && c->measMode.load() == PEAK_MODE; }

// The holds of a channel, in watts: a negative maximum counts as (nearly) nothing, a negative
// minimum as 0.
void readHolds(Channel* c, float* maxPower, float* minPower) {
  uint16_t maxCode = 0, minCode = 0;
  uint8_t maxUpper = 0, maxLow = 0, minUpper = 0, minLow = 0;
  c->measPath->ReadMaxHoldData(&maxCode, &maxUpper, &maxLow);
  c->measPath->ReadMinHoldData(&minCode, &minUpper, &minLow);
  // The flags change places in the call: the low flag is the second argument and the upper flag
  // the last.
  float mx = c->measPath->convertRADCtoPower(maxCode, maxLow != 0, false, maxUpper != 0);
  float mn = c->measPath->convertRADCtoPower(minCode, minLow != 0, false, minUpper != 0);
  if (mx < 0) mx = kNoMaximum;
  if (mn < 0) mn = 0;
  // Only this channel's entry is written, so an entry for a channel that is not read keeps the
  // caller's value.
  maxPower[c->channel] = mx;
  minPower[c->channel] = mn;
}

// Trace time base of a channel from the per-division value; gate 1 too unless the user set one.
void writeTimeBase(Channel* c, double start, double length, double perDiv) {
  const int ch = c->channel;
  writeState<double>(IST_sense_traceStart, ch, nox_F64, start);
  writeState<double>(IST_sense_traceLength, ch, nox_F64, length);
  writeState<double>(IST_sense_traceXScaleDiv, ch, nox_F64, perDiv);
  if (!c->userGateSet) {
    // Gate settings are indexed with four slots per channel, so gate 1 is index 0 for the first
    // channel and 4 for the second.
    writeState<double>(IST_sense_timeGatingStart, ch * 4, nox_F64, start);
    writeState<double>(IST_sense_timeGatingLength, ch * 4, nox_F64, length);
  }
}

void writeVerticalScale(Channel* c, float maxPower) {
  const AutoScaleVertical v = autoScale_vertical(maxPower, c->traceUnit);
  writeState<double>(IST_sense_traceYScaleDiv, c->channel, nox_F64, v.perDiv);
  writeState<double>(IST_sens_trac_lim_low, c->channel, nox_F64, v.lower);
  writeState<double>(IST_sens_trac_lim_upp, c->channel, nox_F64, v.upper);
}

// The shown trace views take the new scales of both channels; the trace windows redraw their
// limit labels at the next display pass.
void redrawTraceScales() {
  for (int ch = 0; ch < 2; ++ch) displayPort_refreshTraceViews(ch, TraceViewRefresh::fields);
  for (int p = 0; p < 4; ++p) displayPort_markWindowItem(p, 3);
}

}  // namespace

// Rounds up the 1-2-5 series rather than to the closest step: mantissas from 1 give 2, from 2 give
// 5 and from 5 give 10. For 0.03, e is -2 and m is 3, so the result is 0.05. An input of 1 gives
// 2.
double findNearestDivStep(double x) {
  const double L = std::log10(x);
  // Below 1 the logarithm is negative and truncation would round it towards zero, so 1 is
  // subtracted first to keep p at or below x.
  const double e = L < 0 ? std::trunc(L - 1.0) : std::trunc(L);
  const double p = std::pow(10.0, e);
  const double m = x / p;
  if (m >= 5.0) return std::pow(10.0, e + 1.0);
  if (m < 2.0) return p + p;
  return 5.0 * p;
}

AutoScaleTimeBase autoScale_timeBase(unsigned long widthCount, double divMin, double divMax) {
  const double duration = static_cast<double>(widthCount) * 1e-8 / 0.45;
  double perDiv = findNearestDivStep(duration / 10.0);
  // The limits win over the 1-2-5 series, so a clamped value need not be one of its steps. A count
  // of zero also ends up at divMin.
  if (perDiv > divMax)
    perDiv = divMax;
  else if (perDiv < divMin)
    perDiv = divMin;
  const float holdoff = static_cast<float>(static_cast<double>(widthCount) * 1e-8 * 1.1);
  return {perDiv, -5.0 * perDiv, 10.0 * perDiv, holdoff};
}

// Decades in log units; the 1-2-5 series in linear units.
AutoScaleVertical autoScale_vertical(float maxPower, int32_t units) {
  // 1e-8 W is -50 dBm, which is why the logarithmic branch counts its decades from -50.
  const double lower = 1e-8;
  if (units == 1) {
    const double d = cvtWattsToDbm(maxPower);
    const double k = std::trunc((d + 50.0) / 10.0);
    // The range spans k + 1 decades over ten divisions, so each division is k + 1 dB, stored as
    // watts like the limits. With 1 mW (0 dBm), k is 5: 6 dB per division and an upper limit of 10
    // dBm.
    return {cvtDbmToWatts(k + 1.0), lower, cvtDbmToWatts((k + 1.0) * 10.0 - 50.0)};
  }
  // Dividing by 9 leaves headroom in the ten divisions: 3 mW gives 0.33 mW, rounded up to 0.5 mW,
  // and a top just above 5 mW.
  const double perDiv = findNearestDivStep(maxPower / 9.0);
  return {perDiv, lower, 10.0 * perDiv + lower};
}

// Returns 1 with the width in counts, or 0 when the signal is too small, the hardware cannot be
// set up or no pulse is captured in time. It blocks the calling task for the one-second watch and
// then up to about two more seconds.
uint8_t Channel::channel_findPulse(unsigned long* widthCount, double* level, float* maxPower, float* minPower,
                                   unsigned char* both) {
  *widthCount = 0;
  *both = 0;
  const int32_t savedAuto = readEnum(IST_trig_level_auto, 0);
  Channel* other = otherOf(this);
  const bool withOther = sensorOn(other) && inPeakMode(other);
  measPath->ClearMaxRadcHold();
  if (withOther) other->measPath->ClearMaxRadcHold();
  // sysClkRateGet() is the number of ticks in a second, so the holds gather peaks for one second.
  taskDelay(sysClkRateGet());
  readHolds(this, maxPower, minPower);
  if (withOther) readHolds(other, maxPower, minPower);
  // The level sits a quarter of the way up from minimum to maximum: 0 and 4 mW give 1 mW.
  const double mx = maxPower[channel], mn = minPower[channel];
  *level = mn + (mx - mn) * 0.25;
  meas_debugPrint("channel_findPulse: max %g, min %g, level %g\n", mx, mn, *level);
  // Below 10 uW the search ends before either channel is stopped or the board is reprogrammed.
  if (*level < 1e-5) {
    autoLevelActive = static_cast<uint8_t>(savedAuto);
    writeEnum(IST_trig_level_auto, 0, savedAuto);
    return 0;
  }

  channel_makeSureDSPandFPGAareStopped();
  const int32_t internal = channel == CHANNEL_A ? 0 : 1;
  // When the other channel also triggers internally, both are switched to this channel's source
  // for the capture. The both flag tells the caller to make that choice permanent.
  if (isPeakFamily(other) && inPeakMode(other) && other->peakTriggerMode == TRIG_MODE_INTERNAL) {
    other->channel_makeSureDSPandFPGAareStopped();
    autoLevelRefresh = 0;
    other->autoLevelRefresh = 0;
    triggerSource = internal;
    other->triggerSource = internal;
    channel_setUpTriggerMode(0);
    other->channel_setUpTriggerMode(1);
    *both = 1;
  }

  DAPAssemblyCtrl* dap = measPath->dap;
  sensor* s = sensorRecord;
  if (dap == nullptr || s->getVForPowerByRange == nullptr) return 0;
  int32_t q0 = 0, q1 = 0;
  int16_t high[4] = {}, low[4] = {};
  // The two thresholds lie at 1.4 and 0.6 times the level, so 1 mW gives 1.4 and 0.6 mW. The slope
  // decides which set is passed first.
  s->getVForPowerByRange(s, *level * 7.0 / 5.0, measPath->gainRatio, &q0, &q1, &high[0], &high[1], &high[2], &high[3]);
  s->getVForPowerByRange(s, *level * 3.0 / 5.0, measPath->gainRatio, &q0, &q1, &low[0], &low[1], &low[2], &low[3]);
  const int16_t* first = trigSlope == 0 ? high : low;
  const int16_t* second = trigSlope == 0 ? low : high;
  dap->trigger.SetTriggerLevels(first[0], first[1], first[2], first[3], second[0], second[1], second[2], second[3]);

  dap->trigger.SetSlope(static_cast<_SysTriggerSlope>(trigSlope));
  dap->trigger.SetHoldoffDuration(0.0);
  dap->trigger.SetTriggerMaster(false);
  dap->acquisition.SetDecimation(0, false);
  dap->acquisition.SetMeterAutoRange(true);
  dap->acquisition.SetPreTrigCount(12);
  dap->acquisition.SetPostTrigCount(1);
  dap->acquisition.SetAcqSize(2097152, 0);
  dap->acquisition.EnableGainOffsetCorr(false);
  dap->trigger.SetContinuous(false);
  if (readBool(IST_trig_qualCountState, channel))
    dap->acquisition.SetQualCount(readState<uint32_t>(IST_trig_qualCount, channel, nox_U32, 2));
  // Pulse triggering is on only for this capture and is switched off again below, whether or not a
  // pulse came.
  dap->trigger.SetPulseTrigOn(true);
  dap->trigger.Run();
  if (!dap->Run()) corvid1_printf(1, "Channel::channel_setUpAutoScaleParams(): Run() failed.\n");

  // Ten waits of a fifth of a second give the capture about two seconds.
  int budget = 10;
  while (!dap->acquisition.ReadPostTrigDone() && budget > 0) {
    taskDelay(sysClkRateGet() / 5);
    --budget;
  }
  // The board is stopped before the outcome is judged, so success and timeout leave it in the same
  // state.
  dap->Abort();
  dap->trigger.Stop();
  dap->trigger.SetPulseTrigOn(false);
  channel_makeSureDSPisReadyForNewInit();
  meas_debugPrint("channel_findPulse: budget %d, width count %lu\n", budget, dap->acquisition.GetPulseWidthCount());
  if (budget == 0) return 0;
  *widthCount = dap->acquisition.GetPulseWidthCount();
  return 1;
}

// Both outcomes run through the same ending: saved settings are popped, the trigger is set up
// again and the condition is cleared. An early return would skip the pop that matches the push.
void Channel::channel_setUpAutoScaleParams() {
  channel_pushTrigAcqSettings();
  displayPort_clearCondition(kAutoScaleFailed, channel);
  displayPort_setCondition(kAutoScaling, channel);
  unsigned long width = 0;
  double level = 0;
  float maxPower[2] = {0, 0}, minPower[2] = {0, 0};
  unsigned char both = 0;
  Channel* other = otherOf(this);
  if (!channel_findPulse(&width, &level, maxPower, minPower, &both)) {
    displayPort_setCondition(kAutoScaleFailed, channel);
    corvid1_printf(1, "Capture failed timeout\n");
    taskDelay(70);
  } else {
    const AutoScaleTimeBase t =
        autoScale_timeBase(width, readState<double>(IST_sens_traceXScaleDivMin, channel, nox_F64, 2e-9),
                           readState<double>(IST_sens_traceXScaleDivMax, channel, nox_F64, 0.1));
    const double start = t.start, length = t.length, perDiv = t.perDiv;
    writeTimeBase(this, start, length, perDiv);
    trigger_acquisitionModeChange(channel, 1);
    channel_offAllGatesPerpetual();

    // Without a shared capture, the sources are reloaded from the stored settings. With one, the
    // source chosen for the capture is written to the settings of both channels.
    if (!both) {
      triggerSource = readEnum(IST_trig_source, channel);
      if (other != nullptr) other->triggerSource = readEnum(IST_trig_source, other->channel);
    } else if (other != nullptr) {
      const int32_t internal = channel == CHANNEL_A ? 0 : 1;
      other->triggerSource = internal;
      writeEnum(IST_trig_source, channel, triggerSource);
      writeEnum(IST_trig_source, other->channel, internal);
      other->channel_setUpTriggerMode(0);
    }
    // A slave channel takes over this channel's time base but gets its vertical scale from its own
    // maximum.
    const bool slave = other != nullptr && other->peakTriggerMode == TRIG_MODE_SLAVE;
    if (slave) {
      other->channel_offAllGatesPerpetual();
      writeTimeBase(other, start, length, perDiv);
    }
    writeVerticalScale(this, maxPower[channel]);
    if (slave) writeVerticalScale(other, maxPower[other->channel]);
    redrawTraceScales();

    // The level found is now fixed, so automatic levelling is switched off in the members and in
    // the stored settings alike.
    autoLevelActive = 0;
    triggerLevel = level;
    trigDelay = 0.0;
    trigHoldoff = t.holdoff;
    writeEnum(IST_trig_level_auto, 0, 0);
    writeState<double>(IST_trig_level, 0, nox_F64, level);
    writeState<double>(IST_trig_delay, 0, nox_F64, 0.0);
    writeState<double>(IST_trig_holdoff, 0, nox_F64, trigHoldoff);
    holdDataFresh = 1;   // the holds were read less than a second ago
  }

  channel_popTrigAcqSettings();
  // One hold of the lock covers the set-up of this channel and its slave. It is skipped if the
  // semaphore does not exist.
  if (semChannelCalLock != nullptr) semTake(semChannelCalLock, WAIT_FOREVER);
  // This is needed after a failure too, because the search may have stopped the acquisition.
  channel_setUpPeakTriggerParams(trigger_getAcquisitionMode(channel), 1, initiationMode.load());
  if (other != nullptr && other->peakTriggerMode == TRIG_MODE_SLAVE)
    other->channel_setUpPeakTriggerParams(trigger_getAcquisitionMode(other->channel), 1, other->initiationMode.load());
  if (semChannelCalLock != nullptr) semGive(semChannelCalLock);

  displayPort_clearCondition(kAutoScaling, channel);
  scpi_operationPending(channel, 0);
  // The channel's own pending mark is cleared first, then completion is reported if it was
  // requested and nothing is pending. Resetting setOPC makes one request give one report.
  if (setOPC.load() == 1 && noOperationsPending.load() == 1) {
    status_report(HAP_OPERATION_COMPLETE);
    setOPC = 0;
  }
}
