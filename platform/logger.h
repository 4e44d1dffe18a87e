// Deferred message logger.
// logMsg formats its message at once (so arguments may change or go away after the call) and
// queues it; the logger task "tLogTask" writes queued messages, in order, to the log descriptor.
// Callable from interrupt context; never blocks (a full queue drops the message and counts it).
#pragma once
#include "platform/vxtypes.h"

// printf-style format with up to six word arguments (integers, or pointers to text for %s).
int logMsg(const char* fmt, _Vx_usr_arg_t a1 = 0, _Vx_usr_arg_t a2 = 0, _Vx_usr_arg_t a3 = 0,
           _Vx_usr_arg_t a4 = 0, _Vx_usr_arg_t a5 = 0, _Vx_usr_arg_t a6 = 0);
// Queues a line that is already formatted.
int logText(const char* text);
// Output of the logger: a descriptor from files.h (or 1/2 for the host's stdout/stderr).
// The previous descriptor is not closed. At start the log goes to 1.
STATUS logFdSet(int fd);
int logFdGet();
// Waits until every queued message has been written (tests, shutdown).
void logFlush();
// Messages dropped because the queue was full.
unsigned long logDropped();
