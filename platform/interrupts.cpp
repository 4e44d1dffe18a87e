// Interrupt vectors, the interrupt lock and the one interrupt-context thread, which also fires
// watchdog timers.
#include "platform/interrupts.h"
#include "platform/kernel_private.h"

#include <algorithm>
#include <bit>
#include <thread>

using namespace tess::kernel;

namespace {

thread_local bool inInterrupt = false;

bool validVector(int vector) { return vector >= 0 && vector < PLATFORM_NUM_VECTORS; }

bool asserted(const Vector& v) { return v.level || !v.sources.empty(); }

bool serviceable(const Vector& v) { return v.routine && v.enabled && (asserted(v) || v.pulses > 0); }

// Keeps the vector's ready bit after a change of its routine, enable, level, sources or pulses.
void note(Kernel& k, int v) {
  const uint64_t bit = uint64_t{1} << (v % 64);
  if (serviceable(k.vectors[v])) k.ready[v / 64] |= bit;
  else k.ready[v / 64] &= ~bit;
}

// The first ready vector at or after `from`; -1 when none.
int firstReady(const Kernel& k, int from) {
  for (int w = from / 64; w < 4; ++w) {
    uint64_t bits = k.ready[w];
    if (w == from / 64) bits &= ~uint64_t{0} << (from % 64);
    if (bits) return w * 64 + std::countr_zero(bits);
  }
  return -1;
}

// Next vector to serve, round robin so that a stuck level line cannot starve the others.
int pickVector(Kernel& k) {
  int v = firstReady(k, k.nextVector);
  if (v < 0) v = firstReady(k, 0);
  if (v >= 0) k.nextVector = (v + 1) % PLATFORM_NUM_VECTORS;
  return v;
}

bool anyServiceable(const Kernel& k) {
  return (k.ready[0] | k.ready[1] | k.ready[2] | k.ready[3]) != 0;
}

// No routine starts while a task holds the interrupt lock, nor while a task that could take it
// but for the running routine is waiting (a stuck level line must not starve it). A task waiting
// behind another's task lock does not hold interrupts off.
bool shutOut(const Kernel& k) {
  if (k.cpuOwner && k.cpuOwner->intLockDepth > 0) return true;
  return k.intLockWaiters > 0 && (!k.cpuOwner || k.cpuOwner->waitingIntLock);
}

void runRoutine(std::unique_lock<std::mutex>& lk, Kernel& k, VOIDFUNCPTR routine,
                _Vx_usr_arg_t parameter) {
  k.isrActive = true;
  lk.unlock();
  routine(parameter);
  lk.lock();
  k.isrActive = false;
  k.lockCv.notify_all();
  k.drainCv.notify_all();
}

void runClock(std::unique_lock<std::mutex>& lk, Kernel& k, DeviceClock& c) {
  c.running = true;
  c.kicked = false;
  lk.unlock();
  const Clock::time_point next = c.tick();
  lk.lock();
  c.running = false;
  c.due = c.kicked ? Clock::time_point::min() : next;
  k.clockCv.notify_all();
}

void isrLoop() {
  Tcb* isrTcb = new Tcb();  // never freed: the thread runs until the process ends
  isrTcb->isr = true;
  isrTcb->name = "tInterrupt";
  setSelf(isrTcb);
  inInterrupt = true;
  Kernel& k = kernel();
  std::unique_lock<std::mutex> lk(k.m);
  for (;;) {
    // Device clocks first and whatever the lock: the hardware waits for no routine.
    Clock::time_point nextDue = Clock::time_point::max();
    if (!k.clocks.empty()) {
      const Clock::time_point now = Clock::now();
      std::shared_ptr<DeviceClock> due;
      for (auto& [handle, c] : k.clocks) {
        if (c->due <= now && (!due || c->due < due->due)) due = c;
        if (c->due < nextDue) nextDue = c->due;
      }
      if (due) {
        runClock(lk, k, *due);
        continue;
      }
    }
    const bool blocked = shutOut(k);
    if (!blocked) {
      const int v = pickVector(k);
      if (v >= 0) {
        Vector& vec = k.vectors[v];
        if (!asserted(vec)) vec.pulses--;
        note(k, v);
        runRoutine(lk, k, vec.routine, vec.parameter);
        continue;
      }
      const Clock::time_point now = Clock::now();
      Watchdog* due = nullptr;
      for (auto& [handle, wd] : k.watchdogs) {
        if (!wd->armed) continue;
        if (wd->due <= now && (!due || wd->due < due->due)) due = wd.get();
        if (wd->due < nextDue) nextDue = wd->due;
      }
      if (due) {
        due->armed = false;
        runRoutine(lk, k, due->routine, due->parameter);
        continue;
      }
    }
    k.drainCv.notify_all();
    k.isrShutOut = blocked;
    if (nextDue != Clock::time_point::max()) {
      k.irqCv.wait_until(lk, nextDue);
    } else {
      k.irqCv.wait(lk);
    }
    k.isrShutOut = false;
  }
}

}  // namespace

