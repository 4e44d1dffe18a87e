/*
 * Brings the instrument back to a defined state for *RST and the presets. reset_instrument does
 * the whole job under one lock: it saves the settings that must survive, stops the channels,
 * initialises the state, writes the saved settings back, applies a set-up where one is asked for,
 * and then has reset_objects bring tasks, screens, windows and channels into line with the new
 * state. The state has to be final before reset_objects runs, because the objects reload from it.
 * reset_stopChannels, reset_objects and reset_restartChannels can also be called separately, in
 * that order, around another change of state.
 */
#include "src/meas/reset.h"

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/fpanel/fp2.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "platform/events.h"
#include "platform/msgq.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/disp.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/hardware/motherboard/MotherboardTriggerControl.h"
#include "src/main/neighbours.h"
#include "src/main/startup.h"
#include "src/meas/calculate.h"
#include "src/meas/calibrator.h"
#include "src/meas/ccdf_window_calls.h"
#include "src/meas/cftables.h"
#include "src/meas/channel.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/debug.h"
#include "src/meas/display_port.h"
#include "src/meas/fdotables.h"
#include "src/meas/predefinedsetups.h"
#include "src/meas/recorder.h"
#include "src/meas/saverecall.h"
#include "src/meas/sensor_connect.h"
#include "src/meas/trigger.h"
#include "src/meas/window.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/set_apply.h"

int resetHandshakeTimeoutTicks = -1;
int resetChannelLockTimeoutTicks = -1;

namespace {

std::mutex resetLock;   // one reset at a time

// A negative override selects the default of ten seconds' worth of ticks, 600 at a clock rate of
// 60. An override of 0 is honoured and means no waiting.
int handshakeTicks() { return resetHandshakeTimeoutTicks >= 0 ? resetHandshakeTimeoutTicks : 10 * sysClkRateGet(); }
int channelLockTicks() {
  return resetChannelLockTimeoutTicks >= 0 ? resetChannelLockTimeoutTicks : 60 * sysClkRateGet();
}

// A kept setting: its first `elements` elements are read before the preset and written back.
struct Kept {
  const Is_IdStruct* d;
  int32_t elements;
};

const Kept kKept[] = {
    {IST_number_of_channels, 1}, {IST_qxibAddress, 1}, {IST_diag_bist_post, 1}, {IST_serv_vers_proc, 1},
    {IST_serv_vers_syst, 1}, {IST_lang_mode, 1}, {IST_syst_comm_telnet_portNo, 1}, {IST_lanHostNameStr, 1},
    {IST_sensor_zero_lower_ChA, 10}, {IST_sensor_zero_upper_ChA, 10}, {IST_sensor_cal_offset_ChA, 10},
    {IST_rangeCalScaleFactor_ChA, 10}, {IST_sensor_zero_lower_ChB, 10}, {IST_sensor_zero_upper_ChB, 10},
    {IST_sensor_cal_offset_ChB, 10}, {IST_rangeCalScaleFactor_ChB, 10}, {IST_sensor_zero_peak_ChA, 4},
    {IST_sensor_zero_peak_ChB, 4}, {IST_sensor_cal_offset_peak_ChA, 2}, {IST_sensor_cal_offset_peak_ChB, 2},
    {IST_sensor_pellin_dacC_offset, 2}, {IST_sensor_pellin_dacD_offset, 2}, {IST_quigglePathGain, 2},
    {IST_sense_corr_cset_sel, 2}, {IST_sense_corr_cset2_sel, 2}, {IST_sense_corr_cset_state, 2},
    {IST_sense_corr_cset2_state, 2}, {IST_cal_rcal, 1}, {IST_sensorLongCableOption, 1},
    {IST_using_alternate_manufacString, 1}, {IST_using_alternate_modelString, 1}, {IST_alternate_manufacString, 1},
    {IST_alternate_modelString, 1},
};
// Read only after the channels have stopped and written back after they have restarted, unlike the
// main group, which returns before the set-up is applied.
const Kept kKeptAroundChannels[] = {{IST_serv_bist_calibrator, 1}, {IST_bist_print_port, 1}};
// Kept for *RST only; with the presets these settings come from the initialised state and the
// chosen set-up.
const Kept kKeptRecorders[] = {{IST_recorderWindow, 2}, {IST_recorderOutput, 2}, {IST_recorderMax, 2},
                               {IST_recorderMin, 2}, {IST_calc_recorderOutput, 4}};

// The values of a group of kept settings, element by element in the group's order; a string
// element takes at most 96 bytes (the longest kept string holds 50).
struct KeptValues {
  struct Value {
    const Is_IdStruct* d;
    int32_t element;
    uint8_t type;
    // False when the read failed or the string was too long. writeBack skips such an element, so
    // the initialised value stands instead of a block of zeros.
    bool read;
    // Aligned to 8 bytes so that a double or a 64-bit integer can be read straight into it.
    alignas(8) std::array<uint8_t, 96> bytes;
  };
  std::vector<Value> values;

