// Tasks, errno, the processor lock, blocking and the system clock.
#include "platform/instrumentClock.h"
#include "platform/kernel_private.h"
#include "platform/tasks.h"
#include "platform/ticks.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <thread>

namespace tess::kernel {

namespace {

// Null until the thread is adopted by self(), started by trampoline() or given a block by
// setSelf(). It owns nothing: trampoline()'s local reference or tlsAdopted keeps the block alive.
thread_local Tcb* tlsSelf = nullptr;

// Unregisters an adopted host thread when it ends.
struct Adopted {
  std::shared_ptr<Tcb> tcb;
  ~Adopted() {
    if (!tcb) return;
    Kernel& k = kernel();
    std::lock_guard<std::mutex> g(k.m);
    // Both depths must be zero before the call below, which otherwise leaves the lock alone; a
    // thread ending inside taskLock() would then shut out the other tasks.
    tcb->taskLockDepth = tcb->intLockDepth = 0;
    releaseCpuIfIdle(k, tcb.get());
    tcb->live = false;
    tcb->ended = true;
    // The member still holds a reference, so the block outlives its table entry until this
    // destructor is done.
    k.tasks.erase(tcb->id);
    k.endCv.notify_all();
  }
};
thread_local Adopted tlsAdopted;

// Only a spawned task has trampoline() beneath it to catch TaskUnwind. Throwing out of a
// destructor while another exception unwinds would terminate the process.
bool mayUnwind(const Tcb* t) {
  return !t->adopted && !t->isr && std::uncaught_exceptions() == 0;
}

bool abortPending(const Tcb* t) {
  return mayUnwind(t) && (t->deleteRequested || t->restartRequested);
}

// Whole seconds and the remainder are scaled apart so that the product with the rate stays small.
// At 100 ticks per second, 2.345 s gives 2 * 100 + 34 = 234 ticks. Hold k.m, since the rate and
// both bases change together.
ULONG ticksNow(const Kernel& k) {
  const long long ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - k.rateBase).count();
  const long long perSec = 1000000000LL;
  return k.tickBase + static_cast<ULONG>((ns / perSec) * k.rate + (ns % perSec) * k.rate / perSec);
}

// A deleted task stays in the table until its thread has unwound, hence the test of live. The
// pointer is borrowed from the table, so use it only while k.m is held.
Tcb* findLive(Kernel& k, int tid) {
  auto it = k.tasks.find(tid);
  if (it == k.tasks.end() || !it->second->live) return nullptr;
  return it->second.get();
}

// Task id 0 means the caller.
Tcb* findTarget(Kernel& k, Tcb* me, int tid) {
  if (tid == 0) return me->isr ? nullptr : me;
  return findLive(k, tid);
}

// Runs a spawned task on its own thread. A restart loops here, so the task keeps its thread, id
// and control block and calls its entry again with the same arguments.
void* trampoline(void* arg) {
  // This copy keeps the control block alive after the table entry is erased; the heap holder from
  // spawnTask() has then done its work.
  std::shared_ptr<Tcb> t = *static_cast<std::shared_ptr<Tcb>*>(arg);
  delete static_cast<std::shared_ptr<Tcb>*>(arg);
  tlsSelf = t.get();
  Kernel& k = kernel();
  for (;;) {
    bool restart = false;
    try {
      if (t->body) {
        t->body();
      } else {
        t->entry(t->args[0], t->args[1], t->args[2], t->args[3], t->args[4], t->args[5],
                 t->args[6], t->args[7], t->args[8], t->args[9]);
      }
    } catch (const TaskUnwind& u) {
      restart = u.restart;
    }
    // Unwinding has already destroyed the lock that the throwing call held on k.m, so taking it
    // here cannot deadlock.
    std::unique_lock<std::mutex> lk(k.m);
    t->taskLockDepth = t->intLockDepth = 0;
    releaseCpuIfIdle(k, t.get());
    // A delete that arrives between the restart's throw and this point wins, and the task ends.
    if (restart && t->live && !t->deleteRequested) {
      t->restartRequested = false;
      t->suspended = false;
      t->events = 0;
      lk.unlock();
      t->errorNumber = 0;
      continue;
    }
    t->live = false;
    t->ended = true;
    k.tasks.erase(t->id);
    // One condition variable serves the waiters of every task, so all are woken and each tests its
    // own task's ended flag.
    k.endCv.notify_all();
    break;
  }
  tlsSelf = nullptr;
  return nullptr;
}

}  // namespace

