// The CW measurement cycle (one engine result through the CW chain to the published power, with
// the automatic range switch and the overload and please-zero indications), the triggered
// series step, the subject notifications and the two CW set-ups.
#include <cstdint>
#include <cstring>

#include "framework/happenings.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "platform/msgq.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/pellin_v2p_corrections.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/status_init.h"

namespace {

constexpr char kSource[] = "src/meas/channel";

bool isEeprom(const sensor* s) { return s->kind.load() == SENSOR_KIND_EEPROM; }

// Ticks of the wait for the next engine result after a range switch: the result period and 2 s.
int resultWaitTicks(meas_speed_t periodMicroseconds) {
  const int rate = sysClkRateGet();
  const int64_t period = static_cast<int64_t>(periodMicroseconds) * rate / 1000000;
  return static_cast<int>(period + 2 * rate + 1);
}

}  // namespace

// ---- notifications ----

void Channel::channel_updateMeasurement() {
  if (speedState.load() == 2) return;
  channel_topic record{0, this};
  subj->notify(subj, 0, &record);
}

void Channel::channel_updateGateMeasurement() {
  channel_topic record{1, this};
  subj->notify(subj, 1, &record);
}

void Channel::channel_updateTrace() {
  channel_topic record{2, this};
  subj->notify(subj, 2, &record);
}

// ---- the cycle ----

namespace {

// Publishes the current result (element 0, and the series element when given) where readers
// take it under the task lock.
void storeResult(Channel* c, double w, int32_t seriesElement) {
  taskLock();
  c->averageResult = w;
  c->results[0] = w;
  if (seriesElement > 0 && seriesElement < CHANNEL_RESULTS) c->results[seriesElement] = w;
  taskUnlock();
}

void seriesStep(Channel* c, bool fast) {
  // A fetch reads the series' results once the count is complete, under the same lock.
  taskLock();
  ++c->seriesCount;
  taskUnlock();
  if (c->sweepStep != 0) {
    if (fast || c->seriesCount != c->seriesLength) {
      c->frequency += c->frequencyStep;
      if (c->seriesCount < c->seriesLength) c->channel_changeFrequency(c->frequency);
    }
  }
  if (readBool(IST_trig_output, 0) && trigOutMsgQ != nullptr) {
    c->trigOutByte = static_cast<uint8_t>(c->channel);
    msgQSend(trigOutMsgQ, reinterpret_cast<char*>(&c->trigOutByte), 1, WAIT_FOREVER, MSG_PRI_NORMAL);
  }
  if (c->seriesCount == c->seriesLength) {
    trigger_acquisitionModeChange(c->channel, 0);
    scpi_operationPending(c->channel, 0);
    if (setOPC.load() == 1 && noOperationsPending.load() == 1) {
      status_report(HAP_OPERATION_COMPLETE);
      setOPC = 0;
    }
  }
  c->cwMeasFlag = 0;
}

// The publication of a result in watts at normal and double speed (both bufferedMode forms).
void publishWatts(Channel* c, double w) {
  if (!c->bufferedMode.load()) {
    storeResult(c, w, 0);
    if (!c->triggerInProgress.load() && c->initiationMode.load() == INITIATION_CONTINUOUS)
      c->channel_updateMeasurement();
    return;
  }
  const filter* f = c->filters[0].longFilter;
  const bool averaging = readBool(IST_sense_average_state, c->channel);
  if (c->seriesCount < c->seriesLength && c->cwMeasFlag.load() && (!averaging || f->count == f->length)) {
    storeResult(c, w, c->seriesCount + 1);
    seriesStep(c, false);
    c->channel_updateMeasurement();
    displayPort_refresh();
  }
}

// The fast-speed form: counts (or watts) into the measurement buffer.
void publishFast(Channel* c, f64_i64_t value) {
  if (!c->bufferedMode.load()) {
    c->fastMeasBuffer->add(c->fastMeasBuffer, &value);
    return;
  }
  if (c->seriesCount < c->seriesLength && c->cwMeasFlag.load()) {
    c->fastMeasBuffer->add(c->fastMeasBuffer, &value);
    seriesStep(c, true);
  }
}

void publishInvalid(Channel* c) {
  sensor* s = c->sensorRecord;
  if (c->speedState.load() == 2) {
    f64_i64_t v;
    if (c->filters[0].longFilter->kind == 1)
      v.f64 = CHANNEL_INVALID_LEVEL;
    else
      v.i64 = s->wattsToCounts(s, CHANNEL_INVALID_LEVEL);
    c->fastMeasBuffer->add(c->fastMeasBuffer, &v);
    return;
  }
  storeResult(c, CHANNEL_INVALID_LEVEL, 0);
  c->channel_updateMeasurement();
}

void indications(Channel* c, bool overload, bool pleaseZero) {
  if (!overload && !pleaseZero) return;
  if (!c->measPath->PendingSensorChange()) {
    if (overload) c->channel_overload(1);
    if (pleaseZero) displayPort_setCondition(1, c->channel);
  } else {
    c->channel_overload(0);
    displayPort_clearCondition(1, c->channel);
  }
}

}  // namespace

