// The portable OS layer of the remote-control drivers: named, reference-counted mutexes,
// counting semaphores and automatic-reset events; threads; sleep; diagnostic printing.
//
// - Creating an object under a name that is already live returns that same object with one more
//   reference; a null name always makes a new object. Close drops one reference and deletes the
//   object with the last one; the handle must not be used after that.
// - Time-outs are signed milliseconds; 0 or less waits without limit. They are turned into
//   kernel ticks with calculateTicks.
// - Results are driver error numbers: 0 success, 9 out of resources, 15 time-out (and nothing
//   else), 17 any other failure.
// - Mutexes are recursive for their owner, queue waiters by priority and inherit priority; only
//   the owner may unlock. Semaphores count without upper bound. An event collapses repeated sets
//   into one and one wait consumes it.
// - No call here is made from interrupt context. Misuse (a null handle, a closed handle) is a
//   consistency failure handed to the assertion handler.
#pragma once
#include "platform/vxtypes.h"
#include <cstdint>

struct InetMutex;
struct InetSemaphore;
struct InetEvent;
using inet_MutexHandle = InetMutex*;
using inet_SemaphoreHandle = InetSemaphore*;
using inet_EventHandle = InetEvent*;
using inet_ThreadHandle = int;  // kernel task id; 0 means none
using inet_ThreadRoutine = void (*)(_Vx_usr_arg_t word);

constexpr int32_t INET_ERR_NONE = 0;
constexpr int32_t INET_ERR_NO_RESOURCES = 9;
constexpr int32_t INET_ERR_IO_TIMEOUT = 15;
constexpr int32_t INET_ERR_IO_ERROR = 17;

// Milliseconds to kernel ticks: 0 -> 0, -1 -> -1, above 10,000,000 -> 10,000 s of ticks,
// otherwise ms * rate / 1000 + 1.
int32_t calculateTicks(int32_t ms);

// Null with *error 9 when the kernel object or the record cannot be made; *error is 0 otherwise.
inet_MutexHandle inet_createMutex(const char* name, int32_t* error);
// 0, 15 on time-out, 17 on another failure.
int32_t inet_lockMutex(inet_MutexHandle mutex, int32_t timeoutMs);
// 0, or 17 (a task that does not hold the mutex gets 17 without a report).
int32_t inet_unlockMutex(inet_MutexHandle mutex);
int32_t inet_closeMutex(inet_MutexHandle mutex);

// The maximum count is accepted and not used. A semaphore found by name keeps its count.
inet_SemaphoreHandle inet_createSemaphore(int32_t initialCount, int32_t maximumCount,
                                          const char* name, int32_t* error);
int32_t inet_waitSemaphore(inet_SemaphoreHandle semaphore, int32_t timeoutMs);
// Gives count times (0 gives none); 17 at the first failed give.
int32_t inet_releaseSemaphore(inet_SemaphoreHandle semaphore, int32_t count);
int32_t inet_closeSemaphore(inet_SemaphoreHandle semaphore);

// Events start not set.
inet_EventHandle inet_createEvent(const char* name, int32_t* error);
int32_t inet_waitEvent(inet_EventHandle event, int32_t timeoutMs);
int32_t inet_setEvent(inet_EventHandle event);
// Consistency check that the event is not set (a set event is a failed assertion); always 0.
int32_t inet_testEvent(inet_EventHandle event);
int32_t inet_closeEvent(inet_EventHandle event);

// Spawns an unnamed task at the caller's priority plus delta (negative is more urgent) that runs
// routine(word) and ends when it returns. 0 on failure, a priority outside 0..255 included.
inet_ThreadHandle inet_createThread(inet_ThreadRoutine routine, _Vx_usr_arg_t word,
                                    int32_t priorityDelta, int32_t stackSize);
// 1 while the kernel knows the task, else 0.
int32_t inet_isThreadAlive(inet_ThreadHandle thread);
// Always 0; the task is neither stopped nor waited for.
int32_t inet_closeThreadHandle(inet_ThreadHandle thread);
// Delays calculateTicks(ms) ticks; 0 or less only yields.
void inet_sleep(int32_t ms);

// "Thread=%x %s" on standard output, no lock, no line end added.
void inetlog(const char* text);
// "Thread=%x " and the formatted text, kept together under one print lock.
void inetprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Check only that the buffer is not null; always 0.
int32_t inet_validReadAccess(const void* buffer, int32_t length);
int32_t inet_validWriteAccess(void* buffer, int32_t length);

// Number of live objects of each kind (diagnostics and tests).
int32_t inet_liveMutexCount();
int32_t inet_liveSemaphoreCount();
int32_t inet_liveEventCount();

// Consistency failures of the remote drivers come here with the failed expression, the source
// path and the line. The default handler writes "Assertion failed: ..." with the task and
// position to standard error and suspends the calling task; nothing after a failed check is
// relied on. A handler installed with inet_setAssertHandler (tests) is called instead and may
// return. Null restores the default. Returns the previous handler.
using inet_AssertHandler = void (*)(const char* expression, const char* file, int32_t line);
inet_AssertHandler inet_setAssertHandler(inet_AssertHandler handler);
void inet_assertFailed(const char* expression, const char* file, int32_t line);
