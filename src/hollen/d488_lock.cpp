// d488's lock and waiter-queue objects: a lock has one owner (nesting) and a queue of waiters
// served first come first served; a released lock goes straight to the first waiter.
#include <new>

#include "src/hollen/d488.h"

const char d488DisableRestoreMutexName[] = "t488_DisableRestoreMutex";
std::atomic<inet_MutexHandle> g_DisableRestoreMutex{nullptr};

namespace {

constexpr int32_t kPriority = 5;

struct Guard {
  inet_MutexHandle m = g_DisableRestoreMutex.load();
  Guard() { inet_lockMutex(m, 0); }
  ~Guard() { inet_unlockMutex(m); }
};

void removeWaiter(D488_Lock* lock, D488_Queue* waiter) {
  for (D488_Queue** at = &lock->waiters; *at != nullptr; at = &(*at)->next) {
    if (*at == waiter) {
      *at = waiter->next;
      waiter->next = nullptr;
      return;
    }
  }
}

}  // namespace

int32_t d488_lock(D488_Lock* lock, D488_Queue* waiter, int32_t timeout, int32_t* conflictMask,
                  uint8_t kind) {
  {
    Guard hold;
    if (lock->owner == waiter) {
      ++lock->holdCount;
      lock->kind |= kind;
      *conflictMask = lock->kind;
      return 0;
    }
    if (lock->owner == nullptr) {
      lock->owner = waiter;
      lock->holdCount = 1;
      lock->kind = kind;
      *conflictMask = lock->kind;
      return 0;
    }
    if ((lock->kind & *conflictMask) != 0) {
      *conflictMask = lock->kind;
      return 10;
    }
    waiter->priority = kPriority;
    waiter->kind = kind;
    waiter->next = nullptr;
    D488_Queue** at = &lock->waiters;
    while (*at != nullptr && (*at)->priority >= waiter->priority) at = &(*at)->next;
    waiter->next = *at;
    *at = waiter;
    *conflictMask = lock->kind;
  }
  const int32_t error = inet_waitSemaphore(waiter->wakeSem, timeout);
  if (error == 0) return 0;
  Guard hold;
  if (lock->owner == waiter) {
    // Handed over just as the wait gave up: the wake is consumed and the lock given on.
    inet_waitSemaphore(waiter->wakeSem, 1);
    d488_unlock(lock, waiter);  // the guard mutex nests
  } else {
    removeWaiter(lock, waiter);
  }
  return error == INET_ERR_IO_TIMEOUT ? 1 : 2;
}

int32_t d488_unlock(D488_Lock* lock, D488_Queue* waiter) {
  Guard hold;
  if (lock->owner != waiter) return 2;
  if (--lock->holdCount > 0) return 1;
  D488_Queue* next = lock->waiters;
  if (next == nullptr) {
    lock->owner = nullptr;
    lock->holdCount = 0;
    lock->kind = 0;
    return 0;
  }
  lock->waiters = next->next;
  next->next = nullptr;
  lock->owner = next;
  lock->holdCount = 1;
  lock->kind = next->kind;
  const int32_t error = inet_releaseSemaphore(next->wakeSem, 1);
  if (error != INET_ERR_NONE) inet_assertFailed("err==INET_ERR_NONE", "./src/hollen/d488_lock", __LINE__);
  return 0;
}

int32_t d488_check_lock(D488_Lock* lock, D488_Queue* waiter, uint8_t* kind) {
  Guard hold;
  *kind = lock->kind;
  if (lock->owner == nullptr) return 0;
  return lock->owner == waiter ? 1 : 2;
}

D488_Lock* d488_create_lock(MemMgr* memMgr) {
  void* block = memMgr->allocate(memMgr, sizeof(D488_Lock));
  return block ? new (block) D488_Lock{} : nullptr;
}

void d488_destroy_lock(D488_Lock* lock, MemMgr* memMgr) {
  if (lock != nullptr) memMgr->release(memMgr, lock);
}

D488_Queue* d488_create_queue(MemMgr* memMgr) {
  void* block = memMgr->allocate(memMgr, sizeof(D488_Queue));
  if (block == nullptr) return nullptr;
  auto* q = new (block) D488_Queue{};
  int32_t error = 0;
  q->wakeSem = inet_createSemaphore(0, 1, nullptr, &error);
  if (q->wakeSem == nullptr) {
    memMgr->release(memMgr, q);
    return nullptr;
  }
  return q;
}

void d488_clean_queue(D488_Lock* lock, D488_Queue* waiter) {
  if (lock == nullptr) return;
  Guard hold;
  removeWaiter(lock, waiter);
}

void d488_destroy_queue(D488_Queue* waiter, MemMgr* memMgr) {
  if (waiter == nullptr) return;
  inet_closeSemaphore(waiter->wakeSem);
  memMgr->release(memMgr, waiter);
}
