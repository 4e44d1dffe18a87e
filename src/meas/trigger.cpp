#include "src/meas/trigger.h"

#include <new>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/msgq.h"
#include "platform/tasks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/hardware/motherboard/MotherboardTriggerControl.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/debug.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/set_apply.h"
#include "src/scpi/status_init.h"

namespace {

constexpr const char* kFile = "src/meas/trigger";

void fail(const char* expression, int line) { handle_assert_error(expression, kFile, line); }

bool isReal(int32_t source) { return source == 0 || source == 1 || source == 2 || source == 6; }

int idx(const trigger* t) { return t->channel->channel; }
int32_t sourceOf(const trigger* t) { return readEnum(IST_trig_source, idx(t)); }
bool initCont(const trigger* t) { return readBool(IST_init_continuous, idx(t)); }
void setRunStop(int32_t v) { writeEnum(IST_trig_runStop, 0, v); }
void softKeys(const Is_IdStruct* p) { displayPort_softKeyRefresh(p); }

bool isQuiggle(const Channel* c) {
  return c->sensorRecord != nullptr && c->sensorRecord->kind == SENSOR_KIND_EEPROM &&
         c->sensorRecord->type == SENSOR_QUIGGLE;
}

// ---- step routines ----

void setState(trigger* t, int32_t state) {
  taskLock();
  t->trigger_state = state;
  taskUnlock();
}

void trigger_enterSingleShot(trigger* t) {
  setState(t, TRIGGER_SINGLE_SHOT);
  status_report_channel(204, idx(t));
}
void trigger_enterContinuous(trigger* t) {
  setState(t, TRIGGER_CONTINUOUS);
  t->channel->measInProgressChange(1);
  status_report_channel(205, idx(t));
}
void trigger_enterIdle(trigger* t) {
  setState(t, TRIGGER_IDLE);
  status_report_channel(205, idx(t));
}
void trigger_fireChannel(trigger* t) {
  // The capture the board holds is the last trigger's until this one's is published.
  t->channel->captureStale = 1;
  t->channel->measInProgressChange(1);
  eventSend(t->channel->taskId.load(), TRIGGER_EVENT);
}
void trigger_channelToContinuous(trigger* t) { scpi_sendEventToChannelAndWait(t->channel, CONTINUOUS_MODE_EVENT); }
void trigger_channelToTriggered(trigger* t) { scpi_sendEventToChannelAndWait(t->channel, TRIGGERED_MODE_EVENT); }
void trigger_channelTrigSettingsChanged(trigger* t) {
  t->channel->autoLevelValue = CHANNEL_INVALID_LEVEL;
  scpi_sendEventToChannelAndWait(t->channel, TRIG_SETTINGS_EVENT);
}

void trigger_setAcquisitionMode(trigger* t, int32_t mode) {
  if (readEnum(IST_acquisitionMode, idx(t)) == mode) return;
  t->acquisitionMode = mode;
  t->measuredSinceStart = 0;
  if (mode < 0 || mode > 2) {
    fail("0", __LINE__);
    return;
  }
  writeEnum(IST_acquisitionMode, idx(t), mode);
  subject* s = t->channel->subj;
  if (s != nullptr) s->notify(s, 3, t->channel);
  softKeys(IST_acquisitionMode);
}

// The stopped offset: both words move together under the task lock.
void enterStopped(trigger* t) {
  taskLock();
  if (t->trigger_state.load() < 3) t->trigger_state += 4;
  if (t->trigger_next_state.load() < 3) t->trigger_next_state += 4;
  taskUnlock();
}
void leaveStopped(trigger* t) {
  taskLock();
  if (t->trigger_state.load() > 3) t->trigger_state -= 4;
  if (t->trigger_next_state.load() > 3) t->trigger_next_state -= 4;
  taskUnlock();
}
void resumeSingleShot(trigger* t) {
  leaveStopped(t);
  if (initCont(t) && isReal(sourceOf(t))) trigger_channelToContinuous(t);
  setRunStop(TRIGGER_RUNNING);
  softKeys(IST_trig_slope);
}
void resumeContinuous(trigger* t) {
  leaveStopped(t);
  trigger_channelToContinuous(t);
  setRunStop(TRIGGER_RUNNING);
  softKeys(IST_acquisitionMode);
}

void postTrigOut(uint8_t message) {
  if (trigOutMsgQ == nullptr) return;
  msgQSend(trigOutMsgQ, reinterpret_cast<char*>(&message), 1, WAIT_FOREVER, MSG_PRI_NORMAL);
}

void trigOutSync(uint16_t mask) {
  if (cwStuff != nullptr && cwStuff->trigCtrl != nullptr) cwStuff->trigCtrl->trigOutSync(mask);
}

uint16_t bufferedMask() {
  uint16_t mask = 0;
  if (channelA != nullptr && channelA->bufferedMode.load()) mask |= 1;
  if (channelB != nullptr && channelB->bufferedMode.load()) mask |= 2;
  return mask;
}

void resetExtTrig() {
  if (cwStuff != nullptr) cwStuff->resetExtTrig();
}

// Ends every TRIG_SOUR_IMM.
void trigOutStop(trigger* t) {
  if (t->channel->measMode.load() == AVERAGE_MODE) postTrigOut(static_cast<uint8_t>(idx(t) + TRIG_OUT_STOP_A));
}

// Ends every INIT_CONT_ON.
void bufferedStart(trigger* t) {
  Channel* c = t->channel;
  const int ch = idx(t);
  setRunStop(TRIGGER_RUNNING);
  const bool output = readBool(IST_trig_output, 0);
  const int32_t count = readState<int32_t>(IST_sense_buff_count, ch, nox_I32, 1);
  resetExtTrig();
  // The series count and length change under the task lock a fetch reads them with.
  taskLock();
  c->seriesCount = 0;
  taskUnlock();
  const int32_t mode = c->measMode.load();
  if (trigger_getTriggerSource(ch) != 2) return;
  if (!(mode == AVERAGE_MODE || (mode == PEAK_MODE && count > 1))) return;
  trigger_enterSingleShot(t);
  taskLock();
  c->seriesLength = count;
  c->bufferedMode = 1;
  taskUnlock();
  if (c->sweepStep != 0) {
    c->frequency = readState<double>(IST_sweep_freq_start, ch, nox_F64, 0);
    c->channel_changeFrequency(c->frequency);
  }
  postTrigOut(static_cast<uint8_t>(ch + TRIG_OUT_SYNC_A));
  if ((output && mode == PEAK_MODE) || (isQuiggle(c) && mode == AVERAGE_MODE)) trigOutSync(bufferedMask());
  if (count > 1) scpi_operationPending(ch, 1);
  Channel* other = channels[1 - ch];
  if (other == nullptr || !other->bufferedMode.load()) {
    for (Channel* k : {c, other}) {
      if (k == nullptr || !isQuiggle(k)) continue;
      k->savedCalAuto = readBool(IST_cal_auto, k->channel) ? 1 : 0;
      writeBool(IST_cal_auto, k->channel, false);
    }
  }
  if (mode == PEAK_MODE) {
    trigger_channelToContinuous(t);
    c->savedAverageState = readBool(IST_sense_average_state, ch) ? 1 : 0;
    c->savedFilterMode = readEnum(IST_filterMode, ch);
    writeBool(IST_sense_average_state, ch, false);
    writeEnum(IST_filterMode, ch, 2);
    if (displayPort_inputSettingsCurrent()) displayPort_refreshInputSettingsWindow();
  }
}

// Ends every INIT_CONT_OFF.
void bufferedStop(trigger* t) {
  Channel* c = t->channel;
  const int ch = idx(t);
  setRunStop(TRIGGER_STOPPED);
  const bool output = readBool(IST_trig_output, 0);
  const int32_t mode = c->measMode.load();
  if (trigger_getTriggerSource(ch) != 2) return;
  if (!(mode == AVERAGE_MODE || (mode == PEAK_MODE && c->bufferedMode.load()))) return;
  trigger_enterIdle(t);
  c->bufferedMode = 0;
  c->cwMeasWord = 0;
  postTrigOut(static_cast<uint8_t>(ch + TRIG_OUT_STOP_A));
  uint16_t mask = 0;
  if ((output && mode == PEAK_MODE) || (isQuiggle(c) && mode == AVERAGE_MODE)) mask = bufferedMask();
  trigOutSync(mask);
  scpi_operationPending(ch, 0);
}

// ---- the transitions of events 0 to 11 from a running state ----

HapCode armOrFire(trigger* t, int32_t source) {
  if (source == 5) {
    trigger_fireChannel(t);
    return hap_OK;
  }
  trigger_enterSingleShot(t);
  setRunStop(TRIGGER_RUNNING);
  softKeys(IST_trig_slope);
  if (isReal(source)) trigger_fireChannel(t);
  return hap_OK;
}

HapCode running(trigger* t, trigger_event_t e, int32_t state) {
  Channel* c = t->channel;
  const int ch = idx(t);
  const int32_t source = sourceOf(t);
  switch (e) {
    case INIT_IMM:
      if (state != TRIGGER_IDLE || initCont(t)) return HAP_INIT_IGNORED;
      scpi_operationPending(ch, 1);
      c->dataValidChange(0);
      t->trigger_next_state = TRIGGER_IDLE;
      return armOrFire(t, source);
    case INIT_CONT_ON:
      if (state != TRIGGER_CONTINUOUS) {
        if (state == TRIGGER_SINGLE_SHOT) scpi_operationPending(ch, 1);
        c->dataValidChange(0);
        if (source == 5) {
          trigger_setAcquisitionMode(t, 2);
          scpi_operationPending(ch, 0);
          t->trigger_next_state = TRIGGER_CONTINUOUS;
          trigger_enterContinuous(t);
          trigger_channelToContinuous(t);
        } else {
          trigger_setAcquisitionMode(t, 1);
          scpi_operationPending(ch, 1);
          if (state == TRIGGER_IDLE) trigger_enterSingleShot(t);
          if (isReal(source)) {
            t->trigger_next_state = TRIGGER_SINGLE_SHOT;
            trigger_channelToContinuous(t);
          }
        }
      }
      bufferedStart(t);
      return hap_OK;
    case INIT_CONT_OFF:
      if (state == TRIGGER_SINGLE_SHOT) {
        if (c->measMode.load() != 2) c->dataValidChange(0);
        t->trigger_next_state = TRIGGER_IDLE;
        trigger_enterIdle(t);
        trigger_setAcquisitionMode(t, 0);
        if (isReal(source)) trigger_channelToTriggered(t);
      } else if (state == TRIGGER_CONTINUOUS) {
        c->dataValidChange(0);
        c->measInProgressChange(0);
        t->trigger_next_state = TRIGGER_IDLE;
        trigger_enterIdle(t);
        trigger_setAcquisitionMode(t, 0);
        trigger_channelToTriggered(t);
      }
      bufferedStop(t);
      return hap_OK;
    case TRIG_IMM:
    case GET:
    case TRG: {
      if (state != TRIGGER_SINGLE_SHOT) return HAP_TRIG_IGNORED;
      const bool accepted = e == GET ? source == 3 : (source == 3 || source == 4);
      if (!accepted) {
        if (e == TRG) fail("0", __LINE__);
        return HAP_TRIG_IGNORED;
      }
      c->dataValidChange(0);
      t->trigger_next_state = initCont(t) ? TRIGGER_SINGLE_SHOT : TRIGGER_IDLE;
      if (e == TRIG_IMM) c->trigImmediate = 1;
      trigger_fireChannel(t);
      return hap_OK;
    }
    case TRIG_SOUR_IMM:
      if (state == TRIGGER_IDLE) {
        softKeys(IST_trig_source);
        c->dataValidChange(0);
        trigger_channelTrigSettingsChanged(t);
      } else if (state == TRIGGER_SINGLE_SHOT) {
        c->dataValidChange(0);
        if (initCont(t)) {
          trigger_setAcquisitionMode(t, 2);
          t->trigger_next_state = TRIGGER_CONTINUOUS;
          trigger_enterContinuous(t);
          trigger_channelToContinuous(t);
          trigger_channelTrigSettingsChanged(t);
        } else {
          trigger_setAcquisitionMode(t, 0);
          t->trigger_next_state = TRIGGER_IDLE;
          trigger_channelTrigSettingsChanged(t);
          trigger_fireChannel(t);
        }
      } else {
        c->dataValidChange(0);
      }
      trigOutStop(t);
      return hap_OK;
    case TRIG_SOUR_BUS:
    case TRIG_SOUR_HOLD:
      if (state == TRIGGER_CONTINUOUS) {
        trigger_setAcquisitionMode(t, 1);
        c->dataValidChange(0);
        t->trigger_next_state = TRIGGER_SINGLE_SHOT;
        trigger_enterSingleShot(t);
        trigger_channelToTriggered(t);
        return hap_OK;
      }
      softKeys(IST_trig_source);
      c->dataValidChange(0);
      if (state == TRIGGER_SINGLE_SHOT && initCont(t)) trigger_channelToTriggered(t);
      trigger_channelTrigSettingsChanged(t);
      return hap_OK;
    case TRIG_SOUR_EXT:
    case TRIG_SOUR_INT1:
    case TRIG_SOUR_INT2:
      if (state == TRIGGER_CONTINUOUS) {
        trigger_setAcquisitionMode(t, 1);
        c->dataValidChange(0);
        t->trigger_next_state = TRIGGER_SINGLE_SHOT;
        trigger_enterSingleShot(t);
        trigger_channelTrigSettingsChanged(t);
        return hap_OK;
      }
      softKeys(IST_trig_source);
      c->dataValidChange(0);
      if (state == TRIGGER_SINGLE_SHOT && initCont(t)) {
        t->trigger_next_state = TRIGGER_SINGLE_SHOT;
        trigger_channelToContinuous(t);
      }
      trigger_channelTrigSettingsChanged(t);
      return hap_OK;
    default:
      fail("0", __LINE__);
      return hap_OK;
  }
}

void invalidateWindows(trigger* t) {
  if (Calculate* k = calc_instance()) k->triggerWindows(k, idx(t));
}

void start(trigger* t, int32_t state) {
  static const char* const kIgnored[] = {"trig_event(START) ignored !!! state = TRIGGER_SINGLE_SHOT\n",
                                         "trig_event(START) ignored !!! state = TRIGGER_CONTINUOUS\n"};
  switch (state) {
    case TRIGGER_IDLE_STOPPED:
      leaveStopped(t);
      [[fallthrough]];
    case TRIGGER_IDLE: {
      invalidateWindows(t);
      t->measuredSinceStart = 0;
      scpi_operationPending(idx(t), 1);
      t->channel->dataValidChange(0);
      t->trigger_next_state = TRIGGER_IDLE;
      armOrFire(t, sourceOf(t));
      break;
    }
    case TRIGGER_SINGLE_SHOT_STOPPED:
      leaveStopped(t);
      invalidateWindows(t);
      t->measuredSinceStart = 0;
      if (initCont(t) && isReal(sourceOf(t))) trigger_channelToContinuous(t);
      setRunStop(TRIGGER_RUNNING);
      softKeys(IST_trig_slope);
      break;
    case TRIGGER_CONTINUOUS_STOPPED:
      leaveStopped(t);
      invalidateWindows(t);
      t->measuredSinceStart = 0;
      trigger_channelToContinuous(t);
      setRunStop(TRIGGER_RUNNING);
      softKeys(IST_acquisitionMode);
      break;
    default:
      meas_debugPrint("%s", kIgnored[state == TRIGGER_SINGLE_SHOT ? 0 : 1]);
      break;
  }
}

void stop(trigger* t, int32_t state) {
  static const char* const kIgnored[] = {"trig_event(STOP) ignored !!! state = TRIGGER_IDLE_STOPPED\n",
                                         "trig_event(STOP) ignored !!! state = TRIGGER_SINGLE_SHOT_STOPPED\n",
                                         "trig_event(STOP) ignored !!! state = TRIGGER_CONTINUOUS_STOPPED\n"};
  Channel* c = t->channel;
  switch (state) {
    case TRIGGER_IDLE:
      enterStopped(t);
      break;
    case TRIGGER_SINGLE_SHOT:
    case TRIGGER_CONTINUOUS:
      enterStopped(t);
      if (c->measInProgress.load()) c->abortRequested = 1;
      if (state == TRIGGER_CONTINUOUS || (initCont(t) && isReal(sourceOf(t)))) trigger_channelToTriggered(t);
      if (state == TRIGGER_SINGLE_SHOT && t->measuredSinceStart.load() == 0)
        scpi_sendEventToChannelAndWait(c, FORCE_TRIG_MEAS_EVENT);
      setRunStop(TRIGGER_STOPPED);
      softKeys(IST_acquisitionMode);
      break;
    default:
      meas_debugPrint("%s", kIgnored[state - TRIGGER_IDLE_STOPPED]);
      break;
  }
}

HapCode trigger_event(trigger* t, trigger_event_t e) {
  int32_t state = t->trigger_state.load();
  if (!(state == TRIGGER_IDLE || state == TRIGGER_SINGLE_SHOT || state == TRIGGER_CONTINUOUS ||
        state == TRIGGER_IDLE_STOPPED || state == TRIGGER_SINGLE_SHOT_STOPPED ||
        state == TRIGGER_CONTINUOUS_STOPPED)) {
    fail("(trigger->trigger_state == TRIGGER_IDLE) || (trigger->trigger_state == TRIGGER_SINGLE_SHOT) || "
         "(trigger->trigger_state == TRIGGER_CONTINUOUS) || (trigger->trigger_state == TRIGGER_IDLE_STOPPED) || "
         "(trigger->trigger_state == TRIGGER_SINGLE_SHOT_STOPPED) || "
         "(trigger->trigger_state == TRIGGER_CONTINUOUS_STOPPED)",
         __LINE__);
    return hap_OK;
  }
  if (e < INIT_IMM || e > STOP) {
    fail("0", __LINE__);
    return hap_OK;
  }
  if (e == START) {
    start(t, state);
    return hap_OK;
  }
  if (e == STOP) {
    stop(t, state);
    return hap_OK;
  }
  if (state == TRIGGER_IDLE_STOPPED) leaveStopped(t);
  if (state == TRIGGER_SINGLE_SHOT_STOPPED) resumeSingleShot(t);
  if (state == TRIGGER_CONTINUOUS_STOPPED) resumeContinuous(t);
  return running(t, e, state & 3);
}

void trigger_saveTrigSettingIST(trigger* t) {
  const int ch = idx(t);
  t->savedLevelAuto = readEnum(IST_trig_level_auto, ch);
  t->savedLevel = readState<double>(IST_trig_level, ch, nox_F64, 0);
  t->savedDelay = readState<double>(IST_trig_delay, ch, nox_F64, 0);
  t->savedSlope = readEnum(IST_trig_slope, ch);
  t->savedHoldoff = readState<double>(IST_trig_holdoff, ch, nox_F64, 0);
  t->savedHysteresis = readState<double>(IST_trig_hysteresis, ch, nox_F64, 0);
  t->savedOutput = readBool(IST_trig_output, 0);
}

void trigger_restoreTrigSettingIST(trigger* t, const Is_IdStruct* p) {
  const int ch = idx(t);
  if (p == IST_trig_level_auto) {
    writeEnum(p, ch, t->savedLevelAuto);
  } else if (p == IST_trig_level) {
    writeState<double>(p, ch, nox_F64, t->savedLevel);
  } else if (p == IST_trig_delay) {
    writeState<double>(p, ch, nox_F64, t->savedDelay);
  } else if (p == IST_trig_slope) {
    writeEnum(p, ch, t->savedSlope);
  } else if (p == IST_trig_holdoff) {
    writeState<double>(p, ch, nox_F64, t->savedHoldoff);
  } else if (p == IST_trig_hysteresis) {
    writeState<double>(p, ch, nox_F64, t->savedHysteresis);
  } else if (p == IST_trig_output) {
    writeBool(p, 0, t->savedOutput);
  } else {
    meas_debugPrint("trigger_restoreTrigSettingIST() unknown istate\n");
    fail("0", __LINE__);
  }
}

void trigger_resetInstanceVars(trigger* t) {
  const int ch = idx(t);
  trigger_saveTrigSettingIST(t);
  const bool continuous = initCont(t);
  const int32_t source = sourceOf(t);
  int32_t runStop = TRIGGER_STOPPED;
  scpi_operationPending(ch, 0);
  if (continuous) {
    if (source == 5) {
      t->trigger_state = TRIGGER_CONTINUOUS;
      trigger_setAcquisitionMode(t, 2);
    } else {
      t->trigger_state = TRIGGER_SINGLE_SHOT;
      trigger_setAcquisitionMode(t, 1);
    }
    runStop = TRIGGER_RUNNING;
  } else {
    t->trigger_state = TRIGGER_IDLE;
    trigger_setAcquisitionMode(t, 0);
  }
  setRunStop(runStop);
  t->acquisitionMode = readEnum(IST_acquisitionMode, ch);
  t->measuredSinceStart = 0;
  t->trigger_next_state = t->trigger_state.load();
}

void trigger_updateState(trigger* t) {
  taskLock();
  const int32_t next = t->trigger_next_state.load();
  const bool moved = t->trigger_state.load() != next;
  if (moved) t->trigger_state = next;
  taskUnlock();
  if (!moved) return;
  if (next == TRIGGER_IDLE) {
    scpi_operationPending(idx(t), 0);
    setRunStop(TRIGGER_STOPPED);
    status_report_channel(205, idx(t));
  }
  if (t->acquisitionMode.load() == 0) softKeys(IST_acquisitionMode);
}

Channel* channelOf(int channel) { return (channel == 0 || channel == 1) ? channels[channel] : nullptr; }

bool hasSensor(const Channel* c) {
  return c != nullptr && c->sensorRecord != nullptr && c->sensorRecord->kind != SENSOR_KIND_NONE;
}

bool ownInternal(int channel, int32_t source) { return source == channel; }

// The source a channel leaving free run takes.
int32_t freeRunExitSource(int channel, int32_t sensorMode) {
  int32_t choice = sensorMode == 1 ? channel : 2;
  const int32_t theirs = trigger_getTriggerSource(1 - channel);
  if (isReal(theirs) && theirs != choice) choice = theirs;
  return choice;
}

void trigger_restoreAveragingStates(int ch) {
  Channel* c = channelOf(ch);
  if (c == nullptr) return;
  if (c->averagingWasOn.load() && !readBool(IST_sense_average_state, ch)) writeBool(IST_sense_average_state, ch, true);
  if (c->videoAveragingWasOn.load() && !readBool(IST_sense_videoAvgState, ch))
    writeBool(IST_sense_videoAvgState, ch, true);
  determineFilterModeSetting(ch);
  c->averagingWasOn = 0;
  c->videoAveragingWasOn = 0;
}

HapCode trigger_toSingleAcquisition(int ch, int32_t oldMode, int32_t sensorMode) {
  Channel* c = channelOf(ch);
  c->averagingWasOn = readBool(IST_sense_average_state, ch) ? 1 : 0;
  c->videoAveragingWasOn = readBool(IST_sense_videoAvgState, ch) ? 1 : 0;
  writeBool(IST_sense_average_state, ch, false);
  writeBool(IST_sense_videoAvgState, ch, false);
  writeEnum(IST_filterMode, ch, 2);
  if (oldMode == 1) {
    writeBool(IST_init_continuous, ch, false);
    return InitContinuous(ch, 0);
  }
  if (oldMode == 2) {
    const int32_t source = freeRunExitSource(ch, sensorMode);
    writeBool(IST_init_continuous, ch, false);
    HapCode r = InitContinuous(ch, 0);
    if (r == hap_OK) {
      writeEnum(IST_trig_source, ch, source);
      r = TrigSource(ch, source);
    }
    return r;
  }
  fail("0", __LINE__);
  return hap_OK;
}

HapCode trigger_toContTrigAcquisition(int ch, int32_t oldMode, int32_t sensorMode) {
  if (oldMode == 0) {
    writeBool(IST_init_continuous, ch, true);
    return InitContinuous(ch, 1);
  }
  if (oldMode == 2) {
    const int32_t source = freeRunExitSource(ch, sensorMode);
    writeEnum(IST_trig_source, ch, source);
    return TrigSource(ch, source);
  }
  fail("0", __LINE__);
  return hap_OK;
}

HapCode trigger_toFreeRunAcquisition(int ch, int32_t oldMode) {
  if (oldMode == 0) {
    writeEnum(IST_trig_source, ch, 5);
    HapCode r = TrigSource(ch, 5);
    if (r == hap_OK) {
      writeBool(IST_init_continuous, ch, true);
      Channel* c = channelOf(ch);
      if (c->measInProgress.load()) c->abortRequested = 1;
      r = InitContinuous(ch, 1);
    }
    return r;
  }
  if (oldMode == 1) {
    writeEnum(IST_trig_source, ch, 5);
    return TrigSource(ch, 5);
  }
  fail("0", __LINE__);
  return hap_OK;
}

void removeTraceWindowsOf(int ch) {
  for (int p = 0; p < 2; ++p)
    if ((displayPort_frameChannel(p) == 0 ? 0 : 1) == ch) displayPort_removeTraceWindow(p);
}

void ccdfTableCheck(int ch) {
  Channel* c = channelOf(ch);
  for (int p = 0; p < 2; ++p) {
    if ((displayPort_frameChannel(p) == 0 ? 0 : 1) != ch) continue;
    if (isQuiggle(c) && displayPort_frameFormat(p) == 5) displayPort_setWindowFormat(p, 0);
  }
}

}  // namespace

