// The root task: builds the instrument in its fixed order.

#include "framework/logctrl.h"
#include "framework/logging.h"
#include "board/LanManager.h"
#include "manager/NoxManager.h"
#include "src/diag/sysdiag.h"
#include "platform/busmem.h"
#include "platform/events.h"
#include "platform/logger.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/common/Reporter.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/drivers/channelHead.h"
#include "src/drivers/keyboard.h"
#include "src/drivers/pit.h"
#include "src/diag/diag_misc.h"
#include "src/diag/selftest/shelltests.h"
#include "src/display/conditions.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/fpanel/fplp.h"
#include "src/hardware/HardwareManager.h"
#include "src/main/neighbours.h"
#include "src/meas/calibrator.h"
#include "src/meas/cftables.h"
#include "src/meas/channel.h"
#include "src/meas/recorder.h"
#include "src/meas/saverecall.h"
#include "gui/graphics/splash.h"
#include "src/main/powerup.h"
#include "src/scpi/status_init.h"
#include "src/main/startup.h"
#include "src/utils/process.h"
#include "web/interface/webPages.h"

int (*root_taskSpawnFn)(const char*, int, int, int, std::function<void()>) = taskSpawnFn;

namespace {

// Gives display_setCondition the two-argument shape of the table; `display` is read at the call,
// not when the table is built.
void displayCondition(int condition, int channel) { display_setCondition(display, condition, channel); }

void skipped(const char* what, const char* subsystem) {
  corvid1_printf(LOG_PROGRESS, "root_process: %s skipped (%s not built)\n", what, subsystem);
}

// File and line are those of this helper for each caller, so the expression text is what tells the
// semaphores apart in a report.
SEM_ID created(SEM_ID sem, const char* expression) {
  if (sem == nullptr) handle_assert_error(expression, __FILE__, __LINE__);
  return sem;
}

// The debug-log sink's port once its task listens (0 takes any free one), so a client can find it.
void reportLogPort(int logTask) {
  // Waits one tick at a time for at most two seconds (200 passes at 100 ticks a second). It stops
  // early once a port is known, when Init gave no task, or when the task has ended.
  for (int i = 0; i < sysClkRateGet() * 2 && LogCtrl::ListeningPort() == 0 && logTask != -1 &&
                  taskIdVerify(logTask) == OK;
       ++i)
    taskDelay(1);
  if (LogCtrl::ListeningPort() != 0)
    corvid1_printf(0, "LogCtrl: debug log sink on port %d.\n", LogCtrl::ListeningPort());
}

constexpr int kRootFailed = 1;

}  // namespace

// Filled by position, so the order must follow StartupNeighbours. Several neighbouring entries
// share one type, such as the three start-ups from saveRecall to calibrator; swapping them would
// compile and silently change the start order.
const StartupNeighbours programNeighbours = {
    WebStart, shelltests_addShellCommands, diag_addShellCommands, startSplashDispProcess, HardwareInit,
    saveRecall_startUp, userTables_startUp, calibrator_startUp, recorder_create, display_process,
    fplp_process, calc_create, measurement_init_process, display_attachObservers, displayCondition,
    keyboard_current,
};

// The entry's result is dropped. *pid is written only after the spawn returns, so the new task
// cannot count on finding its own id there when it begins.
int spawn_process(const char* name, int priority, int stackSize, int (*entry)(), int* pid) {
  const int tid = root_taskSpawnFn(name, priority, 0, stackSize, [entry] { entry(); });
  *pid = tid == ERROR ? -1 : tid;
  if (*pid == -1) {
    corvid1_printf(LOG_PROGRESS, "Spawn %s process failed! \n", name);
    return 1;
  }
  return 0;
}

// An id of 0 (not started yet) or -1 (spawn failed) is passed over, so this can also run before
// the tasks exist. Each channel head is loaded once, so the pointer tested is the pointer used.
void setup_colour_logging() {
  ColourLogging(1);
  if (ChannelHead* a = channelHeads[0].load()) SetTaskColour(a->taskId, "green", "black");
  if (ChannelHead* b = channelHeads[1].load()) SetTaskColour(b->taskId, "blue", "white");
  if (display_process_pid > 0) SetTaskColour(display_process_pid, "red", "black");
  if (fplp_process_pid > 0) SetTaskColour(fplp_process_pid, "yellow", "black");
  if (measurement_init_process_pid > 0) SetTaskColour(measurement_init_process_pid, "magenta", "black");
}

