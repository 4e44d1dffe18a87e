// The peak measurement cycle: the DSP's statistics of the last acquisition turned into the
// channel's per-gate results (averaging, holds, overload), the buffered-trigger capture, the fast
// buffer, the display trace; and automatic gating.
#include <cmath>
#include <cstdint>

#include "framework/happenings.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/msgq.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/hardware/motherboard/MotherboardTriggerControl.h"
#include "src/meas/ccdf.h"
#include "src/meas/channel.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/debug.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/measbuffer.h"
#include "src/meas/mp.h"
#include "src/meas/trigger.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/status_init.h"

namespace {

bool isFamily(const sensor* s, sensor_type_t type) {
  return s->kind.load() == SENSOR_KIND_EEPROM && s->type.load() == type;
}

// A source whose acquisition waits for a trigger: INT1, INT2, EXTernal and the slave source.
bool realSource(int32_t source) { return source == 0 || source == 1 || source == 2 || source == 6; }

// The sensor's overload level (its EEPROM's, in 1/256 dBm) in watts: a peak above it lies beyond
// the sensor's range, whichever range it was read in.
double overloadWatts(const sensor* s) { return std::pow(10.0, (s->misc.overloadLevel / 256.0 - 30.0) / 10.0); }

void addFast(Channel* c, double average, double peak, double ratio) {
  f64_i64_t v[3];
  v[0].f64 = average;
  v[1].f64 = peak;
  v[2].f64 = ratio;
  c->fastMeasBuffer->add(c->fastMeasBuffer, v);
}

// One reading of a buffered-trigger capture taken: the frequency step, the trigger output and,
// with the last reading, the end of the capture.
void bufferedStep(Channel* c) {
  if (c->sweepStep != 0 && c->seriesCount != c->seriesLength) {
    c->frequency += c->frequencyStep;
    if (c->seriesCount < c->seriesLength) c->channel_changeFrequency(c->frequency);
  }
  if (c->trigOutputOn && trigOutMsgQ != nullptr) {
    c->trigOutByte = static_cast<uint8_t>(c->channel);
    msgQSend(trigOutMsgQ, reinterpret_cast<char*>(&c->trigOutByte), 1, WAIT_FOREVER, MSG_PRI_NORMAL);
  }
  if (c->seriesCount == c->seriesLength) {
    c->channel_restoringAfterBuffExtTrig();
    trigger_acquisitionModeChange(c->channel, 0);
    scpi_operationPending(c->channel, 0);
    if (setOPC.load() == 1 && noOperationsPending.load() == 1) {
      status_report(HAP_OPERATION_COMPLETE);
      setOPC = 0;
    }
  }
}

bool cwTriggerSeen(const Channel* c) {
  MotherboardTriggerControl* t = c->measPath->trigCtrl;
  return t != nullptr && t->getCWTrigStatus();
}

}  // namespace

void Channel::fetchTransitionTimes() {
  const float scale = static_cast<float>(static_cast<double>(traceDecimation) / static_cast<double>(sampleRate));
  measPath->dsp->fetchTraceTransitionTimes(&rawTransitionTimes, scale);
  CalculateTraceTransitionPoints(2, &transitionPoints);
}

