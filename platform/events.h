// Task events: a 32-bit mailbox per task.
// eventSend ORs bits into a task's mailbox (callable from interrupt context); bits sent to a task
// that is not waiting stay pending until received. eventReceive waits for any or all of the wanted
// bits, with a tick time-out; it releases a held task or interrupt lock while blocked.
#pragma once
#include "platform/vxtypes.h"

constexpr UINT8 EVENTS_WAIT_ALL = 0x00;
constexpr UINT8 EVENTS_WAIT_ANY = 0x01;
// Return every pending bit, wanted or not (all of them are consumed unless KEEP_UNWANTED).
constexpr UINT8 EVENTS_RETURN_ALL = 0x02;
// Leave pending bits that were not wanted in the mailbox (the default clears them).
constexpr UINT8 EVENTS_KEEP_UNWANTED = 0x04;
// Only peek: report the pending bits at once, consume nothing, never wait.
constexpr UINT8 EVENTS_FETCH = 0x80;

constexpr UINT32 VXEV01 = 0x1, VXEV02 = 0x2, VXEV03 = 0x4, VXEV04 = 0x8;

STATUS eventSend(int tid, UINT32 events);
// On OK *pEventsReceived holds the bits taken. On time-out: ERROR with S_objLib_OBJ_TIMEOUT and
// the bits that were pending in *pEventsReceived (nothing consumed). NO_WAIT with the condition
// unmet: ERROR with S_objLib_OBJ_UNAVAILABLE.
STATUS eventReceive(UINT32 events, UINT8 options, int timeout, UINT32* pEventsReceived);
// Clears the calling task's mailbox.
STATUS eventClear();
