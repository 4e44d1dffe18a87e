// LAN instrument driver: the notify routines and the callback threads that run them. Every
// client routine runs in a callback thread: one per driver entry, one per link.
#include <atomic>
#include <cstdlib>
#include <new>

#include "src/noxdrv/inet.h"

namespace {

constexpr int32_t START_WAIT_MS = 3600000;

// Installed by every open of the network instrument, while other sessions signal.
std::atomic<Inet_BusSignalRoutine> busSignalRoutine{nullptr};

void check(bool ok, const char* expression, int line) {
  if (!ok) inet_assertFailed(expression, __FILE__, line);
}

template <typename T>
Drvr_Word word(T value) {
  return reinterpret_cast<Drvr_Word>(value);
}

// Posts to the entry's driver callback thread; a failed post is a consistency failure.
void postDriver(InetDriverEntry* e, int32_t code, Inet_Routine routine, Drvr_Word first,
                Drvr_Word second, uint8_t fromDriver) {
  const int32_t error = clbk_addQueueItem(e->drvCallbackThread, code, routine, first, second,
                                          e->currentLink, fromDriver);
  check(error == INET_ERR_NONE, "error == INET_ERR_NONE", __LINE__);
}

void postNotify(InetDriverEntry* e, InetNotifyRow row, int32_t code, Drvr_Word value,
                bool withValue, uint8_t fromDriver) {
  const InetNotify n = e->notify[row];
  if (n.routine == nullptr) return;
  if (withValue) postDriver(e, code, n.routine, value, word(n.userData), fromDriver);
  else postDriver(e, code, n.routine, word(n.userData), 0, fromDriver);
}

// The objects an adder uses: its side's handles of the queue's mutex, semaphore and event.
struct QueueObjects {
  MemMgr* memMgr;
  inet_MutexHandle mutex;
  inet_SemaphoreHandle semaphore;
  inet_EventHandle event;
};

int32_t chooseObjects(InetCallbackThread* record, InetLink* link, uint8_t fromDriver,
                      QueueObjects* out) {
  InetDriverEntry* e = record->entry;
  if (record->isDriver) {
    if (fromDriver || link == nullptr)
      *out = {e->memMgr, e->drvClbkMutex, e->drvClbkSem, e->drvClbkWaitEvent};
    else
      *out = {link->memMgr, link->drvClbkMutex, link->drvClbkSem, link->drvClbkWaitEvent};
    return 0;
  }
  InetLink* own = record->link;
  if (fromDriver) {
    const int32_t error = clbk_initDriverHandles(own);
    if (error != 0) return error;
    *out = {e->memMgr, own->drvSrvClbkMutex, own->drvSrvClbkSem, own->drvSrvClbkWaitEvent};
  } else {
    *out = {own->memMgr, own->srvClbkMutex, own->srvClbkSem, own->srvClbkWaitEvent};
  }
  return 0;
}

// Wakes the adders that wait because the queue was full (it has just drained).
int32_t clbk_checkAddProcWait(InetCallbackThread* record, inet_MutexHandle listMutex,
                              inet_EventHandle event, InetLink* link) {
  int32_t result = 0;
  if (record->drvBlocked) {
    record->drvBlocked = 0;
    const int32_t error = inet_setEvent(event);
    check(error == INET_ERR_NONE, "error == INET_ERR_NONE", __LINE__);
    if (result == 0) result = error;
  }
  if (record->srvrBlockedCnt != 0 && listMutex != nullptr) {
    inet_lockMutex(listMutex, 0);
    if (record->isDriver) {
      for (InetLink* l = record->entry->linkList; l != nullptr; l = l->next) {
        if (!l->waitsOnDrvQueue) continue;
        l->waitsOnDrvQueue = 0;
        --record->srvrBlockedCnt;
        const int32_t error = inet_setEvent(l->drvClbkWaitEvent);
        check(error == INET_ERR_NONE, "error == INET_ERR_NONE", __LINE__);
        if (result == 0) result = error;
      }
    } else if (link != nullptr && link->waitsOnSrvQueue) {
      link->waitsOnSrvQueue = 0;
      --record->srvrBlockedCnt;
      const int32_t error = inet_setEvent(link->srvClbkWaitEvent);
      check(error == INET_ERR_NONE, "error == INET_ERR_NONE", __LINE__);
      if (result == 0) result = error;
    }
    check(record->srvrBlockedCnt == 0, "handle->srvrBlockedCnt == 0", __LINE__);
    inet_unlockMutex(listMutex);
  }
  return result;
}

void callback_thread(_Vx_usr_arg_t argument) {
  auto* record = reinterpret_cast<InetCallbackThread*>(argument);
  record->running.store(1);
  inet_setEvent(record->waitEvent);
  int32_t result = 0;
  for (;;) {
    if (record->stopping.load()) break;
    const int32_t waited = inet_waitSemaphore(record->semaphore, 0);
    if (waited != INET_ERR_NONE) {
      check(false, "retCode == INET_ERR_NONE", __LINE__);
      result = waited;
      break;
    }
    if (record->stopping.load()) break;
    int32_t code = CLBK_EMPTY;
    Inet_Routine routine = nullptr;
    Drvr_Word first = 0, second = 0, third = 0;
    result = clbk_getQueueItem(record, &code, &routine, &first, &second, &third, record->link);
    if (result != 0) break;
    if (record->stopping.load()) break;
    result = record->dispatch(record->dispatchArg, code, routine, first, second, third);
    if (result != 0) break;
  }
  const int32_t closed = inet_closeThreadHandle(record->thread.load());
  check(closed == INET_ERR_NONE, "retCode2 == INET_ERR_NONE", __LINE__);
  record->thread.store(0);
  record->result = result;
  record->running.store(0);  // the record is not touched after this
}

int32_t clbkthread_open(InetCallbackThread* record) {
  record->running.store(0);
  const inet_ThreadHandle thread =
      inet_createThread(callback_thread, reinterpret_cast<_Vx_usr_arg_t>(record),
                        CLBK_PRIORITY_DELTA, CLBK_STACK_SIZE);
  if (thread == 0) return INET_ERR_SYSTEM_ERROR;
  record->thread.store(thread);
  if (inet_waitEvent(record->waitEvent, START_WAIT_MS) != INET_ERR_NONE) {
    check(false, "0", __LINE__);
    record->stopping.store(1);
    inet_releaseSemaphore(record->semaphore, 1);
    return INET_ERR_SYSTEM_ERROR;
  }
  return 0;
}

void clbkthread_close(InetCallbackThread* record, inet_MutexHandle listMutex) {
  record->stopping.store(1);
  while (record->running.load()) {
    inet_releaseSemaphore(record->semaphore, 1);
    inet_sleep(2);
  }
  record->thread.store(0);
  const int32_t locked = inet_lockMutex(record->mutex, INET_LOCK_TIMEOUT_MS);
  check(locked == INET_ERR_NONE, "error == INET_ERR_NONE", __LINE__);
  const int32_t woken = clbk_checkAddProcWait(record, listMutex, record->waitEvent, record->link);
  check(woken == INET_ERR_NONE, "error == INET_ERR_NONE", __LINE__);
  inet_clbkFreeQueueItems(record, record->memMgr);
  if (locked == INET_ERR_NONE) inet_unlockMutex(record->mutex);
}

InetCallbackThread* newRecord(MemMgr* mm) {
  void* block = mm->allocate(mm, sizeof(InetCallbackThread));
  if (block == nullptr) return nullptr;
  auto* record = new (block) InetCallbackThread();
  record->memMgr = mm;
  return record;
}

void freeRecord(InetCallbackThread* record) {
  MemMgr* mm = record->memMgr;
  record->~InetCallbackThread();
  mm->release(mm, record);
}

}  // namespace

