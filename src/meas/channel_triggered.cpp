// The triggered measurement (one trigger event to one published result, with a master and a
// slave channel kept in step) and the measurement speed change.
#include <algorithm>
#include <cstdint>

#include "framework/happenings.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/drivers/pit.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/meas/ccdf.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/istate_access.h"
#include "src/meas/measbuffer.h"
#include "src/meas/mp.h"
#include "src/meas/sensor_connect.h"
#include "src/meas/trigger.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/status_init.h"

namespace {

constexpr char kSource[] = "src/meas/channel";

bool realSource(int32_t source) { return source == 6 || source == 0 || source == 1 || source == 2; }

// The result is at least one tick, so a short wait is not reduced to a mere yield. Without the
// timer the system clock is used: 85000 microseconds at 60 ticks per second give 5 ticks.
void waitMicroseconds(uint32_t us) {
  const int ticks = pit != nullptr ? pit_ticksPer_uS(pit, us) : static_cast<int>(int64_t(us) * sysClkRateGet() / 1000000);
  taskDelay(ticks > 0 ? ticks : 1);
}

}  // namespace

// Waits for the next measurement-complete event in short waits: true when it came; false when
// the measurement ends instead (abort or a pending sensor change; `givenUp` tells which).
bool Channel::waitTriggeredResult(bool* givenUp) {
  for (;;) {
    uint32_t got = 0;
    if (channel_ev_receive(MEAS_COMPLETE_EVENT, 2, &got) == OK && (got & MEAS_COMPLETE_EVENT) != 0) {
      // The sensor change is tested even when a result has come, because that result belongs to
      // the sensor being replaced. On a plain abort givenUp is left as it was, which lets the
      // caller tell the two apart.
      if (measPath->PendingSensorChange()) {
        *givenUp = true;
        return false;
      }
      return !abortRequested.load();
    }
    if (abortRequested.load()) return false;
    if (measPath->PendingSensorChange()) {
      *givenUp = true;
      return false;
    }
  }
}

