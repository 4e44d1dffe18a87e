// Binary, mutex and counting semaphores. An id is a handle looked up in a registry of live
// semaphores, so a stale id is refused rather than dereferenced.
#include "platform/semaphores.h"
#include "platform/kernel_private.h"

#include <climits>
#include <unordered_map>

using namespace tess::kernel;

namespace {

enum class Kind { Binary, Mutex, Counting };

struct Sem {
  Sem(Kind kind, int options) : kind(kind), options(options), waiters(options & SEM_Q_PRIORITY) {}
  Kind kind;
  int options;
  int count = 0;  // binary: 0 or 1
  Tcb* owner = nullptr;
  int depth = 0;
  WaitQueue waiters;
};

// Looked up on every call: hashed, not ordered.
std::unordered_map<uintptr_t, std::shared_ptr<Sem>>& registry() {
  static auto* r = new std::unordered_map<uintptr_t, std::shared_ptr<Sem>>();
  return *r;
}

std::shared_ptr<Sem> find(SEM_ID id) {
  auto& r = registry();
  auto it = r.find(reinterpret_cast<uintptr_t>(id));
  return it == r.end() ? nullptr : it->second;
}

SEM_ID create(Kind kind, int options, int count) {
  Tcb* me = self();
  if (me->isr) {
    fail(me, S_intLib_NOT_ISR_CALLABLE);
    return nullptr;
  }
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  auto s = std::make_shared<Sem>(kind, options);
  s->count = count;
  const uintptr_t h = newHandle(k);
  registry()[h] = s;
  return reinterpret_cast<SEM_ID>(h);
}

// Takes the semaphore if it is free for the caller.
bool tryTake(Sem& s, Tcb* me) {
  switch (s.kind) {
    case Kind::Binary:
    case Kind::Counting:
      if (s.count > 0) {
        s.count--;
        return true;
      }
      return false;
    case Kind::Mutex:
      if (!s.owner) {
        s.owner = me;
        s.depth = 1;
        return true;
      }
      if (s.owner == me) {
        s.depth++;
        return true;
      }
      return false;
  }
  return false;
}

}  // namespace

SEM_ID semBCreate(int options, SEM_B_STATE initialState) {
  if (initialState != SEM_EMPTY && initialState != SEM_FULL) {
    errnoSet(S_semLib_INVALID_OPERATION);
    return nullptr;
  }
  return create(Kind::Binary, options, initialState == SEM_FULL ? 1 : 0);
}

SEM_ID semMCreate(int options) { return create(Kind::Mutex, options, 0); }

SEM_ID semCCreate(int options, int initialCount) {
  if (initialCount < 0) {
    errnoSet(S_semLib_INVALID_OPERATION);
    return nullptr;
  }
  return create(Kind::Counting, options, initialCount);
}

STATUS semTake(SEM_ID sem, int timeout) {
  Tcb* me = self();
  Kernel& k = kernel();
  std::unique_lock<std::mutex> lk(k.m);
  std::shared_ptr<Sem> s = find(sem);
  if (!s) return fail(me, S_objLib_OBJ_ID_ERROR);
  if (me->isr) {
    if (s->kind == Kind::Mutex || timeout != NO_WAIT) return fail(me, S_intLib_NOT_ISR_CALLABLE);
  } else {
    const bool mayWait = me->suspended;  // else the checkpoint returns at once, lock held
    checkpoint(lk, me);
    // A suspension at the checkpoint may have outlived the semaphore.
    if (mayWait && !find(sem)) return fail(me, S_objLib_OBJ_ID_ERROR);
  }
  if (tryTake(*s, me)) return OK;
  if (timeout == NO_WAIT) return fail(me, S_objLib_OBJ_UNAVAILABLE);

  Waiter w;
  w.task = me;
  w.priority = me->priority;
  s->waiters.add(&w);
  const Wake r = blockUntil(lk, me, deadlineIn(k, timeout), [&] { return w.done; });
  if (w.done) return w.status == OK ? OK : fail(me, w.error);
  s->waiters.remove(&w);
  if (r == Wake::Abort) checkpoint(lk, me);
  return fail(me, S_objLib_OBJ_TIMEOUT);
}

STATUS semGive(SEM_ID sem) {
  Tcb* me = self();
  Kernel& k = kernel();
  DeferredWake woken;  // declared before the lock: its task is woken once the mutex is released
  std::lock_guard<std::mutex> g(k.m);
  std::shared_ptr<Sem> s = find(sem);
  if (!s) return fail(me, S_objLib_OBJ_ID_ERROR);
  switch (s->kind) {
    case Kind::Binary:
      if (Waiter* w = s->waiters.pop()) {
        woken.task = wakeAfterUnlock(k, w, OK, 0);
      } else {
        s->count = 1;
      }
      return OK;
    case Kind::Counting:
      if (Waiter* w = s->waiters.pop()) {
        woken.task = wakeAfterUnlock(k, w, OK, 0);
      } else {
        if (s->count == INT_MAX) return fail(me, S_semLib_INVALID_OPERATION);
        s->count++;
      }
      return OK;
    case Kind::Mutex:
      if (me->isr) return fail(me, S_intLib_NOT_ISR_CALLABLE);
      if (s->owner != me) return fail(me, S_semLib_INVALID_OPERATION);
      if (--s->depth > 0) return OK;
      s->owner = nullptr;
      if (Waiter* w = s->waiters.pop()) {
        s->owner = w->task;
        s->depth = 1;
        wake(w, OK, 0);
      }
      return OK;
  }
  return OK;
}

STATUS semFlush(SEM_ID sem) {
  Tcb* me = self();
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  std::shared_ptr<Sem> s = find(sem);
  if (!s) return fail(me, S_objLib_OBJ_ID_ERROR);
  if (s->kind == Kind::Mutex) return fail(me, S_semLib_INVALID_OPERATION);
  s->waiters.wakeAll(OK, 0);
  return OK;
}

STATUS semDelete(SEM_ID sem) {
  Tcb* me = self();
  if (me->isr) return fail(me, S_intLib_NOT_ISR_CALLABLE);
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  std::shared_ptr<Sem> s = find(sem);
  if (!s) return fail(me, S_objLib_OBJ_ID_ERROR);
  registry().erase(reinterpret_cast<uintptr_t>(sem));
  s->waiters.wakeAll(ERROR, S_objLib_OBJ_DELETED);
  return OK;
}

int semWaiterCount(SEM_ID sem) {
  Tcb* me = self();
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  std::shared_ptr<Sem> s = find(sem);
  if (!s) return fail(me, S_objLib_OBJ_ID_ERROR);
  return s->waiters.size();
}
