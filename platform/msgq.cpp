// Message queues. A message is handed straight to a waiting receiver, and a blocked sender's
// message is moved into the queue as soon as a slot frees, so no task can overtake a waiter.
#include "platform/msgq.h"
#include "platform/kernel_private.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

using namespace tess::kernel;

namespace {

struct Queue {
  Queue(int maxMsgs, int maxLength, int options)
      : maxMsgs(maxMsgs),
        maxLength(maxLength),
        receivers(options & MSG_Q_PRIORITY),
        senders(options & MSG_Q_PRIORITY) {}
  int maxMsgs;
  int maxLength;
  std::deque<std::string> msgs;
  WaitQueue receivers;
  WaitQueue senders;
};

// Looked up on every call: hashed, not ordered.
std::unordered_map<uintptr_t, std::shared_ptr<Queue>>& registry() {
  static auto* r = new std::unordered_map<uintptr_t, std::shared_ptr<Queue>>();
  return *r;
}

std::shared_ptr<Queue> find(MSG_Q_ID id) {
  auto& r = registry();
  auto it = r.find(reinterpret_cast<uintptr_t>(id));
  return it == r.end() ? nullptr : it->second;
}

void enqueue(Queue& q, const char* buffer, UINT nBytes, int priority) {
  std::string m(buffer ? buffer : "", buffer ? nBytes : 0);
  if (priority == MSG_PRI_URGENT) {
    q.msgs.push_front(std::move(m));
  } else {
    q.msgs.push_back(std::move(m));
  }
}

int copyOut(const std::string& m, char* buffer, UINT maxNBytes) {
  const UINT n = buffer ? std::min<UINT>(maxNBytes, static_cast<UINT>(m.size())) : 0;
  if (n) std::memcpy(buffer, m.data(), n);
  return static_cast<int>(n);
}

}  // namespace

MSG_Q_ID msgQCreate(int maxMsgs, int maxMsgLength, int options) {
  Tcb* me = self();
  if (me->isr) {
    fail(me, S_intLib_NOT_ISR_CALLABLE);
    return nullptr;
  }
  if (maxMsgs < 1 || maxMsgLength < 0) {
    fail(me, S_msgQLib_INVALID_MSG_LENGTH);
    return nullptr;
  }
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  const uintptr_t h = newHandle(k);
  registry()[h] = std::make_shared<Queue>(maxMsgs, maxMsgLength, options);
  return reinterpret_cast<MSG_Q_ID>(h);
}

STATUS msgQDelete(MSG_Q_ID id) {
  Tcb* me = self();
  if (me->isr) return fail(me, S_intLib_NOT_ISR_CALLABLE);
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  std::shared_ptr<Queue> q = find(id);
  if (!q) return fail(me, S_objLib_OBJ_ID_ERROR);
  registry().erase(reinterpret_cast<uintptr_t>(id));
  q->receivers.wakeAll(ERROR, S_objLib_OBJ_DELETED);
  q->senders.wakeAll(ERROR, S_objLib_OBJ_DELETED);
  return OK;
}

STATUS msgQSend(MSG_Q_ID id, const char* buffer, UINT nBytes, int timeout, int priority) {
  Tcb* me = self();
  Kernel& k = kernel();
  DeferredWake woken;  // a waiting receiver is woken once the mutex is released
  std::unique_lock<std::mutex> lk(k.m);
  std::shared_ptr<Queue> q = find(id);
  if (!q) return fail(me, S_objLib_OBJ_ID_ERROR);
  if (nBytes > static_cast<UINT>(q->maxLength)) return fail(me, S_msgQLib_INVALID_MSG_LENGTH);
  if (me->isr) {
    if (timeout != NO_WAIT) return fail(me, S_msgQLib_NON_ZERO_TIMEOUT_AT_INT_LEVEL);
  } else {
    checkpoint(lk, me);
    if (!find(id)) return fail(me, S_objLib_OBJ_ID_ERROR);
  }
  if (Waiter* r = q->receivers.pop()) {
    r->recvLength = copyOut(std::string(buffer ? buffer : "", buffer ? nBytes : 0), r->recvBuffer,
                            r->recvMax);
    woken.task = wakeAfterUnlock(k, r, OK, 0);
    return OK;
  }
  if (static_cast<int>(q->msgs.size()) < q->maxMsgs) {
    enqueue(*q, buffer, nBytes, priority);
    return OK;
  }
  if (timeout == NO_WAIT) return fail(me, S_objLib_OBJ_UNAVAILABLE);

  Waiter w;
  w.task = me;
  w.priority = me->priority;
  w.sendBuffer = buffer;
  w.sendLength = nBytes;
  w.sendPriority = priority;
  q->senders.add(&w);
  const Wake r = blockUntil(lk, me, deadlineIn(k, timeout), [&] { return w.done; });
  if (w.done) return w.status == OK ? OK : fail(me, w.error);
  q->senders.remove(&w);
  if (r == Wake::Abort) checkpoint(lk, me);
  return fail(me, S_objLib_OBJ_TIMEOUT);
}

int msgQReceive(MSG_Q_ID id, char* buffer, UINT maxNBytes, int timeout) {
  Tcb* me = self();
  Kernel& k = kernel();
  DeferredWake woken;  // a blocked sender is woken once the mutex is released
  std::unique_lock<std::mutex> lk(k.m);
  std::shared_ptr<Queue> q = find(id);
  if (!q) return fail(me, S_objLib_OBJ_ID_ERROR);
  if (me->isr) {
    if (timeout != NO_WAIT) return fail(me, S_intLib_NOT_ISR_CALLABLE);
  } else {
    checkpoint(lk, me);
    if (!find(id)) return fail(me, S_objLib_OBJ_ID_ERROR);
  }
  if (!q->msgs.empty()) {
    const int n = copyOut(q->msgs.front(), buffer, maxNBytes);
    q->msgs.pop_front();
    if (Waiter* s = q->senders.pop()) {
      enqueue(*q, s->sendBuffer, s->sendLength, s->sendPriority);
      woken.task = wakeAfterUnlock(k, s, OK, 0);
    }
    return n;
  }
  if (timeout == NO_WAIT) return fail(me, S_objLib_OBJ_UNAVAILABLE);

  Waiter w;
  w.task = me;
  w.priority = me->priority;
  w.recvBuffer = buffer;
  w.recvMax = maxNBytes;
  q->receivers.add(&w);
  const Wake r = blockUntil(lk, me, deadlineIn(k, timeout), [&] { return w.done; });
  if (w.done) return w.status == OK ? w.recvLength : fail(me, w.error);
  q->receivers.remove(&w);
  if (r == Wake::Abort) checkpoint(lk, me);
  return fail(me, S_objLib_OBJ_TIMEOUT);
}

int msgQNumMsgs(MSG_Q_ID id) {
  Tcb* me = self();
  Kernel& k = kernel();
  std::lock_guard<std::mutex> g(k.m);
  std::shared_ptr<Queue> q = find(id);
  if (!q) return fail(me, S_objLib_OBJ_ID_ERROR);
  return static_cast<int>(q->msgs.size());
}