void inet_setBusSignalRoutine(Inet_BusSignalRoutine routine) { busSignalRoutine = routine; }

int32_t clbk_initDriverHandles(InetLink* link) {
  if (link->drvSrvClbkSem != nullptr && link->drvSrvClbkMutex != nullptr &&
      link->drvSrvClbkWaitEvent != nullptr)
    return 0;
  InetDriverEntry* e = link->entry;
  char name[INET_NAME_SIZE];
  int32_t error = 0;
  inet_createName(name, "inet_SrvClbkSem", e->index, word(link));
  link->drvSrvClbkSem = inet_createSemaphore(0, CLBK_QUEUE_LIMIT, name, &error);
  if (link->drvSrvClbkSem != nullptr) {
    inet_createName(name, "inet_SrvClbkMutex", e->index, word(link));
    link->drvSrvClbkMutex = inet_createMutex(name, &error);
  }
  if (link->drvSrvClbkMutex != nullptr) {
    inet_createName(name, "inet_SrvClbkWaitEvent", e->index, word(link));
    link->drvSrvClbkWaitEvent = inet_createEvent(name, &error);
  }
  if (link->drvSrvClbkWaitEvent == nullptr) {
    if (link->drvSrvClbkMutex) inet_closeMutex(link->drvSrvClbkMutex);
    if (link->drvSrvClbkSem) inet_closeSemaphore(link->drvSrvClbkSem);
    link->drvSrvClbkMutex = nullptr;
    link->drvSrvClbkSem = nullptr;
    return error != 0 ? error : DRVR_ERR_NO_RESOURCES;
  }
  return 0;
}