uint8_t Channel::channel_doPeakMeasurement() {
  sensor* s = sensorRecord;
  dspInterface* dsp = measPath->dsp;
  Channel* other = channels[channel ^ 1];
  const int32_t acquisition = peakTriggerSetupMode;
  uint8_t overload = 0;
  bool switched = false;
  if (isFamily(s, SENSOR_PELLIN) && acquisition == 2) {
    overload = channel_checkForMaxPowerPeakOverload() ? 1 : 0;
    switched = channel_rangeSwitchPellinPeak();
    if (switched) {
      if (!dsp->continuousCapture) {
        channel_makeSureDSPisReadyForNewInit();
        dsp->write_dspCaptureContinuousOn(1);
        dsp->write_dspCaptureContinuousOn(0);
      }
      // The result of the new range; a board that never delivers it does not hold the task.
      const int rate = sysClkRateGet();
      const int ticks = static_cast<int>(static_cast<int64_t>(measPeriod) * rate / 1000000 + 2 * rate + 1);
      eventReceiveWord = 0;
      const int noSensorChange = channel_meas_receive_with_sensor_check(ticks, &eventReceiveWord);
      peakRangeSwitching = 0;
      if (!noSensorChange) return 0;
      if ((eventReceiveWord & MEAS_COMPLETE_EVENT) == 0) {
        corvid1_printf(1, "channel_doPeakMeasurement: no result %d ticks after the range switch\n", ticks);
        cycleTimedOut = 1;
        return 0;
      }
      overload = channel_checkForMaxPowerPeakOverload() ? 1 : 0;
    }
  }
  long zero1 = 0, zero2 = 0;
  const bool quiggleZero = isFamily(s, SENSOR_QUIGGLE) && cachedAutoZero != 0;
  if (quiggleZero) dsp->fetchQuiggleZero(&zero1, &zero2);
  if (!switched) overload = channel_checkForMaxPowerPeakOverload() ? 1 : 0;
  const bool report = readBool(IST_diag_overload_check, 0);
  const bool fast = speedState.load() == 2;
  if (overload && report) {
    if (fast) {
      for (uint16_t i = 0; i < fastCount(); ++i)
        addFast(this, CHANNEL_INVALID_LEVEL, CHANNEL_INVALID_LEVEL, CHANNEL_INVALID_LEVEL);
    } else {
      taskLock();
      for (auto& gate : gateResults)
        for (int slot : {0, 1, 2, 3, 6, 7}) gate[slot] = CHANNEL_INVALID_LEVEL;
      taskUnlock();
    }
  } else {
    rangeSetting = readState<int32_t>(IST_range_setting, channel, nox_ENUM, 0);
    const uint16_t step = rangeSetting == 0 ? 1 : (s->sensorRange != RANGE_UPPER ? 1 : 0);
    const double upLevel = pellinSwitchUpLevel;
    const double overLevel = overloadWatts(s);
    if (!fast) {
      const bool autoGate = perpetualGateActive != 0 && acquisition != 2;
      if (autoGate) {
        fetchTransitionTimes();
        channel_perpetualAutoGate();
      }
      const bool averaging = readBool(IST_sense_average_state, channel);
      const bool zeroCheck = readBool(IST_diag_zero_drift_check, 0);
      bool pleaseZero = false;
      for (int g = 0; g < 4; ++g) {
        dspInterface::dsp_peak_meas_tag& r = peakRecord[g];
        dsp->fetch_peak_measurement(static_cast<short>(g), &r, autoGate ? 1 : 0);
        double* slot = gateResults[g];
        const double gatePeak = static_cast<double>(r.peak);
        if (report && ((rangeSetting == 1 && gatePeak > upLevel) || gatePeak > overLevel)) {
          overload = 1;
          taskLock();
          for (int k : {0, 1, 2, 6, 7}) slot[k] = CHANNEL_INVALID_LEVEL;
          taskUnlock();
          continue;
        }
        double average = CHANNEL_NOT_MEASURED, peak = CHANNEL_NOT_MEASURED, minimum = CHANNEL_NOT_MEASURED,
               ratio = CHANNEL_NOT_MEASURED;
        if (gateTimes[g].length != 0.0) {
          if (averaging && r.average != 0.0f) {
            f64_i64_t in;
            in.f64 = r.average;
            average = channel_doFilteringAndStepDetect(in, static_cast<uint16_t>(g), step).f64;
            if (acquisition == 2 && quickCalRunning.load() == 0) {
              if (r.peakForHold > peakHoldMax[g]) peakHoldMax[g] = r.peakForHold;
              if (r.minimumForHold < peakHoldMin[g]) peakHoldMin[g] = r.minimumForHold;
              peak = peakHoldMax[g];
              minimum = peakHoldMin[g];
            } else {
              peak = r.peak;
              minimum = r.minimum;
            }
            ratio = peak / average;
          } else {
            average = r.average;
            peak = r.peak;
            minimum = r.minimum;
            ratio = r.peakToAverage;
          }
          if (zeroCheck) pleaseZero = channel_pleaseZeroCheck(average);
        }
        taskLock();
        slot[0] = average;
        slot[3] = minimum;
        slot[1] = peak;
        slot[2] = ratio;
        slot[6] = r.value7;
        slot[7] = r.value5;
        taskUnlock();
        // Untriggered, gate 0 stands for all four; after an overloaded gate 0 each gate is read.
        if (g == 0 && !realSource(triggerSource)) {
          taskLock();
          for (int h = 1; h < 4; ++h)
            for (int k = 0; k < 4; ++k) gateResults[h][k] = gateResults[0][k];
          taskUnlock();
          ccdfCtrl->retrieveAndProcessCDDFData(false);
          break;
        }
      }
      const bool peakMode = measMode.load() == PEAK_MODE;
      if (bufferedMode.load() && seriesCount < seriesLength && (peakMode || bufferedTriggerSeen.load())) {
        const filter* f = filters[0].longFilter;
        if (peakMode || !averaging || f->count == f->length) {
          taskLock();
          const int i = seriesCount;
          if (i >= 0 && i < CHANNEL_RESULTS / 4) {
            results[i] = gateResults[0][0];
            results[2048 + i] = gateResults[0][1];
            results[4096 + i] = gateResults[0][2];
            results[6144 + i] = gateResults[0][3];
          }
          ++seriesCount;
          taskUnlock();
          bufferedStep(this);
          bufferedTriggerSeen = 0;
          channel_updateMeasurement();
          displayPort_refresh();
        }
      }
      if (!bufferedTriggerSeen.load() && bufferedMode.load()) {
        bufferedTriggerSeen = cwTriggerSeen(this) ? 1 : 0;
        if (bufferedTriggerSeen.load()) {
          clearMovingAverageFilters();
          if (other != nullptr) other->bufferedTriggerSeen = 1;
        }
      }
      if (traceActive && !bufferedMode.load() && (other == nullptr || !other->bufferedMode.load())) {
        long values[dspInterface::kDisplayTracePoints];
        unsigned long count = 0;
        dsp->fetchDisplayTraceData(static_cast<unsigned short>(dsp->traceParams.length),
                                   static_cast<unsigned short>(dsp->traceParams.height), values, &count, 0);
        if (count != 0) {
          taskLock();
          traceCount = count > CHANNEL_TRACE_POINTS ? CHANNEL_TRACE_POINTS : static_cast<uint32_t>(count);
          for (uint32_t i = 0; i < traceCount; ++i) trace[i] = static_cast<int32_t>(values[i]);
          traceSignature = dsp->traceParams.length + dsp->traceParams.height;
          traceTriggerPosition = dsp->traceParams.pixelTriggerOffset;
          taskUnlock();
        }
        if (!perpetualGateActive) fetchTransitionTimes();
        channel_updateTrace();
      }
      if (pleaseZero) displayPort_setCondition(1, channel);
    } else {
      const uint16_t n = fastCount();
      dsp->fetch_peak_fast_buffer(static_cast<short>(n), fastReadings);
      if (!bufferedMode.load()) {
        for (uint16_t i = 0; i < n; ++i) {
          const dspInterface::dsp_peak_fast_meas_tag& r = fastReadings[i];
          const double readingPeak = static_cast<double>(r.value[0]);
          if ((rangeSetting == 1 && readingPeak > upLevel) || (report && readingPeak > overLevel)) {
            overload = 1;
            addFast(this, CHANNEL_INVALID_LEVEL, CHANNEL_INVALID_LEVEL, CHANNEL_INVALID_LEVEL);
          } else {
            addFast(this, r.value[1], r.value[0], r.value[2]);
          }
        }
      } else {
        if (seriesCount < seriesLength && bufferedTriggerSeen.load()) {
          addFast(this, fastReadings[0].value[1], fastReadings[0].value[0], fastReadings[0].value[2]);
          ++seriesCount;
          bufferedStep(this);
          bufferedTriggerSeen = 0;
        }
        if (!bufferedTriggerSeen.load()) {
          bufferedTriggerSeen = cwTriggerSeen(this) ? 1 : 0;
          if (bufferedTriggerSeen.load() && other != nullptr) other->bufferedTriggerSeen = 1;
        }
      }
    }
  }
  if (quiggleZero) processAutoQuiggleZero(zero1, zero2);
  channel_overload(overload);
  if (overload && measPath->PendingSensorChange()) {
    channel_overload(0);
    displayPort_clearCondition(1, channel);
  }
  if (!bufferedMode.load() && !fast && !triggerInProgress.load() && initiationMode.load() == INITIATION_CONTINUOUS)
    channel_updateMeasurement();
  lastPeakOverload = overload;
  return overload;
}

