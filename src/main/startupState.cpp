// The objects start-up builds and its neighbours share: kept apart from the root task so that a
// subsystem using them does not bring the whole start-up sequence into its program.
#include "src/main/startup.h"

BootParams sysBootParams = {};
StartupSettings startupSettings;
int webServerStarted = 0;
SEM_ID processReadySemaphore = nullptr;
SEM_ID scpiGuardSemaphore = nullptr;
SEM_ID resetSemaphore = nullptr;
Calculate_Tag* calculate = nullptr;
recorder* recorders[2] = {nullptr, nullptr};
int display_process_pid = 0;
int fplp_process_pid = 0;
int measurement_init_process_pid = 0;
std::atomic<unsigned char> initialisationComplete{0};