// ---- the queue ----

int32_t clbk_addQueueItem(InetCallbackThread* record, int32_t code, Inet_Routine routine,
                          Drvr_Word first, Drvr_Word second, InetLink* link, uint8_t fromDriver,
                          Drvr_Word third) {
  if (record == nullptr) return INET_ERR_SYSTEM_ERROR;
  QueueObjects q{};
  int32_t error = chooseObjects(record, link, fromDriver, &q);
  if (error != 0) return error;
  error = inet_lockMutex(q.mutex, 0);
  if (error != 0) return error;
  for (;;) {
    if (record->stopping.load()) {
      inet_unlockMutex(q.mutex);
      return 0;
    }
    if (record->count < CLBK_QUEUE_LIMIT) break;
    // A server-side adder of a link is woken through its link; any other adder as the driver's.
    if (!fromDriver && link != nullptr) {
      ++record->srvrBlockedCnt;
      if (record->isDriver) link->waitsOnDrvQueue = 1;
      else link->waitsOnSrvQueue = 1;
    } else {
      record->drvBlocked = 1;
    }
    inet_unlockMutex(q.mutex);
    error = inet_waitEvent(q.event, CLBK_ADD_WAIT_MS);
    if (error != 0) return error;
    error = inet_lockMutex(q.mutex, 0);
    if (error != 0) return error;
  }
  auto* item = static_cast<InetClbkItem*>(q.memMgr->allocate(q.memMgr, sizeof(InetClbkItem)));
  if (item == nullptr) {
    inet_unlockMutex(q.mutex);
    return DRVR_ERR_NO_RESOURCES;
  }
  *item = InetClbkItem{code, routine, first, second, third, q.memMgr, nullptr};
  InetClbkItem** tail = &record->clbkQueue;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = item;
  ++record->count;
  const int32_t released = inet_releaseSemaphore(q.semaphore, 1);
  inet_unlockMutex(q.mutex);
  return released == 0 ? 0 : DRVR_ERR_NO_RESOURCES;
}

int32_t clbk_getQueueItem(InetCallbackThread* record, int32_t* code, Inet_Routine* routine,
                          Drvr_Word* first, Drvr_Word* second, Drvr_Word* third, InetLink* link) {
  const int32_t error = inet_lockMutex(record->mutex, 0);
  if (error != 0) return error;
  InetClbkItem* item = record->clbkQueue;
  if (item == nullptr) {
    check(false, "handle->clbkQueue != NULL", __LINE__);
    *code = CLBK_EMPTY;
    inet_unlockMutex(record->mutex);
    return 0;
  }
  record->clbkQueue = item->next;
  --record->count;
  int32_t result = 0;
  if (record->count == 0)
    result = clbk_checkAddProcWait(record, record->entry->srvListMutex, record->waitEvent, link);
  inet_unlockMutex(record->mutex);
  *code = item->code;
  *routine = item->routine;
  *first = item->first;
  *second = item->second;
  *third = item->third;
  item->memMgr->release(item->memMgr, item);
  return result;
}

void inet_clbkFreeQueueItems(InetCallbackThread* record, MemMgr*) {
  while (InetClbkItem* item = record->clbkQueue) {
    record->clbkQueue = item->next;
    item->memMgr->release(item->memMgr, item);
  }
  record->count = 0;
}

// ---- threads ----

int32_t inet_createDrvClbkThread(InetDriverEntry* e) {
  InetCallbackThread* record = newRecord(e->memMgr);
  if (record == nullptr) return DRVR_ERR_NO_RESOURCES;
  record->semaphore = e->drvClbkSem;
  record->waitEvent = e->drvClbkWaitEvent;
  record->mutex = e->drvClbkMutex;
  record->dispatchArg = e;
  record->dispatch = inet_dispatchCallback;
  record->entry = e;
  record->isDriver = 1;
  const int32_t error = clbkthread_open(record);
  if (error != 0) {
    freeRecord(record);
    return error;
  }
  e->drvCallbackThread = record;
  return 0;
}

int32_t inet_closeDrvClbkThread(InetDriverEntry* e) {
  if (e->drvCallbackThread != nullptr) clbkthread_close(e->drvCallbackThread, e->srvListMutex);
  return 0;
}