// Runs one measurement from trigger to published result. It marks the old result invalid, collects
// as many results as settling and averaging need, keeps step with a coupled channel, and then
// publishes or discards the outcome before waking waiters.
void Channel::channel_doTrigger() {
  dspInterface* dsp = measPath->dsp;
  Channel* other = channels[channel ^ 1];
  const bool peak = measMode.load() == PEAK_MODE;
  const bool fast = speedState.load() == 2;
  measInProgressChange(1);
  newResult = 0;
  dataValidChange(0);
  triggerInProgress = 1;

  bool settle = false, averaging = false;
  int v = 0;
  if (!fast) {
    status_report_channel(200, channel);
    const int32_t delayAuto = readEnum(IST_trig_delay_auto, channel);
    settle = delayAuto != 0;
    // The value 2 applies to a single measurement, so the parameter is switched off as soon as it
    // has been taken into settle.
    if (delayAuto == 2) writeEnum(IST_trig_delay_auto, channel, 0);
    averaging = readBool(IST_sense_average_state, channel);
    if (peak) {
      if (gateTimes[0].length == 0.0) averaging = false;
      v = videoAvgCount;
    }
  }
  // A requested buffer restart drops settling and the video average, which leads to the simple
  // collecting path below.
  if (restartFastBuffer.load()) {
    v = 0;
    settle = false;
    restartFastBuffer = 0;
    fastMeasBuffer->reset(fastMeasBuffer);
  }

  if (peak) {
    channel_makeSureDSPisReadyForNewInit();
    if (fast) {
      fastMeasBuffer->reset(fastMeasBuffer);
      dsp->writePeakFastMeasBuffSize(fastCount());
    } else {
      if (realSource(triggerSource) && videoAvgState) dsp->setVideoAverage(static_cast<unsigned short>(v));
      const sensor* s = sensorRecord;
      if (s->kind.load() == SENSOR_KIND_EEPROM && s->type.load() == SENSOR_QUIGGLE &&
          (peakTriggerSetupMode == 2 || !realSource(triggerSource)))
        ccdfCtrl->enableCCDF(false);
    }
  }

  bool coupled = false;
  int32_t otherMode = 0;
  if (other != nullptr) {
    otherMode = other->peakTriggerMode;
    if (peak && (peakTriggerMode == TRIG_MODE_SLAVE || (other->hasSensor() && otherMode == TRIG_MODE_SLAVE))) {
      // Counts left from earlier measurements are drained, so that the exchange at the end waits
      // for the other channel's present measurement.
      while (semTake(other->triggerCountSem, NO_WAIT) == OK) {
      }
      coupled = true;
    }
  }

  bool givenUp = false;
  // With nothing to settle a single result is enough, except at super-fast speed, where results
  // are collected until the buffer is full.
  if (!settle || (!averaging && v < 1)) {
    initiationMode = INITIATION_CONTINUOUS;
    channel_setup_DSP_interrupts_and_running(INITIATION_CONTINUOUS);
    if (peak && (!fast || trigCount == 1)) {
      micro_delay(50);
      // Continuous capture is switched off right after the start, so that the DSP does not go on
      // capturing beyond the one result needed.
      dsp->write_dspCaptureContinuousOn(0);
    }
    expectedTriggerResults = 1;
    for (;;) {
      if (!waitTriggeredResult(&givenUp)) break;
      channel_doAnyMeasurement();
      if (!fast || fastMeasBuffer->isFull(fastMeasBuffer)) break;
    }
  } else {
    // The loop below ends on the filter's count, so readings from before this trigger must not be
    // counted.
    clearMovingAverageFilters();
    const sensor* s = sensorRecord;
    if (s->kind.load() == SENSOR_KIND_ANALOG && !fast)
      waitMicroseconds(readEnum(IST_sense_speed, channel) == 0 ? 85000 : 110000);
    if (!peak) {
      restartCWProcessing(1);
      if (measPath->filterMode == 2) taskDelay(20);
    }
    initiationMode = INITIATION_CONTINUOUS;
    channel_setup_DSP_interrupts_and_running(INITIATION_CONTINUOUS);
    const filter* f = filters[0].longFilter;
    int n = averaging ? f->length : 0;
    int k = 0;
    if (peak && n - 1 <= f->count && v - 1 <= 0) {
      micro_delay(50);
      const uint32_t state = dsp->read_processingState();
      if (state < 3) corvid1_printf(1, "%d, NOT NOT dsp->read_processingState() %d %d\n", channel, state, n);
      dsp->write_dspCaptureContinuousOn(0);
    }
    expectedTriggerResults = static_cast<int16_t>(std::max(v, n));
    bool complete = false;
    // Both targets must be met: n readings in the filter and v results for the video average. An
    // abort, a sensor change or a measurement that reports itself complete ends the loop earlier.
    while ((f->count < n || k < v) && !complete && !givenUp && !abortRequested.load()) {
      if (peak && !dsp->continuousCapture && averaging && f->count < n - 1) dsp->write_dspCaptureContinuousOn(1);
      if (!waitTriggeredResult(&givenUp)) break;
      // The result just received is not yet in the filter's count. For n = 8 capture therefore
      // stops at a count of 6: this result makes 7, leaving one more to come.
      if (peak && dsp->continuousCapture && averaging && n - 2 <= f->count && v - 2 <= k) {
        dsp->write_dspCaptureContinuousOn(0);
        taskDelay(0);
      }
      complete = channel_doAnyMeasurement() != 0;
      if (peak && coupled) taskDelay(0);
      if (peak && averaging && n < f->length && !dsp->continuousCapture) dsp->write_dspCaptureContinuousOn(1);
      // The filter length can change while results come in, so the target is read again on each
      // pass.
      if (averaging) n = f->length;
      ++k;
      expectedTriggerResults = static_cast<int16_t>(std::max(v, n));
    }
    if (abortRequested.load()) meas_debugPrint("channel_doTrigger: aborting measurement\n");
  }

  if (peak && coupled) {
    semGive(triggerCountSem);
    if (semTake(other->triggerCountSem, NO_WAIT) != OK) {
      // If the other channel expects more results than this one, capture is resumed here so that
      // it can finish.
      if (expectedTriggerResults.load() < other->expectedTriggerResults.load()) dsp->write_dspCaptureContinuousOn(1);
      while (semTake(other->triggerCountSem, 2) != OK) {
        // The wait also ends when the other channel's trigger mode changes, since the pairing this
        // exchange was set up for is then gone.
        if (abortRequested.load() || measPath->PendingSensorChange() || other->peakTriggerMode != otherMode) break;
      }
    }
    other->channel_setup_DSP_interrupts_and_running(INITIATION_TRIGGERED);
  }

  initiationMode = INITIATION_TRIGGERED;
  channel_setup_DSP_interrupts_and_running(INITIATION_TRIGGERED);
  // A task that tests these flags and registers as the data waiter under the lock (a data wait,
  // an abort) sees them change together.
  taskLock();
  measInProgressChange(0);
  const bool published = !abortRequested.load();
  if (published) {
    // The result is valid before its observers hear of it: the calculate task, running beside
    // this one, reads the flag when it computes the window (it read the old, invalid flag, and
    // a waiting fetch never heard of the result).
    newResult = 1;
    // Given up for a sensor change, it made no capture of its own.
    if (!givenUp) captureStale = 0;
    dataValidChange(1);
  } else {
    newResult = 0;
  }
  taskUnlock();
  if (!published) {
    // The abort request is consumed here, after all the loops that test it, so it does not end the
    // next measurement as well.
    dataValidChange(0);
    abortRequested = 0;
  }
  // The trigger is back in its next state (idle after a single measurement) before anyone hears
  // of the result: a client answered at once may initiate again.
  trig->updateState(trig);
  if (published) channel_updateMeasurement();
  // Within a longer series the operation stays pending, so completion is not reported after a
  // single member. setOPC is cleared once reported.
  if (seriesLength < 2) {
    scpi_operationPending(channel, 0);
    if (setOPC.load() == 1 && noOperationsPending.load() == 1) {
      status_report(HAP_OPERATION_COMPLETE);
      setOPC = 0;
    }
  }
  // A waiter registers while the measurement runs, or finds it over: none misses this wake.
  taskLock();
  // The exchange takes the waiter and clears the slot in one step, so a registration gets one
  // wake.
  const int waiter = dataWaiterTask.exchange(0);
  if (waiter != 0) eventSend(waiter, dataReadyEventBits);
  triggerInProgress = 0;
  taskUnlock();
  if (!fast) status_report_channel(201, channel);
}

