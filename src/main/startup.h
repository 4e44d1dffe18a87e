// The application entry and the root task.
//
// usrAppInit starts the LAN configuration and, once, the web server task, sets the clock to 100
// ticks a second, demotes "tLogTask" and, unless boot flag 0x1000 (development mode) is set,
// spawns "tMAIN". In development mode it only sets the debug-log threshold to 3; `starttheapp`
// or `go` on the console starts the application.
//
// root_process builds the instrument once, in a fixed order, starting "DISP", "FPAN", "INIT" and
// "CALC" one at a time, each after the previous one gave processReadySemaphore; then it starts
// the 10 Hz task, releases "DISP" with event 0x4, logs the ready line, sets
// initialisationComplete and suspends itself. A failed spawn or a calculate object that cannot be
// built ends the root task with status 1 and no later step runs.
#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "board/bootLine.h"
#include "platform/semaphores.h"
#include "platform/vxtypes.h"

struct Calculate_Tag;
struct Pit_Tag;
struct recorder;
struct fp_Keyboard;

// The subsystems the application entry and the root task start, each by its own entry point.
// The program's table (programNeighbours) names the subsystems themselves.
struct StartupNeighbours {
  int (*webStart)();
  void (*selfTestShellCommands)();
  void (*diagShellCommands)();
  int (*splash)();
  bool (*hardwareInit)();
  void (*saveRecallStartUp)();
  void (*userTablesStartUp)();
  void (*calibratorStartUp)();
  recorder* (*recorderCreate)(int index);
  int (*displayProcess)();
  int (*fplpProcess)();
  Calculate_Tag* (*calcCreate)();
  int (*measurementInitProcess)();
  void (*displayAttachObservers)();
  // A status condition on the display object (condition, channel).
  void (*displaySetCondition)(int condition, int channel);
  fp_Keyboard* (*keyboardCurrent)();
};
extern const StartupNeighbours programNeighbours;

constexpr int BOOT_FLAG_NO_APPLICATION = BOOT_FLAG_DEVELOPMENT;   // 0x1000
constexpr UINT32 DISPLAY_EVENT_START_LOOP = 0x4;

// The operating system's boot parameters; start-up reads only the flags.
extern BootParams sysBootParams;

// Start-up settings of this build, from the command line.
struct StartupSettings {
  std::string bind = "127.0.0.1";   // SCPI services' address (told to the LAN services)
  int socketPort = 5025;            // 0: any free port
  int telnetPort = -1;              // at power-up; -1: 23 (later starts take the state's)
  bool exitWithoutLan = false;      // the executable gives up when it cannot serve SCPI
  bool vxi11 = false;               // VXI-11 starts (port-mapper registration)
};
extern StartupSettings startupSettings;

extern int webServerStarted;
extern SEM_ID processReadySemaphore;
extern SEM_ID scpiGuardSemaphore;
extern SEM_ID resetSemaphore;
extern Calculate_Tag* calculate;
// The two recorder outputs (output 0 and 1), created by the root task; null until then.
extern recorder* recorders[2];
extern int display_process_pid;
extern int fplp_process_pid;
extern int measurement_init_process_pid;
// Set to 1 as the last act of start-up; read by any task.
extern std::atomic<unsigned char> initialisationComplete;

void usrAppInit(const StartupNeighbours& neighbours = programNeighbours);
// Spawn "tMAIN" (the root task over `neighbours`): 0, or -1 when the spawn failed.
int starttheapp(const StartupNeighbours& neighbours = programNeighbours);
int go();
void messOn();    // debug-log threshold 3
void messOff();   // debug-log threshold 1
void setup_colour_logging();
int root_process(const StartupNeighbours& neighbours = programNeighbours);
// Spawns `entry` as a task with no arguments and stores its id (or -1) in *pid; 0, or non-zero
// after logging "Spawn %s process failed! \n".
int spawn_process(const char* name, int priority, int stackSize, int (*entry)(), int* pid);
// The spawn spawn_process uses (tests make it fail).
extern int (*root_taskSpawnFn)(const char* name, int priority, int options, int stackSize,
                                std::function<void()> body);

// The console commands starttheapp, go, messOn, messOff and setup_colour_logging.
void startup_addShellCommands();

// Logs the remote interfaces the instrument manager started (GPIB with its address, VXI-11).
// When the raw-socket or telnet server does not serve it says so on standard error, and with
// exitWithoutLan the executable ends.
void reportRemoteInterfaces();
// The raw-socket and telnet servers' ports (0 while one does not serve).
int lanSocketPort();
int lanTelnetPort();
// The services the ready line names with their ports: the SCPI servers and remote interfaces,
// then what readyServicesExtra adds (the executable's web, FTP, log-sink and bench services).
std::string readyServices();
extern std::string (*readyServicesExtra)();

// Logs the same progress lines ("LAN progress", "LAN host name") for the LAN manager's first
// start, once the manager exists; a later call does nothing.
void watchLanManagerProgress();