int32_t inet_createSrvClbkThread(InetLink* link) {
  InetCallbackThread* record = newRecord(link->memMgr);
  if (record == nullptr) return DRVR_ERR_NO_RESOURCES;
  record->semaphore = link->srvClbkSem;
  record->waitEvent = link->srvClbkWaitEvent;
  record->mutex = link->srvClbkMutex;
  record->dispatchArg = link;
  record->dispatch = inet_srvDispatchCallback;
  record->entry = link->entry;
  record->link = link;
  const int32_t error = clbkthread_open(record);
  if (error != 0) {
    freeRecord(record);
    return error;
  }
  link->srvCallbackThread = record;
  return 0;
}

int32_t inet_closeSrvClbkThread(InetLink* link) {
  if (InetCallbackThread* record = link->srvCallbackThread) {
    clbkthread_close(record, link->entry->srvListMutex);
    freeRecord(record);
    link->srvCallbackThread = nullptr;
  }
  return 0;
}

// ---- dispatch ----

int32_t inet_dispatchCallback(void* argument, int32_t code, Inet_Routine routine,
                              Drvr_Word first, Drvr_Word second, Drvr_Word third) {
  auto* e = static_cast<InetDriverEntry*>(argument);
  switch (code) {
    case CLBK_EMPTY: return 0;
    case CLBK_SRQC:
      reinterpret_cast<Drvr_SRQCNotify>(routine)(static_cast<int32_t>(first),
                                                 reinterpret_cast<void*>(second));
      return 0;
    case CLBK_MAC:
    case CLBK_RLC:
      reinterpret_cast<Drvr_MACNotify>(routine)(static_cast<int32_t>(first),
                                                reinterpret_cast<void*>(second));
      return 0;
    case CLBK_DCAS:
    case CLBK_GET:
    case CLBK_UNTERM:
    case CLBK_INTERR:
    case CLBK_DEADLOCK:
    case CLBK_CALL:
      reinterpret_cast<Inet_CallRoutine>(routine)(reinterpret_cast<void*>(first));
      return 0;
    case CLBK_CONNECT: {
      const auto n = static_cast<int32_t>(first);
      reinterpret_cast<Inet_ConnectNotify>(routine)(&e->handle->head, std::abs(n), n > 0 ? 1 : 0,
                                                    reinterpret_cast<void*>(second));
      return 0;
    }
    case CLBK_SRQ_INTR: return inet_srvSRQintr(e, 1);
    case CLBK_INTF_INTR: return inet_srvINTFintr(e, static_cast<uint32_t>(first), 1);
    case CLBK_CLOSE_HANDLES:
      if (first) inet_closeMutex(reinterpret_cast<inet_MutexHandle>(first));
      if (second) inet_closeSemaphore(reinterpret_cast<inet_SemaphoreHandle>(second));
      if (third) inet_closeEvent(reinterpret_cast<inet_EventHandle>(third));
      return 0;
    default:
      check(false, "error != INET_ERR_SYSTEM_ERROR", __LINE__);
      return INET_ERR_SYSTEM_ERROR;
  }
}

int32_t inet_srvDispatchCallback(void* argument, int32_t code, Inet_Routine routine,
                                 Drvr_Word first, Drvr_Word second, Drvr_Word third) {
  auto* link = static_cast<InetLink*>(argument);
  switch (code) {
    case CLBK_EMPTY: return 0;
    case CLBK_SRQ_INTR:
      reinterpret_cast<void (*)(Drvr_Word, Drvr_Word)>(routine)(first, second);
      return 0;
    case CLBK_INTF_INTR:
      reinterpret_cast<void (*)(Drvr_Word, Drvr_Word, Drvr_Word)>(routine)(first, second, third);
      return 0;
    case CLBK_RETURN_TO_LOCAL:
      if (const Inet_BusSignalRoutine signal = busSignalRoutine.load()) signal(link, CLBK_RETURN_TO_LOCAL);
      return 0;
    default:
      check(false, "error != INET_ERR_SYSTEM_ERROR", __LINE__);
      return INET_ERR_SYSTEM_ERROR;
  }
}

// ---- notify routines ----

