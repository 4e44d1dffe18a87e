/*
 * Replaces the subsystems that start-up launches with functions that write to a shared journal or,
 * for the web server, raise a counter, so a test can check which steps ran and in what order.
 * neighbours() hands them out as a table, and root_process calls them through it just as it calls
 * the program's own. The task functions also give processReadySemaphore, which the root task must
 * have created before. The journal is guarded by a mutex, since several tasks write to it, and is
 * never emptied, so entries of an earlier start in the same process remain.
 */
#include "src/main/tests/standins.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/events.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "gui/graphics/splash.h"
#include "src/diag/diag_misc.h"
#include "src/diag/selftest/shelltests.h"
#include "src/display/display_proc.h"
#include "src/drivers/keyboard.h"
#include "src/fpanel/fplp.h"
#include "src/hardware/HardwareManager.h"
#include "src/main/neighbours.h"
#include "src/meas/calibrator.h"
#include "src/meas/cftables.h"
#include "src/meas/channel.h"
#include "src/meas/recorder.h"
#include "src/meas/saverecall.h"
#include "web/interface/webPages.h"
#include "src/main/startup.h"
#include "src/utils/process.h"

namespace standins {
namespace {
std::mutex journalMutex;
std::vector<std::string> entries;
std::atomic<int> webStartCount{0};

// With a root task that waits, the journal reads "DISP", "DISP ready", "FPAN"; without the wait
// "FPAN" would come before "DISP ready". The second entry is made before the give, because the
// root task may go on at once and record its next step first.
void readyAfterAWhile(const std::string& name) {
  record(name);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  record(name + " ready");
  semGive(processReadySemaphore);
}
}  // namespace

void record(const std::string& what) {
  std::lock_guard<std::mutex> g(journalMutex);
  entries.push_back(what);
}

// Returns a copy made under the lock, so a caller can walk through it while tasks go on recording.
std::vector<std::string> journal() {
  std::lock_guard<std::mutex> g(journalMutex);
  return entries;
}

// Compares whole entries, so "DISP" does not match "DISP ready", and an entry made before the call
// counts at once. With 0 seconds it returns false without looking.
bool waitFor(const std::string& what, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    const auto j = journal();
    if (std::find(j.begin(), j.end(), what) != j.end()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int webStarts() { return webStartCount.load(); }

// The subsystems' stand-ins, under their own names in this namespace.
namespace {

int display_process() {
  standins::readyAfterAWhile("DISP");
  UINT32 got = 0;
  // Blocks until the root task has started everything, so the entry below belongs after "CALC
  // ready".
  eventReceive(DISPLAY_EVENT_START_LOOP, EVENTS_WAIT_ANY, WAIT_FOREVER, &got);
  standins::record("DISP event 0x4");
  // The task must not end, or its id would no longer be valid; the loop suspends it again should
  // anything resume it.
  for (;;) taskSuspend(0);
}

namespace {
// The keyboard object the front-panel task would have made: its release operations record.
fp_Keyboard* standInKeyboard() {
  // One static object serves every call; setting its operations again changes nothing.
  static fp_Keyboard k{};
  k.clearKeyFifo = [](fp_Keyboard*) { standins::record("keyboard flush"); };
  k.unlock = [](fp_Keyboard*) { standins::record("keyboard unlock"); };
  k.clearBusy = [](fp_Keyboard*) { standins::record("keyboard clear busy"); };
  return &k;
}
std::atomic<bool> keyboardMade{false};
}  // namespace

int fplp_process() {
  // Set before the semaphore is given, so the root task finds a keyboard when it asks after its
  // waits. Nothing sets it back.
  keyboardMade = true;
  standins::readyAfterAWhile("FPAN");
  return 0;
}

fp_Keyboard* keyboard_current() { return keyboardMade ? standInKeyboard() : nullptr; }

int measurement_init_process() {
  standins::readyAfterAWhile("INIT");
  return 0;
}

int WebStart() {
  // Counted rather than journalled, so a test can check that a repeated entry start does not
  // launch the server twice.
  webStartCount.fetch_add(1);
  return 0;
}

namespace {
void calcEntry(_Vx_usr_arg_t argument) {
  // The root task stores the object in `calculate` before it spawns CALC, so the two must agree; a
  // mismatch shows up as an extra entry.
  if (reinterpret_cast<Calculate_Tag*>(argument) != calculate) standins::record("CALC wrong argument");
  standins::readyAfterAWhile("CALC");
}
void calcInitialise(Calculate_Tag*) { standins::record("calc initialise"); }
}  // namespace

Calculate_Tag* calc_create() {
  standins::record("calc_create");
  // Static because the root task keeps the pointer and passes it on to CALC. The entry has to be
  // in place before the root task calls spawn.
  static Calculate_Tag object = {calcInitialise, nullptr};
  object.calcProcess = process_create();
  object.calcProcess->entry = calcEntry;
  return &object;
}

// The neighbours the root task starts before its tasks and after CALC: each only records.
void shelltests_addShellCommands() { standins::record("self-test shell commands"); }
void diag_addShellCommands() { standins::record("diagnostic shell commands"); }
int startSplashDispProcess() {
  standins::record("splash");
  return 0;
}
bool HardwareInit() {
  standins::record("hardware");
  return true;
}
void saveRecall_startUp() { standins::record("saveRecall"); }
void userTables_startUp() { standins::record("user tables"); }
void calibrator_startUp() { standins::record("calibrator"); }
recorder* recorder_create(int index) {
  standins::record("recorder " + std::to_string(index));
  // Room for outputs 0 and 1 only. The index is stored in the object because reloadLimits has just
  // the object to name itself by; the journal then reads "recorder 0", "recorder 0 initialise",
  // "recorder 1", "recorder 1 initialise".
  static recorder outputs[2];
  outputs[index].index = index;
  outputs[index].reloadLimits = [](recorder* r) {
    standins::record("recorder " + std::to_string(r->index) + " initialise");
  };
  return &outputs[index];
}
void display_attachObservers() { standins::record("display observers"); }
void displaySetCondition(int condition, int channel) {
  standins::record("display condition " + std::to_string(condition) + " channel " + std::to_string(channel));
}

}  // namespace

const StartupNeighbours& neighbours() {
  static const StartupNeighbours table = {
      WebStart, shelltests_addShellCommands, diag_addShellCommands, startSplashDispProcess, HardwareInit,
      saveRecall_startUp, userTables_startUp, calibrator_startUp, recorder_create, display_process,
      fplp_process, calc_create, measurement_init_process, display_attachObservers, displaySetCondition,
      keyboard_current,
  };
  return table;
}

}  // namespace standins
