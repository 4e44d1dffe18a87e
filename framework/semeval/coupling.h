// Coupling queues and end-of-message processing. A node command whose node names coupling
// functions is entered into one queue per coupling function; at the end of the message each
// coupling function runs once, in the order its queue was first met, and is told whether a bumped
// function code belongs to its queue. Capacities are fixed (10 queues of 20 entries, 100 bump
// flags); exceeding one marks the engine overflowed, and the next end of message then runs no
// coupling function and fails. Every end of message empties the engine.
//
// The engine belongs to one evaluator. The front panel's evaluator is shared by every task that
// changes settings outside a SCPI connection (front panel, display, channels), so the engine's
// queues, flags and overflow mark are guarded by its own nesting lock, held by each operation and
// across an end of message (a coupling function may set flags of the same engine).
#pragma once
#include <cstdint>

#include "framework/memmgr.h"
#include "framework/semeval/fcode.h"

struct Se_Coupling;
struct Os_LockingSemaphore;

struct Se_CouplingQueue {
  Se_CouplingFn function;
  int16_t count;
  const Se_FcodeBodyS** entries;  // 20 slots
};

struct Se_BumpFlag {
  const Se_FcodeBodyS* fcode;
  uint32_t queueSet;  // bit q: the function code's node names queue q's coupling function
  uint8_t value;      // 1 bumped
};

struct Se_Coupling {
  HapCode (*close)(Se_Coupling* c);
  HapCode (*couple)(Se_Coupling* c, const Se_FcodeBodyS* fcode, const Se_CouplingFn* list);
  HapCode (*endOfMessage)(Se_Coupling* c);
  void (*dump)(Se_Coupling* c);
  uint8_t overflowed;
  int16_t queueCount;
  int16_t queueCapacity;    // 10
  int16_t entriesPerQueue;  // 20
  int16_t bumpCount;
  int16_t bumpCapacity;     // 100
  Se_CouplingQueue* queues;
  Se_BumpFlag* bumps;
  Se_Handle* se;
  MemMgr* memMgr;
  Os_LockingSemaphore* lock;
};

// Creates the engine and installs the evaluator's bump-flag slots; null when memory runs out.
Se_Coupling* se_couplingOpen(Se_Handle* se, MemMgr* memMgr);
