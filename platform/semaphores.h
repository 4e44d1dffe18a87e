// Semaphores: binary, mutual-exclusion (nesting, owned) and counting.
// Time-outs in ticks: WAIT_FOREVER (-1) for ever, NO_WAIT (0) polls, n waits at most n ticks.
// Waiters are woken in FIFO order (SEM_Q_FIFO) or by priority then FIFO (SEM_Q_PRIORITY).
// semGive of a binary or counting semaphore is callable from interrupt context; semTake with a
// time-out other than NO_WAIT and every mutex call are not.
// Deleting a semaphore wakes every waiter with ERROR and S_objLib_OBJ_DELETED; the id is then
// invalid and every later call with it fails with S_objLib_OBJ_ID_ERROR.
// A task that blocks in semTake while holding the task or interrupt lock releases it while blocked.
#pragma once
#include "platform/vxtypes.h"

struct semaphore;
using SEM_ID = semaphore*;

enum SEM_B_STATE { SEM_EMPTY = 0, SEM_FULL = 1 };

constexpr int SEM_Q_FIFO = 0x00;
constexpr int SEM_Q_PRIORITY = 0x01;
constexpr int SEM_DELETE_SAFE = 0x04;
constexpr int SEM_INVERSION_SAFE = 0x08;
constexpr int SEM_EVENTSEND_ERR_NOTIFY = 0x10;

// Null on failure.
SEM_ID semBCreate(int options, SEM_B_STATE initialState);
// A mutex may be taken again by its owner; it is free after as many gives as takes.
// A give by a task that does not own it fails with S_semLib_INVALID_OPERATION.
SEM_ID semMCreate(int options);
SEM_ID semCCreate(int options, int initialCount);

// ERROR with errno S_objLib_OBJ_UNAVAILABLE (NO_WAIT, not available), S_objLib_OBJ_TIMEOUT,
// S_objLib_OBJ_DELETED or S_objLib_OBJ_ID_ERROR.
STATUS semTake(SEM_ID sem, int timeout);
STATUS semGive(SEM_ID sem);
// Wakes every task waiting on a binary or counting semaphore without changing its state.
STATUS semFlush(SEM_ID sem);
STATUS semDelete(SEM_ID sem);
// Number of tasks waiting (tests and diagnostics); ERROR for a bad id.
int semWaiterCount(SEM_ID sem);