uint16_t Channel::fastCount() const { return trigCount > kFastReadings ? kFastReadings : trigCount; }

void Channel::channel_doPeakRepeatMeasurement(int gate) {
  const int g = gate & 3;
  dspInterface::dsp_peak_meas_tag& r = peakRecord[g];
  measPath->dsp->fetch_peak_measurement(static_cast<short>(g), &r, 1);
  double* slot = gateResults[g];
  taskLock();
  if (gateTimes[g].length == 0.0) {
    for (int k = 0; k < 4; ++k) slot[k] = CHANNEL_NOT_MEASURED;
  } else {
    slot[0] = r.average;
    slot[1] = r.peak;
    slot[2] = r.peakToAverage;
    slot[3] = r.minimum;
  }
  slot[6] = r.value7;
  slot[7] = r.value5;
  taskUnlock();
}

// ---- automatic gating ----

namespace {

const Is_IdStruct* perpetualStates(int channel, int gate) {
  const Is_IdStruct* a[4] = {IST_perpetualGateStateOneChA, IST_perpetualGateStateTwoChA,
                             IST_perpetualGateStateThreeChA, IST_perpetualGateStateFourChA};
  const Is_IdStruct* b[4] = {IST_perpetualGateStateOneChB, IST_perpetualGateStateTwoChB,
                             IST_perpetualGateStateThreeChB, IST_perpetualGateStateFourChB};
  return channel == CHANNEL_A ? a[gate & 3] : b[gate & 3];
}

}  // namespace