Kernel& kernel() {
  static Kernel* k = new Kernel();
  return *k;
}

// The fast path takes no lock. The first call of a host thread locks k.m, which is not recursive,
// so callers fetch their task before they lock it.
Tcb* self() {
  if (tlsSelf) return tlsSelf;
  Kernel& k = kernel();
  auto t = std::make_shared<Tcb>();
  t->adopted = true;
  // On Linux the main thread's id equals the process id.
  const bool isMain = static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
  {
    std::lock_guard<std::mutex> g(k.m);
    t->id = k.nextTaskId++;
    t->name = isMain ? std::string("tMain") : "tHost" + std::to_string(k.nextHostNumber++);
    k.tasks[t->id] = t;
  }
  // Besides holding the reference, this first use of the thread-local arranges for ~Adopted() to
  // run at thread exit.
  tlsAdopted.tcb = t;
  tlsSelf = t.get();
  return tlsSelf;
}

Tcb* selfIfTask() { return tlsSelf; }

// The interrupt thread installs its own control block.
void setSelf(Tcb* t) { tlsSelf = t; }

// The counter moves before it is returned, so the first handle is 0x1010. There is no locking
// here; callers must serialise.
uintptr_t newHandle(Kernel& k) {
  k.nextHandle += 0x10;
  return k.nextHandle;
}

// Pass the calling thread's own block: errorNumber is written without relying on the mutex.
int fail(Tcb* t, int error) {
  t->errorNumber = error;
  return ERROR;
}

// Fractions of a nanosecond are dropped: one tick at 60 per second is 16666666 ns. The current
// rate is used, so a later sysClkRateSet() does not move a deadline already computed.
std::chrono::nanoseconds ticksToDuration(Kernel& k, long ticks) {
  return std::chrono::nanoseconds(static_cast<long long>(ticks) * 1000000000LL / k.rate);
}

// Negative ticks mean no time limit. Zero gives a deadline that has passed by the time it is
// waited on, so blockUntil() amounts to a poll.
Deadline deadlineIn(Kernel& k, int ticks) {
  Deadline d;
  if (ticks < 0) {
    d.forever = true;
  } else {
    d.at = Clock::now() + ticksToDuration(k, ticks);
  }
  return d;
}

// --- processor lock ---

void acquireCpu(std::unique_lock<std::mutex>& lk, Kernel& k, Tcb* t, bool forInterrupts) {
  // The owner passes at once, which lets it nest locks or hold both kinds. An interrupt lock must
  // also wait for a routine in progress to return.
  auto freeForMe = [&] {
    return (k.cpuOwner == nullptr || k.cpuOwner == t) && (!forInterrupts || !k.isrActive);
  };
  if (!freeForMe()) {
    if (forInterrupts) {
      k.intLockWaiters++;
      t->waitingIntLock = true;
    }
    k.lockCv.wait(lk, freeForMe);
    if (forInterrupts) {
      k.intLockWaiters--;
      t->waitingIntLock = false;
    }
  }
  // The caller must raise a depth before it lets go of the mutex, because an owner with both
  // depths at zero counts as finished in releaseCpuIfIdle().
  k.cpuOwner = t;
  // A task lock taken over from a waiting interrupt lock lets routines run again.
  if (!forInterrupts && k.isrShutOut) k.irqCv.notify_all();
}

void releaseCpuIfIdle(Kernel& k, Tcb* t) {
  // After two taskLock() calls and one interrupt lock, all three must be undone before another
  // task can get in.
  if (k.cpuOwner == t && t->taskLockDepth == 0 && t->intLockDepth == 0) {
    k.cpuOwner = nullptr;
    // Waiters test different conditions, so waking just one could pick a task that still cannot
    // proceed.
    k.lockCv.notify_all();
    if (k.isrShutOut) k.irqCv.notify_all();
  }
}

// Drops all nesting at once and returns it for restoreCpu(). A task that kept the lock while
// asleep could shut out the very task meant to wake it. With nothing held, both calls do nothing.
CpuHold releaseCpu(Kernel& k, Tcb* t) {
  CpuHold h{t->taskLockDepth, t->intLockDepth};
  if (h.taskDepth || h.intDepth) {
    t->taskLockDepth = t->intLockDepth = 0;
    releaseCpuIfIdle(k, t);
  }
  return h;
}