  template <size_t N>
  void read(const Kept (&group)[N]) {
    for (const Kept& k : group) {
      const uint8_t type = istateHandle->dataType(istateHandle, k.d);
      const bool fits = type != nox_STRING || istateHandle->size(istateHandle, k.d) <= 96;
      for (int32_t e = 0; e < k.elements; ++e) {
        Value v{k.d, e, type, false, {}};
        if (fits) v.read = istateHandle->lockedGet(istateHandle, k.d, v.bytes.data(), e, type) == hap_OK;
        values.push_back(v);
      }
    }
  }
  void writeBack() const {
    for (const Value& v : values)
      if (v.read) istateHandle->lockedSet(istateHandle, v.d, v.bytes.data(), v.element, v.type);
  }
};

void sendAndWait(int c, uint32_t event) {
  Channel* ch = channels[c];
  if (ch != nullptr) scpi_sendEventToChannelAndWait(ch, event);
}

// The value travels by address with a separate type tag, so T must have the size the tag implies,
// such as uint16_t with nox_U16. T is therefore best spelt out at the call instead of being
// deduced from a literal.
template <typename T>
void put(const Is_IdStruct* d, int32_t element, uint8_t type, T value) {
  istateHandle->lockedSet(istateHandle, d, &value, element, type);
}

// Sets the task's reset flag, sends it event 0x100 and waits (bounded) for its acknowledgement.
// A task that does not run is not waited for; on expiry the flag is cleared again so the task
// does not drop its events for good.
void handshake(const char* name, std::atomic<uint8_t>* flag, int task) {
  if (task == 0 || taskIdVerify(task) != OK) return;
  *flag = 1;
  eventSend(task, 0x100);
  if (semTake(resetSemaphore, handshakeTicks()) != OK) {
    *flag = 0;
    corvid1_printf(1, "reset: no %s hand-shake; going on\n", name);
  }
}

// The lock keeps this apart from other holders of the same channel's lock. When it can't be had in
// time the reset carries on without it, and the lock is then not given back, since giving a
// semaphore that was not taken would let two holders in.
void resetChannelObjects(int c) {
  Channel* ch = channels[c];
  if (ch == nullptr) return;
  SEM_ID lock = reset_channelLock(c);
  const bool locked = lock != nullptr && semTake(lock, channelLockTicks()) == OK;
  if (!locked) corvid1_printf(1, "reset: channel %d re-initialisation lock not free; going on\n", c);
  if (ch->ccdfCtrl != nullptr) ch->ccdfCtrl->reset();
  if (ch->trig != nullptr) ch->trig->resetInstanceVars(ch->trig);
  ch->resetInstanceVars(true);
  sensor* s = ch->sensorRecord;
  if (s != nullptr && s->kind.load() != SENSOR_KIND_NONE && s->preset != nullptr) s->preset(s);
  if (locked) semGive(lock);
}

MotherboardTriggerControl* triggerControl() {
  if (hwManager == nullptr) return nullptr;
  auto* mb = dynamic_cast<MotherboardAssembly*>(hwManager->GetHardware(HardwareManager::MOTHERBOARD));
  return mb != nullptr ? mb->GetTrigCtrlHandle() : nullptr;
}

}  // namespace

// Both semaphores are created together on the first call, whichever task makes it, and start out
// free. A channel other than 0 or 1 gets null, which the caller must test for.
SEM_ID reset_channelLock(int channel) {
  static SEM_ID locks[2] = {nullptr, nullptr};
  static std::once_flag once;
  std::call_once(once, [] {
    for (SEM_ID& l : locks) l = semBCreate(SEM_Q_FIFO, SEM_FULL);
  });
  return channel == 0 || channel == 1 ? locks[channel] : nullptr;
}

void IeeeRst() {
  const ResetRequest r{2, 0};
  reset_instrument(1, &r);
}

void preset(int32_t setup) {
  const ResetRequest r{1, setup};
  reset_instrument(0, &r);
}