uint8_t Channel::channel_doMeasurement() {
  sensor* s = sensorRecord;
  cwProcessingChannel* cw = measPath->cwChannel;
  cycleTimedOut = 0;
  uint8_t upOnHardwareOverload = 0;
  uint8_t overload = 0;
  Nox_Int64 p{0, 0};
  for (;;) {
    const int32_t r = cw != nullptr ? static_cast<int32_t>(cw->getLastCWMeas(true)) : 0;
    const uint8_t fpga = measPath->isCWOverload() ? 1 : 0;
    writeState<int32_t>(IST_raw_adc, channel, nox_I32, r);
    const int32_t z = channel_zeroAdjust(r);
    Nox_Int64 v = channel_rangeAndCalAdjust(z);
    if (isEeprom(s)) v = channel_tempCorr(v);
    p = channel_V2P(v);
    overload = channel_checkForCWOverload_scw(p, fpga) ? 1 : 0;
    const bool ranged = isEeprom(s) && !(s->type.load() == SENSOR_TOLVIK && s->variant == 1);
    if (!ranged || overload) break;
    if (!channel_rangeSwitch(p, &overload, fpga, &upOnHardwareOverload)) break;
    meas_debugPrint("doAnotherMeas %g, fpga_overload_set %d\n", static_cast<double>(r), fpga);
    const int ticks = resultWaitTicks(measPeriod);
    if (channel_ev_receive(MEAS_COMPLETE_EVENT, ticks, &eventReceiveWord) != OK ||
        (eventReceiveWord & MEAS_COMPLETE_EVENT) == 0) {
      corvid1_printf(1, "channel_doMeasurement: no result %d ticks after the range switch\n", ticks);
      cycleTimedOut = 1;
      return lastOverload;
    }
  }
  bool pleaseZero = false;
  if (overload && readBool(IST_diag_overload_check, 0)) {
    publishInvalid(this);
  } else {
    channel_overload(0);
    const bool fast = speedState.load() == 2;
    if (!fast && readBool(IST_sense_average_state, channel)) {
      f64_i64_t in;
      in.i64 = p;
      p = channel_doFilteringAndStepDetect(in, 0, s->sensorRange == RANGE_UPPER ? 0 : 1).i64;
    }
    if (isEeprom(s) && s->variant == 0) p = channel_veskFreqCorr(p);
    if (fast) {
      f64_i64_t out;
      out.i64 = p;
      publishFast(this, out);
    } else {
      double w = s->countsToWatts(s, &p);
      if (readBool(IST_diag_zero_drift_check, 0)) pleaseZero = channel_pleaseZeroCheck(w);
      w *= s->typeOffset(s, 0);
      if (!isEeprom(s) || (s->type.load() == SENSOR_TOLVIK && s->variant == 1)) w = channel_oldSensorFreqCorr(w);
      w = channel_doFdoCorrection(w);
      w = channel_dutyCycleCorr(w);
      w = channel_offsetCorr(w);
      publishWatts(this, w);
    }
  }
  indications(this, overload != 0, pleaseZero);
  lastOverload = overload;
  return overload;
}

bool Channel::channel_checkForCWOverload_w(float f, uint8_t hardwareOverload) {
  return f > pellinOverloadLevel || (hardwareOverload != 0 && sensorRecord->sensorRange == RANGE_UPPER);
}

bool Channel::channel_rangeSwitchPellinCW(float f, uint8_t* overload, uint8_t hardwareOverload) {
  const sensor* s = sensorRecord;
  if (s->sensorRange == RANGE_LOWER) {
    const bool stay = !(f > pellinSwitchUpLevel) && hardwareOverload == 0;
    if (rangeSetting == 2 || (rangeSetting == 0 && !stay)) {
      changeSensorRange(RANGE_UPPER);
      return true;
    }
    if (rangeSetting == 1 && !stay) *overload = 1;
    return false;
  }
  if (s->sensorRange == RANGE_UPPER) {
    const bool below = f < pellinSwitchDownLevel;
    if (rangeSetting == 1 || (rangeSetting == 0 && below)) {
      changeSensorRange(RANGE_LOWER);
      return true;
    }
    return false;
  }
  meas_debugPrint("channel_rangeSwitchPellinCW: sensor->range %d\n", static_cast<int>(s->sensorRange));
  handle_assert_error("0", kSource, __LINE__);
  return false;
}