void restoreCpu(std::unique_lock<std::mutex>& lk, Kernel& k, Tcb* t, const CpuHold& h) {
  if (h.taskDepth || h.intDepth) {
    // This may wait and let go of the mutex, so kernel state read before the call can be stale
    // afterwards. The depths are set only once ownership is back.
    acquireCpu(lk, k, t, h.intDepth > 0);
    t->taskLockDepth = h.taskDepth;
    t->intLockDepth = h.intDepth;
  }
}

// --- blocking ---

Wake blockUntil(std::unique_lock<std::mutex>& lk, Tcb* t, const Deadline& d,
                const std::function<bool()>& done) {
  Kernel& k = kernel();
  const CpuHold h = releaseCpu(k, t);
  Wake r;
  for (;;) {
    // Completion is tested before abort, so a wait already satisfied is reported as Done even if
    // the task was deleted meanwhile. The loop is needed because the task's condition variable is
    // also notified for other reasons, such as taskResume().
    if (done()) {
      r = Wake::Done;
      break;
    }
    if (abortPending(t)) {
      r = Wake::Abort;
      break;
    }
    if (d.forever) {
      t->cv.wait(lk);
    } else if (t->cv.wait_until(lk, d.at) == std::cv_status::timeout) {
      // A waker may have got the mutex between the time-out and this thread taking it back, so a
      // last look keeps its result from being lost.
      r = done() ? Wake::Done : Wake::Timeout;
      break;
    }
  }
  restoreCpu(lk, k, t, h);
  return r;
}

void checkpoint(std::unique_lock<std::mutex>& lk, Tcb* t) {
  Kernel& k = kernel();
  for (;;) {
    // With both requests pending, delete wins: the flag is then false and the trampoline ends the
    // task.
    if (abortPending(t)) throw TaskUnwind{!t->deleteRequested};
    if (!t->suspended || t->isr) return;
    const CpuHold h = releaseCpu(k, t);
    t->cv.wait(lk, [&] { return !t->suspended || abortPending(t); });
    // Taking the lock back can wait, and a new suspend or delete may arrive meanwhile, so the loop
    // tests everything again.
    restoreCpu(lk, k, t, h);
  }
}

// --- wait queues ---

void WaitQueue::add(Waiter* w) {
  // Smaller numbers go first. Adding 100 to 50, 100, 150 puts it just before 150, so equals stay
  // in arrival order. The order uses the priority stored in the waiter, which taskPrioritySet()
  // does not touch.
  if (byPriority_) {
    auto it = std::find_if(q_.begin(), q_.end(),
                           [&](const Waiter* o) { return o->priority > w->priority; });
    q_.insert(it, w);
  } else {
    q_.push_back(w);
  }
}

Waiter* WaitQueue::pop() {
  if (q_.empty()) return nullptr;
  Waiter* w = q_.front();
  q_.pop_front();
  return w;
}

// Does nothing if the waiter was already popped. A waiter lives on its task's stack, so it must be
// out of the queue before that frame ends.
void WaitQueue::remove(Waiter* w) {
  auto it = std::find(q_.begin(), q_.end(), w);
  if (it != q_.end()) q_.erase(it);
}

void WaitQueue::wakeAll(int status, int error) {
  while (Waiter* w = pop()) wake(w, status, error);
}

void wake(Waiter* w, int status, int error) {
  // Fill in every result while the mutex is held: once it is released, the woken task may return
  // and its waiter is gone.
  w->done = true;
  w->status = status;
  w->error = error;
  w->task->cv.notify_all();
}

std::shared_ptr<Tcb> wakeAfterUnlock(Kernel& k, Waiter* w, int status, int error) {
  // The pointer is compared as well as the id, so the reference returned belongs to exactly this
  // waiter's task. That reference keeps the condition variable alive even if the task ends before
  // the late notification.
  const auto it = k.tasks.find(w->task->id);
  if (it == k.tasks.end() || it->second.get() != w->task) {
    wake(w, status, error);
    return nullptr;
  }
  w->done = true;
  w->status = status;
  w->error = error;
  return it->second;
}

// --- spawning ---

