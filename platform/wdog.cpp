// Watchdog timers; the interrupt thread fires them.
#include "platform/wdog.h"
#include "platform/kernel_private.h"

using namespace tess::kernel;

namespace {

std::shared_ptr<Watchdog> find(Kernel& k, WDOG_ID id) {
  auto it = k.watchdogs.find(reinterpret_cast<uintptr_t>(id));
  return it == k.watchdogs.end() ? nullptr : it->second;
}

}  // namespace

WDOG_ID wdCreate() {
  Tcb* me = self();
  if (me->isr) {
    fail(me, S_intLib_NOT_ISR_CALLABLE);
    return nullptr;
  }
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  const uintptr_t h = newHandle(k);
  k.watchdogs[h] = std::make_shared<Watchdog>();
  return reinterpret_cast<WDOG_ID>(h);
}

STATUS wdDelete(WDOG_ID wd) {
  Tcb* me = self();
  if (me->isr) return fail(me, S_intLib_NOT_ISR_CALLABLE);
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  if (!k.watchdogs.erase(reinterpret_cast<uintptr_t>(wd))) return fail(me, S_objLib_OBJ_ID_ERROR);
  return OK;
}

STATUS wdStart(WDOG_ID wd, int delayTicks, VOIDFUNCPTR routine, _Vx_usr_arg_t parameter) {
  Tcb* me = self();
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  std::shared_ptr<Watchdog> w = find(k, wd);
  if (!w) return fail(me, S_objLib_OBJ_ID_ERROR);
  if (!routine) return fail(me, S_objLib_OBJ_UNAVAILABLE);
  w->routine = routine;
  w->parameter = parameter;
  w->due = Clock::now() + ticksToDuration(k, delayTicks > 0 ? delayTicks : 0);
  w->armed = true;
  ensureIsrThread(k);
  k.irqCv.notify_all();
  return OK;
}

STATUS wdCancel(WDOG_ID wd) {
  Tcb* me = self();
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  std::shared_ptr<Watchdog> w = find(k, wd);
  if (!w) return fail(me, S_objLib_OBJ_ID_ERROR);
  w->armed = false;
  return OK;
}