uint8_t Channel::channel_doPellinCWMeasurement() {
  sensor* s = sensorRecord;
  cwProcessingChannel* cw = measPath->cwChannel;
  cycleTimedOut = 0;
  uint8_t overload = 0;
  float f = 0.0f;
  for (;;) {
    const uint32_t bits = cw != nullptr ? cw->getLastCWMeas(true) : 0;
    std::memcpy(&f, &bits, sizeof f);
    const uint8_t fpga = measPath->isCWOverload() ? 1 : 0;
    overload = channel_checkForCWOverload_w(f, fpga) ? 1 : 0;
    if (overload) break;
    if (!channel_rangeSwitchPellinCW(f, &overload, fpga)) break;
    meas_debugPrint("doAnotherMeas %g, fpga_overload_set %d\n", static_cast<double>(f), fpga);
    const int ticks = resultWaitTicks(measPeriod);
    if (channel_ev_receive(MEAS_COMPLETE_EVENT, ticks, &eventReceiveWord) != OK ||
        (eventReceiveWord & MEAS_COMPLETE_EVENT) == 0) {
      corvid1_printf(1, "channel_doPellinCWMeasurement: no result %d ticks after the range switch\n", ticks);
      cycleTimedOut = 1;
      return lastOverload;
    }
  }
  double w = static_cast<double>(f);
  bool pleaseZero = false;
  if (overload && readBool(IST_diag_overload_check, 0)) {
    publishInvalid(this);
  } else {
    channel_overload(0);
    if (speedState.load() == 2) {
      f64_i64_t out;
      out.f64 = w;
      publishFast(this, out);
    } else {
      if (readBool(IST_sense_average_state, channel)) {
        f64_i64_t in;
        in.f64 = w;
        w = channel_doFilteringAndStepDetect(in, 0, s->sensorRange == RANGE_UPPER ? 0 : 1).f64;
      }
      if (readBool(IST_diag_zero_drift_check, 0)) pleaseZero = channel_pleaseZeroCheck(w);
      w = channel_dutyCycleCorr(w);
      publishWatts(this, w);
    }
  }
  if (readBool(IST_diag_overload_check, 0)) indications(this, overload != 0, pleaseZero);
  lastOverload = overload;
  return overload;
}

// ---- peak-path range helpers ----

bool Channel::channel_checkForMaxPowerPeakOverload() {
  uint16_t value = 0;
  uint8_t upper = 0, lowGain = 0;
  measPath->ReadMaxHoldData(&value, &upper, &lowGain);
  // A 14-bit signed level.
  const int16_t level = static_cast<int16_t>(static_cast<uint16_t>(value << 2)) >> 2;
  maxHold.level = level;
  maxHold.upperRange = upper;
  maxHold.lowGain = lowGain;
  return upper != 0 && lowGain != 0 && !(peakTriggerLevelWord > level);
}

bool Channel::channel_rangeSwitchPellinPeak() {
  const sensor* s = sensorRecord;
  if (s->sensorRange == RANGE_LOWER) {
    if (rangeSetting == 0 && maxHold.lowGain != 0 && !(peakSwitchUpLevel > maxHold.level)) {
      peakRangeSwitching = 1;
      changeSensorRange(RANGE_UPPER);
      return true;
    }
    return false;
  }
  if (s->sensorRange == RANGE_UPPER) {
    if (rangeSetting == 0 && maxHold.lowGain == 0 && !(maxHold.level > peakSwitchDownLevel)) {
      peakRangeSwitching = 1;
      changeSensorRange(RANGE_LOWER);
      return true;
    }
    return false;
  }
  meas_debugPrint("channel_rangeSwitchPellinPeak sensor->range %d\n", static_cast<int>(s->sensorRange));
  handle_assert_error("0", kSource, __LINE__);
  return false;
}

// ---- CW set-ups ----