int Channel::channel_setAutoGate(short gate) {
  const int element = channel * 4 + (gate & 3);
  const double m1 = readState<double>(IST_marker1_ref, element, nox_F64, 0.0) / 100.0;
  const double m2 = readState<double>(IST_marker2_ref, element, nox_F64, 0.0) / 100.0;
  const uint32_t rising = transitionPoints.words[10];
  const uint32_t falling = transitionPoints.words[11];
  if (rising == 0 || falling == 0) return 1;
  // Entries of five words from word 12 (rising) and 62 (falling); word 4 is the edge's time (s).
  auto risingTime = [&](int i) { return static_cast<double>(transitionPoints.value(12 + 5 * i + 4)); };
  auto fallingTime = [&](int i) { return static_cast<double>(transitionPoints.value(62 + 5 * i + 4)); };
  double f = fallingTime(0);
  if (f < risingTime(0)) {
    if (falling < 2) return 1;
    f = fallingTime(1);
  }
  const double duration = transitionPoints.value(113);
  const double start = risingTime(0) + duration * m1;
  const double end = f - duration * m2;
  writeState<double>(IST_sense_timeGatingStart, element, nox_F64, start);
  writeState<double>(IST_sense_timeGatingLength, element, nox_F64, end - start);
  return 0;
}

int Channel::channel_autoGateOnce(short gate) {
  const int16_t perpetual = readState<int16_t>(IST_sense_tracePerpetualGate, channel, nox_I16, 0);
  if (perpetualGateActive && perpetual == gate) return 1;
  writeState<int16_t>(IST_sense_traceCurrentGate, channel, nox_I16, gate);
  const int r = channel_setAutoGate(gate);
  eventSend(taskId.load(), GATE_EVENT);
  return r;
}

void Channel::channel_togglePerpetualGating(uint8_t on, short gate) {
  perpetualGateActive = on;
  writeState<int16_t>(IST_sense_tracePerpetualGate, channel, nox_I16, gate);
}

void Channel::channel_perpetualAutoGate() {
  const int16_t g = readState<int16_t>(IST_sense_tracePerpetualGate, channel, nox_I16, 0) & 3;
  channel_setAutoGate(g);
  gateTimes[g].start = readState<double>(IST_sense_timeGatingStart, channel * 4 + g, nox_F64, 0.0);
  gateTimes[g].length = readState<double>(IST_sense_timeGatingLength, channel * 4 + g, nox_F64, 0.0);
  semTake(semTriggerSetupLock, WAIT_FOREVER);
  channel_setUpMeasurentWindows(triggerSampleIndex, acquisitionSize, 0, 1);
  semGive(semTriggerSetupLock);
}

void Channel::channel_offAllGatesPerpetual() {
  if (!perpetualGateActive) return;
  perpetualGateActive = 0;
  for (int g = 0; g < 4; ++g) writeState<int32_t>(perpetualStates(channel, g), 0, nox_ENUM, 0);
}
