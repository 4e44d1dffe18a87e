// Interrupts.
// Routines connected to a vector run on one interrupt-context thread, one at a time; while they
// run, intContext() is TRUE. intLock() shuts that thread out: no routine starts while any task
// holds the lock (it nests per task and intUnlock(key) undoes one level). A task that blocks in a
// kernel call while holding it releases it for as long as it is blocked. As on a uniprocessor,
// the interrupt lock and the task lock are one processor lock: while a task holds either, another
// task's intLock or taskLock waits. intLock/intUnlock in a routine do nothing (it is already
// exclusive).
//
// Devices raise interrupts through the line calls at the end: a level line keeps calling its
// routine while it is asserted and enabled (the routine must clear the cause, as on the hardware);
// an edge (intPulse) calls it once per pulse. A level line is wired-OR: several sources may drive
// one vector, each through its own source key, and the line is asserted while any of them asserts
// it (intLineSet is the anonymous source). A routine is never called for a disabled vector; a
// pulse or level that arrives while disabled is served when the vector is enabled.
#pragma once
#include <chrono>
#include <functional>

#include "platform/vxtypes.h"

constexpr int PLATFORM_NUM_VECTORS = 256;

// Connects a routine with its parameter to a vector (0..255). ERROR for a bad vector.
STATUS intConnect(int vector, VOIDFUNCPTR routine, _Vx_usr_arg_t parameter);
STATUS intEnable(int vector);
STATUS intDisable(int vector);
// Returns a key for intUnlock.
int intLock();
void intUnlock(int lockKey);
// TRUE on the interrupt-context thread.
BOOL intContext();

// --- the device side (simulated hardware) ---
// Whether a vector is enabled (an interrupt controller model shows it in its enable register).
bool intIsEnabled(int vector);
// Asserts or releases a level-sensitive line (the anonymous source).
void intLineSet(int vector, bool asserted);
// Asserts or releases one source's drive of a wired-OR level line; `source` is any key unique to
// the driving device (its address).
void intSourceLineSet(int vector, const void* source, bool asserted);
// Raises one edge-triggered interrupt.
void intPulse(int vector);
// A device's own clock, run on the interrupt thread instead of a thread of the device's (one
// wake-up per event instead of two): `tick` runs there, between routines and whatever the
// interrupt lock, once the time it last returned has come, and returns the next time it wants
// (time_point::max() for none). It runs first at once; it may call the line calls above.
using IntClockTick = std::function<std::chrono::steady_clock::time_point()>;
int intClockConnect(IntClockTick tick);
// Runs the clock's tick again as soon as the thread is free (its device's schedule changed).
void intClockKick(int handle);
// Removes the clock; a tick still running on the interrupt thread has returned when this does.
void intClockDisconnect(int handle);
// Waits until the interrupt thread is idle (no line pending that it could serve); tests use it.
void intDrain();