int spawnTask(const char* name, int priority, int options, int stackSize, FUNCPTR entry,
              const _Vx_usr_arg_t* args, std::function<void()> body) {
  Kernel& k = kernel();
  auto t = std::make_shared<Tcb>();
  t->priority = priority;
  t->options = options;
  t->stackSize = stackSize;
  t->entry = entry;
  if (args) std::copy(args, args + 10, t->args);
  t->body = std::move(body);
  {
    std::lock_guard<std::mutex> g(k.m);
    t->id = k.nextTaskId++;
    // The number is used up even when a name is given: if the first two tasks are named, an
    // unnamed third is "t3".
    const int number = k.nextTaskNumber++;
    t->name = (name && *name) ? std::string(name) : "t" + std::to_string(number);
    // Registered before the thread starts, so the new task finds its own id valid from its first
    // instruction.
    k.tasks[t->id] = t;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // No thread is joined; taskWaitEnd() learns of the end through the ended flag and endCv.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // Host frames (and sanitizer frames) are larger than the target's: never less than 1 MiB.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t bytes = std::max<size_t>(stackSize > 0 ? static_cast<size_t>(stackSize) : 0, 1u << 20);
  // Adds 64 KiB and rounds up to whole pages. With 4096-byte pages, a request for 2000000 becomes
  // 2065536 and then 505 pages, 2068480 bytes.
  bytes = (bytes + 65536 + page - 1) / page * page;
  pthread_attr_setstacksize(&attr, bytes);
  // Once the thread starts, the trampoline owns and frees this holder; if creation fails, it is
  // freed below.
  auto* arg = new std::shared_ptr<Tcb>(t);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, trampoline, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete arg;
    std::lock_guard<std::mutex> g(k.m);
    k.tasks.erase(t->id);
    return ERROR;
  }
  // Read through the local reference, since a short task may already have ended and left the
  // table.
  return t->id;
}

}  // namespace tess::kernel

using namespace tess::kernel;

// --- errno ---

int errnoGet() { return self()->errorNumber; }

STATUS errnoSet(int errorValue) {
  self()->errorNumber = errorValue;
  return OK;
}

// --- tasks ---

int taskSpawn(const char* name, int priority, int options, int stackSize, FUNCPTR entry,
              _Vx_usr_arg_t a1, _Vx_usr_arg_t a2, _Vx_usr_arg_t a3, _Vx_usr_arg_t a4,
              _Vx_usr_arg_t a5, _Vx_usr_arg_t a6, _Vx_usr_arg_t a7, _Vx_usr_arg_t a8,
              _Vx_usr_arg_t a9, _Vx_usr_arg_t a10) {
  Tcb* me = self();
  if (me->isr) return fail(me, S_intLib_NOT_ISR_CALLABLE);
  if (priority < 0 || priority > 255) return fail(me, S_taskLib_ILLEGAL_PRIORITY);
  if (!entry) return fail(me, S_objLib_OBJ_ID_ERROR);
  const _Vx_usr_arg_t args[10] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
  const int tid = spawnTask(name, priority, options, stackSize, entry, args, nullptr);
  // Ids count up from 0x10000, so a valid one cannot be mistaken for ERROR.
  if (tid == ERROR) return fail(me, S_memLib_NOT_ENOUGH_MEMORY);
  return tid;
}

int taskSpawnFn(const char* name, int priority, int options, int stackSize,
                std::function<void()> body) {
  Tcb* me = self();
  if (me->isr) return fail(me, S_intLib_NOT_ISR_CALLABLE);
  if (priority < 0 || priority > 255) return fail(me, S_taskLib_ILLEGAL_PRIORITY);
  if (!body) return fail(me, S_objLib_OBJ_ID_ERROR);
  // A restart calls the same stored function object again, so captured state that it has changed
  // is not reset.
  const int tid = spawnTask(name, priority, options, stackSize, nullptr, nullptr, std::move(body));
  if (tid == ERROR) return fail(me, S_memLib_NOT_ENOUGH_MEMORY);
  return tid;
}

int taskIdSelf() { return self()->id; }

STATUS taskIdVerify(int tid) {
  Tcb* me = self();
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  // Id 0 is not taken as the caller here, because findLive() is used rather than findTarget().
  return findLive(k, tid) ? OK : fail(me, S_objLib_OBJ_ID_ERROR);
}

const char* taskName(int tid) {
  Tcb* me = self();
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  if (tid == 0) return me->name.c_str();
  Tcb* t = findLive(k, tid);
  return t ? t->name.c_str() : nullptr;
}

