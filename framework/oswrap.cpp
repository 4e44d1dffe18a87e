// The OS wrapper over the kernel's binary and mutual-exclusion semaphores.
#include "framework/oswrap.h"

#include "framework/memmgr.h"
#include "platform/ticks.h"

const char os_ident[] = "@(#)NOX Rev: 4.05.02; OS wrapper for VxWorks Rev 3.11";

namespace {

// Callers use -1 for an endless wait and 0 for a poll; other counts reach the kernel unchanged.
int kernelTimeout(int ticks) {
  if (ticks == -1) return WAIT_FOREVER;
  if (ticks == 0) return NO_WAIT;
  return ticks;
}

// The kernel's OK/ERROR reduced to its low byte: non-zero is a failure.
bool failed(STATUS status) { return (status & 0xFF) != 0; }

// Returns null if the manager is null or either step fails. The memory is taken first, so it has
// to be given back when the semaphore cannot be created.
template <class Holder>
Holder* createHolder(MemMgr* memMgr, SEM_ID (*make)()) {
  if (memMgr == nullptr) return nullptr;
  auto* holder = static_cast<Holder*>(memMgr->allocate(memMgr, sizeof(Holder)));
  if (holder == nullptr) return nullptr;
  holder->sem = make();
  if (holder->sem == nullptr) {
    memMgr->release(memMgr, holder);
    return nullptr;
  }
  return holder;
}

// True means failure here and in the bool functions below. The holder is released only after the
// kernel has deleted its semaphore, so after a failed delete it is still allocated.
template <class Holder>
bool deleteHolder(MemMgr* memMgr, Holder* holder) {
  if (holder == nullptr) return true;
  if (failed(semDelete(holder->sem))) return true;
  if (memMgr != nullptr) memMgr->release(memMgr, holder);
  return false;
}

}  // namespace

Os_Signal* os_createSignal(MemMgr* memMgr, const char*, uint8_t) {
  // Created empty, so a wait blocks until the first send.
  return createHolder<Os_Signal>(memMgr, [] { return semBCreate(SEM_Q_FIFO, SEM_EMPTY); });
}

bool os_deleteSignal(MemMgr* memMgr, Os_Signal* signal) { return deleteHolder(memMgr, signal); }

bool os_sendSignal(Os_Signal* signal) {
  return signal == nullptr || failed(semGive(signal->sem));
}

bool os_waitForSignal(Os_Signal* signal, int timeoutTicks) {
  return signal == nullptr || failed(semTake(signal->sem, kernelTimeout(timeoutTicks)));
}

bool os_getSignalNoWait(Os_Signal* signal) {
  // Also true when no signal is pending, so true need not mean a broken semaphore.
  return signal == nullptr || failed(semTake(signal->sem, NO_WAIT));
}

Os_LockingSemaphore* os_createLockingSemaphore(MemMgr* memMgr, const char*) {
  // A mutual-exclusion semaphore belongs to the task that took it, and that task must give it
  // back.
  return createHolder<Os_LockingSemaphore>(memMgr, [] { return semMCreate(SEM_Q_FIFO); });
}

bool os_deleteSemaphore(MemMgr* memMgr, Os_LockingSemaphore* lock) {
  return deleteHolder(memMgr, lock);
}

bool os_lockSemaphore(Os_LockingSemaphore* lock) {
  return lock == nullptr || failed(semTake(lock->sem, WAIT_FOREVER));
}

bool os_lockSemaphoreTimeout(Os_LockingSemaphore* lock, int timeoutTicks) {
  return lock == nullptr || failed(semTake(lock->sem, kernelTimeout(timeoutTicks)));
}

bool os_unlockSemaphore(Os_LockingSemaphore* lock) {
  return lock == nullptr || failed(semGive(lock->sem));
}

bool os_delay(int ticks) { return failed(taskDelay(ticks)); }

// Converts seconds to the tick counts used above: at 60 ticks per second, two seconds are 120.
int os_ticksPerSecond() { return sysClkRateGet(); }