trigger* trigger_create(Channel* channel) {
  trigger* t = new (std::nothrow) trigger{};
  if (t == nullptr) {
    fail("trigger != NULL", __LINE__);
    return nullptr;
  }
  t->channel = channel;
  t->updateState = trigger_updateState;
  t->event = trigger_event;
  t->resetInstanceVars = trigger_resetInstanceVars;
  t->restoreTrigSettingIST = trigger_restoreTrigSettingIST;
  return t;
}

HapCode InitImm(int channel) {
  Channel* c = channelOf(channel);
  if (!hasSensor(c)) return HAP_HARDWARE_MISSING;
  return c->trig->event(c->trig, INIT_IMM);
}

HapCode TrigImm(int channel) {
  Channel* c = channelOf(channel);
  if (!hasSensor(c)) return HAP_HARDWARE_MISSING;
  return c->trig->event(c->trig, TRIG_IMM);
}

HapCode InitContinuous(int channel, uint8_t on) {
  Channel* c = channelOf(channel);
  // A channel not fitted, or not yet created during start-up, has no trigger to set.
  if (c == nullptr) return HAP_HARDWARE_MISSING;
  HapCode r;
  if (on == 0) {
    r = c->trig->event(c->trig, INIT_CONT_OFF);
  } else if (on == 1) {
    trigger_restoreAveragingStates(channel);
    r = c->trig->event(c->trig, INIT_CONT_ON);
  } else {
    fail("NOX_FALSE", __LINE__);
    return hap_OK;
  }
  if (r == hap_OK) {
    writeEnum(IST_CCDF_runStop, 0, on == 1 ? 1 : 0);
    displayPort_ccdfRunStateChanged(channel, on == 1);
  }
  return r;
}

