/*
 * Runs a measurement channel as an event-driven task: channel_process waits for event bits through
 * channel_ev_receive, and channel_processEvents handles them one by one in a fixed order. Other
 * tasks and callbacks steer it by sending bits and setting atomic fields. A finished measurement
 * goes from MeasCompleteEvent to the waiting task, which measures, marks the data valid and wakes
 * a task waiting for data. Zeroing, calibration, and mode, speed and sensor changes hold
 * semChannelCalLock, which both channels share. Task-locked sections keep flags and waiter ids
 * consistent for other tasks.
 */
#include "src/meas/channel.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/drivers/pit.h"
#include "src/main/startup.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/meas/calculate.h"
#include "src/meas/debug.h"
#include "src/meas/istate_access.h"
#include "src/meas/display_port.h"
#include "src/meas/mbChannelEntries.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/set_apply.h"

Channel* channelA = nullptr;
Channel* channelB = nullptr;
// Indexed by channel number, so a channel finds its neighbour at 1 minus its own number. An entry
// can be null, and users of the neighbour test for that.
Channel* channels[2] = {nullptr, nullptr};
SEM_ID semChannelCalLock = nullptr;
SEM_ID semTriggerSetupLock = nullptr;
SEM_ID channelProcessReadySemaphore = nullptr;
std::atomic<int> resetInProgress{0};

namespace {


// Drops a pending measurement-complete event without waiting.
void dropMeasComplete(Channel* c) {
  // Both places a completion can wait are emptied: the latch filled while the interrupt was
  // masked, and the event register. The register belongs to the calling task, so this must run in
  // the task that would receive the event; its other pending bits stay.
  c->measCompleteLatched = 0;
  UINT32 got = 0;
  eventReceive(MEAS_COMPLETE_EVENT, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, NO_WAIT, &got);
}

// The handling order of the event loop.
constexpr uint32_t kOrder[] = {0x1,   0x2,   0x2000, 0x100, 0x40,   0x4,    0x200,  0x400, 0x10,
                               0x80,  0x8,   0x20,   0x1000, 0x800, 0x8000, 0x4000, 0x10000};

// The result can be null, so callers test it before each use.
Calculate* calc() { return calc_instance(); }

// taskSpawn passes ten integer arguments; the first carries the channel pointer and the rest are
// ignored.
int tempEntry(_Vx_usr_arg_t c, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
              _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
  return Channel::tempUpdateProcessStart(reinterpret_cast<Channel*>(c));
}

// A lock that has not been created is passed over, so the same code runs before the semaphores
// exist, but then without exclusion.
void takeLock(SEM_ID s) {
  if (s != nullptr) semTake(s, WAIT_FOREVER);
}
void giveLock(SEM_ID s) {
  if (s != nullptr) semGive(s);
}

}  // namespace

// ---- construction ----

Channel::Channel(channel_t c) {
  // The motherboard's interrupts reach the channels through their entries.
  mbChannels::install(&channelInterruptEntries());
  // 1, 2
  subj = subject_create(this);
  subj->attach = channel_subjectAttach;
  subj->detach = channel_subjectDetach;
  subj->notify = channel_subjectNotify;
  channel = c;
  head.number = c;
  for (auto& o : topicObservers) o = nullptr;
  // 3
  measPath = new MeasPath(this);
  ccdfCtrl = new CCDFCtrl(this);
  // 4, 5
  permanent_sensor_inst = new (std::nothrow) sensor{};
  if (permanent_sensor_inst == nullptr)
    handle_assert_error("permanent_sensor_inst != NULL", __FILE__, __LINE__);
  // The record is built from a detection of EEPROM kind and then marked as having no sensor. The
  // channel thus holds a record from the start, and hasSensor tells by its kind, not by a null
  // pointer, that nothing is connected.
  const sensor_detect_t unknown{SENSOR_KIND_EEPROM, SENSOR_NONE, 0, 0};
  sensorRecord = sensorInstantiate(this, &unknown, POS_FRONT);
  sensorRecord->setDetection(sensorRecord, SENSOR_KIND_NONE, SENSOR_NONE, 0);
  sensorRecord->mutex = semMCreate(0);
  // 6
  trig = trigger_create(this);
  // 7
  speedState = 0;
  measMode = AVERAGE_MODE;
  paused = 0;
  autoscaleRunning = 0;
  zeroing = 0;
  calibrating = 0;
  peakCalWord = 0;
  // Created full, so the first take succeeds without a matching give; resetInstanceVars gives it
  // again to release a calibration left unfinished.
  calibrationSem = semBCreate(SEM_Q_PRIORITY, SEM_FULL);
  autoZeroSwitchDisabled = 0;
  // 8
  for (channel_filter_pair& p : filters) {
    p.longFilter = filter_create_MA64(1024, 4);
    p.shortFilter = filter_create_MA64(4, 4);
  }
  results = new double[CHANNEL_RESULTS];
  // 9
  if (measPath->dap != nullptr) measPath->dap->link.RegisterMeasCompleteClbk(MeasCompleteEvent, this, nullptr, nullptr);
  // 10
  measPeriod = 50000;
  filterSwitchCount = 16;
  // The two channels use different bits (1 and 4 for data, 8 and 16 for zero and calibration), so
  // a task waiting on both can tell which one answered.
  dataReadyEventBits = c == CHANNEL_A ? 1 : 4;
  zeroCalDoneEventBits = c == CHANNEL_A ? 8 : 16;
  // 11
  tempReadHoldoff = 0;
  tempTaskToSignal = 0;
  pendingOverRangeRange = 0;
  peakTriggerMode = 0;
  calFailed = 0;
  measInterruptEnabled = 0;
  // 12
  fastMeasBuffer = measBuffer_create(this);
  if (fastMeasBuffer == nullptr) handle_assert_error("fastMeasBuffer != NULL", __FILE__, __LINE__);
  // 13
  rcf = readState<double>(IST_cal_rcf, c, nox_F64, 1.0);
  // 14
  tempTaskId = channel_startUpdateProcess();
  // 15
  if (pit != nullptr) {
    // The timer interrupt is masked while its callout is replaced, and is enabled again only if it
    // was running before.
    const bool running = pit->running.load() != 0;
    if (running) pit_disable_interrupt(pit);
    if (c == CHANNEL_A)
      pit->callout1 = channel_signalChATempUpdate;
    else
      pit->callout2 = channel_signalChBTempUpdate;
    if (running) pit_enable_interrupt(pit);
  }
  // 16
  handshakeWaiter = 0;
  handshakeEvent = 0;
  // The semaphores created empty make their first taker wait for a signal. sensorChangeSem is
  // created full because it works as a lock around a sensor change.
  zeroCalDoneSem = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  handshakeSem = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  triggerCountSem = semCCreate(SEM_Q_FIFO, 0);
  sensorDataMutex = semMCreate(0);
  pauseSem = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  sensorChangeDoneSem = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  sensorChangeSem = semBCreate(SEM_Q_FIFO, SEM_FULL);
  // 17, 18
  lock(0);
  zeroed = 0;
  calibrated = 0;
  peakWord1 = 0;
  peakRangeSwitching = 0;
  calAutoRestorePending = 0;
  // 19, 20
  resetInstanceVars(false);
  trig->resetInstanceVars(trig);
  // 21
  const int32_t source = trigger_getTriggerSource(c);
  const uint8_t continuous = readState<uint8_t>(IST_init_continuous, c, nox_BOOLEAN, 1);
  // Continuous measuring starts only with one of the listed trigger sources; with another source
  // the channel waits in triggered mode even if the continuous setting is on.
  if (continuous && (source == 6 || source == 0 || source == 1 || source == 2 || source == 5)) {
    initiationMode = INITIATION_CONTINUOUS;
    measInProgressChange(hasSensor() ? 1 : 0);
  } else {
    initiationMode = INITIATION_TRIGGERED;
    measInProgressChange(0);
  }
}

