// Sensor connection and disconnection of a channel: the sensor-change event, the connected side,
// the connection sequence for a new sensor and the tear-down when it goes. Runs in the channel
// task with semChannelCalLock and sensorChangeSem held.
#include <cstring>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "platform/events.h"
#include "platform/msgq.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/drivers/keyboard.h"
#include "src/drivers/pit.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/hardware/motherboard/MotherboardTriggerControl.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/rangeCalCoord.h"
#include "src/meas/sensor_connect.h"
#include "src/meas/trigger.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/set_apply.h"
#include "src/scpi/status_init.h"

namespace {

const sensor_detect_t kNoSensor{SENSOR_KIND_NONE, SENSOR_NONE, 0, 0};

bool shows(const sensor_detect_t& d) { return d.kind != SENSOR_KIND_NONE; }

// Can be null when the other channel does not exist, so callers must check the result.
Channel* otherOf(const Channel* c) { return channels[c->channel == CHANNEL_A ? 1 : 0]; }


// Sets the battery polling flag again on every way out of the connection sequence.
struct BatteryPollingPause {
  // Polling is set to 1 at the end whatever it was before, so pauses must not be nested. Copying
  // is ruled out because a copy's destructor would end the pause early.
  BatteryPollingPause() { batteryPollingFlag = 0; }
  ~BatteryPollingPause() { batteryPollingFlag = 1; }
  BatteryPollingPause(const BatteryPollingPause&) = delete;
  BatteryPollingPause& operator=(const BatteryPollingPause&) = delete;
};

// The record names the channel: an observer of both channels tells them apart by it.
void notifyTopic(Channel* c, uint32_t topic) {
  // The record lives on the stack for the time of the call, so an observer must not keep its
  // address.
  channel_topic record{static_cast<uint16_t>(topic), c};
  if (c->subj != nullptr && c->subj->notify != nullptr) c->subj->notify(c->subj, topic, &record);
}

// Condition 3 stays on the display until channel_sensorConnected or channel_sensorChange sees that
// both connectors are no longer occupied.
void bothConnectedAlarm(Channel* c) {
  meas_debugPrint("FATAL: Sensors connected to both front and rear\n");
  c->measPath->CWSetChopRate(4);
  displayPort_setCondition(3, c->channel);
}

}  // namespace

// Acts only when called for channel A. If both channels use trigger source 2, channel B's task is
// told that its trigger settings need attention.
void Channel::channel_checkForExtTrigChanges() {
  if (channel != CHANNEL_A || channelB == nullptr) return;
  if (trigger_getTriggerSource(0) == 2 && trigger_getTriggerSource(1) == 2)
    eventSend(channelB->taskId.load(), TRIG_SETTINGS_EVENT);
}

sensor_detect_t Channel::channel_sensorConnected(sensor_pos_t* position) {
  // Works from the detections that channel_sensorChange stored last, not from a new reading of the
  // connectors.
  const sensor_detect_t front = measPath->frontDetect;
  const sensor_detect_t rear = measPath->rearDetect;
  sensor_detect_t result = kNoSensor;
  if (shows(front) && shows(rear)) {
    bothConnectedAlarm(this);
    *position = POS_BOTH;
    return result;
  }
  if (shows(front)) {
    *position = POS_FRONT;
    // Only kind and type are taken over; the remaining fields keep the zeros of kNoSensor. With
    // both connectors occupied the result is kNoSensor as well, and only the position tells the
    // cases apart.
    result.kind = front.kind;
    result.type = front.type;
  } else if (shows(rear)) {
    *position = POS_REAR;
    result.kind = rear.kind;
    result.type = rear.type;
  } else {
    *position = POS_NONE;
  }
  displayPort_clearCondition(3, channel);
  return result;
}