int root_process(const StartupNeighbours& n) {
  // 1, 2: heap check bounds (the heap lives in bus memory: from its start to the end of the
  // 32 MB of RAM) and the memory defaults.
  memCheckSetup(nullptr, reinterpret_cast<const void*>(uintptr_t(BUSMEM_BASE)),
                reinterpret_cast<const void*>(0x1FFFFFFu));
  memoryInit();
  n.selfTestShellCommands();
  n.diagShellCommands();

  // 3
  char version[32];
  version_getVersion(version);
  corvid1_printf(LOG_PROGRESS, "VERSION: %s..\n", version);
  corvid1_printf(LOG_PROGRESS, "FW_DATE: %s..\n", __DATE__);
  corvid1_printf(LOG_PROGRESS, "FW_TIME: %s..\n", __TIME__);
  corvid1_printf(LOG_PROGRESS, "-----------------------------------------\n");

  // 4
  processReadySemaphore = created(semBCreate(SEM_Q_FIFO, SEM_EMPTY), "processReadySemaphore != NULL");
  // A mutex starts out available, while the two binary semaphores are created empty: a take on
  // those blocks until some task gives them. The start-up waits below rely on that.
  scpiGuardSemaphore = created(semMCreate(SEM_Q_FIFO), "scpiGuardSemaphore != NULL");
  resetSemaphore = created(semBCreate(SEM_Q_FIFO, SEM_EMPTY), "resetSemaphore != NULL");

  // 5
  n.splash();

  // 6
  reportLogPort(LogCtrl::Init());

  // 7: every board; a missing one only stays absent.
  n.hardwareInit();

  // 8: the manager starts the remote interfaces (LAN, GPIB, USB) as it is created, through the
  // servers' table installed here.
  NoxManager::RemoteOverrides remote;
  remote.socketPort = startupSettings.socketPort;
  remote.telnetPort = startupSettings.telnetPort;
  remote.vxi11 = startupSettings.vxi11;
  NoxManager::SetRemoteOverrides(remote);
  NoxManager::SetRemoteStarts(noxRemoteStarts());
  noxRemoteShellCommandsAdd();
  // A failure here ends the root task before any of the four tasks is spawned; the power-up step
  // below asks this manager for the address.
  if (!NoxInit()) {
    corvid1_printf(1, "root_process: the instrument manager could not be created.\n");
    return kRootFailed;
  }
  reportRemoteInterfaces();
  if (reporter != nullptr) reporter->ReportStoredHappenings();

  // 9
  status_report(HAP_POWER_ON);

  // 10, 11
  taskDelay(2 * sysClkRateGet());
  // Runs after a pause of two seconds, given in ticks so that it holds at any clock rate.
  set_IStates_to_power_up_values();

  // 12, 13
  n.saveRecallStartUp();
  n.userTablesStartUp();
  n.calibratorStartUp();
  // An output that cannot be created stays null in `recorders` and does not stop start-up, so
  // users of the array must expect null.
  for (int r = 0; r < 2; ++r) {
    recorders[r] = n.recorderCreate(r);
    if (recorders[r] != nullptr) recorders[r]->reloadLimits(recorders[r]);
  }

  // 14
  pit = pit_create();
  // Only initialised here; pit_start comes after CALC has reported ready.
  if (pit != nullptr) pit_initialise(pit);

  // 15
  corvid1_printf(LOG_PROGRESS, "root_process: Starting display process\n");
  // In VxWorks numbering a lower number is more urgent, so INIT at 110 ranks before CALC at 130,
  // FPAN at 140 and DISP at 160.
  if (spawn_process("DISP", 160, 9000, n.displayProcess, &display_process_pid)) return kRootFailed;
  // The semaphore does not say who gave it, and two gives before a take count as one. So only one
  // task may be starting at a time, and each spawn needs its own take. There is no timeout: a task
  // that never gives it stops start-up here.
  semTake(processReadySemaphore, WAIT_FOREVER);

  // 16
  corvid1_printf(LOG_PROGRESS, "root_process: Starting fpanel process\n");
  if (spawn_process("FPAN", 140, 12000, n.fplpProcess, &fplp_process_pid)) return kRootFailed;
  semTake(processReadySemaphore, WAIT_FOREVER);

  // 17
  calculate = n.calcCreate();
  if (calculate == nullptr) return kRootFailed;

  // 18
  corvid1_printf(LOG_PROGRESS, "root_process: Starting measurement initialisation process\n");
  if (spawn_process("INIT", 110, 6000, n.measurementInitProcess, &measurement_init_process_pid))
    return kRootFailed;
  semTake(processReadySemaphore, WAIT_FOREVER);

  // 19
  corvid1_printf(LOG_PROGRESS, "root_process: Starting calculate initialisation process\n");
  if (calculate != nullptr) {
    // Runs in the root task before CALC exists, so the object is initialised and its observers
    // attached by the time the task receives it.
    if (calculate->initialise) calculate->initialise(calculate);
    n.displayAttachObservers();
    n.displaySetCondition(15, 0);
    n.displaySetCondition(15, 1);
    // CALC is spawned through the object's own process rather than spawn_process, because its
    // entry needs the object as argument. A missing process object counts as a failed spawn.
    process* calc = calculate->calcProcess;
    if (calc == nullptr ||
        calc->spawn(calc, "CALC", 130, 4000, reinterpret_cast<_Vx_usr_arg_t>(calculate)) != 0)
      return kRootFailed;
    semTake(processReadySemaphore, WAIT_FOREVER);
  } else {
    skipped("\"CALC\"", "calculate object");
  }

  // 20, 21, 22
  if (pit != nullptr) pit_start(pit);
  corvid1_printf(LOG_PROGRESS, "root_process: all processes started\n");
  // VxWorks keeps a sent event pending, so it is not lost if DISP has given the semaphore but not
  // yet reached its eventReceive.
  if (display_process_pid > 0) eventSend(display_process_pid, DISPLAY_EVENT_START_LOOP);

  // 23: keys pressed during start-up waited in the FIFO, locked; they go now.
  if (fp_Keyboard* k = n.keyboardCurrent()) {
    // The FIFO is emptied before the unlock, so what was pressed during start-up is dropped rather
    // than handled once the keyboard is released.
    k->clearKeyFifo(k);
    k->unlock(k);
    k->clearBusy(k);
  } else {
    skipped("keypad release", "keypad glue");
  }

  // 24
  if (lanManager != nullptr)
    lanManager->ProcessStoredEvents();
  else
    skipped("LAN manager's stored events", "LAN manager");

  // 25, 26, 27
  setup_colour_logging();
  // logMsg passes on the pointer and the text is formatted later by the log task, so the string
  // must outlive the call. It does because the task suspends below with this frame intact; a
  // temporary in the call would not.
  const std::string services = readyServices();
  logMsg("Tessaline: ready: %s\n", reinterpret_cast<_Vx_usr_arg_t>(services.c_str()));
  initialisationComplete = 1;
  // Id 0 means the calling task. The return is reached only if someone resumes it.
  taskSuspend(0);
  return -1;
}