void Channel::resetInstanceVars(bool stopBoard) {
  for (auto& o : topicObservers) o = nullptr;
  for (int i = 0; i < CHANNEL_RESULTS; ++i) results[i] = CHANNEL_NOT_MEASURED;
  for (auto& gate : gateResults)
    for (double& r : gate) r = CHANNEL_NOT_MEASURED;
  autoscaleRequested = 0;
  userGateSet = 0;
  tempReadHoldoff = 50;
  rangeSetting = readState<int32_t>(IST_range_setting, channel, nox_ENUM, 0);
  if (stopBoard) channel_makeSureDSPandFPGAareStopped();
  initiationMode = INITIATION_TRIGGERED;
  measInProgressChange(0);
  const int32_t count = readState<int32_t>(IST_sense_average_count, channel, nox_I32, 4);
  // Held between 1 and 1024, the length the long filters were created with: a stored count of 0
  // becomes 1 and 5000 becomes 1024.
  const uint16_t length = static_cast<uint16_t>(count < 1 ? 1 : (count > 1024 ? 1024 : count));
  for (channel_filter_pair& p : filters) p.longFilter->changeLength(p.longFilter, length);
  // With task switching off, no other task can see the waiters cleared while the result flags
  // still hold old values.
  taskLock();
  dataWaiterTask = 0;
  zeroCalWaiterTask = 0;
  // Before the channel's task has started this stores 0; channel_process fills in the id when it
  // runs.
  measCompleteTask = taskId.load();
  newResult = 0;
  dataValid = 0;
  taskUnlock();
  restartFastBuffer = 0;
  peakZeroState = 0;
  triggerInProgress = 0;
  tempUpdateEnabled = 1;
  semGive(calibrationSem);
  traceStatus = 0;
  quickCalRequested = 0;
  perpetualGateActive = channel_isAnyPerpetualGateStateActive() ? 1 : 0;
  perpetualGateFlag = 0;
  seriesLength = 1;
  seriesCount = 0;
  bufferedMode = 0;
  cwMeasFlag = 0;
  cwMeasWord = 0;
  if (hasSensor() && istateHandle != nullptr) {
    const int32_t current = readState<int32_t>(IST_sense_sensorMode, channel, nox_ENUM, 0);
    const sensor* s = sensorRecord;
    const bool pellin = s->kind == SENSOR_KIND_EEPROM && s->type == SENSOR_PELLIN;
    const bool quiggle = s->kind == SENSOR_KIND_EEPROM && s->type == SENSOR_QUIGGLE;
    // Pellin sensors return to their last used mode, Quiggle sensors take mode 1 and the others
    // mode 0. A stored mode 1 that the last group cannot keep is reported as a settings conflict.
    int32_t mode = 0;
    if (pellin)
      mode = readState<int32_t>(IST_sense_lastPellinMode, channel, nox_ENUM, 1);
    else if (quiggle)
      mode = 1;
    if (!pellin && !quiggle && current == 1 && hrScpiHandle != nullptr)
      hrScpiHandle->reporter.report(&hrScpiHandle->reporter, HAP_SETTINGS_CONFLICT);
    // Overwrites the stored mode so that it differs from the 0 or 1 requested below; the request
    // then counts as a change even when the sensor was already in that mode.
    const int32_t changed = 999;
    istateHandle->lockedSet(istateHandle, IST_sense_sensorMode, &changed, channel, nox_ENUM);
    meas_debugPrint("Channel resetInstanceVars\n");
    scpi_sensorMode(mode, channel);
  }
  videoBW = readState<int32_t>(IST_sense_videoBW, channel, nox_ENUM, 0);
  videoAvgCount = readState<uint16_t>(IST_sense_videoAvgCount, channel, nox_U16, 4);
  videoAvgState = readState<uint8_t>(IST_sense_videoAvgState, channel, nox_BOOLEAN, 0);
  traceStart = readState<double>(IST_sense_traceStart, channel, nox_F64, 0);
  traceLength = readState<double>(IST_sense_traceLength, channel, nox_F64, 0);
  traceLimUpper = readState<double>(IST_sens_trac_lim_upp, channel, nox_F64, 0);
  traceLimLower = readState<double>(IST_sens_trac_lim_low, channel, nox_F64, 0);
  traceUnit = readState<int32_t>(IST_trac_unit, channel, nox_ENUM, 0);
  traceScale = 1.0f;
  frequency = readState<double>(IST_conf_frequency, channel, nox_F64, 0);
  sweepStart = readState<double>(IST_sweep_freq_start, channel, nox_F64, 0);
  sweepStop = readState<double>(IST_sweep_freq_stop, channel, nox_F64, 0);
  sweepStep = readState<int32_t>(IST_sweep_freq_step, channel, nox_I32, 0);
  sweepCounter1 = sweepCounter2 = 0;
}

