// What start-up reaches of its neighbour subsystems. Task entries and C functions are weak
// references, except calc_create, which every program with start-up links: each is null until the
// subsystem that defines it is linked in, and its step is skipped (with a progress line) until
// then. Each subsystem defines its function with exactly the signature declared here.
#pragma once
#include "platform/vxtypes.h"

struct process;

// The calculate object as start-up uses it: its initialise operation and the process object that
// starts "CALC" with the object as argument. The calculate subsystem keeps these members first.
struct Calculate_Tag {
  void (*initialise)(Calculate_Tag* self);
  process* calcProcess;
};

// Task entries: "DISP", "FPAN", "INIT" and "tWebStart". Each of the first three gives
// processReadySemaphore once its own start-up is done.
[[gnu::weak]] int display_process();
[[gnu::weak]] int fplp_process();
[[gnu::weak]] int measurement_init_process();
[[gnu::weak]] int WebStart();

// The keyboard object of the display (its keypad glue), released at the end of start-up.
struct fp_Keyboard;
[[gnu::weak]] fp_Keyboard* keyboard_current();
// The display observer attached to the channels and the calculate object, once the front-panel
// task has built the display object (nothing happens without one).
[[gnu::weak]] void display_attachObservers();
// The calculate object, or null when it cannot be built.
Calculate_Tag* calc_create();
// Hardware start-up: every board, then the acquisition-board controllers.
extern "C" {
[[gnu::weak]] bool HardwareInit();
}
// The LAN singletons: the LAN manager (which starts the LAN configuration) and the FTP-server
// controller; false when either cannot be made.
[[gnu::weak]] bool NetInit();
// The self-test routines of the command shell.
[[gnu::weak]] void shelltests_addShellCommands();
// The diagnostic unit's routines of the command shell.
[[gnu::weak]] void diag_addShellCommands();
// Recorder output 0 or 1 (its limits reloaded and its DAC at 0).
struct recorder;
[[gnu::weak]] recorder* recorder_create(int index);
// The power reference object `calibrator` (created once; later calls do nothing).
[[gnu::weak]] void calibrator_startUp();
// The cal-factor and offset table stores `cfTable` and `fdoTable` (created once).
[[gnu::weak]] void userTables_startUp();