// The table is ordered by id, so when several live tasks share a name, the lowest id, the earliest
// created, is returned.
int taskNameToId(const char* name) {
  Tcb* me = self();
  if (!name) return fail(me, S_taskLib_NAME_NOT_FOUND);
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  for (auto& [id, t] : k.tasks) {
    if (t->live && t->name == name) return id;
  }
  return fail(me, S_taskLib_NAME_NOT_FOUND);
}

STATUS taskDelete(int tid) {
  Tcb* me = self();
  if (me->isr) return fail(me, S_intLib_NOT_ISR_CALLABLE);
  Kernel& k = kernel();
  std::unique_lock<std::mutex> lk(k.m);
  Tcb* t = findTarget(k, me, tid);
  if (!t) return fail(me, S_objLib_OBJ_ID_ERROR);
  if (t->adopted) return fail(me, S_taskLib_ILLEGAL_OPERATION);
  // The id becomes invalid at once, though the thread runs on to its next checkpoint. The table
  // entry stays until then, so taskWaitEnd() can still wait for it.
  t->live = false;
  t->deleteRequested = true;
  if (t == me) throw TaskUnwind{false};
  t->cv.notify_all();
  return OK;
}

STATUS taskSuspend(int tid) {
  Tcb* me = self();
  Kernel& k = kernel();
  std::unique_lock<std::mutex> lk(k.m);
  Tcb* t = findTarget(k, me, tid);
  if (!t) return fail(me, me->isr ? S_intLib_NOT_ISR_CALLABLE : S_objLib_OBJ_ID_ERROR);
  // Another task stops only when it next reaches a checkpoint; the caller suspending itself stops
  // here until it is resumed, deleted or restarted.
  t->suspended = true;
  if (t == me) checkpoint(lk, me);
  return OK;
}

STATUS taskResume(int tid) {
  Tcb* me = self();
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  Tcb* t = findLive(k, tid);
  if (!t) return fail(me, S_objLib_OBJ_ID_ERROR);
  t->suspended = false;
  t->cv.notify_all();
  return OK;
}

BOOL taskIsSuspended(int tid) {
  // Called for its side effect: a host thread is adopted.
  self();
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  Tcb* t = findLive(k, tid);
  return (t && t->suspended) ? TRUE : FALSE;
}

STATUS taskRestart(int tid) {
  Tcb* me = self();
  if (me->isr) return fail(me, S_intLib_NOT_ISR_CALLABLE);
  Kernel& k = kernel();
  std::unique_lock<std::mutex> lk(k.m);
  Tcb* t = findTarget(k, me, tid);
  if (!t) return fail(me, S_objLib_OBJ_ID_ERROR);
  if (t->adopted) return fail(me, S_taskLib_ILLEGAL_OPERATION);
  t->restartRequested = true;
  // Does not return: the stack unwinds to the trampoline, which starts the task afresh.
  if (t == me) throw TaskUnwind{true};
  t->suspended = false;
  t->cv.notify_all();
  return OK;
}

STATUS taskPriorityGet(int tid, int* pPriority) {
  Tcb* me = self();
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  Tcb* t = findTarget(k, me, tid);
  if (!t) return fail(me, S_objLib_OBJ_ID_ERROR);
  if (pPriority) *pPriority = t->priority;
  return OK;
}

STATUS taskPrioritySet(int tid, int newPriority) {
  Tcb* me = self();
  if (newPriority < 0 || newPriority > 255) return fail(me, S_taskLib_ILLEGAL_PRIORITY);
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  Tcb* t = findTarget(k, me, tid);
  if (!t) return fail(me, S_objLib_OBJ_ID_ERROR);
  t->priority = newPriority;
  return OK;
}

STATUS taskWaitEnd(int tid, int ticks) {
  Tcb* me = self();
  if (me->isr) return fail(me, S_intLib_NOT_ISR_CALLABLE);
  Kernel& k = kernel();
  std::unique_lock<std::mutex> lk(k.m);
  if (tid == me->id || tid == 0) return fail(me, S_taskLib_ILLEGAL_OPERATION);
  // Looks in the table directly, not through findLive(), so a deleted task that is still unwinding
  // is waited for.
  auto it = k.tasks.find(tid);
  if (it == k.tasks.end()) {
    // Ids are never reused: one below the next id has been a task that has ended.
    return (tid >= 0x10000 && tid < k.nextTaskId) ? OK : fail(me, S_objLib_OBJ_ID_ERROR);
  }
  // The ending task erases its table entry before it notifies, so the waiter needs its own
  // reference to read the flag.
  std::shared_ptr<Tcb> t = it->second;
  const Deadline d = deadlineIn(k, ticks);
  // The task awaited may need the processor lock to reach its end.
  const CpuHold h = releaseCpu(k, me);
  bool ended;
  if (d.forever) {
    k.endCv.wait(lk, [&] { return t->ended; });
    ended = true;
  } else {
    ended = k.endCv.wait_until(lk, d.at, [&] { return t->ended; });
  }
  restoreCpu(lk, k, me, h);
  return ended ? OK : fail(me, S_objLib_OBJ_TIMEOUT);
}