void fpPreset(int32_t setup) {
  const ResetRequest r{0, setup};
  reset_instrument(0, &r);
}

// A count of 2 stops both channels; any other value stops channel 0 only. The abort flag goes up
// before the event is sent, so a measurement in progress is told to give up before the wait
// begins.
void reset_stopChannels(uint8_t count) {
  for (int c = 0; c < (count == 2 ? 2 : 1); ++c) {
    Channel* ch = channels[c];
    if (ch == nullptr) continue;
    if (ch->measInProgress.load() != 0) ch->abortRequested = 1;
    sendAndWait(c, TRIGGERED_MODE_EVENT);
  }
}

// A channel runs continuously only if the state asks for it and its trigger source is one of the
// five listed. Continuous set with source 3, for example, still ends in triggered mode, and so
// does a failed read, because the flag starts at 0.
void reset_restartChannels(uint8_t count) {
  for (int c = 0; c < count && c < 2; ++c) {
    const int32_t source = trigger_getTriggerSource(c);
    uint8_t continuous = 0;
    if (istateHandle != nullptr) istateHandle->lockedGet(istateHandle, IST_init_continuous, &continuous, c, nox_BOOLEAN);
    const bool real = source == 0 || source == 1 || source == 2 || source == 5 || source == 6;
    sendAndWait(c, continuous != 0 && real ? CONTINUOUS_MODE_EVENT : TRIGGERED_MODE_EVENT);
  }
}

void reset_objects(uint8_t count) {
  const int n = count == 2 ? 2 : 1;
  if (resetSemaphore != nullptr) {
    // Empties the semaphore first. An acknowledgement that came in after an earlier wait had
    // expired would otherwise be taken for the answer to the next hand-shake.
    while (semTake(resetSemaphore, NO_WAIT) == OK) {
    }
  }
  Calculate* calc = calc_instance();
  if (resetSemaphore != nullptr) {
    if (calc != nullptr && calc->proc != nullptr) handshake("calculate", &calc->resetting, calc->proc->taskId);
    if (std::atomic<uint8_t>* pending = displayPort_resetPendingFlag(); pending != nullptr)
      handshake("display", pending, display_process_pid);
  }
  if (trigOutMsgQ != nullptr) {
    for (char m : {char(4), char(5)})
      if (msgQSend(trigOutMsgQ, &m, 1, channelLockTicks(), MSG_PRI_NORMAL) != OK)
        corvid1_printf(1, "reset: trigger-output queue full; going on\n");
  }
  // Closing a screen lays the measurement windows out again with the formats the display shows
  // until its window state is re-read below, and so writes those formats into the state: the
  // formats the state holds now (preset, set up or recalled) are kept across the closes.
  int32_t formats[2] = {0, 0};
  if (istateHandle != nullptr)
    for (int f : {0, 1}) istateHandle->lockedGet(istateHandle, IST_disp_wind_form, &formats[f], f, nox_ENUM);
  displayPort_removeFullScreens();
  if (saveRecall != nullptr) saveRecall->allDone();
  if (cfTable != nullptr) cfTable->allDone();
  if (fdoTable != nullptr) fdoTable->allDone();
  displayPort_removeCurrentScreen();
  if (istateHandle != nullptr)
    for (int f : {0, 1}) put<int32_t>(IST_disp_wind_form, f, nox_ENUM, formats[f]);

  displayPort_returnToInitialMenu();
  if (fp2Handle != nullptr) fp2Handle->reset(fp2Handle);

  // Clearing also reloads the limits from the state. For *RST the kept limits are already back
  // there, so it is those the recorders pick up.
  for (recorder* r : recorders)
    if (r != nullptr) r->clear(r);
  displayPort_initialiseWindowState();
  if (calc != nullptr)
    for (window* w : calc->windows)
      if (w != nullptr) w->reset(w);

  for (int c = 0; c < n; ++c) resetChannelObjects(c);

  for (channel_t c : {channel_t(0), channel_t(1)}) {
    if (cfTable != nullptr) cfTable->reset(c);
    if (fdoTable != nullptr) fdoTable->reset(c);
  }
  if (calibrator != nullptr) calibrator->initialise();

  if (calc != nullptr) calc->resetWindows(calc);
  displayPort_attachObservers();
  displayPort_initialise();
  displayPort_setDisplayFormat(displayPort_displayFormat());

  for (int w : {0, 2, 1, 3}) displayPort_clearCondition(9, w);
  // The conditions are cleared for both channels first and 15 is then raised again where no sensor
  // is present. In the reverse order the clearing would wipe out what had just been raised.
  for (int code : {19, 20, 15})
    for (int c : {0, 1}) displayPort_clearCondition(code, c);
  for (int c : {0, 1}) {
    const sensor* s = channels[c] != nullptr ? static_cast<const sensor*>(channels[c]->sensorRecord) : nullptr;
    if (s == nullptr || s->kind.load() == SENSOR_KIND_NONE) displayPort_setCondition(15, c);
  }

  if (istateHandle != nullptr) {
    uint8_t rcal = 0;
    istateHandle->lockedGet(istateHandle, IST_cal_rcal, &rcal, 0, nox_BOOLEAN);
    // The value comes from the state, where the main kept group has put back the setting from
    // before the reset, and is applied again here.
    scpi_cal_rcal(rcal);
    for (int c : {0, 1}) {
      put<int32_t>(IST_sense_speed, c, nox_ENUM, 0);
      put<uint16_t>(IST_trig_count, c, nox_U16, 1);
    }
  }
  // Sent after the speed in the state has been set to 0, and only to a channel whose own speed
  // state still differs from it.
  for (int c : {0, 1})
    if (channels[c] != nullptr && channels[c]->speedState.load() != 0) sendAndWait(c, SPEED_EVENT);

  displayPort_refresh();
  if (fp2Handle != nullptr) {
    fp2Handle->setServiceBits(fp2Handle, FP2_SERVICE_ALL);
    fp2Handle->service(fp2Handle);
  }
  batteryPollingFlag = 1;
}