// ---- task ----

int Channel::channel_processW(Channel* c) {
  c->channel_process();
  return 0;
}

void Channel::channel_process() {
  // The task id is stored before the ready semaphore is given, so whoever waits on it can send
  // events to this task at once.
  taskId = taskIdSelf();
  if (measCompleteTask.load() == 0) measCompleteTask = taskId.load();
  meas_debugPrint("Launched Channel process\n");
  if (channelProcessReadySemaphore != nullptr) semGive(channelProcessReadySemaphore);
  for (;;) {
    UINT32 got = 0;
    // The mask is chosen anew on each pass because a sensor may have come or gone. Events outside
    // it are not lost: they stay in the register until a later mask admits them.
    const uint32_t mask = hasSensor() ? CHANNEL_EVENTS_WITH_SENSOR : CHANNEL_EVENTS_WITHOUT_SENSOR;
    if (channel_ev_receive(mask, WAIT_FOREVER, &got) == OK && got != 0) {
      // Notes who was waiting when the pass began. The value -1 between passes means that no pass
      // is running, and channel_onEventComplete then accepts whichever waiter is registered.
      handshakeOfPass = handshakeWaiter.load();
      channel_processEvents(got);
      handshakeOfPass = -1;
    }
  }
}

STATUS Channel::channel_ev_receive(uint32_t mask, int timeout, uint32_t* received) {
  if (measInterruptEnabled.load()) {
    // The interrupt is enabled before the latch is examined. The other way round, a completion
    // arriving between the two steps would be latched after the test and stay unseen until the
    // next wait.
    measPath->EnableMeasInterrupt();
    // A completion that came while the interrupt was masked between two waits.
    if (measCompleteLatched.exchange(0) != 0) eventSend(taskIdSelf(), MEAS_COMPLETE_EVENT);
  }
  UINT32 got = 0;
  const STATUS s = eventReceive(mask, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, timeout, &got);
  *received = got;
  return s;
}

int Channel::channel_meas_receive_with_sensor_check(int timeout, uint32_t* received) {
  channel_ev_receive(MEAS_COMPLETE_EVENT | SENSOR_EVENT, timeout, received);
  // A sensor change ends the wait with 0, and the event is sent on to the channel's task so that
  // the event loop still handles it. A result of 1 covers a timeout too, so the caller must look
  // at the received bits.
  if ((*received & SENSOR_EVENT) == 0) return 1;
  eventSend(taskId.load(), SENSOR_EVENT);
  return 0;
}

bool Channel::channel_ignoreMeasurements(short n) {
  // Waits for n results and discards them, for instance to let old samples pass. It gives up at
  // the first failed wait; n of 0 or less succeeds at once.
  for (short i = 0; i < n; ++i)
    if (!channel_waitResult()) return false;
  return true;
}

uint8_t Channel::stopMeasInterrupt() {
  // The flag goes down before the latch is cleared; otherwise a completion between the two steps
  // could be latched again. The previous state is returned so that the caller can restore it.
  const uint8_t previous = measInterruptEnabled.exchange(0);
  measCompleteLatched = 0;
  measPath->DisableMeasInterrupt();
  return previous;
}

void Channel::reconfigMeasInterrupt() {
  // A completion left from the earlier setup is dropped before the interrupt is allowed, so the
  // next event belongs to the new one.
  dropMeasComplete(this);
  measInterruptEnabled = 1;
  measPath->EnableMeasInterrupt();
}

// ---- flags seen by other tasks ----

void Channel::dataValidChange(uint8_t valid) {
  // Speed state 2 is the fast mode, whose data lives in the fast buffer: losing validity resets
  // that buffer there, while at other speeds the calculate object is told.
  dataValid = valid;
  if (valid) {
    trig->measuredSinceStart = 1;
  } else if (speedState.load() != 2) {
    if (Calculate* k = calc()) k->channelDataInvalid(k, channel, 0);
  } else {
    fastMeasBuffer->resetUnless(fastMeasBuffer, 0);
  }
}

void Channel::measInProgressChange(uint8_t inProgress) {
  measInProgress = inProgress;
  // Only the start of a measurement is passed on here; the change to triggered mode reports the
  // end to the calculate object itself.
  if (inProgress && speedState.load() != 2)
    if (Calculate* k = calc()) k->channelMeasInProgress(k, channel, 1);
}

void Channel::lock(uint8_t on) {
  locked = on;
  if (on)
    displayPort_setCondition(26, channel);
  else
    displayPort_clearCondition(26, channel);
}

void Channel::channel_overload(uint8_t on) {
  if (speedState.load() == 2) return;
  // The flag in the sensor record makes the display condition change once per transition, however
  // often the measurement reports the same state. In fast mode neither the flag nor the display is
  // touched.
  if (on && !sensorRecord->overloadShown) {
    displayPort_setCondition(0, channel);
    sensorRecord->overloadShown = 1;
  } else if (!on && sensorRecord->overloadShown) {
    displayPort_clearCondition(0, channel);
    sensorRecord->overloadShown = 0;
  }
}

// ---- small operations ----

sensor_detect_t Channel::sensorQ() const {
  // Without a sensor the fields left in the record are not passed on; callers get a plain empty
  // detection.
  if (!hasSensor()) return sensor_detect_t{SENSOR_KIND_NONE, SENSOR_NONE, 0, 0};
  return sensor_detect_t{sensorRecord->kind, sensorRecord->type, sensorRecord->variant,
                         sensorRecord->eepromFormat};
}

bool Channel::hasSensor() const {
  const sensor* s = sensorRecord;
  return s != nullptr && s->kind != SENSOR_KIND_NONE;
}

void Channel::setMeasSpeed(meas_speed_t period) {
  measPeriod = period;
  // The period is a thousandth of the timer's unit, so the initial 50000 sets a timer of 50 ms;
  // the division drops any remainder.
  channel_setDSPtimer(measPeriod / 1000);
}

void Channel::channel_setDSPtimer(unsigned long ms) {
  // Remembered even when there is no CW channel, because restartCWProcessing loads the timer from
  // it again.
  dspTimer = static_cast<uint32_t>(ms);
  if (measPath->cwChannel != nullptr) measPath->cwChannel->setUpTimer(ms);
}

