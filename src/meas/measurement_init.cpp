// The measurement start-up task "INIT": the shared semaphores, the sensor I2C clock, the CW engine,
// one channel per measurement board with its board EEPROM, the channel tasks one after the other,
// then sensor detection. It ends suspended.
#include "src/meas/measurement_init.h"

#include <vector>

#include "framework/logging.h"
#include "framework/status/shr.h"
#include "framework/units/scpiunits.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "manager/NoxRemote.h"
#include "platform/semaphores.h"
#include "platform/shell.h"
#include "platform/tasks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/hardware/motherboard/MotherboardSensorCtrl.h"
#include "src/main/startup.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/display_port.h"
#include "src/meas/eeprom.h"
#include "src/meas/istate_access.h"
#include "src/meas/window.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/measure_bodies.h"
#include "src/scpi/set_apply.h"

namespace {

bool boardHasController(int board) { return DAPAssemblyCtrl::ForChannel(board) != nullptr; }

// Adapts the ten-argument task entry to the channel: the first argument is the Channel pointer
// that spawnChannelTask cast to an integer, the others are unused.
int channelEntry(_Vx_usr_arg_t c, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                 _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
  return Channel::channel_processW(reinterpret_cast<Channel*>(c));
}

int shellDspState(const std::vector<std::string>&, int fd) { return shellAnswer(fd, DSPState()); }

// Without an SCPI handle the error is dropped. The format supplies the channel prefix and the text
// fills its %s.
void reportSystemError(const char* format, const char* text) {
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, hap_systemError, format, text);
}

// Reads a channel's board EEPROM, or takes the default board data.
void readBoardEeprom(Channel* c, const char* note, const char* format) {
  const uint16_t result = c->measPath->ReadEeprom();
  if (result == 0) return;
  meas_debugPrint("%s", note);
  // Replaces the whole board record, so fields that a failed read had already stored do not
  // survive. A checksum mismatch does not lead here: ReadEeprom logs it and still returns 0.
  c->measPath->DefaultEepromData();
  if (result == 2 || result == 3) reportSystemError(format, "Measurement board EEPROM Read Failed - unknown format");
}

int boardDiscovery() {
  int n = 0;
  for (int board = 0; board < 2; ++board) {
    if (!measurement_boardFitted(board)) {
      meas_debugPrint("measurement_init_process: no measurement board %d\n", board);
      continue;
    }
    // Channels are named in the order boards are found, not by board number: with only board 1
    // fitted, that board becomes channel A and n ends as 1, which the start-up then refuses.
    Channel* c = new Channel(n == 0 ? CHANNEL_A : CHANNEL_B);
    channels[n] = c;
    (n == 0 ? channelA : channelB) = c;
    ++n;
  }
  writeState<uint8_t>(IST_number_of_channels, 0, nox_U8, static_cast<uint8_t>(n));
  // Both channel pointers are used below, so the EEPROMs are read only when both boards were
  // found.
  if (n == 2) {
    readBoardEeprom(channelA, "Using default data for MB EEPROM, channel A\n", "Channel A %s");
    readBoardEeprom(channelB, "Using default data for MB EEPROM, Channel B\n", "Channel B %s");
  }
  return n;
}

int spawnChannelTask(const char* name, Channel* c) {
  const int tid = taskSpawn(name, 125, 0, 20000, channelEntry, reinterpret_cast<_Vx_usr_arg_t>(c));
  if (tid == ERROR) {
    corvid1_printf(1, "measurement_init_process: %s could not be spawned\n", name);
    return tid;
  }
  // The id is the address for the channel's events, such as the SENSOR_EVENT that
  // EnableSensorChangeInterrupt sends, so it must be stored before sensor detection is armed.
  c->taskId = tid;
  c->head.taskId = tid;
  channelHeads[c->channel] = &c->head;
  return tid;
}

// The units view: the engineering prefix a linear entry started with (none until the display
// keeps its window state).
int entryPrefixCode() { return displayPort_entryPrefixCode(); }
const Scum_InstrumentView kUnitsView{entryPrefixCode, nullptr, nullptr};

}  // namespace