namespace {

// The path's CW parameters for the sensor (step 2 of both set-ups).
void setPathCWParameters(Channel* c, float pathConstant) {
  const sensor* s = c->sensorRecord;
  MeasPath* mp = c->measPath;
  if (isEeprom(s)) {
    mp->cwTiming[0] = s->misc.spikeWidthUpper;
    mp->cwTiming[1] = (static_cast<uint32_t>(s->misc.spikeLevelUpper) * 18 + 9) / 10;
  } else {
    mp->cwTiming[0] = 35;
    mp->cwTiming[1] = 13;
  }
  const int type = static_cast<int>(s->type.load());
  const float scale = readState<float>(c->channel == CHANNEL_A ? IST_rangeCalScaleFactor_ChA : IST_rangeCalScaleFactor_ChB,
                                       type, nox_F32, 0.0f);
  if (scale != 0.0f) mp->cwCalFactor = scale;
  mp->chopCount = s->cwPeriod != 0 ? 78125u / s->cwPeriod : 0;
  mp->cwPathWord = 1;
  mp->cwPathConstant = pathConstant;
}

void setFilterKind(Channel* c, uint32_t kind) {
  for (channel_filter_pair& p : c->filters) {
    p.longFilter->kind = kind;
    p.shortFilter->kind = kind;
  }
  c->clearMovingAverageFilters();
}

// Steps 8 and 9: the hardware filter, the result period and the running set-up.
void finishCWSetUp(Channel* c, int initiationMode, bool chopRate) {
  const sensor* s = c->sensorRecord;
  const int32_t count = readState<int32_t>(IST_sense_average_count, c->channel, nox_I32, 4);
  if (count < c->filterSwitchCount)
    c->measPath->CWSetFastFilter(c->measPeriod, s->cwPeriod);
  else
    c->measPath->CWSetSlowFilter(s->cwPeriod);
  c->setMeasSpeed(c->measPeriod);
  if (chopRate) c->measPath->CWSetChopRate(5);
  c->channel_setup_DSP_interrupts_and_running(initiationMode);
}

}  // namespace

void Channel::channel_setup_DSP_for_CW(long, int initiationMode) {
  sensor* s = sensorRecord;
  cwProcessingChannel* cw = measPath->cwChannel;
  meas_debugPrint("Setting up DSP for standard CW\n");
  setPathCWParameters(this, 0.606f);
  setFilterKind(this, 0);
  s->selectAutoAverageTables(s);
  if (s->avgBreaks[0] != nullptr && s->avgBreaks[1] != nullptr) s->setAutoAverageBreakpoints(s, s->avgBreaks);
  s->setTolvikNoiseLevel(s);
  micro_delay(50000);
  measPath->CWUpdateParams();
  micro_delay(10000);
  measPath->dsp->write_dspV2PcorrectionOn(0);
  if (cw != nullptr) {
    cw->setV2Pcorrection(false);
    cw->forcedRange = 0;
  }
  if (isEeprom(s)) {
    if (s->eepromReadOk == 1 && measPath->chopping.load() == 0) s->updateTC(s);
    changeSensorRange(s->sensorRange);
  }
  finishCWSetUp(this, initiationMode, true);
}

void Channel::channel_setup_for_PELLIN_CW(long, int initiationMode) {
  sensor* s = sensorRecord;
  cwProcessingChannel* cw = measPath->cwChannel;
  meas_debugPrint("Setting up for PELLIN CW\n");
  setPathCWParameters(this, 1.0f);
  setFilterKind(this, 1);
  s->selectAutoAverageTables(s);
  adjustChannelOffsetDependantData();
  if (cw != nullptr) cw->forcedRange = 0;
  // The chopper always runs here (the sensor mode has just set it going), so the CW table's
  // temperature terms follow a sane reading whatever it does: the temperature task keeps only the
  // present mode's table current, and a CW table left at another temperature (or never generated)
  // would read off until the task's next pass, seconds later.
  if (s->eepromReadOk == 1 && (s->control == nullptr || s->control->temperatureSane())) s->updateTC(s);
  Format4_V2P_table& table = s->tables.pellin[measMode.load() == PEAK_MODE ? 1 : 0];
  if (isEeprom(s) && s->eepromFormat == 4)
    V2P_cal_correct(s, &table);
  else
    meas_debugPrint("YOU ARE BUST BIG MAN, wrong sensor stuff\n");
  measPath->CWUpdateParams();
  if (cw != nullptr) cw->setPellinV2PTable(table.segmented);
  measPath->dsp->write_dspV2PcorrectionOn(1);
  if (cw != nullptr) cw->setV2Pcorrection(true);
  changeSensorRange(s->sensorRange);
  finishCWSetUp(this, initiationMode, false);
}