void Channel::restartCWProcessing(uint8_t restartFilter) {
  // The over-range state is cleared even when there is no CW channel to restart.
  measPath->ClearOverRange();
  if (measPath->cwChannel == nullptr) return;
  measPath->cwChannel->setUpTimer(dspTimer);
  if (restartFilter) measPath->cwChannel->setRestartCWFilter();
}

void Channel::clearMovingAverageFilters() {
  for (channel_filter_pair& p : filters) {
    p.longFilter->clear(p.longFilter);
    p.shortFilter->clear(p.shortFilter);
  }
}

void Channel::clearPeakHold() {
  for (int g = 0; g < 4; ++g) {
    // The minimum starts at the largest float and the maximum at zero, so the first positive
    // reading replaces both.
    peakHoldMin[g] = 3.4028235e38f;
    peakHoldMax[g] = 0.0f;
  }
}

bool Channel::channel_isAnyPerpetualGateStateActive() {
  const Is_IdStruct* a[4] = {IST_perpetualGateStateOneChA, IST_perpetualGateStateTwoChA,
                             IST_perpetualGateStateThreeChA, IST_perpetualGateStateFourChA};
  const Is_IdStruct* b[4] = {IST_perpetualGateStateOneChB, IST_perpetualGateStateTwoChB,
                             IST_perpetualGateStateThreeChB, IST_perpetualGateStateFourChB};
  for (int i = 0; i < 4; ++i)
    if (readState<int32_t>(channel == CHANNEL_A ? a[i] : b[i], 0, nox_ENUM, 0) == 1) return true;
  return false;
}

void Channel::setThirdPathOn(bool on) {
  // Switching on goes through the sensor's own method, switching off by resetting the latch of its
  // control, if it has one. The over-range interrupt is disabled in both cases.
  if (on)
    sensorRecord->thirdPathOn(sensorRecord);
  else if (sensorRecord->control != nullptr)
    sensorRecord->control->initSensorLatch(0);
  measPath->DisableOverRangeInterrupt();
}

void Channel::channel_makeSureDSPisReadyForNewInit() {
  dspInterface* dsp = measPath->dsp;
  if (dsp->continuousCapture) return;
  int state = int(dsp->read_processingState());
  // State 2 is the one a new setup needs. Otherwise the board is told to abort and the state is
  // polled once a tick, for at most 1000 ticks; an abort request or a pending sensor change ends
  // the wait early. Failure is only logged, and the caller carries on.
  if (state != 2) {
    if (dsp->board() != nullptr) dsp->board()->Abort();
    taskDelay(1);
    meas_debugPrint("DSP Abort, DSP state = %d\n", state);
    for (int rounds = 0; state != 2 && !abortRequested.load() && rounds < 1000; ++rounds) {
      if (measPath->PendingSensorChange()) break;
      taskDelay(1);
      state = int(dsp->read_processingState());
      meas_debugPrint("DSP state = %d\n", state);
    }
  }
  if (state != 2) corvid1_printf(1, "DSP state=%d, should be 2.\n", state);
}

int Channel::channel_startUpdateProcess() {
  const char* name = channel == CHANNEL_A ? "CHAU" : "CHBU";
  const int tid = taskSpawn(name, 170, 0, 3000, tempEntry,
                            reinterpret_cast<_Vx_usr_arg_t>(this));
  // A failed spawn returns -1, which the constructor stores as the task id without stopping.
  if (tid == ERROR) {
    corvid1_printf(1, "tempUpdate::tempUpdateProcessing(): Failed to create temp Update thread.\n");
    return -1;
  }
  return tid;
}

uint8_t Channel::channel_doAnyMeasurement() {
  // Each measurement refills the countdown that signalTempUpdate runs down, so the periodic
  // auto-level refresh comes only after measurements have paused for the whole reload time.
  autoLevelCountdown = autoLevelReload;
  const sensor* s = sensorRecord;
  const bool eeprom = s->kind == SENSOR_KIND_EEPROM;
  // Peak measurement serves peak mode and any Quiggle sensor whatever its mode; the Pellin path is
  // reached only outside peak mode.
  if (measMode.load() == PEAK_MODE || (eeprom && s->type == SENSOR_QUIGGLE))
    return channel_doPeakMeasurement();
  if (eeprom && s->type == SENSOR_PELLIN) return channel_doPellinCWMeasurement();
  return channel_doMeasurement();
}

void Channel::SensorChangeEvent() { eventSend(taskId.load(), SENSOR_EVENT); }

void Channel::MeasCompleteEvent(void* argument) {
  Channel* c = static_cast<Channel*>(argument);
  if ((c->measPath->interruptFlags & 1u) == 0) {
    // Masked between two waits of a running measurement: kept for the next wait.
    if (c->measInterruptEnabled.load()) c->measCompleteLatched = 1;
    return;
  }
  // One enable yields one completion: the interrupt is masked again, and channel_ev_receive
  // reopens it for the next wait.
  c->measPath->DisableMeasInterrupt();
  eventSend(c->measCompleteTask.load(), MEAS_COMPLETE_EVENT);
  // The receiver falls back to the channel's own task after each completion, so another task that
  // wants the next one must register itself again.
  c->measCompleteTask = c->taskId.load();
}

// ---- event loop ----

void Channel::channel_onEventComplete(uint32_t bit) {
  taskLock();
  const int waiter = handshakeWaiter.load();
  const int ofPass = handshakeOfPass.load();
  // Releases the waiting sender only for the bit it registered, and only if it was already waiting
  // when this pass began. If a pass starts with no waiter and a task registers during it, an older
  // copy of the same event finds 0 noted against the new id and leaves the task waiting; the next
  // pass, which handles its own event, releases it.
  if (waiter != 0 && handshakeEvent.load() == bit && (ofPass < 0 || ofPass == waiter)) {
    handshakeWaiter = 0;
    if (ofPass > 0) handshakeOfPass = 0;   // nor, in this pass, a waiting send registered next
    semGive(handshakeSem);
  }
  taskUnlock();
}

