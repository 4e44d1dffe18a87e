// Tasks.
// A task is a host thread with a name, a priority (0 highest .. 255 lowest), options and an
// error number. Priorities are recorded and reported but do not order execution: tasks run in
// parallel on the host, and nothing may rely on one task preempting another.
//
// Preemption lock: taskLock()/taskUnlock() take and release one process-wide lock that nests per
// task. Two tasks that both hold it therefore never run inside it at the same time; a task that
// never calls taskLock is not stopped by it. A task that blocks in a kernel call (semTake,
// eventReceive, msgQReceive, taskDelay, taskSuspend) while holding the lock releases it fully for
// the time it is blocked and takes it back, with the same nesting, before the call returns, as
// the original kernel does.
//
// Deleting, suspending or restarting another task takes effect when that task next enters a
// kernel call (it is a host thread and cannot be stopped anywhere else). Deleting, suspending or
// restarting the calling task takes effect at once. The task unwinds (C++ destructors run) but
// keeps any mutex it owns. An adopted host thread cannot be deleted or restarted
// (S_taskLib_ILLEGAL_OPERATION).
#pragma once
#include "platform/vxtypes.h"
#include <functional>

// Task options, recorded only.
constexpr int VX_FP_TASK = 0x0008;
constexpr int VX_NO_STACK_FILL = 0x0100;
constexpr int VX_UNBREAKABLE = 0x0002;

// Creates and starts a task. The name is copied (null gives "tN"); priority outside 0..255 gives
// ERROR with S_taskLib_ILLEGAL_PRIORITY. Returns the task id (never 0) or ERROR. The stack size is
// recorded; the host gives each task at least that much. Not callable from interrupt context.
int taskSpawn(const char* name, int priority, int options, int stackSize, FUNCPTR entry,
              _Vx_usr_arg_t a1 = 0, _Vx_usr_arg_t a2 = 0, _Vx_usr_arg_t a3 = 0,
              _Vx_usr_arg_t a4 = 0, _Vx_usr_arg_t a5 = 0, _Vx_usr_arg_t a6 = 0,
              _Vx_usr_arg_t a7 = 0, _Vx_usr_arg_t a8 = 0, _Vx_usr_arg_t a9 = 0,
              _Vx_usr_arg_t a10 = 0);
// The same for a C++ callable.
int taskSpawnFn(const char* name, int priority, int options, int stackSize, std::function<void()> body);

// Id of the calling task. A host thread that is not a task (main, a test) is adopted as a task
// named "tMain"-like on first use, so every kernel call works from it.
int taskIdSelf();
// OK when `tid` names a live task.
STATUS taskIdVerify(int tid);
// Name of a task (0 = calling task), or null if there is none. The text lives as long as the task.
const char* taskName(int tid);
// Id of the task with that name, or ERROR (S_taskLib_NAME_NOT_FOUND).
int taskNameToId(const char* name);
// Deletes a task (0 = self). Its ids become invalid; it stops at its next kernel call.
STATUS taskDelete(int tid);
// Suspends a task (0 = self) until taskResume.
STATUS taskSuspend(int tid);
STATUS taskResume(int tid);
BOOL taskIsSuspended(int tid);
// Restarts a task (0 = self) at its entry with its original arguments. A restarted task unwinds
// its stack (C++ destructors run) before it starts again.
STATUS taskRestart(int tid);
STATUS taskPriorityGet(int tid, int* pPriority);
STATUS taskPrioritySet(int tid, int newPriority);
// Waits up to `ticks` for a task to end (test and shutdown helper). OK once it has ended.
STATUS taskWaitEnd(int tid, int ticks);

STATUS taskLock();
STATUS taskUnlock();
