// Inside of the kernel stand-in, shared by its own source files only (not for firmware code).
//
// One kernel mutex guards every kernel object. A blocked task waits on its own condition
// variable; whoever satisfies the wait (a give, a send, a delete) marks the waiter done and
// notifies that task, so wake-up order is exactly the order of the wait queue.
//
// The "processor lock" models a uniprocessor: at most one task owns it, through taskLock
// (task lock depth) or intLock (interrupt lock depth) or both. The interrupt thread runs a
// routine only while no task holds interrupt lock depth, and a task cannot take interrupt lock
// depth while a routine runs.
#pragma once
#include "platform/vxtypes.h"
#include <atomic>
#include <chrono>
#include <vector>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tess::kernel {

using Clock = std::chrono::steady_clock;

struct Tcb {
  int id = 0;
  std::string name;
  int priority = 100;
  int options = 0;
  int stackSize = 0;
  int errorNumber = 0;   // touched only by the task's own thread
  bool adopted = false;  // a host thread that was not spawned (main, a test)
  bool isr = false;      // the interrupt-context thread
  FUNCPTR entry = nullptr;
  _Vx_usr_arg_t args[10] = {};
  std::function<void()> body;
  // Requests of other tasks; acted on at this task's next blocking kernel call.
  bool live = true;  // the id is valid
  bool deleteRequested = false;
  bool restartRequested = false;
  bool suspended = false;
  bool ended = false;
  int taskLockDepth = 0;
  int intLockDepth = 0;
  bool waitingIntLock = false;
  UINT32 events = 0;
  // Own standard descriptors (ioTaskStdSet); -1 uses the global one. Read by the task's own
  // thread on every standard read or write, set from any task.
  std::atomic<int> stdFds[3] = {-1, -1, -1};
  std::condition_variable cv;
};

// Thrown at a checkpoint of a task that is deleted or restarted; caught by the task trampoline.
struct TaskUnwind {
  bool restart;
};

// A task waiting on a semaphore or message queue. Lives on the waiting task's stack.
struct Waiter {
  Tcb* task = nullptr;
  int priority = 0;
  bool done = false;
  int status = OK;
  int error = 0;
  // message-queue transfer
  char* recvBuffer = nullptr;
  UINT recvMax = 0;
  int recvLength = 0;
  const char* sendBuffer = nullptr;
  UINT sendLength = 0;
  int sendPriority = 0;
};

// FIFO, or priority then FIFO.
class WaitQueue {
 public:
  explicit WaitQueue(bool byPriority) : byPriority_(byPriority) {}
  void add(Waiter* w);
  Waiter* pop();  // null when empty
  void remove(Waiter* w);
  bool empty() const { return q_.empty(); }
  int size() const { return static_cast<int>(q_.size()); }
  // Marks every waiter done with the status and error, and wakes it.
  void wakeAll(int status, int error);

 private:
  bool byPriority_;
  std::deque<Waiter*> q_;
};

// Marks a waiter done and wakes its task (kernel mutex held).
void wake(Waiter* w, int status, int error);

struct Vector {
  VOIDFUNCPTR routine = nullptr;
  _Vx_usr_arg_t parameter = 0;
  bool enabled = false;
  bool level = false;                // the anonymous source's level
  std::vector<const void*> sources;  // named sources asserting the line (wired-OR)
  unsigned long pulses = 0;
};

struct Watchdog {
  bool armed = false;
  Clock::time_point due;
  VOIDFUNCPTR routine = nullptr;
  _Vx_usr_arg_t parameter = 0;
};

// Clocked work of a simulated device, run on the interrupt thread (intClockConnect).
struct DeviceClock {
  std::function<Clock::time_point()> tick;
  Clock::time_point due;
  bool running = false;
  bool kicked = false;  // run again at once, whatever the running tick asks for
};

