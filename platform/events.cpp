// Task event mailboxes.
#include "platform/events.h"
#include "platform/kernel_private.h"

using namespace tess::kernel;

namespace {

// For pending 0x5 and wanted 0x6 the shared bit is 0x4: enough for WAIT_ANY, not for the default,
// which needs all of 0x6. An empty wanted set holds at once by default and never with WAIT_ANY.
bool satisfied(UINT32 pending, UINT32 wanted, UINT8 options) {
  if (options & EVENTS_WAIT_ANY) return (pending & wanted) != 0;
  return (pending & wanted) == wanted;
}

UINT32 reported(UINT32 pending, UINT32 wanted, UINT8 options) {
  return (options & EVENTS_RETURN_ALL) ? pending : (pending & wanted);
}

}  // namespace

STATUS eventSend(int tid, UINT32 events) {
  Tcb* me = self();
  Kernel& k = kernel();
  DeferredWake woken;  // declared before the lock: the task is woken once the mutex is released
  std::lock_guard<std::mutex> g(k.m);
  Tcb* t = nullptr;
  // In interrupt context tid 0 does not mean the caller, so it is looked up like any other id.
  if (tid == 0 && !me->isr) {
    t = me;
  } else {
    auto it = k.tasks.find(tid);
    if (it != k.tasks.end() && it->second->live) {
      t = it->second.get();
      woken.task = it->second;
    }
  }
  if (!t) return fail(me, S_objLib_OBJ_ID_ERROR);
  t->events |= events;
  // woken.task is empty only on the tid 0 path, where nothing is left to wake after the unlock.
  if (!woken.task) t->cv.notify_all();
  return OK;
}

STATUS eventReceive(UINT32 events, UINT8 options, int timeout, UINT32* pEventsReceived) {
  Tcb* me = self();
  if (me->isr) return fail(me, S_intLib_NOT_ISR_CALLABLE);
  Kernel& k = kernel();
  std::unique_lock<std::mutex> lk(k.m);
  // Peeking comes before checkpoint and the wait, and returns OK even when no wanted bit is
  // pending.
  if (options & EVENTS_FETCH) {
    if (pEventsReceived) *pEventsReceived = reported(me->events, events, options);
    return OK;
  }
  checkpoint(lk, me);
  if (!satisfied(me->events, events, options)) {
    if (timeout == NO_WAIT) {
      if (pEventsReceived) *pEventsReceived = reported(me->events, events, options);
      return fail(me, S_objLib_OBJ_UNAVAILABLE);
    }
    const Wake r = blockUntil(lk, me, deadlineIn(k, timeout),
                              [&] { return satisfied(me->events, events, options); });
    if (r != Wake::Done) {
      // The mailbox is reported but left as it is, so a later call can still take these bits.
      if (pEventsReceived) *pEventsReceived = reported(me->events, events, options);
      if (r == Wake::Abort) checkpoint(lk, me);
      return fail(me, S_objLib_OBJ_TIMEOUT);
    }
  }
  // With pending 0x7 and wanted 0x1, KEEP_UNWANTED leaves 0x6; the default leaves 0.
  const UINT32 pending = me->events;
  if (pEventsReceived) *pEventsReceived = reported(pending, events, options);
  // Wanted bits are always consumed; the others only without KEEP_UNWANTED.
  me->events = (options & EVENTS_KEEP_UNWANTED) ? (pending & ~events) : 0;
  return OK;
}

STATUS eventClear() {
  Tcb* me = self();
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  me->events = 0;
  return OK;
}
