// The semantic evaluator ("semeval", revision 3.20): evaluates requests (Se_Fop) against the
// state vector. For a command it takes the function code's resource locks, runs every
// parameter's action (set, MIN, MAX, DEF, step, knob) with limits, then the node's wrapper, or
// calls the wrapper of a wrapper-form record; for a query it answers from the parameters
// (generic form) or from the wrapper. At the end of a message it runs the coupling queues and the
// instrument's end-of-message function.
//
// An instance belongs to one task (a connection task or the front panel) and has no lock of its
// own; instances share the state vector, the resource locks and the read-only records.
//
// Faults that are reported rather than silently passed: a resource lock that cannot be taken
// (the command does not run), a record whose wrapper or handler is not bound (nothing runs), and
// a query whose request gives fewer result slots (Se_Fop::resultCount) than it answers (nothing
// runs). All are reported through the happening reporter and give hap_hapReported.
#pragma once
#include <atomic>
#include <cstdint>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/memmgr.h"
#include "framework/module.h"
#include "framework/rlock.h"
#include "framework/semeval/fcode.h"

struct Se_Coupling;

// Names another record to evaluate in place of the requested one (slot 9).
struct Se_Redirector;
using Se_RedirectOp = HapCode (*)(Se_Redirector* r, const Se_FcodeBodyS* record, uint32_t number,
                                  const Se_FcodeBodyS** out);
struct Se_Redirector {
  Nox_Head head;
  Nox_NotSupportedOp unused6to8[3];
  Se_RedirectOp redirect;  // slot 9
};

// Information table (inst_semeval for the instrument).
struct Se_Info {
  Nox_InfoHead head;                  // version (320), fail
  const void* spare[4];               // null
  Se_Redirector* redirector;          // null in the instrument
  const Se_FcodeTable* fcodes;
  uint16_t selfIndex, istateIndex, rlockIndex, memmgrIndex, reporterIndex, debugIndex;
  Se_WrapperFn eom;                   // end-of-message function, or null
  const char* const* groupNames;      // null-terminated, one per group slot
  uint16_t groupSize;
  uint32_t version;
  uint32_t second;
};

// The SCPI traffic debugger as the evaluator sees it: a tee handle whose third word points at
// the debugger's context, which begins with its operation table; slot 0 marks a happening.
using Se_DebugMarkOp = void (*)(void* tee, HapCode code);
struct Se_DebugContextView {
  Se_DebugMarkOp markHappening;
};
struct Se_DebugTeeView {
  void* reader;
  void* vectors;
  Se_DebugContextView* context;
};

using Se_TraceFn = void (*)(void* argument, const char* format, ...);
using Se_StartFn = void (*)(void* argument, Se_Handle* h, const Se_FcodeBodyS* fcode,
                            uint8_t execute, uint8_t eom, uint32_t query);
using Se_EndFn = void (*)(void* argument, Se_Handle* h, const Se_FcodeBodyS* fcode,
                          uint8_t execute, uint8_t eom, uint32_t query, HapCode result);

using Se_EvaluateOp = HapCode (*)(Se_Handle* h, const Se_Fop* request, Scpi_ParmValue** results,
                                  void* context, uint8_t eom);
using Se_ApplyOp = HapCode (*)(Se_Handle* h, const Se_Fop* request);
using Se_RegisterHandleOp = HapCode (*)(Se_Handle* h, const char* name, void* handle);
using Se_LockFcodeOp = HapCode (*)(Se_Handle* h, const Se_FcodeBodyS* fcode, uint8_t query);
using Se_ElementIndexOp = int32_t (*)(Se_Handle* h, const Is_IdStruct* d,
                                      const Nox_IntAlignStruct* suffixes);
using Se_GetHandleOp = HapCode (*)(Se_Handle* h, const char* name, void** out);
using Se_BumpOp = HapCode (*)(Se_Handle* h, const Se_FcodeBodyS* fcode);
using Se_GetBumpOp = uint8_t (*)(Se_Handle* h, const Se_FcodeBodyS* fcode, HapCode* result);
using Se_SetLockedAccessOp = HapCode (*)(Se_Handle* h, uint8_t value);
using Se_FcodeNumberOp = uint32_t (*)(Se_Handle* h, const Se_FcodeBodyS* fcode);
// list: null-terminated list of FCOD_ pointer variables.
using Se_RunWrappersOp = HapCode (*)(Se_Handle* h, const Se_FcodeBodyS* const* const* list);
using Se_IsKnownOp = int (*)(Se_Handle* h, const Se_FcodeBodyS* fcode);
using Se_RegisterFunctionOp = HapCode (*)(Se_Handle* h, const char* name, Nox_Function function,
                                          void* argument);
