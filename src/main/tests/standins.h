// Stand-in DISP, FPAN, INIT and CALC tasks, calc_create, WebStart and the subsystems' start-up
// steps (splash, hardware, shell commands, stores, recorders, display observers) for the
// root-task tests.
// Each records what it does, in order, into one journal; the task stand-ins take a moment
// before they give processReadySemaphore, so a root task that did not wait would be seen.
#pragma once
#include <string>
#include <vector>

#include "src/main/startup.h"

namespace standins {
void record(const std::string& what);
std::vector<std::string> journal();
// Waits (bounded) until `what` is in the journal.
bool waitFor(const std::string& what, int seconds = 30);
int webStarts();
// The start-up table over the stand-ins, for usrAppInit and starttheapp.
const StartupNeighbours& neighbours();
}  // namespace standins