bool (*measurement_boardFitted)(int board) = boardHasController;

// The order of the steps matters. The CW engine is created before the channels because a MeasPath
// asks cwStuff for its CW channel once, in its constructor, and would otherwise keep null. The
// channel tasks come before sensor detection because detection may send them events at once.
int measurement_init_process() {
  // 1, 2
  meas_debugPrint("Measurement initialisation process started\n");
  shellCommandAdd("DSPState", shellDspState, "each channel's DSP processing state (log level 1)");
  // The remote connections' device clear, group execute trigger and return to local.
  NoxRemoteHooks& hooks = noxRemoteHooks();
  hooks.deviceClear = DCASNotify;
  hooks.clientGone = clientGoneNotify;
  hooks.groupExecuteTrigger = virr_Get_Notify;
  hooks.localMode = scpi_initialiseLocalMode;
  // Created empty, so the semTake after each spawn blocks until the semaphore is given, which
  // starts the channel tasks one at a time.
  if (channelProcessReadySemaphore == nullptr) channelProcessReadySemaphore = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  // 3
  auto* mb = hwManager != nullptr
                 ? dynamic_cast<MotherboardAssembly*>(hwManager->GetHardware(HardwareManager::MOTHERBOARD))
                 : nullptr;
  if (mb != nullptr) mb->configureI2cClock(readEnum(IST_sensorLongCableOption, 0));
  // 4, 5
  cwStuff = new cwProcessing;
  if (semTriggerSetupLock == nullptr) semTriggerSetupLock = semMCreate(SEM_Q_FIFO);
  if (semChannelCalLock == nullptr) semChannelCalLock = semMCreate(SEM_Q_FIFO);
  // 6, 7
  const int n = boardDiscovery();
  // Exactly two boards are required. On this path no channel task is spawned and sensor detection
  // is not armed; the error goes to the remote interface and to a pop-up.
  if (n != 2) {
    meas_debugPrint("\nmeasurement_init_process: Incorrect number of measurement boards. Waiting for reset\n\n");
    if (hrScpiHandle == nullptr) handle_assert_error("hrScpiHandle != 0", "src/meas/measurement_init", __LINE__);
    reportSystemError("%s", "No measurement boards");
    displayPort_removeFullScreens();
    displayPort_returnToInitialMenu();
    displayPort_hideMeasurementWindows(0);
    displayPort_requestPopUp(6, " Can't find the\nrequired number of\nmeasurement boards.");
    // Given here as well, so a task waiting for the end of start-up is not left blocked by the
    // missing board.
    if (processReadySemaphore != nullptr) semGive(processReadySemaphore);
    // The loop suspends the task again if something resumes it, so it cannot run on into the steps
    // below.
    for (;;) taskSuspend(0);
  }
  // 8
  displayPort_destroySelfTestBanners();
  // 9
  const char* names[2] = {"CHA", "CHB"};
  for (int i = 0; i < n; ++i)
    if (spawnChannelTask(names[i], channels[i]) != ERROR) semTake(channelProcessReadySemaphore, WAIT_FOREVER);
  scum_setInstrumentView(&kUnitsView);
  // 10
  if (processReadySemaphore != nullptr) semGive(processReadySemaphore);
  // 11, 12
  for (int i = 0; i < n; ++i)
    if (channels[i]->measPath->sensorCtrl != nullptr) channels[i]->measPath->sensorCtrl->resetSensorDetect();
  // A connector that differs from the stored detection makes this call send SENSOR_EVENT to the
  // channel's task instead of arming the interrupt, so a sensor plugged in before start-up is
  // noticed too.
  for (int i = 0; i < n; ++i) channels[i]->measPath->EnableSensorChangeInterrupt();
  meas_debugPrint("measurement_init_process: sensor detection armed\n");
  // 13: no battery option is fitted (its task id stays 0). 14
  for (;;) taskSuspend(0);
}