void Channel::channel_sensorChange() {
  // 1
  const sensor_detect_t front = measPath->SensorDetect(CONNECTOR_FRONT);
  const sensor_detect_t rear = measPath->SensorDetect(CONNECTOR_REAR);
  // 2, 3
  if (shows(measPath->frontDetect) && shows(measPath->rearDetect))
    displayPort_clearCondition(3, channel);
  // Both readings are stored before the interrupt is enabled again. A change after that shows up
  // as pending, and the readings are then dropped and left to the next pass.
  measPath->frontDetect = front;
  measPath->rearDetect = rear;
  measPath->EnableSensorChangeInterrupt();
  // 4
  if (measPath->PendingSensorChange()) {
    meas_debugPrint("channel_sensorChange - pendingSensorChange\n");
    return;
  }
  // 5
  semGive(calibrationSem);
  // Given before the connection sequence starts. A waiting task learns that the connectors have
  // been read, not that the sensor is ready for use.
  semGive(sensorChangeDoneSem);
  // 6
  if (shows(front) && shows(rear)) {
    // The sensor in use is torn down first, since with two connected neither may be measured.
    if (hasSensor()) channel_sensorHasBeenDisconnected();
    bothConnectedAlarm(this);
    // The keys stay locked until one connector is freed.
    fp_Keyboard* k = displayPort_keyboard();
    if (k != nullptr) {
      if (k->clearKeyFifo != nullptr) k->clearKeyFifo(k);
      if (k->lock != nullptr) k->lock(k);
      if (k->setBusy != nullptr) k->setBusy(k);
    }
    return;
  }
  if (shows(front) || shows(rear)) {
    // 7
    channel_checkForExtTrigChanges();
    channel_sensorHasBeenConnected();
    if (measPath->PendingSensorChange()) {
      // The connection sequence returns early when a change is pending, which can leave the sensor
      // half set up. The tear-down clears that before the next pass starts over.
      channel_sensorHasBeenDisconnected();
      return;
    }
    // Replaces the mode left by the previous sensor before scpi_sensorMode requests the one for
    // this sensor.
    writeEnum(IST_sense_sensorMode, channel, 999);
    const sensor* s = sensorRecord;
    const bool eeprom = s->kind == SENSOR_KIND_EEPROM;
    HapCode result;
    if (eeprom && s->type == SENSOR_PELLIN) {
      const int32_t last = readEnum(IST_sense_lastPellinMode, channel);
      doInitialPellinMeterGainRatioCal();
      result = scpi_sensorMode(last, channel);
    } else if (eeprom && s->type == SENSOR_QUIGGLE) {
      if (!sensorFromDiagDefaults[channel].load()) {
        // The mutex covers only the zero calibration and is released before the lock and mode
        // calls. With diagnostic default data the calibration is skipped.
        semTake(sensorDataMutex, WAIT_FOREVER);
        doInitialQuiggleZeroCal();
        semGive(sensorDataMutex);
        lock(0);
      }
      // The calibration came after the last check, so the sensor may have been pulled meanwhile.
      // This is tested before a mode is requested for it.
      if (measPath->PendingSensorChange()) {
        channel_sensorHasBeenDisconnected();
        return;
      }
      result = scpi_sensorMode(PEAK_MODE, channel);
      displayPort_ccdfChannelTraceOn(channel);
    } else {
      result = scpi_sensorMode(AVERAGE_MODE, channel);
    }
    corvid1_printf(1, "Channel %c: sensor mode %d requested (%d)\n", channel == CHANNEL_A ? 'A' : 'B',
                   readEnum(IST_sense_sensorMode, channel), result);
    return;
  }
  // 8
  if (hasSensor()) {
    channel_checkForExtTrigChanges();
    channel_sensorHasBeenDisconnected();
  }
}