// ---- measurement speed ----

namespace {

void installTempHook(Channel* c, void (*hook)(uint32_t)) {
  if (pit == nullptr) return;
  // The timer interrupt is off while the hook is replaced, so the handler cannot run in the middle
  // of the change.
  pit_disable_interrupt(pit);
  if (c->channel == CHANNEL_A)
    pit->callout1 = hook;
  else
    pit->callout2 = hook;
  pit_enable_interrupt(pit);
}

void (*ownTempHook(const Channel* c))(uint32_t) {
  return c->channel == CHANNEL_A ? channel_signalChATempUpdate : channel_signalChBTempUpdate;
}

}  // namespace

// Peak mode and the QUIGGLE sensor family are handled by a complete trigger set-up, the remaining
// cases by the CW filter settings. An unknown speed is reported and changes nothing.
void Channel::channel_speedChange() {
  const int32_t speed = readEnum(IST_sense_speed, channel);
  if (speed != NORMAL_SPEED && speed != DOUBLE_SPEED && speed != S_FAST_SPEED) {
    handle_assert_error("(senseSpeed == NORMAL_SPEED) || (senseSpeed == DOUBLE_SPEED) || (senseSpeed == S_FAST_SPEED)",
                        kSource, __LINE__);
    return;
  }
  dataValidChange(0);
  sensor* s = sensorRecord;
  const bool eeprom = s->kind.load() == SENSOR_KIND_EEPROM;
  const bool quiggle = eeprom && s->type.load() == SENSOR_QUIGGLE;
  if (measMode.load() == PEAK_MODE || quiggle) {
    if (speed == S_FAST_SPEED) {
      if (speedState.load() == 2) return;
      batteryPollingFlag = 0;
      // The speed state must be stored before the set-up call, which reads it to choose the fast
      // buffer and the minimum capture of 230 instead of 4000 samples.
      speedState = 2;
      channel_offAllGatesPerpetual();
      channel_setUpPeakTriggerParams(trigger_getAcquisitionMode(channel), 1, initiationMode.load());
      return;
    }
    speedState = speed == NORMAL_SPEED ? 0 : 1;
    channel_setUpPeakTriggerParams(trigger_getAcquisitionMode(channel), 1, initiationMode.load());
    if (eeprom) installTempHook(this, ownTempHook(this));
    batteryPollingFlag = 1;
    return;
  }
  if (speed == S_FAST_SPEED) {
    if (speedState.load() != 2) {
      measPath->CWSetFilterOff();
      // Temperature updates are replaced by an empty hook at super-fast speed. Returning to a
      // slower speed installs the channel's own hook again for EEPROM sensors.
      installTempHook(this, pit_nullCallout);
      speedState = 2;
      trigCount = readState<uint16_t>(IST_trig_count, channel, nox_U16, 1);
      batteryPollingFlag = 0;
      measPath->CWUpdateParams();
      if (s->cwPeriod != 0) channel_setDSPtimer(999 / s->cwPeriod);
    }
  } else {
    measPath->CWUpdateParams();
    setMeasSpeed(measPeriod);
    const bool averaging = readBool(IST_sense_average_state, channel);
    batteryPollingFlag = 1;
    // Without averaging, or with a filter shorter than filterSwitchCount, the fast filter is used.
    // The slow one is set only if mode 2 is not already in force.
    if (!averaging || filters[0].longFilter->length < filterSwitchCount)
      measPath->CWSetFastFilter(measPeriod, s->cwPeriod);
    else if (measPath->filterMode != 2)
      measPath->CWSetSlowFilter(s->cwPeriod);
    if (eeprom) installTempHook(this, ownTempHook(this));
    speedState = speed == NORMAL_SPEED ? 0 : 1;
  }
  restartCWProcessing(1);
}
