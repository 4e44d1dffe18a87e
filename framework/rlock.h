// Resource locks ("rlock"): one locking semaphore per named resource. A set of resources is
// always taken in ascending order of their order numbers and given back in descending order, so
// two tasks taking overlapping sets through the multi-lock operations cannot deadlock. A lock
// nests: the task that holds it may take it again and must give it as often.
#pragma once
#include <cstdarg>
#include <cstdint>
#include "framework/module.h"
#include "framework/oswrap.h"

// A generated resource, reached through its LOCK_<name> pointer variable.
struct Rlock_Resource {
  uint16_t order;   // sort key
  uint16_t index;   // position in the resource table
};

// A generated list of resources (through their LOCK_ variables), in ascending order.
struct Rlock_ResourceList {
  uint16_t count;
  const Rlock_Resource* const* const* resources;
};

// Optional translation of a resource to an index: slot 9 of the translation handle is called as
// (handle, resource, the resource's index, output word). Not hap_OK: no index. An output word
// other than the resource's own address: the index is its upper 16 bits (of the low 32).
using Rlock_TranslateOp = HapCode (*)(void* handle, const Rlock_Resource* resource, uint16_t index,
                                      uintptr_t* out);
struct Rlock_Translator {
  Nox_Head head;                    // slots 0-5
  Nox_NotSupportedOp unused6to8[3];
  Rlock_TranslateOp translate;      // slot 9
};

struct Rlock_InfoData {
  Nox_InfoHead head;                 // version (310), fail
  Nox_Function spare[4];             // null
  Rlock_Translator* translation;     // null in the instrument
  uint16_t resourceCount;
  const Rlock_Resource* const* resources;   // one per index
};

struct Rlock_Handle;
using Rlock_OneOp = HapCode (*)(Rlock_Handle* h, const Rlock_Resource* resource);
using Rlock_ManyOp = HapCode (*)(Rlock_Handle* h, int count, ...);
using Rlock_ManyVOp = HapCode (*)(Rlock_Handle* h, int count, va_list resources);
using Rlock_GetLockOp = Os_LockingSemaphore* (*)(Rlock_Handle* h, const Rlock_Resource* resource);
using Rlock_ListOp = HapCode (*)(Rlock_Handle* h, const Rlock_ResourceList* list);

// Most resources one multi-lock call takes.
constexpr int RLOCK_MAX_SET = 10;

struct Rlock_Handle {
  Nox_Head head;                       // 0 version (310), 1 close, 2-5 not supported
  Rlock_OneOp lockResource;            // 6
  Rlock_OneOp unlockResource;          // 7
  Rlock_ManyOp lockResources;          // 8: count, then the resources
  Rlock_ManyOp unlockResources;        // 9
  Rlock_ManyVOp lockResourcesV;        // 10
  Rlock_ManyVOp unlockResourcesV;      // 11
  Rlock_GetLockOp getResourceLock;     // 12
  Rlock_ListOp lockResourceList;       // 13
  Rlock_ListOp unlockResourceList;     // 14
  Nox_NotSupportedOp unused15to22[8];
  const Rlock_InfoData* info;
  MemMgr* memMgr;
  uint16_t resourceCount;
  uint32_t* spareTable;                // allocated with the handle, used by no operation
  Os_LockingSemaphore** locks;         // one per resource index
};

// Null for a null argument, a table of another major version or no memory.
Rlock_Handle* rl_open(MemMgr* memMgr, const Rlock_InfoData* info);

// The identification text, "@(#)NOX Rev: 4.05.02; rlock Rev 3.10".
extern const char rl_ident[];
