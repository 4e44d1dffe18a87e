// Watchdog timers: call a routine once in interrupt context after a delay in ticks.
#pragma once
#include "platform/vxtypes.h"

struct wdog;
using WDOG_ID = wdog*;

WDOG_ID wdCreate();
STATUS wdDelete(WDOG_ID wd);
// (Re)starts the timer; a running one is restarted with the new delay.
STATUS wdStart(WDOG_ID wd, int delayTicks, VOIDFUNCPTR routine, _Vx_usr_arg_t parameter);
STATUS wdCancel(WDOG_ID wd);