STATUS taskLock() {
  Tcb* me = self();
  if (me->isr) return fail(me, S_intLib_NOT_ISR_CALLABLE);
  Kernel& k = kernel();
  std::unique_lock<std::mutex> lk(k.m);
  // Comes first so that a task asked to suspend or end does so before it takes the lock.
  checkpoint(lk, me);
  acquireCpu(lk, k, me, false);
  me->taskLockDepth++;
  return OK;
}

STATUS taskUnlock() {
  Tcb* me = self();
  if (me->isr) return fail(me, S_intLib_NOT_ISR_CALLABLE);
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  if (me->taskLockDepth == 0) return fail(me, S_taskLib_ILLEGAL_OPERATION);
  me->taskLockDepth--;
  releaseCpuIfIdle(k, me);
  return OK;
}

// --- clock ---

int sysClkRateGet() {
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  return k.rate;
}

STATUS sysClkRateSet(int ticksPerSecond) {
  Tcb* me = self();
  if (ticksPerSecond < 1 || ticksPerSecond > 10000) return fail(me, S_objLib_OBJ_UNAVAILABLE);
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  // Banks the ticks counted at the old rate before the rate changes, so the count does not jump.
  // After 10 s at 100 per second the base is 1000; one second later at 200 it reads 1200.
  k.tickBase = ticksNow(k);
  k.rateBase = Clock::now();
  k.rate = ticksPerSecond;
  return OK;
}

ULONG tickGet() {
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  return ticksNow(k);
}

STATUS taskDelay(int ticks) {
  Tcb* me = self();
  if (me->isr) return fail(me, S_intLib_NOT_ISR_CALLABLE);
  Kernel& k = kernel();
  std::unique_lock<std::mutex> lk(k.m);
  checkpoint(lk, me);
  if (ticks == 0) {
    // The mutex is dropped before yielding, so that other tasks can enter the kernel.
    lk.unlock();
    std::this_thread::yield();
    return OK;
  }
  // The condition is never true, so only the deadline or an abort ends the wait; on an abort,
  // checkpoint() throws the unwind.
  if (blockUntil(lk, me, deadlineIn(k, ticks), [] { return false; }) == Wake::Abort) {
    checkpoint(lk, me);
  }
  return OK;
}

void vxTimeBaseGet(UINT32* pUpper, UINT32* pLower) {
  const Kernel& k = kernel();
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - k.start).count();
  // The lower word wraps after 2^32 counts, about 171.8 s, and the upper word then goes up by one.
  const UINT64 counts = static_cast<UINT64>(ns) / 40;  // 25 MHz: one count per 40 ns
  if (pUpper) *pUpper = static_cast<UINT32>(counts >> 32);
  if (pLower) *pLower = static_cast<UINT32>(counts);
}

UINT32 sysTimestampFreq() { return 25000000; }

// Spins without entering the kernel, so it keeps the host processor busy and does not act on
// suspend or delete requests.
void sysUsDelay(int us) {
  if (us <= 0) return;
  const auto until = Clock::now() + std::chrono::microseconds(us);
  while (Clock::now() < until) {
  }
}

int vx_clock_gettime(int clockId, vx_timespec* tp) {
  if (!tp) return ERROR;
  long long ns;
  if (clockId == VX_CLOCK_REALTIME) {
    ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
             .count() +
         instrumentClockOffsetNs();
  } else if (clockId == VX_CLOCK_MONOTONIC) {
    ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - kernel().start)
             .count();
  } else {
    return ERROR;
  }
  // For example, 2500000000 ns becomes 2 s and 500000000 ns.
  tp->tv_sec = static_cast<long>(ns / 1000000000LL);
  tp->tv_nsec = static_cast<long>(ns % 1000000000LL);
  return OK;
}