using Se_GetFunctionOp = Nox_Function (*)(Se_Handle* h, const char* name, void** argument);
using Se_FcodeNameOp = const char* (*)(Se_Handle* h, const Se_FcodeBodyS* fcode);
using Se_FcodeByNameOp = const Se_FcodeBodyS* (*)(Se_Handle* h, const char* name);

struct Se_Handle {
  Nox_Head head;                        // 0 version (320), 1 close, 2-5 not supported
  Se_EvaluateOp evaluate;               // 6
  Se_ApplyOp applyParameters;           // 7
  Se_RegisterHandleOp registerHandle;   // 8: hap_fail for a name that is not a group name
  Se_LockFcodeOp lockFcode;             // 9
  Se_LockFcodeOp unlockFcode;           // 10
  Se_ElementIndexOp elementIndex;       // 11
  Se_GetHandleOp getHandle;             // 12
  Se_BumpOp setBumpFlag;                // 13: installed by the coupling engine
  Se_BumpOp clearBumpFlag;              // 14
  Se_GetBumpOp getBumpFlag;             // 15
  Se_SetLockedAccessOp setLockedAccess; // 16
  Se_FcodeNumberOp fcodeNumber;         // 17
  Se_RunWrappersOp runWrappers;         // 18
  Se_IsKnownOp isKnownFcode;            // 19
  Nox_NotSupportedOp unused20to25[6];
  Se_RegisterFunctionOp registerFunction;  // 26: "verbose", "startFcode", "endFcode"
  Se_GetFunctionOp getFunction;         // 27
  Se_FcodeNameOp fcodeName;             // 28
  Se_FcodeByNameOp fcodeByName;         // 29

  void** group;                         // groupSize slots
  void** istateSlot;                    // references into group, so later registrations count
  void** rlockSlot;
  void** memmgrSlot;
  void** reporterSlot;
  void** debugSlot;
  Se_Coupling* coupling;
  const Se_FcodeBodyS* const* queueEntries;  // of the coupling function that runs
  uint16_t queueCount;
  uint8_t queueBumped;
  std::atomic<void*> context;           // of the evaluation in progress (tasks share a handle)
  uint8_t lockedAccess;                 // 1: locked state access
  const Se_Info* info;
  MemMgr* memMgr;
  char* response;                       // text-query buffer, grown on demand
  uint32_t responseSize;
  Se_TraceFn trace;
  void* traceArgument;
  Se_StartFn start;
  void* startArgument;
  Se_EndFn end;
  void* endArgument;
};

constexpr int SE_VERSION = 320;

// Null for a null argument, a table whose version is not 3.xx, or no memory.
Se_Handle* se_open(MemMgr* memMgr, const Se_Info* info);

// Reports code (with text when it is neither null nor empty) to the registered reporter and
// tells the traffic debugger; nothing for hap_OK, hap_hapReported or no reporter.
void se_writeHappening(Se_Handle* h, HapCode code, const char* text);

// The value the calling task's innermost node evaluation stored for the node's first parameter,
// as its wrapper runs (SE_VALUE_AREA bytes; zeros before any store). A wrapper of a node on a
// scratch parameter that several connections share takes its value from here, never back from
// the state, where another connection's store may have come between.
const void* se_storedValue();
// The value that store replaced (SE_VALUE_AREA bytes), for a handler that refuses the change
// and puts it back; null when the calling task runs no node's wrapper.
const void* se_replacedValue();

// Text reported when a record's wrapper or handler is not bound yet.
extern const char se_unboundText[];
// Text reported when a function code's resource locks cannot be taken.
extern const char se_notLockedText[];
// Text reported when a query comes with fewer result slots than it answers.
extern const char se_noResultText[];

// The identification text, "@(#)NOX Rev: 4.05.02; Semeval Rev 3.20".
extern const char se_ident[];