struct Kernel {
  std::mutex m;
  Clock::time_point start = Clock::now();
  // system clock
  int rate = 100;
  Clock::time_point rateBase = start;
  ULONG tickBase = 0;
  // tasks (live and deleted ones whose threads still run)
  std::map<int, std::shared_ptr<Tcb>> tasks;
  int nextTaskId = 0x10000;
  int nextTaskNumber = 1;
  int nextHostNumber = 1;
  std::condition_variable endCv;
  // processor lock
  Tcb* cpuOwner = nullptr;
  bool isrActive = false;
  int intLockWaiters = 0;  // tasks waiting for the interrupt lock: no new routine starts
  std::condition_variable lockCv;
  // interrupts and watchdogs, served by one thread
  bool isrThreadStarted = false;
  Vector vectors[256];
  uint64_t ready[4] = {};  // one bit per vector whose routine would run now (kept by its changes)
  int nextVector = 0;
  std::map<uintptr_t, std::shared_ptr<Watchdog>> watchdogs;
  std::map<int, std::shared_ptr<DeviceClock>> clocks;
  int nextClock = 1;
  std::condition_variable clockCv;  // a device clock's tick returned
  std::condition_variable irqCv;    // work for the interrupt thread
  // The interrupt thread sleeps shut out by a task's lock: only then does a release of the
  // processor lock wake it (otherwise it has nothing to serve and the wake-up is wasted).
  bool isrShutOut = false;
  std::condition_variable drainCv;  // interrupt thread went idle
  // handles of semaphores, queues and watchdogs: never reused
  uintptr_t nextHandle = 0x1000;
};

// Marks a waiter done (kernel mutex held) and returns its task for a wake-up given once the
// mutex is released, so that the woken task does not block on it at once; null when the task
// was woken at once (no task record keeps it).
std::shared_ptr<Tcb> wakeAfterUnlock(Kernel& k, Waiter* w, int status, int error);
// Wakes its task when it goes: declared before the lock on the kernel mutex, after its release.
struct DeferredWake {
  std::shared_ptr<Tcb> task;
  DeferredWake() = default;
  DeferredWake(const DeferredWake&) = delete;
  DeferredWake& operator=(const DeferredWake&) = delete;
  ~DeferredWake() {
    if (task) task->cv.notify_all();
  }
};

// The kernel, created on first use and never destroyed (tasks may still run at exit).
Kernel& kernel();
// The calling thread's task; a host thread is adopted on first call. Never with the mutex held.
Tcb* self();
// The calling thread's task, or null for a host thread not adopted yet (nothing is adopted).
Tcb* selfIfTask();
uintptr_t newHandle(Kernel& k);
// Installs the interrupt thread's own control block.
void setSelf(Tcb* t);

// Sets errno and returns ERROR.
int fail(Tcb* t, int error);

struct Deadline {
  bool forever = false;
  Clock::time_point at;
};
Deadline deadlineIn(Kernel& k, int ticks);
std::chrono::nanoseconds ticksToDuration(Kernel& k, long ticks);

enum class Wake { Done, Timeout, Abort };
// Blocks the task until `done()` holds, the deadline passes or the task is deleted or restarted
// (Abort). Releases the processor lock while blocked and takes it back before returning.
Wake blockUntil(std::unique_lock<std::mutex>& lk, Tcb* t, const Deadline& d,
                const std::function<bool()>& done);
// Acts on requests of other tasks: waits while suspended, throws TaskUnwind when deleted or
// restarted (never while an exception is already unwinding). Mutex held.
void checkpoint(std::unique_lock<std::mutex>& lk, Tcb* t);

// Processor lock (mutex held).
struct CpuHold {
  int taskDepth = 0;
  int intDepth = 0;
};
CpuHold releaseCpu(Kernel& k, Tcb* t);
void restoreCpu(std::unique_lock<std::mutex>& lk, Kernel& k, Tcb* t, const CpuHold& h);
void acquireCpu(std::unique_lock<std::mutex>& lk, Kernel& k, Tcb* t, bool forInterrupts);
void releaseCpuIfIdle(Kernel& k, Tcb* t);

// Starts the interrupt thread if it is not running (mutex held).
void ensureIsrThread(Kernel& k);

// Spawns a task even from interrupt context (platform's own tasks such as the logger).
int spawnTask(const char* name, int priority, int options, int stackSize, FUNCPTR entry,
              const _Vx_usr_arg_t* args, std::function<void()> body);

}  // namespace tess::kernel
