// The OS layer on the kernel stand-in. All three kinds of record keep their name inline after
// the record; one list lock guards the lists and every reference count and is never held while
// a caller waits on an object.
#include "src/oslayer/oslayer.h"

#include "platform/fioLib.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr const char* kSource = "./src/oslayer/vxworks";
constexpr int kMutexOptions = SEM_Q_PRIORITY | SEM_INVERSION_SAFE;  // 9
constexpr int kSemaphoreOptions = SEM_Q_PRIORITY;                   // 1

#define OSL_CHECK(cond) \
  do { if (!(cond)) inet_assertFailed(#cond, kSource, __LINE__); } while (0)

}  // namespace

struct InetMutex {
  InetMutex* next;
  SEM_ID mutex;
  std::atomic<int32_t> count;  // changed under the list lock, checked without it
  char name[1];
};

struct InetSemaphore {
  InetSemaphore* next;
  SEM_ID semaphore;
  std::atomic<int32_t> count;
  char name[1];
};

struct InetEvent {
  InetEvent* next;
  SEM_ID mutex;
  SEM_ID semaphore;
  int32_t signaled;
  std::atomic<int32_t> count;
  char name[1];
};

namespace {

InetMutex* mutexList = nullptr;
InetSemaphore* semaphoreList = nullptr;
InetEvent* eventList = nullptr;
int32_t mutexCount = 0;
int32_t semaphoreCount = 0;
int32_t eventCount = 0;

SEM_ID listMutex() {
  static SEM_ID list_mutex = [] {
    SEM_ID m = semMCreate(kMutexOptions);
    if (!m) inet_assertFailed("list_mutex!=NULL", kSource, __LINE__);
    return m;
  }();
  return list_mutex;
}

void lockList() {
  const STATUS list_mutex_error = semTake(listMutex(), WAIT_FOREVER);
  OSL_CHECK(list_mutex_error == OK);
}
void unlockList() { semGive(listMutex()); }

template <class Rec>
Rec* allocRecord(const char* name) {
  const size_t len = name ? std::strlen(name) : 0;
  void* p = std::malloc(sizeof(Rec) + len);
  if (!p) return nullptr;
  Rec* r = static_cast<Rec*>(std::memset(p, 0, sizeof(Rec) + len));
  if (len) std::memcpy(r->name, name, len);
  r->name[len] = '\0';
  r->count = 1;
  return r;
}

template <class Rec>
Rec* findByName(Rec* head, const char* name, const char* countText) {
  for (Rec* r = head; r; r = r->next) {
    if (r->count <= 0) inet_assertFailed(countText, kSource, __LINE__);
    if (std::strcmp(r->name, name) == 0) return r;
  }
  return nullptr;
}

template <class Rec>
void unlink(Rec*& head, Rec* rec) {
  for (Rec** p = &head; *p; p = &(*p)->next) {
    if (*p == rec) {
      *p = rec->next;
      return;
    }
  }
}

// Kernel wait with a millisecond time-out; 0 or less waits without limit.
int32_t takeMs(SEM_ID sem, int32_t timeoutMs, bool* timedOut) {
  const int ticks = timeoutMs > 0 ? calculateTicks(timeoutMs) : WAIT_FOREVER;
  *timedOut = false;
  if (semTake(sem, ticks) == OK) return INET_ERR_NONE;
  if (errnoGet() == S_objLib_OBJ_TIMEOUT) {
    *timedOut = true;
    return INET_ERR_IO_TIMEOUT;
  }
  return INET_ERR_IO_ERROR;
}

std::atomic<inet_AssertHandler> assertHandler{nullptr};

}  // namespace

int32_t calculateTicks(int32_t ms) {
  if (ms == 0) return 0;
  if (ms == -1) return -1;
  const int32_t rate = sysClkRateGet();
  if (ms > 10000000) return rate * 10000;
  // 64-bit product: 10,000,000 ms at 10,000 ticks a second does not fit 32 bits.
  return static_cast<int32_t>((static_cast<int64_t>(ms) * rate) / 1000 + 1);
}

// ---- mutexes ----

inet_MutexHandle inet_createMutex(const char* name, int32_t* error) {
  if (error) *error = INET_ERR_NONE;
  lockList();
  if (name) {
    if (InetMutex* found = findByName(mutexList, name, "mutexHandle->count > 0")) {
      ++found->count;
      unlockList();
      return found;
    }
  }
  SEM_ID m = semMCreate(kMutexOptions);
  if (!m) {
    inet_assertFailed("mutex != NULL", kSource, __LINE__);
    unlockList();
    if (error) *error = INET_ERR_NO_RESOURCES;
    return nullptr;
  }
  InetMutex* rec = allocRecord<InetMutex>(name);
  if (!rec) {
    semDelete(m);
    unlockList();
    if (error) *error = INET_ERR_NO_RESOURCES;
    return nullptr;
  }
  rec->mutex = m;
  rec->next = mutexList;
  mutexList = rec;
  ++mutexCount;
  unlockList();
  return rec;
}

int32_t inet_lockMutex(inet_MutexHandle mutexHandle, int32_t timeoutMs) {
  OSL_CHECK(mutexHandle != NULL);
  if (!mutexHandle) return INET_ERR_IO_ERROR;
  OSL_CHECK(mutexHandle->count > 0);
  bool timedOut = false;
  const int32_t waitResult = takeMs(mutexHandle->mutex, timeoutMs, &timedOut);
  if (waitResult != INET_ERR_NONE && !timedOut) OSL_CHECK(waitResult == OK);
  return waitResult;
}

int32_t inet_unlockMutex(inet_MutexHandle mutexHandle) {
  OSL_CHECK(mutexHandle != NULL);
  if (!mutexHandle) return INET_ERR_IO_ERROR;
  OSL_CHECK(mutexHandle->count > 0);
  if (semGive(mutexHandle->mutex) == OK) return INET_ERR_NONE;
  if (errnoGet() != S_semLib_INVALID_OPERATION)
    inet_assertFailed("errno==S_semLib_INVALID_OPERATION", kSource, __LINE__);
  return INET_ERR_IO_ERROR;
}

int32_t inet_closeMutex(inet_MutexHandle mutexHandle) {
  OSL_CHECK(mutexHandle != NULL);
  if (!mutexHandle) return INET_ERR_IO_ERROR;
  OSL_CHECK(mutexHandle->count > 0);
  lockList();
  if (--mutexHandle->count > 0) {
    unlockList();
    return INET_ERR_NONE;
  }
  const STATUS closeSuccess = semDelete(mutexHandle->mutex);
  OSL_CHECK(closeSuccess == OK);
  unlink(mutexList, mutexHandle);
  std::free(mutexHandle);
  if (closeSuccess != OK) {
    unlockList();
    return INET_ERR_IO_ERROR;
  }
  --mutexCount;
  unlockList();
  return INET_ERR_NONE;
}

// ---- semaphores ----

inet_SemaphoreHandle inet_createSemaphore(int32_t initialCount, int32_t /*maximumCount*/,
                                          const char* name, int32_t* error) {
  if (error) *error = INET_ERR_NONE;
  lockList();
  if (name) {
    if (InetSemaphore* found = findByName(semaphoreList, name, "semHandle->count > 0")) {
      ++found->count;
      unlockList();
      return found;
    }
  }
  SEM_ID s = semCCreate(kSemaphoreOptions, initialCount);
  if (!s) {
    taskPrintf("semaphoreCount=%ld\n", static_cast<long>(semaphoreCount));
    void* probe = std::malloc(1000);
    if (!probe) inet_assertFailed("malloc(1000)!=NULL", kSource, __LINE__);
    std::free(probe);
    inet_assertFailed("semaphore != NULL", kSource, __LINE__);
    unlockList();
    if (error) *error = INET_ERR_NO_RESOURCES;
    return nullptr;
  }
  InetSemaphore* rec = allocRecord<InetSemaphore>(name);
  if (!rec) {
    semDelete(s);
    unlockList();
    if (error) *error = INET_ERR_NO_RESOURCES;
    return nullptr;
  }
  rec->semaphore = s;
  rec->next = semaphoreList;
  semaphoreList = rec;
  ++semaphoreCount;
  unlockList();
  return rec;
}

int32_t inet_waitSemaphore(inet_SemaphoreHandle semHandle, int32_t timeoutMs) {
  OSL_CHECK(semHandle != NULL);
  if (!semHandle) return INET_ERR_IO_ERROR;
  OSL_CHECK(semHandle->count > 0);
  bool timedOut = false;
  return takeMs(semHandle->semaphore, timeoutMs, &timedOut);
}

int32_t inet_releaseSemaphore(inet_SemaphoreHandle semHandle, int32_t count) {
  OSL_CHECK(semHandle != NULL);
  if (!semHandle) return INET_ERR_IO_ERROR;
  OSL_CHECK(semHandle->count > 0);
  for (int32_t i = 0; i < count; ++i)
    if (semGive(semHandle->semaphore) != OK) return INET_ERR_IO_ERROR;
  return INET_ERR_NONE;
}

int32_t inet_closeSemaphore(inet_SemaphoreHandle semHandle) {
  OSL_CHECK(semHandle != NULL);
  if (!semHandle) return INET_ERR_IO_ERROR;
  OSL_CHECK(semHandle->count > 0);
  lockList();
  if (--semHandle->count > 0) {
    unlockList();
    return INET_ERR_NONE;
  }
  const STATUS closeSuccess = semDelete(semHandle->semaphore);
  OSL_CHECK(closeSuccess == OK);
  unlink(semaphoreList, semHandle);
  std::free(semHandle);
  if (closeSuccess != OK) {
    unlockList();
    return INET_ERR_IO_ERROR;
  }
  --semaphoreCount;
  unlockList();
  return INET_ERR_NONE;
}

// ---- events ----

inet_EventHandle inet_createEvent(const char* name, int32_t* error) {
  if (error) *error = INET_ERR_NONE;
  lockList();
  if (name) {
    if (InetEvent* found = findByName(eventList, name, "eventHandle->count > 0")) {
      ++found->count;
      unlockList();
      return found;
    }
  }
  SEM_ID m = semMCreate(kMutexOptions);
  SEM_ID s = m ? semCCreate(kSemaphoreOptions, 0) : nullptr;
  InetEvent* rec = s ? allocRecord<InetEvent>(name) : nullptr;
  if (!rec) {
    if (s) semDelete(s);
    if (m) semDelete(m);
    unlockList();
    if (error) *error = INET_ERR_NO_RESOURCES;
    return nullptr;
  }
  rec->mutex = m;
  rec->semaphore = s;
  rec->signaled = 0;
  rec->next = eventList;
  eventList = rec;
  ++eventCount;
  unlockList();
  return rec;
}

int32_t inet_waitEvent(inet_EventHandle eventHandle, int32_t timeoutMs) {
  OSL_CHECK(eventHandle != NULL);
  if (!eventHandle) return INET_ERR_IO_ERROR;
  OSL_CHECK(eventHandle->count > 0);
  bool timedOut = false;
  const int32_t waitResult = takeMs(eventHandle->semaphore, timeoutMs, &timedOut);
  if (waitResult != INET_ERR_NONE) {
    if (!timedOut) OSL_CHECK(waitResult == OK);
    return waitResult;
  }
  STATUS err = semTake(eventHandle->mutex, WAIT_FOREVER);
  OSL_CHECK(err == OK);
  eventHandle->signaled = 0;
  err = semGive(eventHandle->mutex);
  OSL_CHECK(err == OK);
  return INET_ERR_NONE;
}

int32_t inet_setEvent(inet_EventHandle eventHandle) {
  OSL_CHECK(eventHandle != NULL);
  if (!eventHandle) return INET_ERR_IO_ERROR;
  OSL_CHECK(eventHandle->count > 0);
  STATUS err = semTake(eventHandle->mutex, WAIT_FOREVER);
  OSL_CHECK(err == OK);
  if (eventHandle->signaled) {
    semGive(eventHandle->mutex);
    return INET_ERR_NONE;
  }
  if (semGive(eventHandle->semaphore) != OK) {
    semGive(eventHandle->mutex);
    return INET_ERR_IO_ERROR;
  }
  eventHandle->signaled = 1;
  err = semGive(eventHandle->mutex);
  OSL_CHECK(err == OK);
  return INET_ERR_NONE;
}

int32_t inet_testEvent(inet_EventHandle eventHandle) {
  OSL_CHECK(eventHandle != NULL);
  if (!eventHandle) return INET_ERR_NONE;
  STATUS err = semTake(eventHandle->mutex, WAIT_FOREVER);
  OSL_CHECK(err == OK);
  const int32_t signaled = eventHandle->signaled;
  err = semGive(eventHandle->mutex);
  OSL_CHECK(err == OK);
  if (signaled != 0) inet_assertFailed("eventHandle->signaled==0", kSource, __LINE__);
  return INET_ERR_NONE;
}

int32_t inet_closeEvent(inet_EventHandle eventHandle) {
  OSL_CHECK(eventHandle != NULL);
  if (!eventHandle) return INET_ERR_IO_ERROR;
  OSL_CHECK(eventHandle->count > 0);
  lockList();
  if (--eventHandle->count > 0) {
    unlockList();
    return INET_ERR_NONE;
  }
  const STATUS closeSuccess2 = semDelete(eventHandle->mutex);
  OSL_CHECK(closeSuccess2 == OK);
  const STATUS closeSuccess = semDelete(eventHandle->semaphore);
  OSL_CHECK(closeSuccess == OK);
  unlink(eventList, eventHandle);
  std::free(eventHandle);
  if (closeSuccess != OK || closeSuccess2 != OK) {
    unlockList();
    return INET_ERR_IO_ERROR;
  }
  --eventCount;
  unlockList();
  return INET_ERR_NONE;
}

// ---- threads ----

namespace {
int threadEntry(_Vx_usr_arg_t routine, _Vx_usr_arg_t word, _Vx_usr_arg_t, _Vx_usr_arg_t,
                _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
                _Vx_usr_arg_t) {
  reinterpret_cast<inet_ThreadRoutine>(routine)(word);
  return 0;
}
}  // namespace

inet_ThreadHandle inet_createThread(inet_ThreadRoutine routine, _Vx_usr_arg_t word,
                                    int32_t priorityDelta, int32_t stackSize) {
  int priority = 0;
  if (taskPriorityGet(0, &priority) != OK) return 0;
  const int tid = taskSpawn(nullptr, priority + priorityDelta, 0, stackSize, threadEntry,
                            reinterpret_cast<_Vx_usr_arg_t>(routine), word);
  return tid == ERROR ? 0 : tid;
}

int32_t inet_isThreadAlive(inet_ThreadHandle thread) {
  return thread != 0 && taskIdVerify(thread) == OK ? 1 : 0;
}

int32_t inet_closeThreadHandle(inet_ThreadHandle) { return 0; }

void inet_sleep(int32_t ms) { taskDelay(ms > 0 ? calculateTicks(ms) : 0); }

// ---- diagnostics ----

void inetlog(const char* text) {
  taskPrintf("Thread=%x %s", static_cast<unsigned>(taskIdSelf()), text ? text : "");
}

void inetprintf(const char* format, ...) {
  static SEM_ID inetprintfMutex = [] {
    SEM_ID m = semMCreate(kMutexOptions);
    if (!m) inet_assertFailed("inetprintfMutex!=NULL", kSource, __LINE__);
    return m;
  }();
  STATUS mutex_error = semTake(inetprintfMutex, WAIT_FOREVER);
  OSL_CHECK(mutex_error == OK);
  taskPrintf("Thread=%x ", static_cast<unsigned>(taskIdSelf()));
  va_list args;
  va_start(args, format);
  vfdprintf(1, format, args);
  va_end(args);
  mutex_error = semGive(inetprintfMutex);
  OSL_CHECK(mutex_error == OK);
}

int32_t inet_validReadAccess(const void* readBuf, int32_t) {
  OSL_CHECK(readBuf != NULL);
  return 0;
}

int32_t inet_validWriteAccess(void* writeBuf, int32_t) {
  OSL_CHECK(writeBuf != NULL);
  return 0;
}

int32_t inet_liveMutexCount() {
  lockList();
  const int32_t n = mutexCount;
  unlockList();
  return n;
}
int32_t inet_liveSemaphoreCount() {
  lockList();
  const int32_t n = semaphoreCount;
  unlockList();
  return n;
}
int32_t inet_liveEventCount() {
  lockList();
  const int32_t n = eventCount;
  unlockList();
  return n;
}

// ---- assertion ----

inet_AssertHandler inet_setAssertHandler(inet_AssertHandler handler) {
  return assertHandler.exchange(handler);
}

void inet_assertFailed(const char* expression, const char* file, int32_t line) {
  if (inet_AssertHandler h = assertHandler.load()) {
    h(expression, file, line);
    return;
  }
  const char* base = file ? std::strrchr(file, '/') : nullptr;
  printErr("Assertion failed: %s\nTask: %s\nFile: %s\nLine: %d\n",
           expression ? expression : "", taskName(0) ? taskName(0) : "?",
           base ? base + 1 : (file ? file : ""), static_cast<int>(line));
  taskSuspend(0);
}