void Channel::channel_processEvents(uint32_t bits) {
  Channel* other = channels[1 - channel];
  while (bits != 0) {
    uint32_t bit = 0;
    // Priority follows the position in kOrder, not the bit value: with 0x2004 pending, 0x2000 is
    // handled before 0x4. A bit missing from the table raises an assert and abandons the rest of
    // the pass.
    for (uint32_t b : kOrder)
      if (bits & b) {
        bit = b;
        break;
      }
    if (bit == 0) {
      handle_assert_error("NOX_FALSE", __FILE__, __LINE__);
      return;
    }
    bits &= ~bit;
    const bool sensorHere = hasSensor();
    switch (bit) {
      case TRIGGERED_MODE_EVENT: {
        if (initiationMode.load() == INITIATION_CONTINUOUS) {
          initiationMode = INITIATION_TRIGGERED;
          if (ccdfCtrl->getProcState() > 1) ccdfCtrl->disableCCDF();
          if (!trigger_isStopped(trig)) {
            measInProgressChange(0);
            newResult = 0;
            if (bufferedMode.load()) dataValidChange(0);
          }
          if (Calculate* k = calc()) k->channelMeasInProgress(k, channel, 0);
          taskLock();
          // A pending abort is used up here, and the task waiting for data is woken although no
          // measurement has completed; otherwise it would go on waiting for a result that the
          // stopped channel does not produce.
          if (abortRequested.exchange(0)) {
            const int waiter = dataWaiterTask.exchange(0);
            if (waiter != 0) eventSend(waiter, dataReadyEventBits);
          }
          taskUnlock();
        }
        autoLevelRefresh = 0;
        // Runs even if the channel was already in triggered mode, so the event also serves to set
        // the hardware up again.
        if (sensorHere) channel_setup_DSP_interrupts_and_running(initiationMode.load());
        channel_onEventComplete(bit);
        break;
      }
      case CONTINUOUS_MODE_EVENT: {
        const int32_t acquisition = trigger_getAcquisitionMode(channel);
        if (initiationMode.load() == INITIATION_TRIGGERED) {
          initiationMode = INITIATION_CONTINUOUS;
          if (sensorHere) measInProgressChange(1);
          // The last result of triggered mode must not pass for a continuous one, so it is marked
          // neither new nor valid.
          newResult = 0;
          dataValidChange(0);
          measPath->ClearMaxRadcHold();
        }
        if (sensorHere) {
          if (acquisition == 2 || (acquisition == 1 && (autoLevelActive || bufferedMode.load()))) {
            // The held level is marked invalid before the setup runs, so the setup cannot go on
            // using the one found under the previous mode.
            autoLevelValue = CHANNEL_INVALID_LEVEL;
            holdDataFresh = 0;
            const bool peak = measMode.load() == PEAK_MODE ||
                              (sensorRecord->kind == SENSOR_KIND_EEPROM && sensorRecord->type == SENSOR_QUIGGLE);
            if (peak) {
              takeLock(semChannelCalLock);
              channel_setUpPeakTriggerParams(acquisition, 1, initiationMode.load());
              giveLock(semChannelCalLock);
            } else {
              channel_setup_DSP_interrupts_and_running(initiationMode.load());
            }
          } else {
            channel_setup_DSP_interrupts_and_running(initiationMode.load());
          }
        }
        channel_onEventComplete(bit);
        break;
      }
      case TRIG_SETTINGS_EVENT: {
        trigCount = readState<uint16_t>(IST_trig_count, channel, nox_U16, 1);
        if (sensorHere && measMode.load() == PEAK_MODE) {
          takeLock(semChannelCalLock);
          channel_setUpPeakTriggerParams(trigger_getAcquisitionMode(channel), 1, initiationMode.load());
          giveLock(semChannelCalLock);
        }
        dropMeasComplete(this);
        channel_onEventComplete(bit);
        // dropMeasComplete clears the event register, but a completion received together with this
        // event is already in bits. Both must go, or a measurement made with the old settings
        // would be processed as a new one.
        bits &= ~MEAS_COMPLETE_EVENT;
        break;
      }
      case GATE_EVENT: {
        if (sensorHere && measMode.load() == PEAK_MODE) {
          // The mask keeps the gate number within 0 to 3. The stored times lie four to a channel,
          // so gate 2 of channel 1 is element 6.
          const int16_t g = readState<int16_t>(IST_sense_traceCurrentGate, channel, nox_I16, 0) & 3;
          const int16_t cursor = readState<int16_t>(IST_sense_traceCurrentCursor, channel, nox_I16, 0);
          gateTimes[g].start = readState<double>(IST_sense_timeGatingStart, channel * 4 + g, nox_F64, 0);
          gateTimes[g].length = readState<double>(IST_sense_timeGatingLength, channel * 4 + g, nox_F64, 0);
          // The windows of the current acquisition, with the new gate times.
          takeLock(semTriggerSetupLock);
          channel_setUpMeasurentWindows(triggerSampleIndex, acquisitionSize, 1, cursor == 1 ? 1 : 0);
          giveLock(semTriggerSetupLock);
          channel_doPeakRepeatMeasurement(g);
          channel_updateGateMeasurement();
        }
        channel_onEventComplete(bit);
        break;
      }
      case TRACE_EVENT: {
        if (sensorHere && measMode.load() == PEAK_MODE) {
          const auto width =
              static_cast<uint16_t>(readState<int32_t>(IST_sense_traceDispWidthPix, channel, nox_I32, 0));
          const auto height =
              static_cast<uint16_t>(readState<int32_t>(IST_sense_traceDispHeightPix, channel, nox_I32, 0));
          // The cycle's later traces are made for this geometry too.
          measPath->dsp->traceParams.length = width;
          measPath->dsp->traceParams.height = height;
          long values[dspInterface::kDisplayTracePoints];
          unsigned long count = 0;   // unchanged by a failed fetch
          measPath->dsp->fetchDisplayTraceData(width, height, values, &count, 1);
          if (count != 0) {
            // The points, their count and the geometry change together under the task lock, so a
            // task reading them cannot mix two traces. A failed fetch leaves the count at 0 and
            // the previous trace in place.
            taskLock();
            traceCount = count > CHANNEL_TRACE_POINTS ? CHANNEL_TRACE_POINTS : count;
            for (uint32_t i = 0; i < traceCount; ++i) trace[i] = static_cast<int32_t>(values[i]);
            traceSignature = static_cast<int32_t>(width) + static_cast<int32_t>(height);
            traceTriggerPosition = measPath->dsp->traceParams.pixelTriggerOffset;
            taskUnlock();
          }
          CalculateTraceTransitionPoints(2, &transitionPoints);
          channel_updateTrace();
        }
        break;
      }
      case TRIGGER_EVENT: {
        if (initiationMode.load() == INITIATION_TRIGGERED) {
          const int32_t mine = trigger_getTriggerSource(channel);
          const int32_t theirs = other != nullptr ? trigger_getTriggerSource(other->channel) : -1;
          auto real = [](int32_t s) { return s == 6 || s == 0 || s == 1 || s == 2; };
          // When both channels have a sensor and one of these sources, this trigger waits, a tick
          // at a time, while the neighbour has a quick calibration requested and no trigger in
          // progress.
          if (other != nullptr && sensorHere && other->hasSensor() && real(mine) && real(theirs))
            while (other->quickCalRequested.load() && !other->triggerInProgress.load()) taskDelay(1);
          channel_doTrigger();
        }
        trig->updateState(trig);
        break;
      }
      case ZERO_AND_CAL_EVENT: {
        const int32_t command = zeroCalCommand.load();
        meas_debugPrint("ZERO_AND_CAL_EVENT channelDoZeroCalCommand %d\n", command);
        takeLock(semChannelCalLock);
        while (other != nullptr && other->peakRangeSwitching.load()) taskDelay(1);
        bool stoppedOther = false;
        // A neighbour in peak mode is set up with mode argument 1 for the duration and given its
        // own mode again afterwards, unless it is in triggered mode. Command 3, the quick
        // calibration, leaves it alone.
        if (other != nullptr && other->hasSensor() && other->measMode.load() == PEAK_MODE && command != 3) {
          other->channel_setup_DSP_interrupts_and_running(1);
          stoppedOther = true;
        }
        switch (command) {
          case 0: channel_doZero(0); break;
          case 1: channel_doZero(1); break;
          case 2: channel_doCalibrate(); break;
          case 3: doQuickQuiggleCalibrate(); break;
          case 4:
            // The combined command zeroes first and calibrates second, within one hold of the
            // lock, so the neighbour cannot start its own zero or calibration in between.
            channel_doZero(0);
            channel_doCalibrate();
            break;
          default: break;
        }
        measPath->ClearMaxRadcHold();
        if (stoppedOther && other->initiationMode.load() != INITIATION_TRIGGERED)
          other->channel_setup_DSP_interrupts_and_running(other->initiationMode.load());
        giveLock(semChannelCalLock);
        if (command != 3) {
          // The request ends with its pending mark: *OPC? tests the two together.
          taskLock();
          scpi_operationPending(channel, 0);
          zeroRequested = 0;
          calRequested = 0;
          taskUnlock();
          // Clearing the mark makes the report go out once for each request to be told of
          // completion.
          if (setOPC.load() == 1 && noOperationsPending.load() == 1) {
            status_report(HAP_OPERATION_COMPLETE);
            setOPC = 0;
          }
          semGive(zeroCalDoneSem);
          taskLock();
          // Reading the waiter and sending to it under the task lock keeps that task from
          // withdrawing in between.
          const int waiter = zeroCalWaiterTask.load();
          if (waiter != 0) eventSend(waiter, zeroCalDoneEventBits);
          taskUnlock();
        }
        break;
      }
      case MODE_EVENT: {
        if (sensorHere) {
          const int32_t mode = readState<int32_t>(IST_sense_sensorMode, channel, nox_ENUM, 0);
          takeLock(semChannelCalLock);
          channel_changeMode(mode, trigger_getAcquisitionMode(channel), initiationMode.load(), 1, 1);
          giveLock(semChannelCalLock);
        }
        channel_onEventComplete(bit);
        break;
      }
      case SPEED_EVENT: {
        if (sensorHere) {
          takeLock(semChannelCalLock);
          channel_speedChange();
          giveLock(semChannelCalLock);
        }
        dropMeasComplete(this);
        channel_onEventComplete(bit);
        bits &= ~MEAS_COMPLETE_EVENT;
        break;
      }
      case RANGE_EVENT: {
        rangeSetting = readState<int32_t>(IST_range_setting, channel, nox_ENUM, 0);
        // The over-range interrupt runs only under automatic ranging: its request is dropped
        // once a fixed range has been set.
        if (rangeSetting != 0) pendingOverRangeRange = 0;
        const int32_t pending = pendingOverRangeRange.load();
        // Without a pending request, setting 1 or 2 is applied directly and setting 0, automatic,
        // leaves the sensor range as it is. With one, the requested range is applied and the
        // request is cleared afterwards.
        if (pending == 0) {
          if (rangeSetting == 2) changeSensorRange(2);
          if (rangeSetting == 1) changeSensorRange(1);
        } else {
          changeSensorRange(pending);
          meas_debugPrint("Over range interrupt range change %d\n", pending);
          pendingOverRangeRange = 0;
        }
        channel_onEventComplete(bit);
        break;
      }
      case OFFSET_EVENT: {
        if (sensorHere) {
          // The offset-dependent data is renewed before the tables are written out. After that
          // either the peak trigger is set up with a fresh level, or the present range is applied
          // again.
          adjustChannelOffsetDependantData();
          refreshFamilyTables(false);
          if (measMode.load() == PEAK_MODE && autoLevelActive) {
            autoLevelValue = CHANNEL_INVALID_LEVEL;
            holdDataFresh = 0;
            takeLock(semChannelCalLock);
            channel_setUpPeakTriggerParams(trigger_getAcquisitionMode(channel), 1, initiationMode.load());
            giveLock(semChannelCalLock);
          } else {
            changeSensorRange(sensorRecord->sensorRange);
          }
        }
        channel_onEventComplete(bit);
        dropMeasComplete(this);
        bits &= ~MEAS_COMPLETE_EVENT;
        break;
      }
      case SENSOR_EVENT: {
        takeLock(semChannelCalLock);
        // The lock order is semChannelCalLock first, then sensorChangeSem, released in reverse.
        // Code that needs both must take them in the same order, or the tasks can block each
        // other.
        semTake(sensorChangeSem, WAIT_FOREVER);
        channel_sensorChange();
        semGive(sensorChangeSem);
        giveLock(semChannelCalLock);
        channel_onEventComplete(bit);
        break;
      }
      case TABLES_EVENT: {
        if (sensorHere) refreshFamilyTables(true);
        channel_onEventComplete(bit);
        break;
      }
      case MEAS_COMPLETE_EVENT: {
        if (sensorHere) {
          const int32_t mode = initiationMode.load();
          if (mode == INITIATION_CONTINUOUS) {
            // Fast mode still measures below, but it raises no status reports and publishes no
            // result from here.
            const bool fast = speedState.load() == 2;
            if (trig->acquisitionMode.load() == 1 && scpi_isRealTrigSource(channel) && !fast &&
                !bufferedMode.load())
              displayPort_refresh();
            if (!fast) status_report_channel(200, channel);
            // Cleared before the measurement so that the test after it sees a timeout of this
            // cycle and not of an earlier one.
            cycleTimedOut = 0;
            channel_doAnyMeasurement();
            // A cycle whose wait after a range switch timed out published nothing.
            if (!fast && !cycleTimedOut) {
              status_report_channel(201, channel);
            taskLock();
              abortRequested = 0;
              // The flags are set before the waiter is woken and under the task lock, so the woken
              // task finds the new result in place. Taking its id by exchange makes one
              // registration good for one wake-up.
              newResult = 1;
              captureStale = 0;
              if (fastMeasBuffer != nullptr) fastMeasBuffer->alreadyRead = 0;
              if (!dataValid.load()) dataValidChange(1);
              const int waiter = dataWaiterTask.exchange(0);
              if (waiter != 0) eventSend(waiter, dataReadyEventBits);
              taskUnlock();
            }
          } else if (mode != INITIATION_TRIGGERED) {
            handle_assert_error("FALSE", __FILE__, __LINE__);
          }
          // The trigger state is updated in triggered mode too, where the completion is otherwise
          // ignored by this loop.
          trig->updateState(trig);
        }
        break;
      }
      case FORCE_TRIG_MEAS_EVENT: {
        meas_debugPrint("TODO ");
        meas_debugPrint("channel_processEvents(): FORCE_TRIG_MEAS_EVENT\n");
        channel_onEventComplete(bit);
        break;
      }
      case PAUSE_EVENT: {
        paused = 1;
        // Blocks the whole task: events still left in this pass and those arriving meanwhile wait
        // until another task gives the semaphore.
        semTake(pauseSem, WAIT_FOREVER);
        paused = 0;
        break;
      }
      case AUTOSCALE_EVENT: {
        autoscaleRunning = 1;
        channel_setUpAutoScaleParams();
        autoscaleRunning = 0;
        break;
      }
      default: break;
    }
  }
}

