// Settings of the *OPC?/*WAI wait.
#pragma once
#include <atomic>

// Bounded waits in ticks (settable so that tests stay short): each zero or calibration wait
// 9000, the measurement wait 120000, which also bounds the poll while automatic scaling runs.
extern std::atomic<int> opc_zeroCalWaitTicks;
extern std::atomic<int> opc_measWaitTicks;