// The source selects the route: 0 is the front-panel preset, 1 the remote preset and 2 *RST, which
// loads no set-up but restores the recorder settings. The rst argument is separate and only
// decides whether continuous initiation is switched off. A null request or a missing state handle
// returns before anything is touched.
void reset_instrument(int rst, const ResetRequest* request) {
  if (istateHandle == nullptr || request == nullptr) return;
  std::lock_guard<std::mutex> one(resetLock);
  resetInProgress = 1;
  displayPort_endShownSelfTest();

  for (Channel* ch : channels)
    if (ch != nullptr) ch->tempReadHoldoff = 50;

  KeptValues kept, aroundChannels, recorderSettings;
  kept.read(kKept);
  uint8_t count = 2;
  istateHandle->lockedGet(istateHandle, IST_number_of_channels, &count, 0, nox_U8);
  // A failed read leaves the 2 set above, and any value but 1 is treated as two channels, so the
  // loops below stay within 0 and 1.
  if (count != 1) count = 2;
  for (int c = 0; c < count; ++c) displayPort_setInputSettingsRangeFlag(c, 0);
  if (request->source == 2) recorderSettings.read(kKeptRecorders);

  // The channels are stopped before the state is initialised, so that they do not measure with
  // settings that are being replaced.
  reset_stopChannels(count);
  DCASNotify();
  taskDelay(5);
  scpi_speed(0, 0);
  scpi_speed(1, 0);

  aroundChannels.read(kKeptAroundChannels);
  istateHandle->lock(istateHandle);
  const HapCode h = istateHandle->init(istateHandle, nullptr, 0);
  istateHandle->unlock(istateHandle);
  if (h != hap_OK) meas_debugPrint("*** IState initialization failed ***\n");
  // Done before the set-up is applied, so a set-up that writes one of these settings has the last
  // word. It also runs when the initialisation has failed, which is only logged.
  kept.writeBack();

  if (request->source == 1)
    predefinedSetups_preset(request->setup, 0);
  else if (request->source == 0)
    predefinedSetups_preset(request->setup, 1);
  else if (request->source == 2)
    recorderSettings.writeBack();

  // Must come before reset_restartChannels, which reads this flag: at 0 it puts the channels into
  // triggered mode after *RST.
  if (rst == 1)
    for (int c = 0; c < count; ++c) put<uint8_t>(IST_init_continuous, c, nox_BOOLEAN, 0);

  reset_objects(count);
  reset_restartChannels(count);
  aroundChannels.writeBack();

  if (MotherboardTriggerControl* t = triggerControl()) {
    t->trigOutSelect(1);
    t->trigOutSync(0);
    t->enablePeakCwExtTrigSync(0);
    t->enableChopSync(1);
  }
  if (request->source == 2 || request->setup == 0) put<uint8_t>(IST_trig_output, 0, nox_BOOLEAN, 0);
  ccdfWindowCalls_reset();

  resetInProgress = 0;
  meas_debugPrint("reset: complete\n");
}