void Channel::refreshFamilyTables(bool withFrequencyBand) {
  sensor* s = sensorRecord;
  if (s->kind != SENSOR_KIND_EEPROM) return;
  dspInterface* dsp = measPath->dsp;
  const bool triggerLevels = peakTriggerSetupMode != 2 || scpi_isRealTrigSource(channel);
  if (s->type == SENSOR_PELLIN) {
    if (measMode.load() == PEAK_MODE) {
      const Format4_V2P_table& t = s->tables.pellin[1];
      // Peak mode writes the table and zero corrections of set 1 to the DSP; otherwise set 0 goes
      // to the CW channel, if there is one.
      dsp->write_V2P_table(&t.segmented);
      // Of each pair of zeros, the first takes the temperature term multiplied by the gain ratio
      // and the second takes it unscaled. The unsigned sum wraps, so a negative term subtracts:
      // 1000 with a term of -10 gives 990.
      const uint32_t g1 = peakZeroPlusTerm(s->peakZero[0], t.zeroTc[0], measPath->gainRatio);
      const uint32_t o1 = s->peakZero[1] + static_cast<uint32_t>(t.zeroTc[0]);
      const uint32_t g2 = peakZeroPlusTerm(s->peakZero[2], t.zeroTc[1], measPath->gainRatio);
      const uint32_t o2 = s->peakZero[3] + static_cast<uint32_t>(t.zeroTc[1]);
      dsp->write_gainCorrections(measPath->invGainRatio, g1, o1, g2, o2, true);
      s->peakTriggerLevel(s, &peakTriggerLevelWord);
      channel_setAutoRangingLevels();
      if (triggerLevels && measPath->isInternalTrigger()) channel_setInternalTrigLevels();
    } else if (measPath->cwChannel != nullptr) {
      measPath->cwChannel->setPellinV2PTable(s->tables.pellin[0].segmented);
    }
  } else if (s->type == SENSOR_QUIGGLE) {
    const Quiggle_area& q = s->tables.quiggle;
    // The two tables lie back to back: the ranged layout the DSP takes.
    static_assert(offsetof(Quiggle_area, table2) == offsetof(Quiggle_area, table1) + sizeof(V2P_table_f32));
    dsp->write_V2P_table(reinterpret_cast<const float (*)[2][5][65]>(&q.table1));
    const int32_t zq = q.zeroTcCorrection;
    const uint32_t g = peakZeroPlusTerm(s->peakZero[0], zq, measPath->gainRatio);
    // Quiggle has a single pair of zeros, so the same two values are written for both ranges.
    const uint32_t o = s->peakZero[1] + static_cast<uint32_t>(zq);
    dsp->write_gainCorrections(measPath->invGainRatio, g, o, g, o, false);
    if (measPath->dap != nullptr) measPath->dap->acquisition.SetGainOffsetCorr(measPath->gainRatio, g, o);
    s->peakTriggerLevel(s, &peakTriggerLevelWord);
    if (triggerLevels) {
      if (measPath->isInternalTrigger()) channel_setInternalTrigLevels();
    } else {
      ccdfCtrl->reGenenerateLookup();
    }
    if (withFrequencyBand && s->control != nullptr) {
      const int32_t khz = readState<int32_t>(IST_meas_freq, channel, nox_I32, 0);
      // The boundary is 500 MHz in kHz: 499999 selects the lower range and 500000 the upper. DSP
      // and sensor are switched only when the sensor's bit disagrees, so repeated refreshes in one
      // band cause no switching.
      if (khz < 500000) {
        if (s->control->getUpwardsOf500MHzBit()) {
          dsp->write_sensorFreqRange(RANGE_LOWER);
          s->control->upwardsOf500MHz(false);
        }
      } else if (!s->control->getUpwardsOf500MHzBit()) {
        dsp->write_sensorFreqRange(RANGE_UPPER);
        s->control->upwardsOf500MHz(true);
      }
    }
  }
}

