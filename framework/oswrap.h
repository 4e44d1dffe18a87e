// The OS wrapper: signals (an event one task raises and another waits for, a binary semaphore
// created empty) and locking semaphores (a nesting mutex with FIFO waiting, no priority
// inheritance), a task delay and the tick rate. Holders come from, and go back to, the memory
// manager passed in. Every call that can fail returns true (1) on failure, time-out included,
// and false (0) on success. Time-outs are in ticks: -1 waits for ever, 0 only polls.
// All calls may be made from any task.
#pragma once
#include <cstdint>
#include "platform/semaphores.h"

struct MemMgr;

struct Os_Signal {
  SEM_ID sem;
};
struct Os_LockingSemaphore {
  SEM_ID sem;
};

// Null when the holder or the semaphore cannot be created (nothing is left allocated). The name
// and the byte are not used.
Os_Signal* os_createSignal(MemMgr* memMgr, const char* name, uint8_t unused);
// Deletes the semaphore (waking its waiters with a failure) and releases the holder.
bool os_deleteSignal(MemMgr* memMgr, Os_Signal* signal);
// Wakes one waiter, or leaves the signal set.
bool os_sendSignal(Os_Signal* signal);
bool os_waitForSignal(Os_Signal* signal, int timeoutTicks);
// true when the signal was not set.
bool os_getSignalNoWait(Os_Signal* signal);

Os_LockingSemaphore* os_createLockingSemaphore(MemMgr* memMgr, const char* name);
bool os_deleteSemaphore(MemMgr* memMgr, Os_LockingSemaphore* lock);
// Waits for ever. The holder may take it again; it is free after as many unlocks as locks.
bool os_lockSemaphore(Os_LockingSemaphore* lock);
bool os_lockSemaphoreTimeout(Os_LockingSemaphore* lock, int timeoutTicks);
// true when the caller does not hold it.
bool os_unlockSemaphore(Os_LockingSemaphore* lock);

bool os_delay(int ticks);
int os_ticksPerSecond();

// The identification text, "@(#)NOX Rev: 4.05.02; OS wrapper for VxWorks Rev 3.11".
extern const char os_ident[];