void Channel::channel_sensorHasBeenConnected() {
  // 1, 2
  if (hasSensor()) channel_sensorHasBeenDisconnected();
  // Must come after the tear-down above, which sets the polling flag to 1 and would end the pause.
  // From here on each early return restores the flag through the destructor.
  BatteryPollingPause battery;
  // 3
  sensor_pos_t position = POS_NONE;
  const sensor_detect_t detected = channel_sensorConnected(&position);
  if (sensorRecord->kind != SENSOR_KIND_NONE) sensorRecord->position = position;
  if (!shows(detected)) return;
  // 4
  status_report_channel(208, channel);
  status_report_channel(position == POS_REAR ? 213 : 212, channel);
  // 5
  sensor* s = sensorInstantiate(this, &detected, position);
  sensorRecord = s;
  // The detected kind and type are put in the record before connect runs. Later steps mostly read
  // the type from the record, not from the detection.
  s->setDetection(s, detected.kind, static_cast<sensor_type_t>(detected.type), detected.variant);
  corvid1_printf(1, "Channel %c: %s sensor detected at the %s connector\n", channel == CHANNEL_A ? 'A' : 'B',
                 detected.kind == SENSOR_KIND_EEPROM ? "EEPROM" : "analog-ID", position == POS_REAR ? "rear" : "front");
  s->connect(s);
  // 6, 7
  Channel* other = otherOf(this);
  measPath->dsp->setSensorType(s->type.load());
  // Each channel's DSP holds both its own sensor type and the other channel's, so both are updated
  // here and again on disconnection.
  if (other != nullptr) other->measPath->dsp->setSensorTypeOtherChan(s->type.load());
  if ((other == nullptr || other->sensorRecord->kind != SENSOR_KIND_ANALOG) && measPath->trigCtrl != nullptr)
    measPath->trigCtrl->trigChSyncSelect(static_cast<UINT16>(channel));
  // 8
  if (measPath->PendingSensorChange()) return;
  // 9
  measInProgressChange(initiationMode.load() == INITIATION_CONTINUOUS ? 1 : 0);
  // Results of the previous sensor are marked as not new and not valid before observers hear of
  // the new one.
  newResult = 0;
  dataValidChange(0);
  autoLevelRefresh = 0;
  peakTriggerMode = 0;
  // 10
  notifyTopic(this, 4);
  // 11
  if (readBool(IST_cal_rcal, 0) && !(s->kind == SENSOR_KIND_EEPROM && s->type == SENSOR_QUIGGLE)) lock(1);
  // 12
  if (measPath->PendingSensorChange()) return;
  // 13
  rangeSetting = 0;
  // The range is held in the member and in the settings, and both are reset so that they agree.
  writeEnum(IST_range_setting, channel, 0);
  channel_offAllGatesPerpetual();
  if (cwStuff != nullptr && cwStuff->rangeCalCoord != nullptr) cwStuff->rangeCalCoord->determineRangeCalConnect(false);
  const bool eeprom = s->kind == SENSOR_KIND_EEPROM;
  const bool pellin = eeprom && s->type == SENSOR_PELLIN;
  const bool quiggle = eeprom && s->type == SENSOR_QUIGGLE;
  // 14
  if ((pellin || quiggle) && s->eepromReadOk) {
    meas_debugPrint("Merging video bandwidth filter coefficients.....\n");
    // The combined tables come first because the merge sends them to the DSP. Both steps use
    // response data from the sensor's EEPROM, hence the condition that it was read successfully.
    channel_generateCombinedVBFRTables();
    channel_generateMergedFilterCoefficients();
  }
  // 15
  if (eeprom) {
    scpi_sense_corr_cset_state(channel, 1, false);
    const sensor_type_t t = s->type.load();
    if (readBool(IST_sense_corr_dcycle_state, channel) && t != SENSOR_DORVIN && t != SENSOR_TOLVIK) {
      // A Pellin sensor whose last mode was 1 and a Quiggle sensor have the duty cycle switched
      // off without a message. The remaining types concerned keep it on and get a warning.
      if ((pellin && readEnum(IST_sense_lastPellinMode, channel) == 1) || quiggle) {
        writeBool(IST_sense_corr_dcycle_state, channel, false);
      } else {
        displayPort_requestPopUp(9, channel == CHANNEL_A
                                        ? "With duty cycle on \nChA accuracy may\nbe impaired using\nWCP sensor"
                                        : "With duty cycle on \nChB accuracy may\nbe impaired using\nWCP sensor");
        const char* text = channel == CHANNEL_A ? "ChA Dty Cyc may impair accuracy with WCP sensor"
                                                : "ChB Dty Cyc may impair accuracy with WCP sensor";
        if (hrScpiHandle != nullptr) hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, hap_systemError, "%s", text);
        // The channel task waits here while the pop-up is shown, 25 x 15 = 375 ticks if there is
        // no timer. Whoever needs the locks it holds waits too.
        taskDelay(25 * (pit != nullptr ? pit_ticksPer_uS(pit, 150000) : 15));
        displayPort_restorePopUpArea();
      }
    }
    if (!quiggle) {
      for (int i = 0; i < 10; ++i) {
        // The wait is cut into ten parts so that pulling the sensor ends it within one part. The
        // caller sees the same pending change and tears the sensor down.
        taskDelay(pit != nullptr ? pit_ticksPer_uS(pit, 200000) : 20);
        if (measPath->PendingSensorChange()) return;
      }
    }
    // Other families keep their minimum time per division.
    if (pellin) writeState<double>(IST_sens_traceXScaleDivMin, channel, nox_F64, 1e-8);
    if (quiggle) {
      writeState<double>(IST_sens_traceXScaleDivMin, channel, nox_F64, 2e-9);
      // These settings are kept at index 0 for both channels, not per channel, so the statistics
      // of both channels are reset along with them.
      presetState(IST_sample_counts, 0);
      presetState(IST_sampleRefresh_select, 0);
      for (Channel* c : channels)
        if (c != nullptr) c->ccdfCtrl->reset();
    }
    // The new sensor starts with the default trace and gates of the channel.
    presetState(IST_sense_traceXScaleDiv, channel);
    presetState(IST_sense_traceStart, channel);
    presetState(IST_sense_traceLength, channel);
    for (int gate = 0; gate < 4; ++gate) {
      // Gate settings lie in blocks of four per channel: channel index 1, gate 2 is entry 6.
      // channel_determineAreaOfInterest reads them with the same index.
      presetState(IST_sense_timeGatingStart, channel * 4 + gate);
      presetState(IST_sense_timeGatingLength, channel * 4 + gate);
    }
    tempUpdateEnabled = 1;
    // Remembers which task was told of the sensor with event 2, so that the disconnection can send
    // event 4 to the same one. A value of 0 means no task.
    tempTaskToSignal = tempTaskId;
    if (tempTaskId != 0) eventSend(tempTaskId, 2);
  } else {
    taskDelay(20);
  }
  // 16
  if (s->kind == SENSOR_KIND_ANALOG && detected.type == SENSOR_T330X_A && readEnum(IST_sense_v2p_override, channel) == 1) {
    displayPort_requestPopUp(6, " Linearity Override\n May be Required ");
    taskDelay(500);
    displayPort_restorePopUpArea();
    // The override belonged to the earlier sensor's use of the channel, so it is cleared once the
    // user has seen the message.
    writeEnum(IST_sense_v2p_override, channel, 0);
  }
}