// ---- periodic hooks ----

namespace {

void signalTempUpdate(int self, uint32_t tick) {
  Channel* c = channels[self];
  Channel* o = channels[1 - self];
  if (c == nullptr || c->sensorRecord->kind != SENSOR_KIND_EEPROM) return;
  const bool oddTick = (tick & 1u) != 0;
  // The channels take turns: index 0 wakes its temperature task on even ticks and index 1 on odd
  // ones, so the two do not start on the same tick.
  if (oddTick == (self == 1)) {
    const int t = c->tempTaskToSignal.load();
    if (t != 0) eventSend(t, 1);
  }
  if (oddTick || !c->autoLevelRefresh.load()) return;
  // Counted on even ticks for both channels, so a reload of 10 lasts 20 ticks. If the DSP is busy,
  // or the neighbour is in trigger mode 7 and still working, the refresh is skipped and tried
  // again after another full countdown.
  if (--c->autoLevelCountdown < 1) {
    const bool idle = c->measPath->dsp->read_processingState() < 5;
    const bool otherFree = o == nullptr || o->peakTriggerMode != 7 || o->measPath->dsp->read_processingState() < 5;
    if (idle && otherFree) {
      c->autoLevelValue = CHANNEL_INVALID_LEVEL;
      c->holdDataFresh = 0;
      eventSend(c->taskId.load(), TRIG_SETTINGS_EVENT);
    }
    c->autoLevelCountdown = c->autoLevelReload;
  }
}

}  // namespace