HapCode TrigSource(int channel, int32_t source) {
  Channel* c = channelOf(channel);
  const int32_t sensorMode = readEnum(IST_sense_sensorMode, channel);
  taskLock();
  resetExtTrig();
  c->bufferedMode = 0;
  c->seriesCount = 0;
  c->seriesLength = 1;
  taskUnlock();
  trigger* t = c->trig;
  switch (source) {
    case 0: return t->event(t, TRIG_SOUR_INT1);
    case 1: return t->event(t, TRIG_SOUR_INT2);
    case 2: {
      const HapCode r = t->event(t, TRIG_SOUR_EXT);
      if (sensorMode == 0 && c->initiationMode.load() == INITIATION_CONTINUOUS) t->event(t, INIT_CONT_ON);
      return r;
    }
    case 3: return t->event(t, TRIG_SOUR_BUS);
    case 4: return t->event(t, TRIG_SOUR_HOLD);
    case 5:
      c->sweepStep = 0;
      writeState<int32_t>(IST_sweep_freq_step, channel, nox_I32, 0);
      return t->event(t, TRIG_SOUR_IMM);
    default:
      fail("NOX_FALSE", __LINE__);
      return hap_OK;
  }
}

HapCode IeeeTrg(trigger_event_t event) {
  if (event != GET && event != TRG) {
    fail("(event == GET) || (event == TRG)", __LINE__);
    return HAP_TRIG_IGNORED;
  }
  const uint8_t count = readState<uint8_t>(IST_number_of_channels, 0, nox_U8, 0);
  if (count < 1) {
    fail("number_of_channels >= 1", __LINE__);
    return HAP_TRIG_IGNORED;
  }
  bool taken = false;
  for (int ch = 0; ch < count && ch < 2; ++ch) {
    Channel* c = channelOf(ch);
    if (c == nullptr) continue;
    if (c->trig->trigger_state.load() == TRIGGER_SINGLE_SHOT && trigger_getTriggerSource(ch) == 3 && hasSensor(c)) {
      c->trig->event(c->trig, event);
      taken = true;
    }
  }
  return taken ? hap_OK : HAP_TRIG_IGNORED;
}