// Measuring is stopped and dependent tasks are informed before the sensor is removed; results and
// calibration flags are cleared after that. The connection sequence calls it as well, when a
// sensor is still registered.
void Channel::channel_sensorHasBeenDisconnected() {
  corvid1_printf(1, "Channel %c: sensor disconnected\n", channel == CHANNEL_A ? 'A' : 'B');
  // 1
  stopMeasInterrupt();
  scpi_speed(channel, 0);
  speedState = 0;
  ccdfCtrl->reset();
  // 2
  trigger_acquisitionModeChange(channel, 2);
  // 3
  const int temp = tempTaskToSignal.exchange(0);
  // The exchange takes the task id and clears it in one step, so a second disconnection does not
  // signal again.
  if (temp != 0) eventSend(temp, 4);
  // 4
  if (trigOutMsgQ != nullptr) {
    // The message is a single byte, 4 or 5 for channel index 0 or 1. The send waits as long as the
    // queue is full, so its reader must keep running.
    char message = static_cast<char>(channel + 4);
    msgQSend(trigOutMsgQ, &message, 1, WAIT_FOREVER, MSG_PRI_NORMAL);
  }
  // 5
  Channel* other = otherOf(this);
  // A peak measurement on the other channel may depend on this one's trigger. If it triggers from
  // this channel its acquisition mode is changed to 2; in either case its task is told to look at
  // its trigger settings.
  if (other != nullptr && other->hasSensor() && other->measMode.load() == PEAK_MODE &&
      other->peakTriggerSetupMode != 2) {
    if (trigger_getTriggerSource(other->channel) == static_cast<int32_t>(channel))
      trigger_acquisitionModeChange(other->channel, 2);
    eventSend(other->taskId.load(), TRIG_SETTINGS_EVENT);
  }
  // 6
  if (semTriggerSetupLock != nullptr) semTake(semTriggerSetupLock, WAIT_FOREVER);
  // Stopped under the trigger set-up lock, so that a set-up by another holder of the lock cannot
  // start the board again before the trigger modes are cleared.
  channel_makeSureDSPandFPGAareStopped();
  peakTriggerMode = 0;
  measPath->SetTrigMode(0);
  if (semTriggerSetupLock != nullptr) semGive(semTriggerSetupLock);
  // 7
  status_report_channel(209, channel);
  // 8
  sensor* s = sensorRecord;
  if (s->kind != SENSOR_KIND_NONE) sensorRemoved(s);
  // The type is read after sensorRemoved, so the record must still be valid then and the DSPs get
  // what the removal left in it.
  measPath->dsp->setSensorType(s->type.load());
  if (other != nullptr) {
    other->measPath->dsp->setSensorTypeOtherChan(s->type.load());
    if (measPath->trigCtrl != nullptr) measPath->trigCtrl->trigChSyncSelect(static_cast<UINT16>(other->channel));
  }
  measPath->SensorDisconnect();
  // 9
  notifyTopic(this, 5);
  // 10
  measInProgressChange(0);
  newResult = 0;
  dataValidChange(0);
  autoLevelRefresh = 0;
  lock(0);
  // Zero and calibration belonged to the removed sensor. Clearing them keeps the next one from
  // being treated as already zeroed or calibrated.
  zeroed = 0;
  calibrated = 0;
  cachedAutoZero = 0;
  quickCalRequested = 0;
  // 11
  std::strncpy(s->identity.model, "---", sizeof s->identity.model);
  // 12
  sensor_refreshFrontPanel();
  // 13
  batteryPollingFlag = 1;
  // 14
  if (calAutoRestorePending.exchange(0) != 0) writeBool(IST_cal_auto, channel, true);
  // 15
  taskLock();
  // Task switching is off between taking the waiter and signalling it, so no other task can step
  // in between. The waiter is woken although no data came; dataValidChange(0) has already marked
  // the result as not valid.
  const int waiter = dataWaiterTask.exchange(0);
  if (waiter != 0) eventSend(waiter, dataReadyEventBits);
  taskUnlock();
}