void channel_signalChATempUpdate(uint32_t tick) { signalTempUpdate(0, tick); }
void channel_signalChBTempUpdate(uint32_t tick) { signalTempUpdate(1, tick); }

// ---- subject ----

int channel_subjectAttach(subject* s, observer* o, uint32_t topic) {
  if (topic > 5) {
    handle_assert_error("NOX_FALSE", __FILE__, __LINE__);
    return 0;
  }
  // A topic holds one observer; attaching a second one replaces the first without telling it.
  static_cast<Channel*>(s->owner)->topicObservers[topic] = o;
  return 1;
}

int channel_subjectDetach(subject* s, observer* o, uint32_t topic) {
  if (topic >= CHANNEL_NUMBER_OF_TOPICS) {
    handle_assert_error("NOX_FALSE", __FILE__, __LINE__);
    return 0;
  }
  observer* expected = o;
  // The slot is emptied only if it still holds this observer, so a late detach cannot remove a
  // successor. The call reports success in either case.
  if (!static_cast<Channel*>(s->owner)->topicObservers[topic].compare_exchange_strong(expected, nullptr))
    meas_debugPrint("channel_subjectDetach() - IGNORED");
  return 1;
}

int channel_subjectNotify(subject* s, uint32_t topic, void*) {
  if (topic > 5) {
    handle_assert_error("topic->id < CHANNEL_NUMBER_OF_TOPICS", __FILE__, __LINE__);
    return 0;
  }
  Channel* c = static_cast<Channel*>(s->owner);
  channel_topic record{static_cast<uint16_t>(topic), c};
  // The calculate object changes its windows and attachments under the task lock.
  taskLock();
  observer* o = c->topicObservers[topic].load();
  // The record lives on the stack, so an observer must not keep the pointer. It runs with task
  // switching off and should be short and not block.
  if (o != nullptr) o->update(o, s, topic, &record);
  taskUnlock();
  return 1;
}

// ---- numeric helpers ----

float q31ToFloat(int32_t value) {
  // Zero has no leading bit for the loop below to find, so it is answered first.
  if (value == 0) return 0.0f;
  const bool negative = value < 0;
  // Negating in unsigned arithmetic also works for the most negative value, whose magnitude does
  // not fit a signed word.
  uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  int shift = 0;
  while ((magnitude & 0xC0000000u) == 0 && shift < 31) {
    magnitude <<= 1;
    ++shift;
  }
  // -1.0 (0x80000000) has bit 31 set: it normalises with a shift of -1.
  uint32_t exponent;
  uint32_t mantissa;
  if (magnitude & 0x80000000u) {
    exponent = 127;
    mantissa = 0;
  } else {
    // With bit 30 in front the exponent gives the value directly: 0x40000000 needs no shift and
    // yields 126, which is 0.5; an input of 1 is shifted 30 places and yields 96, which is 2^-31.
    // The mask drops the implied leading one, and the lowest 7 bits are cut off, not rounded.
    exponent = static_cast<uint32_t>(126 - shift);
    mantissa = (magnitude >> 7) & 0x7FFFFFu;
  }
  const uint32_t bits = (negative ? 0x80000000u : 0u) | (exponent << 23) | mantissa;
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

float scaleByPowerOfTwo(float value, int n) {
  if (value == 0.0f) return value;
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Adds n to the exponent field, so 1.5 with n = 3 becomes 12; a negative n wraps and subtracts.
  // Zero is returned earlier because its exponent field would turn into a non-zero number. The
  // range is not checked: input and result must both be normal floats.
  bits += static_cast<uint32_t>(n) << 23;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The zero lies near the ADC's lower rail, some 1e9 counts off: summed in single precision (or
// from its unsigned word) it would move by up to 128 counts.
uint32_t peakZeroPlusTerm(uint32_t zero, int32_t term, float ratio) {
  // The word is read as signed: 0xC0000000 is -1073741824, and a term of 100 at ratio 1.5 adds
  // 150, giving 0xC0000096. The way back goes through a 64-bit integer, since converting a
  // negative double straight to unsigned is undefined.
  const double sum = static_cast<double>(static_cast<int32_t>(zero)) + static_cast<double>(static_cast<float>(term) * ratio);
  return static_cast<uint32_t>(static_cast<int64_t>(sum));
}

void setCWProcessingMode(Channel* c, uint32_t mode) {
  // Does nothing when the measurement path has no CW channel.
  if (c->measPath->cwChannel != nullptr) c->measPath->cwChannel->processingMode = mode;
}

int DSPState() {
  if (channelA != nullptr) corvid1_printf(1, "CHA DSPState %d\n", channelA->measPath->dsp->read_processingState());
  if (channelB != nullptr) corvid1_printf(1, "CHB DSPState %d\n", channelB->measPath->dsp->read_processingState());
  return 0;
}
