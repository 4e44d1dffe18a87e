// Settings and seams of the *OPC?/*WAI wait and of *TST?.
#pragma once
#include <atomic>

// Bounded waits in ticks (settable so that tests stay short): each zero or calibration wait
// 9000, the measurement wait 120000, which also bounds the poll while automatic scaling runs.
extern std::atomic<int> opc_zeroCalWaitTicks;
extern std::atomic<int> opc_measWaitTicks;
// The instrument self test (0: pass) and its end; unset, *TST? runs the instrument self test
// of the program (which ends itself) and refuses when the program has none.
extern int (*tst_selfTest)();
extern void (*tst_selfTestDone)();