namespace tess::kernel {

void ensureIsrThread(Kernel& k) {
  if (k.isrThreadStarted) return;
  k.isrThreadStarted = true;
  std::thread(isrLoop).detach();
}

}  // namespace tess::kernel

STATUS intConnect(int vector, VOIDFUNCPTR routine, _Vx_usr_arg_t parameter) {
  Tcb* me = self();
  if (!validVector(vector)) return fail(me, S_objLib_OBJ_ID_ERROR);
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  k.vectors[vector].routine = routine;
  k.vectors[vector].parameter = parameter;
  note(k, vector);
  ensureIsrThread(k);
  k.irqCv.notify_all();
  return OK;
}

static STATUS setEnabled(int vector, bool enabled) {
  Tcb* me = self();
  if (!validVector(vector)) return fail(me, S_objLib_OBJ_ID_ERROR);
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  k.vectors[vector].enabled = enabled;
  note(k, vector);
  ensureIsrThread(k);
  k.irqCv.notify_all();
  k.drainCv.notify_all();
  return OK;
}

STATUS intEnable(int vector) { return setEnabled(vector, true); }
STATUS intDisable(int vector) { return setEnabled(vector, false); }

bool intIsEnabled(int vector) {
  if (!validVector(vector)) return false;
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  return k.vectors[vector].enabled;
}

int intLock() {
  Tcb* me = self();
  if (me->isr) return 0;
  Kernel& k = kernel();
  std::unique_lock<std::mutex> lk(k.m);
  acquireCpu(lk, k, me, true);
  return me->intLockDepth++;
}

void intUnlock(int lockKey) {
  Tcb* me = self();
  if (me->isr) return;
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  if (me->intLockDepth == 0) return;
  me->intLockDepth = (lockKey >= 0 && lockKey < me->intLockDepth) ? lockKey : me->intLockDepth - 1;
  if (me->intLockDepth == 0 && k.isrShutOut) k.irqCv.notify_all();
  releaseCpuIfIdle(k, me);
}

BOOL intContext() { return inInterrupt ? TRUE : FALSE; }

void intLineSet(int vector, bool asserted) {
  if (!validVector(vector)) return;
  Kernel& k = kernel();
  {
    std::lock_guard<std::mutex> g(k.m);
    k.vectors[vector].level = asserted;
    note(k, vector);
    ensureIsrThread(k);
  }
  // Outside the lock, as for a source's line.
  k.irqCv.notify_all();
  k.drainCv.notify_all();
}

void intSourceLineSet(int vector, const void* source, bool asserted) {
  if (!validVector(vector)) return;
  Kernel& k = kernel();
  {
    std::lock_guard<std::mutex> g(k.m);
    std::vector<const void*>& s = k.vectors[vector].sources;
    const auto it = std::find(s.begin(), s.end(), source);
    if (asserted == (it != s.end())) return;  // the line as it was: nothing to serve anew
    if (asserted) s.push_back(source);
    else s.erase(it);
    note(k, vector);
    ensureIsrThread(k);
  }
  // Outside the lock: the woken thread takes the kernel mutex at once instead of waiting for it.
  k.irqCv.notify_all();
  k.drainCv.notify_all();
}

void intPulse(int vector) {
  if (!validVector(vector)) return;
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  k.vectors[vector].pulses++;
  note(k, vector);
  ensureIsrThread(k);
  k.irqCv.notify_all();
}

int intClockConnect(IntClockTick tick) {
  Kernel& k = kernel();
  int handle;
  {
    std::lock_guard<std::mutex> g(k.m);
    auto c = std::make_shared<DeviceClock>();
    c->tick = std::move(tick);
    c->due = Clock::time_point::min();
    handle = k.nextClock++;
    k.clocks[handle] = std::move(c);
    ensureIsrThread(k);
  }
  k.irqCv.notify_all();
  return handle;
}

void intClockKick(int handle) {
  Kernel& k = kernel();
  {
    std::lock_guard<std::mutex> g(k.m);
    const auto it = k.clocks.find(handle);
    if (it == k.clocks.end()) return;
    DeviceClock& c = *it->second;
    if (c.running) {
      c.kicked = true;
      return;  // the thread looks again when the tick returns
    }
    c.due = Clock::time_point::min();
  }
  k.irqCv.notify_all();
}

void intClockDisconnect(int handle) {
  Kernel& k = kernel();
  std::unique_lock<std::mutex> lk(k.m);
  const auto it = k.clocks.find(handle);
  if (it == k.clocks.end()) return;
  const std::shared_ptr<DeviceClock> c = it->second;
  k.clocks.erase(it);
  if (!inInterrupt) k.clockCv.wait(lk, [&] { return !c->running; });
}

void intDrain() {
  if (inInterrupt) return;
  Tcb* me = self();
  Kernel& k = kernel();
  std::unique_lock<std::mutex> lk(k.m);
  const CpuHold h = releaseCpu(k, me);
  k.drainCv.wait(lk, [&] { return !k.isrActive && !anyServiceable(k); });
  restoreCpu(lk, k, me, h);
}