void inet_SRQCNotify(InetDriverEntry* e, int32_t state, uint8_t fromDriver) {
  postNotify(e, NOTIFY_SRQC, CLBK_SRQC, static_cast<Drvr_Word>(state), true, fromDriver);
}
void inet_MACNotify(InetDriverEntry* e, int32_t addressStatus) {
  postNotify(e, NOTIFY_MAC, CLBK_MAC, static_cast<Drvr_Word>(addressStatus), true, 0);
}
void inet_RLCNotify(InetDriverEntry* e, int32_t addressStatus, uint8_t fromDriver) {
  postNotify(e, NOTIFY_RLC, CLBK_RLC, static_cast<Drvr_Word>(addressStatus), true, fromDriver);
}
void inet_DCASNotify(InetDriverEntry* e) { postNotify(e, NOTIFY_DCAS, CLBK_DCAS, 0, false, 0); }
void inet_GETNotify(InetDriverEntry* e) { postNotify(e, NOTIFY_GET, CLBK_GET, 0, false, 0); }
void inet_UntermNotify(InetDriverEntry* e, uint8_t fromDriver) {
  postNotify(e, NOTIFY_UNTERM, CLBK_UNTERM, 0, false, fromDriver);
}
void inet_InterrNotify(InetDriverEntry* e, uint8_t fromDriver) {
  postNotify(e, NOTIFY_INTERR, CLBK_INTERR, 0, false, fromDriver);
}
void inet_DeadlockNotify(InetDriverEntry* e, uint8_t fromDriver) {
  postNotify(e, NOTIFY_DEADLOCK, CLBK_DEADLOCK, 0, false, fromDriver);
}

void inet_ConnectNotify(InetDriverEntry* e, int32_t n) {
  if (e->connectNotify.routine == nullptr) return;
  postDriver(e, CLBK_CONNECT, reinterpret_cast<Inet_Routine>(e->connectNotify.routine),
             static_cast<Drvr_Word>(n), word(e->connectNotify.userData), 0);
}

void inet_putCallRoutine(InetDriverEntry* e, Inet_CallRoutine routine, void* argument,
                         uint8_t fromDriver) {
  if (routine == nullptr) {
    check(false, "routineAddr != NOX_NULL", __LINE__);
    return;
  }
  postDriver(e, CLBK_CALL, reinterpret_cast<Inet_Routine>(routine), word(argument), 0, fromDriver);
}

int32_t inet_closeDrvHandles(InetDriverEntry* e, InetLink* link, inet_MutexHandle mutex,
                             inet_SemaphoreHandle semaphore, inet_EventHandle event) {
  return clbk_addQueueItem(e->drvCallbackThread, CLBK_CLOSE_HANDLES, nullptr, word(mutex),
                           word(semaphore), link, 0, word(event));
}

void inet_signalDriver(InetDriverEntry* e, uint8_t fromDriver) {
  inet_EventHandle event =
      fromDriver || e->currentLink == nullptr ? e->drvWaitEvent : e->currentLink->drvWaitEvent;
  inet_testEvent(event);
  inet_setEvent(event);
}

// ---- service requests and interface interrupts to the links ----

int32_t inet_srvSRQintr(InetDriverEntry* e, uint8_t fromDriver) {
  if (!fromDriver)
    return clbk_addQueueItem(e->drvCallbackThread, CLBK_SRQ_INTR, nullptr, 0, 0, e->currentLink, 0);
  int32_t error = inet_lockMutex(e->srvListMutex, 0);
  if (error != 0) return error;
  for (InetLink* l = e->linkList; l != nullptr && error == 0; l = l->next) {
    if (!l->srqEnabled) continue;
    error = clbk_addQueueItem(l->srvCallbackThread, CLBK_SRQ_INTR,
                              reinterpret_cast<Inet_Routine>(l->intrRoutine), l->intrArgument,
                              l->srqArgument, l, 1);
  }
  inet_unlockMutex(e->srvListMutex);
  return error;
}

int32_t inet_srvINTFintr(InetDriverEntry* e, uint32_t reason, uint8_t fromDriver) {
  if (!fromDriver)
    return clbk_addQueueItem(e->drvCallbackThread, CLBK_INTF_INTR, nullptr, reason, 0,
                             e->currentLink, 0);
  int32_t error = inet_lockMutex(e->srvListMutex, 0);
  if (error != 0) return error;
  for (InetLink* l = e->linkList; l != nullptr && error == 0; l = l->next) {
    if ((l->intrMask & reason) == 0) continue;
    error = clbk_addQueueItem(l->srvCallbackThread, CLBK_INTF_INTR,
                              reinterpret_cast<Inet_Routine>(l->intfRoutine), l->intrArgument,
                              l->intfArgument, l, 1, reason);
  }
  inet_unlockMutex(e->srvListMutex);
  return error;
}

int32_t inet_srvReturnToLocal(InetDriverEntry* e) {
  int32_t error = inet_lockMutex(e->srvListMutex, 0);
  if (error != 0) return error;
  for (InetLink* l = e->linkList; l != nullptr && error == 0; l = l->next)
    error = clbk_addQueueItem(l->srvCallbackThread, CLBK_RETURN_TO_LOCAL, nullptr, 0, 0, l, 1);
  inet_unlockMutex(e->srvListMutex);
  return error;
}
