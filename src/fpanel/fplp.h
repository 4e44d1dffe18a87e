// The front-panel task "FPAN" (priority 140, stack 12000): builds the display object with its
// keyboard, the front-panel windows and text nodes, reports ready to the root task and then runs
// the front-panel engine's key loop on the keyboard device for the life of the program.
//
// The string-edit screen, the sample graphs and the gate, trace and trigger control forms with
// their four parameter sets (each opened at once) are built before the windows, the application
// parameters and the screen manager right after them.
//
// The two signal callbacks of the front-panel parameter group (the NVRAM part and the RAM part)
// run in whichever task changes such a parameter: they mark every engine update pending and tell
// the parameter objects bound to the changed parameter.
#pragma once
#include <cstdint>

struct Is_Handle;
struct Is_IdStruct;

// Task entry. Ends (status 1) before reporting ready when the evaluator, the front-panel engine
// or its active-function object is missing; otherwise returns only if the key loop ends.
int fplp_process();

// The screen manager's input-settings operations in the display port; the task runs it once the
// screens exist.
void fplp_installScreenPort();

// The window tags, children of the front-panel root window, created in this order.
extern int16_t intGatesTraceWindow, inputSettingsWindow, textualGatesSetupWindow, offsetWindow,
    acqTraceSetupWindow, measSelectWindow, stringEditWindow, systemRemoteInterfacesWindow,
    systemRemoteInterfacesDhcpWindow, systemRemoteInterfacesAutoIpWindow,
    systemRemoteInterfacesManualWindow, measSetupWindow, measConfigWindow, tamselWindow,
    commsTamselWindow, graphTamselWindow, fullWidthSingleGraphWindow, gateControlWindow,
    traceControlWindow, triggerControlWindow, terminationWindow, timeTerminationWindow;

// The labels of the two termination soft-key columns; in a namespace, their names being short.
namespace fplp {
extern int16_t enter;  // "Enter" in terminationWindow
extern int16_t my_s;   // "ms" in timeTerminationWindow
extern int16_t ms;     // "us" in timeTerminationWindow
extern int16_t us;     // the empty text in timeTerminationWindow
}  // namespace fplp