int32_t trigger_getTriggerSource(int channel) { return readState<int32_t>(IST_trig_source, channel, nox_ENUM, 5); }
int32_t trigger_getAcquisitionMode(int channel) {
  return readState<int32_t>(IST_acquisitionMode, channel, nox_ENUM, 2);
}

HapCode trigger_acquisitionModeChange(int ch, int32_t mode) {
  const int32_t sensorMode = readEnum(IST_sense_sensorMode, ch);
  const int32_t oldMode = trigger_getAcquisitionMode(ch);
  if (oldMode == mode) return hap_OK;
  const int other = (ch + 1) % 2;
  HapCode r = hap_OK;
  switch (mode) {
    case 1:
      r = trigger_toContTrigAcquisition(ch, oldMode, sensorMode);
      ccdfTableCheck(ch);
      if (r == hap_OK && sensorMode == 1 && scpi_isRealTrigSource(ch) && scpi_isRealTrigSource(other)) {
        const int32_t theirs = trigger_getAcquisitionMode(other);
        if (theirs != 1) r = trigger_toContTrigAcquisition(other, theirs, readEnum(IST_sense_sensorMode, other));
      }
      break;
    case 0:
      r = trigger_toSingleAcquisition(ch, oldMode, sensorMode);
      ccdfTableCheck(ch);
      if (r == hap_OK && sensorMode == 1 && scpi_isRealTrigSource(ch) && scpi_isRealTrigSource(other) &&
          channelOf(other) != nullptr && !channelOf(other)->bufferedMode.load()) {
        const int32_t theirs = trigger_getAcquisitionMode(other);
        if (theirs != 0) r = trigger_toSingleAcquisition(other, theirs, readEnum(IST_sense_sensorMode, other));
      }
      break;
    case 2:
      r = trigger_toFreeRunAcquisition(ch, oldMode);
      scpi_traceState(ch, 0);
      removeTraceWindowsOf(ch);
      if (r == hap_OK && sensorMode == 1 && ownInternal(ch, trigger_getTriggerSource(other))) {
        r = trigger_toFreeRunAcquisition(other, trigger_getAcquisitionMode(other));
        if (displayPort_tagsWindowChannel() == other) {
          displayPort_tagsWindowClose(1);
          displayPort_returnToInitialMenu();
        } else if (displayPort_gtcsWindowChannel() == other) {
          displayPort_gtcsWindowClose(1);
          displayPort_returnToInitialMenu();
        }
        scpi_traceState(other, 0);
        removeTraceWindowsOf(other);
      }
      break;
    default:
      fail("0", __LINE__);
      break;
  }
  return r;
}

void trigger_runStopKeyPressed(int channel, int key) {
  Channel* c = channelOf(channel);
  if (key == 1) {
    c->trig->event(c->trig, START);
  } else if (key == 0) {
    c->trig->event(c->trig, STOP);
  } else {
    fail("0", __LINE__);
  }
}
